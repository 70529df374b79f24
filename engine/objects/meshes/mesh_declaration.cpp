// The widening of a mesh's layout for an effect: the components its shaders read are appended
// to the declaration, the mesh is cloned into it through the utility layer, and the tangent
// frame and bone weights are filled in.
#include "engine/objects/meshes/mesh_declaration.h"

#include <cstring>

#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/records/object_module.h"
#include "platform/gfxutil/mesh.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

const gfx::VertexElement* FindElement(const gfx::VertexElement* elements, uint8_t usage, uint8_t index) {
  for (uint32_t i = 0; i < gu::GetDeclLength(elements) && i < kMaxDeclarationElements - 1; ++i)
    if (elements[i].stream == 0 && elements[i].usage == usage && elements[i].usageIndex == index) return &elements[i];
  return nullptr;
}

}  // namespace

bool MeshDeclarationElements(const MeshRecord* mesh, gfx::VertexElement* out) {
  if (!mesh) return false;
  if (mesh->FVF) return gfx::Succeeded(gu::DeclaratorFromFVF(mesh->FVF, out)) && gu::GetDeclLength(out) > 0;
  const uint32_t n = gu::GetDeclLength(mesh->Declaration);
  if (n == 0 || n >= kMaxDeclarationElements) return false;
  std::memcpy(out, mesh->Declaration, sizeof(gfx::VertexElement) * (n + 1));
  return true;
}

void RebuildMeshDeclaration(MeshRecord* mesh, bool normal, bool tangent, bool binormal, bool diffuse, bool bones) {
  if (!mesh) return;
  gu::Mesh* d3dx = ConvertToD3DXMesh(mesh, nullptr, 0);
  if (!d3dx) return;
  gfx::VertexElement elements[kMaxDeclarationElements] = {};
  if (gfx::Failed(d3dx->GetDeclaration(elements))) {
    d3dx->Release();
    return;
  }
  uint32_t n = gu::GetDeclLength(elements);
  uint32_t size = d3dx->GetNumBytesPerVertex();
  const bool hasNormal = FindElement(elements, gfx::kDeclUsageNormal, 0);
  const bool hasColour = FindElement(elements, gfx::kDeclUsageColor, 0);
  const bool hasTangent = FindElement(elements, gfx::kDeclUsageTangent, 0);
  const bool hasBinormal = FindElement(elements, gfx::kDeclUsageBinormal, 0);
  auto add = [&](uint8_t type, uint8_t usage, uint8_t index) {
    if (n >= kMaxDeclarationElements - 1) return false;
    elements[n++] = {0, uint16_t(size), type, 0, usage, index};
    size += gu::DeclTypeSize(type);
    return true;
  };
  bool frameAdded = false, colourAdded = false, bonesAdded = false;
  if (!hasNormal && normal) frameAdded |= add(gfx::kDeclFloat3, gfx::kDeclUsageNormal, 0);
  // A colour is one packed 32-bit value: the four bytes it takes, read by shaders as a colour.
  uint32_t colourOffset = size;
  if (!hasColour && diffuse) colourAdded = add(gfx::kDeclColor, gfx::kDeclUsageColor, 0);
  if (!hasTangent && tangent) frameAdded |= add(gfx::kDeclFloat3, gfx::kDeclUsageTangent, 0);
  if (!hasBinormal && binormal) frameAdded |= add(gfx::kDeclFloat3, gfx::kDeclUsageBinormal, 0);
  uint32_t weightsOffset = 0, indicesOffset = 0;
  if (bones && mesh->Bones && mesh->BoneCount > 0 && n + 2 < kMaxDeclarationElements) {
    weightsOffset = size;
    add(gfx::kDeclFloat4, gfx::kDeclUsageTexCoord, 1);  // the four weights
    indicesOffset = size;
    add(gfx::kDeclFloat4, gfx::kDeclUsageTexCoord, 2);  // the four bone numbers, as floats
    bonesAdded = true;
  }
  elements[n] = gfx::kDeclEnd;

  gu::Mesh* clone = nullptr;
  if (gfx::Succeeded(d3dx->CloneMesh(gu::kMeshSystemMem, elements, g_ObjectDevice, &clone)) && clone) {
    d3dx->Release();
    d3dx = clone;
    if (bonesAdded) BuildBoneVertexWeights(mesh, d3dx, weightsOffset, indicesOffset, size);
  } else {
    frameAdded = colourAdded = bonesAdded = false;  // the unchanged layout goes back
  }
  const bool copied = CopyD3DXMeshToMesh(mesh, d3dx);
  d3dx->Release();
  if (!copied) return;
  if (colourAdded && mesh->Vertices && mesh->FVF == 0)
    for (uint32_t v = 0; v < mesh->VertexCount; ++v)
      std::memset(mesh->Vertices + size_t(v) * mesh->VertexSize + colourOffset, 0xFF, 4);
  if (frameAdded) GenerateMeshTangents(mesh, false, false, true, !hasNormal && normal);
  if (bonesAdded) mesh->SkinnedByEffect = 1;
  mesh->VerticesChanged = 1;
}

}  // namespace engine::objects
