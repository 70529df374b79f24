// The buffer pools on the real device: sharing, the 16-bit reach of indexed meshes, displaced
// meshes coming back, bounded rewrites, and a long random run of adds and deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "engine/objects/meshes/primitives.h"
#include "engine/objects/meshes/shape_meshes.h"
#include "tests/engine/objects/engine_fixture.h"

namespace {

using namespace objects_test;

using BufferPools = EngineTest;

// Each link has its partner, the tail ends the list, and no shared node follows an exclusive
// one (the search for room stops at the first exclusive node).
template <class Node>
bool LinksConsistent(Node* head, Node* tail) {
  Node* previous = nullptr;
  bool exclusiveSeen = false;
  for (Node* node = head; node; previous = node, node = node->Next) {
    if (node->Prev != previous) return false;
    if (exclusiveSeen && !node->Exclusive) return false;
    exclusiveSeen = exclusiveSeen || node->Exclusive;
  }
  return previous == tail;
}

// Every node's meshes name it back, every pooled mesh of every object lives in nodes of the
// pools, fills stay within capacities, and no node is empty.
::testing::AssertionResult PoolsConsistent() {
  ObjectManager& m = g_ObjectManager;
  std::set<const MeshRecord*> listed;
  if (!LinksConsistent(m.vertexPool, m.vertexPoolTail))
    return ::testing::AssertionFailure() << "vertex pool links or order broken";
  if (!LinksConsistent(m.indexPool, m.indexPoolTail))
    return ::testing::AssertionFailure() << "index pool links or order broken";
  for (VertexBufferNode* node = m.vertexPool; node; node = node->Next) {
    if (node->Users.empty()) return ::testing::AssertionFailure() << "an empty vertex node";
    if (node->Used > node->Capacity) return ::testing::AssertionFailure() << "vertex overfill";
    uint32_t slots = 0;
    for (const MeshRecord* mesh : node->Users) {
      if (!mesh->DrawBuffer || mesh->DrawBuffer->VertexNode != node)
        return ::testing::AssertionFailure() << "a vertex user that names another node";
      if (!listed.insert(mesh).second)
        return ::testing::AssertionFailure() << "a mesh in two vertex nodes";
      const uint64_t end = uint64_t(mesh->DrawBuffer->BaseVertex) + mesh->DrawBuffer->StartVertex +
                           mesh->DrawBuffer->VertexSlotCount;
      if (end > node->Used) return ::testing::AssertionFailure() << "a slot past the fill";
      slots += mesh->DrawBuffer->VertexSlotCount;
    }
    if (slots > node->Used) return ::testing::AssertionFailure() << "overlapping slots";
  }
  for (IndexBufferNode* node = m.indexPool; node; node = node->Next) {
    if (node->Users.empty()) return ::testing::AssertionFailure() << "an empty index node";
    for (const MeshRecord* mesh : node->Users)
      if (!mesh->DrawBuffer || mesh->DrawBuffer->IndexNode != node ||
          mesh->DrawBuffer->StartIndex + mesh->DrawBuffer->IndexSlotCount > node->Used)
        return ::testing::AssertionFailure() << "an index user outside its node";
  }
  for (int32_t i = 0; i < g_UsedObjectCount; ++i) {
    ObjectRecord* object = ObjectAt(g_UsedObjectNumbers[i]);
    for (int32_t f = 0; f < object->FrameCount; ++f) {
      const MeshRecord* mesh = object->Frames[f]->Mesh;
      if (!mesh->DrawBuffer || !listed.count(mesh))
        return ::testing::AssertionFailure() << "object " << g_UsedObjectNumbers[i]
                                             << " is not in the pools";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(BufferPools, SharedObjectsShareNodesAndExclusiveOnesDoNot) {
  g_NewObjectsExclusive = 0;
  for (int32_t n = 1; n <= 3; ++n) CreateSphereObjectDefault(n, 1.0f);
  g_NewObjectsExclusive = 1;
  CreateSphereObjectDefault(4, 1.0f);
  ASSERT_TRUE(g_ObjectManager.RefreshBufferPools());
  EXPECT_EQ(g_ObjectManager.VertexNodeCount(), 2);
  EXPECT_EQ(g_ObjectManager.IndexNodeCount(), 2);
  const MeshDrawBuffer* a = ObjectAt(1)->RootFrame->Mesh->DrawBuffer;
  const MeshDrawBuffer* c = ObjectAt(3)->RootFrame->Mesh->DrawBuffer;
  const MeshDrawBuffer* d = ObjectAt(4)->RootFrame->Mesh->DrawBuffer;
  ASSERT_TRUE(a && c && d);
  EXPECT_EQ(a->VertexNode, c->VertexNode);
  EXPECT_EQ(c->BaseVertex, 2u * 169u);
  EXPECT_EQ(c->StartIndex, 2u * 312u);
  EXPECT_EQ(c->StartVertex, 0u);
  EXPECT_EQ(d->VertexNode->Capacity, 169u);  // exactly its own size
  EXPECT_EQ(d->IndexNode->Capacity, 312u);
  EXPECT_TRUE(PoolsConsistent());

  // Deleting a shared object frees its nodes once; its buffer-mates lose theirs and come back
  // at the next update instead of drawing from a released buffer.
  ASSERT_TRUE(DeleteObjectCore(2));
  EXPECT_EQ(ObjectAt(1)->RootFrame->Mesh->DrawBuffer, nullptr);
  EXPECT_EQ(ObjectAt(1)->RootFrame->Mesh->RepoolPending, 1);
  EXPECT_EQ(g_ObjectManager.poolRefreshRequested, 1);
  EXPECT_EQ(g_ObjectManager.VertexNodeCount(), 1);
  ApiSync();
  EXPECT_TRUE(PoolsConsistent());
  EXPECT_EQ(g_ObjectManager.VertexNodeCount(), 2);
  EXPECT_EQ(ObjectAt(3)->RootFrame->Mesh->DrawBuffer->BaseVertex, 169u);
}

TEST_F(BufferPools, AnIndexedMeshNeverJoinsABufferBeyondSixteenBitReach) {
  // An unindexed mesh larger than 16-bit indices reach gets a shared buffer of its own size.
  g_NewObjectsExclusive = 0;
  ASSERT_TRUE(AllocateObject(1, "large"));
  MeshRecord* large = ObjectAt(1)->RootFrame->Mesh;
  ASSERT_TRUE(AllocateMeshForFVF(large, 0x112, 70002, 0));
  large->PrimitiveType = gfx::kPtTriangleList;
  large->DrawVertexCount = 70002;
  large->DrawPrimitiveCount = 70002 / 3;
  ASSERT_TRUE(FinaliseNewObject(1, 1.0f));
  CreateSphereObjectDefault(2, 1.0f);
  ASSERT_TRUE(g_ObjectManager.RefreshBufferPools());
  const MeshDrawBuffer* big = large->DrawBuffer;
  const MeshDrawBuffer* sphere = ObjectAt(2)->RootFrame->Mesh->DrawBuffer;
  ASSERT_TRUE(big && sphere);
  EXPECT_GE(big->VertexNode->Capacity, 70002u);
  EXPECT_NE(sphere->VertexNode, big->VertexNode);
  EXPECT_LE(sphere->VertexNode->Capacity, 65535u);
  EXPECT_TRUE(PoolsConsistent());
  ApiSync();
  EXPECT_EQ(g_EngineError, 0);
}

TEST_F(BufferPools, ARewriteNeverRunsPastTheMeshesRoom) {
  g_NewObjectsExclusive = 0;
  ApiCreateCubeObject(1, 1.0f);
  ApiCreateCubeObject(2, 1.0f);
  ASSERT_TRUE(g_ObjectManager.RefreshBufferPools());
  MeshRecord* first = ObjectAt(1)->RootFrame->Mesh;
  MeshRecord* second = ObjectAt(2)->RootFrame->Mesh;
  std::vector<uint8_t> secondBefore(second->Vertices, second->Vertices + 24 * 32);

  // The first cube grows to a sphere's counts without a repool request: the rewrite moves it
  // instead of writing over its neighbour.
  ASSERT_TRUE(MakeSphereMesh(true, first, 0, 0, 0, 1.0f, 12, 12, 0x112, 0xFFFFFFFF));
  first->VerticesChanged = 1;
  ASSERT_TRUE(g_ObjectManager.WriteChangedMeshesToPool());
  ASSERT_NE(first->DrawBuffer, nullptr);
  EXPECT_EQ(first->DrawBuffer->VertexSlotCount, 169u);
  EXPECT_EQ(first->DrawBuffer->IndexSlotCount, 312u);
  EXPECT_EQ(first->DrawBuffer->PrimitiveCount, 310u);
  EXPECT_TRUE(PoolsConsistent());

  // What the device holds for the second cube is still its own.
  const MeshDrawBuffer* draw = second->DrawBuffer;
  void* data = nullptr;
  ASSERT_TRUE(gfx::Succeeded(draw->VertexBuffer->Lock(
      (draw->BaseVertex + draw->StartVertex) * 32, 24 * 32, &data, gfx::kLockReadOnly)));
  EXPECT_EQ(memcmp(data, secondBefore.data(), secondBefore.size()), 0);
  draw->VertexBuffer->Unlock();

  // A range rewrite beyond the mesh is cut to it.
  EXPECT_TRUE(g_ObjectManager.WriteMeshVertexRangeToPool(second, 20, 1000));
  EXPECT_FALSE(g_ObjectManager.WriteMeshVertexRangeToPool(second, 30, 1000));
  g_ObjectManager.UnlockVertexBufferPool();
}

// The x of a pooled mesh's first vertex as the device holds it.
float PooledFirstX(const MeshRecord* mesh) {
  const MeshDrawBuffer* draw = mesh->DrawBuffer;
  void* data = nullptr;
  float x = 0.0f;
  if (gfx::Failed(draw->VertexBuffer->Lock((draw->BaseVertex + draw->StartVertex) * draw->VertexSize,
                                           4, &data, gfx::kLockReadOnly)))
    return -1000.0f;
  memcpy(&x, data, 4);
  draw->VertexBuffer->Unlock();
  return x;
}

TEST_F(BufferPools, ChangedVerticesReachTheDeviceOnceTheirFrameIsDrawnAgain) {
  ApiCreateCubeObject(1, 1.0f);
  ASSERT_TRUE(g_ObjectManager.RefreshBufferPools());
  ASSERT_TRUE(g_ObjectManager.WriteChangedMeshesToPool());  // an update with nothing changed
  FrameRecord* frame = ObjectAt(1)->RootFrame;
  MeshRecord* mesh = frame->Mesh;
  const float before = PooledFirstX(mesh);
  auto edit = [mesh](float x) {
    memcpy(mesh->Vertices, &x, 4);
    mesh->VerticesChanged = 1;
  };

  // An excluded frame's change waits, through updates in which nothing else changes.
  frame->Excluded = 1;
  edit(7.5f);
  ASSERT_TRUE(g_ObjectManager.WriteChangedMeshesToPool());
  ASSERT_TRUE(g_ObjectManager.WriteChangedMeshesToPool());
  EXPECT_EQ(PooledFirstX(mesh), before);
  EXPECT_EQ(mesh->VerticesChanged, 1);
  frame->Excluded = 0;
  ASSERT_TRUE(g_ObjectManager.WriteChangedMeshesToPool());
  EXPECT_EQ(PooledFirstX(mesh), 7.5f);
  EXPECT_EQ(mesh->VerticesChanged, 0);

  // A change after updates that wrote nothing is written at the next one.
  ASSERT_TRUE(g_ObjectManager.WriteChangedMeshesToPool());
  edit(-3.0f);
  ASSERT_TRUE(g_ObjectManager.WriteChangedMeshesToPool());
  EXPECT_EQ(PooledFirstX(mesh), -3.0f);
}

TEST_F(BufferPools, AThousandObjectsAddedAndDeletedInRandomOrderLeaveThePoolsConsistent) {
  std::mt19937 random(1234);
  std::vector<int32_t> live;
  std::vector<int32_t> free;
  for (int32_t n = 1; n <= 1000; ++n) free.push_back(n);
  std::shuffle(free.begin(), free.end(), random);
  int step = 0;
  auto add = [&] {
    const int32_t n = free.back();
    free.pop_back();
    g_NewObjectsExclusive = (random() % 4 == 0) ? 1 : 0;
    if (n % 3 == 0)
      ApiCreateCubeObject(n, 1.0f);
    else
      ApiCreateSphereObjectDefault(n, 1.0f);
    live.push_back(n);
  };
  auto remove = [&] {
    const size_t at = random() % live.size();
    ASSERT_TRUE(DeleteObjectCore(live[at]));
    free.push_back(live[at]);
    live.erase(live.begin() + long(at));
  };
  while (!free.empty()) {
    add();
    if (random() % 3 == 0 && live.size() > 1) remove();
    if (++step % 97 == 0) {
      ASSERT_TRUE(g_ObjectManager.RefreshBufferPools());
      ASSERT_TRUE(PoolsConsistent()) << "after step " << step;
    }
  }
  ApiSync();
  ASSERT_EQ(g_EngineError, 0);
  EXPECT_TRUE(PoolsConsistent());
  std::shuffle(live.begin(), live.end(), random);
  while (!live.empty()) {
    remove();
    if (++step % 53 == 0) {
      ApiSync();
      ASSERT_TRUE(PoolsConsistent()) << "after step " << step;
    }
  }
  ApiSync();
  EXPECT_EQ(g_ObjectManager.VertexNodeCount(), 0);
  EXPECT_EQ(g_ObjectManager.IndexNodeCount(), 0);
  EXPECT_EQ(g_UsedObjectCount, 0);
}

}  // namespace
