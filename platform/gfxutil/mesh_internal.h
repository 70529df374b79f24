// Inside the mesh functions: the memory buffers a mesh keeps and the helpers the mesh files
// share. Not for use outside platform/gfxutil.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/gfxutil/mesh.h"

namespace platform::gfxutil {

// A vertex or index buffer that lives in memory only; Lock hands out its bytes.
template <typename Interface, typename Desc>
class MemoryBuffer final : public Interface {
 public:
  MemoryBuffer(size_t bytes, gfx::Device* device, uint32_t fvfOrFormat, bool index)
      : data_(bytes), device_(device), code_(fvfOrFormat), index_(index) {
    if (device_) device_->AddRef();
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  Result GetDevice(gfx::Device** device) override {
    if (!device || !device_) return gfx::kInvalidCall;
    device_->AddRef();
    *device = device_;
    return gfx::kOk;
  }
  gfx::ResourceType GetType() override {
    return index_ ? gfx::kRtypeIndexBuffer : gfx::kRtypeVertexBuffer;
  }
  uint32_t SetPriority(uint32_t) override { return 0; }
  uint32_t GetPriority() override { return 0; }
  void PreLoad() override {}
  Result Lock(uint32_t offset, uint32_t, void** data, uint32_t) override {
    if (!data || offset > data_.size()) return gfx::kInvalidCall;
    *data = data_.data() + offset;
    return gfx::kOk;
  }
  Result Unlock() override { return gfx::kOk; }
  Result GetDesc(Desc* desc) override;

  std::vector<uint8_t>& Bytes() { return data_; }

 private:
  ~MemoryBuffer() override {
    if (device_) device_->Release();
  }
  uint32_t refs_ = 1;
  std::vector<uint8_t> data_;
  gfx::Device* device_;
  uint32_t code_;
  bool index_;
};

using MemoryVertexBuffer = MemoryBuffer<gfx::VertexBuffer, gfx::VertexBufferDesc>;
using MemoryIndexBuffer = MemoryBuffer<gfx::IndexBuffer, gfx::IndexBufferDesc>;

template <>
inline Result MemoryVertexBuffer::GetDesc(gfx::VertexBufferDesc* desc) {
  if (!desc) return gfx::kInvalidCall;
  *desc = gfx::VertexBufferDesc{gfx::kFmtVertexData, gfx::kRtypeVertexBuffer, 0,
                                gfx::kPoolSystemMem, uint32_t(data_.size()), code_};
  return gfx::kOk;
}
template <>
inline Result MemoryIndexBuffer::GetDesc(gfx::IndexBufferDesc* desc) {
  if (!desc) return gfx::kInvalidCall;
  *desc = gfx::IndexBufferDesc{gfx::Format(code_), gfx::kRtypeIndexBuffer, 0, gfx::kPoolSystemMem,
                               uint32_t(data_.size())};
  return gfx::kOk;
}

class MeshBuffers {
 public:
  ~MeshBuffers() {
    if (vertices) vertices->Release();
    if (indices) indices->Release();
  }
  MemoryVertexBuffer* vertices = nullptr;
  MemoryIndexBuffer* indices = nullptr;
  std::vector<uint32_t> attributes;
};

// What the mesh functions of this layer reach inside a mesh.
class MeshAccess {
 public:
  static uint8_t* Vertices(Mesh* m) { return m->buffers_->vertices->Bytes().data(); }
  static MeshBuffers* Buffers(Mesh* m) { return m->buffers_; }
  static const VertexElement* Declaration(const Mesh* m) { return m->declaration_; }
  static bool Wide(const Mesh* m) { return (m->options_ & kMesh32Bit) != 0; }
  // Replaces the vertex and index data (32-bit indices in, written at the mesh's width).
  static Result Replace(Mesh* m, const std::vector<uint8_t>& vertices,
                        const std::vector<uint32_t>& indices,
                        const std::vector<uint32_t>& attributes);
  static Result Fill(Mesh* m, uint32_t options, uint32_t fvf, const VertexElement* declaration,
                     uint32_t faces, uint32_t vertexCount, gfx::Device* device);
  static void Reset(Mesh* m);
};

void ReadElement(uint8_t type, const uint8_t* at, float out[4]);
void WriteElement(uint8_t type, const float in[4], uint8_t* at);
const VertexElement* FindElement(const VertexElement* declaration, uint8_t usage,
                                 uint8_t usageIndex);
// Every component of `to` found in `from` is carried over (converted when the types differ);
// the rest is zero.
void ConvertVertices(const VertexElement* fromDecl, uint32_t fromSize, const uint8_t* from,
                     const VertexElement* toDecl, uint32_t toSize, uint8_t* to, uint32_t count);

// Finds, for each vertex taken in turn, the earlier vertices kept here that lie within epsilon
// of it on every axis: positions are hashed into cells of the epsilon's size (exact values when
// it is 0), so only neighbouring cells are searched.
class PointGrid {
 public:
  PointGrid(const std::vector<float>& positions, float epsilon);
  // The lowest-numbered kept vertex within epsilon of v for which `accept` holds, or
  // kNoNeighbour.
  template <typename Accept>
  uint32_t Find(uint32_t v, Accept accept) const;
  void Keep(uint32_t v);

 private:
  struct Cell {
    int64_t x, y, z;
    bool operator==(const Cell&) const = default;
  };
  struct CellHash {
    // Unsigned products: cells of far points (up to 1e15) overflow a signed one.
    size_t operator()(const Cell& c) const {
      return size_t(uint64_t(c.x) * 73856093u) ^ size_t(uint64_t(c.y) * 19349663u) ^
             size_t(uint64_t(c.z) * 83492791u);
    }
  };
  Cell CellOf(uint32_t v) const;
  bool Within(uint32_t a, uint32_t b) const;
  const std::vector<float>& p_;
  float epsilon_;
  std::unordered_map<Cell, std::vector<uint32_t>, CellHash> cells_;
};

template <typename Accept>
uint32_t PointGrid::Find(uint32_t v, Accept accept) const {
  const Cell home = CellOf(v);
  const int reach = epsilon_ > 0.0f ? 1 : 0;
  uint32_t best = kNoNeighbour;
  for (int dx = -reach; dx <= reach; ++dx)
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dz = -reach; dz <= reach; ++dz) {
        auto it = cells_.find(Cell{home.x + dx, home.y + dy, home.z + dz});
        if (it == cells_.end()) continue;
        for (uint32_t other : it->second) {
          if (other >= best) break;  // each cell lists its vertices in rising order
          if (Within(v, other) && accept(other)) best = other;
        }
      }
  return best;
}

// Positions of every vertex (x, y, z), from the mesh's POSITION element (zero without one).
std::vector<float> MeshPositions(Mesh* mesh);
std::vector<uint32_t> MeshIndices(Mesh* mesh);

}  // namespace platform::gfxutil
