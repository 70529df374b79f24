// A map viewer and checker: opens the .pk3 archives of a folder through the engine's commands,
// loads a map from them, stands at its first player start (26 units above it, facing its
// angle), draws unpaced frames in a 640x480 window and prints one line:
//   map=M load_ms=X ms_per_frame=Y polygons=P black_share=B starts=S walks=W through=T error=E
//   first_frame_ms=F process_cpu_ms=Q peak_rss_mb=R
// (first_frame_ms: the first frame, where the textures reach the GPU; the frames after it are timed).
// process_cpu_ms: every thread's CPU time per timed frame, the driver's rasteriser threads included,
// less disturbed than the wall clock by a loaded machine; peak_rss_mb: the process's peak resident set.
// black_share: the last frame's pixels whose red, green and blue are all below 8.
// walks/through: from every player start the camera's collision sphere is moved with the
// module's collision slot in 8 directions, in steps of 4 units, until it stops or has gone
// 2,048 units; a walk is "through" when one of its steps passes a solid polygon or mesh
// triangle of the map file (tested without the module's collision code).
// --start N stands at the Nth player start (from 0), --turn DEG turns the view DEG degrees to
// the left of the start's angle and --pitch DEG tilts it down (negative: up).
// --along DIR PUSH walks along the wall met from that start instead (see WalkAlongWall).
// --gravity walks as a game does instead: from every player start (the shape's bottom on the
// ground under it), a sphere slot (radius 17.24) and an ellipsoid slot (15 by 28) move 8 units
// along and 6 down each frame, 100 frames in each of 8 directions, judged by the reader of the
// map file's brushes and patches (map_file_reader.h); it prints
//   gravity map=M starts=S walks=W inside=I held=H ms_per_frame=F
// (walks that ended a frame inside a solid brush, or held on a floor with room to move).
// --passes counts one more frame's passes after the timed ones (bench/common/pass_log.h);
// --passes-each lists them one by one.
// Usage: map_view ARCHIVE_FOLDER MAP [frames] [--shot FILE.png] [--start N] [--turn DEG]
//                 [--pitch DEG] [--along DIR PUSH] [--gravity] [--passes | --passes-each]
#include <dirent.h>
#include <sys/resource.h>
#include <time.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/pass_log.h"
#include "bench/map_view/map_checks.h"
#include "bench/map_view/map_file_reader.h"
#include "engine/bspmap/bsp_world_api.h"
#include "engine/bspmap/bsp_world_module.h"
#include "game/engine_commands.h"
#include "platform/gfxutil/texture_io.h"

namespace {

using engine::bspmap::g_BSPWorld;
using map_checks::Point;
namespace gfx = platform::gfx;

constexpr float kMapUnit = 0.029f;
constexpr int kWalkSlot = 1;

std::string g_Folder, g_Map, g_Shot;
int g_Frames = 300;
int g_Start = 0;
float g_Turn = 0, g_Pitch = 0;
int g_AlongDirection = -1;
bool g_AlongAll = false;
float g_AlongPush = 0;
bool g_Gravity = false;
std::string g_LoadedArchive;
int g_Error = 0;
int g_Passes = 0;  // 1 counts one frame's passes, 2 lists them too

using Clock = std::chrono::steady_clock;
double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

std::vector<std::string> ArchivesOf(const std::string& folder) {
  std::vector<std::string> archives;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".pk3") == 0)
        archives.push_back(folder + "/" + name);
    }
    closedir(dir);
  }
  std::sort(archives.begin(), archives.end());
  return archives;
}

// Loads the map from the first archive of the folder that holds it; the engine reads the
// shader scripts and textures of every archive in the folder.
bool LoadMap() {
  for (const std::string& archive : ArchivesOf(g_Folder)) {
    g_KitErrorCode = 0;
    ApiLoadBSP(archive.c_str(), g_Map.c_str());
    if (g_KitErrorCode == 0) {
      g_LoadedArchive = archive;
      return true;
    }
  }
  return false;
}

void StandAt(const map_checks::PlayerStart& s) {
  ApiPositionCamera(0, s.origin[0] * kMapUnit, (s.origin[2] + 26) * kMapUnit, s.origin[1] * kMapUnit);
  ApiRotateCamera(0, 0, 90 - s.angle, 0);  // map angle 0 looks along +x, the camera's 0 along +z
}

double BlackShare() {
  return map_checks::PixelShare(g_CoreData.BackBufferSurface,
                                [](int b, int g, int r) { return r < 8 && g < 8 && b < 8; });
}

