// The text module: draws strings on the current render target from a font texture. Every glyph
// of one GDI font (codes 32 to 255) is rendered once into a texture with a table of rectangles
// and widths; text is then drawn as batches of pre-transformed, textured quads between two state
// blocks. The module also keeps the font settings, measures strings, lists the font families and
// draws text as quads in 3D space. Its lifecycle entries and the commands the core reaches
// through its table (TextAt, SetTextFont, SetTextColor, GetTextWidth, GetTextHeight, with their
// Api forwarders) are declared in engine/core/module_entries.h, included here.
#pragma once

#include <cstdint>

#include "engine/core/module_entries.h"

#include "platform/gfx/gfx_types.h"

// The positional record that the text module owns one of and that terrain grids and particle
// systems begin with: the world matrix, then the look, up and right vectors, then a flag byte.
struct PositionalBlock {
  platform::gfx::Matrix Matrix;
  platform::gfx::Vector3 Look, Up, Right;
  uint8_t Flag;
};
// Look (0, 0, 1), up (0, 1, 0), right (1, 0, 0); the flag and the matrix cleared to zeros.
PositionalBlock* InitPositionVectors(PositionalBlock* block);

// Vertex records of the text (FVF 0x144 on screen, 0x112 in 3D).
struct TextScreenVertex {
  float X, Y, Z, Rhw;
  uint32_t Color;  // ARGB
  float U, V;
};
struct TextWorldVertex {
  float X, Y, Z;
  float Nx, Ny, Nz;
  float U, V;
};
static_assert(sizeof(TextScreenVertex) == 28 && sizeof(TextWorldVertex) == 32);
constexpr uint32_t kTextScreenFvf = 0x144;  // XYZRHW | DIFFUSE | TEX1
constexpr uint32_t kTextWorldFvf = 0x112;   // XYZ | NORMAL | TEX1
TextScreenVertex MakeTextScreenVertex(const float position[4], uint32_t color, float u, float v);
TextWorldVertex MakeTextWorldVertex(const float position[3], const float normal[3], float u, float v);

// ---- Drawing ----
void CenterTextAt(int x, int y, const char* text);
void ApiCenterTextAt(int x, int y, const char* text);
void DrawText3D(const char* text);
void ApiDrawText3D(const char* text);

// ---- Font settings (each setter rebuilds the font texture) ----
void SetTextFontName(const char* name);
void ApiSetTextFontName(const char* name);
void SetTextSize(unsigned size);  // at most 100
void ApiSetTextSize(unsigned size);
void SetTextToNormal();
void ApiSetTextToNormal();
void SetTextToItalic();
void ApiSetTextToItalic();
void SetTextToBold();
void ApiSetTextToBold();
void SetTextToBoldItalic();
void ApiSetTextToBoldItalic();
void SetTextToOpaque();
void ApiSetTextToOpaque();
void ApiSetTextOpaque();
void SetTextToTransparent();
void ApiSetTextToTransparent();
void ApiSetTextTransparent();
void SetTextInkColor(int alpha, int red, int green, int blue);  // no rebuild
void ApiSetTextInkColor(int alpha, int red, int green, int blue);

// ---- Queries ----
char* GetTextFontName();  // a new string (the core's allocation callback)
char* ApiGetTextFontName();
int GetTextSize();
int ApiGetTextSize();
int GetTextStyle();  // italic + 2 x bold
int ApiGetTextStyle();
int GetTextBackgroundType();  // 1 opaque, 0 transparent
int ApiGetTextBackgroundType();
int MeasureTextWidth(const char* text);
int ApiMeasureTextWidth(const char* text);
int MeasureTextHeight(const char* text);
int ApiMeasureTextHeight(const char* text);
void PerformChecklistForFonts();
void ApiPerformChecklistForFonts();
