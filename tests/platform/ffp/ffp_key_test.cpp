// The key builder and the layout decoders: equal programs get equal keys, and the reductions
// Direct3D 9 makes (unbound textures, disabled stages, missing vertex colours) happen in the key.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/fixed_function.h"

namespace {

using namespace platform::gfx;

// Checks what ffp::BuildKey keeps of the device state, and what the two layout decoders read from
// an FVF code or a vertex declaration. State holds the raw state tables with a working baseline
// and lets `in` refer to them, so a test edits entries in place and calls Key() again to see the
// result. Expectations look at single key fields or compare two whole keys; nothing is drawn. A
// copied State would still refer to the arrays of its source, so each test builds its own.
struct State {
  uint32_t rs[kRenderStateCount] = {};
  uint32_t tss[kMaxTextureStages][kTextureStageStateCount] = {};
  uint32_t samplers[kMaxSamplers][kSamplerStateCount] = {};
  Light lights[8] = {};
  ffp::Inputs in;

  // Whatever is not set here stays 0, so a test that wants fog, blending or an alpha test switches
  // it on itself. The sources ask for COLOR1 and COLOR2 although the layout below carries no
  // colours, which the material source test relies on.
  State() {
    rs[kRsLighting] = 1, rs[kRsColorVertex] = 1, rs[kRsDiffuseMaterialSource] = kMcsColor1;
    rs[kRsSpecularMaterialSource] = kMcsColor2, rs[kRsClipping] = 1, rs[kRsShadeMode] = kShadeGouraud;
    for (uint32_t i = 0; i < 8; ++i) {
      tss[i][kTssColorOp] = i == 0 ? kTopModulate : kTopDisable;
      tss[i][kTssAlphaOp] = i == 0 ? kTopSelectArg1 : kTopDisable;
      tss[i][kTssColorArg1] = tss[i][kTssAlphaArg1] = kTaTexture;
      tss[i][kTssColorArg2] = tss[i][kTssAlphaArg2] = kTaCurrent;
      // Stage i reads coordinate set i; left at 0, the stages would share set 0.
      tss[i][kTssTexCoordIndex] = i;
    }
    in.renderStates = rs;
    in.stageStates = tss;
    in.samplerStates = samplers;
    in.layout = ffp::LayoutFromFvf(kFvfXyz | kFvfNormal | kFvfTex1);
  }
  ffp::Key Key() { return ffp::BuildKey(in); }
};

TEST(FfpLayout, FvfComponentsAndTexCoordSizes) {
  const uint32_t fvf = kFvfXyzB3 | kFvfLastBetaUByte4 | kFvfNormal | kFvfPSize | kFvfDiffuse | kFvfTex3 |
                       FvfTexCoordSize1(0) | FvfTexCoordSize3(1) | FvfTexCoordSize4(2);
  const ffp::VertexLayout l = ffp::LayoutFromFvf(fvf);
  EXPECT_FALSE(l.pretransformed);
  EXPECT_EQ(l.blendWeights, 2);  // the last beta holds indices
  EXPECT_TRUE(l.normal && l.pointSize && l.diffuse);
  EXPECT_FALSE(l.specular);
  ASSERT_EQ(l.texCoordSets, 3);
  EXPECT_EQ(l.texCoordSize[0], 1);
  EXPECT_EQ(l.texCoordSize[1], 3);
  EXPECT_EQ(l.texCoordSize[2], 4);
  EXPECT_TRUE(ffp::LayoutFromFvf(kFvfXyzRhw | kFvfDiffuse | kFvfTex1).pretransformed);
  EXPECT_EQ(ffp::LayoutFromFvf(kFvfXyz | kFvfTex8 | kFvfTex1).texCoordSets, 8);  // a 9 count is capped
}

TEST(FfpLayout, DeclarationUsages) {
  // COLOR usage index 0 is the diffuse colour and index 1 the specular.
  const VertexElement elements[] = {
      {0, 0, kDeclFloat4, 0, kDeclUsagePositionT, 0}, {0, 16, kDeclColor, 0, kDeclUsageColor, 0},
      {0, 20, kDeclColor, 0, kDeclUsageColor, 1},     {0, 24, kDeclFloat3, 0, kDeclUsageTexCoord, 2},
      {1, 0, kDeclFloat3, 0, kDeclUsageNormal, 0},  // stream 1 is not read
      kDeclEnd};
  const ffp::VertexLayout l = ffp::LayoutFromDeclaration(elements);
  EXPECT_TRUE(l.pretransformed && l.diffuse && l.specular);
  EXPECT_FALSE(l.normal);
  // The count is the highest usage index plus one, 2 + 1 = 3, so a gap still counts as a set and
  // shows by its size of 0.
  EXPECT_EQ(l.texCoordSets, 3);
  EXPECT_EQ(l.texCoordSize[0], 0);  // sets 0 and 1 are missing
  EXPECT_EQ(l.texCoordSize[2], 3);
}

TEST(FfpKey, UnusedArgumentsAndStagesDoNotSplitPrograms) {
  State a, b;
  // Bound, because a stage reading an unbound texture is reduced to CURRENT, which would hide the
  // ARG2 change at the end.
  a.in.textures[0] = b.in.textures[0] = ffp::TextureKind::k2D;
  b.tss[0][kTssColorArg0] = kTaTFactor;  // MODULATE does not read ARG0
  b.tss[1][kTssColorArg1] = kTaSpecular;  // stage 1 is disabled
  b.tss[3][kTssColorOp] = kTopAdd;        // behind the disabled stage 1
  b.rs[kRsFogStart] = 1234;               // a uniform, not a program difference
  b.in.textures[5] = ffp::TextureKind::kCube;
  EXPECT_TRUE(a.Key() == b.Key());
  EXPECT_EQ(a.Key().Hash(), b.Key().Hash());
  // MODULATE does read ARG2, so this edit has to split the keys. Only the keys are compared:
  // different keys may still share a hash.
  b.tss[0][kTssColorArg2] = kTaTFactor;
  EXPECT_FALSE(a.Key() == b.Key());
}

TEST(FfpKey, StageReadingAnUnboundTexturePassesCurrentOn) {
  State s;
  s.tss[0][kTssColorOp] = kTopAdd;  // ADD(TEXTURE, CURRENT) with nothing bound
  ffp::Key k = s.Key();
  EXPECT_EQ(k.stageCount, 1);
  EXPECT_EQ(k.stages[0].colorOp, kTopSelectArg1);
  EXPECT_EQ(k.stages[0].colorArg1, kTaCurrent);
  EXPECT_EQ(k.stages[0].alphaOp, kTopSelectArg1);
  EXPECT_EQ(k.stages[0].alphaArg1, kTaCurrent);
  EXPECT_EQ(k.stages[0].texture, 0);
  // A stage that does not read its texture keeps its operation.
  s.tss[0][kTssColorOp] = kTopModulate2x;
  s.tss[0][kTssColorArg1] = kTaDiffuse;
  s.tss[0][kTssColorArg2] = kTaTFactor | kTaComplement;
  // Alpha still selects the unbound texture here, so the colour keeping its operation shows that
  // the two are reduced separately.
  k = s.Key();
  EXPECT_EQ(k.stages[0].colorOp, kTopModulate2x);
  EXPECT_EQ(k.stages[0].colorArg2, kTaTFactor | kTaComplement);
  // BLENDTEXTUREALPHA reads the texture's alpha even with no TEXTURE argument.
  s.tss[0][kTssColorOp] = kTopBlendTextureAlpha;
  EXPECT_EQ(s.Key().stages[0].colorOp, kTopSelectArg1);
}

// The specular colour goes into the diffuse one per vertex only where the stages leave CURRENT's
// colour the diffuse colour and read no specular.
TEST(FfpKey, SpecularJoinsTheDiffuseColourOnlyWhereTheStagesPassItOn) {
  // A row rewrites one stage: `bound` binds a 2D texture to it, `specular` goes into
  // SPECULARENABLE and `joins` is the flag expected in the key.
  struct Case {
    const char* what;
    uint32_t stage, colorOp, arg1, arg2, alphaArg1, result;
    bool bound, specular, joins;
  } cases[] = {
      {"texture times current, nothing bound", 0, kTopModulate, kTaTexture, kTaCurrent, kTaDiffuse, kTaCurrent, false, true, true},
      {"texture times current, bound", 0, kTopModulate, kTaTexture, kTaCurrent, kTaDiffuse, kTaCurrent, true, true, false},
      {"specular off", 0, kTopSelectArg1, kTaDiffuse, kTaCurrent, kTaDiffuse, kTaCurrent, false, false, false},
      {"diffuse as the second argument", 0, kTopSelectArg2, kTaTFactor, kTaDiffuse, kTaDiffuse, kTaCurrent, false, true, true},
      {"complemented diffuse", 0, kTopSelectArg1, kTaDiffuse | kTaComplement, kTaCurrent, kTaDiffuse, kTaCurrent, false, true, false},
      {"diffuse alpha as colour", 0, kTopSelectArg1, kTaDiffuse | kTaAlphaReplicate, kTaCurrent, kTaDiffuse, kTaCurrent, false, true, false},
      {"the factor", 0, kTopSelectArg1, kTaTFactor, kTaCurrent, kTaDiffuse, kTaCurrent, false, true, false},
      {"alpha reads specular", 0, kTopSelectArg1, kTaDiffuse, kTaCurrent, kTaSpecular, kTaCurrent, false, true, false},
      {"a second stage keeps current", 1, kTopSelectArg1, kTaCurrent, kTaTFactor, kTaCurrent, kTaCurrent, false, true, true},
      {"a second stage changes it", 1, kTopModulate, kTaCurrent, kTaTFactor, kTaCurrent, kTaCurrent, false, true, false},
      {"a second stage writes temp", 1, kTopModulate, kTaCurrent, kTaTFactor, kTaCurrent, kTaTemp, false, true, true},
  };
  // In the first row the unbound texture reduces MODULATE to CURRENT, which at stage 0 is the
  // diffuse colour, so the specular may join. With the texture bound the product is no longer the
  // diffuse colour, and a specular added per vertex would be multiplied by the texture as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State s;
    s.rs[kRsSpecularEnable] = c.specular;
    // Stage 0 passes the diffuse colour on before the row is written over its stage, so a row for
    // stage 1 finds the diffuse colour in CURRENT.
    s.tss[0][kTssColorOp] = kTopSelectArg1, s.tss[0][kTssColorArg1] = kTaDiffuse;
    s.tss[0][kTssAlphaArg1] = kTaDiffuse;
    uint32_t* stage = s.tss[c.stage];
    stage[kTssColorOp] = c.colorOp, stage[kTssColorArg1] = c.arg1, stage[kTssColorArg2] = c.arg2;
    // A stage whose result goes to TEMP leaves CURRENT alone, which is why the last row joins
    // although it multiplies.
    stage[kTssAlphaOp] = kTopSelectArg1, stage[kTssAlphaArg1] = c.alphaArg1, stage[kTssResultArg] = c.result;
    if (c.bound) s.in.textures[c.stage] = ffp::TextureKind::k2D;
    EXPECT_EQ(s.Key().specularInDiffuse, c.joins);
  }
}

