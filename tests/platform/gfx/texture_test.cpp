// Pixel formats through locks, sampling and read-back, and the copies between surfaces.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "gfx_fixture.h"

namespace gfxtest {
namespace {

class TextureTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    ASSERT_EQ(device_->CreateRenderTarget(16, 16, kFmtA8R8G8B8, kMultiSampleNone, 0, 1, &target_), kOk);
  }
  void TearDown() override {
    if (target_) target_->Release();
    GfxTest::TearDown();
  }

  // Samples the texture over a 4x4 quad into the A8R8G8B8 target: texture colour and alpha as they are.
  uint32_t Sample(Texture* texture) {
    DrawTextureOnTarget(texture, 0);
    device_->SetTexture(0, nullptr);
    return Pixel(target_, 1, 2);
  }
  // Clears the target to a colour and draws the texture's colour and alpha over its 4x4 corner.
  void DrawTextureOnTarget(Texture* texture, Color clear) {
    device_->SetRenderTarget(0, target_);
    device_->SetDepthStencilSurface(nullptr);
    device_->Clear(0, nullptr, kClearTarget, clear, 1.0f, 0);
    device_->SetRenderState(kRsLighting, 0);
    device_->SetTexture(0, texture);
    device_->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
    device_->SetTextureStageState(0, kTssColorArg1, kTaTexture);
    device_->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
    device_->SetTextureStageState(0, kTssAlphaArg1, kTaTexture);
    DrawRect(0, 0, 4, 4, 0xFFFFFFFF);
  }

  // A texture whose every texel (or 4x4 block) holds these bytes.
  Texture* Filled(Format format, const std::vector<uint8_t>& unit) {
    Texture* texture = nullptr;
    EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, format, kPoolManaged, &texture), kOk);
    if (!texture) return nullptr;
    LockedRect locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
    const bool block = unit.size() >= 8 && (format == kFmtDXT1 || format == kFmtDXT5);
    const int rows = block ? 1 : 4, perRow = block ? 1 : 4;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < perRow; ++x)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * unit.size(), unit.data(), unit.size());
    texture->UnlockRect(0);
    return texture;
  }

  Surface* target_ = nullptr;
};

bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1) return false;
  return true;
}

TEST_F(TextureTest, FormatsUploadAndSampleToTheirColours) {
  struct Case { Format format; std::vector<uint8_t> texel; uint32_t expected; };
  const Case cases[] = {
      {kFmtA8R8G8B8, {0x56, 0x34, 0x12, 0x80}, 0x80123456},
      {kFmtX8R8G8B8, {0x56, 0x34, 0x12, 0x00}, 0xFF123456},  // no alpha: reads opaque
      {kFmtR5G6B5, {0x08, 0x84}, 0xFF848242},                 // 16, 32, 8 of 31, 63, 31
      {kFmtA1R5G5B5, {0x00, 0x7C}, 0x00FF0000},
      {kFmtA1R5G5B5, {0x1F, 0x80}, 0xFF0000FF},
      {kFmtA4R4G4B4, {0x40, 0x8F}, 0x88FF4400},
      {kFmtL8, {0x7F}, 0xFF7F7F7F},
      {kFmtA8, {0x40}, 0x40000000},
      {kFmtA8L8, {0xFF, 0x80}, 0x80FFFFFF},
      {kFmtR8G8B8, {0x56, 0x34, 0x12}, 0xFF123456},
      {kFmtX1R5G5B5, {0x1F, 0x00}, 0xFF0000FF},
      {kFmtA8B8G8R8, {0x12, 0x34, 0x56, 0x80}, 0x80123456},
      {kFmtA2R10G10B10, {0x00, 0x02, 0xF0, 0xFF}, 0xFFFF0080},
      {kFmtA8R3G3B2, {0xE3, 0x80}, 0x80FF00FF},
      {kFmtA4L4, {0x8F}, 0x88FFFFFF},
      {kFmtG16R16, {0xFF, 0xFF, 0x00, 0x80}, 0xFFFF80FF},  // missing blue reads 1
      // DXT1: colour 0 red, colour 1 blue, every index 0.
      {kFmtDXT1, {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}, 0xFFFF0000},
      // DXT5: alpha 0 = 0x80 for every pixel, colour 0 green for every pixel.
      {kFmtDXT5, {0x80, 0x00, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0x00, 0x00, 0, 0, 0, 0}, 0x8000FF00},
  };
  for (const Case& c : cases) {
    Texture* texture = Filled(c.format, c.texel);
    ASSERT_NE(texture, nullptr) << std::hex << c.format;
    const uint32_t sampled = Sample(texture);
    EXPECT_TRUE(Near(sampled, c.expected)) << std::hex << "format " << c.format << ": " << sampled << " vs " << c.expected;
    // The lock hands back exactly the bytes written, whatever GL holds.
    LockedRect locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, kLockReadOnly), kOk);
    EXPECT_EQ(std::memcmp(locked.bits, c.texel.data(), c.texel.size()), 0) << std::hex << c.format;
    texture->UnlockRect(0);
    texture->Release();
  }
}

