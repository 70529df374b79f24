// The graphics device and its resources with nothing behind them, as bases for the recording
// fakes of module tests: a fake overrides only the calls it records and inherits an answer for
// every other one. Setting and drawing succeed and do nothing; making or fetching an object fails
// and hands back null; reading state fails. A method added to the device interface needs an
// answer here, once.
#pragma once

#include <cstdint>

#include "platform/gfx/device.h"

namespace korvex_test {

namespace gfx = platform::gfx;

// Reference counting as the real objects do it: made with one reference, deleted with the last.
template <typename Base>
class RefCounted : public Base {
 public:
  // The count starts at 1, so the first call returns 2. It is a plain integer without locking, so
  // references must be taken and dropped on one thread.
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    // The new count is kept in a local because the object, and references_ with it, is gone after
    // the delete; nothing below may touch a member.
    const uint32_t left = --references_;
    // Deletes through this, so the object must have been made with new; one on the stack or held
    // as a member must never drop its last reference.
    if (left == 0) delete this;
    return left;
  }
  // Lets a test check that the code under test gave back what it took: 1 again after a balanced
  // AddRef and Release. Call it only while a reference is still held, since the last Release
  // deletes the object.
  uint32_t References() const { return references_; }

 private:
  // The creator's own reference. After new, AddRef gives 2, one Release gives 1 and a second gives
  // 0 and deletes.
  uint32_t references_ = 1;
};

// What every resource (surface, texture, buffer) answers when nothing is behind it.
template <typename Base>
class NullResource : public Base {
 public:
  // The pointer is written without a check, so callers must pass a real one, unlike the device
  // calls that go through None.
  gfx::Result GetDevice(gfx::Device** device) override {
    *device = nullptr;
    return gfx::kFail;
  }
  // The priority given is dropped, so code that saves, changes and restores it sees a steady 0
  // from both calls.
  uint32_t SetPriority(uint32_t) override { return 0; }
  uint32_t GetPriority() override { return 0; }
  void PreLoad() override {}
};

// What every texture answers besides its levels: one level, no LOD, no generated mipmaps.
template <typename Base>
class NullBaseTexture : public NullResource<Base> {
 public:
  // A loop over the levels runs once. A fake that offers a mip chain must override this together
  // with its level access.
  uint32_t GetLevelCount() override { return 1; }
  uint32_t SetLOD(uint32_t) override { return 0; }
  uint32_t GetLOD() override { return 0; }
  // The filter is accepted but not kept: GetAutoGenFilterType answers linear even after another
  // one was set.
  gfx::Result SetAutoGenFilterType(gfx::TextureFilter) override { return gfx::kOk; }
  gfx::TextureFilter GetAutoGenFilterType() override { return gfx::kTexfLinear; }
  void GenerateMipSubLevels() override {}
};

// Holds no state at all, so nothing set here can be read back. A fake whose code under test sets a
// value and then reads it must override both the setter and the getter.
class NullDevice : public gfx::Device {
 public:
  // The fake lives as long as its test: references are not counted.
  uint32_t AddRef() override { return 1; }
  // Never reaches 0 and never deletes, so a fake device can sit on the stack. Code that releases
  // until the count is 0 would not finish.
  uint32_t Release() override { return 1; }

