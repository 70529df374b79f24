// Progressive meshes over meshoptimizer's edge-collapse simplifier. The simplifier is asked for
// an index count; a vertex or face count is reached by searching the index count whose result
// stays within it. Collapsed vertices land on surviving ones, so every form keeps a subset of
// the full mesh's vertices, in their original order.
#include <meshoptimizer.h>

#include <cfloat>
#include <cstring>
#include <new>

#include "platform/gfxutil/mesh.h"
#include "platform/gfxutil/mesh_internal.h"

namespace platform::gfxutil {

// Shows one mesh at varying levels of detail, always derived from a full-detail mesh kept beside
// it. Build caches that mesh's indices and positions and finds the smallest form that still has
// faces. The vertex and face setters then search for a fitting index count, and ShowForm rebuilds
// the visible buffers from it. As each form starts from the full lists, going down and up again
// loses nothing. The object owns a reference to the full mesh, released here.
ProgressiveMesh::~ProgressiveMesh() {
  if (full_) full_->Release();
}

std::vector<uint32_t> ProgressiveMesh::Simplified(uint32_t target) const {
  if (target >= fullIndices_.size()) return fullIndices_;
  // The simplifier needs room for the whole input list, not just for the target; the list is cut
  // to the returned count afterwards.
  std::vector<uint32_t> out(fullIndices_.size());
  // With FLT_MAX as the error limit, only the target and the mesh's topology stop the collapse, so
  // the result may stay above the target.
  const size_t count = meshopt_simplify(out.data(), fullIndices_.data(), fullIndices_.size(),
                                        positions_.data(), maxVertices_, 3 * sizeof(float),
                                        target, FLT_MAX, 0, nullptr);
  out.resize(count);
  return out;
}

uint32_t ProgressiveMesh::UsedVertices(const std::vector<uint32_t>& indices) const {
  std::vector<bool> used(maxVertices_, false);
  uint32_t count = 0;
  for (uint32_t index : indices)
    if (!used[index]) used[index] = true, ++count;
  return count;
}

Result ProgressiveMesh::Build(Mesh* full, uint32_t minValue) {
  // Ownership passes at once: if a later step fails, the destructor releases the mesh, and the
  // caller releases only this object.
  full_ = full;
  fullIndices_ = MeshIndices(full);
  positions_ = MeshPositions(full);
  maxVertices_ = full->GetNumVertices();
  maxFaces_ = full->GetNumFaces();
  VertexElement declaration[gfx::kMaxDeclLength];
  full->GetDeclaration(declaration);
  gfx::Device* device = nullptr;
  full->GetDevice(&device);
  const Result r = MeshAccess::Fill(this, full->GetOptions() & ~kMeshVbShare, full->GetFVF(),
                                    declaration, maxFaces_, maxVertices_, device);
  if (device) device->Release();
  if (gfx::Failed(r)) return r;

  // The smallest form that still has a face.
  minTarget_ = 0;
  std::vector<uint32_t> smallest = Simplified(0);
  // A target of 0 may collapse everything, so the target grows 3, 6, 12 and so on until faces
  // remain.
  while (smallest.empty() && minTarget_ < fullIndices_.size()) {
    minTarget_ = minTarget_ ? minTarget_ * 2 : 3;
    smallest = Simplified(minTarget_);
  }
  minVertices_ = UsedVertices(smallest);
  minFaces_ = uint32_t(smallest.size() / 3);
  // The requested minimum can raise the floor but not lower it, and is capped at the full count:
  // with a floor of 4 and 100 vertices, 10 gives 10 and 200 gives 100.
  if (minValue > minVertices_) minVertices_ = minValue < maxVertices_ ? minValue : maxVertices_;
  return ShowForm(uint32_t(fullIndices_.size()));
}

Result ProgressiveMesh::ShowForm(uint32_t target) {
  const std::vector<uint32_t> form = Simplified(target);
  // Serves first as a marker of used vertices, then as the map from old to new numbers. Numbering
  // in a separate pass over ascending vertices keeps their order: used vertices 2, 5 and 7 become
  // 0, 1 and 2.
  std::vector<uint32_t> number(maxVertices_, kNoNeighbour);
  const uint32_t size = GetNumBytesPerVertex();
  const uint8_t* source = MeshAccess::Vertices(full_);
  std::vector<uint8_t> vertices;
  std::vector<uint32_t> indices(form.size());
  try {
    uint32_t next = 0;
    for (uint32_t index : form)
      if (number[index] == kNoNeighbour) number[index] = 0;
    for (uint32_t v = 0; v < maxVertices_; ++v) {
      if (number[v] == kNoNeighbour) continue;
      number[v] = next++;
      // Copies whole vertices using this mesh's stride, so full_ must have the same layout. Build
      // and ClonePMesh ensure that by filling from its declaration.
      vertices.insert(vertices.end(), source + size_t(v) * size, source + size_t(v + 1) * size);
    }
    for (size_t i = 0; i < form.size(); ++i) indices[i] = number[form[i]];
  } catch (const std::bad_alloc&) {
    return gfx::kOutOfMemory;
  }
  // The simplifier does not say which face a kept face came from: they take the first's.
  const std::vector<uint32_t>& fullAttributes = MeshAccess::Buffers(full_)->attributes;
  const std::vector<uint32_t> attributes(form.size() / 3,
                                         fullAttributes.empty() ? 0 : fullAttributes[0]);
  const Result r = MeshAccess::Replace(this, vertices, indices, attributes);
  // Recorded only on success, so ClonePMesh repeats the form that is really shown.
  if (!gfx::Failed(r)) currentTarget_ = target;
  return r;
}

Result ProgressiveMesh::SetLargestFormWithin(uint32_t limit, bool byVertices) {
  const uint32_t total = uint32_t(fullIndices_.size());
  auto measure = [&](const std::vector<uint32_t>& form) {
    return byVertices ? UsedVertices(form) : uint32_t(form.size() / 3);
  };
  if (limit >= (byVertices ? maxVertices_ : maxFaces_)) return ShowForm(total);
  // lo always fits the limit, hi never does; both are whole faces. The first guess is the
  // index count a closed surface of that many vertices (two faces each) or faces would have.
  uint32_t lo = minTarget_, hi = total;
  // Widened to 64 bits because a large limit times 6 could overflow.
  uint64_t guess = byVertices ? uint64_t(limit) * 6 : uint64_t(limit) * 3;
  while (hi - lo > 3) {
    // The guess serves for the first probe only; after that it is 0 and the midpoint takes over.
    // With lo 3, total 3000 and a limit of 100 faces, the first probe is 300. If that gives too
    // many faces, the next is 3 + 148 = 151, rounded down to 150. Each probe runs the simplifier
    // again.
    uint32_t mid = uint32_t(guess > lo && guess < hi ? guess : lo + (hi - lo) / 2) / 3 * 3;
    guess = 0;
    // Rounding down to whole faces can land a guess on lo, which would make no progress.
    if (mid <= lo) mid = (lo + (hi - lo) / 2) / 3 * 3;
    if (mid <= lo || mid >= hi) break;
    const uint32_t reached = measure(Simplified(mid));
    if (reached == limit) return ShowForm(mid);
    if (reached < limit)
      lo = mid;
    else
      hi = mid;
  }
  return ShowForm(lo);
}

Result ProgressiveMesh::SetNumVertices(uint32_t vertices) {
  // A request below the floor is raised to it, not refused.
  if (vertices < minVertices_) vertices = minVertices_;
  return SetLargestFormWithin(vertices, true);
}

Result ProgressiveMesh::SetNumFaces(uint32_t faces) {
  if (faces < minFaces_) faces = minFaces_;
  return SetLargestFormWithin(faces, false);
}

Result ProgressiveMesh::ClonePMeshFVF(uint32_t options, uint32_t fvf, gfx::Device* device,
                                      ProgressiveMesh** clone) {
  VertexElement declaration[gfx::kMaxDeclLength];
  if (gfx::Failed(DeclaratorFromFVF(fvf, declaration))) return gfx::kInvalidCall;
  return ClonePMesh(options, declaration, device, clone);
}

Result ProgressiveMesh::ClonePMesh(uint32_t options, const VertexElement* layout,
                                   gfx::Device* device, ProgressiveMesh** clone) {
  if (!clone) return gfx::kInvalidCall;
  Mesh* full = nullptr;
  // Copies the full-detail mesh into the new layout, not the form on show. The index and position
  // lists are reused below, so the copy must keep the vertex order.
  Result r = full_->CloneMesh(options & ~kMeshVbShare, layout, device, &full);
  if (gfx::Failed(r)) return r;
  auto* made = new (std::nothrow) ProgressiveMesh;
  if (!made) {
    full->Release();
    return gfx::kOutOfMemory;
  }
  // From here the new object owns full, so the failure path below releases only made.
  made->full_ = full;
  made->fullIndices_ = fullIndices_;
  made->positions_ = positions_;
  made->minVertices_ = minVertices_, made->maxVertices_ = maxVertices_;
  made->minFaces_ = minFaces_, made->maxFaces_ = maxFaces_;
  made->minTarget_ = minTarget_;
  VertexElement declaration[gfx::kMaxDeclLength];
  full->GetDeclaration(declaration);
  gfx::Device* owner = nullptr;
  full->GetDevice(&owner);
  r = MeshAccess::Fill(made, full->GetOptions(), full->GetFVF(), declaration, maxFaces_,
                       maxVertices_, owner);
  if (owner) owner->Release();
  if (!gfx::Failed(r)) r = made->ShowForm(currentTarget_);
  if (gfx::Failed(r)) {
    made->Release();
    return r;
  }
  *clone = made;
  return gfx::kOk;
}

Result GeneratePMesh(Mesh* mesh, const uint32_t* adjacency, const AttributeWeights*,
                     const float*, uint32_t minValue, uint32_t options, ProgressiveMesh** pmesh) {
  if (!mesh || !pmesh) return gfx::kInvalidCall;
  Result r = ValidMesh(mesh, adjacency);
  if (gfx::Failed(r)) return r;
  VertexElement declaration[gfx::kMaxDeclLength];
  mesh->GetDeclaration(declaration);
  Mesh* full = nullptr;
  // Works on a private copy, so the caller keeps its own mesh and its reference.
  r = mesh->CloneMesh(mesh->GetOptions() & ~kMeshVbShare, declaration, nullptr, &full);
  if (gfx::Failed(r)) return r;
  auto* made = new (std::nothrow) ProgressiveMesh;
  if (!made) {
    full->Release();
    return gfx::kOutOfMemory;
  }
  // Build treats this value as a vertex floor; 0 leaves the floor at what its own search finds.
  r = made->Build(full, (options & kSimplifyFace) ? 0 : minValue);
  if (gfx::Failed(r)) {
    made->Release();
    return r;
  }
  *pmesh = made;
  return gfx::kOk;
}

}  // namespace platform::gfxutil
