// Merging, appending, range removal and single-vertex access.
#include "engine/objects/mesh_lists/mesh_list_edits.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/animation/object_frames.h"
#include "engine/objects/placement/object_transform.h"
#include "engine/objects/meshes/vertex_layout.h"
#include "engine/objects/links/world_mesh_services.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;

namespace {

// Direct3D's number for a triangle list, as stored in PrimitiveType.
constexpr int32_t kTriangleList = 4;
constexpr uint32_t kMaxIndexedVertices = 65536;  // 16-bit indices reach vertex 65,535

// Fills the table and confirms that the layout can be edited through it. The table may be used
// only after a true result; a null mesh gives false.
bool UsableTable(const MeshRecord* mesh, VertexComponentOffsets& table) {
  return mesh && BuildMeshOffsetTable(mesh, table) && MeshLayoutUsable(mesh, table);
}

// An entry of 0 means absent, except position x, which lies at 0: position and normal are known
// by their z entry.
bool Holds(const VertexComponentOffsets& table, int32_t entry) {
  // The range tests rely on the x, y and z entries having consecutive numbers.
  if (entry >= kOffsetPositionX && entry <= kOffsetPositionZ) return table[kOffsetPositionZ] != 0;
  if (entry >= kOffsetNormalX && entry <= kOffsetNormalZ) return table[kOffsetNormalZ] != 0;
  return table[entry] != 0;
}

// Offsets and stride count 32-bit values, not bytes. With 8 values per vertex, entry offset 4 of
// vertex 3 is value 28, at byte 112. Nothing is checked here: the caller must have tested the
// vertex number and the entry.
uint32_t* ValueAt(uint8_t* vertices, const VertexComponentOffsets& table, uint32_t vertex,
                  int32_t entry) {
  return reinterpret_cast<uint32_t*>(vertices) + size_t(vertex) * size_t(table[kOffsetValueCount]) +
         size_t(table[entry]);
}

// Writes through a setter: in range and present, else nothing; the mesh is marked either way.
template <class Write>
void EditVertex(MeshRecord* mesh, uint32_t vertex, Write write) {
  if (!mesh) return;
  VertexComponentOffsets table{};
  if (vertex < mesh->VertexCount && UsableTable(mesh, table)) write(table);
  mesh->VerticesChanged = 1;
}

// Copies the float's bits into the slot. A component the layout lacks is skipped, so setting a
// normal on a mesh without normals writes nothing.
void WriteFloat(MeshRecord* mesh, const VertexComponentOffsets& table, uint32_t vertex,
                int32_t entry, float value) {
  if (Holds(table, entry)) memcpy(ValueAt(mesh->Vertices, table, vertex, entry), &value, 4);
}

// Returns 0 for a null mesh, a vertex out of range, an unusable layout or an absent component; a
// caller cannot tell these from a stored 0.
uint32_t ReadBits(const MeshRecord* mesh, uint32_t vertex, int32_t entry) {
  VertexComponentOffsets table{};
  if (!mesh || vertex >= mesh->VertexCount || !UsableTable(mesh, table) || !Holds(table, entry))
    return 0;
  return *ValueAt(mesh->Vertices, table, vertex, entry);
}

// Reinterprets the bits without converting the number: 0x3F800000 reads as 1.0, and the 0 of a
// failed read as 0.0.
float ReadFloat(const MeshRecord* mesh, uint32_t vertex, int32_t entry) {
  const uint32_t bits = ReadBits(mesh, vertex, entry);
  float value;
  memcpy(&value, &bits, 4);
  return value;
}

// A working copy that is freed when it goes out of scope.
struct WorkingMesh {
  // The allocation can fail, so CopyOf tests the pointer before using it; nothing else may be done
  // with the mesh until CopyOf has returned true.
  MeshRecord* mesh = NewMeshRecord();
  ~WorkingMesh() { DeleteMeshRecord(mesh); }
  bool CopyOf(const MeshRecord* from) { return mesh && CopyWholeMeshTransformed(mesh, from, nullptr); }
};

bool IndexedTriangleList(const MeshRecord* mesh) {
  return mesh->PrimitiveType == kTriangleList && mesh->Indices && mesh->IndexCount > 0;
}

// The triangles that still name vertices of the mesh; an index beyond them would make the
// device read past the vertices it was given.
void KeepTrianglesInRange(std::vector<uint16_t>& indices, uint32_t vertexCount) {
  // Compacts in place: kept never passes the group being read, so no unread index is overwritten.
  // With 4 vertices, 0 1 2 2 3 9 becomes 0 1 2.
  size_t kept = 0;
  for (size_t t = 0; t < indices.size(); t += 3) {
    // One or two indices left over at the end form a group of their own and stay if they are in
    // range.
    const size_t end = t + 3 < indices.size() ? t + 3 : indices.size();
    bool inside = true;
    for (size_t i = t; i < end; ++i) inside = inside && indices[i] < vertexCount;
    if (!inside) continue;
    for (size_t i = t; i < end; ++i) indices[kept++] = indices[i];
  }
  indices.resize(kept);
}

// The mesh in the FVF (cloned into it when it differs); false when it could not be converted.
bool InFVF(MeshRecord* mesh, uint32_t fvf) {
  // ConvertMeshFVF reports nothing, so the FVF is compared again to learn whether it worked.
  if (mesh->FVF != fvf) ConvertMeshFVF(mesh, fvf);
  return mesh->FVF == fvf;
}

}  // namespace

