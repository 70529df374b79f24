// Meshes through the utility layer and back, copies between records, and bone weights.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/mesh_lists/mesh_xfile.h"
#include "engine/objects/animation/vertex_animation.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

using MeshConversionTest = ObjectModuleTest;

// The record's current VertexSize is the stride, so the same call follows a mesh through layout
// changes, but byteOffset must be worked out again for each layout. It counts bytes, not floats.
// The memcpy reads the float without assuming that the byte buffer is aligned.
float ValueAt(const MeshRecord* mesh, uint32_t vertex, uint32_t byteOffset) {
  float value;
  memcpy(&value, mesh->Vertices + size_t(vertex) * mesh->VertexSize + byteOffset, 4);
  return value;
}

TEST_F(MeshConversionTest, RecordsGoThroughUtilityMeshesAndBack) {
  MeshRecord* box = NewMeshRecord();
  MakeBoxMesh(box, 1, 2, 3);
  // A null declaration and format 0 keep the record's own layout, which is why 0x112 is expected
  // back.
  gu::Mesh* d3dx = ConvertToD3DXMesh(box, nullptr, 0);
  ASSERT_NE(d3dx, nullptr);
  EXPECT_EQ(d3dx->GetNumFaces(), 12u);
  EXPECT_EQ(d3dx->GetNumVertices(), 8u);
  EXPECT_EQ(d3dx->GetFVF(), 0x112u);
  EXPECT_EQ(d3dx->GetOptions(), uint32_t(gu::kMeshManaged));
  // The third corner of the last of 12 faces; reading the far end shows that the whole index list
  // arrived.
  EXPECT_EQ(d3dx->Index(11, 2), 3u);

  // A utility mesh with 32-bit indices and few faces comes back with the right indices.
  gu::Mesh* wide = nullptr;
  // 0x152 is 0x112 plus a 4-byte diffuse colour, so the vertex grows from 32 to 36 bytes.
  ASSERT_EQ(d3dx->CloneMeshFVF(gu::kMesh32Bit, 0x152, nullptr, &wide), gfx::kOk);
  MeshRecord* copy = NewMeshRecord();
  ASSERT_TRUE(CopyD3DXMeshToMesh(copy, wide));
  EXPECT_EQ(copy->FVF, 0x152u);
  EXPECT_EQ(copy->VertexSize, 36u);
  EXPECT_EQ(copy->IndexCount, 36u);
  // 36 indices of 2 bytes make 72. The match with the box shows that the 32-bit indices were
  // narrowed one by one, not copied as raw bytes.
  EXPECT_EQ(memcmp(copy->Indices, box->Indices, 72), 0);
  // Vertex 7 is the corner at (1, 2, 3), and its z lies at byte 8.
  EXPECT_FLOAT_EQ(ValueAt(copy, 7, 8), 3.0f);
  EXPECT_EQ(copy->RepoolRequested, 1);
  wide->Release();
  d3dx->Release();

  // A layout change keeps every component both layouts have.
  ConvertMeshFVF(box, 0x012);
  EXPECT_EQ(box->FVF, 0x012u);
  // Position and normal take 12 bytes each; dropping the texture coordinates takes the vertex from
  // 32 to 24 bytes. The normal still begins at byte 12, so its y is at 16.
  EXPECT_EQ(box->VertexSize, 24u);
  EXPECT_FLOAT_EQ(ValueAt(box, 7, 4), 2.0f);
  EXPECT_FLOAT_EQ(ValueAt(box, 7, 16), 1.0f);  // normal y
  EXPECT_EQ(box->IndexCount, 36u);
  EXPECT_EQ(box->DrawPrimitiveCount, 12u);
  DeleteMeshRecord(copy);
  DeleteMeshRecord(box);
}

