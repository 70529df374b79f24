// Building a mesh's shadow volume and pushing it out from a light on the CPU.
#include "engine/objects/shadows/shadow_volume.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/effects/special_effect.h"
#include "engine/objects/animation/vertex_animation.h"
#include "engine/objects/meshes/vertex_layout.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

int32_t* g_ShadowSourceIndexMap = nullptr;
int32_t g_ShadowSourceIndexMapCount = 0;

void FreeShadowSourceIndexMap() {
  delete[] g_ShadowSourceIndexMap;
  g_ShadowSourceIndexMap = nullptr;
  g_ShadowSourceIndexMapCount = 0;
}

namespace {

// Vertices closer than this on every axis are one point of the surface.
constexpr float kWeldEpsilon = 0.0001f;
// Without a range the volume reaches this far.
constexpr float kDefaultShadowRange = 2000.0f;
// The side of the volume away from the light is pulled back a little, so it does not fight the
// mesh's own surface in the depth test.
constexpr float kShadowNearOffset = 0.2f;

Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vector3 Normalised(const Vector3& v) {
  Vector3 out;
  gu::Vec3Normalize(&out, &v);
  return out;
}

Vector3 Cross(const Vector3& a, const Vector3& b) {
  Vector3 out;
  gu::Vec3Cross(&out, &a, &b);
  return out;
}

// One representative per vertex: the lowest-numbered vertex at the same point. Sorting by x
// keeps the search to the vertices within the epsilon along that axis.
std::vector<int32_t> PointRepresentatives(const std::vector<Vector3>& positions) {
  const size_t n = positions.size();
  std::vector<int32_t> order(n), reps(n);
  std::iota(order.begin(), order.end(), 0);
  std::iota(reps.begin(), reps.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return positions[a].x < positions[b].x; });
  for (size_t i = 0; i < n; ++i) {
    const Vector3& p = positions[order[i]];
    for (size_t j = i; j-- > 0;) {
      const Vector3& q = positions[order[j]];
      if (p.x - q.x > kWeldEpsilon) break;
      if (std::fabs(p.y - q.y) <= kWeldEpsilon && std::fabs(p.z - q.z) <= kWeldEpsilon)
        reps[order[i]] = std::min(reps[order[i]], reps[order[j]]);
    }
  }
  // A chain of near points settles on its lowest member.
  for (size_t v = 0; v < n; ++v) reps[v] = reps[size_t(reps[v])];
  return reps;
}

void SetFree(ShadowEdge& e) {
  e.OldEdge[0] = e.OldEdge[1] = -1;
  e.FirstNewEdge[0] = e.FirstNewEdge[1] = -1;
  e.SecondNewEdge[0] = e.SecondNewEdge[1] = -1;
}

// The degenerate quad that joins the two volume edges standing for one source edge.
void EmitQuad(const ShadowEdge& e, std::vector<uint32_t>& out) {
  const uint32_t a0 = uint32_t(e.FirstNewEdge[0]), a1 = uint32_t(e.FirstNewEdge[1]);
  const uint32_t b0 = uint32_t(e.SecondNewEdge[0]), b1 = uint32_t(e.SecondNewEdge[1]);
  out.insert(out.end(), {a1, a0, b0, b1, b0, a0});
}

bool EdgeOpen(const ShadowEdge& e) { return e.SecondNewEdge[0] == -1 || e.SecondNewEdge[1] == -1; }

