// Surfaces: the CPU copy in Direct3D's layout, the GL image, and the lazy sync between them.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/gfx/device_impl.h"

namespace platform::gfx {

// ---- Reference counts ------------------------------------------------------------------------

DeviceObject::DeviceObject(DeviceImpl* device, bool implicit) : device_(device), implicit_(implicit) {}

uint32_t DeviceObject::AddPublicRef() {
  if (publicRefs_++ == 0) device_->AddRef();
  return publicRefs_;
}

uint32_t DeviceObject::ReleasePublicRef() {
  if (publicRefs_ == 0) return 0;  // an extra Release is ignored rather than freeing twice
  const uint32_t left = --publicRefs_;
  if (left == 0) {
    DeviceImpl* device = device_;
    if (!implicit_ && internalRefs_ == 0) delete this;
    device->Release();  // may destroy the device, and with it implicit objects such as this one
  }
  return left;
}

void DeviceObject::ReleaseInternalRef() {
  if (internalRefs_ == 0) return;
  if (--internalRefs_ == 0 && publicRefs_ == 0 && !implicit_) delete this;
}

namespace {

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;
#endif

bool RectInside(const Rect& r, uint32_t width, uint32_t height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= width &&
         uint32_t(r.bottom) <= height;
}

Rect Union(const Rect& a, const Rect& b) {
  if (a.right <= a.left || a.bottom <= a.top) return b;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// The unused bits of the X formats that the GPU does not keep: the top bits of each pixel's last
// byte (little-endian), as a mask of that byte with the pixel's size; 0 for formats without such
// bits (the 8-bit X formats keep their unused byte).
struct UnusedBits {
  uint32_t pixelBytes;
  uint8_t lastByteMask;
};
UnusedBits UnusedBitsOf(Format format) {
  switch (format) {
    case kFmtX1R5G5B5: return {2, 0x80};
    case kFmtX4R4G4B4: return {2, 0xF0};
    default: return {0, 0};
  }
}

// Formats whose every bit the GPU's copy gives back: those with alpha, blocks, the 8-bit X
// formats, and those whose unused bits read back set (decided per level at the unlock,
// ReadsBackAsWritten).
bool KeepableOnGpuAlone(Format format) {
  const FormatInfo& info = GetFormatInfo(format);
  if (info.kind == FormatKind::kCompressed) return true;
  if (info.kind != FormatKind::kColor || info.conversion != FormatConversion::kNone) return false;
  return info.alpha || KeepsUnusedByte(format) || UnusedBitsOf(format).lastByteMask != 0;
}

bool ReadsBackAsWritten(Format format, const uint8_t* bits, size_t bytes) {
  const UnusedBits unused = UnusedBitsOf(format);
  if (!unused.lastByteMask) return true;
  for (size_t i = unused.pixelBytes - 1; i < bytes; i += unused.pixelBytes)
    if ((bits[i] & unused.lastByteMask) != unused.lastByteMask) return false;
  return true;
}

bool DcFormat(Format format) {
  switch (format) {
    case kFmtA8R8G8B8: case kFmtX8R8G8B8: case kFmtR8G8B8: case kFmtR5G6B5: case kFmtX1R5G5B5:
    case kFmtA1R5G5B5: return true;
    default: return false;
  }
}

}  // namespace

// ---- Surfaces --------------------------------------------------------------------------------

// The swap chain's own surfaces hold their format as the window does.
SurfaceImpl::SurfaceImpl(DeviceImpl* device, const SurfaceDesc& desc, bool lockable, bool implicit)
    : DeviceObject(device, implicit), desc_(desc),
      info_(implicit ? &SwapChainFormatInfo(desc.format) : &GetFormatInfo(desc.format)), lockable_(lockable) {
  pitch_ = RowPitch(desc.format, desc.width);
  // A surface in system memory gets its bytes when first read or written: one made and never
  // used (the sprite backdrop's copy outside backdrop mode 1) costs no pixels.
  if (desc.pool == kPoolSystemMem || desc.pool == kPoolScratch) return;
  if (desc.multiSampleType >= 2) {
    // Multisampled storage is only drawn into, and read through a resolve.
    glGenTextures(1, &image_.texture);
    image_.target = GL_TEXTURE_2D_MULTISAMPLE;
    device->BindScratchTexture(GL_TEXTURE_2D_MULTISAMPLE, image_.texture);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, GLsizei(desc.multiSampleType), info_->internalFormat,
                            GLsizei(desc.width), GLsizei(desc.height), GL_TRUE);
  } else if (implicit) {
    image_.texture = CreateGlTexture(device, GL_TEXTURE_2D, *info_, desc.width, desc.height, 1, 1);
  } else {
    // A surface of its own is never sampled: its storage waits until it is drawn into, written
    // or read, so that a target or depth surface made and never used costs no pixels.
    image_.texture = GenGlTexture(device, GL_TEXTURE_2D, *info_, 1);
    storageWaits_ = image_.texture != 0;
  }
  ownsTexture_ = true;
}

void SurfaceImpl::MakeStorage() const {
  if (container_) {
    container_->MakeStorage();
  } else if (storageWaits_) {
    storageWaits_ = false;
    MakeGlLevels(device_, GL_TEXTURE_2D, image_.texture, *info_, desc_.width, desc_.height, 1, 1);
  }
}

SurfaceImpl::SurfaceImpl(DeviceImpl* device, TextureCommon* container, const SurfaceDesc& desc, GlImage image)
    : DeviceObject(device, false), container_(container), desc_(desc), info_(&GetFormatInfo(desc.format)),
      image_(image) {
  pitch_ = RowPitch(desc.format, desc.width);
  if (!OnGpu()) Allocate();
}

SurfaceImpl::~SurfaceImpl() {
  if (lockScratch_) device_->ReturnLockScratch();
  device_->CancelUpload(this);
  if (ownsTexture_ && image_.texture) {
    device_->ForgetTexture(image_.texture);
    glDeleteTextures(1, &image_.texture);
  }
}

void SurfaceImpl::Retire() {
  implicit_ = false;
  if (publicRefs_ == 0 && internalRefs_ == 0) delete this;
}

uint32_t SurfaceImpl::AddRef() { return container_ ? container_->Self()->AddRef() : AddPublicRef(); }
uint32_t SurfaceImpl::Release() { return container_ ? container_->Self()->Release() : ReleasePublicRef(); }
void SurfaceImpl::AddInternalRef() {
  if (container_) container_->AddInternalRef();
  else DeviceObject::AddInternalRef();
}
void SurfaceImpl::ReleaseInternalRef() {
  if (container_) container_->ReleaseInternalRef();
  else DeviceObject::ReleaseInternalRef();
}

Result SurfaceImpl::GetDevice(Device** device) {
  if (!device) return kInvalidCall;
  device_->AddRef();
  *device = device_;
  return kOk;
}

uint32_t SurfaceImpl::SetPriority(uint32_t priority) {
  std::swap(priority, priority_);
  return priority;
}

Result SurfaceImpl::GetDesc(SurfaceDesc* desc) {
  if (!desc) return kInvalidCall;
  *desc = desc_;
  return kOk;
}

void AssignZeroedBytes(std::vector<uint8_t>& bytes, size_t size) {
  static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  if (size >= 16 * page && bytes.capacity() < size) {
    bytes.clear();
    bytes.reserve(size);
    const uintptr_t start = uintptr_t(bytes.data());
    const uintptr_t first = (start + page - 1) & ~(page - 1), end = (start + size) & ~(page - 1);
    // Not every kernel can; the zeroing below then faults the pages in as before.
    madvise(reinterpret_cast<void*>(first), end - first, kPopulateWrite);
  }
  bytes.assign(size, 0);
}

void SurfaceImpl::Allocate() {
  if (cpu_.empty()) AssignZeroedBytes(cpu_, ImageBytes(desc_.format, desc_.width, desc_.height));
}

uint8_t* SurfaceImpl::Bits() {
  SyncToCpu();
  Allocate();
  return cpu_.data();
}

Result SurfaceImpl::LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) {
  if (!locked || Busy()) return kInvalidCall;
  if (info_->kind == FormatKind::kDepth ? !info_->lockableDepth : !lockable_) return kInvalidCall;
  const Rect r = rect ? *rect : Bounds();
  if (!RectInside(r, desc_.width, desc_.height)) return kInvalidCall;
  if (info_->kind == FormatKind::kCompressed && ((r.left | r.top) & 3)) return kInvalidCall;
  // A read of a level that only the GPU holds (drawn into, or never written: zeros) takes the
  // locked rows alone into a block lent for the lock: a CPU copy of the whole level would
  // outlive the read.
  if ((flags & kLockReadOnly) && container_ && OnGpu() && cpu_.empty() && gpuValid_ &&
      info_->kind == FormatKind::kColor && info_->renderable && info_->conversion == FormatConversion::kNone &&
      !Multisampled()) {
    const size_t rows = size_t(r.bottom - r.top);
    if ((lockScratch_ = device_->LendLockScratch(rows * pitch_))) {
      uint8_t* first = lockScratch_ + PixelOffset(desc_.format, pitch_, uint32_t(r.left), 0);
      if (!cpuValid_) {
        Download(r, first, pitch_);
        device_->NoteReadBack();
      }
      locked->pitch = int32_t(pitch_);
      locked->bits = first;
      locked_ = true;
      lockReadOnly_ = true;
      lockNoDirty_ = (flags & kLockNoDirtyUpdate) != 0;
      lockRect_ = r;
      return kOk;
    }
  }
  // A texture level locked before anything was written to it (a texture being filled) gets the
  // device's zeroed block instead of a CPU copy of its own: the level is uploaded from it at the
  // unlock and then lives on the GPU alone, read back if it is ever locked again.
  lockScratch_ = Pristine() && KeepableOnGpuAlone(desc_.format)
                     ? device_->LendLockScratch(ImageBytes(desc_.format, desc_.width, desc_.height))
                     : nullptr;
  uint8_t* bits = lockScratch_ ? lockScratch_ : Bits();
  locked->pitch = int32_t(pitch_);
  locked->bits = bits + PixelOffset(desc_.format, pitch_, uint32_t(r.left), uint32_t(r.top));
  locked_ = true;
  lockReadOnly_ = (flags & kLockReadOnly) != 0;
  lockNoDirty_ = (flags & kLockNoDirtyUpdate) != 0;
  lockRect_ = r;
  return kOk;
}

