// The print console: lines of text printed like a console on the program's window, and a typed
// line read back. Once the display module exists, printing goes through the text and 2D drawing
// slots onto the current render target; before that it goes to a GDI bitmap of the screen's
// size that the window procedure copies onto the window when it paints.
#include <SDL.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/core.h"
#include "engine/core/core_state.h"
#include "engine/core/core_strings.h"
#include "engine/core/module_entries.h"
#include "platform/gdi/gdi.h"
#include "platform/win/system.h"
#include "platform/win/window.h"

namespace gdi = platform::gdi;
namespace win = platform::win;

namespace {
template <class Slot, class... Args>
void Call(Slot slot, Args... args) {
  if (slot) slot(args...);
}

// The cursor moves on without wrapping: a program may set it anywhere, up to the largest int.
int Advanced(int at, int64_t by) {
  return static_cast<int>(std::clamp<int64_t>(int64_t{at} + by, INT32_MIN, INT32_MAX));
}

// ---- GDI back end ----
struct GdiConsole {
  gdi::DeviceContext context;
  gdi::BitmapHandle bitmap;
};
std::unique_ptr<GdiConsole> g_Gdi;

constexpr gdi::ColorRef kBlack = 0;

gdi::ColorRef ToColorRef(uint32_t argb) {
  return gdi::Rgb((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

void MakeGdiObjects() {
  g_Gdi = std::make_unique<GdiConsole>();
  const int width = std::max(1, g_ScreenWidth), height = std::max(1, g_ScreenHeight);
  g_Gdi->bitmap = gdi::CreateDibSection({40, width, -height, 1, 32, gdi::BitmapRgb});
  g_Gdi->context.SelectBitmap(g_Gdi->bitmap);
  g_Gdi->context.SetTextColor(ToColorRef(g_CoreData.InkColor));
  g_Gdi->context.SetBkColor(ToColorRef(g_CoreData.PaperColor));
}

gdi::Size GdiExtent(const char* text) {
  gdi::Size size;
  const char* measured = (text && *text) ? text : " ";
  g_Gdi->context.GetTextExtentPoint32(measured, static_cast<int>(std::strlen(measured)), &size);
  if (!text || !*text) size.cx = 0;
  return size;
}

int ClientHeight() {
  int width = 0, height = 0;
  win::GetClientSize(g_CoreData.WindowHandle, &width, &height);
  return height;
}

void InvalidateConsole(bool erase) {
  if (g_CoreData.WindowHandle) win::InvalidateRect(g_CoreData.WindowHandle, nullptr, erase);
}

void ScrollGdiBitmap(int dy) {
  gdi::Bitmap& bitmap = *g_Gdi->bitmap;
  if (dy <= 0) return;
  const int rows = bitmap.Height() - dy;
  if (rows > 0)
    std::memmove(bitmap.Bits(), bitmap.Bits() + static_cast<size_t>(dy) * bitmap.Pitch(),
                 static_cast<size_t>(rows) * bitmap.Pitch());
}

void GdiPrintString(const char* text, int newline) {
  if (!g_Gdi) return;
  CoreData& core = g_CoreData;
  if (!text) {
    InvalidateConsole(false);
    return;
  }
  g_Gdi->context.TextOut(core.PrintCursorX, core.PrintCursorY, text,
                         static_cast<int>(std::strlen(text)));
  const gdi::Size size = GdiExtent(text);
  if (newline) {
    core.PrintCursorY = Advanced(core.PrintCursorY, size.cy);
    core.PrintCursorX = 0;
    const int client = ClientHeight();
    if (client - size.cy < core.PrintCursorY) {
      ScrollGdiBitmap(Advanced(core.PrintCursorY, int64_t{size.cy} - client));
      g_Gdi->context.FillRect({0, client - size.cy, g_Gdi->bitmap->Width(),
                               g_Gdi->bitmap->Height()}, kBlack);
      core.PrintCursorY = client - size.cy;
    }
  } else {
    core.PrintCursorX = Advanced(core.PrintCursorX, size.cx);
  }
  InvalidateConsole(false);
}

// ---- Display back end ----
int TextWidth(const char* text) {
  const auto slot = g_ModuleFunctionTable.g_GetTextWidth;
  return slot ? slot(text) : 0;
}
int TextHeight(const char* text) {
  const auto slot = g_ModuleFunctionTable.g_GetTextHeight;
  return slot ? slot(text) : 0;
}

// A box in the paper colour: the 2D module fills in the ink colour, so the two swap for it.
void FillWithPaper(int left, int top, int right, int bottom) {
  CoreData& core = g_CoreData;
  const uint32_t ink = core.InkColor;
  core.InkColor = core.PaperColor;
  Call(g_ModuleFunctionTable.g_DrawBox, left, top, right, bottom);
  core.InkColor = ink;
}

void DisplayPrintString(const char* text, int newline) {
  if (!text) return;
  CoreData& core = g_CoreData;
  const int width = TextWidth(text);
  int height = TextHeight(text);
  if (height == 0) height = TextHeight(" ");
  Call(g_ModuleFunctionTable.g_TextAt, core.PrintCursorX, core.PrintCursorY, text);
  if (!newline) {
    core.PrintCursorX = Advanced(core.PrintCursorX, width);
    return;
  }
  core.PrintCursorY = Advanced(core.PrintCursorY, height);
  core.PrintCursorX = 0;
  // The print area is the window's client height (the window height itself, since the display
  // is the client area): the last line stays at the bottom and everything above scrolls up.
  const int usable = core.WindowHeight;
  if (core.PrintCursorY > usable - height) {
    // A scroll past the screen's height copies nothing up, as one of exactly that height does.
    const int dy = std::min(Advanced(core.PrintCursorY, int64_t{height} - usable), g_ScreenHeight);
    Call(g_ModuleFunctionTable.g_CopyArea, 0, 0, g_ScreenWidth, g_ScreenHeight, 0, dy);
    FillWithPaper(0, usable - height, g_ScreenWidth, g_ScreenHeight);
    core.PrintCursorY = usable - height;
  }
}

// ---- System colours ----
constexpr int kSavedSystemColorCount = 29;
uint32_t g_SavedSystemColors[kSavedSystemColorCount];
bool g_SystemColorsSaved = false;

void SaveSystemColors() {
  for (int i = 0; i < kSavedSystemColorCount; ++i) g_SavedSystemColors[i] = win::GetSysColor(i);
  g_SystemColorsSaved = true;
}

void RestoreSystemColors() {
  if (g_SystemColorsSaved) {
    int indexes[kSavedSystemColorCount];
    for (int i = 0; i < kSavedSystemColorCount; ++i) indexes[i] = i;
    win::SetSysColors(kSavedSystemColorCount, indexes, g_SavedSystemColors);
  }
  g_SystemColorsSaved = false;
}

void ErasePrintArea(int x1, int x2) {
  CoreData& core = g_CoreData;
  if (g_DisplayStarted) {
    FillWithPaper(x1, core.PrintCursorY, x2, Advanced(core.PrintCursorY, TextHeight("_")));
  } else if (g_Gdi) {
    g_Gdi->context.FillRect({x1, core.PrintCursorY, x2, Advanced(core.PrintCursorY, GdiExtent(" ").cy)},
                            kBlack);
    InvalidateConsole(false);
  }
}

int SpaceHeight() {
  if (g_DisplayStarted) return TextHeight(" ");
  return g_Gdi ? GdiExtent(" ").cy : 0;
}

char* CopyThroughCallback(const std::string& text) {
  char* copy = nullptr;
  auto allocate = g_CoreData.AllocOrFreeCallback ? g_CoreData.AllocOrFreeCallback : AllocOrFreeBlock;
  allocate(&copy, static_cast<int>(text.size()) + 1);
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The line input: characters typed into the window are taken one per pass, echoed at the
// start position, and the line ends with Enter or Escape (or when the program is asked to quit).
std::string InputText() {
  CoreData& core = g_CoreData;
  if (core.TypedText) core.TypedText[0] = '\0';
  const int x0 = core.PrintCursorX, y0 = core.PrintCursorY;
  int previousEnd = x0;
  std::string line;
  int taken = 0;
  bool ended = false;
  for (;;) {
    const int waiting = core.TypedText ? static_cast<int>(std::strlen(core.TypedText)) : 0;
    if (waiting > taken) {
      const uint8_t character = static_cast<uint8_t>(core.TypedText[taken++]);
      if (character == 13 || character == 27) ended = true;
      else if (character == 8) { if (!line.empty()) line.pop_back(); }
      else line.push_back(static_cast<char>(character));
    } else if (waiting < taken) {
      if (!line.empty()) line.pop_back();
      --taken;
    }
    SetPrintCursor(x0, y0);
    PrintString(line.c_str(), 0);
    if (core.PrintCursorX < previousEnd) ErasePrintArea(core.PrintCursorX, previousEnd);
    previousEnd = core.PrintCursorX;
    if (g_DisplayStarted) SyncFrame(0);
    if (ProcessMessages() == 1 || ended) break;
  }
  SetPrintCursor(0, Advanced(y0, SpaceHeight()));
  return line;
}
}  // namespace

bool PrintConsoleHasBitmap() { return g_Gdi != nullptr; }

void PaintPrintConsole(win::Window* window) {
  // Only reached while no display exists (the device owns the window's pixels otherwise).
  if (!g_Gdi) return;
  SDL_Window* sdl = win::GetSdlWindow(window);
  SDL_Surface* target = sdl ? SDL_GetWindowSurface(sdl) : nullptr;
  if (!target) return;
  gdi::Bitmap& bitmap = *g_Gdi->bitmap;
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
      bitmap.Bits(), bitmap.Width(), bitmap.Height(), 32, bitmap.Pitch(), SDL_PIXELFORMAT_BGRX8888);
  if (source) {
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(sdl);
  }
}

void StartCoreScreen(int mode) {
  if (g_DisplayStarted) {
    const bool fullScreen = mode == 3;
    Call(g_ModuleFunctionTable.g_SetDisplayMode, g_CoreData.WindowWidth, g_CoreData.WindowHeight,
         fullScreen ? g_CoreData.DisplayDepth : 0, fullScreen ? 0 : 1, 0, 1);
  } else {
    MakeGdiObjects();
  }
  SaveSystemColors();
}

void EndCoreScreen() {
  RestoreSystemColors();
  if (g_DisplayStarted) Call(g_ModuleFunctionTable.g_ReacquireDisplayDevice);
  else g_Gdi.reset();
}

void SetScreenFont() {
  if (g_DisplayStarted) Call(g_ModuleFunctionTable.g_SetTextFont, "Fixedsys", 0);
}

void ClearCoreScreen() {
  if (g_DisplayStarted) {
    Call(g_ModuleFunctionTable.g_ClearDisplay, 0, 0, 0);
  } else if (g_Gdi) {
    int width = 0, height = 0;
    win::GetClientSize(g_CoreData.WindowHandle, &width, &height);
    g_Gdi->context.FillRect({0, 0, width, height}, kBlack);
    InvalidateConsole(true);
  }
}

void PrintString(const char* text, int newline) {
  if (g_DisplayStarted) DisplayPrintString(text, newline);
  else GdiPrintString(text, newline);
}

void PrintText(const char* text, int newline) { PrintString(text, newline); }
void PrintNewLine() { PrintString("", 1); }

void SetPrintCursor(int x, int y) {
  g_CoreData.PrintCursorX = x;
  g_CoreData.PrintCursorY = y;
}

namespace {
void PrintInteger64(int64_t value, int newline) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
  PrintString(buffer, newline);
}

void PrintDouble(double value, int newline) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(static_cast<float>(value)));
  PrintString(buffer, newline);
}
}  // namespace