// The shadow bone of each source bone: the volume vertices copied from its vertices, each with
// the weight its source vertex has. A volume vertex takes the influences of that one vertex
// only, found through the index map (patch vertices included): matching by nearby positions
// would also hand it the bones of its neighbours across a seam, whose weights then add up past
// one and throw it out of place. A volume laid out face by face names its vertices through the
// volume's indices.
void CopyBonesToVolume(const MeshRecord* source, MeshRecord* shadow, const ShadowVolumeMesh& volume) {
  if (!source->Bones || source->BoneCount == 0 || !g_ShadowSourceIndexMap) return;
  const bool indexed = shadow->IndexCount > 0;
  // The volume vertices copied from each source vertex, as a list per source vertex.
  std::vector<uint32_t> first(size_t(source->VertexCount) + 1, 0), copies;
  auto sourceOf = [&](uint32_t j) -> int64_t {
    const uint32_t at = indexed ? j : (j < volume.indices.size() ? volume.indices[j] : UINT32_MAX);
    if (at >= uint32_t(g_ShadowSourceIndexMapCount)) return -1;
    const int32_t v = g_ShadowSourceIndexMap[at];
    return v >= 0 && uint32_t(v) < source->VertexCount ? v : -1;
  };
  for (uint32_t j = 0; j < shadow->VertexCount; ++j)
    if (const int64_t v = sourceOf(j); v >= 0) ++first[size_t(v) + 1];
  for (size_t v = 1; v < first.size(); ++v) first[v] += first[v - 1];
  copies.resize(first.back());
  std::vector<uint32_t> filled(first.begin(), first.end() - 1);
  for (uint32_t j = 0; j < shadow->VertexCount; ++j)
    if (const int64_t v = sourceOf(j); v >= 0) copies[filled[size_t(v)]++] = j;

  auto* bones = new (std::nothrow) BoneRecord[source->BoneCount];
  if (!bones) return;
  for (uint32_t b = 0; b < source->BoneCount; ++b) ConstructBoneRecord(&bones[b]);
  for (uint32_t b = 0; b < source->BoneCount; ++b) {
    const BoneRecord& from = source->Bones[b];
    std::vector<uint32_t> vertices;
    std::vector<float> weights;
    for (uint32_t k = 0; k < from.InfluenceCount && from.VertexIndices && from.Weights; ++k) {
      const uint32_t v = from.VertexIndices[k];
      if (v >= source->VertexCount) continue;
      for (uint32_t c = first[v]; c < first[size_t(v) + 1]; ++c) {
        vertices.push_back(copies[c]);
        weights.push_back(from.Weights[k]);
      }
    }
    BoneRecord& to = bones[b];
    std::memcpy(to.Name, from.Name, sizeof(to.Name));
    to.OffsetMatrix = from.OffsetMatrix;
    to.InfluenceCount = uint32_t(vertices.size());
    to.VertexIndices = new (std::nothrow) uint32_t[vertices.size() + 1];
    to.Weights = new (std::nothrow) float[weights.size() + 1];
    if (!to.VertexIndices || !to.Weights) {
      to.InfluenceCount = 0;
      continue;
    }
    std::copy(vertices.begin(), vertices.end(), to.VertexIndices);
    std::copy(weights.begin(), weights.end(), to.Weights);
  }
  if (shadow->Bones) {
    for (uint32_t b = 0; b < shadow->BoneCount; ++b) DestroyBoneRecord(&shadow->Bones[b]);
    delete[] shadow->Bones;
  }
  shadow->Bones = bones;
  shadow->BoneCount = source->BoneCount;
}

// The volume into the mesh record: indexed while 16-bit indices reach every vertex and the
// record can hold the indices, otherwise as a plain list, face by face.
bool CopyVolumeToMesh(const ShadowVolumeMesh& volume, MeshRecord* mesh) {
  const uint32_t faces = uint32_t(volume.indices.size() / 3);
  const bool indexed = volume.positions.size() <= 0xFFFF && uint64_t(faces) * 3 <= kMaxMeshIndices;
  const uint32_t vertexCount = indexed ? uint32_t(volume.positions.size()) : faces * 3;
  if (!AllocateMeshForFVF(mesh, kShadowVolumeFVF, vertexCount, indexed ? faces * 3 : 0))
    return false;
  auto* out = reinterpret_cast<float*>(mesh->Vertices);
  auto put = [&](uint32_t at, uint32_t from) {
    const Vector3& p = volume.positions[from];
    const Vector3& n = volume.normals[from];
    float* v = out + size_t(at) * 6;
    v[0] = p.x, v[1] = p.y, v[2] = p.z, v[3] = n.x, v[4] = n.y, v[5] = n.z;
  };
  if (indexed) {
    for (uint32_t i = 0; i < vertexCount; ++i) put(i, i);
    for (uint32_t i = 0; i < faces * 3; ++i) mesh->Indices[i] = uint16_t(volume.indices[i]);
  } else {
    for (uint32_t i = 0; i < faces * 3; ++i) put(i, volume.indices[i]);
  }
  mesh->RepoolRequested = 1;
  return true;
}

