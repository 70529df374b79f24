// Orientation switches and copies, glue to another object's limb, and the pivot.
#include <cstdlib>

#include "engine/core/core_data.h"
#include "engine/objects/object_api.h"
#include "engine/objects/appearance/object_appearance.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/placement/object_transform.h"
#include "engine/scene/camera_api.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;

namespace {

// Glue mode 1 keeps the limb's number negated: the object follows its position only.
constexpr int32_t kGlueFollowPositionOnly = 1;
// Clears the object's own position, so no offset from the limb remains; other modes leave the
// position as it was.
constexpr int32_t kGlueToLimbOrigin = 2;

// FrameCount can be negative, so its magnitude bounds the limb: with a count of -5, limbs 0 to 4
// pass and 5 gives nullptr. An array slot can itself be null, so callers test the result.
FrameRecord* LimbOf(ObjectRecord* object, int32_t limb) {
  const int32_t count = object->FrameCount < 0 ? -object->FrameCount : object->FrameCount;
  if (!object->Frames || limb < 0 || limb >= count) return nullptr;
  return object->Frames[limb];
}

}  // namespace

// Order 0 is XYZ and 1 is ZYX, as the Api wrappers pass them. Instances are accepted here, unlike
// in the glue and pivot calls.
void SetObjectRotationOrder(int32_t number, int32_t order) {
  if (CheckObjectOrInstance(number)) ObjectAt(number)->Position.RotationOrder = order;
}

void GlueObjectToLimb(int32_t number, int32_t target, int32_t limb, int32_t mode) {
  if (!CheckObject(number) || !CheckObjectAndLimb(target, limb)) return;
  ObjectPositionData& p = ObjectAt(number)->Position;
  p.Glued = 1;
  p.GlueObject = target;
  // The sign carries the mode: limb 3 is stored as -3 in mode 1 and as 3 otherwise. Readers need
  // the absolute value to index the limb, as UnglueObject does.
  p.GlueLimb = mode == kGlueFollowPositionOnly ? -limb : limb;
  if (mode == kGlueToLimbOrigin) p.Position = {0.0f, 0.0f, 0.0f};
}

// The object stays where the limb held it. The glue goes even when its target has gone since,
// so that no number is left to follow.
void UnglueObject(int32_t number) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  ObjectPositionData& p = object->Position;
  if (p.GlueObject > 0 && ObjectExists(p.GlueObject)) {
    UpdateObjectWorldMatrix(object);  // the glue limb's world matrix as it stands now
    if (const FrameRecord* frame = LimbOf(ObjectAt(p.GlueObject), std::abs(p.GlueLimb)))
      p.Position = {frame->WorldMatrix._41, frame->WorldMatrix._42, frame->WorldMatrix._43};
  }
  // Must be read before the fields are cleared below; it limits the final matrix update to objects
  // that had glue to lose.
  const bool wasGlued = p.GlueObject != 0 || p.Glued;
  p.GlueObject = 0;
  p.GlueLimb = 0;
  p.Glued = 0;
  // The earlier update ran with the glue still set; this one runs with it cleared and the new
  // position in place.
  if (wasGlued) UpdateObjectWorldMatrix(object);
}

// Moves the object's current rotation into its pivot and leaves its own rotation at zero. Repeated
// bakes accumulate: a quarter turn baked twice about the same axis makes the pivot a half turn.
void BakeObjectPivot(int32_t number) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  UpdateObjectRotation(object);
  ObjectPositionData& p = object->Position;
  // FreeFlight decides which matrix holds the rotation in force; the other is ignored.
  const Matrix rotation = p.FreeFlight ? p.FreeFlightMatrix : p.RotationMatrix;
  if (!p.PivotOn) {
    p.PivotOn = 1;
    p.PivotMatrix = rotation;
  } else {
    // The new rotation is the first operand and the earlier pivot the second. Matrix products
    // depend on order, so swapping them changes the result for turns about different axes.
    gu::MatrixMultiply(&p.PivotMatrix, &rotation, &p.PivotMatrix);
  }
  // The rotation now lives in the pivot, so flag, angles and matrix are reset together; leaving
  // one would count the turn twice.
  p.FreeFlight = 0;
  p.Angles = {0.0f, 0.0f, 0.0f};
  gu::MatrixIdentity(&p.RotationMatrix);
  UpdateObjectAxisVectors(object);
}

