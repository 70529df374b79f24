// Internal to engine/text: the module's globals and the steps of a font build.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/text/text_module.h"
#include "platform/gdi/gdi.h"
#include "platform/gfx/device.h"

namespace platform::gfx { class Direct3D; }

// Where the constructor takes the device (the display module's forwarder; tests hand in their
// own device).
extern platform::gfx::Device* (*g_TextDeviceSource)();

extern platform::gfx::Device* g_TextDevice;
extern platform::gfx::Direct3D* g_TextDirect3D;
extern CoreData* g_TextCoreData;
extern void (*g_TextAllocOrFree)(char** block, int size);

// Font settings.
constexpr int kFaceNameSize = 80;
constexpr unsigned kLargestTextSize = 100;
extern char g_TextFaceName[kFaceNameSize];
extern unsigned g_TextSize;
extern int g_TextCharacterSet;
extern uint8_t g_TextBold, g_TextItalic, g_TextOpaque;
extern uint32_t g_TextInkColor, g_TextPaperColor;
extern int g_RememberedCharacterSet;  // survives the constructor
extern uint8_t g_TextDoubleByte;
extern platform::gdi::FontHandle g_TextGdiFont;

// The font texture and its glyph table (codes 32 to 255).
constexpr int kFirstGlyphCode = 32;
constexpr int kGlyphCount = 224;
struct GlyphEntry {
  float uL, vT, uR, vB;  // the glyph cell in texture coordinates
  int advance;           // pixels
  int height;            // pixels
  bool inTexture;        // false for a glyph that found no room (drawn as nothing)
  // The part of the cell, in texels from its top left, outside which every texel a screen quad
  // can sample is transparent: the inked texels grown by the one a linear filter reaches. Empty
  // for a glyph without ink (a space).
  int inkLeft, inkTop, inkRight, inkBottom;
};
extern platform::gfx::Texture* g_FontTexture;
extern platform::gfx::Format g_FontTextureFormat;
extern int g_FontTextureSide;
extern float g_FontTextureScale;
extern GlyphEntry g_Glyphs[kGlyphCount];

// Drawing resources.
constexpr uint32_t kTextVertexBufferBytes = 8400;  // 300 screen vertices
extern platform::gfx::VertexBuffer* g_TextVertexBuffer;
extern platform::gfx::StateBlock* g_SavedStateBlock;
extern platform::gfx::StateBlock* g_TextStateBlock;
extern PositionalBlock* g_TextPositionalBlock;
extern char* g_TextWorkBuffer;  // the string commands' work buffer
extern int g_TextWorkBufferSize;

inline const GlyphEntry* GlyphOf(uint8_t code) {
  return code < kFirstGlyphCode ? nullptr : &g_Glyphs[code - kFirstGlyphCode];
}

void ChooseFontTextureFormat();
void CreateFontTexture();
void CreateTextVertexBuffer();
void RebuildFontTexture();
void ReleaseFontTexture();
void ReleaseTextVertexBuffer();
void ReleaseStateBlocks();
int FontTextureFormatBits(uint32_t format);
