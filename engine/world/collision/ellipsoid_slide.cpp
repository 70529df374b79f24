// Swept-ellipsoid collide-and-slide over a triangle soup, in ellipsoid space (the mover a unit
// sphere). Each sweep finds the nearest contact of the sphere moving along its velocity (a
// triangle's face, a vertex or an edge); the mover stops just short of it and the rest of the
// motion is projected onto the sliding plane through the contact, up to six times.
#include "engine/world/collision/ellipsoid_slide.h"

#include <cmath>
#include <cstring>

#include "engine/world/static_world/static_world.h"
#include "engine/world/world_maths.h"

using platform::gfx::Vector3;
using namespace world_maths;

StaticSlideResult g_StaticSlideResult = {};

// A zeroed record also has `valid` at 0, so its readers see no query result.
void ClearStaticSlideResult() { memset(&g_StaticSlideResult, 0, sizeof(g_StaticSlideResult)); }

namespace {

// A plane as normal and offset: `equation[3]` is minus the dot product of normal and origin, so a
// point on the plane gives a signed distance of 0 and one on the normal's side a positive
// distance. The distance holds only for a unit normal.
struct CollisionPlane {
  float equation[4];
  Vector3 origin, normal;

  static CollisionPlane FromOriginNormal(const Vector3& origin, const Vector3& normal) {
    return {{normal.x, normal.y, normal.z, -Dot(normal, origin)}, origin, normal};
  }
  static CollisionPlane FromTriangle(const Vector3& p1, const Vector3& p2, const Vector3& p3) {
    Vector3 n = Cross(p2 - p1, p3 - p1);
    const float length = Length(n);
    n = n * (1.0f / length);  // no guard: a flat triangle gives no plane, as the sweep expects
    return FromOriginNormal(p1, n);
  }
  bool IsFrontFacingTo(const Vector3& direction) const { return Dot(normal, direction) <= 0.0f; }
  double SignedDistanceTo(const Vector3& p) const {
    return double(p.x) * normal.x + double(p.y) * normal.y + double(p.z) * normal.z +
           double(equation[3]);
  }
};

// The library's state: the packet and its companions.
EllipsoidCollisionPacket g_Packet = {};
EllipsoidSlideResult g_Result = {};
const EllipsoidSlideResult* g_LastResult = nullptr;  // kept; nothing reads it
// Sets the gap a sweep keeps from what it hits: 200 units give 200 / 100 * 0.005 = 0.01 in
// ellipsoid space.
float g_UnitsPerMetre = 0.0f;
int32_t g_TriangleCount = 0;
const float* g_Triangles = nullptr;
int32_t g_VertexGap = 0;
uint8_t g_CullBackFaces = 0;
// Sweeps already done in the current slide. `CollideAndSlide` only raises it, so
// `CollideEllipsoid` must reset it before each slide.
int32_t g_RecursionDepth = 0;
Vector3 g_Gravity = {};
uint8_t g_GravityPass = 1;
uint8_t g_Slide = 1;

Vector3 SetLength(const Vector3& v, float length) { return v * (length / Length(v)); }
Vector3 Normalised(const Vector3& v) { return v * (1.0f / Length(v)); }

// Reads the sign from the float's bits, so negative zero counts as negative, which a comparison
// with 0 would not show.
uint32_t SignBit(float f) {
  uint32_t bits;
  memcpy(&bits, &f, sizeof(bits));
  return bits & 0x80000000u;
}

// Sweeps the unit sphere against one triangle and records the contact in the packet only if it is
// nearer than the one already there. On equal distances the earlier triangle stays.
void SweepSphereTriangle(EllipsoidCollisionPacket& packet, const Vector3& p1, const Vector3& p2,
                         const Vector3& p3) {
  const CollisionPlane plane = CollisionPlane::FromTriangle(p1, p2, p3);
  if (!plane.IsFrontFacingTo(packet.normalizedVelocity) && g_CullBackFaces == 1) return;

  double t0 = 0.0, t1 = 0.0;
  bool embedded = false;
  const double dist = plane.SignedDistanceTo(packet.basePoint);
  const float nDotV = Dot(plane.normal, packet.velocity);
  if (nDotV == 0.0f) {
    if (std::fabs(dist) >= 1.0) return;
    embedded = true;  // moving parallel inside the plane's reach
    t0 = 0.0;
  } else {
    // The times at which the centre is one unit from the plane on either side. With a distance of
    // 3 and `nDotV` of -4 they are 1 and 0.5, swapped to 0.5 and 1: the sphere first touches the
    // plane halfway through the move. An interval wholly outside 0 to 1 means no contact during
    // this move.
    t0 = (-1.0 - dist) / nDotV;
    t1 = (1.0 - dist) / nDotV;
    if (t0 > t1) std::swap(t0, t1);
    if (t0 > 1.0 || t1 < 0.0) return;
    if (t0 < 0.0) t0 = 0.0;
    if (t0 > 1.0) t0 = 1.0;
  }

  bool found = false;
  float t = 1.0f;
  Vector3 contact = {0.0f, 0.0f, 0.0f};

  if (!embedded) {
    // The point of the sphere that meets the plane first when coming from the normal's side. If it
    // lies inside the triangle, no vertex or edge can be touched earlier, so those tests are
    // skipped.
    const Vector3 planePoint = (packet.basePoint - plane.normal) + packet.velocity * float(t0);
    if (PointInTriangle(planePoint, p1, p2, p3)) {
      found = true;
      t = float(t0);
      contact = planePoint;
    }
  }
  if (!found) {
    const Vector3& velocity = packet.velocity;
    const Vector3& base = packet.basePoint;
    const float velocitySq = Dot(velocity, velocity);
    float root;
    const Vector3* vertices[3] = {&p1, &p2, &p3};
    for (const Vector3* p : vertices) {
      // Solves for the time when the centre is one unit from the vertex. For a vertex 3 ahead and
      // a velocity of 4, the coefficients 16, -24 and 8 give 0.5, with the centre at 2. Passing
      // `t` as the limit lets each later vertex or edge win only with an earlier time.
      const float b = 2.0f * Dot(velocity, base - *p);
      const Vector3 toBase = *p - base;
      const float c = Dot(toBase, toBase) - 1.0f;
      if (LowestQuadraticRoot(velocitySq, b, c, t, &root)) {
        t = root;
        found = true;
        contact = *p;
      }
    }
    const Vector3* edges[3][2] = {{&p1, &p2}, {&p2, &p3}, {&p3, &p1}};
    for (const auto& edge : edges) {
      const Vector3 e = *edge[1] - *edge[0];
      const Vector3 baseToVertex = *edge[0] - base;
      const float edgeSq = Dot(e, e);
      const float edgeDotVel = Dot(e, velocity);
      const float edgeDotB2V = Dot(e, baseToVertex);
      // Treats the edge as an endless line first. A motion parallel to it, or an edge of zero
      // length, makes this 0, and the root search then finds nothing; the vertex tests cover the
      // ends.
      const float a = edgeDotVel * edgeDotVel - edgeSq * velocitySq;
      const float b = 2.0f * edgeSq * Dot(velocity, baseToVertex) - 2.0f * edgeDotVel * edgeDotB2V;
      const float c = edgeSq * (1.0f - Dot(baseToVertex, baseToVertex)) + edgeDotB2V * edgeDotB2V;
      if (LowestQuadraticRoot(a, b, c, t, &root)) {
        // Where the contact lies along the edge, 0 at its first vertex and 1 at its second.
        // Outside that range the sphere met only the line's extension.
        const float f = (edgeDotVel * root - edgeDotB2V) / edgeSq;
        if (f >= 0.0f && f <= 1.0f) {
          t = root;
          found = true;
          contact = *edge[0] + e * f;
        }
      }
    }
  }
  if (!found) return;
  const float distToCollision = t * Length(packet.velocity);
  if (distToCollision < packet.nearestDistance) {
    packet.nearestDistance = distToCollision;
    packet.intersectionPoint = contact;
    packet.foundCollision = 1;
    // The triangle's index is not known here, so -2 tells `CollideWithTriangles` that this
    // triangle has just become the nearest.
    packet.hitIndex = -2;
  }
}

void CollideWithTriangles() {
  EllipsoidCollisionPacket& packet = g_Packet;
  for (int32_t t = 0; t < g_TriangleCount; ++t) {
    const float* first = g_Triangles + size_t(9) * size_t(t);
    const Vector3 p1 = Div({first[0], first[1], first[2]}, packet.eRadius);
    // The gap counts floats beyond a vertex's own three, so 0 means tightly packed vertices.
    const float* second = first + 3 + g_VertexGap;
    const Vector3 p2 = Div({second[0], second[1], second[2]}, packet.eRadius);
    const float* third = first + 6 + 2 * g_VertexGap;
    const Vector3 p3 = Div({third[0], third[1], third[2]}, packet.eRadius);
    SweepSphereTriangle(packet, p1, p2, p3);
    if (packet.hitIndex != -2) continue;
    // Once a floor was met, nearer hits later in the same sweep leave -2.
    if (packet.floorHit == 0) packet.hitIndex = t;
    // A normal with y above 0.5 leans less than 60 degrees from straight up and counts as floor,
    // so the vertex order of the soup matters.
    if (CollisionPlane::FromTriangle(p1, p2, p3).normal.y > 0.5f) packet.floorHit = 1;
  }
}

Vector3 CollideAndSlide(const Vector3& position, const Vector3& velocity) {
  EllipsoidCollisionPacket& packet = g_Packet;
  const float veryCloseDistance = (g_UnitsPerMetre / 100.0f) * 0.005f;
  // Depths 0 to 5 may sweep; at the seventh call the mover stays where the sixth sweep left it.
  if (g_RecursionDepth > 5) return position;

  // Each sweep starts from a fresh packet, except for `eRadius`. The hit fields therefore describe
  // the last sweep only, which is why the first sweep's are copied to `g_Result` below.
  packet.velocity = velocity;
  packet.normalizedVelocity = Normalised(velocity);
  packet.velocityLength = Length(velocity);
  packet.basePoint = position;
  packet.nearestDistance = 10000000.0f;
  packet.hitIndex = -1;
  packet.foundCollision = 0;
  packet.floorHit = 0;
  CollideWithTriangles();
  if (!packet.foundCollision) return position + velocity;

  const Vector3 destination = position + velocity;
  Vector3 newBasePoint = position;
  // Stops one gap short of the contact, so a hit at 0.51 with a gap of 0.01 moves the mover 0.50.
  // The contact point is drawn back by the same amount to keep its place relative to the sphere.
  // Closer than the gap, the mover does not move at all.
  if (packet.nearestDistance >= veryCloseDistance) {
    Vector3 v = SetLength(velocity, packet.nearestDistance - veryCloseDistance);
    // At exactly the gap's distance there is no motion left, and normalising it would divide by
    // zero.
    if (Length(v) == 0.0f) {
      newBasePoint = packet.basePoint;
    } else {
      newBasePoint = packet.basePoint + v;
      v = Normalised(v);
      packet.intersectionPoint = packet.intersectionPoint - v * veryCloseDistance;
    }
  }
  if (g_RecursionDepth == 0) {
    g_Result.hit = 1;
    g_Result.distance = Length(newBasePoint - position);
    g_Result.contactPosition = newBasePoint;
    g_Result.hitIndex = packet.hitIndex;
    g_Result.floorHit = packet.floorHit;
  }
  if (g_Slide == 0) return newBasePoint;

  const Vector3 slideOrigin = packet.intersectionPoint;
  // The plane's normal runs from the contact to the sphere's centre, so edges and vertices deflect
  // the mover as well as faces. With the contact at (0, 0, 0), the centre at (0, 1, 0) and the
  // destination at (3, -1, 0), the destination is projected to (3, 0, 0) and the new velocity
  // keeps only the sideways 3.
  const CollisionPlane slidingPlane =
      CollisionPlane::FromOriginNormal(slideOrigin, Normalised(newBasePoint - slideOrigin));
  const Vector3 newDestination =
      destination - slidingPlane.normal * float(slidingPlane.SignedDistanceTo(destination));
  const Vector3 newVelocity = newDestination - slideOrigin;
  if (Length(newVelocity) < veryCloseDistance) return newBasePoint;
  ++g_RecursionDepth;
  return CollideAndSlide(newBasePoint, newVelocity);
}

}  // namespace

