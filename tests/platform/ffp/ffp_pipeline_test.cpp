// Transform conventions, vertex blending, texture coordinate generation and transforms, fog,
// alpha test, user clip planes, point sprites, flat shading and sRGB, each against its formula.
#include <cmath>
#include <string>

#include "ffp_fixture.h"

namespace ffptest {
namespace {

// Draws small scenes through the fixed-function pipeline, reads the target back and compares
// pixels with values worked out from Direct3D 9's formulas. The fixture starts unlit with stage 0
// passing the diffuse colour on, so a picture shows just the feature a test turns on. A test sets
// the layout, the state tables and the matrices first, since Draw uses what they hold when it is
// called. Draws land on the same target, so a later draw has to cover the earlier one or follow a
// Clear. Row 0 is the top for Pixel and CountLit alike.
class FfpPipeline : public FfpTest {
 protected:
  // The base class goes first, so that these settings replace its own. With lighting off the
  // vertex colour reaches stage 0 as it is, and a layout without one gives white.
  void SetUp() override {
    FfpTest::SetUp();
    rs_[kRsLighting] = 0;
    tss_[0][kTssColorOp] = kTopSelectArg1, tss_[0][kTssColorArg1] = kTaDiffuse;
    tss_[0][kTssAlphaOp] = kTopSelectArg1, tss_[0][kTssAlphaArg1] = kTaDiffuse;
  }

  // Corners come in strip order: upper left, upper right, lower left, lower right. Tests that
  // recolour single corners depend on it: 0 and 1 are the top, 1 and 3 the right.
  static std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, float z, uint32_t color = 0xFFFFFFFF) {
    std::vector<Vertex> v = {At(x0, y1, z), At(x1, y1, z), At(x0, y0, z), At(x1, y0, z)};
    for (Vertex& x : v) x.diffuse = color;
    return v;
  }

  // Depth 0..1 over view z -2..2, with the depth test on so the front half of a sphere wins.
  void SeeSphere() {
    projection_ = OrthoLH(2, 2, -2, 2);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
  }

  // A sphere of radius 1 at the origin, seen along +z, as a triangle list.
  static std::vector<Vertex> Sphere(int rings, int segments) {
    const float pi = 3.14159265f;
    // theta runs down from the +y pole and phi around the y axis. With radius 1 at the origin the
    // position is its own normal.
    auto at = [&](int ring, int segment) {
      const float theta = pi * ring / rings, phi = 2 * pi * segment / segments;
      Vertex v = At(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
      for (int i = 0; i < 3; ++i) v.normal[i] = v.position[i];
      return v;
    };
    std::vector<Vertex> out;
    for (int r = 0; r < rings; ++r)
      for (int s = 0; s < segments; ++s)
        for (auto [dr, ds] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}}) out.push_back(at(r + dr, s + ds));
    return out;
  }

