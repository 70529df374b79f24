// Loading images from files (plain, exact-size, cube and volume textures, reduced sizes), the
// load-by-name service, and saving images to files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_set>

#include "engine/core/runtime_error.h"
#include "engine/image2d/image2d_shared.h"
#include "engine/image2d/image_module.h"
#include "platform/gfxutil/texture_io.h"
#include "platform/win/files.h"

namespace engine::image2d {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {
constexpr int kErrorSave = 500;
constexpr int kErrorImageNumber = 501;
constexpr int kErrorImageMissing = 502;
constexpr int kErrorLoad = 506;
// Stands for a 1 by 1 texture instead of a division. It is a positive number itself, so it must be
// tested before the ordinary divisors.
constexpr int kPlaceholderDivisor = 0x4000;

// Files that keep their own format and alpha, and take no colour key.
bool KeepsOwnFormat(const char* path) {
  return EndsWithNoCase(path, ".dds") || EndsWithNoCase(path, ".png") ||
         EndsWithNoCase(path, ".tga");
}

// Loads every level of `texture` from the picture in `path`: level 0 point-sampled, the others
// filtered, all colour-keyed. The file is decoded once into a plain 32-bit surface and each level
// is taken from that, which gives the same pixels as reading the file per level.
bool LoadLevelsFromFile(gfx::Texture* texture, const char* path, const gu::ImageInfo& info) {
  // The common source of all levels, at the file's full size in system memory. A divided texture
  // is scaled down from it, and each smaller level is filtered from the full picture, not from the
  // level above it.
  gfx::Surface* picture = nullptr;
  if (gfx::Failed(g_Image.Device->CreateOffscreenPlainSurface(
          info.width, info.height, gfx::kFmtA8R8G8B8, gfx::kPoolSystemMem, &picture)))
    return false;
  // No colour key is given here; it is applied as each level is copied below. A failed read skips
  // the loop but still reaches the release of the surface.
  bool loaded = gfx::Succeeded(
      gu::LoadSurfaceFromFile(picture, nullptr, path, nullptr, gu::kFilterNone, 0, nullptr));
  const uint32_t levels = texture->GetLevelCount();
  for (uint32_t level = 0; loaded && level < levels; ++level) {
    gfx::Surface* surface = nullptr;
    if (gfx::Failed(texture->GetSurfaceLevel(level, &surface))) break;  // stop at the first gap
    // Point sampling takes pixels as they are without blending, so those of exactly the key colour
    // still match it in the top level even when the picture is scaled.
    const uint32_t filter = level == 0 ? uint32_t(gu::kFilterPoint) : gu::kDefault;
    const bool ok = gfx::Succeeded(
        gu::LoadSurfaceFromSurface(surface, nullptr, picture, nullptr, filter, g_Image.ColorKey));
    surface->Release();
    // The copy into level 0 decides the result. A smaller level that cannot be filled does not
    // cost the image its texture.
    if (level == 0) loaded = ok;
  }
  picture->Release();
  return loaded;
}

// The texture for a file: (Algorithms of the load) the size after the divisor, then by type.
gfx::BaseTexture* LoadTextureFile(int divisor, int type, const char* path, bool exact,
                                  gu::ImageInfo* infoOut) {
  gfx::Device* device = g_Image.Device;
  if (!device) return nullptr;
  gu::ImageInfo info{};
  if (gfx::Failed(gu::GetImageInfoFromFile(path, &info))) return nullptr;
  // Handed out before the divisor is applied, so the caller gets the file's own size.
  if (infoOut) *infoOut = info;
  uint32_t width = info.width, height = info.height;
  // An 800 by 600 picture with divisor 4 asks for 200 by 150, and one of 3 by 100 asks for 1 by
  // 25. Zero or a negative divisor keeps the file's size.
  if (divisor == kPlaceholderDivisor) {
    width = height = 1;
  } else if (divisor > 0) {
    // A size divided down to nothing keeps one pixel rather than asking for the default size.
    width = std::max(1u, width / static_cast<uint32_t>(divisor));
    height = std::max(1u, height / static_cast<uint32_t>(divisor));
  }

  gfx::BaseTexture* result = nullptr;
  // The order of the branches decides what wins: the placeholder divisor gives a flat texture even
  // for types 2 and 3. A cube takes the divided width as its edge, and a volume has its width and
  // height divided but not its depth.
  if (divisor == kPlaceholderDivisor) {
    gfx::Texture* texture = nullptr;
    if (gfx::Succeeded(gu::CreateTexture(device, 1, 1, 1, 0, g_Image.DefaultFormat,
                                         gfx::kPoolManaged, &texture)))
      result = texture;
  } else if (type == 2) {
    gfx::CubeTexture* cube = nullptr;
    if (gfx::Succeeded(gu::CreateCubeTextureFromFileEx(
            device, path, width, gu::kDefault, 0, gfx::kFmtUnknown, gfx::kPoolManaged,
            gu::kDefault, gu::kDefault, 0, nullptr, &cube)))
      result = cube;
  } else if (type == 3) {
    gfx::VolumeTexture* volume = nullptr;
    if (gfx::Succeeded(gu::CreateVolumeTextureFromFileEx(
            device, path, width, height, std::max(1u, info.depth), 1, 0, gfx::kFmtUnknown,
            gfx::kPoolManaged, gu::kDefault, gu::kDefault, 0, nullptr, &volume)))
      result = volume;
  } else if (exact) {
    // The ending is tested on the path the media hooks have prepared, not on the name the program
    // gave.
    const bool keeps = KeepsOwnFormat(path);
    const gfx::Format format = keeps ? info.format : g_Image.DefaultFormat;
    const gfx::Color key = keeps ? 0 : g_Image.ColorKey;
    gfx::Texture* texture = nullptr;
    if (gfx::Succeeded(gu::CreateTexture(device, width, height, 1, 0, format, gfx::kPoolManaged,
                                         &texture))) {
      gfx::SurfaceDesc desc{};
      texture->GetLevelDesc(0, &desc);
      // The texture can differ in size from what was asked, so the smaller value counts on each
      // axis: a 100 by 60 picture in a 128 by 64 texture stays 100 by 60, while a smaller texture
      // would cap it.
      width = std::min(width, desc.width);
      height = std::min(height, desc.height);
      gfx::Surface* surface = nullptr;
      bool loaded = false;
      if (gfx::Succeeded(texture->GetSurfaceLevel(0, &surface))) {
        const gfx::Rect rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        loaded = gfx::Succeeded(
            gu::LoadSurfaceFromFile(surface, &rect, path, nullptr, gu::kFilterPoint, key, nullptr));
        surface->Release();
      }
      // A texture that could not be filled is given back here, so a null result leaves no texture
      // behind.
      if (loaded) result = texture;
      else texture->Release();
    }
  } else if (KeepsOwnFormat(path)) {
    gfx::Texture* texture = nullptr;
    if (gfx::Succeeded(gu::CreateTextureFromFileEx(device, path, width, height, gu::kDefault, 0,
                                                   gfx::kFmtUnknown, gfx::kPoolManaged,
                                                   gu::kDefault, gu::kDefault, 0, nullptr,
                                                   &texture))) {
      gfx::SurfaceDesc desc{};
      texture->GetLevelDesc(0, &desc);
      width = std::min(width, desc.width);
      height = std::min(height, desc.height);
      result = texture;
    }
  } else {
    gfx::Texture* texture = nullptr;
    if (gfx::Succeeded(gu::CreateTexture(device, width, height, gu::kDefault, 0,
                                         g_Image.DefaultFormat, gfx::kPoolManaged, &texture))) {
      gfx::SurfaceDesc desc{};
      texture->GetLevelDesc(0, &desc);
      width = std::min(width, desc.width);
      height = std::min(height, desc.height);
      // The levels are filled one by one in this branch so that the colour key reaches each of
      // them.
      if (LoadLevelsFromFile(texture, path, info)) result = texture;
      else texture->Release();
    }
  }

  if (!result) ReportModuleError("Failed to load texture for image library");
  // Passed to LoadImageTexture through the module's state, which reads them for exact loads. They
  // are written after a failure too, so they mean something only together with a non-null result.
  g_Image.LoadedWidth = static_cast<int>(width);
  g_Image.LoadedHeight = static_cast<int>(height);
  return result;
}

// Fills `record` from the file, the media hooks around it. False when nothing was made.
bool LoadImageTexture(ImageRecord* record, const char* fileName, int type, int divisor) {
  // Must live until the load is finished: path() points into it, and its destructor runs the
  // closing hook on whichever return is taken.
  MediaFileName media(g_Image.Core, fileName);
  if (!media.ok()) return false;
  gu::ImageInfo info{};
  const bool exact = type == 1;
  // Type 1 travels as the `exact` flag, with type and divisor both sent as 0. An exact load
  // therefore ignores the caller's divisor, the placeholder value included.
  record->Texture = LoadTextureFile(exact ? 0 : divisor, exact ? 0 : type, media.path(), exact,
                                    &info);
  if (!record->Texture) return false;
  if (exact) {
    record->Width = g_Image.LoadedWidth;
    record->Height = g_Image.LoadedHeight;
    uint32_t levelWidth = 0, levelHeight = 0;
    TopLevelDesc(record->Texture, nullptr, &levelWidth, &levelHeight);
    // The share of the texture the picture covers: 100 by 60 in 128 by 64 gives 0.78125 and
    // 0.9375. ApiSaveImageCompressed multiplies by these to find the picture's area again.
    record->UScale = ScaleOf(record->Width, levelWidth);
    record->VScale = ScaleOf(record->Height, levelHeight);
  } else {
    // The picture's own size, whatever the divisor made of the texture.
    record->Width = static_cast<int>(info.width);
    record->Height = static_cast<int>(info.height);
    // The picture is spread over the whole texture here, so the scales are 1 even when the
    // texture's size differs from Width and Height.
    record->UScale = record->VScale = 1.0f;
  }
  return true;
}

// Images whose name was given to a load, compared without case; or the next free negative number.
bool FindImageByName(const char* fileName, int* number) {
  // True hands back the number of an existing image, false a free number that the caller still has
  // to load into. Names are compared as they were given, so two spellings of one path count as two
  // images.
  const size_t length = std::strlen(fileName);
  if (length > 0) {
    for (IdListNode* node = g_ImageList.first; node; node = node->next) {
      auto* record = static_cast<ImageRecord*>(node->record);
      if (record->Texture && std::strlen(record->Name) == length &&
          strcasecmp(record->Name, fileName) == 0) {
        *number = node->id;
        return true;
      }
    }
  }
  // The numbers in use are gathered once, so testing a candidate needs no further walk of the
  // list. With -1 and -2 taken the result is -3; if -1 has been freed since, it is used again.
  std::unordered_set<int> used;
  for (IdListNode* node = g_ImageList.first; node; node = node->next) used.insert(node->id);
  int free = -1;
  while (used.count(free)) --free;
  *number = free;
  return false;
}

// A longer folder is cut to its first 255 characters, which affects only the text of the load
// error.
std::string CurrentFolderText() {
  std::string folder = platform::win::GetCurrentFolder();
  if (folder.size() > 255) folder.resize(255);
  return folder;
}

// A failed load of pic.bmp as image 5 reports the current folder after "CWD:" and, on the next
// line, "LOAD IMAGE pic.bmp,5".
void RaiseLoadError(const std::string& arguments) {
  const std::string text = "CWD:" + CurrentFolderText() + "\nLOAD IMAGE " + arguments;
  RunTimeErrorWithText(kErrorLoad, text.c_str());
}

void LoadImageCommand(const char* fileName, int image, int type, int divisor,
                      const std::string& arguments) {
  // LoadImageCore makes the same test, but its false result would raise 506 on top of 501.
  // Returning here leaves the program with the one error.
  if (!IsInRange(image)) {
    RunTimeError(kErrorImageNumber);
    return;
  }
  if (!LoadImageCore(fileName, image, type, false, divisor)) RaiseLoadError(arguments);
}

// Adds no quotation marks. It turns null into an empty text, because a std::string must not be
// built from a null pointer; LoadImageCore still receives the null itself and refuses it.
std::string Quote(const char* fileName) { return fileName ? fileName : ""; }

// Only these endings count, so a name ending in .jpeg or .tga gets BMP data.
gu::ImageFileFormat SaveFormatFor(const char* fileName) {
  if (EndsWithNoCase(fileName, ".dds")) return gu::kIffDds;
  if (EndsWithNoCase(fileName, ".dib")) return gu::kIffDib;
  if (EndsWithNoCase(fileName, ".jpg")) return gu::kIffJpg;
  if (EndsWithNoCase(fileName, ".png")) return gu::kIffPng;
  return gu::kIffBmp;
}

// Values outside 1 to 5 give plain 32-bit, which is how ApiSaveImage, passing 0, writes an
// uncompressed DDS.
gfx::Format CompressedFormatFor(int compression) {
  switch (compression) {
    case 1: return gfx::kFmtDXT1;
    case 2: return gfx::kFmtDXT2;
    case 3: return gfx::kFmtDXT3;
    case 4: return gfx::kFmtDXT4;
    case 5: return gfx::kFmtDXT5;
    default: return gfx::kFmtA8R8G8B8;
  }
}

// Level 0 of the image's texture (face +X of a cube). Null for volumes.
gfx::Surface* TopSurface(gfx::BaseTexture* texture) {
  // The surface carries a reference that the caller has to release. It stays null when the texture
  // is of another kind or the call fails.
  gfx::Surface* surface = nullptr;
  if (gfx::Texture* flat = As2D(texture)) {
    flat->GetSurfaceLevel(0, &surface);
  } else if (texture && texture->GetType() == gfx::kRtypeCubeTexture) {
    static_cast<gfx::CubeTexture*>(texture)->GetCubeMapSurface(gfx::kCubeFacePositiveX, 0,
                                                                &surface);
  }
  return surface;
}
}  // namespace

// Loads the file and stores its record under `image`. It raises 501 itself but leaves a failed
// load to its callers: LoadImageCommand turns false into 506, while the exact and by-name services
// return 0. `anyNumber` skips the range test, which by-name loads need for their negative numbers.
bool LoadImageCore(const char* fileName, int image, int type, bool anyNumber, int divisor) {
  if (!anyNumber && !IsInRange(image)) {
    RunTimeError(kErrorImageNumber);
    return false;
  }
  // The number's old image goes first, whether the new load then works or not: a program that
  // asks ImageExist after a failed load finds the number free.
  if (g_ImageList.Find(image)) RemoveImage(image);
  // A name the record cannot hold is refused rather than cut to another file's name.
  if (!fileName || strnlen(fileName, sizeof ImageRecord::Name) >= sizeof ImageRecord::Name) {
    ReportModuleError("Failed to load texture for image library");
    return false;
  }
  auto* record = new ImageRecord{};
  // The test above guarantees room for the ending zero. The name is kept as given, not as the
  // hooks resolve it, because FindImageByName compares it with the names callers pass.
  std::strcpy(record->Name, fileName);
  if (!LoadImageTexture(record, fileName, type, divisor)) {
    // LoadImageTexture returns false only with no texture in the record, so there is nothing else
    // to release.
    delete record;
    return false;
  }
  gfx::Format format = gfx::kFmtUnknown;
  TopLevelDesc(record->Texture, &format, nullptr, nullptr);
  // Compressed formats count as 0 bits. ApiGetImageData relies on that to hand out no rows for
  // them.
  record->Depth = FormatBits(format);
  // Stored only now that texture, size, scales and depth are filled in, so a failed load never
  // reaches the list.
  StoreImageRecord(image, record);
  g_Image.Current = record;
  if (image >= 1) NotifyImagesChanged();
  return true;
}

}  // namespace engine::image2d