void Cls() {
  ClearCoreScreen();
  SetPrintCursor(0, 0);
}
void SetTextCursor(int x, int y) { SetPrintCursor(x, y); }
void PrintIntegerLine(int64_t value) { PrintInteger64(value, 1); }
void PrintIntegerInline(int64_t value) { PrintInteger64(value, 0); }
void PrintDoubleLine(double value) { PrintDouble(value, 1); }
void PrintDoubleInline(double value) { PrintDouble(value, 0); }
void PrintTextLine(const char* text) { PrintString(text, 1); }
void PrintTextInline(const char* text) { PrintString(text, 0); }
void PrintEmpty() { PrintNewLine(); }

char* InputString(char* previous) {
  if (previous) {
    auto release = g_CoreData.AllocOrFreeCallback ? g_CoreData.AllocOrFreeCallback : AllocOrFreeBlock;
    release(&previous, 0);
  }
  const std::string line = InputText();
  return line.empty() ? nullptr : CopyThroughCallback(line);
}

int64_t InputInteger() { return std::strtoll(InputText().c_str(), nullptr, 10); }
float InputFloat() { return DecimalValue(InputText().c_str()); }

void ApiCls() { Cls(); }
void ApiSetTextCursor(int x, int y) { SetTextCursor(x, y); }
void ApiPrintIntegerLine(int64_t value) { PrintIntegerLine(value); }
void ApiPrintIntegerInline(int64_t value) { PrintIntegerInline(value); }
void ApiPrintDoubleLine(double value) { PrintDoubleLine(value); }
void ApiPrintDoubleInline(double value) { PrintDoubleInline(value); }
void ApiPrintTextLine(const char* text) { PrintTextLine(text); }
void ApiPrintTextInline(const char* text) { PrintTextInline(text); }
void ApiPrintEmpty() { PrintEmpty(); }
// String forwarders pass no previous string; the new one is kept for the caller.
char* g_LastInputString = nullptr;
char* ApiInputString() {
  g_LastInputString = InputString(nullptr);
  return g_LastInputString;
}
