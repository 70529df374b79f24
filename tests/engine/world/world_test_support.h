// Objects for the collision and static-world tests: a started object module without a display
// (the object test fixture) with the real world services installed, and box objects placed in
// one call.
#pragma once
#include <gtest/gtest.h>

#include "engine/objects/object_api.h"
#include "engine/objects/placement/object_position.h"
#include "engine/world/world_module.h"
#include "tests/engine/objects/object_test_support.h"

namespace world_test {

using namespace engine::objects;
using platform::gfx::Vector3;

class WorldTest : public objects_test::ObjectModuleTest {
 protected:
  // The object fixture's start-up, with the real world services in place of its recording ones.
  void SetUp() override {
    core = CoreData();
    g_ObjectListSize = 0;
    error = 0;
    InstallStaticWorldServices();
    ObjectConstructor(nullptr, nullptr, nullptr, nullptr);
    ObjectSetErrorHandler(&error);
    ObjectPassCoreData(&core);
    g_PlaceAutoCameraFn = nullptr;
  }
  void TearDown() override {
    ApiDeleteStaticCollisionBoxes();
    ObjectModuleTest::TearDown();
    ApiSetWorldCommandServices(WorldCommandServices());
  }

  // A box object of half size h at `at`, collision box +-h (axis-aligned, as a new object is).
  static ObjectRecord* Box(int32_t number, Vector3 at, float h = 1.0f) {
    EXPECT_TRUE(objects_test::MakeBoxObject(number, h));
    PositionObject(number, at.x, at.y, at.z);
    ObjectRecord* object = ObjectAt(number);
    object->Collision.BoxMin = {-h, -h, -h};
    object->Collision.BoxMax = {h, h, h};
    return object;
  }
};

}  // namespace world_test
