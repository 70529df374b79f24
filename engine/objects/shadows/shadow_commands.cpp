// The stencil shadow and mirror commands: switching an object into either role, and the shadow
// light, colour, shading steps, clipping and the reflection tint the stencil phases read.
#include <algorithm>

#include "engine/core/core_data.h"
#include "engine/objects/object_api.h"
#include "engine/objects/animation/object_frames.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/placement/object_transform.h"
#include "engine/objects/shadows/shadow_volume.h"

namespace engine::objects {

namespace {

int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

// Range and pooling of one freshly built volume. A volume whose effect could not be attached
// is extruded on the CPU, whatever mode was asked for.
void FinishVolume(ObjectRecord* object, MeshRecord* volume, int32_t range, int32_t mode) {
  if (mode == 1 && volume->Effect) {
    // The effect's palette is read through the bones' frames: without them it would hold the
    // rest pose's offsets only.
    if (volume->BoneCount > 0) {
      BindMeshBonesToFrames(volume);
      LinkMeshBonesToFrameTree(volume, object->RootFrame);
    }
    volume->ShadowEffectRange = range == -1 ? 1000.0f : float(range);
  } else {
    volume->ShadowRange = float(range);
    volume->ShadowEffectRange = -1.0f;
  }
  g_ObjectManager.AddMeshToBufferPool(volume, object->ExclusiveBuffers != 0);
}

void BuildObjectVolumes(ObjectRecord* object, int32_t meshNumber, int32_t range, int32_t mode) {
  const int32_t frameCount = Magnitude(object->FrameCount);
  if (meshNumber > 0) {
    FrameRecord* root = object->RootFrame;
    if (root) {
      if (root->ShadowMesh) {
        g_ObjectManager.RemoveMeshFromBufferPool(root->ShadowMesh, true);
        DeleteMeshRecord(root->ShadowMesh);
        root->ShadowMesh = nullptr;
      }
      if (CreateMeshShadow(g_Meshes[meshNumber], &root->ShadowMesh, mode))
        FinishVolume(object, root->ShadowMesh, range, mode);
    }
  } else {
    for (int32_t f = 0; object->Frames && f < frameCount; ++f) {
      FrameRecord* frame = object->Frames[f];
      if (!frame || !frame->Mesh) continue;
      if (CreateFrameShadow(frame, mode)) FinishVolume(object, frame->ShadowMesh, range, mode);
    }
  }
  CoreData* core = g_ObjectCoreData;
  object->CastsShadow = 1;
  // The volumes reach far beyond the object, so culling must not drop it early.
  if (object->Collision.CullRadius > 0.0f)
    object->Collision.CullRadius = object->Collision.BoxRadius + 3000.0f;
  if (core) {
    core->ShadowCasterCount += 1;
    core->StencilPhase = 1;
    core->RenderPassCount = 1;
  }
}

}  // namespace

void EnableObjectStencilShadow(int32_t number, int32_t meshNumber, int32_t range, int32_t mode) {
  if (!CheckObjectOrInstance(number)) return;
  // A mesh of the list that is not there changes nothing.
  if (meshNumber > 0 && !CheckMeshNumber(meshNumber)) return;
  ObjectRecord* object = ObjectAt(number);
  if (DeviceHasStencilBuffer()) {
    UpdateStencilPhaseFlags(object);  // the volumes are always built anew
    BuildObjectVolumes(object, meshNumber, range, mode);
  }
  const CoreData* core = g_ObjectCoreData;
  if (mode == 0 && object->CastsShadow && core && core->StencilPhase == 1) {
    UpdateObjectWorldMatrix(object);
    for (int32_t f = 0; object->Frames && f < Magnitude(object->FrameCount); ++f)
      if (FrameRecord* frame = object->Frames[f])
        UpdateFrameShadow(frame, &object->Position.WorldMatrix, g_ShadowLightIndex, g_ShadowPoint);
  }
  g_ObjectManager.ReleaseObjectFromPool(object);
  if (!g_ObjectManager.AddObjectToBufferPool(object)) {
    UpdateStencilPhaseFlags(object);
    g_ObjectManager.ReleaseObjectFromPool(object);
    g_ObjectManager.AddObjectToBufferPool(object);
  }
}

void DisableObjectStencilEffects(int32_t number) {
  // An instance made a caster can be switched off again like any other.
  if (!CheckObjectOrInstance(number)) return;
  UpdateStencilPhaseFlags(ObjectAt(number));
}

void EnableObjectReflection(int32_t number) {
  if (!CheckObject(number) || !DeviceHasStencilBuffer()) return;
  ObjectRecord* object = ObjectAt(number);
  UpdateStencilPhaseFlags(object);
  CoreData* core = g_ObjectCoreData;
  if (core) {
    core->StencilPhase = 2;
    core->RenderPassCount = 2;
  }
  object->Reflecting = 1;
  object->ReflectionClipPlane = DeviceSupportsClipPlanes() ? 1 : 0;
  if (core) core->ReflectorCount += 1;
}

}  // namespace engine::objects

