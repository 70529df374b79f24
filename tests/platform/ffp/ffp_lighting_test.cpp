// Per-vertex lighting against Direct3D 9's formulas: a quad facing the camera whose four corners
// see the light alike, so every pixel shows the value the formula gives for one vertex.
#include <algorithm>
#include <cmath>
#include <string>

#include "ffp_fixture.h"

namespace ffptest {
namespace {

struct V3 {
  float x, y, z;
};
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(V3 a) { return std::sqrt(Dot(a, a)); }
V3 Scale(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

constexpr float kPi = 3.14159265f;
constexpr float kQuadZ = 5;
const V3 kCorner = {1, 1, kQuadZ};  // every corner has the same distance and angle to the lights here
const V3 kNormal = {0, 0, -1};      // facing the camera

ColorValue Cv(float r, float g, float b, float a = 1) { return {r, g, b, a}; }

class FfpLighting : public FfpTest {
 protected:
  void SetUp() override {
    FfpTest::SetUp();
    projection_ = OrthoLH(2, 2, 0, 10);  // x, y in -1..1 fill the target
    material_.diffuse = Cv(1, 0.5f, 0.25f, 0.8f);
    material_.ambient = Cv(0.2f, 0.4f, 0.6f);
    material_.specular = Cv(1, 1, 1);
    material_.emissive = Cv(0.05f, 0.1f, 0.0f);
    material_.power = 10;
    rs_[kRsAmbient] = 0xFF204060;
    tss_[0][kTssColorOp] = kTopSelectArg1, tss_[0][kTssColorArg1] = kTaDiffuse;
    tss_[0][kTssAlphaOp] = kTopSelectArg1, tss_[0][kTssAlphaArg1] = kTaDiffuse;
  }

  // A quad over the whole target at z = kQuadZ, cut into n x n cells.
  std::vector<Vertex> Grid(int n, uint32_t fvf) {
    layout_ = ffp::LayoutFromFvf(fvf);
    std::vector<Vertex> v;
    auto at = [&](int i, int j) {
      Vertex x = At(-1 + 2.0f * i / n, 1 - 2.0f * j / n, kQuadZ);
      x.normal[0] = kNormal.x, x.normal[1] = kNormal.y, x.normal[2] = kNormal.z;
      x.diffuse = 0xFF00FF00, x.specular = 0xFF0000FF;
      return x;
    };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        for (auto [di, dj] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}}) v.push_back(at(i + di, j + dj));
    return v;
  }

  Rgba DrawQuad(uint32_t fvf = kFvfXyz | kFvfNormal) {
    EXPECT_TRUE(Draw(GL_TRIANGLES, Grid(1, fvf))) << cache_->LastError();
    return Pixel(32, 32);
  }

  // Emissive + ambient + lit diffuse (per light: diffuse factor, ambient factor), clamped.
  Rgba Lit(float diffuseFactor, float ambientFactor, const Light& light) {
    const float ga[3] = {0x20 / 255.0f, 0x40 / 255.0f, 0x60 / 255.0f};
    const float* vd = &material_.diffuse.r;
    const float* va = &material_.ambient.r;
    const float* ve = &material_.emissive.r;
    const float* ld = &light.diffuse.r;
    const float* la = &light.ambient.r;
    int out[3];
    for (int c = 0; c < 3; ++c)
      out[c] = To255(ve[c] + va[c] * (ga[c] + la[c] * ambientFactor) + vd[c] * ld[c] * diffuseFactor);
    return {out[0], out[1], out[2], To255(material_.diffuse.a)};
  }

  void SetLight(const Light& light) {
    lights_[0] = light;
    lightCount_ = 1;
  }
};

Light Directional(V3 direction, ColorValue diffuse, ColorValue ambient = Cv(0, 0, 0)) {
  Light l{};
  l.type = kLightDirectional, l.diffuse = diffuse, l.ambient = ambient;
  l.direction = {direction.x, direction.y, direction.z};
  return l;
}

TEST_F(FfpLighting, DirectionalLightGivesDiffuseTimesNDotLPlusAmbient) {
  struct Case {
    V3 direction;  // not normalised: the pipeline normalises it
    ColorValue diffuse;
    float nDotL;
  } cases[] = {
      {{0, 0, 1}, Cv(1, 1, 1), 1.0f},
      {{0.6f, 0, 0.8f}, Cv(1, 1, 1), 0.8f},
      {{0, -3, 4}, Cv(0.5f, 1, 2), 0.8f},  // colours above 1 clamp per vertex
      {{1, 0, 0}, Cv(1, 1, 1), 0.0f},     // grazing
      {{0, 0, -1}, Cv(1, 1, 1), 0.0f},    // from behind: ambient only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("direction " + std::to_string(c.direction.x) + " " + std::to_string(c.direction.y) + " " +
                 std::to_string(c.direction.z));
    const Light light = Directional(c.direction, c.diffuse, Cv(0.1f, 0.1f, 0.1f));
    SetLight(light);
    ExpectNear(DrawQuad(), Lit(c.nDotL, 1, light), 2);
  }
}

