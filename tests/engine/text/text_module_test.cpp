// The text module against a recording device: the font texture's layout and contents, the quads
// each draw makes (rasterised here the way the device's rules place them), the batches, the
// state blocks around a draw, the settings and the colours adopted from the core.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/checklist.h"
#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/text/string_commands.h"
#include "engine/text/text_module.h"
#include "engine/text/text_state.h"
#include "fake_device.h"
#include "platform/gdi/gdi.h"

namespace gfx = platform::gfx;

namespace {

fake::Device* g_Device = nullptr;
fake::Direct3D* g_Direct3D = nullptr;
int g_Error = 0;

const char kDemoLine[] = "Use the up and down arrow keys to move the camera";

std::string Take(char* text) {
  std::string out = text ? text : "<null>";
  if (text) AllocOrFreeBlock(&text, 0);
  return out;
}

class TextModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Device = new fake::Device();
    g_Direct3D = new fake::Direct3D();
    g_TextDeviceSource = [] { return static_cast<gfx::Device*>(g_Device); };
    g_Device->direct3D = g_Direct3D;
    ResetCoreData();
    g_CoreData.AllocOrFreeCallback = AllocOrFreeBlock;
    Start();
  }

  void Start() {
    TextConstructor(nullptr);
    TextSetErrorHandler(&g_Error);
    TextPassCoreData(&g_CoreData);
  }

  void TearDown() override {
    TextDestructor();
    g_TextDeviceSource = nullptr;
    EXPECT_EQ(g_Direct3D->Release(), 0u);  // the module gave back its reference
    delete g_Device;
    EXPECT_EQ(fake::Texture::Live(), 0);
    EXPECT_EQ(fake::VertexBuffer::Live(), 0);
    EXPECT_EQ(fake::StateBlock::Live(), 0);
    FreeChecklist();
  }

  static std::vector<TextScreenVertex> ScreenVertices(const fake::Draw& draw) {
    std::vector<TextScreenVertex> v(draw.vertices.size() / sizeof(TextScreenVertex));
    std::memcpy(v.data(), draw.vertices.data(), v.size() * sizeof(TextScreenVertex));
    return v;
  }
  static std::vector<TextWorldVertex> WorldVertices(const fake::Draw& draw) {
    std::vector<TextWorldVertex> v(draw.vertices.size() / sizeof(TextWorldVertex));
    std::memcpy(v.data(), draw.vertices.data(), v.size() * sizeof(TextWorldVertex));
    return v;
  }
  static fake::Texture* FontTexture() { return static_cast<fake::Texture*>(g_FontTexture); }
};

