// The buffer pools: meshes of the same layout share a few large vertex and index buffers, so
// runs of meshes are drawn with few stream changes. Every node knows the meshes that live in
// it, which is what lets a freed node displace exactly its own meshes (and no buffer is ever
// released twice), and a node that has lost its last mesh is freed.
#include <algorithm>
#include <cstring>

#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"

namespace engine::objects {

namespace gfx = platform::gfx;

namespace {

int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

bool IsIndexed(const MeshRecord* mesh) { return mesh->Indices && mesh->IndexCount > 0; }

uint32_t DeclarationLength(const gfx::VertexElement* elements) {
  uint32_t n = 0;
  while (n < kMaxDeclarationElements && elements[n].stream != 0xFF) ++n;
  return n;
}

bool SameLayout(const VertexBufferNode* node, uint32_t fvf, const MeshRecord* mesh) {
  if (node->FVF != fvf) return false;
  if (fvf != 0) return true;
  const uint32_t n = DeclarationLength(mesh->Declaration);
  return n == node->ElementCount &&
         (n == 0 || memcmp(node->Elements.data(), mesh->Declaration, n * sizeof(gfx::VertexElement)) == 0);
}

void DropUser(std::vector<MeshRecord*>& users, MeshRecord* mesh) {
  auto found = std::find(users.begin(), users.end(), mesh);
  if (found == users.end()) return;
  *found = users.back();
  users.pop_back();
}

template <class Node>
void Unlink(Node*& head, Node*& tail, Node* node) {
  (node->Prev ? node->Prev->Next : head) = node->Next;
  (node->Next ? node->Next->Prev : tail) = node->Prev;
  node->Next = node->Prev = nullptr;
}

// A node leaves its pool with its buffer; a vertex node's rewrites still open are closed first.
void ReleaseNodeBuffer(VertexBufferNode* node) {
  while (node->LockDepth > 0) {
    node->Buffer->Unlock();
    --node->LockDepth;
  }
  node->Buffer->Release();
}
void ReleaseNodeBuffer(IndexBufferNode* node) { node->Buffer->Release(); }
template <class Node>
void FreeNode(Node*& head, Node*& tail, Node* node) {
  Unlink(head, tail, node);
  ReleaseNodeBuffer(node);
  delete node;
}

// Shared nodes go to the front and exclusive ones to the back, keeping the shared ones together.
template <class Node>
void Insert(Node*& head, Node*& tail, Node* node) {
  if (node->Exclusive) {
    node->Prev = tail;
    (tail ? tail->Next : head) = node;
    tail = node;
  } else {
    node->Next = head;
    (head ? head->Prev : tail) = node;
    head = node;
  }
}

// The vertices a draw of `primitives` primitives of the type reads.
uint64_t VerticesFor(int32_t type, uint64_t primitives) {
  switch (type) {
    case gfx::kPtPointList: return primitives;
    case gfx::kPtLineList: return primitives * 2;
    case gfx::kPtLineStrip: return primitives + 1;
    case gfx::kPtTriangleList: return primitives * 3;
    default: return primitives + 2;  // strips and fans
  }
}

// The mesh's primitive count, cut to what its room in the buffers holds, so a draw never
// reads another mesh's vertices or indices.
uint32_t BoundedPrimitiveCount(const MeshRecord* mesh, const MeshDrawBuffer* draw) {
  uint32_t primitives = mesh->DrawPrimitiveCount;
  const uint32_t room = draw->IndexBuffer ? draw->IndexSlotCount : draw->VertexSlotCount;
  while (primitives > 0 && VerticesFor(mesh->PrimitiveType, primitives) > room) {
    const uint64_t over = VerticesFor(mesh->PrimitiveType, primitives) - room;
    primitives = over >= primitives ? 0 : primitives - uint32_t(over);
  }
  return primitives;
}

bool CopyIntoVertexBuffer(VertexBufferNode* node, uint64_t byteOffset, const uint8_t* data,
                          uint64_t bytes, bool keepLocked) {
  if (bytes == 0) return true;
  void* target = nullptr;
  if (gfx::Failed(node->Buffer->Lock(uint32_t(byteOffset), uint32_t(bytes), &target, 0)) ||
      !target)
    return false;
  memcpy(target, data, size_t(bytes));
  if (keepLocked)
    ++node->LockDepth;
  else
    node->Buffer->Unlock();
  return true;
}

bool CopyIntoIndexBuffer(IndexBufferNode* node, uint32_t firstIndex, const uint16_t* indices,
                         uint32_t count) {
  if (count == 0) return true;
  void* target = nullptr;
  if (gfx::Failed(node->Buffer->Lock(firstIndex * 2, count * 2, &target, 0)) || !target)
    return false;
  memcpy(target, indices, size_t(count) * 2);
  node->Buffer->Unlock();
  return true;
}

// Every pooled mesh of the objects in use, frame by frame, slot by slot.
template <class Visit>
void ForEachObjectMesh(ObjectRecord* object, Visit&& visit) {
  for (int32_t i = 0; object->Frames && i < Magnitude(object->FrameCount); ++i) {
    FrameRecord* frame = object->Frames[i];
    if (!frame) continue;
    MeshRecord* slots[6];
    FrameMeshSlots(frame, slots);
    for (MeshRecord* mesh : slots)
      if (mesh) visit(frame, mesh);
  }
}

template <class Visit>
void ForEachObjectInUse(Visit&& visit) {
  for (int32_t i = 0; g_UsedObjectNumbers && i < g_UsedObjectCount; ++i) {
    const int32_t number = g_UsedObjectNumbers[i];
    if (number <= 0 || number >= g_ObjectListSize || !g_Objects[number]) continue;
    visit(g_Objects[number]);
  }
}

}  // namespace

// ---- Space in the pools ---------------------------------------------------------------------

VertexBufferNode* ObjectManager::AllocVertexBufferSpace(uint32_t fvf, const MeshRecord* layoutOf,
                                                        uint32_t vertexSize, uint32_t vertexCount,
                                                        uint32_t indexCount, bool exclusive,
                                                        int32_t primitiveType) {
  gfx::Device* device = g_ObjectDevice;
  if (!device || !layoutOf || (fvf == 0 && !layoutOf->VertexDeclarationObject)) return nullptr;
  if (vertexSize < 1 || vertexCount < 1) return nullptr;
  const uint32_t primitives = (indexCount ? indexCount : vertexCount) / 3;
  if (g_DeviceCaps.maxPrimitiveCount && primitives > g_DeviceCaps.maxPrimitiveCount)
    return nullptr;
  const bool indexed = indexCount > 0;

  if (!exclusive) {
    for (VertexBufferNode* node = vertexPool; node && !node->Exclusive; node = node->Next) {
      if (node->VertexSize != vertexSize || !SameLayout(node, fvf, layoutOf))
        continue;
      // An indexed mesh stays within what a 16-bit index can reach from its base vertex.
      if (indexed && node->Capacity > kSharedVertexLimit) continue;
      if (uint64_t(node->Used) + vertexCount < node->Capacity) return node;
    }
  }

  uint32_t size = vertexCount;
  if (!exclusive) {
    const uint32_t cap = g_DeviceCaps.maxVertexIndex ? g_DeviceCaps.maxVertexIndex : 0xFFFF;
    size = std::min(cap, kSharedVertexLimit);
    // A large unindexed mesh still fits a shared buffer of its own size.
    if (!indexed && size < vertexCount) size = vertexCount;
  }
  uint32_t usage = gfx::kUsageWriteOnly;
  if (primitiveType == gfx::kPtPointList) usage |= gfx::kUsagePoints;
  gfx::VertexBuffer* buffer = nullptr;
  while (size >= vertexCount && size > 0) {
    const uint64_t bytes = uint64_t(size) * vertexSize;
    if (bytes <= 0xFFFFFFFFu &&
        gfx::Succeeded(device->CreateVertexBuffer(uint32_t(bytes), usage, fvf, gfx::kPoolDefault,
                                                  &buffer)) &&
        buffer)
      break;
    buffer = nullptr;
    size /= 2;
  }
  if (!buffer) return nullptr;

  auto* node = new VertexBufferNode;
  node->FVF = fvf;
  node->Declaration = layoutOf->VertexDeclarationObject;
  if (fvf == 0) {
    node->ElementCount = DeclarationLength(layoutOf->Declaration);
    node->Elements.assign(layoutOf->Declaration, layoutOf->Declaration + node->ElementCount);
  }
  node->Capacity = size;
  node->VertexSize = vertexSize;
  node->Buffer = buffer;
  node->Exclusive = exclusive ? 1 : 0;
  Insert(vertexPool, vertexPoolTail, node);
  return node;
}

IndexBufferNode* ObjectManager::AllocIndexBufferSpace(uint32_t indexCount, bool exclusive) {
  gfx::Device* device = g_ObjectDevice;
  if (!device || indexCount < 1) return nullptr;
  if (!exclusive) {
    for (IndexBufferNode* node = indexPool; node && !node->Exclusive; node = node->Next)
      if (uint64_t(node->Used) + indexCount < node->Capacity) return node;
  }
  uint32_t size = indexCount;
  if (!exclusive) {
    size = g_DeviceCaps.maxVertexIndex ? g_DeviceCaps.maxVertexIndex : 0xFFFF;
    if (size < indexCount) size = indexCount;
  }
  gfx::IndexBuffer* buffer = nullptr;
  while (size >= indexCount && size > 0) {
    if (uint64_t(size) * 2 <= 0xFFFFFFFFu &&
        gfx::Succeeded(device->CreateIndexBuffer(size * 2, gfx::kUsageWriteOnly, gfx::kFmtIndex16,
                                                 gfx::kPoolDefault, &buffer)) &&
        buffer)
      break;
    buffer = nullptr;
    size /= 2;
  }
  if (!buffer) return nullptr;
  auto* node = new IndexBufferNode;
  node->Capacity = size;
  node->Buffer = buffer;
  node->Exclusive = exclusive ? 1 : 0;
  Insert(indexPool, indexPoolTail, node);
  return node;
}

// ---- Meshes in and out ------------------------------------------------------------------------

void ObjectManager::DetachMeshFromPool(MeshRecord* mesh) {
  if (!mesh || !mesh->DrawBuffer) return;
  MeshDrawBuffer* draw = mesh->DrawBuffer;
  if (VertexBufferNode* node = draw->VertexNode) {
    DropUser(node->Users, mesh);
    if (node->Users.empty()) FreeNode(vertexPool, vertexPoolTail, node);
  }
  if (IndexBufferNode* node = draw->IndexNode) {
    DropUser(node->Users, mesh);
    if (node->Users.empty()) FreeNode(indexPool, indexPoolTail, node);
  }
  DeleteMeshDrawBuffer(draw);
  mesh->DrawBuffer = nullptr;
  // The stream cache may name the buffer just released.
  forceStreams = 1;
}

bool ObjectManager::AddMeshToBufferPool(MeshRecord* mesh, bool exclusive) {
  if (!mesh) return false;
  // Leaving the old place first: a rewrite into the mesh's own node must not find it full.
  DetachMeshFromPool(mesh);
  mesh->RepoolPending = 0;
  // A mesh without vertices has nothing to draw and needs no place (a frame's mesh that only
  // carries matrices, as the joins of a player's parts do); one whose vertices are missing does.
  if (!mesh->Vertices) return mesh->VertexCount == 0 && mesh->IndexCount == 0;
  const bool indexed = IsIndexed(mesh);
  VertexBufferNode* vertexNode =
      AllocVertexBufferSpace(mesh->FVF, mesh, mesh->VertexSize, mesh->VertexCount,
                             indexed ? mesh->IndexCount : 0, exclusive, mesh->PrimitiveType);
  if (!vertexNode) return false;
  IndexBufferNode* indexNode = nullptr;
  if (indexed) {
    indexNode = AllocIndexBufferSpace(mesh->IndexCount, exclusive);
    if (!indexNode) {
      // The mesh stays out of the pools, and a node made for it goes with it.
      if (vertexNode->Users.empty()) FreeNode(vertexPool, vertexPoolTail, vertexNode);
      return false;
    }
  }

  auto* draw = NewMeshDrawBuffer();
  if (!draw) {
    if (vertexNode->Users.empty()) FreeNode(vertexPool, vertexPoolTail, vertexNode);
    if (indexNode && indexNode->Users.empty()) FreeNode(indexPool, indexPoolTail, indexNode);
    return false;
  }
  ConstructMeshDrawBuffer(draw);
  draw->PrimitiveType = mesh->PrimitiveType;
  draw->VertexBuffer = vertexNode->Buffer;
  draw->StartVertex = vertexNode->Used;
  draw->VertexCount = mesh->DrawVertexCount;
  draw->VertexSize = mesh->VertexSize;
  draw->VertexNode = vertexNode;
  draw->VertexSlotCount = mesh->VertexCount;
  if (indexed) {
    draw->IndexBuffer = indexNode->Buffer;
    draw->StartIndex = indexNode->Used;
    draw->BaseVertex = vertexNode->Used;
    draw->StartVertex -= draw->BaseVertex;
    draw->IndexNode = indexNode;
    draw->IndexSlotCount = mesh->IndexCount;
  }
  draw->PrimitiveCount = BoundedPrimitiveCount(mesh, draw);
  if (draw->VertexCount > draw->VertexSlotCount) draw->VertexCount = draw->VertexSlotCount;

  const uint64_t byteOffset = uint64_t(vertexNode->Used) * vertexNode->VertexSize;
  const bool written =
      CopyIntoVertexBuffer(vertexNode, byteOffset, mesh->Vertices,
                           uint64_t(mesh->VertexCount) * mesh->VertexSize, false) &&
      (!indexed || CopyIntoIndexBuffer(indexNode, draw->StartIndex, mesh->Indices,
                                       mesh->IndexCount));
  vertexNode->FillPosition += (mesh->VertexSize / 4) * mesh->VertexCount;
  vertexNode->Used += mesh->VertexCount;
  vertexNode->Users.push_back(mesh);
  if (indexed) {
    indexNode->Used += mesh->IndexCount;
    indexNode->Users.push_back(mesh);
  }
  mesh->DrawBuffer = draw;
  if (!written) {
    DetachMeshFromPool(mesh);
    return false;
  }
  return true;
}

bool ObjectManager::AddObjectToBufferPool(ObjectRecord* object) {
  if (!object) return false;
  bool all = true;
  const bool exclusive = object->ExclusiveBuffers != 0;
  ForEachObjectMesh(object, [&](FrameRecord*, MeshRecord* mesh) {
    if (!AddMeshToBufferPool(mesh, exclusive)) all = false;
  });
  MarkRenderListDirty();
  return all;
}

bool ObjectManager::RemoveMeshFromBufferPool(MeshRecord* mesh, bool /*cascade*/) {
  if (!mesh || !mesh->DrawBuffer) return true;
  // The mesh's nodes go whole, so the other meshes they held must find a place again. Each
  // node is released once, when its last mesh leaves; a displaced mesh's other node stays for
  // the meshes that still live in it.
  std::vector<MeshRecord*> displaced;
  if (VertexBufferNode* node = mesh->DrawBuffer->VertexNode)
    for (MeshRecord* other : node->Users)
      if (other != mesh) displaced.push_back(other);
  if (IndexBufferNode* node = mesh->DrawBuffer->IndexNode)
    for (MeshRecord* other : node->Users)
      if (other != mesh && std::find(displaced.begin(), displaced.end(), other) == displaced.end())
        displaced.push_back(other);
  DetachMeshFromPool(mesh);
  for (MeshRecord* other : displaced) {
    other->RepoolPending = 1;
    DetachMeshFromPool(other);
  }
  if (!displaced.empty()) RequestPoolRefresh();
  return true;
}

bool ObjectManager::RemoveObjectMeshesFromPool(ObjectRecord* object) {
  if (!object) return true;
  const bool cascade = !object->ExclusiveBuffers;
  ForEachObjectMesh(object,
                    [&](FrameRecord*, MeshRecord* mesh) { RemoveMeshFromBufferPool(mesh, cascade); });
  return true;
}

bool ObjectManager::ReaddDisplacedMeshes() {
  ForEachObjectInUse([&](ObjectRecord* object) {
    if (object->PoolRefreshRequested) return;
    const bool exclusive = object->ExclusiveBuffers != 0;
    ForEachObjectMesh(object, [&](FrameRecord*, MeshRecord* mesh) {
      if (!mesh->RepoolPending) return;
      AddMeshToBufferPool(mesh, exclusive);
      mesh->RepoolPending = 0;
    });
  });
  return true;
}

bool ObjectManager::ReleaseObjectFromPool(ObjectRecord* object) {
  RemoveObjectMeshesFromPool(object);
  ReaddDisplacedMeshes();
  MarkRenderListDirty();
  return true;
}

// ---- Rewrites -----------------------------------------------------------------------------------

bool ObjectManager::UpdateMeshInBufferPool(MeshRecord* mesh) {
  if (!mesh || !mesh->DrawBuffer) return false;
  MeshDrawBuffer* draw = mesh->DrawBuffer;
  VertexBufferNode* vertexNode = draw->VertexNode;
  const bool indexed = IsIndexed(mesh);
  // Grown counts or a new layout do not fit the room the mesh was given: it moves instead.
  if (!mesh->Vertices || mesh->VertexCount > draw->VertexSlotCount ||
      mesh->VertexSize != draw->VertexSize || indexed != (draw->IndexNode != nullptr) ||
      (indexed && mesh->IndexCount > draw->IndexSlotCount))
    return AddMeshToBufferPool(mesh, vertexNode && vertexNode->Exclusive);

  const uint64_t byteOffset = (uint64_t(draw->BaseVertex) + draw->StartVertex) * draw->VertexSize;
  vertexPoolLocked = true;
  if (!CopyIntoVertexBuffer(vertexNode, byteOffset, mesh->Vertices,
                            uint64_t(mesh->VertexCount) * mesh->VertexSize, true))
    return false;
  draw->VertexCount = std::min(mesh->DrawVertexCount, draw->VertexSlotCount);
  draw->PrimitiveType = mesh->PrimitiveType;
  draw->PrimitiveCount = BoundedPrimitiveCount(mesh, draw);
  if (indexed && !CopyIntoIndexBuffer(draw->IndexNode, draw->StartIndex, mesh->Indices,
                                      mesh->IndexCount))
    return false;
  return true;
}

bool ObjectManager::WriteMeshVertexRangeToPool(MeshRecord* mesh, uint32_t first, uint32_t last) {
  if (!mesh || !mesh->DrawBuffer || !mesh->Vertices) return false;
  MeshDrawBuffer* draw = mesh->DrawBuffer;
  last = std::min({last, mesh->VertexCount, draw->VertexSlotCount});
  if (first >= last || mesh->VertexSize != draw->VertexSize) return false;
  const uint64_t byteOffset =
      (uint64_t(draw->BaseVertex) + draw->StartVertex + first) * draw->VertexSize;
  vertexPoolLocked = true;
  if (!CopyIntoVertexBuffer(draw->VertexNode, byteOffset,
                            mesh->Vertices + size_t(first) * mesh->VertexSize,
                            uint64_t(last - first) * mesh->VertexSize, true))
    return false;
  // The counts are taken again as a whole rewrite takes them: a mesh that grows by ranges (the
  // static world's decal ring) draws what it now holds.
  draw->VertexCount = std::min(mesh->DrawVertexCount, draw->VertexSlotCount);
  draw->PrimitiveCount = BoundedPrimitiveCount(mesh, draw);
  return true;
}

bool ObjectManager::UnlockVertexBufferPool() {
  if (!vertexPoolLocked) return true;
  vertexPoolLocked = false;
  for (VertexBufferNode* node = vertexPool; node; node = node->Next)
    for (; node->LockDepth > 0; --node->LockDepth) node->Buffer->Unlock();
  return true;
}

bool ObjectManager::WriteChangedMeshesToPool() {
  if (!g_SomeMeshVerticesChanged) return UnlockVertexBufferPool();
  g_SomeMeshVerticesChanged = false;
  bool waiting = false;  // a changed mesh of an excluded frame is written once the frame is back
  ForEachObjectInUse([&](ObjectRecord* object) {
    ForEachObjectMesh(object, [&](FrameRecord* frame, MeshRecord* mesh) {
      if (mesh->VerticesChanged != 1) return;
      if (frame->Excluded) {
        waiting = true;
        return;
      }
      UpdateMeshInBufferPool(mesh);
      mesh->VerticesChanged = 0;
    });
  });
  if (waiting) g_SomeMeshVerticesChanged = true;
  return UnlockVertexBufferPool();
}

// ---- Refresh requests ---------------------------------------------------------------------------

void ObjectManager::RequestObjectPoolRefresh(ObjectRecord* object) {
  if (!object || !object->Meshes) return;
  for (int32_t i = 0; i < Magnitude(object->MeshCount); ++i) {
    MeshRecord* mesh = object->Meshes[i];
    if (!mesh || !mesh->RepoolRequested) continue;
    mesh->RepoolRequested = 0;
    object->PoolRefreshRequested = 1;
    poolRefreshRequested = 1;
    return;
  }
}

bool ObjectManager::MarkObjectForPoolRefresh(ObjectRecord* object) {
  if (object) object->PoolRefreshRequested = 1;
  poolRefreshRequested = 1;
  return true;
}

bool ObjectManager::RefreshBufferPools() {
  if (!poolRefreshRequested) return true;
  ForEachObjectInUse([&](ObjectRecord* object) {
    if (object->PoolRefreshRequested) RemoveObjectMeshesFromPool(object);
  });
  ReaddDisplacedMeshes();
  ForEachObjectInUse([&](ObjectRecord* object) {
    if (!object->PoolRefreshRequested) return;
    AddObjectToBufferPool(object);
    object->PoolRefreshRequested = 0;
  });
  renderListDirty = 1;
  poolRefreshRequested = 0;
  return true;
}

// ---- The pools as a whole -----------------------------------------------------------------------

void ObjectManager::FreePools() {
  // Every mesh still in a node loses its draw buffer with it.
  while (vertexPool) {
    VertexBufferNode* node = vertexPool;
    std::vector<MeshRecord*> users = node->Users;
    for (MeshRecord* mesh : users) DetachMeshFromPool(mesh);
    if (vertexPool == node) FreeNode(vertexPool, vertexPoolTail, node);  // a node no mesh named
  }
  while (indexPool) {
    IndexBufferNode* node = indexPool;
    std::vector<MeshRecord*> users = node->Users;
    for (MeshRecord* mesh : users) DetachMeshFromPool(mesh);
    if (indexPool == node) FreeNode(indexPool, indexPoolTail, node);
  }
}

int32_t ObjectManager::VertexNodeCount() const {
  int32_t n = 0;
  for (VertexBufferNode* node = vertexPool; node; node = node->Next) ++n;
  return n;
}

int32_t ObjectManager::IndexNodeCount() const {
  int32_t n = 0;
  for (IndexBufferNode* node = indexPool; node; node = node->Next) ++n;
  return n;
}

}  // namespace engine::objects
