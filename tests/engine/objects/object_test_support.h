// A started object module without a display, with a recording static world and auto camera,
// and small builders for meshes and objects.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/objects/animation/object_frames.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/meshes/vertex_layout.h"
#include "platform/gfxutil/maths.h"

namespace objects_test {

using namespace engine::objects;

// What the fakes below write down. The counts only rise, so a test that needs a difference has to
// read them before and after its step.
struct WorldLog {
  int created = 0, freed = 0, boxesDeleted = 0, resultsCleared = 0, removed = 0, spheres = 0;
  float extents[3] = {0, 0, 0};
  std::vector<float> autoCameraRadii;
};
// Inline, so that every source including this header shares one log.
inline WorldLog g_World;
// A small real allocation behind the opaque world pointer, which gives each created world an
// address of its own to be freed.
struct FakeWorld {
  int id;
};

// The lambdas capture nothing and report through g_World, so the log can be replaced without
// installing the services again.
inline StaticWorldServices RecordingWorld() {
  StaticWorldServices s;
  s.CreateStaticWorld = [] {
    ++g_World.created;
    return reinterpret_cast<::StaticWorld*>(new FakeWorld{g_World.created});
  };
  s.FreeStaticWorld = [](::StaticWorld* w) {
    ++g_World.freed;
    delete reinterpret_cast<FakeWorld*>(w);
  };
  s.SetStaticWorldExtents = [](::StaticWorld*, float x, float y, float z) {
    g_World.extents[0] = x, g_World.extents[1] = y, g_World.extents[2] = z;
    return true;
  };
  s.RemoveDynamicObjectFromWorld = [](::StaticWorld*, ObjectRecord*) {
    ++g_World.removed;
    return true;
  };
  s.DeleteStaticCollisionBoxes = [] { ++g_World.boxesDeleted; };
  s.ClearStaticCollisionResult = [] { ++g_World.resultsCleared; };
  s.SetObjectCollisionToSpheres = [](ObjectRecord* o) {
    ++g_World.spheres;
    // Besides counting, this fake changes the object, so code that reads the collision settings
    // afterwards finds spheres.
    o->Collision.CollisionType = 1;
    o->Collision.SphereCollision = 1;
  };
  return s;
}

class ObjectModuleTest : public ::testing::Test {
 protected:
  // The order matters: the log is fresh and the services are in place before the constructor runs,
  // so calls it makes to them are counted for this test.
  void SetUp() override {
    g_World = WorldLog();
    core = CoreData();
    g_ObjectListSize = 0;      // the capacity outlives a destruction, not a test
    core.RenderPassCount = 5;  // the hand-over must reset it
    error = 0;
    ApiSetStaticWorldServices(RecordingWorld());
    ObjectConstructor(nullptr, nullptr, nullptr, nullptr);
    ObjectSetErrorHandler(&error);
    ObjectPassCoreData(&core);
    // Keeps just the size; the three coordinates are dropped.
    g_PlaceAutoCameraFn = [](float, float, float, float size) {
      g_World.autoCameraRadii.push_back(size);
    };
  }
  // The module is shut down while core and error still exist. Its pointers to them are then
  // cleared, because both are members that die with the fixture.
  void TearDown() override {
    core.WindowActivated = 0;
    ObjectDestructor();
    g_ObjectCoreData = nullptr;
    g_ErrorVariable = nullptr;
    ApiSetStaticWorldServices(StaticWorldServices());
  }
  // Reading also clears, so the next check sees only an error raised after this one.
  int TakeError() {
    int e = error;
    error = 0;
    return e;
  }

  CoreData core;
  int error = 0;
};

// Fills `mesh` with an axis-aligned box from -h to +h: 8 vertices, 36 indices (FVF 0x112).
inline void MakeBoxMesh(MeshRecord* mesh, float hx, float hy, float hz) {
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x112, 8, 36));
  // The low three bits of i choose the signs of x, y and z: corner 5 (binary 101) is at +hx, -hy,
  // +hz.
  for (uint32_t i = 0; i < 8; ++i)
    WriteVertexData(0x112, mesh->Vertices, i, (i & 1) ? hx : -hx, (i & 2) ? hy : -hy,
                    (i & 4) ? hz : -hz, 0, 1, 0, 0, float(i & 1), float((i >> 1) & 1));
  static const uint16_t kFaces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                      2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  for (int i = 0; i < 36; ++i) mesh->Indices[i] = kFaces[i];
  mesh->PrimitiveType = 4;
  // The draw values are set by hand to match the arrays: 36 indices make 12 triangles.
  mesh->DrawVertexCount = 8;
  mesh->DrawPrimitiveCount = 12;
}

// A finalised object whose root mesh is a box of half size h.
inline bool MakeBoxObject(int32_t number, float h = 1.0f) {
  if (!AllocateObject(number, "root")) return false;
  // The mesh has to be filled between allocation and finalising.
  MakeBoxMesh(ObjectAt(number)->RootFrame->Mesh, h, h, h);
  return FinaliseNewObject(number, h);
}

// An instance of `source` in slot `number`, as the instancing command makes one.
inline void MakeInstance(int32_t number, int32_t source) {
  // The source must exist already. The instance gets no frames here, only a visibility byte for
  // each of the source's limbs, all switched on.
  if (number >= g_ObjectListSize) { ASSERT_TRUE(GrowObjectList(number)); }
  ObjectRecord* instance = NewObjectRecord();
  ObjectRecord* src = ObjectAt(source);
  instance->InstanceSource = src;
  instance->LimbVisibility = new uint8_t[size_t(src->FrameCount)];
  for (int i = 0; i < src->FrameCount; ++i) instance->LimbVisibility[i] = 1;
  instance->ObjectNumber = number;
  g_Objects[number] = instance;
  AddUsedObjectNumber(number);
}

inline std::vector<int32_t> UsedNumbers() {
  // A copy, so a list taken earlier stays as it was when objects are added or deleted.
  return std::vector<int32_t>(g_UsedObjectNumbers, g_UsedObjectNumbers + g_UsedObjectCount);
}

inline ::testing::AssertionResult MatrixNear(const Matrix& a, const Matrix& b,
                                             float tolerance = 1e-5f) {
  // Stops at the first element outside the tolerance and names it by row and column counted from
  // 1: "element 41" is m[3][0].
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(a.m[r][c] - b.m[r][c]) > tolerance)
        return ::testing::AssertionFailure()
               << "element " << r + 1 << c + 1 << ": " << a.m[r][c] << " vs " << b.m[r][c];
  return ::testing::AssertionSuccess();
}

}  // namespace objects_test
