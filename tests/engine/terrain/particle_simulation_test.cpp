// Particle simulation for fixed seeds of the runtime's generator, the ring of vertex batches,
// point sprites on the screen, the snow storm's flakes, and the states the hook leaves.
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/win/crt_random.h"
#include "terrain_fixture.h"

namespace {

using namespace terrain_test;
namespace win = platform::win;

constexpr float kPi = 3.14159265f;

std::vector<Particle*> ActiveList(ParticleSystemRecord* s) {
  std::vector<Particle*> out;
  for (Particle* p = s->Active; p; p = p->Next) out.push_back(p);
  return out;
}

float Draw01(win::CrtRandom& random) { return float(random.Next()) / 32767.0f; }

uint32_t StateBits(gfx::Device* device, gfx::RenderState state) {
  uint32_t value = 0;
  device->GetRenderState(state, &value);
  return value;
}

float StateFloat(gfx::Device* device, gfx::RenderState state) {
  const uint32_t bits = StateBits(device, state);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

using ParticleSimulation = EngineTest;

TEST_F(ParticleSimulation, EmittedParticlesTakeTheirLaunchFromTheRandomNumbers) {
  ApiMakeParticles(1, 0, 100, 2.0f);
  ApiSetParticleEmitterPosition(1, 2, 4, 6);
  ParticleSystemRecord* s = System(1);
  s->Clock = 0.25f;
  win::CrtSrand(4242);
  ASSERT_TRUE(EmitParticles(s));
  EXPECT_EQ(s->LiveCount, 4u);
  const std::vector<Particle*> list = ActiveList(s);
  ASSERT_EQ(list.size(), 4u);
  win::CrtRandom random(4242);
  for (int i = 3; i >= 0; --i) {  // each new particle goes to the head of the list
    const float a = 2.0f * kPi * Draw01(random);
    const float b = (kPi / 4.0f) * Draw01(random);
    const float up = std::cos(b) * 4.0f * Draw01(random);
    const Particle* p = list[size_t(i)];
    EXPECT_EQ(p->Spark, 0);
    EXPECT_NEAR(p->StartVelocity.x, std::cos(a) * std::sin(b) * 2.5f, 1e-5f);
    EXPECT_NEAR(p->StartVelocity.z, std::sin(a) * std::sin(b) * 2.5f, 1e-5f);
    EXPECT_NEAR(p->StartVelocity.y, up, 1e-5f);
    EXPECT_FLOAT_EQ(p->StartPosition.x, 1.0f);  // the emitter in the system's own space
    EXPECT_FLOAT_EQ(p->StartPosition.z, 3.0f);
    EXPECT_FLOAT_EQ(p->Position.y, 2.0f);
    EXPECT_FLOAT_EQ(p->StartTime, 0.25f);
    EXPECT_FLOAT_EQ(p->Fade, 1.0f);
  }
  EXPECT_EQ(win::CrtRand(), random.Next());  // three draws per particle, no more
}

TEST_F(ParticleSimulation, AParticleFollowsItsThrowAndFadesEachStep) {
  ApiMakeParticles(1, 0, 100, 1.0f);
  ParticleSystemRecord* s = System(1);
  s->EmissionCount = 1;
  s->Clock = 0.0f;
  ASSERT_TRUE(EmitParticles(s));
  Particle* p = s->Active;
  p->StartPosition = {0, 0, 0};
  p->StartVelocity = {1, 2, 0};
  p->StartTime = 0.0f;

  // t = 0.1 with gravity 5 (normal particles fall at twice it): y = 2 t - 5 t^2.
  s->Clock = 0.1f;
  ASSERT_TRUE(SimulateParticles(s));
  EXPECT_FLOAT_EQ(p->Position.x, 0.1f);
  EXPECT_FLOAT_EQ(p->Position.y, 0.15f);
  EXPECT_FLOAT_EQ(p->Velocity.y, 1.0f);
  EXPECT_FLOAT_EQ(p->Velocity.x, 1.0f);
  EXPECT_FLOAT_EQ(p->Fade, 1.0f - 0.00125f);
  ASSERT_TRUE(SimulateParticles(s));
  EXPECT_FLOAT_EQ(p->Fade, 1.0f - 2 * 0.00125f);

  // With chaos every coordinate moves by it, the sign from each draw's parity.
  s->Chaos = 0.5f;
  win::CrtSrand(7);
  ASSERT_TRUE(SimulateParticles(s));
  win::CrtRandom random(7);
  EXPECT_FLOAT_EQ(p->Position.x, 0.1f + ((random.Next() & 1) ? 0.5f : -0.5f));
  EXPECT_FLOAT_EQ(p->Position.y, 0.15f + ((random.Next() & 1) ? 0.5f : -0.5f));
  EXPECT_FLOAT_EQ(p->Position.z, 0.0f + ((random.Next() & 1) ? 0.5f : -0.5f));
}

TEST_F(ParticleSimulation, AParticleBelowTheFloorBurstsIntoFourSparks) {
  ApiMakeParticles(1, 0, 100, 1.0f);
  ParticleSystemRecord* s = System(1);
  s->EmissionCount = 1;
  ApiSetParticleColorPercent(1, 100, 50, 0);
  ASSERT_TRUE(EmitParticles(s));
  Particle* p = s->Active;
  p->StartPosition = {0, 0, 0};
  p->StartVelocity = {1, 2, 0.4f};
  p->StartTime = 0.0f;
  p->FadeColour = {0, 0, 1, 1};
  p->Fade = 0.5f + 0.00125f;  // 0.5 after this step

  s->Clock = 0.5f;  // y = 1 - 1.25 < 0
  win::CrtSrand(99);
  ASSERT_TRUE(SimulateParticles(s));
  EXPECT_EQ(s->LiveCount, 0u);  // sparks are not counted
  const std::vector<Particle*> list = ActiveList(s);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(s->Free, p);  // recycled

  win::CrtRandom random(99);
  for (int i = 3; i >= 0; --i) {  // each spark is linked right after the dying particle
    const float a = 2.0f * kPi * Draw01(random);
    const float b = (kPi / 4.0f) * Draw01(random);
    const float up = std::cos(b) * 1.5f * Draw01(random);
    const Particle* spark = list[size_t(i)];
    EXPECT_EQ(spark->Spark, 1);
    EXPECT_FLOAT_EQ(spark->StartPosition.x, 0.5f);
    EXPECT_FLOAT_EQ(spark->StartPosition.y, 0.0f);
    EXPECT_FLOAT_EQ(spark->StartPosition.z, 0.2f);
    EXPECT_NEAR(spark->StartVelocity.x, std::cos(a) * std::sin(b) + 0.25f * 1.0f, 1e-5f);
    EXPECT_NEAR(spark->StartVelocity.z, std::sin(a) * std::sin(b) + 0.25f * 0.4f, 1e-5f);
    EXPECT_NEAR(spark->StartVelocity.y, up, 1e-5f);
    // The dying particle's colour mix at fade 0.5, fading to the system colour.
    EXPECT_FLOAT_EQ(spark->Colour.r, 0.5f);
    EXPECT_FLOAT_EQ(spark->Colour.b, 0.5f);
    EXPECT_FLOAT_EQ(spark->FadeColour.r, 1.0f);
    EXPECT_FLOAT_EQ(spark->FadeColour.g, 0.5f);
    // Moved in the same walk: at t = 0, faded by one spark step.
    EXPECT_FLOAT_EQ(spark->Position.x, 0.5f);
    EXPECT_FLOAT_EQ(spark->Fade, 1.0f - 0.01125f);
  }
}

TEST_F(ParticleSimulation, FadeAndTheFloorSwitchDecideWhenParticlesDie) {
  ApiMakeParticles(1, 0, 100, 1.0f);
  ParticleSystemRecord* s = System(1);
  s->EmissionCount = 2;
  ASSERT_TRUE(EmitParticles(s));
  ApiSetParticleFloor(1, 0);
  for (Particle* p : ActiveList(s)) {
    p->StartVelocity = {0, -1, 0};
    p->StartTime = 0.0f;
  }
  s->Active->Fade = 0.001f;  // runs out this step
  s->Clock = 1.0f;
  ASSERT_TRUE(SimulateParticles(s));
  const std::vector<Particle*> list = ActiveList(s);
  ASSERT_EQ(list.size(), 1u);  // no sparks without the floor
  EXPECT_LT(list[0]->Position.y, 0.0f);
  EXPECT_EQ(s->LiveCount, 1u);
}

TEST_F(ParticleSimulation, EmissionStopsAtTheParticleLimit) {
  ApiMakeParticles(1, 0, 100, 1.0f);
  ParticleSystemRecord* s = System(1);
  s->EmissionCount = 5000;
  ASSERT_TRUE(EmitParticles(s));
  EXPECT_EQ(s->LiveCount, 2048u);
  EXPECT_EQ(ActiveList(s).size(), 2048u);
  s->EmissionCount = -3;
  ASSERT_TRUE(EmitParticles(s));
  EXPECT_EQ(s->LiveCount, 2048u);
}

TEST(ParticleDrawing, TrailLengthAndColourBytes) {
  const float speeds[][2] = {{0.99f, 2},  {1.0f, 3},  {4.0f, 4},   {8.99f, 4}, {9.0f, 5},
                             {12.25f, 6}, {16.0f, 7}, {20.25f, 8}, {400.0f, 8}};
  for (const auto& c : speeds)
    EXPECT_EQ(ParticleTrailLength({0.0f, std::sqrt(c[0]), 0.0f}), int(c[1])) << c[0];
  EXPECT_EQ(ParticleTrailLength({2.0f, 0.0f, 0.0f}), 4);  // speed squared exactly 4

  Particle p = {};
  p.Colour = {1.5f, 0.5f, -0.2f, 1.0f};
  p.FadeColour = {0.0f, 0.0f, 0.0f, 0.0f};
  p.Fade = 1.0f;
  EXPECT_EQ(ParticleColour(p), 0xFFFF8000u);  // 0.5 -> 128 (rounded)
  p.Fade = 0.5f;
  p.FadeColour = {0.2f, 0.2f, 0.2f, 1.0f};
  EXPECT_EQ(ParticleColour(p), 0xFFD95900u);  // (0.85, 0.35, 0.0, 1.0): c x 255 + 0.5, truncated
  // An endless fade over an unchanging colour mixes to no number at all: drawn as 0.
  p.Colour = p.FadeColour = {0.5f, 0.5f, 1.0f, 1.0f};
  p.Fade = std::numeric_limits<float>::infinity();
  EXPECT_EQ(ParticleColour(p), 0u);
}

// Settings no fountain should be given, run over frames: whatever they make of the particles,
// the frames are drawn, the limit holds, and nothing reads outside what exists.
TEST_F(ParticleSimulation, OddSettingsRunOverFramesWithinTheLimit) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    void (*set)(int number, float value);
    float value;
  } cases[] = {
      {"time step -inf", ApiSetParticleTimeStep, -kInf},
      {"time step inf", ApiSetParticleTimeStep, kInf},
      {"time step nan", ApiSetParticleTimeStep, nan},
      {"time step -1e30", ApiSetParticleTimeStep, -1e30f},
      {"gravity nan", ApiSetParticleGravity, nan},
      {"gravity -inf", ApiSetParticleGravity, -kInf},
      {"speed inf", ApiSetParticleSpeed, kInf},
      {"chaos nan", ApiSetParticleChaos, nan},
      {"clock -inf", ApiSetParticleClock, -kInf},
      {"emitter inf", [](int n, float v) { ApiSetParticleEmitterPosition(n, v, v, v); }, kInf},
      {"life min", [](int n, float) { ApiSetParticleLife(n, std::numeric_limits<int>::min()); }, 0},
      {"life max", [](int n, float) { ApiSetParticleLife(n, std::numeric_limits<int>::max()); }, 0},
      {"emission max",
       [](int n, float) { ApiSetParticleEmissionRate(n, std::numeric_limits<int>::max()); }, 0},
  };
  for (const Case& c : cases) {
    ApiMakeParticles(1, 0, 16, 1.0f);
    ApiSetParticleEmissionRate(1, 40);
    c.set(1, c.value);
    EXPECT_EQ(g_KitErrorCode, 0) << c.name;
    for (int frame = 0; frame < 6; ++frame) ApiSync();
    EXPECT_LE(System(1)->LiveCount, 2048u) << c.name;
    ApiDestroyParticles(1);
  }
}