Result SurfaceImpl::UnlockRect() {
  if (!locked_) return kInvalidCall;
  locked_ = false;
  if (lockScratch_) {
    const size_t bytes = ImageBytes(desc_.format, desc_.width, desc_.height);
    if (lockReadOnly_) {
      // nothing written: the level stays as it was
    } else if (ReadsBackAsWritten(desc_.format, lockScratch_, bytes)) {
      Upload(Bounds(), lockScratch_);  // the whole level: the driver's first contents are not relied on
      cpuValid_ = false;
      LevelChanged(lockNoDirty_ ? nullptr : &lockRect_);
    } else {
      cpu_.assign(lockScratch_, lockScratch_ + bytes);  // unused bits the GPU would not give back
      CpuWrote(Bounds(), false);  // all of it uploaded; the lock's rectangle alone dirtied
      LevelChanged(lockNoDirty_ ? nullptr : &lockRect_);
    }
    lockScratch_ = nullptr;
    device_->ReturnLockScratch();
    return kOk;
  }
  if (!lockReadOnly_) CpuWrote(lockRect_, !lockNoDirty_);
  return kOk;
}

Result SurfaceImpl::GetDC(LockedRect* pixels) {
  if (!pixels || Busy() || !DcFormat(desc_.format)) return kInvalidCall;
  uint8_t* bits = Bits();
  dcOpen_ = true;
  if (info_->bytes == 4) {
    pixels->pitch = int32_t(pitch_);
    pixels->bits = bits;
    return kOk;
  }
  // Other formats draw into 32-bit pixels that ReleaseDC packs back.
  dcPixels_.resize(size_t(desc_.width) * desc_.height);
  for (uint32_t y = 0; y < desc_.height; ++y)
    for (uint32_t x = 0; x < desc_.width; ++x)
      UnpackColor(desc_.format, bits + size_t(y) * pitch_ + x * info_->bytes, &dcPixels_[size_t(y) * desc_.width + x]);
  pixels->pitch = int32_t(desc_.width * 4);
  pixels->bits = dcPixels_.data();
  return kOk;
}

