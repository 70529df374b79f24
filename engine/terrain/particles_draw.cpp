// Particles in the camera passes: every visible system is advanced by one time step and drawn,
// a built-in system as point sprites written through a ring of vertex batches, a custom emitter
// by its own Render and Update. There is no time base: each pass advances each system once.
#include <cmath>
#include <cstring>
#include <new>

#include "engine/terrain/particles_module.h"
#include "platform/win/crt_random.h"
#include "platform/win/time.h"

namespace engine::terrain {

namespace {
// Moves and draws the particle systems, one step per pass. UpdateParticleSystem sets the shared
// device states and walks the systems; for a built-in one it steps the clock, then runs
// SimulateParticles, EmitParticles and DrawParticles in that order. A system's particles sit on
// two linked lists, Active and Free: simulation moves dead ones to Free, and TakeParticle reuses
// those before it asks the heap. Drawing writes each active particle as a short trail of points,
// with AdvanceRing and LockBatch sharing RingPosition to choose the part of the vertex buffer.
// ParticleTimer keeps its own static state and takes no part in this.
constexpr float kPi = 3.14159265f;

// Direct3D takes float render states as the 32 bits of the float, so 1.0f has to go in as
// 0x3F800000 and not be converted to the integer 1.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float Random01() { return float(platform::win::CrtRand()) / 32767.0f; }

// Blend factors of the blend modes -1..5; false leaves the factors as they are.
bool BlendModeFactors(int mode, uint32_t* source, uint32_t* destination) {
  // The row is mode + 1, so mode -1 uses row 0 and mode 5 row 6; modes -1 and 0 have the same
  // factors.
  static constexpr uint32_t kFactors[7][2] = {
      {gfx::kBlendOne, gfx::kBlendInvSrcColor},     {gfx::kBlendOne, gfx::kBlendInvSrcColor},
      {gfx::kBlendDestColor, gfx::kBlendSrcColor},  {gfx::kBlendSrcColor, gfx::kBlendOne},
      {gfx::kBlendSrcAlpha, gfx::kBlendSrcAlpha},   {gfx::kBlendSrcColor, gfx::kBlendDestColor},
      {gfx::kBlendSrcAlpha, gfx::kBlendInvSrcAlpha}};
  if (mode < -1 || mode > 5) return false;
  *source = kFactors[mode + 1][0];
  *destination = kFactors[mode + 1][1];
  return true;
}

// A reused particle still holds its old values and its link into the Free list, so the caller must
// set every field and link it in. Null means the heap had none to give.
Particle* TakeParticle(ParticleSystemRecord* s) {
  if (Particle* p = s->Free) {
    s->Free = p->Next;
    return p;
  }
  return new (std::nothrow) Particle{};
}

// Fade 1 gives Colour and Fade 0 gives FadeColour: from 0.2 towards 1.0 at Fade 0.25 the channel
// is 0.4. Emitted particles have both colours equal, so only sparks change colour as they fade.
gfx::ColorValue MixedColour(const Particle& p) {
  return {p.FadeColour.r + p.Fade * (p.Colour.r - p.FadeColour.r),
          p.FadeColour.g + p.Fade * (p.Colour.g - p.FadeColour.g),
          p.FadeColour.b + p.Fade * (p.Colour.b - p.FadeColour.b),
          p.FadeColour.a + p.Fade * (p.Colour.a - p.FadeColour.a)};
}

// A normal particle hitting the floor bursts into four sparks, each linked right after it.
bool BurstIntoSparks(ParticleSystemRecord* s, Particle* p) {
  // If a particle cannot be had partway, the sparks already made stay linked in the Active list.
  for (int i = 0; i < 4; ++i) {
    Particle* spark = TakeParticle(s);
    if (!spark) return false;
    spark->Spark = 1;
    spark->StartPosition = {p->Position.x, 0.0f, p->Position.z};
    const float a = 2.0f * kPi * Random01();
    const float b = (kPi / 4.0f) * Random01();
    // The direction leans at most 45 degrees from straight up, at a random turn about it, and a
    // quarter of the parent's sideways speed is added.
    spark->StartVelocity.x = std::cos(a) * std::sin(b) + 0.25f * p->Velocity.x;
    spark->StartVelocity.z = std::sin(a) * std::sin(b) + 0.25f * p->Velocity.z;
    spark->StartVelocity.y = std::cos(b) * 1.5f * Random01();
    spark->Position = spark->StartPosition;
    spark->Velocity = spark->StartVelocity;
    // A spark starts in the colour its parent had at this moment and fades to the system's present
    // colour.
    spark->Colour = MixedColour(*p);
    spark->FadeColour = s->Colour;
    spark->Fade = float(s->Life) / 100.0f;
    spark->StartTime = s->Clock;
    spark->Next = p->Next;
    p->Next = spark;
  }
  return true;
}

// A channel that is not a number (an endless fade times no colour change) gives 0.
uint8_t ColourByte(float c) {
  if (c >= 1.0f) return 255;
  // Not-a-number fails every comparison, so the negated test catches it; c <= 0 would let it reach
  // the cast, whose result is then undefined.
  if (!(c > 0.0f)) return 0;
  return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

// The next batch of the ring; it starts over at 0 (discarding) once a whole batch no longer fits.
void AdvanceRing(ParticleSystemRecord* s) {
  // Positions count vertices. A ring of 500 with batches of 100 gives 0, 100, 200, 300, 400 and
  // then 0 again. The first test below keeps the subtraction from being made with a position past
  // the end.
  s->RingPosition += s->BatchSize;
  if (s->RingPosition >= s->RingSize || s->RingSize - s->RingPosition < s->BatchSize)
    s->RingPosition = 0;
}

PointVertex* LockBatch(ParticleSystemRecord* s) {
  void* data = nullptr;
  // Discard hands over fresh memory at the start of the ring, so vertices still waiting to be
  // drawn are not disturbed. No-overwrite promises the driver the same for later batches, which
  // holds because the position only moves forward until it returns to 0.
  const uint32_t flags = s->RingPosition == 0 ? gfx::kLockDiscard : gfx::kLockNoOverwrite;
  if (gfx::Failed(s->VertexBuffer->Lock(s->RingPosition * uint32_t(sizeof(PointVertex)),
                                        s->BatchSize * uint32_t(sizeof(PointVertex)), &data,
                                        flags)))
    return nullptr;
  return static_cast<PointVertex*>(data);
}

void SetSystemBlending(gfx::Device* device, const ParticleSystemRecord* s) {
  if (!s->Blend) {
    device->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
    return;
  }
  device->SetRenderState(gfx::kRsAlphaBlendEnable, 1);
  // A negative AlphaPercent selects the blend mode's factors instead. The stage settings here
  // replace those the caller has just made, so this function must run after them.
  if (s->AlphaPercent >= 0.0f) {
    device->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendSrcAlpha);
    device->SetRenderState(gfx::kRsDestBlend, gfx::kBlendInvSrcAlpha);
    device->SetTextureStageState(0, gfx::kTssAlphaOp, gfx::kTopSelectArg1);
    device->SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaTFactor);
    // 50 percent gives 127.5, cut to 127, so the factor is 0x7F000000.
    const uint32_t alpha = uint32_t(int(s->AlphaPercent / 100.0f * 255.0f)) & 0xFF;
    device->SetRenderState(gfx::kRsTextureFactor, alpha << 24);
    return;
  }
  uint32_t source, destination;
  if (BlendModeFactors(s->BlendMode, &source, &destination)) {
    device->SetRenderState(gfx::kRsSrcBlend, source);
    device->SetRenderState(gfx::kRsDestBlend, destination);
  }
}
}  // namespace

