// The font texture: every glyph of the current GDI font rendered once, white on black, into a
// bitmap, laid out in rows, and packed into a texture with a table of glyph rectangles and
// widths; then the vertex buffer and the two state blocks that surround every draw.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/runtime_error.h"
#include "engine/text/text_state.h"
#include "platform/gfx/formats.h"

namespace gdi = platform::gdi;
namespace gfx = platform::gfx;

// Turns the current text settings into the objects a draw needs: a GDI font, a glyph table, a
// texture, a vertex buffer and two state blocks. RebuildFontTexture runs the whole path: the
// glyphs are laid out to settle the texture side, drawn into a 32-bit bitmap, and that bitmap is
// read for both the texels and the ink bounds. The state blocks come after the texture, because
// they record its pointer. Settings and results live in globals, and the release functions null
// what they free so that they can be called repeatedly.
gfx::Texture* g_FontTexture = nullptr;
gfx::Format g_FontTextureFormat = gfx::kFmtA4R4G4B4;
int g_FontTextureSide = 0;
// The allowed side divided by the wanted side, or 1 when the wanted side fits: 1024 wanted with
// 512 allowed gives 0.5.
float g_FontTextureScale = 1.0f;
GlyphEntry g_Glyphs[kGlyphCount] = {};
gfx::VertexBuffer* g_TextVertexBuffer = nullptr;
gfx::StateBlock* g_SavedStateBlock = nullptr;
gfx::StateBlock* g_TextStateBlock = nullptr;

