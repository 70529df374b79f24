// The manager's life, its render list (every object in use, ordered by texture), the visible
// list of each camera pass after culling against frustum 0, and the per-pass update.
#include "engine/objects/drawing/object_manager.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/runtime_operators.h"
#include "engine/objects/animation/frame_animation.h"
#include "engine/objects/drawing/frustum.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/animation/object_frames.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/placement/object_transform.h"
#include "engine/scene/camera_api.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

ObjectManager g_ObjectManager;
// At 0 the render list keeps the order of the used object numbers.
uint8_t g_SortByTexture = 1;
uint8_t g_NewObjectsExclusive = 1;

namespace {

// Starting size of the late list; DrawPhaseThree doubles it when more objects turn up.
constexpr int32_t kLateListCapacity = 256;

int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

// The image of the first texture stage of the object's first mesh (its source's for an
// instance); 0 without a mesh or a stage.
int32_t TextureKey(const ObjectRecord* object) {
  // Keying an instance by its source puts it in the same run as the source. The key is read when
  // the list is rebuilt, so a later texture change moves nothing until renderListDirty is set.
  const ObjectRecord* owner = object->InstanceSource ? object->InstanceSource : object;
  if (!owner->Meshes || owner->MeshCount == 0 || !owner->Meshes[0]) return 0;
  const MeshRecord* mesh = owner->Meshes[0];
  if (!mesh->TextureStages || mesh->TextureStageCount == 0) return 0;
  return mesh->TextureStages[0].ImageNumber;
}

}  // namespace

// ---- Life -----------------------------------------------------------------------------------------

void ObjectManager::FreeLists() {
  // The counts of the lists are left as they are: a caller must zero them too, or loops would run
  // over null arrays.
  delete[] sortKeys;
  delete[] takenFlags;
  delete[] renderList;
  delete[] visibleList;
  delete[] overlayList;
  delete[] lateList;
  sortKeys = nullptr;
  takenFlags = nullptr;
  renderList = visibleList = overlayList = lateList = nullptr;
  listCapacity = 0;
  lateListCapacity = 0;
}

// Whatever the manager owns is released before the assignment of a fresh manager, which overwrites
// the pointers and would lose them. Fails only if the late list can't be allocated, and its
// capacity is then 0.
bool ObjectManager::ResetObjectManager() {
  FreePools();
  FreeLists();
  if (stencilQuad) stencilQuad->Release();
  DeleteMeshRecord(screenQuadMesh);
  cSpecialEffect::LetGo(screenQuadEffect);
  *this = ObjectManager();
  defaultMaterial.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  defaultMaterial.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  defaultMaterial.power = 10.0f;
  lateList = new (std::nothrow) ObjectRecord*[kLateListCapacity]();
  lateListCapacity = lateList ? kLateListCapacity : 0;
  return lateList != nullptr;
}

bool ObjectManager::DestroyObjectManager() {
  // Latest first, so the list of numbers shrinks from its end.
  while (g_UsedObjectNumbers && g_UsedObjectCount > 0) {
    const int32_t number = g_UsedObjectNumbers[g_UsedObjectCount - 1];
    // If the deletion fails the number is taken off the list by hand; otherwise the loop would
    // pick the same last number again and never end.
    if (!DeleteObjectCore(number)) RemoveUsedObjectNumber(number);
  }
  FreePools();
  FreeLists();
  if (stencilQuad) stencilQuad->Release();
  stencilQuad = nullptr;
  DeleteMeshRecord(screenQuadMesh);
  screenQuadMesh = nullptr;
  cSpecialEffect::LetGo(screenQuadEffect);
  screenQuadEffect = nullptr;
  renderListCount = visibleCount = overlayCount = lastObjectCount = 0;
  return true;
}

