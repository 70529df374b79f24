// The automatic collision response. Every drawn frame, each mover with a response that moved
// since the previous frame is tested against every other collidable object; on contact it is
// pushed out along the test's push-out vector (slide) or put back where the previous frame left
// it (stop), and a mover that is not a sphere has its turn of the frame undone. The camera takes
// part through a pseudo-object that follows its position.
//
// CollisionBeforeUpdate, the last step of a drawn frame, records every object's position, angles
// and free-flight matrix as the old state the next frame's response returns to.
#include "engine/world/collision/collision_response.h"

#include <cmath>
#include <cstring>

#include "engine/core/runtime_error.h"
#include "engine/objects/object_api.h"
#include "engine/objects/object_list_api.h"
#include "engine/scene/camera_api.h"
#include "engine/world/collision/box_collision.h"
#include "engine/world/collision/object_collision.h"
#include "engine/world/world_maths.h"

using engine::objects::ObjectRecord;
using platform::gfx::Vector3;
using namespace world_maths;

namespace {

constexpr int32_t kHighestCameraNumber = 22000000;
constexpr int kErrorCameraNumberIllegal = 7201;
constexpr int kErrorCameraNotFound = 7203;
constexpr int32_t kCameraPseudoNumber = -1;

ObjectRecord g_CameraObject = {};  // not in the object list, never drawn
int32_t g_CameraNumber = 0;
int32_t g_CameraStaticPartnersOnly = 0;
Vector3 g_LastCameraPosition = {};
uint8_t g_OldStateSaved = 0;

bool Responds(const ObjectRecord& object) {
  return object.Collision.CollisionOn == 1 && object.Collision.AutoCollisionMode > 0;
}

// The camera's current position, when the camera can be read.
bool CameraPosition(Vector3* position) {
  bool ready = false;
  CameraRecord* camera = ApiGetCameraRecordForObjects(g_CameraNumber, &ready);
  if (!camera) return false;
  *position = camera->Position;
  return true;
}

// The walk waits on memory rather than on work: the record a few objects ahead is asked for,
// the lines the walks read, while the ones before it are handled.
void PrefetchCollisionRecord(int32_t i, int32_t count) {
  if (i >= count) return;
  const int32_t number = ApiGetUsedObjectNumber(i);
  if (number == kCameraPseudoNumber) return;
  const ObjectRecord* record = ApiFindObjectRecord(number);
  if (!record) return;
  const auto& p = record->Position;
  for (const void* line : {static_cast<const void*>(&record->Collision.CollisionOn),
                           static_cast<const void*>(&record->Collision.AutoCollisionMode),
                           static_cast<const void*>(&p.Position), static_cast<const void*>(&p.OldPosition),
                           static_cast<const void*>(&p.OldFreeFlightMatrix),
                           static_cast<const void*>(&p.FreeFlightMatrix),
                           static_cast<const void*>(&p.FreeFlightMatrix._44)})
    __builtin_prefetch(line, 1, 3);
}

// The walk of movers and of partners: the camera pseudo-object first, then every object in
// creation order.
template <class Visit>
void ForEachCollisionRecord(Visit visit) {
  visit(kCameraPseudoNumber, &g_CameraObject);
  const int32_t count = ApiGetUsedObjectCount();
  constexpr int32_t kAhead = 8;
  for (int32_t i = 0; i < count; ++i) {
    PrefetchCollisionRecord(i + kAhead, count);
    const int32_t number = ApiGetUsedObjectNumber(i);
    ObjectRecord* record = number == kCameraPseudoNumber ? &g_CameraObject
                                                         : ApiFindObjectRecord(number);
    if (record) visit(number, record);
  }
}

void FollowCamera(ObjectRecord& pseudo, const Vector3& position) {
  pseudo.Position.Position = position;
  pseudo.Position.WorldMatrix._41 = position.x;
  pseudo.Position.WorldMatrix._42 = position.y;
  pseudo.Position.WorldMatrix._43 = position.z;
  pseudo.Position.Angles = {0.0f, 0.0f, 0.0f};
}

void RespondToPartners(int32_t moverNumber, ObjectRecord& mover) {
  const bool isCamera = &mover == &g_CameraObject;
  ForEachCollisionRecord([&](int32_t partnerNumber, ObjectRecord* partner) {
    if (isCamera && g_CameraStaticPartnersOnly == 1 &&
        partner->Position.Position != partner->Position.OldPosition)
      return;
    if (partner == &mover || partner->Collision.CollisionOn == 0) return;
    const int32_t r = CheckObjectCollision(moverNumber, &mover, partnerNumber, partner);
    if (r <= 0) return;
    const Vector3 push = {GetCollisionPushX(), GetCollisionPushY(), GetCollisionPushZ()};
    auto& p = mover.Position;
    if (g_CollisionPushValid == 1 && mover.Collision.AutoCollisionMode == 1)
      p.Position = p.Position - push;
    else
      p.Position = p.OldPosition;
    const float turn = std::fabs(p.Angles.y - p.OldAngles.y) +
                       std::fabs(p.Angles.x - p.OldAngles.x) +
                       std::fabs(p.Angles.z - p.OldAngles.z);
    if (turn > 0.0f && mover.Collision.CollisionType != 1) {
      p.Angles = p.OldAngles;
      p.FreeFlightMatrix = p.OldFreeFlightMatrix;
      ApiUpdateObjectAxisVectors(&mover);
    }
    g_CollisionPushValid = 1;
    if (isCamera) {
      bool ready = false;
      if (CameraRecord* camera = ApiGetCameraRecordForObjects(g_CameraNumber, &ready)) {
        camera->Position = p.Position;
        ApiUpdateCameraViewForObjects(g_CameraNumber);
      }
    }
  });
}

// The response mode stored for a command's mode: mode + 1, held at the largest number (a mode
// of INT32_MAX responds as any mode above 0 does).
int32_t ResponseModeFor(int32_t mode) { return mode == INT32_MAX ? INT32_MAX : mode + 1; }

}  // namespace

