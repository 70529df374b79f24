// CPU vertex animation: vertex keyframes, skinning by bones, bone-matrix tables and the backup.
#include "engine/objects/animation/vertex_animation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using objects_test::MakeBoxMesh;
namespace gu = platform::gfxutil;

Vector3 PositionOf(const MeshRecord* mesh, uint32_t n) {
  VertexComponentOffsets table;
  BuildMeshOffsetTable(mesh, table);
  Vector3 p{};
  ReadVertexPosition(table, mesh->Vertices, n, &p);
  return p;
}

Vector3 NormalOf(const MeshRecord* mesh, uint32_t n) {
  Vector3 v;
  memcpy(&v, mesh->Vertices + n * mesh->VertexSize + 12, 12);
  return v;
}

// A mesh with `keys` vertex keyframes of two vertices; key k places vertex 0 at (k, 10k, 0).
struct KeyframedMesh {
  KeyframedMesh(int keys) {
    object = NewObjectRecord();
    frame = NewFrameRecord();
    mesh = frame->Mesh = NewMeshRecord();
    AllocateMeshForFVF(mesh, 0x112, 2, 0);
    mesh->VertexFrameCount = uint32_t(keys);
    mesh->VertexFrames = new FrameRecord[size_t(keys)];
    for (int k = 0; k < keys; ++k) {
      FrameRecord& key = mesh->VertexFrames[k];
      ConstructFrameRecord(&key);
      key.FileMatrix._41 = float(k);
      key.Mesh = NewMeshRecord();
      AllocateMeshForFVF(key.Mesh, 0x112, 2, 0);
      WriteVertexData(0x112, key.Mesh->Vertices, 0, float(k), 10.0f * k, 0, 0, 0, 0, 0, 0, 0);
      WriteVertexData(0x112, key.Mesh->Vertices, 1, 0, 0, float(k), 0, 0, 0, 0, 0, 0);
    }
  }
  ~KeyframedMesh() {
    DeleteFrameRecord(frame);
    DeleteObjectRecordPointer(object);
  }
  ObjectRecord* object;
  FrameRecord* frame;
  MeshRecord* mesh;
};

TEST(VertexAnimation, KeyframesBlendBetweenNeighbours) {
  KeyframedMesh k(6);
  k.object->AnimationPlaying = 1;
  k.object->AnimationFrame = 3.75f;
  AnimateMeshOnCPU(k.object, k.frame, k.mesh);
  EXPECT_EQ(k.mesh->CurrentVertexFrame, 3);
  EXPECT_FLOAT_EQ(PositionOf(k.mesh, 0).x, 3.75f);
  EXPECT_FLOAT_EQ(PositionOf(k.mesh, 0).y, 37.5f);
  EXPECT_FLOAT_EQ(PositionOf(k.mesh, 1).z, 3.75f);
  EXPECT_EQ(k.frame->FileMatrix._41, 3.0f);
  EXPECT_EQ(k.mesh->VerticesChanged, 1);

  // Past the last pair the animation wraps to key 0 with no blend.
  k.object->AnimationFrame = 5.5f;
  AnimateMeshVertexFrames(k.object, k.frame);
  EXPECT_EQ(k.mesh->CurrentVertexFrame, 0);
  EXPECT_FLOAT_EQ(PositionOf(k.mesh, 0).x, 0.0f);

  // Neither playing nor marked changed: the vertices stay.
  k.object->AnimationPlaying = 0;
  k.object->AnimationFrame = 2.0f;
  AnimateMeshVertexFrames(k.object, k.frame);
  EXPECT_FLOAT_EQ(PositionOf(k.mesh, 0).x, 0.0f);
  k.object->AnimationFrameChanged = 1;
  AnimateMeshVertexFrames(k.object, k.frame);
  EXPECT_FLOAT_EQ(PositionOf(k.mesh, 0).x, 2.0f);
  EXPECT_EQ(k.object->AnimationFrameChanged, 0);
}

TEST(VertexAnimation, AKeyWithTooFewVerticesIsNotRead) {
  KeyframedMesh k(2);
  AllocateMeshForFVF(k.mesh->VertexFrames[1].Mesh, 0x112, 1, 0);
  WriteVertexData(0x112, k.mesh->Vertices, 1, 9, 9, 9, 0, 0, 0, 0, 0, 0);
  k.object->AnimationPlaying = 1;
  k.object->AnimationFrame = 0.5f;
  AnimateMeshVertexFrames(k.object, k.frame);
  EXPECT_FLOAT_EQ(PositionOf(k.mesh, 1).x, 9.0f);
}

