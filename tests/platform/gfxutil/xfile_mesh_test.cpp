// The text .x mesh reader and writer: a cube as exporters write it (templates, a frame with its
// transform, quads with per-face normals, texture coordinates, a material list), meshes merged
// from several objects, files refused for their header or their contents, every truncation of a
// file, and a written mesh read back unchanged.
#include "platform/gfxutil/xfile_mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace platform::gfxutil;
namespace gfx = platform::gfx;

const char kCube[] = R"(xof 0303txt 0032
// A unit cube, moved 10 along x by its frame.
template Mesh {
 <3D82AB44-62DA-11cf-AB39-0020AF71E433>
 DWORD nVertices;
 array Vector vertices[nVertices];
 [...]
}

Frame Box {
  FrameTransformMatrix {
    1.0,0.0,0.0,0.0,
    0.0,1.0,0.0,0.0,
    0.0,0.0,1.0,0.0,
    10.0,0.0,0.0,1.0;;
  }
  Mesh BoxMesh {
    8;
    -1;-1;-1;, 1;-1;-1;, 1;1;-1;, -1;1;-1;,
    -1;-1;1;, 1;-1;1;, 1;1;1;, -1;1;1;;
    6;
    4;0,3,2,1;, 4;4,5,6,7;, 4;0,1,5,4;, 4;2,3,7,6;, 4;0,4,7,3;, 4;1,2,6,5;;
    MeshNormals {
      6;
      0;0;-1;, 0;0;1;, 0;-1;0;, 0;1;0;, -1;0;0;, 1;0;0;;
      6;
      4;0,0,0,0;, 4;1,1,1,1;, 4;2,2,2,2;, 4;3,3,3,3;, 4;4,4,4,4;, 4;5,5,5,5;;
    }
    MeshTextureCoords {
      8;
      0;0;, 1;0;, 1;1;, 0;1;, 0;0;, 1;0;, 1;1;, 0;1;;
    }
    MeshMaterialList {
      1; 6; 0,0,0,0,0,0;;
      Material { 1.0;1.0;1.0;1.0;; 10.0; 0;0;0;; 0;0;0;;
        TextureFilename { "box.bmp"; }
      }
    }
  }
}
)";

TEST(XFileMesh, AnExportedCubeBecomesTrianglesWithVerticesSplitByNormal) {
  XFileMesh mesh;
  ASSERT_TRUE(ParseXFileMesh(kCube, &mesh));
  EXPECT_EQ(mesh.fvf, gfx::kFvfXyz | gfx::kFvfNormal | gfx::kFvfTex1);
  EXPECT_EQ(mesh.indices.size(), 36u);    // six quads, two triangles each
  EXPECT_EQ(mesh.positions.size(), 24u);  // each corner with three normals
  ASSERT_EQ(mesh.normals.size(), 24u);
  ASSERT_EQ(mesh.texCoords.size(), 24u);
  EXPECT_TRUE(mesh.colours.empty());
  // The file's vertices come first in its order, moved by the frame.
  EXPECT_FLOAT_EQ(mesh.positions[0].x, 9.0f);
  EXPECT_FLOAT_EQ(mesh.positions[6].x, 11.0f);
  EXPECT_FLOAT_EQ(mesh.normals[0].z, -1.0f);
  EXPECT_FLOAT_EQ(mesh.texCoords[2].y, 1.0f);
  // Every triangle's corners share their face's normal.
  for (size_t t = 0; t < 12; ++t) {
    const gfx::Vector3& n = mesh.normals[mesh.indices[t * 3]];
    for (int c = 1; c < 3; ++c) {
      EXPECT_EQ(mesh.normals[mesh.indices[t * 3 + c]].x, n.x);
      EXPECT_EQ(mesh.normals[mesh.indices[t * 3 + c]].z, n.z);
    }
  }
}

