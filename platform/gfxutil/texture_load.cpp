// Loading files into 2D, cube and volume textures and surfaces: the file's own levels while they
// fit, the rest made with the mip filter; surfaces from files, other surfaces and memory.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "platform/gfxutil/texture_access.h"
#include "platform/gfxutil/texture_internal.h"
#include "platform/gfxutil/texture_io.h"

namespace platform::gfxutil {
namespace {

using namespace detail;
using gfx::Format;

// Turns the size sentinels into real sizes before the texture is requested, so a 0 means the
// file's size here and not the 1 that the size rules would make of it. For a 300 pixel wide file,
// 0 or kDefault gives 512, kDefaultNonPow2 or kFromFile gives 300, and an explicit 128 stays 128.
uint32_t SizeFromFile(uint32_t requested, uint32_t fileSize) {
  if (requested == 0 || requested == kDefault) return NextPowerOfTwo(fileSize);
  if (requested == kDefaultNonPow2 || requested == kFromFile) return fileSize;
  return requested;
}

// The result is a request, not a promise: CreateTexture may replace it, for instance for a 24-bit
// file. The fill code therefore compares against the format of the created level and not against
// this value.
Format FormatFromFile(Format requested, const LoadedFile& file) {
  return requested == gfx::kFmtUnknown || requested == kFmtFromFile ? file.info.format : requested;
}

// The level above the one being made, as float pixels or (for 32-bit byte formats with box
// mips, the common case) as the bytes written, which halve without the float round trip.
struct ChainLevel {
  // Float pixels of the level above, valid while haveImage is set.
  Image image;
  bool haveImage = false;
  // Holds the halved bytes of a level made here. It stays empty while bits points into the file.
  std::vector<uint8_t> own;
  // Null once a level exists as float pixels alone, which also rules out the byte halving for the
  // levels that follow.
  const uint8_t* bits = nullptr;  // into `own` or the file
  size_t pitch = 0;
  uint32_t width = 0, height = 0;
  Format format = gfx::kFmtUnknown;

