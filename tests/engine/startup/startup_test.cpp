// The engine started as the program starts it: the kit layer, every module's forwarders in the
// function table, the window on the X server, and the game's loop ended from outside.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/core.h"
#include "engine/core/core_state.h"
#include "engine/core/module_entries.h"
#include "engine/core/startup/kit.h"
#include "engine/image2d/image_api.h"
#include "engine/media/sound_api.h"
#include "engine/objects/object_api.h"
#include "engine/scene/camera_api.h"
#include "engine/services/memory_block_api.h"
#include "platform/win/time.h"
#include "platform/win/window.h"
#include "tests/support/audio_test_support.h"

namespace win = platform::win;

namespace {
// Asks the window to close as a window manager's close box does.
void CloseFromOutside(win::Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(win::GetSdlWindow(window), &info));
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = info.info.x11.window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, info.info.x11.window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
}
}  // namespace

TEST(StartUpTable, InitCoreFillsTheRecordAndTheTable) {
  std::memset(&g_CoreData, 0x5A, sizeof g_CoreData);
  ASSERT_TRUE(ApiInitCore());
  EXPECT_EQ(g_CoreData.InkColor, 0xFFFFFFFFu);
  EXPECT_EQ(g_CoreData.PaperColor, 0u);
  EXPECT_EQ(g_CoreData.MouseVisible, 1);
  EXPECT_EQ(g_CoreData.EscapeKeyEnabled, 1);
  EXPECT_EQ(g_CoreData.RenderPassCount, 1);
  EXPECT_EQ(g_CoreData.WindowHandle, nullptr);
  EXPECT_EQ(g_CoreData.ChecklistEntries, nullptr);

  for (int i = 0; i < kModuleSlotCount; ++i) {
    EXPECT_TRUE(IsModuleSlotFilled(g_ModuleFunctionTable, i)) << ModuleSlotName(i);
  }
  const ModuleFunctionTable& t = g_ModuleFunctionTable;
  for (auto entry : {t.g_TextRefreshD3D, t.g_Basic2DRefreshD3D, t.g_SpriteRefreshD3D,
                     t.g_ImageRefreshD3D, t.g_InputRefreshD3D, t.g_SystemRefreshD3D,
                     t.g_MemoryBlockRefreshD3D, t.g_BitmapRefreshD3D, t.g_AnimationRefreshD3D,
                     t.g_NetRefreshD3D, t.g_ObjectRefreshD3D, t.g_CameraRefreshD3D,
                     t.g_MatrixRefreshD3D, t.g_LightRefreshD3D, t.g_ParticlesRefreshD3D,
                     t.g_Maths3DRefreshD3D, t.g_SoundRefreshD3D, t.g_MusicRefreshD3D,
                     t.g_BSPWorldRefreshD3D})
    EXPECT_NE(entry, nullptr);
  // No optional module is ever loaded.
  EXPECT_EQ(t.g_OptionalModuleUpdate, nullptr);
  EXPECT_EQ(t.g_ConstructorCSG, nullptr);
}

TEST(StartUpKit, RunsUntilTheWindowIsClosedFromOutside) {
  ASSERT_TRUE(StartKit());
  EXPECT_EQ(g_KitErrorCode, 0);
  win::Window* window = g_CoreData.WindowHandle;
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(win::IsWindowVisible(window));
  EXPECT_TRUE(g_DisplayReady);
  EXPECT_NE(ApiGetDirect3DDevice(), nullptr);

  for (int frame = 0; frame < 5 && LoopKit(); ++frame) ApiSync();
  EXPECT_EQ(g_QuitRequested, 0);
  CloseFromOutside(window);

  const uint32_t start = win::TimeGetTime();
  int frames = 0;
  while (LoopKit()) {
    ApiSync();
    ++frames;
    ASSERT_LT(win::TimeGetTime() - start, 10000u) << "the close request never arrived";
  }
  EXPECT_EQ(g_QuitRequested, 1);
  EXPECT_TRUE(win::IsWindow(window));  // closing ends the loop; the window stays
  EXPECT_EQ(g_KitErrorCode, 0);
  ShutdownCore();
}

TEST(StartUpKit, ObjectDataTravelsThroughMemoryBlocks) {
  ASSERT_TRUE(StartKit());
  ApiCreateCubeObject(1, 10.0f);
  ApiMakeMemoryBlock(1, 4);
  std::memcpy(reinterpret_cast<void*>(ApiGetMemoryBlockPtr(1)), "kvx!", 4);
  ApiMakeObjectDataFromMemblock(1, 1);
  ApiDeleteMemoryBlock(1);

  ApiMakeMemblockFromObjectData(2, 1);
  ASSERT_EQ(ApiMemoryBlockExists(2), 1);
  ASSERT_EQ(ApiGetMemoryBlockSize(2), 4);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(ApiGetMemoryBlockPtr(2)), "kvx!", 4), 0);
  ApiDeleteMemoryBlock(2);
  ApiDeleteObject3D(1);
  ShutdownCore();
}