TEST(XFileMesh, SeveralMeshesBecomeOne) {
  const std::string two = std::string("xof 0302txt 0064\n") +
                          "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n"
                          "Mesh { 4; 0;0;1;, 1;0;1;, 1;1;1;, 0;1;1;; 1; 4;0,1,2,3;;\n"
                          "  MeshVertexColors { 1; 2;1.0;0.0;0.0;1.0;;; } }\n";
  XFileMesh mesh;
  ASSERT_TRUE(ParseXFileMesh(two, &mesh));
  EXPECT_EQ(mesh.fvf, gfx::kFvfXyz | gfx::kFvfDiffuse);
  EXPECT_EQ(mesh.positions.size(), 7u);
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 3, 5, 6}));
  ASSERT_EQ(mesh.colours.size(), 7u);
  EXPECT_EQ(mesh.colours[5], 0xFFFF0000u);
  EXPECT_EQ(mesh.colours[0], 0xFFFFFFFFu);  // the first mesh had none: white
}

TEST(XFileMesh, FilesThatAreNotTextMeshesOrDoNotAddUpAreRefused) {
  const char* bad[] = {
      "xof 0303bin 0032 anything",
      "xof 0303tzip0032",
      "xof 0303txt 0032\nFrame { }\n",                                       // no mesh
      "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,3;; }",  // index 3
      "xof 0303txt 0032\nMesh { 4; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }",  // 4 vertices claimed
      "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 2; 3;0,1,2;; }",  // 2 faces claimed
      "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;",    // unclosed
      "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; "
      "MeshNormals { 1; 0;0;1;; 1; 4;0,0,0,0;; } }",  // normals for another face shape
      "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; "
      "MeshTextureCoords { 2; 0;0;, 1;1;; } }",  // coordinates for 2 of 3 vertices
      "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; "
      "DeclData { 1; 0;0;6;0;; 2; 1,2; } }",  // one float of tangents for three vertices
      "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; "
      "DeclData { 1; 17;0;6;0;; 0; } }",  // a type without a size
      "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; "
      "DeclData { 1; 0;0;14;0;; 3; 1,2,3; } }",  // no such usage
      "xof 0303txt 0032\nMesh { -3; }",
      "xof 0303txt 0032\nMesh { 1.5; }",
      "xof 0303txt 0032\nMesh { \"open }",
      "",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    XFileMesh mesh;
    mesh.positions.push_back({1, 2, 3});
    EXPECT_FALSE(ParseXFileMesh(text, &mesh));
    EXPECT_EQ(mesh.positions.size(), 1u);  // untouched
  }
  std::string deep = "xof 0303txt 0032\n";
  for (int i = 0; i < 100000; ++i) deep += "Frame {";
  XFileMesh mesh;
  EXPECT_FALSE(ParseXFileMesh(deep, &mesh));
  EXPECT_FALSE(LoadMeshFromXFile("/no/such/file.x", &mesh));
}

TEST(XFileMesh, EveryTruncationIsReadSafely) {
  const std::string cube = kCube;
  for (size_t size = 0; size < cube.size(); ++size) {
    XFileMesh mesh;
    if (!ParseXFileMesh(std::string_view(cube).substr(0, size), &mesh)) continue;
    for (uint32_t index : mesh.indices) ASSERT_LT(index, mesh.positions.size());
  }
}

TEST(XFileMesh, AWrittenMeshReadsBackAsItWas) {
  XFileMesh mesh;
  mesh.fvf = gfx::kFvfXyz | gfx::kFvfNormal | gfx::kFvfDiffuse | gfx::kFvfTex1;
  for (uint32_t i = 0; i < 5; ++i) {
    mesh.positions.push_back({float(i) * 0.1f, 1.0f / 3.0f, -float(i)});
    mesh.normals.push_back({0.0f, 0.6f, 0.8f});
    mesh.texCoords.push_back({float(i) / 7.0f, 0.25f});
    mesh.colours.push_back(0x80000000u | i * 0x010203u);
  }
  mesh.indices = {0, 1, 2, 2, 3, 4, 4, 1, 0};
  XFileMesh back;
  ASSERT_TRUE(ParseXFileMesh(FormatXFileMesh(mesh), &back));
  EXPECT_EQ(back.fvf, mesh.fvf);
  EXPECT_EQ(back.indices, mesh.indices);
  ASSERT_EQ(back.positions.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(back.positions[i].y, mesh.positions[i].y);
    EXPECT_EQ(back.positions[i].z, mesh.positions[i].z);
    EXPECT_EQ(back.texCoords[i].x, mesh.texCoords[i].x);
    EXPECT_EQ(back.colours[i], mesh.colours[i]);
    EXPECT_FLOAT_EQ(back.normals[i].z, 0.8f);
  }
}

