// Object collision commands and tests: spheres by their scaled radii, boxes by the box tests,
// polygons by short rays cast through the other object's position at the polygon object's
// triangles.
#include "engine/world/collision/object_collision.h"

#include <algorithm>
#include <cstring>
#include <cmath>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/object_api.h"
#include "engine/objects/object_list_api.h"
#include "engine/world/collision/box_collision.h"
#include "engine/world/collision/ellipsoid_slide.h"
#include "engine/world/collision/object_ray.h"
#include "engine/world/world_maths.h"

using engine::objects::FrameRecord;
using engine::objects::MeshRecord;
using engine::objects::ObjectCollisionData;
using engine::objects::ObjectRecord;
using platform::gfx::Matrix;
using platform::gfx::Vector3;
using namespace world_maths;
namespace gu = platform::gfxutil;

// Decides whether objects touch and leaves behind how deep the contact is. Queries by number pass
// through the global switch into CheckObjectCollision, which runs a fixed-box test or a pair test
// chosen by both collision types, against one partner or each used object. Answers travel back as
// return values, while the push vector and its valid flag sit in globals that the next test
// overwrites, so they must be read straight after a query. The limb queries bypass that path and
// compare limb boxes directly. The static getters read whatever the last static test or slide left
// in its record.
uint8_t g_CollisionPushValid = 0;

namespace {

// Read by ObjectCollisionIndexed, so it silences GetObjectCollision and GetObjectHit together.
// CheckLimbCollision does not consult it.
uint8_t g_GlobalCollision = 1;

// Frame counts can be negative; the loops over limbs need only their size, so -12 walks 12 frames.
int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

// An instance borrows the frames of its source. World matrices must still be computed with the
// instance itself, or its limbs would land where the source stands.
const ObjectRecord* LimbOwner(const ObjectRecord* object) {
  return object->InstanceSource ? object->InstanceSource : object;
}

// Accepts null, so a failed lookup simply counts as not collidable.
bool Collidable(const ObjectRecord* object) {
  return object && object->Collision.CollisionOn == 1 && !object->Excluded;
}

// The offset is refreshed before it is added, since WorldCentreOffset would otherwise still
// describe an earlier state of the object.
Vector3 CollisionCentreInWorld(ObjectRecord* object) {
  ApiUpdateCollisionCentre(object);
  return object->Position.Position + object->Collision.WorldCentreOffset;
}

// The polygon object p against the other object q: a box contact first, then up to five short
// segments through q's position cast at p's triangles.
bool PolygonContact(ObjectRecord* p, ObjectRecord* q) {
  // The box test spares the costlier triangle casts when the boxes are apart; a negative answer
  // also counts as no contact here.
  if (CheckObjectBoxCollision(p, q) < 1) return false;
  const float r = q->Collision.Radius;
  const Vector3 at = q->Position.Position;
  // The factor brings the diagonals' ends close to the radius: for r = 10, c is 6 and a corner
  // lies about 10.4 from the centre. A radius of 0 gives segments without length, which the ray
  // test rejects, so there is no contact.
  const float c = 0.6f * r;
  struct Segment {
    Vector3 from, to;
    float reach;
  };
  const Segment segments[5] = {
      {at - Vector3{0, r, 0}, at + Vector3{0, r, 0}, 2.0f * r},
      {at - Vector3{0, 0, r}, at + Vector3{0, 0, r}, 2.0f * r},
      {at - Vector3{r, 0, 0}, at + Vector3{r, 0, 0}, 2.0f * r},
      {at - Vector3{c, c, c}, at + Vector3{c, c, c}, 2.0f * c},
      {{at.x - c, at.y - c, at.z + c}, {at.x + c, at.y + c, at.z - c}, 2.0f * c},
  };
  for (const Segment& s : segments) {
    float distance = 0.0f;
    // The cast does not stop at the to-point, so the distance has to be compared with the reach. A
    // hit also rewrites the shared hit details and the checklist rows, even when it lies beyond
    // the reach.
    if (IntersectObjectRayCore(p, s.from.x, s.from.y, s.from.z, s.to.x, s.to.y, s.to.z,
                               &distance) &&
        distance <= s.reach)
      return true;
  }
  return false;
}

}  // namespace

