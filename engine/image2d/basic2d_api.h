// The basic 2D module's public forwarders: colour packing, and pixels, lines, boxes, gradients,
// circles and ellipses drawn on the current render target (the screen or the current bitmap) in
// the ink colour of the core record. The lifecycle entries and DrawDot, DrawLine, DrawBox,
// DrawCircle, CopyArea, LockBackbuffer and UnlockBackbuffer are declared in
// engine/core/module_entries.h. No command raises an error; without a target nothing is drawn.
#pragma once

#include <cstdint>

// ---- Colours (0xAARRGGBB) ------------------------------------------------------------------------
// 0xFF000000 | (r & 255) << 16 | (g & 255) << 8 | (b & 255).
constexpr uint32_t MakeRgb(int red, int green, int blue) {
  return 0xFF000000u | (static_cast<uint32_t>(red) & 0xFF) << 16 |
         (static_cast<uint32_t>(green) & 0xFF) << 8 | (static_cast<uint32_t>(blue) & 0xFF);
}
uint32_t ApiMakeRgb(int red, int green, int blue);
uint32_t ApiMakeRgb2(int red, int green, int blue);
int ApiRgbRed(uint32_t color);  // bits 16-23
int ApiRgbRed2(uint32_t color);
int ApiRgbGreen(uint32_t color);  // bits 8-15
int ApiRgbGreen2(uint32_t color);
int ApiRgbBlue(uint32_t color);  // bits 0-7
int ApiRgbBlue2(uint32_t color);

// ---- Drawing -------------------------------------------------------------------------------------
void ApiClearScreen(uint32_t color);  // the whole target; the print cursor goes home
void ApiSetInkColours(uint32_t ink, uint32_t paper);
void ApiDrawDotColour(int x, int y, uint32_t color);
uint32_t ApiReadPoint(int x, int y);
// c1 at (left, bottom), c2 at (left, top), c3 at (right, bottom), c4 at (right, top); blended by
// the corners' alpha over what lies beneath.
void ApiDrawGradientBox(int left, int top, int right, int bottom, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4);
void ApiDrawEllipse(int x, int y, int radiusX, int radiusY);
void ApiDrawEllipse2(int x, int y, int radiusX, int radiusY);

// ---- The lock on the render target ---------------------------------------------------------------
// While the program holds the lock (ApiLockBackbuffer), pixel commands draw under it; otherwise
// each takes and releases it itself.
uint8_t* ApiGetLockedBits();
int ApiGetLockedPitch();
// Bytes per pixel are taken from the current render target when the core record is passed; this
// takes them again.
void ApiRefreshBasic2DPixelSize();
