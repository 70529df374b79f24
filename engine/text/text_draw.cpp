// Drawing: text as batches of pre-transformed quads from the font texture (or, for double-byte
// fonts, straight onto the target with GDI), text in 3D space, and the core's colours adopted
// before each draw.
#include <cstring>

#include "engine/core/module_entries.h"
#include "engine/text/text_state.h"

namespace gdi = platform::gdi;
namespace gfx = platform::gfx;

namespace {

constexpr uint32_t kScreenVertexCapacity = kTextVertexBufferBytes / sizeof(TextScreenVertex);  // 300
// 262: a batch of 3D text must be drawn after 43 glyphs, not 50.
constexpr uint32_t kWorldVertexCapacity = kTextVertexBufferBytes / sizeof(TextWorldVertex);

gdi::ColorRef ColorRefOf(uint32_t argb) {
  return gdi::Rgb(static_cast<int>(argb >> 16 & 0xFF), static_cast<int>(argb >> 8 & 0xFF), static_cast<int>(argb & 0xFF));
}

bool ReadyToDraw() {
  return g_TextDevice && g_FontTexture && g_TextVertexBuffer && g_SavedStateBlock && g_TextStateBlock;
}

// The vertex buffer filled glyph by glyph, drawn whenever another quad would not fit.
template <typename Vertex>
class QuadBatch {
 public:
  explicit QuadBatch(uint32_t capacity) : capacity_(capacity) { Lock(); }
  bool Locked() const { return vertices_ != nullptr; }

  void Add(const Vertex (&quad)[6]) {
    if (!vertices_) return;
    std::memcpy(vertices_ + count_, quad, sizeof quad);
    count_ += 6;
    if (count_ + 6 > capacity_) {
      Flush();
      Lock();
    }
  }

  void Finish() {
    Flush();
  }

 private:
  void Lock() {
    void* data = nullptr;
    vertices_ = nullptr;
    if (gfx::Succeeded(g_TextVertexBuffer->Lock(0, 0, &data, gfx::kLockDiscard)))
      vertices_ = static_cast<Vertex*>(data);
  }
  void Flush() {
    if (!vertices_) return;
    g_TextVertexBuffer->Unlock();
    vertices_ = nullptr;
    if (count_ > 0) g_TextDevice->DrawPrimitive(gfx::kPtTriangleList, 0, count_ / 3);
    count_ = 0;
  }

