// Presenting. The back buffer is never consumed (copy swaps). Once a whole present has shown it,
// a back buffer the window can hold is drawn in the window itself (device_impl.h), so a whole
// present without gamma is only the swap; otherwise it is one pass, the back buffer upside down
// (GL's rows count up) into the window. The front image, a window-sized copy of what is shown, is
// kept only once a command needs it: a front-buffer read, a present with rectangles (which keeps
// what was shown around them) or a gamma ramp (applied at the last step, in full screen only, as
// Direct3D does). Then Present blits the asked rectangle into the front image and shows that; the
// first such command copies what the window shows into the front image.
#include <SDL.h>

#include <algorithm>
#include <vector>

#include "platform/gfx/device_impl.h"
#include "platform/win/window.h"

namespace platform::gfx {

namespace {
constexpr GLuint kFrontUnit = 30, kRampUnit = 31;

const char* kGammaVertex = R"(#version 330 core
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* kGammaFragment = R"(#version 330 core
uniform sampler2D frontImage;
uniform sampler2D ramp;
out vec4 colour;
void main() {
  ivec2 size = textureSize(frontImage, 0);
  vec4 c = texelFetch(frontImage, ivec2(gl_FragCoord.x, float(size.y) - gl_FragCoord.y), 0);
  ivec3 i = ivec3(c.rgb * 255.0 + 0.5);
  colour = vec4(texelFetch(ramp, ivec2(i.r, 0), 0).r, texelFetch(ramp, ivec2(i.g, 0), 0).g,
                texelFetch(ramp, ivec2(i.b, 0), 0).b, 1.0);
}
)";

GLuint CompileProgram(const char* vertex, const char* fragment) {
  auto stage = [](GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
  };
  GLuint v = stage(GL_VERTEX_SHADER, vertex), f = stage(GL_FRAGMENT_SHADER, fragment);
  GLuint program = glCreateProgram();
  glAttachShader(program, v);
  glAttachShader(program, f);
  glLinkProgram(program);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

Rect Clip(const Rect& r, int32_t width, int32_t height) {
  return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width), std::min(r.bottom, height)};
}
}  // namespace

