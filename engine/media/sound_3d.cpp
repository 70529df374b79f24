// 3D sounds and the listener. Engine units reach the sound layer divided by 100 and come back
// multiplied by 100; every setting is sent deferred and committed by the update.
#include <cmath>

#include "engine/core/runtime_error.h"
#include "engine/media/sound_api.h"
#include "engine/media/sound_state.h"

namespace engine::media {
namespace {
// Positions sounds and the listener in 3D space, keeping the last requested values in g_Sound and
// its records so that the getters can answer without asking the device. Sound commands find their
// record through Check3DSound and then use g_Sound.current. Listener commands store their values
// even when there is no listener interface, and send them only when there is one. SetUpListener
// needs g_Sound.device to exist, and ReleaseListener undoes it.
constexpr float kMinimumMove = 0.09f;  // smaller moves are kept but not sent
constexpr float kDegreesToRadians = 0.017453292f;

// An unready sound layer fails silently, while a bad or unused number raises an error. After true,
// g_Sound.current is the sound asked for.
bool Check3DSound(int number) {
  if (!SoundReady()) return false;
  if (!SoundNumberInRange(number)) {
    RunTimeError(kErrorSoundNumber);
    return false;
  }
  if (!FindSound(number)) {
    RunTimeError(kErrorSoundMissing);
    return false;
  }
  return true;
}

// Has no separate range test: any number not found is reported with the given text. The stored
// value is returned as it is, so a sound placed at 500 reads 5 here and 500 through
// ApiSoundPositionX.
float StoredCoordinate(int number, int axis, const char* missingText) {
  if (!SoundReady()) return 0.0f;
  if (!FindSound(number)) {
    ReportModuleError(missingText);
    return 0.0f;
  }
  const SoundRecord* r = g_Sound.current;
  return axis == 0 ? r->x : axis == 1 ? r->y : r->z;
}
}  // namespace

void SetUpListener() {
  if (audio::Failed(g_Sound.device->QueryListener(&g_Sound.listener))) {
    // A null listener is the mark the other functions test before sending anything.
    g_Sound.listener = nullptr;
    return;
  }
  audio::Sound3DListener* l = g_Sound.listener;
  // One sound unit is one metre, which makes 100 engine units a metre.
  l->SetDistanceFactor(1.0f, audio::kDs3dDeferred);
  l->SetPosition(0, 0, 0, audio::kDs3dDeferred);
  // Faces along +z with +y up, the same result ApiRotateListener gives for three zero angles.
  l->SetOrientation(0, 0, 1, 0, 1, 0, audio::kDs3dDeferred);
  l->SetRolloffFactor(1.0f, audio::kDs3dDeferred);
  l->SetVelocity(0, 0, 0, audio::kDs3dDeferred);
  l->SetDopplerFactor(1.0f, audio::kDs3dDeferred);
}

// Clearing the pointer makes a second call harmless and stops later commands from using the
// released interface.
void ReleaseListener() {
  if (g_Sound.listener) g_Sound.listener->Release();
  g_Sound.listener = nullptr;
}

}  // namespace engine::media

using namespace engine::media;

void ApiPositionSound(int number, float x, float y, float z) {
  if (!Check3DSound(number)) return;
  SoundRecord* r = g_Sound.current;
  if (!r->buffer3d) return;  // a 2D sound stays as it is
  r->x = x / 100.0f;
  r->y = y / 100.0f;
  r->z = z / 100.0f;
  // The distance is measured from the last position sent, not from the last call, so small steps
  // add up. Three moves of 4 engine units along one axis reach 0.04, 0.08 and 0.12, and only the
  // third passes 0.09 and is sent.
  const float dx = r->x - r->committedX, dy = r->y - r->committedY, dz = r->z - r->committedZ;
  if (std::sqrt(dx * dx + dy * dy + dz * dz) > kMinimumMove) {
    r->buffer3d->SetPosition(r->x, r->y, r->z, audio::kDs3dDeferred);
    r->committedX = r->x;
    r->committedY = r->y;
    r->committedZ = r->z;
  }
}

// These answer with the last requested position, including a move too small to have been sent.
float ApiSoundPositionX(int number) { return Check3DSound(number) ? g_Sound.current->x * 100.0f : 0.0f; }
float ApiSoundPositionY(int number) { return Check3DSound(number) ? g_Sound.current->y * 100.0f : 0.0f; }
float ApiSoundPositionZ(int number) { return Check3DSound(number) ? g_Sound.current->z * 100.0f : 0.0f; }

