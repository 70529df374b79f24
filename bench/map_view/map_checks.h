// Checks of a map against its own file, made without the map module's drawing or collision
// code: the player starts of its entity text, and the solid triangles of its world (model 0),
// filed in a grid that tells whether a short segment passes through any of them. The map viewer
// and the map tests both use them.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/bspmap/bsp_world_module.h"

namespace map_checks {

using engine::bspmap::BSPFileFace;
using engine::bspmap::BSPFileVertex;

// A player start in map units, with its facing angle in degrees.
struct PlayerStart {
  float origin[3];
  float angle;
};

// The deathmatch starts, else the plain ones.
inline std::vector<PlayerStart> PlayerStarts(const std::string& entities) {
  std::vector<PlayerStart> starts;
  auto value = [&](size_t open, size_t close, const char* key, std::string* out) {
    const size_t at = entities.find(key, open);
    if (at == std::string::npos || at > close) return false;
    const size_t begin = entities.find('"', at + std::strlen(key)) + 1;
    *out = entities.substr(begin, entities.find('"', begin) - begin);
    return true;
  };
  for (const char* kind : {"\"info_player_deathmatch\"", "\"info_player_start\""}) {
    for (size_t at = entities.find(kind); at != std::string::npos; at = entities.find(kind, at + 1)) {
      const size_t open = entities.rfind('{', at), close = entities.find('}', at);
      std::string origin, angle = "0";
      if (open == std::string::npos || !value(open, close, "\"origin\"", &origin)) continue;
      value(open, close, "\"angle\"", &angle);
      PlayerStart start{};
      if (std::sscanf(origin.c_str(), "%f %f %f", &start.origin[0], &start.origin[1],
                      &start.origin[2]) != 3)
        continue;
      start.angle = float(std::atof(angle.c_str()));
      starts.push_back(start);
    }
    if (!starts.empty()) break;
  }
  return starts;
}

using Point = std::array<double, 3>;
inline Point Minus(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Point Cross(const Point& a, const Point& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double TriangleArea(const Point& a, const Point& b, const Point& c) {
  const Point n = Cross(Minus(b, a), Minus(c, a));
  return 0.5 * std::sqrt(Dot(n, n));
}

// The segment from `from` to `to` passes through the triangle (Moller-Trumbore, both sides).
inline bool SegmentCrossesTriangle(const Point& from, const Point& to, const Point& a,
                                   const Point& b, const Point& c) {
  const Point direction = Minus(to, from), e1 = Minus(b, a), e2 = Minus(c, a);
  const Point p = Cross(direction, e2);
  const double det = Dot(e1, p);
  if (std::fabs(det) < 1e-9) return false;
  const Point s = Minus(from, a);
  const double u = Dot(s, p) / det;
  if (u < 0 || u > 1) return false;
  const Point q = Cross(s, e1);
  const double v = Dot(direction, q) / det;
  if (v < 0 || u + v > 1) return false;
  const double t = Dot(e2, q) / det;
  return t > 0 && t <= 1;
}

// The map file's lumps the checks read, as arrays of their records.
struct MapLumps {
  const BSPFileFace* faces = nullptr;
  int faceCount = 0;
  const int32_t* meshVertices = nullptr;
  int meshVertexCount = 0;
  const BSPFileVertex* vertices = nullptr;
  int vertexCount = 0;
  const int32_t* models = nullptr;  // 10 words each; words 6 and 7 are the first face and count
  int modelCount = 0;
};

// The file's triangles of one polygon or mesh face, as vertex numbers; empty when its ranges
// leave the lumps.
inline std::vector<std::array<int, 3>> FileTriangles(const MapLumps& lumps, int faceNumber) {
  std::vector<std::array<int, 3>> triangles;
  const BSPFileFace& face = lumps.faces[faceNumber];
  if (face.firstMeshVertex < 0 || face.firstMeshVertex + face.meshVertexCount > lumps.meshVertexCount)
    return triangles;
  for (int k = 0; k + 2 < face.meshVertexCount; k += 3) {
    std::array<int, 3> t;
    for (int i = 0; i < 3; ++i) t[size_t(i)] = face.firstVertex + lumps.meshVertices[face.firstMeshVertex + k + i];
    if (t[0] < 0 || t[1] < 0 || t[2] < 0 || t[0] >= lumps.vertexCount ||
        t[1] >= lumps.vertexCount || t[2] >= lumps.vertexCount)
      return {};
    triangles.push_back(t);
  }
  return triangles;
}

// The world's solid polygon and mesh triangles in a grid of cubes, for segments of a few units.
class SolidTriangles {
 public:
  // `passable(face)` tells the faces a walk may pass (nonsolid shaders).
  SolidTriangles(const MapLumps& lumps, const std::function<bool(int)>& passable) {
    if (lumps.modelCount < 1) return;
    const int first = lumps.models[6], count = lumps.models[7];
    for (int f = std::max(0, first); f < first + count && f < lumps.faceCount; ++f) {
      const int kind = lumps.faces[f].kind;
      if ((kind != engine::bspmap::kFacePolygon && kind != engine::bspmap::kFaceMesh) || passable(f))
        continue;
      for (const std::array<int, 3>& t : FileTriangles(lumps, f)) {
        Triangle triangle{{}, f};
        for (int i = 0; i < 3; ++i) {
          const float* p = lumps.vertices[t[size_t(i)]].position;
          triangle.corner[size_t(i)] = {p[0], p[1], p[2]};
        }
        const int index = int(triangles_.size());
        triangles_.push_back(triangle);
        int lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
          const double low = std::min({triangle.corner[0][size_t(a)], triangle.corner[1][size_t(a)], triangle.corner[2][size_t(a)]});
          const double high = std::max({triangle.corner[0][size_t(a)], triangle.corner[1][size_t(a)], triangle.corner[2][size_t(a)]});
          lo[a] = Cell(low);
          hi[a] = Cell(high);
        }
        for (int x = lo[0]; x <= hi[0]; ++x)
          for (int y = lo[1]; y <= hi[1]; ++y)
            for (int z = lo[2]; z <= hi[2]; ++z) cells_[Key(x, y, z)].push_back(index);
      }
    }
  }

  // The face whose triangle the segment passes through, or -1.
  int Crossed(const Point& from, const Point& to) const {
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = Cell(std::min(from[size_t(a)], to[size_t(a)]));
      hi[a] = Cell(std::max(from[size_t(a)], to[size_t(a)]));
    }
    for (int x = lo[0]; x <= hi[0]; ++x)
      for (int y = lo[1]; y <= hi[1]; ++y)
        for (int z = lo[2]; z <= hi[2]; ++z) {
          const auto found = cells_.find(Key(x, y, z));
          if (found == cells_.end()) continue;
          for (int index : found->second) {
            const Triangle& t = triangles_[size_t(index)];
            if (SegmentCrossesTriangle(from, to, t.corner[0], t.corner[1], t.corner[2])) return t.face;
          }
        }
    return -1;
  }

 private:
  static constexpr double kCellSize = 64;
  struct Triangle {
    std::array<Point, 3> corner;
    int face;
  };
  static int Cell(double v) { return int(std::floor(v / kCellSize)); }
  static int64_t Key(int x, int y, int z) {
    return (int64_t(x & 0xFFFFF) << 40) | (int64_t(y & 0xFFFFF) << 20) | int64_t(z & 0xFFFFF);
  }
  std::vector<Triangle> triangles_;
  std::unordered_map<int64_t, std::vector<int>> cells_;
};

// The share of a 32-bit surface's pixels (B, G, R, A bytes) for which `test(b, g, r)` holds;
// 1 when it cannot be read.
template <class Test>
double PixelShare(platform::gfx::Surface* surface, Test test) {
  namespace gfx = platform::gfx;
  if (!surface) return 1;
  gfx::SurfaceDesc desc{};
  surface->GetDesc(&desc);
  gfx::LockedRect locked{};
  if (gfx::Failed(surface->LockRect(&locked, nullptr, gfx::kLockReadOnly))) return 1;
  size_t count = 0;
  for (uint32_t y = 0; y < desc.height; ++y)
    for (uint32_t x = 0; x < desc.width; ++x) {
      const uint8_t* p = static_cast<const uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4;
      if (test(p[0], p[1], p[2])) ++count;
    }
  surface->UnlockRect();
  return desc.width && desc.height ? double(count) / double(desc.width * desc.height) : 1;
}

}  // namespace map_checks
