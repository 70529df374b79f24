/*
 * Fills mesh records with the vertices, indices and draw counts of planes, boxes, pyramids and
 * spheres. Each shape first gets its arrays, either newly allocated for the FVF or the mesh's own
 * if large enough, and only then writes through a MeshVertexWriter made for that mesh. The box and
 * pyramid share one arrangement of six four-cornered faces, the planes are plain lists of six
 * vertices, and the sphere is a single indexed strip. A false result means that nothing was
 * written to the vertices.
 */
#include "engine/objects/meshes/shape_meshes.h"

#include <cmath>
#include <vector>

#include "engine/core/runtime_error.h"
#include "engine/objects/meshes/vertex_layout.h"
#include "platform/gfx/gfx_types.h"

namespace engine::objects {

namespace gfx = platform::gfx;

namespace {

constexpr float kPi = 3.1415927f;

// Normal and colour are passed separately, because a whole face or shape shares them.
struct ShapeVertex {
  float x, y, z, u, v;
};

// Arrays of the shape's sizes: made for the FVF, or the mesh's own when they are big enough.
bool PrepareArrays(bool allocate, MeshRecord* mesh, uint32_t fvf, uint32_t vertices,
                   uint32_t indices, int error) {
  // A null mesh fails without raising an error.
  if (!mesh) return false;
  if (allocate) {
    if (AllocateMeshForFVF(mesh, fvf, vertices, indices)) return true;
    RunTimeError(error);
    return false;
  }
  // Reusing a mesh allocates nothing and raises no error. The fvf is not looked at here: the
  // vertices are written in the layout the mesh already has.
  return mesh->Vertices && mesh->VertexCount >= vertices &&
         (indices == 0 || (mesh->Indices && mesh->IndexCount >= indices));
}

void Write(const MeshVertexWriter& writer, MeshRecord* mesh, uint32_t n, const ShapeVertex& p,
           float nx, float ny, float nz, uint32_t colour) {
  writer.Write(mesh->Vertices, n, p.x, p.y, p.z, nx, ny, nz, colour, p.u, p.v);
}

// Six faces of four vertices, two triangles each, in the face order of the box.
void WriteFaceIndices(MeshRecord* mesh) {
  for (uint16_t f = 0; f < 6; ++f) {
    uint16_t* out = mesh->Indices + f * 6;
    // Face f owns vertices 4f to 4f + 3 and is cut along the diagonal from its first to its third.
    // Face 1 becomes 4, 5, 6 and 6, 7, 4.
    const uint16_t b = uint16_t(f * 4);
    out[0] = b;
    out[1] = uint16_t(b + 1);
    out[2] = uint16_t(b + 2);
    out[3] = uint16_t(b + 2);
    out[4] = uint16_t(b + 3);
    out[5] = b;
  }
  mesh->PrimitiveType = gfx::kPtTriangleList;
  // The counts are the shape's own, so spare room in a larger reused mesh is not drawn.
  mesh->DrawVertexCount = 24;
  mesh->DrawPrimitiveCount = 12;
}

// The order must match the groups of four in the vertex tables below: -z, +z, top, bottom, +x, -x.
constexpr float kFaceNormals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, 1, 0},
                                      {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};

void WriteSixFaces(MeshRecord* mesh, const ShapeVertex (&v)[24], uint32_t colour) {
  const MeshVertexWriter writer(mesh);
  for (uint32_t i = 0; i < 24; ++i) {
    // Four vertices in a row share a normal: vertex 9 belongs to face 2 and points up.
    const float* n = kFaceNormals[i / 4];
    Write(writer, mesh, i, v[i], n[0], n[1], n[2], colour);
  }
  WriteFaceIndices(mesh);
}

bool MakePlane(MeshRecord* mesh, const ShapeVertex (&v)[6], float normalZ) {
  if (!PrepareArrays(true, mesh, kShapeFVF, 6, 0, kErrorMeshAllocation)) return false;
  const MeshVertexWriter writer(mesh);
  for (uint32_t i = 0; i < 6; ++i) Write(writer, mesh, i, v[i], 0.0f, 0.0f, normalZ, kWhite);
  mesh->PrimitiveType = gfx::kPtTriangleList;
  mesh->DrawVertexCount = 6;
  mesh->DrawPrimitiveCount = 2;
  return true;
}

}  // namespace

