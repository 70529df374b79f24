// The graphics device: the Direct3D 9-shaped object, device and resources the engine draws with,
// implemented over OpenGL 3.3. Every object is reference counted as the engine expects: creators
// and getters hand out a reference that the caller releases.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/gfx/gfx_types.h"

namespace platform::gfx {

class Device;
class Direct3D;

// Device capabilities (field names and meanings follow the caps record the engine queries).
struct Caps {
  DeviceType deviceType;
  uint32_t adapterOrdinal;
  uint32_t caps, caps2, caps3, presentationIntervals, cursorCaps, devCaps;
  uint32_t primitiveMiscCaps, rasterCaps, zCmpCaps, srcBlendCaps, destBlendCaps, alphaCmpCaps;
  uint32_t shadeCaps, textureCaps, textureFilterCaps, cubeTextureFilterCaps;
  uint32_t volumeTextureFilterCaps, textureAddressCaps, volumeTextureAddressCaps, lineCaps;
  uint32_t maxTextureWidth, maxTextureHeight, maxVolumeExtent, maxTextureRepeat;
  uint32_t maxTextureAspectRatio, maxAnisotropy;
  float maxVertexW, guardBandLeft, guardBandTop, guardBandRight, guardBandBottom, extentsAdjust;
  uint32_t stencilCaps, fvfCaps, textureOpCaps, maxTextureBlendStages, maxSimultaneousTextures;
  uint32_t vertexProcessingCaps, maxActiveLights, maxUserClipPlanes, maxVertexBlendMatrices;
  uint32_t maxVertexBlendMatrixIndex;
  float maxPointSize;
  uint32_t maxPrimitiveCount, maxVertexIndex, maxStreams, maxStreamStride;
  uint32_t vertexShaderVersion, maxVertexShaderConst, pixelShaderVersion;
  float pixelShader1xMaxValue;
  uint32_t devCaps2;
  float maxNpatchTessellationLevel;
  uint32_t reserved5, masterAdapterOrdinal, adapterOrdinalInGroup, numberOfAdaptersInGroup;
  uint32_t declTypes, numSimultaneousRTs, stretchRectFilterCaps;
  uint32_t vs20Caps, vs20DynamicFlowControlDepth, vs20NumTemps, vs20StaticFlowControlDepth;
  uint32_t ps20Caps, ps20DynamicFlowControlDepth, ps20NumTemps, ps20StaticFlowControlDepth;
  uint32_t ps20NumInstructionSlots;
  uint32_t vertexTextureFilterCaps, maxVShaderInstructionsExecuted, maxPShaderInstructionsExecuted;
  uint32_t maxVertexShader30InstructionSlots, maxPixelShader30InstructionSlots;
};

struct PresentParameters {
  uint32_t backBufferWidth, backBufferHeight;
  Format backBufferFormat;
  uint32_t backBufferCount;
  MultiSampleType multiSampleType;
  uint32_t multiSampleQuality;
  SwapEffect swapEffect;
  win::Window* deviceWindow;
  int32_t windowed;
  int32_t enableAutoDepthStencil;
  Format autoDepthStencilFormat;
  uint32_t flags;
  uint32_t fullScreenRefreshRate;
  uint32_t presentationInterval;
};

// ---- Resources ---------------------------------------------------------------------------------
class Unknown {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;  // deletes the object at zero

