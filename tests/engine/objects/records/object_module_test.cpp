// The object module's lifecycle, number checks, list upkeep and object life.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/objects/effects/effect_records.h"
#include "engine/objects/object_api.h"
#include "engine/objects/drawing/object_manager.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;

using ObjectModule = ObjectModuleTest;

// The fixture has already brought the module up, so the first checks describe start-up alone.
// MakeStaticWorld over an existing world then replaces it: the old one is freed with its boxes
// (freed 1, boxesDeleted 1) and the created count goes from 1 to 2.
TEST_F(ObjectModule, StartUpMakesAFreshStaticWorldAndEmptyLists) {
  EXPECT_EQ(g_World.created, 1);
  EXPECT_EQ(g_World.extents[0], 3000.0f);
  EXPECT_EQ(g_World.extents[2], 3000.0f);
  EXPECT_EQ(g_World.resultsCleared, 1);
  EXPECT_NE(g_StaticWorld, nullptr);
  EXPECT_EQ(g_ObjectListSize, 0);
  EXPECT_EQ(g_UsedObjectCount, 0);
  EXPECT_EQ(core.RenderPassCount, 1);
  EXPECT_EQ(core.StencilPhase, 0);

  MakeStaticWorld(10, 20, 30);
  EXPECT_EQ(g_World.freed, 1);
  EXPECT_EQ(g_World.boxesDeleted, 1);
  EXPECT_EQ(g_World.created, 2);
  EXPECT_EQ(g_World.extents[1], 20.0f);
}

