// The limb commands and the frame-tree edits behind them: the errors of each command, adding,
// removing and re-hanging limbs with everything that refers to limbs kept in step (instances'
// visibility bytes, bones, animations), the transforms, the bounds display and the queries.
#include "engine/objects/animation/limb_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/checklist.h"
#include "engine/objects/animation/frame_tree.h"
#include "engine/objects/object_api.h"
#include "engine/objects/animation/vertex_animation.h"
#include "tests/engine/objects/kxm_test_objects.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;

MeshRecord* NewBox(float h) {
  MeshRecord* mesh = NewMeshRecord();
  objects_test::MakeBoxMesh(mesh, h, h, h);
  return mesh;
}

class LimbCommands : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    g_CoreData.AllocOrFreeCallback = AllocOrFreeBlock;
  }
  void TearDown() override {
    FreeChecklist();
    ObjectModuleTest::TearDown();
  }

  // root (0) with children a (1) and b (2), and the top-level limb c (3); b has no mesh.
  void MakeTree(int32_t number) {
    ASSERT_TRUE(AllocateObject(number, "root"));
    ObjectRecord* object = ObjectAt(number);
    objects_test::MakeBoxMesh(object->RootFrame->Mesh, 1, 1, 1);
    FrameRecord* root = object->RootFrame;
    root->Child = NewNamedFrame("a", NewBox(0.5f));
    root->Child->Parent = root;
    root->Child->Sibling = NewNamedFrame("b", nullptr);
    root->Child->Sibling->Parent = root;
    root->Sibling = NewNamedFrame("c", NewBox(2.0f));
    ASSERT_TRUE(FinaliseNewObject(number, kRadiusFromBounds));
  }
  // A mesh in the mesh list.
  void MakeListMesh(int32_t number, float h) {
    ASSERT_TRUE(GrowMeshList(number));
    g_Meshes[number] = NewBox(h);
  }
  std::vector<std::string> LimbNames(int32_t number) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < ObjectAt(number)->FrameCount; ++i)
      names.push_back(ObjectAt(number)->Frames[i]->Name);
    return names;
  }
  std::string TakeString(char* text) {
    std::string s = text ? text : "(null)";
    if (text) AllocOrFreeBlock(&text, 0);
    return s;
  }
};

