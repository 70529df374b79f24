// Cursors and icons: .cur and .ico files decoded by a small bounds-checked reader (PNG images
// inside them through stb_image), the system shapes, the show-cursor counter and the pointer.
#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win/files.h"
#include "platform/win/window_state.h"

namespace platform::win {
namespace {

// Turns icon and cursor files into SDL surfaces and cursors, and keeps the pointer's state. A load
// reads the whole file, picks one image from its directory and sends it to the PNG or bitmap
// decoder; both give top-down RGBA, which is copied into a surface that becomes an icon or, with a
// hot spot, a cursor. Whether the pointer shows depends on two shared values, the show count and
// the null-cursor flag, and SetCursor and ShowCursor pass each change on through ApplyVisibility.
Cursor* g_Current = nullptr;
bool g_NullCursorSet = false;  // SetCursor(null) hides it; before any SetCursor SDL's arrow shows
// Works as a nesting depth: from 0, two hides give -2, and one show then gives -1, which is still
// hidden.
int g_ShowCount = 0;           // shown while 0 or above

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

constexpr int kMaxSide = 256;

// RGBA pixels, top row first.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

bool DecodePng(const uint8_t* data, size_t size, Image& out) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4);
  if (!pixels) return false;
  const bool ok = w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide;
  if (ok) {
    out.width = w;
    out.height = h;
    out.rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
  }
  // Runs for images rejected by size too, since the caller owns stb_image's buffer once decoding
  // has succeeded.
  stbi_image_free(pixels);
  return ok;
}

// A device-independent bitmap as icon files hold it: the header, a palette for 1/4/8 bits,
// the colour rows bottom-up, then a 1-bit transparency mask (set = transparent).
bool DecodeDib(const uint8_t* data, size_t size, Image& out) {
  if (size < 40) return false;
  const uint32_t headerSize = Read32(data);
  const auto width = static_cast<int32_t>(Read32(data + 4));
  const auto doubleHeight = static_cast<int32_t>(Read32(data + 8));
  const uint16_t bits = Read16(data + 14);
  const uint32_t compression = Read32(data + 16);
  uint32_t colorsUsed = Read32(data + 32);
  if (headerSize < 40 || headerSize > size || compression != 0) return false;
  // The stored height counts colour rows and mask rows together, so a 32 by 32 icon says 64 and
  // the limit is twice kMaxSide. Negative heights are refused, which leaves only bottom-up images.
  if (width <= 0 || width > kMaxSide || doubleHeight <= 0 || doubleHeight > 2 * kMaxSide)
    return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  const int height = doubleHeight / 2 > 0 ? doubleHeight / 2 : doubleHeight;
  // A count of 0 means a full palette, and a count larger than the bits can index is cut down: 4
  // bits give 16 entries at most.
  if (bits <= 8 && (colorsUsed == 0 || colorsUsed > (1u << bits))) colorsUsed = 1u << bits;
  if (bits > 8) colorsUsed = 0;

  const uint64_t paletteAt = headerSize;
  const uint64_t colorAt = paletteAt + 4ull * colorsUsed;
  // Rows are padded to 4 bytes: 17 pixels at 4 bits are 68 bits, which round up to 3 words or 12
  // bytes. The 64-bit type keeps file-supplied sizes from wrapping before the check below.
  const uint64_t colorStride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  const uint64_t maskAt = colorAt + colorStride * height;
  const uint64_t maskStride = ((static_cast<uint64_t>(width) + 31) / 32) * 4;
  // The palette and all colour rows must lie within the data. A mask that is absent or cut short
  // is tolerated and then not read at all.
  if (maskAt > size) return false;
  const bool haveMask = maskAt + maskStride * height <= size;

  out.width = width;
  out.height = height;
  out.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = data + colorAt + colorStride * (height - 1 - y);
    uint8_t* dst = out.rgba.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, dst += 4) {
      uint8_t b = 0, g = 0, r = 0, a = 255;
      if (bits <= 8) {
        const int perByte = 8 / bits;
        // Pixels are packed from the high bits down: at 4 bits, x = 0 gets shift 4 and x = 1 gets
        // shift 0.
        const int shift = 8 - bits * (1 + x % perByte);
        const uint32_t index = (row[x / perByte] >> shift) & ((1u << bits) - 1);
        if (index < colorsUsed) {
          const uint8_t* entry = data + paletteAt + 4 * index;
          b = entry[0], g = entry[1], r = entry[2];
        }
      } else {
        const uint8_t* px = row + x * (bits / 8);
        b = px[0], g = px[1], r = px[2];
        if (bits == 32) {
          a = px[3];
          // One non-zero alpha byte marks the whole channel as real. When all are zero the channel
          // counts as unused, and the mask or the opaque fill at the end decides instead.
          anyAlpha = anyAlpha || a != 0;
        }
      }
      dst[0] = r, dst[1] = g, dst[2] = b, dst[3] = a;
    }
  }
  // 32-bit images with an alpha channel ignore the mask; all others take transparency from it.
  if (!anyAlpha && haveMask) {
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = data + maskAt + maskStride * (height - 1 - y);
      for (int x = 0; x < width; ++x) {
        // Mask bits also run from the high bit down: x = 10 is bit 5 of byte 1.
        const bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
        uint8_t* dst = out.rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
        // A masked pixel with colour inverts the screen on Windows; draw it black instead.
        if (transparent && (dst[0] | dst[1] | dst[2]))
          dst[0] = dst[1] = dst[2] = 0;
        else if (transparent)
          dst[3] = 0;
        else
          dst[3] = 255;
      }
    }
  } else if (!anyAlpha && bits == 32) {
    // With neither alpha nor a complete mask, the zero alpha bytes would leave the image
    // invisible, so it is made opaque.
    for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  }
  return true;
}

