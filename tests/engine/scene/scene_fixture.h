// The scene modules started as the core starts them (constructor, error handler, core record),
// on a recording device, with a fresh error code for every test.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/maths3d_store.h"
#include "fake_device.h"

namespace scene_test {

// Gives the scene tests one device, core record and error variable shared by the maths, camera and
// light modules. SetUp publishes the device and the error variable before it starts the modules
// one after another. TearDown shuts the camera and light modules down while the device can still
// be reached, then unhooks both and releases the screen surface.
inline FakeDevice* g_TestDevice = nullptr;

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_TestDevice = &device;
    // The lambda captures nothing and finds the running test's device through the global pointer.
    g_ModuleFunctionTable.g_GetDirect3DDevice = [] {
      return static_cast<platform::gfx::Device*>(g_TestDevice);
    };
    error = 0;
    g_ErrorVariable = &error;
    core = CoreData{};
    core.DisplayWidth = 640;
    core.DisplayHeight = 480;
    core.CurrentTarget = screen;
    core.BackBufferSurface = screen;

    engine::scene::g_Maths3D = engine::scene::Maths3DState();
    Maths3DConstructor(nullptr);
    Maths3DSetErrorHandler(&error);
    Maths3DPassCoreData(&core);

    CameraDestructor();
    engine::scene::g_Camera = engine::scene::CameraState();
    CameraConstructor(nullptr, nullptr);
    CameraSetErrorHandler(&error);
    CameraPassCoreData(&core);

    LightDestructor();
    LightConstructor(nullptr);
    LightSetErrorHandler(&error);
    LightPassCoreData(&core);
    // Start-up entries are dropped, so the logs hold only the test's own calls; lights and render
    // states stay.
    device.log.clear();
    device.clears.clear();
  }

  void TearDown() override {
    CameraDestructor();
    engine::scene::g_Camera = engine::scene::CameraState();
    LightDestructor();
    g_ModuleFunctionTable.g_GetDirect3DDevice = nullptr;
    g_ErrorVariable = nullptr;
    screen->Release();
  }

  CameraRecord& Camera(int number) {
    CameraRecord* record = ApiGetCameraRecord(number);
    EXPECT_NE(record, nullptr) << "camera " << number;
    return *record;
  }

  FakeDevice device;
  FakeSurface* screen = new FakeSurface(640, 480);
  CoreData core{};
  int error = 0;
};

}  // namespace scene_test