// What the device shows for the screen quads of the draws, over black: pixel (i, j) is covered
// by a quad from X0 to X1 when X0 <= i < X1 (pixel centres on whole numbers), sampled at its
// centre from the 4-4-4-4 texture, modulated by the vertex colour and alpha-blended.
std::vector<uint32_t> Rasterise(const std::vector<fake::Draw>& draws, int width, int height) {
  std::vector<uint32_t> image(static_cast<size_t>(width) * height, 0);
  const fake::Texture* texture = static_cast<fake::Texture*>(g_FontTexture);
  const int side = static_cast<int>(texture->side);
  for (const fake::Draw& draw : draws) {
    std::vector<TextScreenVertex> v(draw.vertices.size() / sizeof(TextScreenVertex));
    std::memcpy(v.data(), draw.vertices.data(), v.size() * sizeof(TextScreenVertex));
    for (size_t q = 0; q + 6 <= v.size(); q += 6) {
      const TextScreenVertex& topLeft = v[q + 1];
      const TextScreenVertex& bottomRight = v[q + 2];
      const float x0 = topLeft.X, y0 = topLeft.Y, x1 = bottomRight.X, y1 = bottomRight.Y;
      for (int j = std::max(0, static_cast<int>(std::ceil(y0))); j < height && j < y1; ++j) {
        for (int i = std::max(0, static_cast<int>(std::ceil(x0))); i < width && i < x1; ++i) {
          const float u = topLeft.U + (i - x0) / (x1 - x0) * (bottomRight.U - topLeft.U);
          const float t = topLeft.V + (j - y0) / (y1 - y0) * (bottomRight.V - topLeft.V);
          const int tx = static_cast<int>(u * side), ty = static_cast<int>(t * side);
          EXPECT_TRUE(tx >= 0 && tx < side && ty >= 0 && ty < side) << "sampled outside the texture";
          if (tx < 0 || tx >= side || ty < 0 || ty >= side) continue;
          const uint16_t texel = texture->Texel16(tx, ty);
          const float alpha = (texel >> 12) / 15.0f * (topLeft.Color >> 24) / 255.0f;
          if (alpha <= 0.0f) continue;
          uint32_t out = 0xFF000000;
          for (int c = 0; c < 3; ++c) {
            const float tex = ((texel >> (8 - 4 * c)) & 0xF) / 15.0f;
            const float vertex = ((topLeft.Color >> (16 - 8 * c)) & 0xFF) / 255.0f;
            const float dest = ((image[j * width + i] >> (16 - 8 * c)) & 0xFF) / 255.0f;
            const float value = tex * vertex * alpha + dest * (1.0f - alpha);
            out |= static_cast<uint32_t>(value * 255.0f + 0.5f) << (16 - 8 * c);
          }
          image[j * width + i] = out;
        }
      }
    }
  }
  return image;
}

TEST_F(TextModuleTest, FixedsysCellIsEightByFifteenAndEveryGlyphLiesInsideTheTexture) {
  EXPECT_EQ(GetTextWidth("A"), 8);
  EXPECT_EQ(GetTextHeight("A"), 15);
  EXPECT_EQ(GetTextWidth("\xC9\xFF"), 16);  // codes above 127 come from the table like the rest
  EXPECT_EQ(g_FontTextureFormat, gfx::kFmtA4R4G4B4);
  // 224 cells 24 pixels apart need 21 rows of 17: more than 256 pixels, so the texture grows.
  EXPECT_EQ(g_FontTextureSide, 512);
  ASSERT_NE(FontTexture(), nullptr);
  EXPECT_EQ(FontTexture()->side, 512u);
  for (int code = 32; code < 256; ++code) {
    const GlyphEntry& g = g_Glyphs[code - 32];
    ASSERT_TRUE(g.inTexture) << code;
    EXPECT_LE(g.uR, 1.0f) << code;
    EXPECT_LE(g.vB, 1.0f) << code;
    EXPECT_FLOAT_EQ((g.uR - g.uL) * 512, 9.0f);
    EXPECT_FLOAT_EQ((g.vB - g.vT) * 512, 16.0f);
  }
  // Ink of the letter 'A' is white with full alpha inside its cell (the ink colour comes from
  // the vertices while no paper colour is baked in), and nothing lies between the cells.
  const GlyphEntry& a = g_Glyphs['A' - 32];
  int inked = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 9; ++x) {
      const uint16_t texel = FontTexture()->Texel16(static_cast<uint32_t>(a.uL * 512) + x, static_cast<uint32_t>(a.vT * 512) + y);
      if (texel) {
        ++inked;
        EXPECT_EQ(texel, 0xFFFF);
      }
    }
  EXPECT_GT(inked, 10);
  EXPECT_EQ(FontTexture()->Texel16(static_cast<uint32_t>(a.uR * 512) + 3, static_cast<uint32_t>(a.vT * 512) + 5), 0);
}

