// A recording stand-in for the graphics device: it keeps the state the scene modules set (render
// targets, viewport, transforms, lights, clip planes, render states) and logs the calls whose
// order matters, so tests can check what the camera loop and the lights hand to the device
// without drawing. Every other call answers as the null device does.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "tests/support/null_device.h"

namespace scene_test {

using namespace platform::gfx;

// A surface of a given size; reference counted like the real ones.
class FakeSurface : public korvex_test::RefCounted<korvex_test::NullResource<Surface>> {
 public:
  FakeSurface(uint32_t width, uint32_t height, Format format = kFmtX8R8G8B8) {
    // Starts from an empty description, so the fields not set below keep their defaults when
    // GetDesc copies it out.
    desc_ = {};
    desc_.format = format;
    desc_.type = kRtypeSurface;
    desc_.width = width;
    desc_.height = height;
  }
  ResourceType GetType() override { return kRtypeSurface; }
  Result GetDesc(SurfaceDesc* desc) override {
    *desc = desc_;
    return kOk;
  }
  // There is no pixel storage behind the surface, only a description, so locking and GetDC report
  // failure.
  Result LockRect(LockedRect*, const Rect*, uint32_t) override { return kFail; }
  Result UnlockRect() override { return kFail; }
  Result GetDC(LockedRect*) override { return kFail; }
  Result ReleaseDC() override { return kFail; }

 private:
  SurfaceDesc desc_;
};

// A texture with one level, that level a FakeSurface.
class FakeTexture : public korvex_test::NullBaseTexture<Texture> {
 public:
  FakeTexture(uint32_t width, uint32_t height, Format format)
      : level_(new FakeSurface(width, height, format)) {}
  uint32_t AddRef() override { return ++refs_; }
  // The new count is held in a local because `delete this` ends the life of refs_. A texture
  // starts at 1, so after one AddRef the first Release returns 1 and the second returns 0 and
  // frees it.
  uint32_t Release() override {
    uint32_t left = --refs_;
    if (left == 0) {
      // Drops only the texture's own reference to the level; references handed out by
      // GetSurfaceLevel are the callers' to release.
      level_->Release();
      delete this;
    }
    return left;
  }
  ResourceType GetType() override { return kRtypeTexture; }
  // The level number is ignored, so the description of level 0 answers for any level, whereas
  // GetSurfaceLevel refuses the others.
  Result GetLevelDesc(uint32_t, SurfaceDesc* desc) override { return level_->GetDesc(desc); }
  Result GetSurfaceLevel(uint32_t level, Surface** surface) override {
    if (level != 0) return kInvalidCall;
    // The caller receives its own reference and must release it, separately from the texture.
    level_->AddRef();
    *surface = level_;
    return kOk;
  }
  Result LockRect(uint32_t, LockedRect*, const Rect*, uint32_t) override { return kFail; }
  Result UnlockRect(uint32_t) override { return kFail; }
  Result AddDirtyRect(const Rect*) override { return kOk; }
  FakeSurface* Level() { return level_; }

 private:
  FakeSurface* level_;
  uint32_t refs_ = 1;
};

// One recorded Clear. The target is a plain pointer with no reference taken, good for comparing
// identity; rect stays at its default when the call passed no rectangles.
struct ClearCall {
  uint32_t rectCount;
  Rect rect;  // the first rectangle, when there is one
  uint32_t flags;
  Color color;
  Surface* target;
};

class FakeDevice : public korvex_test::NullDevice {
 public:
  FakeDevice() {
    // The array has no initialiser of its own, so without this a state that was never set would
    // read as garbage.
    std::memset(renderStates, 0, sizeof(renderStates));
    caps = {};
    // Tests may change caps at run time: with maxUserClipPlanes at 0, for example, a requested
    // clip mode is expected to stay 0.
    caps.maxUserClipPlanes = 6;
    caps.maxActiveLights = 8;
  }

