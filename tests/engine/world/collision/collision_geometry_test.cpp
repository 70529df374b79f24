// The collision tests against the geometry they stand for, over many turned, scaled and shifted
// placings drawn from fixed seeds: rays against the solid box, oriented boxes against the two
// solids, sphere pairs by their turned centres, the oriented push-out by its steps, polygon
// contacts by segments against the box, the swept sphere's first contact by point-to-triangle
// distances, and the line-of-sight walk step by step. Every answer here is worked out in double
// precision from the placing itself, not from the engine's matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/objects/placement/object_position.h"
#include "engine/world/collision/box_collision.h"
#include "engine/world/collision/ellipsoid_slide.h"
#include "engine/world/collision/object_collision.h"
#include "tests/engine/world/world_test_support.h"

namespace {

using namespace world_test;

struct D3 {
  double x, y, z;
};
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
D3 Of(const Vector3& v) { return {v.x, v.y, v.z}; }

// A turn for row vectors (p' = p R) made of the turns about x, then y, then z, in degrees.
struct Turn {
  double m[3][3];
  D3 Apply(D3 p) const {
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]};
  }
  D3 Undo(D3 p) const {  // by the transpose
    return {p.x * m[0][0] + p.y * m[0][1] + p.z * m[0][2], p.x * m[1][0] + p.y * m[1][1] + p.z * m[1][2],
            p.x * m[2][0] + p.y * m[2][1] + p.z * m[2][2]};
  }
};
Turn Times(const Turn& a, const Turn& b) {
  Turn r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}
Turn Degrees(D3 angles) {
  const double d = M_PI / 180.0;
  const double cx = cos(angles.x * d), sx = sin(angles.x * d), cy = cos(angles.y * d),
               sy = sin(angles.y * d), cz = cos(angles.z * d), sz = sin(angles.z * d);
  const Turn x{{{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}}};
  const Turn y{{{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}}};
  const Turn z{{{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}}};
  return Times(Times(x, y), z);
}
const Turn kNoTurn{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// How an object is placed: its local box, scale factors, angles and position.
struct Placing {
  D3 min, max, scale, angles, position;
};

// The eight corners of the placed box: scaled, turned, moved.
struct Solid {
  D3 corner[8];
};
Solid SolidOf(const Placing& p, D3 at) {
  Solid s;
  const Turn turn = Degrees(p.angles);
  for (int i = 0; i < 8; ++i) {
    const D3 local{(i & 1) ? p.max.x : p.min.x, (i & 2) ? p.max.y : p.min.y, (i & 4) ? p.max.z : p.min.z};
    s.corner[i] = turn.Apply({local.x * p.scale.x, local.y * p.scale.y, local.z * p.scale.z}) + at;
  }
  return s;
}
bool ShadowsMeet(const Solid& a, const Solid& b, D3 axis) {
  double a0 = 1e300, a1 = -1e300, b0 = 1e300, b1 = -1e300;
  for (int i = 0; i < 8; ++i) {
    a0 = std::min(a0, Dot(a.corner[i], axis)), a1 = std::max(a1, Dot(a.corner[i], axis));
    b0 = std::min(b0, Dot(b.corner[i], axis)), b1 = std::max(b1, Dot(b.corner[i], axis));
  }
  return !(a1 < b0 || b1 < a0);
}
// Two boxes (convex solids) meet unless a face normal or an edge-by-edge cross separates them.
bool SolidsMeet(const Solid& a, const Solid& b) {
  const D3 ea[3] = {a.corner[1] - a.corner[0], a.corner[2] - a.corner[0], a.corner[4] - a.corner[0]};
  const D3 eb[3] = {b.corner[1] - b.corner[0], b.corner[2] - b.corner[0], b.corner[4] - b.corner[0]};
  for (int i = 0; i < 3; ++i)
    if (!ShadowsMeet(a, b, ea[i]) || !ShadowsMeet(a, b, eb[i])) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const D3 axis = Cross(ea[i], eb[j]);
      if (Dot(axis, axis) > 1e-12 && !ShadowsMeet(a, b, axis)) return false;
    }
  return true;
}

