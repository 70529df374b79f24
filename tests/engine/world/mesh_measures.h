// Measures of a mesh's surface for the mesh-combining tests: its triangles (lists and strips,
// indexed or not), the area, the enclosed volume and how far the surface is from closed.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "engine/objects/records/mesh_records.h"
#include "engine/world/bsp/bsp_geometry.h"

namespace mesh_measures {

using engine::objects::MeshRecord;
using engine::world::cVector3;
using Triangle = std::array<cVector3, 3>;

inline std::vector<Triangle> Triangles(const MeshRecord* mesh) {
  std::vector<Triangle> out;
  const bool indexed = mesh->Indices && mesh->IndexCount > 0;
  const uint32_t n = indexed ? mesh->IndexCount : mesh->VertexCount;
  const auto at = [&](uint32_t k) {
    cVector3 p;
    std::memcpy(&p, mesh->Vertices + size_t(indexed ? mesh->Indices[k] : k) * mesh->VertexSize,
                sizeof p);
    return p;
  };
  if (mesh->PrimitiveType == 5) {
    for (uint32_t k = 0; k + 2 < n; ++k)
      out.push_back(k % 2 ? Triangle{at(k + 1), at(k), at(k + 2)} : Triangle{at(k), at(k + 1), at(k + 2)});
  } else {
    for (uint32_t k = 0; k + 2 < n; k += 3) out.push_back({at(k), at(k + 1), at(k + 2)});
  }
  return out;
}

inline double Area(const MeshRecord* mesh) {
  double sum = 0;
  for (const Triangle& t : Triangles(mesh)) sum += (t[1] - t[0]).Cross(t[2] - t[0]).Length() / 2.0;
  return sum;
}

// Summed over the mesh's own triangles.
inline double Volume(const MeshRecord* mesh) {
  double sum = 0;
  for (const Triangle& t : Triangles(mesh)) sum += double(t[0].Dot(t[1].Cross(t[2]))) / 6.0;
  return sum;
}

// The length of the summed area vectors against the area: 0 for a closed surface, whatever its
// T-junctions. The compiler's on-plane tolerance leaves slivers that keep carved results a little
// above 0.
constexpr double kClosed = 3e-3;
inline double Openness(const MeshRecord* mesh) {
  double sum[3] = {0, 0, 0}, area = 0;
  for (const Triangle& t : Triangles(mesh)) {
    const cVector3 c = (t[1] - t[0]).Cross(t[2] - t[0]);
    sum[0] += c.x, sum[1] += c.y, sum[2] += c.z;
    area += c.Length();
  }
  return area > 0 ? std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / area : 0;
}

}  // namespace mesh_measures

namespace mesh_measures {

// ---- An independent measure of combined solids: lines through the input surfaces -----------

// Where lines parallel to z cross a surface. The triangles are sorted into an n x n grid of
// cells over their xy box, so that a line meets only the triangles of its cell.
class LinesAlongZ {
 public:
  LinesAlongZ(const std::vector<Triangle>& triangles, int n) : triangles_(triangles), n_(n) {
    for (const Triangle& t : triangles_)
      for (const cVector3& p : t) {
        lo_[0] = std::min(lo_[0], double(p.x)), lo_[1] = std::min(lo_[1], double(p.y));
        hi_[0] = std::max(hi_[0], double(p.x)), hi_[1] = std::max(hi_[1], double(p.y));
      }
    cells_.resize(size_t(n) * size_t(n));
    for (size_t k = 0; k < triangles_.size(); ++k) {
      const Triangle& t = triangles_[k];
      const auto [i0, j0] = Cell(std::min({t[0].x, t[1].x, t[2].x}), std::min({t[0].y, t[1].y, t[2].y}));
      const auto [i1, j1] = Cell(std::max({t[0].x, t[1].x, t[2].x}), std::max({t[0].y, t[1].y, t[2].y}));
      for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) cells_[size_t(i) * size_t(n_) + size_t(j)].push_back(k);
    }
  }

