// Collision slots: each of 25 slots ties a camera or an object to a sphere or an ellipsoid. Each
// drawn frame, before drawing, an active slot sweeps its shape from where the entity stood at the
// end of the last frame to where the program has put it now; on a hit the entity is placed at the
// slid position, or put back. After the frame the current positions become the next start.
#include "engine/bspmap/bsp_world_api.h"
#include "engine/bspmap/bsp_world_module.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"

namespace engine::bspmap {

namespace {

// Keeps a table of slots in g_BSPWorld that stop cameras and objects from passing through the
// loaded map. The set-up calls fill a slot, mark it active and record its start position.
// Processing then reads the entity through the service callbacks, sweeps the shape, and writes a
// corrected position back on a hit. Saving must follow processing, so that the next sweep starts
// from the corrected place. Script calls pick up the outcome afterwards from the hit flag and the
// response vector kept in the slot.
constexpr int kErrorBadSlot = 7154;
constexpr int kCameraEntity = 1;
constexpr int kObjectEntity = 0;
constexpr int kSweepDepthLimit = 5;

// Slots 1 to 24 pass; 0 or 25 raises the runtime error and the caller gives up.
bool CheckSlot(int slot) {
  if (slot < 1 || slot > 24) {
    RunTimeError(kErrorBadSlot);
    return false;
  }
  return true;
}

// Callers that fail this test return quietly or give 0, with no runtime error.
bool LoadedHere() { return g_BSPWorld.worldKind == 3; }

// The first set-up after start forgets whatever the active flags held.
void FirstUse() {
  if (!g_BSPWorld.slotsFirstUse) return;
  for (uint8_t& active : g_BSPWorld.slotActive) active = 0;
  g_BSPWorld.slotsFirstUse = 0;
}

void ReadEntity(const BSPCollisionSlot& slot, float out[3]) {
  const BSPWorldServices& s = g_BSPWorld.services;
  const bool camera = slot.entityKind == kCameraEntity;
  // A service that is not installed leaves a null pointer here, and its coordinate reads as 0.
  float (*x)(int) = camera ? s.cameraX : s.objectX;
  float (*y)(int) = camera ? s.cameraY : s.objectY;
  float (*z)(int) = camera ? s.cameraZ : s.objectZ;
  out[0] = x ? x(slot.entityNumber) : 0.0f;
  // The shape is swept below the entity by heightOffset, and PlaceEntity adds it back: with y 10
  // and offset 2 the sweep runs at 8, and an unchanged result is placed at 10 again.
  out[1] = (y ? y(slot.entityNumber) : 0.0f) - slot.heightOffset;
  out[2] = z ? z(slot.entityNumber) : 0.0f;
}

void PlaceEntity(const BSPCollisionSlot& slot, const float at[3]) {
  const BSPWorldServices& s = g_BSPWorld.services;
  auto place = slot.entityKind == kCameraEntity ? s.positionCamera : s.positionObject;
  if (place) place(slot.entityNumber, at[0], at[1] + slot.heightOffset, at[2]);
}

void SetUpEllipsoid(int slot, int kind, int entity, float rx, float ry, float rz) {
  if (!CheckSlot(slot) || !LoadedHere()) return;
  // Has to come before the slot is activated, because the first call clears every active flag.
  FirstUse();
  BSPCollisionSlot& s = g_BSPWorld.slots[slot];
  // A radius of -1 marks an ellipsoid and makes the sweep take the three radii instead.
  s.radius = -1;
  s.entityKind = kind;
  s.entityNumber = entity;
  s.radii[0] = rx;
  s.radii[1] = ry;
  s.radii[2] = rz;
  g_BSPWorld.slotActive[slot] = 1;
  // Kind and number must be set by now, since the read goes through them. Without this a reused
  // slot would sweep from the previous entity's place.
  StoreBSPSlotOldPosition(slot);
}

// Sphere slots are set up whatever the world kind.
void SetUpSphere(int slot, int kind, int entity, float radius, int response) {
  if (!CheckSlot(slot)) return;
  FirstUse();
  BSPCollisionSlot& s = g_BSPWorld.slots[slot];
  s.radius = radius;
  s.entityKind = kind;
  s.entityNumber = entity;
  s.responseMode = response;
  s.hit = 0;
  g_BSPWorld.slotActive[slot] = 1;
  StoreBSPSlotOldPosition(slot);
}

}  // namespace

// Only threshold and started are written here; clearing the active flags is left to FirstUse.
void ResetBSPCollisionSlotsForConstruction() {
  for (BSPCollisionSlot& slot : g_BSPWorld.slots) {
    slot.threshold = 0.003f;
    slot.started = 0;
  }
}

void StoreBSPSlotOldPosition(int slot) {
  BSPCollisionSlot& s = g_BSPWorld.slots[slot];
  ReadEntity(s, s.oldPosition);
}

void ProcessBSPCollisionSlot(int slot) {
  if (slot < 0 || slot >= kBSPCollisionSlots) return;
  if (g_BSPWorld.map.vertexArray.empty() || !g_BSPWorld.slotActive[slot]) return;
  BSPCollisionSlot& s = g_BSPWorld.slots[slot];
  ReadEntity(s, s.newPosition);
  // The sweep overwrites newPosition with its result, so the wanted position is copied first for
  // the response below.
  const float requested[3] = {s.newPosition[0], s.newPosition[1], s.newPosition[2]};
  // The very first sweep of a slot has no travel: its start is set to the current position,
  // replacing what set-up stored.
  if (!s.started) {
    for (int i = 0; i < 3; ++i) s.oldPosition[i] = s.newPosition[i];
    s.started = 1;
  }
  const float radii[3] = {s.radius == -1 ? s.radii[0] : s.radius,
                          s.radius == -1 ? s.radii[1] : s.radius,
                          s.radius == -1 ? s.radii[2] : s.radius};
  const int hit = BSPEllipsoidCollision(s.oldPosition[0], s.oldPosition[1], s.oldPosition[2],
                                        s.newPosition[0], s.newPosition[1], s.newPosition[2],
                                        radii[0], radii[1], radii[2], s.newPosition,
                                        kSweepDepthLimit, s.threshold);
  // How far the sweep moved the shape from the wanted position: wanted x 5 and slid x 4.5 give
  // -0.5. It is worked out even when the entity is put back instead.
  for (int i = 0; i < 3; ++i) s.response[i] = s.newPosition[i] - requested[i];
  if (hit == 1) {
    // A later miss does not clear the flag; it stays until GetBSPCollisionHit reads it or a sphere
    // set-up resets it.
    s.hit = 1;
    // Response mode 0 slides; any other value returns the entity to where the sweep started.
    PlaceEntity(s, s.responseMode == 0 ? s.newPosition : s.oldPosition);
  }
}

}  // namespace engine::bspmap

