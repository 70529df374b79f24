// A mesh made ready for lightmapping (plain triangle list, the lightmap vertex layout, fresh
// normals) and the projection of one triangle onto its cell: its plane, its dominant axis, its
// normalised second texture coordinates and the world points of the cell's corners.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/lightmapper/lightmap_maths.h"
#include "engine/lightmapper/lightmapper.h"
#include "engine/objects/links/lightmapper_link.h"
#include "engine/objects/object_api.h"

namespace engine::lightmapper {

namespace {

// Entries of the object module's component table (engine/objects/vertex_layout.h).
constexpr int kValueCount = 0, kPositionX = 3, kPositionZ = 5, kNormalX = 10, kNormalZ = 12,
              kTexU0 = 16, kTexV0 = 24;

// Position, normal and first texture pair kept; the second pair starts at zero.
bool ConvertToLightmapLayout(MeshRecord* mesh) {
  if (mesh->FVF == kLightmapFVF && mesh->VertexSize == sizeof(LightmapVertex)) return true;
  int32_t t[48];
  if (!ApiGetMeshComponentOffsets(mesh, t) || t[kPositionZ] == 0) return false;
  std::vector<LightmapVertex> out(mesh->VertexCount);
  const auto* values = reinterpret_cast<const float*>(mesh->Vertices);
  for (uint32_t i = 0; i < mesh->VertexCount; ++i) {
    const float* v = values + size_t(i) * size_t(t[kValueCount]);
    LightmapVertex& o = out[i];
    o = LightmapVertex{};
    o.x = v[t[kPositionX]], o.y = v[t[kPositionX + 1]], o.z = v[t[kPositionZ]];
    if (t[kNormalZ] != 0) o.nx = v[t[kNormalX]], o.ny = v[t[kNormalX + 1]], o.nz = v[t[kNormalZ]];
    if (t[kTexV0] != 0) o.u = v[t[kTexU0]], o.v = v[t[kTexV0]];
  }
  return ApiSetMeshVertexData(mesh, kLightmapFVF, sizeof(LightmapVertex), out.data(),
                              mesh->VertexCount, platform::gfx::kPtTriangleList);
}

Vector3 PositionOf(const LightmapVertex* v) { return {v->x, v->y, v->z}; }

// (s, t) of a point by axis: 1 (y, z), 2 (x, z), 3 (x, y).
void ProjectOnAxis(int32_t axis, const Vector3& p, float* s, float* t) {
  if (axis == 1) *s = p.y, *t = p.z;
  else if (axis == 2) *s = p.x, *t = p.z;
  else *s = p.x, *t = p.y;
}

// The point of the triangle's plane at (s, t) of the projection.
Vector3 PlanePointAt(const Lightmapper& lm, float s, float t) {
  const Vector3& n = lm.normal;
  const float d = lm.planeDistance;
  // A degenerate triangle has no plane: its corners lie in the projection plane.
  if (lm.axis == 1) return {n.x != 0.0f ? -(d + n.y * s + n.z * t) / n.x : 0.0f, s, t};
  if (lm.axis == 2) return {s, n.y != 0.0f ? -(d + n.z * t + n.x * s) / n.y : 0.0f, t};
  return {s, t, n.z != 0.0f ? -(d + n.y * t + n.x * s) / n.z : 0.0f};
}

}  // namespace

bool PrepareMeshForLightmapping(MeshRecord* mesh) {
  if (!mesh) return false;
  ApiExpandIndexedMesh(mesh);
  // Only a plain triangle list can take a cell per triangle.
  if ((mesh->Indices && mesh->IndexCount > 0) ||
      mesh->PrimitiveType != platform::gfx::kPtTriangleList || !mesh->Vertices)
    return false;
  if (!ConvertToLightmapLayout(mesh)) return false;
  ApiRecomputeMeshNormals(mesh);
  Lightmapper& lm = GetLightmapper();
  memset(lm.texels, 0, sizeof(lm.texels));
  lm.triangleCount = int32_t(mesh->VertexCount / 3);
  lm.triangleTexels.assign(size_t(lm.triangleCount), {});
  lm.triangleShadowed.assign(size_t(lm.triangleCount), 0);
  return true;
}

void SetupLightmapTriangle() {
  Lightmapper& lm = GetLightmapper();
  const Vector3 p0 = PositionOf(lm.vertex0), p1 = PositionOf(lm.vertex1), p2 = PositionOf(lm.vertex2);
  lm.planePoint = p0;
  lm.normal = Unit(Cross(Sub(p1, p0), Sub(p2, p0)));
  const float ax = std::fabs(lm.normal.x), ay = std::fabs(lm.normal.y), az = std::fabs(lm.normal.z);
  lm.axis = ax > ay && ax > az ? 1 : ay > ax && ay > az ? 2 : 3;
  for (LightmapVertex* v : {lm.vertex0, lm.vertex1, lm.vertex2})
    ProjectOnAxis(lm.axis, PositionOf(v), &v->s, &v->t);
}

void ComputeLightmapUVBounds() {
  Lightmapper& lm = GetLightmapper();
  LightmapVertex* vertices[3] = {lm.vertex0, lm.vertex1, lm.vertex2};
  lm.uvMin[0] = lm.uvMax[0] = vertices[0]->s;
  lm.uvMin[1] = lm.uvMax[1] = vertices[0]->t;
  for (const LightmapVertex* v : vertices) {
    lm.uvMin[0] = std::min(lm.uvMin[0], v->s), lm.uvMax[0] = std::max(lm.uvMax[0], v->s);
    lm.uvMin[1] = std::min(lm.uvMin[1], v->t), lm.uvMax[1] = std::max(lm.uvMax[1], v->t);
  }
  lm.uvSize[0] = lm.uvMax[0] - lm.uvMin[0];
  lm.uvSize[1] = lm.uvMax[1] - lm.uvMin[1];
  // A triangle with no width or height in its projection gets the cell's first corner there.
  for (LightmapVertex* v : vertices) {
    v->s = lm.uvSize[0] != 0.0f ? (v->s - lm.uvMin[0]) / lm.uvSize[0] : 0.0f;
    v->t = lm.uvSize[1] != 0.0f ? (v->t - lm.uvMin[1]) / lm.uvSize[1] : 0.0f;
  }
}

void ComputeLightmapPlaneCorners() {
  Lightmapper& lm = GetLightmapper();
  lm.planeDistance = -Dot(lm.normal, lm.planePoint);
  lm.corner0 = PlanePointAt(lm, lm.uvMin[0], lm.uvMin[1]);
  lm.cornerU = PlanePointAt(lm, lm.uvMax[0], lm.uvMin[1]);
  lm.cornerV = PlanePointAt(lm, lm.uvMin[0], lm.uvMax[1]);
  lm.edgeU = Sub(lm.cornerU, lm.corner0);
  lm.edgeV = Sub(lm.cornerV, lm.corner0);
}

void StoreTriangleTexels(int32_t triangle, uint8_t shadowed) {
  Lightmapper& lm = GetLightmapper();
  if (triangle < 0 || triangle >= lm.triangleCount) return;
  const size_t count = size_t(lm.cellWidth) * size_t(lm.cellHeight);
  lm.triangleTexels[size_t(triangle)].assign(lm.texels, lm.texels + count);
  lm.triangleShadowed[size_t(triangle)] = shadowed;
}

int32_t ClassifyPointAgainstPlane(const Vector3& point, const Vector3& planePoint,
                                  const Vector3& normal) {
  const float side = Dot(Sub(point, planePoint), normal);
  return side > 0.01f ? 1 : side < -0.01f ? -1 : 0;
}

}  // namespace engine::lightmapper