// a and b are half extents. u runs from 1 at -a down to 0 at +a; after the half turn
// CreatePlaneObject gives it, u grows with x.
bool MakePlaneMesh(MeshRecord* mesh, float a, float b) {
  const ShapeVertex v[6] = {{-a, b, 0, 1, 0}, {a, b, 0, 0, 0},  {-a, -b, 0, 1, 1},
                            {a, b, 0, 0, 0},  {a, -b, 0, 0, 1}, {-a, -b, 0, 1, 1}};
  return MakePlane(mesh, v, 1.0f);
}

// Faces -z as built, with u already growing with x, so it needs no turn.
bool MakePlaneMeshBack(MeshRecord* mesh, float a, float b) {
  const ShapeVertex v[6] = {{-a, b, 0, 0, 0},  {a, b, 0, 1, 0},   {a, -b, 0, 1, 1},
                            {a, -b, 0, 1, 1},  {-a, -b, 0, 0, 1}, {-a, b, 0, 0, 0}};
  return MakePlane(mesh, v, -1.0f);
}

bool MakeBoxMesh(bool allocate, MeshRecord* mesh, float x1, float y1, float z1, float x2,
                 float y2, float z2, uint32_t fvf, uint32_t colour) {
  if (!PrepareArrays(allocate, mesh, fvf, 24, 36, kErrorMeshAllocation)) return false;
  // Each of the 8 corners appears three times, once for every face it touches, because normal and
  // texture coordinates differ by face.
  const ShapeVertex v[24] = {
      {x1, y2, z1, 0, 0}, {x2, y2, z1, 1, 0}, {x2, y1, z1, 1, 1}, {x1, y1, z1, 0, 1},
      {x1, y2, z2, 1, 0}, {x1, y1, z2, 1, 1}, {x2, y1, z2, 0, 1}, {x2, y2, z2, 0, 0},
      {x1, y2, z2, 0, 0}, {x2, y2, z2, 1, 0}, {x2, y2, z1, 1, 1}, {x1, y2, z1, 0, 1},
      {x1, y1, z2, 0, 1}, {x1, y1, z1, 0, 0}, {x2, y1, z1, 1, 0}, {x2, y1, z2, 1, 1},
      {x2, y2, z1, 0, 0}, {x2, y2, z2, 1, 0}, {x2, y1, z2, 1, 1}, {x2, y1, z1, 0, 1},
      {x1, y2, z1, 1, 0}, {x1, y1, z1, 1, 1}, {x1, y1, z2, 0, 1}, {x1, y2, z2, 0, 0}};
  WriteSixFaces(mesh, v, colour);
  return true;
}

// The box's layout with the apex at the top; the normals stay the axis normals.
bool MakePyramidMesh(bool allocate, MeshRecord* mesh, float s, uint32_t fvf, uint32_t colour) {
  if (!PrepareArrays(allocate, mesh, fvf, 24, 36, kErrorMeshAllocation)) return false;
  const float a = s;  // apex height
  // The top face is the apex four times over and covers nothing. Each side holds the apex twice,
  // so one of its two triangles is empty. Of the 12 triangles drawn, 4 sides and 2 for the base
  // have an area.
  const ShapeVertex v[24] = {
      {0, a, 0, 0, 0},   {0, a, 0, 1, 0},   {s, -s, -s, 1, 1}, {-s, -s, -s, 0, 1},
      {0, a, 0, 1, 0},   {-s, -s, s, 1, 1}, {s, -s, s, 0, 1},  {0, a, 0, 0, 0},
      {0, a, 0, 0, 0},   {0, a, 0, 1, 0},   {0, a, 0, 1, 1},   {0, a, 0, 0, 1},
      {-s, -s, s, 0, 1}, {-s, -s, -s, 0, 0}, {s, -s, -s, 1, 0}, {s, -s, s, 1, 1},
      {0, a, 0, 0, 0},   {0, a, 0, 1, 0},   {s, -s, s, 1, 1},  {s, -s, -s, 0, 1},
      {0, a, 0, 1, 0},   {-s, -s, -s, 1, 1}, {-s, -s, s, 0, 1}, {0, a, 0, 0, 0}};
  WriteSixFaces(mesh, v, colour);
  return true;
}

