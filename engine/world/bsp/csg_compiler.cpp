// The CSG compiler: converts object meshes, runs the stages and exports the surviving faces.
#include "engine/world/bsp/csg_compiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <new>

#include "engine/objects/object_api.h"
#include "platform/gfxutil/maths.h"

namespace engine::world {

namespace {

// Turns one or two object meshes into polygon sets, optionally strips the surfaces they hide from
// each other, and builds one BSP tree from the result. CompileCSG drives these steps in order, and
// the mesh list is the state they hand on: hidden-surface removal replaces its contents and tree
// building empties its entries. Clipping and export work on the finished tree, so they do nothing
// before a compile has made one. Options and statistics can also be copied in and out as packed
// byte groups, described by small field tables.
constexpr uint32_t kCompilerFVF = 0x112;  // position, normal, one texture pair
constexpr int32_t kTriangleList = 4;
// A triangle whose height is below this fraction of its longest edge is a sliver: its corners
// are too close to a line for float positions to fix its plane (the engine's sphere has such
// triangles at its poles and where its strip turns to the next row).
constexpr float kSliverHeight = 1e-5f;

// Entries become null but the list keeps its length, so users of the list must test each entry,
// and a slot can be refilled by index.
void DeleteMeshes(std::vector<cMesh*>& meshes) {
  for (cMesh*& m : meshes) {
    delete m;
    m = nullptr;
  }
}

}  // namespace

bool cTexture::Allocate(int n) {
  // The size is kept in 16 bits, so 65535 bytes is the most that can be recorded.
  if (n < 0 || n > 0xFFFF) return false;
  try {
    bytes.assign(n, 0);
  } catch (...) {
    return false;
  }
  size = static_cast<uint16_t>(n);
  return true;
}

// These match the defaults of BSPTreeOptions except for reservedByte1, which is 1 here and 0
// there.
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

// Lists are cleared and pointers nulled after deletion, so the destructor can run this again after
// an explicit call.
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

// Collects the usable triangles first, so that the new mesh gets exactly that many faces. The
// caller owns the result; null means unusable vertex data or a failed allocation, while a mesh
// with no usable triangle still gives an empty cMesh.
cMesh* cCompiler::ConvertMesh(const engine::objects::MeshRecord* mesh) {
  // Each vertex is copied as a whole cVertex, so a smaller stride would read into the next vertex
  // or past the array.
  if (!mesh->Vertices || mesh->VertexSize < sizeof(cVertex)) return nullptr;
  const uint32_t corners = mesh->Indices ? mesh->IndexCount : mesh->VertexCount;
  const auto vertexAt = [mesh](uint32_t corner) {
    uint32_t index = mesh->Indices ? mesh->Indices[corner] : corner;
    // An index past the vertex array is read as vertex 0 rather than out of bounds.
    if (index >= mesh->VertexCount) index = 0;
    cVertex v;
    std::memcpy(&v, mesh->Vertices + static_cast<size_t>(index) * mesh->VertexSize, sizeof(cVertex));
    return v;
  };
  // A triangle without area, or a sliver, has no trustworthy plane: as a splitter it would cut
  // through the solid or put every face "on" it, so such triangles are left out.
  struct Triangle {
    cVertex v[3];
    cVector3 normal;
  };
  std::vector<Triangle> kept;
  // Corners left over after the last whole triangle are ignored: 8 corners give 2 triangles.
  for (uint32_t t = 0; t < corners / 3; ++t) {
    Triangle tri{{vertexAt(3 * t), vertexAt(3 * t + 1), vertexAt(3 * t + 2)}, {}};
    const cVector3 cross =
        (tri.v[1].position - tri.v[0].position).Cross(tri.v[2].position - tri.v[0].position);
    const float length = std::sqrt(cross.Dot(cross));
    const float longest = std::max({(tri.v[1].position - tri.v[0].position).SquaredLength(),
                                    (tri.v[2].position - tri.v[1].position).SquaredLength(),
                                    (tri.v[0].position - tri.v[2].position).SquaredLength()});
    // The cross product's length is longest edge times height, and longest is that edge squared,
    // so this compares height to edge. With edge 10 and height 0.00005, length is 0.0005 against a
    // limit of 0.001, and the triangle is dropped. The negated form also rejects NaN.
    if (!(length > 0) || !(length > kSliverHeight * longest)) continue;
    // The winding of the corners decides which way the normal points, and with it which side of
    // the face becomes solid.
    tri.normal = cross / length;
    kept.push_back(tri);
  }
  cMesh* out = new (std::nothrow) cMesh;
  if (!out) return nullptr;
  const int triangles = static_cast<int>(kept.size());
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
    for (int k = 0; k < 3; ++k) face->vertices[k] = kept[t].v[k];
    face->normal = kept[t].normal;
  }
  out->UpdateBounds();
  return out;
}