  // Counts the pixels with any red and gives their inclusive bounds, so shapes to be measured are
  // drawn in red on a background without it. With nothing lit the minimums stay at kSize and the
  // maximums at -1.
  int CountLit(int* minX, int* minY, int* maxX, int* maxY) {
    std::vector<unsigned char> p(kSize * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    int count = 0;
    *minX = *minY = kSize, *maxX = *maxY = -1;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (p[(y * kSize + x) * 4] > 0) {
          ++count;
          *minX = std::min(*minX, x), *maxX = std::max(*maxX, x);
          *minY = std::min(*minY, y), *maxY = std::max(*maxY, y);
        }
    return count;
  }
};

TEST_F(FfpPipeline, PretransformedPixelsAndTexelsLandExactly) {
  // A quad from (-0.5, -0.5) to (9.5, 9.5) fills exactly pixels 0..9; row 0 is the top.
  layout_ = ffp::LayoutFromFvf(kFvfXyzRhw | kFvfDiffuse);
  // Pretransformed positions are in pixels with the centres at whole numbers, so pixel i spans i -
  // 0.5 to i + 0.5 and the quad covers 10 x 10 = 100 of them.
  ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, {Pre(-0.5f, -0.5f, 0.5f, 0xFFFF0000), Pre(9.5f, -0.5f, 0.5f, 0xFFFF0000),
                                       Pre(-0.5f, 9.5f, 0.5f, 0xFFFF0000), Pre(9.5f, 9.5f, 0.5f, 0xFFFF0000)}));
  int x0, y0, x1, y1;
  EXPECT_EQ(CountLit(&x0, &y0, &x1, &y1), 100);
  EXPECT_EQ(x0, 0); EXPECT_EQ(y0, 0); EXPECT_EQ(x1, 9); EXPECT_EQ(y1, 9);
  // Texel (x, y) of a target-sized texture shows at pixel (x, y), with z = 10 drawn (clamped).
  std::vector<uint32_t> texels(kSize * kSize);
  // Each texel stores its own position times 4, at most 63 x 4 = 252, so it fits a byte, and a
  // shift by one texel is off by 4 where no error is allowed.
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) texels[y * kSize + x] = 0xFF000000u | (x * 4) << 16 | (y * 4) << 8;
  MakeTexture(0, kSize, kSize, texels);
  tss_[0][kTssColorArg1] = kTaTexture;
  ASSERT_TRUE(DrawScreenQuad(0xFFFFFFFF, 10.0f));
  for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {17, 42}}) ExpectNear(Pixel(x, y), {x * 4, y * 4, 0, 255}, 0);
}

TEST_F(FfpPipeline, TransformedVerticesUseDirect3DPixelCentresAndUpIsUp) {
  layout_ = ffp::LayoutFromFvf(kFvfXyz | kFvfDiffuse);
  // Red runs 0..1 from left to right over NDC -1..1; Direct3D samples pixel i at x = i.
  std::vector<Vertex> quad = Quad(-1, -1, 1, 1, 0.5f, 0xFF000000);
  quad[1].diffuse = quad[3].diffuse = 0xFFFF0000;
  quad[0].diffuse |= 0x0000FF00, quad[1].diffuse |= 0x0000FF00;  // green at the top (y = +1)
  ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, quad));
  // Pixel 16 is 16/64 of the way across: 255 x 0.25 = 63.75. Sampling at i + 0.5 would add 2 and
  // miss the tolerance of 1.
  for (int x : {0, 16, 32, 63}) EXPECT_NEAR(Pixel(x, 32).r, 255.0 * x / kSize, 1.0) << x;
  EXPECT_NEAR(Pixel(5, 0).g, 255, 1);  // row 0 = top
  EXPECT_NEAR(Pixel(5, 63).g, 255.0 * 1 / kSize, 1.0);
}

TEST_F(FfpPipeline, VertexBlendingMixesWorldMatrices) {
  layout_ = ffp::LayoutFromFvf(kFvfXyzB1 | kFvfDiffuse);
  // One stored weight mixes two matrices: the last one gets what is missing to 1.
  rs_[kRsVertexBlend] = kVbf1Weights;
  world_[0] = Translation(-1, 0, 0), world_[1] = Translation(1, 0, 0);
  std::vector<Vertex> quad = Quad(-0.25f, -0.25f, 0.25f, 0.25f, 0.5f, 0xFFFF0000);
  for (Vertex& v : quad) v.weights[0] = 0.25f;  // 0.25 x (-1) + 0.75 x (+1) = +0.5
  ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, quad));
  int x0, y0, x1, y1;
  CountLit(&x0, &y0, &x1, &y1);
  // (0.25 + 1) x 32 = 40 and (0.75 + 1) x 32 = 56; the right edge is not drawn, so the last column
  // is 55. The rows work out the same way to 24 and 39.
  EXPECT_EQ(x0, 40); EXPECT_EQ(x1, 55);  // NDC 0.25..0.75
  EXPECT_EQ(y0, 24); EXPECT_EQ(y1, 39);
}

