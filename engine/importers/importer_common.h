// What the importers share: a bounds-checked view of a file's bytes, whole-file reading, face
// normals for the meshes they build, and the hand-over of the built object as a native block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/objects/records/object_records.h"

namespace engine::importers {

// A read-only window on a file's bytes; every read checks its range first.
class ByteView {
 public:
  ByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Size() const { return size_; }
  // True when [offset, offset + count * unit) lies inside the bytes (no overflow).
  bool Holds(int64_t offset, int64_t count, int64_t unit = 1) const {
    if (offset < 0 || count < 0 || unit < 0) return false;
    if (unit != 0 && count > int64_t(size_) / unit) return false;
    return uint64_t(offset) <= size_ && uint64_t(count * unit) <= size_ - uint64_t(offset);
  }
  template <typename T>
  bool Read(int64_t offset, T* value) const {
    if (!Holds(offset, 1, sizeof(T))) return false;
    memcpy(value, data_ + offset, sizeof(T));
    return true;
  }
  const uint8_t* At(int64_t offset) const { return data_ + offset; }

 private:
  const uint8_t* data_;
  size_t size_;
};

bool ReadImporterFile(const char* path, std::vector<uint8_t>& data);

// Whether a model of `builtBytes` may be built from a file of `fileBytes`: frames, skins and
// bones multiply what the file holds, so a real model builds many times its size, but a small
// file never builds more than a floor plus a share of each of its bytes.
bool BuildFitsFile(uint64_t builtBytes, uint64_t fileBytes);

// Per-vertex normals from the faces (a triangle list, strip or fan by the mesh's primitive type,
// indexed or not), for a mesh whose vertex layout carries a position at 0 and a normal at 12
// (FVF 0x112 and 0x152).
void ComputeFaceNormals(objects::MeshRecord* mesh);

// Gives the mesh one texture stage named `name` (cut to fit); false when out of memory.
bool SetSingleTexture(objects::MeshRecord* mesh, const char* name);

// An array of `count` constructed frames for a mesh's vertex frames (null when out of memory).
objects::FrameRecord* NewVertexFrames(uint32_t count);

// Serialises the object into a new block (owned by the importer until its release).
bool SerialiseObject(const objects::ObjectRecord* object, uint8_t** block, int32_t* size);
// The same, then deletes the object and clears the pointer: nothing reads it once it is a block,
// and a model at a format's caps would otherwise be held twice while the loader copies the block.
bool SerialiseAndDropObject(objects::ObjectRecord*& object, uint8_t** block, int32_t* size);

}  // namespace engine::importers