// A new texture samples as zero texels in its format (alpha or not). Its GL levels are made at
// its first write, and a unit that sampled it before then samples the written texels without
// the texture being set again; a render-target texture gets its pixels when drawn into.
TEST_F(TextureTest, NewTexturesSampleBlankAndTakeTheirFirstWritesWhileBound) {
  struct Case { Format format; uint32_t blank; std::vector<uint8_t> texel; uint32_t written; };
  const Case cases[] = {
      {kFmtA8R8G8B8, 0x00000000, {0x56, 0x34, 0x12, 0x80}, 0x80123456},
      {kFmtX8R8G8B8, 0xFF000000, {0x56, 0x34, 0x12, 0x00}, 0xFF123456},
      {kFmtL8, 0xFF000000, {0x7F}, 0xFF7F7F7F},
      {kFmtA8, 0x00000000, {0x40}, 0x40000000},
  };
  for (const Case& c : cases) {
    Texture* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, c.format, kPoolManaged, &texture), kOk);
    DrawTextureOnTarget(texture, 0xFF00FF00);
    EXPECT_EQ(Pixel(target_, 1, 2), c.blank) << std::hex << c.format;
    LockedRect locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * c.texel.size(), c.texel.data(),
                    c.texel.size());
    texture->UnlockRect(0);
    DrawRect(0, 0, 4, 4, 0xFFFFFFFF);  // the texture still set from before the write
    EXPECT_TRUE(Near(Pixel(target_, 1, 2), c.written)) << std::hex << c.format << ": " << Pixel(target_, 1, 2);
    device_->SetTexture(0, nullptr);
    texture->Release();
  }

  Texture* drawn = nullptr;
  ASSERT_EQ(device_->CreateTexture(16, 16, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, &drawn), kOk);
  Surface* level = nullptr;
  ASSERT_EQ(drawn->GetSurfaceLevel(0, &level), kOk);
  device_->SetRenderTarget(0, level);
  device_->Clear(0, nullptr, kClearTarget, 0x80336699, 1.0f, 0);
  EXPECT_TRUE(Near(Sample(drawn), 0x80336699));
  level->Release();
  drawn->Release();
}

// Textures, render targets and depth surfaces made and not yet used hold no pixels: three
// 4096 x 4096 ones (64 MB each) add far less than one of them to the resident memory.
TEST_F(TextureTest, SurfacesNotYetUsedCostNoPixels) {
  const size_t before = ResidentBytes();
  Texture* texture = nullptr;
  Surface* colour = nullptr;
  Surface* depth = nullptr;
  ASSERT_EQ(device_->CreateTexture(4096, 4096, 1, 0, kFmtA8R8G8B8, kPoolManaged, &texture), kOk);
  ASSERT_EQ(device_->CreateRenderTarget(4096, 4096, kFmtA8R8G8B8, kMultiSampleNone, 0, 0, &colour), kOk);
  ASSERT_EQ(device_->CreateDepthStencilSurface(4096, 4096, kFmtD24S8, kMultiSampleNone, 0, 0, &depth), kOk);
  EXPECT_LT(ResidentBytes() - before, size_t(32) << 20);
  // Drawn into, the pair works as any other.
  device_->SetRenderTarget(0, colour);
  device_->SetDepthStencilSurface(depth);
  device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 0.5f, 0);
  device_->SetRenderState(kRsZEnable, 1);
  device_->SetRenderState(kRsZFunc, kCmpLess);
  UseVertexColours();
  DrawRect(0, 0, 8, 8, 0xFFFF0000, 0.7f);  // behind the cleared depth: hidden
  DrawRect(4, 0, 8, 8, 0xFF0000FF, 0.3f);
  device_->SetRenderTarget(0, target_);
  device_->SetDepthStencilSurface(nullptr);
  const Rect corner{0, 0, 8, 8};
  ASSERT_EQ(device_->StretchRect(colour, &corner, target_, &corner, kTexfNone), kOk);
  EXPECT_EQ(Pixel(target_, 2, 2) & 0xFFFFFF, 0x000000u);
  EXPECT_EQ(Pixel(target_, 5, 2) & 0xFFFFFF, 0x0000FFu);
  texture->Release();
  colour->Release();
  depth->Release();
}

TEST_F(TextureTest, RenderTargetsReadBackInDirect3DLayout) {
  struct Case { Format format; Color clear; uint32_t packed; uint32_t bytes; };
  const Case cases[] = {
      {kFmtA8R8G8B8, 0x80336699, 0x80336699, 4}, {kFmtX8R8G8B8, 0x00336699, 0x00336699, 4},
      {kFmtR5G6B5, 0xFFFF00FF, 0xF81F, 2},       {kFmtA1R5G5B5, 0x80FF0000, 0xFC00, 2},
      {kFmtX1R5G5B5, 0xFF0000FF, 0x001F, 2},     {kFmtA4R4G4B4, 0x88FF4400, 0x8F40, 2},
  };
  for (const Case& c : cases) {
    Surface* rt = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(8, 8, c.format, kMultiSampleNone, 0, 1, &rt), kOk) << c.format;
    ASSERT_EQ(device_->ColorFill(rt, nullptr, c.clear), kOk);
    LockedRect locked{};
    ASSERT_EQ(rt->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    uint32_t value = 0;
    std::memcpy(&value, static_cast<uint8_t*>(locked.bits) + 3 * locked.pitch + 5 * c.bytes, c.bytes);
    if (c.format == kFmtX1R5G5B5) value &= 0x7FFF;  // the unused bit is not defined
    EXPECT_EQ(value, c.packed) << std::hex << "format " << c.format;
    rt->UnlockRect();
    rt->Release();
  }
}