// ---- Merging -----------------------------------------------------------------------------------

bool MergeObjectMeshes(MeshRecord** result, ObjectRecord* object, bool culledOnly) {
  // Copies each frame's mesh, brings the copies to one FVF, then joins them in a new list mesh
  // that the caller owns. The object's meshes are not changed. result is written only on success.
  if (!result || !object) return false;
  // Refreshes the matrices first, since the orientation and each frame's CombinedMatrix are read
  // below.
  ComputeObjectWorldMatrix(object, nullptr);
  Matrix orientation = object->Position.OrientationMatrix;
  orientation._41 = orientation._42 = orientation._43 = 0.0f;  // in place, not where it stands

  // The frame is only borrowed for its matrix; the copy is owned by the list.
  struct Part {
    const FrameRecord* frame;
    MeshRecord* copy;
  };
  std::vector<Part> parts;
  // Frees the copies on every way out of the function. It is declared after parts, so it is
  // destroyed while the vector still exists.
  struct PartRelease {
    std::vector<Part>& parts;
    ~PartRelease() {
      for (Part& p : parts) DeleteMeshRecord(p.copy);
    }
  } release{parts};

  uint32_t fvf = 0;
  // A negative frame count stands for the same number of frames.
  const int32_t frameCount = object->FrameCount < 0 ? -object->FrameCount : object->FrameCount;
  for (int32_t f = 0; object->Frames && f < frameCount; ++f) {
    const FrameRecord* frame = object->Frames[f];
    if (!frame || !frame->Mesh || (culledOnly && !frame->Mesh->Culling)) continue;
    // The first part kept sets the FVF for all. If that candidate is dropped below, the list is
    // empty again and the next one decides. A mesh without an FVF leads to the default.
    if (parts.empty()) fvf = frame->Mesh->FVF ? frame->Mesh->FVF : kMergedMeshDefaultFVF;
    MeshRecord* copy = NewMeshRecord();
    if (!copy) return false;
    parts.push_back({frame, copy});
    // A mesh that cannot be copied or converted is left out and the merge goes on. It leaves the
    // list before it is deleted, so that the release guard does not delete it again.
    if (!CopyWholeMeshTransformed(copy, frame->Mesh, nullptr) ||
        !InFVF(copy, fvf)) {
      parts.pop_back();
      DeleteMeshRecord(copy);
    }
  }
  // With no parts at all, an empty mesh in the default FVF is asked for.
  if (parts.empty()) fvf = kMergedMeshDefaultFVF;

  // Indexed only when every part is an indexed list and the totals fit 16-bit indices: a mix
  // would leave the plain parts undrawn, and larger totals would wrap the raised indices.
  bool indexed = true;
  // The sums are kept in 64 bits so that they cannot wrap before the limits are tested.
  uint64_t vertexTotal = 0, indexTotal = 0;
  for (const Part& p : parts) {
    indexed = indexed && IndexedTriangleList(p.copy);
    vertexTotal += p.copy->VertexCount;
    indexTotal += p.copy->IndexCount;
  }
  // Parts of 40,000 and 30,000 vertices would raise the last index to 69,999, which 16 bits would
  // store as 4,463.
  if (indexTotal > kMaxMeshIndices || vertexTotal > kMaxIndexedVertices) indexed = false;
  if (!indexed) {
    vertexTotal = 0;
    for (const Part& p : parts) {
      ExpandIndexedMesh(p.copy);
      // Counts just the parts that became plain lists. The copy loop skips by the same test, and
      // the two must stay in step or the copies would not match the space allocated.
      if (p.copy->PrimitiveType == kTriangleList && !p.copy->Indices)
        vertexTotal += p.copy->VertexCount;
    }
    indexTotal = 0;
  }
  if (vertexTotal > 0xFFFFFFFFu) return false;

  MeshRecord* merged = NewMeshRecord();
  if (!merged) return false;
  if (!AllocateMeshForFVF(merged, fvf, uint32_t(vertexTotal), uint32_t(indexTotal))) {
    DeleteMeshRecord(merged);
    return false;
  }
  VertexComponentOffsets table{};
  // One table serves all the parts, since each copy now has this FVF.
  BuildFVFOffsetTable(fvf, table);
  uint32_t vertexAt = 0, indexAt = 0;
  for (const Part& p : parts) {
    const MeshRecord* copy = p.copy;
    if (copy->PrimitiveType != kTriangleList || (!indexed && copy->Indices)) continue;
    Matrix turn;
    // The frame's matrix applies first and the object's orientation after it, so limbs keep their
    // offsets from each other while the object's own position is left out.
    gu::MatrixMultiply(&turn, &p.frame->CombinedMatrix, &orientation);
    memcpy(merged->Vertices + size_t(vertexAt) * merged->VertexSize, copy->Vertices,
           size_t(copy->VertexCount) * merged->VertexSize);
    // Transforms the vertices just copied, in place, and leaves those of earlier parts alone.
    TransformVertices(table, merged->Vertices, vertexAt, copy->VertexCount, turn);
    if (indexed) {
      // Each index is raised by the vertices already placed: after a part of 24 vertices, index 5
      // becomes 29.
      for (uint32_t i = 0; i < copy->IndexCount; ++i)
        merged->Indices[indexAt + i] = uint16_t(copy->Indices[i] + vertexAt);
      indexAt += copy->IndexCount;
    }
    vertexAt += copy->VertexCount;
  }
  merged->PrimitiveType = kTriangleList;
  merged->DrawVertexCount = merged->VertexCount;
  merged->DrawPrimitiveCount = indexed ? merged->IndexCount / 3 : merged->VertexCount / 3;
  ComputeMeshBounds(merged);
  *result = merged;
  return true;
}

