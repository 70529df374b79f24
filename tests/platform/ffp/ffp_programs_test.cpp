// Every kind of generated program compiles and links in a GL 3.3 core context, and the cache
// builds each key once.
#include <functional>
#include <string>

#include "ffp_fixture.h"

namespace ffptest {
namespace {

// Checks the shader program cache by walking fixed-function state combinations through it. The
// first three tests write fixture state directly, then go through ExpectBuilds, which binds a
// program without drawing, so they judge compiling and linking rather than pixels. The last two
// draw quads and pair pixel reads with the cache's compile count, to tell a reused program from a
// new one and a fresh uniform from a stale one. The tests share the fixture's state arrays, layout
// and generation counters, so what one step sets stays in force until it is overwritten or reset.
class FfpPrograms : public FfpTest {
 protected:
  void ExpectBuilds(const std::string& what, bool points = false) {
    // The tests write the state arrays directly, so the counters have to be advanced here for the
    // cache to notice the changes.
    if (autoBump_) BumpAll();
    // A non-fatal check, so one failing combination is reported by its label and the remaining
    // ones still run.
    EXPECT_TRUE(cache_->Bind(MakeInputs(points))) << what << "\n" << cache_->LastError();
  }
  void UseLitLayout() {
    // Set 0 keeps the default two coordinates and set 1 has three, so both sizes are covered.
    layout_ = ffp::LayoutFromFvf(kFvfXyz | kFvfNormal | kFvfDiffuse | kFvfSpecular | kFvfTex2 | FvfTexCoordSize3(1));
  }
};

TEST_F(FfpPrograms, EveryStageOperationAndArgument) {
  layout_ = ffp::LayoutFromFvf(kFvfXyzRhw | kFvfDiffuse | kFvfSpecular | kFvfTex2);
  kinds_[0] = kinds_[1] = ffp::TextureKind::k2D;
  // Relies on the operation values being contiguous; both ends are included.
  for (uint32_t op = kTopSelectArg1; op <= kTopLerp; ++op) {
    ResetStates();
    // Set again after the reset, so each operation starts from the same layout and texture kinds.
    layout_ = ffp::LayoutFromFvf(kFvfXyzRhw | kFvfDiffuse | kFvfSpecular | kFvfTex2);
    kinds_[0] = kinds_[1] = ffp::TextureKind::k2D;
    tss_[0][kTssColorOp] = tss_[0][kTssAlphaOp] = op;
    tss_[0][kTssColorArg0] = kTaTFactor;
    tss_[1][kTssColorOp] = kTopModulate, tss_[1][kTssAlphaOp] = op;  // PREMODULATE reads stage 1
    ExpectBuilds("operation " + std::to_string(op));
  }
  // There is no reset in this loop: stage 1 keeps the operations left by the last pass above, so
  // it still consumes what stage 0 produces.
  for (uint32_t source = kTaDiffuse; source <= kTaConstant; ++source) {
    for (uint32_t modifiers : {0u, uint32_t(kTaComplement), uint32_t(kTaAlphaReplicate),
                               uint32_t(kTaComplement | kTaAlphaReplicate)}) {
      tss_[0][kTssColorOp] = tss_[0][kTssAlphaOp] = kTopMultiplyAdd;
      // The source sits in different slots for colour and alpha, so one build covers it both as
      // argument 0 and as argument 2.
      tss_[0][kTssColorArg0] = tss_[0][kTssAlphaArg2] = source | modifiers;
      // For TEMP the stage reads and writes the same register; other sources write to CURRENT.
      tss_[0][kTssResultArg] = source == kTaTemp ? kTaTemp : kTaCurrent;
      ExpectBuilds("argument " + std::to_string(source | modifiers));
    }
  }
}

TEST_F(FfpPrograms, EveryCoordinateSourceTransformAndTextureKind) {
  UseLitLayout();
  const uint32_t sources[] = {0, 1, kTciCameraSpaceNormal, kTciCameraSpacePosition, kTciCameraSpaceReflectionVector,
                              kTciSphereMap, 7 /* a set the vertex lacks */};
  for (ffp::TextureKind kind : {ffp::TextureKind::k2D, ffp::TextureKind::kCube, ffp::TextureKind::kVolume}) {
    for (uint32_t source : sources) {
      // 256 is the projected flag added to a coordinate count, so 259 is three coordinates with
      // projection.
      for (uint32_t flags : {0u, 1u, 2u, 3u, 4u, 256u, 258u, 259u, 260u}) {
        // Cube and volume textures keep only flags 0, 3 and 259. That makes 7 x 9 = 63 builds for
        // 2D and 7 x 3 = 21 for each of the others, 105 in all.
        if (kind != ffp::TextureKind::k2D && flags != 0 && flags != 3 && flags != 259) continue;
        kinds_[0] = kind;
        tss_[0][kTssTexCoordIndex] = source;
        tss_[0][kTssTextureTransformFlags] = flags;
        // Odd flags switch sRGB sampling on, which covers both settings without another loop: 3
        // and 259 have it, 0 and 258 do not.
        samplers_[0][kSampSrgbTexture] = flags & 1;
        ExpectBuilds("kind " + std::to_string(int(kind)) + " source " + std::to_string(source) + " flags " +
                     std::to_string(flags));
      }
    }
  }
}

TEST_F(FfpPrograms, LightingBlendingFogAndOutputVariants) {
  UseLitLayout();
  kinds_[0] = ffp::TextureKind::k2D;
  // The lambdas capture by reference and run only in the loop below, so each one edits the state
  // as it stands after that loop's reset.
  const std::vector<std::pair<std::string, std::function<void()>>> variants = {
      {"directional", [&] { lights_[0].type = kLightDirectional, lightCount_ = 1; }},
      {"point", [&] { lights_[0].type = kLightPoint, lightCount_ = 1; }},
      {"spot, specular, normalised", [&] {
         lights_[0].type = kLightSpot, lightCount_ = 1, rs_[kRsSpecularEnable] = 1, rs_[kRsNormalizeNormals] = 1;
       }},
      {"eight lights, far viewer", [&] {
         // The types run 1, 2, 3, 1, 2, 3, 1, 2, so a single program mixes all three kinds of
         // light.
         for (uint32_t i = 0; i < 8; ++i) lights_[i].type = 1 + i % 3;
         lightCount_ = 8, rs_[kRsLocalViewer] = 0, rs_[kRsSpecularEnable] = 1;
       }},
      {"vertex material sources", [&] {
         // Both vertex colours are available as material sources because the lit layout carries
         // diffuse and specular.
         rs_[kRsAmbientMaterialSource] = kMcsColor1, rs_[kRsEmissiveMaterialSource] = kMcsColor2;
       }},
      {"no normal", [&] { layout_.normal = false, lights_[0].type = kLightPoint, lightCount_ = 1; }},
      {"unlit", [&] { rs_[kRsLighting] = 0; }},
      {"blend 2", [&] { layout_.blendWeights = 1, rs_[kRsVertexBlend] = kVbf1Weights; }},
      {"blend 4", [&] { layout_.blendWeights = 3, rs_[kRsVertexBlend] = kVbf3Weights; }},
      {"vertex fog linear range", [&] {
         rs_[kRsFogEnable] = 1, rs_[kRsFogVertexMode] = kFogLinear, rs_[kRsRangeFogEnable] = 1;
       }},
      {"vertex fog exp", [&] { rs_[kRsFogEnable] = 1, rs_[kRsFogVertexMode] = kFogExp; }},
      {"vertex fog exp2", [&] { rs_[kRsFogEnable] = 1, rs_[kRsFogVertexMode] = kFogExp2; }},
      {"table fog linear", [&] { rs_[kRsFogEnable] = 1, rs_[kRsFogTableMode] = kFogLinear, projection_._34 = 1; }},
      {"table fog exp, depth", [&] { rs_[kRsFogEnable] = 1, rs_[kRsFogTableMode] = kFogExp, projection_._34 = 0; }},
      {"table fog exp2", [&] { rs_[kRsFogEnable] = 1, rs_[kRsFogTableMode] = kFogExp2; }},
      {"clip planes", [&] { rs_[kRsClipPlaneEnable] = 0x3F; }},
      {"flat, srgb write", [&] { rs_[kRsShadeMode] = kShadeFlat, rs_[kRsSrgbWriteEnable] = 1; }},
      {"alpha never", [&] { rs_[kRsAlphaTestEnable] = 1, rs_[kRsAlphaFunc] = kCmpNever; }},
      {"alpha less", [&] { rs_[kRsAlphaTestEnable] = 1, rs_[kRsAlphaFunc] = kCmpLess; }},
      {"alpha equal", [&] { rs_[kRsAlphaTestEnable] = 1, rs_[kRsAlphaFunc] = kCmpEqual; }},
      {"alpha greater equal", [&] { rs_[kRsAlphaTestEnable] = 1, rs_[kRsAlphaFunc] = kCmpGreaterEqual; }},
      {"pretransformed, clip", [&] {
         layout_ = ffp::LayoutFromFvf(kFvfXyzRhw | kFvfDiffuse | kFvfTex1), rs_[kRsClipPlaneEnable] = 1;
       }},
  };
  for (const auto& [name, apply] : variants) {
    ResetStates();
    UseLitLayout();
    kinds_[0] = ffp::TextureKind::k2D;
    // Has to come last: some variants change or replace the layout that was just set.
    apply();
    ExpectBuilds(name);
  }
  for (bool pre : {false, true}) {
    // Bit 0 turns on both the per-vertex size and point sprites, bit 1 turns on distance scaling.
    // Flags 2 therefore means scaling without a size in the vertex.
    for (uint32_t flags : {0u, 1u, 2u, 3u}) {
      ResetStates();
      const uint32_t position = pre ? uint32_t(kFvfXyzRhw) : uint32_t(kFvfXyz);
      const uint32_t size = (flags & 1) ? uint32_t(kFvfPSize) : 0u;
      layout_ = ffp::LayoutFromFvf(position | size | kFvfDiffuse | kFvfTex1);
      kinds_[0] = ffp::TextureKind::k2D;
      rs_[kRsPointSpriteEnable] = flags & 1, rs_[kRsPointScaleEnable] = flags >> 1;
      ExpectBuilds("points " + std::to_string(flags) + (pre ? " pretransformed" : ""), true);
    }
  }
}

TEST_F(FfpPrograms, SameStateCompilesOnceAndUniformChangesCompileNothing) {
  layout_ = ffp::LayoutFromFvf(kFvfXyzRhw | kFvfDiffuse | kFvfTex1);
  tss_[0][kTssColorOp] = kTopSelectArg1, tss_[0][kTssColorArg1] = kTaTFactor;
  rs_[kRsTextureFactor] = 0xFF0000FF;
  ASSERT_TRUE(DrawScreenQuad(0xFFFFFFFF));
  ASSERT_TRUE(DrawScreenQuad(0xFFFFFFFF));
  // The second identical draw must find the first one's program.
  EXPECT_EQ(cache_->CompileCount(), 1u);
  rs_[kRsTextureFactor] = 0xFF00FF00;  // a uniform: same program, new colour
  ASSERT_TRUE(DrawScreenQuad(0xFFFFFFFF));
  EXPECT_EQ(cache_->CompileCount(), 1u);
  ExpectNear(Pixel(10, 10), {0, 255, 0, 255}, 1);
  tss_[0][kTssColorArg1] = kTaDiffuse;  // another program
  ASSERT_TRUE(DrawScreenQuad(0xFFFF0000));
  ExpectNear(Pixel(10, 10), {255, 0, 0, 255}, 1);
  EXPECT_EQ(cache_->CompileCount(), 2u);
  // Back to the first program after the factor changed while the other one was bound.
  tss_[0][kTssColorArg1] = kTaTFactor;
  rs_[kRsTextureFactor] = 0xFF808080;
  ASSERT_TRUE(DrawScreenQuad(0xFFFFFFFF));
  // 0x80 is 128. Green here would mean the first program kept the factor from its previous draw.
  ExpectNear(Pixel(10, 10), {128, 128, 128, 255}, 1);
  EXPECT_EQ(cache_->CompileCount(), 2u);
  EXPECT_EQ(cache_->ProgramCount(), 2u);
}

TEST_F(FfpPrograms, UnchangedGenerationsSkipUploadsAndBumpedOnesReachEveryProgram) {
  // From here on the counters move only where this test moves them.
  autoBump_ = false;
  BumpAll();
  layout_ = ffp::LayoutFromFvf(kFvfXyz | kFvfDiffuse);
  rs_[kRsLighting] = 0;
  const auto quad = [](uint32_t color) {
    std::vector<Vertex> v = {At(-1, -1, 0.5f), At(1, -1, 0.5f), At(-1, 1, 0.5f), At(1, 1, 0.5f)};
    for (Vertex& x : v) x.diffuse = color;
    return v;
  };
  // The quad's x range becomes -2.5 to -0.5, of which -1 to -0.5 is visible. Column 5 lies inside
  // it and column 40 outside.
  world_[0] = Translation(-1.5f, 0, 0);  // only the left quarter stays on screen
  ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, quad(0xFFFF0000)));
  EXPECT_EQ(Pixel(5, 32).r, 255);
  EXPECT_EQ(Pixel(40, 32).r, 0);
  // The world moves, but nobody says so: the program keeps what it had (no per-draw uploads).
  world_[0] = Identity();
  Clear(0xFF000000);
  ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, quad(0xFFFF0000)));
  // Still black, because the old translation applies; red would mean the matrix was uploaded
  // without a counter change.
  EXPECT_EQ(Pixel(40, 32).r, 0);
  // Bumped while another program is current: the first one catches up when it is bound again.
  // (A state change bumps the states' counter, as the device's setters do.)
  ++generations_.world;
  // Flat shading selects a second program, so the new world counter is first seen while that one
  // is bound.
  rs_[kRsShadeMode] = kShadeFlat, ++generations_.states;
  ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, quad(0xFF00FF00)));
  rs_[kRsShadeMode] = kShadeGouraud, ++generations_.states;
  ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, quad(0xFF0000FF)));
  // The green draw already covered this pixel. Blue proves that the first program also received
  // the new matrix; if uploads were tracked once for all programs, it would still draw at the left
  // and green would remain.
  ExpectNear(Pixel(40, 32), {0, 0, 255, 255}, 1);
  // One gouraud and one flat program; returning to gouraud compiles nothing.
  EXPECT_EQ(cache_->CompileCount(), 2u);
}

}  // namespace
}  // namespace ffptest