// The nearest distance >= 0 along the unit ray at which it is on the placed box's surface (the
// far side from inside), or -1.
double RayToSolid(D3 from, D3 direction, const Placing& p) {
  const Turn turn = Degrees(p.angles);
  D3 o = turn.Undo(from - p.position), d = turn.Undo(direction);
  o = {o.x / p.scale.x, o.y / p.scale.y, o.z / p.scale.z};
  d = {d.x / p.scale.x, d.y / p.scale.y, d.z / p.scale.z};
  const double oo[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z};
  const double lo[3] = {p.min.x, p.min.y, p.min.z}, hi[3] = {p.max.x, p.max.y, p.max.z};
  double enter = -1e300, leave = 1e300;
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(dd[a]) < 1e-15) {
      if (oo[a] < lo[a] || oo[a] > hi[a]) return -1;
      continue;
    }
    double t0 = (lo[a] - oo[a]) / dd[a], t1 = (hi[a] - oo[a]) / dd[a];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  if (enter > leave || leave < 0) return -1;
  return enter >= 0 ? enter : leave;
}

// The distance from p to the triangle (a, b, c), by its closest point.
double PointTriangleDistance(D3 p, D3 a, D3 b, D3 c) {
  const D3 ab = b - a, ac = c - a, ap = p - a;
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  D3 q;
  const D3 bp = p - b, cp = p - c;
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp), d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
  if (d1 <= 0 && d2 <= 0)
    q = a;
  else if (d3 >= 0 && d4 <= d3)
    q = b;
  else if (vc <= 0 && d1 >= 0 && d3 <= 0)
    q = a + ab * (d1 / (d1 - d3));
  else if (d6 >= 0 && d5 <= d6)
    q = c;
  else if (vb <= 0 && d2 >= 0 && d6 <= 0)
    q = a + ac * (d2 / (d2 - d6));
  else if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
    q = b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  else
    q = a + ab * (vb / (va + vb + vc)) + ac * (vc / (va + vb + vc));
  const D3 gap = p - q;
  return sqrt(Dot(gap, gap));
}

class CollisionGeometry : public WorldTest {
 protected:
  std::mt19937 rng{20261218};
  float Any(float low, float high) { return std::uniform_real_distribution<float>(low, high)(rng); }

  // Object `number` as a box of the given local bounds, scaled (percent), turned and placed; the
  // placing holds what the record then holds.
  Placing Place(int32_t number, D3 min, D3 max, float scaleLow, float scaleHigh, float turn,
                float reach) {
    ObjectRecord* object = Box(number, {0, 0, 0});
    object->Collision.BoxMin = {float(min.x), float(min.y), float(min.z)};
    object->Collision.BoxMax = {float(max.x), float(max.y), float(max.z)};
    object->Collision.SphereCollision = 0;
    object->Collision.CollisionType = 2;
    const float sx = Any(scaleLow, scaleHigh), sy = Any(scaleLow, scaleHigh), sz = Any(scaleLow, scaleHigh);
    const float ax = Any(-turn, turn), ay = Any(-turn, turn), az = Any(-turn, turn);
    ScaleObject(number, sx, sy, sz);
    RotateObject(number, ax, ay, az);
    PositionObject(number, Any(-reach, reach), Any(-reach, reach), Any(-reach, reach));
    return {Of(object->Collision.BoxMin), Of(object->Collision.BoxMax),
            {sx / 100.0, sy / 100.0, sz / 100.0}, {ax, ay, az}, Of(object->Position.Position)};
  }
};

