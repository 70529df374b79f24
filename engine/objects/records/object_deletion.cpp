#include "engine/objects/records/object_deletion.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "engine/objects/object_api.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/mesh_lists/mesh_list_vertex_data.h"
#include "engine/objects/records/object_module.h"

namespace engine::objects {

namespace {

// Objects whose callbacks are running: deleting one of them again from a callback deletes it
// without calling its callbacks a second time. An entry whose record was deleted meanwhile is
// marked so: a record made again in a callback may take the very place the old one left.
struct InCallbacks {
  const ObjectRecord* record;
  bool deleted;
};
std::vector<InCallbacks> g_ObjectsInCallbacks;

// The callbacks run from a copy of the list, and the deletion goes on only while the number
// still holds the same record: a callback may delete objects, this one included.
bool RunDeleteCallbacks(int32_t number) {
  ObjectRecord* object = ObjectAt(number);
  if (std::any_of(g_ObjectsInCallbacks.begin(), g_ObjectsInCallbacks.end(),
                  [object](const InCallbacks& entry) { return entry.record == object; }))
    return true;
  ObjectDeleteCallback callbacks[kDeleteCallbackCapacity];
  int32_t count = object->DeleteCallbacks ? object->DeleteCallbackCount : 0;
  if (count > kDeleteCallbackCapacity) count = kDeleteCallbackCapacity;
  for (int32_t i = 0; i < count; ++i) callbacks[i] = object->DeleteCallbacks[i];
  // Callbacks that delete objects run theirs nested: the entries come and go last in, first out.
  const size_t slot = g_ObjectsInCallbacks.size();
  g_ObjectsInCallbacks.push_back({object, false});
  for (int32_t i = 0; i < count; ++i)
    if (callbacks[i].Callback) callbacks[i].Callback(number, callbacks[i].UserValue);
  const bool deleted = g_ObjectsInCallbacks[slot].deleted;
  g_ObjectsInCallbacks.erase(g_ObjectsInCallbacks.begin() + std::ptrdiff_t(slot));
  return !deleted && ObjectExists(number) && ObjectAt(number) == object;
}

}  // namespace

void DeleteObject3D(int32_t number) {
  if (!ObjectExists(number)) return;
  const bool exclusive = ObjectAt(number)->ExclusiveBuffers != 0;
  if (!RunDeleteCallbacks(number)) return;
  DeleteObjectCore(number);
  if (!exclusive) g_ObjectManager.ReaddDisplacedMeshes();
  g_ObjectManager.MarkRenderListDirty();
}

void DeleteObjects(int32_t first, int32_t last) {
  if (first == 0 || last == 0 || last < first) return;
  // Only the numbers in use are visited, in rising order, however wide the range: a callback
  // may delete others on the way, so each is looked up again when its turn comes.
  std::vector<int32_t> numbers;
  for (int32_t i = 0; g_UsedObjectNumbers && i < g_UsedObjectCount; ++i)
    if (g_UsedObjectNumbers[i] >= first && g_UsedObjectNumbers[i] <= last)
      numbers.push_back(g_UsedObjectNumbers[i]);
  std::sort(numbers.begin(), numbers.end());
  for (const int32_t number : numbers) {
    if (!ObjectExists(number)) continue;
    if (RunDeleteCallbacks(number)) DeleteObjectCore(number);
  }
  g_ObjectManager.ReaddDisplacedMeshes();
  g_ObjectManager.MarkRenderListDirty();
}

void NoteObjectRecordDeleted(const ObjectRecord* object) {
  if (object == g_VertexDataObject) g_VertexDataMesh = nullptr;  // the lock on its limb goes too
  for (InCallbacks& entry : g_ObjectsInCallbacks)
    if (entry.record == object) entry = {nullptr, true};
}

void AddObjectDeleteCallback(int32_t number, ObjectDeleteCallbackFn callback, int32_t userValue) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  if (!object->DeleteCallbacks) {
    object->DeleteCallbacks = new (std::nothrow) ObjectDeleteCallback[kDeleteCallbackCapacity];
    if (!object->DeleteCallbacks) return;
    for (int32_t i = 0; i < kDeleteCallbackCapacity; ++i)
      object->DeleteCallbacks[i] = {nullptr, -1};
    object->DeleteCallbackCapacity = kDeleteCallbackCapacity;
    object->DeleteCallbackCount = 0;
  }
  if (object->DeleteCallbackCount >= kDeleteCallbackCapacity) return;
  object->DeleteCallbacks[object->DeleteCallbackCount++] = {callback, userValue};
}

}  // namespace engine::objects

using namespace engine::objects;

void ApiDeleteObject3D(int number) { DeleteObject3D(number); }
void ApiDeleteObjects(int first, int last) { DeleteObjects(first, last); }
void ApiAddObjectDeleteCallback(int number, void (*callback)(int, int), int userValue) {
  AddObjectDeleteCallback(number, callback, userValue);
}