  // The device reports itself usable every time, also after SimulateDeviceLost, which does nothing
  // here. A fake that plays a lost device must override this call, and Reset too if recovery is to
  // succeed.
  gfx::Result TestCooperativeLevel() override { return gfx::kOk; }
  uint32_t GetAvailableTextureMem() override { return 0; }
  gfx::Result EvictManagedResources() override { return gfx::kOk; }
  // Fails without touching the struct, so the caller keeps whatever it held before. A fake for
  // code that depends on capabilities must fill it in and return kOk.
  gfx::Result GetDeviceCaps(gfx::Caps*) override { return gfx::kFail; }
  gfx::Result GetDisplayMode(uint32_t, gfx::DisplayMode*) override { return gfx::kFail; }
  gfx::Result Reset(gfx::PresentParameters*) override { return gfx::kFail; }
  gfx::Result Present(const gfx::Rect*, const gfx::Rect*, platform::win::Window*, const void*) override { return gfx::kOk; }
  gfx::Result GetBackBuffer(uint32_t, uint32_t, gfx::BackBufferType, gfx::Surface** out) override {
    return None(out);
  }
  gfx::Result GetRasterStatus(uint32_t, gfx::RasterStatus*) override { return gfx::kFail; }
  void SetGammaRamp(uint32_t, uint32_t, const gfx::GammaRamp*) override {}
  // There is no result to report failure with: the caller's ramp simply stays as it was.
  void GetGammaRamp(uint32_t, gfx::GammaRamp*) override {}

  gfx::Result CreateTexture(uint32_t, uint32_t, uint32_t, uint32_t, gfx::Format, gfx::Pool, gfx::Texture** out) override {
    return None(out);
  }
  gfx::Result CreateVolumeTexture(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, gfx::Format, gfx::Pool,
                             gfx::VolumeTexture** out) override {
    return None(out);
  }
  gfx::Result CreateCubeTexture(uint32_t, uint32_t, uint32_t, gfx::Format, gfx::Pool, gfx::CubeTexture** out) override {
    return None(out);
  }
  gfx::Result CreateVertexBuffer(uint32_t, uint32_t, uint32_t, gfx::Pool, gfx::VertexBuffer** out) override {
    return None(out);
  }
  gfx::Result CreateIndexBuffer(uint32_t, uint32_t, gfx::Format, gfx::Pool, gfx::IndexBuffer** out) override {
    return None(out);
  }
  gfx::Result CreateRenderTarget(uint32_t, uint32_t, gfx::Format, gfx::MultiSampleType, uint32_t, int32_t, gfx::Surface** out) override {
    return None(out);
  }
  gfx::Result CreateDepthStencilSurface(uint32_t, uint32_t, gfx::Format, gfx::MultiSampleType, uint32_t, int32_t,
                                   gfx::Surface** out) override {
    return None(out);
  }
  gfx::Result CreateOffscreenPlainSurface(uint32_t, uint32_t, gfx::Format, gfx::Pool, gfx::Surface** out) override { return None(out); }
  // Copies and fills, from here to ColorFill, report failure, unlike the draw calls, so code that
  // checks the result learns that no pixels moved.
  gfx::Result UpdateSurface(gfx::Surface*, const gfx::Rect*, gfx::Surface*, const gfx::Point*) override { return gfx::kFail; }
  gfx::Result UpdateTexture(gfx::BaseTexture*, gfx::BaseTexture*) override { return gfx::kFail; }
  gfx::Result GetRenderTargetData(gfx::Surface*, gfx::Surface*) override { return gfx::kFail; }
  gfx::Result GetFrontBufferData(uint32_t, gfx::Surface*) override { return gfx::kFail; }
  gfx::Result StretchRect(gfx::Surface*, const gfx::Rect*, gfx::Surface*, const gfx::Rect*, gfx::TextureFilter) override {
    return gfx::kFail;
  }
  gfx::Result ColorFill(gfx::Surface*, const gfx::Rect*, gfx::Color) override { return gfx::kFail; }
  gfx::Result SetRenderTarget(uint32_t, gfx::Surface*) override { return gfx::kOk; }
  // Code that saves the target, swaps it and restores it gets kFail and null here; handing that
  // null back to SetRenderTarget is accepted.
  gfx::Result GetRenderTarget(uint32_t, gfx::Surface** out) override { return None(out); }
  gfx::Result SetDepthStencilSurface(gfx::Surface*) override { return gfx::kOk; }
  gfx::Result GetDepthStencilSurface(gfx::Surface** out) override { return None(out); }
  // Pairing with EndScene is not checked: two begins in a row, or an end without a begin, succeed
  // as well.
  gfx::Result BeginScene() override { return gfx::kOk; }
  gfx::Result EndScene() override { return gfx::kOk; }
  gfx::Result Clear(uint32_t, const gfx::Rect*, uint32_t, gfx::Color, float, uint32_t) override { return gfx::kOk; }

