#include "engine/objects/animation/vertex_animation.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/core/runtime_operators.h"
#include "engine/objects/meshes/vertex_layout.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;

namespace {

int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

uint64_t VertexBytes(const MeshRecord* mesh) {
  return uint64_t(mesh->VertexCount) * mesh->VertexSize;
}

float LoadFloat(const uint8_t* vertices, size_t index) {
  float value;
  memcpy(&value, vertices + index * 4, 4);
  return value;
}

void StoreFloat(uint8_t* vertices, size_t index, float value) {
  memcpy(vertices + index * 4, &value, 4);
}

// Value index of component `entry` (and the two after it) of vertex n.
size_t At(const VertexComponentOffsets& table, uint32_t n, int32_t entry) {
  return size_t(n) * size_t(table[kOffsetValueCount]) + size_t(table[entry]);
}

Vector3 LoadVector(const uint8_t* vertices, size_t index) {
  return {LoadFloat(vertices, index), LoadFloat(vertices, index + 1),
          LoadFloat(vertices, index + 2)};
}

void StoreVector(uint8_t* vertices, size_t index, const Vector3& v) {
  StoreFloat(vertices, index, v.x);
  StoreFloat(vertices, index + 1, v.y);
  StoreFloat(vertices, index + 2, v.z);
}

// The mesh's layout when it can be used to reach into its vertices and backup.
bool UsableLayout(const MeshRecord* mesh, VertexComponentOffsets* table) {
  BuildMeshOffsetTable(mesh, *table);
  return MeshLayoutUsable(mesh, *table) && (*table)[kOffsetPositionZ] != 0;
}

bool BackupMatches(const MeshRecord* mesh) {
  return mesh->BackupVertices && mesh->BackupSize == VertexBytes(mesh);
}

// Row vector times the matrix, with no division by w.
Vector3 TransformPoint(const Vector3& p, const Matrix& m) {
  return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41,
          p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
          p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}

// Where a key holds the position of each of the animated mesh's vertices. A key is a copy of
// the mesh's vertices in its layout, or a mesh of its own (the frame's vertices, in any layout
// with a position) with an index list that names one of its vertices for each vertex of the
// animated mesh, so that a model whose drawn vertices repeat its own need not repeat them in
// every frame. Frames share one list: a key without one of its own takes the first key's. A key
// that covers fewer vertices is not read.
class KeyPositions {
 public:
  bool Open(const MeshRecord* key, const MeshRecord* firstKey, const MeshRecord* mesh,
            const VertexComponentOffsets& meshTable) {
    if (!key || !key->Vertices) return false;
    const uint32_t n = mesh->VertexCount;
    if (NamesEveryVertex(key, mesh)) return UseList(key, key->Indices, n);
    if (VertexBytes(key) >= VertexBytes(mesh)) {
      table_ = meshTable;
      key_ = key, indices_ = nullptr;
      return true;
    }
    return firstKey && NamesEveryVertex(firstKey, mesh) && UseList(key, firstKey->Indices, n);
  }
  Vector3 Position(uint32_t n) const {
    return LoadVector(key_->Vertices, At(table_, indices_ ? indices_[n] : n, kOffsetPositionX));
  }

 private:
  static bool NamesEveryVertex(const MeshRecord* key, const MeshRecord* mesh) {
    return key->Indices && key->IndexCount > 0 && key->IndexCount == mesh->VertexCount;
  }
  bool UseList(const MeshRecord* key, const uint16_t* indices, uint32_t count) {
    if (!UsableLayout(key, &table_)) return false;
    for (uint32_t i = 0; i < count; ++i)
      if (indices[i] >= key->VertexCount) return false;
    key_ = key, indices_ = indices;
    return true;
  }

  const MeshRecord* key_ = nullptr;
  const uint16_t* indices_ = nullptr;
  VertexComponentOffsets table_{};
};

bool FirstAnimationIsMatrixTable(const ObjectRecord* object) {
  return object->AnimationSet && object->AnimationSet->Animations &&
         !object->AnimationSet->Animations->UsesKeys;
}

}  // namespace