// ---- Appending and cutting ---------------------------------------------------------------------

bool AppendMesh(MeshRecord* mesh, const MeshRecord* other) {
  // Joins the other mesh's triangles to this one in this mesh's layout. A null other is a success
  // that changes nothing.
  if (!mesh) return false;
  if (!other) return true;
  // Both meshes are copied first, so the target stays untouched until its arrays are allocated
  // anew, and a mesh can be appended to itself.
  WorkingMesh own, added;
  if (!own.CopyOf(mesh) || !added.CopyOf(other)) return false;
  // The added copy is brought to the target's FVF; the target's layout is not changed.
  if (mesh->FVF != 0) {
    if (!InFVF(added.mesh, mesh->FVF)) return false;
  } else if (other->FVF != 0 || other->VertexSize != mesh->VertexSize ||
             memcmp(other->Declaration, mesh->Declaration, sizeof(mesh->Declaration)) != 0) {
    return false;  // two declarations are joined only when they are the same
  }
  ConvertMeshToTriangleList(own.mesh);
  ConvertMeshToTriangleList(added.mesh);
  // The result is drawn as a single triangle list, so a part that could not become one refuses the
  // whole append.
  if (own.mesh->PrimitiveType != kTriangleList || added.mesh->PrimitiveType != kTriangleList)
    return false;

  const MeshRecord* parts[2] = {own.mesh, added.mesh};
  // One indexed part is enough to make the result indexed.
  const bool indexed = (own.mesh->Indices && own.mesh->IndexCount) ||
                       (added.mesh->Indices && added.mesh->IndexCount);
  uint64_t vertexTotal = 0, indexTotal = 0;
  for (const MeshRecord* p : parts) {
    vertexTotal += p->VertexCount;
    // A plain part of an indexed result is drawn through indices of its own vertices.
    if (indexed) indexTotal += p->Indices ? p->IndexCount : p->VertexCount;
  }
  // Unlike MergeObjectMeshes, this does not fall back to a plain list when the totals are too
  // large.
  if (indexed && (vertexTotal > kMaxIndexedVertices || indexTotal > kMaxMeshIndices)) return false;
  if (vertexTotal > 0xFFFFFFFFu) return false;
  // The record keeps its layout, so only the arrays are allocated anew, at its present VertexSize.
  if (!AllocateMeshData(mesh, uint32_t(vertexTotal), uint32_t(indexTotal))) return false;

  uint32_t vertexAt = 0, indexAt = 0;
  for (const MeshRecord* p : parts) {
    if (p->VertexCount)
      memcpy(mesh->Vertices + size_t(vertexAt) * mesh->VertexSize, p->Vertices,
             size_t(p->VertexCount) * mesh->VertexSize);
    if (indexed) {
      const uint32_t count = p->Indices ? p->IndexCount : p->VertexCount;
      // After 100 vertices, a plain part of 3 gets the indices 100, 101 and 102.
      for (uint32_t i = 0; i < count; ++i)
        mesh->Indices[indexAt + i] = uint16_t((p->Indices ? p->Indices[i] : i) + vertexAt);
      indexAt += count;
    }
    vertexAt += p->VertexCount;
  }
  mesh->PrimitiveType = kTriangleList;
  mesh->DrawVertexCount = mesh->VertexCount;
  mesh->DrawPrimitiveCount = indexed ? mesh->IndexCount / 3 : mesh->VertexCount / 3;
  ComputeMeshBounds(mesh);
  mesh->VerticesChanged = 1;
  mesh->RepoolRequested = 1;
  return true;
}

