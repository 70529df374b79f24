// What an effect does to the mesh it is put on: the mesh it brought replaces the mesh's own, and
// the layout is widened with the components its shaders read.
#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/meshes/mesh_declaration.h"
#include "engine/objects/effects/special_effect.h"
#include "engine/objects/animation/vertex_animation.h"

using namespace engine::objects;

bool cSpecialEffect::UseEffectMesh(MeshRecord* mesh) {
  if (OwnMesh && mesh) CopyMesh(mesh, OwnMesh);
  return true;
}

void cSpecialEffect::PrepareMesh(MeshRecord* mesh) {
  if (!mesh) return;
  if (!KeepMesh)
    RebuildMeshDeclaration(mesh, NormalsWanted != 0 || NeedsNormal != 0, NeedsTangent != 0, NeedsBinormal != 0,
                           NeedsDiffuse != 0, UsesBones != 0);
  DropMeshBackup(mesh);
  BackupMeshVertices(mesh);
}
