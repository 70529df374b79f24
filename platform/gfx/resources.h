// The device's resource objects: surfaces, textures, volumes, buffers, declarations, shaders.
// Every pixel resource keeps a CPU copy in Direct3D's layout beside its GL storage; each side is
// brought up to date only when it is used (a lock reads back only what the GPU changed, an
// unlock uploads before the next GPU use). Internal to the graphics device.
#pragma once
#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/buffer_arena.h"
#include "platform/gfx/device.h"
#include "platform/gfx/formats.h"

namespace platform::gfx {

class DeviceImpl;
class TextureCommon;

// Reference counts of a device object: the engine's (AddRef/Release) and the device's own
// (bindings, state blocks). An object dies when both are zero; while the engine holds it, it
// keeps its device alive, as Direct3D objects do. Implicit objects (the back buffer, the automatic
// depth surface) belong to the device and only lend it their count.
class DeviceObject {
 public:
  virtual void AddInternalRef() { ++internalRefs_; }
  virtual void ReleaseInternalRef();
  DeviceImpl* OwnerDevice() const { return device_; }
  uint32_t AddPublicRef();
  uint32_t ReleasePublicRef();

 protected:
  DeviceObject(DeviceImpl* device, bool implicit);
  virtual ~DeviceObject() = default;

  DeviceImpl* device_;
  uint32_t publicRefs_ = 0, internalRefs_ = 0;
  bool implicit_;
};

// Points a binding at an object, moving the internal reference from the old one to the new one.
template <class T> void Rebind(T*& slot, T* value) {
  if (slot == value) return;
  if (value) value->AddInternalRef();
  T* old = slot;
  slot = value;
  if (old) old->ReleaseInternalRef();
}

// A device binds only its own objects: a binding holds the object but not the device it was made
// on, so one of another device would outlive that device (whose back buffer goes with it) and be
// used or let go of freed.
inline bool OfAnotherDevice(const DeviceObject* object, const DeviceImpl* device) {
  return object && object->OwnerDevice() != device;
}

// Something whose CPU copy has changes the GPU copy has not seen yet.
class PendingUpload {
 public:
  virtual void FlushUpload() = 0;
  bool uploadQueued = false;

 protected:
  ~PendingUpload() = default;
};

// Where a surface lives on the GPU: a level (and cube face) of a GL texture.
struct GlImage {
  GLuint texture = 0;
  GLenum target = GL_TEXTURE_2D;  // GL_TEXTURE_2D or a GL_TEXTURE_CUBE_MAP_* face
  GLint level = 0;
  bool operator==(const GlImage& o) const { return texture == o.texture && target == o.target && level == o.level; }
};

class SurfaceImpl final : public Surface, public DeviceObject, public PendingUpload {
 public:
  // A surface of its own (render target, depth-stencil, offscreen plain, back buffer). GPU storage
  // is made unless the pool is system memory or scratch.
  SurfaceImpl(DeviceImpl* device, const SurfaceDesc& desc, bool lockable, bool implicit);
  // A level or cube face of a texture: the texture owns the GL storage and this object.
  SurfaceImpl(DeviceImpl* device, TextureCommon* container, const SurfaceDesc& desc, GlImage image);
  ~SurfaceImpl() override;

  uint32_t AddRef() override;
  uint32_t Release() override;
  void AddInternalRef() override;
  void ReleaseInternalRef() override;

  Result GetDevice(Device** device) override;
  ResourceType GetType() override { return kRtypeSurface; }
  uint32_t SetPriority(uint32_t priority) override;
  uint32_t GetPriority() override { return priority_; }
  void PreLoad() override { SyncToGpu(); }
  Result GetDesc(SurfaceDesc* desc) override;
  Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
  Result UnlockRect() override;
  Result GetDC(LockedRect* pixels) override;
  Result ReleaseDC() override;
  void FlushUpload() override { SyncToGpu(); }