  // Keeps the pointer without copying, so the memory must outlive the next use of the chain.
  // Dropping haveImage matters: otherwise AsImage would hand out the pixels of an earlier level.
  void SetBytes(const uint8_t* b, size_t p, uint32_t w, uint32_t h, Format f) {
    bits = b, pitch = p, width = w, height = h, format = f;
    haveImage = false;
  }
  // Clears bits so that stale bytes of an older level are not halved. The sizes and format are
  // left as they were, since they are read together with bits.
  void SetImage(Image&& next) {
    image = std::move(next);
    haveImage = true;
    bits = nullptr;
  }
  // Decodes the bytes on first demand and keeps the result, so a chain that stays on the byte path
  // never pays for float pixels. The returned pointer refers to this object's own image and is
  // valid until the next SetImage.
  Result AsImage(Image** out) {
    if (!haveImage) {
      // A chain that holds neither bytes nor an image ends here too and is reported as out of
      // memory.
      if (!bits || !DecodeRegion(format, bits, pitch, width, height, {0, 0, int32_t(width), int32_t(height)}, &image))
        return gfx::kOutOfMemory;
      haveImage = true;
    }
    *out = &image;
    return gfx::kOk;
  }
};

// Overwrites a whole level. The bytes must already be in the target's format and cover its full
// width and height, because nothing is converted or scaled here.
Result CopyBytesTo(const Target& t, const uint8_t* bits, size_t pitch) {
  gfx::LockedRect locked{};
  Result r = t.lock(&locked, 0);
  if (gfx::Failed(r)) return r;
  // The source and the locked memory each bring their own pitch, so rows are placed correctly even
  // when the device pads them.
  CopyRegionRaw(t.format, bits, pitch, {0, 0, int32_t(t.width), int32_t(t.height)}, static_cast<uint8_t*>(locked.bits),
                size_t(locked.pitch), 0, 0);
  t.unlock();
  return gfx::kOk;
}

// Fills levels 0..count-1 of one face: from the file's own levels while they fit, the rest
// made from the level above with the mip filter.
Result FillChain(const LoadedFile& file, uint32_t face, uint32_t count,
                 const std::function<Target(uint32_t)>& levelTarget, uint32_t filter,
                 uint32_t mipFilter, gfx::Color key) {
  ChainLevel chain;
  Target top = levelTarget(0);
  const RawLevel& fileTop = file.Level(face, 0);
  // When level 0 had to be scaled, the file's smaller levels no longer belong to the chain. A
  // 300x200 file in a 512x256 texture has a 150x100 level 1 where 256x128 is needed, so everything
  // below level 0 is made from the scaled picture.
  const bool fileMipsFit = top.width == fileTop.width && top.height == fileTop.height;
  // The low byte holds the filter kind and the higher bits are flags, hence the mask.
  const bool boxMips = (mipFilter & 0xFF) == kFilterBox;
  // Level 0 comes from the file whatever its size, as LoadRegion scales it. A lower level must
  // match exactly. The test against file.levels has to stay ahead of file.Level, which would
  // otherwise be asked for a level the file lacks.
  auto fromFile = [&](uint32_t level, const Target& t) {
    if (level == 0) return true;
    if (!fileMipsFit || level >= file.levels) return false;
    const RawLevel& raw = file.Level(face, level);
    return raw.width == t.width && raw.height == t.height;
  };
  for (uint32_t level = 0; level < count; ++level) {
    Target t = level == 0 ? top : levelTarget(level);
    // Looks one level ahead, so pixels are kept only when the next level is made from them. With a
    // 256x256 file of 3 levels and a full chain of 9, levels 0 to 2 are loaded, level 2 is kept,
    // and levels 3 to 8 are made.
    const bool needNext = level + 1 < count && !fromFile(level + 1, levelTarget(level + 1));
    Result r;
    if (fromFile(level, t)) {
      const RawLevel& raw = file.Level(face, level);
      // A colour key changes pixels, so with one set the file's bytes no longer equal what the
      // texture holds and can't be the source of the next level.
      const bool asIs = key == 0 && file.format == t.format && raw.width == t.width && raw.height == t.height;
      if (asIs && needNext && boxMips && IsBytes32Format(t.format)) {
        r = LoadRegion(t, nullptr, FileSource(file, face, level), nullptr, mipFilter, 0);
        // Points straight into the file's data without a copy. That works because the file
        // outlives this call.
        chain.SetBytes(raw.bits, raw.rowPitch, raw.width, raw.height, t.format);
      } else {
        // Receives the pixels of this level from LoadRegion, with the key already applied, so
        // keyed texels enter the smaller levels as transparent black and not in the key colour.
        Image kept;
        // The image filter scales the picture into level 0, while lower levels use the mip filter.
        // A null last argument tells LoadRegion that no pixels need to be handed back.
        r = LoadRegion(t, nullptr, FileSource(file, face, level), nullptr, level == 0 ? filter : mipFilter, key,
                       needNext ? &kept : nullptr);
        if (needNext) chain.SetImage(std::move(kept));
      }
    } else {
      // Stops at the first level the file can't supply and still reports success. Those levels
      // exist in the texture but are not written here.
      if ((mipFilter & 0xFF) == kFilterNone) return gfx::kOk;  // lower levels left as they are
      std::vector<uint8_t> halved;
      // The byte path needs 32-bit bytes in the target's own format and a target of exactly half
      // the size, where a side of 1 stays 1: 8x1 goes to 4x1, then 2x1, then 1x1. If any condition
      // fails, the float path below makes the level.
      if (chain.bits && boxMips && chain.format == t.format &&
          HalveBytes32(chain.bits, chain.pitch, chain.width, chain.height, &halved) &&
          std::max(1u, chain.width / 2) == t.width && std::max(1u, chain.height / 2) == t.height) {
        // The halved rows are packed without padding, four bytes to a pixel.
        r = CopyBytesTo(t, halved.data(), size_t(t.width) * 4);
        // chain.bits may point into own, so own can be replaced only now that the halving has
        // finished reading it. SetBytes must follow, because the old pointer is dead after this
        // move.
        chain.own = std::move(halved);
        chain.SetBytes(chain.own.data(), size_t(t.width) * 4, t.width, t.height, t.format);
      } else {
        Image* above = nullptr;
        r = chain.AsImage(&above);
        if (gfx::Failed(r)) return r;
        Image next;
        // Works from the level directly above and not from level 0, so each step is a reduction by
        // about two.
        if (!Resample(*above, t.width, t.height, mipFilter, &next)) return gfx::kOutOfMemory;
        // Dither is applied on storing, when the float pixels are turned into the target's format.
        r = WriteTarget(t, {0, 0, int32_t(t.width), int32_t(t.height)}, next, (mipFilter & kFilterDither) != 0);
        // The next level continues from these float pixels and not from the stored texels, so
        // rounding to a small format does not build up down the chain.
        chain.SetImage(std::move(next));
      }
    }
    // Every branch above sets r, so this one test covers them all. Levels already written stay
    // written, and it is the caller who drops the texture.
    if (gfx::Failed(r)) return r;
  }
  return gfx::kOk;
}

// Decodes each slice of one level into float pixels with the key applied. The slices are gathered
// in a local first, so a failure halfway leaves the output as it was. It reads face 0, which fits
// because cube files are turned away before this is reached.
Result ReadFileSlices(const LoadedFile& file, uint32_t level, gfx::Color key, Slices* out) {
  const RawLevel& raw = file.Level(0, level);
  Slices slices(raw.depth);
  for (uint32_t k = 0; k < raw.depth; ++k) {
    Result r = ReadSource(FileSource(file, 0, level, k), {0, 0, int32_t(raw.width), int32_t(raw.height)}, key,
                          &slices[k]);
    if (gfx::Failed(r)) return r;
  }
  *out = std::move(slices);
  return gfx::kOk;
}

Result FillVolume(const LoadedFile& file, gfx::VolumeTexture* t, uint32_t filter, uint32_t mipFilter,
                  gfx::Color key) {
  // Float slices of the level above. Unlike the 2D chain there is no byte shortcut, so each level
  // that is made comes from these.
  Slices chain;
  const RawLevel& top = file.Level(0, 0);
  gfx::VolumeDesc desc0{};
  Result r = t->GetLevelDesc(0, &desc0);
  if (gfx::Failed(r)) return r;
  // Depth counts as well: a 64x64x16 file stored as 64x64x32 keeps its own level 0 as the source,
  // but its lower levels are ignored.
  const bool fileMipsFit = desc0.width == top.width && desc0.height == top.height && desc0.depth == top.depth;
  for (uint32_t level = 0, count = t->GetLevelCount(); level < count; ++level) {
    gfx::VolumeDesc desc{};
    r = t->GetLevelDesc(level, &desc);
    if (gfx::Failed(r)) return r;
    // A file level is accepted by its index once level 0 fits. Should its size differ from the
    // texture's level, the resampling below adjusts it.
    const bool fromFile = level == 0 || (fileMipsFit && level < file.levels);
    uint32_t f = level == 0 ? filter : mipFilter;
    if (!fromFile && (mipFilter & 0xFF) == kFilterNone) return gfx::kOk;
    const RawLevel* raw = fromFile ? &file.Level(0, level) : nullptr;
    // Same size, same format and no key: the bytes can go over unchanged, which avoids a decode
    // and re-encode and so keeps block-compressed data exact.
    if (raw && raw->width == desc.width && raw->height == desc.height && raw->depth == desc.depth &&
        key == 0 && file.format == desc.format) {
      gfx::LockedBox box{};
      r = t->LockBox(level, &box, nullptr, 0);
      if (gfx::Failed(r)) return r;
      // Slices are copied one by one, since the slice pitch and row pitch of the locked box can
      // differ from those in the file.
      for (uint32_t k = 0; k < desc.depth; ++k)
        CopyRegionRaw(desc.format, raw->bits + raw->slicePitch * k, raw->rowPitch,
                      {0, 0, int32_t(desc.width), int32_t(desc.height)},
                      static_cast<uint8_t*>(box.bits) + size_t(box.slicePitch) * k, size_t(box.rowPitch), 0, 0);
      t->UnlockBox(level);
      // The raw copy produced no float pixels, so they are read from the file for the level below.
      // The last level has none below it, and r then still holds the success of LockBox.
      if (level + 1 < count) r = ReadFileSlices(file, level, 0, &chain);
      if (gfx::Failed(r)) return r;
      continue;
    }
    Slices source;
    if (raw) {
      r = ReadFileSlices(file, level, key, &source);
      if (gfx::Failed(r)) return r;
    } else {
      // The chain is filled by this point: level 0 comes from the file, and each pass that goes on
      // to another level leaves its pixels here.
      source = std::move(chain);
    }
    Slices scaled;
    // Runs also when just the format or the key ruled out the raw copy and the sizes already
    // agree.
    if (!ResampleVolume(source, desc.width, desc.height, desc.depth, f, &scaled)) return gfx::kOutOfMemory;
    r = WriteVolumeLevel(t, level, desc, scaled, (f & kFilterDither) != 0);
    if (gfx::Failed(r)) return r;
    // Moved only after the write, which still needs the slices.
    chain = std::move(scaled);
  }
  return gfx::kOk;
}

// Every level of face +X copied into the other five faces. Each level is read out before the
// faces are written: a face being filled takes the device's lock block, which a lock held open
// for reading would keep from it (the face would then keep a CPU copy of its own).
Result CopyFirstFace(gfx::CubeTexture* t) {
  // Declared outside the loop so that the buffer allocated for level 0 serves the smaller levels
  // too.
  std::vector<uint8_t> bytes;
  for (uint32_t level = 0, count = t->GetLevelCount(); level < count; ++level) {
    gfx::SurfaceDesc desc{};
    Result r = t->GetLevelDesc(level, &desc);
    if (gfx::Failed(r)) return r;
    const gfx::Rect all{0, 0, int32_t(desc.width), int32_t(desc.height)};
    // A packed pitch of our own, counted in rows of blocks for DXT formats. A 64x64 DXT1 level is
    // 16 blocks of 8 bytes per row and 16 rows, so 128 * 16 = 2048 bytes.
    const size_t pitch = FormatRowPitch(desc.format, desc.width);
    gfx::LockedRect locked{};
    r = t->LockRect(gfx::kCubeFacePositiveX, level, &locked, nullptr, gfx::kLockReadOnly);
    if (gfx::Failed(r)) return r;
    bytes.resize(pitch * FormatRowCount(desc.format, desc.height));
    CopyRegionRaw(desc.format, static_cast<const uint8_t*>(locked.bits), size_t(locked.pitch), all, bytes.data(),
                  pitch, 0, 0);
    t->UnlockRect(gfx::kCubeFacePositiveX, level);
    // Starts at 1 because face 0 is +X, the source.
    for (uint32_t face = 1; face < 6; ++face) {
      r = t->LockRect(gfx::CubeFace(face), level, &locked, nullptr, 0);
      if (gfx::Failed(r)) return r;
      CopyRegionRaw(desc.format, bytes.data(), pitch, all, static_cast<uint8_t*>(locked.bits), size_t(locked.pitch),
                    0, 0);
      t->UnlockRect(gfx::CubeFace(face), level);
    }
  }
  return gfx::kOk;
}

}  // namespace

// ---- Textures from files ---------------------------------------------------------------------------
Result CreateTextureFromFile(gfx::Device* device, const char* path, gfx::Texture** texture) {
  // Defaults: sides rounded up to powers of two, full mip chain, the file's format, managed pool,
  // no colour key.
  return CreateTextureFromFileEx(device, path, kDefault, kDefault, kDefault, 0, gfx::kFmtUnknown,
                                 gfx::kPoolManaged, kDefault, kDefault, 0, nullptr, texture);
}

Result CreateTextureFromFileEx(gfx::Device* device, const char* path, uint32_t width, uint32_t height,
                               uint32_t levels, uint32_t usage, Format format, gfx::Pool pool,
                               uint32_t filter, uint32_t mipFilter, gfx::Color colorKey,
                               ImageInfo* sourceInfo, gfx::Texture** texture) {
  // Cleared before the file is read, so the caller sees null even when reading fails. A null
  // `texture` is tolerated here and rejected by the in-memory function.
  if (texture) *texture = nullptr;
  std::vector<uint8_t> data;
  // A file that can't be read gives kInvalidCall, while one that is read but is no valid image
  // gives kErrInvalidData from the decoder.
  if (!ReadFile(path, &data)) return gfx::kInvalidCall;
  return CreateTextureFromFileInMemoryEx(device, data.data(), data.size(), width, height, levels, usage,
                                         format, pool, filter, mipFilter, colorKey, sourceInfo, texture);
}

Result CreateTextureFromFileInMemory(gfx::Device* device, const void* data, size_t size,
                                     gfx::Texture** texture) {
  return CreateTextureFromFileInMemoryEx(device, data, size, kDefault, kDefault, kDefault, 0,
                                         gfx::kFmtUnknown, gfx::kPoolManaged, kDefault, kDefault, 0,
                                         nullptr, texture);
}

// These members are defaulted here and not in the header, because there LoadedFile is only
// declared and unique_ptr needs the complete type to destroy it.
DecodedImageFile::DecodedImageFile() = default;
DecodedImageFile::~DecodedImageFile() = default;
// Moving keeps the decoded levels valid and leaves the source Empty(). The unique_ptr member rules
// out copying, which would otherwise leave the copy's levels pointing into the first object's
// bytes.
DecodedImageFile::DecodedImageFile(DecodedImageFile&&) noexcept = default;
DecodedImageFile& DecodedImageFile::operator=(DecodedImageFile&&) noexcept = default;

// Resets `out` first and fills it at the very end, so after a failure it is empty and not a
// leftover of an earlier decode.
Result DecodeImageFileInMemory(std::vector<uint8_t> bytes, DecodedImageFile* out) {
  if (!out) return gfx::kInvalidCall;
  *out = DecodedImageFile();
  auto file = std::make_unique<LoadedFile>();
  // The vector's heap block does not move with it, so levels pointing into it stay valid.
  Result r = ReadImageFile(bytes.data(), bytes.size(), file.get());
  if (gfx::Failed(r)) return r;
  // Bytes and decoded file are handed over together, since the levels may refer to the bytes and
  // both must live equally long.
  out->bytes_ = std::move(bytes);
  out->file_ = std::move(file);
  return gfx::kOk;
}

// Reads the decoded file without changing it, so one decode can serve several textures, for
// example in different sizes or formats.
Result CreateTextureFromDecodedFileEx(gfx::Device* device, const DecodedImageFile& decoded, uint32_t width,
                                      uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                      gfx::Pool pool, uint32_t filter, uint32_t mipFilter, gfx::Color colorKey,
                                      ImageInfo* sourceInfo, gfx::Texture** texture) {
  if (!device || decoded.Empty() || !texture) return gfx::kInvalidCall;
  *texture = nullptr;
  uint32_t f, mf;
  Result r = ResolveFilters(filter, mipFilter, &f, &mf);
  if (gfx::Failed(r)) return r;
  const LoadedFile& file = decoded.File();
  // Owns the new texture until Take, so each early return below releases it.
  Held<gfx::Texture> tex;
  // kFromFile is resolved here for levels because CreateTexture doesn't know the file. Other
  // values, 0 and kDefault included, pass through and become the full chain there: a 300x200 file
  // gives 512x256 and 10 levels.
  r = CreateTexture(device, SizeFromFile(width, file.info.width), SizeFromFile(height, file.info.height),
                    levels == kFromFile ? file.levels : levels, usage, FormatFromFile(format, file), pool, &tex.p);
  if (gfx::Failed(r)) return r;
  gfx::Texture* t = tex.p;
  // Uses the level count of the texture as created, which can differ from the request after the
  // size rules.
  r = FillChain(file, 0, t->GetLevelCount(), [t](uint32_t level) { return TextureLevel(t, level); }, f, mf,
                colorKey);
  if (gfx::Failed(r)) return r;
  // Must come after FillChain, as the generated levels are derived from the level 0 written there.
  if (usage & gfx::kUsageAutoGenMipmap) t->GenerateMipSubLevels();
  // Written on success only, so after a failure the caller's struct is unchanged.
  if (sourceInfo) *sourceInfo = file.info;
  *texture = tex.Take();
  return gfx::kOk;
}

Result CreateTextureFromFileInMemoryEx(gfx::Device* device, const void* data, size_t size, uint32_t width,
                                       uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                       gfx::Pool pool, uint32_t filter, uint32_t mipFilter,
                                       gfx::Color colorKey, ImageInfo* sourceInfo, gfx::Texture** texture) {
  if (!device || !data || !texture) return gfx::kInvalidCall;
  *texture = nullptr;
  uint32_t f, mf;
  // f and mf serve just this check. The original values are passed on below and resolved again
  // there.
  Result r = ResolveFilters(filter, mipFilter, &f, &mf);  // bad filters fail before the decode
  if (gfx::Failed(r)) return r;
  DecodedImageFile decoded;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Copies the caller's bytes because DecodedImageFile owns its data. The caller's buffer is not
  // needed after this call returns.
  r = DecodeImageFileInMemory(std::vector<uint8_t>(bytes, bytes + size), &decoded);
  if (gfx::Failed(r)) return r;
  return CreateTextureFromDecodedFileEx(device, decoded, width, height, levels, usage, format, pool, filter,
                                        mipFilter, colorKey, sourceInfo, texture);
}

Result CreateCubeTextureFromFile(gfx::Device* device, const char* path, gfx::CubeTexture** texture) {
  return CreateCubeTextureFromFileEx(device, path, kDefault, kDefault, 0, gfx::kFmtUnknown, gfx::kPoolManaged,
                                     kDefault, kDefault, 0, nullptr, texture);
}

Result CreateCubeTextureFromFileEx(gfx::Device* device, const char* path, uint32_t size, uint32_t levels,
                                   uint32_t usage, Format format, gfx::Pool pool, uint32_t filter,
                                   uint32_t mipFilter, gfx::Color colorKey, ImageInfo* sourceInfo,
                                   gfx::CubeTexture** texture) {
  if (texture) *texture = nullptr;
  std::vector<uint8_t> data;
  if (!ReadFile(path, &data)) return gfx::kInvalidCall;
  return CreateCubeTextureFromFileInMemoryEx(device, data.data(), data.size(), size, levels, usage, format,
                                             pool, filter, mipFilter, colorKey, sourceInfo, texture);
}

Result CreateCubeTextureFromFileInMemoryEx(gfx::Device* device, const void* data, size_t size, uint32_t edge,
                                           uint32_t levels, uint32_t usage, Format format, gfx::Pool pool,
                                           uint32_t filter, uint32_t mipFilter, gfx::Color colorKey,
                                           ImageInfo* sourceInfo, gfx::CubeTexture** texture) {
  if (!device || !data || !texture) return gfx::kInvalidCall;
  *texture = nullptr;
  uint32_t f, mf;
  Result r = ResolveFilters(filter, mipFilter, &f, &mf);
  if (gfx::Failed(r)) return r;
  // Decoded straight from the caller's memory without a copy: the levels may point into it, and it
  // outlives this local.
  LoadedFile file;
  r = ReadImageFile(static_cast<const uint8_t*>(data), size, &file);
  if (gfx::Failed(r)) return r;
  Held<gfx::CubeTexture> tex;
  // A cube has one edge length, so the file's width decides it. A picture that isn't square is
  // scaled to the square face.
  r = CreateCubeTexture(device, SizeFromFile(edge, file.info.width), levels == kFromFile ? file.levels : levels,
                        usage, FormatFromFile(format, file), pool, &tex.p);
  if (gfx::Failed(r)) return r;
  gfx::CubeTexture* t = tex.p;
  // A plain picture fills all six faces: it is filtered into the first and its levels copied.
  for (uint32_t face = 0; face < (file.faces == 6 ? 6u : 1u); ++face) {
    // The lambda captures the face, so the same chain code that fills 2D textures writes into this
    // face's levels.
    r = FillChain(file, face, t->GetLevelCount(),
                  [t, face](uint32_t level) { return CubeLevel(t, face, level); }, f, mf, colorKey);
    if (gfx::Failed(r)) return r;
  }
  // Has to run after the first face is complete with all its levels, since it copies texels and
  // filters nothing.
  if (file.faces != 6) {
    r = CopyFirstFace(t);
    if (gfx::Failed(r)) return r;
  }
  if (usage & gfx::kUsageAutoGenMipmap) t->GenerateMipSubLevels();
  if (sourceInfo) *sourceInfo = file.info;
  *texture = tex.Take();
  return gfx::kOk;
}

Result CreateVolumeTextureFromFile(gfx::Device* device, const char* path, gfx::VolumeTexture** texture) {
  return CreateVolumeTextureFromFileEx(device, path, kDefault, kDefault, kDefault, kDefault, 0,
                                       gfx::kFmtUnknown, gfx::kPoolManaged, kDefault, kDefault, 0, nullptr,
                                       texture);
}

Result CreateVolumeTextureFromFileEx(gfx::Device* device, const char* path, uint32_t width, uint32_t height,
                                     uint32_t depth, uint32_t levels, uint32_t usage, Format format,
                                     gfx::Pool pool, uint32_t filter, uint32_t mipFilter, gfx::Color colorKey,
                                     ImageInfo* sourceInfo, gfx::VolumeTexture** texture) {
  if (texture) *texture = nullptr;
  std::vector<uint8_t> data;
  if (!ReadFile(path, &data)) return gfx::kInvalidCall;
  return CreateVolumeTextureFromFileInMemoryEx(device, data.data(), data.size(), width, height, depth, levels,
                                               usage, format, pool, filter, mipFilter, colorKey, sourceInfo,
                                               texture);
}

Result CreateVolumeTextureFromFileInMemoryEx(gfx::Device* device, const void* data, size_t size,
                                             uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                             uint32_t usage, Format format, gfx::Pool pool, uint32_t filter,
                                             uint32_t mipFilter, gfx::Color colorKey, ImageInfo* sourceInfo,
                                             gfx::VolumeTexture** texture) {
  if (!device || !data || !texture) return gfx::kInvalidCall;
  *texture = nullptr;
  uint32_t f, mf;
  Result r = ResolveFilters(filter, mipFilter, &f, &mf);
  if (gfx::Failed(r)) return r;
  LoadedFile file;
  r = ReadImageFile(static_cast<const uint8_t*>(data), size, &file);
  if (gfx::Failed(r)) return r;
  if (file.faces != 1) return kErrInvalidData;  // a cube map is no volume
  Held<gfx::VolumeTexture> tex;
  // Depth follows the same sentinel rules as the sides. A plain image has depth 1 and so gives a
  // volume one slice deep.
  r = CreateVolumeTexture(device, SizeFromFile(width, file.info.width), SizeFromFile(height, file.info.height),
                          SizeFromFile(depth, file.info.depth), levels == kFromFile ? file.levels : levels, usage,
                          FormatFromFile(format, file), pool, &tex.p);
  if (gfx::Failed(r)) return r;
  r = FillVolume(file, tex.p, f, mf, colorKey);
  if (gfx::Failed(r)) return r;
  if (sourceInfo) *sourceInfo = file.info;
  *texture = tex.Take();
  return gfx::kOk;
}

// ---- Surfaces ----------------------------------------------------------------------------------
Result LoadSurfaceFromFile(gfx::Surface* dest, const gfx::Rect* destRect, const char* path,
                           const gfx::Rect* sourceRect, uint32_t filter, gfx::Color colorKey,
                           ImageInfo* sourceInfo) {
  std::vector<uint8_t> data;
  if (!ReadFile(path, &data)) return gfx::kInvalidCall;
  return LoadSurfaceFromFileInMemory(dest, destRect, data.data(), data.size(), sourceRect, filter, colorKey,
                                     sourceInfo);
}

Result LoadSurfaceFromFileInMemory(gfx::Surface* dest, const gfx::Rect* destRect, const void* data, size_t size,
                                   const gfx::Rect* sourceRect, uint32_t filter, gfx::Color colorKey,
                                   ImageInfo* sourceInfo) {
  if (!dest || !data) return gfx::kInvalidCall;
  LoadedFile file;
  Result r = ReadImageFile(static_cast<const uint8_t*>(data), size, &file);
  if (gfx::Failed(r)) return r;
  // Takes level 0 of face 0, so a cube file supplies its +X face and the smaller levels of a file
  // are not used.
  r = LoadRegion(SurfaceTarget(dest), destRect, FileSource(file, 0, 0), sourceRect, filter, colorKey);
  if (gfx::Succeeded(r) && sourceInfo) *sourceInfo = file.info;
  return r;
}

Result LoadSurfaceFromSurface(gfx::Surface* dest, const gfx::Rect* destRect, gfx::Surface* source,
                              const gfx::Rect* sourceRect, uint32_t filter, gfx::Color colorKey) {
  if (!dest || !source) return gfx::kInvalidCall;
  gfx::SurfaceDesc desc{};
  Result r = source->GetDesc(&desc);
  if (gfx::Failed(r)) return r;
  // Tested before locking, so a format the converter can't read fails without touching the
  // surface.
  if (!CanConvertFormat(desc.format)) return gfx::kInvalidCall;
  gfx::Rect s = sourceRect ? *sourceRect : gfx::Rect{0, 0, int32_t(desc.width), int32_t(desc.height)};
  if (!RectInside(s, desc.width, desc.height)) return gfx::kInvalidCall;
  // In block formats a source can start only on a block row, so the top is rounded down to a
  // multiple of 4. For a rectangle from row 5 to 18 this gives top 4, firstRow 1, a shifted
  // rectangle from 1 to 14 and a source 14 rows high.
  uint32_t top = IsBlockFormat(desc.format) ? uint32_t(s.top) & ~3u : uint32_t(s.top);
  uint32_t bottom = uint32_t(s.bottom);
  const size_t firstRow = IsBlockFormat(desc.format) ? top / 4 : top;
  // Moves the rectangle into the coordinates of the cut-out rows. Left and right stay, because the
  // source keeps the full width of the surface.
  gfx::Rect shifted = {s.left, s.top - int32_t(top), s.right, s.bottom - int32_t(top)};
  // Declared outside the block below so that the snapshot outlives the lock.
  std::vector<uint8_t> rows;
  {
    // The block limits the read lock. When source and destination are the same surface, the lock
    // must be gone before LoadRegion locks it for writing.
    ReadLock lock;
    r = LockForReading(source, desc, &lock);
    if (gfx::Failed(r)) return r;
    if (dest != source) {
      // Read in place: a copy of a large picture for every level made from it would cost as much.
      Source src{desc.format, desc.width, bottom - top, lock.bits() + firstRow * lock.pitch(), lock.pitch()};
      return LoadRegion(SurfaceTarget(dest), destRect, src, &shifted, filter, colorKey);
    }
    // A snapshot of the rows the rectangle covers, as the two surfaces are one.
    try {
      rows = TightCopy(desc.format, lock.bits() + firstRow * lock.pitch(), lock.pitch(), desc.width, bottom - top);
    } catch (const std::bad_alloc&) {
      return gfx::kOutOfMemory;
    }
  }
  // TightCopy removed the row padding, so the pitch is the format's own and not that of the lock.
  Source src{desc.format, desc.width, bottom - top, rows.data(), FormatRowPitch(desc.format, desc.width)};
  return LoadRegion(SurfaceTarget(dest), destRect, src, &shifted, filter, colorKey);
}

Result LoadSurfaceFromMemory(gfx::Surface* dest, const gfx::Rect* destRect, const void* source,
                             Format sourceFormat, uint32_t sourcePitch, const gfx::Rect* sourceRect,
                             uint32_t filter, gfx::Color colorKey) {
  // Pixel (0, 0) sits at `source`, so a negative left or top would address memory in front of it.
  if (!dest || !source || !sourceRect || sourceRect->left < 0 || sourceRect->top < 0) return gfx::kInvalidCall;
  // The real extent of the buffer is unknown, so the right and bottom edges stand in for its size:
  // a rectangle from (8, 8) to (40, 24) describes a 40x24 source. The caller must provide at least
  // that many rows. Clamping at 0 keeps a negative edge from turning into a huge unsigned size.
  Source src{sourceFormat, uint32_t(std::max(0, sourceRect->right)), uint32_t(std::max(0, sourceRect->bottom)),
             static_cast<const uint8_t*>(source), sourcePitch};
  return LoadRegion(SurfaceTarget(dest), destRect, src, sourceRect, filter, colorKey);
}

}  // namespace platform::gfxutil
