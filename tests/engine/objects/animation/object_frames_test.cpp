// Frame and mesh lists from the frame tree, bone links, keys and animation length, frame
// animation from keys, level of detail, and bounds.
#include "engine/objects/animation/object_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/objects/animation/frame_animation.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace gu = platform::gfxutil;

FrameRecord* NamedFrame(const char* name, bool withMesh) {
  FrameRecord* f = NewFrameRecord();
  SetRecordName(f->Name, name);
  if (withMesh) f->Mesh = NewMeshRecord();
  return f;
}

TEST(ObjectFrames, ListsFollowTheTreeOrder) {
  ObjectRecord* o = NewObjectRecord();
  FrameRecord* root = o->RootFrame = NamedFrame("root", true);
  FrameRecord* child1 = root->Child = NamedFrame("child1", false);
  FrameRecord* grandchild = child1->Child = NamedFrame("grandchild", true);
  FrameRecord* child2 = child1->Sibling = NamedFrame("child2", true);
  ASSERT_TRUE(BuildObjectLists(o));
  ASSERT_EQ(o->FrameCount, 4);
  EXPECT_EQ(o->Frames[0], root);
  EXPECT_EQ(o->Frames[1], child1);
  EXPECT_EQ(o->Frames[2], grandchild);
  EXPECT_EQ(o->Frames[3], child2);
  EXPECT_EQ(child2->Index, 3);
  ASSERT_EQ(o->MeshCount, 3);  // child1 has no mesh
  EXPECT_EQ(o->Meshes[1], grandchild->Mesh);
  EXPECT_EQ(o->Meshes[2], child2->Mesh);
  EXPECT_EQ(o->HasNoMeshes, 0);
  EXPECT_EQ(FindFrameByName("child2", root), child2);
  EXPECT_EQ(FindFrameByName("Child2", root), nullptr);  // names compare exactly
  EXPECT_EQ(FindFrameByName(nullptr, root), root);

  // Arrays filled by hand (negative counts) are kept.
  o->FrameCount = -2;
  FrameRecord** kept = o->Frames;
  ASSERT_TRUE(BuildObjectLists(o));
  EXPECT_EQ(o->FrameCount, 2);
  EXPECT_EQ(o->Frames, kept);
  DeleteObjectRecordPointer(o);
}

// A tree that grows from one frame to several and back is listed whole each time, the one
// frame's array in the record and a longer one from the heap; ASan and LSan report a wrong free.
TEST(ObjectFrames, OneFrameAndManyFramesAreListedAsTheTreeGrowsAndShrinks) {
  ObjectRecord* o = NewObjectRecord();
  FrameRecord* root = o->RootFrame = NamedFrame("root", true);
  ASSERT_TRUE(BuildObjectLists(o));
  ASSERT_EQ(o->FrameCount, 1);
  EXPECT_EQ(o->Frames[0], root);
  FrameRecord* child = root->Child = NamedFrame("child", true);
  ASSERT_TRUE(BuildObjectLists(o));
  ASSERT_EQ(o->FrameCount, 2);
  EXPECT_EQ(o->Frames[0], root);
  EXPECT_EQ(o->Frames[1], child);
  root->Child = nullptr;
  ASSERT_TRUE(BuildObjectLists(o));
  ASSERT_EQ(o->FrameCount, 1);
  EXPECT_EQ(o->Frames[0], root);
  root->Child = child;
  ASSERT_TRUE(BuildObjectLists(o));
  EXPECT_EQ(o->FrameCount, 2);
  DeleteObjectRecordPointer(o);
}

TEST(ObjectFrames, ATreeWithoutMeshesHasNoMeshArray) {
  ObjectRecord* o = NewObjectRecord();
  o->RootFrame = NamedFrame("only", false);
  ASSERT_TRUE(BuildObjectLists(o));
  EXPECT_EQ(o->FrameCount, 1);
  EXPECT_EQ(o->MeshCount, 0);
  EXPECT_EQ(o->Meshes, nullptr);
  EXPECT_EQ(o->HasNoMeshes, 1);
  DeleteObjectRecordPointer(o);
}

