// Bezier patches: a patch face's grid of quadratic control points becomes a grid of vertices and
// a triangle list, once at load. The subdivision level of each direction comes from the first
// span of that direction that is not degenerate; lines are then split in halves until every grid
// point lies on the curve.
#include <cmath>
#include <cstring>

#include "engine/bspmap/bsp_world_module.h"

namespace engine::bspmap {

namespace {

constexpr float kFlatEnoughSquared = 40000.0f;  // 200 map units
constexpr int kMaxSubdivisionLevel = 199;

void Mid(const float* a, const float* b, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = (a[i] + b[i]) * 0.5f;
}

uint32_t AverageColour(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
  return out;
}

// The point halfway between two vertices in every interpolated field.
void MidVertex(const BSPVertex& a, const BSPVertex& b, BSPVertex& out) {
  Mid(a.position, b.position, out.position, 3);
  Mid(a.normal, b.normal, out.normal, 3);
  Mid(&a.u, &b.u, &out.u, 4);  // u, v, lightmap u, lightmap v
  out.diffuse = AverageColour(a.diffuse, b.diffuse);
}

// One line of the grid: `count` vertices `stride` apart, control points every `step`.
void SubdivideGridLine(int step, int count, int stride, BSPVertex* first) {
  while (step > 0) {
    for (int k = 0; k + 2 * step <= count - 1; k += 2 * step) {
      BSPVertex& a = first[k * stride];
      BSPVertex& b = first[(k + step) * stride];
      BSPVertex& c = first[(k + 2 * step) * stride];
      BSPVertex left, right;
      MidVertex(a, b, left);
      MidVertex(b, c, right);
      MidVertex(left, right, b);  // the curve point at one half
      b.diffuse = AverageColour(a.diffuse, c.diffuse);
      if (step / 2 > 0) {
        first[(k + step / 2) * stride] = left;
        first[(k + 3 * step / 2) * stride] = right;
      }
    }
    step /= 2;
  }
}

BSPVertex ConvertVertex(const BSPFileVertex& in) {
  BSPVertex out;
  MapToEngine(in.position, out.position);
  out.normal[0] = in.normal[0];
  out.normal[1] = in.normal[2];
  out.normal[2] = in.normal[1];
  out.diffuse = uint32_t(in.colour[3]) << 24 | uint32_t(in.colour[0]) << 16 |
                uint32_t(in.colour[1]) << 8 | uint32_t(in.colour[2]);
  out.u = in.texture[0];
  out.v = in.texture[1];
  out.lightmapU = in.lightmap[0];
  out.lightmapV = in.lightmap[1];
  return out;
}

bool SamePoint(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

}  // namespace

int FindPatchSubdivisionLevel(const float p0[3], const float p1In[3], const float p2In[3]) {
  float p1[3], p2[3];
  std::memcpy(p1, p1In, sizeof p1);
  std::memcpy(p2, p2In, sizeof p2);
  int level = 0;
  for (;;) {
    float a[3], b[3], m[3];
    Mid(p0, p1, a, 3);
    Mid(p1, p2, b, 3);
    Mid(a, b, m, 3);
    const float dx = m[0] - p1[0], dy = m[1] - p1[1], dz = m[2] - p1[2];
    if (dx * dx + dy * dy + dz * dz < kFlatEnoughSquared) return level;
    if (++level >= kMaxSubdivisionLevel) return level;
    std::memcpy(p1, p0, sizeof p1);
    std::memcpy(p2, m, sizeof p2);
  }
}

BSPVertex ConvertBSPVertex(const BSPFileVertex& in) { return ConvertVertex(in); }

int TessellateBSPPatch(int faceNumber) {
  BSPMap& map = g_BSPWorld.map;
  if (faceNumber < 0 || faceNumber >= map.faces.count) return -1;
  const BSPFileFace& face = map.faces.As<BSPFileFace>()[faceNumber];
  const int w = face.patchSize[0], h = face.patchSize[1];
  // Quadratic spans need an odd number of control points, three or more, in each direction.
  if (w < 3 || h < 3 || w % 2 == 0 || h % 2 == 0) return -1;
  if (face.firstVertex < 0 || int64_t(face.firstVertex) + int64_t(w) * h > map.vertices.count)
    return -1;
  if (int(map.patches.size()) >= kMaxBSPPatches) return -1;
  const BSPFileVertex* control = map.vertices.As<BSPFileVertex>() + face.firstVertex;
  auto point = [&](int row, int column) { return control[row * w + column].position; };

  int levelAcross = -1, levelDown = -1;
  for (int row = 0; row < h && levelAcross < 0; ++row)
    for (int i = 0; i + 2 < w && levelAcross < 0; i += 2)
      if (!SamePoint(point(row, i), point(row, i + 2)))
        levelAcross = FindPatchSubdivisionLevel(point(row, i), point(row, i + 1), point(row, i + 2));
  for (int column = 0; column < w && levelDown < 0; ++column)
    for (int j = 0; j + 2 < h && levelDown < 0; j += 2)
      if (!SamePoint(point(j, column), point(j + 2, column)))
        levelDown = FindPatchSubdivisionLevel(point(j, column), point(j + 1, column),
                                              point(j + 2, column));
  if (levelAcross < 0 || levelDown < 0) return -1;
  // The grid must stay within 16-bit indices.
  if (levelAcross > 15 || levelDown > 15) return -1;
  const int64_t width = (int64_t(1) << (levelAcross + 1)) * ((w - 1) / 2) + 1;
  const int64_t height = (int64_t(1) << (levelDown + 1)) * ((h - 1) / 2) + 1;
  if (width * height > kMaxPatchVertices) return -1;
  const int W = int(width), H = int(height);

  BSPPatch patch;
  patch.vertices.assign(size_t(W) * size_t(H), BSPVertex{});
  const int stepAcross = (W - 1) / (w - 1), stepDown = (H - 1) / (h - 1);
  for (int row = 0; row < h; ++row)
    for (int column = 0; column < w; ++column)
      patch.vertices[size_t(row * stepDown * W + column * stepAcross)] =
          ConvertVertex(control[row * w + column]);
  for (int column = 0; column < w; ++column)
    SubdivideGridLine(stepDown, H, W, &patch.vertices[size_t(column * stepAcross)]);
  for (int y = 0; y < H; ++y) SubdivideGridLine(stepAcross, W, 1, &patch.vertices[size_t(y * W)]);
  for (BSPVertex& v : patch.vertices) {
    const float length = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] +
                                   v.normal[2] * v.normal[2]);
    if (length > 0) for (float& n : v.normal) n /= length;
  }

  patch.indices.reserve(size_t(6) * size_t(W - 1) * size_t(H - 1));
  for (int y = 0; y < H - 1; ++y)
    for (int x = 0; x < W - 1; ++x) {
      const uint16_t a = uint16_t(y * W + x), b = uint16_t((y + 1) * W + x);
      patch.indices.insert(patch.indices.end(),
                           {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
    }
  map.patches.push_back(std::move(patch));
  return int(map.patches.size()) - 1;
}

}  // namespace engine::bspmap