// X8R8G8B8 keeps its unused byte as a clear or a draw writes it, and reads it back through a
// lock; sampling and blending still take the format's alpha as 1. The swap chain's back buffer
// holds the format as the window does, without that byte.
TEST_F(TextureTest, EightBitXFormatsKeepTheUnusedByteButSampleAndBlendAsOpaque) {
  Texture* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, kUsageRenderTarget, kFmtX8R8G8B8, kPoolDefault, &texture), kOk);
  Surface* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), kOk);
  ASSERT_EQ(device_->ColorFill(level, nullptr, 0x00336699), kOk);
  EXPECT_EQ(Pixel(level, 1, 1), 0x00336699u);
  EXPECT_TRUE(Near(Sample(texture), 0xFF336699)) << std::hex << Sample(texture);

  // Over a destination whose unused byte is 0: SRC x DESTALPHA + DEST x INVDESTALPHA takes the
  // source alone, as with a destination alpha of 1.
  device_->SetRenderTarget(0, level);
  UseVertexColours();
  device_->SetRenderState(kRsAlphaBlendEnable, 1);
  device_->SetRenderState(kRsSrcBlend, kBlendDestAlpha);
  device_->SetRenderState(kRsDestBlend, kBlendInvDestAlpha);
  DrawRect(0, 0, 4, 4, 0x40FF0000);
  device_->SetRenderState(kRsAlphaBlendEnable, 0);
  EXPECT_EQ(Pixel(level, 2, 2) & 0xFFFFFF, 0xFF0000u);
  // The same blend into an A8R8G8B8 target with alpha 0 keeps the destination.
  device_->ColorFill(target_, nullptr, 0x00336699);
  device_->SetRenderTarget(0, target_);
  device_->SetRenderState(kRsAlphaBlendEnable, 1);
  DrawRect(0, 0, 4, 4, 0x40FF0000);
  device_->SetRenderState(kRsAlphaBlendEnable, 0);
  EXPECT_EQ(Pixel(target_, 2, 2), 0x00336699u);

  // A draw writes its alpha there too.
  ASSERT_EQ(device_->ColorFill(level, nullptr, 0x00336699), kOk);
  device_->SetRenderTarget(0, level);
  DrawRect(0, 0, 2, 2, 0x80123456);
  EXPECT_EQ(Pixel(level, 1, 1), 0x80123456u);
  EXPECT_EQ(Pixel(level, 3, 3), 0x00336699u);
  device_->SetRenderTarget(0, target_);

  // Copies: into another X8R8G8B8 surface the byte goes as it is; into an A8R8G8B8 texture the
  // format's alpha of 1 goes, over the copied rectangle only.
  Surface* x8 = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(4, 4, kFmtX8R8G8B8, kMultiSampleNone, 0, 1, &x8), kOk);
  ASSERT_EQ(device_->StretchRect(level, nullptr, x8, nullptr, kTexfNone), kOk);
  EXPECT_EQ(Pixel(x8, 1, 1), 0x80123456u);
  EXPECT_EQ(Pixel(x8, 3, 3), 0x00336699u);
  Texture* a8 = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, &a8), kOk);
  Surface* a8Level = nullptr;
  ASSERT_EQ(a8->GetSurfaceLevel(0, &a8Level), kOk);
  ASSERT_EQ(device_->ColorFill(a8Level, nullptr, 0x20ABCDEF), kOk);
  const Rect into{2, 2, 6, 6};
  ASSERT_EQ(device_->StretchRect(level, nullptr, a8Level, &into, kTexfNone), kOk);
  EXPECT_EQ(Pixel(a8Level, 3, 3), 0xFF123456u);
  EXPECT_EQ(Pixel(a8Level, 5, 5), 0xFF336699u);
  EXPECT_EQ(Pixel(a8Level, 1, 1), 0x20ABCDEFu);
  EXPECT_EQ(Pixel(a8Level, 6, 6), 0x20ABCDEFu);
  a8Level->Release();
  a8->Release();
  x8->Release();
  level->Release();
  texture->Release();

  Surface* back = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, kBackBufferMono, &back), kOk);
  SurfaceDesc desc{};
  back->GetDesc(&desc);
  if (desc.format == kFmtX8R8G8B8) {
    device_->ColorFill(back, nullptr, 0x00336699);
    EXPECT_EQ(Pixel(back, 1, 1), 0xFF336699u);
  }
  back->Release();
}

// A 16x16 pattern: each pixel names its position.
uint32_t PatternPixel(int x, int y) { return MakeArgb(255, x * 16, y * 16, 0x5A); }

void FillPattern(Surface* s, int size) {
  LockedRect locked{};
  ASSERT_EQ(s->LockRect(&locked, nullptr, 0), kOk);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch)[x] = PatternPixel(x, y);
  s->UnlockRect();
}