TEST_F(FfpPipeline, CameraSpaceNormalAndReflectionOnASphere) {
  SeeSphere();
  layout_ = ffp::LayoutFromFvf(kFvfXyz | kFvfNormal);
  MakeCoordinateTexture(0);
  tss_[0][kTssColorOp] = kTopSelectArg1, tss_[0][kTssColorArg1] = kTaTexture;
  tss_[0][kTssTextureTransformFlags] = kTtffCount2;
  // The engine's sphere-map matrix: u = nx/2 + 1/2, v = -ny/2 + 1/2 (generated vectors have w = 1).
  texture_[0] = Identity();
  texture_[0]._11 = 0.5f, texture_[0]._22 = -0.5f, texture_[0]._41 = 0.5f, texture_[0]._42 = 0.5f;
  // Without a local viewer the eye direction is the same for every vertex, as the fixed E below
  // assumes.
  rs_[kRsLocalViewer] = 0;
  const std::vector<Vertex> sphere = Sphere(48, 96);
  for (uint32_t source : {uint32_t(kTciCameraSpaceNormal), uint32_t(kTciCameraSpaceReflectionVector)}) {
    SCOPED_TRACE(source == kTciCameraSpaceNormal ? "normal" : "reflection");
    tss_[0][kTssTexCoordIndex] = source;
    // LESS rejects equal depths, so without a clear the second sphere would lose to the first
    // everywhere.
    Clear(0xFF000000);
    ASSERT_TRUE(Draw(GL_TRIANGLES, sphere)) << cache_->LastError();
    for (auto [px, py] : {std::pair{32, 32}, {44, 32}, {32, 20}, {24, 40}, {40, 26}}) {
      const float x = px / 32.0f - 1, y = 1 - py / 32.0f;  // the pixel centre in view space
      // The visible half faces a viewer who looks along +z, so its normals have a negative z.
      const float nz = -std::sqrt(1 - x * x - y * y);
      float vx = x, vy = y;
      if (source == kTciCameraSpaceReflectionVector) {
        // R = 2 (E.N) N - E, and E has no x or y, so just the first term counts. At pixel (44, 32)
        // x is 0.375 and nz is -0.927, so vx = 0.695 and red is about 217, against 176 for the
        // normal.
        const float eDotN = -nz;  // E = (0, 0, -1)
        vx = 2 * eDotN * x, vy = 2 * eDotN * y;
      }
      const Rgba p = Pixel(px, py);
      EXPECT_NEAR(p.r, 256 * (0.5f * vx + 0.5f), 4) << px << "," << py;
      EXPECT_NEAR(p.g, 256 * (-0.5f * vy + 0.5f), 4) << px << "," << py;
    }
  }
}

TEST_F(FfpPipeline, ReflectionIntoACubeMap) {
  SeeSphere();
  layout_ = ffp::LayoutFromFvf(kFvfXyz | kFvfNormal);
  GLuint cube;
  glGenTextures(1, &cube);
  textures_.push_back(cube);
  glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
  // In the order +X, -X, +Y, -Y, +Z, -Z; opposite faces have complementary colours, so a flipped
  // axis cannot pass.
  const uint32_t faces[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};
  for (int f = 0; f < 6; ++f)
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &faces[f]);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  kinds_[0] = ffp::TextureKind::kCube;
  tss_[0][kTssColorOp] = kTopSelectArg1, tss_[0][kTssColorArg1] = kTaTexture;
  tss_[0][kTssTexCoordIndex] = kTciCameraSpaceReflectionVector;
  tss_[0][kTssTextureTransformFlags] = kTtffCount3;  // the engine's cube mode; identity here
  rs_[kRsLocalViewer] = 0;
  ASSERT_TRUE(Draw(GL_TRIANGLES, Sphere(32, 64))) << cache_->LastError();
  ExpectNear(Pixel(32, 32), {255, 255, 0, 255}, 0, "centre reflects back: -Z");
  // Here x = 0.875 and E.N = 0.484, so R is (0.847, 0, 0.531): x is the largest part and picks the
  // +X face. Pixel (32, 4) does the same in y.
  ExpectNear(Pixel(60, 32), {255, 0, 0, 255}, 0, "right rim: +X");
  ExpectNear(Pixel(32, 4), {0, 255, 0, 255}, 0, "top rim: +Y");
}

