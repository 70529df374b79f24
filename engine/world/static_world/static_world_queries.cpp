// What the static world answers: the first static mesh a ray hits, where an ellipsoid slides to
// among the triangles around its destination, whether a light's area holds or sees a box through
// portals, whether a segment is blocked by a mesh, and which meshes lie in a box or the areas.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/objects/drawing/frustum.h"
#include "engine/objects/object_api.h"
#include "engine/world/collision/ellipsoid_slide.h"
#include "engine/world/collision/object_ray.h"
#include "engine/world/static_world/static_world.h"
#include "engine/world/world_maths.h"

using engine::objects::Frustum;
using engine::objects::MeshRecord;
using namespace world_maths;
namespace gu = platform::gfxutil;

namespace {

// The soup capacity counts floats, nine per triangle, and the tags count triangles: 9216 = 9 *
// 1024 and 4608 = 9 * 512. GrowSoup derives the tag size from soupCapacity / 9, so this ratio must
// be kept.
constexpr uint32_t kSoupFirstFloats = 9216, kSoupFirstTags = 1024;
constexpr uint32_t kSoupGrowFloats = 4608, kSoupGrowTags = 512;

// The triangles of a static mesh, by its index list or consecutive vertices.
struct MeshTriangles {
  const MeshRecord* mesh;
  // Offsets counted in floats, not bytes: entry 0 is the stride from one vertex to the next, 3 to
  // 5 locate the position and 10 to 12 the normal.
  int32_t table[48];
  bool usable;