// Six cameras render into the six images that an object's cube map is made of, so they draw
// into the cube's faces; the object and the images then go, in either order, with frames
// between, and the cameras go on drawing into their own targets.
TEST(StartUpKit, CamerasDrawingIntoCubeFacesOutliveTheCubesObjectAndImages) {
  ASSERT_TRUE(StartKit());
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order == 0 ? "object first" : "images first");
    const int firstCamera = 1 + 6 * order, firstImage = 11 + 10 * order, object = 1 + order;
    for (int face = 0; face < 6; ++face) {
      ApiMakeCamera(firstCamera + face);
      ApiSetCameraToImage(firstCamera + face, firstImage + face, 32, 32);
      ASSERT_EQ(ApiImageExist(firstImage + face), 1);
    }
    ApiCreateCubeObject(object, 10.0f);
    const int i = firstImage;
    ApiSetObjectCubeMap(object, i, i + 1, i + 2, i + 3, i + 4, i + 5);
    for (int frame = 0; frame < 3; ++frame) ApiSync();

    // The faces hold what the cameras drew: their backdrop.
    platform::gfx::CubeTexture* cube = nullptr;
    int face = -1;
    ApiGetImageCubeFace(firstImage + 2, &cube, &face);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(face, 2);
    platform::gfx::LockedRect locked{};
    ASSERT_EQ(cube->LockRect(platform::gfx::CubeFace(face), 0, &locked, nullptr,
                             platform::gfx::kLockReadOnly),
              platform::gfx::kOk);
    EXPECT_EQ(*static_cast<const uint32_t*>(locked.bits) & 0xFFFFFFu, 0x008000u);
    cube->UnlockRect(platform::gfx::CubeFace(face), 0);

    auto deleteImages = [&] {
      for (int f = 0; f < 6; ++f) ApiDeleteImage(firstImage + f);
    };
    if (order == 0) ApiDeleteObject3D(object);
    else deleteImages();
    for (int frame = 0; frame < 3; ++frame) ApiSync();
    if (order == 0) deleteImages();
    else ApiDeleteObject3D(object);
    for (int frame = 0; frame < 3; ++frame) ApiSync();
    EXPECT_EQ(ApiImageExist(firstImage), 0);
  }
  EXPECT_EQ(g_KitErrorCode, 0);
  ShutdownCore();
}

// The sound module's data reaches the memory-block module through the start-up, as in the
// program: this test calls no sound data forwarder itself, so nothing else links them in. The
// block holds the file's wave format widened to 32-bit fields, then its samples; a sound made
// from the block gives the same block again.
TEST(StartUpKit, SoundDataTravelsThroughMemoryBlocks) {
  std::string folder = (std::filesystem::temp_directory_path() / "korvex-startup-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  std::vector<uint8_t> samples(64);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(0x80 + i * 3);
  const std::vector<uint8_t> wav = audio_test::MakeWav(2, 11025, 16, samples);
  std::ofstream(std::filesystem::path(folder) / "tone.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(folder);

  ASSERT_TRUE(StartKit());
  ApiLoadSound("tone.wav", 1);
  ASSERT_EQ(ApiSoundExist(1), 1);
  ApiMakeMemoryBlockFromSound(1, 1);
  ASSERT_EQ(ApiMemoryBlockExists(1), 1);
  ASSERT_EQ(ApiGetMemoryBlockSize(1), int(sizeof(MemoryBlockSoundHeader)) + 64);
  // PCM (1), 2 channels, 11025 per second, 44100 bytes per second, 4 per frame, 16 bits, no extra.
  const int format[7] = {1, 2, 11025, 44100, 4, 16, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ApiReadMemoryBlockDword(1, 4 * i), format[i]) << i;
  for (int i = 0; i < 64; ++i) EXPECT_EQ(ApiReadMemoryBlockByte(1, 28 + i), samples[size_t(i)]) << i;
  ApiMakeSoundFromMemoryBlock(2, 1);
  EXPECT_EQ(ApiSoundExist(2), 1);
  ApiMakeMemoryBlockFromSound(2, 2);
  ASSERT_EQ(ApiGetMemoryBlockSize(2), ApiGetMemoryBlockSize(1));
  for (int i = 0; i < ApiGetMemoryBlockSize(1); ++i)
    EXPECT_EQ(ApiReadMemoryBlockByte(2, i), ApiReadMemoryBlockByte(1, i)) << i;
  ApiDeleteMemoryBlock(1);
  ShutdownCore();

  std::filesystem::current_path(saved);
  std::filesystem::remove_all(folder);
}
