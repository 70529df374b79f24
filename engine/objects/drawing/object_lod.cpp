// Levels of detail: the reduced meshes of a second object, matched limb by limb by name, held in
// the object's frames for the drawing code to use beyond a camera distance.
#include <strings.h>

#include <algorithm>
#include <new>

#include "engine/objects/appearance/mesh_settings.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/object_api.h"
#include "engine/objects/animation/object_frames.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/animation/vertex_animation.h"
#include "engine/objects/links/world_mesh_services.h"

namespace engine::objects {

namespace {

int32_t Magnitude(int32_t n) { return n < 0 ? -n : n; }

// The copy gets bones of its own: every record whole, with its own index and weight arrays.
bool CopyBones(MeshRecord* to, const MeshRecord* from) {
  if (!from->Bones || from->BoneCount == 0) return true;
  to->Bones = new (std::nothrow) BoneRecord[from->BoneCount]();
  if (!to->Bones) return false;
  to->BoneCount = from->BoneCount;
  for (uint32_t b = 0; b < from->BoneCount; ++b) {
    const BoneRecord& source = from->Bones[b];
    BoneRecord& bone = to->Bones[b];
    bone = source;
    bone.VertexIndices = nullptr;
    bone.Weights = nullptr;
    const uint32_t n = source.InfluenceCount;
    if (n == 0) continue;
    bone.VertexIndices = new (std::nothrow) uint32_t[n];
    bone.Weights = new (std::nothrow) float[n];
    if (!bone.VertexIndices || !bone.Weights) return false;
    if (source.VertexIndices) std::copy(source.VertexIndices, source.VertexIndices + n, bone.VertexIndices);
    else std::fill(bone.VertexIndices, bone.VertexIndices + n, 0u);
    if (source.Weights) std::copy(source.Weights, source.Weights + n, bone.Weights);
    else std::fill(bone.Weights, bone.Weights + n, 0.0f);
  }
  return true;
}

// A reduced mesh for `target` made from `source`: its geometry, render settings and bones, with
// the textures of the target's own full mesh.
MeshRecord* MakeReducedMesh(const MeshRecord* source, const MeshRecord* fullMesh) {
  MeshRecord* copy = NewMeshRecord();
  if (!copy) return nullptr;
  Matrix identity = {};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  if (!CopyWholeMeshTransformed(copy, source, &identity) || !CopyBones(copy, source)) {
    DeleteMeshRecord(copy);
    return nullptr;
  }
  BackupMeshVertices(copy);
  CopyMeshRenderSettings(copy, source);
  CopyMeshTextures(copy, fullMesh);
  return copy;
}

}  // namespace

void AddLODToObject(int32_t number, int32_t sourceNumber, int32_t level, float distance) {
  if (!CheckObject(number) || !CheckObject(sourceNumber)) return;
  // Only two reduced levels exist; any other level names no slot and changes nothing.
  if (level != 0 && level != 1) return;
  ObjectRecord* object = ObjectAt(number);
  ObjectRecord* source = ObjectAt(sourceNumber);
  RestoreObjectMeshVertices(source);
  object->HasLOD = 1;
  (level == 0 ? object->LODDistance1 : object->LODDistance2) = distance;
  object->CurrentLOD = 0;
  if (!source->Meshes || Magnitude(source->MeshCount) == 0 || !source->Frames) return;
  if (!object->Frames) return;

  const int32_t sourceFrames = Magnitude(source->FrameCount);
  const int32_t objectFrames = Magnitude(object->FrameCount);
  for (int32_t s = 0; s < sourceFrames; ++s) {
    const FrameRecord* from = source->Frames[s];
    if (!from || !from->Mesh) continue;
    for (int32_t o = 0; o < objectFrames; ++o) {
      FrameRecord* frame = object->Frames[o];
      if (!frame || !frame->Mesh) continue;
      MeshRecord*& slot = level == 0 ? frame->LODMesh1 : frame->LODMesh2;
      if (slot || strcasecmp(frame->Name, from->Name) != 0) continue;
      MeshRecord* copy = MakeReducedMesh(from->Mesh, frame->Mesh);
      if (!copy) continue;
      slot = copy;
      if (copy->Bones) {
        BindMeshBonesToFrames(copy);
        LinkMeshBonesToFrameTree(copy, object->RootFrame);
      }
      g_ObjectManager.AddMeshToBufferPool(copy, false);
    }
  }
}

}  // namespace engine::objects

void ApiAddLODToObject(int object, int source, int level, float distance) {
  engine::objects::AddLODToObject(object, source, level, distance);
}
