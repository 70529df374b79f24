// Meshes of the utility layer: one vertex buffer (an FVF or a vertex declaration), one index
// buffer (16- or 32-bit) and one attribute per face, kept in memory so that the engine can run
// layout changes, normals, clean-up, welding and simplification without a drawing device.
// Every object is reference counted: creators hand out one reference that the caller releases.
// Adjacency arrays hold three face numbers per face (kNoNeighbour where an edge is open).
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gfx/device.h"

namespace platform::gfxutil {

using gfx::Result;
using gfx::VertexElement;

enum MeshOption : uint32_t {
  kMesh32Bit = 0x001,
  kMeshVbSystemMem = 0x010,
  kMeshVbManaged = 0x020,
  kMeshIbSystemMem = 0x100,
  kMeshIbManaged = 0x200,
  kMeshVbShare = 0x1000,
  kMeshSystemMem = 0x110,
  kMeshManaged = 0x220,
};

constexpr Result kErrInvalidMesh = int32_t(0x88760B54u);
constexpr uint32_t kNoNeighbour = 0xFFFFFFFFu;
constexpr uint32_t kMaxFvfDeclLength = 16;  // elements an FVF code can need, the end included

// Clean-up kinds: back-to-back faces get their own vertices; bowties are left alone here.
enum CleanType : uint32_t { kCleanBackFacing = 1, kCleanBowties = 2, kCleanSimplification = 3 };
// Progressive meshes are set by vertex or by face count.
enum SimplifyOption : uint32_t { kSimplifyVertex = 1, kSimplifyFace = 2 };

struct AttributeWeights {
  float position, boundary, normal, diffuse, specular;
  float texCoord[8];
  float tangent, binormal;
};

// Per-component tolerances of WeldVertices (0 = only equal values weld).
struct WeldEpsilons {
  float position, blendWeights, normal, pSize, specular, diffuse;
  float texCoord[8];
  float tangent, binormal, tessFactor;
};

// ---- Layouts ---------------------------------------------------------------------------------
uint32_t GetFVFVertexSize(uint32_t fvf);  // 0 for a code no vertex can have
uint32_t DeclTypeSize(uint8_t type);      // 0 for an unknown type
// Elements before the end marker; kMaxDeclLength when there is none within the limit.
uint32_t GetDeclLength(const VertexElement* declaration);
// Bytes per vertex of a stream: the end of its farthest element.
uint32_t GetDeclVertexSize(const VertexElement* declaration, uint32_t stream);
Result DeclaratorFromFVF(uint32_t fvf, VertexElement declaration[gfx::kMaxDeclLength]);
// kInvalidCall when no FVF code lays its vertices out exactly so (*fvf is then 0).
Result FVFFromDeclarator(const VertexElement* declaration, uint32_t* fvf);

// ---- Meshes ----------------------------------------------------------------------------------
class MeshBuffers;

class Mesh {
 public:
  uint32_t AddRef();
  uint32_t Release();

  uint32_t GetNumFaces() const;
  uint32_t GetNumVertices() const;
  uint32_t GetFVF() const;  // 0 when a declaration no FVF matches describes the vertices
  Result GetDeclaration(VertexElement declaration[gfx::kMaxDeclLength]) const;
  uint32_t GetNumBytesPerVertex() const;
  uint32_t GetOptions() const;
  Result GetDevice(gfx::Device** device) const;  // kInvalidCall for a mesh made without one

  Result GetVertexBuffer(gfx::VertexBuffer** buffer);
  Result GetIndexBuffer(gfx::IndexBuffer** buffer);
  Result LockVertexBuffer(uint32_t flags, void** data);
  Result UnlockVertexBuffer();
  Result LockIndexBuffer(uint32_t flags, void** data);
  Result UnlockIndexBuffer();
  Result LockAttributeBuffer(uint32_t flags, uint32_t** data);
  Result UnlockAttributeBuffer();

  // Copies into a new mesh of another layout: components found in both (by usage and usage
  // index) are converted, the others start at zero. Options pick the index width.
  Result CloneMeshFVF(uint32_t options, uint32_t fvf, gfx::Device* device, Mesh** clone);
  Result CloneMesh(uint32_t options, const VertexElement* declaration, gfx::Device* device,
                   Mesh** clone);
  // Faces meet across an edge whose ends lie within epsilon of the other face's edge ends,
  // taken in the opposite direction.
  Result GenerateAdjacency(float epsilon, uint32_t* adjacency);

  // For this layer's operations: the index of a face corner, whatever the index width.
  uint32_t Index(uint32_t face, uint32_t corner) const;

