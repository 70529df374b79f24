// The front end of the BSP compiler library used by the mesh-combining commands: object meshes
// become cMesh/cFace sets, optionally pass hidden-surface removal, build one BSP tree, may clip
// another compiler's tree, and are exported as a triangle list.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/objects/records/mesh_records.h"
#include "engine/world/bsp/bsp_tree.h"
#include "engine/world/bsp/hidden_surface.h"

namespace engine::world {

class cTexture {
 public:
  virtual ~cTexture() = default;
  int32_t word = 0;
  std::vector<uint8_t> owned;
  uint16_t reserved = 0, size = 0;
  std::vector<uint8_t> bytes;
  bool Allocate(int n);
};

// The most vertices one export can hold (three per triangle).
constexpr int kExportVertexLimit = 500000;

class cCompiler {
 public:
  std::vector<cMesh*> meshes;  // owned; entries may be null
  std::vector<cTexture*> textures;
  uint8_t hsrEnabled = 0;
  struct Stage2 {
    uint8_t enabled = 0;
    int32_t a = 2;
    uint8_t b = 1;
    int32_t c[3] = {0, 0, 0};
    int32_t d = -1;
  } stage2;
  BSPTreeOptions treeOptions;
  uint8_t stage4Enabled = 1, stage4Byte = 1;
  uint8_t stage5Enabled = 1, stage5Bytes[2] = {0, 2};
  uint8_t stage6Enabled = 1;
  struct Statistics {
    int32_t meshes = 0, polygons = 0, unused[2] = {0, 0};
    HSRStatistics hsr;
    int32_t group1[3] = {0, 0, 0};
    BSPTreeStatistics tree;
    int32_t group3[2] = {0, 0};
    int32_t group4[4] = {0, 0, 0, 0};
    int32_t group5[4] = {0, 0, 0, 0};
  } statistics;
  int32_t busy = 0;
  int32_t stageReached = 0;
  cBSPTree* tree = nullptr;
  cVertex* resultVertices = nullptr;
  int32_t resultVertexCount = 0;

  cCompiler();
  cCompiler(const cCompiler&) = delete;
  cCompiler& operator=(const cCompiler&) = delete;
  virtual ~cCompiler() { DestroyCompiler(); }

  // The matrices are accepted for the callers' sake and not used.
  bool CompileCSG(engine::objects::MeshRecord* meshA, const void* matrixA,
                  engine::objects::MeshRecord* meshB, const void* matrixB);
  bool BuildCompilerTree();
  bool ClipCompilerTree(cBSPTree* other, bool keepOutside);
  void ExportCompiledFaces(bool fromLeaves);
  bool RunHiddenSurfaceRemoval();
  void DestroyCompiler();

  // The option groups 0 to 5 and the statistics groups -1 to 5 copied in and out by number, their
  // fields one after another (GroupSize bytes); false for another number. The commands set the
  // fields directly.
  static size_t OptionGroupSize(int group);
  static size_t StatisticsGroupSize(int group);
  bool SetOptionGroup(int group, const void* from);
  bool GetOptionGroup(int group, void* to);
  bool GetStatisticsGroup(int group, void* to);

 private:
  cMesh* ConvertMesh(const engine::objects::MeshRecord* mesh);
};

}  // namespace engine::world