TEST_F(TextureTest, StretchRectCopiesScalesAndRefusesBadRectangles) {
  FillPattern(target_, 16);
  Surface* dest = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(16, 16, kFmtA8R8G8B8, kMultiSampleNone, 0, 1, &dest), kOk);
  ASSERT_EQ(device_->ColorFill(dest, nullptr, 0xFF000000), kOk);
  const Rect from{2, 3, 6, 7}, to{8, 8, 12, 12};
  ASSERT_EQ(device_->StretchRect(target_, &from, dest, &to, kTexfNone), kOk);
  EXPECT_EQ(Pixel(dest, 8, 8), PatternPixel(2, 3));
  EXPECT_EQ(Pixel(dest, 11, 11), PatternPixel(5, 6));
  EXPECT_EQ(Pixel(dest, 7, 8), 0xFF000000u);
  // Doubling with POINT repeats each source pixel.
  const Rect small{0, 0, 2, 2}, big{0, 0, 4, 4};
  ASSERT_EQ(device_->StretchRect(target_, &small, dest, &big, kTexfPoint), kOk);
  EXPECT_EQ(Pixel(dest, 0, 0), PatternPixel(0, 0));
  EXPECT_EQ(Pixel(dest, 1, 1), PatternPixel(0, 0));
  EXPECT_EQ(Pixel(dest, 2, 3), PatternPixel(1, 1));
  // A rectangle outside either surface fails and copies nothing.
  const Rect outside{12, 12, 20, 20};
  EXPECT_EQ(device_->StretchRect(target_, &outside, dest, &to, kTexfNone), kInvalidCall);
  EXPECT_EQ(device_->StretchRect(target_, &from, dest, &outside, kTexfNone), kInvalidCall);
  EXPECT_EQ(Pixel(dest, 8, 8), PatternPixel(2, 3));
  // Onto the back buffer too, converting the format.
  const Rect whole{0, 0, 16, 16};
  ASSERT_EQ(device_->StretchRect(target_, nullptr, backBuffer_, &whole, kTexfLinear), kOk);
  EXPECT_EQ(BackPixel(0, 0), PatternPixel(0, 0));
  EXPECT_EQ(BackPixel(15, 9), PatternPixel(15, 9));
  // Halving with LINEAR averages each 2x2 block.
  const Rect half{8, 8, 16, 16};
  ASSERT_EQ(device_->StretchRect(target_, nullptr, backBuffer_, &half, kTexfLinear), kOk);
  const uint32_t averaged = BackPixel(8, 8);
  EXPECT_NEAR(int((averaged >> 16) & 0xFF), 8, 1);
  EXPECT_NEAR(int((averaged >> 8) & 0xFF), 8, 1);
  dest->Release();
}

TEST_F(TextureTest, UpdateSurfaceAndGetRenderTargetDataMoveThePixels) {
  Surface* system = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(16, 16, kFmtA8R8G8B8, kPoolSystemMem, &system), kOk);
  FillPattern(system, 16);
  device_->ColorFill(target_, nullptr, 0xFF000000);
  const Rect part{4, 4, 8, 6};
  const Point at{1, 9};
  ASSERT_EQ(device_->UpdateSurface(system, &part, target_, &at), kOk);
  EXPECT_EQ(Pixel(target_, 1, 9), PatternPixel(4, 4));
  EXPECT_EQ(Pixel(target_, 4, 10), PatternPixel(7, 5));
  EXPECT_EQ(Pixel(target_, 5, 10), 0xFF000000u);
  const Point tooFar{14, 14};
  EXPECT_EQ(device_->UpdateSurface(system, &part, target_, &tooFar), kInvalidCall);

  // Drawn pixels come back to system memory.
  device_->SetRenderTarget(0, target_);
  device_->SetDepthStencilSurface(nullptr);
  UseVertexColours();
  DrawRect(10, 0, 12, 2, 0xFF00FF00);
  ASSERT_EQ(device_->GetRenderTargetData(target_, system), kOk);
  EXPECT_EQ(Pixel(system, 10, 0), 0xFF00FF00u);
  EXPECT_EQ(Pixel(system, 1, 9), PatternPixel(4, 4));
  EXPECT_EQ(Pixel(system, 0, 0), 0xFF000000u);
  Surface* wrongSize = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 8, kFmtA8R8G8B8, kPoolSystemMem, &wrongSize), kOk);
  EXPECT_EQ(device_->GetRenderTargetData(target_, wrongSize), kInvalidCall);
  wrongSize->Release();
  system->Release();
}

TEST_F(TextureTest, UpdateTextureCopiesMatchingLevels) {
  Texture* source = nullptr;
  Texture* dest = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 0, 0, kFmtA8R8G8B8, kPoolSystemMem, &source), kOk);
  ASSERT_EQ(device_->CreateTexture(4, 4, 0, 0, kFmtA8R8G8B8, kPoolDefault, &dest), kOk);
  EXPECT_EQ(source->GetLevelCount(), 4u);
  EXPECT_EQ(dest->GetLevelCount(), 3u);
  for (uint32_t level = 0; level < 4; ++level) {
    LockedRect locked{};
    source->LockRect(level, &locked, nullptr, 0);
    *static_cast<uint32_t*>(locked.bits) = 0xFF000000u | level;
    source->UnlockRect(level);
  }
  ASSERT_EQ(device_->UpdateTexture(source, dest), kOk);
  for (uint32_t level = 0; level < 3; ++level) {
    Surface* s = nullptr;
    dest->GetSurfaceLevel(level, &s);
    EXPECT_EQ(Pixel(s, 0, 0), 0xFF000000u | (level + 1)) << level;  // the 8x8 level is skipped
    s->Release();
  }
  EXPECT_EQ(device_->UpdateTexture(dest, source), kInvalidCall);  // the smaller cannot fill the larger
  dest->Release();
  source->Release();
}

