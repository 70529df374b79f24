// The texture stage cascade on a pretransformed quad with known diffuse, texture, factor and
// specular colours: every operation, every argument and modifier, chains through TEMP, and stages
// that read a texture with none bound.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "ffp_fixture.h"

namespace ffptest {
namespace {

constexpr uint32_t kDiffuse = 0x99CC6633, kTexel = 0x80336699, kFactor = 0x40FF8000, kSpecular = 0x20A01060;
constexpr uint32_t kConstant = 0xC0204080;

struct C4 {
  float c[4];  // r, g, b, a
};
C4 Unpack(uint32_t argb) {
  return {{((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
           (argb >> 24) / 255.0f}};
}

// Direct3D 9's operation on one channel; `a1Alpha` is the first argument's alpha.
float Reference(uint32_t op, float a0, float a1, float a2, float a1Alpha) {
  const float diffuseA = Unpack(kDiffuse).c[3], textureA = Unpack(kTexel).c[3], factorA = Unpack(kFactor).c[3];
  const float currentA = diffuseA;  // CURRENT on stage 0 is the diffuse colour
  switch (op) {
    case kTopSelectArg1: return a1;
    case kTopSelectArg2: return a2;
    case kTopModulate: return a1 * a2;
    case kTopModulate2x: return 2 * a1 * a2;
    case kTopModulate4x: return 4 * a1 * a2;
    case kTopAdd: return a1 + a2;
    case kTopAddSigned: return a1 + a2 - 0.5f;
    case kTopAddSigned2x: return 2 * (a1 + a2 - 0.5f);
    case kTopSubtract: return a1 - a2;
    case kTopAddSmooth: return a1 + a2 * (1 - a1);
    case kTopBlendDiffuseAlpha: return a1 * diffuseA + a2 * (1 - diffuseA);
    case kTopBlendTextureAlpha: return a1 * textureA + a2 * (1 - textureA);
    case kTopBlendFactorAlpha: return a1 * factorA + a2 * (1 - factorA);
    case kTopBlendTextureAlphaPm: return a1 + a2 * (1 - textureA);
    case kTopBlendCurrentAlpha: return a1 * currentA + a2 * (1 - currentA);
    case kTopPremodulate: return a1;  // no texture on the next stage
    case kTopModulateAlphaAddColor: return a1 + a1Alpha * a2;
    case kTopModulateColorAddAlpha: return a1 * a2 + a1Alpha;
    case kTopModulateInvAlphaAddColor: return (1 - a1Alpha) * a2 + a1;
    case kTopModulateInvColorAddAlpha: return (1 - a1) * a2 + a1Alpha;
    case kTopMultiplyAdd: return a0 + a1 * a2;
    case kTopLerp: return a0 * a1 + (1 - a0) * a2;
    default: return -1;
  }
}

int Channel(const Rgba& p, int c) { return c == 0 ? p.r : c == 1 ? p.g : c == 2 ? p.b : p.a; }

class FfpStages : public FfpTest {
 protected:
  void SetUp() override {
    FfpTest::SetUp();
    rs_[kRsTextureFactor] = kFactor;
    tss_[0][kTssConstant] = kConstant;
  }
  // A full-target quad with the test colours as diffuse and specular.
  Rgba DrawAndProbe() {
    layout_ = ffp::LayoutFromFvf(kFvfXyzRhw | kFvfDiffuse | kFvfSpecular | kFvfTex1);
    const float e = kSize - 0.5f;
    std::vector<Vertex> quad = {Pre(-0.5f, -0.5f), Pre(e, -0.5f), Pre(-0.5f, e), Pre(e, e)};
    for (Vertex& v : quad) v.diffuse = kDiffuse, v.specular = kSpecular;
    EXPECT_TRUE(Draw(GL_TRIANGLE_STRIP, quad)) << cache_->LastError();
    return Pixel(20, 20);
  }
  static Rgba Expected(const C4& v) {
    return {To255(v.c[0]), To255(v.c[1]), To255(v.c[2]), To255(v.c[3])};
  }
};

TEST_F(FfpStages, EveryOperationOnColourAndAlpha) {
  MakeSolidTexture(0, kTexel);
  const C4 a0 = Unpack(kFactor), a1 = Unpack(kTexel), a2 = Unpack(kDiffuse);
  for (uint32_t op = kTopSelectArg1; op <= kTopLerp; ++op) {
    SCOPED_TRACE("operation " + std::to_string(op));
    uint32_t* s = tss_[0];
    s[kTssColorOp] = s[kTssAlphaOp] = op;
    s[kTssColorArg0] = s[kTssAlphaArg0] = kTaTFactor;
    s[kTssColorArg1] = s[kTssAlphaArg1] = kTaTexture;
    s[kTssColorArg2] = s[kTssAlphaArg2] = kTaDiffuse;
    C4 want;
    if (op == kTopBumpEnvMap || op == kTopBumpEnvMapLuminance) {
      want = a2;  // passes the current colour on
    } else if (op == kTopDotProduct3) {
      float dot = 0;
      for (int c = 0; c < 3; ++c) dot += (a1.c[c] - 0.5f) * (a2.c[c] - 0.5f);
      want = {{4 * dot, 4 * dot, 4 * dot, 4 * dot}};  // into alpha too
    } else {
      for (int c = 0; c < 4; ++c) want.c[c] = Reference(op, a0.c[c], a1.c[c], a2.c[c], c < 3 ? a1.c[3] : a1.c[3]);
    }
    ExpectNear(DrawAndProbe(), Expected(want), 2);
  }
}

TEST_F(FfpStages, ArgumentsAndModifiers) {
  MakeSolidTexture(0, kTexel);
  const std::pair<uint32_t, uint32_t> sources[] = {{kTaDiffuse, kDiffuse}, {kTaCurrent, kDiffuse},
                                                   {kTaTexture, kTexel},   {kTaTFactor, kFactor},
                                                   {kTaSpecular, kSpecular}, {kTaTemp, 0},
                                                   {kTaConstant, kConstant}};
  for (const auto& [source, argb] : sources) {
    for (uint32_t modifiers : {0u, uint32_t(kTaComplement), uint32_t(kTaAlphaReplicate),
                               uint32_t(kTaComplement | kTaAlphaReplicate)}) {
      SCOPED_TRACE("argument " + std::to_string(source | modifiers));
      tss_[0][kTssColorOp] = tss_[0][kTssAlphaOp] = kTopSelectArg1;
      tss_[0][kTssColorArg1] = tss_[0][kTssAlphaArg1] = source | modifiers;
      C4 v = Unpack(argb);
      if (modifiers & kTaAlphaReplicate) v = {{v.c[3], v.c[3], v.c[3], v.c[3]}};
      if (modifiers & kTaComplement)
        for (float& c : v.c) c = 1 - c;
      ExpectNear(DrawAndProbe(), Expected(v), 1);
    }
  }
}

TEST_F(FfpStages, ChainsThroughTempAndResultArg) {
  MakeSolidTexture(0, kTexel);
  const C4 d = Unpack(kDiffuse), t = Unpack(kTexel), f = Unpack(kFactor);
  // Stage 0 puts texture x diffuse into TEMP, stage 1 selects the factor, stage 2 adds TEMP to it.
  uint32_t* s0 = tss_[0];
  s0[kTssColorOp] = s0[kTssAlphaOp] = kTopModulate;
  s0[kTssColorArg1] = s0[kTssAlphaArg1] = kTaTexture;
  s0[kTssColorArg2] = s0[kTssAlphaArg2] = kTaDiffuse;
  s0[kTssResultArg] = kTaTemp;
  uint32_t* s1 = tss_[1];
  s1[kTssColorOp] = s1[kTssAlphaOp] = kTopSelectArg1;
  s1[kTssColorArg1] = s1[kTssAlphaArg1] = kTaTFactor;
  uint32_t* s2 = tss_[2];
  s2[kTssColorOp] = s2[kTssAlphaOp] = kTopAdd;
  s2[kTssColorArg1] = s2[kTssAlphaArg1] = kTaTemp;
  s2[kTssColorArg2] = s2[kTssAlphaArg2] = kTaCurrent;
  C4 want;
  for (int c = 0; c < 4; ++c) want.c[c] = t.c[c] * d.c[c] + f.c[c];
  ExpectNear(DrawAndProbe(), Expected(want), 2, "TEMP chain");

  // A last stage writing only TEMP leaves CURRENT as the stage before made it.
  s2[kTssResultArg] = kTaTemp;
  ExpectNear(DrawAndProbe(), Expected(f), 1, "last stage into TEMP");

  // The first disabled stage ends the chain even when later ones are set.
  s1[kTssColorOp] = kTopDisable;
  s2[kTssResultArg] = kTaCurrent;
  ExpectNear(DrawAndProbe(), Expected(d), 1, "disabled stage 1");  // stage 0 wrote TEMP only
}

TEST_F(FfpStages, UnboundTexturesReadAsDirect3D9Does) {
  const C4 d = Unpack(kDiffuse), t = Unpack(kTexel);
  // An untextured primitive: MODULATE(TEXTURE, DIFFUSE) with nothing bound shows the diffuse colour.
  ExpectNear(DrawAndProbe(), Expected(d), 1, "untextured");

  // A map face with a base texture and no lightmap: stage 1 MODULATE(TEXTURE, CURRENT) passes the
  // base colour on.
  MakeSolidTexture(0, kTexel);
  tss_[0][kTssColorArg2] = kTaDiffuse;
  tss_[1][kTssColorOp] = kTopModulate;
  tss_[1][kTssColorArg1] = kTaTexture;
  tss_[1][kTssColorArg2] = kTaCurrent;
  tss_[1][kTssAlphaOp] = kTopSelectArg1;
  tss_[1][kTssAlphaArg1] = kTaTexture;
  C4 want = {{t.c[0] * d.c[0], t.c[1] * d.c[1], t.c[2] * d.c[2], t.c[3]}};
  ExpectNear(DrawAndProbe(), Expected(want), 2, "texture x missing lightmap");

  // The same holds for operations where "white" would differ: ADD of a missing detail texture.
  tss_[1][kTssColorOp] = kTopAdd;
  ExpectNear(DrawAndProbe(), Expected(want), 2, "missing detail texture");
  EXPECT_EQ(cache_->CompileCount(), 2u);  // both reduce to the same program
}

TEST_F(FfpStages, SpecularIsAddedAfterTheStages) {
  tss_[0][kTssColorOp] = kTopSelectArg1, tss_[0][kTssColorArg1] = kTaDiffuse;
  tss_[0][kTssAlphaOp] = kTopSelectArg1, tss_[0][kTssAlphaArg1] = kTaDiffuse;
  rs_[kRsSpecularEnable] = 1;
  const C4 d = Unpack(kDiffuse), s = Unpack(kSpecular);
  C4 want = {{std::min(1.0f, d.c[0] + s.c[0]), std::min(1.0f, d.c[1] + s.c[1]), std::min(1.0f, d.c[2] + s.c[2]), d.c[3]}};
  ExpectNear(DrawAndProbe(), Expected(want), 1);
}

// Where the stages pass the diffuse colour on, the specular colour is added to it per vertex and
// the sum interpolated; the pixels must be those of the add after the stages. The corners' sums
// cross 1 inside the triangles, where clamping per vertex would darken them.
TEST_F(FfpStages, SpecularAddedPerVertexGivesThePixelsOfTheAddAfterTheStages) {
  layout_ = ffp::LayoutFromFvf(kFvfXyzRhw | kFvfDiffuse | kFvfSpecular | kFvfTex1);
  const float e = kSize - 0.5f;
  std::vector<Vertex> quad = {Pre(-0.5f, -0.5f), Pre(e, -0.5f), Pre(-0.5f, e), Pre(e, e)};
  const uint32_t diffuse[4] = {0xFFF01008, 0xFF2080FF, 0xFFC0C000, 0xFF000040};
  const uint32_t specular[4] = {0xFFE0E000, 0xFF100000, 0xFF000000, 0xFFFFFF40};
  for (int i = 0; i < 4; ++i) quad[i].diffuse = diffuse[i], quad[i].specular = specular[i];
  rs_[kRsSpecularEnable] = 1;
  rs_[kRsTextureFactor] = 0xFFFFFFFF;
  tss_[0][kTssAlphaOp] = kTopSelectArg1, tss_[0][kTssAlphaArg1] = kTaDiffuse;
  auto draw = [&](uint32_t colorOp, uint32_t arg1, uint32_t arg2, bool perVertex) {
    tss_[0][kTssColorOp] = colorOp, tss_[0][kTssColorArg1] = arg1, tss_[0][kTssColorArg2] = arg2;
    EXPECT_EQ(ffp::BuildKey(MakeInputs(false)).specularInDiffuse, perVertex);
    EXPECT_TRUE(Draw(GL_TRIANGLE_STRIP, quad)) << cache_->LastError();
    std::vector<Rgba> pixels;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) pixels.push_back(Pixel(x, y));
    return pixels;
  };
  // The diffuse colour times a white factor is the same colour through a stage that changes it.
  const std::vector<Rgba> afterStages = draw(kTopModulate, kTaDiffuse, kTaTFactor, false);
  for (auto [arg1, arg2] : {std::pair<uint32_t, uint32_t>{kTaDiffuse, kTaTFactor}, {kTaCurrent, kTaTFactor}}) {
    SCOPED_TRACE(arg1);
    const std::vector<Rgba> perVertex = draw(kTopSelectArg1, arg1, arg2, true);
    int worst = 0;
    for (size_t i = 0; i < perVertex.size(); ++i)
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(Channel(perVertex[i], c) - Channel(afterStages[i], c)));
    EXPECT_LE(worst, 1);
  }
}

}  // namespace
}  // namespace ffptest
