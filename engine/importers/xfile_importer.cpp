// DirectX .x models: the file's data objects are walked twice. Pass 0 builds the frame tree
// (each frame with its file matrix and mesh); pass 1 builds the animation sets, binding each
// animation to the frame it names. Meshes, materials and skin are xfile_importer_mesh.cpp.
#include <algorithm>
#include <new>

#include "engine/core/module_entries.h"
#include "engine/importers/importer_api.h"
#include "engine/importers/importer_common.h"
#include "engine/importers/xfile_importer_internal.h"
#include "engine/objects/object_api.h"

namespace engine::importers::xfile {

using objects::AnimationRecord;
using objects::AnimationSetRecord;
using objects::FrameRecord;
using objects::MatrixKey;
using objects::RotationKey;
using objects::VectorKey;

XImportState g_XImport;

namespace {

// References may lead back into their own frame, or fan out into more copies than any model
// needs: the walk stops kMaxXWalkDepth deep, and after this many data objects.
constexpr int64_t kMaxWalkObjects = 100000;
int64_t g_WalkBudget = 0;
// Mesh data a file may build: a floor for small files, then a share per value the file holds
// (a value becomes at most a few vertex bytes, even when its mesh is cut into pieces).
constexpr uint64_t kByteBudgetFloor = 16u << 20;
constexpr uint64_t kByteBudgetPerValue = 96;

uint64_t CountXValues(const platform::gfxutil::XFileData& file) {
  uint64_t values = 0;
  std::vector<const XDataObject*> open;
  for (const XDataObject& object : file.objects) open.push_back(&object);
  while (!open.empty()) {
    const XDataObject* object = open.back();
    open.pop_back();
    values += object->numbers.size() + object->strings.size();
    for (const XDataObject& child : object->children) open.push_back(&child);
  }
  return values;
}

void FreeXState() {
  ApiDeleteObjectRecord(g_XImport.Object);
  g_XImport.Object = nullptr;
  g_XImport.OpenObjects.clear();
  g_XImport.Names = {};
  g_XImport.File = {};
  g_XImport.BuiltBytes = g_XImport.ByteBudget = 0;
  ClearXMeshWork();
}

// Keys are charged to the budget: many animations can name one key list.
template <typename Key>
Key* NewKeys(uint32_t count) {
  if (!SpendXBytes(uint64_t(count ? count : 1) * sizeof(Key))) return nullptr;
  return new (std::nothrow) Key[count ? count : 1]();
}

bool ReadXAnimationKey(const XDataObject& object, AnimationRecord* animation,
                       AnimationSetRecord* set) {
  XValueReader values(object);
  uint32_t type = 0, count = 0;
  if (!values.Dword(&type) || !values.Dword(&count)) return false;
  size_t stride = 0;  // DWORDs per key in the file: time, value count, values
  switch (type) {
    case 0:
      stride = 6;
      break;
    case 1:
    case 2:
      stride = 5;
      break;
    case 4:
      stride = 18;
      break;
    default:
      return true;  // a kind of key the engine does not play
  }
  if (count > values.NumbersLeft() / stride) return false;
  std::vector<uint32_t> times(count);
  auto readTime = [&](uint32_t k) {
    uint32_t valueCount = 0;
    if (!values.Dword(&times[k]) || !values.Dword(&valueCount)) return false;
    set->Length = int32_t(std::min<int64_t>(std::max<int64_t>(set->Length, times[k]), INT32_MAX));
    return true;
  };
  if (type == 0) {
    RotationKey* keys = NewKeys<RotationKey>(count);
    if (!keys) return false;
    for (uint32_t k = 0; k < count; ++k) {
      float wxyz[4];
      if (!readTime(k) || !values.Floats(wxyz, 4)) {
        delete[] keys;
        return false;
      }
      // The file holds w, x, y, z of the opposite handedness' rotation.
      keys[k].Time = times[k];
      keys[k].Value = {-wxyz[1], -wxyz[2], -wxyz[3], wxyz[0]};
    }
    delete[] animation->RotationKeys;
    animation->RotationKeys = keys;
    animation->RotationKeyCount = int32_t(count);
  } else if (type == 1 || type == 2) {
    VectorKey* keys = NewKeys<VectorKey>(count);
    if (!keys) return false;
    for (uint32_t k = 0; k < count; ++k) {
      if (!readTime(k) || !values.Floats(&keys[k].Value.x, 3)) {
        delete[] keys;
        return false;
      }
      keys[k].Time = times[k];
    }
    VectorKey*& slot = type == 1 ? animation->ScaleKeys : animation->PositionKeys;
    delete[] slot;
    slot = keys;
    (type == 1 ? animation->ScaleKeyCount : animation->PositionKeyCount) = int32_t(count);
  } else {
    MatrixKey* keys = NewKeys<MatrixKey>(count);
    if (!keys) return false;
    for (uint32_t k = 0; k < count; ++k) {
      if (!readTime(k) || !values.Floats(&keys[k].Value.m[0][0], 16)) {
        delete[] keys;
        return false;
      }
      keys[k].Time = times[k];
    }
    // Each key's change per time unit towards the next (keys at one time: the whole change).
    for (uint32_t k = 0; k + 1 < count; ++k) {
      uint32_t d = keys[k + 1].Time - keys[k].Time;
      if (d == 0) d = 1;
      for (int i = 0; i < 16; ++i)
        (&keys[k].Delta.m[0][0])[i] =
            ((&keys[k + 1].Value.m[0][0])[i] - (&keys[k].Value.m[0][0])[i]) / float(d);
    }
    delete[] animation->MatrixKeys;
    animation->MatrixKeys = keys;
    animation->MatrixKeyCount = int32_t(count);
  }
  return true;
}

bool ReadXDataObject(const XDataObject& object, FrameRecord* frame, int pass,
                     AnimationSetRecord* set, AnimationRecord* animation, int depth);

// A reference back to an object whose children are being walked would copy that object into
// itself until the walk's budget ran out: the file is refused at once.
bool WalkXChildren(const XDataObject& object, FrameRecord* frame, int pass, AnimationSetRecord* set,
                   AnimationRecord* animation, int depth) {
  auto& open = g_XImport.OpenObjects;
  open.insert(&object);
  for (const XDataObject& child : object.children) {
    const XDataObject* data = ResolveXChild(child);
    if (!data) continue;
    if ((child.reference && open.count(data)) ||
        !ReadXDataObject(*data, frame, pass, set, animation, depth + 1))
      return false;
  }
  open.erase(&object);
  return true;
}

bool ReadXDataObject(const XDataObject& object, FrameRecord* frame, int pass,
                     AnimationSetRecord* set, AnimationRecord* animation, int depth) {
  if (depth > kMaxXWalkDepth || --g_WalkBudget < 0) return false;
  if (pass == 1) {
    if (IsXTemplate(object, "AnimationSet")) {
      if (!SpendXBytes(sizeof(AnimationSetRecord))) return false;
      set = objects::NewAnimationSetRecord();
      if (!set) return false;
      objects::SetRecordName(set->Name, XDataName(object));
      set->Next = g_XImport.Object->AnimationSet;
      g_XImport.Object->AnimationSet = set;
      animation = nullptr;
    } else if (IsXTemplate(object, "Animation") && set) {
      if (!SpendXBytes(sizeof(AnimationRecord))) return false;
      animation = objects::NewAnimationRecord();
      if (!animation) return false;
      objects::SetRecordName(animation->Name, XDataName(object));
      animation->Next = set->Animations;
      set->Animations = animation;
    } else if (IsXTemplate(object, "AnimationKey") && animation) {
      if (!ReadXAnimationKey(object, animation, set)) return false;
    } else if (IsXTemplate(object, "AnimationOptions") && animation) {
      XValueReader values(object);
      uint32_t openClosed = 0, positionQuality = 0;
      if (!values.Dword(&openClosed) || !values.Dword(&positionQuality)) return false;
      animation->LinearPositions = positionQuality == 1 ? 1 : 0;
    } else if (IsXTemplate(object, "Frame") && animation) {
      // The frame an animation names binds the animation to it.
      objects::SetRecordName(animation->Name, XDataName(object));
      return true;
    }
  } else {
    if (IsXTemplate(object, "Frame")) {
      frame = AddXFrame(frame, XDataName(object));
      if (!frame) return false;
    } else if (IsXTemplate(object, "FrameTransformMatrix")) {
      XValueReader values(object);
      if (!values.Floats(&frame->FileMatrix.m[0][0], 16)) return false;
    } else if (IsXTemplate(object, "Mesh")) {
      if (frame->Mesh) {
        frame = AddXFrame(frame, XDataName(object));
        if (!frame) return false;
      }
      return ReadXMesh(object, frame);
    } else if (IsXTemplate(object, "AnimationSet") || IsXTemplate(object, "Animation") ||
               IsXTemplate(object, "AnimationKey")) {
      return true;
    }
  }
  return WalkXChildren(object, frame, pass, set, animation, depth);
}

bool HasXMesh(const FrameRecord* frame, int depth) {
  for (; frame; frame = frame->Sibling) {
    if (frame->Mesh) return true;
    if (depth < kMaxXWalkDepth && HasXMesh(frame->Child, depth + 1)) return true;
  }
  return false;
}

// The whole object from the file at `path`, or from `text` when there is no path.
bool LoadXFile(const char* path, std::string_view text = {}) {
  FreeXState();
  g_XImport.Object = ApiNewObjectRecord();
  if (!g_XImport.Object || (!path && text.empty()) || !g_XImport.Device) return false;
  FrameRecord* root = ApiNewFrameRecord();
  if (!root) return false;
  g_XImport.Object->RootFrame = root;
  if (!(path ? platform::gfxutil::LoadXFileData(path, &g_XImport.File)
             : platform::gfxutil::ParseXFileData(text, &g_XImport.File)))
    return false;
  g_XImport.Names = platform::gfxutil::XDataNameIndex(g_XImport.File);
  g_WalkBudget = kMaxWalkObjects;
  g_XImport.BuiltBytes = 0;
  g_XImport.ByteBudget = kByteBudgetFloor + kByteBudgetPerValue * CountXValues(g_XImport.File);
  for (int pass = 0; pass < 2; ++pass)
    for (const XDataObject& object : g_XImport.File.objects)
      if (!ReadXDataObject(object, root, pass, nullptr, nullptr, 0)) return false;
  GroupXMeshesByMaterial(root);
  return HasXMesh(root, 0);
}

}  // namespace

const char* XDataName(const XDataObject& object) {
  return object.name.empty() ? "$NoName$" : object.name.c_str();
}

FrameRecord* AddXFrame(FrameRecord* parent, const char* name) {
  if (!SpendXBytes(sizeof(FrameRecord))) return nullptr;
  FrameRecord* frame = ApiNewFrameRecord();
  if (!frame) return nullptr;
  objects::SetRecordName(frame->Name, name);
  frame->Parent = parent;
  frame->Sibling = parent->Child;
  parent->Child = frame;
  return frame;
}

bool SpendXBytes(uint64_t bytes) {
  g_XImport.BuiltBytes += bytes;
  return g_XImport.BuiltBytes <= g_XImport.ByteBudget;
}

const XDataObject* ResolveXChild(const XDataObject& child) {
  if (!child.reference) return &child;
  return g_XImport.Names.Find(child.name);
}

bool ConvertXFile(const char* file, uint8_t** block, int32_t* size);
void FreeConvertedX(uint8_t* block);

namespace {

bool ConvertX(const char* file, std::string_view text, uint8_t** block, int32_t* size) {
  *block = nullptr;
  *size = 0;
  g_XImport.DeviceGetter = g_ModuleFunctionTable.g_GetDirect3DDevice;
  g_XImport.Device = g_XImport.DeviceGetter ? g_XImport.DeviceGetter() : nullptr;
  if (LoadXFile(file, text) && SerialiseObject(g_XImport.Object, block, size)) {
    g_XImport.Names = {};  // the data objects are not needed past the build
    g_XImport.File = {};
    return true;
  }
  FreeConvertedX(nullptr);
  return false;
}

}  // namespace

bool ConvertXFile(const char* file, uint8_t** block, int32_t* size) {
  if (!file) {
    *block = nullptr;
    *size = 0;
    FreeConvertedX(nullptr);
    return false;
  }
  return ConvertX(file, {}, block, size);
}

bool ConvertXText(std::string_view text, uint8_t** block, int32_t* size) {
  return ConvertX(nullptr, text, block, size);
}

void FreeConvertedX(uint8_t* block) {
  delete[] block;
  FreeXState();
}

}  // namespace engine::importers::xfile

bool ApiConvertXFile(const char* file, uint8_t** block, int32_t* size) {
  return engine::importers::xfile::ConvertXFile(file, block, size);
}
void ApiFreeConvertedX(uint8_t* block) { engine::importers::xfile::FreeConvertedX(block); }
