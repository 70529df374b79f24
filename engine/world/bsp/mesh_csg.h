// The mode routines of the mesh-combining (CSG) commands: mesh A is changed by brush mesh B,
// each given with its limb's world matrix (16 floats). B keeps its geometry.
#pragma once
#include "engine/objects/records/mesh_records.h"
#include "engine/world/bsp/bsp_geometry.h"

namespace engine::world {

class cCompiler;

// Mode 1: merge A and B with hidden-surface removal.
bool PerformMeshCSG(engine::objects::MeshRecord* a, const float* matrixA,
                    engine::objects::MeshRecord* b, const float* matrixB);

class MeshCSG {
 public:
  // Mode 2: B carved out of A (false when a compiler refuses a mesh).
  bool CombineMeshesMutualClip(engine::objects::MeshRecord* a, const float* matrixA,
                               engine::objects::MeshRecord* b, const float* matrixB);
  // Mode 3: A's part inside B removed.
  bool ClipMeshByMesh(engine::objects::MeshRecord* a, const float* matrixA,
                      engine::objects::MeshRecord* b, const float* matrixB);
  // Mode 4: A's triangles wholly inside B's bounding box (grown by 0.1) dropped.
  bool ClipObjectByObject(engine::objects::MeshRecord* a, const float* matrixA,
                          engine::objects::MeshRecord* b, const float* matrixB);
};

constexpr float kBrushTolerance = 0.1f;

bool CompilerVerticesEqual(const cVertex& a, const cVertex& b);
void TransformMeshPositions(engine::objects::MeshRecord* mesh, const float* matrix);
void ClipMeshInsideBox(engine::objects::MeshRecord* mesh, const cVector3& min, const cVector3& max);
bool MergeCompilerResults(const cCompiler& first, const cCompiler& second,
                          engine::objects::MeshRecord* mesh);

}  // namespace engine::world
