// A reader of a Quake 3 map file's solids, written without the map module's code (the map tests
// and the map viewer judge the module's collision by it): the world's solid brushes that show a
// polygon face (planes of their sides), its patches (tessellated here, finely) and its polygon and
// mesh triangles, filed in a grid. It answers, in map units (z up), how deep a
// sphere or an ellipsoid lies inside the solid brushes, whether there is room for it somewhere
// (conservatively: a yes is always true), and what kind of ground is under it.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace map_reader {

using P3 = std::array<double, 3>;
inline P3 Add(const P3& a, const P3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline P3 Sub(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline P3 Mul(const P3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline double Dot(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline P3 Cross(const P3& a, const P3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline P3 Unit(const P3& a) {
  const double l = std::sqrt(Dot(a, a));
  return l > 0 ? Mul(a, 1 / l) : a;
}

// The point of triangle (a, b, c) nearest p (Ericson, Real-Time Collision Detection 5.1.5).
inline P3 NearestOnTriangle(const P3& p, const P3& a, const P3& b, const P3& c) {
  const P3 ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const P3 bp = Sub(p, b);
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return Add(a, Mul(ab, d1 / (d1 - d3)));
  const P3 cp = Sub(p, c);
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return Add(a, Mul(ac, d2 / (d2 - d6)));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return Add(b, Mul(Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  const double denominator = 1 / (va + vb + vc);
  return Add(a, Add(Mul(ab, vb * denominator), Mul(ac, vc * denominator)));
}

class MapFileReader {
 public:
  struct Plane {
    P3 normal;
    double distance;
  };
  struct Brush {
    std::vector<Plane> sides;
    P3 lo, hi;
  };
  struct Triangle {
    P3 corner[3];
    P3 normal;  // of unit length, to the side the file's vertex normals face
    bool patch;
  };

  explicit MapFileReader(const std::vector<uint8_t>& file) : file_(file) {
    if (file.size() < 144 || std::memcmp(file.data(), "IBSP", 4) != 0) return;
    const int32_t* planes = Lump<int32_t>(2, 16, &planeCount_);
    int textures = 0, models = 0, brushes = 0, sides = 0, faces = 0, vertices = 0, meshVertices = 0;
    const uint8_t* texture = Lump<uint8_t>(1, 72, &textures);
    const int32_t* model = Lump<int32_t>(7, 40, &models);
    const int32_t* brush = Lump<int32_t>(8, 12, &brushes);
    const int32_t* side = Lump<int32_t>(9, 8, &sides);
    const uint8_t* face = Lump<uint8_t>(13, 104, &faces);
    const uint8_t* vertex = Lump<uint8_t>(10, 44, &vertices);
    const int32_t* meshVertex = Lump<int32_t>(11, 4, &meshVertices);
    if (models < 1) return;
    auto planeOf = [&](int k) {
      float v[4];
      std::memcpy(v, planes + 4 * k, 16);
      return Plane{{v[0], v[1], v[2]}, v[3]};
    };
    for (int b = model[8]; b < model[8] + model[9] && b < brushes; ++b) {
      const int32_t first = brush[3 * b], count = brush[3 * b + 1], shader = brush[3 * b + 2];
      if (shader < 0 || shader >= textures) continue;
      int32_t contents;
      std::memcpy(&contents, texture + 72 * shader + 68, 4);
      if (!(contents & 1) || first < 0 || first + count > sides) continue;  // solid brushes only
      Brush solid;
      for (int k = 0; k < count; ++k) {
        const int32_t plane = side[2 * (first + k)];
        if (plane >= 0 && plane < planeCount_) solid.sides.push_back(planeOf(plane));
      }
      if (solid.sides.empty()) continue;
      // The map compiler puts a brush's axial sides first: they give its bounds.
      solid.lo = {-1e9, -1e9, -1e9};
      solid.hi = {1e9, 1e9, 1e9};
      for (const Plane& p : solid.sides)
        for (int a = 0; a < 3; ++a) {
          if (p.normal[size_t(a)] == 1) solid.hi[size_t(a)] = std::min(solid.hi[size_t(a)], p.distance);
          if (p.normal[size_t(a)] == -1) solid.lo[size_t(a)] = std::max(solid.lo[size_t(a)], -p.distance);
        }
      brushes_.push_back(std::move(solid));
    }
    auto position = [&](int v, int offset) {
      float p[3];
      std::memcpy(p, vertex + 44 * v + offset, 12);
      return P3{p[0], p[1], p[2]};
    };
    for (int f = model[6]; f < model[6] + model[7] && f < faces; ++f) {
      int32_t w[14];
      std::memcpy(w, face + 104 * f, sizeof w);
      const int kind = w[2], firstVertex = w[3], vertexCount = w[4], firstMesh = w[5], meshCount = w[6];
      if (firstVertex < 0 || firstVertex + vertexCount > vertices) continue;
      if (kind == 1 && vertexCount > 0) {
        P3 centre{0, 0, 0};
        for (int v = 0; v < vertexCount; ++v) centre = Add(centre, position(firstVertex + v, 0));
        float normal[3];
        std::memcpy(normal, face + 104 * f + 84, 12);  // after the lightmap origin and axes
        polygonFaces_.push_back({Mul(centre, 1.0 / vertexCount), {normal[0], normal[1], normal[2]}});
      }
      if ((kind == 1 || kind == 3) && firstMesh >= 0 && firstMesh + meshCount <= meshVertices) {
        for (int k = 0; k + 2 < meshCount; k += 3) {
          Triangle t{};
          P3 facing{0, 0, 0};
          bool ok = true;
          for (int i = 0; i < 3; ++i) {
            const int v = firstVertex + meshVertex[firstMesh + k + i];
            if (v < firstVertex || v >= firstVertex + vertexCount) ok = false;
            if (!ok) break;
            t.corner[i] = position(v, 0);
            facing = Add(facing, position(v, 28));
          }
          if (ok) AddTriangle(t, facing, false);
        }
      } else if (kind == 2) {
        int32_t size[2];
        std::memcpy(size, face + 104 * f + 96, 8);
        if (size[0] < 3 || size[1] < 3 || size[0] % 2 == 0 || size[1] % 2 == 0 ||
            size[0] * size[1] != vertexCount)
          continue;
        for (int py = 0; py + 2 < size[1]; py += 2)
          for (int px = 0; px + 2 < size[0]; px += 2) {
            P3 control[3][3], normals[3][3];
            for (int j = 0; j < 3; ++j)
              for (int i = 0; i < 3; ++i) {
                control[j][i] = position(firstVertex + (py + j) * size[0] + px + i, 0);
                normals[j][i] = position(firstVertex + (py + j) * size[0] + px + i, 28);
              }
            TessellatePatch(control, normals);
          }
      }
    }
    KeepFacedBrushes();
  }

  // The deepest that a point of the shape (samples of its surface and its centre) lies inside a
  // solid brush: 0 when none is inside.
  double Depth(const P3& centre, const P3& radii) const {
    double deepest = 0;
    std::vector<int> near;
    Near(Sub(centre, radii), Add(centre, radii), &near, nullptr);
    // A brush whose side lies beyond the shape's largest radius holds no point of it.
    const double largest = std::max({radii[0], radii[1], radii[2]});
    near.erase(std::remove_if(near.begin(), near.end(), [&](int b) {
                 for (const Plane& side : brushes_[size_t(b)].sides)
                   if (Dot(side.normal, centre) - side.distance >= largest) return true;
                 return false;
               }),
               near.end());
    if (near.empty()) return 0;
    for (const P3& u : Directions()) {
      const P3 p = {centre[0] + radii[0] * u[0], centre[1] + radii[1] * u[1], centre[2] + radii[2] * u[2]};
      for (int b : near) deepest = std::max(deepest, PointDepth(brushes_[size_t(b)], p));
    }
    for (int b : near) deepest = std::max(deepest, PointDepth(brushes_[size_t(b)], centre));
    return deepest;
  }

  // True only when every solid brush lies `brushMargin` or more beyond the shape and every
  // triangle of the map `brushMargin` (of patches, `patchMargin`) or more: distances are taken
  // in the space where the shape is a unit sphere, to the brushes by their side planes (never
  // more than the true distance).
  bool Room(const P3& centre, const P3& radii, double brushMargin, double patchMargin) const {
    const double smallest = std::min({radii[0], radii[1], radii[2]});
    const double reach = std::max(brushMargin, patchMargin) + 1;
    const P3 grow = {radii[0] + reach, radii[1] + reach, radii[2] + reach};
    std::vector<int> near, nearTriangles;
    Near(Sub(centre, grow), Add(centre, grow), &near, nullptr);
    const P3 c = {centre[0] / radii[0], centre[1] / radii[1], centre[2] / radii[2]};
    for (int b : near) {
      double outside = -1e9;
      for (const Plane& p : brushes_[size_t(b)].sides) {
        const P3 n = {p.normal[0] * radii[0], p.normal[1] * radii[1], p.normal[2] * radii[2]};
        const double length = std::sqrt(Dot(n, n));
        outside = std::max(outside, (Dot(n, c) - p.distance) / length);
      }
      if (outside < 1 + brushMargin / smallest) return false;
    }
    Near(Sub(centre, grow), Add(centre, grow), &near, &nearTriangles);
    for (int t : nearTriangles) {
      const Triangle& tri = triangles_[size_t(t)];
      P3 s[3];
      for (int i = 0; i < 3; ++i)
        s[i] = {tri.corner[i][0] / radii[0], tri.corner[i][1] / radii[1], tri.corner[i][2] / radii[2]};
      const P3 d = Sub(c, NearestOnTriangle(c, s[0], s[1], s[2]));
      if (std::sqrt(Dot(d, d)) < 1 + (tri.patch ? patchMargin : brushMargin) / smallest) return false;
    }
    return true;
  }

  // The largest up component (z) of the ground under the shape's lower half: of the side a point
  // 1.5 units below its surface leaves a solid brush by, or of a triangle within 2 units of such
  // a point. -2 when nothing is under it.
  double GroundUnder(const P3& centre, const P3& radii) const {
    double up = -2;
    std::vector<int> near, nearTriangles;
    const P3 grow = {radii[0] + 4, radii[1] + 4, radii[2] + 4};
    Near(Sub(centre, grow), Add(centre, grow), &near, &nearTriangles);
    for (int ring = 0; ring <= 8; ++ring) {
      const double across = ring == 0 ? 0 : 0.6, angle = ring * M_PI / 4;
      const P3 u = {across * std::cos(angle), across * std::sin(angle), -std::sqrt(1 - across * across)};
      const P3 p = {centre[0] + radii[0] * u[0], centre[1] + radii[1] * u[1], centre[2] + radii[2] * u[2] - 1.5};
      for (int b : near) {
        const Brush& brush = brushes_[size_t(b)];
        if (PointDepth(brush, p) <= 0) continue;
        const Plane* exit = nullptr;
        double best = -1e9;
        for (const Plane& side : brush.sides) {
          const double d = Dot(side.normal, p) - side.distance;
          if (d > best) {
            best = d;
            exit = &side;
          }
        }
        if (exit) up = std::max(up, exit->normal[2]);
      }
      for (int t : nearTriangles) {
        const Triangle& tri = triangles_[size_t(t)];
        const P3 d = Sub(p, NearestOnTriangle(p, tri.corner[0], tri.corner[1], tri.corner[2]));
        if (Dot(d, d) <= 4) up = std::max(up, tri.normal[2]);
      }
    }
    return up;
  }

  // The highest ground under `p` within `reach` units: the top of a solid brush, or a triangle
  // of the map (a patch laid over a brush is the ground a player stands on).
  bool FloorBelow(const P3& p, double reach, double* z) const {
    bool found = false;
    std::vector<int> near, nearTriangles;
    Near(Sub(p, P3{1, 1, reach}), Add(p, P3{1, 1, 1}), &near, &nearTriangles);
    for (int t : nearTriangles) {
      const Triangle& tri = triangles_[size_t(t)];
      if (tri.normal[2] < 0.1) continue;  // walls and ceilings are no ground
      // Where the vertical line through p meets the triangle's plane, if inside it.
      const P3 e1 = Sub(tri.corner[1], tri.corner[0]), e2 = Sub(tri.corner[2], tri.corner[0]);
      const P3 down = {0, 0, -1}, h = Cross(down, e2);
      const double det = Dot(e1, h);
      if (std::fabs(det) < 1e-12) continue;
      const P3 s = Sub(p, tri.corner[0]);
      const double u = Dot(s, h) / det;
      if (u < 0 || u > 1) continue;
      const P3 q = Cross(s, e1);
      const double v = Dot(down, q) / det, depth = Dot(e2, q) / det;
      if (v < 0 || u + v > 1 || depth < 0 || depth > reach) continue;
      if (!found || p[2] - depth > *z) *z = p[2] - depth;
      found = true;
    }
    for (int b : near) {
      // The downward ray from p enters the brush where it has crossed every side it enters by.
      double enter = 0, leave = reach;
      bool hit = true;
      for (const Plane& side : brushes_[size_t(b)].sides) {
        const double distance = Dot(side.normal, p) - side.distance, towards = -side.normal[2];
        if (std::fabs(towards) < 1e-12) {
          if (distance > 0) hit = false;
          continue;
        }
        const double t = -distance / towards;
        if (towards < 0) enter = std::max(enter, t);
        else leave = std::min(leave, t);
      }
      if (!hit || enter > leave) continue;
      if (!found || p[2] - enter > *z) *z = p[2] - enter;
      found = true;
    }
    return found;
  }

  // For a probe: the brushes holding the deepest point of the shape.
  std::vector<const Brush*> BrushesHolding(const P3& centre, const P3& radii) const {
    std::vector<const Brush*> out;
    for (const Brush& b : brushes_) {
      double deepest = PointDepth(b, centre);
      for (const P3& u : Directions())
        deepest = std::max(deepest, PointDepth(b, {centre[0] + radii[0] * u[0], centre[1] + radii[1] * u[1], centre[2] + radii[2] * u[2]}));
      if (deepest > 0.5) out.push_back(&b);
    }
    return out;
  }
  size_t BrushCount() const { return brushes_.size(); }
  size_t TriangleCount() const { return triangles_.size(); }

 private:
  template <class T>
  const T* Lump(int lump, int size, int* count) const {
    int32_t offset, length;
    std::memcpy(&offset, file_.data() + 8 + 8 * lump, 4);
    std::memcpy(&length, file_.data() + 12 + 8 * lump, 4);
    if (offset < 0 || length < 0 || size_t(offset) + size_t(length) > file_.size()) {
      *count = 0;
      return nullptr;
    }
    *count = length / size;
    return reinterpret_cast<const T*>(file_.data() + offset);
  }

  // How far p lies inside the brush (0 when outside).
  static double PointDepth(const Brush& brush, const P3& p) {
    double depth = 1e18;
    for (const Plane& side : brush.sides) {
      const double d = side.distance - Dot(side.normal, p);
      if (d <= 0) return 0;
      depth = std::min(depth, d);
    }
    return depth;
  }

  static const std::vector<P3>& Directions() {
    static const std::vector<P3> directions = [] {
      std::vector<P3> d;
      constexpr int kCount = 96;
      for (int i = 0; i < kCount; ++i) {  // a Fibonacci sphere
        const double z = 1 - 2 * (i + 0.5) / kCount, r = std::sqrt(1 - z * z);
        const double a = i * M_PI * (3 - std::sqrt(5.0));
        d.push_back({r * std::cos(a), r * std::sin(a), z});
      }
      for (int a = 0; a < 3; ++a)
        for (const double s : {-1.0, 1.0}) {
          P3 axis{0, 0, 0};
          axis[size_t(a)] = s;
          d.push_back(axis);
        }
      return d;
    }();
    return directions;
  }

  void AddTriangle(Triangle t, const P3& facing, bool patch) {
    P3 n = Cross(Sub(t.corner[1], t.corner[0]), Sub(t.corner[2], t.corner[0]));
    if (Dot(n, n) < 1e-12) return;
    if (Dot(n, facing) < 0) n = Mul(n, -1);
    t.normal = Unit(n);
    t.patch = patch;
    triangles_.push_back(t);
  }

  // A biquadratic Bezier piece, 16 steps each way.
  void TessellatePatch(const P3 control[3][3], const P3 normals[3][3]) {
    constexpr int kSteps = 16;
    auto bezier = [](const P3& a, const P3& b, const P3& c, double t) {
      const double s = 1 - t;
      return Add(Add(Mul(a, s * s), Mul(b, 2 * s * t)), Mul(c, t * t));
    };
    auto at = [&](const P3 grid[3][3], double u, double v) {
      P3 column[3];
      for (int j = 0; j < 3; ++j) column[j] = bezier(grid[j][0], grid[j][1], grid[j][2], u);
      return bezier(column[0], column[1], column[2], v);
    };
    for (int j = 0; j < kSteps; ++j)
      for (int i = 0; i < kSteps; ++i) {
        const double u0 = double(i) / kSteps, u1 = double(i + 1) / kSteps;
        const double v0 = double(j) / kSteps, v1 = double(j + 1) / kSteps;
        const P3 a = at(control, u0, v0), b = at(control, u1, v0), c = at(control, u1, v1),
                 d = at(control, u0, v1);
        const P3 facing = at(normals, (u0 + u1) / 2, (v0 + v1) / 2);
        AddTriangle({{a, b, c}, {}, true}, facing, true);
        AddTriangle({{a, c, d}, {}, true}, facing, true);
      }
  }

  // The brushes a player meets as walls: those with a polygon face of the world on a side. The
  // map module collides with the map's faces, so a solid brush that shows none (an invisible
  // clip, the box of a model or of a patch, a tree's trunk) is left to the faces it holds.
  void KeepFacedBrushes() {
    std::vector<uint8_t> faced(brushes_.size(), 0);
    for (const auto& [centre, normal] : polygonFaces_) {
      std::vector<int> near;
      Near(Sub(centre, P3{1, 1, 1}), Add(centre, P3{1, 1, 1}), &near, nullptr);
      for (int b : near) {
        bool inside = true, onSide = false;
        for (const Plane& side : brushes_[size_t(b)].sides) {
          const double d = Dot(side.normal, centre) - side.distance;
          if (d > 0.5) inside = false;
          if (std::fabs(d) <= 0.5 && Dot(side.normal, normal) > 0.99) onSide = true;
        }
        if (inside && onSide) faced[size_t(b)] = 1;
      }
    }
    std::vector<Brush> kept;
    for (size_t b = 0; b < brushes_.size(); ++b)
      if (faced[b]) kept.push_back(std::move(brushes_[b]));
    brushes_ = std::move(kept);
    gridBuilt_ = false;
    brushCells_.clear();
    triangleCells_.clear();
    largeBrushes_.clear();
    largeTriangles_.clear();
  }

  static constexpr double kCell = 128;
  static int64_t Key(int x, int y, int z) {
    return (int64_t(x & 0xFFFFF) << 40) | (int64_t(y & 0xFFFFF) << 20) | int64_t(z & 0xFFFFF);
  }
  static int Cell(double v) { return int(std::floor(std::clamp(v, -1e6, 1e6) / kCell)); }

  void BuildGrid() const {
    if (gridBuilt_) return;
    gridBuilt_ = true;
    auto file = [&](const P3& lo, const P3& hi, int index, bool triangle) {
      bool large = false;
      for (int a = 0; a < 3; ++a) large = large || hi[size_t(a)] - lo[size_t(a)] > 16 * kCell;
      if (large) {
        (triangle ? largeTriangles_ : largeBrushes_).push_back(index);
        return;
      }
      for (int x = Cell(lo[0]); x <= Cell(hi[0]); ++x)
        for (int y = Cell(lo[1]); y <= Cell(hi[1]); ++y)
          for (int z = Cell(lo[2]); z <= Cell(hi[2]); ++z)
            (triangle ? triangleCells_ : brushCells_)[Key(x, y, z)].push_back(index);
    };
    for (size_t b = 0; b < brushes_.size(); ++b) file(brushes_[b].lo, brushes_[b].hi, int(b), false);
    for (size_t t = 0; t < triangles_.size(); ++t) {
      P3 lo = triangles_[t].corner[0], hi = lo;
      for (const P3& c : triangles_[t].corner)
        for (int a = 0; a < 3; ++a) {
          lo[size_t(a)] = std::min(lo[size_t(a)], c[size_t(a)]);
          hi[size_t(a)] = std::max(hi[size_t(a)], c[size_t(a)]);
        }
      file(lo, hi, int(t), true);
    }
  }

  // The brushes (and triangles) whose cells meet the box from lo to hi, each once.
  void Near(const P3& lo, const P3& hi, std::vector<int>* brushes, std::vector<int>* triangles) const {
    BuildGrid();
    auto gather = [&](const std::unordered_map<int64_t, std::vector<int>>& cells,
                      const std::vector<int>& large, std::vector<int>* out) {
      *out = large;
      for (int x = Cell(lo[0]); x <= Cell(hi[0]); ++x)
        for (int y = Cell(lo[1]); y <= Cell(hi[1]); ++y)
          for (int z = Cell(lo[2]); z <= Cell(hi[2]); ++z) {
            const auto found = cells.find(Key(x, y, z));
            if (found != cells.end()) out->insert(out->end(), found->second.begin(), found->second.end());
          }
      std::sort(out->begin(), out->end());
      out->erase(std::unique(out->begin(), out->end()), out->end());
    };
    gather(brushCells_, largeBrushes_, brushes);
    if (triangles) gather(triangleCells_, largeTriangles_, triangles);
  }

  const std::vector<uint8_t>& file_;
  int planeCount_ = 0;
  std::vector<Brush> brushes_;
  std::vector<Triangle> triangles_;
  std::vector<std::pair<P3, P3>> polygonFaces_;  // centre and normal of each world polygon
  mutable bool gridBuilt_ = false;
  mutable std::unordered_map<int64_t, std::vector<int>> brushCells_, triangleCells_;
  mutable std::vector<int> largeBrushes_, largeTriangles_;
};

// The frames of a walk with gravity (each frame a step `along` and down), judged by the reader:
// a frame ends inside when the shape lies deeper in a solid brush than where the walk began, by
// more than `kInsideTolerance`; it is held when the shape went under half a unit along (of 8)
// without falling,
// on ground whose up component passes 0.7, where the reader finds room for it a step further on
// (raised by 1, 2 or 4 units: small rises are climbed).
class GravityWalkJudge {
 public:
  // Patches and models are collided as their triangles, a little inside the curves and boxes
  // of the brushes behind them.
  static constexpr double kInsideTolerance = 2;
  GravityWalkJudge(const MapFileReader& reader, const P3& radii, const P3& along, const P3& start)
      : reader_(reader), radii_(radii), along_(along), allowed_(reader.Depth(start, radii) + kInsideTolerance) {}

  bool Inside(const P3& next, double* depth) const {
    *depth = reader_.Depth(next, radii_);
    return *depth > allowed_;
  }
  bool Held(const P3& at, const P3& next) const {
    if (std::hypot(next[0] - at[0], next[1] - at[1]) >= 0.5 || next[2] - at[2] <= -0.5) return false;
    bool room = false;
    for (const double lift : {1.0, 2.0, 4.0})
      room = room || reader_.Room({next[0] + along_[0], next[1] + along_[1], next[2] + lift}, radii_, 0.5, 4);
    return room && reader_.GroundUnder(next, radii_) > 0.7;
  }

 private:
  const MapFileReader& reader_;
  P3 radii_, along_;
  double allowed_;
};

}  // namespace map_reader
