// Image pixels: locking the top level, single 32-bit pixels, translucency, grabbing a rectangle
// of the render target, and re-making a texture at power-of-two sizes.
#include <algorithm>
#include <cstring>

#include "engine/core/runtime_error.h"
#include "engine/image2d/image2d_shared.h"
#include "engine/image2d/image_module.h"
#include "platform/gfxutil/texture_io.h"
#include "platform/win/system.h"

namespace engine::image2d {
namespace {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

// Every entry point here finds its record with FindImage and works on level 0 of a 2D texture.
// Pixel access is a sequence: ApiLockImage stores the address, pitch and size of the level in the
// record, reads and writes go through those fields, and ApiUnlockImage clears the address again. A
// grab runs from the render target through a temporary texture into the image's own level, and
// some grab types then stretch the result to power-of-two sizes. Making or stretching an image
// replaces its record, so a record or texture pointer taken before such a step must not be used
// after it.
constexpr int kErrorGrab = 500;
constexpr int kErrorImageNumber = 501;
constexpr int kErrorGrabRectangle = 504;

// A power of two has a single bit set, so clearing its lowest bit leaves nothing: 64 & 63 is 0,
// but 96 & 95 is 64. Zero would pass that test too and is excluded first.
bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The locked 32-bit pixel at (row, column), or null when the image is not locked that way or the
// place lies outside the locked level.
uint32_t* LockedPixel(ImageRecord* record, int row, int column) {
  // LockBits is null after a failed lock as well as after an unlock, so this test covers both. The
  // bounds are those of the locked level, not the picture, so padding beyond the picture can be
  // reached.
  if (!record->LockBits || record->Depth != 32 || row < 0 || column < 0 ||
      row >= record->LockHeight || column >= record->LockWidth)
    return nullptr;
  // Rows are LockPitch bytes apart, which may be more than width times 4. With a pitch of 512, row
  // 2 and column 3 lie at byte 2 * 512 + 3 * 4 = 1036.
  return reinterpret_cast<uint32_t*>(record->LockBits + static_cast<size_t>(row) * record->LockPitch +
                                     static_cast<size_t>(column) * 4);
}

// Copies the locked rectangle of the target into the temporary level, row by row when the level
// holds it, else by nearest pixel into what the level has room for.
void CopyGrabbedPixels(const gfx::LockedRect& from, int width, int height,
                       const gfx::LockedRect& to, const gfx::SurfaceDesc& level, int pixelBytes) {
  const auto* source = static_cast<const uint8_t*>(from.bits);
  auto* dest = static_cast<uint8_t*>(to.bits);
  if (static_cast<int>(level.width) >= width && static_cast<int>(level.height) >= height) {
    // Each side advances by its own pitch, since the two surfaces may pad their rows differently.
    // Only the picture's bytes of each row are written, so padding in the temporary level keeps
    // what it had.
    for (int row = 0; row < height; ++row)
      std::memcpy(dest + static_cast<size_t>(row) * to.pitch,
                  source + static_cast<size_t>(row) * from.pitch,
                  static_cast<size_t>(width) * pixelBytes);
    return;
  }
  // The scaled copy handles 2 and 4 byte pixels; with any other size the level is left as it is.
  if (pixelBytes != 2 && pixelBytes != 4) return;
  const int columns = std::min(width, static_cast<int>(level.width));
  const int rows = std::min(height, static_cast<int>(level.height));
  // The step is the number of source pixels per destination pixel. A 300 wide grab into a 256 wide
  // level steps by 1.171875, so the last column, 255, reads source column 298, still inside the
  // 300. A direction that fits has a step of 1.
  const double stepX = static_cast<double>(width) / columns;
  const double stepY = static_cast<double>(height) / rows;
  double sourceY = 0.0;
  for (int row = 0; row < rows; ++row, sourceY += stepY) {
    const uint8_t* sourceRow = source + static_cast<size_t>(sourceY) * from.pitch;
    uint8_t* destRow = dest + static_cast<size_t>(row) * to.pitch;
    double sourceX = 0.0;
    for (int column = 0; column < columns; ++column, sourceX += stepX)
      std::memcpy(destRow + static_cast<size_t>(column) * pixelBytes,
                  sourceRow + static_cast<size_t>(sourceX) * pixelBytes, pixelBytes);
  }
}

// Returns null for cube and volume textures. GetSurfaceLevel adds a reference, so the caller must
// release what it gets.
gfx::Surface* Level0(gfx::BaseTexture* texture) {
  gfx::Surface* surface = nullptr;
  if (gfx::Texture* flat = As2D(texture)) flat->GetSurfaceLevel(0, &surface);
  return surface;
}

// The type picks two things. Types 0 and 2 end with a stretch to power-of-two sizes, and types 2
// and 3 skip the color key. So 0 is keyed and stretched, 1 keyed only, 2 stretched only, 3
// neither, and any other value behaves like 1. Returns 1 on success, or 0 after raising a runtime
// error.
int Grab(int image, int left, int top, int right, int bottom, int type) {
  if (!IsInRange(image)) {
    RunTimeError(kErrorImageNumber);
    return 0;
  }
  // Negative corners would read outside the target, so they count as a bad rectangle too.
  if (left >= right || top >= bottom || left < 0 || top < 0) {
    RunTimeError(kErrorGrabRectangle);
    return 0;
  }
  // Core stays null until ImagePassCoreData has run, so it is tested before the target is read
  // from it.
  gfx::Surface* target = g_Image.Core ? g_Image.Core->CurrentTarget : nullptr;
  if (!target || !g_Image.Device) {
    RunTimeError(kErrorGrab);
    return 0;
  }
  gfx::SurfaceDesc targetDesc{};
  target->GetDesc(&targetDesc);
  // Right and bottom are exclusive: on a 640 wide target, right may be 640 but not 641.
  if (right > static_cast<int>(targetDesc.width) || bottom > static_cast<int>(targetDesc.height)) {
    RunTimeError(kErrorGrabRectangle);
    return 0;
  }
  const int width = right - left, height = bottom - top;
  const gfx::Format targetFormat = targetDesc.format;

  // An image of another size (or not a 2D one) is made anew.
  if (FindImage(image) && (g_Image.Current->Width != width || g_Image.Current->Height != height ||
                           !As2D(g_Image.Current->Texture)))
    RemoveImage(image);

  gfx::Texture* temporary = nullptr;
  // The temporary has the target's own format, so the copy below can move raw bytes without
  // converting them. Its level may come out larger or smaller than asked, which is why its real
  // size is read back.
  if (gfx::Failed(gu::CreateTexture(g_Image.Device, width, height, gu::kDefault, 0, targetFormat,
                                    gfx::kPoolManaged, &temporary))) {
    // Nothing was grabbed, so the grab does not report success.
    RunTimeError(kErrorGrab);
    return 0;
  }
  gfx::SurfaceDesc levelDesc{};
  temporary->GetLevelDesc(0, &levelDesc);
  gfx::LockedRect to{}, from{};
  const gfx::Rect area{left, top, right, bottom};
  const bool lockedTemporary = gfx::Succeeded(temporary->LockRect(0, &to, nullptr, 0));
  const bool lockedTarget =
      gfx::Succeeded(target->LockRect(&from, &area, gfx::kLockReadOnly)) && from.bits;
  // The temporary may already be locked at this point, so it has to be unlocked before it is
  // released.
  if (!lockedTarget) {
    if (lockedTemporary) temporary->UnlockRect(0);
    platform::win::MessageBox(nullptr, "Tried to read a surface which has no read permissions!",
                              "System Memory Bitmap Error", platform::win::kMbOk);
    RunTimeError(kErrorGrab);
    temporary->Release();
    return 0;
  }
  if (lockedTemporary) {
    CopyGrabbedPixels(from, width, height, to, levelDesc, FormatBits(targetFormat) / 8);
    temporary->UnlockRect(0);
  }
  // Both locks are given back before the temporary's level is used as the source of the surface
  // copy.
  target->UnlockRect();

  // An existing image of the same size keeps its record and texture and is only refilled.
  // Otherwise it was removed above or never existed, and a new one is made in the default format.
  // The second FindImage catches a failed creation and sets Current for the code below.
  if (!FindImage(image)) MakeImageTexture(0, g_Image.DefaultFormat, image, width, height);
  if (!FindImage(image)) {
    RunTimeError(kErrorGrab);
    temporary->Release();
    return 0;
  }
  ImageRecord* record = g_Image.Current;
  gfx::Surface* imageLevel = Level0(record->Texture);
  gfx::Surface* temporaryLevel = nullptr;
  temporary->GetSurfaceLevel(0, &temporaryLevel);
  if (imageLevel && temporaryLevel) {
    gfx::SurfaceDesc imageDesc{};
    imageLevel->GetDesc(&imageDesc);
    const bool keyed = type != 2 && type != 3;
    // A level that holds the picture takes it unscaled at its top-left corner (the scales say
    // how much of it is picture); only a smaller level is filtered down.
    const bool fits = static_cast<int>(imageDesc.width) >= width &&
                      static_cast<int>(imageDesc.height) >= height;
    const uint32_t filter = type == 0 && !fits ? gu::kDefault : uint32_t(gu::kFilterNone);
    gu::LoadSurfaceFromSurface(imageLevel, nullptr, temporaryLevel, nullptr, filter,
                               keyed ? g_Image.ColorKey : 0);
    // The scales are worked out again because a reused image may have been stretched by an earlier
    // grab. A 100 wide picture stretched over a 128 wide texture had a scale of 1.0; now it sits
    // unscaled in the corner, so the scale becomes 100 / 128 = 0.78125.
    record->UScale = ScaleOf(record->Width, imageDesc.width);
    record->VScale = ScaleOf(record->Height, imageDesc.height);
  }
  if (imageLevel) imageLevel->Release();
  if (temporaryLevel) temporaryLevel->Release();
  temporary->Release();

  // The surface references are given back before this, because the stretch can free the record and
  // release its texture. A 100 by 60 grab asks for 128 by 64. The grab reports success whatever
  // the stretch does, as a failed stretch leaves the grabbed image in place.
  if (type == 0 || type == 2)
    ApiStretchImageToPowerOfTwo(image, static_cast<int>(NextPowerOfTwo(width)),
                                static_cast<int>(NextPowerOfTwo(height)));
  return 1;
}
}  // namespace
}  // namespace engine::image2d