// Bump environment mapping: stage 0's map gives (du, dv) per pixel, and stage 1 reads its texture
// at (u + m00 du + m10 dv, v + m01 du + m11 dv); the luminance form then scales stage 1's colour
// by the map's L x BUMPENVLSCALE + BUMPENVLOFFSET. A 4x4 quad over a 4x1 texture of four colours
// reads texel x at pixel x; a shift of half the texture reads texel x + 2 (wrapping).
TEST_F(TextureTest, BumpEnvironmentMappingMovesTheNextStagesLookup) {
  constexpr uint32_t kTexels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
  Texture* colours = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 1, 1, 0, kFmtA8R8G8B8, kPoolManaged, &colours), kOk);
  LockedRect locked{};
  ASSERT_EQ(colours->LockRect(0, &locked, nullptr, 0), kOk);
  std::memcpy(locked.bits, kTexels, sizeof(kTexels));
  colours->UnlockRect(0);
  auto f = [](float v) { uint32_t b; std::memcpy(&b, &v, 4); return b; };
  struct Case {
    const char* name;
    Format format;
    std::vector<uint8_t> texel;  // one texel of the map, every texel alike
    uint32_t op;
    float m00, m01, m10, m11, scale, offset;
    int shift;         // texels the lookup moves by
    float luminance;   // what the colour is multiplied by
  };
  const Case cases[] = {
      {"V8U8 du 0.5", kFmtV8U8, {64, 0}, kTopBumpEnvMap, 1, 0, 0, 1, 0, 0, 2, 1},
      {"V8U8 dv 0.5 through m10", kFmtV8U8, {0, 64}, kTopBumpEnvMap, 0, 0, 1, 0, 0, 0, 2, 1},
      {"V8U8 dv 0.5 through m11 only moves v", kFmtV8U8, {0, 64}, kTopBumpEnvMap, 1, 0, 0, 1, 0, 0, 0, 1},
      {"V8U8 du -0.25", kFmtV8U8, {0xE0, 0}, kTopBumpEnvMap, 1, 0, 0, 1, 0, 0, -1, 1},
      {"Q8W8V8U8 du 0.5", kFmtQ8W8V8U8, {64, 0, 0, 0}, kTopBumpEnvMap, 1, 0, 0, 1, 0, 0, 2, 1},
      {"L6V5U5 du 8/15", kFmtL6V5U5, {8, 0}, kTopBumpEnvMap, 1, 0, 0, 1, 0, 0, 2, 1},
      {"X8L8V8U8 luminance", kFmtX8L8V8U8, {64, 0, 128, 0}, kTopBumpEnvMapLuminance, 1, 0, 0, 1, 1, 0.25f, 2,
       128 / 255.0f + 0.25f},
      {"L6V5U5 luminance 32", kFmtL6V5U5, {8, 0x80}, kTopBumpEnvMapLuminance, 1, 0, 0, 1, 0.5f, 0, 2,
       32 / 63.0f * 0.5f},
  };
  device_->SetRenderState(kRsLighting, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Texture* map = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, c.format, kPoolManaged, &map), kOk);
    ASSERT_EQ(map->LockRect(0, &locked, nullptr, 0), kOk);
    const size_t bytes = c.format == kFmtV8U8 || c.format == kFmtL6V5U5 ? 2 : 4;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * bytes, c.texel.data(), bytes);
    map->UnlockRect(0);
    device_->SetTexture(0, map);
    device_->SetTexture(1, colours);
    for (uint32_t stage : {0u, 1u}) {
      device_->SetSamplerState(stage, kSampMinFilter, kTexfPoint);
      device_->SetSamplerState(stage, kSampMagFilter, kTexfPoint);
      device_->SetTextureStageState(stage, kTssTexCoordIndex, 0);
    }
    device_->SetTextureStageState(0, kTssColorOp, c.op);
    device_->SetTextureStageState(0, kTssColorArg1, kTaTexture);
    device_->SetTextureStageState(0, kTssColorArg2, kTaDiffuse);
    device_->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
    device_->SetTextureStageState(0, kTssAlphaArg1, kTaDiffuse);
    device_->SetTextureStageState(0, kTssBumpEnvMat00, f(c.m00));
    device_->SetTextureStageState(0, kTssBumpEnvMat01, f(c.m01));
    device_->SetTextureStageState(0, kTssBumpEnvMat10, f(c.m10));
    device_->SetTextureStageState(0, kTssBumpEnvMat11, f(c.m11));
    device_->SetTextureStageState(0, kTssBumpEnvLScale, f(c.scale));
    device_->SetTextureStageState(0, kTssBumpEnvLOffset, f(c.offset));
    device_->SetTextureStageState(1, kTssColorOp, kTopSelectArg1);
    device_->SetTextureStageState(1, kTssColorArg1, kTaTexture);
    device_->SetTextureStageState(1, kTssAlphaOp, kTopSelectArg1);
    device_->SetTextureStageState(1, kTssAlphaArg1, kTaTexture);
    device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0, 1.0f, 0);
    DrawRect(0, 0, 4, 4, 0xFFFFFFFF);
    for (int x = 0; x < 4; ++x) {
      const uint32_t texel = kTexels[(x + c.shift + 4) % 4];
      uint32_t expected = 0xFF000000;
      for (int shift = 0; shift < 24; shift += 8)
        expected |= uint32_t(std::lround(((texel >> shift) & 0xFF) * std::min(c.luminance, 1.0f))) << shift;
      EXPECT_TRUE(Near(BackPixel(x, 1), expected)) << x << ": " << std::hex << BackPixel(x, 1) << " not " << expected;
    }
    device_->SetTexture(0, nullptr);
    device_->SetTexture(1, nullptr);
    map->Release();
  }
  device_->SetTextureStageState(1, kTssColorOp, kTopDisable);
  device_->SetTextureStageState(1, kTssAlphaOp, kTopDisable);
  colours->Release();
}