bool GlobalCollisionOn() { return g_GlobalCollision == 1; }
void SetGlobalCollisionOn() { g_GlobalCollision = 1; }
void SetGlobalCollisionOff() { g_GlobalCollision = 0; }

// ---- Commands on one object ---------------------------------------------------------------------

void SetObjectCollisionOn(ObjectRecord* object) {
  if (object) object->Collision.CollisionOn = 1;
}

void SetObjectCollisionOff(ObjectRecord* object) {
  if (!object) return;
  // The response mode is cleared too, so SetObjectCollisionOn alone does not bring automatic
  // response back.
  object->Collision.AutoCollisionMode = 0;
  object->Collision.CollisionOn = 0;
}

void MakeObjectCollisionBox(ObjectRecord* object, float minX, float minY, float minZ, float maxX,
                            float maxY, float maxZ, int32_t rotates) {
  if (!object) return;
  // With this flag at 1, CheckObjectCollision ignores the collision type of its first object and
  // goes straight to the box test.
  object->Collision.FixedBox = 1;
  SetObjectCollisionBoxLimits(object, minX, minY, minZ, maxX, maxY, maxZ, rotates);
}

void DeleteObjectCollisionBox(ObjectRecord* object) {
  // Only the flag goes; the limits stay stored, and the collision type decides again.
  if (object) object->Collision.FixedBox = 0;
}

void SetObjectCollisionToSpheres(ObjectRecord* object) {
  if (!object) return;
  object->Collision.CollisionType = 1;
  // Kept in step with the type: 1 for spheres, 0 in the box and polygon commands.
  object->Collision.SphereCollision = 1;
}

void SetObjectCollisionToBoxes(ObjectRecord* object) {
  if (!object) return;
  object->Collision.CollisionType = 2;
  object->Collision.SphereCollision = 0;
}

void SetObjectCollisionToPolygons(ObjectRecord* object) {
  if (!object) return;
  object->Collision.CollisionType = 3;
  object->Collision.SphereCollision = 0;
}

// The caller must have checked the object. The box is symmetric, so the centre returns to the
// origin: for radius 5 it is -5 + 10 * 0.5 = 0 on each axis.
void SetCollisionBoxFromRadius(ObjectRecord* object, float radius) {
  ObjectCollisionData& c = object->Collision;
  c.BoxMin = {-radius, -radius, -radius};
  c.BoxMax = {radius, radius, radius};
  c.Centre = c.BoxMin + (c.BoxMax - c.BoxMin) * 0.5f;
}

void SetObjectRadius(ObjectRecord* object, float radius) {
  if (!object) return;
  object->Collision.Radius = radius;
  // Only a positive radius rebuilds the box and centre. Zero or a negative value leaves both as
  // they were and is stored as the cull radius as well.
  if (radius > 0.0f)
    SetCollisionBoxFromRadius(object, radius);
  else
    object->Collision.CullRadius = radius;
}

// Returns the stored scaled value without recomputing it; SetObjectRadius changes Radius and
// leaves this one alone.
float GetObjectCollisionRadius(const ObjectRecord* object) {
  return object ? object->Collision.ScaledRadius : 0.0f;
}

// Gives the offset alone; the GetCollisionCentreWorld functions add the object's position to it.
float GetCollisionCentre(ObjectRecord* object, int axis) {
  if (!object) return 0.0f;
  ApiUpdateCollisionCentre(object);
  return Component(object->Collision.WorldCentreOffset, axis);
}

// ---- Tests --------------------------------------------------------------------------------------

float SphereOverlapDepth(const Vector3& centreA, float radiusA, const Vector3& centreB,
                         float radiusB) {
  // Radii 3 and 2 with centres 4 apart overlap by 1. Spheres that just touch give 0, which the
  // pair test treats as no contact.
  const float depth = (radiusA + radiusB) - Length(centreA - centreB);
  return depth > 0.0f ? depth : 0.0f;
}