using namespace engine::image2d;
namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

void ApiLockImage(int image) {
  if (!FindImage(image)) return;
  ImageRecord* record = g_Image.Current;
  if (record->Locked) {
    ReportModuleError("Failed to lock image for image library as it's already locked");
    return;
  }
  // Values from an earlier lock are cleared first, so a failed lock leaves LockBits null and no
  // pixel can be reached.
  record->LockPitch = 0;
  record->LockBits = nullptr;
  record->LockWidth = record->LockHeight = 0;
  gfx::LockedRect locked{};
  gfx::SurfaceDesc desc{};
  gfx::Texture* texture = As2D(record->Texture);
  if (texture && gfx::Succeeded(texture->LockRect(0, &locked, nullptr, 0)) && locked.bits) {
    texture->GetLevelDesc(0, &desc);
    record->LockPitch = locked.pitch;
    record->LockBits = static_cast<uint8_t*>(locked.bits);
    record->LockWidth = static_cast<int32_t>(desc.width);
    record->LockHeight = static_cast<int32_t>(desc.height);
  } else {
    ReportModuleError("Failed to lock image for image library");
  }
  record->Locked = 1;
}

void ApiUnlockImage(int image) {
  if (!FindImage(image)) return;
  ImageRecord* record = g_Image.Current;
  // LockBits decides, not Locked: ApiLockImage sets Locked even when the texture could not be
  // locked, and then there is nothing to unlock.
  if (record->LockBits)
    if (gfx::Texture* texture = As2D(record->Texture)) texture->UnlockRect(0);
  record->LockBits = nullptr;
  record->LockPitch = 0;
  record->Locked = 0;
}