TEST(ObjectFrames, BonesLinkToTheFrameOfTheSameName) {
  ObjectRecord* o = NewObjectRecord();
  FrameRecord* root = o->RootFrame = NamedFrame("root", true);
  FrameRecord* arm = root->Child = NamedFrame("Arm", false);
  MeshRecord* mesh = root->Mesh;
  mesh->BoneCount = 2;
  mesh->Bones = new BoneRecord[2];
  ConstructBoneRecord(&mesh->Bones[0]);
  ConstructBoneRecord(&mesh->Bones[1]);
  SetRecordName(mesh->Bones[0].Name, "arm");
  SetRecordName(mesh->Bones[1].Name, "leg");
  ASSERT_TRUE(BuildObjectLists(o));
  ASSERT_TRUE(PrepareMeshBoneArrays(o->Meshes, o->MeshCount));
  ASSERT_TRUE(LinkMeshBonesByName(o->Meshes, root, o->MeshCount));
  EXPECT_EQ(mesh->BoneFrames[0], arm);
  EXPECT_EQ(mesh->BoneMatrices[0], &arm->CombinedMatrix);
  EXPECT_EQ(mesh->BoneFrames[1], nullptr);
  EXPECT_EQ(mesh->BoneMatrices[1], nullptr);
  DeleteObjectRecordPointer(o);
}

TEST(ObjectFrames, KeysPlayInTimeOrderWithTheirDeltas) {
  AnimationRecord* a = NewAnimationRecord();
  a->PositionKeyCount = 4;
  a->PositionKeys = new VectorKey[4]{
      {20, {4, 0, 0}, {}}, {0, {0, 0, 0}, {}}, {10, {2, 0, 0}, {}}, {10, {3, 0, 0}, {}}};
  a->RotationKeyCount = 2;
  a->RotationKeys = new RotationKey[2]{{5, {0, 0, 0, 1}}, {1, {0, 0, 0, 1}}};
  ASSERT_TRUE(SortAnimationKeys(a));
  EXPECT_EQ(a->PositionKeys[0].Time, 0u);
  EXPECT_EQ(a->PositionKeys[3].Time, 20u);
  EXPECT_EQ(a->RotationKeys[0].Time, 1u);
  EXPECT_FLOAT_EQ(a->PositionKeys[0].Delta.x, 0.2f);  // 2 over 10 frames
  // Two keys at the same time: the change is taken over one frame.
  EXPECT_EQ(a->PositionKeys[1].Time, a->PositionKeys[2].Time);
  EXPECT_FLOAT_EQ(a->PositionKeys[1].Delta.x,
                  a->PositionKeys[2].Value.x - a->PositionKeys[1].Value.x);
  DestroyAnimationRecord(a);
  delete a;
}

// A limb driven by two position keys (0 at time 0, (10, 0, 0) at time 10) and a quarter turn.
struct AnimatedLimb {
  AnimatedLimb() {
    object = NewObjectRecord();
    object->RootFrame = NamedFrame("root", true);
    limb = object->RootFrame->Child = NamedFrame("limb", false);
    object->AnimationSet = NewAnimationSetRecord();
    object->AnimationSet->Length = 10;
    AnimationRecord* a = object->AnimationSet->Animations = NewAnimationRecord();
    SetRecordName(a->Name, "limb");
    a->PositionKeyCount = 2;
    a->PositionKeys = new VectorKey[2]{{10, {10, 0, 0}, {}}, {0, {0, 0, 0}, {}}};
    a->RotationKeyCount = 2;
    const float half = std::sqrt(0.5f);
    a->RotationKeys = new RotationKey[2]{{0, {0, 0, 0, 1}}, {10, {0, half, 0, half}}};
    animation = a;
    BuildObjectLists(object);
    SetupObjectAnimationLength(object);
  }
  ~AnimatedLimb() { DeleteObjectRecordPointer(object); }
  ObjectRecord* object;
  FrameRecord* limb;
  AnimationRecord* animation;
};

TEST(FrameAnimation, KeysSetTheLimbsLocalMatrix) {
  AnimatedLimb a;
  EXPECT_EQ(a.animation->Frame, a.limb);
  EXPECT_EQ(a.object->AnimationLength, 10.0f);
  EXPECT_EQ(a.object->AnimationEnd, 10.0f);

  ASSERT_TRUE(AnimateObject(a.object, 5));
  EXPECT_NEAR(a.limb->LocalMatrix._41, 5.0f, 1e-5f);
  // Halfway through the quarter turn about Y: 45 degrees.
  EXPECT_NEAR(a.limb->LocalMatrix._11, std::sqrt(0.5f), 1e-5f);
  ASSERT_TRUE(AnimateObject(a.object, 30));  // after the last key: its value
  EXPECT_NEAR(a.limb->LocalMatrix._41, 10.0f, 1e-5f);
  EXPECT_NEAR(a.limb->LocalMatrix._11, 0.0f, 1e-5f);

  const Matrix identity = [] {
    Matrix m;
    gu::MatrixIdentity(&m);
    return m;
  }();
  ASSERT_TRUE(UpdateFrameMatrices(a.object->RootFrame, &identity));
  EXPECT_NEAR(a.limb->CombinedMatrix._41, 10.0f, 1e-5f);

  // A blend between frames 0 and 10 a quarter of the way.
  a.object->Interpolating = 1;
  a.object->InterpolationFrom = 0;
  a.object->InterpolationTo = 10;
  a.object->InterpolationProgress = 0.25f;
  ASSERT_TRUE(AnimateObject(a.object, 0));
  EXPECT_NEAR(a.limb->LocalMatrix._41, 2.5f, 1e-5f);
}