TEST_F(MeshConversionTest, MoreTrianglesThanSixteenBitIndicesHoldComeBackAsAPlainList) {
  gu::Mesh* d3dx = nullptr;
  // One face fewer would give 65,535 indices. This count is the first whose index total passes
  // what 16 bits can hold, although the mesh has only four vertices.
  const uint32_t faces = 21846;  // 65,538 indices
  ASSERT_EQ(gu::CreateMeshFVF(faces, 4, gu::kMesh32Bit, 0x002, nullptr, &d3dx), gfx::kOk);
  void* data = nullptr;
  d3dx->LockVertexBuffer(0, &data);
  // Format 0x002 is three floats of position, so v * 3 is the x of vertex v. Storing the vertex
  // number there lets the checks below tell which vertex a corner came from.
  for (int v = 0; v < 4; ++v) static_cast<float*>(data)[v * 3] = float(v);
  d3dx->UnlockVertexBuffer();
  d3dx->LockIndexBuffer(0, &data);
  // Even faces get 0, 1, 2 and odd faces 1, 2, 3. For example i = 5 gives 5 % 3 + 1 % 2 = 3.
  for (uint32_t i = 0; i < faces * 3; ++i) static_cast<uint32_t*>(data)[i] = i % 3 + (i / 3) % 2;
  d3dx->UnlockIndexBuffer();
  MeshRecord* mesh = NewMeshRecord();
  ASSERT_TRUE(CopyD3DXMeshToMesh(mesh, d3dx));
  // Each face corner becomes a vertex of its own, 65,538 in all, and the index buffer is dropped.
  // Code that reads such a record must accept Indices being null.
  EXPECT_EQ(mesh->VertexCount, faces * 3);
  EXPECT_EQ(mesh->IndexCount, 0u);
  EXPECT_EQ(mesh->Indices, nullptr);
  EXPECT_FLOAT_EQ(ValueAt(mesh, 2, 0), 2.0f);  // face 0: vertices 0, 1, 2
  EXPECT_FLOAT_EQ(ValueAt(mesh, 5, 0), 3.0f);  // face 1: vertices 1, 2, 3
  d3dx->Release();
  DeleteMeshRecord(mesh);
}

TEST_F(MeshConversionTest, StripsConvertAsListsAndOversizedMeshesAreRefused) {
  MeshRecord* strip = NewMeshRecord();
  ASSERT_TRUE(AllocateMeshForFVF(strip, 0x002, 5, 0));
  for (uint32_t i = 0; i < 5; ++i)
    WriteVertexPositionUV(0x002, strip->Vertices, i, float(i / 2), float(i % 2), 0, 0, 0);
  strip->PrimitiveType = gfx::kPtTriangleStrip;
  // The target format differs from the strip's 0x002, so this call changes the layout and unrolls
  // the strip in one go.
  gu::Mesh* d3dx = ConvertToD3DXMesh(strip, nullptr, 0x012);
  ASSERT_NE(d3dx, nullptr);
  // A strip of 5 vertices holds 5 - 2 = 3 triangles.
  EXPECT_EQ(d3dx->GetNumFaces(), 3u);
  EXPECT_EQ(d3dx->GetFVF(), 0x012u);
  // Triangle 1 of a strip runs 1, 2, 3 with its winding reversed. Swapping its first two corners
  // to 2, 1, 3 makes it face the same way as its neighbours in a list.
  EXPECT_EQ(d3dx->Index(1, 0), 2u);
  EXPECT_EQ(d3dx->Index(1, 1), 1u);
  // The conversion rewrites the source record too: after the call the caller's mesh is a list, no
  // longer a strip.
  EXPECT_EQ(strip->PrimitiveType, gfx::kPtTriangleList);
  d3dx->Release();

  MeshRecord* huge = NewMeshRecord();
  // 65,536 vertices and no index buffer, so the vertex count alone must trigger the refusal.
  ASSERT_TRUE(AllocateMeshForFVF(huge, 0x002, 65536, 0));
  huge->PrimitiveType = gfx::kPtTriangleList;
  EXPECT_EQ(ConvertToD3DXMesh(huge, nullptr, 0), nullptr);
  EXPECT_EQ(TakeError(), kErrorMeshTooLarge);
  ConvertMeshFVF(huge, 0x112);
  // A refused layout change leaves the record in its old format and reports the same error as the
  // failed conversion.
  EXPECT_EQ(huge->FVF, 0x002u);
  EXPECT_EQ(TakeError(), kErrorMeshTooLarge);

  // Indices naming no vertex, and points, make no utility mesh.
  MeshRecord* bad = NewMeshRecord();
  ASSERT_TRUE(AllocateMeshForFVF(bad, 0x002, 3, 3));
  // The mesh has vertices 0 to 2, so index 9 points beyond them.
  bad->Indices[2] = 9;
  bad->PrimitiveType = gfx::kPtTriangleList;
  EXPECT_EQ(ConvertToD3DXMesh(bad, nullptr, 0), nullptr);
  // The valid index goes back first, so that the second refusal is down to the point list type.
  bad->Indices[2] = 2;
  bad->PrimitiveType = gfx::kPtPointList;
  EXPECT_EQ(ConvertToD3DXMesh(bad, nullptr, 0), nullptr);
  // These two refusals return null without raising an error code, unlike the size limit. The check
  // relies on the earlier size error having been taken already.
  EXPECT_EQ(TakeError(), 0);
  for (MeshRecord* m : {strip, huge, bad}) DeleteMeshRecord(m);
}

