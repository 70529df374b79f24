// Sphere and ellipsoid slide against the map: a collide-and-slide over the polygon, mesh and
// patch triangles near the movement, sliding along every plane it meets in one sweep (along the
// crease where two hold it). An ellipsoid is divided by its radii so that it becomes a
// unit sphere; a sphere (three equal radii) is tested as it is. All work is in engine units on
// the converted vertex arrays.
#include <algorithm>
#include <cmath>

#include "engine/bspmap/bsp_world_module.h"
#include "platform/gfxutil/maths.h"

namespace engine::bspmap {

namespace gu = platform::gfxutil;
using Vec = gfx::Vector3;

namespace {

constexpr float kContactGap = 0.001f;
// An overlapping sphere is stopped only when it heads into the contact by more than this cosine;
// sliding along a wall it already touches stays free.
constexpr float kEmbeddedApproach = 0.001f;
// How far (a share of the radius) a contact may lie behind a shape that touches it.
constexpr float kTouching = 0.0005f;
// Brush contents that stop a player, and the tolerance (map units) of a face lying on a side.
constexpr int32_t kContentsSolid = 1, kContentsPlayerClip = 0x10000;
constexpr float kOnBrushSide = 0.25f;

struct BSPFileBrush {
  int32_t firstSide, sideCount, texture;
};
struct BSPFileBrushSide {
  int32_t plane, texture;
};

Vec Add(const Vec& a, const Vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec Sub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Scale(const Vec& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const Vec& a) { return std::sqrt(Dot(a, a)); }
Vec Normalise(const Vec& a) {
  const float length = Length(a);
  return length > 0 ? Scale(a, 1.0f / length) : a;
}
Vec Divide(const Vec& a, const Vec& b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
Vec Multiply(const Vec& a, const Vec& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
Vec FromArray(const float* p) { return {p[0], p[1], p[2]}; }

struct CollisionPacket {
  Vec source, velocity, normalisedVelocity;
  float velocityLength = 0;
  bool hit = false;
  float nearestDistance = -1;
  Vec contact{};
  float contactDistanceSquared = 0;
  Vec radii{};
};

struct CollisionState {
  std::vector<int> nearFaces;
  std::vector<int> markedFaces;  // the faces whose near flag is set, in face order
  Vec polygon[32];
  int polygonPoints = 0;
  Vec polygonNormal{};
  int depthLimit = 5;
  int depth = 0;
  int hitResult = 0;
  float minimumMovement = 0;
};
CollisionState g_Collision;

bool BSPPointInPolygon(const Vec& p) {
  float sum = 0;
  const int n = g_Collision.polygonPoints;
  for (int i = 0; i < n; ++i) {
    const Vec a = Normalise(Sub(g_Collision.polygon[i], p));
    const Vec b = Normalise(Sub(g_Collision.polygon[(i + 1) % n], p));
    sum += std::acos(std::clamp(Dot(a, b), -1.0f, 1.0f));
  }
  return std::fabs(sum - 6.28f) < 0.01f;
}

Vec BSPClosestPointOnSegment(const Vec& a, const Vec& b, const Vec& p) {
  const Vec along = Sub(b, a);
  const float length = Length(along);
  const Vec direction = Normalise(along);
  const float t = Dot(direction, Sub(p, a));
  if (t < 0) return a;
  if (t > length) return b;
  return Add(a, Scale(direction, t));
}

Vec BSPClosestPointOnPolygonEdges(const Vec& p, Vec* edge, Vec* edgeStart) {
  const int n = g_Collision.polygonPoints;
  Vec best{};
  float bestDistance = -1;
  for (int i = 0; i < n; ++i) {
    const Vec& a = g_Collision.polygon[i];
    const Vec& b = g_Collision.polygon[(i + 1) % n];
    const Vec point = BSPClosestPointOnSegment(a, b, p);
    const float distance = Length(Sub(p, point));
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = point;
      *edge = Sub(b, a);
      *edgeStart = a;
    }
  }
  return best;
}

bool BSPRayPlaneHit(const Vec& origin, const Vec& direction, Vec* hit) {
  const Vec& normal = g_Collision.polygonNormal;
  const float d = Dot(normal, direction);
  if (std::fabs(d) < 0.00001f) return false;
  const float t = Dot(normal, Sub(g_Collision.polygon[0], origin)) / d;
  // t = 0 is a shape that touches the plane already (a player put on its spawn point): its
  // contact is where it stands, not a miss that lets it sink.
  if (!(t >= 0 && t <= 1)) return false;
  *hit = Add(origin, Scale(direction, t));
  return true;
}

float BSPRaySphereDistance(const Vec& o, const Vec& r, const Vec& c, float radius) {
  const Vec q = Sub(c, o);
  const float v = Dot(q, r);
  const float s = radius * radius - (Dot(q, q) - v * v);
  if (s < 0) return -1;
  return v - std::sqrt(s);
}

// The cross product of the triangle's edges, turned to the side its vertex normals face.
Vec BSPTriangleNormal(const Vec& p0, const Vec& p1, const Vec& p2, const Vec& facing) {
  const Vec n = Cross(Sub(p1, p0), Sub(p2, p0));
  return Dot(n, facing) < 0 ? Scale(n, -1) : n;
}

bool SameRadii(const Vec& r) { return r.x == r.y && r.y == r.z; }

void BSPSphereTriangleTest(CollisionPacket& packet, const Vec& facing) {
  float radius = packet.radii.x;
  if (!SameRadii(packet.radii)) {
    for (int i = 0; i < 3; ++i) g_Collision.polygon[i] = Divide(g_Collision.polygon[i], packet.radii);
    // Normals turn with the inverse scale.
    g_Collision.polygonNormal = Normalise(BSPTriangleNormal(
        g_Collision.polygon[0], g_Collision.polygon[1], g_Collision.polygon[2],
        Divide(facing, packet.radii)));
    radius = 1;
  }
  const Vec& normal = g_Collision.polygonNormal;
  const Vec& p0 = g_Collision.polygon[0];
  const Vec nearPoint = Sub(packet.source, Scale(normal, radius));
  const float d = Dot(normal, Sub(nearPoint, p0));
  if (d > packet.velocityLength || d < -2 * radius) return;
  // A sphere that already cuts the triangle's plane is stopped by the triangle only while it
  // moves further into that plane. Moving along it, the edges it meets are those of the wall's
  // other triangles in the same plane, which a sphere touching the wall slides past as well; a
  // real corner has a face of its own that the movement heads into.
  if (d < 0 && !(Dot(normal, packet.normalisedVelocity) < -kEmbeddedApproach)) return;
  Vec planePoint;
  if (!BSPRayPlaneHit(nearPoint, d < 0 ? Scale(normal, radius) : packet.velocity, &planePoint)) return;
  Vec contact, rayDirection, edgeStart{}, edge{};
  const bool onEdge = !BSPPointInPolygon(planePoint);
  if (!onEdge) {
    contact = planePoint;
    rayDirection = Scale(packet.normalisedVelocity, -1);
  } else {
    contact = BSPClosestPointOnPolygonEdges(planePoint, &edge, &edgeStart);
    rayDirection = Scale(Normalise(Cross(edge, Cross(packet.normalisedVelocity, edge))), -1);
  }
  float t = BSPRaySphereDistance(contact, rayDirection, packet.source, radius);
  // A sphere that already overlaps the triangle (a start nearer a wall than its radius) is held
  // where it stands while it moves further in; the ray from the contact gives a negative
  // distance there, and dropping the contact would let the sphere sink through the wall.
  const Vec toContact = Sub(contact, packet.source);
  const float contactDistanceSquared = Dot(toContact, toContact);
  if (contactDistanceSquared < radius * radius) {
    const float approach = Dot(toContact, packet.normalisedVelocity);
    if (!(approach > kEmbeddedApproach * std::sqrt(contactDistanceSquared))) return;
    t = 0;
  }
  // A shape touching the plane comes out a rounding short of it, or past it (the ellipsoid's
  // scaled coordinates round to a few millionths): it is met where it stands.
  if (t < 0 && t > -kTouching * radius) t = 0;
  if (t < 0 || t > packet.velocityLength) return;
  // Met at the sweep's distance t, the contact must lie ahead of the shape's centre: a shape
  // that only grazes it (an edge at the bottom of a sphere standing on the floor beside it, with
  // the movement along the floor) is not stopped there.
  const Vec centreThen = Add(packet.source, Scale(packet.normalisedVelocity, t));
  // An edge is met at its point nearest the centre then, not where the plane point's nearest
  // was: moving along an edge, that one lags behind and the slide plane would lean back.
  if (onEdge) contact = BSPClosestPointOnSegment(edgeStart, Add(edgeStart, edge), centreThen);
  if (!(Dot(Sub(contact, centreThen), packet.normalisedVelocity) > kEmbeddedApproach * radius)) return;
  // Of contacts met at the same distance (several triangles of a wall the sphere overlaps), the
  // nearest point of the wall gives the slide plane; the edge of a neighbour triangle in the
  // same plane would tilt it and push the sphere off the wall.
  if (packet.hit && t > packet.nearestDistance) return;
  if (packet.hit && t == packet.nearestDistance && !(contactDistanceSquared < packet.contactDistanceSquared)) return;
  packet.nearestDistance = t;
  packet.contact = contact;
  packet.contactDistanceSquared = contactDistanceSquared;
  packet.hit = true;
}

// The box the shape sweeps through in this level, in engine units: a triangle outside it cannot
// be met, and is passed over before any of the tests' square roots and arc cosines.
struct SweptBox {
  Vec lo, hi;
  bool Misses(const float* a, const float* b, const float* c) const {
    for (int axis = 0; axis < 3; ++axis) {
      const float low = (&lo.x)[axis], high = (&hi.x)[axis];
      if (a[axis] < low && b[axis] < low && c[axis] < low) return true;
      if (a[axis] > high && b[axis] > high && c[axis] > high) return true;
    }
    return false;
  }
};
SweptBox SweptBoxOf(const CollisionPacket& packet) {
  const Vec scale = SameRadii(packet.radii) ? Vec{1, 1, 1} : packet.radii;
  const Vec from = Multiply(packet.source, scale);
  const Vec to = Multiply(Add(packet.source, packet.velocity), scale);
  const Vec reach = Add(packet.radii, Vec{kContactGap, kContactGap, kContactGap});
  return {Sub(Vec{std::min(from.x, to.x), std::min(from.y, to.y), std::min(from.z, to.z)}, reach),
          Add(Vec{std::max(from.x, to.x), std::max(from.y, to.y), std::max(from.z, to.z)}, reach)};
}

void TestTriangle(CollisionPacket& packet, const BSPVertex& a, const BSPVertex& b, const BSPVertex& c) {
  const Vec facing = Add(Add(FromArray(a.normal), FromArray(b.normal)), FromArray(c.normal));
  g_Collision.polygonPoints = 3;
  g_Collision.polygon[0] = FromArray(a.position);
  g_Collision.polygon[1] = FromArray(b.position);
  g_Collision.polygon[2] = FromArray(c.position);
  g_Collision.polygonNormal = Normalise(BSPTriangleNormal(
      g_Collision.polygon[0], g_Collision.polygon[1], g_Collision.polygon[2], facing));
  BSPSphereTriangleTest(packet, facing);
}

void TestMarkedFaces(CollisionPacket& packet) {
  BSPMap& map = g_BSPWorld.map;
  const SweptBox box = SweptBoxOf(packet);
  for (const int f : g_Collision.markedFaces) {
    const BSPFaceRecord& face = map.faceRecords[size_t(f)];
    if (face.kind == kFacePolygon || face.kind == kFaceMesh) {
      // Meshes are collided too: models standing in the map are walls like any other. Each
      // triangle takes its own plane: vertex normals are smoothed (terrain polygons), so the
      // first vertex's normal is not the plane of the face.
      const BSPFaceTriangles t = GetBSPFaceTriangles(face);
      for (int j = 0; j < t.triangleCount * 3; j += 3) {
        const BSPVertex& a = t.vertices[t.indices[j]];
        const BSPVertex& b = t.vertices[t.indices[j + 1]];
        const BSPVertex& c = t.vertices[t.indices[j + 2]];
        if (!box.Misses(a.position, b.position, c.position)) TestTriangle(packet, a, b, c);
      }
    } else if (face.kind == kFacePatch && face.patch >= 0) {
      const BSPPatch& patch = map.patches[size_t(face.patch)];
      for (size_t i = 0; i + 2 < patch.indices.size(); i += 3) {
        const BSPVertex& a = patch.vertices[patch.indices[i]];
        const BSPVertex& b = patch.vertices[patch.indices[i + 1]];
        const BSPVertex& c = patch.vertices[patch.indices[i + 2]];
        if (!box.Misses(a.position, b.position, c.position)) TestTriangle(packet, a, b, c);
      }
    }
  }
}

// The movement left after a contact, slid along every plane met so far in this sweep: clipped
// to the first plane it does not take into another one, else along the crease of two planes,
// else nothing (a corner of three). Clipping along one plane only, the shape in a slot between
// two edges (a grating's bars) would be sent from one to the other until the levels ran out.
Vec SlideAlongPlanes(const Vec& rest, const Vec* planes, int count, const Vec& intended) {
  const float into = -1e-5f * Length(rest);  // a move this little into a plane runs along it
  auto heedsAll = [&](const Vec& move, int skipA, int skipB) {
    for (int k = 0; k < count; ++k)
      if (k != skipA && k != skipB && Dot(move, planes[k]) < into) return false;
    return true;
  };
  for (int i = count - 1; i >= 0; --i) {
    const Vec clipped = Sub(rest, Scale(planes[i], Dot(rest, planes[i])));
    if (heedsAll(clipped, i, i)) return Dot(clipped, intended) > 0 ? clipped : Vec{};
  }
  for (int i = count - 1; i >= 0; --i)
    for (int j = i - 1; j >= 0; --j) {
      const Vec crease = Cross(planes[i], planes[j]);
      const float length = Length(crease);
      if (length < 1e-4f) continue;  // the same plane twice
      const Vec along = Scale(crease, 1.0f / length);
      const Vec slid = Scale(along, Dot(rest, along));
      if (heedsAll(slid, i, j)) return Dot(slid, intended) > 0 ? slid : Vec{};
    }
  return {};
}

// One sweep: each level moves the shape to its nearest contact, then slides what is left of the
// movement along the planes met (the normal from the contact to the shape's centre), at most
// `depthLimit` levels. A slide that would turn the shape back against its movement stops it, so
// it cannot rock between two contacts.
constexpr int kMaxSlidePlanes = 8;
Vec BSPCollideAndSlide(const Vec& source, const Vec& velocity, const Vec& radii) {
  Vec position = source, move = velocity;
  float remaining = 1;  // the share of `velocity` not yet travelled
  Vec planes[kMaxSlidePlanes];
  int planeCount = 0;
  for (;;) {
    if (++g_Collision.depth > g_Collision.depthLimit) return position;
    CollisionPacket packet;
    packet.source = position;
    packet.velocity = move;
    packet.radii = radii;
    packet.velocityLength = Length(move);
    if (!(packet.velocityLength >= g_Collision.minimumMovement) || packet.velocityLength == 0)
      return position;
    packet.normalisedVelocity = Scale(move, 1.0f / packet.velocityLength);
    TestMarkedFaces(packet);
    if (!packet.hit)
      return Add(position, Scale(packet.normalisedVelocity, packet.velocityLength - kContactGap));
    Vec newSource = position;
    if (packet.nearestDistance >= kContactGap)
      newSource = Add(position, Scale(packet.normalisedVelocity, packet.nearestDistance - kContactGap));
    g_Collision.hitResult = 1;
    // The slide plane through the contact faces the shape's centre as it meets the contact
    // (taken from where it stops instead, short of it along the movement, the plane would lean
    // back along the movement and a slide along an edge would creep).
    const Vec centreAtContact = Add(position, Scale(packet.normalisedVelocity, packet.nearestDistance));
    const Vec normal = Normalise(Sub(centreAtContact, packet.contact));
    // What is left of the sweep's own movement: the planes clip that (as Quake's slide moves
    // do), not the slid remainder of the last level, which has lost what the crease would keep.
    const float travelled = std::max(0.0f, packet.nearestDistance - kContactGap);
    remaining *= std::max(0.0f, 1.0f - travelled / packet.velocityLength);
    const Vec rest = Scale(velocity, remaining);
    bool known = false;
    // Only the same plane again (to rounding) is not kept twice: a plane leaning by a fraction
    // of a degree (terrain triangles meeting at a seam) is a constraint of its own.
    for (int k = 0; k < planeCount && !known; ++k) known = Dot(planes[k], normal) > 0.9999999f;
    if (!known) {
      if (planeCount == kMaxSlidePlanes) return newSource;
      planes[planeCount++] = normal;
    }
    move = SlideAlongPlanes(rest, planes, planeCount, velocity);
    position = newSource;
  }
}

// Whether the polygon face lies on a side of a solid brush of the world model: such a face is a
// wall whatever its shader says. Maps give a side of a solid (caulk) brush a nonsolid decal
// shader; the brush, not the shader, decides that players cannot enter it.
bool LiesOnSolidBrush(const BSPMap& map, int faceNumber) {
  const BSPFileFace& face = map.faces.As<BSPFileFace>()[faceNumber];
  if (face.kind != kFacePolygon || face.vertexCount <= 0 || face.firstVertex < 0 ||
      int64_t(face.firstVertex) + face.vertexCount > map.vertices.count || map.models.count < 1)
    return false;
  const auto* vertices = map.vertices.As<BSPFileVertex>();
  double centre[3] = {0, 0, 0};
  for (int i = 0; i < face.vertexCount; ++i)
    for (int a = 0; a < 3; ++a) centre[a] += vertices[face.firstVertex + i].position[a];
  for (double& c : centre) c /= face.vertexCount;
  const int32_t* world = map.models.As<int32_t>();  // words 8 and 9: first brush and count
  const auto* brushes = map.brushes.As<BSPFileBrush>();
  const auto* sides = map.brushSides.As<BSPFileBrushSide>();
  const auto* planes = map.planes.As<BSPFilePlane>();
  const auto* textures = map.textures.As<BSPFileTexture>();
  const int64_t brushEnd = std::min<int64_t>(int64_t(world[8]) + world[9], map.brushes.count);
  for (int b = std::max(0, world[8]); b < brushEnd; ++b) {
    const BSPFileBrush& brush = brushes[b];
    if (brush.texture < 0 || brush.texture >= map.textures.count ||
        !(textures[brush.texture].contents & (kContentsSolid | kContentsPlayerClip)))
      continue;
    if (brush.firstSide < 0 || brush.sideCount <= 0 ||
        int64_t(brush.firstSide) + brush.sideCount > map.brushSides.count)
      continue;
    bool inside = true, onSide = false;
    for (int k = 0; k < brush.sideCount && inside; ++k) {
      const int plane = sides[brush.firstSide + k].plane;
      if (plane < 0 || plane >= map.planes.count) {
        inside = false;
        break;
      }
      const BSPFilePlane& p = planes[plane];
      const double distance = p.normal[0] * centre[0] + p.normal[1] * centre[1] +
                              p.normal[2] * centre[2] - p.distance;
      inside = distance <= kOnBrushSide;
      const float facing = p.normal[0] * face.normal[0] + p.normal[1] * face.normal[1] +
                           p.normal[2] * face.normal[2];
      if (std::fabs(distance) <= kOnBrushSide && facing > 0.99f) onSide = true;
    }
    if (inside && onSide) return true;
  }
  return false;
}

bool FaceOnSolidBrush(BSPMap& map, int face) {
  if (map.faceOnSolidBrush.size() != map.faceRecords.size())
    map.faceOnSolidBrush.assign(map.faceRecords.size(), -1);
  int8_t& known = map.faceOnSolidBrush[size_t(face)];
  if (known < 0) known = LiesOnSolidBrush(map, face) ? 1 : 0;
  return known == 1;
}

bool RayHitsBox(const Vec& lo, const Vec& hi, const Vec& from, const Vec& to) {
  const Vec direction = Sub(to, from);
  return gu::BoxBoundProbe(&lo, &hi, &from, &direction);
}

// Marks the faces of the leaves whose boxes (grown by r) the movement's line passes through.
// The walk keeps its own stack: a deep tree cannot exhaust the call stack.
void MarkBSPCollisionFaces(int start, const Vec& from, const Vec& to, float r) {
  BSPMap& map = g_BSPWorld.map;
  const auto* nodes = map.nodes.As<BSPFileNode>();
  const auto* leaves = map.leaves.As<BSPFileLeaf>();
  const auto* leafFaces = map.leafFaces.As<int32_t>();
  std::vector<int> pending = {start};
  while (!pending.empty()) {
    const int index = pending.back();
    pending.pop_back();
    const int32_t* mins;
    const int32_t* maxs;
    if (index >= 0) {
      if (index >= map.nodes.count) continue;
      mins = nodes[index].mins;
      maxs = nodes[index].maxs;
    } else {
      const int leaf = -(index + 1);
      if (leaf >= map.leaves.count) continue;
      mins = leaves[leaf].mins;
      maxs = leaves[leaf].maxs;
    }
    const float lo[3] = {float(mins[0]), float(mins[1]), float(mins[2])};
    const float hi[3] = {float(maxs[0]), float(maxs[1]), float(maxs[2])};
    float a[3], b[3];
    MapToEngine(lo, a);
    MapToEngine(hi, b);
    const Vec boxLo = {std::min(a[0], b[0]) - r, std::min(a[1], b[1]) - r, std::min(a[2], b[2]) - r};
    const Vec boxHi = {std::max(a[0], b[0]) + r, std::max(a[1], b[1]) + r, std::max(a[2], b[2]) + r};
    if (!RayHitsBox(boxLo, boxHi, from, to) || !RayHitsBox(boxLo, boxHi, to, from)) continue;
    if (index >= 0) {
      pending.push_back(nodes[index].back);  // the front child is taken first
      pending.push_back(nodes[index].front);
      continue;
    }
    const BSPFileLeaf& leaf = leaves[-(index + 1)];
    for (int i = 0; i < leaf.leafFaceCount; ++i) {
      const int face = leafFaces[leaf.firstLeafFace + i];
      const BSPFaceRecord& record = map.faceRecords[size_t(face)];
      if ((record.kind == kFacePolygon || record.kind == kFaceMesh) && record.shader >= 0) {
        const BSPShader& shader = g_BSPWorld.shaders[size_t(record.shader)];
        if (shader.nonsolid && !shader.playerclip && !FaceOnSolidBrush(map, face))
          continue;  // passed through
      }
      g_Collision.nearFaces[size_t(face)] = 1;
    }
  }
}

void GatherBSPCollisionFaces(const Vec& start, const Vec& end, const Vec& radii) {
  const float r = std::max({radii.x, radii.y, radii.z});
  g_Collision.nearFaces.assign(g_BSPWorld.map.faceRecords.size(), 0);
  if (g_BSPWorld.map.nodes.count > 0) MarkBSPCollisionFaces(0, start, end, r);
  g_Collision.markedFaces.clear();
  for (size_t f = 0; f < g_Collision.nearFaces.size(); ++f)
    if (g_Collision.nearFaces[f]) g_Collision.markedFaces.push_back(int(f));
}

}  // namespace

int BSPEllipsoidCollision(float sx, float sy, float sz, float ex, float ey, float ez, float rx,
                          float ry, float rz, float* out, int depthLimit, float minimumMovement) {
  g_Collision.depthLimit = depthLimit;
  g_Collision.depth = 0;
  g_Collision.hitResult = 0;
  g_Collision.minimumMovement = minimumMovement;
  Vec start = {sx, sy, sz}, end = {ex, ey, ez};
  const Vec radii = {rx, ry, rz};
  GatherBSPCollisionFaces(start, end, radii);
  const bool scaled = !SameRadii(radii);
  if (scaled) {
    start = Divide(start, radii);
    end = Divide(end, radii);
  }
  Vec result = BSPCollideAndSlide(start, Sub(end, start), radii);
  if (scaled) result = Multiply(result, radii);
  if (out) {
    out[0] = result.x;
    out[1] = result.y;
    out[2] = result.z;
  }
  return g_Collision.hitResult;
}

void ReleaseBSPCollisionFaces() {
  g_Collision.nearFaces.clear();
  g_Collision.nearFaces.shrink_to_fit();
  g_Collision.markedFaces.clear();
  g_Collision.markedFaces.shrink_to_fit();
}

bool BSPSegmentHitsEllipsoid(const float start[3], const float end[3], const float centre[3],
                             const float radii[3], float out[3]) {
  const Vec r = FromArray(radii);
  const Vec s = Divide(FromArray(start), r), e = Divide(FromArray(end), r);
  const Vec c = Divide(Add(FromArray(centre), Vec{0, 10, 0}), r);
  const Vec forward = Sub(e, s), backward = Sub(s, e);
  const bool hit = gu::SphereBoundProbe(&c, 1.0f, &s, &forward) &&
                   gu::SphereBoundProbe(&c, 1.0f, &e, &backward);
  const float* chosen = hit ? start : end;
  for (int i = 0; i < 3; ++i) out[i] = chosen[i];
  return hit;
}

}  // namespace engine::bspmap