  // ---- for the device ----
  const SurfaceDesc& Desc() const { return desc_; }
  const FormatInfo& Info() const { return *info_; }
  // The GL image, its storage made first if it still waits.
  const GlImage& Image() const {
    MakeStorage();
    return image_;
  }
  void MakeStorage() const;
  bool OnGpu() const { return image_.texture != 0; }
  bool Multisampled() const { return desc_.multiSampleType >= 2; }
  // A swap-chain surface the device lets go of: it lives on while the engine still holds it.
  void Retire();
  bool Busy() const { return locked_ || dcOpen_; }
  TextureCommon* Container() const { return container_; }
  Rect Bounds() const { return {0, 0, int32_t(desc_.width), int32_t(desc_.height)}; }

  void SyncToGpu();  // uploads what the CPU copy changed
  void SyncToCpu();  // reads back what the GPU changed
  void GpuWrote();   // the GPU drew or copied into it: the CPU copy is stale
  uint8_t* Bits();   // the CPU copy, up to date
  uint32_t Pitch() const { return pitch_; }
  // The CPU copy changed there: upload before the next GPU use. `dirties` false leaves the
  // texture's dirty region alone (a lock with NO_DIRTY_UPDATE).
  void CpuWrote(const Rect& rect, bool dirties = true);
  // Writes rows of the surface's own format into a rectangle, on whichever side is current.
  void WriteRect(const Rect& rect, const uint8_t* source, uint32_t sourcePitch);
  // Reads a rectangle into rows of the surface's own format (reading back if the GPU is newer).
  void ReadRect(const Rect& rect, uint8_t* dest, uint32_t destPitch);
  // The value every stencil element holds, when the device knows one (-1: not known). A depth
  // clear then clears the stencil to that value too, which leaves it as it was and spares a
  // software rasteriser a read-modify-write of every depth-stencil element.
  int32_t KnownStencil() const { return knownStencil_; }
  void SetKnownStencil(int32_t value) { knownStencil_ = value; }

 private:
  void Allocate();
  // A texture level nothing was written to yet, whose CPU copy was never made.
  bool Pristine() const { return container_ && OnGpu() && cpu_.empty() && cpuValid_ && gpuValid_; }
  void Upload(const Rect& rect) { Upload(rect, cpu_.data()); }
  void Upload(const Rect& rect, const uint8_t* bits);
  void Download(const Rect& rect, uint8_t* dest, uint32_t destPitch);
  // Tells the texture this level changed; `dirtied` (when not null) joins its dirty region.
  void LevelChanged(const Rect* dirtied);

  TextureCommon* container_ = nullptr;
  SurfaceDesc desc_;
  const FormatInfo* info_;
  GlImage image_;
  bool ownsTexture_ = false;
  mutable bool storageWaits_ = false;  // an own image's storage, made when first used
  bool lockable_ = true;
  std::vector<uint8_t> cpu_;
  uint32_t pitch_ = 0;
  bool cpuValid_ = true, gpuValid_ = true;
  Rect dirty_{0, 0, 0, 0};  // CPU changes not uploaded yet
  bool locked_ = false, lockReadOnly_ = false, lockNoDirty_ = false;
  uint8_t* lockScratch_ = nullptr;  // the device's block, while this lock holds it
  Rect lockRect_{0, 0, 0, 0};
  bool dcOpen_ = false;
  int32_t knownStencil_ = -1;
  std::vector<uint32_t> dcPixels_;  // 32-bit pixels handed to GDI for 16- and 24-bit surfaces
  uint32_t priority_ = 0;
};

// What the three texture kinds share: the GL texture, the level surfaces, mip generation.
class TextureCommon : public DeviceObject {
 public:
  TextureCommon(DeviceImpl* device, BaseTexture* self, ResourceType type, GLenum target, Format format,
                uint32_t levels, uint32_t usage, Pool pool);
  ~TextureCommon() override;