TEST_F(CollisionGeometry, RaysMeetTurnedScaledBoxesAndInstancesWhereTheSolidIs) {
  int hits = 0;
  for (int round = 0; round < 16; ++round) {
    ASSERT_TRUE(objects_test::MakeBoxObject(1, 1.0f));
    const int32_t target = round % 2 ? 3 : 1;  // the object, or an instance placed on its own
    if (target == 3) objects_test::MakeInstance(3, 1);
    const float sx = Any(50, 350), sy = Any(50, 350), sz = Any(50, 350);
    const float ax = Any(-180, 180), ay = Any(-180, 180), az = Any(-180, 180);
    const D3 at{Any(-5, 5), Any(-5, 5), Any(-5, 5)};
    ScaleObject(target, sx, sy, sz);
    RotateObject(target, ax, ay, az);
    PositionObject(target, float(at.x), float(at.y), float(at.z));
    const Placing placing{{-1, -1, -1}, {1, 1, 1}, {sx / 100.0, sy / 100.0, sz / 100.0}, {ax, ay, az}, at};
    for (int ray = 0; ray < 40; ++ray) {
      SCOPED_TRACE(testing::Message() << "round " << round << " ray " << ray);
      const D3 from{Any(-10, 10), Any(-10, 10), Any(-10, 10)};
      D3 direction = D3{Any(-1.5f, 1.5f), Any(-1.5f, 1.5f), Any(-1.5f, 1.5f)} + at - from;
      direction = direction * (1.0 / sqrt(Dot(direction, direction)));
      const double expected = std::max(0.0, RayToSolid(from, direction, placing));
      const D3 to = from + direction * 100.0;
      const float got = ApiIntersectObject(target, float(from.x), float(from.y), float(from.z),
                                           float(to.x), float(to.y), float(to.z));
      EXPECT_NEAR(got, expected, 1e-3 * std::max(1.0, expected));
      hits += expected > 0;
    }
    ApiDeleteObject3D(1);  // its instance goes with it
  }
  EXPECT_GT(hits, 300);  // most rays aim at the box
}

TEST_F(CollisionGeometry, OrientedBoxesTouchExactlyWhenTheirSolidsMeet) {
  int touching = 0;
  const int rounds = 1500;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    Placing p[2];
    for (int i = 0; i < 2; ++i)
      p[i] = Place(i + 1, {-1 - Any(-0.5f, 0.5f), -1 - Any(-0.5f, 0.5f), -1 - Any(-0.5f, 0.5f)},
                   {1 + Any(-0.9f, 0.9f), 1 + Any(-0.9f, 0.9f), 1 + Any(-0.9f, 0.9f)}, 50, 250, 180, 3);
    const bool meet = SolidsMeet(SolidOf(p[0], p[0].position), SolidOf(p[1], p[1].position));
    const Vector3 at = ObjectAt(1)->Position.Position;
    EXPECT_EQ(OBBCollision(at.x, at.y, at.z, ObjectAt(1), ObjectAt(2)), int(meet));
    EXPECT_EQ(GetObjectCollision(1, 2), int(meet));
    touching += meet;
    ApiDeleteObject3D(1);
    ApiDeleteObject3D(2);
  }
  EXPECT_GT(touching, rounds / 4);
  EXPECT_LT(touching, rounds * 3 / 4);
}

TEST_F(CollisionGeometry, SpheresTouchByTheirTurnedScaledCentresAndMeanRadii) {
  int touching = 0;
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    D3 centre[2];
    double radius[2];
    for (int i = 0; i < 2; ++i) {
      const Placing p = Place(i + 1, {-1, -1, -1}, {1, 1, 1}, 50, 250, 180, 3);
      ObjectRecord* object = ObjectAt(i + 1);
      SetObjectRadius(object, Any(0.5f, 2.5f));
      SetObjectCollisionToSpheres(object);
      object->Collision.Centre = {Any(-1, 1), Any(-1, 1), Any(-1, 1)};
      object->Collision.WorldCentreValid = 0;
      const D3 local = Of(object->Collision.Centre);
      centre[i] = Degrees(p.angles).Apply({local.x * p.scale.x, local.y * p.scale.y, local.z * p.scale.z}) + p.position;
      radius[i] = object->Collision.Radius * (p.scale.x + p.scale.y + p.scale.z) / 3.0;
    }
    const D3 apart = centre[1] - centre[0];
    const double distance = sqrt(Dot(apart, apart));
    const double depth = radius[0] + radius[1] - distance;
    if (std::fabs(depth) > 1e-4) {
      EXPECT_EQ(GetObjectCollision(1, 2), int(depth > 0));
      if (depth > 0) {  // out from a towards b, as deep as they overlap
        const D3 push = apart * (depth / distance);
        EXPECT_NEAR(GetCollisionPushX(), push.x, 1e-4);
        EXPECT_NEAR(GetCollisionPushY(), push.y, 1e-4);
        EXPECT_NEAR(GetCollisionPushZ(), push.z, 1e-4);
      }
      touching += depth > 0;
    }
    ApiDeleteObject3D(1);
    ApiDeleteObject3D(2);
  }
  EXPECT_GT(touching, 200);
}

