// .cur and .ico files: built here byte by byte, decoded, and damaged.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/window.h"
#include "platform/win/window_state.h"
#include "tests/support/private_display.h"

namespace pw = platform::win;

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian, low byte first: 0x1234 is stored as 34 12. Bits above the sixteenth are dropped.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// One-image icon file: directory, entry, then a DIB of `bits` with the given palette, colour
// rows (bottom-up, already padded) and mask rows.
Bytes IconFile(uint16_t type, int w, int h, uint16_t hotX, uint16_t hotY, uint16_t bits,
               const Bytes& palette, const Bytes& colour, const Bytes& mask) {
  Bytes dib;
  Put32(dib, 40);
  Put32(dib, w);
  // The header's height covers the colour rows and the mask rows together, so a 2-row image states
  // 4.
  Put32(dib, h * 2);
  Put16(dib, 1);
  Put16(dib, bits);
  Put32(dib, 0);
  Put32(dib, 0);
  Put32(dib, 0);
  Put32(dib, 0);
  // A palette entry takes four bytes, so the 12 bytes of SmallIcon state 3 colours.
  Put32(dib, static_cast<uint32_t>(palette.size() / 4));
  Put32(dib, 0);
  dib.insert(dib.end(), palette.begin(), palette.end());
  dib.insert(dib.end(), colour.begin(), colour.end());
  dib.insert(dib.end(), mask.begin(), mask.end());
  Bytes file;
  Put16(file, 0);
  Put16(file, type);
  Put16(file, 1);
  // Width and height have one byte each in the entry, so an image here must stay below 256 on both
  // sides.
  file.push_back(static_cast<uint8_t>(w));
  file.push_back(static_cast<uint8_t>(h));
  file.push_back(0);
  file.push_back(0);
  // Cursor files (type 2) keep the hot spot in these two fields; icon files (type 1) use the same
  // place for other data.
  Put16(file, hotX);
  Put16(file, hotY);
  Put32(file, static_cast<uint32_t>(dib.size()));
  // The image begins right after the 6-byte directory and the one 16-byte entry.
  Put32(file, 22);
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

// 8x2 at 4 bits: palette 0 black, 1 red, 2 blue; top row red, bottom row blue; the mask makes
// the last pixel of the top row (black, as masked pixels are) transparent.
Bytes SmallIcon(uint16_t type) {
  // Entries are stored blue, green, red, unused, so 0, 0, 255, 0 is red.
  const Bytes palette = {0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
  // Two pixels to a byte, the left one in the high half; 8 pixels fill exactly the 4 bytes a row
  // is padded to.
  const Bytes colour = {0x22, 0x22, 0x22, 0x22, 0x11, 0x11, 0x11, 0x10};  // bottom row first
  // One bit per pixel with the leftmost in the high bit, so 0x01 marks pixel 7; it sits in the
  // second stored row, which is the top one.
  const Bytes mask = {0x00, 0, 0, 0, 0x01, 0, 0, 0};
  return IconFile(type, 8, 2, 3, 1, 4, palette, colour, mask);
}

// Gives each test image a temporary file of its own. Save remembers every name, and TearDown
// removes them all.
class IconFileTest : public testing::Test {
 protected:
  std::string Save(const Bytes& bytes) {
    std::string name = (std::filesystem::temp_directory_path() / "korvex-icon-XXXXXX").string();
    // mkstemp replaces the X characters in place, so it needs the string's own writable buffer.
    const int fd = ::mkstemp(name.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    files_.push_back(name);
    return name;
  }
  void TearDown() override {
    for (const std::string& f : files_) ::unlink(f.c_str());
  }
  std::vector<std::string> files_;
};

}  // namespace

TEST_F(IconFileTest, DecodesPaletteMaskAndHotSpot) {
  int hotX = -1, hotY = -1;
  // The temporary string from Save lives until the whole statement ends, so the pointer stays
  // valid during the call.
  SDL_Surface* s = pw::LoadIconImage(Save(SmallIcon(2)).c_str(), 32, 32, true, &hotX, &hotY);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, 8);
  EXPECT_EQ(s->h, 2);
  EXPECT_EQ(hotX, 3);
  EXPECT_EQ(hotY, 1);
  auto px = [s](int x, int y) {
    // Rows are stepped by pitch, since a surface may pad them beyond four bytes per pixel.
    const uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4;
    return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];  // RGBA
  };
  EXPECT_EQ(px(0, 0), 0xFF0000FFu);  // red, opaque
  EXPECT_EQ(px(7, 0) & 0xFF, 0u);    // masked out
  EXPECT_EQ(px(0, 1), 0x0000FFFFu);  // blue
  SDL_FreeSurface(s);
  // An icon's hot spot is its centre.
  s = pw::LoadIconImage(Save(SmallIcon(1)).c_str(), 48, 48, true, &hotX, &hotY);
  ASSERT_NE(s, nullptr);
  // Half of the width 8, although the file holds 3 in the hot spot field.
  EXPECT_EQ(hotX, 4);
  SDL_FreeSurface(s);
}