TEST_F(LimbCommands, EveryCommandChecksItsNumbers) {
  MakeTree(1);
  MakeInstance(2, 1);
  MakeListMesh(1, 1.0f);
  struct Case {
    const char* what;
    void (*run)();
    int error;
  };
  const Case cases[] = {
      {"object out of range", [] { ApiOffsetLimb(0, 1, 1, 2, 3); }, kErrorObjectNumberIllegal},
      {"no object", [] { ApiRotateLimb(9, 1, 1, 2, 3); }, kErrorObjectNotFound},
      {"negative limb", [] { ApiScaleLimb(1, -1, 1, 2, 3); }, kErrorLimbNumberIllegal},
      {"limb beyond the limbs", [] { ApiOffsetLimb(1, 4, 1, 2, 3); }, kErrorLimbNotFound},
      {"instance refused silently", [] { ApiOffsetLimb(2, 1, 1, 2, 3); }, 0},
      {"instance accepted", [] { ApiHideLimb(2, 3); }, 0},
      {"instance beyond its source", [] { ApiHideLimb(2, 99); }, 0},
      {"instance limb out of range", [] { ApiShowLimb(2, 22000001); }, kErrorLimbNumberIllegal},
      {"mesh out of range", [] { ApiAddLimb(1, -1, 0); }, kErrorMeshNumberIllegal},
      {"no mesh", [] { ApiReplaceLimbMesh(1, 1, 5); }, kErrorMeshNotFound},
      {"limb number not the next", [] { ApiAddLimb(1, 7, 1); }, kErrorLimbNotNext},
      {"removing the root", [] { ApiRemoveLimb(1, 0); }, kErrorLimbNumberIllegal},
      {"linking the root", [] { ApiLinkLimb(1, 1, 0); }, kErrorLimbNumberIllegal},
      {"linking a limb to itself", [] { ApiLinkLimb(1, 2, 2); }, kErrorLimbNumberIllegal},
      {"replacing a limb without mesh", [] { ApiReplaceLimbMesh(1, 2, 1); }, kErrorLimbHasNoMesh},
      {"bounds of a negative limb", [] { ApiShowLimbBounds(1, -2); }, kErrorLimbNumberIllegal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
    EXPECT_EQ(TakeError(), c.error);
  }
  // Failing queries give 0 with the check's error.
  EXPECT_EQ(ApiGetLimbOffsetX(1, 9), 0.0f);
  EXPECT_EQ(TakeError(), kErrorLimbNotFound);
  EXPECT_EQ(ApiLimbExists(1, 22000001), 0);
  EXPECT_EQ(TakeError(), kErrorLimbNumberIllegal);
  EXPECT_EQ(ApiLimbExists(1, 99), 0);
  EXPECT_EQ(ApiLimbExists(2, 3), 1);  // an instance counts its source's limbs
  EXPECT_EQ(ApiCheckLimb(1, 3), 1);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(ApiCheckLimb(1, 5), 0);
  EXPECT_EQ(TakeError(), kErrorLimbNotFound);
  EXPECT_EQ(ApiGetLimbCount(2), 0);  // an instance has no limbs of its own
}

TEST_F(LimbCommands, AddedLimbsComeLastWhateverNumberIsAsked) {
  MakeTree(1);
  MakeListMesh(3, 4.0f);
  ApiAddLimb(1, -1, 3);
  EXPECT_EQ(TakeError(), 0);
  ApiAddLimb(1, 9, 3);
  EXPECT_EQ(TakeError(), kErrorLimbNotNext);
  EXPECT_EQ(ApiGetLimbCount(1), 6);
  EXPECT_EQ(TakeString(ApiGetLimbName(1, 5)), "new limb");
  EXPECT_EQ(LimbNames(1),
            (std::vector<std::string>{"root", "a", "b", "c", "new limb", "new limb"}));
  // Each limb holds a copy of its own: the mesh list keeps its mesh.
  MeshRecord* added = ObjectAt(1)->Frames[4]->Mesh;
  ASSERT_NE(added, nullptr);
  EXPECT_NE(added, g_Meshes[3]);
  EXPECT_NE(added->Vertices, g_Meshes[3]->Vertices);
  EXPECT_EQ(ObjectAt(1)->MeshCount, 5);
  EXPECT_EQ(ObjectAt(1)->FramesChanged, 1);
}

TEST_F(LimbCommands, RemovingALimbTakesItsChildrenAndRenumbersTheRest) {
  MakeTree(1);
  MakeInstance(2, 1);
  ApiHideLimb(2, 3);    // the instance hides "c"
  ApiRemoveLimb(1, 1);  // "a" has no children
  EXPECT_EQ(LimbNames(1), (std::vector<std::string>{"root", "b", "c"}));
  // "c" is limb 2 now, and still hidden in the instance.
  EXPECT_EQ(ApiIsLimbVisible(2, 2), 0);
  EXPECT_EQ(ApiIsLimbVisible(2, 1), 1);
  EXPECT_EQ(ApiIsLimbVisible(2, 3), 0);  // no longer a limb
  EXPECT_EQ(TakeError(), 0);

  // A limb goes with its children.
  ApiLinkLimb(1, 2, 1);  // b under c
  ApiRemoveLimb(1, 1);   // c, and b with it
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(LimbNames(1), (std::vector<std::string>{"root"}));
  EXPECT_EQ(ObjectAt(1)->MeshCount, 1);
}

TEST_F(LimbCommands, LinkingMovesTheSubtreeAndRefusesLoops) {
  MakeTree(1);
  ApiLinkLimb(1, 3, 1);  // a (limb 1) under c (limb 3)
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(LimbNames(1), (std::vector<std::string>{"root", "b", "c", "a"}));
  FrameRecord* c = ObjectAt(1)->Frames[2];
  EXPECT_STREQ(c->Child->Name, "a");
  EXPECT_EQ(c->Child->Parent, c);
  EXPECT_EQ(ObjectAt(1)->RootFrame->Child->Parent, ObjectAt(1)->RootFrame);  // b heads it now

  ApiLinkLimb(1, 3, 2);  // c under a, its own child: a loop
  EXPECT_EQ(TakeError(), kErrorLimbNumberIllegal);
  EXPECT_EQ(LimbNames(1), (std::vector<std::string>{"root", "b", "c", "a"}));

  // The checklist: name, number, parent, next sibling, first child.
  ApiFillLimbChecklist(1);
  ASSERT_EQ(g_CoreData.ChecklistCount, 4);
  EXPECT_EQ(g_CoreData.ChecklistHasEntries, 1);
  struct Row {
    const char* name;
    int a, b, c, d;
  };
  const Row rows[] = {
      {"root", 0, -1, 2, 1}, {"b", 1, 0, -1, -1}, {"c", 2, -1, -1, 3}, {"a", 3, 2, -1, -1}};
  for (int i = 0; i < 4; ++i) {
    const ChecklistEntry& e = ChecklistAt(i);
    EXPECT_STREQ(e.String, rows[i].name);
    EXPECT_EQ(e.ValueA, rows[i].a);
    EXPECT_EQ(e.ValueB, rows[i].b);
    EXPECT_EQ(e.ValueC, rows[i].c);
    EXPECT_EQ(e.ValueD, rows[i].d);
  }
}

TEST_F(LimbCommands, TransformsSetTheLimbsOwnValuesAndMatrix) {
  MakeTree(1);
  ApiScaleLimb(1, 1, 200, 100, 100);
  EXPECT_FLOAT_EQ(ApiGetLimbScaleX(1, 1), 200.0f);
  EXPECT_FLOAT_EQ(ObjectAt(1)->Frames[1]->OffsetMatrix._11, 2.0f);
  ApiRotateLimb(1, 1, 0, 90, 0);
  EXPECT_FLOAT_EQ(ApiGetLimbAngleY(1, 1), 90.0f);
  ApiOffsetLimb(1, 1, 1, 2, 3);
  EXPECT_FLOAT_EQ(ApiGetLimbOffsetZ(1, 1), 3.0f);
  const Matrix& m = ObjectAt(1)->Frames[1]->OffsetMatrix;
  EXPECT_FLOAT_EQ(m._41, 1.0f);
  EXPECT_FLOAT_EQ(m._43, 3.0f);
  EXPECT_NEAR(m._13, -2.0f, 1e-5f);  // scaled x turned 90 degrees about y
  EXPECT_TRUE(MatrixNear(ObjectAt(1)->Frames[1]->CombinedMatrix, m, 0));
  EXPECT_EQ(ObjectAt(1)->AnimationFrameChanged, 1);

  // World position: the limb through the object's world matrix.
  ApiPositionObject(1, 10, 0, 0);
  EXPECT_FLOAT_EQ(ApiGetLimbPositionX(1, 1), 11.0f);
  EXPECT_FLOAT_EQ(ApiGetLimbPositionY(1, 1), 2.0f);
  EXPECT_NEAR(ApiGetLimbDirectionY(1, 1), 90.0f, 1e-3f);
  // An instance elsewhere finds the limb at its own place without moving the source's.
  MakeInstance(2, 1);
  ApiPositionObject(2, -10, 0, 0);
  EXPECT_FLOAT_EQ(ApiGetLimbPositionX(2, 1), -9.0f);
  EXPECT_FLOAT_EQ(ApiGetLimbPositionX(1, 1), 11.0f);
  EXPECT_EQ(ApiGetLimbPositionX(2, 50), 0.0f);
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(LimbCommands, VisibilityOfObjectsAndInstances) {
  MakeTree(1);
  MakeInstance(2, 1);
  ApiHideLimb(1, 1);
  EXPECT_EQ(ObjectAt(1)->Frames[1]->Mesh->Visible, 0);
  EXPECT_EQ(ApiIsLimbVisible(1, 1), 0);
  EXPECT_EQ(ApiIsLimbVisible(1, 2), 0);  // no mesh
  ApiShowLimb(1, 1);
  EXPECT_EQ(ApiIsLimbVisible(1, 1), 1);
  ApiHideLimb(2, 0);
  EXPECT_EQ(ObjectAt(2)->LimbVisibility[0], 0);
  EXPECT_EQ(ApiIsLimbVisible(2, 0), 0);
  EXPECT_EQ(ApiIsLimbVisible(1, 0), 1);  // the source is untouched
  ApiHideLimb(2, 4000);
  EXPECT_EQ(TakeError(), 0);

  // A limb added to the source is shown in the instance, whose bytes follow the source's limbs.
  MakeListMesh(1, 1.0f);
  ApiAddLimb(1, -1, 1);
  EXPECT_EQ(ApiIsLimbVisible(2, 4), 1);
  EXPECT_EQ(ApiIsLimbVisible(2, 0), 0);
}

TEST_F(LimbCommands, BoundsOfAllLimbsOrOfOne) {
  MakeTree(1);
  ApiShowObjectBounds(1);
  ObjectRecord* object = ObjectAt(1);
  EXPECT_EQ(object->ShowBounds, 1);
  FrameRecord* a = object->Frames[1];
  ASSERT_NE(a->BoundBoxMesh, nullptr);
  ASSERT_NE(a->BoundSphereMesh, nullptr);
  EXPECT_EQ(object->Frames[2]->BoundBoxMesh, nullptr);  // no mesh, no bounds
  EXPECT_EQ(a->BoundBoxMesh->Wireframe, 1);
  EXPECT_EQ(a->BoundBoxMesh->Lighting, 0);
  EXPECT_EQ(a->BoundBoxMesh->FVF, platform::gfx::kFvfXyz);

  ApiShowLimbBounds(1, 1);
  EXPECT_EQ(a->BoundSphereMesh, nullptr);  // boxes only
  EXPECT_EQ(object->ShowBounds, 0);
  EXPECT_EQ(a->Mesh->ShowBounds, 1);
  ApiShowObjectBounds(1, 1);
  EXPECT_EQ(object->ShowBounds, 1);
  MeshRecord* box = a->BoundBoxMesh;
  ApiHideObjectBounds(1);
  EXPECT_EQ(object->ShowBounds, 0);
  EXPECT_EQ(a->Mesh->ShowBounds, 0);
  EXPECT_EQ(a->BoundBoxMesh, box);  // kept for the next time
}

TEST_F(LimbCommands, ABoundBoxIsOnePercentLargerThanTheMesh) {
  FrameRecord* frame = NewNamedFrame("f", NewMeshRecord());
  frame->Mesh->Bounds.BoxMin = {-1, -1, -1};
  frame->Mesh->Bounds.BoxMax = {1, 2, 1};
  ASSERT_TRUE(CreateFrameBoundBoxMesh(frame));
  EXPECT_FALSE(CreateFrameBoundBoxMesh(frame));  // made once
  ComputeMeshBounds(frame->BoundBoxMesh);
  const ObjectCollisionData& b = frame->BoundBoxMesh->Bounds;
  EXPECT_FLOAT_EQ(b.BoxMin.y, -1.01f);
  EXPECT_FLOAT_EQ(b.BoxMax.y, 2.02f);
  EXPECT_FLOAT_EQ(b.BoxMax.z, 1.01f);
  FrameRecord* empty = NewNamedFrame("empty", nullptr);
  MeshRecord* spare = NewMeshRecord();
  EXPECT_FALSE(ReplaceFrameMesh(empty, spare));  // nothing to replace
  EXPECT_EQ(empty->Mesh, nullptr);
  DeleteMeshRecord(spare);
  DeleteFrameRecord(empty);
  DeleteFrameRecord(frame);
}

TEST_F(LimbCommands, ReplacingAMeshKeepsTheLimbsLook) {
  MakeTree(1);
  MakeListMesh(4, 3.0f);
  MeshRecord* old = ObjectAt(1)->Frames[3]->Mesh;
  ApiColorLimb(1, 3, 0xFF102030u);
  ApiTextureLimb(1, 3, 0);
  old->Wireframe = 1;
  ApiReplaceLimbMesh(1, 3, 4);
  EXPECT_EQ(TakeError(), 0);
  MeshRecord* mesh = ObjectAt(1)->Frames[3]->Mesh;
  ASSERT_NE(mesh, g_Meshes[4]);
  EXPECT_EQ(mesh->Wireframe, 1);
  EXPECT_EQ(ObjectAt(1)->PoolRefreshRequested, 1);  // the new mesh asked to be pooled
  EXPECT_NEAR(mesh->Bounds.BoxMax.x, 3.0f, 1e-6f);
  EXPECT_EQ(ObjectAt(1)->Meshes[2], mesh);
  EXPECT_EQ(TakeString(ApiGetLimbTextureName(1, 3)), "");
  EXPECT_EQ(ApiGetLimbTexture(1, 3), 0);
}

TEST_F(LimbCommands, RemovingALimbUnbindsItsBonesAndAnimations) {
  MakeTree(1);
  ObjectRecord* object = ObjectAt(1);
  // The root mesh is skinned by bone "c"; the object's animation drives "a" and "c".
  MeshRecord* skin = object->RootFrame->Mesh;
  skin->BoneCount = 1;
  skin->Bones = new BoneRecord[1];
  ConstructBoneRecord(skin->Bones);
  SetRecordName(skin->Bones[0].Name, "c");
  skin->Bones[0].InfluenceCount = 1;
  skin->Bones[0].VertexIndices = new uint32_t[1]{0};
  skin->Bones[0].Weights = new float[1]{1.0f};
  object->AnimationSet = NewAnimationSetRecord();
  object->AnimationSet->Animations = NewAnimationRecord();
  object->AnimationSet->Animations->Frame = object->Frames[1];
  object->AnimationSet->Animations->Next = NewAnimationRecord();
  object->AnimationSet->Animations->Next->Frame = object->Frames[3];
  std::vector<FrameRecord*> before = CurrentFrames(object);
  FinishFrameTreeEdit(object, before);
  ASSERT_EQ(skin->BoneFrames[0], object->Frames[3]);

  ApiRemoveLimb(1, 3);
  EXPECT_EQ(skin->BoneMatrices[0], nullptr);  // nothing points at the freed frame
  ASSERT_NE(object->AnimationSet->Animations, nullptr);
  EXPECT_EQ(object->AnimationSet->Animations->Frame, object->Frames[1]);
  EXPECT_EQ(object->AnimationSet->Animations->Next, nullptr);
  SkinMeshOnCPU(object, object->RootFrame, skin);  // reads no freed frame (the sanitizer checks)

  // A limb added to an animated object gets an animation of its own.
  MakeListMesh(1, 1.0f);
  ApiAddLimb(1, -1, 1);
  ASSERT_NE(object->AnimationSet->Animations->Next, nullptr);
  EXPECT_STREQ(object->AnimationSet->Animations->Next->Name, "new limb");
  EXPECT_EQ(object->AnimationSet->Animations->Next->Frame, object->Frames[3]);
}

TEST_F(LimbCommands, MeshCommandsWorkOnTheLimbsMesh) {
  MakeTree(1);
  MeshRecord* mesh = ObjectAt(1)->Frames[1]->Mesh;
  ApiScrollLimbTexture(1, 1, 0.5f, 0.25f);
  float u;
  memcpy(&u, mesh->Vertices + 24, 4);
  EXPECT_FLOAT_EQ(u, 0.5f);  // vertex 0 had u = 0
  ApiScaleLimbTexture(1, 1, 2.0f, 1.0f);
  memcpy(&u, mesh->Vertices + 24, 4);
  EXPECT_FLOAT_EQ(u, 1.0f);
  ApiColorLimb(1, 1, 0xFF804020u);
  EXPECT_EQ(mesh->UseMaterial, 1);
  EXPECT_NEAR(mesh->Material.diffuse.r, 128.0f / 255.0f, 1e-6f);
  ApiTextureLimbStage(1, 1, 2, 0);
  EXPECT_EQ(mesh->TextureStageCount, 3u);
  SetRecordName(mesh->TextureStages[0].Name, "stone.png");
  EXPECT_EQ(TakeString(ApiGetLimbTextureName(1, 1)), "stone.png");
  ApiSmoothLimbNormals(1, 1, 250.0f);  // clamped
  ApiRecomputeLimbNormals(1, 1);
  ApiColorLimb(1, 2, 0xFF0000FFu);  // a limb without a mesh: nothing
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(TakeString(ApiGetLimbName(1, 2)), "b");
}

}  // namespace