// Finds the smallest root strictly between 0 and `maxR`, leaving `root` untouched on failure. With
// `a` at 0 the divisions give infinities or NaN, which fail both range checks.
bool LowestQuadraticRoot(float a, float b, float c, float maxR, float* root) {
  const float det = b * b - 4.0f * a * c;
  if (det < 0.0f) return false;
  const float s = std::sqrt(det);
  float r1 = (-b - s) / (2.0f * a);
  float r2 = (-b + s) / (2.0f * a);
  if (r1 > r2) std::swap(r1, r2);
  if (r1 > 0.0f && r1 < maxR) {
    *root = r1;
    return true;
  }
  if (r2 > 0.0f && r2 < maxR) {
    *root = r2;
    return true;
  }
  return false;
}

bool PointInTriangle(const Vector3& point, const Vector3& pa, const Vector3& pb,
                     const Vector3& pc) {
  const Vector3 e10 = pb - pa, e20 = pc - pa;
  const float a = Dot(e10, e10), b = Dot(e10, e20), c = Dot(e20, e20);
  const Vector3 vp = point - pa;
  const float d = Dot(vp, e10), e = Dot(vp, e20);
  const float x = d * c - e * b;
  const float y = e * a - d * b;
  const float z = x + y - (a * c - b * b);
  return SignBit(z) != 0 && SignBit(x) == 0 && SignBit(y) == 0;
}