// A skinning effect whose palette is shorter than the mesh's bones would read past it for the
// later bones; such a volume is left to the CPU.
bool PaletteHoldsBones(const cSpecialEffect* effect, const MeshRecord* shadow) {
  if (effect->BonePalette == cSpecialEffect::kNoHandle || shadow->BoneCount == 0) return true;
  const gu::EffectParameter* palette = effect->Compiled ? effect->Compiled->Parameter(effect->BonePalette) : nullptr;
  return palette && std::max(1u, palette->elements) >= shadow->BoneCount;
}

// Loads the shadow effect and attaches it; false (nothing attached) when either step fails.
bool AttachShadowEffect(MeshRecord* shadow, const char* file) {
  auto* effect = new (std::nothrow)::cExternalEffect;
  if (!effect) return false;
  effect->Hold();  // ours until the shadow mesh holds it
  const bool attached = LoadBuiltInEffect(effect, file) && PaletteHoldsBones(effect, shadow) &&
                        SetMeshEffect(shadow, effect);
  // A refused effect leaves the mesh to the fixed-function pipeline.
  if (!attached) RemoveMeshEffect(shadow);
  cSpecialEffect::LetGo(effect);
  return attached;
}

}  // namespace

int32_t FindShadowEdge(int32_t a, int32_t b, const ShadowEdge* table, int32_t count) {
  for (int32_t i = 0; table && i < count; ++i) {
    const ShadowEdge& e = table[i];
    if (e.OldEdge[0] == -1 && e.OldEdge[1] == -1) return i;
    if (e.OldEdge[0] == b && e.OldEdge[1] == a) return i;
  }
  return -1;
}

bool ReadMeshTriangles(const MeshRecord* mesh, ShadowSourceMesh* out) {
  if (!mesh || !out || !mesh->Vertices || mesh->VertexCount == 0) return false;
  VertexComponentOffsets table;
  if (!BuildMeshOffsetTable(mesh, table) || !MeshLayoutUsable(mesh, table)) return false;
  out->positions.resize(mesh->VertexCount);
  for (uint32_t v = 0; v < mesh->VertexCount; ++v)
    if (!ReadVertexPosition(table, mesh->Vertices, v, &out->positions[v])) return false;

  const bool indexed = mesh->Indices && mesh->IndexCount > 0;
  const uint32_t count = indexed ? mesh->IndexCount : mesh->VertexCount;
  auto at = [&](uint32_t i) { return indexed ? uint32_t(mesh->Indices[i]) : i; };
  out->indices.clear();
  auto face = [&](uint32_t a, uint32_t b, uint32_t c) {
    if (a < mesh->VertexCount && b < mesh->VertexCount && c < mesh->VertexCount)
      out->indices.insert(out->indices.end(), {a, b, c});
  };
  switch (mesh->PrimitiveType) {
    case gfx::kPtTriangleList:
      for (uint32_t i = 0; i + 2 < count; i += 3) face(at(i), at(i + 1), at(i + 2));
      break;
    case gfx::kPtTriangleStrip:
      for (uint32_t k = 0; k + 2 < count; ++k) {
        if (k % 2 == 0)
          face(at(k), at(k + 1), at(k + 2));
        else
          face(at(k + 1), at(k), at(k + 2));
      }
      break;
    case gfx::kPtTriangleFan:
      for (uint32_t k = 0; k + 2 < count; ++k) face(at(0), at(k + 1), at(k + 2));
      break;
    default:
      return false;
  }
  return true;
}

