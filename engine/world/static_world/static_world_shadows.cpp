// Static stencil shadows: meshes added with a shadow mode are registered as casters; a static
// light (1 to 256) gets one shadow mesh per caster the first time it is set, and every setting
// extrudes the volumes from it; the object module's shadow pass draws them all.
#include <new>

#include "engine/core/core_data.h"
#include "engine/objects/object_api.h"
#include "engine/world/static_world/static_world.h"
#include "engine/world/world_maths.h"

using engine::objects::MeshRecord;
using namespace world_maths;
namespace gfx = platform::gfx;

namespace {
constexpr int32_t kMaxStaticLight = 256;
}

// Keeps its own copy of the matrix, or identity when none is given. SetStaticWorldLight later
// overwrites the translation row, so only the rest of it lasts.
void AddStaticShadowCaster(StaticWorld* world, MeshRecord* mesh, const Matrix* matrix) {
  if (!world || !mesh) return;
  if (CoreData* core = ApiGetObjectCoreData()) {
    core->ShadowCasterCount += 1;
    core->RenderPassCount = 1;
    core->StencilPhase = 1;
  }
  auto* caster = new (std::nothrow) StaticShadowCaster{matrix ? *matrix : Identity(), mesh};
  if (caster) world->shadowCasters.push_back(caster);
}

void SetStaticWorldLight(StaticWorld* world, int32_t n, float x, float y, float z, float range,
                         uint8_t rebuild) {
  if (!world || n < 1 || n > kMaxStaticLight) return;
  // Light numbers index the vector directly, so entry 0 stays unused: setting light 5 first
  // creates entries 0 to 5.
  while (int32_t(world->lights.size()) <= n) {
    auto* entry = new (std::nothrow) StaticLightEntry{};
    if (!entry) return;
    world->lights.push_back(entry);
  }
  StaticLightEntry& light = *world->lights[size_t(n)];
  light.x = x;
  light.y = y;
  light.z = z;
  light.range = range;

  // Meshes are made once per light; casters registered after that are not picked up by it. A
  // caster whose shadow cannot be made is left out of both lists, which keeps them matched by
  // index.
  if (rebuild == 1 && light.shadowMeshes.empty()) {
    light.casters.clear();
    for (StaticShadowCaster* caster : world->shadowCasters) {
      MeshRecord* shadow = nullptr;
      if (!ApiCreateMeshShadow(caster->mesh, &shadow) || !shadow) continue;
      ApiAddMeshToBufferPool(shadow, false);
      light.casters.push_back(caster);
      light.shadowMeshes.push_back(shadow);
    }
  }
  for (size_t k = 0; k < light.casters.size() && k < light.shadowMeshes.size(); ++k) {
    StaticShadowCaster* caster = light.casters[k];
    const Vector3& centre = caster->mesh->Bounds.Centre;
    // The volume is placed at the mesh's bounds centre, written before each update because the
    // caster and its matrix are shared by the lights.
    caster->matrix._41 = centre.x;
    caster->matrix._42 = centre.y;
    caster->matrix._43 = centre.z;
    ApiUpdateMeshShadowVolume(x, y, z, range, caster->mesh, light.shadowMeshes[k], &caster->matrix);
    ApiUpdateMeshInBufferPool(light.shadowMeshes[k]);
  }
  ApiUnlockVertexBufferPool();
}

// The two state calls bracket the drawing, so a new exit between them would leave the shadow
// states set. Volumes are drawn under an identity world transform.
void DrawStaticWorldShadows(StaticWorld* world) {
  if (!world) return;
  if (gfx::Device* device = ApiGetObjectDevice()) {
    const Matrix identity = Identity();
    device->SetTransform(gfx::kTsWorld, &identity);
  }
  ApiSetShadowVolumeStates();
  for (StaticLightEntry* light : world->lights)
    if (light)
      for (MeshRecord* shadow : light->shadowMeshes) ApiDrawShadowVolumes(shadow);
  ApiRestoreShadowVolumeStates();
}