// The lists grow by doubling, so adding objects one by one stays linear.
bool ObjectManager::ResizeRenderLists(int32_t n) {
  // One slot is always kept spare. With a capacity of 16, n = 15 fits, while n = 16 asks for the
  // largest of 17, 32 and 16 and so gets 32.
  if (n < listCapacity) return true;
  const int64_t wanted = std::max<int64_t>({int64_t(n) + 1, int64_t(listCapacity) * 2, 16});
  const size_t count = size_t(wanted);
  auto* keys = new (std::nothrow) int32_t[count]();
  auto* taken = new (std::nothrow) uint8_t[count]();
  auto* render = new (std::nothrow) ObjectRecord*[count]();
  auto* visible = new (std::nothrow) ObjectRecord*[count]();
  auto* overlay = new (std::nothrow) ObjectRecord*[count]();
  // All five arrays are replaced or none: after a failed allocation the old lists and their counts
  // remain in use.
  if (!keys || !taken || !render || !visible || !overlay) {
    delete[] keys;
    delete[] taken;
    delete[] render;
    delete[] visible;
    delete[] overlay;
    return false;
  }
  delete[] sortKeys;
  delete[] takenFlags;
  delete[] renderList;
  delete[] visibleList;
  delete[] overlayList;
  sortKeys = keys;
  takenFlags = taken;
  renderList = render;
  visibleList = visible;
  overlayList = overlay;
  listCapacity = int32_t(wanted);
  // The new arrays start empty and nothing is copied across, so the counts must drop to 0 with
  // them.
  renderListCount = visibleCount = overlayCount = 0;
  renderListDirty = 1;  // the lists were cleared, so the next update rebuilds them
  return true;
}

// ---- The render list --------------------------------------------------------------------------

void ObjectManager::ForgetObject(const ObjectRecord* object) {
  // Closes the gap and keeps the order. SortRenderList gives up at a null entry, so the render
  // list must not be left with a hole.
  auto drop = [object](ObjectRecord** list, int32_t& count) {
    if (!list) return;
    ObjectRecord** end = std::remove(list, list + count, object);
    std::fill(end, list + count, nullptr);
    count = int32_t(end - list);
  };
  drop(renderList, renderListCount);
  drop(visibleList, visibleCount);
  drop(overlayList, overlayCount);
  // No count of the late list is kept between draws, so its whole capacity is searched and
  // matching slots are just nulled.
  for (int32_t i = 0; lateList && i < lateListCapacity; ++i)
    if (lateList[i] == object) lateList[i] = nullptr;
  // Deleting one object and creating another leaves the used count unchanged; without the flag
  // BuildRenderList would take the old list as current.
  renderListDirty = 1;
}

// Ordered by ascending texture key, objects of one key in creation order: runs of the same
// first texture then need one SetTexture.
bool ObjectManager::BuildRenderList() {
  // The list lasts until the number of used objects changes or something marks it dirty, so most
  // passes pay nothing here.
  if (g_UsedObjectCount == lastObjectCount && !renderListDirty) return true;
  // The lists must have been grown by ResizeRenderLists beforehand; this method does not allocate
  // them.
  if (!renderList || g_UsedObjectCount > listCapacity) return false;
  lastObjectCount = g_UsedObjectCount;
  renderListDirty = 0;
  renderListCount = 0;
  std::fill(sortKeys, sortKeys + listCapacity, 0);
  std::fill(takenFlags, takenFlags + listCapacity, uint8_t(0));
  std::fill(renderList, renderList + listCapacity, nullptr);
  std::fill(visibleList, visibleList + listCapacity, nullptr);
  std::fill(overlayList, overlayList + listCapacity, nullptr);
  overlayCount = 0;

  std::vector<std::pair<int32_t, ObjectRecord*>> entries;
  entries.reserve(size_t(g_UsedObjectCount));
  for (int32_t i = 0; i < g_UsedObjectCount; ++i) {
    const int32_t number = g_UsedObjectNumbers[i];
    // Object numbers start at 1; a number outside the table or with an empty slot is passed over.
    if (number <= 0 || number >= g_ObjectListSize || !g_Objects[number]) continue;
    entries.emplace_back(TextureKey(g_Objects[number]), g_Objects[number]);
  }
  // Keys 5, 2, 5, 0 for objects A, B, C, D give D, B, A, C: the stable sort leaves A ahead of C.
  if (g_SortByTexture)
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, object] : entries) {
    sortKeys[renderListCount] = key;
    takenFlags[renderListCount] = 1;
    renderList[renderListCount++] = object;
  }
  return true;
}