// Converts the caller's mesh records in place where needed, then runs the enabled stages on
// private copies. False comes only from the preparation, before any stage has run; the stages' own
// results are not passed on.
bool cCompiler::CompileCSG(engine::objects::MeshRecord* meshA, const void*,
                           engine::objects::MeshRecord* meshB, const void*) {
  if (!meshA) return false;
  // Strips and fans (the engine's sphere is a strip) become lists first.
  if (meshA->PrimitiveType != kTriangleList && !ApiConvertMeshToTriangleList(meshA)) return false;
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
  try {
    meshes.push_back(a);
    // Once the list holds a mesh, the local pointer is cleared, so the handler below deletes only
    // what the list did not take over.
    a = nullptr;
    if (b) meshes.push_back(b);
    b = nullptr;
  } catch (...) {
    delete a;
    delete b;
    return false;
  }

  statistics.meshes = statistics.polygons = 0;
  statistics.unused[0] = statistics.unused[1] = 0;
  busy = 1;
  for (cMesh* m : meshes) {
    if (!m) continue;
    statistics.meshes += 1;
    statistics.polygons += m->polygonCount;
  }
  if (hsrEnabled) {
    stageReached = 1;
    RunHiddenSurfaceRemoval();
  }
  if (stage2.enabled) stageReached = 2;
  // Only the low byte switches the tree stage on: a value of 256 would leave it off.
  if (static_cast<uint8_t>(treeOptions.reservedOption & 0xFF)) {
    stageReached = 3;
    BuildCompilerTree();
  }
  if (stage4Enabled) stageReached = 4;
  if (stage5Enabled) stageReached = 5;
  if (stage6Enabled) stageReached = 6;
  busy = 0;
  return true;
}

// Replaces the meshes by a single one holding the surviving faces. With fewer than two meshes
// there is nothing to hide, and when no output is produced the inputs stay in place for the tree
// stage.
bool cCompiler::RunHiddenSurfaceRemoval() {
  cProcessHSR hsr;
  statistics.hsr = {};
  hsr.SetHSROptionsByte(hsrEnabled);
  hsr.SetHSROwner(this);
  hsr.SetHSRStatistics(&statistics.hsr);
  int present = 0;
  for (cMesh* m : meshes) present += m != nullptr;
  if (present < 2) return true;
  for (cMesh* m : meshes)
    if (m && !hsr.AddMesh(m)) return true;
  hsr.ProcessHSR();
  cMesh* output = hsr.GetOutputMesh();
  if (!output) return true;
  DeleteMeshes(meshes);
  // At least two entries were present above, so slot 0 exists; the other slots stay null.
  meshes[0] = output;
  return true;
}

// Discards any earlier tree and builds a new one from all the present meshes, which are used up by
// it.
bool cCompiler::BuildCompilerTree() {
  delete tree;
  tree = new (std::nothrow) cBSPTree;
  if (!tree) return true;
  statistics.tree = {};
  tree->SetTreeOptions(treeOptions);
  tree->SetTreeOwner(this);
  tree->SetTreeStatistics(&statistics.tree);
  // Copies are requested because the source meshes are deleted as soon as the tree is compiled.
  for (cMesh* m : meshes)
    if (m) tree->AddPolygonsToTree(m->polygons, m->polygonCount, true);
  if (treeOptions.addBoundingBox) tree->AddBoundingBoxFaces(true);
  tree->CompileBSPTree();
  DeleteMeshes(meshes);
  return true;
}

// The one flag serves as both keepOutside and coplanarToBack. Coplanar faces looking the same way
// as the plane are thereby sent to the side being discarded, whichever side is kept.
bool cCompiler::ClipCompilerTree(cBSPTree* other, bool keepOutside) {
  if (tree) tree->ClipFacesAgainstTree(other, keepOutside, keepOutside, 0, nullptr);
  return true;
}