// The mover a comes from the -x side into a wall b turned about y. The push-out takes back the
// movement across the face of b that a's nearest footprint corner lies beyond, unless a would
// still touch b after that; then the whole movement.
TEST_F(CollisionGeometry, OrientedPushOutTakesBackTheMovementAcrossTheCrossedFace) {
  int contacts = 0, wholeMovement = 0;
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const bool sphereMover = round % 3 == 0;  // a sphere's footprint does not turn
    Placing a = Place(1, {-1 - Any(-0.5f, 0.5f), -1 - Any(-0.5f, 0.5f), -1 - Any(-0.5f, 0.5f)},
                      {1 + Any(-0.5f, 0.5f), 1 + Any(-0.5f, 0.5f), 1 + Any(-0.5f, 0.5f)}, 80, 160, 0, 0);
    RotateObject(1, 0, float(a.angles.y = Any(-90, 90)), 0);
    a.angles.x = a.angles.z = 0;
    Placing b = Place(2, {-1 - Any(-0.5f, 0.5f), -1 - Any(-0.5f, 0.5f), -4 - Any(-0.5f, 0.5f)},
                      {1 + Any(-0.5f, 0.5f), 1 + Any(-0.5f, 0.5f), 4 + Any(-0.5f, 0.5f)}, 80, 160, 0, 0.3f);
    RotateObject(2, 0, float(b.angles.y = Any(-90, 90)), 0);
    b.angles.x = b.angles.z = 0;
    ObjectRecord* mover = ObjectAt(1);
    mover->Collision.CollisionType = sphereMover ? 1 : 2;
    const D3 old{-4.5 + Any(-1, 1), Any(-0.5f, 0.5f), Any(-2, 2)};
    PositionObject(1, float(old.x + 1.5 + Any(-1, 1)), float(old.y + Any(-0.2f, 0.2f)), float(old.z + Any(-1, 1)));
    mover->Position.OldPosition = {float(old.x), float(old.y), float(old.z)};
    const D3 was = Of(mover->Position.OldPosition), now = Of(mover->Position.Position);
    a.position = now;

    const bool hit = SolidsMeet(SolidOf(a, now), SolidOf(b, b.position));
    ASSERT_EQ(CheckObjectBoxCollision(mover, ObjectAt(2)), int(hit));
    if (!hit) {
      ApiDeleteObject3D(1);
      ApiDeleteObject3D(2);
      continue;
    }
    ++contacts;
    // a's footprint: x and z scaled, y not; around its old position.
    const D3 halfA{(a.max.x - a.min.x) * 0.5 * a.scale.x, (a.max.y - a.min.y) * 0.5,
                   (a.max.z - a.min.z) * 0.5 * a.scale.z};
    const Turn turnA = sphereMover ? kNoTurn : Degrees(a.angles);
    const D3 centreA = was + turnA.Apply((a.min + a.max) * 0.5);
    const D3 halfB{(b.max.x - b.min.x) * 0.5 * b.scale.x, (b.max.y - b.min.y) * 0.5 * b.scale.y,
                   (b.max.z - b.min.z) * 0.5 * b.scale.z};
    const Turn turnB = Degrees(b.angles);
    const D3 centreB = b.position + turnB.Apply((b.min + b.max) * 0.5);
    D3 nearest = centreA;
    double nearestDistance = 9999.0;
    for (const D3 corner : {D3{-halfA.x, 0, -halfA.z}, D3{-halfA.x, 0, halfA.z}, D3{halfA.x, 0, -halfA.z},
                            D3{halfA.x, 0, halfA.z}}) {
      const D3 point = centreA + turnA.Apply(corner);
      const double d = std::hypot(point.x - b.position.x, point.z - b.position.z);
      if (d < nearestDistance) nearestDistance = d, nearest = point;
    }
    const D3 c = turnB.Undo(nearest - centreB);
    // The face the corner lies beyond, nearest first: -x (also when inside), +x, -z, +z.
    int face = 0;
    double best = 99999.0;
    const double beyond[4] = {-halfB.x - c.x, c.x - halfB.x, -halfB.z - c.z, c.z - halfB.z};
    for (int f = 0; f < 4; ++f)
      if (beyond[f] >= 0 && std::fabs(beyond[f]) < best) best = std::fabs(beyond[f]), face = f;
    D3 turnedOld = turnB.Undo(was), turnedNew = turnB.Undo(now);
    const double plane[4] = {centreB.x - halfB.x, centreB.x + halfB.x, centreB.z - halfB.z, centreB.z + halfB.z};
    (face < 2 ? turnedOld.x : turnedOld.z) = plane[face];
    (face < 2 ? turnedNew.x : turnedNew.z) = plane[face];
    const D3 movement = now - was;
    const D3 across = movement - turnB.Apply(turnedNew - turnedOld);
    const bool stillTouching = SolidsMeet(SolidOf(a, now - across), SolidOf(b, b.position));
    const D3 push = stillTouching ? movement : across;
    wholeMovement += stillTouching;
    EXPECT_NEAR(GetCollisionPushX(), push.x, 1e-3);
    EXPECT_NEAR(GetCollisionPushY(), push.y, 1e-3);
    EXPECT_NEAR(GetCollisionPushZ(), push.z, 1e-3);
    ApiDeleteObject3D(1);
    ApiDeleteObject3D(2);
  }
  EXPECT_GT(contacts, 500);
  EXPECT_GT(wholeMovement, 50);
  EXPECT_LT(wholeMovement, contacts - 50);
}

