// Segment tests against a mesh's triangles by planes and angles: whether a segment reaches its
// end without crossing a triangle that does not lie in a given plane. The bake tests its shadow
// rays through the static world's own test instead; these are kept for tools built on the
// lightmapper.
#include <cmath>

#include "engine/lightmapper/lightmap_maths.h"
#include "engine/lightmapper/lightmapper.h"
#include "engine/objects/object_api.h"

namespace engine::lightmapper {

// Finds out whether a segment gets past a mesh, ignoring triangles that lie in the plane being
// lit. SegmentClearOfMesh builds each triangle's plane, skips it if PlanesCoincide accepts it, and
// otherwise looks for a crossing point that also falls inside the triangle. No transform is
// applied, so the segment and the plane must be in the same space as the mesh's vertices. Corner
// order sets the direction of a normal, and so decides which planes count as the same.
LightmapPlane MakeLightmapPlane(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
  LightmapPlane plane;
  plane.normal = Unit(Cross(Sub(p1, p0), Sub(p2, p0)));
  plane.distance = Dot(plane.normal, p0);
  const float ax = std::fabs(plane.normal.x), ay = std::fabs(plane.normal.y),
              az = std::fabs(plane.normal.z);
  // Ties go to x, then y: a normal with three equal parts gives 1, and so does a zero normal.
  plane.axis = ax >= ay && ax >= az ? 1 : ay >= az ? 2 : 3;
  return plane;
}

bool IntersectSegmentWithPlane(const LightmapPlane& plane, const Vector3& from, const Vector3& to,
                               Vector3* point) {
  const Vector3 along = Sub(to, from);
  const float across = Dot(plane.normal, along);
  // `along` is not normalised, so the limit depends on length as well as angle: a segment shorter
  // than 0.01 never crosses.
  if (std::fabs(across) < 0.01f) return false;  // parallel, or too nearly so
  const float t = (plane.distance - Dot(plane.normal, from)) / across;
  if (t < 0.0f || t > 1.0f) return false;
  if (point) *point = Add(from, Scale(along, t));
  return true;
}

bool PointInTriangleByAngles(const Vector3& point, const Vector3& p0, const Vector3& p1,
                             const Vector3& p2) {
  const Vector3 a = Unit(Sub(p0, point)), b = Unit(Sub(p1, point)), c = Unit(Sub(p2, point));
  const auto angle = [](const Vector3& u, const Vector3& v) {
    // Rounding can push the dot product of two unit vectors just past 1, where acos would return
    // NaN.
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, Dot(u, v))));
  };
  // Seen from inside, the corners make a full turn, about 6.283; from outside the sum is smaller.
  return std::fabs(angle(a, b) + angle(b, c) + angle(c, a) - 6.28f) <= 0.01f;
}

bool PlanesCoincide(const LightmapPlane& a, const LightmapPlane& b) {
  return Dot(a.normal, b.normal) > 0.0f && std::fabs(a.distance - b.distance) <= 0.01f;
}

LightmapTriangleBounds MakeTriangleBounds(const Vector3& p0, const Vector3& p1,
                                          const Vector3& p2) {
  LightmapTriangleBounds b;
  b.min = {1000000.0f, 1000000.0f, 1000000.0f};
  b.max = {-1000000.0f, -1000000.0f, -1000000.0f};
  for (const Vector3& p : {p0, p1, p2}) {
    b.min = {std::fmin(b.min.x, p.x), std::fmin(b.min.y, p.y), std::fmin(b.min.z, p.z)};
    b.max = {std::fmax(b.max.x, p.x), std::fmax(b.max.y, p.y), std::fmax(b.max.z, p.z)};
  }
  b.centre = Scale(Add(b.min, b.max), 0.5f);
  // A box of 2 x 2 x 1 has a diagonal of 3, so the radius is 1.5.
  b.radius = Length(Sub(b.max, b.centre));
  return b;
}

bool SegmentClearOfMesh(const MeshRecord* mesh, const Vector3& from, const Vector3& to,
                        const LightmapPlane& plane) {
  int32_t table[48];
  // A mesh whose positions cannot be read blocks nothing. Offset 0 for z means that there is no
  // position, since x and y come before it.
  if (!mesh || !mesh->Vertices || !ApiGetMeshComponentOffsets(mesh, table) || table[5] == 0)
    return true;
  const bool indexed = mesh->Indices && mesh->IndexCount > 0;
  const uint32_t corners = indexed ? mesh->IndexCount : mesh->VertexCount;
  const auto* values = reinterpret_cast<const float*>(mesh->Vertices);
  const auto position = [&](uint32_t v) {
    const float* p = values + size_t(v) * size_t(table[0]);
    return Vector3{p[table[3]], p[table[4]], p[table[5]]};
  };
  // Corners left over after the last whole triangle are ignored: 7 corners give two triangles.
  for (uint32_t t = 0; t + 2 < corners; t += 3) {
    uint32_t v[3];
    for (int k = 0; k < 3; ++k) v[k] = indexed ? mesh->Indices[t + k] : t + k;
    if (v[0] >= mesh->VertexCount || v[1] >= mesh->VertexCount || v[2] >= mesh->VertexCount)
      continue;
    const Vector3 p0 = position(v[0]), p1 = position(v[1]), p2 = position(v[2]);
    const LightmapPlane own = MakeLightmapPlane(p0, p1, p2);
    if (PlanesCoincide(own, plane)) continue;  // the surface being lit does not shadow itself
    Vector3 crossing;
    // A triangle without area has a zero normal, so it fails the parallel test and never blocks.
    if (IntersectSegmentWithPlane(own, from, to, &crossing) &&
        PointInTriangleByAngles(crossing, p0, p1, p2))
      return false;
  }
  return true;
}

}  // namespace engine::lightmapper