  // The heights at which the line through (x, y) crosses the triangles, sorted (the line's
  // parameters from Moeller and Trumbore's test, in doubles).
  std::vector<double> Crossings(double x, double y) const {
    std::vector<double> out;
    if (triangles_.empty() || x < lo_[0] || y < lo_[1] || x > hi_[0] || y > hi_[1]) return out;
    const auto [i, j] = Cell(x, y);
    for (size_t k : cells_[size_t(i) * size_t(n_) + size_t(j)]) {
      const Triangle& t = triangles_[k];
      const double ax = t[0].x, ay = t[0].y, az = t[0].z;
      const double e1x = t[1].x - ax, e1y = t[1].y - ay, e2x = t[2].x - ax, e2y = t[2].y - ay;
      const double det = e1x * e2y - e1y * e2x;
      if (det == 0) continue;
      const double px = x - ax, py = y - ay;
      const double u = (px * e2y - py * e2x) / det, v = (e1x * py - e1y * px) / det;
      if (u < 0 || v < 0 || u + v > 1) continue;
      out.push_back(az + u * (t[1].z - az) + v * (t[2].z - az));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Whether height z lies inside the closed surface: an odd number of crossings below it.
  static bool InsideAt(const std::vector<double>& crossings, double z) {
    return (std::lower_bound(crossings.begin(), crossings.end(), z) - crossings.begin()) % 2 == 1;
  }
  bool Inside(const cVector3& p) const { return InsideAt(Crossings(p.x, p.y), p.z); }

 private:
  std::pair<int, int> Cell(double x, double y) const {
    const auto at = [this](double v, int axis) {
      const double size = hi_[axis] - lo_[axis];
      const int c = size > 0 ? int((v - lo_[axis]) / size * n_) : 0;
      return std::clamp(c, 0, n_ - 1);
    };
    return {at(x, 0), at(y, 1)};
  }
  std::vector<Triangle> triangles_;
  int n_;
  double lo_[2] = {1e30, 1e30}, hi_[2] = {-1e30, -1e30};
  std::vector<std::vector<size_t>> cells_;
};

enum class Combine { kUnion, kDifference };

// The volume of A u B or A - B for closed surfaces A and B: parallel lines through an n x n grid
// over both, and along each line the intervals inside A and B combined exactly between their
// crossings. The lines run askew (both surfaces are sheared, which keeps volumes) so that no face
// of a box lies along them: the length inside then changes continuously from line to line and
// the sum over the grid is close to the integral.
inline double CombinedVolume(std::vector<Triangle> a, std::vector<Triangle> b, Combine how,
                             int n = 120) {
  double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
  for (auto* mesh : {&a, &b})
    for (Triangle& t : *mesh)
      for (cVector3& p : t) {
        p = {p.x - 0.2319f * p.z, p.y - 0.1377f * p.z, p.z};
        lo[0] = std::min(lo[0], double(p.x)), lo[1] = std::min(lo[1], double(p.y));
        hi[0] = std::max(hi[0], double(p.x)), hi[1] = std::max(hi[1], double(p.y));
      }
  const LinesAlongZ lineA(a, n), lineB(b, n);
  const double dx = (hi[0] - lo[0]) / n, dy = (hi[1] - lo[1]) / n;
  double volume = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double x = lo[0] + (i + 0.5137) * dx, y = lo[1] + (j + 0.4759) * dy;
      const std::vector<double> ca = lineA.Crossings(x, y), cb = lineB.Crossings(x, y);
      std::vector<double> cuts = ca;
      cuts.insert(cuts.end(), cb.begin(), cb.end());
      std::sort(cuts.begin(), cuts.end());
      for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double mid = (cuts[k] + cuts[k + 1]) / 2;
        const bool inA = LinesAlongZ::InsideAt(ca, mid), inB = LinesAlongZ::InsideAt(cb, mid);
        if (how == Combine::kUnion ? inA || inB : inA && !inB)
          volume += (cuts[k + 1] - cuts[k]) * dx * dy;
      }
    }
  return volume;
}

