// Textures: 2D with mip chains, cube maps and volumes, each level a surface (or volume) with its
// own CPU copy over one GL texture.
#include <squish.h>

#include <algorithm>
#include <cstring>

#include "platform/gfx/device_impl.h"

namespace platform::gfx {

// Creates GL textures for 2D, cube and volume resources and keeps them in step with the CPU copies
// their levels own. Writes to a level mark it dirty or queue an upload. PrepareForGpu flushes
// those uploads and then rebuilds stale mipmaps, so it has to run before the GPU reads the
// texture. Plain colour 2D textures put off allocating their GL levels until MakeStorage, while
// the other kinds allocate in the constructor. Textures in system memory or scratch pools keep GL
// name 0, and the GL steps check for that.
GLuint GenGlTexture(DeviceImpl* device, GLenum target, const FormatInfo& info, uint32_t levels) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (!texture) return 0;
  device->BindScratchTexture(target, texture);
  glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
  // GL otherwise expects a chain down to 1x1 and treats a shorter one as incomplete when a mipmap
  // filter is used. The levels count must be at least 1, because 0 would wrap around in the
  // unsigned subtraction.
  glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
  glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, info.swizzle);
  return texture;
}

void MakeGlLevels(DeviceImpl* device, GLenum target, GLuint texture, const FormatInfo& info, uint32_t width,
                  uint32_t height, uint32_t depth, uint32_t levels) {
  device->BindScratchTexture(target, texture);
  for (uint32_t level = 0; level < levels; ++level) {
    const GLsizei w = GLsizei(MipSize(width, level)), h = GLsizei(MipSize(height, level));
    const GLsizei d = GLsizei(MipSize(depth, level));
    // Sizes round up to whole 4x4 blocks: a 10x6 level takes 3 * 2 = 6 blocks of info.bytes each.
    // GL rejects a compressed image whose byte count does not match its size.
    const GLsizei compressedBytes = GLsizei(((w + 3) / 4) * ((h + 3) / 4) * info.bytes);
    const int faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    for (int face = 0; face < faces; ++face) {
      // The six cube face targets are consecutive GL enums, so adding the face number selects the
      // face. Parameters and binding use the cube target itself, but images are specified per
      // face.
      const GLenum image = target == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : target;
      if (target == GL_TEXTURE_3D) {
        // GL has no compressed volumes: DXT volumes are kept decompressed on the GPU.
        if (info.kind == FormatKind::kCompressed)
          glTexImage3D(image, GLint(level), GL_RGBA8, w, h, d, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        else
          glTexImage3D(image, GLint(level), GLint(info.internalFormat), w, h, d, 0, info.glFormat, info.glType, nullptr);
      } else if (info.kind == FormatKind::kCompressed) {
        glCompressedTexImage2D(image, GLint(level), info.internalFormat, w, h, 0, compressedBytes, nullptr);
      } else {
        glTexImage2D(image, GLint(level), GLint(info.internalFormat), w, h, 0, info.glFormat, info.glType, nullptr);
      }
    }
  }
}

// Name and storage in one step, for textures that do not put off their levels. Returns 0 when GL
// gives no name, and then no level is allocated.
GLuint CreateGlTexture(DeviceImpl* device, GLenum target, const FormatInfo& info, uint32_t width, uint32_t height,
                       uint32_t depth, uint32_t levels) {
  const GLuint texture = GenGlTexture(device, target, info, levels);
  if (texture) MakeGlLevels(device, target, texture, info, width, height, depth, levels);
  return texture;
}

// Tells whether a texture may go without GL levels until first use. Formats that need conversion
// are left out along with the compressed ones.
bool StorageCanWait(const FormatInfo& info) {
  // Not blocks: a zero DXT1 block decodes as opaque black.
  return info.kind == FormatKind::kColor && info.conversion == FormatConversion::kNone;
}

// Casts down through the public interface to the concrete class, and the return then converts up
// to its TextureCommon part. The pointer may be adjusted at each step, so a direct
// reinterpretation of the BaseTexture pointer would not do. Null and unknown types give null.
TextureCommon* TextureOf(BaseTexture* texture) {
  if (!texture) return nullptr;
  switch (texture->GetType()) {
    case kRtypeTexture: return static_cast<TextureImpl*>(static_cast<Texture*>(texture));
    case kRtypeCubeTexture: return static_cast<CubeTextureImpl*>(static_cast<CubeTexture*>(texture));
    case kRtypeVolumeTexture: return static_cast<VolumeTextureImpl*>(static_cast<VolumeTexture*>(texture));
    default: return nullptr;
  }
}

// ---- What the kinds share --------------------------------------------------------------------

TextureCommon::TextureCommon(DeviceImpl* device, BaseTexture* self, ResourceType type, GLenum target, Format format,
                             uint32_t levels, uint32_t usage, Pool pool)
    : DeviceObject(device, false), self_(self), type_(type), target_(target), format_(format), levels_(levels),
      usage_(usage), pool_(pool) {}

TextureCommon::~TextureCommon() { DestroyGl(); }

void TextureCommon::DestroyGl() {
  if (!texture_) return;
  // The device must drop the name before GL deletes it, since GL may hand the same number to a new
  // texture. Zeroing texture_ afterwards makes a second call do nothing.
  device_->ForgetTexture(texture_);
  glDeleteTextures(1, &texture_);
  texture_ = 0;
}

// Only a change to level 0 makes automatic mipmaps stale, because the lower levels are derived
// from it. A null rectangle records no dirty area but still marks the mipmaps.
void TextureCommon::LevelChanged(uint32_t face, uint32_t level, const Rect* dirtied) {
  if (AutoGenMips() && level == 0) mipsStale_ = true;
  if (dirtied) AddDirty(face, level, *dirtied);
}

// Grows the one dirty rectangle kept per face, in level 0 coordinates. Empty or inverted
// rectangles are ignored. The result is a bounding box, so two distant small areas also cover what
// lies between them.
void TextureCommon::AddDirty(uint32_t face, uint32_t level, const Rect& rect) {
  if (face >= 6 || rect.right <= rect.left || rect.bottom <= rect.top) return;
  // Scales a coordinate up to level 0: at level 2, the rectangle (1,2)-(3,4) becomes
  // (4,8)-(12,16). The 64-bit shift, limited to 30, cannot overflow for a 32-bit value, and the
  // result is capped at kDirtyAll before it is narrowed.
  auto scaled = [level](int32_t v) { return int32_t(std::min<int64_t>(int64_t(v) << std::min(level, 30u), kDirtyAll)); };
  const Rect top{scaled(rect.left), scaled(rect.top), scaled(rect.right), scaled(rect.bottom)};
  Rect& d = dirty_[face];
  if (d.right <= d.left || d.bottom <= d.top) {
    d = top;
  } else {
    d = {std::min(d.left, top.left), std::min(d.top, top.top), std::max(d.right, top.right),
         std::max(d.bottom, top.bottom)};
  }
}

// Allocates the postponed levels once; later calls return at the first test. The depth is 1
// because only 2D textures set storageWaits_ here. The device is notified last, when the levels
// already exist.
void TextureCommon::MakeStorage() {
  if (!storageWaits_) return;
  storageWaits_ = false;
  MakeGlLevels(device_, target_, texture_, GetFormatInfo(format_), width_, height_, 1, levels_);
  device_->TextureStorageMade(this);
}

void TextureCommon::RegenerateMipsIfStale() {
  if (!mipsStale_ || !texture_) return;
  // Cleared before the early returns below, so a texture that cannot have its mipmaps generated is
  // not tried again until level 0 changes.
  mipsStale_ = false;
  if (storageWaits_) return;  // nothing written yet: the levels below are as blank as the top
  if (IsCompressed(format_) || levels_ < 2) return;
  device_->BindScratchTexture(target_, texture_);
  glGenerateMipmap(target_);
}

// Uploads go first so that the mipmaps are built from the newest top level. In the other order
// they would be made from the old contents.
void TextureCommon::PrepareForGpu() {
  device_->FlushUploads();
  RegenerateMipsIfStale();
}

namespace {
// Levels the engine sees: automatic mipmaps keep only the top level visible.
uint32_t VisibleLevels(const TextureCommon& t) { return t.AutoGenMips() ? 1 : t.Levels(); }

Result SetAutoGen(TextureCommon& t, TextureFilter filter) {
  if (filter == kTexfNone || filter > kTexfAnisotropic) return kInvalidCall;
  t.autoGenFilter = filter;
  return kOk;
}

// Level of detail applies only to managed textures; for other pools the call changes nothing and
// returns 0. The value is clamped to the last level, so asking for 9 on a 5-level texture stores
// 4. The previous value is returned.
uint32_t SwapLod(TextureCommon& t, uint32_t value) {
  if (t.TexturePool() != kPoolManaged) return 0;
  const uint32_t previous = t.lod;
  t.lod = std::min(value, t.Levels() - 1);
  return previous;
}

void ApplyLod(DeviceImpl* device, TextureCommon& t) {
  if (!t.Name()) return;
  device->BindScratchTexture(t.Target(), t.Name());
  // Raising the base level makes GL sample as if the larger levels were not there, without freeing
  // them.
  glTexParameteri(t.Target(), GL_TEXTURE_BASE_LEVEL, GLint(t.lod));
}
}  // namespace

// ---- 2D textures -----------------------------------------------------------------------------

TextureImpl::TextureImpl(DeviceImpl* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                         Format format, Pool pool)
    : TextureCommon(device, this, kRtypeTexture, GL_TEXTURE_2D, format, levels, usage, pool) {
  // System memory and scratch textures live only on the CPU and get no GL name.
  const bool gpu = pool != kPoolSystemMem && pool != kPoolScratch;
  const FormatInfo& info = GetFormatInfo(format);
  // The GL levels are made when the texture is first written, drawn into or read: a new
  // texture is blank, and until then it samples as the device's blank stand-in of its format.
  if (gpu) texture_ = GenGlTexture(device, GL_TEXTURE_2D, info, levels);
  width_ = width;
  height_ = height;
  storageWaits_ = texture_ && StorageCanWait(info);
  // Formats that cannot wait get their levels at once. This relies on texture_ being set above,
  // and on width_ and height_ being stored for the later MakeStorage call in the other case.
  if (texture_ && !storageWaits_) MakeGlLevels(device, GL_TEXTURE_2D, texture_, info, width, height, 1, levels);
  for (uint32_t level = 0; level < VisibleLevels(*this); ++level) {
    const SurfaceDesc desc{format, kRtypeSurface, usage, pool, kMultiSampleNone, 0, MipSize(width, level),
                           MipSize(height, level)};
    // The surface is given the GL name even while storage waits, so the name must be generated
    // before this loop. For CPU-only textures it is 0.
    surfaces_.push_back(std::make_unique<SurfaceImpl>(device, this, desc, GlImage{texture_, GL_TEXTURE_2D, GLint(level)}));
  }
}

// The surfaces go while the GL texture they refer to still exists; the base destructor deletes it
// afterwards.
TextureImpl::~TextureImpl() { surfaces_.clear(); }

Result TextureImpl::GetDevice(Device** device) {
  if (!device) return kInvalidCall;
  // The caller receives its own reference to the device and must release it, following the COM
  // convention.
  device_->AddRef();
  *device = device_;
  return kOk;
}

uint32_t TextureImpl::GetLevelCount() { return VisibleLevels(*this); }
uint32_t TextureImpl::SetLOD(uint32_t value) {
  const uint32_t previous = SwapLod(*this, value);
  ApplyLod(device_, *this);
  return previous;
}
Result TextureImpl::SetAutoGenFilterType(TextureFilter filter) { return SetAutoGen(*this, filter); }

// Forces a rebuild on request. Pending writes are flushed first, and the stale flag is set by hand
// so that the mipmaps are regenerated even when level 0 has not changed since the last time.
void TextureImpl::GenerateMipSubLevels() {
  if (!AutoGenMips()) return;
  device_->FlushUploads();
  mipsStale_ = true;
  RegenerateMipsIfStale();
}

Result TextureImpl::GetLevelDesc(uint32_t level, SurfaceDesc* desc) {
  SurfaceImpl* surface = Level(level);
  return surface ? surface->GetDesc(desc) : kInvalidCall;
}

Result TextureImpl::GetSurfaceLevel(uint32_t level, Surface** surface) {
  SurfaceImpl* s = Level(level);
  if (!s || !surface) return kInvalidCall;
  s->AddRef();
  *surface = s;
  return kOk;
}

Result TextureImpl::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
  SurfaceImpl* s = Level(level);
  return s ? s->LockRect(locked, rect, flags) : kInvalidCall;
}

