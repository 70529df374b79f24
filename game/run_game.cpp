/*
 * Lays out 560 rigid bodies along the edges of two squares, then runs a frame loop in which the
 * arrow keys move the camera and a mouse click pushes the body it hits. A body's array index
 * doubles as its object number, so picking, colouring, pushing and deleting share one numbering.
 * Each frame handles input first, then steps the bodies, then places their objects before the
 * sync.
 */
#include <array>

#include "game/engine_commands.h"
#include "game/rigid_body.h"

namespace {
constexpr int kSyncRate = 60;
constexpr int kCubeObject = 1000;
constexpr float kCubeSize = 30.0f;
// Two squares of four edges with 70 positions each: 2 * 4 * 70 = 560. It must follow kEdgeHalf,
// since PlaceBodiesOnEdges fills one element per position.
constexpr int kBodyCount = 560;
constexpr int kEdgeHalf = 35;
constexpr char kHelpText[] = "Use the up and down arrow keys to move the camera";

// The two squares at z = -35 and z = +35, four edges each, walked as the scene lays them out.
void PlaceBodiesOnEdges(std::array<RigidBody, kBodyCount>& bodies, int& bodyCount) {
  for (int z : {-kEdgeHalf, kEdgeHalf}) {
    for (int edge = 0; edge < 4; ++edge) {
      for (int i = -kEdgeHalf; i < kEdgeHalf; ++i) {
        int x = 0, y = 0;
        switch (edge) {
          case 0: x = i, y = -kEdgeHalf; break;
          case 1: x = -kEdgeHalf, y = i; break;
          case 2: x = i, y = kEdgeHalf; break;
          case 3: x = kEdgeHalf, y = i; break;
        }
        bodies[bodyCount].Init(bodyCount, x, y, z);
        ++bodyCount;
      }
    }
  }
}
}  // namespace

void RunGame() {
  ApiSyncOn();
  ApiSyncRate(kSyncRate);
  ApiSetRandomSeed(ApiGetTimer());
  ApiCreateCubeObject(kCubeObject, kCubeSize);
  ApiShowMouse();

  static std::array<RigidBody, kBodyCount> bodies;
  int bodyCount = 0;
  PlaceBodiesOnEdges(bodies, bodyCount);
  ApiPositionCurrentCamera(35, 35, -70);

  const Vector3f pushPoint{0, 0, 5};
  while (LoopKit()) {
    ApiTextAt(0, 0, kHelpText);
    if (ApiUpKey()) ApiMoveCurrentCamera(1.0f);
    if (ApiDownKey()) ApiMoveCurrentCamera(-1.0f);
    if (ApiMouseClick()) {
      const int picked = ApiPickObject(ApiMouseX(), ApiMouseY(), 0, bodyCount);
      if (picked != 0) {
        ApiSetObjectColor(picked, ApiMakeRgb(0, 200, 0));
        const int x = int(ApiGetObjectWorldPositionX(picked));
        const int y = int(ApiGetObjectWorldPositionY(picked));
        const int z = int(ApiGetObjectWorldPositionZ(picked));
        bodies[picked].ApplyPush(pushPoint, x, y, z);
      }
    }
    for (int i = 0; i < bodyCount; ++i) bodies[i].Step();
    // A second pass, so all bodies have been stepped before the first object is placed.
    for (int i = 0; i < bodyCount; ++i) bodies[i].PlaceObject();
    ApiSync();
  }

  for (int i = 1; i < bodyCount; ++i) ApiDeleteObject3D(i);
}
