// The text module's lifecycle: settings to their defaults, the device's state blocks and the
// positional block at construction; the font texture, its buffer and state blocks once the core
// record arrives; all of it again after a device reset.
#include <cstring>
#include <new>

#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/text/string_commands.h"
#include "engine/text/text_state.h"

namespace gfx = platform::gfx;

// Read at each TextConstructor call, so a replacement must be in place before construction. A null
// source leaves the module without a device.
gfx::Device* (*g_TextDeviceSource)() = ApiGetDirect3DDevice;

gfx::Device* g_TextDevice = nullptr;
gfx::Direct3D* g_TextDirect3D = nullptr;
CoreData* g_TextCoreData = nullptr;
void (*g_TextAllocOrFree)(char** block, int size) = nullptr;

// These starting values repeat those of ResetFontSettings; a changed default has to be changed in
// both places.
char g_TextFaceName[kFaceNameSize] = "fixedsys";
unsigned g_TextSize = 12;
int g_TextCharacterSet = 0;
uint8_t g_TextBold = 0, g_TextItalic = 0, g_TextOpaque = 0;
uint32_t g_TextInkColor = 0xFFFFFFFF, g_TextPaperColor = 0xFF000000;
int g_RememberedCharacterSet = 0;
uint8_t g_TextDoubleByte = 0;
platform::gdi::FontHandle g_TextGdiFont;

PositionalBlock* g_TextPositionalBlock = nullptr;
char* g_TextWorkBuffer = nullptr;
int g_TextWorkBufferSize = 0;

namespace {

constexpr int kWorkBufferSize = 256;

// Only stores values; the texture that uses them is built later, in TextPassCoreData. As
// TextConstructor calls this, font choices made by commands are lost when TextRefreshD3D runs with
// mode 1.
void ResetFontSettings() {
  std::memset(g_TextFaceName, 0, sizeof g_TextFaceName);
  std::strcpy(g_TextFaceName, "fixedsys");
  g_TextSize = 12;
  g_TextCharacterSet = 0;
  g_TextBold = g_TextItalic = g_TextOpaque = 0;
  g_TextInkColor = 0xFFFFFFFF;
  g_TextPaperColor = 0xFF000000;
}

// GetDirect3D hands out a counted reference, which is given back here. Clearing the pointer makes
// a second call do nothing.
void ReleaseDirect3D() {
  if (g_TextDirect3D) g_TextDirect3D->Release();
  g_TextDirect3D = nullptr;
}

}  // namespace

PositionalBlock* InitPositionVectors(PositionalBlock* block) {
  if (!block) return nullptr;
  block->Look = {0.0f, 0.0f, 1.0f};
  block->Up = {0.0f, 1.0f, 0.0f};
  block->Right = {1.0f, 0.0f, 0.0f};
  block->Flag = 0;
  std::memset(&block->Matrix, 0, sizeof block->Matrix);
  return block;
}

// Can run again without a destructor call between: the Direct3D reference, the state blocks and
// the positional block are each released before new ones are made. The font texture has to wait
// for TextPassCoreData.
void TextConstructor(LibraryHandle) {
  g_TextDevice = g_TextDeviceSource ? g_TextDeviceSource() : nullptr;
  ReleaseDirect3D();
  // A failed call must leave null, since ReleaseDirect3D releases whatever is not null.
  if (g_TextDevice && gfx::Failed(g_TextDevice->GetDirect3D(&g_TextDirect3D))) g_TextDirect3D = nullptr;
  ResetFontSettings();

  ReleaseStateBlocks();
  if (g_TextDevice) {
    // One block captures the caller's device state before a draw and restores it afterwards, the
    // other holds the state for text. ReadyToDraw tests both pointers before quads are drawn.
    g_TextDevice->CreateStateBlock(gfx::kSbtAll, &g_SavedStateBlock);
    g_TextDevice->CreateStateBlock(gfx::kSbtAll, &g_TextStateBlock);
  }

  delete g_TextPositionalBlock;
  // Without memory the error is reported and construction goes on; DrawText3D then returns early,
  // while 2D text does not need the block.
  g_TextPositionalBlock = new (std::nothrow) PositionalBlock{};
  if (!g_TextPositionalBlock) {
    ReportModuleError("Unable to allocate memory for positional data in text library");
  } else {
    InitPositionVectors(g_TextPositionalBlock);
    // Nothing else places 3D text: start it at the world's origin rather than with a zero
    // matrix, under which it could never be seen.
    for (int i = 0; i < 4; ++i) g_TextPositionalBlock->Matrix.m[i][i] = 1.0f;
  }

  EnsureTextWorkBuffer(kWorkBufferSize);
}

// Each pointer deleted here is cleared too, so a second call finds nothing to delete.
// g_TextCoreData and g_TextAllocOrFree are kept on purpose of the refresh: TextRefreshD3D passes
// the same core record again with mode 1.
void TextDestructor() {
  delete[] g_TextWorkBuffer;
  g_TextWorkBuffer = nullptr;
  g_TextWorkBufferSize = 0;
  delete g_TextPositionalBlock;
  g_TextPositionalBlock = nullptr;
  ReleaseFontTexture();
  ReleaseTextVertexBuffer();
  g_TextGdiFont.reset();
  ReleaseStateBlocks();
  ReleaseDirect3D();
  g_TextDevice = nullptr;
}

void TextSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }

// Must follow TextConstructor, which obtains the device. The format is chosen before the texture
// is created with it. A null core also clears the allocation callback, after which GetTextFontName
// returns null.
void TextPassCoreData(CoreData* core) {
  g_TextCoreData = core;
  g_TextAllocOrFree = core ? core->AllocOrFreeCallback : nullptr;
  ChooseFontTextureFormat();
  CreateFontTexture();
  CreateTextVertexBuffer();
}

// Mode 0 gives up the device's resources and mode 1 builds them anew, with the core record
// remembered from before. Other modes do nothing.
void TextRefreshD3D(int mode) {
  if (mode == 0) {
    TextDestructor();
  } else if (mode == 1) {
    TextConstructor(nullptr);
    TextPassCoreData(g_TextCoreData);
  }
}

void ApiTextConstructor(LibraryHandle display) { TextConstructor(display); }
void ApiTextDestructor() { TextDestructor(); }
void ApiTextSetErrorHandler(int* errorCode) { TextSetErrorHandler(errorCode); }
void ApiTextPassCoreData(CoreData* core) { TextPassCoreData(core); }
void ApiTextRefreshD3D(int mode) { TextRefreshD3D(mode); }

void FillTextSlots(ModuleFunctionTable& table) {
  table.g_TextConstructor = ApiTextConstructor;
  table.g_TextDestructor = ApiTextDestructor;
  table.g_TextSetErrorHandler = ApiTextSetErrorHandler;
  table.g_TextPassCoreData = ApiTextPassCoreData;
  table.g_TextAt = ApiTextAt;
  table.g_SetTextFont = ApiSetTextFont;
  table.g_SetTextColor = ApiSetTextColor;
  table.g_GetTextWidth = ApiGetTextWidth;
  table.g_GetTextHeight = ApiGetTextHeight;
  table.g_TextRefreshD3D = ApiTextRefreshD3D;
}
