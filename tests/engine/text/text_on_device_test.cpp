// The text module on the real graphics device: the demonstration line drawn into a lockable back
// buffer inks only the box its width and height report, in the ink colour, and a proportional
// face stands on the screen as the face itself renders it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/text/text_module.h"
#include "engine/text/text_state.h"
#include "platform/gdi/gdi.h"
#include "platform/gfx/device.h"
#include "platform/win/window.h"
#include "tests/support/device_window.h"
#include "tests/support/face_ink.h"

namespace gdi = platform::gdi;
namespace gfx = platform::gfx;
namespace pw = platform::win;

namespace {

gfx::Device* g_RealDevice = nullptr;

class TextOnDeviceTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kWidth = 640, kHeight = 480;

  void SetUp() override {
    ASSERT_TRUE(korvex_test::OpenDeviceWindow({"korvex-text-test", kWidth, kHeight, false, true}, &window_,
                                              &direct3D_, &g_RealDevice));
    ASSERT_EQ(g_RealDevice->GetBackBuffer(0, 0, gfx::kBackBufferMono, &backBuffer_), gfx::kOk);
    ResetCoreData();
    g_CoreData.AllocOrFreeCallback = AllocOrFreeBlock;
    g_CoreData.CurrentTarget = backBuffer_;
    g_TextDeviceSource = [] { return g_RealDevice; };
    TextConstructor(nullptr);
    TextPassCoreData(&g_CoreData);
  }

  void TearDown() override {
    TextDestructor();
    g_TextDeviceSource = nullptr;
    if (backBuffer_) backBuffer_->Release();
    // The module let go of everything.
    EXPECT_EQ(korvex_test::CloseDeviceWindow(&window_, &direct3D_, &g_RealDevice), 0u);
  }

  std::vector<uint32_t> ReadBackBuffer() {
    std::vector<uint32_t> pixels(kWidth * kHeight, 0xDEADBEEF);
    gfx::LockedRect locked{};
    if (backBuffer_->LockRect(&locked, nullptr, gfx::kLockReadOnly) != gfx::kOk) return pixels;
    for (uint32_t y = 0; y < kHeight; ++y)
      std::memcpy(&pixels[y * kWidth], static_cast<uint8_t*>(locked.bits) + y * locked.pitch, kWidth * 4);
    backBuffer_->UnlockRect();
    return pixels;
  }

  pw::Window* window_ = nullptr;
  gfx::Direct3D* direct3D_ = nullptr;
  gfx::Surface* backBuffer_ = nullptr;
};

TEST_F(TextOnDeviceTest, DemoLineInksOnlyItsMeasuredBoxInTheInkColour) {
  const char* line = "Use the up and down arrow keys to move the camera";
  struct Case { uint32_t ink; int x, y; };
  for (const Case& c : {Case{0xFFFFFFFF, 0, 0}, Case{0xFF30C050, 17, 200}}) {
    SCOPED_TRACE(c.ink);
    g_CoreData.InkColor = c.ink;
    ASSERT_EQ(g_RealDevice->BeginScene(), gfx::kOk);
    g_RealDevice->Clear(0, nullptr, gfx::kClearTarget, 0xFF000000, 1.0f, 0);
    TextAt(c.x, c.y, line);
    ASSERT_EQ(g_RealDevice->EndScene(), gfx::kOk);
    const int width = GetTextWidth(line), height = GetTextHeight(line);
    EXPECT_EQ(width, 49 * 8);  // the Fixedsys cell is 8 by 15
    EXPECT_EQ(height, 15);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    int inked = 0, right = 0;
    for (int y = 0; y < static_cast<int>(kHeight); ++y)
      for (int x = 0; x < static_cast<int>(kWidth); ++x) {
        const uint32_t pixel = pixels[y * kWidth + x] & 0xFFFFFF;
        if (pixel == 0) continue;
        ++inked;
        right = std::max(right, x);
        ASSERT_TRUE(x >= c.x && x < c.x + width && y >= c.y && y < c.y + height) << x << "," << y;
        ASSERT_EQ(pixel, c.ink & 0xFFFFFF) << x << "," << y;
      }
    EXPECT_GT(inked, 300);
    EXPECT_GT(right, c.x + width - 8);
  }
}