void BackupMeshVertices(MeshRecord* mesh) {
  if (!mesh || mesh->BackupVertices || !mesh->Vertices) return;
  const uint64_t bytes = VertexBytes(mesh);
  if (bytes > 0xFFFFFFFFu) return;
  mesh->BackupVertices = new (std::nothrow) uint8_t[size_t(bytes)];
  if (!mesh->BackupVertices) return;
  memcpy(mesh->BackupVertices, mesh->Vertices, size_t(bytes));
  mesh->BackupSize = uint32_t(bytes);
}

void DropMeshBackup(MeshRecord* mesh) {
  if (!mesh) return;
  delete[] mesh->BackupVertices;
  mesh->BackupVertices = nullptr;
  mesh->BackupSize = 0;
}

// A backup never copies more than the vertex array holds now.
void RestoreMeshVertices(MeshRecord* mesh) {
  if (!mesh || !mesh->BackupVertices || !mesh->Vertices) return;
  const uint64_t bytes = VertexBytes(mesh);
  memcpy(mesh->Vertices, mesh->BackupVertices,
         size_t(bytes < mesh->BackupSize ? bytes : mesh->BackupSize));
  mesh->VerticesChanged = 1;
}

void RestoreObjectMeshVertices(ObjectRecord* object) {
  for (int32_t i = 0; object && object->Meshes && i < Magnitude(object->MeshCount); ++i)
    RestoreMeshVertices(object->Meshes[i]);
}

void RenewObjectMeshBackups(ObjectRecord* object) {
  for (int32_t i = 0; object && object->Meshes && i < Magnitude(object->MeshCount); ++i) {
    DropMeshBackup(object->Meshes[i]);
    BackupMeshVertices(object->Meshes[i]);
  }
}

bool AnimateMeshOnCPU(ObjectRecord* object, FrameRecord* frame, MeshRecord* mesh) {
  if (!object || !mesh) return true;
  if (mesh->BoneCount == 0) {
    AnimateMeshVertexFrames(object, frame);
    return true;
  }
  const bool changed =
      object->AnimatedFrame != object->AnimationFrame || object->AnimationFrameChanged ||
      (object->Interpolating && object->AppliedInterpolation != object->InterpolationProgress);
  if (!changed) return true;
  if (FirstAnimationIsMatrixTable(object))
    AnimateMeshByFrameMatrices(object);
  else if (!mesh->SkinnedByEffect)
    SkinMeshOnCPU(object, frame, mesh);
  return true;
}

bool AnimateFrameMeshOnCPU(ObjectRecord* object, FrameRecord* frame) {
  return frame ? AnimateMeshOnCPU(object, frame, frame->Mesh) : true;
}

void AnimateMeshVertexFrames(ObjectRecord* object, FrameRecord* frame) {
  if (!object || !frame) return;
  MeshRecord* mesh = frame->Mesh;
  if (!mesh || mesh->VertexFrameCount < 2 || !mesh->VertexFrames) return;
  if (!object->AnimationPlaying && !object->AnimationFrameChanged) return;
  object->AnimationFrameChanged = 0;

  int32_t current = TruncateToInt32(object->AnimationFrame);
  float t = object->AnimationFrame - float(current);
  if (current < 0 || uint32_t(current) + 1 >= mesh->VertexFrameCount) {
    current = 0;
    t = 0.0f;
  }
  mesh->CurrentVertexFrame = current;
  frame->FileMatrix = mesh->VertexFrames[current].FileMatrix;

  VertexComponentOffsets table;
  KeyPositions a, b;
  const MeshRecord* first = mesh->VertexFrames[0].Mesh;
  if (UsableLayout(mesh, &table) && a.Open(mesh->VertexFrames[current].Mesh, first, mesh, table) &&
      b.Open(mesh->VertexFrames[current + 1].Mesh, first, mesh, table)) {
    for (uint32_t n = 0; n < mesh->VertexCount; ++n) {
      const Vector3 pa = a.Position(n), pb = b.Position(n);
      StoreVector(mesh->Vertices, At(table, n, kOffsetPositionX),
                  {pa.x + (pb.x - pa.x) * t, pa.y + (pb.y - pa.y) * t, pa.z + (pb.z - pa.z) * t});
    }
  }
  mesh->VerticesChanged = 1;
}

