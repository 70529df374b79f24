// Faults the random command run found, each as the shortest sequence of commands that showed it,
// run on the engine started as the program starts it. Each must now run clean under the
// sanitizers and leave the engine working.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/core.h"
#include "engine/core/module_entries.h"
#include "engine/core/startup/kit.h"
#include "engine/display/display_commands.h"
#include "engine/display/display_module.h"
#include "engine/image2d/bitmap_api.h"
#include "engine/image2d/image_api.h"
#include "engine/image2d/sprite_api.h"
#include "engine/objects/object_api.h"
#include "engine/scene/camera_api.h"
#include "engine/services/memory_block_api.h"
#include "engine/terrain/matrix_api.h"
#include "tests/chaos/chaos_args.h"
#include "tests/chaos/chaos_run.h"

namespace {

namespace fs = std::filesystem;

// The largest resident size since the last call, which starts the count again.
size_t PeakResidentMbSinceLast() {
  std::ifstream status("/proc/self/status");
  size_t peak = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stoul(line.substr(6)) >> 10;
  std::ofstream("/proc/self/clear_refs") << "5";
  return peak;
}

size_t ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * size_t(::sysconf(_SC_PAGESIZE)) >> 20;
}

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

// A 2 GB block taken as an object's data was copied page by page into 2 GB more (over 30 s on a
// virtual machine, where every new page costs a fault). Its bytes still arrive, both ways, but
// the pages of the block never written are not copied: each direction costs about what the
// block holds.
TEST_F(FoundFault, ObjectDataOfAHugeBlockCopiesOnlyWhatItHolds) {
  ApiCreateCubeObject(2, 1.0f);
  ApiMakeMemoryBlock(3, INT_MAX);
  auto* block = reinterpret_cast<uint8_t*>(ApiGetMemoryBlockPtr(3));
  ASSERT_NE(block, nullptr);
  block[0] = 7;
  block[1000000007] = 9;
  block[INT_MAX - 1] = 11;
  const size_t before = ResidentMb();
  ApiMakeObjectDataFromMemblock(3, 2);
  ApiMakeMemblockFromObjectData(4, 2);
  EXPECT_LT(ResidentMb() - before, 256u);
  ASSERT_EQ(ApiGetMemoryBlockSize(4), INT_MAX);
  const auto* back = reinterpret_cast<const uint8_t*>(ApiGetMemoryBlockPtr(4));
  EXPECT_EQ(back[0], 7);
  EXPECT_EQ(back[1], 0);
  EXPECT_EQ(back[1000000007], 9);
  EXPECT_EQ(back[INT_MAX - 1], 11);
  ApiDeleteMemoryBlock(4);
  ApiDeleteMemoryBlock(3);
  chaos::SyncFrameOfRun();
}

// A blank image of the device's largest size (1,000,000 asked, 16,384 made) had the GL driver
// zero 1 GB at once; it now takes its pixels at its first write or draw into it.
TEST_F(FoundFault, AHugeBlankImageCostsNothingUntilUsed) {
  const size_t before = ResidentMb();
  ASSERT_NE(ApiMakeImage(3, 1000000, 1000000), nullptr);
  EXPECT_LT(ResidentMb() - before, 256u);
  EXPECT_EQ(ApiGetImageWidth(3), 1000000);
  chaos::SyncFrameOfRun();
  ApiDeleteImage(3);
}

// A memory block of a 16,384-square camera target (1 GB: what the block must hold) took a CPU copy
// of the whole texture that the texture then kept, the image's buffer and the block, 27 s and
// over 4 GB on a loaded machine. The read is now in bands of rows, each lent for its read: the
// buffer the image module hands over and the block are the only copies made.
TEST_F(FoundFault, ABlockOfAHugeCameraTargetIsTheOnlyCopyLeft) {
  ApiSetCameraToImage(0, 1, 1000000, 1000000);
  chaos::SyncFrameOfRun();
  const size_t before = ResidentMb();
  PeakResidentMbSinceLast();
  ApiMakeMemoryBlockFromImage(1, 1);
  const size_t peak = PeakResidentMbSinceLast(), after = ResidentMb();
  ASSERT_EQ(ApiGetMemoryBlockSize(1), 12 + 16384 * 16384 * 4);
  const auto* block = reinterpret_cast<const uint32_t*>(ApiGetMemoryBlockPtr(1));
  EXPECT_EQ(block[0], 16384u);
  EXPECT_EQ(block[1], 16384u);
  EXPECT_EQ(block[2], 32u);
  EXPECT_LT(after - before, 1024u + 192u);
  EXPECT_LT(peak - before, 2048u + 192u);
  ApiDeleteMemoryBlock(1);
  chaos::SyncFrameOfRun();
}