gfx::Result GenerateShadowMesh(const ShadowSourceMesh& input, ShadowVolumeMesh* result) {
  if (!result) return gfx::kInvalidArg;
  const std::vector<int32_t> reps = PointRepresentatives(input.positions);

  // Faces that collapse to a line or a point (the joins of strips, the rows at a sphere's
  // poles) have no surface and would pair up edges of their real neighbours; they are left out.
  std::vector<uint32_t> faces;
  faces.reserve(input.indices.size());
  for (size_t i = 0; i + 2 < input.indices.size(); i += 3) {
    const uint32_t i0 = input.indices[i], i1 = input.indices[i + 1], i2 = input.indices[i + 2];
    if (i0 >= reps.size() || i1 >= reps.size() || i2 >= reps.size()) return gfx::kInvalidArg;
    const int32_t r0 = reps[i0], r1 = reps[i1], r2 = reps[i2];
    if (r0 == r1 || r1 == r2 || r2 == r0) continue;
    faces.insert(faces.end(), {i0, i1, i2});
  }
  const uint32_t faceCount = uint32_t(faces.size() / 3);

  std::vector<ShadowEdge> edges;
  std::vector<Vector3> positions, normals;
  std::vector<uint32_t> indices;
  FreeShadowSourceIndexMap();
  try {
    edges.resize(size_t(faceCount) * 3);
    positions.resize(size_t(faceCount) * 3);
    normals.resize(size_t(faceCount) * 3);
    indices.reserve(size_t(faceCount) * 21);
  } catch (const std::bad_alloc&) {
    return gfx::kOutOfMemory;
  }
  // A point for each corner of a face, and three for the patch of each edge left open: up to
  // three open edges per face.
  const size_t mapCount = size_t(faceCount) * 3 * 4;
  g_ShadowSourceIndexMap = new (std::nothrow) int32_t[mapCount + 1]();
  if (!g_ShadowSourceIndexMap) return gfx::kOutOfMemory;
  g_ShadowSourceIndexMapCount = int32_t(mapCount);
  for (ShadowEdge& e : edges) SetFree(e);
  const int32_t tableSize = int32_t(edges.size());
  int32_t m = 0;

  for (uint32_t f = 0; f < faceCount; ++f) {
    const uint32_t source[3] = {faces[3 * f], faces[3 * f + 1], faces[3 * f + 2]};
    const uint32_t base = 3 * f;
    for (uint32_t k = 0; k < 3; ++k) {
      positions[base + k] = input.positions[source[k]];
      g_ShadowSourceIndexMap[base + k] = int32_t(source[k]);
    }
    indices.insert(indices.end(), {base, base + 1, base + 2});
    const Vector3& p0 = positions[base];
    const Vector3& p1 = positions[base + 1];
    const Vector3& p2 = positions[base + 2];
    const Vector3 normal = Normalised(Cross(Sub(p1, p0), Sub(p2, p1)));
    normals[base] = normals[base + 1] = normals[base + 2] = normal;

    for (uint32_t k = 0; k < 3; ++k) {
      const int32_t ra = reps[source[k]], rb = reps[source[(k + 1) % 3]];
      const int32_t va = int32_t(base + k), vb = int32_t(base + (k + 1) % 3);
      const int32_t found = FindShadowEdge(ra, rb, edges.data(), tableSize);
      if (found < 0) {
        FreeShadowSourceIndexMap();
        return gfx::kInvalidArg;
      }
      ShadowEdge& e = edges[size_t(found)];
      if (e.OldEdge[0] == -1) {
        e.OldEdge[0] = ra, e.OldEdge[1] = rb;
        e.FirstNewEdge[0] = va, e.FirstNewEdge[1] = vb;
        ++m;
      } else {
        e.SecondNewEdge[0] = va, e.SecondNewEdge[1] = vb;
        EmitQuad(e, indices);
        // The table stays packed: the last entry in use takes the place of the closed one.
        e = edges[size_t(m - 1)];
        SetFree(edges[size_t(m - 1)]);
        --m;
      }
    }
  }

  // The edges left belong to one face only: the holes are closed with new faces.
  positions.resize(size_t(faceCount + uint32_t(m)) * 3);
  normals.resize(positions.size());
  uint32_t next = 3 * faceCount;
  for (int32_t i = 0; i < m; ++i) {
    ShadowEdge& e = edges[size_t(i)];
    if (e.OldEdge[0] == -1) continue;
    if (!EdgeOpen(e)) {
      EmitQuad(e, indices);
      continue;
    }
    for (int32_t j = i + 1; j < m; ++j) {
      ShadowEdge& other = edges[size_t(j)];
      if (other.OldEdge[0] == -1 || !EdgeOpen(other)) continue;
      const int shared = (other.OldEdge[0] == e.OldEdge[1]) + (other.OldEdge[1] == e.OldEdge[0]);
      if (shared == 2) {
        // The last two edges of a hole close against each other.
        other.SecondNewEdge[0] = e.FirstNewEdge[0];
        other.SecondNewEdge[1] = e.FirstNewEdge[1];
        break;
      }
      if (shared != 1) continue;
      const bool otherFollows = other.OldEdge[0] == e.OldEdge[1];
      const ShadowEdge before = otherFollows ? e : other;
      const ShadowEdge after = otherFollows ? other : e;
      const uint32_t n = next;
      if (size_t(n) + 3 > positions.size()) break;
      const uint32_t from[3] = {uint32_t(after.FirstNewEdge[1]), uint32_t(before.FirstNewEdge[1]),
                                uint32_t(before.FirstNewEdge[0])};
      for (uint32_t k = 0; k < 3; ++k) {
        positions[n + k] = positions[from[k]];
        g_ShadowSourceIndexMap[n + k] = g_ShadowSourceIndexMap[from[k]];
      }
      const Vector3 normal = Cross(Normalised(Sub(positions[n + 1], positions[n])),
                                   Normalised(Sub(positions[n + 2], positions[n + 1])));
      normals[n] = normals[n + 1] = normals[n + 2] = normal;
      const uint32_t ba0 = uint32_t(before.FirstNewEdge[0]), ba1 = uint32_t(before.FirstNewEdge[1]);
      const uint32_t aa0 = uint32_t(after.FirstNewEdge[0]), aa1 = uint32_t(after.FirstNewEdge[1]);
      indices.insert(indices.end(), {n, n + 1, n + 2, ba1, ba0, n + 1, n + 2, n + 1, ba0, aa1, aa0,
                                     n, n + 1, n, aa0});
      // The other edge becomes the new face's third edge, still open.
      if (otherFollows)
        other.OldEdge[0] = e.OldEdge[0];
      else
        other.OldEdge[1] = e.OldEdge[1];
      other.FirstNewEdge[0] = int32_t(n + 2);
      other.FirstNewEdge[1] = int32_t(n);
      next += 3;
      break;
    }
  }

  result->positions = std::move(positions);
  result->normals = std::move(normals);
  result->indices = std::move(indices);
  result->wide = result->positions.size() > 0xFFFF;
  return gfx::kOk;
}

