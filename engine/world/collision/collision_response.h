// The automatic collision response of objects and of the camera, and the two per-frame hooks
// the frame sync runs in drawn frames (through the object module's forwarders).
#pragma once
#include <cstdint>

#include "engine/objects/records/object_records.h"

// Mode 0 slides the mover out, 1 stops it at its previous position (stored as mode + 1).
// A positive radius also sets the collision box from it. Returns mode + 1.
int32_t SetAutomaticObjectCollision(engine::objects::ObjectRecord* object, float radius,
                                    int32_t mode);
// Camera 0 to 22,000,000 (7201 above, 7203 for a camera that does not exist). With staticOnly 1
// the camera passes through objects that moved during the frame.
void SetAutomaticCameraCollision(int32_t camera, float radius, int32_t mode, int32_t staticOnly);
void SetAutomaticCameraCollisionBasic(int32_t camera, float radius, int32_t mode);
// The pseudo-object that follows the camera (for tests and the debugger).
const engine::objects::ObjectRecord& GetCameraCollisionObject();

// Early in a drawn frame: the response. Last step of a drawn frame: the old state.
void WorldCollisionAfterUpdate();
void WorldCollisionBeforeUpdate();
