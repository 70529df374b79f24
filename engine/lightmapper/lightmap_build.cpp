// The bake: every queued mesh, in queue order, gets the lights that can reach it (through the
// static world's areas and portals), its triangles lit cell by cell, and its cells placed on the
// current page; a mesh that fills the page is lit again for a fresh one. Progress codes go to
// the core record at each stage.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "engine/lightmapper/lightmap_maths.h"
#include "engine/lightmapper/lightmapper.h"
#include "engine/objects/object_api.h"
#include "engine/world/world_module.h"
#include "platform/gfxutil/maths.h"

namespace engine::lightmapper {

namespace gu = platform::gfxutil;
using platform::gfx::Matrix;

namespace {

struct MeshBounds {
  Vector3 min, max, centre;
  float radius;
};

// Positions only: the lighting takes its normals from the triangles.
void TransformLightmapMeshPositions(MeshRecord* mesh, const Matrix& matrix) {
  auto* vertices = reinterpret_cast<LightmapVertex*>(mesh->Vertices);
  for (uint32_t i = 0; i < mesh->VertexCount; ++i) {
    Vector3 p = {vertices[i].x, vertices[i].y, vertices[i].z}, out;
    gu::Vec3TransformCoord(&out, &p, &matrix);
    vertices[i].x = out.x, vertices[i].y = out.y, vertices[i].z = out.z;
  }
}

// A static mesh's bounds are already in world space; a limb's are recomputed from its vertices
// once they stand where the object does.
MeshBounds WorldBoundsOf(MeshRecord* mesh, bool fromVertices) {
  MeshBounds b{mesh->Bounds.BoxMin, mesh->Bounds.BoxMax, mesh->Bounds.Centre, mesh->Bounds.Radius};
  if (!fromVertices || mesh->VertexCount == 0) return b;
  const auto* vertices = reinterpret_cast<const LightmapVertex*>(mesh->Vertices);
  b.min = b.max = {vertices[0].x, vertices[0].y, vertices[0].z};
  for (uint32_t i = 1; i < mesh->VertexCount; ++i) {
    const LightmapVertex& v = vertices[i];
    b.min = {std::min(b.min.x, v.x), std::min(b.min.y, v.y), std::min(b.min.z, v.z)};
    b.max = {std::max(b.max.x, v.x), std::max(b.max.y, v.y), std::max(b.max.z, v.z)};
  }
  b.centre = Scale(Add(b.min, b.max), 0.5f);
  b.radius = Length(Sub(b.max, b.centre));
  return b;
}

void ClearMeshLights(Lightmapper& lm) {
  for (std::vector<float*>& run : lm.lightFrustumRuns)
    for (float* frustum : run) delete[] frustum;
  lm.meshLights.clear();
  lm.lightFrustumRuns.clear();
  lm.shadowMeshRuns.clear();
}

void ChooseMeshLights(Lightmapper& lm, StaticWorld* world, const MeshBounds& bounds) {
  ClearMeshLights(lm);
  if (!world) return;  // no light is chosen: the mesh stays black
  const Vector3 half = Scale(Sub(bounds.max, bounds.min), 0.5f);
  for (const LightmapLight& light : lm.lights) {
    std::vector<float*> frusta;
    const bool reaches =
        ApiLightReachesBox(world, light.area, light.position, bounds.centre, half, &frusta);
    const bool outOfRange = light.range < Length(Sub(light.position, bounds.centre)) - bounds.radius;
    if ((!reaches && frusta.empty()) || outOfRange) {
      for (float* frustum : frusta) delete[] frustum;
      continue;
    }
    lm.meshLights.push_back(&light);
    lm.lightFrustumRuns.push_back(std::move(frusta));
    const Vector3 a = {std::min(bounds.min.x, light.position.x), std::min(bounds.min.y, light.position.y),
                       std::min(bounds.min.z, light.position.z)};
    const Vector3 b = {std::max(bounds.max.x, light.position.x), std::max(bounds.max.y, light.position.y),
                       std::max(bounds.max.z, light.position.z)};
    std::vector<MeshRecord*> found, casters;
    ApiCollectStaticMeshesInBox(world, a, b, &found);
    for (MeshRecord* mesh : found)
      if (ApiGetMeshStaticShadowMode(mesh) == 3) casters.push_back(mesh);
    lm.shadowMeshRuns.push_back(std::move(casters));
  }
}

uint32_t TriangleCountOf(const MeshRecord* mesh) {
  return mesh->Indices && mesh->IndexCount > 0 ? mesh->IndexCount / 3 : mesh->VertexCount / 3;
}

// Whether the entry's mesh is still where it was queued: a limb may have been given another mesh
// and the world rebuilt since, and a mesh that is gone must not be touched.
bool EntryStillHolds(const LightmapQueueEntry& entry, StaticWorld* world,
                     const std::unordered_set<const MeshRecord*>& worldMeshes) {
  if (!entry.object)
    return entry.world && entry.world == world && worldMeshes.count(entry.mesh) != 0;
  const ObjectRecord* object = entry.object;
  for (int32_t i = 0; object->Frames && i < std::abs(object->FrameCount); ++i)
    if (object->Frames[i] == entry.limb) return entry.limb->Mesh == entry.mesh;
  return false;
}

// Lights one queue entry; the answer is ApplyLightmapToMesh's (true: lit again for a new page).
bool LightQueueEntry(Lightmapper& lm, StaticWorld* world, const LightmapQueueEntry& entry) {
  MeshRecord* mesh = entry.mesh;
  if (!mesh || !mesh->Vertices || TriangleCountOf(mesh) == 0) return false;
  if (!PrepareMeshForLightmapping(mesh)) return false;

  // A limb is lit where its object stands, then put back into its own space.
  const bool moved = !ApiIsMeshInWorldSpace(mesh) && entry.object && entry.limb;
  Matrix limbMatrix{};
  if (moved) {
    ApiUpdateObjectWorldMatrix(entry.object);
    ApiComputeFrameWorldMatrix(entry.object, entry.limb, mesh);
    limbMatrix = entry.limb->WorldMatrix;
    TransformLightmapMeshPositions(mesh, limbMatrix);
  }
  ChooseMeshLights(lm, world, WorldBoundsOf(mesh, moved));

  auto* vertices = reinterpret_cast<LightmapVertex*>(mesh->Vertices);
  for (int32_t t = 0; t < lm.triangleCount; ++t) {
    lm.vertex0 = &vertices[3 * t];
    lm.vertex1 = &vertices[3 * t + 1];
    lm.vertex2 = &vertices[3 * t + 2];
    SetupLightmapTriangle();
    ComputeLightmapUVBounds();
    ComputeLightmapPlaneCorners();
    StoreTriangleTexels(t, LightTriangleTexels());
  }
  ClearMeshLights(lm);

  if (moved) {
    Matrix inverse;
    if (gu::MatrixInverse(&inverse, nullptr, &limbMatrix))
      TransformLightmapMeshPositions(mesh, inverse);
  }
  const bool pageFilled = ApplyLightmapToMesh(mesh);
  lm.triangleTexels.clear();
  lm.triangleShadowed.clear();
  lm.triangleCount = 0;
  return pageFilled;
}

}  // namespace

void BuildLightmaps(StaticWorld* world, int32_t size, int32_t quality, const char* folder) {
  Lightmapper& lm = GetLightmapper();
  lm.folder = folder ? folder : "";  // a copy: the caller's text need not outlive the call
  size = std::clamp(size, kMinCellSize, kMaxCellSize);
  lm.quality = std::clamp(quality, 0, 255);
  lm.cellWidth = lm.cellHeight = size;
  SetLightmapProgress(10011);
  lm.pageCounter = 0;

  if (world)
    for (size_t i = 0; i < lm.lights.size(); ++i) {
      SetLightmapProgress(int32_t(10021 + i));
      lm.lights[i].area = ApiFindStaticWorldArea(world, lm.lights[i].position);
    }

  SetLightmapProgress(11000);
  LightmapPacker packer;
  packer.folder = lm.folder;
  lm.page = &packer;
  BeginLightmapPage(&packer, lm.cellWidth, lm.cellHeight, &lm.pageCounter);

  std::vector<MeshRecord*> nodeMeshes;
  if (world) ApiCollectWorldNodeMeshes(world, &nodeMeshes);
  const std::unordered_set<const MeshRecord*> worldMeshes(nodeMeshes.begin(), nodeMeshes.end());
  bool repeated = false;
  for (size_t f = 0; f < lm.queue.size();) {
    if (!EntryStillHolds(lm.queue[f], world, worldMeshes)) {
      ++f;
      continue;
    }
    SetLightmapProgress(int32_t(11001 + f));
    const bool pageFilled = LightQueueEntry(lm, world, lm.queue[f]);
    // A mesh that fills a page is lit once more for the fresh page; a mesh that fills a fresh
    // page as well keeps what it placed there and goes without its lightmap stage.
    if (pageFilled && !repeated) {
      repeated = true;
      continue;
    }
    repeated = false;
    ++f;
  }

  SetLightmapProgress(19001);
  EndLightmapPage(&packer);
  lm.page = nullptr;
  SetLightmapProgress(19002);
  lm.queue.clear();
}

}  // namespace engine::lightmapper
