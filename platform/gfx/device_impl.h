// The device over OpenGL. Set calls only write the shadow state and mark what changed; each draw
// applies the changed groups in one place (ApplyDrawState), comparing against a record of what GL
// already has, so a draw that changes nothing costs no GL state calls. Internal to the device.
#pragma once
#include <epoxy/gl.h>

#include <time.h>

#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/buffer_arena.h"
#include "platform/gfx/device.h"
#include "platform/gfx/device_state.h"
#include "platform/gfx/fixed_function.h"
#include "platform/gfx/gl_context.h"
#include "platform/gfx/resources.h"
#include "platform/gfx/vertex_layout.h"

namespace platform::gfx {

class Direct3DImpl;
class DeviceImpl;
class StateBlockImpl;

// With pass counting on, counts the samples one draw lets through into the pass log.
class PassCountScope {
 public:
  PassCountScope(DeviceImpl& device, uint32_t primitives);
  ~PassCountScope();
  PassCountScope(const PassCountScope&) = delete;
  PassCountScope& operator=(const PassCountScope&) = delete;

 private:
  DeviceImpl* device_;
  uint32_t primitives_;
};

// Adds the calling thread's CPU time over the scope to a counter, when timing is on.
class CpuTimeScope {
 public:
  CpuTimeScope(bool on, uint64_t& total) : total_(on ? &total : nullptr) {
    if (total_) start_ = Now();
  }
  ~CpuTimeScope() {
    if (total_) *total_ += Now() - start_;
  }
  CpuTimeScope(const CpuTimeScope&) = delete;
  CpuTimeScope& operator=(const CpuTimeScope&) = delete;

 private:
  static uint64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
  }
  uint64_t* total_;
  uint64_t start_ = 0;
};

// Groups of state that draws apply; set calls mark them.
enum DirtyBits : uint32_t {
  kDirtyTargets = 1u << 0,
  kDirtyViewport = 1u << 1,
  kDirtyBlend = 1u << 2,
  kDirtyDepth = 1u << 3,
  kDirtyStencil = 1u << 4,
  kDirtyRaster = 1u << 5,  // cull, fill mode, depth bias, scissor, colour masks, clip planes
  kDirtyVertexInput = 1u << 6,
  kDirtyAll = 0x7Fu,
};

// Framebuffers by attachments.
struct FramebufferKey {
  GlImage color[4];
  GlImage depth;
  bool depthHasStencil = false;
  bool operator==(const FramebufferKey& o) const {
    for (int i = 0; i < 4; ++i)
      if (!(color[i] == o.color[i])) return false;
    return depth == o.depth && depthHasStencil == o.depthHasStencil;
  }
};
struct FramebufferKeyHash {
  size_t operator()(const FramebufferKey& k) const;
};

// Vertex arrays by layout, vertex buffers and index buffer.
// Memory for the draws from the engine's memory: blocks used in turn, each left with a fence when it
// fills, and written again only once that fence says the GPU has read it (so no store is re-made).
struct StreamRing {
  static constexpr size_t kMaxBlocks = 8;
  struct Block {
    GLuint buffer = 0;
    uint32_t size = 0;
    GLsync readsDone = nullptr;  // set when the ring moved on from this block
  };
  std::vector<Block> blocks;
  size_t current = 0;
  uint32_t cursor = 0;
  uint32_t blockSize = 0;  // the size of a new block; grows past the largest draw
  // New blocks double up to this while the blocks in flight cannot hold a frame's streaming, so
  // a program that streams little keeps small blocks. A single draw larger than a block still
  // sets blockSize to twice its size, and new blocks keep that size from then on.
  uint32_t grownBlockSize = 0;
};
// One block of firstBlockSize, made now.
void OpenStreamRing(StreamRing& ring, uint32_t firstBlockSize, uint32_t grownBlockSize);
void CloseStreamRing(StreamRing& ring);