// A sphere object against a polygon box: a contact when the boxes touch and one of the five
// short segments through the sphere's position meets the box's faces within its reach.
TEST_F(CollisionGeometry, PolygonContactIsABoxContactWithASegmentMeetingTheFaces) {
  int boxContacts = 0, contacts = 0;
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const Placing p = Place(1, {-1, -1, -1}, {1, 1, 1}, 60, 220, 180, 0);
    SetObjectCollisionToPolygons(ObjectAt(1));
    ObjectRecord* sphere = Box(2, {0, 0, 0});
    const float r = Any(0.3f, 1.7f);
    SetObjectRadius(sphere, r);
    SetObjectCollisionToSpheres(sphere);
    PositionObject(2, Any(-3, 3), Any(-3, 3), Any(-3, 3));
    const D3 at = Of(sphere->Position.Position);
    const Placing q{{-r, -r, -r}, {r, r, r}, {1, 1, 1}, {0, 0, 0}, at};
    bool expected = SolidsMeet(SolidOf(p, p.position), SolidOf(q, at));
    if (expected) {
      ++boxContacts;
      const double c = 0.6 * double(r);
      const struct {
        D3 from, to;
        double reach;
      } segments[5] = {{at - D3{0, r, 0}, at + D3{0, r, 0}, 2.0 * r},
                       {at - D3{0, 0, r}, at + D3{0, 0, r}, 2.0 * r},
                       {at - D3{r, 0, 0}, at + D3{r, 0, 0}, 2.0 * r},
                       {at - D3{c, c, c}, at + D3{c, c, c}, 2 * c},
                       {{at.x - c, at.y - c, at.z + c}, {at.x + c, at.y + c, at.z - c}, 2 * c}};
      expected = false;
      for (const auto& s : segments) {
        const D3 d = s.to - s.from;
        const double t = RayToSolid(s.from, d * (1.0 / sqrt(Dot(d, d))), p);
        if (t >= 0 && t <= s.reach) expected = true;
      }
    }
    // Either way round, the answer names the second object.
    EXPECT_EQ(CheckObjectPairCollision(2, sphere, 1, ObjectAt(1)), expected ? 1 : 0);
    EXPECT_EQ(CheckObjectPairCollision(1, ObjectAt(1), 2, sphere), expected ? 2 : 0);
    contacts += expected;
    ApiDeleteObject3D(1);
    ApiDeleteObject3D(2);
  }
  EXPECT_GT(contacts, 200);
  EXPECT_GT(boxContacts - contacts, 200);  // box contacts the segments do not confirm
}

