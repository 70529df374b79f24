// The queue of meshes to light (each mesh at most once) and the list of lights.
#include <algorithm>
#include <cstdlib>

#include "engine/core/core_data.h"
#include "engine/lightmapper/lightmapper.h"
#include "engine/objects/object_api.h"
#include "engine/world/world_module.h"

namespace engine::lightmapper {

namespace {

// Gathers the work for a bake in the shared Lightmapper: objects, single limbs and a static world
// are broken down into meshes for its queue, and lights go into its light list. Additions pass
// through Queue, which drops a null mesh or one already present, so the first entry for a mesh
// fixes its limb, object and world. Entries hold bare pointers, so the Forget functions must run
// before an object or world is freed.
bool IsQueued(const MeshRecord* mesh) {
  const auto& queue = GetLightmapper().queue;
  return std::any_of(queue.begin(), queue.end(),
                     [mesh](const LightmapQueueEntry& entry) { return entry.mesh == mesh; });
}

void Queue(FrameRecord* limb, MeshRecord* mesh, ObjectRecord* object, StaticWorld* world) {
  if (!mesh || IsQueued(mesh)) return;
  GetLightmapper().queue.push_back({limb, mesh, object, {-1, -1}, world});
}

template <typename Matches>
void DropQueueEntries(Matches matches) {
  auto& queue = GetLightmapper().queue;
  queue.erase(std::remove_if(queue.begin(), queue.end(), matches), queue.end());
}

}  // namespace

void SetLightmapProgress(int32_t code) {
  if (CoreData* core = ApiGetObjectCoreData()) core->LoadProgressCode = code;
}

void AddObjectToLightmapper(ObjectRecord* object) {
  if (!object) return;
  // An instance is lit through its source's limbs, placed where the instance stands.
  ObjectRecord* source = object->InstanceSource ? object->InstanceSource : object;
  // This writes to the source record itself, not to the queue entry, so the source keeps the new
  // position after the call.
  if (source != object) source->Position = object->Position;
  if (!source->Frames) return;
  // Only the magnitude of FrameCount gives the number of limbs; its sign is ignored.
  for (int32_t i = 0; i < std::abs(source->FrameCount); ++i)
    if (FrameRecord* limb = source->Frames[i]; limb && limb->Mesh)
      Queue(limb, limb->Mesh, source, nullptr);
}

void AddLimbToLightmapper(ObjectRecord* object, int32_t limb) {
  if (!object || !object->Frames || limb < 0 || limb >= std::abs(object->FrameCount)) return;
  FrameRecord* frame = object->Frames[limb];
  if (frame && frame->Mesh) Queue(frame, frame->Mesh, object, nullptr);
}

void AddStaticWorldToLightmapper(StaticWorld* world) {
  SetLightmapProgress(10001);
  if (!world) return;
  SetLightmapProgress(10002);
  std::vector<MeshRecord*> meshes;
  ApiCollectWorldNodeMeshes(world, &meshes);
  SetLightmapProgress(10003);
  for (MeshRecord* mesh : meshes) {
    SetLightmapProgress(10004);
    SetLightmapProgress(10005);
    SetLightmapProgress(10006);
    SetLightmapProgress(10007);
    // Queue would refuse the duplicate too; testing here also keeps code 10008 from being set for
    // it.
    if (IsQueued(mesh)) continue;
    Queue(nullptr, mesh, nullptr, world);
    SetLightmapProgress(10008);
  }
  SetLightmapProgress(10009);
}

void ForgetLightmapObject(ObjectRecord* object) {
  if (!object) return;
  // For an instance the entries carry its source, so they match the source pointer and not the
  // instance's.
  DropQueueEntries([object](const LightmapQueueEntry& entry) { return entry.object == object; });
}

void ForgetLightmapStaticWorld(StaticWorld* world) {
  if (!world) return;
  DropQueueEntries([world](const LightmapQueueEntry& entry) { return entry.world == world; });
}

void AddLightmapLight(float x, float y, float z, float range, float red, float green, float blue,
                      float brightness, int32_t castsShadows) {
  LightmapLight light{};
  light.area = 0;
  light.position = {x, y, z};
  light.range = range;
  // Brightness 50 gives factor 0.5, so red 200 is stored as 100; values above 100 are not clamped
  // and brighten the colour.
  light.factor = brightness / 100.0f;
  light.red = red * light.factor;
  light.green = green * light.factor;
  light.blue = blue * light.factor;
  // Exactly 1 turns shadows on; 2 or -1 is stored as 0.
  light.castsShadows = castsShadows == 1 ? 1 : 0;
  GetLightmapper().lights.push_back(light);
}

void ClearLightmapLights() { GetLightmapper().lights.clear(); }
void ClearLightmapQueue() { GetLightmapper().queue.clear(); }

}  // namespace engine::lightmapper