TEST_F(ParticleSimulation, BatchesGoRoundTheRing) {
  ApiMakeParticles(1, 0, 100, 1.0f);
  ParticleSystemRecord* s = System(1);
  s->EmissionCount = 0;  // nothing to draw: each pass takes one batch
  ApiSync();
  s->RingPosition = s->RingSize;
  const uint32_t expected[] = {0, 100, 200, 300, 400, 0};
  for (uint32_t position : expected) {
    UpdateParticles();
    EXPECT_EQ(s->RingPosition, position);
  }

  // Full batches are drawn and the ring moves on after each.
  ApiMakeParticlesWithMaximum(2, 10, 50, 1.0f, 0);
  ParticleSystemRecord* t = System(2);
  t->EmissionCount = 7;
  s->Visible = 0;
  const gfx::Device::Statistics before = Device()->GetStatistics();
  UpdateParticles();
  const gfx::Device::Statistics after = Device()->GetStatistics();
  uint32_t points = 0;
  for (Particle* p : ActiveList(t)) points += uint32_t(ParticleTrailLength(p->Velocity));
  EXPECT_EQ(after.drawCalls - before.drawCalls, points / 10 + (points % 10 ? 1 : 0));
  EXPECT_EQ(after.primitives - before.primitives, points);
  EXPECT_EQ(t->RingPosition, (points / 10) % 5 * 10);
}