 protected:
  virtual ~Unknown() = default;
};

class Resource : public Unknown {
 public:
  virtual Result GetDevice(Device** device) = 0;
  virtual ResourceType GetType() = 0;
  virtual uint32_t SetPriority(uint32_t priority) = 0;
  virtual uint32_t GetPriority() = 0;
  virtual void PreLoad() = 0;
};

class Surface : public Resource {
 public:
  virtual Result GetDesc(SurfaceDesc* desc) = 0;
  virtual Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
  virtual Result UnlockRect() = 0;
  // GDI drawing straight onto the surface: the surface's 32-bit pixels, top row first, are
  // handed out until ReleaseDC (the text module draws double-byte text this way).
  virtual Result GetDC(LockedRect* pixels) = 0;
  virtual Result ReleaseDC() = 0;
};

class Volume : public Unknown {
 public:
  virtual Result GetDesc(VolumeDesc* desc) = 0;
  virtual Result LockBox(LockedBox* locked, const Box* box, uint32_t flags) = 0;
  virtual Result UnlockBox() = 0;
};

class BaseTexture : public Resource {
 public:
  virtual uint32_t GetLevelCount() = 0;
  virtual uint32_t SetLOD(uint32_t lod) = 0;
  virtual uint32_t GetLOD() = 0;
  virtual Result SetAutoGenFilterType(TextureFilter filter) = 0;
  virtual TextureFilter GetAutoGenFilterType() = 0;
  virtual void GenerateMipSubLevels() = 0;
};

class Texture : public BaseTexture {
 public:
  virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
  virtual Result GetSurfaceLevel(uint32_t level, Surface** surface) = 0;
  virtual Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
  virtual Result UnlockRect(uint32_t level) = 0;
  virtual Result AddDirtyRect(const Rect* rect) = 0;
};

class CubeTexture : public BaseTexture {
 public:
  virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
  virtual Result GetCubeMapSurface(CubeFace face, uint32_t level, Surface** surface) = 0;
  virtual Result LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect,
                          uint32_t flags) = 0;
  virtual Result UnlockRect(CubeFace face, uint32_t level) = 0;
};

class VolumeTexture : public BaseTexture {
 public:
  virtual Result GetLevelDesc(uint32_t level, VolumeDesc* desc) = 0;
  virtual Result GetVolumeLevel(uint32_t level, Volume** volume) = 0;
  virtual Result LockBox(uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) = 0;
  virtual Result UnlockBox(uint32_t level) = 0;
};

class VertexBuffer : public Resource {
 public:
  // Lock returns the buffer's CPU copy; Unlock uploads the locked range. size 0 = to the end.
  virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
  virtual Result Unlock() = 0;
  virtual Result GetDesc(VertexBufferDesc* desc) = 0;
};

class IndexBuffer : public Resource {
 public:
  virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
  virtual Result Unlock() = 0;
  virtual Result GetDesc(IndexBufferDesc* desc) = 0;
};

class VertexDeclaration : public Unknown {
 public:
  // Copies the elements, the end marker included; with elements null only the count is given.
  virtual Result GetDeclaration(VertexElement* elements, uint32_t* count) = 0;
};

// Shaders are compiled from GLSL 330 source by the effect layer (HLSL is translated before).
class VertexShader : public Unknown {};
class PixelShader : public Unknown {};

class StateBlock : public Unknown {
 public:
  virtual Result Capture() = 0;
  virtual Result Apply() = 0;
};