// UpdateTexture copies the source's dirty regions alone and then cleans them. A new texture is
// dirty all over; a lock dirties its rectangle unless it is NO_DIRTY_UPDATE; AddDirtyRect adds
// one. Regions are kept in the top level's pixels and scaled to the others (level 1: halved,
// widened to whole texels), and a lock of a lower level dirties its rectangle scaled up.
TEST_F(TextureTest, UpdateTextureCopiesOnlyTheDirtyRegions) {
  Texture* source = nullptr;
  Texture* dest = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 2, 0, kFmtA8R8G8B8, kPoolSystemMem, &source), kOk);
  ASSERT_EQ(device_->CreateTexture(8, 8, 2, 0, kFmtA8R8G8B8, kPoolDefault, &dest), kOk);
  auto fill = [&](uint32_t level, const Rect* rect, uint32_t flags, uint32_t color) {
    LockedRect locked{};
    ASSERT_EQ(source->LockRect(level, &locked, rect, flags), kOk);
    const uint32_t size = 8 >> level;
    const Rect r = rect ? *rect : Rect{0, 0, int32_t(size), int32_t(size)};
    for (int y = 0; y < r.bottom - r.top; ++y)
      for (int x = 0; x < r.right - r.left; ++x)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &color, 4);
    source->UnlockRect(level);
  };
  auto at = [&](uint32_t level, int x, int y) {
    Surface* s = nullptr;
    dest->GetSurfaceLevel(level, &s);
    const uint32_t value = Pixel(s, x, y);
    s->Release();
    return value;
  };
  constexpr uint32_t kA = 0xFF0000AA, kB = 0xFF0000BB, kC = 0xFF0000CC, kD = 0xFF0000DD;
  fill(0, nullptr, kLockNoDirtyUpdate, kA);  // new: dirty all over anyway
  fill(1, nullptr, kLockNoDirtyUpdate, kA);
  ASSERT_EQ(device_->UpdateTexture(source, dest), kOk);
  EXPECT_EQ(at(0, 7, 7), kA);
  EXPECT_EQ(at(1, 3, 3), kA);

  fill(0, nullptr, kLockNoDirtyUpdate, kB);
  fill(1, nullptr, kLockNoDirtyUpdate, kB);
  ASSERT_EQ(device_->UpdateTexture(source, dest), kOk);
  EXPECT_EQ(at(0, 0, 0), kA) << "nothing dirty: nothing copied";
  EXPECT_EQ(at(1, 0, 0), kA);

  const Rect quarter{0, 0, 4, 4};
  ASSERT_EQ(source->AddDirtyRect(&quarter), kOk);
  ASSERT_EQ(device_->UpdateTexture(source, dest), kOk);
  EXPECT_EQ(at(0, 3, 3), kB);
  EXPECT_EQ(at(0, 4, 3), kA);
  EXPECT_EQ(at(0, 3, 4), kA);
  EXPECT_EQ(at(1, 1, 1), kB);
  EXPECT_EQ(at(1, 2, 1), kA);
  ASSERT_EQ(device_->UpdateTexture(source, dest), kOk);  // cleaned by the copy
  EXPECT_EQ(at(0, 5, 5), kA);

  const Rect corner{7, 7, 8, 8};
  fill(0, &corner, 0, kC);  // level 0 at (7, 7); level 1's (3, 3) holds B
  ASSERT_EQ(device_->UpdateTexture(source, dest), kOk);
  EXPECT_EQ(at(0, 7, 7), kC);
  EXPECT_EQ(at(0, 6, 6), kA);
  EXPECT_EQ(at(1, 3, 3), kB);
  const Rect lower{0, 2, 1, 3};
  fill(1, &lower, 0, kD);  // level 0 dirtied at (0..1, 4..5)
  ASSERT_EQ(device_->UpdateTexture(source, dest), kOk);
  EXPECT_EQ(at(1, 0, 2), kD);
  EXPECT_EQ(at(0, 1, 5), kB);
  EXPECT_EQ(at(0, 2, 5), kA);
  EXPECT_EQ(at(1, 1, 2), kA);

  ASSERT_EQ(source->AddDirtyRect(nullptr), kOk);  // all of it
  ASSERT_EQ(device_->UpdateTexture(source, dest), kOk);
  EXPECT_EQ(at(0, 6, 6), kB);
  EXPECT_EQ(at(1, 3, 0), kB);
  dest->Release();
  source->Release();
}

