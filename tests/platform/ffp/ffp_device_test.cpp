// Fixed-function drawing through the real device: a lit sphere from buffers, the stencil shadow
// counts, the blend modes the engine uses, a world-space clip plane, stages without textures and
// the program cache seen through the device's statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/win/window.h"
#include "tests/support/device_window.h"

namespace {

using namespace platform::gfx;

// The tests write 64 and 32 out by hand in rectangles and expected coordinates, so another size
// here means changing those numbers too.
constexpr int kSize = 64;

// The members follow the order kTlFvf implies: position with rhw, diffuse, then one texture
// coordinate pair. DrawRect passes sizeof(TlVertex), 28 bytes, as the stride, so a reordered or
// added member would be read as the wrong element.
struct TlVertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
constexpr uint32_t kTlFvf = kFvfXyzRhw | kFvfDiffuse | kFvfTex1;

struct NormalVertex {
  float x, y, z, nx, ny, nz;
};

Matrix Identity() {
  Matrix m;
  std::memset(&m, 0, sizeof(m));
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}

// Shift 16 gives red, 8 green and 0 blue. The result is a signed int, so EXPECT_NEAR can subtract
// without wrapping.
int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

// Each test starts inside an open scene on a fresh device and checks its drawing by reading single
// pixels of the back buffer. Objects a test creates go into resources_, which holds the reference
// that TearDown gives back.
class FfpDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(korvex_test::OpenDeviceWindow({"korvex-ffp-test", kSize, kSize, true, true, false}, &window_, &d3d_,
                                              &device_));
    ASSERT_EQ(device_->GetBackBuffer(0, 0, kBackBufferMono, &backBuffer_), kOk);
    ASSERT_EQ(device_->BeginScene(), kOk);
  }

  // GoogleTest runs this even when an assertion in SetUp failed, hence the null checks. The scene
  // ends first, then the test's references go, and the device closes last, with a result that must
  // be 0.
  void TearDown() override {
    if (device_) device_->EndScene();
    for (Unknown* r : resources_) r->Release();
    if (backBuffer_) backBuffer_->Release();
    EXPECT_EQ(korvex_test::CloseDeviceWindow(&window_, &d3d_, &device_), 0u);
  }

  uint32_t Pixel(int x, int y) {
    LockedRect locked{};
    const Rect r{x, y, x + 1, y + 1};
    // A failed lock yields a recognisable value instead of stopping the test: its channels read
    // 173, 190 and 239, which match none of the colours expected here.
    if (backBuffer_->LockRect(&locked, &r, kLockReadOnly) != kOk) return 0xDEADBEEF;
    uint32_t value;
    std::memcpy(&value, locked.bits, 4);
    backBuffer_->UnlockRect();
    return value;
  }

  // Compares the three colour channels one by one, so a failure names the pixel and shows which
  // channel is off. Alpha is not checked.
  void ExpectRgb(int x, int y, int r, int g, int b, int tolerance, const char* what = "") {
    const uint32_t p = Pixel(x, y);
    EXPECT_NEAR(Channel(p, 16), r, tolerance) << what << " at " << x << "," << y;
    EXPECT_NEAR(Channel(p, 8), g, tolerance) << what << " at " << x << "," << y;
    EXPECT_NEAR(Channel(p, 0), b, tolerance) << what << " at " << x << "," << y;
  }

  // A pretransformed rectangle over pixels [l, r) x [t, b), clockwise on screen unless reversed.
  void DrawRect(float l, float t, float r, float b, uint32_t color, float z = 0.5f, bool reversed = false) {
    // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift places the edges
    // between centres. With l = 0 and r = 32 the rectangle spans -0.5 to 31.5 and covers columns 0
    // to 31, leaving column 32 to a neighbour that starts there.
    const TlVertex tl{l - 0.5f, t - 0.5f, z, 1, color, 0, 0}, tr{r - 0.5f, t - 0.5f, z, 1, color, 1, 0};
    const TlVertex bl{l - 0.5f, b - 0.5f, z, 1, color, 0, 1}, br{r - 0.5f, b - 0.5f, z, 1, color, 1, 1};
    const TlVertex cw[6] = {tl, tr, bl, tr, br, bl};
    // Both triangles list the same corners with the winding swapped, so the cull mode alone
    // decides which of the two versions is drawn.
    const TlVertex ccw[6] = {tl, bl, tr, tr, bl, br};
    device_->SetFVF(kTlFvf);
    ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleList, 2, reversed ? ccw : cw, sizeof(TlVertex)), kOk);
  }

  // Passes the vertex colour and alpha through stage 0 unchanged. Lighting has to be off for
  // untransformed vertices, whose colour would otherwise come from the lighting equation.
  void UseDiffuseOnly() {
    device_->SetRenderState(kRsLighting, 0);
    device_->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
    device_->SetTextureStageState(0, kTssColorArg1, kTaDiffuse);
    device_->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
    device_->SetTextureStageState(0, kTssAlphaArg1, kTaDiffuse);
  }

  // The returned pointer is borrowed: resources_ owns the reference, so a caller must not release
  // it. Returns null if creation fails, after recording the failure.
  Texture* SolidTexture(uint32_t argb) {
    Texture* t = nullptr;
    EXPECT_EQ(device_->CreateTexture(1, 1, 1, 0, kFmtA8R8G8B8, kPoolManaged, &t), kOk);
    if (!t) return nullptr;
    LockedRect locked{};
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), kOk);
    std::memcpy(locked.bits, &argb, 4);
    t->UnlockRect(0);
    resources_.push_back(t);
    return t;
  }

  platform::win::Window* window_ = nullptr;
  Direct3D* d3d_ = nullptr;
  Device* device_ = nullptr;
  Surface* backBuffer_ = nullptr;
  // One reference per entry, released in the order of insertion by TearDown.
  std::vector<Unknown*> resources_;
};