// A world matrix that flattens the quad along its normal (z scaled to 0) has no inverse, yet
// the face left is lit as with the identity; a projective world matrix (a non-zero _34) lights
// nothing, leaving emissive and ambient.
TEST_F(FfpLighting, AFlatteningWorldMatrixStillLightsAndAProjectiveOneDoesNot) {
  const Light light = Directional({0, 0, 1}, Cv(1, 1, 1), Cv(0.1f, 0.1f, 0.1f));
  SetLight(light);
  world_[0] = Identity();
  world_[0]._33 = 0;
  world_[0]._43 = kQuadZ;  // the flattened quad back at its depth
  ExpectNear(DrawQuad(), Lit(1, 1, light), 2);
  world_[0] = Identity();
  world_[0]._34 = 1e-3f;   // w = 1 + z / 1000: the quad stays on the screen
  world_[0]._44 = 1 - 1e-3f * kQuadZ;
  ExpectNear(DrawQuad(), Lit(0, 1, light), 2);
}

TEST_F(FfpLighting, PointLightAttenuationAndRange) {
  struct Case {
    float height;  // in front of the quad's centre
    float a0, a1, a2, range;
  } cases[] = {
      {1, 1, 0, 0, 100}, {2, 0, 1, 0, 100}, {1, 1, 0, 1, 100}, {3, 0.5f, 0.2f, 0.1f, 100},
      {1, 1, 0, 0, 1.5f},  // the corners are sqrt(3) away: beyond the range nothing arrives
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("height " + std::to_string(c.height) + " range " + std::to_string(c.range));
    Light light{};
    light.type = kLightPoint, light.diffuse = Cv(1, 0.8f, 0.6f), light.ambient = Cv(0.2f, 0.2f, 0.2f);
    light.position = {0, 0, kQuadZ - c.height};
    light.attenuation0 = c.a0, light.attenuation1 = c.a1, light.attenuation2 = c.a2, light.range = c.range;
    SetLight(light);
    const V3 toLight = Sub({0, 0, kQuadZ - c.height}, kCorner);
    const float d = Length(toLight);
    const float att = d <= c.range ? 1 / (c.a0 + c.a1 * d + c.a2 * d * d) : 0;
    const float nDotL = Dot(kNormal, Scale(toLight, 1 / d));
    ExpectNear(DrawQuad(), Lit(nDotL * att, att, light), 2);
  }
}