Result TextureImpl::UnlockRect(uint32_t level) {
  SurfaceImpl* s = Level(level);
  return s ? s->UnlockRect() : kInvalidCall;
}

// A null rectangle marks the whole top level, with kDirtyAll standing for an unlimited right and
// bottom edge.
Result TextureImpl::AddDirtyRect(const Rect* rect) {
  AddDirty(0, 0, rect ? *rect : Rect{0, 0, kDirtyAll, kDirtyAll});
  return kOk;
}

// ---- Cube textures ---------------------------------------------------------------------------

CubeTextureImpl::CubeTextureImpl(DeviceImpl* device, uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                                 Pool pool)
    : TextureCommon(device, this, kRtypeCubeTexture, GL_TEXTURE_CUBE_MAP, format, levels, usage, pool) {
  const bool gpu = pool != kPoolSystemMem && pool != kPoolScratch;
  // Cube storage is made straight away, so storageWaits_ is not set here. A cube has no depth,
  // hence the 1.
  if (gpu) texture_ = CreateGlTexture(device, GL_TEXTURE_CUBE_MAP, GetFormatInfo(format), edge, edge, 1, levels);
  // Direct3D's face order is GL's: +X, -X, +Y, -Y, +Z, -Z.
  for (uint32_t face = 0; face < 6; ++face)
    for (uint32_t level = 0; level < levels_; ++level) {
      const SurfaceDesc desc{format, kRtypeSurface, usage, pool, kMultiSampleNone, 0, MipSize(edge, level),
                             MipSize(edge, level)};
      const GlImage image{texture_, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), GLint(level)};
      // Surfaces are stored face by face: with 3 levels, face 2 level 1 lands at index 2 * 3 + 1 =
      // 7. Unlike the 2D constructor this makes a surface for hidden levels too, which is why the
      // getters below test VisibleLevels.
      surfaces_.push_back(std::make_unique<SurfaceImpl>(device, this, desc, image));
    }
}