  explicit MeshTriangles(const MeshRecord* m) : mesh(m), table{} {
    // An x offset of zero is normal, so the z offset in entry 5 tells whether positions exist. If
    // this fails, Count gives 0 and loops find nothing.
    usable = m && ApiGetMeshComponentOffsets(m, table) && table[5] != 0;
  }
  uint32_t Count() const {
    if (!usable) return 0;
    return mesh->Indices ? mesh->IndexCount / 3 : mesh->VertexCount / 3;
  }
  Vector3 Position(uint32_t v) const {
    const float* p = reinterpret_cast<const float*>(mesh->Vertices) + size_t(v) * size_t(table[0]);
    return {p[table[3]], p[table[4]], p[table[5]]};
  }
  Vector3 Normal(uint32_t v) const {
    if (table[12] == 0) return {0.0f, 0.0f, 0.0f};
    const float* p = reinterpret_cast<const float*>(mesh->Vertices) + size_t(v) * size_t(table[0]);
    return {p[table[10]], p[table[11]], p[table[12]]};
  }
  // Without indices, t = 2 gives vertices 6, 7 and 8. False means a number lies outside the vertex
  // array; callers then skip the triangle, since Position and Normal do not check.
  bool Triangle(uint32_t t, uint32_t (&v)[3]) const {
    for (int k = 0; k < 3; ++k) {
      v[k] = mesh->Indices ? mesh->Indices[3 * t + k] : 3 * t + k;
      if (v[k] >= mesh->VertexCount) return false;
    }
    return true;
  }
};

bool BoxesOverlap(const Vector3& aMin, const Vector3& aMax, const Vector3& bMin,
                  const Vector3& bMax) {
  return aMin.x <= bMax.x && aMax.x >= bMin.x && aMin.y <= bMax.y && aMax.y >= bMin.y &&
         aMin.z <= bMax.z && aMax.z >= bMin.z;
}

// Both arrays are allocated before the world is touched, so a failure leaves the old soup whole.
// The first growth goes from 9216 floats and 1024 tags to 13824 and 1536. Pointers into the old
// soup end here.
bool GrowSoup(StaticWorld* world) {
  const uint32_t floats = world->soup ? world->soupCapacity + kSoupGrowFloats : kSoupFirstFloats;
  const uint32_t tags = world->soup ? world->soupCapacity / 9 + kSoupGrowTags : kSoupFirstTags;
  auto* soup = new (std::nothrow) float[floats];
  auto* soupTags = new (std::nothrow) uint32_t[tags];
  if (!soup || !soupTags) {
    delete[] soup;
    delete[] soupTags;
    return false;
  }
  if (world->soup) {
    memcpy(soup, world->soup, sizeof(float) * world->soupCount);
    memcpy(soupTags, world->soupTags, sizeof(uint32_t) * (world->soupCount / 9));
  }
  delete[] world->soup;
  delete[] world->soupTags;
  world->soup = soup;
  world->soupTags = soupTags;
  world->soupCapacity = floats;
  return true;
}

// Accepts a null node, so callers can pass neighbours unchecked. Only the node's polygon bounds
// are tested; once they touch the gather box, each of its polygons is added.
void GatherNode(StaticWorld* world, const WorldNode* node, const Vector3& gatherMin,
                const Vector3& gatherMax) {
  if (!node || !BoxesOverlap(node->polygonMin, node->polygonMax, gatherMin, gatherMax)) return;
  for (const NodePolygon& polygon : node->polygons) AppendSoupTriangle(world, polygon);
}

// The light walk at depth d through area r, coming from area f.
bool LightWalk(StaticWorld* world, int32_t d, int32_t r, int32_t f, const Vector3& light,
               const Vector3& c, const Vector3& h, std::vector<uint8_t>& enteredDeep) {
  const WorldArea* area = world->areas[size_t(r)];
  if (!area) return false;
  const Vector3 boxMin = c - h, boxMax = c + h;
  // Besides overlapping the area within 0.01, the box must have its centre within 25 units of the
  // area's bounds, so a huge box that merely brushes the area does not count.
  const Vector3 grown = {0.01f, 0.01f, 0.01f}, reach = {25.0f, 25.0f, 25.0f};
  if (BoxesOverlap(boxMin, boxMax, area->min - grown, area->max + grown) &&
      PointInBox(c, area->min - reach, area->max + reach)) {
    // Only the starting area makes the walk return true. A box seen through portals is reported by
    // a copy of the frustum's 24 plane floats on lightFrusta, and the walk carries on, so one box
    // can add several entries. Each array comes from new[] and is left with the world.
    if (d == 0) return true;
    const int32_t frustum = std::min(d, 19);
    if (ApiBoxInFrustum(frustum, c.x, c.y, c.z, h.x, h.y, h.z)) {
      auto* planes = new (std::nothrow) float[24];
      if (planes) {
        memcpy(planes, ApiGetFrustum(frustum)->Planes, sizeof(float) * 24);
        world->lightFrusta.push_back(planes);
      }
    }
  }
  for (int32_t i = 0; i < area->portalCount && i < int32_t(area->portals.size()); ++i) {
    const AreaPortal* portal = area->portals[i];
    if (!portal || portal->kind == 1) continue;
    const int32_t t = portal->targetArea;
    if (t < 0 || t >= int32_t(world->areas.size()) || t == f) continue;
    if (!PortalFacesPoint(portal->sideCode, portal->centre, light)) continue;
    const int32_t frustum = std::min(d, 19);
    Frustum saved{};
    // At depth 0 no portal has narrowed the light yet, so there is nothing to test. Deeper, the
    // frustum is restored after the recursion so that the remaining portals meet the same planes.
    if (d > 0) {
      if (!ApiBoxInFrustum(frustum, portal->centre.x, portal->centre.y, portal->centre.z,
                           portal->halfSize.x, portal->halfSize.y, portal->halfSize.z))
        continue;
      saved = *ApiGetFrustum(frustum);
    }
    bool onPath = false;
    // Slot k holds the area entered at depth k + 1, and slot -1 the starting one. At d = 3, slots
    // -1, 0 and 1 give the areas of depths 0, 1 and 2, which stops a ring of portals from being
    // walked round again.
    if (d >= 2)
      for (int32_t slot = -1; slot <= d - 2 && slot <= 18; ++slot)
        if (PortalPathSlot(world, slot) == t) onPath = true;
    bool reached = false;
    if (!onPath) {
      if (d <= 18) {
        ApiBuildPortalFrustum(d + 1, light, portal->corners[0], portal->corners[1],
                              portal->corners[2], portal->corners[3], false);
        PortalPathSlot(world, d) = t;
        reached = LightWalk(world, d + 1, t, r, light, c, h, enteredDeep);
      } else if (!enteredDeep[size_t(t)]) {
        // From depth 19 on, frustum 19 and path slot 18 are reused, so the path no longer shows
        // each area passed. This flag, set before the recursion, is what bounds it.
        enteredDeep[size_t(t)] = 1;
        PortalPathSlot(world, 18) = t;
        reached = LightWalk(world, 19, t, r, light, c, h, enteredDeep);
      }
    }
    if (d > 0) *ApiGetFrustum(frustum) = saved;
    if (reached) return true;
  }
  return false;
}

}  // namespace

