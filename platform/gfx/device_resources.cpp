// Creating resources: each request is checked the way Direct3D checks it before anything is made.
#include <algorithm>

#include "platform/gfx/device_impl.h"

namespace platform::gfx {

namespace {
// The software GL driver fetches vertices at signed 32-bit byte offsets: a draw from past 2 GB
// of a buffer faults in it. A buffer is at most that large.
constexpr uint32_t kLargestBufferBytes = 0x7FFFFFFFu;

// Length of a full mip chain. Each level halves the size rounding down, and the largest dimension
// decides the count: 256x64 gives 9 levels (256 down to 1), and 100x30 gives 7 (100, 50, 25, 12,
// 6, 3, 1). The defaults of 1 let square and flat images leave out dimensions without changing the
// maximum.
uint32_t FullChain(uint32_t a, uint32_t b = 1, uint32_t c = 1) {
  uint32_t size = std::max({a, b, c}), levels = 1;
  while (size > 1) size >>= 1, ++levels;
  return levels;
}

// Levels GL makes: all of them for automatic mipmaps (the engine sees one), else the request.
bool ChainLevels(uint32_t requested, uint32_t usage, uint32_t full, uint32_t* levels) {
  if (usage & kUsageAutoGenMipmap) {
    // A request of 0 or 1 passes and both get the full chain, so a 256x256 texture is made with 9
    // levels either way. Asking for a specific longer chain contradicts automatic generation.
    if (requested > 1) return false;
    *levels = full;
    return true;
  }
  // Zero means the full chain. For a 256x256 texture, 0 and 9 both give 9 levels, 3 gives 3, and
  // 10 is refused. On refusal the output is left unwritten, so callers must not use it.
  if (requested > full) return false;
  *levels = requested == 0 ? full : requested;
  return true;
}

// The checks on format, usage and pool that the three texture kinds share. Sizes and level counts
// are left to the callers.
bool TextureRequestValid(const FormatInfo& info, uint32_t usage, Pool pool) {
  if (info.kind == FormatKind::kUnsupported || pool > kPoolScratch) return false;
  const bool gpuOnly = (usage & (kUsageRenderTarget | kUsageDepthStencil)) != 0;
  // Images the GPU renders into can live only in the default pool.
  if (gpuOnly && pool != kPoolDefault) return false;
  if ((usage & kUsageRenderTarget) && (info.kind != FormatKind::kColor || !info.renderable)) return false;
  // Compares the depth usage bit with the one the format calls for, so it refuses both a depth
  // format without depth usage and depth usage on any other format. Together with the line above,
  // this also rules out asking for both usages at once, since a render target needs a colour
  // format.
  if ((usage & kUsageDepthStencil) != (info.kind == FormatKind::kDepth ? uint32_t(kUsageDepthStencil) : 0u)) return false;
  if (pool == kPoolManaged && (usage & kUsageDynamic)) return false;
  return true;
}

// Last step of the create calls: takes ownership of the new object and either passes it to the
// caller or destroys it. `valid` is worked out by the caller because each kind of resource has its
// own test for success. On failure the caller's pointer is not written.
template <class T, class Interface> Result Hand(T* created, bool valid, Interface** out) {
  if (!valid) {
    delete created;
    return kOutOfVideoMemory;
  }
  // This reference belongs to the caller, who gives it up with Release.
  created->AddRef();
  *out = created;
  return kOk;
}

}  // namespace

Result DeviceImpl::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                 Pool pool, Texture** texture) {
  const FormatInfo& info = GetFormatInfo(format);
  const uint32_t max = uint32_t(gl_->MaxTextureSize());
  uint32_t chain = 0;
  // The order matters: zero and oversized dimensions are turned away before the chain is computed,
  // and ChainLevels comes last, so `chain` is filled whenever the constructor is reached.
  if (!texture || width == 0 || height == 0 || width > max || height > max || !TextureRequestValid(info, usage, pool) ||
      !ChainLevels(levels, usage, FullChain(width, height), &chain))
    return kInvalidCall;
  auto* created = new TextureImpl(this, width, height, chain, usage, format, pool);
  return Hand(created, created->Valid(), texture);
}

Result DeviceImpl::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                     CubeTexture** texture) {
  const FormatInfo& info = GetFormatInfo(format);
  uint32_t chain = 0;
  // All faces are square, so the edge alone sets the chain length: an edge of 128 gives 8 levels.
  if (!texture || edge == 0 || edge > uint32_t(gl_->MaxCubeSize()) || !TextureRequestValid(info, usage, pool) ||
      !ChainLevels(levels, usage, FullChain(edge), &chain))
    return kInvalidCall;
  auto* created = new CubeTextureImpl(this, edge, chain, usage, format, pool);
  return Hand(created, created->Valid(), texture);
}