Matrix BoneSkinningMatrix(const MeshRecord* mesh, uint32_t b) {
  const BoneRecord& bone = mesh->Bones[b];
  Matrix skin = bone.OffsetMatrix;
  if (mesh->BoneMatrices && mesh->BoneMatrices[b])
    gu::MatrixMultiply(&skin, &bone.OffsetMatrix, mesh->BoneMatrices[b]);
  return skin;
}

// The normal is read where the layout puts it, not assumed to follow the position; influences
// naming vertices the mesh does not have are skipped.
void SkinMeshOnCPU(ObjectRecord* /*object*/, FrameRecord* /*frame*/, MeshRecord* mesh) {
  if (!mesh) return;
  BackupMeshVertices(mesh);
  VertexComponentOffsets table;
  if (!UsableLayout(mesh, &table) || !BackupMatches(mesh) || !mesh->Bones) return;
  const bool hasNormal = table[kOffsetNormalZ] != 0;
  std::vector<uint8_t> touched(mesh->VertexCount, 0);

  for (uint32_t b = 0; b < mesh->BoneCount; ++b) {
    const BoneRecord& bone = mesh->Bones[b];
    const Matrix skin = BoneSkinningMatrix(mesh, b);
    if (!bone.VertexIndices || !bone.Weights) continue;
    for (uint32_t i = 0; i < bone.InfluenceCount; ++i) {
      const uint32_t v = bone.VertexIndices[i];
      if (v >= mesh->VertexCount) continue;
      const float w = bone.Weights[i];
      const size_t position = At(table, v, kOffsetPositionX);
      const size_t normal = At(table, v, kOffsetNormalX);
      if (!touched[v]) {
        touched[v] = 1;
        StoreVector(mesh->Vertices, position, {0.0f, 0.0f, 0.0f});
        if (hasNormal) StoreVector(mesh->Vertices, normal, {0.0f, 0.0f, 0.0f});
      }
      Vector3 p = LoadVector(mesh->BackupVertices, position), q;
      gu::Vec3TransformCoord(&q, &p, &skin);
      Vector3 sum = LoadVector(mesh->Vertices, position);
      StoreVector(mesh->Vertices, position, {sum.x + w * q.x, sum.y + w * q.y, sum.z + w * q.z});
      if (hasNormal) {
        Vector3 nIn = LoadVector(mesh->BackupVertices, normal), nOut;
        gu::Vec3TransformNormal(&nOut, &nIn, &skin);
        Vector3 nSum = LoadVector(mesh->Vertices, normal);
        StoreVector(mesh->Vertices, normal,
                    {nSum.x + w * nOut.x, nSum.y + w * nOut.y, nSum.z + w * nOut.z});
      }
    }
  }
  mesh->VerticesChanged = 1;
}

// Tables and indices come from files: a frame without a table leaves the vertices alone, and a
// vertex whose index is missing or names no matrix of the table keeps its position.
void AnimateMeshByFrameMatrices(ObjectRecord* object) {
  if (!object || !FirstAnimationIsMatrixTable(object)) return;
  const AnimationRecord* animation = object->AnimationSet->Animations;
  const int32_t f = TruncateToInt32(object->AnimationFrame);
  if (f < 0 || f >= animation->FrameMatrixTableCount || !animation->FrameMatrixTables) return;
  const Matrix* matrices = animation->FrameMatrixTables[f];
  if (!matrices) return;

  uint32_t n = 0;
  for (int32_t i = 0; object->Meshes && i < Magnitude(object->MeshCount); ++i) {
    MeshRecord* mesh = object->Meshes[i];
    if (!mesh) continue;
    BackupMeshVertices(mesh);
    VertexComponentOffsets table;
    const bool usable = UsableLayout(mesh, &table) && BackupMatches(mesh);
    for (uint32_t v = 0; v < mesh->VertexCount; ++v, ++n) {
      if (!usable || !animation->VertexMatrixIndices ||
          n >= uint32_t(Magnitude(animation->VertexMatrixIndexCount)))
        continue;
      const uint32_t m = animation->VertexMatrixIndices[n];
      if (m >= uint32_t(Magnitude(animation->MatricesPerFrame))) continue;
      const size_t position = At(table, v, kOffsetPositionX);
      StoreVector(mesh->Vertices, position,
                  TransformPoint(LoadVector(mesh->BackupVertices, position), matrices[m]));
    }
    mesh->VerticesChanged = 1;
  }
}

}  // namespace engine::objects