CubeTextureImpl::~CubeTextureImpl() { surfaces_.clear(); }

Result CubeTextureImpl::GetDevice(Device** device) {
  if (!device) return kInvalidCall;
  device_->AddRef();
  *device = device_;
  return kOk;
}

uint32_t CubeTextureImpl::GetLevelCount() { return VisibleLevels(*this); }
uint32_t CubeTextureImpl::SetLOD(uint32_t value) {
  const uint32_t previous = SwapLod(*this, value);
  ApplyLod(device_, *this);
  return previous;
}
Result CubeTextureImpl::SetAutoGenFilterType(TextureFilter filter) { return SetAutoGen(*this, filter); }

void CubeTextureImpl::GenerateMipSubLevels() {
  if (!AutoGenMips()) return;
  device_->FlushUploads();
  mipsStale_ = true;
  RegenerateMipsIfStale();
}

Result CubeTextureImpl::GetLevelDesc(uint32_t level, SurfaceDesc* desc) {
  // All six faces share the same sizes, so face 0 answers for any of them.
  SurfaceImpl* s = level < VisibleLevels(*this) ? Face(0, level) : nullptr;
  return s ? s->GetDesc(desc) : kInvalidCall;
}

Result CubeTextureImpl::GetCubeMapSurface(CubeFace face, uint32_t level, Surface** surface) {
  SurfaceImpl* s = level < VisibleLevels(*this) ? Face(face, level) : nullptr;
  if (!s || !surface) return kInvalidCall;
  s->AddRef();
  *surface = s;
  return kOk;
}

