// The stereoscopic combine that runs after the last camera of a frame: the two eyes' images are
// merged by a small pixel shader drawn over a quad the size of the output surface.
//
// The three shaders do what the engine's ps_2_0 programs did, written in the device's GLSL: the
// samplers read sRGB and the targets are written as sRGB (the device leaves both conversions to a
// shader of the engine's own), so the arithmetic runs on linear values.
#include <string>

#include "engine/scene/camera_module.h"

namespace engine::scene {

using namespace platform::gfx;

namespace {

PixelShader* g_StereoPixelShader = nullptr;

struct StereoVertex {  // XYZRHW with one texture coordinate set: 24 bytes
  float x, y, z, rhw, u, v;
};
static_assert(sizeof(StereoVertex) == 24);
StereoVertex g_StereoQuad[4];

constexpr uint32_t kStereoFvf = kFvfXyzRhw | kFvfTex1;

constexpr const char* kShaderHead = R"(#version 330 core
in vec4 v_tex0;
uniform sampler2D s0;
uniform sampler2D s1;
layout(location = 0) out vec4 o_color0;
vec3 Linear(vec3 c) {
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}
vec3 Srgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
vec4 Sample(sampler2D s) {
  vec4 c = texture(s, v_tex0.xy);
  return vec4(Linear(c.rgb), c.a);
}
vec4 Write(vec4 c) { return vec4(Srgb(c.rgb), clamp(c.a, 0.0, 1.0)); }
)";

// Output 0: the average of the two samples. Output 1: the second sample's red + green + blue over
// the sum's, or 0.5 where that sum is below 1e-10.
constexpr const char* kAverageAndRatioBody = R"(
layout(location = 1) out vec4 o_color1;
void main() {
  vec4 a = Sample(s0), b = Sample(s1);
  vec4 sum = a + b;
  float total = dot(sum.rgb, vec3(1.0));
  float ratio = total - 1.00000001e-10 >= 0.0 ? dot(b.rgb, vec3(1.0)) / total : 0.5;
  o_color0 = Write(sum * 0.5);
  o_color1 = Write(vec4(ratio));
}
)";

// Red and alpha from sample 0, green and blue from sample 1.
constexpr const char* kAnaglyphBody = R"(
void main() {
  vec4 a = Sample(s0), b = Sample(s1);
  o_color0 = Write(vec4(a.r, b.g, b.b, a.a));
}
)";

// The sample's alpha in all four channels.
constexpr const char* kAlphaBody = R"(
void main() {
  float alpha = Sample(s0).a;
  o_color0 = Write(vec4(alpha));
}
)";

bool SurfaceSize(Surface* surface, uint32_t* width, uint32_t* height) {
  SurfaceDesc desc{};
  if (!surface || Failed(surface->GetDesc(&desc))) return false;
  *width = desc.width;
  *height = desc.height;
  return true;
}

// Makes the shader the first time any combine runs; every later combine draws with it.
bool EnsureStereoShader(const char* body, Surface* surfaceA) {
  if (g_StereoPixelShader) return true;
  Device* device = g_Camera.Device;
  uint32_t w = 0, h = 0;
  if (!device || !SurfaceSize(surfaceA, &w, &h)) return false;
  std::string source = std::string(kShaderHead) + body;
  PixelShader* shader = nullptr;
  if (Failed(device->CreatePixelShaderFromGlsl(source.c_str(), &shader)) || !shader) return false;
  g_StereoPixelShader = shader;
  float fw = float(w), fh = float(h);
  g_StereoQuad[0] = {-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f};
  g_StereoQuad[1] = {fw - 0.5f, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f};
  g_StereoQuad[2] = {fw - 0.5f, fh - 0.5f, 0.0f, 1.0f, 1.0f, 1.0f};
  g_StereoQuad[3] = {-0.5f, fh - 0.5f, 0.0f, 1.0f, 0.0f, 1.0f};
  return true;
}

void DrawStereoQuad(Device* device, uint32_t clearColor) {
  device->SetRenderState(kRsSrgbWriteEnable, 1);
  device->SetPixelShader(g_StereoPixelShader);
  device->SetFVF(kStereoFvf);
  device->SetRenderState(kRsAlphaBlendEnable, 0);
  device->SetRenderState(kRsAlphaTestEnable, 0);
  device->Clear(0, nullptr, kClearTarget | kClearZBuffer, clearColor, 1.0f, 0);
  device->DrawPrimitiveUP(kPtTriangleFan, 2, g_StereoQuad, sizeof(StereoVertex));
}

void StereoCombine(int mode, Texture* partner, Texture* own, Surface* a, Surface* b) {
  if (!EnsureStereoShader(mode == 2 ? kAverageAndRatioBody : kAnaglyphBody, a)) return;
  Device* device = g_Camera.Device;
  device->SetTexture(0, partner);
  device->SetTexture(1, own);
  device->SetSamplerState(0, kSampSrgbTexture, 1);
  device->SetSamplerState(1, kSampSrgbTexture, 1);
  device->SetRenderTarget(0, a);
  device->SetRenderTarget(1, b);
  DrawStereoQuad(device, 0xFFFF0000);
  device->SetTexture(0, nullptr);
  device->SetTexture(1, nullptr);
  device->SetPixelShader(nullptr);
  device->SetRenderTarget(1, nullptr);  // target 0 goes back to the core's with the loop
}

void StereoAlphaCombine(Texture* partner, Surface* a, Surface* b) {
  uint32_t w = 0, h = 0;
  if (!SurfaceSize(a, &w, &h) || !EnsureStereoShader(kAlphaBody, a)) return;
  Device* device = g_Camera.Device;
  device->SetTexture(0, partner);
  device->SetSamplerState(0, kSampSrgbTexture, 1);
  device->SetRenderTarget(0, a);
  DrawStereoQuad(device, 0xFF0000FF);
  // B: the partner's picture squeezed into the left half, its alpha as grey in the right half.
  Surface* partnerLevel = nullptr;
  if (partner) partner->GetSurfaceLevel(0, &partnerLevel);
  const int32_t half = int32_t(w / 2);
  const Rect left{0, 0, half, int32_t(h)}, right{half, 0, int32_t(w), int32_t(h)};
  if (partnerLevel && b) device->StretchRect(partnerLevel, nullptr, b, &left, kTexfNone);
  if (b) device->StretchRect(a, nullptr, b, &right, kTexfNone);
  if (partnerLevel) partnerLevel->Release();
  device->SetTexture(0, nullptr);
  device->SetPixelShader(nullptr);
}

}  // namespace

void ReleaseStereoShader() {
  if (g_StereoPixelShader) g_StereoPixelShader->Release();
  g_StereoPixelShader = nullptr;
}

void StereoCombineFor(CameraRecord& record) {
  // Whoever sets a camera stereoscopic provides the partner and the two output surfaces.
  if (!g_Camera.Device || !record.StereoPartner || !record.StereoSurfaceA) return;
  Texture* partner = record.StereoPartner->TargetTexture;
  if (record.StereoMode == 3) {
    StereoAlphaCombine(partner, record.StereoSurfaceA, record.StereoSurfaceB);
  } else {
    StereoCombine(record.StereoMode, partner, record.TargetTexture, record.StereoSurfaceA,
                  record.StereoSurfaceB);
  }
}

}  // namespace engine::scene