TEST_F(IconFileTest, RefusesDamagedFiles) {
  const Bytes good = SmallIcon(2);
  auto patched = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  // Offsets count from the file's start: bytes 14 to 17 hold the image size, 18 to 21 its offset,
  // and the image header begins at 22. Patching byte 21 therefore changes the top byte of the
  // offset.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"only the header", Bytes(good.begin(), good.begin() + 6)},
      {"bad type", patched(2, 3)},
      {"no images", patched(4, 0)},
      {"offset past the end", patched(21, 0x7F)},
      {"size past the end", patched(17, 0x7F)},
      {"seven bits per pixel", patched(22 + 14, 7)},
      {"compressed", patched(22 + 16, 1)},
      {"huge width", patched(22 + 6, 0x7F)},
      {"cut pixel data", Bytes(good.begin(), good.end() - 9)},
      {"garbage png",
       [] {
         Bytes b = IconFile(2, 8, 2, 0, 0, 4, {}, {}, {});
         const uint8_t sig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2};
         // Keeps the directory and entry and puts ten bytes behind them. The size field is then
         // set to 10, so the entry fits the file and only the image data is bad.
         b.resize(22);
         b.insert(b.end(), sig, sig + 10);
         b[14] = 10;
         b[15] = b[16] = b[17] = 0;
         return b;
       }()},
  };
  for (const auto& [what, bytes] : cases) {
    // Cutting the header size too keeps the entry's own size honest for "cut pixel data".
    Bytes file = bytes;
    // The whole image is 40 + 12 + 8 + 8 = 68 bytes; without the last 9 it is 59, which fits in
    // the one byte written here.
    if (std::string(what) == "cut pixel data") file[14] = static_cast<uint8_t>(file.size() - 22);
    EXPECT_EQ(pw::LoadIconImage(Save(file).c_str(), 32, 32, true, nullptr, nullptr), nullptr)
        << what;
  }
  EXPECT_EQ(pw::LoadIconImage("/nonexistent/arrow.cur", 32, 32, true, nullptr, nullptr), nullptr);
}

TEST_F(IconFileTest, LoadsCursorsAndIconsAsHandles) {
  if (!test_display::EnsurePrivateDisplay() || !pw::EnsureVideo()) GTEST_SKIP() << "no display";
  pw::Cursor* cursor = pw::LoadCursorFile(Save(SmallIcon(2)).c_str(), 32, 32);
  ASSERT_NE(cursor, nullptr);
  pw::Cursor* previous = pw::SetCursor(cursor);
  EXPECT_EQ(pw::GetCursor(), cursor);
  // The old cursor goes back first, so the one destroyed next is no longer the current one.
  pw::SetCursor(previous);
  EXPECT_TRUE(pw::DestroyCursor(cursor));
  pw::Icon* icon = pw::LoadIconFile(Save(SmallIcon(1)).c_str(), 48, 48);
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(pw::DestroyIcon(icon));
  EXPECT_EQ(pw::LoadCursorFile("missing.cur", 32, 32), nullptr);
  EXPECT_EQ(pw::LoadIconResource(101), nullptr);
}
