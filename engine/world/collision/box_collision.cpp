// Box tests between objects, between limbs, and against the static boxes.
#include "engine/world/collision/box_collision.h"

#include <cmath>
#include <new>

#include "engine/world/world_maths.h"

using engine::objects::ObjectCollisionData;
using engine::objects::ObjectRecord;
using platform::gfx::Matrix;
using platform::gfx::Vector3;
using namespace world_maths;
namespace gu = platform::gfxutil;

Vector3 g_CollisionPushOut = {};

namespace {

constexpr float kDegrees = 0.017453292f;

// Singly linked, new boxes at the tail, so tests visit them in the order they were added.
struct StaticCollisionBox {
  StaticCollisionBox* next;
  uint32_t reserved;  // always 0
  float minX, minY, minZ, maxX, maxY, maxZ;
};
StaticCollisionBox* g_StaticBoxHead = nullptr;
StaticCollisionBox* g_StaticBoxTail = nullptr;
int32_t g_StaticBoxCount = 0;

Vector3 g_StaticBoxPushOut = {};
Vector3 g_StaticLineOfSightPoint = {};

struct WorldBox {
  Vector3 min, max;
};

// No rotation: position + local box x scale.
WorldBox AxisAlignedBoxAt(const ObjectRecord* object, const Vector3& position) {
  const ObjectCollisionData& c = object->Collision;
  const Vector3& s = object->Position.Scale;
  return {position + Mul(c.BoxMin, s), position + Mul(c.BoxMax, s)};
}

// The case of the six gaps: the smallest wins, ties keep the earlier case (x before y before z,
// the max side before the min side).
int SmallestGapCase(const float (&gap)[6]) {
  int chosen = gap[0] > gap[1] ? 1 : 0;
  float best = gap[chosen];
  for (int k = 2; k < 6; ++k)
    if (gap[k] < best) {
      best = gap[k];
      chosen = k;
    }
  return chosen;
}

}  // namespace

// ---- Object boxes -------------------------------------------------------------------------------

Matrix ObjectBoxRotation(const ObjectRecord* object) {
  const auto& p = object->Position;
  if (p.FreeFlight == 1) return p.FreeFlightMatrix;
  Matrix x, y, z, xy, out;
  gu::MatrixRotationX(&x, p.Angles.x * kDegrees);
  gu::MatrixRotationY(&y, p.Angles.y * kDegrees);
  gu::MatrixRotationZ(&z, p.Angles.z * kDegrees);
  gu::MatrixMultiply(&xy, &x, &y);
  gu::MatrixMultiply(&out, &xy, &z);
  return out;
}

int32_t CheckObjectBoxCollision(ObjectRecord* a, ObjectRecord* b) {
  g_CollisionPushOut = {0.0f, 0.0f, 0.0f};
  return BoxCollisionWithPushOut(a, b);
}

int32_t AABBCollisionPushOut(ObjectRecord* a, ObjectRecord* b) {
  if (!a || !b) return 0;
  const WorldBox boxA = AxisAlignedBoxAt(a, a->Position.Position);
  const WorldBox boxB = AxisAlignedBoxAt(b, b->Position.Position);
  // Strict on every axis: boxes that only touch do not collide.
  if (!(boxB.max.x > boxA.min.x && boxB.max.z > boxA.min.z && boxB.min.x < boxA.max.x &&
        boxB.min.z < boxA.max.z && boxB.max.y > boxA.min.y && boxB.min.y < boxA.max.y))
    return 0;
  if (b->Collision.AutoCollisionArmed == 1) {
    const WorldBox oldA = AxisAlignedBoxAt(a, a->Position.OldPosition);
    const WorldBox oldB = AxisAlignedBoxAt(b, b->Position.OldPosition);
    const float gap[6] = {std::fabs(oldA.max.x - oldB.min.x), std::fabs(oldB.max.x - oldA.min.x),
                          std::fabs(oldA.max.y - oldB.min.y), std::fabs(oldB.max.y - oldA.min.y),
                          std::fabs(oldA.max.z - oldB.min.z), std::fabs(oldB.max.z - oldA.min.z)};
    Vector3& push = g_CollisionPushOut;
    switch (SmallestGapCase(gap)) {
      case 0: push.x = boxA.max.x - boxB.min.x; break;
      case 1: push.x = boxA.min.x - boxB.max.x; break;
      case 2: push.y = boxA.max.y - boxB.min.y; break;
      case 3: push.y = boxA.min.y - boxB.max.y; break;
      case 4: push.z = boxA.max.z - boxB.min.z; break;
      default: push.z = boxA.min.z - boxB.max.z; break;
    }
  }
  return 1;
}