TEST_F(FfpPipeline, TextureTransformsPadAndProject) {
  MakeCoordinateTexture(0);
  tss_[0][kTssColorOp] = kTopSelectArg1, tss_[0][kTssColorArg1] = kTaTexture;
  struct Case {
    const char* name;
    uint32_t sizeBits, flags;
    float coord[4];
    Matrix matrix;
    float u, v;
  };
  Matrix translate2d = Identity();
  translate2d._31 = 0.25f, translate2d._32 = 0.5f;  // 2D sets are padded (u, v, 1, 0)
  Matrix translate4 = Identity();
  translate4._41 = 0.9f;  // so the fourth row must not move them
  Matrix translate3d = Identity();
  translate3d._41 = 0.5f;  // 3D sets are padded (u, v, w, 1)
  // First row: 0.125 + 0.25 = 0.375 and 0.25 + 0.5 = 0.75. Projected count 3: (0.5, 1.5) / 2 =
  // (0.25, 0.75). The last two rows set a translation that must have no effect: applied in the
  // projected one, it would turn u from 1.5 / 4 = 0.375 into 2 / 4 = 0.5.
  const Case cases[] = {
      {"2D translation in row 3", FvfTexCoordSize2(0), kTtffCount2, {0.125f, 0.25f}, translate2d, 0.375f, 0.75f},
      {"2D ignores row 4", FvfTexCoordSize2(0), kTtffCount2, {0.125f, 0.25f}, translate4, 0.125f, 0.25f},
      {"3D translation in row 4", FvfTexCoordSize3(0), kTtffCount3, {0.25f, 0.5f, 0.1f}, translate3d, 0.75f, 0.5f},
      {"projected count 3", FvfTexCoordSize3(0), kTtffCount3 | kTtffProjected, {0.5f, 1.5f, 2}, Identity(), 0.25f, 0.75f},
      {"projected, no matrix", FvfTexCoordSize3(0), kTtffProjected, {1.5f, 0.5f, 4}, translate3d, 0.375f, 0.125f},
      {"disabled: as given", FvfTexCoordSize2(0), kTtffDisable, {0.625f, 0.125f}, translate2d, 0.625f, 0.125f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layout_ = ffp::LayoutFromFvf(kFvfXyz | kFvfTex1 | c.sizeBits);
    tss_[0][kTssTextureTransformFlags] = c.flags;
    texture_[0] = c.matrix;
    std::vector<Vertex> quad = Quad(-1, -1, 1, 1, 0.5f);
    // All four corners get the same coordinates, so the sampled point is constant over the quad
    // and any pixel can be read. Four floats are copied; those a row leaves out are 0.
    for (Vertex& v : quad) std::memcpy(v.tex[0], c.coord, sizeof(c.coord));
    ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, quad));
    const Rgba p = Pixel(32, 32);
    EXPECT_NEAR(p.r, c.u * 256, 1.5);
    EXPECT_NEAR(p.g, c.v * 256, 1.5);
  }
}