void DeviceImpl::EnsureFrontImage(int width, int height) {
  if (frontTexture_ && frontWidth_ == width && frontHeight_ == height) return;
  if (!frontTexture_) {
    glGenTextures(1, &frontTexture_);
    glGenFramebuffers(1, &frontFramebuffer_);
  }
  BindScratchTexture(GL_TEXTURE_2D, frontTexture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  BindDrawFramebuffer(frontFramebuffer_);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frontTexture_, 0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  if (applied_.scissor) glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  for (GLuint i = 0; i < 4; ++i) {
    const uint32_t m = applied_.colorMask[i];
    glColorMaski(i, m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
  }
  if (applied_.scissor) glEnable(GL_SCISSOR_TEST);
  dirty_ |= kDirtyTargets;
  frontWidth_ = width;
  frontHeight_ = height;
}

Result DeviceImpl::Present(const Rect* source, const Rect* dest, win::Window* overrideWindow, const void*) {
  CpuTimeScope timed(cpuTiming_, stats_.presentCpuNanoseconds);
  if (simulatedLoss_ != kOk || lossReported_) {
    lossReported_ = true;
    return kDeviceLost;
  }
  win::Window* target = overrideWindow ? overrideWindow : window_;
  SDL_Window* sdl = target ? win::GetSdlWindow(target) : nullptr;
  if (target && !sdl) return kInvalidCall;
  ++stats_.presents;
  lastFramePrimitives_ = stats_.primitives - primitivesAtPresent_;
  primitivesAtPresent_ = stats_.primitives;
  handOvers_ = 0;
  primitivesAtHandOver_ = 0;
  ForgetPartBefore();
  if (!sdl) return kOk;  // a device without a window draws offscreen only
  if (win::WindowDestroyedOnServer(target, false)) {
    if (backBufferInWindow_ && target == window_) MoveBackBufferOutOfWindow();
    gl_->MakeCurrent(nullptr);
    return kOk;  // nothing is left to show the frame in
  }
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(sdl, &width, &height);
  if (width <= 0 || height <= 0) return kOk;  // minimised
  const bool gamma = !params_.windowed && !gammaIdentity_;
  if (source || dest || gamma || overrideWindow) frontImageKept_ = true;
  // Moved out on the device's own window, before another window's context is made current.
  if (backBufferInWindow_ && (frontImageKept_ || !WindowCanHoldBackBuffer(width, height))) {
    SDL_Window* own = win::GetSdlWindow(window_);
    if (frontImageKept_ && gl_->MakeCurrent(own)) {
      int shownWidth = 0, shownHeight = 0;
      SDL_GL_GetDrawableSize(own, &shownWidth, &shownHeight);
      if (applied_.scissor) glDisable(GL_SCISSOR_TEST);
      UpdateFrontImage(shownWidth, shownHeight);
      if (applied_.scissor) glEnable(GL_SCISSOR_TEST);
    }
    MoveBackBufferOutOfWindow();
  }
  if (!gl_->MakeCurrent(sdl)) return kInvalidCall;
  FlushUploads();
  if (backBufferInWindow_) {
    // The frame is already in the window.
    SDL_GL_SwapWindow(sdl);
    windowShowsPresented_ = true;
    frontImageCurrent_ = false;
    dirty_ |= kDirtyTargets;
    return kOk;
  }
  // Resolved first: the resolve restores the scissor test that the copies below must not see.
  const GLuint backFramebuffer = ResolvedFramebuffer(backBuffer_);
  if (applied_.scissor) glDisable(GL_SCISSOR_TEST);
  const SurfaceDesc& bb = backBuffer_->Desc();
  if (!frontImageKept_) {
    if (WindowCanHoldBackBuffer(width, height)) {
      // From now on the back buffer is drawn in the window: this is the last copy into it.
      if (applied_.scissor) glEnable(GL_SCISSOR_TEST);
      MoveBackBufferIntoWindow();
      SDL_GL_SwapWindow(sdl);
      windowShowsPresented_ = true;
      frontImageCurrent_ = false;
      if (!windowSwapChecked_) {
        // Once: a driver may leave the window's buffer undefined after a swap, where a copy
        // swap must keep the back buffer. Then the back buffer stays in its own image, which
        // still holds the frame.
        windowSwapChecked_ = true;
        if (!WindowKeptBackBufferThroughSwap()) {
          backBufferInWindow_ = false;
          windowFitsBackBuffer_ = 0;
          SetWindowOrigin(false);
          dirty_ |= kDirtyTargets;
        }
      }
      return kOk;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, backFramebuffer);
    BindDrawFramebuffer(0);
    const bool sameSize = int(bb.width) == width && int(bb.height) == height;
    glBlitFramebuffer(0, 0, GLint(bb.width), GLint(bb.height), 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                      sameSize ? GL_NEAREST : GL_LINEAR);
    NoteCopy(uint64_t(width) * uint64_t(height));
    frontImageCurrent_ = false;
  } else {
    UpdateFrontImage(width, height);
    const Rect sr = Clip(source ? *source : backBuffer_->Bounds(), int32_t(bb.width), int32_t(bb.height));
    const Rect dr = dest ? *dest : Rect{0, 0, width, height};
    if (sr.right > sr.left && sr.bottom > sr.top && dr.right > dr.left && dr.bottom > dr.top) {
      const bool sameSize = sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top;
      glBindFramebuffer(GL_READ_FRAMEBUFFER, backFramebuffer);
      BindDrawFramebuffer(frontFramebuffer_);
      glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                        GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
      NoteCopy(uint64_t(dr.right - dr.left) * uint64_t(dr.bottom - dr.top));
    }
    BindDrawFramebuffer(0);
    if (gamma) {
      DrawGammaPresent(width, height);
    } else {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFramebuffer_);
      glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      NoteCopy(uint64_t(width) * uint64_t(height));
    }
  }
  if (applied_.scissor) glEnable(GL_SCISSOR_TEST);
  SDL_GL_SwapWindow(sdl);
  if (!overrideWindow) windowShowsPresented_ = true;
  dirty_ |= kDirtyTargets;
  if (overrideWindow && window_) gl_->MakeCurrent(win::GetSdlWindow(window_));
  return kOk;
}

// The window holds the back buffer when it is the same size, and its pixel format stores what
// the back buffer and the automatic depth surface store, so nothing drawn changes by the move;
// a multisampled back buffer stays in its own image.
bool DeviceImpl::WindowCanHoldBackBuffer(int width, int height) {
  const SurfaceDesc& bb = backBuffer_->Desc();
  // A front-buffer read after the next frame has started finds the last one on the screen. A
  // program that keeps reading or pairing the back buffer mid-frame would pay two moves a frame.
  if (!gl_->HasClipControl() || backBuffer_->Multisampled() || int(bb.width) != width || int(bb.height) != height ||
      forcedMovesOut_ >= kForcedMovesBeforeStayingOut || !win::CanReadShownPixels(window_))
    return false;
  if (autoDepthStencil_ && autoDepthStencil_->Desc().format != kFmtD24S8) return false;
  if (bb.format != kFmtX8R8G8B8 && bb.format != kFmtA8R8G8B8) return false;
  if (windowFitsBackBuffer_ < 0) {
    BindDrawFramebuffer(0);
    GLint red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0, samples = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &red);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE, &green);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, &blue);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
    glGetIntegerv(GL_SAMPLES, &samples);
    dirty_ |= kDirtyTargets;
    windowFitsBackBuffer_ = 0;
    if (red == 8 && green == 8 && blue == 8 && depth == 24 && stencil == 8 && samples == 0)
      windowFitsBackBuffer_ = alpha == 0 ? 1 : alpha == 8 ? 2 : 0;
  }
  return windowFitsBackBuffer_ == (bb.format == kFmtX8R8G8B8 ? 1 : 2);
}

