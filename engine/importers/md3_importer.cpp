// MD3 player models: the folder named by the model holds lower.md3, upper.md3 and head.md3. Every
// surface becomes a frame with one indexed mesh and its per-frame vertex frames; the frames are
// chained (each the only child of the one before), so a frame's matrix places it and every frame
// after it. The surfaces' own matrices are the identity; the parts join on frames of their own:
// after the legs' surfaces a frame holding the legs' tag_torso, after the torso's one holding the
// torso's tag_head (a torso without surfaces leaves the head on both). The files are z-up:
// positions and tags turn into the engine's y-up axes by exchanging y and z.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/importers/importer_api.h"
#include "engine/importers/importer_common.h"
#include "engine/objects/records/mesh_records.h"
#include "engine/objects/object_api.h"
#include "platform/gfxutil/maths.h"

namespace engine::importers {
namespace {

using objects::FrameRecord;
using objects::Matrix;
using objects::MeshRecord;
using objects::ObjectRecord;

constexpr uint32_t kMd3FVF = 0x152;  // position, normal, diffuse, one texture set
constexpr uint32_t kMd3VertexSize = 36;
constexpr int64_t kMd3HeaderBytes = 108;
constexpr int64_t kMd3FrameBytes = 56;
constexpr int64_t kMd3TagBytes = 112;
constexpr int64_t kMd3ShaderBytes = 68;
constexpr float kMd3Unit = 1.0f / 64.0f;
// The format's own limits; what a file claims beyond them is refused, so a few bytes of header
// cannot ask for gigabytes of frames.
constexpr int32_t kMd3MaxFrames = 1024;
constexpr int32_t kMd3MaxTags = 16;
constexpr int32_t kMd3MaxSurfaces = 32;
constexpr int32_t kMd3MaxShaders = 256;

struct Md3Tag {
  char Name[64];
  float Origin[3];
  float Axis[3][3];  // rows: where the tag's x, y and z axes point, in file axes
};

struct Md3Surface {
  std::string Name;
  int32_t FrameCount = 0, VertexCount = 0, TriangleCount = 0;
  std::vector<float> Positions;  // per frame, per vertex x, y, z
  std::vector<int32_t> Triangles;
  std::vector<float> TexCoords;
  std::vector<std::string> Shaders;
};

struct Md3Part {
  int32_t FrameCount = 0, TagCount = 0;
  std::vector<Md3Tag> Tags;
  std::vector<Md3Surface> Surfaces;
  // The tag of that name in frame f, or null when the part has none.
  const Md3Tag* FindTag(const char* name, int32_t f) const {
    if (TagCount <= 0 || f < 0 || f >= FrameCount) return nullptr;
    for (int32_t t = 0; t < TagCount; ++t) {
      const size_t at = size_t(f) * size_t(TagCount) + size_t(t);
      if (at < Tags.size() && strcmp(Tags[at].Name, name) == 0) return &Tags[at];
    }
    return nullptr;
  }
};

struct Md3State {
  Md3Part Parts[3];  // lower, upper, head
  std::string TextureFolder;
  std::string LastShader;
  std::vector<FrameRecord*> SurfaceFrames;  // the surfaces and the joins, in chain order
  size_t SurfaceCount = 0;
  ObjectRecord* Object = nullptr;
};
Md3State g_Md3;

void FreeMd3State() {
  for (Md3Part& part : g_Md3.Parts) part = Md3Part{};
  for (FrameRecord* frame : g_Md3.SurfaceFrames) ApiDeleteFrameRecord(frame);
  g_Md3.SurfaceFrames.clear();
  g_Md3.SurfaceCount = 0;
  g_Md3.TextureFolder.clear();
  g_Md3.LastShader.clear();
  ApiDeleteObjectRecord(g_Md3.Object);
  g_Md3.Object = nullptr;
}

// The shader entry's name (its first 64 bytes, the shader index follows) up to its first zero,
// since exporters leave old bytes after it; then the part after its last slash or backslash.
std::string Md3ShaderName(const uint8_t* entry) {
  const char* name = reinterpret_cast<const char*>(entry);
  const std::string path(name, strnlen(name, 64));
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos || slash == 0) return "";
  return path.substr(slash + 1);
}

// One surface from `at`; false when any of its tables lies outside the file.
bool ReadMd3Surface(const ByteView& file, int64_t at, int32_t fileFrames, Md3Surface* s,
                    int32_t* endOffset) {
  int32_t f[10];  // flags .. end offset
  if (!file.Holds(at, kMd3HeaderBytes)) return false;
  memcpy(f, file.At(at + 68), sizeof(f));
  const int32_t frames = f[1], shaders = f[2], vertices = f[3], triangles = f[4];
  const int32_t trianglesAt = f[5], shadersAt = f[6], texAt = f[7], verticesAt = f[8];
  *endOffset = f[9];
  if (shaders < 0 || shaders > kMd3MaxShaders || vertices < 0 || triangles < 0) return false;
  // Every surface animates with its file's frames; a surface ends past its own header, so
  // surfaces cannot overlap to multiply what a few bytes claim.
  if (frames != fileFrames || *endOffset < kMd3HeaderBytes) return false;
  if (frames == 0 && vertices > 0) return false;  // the base mesh is frame 0
  // Each table lies inside its own surface, which ends before the next begins: no two surfaces
  // can name one table and so build it twice.
  if (!file.Holds(at, *endOffset)) return false;
  const ByteView surface(file.At(at), size_t(*endOffset));
  auto holdsTable = [&](int32_t offset, int64_t count, int64_t unit) {
    return count == 0 ? file.Holds(at + offset, 0) : surface.Holds(offset, count, unit);
  };
  if (!holdsTable(shadersAt, shaders, kMd3ShaderBytes) || !holdsTable(trianglesAt, triangles, 12) ||
      !holdsTable(texAt, vertices, 8) || !holdsTable(verticesAt, int64_t(frames) * vertices, 8))
    return false;
  s->Name.assign(reinterpret_cast<const char*>(file.At(at + 4)), strnlen(reinterpret_cast<const char*>(file.At(at + 4)), 64));
  s->FrameCount = frames, s->VertexCount = vertices, s->TriangleCount = triangles;
  for (int32_t i = 0; i < shaders; ++i) s->Shaders.push_back(Md3ShaderName(file.At(at + shadersAt + i * kMd3ShaderBytes)));
  s->Positions.resize(size_t(frames) * size_t(vertices) * 3);
  const uint8_t* packed = file.At(at + verticesAt);
  for (size_t v = 0; v < size_t(frames) * size_t(vertices); ++v, packed += 8) {
    int16_t xyz[3];
    memcpy(xyz, packed, 6);
    for (int k = 0; k < 3; ++k) s->Positions[v * 3 + k] = xyz[k] * kMd3Unit;
  }
  s->Triangles.resize(size_t(triangles) * 3);
  if (triangles) memcpy(s->Triangles.data(), file.At(at + trianglesAt), size_t(triangles) * 12);
  for (int32_t index : s->Triangles)
    if (index < 0 || index >= vertices) return false;
  s->TexCoords.resize(size_t(vertices) * 2);
  if (vertices) memcpy(s->TexCoords.data(), file.At(at + texAt), size_t(vertices) * 8);
  return true;
}

// A part file into its record; a missing or malformed file leaves the part empty.
void ReadMd3Part(const std::string& path, Md3Part* part) {
  *part = Md3Part{};
  std::vector<uint8_t> data;
  if (!ReadImporterFile(path.c_str(), data)) return;
  const ByteView file(data.data(), data.size());
  int32_t h[27];
  if (!file.Holds(0, kMd3HeaderBytes)) return;
  memcpy(h, file.At(0), sizeof(h));
  if (memcmp(file.At(0), "IDP3", 4) != 0 || h[1] != 15) return;
  const int32_t frames = h[19], tags = h[20], surfaces = h[21];
  if (frames < 0 || frames > kMd3MaxFrames || tags < 0 || tags > kMd3MaxTags || surfaces < 0 ||
      surfaces > kMd3MaxSurfaces)
    return;
  int64_t at = kMd3HeaderBytes + int64_t(frames) * kMd3FrameBytes;
  Md3Part read;
  read.FrameCount = frames, read.TagCount = tags;
  if (!file.Holds(at, int64_t(frames) * tags, kMd3TagBytes)) return;
  read.Tags.resize(size_t(frames) * size_t(tags));
  for (Md3Tag& tag : read.Tags) {
    float values[12];
    memcpy(tag.Name, file.At(at), 64);
    tag.Name[63] = 0;
    memcpy(values, file.At(at + 64), sizeof(values));
    memcpy(tag.Origin, values, 12);
    memcpy(tag.Axis, values + 3, 36);
    at += kMd3TagBytes;
  }
  for (int32_t i = 0; i < surfaces; ++i) {
    Md3Surface surface;
    int32_t end = 0;
    if (!ReadMd3Surface(file, at, frames, &surface, &end)) return;  // the part contributes nothing
    read.Surfaces.push_back(std::move(surface));
    at += end;
  }
  *part = std::move(read);
}

// File axis k becomes engine axis kToEngine[k] (z-up to y-up: y and z change places).
constexpr int kToEngine[3] = {0, 2, 1};

// The tag as a row-vector transform in engine axes: a point p of the part it carries lands at
// origin + p.x axis[0] + p.y axis[1] + p.z axis[2], every axis turned like the positions.
Matrix TagMatrix(const Md3Tag& tag) {
  Matrix m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m.m[kToEngine[i]][kToEngine[j]] = tag.Axis[i][j];
    m.m[3][kToEngine[i]] = tag.Origin[i];
  }
  m.m[3][3] = 1;
  return m;
}