int32_t CheckObjectPairCollision(int32_t aNumber, ObjectRecord* a, int32_t bNumber,
                                 ObjectRecord* b) {
  if (!a || !b) return 0;
  const int32_t typeA = a->Collision.CollisionType, typeB = b->Collision.CollisionType;
  // The more detailed test wins: polygons over boxes, boxes over spheres. When neither object has
  // type 2 or 3, a's own type decides, and any value other than 1 ends in no contact.
  int32_t type = typeA;
  if (typeA == 3 || typeB == 3)
    type = 3;
  else if (typeA == 2 || typeB == 2)
    type = 2;

  switch (type) {
    case 1: {
      const Vector3 centreA = CollisionCentreInWorld(a);
      const Vector3 centreB = CollisionCentreInWorld(b);
      const Vector3& sa = a->Position.Scale;
      const Vector3& sb = b->Position.Scale;
      // The three scales are averaged so that the shape stays a sphere: radius 10 with scales 1, 2
      // and 3 becomes 10 * 6 / 3 = 20.
      const float radiusA = a->Collision.Radius * (sa.x + sa.y + sa.z) / 3.0f;
      const float radiusB = b->Collision.Radius * (sb.x + sb.y + sb.z) / 3.0f;
      const float depth = SphereOverlapDepth(centreA, radiusA, centreB, radiusB);
      if (!(depth > 0.0f)) return 0;
      // Points from a towards b with the overlap as its length. Centres at x = 0 and x = 4 with
      // radii 3 and 2 give (1, 0, 0).
      g_CollisionPushOut = Unit(centreB - centreA) * depth;
      g_CollisionPushValid = 1;
      return bNumber;
    }
    case 2:
      // Set before the test runs, so the flag alone does not prove a contact; the return value
      // does.
      g_CollisionPushValid = 1;
      return CheckObjectBoxCollision(a, b) > 0 ? bNumber : 0;
    case 3: {
      // The polygon object is tested first; the answer is still the partner the caller named.
      ObjectRecord* polygon = typeA == 3 ? a : b;
      // When both objects are polygon objects, a supplies the triangles and b the position and
      // radius.
      ObjectRecord* other = typeA == 3 ? b : a;
      (void)aNumber;
      // The valid flag is not raised on this path, so it keeps the value the caller gave it.
      return PolygonContact(polygon, other) ? bNumber : 0;
    }
    default:
      return 0;
  }
}

int32_t CheckObjectCollision(int32_t aNumber, ObjectRecord* a, int32_t bNumber, ObjectRecord* b) {
  if (!Collidable(a)) return 0;
  if (b) {
    if (!Collidable(b)) return 0;
    // Starts at 1 for a fixed box and 0 otherwise; the pair test raises it for a sphere contact or
    // a box test, so a polygon contact leaves it at 0.
    g_CollisionPushValid = a->Collision.FixedBox;
    const int32_t answer = a->Collision.FixedBox == 1
                               ? CheckObjectBoxCollision(a, b)
                               : CheckObjectPairCollision(aNumber, a, bNumber, b);
    // The pair test answers with the partner's number, which is folded to 1 here: partner 7 gives
    // 1. Zero and negative answers pass through.
    return answer > 0 ? 1 : answer;
  }

  // Against every object: per axis the largest push of any contact, with its sign.
  Vector3 combined = {0.0f, 0.0f, 0.0f};
  int32_t result = 0;
  const int32_t count = ApiGetUsedObjectCount();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t n = ApiGetUsedObjectNumber(i);
    ObjectRecord* c = ApiFindObjectRecord(n);
    // The object itself is in the list being walked and would otherwise collide with itself.
    if (!c || c == a || !Collidable(c)) continue;
    int32_t answer;
    if (a->Collision.FixedBox == 1) {
      g_CollisionPushValid = 1;
      answer = CheckObjectBoxCollision(a, c);
    } else {
      g_CollisionPushValid = 0;
      answer = CheckObjectPairCollision(aNumber, a, n, c);
    }
    // Later contacts replace earlier ones, so the result is the last touching partner in list
    // order, not the deepest.
    if (answer > 0) result = n;
    // Axes are merged separately: pushes (3, 0, -1) and (-5, 2, 0) combine to (-5, 2, -1). On
    // equal size the earlier push stays.
    if (answer != 0)
      for (int axis = 0; axis < 3; ++axis)
        if (std::fabs(Component(g_CollisionPushOut, axis)) > std::fabs(Component(combined, axis)))
          Component(combined, axis) = Component(g_CollisionPushOut, axis);
  }
  // Each test overwrites the global, so the merged vector is stored only after the loop; without
  // contacts it is zero.
  g_CollisionPushOut = combined;
  return result;
}