map_checks::SolidTriangles MapSolidTriangles() {
  const engine::bspmap::BSPMap& map = g_BSPWorld.map;
  map_checks::MapLumps lumps;
  lumps.faces = map.faces.As<engine::bspmap::BSPFileFace>();
  lumps.faceCount = map.faces.count;
  lumps.meshVertices = map.meshVertices.As<int32_t>();
  lumps.meshVertexCount = map.meshVertices.count;
  lumps.vertices = map.vertices.As<engine::bspmap::BSPFileVertex>();
  lumps.vertexCount = map.vertices.count;
  lumps.models = map.models.As<int32_t>();
  lumps.modelCount = map.models.count;
  return map_checks::SolidTriangles(lumps, [](int face) {
    const int shader = g_BSPWorld.map.faceRecords[size_t(face)].shader;
    return shader >= 0 && g_BSPWorld.shaders[size_t(shader)].nonsolid &&
           !g_BSPWorld.shaders[size_t(shader)].playerclip;
  });
}

struct WalkEnd {
  Point at;         // map units
  float gone = 0;   // the length of the path walked
  bool through = false;
};

// Moves the collision sphere from `from` (map units) along the map angle `angle` in steps of 4
// units until it stops (a step moves it less than a unit) or has gone 2,048 units, or a step
// passes a solid triangle.
WalkEnd WalkFrom(const map_checks::SolidTriangles& solid, const Point& from, double angle) {
  constexpr float kStep = 4, kReach = 2048;
  const float dx = float(std::cos(angle)) * kStep * kMapUnit;
  const float dz = float(std::sin(angle)) * kStep * kMapUnit;
  ApiPositionCamera(0, float(from[0]) * kMapUnit, float(from[2]) * kMapUnit, float(from[1]) * kMapUnit);
  ApiSetBSPCollisionOff(kWalkSlot);
  ApiSetBSPCameraCollisionSphere(kWalkSlot, 0, 0.5f, 0);
  ApiProcessBSPCollision(kWalkSlot);  // the first sweep only takes the position
  ApiSaveBSPCollisionPositions();
  WalkEnd end{from};
  for (float step = 0; step < kReach; step += kStep) {
    const float x = ApiGetCameraPositionX(0), y = ApiGetCameraPositionY(0), z = ApiGetCameraPositionZ(0);
    ApiPositionCamera(0, x + dx, y, z + dz);
    ApiProcessBSPCollision(kWalkSlot);
    ApiSaveBSPCollisionPositions();
    const float nx = ApiGetCameraPositionX(0), ny = ApiGetCameraPositionY(0), nz = ApiGetCameraPositionZ(0);
    const Point stepFrom = {x / kMapUnit, z / kMapUnit, y / kMapUnit};
    end.at = {nx / kMapUnit, nz / kMapUnit, ny / kMapUnit};
    const float moved = std::hypot(nx - x, ny - y, nz - z);
    end.gone += moved / kMapUnit;
    if (solid.Crossed(stepFrom, end.at) >= 0) {
      end.through = true;
      break;
    }
    if (moved < kStep * kMapUnit * 0.25f) break;  // stopped
  }
  ApiSetBSPCollisionOff(kWalkSlot);
  return end;
}

Point StartPoint(const map_checks::PlayerStart& s) {
  return {s.origin[0], s.origin[1], s.origin[2] + 26};
}

// Walks from every start in 8 directions; returns the walks and counts those that passed a
// solid face.
int Walk(const std::vector<map_checks::PlayerStart>& starts, int* through) {
  const map_checks::SolidTriangles solid = MapSolidTriangles();
  int walks = 0;
  *through = 0;
  for (const map_checks::PlayerStart& start : starts)
    for (int direction = 0; direction < 8; ++direction) {
      ++walks;
      if (WalkFrom(solid, StartPoint(start), direction * M_PI / 4).through) ++*through;
    }
  return walks;
}

// --along DIR PUSH: from the chosen start, walks in direction DIR (0-7, eighths of a turn) until
// it stops at a wall, then walks along the wall both ways (a quarter turn to the right and to
// the left), once from where it stopped and once from PUSH units further in, and prints each
// walk's length: a sphere overlapping a wall should slide as far as one touching it. DIR "all"
// does this from every start in every direction and counts the walks along a wall that went
// more than 8 units shorter or longer from inside than from touching.
void WalkAlongWall(const map_checks::SolidTriangles& solid, const std::vector<map_checks::PlayerStart>& starts,
                   int start, int direction, int* shorter, int* longer) {
  const double angle = direction * M_PI / 4;
  const WalkEnd stop = WalkFrom(solid, StartPoint(starts[size_t(start)]), angle);
  std::printf("along start=%d dir=%d stopped at %.1f %.1f %.1f after %.1f%s\n", start, direction,
              stop.at[0], stop.at[1], stop.at[2], stop.gone, stop.through ? " through" : "");
  for (const int side : {-1, 1}) {
    float gone[2];
    for (const int pushed : {0, 1}) {
      const float push = pushed ? g_AlongPush : 0.0f;
      const Point from = {stop.at[0] + std::cos(angle) * push, stop.at[1] + std::sin(angle) * push,
                          stop.at[2]};
      const WalkEnd end = WalkFrom(solid, from, angle + side * M_PI / 2);
      gone[pushed] = end.gone;
      std::printf("along push=%.1f side=%+d gone=%.1f end=%.1f %.1f %.1f through=%d\n", push, side,
                  end.gone, end.at[0], end.at[1], end.at[2], end.through ? 1 : 0);
    }
    if (gone[1] < gone[0] - 8) ++*shorter;
    if (gone[1] > gone[0] + 8) ++*longer;
  }
}

