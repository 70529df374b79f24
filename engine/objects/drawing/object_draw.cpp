// Drawing the visible list in phases: 0 the solid objects, 1 the reflecting object or 2 the
// shadow volumes (both filled by the stencil code), 3 the blended and transparent objects
// farthest first, 4 the objects locked to the screen and drawn on top. Each object sets its
// world matrix and draws its frames' meshes through the state cache of mesh_draw.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/core_data.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/placement/object_transform.h"
#include "engine/scene/camera_api.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

// Counts can be stored negative; the loops here run over their size without the sign.
int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

// Bit n of CameraMask admits the object to camera n, so a mask of 5 draws for cameras 0 and 2. A
// negative camera number counts as camera 0, and from 32 up nothing is drawn because the mask has
// no such bit.
bool InRenderCamera(const ObjectRecord* object) {
  int camera = g_ObjectCoreData ? g_ObjectCoreData->RenderCameraNumber : 0;
  if (camera < 0) camera = 0;
  return camera < 32 && ((object->CameraMask >> camera) & 1u) != 0;
}

CameraRecord* CameraZero() { return g_GetCameraRecordFn ? g_GetCameraRecordFn(0) : nullptr; }

// The camera whose field of view the field-of-view setter changes.
float SetterCameraFieldOfView() {
  const int camera = g_ObjectCoreData ? g_ObjectCoreData->CurrentCameraNumber : 0;
  CameraRecord* record = g_GetCameraRecordFn ? g_GetCameraRecordFn(camera) : nullptr;
  return record ? record->FieldOfView : 0.0f;
}

void SetFieldOfView(float degrees) {
  if (g_SetCameraFOVFn) g_SetCameraFOVFn(degrees);
}

// Without a first reduced mesh the full one is drawn at any level, even if a second is set. Level
// 2 falls back to the first reduced mesh, so a frame given only one level still has something to
// draw.
MeshRecord* MeshForLOD(FrameRecord* frame, int32_t lod) {
  if (!frame->LODMesh1) return frame->Mesh;
  if (lod == 1) return frame->LODMesh1;
  if (lod == 2) return frame->LODMesh2 ? frame->LODMesh2 : frame->LODMesh1;
  return frame->Mesh;
}

}  // namespace

// ---- Phases -------------------------------------------------------------------------------------

bool ObjectManager::DrawAllObjects() {
  if (!g_ObjectDevice) return true;
  ClearDrawStateCache();
  ResetCullState();
  const StaticWorldServices& world = GetStaticWorldServices();
  if (g_StaticWorld && world.UpdateStaticWorldVisibility)
    world.UpdateStaticWorldVisibility(g_StaticWorld);
  DrawObjectsPhase(0);
  const CoreData* core = g_ObjectCoreData;
  // StencilPhase holds one value, so phases 1 and 2 never run in the same call, and both are
  // limited to render pass 0. The phases' results are dropped here: a failure in one does not hold
  // back the next.
  if (core && core->StencilPhase == 2 && core->RenderPassIndex == 0) DrawObjectsPhase(1);
  if (shadowsEnabled && core && core->StencilPhase == 1 && core->RenderPassIndex == 0) {
    DrawObjectsPhase(2);
    if (g_StaticWorld && world.DrawStaticWorldShadows) world.DrawStaticWorldShadows(g_StaticWorld);
  }
  return true;
}

bool ObjectManager::DrawObjectsPhase3() {
  if (!g_ObjectDevice) return true;
  ClearDrawStateCache();
  DrawObjectsPhase(3);
  return true;
}

bool ObjectManager::DrawObjectsPhase4() {
  if (!g_ObjectDevice) return true;
  ClearDrawStateCache();
  DrawObjectsPhase(4);
  return true;
}