TEST_F(FfpDevice, LitSphereFromBuffersMatchesTheFormula) {
  // A unit sphere seen orthographically, lit by the engine's default light 0.
  const int rings = 40, segments = 80;
  std::vector<NormalVertex> vertices;
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s <= segments; ++s) {
      // Theta runs from the top pole to the bottom one and phi once around. The loops include both
      // ends, so the seam column is stored twice and the grid has 41 x 81 = 3321 vertices, well
      // within 16-bit indices.
      const float theta = 3.14159265f * r / rings, phi = 2 * 3.14159265f * s / segments;
      const float x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
      // On a unit sphere around the origin the normal equals the position.
      vertices.push_back({x, y, z, x, y, z});
    }
  std::vector<uint16_t> indices;
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      // a is a vertex and b the one below it on the next ring, 81 entries on. The last cell has a
      // = 3238 and b = 3319, so its b + 1 = 3320 is exactly the last vertex.
      const uint16_t a = uint16_t(r * (segments + 1) + s), b = uint16_t(a + segments + 1);
      for (uint16_t i : {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)}) indices.push_back(i);
    }
  VertexBuffer* vb = nullptr;
  IndexBuffer* ib = nullptr;
  const uint32_t fvf = kFvfXyz | kFvfNormal;
  ASSERT_EQ(device_->CreateVertexBuffer(uint32_t(vertices.size() * sizeof(NormalVertex)), kUsageWriteOnly, fvf,
                                        kPoolDefault, &vb), kOk);
  resources_.push_back(vb);
  ASSERT_EQ(device_->CreateIndexBuffer(uint32_t(indices.size() * 2), kUsageWriteOnly, kFmtIndex16, kPoolDefault, &ib),
            kOk);
  resources_.push_back(ib);
  void* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), kOk);
  std::memcpy(data, vertices.data(), vertices.size() * sizeof(NormalVertex));
  vb->Unlock();
  ASSERT_EQ(ib->Lock(0, 0, &data, 0), kOk);
  std::memcpy(data, indices.data(), indices.size() * 2);
  ib->Unlock();

  Matrix projection = Identity();  // orthographic: x, y in -1..1, view z -2..2 to depth 0..1
  // Depth becomes z / 4 + 0.5, so the sphere's z of -1 to 1 lands at 0.25 to 0.75, inside the clip
  // range, with the half at negative z nearest.
  projection._33 = 0.25f, projection._43 = 0.5f;
  device_->SetTransform(kTsProjection, &projection);
  Light light{};
  light.type = kLightDirectional, light.diffuse = {1, 1, 1, 0}, light.direction = {0.1f, -0.7f, 0.2f};
  light.range = 5000, light.attenuation0 = 1;
  device_->SetLight(0, &light);
  device_->LightEnable(0, 1);
  Material material{};
  // The vertices carry no colour, so the diffuse term comes from the material. Its white ambient
  // lets the global ambient set below through unscaled.
  material.diffuse = {0.8f, 0.6f, 0.4f, 1}, material.ambient = {1, 1, 1, 1};
  device_->SetMaterial(&material);
  device_->SetRenderState(kRsAmbient, 0xFF202020);
  // Both halves of the sphere are rasterised whatever their winding, which leaves the choice of
  // the near one to the depth buffer.
  device_->SetRenderState(kRsCullMode, kCullNone);
  device_->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
  device_->SetTextureStageState(0, kTssColorArg1, kTaDiffuse);
  device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
  device_->SetFVF(fvf);
  device_->SetStreamSource(0, vb, 0, sizeof(NormalVertex));
  device_->SetIndices(ib);
  ASSERT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 0, uint32_t(vertices.size()), 0,
                                          uint32_t(indices.size() / 3)), kOk);
  const float length = std::sqrt(0.01f + 0.49f + 0.04f);
  // The light's direction points away from its source, so it is negated and normalised for the dot
  // product with the surface normal.
  const float lx = -0.1f / length, ly = 0.7f / length, lz = -0.2f / length;  // towards the light
  for (auto [px, py] : {std::pair{32, 32}, {32, 12}, {20, 20}, {48, 30}, {40, 50}, {10, 32}}) {
    // Inverts the viewport mapping to find the sphere point under the pixel, taking the near,
    // negative root for z. A new sample must lie inside the unit circle, or the square root has a
    // negative argument.
    const float x = px / 32.0f - 1, y = 1 - py / 32.0f, z = -std::sqrt(1 - x * x - y * y);
    const float nDotL = std::fmax(0.0f, x * lx + y * ly + z * lz);
    const float ambient = 0x20 / 255.0f;
    // At pixel 32,32 the normal is (0, 0, -1) and nDotL is 0.272, which gives 88, 74, 60. At 40,50
    // the dot product is negative and clamps to 0, leaving the ambient 32 in each channel. The
    // tolerance leaves room for lighting interpolated across flat triangles.
    ExpectRgb(px, py, int(std::lround(255 * std::fmin(1.0f, ambient + 0.8f * nDotL))),
              int(std::lround(255 * std::fmin(1.0f, ambient + 0.6f * nDotL))),
              int(std::lround(255 * std::fmin(1.0f, ambient + 0.4f * nDotL))), 4, "sphere");
  }
  ExpectRgb(1, 1, 0, 0, 0, 0, "outside the sphere");
}