struct VertexArrayKey {
  uint32_t layout = 0;
  uint32_t streamMask = 0;  // the layout's streams; follows from `layout`, kept so a lookup visits only those
  GLuint indexBuffer = 0;
  struct Stream { GLuint buffer; uint32_t offset, stride; };
  std::array<Stream, kMaxStreams> streams{};  // only the layout's streams are filled
  bool operator==(const VertexArrayKey& o) const;
};
struct VertexArrayKeyHash {
  size_t operator()(const VertexArrayKey& k) const;
};

// Sampler objects by the sampler states that shape them.
struct SamplerKey {
  uint32_t addressU, addressV, addressW, border, mag, min, mip, lodBias, maxMipLevel, maxAnisotropy;
  bool operator==(const SamplerKey& o) const;
};
struct SamplerKeyHash {
  size_t operator()(const SamplerKey& k) const;
};

// What GL currently has, so draws only issue the calls that change something.
struct AppliedGl {
  GLuint drawFramebuffer = ~0u;
  GLuint vertexArray = ~0u;
  GLint viewport[4] = {-1, -1, -1, -1};
  float depthRange[2] = {-1, -1};
  bool blend = false;
  GLenum blendFactors[4] = {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO};  // src rgb, dst rgb, src a, dst a
  GLenum blendEquations[2] = {GL_FUNC_ADD, GL_FUNC_ADD};
  uint32_t blendColor = 0;
  bool depthTest = false;
  bool depthWrite = true;
  GLenum depthFunc = GL_LESS;
  bool stencilTest = false;
  GLenum stencilFunc[2] = {GL_ALWAYS, GL_ALWAYS};  // front (Direct3D's clockwise), back
  GLint stencilRef = 0;
  GLuint stencilMask = ~0u, stencilWriteMask = ~0u;
  GLenum stencilOps[2][3] = {{GL_KEEP, GL_KEEP, GL_KEEP}, {GL_KEEP, GL_KEEP, GL_KEEP}};
  bool cull = false;
  GLenum cullFace = GL_BACK;
  GLenum polygonMode = GL_FILL;
  bool polygonOffset = false;
  float offsetFactor = 0, offsetUnits = 0;
  bool scissor = false;
  bool multisample = true;  // GL's default, as Direct3D's
  GLint scissorBox[4] = {-1, -1, -1, -1};
  uint32_t colorMask[4] = {0xF, 0xF, 0xF, 0xF};
  bool windowOrigin = false;  // clip origin and point sprite origin set for the window's rows
  uint32_t clipDistances = 0;
  GLuint textures[kSamplerSlots] = {};
  GLenum textureTargets[kSamplerSlots] = {};
  GLuint samplers[kSamplerSlots] = {};
  GLuint program = 0;  // user-shader programs only; the fixed-function cache tracks its own
};

// A linked pair of the engine's shaders (or one of them with a pass-through stage).
struct ShaderProgram {
  uint64_t key = 0;
  GLuint program = 0;  // 0 when linking failed: the draw is skipped
  bool passVertex = false;
  GLint constants[6] = {-1, -1, -1, -1, -1, -1};  // vs_c, vs_i, vs_b, ps_c, ps_i, ps_b
  GLint constantSizes[6] = {};
  GLint positionAdjust = -1, clipPlanes = -1, viewport = -1, world = -1, worldViewProjection = -1;
  GLint stage0 = -1, specular = -1, stage0Value = -1, specularValue = -1;
  uint64_t constantsSeen = 0, viewportSeen = ~0ull, planesSeen = ~0ull;
  uint64_t worldSeen = ~0ull, viewSeen = ~0ull, projectionSeen = ~0ull;
  bool lines = false;          // linked for line draws
  bool drawsLineRule = false;  // with the geometry stage of Direct3D's line rule
  GLint lineRaster = -1;
  float lineRasterValue[3] = {};
};

class DeviceImpl final : public Device {
 public:
  static Result Create(Direct3DImpl* direct3D, std::shared_ptr<GlContext> gl, win::Window* focusWindow,
                       uint32_t behaviourFlags, PresentParameters* params, Device** device);