Result CubeTextureImpl::LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
  SurfaceImpl* s = level < VisibleLevels(*this) ? Face(face, level) : nullptr;
  return s ? s->LockRect(locked, rect, flags) : kInvalidCall;
}

Result CubeTextureImpl::UnlockRect(CubeFace face, uint32_t level) {
  SurfaceImpl* s = Face(face, level);
  return s ? s->UnlockRect() : kInvalidCall;
}

// ---- Volume textures -------------------------------------------------------------------------

VolumeImpl::VolumeImpl(VolumeTextureImpl* container, const VolumeDesc& desc, uint32_t level)
    : container_(container), desc_(desc), level_(level) {
  rowPitch_ = gfx::RowPitch(desc.format, desc.width);
  slicePitch_ = rowPitch_ * RowCount(desc.format, desc.height);
  // Widened before multiplying: 256 slices of 16 MiB come to 2^32 bytes, one more than 32 bits can
  // hold.
  AssignZeroedBytes(cpu_, size_t(slicePitch_) * desc.depth);
}

// A volume has no count of its own. Holding one keeps its whole texture alive, and the texture
// owns the memory.
uint32_t VolumeImpl::AddRef() { return container_->AddRef(); }
uint32_t VolumeImpl::Release() { return container_->Release(); }

Result VolumeImpl::GetDesc(VolumeDesc* desc) {
  if (!desc) return kInvalidCall;
  *desc = desc_;
  return kOk;
}