int32_t SetAutomaticObjectCollision(ObjectRecord* object, float radius, int32_t mode) {
  if (!object) return 0;
  if (radius > 0.0f) {
    object->Collision.Radius = radius;
    SetCollisionBoxFromRadius(object, radius);
  }
  object->Position.OldPosition = object->Position.Position;
  object->Collision.AutoCollisionMode = ResponseModeFor(mode);
  object->Collision.AutoCollisionArmed = 1;
  return object->Collision.AutoCollisionMode;
}

void SetAutomaticCameraCollision(int32_t camera, float radius, int32_t mode, int32_t staticOnly) {
  if (uint32_t(camera) > uint32_t(kHighestCameraNumber)) {
    RunTimeError(kErrorCameraNumberIllegal);
    return;
  }
  bool ready = false;
  CameraRecord* record = ApiGetCameraRecordForObjects(camera, &ready);
  if (!ready) return;  // the object module has not been handed the camera getter yet
  if (!record) {
    RunTimeError(kErrorCameraNotFound);
    return;
  }
  g_CameraStaticPartnersOnly = staticOnly;
  g_CameraNumber = camera;

  memset(&g_CameraObject, 0, sizeof(g_CameraObject));
  // Unit scale: the box tests scale the box by the record's scale, and a cleared scale would
  // shrink the camera's box to a point.
  g_CameraObject.Position.Scale = {1.0f, 1.0f, 1.0f};
  auto& c = g_CameraObject.Collision;
  c.Radius = radius;
  SetCollisionBoxFromRadius(&g_CameraObject, radius);
  c.BoxMin.y *= 3.3f;  // the camera's box is 3.3 times taller than wide
  c.BoxMax.y *= 3.3f;
  c.CollisionOn = 1;
  c.CollisionType = 2;
  c.SphereCollision = 1;
  c.AutoCollisionMode = ResponseModeFor(mode);
  g_CameraObject.Visible = 0;

  const Vector3 position = record->Position;
  g_CameraObject.Position.OldPosition = position;
  g_CameraObject.Position.Position = position;
  g_LastCameraPosition = position;
}

void SetAutomaticCameraCollisionBasic(int32_t camera, float radius, int32_t mode) {
  SetAutomaticCameraCollision(camera, radius, mode, 0);
}

const ObjectRecord& GetCameraCollisionObject() { return g_CameraObject; }

void WorldCollisionBeforeUpdate() {
  if (!GlobalCollisionOn()) return;
  ForEachCollisionRecord([](int32_t, ObjectRecord* record) {
    if (Responds(*record)) {
      record->Collision.MovedSinceCheck = 0;
      Vector3 position;
      if (record == &g_CameraObject && CameraPosition(&position)) {
        FollowCamera(*record, position);
        g_LastCameraPosition = position;
      }
    }
    auto& p = record->Position;
    p.OldPosition = p.Position;
    p.OldAngles = p.Angles;
    // Most objects never fly free: their matrix is the one kept, and its lines stay clean.
    if (memcmp(&p.OldFreeFlightMatrix, &p.FreeFlightMatrix, sizeof(p.FreeFlightMatrix)) != 0)
      p.OldFreeFlightMatrix = p.FreeFlightMatrix;
  });
  g_OldStateSaved = 1;
}

void WorldCollisionAfterUpdate() {
  // The saved state is used up by every drawn frame, also while collision is off, so that the
  // first frame after it comes back finds none to return to.
  const bool saved = g_OldStateSaved == 1;
  g_OldStateSaved = 0;
  if (!GlobalCollisionOn() || !saved) return;
  ForEachCollisionRecord([](int32_t number, ObjectRecord* mover) {
    if (!Responds(*mover)) return;
    Vector3 position;
    if (mover == &g_CameraObject && CameraPosition(&position)) {
      FollowCamera(*mover, position);
      if (position != g_LastCameraPosition) mover->Collision.MovedSinceCheck = 1;
    }
    if (mover->Collision.MovedSinceCheck != 1) return;
    RespondToPartners(number, *mover);
  });
}