TEST_F(TextModuleTest, GlyphsThatFindNoRoomAreLeftOutNeverSampledOutside) {
  struct Case { uint32_t largest; int side; bool allFit; };
  for (const Case& c : {Case{256, 256, false}, Case{512, 512, true}, Case{4096, 512, true}}) {
    SCOPED_TRACE(c.largest);
    g_Device->maxTextureWidth = c.largest;
    SetTextToBold();
    EXPECT_EQ(g_FontTextureSide, c.side);
    int fitted = 0;
    for (const GlyphEntry& g : g_Glyphs) {
      if (!g.inTexture) continue;
      ++fitted;
      EXPECT_LE(g.vB, 1.0f);
      EXPECT_LE(g.uR, 1.0f);
    }
    EXPECT_EQ(fitted == kGlyphCount, c.allFit);
    EXPECT_GT(fitted, 100);
    // A glyph left out still measures, and draws nothing.
    g_Device->draws.clear();
    TextAt(0, 0, "\xFF");
    EXPECT_EQ(GetTextWidth("\xFF"), g_Glyphs[255 - 32].advance);
    EXPECT_EQ(g_Device->draws.size(), c.allFit ? 1u : 0u);
  }
}

TEST_F(TextModuleTest, DemoLineInksOnlyTheMeasuredBoxInTheInkColour) {
  g_CoreData.InkColor = 0xFFFFFFFF;
  TextAt(0, 0, kDemoLine);
  const int width = GetTextWidth(kDemoLine), height = GetTextHeight(kDemoLine);
  EXPECT_EQ(width, 49 * 8);
  EXPECT_EQ(height, 15);
  ASSERT_EQ(g_Device->draws.size(), 1u);
  const fake::Draw& draw = g_Device->draws[0];
  EXPECT_EQ(draw.type, gfx::kPtTriangleList);
  EXPECT_EQ(draw.primitives, 98u);  // 49 glyphs, spaces included
  EXPECT_EQ(draw.fvf, kTextScreenFvf);
  EXPECT_EQ(draw.stride, sizeof(TextScreenVertex));
  EXPECT_EQ(draw.states.at({fake::kTextureBinding, 0, 0}), reinterpret_cast<uintptr_t>(g_FontTexture));
  EXPECT_EQ(draw.states.at({fake::kRender, 0, gfx::kRsAlphaBlendEnable}), 1u);
  EXPECT_EQ(draw.states.at({fake::kRender, 0, gfx::kRsZEnable}), 0u);
  const auto vertices = ScreenVertices(draw);
  EXPECT_FLOAT_EQ(vertices[1].X, -0.5f);
  EXPECT_FLOAT_EQ(vertices[1].Y, -0.5f);
  EXPECT_FLOAT_EQ(vertices[0].Z, 0.9f);
  EXPECT_FLOAT_EQ(vertices[0].Rhw, 1.0f);
  EXPECT_EQ(vertices[0].Color, 0xFFFFFFFFu);

  const int canvasWidth = 640, canvasHeight = 480;
  const std::vector<uint32_t> image = Rasterise(g_Device->draws, canvasWidth, canvasHeight);
  int inked = 0, right = 0, bottom = 0;
  for (int y = 0; y < canvasHeight; ++y)
    for (int x = 0; x < canvasWidth; ++x) {
      const uint32_t pixel = image[y * canvasWidth + x];
      if (pixel == 0) continue;
      ++inked;
      right = std::max(right, x);
      bottom = std::max(bottom, y);
      ASSERT_LT(x, width);
      ASSERT_LT(y, height);
      ASSERT_EQ(pixel, 0xFFFFFFFFu) << x << "," << y;  // binary ink, exactly the ink colour
    }
  EXPECT_GT(inked, 300);
  EXPECT_GT(right, width - 8);  // the last 'a' is there
  EXPECT_GT(bottom, 8);

  // Another ink colour, taken from the core: the vertices carry it.
  g_CoreData.InkColor = 0xFF20C040;
  g_Device->draws.clear();
  TextAt(100, 200, "Use");
  const std::vector<uint32_t> green = Rasterise(g_Device->draws, canvasWidth, canvasHeight);
  int greenInk = 0;
  for (int y = 0; y < canvasHeight; ++y)
    for (int x = 0; x < canvasWidth; ++x) {
      const uint32_t pixel = green[y * canvasWidth + x];
      if (!pixel) continue;
      ++greenInk;
      EXPECT_TRUE(x >= 100 && x < 124 && y >= 200 && y < 215) << x << "," << y;
      EXPECT_EQ(pixel, 0xFF20C040u);
    }
  EXPECT_GT(greenInk, 20);
}

