// The device's life: creation over the shared GL context, the swap chain (back buffer and
// automatic depth-stencil surface), reset, release, and the small queries.
#include <SDL.h>

#include <algorithm>

#include "platform/gfx/direct3d.h"
#include "platform/gfx/state_block.h"
#include "platform/win/window.h"

namespace platform::gfx {

namespace {
constexpr GLuint kScratchUnit = 30;  // past every sampler slot: uploads never disturb a stage's binding
}  // namespace

DeviceImpl::DeviceImpl(Direct3DImpl* direct3D, std::shared_ptr<GlContext> gl)
    : direct3D_(direct3D), gl_(std::move(gl)) {
  // The device keeps its Direct3D object alive for its whole life; the destructor gives this
  // reference back.
  direct3D_->AddRef();
}

DeviceImpl::~DeviceImpl() {
  // The `gl_` member is destroyed after this body, so the shared context still exists for this
  // call even when the device is its last holder.
  gl_->MakeCurrent(nullptr);
  direct3D_->Release();
}

Result DeviceImpl::Create(Direct3DImpl* direct3D, std::shared_ptr<GlContext> gl, win::Window* focusWindow,
                          uint32_t behaviourFlags, PresentParameters* params, Device** device) {
  if (!params || !device) return kInvalidCall;
  auto* created = new DeviceImpl(direct3D, std::move(gl));
  const Result result = created->Initialise(focusWindow, behaviourFlags, params);
  if (Failed(result)) {
    // A failed device goes down the same path as a finished one, so Release and DestroyGl must
    // cope with members never filled in, such as a null `ffpCache_` when Initialise stopped early.
    // `*device` is left untouched.
    created->Release();
    return result;
  }
  *device = created;
  return kOk;
}

Result DeviceImpl::Initialise(win::Window* focusWindow, uint32_t behaviourFlags, PresentParameters* params) {
  window_ = params->deviceWindow ? params->deviceWindow : focusWindow;
  SDL_Window* sdl = window_ ? win::GetSdlWindow(window_) : nullptr;
  // Having no window at all is accepted; a window without an SDL window behind it is not.
  if (window_ && !sdl) return kInvalidCall;
  // A window too large to draw in now is drawn in once it is smaller again.
  if (sdl && !gl_->CanDrawIn(sdl)) gl_->MakeCurrent(nullptr);
  else if (!gl_->MakeCurrent(sdl)) return kNotAvailable;
  behaviourFlags_ = behaviourFlags;
  softwareVertexProcessing_ = (behaviourFlags & kCreateSoftwareVertexProcessing) ? 1 : 0;
  caps_ = direct3D_->DeviceCapsTable();
  // This has to come before MakeSwapChain, which resets the state, counts the generations on from
  // the values set here and clears the new surfaces through GL.
  InitialiseGl();
  return MakeSwapChain(params);
}

void DeviceImpl::InitialiseGl() {
  // Direct3D clip space runs from 0 to 1 in depth where GL's default is -1 to 1.
  if (gl_->HasClipControl()) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  // Rows are handed over without padding. Three pixels of 2 bytes take 6 bytes, where GL's default
  // alignment of 4 would step by 8.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glEnable(GL_PROGRAM_POINT_SIZE);
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);  // Direct3D's flat shading takes the first vertex
  glDisable(GL_DITHER);
  glFrontFace(GL_CCW);
  // Values a layout without the attribute reads: white diffuse, black specular.
  glVertexAttrib4f(kAttrDiffuse, 1, 1, 1, 1);
  glVertexAttrib4f(kAttrSpecular, 0, 0, 0, 0);

  // One white 1x1 texture is made for each kind of target. All bits set reads as white and opaque
  // in any channel order.
  const uint32_t white = 0xFFFFFFFFu;
  const GLenum targets[3] = {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D};
  glGenTextures(3, whiteTextures_);
  for (int i = 0; i < 3; ++i) {
    BindScratchTexture(targets[i], whiteTextures_[i]);
    // GL would otherwise expect a full chain of levels under a mipmapping filter and treat the
    // texture as incomplete.
    glTexParameteri(targets[i], GL_TEXTURE_MAX_LEVEL, 0);
    if (i == 0) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    if (i == 1)
      for (int face = 0; face < 6; ++face)
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    if (i == 2) glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
  }