// A level's first lock, before anything was written to it, reads zero and keeps what the lock
// does not write; what it wrote is there at the next lock, sampled or read back. First locks at
// once (of a format without alpha, and of one with alpha while another holds the device's zeroed
// block), and one of a texture released while it is locked, each keep their own pixels.
TEST_F(TextureTest, FirstLocksOfNewLevelsKeepTheirPixelsForLaterLocks) {
  Texture* partial = nullptr;
  Texture* whole = nullptr;
  Texture* alongside = nullptr;
  Texture* dropped = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, kFmtA8R8G8B8, kPoolManaged, &partial), kOk);
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, kFmtR5G6B5, kPoolManaged, &whole), kOk);
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &alongside), kOk);
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &dropped), kOk);
  LockedRect locked{};
  ASSERT_EQ(dropped->LockRect(0, &locked, nullptr, 0), kOk);
  std::memset(locked.bits, 0x7F, size_t(locked.pitch) * 4);
  dropped->Release();  // still locked

  LockedRect inner{}, all{};
  const Rect r{2, 2, 4, 4};
  ASSERT_EQ(partial->LockRect(0, &inner, &r, 0), kOk);
  ASSERT_EQ(whole->LockRect(0, &all, nullptr, 0), kOk);  // while the first is still locked
  LockedRect other{};
  ASSERT_EQ(alongside->LockRect(0, &other, nullptr, 0), kOk);  // the block is lent to the first
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint32_t* texel = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(other.bits) + y * other.pitch) + x;
      EXPECT_EQ(*texel, 0u);
      *texel = 0xFF0000FFu;
    }
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(inner.bits) + y * inner.pitch), 0u);
    for (int x = 0; x < 2; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(inner.bits) + y * inner.pitch)[x] = 0xFF102030u + uint32_t(y * 2 + x);
  }
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(all.bits) + y * all.pitch)[x] = 0xF800;
  partial->UnlockRect(0);
  whole->UnlockRect(0);
  alongside->UnlockRect(0);

  EXPECT_TRUE(Near(Sample(whole), 0xFFFF0000u)) << std::hex << Sample(whole);
  EXPECT_TRUE(Near(Sample(alongside), 0xFF0000FFu)) << std::hex << Sample(alongside);
  Surface* level = nullptr;
  ASSERT_EQ(partial->GetSurfaceLevel(0, &level), kOk);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool written = x >= 2 && x < 4 && y >= 2 && y < 4;
      EXPECT_EQ(Pixel(level, x, y), written ? 0xFF102030u + uint32_t((y - 2) * 2 + (x - 2)) : 0u) << x << "," << y;
    }
  level->Release();
  // Written again through a lock of its own: the earlier pixels are still under it.
  ASSERT_EQ(partial->LockRect(0, &locked, nullptr, 0), kOk);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + 3 * locked.pitch)[3], 0xFF102033u);
  reinterpret_cast<uint32_t*>(locked.bits)[0] = 0xFF00FF00u;
  partial->UnlockRect(0);
  ASSERT_EQ(partial->GetSurfaceLevel(0, &level), kOk);
  EXPECT_EQ(Pixel(level, 0, 0), 0xFF00FF00u);
  EXPECT_EQ(Pixel(level, 2, 2), 0xFF102030u);
  level->Release();
  partial->Release();
  whole->Release();
  alongside->Release();
}

TEST_F(TextureTest, SurfacesOfTexturesShareTheTexturesReferenceCount) {
  Texture* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, &texture), kOk);
  Surface* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), kOk);
  EXPECT_EQ(texture->AddRef(), 3u);
  EXPECT_EQ(texture->Release(), 2u);
  // A bound texture level survives the engine's last release until it is unbound.
  ASSERT_EQ(device_->SetRenderTarget(0, level), kOk);
  level->Release();
  EXPECT_EQ(texture->Release(), 0u);
  device_->Clear(0, nullptr, kClearTarget, 0xFF00FF00, 1.0f, 0);
  Surface* current = nullptr;
  ASSERT_EQ(device_->GetRenderTarget(0, &current), kOk);
  EXPECT_EQ(Pixel(current, 2, 2), 0xFF00FF00u);
  current->Release();
  ASSERT_EQ(device_->SetRenderTarget(0, backBuffer_), kOk);
}

TEST_F(TextureTest, GetDcHandsOutThirtyTwoBitPixelsForSixteenBitSurfaces) {
  Surface* s = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 4, kFmtR5G6B5, kPoolSystemMem, &s), kOk);
  LockedRect dc{};
  ASSERT_EQ(s->GetDC(&dc), kOk);
  EXPECT_EQ(dc.pitch, 16);
  reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dc.bits) + dc.pitch)[2] = 0x00FF0000;
  EXPECT_EQ(s->LockRect(&dc, nullptr, 0), kInvalidCall);  // busy until ReleaseDC
  ASSERT_EQ(s->ReleaseDC(), kOk);
  LockedRect locked{};
  ASSERT_EQ(s->LockRect(&locked, nullptr, kLockReadOnly), kOk);
  uint16_t value = 0;
  std::memcpy(&value, static_cast<uint8_t*>(locked.bits) + locked.pitch + 4, 2);
  EXPECT_EQ(value, 0xF800);
  s->UnlockRect();
  s->Release();
}