Result SurfaceImpl::ReleaseDC() {
  if (!dcOpen_) return kInvalidCall;
  dcOpen_ = false;
  if (info_->bytes != 4) {
    uint8_t* bits = cpu_.data();
    for (uint32_t y = 0; y < desc_.height; ++y)
      for (uint32_t x = 0; x < desc_.width; ++x)
        PackColor(desc_.format, dcPixels_[size_t(y) * desc_.width + x], bits + size_t(y) * pitch_ + x * info_->bytes);
    dcPixels_.clear();
    dcPixels_.shrink_to_fit();
  }
  CpuWrote(Bounds());
  return kOk;
}

void SurfaceImpl::CpuWrote(const Rect& rect, bool dirties) {
  knownStencil_ = -1;
  if (OnGpu()) {
    dirty_ = gpuValid_ ? rect : Union(dirty_, rect);
    gpuValid_ = false;
    device_->QueueUpload(this);
  }
  LevelChanged(dirties ? &rect : nullptr);
}

void SurfaceImpl::GpuWrote() {
  cpuValid_ = false;
  const Rect all = Bounds();
  LevelChanged(&all);
}

void SurfaceImpl::LevelChanged(const Rect* dirtied) {
  if (!container_) return;
  const bool cubeFace = image_.target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && image_.target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
  container_->LevelChanged(cubeFace ? uint32_t(image_.target - GL_TEXTURE_CUBE_MAP_POSITIVE_X) : 0,
                           uint32_t(image_.level), dirtied);
}