// Cuts out vertices and indices; each end is exclusive, so 10 to 14 removes vertices 10 to 13. The
// index range should cover the triangles that used the removed vertices, because an index inside
// the vertex range is not changed by the renumbering.
bool RemoveMeshRange(MeshRecord* mesh, int32_t firstVertex, int32_t endVertex, int32_t firstIndex,
                     int32_t endIndex) {
  if (!mesh || firstVertex < 0 || firstIndex < 0 || endVertex < firstVertex ||
      endIndex < firstIndex || uint32_t(endVertex) > mesh->VertexCount ||
      uint32_t(endIndex) > mesh->IndexCount)
    return false;
  const uint32_t a = uint32_t(firstVertex), b = uint32_t(endVertex);
  const uint32_t c = uint32_t(firstIndex), d = uint32_t(endIndex);
  const uint32_t vertexCount = mesh->VertexCount - (b - a);
  const size_t size = mesh->VertexSize;

  // The extra byte gives even a mesh left with no vertices an array of nonzero size.
  auto* vertices = new (std::nothrow) uint8_t[size_t(vertexCount) * size + 1];
  if (!vertices) return false;
  if (a) memcpy(vertices, mesh->Vertices, size_t(a) * size);
  if (mesh->VertexCount > b)
    memcpy(vertices + size_t(a) * size, mesh->Vertices + size_t(b) * size,
           size_t(mesh->VertexCount - b) * size);

  std::vector<uint16_t> kept;
  for (uint32_t i = 0; mesh->Indices && i < mesh->IndexCount; ++i) {
    if (i >= c && i < d) continue;
    const uint16_t index = mesh->Indices[i];
    // Vertices after the gap move down by its length: with 10 to 14 removed, index 20 becomes 16.
    kept.push_back(index >= b ? uint16_t(index - (b - a)) : index);
  }
  // Must follow the renumbering, as it compares against the new vertex count.
  KeepTrianglesInRange(kept, vertexCount);
  uint16_t* indices = nullptr;
  if (!kept.empty()) {
    indices = new (std::nothrow) uint16_t[kept.size()];
    if (!indices) {
      delete[] vertices;
      return false;
    }
    memcpy(indices, kept.data(), kept.size() * sizeof(uint16_t));
  }
  // Noted before the arrays go: an indexed mesh left without triangles has to draw 0 primitives,
  // not a third of its vertices.
  const bool wasIndexed = mesh->Indices != nullptr;
  // Both new arrays exist by now, so an allocation that returned null has left the mesh as it was.
  delete[] mesh->Vertices;
  delete[] mesh->Indices;
  delete[] mesh->BackupVertices;  // it holds the old vertex numbering
  mesh->BackupVertices = nullptr;
  mesh->BackupSize = 0;
  mesh->Vertices = vertices;
  mesh->Indices = indices;
  mesh->VertexCount = vertexCount;
  mesh->IndexCount = uint32_t(kept.size());
  mesh->DrawVertexCount = vertexCount;
  mesh->DrawPrimitiveCount = wasIndexed ? mesh->IndexCount / 3 : vertexCount / 3;
  mesh->VerticesChanged = 1;
  mesh->RepoolRequested = 1;
  return true;
}