  uint32_t capacity_;
  Vertex* vertices_ = nullptr;
  uint32_t count_ = 0;
};

void DrawDoubleByteText(int x, int y, const char* text) {
  gfx::Surface* target = g_TextCoreData ? g_TextCoreData->CurrentTarget : nullptr;
  if (!target) return;
  gfx::SurfaceDesc desc{};
  gfx::LockedRect pixels{};
  if (gfx::Failed(target->GetDesc(&desc)) || gfx::Failed(target->GetDC(&pixels)) || !pixels.bits) return;
  gdi::DeviceContext dc(pixels.bits, static_cast<int>(desc.width), static_cast<int>(desc.height), pixels.pitch, 0xFF);
  dc.SelectFont(g_TextGdiFont);
  dc.SetTextColor(ColorRefOf(g_TextInkColor));
  dc.SetBkColor(ColorRefOf(g_TextPaperColor));
  dc.SetTextAlign(gdi::AlignLeft | gdi::AlignTop);
  dc.SetBkMode(g_TextOpaque ? gdi::BackgroundOpaque : gdi::BackgroundTransparent);
  dc.ExtTextOut(x, y, g_TextOpaque ? gdi::TextOutOpaque : 0, nullptr, text, static_cast<int>(std::strlen(text)), nullptr);
  target->ReleaseDC();
}

// Under the text's blend (source alpha, inverse source alpha, added) a texel of alpha 0 leaves
// the target as it was, so a screen quad may leave out the part of its cell that has no ink.
// That part is known in texels, so only when a texel is a pixel; a pixel shader or a separate
// alpha blend could make alpha 0 write something.
bool TransparentTexelsLeaveTargetAlone(gfx::Device* d) {
  if (g_FontTextureScale != 1.0f || g_FontTextureFormat != gfx::kFmtA4R4G4B4) return false;
  uint32_t blend = 0, source = 0, dest = 0, op = 0, separate = 0;
  d->GetRenderState(gfx::kRsAlphaBlendEnable, &blend);
  d->GetRenderState(gfx::kRsSrcBlend, &source);
  d->GetRenderState(gfx::kRsDestBlend, &dest);
  d->GetRenderState(gfx::kRsBlendOp, &op);
  d->GetRenderState(gfx::kRsSeparateAlphaBlendEnable, &separate);
  if (!blend || source != gfx::kBlendSrcAlpha || dest != gfx::kBlendInvSrcAlpha || op != gfx::kBlendOpAdd ||
      separate)
    return false;
  gfx::PixelShader* shader = nullptr;
  if (gfx::Failed(d->GetPixelShader(&shader))) return false;
  if (!shader) return true;
  shader->Release();
  return false;
}

float SpaceCellHeight() {
  const GlyphEntry& space = g_Glyphs[0];
  return (space.vB - space.vT) * static_cast<float>(g_FontTextureSide);
}

void DrawFontText(int x, int y, const char* text) {
  if (!text) return;
  if (g_TextDoubleByte && g_TextGdiFont) {
    DrawDoubleByteText(x, y, text);
    return;
  }
  if (!ReadyToDraw()) return;  // the texture or its buffer could not be made
  gfx::Device* d = g_TextDevice;
  const float side = static_cast<float>(g_FontTextureSide);
  float penX = static_cast<float>(x), penY = static_cast<float>(y);
  const float lineStart = penX;
  g_SavedStateBlock->Capture();
  g_TextStateBlock->Apply();
  d->SetVertexShader(nullptr);
  d->SetFVF(kTextScreenFvf);
  d->SetStreamSource(0, g_TextVertexBuffer, 0, sizeof(TextScreenVertex));

  const bool inkOnly = TransparentTexelsLeaveTargetAlone(d);
  uint32_t color = g_TextPaperColor != 0 ? 0xFFFFFFFF : g_TextInkColor;
  if (color == 0) color = 0xFF010101;  // black ink must not vanish into "no colour"
  QuadBatch<TextScreenVertex> batch(kScreenVertexCapacity);
  for (const char* p = text; *p; ++p) {
    const uint8_t code = static_cast<uint8_t>(*p);
    if (code == '\n') {
      penX = lineStart;
      penY += SpaceCellHeight();
      continue;
    }
    const GlyphEntry* glyph = GlyphOf(code);
    if (!glyph) continue;  // other control codes: skipped, the pen stays
    if (glyph->inTexture) {
      const float w = (glyph->uR - glyph->uL) * side / g_FontTextureScale;
      const float h = (glyph->vB - glyph->vT) * side / g_FontTextureScale;
      float x0 = penX - 0.5f, x1 = penX + w - 0.5f, y0 = penY - 0.5f, y1 = penY + h - 0.5f;
      float uL = glyph->uL, vT = glyph->vT, uR = glyph->uR, vB = glyph->vB;
      if (inkOnly) {
        // The same texel under every pixel it still covers (whole texels off a whole-texel cell,
        // so every value stays exact); a glyph without ink keeps a quad of no area.
        x1 = x0 + static_cast<float>(glyph->inkRight), y1 = y0 + static_cast<float>(glyph->inkBottom);
        x0 += static_cast<float>(glyph->inkLeft), y0 += static_cast<float>(glyph->inkTop);
        uR = uL + static_cast<float>(glyph->inkRight) / side, vB = vT + static_cast<float>(glyph->inkBottom) / side;
        uL += static_cast<float>(glyph->inkLeft) / side, vT += static_cast<float>(glyph->inkTop) / side;
      }
      const TextScreenVertex quad[6] = {
          {x0, y1, 0.9f, 1.0f, color, uL, vB}, {x0, y0, 0.9f, 1.0f, color, uL, vT},
          {x1, y1, 0.9f, 1.0f, color, uR, vB}, {x1, y0, 0.9f, 1.0f, color, uR, vT},
          {x1, y1, 0.9f, 1.0f, color, uR, vB}, {x0, y0, 0.9f, 1.0f, color, uL, vT}};
      batch.Add(quad);
    }
    penX += static_cast<float>(glyph->advance);
  }
  batch.Finish();
  g_SavedStateBlock->Apply();
}

// The core's colours: a new ink matters to the texture only while it is baked in (paper set);
// a new paper always rebuilds.
void AdoptCoreColors() {
  if (!g_TextCoreData) return;
  if (g_TextCoreData->InkColor != g_TextInkColor) {
    g_TextInkColor = g_TextCoreData->InkColor;
    if (g_TextPaperColor != 0) RebuildFontTexture();
  }
  if (g_TextCoreData->PaperColor != g_TextPaperColor) {
    g_TextPaperColor = g_TextCoreData->PaperColor;
    RebuildFontTexture();
  }
}

}  // namespace