TEST_F(ParticleSimulation, ARingThatIsNoMultipleOfTheBatchStartsOverEarly) {
  ApiMakeParticlesWithMaximum(1, 10, 25, 1.0f, 0);
  ParticleSystemRecord* s = System(1);
  s->EmissionCount = 0;
  ApiSync();
  s->RingPosition = s->RingSize;
  const uint32_t expected[] = {0, 10, 0, 10};
  for (uint32_t position : expected) {
    UpdateParticles();
    EXPECT_EQ(s->RingPosition, position);
  }
}

TEST_F(ParticleSimulation, HiddenSystemsAreNeitherDrawnNorAdvanced) {
  ApiMakeParticles(1, 0, 10, 1.0f);
  ApiMakeSnowParticles(2, 0, 30, 0, 0, 0, 4, 4, 4);
  ApiHideParticles(1);
  ApiHideParticles(2);
  auto* snow = static_cast<CSnowstorm*>(System(2)->CustomEmitter);
  const float carry = snow->Carry();
  const EmitterParticle first = snow->Particles()[0];
  ApiSync();
  EXPECT_FLOAT_EQ(System(1)->Clock, 0.0f);
  EXPECT_EQ(System(1)->Active, nullptr);
  EXPECT_FLOAT_EQ(snow->Carry(), carry);
  EXPECT_FLOAT_EQ(snow->Particles()[0].Position.y, first.Position.y);
  ApiShowParticles(1);
  ApiSync();
  EXPECT_FLOAT_EQ(System(1)->Clock, 0.00503f);
  EXPECT_EQ(System(1)->LiveCount, 4u);
}

