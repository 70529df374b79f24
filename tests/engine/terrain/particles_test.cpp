// Particle systems: making them (fountains and snow boxes), their defaults, the commands' checks
// and effects, deleting, and a device reset.
#include <limits>

#include "engine/scene/maths3d_api.h"
#include "platform/gfxutil/maths.h"
#include "terrain_fixture.h"

namespace {

using namespace terrain_test;

using ParticleCommands = EngineTest;

// Holds the arguments of the latest placement call and a running count, so a test can check both
// what was passed and how often.
struct Placement {
  float x, y, z, size;
  int calls;
} g_Placement;
// The right side is built before the assignment, so the old count is read first and goes up by one
// while the other fields are replaced. It is a plain function because the service slot is a plain
// function pointer.
void RecordPlacement(float x, float y, float z, float size) {
  g_Placement = {x, y, z, size, g_Placement.calls + 1};
}

// Swaps the camera placement service for the recorder during one scope. Restoring it in the
// destructor matters because a failed ASSERT returns early from the test, and later tests would
// otherwise still call the recorder. Create it before the make command whose call is to be seen.
class PlacementRecorder {
 public:
  PlacementRecorder() : kept_(g_ParticlesServices.PlaceAutoCamera) {
    // Starts the count at 0, so a test can expect exactly 1 after one make, whatever ran before.
    g_Placement = {};
    g_ParticlesServices.PlaceAutoCamera = RecordPlacement;
  }
  ~PlacementRecorder() { g_ParticlesServices.PlaceAutoCamera = kept_; }

