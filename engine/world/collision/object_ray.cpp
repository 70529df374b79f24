// The ray test of an object's limbs. Each limb is tested in its own local space: the ray is
// taken into the limb by the inverse of the limb's world matrix, and the local distance is
// scaled back by the ratio of the segment's world length to its local length.
#include "engine/world/collision/object_ray.h"

#include <cstdio>
#include <cstring>

#include "engine/core/checklist.h"
#include "engine/core/core_data.h"
#include "engine/objects/object_api.h"
#include "platform/gfxutil/maths.h"

using engine::objects::FrameRecord;
using engine::objects::MeshRecord;
using engine::objects::ObjectRecord;
using platform::gfx::Matrix;
using platform::gfx::Vector3;
namespace gu = platform::gfxutil;

namespace {

CollisionHitDetails g_HitDetails;

int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

// An instance is tested with its source's limbs.
const ObjectRecord* LimbOwner(const ObjectRecord* object) {
  return object->InstanceSource ? object->InstanceSource : object;
}

Vector3 VertexPosition(const MeshRecord* mesh, uint32_t vertex) {
  Vector3 position;
  memcpy(&position, mesh->Vertices + size_t(vertex) * mesh->VertexSize, sizeof(position));
  return position;
}

// The triangles a mesh can be tested for: a triangle list whose vertices hold a position. The
// count is the mesh's own, cut to what its arrays hold.
uint32_t TestableTriangles(const MeshRecord* mesh) {
  if (!mesh->Vertices || mesh->VertexCount == 0 || mesh->VertexSize < sizeof(Vector3)) return 0;
  if (mesh->PrimitiveType != platform::gfx::kPtTriangleList) return 0;
  const uint32_t held = mesh->Indices ? mesh->IndexCount / 3 : mesh->VertexCount / 3;
  return mesh->DrawPrimitiveCount < held ? mesh->DrawPrimitiveCount : held;
}

struct LimbHit {
  int32_t limb = 0;
  const MeshRecord* mesh = nullptr;
  uint32_t indices[3] = {};
};

// The nearest hit on one limb mesh that improves `best` (0: nothing yet).
void TestLimbMesh(const MeshRecord* mesh, int32_t limb, const Vector3& from,
                  const Vector3& direction, float factor, float* best, LimbHit* hit) {
  const uint32_t triangles = TestableTriangles(mesh);
  for (uint32_t t = 0; t < triangles; ++t) {
    uint32_t v[3];
    for (int k = 0; k < 3; ++k) v[k] = mesh->Indices ? mesh->Indices[3 * t + k] : 3 * t + k;
    // An index that names no vertex is not followed out of the array.
    if (v[0] >= mesh->VertexCount || v[1] >= mesh->VertexCount || v[2] >= mesh->VertexCount)
      continue;
    const Vector3 p0 = VertexPosition(mesh, v[0]), p1 = VertexPosition(mesh, v[1]),
                  p2 = VertexPosition(mesh, v[2]);
    float u, w, d;
    if (!gu::IntersectTri(&p0, &p1, &p2, &from, &direction, &u, &w, &d)) continue;
    d *= factor;
    if (*best == 0.0f || (d > 0.0f && d < *best)) {
      *best = d;
      hit->limb = limb;
      hit->mesh = mesh;
      memcpy(hit->indices, v, sizeof(v));
    }
  }
}

int32_t BoneLimbOf(const MeshRecord* mesh, uint32_t vertex) {
  for (uint32_t b = 0; mesh->Bones && b < mesh->BoneCount; ++b) {
    const auto& bone = mesh->Bones[b];
    for (uint32_t i = 0; bone.VertexIndices && i < bone.InfluenceCount; ++i) {
      if (bone.VertexIndices[i] != vertex) continue;
      const FrameRecord* frame = mesh->BoneFrames ? mesh->BoneFrames[b] : nullptr;
      return frame ? frame->Index : -1;
    }
  }
  return -1;
}

void WriteVectorRow(int row, const Vector3& v) {
  ChecklistEntry& entry = ChecklistAt(row);
  snprintf(entry.String, size_t(entry.StringCapacity) + 1, "%f,%f,%f", double(v.x), double(v.y),
           double(v.z));
  entry.ValueE = v.x;
  entry.ValueF = v.y;
  entry.ValueG = v.z;
}

}  // namespace

