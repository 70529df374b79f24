// A hand-built object that uses every part of the native object format (frames
// with children and siblings, FVF and declaration meshes, bones, stages,
// material ranges, vertex keyframes, keys of every kind, bone-matrix tables,
// custom data), and a field-by-field comparison of two objects for the
// round-trip tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/records/object_records.h"
#include "engine/objects/meshes/vertex_layout.h"

namespace objects_test {

using namespace engine::objects;
namespace kgfx = platform::gfx;

// Records are filled with patterned numbers, and two objects are then walked side by side so that
// a lost, moved or altered value shows as a difference. The pattern here repeats after 97 steps
// and runs from -7.5 to 16.5 in quarters, which floats hold exactly. Small makers for meshes,
// frames and keys feed BuildRichObject, which links their results into one object that the caller
// then owns. The comparison goes from object to frames to meshes, and from a mesh back to frames
// through its vertex keyframes. Its ASSERTs leave only the function they stand in, so they guard
// the loops below them while the callers carry on.
inline float Wobble(uint32_t i) { return float(i % 97) * 0.25f - 7.5f; }

// The sixteen cells all differ, from seed in the first to seed + 7.5 in the last, so swapped rows
// and columns would show.
inline Matrix PatternMatrix(float seed) {
  Matrix m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = seed + float(r * 4 + c) * 0.5f;
  return m;
}

// The vertex count, vertex size and storage must be set first. The buffer is filled as plain
// floats whatever the layout: 3 vertices of 32 bytes make 24 of them.
inline void FillVertices(MeshRecord *mesh, float seed) {
  for (uint32_t i = 0; i < mesh->VertexCount * mesh->VertexSize / 4; ++i) {
    const float value = seed + Wobble(i);
    memcpy(mesh->Vertices + i * 4, &value, 4);
  }
}

// FVF 0x112, 8 vertices, 36 indices.
inline MeshRecord *NewIndexedMesh(float seed) {
  MeshRecord *mesh = NewMeshRecord();
  AllocateMeshForFVF(mesh, 0x112, 8, 36);
  FillVertices(mesh, seed);
  // The indices run 0, 5, 2, 7, 4, 1, 6, 3 and repeat, so all 8 vertices are used and none is out
  // of range.
  for (uint32_t i = 0; i < 36; ++i) mesh->Indices[i] = uint16_t((i * 5) % 8);
  mesh->DrawVertexCount = 8;
  // 36 indices at three to a triangle.
  mesh->DrawPrimitiveCount = 12;
  return mesh;
}

// A declaration mesh: position, normal, one texture set (32 bytes), 3 vertices,
// no indices.
inline MeshRecord *NewDeclarationMesh(float seed) {
  MeshRecord *mesh = NewMeshRecord();
  // The offsets follow from the sizes: 12 bytes of position, 12 of normal and 8 of texture
  // coordinates end at 32, the vertex size set below.
  const kgfx::VertexElement elements[4] = {
      {0, 0, kgfx::kDeclFloat3, 0, kgfx::kDeclUsagePosition, 0},
      {0, 12, kgfx::kDeclFloat3, 0, kgfx::kDeclUsageNormal, 0},
      {0, 24, kgfx::kDeclFloat2, 0, kgfx::kDeclUsageTexCoord, 0},
      kgfx::kDeclEnd};
  // The whole array gets end markers first, because the comparison covers all of it and not just
  // the four elements in use.
  for (uint32_t i = 0; i < kMaxDeclarationElements; ++i) mesh->Declaration[i] = kgfx::kDeclEnd;
  memcpy(mesh->Declaration, elements, sizeof(elements));
  // A zero FVF is how the comparison knows that the declaration describes the vertices.
  mesh->FVF = 0;
  // The size is set before the allocation, which is passed only the vertex and index counts.
  mesh->VertexSize = 32;
  AllocateMeshData(mesh, 3, 0);
  FillVertices(mesh, seed);
  mesh->DrawVertexCount = 3;
  mesh->DrawPrimitiveCount = 1;
  return mesh;
}

// The mesh may be null for a frame that only groups or links others. Parent, child and sibling
// links are left to the caller.
inline FrameRecord *NewNamedFrame(const char *name, MeshRecord *mesh) {
  FrameRecord *frame = NewFrameRecord();
  SetRecordName(frame->Name, name);
  frame->Mesh = mesh;
  return frame;
}

// Works for key types that begin with a 4-byte time followed by nothing but floats. The times are
// 0, 10, 20 and so on, and the floats of key k start at k and rise by 0.125, so keys and fields
// can be told apart.
template <typename Key>
Key *NewKeys(int32_t count) {
  Key *keys = new Key[size_t(count)];
  memset(keys, 0, sizeof(Key) * size_t(count));
  for (int32_t k = 0; k < count; ++k) {
    keys[k].Time = uint32_t(k * 10);
    auto *floats = reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(&keys[k]) + 4);
    for (size_t f = 0; f < (sizeof(Key) - 4) / 4; ++f) floats[f] = float(k) + float(f) * 0.125f;
  }
  return keys;
}