bool MakeSphereMesh(bool allocate, MeshRecord* mesh, float cx, float cy, float cz, float r,
                    int32_t rows, int32_t segments, uint32_t fvf, uint32_t colour) {
  // Every vertex must be reachable by a 16-bit index, and the strip fit the index limit.
  const int64_t vertices = (int64_t(rows) + 1) * (int64_t(segments) + 1);
  // Counted in 64 bits, so that large row and segment numbers cannot wrap round and slip past the
  // check below.
  const int64_t indices = 2 * int64_t(rows) * (int64_t(segments) + 1);
  if (rows < 1 || segments < 1 || vertices > 65536 || indices > kMaxMeshIndices) {
    // The error is raised only when allocating; a reused mesh just gets false.
    if (allocate) RunTimeError(kErrorSphereAllocation);
    return false;
  }
  if (!PrepareArrays(allocate, mesh, fvf, uint32_t(vertices), uint32_t(indices),
                     kErrorSphereAllocation))
    return false;
  const float dPhi = kPi / float(rows);
  const float dTheta = 2.0f * kPi / float(segments);
  const MeshVertexWriter writer(mesh);
  // Each ring's and each segment's sines once: the values each vertex used to compute again.
  std::vector<float> sinTheta(size_t(segments) + 1), cosTheta(size_t(segments) + 1);
  // Runs one past the last segment: the closing column lies where the first does, but has u = 0
  // instead of 1.
  for (int32_t k = 0; k <= segments; ++k) {
    const float theta = float(k) * dTheta;
    sinTheta[size_t(k)] = std::sin(theta);
    cosTheta[size_t(k)] = std::cos(theta);
  }
  uint32_t n = 0;
  for (int32_t j = 0; j <= rows; ++j) {
    const float phi = float(j) * dPhi;
    const float sinPhi = std::sin(phi), cosPhi = std::cos(phi);
    for (int32_t k = 0; k <= segments; ++k, ++n) {
      const float dx = sinTheta[size_t(k)] * sinPhi, dy = cosPhi,
                  dz = cosTheta[size_t(k)] * sinPhi;
      const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
      // The direction is already close to unit length, and this takes out the rounding. A zero
      // length would give a zero normal.
      const float scale = length > 0.0f ? 1.0f / length : 0.0f;
      const ShapeVertex p = {cx + r * dx, cy + r * dy, cz + r * dz,
                             1.0f - float(k) / float(segments), float(j) / float(rows)};
      Write(writer, mesh, n, p, dx * scale, dy * scale, dz * scale, colour);
    }
  }
  uint16_t* out = mesh->Indices;
  const uint32_t ring = uint32_t(segments) + 1;
  for (uint32_t j = 0; j < uint32_t(rows); ++j)
    for (uint32_t k = 0; k < ring; ++k) {
      // Pairs a vertex with the one a ring below. With 12 segments the ring is 13 and row 0 reads
      // 0, 13, 1, 14 up to 12, 25, followed by 13, 26. No repeated indices are needed between
      // rows: 25 and 13 are the two ends of one ring and coincide, so the joining triangles are
      // empty, and the even count per row keeps the winding.
      const uint32_t v = j * ring + k;
      *out++ = uint16_t(v);
      *out++ = uint16_t(v + ring);
    }
  mesh->PrimitiveType = gfx::kPtTriangleStrip;
  mesh->DrawVertexCount = uint32_t(vertices);
  // A strip has two triangles fewer than indices: 312 give 310.
  mesh->DrawPrimitiveCount = uint32_t(indices) - 2;
  return true;
}

}  // namespace engine::objects