// Keys of their own layout: each holds the frame's two vertices once (position and normal), and
// the first key's index list names one of them for each of the three drawn vertices; the second
// key shares that list. A list naming a vertex the key lacks leaves the mesh as it is.
TEST(VertexAnimation, KeysOfTheirOwnVerticesFollowTheFirstKeysIndexList) {
  KeyframedMesh k(2);
  AllocateMeshForFVF(k.mesh, 0x112, 3, 0);
  for (int key = 0; key < 2; ++key) {
    MeshRecord* m = k.mesh->VertexFrames[key].Mesh;
    AllocateMeshForFVF(m, 0x012, 2, key == 0 ? 3 : 0);
    const float xyz[2][3] = {{float(key), 2.0f * key, 0}, {10, 10, 10.0f + 4 * key}};
    for (int v = 0; v < 2; ++v) memcpy(m->Vertices + 24 * v, xyz[v], 12);
  }
  const uint16_t list[3] = {1, 0, 1};
  memcpy(k.mesh->VertexFrames[0].Mesh->Indices, list, sizeof(list));
  k.object->AnimationPlaying = 1;
  k.object->AnimationFrame = 0.5f;
  AnimateMeshVertexFrames(k.object, k.frame);
  for (uint32_t n : {0u, 2u}) {
    EXPECT_FLOAT_EQ(PositionOf(k.mesh, n).x, 10.0f);
    EXPECT_FLOAT_EQ(PositionOf(k.mesh, n).z, 12.0f);
  }
  EXPECT_FLOAT_EQ(PositionOf(k.mesh, 1).x, 0.5f);
  EXPECT_FLOAT_EQ(PositionOf(k.mesh, 1).y, 1.0f);

  k.mesh->VertexFrames[0].Mesh->Indices[2] = 2;
  WriteVertexData(0x112, k.mesh->Vertices, 2, 7, 7, 7, 0, 0, 0, 0, 0, 0);
  k.object->AnimationFrame = 0.25f;
  AnimateMeshVertexFrames(k.object, k.frame);
  EXPECT_FLOAT_EQ(PositionOf(k.mesh, 2).x, 7.0f);
  EXPECT_FLOAT_EQ(PositionOf(k.mesh, 1).x, 0.5f);
}

// Two bones: bone 0 moves by (10, 0, 0), bone 1 turns 90 degrees about Z. Vertex 0 is shared
// 0.25 / 0.75, vertex 1 follows bone 1 only, vertex 2 no bone.
TEST(VertexAnimation, SkinningAddsTheWeightedBonePositions) {
  ObjectRecord* object = NewObjectRecord();
  FrameRecord* frame = NewFrameRecord();
  MeshRecord* mesh = frame->Mesh = NewMeshRecord();
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x112, 3, 0));
  WriteVertexData(0x112, mesh->Vertices, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0);
  WriteVertexData(0x112, mesh->Vertices, 1, 0, 2, 0, 0, 1, 0, 0, 0, 0);
  WriteVertexData(0x112, mesh->Vertices, 2, 5, 5, 5, 0, 0, 1, 0, 0, 0);

  Matrix move, turn;
  gu::MatrixTranslation(&move, 10, 0, 0);
  gu::MatrixRotationZ(&turn, gu::kPi / 2);
  mesh->BoneCount = 2;
  mesh->Bones = new BoneRecord[2];
  for (int b = 0; b < 2; ++b) {
    ConstructBoneRecord(&mesh->Bones[b]);
    gu::MatrixIdentity(&mesh->Bones[b].OffsetMatrix);
  }
  mesh->Bones[0].InfluenceCount = 1;
  mesh->Bones[0].VertexIndices = new uint32_t[1]{0};
  mesh->Bones[0].Weights = new float[1]{0.25f};
  mesh->Bones[1].InfluenceCount = 3;
  mesh->Bones[1].VertexIndices = new uint32_t[3]{0, 1, 700};  // 700: no such vertex
  mesh->Bones[1].Weights = new float[3]{0.75f, 1.0f, 1.0f};
  mesh->BoneMatrices = new Matrix* [2] { &move, &turn };

  object->AnimationFrame = 1.0f;  // differs from the animated frame: something changed
  AnimateMeshOnCPU(object, frame, mesh);
  // Vertex 0: 0.25 x (11, 0, 0) + 0.75 x (0, 1, 0).
  EXPECT_NEAR(PositionOf(mesh, 0).x, 2.75f, 1e-5f);
  EXPECT_NEAR(PositionOf(mesh, 0).y, 0.75f, 1e-5f);
  // Its normal (1, 0, 0) is turned, never moved: 0.25 x (1, 0, 0) + 0.75 x (0, 1, 0).
  EXPECT_NEAR(NormalOf(mesh, 0).x, 0.25f, 1e-5f);
  EXPECT_NEAR(NormalOf(mesh, 0).y, 0.75f, 1e-5f);
  EXPECT_NEAR(PositionOf(mesh, 1).x, -2.0f, 1e-5f);
  EXPECT_NEAR(PositionOf(mesh, 1).y, 0.0f, 1e-5f);
  EXPECT_EQ(PositionOf(mesh, 2).x, 5.0f);

  // The backup keeps the untouched vertices and is not refreshed by a second take.
  ASSERT_NE(mesh->BackupVertices, nullptr);
  uint8_t* backup = mesh->BackupVertices;
  BackupMeshVertices(mesh);
  EXPECT_EQ(mesh->BackupVertices, backup);
  mesh->VerticesChanged = 0;
  RestoreMeshVertices(mesh);
  EXPECT_EQ(PositionOf(mesh, 0).x, 1.0f);
  EXPECT_EQ(PositionOf(mesh, 1).y, 2.0f);
  EXPECT_EQ(mesh->VerticesChanged, 1);

  // Nothing changed since: the skin is left as it is.
  object->AnimatedFrame = object->AnimationFrame;
  AnimateMeshOnCPU(object, frame, mesh);
  EXPECT_EQ(PositionOf(mesh, 0).x, 1.0f);

  DeleteFrameRecord(frame);
  DeleteObjectRecordPointer(object);
}