// Without sliding, a sweep stops 0.01 short (along the velocity) of where the unit sphere first
// comes within 1 of the triangle: a face, an edge or a corner.
TEST_F(CollisionGeometry, ASweptSphereStopsShortOfWhereItFirstComesWithinOneOfTheTriangle) {
  int contacts = 0;
  for (int round = 0; round < 800; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    float triangle[9];
    for (float& f : triangle) f = Any(-3, 3);
    const D3 a{triangle[0], triangle[1], triangle[2]}, b{triangle[3], triangle[4], triangle[5]},
        c{triangle[6], triangle[7], triangle[8]};
    const Vector3 start = {Any(-6, 6), Any(-6, 6), Any(-6, 6)};
    const float stretch = Any(0.5f, 1.5f);
    const Vector3 velocity = {(Any(-2, 2) - start.x) * stretch, (Any(-2, 2) - start.y) * stretch,
                              (Any(-2, 2) - start.z) * stretch};
    const D3 from = Of(start), v = Of(velocity);
    if (PointTriangleDistance(from, a, b, c) < 1.05) continue;  // no starts within reach
    SetEllipsoidGravityPass(0);
    SetEllipsoidBackFaceCulling(0);
    SetEllipsoidSlide(0);
    SetEllipsoidUnitsPerMetre(200);
    SetEllipsoidRadius({1, 1, 1});
    SetCollisionTriangles(1, triangle, 0);
    const EllipsoidSlideResult* result = CollideEllipsoid(start, velocity);

    double first = -1;  // the first time in [0, 1] within 1: sampled, then halved down
    const int samples = 1500;
    for (int i = 1; i <= samples && first < 0; ++i) {
      if (PointTriangleDistance(from + v * (double(i) / samples), a, b, c) > 1.0) continue;
      double low = double(i - 1) / samples, high = double(i) / samples;
      for (int k = 0; k < 50; ++k) {
        const double mid = (low + high) / 2;
        (PointTriangleDistance(from + v * mid, a, b, c) <= 1.0 ? high : low) = mid;
      }
      first = high;
    }
    ASSERT_EQ(result->hit, first >= 0 ? 1 : 0);
    if (first < 0) continue;
    ++contacts;
    EXPECT_NEAR(result->distance, std::max(0.0, first * sqrt(Dot(v, v)) - 0.01), 2e-3);
  }
  SetCollisionTriangles(0, nullptr, 0);
  SetEllipsoidSlide(1);
  EXPECT_GT(contacts, 150);
}

// The line-of-sight walk against the same walk made step by step, one box after another.
TEST_F(CollisionGeometry, LineOfSightMatchesTheWalkStepByStep) {
  struct StaticBox {
    float min[3], max[3];
  };
  int blocked = 0;
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    DeleteStaticCollisionBoxes();
    // Every other round on whole numbers, so that steps land exactly on box faces.
    const bool whole = round % 2 == 0;
    const auto value = [&](float low, float high) {
      const float v = Any(low, high);
      return whole ? std::round(v) : v;
    };
    std::vector<StaticBox> boxes(size_t(1 + int(Any(0, 3.99f))));
    for (StaticBox& box : boxes) {
      for (int axis = 0; axis < 3; ++axis) {
        const float centre = value(-40, 40), half = value(1, 11);
        box.min[axis] = centre - half, box.max[axis] = centre + half;
      }
      AddStaticCollisionBox(box.min[0], box.min[1], box.min[2], box.max[0], box.max[1], box.max[2]);
    }
    const Vector3 start = {value(-50, 50), value(-20, 20), value(-50, 50)};
    const Vector3 end = {value(-50, 50), value(-20, 20), value(-50, 50)};
    const float margin = value(0, 4), divisor = round % 4 == 1 ? 0.0f : value(1, 3);

    const float m = std::fmax(std::fabs(end.x - start.x), std::fabs(end.z - start.z));
    const Vector3 step = {(end.x - start.x) / m, (end.y - start.y) / m, (end.z - start.z) / m};
    int64_t best = -1, firstStepCount = 0;
    Vector3 bestPoint = start, firstStepPoint = start;
    int expected = 0;
    for (const StaticBox& box : boxes) {
      const int64_t steps = int64_t(std::trunc(m) / (divisor <= 0 ? 1.0f : divisor));
      Vector3 point = start;
      for (int64_t k = 0; k < steps; ++k) {
        const Vector3 before = point;
        point = {point.x + step.x, point.y + step.y, point.z + step.z};
        const float p[3] = {point.x, point.y, point.z};
        bool inside = true;
        for (int axis = 0; axis < 3; ++axis)
          inside = inside && p[axis] - margin <= box.max[axis] && p[axis] + margin >= box.min[axis];
        if (!inside) continue;
        if (k == 0)
          firstStepCount = steps - 1, firstStepPoint = before;
        else if (steps - k - 1 > best)
          best = steps - k - 1, bestPoint = before, expected = 1;
        break;
      }
    }
    const Vector3 point = best != -1 && firstStepCount > best ? firstStepPoint : bestPoint;
    EXPECT_EQ(CheckStaticLineOfSight(start.x, start.y, start.z, end.x, end.y, end.z, margin, divisor), expected);
    EXPECT_EQ(GetStaticLineOfSightX(), point.x);
    EXPECT_EQ(GetStaticLineOfSightY(), point.y);
    EXPECT_EQ(GetStaticLineOfSightZ(), point.z);
    blocked += expected;
  }
  EXPECT_GT(blocked, 50);
}