// The frames form a small tree: arm and leg are children of root, and tail stands beside root at
// the top level. Between them the frames carry an indexed mesh, a declaration mesh and no mesh at
// all.
inline ObjectRecord *BuildRichObject() {
  ObjectRecord *object = NewObjectRecord();

  MeshRecord *body = NewIndexedMesh(1.0f);
  body->UseMaterial = 1;
  // Several channels lie above 1, so any clamping on the way through a file would show.
  body->Material = {{0.1f, 0.2f, 0.3f, 0.4f},
                    {0.5f, 0.6f, 0.7f, 0.8f},
                    {0.9f, 1.0f, 1.1f, 1.2f},
                    {1.3f, 1.4f, 1.5f, 1.6f},
                    12.5f};
  body->Wireframe = 1, body->Lighting = 0, body->Culling = 0, body->Fog = 0, body->Ambient = 0;
  body->Transparency = 1, body->Blending = 1, body->BlendMode = 5, body->Visible = 0;
  body->AccumulateFileMatrix = 1, body->DepthBiasOn = 1, body->SlopeScaleBias = 0.75f;
  body->DepthBias = -0.25f, body->ZRead = 0, body->ZWrite = 0, body->AlphaReference = 128;
  body->StaticWorldValue = -7;
  body->UsesVertexShader = 1;
  strcpy(body->EffectFileName, "effects\\shine.fx");
  body->TextureStageCount = 2;
  body->TextureStages = new TextureRecord[2];
  for (uint32_t s = 0; s < 2; ++s) {
    TextureRecord &t = body->TextureStages[s];
    // Each record is constructed before its fields are set, as with the bones below.
    ConstructTextureRecord(&t);
    SetRecordName(t.Name, s == 0 ? "wall.bmp" : "detail.png");
    t.Stage = int32_t(s), t.ColourOperation = 4, t.ColourArgument1 = 2, t.ColourArgument2 = 1;
    t.AddressU = 3, t.AddressV = 1, t.MagFilter = 1, t.MinFilter = 3, t.MipFilter = 0;
    // The stored value is 11 for the first stage and 12 for the second, so swapped stages would be
    // noticed.
    t.TexCoordMode = 2, t.StoredValue1 = 11 + int32_t(s), t.StoredValue2 = -5;
  }
  body->BoneCount = 2;
  body->Bones = new BoneRecord[2];
  for (uint32_t b = 0; b < 2; ++b) {
    BoneRecord &bone = body->Bones[b];
    ConstructBoneRecord(&bone);
    SetRecordName(bone.Name, b == 0 ? "arm" : "tail");
    // The second bone influences no vertices and gets no arrays, which covers the empty case.
    bone.InfluenceCount = b == 0 ? 3 : 0;
    if (bone.InfluenceCount) {
      bone.VertexIndices = new uint32_t[3]{0, 2, 7};
      bone.Weights = new float[3]{0.25f, 0.5f, 1.0f};
    }
    bone.OffsetMatrix = PatternMatrix(float(b) + 3.0f);
  }

  MeshRecord *arm = NewDeclarationMesh(20.0f);
  arm->UsesMultiMaterials = 1;
  arm->MultiMaterialCount = 2;
  arm->MultiMaterials = new MultiMaterialRecord[2]();
  for (uint32_t r = 0; r < 2; ++r) {
    MultiMaterialRecord &range = arm->MultiMaterials[r];
    SetRecordName(range.Name, r == 0 ? "skin.png" : "cloth.png");
    range.Material.diffuse = {0.5f, float(r), 0.25f, 1.0f};
    range.Material.power = 3.0f + float(r);
    range.StartIndex = r * 3, range.IndexCount = 3, range.PrimitiveCount = 1;
  }
  arm->VertexFrameCount = 2;
  arm->VertexFrames = new FrameRecord[2];
  for (uint32_t k = 0; k < 2; ++k) {
    // The keyframes are elements of one array, so they are constructed in place instead of coming
    // from NewNamedFrame.
    ConstructFrameRecord(&arm->VertexFrames[k]);
    SetRecordName(arm->VertexFrames[k].Name, k == 0 ? "key0" : "key1");
    arm->VertexFrames[k].Mesh = NewDeclarationMesh(40.0f + float(k));
  }

  FrameRecord *root = NewNamedFrame("root", body);
  root->FileMatrix = PatternMatrix(0.5f);
  root->Offset = {1, 2, 3}, root->Rotation = {10, 20, 30}, root->Scale = {1.5f, 2, 0.5f};
  FrameRecord *armFrame = NewNamedFrame("arm", arm);
  FrameRecord *leg = NewNamedFrame("leg", nullptr);
  FrameRecord *tail = NewNamedFrame("tail", NewIndexedMesh(9.0f));
  root->Child = armFrame;
  // Links are set by hand: both children point to root, while tail, a sibling of root, gets no
  // parent.
  armFrame->Parent = root;
  armFrame->Sibling = leg;
  leg->Parent = root;
  root->Sibling = tail;
  object->RootFrame = root;

  AnimationSetRecord *set = NewAnimationSetRecord();
  SetRecordName(set->Name, "walk");
  set->Length = 30;
  AnimationRecord *first = NewAnimationRecord();
  SetRecordName(first->Name, "root");
  // Two position keys and three rotation keys: different counts reveal a reader that mixes them
  // up.
  first->PositionKeyCount = 2, first->PositionKeys = NewKeys<VectorKey>(2);
  first->RotationKeyCount = 3, first->RotationKeys = NewKeys<RotationKey>(3);
  first->ScaleKeyCount = 2, first->ScaleKeys = NewKeys<VectorKey>(2);
  first->MatrixKeyCount = 2, first->MatrixKeys = NewKeys<MatrixKey>(2);
  AnimationRecord *second = NewAnimationRecord();
  SetRecordName(second->Name, "arm");
  // With UsesKeys at 0 this animation is compared by its index list and matrix tables, which are
  // skipped for the first one.
  second->UsesKeys = 0;
  second->VertexMatrixIndexCount = 3;
  second->VertexMatrixIndices = new uint32_t[3]{4, 0, 2};
  second->FrameMatrixTableCount = 3;
  second->MatricesPerFrame = 5;
  // An array of three separately allocated tables with five matrices each. The seeds run from 0 to
  // 14, so no two matrices are alike.
  second->FrameMatrixTables = new Matrix *[3];
  for (int t = 0; t < 3; ++t) {
    second->FrameMatrixTables[t] = new Matrix[5];
    for (int m = 0; m < 5; ++m) second->FrameMatrixTables[t][m] = PatternMatrix(float(t * 5 + m));
  }
  first->Next = second;
  set->Animations = first;
  object->AnimationSet = set;

  object->CustomDataSize = 5;
  // This block comes from malloc, unlike the arrays above, so it has to be released with free. Its
  // 5 bytes do not fill whole 4-byte words, so rounding the size would show.
  object->CustomData = static_cast<uint8_t*>(std::malloc(5));
  const uint8_t custom[5] = {1, 2, 3, 4, 250};
  std::memcpy(object->CustomData, custom, 5);
  return object;
}