TEST_F(FfpDevice, StencilShadowVolumesLeaveTheExpectedCounts) {
  UseDiffuseOnly();
  device_->Clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil, 0xFF000000, 1.0f, 0);
  device_->SetRenderState(kRsCullMode, kCullNone);
  DrawRect(0, 0, 64, 64, 0xFF202020, 0.5f);  // the floor, depth written

  // Volumes: A holds the floor (left half), B lies behind it (top right), C in front (bottom right).
  device_->SetRenderState(kRsZWriteEnable, 0);
  // Factors zero and one keep the target as it is, so the volumes touch only the stencil buffer
  // and the floor colour survives for the later checks.
  device_->SetRenderState(kRsAlphaBlendEnable, 1);
  device_->SetRenderState(kRsSrcBlend, kBlendZero);
  device_->SetRenderState(kRsDestBlend, kBlendOne);
  device_->SetRenderState(kRsStencilEnable, 1);
  device_->SetRenderState(kRsStencilFunc, kCmpAlways);
  device_->SetRenderState(kRsStencilRef, 1);
  device_->SetRenderState(kRsStencilMask, 0xFFFFFFFF);
  device_->SetRenderState(kRsStencilWriteMask, 0xFFFFFFFF);
  device_->SetRenderState(kRsStencilFail, kStencilOpKeep);
  device_->SetRenderState(kRsStencilPass, kStencilOpKeep);
  struct Volume {
    // front and back are depths to compare with the floor's 0.5: A spans it with 0.3 and 0.7, both
    // of B's faces are beyond it, and both of C's are nearer.
    float l, t, r, b, front, back;
  } volumes[] = {{0, 0, 32, 64, 0.3f, 0.7f}, {32, 0, 64, 32, 0.8f, 0.9f}, {32, 32, 64, 64, 0.1f, 0.2f}};
  // Each call submits both faces of each volume, and the cull mode set beforehand picks the ones
  // that count.
  auto drawVolumes = [&] {
    for (const Volume& v : volumes) {
      DrawRect(v.l, v.t, v.r, v.b, 0xFFFFFFFF, v.front, false);  // faces the viewer: clockwise
      DrawRect(v.l, v.t, v.r, v.b, 0xFFFFFFFF, v.back, true);    // faces away
    }
  };
  device_->SetRenderState(kRsCullMode, kCullCcw);  // front faces
  // Counting happens where the depth test fails, so only faces behind the floor matter. In this
  // pass B's front at 0.8 adds 1, while the fronts of A and C pass and add nothing.
  device_->SetRenderState(kRsStencilZFail, kStencilOpIncr);
  drawVolumes();
  device_->SetRenderState(kRsCullMode, kCullCw);  // back faces
  // A's back at 0.7 takes 0 down to -1 and B's returns it from 1 to 0. This operation wraps, so -1
  // is stored as 255; a saturating one would leave A at 0, the same as C.
  device_->SetRenderState(kRsStencilZFail, kStencilOpDecr);
  drawVolumes();

  // Shade the pixels whose count is -1: the reference is masked to 8 bits.
  device_->SetRenderState(kRsCullMode, kCullNone);
  // With the depth test off the z-fail operation, still set to decrement, cannot run. The shading
  // rectangles therefore leave the counts intact for the second comparison.
  device_->SetRenderState(kRsZEnable, 0);
  device_->SetRenderState(kRsAlphaBlendEnable, 0);
  device_->SetRenderState(kRsStencilFunc, kCmpEqual);
  device_->SetRenderState(kRsStencilRef, 0xFFFFFFFF);
  DrawRect(0, 0, 64, 64, 0xFFFF0000);
  ExpectRgb(10, 10, 255, 0, 0, 0, "inside volume A: -1");
  // The last column and bottom row of A, which also checks that the rectangle reaches its edges.
  ExpectRgb(31, 63, 255, 0, 0, 0, "inside volume A: -1");
  ExpectRgb(40, 10, 0x20, 0x20, 0x20, 0, "behind: +1 - 1 = 0");
  ExpectRgb(40, 50, 0x20, 0x20, 0x20, 0, "in front: 0");
  // Every other pixel counts 0.
  device_->SetRenderState(kRsStencilRef, 0);
  DrawRect(0, 0, 64, 64, 0xFF00FF00);
  ExpectRgb(10, 10, 255, 0, 0, 0, "A keeps -1");
  ExpectRgb(40, 10, 0, 255, 0, 0, "B at 0");
  ExpectRgb(40, 50, 0, 255, 0, 0, "C at 0");
}