using namespace engine::bspmap;

void ProcessBSPCollisionSlots() {
  // Slots run in ascending order, so when two share an entity the later one reads the position
  // after the earlier one's placement.
  for (int slot = 0; slot < kBSPCollisionSlots; ++slot) ProcessBSPCollisionSlot(slot);
}

void SaveBSPCollisionPositions() {
  for (int slot = 0; slot < kBSPCollisionSlots; ++slot)
    if (g_BSPWorld.slotActive[slot]) StoreBSPSlotOldPosition(slot);
}

void ApiProcessBSPCollisionSlots() { ProcessBSPCollisionSlots(); }
void ApiSaveBSPCollisionPositions() { SaveBSPCollisionPositions(); }

void SetBSPCameraCollision(int slot, int camera, float rx, float ry, float rz) {
  SetUpEllipsoid(slot, kCameraEntity, camera, rx, ry, rz);
}
void SetBSPObjectCollision(int slot, int object, float rx, float ry, float rz) {
  SetUpEllipsoid(slot, kObjectEntity, object, rx, ry, rz);
}
void SetBSPCameraCollisionSphere(int slot, int camera, float radius, int response) {
  SetUpSphere(slot, kCameraEntity, camera, radius, response);
}
void SetBSPObjectCollisionSphere(int slot, int object, float radius, int response) {
  SetUpSphere(slot, kObjectEntity, object, radius, response);
}