// Faster particles get longer trails, from 2 to 8 points. The limits are squared speeds, which
// saves the root: 12.25 is 3.5 squared, so a speed of 3.2 (10.24) gives 5 points.
int ParticleTrailLength(const gfx::Vector3& v) {
  const float s = v.x * v.x + v.y * v.y + v.z * v.z;
  if (s < 1.0f) return 2;
  if (s < 4.0f) return 3;
  if (s < 9.0f) return 4;
  if (s < 12.25f) return 5;
  if (s < 16.0f) return 6;
  if (s < 20.25f) return 7;
  return 8;
}

// Packs alpha, red, green and blue from the top byte down; opaque red is 0xFFFF0000.
uint32_t ParticleColour(const Particle& p) {
  const gfx::ColorValue c = MixedColour(p);
  return uint32_t(ColourByte(c.a)) << 24 | uint32_t(ColourByte(c.r)) << 16 |
         uint32_t(ColourByte(c.g)) << 8 | ColourByte(c.b);
}

// Places each active particle from its start values and its age, then retires those that have
// faded out or fallen below the floor. Nothing is summed from pass to pass except Fade, so a
// change of Gravity also shifts particles already in flight. False means that a burst ran out of
// particles.
bool SimulateParticles(ParticleSystemRecord* s) {
  Particle* previous = nullptr;
  Particle* p = s->Active;
  while (p) {
    const float t = s->Clock - p->StartTime;
    float g;
    if (p->Spark) {
      // Sparks fall at half the rate of other particles and fade nine times as fast. With a
      // TimeStep of 0.01 and Fade starting at 1, a spark lasts about 45 passes and another
      // particle about 400.
      g = -s->Gravity;
      p->Fade -= s->TimeStep * 2.25f;
    } else {
      g = -2.0f * s->Gravity;
      p->Fade -= s->TimeStep * 0.25f;
    }
    p->Position = {p->StartPosition.x + p->StartVelocity.x * t,
                   p->StartPosition.y + p->StartVelocity.y * t,
                   p->StartPosition.z + p->StartVelocity.z * t};
    p->Position.y += 0.5f * g * t * t;
    p->Velocity = {p->StartVelocity.x, p->StartVelocity.y + g * t, p->StartVelocity.z};
    // The jitter is added to a position computed afresh in this pass, so it does not build up over
    // time.
    if (s->Chaos != 0.0f) {
      for (float* c : {&p->Position.x, &p->Position.y, &p->Position.z})
        *c += (platform::win::CrtRand() & 1) ? s->Chaos : -s->Chaos;
    }
    if (p->Fade < 0.0f) p->Fade = 0.0f;
    const bool belowFloor = s->Floor != 0 && p->Position.y < 0.0f;
    if (!belowFloor && p->Fade > 0.0f) {
      previous = p;
      p = p->Next;
      continue;
    }
    // Bursting comes before the unlinking because the sparks are inserted right after p. They
    // start at y = 0 with age 0, so without Chaos the floor test does not remove them in this
    // walk.
    if (belowFloor && !p->Spark && !BurstIntoSparks(s, p)) return false;
    Particle* next = p->Next;  // the sparks, when it burst: they move in this same walk
    (previous ? previous->Next : s->Active) = next;
    // This overwrites p's link, so next had to be read first. previous stays as it is, since the
    // particle before the gap is still the last one kept.
    p->Next = s->Free;
    s->Free = p;
    // LiveCount leaves sparks out, so they take no room under ParticleLimit.
    if (!p->Spark) --s->LiveCount;
    p = next;
  }
  return true;
}