TEST_F(FfpPipeline, FogModesAtKnownDepths) {
  layout_ = ffp::LayoutFromFvf(kFvfXyz);  // white, unlit
  rs_[kRsFogEnable] = 1;
  rs_[kRsFogColor] = 0xFF0000FF;
  // Float states are stored as the bits of a float in a 32-bit integer, so a plain 10 would be
  // read as a tiny number.
  rs_[kRsFogStart] = Bits(10), rs_[kRsFogEnd] = Bits(90), rs_[kRsFogDensity] = Bits(0.02f);
  // `fog` is the share of the surface colour that remains, 1 being no fog. `halfWidth` is used by
  // the orthographic rows alone.
  struct Case {
    const char* name;
    uint32_t vertexMode, tableMode, range;
    bool perspective;
    float halfWidth, z, fog;
  } cases[] = {
      {"vertex linear", kFogLinear, 0, 0, false, 1, 30, (90 - 30) / 80.0f},
      {"vertex exp", kFogExp, 0, 0, false, 1, 30, std::exp(-0.6f)},
      {"vertex exp2", kFogExp2, 0, 0, false, 1, 30, std::exp(-0.36f)},
      {"vertex linear, range", kFogLinear, 0, 1, false, 40, 30, (90 - std::sqrt(2 * 1600.0f + 900)) / 80},
      {"table linear on view depth", 0, kFogLinear, 0, true, 10, 30, (90 - 30) / 80.0f},
      {"table exp beats vertex", kFogLinear, kFogExp, 0, true, 10, 50, std::exp(-1.0f)},
      {"beyond the end", kFogLinear, 0, 0, false, 1, 95, 0},
      {"before the start", kFogLinear, 0, 0, false, 1, 5, 1},
  };
  // In the range row the corners are sqrt(1600 + 1600 + 900) = 64.03 away, giving 25.97 / 80 =
  // 0.325. The centre is just 30 away but shows the same value, because vertex fog is interpolated
  // between four equal corners.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rs_[kRsFogVertexMode] = c.vertexMode, rs_[kRsFogTableMode] = c.tableMode, rs_[kRsRangeFogEnable] = c.range;
    // Table fog takes the view depth under a perspective projection but the 0..1 depth under an
    // orthographic one, so the table rows here use perspective.
    projection_ = c.perspective ? PerspectiveFovLH(3.14159265f / 2, 1, 1, 100) : OrthoLH(2 * c.halfWidth, 2 * c.halfWidth, 0, 100);
    // A 90 degree view reaches z to each side at depth z, hence h = z.
    const float h = c.perspective ? c.z : c.halfWidth;  // cover the target
    ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, Quad(-h, -h, h, h, c.z))) << cache_->LastError();
    const int lit = To255(c.fog);
    ExpectNear(Pixel(32, 32), {lit, lit, 255, 255}, 2);
  }
  // A start equal to the end fogs everything fully, before the end as well as beyond it.
  rs_[kRsFogStart] = Bits(50), rs_[kRsFogEnd] = Bits(50);
  // The linear formula divides by end - start, which is 0 here. For the quad at depth 30 the
  // quotient would be +infinity and clamp to 1, no fog, while full fog is expected.
  rs_[kRsFogVertexMode] = kFogLinear, rs_[kRsFogTableMode] = 0, rs_[kRsRangeFogEnable] = 0;
  for (const uint32_t table : {0u, uint32_t(kFogLinear)}) {
    rs_[kRsFogTableMode] = table;
    projection_ = PerspectiveFovLH(3.14159265f / 2, 1, 1, 100);
    ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, Quad(-30, -30, 30, 30, 30))) << cache_->LastError();
    ExpectNear(Pixel(32, 32), {0, 0, 255, 255}, 2, table ? "table, start = end" : "vertex, start = end");
  }
  rs_[kRsFogTableMode] = 0;
}