// ---- Rays ---------------------------------------------------------------------------------------

bool IntersectRayWithMesh(StaticWorld* world, MeshRecord* mesh, const Vector3& from,
                          const Vector3& to, float* best, float* u, float* v, MeshRecord** hitMesh,
                          int32_t* triangle, bool record) {
  world->lastRayStart = from;
  world->lastRayEnd = to;
  // With a unit direction, d and *best are distances in world units. The end point is no limit
  // here: a hit beyond it is accepted, and the caller has to compare lengths.
  const Vector3 direction = Unit(to - from);
  const MeshTriangles triangles(mesh);
  bool improved = false;
  uint32_t hitVertices[3] = {};
  float hitDistance = 0.0f;
  for (uint32_t t = 0; t < triangles.Count(); ++t) {
    uint32_t vi[3];
    if (!triangles.Triangle(t, vi)) continue;
    const Vector3 p0 = triangles.Position(vi[0]), p1 = triangles.Position(vi[1]),
                  p2 = triangles.Position(vi[2]);
    float bu, bv, d;
    // *best is both limit and result: the caller must set it first and can carry it from mesh to
    // mesh. At equal distance the earlier triangle stays.
    if (!gu::IntersectTri(&p0, &p1, &p2, &from, &direction, &bu, &bv, &d) || !(d < *best)) continue;
    *best = d;
    if (u) *u = bu;
    if (v) *v = bv;
    if (hitMesh) *hitMesh = mesh;
    if (triangle) *triangle = int32_t(t);
    improved = true;
    memcpy(hitVertices, vi, sizeof(vi));
    hitDistance = d;
  }
  // Written after the loop, when the nearest triangle is known, and only if this mesh beat the
  // incoming *best, so a cast over several meshes ends with the nearest one's details.
  if (improved && record) {
    CollisionHitDetails& hit = CollisionHitDetailsForWriting();
    hit.LimbIndex = 0;
    hit.BoneLimbIndex = 0;
    for (int k = 0; k < 3; ++k) {
      hit.VertexIndices[k] = int32_t(hitVertices[k]);
      hit.Vertices[k] = triangles.Position(hitVertices[k]);
    }
    hit.HitPoint = from + direction * hitDistance;
    hit.HitNormal = triangles.Normal(hitVertices[0]);
    // The unit vector along the sum of normal and ray direction is stretched to half the hit
    // distance: a hit 10 units away gives an offset 5 long.
    hit.NormalOffset = Unit(hit.HitNormal + direction) * (hitDistance / 2.0f);
    hit.HitMesh = mesh;
    WriteCollisionCheckList();
    g_StaticSlideResult.polygonTag = MeshStaticTag(mesh);
  }
  return improved;
}

// The end point gives just a direction, so a hit past it counts, up to 99999 units;
// SegmentBlockedByMesh stops at the end. Hit details stay untouched, but the world's last ray is
// replaced.
bool RayHitsMesh(StaticWorld* world, MeshRecord* mesh, const Vector3& from, const Vector3& to) {
  float best = 99999.0f;
  return IntersectRayWithMesh(world, mesh, from, to, &best, nullptr, nullptr, nullptr, nullptr,
                              false);
}

