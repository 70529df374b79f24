// Saving turns a built world into batches: the node meshes are distributed over the areas and
// merged into batches of compatible meshes under fixed size limits; the batches become the
// world's static meshes, written as a native object file (one frame per mesh) beside the
// static-world file. Loading reads both back.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "engine/objects/object_api.h"
#include "engine/world/static_world/static_world.h"
#include "engine/world/world_maths.h"

using engine::objects::FrameRecord;
using engine::objects::MeshRecord;
using engine::objects::ObjectRecord;
using namespace world_maths;

namespace {

constexpr uint32_t kBatchVertexLimit = 43688;
constexpr uint32_t kBatchIndexLimit = 65535;
constexpr uint32_t kBatchTriangleLimit = 1000;
constexpr const char* kLightmapPrefix = "stagevault\\testlevel\\lightmaps";

bool FitsBatch(const MeshRecord* p, const MeshRecord* m) {
  const uint32_t vertices = (p->VertexCount + m->VertexCount) & ~3u;
  const uint32_t indices = p->IndexCount + m->IndexCount;
  return vertices < kBatchVertexLimit && indices < kBatchIndexLimit &&
         indices / 3 < kBatchTriangleLimit && CanBatchMeshes(p, m);
}

// A fresh stage array of the source's count with its textures, and its effect borrowed: the node
// mesh keeps owning it, and both belong to the world.
void TakeLookOf(MeshRecord* q, MeshRecord* m) {
  CopyStaticMeshSettings(q, m);
  if (m->TextureStageCount > 0 && ApiResizeMeshTextureStages(q, m->TextureStageCount - 1))
    ApiCopyMeshTextures(q, m);
}

MeshCell* FindBatchableMesh(const std::vector<MeshCell*>& cells, const MeshRecord* mesh) {
  for (MeshCell* cell : cells)
    if (cell && cell->mesh && CanBatchMeshes(cell->mesh, mesh)) return cell;
  return nullptr;
}

bool BoxInside(const Vector3& innerMin, const Vector3& innerMax, const Vector3& outerMin,
               const Vector3& outerMax) {
  return outerMin.x < innerMin.x && outerMin.y < innerMin.y && outerMin.z < innerMin.z &&
         outerMax.x > innerMax.x && outerMax.y > innerMax.y && outerMax.z > innerMax.z;
}

// The face of the node that the mesh covers, by the order 5, 4, 3, 2, 1, 0; -1 for none.
int32_t CoveredFace(const WorldNode* node, const MeshRecord* mesh) {
  for (int32_t s = 5; s >= 0; --s)
    if (node->sides[s].coveringMesh == mesh) return s;
  return -1;
}

// A world read from files has areas but no node meshes: its lists are what it has.
bool HasNodeMeshes(const StaticWorld* world) {
  for (const WorldArea* area : world->areas)
    for (const WorldNode* node : area->areaNodes)
      if (!node->meshes.empty()) return true;
  return false;
}

}  // namespace

namespace {

// A batch takes the settings and the tag of the meshes merged into it, so only meshes that agree
// on them batch: a saved world then draws, and answers ray casts, as the built one did.
bool SameLookAndTag(const MeshRecord* a, const MeshRecord* b) {
  return MeshStaticTag(a) == MeshStaticTag(b) && a->StaticWorldType == b->StaticWorldType &&
         a->UseAlphaFactor == b->UseAlphaFactor && a->AlphaFactor == b->AlphaFactor &&
         a->Ambient == b->Ambient && a->Culling == b->Culling && a->CullMode == b->CullMode &&
         a->Fog == b->Fog && a->Blending == b->Blending && a->BlendMode == b->BlendMode &&
         a->Lighting == b->Lighting && a->Transparency == b->Transparency &&
         a->UseMaterial == b->UseMaterial &&
         memcmp(&a->Material, &b->Material, sizeof(a->Material)) == 0 &&
         a->Wireframe == b->Wireframe && a->ZRead == b->ZRead && a->ZWrite == b->ZWrite &&
         a->AlphaReference == b->AlphaReference && a->MipMapBias == b->MipMapBias &&
         a->DepthBiasOn == b->DepthBiasOn && a->DepthBias == b->DepthBias &&
         a->SlopeScaleBias == b->SlopeScaleBias && a->Visible == b->Visible &&
         a->UsesVertexShader == b->UsesVertexShader && a->UsesPixelShader == b->UsesPixelShader;
}

}  // namespace

