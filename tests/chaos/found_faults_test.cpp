// Faults the random command run found, each as the shortest sequence of commands that showed it,
// run on the engine started as the program starts it. Each must now run clean under the
// sanitizers and leave the engine working.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/core/core.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/core/startup/kit.h"
#include "engine/display/display_commands.h"
#include "engine/display/display_module.h"
#include "engine/image2d/bitmap_api.h"
#include "engine/image2d/image_api.h"
#include "engine/image2d/sprite_api.h"
#include "engine/objects/effects/shader_slots.h"
#include "engine/objects/object_api.h"
#include "engine/objects/records/object_module.h"
#include "engine/scene/camera_api.h"
#include "engine/services/file_api.h"
#include "engine/services/memory_block_api.h"
#include "engine/services/net_api.h"
#include "engine/terrain/matrix_api.h"
#include "tests/chaos/chaos_args.h"
#include "tests/chaos/chaos_run.h"
#include "tests/support/free_port.h"
#include "tests/support/resident_memory.h"

namespace {

namespace fs = std::filesystem;

// Resident sizes in MB, signed so that memory given back between two readings shows as a fall
// rather than a wrapped difference. The peak is the largest since the last call, which starts
// the count again.
int64_t PeakResidentMbSinceLast() {
  std::ifstream status("/proc/self/status");
  size_t peak = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stoul(line.substr(6)) >> 10;
  std::ofstream("/proc/self/clear_refs") << "5";
  return int64_t(peak);
}

int64_t ResidentMb() { return int64_t(korvex_test::ResidentBytes() >> 20); }

#if defined(__SANITIZE_ADDRESS__)
#define KORVEX_ALLOCATOR_HOOKS 1
// The sanitizer runtime's allocator interface (its header is not installed with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));
#endif

std::atomic<bool> g_Counting{false};
std::atomic<uint64_t> g_Allocated{0};

// The bytes allocated while `work` runs, added up (0 without the sanitizer's allocator hooks).
uint64_t BytesAllocatedDuring(const std::function<void()>& work) {
#ifdef KORVEX_ALLOCATOR_HOOKS
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(
      [](const volatile void*, size_t size) {
        if (g_Counting) g_Allocated += size;
      },
      [](const volatile void*) {}) != 0;
  (void)installed;
#endif
  g_Allocated = 0;
  g_Counting = true;
  work();
  g_Counting = false;
  return g_Allocated;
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

// A block mesh of a huge sphere: the distances its columns are carved by overflow to infinity,
// which was made into a cell count with an undefined cast.
TEST_F(FoundFault, ABlockMeshOfAHugeSphere) {
  ApiCreateSphereObjectDefault(1, 1e15f);
  ApiMakeMeshFromObject(2, 1);
  ApiMakeBlockMeshCommand(2, 0, 0, 2, 1, 3);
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
  const int64_t before = ResidentMb();
  ApiMakeObjectDataFromMemblock(3, 2);
  ApiMakeMemblockFromObjectData(4, 2);
  EXPECT_LT(ResidentMb() - before, 256);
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

// A block only read (here sent) has its pages mapped to the kernel's zero page, which shows as
// resident: taking it as an object's data copied every page, 2 GB of zeros for a 2 GB block
// sent once, and with the message still queued for a local player the run passed 3 GB.
TEST_F(FoundFault, ObjectDataOfABlockOnlyReadCopiesOnlyWhatItHolds) {
  constexpr int kMb = 512;
  const std::string address = "127.0.0.1:" + std::to_string(korvex_test::FreeUdpPort());
  ApiSetNetConnectionEx(1, address.c_str());
  ApiCreateNetGame("Arena", "Host", 8);
  ApiMakeMemoryBlock(1, kMb << 20);
  reinterpret_cast<uint8_t*>(ApiGetMemoryBlockPtr(1))[12345] = 3;
  ApiSendNetMessageMemoryBlock(0, 1);
  ApiCreateCubeObject(2, 1.0f);
  const int64_t before = ResidentMb();
  ApiMakeObjectDataFromMemblock(1, 2);
  EXPECT_LT(ResidentMb() - before, kMb / 4);
  ApiMakeMemblockFromObjectData(3, 2);
  ASSERT_EQ(ApiGetMemoryBlockSize(3), kMb << 20);
  const auto* back = reinterpret_cast<const uint8_t*>(ApiGetMemoryBlockPtr(3));
  EXPECT_EQ(back[12345], 3);
  EXPECT_EQ(back[12346], 0);
  ApiCloseNetGame();
  chaos::SyncFrameOfRun();
}

// A blank image of the device's largest size (1,000,000 asked, 16,384 made) had the GL driver
// zero 1 GB at once; it now takes its pixels at its first write or draw into it.
TEST_F(FoundFault, AHugeBlankImageCostsNothingUntilUsed) {
  const int64_t before = ResidentMb();
  ASSERT_NE(ApiMakeImage(3, 1000000, 1000000), nullptr);
  EXPECT_LT(ResidentMb() - before, 256);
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
  const int64_t before = ResidentMb();
  PeakResidentMbSinceLast();
  ApiMakeMemoryBlockFromImage(1, 1);
  const int64_t peak = PeakResidentMbSinceLast(), after = ResidentMb();
  ASSERT_EQ(ApiGetMemoryBlockSize(1), 12 + 16384 * 16384 * 4);
  const auto* block = reinterpret_cast<const uint32_t*>(ApiGetMemoryBlockPtr(1));
  EXPECT_EQ(block[0], 16384u);
  EXPECT_EQ(block[1], 16384u);
  EXPECT_EQ(block[2], 32u);
  EXPECT_LT(after - before, 1024 + 192);
  EXPECT_LT(peak - before, 2048 + 192);
  ApiDeleteMemoryBlock(1);
  chaos::SyncFrameOfRun();
}

// An image made from a 1 GB block is filled through the device's lock block, which kept its 1 GB
// after the unlock, for good: the block, the new image's texture and that copy passed 3 GB. Past
// 16 MB the lock block now goes when returned, so the block and the texture are what is left.
TEST_F(FoundFault, AnImageOfAHugeBlockLeavesNoCopyOfItsFill) {
  const int64_t before = ResidentMb();
  ApiMakeRenderTargetImage(1, INT_MAX, INT_MAX, INT_MAX);
  ApiMakeMemoryBlockFromImage(1, 1);
  ApiMakeImageFromMemoryBlock(3, 1);
  chaos::SyncFrameOfRun();
  EXPECT_EQ(ApiGetImageWidth(3), 16384);
  EXPECT_LT(ResidentMb() - before, 2048 + 256);
  ApiDeleteImage(3);
  ApiDeleteMemoryBlock(1);
}

// A block sent to every player took one copy in the stand-in's queue per player of this program,
// on top of the message the module builds: 4 GB for a 1 GB block and three receivers. The bytes
// of one send are now held once; receiving still gives each player its own queued copy, as the
// receive queue keeps one block per message.
TEST_F(FoundFault, ABlockSentToEveryLocalPlayerIsHeldOnce) {
  constexpr int kMb = 256;
  const std::string address = "127.0.0.1:" + std::to_string(korvex_test::FreeUdpPort());
  ApiSetNetConnectionEx(1, address.c_str());
  ApiCreateNetGame("Arena", "Host", 8);
  for (const char* name : {"two", "three", "four"}) ApiAddNetPlayer(name);
  ApiMakeMemoryBlock(1, kMb << 20);
  auto* sent = reinterpret_cast<uint8_t*>(ApiGetMemoryBlockPtr(1));
  for (size_t i = 0; i < size_t(kMb) << 20; ++i) sent[i] = uint8_t(i * 7 >> 12);
  const int64_t before = ResidentMb();
  PeakResidentMbSinceLast();
  ApiSendNetMessageMemoryBlock(0, 1);
  EXPECT_LT(PeakResidentMbSinceLast() - before, 2 * kMb + 64);  // the message and one copy
  ApiDeleteMemoryBlock(1);
  ApiGetNetMessage();
  EXPECT_EQ(ApiNetMessageQueueCount(), 2);
  // The stand-in's copy and the three queued ones, less the block deleted.
  EXPECT_LT(PeakResidentMbSinceLast() - before, 3 * kMb + 64);
  ASSERT_EQ(ApiNetMessageType(), 4);
  ApiNetMessageMemoryBlock(2);
  ASSERT_EQ(ApiGetMemoryBlockSize(2), kMb << 20);
  const auto* got = reinterpret_cast<const uint8_t*>(ApiGetMemoryBlockPtr(2));
  size_t wrong = 0;
  for (size_t i = 0; i < size_t(kMb) << 20; ++i) wrong += got[i] != uint8_t(i * 7 >> 12);
  EXPECT_EQ(wrong, 0u);
  ApiCloseNetGame();
}

// A grid of three million tiles: its vertex buffer (432 MB) is one the grid reads back when it
// is changed, and the device kept a CPU copy of it besides its GL store for as long as the grid
// lived. Past 16 MB a readable buffer now keeps no copy, so the grid costs its store and its
// own arrays (240 MB of points, heights and normals). Drawn, its six million triangles were
// issued far faster than the software rasteriser filled them, and every part handed over waited
// binned in the driver (1 GB more); now no more than two full parts wait.
TEST_F(FoundFault, AHugeGridCostsItsBufferOnce) {
  const int64_t before = ResidentMb();
  ApiMakeTerrainMatrix(2, 1.0f, 100.0f, 1000000, 3);
  ASSERT_EQ(ApiMatrixExists(2), 1);
  EXPECT_LT(ResidentMb() - before, 432 + 240 + 256);
  ApiSetMatrixHeight(2, 1000000, 3, 5.0f);
  ApiUpdateMatrix(2);  // the whole buffer locked, read back and written
  chaos::SyncFrameOfRun();
  EXPECT_LT(ResidentMb() - before, 432 + 240 + 256 + 640);
  ApiDeleteTerrainMatrix(2);
}

// A mesh rebuilt with billions of vertices of no bytes each (a vertex format with no position)
// holds nothing, but expanding it into a plain list made the map of old vertices to new ones
// one entry per claimed vertex, zeroed: 16 GB resident. The map's entries are zero until
// written, so it now costs the pages its three written entries lie on.
TEST_F(FoundFault, ExpandingAMeshOfBillionsOfEmptyVerticesCostsWhatItWrites) {
  ApiCreatePyramidObject(2, 10.0f);
  ApiCreatePyramidObject(3, 10.0f);
  chaos::SyncFrameOfRun();
  const int64_t before = ResidentMb();
  ApiRebuildObjectMesh(3, 1, uint32_t(-5), 3);
  ApiMakeMeshFromObject(3, 3);
  EXPECT_LT(ResidentMb() - before, 256);
  ApiSetLightingState(1);
  chaos::SyncFrameOfRun();
  EXPECT_LT(ResidentMb() - before, 256);
  ApiMakeMeshFromObject(3, 2);  // an expansion of the pyramid's own: the map is made again, small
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

// A program's mode set that the device refused left every module released, and the camera then
// set its view on the device the failed set had freed: the mode that worked is set again.
TEST_F(FoundFault, AFailedModeSetGoesBackToTheModeThatWorked) {
  ApiSetDisplaySizeExtended(64, 3, 0, 1, 2, 1);
  const int width = ApiGetScreenWidth(), height = ApiGetScreenHeight();
  EXPECT_FALSE(ApiSetDisplayModeSize(4, 1));
  chaos::SyncFrameOfRun();
  EXPECT_EQ(ApiGetScreenWidth(), width);
  EXPECT_EQ(ApiGetScreenHeight(), height);
  ApiCreateSphereObject(3, 10.0f, 4, 4);
  chaos::SyncFrameOfRun();
  ApiPositionCamera(0, 1.0f, 2.0f, 3.0f);
  chaos::SyncFrameOfRun();
  EXPECT_EQ(ApiCameraPositionY(0), 2.0f);
  EXPECT_EQ(ApiObjectExistsCommand(3), 1);
}

// A grid of 17 million tiles needs a 2.4 GB vertex buffer; the driver took it and its draw read
// outside the store. The buffer is refused, so the build fails and the number stays free.
TEST_F(FoundFault, ATerrainGridTooLargeForOneBufferIsNotMade) {
  ApiMakeTerrainMatrix(2, 1.0f, 100.0f, 17, 1000000);
  EXPECT_EQ(ApiMatrixExists(2), 0);
  chaos::SyncFrameOfRun();
  ApiMakeTerrainMatrix(2, 1.0f, 100.0f, 17, 10);
  EXPECT_EQ(ApiMatrixExists(2), 1);
  chaos::SyncFrameOfRun();
}

// Every program-facing mode command, not only the size one, moves the modules to the new device,
// including one whose mode is refused; objects drawn in between must find their device.
TEST_F(FoundFault, EachProgramModeSetMovesTheModulesToItsDevice) {
  for (int kind = 0; kind < 5; ++kind) {
    switch (kind) {
      case 0: ApiSetDisplayModeDepth(3, 2, 16); break;
      case 1: ApiSetDisplayModeWindowed(2, 3, 32, 1); break;
      case 2: ApiSetDisplayModeFull(5, 1, 32, 1, 2); break;
      case 3: ApiSetDisplayMode(1, 5, 32, 1, 1, 1); break;
      case 4: ApiSetDisplayModeSize(1000000, -5); break;
    }
    ApiCreateSphereObject(3 + kind, 10.0f, 1, 2);
    chaos::SyncFrameOfRun();
    ApiSetGamma(1, 3, 3);
    chaos::SyncFrameOfRun();
    EXPECT_EQ(ApiObjectExistsCommand(3 + kind), 1) << "before " << kind;
    ApiSetDisplayModeSize(2, 1);
    ApiSetGamma(255, 0, 255);
    chaos::SyncFrameOfRun();  // the refresh has deleted every object, as a device reset does
  }
}

// A refused mode set of any of the five commands, before and after a mode of the program's own,
// and twice in a row, leaves the mode that worked and modules that draw.
TEST_F(FoundFault, EachFailedModeSetKeepsTheModeThatWorked) {
  // Before any mode set of the program's own, then after one.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) ASSERT_TRUE(ApiSetDisplayModeSize(64, 48));
    const int width = ApiGetScreenWidth(), height = ApiGetScreenHeight();
    for (int kind = 0; kind < 5; ++kind) {
      bool made = true;
      switch (kind) {
        case 0: made = ApiSetDisplayModeSize(4, 1); break;
        case 1: made = ApiSetDisplayModeDepth(4, 1, 7); break;
        case 2: made = ApiSetDisplayModeWindowed(4, 1, 32, 99); break;
        case 3: made = ApiSetDisplayModeFull(4, 1, 32, 1, 99); break;
        case 4: made = ApiSetDisplayMode(4, 1, -5, -5, -5, -5); break;
      }
      // Twice in a row: the second goes back from the mode the first went back to.
      ApiSetDisplayModeSize(4, 1);
      chaos::SyncFrameOfRun();
      if (!made) {
        EXPECT_EQ(ApiGetScreenWidth(), width) << round << " " << kind;
        EXPECT_EQ(ApiGetScreenHeight(), height) << round << " " << kind;
      }
      ApiCreateSphereObject(3, 10.0f, 4, 4);
      ApiPositionCamera(0, 1.0f, 2.0f, 3.0f);
      chaos::SyncFrameOfRun();
      EXPECT_EQ(ApiCameraPositionY(0), 2.0f);
      EXPECT_EQ(ApiObjectExistsCommand(3), 1);
      ApiDeleteObject3D(3);
    }
  }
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
  // Refused: the compiler's messages are kept for the error checklist, and the slot stays.
  EXPECT_GT(engine::objects::g_EffectErrorTextSize, 0);
  EXPECT_EQ(ApiIsEffectLoaded(2), 1);
  chaos::SyncFrameOfRun();
}

// A picture 16,384 by 1 saved and loaded as a cube of edge 8,192: the load filtered the picture
// into each of the six faces and their chains in turn, 181 s in the sanitized build, far past the
// 30 s a step may take. It is filtered into one face and copied into the others (14 s), which
// what the load allocates shows without a clock: 10.7 GB before, 4.1 GB now (2 GB of it the
// driver's store of the faces).
TEST_F(FoundFault, ACubeOfOnePictureFiltersItOnce) {
  ApiMakeRenderTargetImage(1, 1000000, 1, 0);
  ApiSaveImageCompressed("cube.3ds", 1, 17);
  const uint64_t allocated = BytesAllocatedDuring([] { ApiLoadImageWithDivisor("cube.3ds", 4, 2, 2); });
  EXPECT_EQ(ApiImageExist(4), 1);
  EXPECT_EQ(ApiGetImageWidth(4), 16384);
  EXPECT_EQ(ApiGetImageHeight(4), 1);
  chaos::SyncFrameOfRun();
#ifdef KORVEX_ALLOCATOR_HOOKS
  EXPECT_LT(allocated, uint64_t(6) << 30);
#else
  (void)allocated;
#endif
}

// A 2 GB memory block written to a file and the file loaded as a vertex shader: the assembler read
// it a character at a time and then copied and lowered its one 2 GB line over and over, minutes
// in the sanitized build and 10 GB. The first word is not a version, so it is refused at once.
TEST_F(FoundFault, AHugeFileLoadedAsAVertexShaderIsRefusedAtItsFirstWord) {
  ApiOpenToWrite(17, "new.dat");
  ApiMakeMemoryBlock(2, INT_MAX);
  ApiWriteMemoryBlockToFile(17, 2);
  ApiCloseFile(17);
  ApiDeleteMemoryBlock(2);
  ASSERT_GE(fs::file_size("new.dat"), uint64_t(INT_MAX));
  int error = 0;
  int* const saved = g_ErrorVariable;
  g_ErrorVariable = &error;
  const uint64_t allocated = BytesAllocatedDuring([] { ApiLoadVertexShader(4, "new.dat"); });
  g_ErrorVariable = saved;
  EXPECT_EQ(error, engine::objects::kErrorShaderAssemblyFailed);
  EXPECT_EQ(engine::objects::g_VertexShaderSlots[4].Shader, nullptr);
  chaos::SyncFrameOfRun();
#ifdef KORVEX_ALLOCATOR_HOOKS
  // The file's text, read once, and little more.
  EXPECT_LT(allocated, uint64_t(INT_MAX) + (uint64_t(256) << 20));
#else
  (void)allocated;
#endif
}

// A grid's texture divided into a million by a million pictures: the check of each tile number
// against the picture count multiplied the two sides in 32 bits, which overflowed. Every number
// from 1 to INT_MAX lies within the 10^12 pictures.
TEST_F(FoundFault, AGridTextureOfMorePicturesThan32BitsCount) {
  ApiMakeImage(1, 2, 1);
  ApiMakeTerrainMatrix(3, 10.0f, 10.0f, 3, 1);
  g_KitErrorCode = 0;
  ApiPrepareMatrixTexture(3, 1, 1000000, 1000000);
  EXPECT_EQ(g_KitErrorCode, 0);
  ApiSetMatrixTile(3, 2, 0, INT_MAX);
  EXPECT_EQ(g_KitErrorCode, 0);
  ApiSetMatrixTile(3, 2, 0, 0);
  EXPECT_EQ(g_KitErrorCode, 7016);
  // The count, an int, holds the low 32 bits of 10^12.
  EXPECT_EQ(ApiGetMatrixTileCount(3), int32_t(uint32_t(1000000000000ull & 0xffffffffu)));
  ApiUpdateMatrix(3);
  chaos::SyncFrameOfRun();
}

// A 2 GB block never written, sent twice to a player of this program who had not read them yet:
// the module's message and the stand-in's queued copy of each were written out page by page,
// 6.4 GB at the peak in the release build. The copies now leave out the pages of zeros.
TEST_F(FoundFault, AnUnwrittenHugeBlockSentToALocalPlayerCostsNothingWhileItWaits) {
  const std::string address = "127.0.0.1:" + std::to_string(korvex_test::FreeUdpPort());
  ApiSetNetConnectionEx(1, address.c_str());
  ApiRemakeMemoryBlock(2, INT_MAX);
  ApiCreateNetGameEx("sub\\..\\..\\up.dat", "new.dat", 17, 2);
  ApiCreateNetPlayer("..\\outside.txt");
  chaos::SyncFrameOfRun();  // the first frame's own costs are not the sends'
  const int64_t before = ResidentMb();
  PeakResidentMbSinceLast();
  ApiSendNetMessageMemoryBlockEx(1, 2, 2);
  chaos::SyncFrameOfRun();
  ApiSendNetMessageMemoryBlockEx(1, 2, 1);
  chaos::SyncFrameOfRun();
  // Each copy written out would be 2 GB.
  EXPECT_LT(PeakResidentMbSinceLast() - before, 512);
  ApiCloseNetGame();
}

// What a sent block holds still arrives whole when only some of its pages were written.
TEST_F(FoundFault, ABlockOfSomeWrittenPagesSentToALocalPlayerArrivesWhole) {
  constexpr int kBytes = 64 << 20;
  const std::string address = "127.0.0.1:" + std::to_string(korvex_test::FreeUdpPort());
  ApiSetNetConnectionEx(1, address.c_str());
  ApiRemakeMemoryBlock(2, kBytes);
  auto* sent = reinterpret_cast<uint8_t*>(ApiGetMemoryBlockPtr(2));
  constexpr size_t kStride = 3 * 4096 + 17;  // a byte on every third page or so
  for (size_t i = 0; i < size_t(kBytes); i += kStride) sent[i] = uint8_t(i % 251 + 1);
  sent[kBytes - 1] = 9;
  ApiCreateNetGameEx("Arena", "Host", 8, 2);
  ApiCreateNetPlayer("two");
  ApiSendNetMessageMemoryBlockEx(1, 2, 1);
  ApiGetNetMessage();
  ASSERT_EQ(ApiNetMessageType(), 4);
  ApiNetMessageMemoryBlock(3);
  ASSERT_EQ(ApiGetMemoryBlockSize(3), kBytes);
  const auto* got = reinterpret_cast<const uint8_t*>(ApiGetMemoryBlockPtr(3));
  size_t wrong = 0;
  for (size_t i = 0; i < size_t(kBytes); ++i) {
    const uint8_t expected =
        i == size_t(kBytes) - 1 ? 9 : i % kStride == 0 ? uint8_t(i % 251 + 1) : 0;
    wrong += got[i] != expected;
  }
  EXPECT_EQ(wrong, 0u);
  ApiCloseNetGame();
}

// The same block received by that player and taken as a memory block: the receive buffer, the
// queued message and the current message were each written out in full, 4.4 GB at the peak in the
// release build (seed 920) and 4.9 GB under the sanitizer (seed 984).
TEST_F(FoundFault, AnUnwrittenHugeBlockReceivedByALocalPlayerCostsNothingOnItsWay) {
  const std::string address = "127.0.0.1:" + std::to_string(korvex_test::FreeUdpPort());
  ApiSetNetConnectionEx(1, address.c_str());
  ApiRemakeMemoryBlock(2, INT_MAX);
  ApiCreateNetGameEx("Arena", "Host", 8, 2);
  ApiCreateNetPlayer("two");
  chaos::SyncFrameOfRun();
  const int64_t before = ResidentMb();
  PeakResidentMbSinceLast();
  ApiSendNetMessageMemoryBlockEx(1, 2, 1);
  ApiDeleteMemoryBlock(2);
  ApiGetNetMessage();
  ASSERT_EQ(ApiNetMessageType(), 4);
  ApiNetMessageMemoryBlock(3);
  ASSERT_EQ(ApiGetMemoryBlockSize(3), INT_MAX);
  const auto* got = reinterpret_cast<const uint8_t*>(ApiGetMemoryBlockPtr(3));
  EXPECT_EQ(got[0] | got[INT_MAX / 2] | got[INT_MAX - 1], 0);
  // Each copy written out would be 2 GB.
  EXPECT_LT(PeakResidentMbSinceLast() - before, 512);
  ApiCloseNetGame();
}