// ---- Single vertices ---------------------------------------------------------------------------

void SetVertexPosition(MeshRecord* mesh, uint32_t vertex, float x, float y, float z) {
  // The three writes share one offset table, built once by EditVertex.
  EditVertex(mesh, vertex, [&](const VertexComponentOffsets& t) {
    WriteFloat(mesh, t, vertex, kOffsetPositionX, x);
    WriteFloat(mesh, t, vertex, kOffsetPositionY, y);
    WriteFloat(mesh, t, vertex, kOffsetPositionZ, z);
  });
}

// The normal is stored as given; it is not brought to unit length.
void SetVertexNormal(MeshRecord* mesh, uint32_t vertex, float x, float y, float z) {
  EditVertex(mesh, vertex, [&](const VertexComponentOffsets& t) {
    WriteFloat(mesh, t, vertex, kOffsetNormalX, x);
    WriteFloat(mesh, t, vertex, kOffsetNormalY, y);
    WriteFloat(mesh, t, vertex, kOffsetNormalZ, z);
  });
}

void SetVertexDiffuse(MeshRecord* mesh, uint32_t vertex, uint32_t colour) {
  EditVertex(mesh, vertex, [&](const VertexComponentOffsets& t) {
    // The colour is a 32-bit integer, so it is written directly and not through WriteFloat.
    if (Holds(t, kOffsetDiffuse)) *ValueAt(mesh->Vertices, t, vertex, kOffsetDiffuse) = colour;
  });
}

void SetVertexUV(MeshRecord* mesh, uint32_t vertex, uint32_t set, float u, float v) {
  EditVertex(mesh, vertex, [&](const VertexComponentOffsets& t) {
    // The set number is added to the first entry, so it must be in range or it would select some
    // other entry. The mesh is marked changed even when the set is refused.
    if (set >= kMaxTextureSets) return;
    WriteFloat(mesh, t, vertex, kOffsetTexU + int32_t(set), u);
    WriteFloat(mesh, t, vertex, kOffsetTexV + int32_t(set), v);
  });
}

void SetVertexPointSize(MeshRecord* mesh, uint32_t vertex, float size) {
  EditVertex(mesh, vertex, [&](const VertexComponentOffsets& t) {
    WriteFloat(mesh, t, vertex, kOffsetPointSize, size);
  });
}

float GetVertexPositionX(const MeshRecord* m, uint32_t v) { return ReadFloat(m, v, kOffsetPositionX); }
float GetVertexPositionY(const MeshRecord* m, uint32_t v) { return ReadFloat(m, v, kOffsetPositionY); }
float GetVertexPositionZ(const MeshRecord* m, uint32_t v) { return ReadFloat(m, v, kOffsetPositionZ); }
float GetVertexNormalX(const MeshRecord* m, uint32_t v) { return ReadFloat(m, v, kOffsetNormalX); }
float GetVertexNormalY(const MeshRecord* m, uint32_t v) { return ReadFloat(m, v, kOffsetNormalY); }
float GetVertexNormalZ(const MeshRecord* m, uint32_t v) { return ReadFloat(m, v, kOffsetNormalZ); }
// Returns the raw 32-bit colour with no float step; 0 also stands for a mesh without one.
uint32_t GetVertexDiffuse(const MeshRecord* m, uint32_t v) { return ReadBits(m, v, kOffsetDiffuse); }

float GetVertexUOfSet(const MeshRecord* m, uint32_t v, uint32_t set) {
  // The set is tested before it is added to the entry number; one out of range reads as 0.0.
  return set < kMaxTextureSets ? ReadFloat(m, v, kOffsetTexU + int32_t(set)) : 0.0f;
}
float GetVertexVOfSet(const MeshRecord* m, uint32_t v, uint32_t set) {
  return set < kMaxTextureSets ? ReadFloat(m, v, kOffsetTexV + int32_t(set)) : 0.0f;
}

}  // namespace engine::objects
