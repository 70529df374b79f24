// The primitive commands: numbered objects made of one generated mesh (sizes are full extents;
// the shapes are centred on the object's origin). A used or out-of-range number raises 7007 or
// 7006 and makes nothing.
#pragma once
#include <cstdint>

namespace engine::objects {

void CreateSphereObject(int32_t number, float diameter, int32_t rows, int32_t segments);
void CreateSphereObjectDefault(int32_t number, float diameter);  // 12 rows, 12 segments
void CreateBoxObject(int32_t number, float width, float height, float depth);
void CreateCubeObject(int32_t number, float size);
void CreatePlaneObject(int32_t number, float width, float height);  // faces -z, both sides
void CreateSquarePlaneObject(int32_t number, int32_t size);
void CreatePyramidObject(int32_t number, float size);
void CreateCylinderObject(int32_t number, float size);  // no caps
void CreateConeObject(int32_t number, float size);      // no base
void CreateTriangleObject(int32_t number, float x1, float y1, float z1, float x2, float y2,
                          float z2, float x3, float y3, float z3);
// The object's frames give way to one root frame with an empty mesh of the layout and counts.
// A copy of a mesh-list mesh, textured with the image (7001/7003 for the mesh number).
void CreateObjectFromMesh(int32_t number, int32_t mesh, int32_t image);
// A copy of the limb's mesh as the source shows it, without its position, keeping its textures
// (7021/7023 for the limb).
void CreateObjectFromLimb(int32_t number, int32_t source, int32_t limb);
void RebuildObjectMesh(int32_t number, uint32_t fvf, uint32_t vertexCount, uint32_t indexCount);

}  // namespace engine::objects