// An image made from a 1 GB block is filled through the device's lock block, which kept its 1 GB
// after the unlock, for good: the block, the new image's texture and that copy passed 3 GB. Past
// 16 MB the lock block now goes when returned, so the block and the texture are what is left.
TEST_F(FoundFault, AnImageOfAHugeBlockLeavesNoCopyOfItsFill) {
  const size_t before = ResidentMb();
  ApiMakeRenderTargetImage(1, INT_MAX, INT_MAX, INT_MAX);
  ApiMakeMemoryBlockFromImage(1, 1);
  ApiMakeImageFromMemoryBlock(3, 1);
  chaos::SyncFrameOfRun();
  EXPECT_EQ(ApiGetImageWidth(3), 16384);
  EXPECT_LT(ResidentMb() - before, 2048u + 256u);
  ApiDeleteImage(3);
  ApiDeleteMemoryBlock(1);
}

}  // namespace

// A mode set by the program replaced the device while the object module kept drawing with the
// old one; a gamma present of the new device on the context they share then left the old one's
// record of the bound vertex array wrong, and its next indexed draw read indices from address 0.
// Every module now lets go of the old device and takes the new one, as a resize makes them do.
TEST_F(FoundFault, AModeSetMovesEveryModuleToTheNewDevice) {
  ApiSetDisplayModeSize(2, 1);
  ApiCreateSphereObject(3, 10.0f, 1, 2);
  chaos::SyncFrameOfRun();
  ApiSetGamma(1, 3, 3);
  chaos::SyncFrameOfRun();
  chaos::SyncFrameOfRun();
  EXPECT_EQ(ApiObjectExistsCommand(3), 1);
}

// A window as large as X allows (32,767 square, for a million asked) is more than the GL driver
// draws in, so it is left undrawn. A full-screen mode then had SDL record the screen's size for it
// while the server, with no window manager to carry the switch out, kept it at 32,767: taken at
// SDL's word it was drawn in, and the driver's buffers for it, 4 GB, overflowed its sizes.
TEST_F(FoundFault, AWindowTooLargeToDrawInStaysUndrawnThroughAFullScreenSwitch) {
  ApiSetWindowSize(1000000, 1000000);
  ApiSetDisplayModeSize(1, 1);
  chaos::SyncFrameOfRun();
  chaos::SyncFrameOfRun();
  ASSERT_TRUE(ApiSetDisplayModeWindowed(640, 480, 32, 1));
  ApiSetWindowSize(640, 480);
  chaos::SyncFrameOfRun();
  EXPECT_EQ(ApiGetDisplayWidth(), 640);
  EXPECT_EQ(ApiGetDisplayHeight(), 480);
}

// A mode set that failed after the old device was let go of (a mode of 4 by 1 at 16 bits after a
// multisampled display) left no device, and the camera module, released but never refreshed,
// set its view on the freed one at the next frame. The mode that worked is now set again, as a
// failed resize does, and the failure's code stays for the program.
TEST_F(FoundFault, AFailedModeSetReturnsToTheModeThatWorked) {
  ApiSetDisplaySizeExtended(64, 3, 0, 1, 2, 1);
  const int width = ApiGetDisplayWidth(), height = ApiGetDisplayHeight();
  EXPECT_FALSE(ApiSetDisplayModeSize(4, 1));
  chaos::SyncFrameOfRun();
  chaos::SyncFrameOfRun();
  EXPECT_EQ(ApiGetDisplayWidth(), width);
  EXPECT_EQ(ApiGetDisplayHeight(), height);
  EXPECT_NE(ApiGetDirect3DDevice(), nullptr);
}

// A 12 MB picture saved over a model file and then loaded as an effect: the effect front end's
// scan of its top level read the text through string calls per character, and with the second
// try on a patched copy the load took over 30 s in the sanitized build (14 s now, read as plain
// characters; it stays linear in the file). It is refused, and the engine goes on. (The time is
// the figure; this replays the sequence under the sanitizers.)
TEST_F(FoundFault, AHugeBinaryFileLoadedAsAnEffectIsRefused) {
  ApiMakeRenderTargetImage(3, 1000000, 256, 1);
  ApiSaveImageCompressed("Cube.X", 3, 2);
  ASSERT_GT(fs::file_size("cube.x"), 12000000u);
  ApiLoadEffect("Cube.X", 2, 1, 1);
  chaos::SyncFrameOfRun();
}

// A grid of 17 by 1,000,000 tiles asked for a 2.4 GB vertex buffer, and drawing its chunks past
// the first 2 GB faulted in the software GL driver, which fetches vertices at signed 32-bit byte
// offsets. The device now refuses a buffer past 2 GB as Direct3D does one it has no memory for,
// so the grid is not made; grids of a size it can hold are.
TEST_F(FoundFault, AGridPastWhatABufferHoldsIsNotMade) {
  ApiMakeTerrainMatrix(2, 1.0f, 100.0f, 17, 1000000);
  chaos::SyncFrameOfRun();
  platform::gfx::VertexBuffer* buffer = nullptr;
  EXPECT_EQ(ApiGetDirect3DDevice()->CreateVertexBuffer(0x80000000u, 0, 0, platform::gfx::kPoolDefault, &buffer),
            platform::gfx::kOutOfVideoMemory);
  EXPECT_EQ(buffer, nullptr);
  ApiMakeTerrainMatrix(3, 10.0f, 10.0f, 4, 4);
  chaos::SyncFrameOfRun();
  EXPECT_EQ(ApiMatrixExists(3), 1);
}