// Returns the distance in whole units, or 0 for no hit. The floor of 1 keeps a near hit apart from
// a miss: 0.4 gives 1 and 12.7 gives 12.
int32_t RayCastStaticWorld(StaticWorld* world, const Vector3& from, const Vector3& to) {
  float best = 99999.0f;
  int32_t result = 0;
  const Vector3 qMin = {std::fmin(from.x, to.x), std::fmin(from.y, to.y), std::fmin(from.z, to.z)};
  const Vector3 qMax = {std::fmax(from.x, to.x), std::fmax(from.y, to.y), std::fmax(from.z, to.z)};
  const float length = Length(to - from);
  const auto test = [&](MeshRecord* mesh) {
    if (!mesh || !BoxesOverlap(mesh->Bounds.BoxMin, mesh->Bounds.BoxMax, qMin, qMax)) return;
    // The calls share best, so a mesh met again through another node or area changes nothing. Hit
    // details are recorded before the length is compared, so they describe a hit on the segment
    // only when the result is not 0.
    if (IntersectRayWithMesh(world, mesh, from, to, &best, nullptr, nullptr, nullptr, nullptr,
                             true) &&
        length > best)
      result = std::max(1, int32_t(best));
  };
  for (WorldArea* area : world->areas) {
    if (!area || !(qMax.x > area->min.x && qMin.x < area->max.x && qMax.y > area->min.y &&
                   qMin.y < area->max.y && qMax.z > area->min.z && qMin.z < area->max.z))
      continue;
    if (world->staticMeshes.empty()) {
      for (WorldNode* node : area->areaNodes)
        for (MeshRecord* mesh : node->meshes) test(mesh);
    } else {
      // Borrowed cells too: a batch lies in the area holding its centre and reaches the others.
      for (const auto* list : {&area->ownMeshes, &area->sharedMeshes, &area->borrowedMeshes})
        for (MeshCell* cell : *list)
          if (cell) test(cell->mesh);
    }
  }
  return result;
}

int32_t ApiRayCastStaticWorld(StaticWorld* world, float fromX, float fromY, float fromZ, float toX,
                              float toY, float toZ) {
  if (!world) return 0;
  world->rayDebug = 1;
  return RayCastStaticWorld(world, {fromX, fromY, fromZ}, {toX, toY, toZ});
}

bool SegmentBlockedByMesh(const MeshRecord* mesh, const Vector3& from, const Vector3& to) {
  const Vector3 direction = Unit(to - from);
  const float length = Length(to - from);
  const MeshTriangles triangles(mesh);
  for (uint32_t t = 0; t < triangles.Count(); ++t) {
    uint32_t vi[3];
    if (!triangles.Triangle(t, vi)) continue;
    const Vector3 p0 = triangles.Position(vi[0]), p1 = triangles.Position(vi[1]),
                  p2 = triangles.Position(vi[2]);
    float u, v, d;
    // The last 0.01 is left out so that a surface at the end point does not block the segment:
    // over 10 units, a hit at 9.995 is ignored and one at 9.98 blocks.
    if (gu::IntersectTri(&p0, &p1, &p2, &from, &direction, &u, &v, &d) && length - 0.01f > d)
      return true;
  }
  return false;
}

// ---- Slides -------------------------------------------------------------------------------------

void AppendSoupTriangle(StaticWorld* world, const NodePolygon& polygon) {
  if (!world->soup || world->soupCount + 4 >= world->soupCapacity) {
    // If memory runs out, this triangle is dropped and those gathered earlier stay in the soup.
    while (!world->soup || world->soupCount + 9 > world->soupCapacity)
      if (!GrowSoup(world)) return;
  }
  float* out = world->soup + world->soupCount;
  for (int k = 0; k < 3; ++k) {
    out[3 * k] = polygon.vertex[k].x;
    out[3 * k + 1] = polygon.vertex[k].y;
    out[3 * k + 2] = polygon.vertex[k].z;
  }
  world->soupTags[world->soupCount / 9] = polygon.tag;
  world->soupCount += 9;
}

