// Hidden-surface removal between meshes.
#include "engine/world/bsp/hidden_surface.h"

#include <memory>
#include <new>

namespace engine::world {

bool cProcessHSR::AddMesh(cMesh* mesh) {
  if (AppendToList(meshes, mesh)) return true;
  meshes.clear();
  return false;
}

int cProcessHSR::ProcessHSR() {
  const int n = static_cast<int>(meshes.size());
  if (statistics) {
    statistics->meshes = n;
    statistics->polygonsIn = 0;
    for (cMesh* m : meshes) statistics->polygonsIn += m ? m->polygonCount : 0;
  }
  std::vector<std::unique_ptr<cBSPTree>> trees;
  try {
    trees.resize(n);
  } catch (...) {
    return 1;
  }
  outputMesh = new (std::nothrow) cMesh;
  if (!outputMesh) return 1;

  BSPTreeOptions treeOptions;
  treeOptions.reservedByte1 = 0;
  for (int i = 0; i < n; ++i) {
    int answer = 0;
    trees[i].reset(new (std::nothrow) cBSPTree);
    if (!trees[i]) {
      answer = 1;
    } else if (meshes[i]) {
      trees[i]->SetTreeOptions(treeOptions);
      answer = trees[i]->AddPolygonsToTree(meshes[i]->polygons, meshes[i]->polygonCount, true);
      if (answer == 0) answer = trees[i]->CompileBSPTree();
      // An empty mesh gives a tree with nothing stored, which the pass below skips.
      if (meshes[i]->polygonCount == 0) answer = 0;
    }
    if (answer != 0) {
      delete outputMesh;
      outputMesh = nullptr;
      return answer;
    }
  }

  for (int pos = 0; pos < n; ++pos) {
    cBSPTree* a = trees[pos].get();
    if (!a || a->storedFaces.empty()) continue;
    for (int j = 0; j < n; ++j) {
      cBSPTree* b = trees[j].get();
      if (j == pos || !b || b->storedFaces.empty()) continue;
      // Either mesh may reach into the other: a later mesh wholly inside an earlier one has all
      // its faces in the earlier one's solid, though none of the earlier one's lies in its own.
      if (!a->bounds.Overlaps(b->bounds, 0.1f) || (!b->AnyFaceInSolid(*a) && !a->AnyFaceInSolid(*b)))
        continue;
      a->ClipFacesAgainstTree(b, true, false, 0, nullptr);
      b->ClipFacesAgainstTree(a, true, true, 0, nullptr);
      a->MergeSplitFaces();
      b->MergeSplitFaces();
    }
    outputMesh->CopyTreeFaces(*a, false);
    trees[pos].reset();
  }

  if (statistics) {
    statistics->polygonsOut = outputMesh->polygonCount;
    statistics->polygonsRemoved = statistics->polygonsIn - statistics->polygonsOut;
  }
  return 0;
}

}  // namespace engine::world