 protected:
  Mesh();
  virtual ~Mesh();
  friend class MeshAccess;

  uint32_t refs_ = 1;
  uint32_t options_ = 0;
  uint32_t fvf_ = 0;
  VertexElement declaration_[gfx::kMaxDeclLength] = {};
  uint32_t vertexSize_ = 0;
  gfx::Device* device_ = nullptr;  // a reference held
  MeshBuffers* buffers_ = nullptr;
};

// A mesh that can be set to any vertex count between its smallest and its full form; the
// current form is what the mesh functions and clones see. Reductions collapse vertices onto
// their neighbours, so the vertices of every form are vertices of the full mesh.
class ProgressiveMesh : public Mesh {
 public:
  uint32_t GetMinVertices() const { return minVertices_; }
  uint32_t GetMaxVertices() const { return maxVertices_; }
  uint32_t GetMinFaces() const { return minFaces_; }
  uint32_t GetMaxFaces() const { return maxFaces_; }
  // Clamped to the range; the form chosen has at most that many vertices.
  Result SetNumVertices(uint32_t vertices);
  Result SetNumFaces(uint32_t faces);
  // A progressive mesh of another layout, at the same form.
  Result ClonePMesh(uint32_t options, const VertexElement* declaration, gfx::Device* device,
                    ProgressiveMesh** clone);
  Result ClonePMeshFVF(uint32_t options, uint32_t fvf, gfx::Device* device,
                       ProgressiveMesh** clone);

 private:
  friend Result GeneratePMesh(Mesh*, const uint32_t*, const AttributeWeights*, const float*,
                              uint32_t, uint32_t, ProgressiveMesh**);
  ProgressiveMesh() = default;
  ~ProgressiveMesh() override;
  // Takes over the reference to `full`.
  Result Build(Mesh* full, uint32_t minValue);
  Result ShowForm(uint32_t targetIndexCount);
  // The largest form whose measure (vertices or faces) stays within the limit.
  Result SetLargestFormWithin(uint32_t limit, bool byVertices);
  std::vector<uint32_t> Simplified(uint32_t targetIndexCount) const;
  uint32_t UsedVertices(const std::vector<uint32_t>& indices) const;

  Mesh* full_ = nullptr;  // the mesh as it was given
  std::vector<uint32_t> fullIndices_;
  std::vector<float> positions_;  // x, y, z of every vertex of the full mesh
  uint32_t minVertices_ = 0, maxVertices_ = 0, minFaces_ = 0, maxFaces_ = 0;
  uint32_t minTarget_ = 0;  // index count asked of the simplifier for the smallest form
  uint32_t currentTarget_ = 0;
};

Result CreateMesh(uint32_t faces, uint32_t vertices, uint32_t options,
                  const VertexElement* declaration, gfx::Device* device, Mesh** mesh);
Result CreateMeshFVF(uint32_t faces, uint32_t vertices, uint32_t options, uint32_t fvf,
                     gfx::Device* device, Mesh** mesh);

// Sums the area-weighted face normals at each corner (faces clockwise from the front) and
// normalises them; with adjacency, corners that are one point of adjacent faces share the sum.
// kInvalidCall when the layout has no FLOAT3 normal.
Result ComputeNormals(Mesh* mesh, const uint32_t* adjacency);
// A new mesh (or the same one, another reference) with back-to-back faces given their own
// vertices; the adjacency is carried over to adjacencyOut (which may be adjacencyIn).
Result CleanMesh(uint32_t cleanType, Mesh* in, const uint32_t* adjacencyIn, Mesh** out,
                 uint32_t* adjacencyOut);
// In place: vertices whose components all lie within the epsilons (null = all zero) become
// one and the vertex buffer shrinks. Remaps (old vertex -> new) are written when given.
Result WeldVertices(Mesh* mesh, uint32_t flags, const WeldEpsilons* epsilons,
                    const uint32_t* adjacencyIn, uint32_t* adjacencyOut, uint32_t* faceRemap,
                    uint32_t* vertexRemap);
// kErrInvalidMesh for indices beyond the vertices or an adjacency that does not answer itself.
Result ValidMesh(Mesh* mesh, const uint32_t* adjacency);
// Only the position counts towards the cost of a reduction here; border edges collapse only
// along the border. minValue is the smallest vertex (or face) count wanted.
Result GeneratePMesh(Mesh* mesh, const uint32_t* adjacency, const AttributeWeights* weights,
                     const float* vertexWeights, uint32_t minValue, uint32_t options,
                     ProgressiveMesh** pmesh);

}  // namespace platform::gfxutil
