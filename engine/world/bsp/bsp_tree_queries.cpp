// Queries on a compiled BSP tree (points, spheres, faces in solid space) and the clipping of
// another tree's stored faces against this one.
#include "engine/world/bsp/bsp_tree.h"

#include <cmath>

namespace engine::world {

// Walks a compiled tree of planes from a start node to locate points, to test spheres and faces
// against solid space, and to cut another tree's faces. Front children are empty leaves when
// negative and back children are solid when negative, and every walk here reads them that way. The
// tree being walked stays constant, while clipping marks, splits and appends faces in the other
// tree. MergeSplitFaces then runs on that other tree, using the split indices the clip left
// behind, so it must follow the clip before a new one resets them.
int cBSPTree::FindLeafOfPoint(const cVector3& point) const {
  int index = 0;
  for (;;) {
    const cBSPNode* node = GetNode(index);
    const cPlane* plane = node ? GetPlane(node->plane) : nullptr;
    if (!plane) return -1;
    // A point exactly on the plane counts as in front, so a point on a wall is not reported as
    // solid for that plane.
    if (ClassifyPointToPlane(*plane, point, nullptr) != kBack) {
      // The leaf number is stored negated and shifted by one so that leaf 0 differs from node 0:
      // front -1 gives leaf 0, front -3 gives leaf 2.
      if (node->front < 0) return -node->front - 1;
      index = node->front;
    } else {
      if (node->back < 0) return -1;
      index = node->back;
    }
  }
}

bool cBSPTree::SphereTouchesSolid(const cVector3& centre, float radius, int nodeIndex) const {
  const cBSPNode* node = GetNode(nodeIndex);
  const cPlane* plane = node ? GetPlane(node->plane) : nullptr;
  if (!plane) return false;
  float distance = 0;
  int c = ClassifyPointToPlane(*plane, centre, &distance);
  // The comparison is strict: with the centre 3 units from the plane, radius 5 reaches across it
  // and radius 3 does not.
  bool reaches = radius > std::fabs(distance);
  if (c != kBack) {
    if (node->front >= 0 && SphereTouchesSolid(centre, radius, node->front)) return true;
    if (!reaches) return false;
    if (node->back < 0) return true;
    return SphereTouchesSolid(centre, radius, node->back);
  }
  // A centre behind a plane with solid at its back is already inside, whatever the radius.
  if (node->back < 0 || SphereTouchesSolid(centre, radius, node->back)) return true;
  if (!reaches) return false;
  return node->front >= 0 && SphereTouchesSolid(centre, radius, node->front);
}

// The face is never cut: one that spans the plane goes whole down both sides. True means that some
// part was classed as solid, not that the whole face is buried.
bool cBSPTree::IsFaceInSolid(const cPolygon* face, int nodeIndex) const {
  const cBSPNode* node = GetNode(nodeIndex);
  const cPlane* plane = node ? GetPlane(node->plane) : nullptr;
  if (!face || !plane) return false;
  switch (face->Classify(*plane)) {
    case kFront:
      return node->front >= 0 && IsFaceInSolid(face, node->front);
    case kBack:
      return node->back < 0 || IsFaceInSolid(face, node->back);
    default:
      // Lying on the plane is handled like spanning it, so a face flush with a solid's surface
      // counts as touching solid.
      if (node->back < 0) return true;
      if (node->front >= 0 && IsFaceInSolid(face, node->front)) return true;
      return IsFaceInSolid(face, node->back);
  }
}

bool cBSPTree::AnyFaceInSolid(const cBSPTree& other) const {
  for (const cBSPFace* f : other.storedFaces)
    if (IsFaceInSolid(f, 0)) return true;
  return false;
}

int cBSPTree::ClipFacesAgainstTree(cBSPTree* other, bool keepOutside, bool coplanarToBack,
                                   int nodeIndex, cBSPFace* list) const {
  if (!other || other->storedFaces.empty() || storedFaces.empty()) return 1;
  const cBSPNode* node = GetNode(nodeIndex);
  const cPlane* planePtr = node ? GetPlane(node->plane) : nullptr;
  if (!planePtr) return 1;
  const cPlane plane = *planePtr;
  // A null list marks the outermost call, which chains the other tree's stored faces through their
  // next links. Clearing the split indices here limits a later MergeSplitFaces to the splits of
  // this pass.
  if (!list) {
    cBSPFace* tail = nullptr;
    for (cBSPFace* f : other->storedFaces) {
      if (!f) continue;
      f->splitFront = f->splitBack = -1;
      f->next = nullptr;
      if (tail) tail->next = f;
      else list = f;
      tail = f;
    }
  }

  cBSPFace* frontList = nullptr;
  cBSPFace* backList = nullptr;
  auto push = [](cBSPFace*& head, cBSPFace* f) {
    f->next = head;
    head = f;
  };
  while (list) {
    cBSPFace* face = list;
    // The next link is read before the face is pushed, because push overwrites it.
    list = list->next;
    if (face->removed) continue;
    int c = face->Classify(plane);
    if (c == kFront) {
      push(frontList, face);
    } else if (c == kBack) {
      push(backList, face);
    } else if (c == kOnPlane) {
      // Only a coplanar face looking the same way as the plane obeys coplanarToBack; one looking
      // the opposite way goes to the back in either case.
      if (SameOrientation(plane.normal, face->normal) && !coplanarToBack) push(frontList, face);
      else push(backList, face);
    } else {
      cBSPFace* front = NewBSPFace();
      if (!front) return 1;
      if (!other->AppendStoredFaceSlot()) { delete front; return 1; }
      other->storedFaces.back() = front;
      cBSPFace* back = NewBSPFace();
      if (!back) return 1;
      if (!other->AppendStoredFaceSlot()) { delete back; return 1; }
      other->storedFaces.back() = back;
      int split = face->SplitBSPFace(plane, front, back);
      if (split < 0) return split;
      // The parent stays in the list, flagged as removed, with the indices of its two pieces, so
      // that MergeSplitFaces can bring it back.
      face->removed = 1;
      face->splitFront = other->StoredFaceCount() - 2;
      face->splitBack = other->StoredFaceCount() - 1;
      push(frontList, front);
      push(backList, back);
    }
  }

  // At a solid back, keepOutside drops the faces behind the plane; without it, the faces in front
  // are dropped when they arrive in an empty leaf. Faces on the other side survive or go further
  // down.
  if (keepOutside) {
    if (node->back < 0) {
      for (cBSPFace* f = backList; f; f = f->next) f->removed = 1;
      backList = nullptr;
    }
  } else if (node->front < 0) {
    for (cBSPFace* f = frontList; f; f = f->next) f->removed = 1;
    frontList = nullptr;
  }
  // The check for an empty list is essential: passing null down would restart the clip with all
  // the stored faces.
  if (frontList && node->front >= 0) {
    int r = ClipFacesAgainstTree(other, keepOutside, coplanarToBack, node->front, frontList);
    if (r < 0) return r;
  }
  if (backList && node->back >= 0) {
    int r = ClipFacesAgainstTree(other, keepOutside, coplanarToBack, node->back, backList);
    if (r < 0) return r;
  }
  return 0;
}

void cBSPTree::MergeSplitFaces() {
  // Pieces are appended after their parent, so walking backwards restores inner splits first. If
  // face 2 became 10 and 11, and 11 became 12 and 13, surviving 12 and 13 restore 11, and then 10
  // and 11 restore 2.
  for (int i = StoredFaceCount() - 1; i >= 0; --i) {
    cBSPFace* f = storedFaces[i];
    if (!f || f->splitFront == -1) continue;
    cBSPFace* a = GetStoredFace(f->splitFront);
    cBSPFace* b = GetStoredFace(f->splitBack);
    if (a && b && !a->removed && !b->removed) {
      f->removed = 0;
      a->removed = 1;
      b->removed = 1;
    }
  }
}

}  // namespace engine::world