bool EmitParticles(ParticleSystemRecord* s) {
  // Adds at most EmissionCount particles per pass and stops at ParticleLimit: with 95 live, a
  // count of 10 and a limit of 100, five are made. The 64-bit sum cannot overflow.
  const int64_t target = int64_t(s->LiveCount) + s->EmissionCount;
  while (s->LiveCount < s->ParticleLimit && int64_t(s->LiveCount) < target) {
    Particle* p = TakeParticle(s);
    if (!p) return false;
    // New particles go to the front of the list. SimulateParticles has already run in this pass,
    // so they are first drawn at the emitter itself.
    p->Next = s->Active;
    s->Active = p;
    ++s->LiveCount;
    p->Spark = 0;
    p->StartPosition = s->EmitterPosition;
    const float a = 2.0f * kPi * Random01();
    const float b = (kPi / 4.0f) * Random01();
    p->StartVelocity.x = std::cos(a) * std::sin(b) * 2.5f;
    p->StartVelocity.z = std::sin(a) * std::sin(b) * 2.5f;
    p->StartVelocity.y = std::cos(b) * s->LaunchSpeed * Random01();
    p->Position = p->StartPosition;
    p->Velocity = p->StartVelocity;
    p->Colour = s->Colour;
    p->FadeColour = s->Colour;
    p->Fade = float(s->Life) / 100.0f;
    p->StartTime = s->Clock;
  }
  return true;
}

