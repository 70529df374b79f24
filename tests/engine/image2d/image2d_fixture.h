// The 2D modules started on a real device, as the core starts them: one hidden 640 by 480 window
// and display for the whole test program, and fresh image, bitmap, 2D drawing and sprite modules
// (with a fresh error code) for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "platform/gfx/device.h"

namespace image2d_test {

// Starts the window and the display once; false when there is no graphics device (every test
// then fails in its set-up).
bool StartDisplay();
platform::gfx::Device* Device();

class Image2DTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A folder of its own for the test, removed afterwards; the current folder while `Enter`ed.
  std::filesystem::path TempFolder();
  void EnterTempFolder();

  int error = 0;

 private:
  std::filesystem::path temp_;
  std::filesystem::path savedFolder_;
};

// Pixels of level 0 of a 2D texture (or of a surface) as 0xAARRGGBB, row by row; empty when the
// format has no 32-bit layout.
std::vector<uint32_t> ReadTexturePixels(platform::gfx::BaseTexture* texture, uint32_t* width,
                                        uint32_t* height);
std::vector<uint32_t> ReadSurfacePixels(platform::gfx::Surface* surface, uint32_t* width,
                                        uint32_t* height);
// The back buffer's pixel at (x, y).
uint32_t BackBufferPixel(int x, int y);

// Writes a small 32-bit BMP of `width` x `height` with the given pixels (0xAARRGGBB, top row first).
void WriteBmp32(const std::filesystem::path& path, int width, int height,
                const std::vector<uint32_t>& pixels);
// An uncompressed A8R8G8B8 DDS.
void WriteDds32(const std::filesystem::path& path, int width, int height,
                const std::vector<uint32_t>& pixels);
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// The channel distance of two colours (largest of the four).
int ColorDistance(uint32_t a, uint32_t b);

}  // namespace image2d_test
