// The image module's public forwarders: numbered images (textures with a picture size) and the
// image service that sprites, objects, cameras, terrain, particles, video and memory blocks use.
// The lifecycle entries (ApiImageConstructor ... ApiSetImageOptionValue, ApiImageRefreshD3D) are
// declared with every module's in engine/core/module_entries.h.
//
// Numbers: the commands take 1 to 22,000,000 (error 501 otherwise; 502 for a missing image). The
// service getters take any number and give their absent value (null, -1, 1.0) without an error.
// Images loaded by name for other modules live under negative numbers.
//
// Textures: an image's texture belongs to the image. Callers that keep the pointer beyond the
// current command must register a release hook (below) and drop it there: every delete, replacing
// load, make, grab and resize calls the hooks with the old texture before releasing it. 2D images
// hold a platform::gfx::Texture (GetType() == kRtypeTexture); images loaded as cube or volume
// maps hold a CubeTexture or VolumeTexture.
#pragma once

#include <cstdint>

namespace platform::gfx {
class BaseTexture;
class Texture;
class CubeTexture;
}  // namespace platform::gfx
namespace platform::win { struct Icon; }

// ---- Image service ------------------------------------------------------------------------------
platform::gfx::BaseTexture* ApiGetImageTexture(int image);  // null when absent
int ApiGetImageWidth(int image);                            // -1 when absent
int ApiGetImageHeight(int image);
float ApiGetImageUScale(int image);  // picture width / texture width (<= 1); 1.0 when absent
float ApiGetImageVScale(int image);
int ApiImageExist(int image);       // 1 or 0; 501 for a number out of range
int ApiCheckImageExists(int image);  // 1 or 0, never an error
// Empty images (one level, managed pool for usage 0, default pool otherwise); any number is
// taken. An image already under the number is released once the new texture exists; when the
// texture cannot be made the old image stays. Returns the texture or null.
platform::gfx::Texture* ApiMakeImage(int image, int width, int height);
platform::gfx::Texture* ApiMakeImageWithUsage(int image, int width, int height, int usage);
platform::gfx::Texture* ApiMakeImageWithUsage2(int image, int width, int height, int usage);
platform::gfx::Texture* ApiMakeRenderTargetImage(int image, int width, int height, int format);
void ApiDeleteImage(int image);                  // 501, 502
const char* ApiGetImageFileName(int image);      // the name given to the load; 501 then null
void ApiSetImageCubeFace(int image, platform::gfx::CubeTexture* cube, int face);
void ApiGetImageCubeFace(int image, platform::gfx::CubeTexture** cube, int* face);

// Release hooks: called with an image's texture just before it is released (not at the module's
// own shutdown or device reset, when every module lets its textures go). The object module
// registers its ClearObjectsOfTextureRef here; up to 16 hooks, each once.
using ImageTextureReleaseHook = void (*)(platform::gfx::BaseTexture* texture);
void ApiAddImageTextureReleaseHook(ImageTextureReleaseHook hook);
void ApiRemoveImageTextureReleaseHook(ImageTextureReleaseHook hook);

// ---- Settings -----------------------------------------------------------------------------------
void ApiSetTextureFiltering(int on);    // sampler 0: linear (on) or none
void ApiSetTextureFilterType(int mode);  // 0 none, 1 point, 2 linear; other modes do nothing
void ApiSetMipmapBias(float bias);
void ApiSetImageOptionFlag(int flag);
void ApiSetImageMemoryMode(int mode);

// ---- Drawing and icons ---------------------------------------------------------------------------
void ApiPasteImage(int image, int x, int y);
void ApiPasteImageTransparent(int image, int x, int y, int transparent);
platform::win::Icon* ApiLoadIconFile(const char* fileName);
void ApiCloseIconHandle(platform::win::Icon* icon);

// ---- Loading and saving --------------------------------------------------------------------------
// Types: 0 a mip-mapped texture of the file's size, 1 exact size (one level, picture unscaled in
// the top-left corner), 2 cube map, 3 volume. Divisor: 0 the file's size, 0x4000 a 1 by 1
// placeholder, other values divide the size. A load removes the number's old image first, so a
// failed load raises 506 and leaves the number free.
void ApiLoadImage(const char* fileName, int image);
void ApiLoadImageWithType(const char* fileName, int image, int type);
void ApiLoadImageWithType2(const char* fileName, int image, int type);
void ApiLoadImageWithDivisor(const char* fileName, int image, int type, int divisor);
int ApiLoadImageExact(const char* fileName, int image);  // 1 or 0 (no error but 501)
// The number of the image loaded from that name (without case), else the file loaded under the
// next free negative number; 0 when it cannot be loaded. No error is raised.
int ApiLoadImageByName(const char* fileName, int divisor);
int ApiLoadImageByNameDefault(const char* fileName);
// BMP, DDS, DIB, JPG or PNG by the name's ending (others BMP); compression 1-5 picks DXT1-5 for
// DDS. Returns 1, or 0 with 501, 502 or 500.
int ApiSaveImage(const char* fileName, int image);
int ApiSaveImageCompressed(const char* fileName, int image, int compression);

// ---- Pixels, grabbing, power-of-two --------------------------------------------------------------
void ApiLockImage(int image);
void ApiUnlockImage(int image);
void ApiWriteImagePixel(int image, int row, int column, int alpha, int red, int green, int blue);
void ApiReadImagePixel(int image, int row, int column, int* red, int* green, int* blue);
void ApiSetImageTranslucency(int image, int alpha);
// The rectangle of the current render target. Types: 0 colour-keyed, power-of-two; 1 colour-keyed,
// exact; 2 no key, power-of-two; 3 no key, exact. 1 or 0 (501, 504, 500).
int ApiGrabImage(int image, int left, int top, int right, int bottom);
int ApiGrabImageWithType(int image, int left, int top, int right, int bottom, int type);
void ApiStretchImageToPowerOfTwo(int image, int textureWidth, int textureHeight);

// ---- Memory exchange -----------------------------------------------------------------------------
// flag 1: a new heap copy of the picture (rows of width x depth/8 bytes) in *data, its size in
// *size (1 and no buffer when the texture cannot be read); any other flag frees *data.
void ApiGetImageData(int image, int* width, int* height, int* depth, uint8_t** data, int* size,
                     int flag);
// Makes (or reuses, when size and depth match) the image and fills it from `data`: depth 16 in
// A1R5G5B5, depth 32 in A8R8G8B8; other depths are refused and change nothing.
void ApiMakeImageFromData(int image, int width, int height, int depth, const uint8_t* data);