namespace {

bool IsDoubleByteCharacterSet(int characterSet) {
  return characterSet == 128 || characterSet == 129 || characterSet == 134 || characterSet == 136;
}

// The GDI font of the current settings. A request for character set 0 after a non-zero one
// keeps the earlier set (and then sizes the font in points).
gdi::FontHandle CreateTextGdiFont(const gdi::DeviceContext& dc, int weight, unsigned size) {
  int height = 0;
  int characterSet = 0;
  if (g_TextCharacterSet != 0) {
    // GDI takes a positive height as the height of the character cell, and the negative one in the
    // last branch as the height of the characters without internal leading.
    height = static_cast<int>(size);
    characterSet = g_TextCharacterSet;
    g_RememberedCharacterSet = g_TextCharacterSet;
  } else if (g_RememberedCharacterSet == 0) {
    height = static_cast<int>(static_cast<float>(size) * g_FontTextureScale);
  } else {
    const int pixelsPerInch =
        static_cast<int>(static_cast<float>(dc.GetDeviceCaps(gdi::CapsLogPixelsY)) * g_FontTextureScale);
    // Points become pixels at 72 points to the inch: size 12 at 96 pixels per inch and scale 1
    // gives a height of -16.
    height = -gdi::MulDiv(static_cast<int>(size), pixelsPerInch, 72);
    characterSet = g_RememberedCharacterSet;
  }
  // This reads the remembered set, which the first branch has just updated, so the flag stays on
  // when a request for set 0 follows a double-byte one.
  g_TextDoubleByte = IsDoubleByteCharacterSet(g_RememberedCharacterSet) ? 1 : 0;
  return gdi::CreateFont(height, 0, 0, 0, weight, g_TextItalic != 0, false, false, characterSet,
                         gdi::OutDefaultPrecision, gdi::ClipDefaultPrecision,
                         gdi::QualityNonAntialiased, gdi::PitchVariable, g_TextFaceName);
}

struct GlyphPlace {
  int x, y;       // pen position of the cell
  int cx, cy;     // the cell (widened for italics)
  // Both are 0 for upright text. For italics, shift moves the drawing start to the right and
  // reduce is taken off the advance again: a cell 32 high gives 4 and 8.
  int shift, reduce;
  bool fits;
};

// Pen rows across a texture of `side`; false when some glyph ran below its bottom.
bool LayOutGlyphs(const gdi::DeviceContext& dc, int side, std::vector<GlyphPlace>& places) {
  // Clearing the places lets the caller repeat the layout with a larger side, and leaves shift and
  // reduce at 0 for upright text.
  places.assign(kGlyphCount, {});
  int x = 0, y = 0;
  bool allFit = true;
  for (int i = 0; i < kGlyphCount; ++i) {
    const char c = static_cast<char>(kFirstGlyphCode + i);
    gdi::Size extent;
    dc.GetTextExtentPoint32(&c, 1, &extent);
    GlyphPlace& p = places[i];
    p.cx = extent.cx;
    p.cy = extent.cy;
    if (g_TextItalic) {
      p.shift = p.cy / 8;
      p.reduce = p.cy / 4;
      // Slanted glyphs lean out of their measured cell, so the cell gets wider: a text size of 24
      // adds 24 / 3 + 5 = 13.
      p.cx += static_cast<int>(g_TextSize / 3 + 5);
    }
    // The extra 1 is the additional texel that the glyph's rectangle covers on its right. With
    // side 256 and cx 15, a pen at 240 still fits, while one at 241 starts a new row.
    if (x + p.cx + 1 > side) {
      x = 0;
      y += p.cy + 2;
    }
    p.x = x;
    p.y = y;
    // Later steps read cx + 1 by cy + 1 texels from the bitmap, so a place counts as fitting only
    // when that whole area lies inside it.
    p.fits = y + p.cy + 1 <= side && p.cx + 1 <= side;
    allFit = allFit && p.fits;
    // The gap must stay at 2 or more: the rectangle reaches one texel past the cell, and this
    // leaves at least one spare texel before the next glyph.
    x += p.cx + (g_TextCharacterSet == 0 ? 16 : 2);
  }
  return allFit;
}

// Packs the white-on-black glyph bitmap into 4-4-4-4 texels: the grey level becomes the alpha,
// the colour is white, or the ink (and the paper behind) when it is baked in.
void FillSixteenBitTexture(const gdi::Bitmap& glyphs, int side) {
  // Keeps the top four bits of red, green and blue and drops the alpha: 0xFF8040 becomes 0xF84.
  auto pack12 = [](uint32_t argb) {
    return static_cast<uint16_t>(((argb >> 16 & 0xFF) / 16) << 8 | ((argb >> 8 & 0xFF) / 16) << 4 |
                                 ((argb & 0xFF) / 16));
  };
  uint16_t ink12 = 0xFFF, paper12 = 0;
  // With a zero paper colour the ink stays white, so the texture stage's modulate gives the text
  // its vertex colour.
  if (g_TextPaperColor != 0) {
    ink12 = pack12(g_TextInkColor);
    paper12 = g_TextOpaque ? pack12(g_TextPaperColor) : 0;
  }
  gfx::LockedRect locked{};
  if (gfx::Failed(g_FontTexture->LockRect(0, &locked, nullptr, 0)) || !locked.bits) return;
  for (int row = 0; row < side; ++row) {
    // The bitmap and the locked texture each have their own row pitch, so each row start is
    // computed separately instead of running on from the last.
    const uint8_t* source = glyphs.Bits() + static_cast<size_t>(row) * glyphs.Pitch();
    auto* texel = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.bits) +
                                              static_cast<ptrdiff_t>(row) * locked.pitch);
    for (int column = 0; column < side; ++column) {
      const uint16_t grey = source[column * 4] >> 4;  // the blue channel's top four bits
      // A grey of 9 with white ink gives 0x9FFF. Paper texels keep an alpha of 0 even when they
      // carry a colour.
      texel[column] = grey ? static_cast<uint16_t>(grey << 12 | ink12) : paper12;
    }
  }
  g_FontTexture->UnlockRect(0);
}