bool CanBatchMeshes(const MeshRecord* a, const MeshRecord* b) {
  if (!a || !b) return false;
  if (a->TextureStageCount != b->TextureStageCount || a->Effect != b->Effect) return false;
  if (!SameLookAndTag(a, b)) return false;
  // Batches share one vertex layout and one index list: meshes of different layouts or
  // primitives cannot be appended to each other.
  if (a->FVF != b->FVF || a->VertexSize != b->VertexSize || a->PrimitiveType != b->PrimitiveType ||
      (a->Indices == nullptr) != (b->Indices == nullptr))
    return false;
  if (a->FVF == 0 && memcmp(a->Declaration, b->Declaration, sizeof(a->Declaration)) != 0)
    return false;
  if (a->TextureStageCount == 0) return true;
  if (!a->TextureStages || !b->TextureStages) return false;
  for (uint32_t i = 0; i < a->TextureStageCount; ++i)
    if (strcasecmp(a->TextureStages[i].Name, b->TextureStages[i].Name) != 0) return false;
  return true;
}

MeshCell* MergeMeshIntoAreaList(StaticWorld* world, WorldArea* area, MeshRecord* m,
                                WorldArea* other) {
  std::vector<MeshCell*>& list = other ? other->sharedMeshes : area->ownMeshes;
  MeshCell* batch = nullptr;
  for (MeshCell* cell : list)
    if (cell && cell->mesh && FitsBatch(cell->mesh, m)) {
      batch = cell;
      break;
    }

  MeshRecord* q = NewOwnedMesh(world);
  if (!q) return nullptr;
  if (batch) {
    MeshRecord* p = batch->mesh;
    const uint32_t vertices = p->VertexCount + m->VertexCount;
    const uint32_t indices = p->IndexCount + m->IndexCount;
    if (!ApiCopyMeshTransformed(q, p, nullptr, indices, vertices)) {
      DeleteOwnedMesh(world, q);
      return nullptr;
    }
    TakeLookOf(q, m);
    if (p->Indices) {
      ApiAppendMeshIndices(q, m, p->IndexCount, m->IndexCount);
      ApiOffsetMeshIndices(q, p->IndexCount, m->IndexCount, int32_t(p->VertexCount));
    }
    ApiAppendMeshVertices(q, m, p->VertexCount, m->VertexCount);
    q->DrawVertexCount = vertices;
    q->DrawPrimitiveCount = (p->Indices ? indices : vertices) / 3;
    DeleteOwnedMesh(world, p);
    batch->mesh = q;
  } else {
    if (!ApiCopyWholeMeshTransformed(q, m, nullptr)) {
      DeleteOwnedMesh(world, q);
      return nullptr;
    }
    TakeLookOf(q, m);
    batch = NewMeshCell(world, q);
    if (!batch) {
      DeleteOwnedMesh(world, q);
      return nullptr;
    }
    list.push_back(batch);
  }
  ApiComputeMeshBounds(q);  // the batch's box covers every mesh in it
  q->RepoolRequested = 1;
  return batch;
}

void DistributeMeshesToAreas(StaticWorld* world) {
  for (WorldArea* area : world->areas) {
    area->ownMeshes.clear();
    area->sharedMeshes.clear();
    area->borrowedMeshes.clear();
  }
  for (WorldArea* area : world->areas)
    for (WorldNode* node : area->areaNodes)
      for (MeshRecord* mesh : node->meshes)
        if (mesh) MeshDrawStamp(mesh) = 0;

  for (int pass = 0; pass < 3; ++pass) {
    for (WorldArea* a : world->areas) {
      for (WorldNode* n : a->areaNodes) {
        for (MeshRecord* m : n->meshes) {
          if (!m) continue;
          const Vector3& mMin = m->Bounds.BoxMin;
          const Vector3& mMax = m->Bounds.BoxMax;
          const Vector3& centre = m->Bounds.Centre;
          const bool interior = BoxInside(mMin, mMax, a->min, a->max);
          if (!interior) {
            int32_t face = CoveredFace(n, m);
            if (face == kSideYLow && a->max.y <= centre.y) face = -1;
            if (face == kSideYHigh && a->max.y >= centre.y) face = -1;
            if (face < 0) {
              const Vector3 lo = n->centre - n->halfExtent, hi = n->centre + n->halfExtent;
              const bool overlaps = mMax.x > lo.x + 0.1f && hi.x - 0.1f > mMin.x &&
                                    mMax.y > lo.y + 0.1f && hi.y - 0.1f > mMin.y &&
                                    mMax.z > lo.z + 0.1f && hi.z - 0.1f > mMin.z;
              if (!overlaps) continue;
            }
            if (pass == 0) {
              WorldArea* home = nullptr;
              for (WorldArea* l : world->areas)
                if (l->min.x <= centre.x && centre.x < l->max.x && l->min.y <= centre.y &&
                    centre.y < l->max.y && l->min.z <= centre.z && centre.z < l->max.z) {
                  home = l;
                  break;
                }
              if (home && home != a) {
                MeshCell* cell = nullptr;
                if (MeshDrawStamp(m) == 1) {
                  cell = FindBatchableMesh(home->sharedMeshes, m);
                } else {
                  cell = MergeMeshIntoAreaList(world, a, m, home);
                  MeshDrawStamp(m) = 1;
                }
                auto& borrowed = a->borrowedMeshes;
                if (cell && std::find(borrowed.begin(), borrowed.end(), cell) == borrowed.end())
                  borrowed.push_back(cell);
              }
            }
          }
          const int g = interior ? 1 : 2;
          if (pass == g && MeshDrawStamp(m) != 1) {
            MergeMeshIntoAreaList(world, a, m, nullptr);
            MeshDrawStamp(m) = 1;
          }
        }
      }
    }
  }
  ComputeNodeTriangleBounds(world);
  AddAreaMeshesToBufferPool(world);
}

