// Render targets and their framebuffers, scenes, viewport, scissor and Clear. Every target is a GL
// texture whose row 0 is the top row, so GL's window rows count down the target like Direct3D's.
#include <algorithm>
#include <cmath>

#include "platform/gfx/device_impl.h"
#include "platform/gfx/state_block.h"
#include "platform/win/window.h"

namespace platform::gfx {

namespace {
size_t Mix(size_t h, size_t v) { return (h ^ v) * 0x9E3779B97F4A7C15ull; }

Rect Intersect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
}  // namespace

size_t FramebufferKeyHash::operator()(const FramebufferKey& k) const {
  size_t h = 0;
  for (const GlImage& image : k.color) h = Mix(Mix(Mix(h, image.texture), image.target), size_t(image.level));
  return Mix(Mix(Mix(h, k.depth.texture), k.depth.target), size_t(k.depth.level));
}

GLuint DeviceImpl::FramebufferFor(const FramebufferKey& key) {
  auto found = framebuffers_.find(key);
  if (found != framebuffers_.end()) return found->second;
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  GLenum drawBuffers[4];
  for (int i = 0; i < 4; ++i) {
    const GlImage& image = key.color[i];
    drawBuffers[i] = image.texture ? GLenum(GL_COLOR_ATTACHMENT0 + i) : GLenum(GL_NONE);
    if (image.texture)
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, image.target, image.texture, image.level);
  }
  glDrawBuffers(4, drawBuffers);
  // The read buffer belongs to the read binding: set it on this framebuffer, not the one bound.
  GLint reading = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &reading);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glReadBuffer(key.color[0].texture ? GL_COLOR_ATTACHMENT0 : GL_NONE);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(reading));
  if (key.depth.texture)
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, key.depthHasStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                           key.depth.target, key.depth.texture, key.depth.level);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, applied_.drawFramebuffer == ~0u ? 0 : applied_.drawFramebuffer);
  framebuffers_.emplace(key, framebuffer);
  return framebuffer;
}

FramebufferKey DeviceImpl::ImageKey(const SurfaceImpl* surface) {
  KeepInOwnImage(surface);
  return OwnImageKey(surface);
}

FramebufferKey DeviceImpl::OwnImageKey(const SurfaceImpl* surface) {
  FramebufferKey key;
  if (surface->Info().kind == FormatKind::kDepth) {
    key.depth = surface->Image();
    key.depthHasStencil = surface->Info().stencil;
  } else {
    key.color[0] = surface->Image();
  }
  return key;
}

void DeviceImpl::BindDrawFramebuffer(GLuint framebuffer) {
  if (applied_.drawFramebuffer == framebuffer) return;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  applied_.drawFramebuffer = framebuffer;
}

void DeviceImpl::ForgetTexture(GLuint texture) {
  for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
    const FramebufferKey& k = it->first;
    bool uses = k.depth.texture == texture;
    for (const GlImage& image : k.color) uses = uses || image.texture == texture;
    if (!uses) {
      ++it;
      continue;
    }
    if (applied_.drawFramebuffer == it->second) {
      applied_.drawFramebuffer = ~0u;
      dirty_ |= kDirtyTargets;
    }
    glDeleteFramebuffers(1, &it->second);
    it = framebuffers_.erase(it);
  }
  // GL unbinds a deleted texture; forget it so a new texture under the same name is bound again.
  for (uint32_t slot = 0; slot < kSamplerSlots; ++slot)
    if (applied_.textures[slot] == texture) {
      applied_.textures[slot] = 0;
      dirtyTextures_ |= 1u << slot;
    }
}

void DeviceImpl::ReadImage(const GlImage& image, const FormatInfo& info, const Rect& r, void* dest,
                           uint32_t rowLength) {
  FramebufferKey key;
  if (info.kind == FormatKind::kDepth) {
    key.depth = image;
    key.depthHasStencil = info.stencil;
  } else {
    key.color[0] = image;
  }
  ReadFramebuffer(FramebufferFor(key), info, r, dest, rowLength);
}

void DeviceImpl::ReadFramebuffer(GLuint framebuffer, const FormatInfo& info, const Rect& r, void* dest,
                                 uint32_t rowLength) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glPixelStorei(GL_PACK_ROW_LENGTH, GLint(rowLength));
  glReadPixels(r.left, r.top, r.right - r.left, r.bottom - r.top, info.glFormat, info.glType, dest);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