// Fails without a visible list, a device or a reset state cache; a phase number with no case draws
// nothing and succeeds. The stage zero sampling is reset even when the phase itself failed.
bool ObjectManager::DrawObjectsPhase(int phase) {
  if (!visibleList || !g_ObjectDevice) return false;
  if (!ResetRenderStateCache()) return false;
  bool drawn = true;
  switch (phase) {
    case 0: drawn = DrawPhaseZero(); break;
    case 3: drawn = DrawPhaseThree(); break;
    case 4: drawn = DrawPhaseFour(); break;
    case 1: drawn = DrawMirrorMarkPhase(); break;
    case 2: drawn = DrawShadowVolumePhase(); break;
    default: break;
  }
  ResetStageZeroSampling();
  return drawn;
}

bool ObjectManager::DrawPhaseZero() {
  for (int32_t i = 0; i < visibleCount; ++i) {
    prefetch::Ahead(visibleList, i, visibleCount, true);
    ObjectRecord* object = visibleList[i];
    if (!object || !InRenderCamera(object)) continue;
    if (object->InStaticWorld || object->LateRender || object->Reflecting) continue;
    // MeshForLOD goes by CurrentLOD, which UpdateRenderedObjects has already had selected, so this
    // refresh does not itself choose the mesh drawn below.
    if (object->HasLOD) object->Position.CameraDistance = GetObjectCameraDistance(object);
    // A failed draw ends the phase and leaves the rest of the list undrawn. The shadow volumes
    // come after it because DrawObject brings the world matrix up to date first.
    if (!DrawObject(object)) return false;
    UpdateObjectShadowVolumes(object);  // CPU shadow volumes follow the object
  }
  return true;
}

bool ObjectManager::DrawPhaseThree() {
  CameraRecord* cameraZero = CameraZero();
  // Without camera 0 the far range and the measured distances are all 0, and the stable sort then
  // keeps the overlay list's order.
  const float farRange = cameraZero ? cameraZero->FarRange : 0.0f;
  int32_t count = 0;
  bool waterFound = false;
  float waterLevel = 99999.99f;
  for (int32_t i = 0; i < overlayCount; ++i) {
    ObjectRecord* object = overlayList[i];
    if (!object || !InRenderCamera(object)) continue;
    // These belong to DrawPhaseFour, which reads the same overlay list.
    if (object->DrawOnTop || object->LockedToScreen) continue;
    if (!object->Blending && !object->Transparent) continue;
    // The list doubles when full, 256 to 512 for instance, and keeps the entries gathered so far.
    // If memory runs out, gathering stops and the objects already in the list are still sorted and
    // drawn.
    if (count >= lateListCapacity) {
      const int32_t capacity = lateListCapacity > 0 ? lateListCapacity * 2 : 256;
      auto* grown = new (std::nothrow) ObjectRecord*[size_t(capacity)]();
      if (!grown) break;
      if (lateList) std::copy(lateList, lateList + count, grown);
      delete[] lateList;
      lateList = grown;
      lateListCapacity = capacity;
    }
    if (object->WaterPlane) {
      object->Position.CameraDistance = farRange;
      waterFound = true;
      // With several water planes the lowest one decides what counts as under water. The level is
      // known only once the whole list has been gathered, hence the second pass below.
      waterLevel = std::min(waterLevel, object->Position.Position.y);
    } else {
      object->Position.CameraDistance = GetObjectCameraDistance(object);
    }
    lateList[count++] = object;
  }
  if (waterFound) {
    // Whatever lies under the water is drawn before it, as if beyond the far range.
    for (int32_t i = 0; i < count; ++i) {
      ObjectRecord* object = lateList[i];
      if (object->WaterPlane) continue;
      // Its position less the box's whole height: an object reaching a height above the
      // water is still taken as under it.
      const float height = object->Collision.BoxMax.y - object->Collision.BoxMin.y;
      // With water at 10, an object at height 12 whose box is 5 high at scale 1 gets a bottom of 7
      // and counts as under it. For a far range of 1000 and a distance of 40 it then sorts at
      // 1040, ahead of the water at 1000, while an object above the water stays at 40 and comes
      // last.
      const float bottom = object->Position.Position.y - height * object->Position.Scale.y;
      if (bottom < waterLevel) object->Position.CameraDistance += farRange;
    }
  }
  std::stable_sort(lateList, lateList + count, [](const ObjectRecord* a, const ObjectRecord* b) {
    return a->Position.CameraDistance > b->Position.CameraDistance;
  });
  for (int32_t i = 0; i < count; ++i)
    if (!DrawObject(lateList[i])) return false;
  return true;
}

