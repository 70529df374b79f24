// A recording stand-in for the graphics device: it keeps the state the scene modules set (render
// targets, viewport, transforms, lights, clip planes, render states) and logs the calls whose
// order matters, so tests can check what the camera loop and the lights hand to the device
// without drawing. A method added to the device interface needs a stub here.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/device.h"

namespace scene_test {

using namespace platform::gfx;

// A surface of a given size; reference counted like the real ones.
class FakeSurface : public Surface {
 public:
  FakeSurface(uint32_t width, uint32_t height, Format format = kFmtX8R8G8B8) {
    desc_ = {};
    desc_.format = format;
    desc_.type = kRtypeSurface;
    desc_.width = width;
    desc_.height = height;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  uint32_t References() const { return refs_; }
  Result GetDevice(Device**) override { return kOk; }
  ResourceType GetType() override { return kRtypeSurface; }
  uint32_t SetPriority(uint32_t) override { return 0; }
  uint32_t GetPriority() override { return 0; }
  void PreLoad() override {}
  Result GetDesc(SurfaceDesc* desc) override {
    *desc = desc_;
    return kOk;
  }
  Result LockRect(LockedRect*, const Rect*, uint32_t) override { return kFail; }
  Result UnlockRect() override { return kFail; }
  Result GetDC(LockedRect*) override { return kFail; }
  Result ReleaseDC() override { return kFail; }

 private:
  SurfaceDesc desc_;
  uint32_t refs_ = 1;
};

// A texture with one level, that level a FakeSurface.
class FakeTexture : public Texture {
 public:
  FakeTexture(uint32_t width, uint32_t height, Format format)
      : level_(new FakeSurface(width, height, format)) {}
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t left = --refs_;
    if (left == 0) {
      level_->Release();
      delete this;
    }
    return left;
  }
  Result GetDevice(Device**) override { return kOk; }
  ResourceType GetType() override { return kRtypeTexture; }
  uint32_t SetPriority(uint32_t) override { return 0; }
  uint32_t GetPriority() override { return 0; }
  void PreLoad() override {}
  uint32_t GetLevelCount() override { return 1; }
  uint32_t SetLOD(uint32_t) override { return 0; }
  uint32_t GetLOD() override { return 0; }
  Result SetAutoGenFilterType(TextureFilter) override { return kOk; }
  TextureFilter GetAutoGenFilterType() override { return kTexfNone; }
  void GenerateMipSubLevels() override {}
  Result GetLevelDesc(uint32_t, SurfaceDesc* desc) override { return level_->GetDesc(desc); }
  Result GetSurfaceLevel(uint32_t level, Surface** surface) override {
    if (level != 0) return kInvalidCall;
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

struct ClearCall {
  uint32_t rectCount;
  Rect rect;  // the first rectangle, when there is one
  uint32_t flags;
  Color color;
  Surface* target;
};

class FakeDevice : public Device {
 public:
  FakeDevice() {
    std::memset(renderStates, 0, sizeof(renderStates));
    caps = {};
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
  uint32_t renderStates[kRenderStateCount];
  std::vector<ClearCall> clears;
  std::vector<std::string> log;  // "target", "viewport", "view", "clip", "clear", ...
  int setViewportCalls = 0;
  int stretchCalls = 0;
  Caps caps;
  std::vector<FakeTexture*> createdTextures;

  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }

  Result GetDeviceCaps(Caps* out) override {
    *out = caps;
    return kOk;
  }
  Result SetRenderTarget(uint32_t index, Surface* target) override {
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
    ClearCall call{count, {}, flags, color, renderTarget};
    if (count && rects) call.rect = rects[0];
    clears.push_back(call);
    log.push_back("clear");
    return kOk;
  }
  Result SetTransform(uint32_t state, const Matrix* matrix) override {
    transforms[state] = *matrix;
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
    lightEnabled[index] = enable;
    return kOk;
  }
  Result GetLightEnable(uint32_t index, int32_t* enable) override {
    *enable = lightEnabled[index];
    return kOk;
  }
  Result SetClipPlane(uint32_t index, const float* plane) override {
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
    ++stretchCalls;
    log.push_back("copy");
    return kOk;
  }

  // ---- Everything else does nothing ----
  Result TestCooperativeLevel() override { return kOk; }
  uint32_t GetAvailableTextureMem() override { return 0; }
  Result EvictManagedResources() override { return kOk; }
  Result GetDisplayMode(uint32_t, DisplayMode*) override { return kOk; }
  Result Reset(PresentParameters*) override { return kOk; }
  Result Present(const Rect*, const Rect*, platform::win::Window*, const void*) override { return kOk; }
  Result GetBackBuffer(uint32_t, uint32_t, BackBufferType, Surface**) override { return kOk; }
  Result GetRasterStatus(uint32_t, RasterStatus*) override { return kOk; }
  void SetGammaRamp(uint32_t, uint32_t, const GammaRamp*) override {}
  void GetGammaRamp(uint32_t, GammaRamp*) override {}
  Result CreateVolumeTexture(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, Format, Pool, VolumeTexture**) override { return kOk; }
  Result CreateCubeTexture(uint32_t, uint32_t, uint32_t, Format, Pool, CubeTexture**) override { return kOk; }
  Result CreateVertexBuffer(uint32_t, uint32_t, uint32_t, Pool, VertexBuffer**) override { return kOk; }
  Result CreateIndexBuffer(uint32_t, uint32_t, Format, Pool, IndexBuffer**) override { return kOk; }
  Result CreateRenderTarget(uint32_t, uint32_t, Format, MultiSampleType, uint32_t, int32_t, Surface**) override { return kOk; }
  Result CreateOffscreenPlainSurface(uint32_t, uint32_t, Format, Pool, Surface**) override { return kOk; }
  Result UpdateSurface(Surface*, const Rect*, Surface*, const Point*) override { return kOk; }
  Result UpdateTexture(BaseTexture*, BaseTexture*) override { return kOk; }
  Result GetRenderTargetData(Surface*, Surface*) override { return kOk; }
  Result GetFrontBufferData(uint32_t, Surface*) override { return kOk; }
  Result ColorFill(Surface*, const Rect*, Color) override { return kOk; }
  Result GetRenderTarget(uint32_t, Surface**) override { return kOk; }
  Result GetDepthStencilSurface(Surface**) override { return kOk; }
  Result BeginScene() override { return kOk; }
  Result EndScene() override { return kOk; }
  Result MultiplyTransform(uint32_t, const Matrix*) override { return kOk; }
  Result SetMaterial(const Material*) override { return kOk; }
  Result GetMaterial(Material*) override { return kOk; }
  Result GetClipPlane(uint32_t, float*) override { return kOk; }
  Result CreateStateBlock(StateBlockType, StateBlock**) override { return kOk; }
  Result BeginStateBlock() override { return kOk; }
  Result EndStateBlock(StateBlock**) override { return kOk; }
  Result GetTexture(uint32_t, BaseTexture**) override { return kOk; }
  Result SetTexture(uint32_t, BaseTexture*) override { return kOk; }
  Result GetTextureStageState(uint32_t, TextureStageState, uint32_t*) override { return kOk; }
  Result SetTextureStageState(uint32_t, TextureStageState, uint32_t) override { return kOk; }
  Result GetSamplerState(uint32_t, SamplerState, uint32_t*) override { return kOk; }
  Result SetSamplerState(uint32_t, SamplerState, uint32_t) override { return kOk; }
  Result SetScissorRect(const Rect*) override { return kOk; }
  Result GetScissorRect(Rect*) override { return kOk; }
  Result SetSoftwareVertexProcessing(int32_t) override { return kOk; }
  int32_t GetSoftwareVertexProcessing() override { return 0; }
  Result DrawPrimitive(PrimitiveType, uint32_t, uint32_t) override { return kOk; }
  Result DrawIndexedPrimitive(PrimitiveType, int32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return kOk; }
  Result DrawPrimitiveUP(PrimitiveType, uint32_t, const void*, uint32_t) override { return kOk; }
  Result DrawIndexedPrimitiveUP(PrimitiveType, uint32_t, uint32_t, uint32_t, const void*, Format, const void*, uint32_t) override { return kOk; }
  Result CreateVertexDeclaration(const VertexElement*, VertexDeclaration**) override { return kOk; }
  Result SetVertexDeclaration(VertexDeclaration*) override { return kOk; }
  Result GetVertexDeclaration(VertexDeclaration**) override { return kOk; }
  Result SetFVF(uint32_t) override { return kOk; }
  Result GetFVF(uint32_t*) override { return kOk; }
  Result CreateVertexShaderFromGlsl(const char*, VertexShader**) override { return kOk; }
  Result SetVertexShader(VertexShader*) override { return kOk; }
  Result GetVertexShader(VertexShader**) override { return kOk; }
  Result SetVertexShaderConstantF(uint32_t, const float*, uint32_t) override { return kOk; }
  Result GetVertexShaderConstantF(uint32_t, float*, uint32_t) override { return kOk; }
  Result SetVertexShaderConstantI(uint32_t, const int32_t*, uint32_t) override { return kOk; }
  Result SetVertexShaderConstantB(uint32_t, const int32_t*, uint32_t) override { return kOk; }
  Result CreatePixelShaderFromGlsl(const char*, PixelShader**) override { return kOk; }
  Result SetPixelShader(PixelShader*) override { return kOk; }
  Result GetPixelShader(PixelShader**) override { return kOk; }
  Result SetPixelShaderConstantF(uint32_t, const float*, uint32_t) override { return kOk; }
  Result GetPixelShaderConstantF(uint32_t, float*, uint32_t) override { return kOk; }
  Result SetPixelShaderConstantI(uint32_t, const int32_t*, uint32_t) override { return kOk; }
  Result SetPixelShaderConstantB(uint32_t, const int32_t*, uint32_t) override { return kOk; }
  Result SetStreamSource(uint32_t, VertexBuffer*, uint32_t, uint32_t) override { return kOk; }
  Result GetStreamSource(uint32_t, VertexBuffer**, uint32_t*, uint32_t*) override { return kOk; }
  Result SetStreamSourceFreq(uint32_t, uint32_t) override { return kOk; }
  Result SetIndices(IndexBuffer*) override { return kOk; }
  Result GetIndices(IndexBuffer**) override { return kOk; }
  Statistics GetStatistics() override { return {}; }
  void SimulateDeviceLost(Result) override {}
  Result GetDirect3D(Direct3D** out) override {
    *out = nullptr;
    return kFail;
  }
  const char* LastShaderLog() override { return ""; }
};

}  // namespace scene_test