bool DrawParticles(ParticleSystemRecord* s) {
  gfx::Device* device = g_ParticlesDevice;
  device->SetRenderState(gfx::kRsPointSpriteEnable, 1);
  device->SetRenderState(gfx::kRsPointScaleEnable, 1);
  device->SetRenderState(gfx::kRsPointSize, FloatBits(s->Size / 10.0f));
  device->SetRenderState(gfx::kRsPointSizeMin, FloatBits(0.0f));
  device->SetRenderState(gfx::kRsPointSizeMax, FloatBits(s->Size));
  // With factors 0, 0 and 1 Direct3D divides the point size by the distance from the camera, so
  // far particles look smaller.
  device->SetRenderState(gfx::kRsPointScaleA, FloatBits(0.0f));
  device->SetRenderState(gfx::kRsPointScaleB, FloatBits(0.0f));
  device->SetRenderState(gfx::kRsPointScaleC, FloatBits(1.0f));
  device->SetStreamSource(0, s->VertexBuffer, 0, sizeof(PointVertex));
  device->SetVertexShader(nullptr);
  device->SetFVF(kParticleFvf);

  // Moving on before the first lock keeps this pass off the batch the last pass ended with, which
  // the device may still be reading.
  AdvanceRing(s);
  PointVertex* batch = LockBatch(s);
  if (!batch) return false;
  uint32_t filled = 0;
  for (const Particle* p = s->Active; p; p = p->Next) {
    const uint32_t colour = ParticleColour(*p);
    const int points = ParticleTrailLength(p->Velocity);
    // The trail runs back along the velocity in equal steps: with 4 points each step covers 0.01
    // of the velocity, and the last point lies 0.03 behind the particle.
    const float back = -0.04f / float(points);
    const gfx::Vector3 step = {p->Velocity.x * back, p->Velocity.y * back, p->Velocity.z * back};
    gfx::Vector3 at = p->Position;
    for (int i = 0; i < points; ++i) {
      batch[filled++] = {at.x, at.y, at.z, colour};
      at = {at.x + step.x, at.y + step.y, at.z + step.z};
      if (filled < s->BatchSize) continue;
      // A full batch is unlocked before it is drawn, as Direct3D requires, and the next one is
      // locked at once. The test is made per vertex, so a trail may run on from one batch into the
      // next.
      s->VertexBuffer->Unlock();
      if (gfx::Failed(device->DrawPrimitive(gfx::kPtPointList, s->RingPosition, filled)))
        return false;
      AdvanceRing(s);
      if (!(batch = LockBatch(s))) return false;
      filled = 0;
    }
  }
  s->VertexBuffer->Unlock();
  // filled is 0 when there are no particles or when the last vertex exactly filled a batch; the
  // newly locked batch is then only unlocked.
  if (filled > 0 && gfx::Failed(device->DrawPrimitive(gfx::kPtPointList, s->RingPosition, filled)))
    return false;
  device->SetRenderState(gfx::kRsPointSpriteEnable, 0);
  device->SetRenderState(gfx::kRsPointScaleEnable, 0);
  return true;
}

void UpdateParticleSystem() {
  gfx::Device* device = g_ParticlesDevice;
  if (!device) return;
  device->SetRenderState(gfx::kRsFillMode, gfx::kFillSolid);
  device->SetRenderState(gfx::kRsLighting, 0);
  device->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
  // Fog and depth test are put back afterwards so that nothing drawn later inherits them.
  uint32_t keptFogEnable = 0, keptDepthTest = 1, keptFogColour = 0;
  device->GetRenderState(gfx::kRsFogEnable, &keptFogEnable);
  device->GetRenderState(gfx::kRsZEnable, &keptDepthTest);
  device->SetRenderState(gfx::kRsFogEnable, 1);
  device->SetRenderState(gfx::kRsZEnable, 1);
  device->SetRenderState(gfx::kRsZWriteEnable, 0);
  device->SetSamplerState(0, gfx::kSampAddressU, gfx::kTaddressWrap);
  device->SetSamplerState(0, gfx::kSampAddressV, gfx::kTaddressWrap);
  device->SetSamplerState(0, gfx::kSampMagFilter, gfx::kTexfPoint);
  device->SetSamplerState(0, gfx::kSampMinFilter, gfx::kTexfPoint);
  device->SetSamplerState(0, gfx::kSampMipFilter, gfx::kTexfPoint);
  device->SetRenderState(gfx::kRsColorVertex, 1);
  device->SetRenderState(gfx::kRsDiffuseMaterialSource, gfx::kMcsColor1);
  device->GetRenderState(gfx::kRsFogColor, &keptFogColour);
  // Fog blends towards black here. With the factors one and inverse source colour a black source
  // leaves the picture unchanged, so fogged particles fade away without a tint.
  device->SetRenderState(gfx::kRsFogColor, 0);

  for (IdListNode* node = g_ParticleSystems.first; node; node = node->next) {
    auto* s = static_cast<ParticleSystemRecord*>(node->record);
    if (!s->Visible) continue;
    device->SetTransform(gfx::kTsWorld, &s->Block.WorldMatrix);
    // Set again for each system, because SetSystemBlending may have pointed the alpha stage at the
    // texture factor for the one before.
    device->SetTextureStageState(0, gfx::kTssAlphaOp, gfx::kTopSelectArg1);
    device->SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaTexture);
    if (s->Texture || s->CustomEmitter) {
      device->SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopModulate);
      device->SetTextureStageState(0, gfx::kTssColorArg1, gfx::kTaTexture);
      device->SetTextureStageState(0, gfx::kTssColorArg2, gfx::kTaDiffuse);
    } else {
      // Without a texture the vertex colour is used alone.
      device->SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopSelectArg1);
      device->SetTextureStageState(0, gfx::kTssColorArg1, gfx::kTaDiffuse);
    }
    SetSystemBlending(device, s);
    if (s->CustomEmitter) {
      // Drawing comes first, so flakes made by this Update appear in the next pass. EmissionCount
      // is a rate here: 200 with a step of 0.005 makes about one flake per pass, whereas a
      // built-in system takes it as a count per pass.
      s->CustomEmitter->Render();
      s->CustomEmitter->Update(0.005f, float(s->EmissionCount));
      continue;
    }
    device->SetTexture(0, s->Texture);
    // The small constant keeps the clock moving even when TimeStep is 0; particles then still
    // travel, but their Fade stands still.
    s->Clock += 0.00003f + s->TimeStep;
    // A particle that cannot be had, or a failed lock or draw, ends the pass at once.
    if (!SimulateParticles(s) || !EmitParticles(s) || !DrawParticles(s)) return;
  }
  // These two get fixed values, while the three below return to what was read at the start.
  device->SetRenderState(gfx::kRsZWriteEnable, 1);
  device->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
  device->SetRenderState(gfx::kRsFogColor, keptFogColour);
  device->SetRenderState(gfx::kRsFogEnable, keptFogEnable);
  device->SetRenderState(gfx::kRsZEnable, keptDepthTest);
}