// The ink of `text` as the face renders it, each character at the pen that the design advances
// before it moved, on the baseline `ascent` below y, and cut to its cell (advance + 1 by cell
// height + 1 pixels). Also gives each character's advance.
std::set<std::pair<int, int>> FaceInk(const std::string& file, int em, const std::string& text, int x, int y,
                                      int ascent, int cellHeight, std::vector<int>* advances) {
  std::set<std::pair<int, int>> ink;
  int pen = x;
  for (const char c : text) {
    const korvex_test::FaceGlyph glyph =
        korvex_test::RenderFaceGlyph(file, em, static_cast<unsigned char>(c), pen, y + ascent);
    // A glyph's quad is its cell, one pixel wider and taller than its extent.
    for (const auto& [px, py] : glyph.ink)
      if (px >= pen && px <= pen + glyph.advance && py >= y && py <= y + cellHeight) ink.insert({px, py});
    advances->push_back(glyph.advance);
    pen += glyph.advance;
  }
  return ink;
}

// A proportional face through the font texture onto the device: on the screen stands exactly
// the ink the face itself has for each character, in the ink colour, at pens moved by the face's
// design advances; what a face inks outside a character's cell (the overhang of a 'W', the tail
// of a 'j' left of its pen) is cut, since each quad is the cell. Once a font was made with a
// character set other than 0, sizes are points: 24 points at the screen's 96 dots per inch ask
// the face for an em of 32 pixels.
TEST_F(TextOnDeviceTest, ProportionalTextIsTheFacesOwnInkAtEachPen) {
  SetTextSize(24);
  SetTextFont("Arial", 1);
  SetTextFont("Arial", 0);
  ASSERT_TRUE(g_TextGdiFont);
  gdi::DeviceContext screen;
  const int em = (24 * screen.GetDeviceCaps(gdi::CapsLogPixelsY) + 36) / 72;
  EXPECT_EQ(em, 32);
  struct Case { const char* text; uint32_t ink; int x, y; };
  for (const Case& c : {Case{"Hg@Qy", 0xFFFFFFFF, 20, 30}, Case{"Wave, jolly fox!", 0xFF40E0A0, 133, 301}}) {
    SCOPED_TRACE(c.text);
    std::vector<int> advances;
    const std::set<std::pair<int, int>> expected =
        FaceInk(g_TextGdiFont->FontFile(), em, c.text, c.x, c.y, g_TextGdiFont->Metrics().ascent,
                g_TextGdiFont->Metrics().height, &advances);
    ASSERT_EQ(advances.size(), std::strlen(c.text));
    int width = 0;
    for (size_t i = 0; i < advances.size(); ++i) {
      EXPECT_EQ(GetTextWidth(std::string(1, c.text[i]).c_str()), advances[i]) << c.text[i];
      width += advances[i];
    }
    EXPECT_EQ(GetTextWidth(c.text), width);

    g_CoreData.InkColor = c.ink;
    ASSERT_EQ(g_RealDevice->BeginScene(), gfx::kOk);
    g_RealDevice->Clear(0, nullptr, gfx::kClearTarget, 0xFF000000, 1.0f, 0);
    TextAt(c.x, c.y, c.text);
    ASSERT_EQ(g_RealDevice->EndScene(), gfx::kOk);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    std::set<std::pair<int, int>> drawn;
    int otherColour = 0;
    for (int y = 0; y < static_cast<int>(kHeight); ++y)
      for (int x = 0; x < static_cast<int>(kWidth); ++x) {
        const uint32_t pixel = pixels[y * kWidth + x] & 0xFFFFFF;
        if (pixel == 0) continue;
        drawn.insert({x, y});
        otherColour += pixel != (c.ink & 0xFFFFFF);
      }
    EXPECT_GT(expected.size(), 200u);
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(otherColour, 0);
  }
  g_RememberedCharacterSet = 0;  // the set is remembered for the run: forget it for the other tests
}

