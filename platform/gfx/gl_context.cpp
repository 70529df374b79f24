#include "platform/gfx/gl_context.h"

#include <SDL.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>

#include "platform/win/window.h"

namespace platform::gfx {

namespace {
// Never destroyed: devices still holding the context at exit keep a record that says it ended.
std::shared_ptr<GlContext>& SharedContext() {
  static auto* shared = new std::shared_ptr<GlContext>();
  return *shared;
}
}  // namespace

std::shared_ptr<GlContext> GlContext::Acquire() {
  std::shared_ptr<GlContext>& shared = SharedContext();
  if (shared) return shared;
  std::shared_ptr<GlContext> context(new GlContext);
  if (!context->Start()) return nullptr;
  shared = context;
  // Registered after the window layer's own exit step (video starts first), so it runs before
  // it: the context ends while its display is still open.
  std::atexit(EndAtExit);
  return context;
}

// A software driver keeps worker threads for the context (rasterisers) and its screen; ended in
// order here and by the window layer's closing of the display, the driver joins them, so the
// process ends with one thread and nothing races the leak checker's stop of every thread.
void GlContext::EndAtExit() {
  if (win::DisplayConnectionLost()) return;  // the driver would wait on the dead display
  if (std::shared_ptr<GlContext>& shared = SharedContext()) shared->End();
}

void GlContext::End() {
  if (context_) {
    SDL_GL_MakeCurrent(hidden_, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    context_ = nullptr;
  }
  if (hidden_) SDL_DestroyWindow(hidden_);
  hidden_ = current_ = nullptr;
}

ffp::ProgramCache& GlContext::FixedFunctionPrograms() {
  if (!programs_) programs_ = std::make_unique<ffp::ProgramCache>(ffp::Conventions{-1.0f, clipControl_});
  return *programs_;
}

namespace {
// A page the process touches for the first time costs far more than filling it, and a software
// GL driver asks for memory all the time: for its vertex buffers around every draw, and for the
// storage of every texture made. So freed memory is kept and handed out again instead of going
// back to the kernel and coming back as fresh pages:
// - the heap top is kept (the C library's default trim threshold gives it back at every free);
// - blocks under 32 MB (the C library's largest threshold: textures up to 1024 x 1024 with their
//   mip levels, and the float working images of pictures resized on load, 4 MB at 256 x 1024)
//   come from the heap, not maps of their own, which are unmapped at every free (and the C
//   library fixes its threshold at 128 KB once the trim threshold is set);
// - one heap for every thread: an image decoded by a loader's worker thread is freed on the main
//   thread once its texture is made, and the storage of the texture made next takes its pages.
// Set as the process starts, before any thread: a thread keeps the heap it was given.
void KeepFreedMemory() {
  constexpr int kTrimThreshold = 512 << 20;
  constexpr int kMapThreshold = 32 << 20;
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  mallopt(M_ARENA_MAX, 1);
}
[[maybe_unused]] const bool g_FreedMemoryKept = (KeepFreedMemory(), true);
}  // namespace

bool GlContext::Start() {
  if (!win::EnsureVideo()) return false;
  // Only the context's version is asked for: the pixel format is the window layer's (EnsureVideo),
  // the same one every window gets, so the context can be made current on any of them.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  hidden_ = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!hidden_) return false;
  context_ = SDL_GL_CreateContext(hidden_);
  if (!context_) return false;
  current_ = hidden_;
  win::SetSdlWindowDestroyHook([](SDL_Window* dying) {
    if (std::shared_ptr<GlContext>& shared = SharedContext(); shared && shared->current_ == dying)
      shared->MakeCurrent(nullptr);
  });
  if (epoxy_gl_version() < 33) return false;
  auto text = [](GLenum name) {
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    return std::string(s ? s : "");
  };
  renderer_ = text(GL_RENDERER);
  vendor_ = text(GL_VENDOR);
  version_ = text(GL_VERSION);
  clipControl_ = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
  glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxCubeSize_);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3DSize_);
  GLint renderBufferSize = 0, viewport[2] = {};
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderBufferSize);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  maxWindowSize_ = std::min({renderBufferSize, viewport[0], viewport[1]});
  GLint samples = 0, colourSamples = 0, depthSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &samples);
  glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &colourSamples);
  glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &depthSamples);
  maxSamples_ = std::min({samples, colourSamples, depthSamples});
  if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") || epoxy_gl_version() >= 46)
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy_);
  return true;
}

GlContext::~GlContext() { End(); }

bool GlContext::MakeCurrent(SDL_Window* window) {
  if (!context_) return false;
  // Asked at every call: a window may have grown while the context was current on it.
  const bool refused = window && !CanDrawIn(window);
  if (!window || refused) window = hidden_;
  if (window != current_ || SDL_GL_GetCurrentWindow() != window) {
    if (SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(context_)) != 0) return false;
    current_ = window;
  }
  return !refused;
}

bool GlContext::CanDrawIn(SDL_Window* window) const {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  // The driver's buffers take the server's size, which SDL's record need not match.
  int serverWidth = 0, serverHeight = 0;
  if (win::GetServerWindowSize(window, &serverWidth, &serverHeight)) {
    width = std::max(width, serverWidth);
    height = std::max(height, serverHeight);
  }
  return width <= maxWindowSize_ && height <= maxWindowSize_;
}

}  // namespace platform::gfx