int32_t OBBCollision(float px, float py, float pz, const ObjectRecord* a, const ObjectRecord* b) {
  if (!a || !b) return 0;
  struct Placed {
    Vector3 centre, half;
    Matrix rotation;
  };
  const auto place = [](const ObjectRecord* object, const Vector3& at) {
    const ObjectCollisionData& c = object->Collision;
    const Vector3& scale = object->Position.Scale;
    const Vector3 half = (c.BoxMax - c.BoxMin) * 0.5f;
    Placed placed;
    placed.rotation = ObjectBoxRotation(object);
    placed.half = Mul(half, scale);
    placed.centre = at + TransformCoord(Mul(c.BoxMin + half, scale), placed.rotation);
    return placed;
  };
  const Placed boxA = place(a, {px, py, pz});
  const Placed boxB = place(b, Translation(b->Position.WorldMatrix));
  return OrientedBoxesOverlap(boxA.centre, boxA.half, boxA.rotation, boxB.centre, boxB.half,
                              boxB.rotation)
             ? 1
             : 0;
}

// a is the mover, b the obstacle. The push-out keeps the part of the movement that runs along
// the face of b that a's nearest corner crossed, so the mover slides along that face.
int32_t BoxCollisionWithPushOut(ObjectRecord* a, ObjectRecord* b) {
  if (!a || !b) return 0;
  if (a->Collision.SphereCollision == 1 && b->Collision.SphereCollision == 1)
    return AABBCollisionPushOut(a, b);

  const Vector3 worldA = Translation(a->Position.WorldMatrix);
  const int32_t hit = OBBCollision(worldA.x, worldA.y, worldA.z, a, b);
  if (hit < 1) return hit;

  const ObjectCollisionData& ca = a->Collision;
  const ObjectCollisionData& cb = b->Collision;
  const Vector3& scaleA = a->Position.Scale;
  const Vector3& scaleB = b->Position.Scale;

  const Vector3 unscaledHalfA = (ca.BoxMax - ca.BoxMin) * 0.5f;
  const Vector3 halfA = {unscaledHalfA.x * scaleA.x, unscaledHalfA.y, unscaledHalfA.z * scaleA.z};
  const Matrix rotationA = ca.CollisionType == 1 ? Identity() : ObjectBoxRotation(a);
  const Vector3 centreA =
      a->Position.OldPosition + TransformCoord(ca.BoxMin + unscaledHalfA, rotationA);

  const Vector3 unscaledHalfB = (cb.BoxMax - cb.BoxMin) * 0.5f;
  const Vector3 halfB = Mul(unscaledHalfB, scaleB);
  const Matrix rotationB = cb.CollisionType == 1 ? Identity() : ObjectBoxRotation(b);
  const Vector3 centreB =
      Translation(b->Position.WorldMatrix) + TransformCoord(cb.BoxMin + unscaledHalfB, rotationB);
  Matrix inverseB;
  if (!gu::MatrixInverse(&inverseB, nullptr, &rotationB)) inverseB = Identity();

  const Vector3 movement = a->Position.Position - a->Position.OldPosition;
  Vector3 turnedOld = TransformCoord(a->Position.OldPosition, inverseB);
  Vector3 turnedNew = TransformCoord(a->Position.Position, inverseB);

  // The corner of a's footprint nearest (horizontally) to b's position.
  const Vector3 corners[4] = {{-halfA.x, 0.0f, -halfA.z},
                              {-halfA.x, 0.0f, halfA.z},
                              {halfA.x, 0.0f, -halfA.z},
                              {halfA.x, 0.0f, halfA.z}};
  Vector3 nearest = centreA;
  float nearestDistance = 9999.0f;
  for (const Vector3& corner : corners) {
    const Vector3 point = centreA + TransformCoord(corner, rotationA);
    const float dx = point.x - b->Position.Position.x, dz = point.z - b->Position.Position.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    if (distance < nearestDistance) {
      nearestDistance = distance;
      nearest = point;
    }
  }
  const Vector3 c = TransformCoord(nearest - centreB, inverseB);

  // Which of b's four upright faces the corner lies beyond (a corner inside keeps -x).
  enum Face { kMinusX, kPlusX, kMinusZ, kPlusZ };
  Face face = kMinusX;
  float best = 99999.0f;
  const float hx = halfB.x, hz = halfB.z;
  if (-hx - c.x >= 0.0f && std::fabs(-hx - c.x) < best) best = std::fabs(-hx - c.x);
  if (c.x - hx >= 0.0f && std::fabs(c.x - hx) < best) {
    best = std::fabs(c.x - hx);
    face = kPlusX;
  }
  if (-hz - c.z >= 0.0f && std::fabs(-hz - c.z) < best) {
    best = std::fabs(-hz - c.z);
    face = kMinusZ;
  }
  if (c.z - hz >= 0.0f && std::fabs(c.z - hz) < best) face = kPlusZ;

  switch (face) {
    case kMinusX: turnedOld.x = turnedNew.x = centreB.x - hx; break;
    case kPlusX: turnedOld.x = turnedNew.x = centreB.x + hx; break;
    case kMinusZ: turnedOld.z = turnedNew.z = centreB.z - hz; break;
    case kPlusZ: turnedOld.z = turnedNew.z = centreB.z + hz; break;
  }
  const Vector3 along = TransformCoord(turnedNew - turnedOld, rotationB);
  const Vector3 across = movement - along;
  const Vector3 slid = a->Position.Position - across;
  g_CollisionPushOut = OBBCollision(slid.x, slid.y, slid.z, a, b) ? movement : across;
  return hit;
}