void ApiWriteImagePixel(int image, int row, int column, int alpha, int red, int green, int blue) {
  if (!FindImage(image)) return;
  ImageRecord* record = g_Image.Current;
  if (!record->Locked) {
    ReportModuleError("Unable to modify texture data for image library as it isn't locked");
    return;
  }
  // Places outside the locked level are not written: the program's numbers must not reach
  // memory beyond the texture.
  if (uint32_t* pixel = LockedPixel(record, row, column))
    *pixel = gfx::MakeArgb(static_cast<uint32_t>(alpha), static_cast<uint32_t>(red),
                           static_cast<uint32_t>(green), static_cast<uint32_t>(blue));
}

// For a place outside the level, or an image that is not 32-bit, the three outputs keep the values
// they had. Alpha is not returned.
void ApiReadImagePixel(int image, int row, int column, int* red, int* green, int* blue) {
  if (!red || !green || !blue || !FindImage(image)) return;
  ImageRecord* record = g_Image.Current;
  if (!record->Locked) {
    ReportModuleError("Unable to get texture data for image library as it isn't locked");
    return;
  }
  if (const uint32_t* pixel = LockedPixel(record, row, column)) {
    *red = static_cast<int>((*pixel >> 16) & 0xFF);
    *green = static_cast<int>((*pixel >> 8) & 0xFF);
    *blue = static_cast<int>(*pixel & 0xFF);
  }
}

