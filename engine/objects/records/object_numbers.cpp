// The number checks every object, limb, mesh and effect command runs first, and the upkeep of
// the object list, the list of used numbers and the mesh list.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/runtime_error.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"

namespace engine::objects {

namespace {

// Numbers 1..22,000,000, tested as one unsigned comparison.
bool NumberInRange(int32_t number) {
  return uint32_t(number - 1) <= uint32_t(kMaxObjectNumber - 1);
}

ObjectRecord* SlotRecord(int32_t number) {
  if (number >= g_ObjectListSize || !g_Objects) return nullptr;
  return g_Objects[number];
}

// A mark per number that was added to the used list and not removed since: a number without
// its mark is not in the list, so adding one needs no walk of the whole list. A marked number is
// looked for all the same, since the list may have been emptied without the marks.
std::vector<bool> g_UsedNumberMarks;

bool MarkedUsed(int32_t number) {
  return number >= 0 && size_t(number) < g_UsedNumberMarks.size() && g_UsedNumberMarks[size_t(number)];
}

void SetUsedMark(int32_t number, bool mark) {
  if (number < 0) return;
  if (size_t(number) >= g_UsedNumberMarks.size()) {
    if (!mark) return;
    g_UsedNumberMarks.resize(std::max(size_t(number) + 1, g_UsedNumberMarks.size() * 2), false);
  }
  g_UsedNumberMarks[size_t(number)] = mark;
}

void ObjectNotFound(int32_t number) {
  char text[64];
  snprintf(text, sizeof(text), "Object Number Not Found: %d", number);
  RunTimeErrorWithText(kErrorObjectNotFound, text);
}

int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

// A limb of `object`'s own frame array.
bool LimbPresent(const ObjectRecord* object, int32_t limb) {
  return object && object->Frames && limb < Magnitude(object->FrameCount) &&
         object->Frames[limb] != nullptr;
}

}  // namespace

bool CheckObjectNumber(int32_t number, bool acceptInstances) {
  if (!NumberInRange(number)) {
    RunTimeError(kErrorObjectNumberIllegal);
    return false;
  }
  ObjectRecord* object = SlotRecord(number);
  if (!object || (!object->RootFrame && !object->InstanceSource)) {
    ObjectNotFound(number);
    return false;
  }
  if (!object->RootFrame) return acceptInstances;  // an instance: refused silently
  return true;
}

bool CheckObjectOrInstance(int32_t number) { return CheckObjectNumber(number, true); }
bool CheckObject(int32_t number) { return CheckObjectNumber(number, false); }

bool ObjectExists(int32_t number) {
  if (!NumberInRange(number)) return false;
  ObjectRecord* object = SlotRecord(number);
  return object && (object->RootFrame || object->InstanceSource);
}

// Any record in the slot makes the number used: an instance's slot is not free, or a new
// object would overwrite (and leak) the instance.
bool CheckNewObjectNumber(int32_t number) {
  if (!NumberInRange(number)) {
    RunTimeError(kErrorObjectNumberIllegal);
    return false;
  }
  if (SlotRecord(number)) {
    RunTimeError(kErrorObjectExists);
    return false;
  }
  return true;
}

// An instance's limbs are its source's frames: a limb passes only when the source has it, so
// callers may index the source's frames and the instance's visibility bytes with it.
bool CheckObjectLimb(int32_t number, int32_t limb, bool acceptInstances) {
  if (!NumberInRange(number)) {
    RunTimeError(kErrorObjectNumberIllegal);
    return false;
  }
  ObjectRecord* object = SlotRecord(number);
  if (!object || (!object->RootFrame && !object->LimbVisibility)) {
    RunTimeError(kErrorObjectNotFound);
    return false;
  }
  if (uint32_t(limb) > uint32_t(kMaxLimbNumber)) {
    RunTimeError(kErrorLimbNumberIllegal);
    return false;
  }
  if (!object->RootFrame) {
    if (!acceptInstances) return false;
    if (!LimbPresent(object->InstanceSource, limb)) {
      RunTimeError(kErrorLimbNotFound);
      return false;
    }
    return true;
  }
  if (!LimbPresent(object, limb)) {
    RunTimeError(kErrorLimbNotFound);
    return false;
  }
  return true;
}

bool CheckObjectOrInstanceLimb(int32_t number, int32_t limb) {
  return CheckObjectLimb(number, limb, true);
}
bool CheckObjectAndLimb(int32_t number, int32_t limb) {
  return CheckObjectLimb(number, limb, false);
}

bool CheckMeshNumber(int32_t mesh) {
  if (!NumberInRange(mesh)) {
    RunTimeError(kErrorMeshNumberIllegal);
    return false;
  }
  if (mesh >= g_MeshListSize || !g_Meshes || !g_Meshes[mesh]) {
    RunTimeError(kErrorMeshNotFound);
    return false;
  }
  return true;
}

bool ClearMeshSlot(int32_t mesh) {
  if (!NumberInRange(mesh)) {
    RunTimeError(kErrorMeshNumberIllegal);
    return false;
  }
  if (mesh < g_MeshListSize && g_Meshes && g_Meshes[mesh]) {
    DeleteMeshRecord(g_Meshes[mesh]);
    g_Meshes[mesh] = nullptr;
  }
  return true;
}

bool CheckEffectNumber(int32_t effect) {
  if (effect < 1 || effect > kMaxEffectNumber) {
    RunTimeError(kErrorEffectNumberIllegal);
    return false;
  }
  if (!g_Effects[effect]) {
    RunTimeError(kErrorEffectNotFound);
    return false;
  }
  return true;
}

bool CheckNewEffectNumber(int32_t effect) {
  if (effect < 1 || effect > kMaxEffectNumber) {
    RunTimeError(kErrorEffectNumberIllegal);
    return false;
  }
  if (g_Effects[effect]) {
    RunTimeError(kErrorEffectExists);
    return false;
  }
  return true;
}

// A high object number (the game's cube is 1,000,000) makes the list that long. Zeroed by calloc,
// which takes large blocks straight from the system as untouched pages: only the slots in use
// become resident memory, not the whole list.
bool AllocateObjectList(size_t capacity, ObjectRecord*** objects, int32_t** used) {
  const size_t slots = capacity ? capacity : 1;  // a list, even an empty one, is never null
  *objects = static_cast<ObjectRecord**>(calloc(slots, sizeof(ObjectRecord*)));
  *used = static_cast<int32_t*>(calloc(slots, sizeof(int32_t)));
  if (*objects && *used) return true;
  ReleaseObjectList(*objects, *used);
  *objects = nullptr;
  *used = nullptr;
  return false;
}

void ReleaseObjectList(ObjectRecord** objects, int32_t* used) {
  free(objects);
  free(used);
}

// The list grows by 50 slots, or to the number + 5 when that is more.
bool GrowObjectList(int32_t number) {
  const int64_t byStep = int64_t(g_ObjectListSize) + 50;
  const int64_t byNumber = int64_t(number) + 5;
  const int64_t capacity = byNumber >= byStep ? byNumber : byStep;
  ObjectRecord** objects = nullptr;
  int32_t* used = nullptr;
  if (!AllocateObjectList(size_t(capacity), &objects, &used)) return false;
  if (g_Objects) memcpy(objects, g_Objects, sizeof(ObjectRecord*) * size_t(g_ObjectListSize));
  if (g_UsedObjectNumbers)
    memcpy(used, g_UsedObjectNumbers, sizeof(int32_t) * size_t(g_UsedObjectCount));
  ReleaseObjectList(g_Objects, g_UsedObjectNumbers);
  g_Objects = objects;
  g_UsedObjectNumbers = used;
  g_ObjectListSize = int32_t(capacity);
  return true;
}

void AddUsedObjectNumber(int32_t number) {
  if (MarkedUsed(number))
    for (int32_t i = 0; i < g_UsedObjectCount; ++i)
      if (g_UsedObjectNumbers[i] == number) return;
  if (!g_UsedObjectNumbers || g_UsedObjectCount >= g_ObjectListSize) return;
  g_UsedObjectNumbers[g_UsedObjectCount++] = number;
  SetUsedMark(number, true);
  g_ObjectManager.ResizeRenderLists(g_UsedObjectCount);
}

void RemoveUsedObjectNumber(int32_t number) {
  for (int32_t i = 0; i < g_UsedObjectCount; ++i) {
    if (g_UsedObjectNumbers[i] != number) continue;
    memmove(g_UsedObjectNumbers + i, g_UsedObjectNumbers + i + 1,
            sizeof(int32_t) * size_t(g_UsedObjectCount - i - 1));
    --g_UsedObjectCount;
    SetUsedMark(number, false);
    return;
  }
}

// Numbers below the size fit already; otherwise the list is made number + 5 long.
bool GrowMeshList(int32_t number) {
  if (number < 0) return false;
  if (number < g_MeshListSize) return true;
  const size_t size = size_t(number) + 5;
  auto* meshes = new (std::nothrow) MeshRecord*[size]();
  if (!meshes) return false;
  if (g_Meshes) memcpy(meshes, g_Meshes, sizeof(MeshRecord*) * size_t(g_MeshListSize));
  delete[] g_Meshes;
  g_Meshes = meshes;
  g_MeshListSize = int32_t(size);
  return true;
}

}  // namespace engine::objects