// Gives direct access to the CPU copy. Only one lock at a time is allowed per level, and a null
// box means all of it. Right, bottom and back are exclusive, so an empty box or one reaching past
// the level is refused before anything is written to the output.
Result VolumeImpl::LockBox(LockedBox* locked, const Box* box, uint32_t flags) {
  if (!locked || locked_) return kInvalidCall;
  const Box b = box ? *box : Box{0, 0, desc_.width, desc_.height, 0, desc_.depth};
  if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back || b.right > desc_.width ||
      b.bottom > desc_.height || b.back > desc_.depth)
    return kInvalidCall;
  locked->rowPitch = int32_t(rowPitch_);
  locked->slicePitch = int32_t(slicePitch_);
  // Whole slices are skipped first, then the offset within the slice is added: with a slice pitch
  // of 4096, front 2 starts 8192 bytes in.
  locked->bits = cpu_.data() + size_t(b.front) * slicePitch_ + PixelOffset(desc_.format, rowPitch_, b.left, b.top);
  locked_ = true;
  // Kept for UnlockBox, which receives no flags and needs to know whether the data may have
  // changed.
  lockReadOnly_ = (flags & kLockReadOnly) != 0;
  return kOk;
}

Result VolumeImpl::UnlockBox() {
  if (!locked_) return kInvalidCall;
  locked_ = false;
  // A read-only lock leaves the GL copy valid, so no upload is queued.
  if (!lockReadOnly_) CpuWrote();
  return kOk;
}

void VolumeImpl::CpuWrote() {
  if (container_->Name()) container_->OwnerDevice()->QueueUpload(this);
}

// Leaves the queue before uploading, so the same data is not sent a second time by a later flush.
void VolumeImpl::FlushUpload() {
  container_->OwnerDevice()->CancelUpload(this);
  container_->UploadLevel(level_);
}

VolumeTextureImpl::VolumeTextureImpl(DeviceImpl* device, uint32_t width, uint32_t height, uint32_t depth,
                                     uint32_t levels, uint32_t usage, Format format, Pool pool)
    : TextureCommon(device, this, kRtypeVolumeTexture, GL_TEXTURE_3D, format, levels, usage, pool) {
  const bool gpu = pool != kPoolSystemMem && pool != kPoolScratch;
  if (gpu) texture_ = CreateGlTexture(device, GL_TEXTURE_3D, GetFormatInfo(format), width, height, depth, levels);
  for (uint32_t level = 0; level < levels; ++level) {
    const VolumeDesc desc{format, kRtypeVolume, usage, pool, MipSize(width, level), MipSize(height, level),
                          MipSize(depth, level)};
    volumes_.push_back(std::make_unique<VolumeImpl>(this, desc, level));
  }
}