// The directory of an .ico/.cur file and the chosen image (closest to the asked size, the
// first at equal distance). Hot spots are read from cursor entries.
bool DecodeIconFile(const std::vector<uint8_t>& file, bool wantCursor, int width, int height,
                    Image& out, int* hotX, int* hotY) {
  if (file.size() < 6 || Read16(file.data()) != 0) return false;
  const uint16_t type = Read16(file.data() + 2), count = Read16(file.data() + 4);
  if ((type != 1 && type != 2) || count == 0 || 6 + 16ull * count > file.size()) return false;
  int best = -1;
  long bestDistance = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* entry = file.data() + 6 + 16 * i;
    const int w = entry[0] ? entry[0] : 256, h = entry[1] ? entry[1] : 256;
    // A requested side of 0 or less adds nothing, so with neither given the first entry wins. For
    // 32 by 32, square entries of 16, 48 and 32 score 32, 32 and 0, and the third is taken.
    const long distance =
        (width > 0 ? std::labs(w - width) : 0) + (height > 0 ? std::labs(h - height) : 0);
    if (best < 0 || distance < bestDistance) best = i, bestDistance = distance;
  }
  const uint8_t* entry = file.data() + 6 + 16 * best;
  const uint32_t bytes = Read32(entry + 8), offset = Read32(entry + 12);
  // Subtracting from the file size, after offset is known to fit, avoids the 32-bit wrap that
  // offset + bytes could have.
  if (bytes == 0 || offset > file.size() || bytes > file.size() - offset) return false;
  const uint8_t* image = file.data() + offset;
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const bool png = bytes >= 8 && std::memcmp(image, kPngSignature, 8) == 0;
  if (!(png ? DecodePng(image, bytes, out) : DecodeDib(image, bytes, out))) return false;
  // A stored hot spot is held inside the decoded image, because SDL refuses to create a cursor
  // with one outside it. Any other load gets the centre.
  if (type == 2 && wantCursor) {
    *hotX = std::min<int>(Read16(entry + 4), out.width - 1);
    *hotY = std::min<int>(Read16(entry + 6), out.height - 1);
  } else {
    *hotX = out.width / 2;
    *hotY = out.height / 2;
  }
  return true;
}

