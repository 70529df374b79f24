#include "engine/objects/placement/object_transform.h"

#include <cmath>
#include <unordered_set>
#include <vector>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/placement/object_position.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;

namespace {

constexpr float kTwoPi = 6.283185258507729f;
constexpr float kHalfPi = 1.5707963705062866f;

float IntoFullTurn(float radians) {
  if (radians < 0.0f) radians += kTwoPi;
  if (radians >= kTwoPi) radians -= kTwoPi;
  return radians;
}

int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

void ClearFrameWorldValues(ObjectRecord* object) {
  for (int32_t i = 0; object->Frames && i < Magnitude(object->FrameCount); ++i)
    if (object->Frames[i]) object->Frames[i]->WorldValuesCurrent = 0;
}

// The frame of `glueObject` that limb `limb` names, or null when the glue no longer holds: the
// object is gone, is an instance, or has no such limb.
FrameRecord* GlueFrame(int32_t glueObject, int32_t limb) {
  if (!ObjectExists(glueObject)) return nullptr;
  ObjectRecord* parent = ObjectAt(glueObject);
  const int64_t index = limb < 0 ? -int64_t(limb) : int64_t(limb);
  if (!parent->Frames || index >= Magnitude(parent->FrameCount)) return nullptr;
  return parent->Frames[index];
}

// One link of a glue chain: the object and the frame of its parent it hangs from.
struct GlueLink {
  ObjectRecord* object;
  ObjectRecord* parent;
  FrameRecord* frame;
};

bool ComputeGluedWorldMatrix(const GlueLink& link) {
  if (link.object->Position.GlueLimb < 0) {
    // Keep the limb's position, drop its rotation for good.
    Matrix& combined = link.frame->CombinedMatrix;
    const float x = combined._41, y = combined._42, z = combined._43;
    gu::MatrixIdentity(&combined);
    combined._41 = x;
    combined._42 = y;
    combined._43 = z;
  }
  ComputeFrameWorldMatrix(link.parent, link.frame, link.frame->Mesh);
  return ComputeObjectWorldMatrix(link.object, link.frame);
}

// Chains of glued objects update from the top, walked without recursion so that a chain as long
// as the object list fits. A chain that comes back to an object already on it is cut there: the
// object met again is placed as if unglued, and the chain below it from that.
bool UpdateWorldMatrixChain(ObjectRecord* object) {
  std::vector<GlueLink> chain;
  std::unordered_set<const ObjectRecord*> onChain;  // filled only for long chains
  constexpr size_t kScanLimit = 16;
  auto seen = [&](const ObjectRecord* o) {
    if (chain.size() <= kScanLimit) {
      for (const GlueLink& link : chain)
        if (link.object == o) return true;
      return false;
    }
    return onChain.count(o) != 0;
  };
  ObjectRecord* top = object;
  bool topGlued = false;
  while (top) {
    const int32_t glueObject = top->Position.GlueObject;
    FrameRecord* frame = glueObject == 0 ? nullptr : GlueFrame(glueObject, top->Position.GlueLimb);
    if (!frame) break;
    ObjectRecord* parent = ObjectAt(glueObject);
    if (parent == top) {  // glued to a limb of its own
      topGlued = true;
      break;
    }
    chain.push_back({top, parent, frame});
    if (chain.size() > kScanLimit) {
      if (onChain.empty())
        for (const GlueLink& link : chain) onChain.insert(link.object);
      else
        onChain.insert(top);
    }
    if (seen(parent)) {
      top = parent;
      break;
    }
    top = parent;
  }
  bool placed = true;
  if (topGlued) {
    GlueLink self{top, top, GlueFrame(top->Position.GlueObject, top->Position.GlueLimb)};
    placed = ComputeGluedWorldMatrix(self);
  } else {
    placed = ComputeObjectWorldMatrix(top, nullptr);
  }
  for (size_t i = chain.size(); i-- > 0;) placed = ComputeGluedWorldMatrix(chain[i]);
  return placed;
}

}  // namespace