int32_t ObjectCollisionIndexed(int32_t a, int32_t b) {
  if (!GlobalCollisionOn()) return 0;
  // A null partner means every object to CheckObjectCollision, so callers check a nonzero b before
  // coming here.
  return CheckObjectCollision(a, ApiFindObjectRecord(a), b, b == 0 ? nullptr : ApiFindObjectRecord(b));
}

int32_t GetObjectCollision(int32_t a, int32_t b) {
  if (!ApiCheckObjectOrInstanceRecord(a)) return 0;
  if (b != 0 && !ApiCheckObjectOrInstanceRecord(b)) return 0;
  return ObjectCollisionIndexed(a, b);
}

int32_t GetObjectHit(int32_t a, int32_t b) {
  ObjectRecord* object = ApiCheckObjectRecord(a);
  if (!object) return 0;
  if (b != 0 && !ApiCheckObjectRecord(b)) return 0;
  // The test runs even while a contact is remembered, because only a result of 0 can re-arm the
  // report.
  const int32_t r = ObjectCollisionIndexed(a, b);
  int32_t& last = object->Collision.LastHit;
  if (last == 0) {
    // For a named partner r is just 1, so b itself is remembered; against all objects r is already
    // the partner's number. While one partner is held, contacts with others return 0 as well.
    if (r > 0) last = b > 0 ? b : r;
    return r > 0 ? r : 0;
  }
  // A contact is reported once; a frame without contact with that partner re-arms it.
  if (r == 0 && (b == last || b == 0)) last = 0;
  return 0;
}

int32_t CheckLimbCollision(int32_t a, int32_t limbA, int32_t b, int32_t limbB) {
  ObjectRecord* objectA = ApiCheckObjectOrInstanceRecord(a);
  if (!objectA) return 0;
  ObjectRecord* objectB = ApiCheckObjectOrInstanceRecord(b);
  if (!objectB) return 0;
  const ObjectRecord* ownerA = LimbOwner(objectA);
  const ObjectRecord* ownerB = LimbOwner(objectB);
  // The limb queries use -1 for no contact, since 0 is a valid limb index.
  if (!ownerA->Frames || !ownerB->Frames) return -1;

  for (int32_t i = 0; i < Magnitude(ownerA->FrameCount); ++i) {
    FrameRecord* frameA = ownerA->Frames[i];
    if (!frameA) continue;
    ApiComputeFrameWorldMatrix(objectA, frameA, frameA->Mesh);
    if (!frameA->Mesh || (limbA != -1 && i != limbA)) continue;
    for (int32_t j = 0; j < Magnitude(ownerB->FrameCount); ++j) {
      FrameRecord* frameB = ownerB->Frames[j];
      if (!frameB) continue;
      ApiComputeFrameWorldMatrix(objectB, frameB, frameB->Mesh);
      if (!frameB->Mesh) continue;
      // Copies: an instance of the same source shares the frames, so each matrix is taken as
      // soon as it is computed.
      ApiComputeFrameWorldMatrix(objectA, frameA, frameA->Mesh);
      Matrix worldA = frameA->WorldMatrix;
      ApiComputeFrameWorldMatrix(objectB, frameB, frameB->Mesh);
      Matrix worldB = frameB->WorldMatrix;
      const Vector3 positionA = Translation(worldA), positionB = Translation(worldB);
      // The position is passed separately, so the translation is cleared to leave only the
      // matrix's rotation and scale.
      worldA._41 = worldA._42 = worldA._43 = 0.0f;
      worldB._41 = worldB._42 = worldB._43 = 0.0f;
      if (LimbBoxCollision(positionA, worldA, frameA->Mesh->Bounds, positionB, worldB,
                           frameB->Mesh->Bounds)) {
        // The answer depends on the request: with limbB at -1 it is the index of the first limb of
        // b touched, with a named limb it is 1.
        if (limbB == -1) return j;
        if (limbB == j) return 1;
      }
    }
  }
  return -1;
}