Matrix Identity() {
  Matrix m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
  return m;
}

// The surface at frame f. The drawn mesh holds the surface's one index list and the normals made
// from it; a vertex frame (`key`) holds what the animation reads from it, its vertices in the
// drawn mesh's layout, so a surface of many frames does not copy its triangles into each.
bool BuildMd3Mesh(FrameRecord* frame, const Md3Surface& s, int32_t f, bool key) {
  MeshRecord* mesh = frame->Mesh;
  const uint32_t vertices = uint32_t(s.VertexCount);
  const uint32_t indices = key ? 0 : 3 * uint32_t(s.TriangleCount);
  if (!ApiAllocateMeshForFVF(mesh, kMd3FVF, vertices, indices) || mesh->VertexSize != kMd3VertexSize ||
      (indices && !mesh->Indices))
    return false;
  if (key) {
    delete[] mesh->Indices;
    mesh->Indices = nullptr;
    mesh->IndexCount = 0;
  }
  mesh->SavedFVF = kMd3FVF;
  mesh->PrimitiveType = 4;
  mesh->DrawVertexCount = vertices;
  mesh->DrawPrimitiveCount = key ? 0 : uint32_t(s.TriangleCount);  // a key is never drawn
  frame->FileMatrix = Identity();
  const float* positions = s.Positions.data() + size_t(f) * vertices * 3;
  for (uint32_t v = 0; v < vertices; ++v) {
    float* out = reinterpret_cast<float*>(mesh->Vertices + size_t(v) * kMd3VertexSize);
    for (int k = 0; k < 3; ++k) out[kToEngine[k]] = positions[v * 3 + k];
    memset(&out[6], 0xFF, 4);  // diffuse: opaque white, the material does the colouring
    out[7] = s.TexCoords[v * 2], out[8] = s.TexCoords[v * 2 + 1];
  }
  if (key) return true;
  for (uint32_t t = 0; t < uint32_t(s.TriangleCount); ++t) {
    mesh->Indices[3 * t] = uint16_t(s.Triangles[3 * t]);
    mesh->Indices[3 * t + 1] = uint16_t(s.Triangles[3 * t + 2]);
    mesh->Indices[3 * t + 2] = uint16_t(s.Triangles[3 * t + 1]);
  }
  ComputeFaceNormals(mesh);
  return true;
}

