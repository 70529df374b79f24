// Effects: the pre-pass that keeps techniques, textures and sampler states for the effect, a
// bad file refused with the compiler's messages, and an HLSL effect drawing on the real device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfxutil/effect.h"
#include "platform/gfxutil/effect_prepass.h"
#include "platform/win/window.h"
#include "tests/support/device_window.h"

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

const char* kQuadEffect = R"(// a textured, tinted quad
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 Tint < string UIName = "Tint; colour"; > = {1.0, 0.5, 1.0, 1.0};
float Unused = 3;
texture DiffuseMap < string ResourceName = "white.dds"; >;
sampler2D DiffuseSampler = sampler_state {
  Texture = <DiffuseMap>;
  MinFilter = Point; MagFilter = Point; AddressU = Clamp;
};
struct VIn { float4 pos : POSITION; float2 uv : TEXCOORD0; };
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VOut VS(VIn i) { VOut o; o.pos = mul(i.pos, WorldViewProj); o.uv = i.uv; return o; }
float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(DiffuseSampler, uv) * Tint; }
technique Broken < string note = "}"; > { pass P0 { VertexShader = compile vs_2_0 VS(); } }
technique Main {
  pass P0 {
    CullMode = None; ZEnable = false;
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
)";

TEST(EffectPrepassTest, KeepsTechniquesTexturesAndSamplerStatesForTheEffect) {
  gu::PrepassResult pre;
  std::string errors;
  ASSERT_TRUE(gu::RunEffectPrepass(kQuadEffect, "quad.fx", &pre, &errors)) << errors;
  // The compiler sees neither techniques, texture declarations nor sampler_state blocks,
  // and the line count stays, so messages keep their lines.
  EXPECT_EQ(pre.hlsl.find("technique"), std::string::npos);
  EXPECT_EQ(pre.hlsl.find("sampler_state"), std::string::npos);
  EXPECT_EQ(pre.hlsl.find("texture DiffuseMap"), std::string::npos);
  EXPECT_EQ(pre.hlsl.find("UIName"), std::string::npos);
  EXPECT_NE(pre.hlsl.find("sampler2D DiffuseSampler"), std::string::npos);
  EXPECT_EQ(std::count(pre.hlsl.begin(), pre.hlsl.end(), '\n'), std::count(kQuadEffect, kQuadEffect + strlen(kQuadEffect), '\n'));

  ASSERT_EQ(pre.parameters.size(), 5u);
  EXPECT_EQ(pre.parameters[0].name, "WorldViewProj");
  EXPECT_EQ(pre.parameters[0].semantic, "WORLDVIEWPROJECTION");
  EXPECT_EQ(pre.parameters[0].cls, gu::kClassMatrixColumns);
  const gu::EffectParameter& tint = pre.parameters[1];
  EXPECT_EQ(tint.cls, gu::kClassVector);
  ASSERT_EQ(tint.values.size(), 4u);
  EXPECT_FLOAT_EQ(tint.values[1], 0.5f);
  ASSERT_NE(tint.Annotation("uiname"), nullptr);
  EXPECT_EQ(tint.Annotation("uiname")->text, "Tint; colour");
  EXPECT_EQ(pre.parameters[2].cls, gu::kClassScalar);
  EXPECT_EQ(pre.parameters[3].type, gu::kTypeTexture);
  EXPECT_EQ(pre.parameters[3].Annotation("ResourceName")->text, "white.dds");
  const gu::EffectParameter& sampler = pre.parameters[4];
  EXPECT_EQ(sampler.type, gu::kTypeSampler2D);
  EXPECT_EQ(sampler.samplerTexture, "DiffuseMap");
  ASSERT_EQ(sampler.samplerStates.size(), 3u);
  EXPECT_EQ(sampler.samplerStates[0].first, gfx::kSampMinFilter);
  EXPECT_EQ(sampler.samplerStates[0].second, 1u);
  EXPECT_EQ(sampler.samplerStates[2].second, 3u);

  ASSERT_EQ(pre.techniques.size(), 2u);
  EXPECT_EQ(pre.techniques[0].name, "Broken");
  ASSERT_EQ(pre.techniques[1].passes.size(), 1u);
  const gu::EffectPass& pass = pre.techniques[1].passes[0];
  EXPECT_EQ(pass.vertexEntry, "VS");
  EXPECT_EQ(pass.pixelEntry, "PS");
  ASSERT_EQ(pass.states.size(), 4u);
  EXPECT_EQ(pass.states[0].name, "CullMode");
  EXPECT_EQ(pass.states[0].value, "None");
  EXPECT_EQ(pre.functions, 2u);
}

TEST(EffectPrepassTest, RefusesTextItCannotFollow) {
  const char* const kBad[] = {
      "float4 PS() : COLOR { return 1;",           // unclosed body
      "float a; } float b;",                       // stray brace
      "/* never closed",                           // comment
      "string s = \"open;",                         // string
      "technique T { pass P { VertexShader = ; ",  // technique cut short
      "technique T { notapass P { } }",            // not a pass
  };
  for (const char* text : kBad) {
    gu::PrepassResult pre;
    std::string errors;
    EXPECT_FALSE(gu::RunEffectPrepass(text, "bad.fx", &pre, &errors)) << text;
    EXPECT_NE(errors.find("bad.fx(1): error"), std::string::npos) << errors;
  }
  // Every cut of a good file is either taken or refused, never read past its end.
  const std::string good = kQuadEffect;
  for (size_t length = 0; length < good.size(); ++length) {
    gu::PrepassResult pre;
    std::string errors;
    if (!gu::RunEffectPrepass(good.substr(0, length), "cut.fx", &pre, &errors)) {
      EXPECT_NE(errors.find("cut.fx("), std::string::npos) << length;
    }
  }
}

// A name declared twice at global scope is refused with the compiler's redefinition error, read
// as glslang's HLSL front end reads declarations: it takes a name after a declarator, with or
// without a comma, as another declarator, and faults on a second uniform of another type.
TEST(EffectPrepassTest, RefusesANameDeclaredTwiceAtGlobalScope) {
  const char* const kTwice[] = {
      "float Wvp;\nfloat4 Wvp;",
      "float4x4 A : SEMfloat4x4 Wvp;\nfloat4 Cfloat4x4 Wvp;",  // no commas between declarators
      "float A, Wvp;\nfloat4 Wvp;",
      "float A = 1 Wvp;\nfloat4 Wvp;",
      "float A[2] : S B = 2 Wvp;\nfloat4 Wvp;",
      "struct S { float x; }; S Wvp;\nfloat Wvp;",
      "struct Wvp { float x; };\nfloat Wvp;",
      "struct S { float x; } Wvp;\nfloat Wvp;",
      "cbuffer Cb { float Wvp; };\nfloat4 Wvp;",
      "static float Wvp;\nfloat4 Wvp;",
      "precise float Wvp;\nfloat4 Wvp;",
      "Texture2D Wvp;\nfloat Wvp;",
      "float Wvp : register(c0);\nfloat4 Wvp;",
  };
  for (const char* text : kTwice) {
    gu::PrepassResult pre;
    std::string errors;
    EXPECT_FALSE(gu::RunEffectPrepass(text, "twice.fx", &pre, &errors)) << text;
    EXPECT_NE(errors.find("twice.fx(2): error X3000: redefinition of 'Wvp'"), std::string::npos) << errors;
  }
  // Names used again inside bodies, members, annotations, initialisers, casts and overloads are
  // no second declaration.
  const char* const kOnce[] = {
      "struct S { float Wvp; };\nfloat4 Wvp;",
      "float4 Tint < string Wvp = \"x\"; > = {1, 0, 0, 1};\nfloat4 Wvp;",
      "float A = 2;\nfloat B = (float)A, C = A * 2;",
      "float4 F(float Wvp) { return Wvp; }\nfloat4 F(float4 Wvp) { return Wvp; }\nfloat4 Wvp;",
      "vector<float, 4> A;\nvector<float, 4> B;\nmatrix<float, 4, 4> C;",
      "float A, B, C;",
  };
  for (const char* text : kOnce) {
    gu::PrepassResult pre;
    std::string errors;
    EXPECT_TRUE(gu::RunEffectPrepass(text, "once.fx", &pre, &errors)) << text << "\n" << errors;
  }
}

class EffectDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(korvex_test::OpenDeviceWindow({"korvex-effect-test", 32, 32}, &window_, &d3d_, &device_));
  }
  void TearDown() override {
    EXPECT_EQ(korvex_test::CloseDeviceWindow(&window_, &d3d_, &device_), 0u) << "a resource was left alive";
  }
  uint32_t BackPixel(int x, int y) { return korvex_test::BackBufferPixel(device_, 32, 32, x, y); }
  // A strip of two triangles through every pass of the effect, on a black target.
  template <typename Vertex>
  void DrawStrip(gu::Effect& effect, uint32_t fvf, const Vertex (&strip)[4]) {
    ASSERT_EQ(device_->Clear(0, nullptr, gfx::kClearTarget, 0xFF000000u, 1.0f, 0), gfx::kOk);
    ASSERT_EQ(device_->BeginScene(), gfx::kOk);
    device_->SetFVF(fvf);
    uint32_t passes = 0;
    ASSERT_TRUE(effect.Begin(&passes, 0));
    ASSERT_EQ(passes, 1u);
    for (uint32_t p = 0; p < passes; ++p) {
      ASSERT_TRUE(effect.BeginPass(p));
      EXPECT_EQ(device_->DrawPrimitiveUP(gfx::kPtTriangleStrip, 2, strip, sizeof(Vertex)), gfx::kOk)
          << device_->LastShaderLog();
      effect.EndPass();
    }
    effect.End();
    device_->EndScene();
  }

  platform::win::Window* window_ = nullptr;
  gfx::Direct3D* d3d_ = nullptr;
  gfx::Device* device_ = nullptr;
};

