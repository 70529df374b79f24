// Measures of a mesh's surface for the mesh-combining tests: its triangles (lists and strips,
// indexed or not), the area, the enclosed volume and how far the surface is from closed.
#pragma once
#include <array>
#include <cmath>
#include <cstring>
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