// A vertex colour source survives only while COLORVERTEX is on and the layout carries that colour;
// otherwise the key says material.
TEST(FfpKey, MaterialSourcesFallBackWhenTheVertexLacksTheColour) {
  State s;
  s.rs[kRsAmbientMaterialSource] = kMcsColor1;
  s.rs[kRsEmissiveMaterialSource] = kMcsColor2;
  ffp::Key k = s.Key();  // no diffuse, no specular in the vertex
  EXPECT_EQ(k.diffuseSource, kMcsMaterial);
  EXPECT_EQ(k.ambientSource, kMcsMaterial);
  EXPECT_EQ(k.emissiveSource, kMcsMaterial);
  // Only the diffuse arrives, so the sources asking for COLOR1 get it while the specular one,
  // asking for COLOR2, stays on the material.
  s.in.layout.diffuse = true;
  k = s.Key();
  EXPECT_EQ(k.diffuseSource, kMcsColor1);
  EXPECT_EQ(k.ambientSource, kMcsColor1);
  EXPECT_EQ(k.specularSource, kMcsMaterial);
  s.rs[kRsColorVertex] = 0;
  EXPECT_EQ(s.Key().diffuseSource, kMcsMaterial);
}

TEST(FfpKey, PretransformedVerticesBypassTransformLightingAndFog) {
  State s;
  s.in.layout = ffp::LayoutFromFvf(kFvfXyzRhw | kFvfDiffuse | kFvfTex1);
  // Fog, blending, a light and generated coordinates are asked for, so the values below are
  // reductions and not the baseline.
  s.rs[kRsFogEnable] = 1, s.rs[kRsFogVertexMode] = kFogLinear, s.rs[kRsVertexBlend] = kVbf2Weights;
  s.lights[0].type = kLightDirectional;
  const Light* light = &s.lights[0];
  s.in.lights[0] = light, s.in.lightCount = 1;
  s.in.textures[0] = ffp::TextureKind::k2D;
  s.tss[0][kTssTexCoordIndex] = kTciCameraSpaceNormal;
  s.tss[0][kTssTextureTransformFlags] = kTtffCount3 | kTtffProjected;
  const ffp::Key k = s.Key();
  EXPECT_TRUE(k.pretransformed);
  EXPECT_FALSE(k.lighting);
  EXPECT_EQ(k.lightCount, 0);
  EXPECT_EQ(k.fogVertexMode, 0);
  EXPECT_EQ(k.blendMatrices, 1);
  EXPECT_EQ(k.stages[0].coordSource, 0);     // no generation without a transform
  EXPECT_EQ(k.stages[0].transformCount, 0);  // and no matrix
}