// ---- Culling ----------------------------------------------------------------------------------

bool UpdateCollisionCentre(ObjectRecord* object) {
  if (!object) return true;
  // Changed frames can move the limbs, so the matrix and the bounds are recomputed before the
  // centre is read from them.
  if (object->FramesChanged == 1) {
    object->FramesChanged = 0;
    ComputeObjectWorldMatrix(object, nullptr);
    ComputeObjectBounds(object, 0);
  }
  ObjectCollisionData& c = object->Collision;
  // The stored offset is the centre turned by the object's orientation, without its position.
  // SortRenderList adds the position on each pass, so moving an object does not call for a new
  // offset.
  if (!c.WorldCentreValid) {
    c.WorldCentreOffset = c.Centre;
    c.WorldCentreValid = 1;
    UpdateObjectWorldMatrix(object);
    gu::Vec3TransformCoord(&c.WorldCentreOffset, &c.WorldCentreOffset,
                           &object->Position.OrientationMatrix);
  }
  return true;
}

// Fills the visible list from the render list and keeps its order. An overlay object stands in
// both lists: phases 3 and 4 read the overlay list, the solid phase the visible one.
bool ObjectManager::SortRenderList() {
  visibleCount = 0;
  overlayCount = 0;
  // In stencil phase 2 the frustum test is passed by all, since an object outside the view may
  // still show in the reflection.
  const bool reflecting = g_ObjectCoreData && g_ObjectCoreData->StencilPhase == 2;
  for (int32_t i = 0; i < renderListCount; ++i) {
    prefetch::Ahead(renderList, i, renderListCount, false);
    ObjectRecord* object = renderList[i];
    if (!object) return false;
    if (object->Excluded) continue;
    bool visible = true;
    // Objects locked to the screen or glued to another are not culled: their own position does not
    // tell where they appear. Glue to an object that no longer exists is undone here, and from the
    // next pass such an object is culled by its own position.
    if (object->LockedToScreen || object->Position.GlueObject != 0) {
      if (object->Position.GlueObject != 0 && !ObjectExists(object->Position.GlueObject)) {
        object->Position.Glued = 0;
        object->Position.GlueObject = 0;
        object->Position.GlueLimb = 0;
      }
    } else {
      const ObjectRecord* owner = object->InstanceSource ? object->InstanceSource : object;
      // An instance uses its source's radius around its own centre. A radius of 0 or less means no
      // culling, and the object stays visible.
      const float radius = owner->Collision.CullRadius;
      if (radius > 0.0f) {
        UpdateCollisionCentre(object);
        Vector3 centre = object->Collision.WorldCentreOffset;
        centre.x += object->Position.Position.x;
        centre.y += object->Position.Position.y;
        centre.z += object->Position.Position.z;
        const FrameRecord* first = object->Frames && object->FrameCount != 0 ? object->Frames[0]
                                                                              : nullptr;
        // The translation in the first frame's offset matrix moves the whole body away from the
        // object's position, so the sphere has to follow it unless root motion is locked.
        if (first && !first->RootMotionLocked) {
          centre.x += first->OffsetMatrix._41;
          centre.y += first->OffsetMatrix._42;
          centre.z += first->OffsetMatrix._43;
        }
        visible = reflecting || SphereInFrustum(centre.x, centre.y, centre.z, radius);
      }
    }
    // Such an object is drawn with an identity world matrix, so a centre built from its position
    // need not match where its vertices lie.
    if (!visible && object->IdentityWorld == 1) visible = true;
    if (!visible) continue;
    visibleList[visibleCount++] = object;
    if (object->Blending || object->Transparent || object->LockedToScreen || object->DrawOnTop)
      overlayList[overlayCount++] = object;
  }
  return true;
}

// ---- The per-pass update ------------------------------------------------------------------------

void ObjectManager::SetMirroredPass(bool mirrored) {
  defaultCullMode = mirrored ? gfx::kCullCw : gfx::kCullCcw;
}