// ---- The module's timer
// ---------------------------------------------------------------------------- Seconds over the
// performance counter: a base that Reset sets, Stop and Start pausing it, Advance stepping a
// stopped timer by 0.1 s. Nothing in the program reads it.
double ParticleTimer(ParticleTimerCommand command) {
  // One timer serves all callers, since its state is static. Until a Reset base is 0, so
  // application time equals absolute time as long as the timer has not been stopped.
  static bool started = false, stopped = false;
  static int64_t frequency = 1, base = 0, stopTime = 0, lastElapsed = 0;
  if (!started) {
    platform::win::QueryPerformanceFrequency(&frequency);
    if (frequency <= 0) frequency = 1;
    started = true;
  }
  int64_t now = 0;
  platform::win::QueryPerformanceCounter(&now);
  // While stopped, queries see the moment of the stop. Start and Reset need the real time, to
  // measure the pause or to set a new base.
  if (stopped && command != ParticleTimerCommand::kStart && command != ParticleTimerCommand::kReset)
    now = stopTime;
  const auto seconds = [&](int64_t ticks) { return double(ticks) / double(frequency); };
  switch (command) {
    case ParticleTimerCommand::kReset:
      base = now;
      lastElapsed = now;
      stopTime = 0;
      stopped = false;
      return 0.0;
    case ParticleTimerCommand::kStart:
      // Moving base by the length of the pause hides it: with base 100, a stop at 300 and a start
      // at 500, base becomes 300 and application time is still 200.
      if (stopped) base += now - stopTime;
      stopTime = 0;
      lastElapsed = now;
      stopped = false;
      return 0.0;
    case ParticleTimerCommand::kStop:
      // A second Stop changes nothing, so the first stop time is kept.
      if (!stopped) {
        stopTime = now;
        lastElapsed = now;
        stopped = true;
      }
      return 0.0;
    case ParticleTimerCommand::kAdvance:
      if (stopped) stopTime += frequency / 10;
      return 0.0;
    case ParticleTimerCommand::kGetAbsoluteTime:
      return seconds(now);
    case ParticleTimerCommand::kGetAppTime:
      return seconds(now - base);
    case ParticleTimerCommand::kGetElapsedTime: {
      // Each query starts a new interval, so two callers would share out the elapsed time between
      // them.
      const double elapsed = seconds(now - lastElapsed);
      lastElapsed = now;
      return elapsed;
    }
  }
  return 0.0;
}

}  // namespace engine::terrain
