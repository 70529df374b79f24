/*
 * Brings up one window and display for the whole test process, restarts the drawing, image, sprite
 * and bitmap modules around each test, and supplies helpers that read pixels back and write small
 * picture files. StartDisplay fills the shared g_CoreData first; SetUp then points the error
 * variable at the test's own error and hands both to the modules, which TearDown stops. The pixel
 * readers convert through a 32-bit system-memory copy, so callers compare one layout whatever the
 * source format. The picture writers assemble their bytes in memory before anything goes to disk.
 */
#include "image2d_fixture.h"

#include <unistd.h>

#include <cstring>
#include <fstream>

#include "engine/core/media_hooks.h"
#include "engine/image2d/sprite_api.h"
#include "engine/image2d/sprite_module.h"
#include "platform/gfxutil/texture_io.h"
#include "platform/win/files.h"
#include "platform/win/window.h"

namespace gfx = platform::gfx;
namespace win = platform::win;

namespace image2d_test {
namespace {
// Static because the display module gets its address once and outlives every fixture object.
int g_DisplayError = 0;
// Two flags, so a failed start is remembered and later tests get false at once instead of trying
// again.
bool g_Started = false, g_Tried = false;

intptr_t TestWindowProc(win::Window* window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return win::DefWindowProc(window, msg, wParam, lParam);
}

// Each module is constructed before it receives the error variable and the core data. The same
// `error` goes to all four, so a test checks one variable whichever module raised it.
void StartModules(int* error) {
  CoreData* core = &g_CoreData;
  Basic2DConstructor(nullptr);
  Basic2DSetErrorHandler(error);
  Basic2DPassCoreData(core);
  ImageConstructor(nullptr);
  LinkSpriteCallbacks(nullptr);
  ImageSetErrorHandler(error);
  ImagePassCoreData(core);
  SetImageColorKey(0, 0, 0);
  // Each test is a fresh run: the first-sprite switch and the highest priority start again.
  engine::image2d::g_Sprite = engine::image2d::SpriteState{};
  SpriteConstructor(nullptr, nullptr);
  SpritePassCoreData(core);
  SpriteSetErrorHandler(error);
  BitmapConstructor(nullptr);
  BitmapSetErrorHandler(error);
  BitmapPassCoreData(core);
}

// Takes the modules down in the reverse of the order in which StartModules constructed them.
void StopModules() {
  BitmapDestructor();
  SpriteDestructor();
  ImageDestructor();
  Basic2DDestructor();
}
}  // namespace

bool StartDisplay() {
  if (g_Tried) return g_Started;
  g_Tried = true;
  ResetCoreData();
  g_ErrorVariable = &g_DisplayError;
  if (!win::EnsureVideo()) return false;
  win::RegisterWindowClass({"Image2DTests", 0, TestWindowProc, nullptr, nullptr});
  win::Window* window = win::CreateWindow("Image2DTests", "", win::kWsPopup, 0, 0, 640, 480);
  if (!window) return false;
  g_CoreData.WindowHandle = window;
  g_CoreData.WindowMode = 0;
  g_CoreData.WindowWidth = 640;
  g_CoreData.WindowHeight = 480;
  if (!DisplayConstructor()) return false;
  // The core data is passed twice: with 0 while only the window fields are filled in, and with 1
  // once the display mode is set.
  DisplayPassCoreData(&g_CoreData, 0);
  DisplaySetErrorHandler(&g_DisplayError);
  OverrideHWND(window);
  if (!SetDisplayMode(640, 480, 32, 1, 0, 1)) return false;
  DisplayPassCoreData(&g_CoreData, 1);
  g_CoreData.DisplayWidth = 640;
  g_CoreData.DisplayHeight = 480;
  g_CoreData.ResolveMediaPathCallback = ResolveMediaPath;
  g_CoreData.DecryptMediaCallback = DecryptMediaFile;
  g_CoreData.EncryptMediaCallback = EncryptMediaFile;
  g_Started = ApiGetDirect3DDevice() != nullptr;
  return g_Started;
}

gfx::Device* Device() { return ApiGetDirect3DDevice(); }

// ASSERT_TRUE returns from here on failure, so no module is started without a device.
void Image2DTest::SetUp() {
  ASSERT_TRUE(StartDisplay()) << "no graphics device";
  error = 0;
  g_ErrorVariable = &error;
  g_CoreData.RootFolder[0] = '\0';
  g_CoreData.InkColor = 0xFFFFFFFFu;
  platform::gfxutil::SetPowerOfTwoRule(platform::gfxutil::PowerOfTwoRule::kFromCaps);
  StartModules(&error);
}

void Image2DTest::TearDown() {
  StopModules();
  // The working folder is restored before the temporary one is removed, since otherwise the
  // process would be left in a deleted folder.
  if (!savedFolder_.empty()) {
    std::filesystem::current_path(savedFolder_);
    savedFolder_.clear();
  }
  if (!temp_.empty()) {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(temp_, ignored);
  }
  platform::win::SetRootFolder("");
  platform::gfxutil::SetPowerOfTwoRule(platform::gfxutil::PowerOfTwoRule::kFromCaps);
}

// Creates the folder on the first call and returns the same path afterwards. mkdtemp overwrites
// the XXXXXX in place, so it needs a writable string.
std::filesystem::path Image2DTest::TempFolder() {
  if (temp_.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "image2d-XXXXXX").string();
    if (mkdtemp(pattern.data())) temp_ = pattern;
  }
  return temp_;
}

// Call it once per test: a second call would save the temporary folder as the one to return to.
void Image2DTest::EnterTempFolder() {
  savedFolder_ = std::filesystem::current_path();
  std::filesystem::current_path(TempFolder());
}

