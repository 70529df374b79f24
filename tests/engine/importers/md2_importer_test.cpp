/*
 * Checks the MD2 importer by building a tiny model in memory, writing it to the temp folder,
 * converting it and loading the result as an object whose meshes are then compared with
 * hand-worked numbers. Damaged variants of the same bytes must give no object at all. A last test
 * applies the same path to an installed model and compares counts with that file's own header,
 * skipping itself when the model is absent.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/importers/importer_api.h"
#include "engine/objects/records/mesh_records.h"
#include "engine/objects/object_api.h"

namespace {

using engine::objects::MeshRecord;
using engine::objects::ObjectRecord;

void PutF(std::vector<uint8_t>& b, size_t at, float v) { memcpy(&b[at], &v, 4); }

// Two frames of three vertices, three triangles (all of vertices 0, 1, 2), 256 x 256 skin.
std::vector<uint8_t> SmallMd2(int32_t version = 8) {
  const int32_t vertices = 3, triangles = 3, frames = 2, texcoords = 2, skins = 1;
  // The tables follow the 68-byte header without gaps: one 64-byte skin name, two 4-byte texture
  // coordinates at 132, three 12-byte triangles at 140, frames at 176. A frame takes 40 + 4 * 3 =
  // 52 bytes, so the file is 280 bytes long.
  const size_t skinsAt = 68, texAt = skinsAt + 64, triAt = texAt + 8, framesAt = triAt + 36;
  const size_t frameBytes = 40 + 4 * vertices;
  // The zero fill also supplies what is not written below, such as the frame names and the padding
  // of the skin name.
  std::vector<uint8_t> b(framesAt + frames * frameBytes, 0);
  memcpy(&b[0], "IDP2", 4);
  const int32_t header[] = {version, 256, 256, int32_t(frameBytes), skins, vertices, texcoords,
                            triangles, 0, frames, int32_t(skinsAt), int32_t(texAt), int32_t(triAt),
                            int32_t(framesAt), 0, int32_t(b.size())};
  memcpy(&b[4], header, sizeof(header));
  strcpy(reinterpret_cast<char*>(&b[skinsAt]), "models/monsters/tank/skin.pcx");
  const int16_t st[] = {128, 64, 0, 256};
  memcpy(&b[texAt], st, sizeof(st));
  for (int t = 0; t < triangles; ++t) {
    // Three vertex indices, then three texture coordinate indices: the first corner takes (128,
    // 64), the second (0, 256).
    const uint16_t tri[] = {0, 1, 2, 0, 1, 0};
    memcpy(&b[triAt + 12 * t], tri, 12);
  }
  for (int f = 0; f < frames; ++f) {
    const size_t at = framesAt + f * frameBytes;
    // Scale at offset 0 and translation at 12; the packed vertices start at 40.
    for (int k = 0; k < 3; ++k) PutF(b, at + 4 * k, 0.5f), PutF(b, at + 12 + 4 * k, float(k + 1));
    // Four bytes a vertex: x, y, z and a normal index. Only the second vertex's x depends on the
    // frame (40, then 41), which lets a test tell the frames apart.
    const uint8_t v[] = {10, 20, 30, 0, uint8_t(40 + f), 0, 0, 0, 0, 50, 0, 0};
    memcpy(&b[at + 40], v, sizeof(v));
  }
  return b;
}

std::string WriteTemp(const std::vector<uint8_t>& bytes, const char* name) {
  const auto path = std::filesystem::temp_directory_path() / name;
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // path is returned. Reusing a name truncates the earlier file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path.string();
}

// Null means that either step refused the file. A returned object belongs to the caller, who
// releases it with ApiDeleteObjectRecord.
ObjectRecord* ConvertAndParse(const std::string& path) {
  uint8_t* block = nullptr;
  int32_t size = 0;
  if (!ApiConvertMd2File(path.c_str(), &block, &size)) return nullptr;
  ObjectRecord* object = nullptr;
  const bool parsed = ApiLoadKXMFromMemory(block, uint32_t(size), &object);
  // Released whether or not parsing succeeded; the tests read the object after this point.
  ApiFreeConvertedMd2(block);
  return parsed ? object : nullptr;
}

// Steps by the mesh's own VertexSize in bytes, so it serves the drawn mesh and the vertex frames
// alike; n must be below VertexCount.
const float* Vertex(const MeshRecord* mesh, uint32_t n) {
  return reinterpret_cast<const float*>(mesh->Vertices + size_t(n) * mesh->VertexSize);
}

TEST(Md2Importer, SmallModelDecodesFramesSkinAndTexCoords) {
  ObjectRecord* object = ConvertAndParse(WriteTemp(SmallMd2(), "korvex_small.md2"));
  ASSERT_NE(object, nullptr);
  const MeshRecord* mesh = object->RootFrame->Mesh;
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->FVF, 0x112u);
  // Three triangles of three corners each are written out in full, hence nine vertices and no
  // indices.
  EXPECT_EQ(mesh->VertexCount, 9u);
  EXPECT_EQ(mesh->IndexCount, 0u);
  EXPECT_EQ(mesh->DrawPrimitiveCount, 3u);
  ASSERT_EQ(mesh->VertexFrameCount, 2u);
  // (10, 20, 30) x 0.5 + (1, 2, 3), with y and z exchanged.
  EXPECT_FLOAT_EQ(Vertex(mesh, 0)[0], 6.0f);
  EXPECT_FLOAT_EQ(Vertex(mesh, 0)[1], 18.0f);
  EXPECT_FLOAT_EQ(Vertex(mesh, 0)[2], 12.0f);
  // Floats 6 and 7 are the texture coordinates, divided by the skin size: 128 / 256 and 64 / 256.
  EXPECT_FLOAT_EQ(Vertex(mesh, 0)[6], 0.5f);
  EXPECT_FLOAT_EQ(Vertex(mesh, 0)[7], 0.25f);
  ASSERT_EQ(mesh->TextureStageCount, 1u);
  // The folders of the stored name are dropped and .pcx becomes .bmp.
  EXPECT_STREQ(mesh->TextureStages[0].Name, "skin.bmp");
  // Each vertex frame holds the frame's three vertices once; the first carries the triangles'
  // nine corners as its index list (the later ones share it): through it, frame 0 gives every
  // vertex of the drawn mesh.
  const MeshRecord* key0 = mesh->VertexFrames[0].Mesh;
  const MeshRecord* key1 = mesh->VertexFrames[1].Mesh;
  ASSERT_TRUE(key0 && key1);
  EXPECT_EQ(key1->VertexCount, 3u);
  EXPECT_EQ(key1->IndexCount, 0u);
  ASSERT_EQ(key0->IndexCount, 9u);
  for (uint32_t n = 0; n < 9; ++n)
    EXPECT_EQ(0, memcmp(Vertex(key0, key0->Indices[n]), Vertex(mesh, n), 12)) << n;
  // The packed x of 41 occurs only in frame 1, so 21.5 shows that the second frame was decoded
  // from its own bytes.
  EXPECT_FLOAT_EQ(Vertex(key1, 1)[0], 41 * 0.5f + 1);
  ApiDeleteObjectRecord(object);
}

TEST(Md2Importer, RefusesWrongVersionAndEveryTruncation) {
  EXPECT_EQ(ConvertAndParse(WriteTemp(SmallMd2(7), "korvex_v7.md2")), nullptr);
  const std::vector<uint8_t> whole = SmallMd2();
  // The frame table ends exactly at the end of the file, so even the longest cut, 279 bytes, loses
  // part of a vertex.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
    EXPECT_EQ(ConvertAndParse(WriteTemp(part, "korvex_cut.md2")), nullptr) << cut;
  }
  // Triangles naming a vertex beyond the frame are refused, not read past it.
  std::vector<uint8_t> bad = whole;
  // Offset 140 is the low byte of the first triangle's first vertex index: it now names vertex 7
  // of 3.
  bad[68 + 64 + 8] = 7;
  EXPECT_EQ(ConvertAndParse(WriteTemp(bad, "korvex_bad.md2")), nullptr);
  ApiFreeConvertedMd2(nullptr);  // releasing again does nothing more
}

TEST(Md2Importer, RealModelMatchesItsHeader) {
  const char* source = "/usr/share/assimp/models/MD2/faerie.md2";
  std::ifstream in(source, std::ios::binary);
  if (!in) GTEST_SKIP() << "no test model";
  // The file layer reaches only the program's own folders: work on a copy in the temp folder.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const std::string path = WriteTemp(bytes, "korvex_faerie.md2");
  in.seekg(0);
  // Here the magic takes element 0, so vertices are at 6, triangles at 8 and frames at 10, one
  // higher than in SmallMd2's array.
  int32_t header[17];
  in.read(reinterpret_cast<char*>(header), sizeof(header));
  ObjectRecord* object = ConvertAndParse(path);
  ASSERT_NE(object, nullptr);
  const MeshRecord* mesh = object->RootFrame->Mesh;
  EXPECT_EQ(mesh->VertexCount, 3u * uint32_t(header[8]));
  EXPECT_EQ(mesh->VertexFrameCount, uint32_t(header[10]));
  EXPECT_EQ(mesh->VertexFrames[header[10] - 1].Mesh->VertexCount, uint32_t(header[6]));
  EXPECT_EQ(mesh->VertexFrames[0].Mesh->IndexCount, 3u * uint32_t(header[8]));
  ApiDeleteObjectRecord(object);
}

}  // namespace