// Only the active flag changes. Shape, threshold and an unread hit stay in the slot.
void SetBSPCollisionOff(int slot) {
  if (!CheckSlot(slot) || !LoadedHere()) return;
  g_BSPWorld.slotActive[slot] = 0;
}

// Set-up does not touch the threshold, so a value given here outlasts a later set-up of the same
// slot.
void SetBSPCollisionThreshold(int slot, float value) {
  if (!CheckSlot(slot) || !LoadedHere()) return;
  g_BSPWorld.slots[slot].threshold = value;
}

void SetBSPCollisionHeightOffset(int slot, float value) {
  if (!CheckSlot(slot) || !LoadedHere()) return;
  g_BSPWorld.slots[slot].heightOffset = value;
  // The stored start still contains the former offset. Going from 0 to 2 at y 10 would otherwise
  // sweep from 10 to 8, a drop the entity never made.
  StoreBSPSlotOldPosition(slot);
}

// Sweeps at once without advancing the start, so a further sweep before the next save begins at
// the same oldPosition.
void ProcessBSPCollision(int slot) {
  if (!CheckSlot(slot) || !LoadedHere()) return;
  ProcessBSPCollisionSlot(slot);
}

// Reading consumes the hit: a second call returns 0 until another sweep hits.
int GetBSPCollisionHit(int slot) {
  if (!CheckSlot(slot) || !LoadedHere()) return 0;
  BSPCollisionSlot& s = g_BSPWorld.slots[slot];
  if (!s.hit) return 0;
  s.hit = 0;
  return 1;
}

// Unlike the hit flag, the response survives reading and holds until the slot's next sweep.
float GetBSPCollisionX(int slot) {
  return CheckSlot(slot) && LoadedHere() ? g_BSPWorld.slots[slot].response[0] : 0.0f;
}
float GetBSPCollisionY(int slot) {
  return CheckSlot(slot) && LoadedHere() ? g_BSPWorld.slots[slot].response[1] : 0.0f;
}
float GetBSPCollisionZ(int slot) {
  return CheckSlot(slot) && LoadedHere() ? g_BSPWorld.slots[slot].response[2] : 0.0f;
}

void SetBSPCamera(int camera) { g_BSPWorld.cameraNumber = camera; }

void ApiSetBSPCameraCollision(int slot, int camera, float rx, float ry, float rz) {
  SetBSPCameraCollision(slot, camera, rx, ry, rz);
}
void ApiSetBSPObjectCollision(int slot, int object, float rx, float ry, float rz) {
  SetBSPObjectCollision(slot, object, rx, ry, rz);
}
void ApiSetBSPCameraCollisionSphere(int slot, int camera, float radius, int response) {
  SetBSPCameraCollisionSphere(slot, camera, radius, response);
}
void ApiSetBSPObjectCollisionSphere(int slot, int object, float radius, int response) {
  SetBSPObjectCollisionSphere(slot, object, radius, response);
}
void ApiSetBSPCollisionOff(int slot) { SetBSPCollisionOff(slot); }
void ApiSetBSPCollisionThreshold(int slot, float value) { SetBSPCollisionThreshold(slot, value); }
void ApiSetBSPCollisionHeightOffset(int slot, float value) { SetBSPCollisionHeightOffset(slot, value); }
void ApiProcessBSPCollision(int slot) { ProcessBSPCollision(slot); }
int ApiGetBSPCollisionHit(int slot) { return GetBSPCollisionHit(slot); }
float ApiGetBSPCollisionX(int slot) { return GetBSPCollisionX(slot); }
float ApiGetBSPCollisionY(int slot) { return GetBSPCollisionY(slot); }
float ApiGetBSPCollisionZ(int slot) { return GetBSPCollisionZ(slot); }
void ApiSetBSPCamera(int camera) { SetBSPCamera(camera); }