TEST_F(MeshConversionTest, NormalsComeFromTheFacesAndTheOriginalLayoutReturns) {
  MeshRecord* quad = NewMeshRecord();
  ASSERT_TRUE(AllocateMeshForFVF(quad, 0x112, 4, 6));
  const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  // The corners lie in the plane y = 0 and start with the normal (1, 0, 0), so the upward normals
  // checked below can only come from ComputeMeshNormals.
  for (uint32_t i = 0; i < 4; ++i)
    WriteVertexData(0x112, quad->Vertices, i, corners[i][0], 0, corners[i][1], 1, 0, 0, 0, 0, 0);
  // Both triangles wind the same way: for 0, 1, 2 the edges (0, 0, 1) and (1, 0, 1) have the cross
  // product (0, 1, 0).
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  memcpy(quad->Indices, indices, sizeof indices);
  quad->PrimitiveType = gfx::kPtTriangleList;
  ComputeMeshNormals(quad);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(ValueAt(quad, i, 12), 0.0f);
    EXPECT_FLOAT_EQ(ValueAt(quad, i, 16), 1.0f);
  }
  EXPECT_EQ(quad->VerticesChanged, 1);

  // SavedFVF names the layout that the revert returns to, so it has to be set before the mesh is
  // converted away from it.
  quad->SavedFVF = 0x112;
  ConvertMeshFVF(quad, 0x152);
  BackupMeshVertices(quad);
  ASSERT_NE(quad->BackupVertices, nullptr);
  RevertMeshToOriginalFVF(quad);
  EXPECT_EQ(quad->FVF, 0x112u);
  // The backup was made of 36-byte vertices and would not fit the restored 32-byte layout, so it
  // must not outlive the revert.
  EXPECT_EQ(quad->BackupVertices, nullptr);
  EXPECT_FLOAT_EQ(ValueAt(quad, 2, 8), 1.0f);
  DeleteMeshRecord(quad);
}

TEST_F(MeshConversionTest, CopiesTakeWhatFitsAndDeclarationsNeedADevice) {
  MeshRecord* box = NewMeshRecord();
  MakeBoxMesh(box, 1, 1, 1);
  // A zero draw count makes the copy work out its own.
  box->DrawPrimitiveCount = 0;
  MeshRecord* copy = NewMeshRecord();
  ASSERT_TRUE(CopyMesh(copy, box));
  EXPECT_EQ(copy->VertexCount, 8u);
  EXPECT_EQ(memcmp(copy->Vertices, box->Vertices, 8 * 32), 0);
  // The count comes from the vertices, not the 36 indices: 8 / 3 rounds down to 2.
  EXPECT_EQ(copy->DrawPrimitiveCount, 8u / 3);
  // Smaller counts than the source holds: only what fits is copied.
  ASSERT_TRUE(CopyMeshData(copy, box, 6, 3));
  // The index count comes before the vertex count in the call, so 6 and 3 mean 6 indices and 3
  // vertices.
  EXPECT_EQ(copy->VertexCount, 3u);
  EXPECT_EQ(copy->IndexCount, 6u);
  // Copying a record onto itself has to succeed and keep its data; freeing the target's buffers
  // first would destroy the source.
  EXPECT_TRUE(CopyMesh(box, box));
  EXPECT_EQ(box->VertexCount, 8u);

  // Without a display no declaration object can be made: the mesh stays as it was.
  const gfx::VertexElement declaration[] = {
      {0, 0, gfx::kDeclFloat3, 0, gfx::kDeclUsagePosition, 0},
      {0, 12, gfx::kDeclFloat3, 0, gfx::kDeclUsageTangent, 0}, gfx::kDeclEnd};
  EXPECT_FALSE(AllocateMeshForDeclaration(copy, declaration, 24, 4, 0));
  EXPECT_EQ(copy->FVF, 0x112u);
  EXPECT_EQ(copy->VertexCount, 3u);
  DeleteMeshRecord(copy);
  DeleteMeshRecord(box);
}

