// In-memory surfaces and textures for testing the texture functions without a device. Rows are
// padded past their width so code that ignores the pitch shows up, and a second lock of the same
// level fails.
#pragma once
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfxutil/texture_internal.h"

namespace fake {

namespace gfx = platform::gfx;
namespace detail = platform::gfxutil::detail;

// Test doubles for surfaces, 2D textures, cube textures and volume textures whose pixels live in
// byte vectors. A 2D or cube texture builds one surface for each level (and face), owns them all
// and passes itself as their container, so a reference taken on a level is counted on the texture.
// Locks hand out pointers straight into the vectors, and the pixel accessors read and write the
// same bytes whether or not a lock is held. Surfaces and textures share one live count, which
// returns to its starting value once every fake has been destroyed.
inline int g_LiveObjects = 0;  // every fake object made and not yet deleted

constexpr uint32_t kRowPadding = 12;

// Works either alone, counting its own references, or as a level of a texture, where the container
// counts for it and its own count is never touched.
class Surface : public gfx::Surface {
 public:
  Surface(uint32_t w, uint32_t h, gfx::Format f, gfx::Unknown* container = nullptr)
      : width_(w), height_(h), format_(f), container_(container) {
    // The pitch is the format's row size plus the padding: a 32-bit surface 4 pixels wide has 16
    // bytes of pixels and a pitch of 28.
    pitch_ = detail::FormatRowPitch(f, w) + kRowPadding;
    // The fill is nonzero, so bytes nobody wrote, padding included, stay recognisable as 0xCD. The
    // row count comes from the format and not straight from the height.
    data_.assign(size_t(pitch_) * detail::FormatRowCount(f, h), 0xCD);
    ++g_LiveObjects;
  }
  ~Surface() override { --g_LiveObjects; }