// The first sweep takes objects locked to the screen but not drawn on top, the second takes those
// drawn on top, locked or not, so the latter end up over everything else.
bool ObjectManager::DrawPhaseFour() {
  gfx::Device* device = g_ObjectDevice;
  bool depthClearedForTop = false;
  for (int sweep = 0; sweep < 2; ++sweep) {
    bool changed = false;
    Matrix savedView;
    float savedFieldOfView = 0.0f;
    // Does nothing unless the view was switched, so it can be called on each path out of a sweep
    // without overwriting the camera's view.
    auto restore = [&] {
      if (!changed) return;
      device->SetTransform(gfx::kTsView, &savedView);
      SetFieldOfView(savedFieldOfView);
      changed = false;
    };
    for (int32_t i = 0; i < overlayCount; ++i) {
      ObjectRecord* object = overlayList[i];
      if (!object || !InRenderCamera(object)) continue;
      if (sweep == 0 ? (!object->LockedToScreen || object->DrawOnTop) : !object->DrawOnTop)
        continue;
      // Depth is cleared once, before the first object on top: these objects ignore the scene's
      // depth but still hide one another correctly.
      if (sweep == 1 && !depthClearedForTop) {
        device->Clear(0, nullptr, gfx::kClearZBuffer, 0, 1.0f, 0);
        depthClearedForTop = true;
      }
      // Neighbouring locked objects share one switch to the identity view and one depth clear. In
      // the second sweep an unlocked object between two locked ones restores the camera, so the
      // next locked one switches and clears again.
      if (object->LockedToScreen && !changed) {
        device->GetTransform(gfx::kTsView, &savedView);
        savedFieldOfView = SetterCameraFieldOfView();
        SetFieldOfView(kLockedToScreenFieldOfView);
        Matrix identity;
        gu::MatrixIdentity(&identity);
        device->SetTransform(gfx::kTsView, &identity);
        device->Clear(0, nullptr, gfx::kClearZBuffer, 0, 1.0f, 0);
        changed = true;
      } else if (!object->LockedToScreen) {
        restore();
      }
      if (!DrawObject(object)) {
        restore();
        return false;
      }
    }
    restore();
  }
  return true;
}

// ---- One object -----------------------------------------------------------------------------------