TEST_F(FfpDevice, BlendModesTheEngineUses) {
  UseDiffuseOnly();
  const uint32_t dest = 0xFF4080C0, source = 0x80FF8040;
  const float sa = 0x80 / 255.0f;
  struct Case {
    uint32_t src, dst;
    // The lambdas capture nothing, so they convert to plain function pointers. Each works on one
    // channel in 0 to 1.
    float (*formula)(float s, float d, float sa);
  } cases[] = {
      {kBlendSrcAlpha, kBlendInvSrcAlpha, [](float s, float d, float a) { return s * a + d * (1 - a); }},
      {kBlendOne, kBlendOne, [](float s, float d, float) { return std::fmin(1.0f, s + d); }},
      {kBlendZero, kBlendSrcColor, [](float s, float d, float) { return d * s; }},
      {kBlendDestColor, kBlendZero, [](float s, float d, float) { return s * d; }},
  };
  device_->SetRenderState(kRsAlphaBlendEnable, 1);
  for (const Case& c : cases) {
    // Blending reads the target, so it is reset for each case; otherwise the result of one mode
    // would be the destination of the next.
    device_->Clear(0, nullptr, kClearTarget, dest, 1.0f, 0);
    device_->SetRenderState(kRsSrcBlend, c.src);
    device_->SetRenderState(kRsDestBlend, c.dst);
    DrawRect(0, 0, 64, 64, source);
    int want[3];
    for (int i = 0; i < 3; ++i) {
      const int shift = 16 - 8 * i;
      // For red in the first case, s = 255, d = 64 and alpha = 128 / 255 give 128 + 31.9, rounded
      // to 160. In the additive case 255 + 64 clamps to 255.
      want[i] = int(std::lround(255 * c.formula(Channel(source, shift) / 255.0f, Channel(dest, shift) / 255.0f, sa)));
    }
    ExpectRgb(20, 20, want[0], want[1], want[2], 2, "blend");
  }
}