int32_t LimbBoxCollision(const Vector3& positionA, const Matrix& matrixA,
                         const ObjectCollisionData& boundsA, const Vector3& positionB,
                         const Matrix& matrixB, const ObjectCollisionData& boundsB) {
  const Vector3 halfA = (boundsA.BoxMax - boundsA.BoxMin) * 0.5f;
  const Vector3 halfB = (boundsB.BoxMax - boundsB.BoxMin) * 0.5f;
  const Vector3 centreA = positionA + TransformCoord(boundsA.BoxMin + halfA, matrixA);
  const Vector3 centreB = positionB + TransformCoord(boundsB.BoxMin + halfB, matrixB);
  return OrientedBoxesOverlap(centreA, halfA, matrixA, centreB, halfB, matrixB) ? 1 : 0;
}

void AxesFromMatrix(const Matrix& matrix, OrientedBoxAxes* axes) {
  const Vector3 origin = TransformCoord({0.0f, 0.0f, 0.0f}, matrix);
  const Vector3 units[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  for (int i = 0; i < 3; ++i) axes->axis[i] = Unit(TransformCoord(units[i], matrix) - origin);
}

bool OrientedBoxesOverlap(const Vector3& centreA, const Vector3& halfA, const Matrix& matrixA,
                          const Vector3& centreB, const Vector3& halfB, const Matrix& matrixB) {
  OrientedBoxAxes axesA, axesB;
  AxesFromMatrix(matrixA, &axesA);
  AxesFromMatrix(matrixB, &axesB);
  return OBBSeparatingAxisTest(centreA, halfA, axesA, centreB, halfB, axesB) == 1;
}

int32_t OBBSeparatingAxisTest(const Vector3& centreA, const Vector3& halfA,
                              const OrientedBoxAxes& axesA, const Vector3& centreB,
                              const Vector3& halfB, const OrientedBoxAxes& axesB) {
  const float ha[3] = {halfA.x, halfA.y, halfA.z};
  const float hb[3] = {halfB.x, halfB.y, halfB.z};
  float r[3][3], absR[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      r[i][j] = Dot(axesA.axis[i], axesB.axis[j]);
      absR[i][j] = std::fabs(r[i][j]);
    }
  const Vector3 d = centreB - centreA;
  const float t[3] = {Dot(d, axesA.axis[0]), Dot(d, axesA.axis[1]), Dot(d, axesA.axis[2])};

  for (int i = 0; i < 3; ++i) {  // a's axes
    const float rb = hb[0] * absR[i][0] + hb[1] * absR[i][1] + hb[2] * absR[i][2];
    if (std::fabs(t[i]) > ha[i] + rb) return 0;
  }
  for (int j = 0; j < 3; ++j) {  // b's axes
    const float ra = ha[0] * absR[0][j] + ha[1] * absR[1][j] + ha[2] * absR[2][j];
    if (std::fabs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]) > ra + hb[j]) return 0;
  }
  for (int i = 0; i < 3; ++i) {  // a_i x b_j
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      const float ra = ha[i1] * absR[i2][j] + ha[i2] * absR[i1][j];
      const float rb = hb[j1] * absR[i][j2] + hb[j2] * absR[i][j1];
      if (std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]) > ra + rb) return 0;
    }
  }
  return 1;
}

void SetObjectCollisionBoxLimits(ObjectRecord* object, float minX, float minY, float minZ,
                                 float maxX, float maxY, float maxZ, int32_t rotates) {
  if (!object) return;
  ObjectCollisionData& c = object->Collision;
  c.BoxMin = {minX, minY, minZ};
  c.BoxMax = {maxX, maxY, maxZ};
  const uint8_t fixedAxes = rotates == 1 ? 0 : 1;
  c.SphereCollision = fixedAxes;
  c.AutoCollisionArmed = fixedAxes;
}