// Takes and releases its own lock on the texture, apart from the Locked state in the record.
void ApiSetImageTranslucency(int image, int alpha) {
  if (!FindImage(image)) return;
  ImageRecord* record = g_Image.Current;
  gfx::Texture* texture = As2D(record->Texture);
  gfx::LockedRect locked{};
  if (!texture || record->Depth != 32 ||
      gfx::Failed(texture->LockRect(0, &locked, nullptr, 0)) || !locked.bits) {
    ReportModuleError("Failed to lock texture in translucency for image library");
    return;
  }
  gfx::SurfaceDesc desc{};
  texture->GetLevelDesc(0, &desc);
  // Taking the smaller of picture and level keeps the loops inside the locked memory.
  const int rows = std::min(record->Height, static_cast<int>(desc.height));
  const int columns = std::min(record->Width, static_cast<int>(desc.width));
  // Only the low 8 bits of alpha count. An alpha of 128 gives 0x80000000, which turns the pixel
  // 0xFF102030 into 0x80102030.
  const uint32_t top = (static_cast<uint32_t>(alpha) & 0xFF) << 24;
  for (int row = 0; row < rows; ++row) {
    auto* pixels = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) +
                                               static_cast<size_t>(row) * locked.pitch);
    // Transparent black stays transparent.
    for (int column = 0; column < columns; ++column)
      if (pixels[column] != 0) pixels[column] = top | (pixels[column] & 0x00FFFFFFu);
  }
  texture->UnlockRect(0);
}

int ApiGrabImage(int image, int left, int top, int right, int bottom) {
  return Grab(image, left, top, right, bottom, 0);
}
int ApiGrabImageWithType(int image, int left, int top, int right, int bottom, int type) {
  return Grab(image, left, top, right, bottom, type);
}

void ApiStretchImageToPowerOfTwo(int image, int textureWidth, int textureHeight) {
  if (!FindImage(image) || textureWidth <= 0 || textureHeight <= 0 || !g_Image.Device) return;
  ImageRecord* record = g_Image.Current;
  gfx::Texture* texture = As2D(record->Texture);
  if (!texture) return;
  gfx::SurfaceDesc desc{};
  texture->GetLevelDesc(0, &desc);
  // Nothing is left to do when both sides are powers of two and the picture fills the texture. A
  // 128 by 64 texture holding a 100 wide picture has a U scale below 1.0 and still goes on.
  if (IsPowerOfTwo(desc.width) && IsPowerOfTwo(desc.height) && record->UScale == 1.0f &&
      record->VScale == 1.0f)
    return;
  const int width = std::min(record->Width, static_cast<int>(desc.width));
  const int height = std::min(record->Height, static_cast<int>(desc.height));
  if (width <= 0 || height <= 0) return;

  gfx::Texture* picture = nullptr;
  // The picture is first copied alone into a texture of its own, so the padding around it is not
  // stretched along with it.
  if (gfx::Failed(gu::CreateTexture(g_Image.Device, width, height, 1, 0, g_Image.DefaultFormat,
                                    gfx::kPoolManaged, &picture)))
    return;
  gfx::Surface* pictureLevel = nullptr;
  gfx::Surface* oldLevel = nullptr;
  picture->GetSurfaceLevel(0, &pictureLevel);
  texture->GetSurfaceLevel(0, &oldLevel);
  const gfx::Rect area{0, 0, width, height};
  const bool copied =
      pictureLevel && oldLevel &&
      gfx::Succeeded(gu::LoadSurfaceFromSurface(pictureLevel, nullptr, oldLevel, &area,
                                                gu::kDefault, 0));
  // Released before MakeImageTexture, which frees the old record and with it the texture this
  // level belongs to.
  if (oldLevel) oldLevel->Release();

  // The new texture replaces the old one only once it exists, so a failure keeps the image.
  const int pictureWidth = record->Width, pictureHeight = record->Height;
  // From a successful call on, `record` and `texture` point to freed objects. The picture size was
  // therefore copied out beforehand, and the new record is fetched again with FindImage.
  gfx::Texture* made = copied ? MakeImageTexture(0, g_Image.DefaultFormat, image, textureWidth,
                                                 textureHeight)
                              : nullptr;
  if (made && FindImage(image)) {
    gfx::Surface* newLevel = nullptr;
    if (gfx::Succeeded(made->GetSurfaceLevel(0, &newLevel))) {
      // Null rectangles on both sides spread the whole picture level over the whole new level.
      gu::LoadSurfaceFromSurface(newLevel, nullptr, pictureLevel, nullptr, gu::kDefault, 0);
      newLevel->Release();
    }
    ImageRecord* remade = g_Image.Current;
    // MakeImageTexture recorded the texture size as the picture size. The former size is put back,
    // so a 100 by 60 image still reports 100 by 60 on its 128 by 64 texture, while scales of 1.0
    // say that the picture fills it.
    remade->Width = pictureWidth;
    remade->Height = pictureHeight;
    remade->UScale = remade->VScale = 1.0f;
    // MakeImageTexture already gave notice once, but before the pixels and the final sizes were in
    // place, so listeners are told again.
    NotifyImagesChanged();
  }
  if (pictureLevel) pictureLevel->Release();
  picture->Release();
}