 private:
  void (*kept_)(float, float, float, float);
};

TEST_F(ParticleCommands, AFountainHasItsRingBatchesAndDefaults) {
  MakeImage(3, 8, 8, [](int, int) { return 0xFFFFFFFFu; });
  PlacementRecorder placement;
  ApiMakeParticles(1, 3, 100, 2.0f);
  ASSERT_EQ(g_KitErrorCode, 0);
  ParticleSystemRecord* s = System(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->BatchSize, 100u);
  // The plain make command sizes its ring as five batches: 5 x 100 = 500 vertices.
  EXPECT_EQ(s->RingSize, 500u);
  EXPECT_EQ(s->RingPosition, 500u);  // the first batch starts over at 0
  gfx::VertexBufferDesc desc = {};
  s->VertexBuffer->GetDesc(&desc);
  // 500 vertices of 16 bytes each.
  EXPECT_EQ(desc.size, 8000u);
  EXPECT_EQ(desc.fvf, 0x42u);
  EXPECT_EQ(desc.usage, 0x248u);
  EXPECT_EQ(s->Texture, ApiGetImageTexture(3));
  // The limit on live particles does not follow the batch size: it is 2048 here with batches of
  // 100.
  EXPECT_EQ(s->ParticleLimit, 2048u);
  EXPECT_EQ(s->LiveCount, 0u);
  EXPECT_FLOAT_EQ(s->Size, 2.0f);
  EXPECT_FLOAT_EQ(s->TimeStep, 0.005f);
  EXPECT_EQ(s->EmissionCount, 4);
  EXPECT_FLOAT_EQ(s->LaunchSpeed, 4.0f);
  EXPECT_FLOAT_EQ(s->Colour.g, 1.0f);
  EXPECT_FLOAT_EQ(s->Gravity, 5.0f);
  EXPECT_EQ(s->Life, 100);
  EXPECT_EQ(s->Floor, 1);
  EXPECT_EQ(s->Blend, 1);
  EXPECT_EQ(s->BlendMode, -1);
  EXPECT_FLOAT_EQ(s->AlphaPercent, -1.0f);
  EXPECT_EQ(s->Visible, 1);
  EXPECT_EQ(s->HasCustomEmitter, 0);
  EXPECT_FLOAT_EQ(s->Block.WorldMatrix._11, 2.0f);  // the size is the scale factor
  EXPECT_EQ(g_Placement.calls, 1);
  EXPECT_FLOAT_EQ(g_Placement.size, 2.0f);

  // A second make of the number leaves the first system alone.
  ApiMakeParticles(1, 0, 10, 5.0f);
  EXPECT_EQ(g_KitErrorCode, 7101);
  EXPECT_EQ(System(1), s);
  EXPECT_EQ(s->BatchSize, 100u);

  // The image's texture goes away with the image.
  ApiDeleteImage(3);
  // The system keeps only a borrowed pointer, so deleting the image has to clear it, or the system
  // would be left pointing at a texture that is gone.
  EXPECT_EQ(s->Texture, nullptr);
}

TEST_F(ParticleCommands, RingsThatCannotHoldABatchAreRefused) {
  // The cases are an empty batch, a negative batch, a ring smaller than its batch, and no ring at
  // all. In this command the image comes last, while ApiMakeParticles takes it second.
  struct Case {
    int count, ring;
  } cases[] = {{0, 0}, {-3, 5}, {100, 50}, {10, 0}};
  for (const Case& c : cases) {
    // Cleared for each case, so that a code left by the case before cannot pass for this one's.
    g_KitErrorCode = 0;
    ApiMakeParticlesWithMaximum(1, c.count, c.ring, 1.0f, 0);
    EXPECT_EQ(g_KitErrorCode, 7105) << c.count << " " << c.ring;
    EXPECT_EQ(ApiParticlesExist(1), 0);
  }
  g_KitErrorCode = 0;
  // A count of 0 gives this command a ring of 0 as well, so it fails by the same rule.
  ApiMakeParticles(1, 0, 0, 1.0f);
  EXPECT_EQ(g_KitErrorCode, 7105);
  EXPECT_EQ(ApiParticlesExist(1), 0);

  // With a maximum the number is replaced, the old system freed.
  g_KitErrorCode = 0;
  ApiMakeParticlesWithMaximum(1, 10, 30, 1.0f, 0);
  // Unlike ApiMakeParticles, which raises 7101 for a number in use, this command replaces the
  // system. A ring of 45 is no multiple of 20, yet it is accepted, since it only has to hold one
  // batch.
  ApiMakeParticlesWithMaximum(1, 20, 45, 1.0f, 0);
  EXPECT_EQ(g_KitErrorCode, 0);
  EXPECT_EQ(g_ParticleSystems.Count(), 1);
  EXPECT_EQ(System(1)->RingSize, 45u);
}

TEST_F(ParticleCommands, SettingsAreStoredAsTheCommandsSay) {
  ApiMakeParticles(1, 0, 10, 2.0f);
  ParticleSystemRecord* s = System(1);
  ApiSetParticleEmitterPosition(1, 10, 0, -4);
  // The position is stored in the system's own space, divided by the size: 10 / 2 = 5 and -4 / 2 =
  // -2.
  EXPECT_FLOAT_EQ(s->EmitterPosition.x, 5.0f);
  EXPECT_FLOAT_EQ(s->EmitterPosition.z, -2.0f);
  gfx::Vector3 world;
  platform::gfxutil::Vec3TransformCoord(&world, &s->EmitterPosition, &s->Block.WorldMatrix);
  EXPECT_FLOAT_EQ(world.x, 10.0f);  // the world matrix scales it back
  ApiSetParticleEmitter(1, 2, 2, 2);
  EXPECT_FLOAT_EQ(s->EmitterPosition.y, 1.0f);

  ApiSetParticleColor(1, 255, 51, 0);
  // Byte colours are scaled by 255: 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(s->Colour.g, 0.2f);
  ApiSetParticleColorPercent(1, 50, 25, 100);
  EXPECT_FLOAT_EQ(s->Colour.r, 0.5f);
  EXPECT_FLOAT_EQ(s->Colour.a, 1.0f);
  ApiSetParticleClock(1, 3.5f);
  ApiSetParticleTimeStep(1, 0.01f);
  ApiSetParticleEmissionRate(1, 9);
  // Both emission commands write the same field, so the later 8 replaces the 9.
  ApiSetParticleEmission(1, 8);
  ApiSetParticleSpeed(1, 6.0f);
  ApiSetParticleGravity(1, 2.0f);
  ApiSetParticleLife(1, 50);
  ApiSetParticleFloor(1, 3);
  ApiSetParticleChaos(1, 25.0f);
  EXPECT_FLOAT_EQ(s->Clock, 3.5f);
  EXPECT_FLOAT_EQ(s->TimeStep, 0.01f);
  EXPECT_EQ(s->EmissionCount, 8);
  EXPECT_FLOAT_EQ(s->LaunchSpeed, 6.0f);
  EXPECT_FLOAT_EQ(s->Gravity, 2.0f);
  EXPECT_EQ(s->Life, 50);
  EXPECT_EQ(s->Floor, 3);  // stored as given
  // Chaos is stored in thousandths: 25 / 1000 = 0.025.
  EXPECT_FLOAT_EQ(s->Chaos, 0.025f);

  ApiGhostParticlesOn(1, 4);
  EXPECT_EQ(s->BlendMode, 4);
  ApiSetParticleGhostAlpha(1, 3, 150);  // out of 0..100: nothing
  EXPECT_EQ(s->BlendMode, 4);
  EXPECT_FLOAT_EQ(s->AlphaPercent, -1.0f);
  ApiSetParticleGhostAlpha(1, 3, 50);
  EXPECT_EQ(s->BlendMode, 3);
  EXPECT_FLOAT_EQ(s->AlphaPercent, 50.0f);
  // Switching ghosting off also puts mode and alpha back to their -1 defaults, so the 50 percent
  // set above does not linger.
  ApiGhostParticlesOff(1);
  EXPECT_EQ(s->Blend, 0);
  EXPECT_EQ(s->BlendMode, -1);
  EXPECT_FLOAT_EQ(s->AlphaPercent, -1.0f);
  ApiHideParticles(1);
  EXPECT_EQ(s->Visible, 0);
  ApiShowParticles(1);
  EXPECT_EQ(s->Visible, 1);

  ApiPositionParticles(1, 1, 2, 3);
  EXPECT_FLOAT_EQ(ApiGetParticlesPositionY(1), 2.0f);
  ApiRotateParticles(1, 0, 90, 0);
  EXPECT_FLOAT_EQ(s->Block.Angles.y, 90.0f);
  ApiMakeVector3(41);
  ApiSetVector3(41, 7, 8, 9);
  ApiPositionParticlesToVector(1, 41);
  EXPECT_FLOAT_EQ(ApiGetParticlesPositionZ(1), 9.0f);
  ApiRotateParticlesToVector(1, 41);
  EXPECT_FLOAT_EQ(s->Block.Angles.x, 7.0f);
  ApiPositionParticles(1, -1, -2, -3);
  ApiGetParticlesPositionVector(41, 1);
  EXPECT_FLOAT_EQ(ApiGetVector3(41).y, -2.0f);
  ApiGetParticlesRotationVector(41, 1);
  // The 9 comes from the earlier rotation by vector; moving the system since then left its angles
  // alone.
  EXPECT_FLOAT_EQ(ApiGetVector3(41).z, 9.0f);
  // Also shows that the refused alpha of 150 raised no error.
  EXPECT_EQ(g_KitErrorCode, 0);
  // The system exists but vector 42 does not, so the code is the vector's own.
  ApiRotateParticlesToVector(1, 42);
  EXPECT_EQ(g_KitErrorCode, 7801);
  ApiDeleteVector3(41);
}

TEST_F(ParticleCommands, ChecksFollowEachCommandsRule) {
  struct Case {
    const char* name;
    void (*command)(int number);
    int missing, outOfRange;  // the errors for number 5 (no system) and 0 (or the least int)
  } cases[] = {
      {"delete", [](int n) { ApiDeleteParticles(n); }, 7102, 7102},
      {"destroy", [](int n) { ApiDestroyParticles(n); }, 0, 0},
      {"colour percent", [](int n) { ApiSetParticleColorPercent(n, 1, 1, 1); }, 0, 0},
      {"colour", [](int n) { ApiSetParticleColor(n, 1, 1, 1); }, 7102, 7104},
      {"clock", [](int n) { ApiSetParticleClock(n, 1); }, 7102, 7102},
      {"emitter", [](int n) { ApiSetParticleEmitterPosition(n, 1, 1, 1); }, 7102, 7102},
      {"gravity", [](int n) { ApiSetParticleGravity(n, 1); }, 7102, 7104},
      {"life", [](int n) { ApiSetParticleLife(n, 1); }, 7102, 7104},
      {"floor", [](int n) { ApiSetParticleFloor(n, 1); }, 7102, 7104},
      {"chaos", [](int n) { ApiSetParticleChaos(n, 1); }, 7102, 7104},
      {"ghost on", [](int n) { ApiGhostParticlesOn(n, 1); }, 7102, 7102},
      {"ghost alpha", [](int n) { ApiSetParticleGhostAlpha(n, 1, 10); }, 7102, 7102},
      {"hide", [](int n) { ApiHideParticles(n); }, 7102, 7102},
      {"position", [](int n) { ApiPositionParticles(n, 1, 1, 1); }, 7102, 7102},
      {"rotate", [](int n) { ApiRotateParticles(n, 1, 1, 1); }, 7102, 7104},
      {"to vector", [](int n) { ApiPositionParticlesToVector(n, 1); }, 7102, 7104},
      {"rotation vector", [](int n) { ApiGetParticlesRotationVector(1, n); }, 7102, 7104},
      {"position y", [](int n) { EXPECT_FLOAT_EQ(ApiGetParticlesPositionY(n), 0.0f); }, 7102, 7102},
      {"exist", [](int n) { EXPECT_EQ(ApiParticlesExist(n), 0); }, 0, 0},
  };
  // No system exists in this test, so 5 is a valid number without a system, while 0 and the least
  // int are outside the range. Commands differ on purpose in the table: some tell the two apart
  // with 7104, some give 7102 for both, and some stay silent.
  for (const Case& c : cases) {
    g_KitErrorCode = 0;
    c.command(5);
    EXPECT_EQ(g_KitErrorCode, c.missing) << c.name;
    for (const int outside : {0, std::numeric_limits<int>::min()}) {
      g_KitErrorCode = 0;
      c.command(outside);
      EXPECT_EQ(g_KitErrorCode, c.outOfRange) << c.name << " " << outside;
    }
  }
}

TEST_F(ParticleCommands, ASnowBoxStartsFullOfFallingFlakes) {
  PlacementRecorder placement;
  ApiMakeSnowParticles(5, 0, 200, 0, 10, 0, 40, 20, 40);
  ASSERT_EQ(g_KitErrorCode, 0);
  ParticleSystemRecord* s = System(5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->HasCustomEmitter, 1);
  EXPECT_EQ(s->EmissionCount, 4000);
  EXPECT_FLOAT_EQ(s->Size, 0.0f);
  EXPECT_FLOAT_EQ(s->AlphaPercent, 0.0f);
  EXPECT_EQ(s->VertexBuffer, nullptr);
  EXPECT_FLOAT_EQ(ApiGetParticlesPositionX(5), 0.0f);
  // 10 - 20 / 4 = 5.
  EXPECT_FLOAT_EQ(ApiGetParticlesPositionY(5), 5.0f);  // y - height / 4
  EXPECT_FLOAT_EQ(s->Block.Scale.x, 1.0f);
  // The cast checks nothing at run time; it relies on the snow commands storing a CSnowstorm as
  // the emitter.
  auto* snow = static_cast<CSnowstorm*>(s->CustomEmitter);
  EXPECT_EQ(snow->Limit(), 200);
  EXPECT_EQ(snow->LiveCount(), 200);  // 400 new flakes a step, capped at the limit
  for (int i = 0; i < snow->LiveCount(); ++i) {
    const EmitterParticle& flake = snow->Particles()[i];
    // Heights are in the system's own space: flakes start at 10, half the box's height, and are
    // removed once they reach -5.
    EXPECT_GT(flake.Position.y, -5.0f);
    EXPECT_LE(flake.Position.y, 10.0f);
    EXPECT_LT(flake.Velocity.y, 0.0f);
  }
  EXPECT_EQ(g_Placement.calls, 1);
  EXPECT_FLOAT_EQ(g_Placement.size, 5.0f);

  // Fountains, snow and rising particles share one set of numbers, so 5 is refused here.
  ApiMakeRisingParticles(5, 0, 10, 0, 0, 0, 4, 4, 4);
  EXPECT_EQ(g_KitErrorCode, 7101);
  g_KitErrorCode = 0;
  ApiMakeRisingParticles(6, 0, 10, 0, 0, 0, 4, 4, 4);
  auto* rising = static_cast<CSnowstorm*>(System(6)->CustomEmitter);
  // Stops the test before element 0 is read from an empty array.
  ASSERT_GT(rising->LiveCount(), 0);
  EXPECT_GT(rising->Particles()[0].Velocity.y, 0.0f);

  ApiMakeSnowParticles(7, 0, -4, 0, 0, 0, 4, 4, 4);  // no flakes, but no fault either
  EXPECT_EQ(static_cast<CSnowstorm*>(System(7)->CustomEmitter)->LiveCount(), 0);
}

// The pre-fill runs one update per flake of the limit, and every update walks every live flake:
// a million flakes took hours and the largest limit took its whole array first. Now the storage
// grows with the flakes made, and the pre-fill ends once its flake moves reach a budget.
TEST_F(ParticleCommands, AHugeSnowBoxIsMadeInBoundedTime) {
  ApiMakeSnowParticles(8, 0, 1000000, 0, 10, 0, 40, 20, 40);
  auto* snow = static_cast<CSnowstorm*>(System(8)->CustomEmitter);
  EXPECT_EQ(snow->Limit(), 1000000);
  EXPECT_GT(snow->LiveCount(), 0);
  // From such a height a fall of a few units a second never reaches -5, so the flake count only
  // grows.
  ApiMakeSnowParticles(9, 0, INT32_MAX, 0, 1e30f, 0, 40, 1e30f, 40);  // flakes that never leave
  snow = static_cast<CSnowstorm*>(System(9)->CustomEmitter);
  EXPECT_EQ(snow->Limit(), INT32_MAX);
  EXPECT_GT(snow->LiveCount(), 100000);
  // The limit cannot have stopped the filling this early, so the upper bound shows that the budget
  // did; the lower one shows that it still makes a dense box.
  EXPECT_LT(snow->LiveCount(), 1000000);
  ApiSync();
}

TEST_F(ParticleCommands, DeletingAndADeviceResetFreeTheSystems) {
  ApiMakeParticles(1, 0, 10, 1.0f);
  ApiMakeSnowParticles(2, 0, 20, 0, 0, 0, 4, 4, 4);
  ApiSync();  // some particles on the lists
  ApiDeleteParticles(1);
  EXPECT_EQ(ApiParticlesExist(1), 0);
  // The current system pointer must not outlive the record it points to.
  EXPECT_EQ(g_CurrentParticles, nullptr);
  ApiDestroyParticles(2);
  // Destroying a number that is already gone is silent, where ApiDeleteParticles would raise 7102.
  ApiDestroyParticles(2);
  EXPECT_EQ(g_KitErrorCode, 0);
  ApiMakeParticles(1, 0, 10, 1.0f);
  ApiMakeParticles(3, 0, 10, 1.0f);
  // 0 releases every system and 1 takes up the device again. The systems are not brought back, so
  // number 1 is free to be made anew below.
  ApiParticlesRefreshD3D(0);
  EXPECT_EQ(g_ParticleSystems.Count(), 0);
  ApiParticlesRefreshD3D(1);
  EXPECT_EQ(g_ParticlesDevice, ApiGetDirect3DDevice());
  ApiMakeParticles(1, 0, 10, 1.0f);
  EXPECT_EQ(g_KitErrorCode, 0);
}

}  // namespace
