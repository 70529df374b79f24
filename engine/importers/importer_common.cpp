/*
 * Carries a model from file bytes to a native block: the source is read whole, its build size is
 * capped, meshes get normals, a texture and vertex frames, and the finished object is serialised.
 * Nothing here keeps state between calls. Failure comes back as false or null, and what was
 * already attached to the object stays with the caller to free.
 */
#include "engine/importers/importer_common.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/object_api.h"
#include "platform/win/files.h"

namespace engine::importers {

using objects::MeshRecord;

bool ReadImporterFile(const char* path, std::vector<uint8_t>& data) {
  data.clear();
  if (!path || !*path || platform::win::FolderExists(path)) return false;
  return platform::win::ReadWholeFile(path, data);
}

// The cap grows with the file: 1,000 bytes may build up to 8,388,608 + 64,000 = 8,452,608 bytes.
bool BuildFitsFile(uint64_t builtBytes, uint64_t fileBytes) {
  constexpr uint64_t kFloorBytes = 8u << 20, kBytesPerFileByte = 64;
  return builtBytes <= kFloorBytes + kBytesPerFileByte * fileBytes;
}

void ComputeFaceNormals(MeshRecord* mesh) {
  // Position and normal take 12 bytes each, so a vertex under 24 bytes has no room for the result.
  if (!mesh || !mesh->Vertices || mesh->VertexSize < 24) return;
  const uint32_t stride = mesh->VertexSize, n = mesh->VertexCount;
  auto position = [&](uint32_t i) { return reinterpret_cast<float*>(mesh->Vertices + size_t(i) * stride); };
  std::vector<float> sum(size_t(n) * 3, 0.0f);
  const bool indexed = mesh->Indices && mesh->IndexCount > 0;
  const uint32_t corners = indexed ? mesh->IndexCount : n;
  const int32_t type = mesh->PrimitiveType;
  const bool strip = type == 5, fan = type == 6;
  // Lists take three corners per face; strips and fans one more corner per face after the first
  // two (every other strip face turns the other way, so its first two corners swap).
  for (uint32_t c = 0; c + 2 < corners; c += (strip || fan) ? 1 : 3) {
    uint32_t corner[3] = {c, c + 1, c + 2};
    if (fan) corner[0] = 0;
    // Face 1 of a strip uses corners 2, 1, 3, which keeps its normal on the same side as face 0's.
    if (strip && (c & 1)) corner[0] = c + 1, corner[1] = c;
    uint32_t v[3];
    for (int k = 0; k < 3; ++k) v[k] = indexed ? mesh->Indices[corner[k]] : corner[k];
    if (v[0] >= n || v[1] >= n || v[2] >= n) continue;
    const float *a = position(v[0]), *b = position(v[1]), *p = position(v[2]);
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    // The cross product is left unnormalised: its length is twice the face's area, so larger faces
    // weigh more in a shared vertex's normal.
    const float f[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                        e1[0] * e2[1] - e1[1] * e2[0]};
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) sum[size_t(v[k]) * 3 + j] += f[j];
  }
  for (uint32_t i = 0; i < n; ++i) {
    float* s = &sum[size_t(i) * 3];
    const float length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    float* normal = position(i) + 3;
    // A vertex that no face uses, or whose faces cancel out, gets a zero normal instead of a
    // division by zero.
    for (int j = 0; j < 3; ++j) normal[j] = length > 0.0f ? s[j] / length : 0.0f;
  }
}

bool SetSingleTexture(MeshRecord* mesh, const char* name) {
  if (!ApiResizeMeshTextureStages(mesh, 1) || !mesh->TextureStages) return false;
  snprintf(mesh->TextureStages[0].Name, sizeof(mesh->TextureStages[0].Name), "%s", name ? name : "");
  mesh->TextureStageCount = 1;
  return true;
}

objects::FrameRecord* NewVertexFrames(uint32_t count) {
  // A count of 0 still allocates one frame, so null means only that memory ran out.
  auto* frames = new (std::nothrow) objects::FrameRecord[count ? count : 1];
  if (!frames) return nullptr;
  for (uint32_t i = 0; i < (count ? count : 1); ++i) objects::ConstructFrameRecord(&frames[i]);
  return frames;
}

bool SerialiseObject(const objects::ObjectRecord* object, uint8_t** block, int32_t* size) {
  uint32_t bytes = 0;
  if (!ApiSaveKXMToMemory(object, block, &bytes)) return false;
  // The size is handed back as a signed 32-bit number, so a larger block is freed here and the
  // caller gets null.
  if (bytes > 0x7FFFFFFFu) {
    delete[] *block;
    *block = nullptr;
    return false;
  }
  *size = int32_t(bytes);
  return true;
}

bool SerialiseAndDropObject(objects::ObjectRecord*& object, uint8_t** block, int32_t* size) {
  const bool saved = SerialiseObject(object, block, size);
  // The object goes even when saving failed; clearing the caller's pointer keeps its later state
  // cleanup from deleting it twice.
  ApiDeleteObjectRecord(object);
  object = nullptr;
  return saved;
}

}  // namespace engine::importers