// Where no fog is computed per vertex (pretransformed vertices under vertex fog, and any vertex
// while both modes are NONE) the fog factor is the specular alpha the vertex carries; table fog
// fogs pretransformed vertices by their z. Red geometry, green fog.
TEST_F(FfpPipeline, PretransformedAndModelessFogFollowTheSpecularAlphaOrTheDepth) {
  rs_[kRsFogEnable] = 1;
  rs_[kRsFogColor] = 0xFF00FF00;
  rs_[kRsFogStart] = Bits(0), rs_[kRsFogEnd] = Bits(1);
  auto screenQuad = [](float z, uint32_t specular) {
    const float e = kSize - 0.5f;
    std::vector<Vertex> v = {Pre(-0.5f, -0.5f, z, 0xFFFF0000), Pre(e, -0.5f, z, 0xFFFF0000),
                             Pre(-0.5f, e, z, 0xFFFF0000), Pre(e, e, z, 0xFFFF0000)};
    for (Vertex& x : v) x.specular = specular;
    return v;
  };
  struct Case {
    const char* name;
    bool pretransformed;
    uint32_t vertexMode, tableMode;
    float z;
    uint32_t specular;
    float fog;  // 1 = no fog
  } cases[] = {
      {"pretransformed, vertex fog: specular alpha", true, kFogLinear, 0, 0.5f, 0x40000000, 0x40 / 255.0f},
      {"pretransformed, both NONE: specular alpha", true, 0, 0, 0.5f, 0xC0000000, 0xC0 / 255.0f},
      {"pretransformed, table linear at z 0.5", true, 0, kFogLinear, 0.5f, 0xFF000000, 0.5f},
      {"pretransformed, table linear at z 0.25", true, kFogLinear, kFogLinear, 0.25f, 0x00000000, 0.75f},
      {"transformed, both NONE: specular alpha", false, 0, 0, 0.5f, 0x80000000, 0x80 / 255.0f},
      {"transformed, vertex fog ignores the specular", false, kFogLinear, 0, 0.5f, 0x00000000, 0.5f},
  };
  // The rows where fog is computed carry a specular alpha that disagrees with it, such as 0xFF
  // against 0.5 or 0 against 0.75, so using it by mistake would show.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rs_[kRsFogVertexMode] = c.vertexMode, rs_[kRsFogTableMode] = c.tableMode;
    if (c.pretransformed) {
      layout_ = ffp::LayoutFromFvf(kFvfXyzRhw | kFvfDiffuse | kFvfSpecular);
      ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, screenQuad(c.z, c.specular))) << cache_->LastError();
    } else {
      layout_ = ffp::LayoutFromFvf(kFvfXyz | kFvfDiffuse | kFvfSpecular);
      // Near 0 and far 1 make the depth equal to the view z, so the same start and end serve both
      // kinds of vertex.
      projection_ = OrthoLH(2, 2, 0, 1);
      std::vector<Vertex> quad = Quad(-1, -1, 1, 1, c.z, 0xFFFF0000);
      for (Vertex& x : quad) x.specular = c.specular;
      ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, quad)) << cache_->LastError();
    }
    ExpectNear(Pixel(32, 32), {To255(c.fog), To255(1 - c.fog), 0, 255}, 2);
  }
}

TEST_F(FfpPipeline, TableFogOnDepthUnderAnOrthographicProjection) {
  layout_ = ffp::LayoutFromFvf(kFvfXyz);
  rs_[kRsFogEnable] = 1, rs_[kRsFogTableMode] = kFogLinear, rs_[kRsFogColor] = 0xFF000000;
  rs_[kRsFogStart] = Bits(0.1f), rs_[kRsFogEnd] = Bits(0.9f);  // in depth units
  projection_ = OrthoLH(2, 2, 0, 100);
  ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, Quad(-1, -1, 1, 1, 30)));
  // Depth is 30 / 100 = 0.3, so the factor is 0.6 / 0.8 = 0.75. Fed with the view depth of 30 the
  // fog would be complete and the pixel black.
  const int lit = To255((0.9f - 0.3f) / 0.8f);
  ExpectNear(Pixel(32, 32), {lit, lit, lit, 255}, 2);
}

