// The colour and material commands of an object.
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/objects/meshes/mesh_edits.h"
#include "engine/objects/appearance/mesh_settings.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/object_api.h"
#include "engine/objects/appearance/object_appearance.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"

namespace engine::objects {

namespace {

template <class Visit>
void ForEachMeshOf(int32_t number, Visit visit) {
  // CheckObject turns instances away, so the commands built on this never change a source's
  // materials through one of its instances.
  if (!CheckObject(number)) return;
  ForEachObjectMeshEntry(ObjectAt(number), visit);
}

bool SourceHasMeshes(const ObjectRecord* instance) {
  const ObjectRecord* source = instance->InstanceSource;
  // Compared with 0 rather than tested for being positive, because a mesh count may be negative.
  return source && source->Meshes && source->MeshCount != 0;
}

// A percent as the top byte of an alpha factor, kept within 0..255.
uint32_t AlphaByte(float percent) {
  // A NaN fails the first comparison and becomes 0, so the conversion below always gets a value
  // from 0 to 255; 50 percent gives 127.
  const float level = percent > 0.0f ? (percent < 100.0f ? percent : 100.0f) : 0.0f;
  return uint32_t(level / 100.0f * 255.0f);
}

}  // namespace

void SetObjectColor(int32_t number, uint32_t colour) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  ForEachObjectMeshEntry(object, [colour](MeshRecord* mesh) {
    // 1.0 is full brightness on this scale: SetObjectBrightness passes 100 percent as the same
    // value.
    SetMeshBrightness(mesh, 1.0f);
    SetMeshColour(mesh, colour);
  });
  UpdateStencilPhaseFlags(object);
  g_ObjectManager.RequestObjectPoolRefresh(object);
  g_ObjectManager.MarkRenderListDirty();
}

// An instance's colour is the drawing code's texture factor, kept in its custom data block.
void SetObjectDiffuse(int32_t number, uint32_t colour) {
  if (!CheckObjectOrInstance(number)) return;
  ObjectRecord* object = ObjectAt(number);
  if (!IsInstance(object)) {
    ForEachObjectMeshEntry(object,
                           [colour](MeshRecord* mesh) { SetMeshDiffuseMaterial(mesh, colour); });
    return;
  }
  // An instance whose source has nothing to draw gets no block, and the colour is dropped.
  if (!SourceHasMeshes(object)) return;
  // A block that is large enough is reused: only its first four bytes change, and its size and
  // remaining bytes stay.
  if (!object->CustomData || object->CustomDataSize < sizeof(colour)) {
    // The new block is obtained before the old one is freed, so a failed allocation leaves the
    // instance with its earlier data and a matching size. As the old block goes to free,
    // CustomData must come from malloc.
    auto* block = static_cast<uint8_t*>(std::malloc(sizeof(colour)));
    if (!block) return;
    std::free(object->CustomData);
    object->CustomData = block;
    object->CustomDataSize = sizeof(colour);
  }
  memcpy(object->CustomData, &colour, sizeof(colour));
}

void SetObjectAmbientColour(int32_t number, uint32_t colour) {
  ForEachMeshOf(number, [colour](MeshRecord* mesh) { SetMeshAmbientMaterial(mesh, colour); });
}
void SetObjectSpecularColour(int32_t number, uint32_t colour) {
  ForEachMeshOf(number, [colour](MeshRecord* mesh) { SetMeshSpecularMaterial(mesh, colour); });
}
void SetObjectEmissiveColour(int32_t number, uint32_t colour) {
  ForEachMeshOf(number, [colour](MeshRecord* mesh) { SetMeshEmissiveMaterial(mesh, colour); });
}
void SetObjectSpecularPower(int32_t number, float power) {
  ForEachMeshOf(number, [power](MeshRecord* mesh) { SetMeshSpecularPower(mesh, power); });
}
void SetObjectBrightness(int32_t number, float percent) {
  // Percent becomes a factor, 150 giving 1.5; no limit is applied here.
  ForEachMeshOf(number, [percent](MeshRecord* mesh) { SetMeshBrightness(mesh, percent / 100.0f); });
}

void SetObjectAlpha(int32_t number, float percent) {
  if (!CheckObjectOrInstance(number)) return;
  ObjectRecord* object = ObjectAt(number);
  if (IsInstance(object)) {
    // The alpha is kept in the instance itself, so the source and its other instances look as
    // before. At 100 percent the factor is 0xFF000000 and stays switched on, unlike a mesh, where
    // 100 switches it off.
    object->InstanceAlphaFactor = AlphaByte(percent) << 24;
    object->InstanceAlphaOn = 1;
    object->Transparent = 1;
    return;
  }
  ForEachObjectMeshEntry(object, [percent](MeshRecord* mesh) {
    SetMeshTransparencyFactor(mesh, percent);
    // Set at 100 percent too, after the factor itself has been switched off.
    mesh->Transparency = 1;
  });
}

}  // namespace engine::objects

using namespace engine::objects;

// These global functions only forward to the namespace commands; the object number is checked
// there, not here.
void ApiSetObjectColor(int number, uint32_t colour) { SetObjectColor(number, colour); }
void ApiSetObjectDiffuse(int number, uint32_t colour) { SetObjectDiffuse(number, colour); }
void ApiSetObjectAmbientColour(int number, uint32_t colour) {
  SetObjectAmbientColour(number, colour);
}
void ApiSetObjectSpecularColour(int number, uint32_t colour) {
  SetObjectSpecularColour(number, colour);
}
void ApiSetObjectEmissiveColour(int number, uint32_t colour) {
  SetObjectEmissiveColour(number, colour);
}
void ApiSetObjectSpecularPower(int number, float power) { SetObjectSpecularPower(number, power); }
void ApiSetObjectBrightness(int number, float percent) { SetObjectBrightness(number, percent); }
void ApiSetObjectAlpha(int number, float percent) { SetObjectAlpha(number, percent); }
