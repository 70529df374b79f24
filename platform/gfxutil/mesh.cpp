// Mesh objects: creation from an FVF code or a declaration, locks, clones into other layouts,
// and face adjacency.
#include "platform/gfxutil/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "platform/gfxutil/mesh_internal.h"

namespace platform::gfxutil {

// Holds a mesh as a vertex buffer, an index buffer and one attribute per face, and the size of
// that attribute list is also the face count. Creation by either route ends in MeshAccess::Fill,
// which must succeed before the accessors can read the buffers. Cloning creates an empty mesh of
// the same counts, converts the vertices into it and then passes indices and attributes through
// MeshAccess::Replace. Adjacency reads positions back out of the vertex bytes, merges vertices
// that lie close together and pairs edges that run in opposite directions between the same two
// points.
Mesh::Mesh() = default;

Mesh::~Mesh() { MeshAccess::Reset(this); }

// Both the destructor and Fill come through here. The pointers are cleared after release, so a
// second call finds nothing left to free.
void MeshAccess::Reset(Mesh* m) {
  delete m->buffers_;
  m->buffers_ = nullptr;
  if (m->device_) m->device_->Release();
  m->device_ = nullptr;
}

uint32_t Mesh::AddRef() { return ++refs_; }

uint32_t Mesh::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

uint32_t Mesh::GetNumFaces() const { return uint32_t(buffers_->attributes.size()); }

// A vertex size of 0 gives 0 vertices, which avoids both the division and any read of buffers_.
uint32_t Mesh::GetNumVertices() const {
  return vertexSize_ ? uint32_t(buffers_->vertices->Bytes().size() / vertexSize_) : 0;
}

uint32_t Mesh::GetFVF() const { return fvf_; }

// Copies the whole fixed-size array, so the destination needs room for all of it and not just for
// the elements in use. Fill zeroes the part after the end element.
Result Mesh::GetDeclaration(VertexElement declaration[gfx::kMaxDeclLength]) const {
  if (!declaration) return gfx::kInvalidCall;
  memcpy(declaration, declaration_, sizeof(declaration_));
  return gfx::kOk;
}

uint32_t Mesh::GetNumBytesPerVertex() const { return vertexSize_; }
uint32_t Mesh::GetOptions() const { return options_; }

// The caller receives its own reference and has to release it. A mesh created without a device
// reports kInvalidCall.
Result Mesh::GetDevice(gfx::Device** device) const {
  if (!device || !device_) return gfx::kInvalidCall;
  device_->AddRef();
  *device = device_;
  return gfx::kOk;
}

Result Mesh::GetVertexBuffer(gfx::VertexBuffer** buffer) {
  if (!buffer) return gfx::kInvalidCall;
  buffers_->vertices->AddRef();
  *buffer = buffers_->vertices;
  return gfx::kOk;
}

Result Mesh::GetIndexBuffer(gfx::IndexBuffer** buffer) {
  if (!buffer) return gfx::kInvalidCall;
  buffers_->indices->AddRef();
  *buffer = buffers_->indices;
  return gfx::kOk;
}

Result Mesh::LockVertexBuffer(uint32_t flags, void** data) {
  return buffers_->vertices->Lock(0, 0, data, flags);
}
Result Mesh::UnlockVertexBuffer() { return buffers_->vertices->Unlock(); }
Result Mesh::LockIndexBuffer(uint32_t flags, void** data) {
  return buffers_->indices->Lock(0, 0, data, flags);
}
Result Mesh::UnlockIndexBuffer() { return buffers_->indices->Unlock(); }

// Hands out the live attribute array and ignores the flags, so writes take effect at once and
// unlocking has nothing to do. The pointer goes stale when Replace or Fill swaps in new
// attributes.
Result Mesh::LockAttributeBuffer(uint32_t, uint32_t** data) {
  if (!data) return gfx::kInvalidCall;
  *data = buffers_->attributes.data();
  return gfx::kOk;
}
Result Mesh::UnlockAttributeBuffer() { return gfx::kOk; }

// Widens either index format to 32 bits. Face 2, corner 1 is element 7, read at byte 28 in a
// 32-bit mesh and at byte 14 in a 16-bit one. Nothing is range checked here, so face must be below
// GetNumFaces() and corner below 3.
uint32_t Mesh::Index(uint32_t face, uint32_t corner) const {
  const uint8_t* bytes = buffers_->indices->Bytes().data();
  const size_t at = size_t(face) * 3 + corner;
  if (options_ & kMesh32Bit) {
    uint32_t v;
    memcpy(&v, bytes + at * 4, 4);
    return v;
  }
  uint16_t v;
  memcpy(&v, bytes + at * 2, 2);
  return v;
}

// ---- Creation -----------------------------------------------------------------------------------

// 16-bit meshes reach vertex 65,535 at most; the declaration must be one stream's worth of known
// types (other streams are not kept by a mesh).
Result MeshAccess::Fill(Mesh* m, uint32_t options, uint32_t fvf, const VertexElement* declaration,
                        uint32_t faces, uint32_t vertexCount, gfx::Device* device) {
  if (faces == 0 || vertexCount == 0 || !declaration) return gfx::kInvalidCall;
  // 65,535 vertices pass and 65,536 fail, so the highest vertex number in a 16-bit mesh is 65,534.
  if (!(options & kMesh32Bit) && vertexCount > 0xFFFF) return gfx::kInvalidCall;
  const uint32_t length = GetDeclLength(declaration);
  // One slot must stay free for the end element, because length + 1 elements are copied into the
  // mesh below.
  if (length >= gfx::kMaxDeclLength) return gfx::kInvalidCall;
  for (uint32_t i = 0; i < length; ++i)
    if (declaration[i].stream != 0 || DeclTypeSize(declaration[i].type) == 0)
      return gfx::kInvalidCall;
  const uint32_t size = GetDeclVertexSize(declaration, 0);
  if (size == 0) return gfx::kInvalidCall;
  // The products are taken in 64 bits so that the limit check sees the true size. 200,000,000
  // vertices of 32 bytes make 6,400,000,000 bytes; in 32 bits that would wrap to 2,105,032,704 and
  // pass the limit.
  const uint64_t vertexBytes = uint64_t(vertexCount) * size;
  const uint64_t indexBytes = uint64_t(faces) * 3 * ((options & kMesh32Bit) ? 4 : 2);
  if (vertexBytes > 0x7FFFFFFF || indexBytes > 0x7FFFFFFF) return gfx::kOutOfMemory;

  auto* buffers = new (std::nothrow) MeshBuffers;
  if (!buffers) return gfx::kOutOfMemory;
  try {
    buffers->vertices = new MemoryVertexBuffer(size_t(vertexBytes), device, fvf, false);
    buffers->indices = new MemoryIndexBuffer(
        size_t(indexBytes), device,
        (options & kMesh32Bit) ? gfx::kFmtIndex32 : gfx::kFmtIndex16, true);
    buffers->attributes.assign(faces, 0);
  } catch (const std::bad_alloc&) {
    delete buffers;
    return gfx::kOutOfMemory;
  }
  // The old contents go only now, after every check and allocation has succeeded, so a failed Fill
  // leaves the mesh as it was.
  Reset(m);
  m->buffers_ = buffers;
  m->options_ = options;
  m->fvf_ = fvf;
  memset(m->declaration_, 0, sizeof(m->declaration_));
  memcpy(m->declaration_, declaration, (length + 1) * sizeof(VertexElement));
  m->vertexSize_ = size;
  m->device_ = device;
  if (device) device->AddRef();
  return gfx::kOk;
}

// Swaps in new contents while keeping the layout, options and device. The vertex bytes must
// already be in the mesh's own layout, and the index width follows its options, whatever width the
// indices came from.
Result MeshAccess::Replace(Mesh* m, const std::vector<uint8_t>& vertices,
                           const std::vector<uint32_t>& indices,
                           const std::vector<uint32_t>& attributes) {
  const bool wide = Wide(m);
  const uint32_t vertexCount = uint32_t(vertices.size() / m->vertexSize_);
  if (!wide && vertexCount > 0xFFFF) return gfx::kInvalidCall;
  try {
    std::vector<uint8_t> indexBytes(indices.size() * (wide ? 4 : 2));
    for (size_t i = 0; i < indices.size(); ++i) {
      if (wide) {
        memcpy(indexBytes.data() + i * 4, &indices[i], 4);
      } else {
        const uint16_t v = uint16_t(indices[i]);
        memcpy(indexBytes.data() + i * 2, &v, 2);
      }
    }
    // Copied before the mesh is touched. Of the three assignments that follow, only the vertex
    // copy can still run out of memory; the other two are moves.
    std::vector<uint32_t> faceAttributes = attributes;
    m->buffers_->vertices->Bytes() = vertices;
    m->buffers_->indices->Bytes() = std::move(indexBytes);
    m->buffers_->attributes = std::move(faceAttributes);
  } catch (const std::bad_alloc&) {
    return gfx::kOutOfMemory;
  }
  return gfx::kOk;
}

namespace {

class PlainMesh final : public Mesh {};

}  // namespace

Result CreateMesh(uint32_t faces, uint32_t vertices, uint32_t options,
                  const VertexElement* declaration, gfx::Device* device, Mesh** mesh) {
  if (!mesh) return gfx::kInvalidCall;
  uint32_t fvf = 0;
  FVFFromDeclarator(declaration, &fvf);  // 0 when no code matches
  auto* made = new (std::nothrow) PlainMesh;
  if (!made) return gfx::kOutOfMemory;
  // Fill does the validation, and *mesh is written only once it has succeeded.
  const Result r = MeshAccess::Fill(made, options, fvf, declaration, faces, vertices, device);
  if (gfx::Failed(r)) {
    made->Release();
    return r;
  }
  *mesh = made;
  return gfx::kOk;
}

Result CreateMeshFVF(uint32_t faces, uint32_t vertices, uint32_t options, uint32_t fvf,
                     gfx::Device* device, Mesh** mesh) {
  VertexElement declaration[gfx::kMaxDeclLength];
  if (!mesh || gfx::Failed(DeclaratorFromFVF(fvf, declaration)) ||
      GetDeclVertexSize(declaration, 0) == 0)
    return gfx::kInvalidCall;
  // The stored FVF code is worked out again from the expanded declaration, not taken from the
  // argument.
  return CreateMesh(faces, vertices, options, declaration, device, mesh);
}

// ---- Clones -----------------------------------------------------------------------------------

Result Mesh::CloneMesh(uint32_t options, const VertexElement* declaration, gfx::Device* device,
                       Mesh** clone) {
  if (!clone || !declaration) return gfx::kInvalidCall;
  const uint32_t faces = GetNumFaces(), vertices = GetNumVertices();
  Mesh* made = nullptr;
  // The share option is dropped because the clone always gets a vertex buffer of its own. Without
  // kMesh32Bit in options, a source of more than 65,535 vertices fails here.
  Result r = CreateMesh(faces, vertices, options & ~kMeshVbShare, declaration,
                        device ? device : device_, &made);
  if (gfx::Failed(r)) return r;
  ConvertVertices(declaration_, vertexSize_, buffers_->vertices->Bytes().data(),
                  made->declaration_, made->vertexSize_, MeshAccess::Vertices(made), vertices);
  // Indices travel as 32-bit values because source and clone may store them in different widths.
  std::vector<uint32_t> indices(size_t(faces) * 3);
  for (uint32_t f = 0; f < faces; ++f)
    for (uint32_t k = 0; k < 3; ++k) indices[size_t(f) * 3 + k] = Index(f, k);
  // The vertices passed are the clone's own, already converted above, so this call really changes
  // just the indices and attributes.
  r = MeshAccess::Replace(made, made->buffers_->vertices->Bytes(), indices, buffers_->attributes);
  if (gfx::Failed(r)) {
    made->Release();
    return r;
  }
  *clone = made;
  return gfx::kOk;
}

Result Mesh::CloneMeshFVF(uint32_t options, uint32_t fvf, gfx::Device* device, Mesh** clone) {
  VertexElement declaration[gfx::kMaxDeclLength];
  if (gfx::Failed(DeclaratorFromFVF(fvf, declaration)) || GetDeclVertexSize(declaration, 0) == 0)
    return gfx::kInvalidCall;
  return CloneMesh(options, declaration, device, clone);
}

// ---- Shared readers ------------------------------------------------------------------------------

std::vector<float> MeshPositions(Mesh* mesh) {
  const uint32_t count = mesh->GetNumVertices();
  std::vector<float> positions(size_t(count) * 3, 0.0f);
  const VertexElement* position =
      FindElement(MeshAccess::Declaration(mesh), gfx::kDeclUsagePosition, 0);
  if (!position)
    position = FindElement(MeshAccess::Declaration(mesh), gfx::kDeclUsagePositionT, 0);
  if (!position) return positions;
  const uint8_t* bytes = MeshAccess::Vertices(mesh);
  const uint32_t size = mesh->GetNumBytesPerVertex();
  for (uint32_t v = 0; v < count; ++v) {
    // Room for four components, of which the first three are kept.
    float values[4];
    ReadElement(position->type, bytes + size_t(v) * size + position->offset, values);
    memcpy(&positions[size_t(v) * 3], values, 12);
  }
  return positions;
}

std::vector<uint32_t> MeshIndices(Mesh* mesh) {
  const uint32_t faces = mesh->GetNumFaces();
  std::vector<uint32_t> indices(size_t(faces) * 3);
  for (uint32_t f = 0; f < faces; ++f)
    for (uint32_t k = 0; k < 3; ++k) indices[size_t(f) * 3 + k] = mesh->Index(f, k);
  return indices;
}

// ---- Adjacency ----------------------------------------------------------------------------------

PointGrid::PointGrid(const std::vector<float>& positions, float epsilon)
    : p_(positions), epsilon_(epsilon > 0.0f ? epsilon : 0.0f) {}

// Cells far beyond any real model's size are clamped; their points still compare exactly.
PointGrid::Cell PointGrid::CellOf(uint32_t v) const {
  auto axis = [&](float value) -> int64_t {
    // With no tolerance there is no cell width to divide by, so the float's bit pattern serves as
    // the cell and equal values share one.
    if (epsilon_ == 0.0f) {
      if (value == 0.0f) value = 0.0f;  // -0 and +0 are one point
      uint32_t bits;
      memcpy(&bits, &value, 4);
      return int64_t(bits);
    }
    // Cells are epsilon wide, and floor keeps them even across zero: with epsilon 0.5, 1.2 falls
    // in cell 2 and -0.1 in cell -1.
    const double cell = std::floor(double(value) / double(epsilon_));
    // Written as a negated test so that NaN is caught too; converting NaN to an integer is
    // undefined.
    if (!(cell > -1e15)) return int64_t(-1e15);
    if (cell > 1e15) return int64_t(1e15);
    return int64_t(cell);
  };
  return Cell{axis(p_[size_t(v) * 3]), axis(p_[size_t(v) * 3 + 1]), axis(p_[size_t(v) * 3 + 2])};
}

// Compares each axis separately, so the tolerance is a box and not a sphere: with epsilon 1,
// (0,0,0) and (1,1,1) match. A NaN coordinate matches nothing, not even itself.
bool PointGrid::Within(uint32_t a, uint32_t b) const {
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(p_[size_t(a) * 3 + c] - p_[size_t(b) * 3 + c]) <= epsilon_)) return false;
  return true;
}

