// The image module's records and state, shared by its files: image_records.cpp (lifecycle,
// service, make and delete), image_files.cpp (load and save), image_pixels.cpp (locks, grabs,
// power-of-two), image_data.cpp (memory exchange). Other modules use image_api.h.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/core/id_list.h"
#include "engine/image2d/image_api.h"
#include "platform/gfx/device.h"

namespace engine::image2d {

struct ImageRecord {
  platform::gfx::BaseTexture* Texture;      // owned; 2D, or cube/volume for such loads
  uint8_t* SpareBuffer;                     // nothing fills it; deleted with the record
  platform::gfx::CubeTexture* CubeTexture;  // the cube this image is a face of (a reference)
  int32_t CubeFace;
  int32_t Width, Height;  // the picture; the texture may be larger
  int32_t Depth;          // bits per pixel of the texture's format
  uint8_t Locked;
  float UScale, VScale;   // picture / level-0 size, at most 1.0
  int32_t LockPitch;
  uint8_t* LockBits;
  int32_t LockWidth, LockHeight;  // the locked level's size, bounding pixel access
  char Name[256];         // the file name as given to the load; empty for made images
};

constexpr int kMaxReleaseHooks = 16;

struct ImageModuleState {
  ImageRecord* Current = nullptr;  // the record of the last FindImage
  platform::gfx::Device* Device = nullptr;
  platform::gfx::Direct3D* Direct3D = nullptr;
  CoreData* Core = nullptr;
  platform::gfx::Format DefaultFormat = platform::gfx::kFmtA8R8G8B8;
  uint32_t ColorKey = 0xFF000000u;
  void (*PasteCallback)(int image, int x, int y, float uScale, float vScale, int transparent) =
      nullptr;
  void (*ImagesChangedCallback)() = nullptr;
  ImageTextureReleaseHook ReleaseHooks[kMaxReleaseHooks] = {};
  uint8_t OptionFlag = 1;
  int OptionValue = 0;
  int MemoryMode = 0;
  int LoadedWidth = 0, LoadedHeight = 0;  // of the last texture LoadTextureFile made
};

extern IdList& g_ImageList;
extern ImageModuleState g_Image;

bool FindImage(int image);  // sets g_Image.Current
// The texture as a 2D texture, or null for cube and volume textures.
platform::gfx::Texture* As2D(platform::gfx::BaseTexture* texture);
// Tells the release hooks, then releases.
void ReleaseImageTexture(platform::gfx::BaseTexture* texture);
// Puts `record` under `image`: an image already there is released (hooks first) and the new
// record takes its place in the list order; otherwise it is appended.
void StoreImageRecord(int image, ImageRecord* record);
// Texture (the release hooks told when `tellHooks`), cube reference, spare buffer, record.
void FreeImageRecord(ImageRecord* record, bool tellHooks = true);
// A new empty image texture (one level); replaces the number's image only on success.
platform::gfx::Texture* MakeImageTexture(uint32_t usage, platform::gfx::Format format, int image,
                                         int width, int height);
void RemoveImage(int image);  // the image exists
void NotifyImagesChanged();
// Picture size over the level-0 size, never above 1.
float ScaleOf(int pictureSize, uint32_t textureSize);
// Format and size of the top level of a 2D, cube or volume texture.
bool TopLevelDesc(platform::gfx::BaseTexture* texture, platform::gfx::Format* format,
                  uint32_t* width, uint32_t* height);
uint32_t NextPowerOfTwo(uint32_t n);

// Loading helpers for the service and the commands (image_files.cpp).
bool LoadImageCore(const char* fileName, int image, int type, bool anyNumber, int divisor);

}  // namespace engine::image2d
