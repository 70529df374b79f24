// The numbered mesh list, the vertex-data lock over limbs and list meshes, the whole-mesh edits
// behind them (merge, append, cut, layout change), and the object's custom data and box test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/objects/animation/frame_tree.h"
#include "engine/objects/mesh_lists/mesh_list_commands.h"
#include "engine/objects/mesh_lists/mesh_list_edits.h"
#include "engine/objects/mesh_lists/mesh_list_vertex_data.h"
#include "engine/objects/object_api.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace fs = std::filesystem;

// The tests here run the mesh list commands, the vertex-data lock and the mesh edits behind them,
// then look straight into `g_Meshes`, the object records and the pending error code to see what
// changed. Each test gets a temporary folder named after the process id, so runs side by side do
// not share files. The lock is global state used by all the vertex-data calls: a test locks a limb
// or list mesh, edits it through the `VertexData` functions, and then unlocks or deletes what it
// locked. Teardown drops a lock that is still held before the base fixture cleans up.
class MeshList : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    folder = fs::temp_directory_path() / ("korvex_meshlist_" + std::to_string(getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    // Must come before the base teardown, so that the lock is let go while the test's meshes and
    // objects are still in place.
    UnlockVertexData();
    ObjectModuleTest::TearDown();
    fs::remove_all(folder);
  }
  // A box of half size h in list slot `number`.
  void MakeListBox(int32_t number, float h) {
    // The list is grown first because the lines below index `g_Meshes[number]` directly. A failed
    // assertion here leaves this helper but not the test that called it.
    ASSERT_TRUE(GrowMeshList(number));
    ClearMeshSlot(number);
    g_Meshes[number] = NewMeshRecord();
    // Gives 8 vertices and 36 indices in layout 0x112 (position, normal, one texture pair). Vertex
    // 7 is the corner (h, h, h), which is why later tests probe 7, or 15 once a second box follows
    // the first.
    MakeBoxMesh(g_Meshes[number], h, h, h);
  }
  std::string Path(const char* name) const { return (folder / name).string(); }
  fs::path folder;
};

