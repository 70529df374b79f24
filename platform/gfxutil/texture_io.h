// Texture and surface files: image information, texture creation with the size rules, loading
// 2D, cube and volume textures and surfaces from files, memory and other surfaces (with format
// conversion, resampling filters, colour key and mip generation), saving, filling.
//
// Readers: BMP and DIB, JPG, PNG, TGA, GIF, PSD, HDR, PPM/PGM, PFM, DDS (DXT1-5, uncompressed
// 8/16/24/32-bit, 64-bit and float formats, mip chains, cube maps, volume textures).
// Writers: BMP, DIB, JPG, PNG, TGA, PPM, HDR, PFM, DDS.
// Paths are Windows-style names, resolved by the platform file layer.
//
// Every call either succeeds or changes nothing lasting: a bad file gives kErrInvalidData, and
// textures made on the way are released again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/gfx_types.h"

namespace platform::gfxutil {

using gfx::Result;

// Size, level and format arguments.
constexpr uint32_t kDefault = 0xFFFFFFFFu;         // sizes from the file rounded up to powers of
                                                   // two; full mip chain; default filters
constexpr uint32_t kDefaultNonPow2 = 0xFFFFFFFEu;  // sizes from the file as they are
constexpr uint32_t kFromFile = 0xFFFFFFFDu;        // sizes or mip levels exactly as in the file
constexpr gfx::Format kFmtFromFile = gfx::Format(0xFFFFFFFDu);  // as kFmtUnknown: keep the file's

// The file is not a readable image (truncated, corrupt, sizes that disagree, unsupported kind).
constexpr Result kErrInvalidData = int32_t(0x88760B59u);

// Filters: one of the five kinds, plus flags. kDefault means triangle + dither for images and box
// for mip levels. Edges wrap unless mirrored.
enum Filter : uint32_t {
  kFilterNone = 1,      // no scaling: copied at the top-left, the rest transparent black
  kFilterPoint = 2,     // nearest source pixel
  kFilterLinear = 3,    // bilinear between the four nearest
  kFilterTriangle = 4,  // every source pixel weighs in (area weighted when reducing)
  kFilterBox = 5,       // 2x2 average, meant for halving
  kFilterMirrorU = 0x10000, kFilterMirrorV = 0x20000, kFilterMirrorW = 0x40000,
  kFilterMirror = 0x70000,
  kFilterDither = 0x80000,  // ordered dither when storing fewer than 8 bits per channel
  kFilterDitherDiffusion = 0x100000,
  kFilterSrgbIn = 0x200000, kFilterSrgbOut = 0x400000, kFilterSrgb = 0x600000,
};

enum ImageFileFormat : uint32_t {
  kIffBmp = 0, kIffJpg = 1, kIffTga = 2, kIffPng = 3, kIffDds = 4, kIffPpm = 5, kIffDib = 6,
  kIffHdr = 7, kIffPfm = 8,
  kIffGif = 0x100, kIffPsd = 0x101,  // read only
};

struct ImageInfo {
  uint32_t width, height, depth, mipLevels;
  gfx::Format format;  // the file's own pixel layout (R8G8B8 for 24-bit files, DXT1 ...)
  gfx::ResourceType resourceType;  // kRtypeTexture, kRtypeCubeTexture or kRtypeVolumeTexture
  ImageFileFormat imageFileFormat;
};

// ---- Size rules ------------------------------------------------------------------------------
// Texture capability bits the size rules read from Caps::textureCaps.
constexpr uint32_t kPtextureCapsPow2 = 0x2, kPtextureCapsSquareOnly = 0x20,
                   kPtextureCapsNonPow2Conditional = 0x100, kPtextureCapsCubeMap = 0x800,
                   kPtextureCapsVolumeMap = 0x2000, kPtextureCapsMipMap = 0x4000,
                   kPtextureCapsMipVolumeMap = 0x8000, kPtextureCapsMipCubeMap = 0x10000,
                   kPtextureCapsCubeMapPow2 = 0x20000, kPtextureCapsVolumeMapPow2 = 0x40000;

// Whether sizes are rounded up to powers of two: as the device's capabilities say (the default),
// or always, or never. Process-wide.
enum class PowerOfTwoRule { kFromCaps, kAlways, kNever };
void SetPowerOfTwoRule(PowerOfTwoRule rule);
PowerOfTwoRule GetPowerOfTwoRule();

// Corrects a texture request to what the device can make: a size of 0 becomes 1, kDefault 256
// (or the other side's size), powers of two and square shapes when required, the maximum size,
// DXT sizes to multiples of 4; levels 0 or kDefault become the full chain (and 1 without mip
// capability); a format the device never stores as asked (unknown, 24-bit, palettes) becomes
// A8R8G8B8 or X8R8G8B8. Any pointer may be null.
Result CheckTextureRequirements(gfx::Device* device, uint32_t* width, uint32_t* height,
                                uint32_t* levels, uint32_t usage, gfx::Format* format,
                                gfx::Pool pool);
Result CheckCubeTextureRequirements(gfx::Device* device, uint32_t* size, uint32_t* levels,
                                    uint32_t usage, gfx::Format* format, gfx::Pool pool);
Result CheckVolumeTextureRequirements(gfx::Device* device, uint32_t* width, uint32_t* height,
                                      uint32_t* depth, uint32_t* levels, uint32_t usage,
                                      gfx::Format* format, gfx::Pool pool);
// The same rules for given capabilities (what the device forms use).
void ApplyTextureRequirements(const gfx::Caps& caps, gfx::ResourceType type, uint32_t* width,
                              uint32_t* height, uint32_t* depth, uint32_t* levels,
                              gfx::Format* format);

// ---- Creating --------------------------------------------------------------------------------
// Creates with the corrected request: the texture may be larger than asked, so callers read the
// real size from level 0.
Result CreateTexture(gfx::Device* device, uint32_t width, uint32_t height, uint32_t levels,
                     uint32_t usage, gfx::Format format, gfx::Pool pool, gfx::Texture** texture);
Result CreateCubeTexture(gfx::Device* device, uint32_t size, uint32_t levels, uint32_t usage,
                         gfx::Format format, gfx::Pool pool, gfx::CubeTexture** texture);
Result CreateVolumeTexture(gfx::Device* device, uint32_t width, uint32_t height, uint32_t depth,
                           uint32_t levels, uint32_t usage, gfx::Format format, gfx::Pool pool,
                           gfx::VolumeTexture** texture);

// ---- Image information -----------------------------------------------------------------------
Result GetImageInfoFromFile(const char* path, ImageInfo* info);
Result GetImageInfoFromFileInMemory(const void* data, size_t size, ImageInfo* info);

// ---- Textures from files ---------------------------------------------------------------------
// width/height: 0 or kDefault = the file's rounded up to powers of two, kDefaultNonPow2 or
// kFromFile = the file's; the picture is scaled to the texture with `filter`. levels: 0 or
// kDefault = full chain, kFromFile = the file's. format: kFmtUnknown = the file's. Levels the
// file does not supply are made with `mipFilter` (kFilterNone leaves them untouched). A source
// pixel whose ARGB equals a non-zero `colorKey` becomes 0x00000000. `sourceInfo` may be null.
Result CreateTextureFromFile(gfx::Device* device, const char* path, gfx::Texture** texture);
Result CreateTextureFromFileEx(gfx::Device* device, const char* path, uint32_t width,
                               uint32_t height, uint32_t levels, uint32_t usage,
                               gfx::Format format, gfx::Pool pool, uint32_t filter,
                               uint32_t mipFilter, gfx::Color colorKey, ImageInfo* sourceInfo,
                               gfx::Texture** texture);
Result CreateTextureFromFileInMemory(gfx::Device* device, const void* data, size_t size,
                                     gfx::Texture** texture);
Result CreateTextureFromFileInMemoryEx(gfx::Device* device, const void* data, size_t size,
                                       uint32_t width, uint32_t height, uint32_t levels,
                                       uint32_t usage, gfx::Format format, gfx::Pool pool,
                                       uint32_t filter, uint32_t mipFilter, gfx::Color colorKey,
                                       ImageInfo* sourceInfo, gfx::Texture** texture);

// The two halves of CreateTextureFromFileInMemoryEx, so that files can be decoded on worker
// threads (decoding touches no device) and made into textures on the device's thread.
namespace detail {
struct LoadedFile;
}
class DecodedImageFile {
 public:
  DecodedImageFile();
  ~DecodedImageFile();
  DecodedImageFile(DecodedImageFile&&) noexcept;
  DecodedImageFile& operator=(DecodedImageFile&&) noexcept;
  bool Empty() const { return !file_; }
  const detail::LoadedFile& File() const { return *file_; }