// Both moves copy the back buffer and the automatic depth-stencil whole, rows turned over, with
// the scissor test off; nothing else of GL's state changes.
void DeviceImpl::CopySwapChainImages(bool intoWindow) {
  const GLint w = GLint(backBuffer_->Desc().width), h = GLint(backBuffer_->Desc().height);
  if (applied_.scissor) glDisable(GL_SCISSOR_TEST);
  auto copy = [&](const SurfaceImpl* surface, GLbitfield mask) {
    const GLuint own = FramebufferFor(OwnImageKey(surface));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, intoWindow ? own : 0);
    BindDrawFramebuffer(intoWindow ? 0 : own);
    glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, mask, GL_NEAREST);
    NoteCopy(uint64_t(w) * uint64_t(h));
  };
  copy(backBuffer_, GL_COLOR_BUFFER_BIT);
  if (autoDepthStencil_) copy(autoDepthStencil_, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  if (applied_.scissor) glEnable(GL_SCISSOR_TEST);
  dirty_ |= kDirtyTargets;
}

void DeviceImpl::MoveBackBufferIntoWindow() {
  CopySwapChainImages(true);
  backBufferInWindow_ = true;
}

bool DeviceImpl::WindowKeptBackBufferThroughSwap() {
  const GLint w = GLint(backBuffer_->Desc().width), h = GLint(backBuffer_->Desc().height);
  std::vector<uint32_t> window(size_t(w) * size_t(h)), own(window.size());
  const Rect whole{0, 0, w, h};
  ReadFramebuffer(0, backBuffer_->Info(), whole, window.data(), uint32_t(w));
  ReadFramebuffer(FramebufferFor(OwnImageKey(backBuffer_)), backBuffer_->Info(), whole, own.data(), uint32_t(w));
  dirty_ |= kDirtyTargets;
  // The window's rows count up, the image's down; the window may store no alpha.
  for (GLint y = 0; y < h; ++y)
    for (GLint x = 0; x < w; ++x)
      if ((window[size_t(y) * w + x] ^ own[size_t(h - 1 - y) * w + x]) & 0x00FFFFFFu) return false;
  return true;
}

void DeviceImpl::MoveBackBufferOutOfWindow() {
  backBufferInWindow_ = false;
  SetWindowOrigin(false);
  dirty_ |= kDirtyTargets;  // the next draw binds the back buffer's own image
  SDL_Window* sdl = window_ ? win::GetSdlWindow(window_) : nullptr;
  // A window destroyed by another client has no buffer left to copy: reading it made the driver
  // take the gone window's size and draw past its images. The back buffer's own image keeps
  // what it held when it moved into the window.
  if (!sdl) return;
  if (win::WindowDestroyedOnServer(window_, true)) {
    gl_->MakeCurrent(nullptr);  // off the gone window: the driver would look it up at every draw
    return;
  }
  if (!gl_->MakeCurrent(sdl)) return;
  CopySwapChainImages(false);
  backBuffer_->GpuWrote();
  if (autoDepthStencil_) autoDepthStencil_->GpuWrote();
}