int32_t GetLimbHit(int32_t a, int32_t limbA, int32_t b, int32_t limbB) {
  ObjectRecord* object = ApiCheckObjectRecord(a);
  if (!object) return -1;
  const int32_t r = CheckLimbCollision(a, limbA, b, limbB);
  int32_t& last = object->Collision.LastHit;
  int32_t answer = -1;
  // Reports only a change of answer: successive results 3, 3, 5, -1, 5 return 3, -1, 5, -1, 5 when
  // nothing was remembered before.
  if (r != -1) answer = (last == -1 || last != r) ? r : -1;
  last = r;
  return answer;
}

// ---- Static collision commands ------------------------------------------------------------------

int32_t GetStaticCollisionHit(float oldMinX, float oldMinY, float oldMinZ, float oldMaxX,
                              float oldMaxY, float oldMaxZ, float newMinX, float newMinY,
                              float newMinZ, float newMaxX, float newMaxY, float newMaxZ) {
  // Cleared so that the X, Y and Z getters return this box test's push instead of an earlier
  // slide's vector.
  g_StaticSlideResult.valid = 0;
  return CheckStaticBoxCollision(oldMinX, oldMinY, oldMinZ, oldMaxX, oldMaxY, oldMaxZ, newMinX,
                                 newMinY, newMinZ, newMaxX, newMaxY, newMaxZ);
}

float GetStaticCollisionX() {
  return g_StaticSlideResult.valid ? g_StaticSlideResult.slideVector.x : GetStaticBoxPushX();
}
float GetStaticCollisionY() {
  return g_StaticSlideResult.valid ? g_StaticSlideResult.slideVector.y : GetStaticBoxPushY();
}
float GetStaticCollisionZ() {
  return g_StaticSlideResult.valid ? g_StaticSlideResult.slideVector.z : GetStaticBoxPushZ();
}
// This getter and the two below read the slide record without looking at its valid flag.
int32_t GetStaticCollisionFlag() { return g_StaticSlideResult.floorHit == 1 ? 1 : 0; }
int32_t GetStaticCollisionFloatCount() { return g_StaticSlideResult.floatCount; }
int32_t GetStaticCollisionPolygonID() { return int32_t(g_StaticSlideResult.polygonTag); }

// ---- Routines nothing calls ---------------------------------------------------------------------

void PositionObjectByCollisionCentre(ObjectRecord* object, float x, float y, float z) {
  if (!object) return;
  ApiUpdateCollisionCentre(object);
  object->Collision.MovedSinceCheck = 1;
  // Solves for the position that puts the centre on the target: for x = 10 and an offset of 2, the
  // object goes to 8. The offset must be refreshed before this, and the world matrix rebuilt after
  // it.
  object->Position.Position = Vector3{x, y, z} - object->Collision.WorldCentreOffset;
  ApiUpdateObjectWorldMatrix(object);
}

float GetCollisionCentreWorldX(ObjectRecord* object) {
  return object ? CollisionCentreInWorld(object).x : 0.0f;
}
float GetCollisionCentreWorldY(ObjectRecord* object) {
  return object ? CollisionCentreInWorld(object).y : 0.0f;
}
float GetCollisionCentreWorldZ(ObjectRecord* object) {
  return object ? CollisionCentreInWorld(object).z : 0.0f;
}