Result DeviceImpl::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                       uint32_t usage, Format format, Pool pool, VolumeTexture** texture) {
  const FormatInfo& info = GetFormatInfo(format);
  const uint32_t max = uint32_t(gl_->Max3DSize());
  uint32_t chain = 0;
  // Volumes take no target usages and no automatic mipmaps, so ChainLevels here just honours the
  // requested count. Depth counts towards the chain too: 16x16x64 has 7 levels.
  if (!texture || width == 0 || height == 0 || depth == 0 || width > max || height > max || depth > max ||
      (usage & (kUsageRenderTarget | kUsageDepthStencil | kUsageAutoGenMipmap)) ||
      !TextureRequestValid(info, usage, pool) || info.kind == FormatKind::kDepth ||
      !ChainLevels(levels, usage, FullChain(width, height, depth), &chain))
    return kInvalidCall;
  auto* created = new VolumeTextureImpl(this, width, height, depth, chain, usage, format, pool);
  return Hand(created, created->Valid(), texture);
}

Result DeviceImpl::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                      VertexBuffer** buffer) {
  if (!buffer || length == 0 || pool > kPoolScratch) return kInvalidCall;
  // An oversized but otherwise well-formed request reports lack of memory rather than an invalid
  // call.
  if (length > kLargestBufferBytes) return kOutOfVideoMemory;
  auto* created = new VertexBufferImpl(this, length, usage, fvf, pool);
  return Hand(created, created->Valid(), buffer);
}

Result DeviceImpl::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** buffer) {
  // Indices are 16 or 32 bits wide; no other format is accepted.
  if (!buffer || length == 0 || pool > kPoolScratch || (format != kFmtIndex16 && format != kFmtIndex32))
    return kInvalidCall;
  if (length > kLargestBufferBytes) return kOutOfVideoMemory;
  auto* created = new IndexBufferImpl(this, length, usage, format, pool);
  return Hand(created, created->Valid(), buffer);
}

Result DeviceImpl::CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultiSampleType, uint32_t,
                                      int32_t lockable, Surface** surface) {
  const FormatInfo& info = GetFormatInfo(format);
  const uint32_t max = uint32_t(gl_->MaxTextureSize());
  if (!surface || width == 0 || height == 0 || width > max || height > max || info.kind != FormatKind::kColor ||
      !info.renderable)
    return kInvalidCall;
  const SurfaceDesc desc{format, kRtypeSurface, kUsageRenderTarget, kPoolDefault, kMultiSampleNone, 0, width, height};
  auto* created = new SurfaceImpl(this, desc, lockable != 0, false);
  // A render target has to have its image on the GPU, so failing to get one is reported as out of
  // video memory.
  return Hand(created, created->OnGpu(), surface);
}

Result DeviceImpl::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, MultiSampleType,
                                             uint32_t, int32_t, Surface** surface) {
  const uint32_t max = uint32_t(gl_->MaxTextureSize());
  // Which depth formats are accepted is decided by DepthFormatOffered, not by the format table's
  // kind as for textures.
  if (!surface || width == 0 || height == 0 || width > max || height > max || !DepthFormatOffered(format))
    return kInvalidCall;
  const SurfaceDesc desc{format, kRtypeSurface, kUsageDepthStencil, kPoolDefault, kMultiSampleNone, 0, width, height};
  auto* created = new SurfaceImpl(this, desc, false, false);
  return Hand(created, created->OnGpu(), surface);
}

Result DeviceImpl::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                               Surface** surface) {
  const FormatInfo& info = GetFormatInfo(format);
  const uint32_t max = uint32_t(gl_->MaxTextureSize());
  // The managed pool is refused here, while the default pool and the other pools up to scratch
  // pass. Depth formats are refused as well, but compressed ones are allowed.
  if (!surface || width == 0 || height == 0 || width > max || height > max || pool == kPoolManaged ||
      pool > kPoolScratch || (info.kind != FormatKind::kColor && info.kind != FormatKind::kCompressed))
    return kInvalidCall;
  const SurfaceDesc desc{format, kRtypeSurface, 0, pool, kMultiSampleNone, 0, width, height};
  auto* created = new SurfaceImpl(this, desc, true, false);
  // Only a default-pool surface must have a GPU image to count as created; in the other pools its
  // absence is no failure.
  return Hand(created, created->OnGpu() || pool != kPoolDefault, surface);
}

Result DeviceImpl::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** declaration) {
  uint32_t count = 0;
  // The null check comes first, and a successful count fills `count` for the layout lookup and the
  // constructor below.
  if (!declaration || !CountDeclarationElements(elements, &count)) return kInvalidCall;
  // The layout comes from the device's layout cache, the same one used for its other vertex
  // layouts.
  auto* created = new VertexDeclarationImpl(this, elements, count, layouts_.ForDeclaration(elements, count));
  return Hand(created, true, declaration);
}

}  // namespace platform::gfx