void WalkAlongWalls(const std::vector<map_checks::PlayerStart>& starts) {
  const map_checks::SolidTriangles solid = MapSolidTriangles();
  int shorter = 0, longer = 0, walls = 0;
  for (int start = 0; start < int(starts.size()); ++start) {
    if (!g_AlongAll && start != g_Start) continue;
    for (int direction = 0; direction < 8; ++direction) {
      if (!g_AlongAll && direction != g_AlongDirection) continue;
      WalkAlongWall(solid, starts, start, direction, &shorter, &longer);
      walls += 2;
    }
  }
  std::printf("along walks=%d push=%.1f shorter=%d longer=%d\n", walls, g_AlongPush, shorter, longer);
}

// --gravity: see the head of the file.
void WalkWithGravity(const std::vector<map_checks::PlayerStart>& starts) {
  using map_reader::P3;
  std::vector<uint8_t> file;
  if (!engine::bspmap::OpenPk3Archive(g_LoadedArchive.c_str(), g_Map.c_str(), file)) {
    std::printf("gravity map=%s error=1 (the map file cannot be read again)\n", g_Map.c_str());
    g_Error = 3;
    return;
  }
  const map_reader::MapFileReader reader(file);
  struct Shape {
    int slot;
    P3 radii;  // map units, z up
  };
  const Shape shapes[] = {{1, {17.24, 17.24, 17.24}}, {2, {15, 15, 28}}};
  int walks = 0, inside = 0, held = 0, frames = 0;
  const auto start = Clock::now();
  for (const map_checks::PlayerStart& s : starts) {
    const P3 origin = {s.origin[0], s.origin[1], s.origin[2]};
    double ground = origin[2] - 24;
    reader.FloorBelow(origin, 256, &ground);
    for (const Shape& shape : shapes)
      for (int direction = 0; direction < 8; ++direction) {
        const P3 from = {origin[0], origin[1], ground + shape.radii[2]};
        const double angle = direction * M_PI / 4;
        const P3 along = {8 * std::cos(angle), 8 * std::sin(angle), 0};
        const map_reader::GravityWalkJudge judge(reader, shape.radii, along, from);
        ApiPositionCamera(0, float(from[0]) * kMapUnit, float(from[2]) * kMapUnit, float(from[1]) * kMapUnit);
        if (shape.slot == 1) ApiSetBSPCameraCollisionSphere(1, 0, float(shape.radii[0]) * kMapUnit, 0);
        else ApiSetBSPCameraCollision(2, 0, float(shape.radii[0]) * kMapUnit, float(shape.radii[2]) * kMapUnit,
                                      float(shape.radii[1]) * kMapUnit);
        ApiProcessBSPCollision(shape.slot);  // the first sweep only takes the position
        ApiSaveBSPCollisionPositions();
        bool wasInside = false, wasHeld = false;
        P3 at = from;
        for (int frame = 0; frame < 100; ++frame, ++frames) {
          ApiPositionCamera(0, float(at[0] + along[0]) * kMapUnit, float(at[2] - 6) * kMapUnit,
                            float(at[1] + along[1]) * kMapUnit);
          ApiProcessBSPCollision(shape.slot);
          ApiSaveBSPCollisionPositions();
          const P3 next = {ApiGetCameraPositionX(0) / kMapUnit, ApiGetCameraPositionZ(0) / kMapUnit,
                           ApiGetCameraPositionY(0) / kMapUnit};
          double depth;
          wasInside = judge.Inside(next, &depth) || wasInside;
          wasHeld = judge.Held(at, next) || wasHeld;
          at = next;
        }
        ApiSetBSPCollisionOff(shape.slot);
        ++walks;
        inside += wasInside;
        held += wasHeld;
      }
  }
  std::printf("gravity map=%s starts=%zu walks=%d inside=%d held=%d ms_per_frame=%.3f\n", g_Map.c_str(),
              starts.size(), walks, inside, held, frames ? MillisecondsSince(start) / frames : 0.0);
  std::fflush(stdout);
}

