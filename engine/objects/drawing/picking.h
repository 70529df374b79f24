// Picking objects under a point of the current camera's view (public forms in object_api.h).
#pragma once
#include <cstdint>

#include "engine/objects/records/object_records.h"

namespace engine::objects {

// The distance of the last pick (or the one given to PickScreenPoint) and the vector of that
// length from the camera towards it.
extern float g_PickDistance;
extern Vector3 g_PickVector;

// 0 when nothing in [first, last] is hit, and when there is no current camera to cast from.
int32_t PickObject(int32_t screenX, int32_t screenY, int32_t first, int32_t last);
void PickScreenPoint(int32_t screenX, int32_t screenY, float distance);

}  // namespace engine::objects