TEST(FfpKey, LightsFogBlendAndAlphaTest) {
  State s;
  // The bad type sits between two good ones, so the key has to close the gap: lights 0 and 2
  // become entries 0 and 1.
  s.lights[0].type = kLightSpot, s.lights[1].type = 99, s.lights[2].type = kLightPoint;
  for (int i = 0; i < 3; ++i) s.in.lights[i] = &s.lights[i];
  s.in.lightCount = 3;
  s.rs[kRsFogEnable] = 1, s.rs[kRsFogVertexMode] = kFogExp, s.rs[kRsFogTableMode] = kFogLinear;
  s.rs[kRsVertexBlend] = kVbf3Weights;
  s.in.layout.blendWeights = 2;  // fewer than asked: only those are used
  s.rs[kRsAlphaTestEnable] = 1, s.rs[kRsAlphaFunc] = kCmpAlways;
  ffp::Key k = s.Key();
  ASSERT_EQ(k.lightCount, 2);  // the bad type is skipped
  EXPECT_EQ(k.lightTypes[0], kLightSpot);
  EXPECT_EQ(k.lightTypes[1], kLightPoint);
  EXPECT_EQ(k.fogTableMode, kFogLinear);  // table fog wins
  EXPECT_EQ(k.fogVertexMode, 0);
  // Two weights mix three matrices, the last one weighted by 1 minus the others. The three weights
  // asked for would have taken four.
  EXPECT_EQ(k.blendMatrices, 3);
  EXPECT_EQ(k.alphaFunc, 0);  // ALWAYS needs no test
  s.rs[kRsAlphaFunc] = kCmpGreaterEqual;
  s.rs[kRsLighting] = 0;
  k = s.Key();
  EXPECT_EQ(k.alphaFunc, kCmpGreaterEqual);
  EXPECT_EQ(k.lightCount, 0);
}

// `projected` holds the number of the component to divide by, and 0 stands for no division.
TEST(FfpKey, ProjectedDividesByTheLastCountedComponent) {
  State s;
  s.in.textures[0] = ffp::TextureKind::k2D;
  s.in.layout = ffp::LayoutFromFvf(kFvfXyz | kFvfTex1 | FvfTexCoordSize3(0));
  s.tss[0][kTssTextureTransformFlags] = kTtffProjected;  // no matrix: the set's own size
  EXPECT_EQ(s.Key().stages[0].projected, 3);
  // The set has three components but the matrix puts out four, so the count decides over the set's
  // size.
  s.tss[0][kTssTextureTransformFlags] = kTtffCount4 | kTtffProjected;
  EXPECT_EQ(s.Key().stages[0].projected, 4);
  EXPECT_EQ(s.Key().stages[0].transformCount, 4);
  s.tss[0][kTssTextureTransformFlags] = kTtffCount1 | kTtffProjected;  // nothing to divide
  EXPECT_EQ(s.Key().stages[0].projected, 0);
}

}  // namespace