TEST_F(TextModuleTest, FiftyGlyphsFillOneBatchAndFiftyOneMakeTwoDraws) {
  struct Case { size_t length; std::vector<uint32_t> primitives; };
  for (const Case& c : {Case{0, {}}, Case{1, {2}}, Case{49, {98}}, Case{50, {100}}, Case{51, {100, 2}},
                        Case{101, {100, 100, 2}}}) {
    SCOPED_TRACE(c.length);
    TextAt(0, 0, "");  // colours settled
    g_Device->draws.clear();
    g_Device->lastVertexBuffer->lockFlags.clear();
    const int capturesBefore = static_cast<fake::StateBlock*>(g_SavedStateBlock)->captures;
    TextAt(0, 0, std::string(c.length, 'x').c_str());
    std::vector<uint32_t> primitives;
    for (const fake::Draw& d : g_Device->draws) primitives.push_back(d.primitives);
    EXPECT_EQ(primitives, c.primitives);
    EXPECT_EQ(static_cast<fake::StateBlock*>(g_SavedStateBlock)->captures, capturesBefore + 1);
    EXPECT_FALSE(g_Device->lastVertexBuffer->locked);
    EXPECT_FALSE(g_Device->lastVertexBuffer->lockFlags.empty());
    for (uint32_t flags : g_Device->lastVertexBuffer->lockFlags) EXPECT_EQ(flags, gfx::kLockDiscard);
  }
  g_Device->draws.clear();
  TextAt(0, 0, nullptr);
  CenterTextAt(0, 0, nullptr);
  DrawText3D(nullptr);
  EXPECT_TRUE(g_Device->draws.empty());
}

TEST_F(TextModuleTest, LineFeedReturnsToTheCallsXAndOtherControlCodesAreSkipped) {
  TextAt(10, 20, "A\nB\rC\tD");
  ASSERT_EQ(g_Device->draws.size(), 1u);
  const auto v = ScreenVertices(g_Device->draws[0]);
  ASSERT_EQ(v.size(), 4u * 6);
  EXPECT_FLOAT_EQ(v[1].X, 9.5f);
  EXPECT_FLOAT_EQ(v[1].Y, 19.5f);
  EXPECT_FLOAT_EQ(v[7].X, 9.5f);          // B: back to x = 10
  EXPECT_FLOAT_EQ(v[7].Y, 19.5f + 16.0f);  // down by the space glyph's cell
  EXPECT_FLOAT_EQ(v[13].X, 17.5f);         // C: the carriage return did not move the pen
  EXPECT_FLOAT_EQ(v[19].X, 25.5f);
  EXPECT_EQ(GetTextWidth("A\nB"), 16);  // every character counts, whatever the line

  g_Device->draws.clear();
  CenterTextAt(100, 0, "ABCD");
  EXPECT_FLOAT_EQ(ScreenVertices(g_Device->draws.at(0))[1].X, 100 - 16 - 0.5f);
}

// The text starts half its width to the left of x, in the machine's 32-bit arithmetic: a place
// far off the left edge wraps as it does there and is no fault.
TEST_F(TextModuleTest, CenteredTextStartsHalfItsWidthLeftOfXAlsoAtTheEdgesOfTheIntegers) {
  const int width = GetTextWidth("ABCD");
  ASSERT_EQ(width, 32);
  for (const int x : {100, 0, -7, INT_MIN, INT_MIN + 3, INT_MAX}) {
    SCOPED_TRACE(x);
    const auto left = static_cast<int32_t>(static_cast<uint32_t>(int64_t{x} - width / 2));
    g_Device->draws.clear();
    CenterTextAt(x, 0, "ABCD");
    ASSERT_EQ(g_Device->draws.size(), 1u);
    EXPECT_FLOAT_EQ(ScreenVertices(g_Device->draws[0])[1].X, static_cast<float>(left) - 0.5f);
  }
}

