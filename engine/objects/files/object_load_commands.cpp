#include "engine/objects/files/object_load_commands.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/runtime_error.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/files/model_files.h"
#include "engine/objects/object_api.h"
#include "engine/objects/animation/object_frames.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/animation/vertex_animation.h"
#include "engine/objects/meshes/vertex_layout.h"

namespace engine::objects {

namespace {

constexpr size_t kPathBufferSize = kRootFolderSize;

int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

bool NumberInRange(int32_t number) {
  return uint32_t(number - 1) <= uint32_t(kMaxObjectNumber - 1);
}

// A number for a new object. A number held by an instance counts as free: the caller deletes
// the instance once the new record exists (so a failed command leaves the instance alone).
bool CheckNumberForNewObject(int32_t number, bool* replacesInstance) {
  *replacesInstance = false;
  if (NumberInRange(number) && number < g_ObjectListSize && g_Objects && g_Objects[number] &&
      IsInstance(g_Objects[number])) {
    *replacesInstance = true;
    return true;
  }
  return CheckNewObjectNumber(number);
}

// Puts a new record into its slot, deleting the instance it replaces.
void PlaceNewRecord(int32_t number, ObjectRecord* record, bool replacesInstance) {
  if (replacesInstance) DeleteObjectCore(number);
  g_Objects[number] = record;
}

bool EndsWithWithoutCase(const char* name, const char* ending) {
  const size_t length = strlen(name), endingLength = strlen(ending);
  return length >= endingLength && strcasecmp(name + length - endingLength, ending) == 0;
}

// The folder a model's textures are looked for in: the data folder for MDL models (their
// importer writes the skins there), otherwise the model's own folder with its separator.
void TextureFolderFor(const char* fileName, char (&folder)[kPathBufferSize]) {
  folder[0] = 0;
  if (EndsWithWithoutCase(fileName, ".mdl")) {
    GetTempFolder();
    memcpy(folder, g_TempFolder, sizeof(g_TempFolder));
    return;
  }
  const size_t length = strlen(fileName);
  for (size_t i = length; i > 1; --i) {
    if (fileName[i - 1] != '\\' && fileName[i - 1] != '/') continue;
    const size_t kept = i < sizeof(folder) ? i : sizeof(folder) - 1;
    memcpy(folder, fileName, kept);
    folder[kept] = 0;
    return;
  }
}

// ---- Shared matrix keys -------------------------------------------------------------------------
// A copy made with the share switch plays its source's matrix keys. The keys are moved into a
// holder record that the source animation and every sharing copy point at, so deleting the
// source (or any copy) never leaves another animation reading freed keys. Holders that no
// animation refers to any more are freed whenever new ones are made.

std::vector<AnimationRecord*> g_MatrixKeyHolders;

struct HolderRelease {
  ~HolderRelease() {
    for (AnimationRecord* holder : g_MatrixKeyHolders) {
      DestroyAnimationRecord(holder);
      delete holder;
    }
  }
} g_HolderRelease;

void FreeUnusedMatrixKeyHolders() {
  std::vector<const AnimationRecord*> used;
  for (int32_t n = 0; g_Objects && n < g_ObjectListSize; ++n) {
    const ObjectRecord* object = g_Objects[n];
    for (const AnimationSetRecord* set = object ? object->AnimationSet : nullptr; set;
         set = set->Next)
      for (const AnimationRecord* a = set->Animations; a; a = a->Next)
        if (a->MatrixKeySource) used.push_back(a->MatrixKeySource);
  }
  std::erase_if(g_MatrixKeyHolders, [&used](AnimationRecord* holder) {
    for (const AnimationRecord* u : used)
      if (u == holder) return false;
    DestroyAnimationRecord(holder);
    delete holder;
    return true;
  });
}

AnimationRecord* SharedMatrixKeys(AnimationRecord* source) {
  if (source->MatrixKeySource) return source->MatrixKeySource;
  if (!source->MatrixKeys || source->MatrixKeyCount <= 0) return nullptr;  // nothing to share
  AnimationRecord* holder = NewAnimationRecord();
  if (!holder) return nullptr;
  g_MatrixKeyHolders.push_back(holder);
  holder->MatrixKeys = source->MatrixKeys;
  holder->MatrixKeyCount = source->MatrixKeyCount;
  source->MatrixKeys = nullptr;
  source->MatrixKeyCount = 0;
  source->MatrixKeySource = holder;
  return holder;
}

// Walks both animation lists side by side from their first animations.
void ShareAnimationKeys(ObjectRecord* copy, ObjectRecord* source) {
  if (!copy->AnimationSet || !source->AnimationSet) return;
  FreeUnusedMatrixKeyHolders();
  AnimationRecord* mine = copy->AnimationSet->Animations;
  AnimationRecord* theirs = source->AnimationSet->Animations;
  for (; mine && theirs; mine = mine->Next, theirs = theirs->Next) {
    AnimationRecord* keys = SharedMatrixKeys(theirs);
    if (!keys && theirs->MatrixKeyCount > 0) continue;  // could not share: keep its own
    delete[] mine->MatrixKeys;
    mine->MatrixKeys = nullptr;
    mine->MatrixKeyCount = 0;
    mine->MatrixKeySource = keys;
  }
}

// What the native round trip does not carry: material-range textures and the stage images.
void CopyMeshLooks(ObjectRecord* copy, const ObjectRecord* source) {
  const int32_t count = Magnitude(copy->MeshCount) < Magnitude(source->MeshCount)
                            ? Magnitude(copy->MeshCount)
                            : Magnitude(source->MeshCount);
  for (int32_t i = 0; copy->Meshes && source->Meshes && i < count; ++i) {
    MeshRecord* to = copy->Meshes[i];
    const MeshRecord* from = source->Meshes[i];
    if (!to || !from) continue;
    to->UsesMultiMaterials = from->UsesMultiMaterials;
    if (to->UsesMultiMaterials && to->MultiMaterials && from->MultiMaterials) {
      // The ranges came with the copy; only as many as both hold are refreshed.
      const uint32_t ranges = to->MultiMaterialCount < from->MultiMaterialCount
                                  ? to->MultiMaterialCount
                                  : from->MultiMaterialCount;
      to->MultiMaterialCount = ranges;
      for (uint32_t r = 0; r < ranges; ++r) {
        MultiMaterialRecord& range = to->MultiMaterials[r];
        const MultiMaterialRecord& theirs = from->MultiMaterials[r];
        memcpy(range.Name, theirs.Name, sizeof(range.Name));
        range.Texture = theirs.Texture;
        range.Material = theirs.Material;
        range.StartIndex = theirs.StartIndex;
        range.IndexCount = theirs.IndexCount;
      }
    }
    CopyMeshTextures(to, from);
  }
}

}  // namespace

bool LoadObjectCore(const char* fileName, int32_t number, int32_t textureMode, int32_t imageFlag) {
  bool replacesInstance = false;
  if (!CheckNumberForNewObject(number, &replacesInstance)) return false;
  if (number >= g_ObjectListSize && !GrowObjectList(number)) return false;
  ObjectRecord* record = nullptr;
  if (!LoadModelFile(fileName, &record)) return false;
  PlaceNewRecord(number, record, replacesInstance);
  if (!FinaliseNewObject(number, kRadiusFromBounds)) return false;

  ObjectRecord* object = g_Objects[number];
  // An object without meshes keeps its slot but is never listed (so never drawn).
  if (Magnitude(object->MeshCount) == 0 || !object->Meshes) return true;
  AddUsedObjectNumber(number);

  char folder[kPathBufferSize];
  TextureFolderFor(fileName, folder);
  for (int32_t i = 0; i < Magnitude(object->MeshCount); ++i)
    if (object->Meshes[i])
      LoadMeshTextures(object->Meshes[i], folder, textureMode, imageFlag, nullptr);
  for (int32_t i = 0; i < Magnitude(object->MeshCount); ++i)
    if (object->Meshes[i] && object->Meshes[i]->UsesVertexShader)
      ApiSetMeshEffectByName(object->Meshes[i], 1);
  return true;
}

void LoadObject(const char* fileName, int32_t number, int32_t textureMode, int32_t imageFlag) {
  // A name that does not fit the path buffer cannot be the file's: refused rather than cut.
  if (!fileName || strlen(fileName) >= kPathBufferSize) {
    RunTimeError(kErrorFileCannotBeOpened);
    return;
  }
  char path[kPathBufferSize];
  memcpy(path, fileName, strlen(fileName) + 1);
  CoreData* core = g_ObjectCoreData;
  if (core && core->ResolveMediaPathCallback) core->ResolveMediaPathCallback(path);
  if (core && core->DecryptMediaCallback) core->DecryptMediaCallback(path);
  LoadObjectCore(path, number, textureMode, imageFlag);
  if (core && core->EncryptMediaCallback) core->EncryptMediaCallback(path);
}

void SaveObject(const char* fileName, int32_t number) {
  if (!CheckObject(number) || !fileName) return;
  if (!EndsWithWithoutCase(fileName, ".kxm")) {
    RunTimeError(kErrorSaveNameNotNative);
    return;
  }
  SaveModelFile(fileName, ObjectAt(number));
}

void CopyObject(int32_t newNumber, int32_t sourceNumber, int32_t shareAnimation) {
  bool replacesInstance = false;
  if (!CheckNumberForNewObject(newNumber, &replacesInstance)) return;
  if (!CheckObjectOrInstance(sourceNumber)) return;
  if (replacesInstance && newNumber == sourceNumber) {  // the named source is that instance
    RunTimeError(kErrorObjectExists);
    return;
  }
  if (newNumber >= g_ObjectListSize && !GrowObjectList(newNumber)) return;

  ObjectRecord* named = g_Objects[sourceNumber];
  ObjectRecord* source = IsInstance(named) ? named->InstanceSource : named;
  RestoreObjectMeshVertices(source);
  ObjectRecord* copy = nullptr;
  if (!CloneObjectRecord(&copy, source)) return;
  if (replacesInstance) {
    // Deleting the instance cannot touch the source or the named record (checked above).
    PlaceNewRecord(newNumber, copy, true);
  } else {
    g_Objects[newNumber] = copy;
  }
  if (shareAnimation) ShareAnimationKeys(copy, source);

  source->AnimatedFrame = -1.0f;
  UpdateObjectAnimation(source);
  if (!FinaliseNewObject(newNumber, kRadiusFromBounds)) return;
  copy = g_Objects[newNumber];
  copy->Collision = named->Collision;

  const int32_t shared = Magnitude(source->MeshCount) < Magnitude(copy->MeshCount)
                             ? Magnitude(source->MeshCount)
                             : Magnitude(copy->MeshCount);
  for (int32_t i = 0; source->Meshes && copy->Meshes && i < shared; ++i) {
    MeshRecord* from = source->Meshes[i];
    // Only an effect or shader is worth sharing; marking a mesh without one shared would only
    // keep its declaration object from ever being released.
    if (from && copy->Meshes[i] && (from->Effect || from->VertexShader))
      ShareMeshEffect(copy->Meshes[i], from);
  }
  RestoreObjectMeshVertices(copy);
  AddUsedObjectNumber(newNumber);
  CopyMeshLooks(copy, source);
  copy->Position = source->Position;
}

void MakeObjectInstance(int32_t newNumber, int32_t sourceNumber) {
  bool replacesInstance = false;
  if (!CheckNumberForNewObject(newNumber, &replacesInstance)) return;
  if (!CheckObject(sourceNumber)) return;
  if (newNumber >= g_ObjectListSize && !GrowObjectList(newNumber)) return;
  ObjectRecord* source = g_Objects[sourceNumber];
  const int32_t limbs = Magnitude(source->FrameCount);
  ObjectRecord* instance = NewObjectRecord();
  uint8_t* visibility = new (std::nothrow) uint8_t[size_t(limbs > 0 ? limbs : 1)];
  if (!instance || !visibility) {
    DeleteObjectRecordPointer(instance);
    delete[] visibility;
    return;
  }
  memset(visibility, 255, size_t(limbs > 0 ? limbs : 1));
  instance->InstanceSource = source;
  instance->ObjectNumber = newNumber;
  instance->Collision = source->Collision;
  instance->LODDistance1 = source->LODDistance1;
  instance->LODDistance2 = source->LODDistance2;
  instance->HasLOD = source->HasLOD;
  instance->Position.PivotOn = source->Position.PivotOn;
  instance->Position.PivotMatrix = source->Position.PivotMatrix;
  instance->LimbVisibility = visibility;
  PlaceNewRecord(newNumber, instance, replacesInstance);
  AddUsedObjectNumber(newNumber);
}

}  // namespace engine::objects

using namespace engine::objects;

void ApiLoadObject(const char* fileName, int number) { LoadObject(fileName, number, 0, 0); }
void ApiLoadObject(const char* fileName, int number, int textureMode) {
  LoadObject(fileName, number, textureMode, 0);
}
void ApiLoadObject(const char* fileName, int number, int textureMode, int imageFlag) {
  LoadObject(fileName, number, textureMode, imageFlag);
}
void ApiSaveObject(const char* fileName, int number) { SaveObject(fileName, number); }
void ApiCopyObject(int newNumber, int sourceNumber) { CopyObject(newNumber, sourceNumber, 0); }
void ApiCopyObject(int newNumber, int sourceNumber, int shareAnimation) {
  CopyObject(newNumber, sourceNumber, shareAnimation);
}
void ApiMakeObjectInstance(int newNumber, int sourceNumber) {
  MakeObjectInstance(newNumber, sourceNumber);
}