// ---- The device --------------------------------------------------------------------------------
class Device : public Unknown {
 public:
  virtual Result TestCooperativeLevel() = 0;
  virtual uint32_t GetAvailableTextureMem() = 0;
  virtual Result EvictManagedResources() = 0;
  virtual Result GetDeviceCaps(Caps* caps) = 0;
  virtual Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) = 0;
  virtual Result Reset(PresentParameters* params) = 0;
  // Copy presents: the back buffer survives. Rectangles are in back-buffer and client pixels.
  virtual Result Present(const Rect* source, const Rect* dest, win::Window* overrideWindow,
                         const void* dirtyRegion) = 0;
  virtual Result GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type,
                               Surface** surface) = 0;
  virtual Result GetRasterStatus(uint32_t swapChain, RasterStatus* status) = 0;
  virtual void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) = 0;
  virtual void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) = 0;

  virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                               Format format, Pool pool, Texture** texture) = 0;
  virtual Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth,
                                     uint32_t levels, uint32_t usage, Format format, Pool pool,
                                     VolumeTexture** texture) = 0;
  virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                                   Pool pool, CubeTexture** texture) = 0;
  virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                    VertexBuffer** buffer) = 0;
  virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                   IndexBuffer** buffer) = 0;
  virtual Result CreateRenderTarget(uint32_t width, uint32_t height, Format format,
                                    MultiSampleType multiSample, uint32_t quality, int32_t lockable,
                                    Surface** surface) = 0;
  virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                           MultiSampleType multiSample, uint32_t quality,
                                           int32_t discard, Surface** surface) = 0;
  virtual Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format,
                                             Pool pool, Surface** surface) = 0;

  virtual Result UpdateSurface(Surface* source, const Rect* sourceRect, Surface* dest,
                               const Point* destPoint) = 0;
  virtual Result UpdateTexture(BaseTexture* source, BaseTexture* dest) = 0;
  virtual Result GetRenderTargetData(Surface* renderTarget, Surface* dest) = 0;
  virtual Result GetFrontBufferData(uint32_t swapChain, Surface* dest) = 0;
  virtual Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest,
                             const Rect* destRect, TextureFilter filter) = 0;
  virtual Result ColorFill(Surface* surface, const Rect* rect, Color color) = 0;

  virtual Result SetRenderTarget(uint32_t index, Surface* target) = 0;  // resets the viewport
  virtual Result GetRenderTarget(uint32_t index, Surface** target) = 0;
  virtual Result SetDepthStencilSurface(Surface* surface) = 0;
  virtual Result GetDepthStencilSurface(Surface** surface) = 0;

  virtual Result BeginScene() = 0;  // a nested BeginScene fails
  virtual Result EndScene() = 0;
  virtual Result Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float z,
                       uint32_t stencil) = 0;

  virtual Result SetTransform(uint32_t state, const Matrix* matrix) = 0;
  virtual Result GetTransform(uint32_t state, Matrix* matrix) = 0;
  virtual Result MultiplyTransform(uint32_t state, const Matrix* matrix) = 0;
  virtual Result SetViewport(const Viewport* viewport) = 0;
  virtual Result GetViewport(Viewport* viewport) = 0;
  virtual Result SetMaterial(const Material* material) = 0;
  virtual Result GetMaterial(Material* material) = 0;
  virtual Result SetLight(uint32_t index, const Light* light) = 0;
  virtual Result GetLight(uint32_t index, Light* light) = 0;
  virtual Result LightEnable(uint32_t index, int32_t enable) = 0;
  virtual Result GetLightEnable(uint32_t index, int32_t* enable) = 0;
  virtual Result SetClipPlane(uint32_t index, const float* plane) = 0;
  virtual Result GetClipPlane(uint32_t index, float* plane) = 0;
  virtual Result SetRenderState(RenderState state, uint32_t value) = 0;
  virtual Result GetRenderState(RenderState state, uint32_t* value) = 0;

  virtual Result CreateStateBlock(StateBlockType type, StateBlock** block) = 0;
  virtual Result BeginStateBlock() = 0;
  virtual Result EndStateBlock(StateBlock** block) = 0;

  virtual Result GetTexture(uint32_t stage, BaseTexture** texture) = 0;
  virtual Result SetTexture(uint32_t stage, BaseTexture* texture) = 0;
  virtual Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) = 0;
  virtual Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) = 0;
  virtual Result GetSamplerState(uint32_t sampler, SamplerState type, uint32_t* value) = 0;
  virtual Result SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) = 0;
  virtual Result SetScissorRect(const Rect* rect) = 0;
  virtual Result GetScissorRect(Rect* rect) = 0;
  virtual Result SetSoftwareVertexProcessing(int32_t software) = 0;
  virtual int32_t GetSoftwareVertexProcessing() = 0;

  virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
  virtual Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex,
                                      uint32_t minVertexIndex, uint32_t numVertices,
                                      uint32_t startIndex, uint32_t primitiveCount) = 0;
  virtual Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount,
                                 const void* vertexData, uint32_t vertexStride) = 0;
  virtual Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex,
                                        uint32_t numVertices, uint32_t primitiveCount,
                                        const void* indexData, Format indexFormat,
                                        const void* vertexData, uint32_t vertexStride) = 0;

  virtual Result CreateVertexDeclaration(const VertexElement* elements,
                                         VertexDeclaration** declaration) = 0;
  virtual Result SetVertexDeclaration(VertexDeclaration* declaration) = 0;
  virtual Result GetVertexDeclaration(VertexDeclaration** declaration) = 0;
  virtual Result SetFVF(uint32_t fvf) = 0;
  virtual Result GetFVF(uint32_t* fvf) = 0;

  virtual Result CreateVertexShaderFromGlsl(const char* source, VertexShader** shader) = 0;
  virtual Result SetVertexShader(VertexShader* shader) = 0;  // null = fixed function
  virtual Result GetVertexShader(VertexShader** shader) = 0;
  virtual Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t vec4Count) = 0;
  virtual Result GetVertexShaderConstantF(uint32_t start, float* data, uint32_t vec4Count) = 0;
  virtual Result SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) = 0;
  virtual Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
  virtual Result CreatePixelShaderFromGlsl(const char* source, PixelShader** shader) = 0;
  virtual Result SetPixelShader(PixelShader* shader) = 0;
  virtual Result GetPixelShader(PixelShader** shader) = 0;
  virtual Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t vec4Count) = 0;
  virtual Result GetPixelShaderConstantF(uint32_t start, float* data, uint32_t vec4Count) = 0;
  virtual Result SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) = 0;
  virtual Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;

  virtual Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                                 uint32_t stride) = 0;
  virtual Result GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offset,
                                 uint32_t* stride) = 0;
  virtual Result SetStreamSourceFreq(uint32_t stream, uint32_t divider) = 0;
  virtual Result SetIndices(IndexBuffer* indices) = 0;
  virtual Result GetIndices(IndexBuffer** indices) = 0;

  // Counters kept since the device was made (draw calls, primitives, program compiles, presents);
  // per-frame figures are differences between two reads. With CPU timing on, the calling thread's
  // CPU time inside draws and clears (where the driver works) and inside Present is added up too.
  struct Statistics {
    uint64_t drawCalls, primitives, programCompiles, presents;
    uint64_t drawCpuNanoseconds, presentCpuNanoseconds;
  };
  virtual Statistics GetStatistics() = 0;
  virtual void SetCpuTiming(bool on) = 0;  // off by default: each timed call reads the clock twice
  // Benchmark switch, off by default: with it on, every draw runs inside an occlusion query that
  // is read back at once (the driver then stalls per draw) and every clear notes the pixels it
  // writes, as every copy between images does, so a bench can see what each pass of a frame
  // shades. TakePassLog copies up to
  // `capacity` entries in call order, returns how many there were, and empties the log.
  struct PassEntry {
    enum Kind : uint8_t { kDraw, kClear, kCopy } kind;  // kCopy: a copy between images
    uint8_t blended;      // draws: with alpha blending on
    uint32_t primitives;  // draws
    uint32_t clearFlags;  // clears: the kClear... bits
    uint64_t pixels;      // draws: samples that passed the depth and stencil tests; else area
  };
  virtual void SetPassCounting(bool) {}
  virtual uint32_t TakePassLog(PassEntry*, uint32_t) { return 0; }
  // Test switch: make the next Present report a lost device (the device itself never loses).
  virtual void SimulateDeviceLost(Result nextCooperativeLevel) = 0;

  virtual Result GetDirect3D(Direct3D** direct3D) = 0;  // adds a reference
  // The compile or link log of the last shader that failed (empty when none has).
  virtual const char* LastShaderLog() = 0;
};