// A text wider than the integers hold is measured as the 32-bit machine sums, wrapping.
TEST_F(TextModuleTest, WidthOfATextWiderThanTheIntegersWraps) {
  SetTextSize(100);
  SetTextToBold();
  const int advance = GetTextWidth("W");
  ASSERT_GT(advance, 0);
  const size_t count = size_t{INT32_MAX} / static_cast<size_t>(advance) + 1000;
  const std::string wide(count, 'W');
  EXPECT_EQ(GetTextWidth(wide.c_str()), static_cast<int32_t>(static_cast<uint32_t>(count * advance)));
  EXPECT_LT(GetTextWidth(wide.c_str()), 0);
}

TEST_F(TextModuleTest, TextIn3DNeverRunsPastItsVertexBuffer) {
  const gfx::Matrix before = {{{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1}}};
  g_Device->SetTransform(gfx::kTsWorld, &before);
  g_Device->SetRenderState(gfx::kRsCullMode, gfx::kCullCw);
  DrawText3D(std::string(100, 'W').c_str());
  // 262 vertices fit the buffer: batches of 43 glyphs (258 vertices).
  std::vector<uint32_t> primitives;
  for (const fake::Draw& d : g_Device->draws) {
    primitives.push_back(d.primitives);
    EXPECT_EQ(d.fvf, kTextWorldFvf);
    EXPECT_EQ(d.stride, sizeof(TextWorldVertex));
    EXPECT_LE(d.vertices.size(), kTextVertexBufferBytes);
    EXPECT_EQ(d.states.at({fake::kRender, 0, gfx::kRsCullMode}), gfx::kCullNone);
    EXPECT_FLOAT_EQ(d.world._11, 1.0f);  // the positional block's matrix
    EXPECT_FLOAT_EQ(d.world._41, 0.0f);
  }
  EXPECT_EQ(primitives, (std::vector<uint32_t>{86, 86, 28}));
  const auto first = WorldVertices(g_Device->draws[0]);
  EXPECT_FLOAT_EQ(first[2].X, 0.9f);  // (uR - uL) x side / 10: the 9-texel cell
  EXPECT_FLOAT_EQ(first[1].Y, 1.6f);
  EXPECT_FLOAT_EQ(first[6].X, first[2].X);  // the next glyph starts where this quad ends
  EXPECT_FLOAT_EQ(first[0].Nz, -1.0f);
  EXPECT_EQ(g_Device->world._41, 5.0f);  // the world transform is put back
  EXPECT_EQ(g_Device->Get(fake::kRender, 0, gfx::kRsCullMode), gfx::kCullCw);
}

TEST_F(TextModuleTest, StateBlocksRestoreExactlyWhatTheTextChanged) {
  g_Device->SetRenderState(gfx::kRsCullMode, gfx::kCullCw);
  g_Device->SetRenderState(gfx::kRsZEnable, 1);
  g_Device->SetRenderState(gfx::kRsFogEnable, 1);
  g_Device->SetTextureStageState(1, gfx::kTssColorOp, gfx::kTopModulate);
  g_Device->SetSamplerState(0, gfx::kSampMinFilter, gfx::kTexfPoint);
  const auto before = g_Device->current;
  TextAt(0, 0, "state");
  const auto& during = g_Device->draws.at(0).states;
  EXPECT_EQ(during.at({fake::kRender, 0, gfx::kRsCullMode}), gfx::kCullCcw);
  EXPECT_EQ(during.at({fake::kRender, 0, gfx::kRsFogEnable}), 0u);
  EXPECT_EQ(during.at({fake::kStage, 1, gfx::kTssColorOp}), gfx::kTopDisable);
  EXPECT_EQ(during.at({fake::kStage, 0, gfx::kTssColorArg1}), gfx::kTaTexture);
  EXPECT_EQ(during.at({fake::kSampler, 0, gfx::kSampMinFilter}), gfx::kTexfLinear);
  EXPECT_EQ(during.at({fake::kSampler, 0, gfx::kSampMipFilter}), gfx::kTexfNone);
  for (const auto& [key, value] : before) EXPECT_EQ(g_Device->current.at(key), value);
  EXPECT_EQ(g_Device->vertexShader, nullptr);
  EXPECT_EQ(g_Device->fvf, kTextScreenFvf);
  // The saved and text blocks hold the same settings.
  EXPECT_EQ(static_cast<fake::StateBlock*>(g_SavedStateBlock)->states.size(),
            static_cast<fake::StateBlock*>(g_TextStateBlock)->states.size());
  SetTextToOpaque();
  g_Device->draws.clear();
  TextAt(0, 0, "x");
  EXPECT_EQ(g_Device->draws.at(0).states.at({fake::kRender, 0, gfx::kRsAlphaBlendEnable}), 0u);
}

