// Bone weights and bone numbers in the vertices of meshes skinned by effects: each vertex keeps
// its four strongest bones.
#include <cstring>
#include <vector>

#include "engine/objects/meshes/mesh_conversion.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

struct Influence {
  uint32_t bone;
  float weight;
};

}  // namespace

void BuildBoneVertexWeights(const MeshRecord* mesh, gu::Mesh* d3dx, uint32_t weightsOffset,
                            uint32_t indicesOffset, uint32_t stride) {
  if (!mesh || !d3dx || !mesh->Bones || mesh->BoneCount == 0) return;
  const uint32_t n = d3dx->GetNumVertices();
  // Both four-float groups must lie inside a vertex, and the vertices inside the buffer.
  if (uint64_t(weightsOffset) + 32 > stride || uint64_t(indicesOffset) + 16 > stride ||
      stride > d3dx->GetNumBytesPerVertex())
    return;

  // Each vertex's influences in bone order; a bone naming a vertex twice keeps the last weight.
  std::vector<std::vector<Influence>> influences(n);
  for (uint32_t b = 0; b < mesh->BoneCount; ++b) {
    const BoneRecord& bone = mesh->Bones[b];
    if (!bone.VertexIndices || !bone.Weights) continue;
    for (uint32_t i = 0; i < bone.InfluenceCount; ++i) {
      const uint32_t v = bone.VertexIndices[i];
      if (v >= n) continue;
      std::vector<Influence>& list = influences[v];
      if (!list.empty() && list.back().bone == b)
        list.back().weight = bone.Weights[i];
      else
        list.push_back({b, bone.Weights[i]});
    }
  }

  void* data = nullptr;
  if (gfx::Failed(d3dx->LockVertexBuffer(0, &data))) return;
  auto* bytes = static_cast<uint8_t*>(data);
  for (uint32_t v = 0; v < n; ++v) {
    uint8_t* vertex = bytes + size_t(v) * stride;
    memset(vertex + weightsOffset, 0, 32);
    std::vector<Influence>& list = influences[v];
    for (uint32_t slot = 0; slot < 4; ++slot) {
      Influence* strongest = nullptr;
      for (Influence& influence : list)  // ties go to the first bone
        if (influence.weight > 0.0f && (!strongest || influence.weight > strongest->weight))
          strongest = &influence;
      if (!strongest) break;
      const float bone = float(strongest->bone);
      memcpy(vertex + indicesOffset + slot * 4, &bone, 4);
      memcpy(vertex + weightsOffset + slot * 4, &strongest->weight, 4);
      strongest->weight = 0.0f;  // out of further choice
    }
  }
  d3dx->UnlockVertexBuffer();
}

}  // namespace engine::objects