bool ObjectManager::DrawObject(ObjectRecord* object) {
  // False makes the calling phase stop, so it is kept for a missing object or device and for
  // failed draws. An object that is gone, hidden or without meshes returns true and the phase goes
  // on.
  if (!object) return false;
  gfx::Device* device = g_ObjectDevice;
  if (!device) return false;
  if (object->ObjectNumber &&
      (object->ObjectNumber >= g_ObjectListSize || !g_Objects[object->ObjectNumber]))
    return true;
  // Done before the visibility tests, so a hidden object's matrix is brought up to date as well.
  UpdateObjectWorldMatrix(object);
  if (!object->Visible || !object->InWorldView || object->HasNoMeshes) return true;

  Matrix world;
  if (object->IdentityWorld)
    gu::MatrixIdentity(&world);
  else
    world = object->Position.WorldMatrix;
  if (gfx::Failed(device->SetTransform(gfx::kTsWorld, &world))) return false;

  // An object value of 0 stands for the default field of view. The object's own value is
  // remembered, 0 included, so a run of objects sharing it calls the setter once. Locked objects
  // are left out because DrawPhaseFour has set their field of view.
  if (!object->LockedToScreen && object->FieldOfView != currentFieldOfView) {
    SetFieldOfView(object->FieldOfView != 0.0f ? object->FieldOfView : defaultFieldOfView);
    currentFieldOfView = object->FieldOfView;
  }

  // An instance borrows meshes and frames from its source, while placement, limb visibility and
  // level of detail stay its own.
  ObjectRecord* source = object;
  if (IsInstance(object)) {
    source = object->InstanceSource;
    const MeshRecord* first = source->Meshes && source->MeshCount != 0 ? source->Meshes[0]
                                                                         : nullptr;
    if (object->InstanceAlphaOn && first && first->TextureStages && first->TextureStageCount) {
      const TextureRecord& stage = first->TextureStages[0];
      device->SetTextureStageState(0, gfx::kTssAlphaOp, uint32_t(stage.ColourOperation));
      device->SetTextureStageState(0, gfx::kTssAlphaArg2, uint32_t(stage.ColourArgument1));
      device->SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaTFactor);
      device->SetRenderState(gfx::kRsTextureFactor, object->InstanceAlphaFactor);
      instanceAlphaOn = 1;
    }
    // Set after the instance alpha, so when both apply this factor replaces the alpha's. The first
    // four bytes of the custom data are taken as they stand.
    if (object->CustomData && object->CustomDataSize >= 4) {
      uint32_t factor;
      memcpy(&factor, object->CustomData, 4);
      device->SetRenderState(gfx::kRsTextureFactor, factor);
      textureFactorTintOn = 1;
    }
  }

  bool drawn = true;
  for (int32_t f = 0; source->Frames && f < Magnitude(source->FrameCount); ++f) {
    if (object->LimbVisibility && object->LimbVisibility[f] == 0) continue;
    FrameRecord* frame = source->Frames[f];
    if (!frame || frame->Excluded) continue;
    ComputeFrameWorldMatrix(object, frame, frame->Mesh);
    MeshRecord* mesh = frame->Mesh;
    if (!mesh) continue;
    // Normally each frame brings its own world matrix, an override going first. An accumulating
    // mesh keeps the running matrix instead; its file matrix is multiplied in after it is drawn,
    // and so reaches only the frames that follow.
    if (!mesh->AccumulateFileMatrix) {
      if (frame->UseOverrideWorld)
        world = frame->OverrideWorldMatrix;
      else if (!object->IdentityWorld)
        world = frame->WorldMatrix;
      if (gfx::Failed(device->SetTransform(gfx::kTsWorld, &world))) {
        drawn = false;
        break;
      }
    }
    if (!DrawMesh(MeshForLOD(frame, object->CurrentLOD))) {
      drawn = false;
      break;
    }
    if (object->ShowBounds || mesh->ShowBounds) {
      DrawMesh(frame->BoundBoxMesh);
      DrawMesh(frame->BoundSphereMesh);
    }
    if (mesh->AccumulateFileMatrix && !object->IdentityWorld) {
      gu::MatrixMultiply(&world, &frame->FileMatrix, &world);
      device->SetTransform(gfx::kTsWorld, &world);
    }
  }
  // A failure in the loop breaks out rather than returning, so both flags are cleared here in
  // every case and the next object does not inherit them.
  instanceAlphaOn = 0;
  textureFactorTintOn = 0;
  return drawn;
}

float ObjectManager::GetObjectCameraDistance(const ObjectRecord* object) const {
  const Vector3* point = &object->Position.Position;
  // Glued objects are as far as what they hang from (two levels up).
  const int32_t glue = object->Position.GlueObject;
  // An object glued to 7, itself glued to 3, is measured at 3's position, and any glue of 3's is
  // ignored. If the parent is gone the object's own position serves.
  if (glue != 0 && ObjectExists(glue)) {
    const ObjectRecord* parent = ObjectAt(glue);
    point = &parent->Position.Position;
    const int32_t next = parent->Position.GlueObject;
    if (next != 0 && ObjectExists(next)) point = &ObjectAt(next)->Position.Position;
  }
  // Distances are taken from camera 0 whichever camera is rendering; without it they are 0.
  CameraRecord* camera = CameraZero();
  if (!camera) return 0.0f;
  const float dx = point->x - camera->Position.x, dy = point->y - camera->Position.y,
              dz = point->z - camera->Position.z;
  return std::sqrt(std::fabs(dx * dx) + std::fabs(dy * dy) + std::fabs(dz * dz));
}

}  // namespace engine::objects