// Makes the front image hold what the window shows. After one-pass presents only the window's
// own back buffer has it (nothing but Present draws there, and the software driver keeps it
// through the swap; its front buffer reads back empty), so it is copied from there, once.
void DeviceImpl::UpdateFrontImage(int width, int height) {
  EnsureFrontImage(width, height);
  if (frontImageCurrent_) return;
  frontImageCurrent_ = true;
  if (!windowShowsPresented_) {
    // The next frame is being drawn in the window's buffer: only the screen still shows the
    // last one. Read once, when a command first needs the front image; presents keep it after.
    std::vector<uint32_t> shown(size_t(width) * size_t(height), 0xFF000000u);
    win::ReadShownPixels(window_, width, height, shown.data());
    BindScratchTexture(GL_TEXTURE_2D, frontTexture_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, shown.data());
    return;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  BindDrawFramebuffer(frontFramebuffer_);
  glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void DeviceImpl::DrawGammaPresent(int width, int height) {
  if (!gammaProgram_) {
    gammaProgram_ = CompileProgram(kGammaVertex, kGammaFragment);
    if (!gammaProgram_) return;
    glUseProgram(gammaProgram_);
    glUniform1i(glGetUniformLocation(gammaProgram_, "frontImage"), GLint(kFrontUnit));
    glUniform1i(glGetUniformLocation(gammaProgram_, "ramp"), GLint(kRampUnit));
    glGenVertexArrays(1, &gammaVertexArray_);
  }
  // A pass of its own: the state it needs is recorded so the next draw puts its own back.
  glUseProgram(gammaProgram_);
  applied_.program = gammaProgram_;
  if (ffpCache_) ffpCache_->ForgetCurrentProgram();
  glBindVertexArray(gammaVertexArray_);
  applied_.vertexArray = gammaVertexArray_;
  glDisable(GL_BLEND), applied_.blend = false;
  glDisable(GL_DEPTH_TEST), applied_.depthTest = false;
  glDisable(GL_STENCIL_TEST), applied_.stencilTest = false;
  glDisable(GL_CULL_FACE), applied_.cull = false;
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL), applied_.polygonMode = GL_FILL;
  for (GLuint i = 0; i < 6; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
  applied_.clipDistances = 0;
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE), applied_.colorMask[0] = 0xF;
  glViewport(0, 0, width, height);
  applied_.viewport[0] = applied_.viewport[1] = 0;
  applied_.viewport[2] = width, applied_.viewport[3] = height;
  glActiveTexture(GL_TEXTURE0 + kFrontUnit);
  glBindTexture(GL_TEXTURE_2D, frontTexture_);
  glBindSampler(kFrontUnit, 0);
  glActiveTexture(GL_TEXTURE0 + kRampUnit);
  glBindTexture(GL_TEXTURE_2D, gammaTexture_);
  glBindSampler(kRampUnit, 0);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  dirty_ |= kDirtyAll;
}

void DeviceImpl::SetGammaRamp(uint32_t swapChain, uint32_t, const GammaRamp* ramp) {
  if (swapChain != 0 || !ramp) return;
  gamma_ = *ramp;
  gammaIdentity_ = true;
  for (int i = 0; i < 256; ++i) {
    const uint16_t identity = uint16_t(i * 257);
    if (ramp->red[i] != identity || ramp->green[i] != identity || ramp->blue[i] != identity) gammaIdentity_ = false;
  }
  if (gammaIdentity_) return;
  std::vector<uint16_t> texels(256 * 3);
  for (int i = 0; i < 256; ++i) {
    texels[i * 3 + 0] = ramp->red[i];
    texels[i * 3 + 1] = ramp->green[i];
    texels[i * 3 + 2] = ramp->blue[i];
  }
  if (!gammaTexture_) glGenTextures(1, &gammaTexture_);
  BindScratchTexture(GL_TEXTURE_2D, gammaTexture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16, 256, 1, 0, GL_RGB, GL_UNSIGNED_SHORT, texels.data());
}

void DeviceImpl::GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) {
  if (swapChain != 0 || !ramp) return;
  if (gammaIdentity_)
    for (int i = 0; i < 256; ++i) ramp->red[i] = ramp->green[i] = ramp->blue[i] = uint16_t(i * 257);
  else
    *ramp = gamma_;
}

Result DeviceImpl::GetFrontBufferData(uint32_t swapChain, Surface* destSurface) {
  auto* dest = static_cast<SurfaceImpl*>(destSurface);
  if (swapChain != 0 || !dest || dest->Busy() || dest->Desc().format != kFmtA8R8G8B8) return kInvalidCall;
  frontImageKept_ = true;
  SDL_Window* sdl = window_ ? win::GetSdlWindow(window_) : nullptr;
  int width = 0, height = 0;
  if (sdl && gl_->CanDrawIn(sdl)) SDL_GL_GetDrawableSize(sdl, &width, &height);  // else all black
  if (!frontImageCurrent_ && width > 0 && height > 0) {
    if (applied_.scissor) glDisable(GL_SCISSOR_TEST);
    UpdateFrontImage(width, height);
    if (applied_.scissor) glEnable(GL_SCISSOR_TEST);
    dirty_ |= kDirtyTargets;
  }
  // The window's image sits at the surface's top-left corner; the rest of the surface is black.
  const uint32_t w = dest->Desc().width, h = dest->Desc().height;
  std::vector<uint32_t> pixels(size_t(w) * h, 0xFF000000u);
  if (frontTexture_) {
    const uint32_t cw = std::min<uint32_t>(w, uint32_t(frontWidth_)), ch = std::min<uint32_t>(h, uint32_t(frontHeight_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFramebuffer_);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(w));
    glReadPixels(0, 0, GLsizei(cw), GLsizei(ch), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  }
  dest->WriteRect(dest->Bounds(), reinterpret_cast<const uint8_t*>(pixels.data()), w * 4);
  return kOk;
}

}  // namespace platform::gfx