namespace eo = engine::objects;

void ApiEnableObjectStencilShadow(int object, int mesh, int range, int mode) {
  eo::EnableObjectStencilShadow(object, mesh, range, mode);
}
void ApiEnableObjectStencilShadowDefault(int object) {
  eo::EnableObjectStencilShadow(object, 0, -1, 0);
}
void ApiDisableObjectStencilEffects(int object) { eo::DisableObjectStencilEffects(object); }
void ApiEnableObjectReflection(int object) { eo::EnableObjectReflection(object); }

void ApiSetShadowLight(int light, float x, float y, float z) {
  eo::g_ShadowLightIndex = light;
  if (light == -1) eo::g_ShadowPoint = {x, y, z};
}

void ApiSetShadowClipping(int mode, float minimum, float maximum) {
  eo::g_ShadowClipMode = mode;
  eo::g_ShadowClipMin = minimum;
  eo::g_ShadowClipMax = maximum;
}

void ApiSetShadowColour(int red, int green, int blue, int alpha) {
  eo::g_ObjectManager.shadowColour =
      (uint32_t(red) & 255u) << 16 | (uint32_t(green) & 255u) << 8 | (uint32_t(blue) & 255u);
  eo::g_ObjectManager.shadowAlpha = alpha;
}

void ApiSetShadowShadingSteps(int steps) {
  eo::g_ObjectManager.shadowSteps = std::clamp(steps, 1, 64);
}

void ApiSetReflectionTint(int red, int green, int blue, int alpha) {
  eo::g_ObjectManager.reflectionTint = uint32_t(alpha) << 24 | (uint32_t(red) & 255u) << 16 |
                                       (uint32_t(green) & 255u) << 8 | (uint32_t(blue) & 255u);
}

// ---- The static world's shadow volumes ------------------------------------------------------

bool ApiCreateMeshShadow(eo::MeshRecord* mesh, eo::MeshRecord** shadow) {
  return mesh && shadow && eo::CreateMeshShadow(mesh, shadow, 0);
}
void ApiUpdateMeshShadowVolume(float x, float y, float z, float range, eo::MeshRecord* mesh,
                               eo::MeshRecord* shadow, const platform::gfx::Matrix* world) {
  eo::UpdateMeshShadowVolume(x, y, z, range, mesh, &shadow, world);
}
void ApiSetShadowVolumeStates() {
  if (eo::g_ObjectDevice) eo::g_ObjectManager.SetShadowVolumeStates();
}
void ApiDrawShadowVolumes(eo::MeshRecord* shadow) {
  if (eo::g_ObjectDevice && shadow) eo::g_ObjectManager.DrawShadowVolumes(0, nullptr, shadow);
}
void ApiRestoreShadowVolumeStates() {
  if (eo::g_ObjectDevice) eo::g_ObjectManager.RestoreShadowVolumeStates();
}
