// Room bsp: the BSP compiler library (geometry, the solid-leaf tree and its queries, portals,
// the CSG compiler, hidden-surface removal, mesh CSG). It calls only the object module's records
// and forwarders.
//
// The solid-leaf BSP tree of the compiler library: records, building, queries and clipping.
// Each node splits space by one face plane; a negative front is a leaf of empty space and a
// back of -1 is solid.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/world/bsp/bsp_geometry.h"

namespace engine::world {

class cCompiler;

struct BSPTreeOptions {
  int32_t reservedOption = 1;
  int32_t storeLeafFaces = 0;  // 1 keeps the final fragments, 0 a copy of every added polygon
  float splitWeight = 3.0f;
  int32_t splitterCandidates = 60;  // 0 tries every face
  uint8_t discardUsedBackFaces = 1;
  uint8_t addBoundingBox = 0;
  uint8_t reservedByte1 = 0;
  uint8_t reservedByte2 = 0;
};

struct BSPTreeStatistics {
  int32_t facesBefore = 0, storedFaces = 0, nodes = 0, planes = 0, leaves = 0;
};

class cBSPNode {
 public:
  virtual ~cBSPNode() = default;
  int32_t plane = -1;
  int32_t front = 0;   // >= 0 a node, < 0 the leaf -front - 1
  int32_t back = -1;   // >= 0 a node, -1 solid
  cBoundingBox bounds;
};

class cBSPLeaf {
 public:
  virtual ~cBSPLeaf() = default;
  std::vector<int32_t> faceIndices;
  std::vector<int32_t> portalIndices;
  int32_t faceCount = 0;
  int32_t portalCount = 0;
  cBoundingBox bounds;
};

class cBSPTree {
 public:
  std::vector<cBSPFace*> discardedFaces;
  std::vector<uint8_t> pvsData;
  int32_t pvsSize = 0;
  uint8_t pvsFlag = 0;
  cBSPFace* pendingFaces = nullptr;
  int32_t faceCount = 0;
  std::vector<cBSPNode*> nodes;
  std::vector<cPlane*> planes;
  std::vector<cBSPLeaf*> leaves;
  std::vector<cBSPFace*> storedFaces;
  std::vector<cBSPPortal*> portals;
  std::vector<cBSPFace*> leftoverFaces;
  cBoundingBox bounds;
  BSPTreeOptions options;
  BSPTreeStatistics* statistics = nullptr;
  cCompiler* owner = nullptr;

  cBSPTree() = default;
  cBSPTree(const cBSPTree&) = delete;
  cBSPTree& operator=(const cBSPTree&) = delete;
  virtual ~cBSPTree();

  void SetTreeOptions(const BSPTreeOptions& block) { options = block; }
  void SetTreeOwner(cCompiler* compiler) { owner = compiler; }
  void SetTreeStatistics(BSPTreeStatistics* record) { statistics = record; }

  int AddPolygonsToTree(cPolygon* const* polygons, int count, bool keepCopies);
  int AddBoundingBoxFaces(bool keepCopies);
  int CompileBSPTree();
  void FreeBSPTreeContents();
  int SetTreePVSData(const uint8_t* bytes, int size, uint8_t flag);

  cBSPNode* GetNode(int i) const { return At(nodes, i); }
  cPlane* GetPlane(int i) const { return At(planes, i); }
  cBSPLeaf* GetLeaf(int i) const { return At(leaves, i); }
  cBSPFace* GetStoredFace(int i) const { return At(storedFaces, i); }
  cBSPPortal* GetPortal(int i) const { return At(portals, i); }
  int NodeCount() const { return static_cast<int>(nodes.size()); }
  int LeafCount() const { return static_cast<int>(leaves.size()); }
  int PlaneCount() const { return static_cast<int>(planes.size()); }
  int StoredFaceCount() const { return static_cast<int>(storedFaces.size()); }
  int PortalCount() const { return static_cast<int>(portals.size()); }
  bool AppendStoredFaceSlot();
  bool AppendPortalSlot();
  bool NewNode();
  bool NewLeaf();
  bool NewPlane();

  cBSPFace* SelectSplitter(cBSPFace* list, int candidateLimit, float weight) const;
  int CountUnusedFaces(const cBSPFace* list) const;

  // Queries on a compiled tree.
  int FindLeafOfPoint(const cVector3& point) const;  // -1 in solid space
  bool SphereTouchesSolid(const cVector3& centre, float radius, int nodeIndex) const;
  bool IsFaceInSolid(const cPolygon* face, int nodeIndex) const;
  bool AnyFaceInSolid(const cBSPTree& other) const;
  // This tree clips the stored faces of `other`; 0, 1 (nothing to clip or out of memory) or a
  // negative split error.
  int ClipFacesAgainstTree(cBSPTree* other, bool keepOutside, bool coplanarToBack, int nodeIndex,
                           cBSPFace* list) const;
  void MergeSplitFaces();

 private:
  template <class T>
  static T* At(const std::vector<T*>& list, int i) {
    return i >= 0 && i < static_cast<int>(list.size()) ? list[i] : nullptr;
  }
  bool AddFace(cBSPFace* copy, const cPolygon* source, bool keepCopies);
  int BuildBSPNode(int nodeIndex, cBSPFace* list);
  bool FacesToLeaf(cBSPFace* list);
};

// Appends with the list's growth rule; false when memory runs out.
template <class T>
bool AppendToList(std::vector<T>& list, const T& value) {
  try {
    if (list.capacity() - list.size() <= 1) list.reserve(list.size() + 100);
    list.push_back(value);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace engine::world
