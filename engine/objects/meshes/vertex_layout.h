// Room meshes: vertex layouts and declarations, conversion between layouts, mesh edits and
// data exchange, the primitives and shapes, tangent frames, the mender and skin weights. It calls
// records, and animation/placement/appearance for the per-mesh state an edit keeps.
//
// Where each component of a vertex lies, whatever the mesh's layout (an FVF code or a vertex
// declaration), and the helpers that write vertices, size a mesh's arrays and move vertex and
// index data between meshes and device buffers.
#pragma once
#include <array>
#include <cstdint>

#include "engine/objects/records/mesh_records.h"

namespace engine::objects {

// 48 entries in 4-byte units from the start of a vertex; component c of vertex n lies at value
// index n x [0] + [c]. An entry left at 0 means the component is absent (position x of an FVF
// layout really lies at 0, which is why writers test a later entry of each component).
using VertexComponentOffsets = std::array<int32_t, 48>;

enum VertexOffsetEntry : int32_t {
  kOffsetValueCount = 0,  // values per vertex
  kOffsetByteCount = 1,   // bytes per vertex
  kOffsetPositionX = 3,
  kOffsetPositionY = 4,
  kOffsetPositionZ = 5,
  kOffsetPositionW = 6,  // rhw, w, or the first blend value
  kOffsetNormalX = 10,
  kOffsetNormalY = 11,
  kOffsetNormalZ = 12,
  kOffsetPointSize = 13,
  kOffsetDiffuse = 14,
  kOffsetSpecular = 15,
  kOffsetTexU = 16,  // + texture set 0..7
  kOffsetTexV = 24,
  kOffsetTexW = 32,
  kOffsetTexQ = 40,
};
constexpr uint32_t kMaxTextureSets = 8;

// Bytes per vertex of an FVF code; 0 for a code no vertex can have.
uint32_t GetFVFVertexSize(uint32_t fvf);

bool BuildFVFOffsetTable(uint32_t fvf, VertexComponentOffsets& table);
// From the FVF when it is non-zero, else from the declaration. False when the layout does not
// describe the mesh's own vertex size (such a table is never used to reach into the vertices).
bool BuildMeshOffsetTable(const MeshRecord* mesh, VertexComponentOffsets& table);

// True when the table may be used to reach into the mesh's vertices: the mesh has vertices, and
// the table's vertex size is the mesh's own (a whole number of 4-byte values).
bool MeshLayoutUsable(const MeshRecord* mesh, const VertexComponentOffsets& table);

// Vertex writers: false only when the vertex pointer is null (the mesh form also refuses a
// vertex number beyond the mesh's vertices or a layout that does not fit the mesh).
bool WriteVertexPositionUV(uint32_t fvf, void* vertices, uint32_t n, float x, float y, float z,
                           float u, float v);
bool WriteVertexData(uint32_t fvf, void* vertices, uint32_t n, float x, float y, float z, float nx,
                     float ny, float nz, uint32_t diffuse, float u, float v);
bool WriteMeshVertexData(MeshRecord* mesh, void* vertices, uint32_t n, float x, float y, float z,
                         float nx, float ny, float nz, uint32_t diffuse, float u, float v);
// The mesh form for many vertices of one mesh: its layout table is made once, not per vertex.
class MeshVertexWriter {
 public:
  explicit MeshVertexWriter(MeshRecord* mesh);
  bool Write(void* vertices, uint32_t n, float x, float y, float z, float nx, float ny, float nz,
             uint32_t diffuse, float u, float v) const;

 private:
  MeshRecord* mesh_;
  VertexComponentOffsets table_;
};

// Reads the position of vertex n through a table; false when the table has no position.
bool ReadVertexPosition(const VertexComponentOffsets& table, const void* vertices, uint32_t n,
                        Vector3* position);
void WriteVertexPosition(const VertexComponentOffsets& table, void* vertices, uint32_t n,
                         const Vector3& position);
// Moves `count` vertices from `first` by a matrix: the position as a point, the normal as a
// direction (normalised again); a layout without either keeps it as it is.
void TransformVertices(const VertexComponentOffsets& table, void* vertices, uint32_t first,
                       uint32_t count, const Matrix& matrix);

// Mesh arrays.
bool AllocateMeshData(MeshRecord* mesh, uint32_t vertexCount, uint32_t indexCount);
bool AllocateMeshForFVF(MeshRecord* mesh, uint32_t fvf, uint32_t vertexCount, uint32_t indexCount);
bool SetMeshVertexData(MeshRecord* mesh, uint32_t fvf, uint32_t vertexSize, const void* data,
                       uint32_t vertexCount, int32_t primitiveType);

// Copies between meshes. The range helpers refuse (false) a range outside either mesh.
// The destination takes the source's shaders, declaration object and effect, holding each itself.
bool CopyMeshEffectSettings(MeshRecord* to, const MeshRecord* from);
bool ShareMeshEffect(MeshRecord* to, MeshRecord* from);
bool AppendMeshIndices(MeshRecord* to, const MeshRecord* from, uint32_t at, uint32_t count);
bool OffsetMeshIndices(MeshRecord* mesh, uint32_t at, uint32_t count, int32_t add);
bool AppendMeshVertices(MeshRecord* to, const MeshRecord* from, uint32_t atVertex, uint32_t count);

// Transfers between a mesh and a device buffer (offsets in indices, 32-bit indices, or 4-byte
// units). False when the lock fails or the data would not fit the buffer or the mesh.
bool WriteMeshIndicesToBuffer(const MeshRecord* mesh, platform::gfx::IndexBuffer* buffer,
                              uint32_t offset);
bool WriteMeshIndices32ToBuffer(const MeshRecord* mesh, platform::gfx::IndexBuffer* buffer,
                                uint32_t offset);
bool WriteMeshVerticesToBuffer(const MeshRecord* mesh, platform::gfx::VertexBuffer* buffer,
                               uint32_t offset);
bool ReadMeshIndicesFromBuffer(MeshRecord* mesh, platform::gfx::IndexBuffer* buffer,
                               uint32_t offset);
bool ReadMeshVerticesFromBuffer(MeshRecord* mesh, platform::gfx::VertexBuffer* buffer,
                                uint32_t offset);

}  // namespace engine::objects