// The texels of the cell that FillSixteenBitTexture gives a non-zero alpha (top four bits of
// the blue channel set), grown by one texel and kept inside the cell.
void FindGlyphInk(const gdi::Bitmap& glyphs, const GlyphPlace& place, GlyphEntry& glyph) {
  // The same extra texel as in the texture rectangle, so the ink bounds and the rectangle describe
  // the same area. The bounds count from the cell's top left corner.
  const int width = place.cx + 1, height = place.cy + 1;
  int left = width, top = height, right = 0, bottom = 0;
  for (int row = 0; row < height; ++row) {
    const uint8_t* source = glyphs.Bits() + static_cast<size_t>(place.y + row) * glyphs.Pitch() + place.x * 4;
    for (int column = 0; column < width; ++column) {
      if (!(source[column * 4] >> 4)) continue;
      // Right and bottom are exclusive. Ink in columns 3 to 7 gives 3 and 8, which the growth
      // below turns into 2 and 9 if the cell is wide enough.
      left = std::min(left, column), right = std::max(right, column + 1);
      top = std::min(top, row), bottom = std::max(bottom, row + 1);
    }
  }
  // Any inked texel makes right at least 1, so 0 means a blank glyph such as the space; it gets an
  // empty rectangle.
  if (right == 0) {
    glyph.inkLeft = glyph.inkTop = glyph.inkRight = glyph.inkBottom = 0;
    return;
  }
  glyph.inkLeft = std::max(left - 1, 0), glyph.inkTop = std::max(top - 1, 0);
  glyph.inkRight = std::min(right + 1, width), glyph.inkBottom = std::min(bottom + 1, height);
}

// Runs between BeginStateBlock and EndStateBlock, where the device records these calls instead of
// applying them. Both blocks are recorded from this one list, so a state added here is covered by
// both.
void RecordTextStates() {
  gfx::Device* d = g_TextDevice;
  d->SetTexture(0, g_FontTexture);
  // Opaque text is drawn without blending, which lets the paper colour show although its texels
  // have an alpha of 0.
  d->SetRenderState(gfx::kRsAlphaBlendEnable, g_TextOpaque ? 0 : 1);
  d->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendSrcAlpha);
  d->SetRenderState(gfx::kRsDestBlend, gfx::kBlendInvSrcAlpha);
  d->SetRenderState(gfx::kRsFillMode, gfx::kFillSolid);
  d->SetRenderState(gfx::kRsCullMode, gfx::kCullCcw);
  d->SetRenderState(gfx::kRsZEnable, gfx::kZbFalse);
  d->SetRenderState(gfx::kRsStencilEnable, 0);
  d->SetRenderState(gfx::kRsClipping, 1);
  d->SetRenderState(gfx::kRsVertexBlend, gfx::kVbfDisable);
  d->SetRenderState(gfx::kRsIndexedVertexBlendEnable, 0);
  d->SetRenderState(gfx::kRsFogEnable, 0);
  d->SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopModulate);
  d->SetTextureStageState(0, gfx::kTssColorArg1, gfx::kTaTexture);
  d->SetTextureStageState(0, gfx::kTssColorArg2, gfx::kTaDiffuse);
  d->SetTextureStageState(0, gfx::kTssAlphaOp, gfx::kTopModulate);
  d->SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaTexture);
  d->SetTextureStageState(0, gfx::kTssAlphaArg2, gfx::kTaDiffuse);
  d->SetSamplerState(0, gfx::kSampMinFilter, gfx::kTexfLinear);
  d->SetSamplerState(0, gfx::kSampMagFilter, gfx::kTexfLinear);
  d->SetSamplerState(0, gfx::kSampMipFilter, gfx::kTexfNone);
  d->SetTextureStageState(0, gfx::kTssTexCoordIndex, 0);
  d->SetTextureStageState(0, gfx::kTssTextureTransformFlags, gfx::kTtffDisable);
  d->SetTextureStageState(1, gfx::kTssColorOp, gfx::kTopDisable);
}

}  // namespace

int FontTextureFormatBits(uint32_t format) { return platform::gfx::FormatBits(format); }