TEST_F(MeshList, NumbersAreCheckedBeforeAnythingChanges) {
  struct Case {
    const char* what;
    void (*run)();
    int error;
  };
  // Three kinds of refusal are told apart: 7001 for a number outside the list's range (0, -1,
  // 22000001), 7003 for a valid number with no mesh, and 7008 for a missing object. The lambdas
  // capture nothing, so they convert to the plain function pointers in `Case`.
  const Case cases[] = {
      {"save 0", [] { SaveMesh("x.x", 0); }, 7001},
      {"delete missing", [] { DeleteMesh(5); }, 7003},
      {"lock too large", [] { LockVertexDataForMesh(22000001); }, 7001},
      {"block missing", [] { MakeBlockMeshCommand(3, 0, 0, 5, 5, 5); }, 7003},
      {"reduce missing", [] { ReduceMesh(3, 10, 4); }, 7003},
      {"load negative", [] { LoadMesh("x.x", -1); }, 7001},
      {"merge no object", [] { MakeMeshFromObject(1, 9); }, 7008},
      {"add missing", [] { AddMeshToVertexData(8); }, 7003},
  };
  for (const Case& c : cases) {
    c.run();
    // Taken after every case, so an error left by one command cannot pass for the error of the
    // next.
    EXPECT_EQ(TakeError(), c.error) << c.what;
  }
  // Asking whether a mesh exists is a query: even numbers that other commands reject with 7001
  // give 0 and raise no error.
  for (int32_t n : {-1, 0, 1, 99, 22000001}) EXPECT_EQ(MeshExists(n), 0) << n;
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(MeshList, SavedMeshLoadsIntoAFilledNumberAndAFailedLoadKeepsIt) {
  MakeListBox(1, 2.0f);
  SaveMesh(Path("box.x").c_str(), 1);
  ASSERT_EQ(TakeError(), 0);
  // Half size 9 differs from the saved 2, so the bounds checked below tell which mesh is in the
  // slot.
  MakeListBox(2, 9.0f);
  MeshRecord* old = g_Meshes[2];
  LoadMesh(Path("box.x").c_str(), 2);
  EXPECT_EQ(TakeError(), 0);
  ASSERT_EQ(MeshExists(2), 1);
  // The addresses can be relied on to differ because the new record is made while the old one
  // still exists. Freeing the old one first could hand the same address out again.
  EXPECT_NE(g_Meshes[2], old);
  EXPECT_EQ(g_Meshes[2]->VertexCount, 8u);
  // The bounds are worked out here from the loaded vertices, so `BoxMax.x` of 2 comes from the
  // file's positions.
  ComputeMeshBounds(g_Meshes[2]);
  EXPECT_FLOAT_EQ(g_Meshes[2]->Bounds.BoxMax.x, 2.0f);

  MeshRecord* loaded = g_Meshes[2];
  LoadMesh(Path("missing.x").c_str(), 2);
  EXPECT_EQ(TakeError(), 7003);
  // The same pointer, not just an equal mesh: a load that fails must leave the slot's record in
  // place.
  EXPECT_EQ(g_Meshes[2], loaded);
  LoadMesh(std::string(300, 'a').c_str(), 2);  // longer than any path
  EXPECT_EQ(TakeError(), 7003);
  EXPECT_EQ(g_Meshes[2], loaded);

  DeleteMesh(2);
  EXPECT_EQ(MeshExists(2), 0);
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(MeshList, AnObjectsLimbsMergeInItsOrientationWithoutItsPosition) {
  ASSERT_TRUE(AllocateObject(1, "root"));
  MakeBoxMesh(ObjectAt(1)->RootFrame->Mesh, 1, 1, 1);
  MeshRecord* second = NewMeshRecord();
  MakeBoxMesh(second, 1, 1, 1);
  // Moves the second box 10 along x, so its vertices can be told from the first box's after the
  // merge.
  for (uint32_t v = 0; v < 8; ++v) SetVertexPosition(second, v, GetVertexPositionX(second, v) + 10,
                                                     GetVertexPositionY(second, v),
                                                     GetVertexPositionZ(second, v));
  ASSERT_TRUE(AddLimbToObject(ObjectAt(1), second, "second"));
  ASSERT_TRUE(FinaliseNewObject(1, kRadiusFromBounds));
  ApiRotateObject(1, 0, 90, 0);
  // The distance of 100 is there to be ignored: the merge applies the object's rotation but leaves
  // its position out.
  ApiPositionObject(1, 100, 0, 0);

  MakeListBox(4, 3.0f);  // the slot's old mesh is replaced
  MakeMeshFromObject(4, 1);
  ASSERT_EQ(TakeError(), 0);
  ASSERT_EQ(MeshExists(4), 1);
  const MeshRecord* m = g_Meshes[4];
  // Two boxes add up: 2 * 8 vertices, 2 * 36 indices, and 72 / 3 = 24 triangles.
  EXPECT_EQ(m->VertexCount, 16u);
  EXPECT_EQ(m->IndexCount, 72u);
  EXPECT_EQ(m->DrawPrimitiveCount, 24u);
  const MeshRecord* first = ObjectAt(1)->RootFrame->Mesh;
  // The second limb's vertices sit behind the first limb's 8, so its indices must be raised by 8.
  // An index of 3 in the second box becomes 11.
  for (uint32_t i = 0; i < 36; ++i) {
    EXPECT_EQ(m->Indices[i], first->Indices[i]);
    EXPECT_EQ(m->Indices[36 + i], first->Indices[i] + 8);
  }
  // Vertex 15 of the second box was (11, 1, 1): turned 90 degrees about y, not moved by 100.
  Matrix turn;
  // The factor turns degrees into radians.
  platform::gfxutil::MatrixRotationY(&turn, 90.0f * 0.017453292f);
  Vector3 expected = {11, 1, 1};
  platform::gfxutil::Vec3TransformCoord(&expected, &expected, &turn);
  // A quarter turn about y swaps the sizes of x and z, so x ends up with size 1 and z with size
  // 11. A position of 100 that slipped in would be plain to see in x.
  EXPECT_NEAR(GetVertexPositionX(m, 15), expected.x, 1e-4f);
  EXPECT_NEAR(GetVertexPositionZ(m, 15), expected.z, 1e-4f);
}

TEST_F(MeshList, MoreMergedIndicesThanSixteenBitsHoldGiveAPlainList) {
  ASSERT_TRUE(AllocateObject(1, "root"));
  auto fill = [](MeshRecord* mesh) {
    // 36000 indices fit in 16-bit counts for one mesh, but two such meshes give 72000, past 65535.
    // The vertex count stays tiny to show that the number of indices alone decides.
    ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x112, 3, 36000));
    for (uint32_t v = 0; v < 3; ++v)
      WriteVertexData(0x112, mesh->Vertices, v, float(v), float(v == 2), 0, 0, 0, -1, 0, 0, 0);
    for (uint32_t i = 0; i < 36000; ++i) mesh->Indices[i] = uint16_t(i % 3);
    mesh->PrimitiveType = 4;
    mesh->DrawVertexCount = 3;
    mesh->DrawPrimitiveCount = 12000;
  };
  fill(ObjectAt(1)->RootFrame->Mesh);
  MeshRecord* second = NewMeshRecord();
  fill(second);
  ASSERT_TRUE(AddLimbToObject(ObjectAt(1), second, "second"));
  ASSERT_TRUE(FinaliseNewObject(1, kRadiusFromBounds));
  MeshRecord* merged = nullptr;
  ASSERT_TRUE(MergeObjectMeshes(&merged, ObjectAt(1), false));
  // Each of the 72000 indices has become a vertex of its own, and the index array is gone.
  EXPECT_EQ(merged->VertexCount, 72000u);
  EXPECT_EQ(merged->IndexCount, 0u);
  EXPECT_EQ(merged->Indices, nullptr);
  EXPECT_EQ(merged->PrimitiveType, 4);
  // The merged record belongs to the caller, separate from the object's limbs.
  DeleteMeshRecord(merged);
}