float ApiGetSoundPositionX(int number) {
  return StoredCoordinate(number, 0, "GetSoundPositionX - sound does not exist");
}
float ApiGetSoundPositionY(int number) {
  return StoredCoordinate(number, 1, "GetSoundPositionY - sound does not exist");
}
float ApiGetSoundPositionZ(int number) {
  return StoredCoordinate(number, 2, "GetSoundPositionZ - sound does not exist");
}

// Unlike a sound, the listener has no minimum move: each call is sent.
void ApiPositionListener(float x, float y, float z) {
  if (!SoundReady()) return;
  g_Sound.listenerX = x / 100.0f;
  g_Sound.listenerY = y / 100.0f;
  g_Sound.listenerZ = z / 100.0f;
  if (g_Sound.listener)
    g_Sound.listener->SetPosition(g_Sound.listenerX, g_Sound.listenerY, g_Sound.listenerZ, audio::kDs3dDeferred);
}

void ApiRotateListener(float angleX, float angleY, float angleZ) {
  if (!SoundReady()) return;
  // Angles are kept in degrees as given, without wrapping, so the getters return exactly what was
  // set.
  g_Sound.listenerAngleX = angleX;
  g_Sound.listenerAngleY = angleY;
  g_Sound.listenerAngleZ = angleZ;
  if (!g_Sound.listener) return;
  // R = Rz x Ry x Rx with row-vector rotations (x applied first); front = (0,0,1) R, the third
  // row, top = (0,1,0) R, the second row.
  const float ax = angleX * kDegreesToRadians, ay = angleY * kDegreesToRadians, az = angleZ * kDegreesToRadians;
  const float sx = std::sin(ax), cx = std::cos(ax), sy = std::sin(ay), cy = std::cos(ay);
  const float sz = std::sin(az), cz = std::cos(az);
  const float rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
  const float ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
  const float rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
  // The output must be a different array from both inputs, because it is written while they are
  // still being read; hence the separate rzy.
  auto multiply = [](const float a[3][3], const float b[3][3], float out[3][3]) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  };
  float rzy[3][3], r[3][3];
  multiply(rz, ry, rzy);
  multiply(rzy, rx, r);
  // Front goes first, then top. With angleY 90 and the others 0, front is (1, 0, 0) and top stays
  // (0, 1, 0), apart from rounding.
  g_Sound.listener->SetOrientation(r[2][0], r[2][1], r[2][2], r[1][0], r[1][1], r[1][2], audio::kDs3dDeferred);
}

// The listener getters answer with stored values, so they work without a listener interface;
// before the sound layer is ready they return 0.
float ApiListenerPositionX() { return SoundReady() ? g_Sound.listenerX * 100.0f : 0.0f; }
float ApiListenerPositionY() { return SoundReady() ? g_Sound.listenerY * 100.0f : 0.0f; }
float ApiListenerPositionZ() { return SoundReady() ? g_Sound.listenerZ * 100.0f : 0.0f; }
float ApiListenerAngleX() { return SoundReady() ? g_Sound.listenerAngleX : 0.0f; }
float ApiListenerAngleY() { return SoundReady() ? g_Sound.listenerAngleY : 0.0f; }
float ApiListenerAngleZ() { return SoundReady() ? g_Sound.listenerAngleZ : 0.0f; }

// Reaches only the 3D sounds in the list at the time of the call, and the distance itself is not
// kept. A distance of 2 sets the minimum to 2, within which a sound gets no louder, and the
// maximum to 6000, beyond which it fades no further.
void ApiSetSoundDistanceRange(float distance) {
  if (!SoundReady()) return;
  for (IdListNode* node = g_Sound.sounds.first; node; node = node->next) {
    auto* r = static_cast<SoundRecord*>(node->record);
    if (!r || !r->buffer3d) continue;
    r->buffer3d->SetMinDistance(distance, audio::kDs3dDeferred);
    r->buffer3d->SetMaxDistance(distance * 3000.0f, audio::kDs3dDeferred);
  }
}

// Both reserved values are constant and need no ready sound layer.
float ApiSoundReservedValue1() { return 0.0f; }
float ApiSoundReservedValue2() { return 0.0f; }
