// The demonstration's scene, unpaced: a cube and spinning spheres on the edges of squares,
// moved every frame by their rigid bodies. Prints one line:
//   spheres=N frames=F ms_per_frame=X
// Arguments: sphere count (default 559) and frame count (default 1080). Larger counts repeat
// the two squares on more planes between z = -35 and z = +35.
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "game/engine_commands.h"
#include "game/rigid_body.h"

namespace {
constexpr int kEdgeHalf = 35;
constexpr int kPositionsPerSquare = 4 * 2 * kEdgeHalf;  // four edges of 70
constexpr int kWarmUpFrames = 60;

struct Offset { int x, y, z; };

// The game's layout: per plane the four edges of a square, in the game's edge order.
std::vector<Offset> Layout(int count) {
  // count + 1 positions: body 0 takes the first and carries no sphere.
  const int planes = std::max(2, (count + kPositionsPerSquare) / kPositionsPerSquare);
  std::vector<Offset> offsets;
  for (int plane = 0; plane < planes && int(offsets.size()) <= count; ++plane) {
    const int z = -kEdgeHalf + (2 * kEdgeHalf * plane) / (planes - 1);
    for (int edge = 0; edge < 4; ++edge)
      for (int i = -kEdgeHalf; i < kEdgeHalf; ++i) {
        const Offset corners[4] = {{i, -kEdgeHalf, z}, {-kEdgeHalf, i, z}, {i, kEdgeHalf, z},
                                   {kEdgeHalf, i, z}};
        offsets.push_back(corners[edge]);
      }
  }
  return offsets;
}

void RunBenchmark(int sphereCount, int frameCount) {
  ApiSyncOn();
  ApiSyncRate(0);
  ApiCreateCubeObject(1000000, 30.0f);
  const std::vector<Offset> offsets = Layout(sphereCount);
  // Body 0 has no sphere, as in the game; bodies 1..N carry spheres 1..N.
  std::vector<RigidBody> bodies(sphereCount + 1);
  for (int n = 0; n <= sphereCount; ++n) {
    bodies[n].Init(n, offsets[n].x, offsets[n].y, offsets[n].z);
    bodies[n].ApplyPush({0, 0, 5}, offsets[n].x, offsets[n].y, offsets[n].z);
  }
  ApiPositionCurrentCamera(35, 35, -70);

  auto frame = [&] {
    ApiTextAt(0, 0, "Use the up and down arrow keys to move the camera");
    for (RigidBody& body : bodies) body.Step();
    for (RigidBody& body : bodies) body.PlaceObject();
    ApiSync();
  };
  for (int i = 0; i < kWarmUpFrames && LoopKit(); ++i) frame();
  const auto start = std::chrono::steady_clock::now();
  int drawn = 0;
  for (; drawn < frameCount && LoopKit(); ++drawn) frame();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              start).count();
  std::printf("spheres=%d frames=%d ms_per_frame=%.3f\n", sphereCount, drawn,
              drawn ? ms / drawn : 0.0);
}

int g_SphereCount = 559;
int g_FrameCount = 1080;
void Run() { RunBenchmark(g_SphereCount, g_FrameCount); }
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_SphereCount = std::max(1, std::atoi(argv[1]));
  if (argc > 2) g_FrameCount = std::max(1, std::atoi(argv[2]));
  static char commandLine[] = "";
  return WinMain(nullptr, nullptr, commandLine, 1, Run);
}