// Returns an empty vector on failure, though width and height are already set once the description
// has been read.
std::vector<uint32_t> ReadSurfacePixels(gfx::Surface* surface, uint32_t* width, uint32_t* height) {
  std::vector<uint32_t> pixels;
  gfx::SurfaceDesc desc{};
  if (!surface || gfx::Failed(surface->GetDesc(&desc))) return pixels;
  if (width) *width = desc.width;
  if (height) *height = desc.height;
  // Any format is read through a 32-bit copy.
  gfx::Surface* copy = nullptr;
  if (gfx::Failed(Device()->CreateOffscreenPlainSurface(desc.width, desc.height, gfx::kFmtA8R8G8B8,
                                                        gfx::kPoolSystemMem, &copy)))
    return pixels;
  if (gfx::Succeeded(platform::gfxutil::LoadSurfaceFromSurface(
          copy, nullptr, surface, nullptr, platform::gfxutil::kFilterNone, 0))) {
    gfx::LockedRect locked{};
    if (gfx::Succeeded(copy->LockRect(&locked, nullptr, gfx::kLockReadOnly))) {
      pixels.resize(size_t(desc.width) * desc.height);
      // Rows are copied singly because the pitch may exceed width * 4; the result is tightly
      // packed.
      for (uint32_t y = 0; y < desc.height; ++y)
        std::memcpy(&pixels[size_t(y) * desc.width],
                    static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch, desc.width * 4);
      copy->UnlockRect();
    }
  }
  copy->Release();
  return pixels;
}

std::vector<uint32_t> ReadTexturePixels(gfx::BaseTexture* texture, uint32_t* width,
                                        uint32_t* height) {
  // The type is checked first because the cast below is valid only for a 2D texture.
  if (!texture || texture->GetType() != gfx::kRtypeTexture) return {};
  gfx::Surface* level = nullptr;
  if (gfx::Failed(static_cast<gfx::Texture*>(texture)->GetSurfaceLevel(0, &level))) return {};
  std::vector<uint32_t> pixels = ReadSurfacePixels(level, width, height);
  level->Release();
  return pixels;
}

// Returns 0 on failure, which no opaque colour can equal.
uint32_t BackBufferPixel(int x, int y) {
  // One pixel through a 1 by 1 copy, so a test may ask for many.
  gfx::Surface* back = g_CoreData.BackBufferSurface;
  gfx::Surface* copy = nullptr;
  if (!back || gfx::Failed(Device()->CreateOffscreenPlainSurface(1, 1, gfx::kFmtA8R8G8B8,
                                                                 gfx::kPoolSystemMem, &copy)))
    return 0;
  uint32_t value = 0;
  // Right and bottom are exclusive: (7, 8) gives {7, 8, 8, 9}, a single pixel.
  const gfx::Rect one{x, y, x + 1, y + 1};
  gfx::LockedRect locked{};
  if (gfx::Succeeded(platform::gfxutil::LoadSurfaceFromSurface(
          copy, nullptr, back, &one, platform::gfxutil::kFilterNone, 0)) &&
      gfx::Succeeded(copy->LockRect(&locked, nullptr, gfx::kLockReadOnly))) {
    std::memcpy(&value, locked.bits, 4);
    copy->UnlockRect();
  }
  copy->Release();
  return value;
}

namespace {
// Low byte first on any host: 54 becomes 36 00 00 00 in hexadecimal.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
}  // namespace

// `pixels` must hold width * height values. The headers take 14 + 40 = 54 bytes, so a 4 by 3
// picture has 48 image bytes and a file size of 102. Rows of 32-bit pixels need no padding.
void WriteBmp32(const std::filesystem::path& path, int width, int height,
                const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> out;
  const uint32_t imageBytes = uint32_t(width) * height * 4;
  out.push_back('B');
  out.push_back('M');
  Put32(out, 54 + imageBytes);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, uint32_t(width));
  Put32(out, uint32_t(height));  // bottom-up
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);
  Put32(out, imageBytes);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  // A positive height means the bottom row is stored first, so a height of 3 writes rows 2, 1, 0.
  for (int y = height - 1; y >= 0; --y)
    for (int x = 0; x < width; ++x) Put32(out, pixels[size_t(y) * width + x]);
  WriteFileBytes(path, out);
}

// The 4-byte signature and 124-byte header put the pixels at offset 128, top row first, so they
// are written in the order given.
void WriteDds32(const std::filesystem::path& path, int width, int height,
                const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
  Put32(out, 124);
  Put32(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x8);  // caps, height, width, pixel format, pitch
  Put32(out, uint32_t(height));
  Put32(out, uint32_t(width));
  Put32(out, uint32_t(width) * 4);
  Put32(out, 0);  // depth
  Put32(out, 0);  // mip levels
  for (int i = 0; i < 11; ++i) Put32(out, 0);
  Put32(out, 32);    // pixel format size
  Put32(out, 0x41);  // RGB | alpha pixels
  Put32(out, 0);
  Put32(out, 32);
  // Red, green, blue and alpha masks, matching 0xAARRGGBB as Put32 stores it.
  Put32(out, 0x00FF0000);
  Put32(out, 0x0000FF00);
  Put32(out, 0x000000FF);
  Put32(out, 0xFF000000);
  Put32(out, 0x1000);  // caps: texture
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (uint32_t p : pixels) Put32(out, p);
  WriteFileBytes(path, out);
}

// A file that can't be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces an existing file; the stream closes on return, so the file can be read straight away.
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Alpha counts too. 0xFF800080 against 0xFF7F0084 differs by 1 in red and 4 in blue, giving 4.
int ColorDistance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    worst = std::max(worst, d);
  }
  return worst;
}

}  // namespace image2d_test
