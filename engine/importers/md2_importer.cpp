// MD2 models: one frame holding one unindexed triangle-list mesh (the file's first frame), each
// file frame kept as a vertex frame of that mesh: the frame's own vertices (position and normal)
// with its triangles as their index list, whose corners are the drawn mesh's vertices in order.
// Every table the header names is checked against the file before use.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/importers/importer_api.h"
#include "engine/importers/importer_common.h"
#include "engine/objects/records/mesh_records.h"
#include "engine/objects/object_api.h"

namespace engine::importers {
namespace {

using objects::FrameRecord;
using objects::MeshRecord;
using objects::ObjectRecord;

constexpr uint32_t kMd2FVF = 0x112;       // position, normal, one texture set
constexpr uint32_t kMd2FrameFVF = 0x012;  // a vertex frame: position and normal
constexpr int32_t kMd2HeaderBytes = 68;
// The format's own limits; counts beyond them are refused before anything is built.
constexpr int32_t kMd2MaxFrames = 512;
constexpr int32_t kMd2MaxTriangles = 4096;
constexpr int32_t kMd2MaxVertices = 2048;
constexpr int32_t kMd2MaxSkins = 32;

struct Md2Header {
  char Ident[4];
  int32_t Version, SkinWidth, SkinHeight, FrameSize, SkinCount, VertexCount, TexCoordCount,
      TriangleCount, GLCommandCount, FrameCount, SkinsOffset, TexCoordsOffset, TrianglesOffset,
      FramesOffset, GLCommandsOffset, EndOffset;
};
static_assert(sizeof(Md2Header) == kMd2HeaderBytes);

struct Md2Vertex {
  float X, Y, Z;
  uint8_t NormalIndex;
};
struct Md2Triangle {
  uint16_t Vertex[3];
  uint16_t TexCoord[3];
};
struct Md2TexCoord {
  float U, V;
};

struct Md2State {
  Md2Header Header{};
  std::vector<Md2Triangle> Triangles;
  std::vector<Md2TexCoord> TexCoords;
  std::vector<std::string> Skins;
  ObjectRecord* Object = nullptr;
};
Md2State g_Md2;

void FreeMd2State() {
  g_Md2.Triangles.clear();
  g_Md2.TexCoords.clear();
  g_Md2.Skins.clear();
  g_Md2.Header = {};
  ApiDeleteObjectRecord(g_Md2.Object);
  g_Md2.Object = nullptr;
}

// The skin's file name after its last '/', with "bmp" in place of its last three characters.
std::string Md2SkinName(const char* raw) {
  std::string name(raw, strnlen(raw, 64));
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.size() >= 3) name.replace(name.size() - 3, 3, "bmp");
  return name;
}

bool DecodeMd2(const ByteView& file) {
  Md2Header& h = g_Md2.Header;
  if (!file.Read(0, &h) || memcmp(h.Ident, "IDP2", 4) != 0 || h.Version != 8) return false;
  if (h.FrameCount <= 0 || h.FrameCount > kMd2MaxFrames || h.VertexCount <= 0 ||
      h.VertexCount > kMd2MaxVertices || h.TriangleCount < 0 || h.TriangleCount > kMd2MaxTriangles ||
      h.TexCoordCount < 0 || h.SkinCount < 0 || h.SkinCount > kMd2MaxSkins)
    return false;
  const int64_t frameBytes = 40 + 4 * int64_t(h.VertexCount);
  if (!file.Holds(h.FramesOffset, h.FrameCount, frameBytes) ||
      !file.Holds(h.TrianglesOffset, h.TriangleCount, 12) ||
      !file.Holds(h.TexCoordsOffset, h.TexCoordCount, 4) ||
      !file.Holds(h.SkinsOffset, h.SkinCount, 64))
    return false;

  g_Md2.Triangles.resize(size_t(h.TriangleCount));
  if (h.TriangleCount) memcpy(g_Md2.Triangles.data(), file.At(h.TrianglesOffset), size_t(h.TriangleCount) * 12);
  for (const Md2Triangle& t : g_Md2.Triangles)
    for (int k = 0; k < 3; ++k)
      if (t.Vertex[k] >= h.VertexCount || t.TexCoord[k] >= h.TexCoordCount) return false;

  // A missing skin size would divide by zero: such coordinates are taken unscaled.
  const float width = h.SkinWidth > 0 ? float(h.SkinWidth) : 1.0f;
  const float height = h.SkinHeight > 0 ? float(h.SkinHeight) : 1.0f;
  g_Md2.TexCoords.resize(size_t(h.TexCoordCount));
  for (int32_t i = 0; i < h.TexCoordCount; ++i) {
    int16_t st[2];
    memcpy(st, file.At(h.TexCoordsOffset + 4 * int64_t(i)), 4);
    g_Md2.TexCoords[size_t(i)] = {st[0] / width, st[1] / height};
  }

  for (int32_t i = 0; i < h.SkinCount; ++i) {
    char raw[64];
    memcpy(raw, file.At(h.SkinsOffset + 64 * int64_t(i)), 64);
    g_Md2.Skins.push_back(Md2SkinName(raw));
  }
  return true;
}

// Frame f's vertices, decoded; the file is z-up: its y and z change places.
void DecodeMd2Frame(const ByteView& file, int32_t f, std::vector<Md2Vertex>& vertices) {
  const Md2Header& h = g_Md2.Header;
  const int64_t at = h.FramesOffset + f * (40 + 4 * int64_t(h.VertexCount));
  float scale[3], translate[3];
  memcpy(scale, file.At(at), 12);
  memcpy(translate, file.At(at + 12), 12);
  vertices.resize(size_t(h.VertexCount));
  const uint8_t* packed = file.At(at + 40);
  for (int32_t v = 0; v < h.VertexCount; ++v, packed += 4)
    vertices[size_t(v)] = {packed[0] * scale[0] + translate[0], packed[2] * scale[2] + translate[2],
                           packed[1] * scale[1] + translate[1], packed[3]};
}

// The drawn mesh: three vertices of its own per triangle.
bool BuildMd2Mesh(MeshRecord* mesh, const std::vector<Md2Vertex>& frame) {
  const uint32_t triangles = uint32_t(g_Md2.Triangles.size());
  if (!ApiAllocateMeshForFVF(mesh, kMd2FVF, 3 * triangles, 0) || mesh->VertexSize != 32) return false;
  mesh->SavedFVF = kMd2FVF;
  mesh->PrimitiveType = 4;
  mesh->DrawVertexCount = triangles;  // both draw counts hold the triangle count
  mesh->DrawPrimitiveCount = triangles;
  for (uint32_t t = 0; t < triangles; ++t) {
    for (int k = 0; k < 3; ++k) {
      const Md2Vertex& v = frame[g_Md2.Triangles[t].Vertex[k]];
      const Md2TexCoord& uv = g_Md2.TexCoords[g_Md2.Triangles[t].TexCoord[k]];
      float* out = reinterpret_cast<float*>(mesh->Vertices + size_t(3 * t + k) * 32);
      out[0] = v.X, out[1] = v.Y, out[2] = v.Z;
      out[6] = uv.U, out[7] = uv.V;
    }
  }
  ComputeFaceNormals(mesh);
  delete[] mesh->Indices;
  mesh->Indices = nullptr;
  mesh->IndexCount = 0;
  return true;
}

// A vertex frame: the frame's vertices once each. The first frame carries the triangles as their
// index list, whose corner i is vertex i of the drawn mesh; the later frames share that list.
bool BuildMd2VertexFrame(MeshRecord* key, const std::vector<Md2Vertex>& frame, const MeshRecord* first) {
  const uint32_t triangles = uint32_t(g_Md2.Triangles.size()), vertices = uint32_t(frame.size());
  const uint32_t indices = first ? 0 : 3 * triangles;
  if (!ApiAllocateMeshForFVF(key, kMd2FrameFVF, vertices, indices) || key->VertexSize != 24 ||
      (indices && !key->Indices))
    return false;
  key->SavedFVF = kMd2FrameFVF;
  key->PrimitiveType = 4;
  key->DrawVertexCount = vertices;
  key->DrawPrimitiveCount = triangles;
  for (uint32_t v = 0; v < vertices; ++v) {
    float* out = reinterpret_cast<float*>(key->Vertices + size_t(v) * 24);
    out[0] = frame[v].X, out[1] = frame[v].Y, out[2] = frame[v].Z;
  }
  if (!first) {
    for (uint32_t t = 0; t < triangles; ++t)
      for (int k = 0; k < 3; ++k) key->Indices[3 * t + k] = g_Md2.Triangles[t].Vertex[k];
    ComputeFaceNormals(key);
    return true;
  }
  // The frame's normals come from its triangles: the shared list, lent for the computation.
  delete[] key->Indices;
  key->Indices = first->Indices;
  key->IndexCount = first->IndexCount;
  ComputeFaceNormals(key);
  key->Indices = nullptr;
  key->IndexCount = 0;
  return true;
}

bool BuildMd2Object(const ByteView& file) {
  ObjectRecord* object = ApiNewObjectRecord();
  if (!object) return false;
  g_Md2.Object = object;
  object->RootFrame = ApiNewFrameRecord();
  if (!object->RootFrame) return false;
  MeshRecord* mesh = ApiNewMeshRecord();
  if (!mesh) return false;
  object->RootFrame->Mesh = mesh;
  std::vector<Md2Vertex> frame;
  DecodeMd2Frame(file, 0, frame);
  if (!BuildMd2Mesh(mesh, frame)) return false;
  if (!SetSingleTexture(mesh, g_Md2.Skins.empty() ? "" : g_Md2.Skins[0].c_str())) return false;

  const uint32_t frames = uint32_t(g_Md2.Header.FrameCount);
  mesh->VertexFrames = NewVertexFrames(frames);
  if (!mesh->VertexFrames) return false;
  mesh->VertexFrameCount = frames;
  for (uint32_t f = 0; f < frames; ++f) {
    MeshRecord* key = ApiNewMeshRecord();
    if (!key) return false;
    mesh->VertexFrames[f].Mesh = key;
    DecodeMd2Frame(file, int32_t(f), frame);
    if (!BuildMd2VertexFrame(key, frame, f ? mesh->VertexFrames[0].Mesh : nullptr)) return false;
  }
  return true;
}

bool LoadMd2File(const char* path) {
  std::vector<uint8_t> data;
  if (!ReadImporterFile(path, data)) return false;
  const ByteView file(data.data(), data.size());
  if (!DecodeMd2(file)) return false;
  // The drawn mesh copies every corner and the first frame lists them; each frame holds its
  // vertices. A file of few vertices and many triangles still builds far more than it holds.
  const uint64_t corners = uint64_t(g_Md2.Triangles.size()) * 3;
  const uint64_t frameBytes =
      uint64_t(g_Md2.Header.VertexCount) * 24 + sizeof(FrameRecord) + sizeof(MeshRecord);
  return BuildFitsFile(corners * (32 + 2) + uint64_t(g_Md2.Header.FrameCount) * frameBytes, data.size()) &&
         BuildMd2Object(file);
}

}  // namespace

bool ConvertMd2File(const char* file, uint8_t** block, int32_t* size);
void FreeConvertedMd2(uint8_t* block);

bool ConvertMd2File(const char* file, uint8_t** block, int32_t* size) {
  *block = nullptr;
  *size = 0;
  FreeMd2State();
  if (LoadMd2File(file) && SerialiseAndDropObject(g_Md2.Object, block, size)) return true;
  FreeConvertedMd2(nullptr);
  return false;
}

void FreeConvertedMd2(uint8_t* block) {
  delete[] block;
  FreeMd2State();
}

}  // namespace engine::importers

bool ApiConvertMd2File(const char* file, uint8_t** block, int32_t* size) {
  return engine::importers::ConvertMd2File(file, block, size);
}
void ApiFreeConvertedMd2(uint8_t* block) { engine::importers::FreeConvertedMd2(block); }
