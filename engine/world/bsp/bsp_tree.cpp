// Building the BSP tree: adding polygons, sharing face planes, choosing splitters and
// distributing faces to nodes and leaves.
#include "engine/world/bsp/bsp_tree.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace engine::world {

namespace {

void DeleteFaceChain(cBSPFace* list) {
  while (list) {
    cBSPFace* next = list->next;
    delete list;
    list = next;
  }
}

// Null entries are harmless here, which matters because stored face and portal slots are appended
// as null before they are filled.
template <class T>
void DeleteAll(std::vector<T*>& list) {
  for (T* entry : list) delete entry;
  list.clear();
}

// Removes each vertex's signed distance along the normal, which needs a unit normal to land
// exactly. With normal (0, 1, 0) and d = 5, a vertex at y = 5.004 moves to y = 5.
void MoveOntoPlane(cPolygon* face, const cPlane& plane) {
  for (int i = 0; i < face->vertexCount; ++i) {
    cVector3& p = face->vertices[i].position;
    p -= plane.normal * plane.Distance(p);
  }
}

}  // namespace

cBSPTree::~cBSPTree() { FreeBSPTreeContents(); }

void cBSPTree::FreeBSPTreeContents() {
  DeleteAll(storedFaces);
  DeleteAll(nodes);
  DeleteAll(leaves);
  DeleteAll(planes);
  DeleteAll(portals);
  // A face reaches the leftover list only once, but a leftover face may still sit in no
  // other list; guard against the same pointer appearing twice.
  std::sort(leftoverFaces.begin(), leftoverFaces.end());
  leftoverFaces.erase(std::unique(leftoverFaces.begin(), leftoverFaces.end()), leftoverFaces.end());
  DeleteAll(leftoverFaces);
  DeleteAll(discardedFaces);
  // Faces still waiting for a compile belong to the tree too.
  DeleteFaceChain(pendingFaces);
  pendingFaces = nullptr;
  pvsData.clear();
  pvsSize = 0;
  faceCount = 0;
}

// Null bytes or a size of zero or less store empty data and still set the flag. If the copy fails,
// 1 is returned and pvsSize and pvsFlag keep their old values.
int cBSPTree::SetTreePVSData(const uint8_t* bytes, int size, uint8_t flag) {
  try {
    pvsData.assign(bytes, bytes + (size > 0 && bytes ? size : 0));
  } catch (...) {
    return 1;
  }
  pvsSize = static_cast<int32_t>(pvsData.size());
  pvsFlag = flag;
  return 0;
}

bool cBSPTree::AppendStoredFaceSlot() { return AppendToList(storedFaces, static_cast<cBSPFace*>(nullptr)); }
bool cBSPTree::AppendPortalSlot() { return AppendToList(portals, static_cast<cBSPPortal*>(nullptr)); }
// On success the new entry is the last in its list, so callers find it at the count minus one.
// NewLeaf and NewPlane follow the same pattern.
bool cBSPTree::NewNode() {
  cBSPNode* node = new (std::nothrow) cBSPNode;
  if (node && AppendToList(nodes, node)) return true;
  delete node;
  return false;
}
bool cBSPTree::NewLeaf() {
  cBSPLeaf* leaf = new (std::nothrow) cBSPLeaf;
  if (leaf && AppendToList(leaves, leaf)) return true;
  delete leaf;
  return false;
}
bool cBSPTree::NewPlane() {
  cPlane* plane = new (std::nothrow) cPlane;
  if (plane && AppendToList(planes, plane)) return true;
  delete plane;
  return false;
}

// The tree owns copy once it is linked into pendingFaces, so a later false return must not lead
// the caller to delete it. Faces are pushed at the head, which leaves the pending chain in reverse
// order of adding.
bool cBSPTree::AddFace(cBSPFace* copy, const cPolygon* source, bool keepCopies) {
  if (!copy) return false;
  copy->faceIndex = faceCount++;
  copy->next = pendingFaces;
  pendingFaces = copy;
  if (!keepCopies) return true;
  if (!AppendStoredFaceSlot()) return false;
  cBSPFace* stored = NewBSPFace(source);
  if (!stored) return false;
  storedFaces.back() = stored;
  return true;
}

int cBSPTree::AddPolygonsToTree(cPolygon* const* polygons, int count, bool keepCopies) {
  if (!polygons || count <= 0) return 1;
  // With nothing pending, any earlier compile result is dropped and a new tree begins. While faces
  // are pending, further calls add to them.
  if (!pendingFaces) FreeBSPTreeContents();
  // In this mode the compile itself puts the leaf faces into storedFaces, so copies made now would
  // store them twice.
  if (options.storeLeafFaces == 1) keepCopies = false;
  for (int i = 0; i < count; ++i) {
    if (!polygons[i]) continue;
    if (!AddFace(NewBSPFace(polygons[i]), polygons[i], keepCopies)) {
      FreeBSPTreeContents();
      return 1;
    }
  }
  return 0;
}