float IntersectObjectRay(ObjectRecord* object, float fromX, float fromY, float fromZ, float toX,
                         float toY, float toZ) {
  if (!object) return 0.0f;
  // The meshes belong to the source of an instance; its draw buffers are the ones to refresh.
  auto* owner = const_cast<ObjectRecord*>(LimbOwner(object));
  bool converted = false;
  for (int32_t i = 0; owner->Frames && i < Magnitude(owner->FrameCount); ++i) {
    FrameRecord* frame = owner->Frames[i];
    if (frame && frame->Mesh && ApiConvertMeshToTriangleList(frame->Mesh)) converted = true;
  }
  if (converted) ApiRequestObjectPoolRefresh(owner);
  float distance = 0.0f;
  IntersectObjectRayCore(object, fromX, fromY, fromZ, toX, toY, toZ, &distance);
  return distance;
}

bool IntersectObjectRayCore(ObjectRecord* object, float fromX, float fromY, float fromZ, float toX,
                            float toY, float toZ, float* distance) {
  if (distance) *distance = 0.0f;
  if (!object) return false;
  const Vector3 from = {fromX, fromY, fromZ}, to = {toX, toY, toZ};
  Vector3 segment;
  gu::Vec3Subtract(&segment, &to, &from);
  const float worldLength = gu::Vec3Length(&segment);
  if (worldLength == 0.0f) return false;  // a segment without length has no direction

  const ObjectRecord* owner = LimbOwner(object);
  float best = 0.0f;
  LimbHit hit;
  for (int32_t i = 0; owner->Frames && i < Magnitude(owner->FrameCount); ++i) {
    FrameRecord* frame = owner->Frames[i];
    if (!frame || !frame->Mesh) continue;
    if (object->LimbVisibility && object->LimbVisibility[i] == 0) continue;
    MeshRecord* mesh = frame->Mesh;
    ApiConvertMeshToTriangleList(mesh);
    ApiComputeFrameWorldMatrix(object, frame, mesh);

    Matrix toLocal;
    if (!gu::MatrixInverse(&toLocal, nullptr, &frame->WorldMatrix)) continue;  // a flat limb
    Vector3 localFrom, localTo, localSegment, direction;
    gu::Vec3TransformCoord(&localFrom, &from, &toLocal);
    gu::Vec3TransformCoord(&localTo, &to, &toLocal);
    gu::Vec3Subtract(&localSegment, &localTo, &localFrom);
    const float localLength = gu::Vec3Length(&localSegment);
    if (localLength == 0.0f) continue;
    const float factor = worldLength / localLength;
    gu::Vec3Normalize(&direction, &localSegment);
    TestLimbMesh(mesh, i, localFrom, direction, factor, &best, &hit);
  }
  if (distance) *distance = best;
  if (!(best > 0.0f)) return false;

  CollisionHitDetails& details = g_HitDetails;
  details.LimbIndex = hit.limb;
  details.BoneLimbIndex = BoneLimbOf(hit.mesh, hit.indices[0]);
  for (int k = 0; k < 3; ++k) {
    details.VertexIndices[k] = int32_t(hit.indices[k]);
    details.Vertices[k] = VertexPosition(hit.mesh, hit.indices[k]);
  }
  Vector3 unit, reach;
  gu::Vec3Normalize(&unit, &segment);
  gu::Vec3Scale(&reach, &unit, best);
  gu::Vec3Add(&details.HitPoint, &from, &reach);
  details.HitNormal = {};
  details.NormalOffset = {};
  WriteCollisionCheckList();
  return true;
}

void WriteCollisionCheckList() {
  CoreData& core = g_CoreData;
  core.ChecklistHasEntries = 1;
  core.ChecklistHasValues = 1;
  core.ChecklistHasStrings = 1;
  for (int row = 0; row < 9; ++row) EnsureChecklistEntry(row, 256);
  core.ChecklistCount = 9;

  const CollisionHitDetails& d = g_HitDetails;
  ChecklistEntry& limbs = ChecklistAt(0);
  snprintf(limbs.String, size_t(limbs.StringCapacity) + 1, "%d,%d", d.LimbIndex, d.BoneLimbIndex);
  limbs.ValueA = d.LimbIndex;
  limbs.ValueB = d.BoneLimbIndex;
  ChecklistEntry& indices = ChecklistAt(1);
  snprintf(indices.String, size_t(indices.StringCapacity) + 1, "%d,%d,%d", d.VertexIndices[0],
           d.VertexIndices[1], d.VertexIndices[2]);
  indices.ValueA = d.VertexIndices[0];
  indices.ValueB = d.VertexIndices[1];
  indices.ValueC = d.VertexIndices[2];
  for (int k = 0; k < 3; ++k) WriteVectorRow(2 + k, d.Vertices[k]);
  WriteVectorRow(5, d.HitPoint);
  WriteVectorRow(6, d.HitNormal);
  WriteVectorRow(7, d.NormalOffset);
  WriteVectorRow(8, d.HitNormal);
}

const CollisionHitDetails& GetCollisionHitDetails() { return g_HitDetails; }
CollisionHitDetails& CollisionHitDetailsForWriting() { return g_HitDetails; }