TEST_F(TextModuleTest, SettingsRebuildOnlyWhenTheyChange) {
  EXPECT_EQ(Take(GetTextFontName()), "fixedsys");
  EXPECT_EQ(GetTextSize(), 12);
  const size_t builds = g_Device->texturesMade.size();
  SetTextSize(12);
  EXPECT_EQ(g_Device->texturesMade.size(), builds);
  SetTextSize(150);
  EXPECT_EQ(GetTextSize(), 100);
  SetTextSize(150);  // 150 is not the stored 100: built again
  EXPECT_EQ(g_Device->texturesMade.size(), builds + 2);
  // A letter taller than 40 asks for 1024; the 224 cells of this size need 2048.
  EXPECT_EQ(g_FontTextureSide, 2048);
  for (const GlyphEntry& g : g_Glyphs) EXPECT_TRUE(g.inTexture);
  SetTextToBoldItalic();
  EXPECT_EQ(GetTextStyle(), 3);
  SetTextToItalic();
  EXPECT_EQ(GetTextStyle(), 1);
  SetTextToBold();
  EXPECT_EQ(GetTextStyle(), 2);
  SetTextToNormal();
  EXPECT_EQ(GetTextStyle(), 0);
  EXPECT_EQ(GetTextBackgroundType(), 0);
  ApiSetTextOpaque();
  EXPECT_EQ(GetTextBackgroundType(), 1);
  ApiSetTextTransparent();
  EXPECT_EQ(GetTextBackgroundType(), 0);

  const std::string longName(120, 'q');
  SetTextFontName(longName.c_str());  // the face buffer keeps 79 characters
  EXPECT_EQ(Take(GetTextFontName()), std::string(79, 'q'));
  SetTextFont(nullptr, 0);
  SetTextFontName(nullptr);
  EXPECT_EQ(Take(GetTextFontName()), std::string(79, 'q'));
  SetTextFont("Courier New", 0);
  EXPECT_EQ(Take(GetTextFontName()), "Courier New");
  EXPECT_GT(GetTextWidth("abc"), 0);
  EXPECT_EQ(GetTextWidth(nullptr), 0);
  EXPECT_EQ(GetTextHeight(nullptr), 0);
  EXPECT_EQ(MeasureTextHeight("\x01\x02"), 0);  // control codes have no glyph
}

