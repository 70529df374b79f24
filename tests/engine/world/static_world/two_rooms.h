// A static world of two rooms: a floor 200 x 2 x 200 under a wall that closes half of the z = 0
// plane (x from 0 to 100), so that the rooms see each other through the other half only.
#pragma once
#include "engine/objects/object_api.h"

namespace world_test {

inline void BuildTwoRoomsWorld() {
  ApiMakeStaticWorld(3000.7f, 3000, 3000);
  ApiCreateBoxObject(1, 200, 2, 200);
  ApiPositionObject(1, 0, 1, 0);
  ApiCreateBoxObject(2, 100, 100, 2);
  ApiPositionObject(2, 50, 50, 0);
  ApiAddObjectToStaticWorldCommand(1, 0, 11, 0, 0);
  ApiAddObjectToStaticWorldCommand(2, 0, 22, 0, 2);
  ApiBuildStaticWorldCommand();
}

}  // namespace world_test