// DeclData as exporters write it, beside the standard blocks: the layout is the standard parts
// then DeclData's elements, and a frame's transform turns the tangents as it turns the normals.
TEST(XFileMesh, DeclDataAddsItsElementsAfterTheStandardParts) {
  const char* text = R"(xof 0303txt 0032
Frame { FrameTransformMatrix { 0,1,0,0, -1,0,0,0, 0,0,1,0, 5,0,0,1;; }
  Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;
    MeshNormals { 1; 0;0;-1;; 1; 3;0,0,0;; }
    MeshTextureCoords { 3; 0;0;, 1;0;, 0;1;; }
    DeclData { 1; 2;0;6;0;; 9; 1065353216,0,0, 1065353216,0,0, 1065353216,0,0; }
  }
})";
  XFileMesh mesh;
  ASSERT_TRUE(ParseXFileMesh(text, &mesh));
  EXPECT_EQ(mesh.fvf, 0u);  // no FVF code has a tangent
  ASSERT_EQ(mesh.declaration.size(), 5u);
  const uint8_t usages[] = {gfx::kDeclUsagePosition, gfx::kDeclUsageNormal, gfx::kDeclUsageTexCoord,
                            gfx::kDeclUsageTangent};
  const uint16_t offsets[] = {0, 12, 24, 32};
  for (size_t e = 0; e < 4; ++e) {
    EXPECT_EQ(mesh.declaration[e].usage, usages[e]);
    EXPECT_EQ(mesh.declaration[e].offset, offsets[e]);
  }
  EXPECT_EQ(mesh.declaration[4].stream, 0xFF);
  ASSERT_EQ(mesh.vertexSize, 44u);
  ASSERT_EQ(mesh.vertices.size(), 3u * 44u);
  float vertex[11];
  memcpy(vertex, mesh.vertices.data() + 44, sizeof(vertex));  // the second vertex
  EXPECT_FLOAT_EQ(vertex[0], 5.0f);  // (1, 0, 0) turned a quarter and moved 5 along x
  EXPECT_FLOAT_EQ(vertex[1], 1.0f);
  EXPECT_FLOAT_EQ(vertex[5], -1.0f);  // the normal as it was: the turn is about z
  EXPECT_FLOAT_EQ(vertex[6], 1.0f);   // u
  EXPECT_NEAR(vertex[8], 0.0f, 1e-6f);  // the tangent (1, 0, 0) turned to (0, 1, 0)
  EXPECT_FLOAT_EQ(vertex[9], 1.0f);

  // Written and read again: the same layout and bytes.
  XFileMesh back;
  ASSERT_TRUE(ParseXFileMesh(FormatXFileMesh(mesh), &back));
  EXPECT_EQ(back.declaration.size(), mesh.declaration.size());
  EXPECT_EQ(memcmp(back.declaration.data(), mesh.declaration.data(), 5 * sizeof(gfx::VertexElement)), 0);
  EXPECT_EQ(back.vertices, mesh.vertices);

  // A layout with a gap could only come back packed: it is not saved.
  XFileMesh gapped = mesh;
  gapped.declaration[3].offset += 4;
  gapped.vertexSize += 4;
  gapped.vertices.resize(size_t(gapped.vertexSize) * gapped.positions.size());
  const std::string path = (std::filesystem::temp_directory_path() / "gapped.x").string();
  EXPECT_FALSE(SaveMeshToXFile(path, gapped));
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
