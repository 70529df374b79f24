// The particle module's own records, emitter classes and state. Other modules use
// particles_api.h; this header is for the module's files and its tests.
#pragma once

#include <vector>

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/core/id_list.h"
#include "engine/terrain/position_block.h"
#include "platform/gfx/device.h"

namespace engine::terrain {

constexpr int kErrorParticlesExist = 7101;
constexpr int kErrorParticlesNotFound = 7102;
constexpr int kErrorParticlesNumberIllegal = 7104;
constexpr int kErrorParticlesBufferFailed = 7105;
constexpr int kErrorParticlesVectorMissing = 7801;

constexpr uint32_t kParticleFvf = 0x42;     // position and diffuse colour
constexpr uint32_t kParticleUsage = 0x248;  // point sprites, dynamic, write-only
constexpr uint32_t kParticleLimit = 2048;
constexpr uint32_t kSnowFlakeFvf = 0x102;  // position and one texture pair

struct PointVertex {
  float x, y, z;
  uint32_t colour;
};
static_assert(sizeof(PointVertex) == 16);

// A particle of the built-in fountain; recycled through the system's free list.
struct Particle {
  int32_t Spark;  // 1 spark, 0 normal
  gfx::Vector3 Position, Velocity, StartPosition, StartVelocity;
  float StartTime;  // the clock at emission
  gfx::ColorValue Colour, FadeColour;
  float Fade;  // 1 full colour, 0 the fade colour
  Particle* Next;
};

// A particle of a custom emitter.
struct EmitterParticle {
  gfx::Vector3 Position, Velocity;
  float Size;
};

// The custom emitter family: a fixed array of particles up to a limit, the first `live` of them
// alive, and a carry of simulated seconds not yet turned into new particles.
class CParticleSystem {
 public:
  CParticleSystem(int limit, float originX, float originY, float originZ);
  virtual ~CParticleSystem();
  CParticleSystem(const CParticleSystem&) = delete;
  CParticleSystem& operator=(const CParticleSystem&) = delete;

  virtual void Update(float dt, float rate) = 0;
  virtual void Render() = 0;
  // Makes up to n particles while below the limit; returns how many were not made.
  virtual int Emit(int n);
  virtual void AllocateParticles();
  virtual void FreeParticles();
  virtual void InitParticle(int index) = 0;
  // The image module frees `texture`: drop any use of it.
  virtual void ForgetTexture(gfx::BaseTexture*) {}

  int Limit() const { return limit_; }
  int LiveCount() const { return liveCount_; }
  float Carry() const { return carry_; }
  const EmitterParticle* Particles() const { return particles_.data(); }
  EmitterParticle* Particles() { return particles_.data(); }

 protected:
  // The particles up to the live count. The storage grows as particles are made, so that a
  // large limit costs memory only for the particles that exist.
  std::vector<EmitterParticle> particles_;
  bool allocated_ = false;
  int limit_;
  int liveCount_ = 0;
  gfx::Vector3 origin_;
  float carry_ = 0.0f;
};

// A box of snow flakes: they start at the top (or, rising, the bottom) of the box, drift and
// are drawn as small textured quads.
class CSnowstorm : public CParticleSystem {
 public:
  CSnowstorm(int limit, float originX, float originY, float originZ, float height, float halfWidth,
             float halfDepth, bool rising);
  // Takes the image's texture and allocates the flakes.
  void SetSnowstormTexture(int image);

  void Update(float dt, float rate) override;
  void Render() override;
  void InitParticle(int index) override;
  void ForgetTexture(gfx::BaseTexture* texture) override;

  gfx::BaseTexture* Texture() const { return texture_; }

 private:
  float height_, halfWidth_, halfDepth_;
  uint8_t rising_;
  gfx::BaseTexture* texture_ = nullptr;
};

struct ParticleSystemRecord {
  PositionBlock Block;
  gfx::Device* Device;
  float Size;             // point size and scale factor
  uint32_t RingPosition;  // vertex where the next batch goes; the ring size at creation
  uint32_t BatchSize;     // vertices per draw call
  uint32_t RingSize;      // vertices the buffer holds
  uint32_t LiveCount;     // live particles that are not sparks
  uint32_t ParticleLimit;
  Particle* Active;
  Particle* Free;
  gfx::VertexBuffer* VertexBuffer;
  gfx::BaseTexture* Texture;
  float TimeStep;
  int32_t EmissionCount;  // per update; for snow, flakes per simulated second
  float LaunchSpeed;
  gfx::Vector3 EmitterPosition;  // in the system's own space (world units / size)
  gfx::ColorValue Colour;
  float Clock;
  uint8_t HasCustomEmitter;
  CParticleSystem* CustomEmitter;  // owned
  uint8_t Visible;
  float Gravity;
  int32_t Life;  // percent: the fade a particle starts with
  int32_t Floor;
  float Chaos;
  uint8_t Blend;
  int32_t BlendMode;   // -1..5
  float AlphaPercent;  // below 0: the blend mode; 0..100: alpha blending with that opacity
};

// Services taken at construction (device, image) and at PassCoreData (camera, 3D maths).
struct ParticlesServices {
  gfx::Device* (*GetDirect3DDevice)();
  gfx::BaseTexture* (*GetImageTexture)(int image);
  void (*PlaceAutoCamera)(float x, float y, float z, float size);
  gfx::Vector3 (*GetVector3)(int handle);
  void (*SetVector3)(int handle, float x, float y, float z);
  int (*Maths3DHandleExists)(int handle);
};

extern ParticlesServices g_ParticlesServices;
extern gfx::Device* g_ParticlesDevice;
extern CoreData* g_ParticlesCoreData;
extern IdList& g_ParticleSystems;                  // number -> ParticleSystemRecord*
extern ParticleSystemRecord* g_CurrentParticles;  // set by FindParticles
extern PositionBlockOwner g_ParticleBlocks;

bool FindParticles(int number);
bool CreateParticleSystem(int number, uint32_t ringSize, uint32_t batchSize, float size, int image);
void DeleteParticleSystem(int number);  // when it exists
void DeleteAllParticleSystems();

// The frame hook's parts (particles_draw.cpp).
void UpdateParticleSystem();
// One step of a built-in system: the clock, the simulation and the emission. False when a
// particle could not be allocated.
bool SimulateParticles(ParticleSystemRecord* system);
bool EmitParticles(ParticleSystemRecord* system);
bool DrawParticles(ParticleSystemRecord* system);
int ParticleTrailLength(const gfx::Vector3& velocity);
uint32_t ParticleColour(const Particle& particle);

// The module's timer over the performance counter (seconds).
enum class ParticleTimerCommand {
  kReset,
  kStart,
  kStop,
  kAdvance,
  kGetAbsoluteTime,
  kGetAppTime,
  kGetElapsedTime
};
double ParticleTimer(ParticleTimerCommand command);

}  // namespace engine::terrain