VolumeTextureImpl::~VolumeTextureImpl() {
  // The queue holds plain pointers to the volumes, which would dangle once the vector is cleared.
  for (auto& volume : volumes_) device_->CancelUpload(volume.get());
  volumes_.clear();
}

Result VolumeTextureImpl::GetDevice(Device** device) {
  if (!device) return kInvalidCall;
  device_->AddRef();
  *device = device_;
  return kOk;
}

uint32_t VolumeTextureImpl::SetLOD(uint32_t value) {
  const uint32_t previous = SwapLod(*this, value);
  ApplyLod(device_, *this);
  return previous;
}
Result VolumeTextureImpl::SetAutoGenFilterType(TextureFilter filter) { return SetAutoGen(*this, filter); }

Result VolumeTextureImpl::GetLevelDesc(uint32_t level, VolumeDesc* desc) {
  VolumeImpl* v = Level(level);
  return v ? v->GetDesc(desc) : kInvalidCall;
}

Result VolumeTextureImpl::GetVolumeLevel(uint32_t level, Volume** volume) {
  VolumeImpl* v = Level(level);
  if (!v || !volume) return kInvalidCall;
  v->AddRef();
  *volume = v;
  return kOk;
}

Result VolumeTextureImpl::LockBox(uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) {
  VolumeImpl* v = Level(level);
  return v ? v->LockBox(locked, box, flags) : kInvalidCall;
}

Result VolumeTextureImpl::UnlockBox(uint32_t level) {
  VolumeImpl* v = Level(level);
  return v ? v->UnlockBox() : kInvalidCall;
}

// Sends one whole level to GL, whatever part was written. Compressed data is decoded to RGBA,
// formats GL cannot take directly are converted row by row, and the rest goes as it is.
void VolumeTextureImpl::UploadLevel(uint32_t level) {
  VolumeImpl* v = Level(level);
  if (!v || !texture_) return;
  const VolumeDesc& d = v->Desc();
  const FormatInfo& info = GetFormatInfo(format_);
  device_->BindScratchTexture(GL_TEXTURE_3D, texture_);
  if (info.kind == FormatKind::kCompressed) {
    // Depends on the order of the DXT enumerators: DXT2 shares the block layout of DXT3, and what
    // follows DXT3 is decoded as DXT5.
    const int flags = format_ == kFmtDXT1 ? squish::kDxt1 : format_ <= kFmtDXT3 ? squish::kDxt3 : squish::kDxt5;
    // Tightly packed at 4 bytes per pixel: an 8x8x2 level needs 512 bytes.
    std::vector<uint8_t> rgba(size_t(d.width) * d.height * 4 * d.depth);
    for (uint32_t slice = 0; slice < d.depth; ++slice)
      squish::DecompressImage(&rgba[size_t(slice) * d.width * d.height * 4], int(d.width), int(d.height),
                              v->Bits() + size_t(slice) * v->SlicePitch(), flags);
    glTexSubImage3D(GL_TEXTURE_3D, GLint(level), 0, 0, 0, GLsizei(d.width), GLsizei(d.height), GLsizei(d.depth),
                    GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return;
  }
  if (info.conversion != FormatConversion::kNone) {
    const uint32_t glBytes = GlBytesPerPixel(info);
    std::vector<uint8_t> converted(size_t(d.width) * d.height * d.depth * glBytes);
    // Slices follow each other without gaps, so the volume is walked as one tall image. With
    // height 4 and depth 3 there are 12 rows, and row 6 is row 2 of slice 1.
    for (uint32_t row = 0; row < d.height * d.depth; ++row)
      ConvertRowToGl(info.conversion, v->Bits() + size_t(row) * v->RowPitch(), &converted[size_t(row) * d.width * glBytes],
                     d.width);
    glTexSubImage3D(GL_TEXTURE_3D, GLint(level), 0, 0, 0, GLsizei(d.width), GLsizei(d.height), GLsizei(d.depth),
                    info.glFormat, info.glType, converted.data());
    return;
  }
  glTexSubImage3D(GL_TEXTURE_3D, GLint(level), 0, 0, 0, GLsizei(d.width), GLsizei(d.height), GLsizei(d.depth),
                  info.glFormat, info.glType, v->Bits());
}

}  // namespace platform::gfx