// One frame per surface of the part, appended to the surface-frame list.
bool BuildMd3PartFrames(const Md3Part& part) {
  for (const Md3Surface& s : part.Surfaces) {
    // Indices are 16-bit: a surface beyond them is left out rather than cut.
    if (3 * int64_t(s.TriangleCount) > 65535 || s.VertexCount > 65536) continue;
    FrameRecord* frame = ApiNewFrameRecord();
    if (!frame) return false;
    g_Md3.SurfaceFrames.push_back(frame);
    ++g_Md3.SurfaceCount;
    snprintf(frame->Name, sizeof(frame->Name), "%s", s.Name.c_str());
    frame->Mesh = ApiNewMeshRecord();
    if (!frame->Mesh) return false;
    const std::string shader = s.Shaders.empty() ? "" : s.Shaders[0];
    if (!shader.empty()) g_Md3.LastShader = shader;
    if (!SetSingleTexture(frame->Mesh, (g_Md3.TextureFolder + g_Md3.LastShader).c_str())) return false;
    if (!BuildMd3Mesh(frame, s, 0, false)) return false;
    if (s.FrameCount > 0) {
      frame->Mesh->VertexFrames = NewVertexFrames(uint32_t(s.FrameCount));
      if (!frame->Mesh->VertexFrames) return false;
      frame->Mesh->VertexFrameCount = uint32_t(s.FrameCount);
      for (int32_t f = 0; f < s.FrameCount; ++f) {
        FrameRecord* key = &frame->Mesh->VertexFrames[f];
        key->Mesh = ApiNewMeshRecord();
        if (!key->Mesh || !BuildMd3Mesh(key, s, f, true)) return false;
      }
    }
  }
  return true;
}