float GetCollisionPushX() { return g_CollisionPushOut.x; }
float GetCollisionPushY() { return g_CollisionPushOut.y; }
float GetCollisionPushZ() { return g_CollisionPushOut.z; }

// ---- Static boxes -------------------------------------------------------------------------------

int32_t AddStaticCollisionBox(float minX, float minY, float minZ, float maxX, float maxY,
                              float maxZ) {
  auto* box = new (std::nothrow) StaticCollisionBox{nullptr, 0, minX, minY, minZ, maxX, maxY, maxZ};
  if (!box) return 1;
  if (g_StaticBoxTail)
    g_StaticBoxTail->next = box;
  else
    g_StaticBoxHead = box;
  g_StaticBoxTail = box;
  ++g_StaticBoxCount;
  return 1;
}

// Freed one by one in a loop, so a long list cannot exhaust the stack.
void DeleteStaticCollisionBoxes() {
  while (g_StaticBoxHead) {
    StaticCollisionBox* next = g_StaticBoxHead->next;
    delete g_StaticBoxHead;
    g_StaticBoxHead = next;
  }
  g_StaticBoxTail = nullptr;
  g_StaticBoxCount = 0;
}

int32_t StaticCollisionBoxCount() { return g_StaticBoxCount; }

int32_t CheckStaticBoxCollision(float oldMinX, float oldMinY, float oldMinZ, float oldMaxX,
                                float oldMaxY, float oldMaxZ, float newMinX, float newMinY,
                                float newMinZ, float newMaxX, float newMaxY, float newMaxZ) {
  g_StaticBoxPushOut = {0.0f, 0.0f, 0.0f};
  int32_t contact = 0;
  for (const StaticCollisionBox* box = g_StaticBoxHead; box; box = box->next) {
    if (!(box->maxX >= newMinX && box->minX <= newMaxX && box->maxY >= newMinY &&
          box->minY <= newMaxY && box->maxZ >= newMinZ && box->minZ <= newMaxZ))
      continue;
    contact = 1;
    const float gap[6] = {std::fabs(oldMaxX - box->minX), std::fabs(box->maxX - oldMinX),
                          std::fabs(oldMaxY - box->minY), std::fabs(box->maxY - oldMinY),
                          std::fabs(oldMaxZ - box->minZ), std::fabs(box->maxZ - oldMinZ)};
    Vector3& push = g_StaticBoxPushOut;
    switch (SmallestGapCase(gap)) {
      case 0: push.x = newMaxX - box->minX; break;
      case 1: push.x = newMinX - box->maxX; break;
      case 2: push.y = newMaxY - box->minY; break;
      case 3: push.y = newMinY - box->maxY; break;
      case 4: push.z = newMaxZ - box->minZ; break;
      default: push.z = newMinZ - box->maxZ; break;
    }
  }
  return contact;
}

float GetStaticBoxPushX() { return g_StaticBoxPushOut.x; }
float GetStaticBoxPushY() { return g_StaticBoxPushOut.y; }
float GetStaticBoxPushZ() { return g_StaticBoxPushOut.z; }

namespace {
// Whether no later step of a walk can bring the point inside the box. Adding a step never moves
// a coordinate against the step's sign, so a point past the box on an axis it moves away from (or
// outside on an axis it does not move along) stays outside; so does a point with a coordinate that
// is not a number, and one that adding the step no longer moves (float steps stall at large
// coordinates). A walk of a huge or broken segment then ends as soon as its answer is known.
bool WalkCannotEnter(const Vector3& before, const Vector3& point, const Vector3& step,
                     const StaticCollisionBox& box, float margin) {
  if (before.x == point.x && before.y == point.y && before.z == point.z) return true;
  const float p[3] = {point.x, point.y, point.z}, s[3] = {step.x, step.y, step.z};
  const float low[3] = {box.minX, box.minY, box.minZ}, high[3] = {box.maxX, box.maxY, box.maxZ};
  for (int axis = 0; axis < 3; ++axis) {
    const float below = p[axis] - margin, above = p[axis] + margin;
    if (below <= high[axis] && above >= low[axis]) continue;  // inside on this axis
    if (std::isnan(below) || std::isnan(above) || s[axis] == 0.0f || std::isnan(s[axis])) return true;
    if (s[axis] > 0.0f && below > high[axis]) return true;
    if (s[axis] < 0.0f && above < low[axis]) return true;
  }
  return false;
}

// How many steps of a walk certainly end outside the box before it could reach it, when that is
// a long way: each step moves one unit along the dominant axis (x or z), so the distance to the
// box's near face on that axis bounds them. The count stops short of 2^24, where unit steps stop
// moving a float, so that a walk that stalls still stalls.
int64_t FarStepsBeforeBox(const Vector3& start, const Vector3& step, const StaticCollisionBox& box,
                          float margin) {
  constexpr double kFar = 65536.0, kStall = 16777216.0 - 8.0;
  const bool alongX = std::fabs(step.x) == 1.0f;
  if (!alongX && std::fabs(step.z) != 1.0f) return 0;
  const double from = alongX ? start.x : start.z, sign = alongX ? step.x : step.z;
  const double nearFace = sign > 0 ? double(alongX ? box.minX : box.minZ) - margin
                                   : double(alongX ? box.maxX : box.maxZ) + margin;
  const double distance = (nearFace - from) * sign;
  if (!(distance > kFar) || !(std::fabs(from) < kStall)) return 0;
  const double room = sign > 0 ? kStall - from : kStall + from;  // steps before the stall
  return int64_t(std::fmin(distance - 8.0, room));
}
}  // namespace