// Screen text leaves out the transparent part of each glyph's cell where alpha 0 keeps the
// target as it was: over a patterned target, every glyph (32 to 255) at whole and odd positions
// gives the same picture as the whole cells, drawn when a separate alpha blend with the same
// factors is on (which blends alike but lets nothing be left out), with fewer fragments.
TEST_F(TextOnDeviceTest, ScreenTextLeavingOutTransparentTexelsKeepsThePicture) {
  std::string glyphs;
  for (int code = 32; code < 256; ++code) {
    glyphs += static_cast<char>(code);
    if (code % 64 == 63) glyphs += '\n';
  }
  struct Case { const char* text; uint32_t ink; int x, y; };
  const Case cases[] = {{"Use the up and down arrow keys to move the camera", 0xFFFFFFFF, 0, 0},
                        {"Use the up and down arrow keys to move the camera", 0xFF30C050, 17, 203},
                        {glyphs.c_str(), 0xFFF08020, 3, 61}};
  auto draw = [&](const Case& c, bool separateAlpha, uint64_t* fragments, uint64_t* primitives) {
    g_CoreData.InkColor = c.ink;
    EXPECT_EQ(g_RealDevice->BeginScene(), gfx::kOk);
    g_RealDevice->Clear(0, nullptr, gfx::kClearTarget, 0xFF406080, 1.0f, 0);
    for (int i = 0; i < 96; ++i) {  // a pattern that blended colour would show on
      const gfx::Rect r{(i % 12) * 53, (i / 12) * 61, (i % 12) * 53 + 29, (i / 12) * 61 + 37};
      g_RealDevice->Clear(1, &r, gfx::kClearTarget, 0xFF000000u | (uint32_t(i) * 2654435761u >> 8), 1.0f, 0);
    }
    g_RealDevice->SetRenderState(gfx::kRsSeparateAlphaBlendEnable, separateAlpha ? 1 : 0);
    g_RealDevice->SetRenderState(gfx::kRsSrcBlendAlpha, gfx::kBlendSrcAlpha);
    g_RealDevice->SetRenderState(gfx::kRsDestBlendAlpha, gfx::kBlendInvSrcAlpha);
    g_RealDevice->TakePassLog(nullptr, 0);
    g_RealDevice->SetPassCounting(true);
    TextAt(c.x, c.y, c.text);
    g_RealDevice->SetPassCounting(false);
    std::vector<gfx::Device::PassEntry> log(4096);
    log.resize(g_RealDevice->TakePassLog(log.data(), uint32_t(log.size())));
    *fragments = *primitives = 0;
    for (const gfx::Device::PassEntry& e : log)
      if (e.kind == gfx::Device::PassEntry::kDraw) *fragments += e.pixels, *primitives += e.primitives;
    g_RealDevice->SetRenderState(gfx::kRsSeparateAlphaBlendEnable, 0);
    EXPECT_EQ(g_RealDevice->EndScene(), gfx::kOk);
    return ReadBackBuffer();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    uint64_t wholeFragments = 0, wholePrimitives = 0, inkFragments = 0, inkPrimitives = 0;
    const std::vector<uint32_t> whole = draw(c, true, &wholeFragments, &wholePrimitives);
    const std::vector<uint32_t> ink = draw(c, false, &inkFragments, &inkPrimitives);
    int differing = 0, changed = 0;
    for (size_t i = 0; i < whole.size(); ++i) differing += (whole[i] & 0xFFFFFF) != (ink[i] & 0xFFFFFF);
    for (size_t i = 0; i < whole.size(); ++i) changed += (whole[i] & 0xFFFFFF) == (c.ink & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
    EXPECT_GT(changed, 300);  // the text is there
    EXPECT_EQ(inkPrimitives, wholePrimitives);  // a quad per glyph all the same
    EXPECT_GT(wholeFragments, 0u);
    EXPECT_LT(inkFragments * 10, wholeFragments * 7) << inkFragments << " of " << wholeFragments;
  }
}

}  // namespace

namespace {

TEST_F(TextOnDeviceTest, DoubleByteTextIsDrawnWithGdiOnTheBackBuffer) {
  SetTextFont("fixedsys", 128);
  g_CoreData.InkColor = 0xFFFF8000;
  ASSERT_EQ(g_RealDevice->BeginScene(), gfx::kOk);
  g_RealDevice->Clear(0, nullptr, gfx::kClearTarget, 0xFF000000, 1.0f, 0);
  TextAt(40, 30, "abc");
  ASSERT_EQ(g_RealDevice->EndScene(), gfx::kOk);
  const std::vector<uint32_t> pixels = ReadBackBuffer();
  int inked = 0;
  for (int y = 0; y < static_cast<int>(kHeight); ++y)
    for (int x = 0; x < static_cast<int>(kWidth); ++x) {
      const uint32_t pixel = pixels[y * kWidth + x] & 0xFFFFFF;
      if (!pixel) continue;
      ++inked;
      EXPECT_TRUE(x >= 40 && x < 40 + 3 * 16 && y >= 30 && y < 30 + 32) << x << "," << y;
      EXPECT_EQ(pixel, 0xFF8000u);
    }
  EXPECT_GT(inked, 10);
  g_RememberedCharacterSet = 0;  // the set is remembered for the run: forget it for the other tests
}

}  // namespace
