// Lighting one triangle texel by texel: every light chosen for the mesh adds its colour with a
// linear fall-off to its range and a cosine term, unless a shadow-casting light's ray to the
// texel is blocked by a static mesh or leaves every frustum through which the light sees it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/lightmapper/lightmap_maths.h"
#include "engine/lightmapper/lightmapper.h"
#include "engine/world/world_module.h"

namespace engine::lightmapper {

namespace {

// A frustum copy: six planes (a, b, c, d) in the order near, far, left, right, top, bottom.
float PlaneValue(const float* frustum, int plane, const Vector3& p) {
  const float* q = frustum + plane * 4;
  return q[0] * p.x + q[1] * p.y + q[2] * p.z + q[3];
}

bool PointInFrustumSides(const float* frustum, const Vector3& p) {
  for (int plane = 2; plane < 6; ++plane)
    if (PlaneValue(frustum, plane, p) < 0.0f) return false;
  return true;
}

bool TriangleInFrustum(const float* frustum, const Vector3& p0, const Vector3& p1,
                       const Vector3& p2) {
  for (int plane = 0; plane < 6; ++plane)
    if (PlaneValue(frustum, plane, p0) < -0.01f && PlaneValue(frustum, plane, p1) < -0.01f &&
        PlaneValue(frustum, plane, p2) < -0.01f)
      return false;
  return true;
}

// Whole numbers within int32's range (outside colours could be anything).
int32_t Truncate(float value) {
  if (std::isnan(value)) return 0;
  return int32_t(std::clamp(value, -2.0e9f, 2.0e9f));
}

float Quantise(float value, int32_t quality) {
  if (quality <= 0) return value;
  return float((Truncate(value) / quality) * quality);
}

// Capped at 255, truncated, its low 8 bits.
uint32_t Channel(float value) { return uint32_t(Truncate(std::min(value, 255.0f))) & 0xFF; }

Vector3 PositionOf(const LightmapVertex* v) { return {v->x, v->y, v->z}; }

}  // namespace

uint8_t LightTriangleTexels() {
  Lightmapper& lm = GetLightmapper();
  const int32_t w = lm.cellWidth, h = lm.cellHeight;
  const size_t count = size_t(w) * size_t(h);
  std::fill(lm.red, lm.red + count, 0.0f);
  std::fill(lm.green, lm.green + count, 0.0f);
  std::fill(lm.blue, lm.blue + count, 0.0f);
  uint8_t shadowedAny = 0;
  const Vector3 p0 = PositionOf(lm.vertex0), p1 = PositionOf(lm.vertex1), p2 = PositionOf(lm.vertex2);
  const bool hasPlane = Dot(lm.normal, lm.normal) > 0.0f;  // a degenerate triangle stays black

  for (size_t k = 0; hasPlane && k < lm.meshLights.size(); ++k) {
    const LightmapLight& light = *lm.meshLights[k];
    const std::vector<float*>& frusta = lm.lightFrustumRuns[k];
    const std::vector<MeshRecord*>& shadowMeshes = lm.shadowMeshRuns[k];
    if (!frusta.empty() &&
        std::none_of(frusta.begin(), frusta.end(),
                     [&](const float* f) { return TriangleInFrustum(f, p0, p1, p2); }))
      continue;
    const float nearest = std::min({Length(Sub(light.position, p0)), Length(Sub(light.position, p1)),
                                    Length(Sub(light.position, p2))});
    if (light.range < nearest) continue;
    if (ClassifyPointAgainstPlane(light.position, lm.planePoint, lm.normal) != 1) continue;

    for (int32_t i = 0; i < w; ++i)
      for (int32_t j = 0; j < h; ++j) {
        // Columns and rows 1 .. size - 1 span the triangle; 0 lies just outside it.
        const Vector3 p = Add(lm.corner0, Add(Scale(lm.edgeU, float(i - 1) / float(w - 2)),
                                              Scale(lm.edgeV, float(j - 1) / float(h - 2))));
        lm.texelPositions[size_t(i) * kMaxCellSize + size_t(j)] = p;
        if (light.castsShadows == 1) {
          const Vector3 q = Add(lm.corner0, Add(Scale(lm.edgeU, float(i) / float(w)),
                                                Scale(lm.edgeV, float(j) / float(h))));
          bool shadowed =
              !frusta.empty() &&
              std::none_of(frusta.begin(), frusta.end(),
                           [&](const float* f) { return PointInFrustumSides(f, q); });
          for (size_t m = 0; !shadowed && m < shadowMeshes.size(); ++m)
            shadowed = ApiSegmentBlockedByMesh(shadowMeshes[m], light.position, p);
          if (shadowed) {
            shadowedAny = 1;
            continue;
          }
        }
        const Vector3 toLight = Sub(light.position, p);
        const float distance = Length(toLight);
        if (light.range < distance || distance <= 0.0f) continue;
        const float nDotL = Dot(lm.normal, Scale(toLight, 1.0f / distance));
        const float a = 1.0f - distance / light.range;
        const float intensity = nDotL * a + a;
        const size_t at = size_t(j) * size_t(w) + size_t(i);
        lm.red[at] += Quantise(light.red * intensity, lm.quality);
        lm.green[at] += Quantise(light.green * intensity, lm.quality);
        lm.blue[at] += Quantise(light.blue * intensity, lm.quality);
      }
  }

  for (size_t at = 0; at < count; ++at)
    lm.texels[at] = 0xFF000000u | Channel(lm.red[at]) << 16 | Channel(lm.green[at]) << 8 |
                    Channel(lm.blue[at]);
  return shadowedAny;
}

}  // namespace engine::lightmapper