  gfx::Result SetTransform(uint32_t, const gfx::Matrix*) override { return gfx::kOk; }
  gfx::Result GetTransform(uint32_t, gfx::Matrix*) override { return gfx::kFail; }
  gfx::Result MultiplyTransform(uint32_t, const gfx::Matrix*) override { return gfx::kOk; }
  gfx::Result SetViewport(const gfx::Viewport*) override { return gfx::kOk; }
  gfx::Result GetViewport(gfx::Viewport*) override { return gfx::kFail; }
  gfx::Result SetMaterial(const gfx::Material*) override { return gfx::kOk; }
  gfx::Result GetMaterial(gfx::Material*) override { return gfx::kFail; }
  gfx::Result SetLight(uint32_t, const gfx::Light*) override { return gfx::kOk; }
  gfx::Result GetLight(uint32_t, gfx::Light*) override { return gfx::kFail; }
  gfx::Result LightEnable(uint32_t, int32_t) override { return gfx::kOk; }
  gfx::Result GetLightEnable(uint32_t, int32_t*) override { return gfx::kFail; }
  gfx::Result SetClipPlane(uint32_t, const float*) override { return gfx::kOk; }
  gfx::Result GetClipPlane(uint32_t, float*) override { return gfx::kFail; }
  gfx::Result SetRenderState(gfx::RenderState, uint32_t) override { return gfx::kOk; }
  // The value is left untouched, so a caller that ignores the result reads its own earlier
  // contents. The other state getters that return plain values behave the same.
  gfx::Result GetRenderState(gfx::RenderState, uint32_t*) override { return gfx::kFail; }
  gfx::Result CreateStateBlock(gfx::StateBlockType, gfx::StateBlock** out) override {
    return None(out);
  }
  // Recording is refused at its first step, and EndStateBlock fails too and clears its pointer, so
  // state blocks cannot be had by either route.
  gfx::Result BeginStateBlock() override { return gfx::kFail; }
  gfx::Result EndStateBlock(gfx::StateBlock** out) override { return None(out); }
  gfx::Result GetTexture(uint32_t, gfx::BaseTexture** out) override { return None(out); }
  gfx::Result SetTexture(uint32_t, gfx::BaseTexture*) override { return gfx::kOk; }
  gfx::Result GetTextureStageState(uint32_t, gfx::TextureStageState, uint32_t*) override { return gfx::kFail; }
  gfx::Result SetTextureStageState(uint32_t, gfx::TextureStageState, uint32_t) override { return gfx::kOk; }
  gfx::Result GetSamplerState(uint32_t, gfx::SamplerState, uint32_t*) override { return gfx::kFail; }
  gfx::Result SetSamplerState(uint32_t, gfx::SamplerState, uint32_t) override { return gfx::kOk; }
  gfx::Result SetScissorRect(const gfx::Rect*) override { return gfx::kOk; }
  gfx::Result GetScissorRect(gfx::Rect*) override { return gfx::kFail; }
  gfx::Result SetSoftwareVertexProcessing(int32_t) override { return gfx::kOk; }
  // Answers 0 even after SetSoftwareVertexProcessing was given 1.
  int32_t GetSoftwareVertexProcessing() override { return 0; }