bool CreateMeshShadow(MeshRecord* source, MeshRecord** slot, int useEffect) {
  if (!source || !slot) return false;
  RestoreMeshVertices(source);
  ShadowSourceMesh input;
  if (!ReadMeshTriangles(source, &input)) return false;
  ShadowVolumeMesh volume;
  if (gfx::Failed(GenerateShadowMesh(input, &volume))) return false;

  const bool created = *slot == nullptr;
  MeshRecord* shadow = created ? NewMeshRecord() : *slot;
  if (!shadow) return false;
  if (!CopyVolumeToMesh(volume, shadow)) {
    if (created) DeleteMeshRecord(shadow);
    return false;
  }
  *slot = shadow;
  shadow->PrimitiveType = gfx::kPtTriangleList;
  shadow->DrawVertexCount = shadow->VertexCount;
  shadow->DrawPrimitiveCount =
      shadow->IndexCount > 0 ? shadow->IndexCount / 3 : shadow->VertexCount / 3;
  // A volume only counts into the stencil buffer: it needs neither light nor fog.
  shadow->Lighting = 0;
  shadow->Fog = 0;

  if (useEffect == 1) {
    const char* file = "stencilshadow.fx";
    if (source->Bones && source->BoneCount > 0) {
      CopyBonesToVolume(source, shadow, volume);
      FreeShadowSourceIndexMap();
      file = "stencilshadowbone.fx";
    }
    if (AttachShadowEffect(shadow, file)) return true;
  }
  shadow->ShadowEffectRange = -1.0f;
  DropMeshBackup(shadow);
  BackupMeshVertices(shadow);
  gfx::Matrix identity;
  gu::MatrixIdentity(&identity);
  return UpdateMeshShadowVolume(0.0f, 0.0f, 0.0f, -1.0f, source, slot, &identity);
}