TEST_F(EffectDeviceTest, HlslEffectDrawsATexturedTintedQuad) {
  std::string errors;
  auto effect = gu::Effect::Create(device_, kQuadEffect, "quad.fx", &errors);
  ASSERT_NE(effect, nullptr) << errors;
  EXPECT_EQ(effect->GetDesc().parameters, 5u);
  EXPECT_EQ(effect->GetDesc().techniques, 2u);
  // The pass without a pixel shader is still a valid technique; Main is found by name.
  EXPECT_EQ(effect->FindNextValidTechnique(-1), 0);
  ASSERT_TRUE(effect->SetTechnique(effect->TechniqueByName("Main")));

  gfx::Texture* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(1, 1, 1, 0, gfx::kFmtA8R8G8B8, gfx::kPoolManaged, &texture), gfx::kOk);
  gfx::LockedRect locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), gfx::kOk);
  *static_cast<uint32_t*>(locked.bits) = 0xFF4080C0u;
  texture->UnlockRect(0);
  EXPECT_TRUE(effect->SetTexture(effect->ParameterByName("DiffuseMap"), texture));
  texture->Release();  // the effect holds its own reference

  // Half size and moved right by a quarter of the target (row-vector convention: the move is
  // in the last row), so a matrix handed over the wrong way round misses these pixels.
  const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
  EXPECT_TRUE(effect->SetMatrix(effect->ParameterBySemantic("worldviewprojection"), half));
  EXPECT_FALSE(effect->SetMatrix(effect->ParameterByName("Tint"), half));
  EXPECT_FALSE(effect->SetFloat(effect->ParameterByName("NoSuchThing"), 1.0f));

  struct Vertex { float x, y, z, u, v; };
  const Vertex quad[4] = {{-1, -1, 0.5f, 0, 1}, {-1, 1, 0.5f, 0, 0}, {1, -1, 0.5f, 1, 1}, {1, 1, 0.5f, 1, 0}};
  DrawStrip(*effect, gfx::kFvfXyz | gfx::kFvfTex1, quad);

  // Texel 40 80 C0 times the tint (1, 0.5, 1).
  const uint32_t centre = BackPixel(24, 16);
  EXPECT_NEAR(int(centre >> 16), 0x40, 1);
  EXPECT_NEAR(int((centre >> 8) & 0xFF), 0x40, 1);
  EXPECT_NEAR(int(centre & 0xFF), 0xC0, 1);
  EXPECT_EQ(BackPixel(8, 16), 0u);
  EXPECT_EQ(BackPixel(24, 2), 0u);
  EXPECT_EQ(BackPixel(24, 29), 0u);
}

