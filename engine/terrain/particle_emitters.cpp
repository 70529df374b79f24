// The custom emitter family and its one kind, the snow storm: a box of flakes that fall (or
// rise) and are drawn one small textured quad each.
#include <algorithm>
#include <new>
#include <vector>

#include "engine/terrain/particles_module.h"
#include "platform/win/crt_random.h"

namespace engine::terrain {

// ---- CParticleSystem
// ------------------------------------------------------------------------------
CParticleSystem::CParticleSystem(int limit, float originX, float originY, float originZ)
    : limit_(limit < 0 ? 0 : limit), origin_{originX, originY, originZ} {}

CParticleSystem::~CParticleSystem() = default;

// Makes up to n particles and returns how many it could not make. Slots below liveCount_ hold the
// live particles; the vector grows by one only when they fill it, so slots left behind by dead
// particles are used again first.
int CParticleSystem::Emit(int n) {
  int made = 0;
  while (made < n && liveCount_ < limit_ && allocated_) {
    if (size_t(liveCount_) == particles_.size()) {
      try {
        particles_.emplace_back();
      } catch (const std::bad_alloc&) {
        break;  // as when the array could not be had: no more particles
      }
    }
    // The slot is counted only once the vector has room for it, so a failed growth above leaves
    // the live range as it was.
    const int index = liveCount_++;
    InitParticle(index);
    ++made;
  }
  return n - made;
}

// No room is set aside for limit_ here: the array grows in Emit, and allocated_ only lets it
// start. With a limit of 0 it stays false and nothing is emitted.
void CParticleSystem::AllocateParticles() {
  particles_ = {};
  allocated_ = limit_ > 0;
  carry_ = 0.0f;
  liveCount_ = 0;
}

void CParticleSystem::FreeParticles() {
  particles_ = {};
  allocated_ = false;
  liveCount_ = 0;
}

// ---- CSnowstorm
// -----------------------------------------------------------------------------------
namespace {
// A random value in (-1, 1): the first draw minus the second.
float RandomSpread() {
  // The draws stand in separate statements because the order of evaluation inside one subtraction
  // is not fixed, and the sign depends on it.
  const int first = platform::win::CrtRand();
  const int second = platform::win::CrtRand();
  return float(first - second) / 32767.0f;
}

struct FlakeVertex {
  float x, y, z;
  float u, v;
};
// Render passes this size as the vertex stride, so it has to match the five floats exactly.
static_assert(sizeof(FlakeVertex) == 20);
}  // namespace

CSnowstorm::CSnowstorm(int limit, float originX, float originY, float originZ, float height,
                       float halfWidth, float halfDepth, bool rising)
    : CParticleSystem(limit, originX, originY, originZ),
      height_(height),
      halfWidth_(halfWidth),
      halfDepth_(halfDepth),
      rising_(rising ? 1 : 0) {}

// Setting a texture also restarts the storm, since AllocateParticles drops the live flakes and the
// emission carry.
void CSnowstorm::SetSnowstormTexture(int image) {
  texture_ =
      g_ParticlesServices.GetImageTexture ? g_ParticlesServices.GetImageTexture(image) : nullptr;
  AllocateParticles();
}

void CSnowstorm::ForgetTexture(gfx::BaseTexture* texture) {
  if (texture_ == texture) texture_ = nullptr;
}

// A flake starts at height_, or at -height_ when rising, at a random place across the box's width
// and depth about the origin.
void CSnowstorm::InitParticle(int index) {
  EmitterParticle& flake = particles_[index];
  flake.Position.y = rising_ ? -height_ : height_;
  flake.Position.x = RandomSpread() * halfWidth_ + origin_.x;
  flake.Position.z = RandomSpread() * halfDepth_ + origin_.z;
  flake.Size = 0.08f;
  flake.Velocity.x = RandomSpread() * 1.2f + 0.0f;
  // The result lies between -4.5 and -1.5, never 0, so a flake keeps moving towards the level
  // where Update removes it; the sign is turned below for rising ones.
  flake.Velocity.y = RandomSpread() * 1.5f - 3.0f;
  flake.Velocity.z = RandomSpread() * 1.2f + 0.0f;
  if (rising_) flake.Velocity.y = -flake.Velocity.y;
}

void CSnowstorm::Update(float dt, float rate) {
  for (int i = 0; i < liveCount_;) {
    EmitterParticle& flake = particles_[i];
    flake.Position.x += dt * flake.Velocity.x;
    flake.Position.y += dt * flake.Velocity.y;
    flake.Position.z += dt * flake.Velocity.z;
    const bool gone = rising_ ? flake.Position.y >= height_ : flake.Position.y <= -5.0f;
    if (gone) {
      flake = particles_[--liveCount_];  // the last flake is examined next in this place
      continue;
    }
    ++i;
  }
  // carry_ holds the time not yet turned into flakes. With carry_ at 0.03 and a rate of 50, 1.5 is
  // cut to n = 1, which uses up 0.02 and leaves 0.01 for the next call. A rate of 0 or less clears
  // it and avoids the division.
  carry_ += dt;
  const int n = static_cast<int>(carry_ * rate);
  carry_ = rate <= 0.0f ? 0.0f : carry_ - float(n) / rate;
  // The count Emit could not make is ignored, so a full box builds up no backlog.
  Emit(n);
}

void CSnowstorm::Render() {
  gfx::Device* device = g_ParticlesDevice;
  if (!device) return;
  device->SetVertexShader(nullptr);
  device->SetFVF(kSnowFlakeFvf);
  device->SetTexture(0, texture_);
  device->SetRenderState(gfx::kRsFillMode, gfx::kFillSolid);
  device->SetRenderState(gfx::kRsDitherEnable, 0);
  device->SetRenderState(gfx::kRsLighting, 0);
  device->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
  device->SetRenderState(gfx::kRsFogEnable, 0);
  device->SetRenderState(gfx::kRsZWriteEnable, 0);
  device->SetRenderState(gfx::kRsZEnable, 0);
  device->SetRenderState(gfx::kRsColorVertex, 1);
  device->SetRenderState(gfx::kRsDiffuseMaterialSource, gfx::kMcsColor1);
  device->SetRenderState(gfx::kRsSpecularMaterialSource, gfx::kMcsMaterial);
  device->SetRenderState(gfx::kRsAmbientMaterialSource, gfx::kMcsMaterial);
  device->SetRenderState(gfx::kRsEmissiveMaterialSource, gfx::kMcsMaterial);
  device->SetRenderState(gfx::kRsSpecularEnable, 0);
  device->SetRenderState(gfx::kRsMultiSampleAntialias, 0);
  device->SetRenderState(gfx::kRsAlphaBlendEnable, 1);
  device->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendSrcAlpha);
  device->SetRenderState(gfx::kRsDestBlend, gfx::kBlendInvSrcAlpha);
  device->SetSamplerState(0, gfx::kSampMagFilter, gfx::kTexfPoint);
  device->SetSamplerState(0, gfx::kSampMinFilter, gfx::kTexfPoint);
  device->SetSamplerState(0, gfx::kSampMipFilter, gfx::kTexfNone);
  // FlakeVertex has no colour, and Direct3D then takes opaque white as the diffuse, so modulating
  // leaves the texture's colour and alpha unchanged.
  device->SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopModulate);
  device->SetTextureStageState(0, gfx::kTssColorArg1, gfx::kTaTexture);
  device->SetTextureStageState(0, gfx::kTssColorArg2, gfx::kTaDiffuse);
  device->SetTextureStageState(0, gfx::kTssAlphaOp, gfx::kTopModulate);
  device->SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaTexture);
  device->SetTextureStageState(0, gfx::kTssAlphaArg2, gfx::kTaDiffuse);
  // Each flake is the two triangles of its quad's strip, drawn in flake order; they go to the
  // device as lists of many flakes, since a draw call per flake made a big box take seconds a
  // frame.
  constexpr int kFlakesPerDraw = 2048;
  std::vector<FlakeVertex> batch;
  // Six vertices per flake, at most 12,288; clear() keeps the capacity, so the loop never
  // reallocates.
  batch.reserve(size_t(std::min(liveCount_, kFlakesPerDraw)) * 6);
  CoreData* core = g_ParticlesCoreData;
  for (int i = 0; i < liveCount_; ++i) {
    const EmitterParticle& flake = particles_[i];
    const float x = flake.Position.x, y = flake.Position.y, z = flake.Position.z, s = flake.Size;
    // The position is the quad's corner with the lowest x and highest y. The quad lies flat in the
    // x-y plane and is not turned to the camera.
    const FlakeVertex quad[4] = {{x, y, z, 0.0f, 1.0f},
                                 {x + s, y, z, 0.0f, 0.0f},
                                 {x, y - s, z, 1.0f, 1.0f},
                                 {x + s, y - s, z, 1.0f, 0.0f}};
    for (int corner : {0, 1, 2, 2, 1, 3}) batch.push_back(quad[corner]);
    if (core) core->PolygonsDrawn += 2;
    // The second test sends the last, partly filled batch: 5,000 flakes go out as 2,048, 2,048 and
    // 904.
    if (batch.size() == size_t(kFlakesPerDraw) * 6 || i == liveCount_ - 1) {
      device->DrawPrimitiveUP(gfx::kPtTriangleList, uint32_t(batch.size() / 3), batch.data(),
                              sizeof(FlakeVertex));
      batch.clear();
    }
  }
}

}  // namespace engine::terrain