  OpenStreamRing(streamVertices_, 256u << 10, 4u << 20);
  OpenStreamRing(streamIndices_, 64u << 10, 1u << 20);

  ffpCache_ = &gl_->FixedFunctionPrograms();
  ffpCache_->ForgetCurrentProgram();
  // The cache belongs to the context and may already hold programs from an earlier device, so
  // GetStatistics reports the difference: 12 now and 15 later count as 3.
  ffpCompilesBefore_ = ffpCache_->CompileCount();
  ffp::Generations& g = ffpInputs_.generations;
  // All counters start from a base handed out by the context the cache also belongs to. ResetState
  // moves them on from there.
  const uint64_t base = gl_->NextGenerationBase();
  g.world = g.view = g.projection = g.textureTransforms = g.material = g.lights = g.clipPlanes = g.states =
      g.viewport = base;
  constantsGeneration_ = base;
  ffpInputs_.renderStates = state_.renderStates;
  ffpInputs_.stageStates = state_.stageStates;
  ffpInputs_.samplerStates = state_.samplerStates;
  // These are addresses inside `state_`, so its values must be changed in place. The inputs see a
  // new matrix at once, and the matching generation has to be moved to tell that it changed.
  for (uint32_t i = 0; i < ffp::kMaxBlendMatrices; ++i) ffpInputs_.world[i] = &state_.world[i];
  ffpInputs_.view = &state_.view;
  ffpInputs_.projection = &state_.projection;
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) ffpInputs_.texture[i] = &state_.texture[i];
  ffpInputs_.material = &state_.material;
  ffpInputs_.clipPlanes = &state_.clipPlanes[0][0];
  // The context outlives devices: put GL back to the state AppliedGl starts from.
  applied_ = AppliedGl{};
  // `applied_` records what GL is believed to hold. A default changed in AppliedGl needs the same
  // change in the calls below, or the record and GL disagree from the start.
  for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_POLYGON_OFFSET_FILL,
                     GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT, GL_DEPTH_CLAMP, GL_FRAMEBUFFER_SRGB})
    glDisable(cap);
  for (GLenum i = 0; i < kMaxClipPlanes; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
  glEnable(GL_MULTISAMPLE);
  glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glBlendColor(0, 0, 0, 0);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LESS);
  glStencilFuncSeparate(GL_FRONT_AND_BACK, GL_ALWAYS, 0, ~0u);
  glStencilOpSeparate(GL_FRONT_AND_BACK, GL_KEEP, GL_KEEP, GL_KEEP);
  glStencilMask(~0u);
  glCullFace(GL_BACK);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glPolygonOffset(0, 0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glUseProgram(0);
  glBindVertexArray(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // A bound sampler object overrides the texture's own parameters, so one left by an earlier
  // device must not stay on a unit.
  for (GLuint unit = 0; unit < kSamplerSlots; ++unit) glBindSampler(unit, 0);
}

void DeviceImpl::BindScratchTexture(GLenum target, GLuint texture) {
  // The scratch unit stays the active one on return, so the caller's following texture calls act
  // on this texture.
  glActiveTexture(GL_TEXTURE0 + kScratchUnit);
  glBindTexture(target, texture);
}

// Works on a copy and writes `*params` and `params_` only once the checks have passed and the
// surfaces exist. The surface pointers are simply overwritten, so an earlier swap chain must be
// released first.
Result DeviceImpl::MakeSwapChain(PresentParameters* params) {
  PresentParameters p = *params;
  SDL_Window* sdl = window_ ? win::GetSdlWindow(window_) : nullptr;
  int clientWidth = 0, clientHeight = 0;
  if (window_) win::GetClientSize(window_, &clientWidth, &clientHeight);
  if (p.windowed) {
    // A windowed back buffer of size 0 takes the window's client size (and there must be a window).
    if (!window_ && (p.backBufferWidth == 0 || p.backBufferHeight == 0)) return kInvalidCall;
    // A window with an empty client area gives a size of 1, as 0 would be refused below. Only
    // windowed mode fills in sizes: a full-screen request must name them.
    if (p.backBufferWidth == 0) p.backBufferWidth = uint32_t(std::max(clientWidth, 1));
    if (p.backBufferHeight == 0) p.backBufferHeight = uint32_t(std::max(clientHeight, 1));
    if (p.backBufferFormat == kFmtUnknown) p.backBufferFormat = kFmtX8R8G8B8;
  }
  const FormatInfo& colour = GetFormatInfo(p.backBufferFormat);
  if (p.backBufferWidth == 0 || p.backBufferHeight == 0 || colour.kind != FormatKind::kColor || !colour.renderable ||
      p.backBufferWidth > uint32_t(gl_->MaxTextureSize()) || p.backBufferHeight > uint32_t(gl_->MaxTextureSize()))
    return kInvalidCall;
  if (p.enableAutoDepthStencil && !IsDepthFormat(p.autoDepthStencilFormat)) return kInvalidCall;
  if (p.backBufferCount > 3) return kInvalidCall;
  if (p.backBufferCount == 0) p.backBufferCount = 1;
  // A multisampled back buffer (and its depth-stencil) takes a count Direct3D offers, is
  // discarded at present and cannot be locked.
  if (p.multiSampleType != kMultiSampleNone) {
    // Quality counts from 0, so with 1 level reported only quality 0 is accepted.
    uint32_t levels = 0;
    if (Failed(direct3D_->CheckDeviceMultiSampleType(0, kDevTypeHal, p.backBufferFormat, p.windowed,
                                                     p.multiSampleType, &levels)) ||
        p.multiSampleQuality >= levels || p.swapEffect != kSwapDiscard ||
        (p.flags & kPresentFlagLockableBackBuffer))
      return kInvalidCall;
  } else {
    p.multiSampleQuality = 0;
  }
  p.deviceWindow = window_;

  if (sdl) {
    // Full screen is the desktop at its own size; Present scales the back buffer into it.
    const bool wantFull = !p.windowed;
    // In SDL2 this flag is made of more than one bit and shares one with plain full screen, so the
    // whole mask is compared and not just tested for nonzero.
    const bool isFull = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (wantFull != isFull) SDL_SetWindowFullscreen(sdl, wantFull ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // The interval applies to the current context, which Initialise made current before coming
    // here.
    SDL_GL_SetSwapInterval(p.presentationInterval == kPresentIntervalImmediate ? 0 : 1);
  }

  const SurfaceDesc colourDesc{p.backBufferFormat, kRtypeSurface, kUsageRenderTarget, kPoolDefault,
                               p.multiSampleType, p.multiSampleQuality, p.backBufferWidth, p.backBufferHeight};
  backBuffer_ = new SurfaceImpl(this, colourDesc, (p.flags & kPresentFlagLockableBackBuffer) != 0, true);
  if (p.enableAutoDepthStencil) {
    const SurfaceDesc depthDesc{p.autoDepthStencilFormat, kRtypeSurface, kUsageDepthStencil, kPoolDefault,
                                p.multiSampleType, p.multiSampleQuality, p.backBufferWidth, p.backBufferHeight};
    autoDepthStencil_ = new SurfaceImpl(this, depthDesc, false, true);
  }
  // Kept with the defaults filled in: Reset rebuilds from this when a new request fails, and the
  // display mode and back buffer queries read it.
  params_ = p;
  *params = p;
  ResetState();

  // A fresh back buffer starts black, its depth at the far plane.
  FlushUploads();
  // ResetState has just bound the back buffer as target 0 and the automatic depth surface; this
  // makes them GL's framebuffer, so the clear below lands in them.
  ApplyTargets();
  // A clear obeys the scissor test and the write masks, so all of them are opened first.
  glDisable(GL_SCISSOR_TEST);
  applied_.scissor = false;
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | (autoDepthStencil_ ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0));
  // The clear has just set every stencil value to 0, which is noted on the surface.
  if (autoDepthStencil_ && depthStencil_ == autoDepthStencil_) autoDepthStencil_->SetKnownStencil(0);
  // GL was changed directly above, so the record is brought into line; 0xF is all four channels
  // open.
  applied_.colorMask[0] = applied_.colorMask[1] = applied_.colorMask[2] = applied_.colorMask[3] = 0xF;
  applied_.depthWrite = true;
  applied_.stencilWriteMask = 0xFF;
  return kOk;
}

void DeviceImpl::ResetState() {
  // The references are dropped first, while `state_` still holds the pointers to them.
  ReleaseBindings();
  ResetToDefaults(state_, autoDepthStencil_ != nullptr);
  for (int i = 0; i < 4; ++i) Rebind(renderTargets_[i], i == 0 ? backBuffer_ : nullptr);
  Rebind(depthStencil_, autoDepthStencil_);
  layout_ = nullptr;
  ResetTargetViewport();
  dirty_ = kDirtyAll;
  // This sets one bit for each sampler slot; with 4 slots it would be (1 << 4) - 1 = 15.
  dirtyTextures_ = dirtySamplers_ = (1u << kSamplerSlots) - 1;
  targetsMarked_ = false;
  // The defaults were written straight into `state_`, so every generation is moved by hand to mark
  // what was derived from the old values as out of date.
  ffp::Generations& g = ffpInputs_.generations;
  ++g.world, ++g.view, ++g.projection, ++g.textureTransforms, ++g.material, ++g.lights, ++g.clipPlanes;
  ++g.states, ++g.viewport;
  ++constantsGeneration_;
}

// Reset, ResetState and Release all depend on this to let go of bound objects. A new binding slot
// must be added here too, or its reference outlasts them.
void DeviceImpl::ReleaseBindings() {
  for (TextureCommon*& t : state_.textures) Rebind(t, static_cast<TextureCommon*>(nullptr));
  for (StreamSource& s : state_.streams) Rebind(s.buffer, static_cast<VertexBufferImpl*>(nullptr));
  Rebind(state_.indices, static_cast<IndexBufferImpl*>(nullptr));
  Rebind(state_.declaration, static_cast<VertexDeclarationImpl*>(nullptr));
  Rebind(state_.vertexShader, static_cast<VertexShaderImpl*>(nullptr));
  Rebind(state_.pixelShader, static_cast<PixelShaderImpl*>(nullptr));
  for (SurfaceImpl*& t : renderTargets_) Rebind(t, static_cast<SurfaceImpl*>(nullptr));
  Rebind(depthStencil_, static_cast<SurfaceImpl*>(nullptr));
}

void DeviceImpl::ReleaseSwapChain() {
  // This needs `backBuffer_`, so it runs before the bindings and the pointer are given up.
  if (backBufferInWindow_) MoveBackBufferOutOfWindow();
  ReleaseBindings();
  // A swap-chain surface the engine still holds lives on as an ordinary surface until released.
  for (SurfaceImpl** s : {&backBuffer_, &autoDepthStencil_}) {
    // The device's own bindings are gone by now. Clearing the pointer as well means a
    // MakeSwapChain that fails leaves no old surface behind it.
    if (*s) (*s)->Retire();
    *s = nullptr;
  }
}

// Releases the old swap chain before trying the new one, so even a refused request loses the old
// surfaces and bindings and comes back with default state. The caller's parameters change only on
// success.
Result DeviceImpl::Reset(PresentParameters* params) {
  if (!params) return kInvalidCall;
  if (recording_) return kInvalidCall;
  FlushUploads();
  ReleaseSwapChain();
  inScene_ = false;
  simulatedLoss_ = kOk;
  lossReported_ = false;
  PresentParameters attempt = *params;
  const Result result = MakeSwapChain(&attempt);
  if (Failed(result)) {
    // Keep a usable device: rebuild the previous swap chain.
    PresentParameters previous = params_;
    // `params_` still holds the last set that worked, with its sizes filled in: a request for size
    // 0 that became 800x600 is rebuilt at 800x600. The caller gets the first failure, not the
    // outcome of this call.
    MakeSwapChain(&previous);
    return result;
  }
  *params = attempt;
  return kOk;
}

uint32_t DeviceImpl::AddRef() { return ++refs_; }

uint32_t DeviceImpl::Release() {
  // `destroying_` stops a second teardown when something released below calls back into the
  // device.
  if (refs_ == 0 || destroying_) return 0;
  if (--refs_ > 0) return refs_;
  destroying_ = true;
  // The context must be current before any GL object is deleted. When the window is already gone
  // on the server it is made current without one.
  gl_->MakeCurrent(window_ && !win::WindowDestroyedOnServer(window_, false) ? win::GetSdlWindow(window_) : nullptr);
  if (recording_) {
    recording_->ReleaseInternalRef();
    recording_ = nullptr;
  }
  // The picture is about to be dropped, so nothing is moved out of the window as ReleaseSwapChain
  // would do.
  backBufferInWindow_ = false;
  // Bindings go before the surfaces, so no slot refers to a deleted one, and DestroyGl follows
  // while the context is still current.
  ReleaseBindings();
  delete backBuffer_;
  delete autoDepthStencil_;
  backBuffer_ = autoDepthStencil_ = nullptr;
  DestroyGl();
  delete this;
  return 0;
}

void DeviceImpl::DestroyGl() {
  // The context and its program cache live on after the device, so nothing here disappears by
  // itself: each GL name has to be deleted and the cache told that its current program no longer
  // is.
  if (ffpCache_) ffpCache_->ForgetCurrentProgram();
  ForgetPartBefore();  // a frame left unpresented: the context outlives the device
  for (auto* programs : {&shaderPrograms_, &lineShaderPrograms_}) {
    for (auto& entry : *programs) glDeleteProgram(entry.second->program);
    programs->clear();
  }
  for (auto& entry : vertexArrays_) glDeleteVertexArrays(1, &entry.second);
  vertexArrays_.clear();
  vertexArraysByBuffer_.clear();
  ++vertexArrayGeneration_;
  for (auto& entry : framebuffers_) glDeleteFramebuffers(1, &entry.second);
  framebuffers_.clear();
  for (auto& entry : samplerObjects_) glDeleteSamplers(1, &entry.second);
  samplerObjects_.clear();
  for (GLuint shader : builtinShaders_)
    if (shader) glDeleteShader(shader);
  glDeleteTextures(3, whiteTextures_);
  for (auto& entry : blankTextures_) glDeleteTextures(1, &entry.second);
  blankTextures_.clear();
  CloseStreamRing(streamVertices_);
  CloseStreamRing(streamIndices_);
  bufferArena_.Close();
  if (frontFramebuffer_) glDeleteFramebuffers(1, &frontFramebuffer_);
  if (frontTexture_) glDeleteTextures(1, &frontTexture_);
  if (resolveFramebuffer_) glDeleteFramebuffers(1, &resolveFramebuffer_);
  if (resolveTexture_) glDeleteTextures(1, &resolveTexture_);
  if (gammaTexture_) glDeleteTextures(1, &gammaTexture_);
  if (gammaProgram_) glDeleteProgram(gammaProgram_);
  if (gammaVertexArray_) glDeleteVertexArrays(1, &gammaVertexArray_);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindVertexArray(0);
  // GL keeps a deleted program until it is no longer in use, so unbinding it lets the last one go.
  glUseProgram(0);
}

// ---- Uploads waiting for the next GPU use ----------------------------------------------------

void DeviceImpl::QueueUpload(PendingUpload* upload) {
  // The flag keeps an object from being queued twice without searching the list.
  if (upload->uploadQueued) return;
  upload->uploadQueued = true;
  pendingUploads_.push_back(upload);
}

void DeviceImpl::CancelUpload(PendingUpload* upload) {
  if (!upload->uploadQueued) return;
  upload->uploadQueued = false;
  // The list holds bare pointers, so an object must be cancelled before it is destroyed.
  auto found = std::find(pendingUploads_.begin(), pendingUploads_.end(), upload);
  if (found != pendingUploads_.end()) pendingUploads_.erase(found);
}

uint8_t* DeviceImpl::LendLockScratch(size_t bytes) {
  // There is one buffer and one loan at a time. A caller that gets null has to find memory
  // elsewhere, and the pointer from an earlier loan may not be used after a new one, since the
  // storage can move.
  if (lockScratchLent_) return nullptr;
  AssignZeroedBytes(lockScratch_, bytes);  // keeps its storage when that is large enough
  lockScratchLent_ = true;
  return lockScratch_.data();
}

void DeviceImpl::FlushUploadsNow() {
  while (!pendingUploads_.empty()) {
    // Taking the last entry means its removal shifts no others, and anything queued during a flush
    // is picked up by the same loop.
    PendingUpload* next = pendingUploads_.back();
    next->FlushUpload();  // cancels itself
    // An upload that did not cancel itself is removed here, otherwise the loop would meet it for
    // ever.
    if (!pendingUploads_.empty() && pendingUploads_.back() == next) {
      next->uploadQueued = false;
      pendingUploads_.pop_back();
    }
  }
}

// ---- Small queries ---------------------------------------------------------------------------

Result DeviceImpl::TestCooperativeLevel() {
  // A simulated loss stays hidden until it has been reported. After that a lost device answers
  // kDeviceLost once, then kDeviceNotReset until Reset clears it.
  if (!lossReported_) return kOk;
  const Result level = simulatedLoss_;
  // A lost device becomes resettable at the next query, as one whose window came back.
  if (simulatedLoss_ == kDeviceLost) simulatedLoss_ = kDeviceNotReset;
  return level;
}

void DeviceImpl::SimulateDeviceLost(Result nextCooperativeLevel) {
  simulatedLoss_ = nextCooperativeLevel;
  lossReported_ = false;
}

// A fixed 512 MiB, 536870912 bytes, whatever is in use.
uint32_t DeviceImpl::GetAvailableTextureMem() { return 512u << 20; }

Result DeviceImpl::GetDeviceCaps(Caps* caps) {
  if (!caps) return kInvalidCall;
  *caps = caps_;
  return kOk;
}

Result DeviceImpl::GetDisplayMode(uint32_t swapChain, DisplayMode* mode) {
  if (swapChain != 0 || !mode) return kInvalidCall;
  // In a window the mode is the desktop's. Full screen answers with the back buffer's size, since
  // the desktop keeps its own, and a fixed 60 Hz.
  if (params_.windowed) return direct3D_->GetAdapterDisplayMode(0, mode);
  *mode = {params_.backBufferWidth, params_.backBufferHeight, 60, params_.backBufferFormat};
  return kOk;
}

Result DeviceImpl::GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType, Surface** surface) {
  // There is one surface behind every index: with a count of 3, indices 0, 1 and 2 all return it.
  // Each success adds a reference that the caller must release.
  if (swapChain != 0 || index >= params_.backBufferCount || !surface || !backBuffer_) return kInvalidCall;
  backBuffer_->AddRef();
  *surface = backBuffer_;
  return kOk;
}

