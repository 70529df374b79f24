// The one OpenGL 3.3 core context the graphics device draws with. It is made on a hidden window
// of its own, so the Direct3D object can answer adapter questions before any device window
// exists; a device makes it current on its window for presenting. Internal to the device.
#pragma once
#include <epoxy/gl.h>

#include <memory>
#include <string>

#include "platform/gfx/fixed_function.h"

struct SDL_Window;

namespace platform::gfx {

class GlContext {
 public:
  // Made once and kept for the life of the process (devices come and go on mode changes, and
  // the compiled programs and the driver's caches stay with it); null when GL 3.3 cannot start.
  static std::shared_ptr<GlContext> Acquire();
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Makes the context current on a window (null: the hidden one). False when SDL refuses, and
  // for a window the driver cannot draw in (CanDrawIn), where the hidden one is made current.
  bool MakeCurrent(SDL_Window* window);
  // A window no larger than the largest image the driver renders into. The buffers of a larger
  // one are more than the driver can make (the software driver's sizes overflow on them).
  bool CanDrawIn(SDL_Window* window) const;
  SDL_Window* CurrentWindow() const { return current_; }

  const std::string& Renderer() const { return renderer_; }
  const std::string& Vendor() const { return vendor_; }
  const std::string& Version() const { return version_; }
  bool HasClipControl() const { return clipControl_; }
  int MaxTextureSize() const { return maxTextureSize_; }
  int MaxCubeSize() const { return maxCubeSize_; }
  int Max3DSize() const { return max3DSize_; }
  float MaxAnisotropy() const { return maxAnisotropy_; }
  // The most samples a multisampled colour and depth-stencil texture pair may have (0: none).
  int MaxSamples() const { return maxSamples_; }

  // The fixed-function programs, kept with the context so a new device compiles nothing again.
  ffp::ProgramCache& FixedFunctionPrograms();
  // A starting point for a new device's state generations, past every earlier device's, so the
  // shared programs never mistake one device's uniforms for another's.
  uint64_t NextGenerationBase() { return generationBase_ += uint64_t(1) << 40; }

 private:
  GlContext() = default;
  bool Start();
  void End();  // deletes the context and its hidden window; nothing draws afterwards
  static void EndAtExit();

  SDL_Window* hidden_ = nullptr;
  SDL_Window* current_ = nullptr;
  void* context_ = nullptr;  // SDL_GLContext
  std::string renderer_, vendor_, version_;
  bool clipControl_ = false;
  int maxTextureSize_ = 0, maxCubeSize_ = 0, max3DSize_ = 0, maxSamples_ = 0;
  int maxWindowSize_ = 0;  // the largest render buffer and viewport, on either axis
  float maxAnisotropy_ = 1.0f;
  std::unique_ptr<ffp::ProgramCache> programs_;
  uint64_t generationBase_ = 0;
};

}  // namespace platform::gfx