GLuint DeviceImpl::ResolvedFramebuffer(SurfaceImpl* surface) {
  const GLuint own = FramebufferFor(ImageKey(surface));
  if (!surface->Multisampled()) return own;
  const SurfaceDesc& desc = surface->Desc();
  if (!resolveTexture_ || resolveDesc_.width != desc.width || resolveDesc_.height != desc.height ||
      resolveDesc_.format != desc.format) {
    if (resolveTexture_) {
      ForgetTexture(resolveTexture_);
      glDeleteTextures(1, &resolveTexture_);
    }
    if (!resolveFramebuffer_) glGenFramebuffers(1, &resolveFramebuffer_);
    resolveTexture_ = CreateGlTexture(this, GL_TEXTURE_2D, surface->Info(), desc.width, desc.height, 1, 1);
    BindDrawFramebuffer(resolveFramebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolveTexture_, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    resolveDesc_ = desc;
  }
  // Each pixel becomes the average of its samples.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, own);
  BindDrawFramebuffer(resolveFramebuffer_);
  dirty_ |= kDirtyTargets;
  if (applied_.scissor) glDisable(GL_SCISSOR_TEST);
  const GLint w = GLint(desc.width), h = GLint(desc.height);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  NoteCopy(uint64_t(w) * uint64_t(h));
  if (applied_.scissor) glEnable(GL_SCISSOR_TEST);
  return resolveFramebuffer_;
}

bool DeviceImpl::TargetsAreSwapChain() const {
  return renderTargets_[0] == backBuffer_ && !renderTargets_[1] && !renderTargets_[2] && !renderTargets_[3] &&
         (depthStencil_ == autoDepthStencil_ || !depthStencil_);
}

void DeviceImpl::ApplyTargets() {
  if (!(dirty_ & kDirtyTargets)) return;
  // The first draw after a present in a window that has since been hidden goes to the back
  // buffer's own image: drawn in the window, it would lose the presented picture, which a hidden
  // window cannot give back. Nor is a window that another client has destroyed drawn in.
  if (backBufferInWindow_ && ((windowShowsPresented_ && !win::CanReadShownPixels(window_)) ||
                              win::WindowDestroyedOnServer(window_, false)))
    MoveBackBufferOutOfWindow();
  const bool inWindow = backBufferInWindow_ && TargetsAreSwapChain() &&
                        gl_->MakeCurrent(window_ ? win::GetSdlWindow(window_) : nullptr);
  if (inWindow) {
    BindDrawFramebuffer(0);
    // From the first draw after a present the window's buffer holds the next frame; what was
    // presented is then only on the screen, where a front-buffer read finds it.
    windowShowsPresented_ = false;
  } else {
    for (const SurfaceImpl* target : renderTargets_) KeepInOwnImage(target);
    KeepInOwnImage(depthStencil_);
    FramebufferKey key;
    for (int i = 0; i < 4; ++i)
      if (renderTargets_[i]) key.color[i] = renderTargets_[i]->Image();
    if (depthStencil_) {
      key.depth = depthStencil_->Image();
      key.depthHasStencil = depthStencil_->Info().stencil;
    }
    BindDrawFramebuffer(FramebufferFor(key));
  }
  if (inWindow != drawingInWindow_) {
    drawingInWindow_ = inWindow;
    dirty_ |= kDirtyViewport | kDirtyRaster;
  }
  // The window's rows count up the picture, a target's down: the viewport transform flips for it
  // (and with it the facing GL computes), so every program draws either way unchanged.
  SetWindowOrigin(inWindow);
  dirty_ &= ~kDirtyTargets;
}

void DeviceImpl::SetWindowOrigin(bool window) {
  if (window == applied_.windowOrigin) return;
  glClipControl(window ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, window ? GL_LOWER_LEFT : GL_UPPER_LEFT);
  applied_.windowOrigin = window;
}

void DeviceImpl::MarkTargetsWritten() {
  if (targetsMarked_) return;
  for (SurfaceImpl* target : renderTargets_)
    if (target) target->GpuWrote();
  if (depthStencil_) depthStencil_->GpuWrote();
  targetsMarked_ = true;
}

SurfaceImpl* DeviceImpl::TargetSurface(Surface* surface) { return static_cast<SurfaceImpl*>(surface); }

// ---- Targets ---------------------------------------------------------------------------------

Result DeviceImpl::SetRenderTarget(uint32_t index, Surface* target) {
  if (index >= caps_.numSimultaneousRTs || index >= 4) return kInvalidCall;
  SurfaceImpl* surface = TargetSurface(target);
  if (!surface && index == 0) return kInvalidCall;
  if (OfAnotherDevice(surface, this)) return kInvalidCall;
  if (surface && (!(surface->Desc().usage & kUsageRenderTarget) || !surface->OnGpu() ||
                  surface->Info().kind != FormatKind::kColor))
    return kInvalidCall;
  Rebind(renderTargets_[index], surface);
  dirty_ |= kDirtyTargets | (index == 0 ? kDirtyBlend : 0u);  // blending follows target 0's alpha
  targetsMarked_ = false;
  if (index == 0) ResetTargetViewport();
  return kOk;
}

Result DeviceImpl::GetRenderTarget(uint32_t index, Surface** target) {
  if (index >= 4 || !target) return kInvalidCall;
  if (!renderTargets_[index]) {
    *target = nullptr;
    return kNotFound;
  }
  renderTargets_[index]->AddRef();
  *target = renderTargets_[index];
  return kOk;
}

Result DeviceImpl::SetDepthStencilSurface(Surface* surface) {
  SurfaceImpl* s = TargetSurface(surface);
  if (s && (s->Info().kind != FormatKind::kDepth || !s->OnGpu())) return kInvalidCall;
  if (OfAnotherDevice(s, this)) return kInvalidCall;
  Rebind(depthStencil_, s);
  dirty_ |= kDirtyTargets | kDirtyDepth | kDirtyStencil | kDirtyRaster;
  targetsMarked_ = false;
  return kOk;
}

Result DeviceImpl::GetDepthStencilSurface(Surface** surface) {
  if (!surface) return kInvalidCall;
  if (!depthStencil_) {
    *surface = nullptr;
    return kNotFound;
  }
  depthStencil_->AddRef();
  *surface = depthStencil_;
  return kOk;
}

// ---- Scenes ----------------------------------------------------------------------------------

Result DeviceImpl::BeginScene() {
  if (inScene_) return kInvalidCall;
  inScene_ = true;
  return kOk;
}

Result DeviceImpl::EndScene() {
  if (!inScene_) return kInvalidCall;
  inScene_ = false;
  return kOk;
}

// ---- Viewport and scissor --------------------------------------------------------------------

void DeviceImpl::ResetTargetViewport() {
  const SurfaceImpl* target = renderTargets_[0];
  const uint32_t w = target ? target->Desc().width : 1, h = target ? target->Desc().height : 1;
  state_.viewport = {0, 0, w, h, 0.0f, 1.0f};
  state_.scissor = {0, 0, int32_t(w), int32_t(h)};
  dirty_ |= kDirtyViewport | kDirtyRaster;
  ++ffpInputs_.generations.viewport;
}

Result DeviceImpl::SetViewport(const Viewport* viewport) {
  if (!viewport || viewport->width == 0 || viewport->height == 0) return kInvalidCall;
  // The viewport lies on the render target, as Direct3D requires.
  if (const SurfaceImpl* target = renderTargets_[0];
      target && (uint64_t(viewport->x) + viewport->width > target->Desc().width ||
                 uint64_t(viewport->y) + viewport->height > target->Desc().height))
    return kInvalidCall;
  Viewport v = *viewport;
  v.minZ = std::clamp(v.minZ, 0.0f, 1.0f);
  v.maxZ = std::clamp(v.maxZ, 0.0f, 1.0f);
  if (recording_) {
    recording_->state.viewport = v;
    recording_->mask.viewport = true;
    return kOk;
  }
  state_.viewport = v;
  dirty_ |= kDirtyViewport;
  ++ffpInputs_.generations.viewport;
  return kOk;
}

Result DeviceImpl::GetViewport(Viewport* viewport) {
  if (!viewport) return kInvalidCall;
  *viewport = state_.viewport;
  return kOk;
}

Result DeviceImpl::SetScissorRect(const Rect* rect) {
  if (!rect) return kInvalidCall;
  if (recording_) {
    recording_->state.scissor = *rect;
    recording_->mask.scissor = true;
    return kOk;
  }
  state_.scissor = *rect;
  dirty_ |= kDirtyRaster;
  return kOk;
}

Result DeviceImpl::GetScissorRect(Rect* rect) {
  if (!rect) return kInvalidCall;
  *rect = state_.scissor;
  return kOk;
}

void DeviceImpl::ApplyViewport() {
  const Viewport& v = state_.viewport;
  const GLint box[4] = {GLint(v.x), TargetRow(GLint(v.y), GLint(v.height)), GLint(v.width), GLint(v.height)};
  if (!std::equal(box, box + 4, applied_.viewport)) {
    glViewport(box[0], box[1], box[2], box[3]);
    std::copy(box, box + 4, applied_.viewport);
  }
  if (applied_.depthRange[0] != v.minZ || applied_.depthRange[1] != v.maxZ) {
    glDepthRange(v.minZ, v.maxZ);
    applied_.depthRange[0] = v.minZ;
    applied_.depthRange[1] = v.maxZ;
  }
}

// ---- Clear -----------------------------------------------------------------------------------

Result DeviceImpl::Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil) {
  CpuTimeScope timed(cpuTiming_, stats_.drawCpuNanoseconds);
  // Without rectangles the whole viewport is cleared, whatever the count says; a count of 0
  // with rectangles clears none of them.
  if (!rects) count = 0;
  else if (count == 0) return kOk;
  if ((flags & (kClearZBuffer | kClearStencil)) && !depthStencil_) return kInvalidCall;
  if ((flags & kClearStencil) && !depthStencil_->Info().stencil) return kInvalidCall;
  if (!(flags & (kClearTarget | kClearZBuffer | kClearStencil))) return kOk;
  FlushUploads();
  ApplyTargets();

  // Only the viewport is cleared (and within it the scissor rectangle while scissoring is on).
  const Viewport& v = state_.viewport;
  Rect area{int32_t(v.x), int32_t(v.y), int32_t(v.x + v.width), int32_t(v.y + v.height)};
  area = Intersect(area, renderTargets_[0]->Bounds());
  if (state_.renderStates[kRsScissorTestEnable]) area = Intersect(area, state_.scissor);

  // Clear ignores the write masks the render states set.
  GLbitfield bits = 0;
  if (flags & kClearTarget) {
    bits |= GL_COLOR_BUFFER_BIT;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    float rgb[3] = {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                    float(color & 0xFF) / 255.0f};
    // With sRGB writes on, a clear stores the colour encoded, as draws do; alpha stays linear.
    if (state_.renderStates[kRsSrgbWriteEnable])
      for (float& c : rgb)
        c = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    glClearColor(rgb[0], rgb[1], rgb[2], float(color >> 24) / 255.0f);
  }
  if (flags & kClearZBuffer) {
    bits |= GL_DEPTH_BUFFER_BIT;
    glDepthMask(GL_TRUE);
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
  }
  // A depth clear of a stencil that holds one value everywhere clears it to that value too.
  SurfaceImpl* depth = (flags & (kClearZBuffer | kClearStencil)) ? depthStencil_ : nullptr;
  if ((flags & kClearZBuffer) && !(flags & kClearStencil) && depth->Info().stencil && depth->KnownStencil() >= 0) {
    bits |= GL_STENCIL_BUFFER_BIT;
    glStencilMask(0xFF);
    glClearStencil(depth->KnownStencil());
  }
  if (flags & kClearStencil) {
    bits |= GL_STENCIL_BUFFER_BIT;
    glStencilMask(0xFF);
    glClearStencil(GLint(stencil & 0xFF));
    // Known afterwards when the whole stencil is cleared, or part of it to the value it holds.
    const Rect whole = depth->Bounds(), cleared = Intersect(area, whole);
    const bool everywhere = !rects && cleared.left == whole.left && cleared.top == whole.top &&
                            cleared.right == whole.right && cleared.bottom == whole.bottom;
    const int32_t value = int32_t(stencil & 0xFF);
    depth->SetKnownStencil(everywhere || depth->KnownStencil() == value ? value : -1);
  }
  glEnable(GL_SCISSOR_TEST);
  auto clearRect = [&](const Rect& r) {
    const Rect clipped = Intersect(r, area);
    if (Empty(clipped)) return;
    glScissor(clipped.left, TargetRow(clipped.top, clipped.bottom - clipped.top), clipped.right - clipped.left,
              clipped.bottom - clipped.top);
    glClear(bits);
    if (passCounting_)
      passLog_.push_back({PassEntry::kClear, 0, 0, flags & (kClearTarget | kClearZBuffer | kClearStencil),
                          uint64_t(clipped.right - clipped.left) * uint64_t(clipped.bottom - clipped.top)});
  };
  if (!rects) clearRect(area);
  for (uint32_t i = 0; i < count; ++i) clearRect(rects[i]);

  // Put back what draws expect GL to have.
  for (GLuint i = 0; i < 4; ++i) {
    const uint32_t m = applied_.colorMask[i];
    glColorMaski(i, m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
  }
  glDepthMask(applied_.depthWrite ? GL_TRUE : GL_FALSE);
  glStencilMask(applied_.stencilWriteMask);
  RestoreScissor();

  if (flags & kClearTarget)
    for (SurfaceImpl* target : renderTargets_)
      if (target) target->GpuWrote();
  if (flags & (kClearZBuffer | kClearStencil)) depthStencil_->GpuWrote();
  return kOk;
}

void DeviceImpl::RestoreScissor() {
  if (applied_.scissor) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(applied_.scissorBox[0], applied_.scissorBox[1], applied_.scissorBox[2], applied_.scissorBox[3]);
  } else {
    // The clear or fill left GL's box at its own rectangle: the next scissored draw sets it again.
    glDisable(GL_SCISSOR_TEST);
    std::fill(applied_.scissorBox, applied_.scissorBox + 4, -1);
  }
}

}  // namespace platform::gfx