float WrapObjectAngle(float angle) {
  for (int step = 0; step < 100; ++step) {
    if (angle < 0.0f) angle += 360.0f;
    if (angle >= 0.0f && angle < 360.0f) return angle;
    if (angle >= 360.0f) angle -= 360.0f;
  }
  return 0.0f;
}

void GetAnglesFromVector(float fromX, float fromY, float fromZ, float toX, float toY, float toZ,
                         float* ax, float* ay, float* az) {
  Vector3 d = {toX - fromX, toY - fromY, toZ - fromZ};
  const float yaw = IntoFullTurn(std::atan2(d.x, d.z));
  Matrix turn;
  gu::MatrixRotationY(&turn, -yaw);
  gu::Vec3TransformCoord(&d, &d, &turn);
  const float pitch = IntoFullTurn(-std::atan2(d.y, d.z));
  *ax = WrapObjectAngle(pitch * kRadiansToDegrees);
  *ay = WrapObjectAngle(yaw * kRadiansToDegrees);
  *az = 0.0f;
}

// Inverts the X, Y, Z product. Past the pole (|m13| above 1, from rounding) y is the pole itself,
// with the same sign asin(-m13) gives next to it.
void GetAnglesFromMatrix(const Matrix* m, Vector3* angles) {
  if (std::fabs(m->_13) > 1.0f) {
    const float pole = m->_13 > 0.0f ? -1.0f : 1.0f;
    *angles = {0.0f, pole * kHalfPi * kRadiansToDegrees, 0.0f};
    return;
  }
  angles->x = std::atan2(m->_23, m->_33) * kRadiansToDegrees;
  angles->y = std::asin(-m->_13) * kRadiansToDegrees;
  angles->z = std::atan2(m->_12, m->_11) * kRadiansToDegrees;
}

void BuildObjectRotationMatrix(ObjectRecord* object) {
  ObjectPositionData& p = object->Position;
  gu::MatrixRotationX(&p.RotationXMatrix, p.Angles.x * kDegreesToRadians);
  gu::MatrixRotationY(&p.RotationYMatrix, p.Angles.y * kDegreesToRadians);
  gu::MatrixRotationZ(&p.RotationZMatrix, p.Angles.z * kDegreesToRadians);
  if (p.RotationOrder == 0) {
    gu::MatrixMultiply(&p.RotationMatrix, &p.RotationXMatrix, &p.RotationYMatrix);
    gu::MatrixMultiply(&p.RotationMatrix, &p.RotationMatrix, &p.RotationZMatrix);
  } else if (p.RotationOrder == 1) {
    gu::MatrixMultiply(&p.RotationMatrix, &p.RotationZMatrix, &p.RotationYMatrix);
    gu::MatrixMultiply(&p.RotationMatrix, &p.RotationMatrix, &p.RotationXMatrix);
  }
}

void UpdateObjectRotation(ObjectRecord* object) {
  if (object->Position.FreeFlight)
    object->Position.RotationMatrix = object->Position.FreeFlightMatrix;
  else
    BuildObjectRotationMatrix(object);
}