// Encloses the pending faces in six inward-facing quads, 10 units outside their bounds, so the
// faces must be added first. Faces spanning 0 to 100 on x give a box from -10 to 110, with centre
// 50 and half size 60, and a corner factor of 1 lands on 110.
int cBSPTree::AddBoundingBoxFaces(bool keepCopies) {
  cBoundingBox box;
  for (cBSPFace* f = pendingFaces; f; f = f->next)
    box.Grow(f->vertices, f->vertexCount, sizeof(cVertex), false);
  box.min -= cVector3{10, 10, 10};
  box.max += cVector3{10, 10, 10};
  cVector3 h = box.Size() * 0.5f, c = box.Centre();
  if (options.storeLeafFaces == 1) keepCopies = false;
  struct Side { float corners[4][3]; cVector3 normal; };
  const Side sides[6] = {
      {{{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}}, {0, -1, 0}},
      {{{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}}, {0, 1, 0}},
      {{{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}}, {1, 0, 0}},
      {{{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}}, {-1, 0, 0}},
      {{{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}}, {0, 0, 1}},
      {{{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}}, {0, 0, -1}},
  };
  for (const Side& side : sides) {
    cBSPFace* face = NewBSPFace();
    if (!face || face->ResizeVertexArray(4) < 0) {
      delete face;
      return 1;
    }
    face->normal = side.normal;
    for (int k = 0; k < 4; ++k) {
      face->vertices[k].position = c + cVector3{h.x * side.corners[k][0], h.y * side.corners[k][1],
                                                h.z * side.corners[k][2]};
      face->vertices[k].normal = side.normal;
    }
    // The stored copy is made from the face before it joins the pending list.
    if (!AddFace(face, face, keepCopies)) return 1;
  }
  return 0;
}

namespace {

// A face without a normal has no plane to split by (it would call every face "on" it): it is
// never chosen and does not keep a list from becoming a leaf.
bool CanSplit(const cBSPFace* f) {
  // A squared length above 0.5 separates unit normals from missing ones without an exact
  // comparison.
  return !f->usedAsSplitter && f->vertexCount > 0 && f->normal.Dot(f->normal) > 0.5f;
}

}  // namespace

// Scores each usable face by the imbalance between front and back plus the weighted number of
// faces it would cut; the lowest score wins and ties keep the earlier face. With 6 in front, 2
// behind, 3 spanning and a weight of 3, the score is 4 + 9 = 13. Returns null if no face can
// split.
cBSPFace* cBSPTree::SelectSplitter(cBSPFace* list, int candidateLimit, float weight) const {
  cBSPFace* best = nullptr;
  int bestScore = 10000000, tried = 0;
  for (cBSPFace* f = list; f; f = f->next) {
    if (CanSplit(f)) {
      cPlane plane = cPlane::FromNormalAndPoint(f->normal, f->vertices[0].position);
      int fronts = 0, backs = 0, spans = 0;
      for (cBSPFace* g = list; g; g = g->next) {
        int c = g->Classify(plane);
        fronts += c == kFront;
        backs += c == kBack;
        spans += c == kSpanning;
      }
      int score = static_cast<int>(std::abs(fronts - backs) + spans * weight);
      if (score < bestScore) {
        bestScore = score;
        best = f;
      }
      ++tried;
    }
    // A limit of 0 tries the whole list. Only faces that can split count towards the limit.
    if (candidateLimit != 0 && tried >= candidateLimit && best) break;
  }
  return best;
}

// Zero means no face in the list can divide the space further, which is the test for making a
// leaf.
int cBSPTree::CountUnusedFaces(const cBSPFace* list) const {
  int n = 0;
  for (; list; list = list->next) n += CanSplit(list);
  return n;
}