// The Direct3D object: adapters, display modes, format queries, device creation.
class Direct3D : public Unknown {
 public:
  virtual uint32_t GetAdapterCount() = 0;
  virtual Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* id) = 0;
  virtual uint32_t GetAdapterModeCount(uint32_t adapter, Format format) = 0;
  virtual Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode,
                                  DisplayMode* out) = 0;
  virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) = 0;
  virtual Result CheckDeviceType(uint32_t adapter, DeviceType type, Format adapterFormat,
                                 Format backBufferFormat, int32_t windowed) = 0;
  virtual Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat,
                                   uint32_t usage, ResourceType resourceType, Format checkFormat) = 0;
  virtual Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format format,
                                            int32_t windowed, MultiSampleType multiSample,
                                            uint32_t* qualityLevels) = 0;
  virtual Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                        Format renderTargetFormat, Format depthStencilFormat) = 0;
  virtual Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) = 0;
  virtual Result CreateDevice(uint32_t adapter, DeviceType type, win::Window* focusWindow,
                              uint32_t behaviourFlags, PresentParameters* params,
                              Device** device) = 0;
};

constexpr uint32_t kSdkVersion = 32;
// Null when the graphics system cannot start.
Direct3D* CreateDirect3D(uint32_t sdkVersion);
// Tests: replace the capability table devices made from now on report (null restores the real one).
void SetDeviceCapsOverride(const Caps* caps);

// Attribute locations every vertex layout binds to, shared by the fixed-function programs and
// the effect programs.
enum AttributeLocation : uint32_t {
  kAttrPosition = 0, kAttrBlendWeight = 1, kAttrBlendIndices = 2, kAttrNormal = 3, kAttrPSize = 4,
  kAttrDiffuse = 5, kAttrSpecular = 6, kAttrTexCoord0 = 7,  // to kAttrTexCoord0 + 7
  kAttrTangent = 15,
};
constexpr uint32_t kAttributeCount = 16;

}  // namespace platform::gfx
