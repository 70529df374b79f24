// Picking: the ray from the current camera through a point of its view, tested against the
// visible objects of a range of numbers by the exact ray test of the collision code. The pick
// distance and the vector towards the hit stay for the commands that read them.
#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/objects/object_api.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/placement/object_transform.h"
#include "engine/objects/drawing/picking.h"
#include "engine/scene/camera_api.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;

float g_PickDistance = 0.0f;
Vector3 g_PickVector = {0.0f, 0.0f, 0.0f};

namespace {

// Hits at this distance or beyond are not taken.
constexpr float kPickReachLimit = 999999.9f;
// The ray runs this many times the camera-to-far-plane vector from the camera.
constexpr float kRayLengthFactor = 3000.0f;

struct PickRay {
  Vector3 from;  // the camera position
  Vector3 to;
};

// False when there is no current camera, or its view or projection cannot be inverted, or its
// viewport is too small to halve.
bool BuildPickRay(int32_t screenX, int32_t screenY, PickRay* ray) {
  const int camera = g_ObjectCoreData ? g_ObjectCoreData->CurrentCameraNumber : 0;
  const CameraRecord* record = g_GetCameraRecordFn ? g_GetCameraRecordFn(camera) : nullptr;
  if (!record) return false;
  Matrix inverseView, inverseProjection;
  if (!gu::MatrixInverse(&inverseView, nullptr, &record->ViewMatrix) ||
      !gu::MatrixInverse(&inverseProjection, nullptr, &record->ProjectionMatrix))
    return false;

  const auto& viewport = record->Viewport;
  const int32_t halfWidth = int32_t(viewport.width >> 1);
  const int32_t halfHeight = int32_t(viewport.height >> 1);
  if (halfWidth == 0 || halfHeight == 0) return false;
  // In 64 bits: any screen position a program gives, however far off, is a point on the ray.
  const int64_t offsetX = (int64_t(screenX) - int64_t(viewport.x)) - halfWidth;
  const int64_t offsetY = halfHeight - (int64_t(screenY) - int64_t(viewport.y));
  const Vector3 normalised = {float(offsetX) / float(halfWidth),
                              float(offsetY) / float(halfHeight), 1.0f};

  Vector3 inView, farPoint;
  gu::Vec3TransformCoord(&inView, &normalised, &inverseProjection);
  gu::Vec3TransformCoord(&farPoint, &inView, &inverseView);

  // The ray starts at the camera and runs along D = far point - camera. Its end is taken from
  // the camera, so the direction stays D wherever the camera is.
  ray->from = record->Position;
  Vector3 direction, reach;
  gu::Vec3Subtract(&direction, &farPoint, &ray->from);
  gu::Vec3Scale(&reach, &direction, kRayLengthFactor);
  gu::Vec3Add(&ray->to, &ray->from, &reach);
  return true;
}

void KeepPick(const PickRay& ray, float distance) {
  Vector3 direction;
  gu::Vec3Subtract(&direction, &ray.to, &ray.from);
  gu::Vec3Normalize(&direction, &direction);
  g_PickDistance = distance;
  gu::Vec3Scale(&g_PickVector, &direction, distance);
}

}  // namespace

int32_t PickObject(int32_t screenX, int32_t screenY, int32_t first, int32_t last) {
  PickRay ray;
  if (!BuildPickRay(screenX, screenY, &ray)) return 0;
  const auto intersect = GetStaticWorldServices().IntersectObjectRay;
  if (!intersect) return 0;

  float best = kPickReachLimit;
  int32_t found = 0;
  for (int32_t i = 0; g_UsedObjectNumbers && i < g_UsedObjectCount; ++i) {
    const int32_t number = g_UsedObjectNumbers[i];
    if (number < first || number > last) continue;
    if (number <= 0 || number >= g_ObjectListSize) continue;
    ObjectRecord* object = g_Objects[number];
    if (!object || !object->Visible) continue;
    UpdateObjectWorldMatrix(object);
    const float distance =
        intersect(object, ray.from.x, ray.from.y, ray.from.z, ray.to.x, ray.to.y, ray.to.z);
    if (distance > 0.0f && distance < best) {
      best = distance;
      found = number;
    }
  }
  if (found > 0) KeepPick(ray, best);
  return found;
}

void PickScreenPoint(int32_t screenX, int32_t screenY, float distance) {
  PickRay ray;
  if (BuildPickRay(screenX, screenY, &ray)) KeepPick(ray, distance);
}

}  // namespace engine::objects

using namespace engine::objects;

int ApiPickObject(int x, int y, int first, int last) { return PickObject(x, y, first, last); }
void ApiPickScreenPoint(int x, int y, float distance) { PickScreenPoint(x, y, distance); }
float ApiGetPickDistance() { return g_PickDistance; }
float ApiGetPickVectorX() { return g_PickVector.x; }
float ApiGetPickVectorY() { return g_PickVector.y; }
float ApiGetPickVectorZ() { return g_PickVector.z; }