TEST_F(ParticleSimulation, TheHookSetsPointSpritesAndPutsBackTheSceneStates) {
  ApiMakeParticles(1, 0, 100, 2.0f);
  ApiSetParticleGhostAlpha(1, 0, 50);
  ApiSync();
  gfx::Device* device = Device();
  device->SetRenderState(gfx::kRsFogColor, 0xFF123456);
  device->SetRenderState(gfx::kRsFogEnable, 0);
  UpdateParticles();
  EXPECT_EQ(StateBits(device, gfx::kRsFogColor), 0xFF123456u);
  EXPECT_EQ(StateBits(device, gfx::kRsFogEnable), 0u);
  EXPECT_EQ(StateBits(device, gfx::kRsTextureFactor), 0x7F000000u);  // 50 percent alpha
  EXPECT_FLOAT_EQ(StateFloat(device, gfx::kRsPointSize), 0.2f);
  EXPECT_FLOAT_EQ(StateFloat(device, gfx::kRsPointSizeMax), 2.0f);
  EXPECT_FLOAT_EQ(StateFloat(device, gfx::kRsPointScaleC), 1.0f);
  EXPECT_EQ(StateBits(device, gfx::kRsPointSpriteEnable), 0u);
  EXPECT_EQ(StateBits(device, gfx::kRsZWriteEnable), 1u);
  EXPECT_EQ(StateBits(device, gfx::kRsAlphaBlendEnable), 0u);
}