TEST_F(EffectDeviceTest, BadEffectsAreRefusedWithTheirMessages) {
  std::string errors;
  // An undeclared name inside a pass shader: the compiler's message comes back.
  const char* undeclared =
      "float4 PS() : COLOR { return Missing; }\n"
      "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
  EXPECT_EQ(gu::Effect::Create(device_, undeclared, "bad.fx", &errors), nullptr);
  EXPECT_NE(errors.find("Missing"), std::string::npos) << errors;
  errors.clear();
  EXPECT_EQ(gu::Effect::Create(device_, "technique T { pass P { ", "cut.fx", &errors), nullptr);
  EXPECT_NE(errors.find("cut.fx(1): error"), std::string::npos) << errors;
  errors.clear();
  EXPECT_EQ(gu::Effect::CreateFromFile(device_, "/nonexistent/effect.fx", &errors), nullptr);
  EXPECT_FALSE(errors.empty());
  // An entry point that does not exist.
  errors.clear();
  EXPECT_EQ(gu::Effect::Create(device_, "technique T { pass P { VertexShader = compile vs_2_0 Nope(); } }", "e.fx",
                               &errors),
            nullptr);
  EXPECT_FALSE(errors.empty());
  // Through the effect loader, the found file that faulted the compiler is refused the same way.
  errors.clear();
  EXPECT_EQ(gu::Effect::Create(device_,
                               "float4x4 WorldViewProj : WORLDVIEWPROJECTIONfloat4x4 Wvp;\n"
                               "float4 Cfloat4x4 Wvp;\n"
                               "float4 VS(float4 p : POSITION) : POSITION { return mul(p, WorldViewProj); }\n"
                               "technique T { pass P { VertexShader = compile vs_2_0 VS(); } }\n",
                               "found.fx", &errors),
            nullptr);
  EXPECT_NE(errors.find("found.fx(2): error X3000: redefinition of 'Wvp'"), std::string::npos) << errors;
}