void Run() {
  g_KitErrorCode = 0;
  ApiSyncOn();
  ApiSyncRate(0);
  ApiSetCameraRange(0, 1 * kMapUnit, 30000 * kMapUnit);
  const auto loadStart = Clock::now();
  if (!LoadMap()) {
    std::printf("map=%s error=%d (not found in %s)\n", g_Map.c_str(), g_KitErrorCode, g_Folder.c_str());
    g_Error = 1;
    return;
  }
  const double loadMs = MillisecondsSince(loadStart);
  const engine::bspmap::BSPLumpBlock& entities = g_BSPWorld.map.entities;
  const std::vector<map_checks::PlayerStart> starts =
      map_checks::PlayerStarts(std::string(entities.bytes.begin(), entities.bytes.end()));
  if (g_Start >= int(starts.size())) {
    std::fprintf(stderr, "%s has %zu player starts\n", g_Map.c_str(), starts.size());
    g_Error = 2;
    return;
  }
  if (!starts.empty()) {
    StandAt(starts[size_t(g_Start)]);
    ApiRotateCamera(0, g_Pitch, 90 - starts[size_t(g_Start)].angle - g_Turn, 0);
  }
  const auto firstFrameStart = Clock::now();
  ApiSync();  // the first frame: textures and programs first used
  const double firstFrameMs = MillisecondsSince(firstFrameStart);
  int errors = g_KitErrorCode;
  const auto frameStart = Clock::now();
  const double processStart = ProcessCpuMs();
  int drawn = 0;
  for (; drawn < g_Frames && LoopKit(); ++drawn) {
    ApiSync();
    if (g_KitErrorCode != 0 && errors == 0) errors = g_KitErrorCode;
  }
  const double frameMs = drawn ? MillisecondsSince(frameStart) / drawn : 0.0;
  const double processMs = drawn ? (ProcessCpuMs() - processStart) / drawn : 0.0;
  if (g_Passes) bench::PrintFramePasses(ApiGetDirect3DDevice(), g_Passes == 2, [] { ApiSync(); });
  const int polygons = g_CoreData.PolygonsDrawn;
  const double black = BlackShare();
  if (!g_Shot.empty() && g_CoreData.BackBufferSurface)
    platform::gfxutil::SaveSurfaceToFile(g_Shot.c_str(), platform::gfxutil::kIffPng,
                                         g_CoreData.BackBufferSurface, nullptr);
  if (g_AlongDirection >= 0 || g_AlongAll) {
    WalkAlongWalls(starts);
    return;
  }
  if (g_Gravity) {
    WalkWithGravity(starts);
    return;
  }
  int through = 0;
  const int walks = Walk(starts, &through);
  std::printf("map=%s load_ms=%.1f ms_per_frame=%.3f polygons=%d black_share=%.4f starts=%zu "
              "walks=%d through=%d error=%d first_frame_ms=%.1f process_cpu_ms=%.3f peak_rss_mb=%.1f\n",
              g_Map.c_str(), loadMs, frameMs, polygons, black, starts.size(), walks, through, errors,
              firstFrameMs, processMs, PeakRssMb());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--shot" && i + 1 < argc) g_Shot = argv[++i];
    else if (arg == "--passes") g_Passes = std::max(g_Passes, 1);
    else if (arg == "--passes-each") g_Passes = 2;
    else if (arg == "--start" && i + 1 < argc) g_Start = std::max(0, std::atoi(argv[++i]));
    else if (arg == "--turn" && i + 1 < argc) g_Turn = float(std::atof(argv[++i]));
    else if (arg == "--pitch" && i + 1 < argc) g_Pitch = float(std::atof(argv[++i]));
    else if (arg == "--along" && i + 2 < argc) {
      g_AlongAll = std::strcmp(argv[i + 1], "all") == 0;
      g_AlongDirection = g_AlongAll ? -1 : std::clamp(std::atoi(argv[i + 1]), 0, 7);
      g_AlongPush = float(std::atof(argv[i + 2]));
      i += 2;
    }
    else if (arg == "--gravity") g_Gravity = true;
    else positional.push_back(arg);
  }
  if (positional.size() < 2) {
    std::fprintf(stderr, "usage: map_view ARCHIVE_FOLDER MAP [frames] [--shot FILE.png] [--start N] "
                         "[--turn DEG] [--pitch DEG] [--along DIR PUSH] [--gravity]\n");
    return 2;
  }
  g_Folder = positional[0];
  g_Map = positional[1];
  if (positional.size() > 2) g_Frames = std::max(1, std::atoi(positional[2].c_str()));
  static char commandLine[] = "";
  WinMain(nullptr, nullptr, commandLine, 1, Run);
  return g_Error;
}