  BaseTexture* Self() const { return self_; }
  ResourceType Type() const { return type_; }
  GLenum Target() const { return target_; }
  GLuint Name() const { return texture_; }
  // False while the GL levels wait for the first write, draw into or read of the texture.
  bool HasStorage() const { return texture_ && !storageWaits_; }
  void MakeStorage();
  Format TextureFormat() const { return format_; }
  uint32_t Levels() const { return levels_; }
  uint32_t Usage() const { return usage_; }
  Pool TexturePool() const { return pool_; }
  // Brings the GL texture up to date before it is sampled or copied from.
  void PrepareForGpu();
  // A level (of a cube face) was written: automatic mipmaps are stale, and `dirtied`, when not
  // null, joins the face's dirty region.
  void LevelChanged(uint32_t face, uint32_t level, const Rect* dirtied);
  // The regions UpdateTexture copies from this texture, per cube face. As in Direct3D they are
  // kept in the top level's pixels and scaled to the others; a new texture is dirty all over.
  void AddDirty(uint32_t face, uint32_t level, const Rect& rect);
  const Rect& Dirty(uint32_t face) const { return dirty_[face]; }
  void ClearDirty() { for (Rect& r : dirty_) r = Rect{0, 0, 0, 0}; }
  static constexpr int32_t kDirtyAll = 1 << 30;
  void RegenerateMipsIfStale();
  bool AutoGenMips() const { return (usage_ & kUsageAutoGenMipmap) != 0; }
  uint32_t lod = 0;
  TextureFilter autoGenFilter = kTexfLinear;
  uint32_t priority = 0;

 protected:
  void DestroyGl();
  BaseTexture* self_;
  ResourceType type_;
  GLenum target_;
  GLuint texture_ = 0;
  Format format_;
  uint32_t levels_, usage_;
  Pool pool_;
  bool mipsStale_ = false;
  bool storageWaits_ = false;
  uint32_t width_ = 0, height_ = 0;
  Rect dirty_[6] = {{0, 0, kDirtyAll, kDirtyAll}, {0, 0, kDirtyAll, kDirtyAll}, {0, 0, kDirtyAll, kDirtyAll},
                    {0, 0, kDirtyAll, kDirtyAll}, {0, 0, kDirtyAll, kDirtyAll}, {0, 0, kDirtyAll, kDirtyAll}};
};

class TextureImpl final : public Texture, public TextureCommon {
 public:
  TextureImpl(DeviceImpl* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
              Format format, Pool pool);
  ~TextureImpl() override;
  uint32_t AddRef() override { return AddPublicRef(); }
  uint32_t Release() override { return ReleasePublicRef(); }
  Result GetDevice(Device** device) override;
  ResourceType GetType() override { return kRtypeTexture; }
  uint32_t SetPriority(uint32_t p) override { std::swap(p, priority); return p; }
  uint32_t GetPriority() override { return priority; }
  void PreLoad() override { PrepareForGpu(); }
  uint32_t GetLevelCount() override;
  uint32_t SetLOD(uint32_t value) override;
  uint32_t GetLOD() override { return lod; }
  Result SetAutoGenFilterType(TextureFilter filter) override;
  TextureFilter GetAutoGenFilterType() override { return autoGenFilter; }
  void GenerateMipSubLevels() override;
  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
  Result GetSurfaceLevel(uint32_t level, Surface** surface) override;
  Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
  Result UnlockRect(uint32_t level) override;
  Result AddDirtyRect(const Rect* rect) override;

  SurfaceImpl* Level(uint32_t level) const { return level < surfaces_.size() ? surfaces_[level].get() : nullptr; }
  bool Valid() const { return texture_ != 0 || pool_ == kPoolSystemMem || pool_ == kPoolScratch; }

 private:
  std::vector<std::unique_ptr<SurfaceImpl>> surfaces_;
};

class CubeTextureImpl final : public CubeTexture, public TextureCommon {
 public:
  CubeTextureImpl(DeviceImpl* device, uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool);
  ~CubeTextureImpl() override;
  uint32_t AddRef() override { return AddPublicRef(); }
  uint32_t Release() override { return ReleasePublicRef(); }
  Result GetDevice(Device** device) override;
  ResourceType GetType() override { return kRtypeCubeTexture; }
  uint32_t SetPriority(uint32_t p) override { std::swap(p, priority); return p; }
  uint32_t GetPriority() override { return priority; }
  void PreLoad() override { PrepareForGpu(); }
  uint32_t GetLevelCount() override;
  uint32_t SetLOD(uint32_t value) override;
  uint32_t GetLOD() override { return lod; }
  Result SetAutoGenFilterType(TextureFilter filter) override;
  TextureFilter GetAutoGenFilterType() override { return autoGenFilter; }
  void GenerateMipSubLevels() override;
  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
  Result GetCubeMapSurface(CubeFace face, uint32_t level, Surface** surface) override;
  Result LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
  Result UnlockRect(CubeFace face, uint32_t level) override;