TEST_F(MeshConversionTest, EachVertexKeepsItsFourStrongestBones) {
  MeshRecord* mesh = NewMeshRecord();
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x002, 3, 0));
  mesh->PrimitiveType = gfx::kPtTriangleList;
  // Vertex 0: five bones (weights 0.1 0.3 0.2 0.3 0.1); vertex 1: one; vertex 2: none.
  const float weights[5] = {0.1f, 0.3f, 0.2f, 0.3f, 0.1f};
  mesh->BoneCount = 5;
  mesh->Bones = new BoneRecord[5];
  for (uint32_t b = 0; b < 5; ++b) {
    ConstructBoneRecord(&mesh->Bones[b]);
    // Bones 0 to 3 count one influence, so their second entry, vertex 1 at 0.75, must be ignored.
    // Only bone 4 reaches vertex 1.
    mesh->Bones[b].InfluenceCount = b == 4 ? 2 : 1;
    mesh->Bones[b].VertexIndices = new uint32_t[2]{0, 1};
    mesh->Bones[b].Weights = new float[2]{weights[b], 0.75f};
  }
  const gfx::VertexElement layout[] = {
      {0, 0, gfx::kDeclFloat3, 0, gfx::kDeclUsagePosition, 0},
      {0, 12, gfx::kDeclFloat4, 0, gfx::kDeclUsageTexCoord, 1},
      {0, 28, gfx::kDeclFloat4, 0, gfx::kDeclUsageTexCoord, 2}, gfx::kDeclEnd};
  gu::Mesh* d3dx = ConvertToD3DXMesh(mesh, layout, 0);
  ASSERT_NE(d3dx, nullptr);
  // 12 bytes of position and two sets of four floats: 12 + 16 + 16 = 44.
  ASSERT_EQ(d3dx->GetNumBytesPerVertex(), 44u);
  void* data = nullptr;
  d3dx->LockVertexBuffer(0, &data);
  memset(static_cast<uint8_t*>(data) + 2 * 44 + 12, 0x7F, 32);  // stale values are cleared
  d3dx->UnlockVertexBuffer();
  // Weights go to byte 12 and bone numbers to byte 28, with a stride of 44.
  BuildBoneVertexWeights(mesh, d3dx, 12, 28, 44);
  d3dx->LockVertexBuffer(0, &data);
  // 44 bytes are 11 floats: 0 to 2 position, 3 to 6 weights, 7 to 10 bone numbers.
  float v[3][11];
  memcpy(v, data, sizeof v);
  d3dx->UnlockVertexBuffer();
  // Equal weights keep bone order: 1 before 3 at 0.3, and bone 0 takes the last place from bone 4
  // at 0.1. The kept weights add up to 0.9 and are not scaled back to 1.
  const float expectedWeights[4] = {0.3f, 0.3f, 0.2f, 0.1f}, expectedBones[4] = {1, 3, 2, 0};
  for (int s = 0; s < 4; ++s) {
    EXPECT_FLOAT_EQ(v[0][3 + s], expectedWeights[s]) << s;
    EXPECT_FLOAT_EQ(v[0][7 + s], expectedBones[s]) << s;
    EXPECT_FLOAT_EQ(v[2][3 + s], 0.0f);
    EXPECT_FLOAT_EQ(v[2][7 + s], 0.0f);
  }
  // A single influence also keeps its raw weight, and the bone number is stored as a float. The
  // unused slots are zero.
  EXPECT_FLOAT_EQ(v[1][3], 0.75f);
  EXPECT_FLOAT_EQ(v[1][7], 4.0f);
  EXPECT_FLOAT_EQ(v[1][4], 0.0f);

  // Offsets that reach past a vertex write nothing.
  d3dx->LockVertexBuffer(0, &data);
  // Clears vertex 0 alone, the one that is read back below.
  memset(data, 0, 44);
  d3dx->UnlockVertexBuffer();
  BuildBoneVertexWeights(mesh, d3dx, 20, 28, 44);
  d3dx->LockVertexBuffer(0, &data);
  memcpy(v, data, sizeof v);
  d3dx->UnlockVertexBuffer();
  // Float 7 sits at byte 28, where a write would have left a nonzero weight or bone number.
  EXPECT_FLOAT_EQ(v[0][7], 0.0f);
  d3dx->Release();
  DeleteMeshRecord(mesh);
}

}  // namespace