// `eRadius` must be set beforehand. On a miss only `hit` and `finalPosition` are updated; the
// other result fields keep older values.
const EllipsoidSlideResult* CollideEllipsoid(const Vector3& position, const Vector3& velocity) {
  EllipsoidCollisionPacket& packet = g_Packet;
  g_Result.hit = 0;
  packet.r3Position = position;
  packet.r3Velocity = velocity;
  const Vector3 ePosition = Div(position, packet.eRadius);
  const Vector3 eVelocity = Div(velocity, packet.eRadius);
  g_RecursionDepth = 0;
  Vector3 final = CollideAndSlide(ePosition, eVelocity);
  if (g_GravityPass == 1) {
    packet.r3Position = Mul(final, packet.eRadius);
    packet.r3Velocity = g_Gravity;
    // Back at depth 0, a hit in the gravity slide overwrites the first slide's hit data in
    // `g_Result`.
    g_RecursionDepth = 0;
    final = CollideAndSlide(final, Div(g_Gravity, packet.eRadius));
  }
  final = Mul(final, packet.eRadius);
  packet.intersectionPoint = Mul(packet.intersectionPoint, packet.eRadius);
  g_Result.finalPosition = final;
  return &g_Result;
}

void SetupEllipsoidCollision(StaticWorld* world) {
  g_GravityPass = 0;
  g_CullBackFaces = 0;
  g_Slide = 1;
  g_UnitsPerMetre = 200.0f;
  g_Gravity = {0.0f, 0.0f, 0.0f};
  // `soupCount` counts floats, nine to a triangle. Without a world the triangle list is empty, so
  // the query moves freely and reports no hit.
  if (world)
    SetCollisionTriangles(int32_t(world->soupCount / 9u), world->soup, 0);
  else
    SetCollisionTriangles(0, nullptr, 0);
}

