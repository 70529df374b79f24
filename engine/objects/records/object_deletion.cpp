#include "engine/objects/records/object_deletion.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/objects/object_api.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"

namespace engine::objects {

namespace {

// Objects whose callbacks are running: deleting one of them again from a callback deletes it
// without calling its callbacks a second time.
std::vector<const ObjectRecord*> g_ObjectsInCallbacks;

// The callbacks run from a copy of the list, and the deletion goes on only while the number
// still holds the same record: a callback may delete objects, this one included.
bool RunDeleteCallbacks(int32_t number) {
  ObjectRecord* object = ObjectAt(number);
  if (std::find(g_ObjectsInCallbacks.begin(), g_ObjectsInCallbacks.end(), object) !=
      g_ObjectsInCallbacks.end())
    return true;
  ObjectDeleteCallback callbacks[kDeleteCallbackCapacity];
  int32_t count = object->DeleteCallbacks ? object->DeleteCallbackCount : 0;
  if (count > kDeleteCallbackCapacity) count = kDeleteCallbackCapacity;
  for (int32_t i = 0; i < count; ++i) callbacks[i] = object->DeleteCallbacks[i];
  g_ObjectsInCallbacks.push_back(object);
  for (int32_t i = 0; i < count; ++i)
    if (callbacks[i].Callback) callbacks[i].Callback(number, callbacks[i].UserValue);
  g_ObjectsInCallbacks.erase(
      std::find(g_ObjectsInCallbacks.begin(), g_ObjectsInCallbacks.end(), object));
  return ObjectExists(number) && ObjectAt(number) == object;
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
  for (int64_t number = first; number <= last; ++number) {
    if (!ObjectExists(int32_t(number))) continue;
    if (RunDeleteCallbacks(int32_t(number))) DeleteObjectCore(int32_t(number));
  }
  g_ObjectManager.ReaddDisplacedMeshes();
  g_ObjectManager.MarkRenderListDirty();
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