 private:
  friend Result DecodeImageFileInMemory(std::vector<uint8_t> bytes, DecodedImageFile* out);
  std::vector<uint8_t> bytes_;  // the file: decoded levels may point into it
  std::unique_ptr<detail::LoadedFile> file_;
};
// Takes the file's bytes; kErrInvalidData (and `out` empty) when they are not a readable image.
Result DecodeImageFileInMemory(std::vector<uint8_t> bytes, DecodedImageFile* out);
Result CreateTextureFromDecodedFileEx(gfx::Device* device, const DecodedImageFile& decoded,
                                      uint32_t width, uint32_t height, uint32_t levels,
                                      uint32_t usage, gfx::Format format, gfx::Pool pool,
                                      uint32_t filter, uint32_t mipFilter, gfx::Color colorKey,
                                      ImageInfo* sourceInfo, gfx::Texture** texture);

// Cube maps come from cube DDS files (faces +X, -X, +Y, -Y, +Z, -Z); a plain image fills all six.
Result CreateCubeTextureFromFile(gfx::Device* device, const char* path,
                                 gfx::CubeTexture** texture);
Result CreateCubeTextureFromFileEx(gfx::Device* device, const char* path, uint32_t size,
                                   uint32_t levels, uint32_t usage, gfx::Format format,
                                   gfx::Pool pool, uint32_t filter, uint32_t mipFilter,
                                   gfx::Color colorKey, ImageInfo* sourceInfo,
                                   gfx::CubeTexture** texture);
Result CreateCubeTextureFromFileInMemoryEx(gfx::Device* device, const void* data, size_t size,
                                           uint32_t edge, uint32_t levels, uint32_t usage,
                                           gfx::Format format, gfx::Pool pool, uint32_t filter,
                                           uint32_t mipFilter, gfx::Color colorKey,
                                           ImageInfo* sourceInfo, gfx::CubeTexture** texture);

// Volumes come from volume DDS files; a plain image is a volume one slice deep.
Result CreateVolumeTextureFromFile(gfx::Device* device, const char* path,
                                   gfx::VolumeTexture** texture);
Result CreateVolumeTextureFromFileEx(gfx::Device* device, const char* path, uint32_t width,
                                     uint32_t height, uint32_t depth, uint32_t levels,
                                     uint32_t usage, gfx::Format format, gfx::Pool pool,
                                     uint32_t filter, uint32_t mipFilter, gfx::Color colorKey,
                                     ImageInfo* sourceInfo, gfx::VolumeTexture** texture);
Result CreateVolumeTextureFromFileInMemoryEx(gfx::Device* device, const void* data, size_t size,
                                             uint32_t width, uint32_t height, uint32_t depth,
                                             uint32_t levels, uint32_t usage, gfx::Format format,
                                             gfx::Pool pool, uint32_t filter, uint32_t mipFilter,
                                             gfx::Color colorKey, ImageInfo* sourceInfo,
                                             gfx::VolumeTexture** texture);

// ---- Surfaces --------------------------------------------------------------------------------
// The source rectangle (null = all of it) is scaled into the destination rectangle (null = the
// whole surface) with `filter`, colour-keyed and converted to the destination's format (DXT1-5
// included). The surfaces may be the same one.
Result LoadSurfaceFromFile(gfx::Surface* dest, const gfx::Rect* destRect, const char* path,
                           const gfx::Rect* sourceRect, uint32_t filter, gfx::Color colorKey,
                           ImageInfo* sourceInfo);
Result LoadSurfaceFromFileInMemory(gfx::Surface* dest, const gfx::Rect* destRect,
                                   const void* data, size_t size, const gfx::Rect* sourceRect,
                                   uint32_t filter, gfx::Color colorKey, ImageInfo* sourceInfo);
Result LoadSurfaceFromSurface(gfx::Surface* dest, const gfx::Rect* destRect,
                              gfx::Surface* source, const gfx::Rect* sourceRect, uint32_t filter,
                              gfx::Color colorKey);
// Pixels in memory: `sourceRect` (required) addresses pixels of `pitch` bytes per row (rows of
// blocks for DXT) from `source`.
Result LoadSurfaceFromMemory(gfx::Surface* dest, const gfx::Rect* destRect, const void* source,
                             gfx::Format sourceFormat, uint32_t sourcePitch,
                             const gfx::Rect* sourceRect, uint32_t filter, gfx::Color colorKey);

// ---- Saving ----------------------------------------------------------------------------------
// A rectangle (null = all) of a surface. DDS keeps the surface's format; the other formats store
// 8-bit colour (BMP and DIB keep alpha as a 32-bit file when the format has it).
Result SaveSurfaceToFile(const char* path, ImageFileFormat format, gfx::Surface* surface,
                         const gfx::Rect* sourceRect);
Result SaveSurfaceToFileInMemory(std::vector<uint8_t>* out, ImageFileFormat format,
                                 gfx::Surface* surface, const gfx::Rect* sourceRect);
// DDS stores every level (and face, or slice); the other formats level 0 (face +X, slice 0).
Result SaveTextureToFile(const char* path, ImageFileFormat format, gfx::BaseTexture* texture);
Result SaveTextureToFileInMemory(std::vector<uint8_t>* out, ImageFileFormat format,
                                 gfx::BaseTexture* texture);

// ---- Levels and filling ----------------------------------------------------------------------
// Remakes every level below `sourceLevel` from it (filter kDefault = box).
Result FilterTexture(gfx::BaseTexture* texture, uint32_t sourceLevel, uint32_t filter);

// Called once per texel of every level with the texel's centre in 0..1 and the texel's size;
// writes r, g, b, a as x, y, z, w.
using FillTextureCallback = void (*)(gfx::Vector4* out, const gfx::Vector2* texCoord,
                                     const gfx::Vector2* texelSize, void* data);
Result FillTexture(gfx::Texture* texture, FillTextureCallback callback, void* data);

}  // namespace platform::gfxutil