bool AddAreaMeshesToBufferPool(StaticWorld* world) {
  bool all = true;
  for (WorldArea* area : world->areas)
    for (const auto* list : {&area->ownMeshes, &area->sharedMeshes})
      for (MeshCell* cell : *list)
        if (cell && cell->mesh && !ApiAddMeshToBufferPool(cell->mesh, true)) all = false;
  return all;
}

void SaveStaticObjects(StaticWorld* world, const char* fileName) {
  if (!world || !fileName) return;
  // A loaded world cannot be distributed again (it has no node meshes): it is saved as it is.
  if (HasNodeMeshes(world) || world->staticMeshes.empty()) {
    DistributeMeshesToAreas(world);
    world->staticMeshes.clear();
    for (WorldArea* area : world->areas)
      for (const auto* list : {&area->ownMeshes, &area->sharedMeshes})
        for (MeshCell* cell : *list)
          if (cell && cell->mesh) world->staticMeshes.push_back(cell->mesh);
  }

  ObjectRecord* holder = ApiNewObjectRecord();
  std::vector<FrameRecord*> frames;
  for (MeshRecord* mesh : world->staticMeshes) {
    FrameRecord* frame = ApiNewFrameRecord();
    if (!frame) break;
    frame->Mesh = mesh;
    if (!frames.empty()) frames.back()->Sibling = frame;
    frames.push_back(frame);
  }
  if (holder && !frames.empty()) holder->RootFrame = frames.front();

  AddAreaMeshesToBufferPool(world);
  if (holder && holder->RootFrame) ApiSaveModelFile(fileName, holder);
  for (MeshRecord* mesh : world->staticMeshes) ApiComputeMeshBounds(mesh);
  WriteKXWFile(world, fileName);

  for (FrameRecord* frame : frames) frame->Mesh = nullptr;  // the meshes stay with the world
  if (holder) {
    ApiDeleteObjectRecord(holder);  // frees the frame chain from its root
  } else {
    if (!frames.empty()) ApiDeleteFrameRecord(frames.front());
  }
}

bool LoadStaticObjects(StaticWorld* world, const char* fileName, int32_t textureFlag) {
  g_StaticWorldAreaCount = 0;
  g_StaticWorldCameraArea = 0;
  if (!world || !fileName) return false;
  ObjectRecord* loaded = nullptr;
  if (!ApiLoadModelFile(fileName, &loaded) || !loaded) return false;

  world->staticMeshes.clear();
  for (FrameRecord* frame = loaded->RootFrame; frame; frame = frame->Sibling) {
    if (!frame->Mesh) continue;
    ApiConvertMeshToTriangleList(frame->Mesh);
    world->staticMeshes.push_back(frame->Mesh);
    world->ownedMeshes.insert(frame->Mesh);
    frame->Mesh = nullptr;
  }
  // The object's own mesh list names the same meshes; they stay with the world.
  const int32_t meshCount = loaded->MeshCount < 0 ? -loaded->MeshCount : loaded->MeshCount;
  for (int32_t i = 0; loaded->Meshes && i < meshCount; ++i)
    if (world->ownedMeshes.count(loaded->Meshes[i])) loaded->Meshes[i] = nullptr;
  ApiDeleteObjectRecord(loaded);

  for (MeshRecord* mesh : world->staticMeshes) {
    ApiComputeMeshBounds(mesh);
    ApiLoadMeshTextures(mesh, "", 2, textureFlag, kLightmapPrefix);
  }
  for (MeshRecord* mesh : world->staticMeshes)
    if (mesh->UsesVertexShader || mesh->Effect || mesh->EffectFileName[0]) ApiSetMeshEffectByName(mesh, 0);

  LoadKXWFile(world, fileName);
  ComputeNodeTriangleBounds(world);
  return AddAreaMeshesToBufferPool(world);
}