TEST_F(FfpPipeline, AlphaTestComparesAtEightBits) {
  rs_[kRsAlphaTestEnable] = 1;
  const uint32_t color = 0x80FF0000;  // alpha 128
  for (uint32_t func = kCmpNever; func <= kCmpAlways; ++func) {
    // The references sit just below, at and just above the alpha of 128, where the comparison
    // functions differ.
    for (uint32_t ref : {127u, 128u, 129u, 0x180u /* masked to 0x80 */}) {
      const int a = 128, r = int(ref & 0xFF);
      const bool pass = func == kCmpNever ? false : func == kCmpLess ? a < r : func == kCmpEqual ? a == r
                      : func == kCmpLessEqual ? a <= r : func == kCmpGreater ? a > r : func == kCmpNotEqual ? a != r
                      : func == kCmpGreaterEqual ? a >= r : true;
      SCOPED_TRACE("func " + std::to_string(func) + " ref " + std::to_string(ref));
      rs_[kRsAlphaFunc] = func, rs_[kRsAlphaRef] = ref;
      Clear(0xFF000000);
      ASSERT_TRUE(DrawScreenQuad(color));
      EXPECT_EQ(Pixel(8, 8).r, pass ? 255 : 0);
    }
  }
}

TEST_F(FfpPipeline, WorldSpaceClipPlaneRemovesItsHalfSpace) {
  layout_ = ffp::LayoutFromFvf(kFvfXyz | kFvfDiffuse);
  view_ = Translation(0.5f, 0, 0);  // world x = 0 shows at view x = 0.5, pixel 48
  // A point is kept where ax + by + cz + d >= 0 in world space; bit 0 of the enable state turns
  // this plane on.
  planes_[0][0] = 1, planes_[0][1] = 0, planes_[0][2] = 0, planes_[0][3] = 0;  // keep x >= 0
  rs_[kRsClipPlaneEnable] = 1;
  // The quad reaches from -3 to 3 so that it covers the target under either view, and the edge
  // seen is the plane's cut. Pixels 46 and 50 lie either side of 48.
  ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, Quad(-3, -1, 3, 1, 0.5f, 0xFFFF0000)));
  EXPECT_EQ(Pixel(46, 10).r, 0);
  EXPECT_EQ(Pixel(50, 10).r, 255);
  EXPECT_EQ(Pixel(20, 10).r, 0);
  // A moved view moves the cut with the world, and CLIPPING 0 turns the planes off.
  view_ = Translation(-0.5f, 0, 0);
  Clear(0xFF000000);
  ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, Quad(-3, -1, 3, 1, 0.5f, 0xFFFF0000)));
  EXPECT_EQ(Pixel(14, 10).r, 0);
  EXPECT_EQ(Pixel(18, 10).r, 255);
  rs_[kRsClipping] = 0;
  ASSERT_TRUE(Draw(GL_TRIANGLE_STRIP, Quad(-3, -1, 3, 1, 0.5f, 0xFFFF0000)));
  EXPECT_EQ(Pixel(2, 10).r, 255);
}

TEST_F(FfpPipeline, PointSizesWithAndWithoutScale) {
  int x0, y0, x1, y1;
  // Pretransformed: POINTSIZE pixels around the point.
  layout_ = ffp::LayoutFromFvf(kFvfXyzRhw | kFvfDiffuse);
  rs_[kRsPointSize] = Bits(8);
  ASSERT_TRUE(Draw(GL_POINTS, {Pre(32, 32, 0.5f, 0xFFFF0000)}));
  // 8 x 8 = 64 pixels, from 32 - 4 to 32 + 4 with the far edge left out.
  EXPECT_EQ(CountLit(&x0, &y0, &x1, &y1), 64);
  EXPECT_EQ(x0, 28); EXPECT_EQ(x1, 35); EXPECT_EQ(y0, 28); EXPECT_EQ(y1, 35);
  // Scaled: viewport height x size / sqrt(A + B d + C d^2) = 64 x 0.125 / 2 = 4 pixels at d = 2.
  Clear(0xFF000000);
  projection_ = OrthoLH(2, 2, 0, 10);
  layout_ = ffp::LayoutFromFvf(kFvfXyz | kFvfDiffuse);
  rs_[kRsPointScaleEnable] = 1, rs_[kRsPointSize] = Bits(0.125f);
  rs_[kRsPointScaleA] = Bits(0), rs_[kRsPointScaleB] = Bits(0), rs_[kRsPointScaleC] = Bits(1);
  rs_[kRsPointSizeMin] = Bits(0);
  Vertex p = At(0, 0, 2);
  p.diffuse = 0xFFFF0000;
  ASSERT_TRUE(Draw(GL_POINTS, {p}));
  EXPECT_EQ(CountLit(&x0, &y0, &x1, &y1), 16);
  // Per-vertex PSIZE instead of POINTSIZE, clamped to POINTSIZE_MAX.
  Clear(0xFF000000);
  layout_ = ffp::LayoutFromFvf(kFvfXyz | kFvfPSize | kFvfDiffuse);
  p.psize = 0.25f;  // 8 pixels
  ASSERT_TRUE(Draw(GL_POINTS, {p}));
  EXPECT_EQ(CountLit(&x0, &y0, &x1, &y1), 64);
  rs_[kRsPointSizeMax] = Bits(6);
  Clear(0xFF000000);
  ASSERT_TRUE(Draw(GL_POINTS, {p}));
  EXPECT_EQ(CountLit(&x0, &y0, &x1, &y1), 36);
}