// Replaces the result array with a triangle list, taken either through the leaves or straight from
// the stored faces.
void cCompiler::ExportCompiledFaces(bool fromLeaves) {
  if (!tree) return;
  std::vector<cVertex> out;
  auto exportFace = [&](const cBSPFace* face) {
    if (!face) return;
    // Each face is fanned out from its first vertex: a quad 0 1 2 3 gives 0 1 2 and 0 2 3, and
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
    if (fromLeaves) {
      // A face that crosses leaves is listed in each of them, but exported once.
      std::vector<bool> exported(tree->storedFaces.size(), false);
      for (const cBSPLeaf* leaf : tree->leaves)
        for (int i = 0; i < leaf->faceCount; ++i) {
          const int index = leaf->faceIndices[i];
          if (index >= 0 && size_t(index) < exported.size()) {
            if (exported[size_t(index)]) continue;
            exported[size_t(index)] = true;
          }
          exportFace(tree->GetStoredFace(index));
        }
    } else {
      // Clipping leaves split parents in this list beside their pieces; the removed flag keeps
      // both from being exported together.
      for (const cBSPFace* f : tree->storedFaces)
        if (f && !f->removed) exportFace(f);
    }
  } catch (...) {
    return;
  }
  // The new array is allocated before the old one is released, so a failure keeps the previous
  // result. At least one element is requested, and an empty export is told by its count of 0.
  cVertex* result = new (std::nothrow) cVertex[out.empty() ? 1 : out.size()];
  if (!result) return;
  std::copy(out.begin(), out.end(), result);
  delete[] resultVertices;
  resultVertices = result;
  resultVertexCount = static_cast<int32_t>(out.size());
}

namespace {

struct Field {
  void* at;
  size_t size;
};
using Fields = std::vector<Field>;

// The order and sizes here define the packed layout that callers exchange. Group 1 takes 1 + 4 + 1
// + 12 + 4 = 22 bytes, without the padding the struct itself has. The pointers lead into the given
// compiler and are valid only while it lives.
Fields OptionFields(cCompiler& c, int group) {
  switch (group) {
    case 0: return {{&c.hsrEnabled, 1}};
    case 1: return {{&c.stage2.enabled, 1}, {&c.stage2.a, 4}, {&c.stage2.b, 1}, {c.stage2.c, 12},
                    {&c.stage2.d, 4}};
    case 2: return {{&c.treeOptions, sizeof(c.treeOptions)}};
    case 3: return {{&c.stage4Enabled, 1}, {&c.stage4Byte, 1}};
    case 4: return {{&c.stage5Enabled, 1}, {c.stage5Bytes, 2}};
    case 5: return {{&c.stage6Enabled, 1}};
    default: return {};
  }
}

// Group -1 holds the general counters, 16 bytes in all; the other groups follow the option
// numbering. An unknown number gives an empty table, which the copying functions report as false.
Fields StatisticsFields(cCompiler& c, int group) {
  cCompiler::Statistics& s = c.statistics;
  switch (group) {
    case -1: return {{&s.meshes, 4}, {&s.polygons, 4}, {s.unused, 8}};
    case 0: return {{&s.hsr, sizeof(s.hsr)}};
    case 1: return {{s.group1, sizeof(s.group1)}};
    case 2: return {{&s.tree, sizeof(s.tree)}};
    case 3: return {{s.group3, sizeof(s.group3)}};
    case 4: return {{s.group4, sizeof(s.group4)}};
    case 5: return {{s.group5, sizeof(s.group5)}};
    default: return {};
  }
}

size_t SizeOf(const Fields& fields) {
  size_t size = 0;
  for (const Field& f : fields) size += f.size;
  return size;
}

bool CopyOut(const Fields& fields, void* to) {
  if (fields.empty() || !to) return false;
  auto* out = static_cast<uint8_t*>(to);
  for (const Field& f : fields) {
    std::memcpy(out, f.at, f.size);
    out += f.size;
  }
  return true;
}

}  // namespace

size_t cCompiler::OptionGroupSize(int group) {
  // The field tables need a real object to point into, so a temporary compiler is made just to add
  // up the sizes.
  cCompiler probe;
  return SizeOf(OptionFields(probe, group));
}
size_t cCompiler::StatisticsGroupSize(int group) {
  cCompiler probe;
  return SizeOf(StatisticsFields(probe, group));
}

// The source must hold at least OptionGroupSize(group) bytes, since no length is passed. Values
// are stored as they come, without range checks.
bool cCompiler::SetOptionGroup(int group, const void* from) {
  const Fields fields = OptionFields(*this, group);
  if (fields.empty() || !from) return false;
  const auto* in = static_cast<const uint8_t*>(from);
  for (const Field& f : fields) {
    std::memcpy(f.at, in, f.size);
    in += f.size;
  }
  return true;
}
bool cCompiler::GetOptionGroup(int group, void* to) { return CopyOut(OptionFields(*this, group), to); }
// The destination needs StatisticsGroupSize(group) bytes.
bool cCompiler::GetStatisticsGroup(int group, void* to) {
  return CopyOut(StatisticsFields(*this, group), to);
}

}  // namespace engine::world