TEST_F(MeshList, LockedVertexDataReadsAndWritesInsideTheMeshOnly) {
  // Without a lock the getters return zero and the setters do nothing, so callers need no check of
  // their own.
  EXPECT_EQ(GetVertexDataPositionX(0), 0.0f);  // nothing locked
  EXPECT_EQ(GetVertexDataVertexCount(), 0);
  SetVertexDataPosition(0, 1, 2, 3);  // and nothing happens

  MakeListBox(1, 1.0f);
  LockVertexDataForMesh(1);
  ASSERT_EQ(GetVertexDataVertexCount(), 8);
  EXPECT_EQ(GetVertexDataIndexCount(), 36);
  SetVertexDataPosition(7, 4, 5, 6);
  SetVertexDataNormals(7, 0, 0, -1);
  // The form without a set number writes set 0, as the reads below confirm.
  SetVertexDataUV(7, 0.25f, 0.75f);
  EXPECT_EQ(GetVertexDataPositionX(7), 4.0f);
  EXPECT_EQ(GetVertexDataPositionY(7), 5.0f);
  EXPECT_EQ(GetVertexDataPositionZ(7), 6.0f);
  EXPECT_EQ(GetVertexDataNormalsZ(7), -1.0f);
  EXPECT_EQ(GetVertexDataU(7, 0), 0.25f);
  EXPECT_EQ(GetVertexDataV(7, 0), 0.75f);
  // Writing through the lock marks the vertices as changed straight away, before any unlock.
  EXPECT_EQ(g_Meshes[1]->VerticesChanged, 1);

  // Outside the mesh, and components the layout lacks.
  for (int32_t v : {-1, 8, 1000}) {
    // -1 and 8 are the values just outside the valid range 0 to 7. The write is dropped and the
    // read gives 0, not the 9 that was passed in.
    SetVertexDataPosition(v, 9, 9, 9);
    EXPECT_EQ(GetVertexDataPositionX(v), 0.0f) << v;
  }
  // Layout 0x112 has no diffuse colour. The write is dropped and does not widen the layout, unlike
  // a write to a second texture set.
  SetVertexDataDiffuse(7, 0x12345678);
  EXPECT_EQ(GetVertexDataDiffuse(7), 0u);
  SetVertexDataSize(7, 3.0f);
  EXPECT_EQ(g_Meshes[1]->FVF, 0x112u);

  // Indices: in range, and only values that name a vertex.
  EXPECT_EQ(GetIndexData(1), 1);
  SetIndexData(1, 7);
  EXPECT_EQ(GetIndexData(1), 7);
  // With 8 vertices, 7 is the highest index allowed. 8 names no vertex, and 70000 does not even
  // fit in 16 bits; the earlier value must stay.
  for (int32_t bad : {8, -1, 70000}) {
    SetIndexData(1, bad);
    EXPECT_EQ(GetIndexData(1), 7) << bad;
  }
  SetIndexData(36, 0);
  EXPECT_EQ(GetIndexData(36), 0);
  EXPECT_EQ(GetIndexData(-1), 0);
  // All the accesses out of range above are ignored quietly, with no error raised.
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(MeshList, ASecondTextureSetWidensTheLayoutFirst) {
  MakeListBox(1, 1.0f);
  // Read before the widening, which moves every vertex to a new stride.
  const float u0 = GetVertexUOfSet(g_Meshes[1], 3, 0), v0 = GetVertexVOfSet(g_Meshes[1], 3, 0);
  LockVertexDataForMesh(1);
  SetVertexDataUV(3, 1, 0.5f, 0.125f);
  // The texture count in the FVF goes from one to two, 0x112 to 0x212, and a vertex grows from 32
  // to 32 + 8 = 40 bytes.
  EXPECT_EQ(g_Meshes[1]->FVF, 0x212u);
  EXPECT_EQ(g_Meshes[1]->VertexSize, 40u);
  // A changed vertex size asks for the mesh to be pooled again; a changed-vertices flag alone
  // would not tell of the new layout.
  EXPECT_EQ(g_Meshes[1]->RepoolRequested, 1);
  EXPECT_EQ(GetVertexDataU(3, 1), 0.5f);
  EXPECT_EQ(GetVertexDataV(3, 1), 0.125f);
  EXPECT_EQ(GetVertexDataU(3, 0), u0);  // the first set and the positions stay
  EXPECT_EQ(GetVertexDataV(3, 0), v0);
  EXPECT_EQ(GetVertexDataPositionX(3), 1.0f);
  EXPECT_EQ(GetVertexDataU(2, 1), 0.0f);  // new coordinates of other vertices are zero
  SetVertexDataUV(3, 8, 1, 1);            // sets run 0 to 7
  EXPECT_EQ(g_Meshes[1]->FVF, 0x212u);
}

TEST_F(MeshList, TheLayoutForwarderSaysWhetherTheMeshTookTheFVF) {
  MeshRecord* mesh = NewMeshRecord();
  MakeBoxMesh(mesh, 1, 2, 3);
  // 0x152 is 0x112 plus the diffuse bit 0x040. Positions are carried over, and the added colour
  // starts at 0.
  EXPECT_TRUE(ApiConvertMeshFVF(mesh, 0x152));
  EXPECT_EQ(mesh->FVF, 0x152u);
  EXPECT_EQ(GetVertexPositionY(mesh, 7), 2.0f);
  EXPECT_EQ(GetVertexDiffuse(mesh, 7), 0u);
  // A refused layout must leave the mesh exactly as it was, still 0x152.
  EXPECT_FALSE(ApiConvertMeshFVF(mesh, 0));
  EXPECT_EQ(mesh->FVF, 0x152u);
  EXPECT_FALSE(ApiConvertMeshFVF(nullptr, 0x112));
  DeleteMeshRecord(mesh);
}

TEST_F(MeshList, UnlockHandsLimbEditsOnByMode) {
  ASSERT_TRUE(MakeBoxObject(1));
  MeshRecord* mesh = ObjectAt(1)->RootFrame->Mesh;

  LockVertexDataForLimb(1, 0, 1);
  SetVertexDataPosition(0, -3, -1, -1);
  // Cleared after the edit, which set it, so that the flag found below can come from the unlock
  // alone.
  mesh->VerticesChanged = 0;
  UnlockVertexData();
  EXPECT_EQ(mesh->VerticesChanged, 1);
  EXPECT_EQ(GetVertexDataVertexCount(), 0);  // unlocked

  // Mode 2 also renews the backup copy of the vertices when the lock is released.
  LockVertexDataForLimb(1, 0, 2);
  SetVertexDataPosition(0, -4, -1, -1);
  UnlockVertexData();
  ASSERT_NE(mesh->BackupVertices, nullptr);
  float backupX;
  // The first four bytes of the backup are the x of vertex 0.
  memcpy(&backupX, mesh->BackupVertices, 4);
  EXPECT_EQ(backupX, -4.0f);  // the backup was taken from the edited vertices

  ObjectAt(1)->PoolRefreshRequested = 0;
  // Mode 0 requests a pool refresh for the whole object at unlock, even though nothing was edited.
  LockVertexDataForLimb(1, 0, 0);
  UnlockVertexData();
  EXPECT_EQ(ObjectAt(1)->PoolRefreshRequested, 1);

  LockVertexDataForLimb(1, 3, 1);
  EXPECT_EQ(TakeError(), 7023);
  EXPECT_EQ(GetVertexDataVertexCount(), 0);
}

TEST_F(MeshList, ALockOnAMeshThatIsFreedGoesWithIt) {
  ASSERT_TRUE(MakeBoxObject(1));
  LockVertexDataForLimb(1, 0, 1);
  ASSERT_EQ(GetVertexDataVertexCount(), 8);
  ASSERT_TRUE(DeleteObjectCore(1));
  EXPECT_EQ(GetVertexDataVertexCount(), 0);
  // Both calls after the deletion must do nothing, since the mesh they would have used is gone.
  SetVertexDataPosition(0, 1, 1, 1);
  UnlockVertexData();

  MakeListBox(2, 1.0f);
  LockVertexDataForMesh(2);
  DeleteMesh(2);
  EXPECT_EQ(GetVertexDataPositionX(0), 0.0f);
  EXPECT_EQ(g_VertexDataMesh, nullptr);
}

// A record made again under the number may take the very place the freed one left: the lock
// still goes with what it was taken on.
TEST_F(MeshList, ALockGoesWithItsObjectOrMeshWhenTheNumberIsMadeAgain) {
  ASSERT_TRUE(MakeBoxObject(1));
  LockVertexDataForLimb(1, 0, 1);
  ASSERT_TRUE(DeleteObjectCore(1));
  ASSERT_TRUE(MakeBoxObject(1));
  // The new box also has 8 vertices, so a lock that only remembered the number or the address
  // would report 8 here.
  EXPECT_EQ(GetVertexDataVertexCount(), 0);
  UnlockVertexData();

  MakeListBox(2, 1.0f);
  LockVertexDataForMesh(2);
  DeleteMesh(2);
  MakeListBox(2, 1.0f);
  EXPECT_EQ(GetVertexDataVertexCount(), 0);
  EXPECT_EQ(g_VertexDataMesh, nullptr);
}

TEST_F(MeshList, MeshesAreAppendedAndCutOutAgain) {
  ASSERT_TRUE(MakeBoxObject(1, 1.0f));
  MakeListBox(2, 5.0f);
  MeshRecord* mesh = ObjectAt(1)->RootFrame->Mesh;
  // A copy, because appending and cutting may replace the mesh's index array.
  const std::vector<uint16_t> original(mesh->Indices, mesh->Indices + 36);
  LockVertexDataForLimb(1, 0, 0);
  AddMeshToVertexData(2);
  ASSERT_EQ(GetVertexDataVertexCount(), 16);
  ASSERT_EQ(GetVertexDataIndexCount(), 72);
  // Vertex 15 is vertex 7 of the appended box, at that box's half size of 5.
  EXPECT_EQ(GetVertexDataPositionX(15), 5.0f);
  for (int32_t i = 0; i < 36; ++i) EXPECT_EQ(GetIndexData(36 + i), original[size_t(i)] + 8);
  EXPECT_EQ(mesh->DrawPrimitiveCount, 24u);
  EXPECT_EQ(ObjectAt(1)->PoolRefreshRequested, 1);

  // Ranges are start and end, with the end left out. These have a vertex end before its start, a
  // vertex end past 16, an index end before its start, and a negative start; each must leave the
  // mesh whole.
  for (auto range : std::vector<std::vector<int32_t>>{{9, 8, 0, 0}, {8, 17, 36, 72},
                                                      {8, 16, 40, 36}, {-1, 16, 36, 72}}) {
    DeleteMeshFromVertexData(range[0], range[1], range[2], range[3]);
    EXPECT_EQ(GetVertexDataVertexCount(), 16);  // refused
  }
  // Exactly the part that was appended: vertices 8 to 15 and indices 36 to 71.
  DeleteMeshFromVertexData(8, 16, 36, 72);
  EXPECT_EQ(GetVertexDataVertexCount(), 8);
  EXPECT_EQ(std::vector<uint16_t>(mesh->Indices, mesh->Indices + mesh->IndexCount), original);
}

TEST_F(MeshList, CutsLowerLaterIndicesAndDropTrianglesLeftOutside) {
  MeshRecord* mesh = NewMeshRecord();
  MakeBoxMesh(mesh, 1, 1, 1);
  uint16_t* before = mesh->Indices;
  ASSERT_TRUE(RemoveMeshRange(mesh, 0, 0, 0, 0));  // nothing removed, the arrays rebuilt
  // Even empty ranges give the mesh new arrays, so pointers into the old ones must not be kept
  // across a cut.
  EXPECT_NE(mesh->Indices, before);
  EXPECT_EQ(mesh->IndexCount, 36u);

  // Vertices 4..7 go: only the two triangles over vertices 0..3 still name vertices.
  ASSERT_TRUE(RemoveMeshRange(mesh, 4, 8, 0, 0));
  EXPECT_EQ(mesh->VertexCount, 4u);
  // The index range was empty, so the ten other triangles went because they named removed
  // vertices: 12 - 10 = 2 triangles, 6 indices.
  ASSERT_EQ(mesh->IndexCount, 6u);
  const uint16_t kept[6] = {0, 1, 3, 0, 3, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(mesh->Indices[i], kept[i]);
  EXPECT_EQ(mesh->DrawPrimitiveCount, 2u);
  EXPECT_EQ(mesh->RepoolRequested, 1);

  // Later vertices move down over the removed ones.
  MakeBoxMesh(mesh, 1, 1, 1);
  // Removing vertex 0 leaves 7 vertices, so old index 7 must become 6 and no index may reach 7.
  ASSERT_TRUE(RemoveMeshRange(mesh, 0, 1, 0, 0));
  for (uint32_t i = 0; i < mesh->IndexCount; ++i) EXPECT_LT(mesh->Indices[i], 7);
  DeleteMeshRecord(mesh);
}

TEST_F(MeshList, AppendingAPlainListToAnIndexedMeshGivesItIndicesOfItsOwn) {
  MeshRecord* mesh = NewMeshRecord();
  MeshRecord* plain = NewMeshRecord();
  MakeBoxMesh(mesh, 1, 1, 1);
  ASSERT_TRUE(AllocateMeshForFVF(plain, 0x002, 3, 0));  // positions only, converted on the way
  plain->PrimitiveType = 4;
  for (uint32_t v = 0; v < 3; ++v) SetVertexPosition(plain, v, 7, float(v), 0);
  ASSERT_TRUE(AppendMesh(mesh, plain));
  EXPECT_EQ(mesh->VertexCount, 11u);
  EXPECT_EQ(mesh->IndexCount, 39u);
  // The plain mesh has no indices, so its three vertices get 8, 9 and 10, their places behind the
  // box's 8, and the total is 36 + 3 = 39.
  EXPECT_EQ(mesh->Indices[36], 8);
  EXPECT_EQ(mesh->Indices[38], 10);
  EXPECT_EQ(GetVertexPositionX(mesh, 10), 7.0f);
  EXPECT_EQ(mesh->FVF, 0x112u);
  EXPECT_FALSE(AppendMesh(nullptr, plain));
  // Appending copies; the source record still belongs to the test.
  DeleteMeshRecord(plain);
  DeleteMeshRecord(mesh);
}

// A memory-block service with blocks kept in a map.
std::map<int, std::vector<uint8_t>> g_Blocks;
// The links are, in order: exists, size, address, make and delete. They are plain function
// pointers, so the blocks have to live in a global instead of being captured.
void LinkFakeBlocks() {
  ApiSetObjectMemoryBlockLinks(
      [](int b) { return g_Blocks.count(b) ? 1 : 0; },
      [](int b) { return g_Blocks.count(b) ? int(g_Blocks[b].size()) : 0; },
      [](int b) { return g_Blocks.count(b) ? intptr_t(g_Blocks[b].data()) : intptr_t(0); },
      [](int b, int size) { g_Blocks[b] = std::vector<uint8_t>(size_t(size)); },
      [](int b) { g_Blocks.erase(b); });
}

TEST_F(MeshList, CustomDataGoesToAndComesFromMemoryBlocks) {
  ASSERT_TRUE(MakeBoxObject(1));
  ObjectRecord* object = ObjectAt(1);
  g_Blocks = {{3, {1, 2, 3, 4, 5}}};
  MakeObjectDataFromMemblock(3, 1);  // no links yet: nothing
  EXPECT_EQ(object->CustomData, nullptr);

  LinkFakeBlocks();
  MakeObjectDataFromMemblock(3, 1);
  ASSERT_EQ(object->CustomDataSize, 13u);
  // Four leading bytes, the five bytes of the block, then four zero bytes: 4 + 5 + 4 = 13.
  const uint8_t expected[13] = {0x96, 0x01, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(object->CustomData, expected, 13), 0);

  g_Blocks[7] = {9};
  MakeMemblockFromObjectData(7, 1);
  // Only the five payload bytes come back, without the bytes stored around them.
  EXPECT_EQ(g_Blocks[7], (std::vector<uint8_t>{1, 2, 3, 4, 5}));  // the old block replaced

  // The leading bytes are checked before anything is copied out, so one changed byte means block 8
  // is not made.
  object->CustomData[0] = 0x95;  // data that is not the native block
  MakeMemblockFromObjectData(8, 1);
  EXPECT_EQ(g_Blocks.count(8), 0u);

  DeleteObjectData(1);
  EXPECT_EQ(object->CustomData, nullptr);
  EXPECT_EQ(object->CustomDataSize, 0u);
  MakeObjectDataFromMemblock(3, 2);
  EXPECT_EQ(TakeError(), 7008);
  // The links are global, so they are taken out again for the tests that follow.
  ApiSetObjectMemoryBlockLinks(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(MeshList, AnObjectEnclosesABoxWhenOneOfItsMeshesDoes) {
  ASSERT_TRUE(MakeBoxObject(1, 5.0f));
  // The box is given as its low and high corners. The mesh reaches from -5 to 5, so a high x of 6
  // in the next case sticks out by 1.
  EXPECT_EQ(ObjectEnclosesBox(1, -1, -1, -1, 1, 1, 1), 1);
  EXPECT_EQ(ObjectEnclosesBox(1, -1, -1, -1, 6, 1, 1), 0);
  EXPECT_EQ(ObjectEnclosesBox(2, -1, -1, -1, 1, 1, 1), 0);
  EXPECT_EQ(TakeError(), 7008);
}

TEST_F(MeshList, ReducingIntoTheSourceNumberNeverFreesTheSourceFirst) {
  MakeListBox(1, 1.0f);
  MeshRecord* source = g_Meshes[1];
  ReduceMesh(1, 6, 1);
  EXPECT_EQ(TakeError(), 0);
  ASSERT_EQ(MeshExists(1), 1);
  // A different address shows that the reduced mesh was built while the source still existed, then
  // put in its place.
  EXPECT_NE(g_Meshes[1], source);  // the reduced copy took the slot
  // The last argument is the target number, and 0 is outside the list's range.
  ReduceMesh(1, 6, 0);
  EXPECT_EQ(TakeError(), 7001);
}

TEST_F(MeshList, BlockCommandRebuildsAListMesh) {
  MakeListBox(1, 5.0f);
  MakeBlockMeshCommand(1, 0, 0, 5, 5, 5);
  EXPECT_EQ(TakeError(), 0);
  // The 8 shared corners are replaced by 24 vertices, four for each of the six faces.
  EXPECT_EQ(g_Meshes[1]->VertexCount, 24u);
}

}  // namespace