void TextAt(int x, int y, const char* text) {
  if (!text) return;
  AdoptCoreColors();
  DrawFontText(x, y, text);
}

void CenterTextAt(int x, int y, const char* text) {
  if (!text) return;
  AdoptCoreColors();
  // Wrapping as the 32-bit machine does: a place far off the left edge is no fault.
  const uint32_t left = static_cast<uint32_t>(x) - static_cast<uint32_t>(GetTextWidth(text) / 2);
  DrawFontText(static_cast<int>(left), y, text);
}

void DrawText3D(const char* text) {
  if (!text || !ReadyToDraw() || !g_TextPositionalBlock) return;
  gfx::Device* d = g_TextDevice;
  gfx::Matrix storedWorld{};
  d->GetTransform(gfx::kTsWorld, &storedWorld);
  d->SetTransform(gfx::kTsWorld, &g_TextPositionalBlock->Matrix);
  g_SavedStateBlock->Capture();
  g_TextStateBlock->Apply();
  d->SetVertexShader(nullptr);
  d->SetFVF(kTextWorldFvf);
  d->SetStreamSource(0, g_TextVertexBuffer, 0, sizeof(TextWorldVertex));
  d->SetSamplerState(0, gfx::kSampMinFilter, gfx::kTexfLinear);
  d->SetSamplerState(0, gfx::kSampMagFilter, gfx::kTexfLinear);
  d->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);

  const float unit = static_cast<float>(g_FontTextureSide) / 10.0f;  // ten texels to a unit
  float x = 0.0f, y = 0.0f;
  QuadBatch<TextWorldVertex> batch(kWorldVertexCapacity);
  for (const char* p = text; *p; ++p) {
    const uint8_t code = static_cast<uint8_t>(*p);
    if (code == '\n') {
      x = 0.0f;
      y -= (g_Glyphs[0].vB - g_Glyphs[0].vT) * unit;
      continue;
    }
    const GlyphEntry* glyph = GlyphOf(code);
    if (!glyph) continue;
    const float w = (glyph->uR - glyph->uL) * unit / g_FontTextureScale;
    const float h = (glyph->vB - glyph->vT) * unit / g_FontTextureScale;
    if (glyph->inTexture) {
      const TextWorldVertex quad[6] = {
          {x, y, 0, 0, 0, -1, glyph->uL, glyph->vB},         {x, y + h, 0, 0, 0, -1, glyph->uL, glyph->vT},
          {x + w, y, 0, 0, 0, -1, glyph->uR, glyph->vB},     {x + w, y + h, 0, 0, 0, -1, glyph->uR, glyph->vT},
          {x + w, y, 0, 0, 0, -1, glyph->uR, glyph->vB},     {x, y + h, 0, 0, 0, -1, glyph->uL, glyph->vT}};
      batch.Add(quad);
    }
    x += w;  // by the quad's width, not the advance table
  }
  batch.Finish();
  g_SavedStateBlock->Apply();
  d->SetTransform(gfx::kTsWorld, &storedWorld);
}

TextScreenVertex MakeTextScreenVertex(const float position[4], uint32_t color, float u, float v) {
  return {position[0], position[1], position[2], position[3], color, u, v};
}

TextWorldVertex MakeTextWorldVertex(const float position[3], const float normal[3], float u, float v) {
  return {position[0], position[1], position[2], normal[0], normal[1], normal[2], u, v};
}

void ApiTextAt(int x, int y, const char* text) { TextAt(x, y, text); }
void ApiCenterTextAt(int x, int y, const char* text) { CenterTextAt(x, y, text); }
void ApiDrawText3D(const char* text) { DrawText3D(text); }