Result DeviceImpl::GetRasterStatus(uint32_t swapChain, RasterStatus* status) {
  if (swapChain != 0 || !status) return kInvalidCall;
  *status = {0, 0};
  return kOk;
}

Device::Statistics DeviceImpl::GetStatistics() {
  Statistics s = stats_;
  s.programCompiles += ffpCache_ ? ffpCache_->CompileCount() - ffpCompilesBefore_ : 0;
  return s;
}

void DeviceImpl::SetPassCounting(bool on) {
  passCounting_ = on;
  // PassCountScope needs both the flag and this query, so switching on makes the query the first
  // time and later calls reuse it.
  if (on && !passQuery_) glGenQueries(1, &passQuery_);
}

uint32_t DeviceImpl::TakePassLog(PassEntry* entries, uint32_t capacity) {
  // The full count is returned and the log emptied even when the caller's array is short: with 10
  // entries and room for 4, 4 are copied, 10 is returned and the other 6 are dropped. Null entries
  // just empty the log.
  const uint32_t count = uint32_t(passLog_.size());
  if (entries) std::copy_n(passLog_.begin(), std::min(count, capacity), entries);
  passLog_.clear();
  return count;
}

PassCountScope::PassCountScope(DeviceImpl& device, uint32_t primitives)
    : device_(device.passCounting_ && device.passQuery_ ? &device : nullptr), primitives_(primitives) {
  // The choice to count is made once, in `device_`, so begin and end stay paired if counting is
  // switched meanwhile. GL allows one active query of this kind, so counting scopes must not nest.
  if (device_) glBeginQuery(GL_SAMPLES_PASSED, device_->passQuery_);
}

PassCountScope::~PassCountScope() {
  if (!device_) return;
  glEndQuery(GL_SAMPLES_PASSED);
  GLuint64 samples = 0;
  // Asking for the result waits until the GPU has finished the draw, so every counted draw stalls.
  glGetQueryObjectui64v(device_->passQuery_, GL_QUERY_RESULT, &samples);
  device_->passLog_.push_back(
      {Device::PassEntry::kDraw, uint8_t(device_->applied_.blend), primitives_, 0, uint64_t(samples)});
}

Result DeviceImpl::GetDirect3D(Direct3D** direct3D) {
  if (!direct3D) return kInvalidCall;
  direct3D_->AddRef();
  *direct3D = direct3D_;
  return kOk;
}

Result DeviceImpl::SetSoftwareVertexProcessing(int32_t software) {
  // Only mixed-mode devices may switch; every device draws the same way here.
  if (!(behaviourFlags_ & kCreateMixedVertexProcessing)) return kInvalidCall;
  // The value is only recorded as 0 or 1.
  softwareVertexProcessing_ = software ? 1 : 0;
  return kOk;
}

}  // namespace platform::gfx
