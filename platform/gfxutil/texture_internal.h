// Internals of the texture files: the float working image, pixel-format codecs, resampling, and
// the file readers and writers. Only platform/gfxutil and its tests include this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gfx/gfx_types.h"
#include "platform/gfxutil/texture_io.h"

namespace platform::gfxutil::detail {

using gfx::Color;
using gfx::Format;
using gfx::Rect;

// Decoded images larger than this are refused rather than allocated.
constexpr uint32_t kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 26;

// The working form of every conversion: 4 floats per pixel (r, g, b, a), rows top-down.
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<float> rgba;

  // False (and empty) when the size is zero or beyond the limits, or memory runs out.
  bool Allocate(uint32_t w, uint32_t h);
  static bool Fits(uint32_t w, uint32_t h);  // within the sides and pixel count a picture may have
  float* Pixel(uint32_t x, uint32_t y) { return &rgba[(size_t(y) * width + x) * 4]; }
  const float* Pixel(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// ---- Pixel formats (pixel_codec.cpp) -----------------------------------------------------------
bool IsBlockFormat(Format format);     // DXT1-5
bool CanConvertFormat(Format format);  // decodable and encodable here
bool FormatHasAlpha(Format format);
bool IsFloatFormat(Format format);     // 16- and 32-bit float formats
// Bytes per row of pixels (per row of 4x4 blocks for DXT); 0 for formats not handled here.
uint32_t FormatRowPitch(Format format, uint32_t width);
// Rows of that pitch: the height, or the rows of blocks.
uint32_t FormatRowCount(Format format, uint32_t height);
uint64_t FormatSurfaceBytes(Format format, uint32_t width, uint32_t height);

// Reads `rect` of a surface of `surfaceWidth` x `surfaceHeight` pixels laid out at `bits` with
// `pitch` into `out` (sized to the rectangle). False for formats not handled here.
bool DecodeRegion(Format format, const uint8_t* bits, size_t pitch, uint32_t surfaceWidth,
                  uint32_t surfaceHeight, const Rect& rect, Image* out);
// Writes `image` (the rectangle's size) into `rect`. For DXT, rectangles that do not start and
// end on block edges are merged with the blocks already there.
bool EncodeRegion(const Image& image, Format format, uint8_t* bits, size_t pitch,
                  uint32_t surfaceWidth, uint32_t surfaceHeight, const Rect& rect, bool dither);
// Byte copy of `rect` between two layouts of the same format (block-aligned for DXT).
void CopyRegionRaw(Format format, const uint8_t* source, size_t sourcePitch,
                   const Rect& sourceRect, uint8_t* dest, size_t destPitch, uint32_t destX,
                   uint32_t destY);
// Whether a rectangle can be copied raw: block-aligned at its start, and at its end unless it
// ends at the surface's edge.
bool IsBlockAligned(Format format, const Rect& rect, uint32_t surfaceWidth, uint32_t surfaceHeight);

// ---- Image operations (image_filters.cpp) ------------------------------------------------------
// Pixels whose 8-bit ARGB equals `key` become 0x00000000. Key 0 does nothing.
void ApplyColorKey(Image* image, Color key);
// Scales `source` to width x height with the filter's kind and edge flags.
bool Resample(const Image& source, uint32_t width, uint32_t height, uint32_t filter, Image* out);
// The same scaling a row at a time: `sourceRow(y)` gives source row y as float pixels (valid
// until its next call), `put(y, pixels)` takes destination row y and may refuse. Only a few rows
// are held at once. False when memory runs out or `put` refused.
using SourceRows = std::function<const float*(uint32_t y)>;
using TargetRows = std::function<bool(uint32_t y, const float* pixels)>;
bool ResampleRows(uint32_t srcWidth, uint32_t srcHeight, uint32_t width, uint32_t height, uint32_t filter,
                  const SourceRows& sourceRow, const TargetRows& put);
// The box mip step straight on 32-bit pixels of whole-byte channels (A8R8G8B8 and kin): `out`
// receives the tight (w/2) x (h/2) level. False when the sizes do not halve.
bool HalveBytes32(const uint8_t* bits, size_t pitch, uint32_t width, uint32_t height, std::vector<uint8_t>* out);
bool IsBytes32Format(Format format);
// Filter arguments with kDefault (or 0) replaced; false for an unknown kind.
bool ResolveFilter(uint32_t filter, uint32_t fallback, uint32_t* out);
uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth);
uint32_t NextPowerOfTwo(uint32_t n);  // 0 and 1 give 1

// ---- Files (image_files.cpp, dds_file.cpp) -----------------------------------------------------
// One level of one face as stored: depth slices follow each other `slicePitch` bytes apart.
struct RawLevel {
  uint32_t width = 0, height = 0, depth = 1;
  const uint8_t* bits = nullptr;
  uint32_t rowPitch = 0;
  uint64_t slicePitch = 0;
};

struct LoadedFile {
  ImageInfo info{};
  Format format = gfx::kFmtUnknown;  // the layout of `raw` (the file's own, or a decoded form)
  uint32_t faces = 1, levels = 1;
  std::vector<RawLevel> raw;     // raw[face * levels + level]
  std::vector<uint8_t> storage;  // decoded pixels, when `raw` does not point into the file

  const RawLevel& Level(uint32_t face, uint32_t level) const { return raw[face * levels + level]; }
};

// Header-only reads.
Result ReadImageInfo(const uint8_t* data, size_t size, ImageInfo* info);
// The whole file; `raw` may point into `data`, which must outlive `out`.
Result ReadImageFile(const uint8_t* data, size_t size, LoadedFile* out);

Result ReadDdsInfo(const uint8_t* data, size_t size, ImageInfo* info);
Result ReadDds(const uint8_t* data, size_t size, LoadedFile* out);

// BMP files and DIBs (with or without the file header).
bool LooksLikeBmp(const uint8_t* data, size_t size);
Result ReadBmpInfo(const uint8_t* data, size_t size, ImageInfo* info);
Result ReadBmp(const uint8_t* data, size_t size, LoadedFile* out);
// 32-bit with an alpha mask when `alpha`, else 24-bit.
std::vector<uint8_t> WriteBmp(const Image& image, bool alpha);

// Whether a file stb_image would decode is complete: stb_image pads truncated BMP-like data
// with zeros (and loops on some truncated HDR runs), so lengths are checked here first.
bool IsCompleteImage(ImageFileFormat kind, const uint8_t* data, size_t size);

// Surfaces to store in a DDS file: surfaces[face * levels + level], each tightly packed
// (FormatRowPitch rows, slices one after another).
struct DdsContent {
  Format format = gfx::kFmtUnknown;
  gfx::ResourceType type = gfx::kRtypeTexture;
  uint32_t width = 0, height = 0, depth = 1, levels = 1;
  std::vector<std::vector<uint8_t>> surfaces;
};
Result WriteDds(const DdsContent& content, std::vector<uint8_t>* out);

// Every format but DDS, from 8-bit (or float, for HDR and PFM) colour. `alpha` says whether the
// alpha channel is worth keeping.
Result WriteImageFile(ImageFileFormat format, const Image& image, bool alpha,
                      std::vector<uint8_t>* out);

}  // namespace platform::gfxutil::detail
