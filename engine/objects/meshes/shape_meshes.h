// The mesh builders behind the primitive objects, the frames' bound meshes, the screen quad and
// the static world's area boxes: planes, boxes, pyramids and UV spheres, written through the
// vertex helpers in whatever layout the mesh has.
//
// With `allocate` the builder first sizes the mesh for the FVF and counts; an allocation that
// fails raises 7002 (7029 for the sphere). Without it the mesh's own arrays and layout are used,
// and a mesh whose arrays are too small for the shape is refused (false) and left untouched.
#pragma once
#include <cstdint>

#include "engine/objects/records/mesh_records.h"

namespace engine::objects {

constexpr int kErrorMeshAllocation = 7002;
constexpr int kErrorSphereAllocation = 7029;
constexpr uint32_t kShapeFVF = 0x112;         // position, normal, one texture set
constexpr uint32_t kPyramidFVF = 0x152;       // and a diffuse colour
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// 6 vertices, two triangles, FVF 0x112, facing +z (the back form faces -z).
bool MakePlaneMesh(MeshRecord* mesh, float halfWidth, float halfHeight);
bool MakePlaneMeshBack(MeshRecord* mesh, float halfWidth, float halfHeight);
// 24 vertices, 36 indices, a triangle list.
bool MakeBoxMesh(bool allocate, MeshRecord* mesh, float x1, float y1, float z1, float x2,
                 float y2, float z2, uint32_t fvf, uint32_t colour);
bool MakePyramidMesh(bool allocate, MeshRecord* mesh, float halfSize, uint32_t fvf,
                     uint32_t colour);
// (rows + 1) x (segments + 1) vertices, one strip of 2 x rows x (segments + 1) indices. Rows and
// segments below 1, or more vertices than 16-bit indices reach, are refused with 7029.
bool MakeSphereMesh(bool allocate, MeshRecord* mesh, float centreX, float centreY, float centreZ,
                    float radius, int32_t rows, int32_t segments, uint32_t fvf, uint32_t colour);

}  // namespace engine::objects
