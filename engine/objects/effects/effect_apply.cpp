// Before every draw with an effect: the mesh's textures go to the parameters that take them,
// and the matrices, light, camera, time and bone palette go to the parameters the effect wants
// filled.
#include <cmath>
#include <vector>

#include "engine/objects/animation/vertex_animation.h"
#include "engine/objects/records/mesh_records.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/effects/special_effect.h"
#include "platform/gfxutil/maths.h"
#include "platform/win/time.h"

using namespace engine::objects;
namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

gfx::Vector4 Normalised(const gfx::Vector4& v) {
  gfx::Vector4 out;
  gu::Vec4Normalize(&out, &v);
  return out;
}

}  // namespace

uint32_t cSpecialEffect::Apply(MeshRecord* mesh) {
  if (!Compiled || !mesh) return 0;
  for (int i = 0; i < MeshTextureCount; ++i) {
    if (uint32_t(i) >= mesh->TextureStageCount || !mesh->TextureStages) break;
    const TextureRecord& stage = mesh->TextureStages[i];
    Compiled->SetTexture(MeshTextures[i], stage.Texture ? stage.Texture : stage.OwnedTexture);
  }
  uint32_t passes = 0;
  if (!Compiled->Begin(&passes, 0)) return 0;
  UpdateParameters(mesh);
  return passes;
}

void cSpecialEffect::End() {
  if (Compiled) Compiled->End();
}

void cSpecialEffect::UpdateParameters(MeshRecord* mesh) {
  gfx::Device* d = g_ObjectDevice;
  if (!Compiled || !d) return;
  gfx::Matrix m[kMatrixSlotCount];
  d->GetTransform(gfx::kTsWorld, &m[kWorld]);
  d->GetTransform(gfx::kTsView, &m[kView]);
  d->GetTransform(gfx::kTsProjection, &m[kProjection]);
  gu::MatrixMultiply(&m[kWorldView], &m[kWorld], &m[kView]);
  gu::MatrixMultiply(&m[kViewProjection], &m[kView], &m[kProjection]);
  gu::MatrixMultiply(&m[kWorldViewProjection], &m[kWorldView], &m[kProjection]);
  // A singular matrix has no inverse: the parameter gets the identity rather than garbage.
  for (auto [from, to] : {std::pair{kWorld, kWorldInverse}, {kView, kViewInverse}, {kWorldView, kWorldViewInverse}})
    if (!gu::MatrixInverse(&m[to], nullptr, &m[from])) gu::MatrixIdentity(&m[to]);

  // Light 0: a directional light stands far back along its direction.
  gfx::Light light = {};
  d->GetLight(0, &light);
  gfx::Vector4 direction, position;
  if (light.type == gfx::kLightDirectional) {
    direction = {light.direction.x, light.direction.y, light.direction.z, 0.0f};
    position = {-1000.0f * light.direction.x, -1000.0f * light.direction.y, -1000.0f * light.direction.z, 1.0f};
  } else {
    direction = {m[kWorld]._41 - light.position.x, m[kWorld]._42 - light.position.y,
                 m[kWorld]._43 - light.position.z, 1.0f};
    position = {light.position.x, light.position.y, light.position.z, 1.0f};
  }
  gfx::Vector4 objectDirection;
  gu::Vec4Transform(&objectDirection, &direction, &m[kWorldInverse]);
  direction = Normalised(direction);
  objectDirection = Normalised(objectDirection);
  const gfx::Vector4 camera = {m[kViewInverse]._41, m[kViewInverse]._42, m[kViewInverse]._43, 1.0f};

  // The nine base matrices, and their transposes in the transpose slots; with the transpose
  // flag the base slots get the transposes and the transpose slots the untransposed matrices.
  static constexpr MatrixSlot kBase[9] = {kWorld, kView, kProjection, kWorldView, kViewProjection,
                                          kWorldViewProjection, kWorldInverse, kViewInverse, kWorldViewInverse};
  static constexpr MatrixSlot kTransposed[9] = {
      kWorldTranspose, kViewTranspose, kProjectionTranspose, kWorldViewTranspose, kViewProjectionTranspose,
      kWorldViewProjectionTranspose, kWorldInverseTranspose, kViewInverseTranspose, kWorldViewInverseTranspose};
  for (int i = 0; i < 9; ++i) {
    if (Transpose) gu::MatrixTranspose(&m[kBase[i]], &m[kBase[i]]);
    gu::MatrixTranspose(&m[kTransposed[i]], &m[kBase[i]]);
  }
  for (int i = 0; i < kMatrixSlotCount; ++i)
    if (Matrices[i] != kNoHandle) Compiled->SetMatrix(Matrices[i], &m[i]._11);

  const gfx::Vector4 vectors[kVectorSlotCount] = {direction, objectDirection, position, camera, camera};
  for (int i = 0; i < kVectorSlotCount; ++i)
    if (Vectors[i] != kNoHandle) Compiled->SetVector(Vectors[i], &vectors[i].x);

  if (Scalars[kAlphaOverride] != kNoHandle && mesh && mesh->UseAlphaFactor == 1)
    Compiled->SetFloat(Scalars[kAlphaOverride], float((mesh->AlphaFactor >> 24) & 0xFF) / 255.0f);
  const float time = float(platform::win::TimeGetTime()) / 1000.0f;
  if (Scalars[kTime] != kNoHandle) Compiled->SetFloat(Scalars[kTime], time);
  if (Scalars[kSinTime] != kNoHandle) Compiled->SetFloat(Scalars[kSinTime], std::sin(time));
  if (Scalars[kMeshRadius] != kNoHandle && mesh) Compiled->SetFloat(Scalars[kMeshRadius], mesh->Bounds.Radius);
  if (Scalars[kShadowRange] != kNoHandle && mesh) Compiled->SetFloat(Scalars[kShadowRange], mesh->ShadowEffectRange);

  // The palette holds at most 256 bones; bones beyond it are not sent.
  if (BonePalette != kNoHandle && mesh && mesh->Bones && mesh->BoneCount > 0) {
    const uint32_t count = mesh->BoneCount < kMaxBones ? mesh->BoneCount : kMaxBones;
    std::vector<gfx::Matrix> palette(count);
    for (uint32_t i = 0; i < count; ++i) palette[i] = BoneSkinningMatrix(mesh, i);
    Compiled->SetMatrixArray(BonePalette, &palette[0]._11, count);
  }
}

// Stages some pass of the current technique samples and that the effect leaves without a
// texture of its own: the mesh's stage textures fill them.
uint32_t cSpecialEffect::SampledStageMask() const {
  if (!Compiled) return 0;
  const gu::EffectTechnique* technique = Compiled->Technique(Compiled->CurrentTechnique());
  if (!technique) return 0;
  uint32_t mask = 0;
  for (const gu::EffectPass& pass : technique->passes)
    for (const auto& [name, stage] : pass.samplerStages) {
      if (stage < 0 || stage >= 16) continue;
      const gu::EffectParameter* sampler = Compiled->Parameter(Compiled->ParameterByName(name));
      bool hasOwn = sampler && sampler->texture;
      if (sampler && !hasOwn && !sampler->samplerTexture.empty()) {
        const gu::EffectParameter* named = Compiled->Parameter(Compiled->ParameterByName(sampler->samplerTexture));
        hasOwn = named && named->texture;
      }
      if (!hasOwn) mask |= 1u << stage;
    }
  return mask;
}
