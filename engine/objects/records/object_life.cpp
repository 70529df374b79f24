// The two steps that bracket the life of every object: allocation of a fresh record and the
// completion of a new object, and its removal; the static world's replacement; device queries.
#include <cstring>
#include <new>

#include "engine/core/runtime_error.h"
#include "engine/objects/links/lightmapper_link.h"
#include "engine/objects/object_api.h"
#include "engine/objects/animation/object_frames.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_deletion.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/placement/object_transform.h"
#include "engine/objects/animation/vertex_animation.h"

namespace engine::objects {

namespace gfx = platform::gfx;

namespace {

// Frame and mesh counts are used without their sign here: a count of -4 still means entries 0 to
// 3.
int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

void ForEachFrame(ObjectRecord* object, void (*visit)(FrameRecord*)) {
  for (int32_t i = 0; object->Frames && i < Magnitude(object->FrameCount); ++i)
    if (object->Frames[i]) visit(object->Frames[i]);
}

// Completes a record made by AllocateObject once its frames and meshes are filled in. The steps
// build on each other: frame list, bones, animation length, bounds, then placement and camera.
// False does not tell whether the object still exists: without frames it has been deleted, but
// when the bounds fail it stays in the list under its number.
bool FinaliseObject(int32_t number, float radius, bool radiusFromBounds) {
  if (number < 0 || number >= g_ObjectListSize || !g_Objects || !g_Objects[number]) return false;
  ObjectRecord* object = g_Objects[number];
  object->ObjectNumber = number;

  PrepareObjectFrames(object);
  if (!object->Frames) {
    // The half-built object goes, and its number with it.
    RunTimeError(kErrorObjectHasNoFrames);
    DeleteObjectRecord(&g_Objects[number]);
    RemoveUsedObjectNumber(number);
    return false;
  }

  AnimationSetRecord* set = object->AnimationSet;
  // Bones are linked when there is no animation to play or the first one has UsesKeys set. With
  // UsesKeys at 0 in that first animation, the meshes are left as they are.
  if (!set || !set->Animations || set->Animations->UsesKeys) {
    PrepareMeshBoneArrays(object->Meshes, Magnitude(object->MeshCount));
    LinkMeshBonesByName(object->Meshes, object->RootFrame, Magnitude(object->MeshCount));
  }
  // An empty set is dropped only after the test above has read it, and before the animation length
  // is worked out, so later steps see either a set with animations or null.
  if (set && !set->Animations) {
    DestroyAnimationSetRecord(set);
    delete set;
    object->AnimationSet = nullptr;
  }
  SetupObjectAnimationLength(object);

  for (int32_t i = 0; object->Meshes && i < Magnitude(object->MeshCount); ++i)
    BackupMeshVertices(object->Meshes[i]);
  ForEachFrame(object, [](FrameRecord* frame) { frame->WorldValuesCurrent = 0; });

  object->Collision.CullRadius = 0.001f;  // positive, so the bounds fill it in
  object->AnimationFrameChanged = 1;
  if (!ComputeObjectBounds(object, 0)) return false;

  ResetObjectTransform(number);
  if (GetStaticWorldServices().SetObjectCollisionToSpheres)
    GetStaticWorldServices().SetObjectCollisionToSpheres(object);

  // Collision.Radius can be read only now, after ComputeObjectBounds has filled it in.
  if (radiusFromBounds) radius = object->Collision.Radius;
  PlaceAutoCameraForRadius(radius);

  g_ObjectManager.MarkObjectForPoolRefresh(object);
  // Copied now, so a later change of the global leaves this object as it is; deletion reads the
  // object's own value.
  object->ExclusiveBuffers = g_NewObjectsExclusive;
  return true;
}

}  // namespace

// Makes an object with a root frame and one default mesh on it. The slot is written only when all
// three allocations worked; otherwise whatever was made is freed and the slot keeps its old value.
bool CreateObjectRecord(ObjectRecord** slot, const char* rootName) {
  ObjectRecord* object = NewObjectRecord();
  FrameRecord* root = NewFrameRecord();
  MeshRecord* mesh = NewMeshRecord();
  if (!object || !root || !mesh) {
    DeleteObjectRecordPointer(object);
    DeleteFrameRecord(root);
    DeleteMeshRecord(mesh);
    return false;
  }
  // A name too long for the field is skipped, not cut short; the strict comparison keeps a byte
  // for the terminator.
  if (rootName && strlen(rootName) < sizeof(root->Name)) SetRecordName(root->Name, rootName);
  root->Mesh = mesh;
  object->RootFrame = root;
  *slot = object;
  return true;
}

// The list grows before the slot's address is taken, as the number may lie beyond its old end. The
// number counts as used only once its record exists, so a failed allocation leaves no number
// without an object.
bool AllocateObject(int32_t number, const char* rootName) {
  if (!CheckNewObjectNumber(number)) return false;
  if (number >= g_ObjectListSize && !GrowObjectList(number)) return false;
  if (!CreateObjectRecord(&g_Objects[number], rootName)) return false;
  AddUsedObjectNumber(number);
  return true;
}

// A radius exactly equal to kRadiusFromBounds is a request to use the measured one; other values
// go to the automatic camera unchanged.
bool FinaliseNewObject(int32_t number, float radius) {
  return FinaliseObject(number, radius, radius == kRadiusFromBounds);
}

bool FinaliseNewObjectWithRadius(int32_t number, float radius) {
  return FinaliseObject(number, radius, false);
}

// Removes an object and, for a source object, its instances. No delete callbacks run here, neither
// for the object nor for those instances; DeleteObject3D and DeleteObjects run the callbacks of
// the numbers they are given before calling this.
bool DeleteObjectCore(int32_t number) {
  if (!ObjectExists(number)) return false;
  ObjectRecord* object = g_Objects[number];
  if (IsInstance(object)) {
    delete[] object->LimbVisibility;
    object->LimbVisibility = nullptr;
  } else {
    g_ObjectManager.RemoveObjectMeshesFromPool(object);
    // Meshes that shared buffers with this object's were displaced: re-add them at the next
    // update instead of drawing from released buffers.
    if (!object->ExclusiveBuffers) g_ObjectManager.RequestPoolRefresh();
    for (int32_t i = 0; i < g_UsedObjectCount; ++i) {
      const int32_t other = g_UsedObjectNumbers[i];
      ObjectRecord* candidate =
          (other > 0 && other < g_ObjectListSize) ? g_Objects[other] : nullptr;
      if (other == number || !candidate || candidate->InstanceSource != object) continue;
      // Deleting an instance takes its number out of the list being walked, so the same index is
      // read again. With 5, 8, 9 in use and 8 and 9 instances of 5, removing 8 at index 1 moves 9
      // there; without the step back 9 would be missed.
      if (IsInstance(candidate) && DeleteObjectCore(other)) --i;
    }
  }
  const StaticWorldServices& world = GetStaticWorldServices();
  if (g_StaticWorld && world.RemoveDynamicObjectFromWorld)
    world.RemoveDynamicObjectFromWorld(g_StaticWorld, object);
  UpdateStencilPhaseFlags(object);

  // Whoever may still hold the pointer is told while the record is intact; the next steps free it
  // and then give up its number.
  ApiLightmapperForgetObject(object);
  g_ObjectManager.ForgetObject(object);
  DeleteObjectRecord(&g_Objects[number]);
  RemoveUsedObjectNumber(number);
  g_ObjectManager.MarkRenderListDirty();  // the render list held the record
  return true;
}

void DeleteObjectRecord(ObjectRecord** slot) {
  if (!slot || !*slot) return;
  // Must come before the memory is freed: a deletion whose callbacks are running compares
  // addresses, and a new record could take this one.
  NoteObjectRecordDeleted(*slot);
  DeleteObjectRecordPointer(*slot);
  *slot = nullptr;
}

void FreeStaticWorld() {
  const StaticWorldServices& world = GetStaticWorldServices();
  // The lightmapper lets go of the world before it is freed, so it is not left with a dangling
  // pointer.
  if (g_StaticWorld) ApiLightmapperForgetStaticWorld(g_StaticWorld);
  if (g_StaticWorld && world.FreeStaticWorld) world.FreeStaticWorld(g_StaticWorld);
  g_StaticWorld = nullptr;
}

// Collision boxes are kept apart from the world and go even when there is none. FreeStaticWorld
// alone, as the module's release uses it, leaves them.
void DeleteStaticWorld() {
  FreeStaticWorld();
  const StaticWorldServices& world = GetStaticWorldServices();
  if (world.DeleteStaticCollisionBoxes) world.DeleteStaticCollisionBoxes();
}

// The old world is gone even when no new one can be made; g_StaticWorld is then null.
void MakeStaticWorld(float x, float y, float z) {
  DeleteStaticWorld();
  const StaticWorldServices& world = GetStaticWorldServices();
  if (!world.CreateStaticWorld) return;
  g_StaticWorld = world.CreateStaticWorld();
  if (!g_StaticWorld) return;
  if (world.ClearStaticWorldStatistics) world.ClearStaticWorldStatistics(g_StaticWorld);
  if (world.SetStaticWorldExtents) world.SetStaticWorldExtents(g_StaticWorld, x, y, z);
}

bool IsStencilFormat(uint32_t format) {
  return format == gfx::kFmtD24S8 || format == gfx::kFmtD15S1 || format == gfx::kFmtD24X4S4;
}

bool DeviceHasStencilBuffer() {
  if (!g_ObjectDevice) return false;
  gfx::Surface* surface = nullptr;
  if (gfx::Failed(g_ObjectDevice->GetDepthStencilSurface(&surface)) || !surface) return false;
  gfx::SurfaceDesc desc = {};
  const bool described = gfx::Succeeded(surface->GetDesc(&desc));
  surface->Release();
  // One bit shared with the mask is enough: stencilCaps of 0x01 passes, 0x38 gives 0 and fails.
  // The description was copied out, so it outlives the released surface.
  return described && IsStencilFormat(desc.format) && (g_DeviceCaps.stencilCaps & 0xC7u) != 0;
}

// Without a device the constructor leaves the caps zeroed, so the answer is false.
bool DeviceSupportsClipPlanes() { return g_DeviceCaps.maxUserClipPlanes > 0; }

// The pointer is borrowed and goes stale when the object is deleted.
ObjectRecord* GetObjectRecord(int32_t number) {
  return CheckObject(number) ? g_Objects[number] : nullptr;
}

}  // namespace engine::objects

using namespace engine::objects;

ObjectRecord* ApiGetObjectRecord(int number) { return GetObjectRecord(number); }
void ApiDeleteStaticWorld() { DeleteStaticWorld(); }
void ApiMakeStaticWorld(float x, float y, float z) { MakeStaticWorld(x, y, z); }
