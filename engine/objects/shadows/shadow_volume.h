// Room shadows: shadow volume meshes, the stencil shadow and reflection commands and the stencil
// draw phases. It calls records, meshes, placement, animation, appearance, drawing and effects.
//
// Stencil shadow volumes: a closed volume built from a mesh (every face split off with its own
// face normal, every edge turned into a degenerate quad, holes patched), and its vertices pushed
// away from a light when the volume is extruded on the CPU. The stencil code draws the volumes.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/objects/records/mesh_records.h"
#include "platform/gfx/gfx_types.h"

namespace engine::objects {

using platform::gfx::Vector3;

// The layout of a volume's vertices: position, then normal (24 bytes).
constexpr uint32_t kShadowVolumeFVF = platform::gfx::kFvfXyz | platform::gfx::kFvfNormal;

// One edge of the source mesh and the volume edges that stand for it; -1 everywhere when free.
struct ShadowEdge {
  int32_t OldEdge[2];        // point representatives in the source mesh
  int32_t FirstNewEdge[2];   // vertex indices in the volume
  int32_t SecondNewEdge[2];  // the same edge met in the opposite direction
};

// For every vertex of the last volume built, the source vertex it was copied from.
extern int32_t* g_ShadowSourceIndexMap;
extern int32_t g_ShadowSourceIndexMapCount;
void FreeShadowSourceIndexMap();

// A mesh as triangles: what the volume builder reads and writes.
struct ShadowSourceMesh {
  std::vector<Vector3> positions;
  std::vector<uint32_t> indices;  // three per face
};
struct ShadowVolumeMesh {
  std::vector<Vector3> positions;
  std::vector<Vector3> normals;
  std::vector<uint32_t> indices;  // three per face
  bool wide = false;              // the volume needs 32-bit indices
};

// The first entry, scanning in order, that is free or holds the edge (b, a); -1 when none.
int32_t FindShadowEdge(int32_t a, int32_t b, const ShadowEdge* table, int32_t count);
// 0 on success; kInvalidArg for a null result or a full edge table, kOutOfMemory.
platform::gfx::Result GenerateShadowMesh(const ShadowSourceMesh& input, ShadowVolumeMesh* result);
// The faces of a mesh as an indexed triangle list (strips and fans unrolled); false when the
// mesh has no readable positions.
bool ReadMeshTriangles(const MeshRecord* mesh, ShadowSourceMesh* out);

// Builds the volume of `source` into the slot (a new mesh when it is empty). useEffect 1 asks
// for a volume extruded by the shadow effect; when that effect cannot be loaded or attached the
// volume is extruded on the CPU (ShadowEffectRange -1). False leaves the slot as it was.
bool CreateMeshShadow(MeshRecord* source, MeshRecord** slot, int useEffect);
// Pushes the volume's vertices away from the light point (world space when a matrix is given:
// the point is brought into the mesh's space by its inverse). Range -1 means 2000.
bool ExtrudeShadowVolume(float lx, float ly, float lz, MeshRecord* source, float range,
                         MeshRecord** slot, const platform::gfx::Matrix* matrix);
bool UpdateMeshShadowVolume(float lx, float ly, float lz, float range, MeshRecord* source,
                            MeshRecord** slot, const platform::gfx::Matrix* matrix);

// ---- The shadow light, clipping and the mirror (set by the commands, read by the phases) ----
extern int32_t g_ShadowLightIndex;  // -1: the volumes are cast from g_ShadowPoint
extern Vector3 g_ShadowPoint;
extern int32_t g_ShadowClipMode;  // 1: volumes drawn only for frames whose world z is in range
extern float g_ShadowClipMin, g_ShadowClipMax;
extern platform::gfx::Plane g_MirrorPlane;
extern Vector3 g_MirrorPoint;
extern uint8_t g_MirrorClipPlaneOn;
extern platform::gfx::Matrix g_SavedViewMatrix;

// The volume of the frame's Mesh into its ShadowMesh (mode 1: extruded by the shadow effect).
bool CreateFrameShadow(FrameRecord* frame, int mode);
// Pushes a CPU volume out from the shadow light for the object's world matrix.
bool UpdateFrameShadow(FrameRecord* frame, const platform::gfx::Matrix* objectWorld,
                       int32_t lightIndex, const Vector3& point);

}  // namespace engine::objects