void SurfaceImpl::SyncToGpu() {
  if (gpuValid_ || !OnGpu()) return;
  Upload(dirty_);
  gpuValid_ = true;
  dirty_ = {0, 0, 0, 0};
  device_->CancelUpload(this);
  if (container_) container_->RegenerateMipsIfStale();
}

void SurfaceImpl::SyncToCpu() {
  if (cpuValid_) return;
  Allocate();
  Download(Bounds(), cpu_.data(), pitch_);
  cpuValid_ = true;
  device_->NoteReadBack();
}

void SurfaceImpl::Upload(const Rect& r, const uint8_t* bits) {
  knownStencil_ = -1;
  device_->KeepInOwnImage(this);
  MakeStorage();
  const GLenum bindTarget = image_.target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
  device_->BindScratchTexture(bindTarget, image_.texture);
  if (info_->kind == FormatKind::kCompressed) {
    glCompressedTexSubImage2D(image_.target, image_.level, 0, 0, GLsizei(desc_.width), GLsizei(desc_.height),
                              info_->internalFormat, GLsizei(ImageBytes(desc_.format, desc_.width, desc_.height)),
                              bits);
    return;
  }
  const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
  const uint8_t* first = bits + PixelOffset(desc_.format, pitch_, uint32_t(r.left), uint32_t(r.top));
  if (info_->conversion != FormatConversion::kNone) {
    const uint32_t glBytes = GlBytesPerPixel(*info_);
    std::vector<uint8_t> rows(size_t(w) * h * glBytes);
    for (uint32_t y = 0; y < h; ++y) ConvertRowToGl(info_->conversion, first + size_t(y) * pitch_, &rows[size_t(y) * w * glBytes], w);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(image_.target, image_.level, r.left, r.top, GLsizei(w), GLsizei(h), info_->glFormat,
                    info_->glType, rows.data());
    return;
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch_ / info_->bytes));
  glTexSubImage2D(image_.target, image_.level, r.left, r.top, GLsizei(w), GLsizei(h), info_->glFormat,
                  info_->glType, first);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void SurfaceImpl::Download(const Rect& r, uint8_t* dest, uint32_t destPitch) {
  device_->KeepInOwnImage(this);
  MakeStorage();
  const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
  if (Multisampled()) {  // only colour, through a resolve; samples cannot be read one by one
    if (info_->kind == FormatKind::kColor && destPitch % info_->bytes == 0)
      device_->ReadFramebuffer(device_->ResolvedFramebuffer(this), *info_, r, dest, destPitch / info_->bytes);
    return;
  }
  if (info_->renderable && info_->conversion == FormatConversion::kNone && destPitch % info_->bytes == 0) {
    device_->ReadImage(image_, *info_, r, dest, destPitch / info_->bytes);
    return;
  }
  // Formats GL cannot read from a framebuffer come back as whole levels.
  const GLenum bindTarget = image_.target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
  device_->BindScratchTexture(bindTarget, image_.texture);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  if (info_->kind == FormatKind::kCompressed) {
    std::vector<uint8_t> level(ImageBytes(desc_.format, desc_.width, desc_.height));
    glGetCompressedTexImage(image_.target, image_.level, level.data());
    const uint32_t rowBytes = RowPitch(desc_.format, w);
    for (uint32_t by = uint32_t(r.top) / 4; by < RowCount(desc_.format, uint32_t(r.bottom)); ++by)
      std::memcpy(dest + (by - uint32_t(r.top) / 4) * destPitch,
                  level.data() + PixelOffset(desc_.format, pitch_, uint32_t(r.left), by * 4), rowBytes);
    return;
  }
  const uint32_t glBytes = GlBytesPerPixel(*info_);
  std::vector<uint8_t> level(size_t(desc_.width) * desc_.height * glBytes);
  glGetTexImage(image_.target, image_.level, info_->glFormat, info_->glType, level.data());
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* source = level.data() + (size_t(r.top + y) * desc_.width + uint32_t(r.left)) * glBytes;
    uint8_t* row = dest + size_t(y) * destPitch;
    if (info_->conversion != FormatConversion::kNone) ConvertRowFromGl(info_->conversion, source, row, w);
    else std::memcpy(row, source, size_t(w) * glBytes);
  }
}