TEST_F(FfpLighting, SpotLightInsideThetaBetweenAndOutsidePhi) {
  // The light sits 1 in front of the centre and points at it: corners are 54.7 degrees off axis.
  const float rho = 1 / std::sqrt(3.0f);
  struct Case {
    float thetaDeg, phiDeg, falloff;
  } cases[] = {{120, 140, 1}, {80, 140, 1}, {80, 140, 2}, {60, 100, 0.5f}, {60, 100, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("theta " + std::to_string(c.thetaDeg) + " phi " + std::to_string(c.phiDeg));
    Light light{};
    light.type = kLightSpot, light.diffuse = Cv(1, 1, 1), light.position = {0, 0, kQuadZ - 1};
    light.direction = {0, 0, 2}, light.range = 100, light.attenuation0 = 1, light.falloff = c.falloff;
    light.theta = c.thetaDeg * kPi / 180, light.phi = c.phiDeg * kPi / 180;
    SetLight(light);
    const float cosTheta = std::cos(light.theta / 2), cosPhi = std::cos(light.phi / 2);
    const float spot = rho > cosTheta ? 1 : rho <= cosPhi ? 0 : std::pow((rho - cosPhi) / (cosTheta - cosPhi), c.falloff);
    ExpectNear(DrawQuad(), Lit(rho * spot, spot, light), 2);
  }
}

TEST_F(FfpLighting, SpotConeEdgeOnAFinePlane) {
  Light light{};
  light.type = kLightSpot, light.diffuse = Cv(1, 1, 1), light.position = {0, 0, kQuadZ - 1};
  light.direction = {0, 0, 1}, light.range = 100, light.attenuation0 = 1, light.falloff = 1;
  light.theta = 40 * kPi / 180, light.phi = 60 * kPi / 180;  // edges at 0.36 and 0.58 from the centre
  SetLight(light);
  material_.emissive = material_.ambient = Cv(0, 0, 0);
  rs_[kRsAmbient] = 0;
  ASSERT_TRUE(Draw(GL_TRIANGLES, Grid(32, kFvfXyz | kFvfNormal)));
  for (int x = 32; x < 64; x += 2) {
    const float r = (x - 32) / 32.0f;  // distance from the axis at this pixel's centre, 1 from the light
    const float angleDeg = std::atan(r) * 180 / kPi;
    const int red = Pixel(x, 32).r;
    if (angleDeg < 20 - 5) {
      EXPECT_GT(red, 240) << "inside theta at pixel " << x;
    } else if (angleDeg > 30 + 5) {
      EXPECT_EQ(red, 0) << "outside phi at pixel " << x;
    }
  }
}

TEST_F(FfpLighting, SpecularUsesTheHalfwayVectorAndPower) {
  material_.emissive = material_.ambient = Cv(0, 0, 0);
  rs_[kRsAmbient] = 0;
  rs_[kRsSpecularEnable] = 1;
  rs_[kRsLocalViewer] = 0;  // the eye direction is the same for every vertex
  struct Case {
    float angleDeg, power;
  } cases[] = {{0, 10}, {60, 10}, {60, 2}, {90, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE("angle " + std::to_string(c.angleDeg) + " power " + std::to_string(c.power));
    const float a = c.angleDeg * kPi / 180;
    Light light = Directional({std::sin(a), 0, std::cos(a)}, Cv(0, 0, 0));
    light.specular = Cv(1, 0.5f, 0.25f);
    SetLight(light);
    material_.power = c.power;
    // H = normalise(L + eye) makes cos(a/2) with the normal.
    const float spec = c.angleDeg < 90 ? std::pow(std::cos(a / 2), c.power) : 0;
    ExpectNear(DrawQuad(), {To255(spec), To255(spec * 0.5f), To255(spec * 0.25f), To255(0.8f)}, 2);
  }
  rs_[kRsSpecularEnable] = 0;
  ExpectNear(DrawQuad(), {0, 0, 0, To255(0.8f)}, 1, "specular off");
}

TEST_F(FfpLighting, LocalViewerPutsTheHighlightWhereTheReflectionMeetsTheEye) {
  material_.emissive = material_.ambient = Cv(0, 0, 0);
  rs_[kRsAmbient] = 0;
  rs_[kRsSpecularEnable] = 1;
  material_.power = 60;
  // The light comes from up-left-front; the eye at the origin sees the highlight where
  // normalise(-P) is L mirrored in the normal: P = 5 * (Lx, Ly) / -Lz = (-0.5, 0.25).
  const V3 toLight = {-0.1f, 0.05f, -1};
  Light light = Directional(Scale(toLight, -1), Cv(0, 0, 0));
  light.specular = Cv(1, 1, 1);
  SetLight(light);
  ASSERT_TRUE(Draw(GL_TRIANGLES, Grid(32, kFvfXyz | kFvfNormal)));
  int bestX = 0, bestY = 0, best = -1;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (int r = Pixel(x, y).r; r > best) best = r, bestX = x, bestY = y;
  const float px = kQuadZ * toLight.x / -toLight.z, py = kQuadZ * toLight.y / -toLight.z;
  EXPECT_NEAR(bestX, (px + 1) * 32, 2.5);
  EXPECT_NEAR(bestY, (1 - py) * 32, 2.5);
  EXPECT_GT(best, 240);
}

TEST_F(FfpLighting, MaterialSourcesAndTheirFallbacks) {
  const Light light = Directional({0, 0, 1}, Cv(1, 1, 1));
  SetLight(light);
  material_.emissive = Cv(0, 0, 0);
  rs_[kRsAmbient] = 0;
  // COLOR1 with no vertex colour: the material's diffuse.
  ExpectNear(DrawQuad(kFvfXyz | kFvfNormal), {255, 128, 64, To255(0.8f)}, 2, "lit, no vertex colour");
  // COLOR1 with a vertex colour (green, opaque): the vertex's.
  ExpectNear(DrawQuad(kFvfXyz | kFvfNormal | kFvfDiffuse), {0, 255, 0, 255}, 2, "lit, vertex colour");
  // Ambient from COLOR2 (the specular colour, blue) under a white global ambient.
  rs_[kRsAmbientMaterialSource] = kMcsColor2;
  rs_[kRsAmbient] = 0xFFFFFFFF;
  ExpectNear(DrawQuad(kFvfXyz | kFvfNormal | kFvfDiffuse | kFvfSpecular), {0, 255, 255, 255}, 2, "ambient COLOR2");
  // COLORVERTEX off: the material even with vertex colours.
  rs_[kRsColorVertex] = 0;
  rs_[kRsAmbient] = 0;
  ExpectNear(DrawQuad(kFvfXyz | kFvfNormal | kFvfDiffuse), {255, 128, 64, To255(0.8f)}, 2, "COLORVERTEX off");
  // Unlit: the vertex colour, or white without one.
  rs_[kRsLighting] = 0;
  ExpectNear(DrawQuad(kFvfXyz | kFvfNormal | kFvfDiffuse), {0, 255, 0, 255}, 1, "unlit, vertex colour");
  ExpectNear(DrawQuad(kFvfXyz | kFvfNormal), {255, 255, 255, 255}, 1, "unlit, no colour");
}

TEST_F(FfpLighting, EightLightsAtSparseIndicesAddUp) {
  // The device hands over whichever lights are enabled; eight dim ones sum like one bright one.
  material_.emissive = material_.ambient = Cv(0, 0, 0);
  rs_[kRsAmbient] = 0;
  for (int i = 0; i < 8; ++i) lights_[i] = Directional({0, 0, 1}, Cv(0.1f, 0.05f, 0.02f));
  lightCount_ = 8;
  ExpectNear(DrawQuad(), {To255(0.8f), To255(0.2f), To255(0.04f), To255(0.8f)}, 2);
}

}  // namespace
}  // namespace ffptest