void PointGrid::Keep(uint32_t v) { cells_[CellOf(v)].push_back(v); }

namespace {

// Maps each vertex to an earlier kept vertex within epsilon, or to itself. Only the kept ones
// enter the grid, so closeness does not chain: with epsilon 1 and x at 0, 0.8 and 1.6, the second
// joins the first but the third stands alone.
std::vector<uint32_t> PointRepresentatives(const std::vector<float>& p, float epsilon) {
  const uint32_t count = uint32_t(p.size() / 3);
  std::vector<uint32_t> rep(count);
  PointGrid grid(p, epsilon);
  for (uint32_t v = 0; v < count; ++v) {
    const uint32_t first = grid.Find(v, [](uint32_t) { return true; });
    if (first == kNoNeighbour) {
      rep[v] = v;
      grid.Keep(v);
    } else {
      rep[v] = first;
    }
  }
  return rep;
}

}  // namespace

// Fills three entries per face, where entry f * 3 + k is the face across the edge from corner k to
// the next corner. Faces (0,1,2) and (2,1,3) share points 1 and 2: slot 1 runs 1 to 2 and slot 3
// runs 2 to 1, so adjacency[1] becomes 1 and adjacency[3] becomes 0.
Result Mesh::GenerateAdjacency(float epsilon, uint32_t* adjacency) {
  if (!adjacency) return gfx::kInvalidCall;
  const uint32_t faces = GetNumFaces();
  const std::vector<uint32_t> rep = PointRepresentatives(MeshPositions(this), epsilon);
  const uint32_t vertices = GetNumVertices();
  auto point = [&](uint32_t f, uint32_t k) {
    const uint32_t v = Index(f, k);
    // An index past the last vertex has no position and stands for itself. It cannot clash with a
    // representative, since those are all below the vertex count.
    return v < vertices ? rep[v] : v;
  };
  std::fill(adjacency, adjacency + size_t(faces) * 3, kNoNeighbour);
  // Directed edges grouped by their two points; within a group, in face order, an edge meets
  // the first still open edge that runs the other way (first come, first served).
  struct Edge {
    uint32_t low, high, slot;
    bool forward;
  };
  std::vector<Edge> edges;
  edges.reserve(size_t(faces) * 3);
  for (uint32_t f = 0; f < faces; ++f)
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t a = point(f, k), b = point(f, (k + 1) % 3);
      // An edge whose ends merge into one point is left out and keeps kNoNeighbour.
      if (a != b) edges.push_back({std::min(a, b), std::max(a, b), f * 3 + k, a < b});
    }
  std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
    if (x.low != y.low) return x.low < y.low;
    if (x.high != y.high) return x.high < y.high;
    // Slot order breaks ties, since std::sort alone promises no order among equal edges and the
    // pairing depends on it.
    return x.slot < y.slot;
  });
  // Holds pointers into edges, which must not grow or be reordered from here on.
  std::vector<const Edge*> open;
  for (size_t start = 0; start < edges.size();) {
    size_t end = start + 1;
    while (end < edges.size() && edges[end].low == edges[start].low &&
           edges[end].high == edges[start].high)
      ++end;
    open.clear();
    for (size_t i = start; i < end; ++i) {
      const Edge& e = edges[i];
      // Edges running the same way never pair, so two faces with opposite winding stay unconnected
      // along their shared edge. With two forward edges and then one backward, the first forward
      // edge is taken and the second keeps kNoNeighbour.
      auto twin = std::find_if(open.begin(), open.end(),
                               [&](const Edge* o) { return o->forward != e.forward; });
      if (twin == open.end()) {
        open.push_back(&e);
        continue;
      }
      adjacency[e.slot] = (*twin)->slot / 3;
      adjacency[(*twin)->slot] = e.slot / 3;
      // A matched edge leaves the list, so each edge gets at most one neighbour.
      open.erase(twin);
    }
    start = end;
  }
  return gfx::kOk;
}

}  // namespace platform::gfxutil