void SurfaceImpl::WriteRect(const Rect& r, const uint8_t* source, uint32_t sourcePitch) {
  knownStencil_ = -1;
  const uint32_t rowBytes = RowPitch(desc_.format, uint32_t(r.right - r.left));
  const uint32_t rows = RowCount(desc_.format, uint32_t(r.bottom)) - RowCount(desc_.format, uint32_t(r.top));
  const bool gpuNewer = OnGpu() && !cpuValid_;
  if (gpuNewer && info_->kind == FormatKind::kColor && info_->conversion == FormatConversion::kNone &&
      sourcePitch % info_->bytes == 0) {
    // Straight to the GPU: no read-back of pixels that are about to be overwritten.
    device_->KeepInOwnImage(this);
    MakeStorage();
    const GLenum bindTarget = image_.target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
    device_->BindScratchTexture(bindTarget, image_.texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(sourcePitch / info_->bytes));
    glTexSubImage2D(image_.target, image_.level, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    info_->glFormat, info_->glType, source);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    LevelChanged(&r);
    return;
  }
  uint8_t* bits = Bits();
  for (uint32_t y = 0; y < rows; ++y)
    std::memcpy(bits + PixelOffset(desc_.format, pitch_, uint32_t(r.left), uint32_t(r.top)) + size_t(y) * pitch_,
                source + size_t(y) * sourcePitch, rowBytes);
  CpuWrote(r);
}

void SurfaceImpl::ReadRect(const Rect& r, uint8_t* dest, uint32_t destPitch) {
  if (!OnGpu() || cpuValid_) {
    Allocate();
    const uint32_t rowBytes = RowPitch(desc_.format, uint32_t(r.right - r.left));
    const uint32_t rows = RowCount(desc_.format, uint32_t(r.bottom)) - RowCount(desc_.format, uint32_t(r.top));
    for (uint32_t y = 0; y < rows; ++y)
      std::memcpy(dest + size_t(y) * destPitch,
                  cpu_.data() + PixelOffset(desc_.format, pitch_, uint32_t(r.left), uint32_t(r.top)) + size_t(y) * pitch_,
                  rowBytes);
    return;
  }
  Download(r, dest, destPitch);
}

}  // namespace platform::gfx