// ---- Comparison
// ---------------------------------------------------------------------------------

inline void ExpectSameBytes(const void *a, const void *b, size_t n, const char *what) {
  // With nothing to compare, null and non-null pointers count as equal. Otherwise both must be set
  // before memcmp may read them.
  if (n == 0) return;
  ASSERT_TRUE(a && b) << what;
  EXPECT_EQ(memcmp(a, b, n), 0) << what;
}

// Declared early because meshes hold keyframes, which are frames, and frames hold meshes.
inline void ExpectSameFrame(const FrameRecord *a, const FrameRecord *b);

inline void ExpectSameMesh(const MeshRecord *a, const MeshRecord *b) {
  // If just one side is null the function stops here, so the line below needs to test only one of
  // them.
  ASSERT_EQ(a == nullptr, b == nullptr);
  if (!a) return;
  EXPECT_EQ(a->FVF, b->FVF);
  EXPECT_EQ(a->VertexSize, b->VertexSize);
  EXPECT_EQ(a->VertexCount, b->VertexCount);
  EXPECT_EQ(a->IndexCount, b->IndexCount);
  ExpectSameBytes(a->Vertices, b->Vertices, size_t(a->VertexCount) * a->VertexSize, "vertices");
  ExpectSameBytes(a->Indices, b->Indices, size_t(a->IndexCount) * 2, "indices");
  if (a->FVF == 0) ExpectSameBytes(a->Declaration, b->Declaration, sizeof(a->Declaration), "decl");
  // The plain fields use EXPECT, so a single run reports all those that differ.
  EXPECT_EQ(a->PrimitiveType, b->PrimitiveType);
  EXPECT_EQ(a->DrawVertexCount, b->DrawVertexCount);
  EXPECT_EQ(a->DrawPrimitiveCount, b->DrawPrimitiveCount);
  // Comparing bytes is stricter than comparing floats: 0 and -0 would count as different.
  ExpectSameBytes(&a->Material, &b->Material, sizeof(a->Material), "material");
  EXPECT_EQ(a->UseMaterial, b->UseMaterial);
  EXPECT_EQ(a->Wireframe, b->Wireframe);
  EXPECT_EQ(a->Lighting, b->Lighting);
  EXPECT_EQ(a->Culling, b->Culling);
  EXPECT_EQ(a->Fog, b->Fog);
  EXPECT_EQ(a->Ambient, b->Ambient);
  EXPECT_EQ(a->Transparency, b->Transparency);
  EXPECT_EQ(a->Blending, b->Blending);
  EXPECT_EQ(a->BlendMode, b->BlendMode);
  EXPECT_EQ(a->Visible, b->Visible);
  EXPECT_EQ(a->AccumulateFileMatrix, b->AccumulateFileMatrix);
  EXPECT_EQ(a->UsesVertexShader, b->UsesVertexShader);
  EXPECT_STREQ(a->EffectFileName, b->EffectFileName);
  EXPECT_EQ(a->StaticWorldValue, b->StaticWorldValue);
  EXPECT_EQ(a->DepthBiasOn, b->DepthBiasOn);
  EXPECT_EQ(a->SlopeScaleBias, b->SlopeScaleBias);
  EXPECT_EQ(a->DepthBias, b->DepthBias);
  EXPECT_EQ(a->ZRead, b->ZRead);
  EXPECT_EQ(a->ZWrite, b->ZWrite);
  EXPECT_EQ(a->AlphaReference, b->AlphaReference);
  // The counts of these arrays are asserted because the loops index both sides by the first one's
  // count.
  ASSERT_EQ(a->TextureStageCount, b->TextureStageCount);
  for (uint32_t s = 0; s < a->TextureStageCount; ++s) {
    const TextureRecord &x = a->TextureStages[s], &y = b->TextureStages[s];
    EXPECT_STREQ(x.Name, y.Name);
    EXPECT_EQ(x.Stage, y.Stage);
    EXPECT_EQ(x.ColourOperation, y.ColourOperation);
    EXPECT_EQ(x.ColourArgument1, y.ColourArgument1);
    EXPECT_EQ(x.ColourArgument2, y.ColourArgument2);
    EXPECT_EQ(x.AddressU, y.AddressU);
    EXPECT_EQ(x.AddressV, y.AddressV);
    EXPECT_EQ(x.MagFilter, y.MagFilter);
    EXPECT_EQ(x.MinFilter, y.MinFilter);
    EXPECT_EQ(x.MipFilter, y.MipFilter);
    EXPECT_EQ(x.TexCoordMode, y.TexCoordMode);
    EXPECT_EQ(x.StoredValue1, y.StoredValue1);
    EXPECT_EQ(x.StoredValue2, y.StoredValue2);
  }
  ASSERT_EQ(a->BoneCount, b->BoneCount);
  for (uint32_t i = 0; i < a->BoneCount; ++i) {
    const BoneRecord &x = a->Bones[i], &y = b->Bones[i];
    EXPECT_STREQ(x.Name, y.Name);
    ASSERT_EQ(x.InfluenceCount, y.InfluenceCount);
    // The factor 4 is the size of one index, and below of one float weight. For a bone without
    // influences the length is 0 and the pointers are not looked at.
    ExpectSameBytes(x.VertexIndices, y.VertexIndices, x.InfluenceCount * 4, "bone indices");
    ExpectSameBytes(x.Weights, y.Weights, x.InfluenceCount * 4, "bone weights");
    ExpectSameBytes(&x.OffsetMatrix, &y.OffsetMatrix, 64, "bone matrix");
  }
  EXPECT_EQ(a->UsesMultiMaterials, b->UsesMultiMaterials);
  ASSERT_EQ(a->MultiMaterialCount, b->MultiMaterialCount);
  for (uint32_t i = 0; i < a->MultiMaterialCount; ++i) {
    const MultiMaterialRecord &x = a->MultiMaterials[i], &y = b->MultiMaterials[i];
    EXPECT_STREQ(x.Name, y.Name);
    ExpectSameBytes(&x.Material, &y.Material, sizeof(x.Material), "range material");
    EXPECT_EQ(x.StartIndex, y.StartIndex);
    EXPECT_EQ(x.IndexCount, y.IndexCount);
    EXPECT_EQ(x.PrimitiveCount, y.PrimitiveCount);
  }
  ASSERT_EQ(a->VertexFrameCount, b->VertexFrameCount);
  for (uint32_t k = 0; k < a->VertexFrameCount; ++k)
    ExpectSameFrame(&a->VertexFrames[k], &b->VertexFrames[k]);
}