// A white fountain of large points in front of camera 0: the sprites cover the middle of the
// screen; grey ones show whether they were blended with the backdrop.
TEST_F(ParticleSimulation, PointSpritesReachTheScreen) {
  ApiCameraBackdropOn(0);
  ApiMakeParticles(1, 0, 100, 20.0f);
  ApiGhostParticlesOff(1);
  ApiSync();
  ApiSync();
  const Rgb backdrop = Pixel(20, 20);
  EXPECT_TRUE(ColourNear(backdrop, {0, 0, 128}));
  EXPECT_TRUE(ColourNear(Pixel(320, 240), {255, 255, 255}));
  EXPECT_TRUE(ColourNear(Pixel(320 + 80, 240), backdrop));

  // Grey points (made grey from the start: a particle keeps the colour it was born with).
  ApiDestroyParticles(1);
  ApiMakeParticles(1, 0, 100, 20.0f);
  ApiSetParticleColorPercent(1, 50, 50, 50);
  ApiGhostParticlesOff(1);
  ApiSync();
  EXPECT_TRUE(ColourNear(Pixel(320, 240), {128, 128, 128}));  // no blending at all
  // DESTCOLOR, SRCCOLOR: twice grey times the backdrop, which is the backdrop again.
  ApiDestroyParticles(1);
  ApiMakeParticles(1, 0, 100, 20.0f);
  ApiSetParticleColorPercent(1, 50, 50, 50);
  ApiGhostParticlesOn(1, 1);
  ApiSync();
  EXPECT_TRUE(ColourNear(Pixel(320, 240), backdrop));
}

TEST_F(ParticleSimulation, SnowFlakesFallOutOfTheBoxAndAreDrawnAsQuads) {
  win::CrtSrand(31);
  CSnowstorm snow(3, 1.0f, 0.0f, -1.0f, 10.0f, 2.0f, 4.0f, false);
  snow.SetSnowstormTexture(0);
  EXPECT_EQ(snow.Emit(5), 2);  // three made, two over the limit
  ASSERT_EQ(snow.LiveCount(), 3);
  win::CrtRandom random(31);
  auto spread = [&random] {
    const int first = random.Next();
    return float(first - random.Next()) / 32767.0f;
  };
  const EmitterParticle& flake = snow.Particles()[0];
  EXPECT_FLOAT_EQ(flake.Position.y, 10.0f);
  EXPECT_FLOAT_EQ(flake.Position.x, spread() * 2.0f + 1.0f);
  EXPECT_FLOAT_EQ(flake.Position.z, spread() * 4.0f - 1.0f);
  EXPECT_FLOAT_EQ(flake.Size, 0.08f);
  EXPECT_FLOAT_EQ(flake.Velocity.x, spread() * 1.2f);
  EXPECT_FLOAT_EQ(flake.Velocity.y, spread() * 1.5f - 3.0f);
  EXPECT_FLOAT_EQ(flake.Velocity.z, spread() * 1.2f);

  // Falling flakes go at y <= -5, whatever the box's height; the last takes a gone one's place.
  EmitterParticle* flakes = snow.Particles();
  flakes[0] = {{0, -4.99f, 0}, {0, -3, 0}, 0.08f};
  flakes[1] = {{0, 2, 0}, {0, -1, 0}, 0.08f};
  flakes[2] = {{0, -4.995f, 0}, {0, -1, 0}, 0.08f};
  snow.Update(0.01f, 0.0f);
  ASSERT_EQ(snow.LiveCount(), 1);
  EXPECT_FLOAT_EQ(flakes[0].Position.y, 1.99f);  // moved once
  EXPECT_FLOAT_EQ(snow.Carry(), 0.0f);

  // Rising flakes go at the top.
  CSnowstorm rising(2, 0, 0, 0, 10.0f, 1.0f, 1.0f, true);
  rising.SetSnowstormTexture(0);
  rising.Emit(1);
  EXPECT_FLOAT_EQ(rising.Particles()[0].Position.y, -10.0f);
  EXPECT_GT(rising.Particles()[0].Velocity.y, 0.0f);
  rising.Particles()[0] = {{0, 9.99f, 0}, {0, 2, 0}, 0.08f};
  rising.Update(0.01f, 0.0f);
  EXPECT_EQ(rising.LiveCount(), 0);

  // The carry turns seconds into flakes at the rate.
  rising.Update(0.25f, 6.0f);
  EXPECT_EQ(rising.LiveCount(), 1);
  EXPECT_FLOAT_EQ(rising.Carry(), 0.25f - 1.0f / 6.0f);

  // Each flake is two triangles.
  ApiMakeSnowParticles(1, 0, 50, 0, 0, 0, 4, 4, 4);
  ApiSync();
  const int flakesBefore = static_cast<CSnowstorm*>(System(1)->CustomEmitter)->LiveCount();
  g_CoreData.PolygonsDrawn = 0;
  UpdateParticles();
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 2 * flakesBefore);
}

}  // namespace
