// A walk as a game makes one: a camera with a collision slot, each frame moved 8 map units
// along its direction and 6 down, through the module's own slot processing (with cameras of
// the test's own in place of the camera module), and judged by the test's reader of the map
// file: never inside a solid brush, never held on a floor where there is room to move.
#pragma once
#include <cmath>

#include "engine/bspmap/bsp_world_api.h"
#include "engine/core/module_entries.h"
#include "tests/engine/bspmap/bsp_fixtures.h"
#include "bench/map_view/map_file_reader.h"

namespace bsp_test {

using map_reader::GravityWalkJudge;
using map_reader::MapFileReader;
using map_reader::P3;

constexpr float kEngineUnit = 0.029f;  // engine units per map unit

// The shapes of a player: a sphere of the camera slot's size, and an ellipsoid 15 wide and 28
// high (half-axes, map units; z up).
struct WalkShape {
  const char* name;
  P3 radii;
};
constexpr WalkShape kWalkSphere = {"sphere", {17.24, 17.24, 17.24}};
constexpr WalkShape kWalkEllipsoid = {"ellipsoid", {15, 15, 28}};

// The test's cameras, read and placed by the module's slots through its service table.
inline float g_WalkCamera[3][3];
inline void UseWalkCameras() {
  BSPWorldServices& s = g_BSPWorld.services;
  s.cameraX = [](int c) { return g_WalkCamera[c][0]; };
  s.cameraY = [](int c) { return g_WalkCamera[c][1]; };
  s.cameraZ = [](int c) { return g_WalkCamera[c][2]; };
  s.positionCamera = [](int c, float x, float y, float z) {
    g_WalkCamera[c][0] = x;
    g_WalkCamera[c][1] = y;
    g_WalkCamera[c][2] = z;
  };
  g_BSPWorld.worldKind = 3;  // the slot commands act for maps of this module
}
inline void PlaceWalkCamera(int camera, const P3& map) {
  g_WalkCamera[camera][0] = float(map[0]) * kEngineUnit;
  g_WalkCamera[camera][1] = float(map[2]) * kEngineUnit;
  g_WalkCamera[camera][2] = float(map[1]) * kEngineUnit;
}
inline P3 WalkCameraAt(int camera) {
  return {g_WalkCamera[camera][0] / kEngineUnit, g_WalkCamera[camera][2] / kEngineUnit,
          g_WalkCamera[camera][1] / kEngineUnit};
}

struct WalkResult {
  int inside = 0;  // frames that ended inside a solid brush (GravityWalkJudge)
  int held = 0;    // frames held on a floor with room to move
  double along = 0;  // horizontal distance walked
  double deepest = 0;
  P3 end{};
  int firstInside = -1, firstHeld = -1;
  std::vector<double> steps;  // horizontal distance of each frame
};

// Walks the shape from `start` (its centre, map units) in the map direction `angle` for
// `frames` frames: slot 1 (camera 1) for a sphere, slot 2 (camera 2) for an ellipsoid.
inline WalkResult GravityWalk(const MapFileReader& reader, const WalkShape& shape, const P3& start,
                              double angle, int frames = 100) {
  const bool sphere = shape.radii[0] == shape.radii[2];
  const int slot = sphere ? 1 : 2, camera = slot;
  PlaceWalkCamera(camera, start);
  if (sphere) {
    SetBSPCameraCollisionSphere(slot, camera, float(shape.radii[0]) * kEngineUnit, 0);
  } else {
    SetBSPCameraCollision(slot, camera, float(shape.radii[0]) * kEngineUnit,
                          float(shape.radii[2]) * kEngineUnit, float(shape.radii[1]) * kEngineUnit);
  }
  ProcessBSPCollision(slot);  // a slot's first frame only takes the position
  SaveBSPCollisionPositions();
  const P3 along = {8 * std::cos(angle), 8 * std::sin(angle), 0};
  const GravityWalkJudge judge(reader, shape.radii, along, start);
  WalkResult result;
  P3 at = WalkCameraAt(camera);
  for (int frame = 0; frame < frames; ++frame) {
    PlaceWalkCamera(camera, {at[0] + along[0], at[1] + along[1], at[2] - 6});
    ProcessBSPCollision(slot);
    SaveBSPCollisionPositions();
    const P3 next = WalkCameraAt(camera);
    const double step = std::hypot(next[0] - at[0], next[1] - at[1]);
    result.steps.push_back(step);
    result.along += step;
    double depth;
    if (judge.Inside(next, &depth)) {
      if (result.firstInside < 0) result.firstInside = frame;
      ++result.inside;
    }
    result.deepest = std::max(result.deepest, depth);
    if (judge.Held(at, next)) {
      if (result.firstHeld < 0) result.firstHeld = frame;
      ++result.held;
    }
    at = next;
  }
  SetBSPCollisionOff(slot);
  result.end = at;
  return result;
}

}  // namespace bsp_test