  SurfaceImpl* Face(uint32_t face, uint32_t level) const {
    return face < 6 && level < levels_ ? surfaces_[face * levels_ + level].get() : nullptr;
  }
  bool Valid() const { return texture_ != 0 || pool_ == kPoolSystemMem || pool_ == kPoolScratch; }

 private:
  std::vector<std::unique_ptr<SurfaceImpl>> surfaces_;  // face-major
};

class VolumeTextureImpl;

class VolumeImpl final : public Volume, public PendingUpload {
 public:
  VolumeImpl(VolumeTextureImpl* container, const VolumeDesc& desc, uint32_t level);
  uint32_t AddRef() override;
  uint32_t Release() override;
  Result GetDesc(VolumeDesc* desc) override;
  Result LockBox(LockedBox* locked, const Box* box, uint32_t flags) override;
  Result UnlockBox() override;
  void FlushUpload() override;

  const VolumeDesc& Desc() const { return desc_; }
  uint8_t* Bits() { return cpu_.data(); }
  uint32_t RowPitch() const { return rowPitch_; }
  uint32_t SlicePitch() const { return slicePitch_; }
  void CpuWrote();

 private:
  VolumeTextureImpl* container_;
  VolumeDesc desc_;
  uint32_t level_;
  std::vector<uint8_t> cpu_;
  uint32_t rowPitch_, slicePitch_;
  bool locked_ = false, lockReadOnly_ = false;
};

class VolumeTextureImpl final : public VolumeTexture, public TextureCommon {
 public:
  VolumeTextureImpl(DeviceImpl* device, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                    uint32_t usage, Format format, Pool pool);
  ~VolumeTextureImpl() override;
  uint32_t AddRef() override { return AddPublicRef(); }
  uint32_t Release() override { return ReleasePublicRef(); }
  Result GetDevice(Device** device) override;
  ResourceType GetType() override { return kRtypeVolumeTexture; }
  uint32_t SetPriority(uint32_t p) override { std::swap(p, priority); return p; }
  uint32_t GetPriority() override { return priority; }
  void PreLoad() override { PrepareForGpu(); }
  uint32_t GetLevelCount() override { return levels_; }
  uint32_t SetLOD(uint32_t value) override;
  uint32_t GetLOD() override { return lod; }
  Result SetAutoGenFilterType(TextureFilter filter) override;
  TextureFilter GetAutoGenFilterType() override { return autoGenFilter; }
  void GenerateMipSubLevels() override {}
  Result GetLevelDesc(uint32_t level, VolumeDesc* desc) override;
  Result GetVolumeLevel(uint32_t level, Volume** volume) override;
  Result LockBox(uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) override;
  Result UnlockBox(uint32_t level) override;

  VolumeImpl* Level(uint32_t level) const { return level < volumes_.size() ? volumes_[level].get() : nullptr; }
  void UploadLevel(uint32_t level);
  bool Valid() const { return texture_ != 0 || pool_ == kPoolSystemMem || pool_ == kPoolScratch; }