// Two objects of two box limbs each, the second limb offset and turned by its frame matrix, the
// objects turned and placed: a limb pair touches when their solids meet; against any limb the
// answer is the partner limb of the first touching pair, in limb order.
TEST_F(CollisionGeometry, LimbsTouchWhereTheirOffsetTurnedBoxesMeet) {
  int touching = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    Solid limbs[2][2];
    for (int i = 0; i < 2; ++i) {
      const int32_t number = i + 1;
      ASSERT_TRUE(AllocateObject(number, "root"));
      ObjectRecord* object = ObjectAt(number);
      objects_test::MakeBoxMesh(object->RootFrame->Mesh, 1, 1, 1);
      FrameRecord* arm = NewFrameRecord();
      arm->Mesh = NewMeshRecord();
      objects_test::MakeBoxMesh(arm->Mesh, 1, 1, 1);
      const float armTurn = Any(-90, 90);
      const D3 armOffset{Any(2, 4), Any(-1, 1), Any(-1, 1)};
      platform::gfx::Matrix turn, offset;
      platform::gfxutil::MatrixRotationY(&turn, float(armTurn * M_PI / 180));
      platform::gfxutil::MatrixTranslation(&offset, float(armOffset.x), float(armOffset.y), float(armOffset.z));
      platform::gfxutil::MatrixMultiply(&arm->FileMatrix, &turn, &offset);
      arm->Parent = object->RootFrame;
      object->RootFrame->Child = arm;
      ASSERT_TRUE(FinaliseNewObject(number, 1.0f));
      const D3 angles{Any(-180, 180), Any(-180, 180), Any(-180, 180)}, at{Any(-4, 4), Any(-4, 4), Any(-4, 4)};
      RotateObject(number, float(angles.x), float(angles.y), float(angles.z));
      PositionObject(number, float(at.x), float(at.y), float(at.z));
      const Placing whole{{-1, -1, -1}, {1, 1, 1}, {1, 1, 1}, angles, at};
      limbs[i][0] = SolidOf(whole, at);
      const Solid local = SolidOf({{-1, -1, -1}, {1, 1, 1}, {1, 1, 1}, {0, armTurn, 0}, armOffset}, armOffset);
      for (int c = 0; c < 8; ++c) limbs[i][1].corner[c] = Degrees(angles).Apply(local.corner[c]) + at;
    }
    int32_t first = -1;
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) {
        const bool meet = SolidsMeet(limbs[0][a], limbs[1][b]);
        EXPECT_EQ(CheckLimbCollision(1, a, 2, b), meet ? 1 : -1) << a << " " << b;
        if (meet && first == -1) first = b;
      }
    EXPECT_EQ(CheckLimbCollision(1, -1, 2, -1), first);
    touching += first != -1;
    ApiDeleteObject3D(1);
    ApiDeleteObject3D(2);
  }
  EXPECT_GT(touching, 50);
}

}  // namespace