TEST_F(FfpDevice, WorldSpaceClipPlaneThroughTheDevice) {
  UseDiffuseOnly();
  device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
  device_->SetRenderState(kRsCullMode, kCullNone);
  Matrix view = Identity();
  view._41 = 0.5f;  // world x = 0 shows at pixel 48
  device_->SetTransform(kTsView, &view);
  // A point is kept when the plane's dot product with (x, y, z, 1) is not negative. The view shift
  // tells the spaces apart: applied to view coordinates, the edge would fall at pixel 32 and the
  // sample at 46 would be red.
  const float plane[4] = {1, 0, 0, 0};  // keep x >= 0
  device_->SetClipPlane(0, plane);
  // A bit mask in which bit 0 enables plane 0.
  device_->SetRenderState(kRsClipPlaneEnable, 1);
  struct V {
    float x, y, z;
    uint32_t color;
  } quad[4] = {{-3, 1, 0.5f, 0xFFFF0000}, {3, 1, 0.5f, 0xFFFF0000}, {-3, -1, 0.5f, 0xFFFF0000}, {3, -1, 0.5f, 0xFFFF0000}};
  device_->SetFVF(kFvfXyz | kFvfDiffuse);
  ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleStrip, 2, quad, sizeof(V)), kOk);
  ExpectRgb(46, 10, 0, 0, 0, 0, "clipped");
  ExpectRgb(50, 10, 255, 0, 0, 0, "kept");
}

TEST_F(FfpDevice, StagesWithoutTexturesAndTheCompileCount) {
  device_->SetRenderState(kRsLighting, 0);
  device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  // Stage 0 MODULATE(TEXTURE, CURRENT) with no texture: the diffuse colour.
  device_->SetTexture(0, nullptr);
  // The counter is compared as a difference, so programs compiled earlier do not matter. The first
  // draw must add exactly one and the identical second draw none.
  const uint64_t before = device_->GetStatistics().programCompiles;
  DrawRect(0, 0, 64, 64, 0xFF336699);
  const uint64_t once = device_->GetStatistics().programCompiles;
  DrawRect(0, 0, 64, 64, 0xFF336699);
  EXPECT_EQ(once, before + 1);
  EXPECT_EQ(device_->GetStatistics().programCompiles, once) << "the same state compiles once";
  ExpectRgb(5, 5, 0x33, 0x66, 0x99, 1, "untextured");
  // A base texture and a missing lightmap: texture x diffuse.
  device_->SetTexture(0, SolidTexture(0xFF808080));
  // Stage 1 multiplies its texture with the result of stage 0. With nothing bound it must act as a
  // factor of one and keep that result.
  device_->SetTextureStageState(1, kTssColorOp, kTopModulate);
  device_->SetTextureStageState(1, kTssColorArg1, kTaTexture);
  device_->SetTextureStageState(1, kTssColorArg2, kTaCurrent);
  device_->SetTexture(1, nullptr);
  DrawRect(0, 0, 64, 64, 0xFF336699);
  // The integer division truncates: red is 51 * 128 / 255 = 25.6, written as 25. The tolerance of
  // 1 covers a renderer that rounds to 26.
  ExpectRgb(5, 5, 0x33 * 0x80 / 255, 0x66 * 0x80 / 255, 0x99 * 0x80 / 255, 1, "missing lightmap");
}

}  // namespace