int cBSPTree::CompileBSPTree() {
  if (!pendingFaces) return 1;
  for (cBSPFace* f = pendingFaces; f; f = f->next) {
    cVector3 average;
    for (int i = 0; i < f->vertexCount; ++i) average += f->vertices[i].position;
    // Averaging the vertices spreads small deviations from flatness over the face instead of
    // trusting a single corner.
    if (f->vertexCount > 0) average = average / static_cast<float>(f->vertexCount);
    cPlane plane = cPlane::FromNormalAndPoint(f->normal, average);
    int index = -1;
    for (int p = 0; p < PlaneCount(); ++p) {
      // Faces whose planes agree within 0.00001 share one entry, the first that matches.
      // BuildBSPNode relies on equal plane indices to recognise coplanar faces.
      if (std::fabs(planes[p]->d - plane.d) < 0.00001f && PlanesMatch(*planes[p], plane, 0.00001f)) {
        index = p;
        break;
      }
    }
    if (index < 0) {
      if (!NewPlane()) return 1;
      index = PlaneCount() - 1;
      *planes[index] = plane;
    }
    f->planeIndex = index;
    // Moving the vertices onto the shared plane removes the small difference between the face's
    // own plane and the entry it was given.
    MoveOntoPlane(f, *planes[index]);
  }
  // The root has to exist as node 0 before the build, which fills in nodes that its caller
  // created.
  if (!NewNode()) return 1;
  if (statistics) {
    statistics->facesBefore = faceCount;
    statistics->planes = PlaneCount();
  }
  // The build takes the pending faces over; whatever it cannot place ends in its lists.
  cBSPFace* list = pendingFaces;
  pendingFaces = nullptr;
  // Only negative results count as failure here. A positive one means that a branch stopped early
  // with its faces kept in leftoverFaces.
  int result = BuildBSPNode(0, list);
  if (result < 0) return result;
  if (statistics) {
    statistics->storedFaces = StoredFaceCount();
    statistics->nodes = NodeCount();
    statistics->leaves = LeafCount();
  }
  bounds.SetEmpty();
  // The bounds come from stored faces alone, so without any they stay as SetEmpty leaves them.
  for (cBSPFace* f : storedFaces)
    if (f) bounds.Grow(f->vertices, f->vertexCount, sizeof(cVertex), false);
  return 0;
}

// Fills the most recently added leaf, so NewLeaf must come directly before it. It takes over the
// faces: they are either moved into storedFaces or deleted once their indices and extents are
// recorded.
bool cBSPTree::FacesToLeaf(cBSPFace* list) {
  cBSPLeaf* leaf = leaves.back();
  std::vector<cBSPFace*> faces;
  for (cBSPFace* f = list; f; f = f->next) faces.push_back(f);
  bool ok = true;
  if (options.storeLeafFaces) {
    for (cBSPFace* f : faces) {
      if (!AppendToList(storedFaces, f)) {
        ok = false;
        break;
      }
      // The index is renumbered to the face's slot in storedFaces, which is what the leaf then
      // lists.
      f->faceIndex = StoredFaceCount() - 1;
    }
  }
  leaf->bounds.SetEmpty();
  leaf->faceIndices.clear();
  for (cBSPFace* f : faces) {
    // An index that is already listed is not added again, but the face carrying it still widens
    // the leaf's bounds.
    if (std::find(leaf->faceIndices.begin(), leaf->faceIndices.end(), f->faceIndex) ==
        leaf->faceIndices.end()) {
      if (!AppendToList(leaf->faceIndices, f->faceIndex)) {
        leaf->faceIndices.clear();
        break;
      }
    }
    leaf->bounds.Grow(f->vertices, f->vertexCount, sizeof(cVertex), false);
  }
  leaf->faceCount = static_cast<int32_t>(leaf->faceIndices.size());
  if (!options.storeLeafFaces) {
    for (cBSPFace* f : faces) {
      delete f;
      --faceCount;
    }
  } else if (!ok) {
    // Faces not yet stored are kept only to be freed.
    for (cBSPFace* f : faces)
      if (std::find(storedFaces.begin(), storedFaces.end(), f) == storedFaces.end())
        AppendToList(leftoverFaces, f);
  }
  return ok;
}