// Position and glue are left alone. Without withPivot the target keeps its own pivot, so two
// objects with different pivots can still face different ways.
void CopyObjectOrientation(int32_t number, int32_t source, bool withPivot) {
  if (!CheckObject(number) || !CheckObject(source)) return;
  ObjectPositionData& to = ObjectAt(number)->Position;
  const ObjectPositionData& from = ObjectAt(source)->Position;
  to.FreeFlight = from.FreeFlight;
  to.FreeFlightMatrix = from.FreeFlightMatrix;
  to.RotationOrder = from.RotationOrder;
  to.Angles = from.Angles;
  to.RotationMatrix = from.RotationMatrix;
  to.WorldFromKept = 0;  // the rotation matrix is the source's now
  to.RotationXMatrix = from.RotationXMatrix;
  to.RotationYMatrix = from.RotationYMatrix;
  to.RotationZMatrix = from.RotationZMatrix;
  to.LookVector = from.LookVector;
  to.UpVector = from.UpVector;
  to.RightVector = from.RightVector;
  if (withPivot) {
    to.PivotOn = from.PivotOn;
    to.PivotMatrix = from.PivotMatrix;
  }
}

// The limb's matrix goes in as a free-flight rotation, with Angles and RotationMatrix left as they
// were. The limb check must come first, since Frames is indexed directly.
void CopyObjectOrientationFromLimb(int32_t number, int32_t source, int32_t limb) {
  if (!CheckObject(number) || !CheckObjectAndLimb(source, limb)) return;
  ObjectPositionData& to = ObjectAt(number)->Position;
  to.FreeFlight = 1;
  to.FreeFlightMatrix = ObjectAt(source)->Frames[limb]->CombinedMatrix;
}

void SetObjectToCameraOrientation(int32_t number) {
  if (!CheckObjectOrInstance(number)) return;
  const int camera = g_ObjectCoreData ? g_ObjectCoreData->CurrentCameraNumber : 0;
  // With no core data the camera number falls back to 0; with no lookup function or no record, the
  // object stays unchanged.
  const CameraRecord* record = g_GetCameraRecordFn ? g_GetCameraRecordFn(camera) : nullptr;
  if (!record) return;
  ObjectPositionData& p = ObjectAt(number)->Position;
  p.LookVector = record->LookVector;
  p.UpVector = record->UpVector;
  p.RightVector = record->RightVector;
  p.FreeFlight = record->FreeFlight;
  // The camera keeps the view's rotation; the object turns the other way round.
  if (!gu::MatrixInverse(&p.FreeFlightMatrix, nullptr, &record->FreeFlightMatrix))
    gu::MatrixIdentity(&p.FreeFlightMatrix);
  p.Angles = record->Angles;
  // The two flags have opposite senses: a RotateXYZ of 0 gives order 1 (ZYX), and any other value
  // gives 0 (XYZ).
  p.RotationOrder = record->RotateXYZ == 0 ? 1 : 0;
}

}  // namespace engine::objects

using namespace engine::objects;

void ApiSetObjectRotationOrderXYZ(int number) { SetObjectRotationOrder(number, 0); }
void ApiSetObjectRotationOrderZYX(int number) { SetObjectRotationOrder(number, 1); }
// Mode 0 follows the limb under its positive number and keeps the object's position.
void ApiGlueObjectToLimb(int number, int target, int limb) {
  GlueObjectToLimb(number, target, limb, 0);
}
void ApiGlueObjectToLimb(int number, int target, int limb, int mode) {
  GlueObjectToLimb(number, target, limb, mode);
}
void ApiUnglueObject(int number) { UnglueObject(number); }
void ApiBakeObjectPivot(int number) { BakeObjectPivot(number); }
void ApiCopyObjectOrientation(int number, int source) {
  CopyObjectOrientation(number, source, false);
}
// The third argument here is a limb of the source, not the pivot switch of CopyObjectOrientation.
void ApiCopyObjectOrientation(int number, int source, int limb) {
  CopyObjectOrientationFromLimb(number, source, limb);
}
void ApiSetObjectToCameraOrientation(int number) { SetObjectToCameraOrientation(number); }