// Each stage keeps registers for the globals it reads only (vertex shaders have 256, pixel
// shaders 224): a 60-bone palette (240 registers) read by the vertex shader leaves the pixel
// shader the tint declared after it, and both read the right values. A vertex stage reading 260
// registers is refused.
TEST_F(EffectDeviceTest, EachStageKeepsRegistersForWhatItReads) {
  const std::string text =
      "float4x4 Wvp : WorldViewProjection;\n"
      "float4x4 Bones[60] : BoneMatrixPalette;\n"
      "float4 Tint = {1.0, 0.5, 0.25, 1.0};\n"
      "float4 VS(float4 p : POSITION, float4 b : TEXCOORD2) : POSITION {\n"
      "  return mul(mul(p, Bones[int(b.x + 0.5)]), Wvp);\n"
      "}\n"
      "float4 PS() : COLOR { return Tint; }\n"
      "technique T { pass P { CullMode = None; ZEnable = false;\n"
      "  VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n";
  std::string errors;
  auto effect = gu::Effect::Create(device_, text, "palette.fx", &errors);
  ASSERT_NE(effect, nullptr) << errors;
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<float> bones;
  for (int i = 0; i < 60; ++i) bones.insert(bones.end(), identity, identity + 16);
  const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
  std::copy(half, half + 16, bones.begin() + 59 * 16);  // the last bone halves and moves right
  EXPECT_TRUE(effect->SetMatrixArray(effect->ParameterBySemantic("bonematrixpalette"), bones.data(), 60));
  EXPECT_TRUE(effect->SetMatrix(effect->ParameterBySemantic("worldviewprojection"), identity));

  struct Vertex { float x, y, z, u0, v0, u1, v1, bone, unused; };
  const Vertex quad[4] = {{-1, -1, 0.5f, 0, 0, 0, 0, 59, 0}, {-1, 1, 0.5f, 0, 0, 0, 0, 59, 0},
                          {1, -1, 0.5f, 0, 0, 0, 0, 59, 0}, {1, 1, 0.5f, 0, 0, 0, 0, 59, 0}};
  DrawStrip(*effect, gfx::kFvfXyz | gfx::kFvfTex3, quad);
  const uint32_t centre = BackPixel(24, 16);
  EXPECT_NEAR(int(centre >> 16), 0xFF, 1);
  EXPECT_NEAR(int((centre >> 8) & 0xFF), 0x80, 1);
  EXPECT_NEAR(int(centre & 0xFF), 0x40, 1);
  EXPECT_EQ(BackPixel(8, 16), 0u);  // the bone moved the quad: it is not the identity's

  std::string wide = text;
  wide.replace(wide.find("Bones[60]"), 9, "Bones[64]");
  errors.clear();
  EXPECT_EQ(gu::Effect::Create(device_, wide, "wide.fx", &errors), nullptr);
  EXPECT_NE(errors.find("too many constant registers"), std::string::npos) << errors;
}

}  // namespace