using namespace engine::image2d;
namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

void ApiLoadImage(const char* fileName, int image) {
  LoadImageCommand(fileName, image, 0, 0, Quote(fileName) + "," + std::to_string(image));
}

void ApiLoadImageWithType(const char* fileName, int image, int type) {
  LoadImageCommand(fileName, image, type, 0,
                   Quote(fileName) + "," + std::to_string(image) + "," + std::to_string(type));
}
void ApiLoadImageWithType2(const char* fileName, int image, int type) {
  ApiLoadImageWithType(fileName, image, type);
}

void ApiLoadImageWithDivisor(const char* fileName, int image, int type, int divisor) {
  LoadImageCommand(fileName, image, type, divisor,
                   Quote(fileName) + "," + std::to_string(image) + "," + std::to_string(type) +
                       "," + std::to_string(divisor));
}

int ApiLoadImageExact(const char* fileName, int image) {
  return LoadImageCore(fileName, image, 1, false, 0) ? 1 : 0;
}

// A match returns the earlier image whatever divisor it was loaded with; `divisor` matters only
// when the file has to be loaded.
int ApiLoadImageByName(const char* fileName, int divisor) {
  if (!fileName) return 0;
  int number = 0;
  if (FindImageByName(fileName, &number)) return number;
  return LoadImageCore(fileName, number, 0, true, divisor) ? number : 0;
}
int ApiLoadImageByNameDefault(const char* fileName) { return ApiLoadImageByName(fileName, 0); }