// Goes down through children and along siblings by recursion, so the call depth grows with the
// length of the chain. That suits small trees like the one built here. Parent links are not
// compared.
inline void ExpectSameFrame(const FrameRecord *a, const FrameRecord *b) {
  ASSERT_EQ(a == nullptr, b == nullptr);
  if (!a) return;
  EXPECT_STREQ(a->Name, b->Name);
  ExpectSameBytes(&a->FileMatrix, &b->FileMatrix, 64, "file matrix");
  ExpectSameBytes(&a->Offset, &b->Offset, 12, "offset");
  ExpectSameBytes(&a->Rotation, &b->Rotation, 12, "rotation");
  ExpectSameBytes(&a->Scale, &b->Scale, 12, "scale");
  ExpectSameMesh(a->Mesh, b->Mesh);
  ExpectSameFrame(a->Child, b->Child);
  ExpectSameFrame(a->Sibling, b->Sibling);
}

inline void ExpectSameAnimation(const AnimationRecord *a, const AnimationRecord *b) {
  ASSERT_EQ(a == nullptr, b == nullptr);
  if (!a) return;
  EXPECT_STREQ(a->Name, b->Name);
  ASSERT_EQ(a->PositionKeyCount, b->PositionKeyCount);
  ASSERT_EQ(a->RotationKeyCount, b->RotationKeyCount);
  ASSERT_EQ(a->ScaleKeyCount, b->ScaleKeyCount);
  // The sizes are those of one key: a 4-byte time plus 6 floats for 28, 4 floats for 20, and two
  // matrices for the 132 used further down.
  ExpectSameBytes(a->PositionKeys, b->PositionKeys, size_t(a->PositionKeyCount) * 28, "pos");
  ExpectSameBytes(a->RotationKeys, b->RotationKeys, size_t(a->RotationKeyCount) * 20, "rot");
  ExpectSameBytes(a->ScaleKeys, b->ScaleKeys, size_t(a->ScaleKeyCount) * 28, "scale");
  // An animation that shares its matrix keys has none of its own, so both sides are resolved to
  // the record holding them. A sharing copy thus compares equal to one with its own keys.
  const AnimationRecord *ak = a->MatrixKeySource ? a->MatrixKeySource : a;
  const AnimationRecord *bk = b->MatrixKeySource ? b->MatrixKeySource : b;
  ASSERT_EQ(ak->MatrixKeyCount, bk->MatrixKeyCount);
  ExpectSameBytes(ak->MatrixKeys, bk->MatrixKeys, size_t(ak->MatrixKeyCount) * 132, "matrix");
  EXPECT_EQ(a->UsesKeys, b->UsesKeys);
  if (a->UsesKeys == 0) {
    ASSERT_EQ(a->VertexMatrixIndexCount, b->VertexMatrixIndexCount);
    ExpectSameBytes(a->VertexMatrixIndices, b->VertexMatrixIndices,
                    size_t(a->VertexMatrixIndexCount) * 4, "matrix indices");
    // The number of tables and the matrices in each are asserted before the loop reads both sides
    // with them.
    ASSERT_EQ(a->FrameMatrixTableCount, b->FrameMatrixTableCount);
    ASSERT_EQ(a->MatricesPerFrame, b->MatricesPerFrame);
    for (int32_t t = 0; t < a->FrameMatrixTableCount; ++t)
      ExpectSameBytes(a->FrameMatrixTables[t], b->FrameMatrixTables[t],
                      size_t(a->MatricesPerFrame) * 64, "matrix table");
  }
  ExpectSameAnimation(a->Next, b->Next);
}

// Both objects must exist, as neither pointer is tested. Object number, position and collision
// data are left out, so a test that cares about them checks them itself.
inline void ExpectSameObject(const ObjectRecord *a, const ObjectRecord *b) {
  ExpectSameFrame(a->RootFrame, b->RootFrame);
  ASSERT_EQ(a->AnimationSet == nullptr, b->AnimationSet == nullptr);
  if (a->AnimationSet) {
    EXPECT_STREQ(a->AnimationSet->Name, b->AnimationSet->Name);
    EXPECT_EQ(a->AnimationSet->Length, b->AnimationSet->Length);
    ExpectSameAnimation(a->AnimationSet->Animations, b->AnimationSet->Animations);
  }
  ASSERT_EQ(a->CustomDataSize, b->CustomDataSize);
  ExpectSameBytes(a->CustomData, b->CustomData, a->CustomDataSize, "custom data");
}

}  // namespace objects_test