bool BoxesOverlapAt(const Vector3& positionA, const Vector3& minA, const Vector3& maxA,
                    const Vector3& positionB, const Vector3& minB, const Vector3& maxB) {
  // The limits are relative to each position. The comparisons include equality, so boxes spanning
  // 0 to 2 and 2 to 3 on an axis count as overlapping there.
  const Vector3 a0 = positionA + minA, a1 = positionA + maxA;
  const Vector3 b0 = positionB + minB, b1 = positionB + maxB;
  return a0.x <= b1.x && a1.x >= b0.x && a0.y <= b1.y && a1.y >= b0.y && a0.z <= b1.z &&
         a1.z >= b0.z;
}

namespace {

bool RayHitsTriangleWithin(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                           const Vector3& from, const Vector3& direction, float reach) {
  float u, v, d;
  // The direction must have unit length for d to be a distance comparable with the reach.
  return gu::IntersectTri(&p0, &p1, &p2, &from, &direction, &u, &v, &d) && d <= reach;
}

// A triangle of the mesh with a vertex within `reach` of the centre that the ray from the centre
// towards `target` meets within that distance (both in the mesh's space).
bool MeshTouchesSphere(const MeshRecord* mesh, const Vector3& centre, const Vector3& target,
                       float reach) {
  // Positions are copied from the start of each vertex, so a vertex smaller than a Vector3 would
  // be read past its end.
  if (!mesh->Vertices || !mesh->Indices || mesh->VertexSize < sizeof(Vector3)) return false;
  const Vector3 direction = Unit(target - centre);
  const auto position = [mesh](uint32_t i) {
    Vector3 p;
    memcpy(&p, mesh->Vertices + size_t(i) * mesh->VertexSize, sizeof(p));
    return p;
  };
  // An incomplete last triangle is dropped: 8 indices give two triangles and leave two indices
  // unused.
  for (uint32_t t = 0; t + 2 < mesh->IndexCount; t += 3) {
    const uint16_t i0 = mesh->Indices[t], i1 = mesh->Indices[t + 1], i2 = mesh->Indices[t + 2];
    // An index beyond the vertex count skips its triangle before any vertex memory is read.
    if (i0 >= mesh->VertexCount || i1 >= mesh->VertexCount || i2 >= mesh->VertexCount) continue;
    const Vector3 p0 = position(i0), p1 = position(i1), p2 = position(i2);
    const bool near = Length(p0 - centre) <= reach || Length(p1 - centre) <= reach ||
                      Length(p2 - centre) <= reach;
    if (near && RayHitsTriangleWithin(p0, p1, p2, centre, direction, reach)) return true;
  }
  return false;
}

}  // namespace

bool ObjectTouchesSphere(ObjectRecord* object, const Vector3& centre, const Vector3& radii) {
  if (!object) return false;
  // The largest radius stands for all three: radii 2, 5 and 3 are tested as a sphere of 5.
  const float reach = std::max({radii.x, radii.y, radii.z});
  const Vector3 target = CollisionCentreInWorld(object);
  const ObjectRecord* owner = LimbOwner(object);
  for (int32_t i = 0; owner->Frames && i < Magnitude(owner->FrameCount); ++i) {
    FrameRecord* frame = owner->Frames[i];
    if (!frame || !frame->Mesh) continue;
    ApiComputeFrameWorldMatrix(object, frame, frame->Mesh);
    Matrix toLocal;
    // A matrix without an inverse offers no way into the mesh's space, where the vertices are
    // stored, so that limb is passed over.
    if (!gu::MatrixInverse(&toLocal, nullptr, &frame->WorldMatrix)) continue;
    if (MeshTouchesSphere(frame->Mesh, TransformCoord(centre, toLocal),
                          TransformCoord(target, toLocal), reach))
      return true;
  }
  return false;
}

// Like the two getters after it, returns what the last slide stored, with no check of the valid
// flag.
float GetStaticSlideFinalX() { return g_StaticSlideResult.finalPosition.x; }
float GetStaticSlideSpareA() { return g_StaticSlideResult.spare[0]; }
float GetStaticSlideSpareB() { return g_StaticSlideResult.spare[1]; }