TEST_F(FfpPipeline, PointSpriteCoordinatesStartAtTheUpperLeft) {
  MakeTexture(0, 2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});  // red, green / blue, white
  tss_[0][kTssColorOp] = kTopSelectArg1, tss_[0][kTssColorArg1] = kTaTexture;
  layout_ = ffp::LayoutFromFvf(kFvfXyzRhw | kFvfDiffuse | kFvfTex1);
  // The sprite replaces the vertex's coordinates with its own across the 16 pixels, 24 to 39;
  // otherwise the single vertex would give the whole point one texel.
  rs_[kRsPointSpriteEnable] = 1, rs_[kRsPointSize] = Bits(16);
  ASSERT_TRUE(Draw(GL_POINTS, {Pre(32, 32)}));
  ExpectNear(Pixel(26, 26), {255, 0, 0, 255}, 0, "upper left");
  ExpectNear(Pixel(37, 26), {0, 255, 0, 255}, 0, "upper right");
  ExpectNear(Pixel(26, 37), {0, 0, 255, 255}, 0, "lower left");
  ExpectNear(Pixel(37, 37), {255, 255, 255, 255}, 0, "lower right");
}

TEST_F(FfpPipeline, FlatShadingTakesTheFirstVertexAndSrgbCurves) {
  layout_ = ffp::LayoutFromFvf(kFvfXyzRhw | kFvfDiffuse);
  // Pixel (20, 20) lies inside the triangle, as 20 + 20 < 64. The first vertex is green; OpenGL's
  // default takes the last one, which would show blue.
  rs_[kRsShadeMode] = kShadeFlat;
  ASSERT_TRUE(Draw(GL_TRIANGLES, {Pre(0, 0, 0.5f, 0xFF00FF00), Pre(64, 0, 0.5f, 0xFFFF0000),
                                  Pre(0, 64, 0.5f, 0xFF0000FF)}));
  ExpectNear(Pixel(20, 20), {0, 255, 0, 255}, 0, "flat");
  rs_[kRsShadeMode] = kShadeGouraud;
  rs_[kRsSrgbWriteEnable] = 1;  // linear 0.5 is written as 188
  ASSERT_TRUE(DrawScreenQuad(0xFF808080));
  ExpectNear(Pixel(20, 20), {188, 188, 188, 255}, 1, "sRGB write");
  // Left on, the write curve would undo the read curve and 128 would come out again.
  rs_[kRsSrgbWriteEnable] = 0;
  MakeSolidTexture(0, 0xFF808080);
  samplers_[0][kSampSrgbTexture] = 1;  // sRGB 0.5 reads as linear 0.216
  tss_[0][kTssColorArg1] = kTaTexture;
  ASSERT_TRUE(DrawScreenQuad(0xFFFFFFFF));
  ExpectNear(Pixel(20, 20), {55, 55, 55, 255}, 1, "sRGB read");
}

}  // namespace
}  // namespace ffptest
