// Portal processing: finds the convex openings between pairs of empty leaves of a compiled
// BSP tree and records them in the tree and its leaves.
#pragma once
#include <cstdint>

#include "engine/world/bsp/bsp_tree.h"

namespace engine::world {

struct PortalStatistics {
  int32_t nodesBefore = 0, portalsAfter = 0;
};

class cProcessPRT {
 public:
  virtual ~cProcessPRT() = default;
  uint8_t callerByte = 0;     // set by the caller, not read
  uint8_t useRootBounds = 0;  // 1 sizes each square from the root's bounds
  int32_t reserved = 0;
  cBSPTree* tree = nullptr;
  PortalStatistics* statistics = nullptr;

  // Sets both bytes from one 16-bit value (low byte first).
  void SetOptionBytes(uint16_t value) {
    callerByte = static_cast<uint8_t>(value & 0xFF);
    useRootBounds = static_cast<uint8_t>(value >> 8);
  }
  bool ProcessTreePortals(cBSPTree* tree);
  cBSPPortal* PushPortal(int nodeIndex, cBSPPortal* portal);
  int PortalLeafSlot(int leafIndex, int nodeIndex) const;
  bool IsLeafUnder(int leafIndex, int nodeIndex) const;
  bool FindDuplicatePortal(const cBSPPortal* portal, int* index);
  void RemovePortal(cBSPPortal* portal);
  bool AddPortalsToTree(cBSPPortal* list);

 private:
  bool failed_ = false;
  cBSPPortal* ToFront(const cBSPNode& node, cBSPPortal* portal);
};

}  // namespace engine::world
