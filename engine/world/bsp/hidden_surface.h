// Hidden-surface removal between closed meshes: each mesh gets a BSP tree, overlapping trees
// clip each other's faces, and the surviving faces are gathered into one output mesh.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/world/bsp/bsp_tree.h"

namespace engine::world {

struct HSRStatistics {
  int32_t meshes = 0, polygonsIn = 0, polygonsOut = 0, polygonsRemoved = 0;
};

class cProcessHSR {
 public:
  std::vector<cMesh*> meshes;  // not owned
  cMesh* outputMesh = nullptr;  // handed to the caller
  uint8_t optionsByte = 0;
  cCompiler* owner = nullptr;
  HSRStatistics* statistics = nullptr;

  cProcessHSR() = default;
  cProcessHSR(const cProcessHSR&) = delete;
  cProcessHSR& operator=(const cProcessHSR&) = delete;
  virtual ~cProcessHSR() = default;

  bool AddMesh(cMesh* mesh);
  void SetHSROptionsByte(uint8_t value) { optionsByte = value; }
  void SetHSROwner(cCompiler* compiler) { owner = compiler; }
  void SetHSRStatistics(HSRStatistics* record) { statistics = record; }
  cMesh* GetOutputMesh() const { return outputMesh; }
  // 0 on success, 1 when memory runs out, or a negative tree error.
  int ProcessHSR();
};

}  // namespace engine::world