bool ExtrudeShadowVolume(float lx, float ly, float lz, MeshRecord* source, float range,
                         MeshRecord** slot, const gfx::Matrix* matrix) {
  MeshRecord* shadow = slot ? *slot : nullptr;
  if (!source || !shadow || !shadow->Vertices || !shadow->BackupVertices) return true;
  VertexComponentOffsets table;
  if (!BuildMeshOffsetTable(shadow, table) || !MeshLayoutUsable(shadow, table)) return true;
  const uint32_t stride = shadow->VertexSize / 4;
  auto* vertices = reinterpret_cast<float*>(shadow->Vertices);
  const auto* backup = reinterpret_cast<const float*>(shadow->BackupVertices);
  const uint32_t count =
      std::min<uint32_t>(shadow->VertexCount, shadow->BackupSize / shadow->VertexSize);

  if (source->Bones && source->BoneCount > 0 && source->BackupVertices && source->BoneMatrices) {
    VertexComponentOffsets sourceTable;
    if (BuildMeshOffsetTable(source, sourceTable) && MeshLayoutUsable(source, sourceTable)) {
      std::vector<uint8_t> touched(count, 0), visited(count, 0);
      for (uint32_t b = 0; b < source->BoneCount; ++b) {
        const BoneRecord& bone = source->Bones[b];
        if (!bone.VertexIndices || !bone.Weights) continue;
        // A bone bound to no frame moves its vertices by its offset, as the mesh's own skin does.
        const gfx::Matrix skin = BoneSkinningMatrix(source, b);
        std::fill(visited.begin(), visited.end(), uint8_t(0));
        for (uint32_t k = 0; k < bone.InfluenceCount; ++k) {
          const uint32_t v = bone.VertexIndices[k];
          if (uint64_t(v + 1) * source->VertexSize > source->BackupSize) continue;
          Vector3 sourcePoint;
          ReadVertexPosition(sourceTable, source->BackupVertices, v, &sourcePoint);
          const float w = bone.Weights[k];
          for (uint32_t j = 0; j < count; ++j) {
            const float* from = backup + size_t(j) * stride;
            if (visited[j] || from[0] != sourcePoint.x || from[1] != sourcePoint.y ||
                from[2] != sourcePoint.z)
              continue;
            visited[j] = 1;
            float* to = vertices + size_t(j) * stride;
            if (!touched[j]) {
              std::fill(to, to + 6, 0.0f);
              touched[j] = 1;
            }
            const Vector3 p = {from[0], from[1], from[2]}, n = {from[3], from[4], from[5]};
            Vector3 sp, sn;
            gu::Vec3TransformCoord(&sp, &p, &skin);
            gu::Vec3TransformNormal(&sn, &n, &skin);
            to[0] += w * sp.x, to[1] += w * sp.y, to[2] += w * sp.z;
            to[3] += w * sn.x, to[4] += w * sn.y, to[5] += w * sn.z;
          }
        }
      }
    }
  } else {
    std::memcpy(shadow->Vertices, shadow->BackupVertices, size_t(count) * shadow->VertexSize);
  }

  Vector3 light = {lx, ly, lz};
  if (matrix) {
    gfx::Matrix inverse;
    if (gu::MatrixInverse(&inverse, nullptr, matrix))
      gu::Vec3TransformCoord(&light, &light, &inverse);
  }
  const Vector3 direction = Normalised(light);
  const float distance = range == -1.0f ? kDefaultShadowRange : range;
  if (table[kOffsetPositionZ] != 0 && table[kOffsetNormalZ] != 0) {
    for (uint32_t j = 0; j < count; ++j) {
      float* v = vertices + size_t(j) * stride;
      const Vector3 normal = Normalised(
          {v[table[kOffsetNormalX]], v[table[kOffsetNormalY]], v[table[kOffsetNormalZ]]});
      const float facing = normal.x * direction.x + normal.y * direction.y + normal.z * direction.z;
      const float push = facing > 0.0f ? distance : kShadowNearOffset;
      v[table[kOffsetPositionX]] -= direction.x * push;
      v[table[kOffsetPositionY]] -= direction.y * push;
      v[table[kOffsetPositionZ]] -= direction.z * push;
    }
  }
  shadow->VerticesChanged = 1;
  shadow->RepoolRequested = 0;
  return true;
}

bool UpdateMeshShadowVolume(float lx, float ly, float lz, float range, MeshRecord* source,
                            MeshRecord** slot, const gfx::Matrix* matrix) {
  if (!source || !slot || !*slot) return true;
  return ExtrudeShadowVolume(lx, ly, lz, source, range, slot, matrix);
}

}  // namespace engine::objects