// The part's tag named `joinTag` places every surface built after this point. It goes on a frame
// of its own, appended to the chain, so that the tag places only the frames below it: the drawn
// meshes, their shadows, the bounds and picking all take a mesh's place from its frame's combined
// matrix. The join frame holds a mesh without vertices whose vertex frames carry the tag of each
// frame of the part (frame 0 past the part's frames), so the join follows the part's animation
// like the part's own surfaces do. A part without the tag places nothing.
bool HangNextPartOnTag(const Md3Part& part, const char* joinTag) {
  const Md3Tag* first = part.FindTag(joinTag, 0);
  if (!first) return true;
  FrameRecord* join = ApiNewFrameRecord();
  if (!join) return false;
  g_Md3.SurfaceFrames.push_back(join);
  snprintf(join->Name, sizeof(join->Name), "%s", joinTag);
  join->FileMatrix = TagMatrix(*first);
  join->Mesh = ApiNewMeshRecord();
  if (!join->Mesh) return false;
  MeshRecord* mesh = join->Mesh;
  mesh->FVF = mesh->SavedFVF = kMd3FVF;
  mesh->VertexSize = kMd3VertexSize;
  mesh->PrimitiveType = 4;
  if (part.FrameCount < 2) return true;  // nothing to animate
  mesh->VertexFrames = NewVertexFrames(uint32_t(part.FrameCount));
  if (!mesh->VertexFrames) return false;
  mesh->VertexFrameCount = uint32_t(part.FrameCount);
  for (int32_t f = 0; f < part.FrameCount; ++f) {
    const Md3Tag* tag = part.FindTag(joinTag, f);
    mesh->VertexFrames[f].FileMatrix = TagMatrix(tag ? *tag : *first);
  }
  return true;
}

bool LoadMd3Model(const char* name) {
  if (!name) return false;
  // The folder is the name without its extension (a dot in a folder name is not one).
  std::string folder(name);
  const size_t dot = folder.find_last_of('.');
  const size_t slash = folder.find_last_of("/\\");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) folder.resize(dot);
  g_Md3.TextureFolder = folder + "/";
  static const char* const kParts[3] = {"/lower.md3", "/upper.md3", "/head.md3"};
  for (int i = 0; i < 3; ++i) ReadMd3Part(folder + kParts[i], &g_Md3.Parts[i]);
  // The torso hangs on the legs' tag_torso, the head on the torso's tag_head.
  static const char* const kJoinTags[2] = {"tag_torso", "tag_head"};
  for (int i = 0; i < 3; ++i) {
    if (!BuildMd3PartFrames(g_Md3.Parts[i])) return false;
    if (i < 2 && !HangNextPartOnTag(g_Md3.Parts[i], kJoinTags[i])) return false;
  }

  // Folders without any readable part are not a model: the load is refused, not handed back as
  // an object of empty frames.
  if (g_Md3.SurfaceCount == 0) return false;
  ObjectRecord* object = ApiNewObjectRecord();
  if (!object) return false;
  g_Md3.Object = object;
  object->RootFrame = ApiNewFrameRecord();
  if (!object->RootFrame) return false;
  FrameRecord* r = object->RootFrame;
  for (FrameRecord* s : g_Md3.SurfaceFrames) {
    r->Mesh = s->Mesh;  // the object's frames own the surface meshes from here on
    s->Mesh = nullptr;
    r->FileMatrix = s->FileMatrix;
    memcpy(r->Name, s->Name, sizeof(r->Name));
    if (r->Mesh->TextureStages) {  // a surface; a join has nothing to draw
      r->Mesh->TextureStageCount = 1;
      r->Mesh->UseMaterial = 1;
    }
    FrameRecord* child = ApiNewFrameRecord();
    if (!child) return false;
    child->Parent = r;
    r->Child = child;
    r = child;
  }
  return true;
}

}  // namespace

bool ConvertMd3File(const char* file, uint8_t** block, int32_t* size);
void FreeConvertedMd3(uint8_t* block);

bool ConvertMd3File(const char* file, uint8_t** block, int32_t* size) {
  *block = nullptr;
  *size = 0;
  FreeMd3State();
  if (LoadMd3Model(file) && SerialiseAndDropObject(g_Md3.Object, block, size)) return true;
  FreeConvertedMd3(nullptr);
  return false;
}

void FreeConvertedMd3(uint8_t* block) {
  delete[] block;
  FreeMd3State();
}

}  // namespace engine::importers

bool ApiConvertMd3File(const char* file, uint8_t** block, int32_t* size) {
  return engine::importers::ConvertMd3File(file, block, size);
}
void ApiFreeConvertedMd3(uint8_t* block) { engine::importers::FreeConvertedMd3(block); }
