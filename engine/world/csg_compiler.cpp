// The CSG compiler: converts object meshes, runs the stages and exports the surviving faces.
#include "engine/world/csg_compiler.h"

#include <cstring>
#include <new>

#include "engine/objects/object_api.h"
#include "platform/gfxutil/maths.h"

namespace engine::world {

namespace {

// Bits 0x002 (position), 0x010 (normal) and 0x100 (one texture set): 12 + 12 + 8 = 32 bytes.
// ConvertMesh copies vertices byte for byte into cVertex, so the two layouts must stay the same.
constexpr uint32_t kCompilerFVF = 0x112;  // position, normal, one texture pair
constexpr int32_t kTriangleList = 4;

// Frees the meshes but keeps their slots as null. The vector's size is unchanged, so
// RunHiddenSurfaceRemoval can still write meshes[0], and loops over the list have to skip nulls.
void DeleteMeshes(std::vector<cMesh*>& meshes) {
  for (cMesh*& m : meshes) {
    delete m;
    m = nullptr;
  }
}

}  // namespace

// Gives the texture n zeroed bytes. The size field has 16 bits, hence the 0xFFFF limit; 0 is
// accepted, and a refusal or failed allocation leaves size as it was.
bool cTexture::Allocate(int n) {
  if (n < 0 || n > 0xFFFF) return false;
  try {
    bytes.assign(n, 0);
  } catch (...) {
    return false;
  }
  size = static_cast<uint16_t>(n);
  return true;
}

// With reservedOption at 1, CompileCSG builds the tree unless the option is changed afterwards.
cCompiler::cCompiler() {
  treeOptions.reservedOption = 1;
  treeOptions.storeLeafFaces = 0;
  treeOptions.splitWeight = 3.0f;
  treeOptions.splitterCandidates = 60;
  treeOptions.discardUsedBackFaces = 1;
  treeOptions.addBoundingBox = 0;
  treeOptions.reservedByte1 = 1;
  treeOptions.reservedByte2 = 0;
}

// Pointers are nulled and lists emptied after freeing, so a second call finds nothing to delete.
// Null slots in the lists are harmless to delete.
void cCompiler::DestroyCompiler() {
  for (cMesh* m : meshes) delete m;
  meshes.clear();
  for (cTexture* t : textures) delete t;
  textures.clear();
  delete tree;
  tree = nullptr;
  delete[] resultVertices;
  resultVertices = nullptr;
  resultVertexCount = 0;
}

// Expands the record into separate faces of three vertices each, with nothing shared between
// faces. The caller owns the result; null means unusable vertices or a failed allocation.
cMesh* cCompiler::ConvertMesh(const engine::objects::MeshRecord* mesh) {
  if (!mesh->Vertices || mesh->VertexSize < sizeof(cVertex)) return nullptr;
  // Without indices, vertices are taken in stored order. The division below drops an incomplete
  // last triangle: 10 corners give 3 triangles.
  const uint32_t corners = mesh->Indices ? mesh->IndexCount : mesh->VertexCount;
  cMesh* out = new (std::nothrow) cMesh;
  if (!out) return nullptr;
  const int triangles = static_cast<int>(corners / 3);
  // A mesh without a whole triangle is not a failure: it comes back empty.
  if (triangles > 0 && out->AddFaces(triangles) < 0) {
    delete out;
    return nullptr;
  }
  for (int t = 0; t < triangles; ++t) {
    cFace* face = out->Face(t);
    if (face->ResizeVertexArray(3) < 0) {
      delete out;
      return nullptr;
    }
    for (int k = 0; k < 3; ++k) {
      uint32_t corner = static_cast<uint32_t>(t) * 3 + k;
      uint32_t index = mesh->Indices ? mesh->Indices[corner] : corner;
      // An index past the vertex array is read as vertex 0 rather than out of bounds.
      if (index >= mesh->VertexCount) index = 0;
      std::memcpy(&face->vertices[k], mesh->Vertices + static_cast<size_t>(index) * mesh->VertexSize,
                  sizeof(cVertex));
    }
    const cVector3& a = face->vertices[0].position;
    const cVector3& b = face->vertices[1].position;
    const cVector3& c = face->vertices[2].position;
    // The direction follows the corner order: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), and
    // swapping two corners flips it.
    cVector3 cross = (b - a).Cross(c - a);
    platform::gfx::Vector3 n{cross.x, cross.y, cross.z};
    platform::gfxutil::Vec3Normalize(&n, &n);
    face->normal = {n.x, n.y, n.z};
  }
  out->UpdateBounds();
  return out;
}

// Returns false only when an input is refused or cannot be taken in; what the stages return is
// ignored. The two untyped pointers are unused. meshB may be null, and unlike meshA it is
// converted when it is not a triangle list.
bool cCompiler::CompileCSG(engine::objects::MeshRecord* meshA, const void*,
                           engine::objects::MeshRecord* meshB, const void*) {
  if (!meshA || meshA->PrimitiveType != kTriangleList) return false;
  // The compiler reads 32-byte position/normal/texture vertices: meshes in another layout are
  // converted to it in place, and refused only when they cannot be.
  if (meshA->FVF != kCompilerFVF && !ApiConvertMeshFVF(meshA, kCompilerFVF)) return false;
  if (meshB && meshB->FVF != kCompilerFVF && !ApiConvertMeshFVF(meshB, kCompilerFVF)) return false;
  if (meshB && meshB->PrimitiveType != kTriangleList &&
      !ApiConvertMeshToTriangleList(meshB))
    return false;

  cMesh* a = ConvertMesh(meshA);
  if (!a) return false;
  cMesh* b = nullptr;
  if (meshB) {
    b = ConvertMesh(meshB);
    if (!b) {
      delete a;
      return false;
    }
  }
  // Each push hands ownership to the meshes list, and nulling the local records that. If the
  // second push throws, the catch deletes only b, while a stays in the list until DestroyCompiler.
  try {
    meshes.push_back(a);
    a = nullptr;
    if (b) meshes.push_back(b);
    b = nullptr;
  } catch (...) {
    delete a;
    delete b;
    return false;
  }

  // Counted before the stages run, because they replace or delete the input meshes.
  statistics.meshes = statistics.polygons = 0;
  statistics.unused[0] = statistics.unused[1] = 0;
  busy = 1;
  for (cMesh* m : meshes) {
    if (!m) continue;
    statistics.meshes += 1;
    statistics.polygons += m->polygonCount;
  }
  // This must precede the tree stage, which consumes whatever meshes are left here.
  if (hsrEnabled) {
    stageReached = 1;
    RunHiddenSurfaceRemoval();
  }
  if (stage2.enabled) stageReached = 2;
  // Only the low byte decides: 1 builds the tree, 0x100 does not.
  if (static_cast<uint8_t>(treeOptions.reservedOption & 0xFF)) {
    stageReached = 3;
    BuildCompilerTree();
  }
  // stageReached keeps the number of the last enabled stage; with removal and the tree on and the
  // others off it ends at 3.
  if (stage4Enabled) stageReached = 4;
  if (stage5Enabled) stageReached = 5;
  if (stage6Enabled) stageReached = 6;
  busy = 0;
  return true;
}

// Returns true on each path. The input meshes stay in place unless the stage delivers an output
// mesh.
bool cCompiler::RunHiddenSurfaceRemoval() {
  cProcessHSR hsr;
  statistics.hsr = {};
  hsr.SetHSROptionsByte(hsrEnabled);
  hsr.SetHSROwner(this);
  hsr.SetHSRStatistics(&statistics.hsr);
  int present = 0;
  // Slots emptied by an earlier run do not count. Fewer than two live meshes leaves nothing to
  // compare.
  for (cMesh* m : meshes) present += m != nullptr;
  if (present < 2) return true;
  for (cMesh* m : meshes)
    if (m && !hsr.AddMesh(m)) return true;
  hsr.ProcessHSR();
  cMesh* output = hsr.GetOutputMesh();
  if (!output) return true;
  // The output takes slot 0 and belongs to the list from then on. At least two slots exist here,
  // since two live meshes were counted above.
  DeleteMeshes(meshes);
  meshes[0] = output;
  return true;
}

// Replaces any earlier tree. If allocation fails, tree stays null, the meshes are kept and the
// result is still true, so callers must test tree itself.
bool cCompiler::BuildCompilerTree() {
  delete tree;
  tree = new (std::nothrow) cBSPTree;
  if (!tree) return true;
  statistics.tree = {};
  tree->SetTreeOptions(treeOptions);
  tree->SetTreeOwner(this);
  tree->SetTreeStatistics(&statistics.tree);
  for (cMesh* m : meshes)
    if (m) tree->AddPolygonsToTree(m->polygons, m->polygonCount, true);
  if (treeOptions.addBoundingBox) tree->AddBoundingBoxFaces(true);
  tree->CompileBSPTree();
  // The list holds only null slots after this, so a later CompileCSG starts from its own new
  // meshes.
  DeleteMeshes(meshes);
  return true;
}

// The one flag is passed for both keep arguments. Without a tree this does nothing and still
// returns true.
bool cCompiler::ClipCompilerTree(cBSPTree* other, bool keepOutside) {
  if (tree) tree->ClipFacesAgainstTree(other, keepOutside, keepOutside, 0, nullptr);
  return true;
}

// Collects into a local list first, so any failure leaves the previous result untouched.
void cCompiler::ExportCompiledFaces(bool fromLeaves) {
  if (!tree) return;
  std::vector<cVertex> out;
  auto exportFace = [&](const cBSPFace* face) {
    if (!face) return;
    // Splits a face into a fan around its first vertex: a quad becomes 0,1,2 and 0,2,3. Faces with
    // fewer than three vertices give nothing.
    for (int k = 0; k + 2 < face->vertexCount; ++k) {
      // The export holds whole triangles up to its fixed size; the rest is left out.
      if (static_cast<int>(out.size()) + 3 > kExportVertexLimit) return;
      out.push_back(face->vertices[0]);
      out.push_back(face->vertices[k + 1]);
      out.push_back(face->vertices[k + 2]);
    }
  };
  try {
    // Leaves export a face once for each time it is listed, without looking at its removed mark;
    // the stored list gives each face once and skips removed ones.
    if (fromLeaves) {
      for (const cBSPLeaf* leaf : tree->leaves)
        for (int i = 0; i < leaf->faceCount; ++i) exportFace(tree->GetStoredFace(leaf->faceIndices[i]));
    } else {
      for (const cBSPFace* f : tree->storedFaces)
        if (f && !f->removed) exportFace(f);
    }
  } catch (...) {
    return;
  }
  // An empty export still allocates one element, so resultVertices is non-null with a count of 0.
  cVertex* result = new (std::nothrow) cVertex[out.empty() ? 1 : out.size()];
  if (!result) return;
  std::copy(out.begin(), out.end(), result);
  delete[] resultVertices;
  resultVertices = result;
  resultVertexCount = static_cast<int32_t>(out.size());
}

}  // namespace engine::world