  // ---- Unknown
  uint32_t AddRef() override;
  uint32_t Release() override;

  // ---- Device (device.cpp)
  Result TestCooperativeLevel() override;
  uint32_t GetAvailableTextureMem() override;
  Result EvictManagedResources() override { return kOk; }
  Result GetDeviceCaps(Caps* caps) override;
  Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) override;
  Result Reset(PresentParameters* params) override;
  Result GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type, Surface** surface) override;
  Result GetRasterStatus(uint32_t swapChain, RasterStatus* status) override;
  Statistics GetStatistics() override;
  void SimulateDeviceLost(Result nextCooperativeLevel) override;
  void SetCpuTiming(bool on) override { cpuTiming_ = on; }
  void SetPassCounting(bool on) override;
  uint32_t TakePassLog(PassEntry* entries, uint32_t capacity) override;
  void NoteCopy(uint64_t pixels) {
    if (passCounting_) passLog_.push_back({PassEntry::kCopy, 0, 0, 0, pixels});
  }
  Result GetDirect3D(Direct3D** direct3D) override;
  const char* LastShaderLog() override { return lastShaderLog_.c_str(); }
  Result SetSoftwareVertexProcessing(int32_t software) override;
  int32_t GetSoftwareVertexProcessing() override { return softwareVertexProcessing_; }

  // ---- Present and gamma (present.cpp)
  Result Present(const Rect* source, const Rect* dest, win::Window* overrideWindow, const void* dirtyRegion) override;
  void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) override;
  void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) override;
  Result GetFrontBufferData(uint32_t swapChain, Surface* dest) override;

  // ---- Resource creation (device_resources.cpp)
  Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                       Texture** texture) override;
  Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                             Format format, Pool pool, VolumeTexture** texture) override;
  Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                           CubeTexture** texture) override;
  Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** buffer) override;
  Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** buffer) override;
  Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultiSampleType multiSample,
                            uint32_t quality, int32_t lockable, Surface** surface) override;
  Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, MultiSampleType multiSample,
                                   uint32_t quality, int32_t discard, Surface** surface) override;
  Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                     Surface** surface) override;
  Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** declaration) override;
  Result CreateVertexShaderFromGlsl(const char* source, VertexShader** shader) override;
  Result CreatePixelShaderFromGlsl(const char* source, PixelShader** shader) override;

  // ---- Copies (copies.cpp)
  Result UpdateSurface(Surface* source, const Rect* sourceRect, Surface* dest, const Point* destPoint) override;
  Result UpdateTexture(BaseTexture* source, BaseTexture* dest) override;
  Result GetRenderTargetData(Surface* renderTarget, Surface* dest) override;
  Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                     TextureFilter filter) override;
  Result ColorFill(Surface* surface, const Rect* rect, Color color) override;

  // ---- Targets, scenes, clears (targets.cpp)
  Result SetRenderTarget(uint32_t index, Surface* target) override;
  Result GetRenderTarget(uint32_t index, Surface** target) override;
  Result SetDepthStencilSurface(Surface* surface) override;
  Result GetDepthStencilSurface(Surface** surface) override;
  Result BeginScene() override;
  Result EndScene() override;
  Result Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil) override;
  Result SetViewport(const Viewport* viewport) override;
  Result GetViewport(Viewport* viewport) override;
  Result SetScissorRect(const Rect* rect) override;
  Result GetScissorRect(Rect* rect) override;

  // ---- State (device_states.cpp)
  Result SetTransform(uint32_t state, const Matrix* matrix) override;
  Result GetTransform(uint32_t state, Matrix* matrix) override;
  Result MultiplyTransform(uint32_t state, const Matrix* matrix) override;
  Result SetMaterial(const Material* material) override;
  Result GetMaterial(Material* material) override;
  Result SetLight(uint32_t index, const Light* light) override;
  Result GetLight(uint32_t index, Light* light) override;
  Result LightEnable(uint32_t index, int32_t enable) override;
  Result GetLightEnable(uint32_t index, int32_t* enable) override;
  Result SetClipPlane(uint32_t index, const float* plane) override;
  Result GetClipPlane(uint32_t index, float* plane) override;
  Result SetRenderState(RenderState state, uint32_t value) override;
  Result GetRenderState(RenderState state, uint32_t* value) override;
  Result GetTexture(uint32_t stage, BaseTexture** texture) override;
  Result SetTexture(uint32_t stage, BaseTexture* texture) override;
  Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) override;
  Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) override;
  Result GetSamplerState(uint32_t sampler, SamplerState type, uint32_t* value) override;
  Result SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) override;
  Result SetVertexDeclaration(VertexDeclaration* declaration) override;
  Result GetVertexDeclaration(VertexDeclaration** declaration) override;
  Result SetFVF(uint32_t fvf) override;
  Result GetFVF(uint32_t* fvf) override;
  Result SetVertexShader(VertexShader* shader) override;
  Result GetVertexShader(VertexShader** shader) override;
  Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override;
  Result GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) override;
  Result SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override;
  Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;
  Result SetPixelShader(PixelShader* shader) override;
  Result GetPixelShader(PixelShader** shader) override;
  Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override;
  Result GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count) override;
  Result SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override;
  Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;
  Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
  Result GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offset, uint32_t* stride) override;
  Result SetStreamSourceFreq(uint32_t stream, uint32_t divider) override;
  Result SetIndices(IndexBuffer* indices) override;
  Result GetIndices(IndexBuffer** indices) override;

  // ---- State blocks (state_block.cpp)
  Result CreateStateBlock(StateBlockType type, StateBlock** block) override;
  Result BeginStateBlock() override;
  Result EndStateBlock(StateBlock** block) override;

  // ---- Draws (draw.cpp)
  Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
  Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
                              uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) override;
  Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                         uint32_t vertexStride) override;
  Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                const void* vertexData, uint32_t vertexStride) override;

  // ---- For the resources
  GlContext& Gl() { return *gl_; }
  LayoutCache& Layouts() { return layouts_; }
  void QueueUpload(PendingUpload* upload);
  void CancelUpload(PendingUpload* upload);
  void FlushUploads() {
    if (!pendingUploads_.empty()) FlushUploadsNow();
  }
  // A surface read its pixels back: the current targets must be marked again at the next draw.
  void NoteReadBack() { targetsMarked_ = false; }
  // Zeroed bytes lent to one lock at a time of a texture level that has no CPU copy yet (nullptr
  // while lent out); the level is uploaded from them when unlocked. One block, kept at the largest
  // size asked up to 16 MB, serves every texture being filled, so a filled level keeps no copy of
  // its own; a larger one goes when returned (kept, a 1 GB level's would stay for good).
  uint8_t* LendLockScratch(size_t bytes);
  void ReturnLockScratch() {
    lockScratchLent_ = false;
    if (lockScratch_.capacity() > kKeptLockScratchBytes) std::vector<uint8_t>().swap(lockScratch_);
  }
  static constexpr size_t kKeptLockScratchBytes = size_t{16} << 20;
  // Binds a texture on the unit kept for uploads and read-backs.
  void BindScratchTexture(GLenum target, GLuint texture);
  // Reads a rectangle of a GPU image in its GL format and type into rows of rowLength pixels.
  void ReadImage(const GlImage& image, const FormatInfo& info, const Rect& rect, void* dest, uint32_t rowLength);
  void ReadFramebuffer(GLuint framebuffer, const FormatInfo& info, const Rect& rect, void* dest, uint32_t rowLength);
  // The framebuffer to read a surface's pixels from: its own, or for a multisampled surface a
  // single-sampled copy resolved now (kept, and remade when the size or format changes).
  GLuint ResolvedFramebuffer(SurfaceImpl* surface);
  // Before a surface's GL image is read, written or paired with other targets: a swap-chain
  // surface whose pixels live in the window goes back to its own image first.
  void KeepInOwnImage(const SurfaceImpl* surface) {
    if (backBufferInWindow_ && surface && (surface == backBuffer_ || surface == autoDepthStencil_)) {
      ++forcedMovesOut_;
      MoveBackBufferOutOfWindow();
    }
  }
  void ForgetTexture(GLuint texture);  // drops the framebuffers that use it
  // A texture's GL levels were just made: the units that sampled its blank stand-in bind it.
  void TextureStorageMade(const TextureCommon* texture);
  void ForgetBuffer(GLuint buffer);    // drops the vertex arrays that use it
  BufferArena& Arena() { return bufferArena_; }  // the shared GL buffers of small buffers
  void ForgetShader(uint32_t id);      // drops the programs that use it
  uint32_t NextShaderId() { return ++shaderIds_; }
  // The state a recording state block writes to, or null when none records.
  StateBlockImpl* Recording() const { return recording_; }
  DeviceState& State() { return state_; }
  const Caps& DeviceCaps() const { return caps_; }

 private:
  friend class StateBlockImpl;
  DeviceImpl(Direct3DImpl* direct3D, std::shared_ptr<GlContext> gl);
  ~DeviceImpl();
  Result Initialise(win::Window* focusWindow, uint32_t behaviourFlags, PresentParameters* params);
  Result MakeSwapChain(PresentParameters* params);  // back buffer, depth surface, window mode
  void ReleaseSwapChain();
  void ResetState();
  void InitialiseGl();
  void DestroyGl();

  void ReleaseBindings();

  // ---- draw-time application (draw.cpp, raster_state.cpp, programs.cpp)
  bool ApplyDrawState(PrimitiveType type, uint32_t primitiveCount, const VertexLayout*& layout);
  const VertexLayout* CurrentLayout();
  bool BindVertexArray(const VertexLayout* layout, const VertexArrayKey::Stream* streams, GLuint indexBuffer);
  bool BindStreams(const VertexLayout* layout);  // the vertex array of the bound streams and indices
  void ApplyTargets();
  void ApplyViewport();
  void ApplyBlend();
  void ApplyDepth();
  void ApplyStencil();
  void ApplyRaster();
  void ApplyTextures();
  GLuint SamplerFor(uint32_t slot);
  bool BindProgram(PrimitiveType type, uint32_t primitiveCount, const VertexLayout* layout);
  bool BindShaderProgram(const VertexLayout* layout, bool lines);
  ShaderProgram* LinkShaderProgram(uint64_t key, bool lines);
  GLuint LinkStages(std::initializer_list<GLuint> stages);
  void UploadShaderUniforms(ShaderProgram& program);
  GLuint BuiltinShader(uint32_t id);
  void MarkTargetsWritten();
  Result DrawStreamed(PrimitiveType type, uint32_t primitiveCount, const void* vertexData, uint32_t vertexStride,
                      uint32_t firstVertex, uint32_t vertexCount, const void* indexData, Format indexFormat);
  void CountDraw(uint32_t primitiveCount);
  void HandOver(uint64_t issued);
  void HandOverFullPart(uint64_t issued);
  void ForgetPartBefore();
  // The end pixels of lines, which GL's rasteriser leaves out (LASTPIXEL); `indexType` 0 draws
  // from the arrays, else from the bound indices, with `first` counted in indices from byte
  // `indexBase` of the index buffer.
  void DrawLastPixels(PrimitiveType type, uint32_t primitiveCount, uint32_t first, GLenum indexType,
                      uint32_t indexSize, int32_t baseVertex, uint32_t indexBase);
  void FlushUploadsNow();

  // ---- GL helpers shared by clears, copies and presents
  GLuint FramebufferFor(const FramebufferKey& key);
  FramebufferKey ImageKey(const SurfaceImpl* surface);
  FramebufferKey OwnImageKey(const SurfaceImpl* surface);  // the surface's own image, where its pixels are or not
  void BindDrawFramebuffer(GLuint framebuffer);
  void SetScissorForOperation(bool enable, const Rect& rect);  // restored by RestoreScissor
  void RestoreScissor();
  void BlitSurface(SurfaceImpl* source, const Rect& sourceRect, SurfaceImpl* dest, const Rect& destRect,
                   GLenum filter);
  void ResetTargetViewport();
  SurfaceImpl* TargetSurface(Surface* surface);
  void EnsureFrontImage(int width, int height);
  // The back buffer drawn in the window (window.cpp's pixel format gives it depth and stencil):
  // while backBufferInWindow_, the back buffer's and the automatic depth surface's pixels are
  // the window's own, rows bottom-up, and Present is only the swap.
  bool WindowCanHoldBackBuffer(int width, int height);
  void MoveBackBufferIntoWindow();
  void MoveBackBufferOutOfWindow();
  void CopySwapChainImages(bool intoWindow);
  bool WindowKeptBackBufferThroughSwap();
  bool TargetsAreSwapChain() const;
  void SetWindowOrigin(bool window);
  // Rows of the bound draw target from a top row and a height (flipped in the window).
  GLint TargetRow(GLint top, GLint height) const {
    return drawingInWindow_ ? GLint(backBuffer_->Desc().height) - top - height : top;
  }
  void UpdateFrontImage(int width, int height);
  void DrawGammaPresent(int width, int height);
  void RefreshFfpLights();

  uint32_t refs_ = 1;
  Direct3DImpl* direct3D_;
  std::shared_ptr<GlContext> gl_;
  Caps caps_{};
  PresentParameters params_{};
  win::Window* window_ = nullptr;
  uint32_t behaviourFlags_ = 0;
  int32_t softwareVertexProcessing_ = 0;
  bool destroying_ = false;

  DeviceState state_{};
  uint32_t dirty_ = kDirtyAll;
  uint32_t dirtyTextures_ = 0;  // sampler slots whose texture binding changed
  uint32_t dirtySamplers_ = 0;  // sampler slots whose sampler states changed
  AppliedGl applied_;
  SurfaceImpl* renderTargets_[4] = {};
  SurfaceImpl* depthStencil_ = nullptr;
  SurfaceImpl* backBuffer_ = nullptr;
  SurfaceImpl* autoDepthStencil_ = nullptr;
  bool targetsMarked_ = false;  // the current targets are known to be GPU-newer
  bool inScene_ = false;
  StateBlockImpl* recording_ = nullptr;

  LayoutCache layouts_;
  std::unordered_map<FramebufferKey, GLuint, FramebufferKeyHash> framebuffers_;
  std::unordered_map<VertexArrayKey, GLuint, VertexArrayKeyHash> vertexArrays_;
  std::unordered_map<GLuint, std::vector<VertexArrayKey>> vertexArraysByBuffer_;
  // DrawLastPixels' lists of one-vertex draws, kept to spare an allocation per line draw.
  std::vector<GLint> lastPixelFirsts_;
  std::vector<GLsizei> lastPixelCounts_;
  std::vector<const void*> lastPixelIndices_;
  std::vector<GLint> lastPixelBases_;
  uint64_t vertexArrayGeneration_ = 1;  // moves whenever vertex arrays are deleted: buffers' hints lapse
  std::unordered_map<SamplerKey, GLuint, SamplerKeyHash> samplerObjects_;
  std::vector<PendingUpload*> pendingUploads_;
  std::vector<uint8_t> lockScratch_;
  bool lockScratchLent_ = false;
  const VertexLayout* layout_ = nullptr;  // the current FVF's or declaration's layout
  GLuint whiteTextures_[3] = {};          // 2D, cube, 3D: what unbound units sample
  // What a 2D texture whose storage still waits samples: one zero texel, per swizzle of its format.
  GLuint BlankTextureFor(const TextureCommon& texture);
  std::map<std::array<GLint, 4>, GLuint> blankTextures_;

  // Streaming buffers for the UP draws.
  StreamRing streamVertices_, streamIndices_;
  BufferArena bufferArena_;
  // Whole vertices of the bound one-stream buffer's start in its shared GL buffer, which the vertex
  // array leaves out and the draws add to their first or base vertex (BindStreams).
  int32_t streamVertexShift_ = 0;

  // Programs: the fixed-function cache, and pairs of user shaders.
  ffp::ProgramCache* ffpCache_ = nullptr;  // the context's
  uint64_t ffpCompilesBefore_ = 0;         // the cache's count when this device was made
  ffp::Inputs ffpInputs_;
  uint64_t ffpLightsSeen_ = ~0ull;
  std::unordered_map<uint64_t, std::unique_ptr<ShaderProgram>> shaderPrograms_;
  std::unordered_map<uint64_t, std::unique_ptr<ShaderProgram>> lineShaderPrograms_;  // the same pairs for lines
  bool lineRule_ = false;  // the program bound for this draw lights lines by Direct3D's rule
  float lineLastPixelFrom_ = 0;  // the first line of this draw whose last pixel is lit (line_raster.h)
  GLuint builtinShaders_[3] = {};
  std::string lastShaderLog_;
  ShaderProgram* currentShaderProgram_ = nullptr;
  uint64_t constantsGeneration_ = 1;
  uint32_t shaderIds_ = 0;

  // Presenting: a window-sized copy of what was presented last, kept once a command needs it
  // (front-buffer reads, partial presents, gamma); current unless one-pass presents went past it.
  GLuint frontTexture_ = 0, frontFramebuffer_ = 0;
  bool frontImageKept_ = false, frontImageCurrent_ = true;
  bool backBufferInWindow_ = false, drawingInWindow_ = false;
  bool windowShowsPresented_ = true;  // the window's buffer still holds what was presented
  // After this many moves out of the window that a read or another pairing forced, the back
  // buffer stays in its own image.
  static constexpr int kForcedMovesBeforeStayingOut = 2;
  int forcedMovesOut_ = 0;
  bool windowSwapChecked_ = false;  // WindowKeptBackBufferThroughSwap ran
  int windowFitsBackBuffer_ = -1;  // the window's pixel format: -1 not checked, 0 fits neither, 1 X8R8G8B8, 2 A8R8G8B8
  int frontWidth_ = 0, frontHeight_ = 0;
  // Where a multisampled back buffer is resolved before it is presented or copied.
  GLuint resolveTexture_ = 0, resolveFramebuffer_ = 0;
  SurfaceDesc resolveDesc_{};
  GammaRamp gamma_{};
  bool gammaIdentity_ = true;
  GLuint gammaTexture_ = 0, gammaProgram_ = 0, gammaVertexArray_ = 0;

  Result simulatedLoss_ = kOk;
  bool lossReported_ = false;
  Statistics stats_{};
  bool cpuTiming_ = false;
  // The pass log (SetPassCounting): off in every frame but a bench's counted ones.
  friend class PassCountScope;
  bool passCounting_ = false;
  GLuint passQuery_ = 0;
  std::vector<PassEntry> passLog_;
  // The mid-frame hand-overs to the driver (CountDraw): frames of fewer primitives gain nothing,
  // and no hand-over leaves fewer than kHandOverLeastLeft for the next part.
  static constexpr uint64_t kHandOverFramesFrom = 40000;
  static constexpr uint64_t kHandOverLeastLeft = 10000;
  uint64_t primitivesAtPresent_ = 0, lastFramePrimitives_ = 0;
  uint32_t handOvers_ = 0;  // this frame's so far
  uint64_t primitivesAtHandOver_ = 0;  // this frame's primitives issued before its last hand-over
  // Parts of 2^18 primitives cost no CPU measurable over the halving alone; 2^17 cost a few per cent.
  static constexpr uint64_t kHandOverMostPart = 262144;
  // The full part handed over before the last one, until it is waited for (HandOverFullPart).
  GLsync partBefore_ = nullptr;
  static constexpr uint64_t kPartWaitNanoseconds = 10'000'000'000;
};

}  // namespace platform::gfx