// The order matters: the render list must be current before culling, the view and projection set
// before the frustum is built, and the visible list filled before its objects are animated.
// Changed meshes go to the pool last, once animation has moved their vertices. Any failure returns
// with false.
bool ObjectManager::UpdateObjectManager() {
  visibleCount = 0;
  overlayCount = 0;  // a pass whose update fails draws nothing rather than a stale list
  gfx::Device* device = g_ObjectDevice;
  if (!device) return false;
  // Each call steps the animations once, so a second call within a frame moves them on again.
  if (!RefreshBufferPools() || !AdvanceObjectAnimations() || !BuildRenderList()) return false;

  const int camera = g_ObjectCoreData ? g_ObjectCoreData->RenderCameraNumber : 0;
  // A negative camera number means camera 0, the same rule as InRenderCamera applies when drawing.
  CameraRecord* record = g_GetCameraRecordFn ? g_GetCameraRecordFn(camera < 0 ? 0 : camera)
                                             : nullptr;
  if (!record) return false;
  if (gfx::Failed(device->SetTransform(gfx::kTsProjection, &record->ProjectionMatrix)))
    return false;
  Matrix view = record->OverrideView ? record->OverrideViewMatrix : record->ViewMatrix;
  const bool mirrored = record->ClipMode == 2 || record->ClipMode == 4;
  if (mirrored) {
    Matrix reflect;
    gu::MatrixReflect(&reflect, &record->ClipPlane);
    // The reflection goes on the left, so points are mirrored in the clip plane in world space
    // before the camera's view is applied.
    gu::MatrixMultiply(&view, &reflect, &view);
  }
  // A mirrored view turns every triangle's winding round, so the back faces would show.
  SetMirroredPass(mirrored);
  if (gfx::Failed(device->SetTransform(gfx::kTsView, &view))) return false;

  if (!BuildViewFrustum(0.0f) || !SortRenderList() || !UpdateRenderedObjects()) return false;
  return WriteChangedMeshesToPool();
}

// Goes through every object in use, visible or not, so that no mesh keeps a pointer to a texture
// about to go.
void ObjectManager::ClearObjectsOfTextureRef(gfx::BaseTexture* texture) {
  if (!texture) return;
  for (int32_t i = 0; g_UsedObjectNumbers && i < g_UsedObjectCount; ++i) {
    const int32_t number = g_UsedObjectNumbers[i];
    if (number <= 0 || number >= g_ObjectListSize || !g_Objects[number]) continue;
    ObjectRecord* object = g_Objects[number];
    // Every mesh a frame can draw shares the stages of its main mesh: levels of detail, the
    // shadow and the bound meshes too.
    for (int32_t f = 0; object->Frames && f < Magnitude(object->FrameCount); ++f) {
      FrameRecord* frame = object->Frames[f];
      if (!frame) continue;
      for (MeshRecord* mesh : {frame->Mesh, frame->LODMesh1, frame->LODMesh2, frame->ShadowMesh,
                               frame->BoundBoxMesh, frame->BoundSphereMesh})
        ClearMeshTextureRef(mesh, texture);
    }
    for (int32_t m = 0; object->Meshes && m < Magnitude(object->MeshCount); ++m)
      ClearMeshTextureRef(object->Meshes[m], texture);
  }
  // The screen quad may show any image, not only camera 0's, and the static world's meshes were
  // copied from objects' limbs or made by the world (its decals): they draw images' textures too.
  ClearMeshTextureRef(screenQuadMesh, texture);
  ClearStaticWorldOfTextureRef(texture);
  // The cached key may still stand for this texture, so it is dropped and the next draw has to set
  // its texture afresh.
  cachedTextureKey = kNoTextureKey;
}

// ---- Animation steps of the update ----------------------------------------------------------