int ApiSaveImageCompressed(const char* fileName, int image, int compression) {
  if (!IsInRange(image)) {
    RunTimeError(kErrorImageNumber);
    return 0;
  }
  if (!FindImage(image)) {
    RunTimeError(kErrorImageMissing);
    return 0;
  }
  ImageRecord* record = g_Image.Current;
  // A null name ends in error 500, just like a texture without a top surface to give, such as a
  // volume.
  gfx::Surface* source = fileName ? TopSurface(record->Texture) : nullptr;
  if (!source) {
    RunTimeError(kErrorSave);
    return 0;
  }
  // The area is measured on the surface, not taken from the record's Width and Height: 0.78125 of
  // 128 gives back 100 columns. An 800 by 600 image loaded with divisor 4 has scales of 1 and is
  // saved as its 200 by 150 texture.
  gfx::SurfaceDesc desc{};
  source->GetDesc(&desc);
  // Exactly the picture's area of the texture.
  const gfx::Rect rect{0, 0, static_cast<int32_t>(record->UScale * static_cast<float>(desc.width)),
                       static_cast<int32_t>(record->VScale * static_cast<float>(desc.height))};
  const gu::ImageFileFormat format = SaveFormatFor(fileName);

  // A DDS is written from a converted copy. `saved` moves to that copy only when every step
  // succeeds; otherwise the source surface is written in its own format, and no error is raised
  // for it.
  gfx::Surface* saved = source;
  gfx::Texture* converted = nullptr;
  gfx::Surface* convertedSurface = nullptr;
  // The chain stops at the first failure, so what was not obtained stays null and the releases
  // below can test for it.
  if (format == gu::kIffDds && g_Image.Device &&
      gfx::Succeeded(g_Image.Device->CreateTexture(desc.width, desc.height, 1, 0,
                                                   CompressedFormatFor(compression),
                                                   gfx::kPoolManaged, &converted)) &&
      gfx::Succeeded(converted->GetSurfaceLevel(0, &convertedSurface)) &&
      gfx::Succeeded(gu::LoadSurfaceFromSurface(convertedSurface, nullptr, source, nullptr,
                                                gu::kDefault, 0))) {
    saved = convertedSurface;
  }
  const bool ok = gfx::Succeeded(gu::SaveSurfaceToFile(fileName, format, saved, &rect));
  // Every reference taken here goes back, whether the save worked or not.
  if (convertedSurface) convertedSurface->Release();
  if (converted) converted->Release();
  source->Release();
  if (!ok) {
    RunTimeError(kErrorSave);
    return 0;
  }
  return 1;
}

int ApiSaveImage(const char* fileName, int image) {
  return ApiSaveImageCompressed(fileName, image, 0);
}