void ApplyVisibility() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_ShowCursor(!g_NullCursorSet && g_ShowCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace

SDL_Surface* LoadIconImage(const char* path, int width, int height, bool cursor, int* hotX,
                           int* hotY) {
  std::vector<uint8_t> file;
  if (!path || !ReadWholeFile(path, file)) return nullptr;
  Image image;
  int x = 0, y = 0;
  if (!DecodeIconFile(file, cursor, width, height, image, &x, &y)) return nullptr;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, image.width, image.height, 32, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return nullptr;
  // Copied row by row because the surface's pitch may be wider than the image's width * 4 bytes.
  for (int row = 0; row < image.height; ++row)
    std::memcpy(static_cast<uint8_t*>(surface->pixels) + row * surface->pitch,
                image.rgba.data() + static_cast<size_t>(row) * image.width * 4, image.width * 4);
  if (hotX) *hotX = x;
  if (hotY) *hotY = y;
  return surface;
}

// A class without a cursor leaves the current one alone; passing its null on to SetCursor would
// hide the pointer.
void ApplyClassCursor(Window* window) {
  if (Cursor* cursor = window->windowClass->info.cursor) SetCursor(cursor);
}

Cursor* LoadCursorFile(const char* path, int width, int height) {
  if (!EnsureVideo()) return nullptr;
  int hotX = 0, hotY = 0;
  SDL_Surface* surface = LoadIconImage(path, width, height, true, &hotX, &hotY);
  if (!surface) return nullptr;
  SDL_Cursor* sdl = SDL_CreateColorCursor(surface, hotX, hotY);
  // SDL keeps its own copy of the pixels, so the surface goes whether or not the cursor was made.
  SDL_FreeSurface(surface);
  return sdl ? new Cursor{sdl, false} : nullptr;
}

// Each shape has one static Cursor, filled on first use and shared by later callers, which is why
// it is marked as system. A failed creation is not remembered, so the next call tries again.
// Unknown ids give null.
Cursor* LoadSystemCursor(int id) {
  static Cursor arrow, ibeam, wait, cross, hand;
  Cursor* cursor = nullptr;
  SDL_SystemCursor shape = SDL_SYSTEM_CURSOR_ARROW;
  switch (id) {
    case kIdcArrow:
      cursor = &arrow;
      shape = SDL_SYSTEM_CURSOR_ARROW;
      break;
    case kIdcIBeam:
      cursor = &ibeam;
      shape = SDL_SYSTEM_CURSOR_IBEAM;
      break;
    case kIdcWait:
      cursor = &wait;
      shape = SDL_SYSTEM_CURSOR_WAIT;
      break;
    case kIdcCross:
      cursor = &cross;
      shape = SDL_SYSTEM_CURSOR_CROSSHAIR;
      break;
    case kIdcHand:
      cursor = &hand;
      shape = SDL_SYSTEM_CURSOR_HAND;
      break;
    default:
      return nullptr;
  }
  if (!cursor->sdl && EnsureVideo()) {
    cursor->sdl = SDL_CreateSystemCursor(shape);
    cursor->system = true;
  }
  return cursor->sdl ? cursor : nullptr;
}

bool DestroyCursor(Cursor* cursor) {
  if (!cursor) return false;
  // System cursors are static objects shared between callers: they report success but must not be
  // freed or deleted.
  if (cursor->system) return true;
  // Forgotten before it is freed, so GetCursor and the next SetCursor cannot hand back a dangling
  // pointer.
  if (g_Current == cursor) {
    g_Current = nullptr;
    ApplyVisibility();
  }
  SDL_FreeCursor(cursor->sdl);
  delete cursor;
  return true;
}

Cursor* SetCursor(Cursor* cursor) {
  Cursor* previous = g_Current;
  g_Current = cursor;
  g_NullCursorSet = cursor == nullptr;
  // For null, SDL keeps its last shape and the flag set above hides it; a later non-null cursor
  // clears the flag.
  if (cursor && cursor->sdl) SDL_SetCursor(cursor->sdl);
  ApplyVisibility();
  return previous;
}

Cursor* GetCursor() { return g_Current; }

int ShowCursor(bool show) {
  g_ShowCount += show ? 1 : -1;
  ApplyVisibility();
  return g_ShowCount;
}

// X carries the pointer's place in 16 bits: a place past them is the nearest edge, not a wrap.
bool SetCursorPos(int x, int y) {
  auto clamped = [](int at) {
    return std::clamp(at, kSmallestWindowCoordinate, kLargestWindowCoordinate);
  };
  return EnsureVideo() && SDL_WarpMouseGlobal(clamped(x), clamped(y)) == 0;
}

bool GetCursorPos(Point* point) {
  if (!point || !EnsureVideo()) return false;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  *point = Point{x, y};
  return true;
}

Icon* LoadIconFile(const char* path, int width, int height) {
  SDL_Surface* surface = LoadIconImage(path, width, height, false, nullptr, nullptr);
  // The Icon takes over the surface, and DestroyIcon releases both.
  return surface ? new Icon{surface} : nullptr;
}

Icon* LoadIconResource(int) { return nullptr; }

bool DestroyIcon(Icon* icon) {
  if (!icon) return false;
  SDL_FreeSurface(icon->surface);
  delete icon;
  return true;
}

}  // namespace platform::win