bool CollideEllipsoidWithStaticWorld(StaticWorld* world, const Vector3& from, const Vector3& to,
                                     float heightFactor) {
  // The holder is the node around the destination, not the start. On a face shared by two nodes
  // the lower number wins; with no holder the soup stays empty and nothing is hit.
  const WorldNode* holder = nullptr;
  for (int32_t n = 0; n < world->nodeCount; ++n) {
    const WorldNode& node = world->nodes[n];
    if (PointInBox(to, node.centre - node.halfExtent, node.centre + node.halfExtent)) {
      holder = &node;
      break;
    }
  }
  world->soupCount = 0;
  const Vector3 reach = {20.0f, 40.0f, 20.0f};
  const Vector3 gatherMin = to - reach, gatherMax = to + reach;
  if (holder) {
    // The (up to) 27 nodes around the holder: three z columns, each with its y neighbours and
    // the x neighbours with theirs.
    const WorldNode* columns[3] = {holder->neighbours[kSideZLow], holder->neighbours[kSideZHigh],
                                   holder};
    for (const WorldNode* column : columns) {
      if (!column) continue;
      GatherNode(world, column, gatherMin, gatherMax);
      GatherNode(world, column->neighbours[kSideYHigh], gatherMin, gatherMax);
      GatherNode(world, column->neighbours[kSideYLow], gatherMin, gatherMax);
      for (int side : {kSideXHigh, kSideXLow}) {
        const WorldNode* x = column->neighbours[side];
        if (!x) continue;
        GatherNode(world, x, gatherMin, gatherMax);
        GatherNode(world, x->neighbours[kSideYHigh], gatherMin, gatherMax);
        GatherNode(world, x->neighbours[kSideYLow], gatherMin, gatherMax);
      }
    }
  }
  // An empty soup is still a valid answer, so the previous query's result is cleared before valid
  // is set.
  if (world->soupCount == 0) {
    ClearStaticSlideResult();
    g_StaticSlideResult.valid = 1;
    return false;
  }
  // Gathering can replace the soup arrays through GrowSoup, so the slide is set up only after the
  // last triangle is in.
  SetupEllipsoidCollision(world);
  const bool hit = EllipsoidSlideCollision(world, from.x, from.y, from.z, to.x, to.y, to.z,
                                           kSlideRadiusX, kSlideRadiusY, kSlideRadiusZ,
                                           heightFactor) == 1;
  world->slideTriangles += int32_t(world->soupCount / 9);
  world->slideQueries += 1;
  g_StaticSlideResult.valid = 1;
  return hit;
}

bool ApiCollideEllipsoidWithStaticWorld(StaticWorld* world, float fromX, float fromY, float fromZ,
                                        float toX, float toY, float toZ, float heightFactor) {
  return world && CollideEllipsoidWithStaticWorld(world, {fromX, fromY, fromZ}, {toX, toY, toZ},
                                                  heightFactor);
}

// ---- Light reach and mesh lists -----------------------------------------------------------------

bool LightReachesBox(StaticWorld* world, int32_t areaNumber, const Vector3& light,
                     const Vector3& centre, const Vector3& half) {
  // Area numbers start at 1 here, while the vector starts at 0. A number below 1 names no area and
  // counts as reached; one past the end does not.
  if (areaNumber < 1) return true;
  if (areaNumber > int32_t(world->areas.size())) return false;
  PortalPathSlot(world, -1) = areaNumber - 1;
  std::vector<uint8_t> enteredDeep(world->areas.size(), 0);
  return LightWalk(world, 0, areaNumber - 1, -1, light, centre, half, enteredDeep);
}

// The corners may come in either order. The answer replaces the previous content of
// world->meshQuery, and a mesh held by two matching nodes is listed twice.
void CollectStaticMeshesInBox(StaticWorld* world, const Vector3& a, const Vector3& b) {
  const Vector3 qMin = {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
  const Vector3 qMax = {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
  world->meshQuery.clear();
  for (int32_t n = 0; n < world->nodeCount; ++n) {
    const WorldNode& node = world->nodes[n];
    if (!BoxesOverlap(node.centre - node.halfExtent, node.centre + node.halfExtent, qMin, qMax))
      continue;
    for (MeshRecord* mesh : node.meshes)
      if (mesh && BoxesOverlap(mesh->Bounds.BoxMin, mesh->Bounds.BoxMax, qMin, qMax))
        world->meshQuery.push_back(mesh);
  }
}

// Adds to the list without clearing it. Borrowed cells are left out, so a batch is not repeated
// for each further area it reaches.
void CollectStaticWorldAreaMeshes(StaticWorld* world, std::vector<MeshRecord*>* list) {
  if (!world || !list) return;
  for (WorldArea* area : world->areas)
    for (const auto* cells : {&area->ownMeshes, &area->sharedMeshes})
      for (MeshCell* cell : *cells)
        if (cell && cell->mesh) list->push_back(cell->mesh);
}

void CollectWorldNodeMeshes(StaticWorld* world, std::vector<MeshRecord*>* list) {
  if (!world || !list) return;
  for (int32_t n = 0; n < world->nodeCount; ++n)
    for (MeshRecord* mesh : world->nodes[n].meshes)
      if (mesh) list->push_back(mesh);
}
