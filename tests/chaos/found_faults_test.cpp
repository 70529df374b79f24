// Faults the random command run found, each as the shortest sequence of commands that showed it,
// run on the engine started as the program starts it. Each must now run clean under the
// sanitizers and leave the engine working.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <string>

#include "engine/core/core.h"
#include "engine/core/module_entries.h"
#include "engine/core/startup/kit.h"
#include "engine/image2d/bitmap_api.h"
#include "engine/image2d/image_api.h"
#include "engine/image2d/sprite_api.h"
#include "engine/objects/object_api.h"
#include "engine/scene/camera_api.h"
#include "tests/chaos/chaos_args.h"
#include "tests/chaos/chaos_run.h"

namespace {

namespace fs = std::filesystem;

class FoundFault : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("found-fault-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    chaos::PlaceRealFiles(folder_.string());
    saved_ = fs::current_path();
    fs::current_path(folder_);
    ASSERT_TRUE(StartKit());
  }
  void TearDown() override {
    ShutdownCore();
    fs::current_path(saved_);
    fs::remove_all(folder_);
  }
  fs::path folder_, saved_;
};

// An image replaced under the static world's decal mesh left the mesh drawing the freed texture.
TEST_F(FoundFault, DecalsForgetAReplacedImage) {
  ApiMakeImage(2, 3, 3);
  ApiMakeStaticWorldAtlas(2, 3, 2);
  ApiLoadImage("picture.png", 2);
  chaos::SyncFrameOfRun();
  ApiDeleteImage(2);
  chaos::SyncFrameOfRun();
}

// The screen quad kept the texture of an image a failed sprite load deleted, and drew it freed at
// the next present.
TEST_F(FoundFault, TheScreenQuadForgetsADeletedImage) {
  ApiSetCameraToImage(0, 1, 2, 0);
  ApiMakeImage(1, 0, 1);
  ApiTextureScreen(2, 2);
  ApiCreateAnimatedSprite(1, "sub\\..\\..\\up.dat", 17, 3, 1);
  chaos::SyncFrameOfRun();
}

// A sphere of infinite size gives vertices that are not numbers; reducing its mesh hashed their
// cells with an overflowing signed product.
TEST_F(FoundFault, ReducingAMeshOfBrokenVertices) {
  ApiCreateSphereObjectDefault(2, INFINITY);
  ApiMakeMeshFromObject(3, 2);
  ApiReduceMesh(3, 3, 1);
  chaos::SyncFrameOfRun();
}

// A mode set leaves the bitmap module on the device it was given at start: making the screen the
// current bitmap bound the new device's back buffer on that old device, which drew into it and let
// go of it after the next mode set had freed it with its device.
TEST_F(FoundFault, AnOldDeviceBindsNoBackBufferOfANewOne) {
  ApiSetDisplayModeSize(17, 64);
  ApiReacquireDisplayDevice();
  ApiSetCurrentBitmap(0);
  ApiSetDisplayModeSize(64, 2);
  chaos::SyncFrameOfRun();
}

}  // namespace