  // Arguments and bound state are not looked at, so a draw with no primitives or no vertex buffer
  // set succeeds as well.
  gfx::Result DrawPrimitive(gfx::PrimitiveType, uint32_t, uint32_t) override { return gfx::kOk; }
  gfx::Result DrawIndexedPrimitive(gfx::PrimitiveType, int32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return gfx::kOk; }
  gfx::Result DrawPrimitiveUP(gfx::PrimitiveType, uint32_t, const void*, uint32_t) override { return gfx::kOk; }
  gfx::Result DrawIndexedPrimitiveUP(gfx::PrimitiveType, uint32_t, uint32_t, uint32_t, const void*, gfx::Format, const void*,
                                uint32_t) override {
    return gfx::kOk;
  }
  gfx::Result CreateVertexDeclaration(const gfx::VertexElement*, gfx::VertexDeclaration** out) override {
    return None(out);
  }
  gfx::Result SetVertexDeclaration(gfx::VertexDeclaration*) override { return gfx::kOk; }
  gfx::Result GetVertexDeclaration(gfx::VertexDeclaration** out) override { return None(out); }
  gfx::Result SetFVF(uint32_t) override { return gfx::kOk; }
  gfx::Result GetFVF(uint32_t*) override { return gfx::kFail; }
  // The source is not read, so valid and broken shaders fail alike, and LastShaderLog has no text
  // to explain it.
  gfx::Result CreateVertexShaderFromGlsl(const char*, gfx::VertexShader** out) override { return None(out); }
  gfx::Result SetVertexShader(gfx::VertexShader*) override { return gfx::kOk; }
  gfx::Result GetVertexShader(gfx::VertexShader** out) override { return None(out); }
  gfx::Result SetVertexShaderConstantF(uint32_t, const float*, uint32_t) override { return gfx::kOk; }
  gfx::Result GetVertexShaderConstantF(uint32_t, float*, uint32_t) override { return gfx::kFail; }
  gfx::Result SetVertexShaderConstantI(uint32_t, const int32_t*, uint32_t) override { return gfx::kOk; }
  gfx::Result SetVertexShaderConstantB(uint32_t, const int32_t*, uint32_t) override { return gfx::kOk; }
  gfx::Result CreatePixelShaderFromGlsl(const char*, gfx::PixelShader** out) override { return None(out); }
  gfx::Result SetPixelShader(gfx::PixelShader*) override { return gfx::kOk; }
  gfx::Result GetPixelShader(gfx::PixelShader** out) override { return None(out); }
  gfx::Result SetPixelShaderConstantF(uint32_t, const float*, uint32_t) override { return gfx::kOk; }
  gfx::Result GetPixelShaderConstantF(uint32_t, float*, uint32_t) override { return gfx::kFail; }
  gfx::Result SetPixelShaderConstantI(uint32_t, const int32_t*, uint32_t) override { return gfx::kOk; }
  gfx::Result SetPixelShaderConstantB(uint32_t, const int32_t*, uint32_t) override { return gfx::kOk; }
  gfx::Result SetStreamSource(uint32_t, gfx::VertexBuffer*, uint32_t, uint32_t) override { return gfx::kOk; }
  // Only the buffer pointer is cleared; the offset and stride keep the caller's values.
  gfx::Result GetStreamSource(uint32_t, gfx::VertexBuffer** out, uint32_t*, uint32_t*) override {
    return None(out);
  }
  gfx::Result SetStreamSourceFreq(uint32_t, uint32_t) override { return gfx::kOk; }
  gfx::Result SetIndices(gfx::IndexBuffer*) override { return gfx::kOk; }
  gfx::Result GetIndices(gfx::IndexBuffer** out) override { return None(out); }
  // Each call returns a fresh value-initialised set, so readings taken before and after a frame do
  // not differ.
  Statistics GetStatistics() override { return {}; }
  void SetCpuTiming(bool) override {}
  void SimulateDeviceLost(gfx::Result) override {}
  gfx::Result GetDirect3D(gfx::Direct3D** out) override { return None(out); }
  // Returns an empty literal rather than null, so callers can print or copy it without a check.
  const char* LastShaderLog() override { return ""; }

 protected:
  // No object to hand back: the out parameter is cleared, never left holding garbage.
  template <typename T>
  static gfx::Result None(T** out) {
    // A caller may pass null for the pointer and still gets kFail. Being protected, this also
    // serves a derived fake that wants one of its own calls to fail.
    if (out) *out = nullptr;
    return gfx::kFail;
  }
};

}  // namespace korvex_test