// Asks the device about each format in order of preference and leaves the first accepted one in
// g_FontTextureFormat. Without a Direct3D object the default set before the loop stands.
void ChooseFontTextureFormat() {
  gfx::Format adapterFormat = gfx::kFmtX8R8G8B8;  // when no target is set yet
  if (g_TextCoreData && g_TextCoreData->CurrentTarget) {
    gfx::SurfaceDesc desc{};
    if (gfx::Succeeded(g_TextCoreData->CurrentTarget->GetDesc(&desc))) adapterFormat = desc.format;
  }
  static constexpr gfx::Format kPreferred[] = {
      gfx::kFmtA4R4G4B4, gfx::kFmtA8R3G3B2, gfx::kFmtA1R5G5B5, gfx::kFmtX1R5G5B5,
      gfx::kFmtA8R8G8B8, gfx::kFmtA2B10G10R10, gfx::kFmtX8R8G8B8, gfx::kFmtR8G8B8,
      gfx::kFmtR5G6B5, gfx::kFmtR3G3B2, gfx::kFmtX4R4G4B4, gfx::kFmtG16R16};
  g_FontTextureFormat = gfx::kFmtA4R4G4B4;
  if (!g_TextDirect3D) return;
  for (gfx::Format format : kPreferred) {
    g_FontTextureFormat = format;  // when none is accepted the last one stays
    if (gfx::Succeeded(g_TextDirect3D->CheckDeviceFormat(0, gfx::kDevTypeHal, adapterFormat, 0,
                                                         gfx::kRtypeTexture, format)))
      return;
  }
}

// The order matters: the font is selected before anything is measured, the layout fixes the side
// before the texture and bitmap are created, and the glyphs are drawn before their pixels are
// read.
void CreateFontTexture() {
  if (!g_TextDevice) return;
  gdi::DeviceContext dc;
  dc.SetMapMode(gdi::MapModeText);
  gdi::FontHandle font = CreateTextGdiFont(dc, g_TextBold ? gdi::FontWeightBold : gdi::FontWeightNormal, g_TextSize);
  dc.SelectFont(font);
  dc.SetTextAlign(gdi::AlignLeft | gdi::AlignTop);

  gdi::Size letter;
  dc.GetTextExtentPoint32("g", 1, &letter);
  // A first guess from the height of one letter: 15 gives 256, 16 to 40 give 512, and 41 gives
  // 1024. The layout loop may still double it.
  int side = letter.cy > 40 ? 1024 : letter.cy >= 16 ? 512 : 256;
  gfx::Caps caps{};
  g_TextDevice->GetDeviceCaps(&caps);
  // The caps were zeroed beforehand, so when the device reports no width the guess itself becomes
  // the limit and the texture does not grow.
  const int largest = caps.maxTextureWidth > 0 ? static_cast<int>(caps.maxTextureWidth) : side;
  g_FontTextureScale = 1.0f;
  if (side > largest) {
    g_FontTextureScale = static_cast<float>(largest) / static_cast<float>(side);
    side = largest;
  }
  // Rows that run below the texture would be sampled outside it: grow the texture while the
  // device allows, and leave out whatever still finds no room.
  std::vector<GlyphPlace> places;
  while (!LayOutGlyphs(dc, side, places) && side * 2 <= largest) side *= 2;
  g_FontTextureSide = side;

  ReleaseFontTexture();
  if (gfx::Failed(g_TextDevice->CreateTexture(side, side, 1, 0, g_FontTextureFormat, gfx::kPoolManaged,
                                              &g_FontTexture)))
    g_FontTexture = nullptr;
  if (!g_FontTexture) ReportModuleError("Unable to create font texture in text library");

  // The negative height makes the bitmap top-down, so row 0 of its bits is the top row, as in the
  // texture. At 32 bits a pixel takes the four bytes that the readers step by.
  gdi::BitmapHandle bitmap = gdi::CreateDibSection({40, side, -side, 1, 32, gdi::BitmapRgb});
  gdi::BitmapHandle oldBitmap = dc.SelectBitmap(bitmap);
  dc.SetTextColor(gdi::Rgb(255, 255, 255));
  dc.SetBkColor(gdi::Rgb(0, 0, 0));
  const float fside = static_cast<float>(side);
  for (int i = 0; i < kGlyphCount; ++i) {
    const GlyphPlace& p = places[i];
    GlyphEntry& glyph = g_Glyphs[i];
    const char c = static_cast<char>(kFirstGlyphCode + i);
    // For italics, a measured width of 20 widened by 13, with a reduce of 8, advances by 25 at
    // scale 1.
    glyph.advance = static_cast<int>(static_cast<float>(p.cx - p.reduce) / g_FontTextureScale);
    glyph.height = p.cy;
    glyph.inTexture = p.fits;
    // A glyph without room gets an empty rectangle but keeps its advance and height.
    if (!p.fits) {
      glyph.uL = glyph.vT = glyph.uR = glyph.vB = 0.0f;
      continue;
    }
    // Only the pen moves by the shift; the rectangle still starts at p.x.
    dc.ExtTextOut(p.x + p.shift, p.y, gdi::TextOutOpaque, nullptr, &c, 1, nullptr);
    glyph.uL = static_cast<float>(p.x) / fside;
    glyph.vT = static_cast<float>(p.y) / fside;
    glyph.uR = static_cast<float>(p.x + p.cx + 1) / fside;
    glyph.vB = static_cast<float>(p.y + p.cy + 1) / fside;
  }
  if (g_FontTexture && FontTextureFormatBits(g_FontTextureFormat) == 16) FillSixteenBitTexture(*bitmap, side);
  // The ink comes from the bitmap, so this works even when no texture could be created.
  for (int i = 0; i < kGlyphCount; ++i)
    if (places[i].fits) FindGlyphInk(*bitmap, places[i], g_Glyphs[i]);

  // GDI does not delete a bitmap that is still selected into a device context, so the old one goes
  // back first.
  dc.SelectBitmap(oldBitmap);
  dc.SelectFont(nullptr);
  g_TextGdiFont = font;  // the previous build's font goes
}