// The area of surface A outside the closed surface B: each triangle cut into k x k small ones
// (k from its size and the step) whose centres are tested against B.
inline double AreaOutside(const std::vector<Triangle>& a, const std::vector<Triangle>& b,
                          double step) {
  const LinesAlongZ lines(b, 64);
  double area = 0;
  for (const Triangle& t : a) {
    const cVector3 e1 = t[1] - t[0], e2 = t[2] - t[0];
    const double whole = e1.Cross(e2).Length() / 2;
    if (whole == 0) continue;
    const double longest = std::max({e1.Length(), e2.Length(), (t[2] - t[1]).Length()});
    const int k = std::max(1, int(std::ceil(longest / step)));
    int outside = 0;
    // The k^2 small triangles of the subdivision: upright ones and the turned ones between.
    for (int i = 0; i < k; ++i)
      for (int j = 0; i + j < k; ++j)
        for (int turned = 0; turned < (i + j + 1 < k ? 2 : 1); ++turned) {
          const double u = (i + (turned ? 2.0 : 1.0) / 3) / k, v = (j + (turned ? 2.0 : 1.0) / 3) / k;
          // Off the line through the centre, so that it misses B's edges.
          outside += !lines.Inside(t[0] + e1 * float(u) + e2 * float(v) + cVector3{1.3e-4f, -0.7e-4f, 0});
        }
    area += whole * outside / (double(k) * k);
  }
  return area;
}

// ---- Closedness with T-junctions cut ---------------------------------------------------------

// The fraction of the surface's edge length that has no opposite partner. Vertices within `weld`
// of each other are one; every edge is cut at the vertices that lie within `weld` of it
// (T-junctions), and a piece from u to v must be matched by a piece from v to u. 0 for a closed,
// consistently wound surface.
inline double UnpairedEdgeFraction(const std::vector<Triangle>& triangles, double weld) {
  struct Point {
    double x, y, z;
  };
  std::vector<Point> points;
  const auto indexOf = [&](const cVector3& p) {
    for (size_t i = 0; i < points.size(); ++i) {
      const Point& r = points[i];
      if (std::fabs(r.x - p.x) <= weld && std::fabs(r.y - p.y) <= weld && std::fabs(r.z - p.z) <= weld)
        return int(i);
    }
    points.push_back({p.x, p.y, p.z});
    return int(points.size() - 1);
  };
  std::vector<std::pair<int, int>> edges;
  for (const Triangle& t : triangles) {
    const int v[3] = {indexOf(t[0]), indexOf(t[1]), indexOf(t[2])};
    for (int k = 0; k < 3; ++k)
      if (v[k] != v[(k + 1) % 3]) edges.push_back({v[k], v[(k + 1) % 3]});
  }
  const auto distance = [](const Point& p, const Point& q) {
    return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
  };
  std::map<std::pair<int, int>, int> counts;  // directed piece -> how often it occurs
  double total = 0;
  for (const auto& [from, to] : edges) {
    const Point a = points[size_t(from)], b = points[size_t(to)];
    const Point d{b.x - a.x, b.y - a.y, b.z - a.z};
    const double length = distance(a, b);
    std::vector<std::pair<double, int>> along{{0.0, from}, {1.0, to}};
    for (size_t i = 0; i < points.size(); ++i) {
      const Point& p = points[i];
      if (int(i) == from || int(i) == to || p.x < std::min(a.x, b.x) - weld ||
          p.x > std::max(a.x, b.x) + weld || p.y < std::min(a.y, b.y) - weld ||
          p.y > std::max(a.y, b.y) + weld || p.z < std::min(a.z, b.z) - weld ||
          p.z > std::max(a.z, b.z) + weld)
        continue;
      const double s = ((p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z) / (length * length);
      if (s <= 0 || s >= 1) continue;
      if (distance({a.x + d.x * s, a.y + d.y * s, a.z + d.z * s}, p) <= weld) along.push_back({s, int(i)});
    }
    std::sort(along.begin(), along.end());
    for (size_t k = 0; k + 1 < along.size(); ++k) counts[{along[k].second, along[k + 1].second}] += 1;
    total += length;
  }
  double unpaired = 0;
  for (const auto& [piece, count] : counts) {
    const auto back = counts.find({piece.second, piece.first});
    const int opposite = back == counts.end() ? 0 : back->second;
    if (count > opposite)
      unpaired += (count - opposite) * distance(points[size_t(piece.first)], points[size_t(piece.second)]);
  }
  return total > 0 ? unpaired / total : 0;
}

// The triangles moved by a row-major matrix (points as rows, as the engine's matrices take them).
inline std::vector<Triangle> Transformed(std::vector<Triangle> triangles, const float* m) {
  for (Triangle& t : triangles)
    for (cVector3& p : t)
      p = {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
           p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
  return triangles;
}

}  // namespace mesh_measures