TEST(VertexAnimation, SkinningFindsTheNormalAfterBlendWeights) {
  MeshRecord* mesh = NewMeshRecord();
  const uint32_t fvf = platform::gfx::kFvfXyzB2 | platform::gfx::kFvfNormal;
  ASSERT_TRUE(AllocateMeshForFVF(mesh, fvf, 1, 0));
  ASSERT_EQ(mesh->VertexSize, 32u);
  float vertex[8] = {1, 0, 0, 0.5f, 0.5f, 0, 0, 1};  // position, two weights, normal
  memcpy(mesh->Vertices, vertex, sizeof(vertex));
  mesh->BoneCount = 1;
  mesh->Bones = new BoneRecord[1];
  ConstructBoneRecord(&mesh->Bones[0]);
  gu::MatrixRotationY(&mesh->Bones[0].OffsetMatrix, gu::kPi / 2);  // +z turns to +x
  mesh->Bones[0].InfluenceCount = 1;
  mesh->Bones[0].VertexIndices = new uint32_t[1]{0};
  mesh->Bones[0].Weights = new float[1]{1.0f};
  SkinMeshOnCPU(nullptr, nullptr, mesh);
  float out[8];
  memcpy(out, mesh->Vertices, sizeof(out));
  EXPECT_EQ(out[3], 0.5f);  // the blend weights are not taken for a normal
  EXPECT_EQ(out[4], 0.5f);
  EXPECT_NEAR(out[5], 1.0f, 1e-5f);
  EXPECT_NEAR(out[7], 0.0f, 1e-5f);
  DeleteMeshRecord(mesh);
}

TEST(VertexAnimation, MatrixTablesMoveEachVertexByItsOwnMatrix) {
  ObjectRecord* object = NewObjectRecord();
  object->RootFrame = NewFrameRecord();
  MeshRecord* mesh = object->RootFrame->Mesh = NewMeshRecord();
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x002, 3, 0));
  for (uint32_t i = 0; i < 3; ++i)
    WriteVertexData(0x002, mesh->Vertices, i, 1, 1, 1, 0, 0, 0, 0, 0, 0);
  object->MeshCount = 1;
  object->Meshes = new MeshRecord* [1] { mesh };

  AnimationRecord* a = NewAnimationRecord();
  object->AnimationSet = NewAnimationSetRecord();
  object->AnimationSet->Animations = a;
  a->UsesKeys = 0;
  a->MatricesPerFrame = 2;
  a->FrameMatrixTableCount = 2;
  a->FrameMatrixTables = new Matrix* [2] { new Matrix[2], new Matrix[2] };
  for (int f = 0; f < 2; ++f) {
    gu::MatrixTranslation(&a->FrameMatrixTables[f][0], float(f), 0, 0);
    gu::MatrixScaling(&a->FrameMatrixTables[f][1], 2, 2, 2);
  }
  a->VertexMatrixIndexCount = 3;
  a->VertexMatrixIndices = new uint32_t[3]{0, 1, 9};  // 9 names no matrix of the table

  object->AnimationFrame = 1.0f;
  AnimateMeshByFrameMatrices(object);
  EXPECT_EQ(PositionOf(mesh, 0).x, 2.0f);
  EXPECT_EQ(PositionOf(mesh, 1).y, 2.0f);
  EXPECT_EQ(PositionOf(mesh, 2).x, 1.0f);
  // A frame beyond the tables leaves the vertices alone.
  object->AnimationFrame = 5.0f;
  AnimateMeshByFrameMatrices(object);
  EXPECT_EQ(PositionOf(mesh, 0).x, 2.0f);
  DeleteObjectRecordPointer(object);
}

TEST(VertexAnimation, ResizedArraysDropTheirBackup) {
  MeshRecord* mesh = NewMeshRecord();
  MakeBoxMesh(mesh, 1, 1, 1);
  BackupMeshVertices(mesh);
  ASSERT_NE(mesh->BackupVertices, nullptr);
  ASSERT_TRUE(AllocateMeshData(mesh, 2, 0));
  EXPECT_EQ(mesh->BackupVertices, nullptr);
  RestoreMeshVertices(mesh);  // nothing to restore, nothing written past the two vertices
  DeleteMeshRecord(mesh);
}

}  // namespace