  // ---- Recorded state ----
  Surface* renderTarget = nullptr;
  Surface* depthStencil = nullptr;
  Viewport viewport{0, 0, 640, 480, 0.0f, 1.0f};
  std::map<uint32_t, Matrix> transforms;
  std::map<uint32_t, Light> lights;
  std::map<uint32_t, int32_t> lightEnabled;
  float clipPlane[4] = {};
  // Indexed directly by the state's value, which must be below kRenderStateCount.
  uint32_t renderStates[kRenderStateCount];
  std::vector<ClearCall> clears;
  std::vector<std::string> log;  // "target", "viewport", "view", "clip", "clear", ...
  int setViewportCalls = 0;
  int stretchCalls = 0;
  Caps caps;
  // Borrowed pointers: an entry is valid only while someone else still holds a reference to that
  // texture.
  std::vector<FakeTexture*> createdTextures;

  Result GetDeviceCaps(Caps* out) override {
    *out = caps;
    return kOk;
  }
  Result SetRenderTarget(uint32_t index, Surface* target) override {
    // Only target 0 is recorded; other indices succeed without a trace. Binding a target leaves
    // the viewport alone, so a test sees just the viewport the tested code set itself.
    if (index == 0) {
      renderTarget = target;
      log.push_back("target");
    }
    return kOk;
  }
  Result SetDepthStencilSurface(Surface* surface) override {
    depthStencil = surface;
    return kOk;
  }
  Result Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float,
               uint32_t) override {
    // Takes the target bound at this moment, so later SetRenderTarget calls don't alter the
    // record. The depth and stencil values are dropped.
    ClearCall call{count, {}, flags, color, renderTarget};
    // Only the first rectangle is kept, while rectCount holds the full number. A clear of a view
    // 1000 wide from x = 0 records rect.right = 1000.
    if (count && rects) call.rect = rects[0];
    clears.push_back(call);
    log.push_back("clear");
    return kOk;
  }
  Result SetTransform(uint32_t state, const Matrix* matrix) override {
    transforms[state] = *matrix;
    // Only the view is logged; projection and other transforms show up in the map alone.
    if (state == kTsView) log.push_back("view");
    return kOk;
  }
  Result GetTransform(uint32_t state, Matrix* matrix) override {
    *matrix = transforms[state];
    return kOk;
  }
  Result SetViewport(const Viewport* v) override {
    viewport = *v;
    ++setViewportCalls;
    log.push_back("viewport");
    return kOk;
  }
  Result GetViewport(Viewport* v) override {
    *v = viewport;
    return kOk;
  }
  Result SetLight(uint32_t index, const Light* light) override {
    lights[index] = *light;
    return kOk;
  }
  Result GetLight(uint32_t index, Light* light) override {
    *light = lights[index];
    return kOk;
  }
  Result LightEnable(uint32_t index, int32_t enable) override {
    // A light never switched on or off reads back as 0 from GetLightEnable, since the map creates
    // missing entries as zero.
    lightEnabled[index] = enable;
    return kOk;
  }
  Result GetLightEnable(uint32_t index, int32_t* enable) override {
    *enable = lightEnabled[index];
    return kOk;
  }
  Result SetClipPlane(uint32_t index, const float* plane) override {
    // Copies the four plane coefficients, so the caller's array may go away. Planes above index 0
    // are logged but not stored.
    if (index == 0) std::memcpy(clipPlane, plane, sizeof(clipPlane));
    log.push_back("clip");
    return kOk;
  }
  Result SetRenderState(RenderState state, uint32_t value) override {
    renderStates[state] = value;
    return kOk;
  }
  Result GetRenderState(RenderState state, uint32_t* value) override {
    *value = renderStates[state];
    return kOk;
  }
  Result CreateTexture(uint32_t width, uint32_t height, uint32_t, uint32_t, Format format, Pool,
                       Texture** texture) override {
    auto* made = new FakeTexture(width, height, format);
    // The list adds no reference: the count of 1 from construction belongs to the caller.
    createdTextures.push_back(made);
    *texture = made;
    return kOk;
  }
  Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                   MultiSampleType, uint32_t, int32_t, Surface** surface) override {
    *surface = new FakeSurface(width, height, format);
    return kOk;
  }
  Result StretchRect(Surface*, const Rect*, Surface*, const Rect*, TextureFilter) override {
    // No pixels move; a copy is visible only through this counter and its place in the log.
    ++stretchCalls;
    log.push_back("copy");
    return kOk;
  }
};

}  // namespace scene_test