// Picks a splitter, sorts the list to both sides of its plane, then finishes the front before the
// back. It owns the list it is given; on any early exit, fail moves the faces still held here to
// leftoverFaces so that the tree can free them.
int cBSPTree::BuildBSPNode(int nodeIndex, cBSPFace* list) {
  cBSPFace* frontList = nullptr;
  cBSPFace* backList = nullptr;
  cBSPFace* current = nullptr;
  auto fail = [&](int answer) {
    auto keep = [&](cBSPFace* chain) {
      for (; chain; chain = chain->next)
        if (std::find(leftoverFaces.begin(), leftoverFaces.end(), chain) == leftoverFaces.end())
          AppendToList(leftoverFaces, chain);
    };
    if (current) {
      // The face in hand still links to the rest of the list, which is kept separately below.
      current->next = nullptr;
      keep(current);
    }
    keep(list);
    keep(frontList);
    keep(backList);
    return answer;
  };

  cBSPFace* splitter = SelectSplitter(list, options.splitterCandidates, options.splitWeight);
  // Without a usable splitter this branch ends here. The answer 1 is not negative, so the calling
  // level carries on.
  if (!splitter) return fail(1);
  splitter->usedAsSplitter = 1;
  nodes[nodeIndex]->plane = splitter->planeIndex;
  const cPlane splitPlane = *planes[splitter->planeIndex];

  while (list) {
    current = list;
    list = list->next;
    // Comparing plane indices first keeps rounding from sorting coplanar faces to different sides.
    // It also means the splitter is never cut and deleted, so reading its planeIndex throughout
    // the loop stays valid.
    int c = current->planeIndex == splitter->planeIndex ? kOnPlane : current->Classify(splitPlane);
    if (c == kOnPlane) {
      // Every face on this plane is retired as a splitter, since choosing it again would divide
      // nothing. This is also what lets the recursion run out of candidates.
      current->usedAsSplitter = 1;
      c = SameOrientation(splitPlane, *planes[current->planeIndex]) ? kFront : kBack;
    }
    if (c == kFront) {
      current->next = frontList;
      frontList = current;
    } else if (c == kBack) {
      current->next = backList;
      backList = current;
    } else {
      cBSPFace* front = NewBSPFace();
      cBSPFace* back = NewBSPFace();
      if (!front || !back) {
        delete front;
        delete back;
        return fail(1);
      }
      // The halves join their lists before the split is attempted, so that fail finds them there
      // if it goes wrong.
      front->next = frontList;
      frontList = front;
      back->next = backList;
      backList = back;
      int split = current->SplitBSPFace(splitPlane, front, back);
      if (split < 0) return fail(split);
      // Cut points carry rounding error, so both halves are put back on the original face's plane.
      // This has to happen before current is deleted, as its planeIndex is read here.
      MoveOntoPlane(front, *planes[current->planeIndex]);
      MoveOntoPlane(back, *planes[current->planeIndex]);
      // One face became two, so the total grows by one.
      ++faceCount;
      delete current;
    }
    // Tells fail that no face is in hand; the last one was linked into a list or deleted.
    current = nullptr;
  }

  // Measured before the lists are handed on, because FacesToLeaf may delete the faces. The box
  // covers both sides of the node.
  cBoundingBox box;
  for (cBSPFace* f = frontList; f; f = f->next) box.Grow(f->vertices, f->vertexCount, sizeof(cVertex), false);
  for (cBSPFace* f = backList; f; f = f->next) box.Grow(f->vertices, f->vertexCount, sizeof(cVertex), false);
  nodes[nodeIndex]->bounds = box;

  if (CountUnusedFaces(frontList) == 0) {
    if (!NewLeaf()) return fail(1);
    // Leaves are stored as negative numbers starting at -1: the third leaf, index 2, is written as
    // -3 and read back as 3 - 1 = 2.
    nodes[nodeIndex]->front = -LeafCount();
    cBSPFace* faces = frontList;
    // Cleared before the call because the callee now owns the faces; otherwise a later fail would
    // collect pointers that may already be freed.
    frontList = nullptr;
    if (!FacesToLeaf(faces)) return fail(1);
  } else {
    if (!NewNode()) return fail(1);
    int child = NodeCount() - 1;
    nodes[nodeIndex]->front = child;
    cBSPFace* faces = frontList;
    frontList = nullptr;
    int r = BuildBSPNode(child, faces);
    if (r < 0) return fail(r);
  }

  // Back faces that can no longer split enclose no further space, so with this option they get no
  // node. They stay in discardedFaces until the tree is freed.
  if (options.discardUsedBackFaces && backList && CountUnusedFaces(backList) == 0) {
    while (backList) {
      cBSPFace* f = backList;
      backList = backList->next;
      f->next = nullptr;
      if (!AppendToList(discardedFaces, f)) {
        // Relinks the face so that fail can still find it in backList.
        f->next = backList;
        backList = f;
        return fail(1);
      }
      --faceCount;
    }
  }
  if (!backList) {
    // Marks that nothing lies behind the node. Portal processing deletes any piece that falls
    // there.
    nodes[nodeIndex]->back = -1;
  } else {
    if (!NewNode()) return fail(1);
    int child = NodeCount() - 1;
    nodes[nodeIndex]->back = child;
    cBSPFace* faces = backList;
    backList = nullptr;
    int r = BuildBSPNode(child, faces);
    if (r < 0) return fail(r);
  }
  return 0;
}

}  // namespace engine::world
