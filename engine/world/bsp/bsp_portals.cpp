// Portal processing over a compiled BSP tree: a square on every node plane is pushed down from
// the root, cut at every plane it spans, and the pieces ending between two leaves are kept.
#include "engine/world/bsp/bsp_portals.h"

namespace engine::world {

namespace {

// Reads the next pointer before deleting, because the links live inside the portals being freed. A
// null list is accepted.
void DeleteChain(cBSPPortal* list) {
  while (list) {
    cBSPPortal* next = list->next;
    delete list;
    list = next;
  }
}

// Appends chain b after chain a.
cBSPPortal* Concatenate(cBSPPortal* a, cBSPPortal* b) {
  // Either chain may be null. Only a is walked to its tail, so the cost depends on the length of
  // a, and b's back link is joined as well.
  if (!a) return b;
  cBSPPortal* tail = a;
  while (tail->next) tail = tail->next;
  tail->next = b;
  if (b) b->prev = tail;
  return a;
}

}  // namespace

// A negative front child encodes leaf -front - 1, so -3 means leaf 2. The back child never encodes
// a leaf: a negative value there means nothing lies behind the node.
bool cProcessPRT::IsLeafUnder(int leaf, int nodeIndex) const {
  const cBSPNode* node = tree->GetNode(nodeIndex);
  if (!node) return false;
  if (node->front < 0 ? -node->front - 1 == leaf : IsLeafUnder(leaf, node->front)) return true;
  return node->back >= 0 && IsLeafUnder(leaf, node->back);
}

// Tells on which side of a node the leaf lies: 0 below its front child, 1 below its back child, 2
// for neither. The first two index cBSPPortal::leaves directly.
int cProcessPRT::PortalLeafSlot(int leaf, int nodeIndex) const {
  const cBSPNode* node = tree->GetNode(nodeIndex);
  if (!node) return 2;
  if (node->front < 0 ? -node->front - 1 == leaf : IsLeafUnder(leaf, node->front)) return 0;
  if (node->back >= 0 && IsLeafUnder(leaf, node->back)) return 1;
  return 2;
}

// Takes ownership of the portal. On reaching a leaf it records that leaf in the slot for its side
// of the portal's own node, and deletes the piece if the leaf is on neither side.
cBSPPortal* cProcessPRT::ToFront(const cBSPNode& node, cBSPPortal* portal) {
  if (node.front >= 0) return PushPortal(node.front, portal);
  int leaf = -node.front - 1;
  int slot = PortalLeafSlot(leaf, portal->nodeIndex);
  if (slot == 2) {
    delete portal;
    return nullptr;
  }
  portal->leaves[slot] = leaf;
  portal->leafCount += 1;
  portal->next = portal->prev = nullptr;
  return portal;
}

// Consumes the portal and returns the chain of surviving pieces. Null can simply mean that every
// piece was dropped, so real failures are reported through failed_.
cBSPPortal* cProcessPRT::PushPortal(int nodeIndex, cBSPPortal* portal) {
  const cBSPNode* node = tree->GetNode(nodeIndex);
  const cPlane* plane = node ? tree->GetPlane(node->plane) : nullptr;
  if (!portal) return nullptr;
  if (!plane) {
    failed_ = true;
    delete portal;
    return nullptr;
  }
  switch (portal->Classify(*plane)) {
    case kFront:
      return ToFront(*node, portal);
    case kBack:
      if (node->back >= 0) return PushPortal(node->back, portal);
      // Nothing lies behind this node, so a piece falling there cannot border a leaf.
      delete portal;
      return nullptr;
    case kOnPlane: {
      // A portal on the plane has to find a leaf on both sides. It goes down the front first, and
      // each surviving piece then goes down the back, which is how leafCount can reach 2.
      cBSPPortal* pieces = ToFront(*node, portal);
      if (!pieces || node->back < 0) return pieces;
      cBSPPortal* gathered = nullptr;
      while (pieces) {
        cBSPPortal* piece = pieces;
        pieces = pieces->next;
        // The piece is unlinked before the recursive call, which may delete it or return it as
        // part of a different chain.
        piece->next = piece->prev = nullptr;
        if (pieces) pieces->prev = nullptr;
        cBSPPortal* chain = PushPortal(node->back, piece);
        gathered = Concatenate(chain, gathered);
      }
      return gathered;
    }
    default: {
      cBSPPortal* front = NewBSPPortal();
      cBSPPortal* back = NewBSPPortal();
      if (!front || !back || portal->SplitPortal(*plane, front, back) != 0) {
        delete front;
        delete back;
        delete portal;
        failed_ = true;
        return nullptr;
      }
      // The two halves replace the portal, so it is freed before they continue separately.
      delete portal;
      cBSPPortal* frontChain = ToFront(*node, front);
      cBSPPortal* backChain = nullptr;
      if (node->back >= 0) backChain = PushPortal(node->back, back);
      else delete back;
      return Concatenate(frontChain, backChain);
    }
  }
}

// Keeps one portal per pair of leaves, in either order, preferring the larger box diagonal. True
// means the stored one is at least as large. A stored box of 4 by 3 (25 squared) loses to a new
// one of 6 by 8 (100): it is deleted and its slot is returned in index.
bool cProcessPRT::FindDuplicatePortal(const cBSPPortal* portal, int* index) {
  cBoundingBox mine;
  mine.Grow(portal->vertices, portal->vertexCount, sizeof(cVertex), true);
  for (int i = 0; i < tree->PortalCount(); ++i) {
    cBSPPortal* stored = tree->portals[i];
    if (!stored) continue;
    bool same = (stored->leaves[0] == portal->leaves[0] && stored->leaves[1] == portal->leaves[1]) ||
                (stored->leaves[0] == portal->leaves[1] && stored->leaves[1] == portal->leaves[0]);
    if (!same) continue;
    cBoundingBox theirs;
    theirs.Grow(stored->vertices, stored->vertexCount, sizeof(cVertex), true);
    if (theirs.Size().SquaredLength() >= mine.Size().SquaredLength()) return true;
    delete stored;
    tree->portals[i] = nullptr;
    *index = i;
    return false;
  }
  *index = tree->PortalCount();
  return false;
}

void cProcessPRT::RemovePortal(cBSPPortal* portal) {
  if (portal->prev) portal->prev->next = portal->next;
  if (portal->next) portal->next->prev = portal->prev;
  delete portal;
}

// Consumes the whole list, on failure too. Pieces that did not reach two leaves are dropped
// without counting as an error, but an empty list returns false.
bool cProcessPRT::AddPortalsToTree(cBSPPortal* list) {
  if (!list) return false;
  while (list) {
    cBSPPortal* piece = list;
    list = list->next;
    int index = 0;
    if (piece->leafCount != 2 || FindDuplicatePortal(piece, &index)) {
      RemovePortal(piece);
      continue;
    }
    // Only a new slot has to be entered in the two leaves. A reused slot belongs to the same pair,
    // whose leaves already list that index.
    if (index == tree->PortalCount()) {
      for (int leafIndex : piece->leaves) {
        cBSPLeaf* leaf = tree->GetLeaf(leafIndex);
        if (!leaf || !AppendToList(leaf->portalIndices, index)) {
          RemovePortal(piece);
          DeleteChain(list);
          return false;
        }
        leaf->portalCount += 1;
      }
      if (!tree->AppendPortalSlot()) {
        RemovePortal(piece);
        DeleteChain(list);
        return false;
      }
    }
    piece->next = piece->prev = nullptr;
    tree->portals[index] = piece;
  }
  return true;
}

bool cProcessPRT::ProcessTreePortals(cBSPTree* t) {
  tree = t;
  if (!tree || tree->NodeCount() == 0) return false;
  failed_ = false;
  if (statistics) statistics->nodesBefore = tree->NodeCount();
  for (int i = 0; i < tree->NodeCount(); ++i) {
    const cBSPNode* node = tree->GetNode(i);
    const cPlane* plane = tree->GetPlane(node->plane);
    cBSPPortal* portal = NewBSPPortal();
    if (!plane || !portal) {
      delete portal;
      return false;
    }
    // The square must cover the opening it is cut down to; the root's bounds give a larger start
    // than the node's own.
    const cBoundingBox& box = useRootBounds ? tree->GetNode(0)->bounds : node->bounds;
    if (!portal->CreateFromPlane(*plane, box)) {
      delete portal;
      return false;
    }
    portal->nodeIndex = i;
    // Every square starts at the root, whichever node it came from, so that the planes above its
    // node trim it as well.
    cBSPPortal* pieces = PushPortal(0, portal);
    if (failed_) {
      DeleteChain(pieces);
      return false;
    }
    // A node whose square leaves no pieces is normal, so the empty chain is not passed on, where
    // it would read as a failure.
    if (pieces && !AddPortalsToTree(pieces)) return false;
  }
  if (statistics) statistics->portalsAfter = tree->PortalCount();
  return true;
}

}  // namespace engine::world
