/*
 * Strips an object of its shadow meshes and its mirror role and keeps the core's render pass state
 * in step. Each role the object gives up lowers a count in the core. The phase and pass count are
 * worked out again from both counts when the phase was 0 on entry or a count has run out.
 */
#include "engine/core/core_data.h"
#include "engine/objects/mesh_records.h"
#include "engine/objects/object_manager.h"
#include "engine/objects/object_module.h"

namespace engine::objects {

namespace {

// 0 with one pass; 1 while shadow casters remain; 2 with two passes while mirrors remain.
void RecountStencilPhase(CoreData* core) {
  core->StencilPhase = 0;
  core->RenderPassCount = 1;
  if (core->ShadowCasterCount > 0) core->StencilPhase = 1;
  // Tested last so that mirrors win over shadow casters when both remain.
  if (core->ReflectorCount > 0) {
    core->StencilPhase = 2;
    core->RenderPassCount = 2;
  }
}

}  // namespace

void UpdateStencilPhaseFlags(ObjectRecord* object) {
  if (!object) return;
  CoreData* core = g_ObjectCoreData;
  bool recount = core && core->StencilPhase == 0;
  if (object->CastsShadow) {
    const int32_t frames = object->FrameCount < 0 ? -object->FrameCount : object->FrameCount;
    for (int32_t i = 0; object->Frames && i < frames; ++i) {
      FrameRecord* frame = object->Frames[i];
      if (!frame || !frame->ShadowMesh) continue;
      // The mesh leaves the buffer pool before it is deleted, while its pointer is still good.
      g_ObjectManager.RemoveMeshFromBufferPool(frame->ShadowMesh, true);
      g_ObjectManager.RequestPoolRefresh();
      DeleteMeshRecord(frame->ShadowMesh);
      frame->ShadowMesh = nullptr;
    }
    object->CastsShadow = 0;
    if (core && --core->ShadowCasterCount <= 0) {
      core->ShadowCasterCount = 0;
      recount = true;
    }
  }
  if (object->Reflecting) {
    object->Reflecting = 0;
    if (core && --core->ReflectorCount <= 0) {
      core->ReflectorCount = 0;
      recount = true;
    }
  }
  if (recount && core) RecountStencilPhase(core);
}

}  // namespace engine::objects