namespace {
bool SameVector(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Placed by angles alone, and nothing of it changed since its matrices were made.
bool WorldMatrixStillHolds(const ObjectPositionData& p, const FrameRecord* glueFrame) {
  return p.WorldFromKept && !p.FreeFlight && !p.PivotOn && !(p.Glued && glueFrame) &&
         p.KeptRotationOrder == p.RotationOrder && SameVector(p.KeptPosition, p.Position) &&
         SameVector(p.KeptAngles, p.Angles) && SameVector(p.KeptScale, p.Scale);
}
}  // namespace

bool ComputeObjectWorldMatrix(ObjectRecord* object, const FrameRecord* glueFrame) {
  ObjectPositionData& p = object->Position;
  if (p.WorldMatrixGiven) return true;
  // Nothing moved, so the frames' world values made from this matrix still hold too.
  if (WorldMatrixStillHolds(p, glueFrame)) return true;
  gu::MatrixScaling(&p.ScaleMatrix, p.Scale.x, p.Scale.y, p.Scale.z);
  gu::MatrixTranslation(&p.TranslationMatrix, p.Position.x, p.Position.y, p.Position.z);
  UpdateObjectRotation(object);
  if (p.PivotOn) gu::MatrixMultiply(&p.RotationMatrix, &p.PivotMatrix, &p.RotationMatrix);
  gu::MatrixMultiply(&p.OrientationMatrix, &p.ScaleMatrix, &p.RotationMatrix);
  gu::MatrixMultiply(&p.WorldMatrix, &p.OrientationMatrix, &p.TranslationMatrix);
  if (p.Glued && glueFrame) {
    gu::MatrixMultiply(&p.WorldMatrix, &p.WorldMatrix, &glueFrame->WorldMatrix);
    p.OrientationMatrix = p.WorldMatrix;
    p.OrientationMatrix._41 = p.OrientationMatrix._42 = p.OrientationMatrix._43 = 0.0f;
  }
  p.WorldFromKept = !p.FreeFlight && !p.PivotOn && !(p.Glued && glueFrame);
  p.KeptRotationOrder = p.RotationOrder;
  p.KeptPosition = p.Position;
  p.KeptAngles = p.Angles;
  p.KeptScale = p.Scale;
  ClearFrameWorldValues(object);
  return true;
}

// Skinned meshes place their vertices with the frame matrices themselves.
void ComputeFrameWorldMatrix(const ObjectRecord* object, FrameRecord* frame,
                             const MeshRecord* mesh) {
  if (mesh && mesh->BoneCount > 0) {
    frame->WorldMatrix = object->Position.WorldMatrix;
    return;
  }
  gu::MatrixMultiply(&frame->WorldMatrix, &frame->CombinedMatrix, &object->Position.WorldMatrix);
}

bool UpdateObjectWorldMatrix(ObjectRecord* object) {
  if (!object) return false;
  // Most objects hang from nothing: their chain is themselves.
  if (object->Position.GlueObject == 0) return ComputeObjectWorldMatrix(object, nullptr);
  return UpdateWorldMatrixChain(object);
}

void UpdateObjectAxisVectors(ObjectRecord* object) {
  ObjectPositionData& p = object->Position;
  const Matrix* rotation = &p.FreeFlightMatrix;
  if (!p.FreeFlight) {
    BuildObjectRotationMatrix(object);
    rotation = &p.RotationMatrix;
  }
  const Vector3 look = {0.0f, 0.0f, 1.0f}, up = {0.0f, 1.0f, 0.0f}, right = {1.0f, 0.0f, 0.0f};
  gu::Vec3TransformCoord(&p.LookVector, &look, rotation);
  gu::Vec3TransformCoord(&p.UpVector, &up, rotation);
  gu::Vec3TransformCoord(&p.RightVector, &right, rotation);
}

void SetObjectRotationMode(ObjectRecord* object, int mode) {
  ObjectPositionData& p = object->Position;
  if (mode == 1) {
    if (!p.FreeFlight) {
      BuildObjectRotationMatrix(object);
      p.FreeFlightMatrix = p.RotationMatrix;
    }
    GetAnglesFromMatrix(&p.FreeFlightMatrix, &p.Angles);
  }
  p.FreeFlight = uint8_t(mode);
}

void ResetObjectTransform(int32_t number) {
  PositionObject(number, 0.0f, 0.0f, 0.0f);
  ScaleObject(number, 100.0f, 100.0f, 100.0f);
  RotateObject(number, 0.0f, 0.0f, 0.0f);
}

void PlaceAutoCameraForRadius(float radius) {
  if (g_PlaceAutoCameraFn) g_PlaceAutoCameraFn(0.0f, 0.0f, 0.0f, radius);
}

void UpdateObjectLateRenderFlag(ObjectRecord* object) {
  object->LateRender =
      (object->DrawOnTop || object->Transparent || object->LockedToScreen || object->Blending) ? 1
                                                                                               : 0;
}

void SetObjectTransparencyFlags(ObjectRecord* object, int mode) {
  object->Transparent = (mode == 2 || mode == 3 || mode == 5 || mode == 6) ? 1 : 0;
  object->WaterPlane = mode == 5 ? 1 : 0;
  UpdateObjectLateRenderFlag(object);
}

void NotifyObjectScaled(ObjectRecord* /*object*/) {}

}  // namespace engine::objects