TEST_F(TextModuleTest, CoreColoursAreAdoptedBeforeEachDraw) {
  const size_t builds = g_Device->texturesMade.size();
  TextAt(0, 0, "a");  // the core's paper 0 differs from the module's first paper: rebuilt
  EXPECT_EQ(g_Device->texturesMade.size(), builds + 1);
  TextAt(0, 0, "a");
  EXPECT_EQ(g_Device->texturesMade.size(), builds + 1);
  SetTextInkColor(255, 1, 2, 3);
  g_Device->draws.clear();
  TextAt(0, 0, "a");  // the core's ink differs again and wins; no rebuild while paper is 0
  EXPECT_EQ(g_Device->texturesMade.size(), builds + 1);
  EXPECT_EQ(ScreenVertices(g_Device->draws.at(0))[0].Color, 0xFFFFFFFFu);
  g_CoreData.InkColor = 0;
  g_Device->draws.clear();
  TextAt(0, 0, "a");
  EXPECT_EQ(ScreenVertices(g_Device->draws.at(0))[0].Color, 0xFF010101u);
  // A paper colour bakes the ink into the texture and the vertices turn white.
  g_CoreData.InkColor = 0xFFFF0000;
  g_CoreData.PaperColor = 0xFF0000FF;
  SetTextToOpaque();
  g_Device->draws.clear();
  TextAt(0, 0, "a");
  EXPECT_EQ(ScreenVertices(g_Device->draws.at(0))[0].Color, 0xFFFFFFFFu);
  std::set<uint16_t> texels;
  for (size_t i = 0; i < FontTexture()->texels.size(); i += 2) texels.insert(FontTexture()->Texel16(i / 2 % 512, i / 2 / 512));
  EXPECT_EQ(texels, (std::set<uint16_t>{0x000F, 0xFF00}));  // paper blue, ink red at full alpha
}

TEST_F(TextModuleTest, FontTextureFormatIsTheFirstTheDeviceAccepts) {
  struct Case { std::set<uint32_t> accepted; gfx::Format chosen; bool filled; };
  for (const Case& c : {Case{{gfx::kFmtA8R8G8B8, gfx::kFmtA1R5G5B5}, gfx::kFmtA1R5G5B5, true},
                        Case{{gfx::kFmtA8R8G8B8}, gfx::kFmtA8R8G8B8, false}, Case{{}, gfx::kFmtG16R16, false}}) {
    TextDestructor();
    g_Direct3D->acceptedTextureFormats = c.accepted;
    Start();
    EXPECT_EQ(g_FontTextureFormat, c.chosen);
    ASSERT_NE(FontTexture(), nullptr);
    EXPECT_EQ(FontTexture()->locks, c.filled ? 1 : 0);  // only 16-bit formats are filled
  }
}

TEST_F(TextModuleTest, DeviceResetBringsBackTheDefaults) {
  SetTextSize(30);
  SetTextFontName("Arial");
  TextRefreshD3D(0);
  EXPECT_EQ(fake::Texture::Live(), 0);
  EXPECT_EQ(fake::VertexBuffer::Live(), 0);
  EXPECT_EQ(g_FontTexture, nullptr);
  g_Device->draws.clear();
  TextAt(0, 0, "released");  // nothing to draw with: nothing happens
  EXPECT_TRUE(g_Device->draws.empty());
  TextRefreshD3D(1);
  EXPECT_EQ(Take(GetTextFontName()), "fixedsys");
  EXPECT_EQ(GetTextSize(), 12);
  EXPECT_EQ(GetTextWidth("A"), 8);
  TextAt(0, 0, "back");
  EXPECT_EQ(g_Device->draws.size(), 1u);
}

// The constructor makes sure of 256 bytes the way every command does, so the buffer has room for
// 256 (a string of 256 characters and its terminator) and such a string needs no new buffer.
TEST_F(TextModuleTest, ConstructorMakesSureOfTheWorkBufferLikeEveryCommand) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(g_TextWorkBufferSize, 257);
    const char* buffer = g_TextWorkBuffer;
    EXPECT_EQ(Take(MakeUpperString(std::string(256, 'k').c_str())), std::string(256, 'K'));
    EXPECT_EQ(g_TextWorkBuffer, buffer);
    TextRefreshD3D(0);
    TextRefreshD3D(1);
  }
}