int32_t CheckStaticLineOfSight(float x0, float y0, float z0, float x1, float y1, float z1,
                               float margin, float stepDivisor) {
  const Vector3 start = {x0, y0, z0};
  g_StaticLineOfSightPoint = {0.0f, 0.0f, 0.0f};
  const float m = std::fmax(std::fabs(x1 - x0), std::fabs(z1 - z0));
  // A segment without horizontal extent makes no steps (and gives no direction to divide by).
  const bool walks = m > 0.0f && std::isfinite(m);
  const Vector3 step = walks ? Vector3{(x1 - x0) / m, (y1 - y0) / m, (z1 - z0) / m} : Vector3{};

  int32_t answer = 0;
  int64_t best = -1, firstStepCount = 0;
  Vector3 bestPoint = start, firstStepPoint = start;
  for (const StaticCollisionBox* box = walks ? g_StaticBoxHead : nullptr; box; box = box->next) {
    const float divisor = stepDivisor <= 0.0f ? 1.0f : stepDivisor;
    const double stepsReal = std::trunc(std::trunc(double(m)) / double(divisor));
    const int64_t steps = stepsReal > 0.0 ? int64_t(std::fmin(stepsReal, 1e9)) : 0;
    // Far free stretches are passed in one move: the point there is computed rather than summed
    // step by step (the same but for rounding), and a box beyond the walk's end is not reached.
    const int64_t skipped = FarStepsBeforeBox(start, step, *box, margin);
    if (skipped >= steps) continue;
    Vector3 point = start;
    if (skipped > 0)
      point = {float(double(start.x) + double(step.x) * double(skipped)),
               float(double(start.y) + double(step.y) * double(skipped)),
               float(double(start.z) + double(step.z) * double(skipped))};
    for (int64_t k = skipped; k < steps; ++k) {
      const Vector3 before = point;
      point = point + step;
      const bool inside = point.x - margin <= box->maxX && point.x + margin >= box->minX &&
                          point.y - margin <= box->maxY && point.y + margin >= box->minY &&
                          point.z - margin <= box->maxZ && point.z + margin >= box->minZ;
      if (!inside) {
        // The rest of the walk cannot enter this box: its answer is already known.
        if (WalkCannotEnter(before, point, step, *box, margin)) break;
        continue;
      }
      const int64_t remaining = steps - k - 1;
      if (k == 0) {
        firstStepCount = remaining;
        firstStepPoint = before;
      } else if (remaining > best) {
        best = remaining;
        bestPoint = before;
        answer = 1;
      }
      break;
    }
  }
  g_StaticLineOfSightPoint = (best != -1 && firstStepCount > best) ? firstStepPoint : bestPoint;
  return answer;
}

float GetStaticLineOfSightX() { return g_StaticLineOfSightPoint.x; }
float GetStaticLineOfSightY() { return g_StaticLineOfSightPoint.y; }
float GetStaticLineOfSightZ() { return g_StaticLineOfSightPoint.z; }

// ---- Accessors ----------------------------------------------------------------------------------

void ClearObjectFixedBox(ObjectRecord* object) {
  if (object) object->Collision.FixedBox = 0;
}
float GetObjectCollisionRadiusValue(const ObjectRecord* object) {
  return object ? object->Collision.Radius : 0.0f;
}
float GetObjectCollisionCentreValue(const ObjectRecord* object, int axis) {
  return object ? Component(object->Collision.Centre, axis) : 0.0f;
}