 private:
  std::vector<std::unique_ptr<VolumeImpl>> volumes_;
};

// The texture behind an engine pointer (null stays null).
TextureCommon* TextureOf(BaseTexture* texture);

// A GL texture name with its level range and swizzle, and no storage yet.
GLuint GenGlTexture(DeviceImpl* device, GLenum target, const FormatInfo& info, uint32_t levels);
// Makes GL storage for every level (and face) of a texture made by GenGlTexture.
void MakeGlLevels(DeviceImpl* device, GLenum target, GLuint texture, const FormatInfo& info, uint32_t width,
                  uint32_t height, uint32_t depth, uint32_t levels);
// Formats whose GL storage may wait for the first use: a blank level of them reads as zero bytes.
bool StorageCanWait(const FormatInfo& info);
// Makes GL storage for every level (and face) of a texture; 0 when GL refuses.
GLuint CreateGlTexture(DeviceImpl* device, GLenum target, const FormatInfo& info, uint32_t width,
                       uint32_t height, uint32_t depth, uint32_t levels);
inline uint32_t MipSize(uint32_t size, uint32_t level) { return size >> level ? size >> level : 1; }

// Sets `bytes` to `size` zero bytes. The pages of a large new buffer are made present in one call
// before the zeroing instead of faulting in one at a time as it reaches them: the CPU copies of a
// map's textures are tens of megabytes, and on a virtual machine every fault leaves the guest.
void AssignZeroedBytes(std::vector<uint8_t>& bytes, size_t size);

// Vertex and index buffers. A readable buffer keeps a CPU copy that Lock hands out. A write-only
// one keeps none: each lock hands out scratch memory for its range (read back from GL, so bytes
// the caller leaves alone stay as they were), and the last unlock uploads just those ranges.
// A readable buffer past kLargestCopyKept is locked as a write-only one is: a copy of its own
// would double what a large grid or mesh costs for good, to save a read-back at each lock.
// A small buffer that is not dynamic lives in a range of a GL buffer it shares with others
// (BufferArena): Name is that GL buffer and Base where the range starts in it; draws add Base.
class BufferCommon : public DeviceObject {
 public:
  BufferCommon(DeviceImpl* device, uint32_t length, uint32_t usage, Pool pool);
  ~BufferCommon() override;
  GLuint Name() const { return buffer_; }
  uint32_t Base() const { return range_.offset; }
  uint32_t Length() const { return length_; }
  bool Valid() const { return buffer_ != 0; }
  bool KeepsCopy() const { return !(usage_ & kUsageWriteOnly) && length_ <= kLargestCopyKept; }
  static constexpr uint32_t kLargestCopyKept = uint32_t{16} << 20;

 protected:
  Result LockRange(uint32_t offset, uint32_t size, void** data, uint32_t flags);
  Result UnlockRange();

  // A range a lock of a write-only buffer handed out; uploaded at the last unlock if written.
  struct Scratch {
    uint32_t offset;
    bool write;
    std::vector<uint8_t> bytes;
    uint32_t size;  // as locked: bytes holds one byte at least
  };

  // Writes bytes of the buffer's own at `offset` to GL; a whole new store when `whole` and the
  // buffer has a GL buffer of its own.
  void Upload(uint32_t offset, uint32_t size, const uint8_t* bytes, bool whole);
  // Whether [begin, end) meets a range still locked; a range newly locked.
  bool MeetsHeld(uint32_t begin, uint32_t end) const;
  void Hold(uint32_t begin, uint32_t end);

  GLuint buffer_ = 0;
  BufferArena::Range range_;  // where a shared buffer lives; offset 0 for one of its own
  bool shared_ = false;
  uint32_t length_;
  std::vector<uint8_t> data_;  // the copy of a readable buffer
  std::vector<Scratch> scratch_;
  // What the scratch ranges cover, as disjoint [begin, end) spans keyed by begin.
  std::map<uint32_t, uint32_t> held_;
  uint32_t usage_;
  Pool pool_;
  uint32_t lockCount_ = 0;
  uint32_t dirtyBegin_ = 0, dirtyEnd_ = 0;
  bool discard_ = false;
  bool storeZero_ = true;  // a write-only store still holds the zeros it was created with
  uint32_t priority_ = 0;
};

// Buffers are made by the thousand (one for each of a scene's meshes) and every draw reads its
// own: both kinds come from blocks of their own, side by side, rather than one by one between the
// buffers' copies on the heap.
class VertexBufferImpl final : public VertexBuffer, public BufferCommon {
 public:
  VertexBufferImpl(DeviceImpl* device, uint32_t length, uint32_t usage, uint32_t fvf, Pool pool);
  static void* operator new(std::size_t size);
  static void operator delete(void* place);
  uint32_t AddRef() override { return AddPublicRef(); }
  uint32_t Release() override { return ReleasePublicRef(); }
  Result GetDevice(Device** device) override;
  ResourceType GetType() override { return kRtypeVertexBuffer; }
  uint32_t SetPriority(uint32_t p) override { std::swap(p, priority_); return p; }
  uint32_t GetPriority() override { return priority_; }
  void PreLoad() override {}
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
    return LockRange(offset, size, data, flags);
  }
  Result Unlock() override { return UnlockRange(); }
  Result GetDesc(VertexBufferDesc* desc) override;