TEST_F(TextModuleTest, FailedTextureOrBufferIsReportedAndDrawsNothing) {
  for (int which = 0; which < 2; ++which) {
    TextDestructor();
    g_Device->failTextures = which == 0;
    g_Device->failVertexBuffers = which == 1;
    Start();
    g_Device->draws.clear();
    TextAt(0, 0, "no texture");
    DrawText3D("no texture");
    EXPECT_TRUE(g_Device->draws.empty());
    EXPECT_EQ(GetTextWidth("A"), 8);  // the glyph table is still measured
  }
  g_Device->failTextures = g_Device->failVertexBuffers = false;
  EXPECT_EQ(g_Error, 0);  // no numbered error: creation failures are only reported
}

TEST_F(TextModuleTest, DoubleByteFontsDrawWithGdiOnTheTarget) {
  fake::Surface* target = new fake::Surface(200, 50);
  g_CoreData.CurrentTarget = target;
  SetTextFont("fixedsys", 128);
  EXPECT_EQ(g_TextDoubleByte, 1);
  g_Device->draws.clear();
  TextAt(5, 5, "abc");
  EXPECT_TRUE(g_Device->draws.empty());
  EXPECT_EQ(target->dcs, 1);
  int inked = 0;
  for (uint32_t p : target->pixels) inked += (p & 0xFFFFFF) != 0;
  EXPECT_GT(inked, 10);
  // A later request for character set 0 keeps the double-byte set.
  SetTextFont("fixedsys", 0);
  EXPECT_EQ(g_TextDoubleByte, 1);
  ASSERT_TRUE(g_TextGdiFont);
  EXPECT_EQ(g_TextGdiFont->Metrics().charSet, 128);
  g_CoreData.CurrentTarget = nullptr;
  target->Release();
  g_RememberedCharacterSet = 0;  // the set is remembered for the whole run: reset for the others
}

TEST_F(TextModuleTest, FontFamiliesGoToTheChecklist) {
  PerformChecklistForFonts();
  const std::vector<std::string> families = platform::gdi::ListFontFamilies();
  ASSERT_EQ(g_CoreData.ChecklistCount, static_cast<int>(families.size()));
  EXPECT_EQ(g_CoreData.ChecklistHasEntries, 1);
  EXPECT_EQ(g_CoreData.ChecklistHasStrings, 1);
  EXPECT_EQ(g_CoreData.ChecklistHasValues, 0);
  bool fixedsys = false;
  for (int i = 0; i < g_CoreData.ChecklistCount; ++i) {
    EXPECT_EQ(std::string(g_CoreData.ChecklistEntries[i].String), families[i]);
    fixedsys = fixedsys || families[i] == "Fixedsys";
  }
  EXPECT_TRUE(fixedsys);
}

TEST(TextModuleParts, PositionVectorsAndSlots) {
  PositionalBlock block;
  std::memset(&block, 0x7F, sizeof block);
  InitPositionVectors(&block);
  EXPECT_EQ(block.Look.z, 1.0f);
  EXPECT_EQ(block.Up.y, 1.0f);
  EXPECT_EQ(block.Right.x, 1.0f);
  EXPECT_EQ(block.Matrix._44, 0.0f);
  EXPECT_EQ(block.Flag, 0);
  const float position[4] = {1, 2, 3, 4};
  const TextScreenVertex v = MakeTextScreenVertex(position, 0xFF112233, 0.25f, 0.5f);
  EXPECT_EQ(v.Rhw, 4.0f);
  EXPECT_EQ(v.Color, 0xFF112233u);
  ModuleFunctionTable table;
  FillTextSlots(table);
  EXPECT_EQ(table.g_TextAt, &ApiTextAt);
  EXPECT_EQ(table.g_SetTextFont, &ApiSetTextFont);
  EXPECT_EQ(table.g_SetTextColor, &ApiSetTextColor);
  EXPECT_EQ(table.g_GetTextWidth, &ApiGetTextWidth);
  EXPECT_EQ(table.g_GetTextHeight, &ApiGetTextHeight);
  EXPECT_EQ(table.g_TextRefreshD3D, &ApiTextRefreshD3D);
  EXPECT_NE(table.g_TextConstructor, nullptr);
}

}  // namespace