TEST_F(TextureTest, CubeFacesAreRenderTargetsAndSampleInDirect3DOrientation) {
  CubeTexture* cube = nullptr;
  ASSERT_EQ(device_->CreateCubeTexture(4, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, &cube), kOk);
  const Color faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  for (uint32_t face = 0; face < 6; ++face) {
    Surface* s = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(CubeFace(face), 0, &s), kOk);
    ASSERT_EQ(device_->SetRenderTarget(0, s), kOk);
    device_->SetDepthStencilSurface(nullptr);
    device_->Clear(0, nullptr, kClearTarget, faces[face], 1.0f, 0);
    // Mark the face's top-left texel so the orientation shows.
    const Rect corner{0, 0, 1, 1};
    device_->Clear(1, &corner, kClearTarget, 0xFFFFFFFF, 1.0f, 0);
    EXPECT_EQ(Pixel(s, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(s, 3, 3), faces[face]);
    s->Release();
  }
  // On +X, u = (-z/x + 1)/2 and v = (-y/x + 1)/2: (1, 0.75, 0.75) reads the top-left texel.
  struct CubeVertex { float x, y, z, rhw; uint32_t color; float u, v, w; };
  auto sample = [&](float dy, float dz) {
    const CubeVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 1, dy, dz}, {1.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 1, dy, dz},
                                {-0.5f, 1.5f, 0.5f, 1, 0xFFFFFFFF, 1, dy, dz}, {1.5f, 1.5f, 0.5f, 1, 0xFFFFFFFF, 1, dy, dz}};
    device_->SetRenderTarget(0, target_);
    device_->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    device_->SetTexture(0, cube);
    device_->SetRenderState(kRsLighting, 0);
    device_->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
    device_->SetTextureStageState(0, kTssColorArg1, kTaTexture);
    device_->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
    device_->SetTextureStageState(0, kTssAlphaArg1, kTaTexture);
    device_->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfTex1 | FvfTexCoordSize3(0));
    device_->DrawPrimitiveUP(kPtTriangleStrip, 2, quad, sizeof(CubeVertex));
    device_->SetTexture(0, nullptr);
    return Pixel(target_, 0, 0);
  };
  EXPECT_EQ(sample(0.75f, 0.75f), 0xFFFFFFFFu);
  EXPECT_EQ(sample(-0.75f, -0.75f), faces[kCubeFacePositiveX]);
  device_->SetRenderTarget(0, backBuffer_);
  cube->Release();
}

TEST_F(TextureTest, VolumesLockBySliceAndSampleInEitherFormat) {
  struct VolumeVertex { float x, y, z, rhw; uint32_t color; float u, v, w; };
  auto sample = [&](VolumeTexture* volume, float w) {
    const VolumeVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0.5f, 0.5f, w}, {1.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0.5f, 0.5f, w},
                                  {-0.5f, 1.5f, 0.5f, 1, 0xFFFFFFFF, 0.5f, 0.5f, w}, {1.5f, 1.5f, 0.5f, 1, 0xFFFFFFFF, 0.5f, 0.5f, w}};
    device_->SetRenderTarget(0, target_);
    device_->SetDepthStencilSurface(nullptr);
    device_->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    device_->SetTexture(0, volume);
    device_->SetRenderState(kRsLighting, 0);
    device_->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
    device_->SetTextureStageState(0, kTssColorArg1, kTaTexture);
    device_->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
    device_->SetTextureStageState(0, kTssAlphaArg1, kTaTexture);
    device_->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfTex1 | FvfTexCoordSize3(0));
    device_->DrawPrimitiveUP(kPtTriangleStrip, 2, quad, sizeof(VolumeVertex));
    device_->SetTexture(0, nullptr);
    return Pixel(target_, 0, 0);
  };
  // Slice 0 red, slice 1 green: plain pixels, then DXT1 blocks (colour 0 of every block).
  const uint8_t dxtRed[8] = {0x00, 0xF8, 0, 0, 0, 0, 0, 0}, dxtGreen[8] = {0xE0, 0x07, 0, 0, 0, 0, 0, 0};
  for (Format format : {kFmtA8R8G8B8, kFmtDXT1}) {
    VolumeTexture* volume = nullptr;
    ASSERT_EQ(device_->CreateVolumeTexture(4, 4, 2, 1, 0, format, kPoolManaged, &volume), kOk);
    LockedBox box{};
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), kOk);
    for (int slice = 0; slice < 2; ++slice) {
      uint8_t* bits = static_cast<uint8_t*>(box.bits) + slice * box.slicePitch;
      if (format == kFmtDXT1) {
        std::memcpy(bits, slice ? dxtGreen : dxtRed, 8);
      } else {
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(bits + y * box.rowPitch)[x] = slice ? 0xFF00FF00u : 0xFFFF0000u;
      }
    }
    ASSERT_EQ(volume->UnlockBox(0), kOk);
    EXPECT_EQ(sample(volume, 0.25f), 0xFFFF0000u) << format;
    EXPECT_EQ(sample(volume, 0.75f), 0xFF00FF00u) << format;
    volume->Release();
  }
}

TEST_F(TextureTest, AutomaticMipmapsShowOneLevelAndFollowItsChanges) {
  Texture* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 0, kUsageAutoGenMipmap, kFmtA8R8G8B8, kPoolManaged, &texture), kOk);
  EXPECT_EQ(texture->GetLevelCount(), 1u);
  Surface* level1 = nullptr;
  EXPECT_EQ(texture->GetSurfaceLevel(1, &level1), kInvalidCall);
  LockedRect locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch)[x] = x < 2 ? 0xFFFFFFFFu : 0xFF000000u;
  texture->UnlockRect(0);
  // A one-pixel quad over the whole texture reads the 1x1 level: the average.
  device_->SetSamplerState(0, kSampMinFilter, kTexfLinear);
  device_->SetSamplerState(0, kSampMipFilter, kTexfPoint);
  device_->SetRenderTarget(0, target_);
  device_->SetDepthStencilSurface(nullptr);
  device_->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
  device_->SetTexture(0, texture);
  device_->SetRenderState(kRsLighting, 0);
  device_->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
  device_->SetTextureStageState(0, kTssColorArg1, kTaTexture);
  DrawRect(0, 0, 1, 1, 0xFFFFFFFF);
  device_->SetTexture(0, nullptr);
  const uint32_t average = Pixel(target_, 0, 0);
  EXPECT_NEAR(int((average >> 8) & 0xFF), 128, 2);
  texture->Release();
}

}  // namespace
}  // namespace gfxtest