void CreateTextVertexBuffer() {
  if (!g_TextDevice) return;
  ReleaseTextVertexBuffer();
  // Default-pool objects must be released before a Direct3D 9 device is reset and created again
  // afterwards, unlike the managed font texture.
  if (gfx::Failed(g_TextDevice->CreateVertexBuffer(kTextVertexBufferBytes, gfx::kUsageWriteOnly | gfx::kUsageDynamic,
                                                   0, gfx::kPoolDefault, &g_TextVertexBuffer)))
    g_TextVertexBuffer = nullptr;
  if (!g_TextVertexBuffer) ReportModuleError("Unable to create vertex buffer for text library");
  ReleaseStateBlocks();
  for (gfx::StateBlock** block : {&g_SavedStateBlock, &g_TextStateBlock}) {
    g_TextDevice->BeginStateBlock();
    RecordTextStates();
    // A failed block is stored as null, which ReleaseStateBlocks skips.
    if (gfx::Failed(g_TextDevice->EndStateBlock(block))) *block = nullptr;
  }
}

// The releases come first so that nothing of the old build remains when there is no device; the
// create functions then return at once.
void RebuildFontTexture() {
  ReleaseFontTexture();
  ReleaseTextVertexBuffer();
  CreateFontTexture();
  CreateTextVertexBuffer();
}

void ReleaseFontTexture() {
  if (g_FontTexture) g_FontTexture->Release();
  g_FontTexture = nullptr;
}

void ReleaseTextVertexBuffer() {
  if (g_TextVertexBuffer) g_TextVertexBuffer->Release();
  g_TextVertexBuffer = nullptr;
}

void ReleaseStateBlocks() {
  if (g_SavedStateBlock) g_SavedStateBlock->Release();
  if (g_TextStateBlock) g_TextStateBlock->Release();
  g_SavedStateBlock = g_TextStateBlock = nullptr;
}