  // The vertex array last bound for a one-stream layout reading this buffer: the next draw from
  // it binds that array without a table lookup. The device trusts it only while every field and
  // its own vertex-array generation (moved whenever a vertex array is deleted) still match.
  struct VertexArrayHint {
    uint64_t generation = 0;
    uint32_t layout = 0, offset = 0, stride = 0;  // offset: as the stream was set
    GLuint indexBuffer = 0, array = 0;
    int32_t vertexShift = 0;  // what the draws add to their first or base vertex (BindStreams)
  } vertexArrayHint;

 private:
  uint32_t fvf_;
};

class IndexBufferImpl final : public IndexBuffer, public BufferCommon {
 public:
  IndexBufferImpl(DeviceImpl* device, uint32_t length, uint32_t usage, Format format, Pool pool);
  static void* operator new(std::size_t size);
  static void operator delete(void* place);
  uint32_t AddRef() override { return AddPublicRef(); }
  uint32_t Release() override { return ReleasePublicRef(); }
  Result GetDevice(Device** device) override;
  ResourceType GetType() override { return kRtypeIndexBuffer; }
  uint32_t SetPriority(uint32_t p) override { std::swap(p, priority_); return p; }
  uint32_t GetPriority() override { return priority_; }
  void PreLoad() override {}
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
    return LockRange(offset, size, data, flags);
  }
  Result Unlock() override { return UnlockRange(); }
  Result GetDesc(IndexBufferDesc* desc) override;

  Format IndexFormat() const { return format_; }
  uint32_t IndexSize() const { return format_ == kFmtIndex32 ? 4 : 2; }

 private:
  Format format_;
};

struct VertexLayout;

class VertexDeclarationImpl final : public VertexDeclaration, public DeviceObject {
 public:
  VertexDeclarationImpl(DeviceImpl* device, const VertexElement* elements, uint32_t count,
                        const VertexLayout* layout);
  uint32_t AddRef() override { return AddPublicRef(); }
  uint32_t Release() override { return ReleasePublicRef(); }
  Result GetDeclaration(VertexElement* elements, uint32_t* count) override;

  const VertexLayout* Layout() const { return layout_; }
  const VertexElement* Elements() const { return elements_.data(); }  // end marker included

 private:
  std::vector<VertexElement> elements_;
  const VertexLayout* layout_;
};

// A compiled GLSL stage of the effect layer. Programs pairing them are made by the device.
class ShaderCommon : public DeviceObject {
 public:
  ShaderCommon(DeviceImpl* device, GLuint shader, uint32_t id);
  ~ShaderCommon() override;
  GLuint Shader() const { return shader_; }
  uint32_t Id() const { return id_; }

 private:
  GLuint shader_;
  uint32_t id_;
};

class VertexShaderImpl final : public VertexShader, public ShaderCommon {
 public:
  VertexShaderImpl(DeviceImpl* device, GLuint shader, uint32_t id, std::string source)
      : ShaderCommon(device, shader, id), source_(std::move(source)) {}
  uint32_t AddRef() override { return AddPublicRef(); }
  uint32_t Release() override { return ReleasePublicRef(); }
  const std::string& Source() const { return source_; }  // as compiled: lines compile it again

 private:
  std::string source_;
};

class PixelShaderImpl final : public PixelShader, public ShaderCommon {
 public:
  using ShaderCommon::ShaderCommon;
  uint32_t AddRef() override { return AddPublicRef(); }
  uint32_t Release() override { return ReleasePublicRef(); }
};

}  // namespace platform::gfx