TEST_F(ObjectModule, NumberChecksRaiseTheirErrors) {
  struct Case {
    int32_t number;
    int expected;
  };
  // Nothing exists yet: out of range is 7006, any valid number is free.
  for (const Case& c :
       {Case{0, 7006}, Case{22000001, 7006}, Case{-5, 7006}, Case{1, 0}, Case{22000000, 0}}) {
    // Both ends of the range are valid: 22000000 passes and 22000001 does not. The two valid cases
    // come after three failing ones, so they also show that no earlier error is carried over.
    CheckNewObjectNumber(c.number);
    EXPECT_EQ(TakeError(), c.expected) << c.number;
  }
  ASSERT_TRUE(MakeBoxObject(7));
  EXPECT_FALSE(CheckNewObjectNumber(7));
  EXPECT_EQ(TakeError(), 7007);
  EXPECT_FALSE(CheckObject(8));  // free
  EXPECT_EQ(TakeError(), 7008);
  // The detail text goes into the root folder's own buffer, behind the folder's terminating zero.
  // "root" takes four characters and the zero a fifth, so the message starts at offset 5.
  char* root = g_CoreDataPointer->RootFolder;
  strcpy(root, "root");
  EXPECT_FALSE(CheckObject(500));  // beyond the list
  EXPECT_EQ(TakeError(), 7008);
  EXPECT_STREQ(root + 5, "Object Number Not Found: 500");
  root[0] = 0;
  // Zero gives the range error and not "not found": the range is tested before the list is looked
  // at.
  EXPECT_FALSE(CheckObject(0));
  EXPECT_EQ(TakeError(), 7006);
  EXPECT_TRUE(CheckObject(7));
  // ObjectExists is the plain question: a free number answers false and raises nothing, unlike
  // CheckObject(8) above.
  EXPECT_FALSE(ObjectExists(8));
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(ObjectModule, MeshAndEffectNumberChecks) {
  EXPECT_FALSE(CheckMeshNumber(0));
  EXPECT_EQ(TakeError(), 7001);
  EXPECT_FALSE(CheckMeshNumber(3));
  EXPECT_EQ(TakeError(), 7003);
  ASSERT_TRUE(GrowMeshList(3));
  // An empty list asked for number 3 grows to 3 + 5 = 8 entries, so index 3 can be written
  // directly.
  EXPECT_EQ(g_MeshListSize, 8);
  g_Meshes[3] = NewMeshRecord();
  EXPECT_TRUE(CheckMeshNumber(3));
  EXPECT_TRUE(ClearMeshSlot(3));
  EXPECT_EQ(g_Meshes[3], nullptr);
  EXPECT_FALSE(ClearMeshSlot(22000001));
  EXPECT_EQ(TakeError(), 7001);

  // 65536 is outside the range, while 4 is inside it but unused, hence two different codes. An
  // unused number is just what a new effect needs, so the last check accepts 4.
  EXPECT_FALSE(CheckEffectNumber(65536));
  EXPECT_EQ(TakeError(), 7721);
  EXPECT_FALSE(CheckEffectNumber(4));
  EXPECT_EQ(TakeError(), 7722);
  EXPECT_TRUE(CheckNewEffectNumber(4));
}

// The larger of the two sizes wins. For 1, 0 + 50 beats 1 + 5; for 100, growing from 50 to 100
// would still leave index 100 outside, so the size becomes 105; for 120, 105 + 50 = 155 beats 125.
TEST_F(ObjectModule, TheListGrowsByFiftyOrToTheNumberPlusFive) {
  ASSERT_TRUE(MakeBoxObject(1));
  EXPECT_EQ(g_ObjectListSize, 50);
  ASSERT_TRUE(MakeBoxObject(100));
  EXPECT_EQ(g_ObjectListSize, 105);
  ASSERT_TRUE(MakeBoxObject(120));
  EXPECT_EQ(g_ObjectListSize, 155);
  EXPECT_EQ(UsedNumbers(), (std::vector<int32_t>{1, 100, 120}));
  EXPECT_GE(g_ObjectManager.listCapacity, 3);
}

TEST_F(ObjectModule, InstancesPassOnlyTheChecksThatAcceptThem) {
  ASSERT_TRUE(MakeBoxObject(1));
  MakeInstance(2, 1);
  EXPECT_FALSE(CheckObject(2));
  EXPECT_EQ(TakeError(), 0);  // refused silently
  EXPECT_TRUE(CheckObjectOrInstance(2));
  // An instance's slot is in use: a new object there would overwrite and leak it.
  EXPECT_FALSE(CheckNewObjectNumber(2));
  EXPECT_EQ(TakeError(), 7007);
  EXPECT_EQ(GetObjectRecord(2), nullptr);
  EXPECT_EQ(GetObjectRecord(1), ObjectAt(1));

  // Limbs of an instance are its source's frames.
  EXPECT_TRUE(CheckObjectOrInstanceLimb(2, 0));
  // The source is a box with a single frame, so limb 0 is the only one. A limb past the frames
  // gives 7023, while a limb number outside the permitted range (-1 or 22000001) gives 7021.
  EXPECT_FALSE(CheckObjectOrInstanceLimb(2, 1));
  EXPECT_EQ(TakeError(), 7023);
  // The object is judged before the limb: an instance is refused without an error here although
  // limb 0 exists, and the missing object 9 below reports 7008 and no limb error.
  EXPECT_FALSE(CheckObjectAndLimb(2, 0));
  EXPECT_EQ(TakeError(), 0);
  EXPECT_FALSE(CheckObjectOrInstanceLimb(2, -1));
  EXPECT_EQ(TakeError(), 7021);
  EXPECT_FALSE(CheckObjectAndLimb(1, 22000001));
  EXPECT_EQ(TakeError(), 7021);
  EXPECT_FALSE(CheckObjectAndLimb(1, 3));
  EXPECT_EQ(TakeError(), 7023);
  EXPECT_FALSE(CheckObjectAndLimb(9, 0));
  EXPECT_EQ(TakeError(), 7008);
}

TEST_F(ObjectModule, DeletingASourceDeletesItsInstancesAndKeepsTheOrder) {
  for (int32_t n : {5, 1, 9}) ASSERT_TRUE(MakeBoxObject(n));
  MakeInstance(3, 1);
  ASSERT_TRUE(MakeBoxObject(4));
  MakeInstance(6, 1);
  MakeInstance(7, 5);
  EXPECT_EQ(UsedNumbers(), (std::vector<int32_t>{5, 1, 9, 3, 4, 6, 7}));
  // Object 1 takes its instances 3 and 6 with it, which makes three removals from the world.
  // Instance 7 belongs to object 5 and stays, and the remaining numbers close up without changing
  // their order.
  EXPECT_TRUE(DeleteObjectCore(1));
  EXPECT_EQ(UsedNumbers(), (std::vector<int32_t>{5, 9, 4, 7}));
  EXPECT_EQ(g_Objects[3], nullptr);
  EXPECT_EQ(g_Objects[6], nullptr);
  EXPECT_EQ(g_World.removed, 3);
  // Deleting an instance leaves its source 5 in place. The second call finds an empty slot and
  // returns false.
  EXPECT_TRUE(DeleteObjectCore(7));
  EXPECT_FALSE(DeleteObjectCore(7));
  EXPECT_EQ(UsedNumbers(), (std::vector<int32_t>{5, 9, 4}));
}

TEST_F(ObjectModule, DeletingASharedBufferObjectRequestsARepool) {
  g_NewObjectsExclusive = 0;
  ASSERT_TRUE(MakeBoxObject(1));
  // The object keeps the buffer choice it was made with: the global is back at 1 before the
  // deletion, which still asks for a new pool. The request flag is cleared next so that only the
  // deletion can set it.
  g_NewObjectsExclusive = 1;
  g_ObjectManager.poolRefreshRequested = 0;
  DeleteObjectCore(1);
  EXPECT_EQ(g_ObjectManager.poolRefreshRequested, 1);
  EXPECT_EQ(g_ObjectManager.renderListDirty, 1);
}

TEST_F(ObjectModule, FinaliseGivesTheNewObjectItsListsBoundsAndTransform) {
  ASSERT_TRUE(AllocateObject(3, "body"));
  ObjectRecord* o = ObjectAt(3);
  EXPECT_STREQ(o->RootFrame->Name, "body");
  // The geometry has to be in the mesh before FinaliseNewObject, which takes the bounds and the
  // backup vertices from it.
  MakeBoxMesh(o->RootFrame->Mesh, 1, 2, 3);
  ASSERT_TRUE(FinaliseNewObject(3, 4.0f));
  EXPECT_EQ(o->ObjectNumber, 3);
  EXPECT_EQ(o->FrameCount, 1);
  EXPECT_EQ(o->MeshCount, 1);
  EXPECT_EQ(o->Meshes[0], o->RootFrame->Mesh);
  EXPECT_NE(o->Meshes[0]->BackupVertices, nullptr);
  EXPECT_EQ(o->AnimationFrameChanged, 1);
  EXPECT_EQ(o->PoolRefreshRequested, 1);
  EXPECT_EQ(o->Collision.CollisionType, 1);  // spheres
  EXPECT_FLOAT_EQ(o->Collision.BoxMax.z, 3.0f);
  // The box reaches to (1, 2, 3), so the radius is the root of 1 + 4 + 9 = 14. The 4.0 passed in
  // goes to the automatic camera only and leaves the cull radius alone.
  EXPECT_FLOAT_EQ(o->Collision.CullRadius, std::sqrt(14.0f));  // 0.001 replaced by the bounds
  EXPECT_FLOAT_EQ(o->Position.Scale.x, 1.0f);
  ASSERT_EQ(g_World.autoCameraRadii.size(), 1u);
  EXPECT_EQ(g_World.autoCameraRadii[0], 4.0f);

  // -1 asks for the bounds radius; a computed radius of -1 is taken as it is.
  ASSERT_TRUE(MakeBoxObject(4));
  ASSERT_TRUE(AllocateObject(5, nullptr));
  MakeBoxMesh(ObjectAt(5)->RootFrame->Mesh, 1, 1, 1);
  ASSERT_TRUE(FinaliseNewObject(5, kRadiusFromBounds));
  EXPECT_FLOAT_EQ(g_World.autoCameraRadii.back(), std::sqrt(3.0f));
  ASSERT_TRUE(AllocateObject(6, nullptr));
  MakeBoxMesh(ObjectAt(6)->RootFrame->Mesh, 1, 1, 1);
  ASSERT_TRUE(FinaliseNewObjectWithRadius(6, -1.0f));
  EXPECT_EQ(g_World.autoCameraRadii.back(), -1.0f);
}

TEST_F(ObjectModule, FinaliseWithoutFramesRemovesTheObjectAndItsNumber) {
  ASSERT_TRUE(AllocateObject(2, nullptr));
  DeleteFrameRecord(ObjectAt(2)->RootFrame);
  // The frame is already freed, so the pointer must be cleared; otherwise the failing finalise,
  // which deletes the object, would reach the freed frame again.
  ObjectAt(2)->RootFrame = nullptr;
  EXPECT_FALSE(FinaliseNewObject(2, 1.0f));
  EXPECT_EQ(TakeError(), 7018);
  EXPECT_EQ(g_Objects[2], nullptr);
  EXPECT_TRUE(UsedNumbers().empty());
  EXPECT_FALSE(FinaliseNewObject(2, 1.0f));  // nothing in the slot
  EXPECT_TRUE(CheckNewObjectNumber(2));
}

TEST_F(ObjectModule, ARefreshEmptiesTheObjectListAndKeepsMeshesOnlyOnActivation) {
  ASSERT_TRUE(MakeBoxObject(10));
  ASSERT_TRUE(GrowMeshList(2));
  g_Meshes[2] = NewMeshRecord();
  g_Effects[3] = new EffectSlot;
  g_Effects[3]->Effect = new cSpecialEffect;
  g_Effects[3]->Effect->Hold();
  core.WindowActivated = 1;
  // Mode 0 lets go of what the module holds and mode 1 builds it up again, so they run as a pair.
  // WindowActivated is set beforehand because it decides whether the meshes are kept.
  ObjectRefreshD3D(0);
  ObjectRefreshD3D(1);
  EXPECT_NE(g_Effects[3], nullptr);  // effect numbers stay valid across a refresh
  EXPECT_EQ(g_UsedObjectCount, 0);
  EXPECT_EQ(g_ObjectListSize, 50);  // the capacity survives, the objects do not
  EXPECT_EQ(g_Objects[10], nullptr);
  EXPECT_NE(g_Meshes[2], nullptr);  // re-activation keeps the mesh list
  EXPECT_EQ(g_World.freed, 1);
  // One world from start-up and one from the refresh.
  EXPECT_EQ(g_World.created, 2);
  EXPECT_EQ(g_World.boxesDeleted, 0);  // a refresh keeps the static collision boxes

  core.WindowActivated = 0;
  ObjectRefreshD3D(0);
  // Without activation the whole mesh list goes, not just its records, so the array pointer itself
  // is null.
  EXPECT_EQ(g_Meshes, nullptr);
  ObjectRefreshD3D(1);
  ObjectRefreshD3D(7);  // other modes do nothing
}

TEST_F(ObjectModule, EachNumberIsListedOnceWhateverCameBefore) {
  // Counts only the part of the array in use; entries past g_UsedObjectCount mean nothing.
  auto listed = [](int32_t number) {
    return int(std::count(g_UsedObjectNumbers, g_UsedObjectNumbers + g_UsedObjectCount, number));
  };
  ASSERT_TRUE(MakeBoxObject(3));
  ASSERT_TRUE(MakeBoxObject(4));
  // The number is already listed, so adding it again must leave the count at 2.
  AddUsedObjectNumber(3);
  EXPECT_EQ(g_UsedObjectCount, 2);
  ASSERT_TRUE(DeleteObjectCore(3));
  EXPECT_EQ(listed(3), 0);
  ASSERT_TRUE(MakeBoxObject(3));
  EXPECT_EQ(listed(3), 1);
  EXPECT_EQ(g_UsedObjectNumbers[1], 3);  // back at the end of the list

  // A refresh empties the list: the numbers used before it are listed again, once each.
  core.WindowActivated = 1;
  ObjectRefreshD3D(0);
  ObjectRefreshD3D(1);
  ASSERT_EQ(g_UsedObjectCount, 0);
  // Whatever remembers that a number is listed has to be forgotten together with the list. If it
  // survived the refresh, 4 and 3 would be taken for listed and be missing here.
  ASSERT_TRUE(MakeBoxObject(4));
  AddUsedObjectNumber(4);
  ASSERT_TRUE(MakeBoxObject(3));
  EXPECT_EQ(g_UsedObjectCount, 2);
  EXPECT_EQ(listed(4), 1);
  EXPECT_EQ(listed(3), 1);
}

TEST_F(ObjectModule, DeviceQueriesWithoutADevice) {
  // The format test goes by the number alone and needs no device. The two device queries below
  // answer false when there is none.
  EXPECT_TRUE(IsStencilFormat(75));
  EXPECT_TRUE(IsStencilFormat(73));
  EXPECT_TRUE(IsStencilFormat(79));
  EXPECT_FALSE(IsStencilFormat(77));
  EXPECT_FALSE(DeviceHasStencilBuffer());
  EXPECT_FALSE(DeviceSupportsClipPlanes());
}

TEST_F(ObjectModule, FillsItsSlotsInTheFunctionTable) {
  ModuleFunctionTable table;
  FillObjectSlots(table);
  // Comparing addresses catches a slot filled with the wrong function of the same signature, which
  // the compiler would accept.
  EXPECT_EQ(table.g_ObjectConstructor, &ApiObjectConstructor);
  EXPECT_EQ(table.g_CollisionBeforeUpdate, &ApiCollisionBeforeUpdate);
  EXPECT_EQ(table.g_ObjectRefreshD3D, &ApiObjectRefreshD3D);
  // Asking for an unused number through the table's kind of entry point gives null and also raises
  // the "not found" error.
  EXPECT_EQ(ApiGetObjectRecord(1), nullptr);
  EXPECT_EQ(TakeError(), 7008);
}

}  // namespace