int32_t EllipsoidSlideCollision(StaticWorld* world, float fromX, float fromY, float fromZ,
                                float toX, float toY, float toZ, float radiusX, float radiusY,
                                float radiusZ, float heightFactor) {
  const Vector3 radius = {radiusX, radiusY, radiusZ};
  const Vector3 from = Div({fromX, fromY, fromZ}, radius);
  const Vector3 to = Div({toX, toY, toZ}, radius);
  // The soup is divided by this vector alone, the mover by the radii as well. With `radiusY` 20
  // and a height factor of 2, a y of 80 becomes 4 and then 2 in the sweep, so the mover reaches 40
  // units vertically.
  g_Packet.eRadius = {1.0f, heightFactor, 1.0f};
  const EllipsoidSlideResult* result = CollideEllipsoid(from, to - from);
  g_LastResult = result;
  // After a miss the static record still holds the previous query's values.
  if (result->hit == 0) return 0;

  const Vector3 start = Mul(from, radius);
  const Vector3 end = Mul(result->finalPosition, radius);
  StaticSlideResult& out = g_StaticSlideResult;
  out.finalPosition = end;
  out.slideVector = end - start;
  out.floatCount = world ? int32_t(world->soupCount) : 0;
  // The check for negative values keeps the -2 marker from being used as an index; `polygonTag` is
  // then left as it was.
  if (result->hitIndex >= 0 && world && world->soupTags &&
      uint32_t(result->hitIndex) < world->soupCount / 9u)
    out.polygonTag = world->soupTags[result->hitIndex];
  out.floorHit = result->floorHit;
  return 1;
}

const EllipsoidCollisionPacket& GetEllipsoidCollisionPacket() { return g_Packet; }
const EllipsoidSlideResult& GetEllipsoidSlideResult() { return g_Result; }

void SetEllipsoidGravityPass(uint8_t on) { g_GravityPass = on; }
void SetEllipsoidBackFaceCulling(uint8_t on) { g_CullBackFaces = on; }
void SetEllipsoidSlide(uint8_t on) { g_Slide = on; }
void SetEllipsoidUnitsPerMetre(float units) { g_UnitsPerMetre = units; }
void SetEllipsoidGravity(const Vector3& gravity) { g_Gravity = gravity; }
void SetEllipsoidRadius(const Vector3& radius) { g_Packet.eRadius = radius; }
void SetCollisionTriangles(int32_t count, const float* triangles, int32_t vertexGap) {
  // A null pointer forces the count to 0, so the sweep loop never reads through it.
  g_TriangleCount = triangles ? count : 0;
  g_Triangles = triangles;
  g_VertexGap = vertexGap;
}