  uint32_t AddRef() override { return container_ ? container_->AddRef() : ++refs_; }
  uint32_t Release() override {
    // A level never deletes itself. The container may delete itself inside this call and take this
    // surface with it, so no member may be touched afterwards.
    if (container_) return container_->Release();
    uint32_t r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  gfx::Result GetDevice(gfx::Device**) override { return gfx::kNotImplemented; }
  gfx::ResourceType GetType() override { return gfx::kRtypeSurface; }
  uint32_t SetPriority(uint32_t) override { return 0; }
  uint32_t GetPriority() override { return 0; }
  void PreLoad() override {}
  gfx::Result GetDesc(gfx::SurfaceDesc* d) override {
    *d = {format_, gfx::kRtypeSurface, 0, gfx::kPoolManaged, gfx::kMultiSampleNone, 0, width_, height_};
    return gfx::kOk;
  }
  gfx::Result LockRect(gfx::LockedRect* locked, const gfx::Rect* rect, uint32_t flags) override {
    // A refused lock leaves the output, the locked flag and lastLockFlags as the successful lock
    // set them.
    if (locked_) return gfx::kInvalidCall;
    locked_ = true;
    lastLockFlags = flags;
    size_t offset = 0;
    // Only the top left corner matters here. The row size of the pixels left of the rect gives the
    // byte offset, without padding: at pitch 28 in a 32-bit format, left 2 and top 1 give 28 + 8 =
    // 36. The rect is not checked against the surface, so callers must keep it inside.
    if (rect) offset = size_t(rect->top) * pitch_ + detail::FormatRowPitch(format_, uint32_t(rect->left));
    *locked = {int32_t(pitch_), data_.data() + offset};
    return gfx::kOk;
  }
  gfx::Result UnlockRect() override {
    if (!locked_) return gfx::kInvalidCall;
    locked_ = false;
    return gfx::kOk;
  }
  gfx::Result GetDC(gfx::LockedRect*) override { return gfx::kNotImplemented; }
  gfx::Result ReleaseDC() override { return gfx::kNotImplemented; }

  // Test access: pixel (x, y) of a 32-bit surface, and the raw rows.
  uint32_t Pixel32(uint32_t x, uint32_t y) const {
    uint32_t v;
    // Copying the bytes avoids reading a uint32_t through a byte pointer. Nothing checks the
    // coordinates or the format.
    std::memcpy(&v, data_.data() + size_t(y) * pitch_ + x * 4, 4);
    return v;
  }
  void SetPixel32(uint32_t x, uint32_t y, uint32_t v) { std::memcpy(data_.data() + size_t(y) * pitch_ + x * 4, &v, 4); }
  uint8_t* Row(uint32_t y) { return data_.data() + size_t(y) * pitch_; }
  uint32_t pitch() const { return pitch_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  gfx::Format format() const { return format_; }
  bool locked() const { return locked_; }
  uint32_t lastLockFlags = 0;

 private:
  uint32_t refs_ = 1;
  uint32_t width_, height_;
  gfx::Format format_;
  // Not owned and not referenced: the container owns this surface, so a reference back would keep
  // the container alive for good.
  gfx::Unknown* container_;
  uint32_t pitch_;
  std::vector<uint8_t> data_;
  bool locked_ = false;
};

// Zero or too many levels means the full chain. With a full chain of 4, asking for 0 or 9 gives 4
// and asking for 2 gives 2.
inline uint32_t LevelCount(uint32_t w, uint32_t h, uint32_t d, uint32_t levels) {
  uint32_t full = detail::FullMipCount(w, h, d);
  return levels == 0 || levels > full ? full : levels;
}

// Reference counting and inert device calls shared by the three texture kinds. The count starts at
// 1 for the creator and the last Release deletes the object, so a fake released to zero must have
// been made with new.
template <typename Base>
class TextureBase : public Base {
 public:
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  gfx::Result GetDevice(gfx::Device**) override { return gfx::kNotImplemented; }
  uint32_t SetPriority(uint32_t) override { return 0; }
  uint32_t GetPriority() override { return 0; }
  void PreLoad() override {}
  uint32_t SetLOD(uint32_t) override { return 0; }
  uint32_t GetLOD() override { return 0; }
  gfx::Result SetAutoGenFilterType(gfx::TextureFilter) override { return gfx::kOk; }
  gfx::TextureFilter GetAutoGenFilterType() override { return gfx::kTexfLinear; }
  void GenerateMipSubLevels() override {}
  uint32_t refs() const { return refs_; }

 protected:
  TextureBase() { ++g_LiveObjects; }
  ~TextureBase() override { --g_LiveObjects; }
  uint32_t refs_ = 1;
};

class Texture : public TextureBase<gfx::Texture> {
 public:
  Texture(uint32_t w, uint32_t h, uint32_t levels, gfx::Format f) {
    // Each side halves on its own and stops at 1, so 8x2 goes 8x2, 4x1, 2x1, 1x1. Each surface
    // counts as a live object besides the texture itself.
    for (uint32_t l = 0, n = LevelCount(w, h, 1, levels); l < n; ++l)
      levels_.push_back(std::make_unique<Surface>(std::max(1u, w >> l), std::max(1u, h >> l), f, this));
  }
  gfx::ResourceType GetType() override { return gfx::kRtypeTexture; }
  uint32_t GetLevelCount() override { return uint32_t(levels_.size()); }
  gfx::Result GetLevelDesc(uint32_t level, gfx::SurfaceDesc* d) override {
    if (level >= levels_.size()) return gfx::kInvalidCall;
    levels_[level]->GetDesc(d);
    // The surface described itself as a surface, so the type is replaced with the texture's.
    d->type = gfx::kRtypeTexture;
    return gfx::kOk;
  }
  gfx::Result GetSurfaceLevel(uint32_t level, gfx::Surface** s) override {
    if (level >= levels_.size()) return gfx::kInvalidCall;
    // This reference is the caller's and is given back by releasing the surface, which forwards to
    // this texture. The level() accessor takes none.
    AddRef();
    *s = levels_[level].get();
    return gfx::kOk;
  }
  gfx::Result LockRect(uint32_t level, gfx::LockedRect* locked, const gfx::Rect* rect, uint32_t flags) override {
    if (level >= levels_.size()) return gfx::kInvalidCall;
    return levels_[level]->LockRect(locked, rect, flags);
  }
  gfx::Result UnlockRect(uint32_t level) override {
    if (level >= levels_.size()) return gfx::kInvalidCall;
    return levels_[level]->UnlockRect();
  }
  gfx::Result AddDirtyRect(const gfx::Rect*) override { return gfx::kOk; }
  Surface& level(uint32_t l) { return *levels_[l]; }

 private:
  std::vector<std::unique_ptr<Surface>> levels_;
};

class CubeTexture : public TextureBase<gfx::CubeTexture> {
 public:
  CubeTexture(uint32_t edge, uint32_t levels, gfx::Format f) {
    count_ = LevelCount(edge, edge, 1, levels);
    // Surfaces lie face by face, so a level is found at face * count_ + level: with 3 levels, face
    // 2 level 1 is entry 7.
    for (uint32_t face = 0; face < 6; ++face)
      for (uint32_t l = 0; l < count_; ++l)
        surfaces_.push_back(std::make_unique<Surface>(std::max(1u, edge >> l), std::max(1u, edge >> l), f, this));
  }
  gfx::ResourceType GetType() override { return gfx::kRtypeCubeTexture; }
  uint32_t GetLevelCount() override { return count_; }
  gfx::Result GetLevelDesc(uint32_t level, gfx::SurfaceDesc* d) override {
    if (level >= count_) return gfx::kInvalidCall;
    // The first count_ entries belong to face 0, and the other faces have the same sizes.
    return surfaces_[level]->GetDesc(d);
  }
  gfx::Result GetCubeMapSurface(gfx::CubeFace face, uint32_t level, gfx::Surface** s) override {
    if (face > 5 || level >= count_) return gfx::kInvalidCall;
    AddRef();
    *s = surfaces_[face * count_ + level].get();
    return gfx::kOk;
  }
  gfx::Result LockRect(gfx::CubeFace face, uint32_t level, gfx::LockedRect* locked, const gfx::Rect* rect,
                       uint32_t flags) override {
    if (face > 5 || level >= count_) return gfx::kInvalidCall;
    return surfaces_[face * count_ + level]->LockRect(locked, rect, flags);
  }
  gfx::Result UnlockRect(gfx::CubeFace face, uint32_t level) override {
    if (face > 5 || level >= count_) return gfx::kInvalidCall;
    return surfaces_[face * count_ + level]->UnlockRect();
  }
  Surface& face(uint32_t face, uint32_t level) { return *surfaces_[face * count_ + level]; }

 private:
  uint32_t count_;
  std::vector<std::unique_ptr<Surface>> surfaces_;
};

// Levels are plain structs here and not objects of their own, so a volume texture adds just one to
// the live count.
class VolumeTexture : public TextureBase<gfx::VolumeTexture> {
 public:
  struct Level {
    gfx::VolumeDesc desc;
    uint32_t rowPitch, slicePitch;
    std::vector<uint8_t> data;
    bool locked = false;
  };
  VolumeTexture(uint32_t w, uint32_t h, uint32_t d, uint32_t levels, gfx::Format f) {
    for (uint32_t l = 0, n = LevelCount(w, h, d, levels); l < n; ++l) {
      Level level;
      level.desc = {f, gfx::kRtypeVolume, 0, gfx::kPoolManaged, std::max(1u, w >> l), std::max(1u, h >> l),
                    std::max(1u, d >> l)};
      level.rowPitch = detail::FormatRowPitch(f, level.desc.width) + kRowPadding;
      // Slices are padded as well, so code that takes a slice as rows times row pitch goes wrong.
      // A 2x2 slice in a 32-bit format has a row pitch of 20 and a slice pitch of 20 * 2 + 12 =
      // 52.
      level.slicePitch = level.rowPitch * detail::FormatRowCount(f, level.desc.height) + kRowPadding;
      level.data.assign(size_t(level.slicePitch) * level.desc.depth, 0xCD);
      levels_.push_back(std::move(level));
    }
  }
  gfx::ResourceType GetType() override { return gfx::kRtypeVolumeTexture; }
  uint32_t GetLevelCount() override { return uint32_t(levels_.size()); }
  gfx::Result GetLevelDesc(uint32_t level, gfx::VolumeDesc* d) override {
    if (level >= levels_.size()) return gfx::kInvalidCall;
    *d = levels_[level].desc;
    return gfx::kOk;
  }
  gfx::Result GetVolumeLevel(uint32_t, gfx::Volume**) override { return gfx::kNotImplemented; }
  gfx::Result LockBox(uint32_t level, gfx::LockedBox* locked, const gfx::Box* box, uint32_t) override {
    // Only whole levels can be locked; passing a box is refused.
    if (level >= levels_.size() || box || levels_[level].locked) return gfx::kInvalidCall;
    Level& l = levels_[level];
    l.locked = true;
    *locked = {int32_t(l.rowPitch), int32_t(l.slicePitch), l.data.data()};
    return gfx::kOk;
  }
  gfx::Result UnlockBox(uint32_t level) override {
    if (level >= levels_.size() || !levels_[level].locked) return gfx::kInvalidCall;
    levels_[level].locked = false;
    return gfx::kOk;
  }
  uint32_t Pixel32(uint32_t level, uint32_t x, uint32_t y, uint32_t z) const {
    const Level& l = levels_[level];
    uint32_t v;
    // With pitches 20 and 52, pixel (1, 1, 1) starts at byte 52 + 20 + 4 = 76.
    std::memcpy(&v, l.data.data() + size_t(z) * l.slicePitch + size_t(y) * l.rowPitch + x * 4, 4);
    return v;
  }
  void SetPixel32(uint32_t level, uint32_t x, uint32_t y, uint32_t z, uint32_t v) {
    Level& l = levels_[level];
    std::memcpy(l.data.data() + size_t(z) * l.slicePitch + size_t(y) * l.rowPitch + x * 4, &v, 4);
  }

 private:
  std::vector<Level> levels_;
};

}  // namespace fake