bool AdvanceObjectAnimations() {
  for (int32_t i = 0; g_UsedObjectNumbers && i < g_UsedObjectCount; ++i) {
    const int32_t number = g_UsedObjectNumbers[i];
    if (number <= 0 || number >= g_ObjectListSize || !g_Objects[number]) continue;
    ObjectRecord* o = g_Objects[number];
    if (o->Excluded) continue;
    if (o->AnimationPlaying) {
      // Speed is in frames per call, not per second. Reaching the end drops the overshoot: from 0
      // to 10 at speed 3 a loop runs 0, 3, 6, 9 and then 0 again, as 12 is past the end.
      o->AnimationFrame += o->AnimationSpeed;
      if (o->AnimationFrame >= o->AnimationEnd) {
        if (o->AnimationLooping)
          o->AnimationFrame = o->AnimationStart;
        else
          o->AnimationPlaying = 0;
      }
      // Played backwards, the start frame itself is still shown and only a step below it wraps.
      // From 10 down to 0 at speed -3 the frames are 10, 7, 4, 1 and then 10 again, as -2 is below
      // the start.
      if (o->AnimationSpeed < 0.0f && o->AnimationFrame < o->AnimationStart) {
        if (o->AnimationLooping)
          o->AnimationFrame = o->AnimationEnd;
        else
          o->AnimationPlaying = 0;
      }
    } else if (o->Interpolating) {
      // Runs only while no animation is playing. From 0, a speed of 0.25 needs four calls; the
      // target frame becomes the current one when the progress reaches 1.
      o->InterpolationProgress += o->InterpolationSpeed;
      if (o->InterpolationProgress >= 1.0f) {
        o->AnimationFrame = o->InterpolationTo;
        o->Interpolating = 0;
      }
    }
    AnimationSetRecord* set = o->AnimationSet;
    // Bounds stored per frame replace the object's own, unless it collides as a sphere or has a
    // fixed box, which must keep the shape it was given.
    if (set && set->FrameBoxMin && set->FrameBoxMax && set->FrameCentre && set->FrameRadius &&
        !o->Collision.SphereCollision && !o->Collision.FixedBox) {
      // The fraction is cut off, so frame 7.9 uses the bounds of frame 7. A frame outside the
      // set's length leaves the previous bounds in place.
      const int32_t k = TruncateToInt32(o->AnimationFrame);
      if (k >= 0 && k < set->Length) {
        ObjectCollisionData& c = o->Collision;
        c.BoxMin = set->FrameBoxMin[k];
        c.BoxMax = set->FrameBoxMax[k];
        c.Centre = set->FrameCentre[k];
        c.Radius = set->FrameRadius[k];
        if (o->Meshes && o->MeshCount != 0 && o->Meshes[0]) {
          ObjectCollisionData& b = o->Meshes[0]->Bounds;
          b.BoxMin = c.BoxMin;
          b.BoxMax = c.BoxMax;
          b.Centre = c.Centre;
          b.Radius = c.Radius;
        }
      }
    }
  }
  return true;
}

// Works on the visible list alone, so culled objects cost no skinning here, and it must run after
// SortRenderList and before drawing.
bool UpdateRenderedObjects() {
  const ObjectManager& manager = g_ObjectManager;
  Matrix identity;
  gu::MatrixIdentity(&identity);
  for (int32_t i = 0; i < manager.visibleCount; ++i) {
    prefetch::Ahead(manager.visibleList, i, manager.visibleCount, false);
    ObjectRecord* object = manager.visibleList[i];
    if (!object || !object->Visible || !object->InWorldView) continue;
    // Vertex frames may carry their frame's matrix (the joins of a player's parts): without keys
    // the meshes move first, so the combined matrices below hold the frame that is drawn. Keyed
    // skinning reads the combined matrices and so follows them.
    const bool ownFrames = !(object->InstanceSource && !object->RootFrame);
    const bool meshesFirst = ownFrames && !object->AnimationSet;
    SelectObjectLOD(object);
    if (meshesFirst) UpdateObjectAnimation(object);
    AnimateObject(object, object->AnimationFrame);
    if (object->RootFrame) UpdateFrameMatrices(object->RootFrame, &identity);
    if (!ownFrames)
      UpdateObjectAnimation(object->InstanceSource);
    else if (!meshesFirst)
      UpdateObjectAnimation(object);
  }
  return true;
}

}  // namespace engine::objects