TEST(ObjectFrames, AnimationLengthFromVertexFramesAndMatrixTables) {
  ObjectRecord* o = NewObjectRecord();
  o->RootFrame = NamedFrame("root", true);
  o->RootFrame->Mesh->VertexFrameCount = 7;
  BuildObjectLists(o);
  EXPECT_FALSE(SetupObjectAnimationLength(o));  // no animation set
  EXPECT_EQ(o->AnimationLength, 7.0f);
  EXPECT_EQ(o->AnimationEnd, 7.0f);
  o->AnimationSet = NewAnimationSetRecord();
  o->AnimationSet->Animations = NewAnimationRecord();
  o->AnimationSet->Animations->UsesKeys = 0;
  o->AnimationSet->Animations->FrameMatrixTableCount = 4;
  EXPECT_TRUE(SetupObjectAnimationLength(o));
  EXPECT_EQ(o->AnimationLength, 3.0f);
  o->RootFrame->Mesh->VertexFrameCount = 0;
  DeleteObjectRecordPointer(o);
}

TEST(ObjectFrames, TheAnimationUpdateAnimatesFrameMeshesAndRecordsTheFrame) {
  ObjectRecord* o = NewObjectRecord();
  o->RootFrame = NamedFrame("root", true);
  MeshRecord* mesh = o->RootFrame->Mesh;
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x002, 1, 0));
  mesh->VertexFrameCount = 2;
  mesh->VertexFrames = new FrameRecord[2];
  for (int k = 0; k < 2; ++k) {
    ConstructFrameRecord(&mesh->VertexFrames[k]);
    MeshRecord* key = mesh->VertexFrames[k].Mesh = NewMeshRecord();
    ASSERT_TRUE(AllocateMeshForFVF(key, 0x002, 1, 0));
    WriteVertexData(0x002, key->Vertices, 0, 4.0f * k, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  BuildObjectLists(o);
  o->AnimationPlaying = 1;
  o->AnimationFrame = 0.5f;
  o->InterpolationProgress = 0.25f;
  UpdateObjectAnimation(o);
  float x;
  memcpy(&x, mesh->Vertices, 4);
  EXPECT_EQ(x, 2.0f);
  EXPECT_EQ(o->AnimatedFrame, 0.5f);
  EXPECT_EQ(o->AppliedInterpolation, 0.25f);
  DeleteObjectRecordPointer(o);
}

TEST(ObjectFrames, LevelOfDetailByDistance) {
  ObjectRecord* o = NewObjectRecord();
  struct Case {
    float d1, d2, distance;
    int32_t lod;
  };
  for (const Case& c : {Case{0, 0, 500, 0}, Case{10, 20, 5, 0}, Case{10, 20, 15, 1},
                        Case{10, 20, 25, 2}, Case{10, 0, 1000, 1}}) {
    o->LODDistance1 = c.d1;
    o->LODDistance2 = c.d2;
    o->Position.CameraDistance = c.distance;
    SelectObjectLOD(o);
    EXPECT_EQ(o->CurrentLOD, c.lod) << c.d1 << " " << c.d2 << " " << c.distance;
  }
  DeleteObjectRecordPointer(o);
}

using ObjectBounds = ObjectModuleTest;

TEST_F(ObjectBounds, ACubeOfSizeTwo) {
  ASSERT_TRUE(MakeBoxObject(1, 1.0f));
  const ObjectCollisionData& c = ObjectAt(1)->Collision;
  EXPECT_FLOAT_EQ(c.BoxMin.x, -1);
  EXPECT_FLOAT_EQ(c.BoxMax.z, 1);
  EXPECT_FLOAT_EQ(c.Centre.y, 0);
  EXPECT_FLOAT_EQ(c.Radius, std::sqrt(3.0f));
  EXPECT_FLOAT_EQ(c.ScaledRadius, std::sqrt(3.0f));
  EXPECT_FLOAT_EQ(c.BoxRadius, std::sqrt(3.0f));
  const ObjectCollisionData& mesh = ObjectAt(1)->Meshes[0]->Bounds;
  EXPECT_FLOAT_EQ(mesh.BoxMin.y, -1);
  EXPECT_FLOAT_EQ(mesh.Radius, std::sqrt(3.0f));
}

// Object 1: a cube of size two with a limb of the same cube 10 along x, not yet finalised.
FrameRecord* MakeCubeWithCubeLimb() {
  if (!AllocateObject(1, nullptr)) return nullptr;
  ObjectRecord* o = ObjectAt(1);
  MakeBoxMesh(o->RootFrame->Mesh, 1, 1, 1);
  FrameRecord* limb = o->RootFrame->Child = NewFrameRecord();
  limb->Offset = {10, 0, 0};
  limb->Mesh = NewMeshRecord();
  MakeBoxMesh(limb->Mesh, 1, 1, 1);
  return limb;
}

TEST_F(ObjectBounds, LimbsCountWhereTheirFramesPutThem) {
  FrameRecord* limb = MakeCubeWithCubeLimb();
  ASSERT_NE(limb, nullptr);
  ObjectRecord* o = ObjectAt(1);
  o->CastsShadow = 1;
  ASSERT_TRUE(FinaliseNewObject(1, 1));
  const ObjectCollisionData& c = o->Collision;
  EXPECT_FLOAT_EQ(c.BoxMin.x, -1);
  EXPECT_FLOAT_EQ(c.BoxMax.x, 11);
  EXPECT_FLOAT_EQ(c.Centre.x, 5);
  EXPECT_FLOAT_EQ(c.BoxRadius, std::sqrt(38.0f));
  EXPECT_FLOAT_EQ(c.CullRadius, std::sqrt(38.0f) + 3000.0f);  // shadow casters get the margin
  // The limb mesh's own bounds stay in its own coordinates.
  EXPECT_FLOAT_EQ(limb->Mesh->Bounds.BoxMax.x, 1);
}

// A limb scaled, turned a quarter about z and moved counts with the box its matrix makes of it:
// twice as long in x, then x turned into y, then 10 along x.
TEST_F(ObjectBounds, AScaledAndTurnedLimbCountsWhereItsMatrixPutsIt) {
  FrameRecord* limb = MakeCubeWithCubeLimb();
  ASSERT_NE(limb, nullptr);
  ObjectRecord* o = ObjectAt(1);
  limb->Scale = {2, 1, 1};
  limb->Rotation = {0, 0, 90};
  ASSERT_TRUE(FinaliseNewObject(1, 1));
  const ObjectCollisionData& c = o->Collision;
  // (x, y) scaled to (2x, y), turned to (-y, 2x), moved to (10 - y, 2x).
  EXPECT_NEAR(c.BoxMin.x, -1, 1e-5);
  EXPECT_NEAR(c.BoxMax.x, 11, 1e-5);
  EXPECT_NEAR(c.BoxMin.y, -2, 1e-5);
  EXPECT_NEAR(c.BoxMax.y, 2, 1e-5);
  EXPECT_NEAR(c.BoxMin.z, -1, 1e-5);
  EXPECT_NEAR(c.BoxMax.z, 1, 1e-5);
  EXPECT_NEAR(c.Centre.x, 5, 1e-5);
  EXPECT_NEAR(c.BoxRadius, std::sqrt(6.0f * 6.0f + 2.0f * 2.0f + 1.0f), 1e-4);
  EXPECT_FLOAT_EQ(limb->Mesh->Bounds.BoxMax.x, 1);
}

TEST_F(ObjectBounds, AnAnimatedObjectSamplesItsFramesAndIsNeverCulled) {
  ASSERT_TRUE(AllocateObject(1, "root"));
  ObjectRecord* o = ObjectAt(1);
  MakeBoxMesh(o->RootFrame->Mesh, 1, 1, 1);
  o->AnimationSet = NewAnimationSetRecord();
  o->AnimationSet->Length = 1;
  AnimationRecord* a = o->AnimationSet->Animations = NewAnimationRecord();
  SetRecordName(a->Name, "root");
  a->PositionKeyCount = 1;
  a->PositionKeys = new VectorKey[1]{{0, {3, 0, 0}, {}}};
  ASSERT_TRUE(FinaliseNewObject(1, 1));
  AnimationSetRecord* set = o->AnimationSet;
  // Length 1: only frame 0, moved 3 along x by its key.
  EXPECT_FLOAT_EQ(set->FrameBoxMin[0].x, 2);
  EXPECT_FLOAT_EQ(set->FrameBoxMax[0].x, 4);
  // Pass 1 adds nothing to the object's own radius, so the culling radius falls to 0.
  EXPECT_EQ(o->Collision.BoxRadius, 0.0f);
  EXPECT_EQ(o->Collision.CullRadius, 0.0f);

  // With per-frame bounds the object takes frame 0's box, centre and radius.
  o->WholeAnimationBounds = 0;
  ASSERT_TRUE(ComputeObjectBounds(o, 0));
  EXPECT_FLOAT_EQ(o->Collision.BoxMin.x, 2);
  EXPECT_FLOAT_EQ(o->Collision.Centre.x, 3);
  EXPECT_FLOAT_EQ(o->Collision.Radius, std::sqrt(3.0f));
  EXPECT_FLOAT_EQ(o->Meshes[0]->Bounds.Centre.x, 3);
}

// Bounds through the identity come out bit for bit as through the whole transform: a matrix
// equal to the identity but for a negative zero is transformed in full, as any other matrix is.
// Zeros of both signs, large values, an infinite and an undefined coordinate, in every mode.
TEST(ObjectBoundsTable, BoundsThroughTheIdentityMatchTheWholeTransform) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float points[][3] = {{-0.0f, 1.0f, 2.0f}, {3.0f, -0.0f, -4.0f}, {0.0f, 0.0f, -0.0f},
                             {1e30f, -1e30f, 7.5f}, {inf, 1.0f, 2.0f},  {-5.0f, nan, 1.0f},
                             {-0.0f, -0.0f, -0.0f}};
  const uint32_t count = sizeof(points) / sizeof(points[0]);
  MeshRecord* mesh = NewMeshRecord();
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x002, count, 0));
  for (uint32_t i = 0; i < count; ++i)
    WriteVertexData(0x002, mesh->Vertices, i, points[i][0], points[i][1], points[i][2], 0, 0, 0, 0,
                    0, 0);
  Matrix identity, alike;
  gu::MatrixIdentity(&identity);
  gu::MatrixIdentity(&alike);
  alike._12 = -0.0f;
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    Vector3 min[2], max[2], centre[2];
    float radius[2];
    for (int way = 0; way < 2; ++way) {
      min[way] = {1e6f, 1e6f, 1e6f};
      max[way] = {-1e6f, -1e6f, -1e6f};
      centre[way] = {0.5f, -0.0f, 0.0f};
      radius[way] = 0.0f;
      ASSERT_TRUE(ComputeMeshBoundsTransformed(mode, mesh, way == 0 ? &identity : &alike,
                                               &min[way], &max[way], &centre[way], &radius[way]));
    }
    EXPECT_EQ(memcmp(&min[0], &min[1], sizeof(Vector3)), 0);
    EXPECT_EQ(memcmp(&max[0], &max[1], sizeof(Vector3)), 0);
    EXPECT_EQ(memcmp(&centre[0], &centre[1], sizeof(Vector3)), 0);
    EXPECT_EQ(memcmp(&radius[0], &radius[1], sizeof(float)), 0);
  }
  DeleteMeshRecord(mesh);
}

TEST(ObjectBoundsTable, ExtendBoundsModes) {
  Vector3 min = {1e6f, 1e6f, 1e6f}, max = {-1e6f, -1e6f, -1e6f}, centre = {0, 0, 0};
  float radiusSquared = 0;
  ExtendBounds(0, 1, 2, 3, &min, &max, &centre, &radiusSquared);
  ExtendBounds(0, -1, 0, 0, &min, &max, &centre, &radiusSquared);
  EXPECT_EQ(centre.x, 0.0f);  // a running sum
  EXPECT_EQ(centre.z, 3.0f);
  EXPECT_EQ(radiusSquared, 0.0f);
  ExtendBounds(2, 0, 0, 5, &min, &max, &centre, &radiusSquared);
  EXPECT_EQ(max.z, 3.0f);          // mode 2 only measures
  EXPECT_EQ(radiusSquared, 8.0f);  // (0, -2, 2) from the summed centre
}

}  // namespace
