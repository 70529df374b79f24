// One Mesh data object of a .x file into a frame's MeshRecord: positions and faces (fanned into
// triangles), then what its children add (normals, texture coordinates, extra coordinate sets,
// vertex colours, materials with their texture files, skin weights), then the vertex and index
// arrays the object module draws. Once the object is built, each mesh's triangles are regrouped
// by material. Every count and index from the file is checked before it is used.
#include <algorithm>
#include <new>
#include <utility>

#include "engine/importers/xfile_importer_internal.h"
#include "engine/objects/object_api.h"

namespace engine::importers::xfile {

using objects::BoneRecord;
using objects::FrameRecord;
using objects::MeshRecord;
using objects::MultiMaterialRecord;
using objects::TextureRecord;
using platform::gfx::Material;

namespace {

constexpr uint32_t kMaxDeclElements = 64;
constexpr uint32_t kFvfDiffuse = 0x40;

// Faces (index count, then that many indices) fanned into triangles; faces of fewer than three
// indices give none. Indices at or past `limit` refuse the faces.
bool TriangulateXFaces(XValueReader& values, uint32_t limit, std::vector<uint32_t>* triangles,
                       std::vector<uint32_t>* faceMap) {
  uint32_t faceCount = 0;
  if (!values.Count(&faceCount, 1)) return false;
  triangles->clear();
  if (faceMap) faceMap->clear();
  // The count is held to the values left, so the room made stays within what the file holds.
  triangles->reserve(size_t(faceCount) * 3);
  if (faceMap) faceMap->reserve(faceCount);
  std::vector<uint32_t> corners;
  for (uint32_t face = 0; face < faceCount; ++face) {
    uint32_t n = 0;
    if (!values.Count(&n, 1)) return false;
    corners.resize(n);
    for (uint32_t& c : corners)
      if (!values.Dword(&c) || c >= limit) return false;
    for (uint32_t k = 2; k < n; ++k) {
      triangles->insert(triangles->end(), {corners[0], corners[k - 1], corners[k]});
      if (faceMap) faceMap->push_back(face);
    }
  }
  return true;
}

bool ReadXNormals(const XDataObject& object) {
  XValueReader values(object);
  uint32_t count = 0;
  if (!values.Count(&count, 3)) return false;
  auto& normals = g_XImport.Normals;
  normals.resize(size_t(count) * 3);
  if (!values.Floats(normals.data(), int(normals.size()))) return false;
  return TriangulateXFaces(values, count, &g_XImport.NormalTriangles, nullptr);
}

bool ReadXTextureCoords(const XDataObject& object) {
  XValueReader values(object);
  uint32_t count = 0;
  if (!values.Count(&count, 2)) return false;
  for (uint32_t i = 0; i < count && i < g_XImport.Vertices.size(); ++i)
    if (!values.Floats(g_XImport.Vertices[i].UV, 2)) return false;
  return true;
}

bool ReadXFvfData(const XDataObject& object) {
  XValueReader values(object);
  uint32_t fvf = 0, dwords = 0;
  if (!values.Dword(&fvf) || !values.Count(&dwords, 1)) return false;
  g_XImport.FvfKind = fvf == 770 ? 2 : 1;
  const uint32_t perVertex = fvf == 770 ? 4 : fvf == 258 ? 2 : 0;
  if (perVertex == 0) return true;
  for (uint32_t i = 0; i < g_XImport.Vertices.size() && (i + 1) * perVertex <= dwords; ++i)
    for (uint32_t k = 0; k < perVertex; ++k)
      if (!values.DwordAsFloat(&g_XImport.Vertices[i].Extra[k])) return false;
  return true;
}

bool ReadXVertexColours(const XDataObject& object) {
  XValueReader values(object);
  uint32_t count = 0;
  if (!values.Count(&count, 5)) return false;
  g_XImport.Colours.resize(count);
  for (XVertexColour& c : g_XImport.Colours)
    if (!values.Dword(&c.Vertex) || c.Vertex >= g_XImport.Vertices.size() ||
        !values.Float(&c.Red) || !values.Float(&c.Green) || !values.Float(&c.Blue) ||
        !values.Float(&c.Alpha))
      return false;
  g_XImport.HasColours = true;
  return true;
}

bool ReadXMaterial(const XDataObject& object) {
  XMaterialEntry entry{};
  XValueReader values(object);
  if (!values.Floats(entry.Face, 4) || !values.Float(&entry.Power) ||
      !values.Floats(entry.Specular, 3) || !values.Floats(entry.Emissive, 3))
    return false;
  // Only the first child can name the texture.
  if (!object.children.empty() && !object.children[0].reference &&
      IsXTemplate(object.children[0], "TextureFilename")) {
    XValueReader texture(object.children[0]);
    if (!texture.String(&entry.TextureName)) return false;
  }
  // Charged with the texture and material it becomes: a list can name one material many times.
  if (!SpendXBytes(sizeof(XMaterialEntry) + entry.TextureName.size() + sizeof(TextureRecord) +
                   sizeof(Material)))
    return false;
  g_XImport.Materials.push_back(std::move(entry));
  return true;
}

bool ReadXMaterialList(const XDataObject& object) {
  XValueReader values(object);
  uint32_t faces = 0;
  if (!values.Dword(&g_XImport.DeclaredMaterialCount) || !values.Count(&faces, 1)) return false;
  g_XImport.FaceMaterials.resize(faces);
  for (uint32_t& m : g_XImport.FaceMaterials)
    if (!values.Dword(&m)) return false;
  for (const XDataObject& child : object.children) {
    const XDataObject* material = ResolveXChild(child);
    if (!material || !IsXTemplate(*material, "Material")) break;
    if (!ReadXMaterial(*material)) return false;
  }
  return true;
}

bool ReadXSkinHeader(const XDataObject& object) {
  XValueReader values(object);
  if (!values.Dword(&g_XImport.SkinMaxWeightsPerVertex) ||
      !values.Dword(&g_XImport.SkinMaxWeightsPerFace) || !values.Dword(&g_XImport.SkinBoneCount))
    return false;
  g_XImport.HasSkinHeader = true;
  return true;
}

bool ReadXSkinWeights(const XDataObject& object) {
  XValueReader values(object);
  XSkinWeightsEntry entry;
  uint32_t count = 0;
  if (!values.String(&entry.FrameName) || !values.Count(&count, 2)) return false;
  entry.Vertices.resize(count);
  entry.Weights.resize(count);
  for (uint32_t& v : entry.Vertices)
    if (!values.Dword(&v) || v >= g_XImport.Vertices.size()) return false;
  if (!values.Floats(entry.Weights.data(), int(count)) || !values.Floats(entry.Offset, 16))
    return false;
  g_XImport.SkinWeights.push_back(std::move(entry));
  return true;
}

// DWORDs a D3DDECLTYPE occupies (FLOAT1 ... FLOAT16_4; UNUSED and unknown types none).
uint32_t DeclTypeDwords(uint32_t type) {
  static const uint8_t kDwords[] = {1, 2, 3, 4, 1, 1, 1, 2, 1, 1, 2, 1, 2, 1, 1, 1, 2};
  return type < sizeof(kDwords) ? kDwords[type] : 0;
}

// A colour element's value as red, green, blue, alpha in 0..1: four floats, or packed bytes
// (D3DCOLOR is A, R, G, B from the high byte; UBYTE4N is x, y, z, w from the low byte).
void DeclColour(uint32_t type, const uint32_t* dwords, XVertexColour* colour) {
  float rgba[4] = {1, 1, 1, 1};
  if (type == 3) {
    memcpy(rgba, dwords, 16);
  } else if (type == 4) {
    const uint32_t c = dwords[0];
    rgba[0] = float((c >> 16) & 255) / 255.0f, rgba[1] = float((c >> 8) & 255) / 255.0f;
    rgba[2] = float(c & 255) / 255.0f, rgba[3] = float(c >> 24) / 255.0f;
  } else if (type == 5 || type == 8) {
    for (int k = 0; k < 4; ++k) rgba[k] = float((dwords[0] >> (8 * k)) & 255) / 255.0f;
  }
  colour->Red = rgba[0], colour->Green = rgba[1], colour->Blue = rgba[2], colour->Alpha = rgba[3];
}

bool ReadXDeclData(const XDataObject& object) {
  XValueReader values(object);
  uint32_t elementCount = 0;
  if (!values.Count(&elementCount, 4) || elementCount > kMaxDeclElements) return false;
  struct Element {
    uint32_t Type, Method, Usage, UsageIndex;
  } elements[kMaxDeclElements];
  for (uint32_t e = 0; e < elementCount; ++e)
    if (!values.Dword(&elements[e].Type) || !values.Dword(&elements[e].Method) ||
        !values.Dword(&elements[e].Usage) || !values.Dword(&elements[e].UsageIndex))
      return false;
  uint32_t dwordCount = 0;
  if (!values.Count(&dwordCount, 1)) return false;
  std::vector<uint32_t> data(dwordCount);
  for (uint32_t& d : data)
    if (!values.Dword(&d)) return false;

  auto& vertices = g_XImport.Vertices;
  bool hasColour = false;
  for (uint32_t e = 0; e < elementCount; ++e) hasColour |= elements[e].Usage == 10;
  if (hasColour && !g_XImport.HasColours) {
    g_XImport.Colours.assign(vertices.size(), XVertexColour{0, 1, 1, 1, 1});
    for (uint32_t i = 0; i < vertices.size(); ++i) g_XImport.Colours[i].Vertex = i;
    g_XImport.HasColours = true;
  }
  size_t at = 0;
  auto asFloat = [&](size_t i) {
    float f;
    memcpy(&f, &data[i], 4);
    return f;
  };
  for (uint32_t v = 0; v < vertices.size(); ++v) {
    for (uint32_t e = 0; e < elementCount; ++e) {
      const uint32_t size = DeclTypeDwords(elements[e].Type);
      if (at + size > data.size()) return true;  // the data end here
      XWorkVertex& vertex = vertices[v];
      // Only the first of each usage: a second texture set or the specular colour must not
      // overwrite the first pair or the diffuse colour.
      switch (elements[e].UsageIndex == 0 ? elements[e].Usage : ~0u) {
        case 0:
          for (uint32_t k = 0; k < 3 && k < size; ++k) vertex.Position[k] = asFloat(at + k);
          break;
        case 3:
          for (uint32_t k = 0; k < 3 && k < size; ++k) vertex.Normal[k] = asFloat(at + k);
          break;
        case 5:
          for (uint32_t k = 0; k < 2 && k < size; ++k) vertex.UV[k] = asFloat(at + k);
          break;
        case 10:
          if (v < g_XImport.Colours.size() && (elements[e].Type != 3 || size == 4))
            DeclColour(elements[e].Type, &data[at], &g_XImport.Colours[v]);
          break;
        default:
          break;
      }
      at += size;
    }
  }
  return true;
}

// A corner's normal goes to the vertex it names; where corners of one vertex differ, the last
// wins. Normal faces that do not triangulate like the mesh's are not used.
void ApplyXNormals() {
  auto& s = g_XImport;
  if (s.NormalTriangles.size() == s.Triangles.size()) {
    for (size_t i = 0; i < s.Triangles.size(); ++i)
      memcpy(s.Vertices[s.Triangles[i]].Normal, &s.Normals[size_t(s.NormalTriangles[i]) * 3], 12);
  }
  s.Normals.clear();
  s.NormalTriangles.clear();
}

// 16-bit indices name at most 65,535 vertices, and a mesh holds at most that many indices.
bool XMeshFitsIndices(uint64_t triangles, uint64_t vertices) {
  return vertices <= 65535 && 3 * triangles <= objects::kMaxMeshIndices;
}

bool CreateXMeshRecord(FrameRecord* frame, uint32_t triangles, uint32_t vertices) {
  if (!SpendXBytes(sizeof(MeshRecord))) return false;
  MeshRecord* mesh = ApiNewMeshRecord();
  if (!mesh) return false;
  frame->Mesh = mesh;
  static const uint32_t kFvf[] = {0x112, 0x212, 0x312}, kSize[] = {32, 40, 48};
  mesh->FVF = kFvf[g_XImport.FvfKind];
  mesh->VertexSize = kSize[g_XImport.FvfKind];
  if (g_XImport.HasColours) mesh->FVF |= kFvfDiffuse, mesh->VertexSize += 4;
  mesh->VertexCount = mesh->DrawVertexCount = vertices;
  mesh->IndexCount = 3 * triangles;
  mesh->PrimitiveType = 4;
  mesh->DrawPrimitiveCount = triangles;
  const bool indexed = XMeshFitsIndices(triangles, vertices);
  const uint64_t vertexBytes = uint64_t(vertices) * mesh->VertexSize;
  if (!SpendXBytes(vertexBytes + (indexed ? 6 * uint64_t(triangles) : 0))) return false;
  mesh->Vertices = new (std::nothrow) uint8_t[size_t(vertexBytes) + 1]();
  // A mesh beyond 16-bit indices is cut into meshes within them: its triangles stay in the
  // working list until it is.
  if (indexed) mesh->Indices = new (std::nothrow) uint16_t[size_t(3) * triangles + 1]();
  return mesh->Vertices && (!indexed || mesh->Indices);
}

bool BuildXMaterials(MeshRecord* mesh) {
  auto& s = g_XImport;
  auto* perTriangle = new (std::nothrow) XMeshTriangleMaterials;
  auto* table = new (std::nothrow) XMeshMaterialTable;
  mesh->ImportAttributes = perTriangle;
  mesh->ImportMaterials = table;
  if (!perTriangle || !table) return false;
  if (!s.FaceMaterials.empty()) {
    perTriangle->Materials.resize(s.FaceMap.size());
    for (size_t t = 0; t < s.FaceMap.size(); ++t)
      perTriangle->Materials[t] = s.FaceMap[t] < s.FaceMaterials.size()
                                      ? s.FaceMaterials[s.FaceMap[t]]
                                      : s.FaceMaterials.back();
  }
  // Each material entry was charged for its texture and material when it was read.
  const uint32_t count = uint32_t(std::max<size_t>(s.Materials.size(), 1));
  if (s.Materials.empty() && !SpendXBytes(sizeof(TextureRecord) + sizeof(Material))) return false;
  mesh->TextureStages = new (std::nothrow) TextureRecord[count];
  if (!mesh->TextureStages) return false;
  for (uint32_t j = 0; j < count; ++j) objects::ConstructTextureRecord(&mesh->TextureStages[j]);
  mesh->TextureStageCount = count;
  table->Materials.assign(count, Material{});
  for (uint32_t j = 0; j < s.Materials.size(); ++j) {
    const XMaterialEntry& e = s.Materials[j];
    Material& m = table->Materials[j];
    m.diffuse = m.ambient = {e.Face[0], e.Face[1], e.Face[2], e.Face[3]};
    m.specular = {e.Specular[0], e.Specular[1], e.Specular[2], 1.0f};
    m.emissive = {e.Emissive[0], e.Emissive[1], e.Emissive[2], 1.0f};
    m.power = e.Power;
    objects::SetRecordName(mesh->TextureStages[j].Name, e.TextureName.c_str());
  }
  mesh->Material = table->Materials[0];
  mesh->UseMaterial = 1;
  return true;
}

uint8_t ColourChannel(float value) {
  if (value >= 1.0f) return 255;
  if (value <= 0.0f) return 0;
  return uint8_t(value * 255.0f + 0.5f);
}

void FillXMeshVertices(MeshRecord* mesh) {
  auto& s = g_XImport;
  const bool diffuse = (mesh->FVF & kFvfDiffuse) != 0;
  const uint32_t floats = mesh->VertexSize / 4, uv = diffuse ? 7 : 6;
  for (size_t i = 0; i < s.Vertices.size(); ++i) {
    const XWorkVertex& w = s.Vertices[i];
    float* out = reinterpret_cast<float*>(mesh->Vertices) + i * floats;
    memcpy(out, w.Position, 12);
    memcpy(out + 3, w.Normal, 12);
    if (diffuse) {
      const uint32_t white = 0xFFFFFFFFu;
      memcpy(out + 6, &white, 4);
    }
    memcpy(out + uv, w.UV, 8);
    if (s.FvfKind >= 1) memcpy(out + uv + 2, w.Extra, 8);
    if (s.FvfKind == 2) memcpy(out + uv + 4, w.Extra + 2, 8);
  }
  if (diffuse && s.HasColours) {
    for (const XVertexColour& c : s.Colours) {
      const uint32_t argb = uint32_t(ColourChannel(c.Alpha)) << 24 |
                            uint32_t(ColourChannel(c.Red)) << 16 |
                            uint32_t(ColourChannel(c.Green)) << 8 | ColourChannel(c.Blue);
      memcpy(mesh->Vertices + size_t(c.Vertex) * mesh->VertexSize + 24, &argb, 4);
    }
    s.Colours.clear();
    mesh->UseMaterial = 0;
  }
  if (mesh->Indices)
    for (size_t i = 0; i < s.Triangles.size(); ++i) mesh->Indices[i] = uint16_t(s.Triangles[i]);
}

bool BuildXBones(MeshRecord* mesh) {
  auto& s = g_XImport;
  if (!s.HasSkinHeader) return true;
  const uint32_t count = uint32_t(std::min<size_t>(s.SkinBoneCount, s.SkinWeights.size()));
  if (count == 0) return true;
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < count; ++i) bytes += 8 * uint64_t(s.SkinWeights[i].Vertices.size());
  if (!SpendXBytes(bytes)) return false;
  mesh->Bones = new (std::nothrow) BoneRecord[count];
  if (!mesh->Bones) return false;
  for (uint32_t i = 0; i < count; ++i) objects::ConstructBoneRecord(&mesh->Bones[i]);
  mesh->BoneCount = count;
  for (uint32_t i = 0; i < count; ++i) {
    const XSkinWeightsEntry& e = s.SkinWeights[i];
    BoneRecord& bone = mesh->Bones[i];
    objects::SetRecordName(bone.Name, e.FrameName.c_str());
    memcpy(&bone.OffsetMatrix.m[0][0], e.Offset, 64);
    const uint32_t n = uint32_t(e.Vertices.size());
    if (n == 0) continue;
    bone.VertexIndices = new (std::nothrow) uint32_t[n];
    bone.Weights = new (std::nothrow) float[n];
    if (!bone.VertexIndices || !bone.Weights) return false;
    bone.InfluenceCount = n;
    memcpy(bone.VertexIndices, e.Vertices.data(), size_t(n) * 4);
    memcpy(bone.Weights, e.Weights.data(), size_t(n) * 4);
  }
  return true;
}

// A piece of a mesh cut to fit 16-bit indices: the whole's vertices it takes (their numbers in
// the whole, in the piece's order) and its triangles in the piece's numbers.
struct XMeshPiece {
  std::vector<uint32_t> Vertices;
  std::vector<uint16_t> Indices;
};

// The piece as a mesh of the whole's layout and render settings, with material `slot` of the
// whole as its one material and texture, and every bone of the whole with its influences on the
// piece's vertices. `influences` lists each vertex's (bone, weight) pairs from `firstInfluence`.
MeshRecord* MakeXMeshPiece(const MeshRecord& whole, const XMeshPiece& piece, uint32_t slot,
                           const std::vector<uint32_t>& firstInfluence,
                           const std::vector<std::pair<uint32_t, float>>& influences) {
  const size_t size = whole.VertexSize, vertices = piece.Vertices.size();
  uint64_t influenceCount = 0;
  for (uint32_t v : piece.Vertices) influenceCount += firstInfluence[v + 1] - firstInfluence[v];
  if (!SpendXBytes(sizeof(MeshRecord) + sizeof(TextureRecord) + vertices * size +
                   2 * piece.Indices.size() + whole.BoneCount * sizeof(BoneRecord) +
                   8 * influenceCount))
    return nullptr;
  MeshRecord* mesh = ApiNewMeshRecord();
  if (!mesh) return nullptr;
  mesh->FVF = whole.FVF;
  mesh->VertexSize = whole.VertexSize;
  mesh->PrimitiveType = 4;
  mesh->VertexCount = mesh->DrawVertexCount = uint32_t(vertices);
  mesh->IndexCount = uint32_t(piece.Indices.size());
  mesh->DrawPrimitiveCount = mesh->IndexCount / 3;
  mesh->Vertices = new (std::nothrow) uint8_t[vertices * size + 1];
  mesh->Indices = new (std::nothrow) uint16_t[piece.Indices.size() + 1];
  mesh->TextureStages = new (std::nothrow) TextureRecord[1];
  if (!mesh->Vertices || !mesh->Indices || !mesh->TextureStages) {
    ApiDeleteMeshRecord(mesh);
    return nullptr;
  }
  for (size_t n = 0; n < vertices; ++n)
    memcpy(mesh->Vertices + n * size, whole.Vertices + size_t(piece.Vertices[n]) * size, size);
  std::copy(piece.Indices.begin(), piece.Indices.end(), mesh->Indices);
  objects::ConstructTextureRecord(&mesh->TextureStages[0]);
  objects::SetRecordName(mesh->TextureStages[0].Name, whole.TextureStages[slot].Name);
  mesh->TextureStageCount = 1;
  const auto* table = static_cast<const XMeshMaterialTable*>(whole.ImportMaterials);
  mesh->Material =
      table && slot < table->Materials.size() ? table->Materials[slot] : whole.Material;
  mesh->UseMaterial = whole.UseMaterial;
  if (whole.BoneCount == 0) return mesh;

  mesh->Bones = new (std::nothrow) BoneRecord[whole.BoneCount];
  if (!mesh->Bones) {
    ApiDeleteMeshRecord(mesh);
    return nullptr;
  }
  for (uint32_t b = 0; b < whole.BoneCount; ++b) objects::ConstructBoneRecord(&mesh->Bones[b]);
  mesh->BoneCount = whole.BoneCount;
  std::vector<uint32_t> perBone(whole.BoneCount, 0);
  for (uint32_t v : piece.Vertices)
    for (uint32_t i = firstInfluence[v]; i < firstInfluence[v + 1]; ++i)
      ++perBone[influences[i].first];
  for (uint32_t b = 0; b < whole.BoneCount; ++b) {
    BoneRecord& bone = mesh->Bones[b];
    memcpy(bone.Name, whole.Bones[b].Name, sizeof(bone.Name));
    bone.OffsetMatrix = whole.Bones[b].OffsetMatrix;
    if (perBone[b] == 0) continue;
    bone.VertexIndices = new (std::nothrow) uint32_t[perBone[b]];
    bone.Weights = new (std::nothrow) float[perBone[b]];
    if (!bone.VertexIndices || !bone.Weights) {
      ApiDeleteMeshRecord(mesh);
      return nullptr;
    }
  }
  for (uint32_t n = 0; n < vertices; ++n) {
    const uint32_t v = piece.Vertices[n];
    for (uint32_t i = firstInfluence[v]; i < firstInfluence[v + 1]; ++i) {
      BoneRecord& bone = mesh->Bones[influences[i].first];
      bone.VertexIndices[bone.InfluenceCount] = n;
      bone.Weights[bone.InfluenceCount++] = influences[i].second;
    }
  }
  return mesh;
}

// A mesh past 16-bit indices (more than 65,535 vertices, or more than 21,845 triangles) becomes
// several meshes that fit them, one material's triangles at a time: each piece takes the
// vertices its triangles name, renumbered, and every bone's influences on them, so the pieces
// skin as the whole would. The first piece stays with the frame; the others hang below it in
// frames of the mesh's name, which have no transform of their own and so move with it.
bool SplitXMesh(FrameRecord* frame, const char* name) {
  const MeshRecord& whole = *frame->Mesh;
  const auto& triangles = g_XImport.Triangles;
  const uint32_t triangleCount = uint32_t(triangles.size() / 3);
  const uint32_t materials = whole.TextureStageCount;
  const auto* perTriangle = static_cast<const XMeshTriangleMaterials*>(whole.ImportAttributes);
  // Triangles of no listed material come last, with the mesh's own material (the first).
  auto groupOf = [&](uint32_t t) {
    const uint32_t m =
        perTriangle && t < perTriangle->Materials.size() ? perTriangle->Materials[t] : 0;
    return std::min(m, materials);
  };
  std::vector<uint32_t> groupStart(materials + 2, 0), order(triangleCount);
  for (uint32_t t = 0; t < triangleCount; ++t) ++groupStart[groupOf(t) + 1];
  for (uint32_t g = 0; g <= materials; ++g) groupStart[g + 1] += groupStart[g];
  std::vector<uint32_t> placed(groupStart.begin(), groupStart.end() - 1);
  for (uint32_t t = 0; t < triangleCount; ++t) order[placed[groupOf(t)]++] = t;

  std::vector<uint32_t> firstInfluence(size_t(whole.VertexCount) + 1, 0);
  for (uint32_t b = 0; b < whole.BoneCount; ++b)
    for (uint32_t k = 0; k < whole.Bones[b].InfluenceCount; ++k)
      ++firstInfluence[size_t(whole.Bones[b].VertexIndices[k]) + 1];
  for (size_t v = 0; v < whole.VertexCount; ++v) firstInfluence[v + 1] += firstInfluence[v];
  std::vector<std::pair<uint32_t, float>> influences(firstInfluence.back());
  std::vector<uint32_t> filled(firstInfluence.begin(), firstInfluence.end() - 1);
  for (uint32_t b = 0; b < whole.BoneCount; ++b)
    for (uint32_t k = 0; k < whole.Bones[b].InfluenceCount; ++k)
      influences[filled[whole.Bones[b].VertexIndices[k]]++] = {b, whole.Bones[b].Weights[k]};

  std::vector<MeshRecord*> pieces;
  std::vector<int32_t> number(whole.VertexCount, -1);  // a whole vertex's number in the piece
  XMeshPiece piece;
  auto finish = [&](uint32_t group) {
    MeshRecord* mesh =
        MakeXMeshPiece(whole, piece, group < materials ? group : 0, firstInfluence, influences);
    if (mesh) pieces.push_back(mesh);
    for (uint32_t v : piece.Vertices) number[v] = -1;
    piece = {};
    return mesh != nullptr;
  };
  bool ok = true;
  for (uint32_t g = 0; ok && g <= materials; ++g) {
    for (uint32_t i = groupStart[g]; ok && i < groupStart[g + 1]; ++i) {
      const uint32_t* corners = &triangles[3 * size_t(order[i])];
      size_t fresh = 0;  // corners new to the piece, each counted once
      for (int k = 0; k < 3; ++k)
        fresh += number[corners[k]] < 0 && (k < 1 || corners[k] != corners[0]) &&
                 (k < 2 || corners[k] != corners[1]);
      if (piece.Indices.size() + 3 > objects::kMaxMeshIndices ||
          piece.Vertices.size() + fresh > 65535)
        ok = finish(g);
      for (int k = 0; ok && k < 3; ++k) {
        if (number[corners[k]] < 0) {
          number[corners[k]] = int32_t(piece.Vertices.size());
          piece.Vertices.push_back(corners[k]);
        }
        piece.Indices.push_back(uint16_t(number[corners[k]]));
      }
    }
    if (ok && !piece.Indices.empty()) ok = finish(g);
  }
  if (ok && pieces.empty()) ok = finish(0);  // a mesh of vertices alone keeps an empty mesh
  if (!ok) {
    for (MeshRecord* mesh : pieces) ApiDeleteMeshRecord(mesh);
    return false;
  }
  ApiDeleteMeshRecord(frame->Mesh);
  frame->Mesh = pieces[0];
  for (size_t i = 1; i < pieces.size(); ++i) {
    FrameRecord* below = AddXFrame(frame, name);
    if (!below) {
      for (size_t j = i; j < pieces.size(); ++j) ApiDeleteMeshRecord(pieces[j]);
      return false;
    }
    below->Mesh = pieces[i];
  }
  return true;
}

void GroupXMeshByMaterial(MeshRecord* mesh) {
  auto* table = static_cast<XMeshMaterialTable*>(mesh->ImportMaterials);
  auto* perTriangle = static_cast<XMeshTriangleMaterials*>(mesh->ImportAttributes);
  const uint32_t count = mesh->TextureStageCount;
  bool group = count > 1;
  if (group) {
    bool same = true, allEmpty = true;
    for (uint32_t j = 0; j < count; ++j) {
      same &= strcmp(mesh->TextureStages[j].Name, mesh->TextureStages[0].Name) == 0;
      allEmpty &= mesh->TextureStages[j].Name[0] == 0;
    }
    if (same && !allEmpty) {
      // One texture for the whole mesh: the copies collapse into the first.
      for (uint32_t j = 1; j < count; ++j) objects::ReleaseTextureRecord(&mesh->TextureStages[j]);
      mesh->TextureStageCount = 1;
      group = false;
    }
  }
  if (group && mesh->Indices && mesh->IndexCount > 0 && table) {
    const uint32_t triangles = mesh->IndexCount / 3;
    auto* ranges = new (std::nothrow) MultiMaterialRecord[count]();
    auto* indices = new (std::nothrow) uint16_t[mesh->IndexCount];
    if (ranges && indices) {
      auto materialOf = [&](uint32_t t) -> uint32_t {
        return perTriangle && t < perTriangle->Materials.size() ? perTriangle->Materials[t] : 0;
      };
      uint32_t written = 0;
      for (uint32_t j = 0; j < count; ++j) {
        MultiMaterialRecord& range = ranges[j];
        range.StartIndex = written;
        for (uint32_t t = 0; t < triangles; ++t)
          if (materialOf(t) == j)
            for (int k = 0; k < 3; ++k) indices[written++] = mesh->Indices[3 * t + k];
        range.IndexCount = written - range.StartIndex;
        range.PrimitiveCount = range.IndexCount / 3;
        objects::SetRecordName(range.Name, mesh->TextureStages[j].Name);
        range.Material = j < table->Materials.size() ? table->Materials[j] : Material{};
      }
      // Triangles of no listed material keep their place after every range.
      for (uint32_t t = 0; t < triangles; ++t)
        if (materialOf(t) >= count)
          for (int k = 0; k < 3; ++k) indices[written++] = mesh->Indices[3 * t + k];
      delete[] mesh->Indices;
      mesh->Indices = indices;
      mesh->MultiMaterials = ranges;
      mesh->MultiMaterialCount = count;
      mesh->UsesMultiMaterials = 1;
    } else {
      delete[] ranges;
      delete[] indices;
    }
  }
  delete mesh->ImportMaterials;
  delete mesh->ImportAttributes;
  mesh->ImportMaterials = mesh->ImportAttributes = nullptr;
}

void GroupFrames(FrameRecord* frame, int depth) {
  for (; frame; frame = frame->Sibling) {
    if (frame->Mesh) GroupXMeshByMaterial(frame->Mesh);
    if (depth < kMaxXWalkDepth) GroupFrames(frame->Child, depth + 1);
  }
}

}  // namespace

void ClearXMeshWork() {
  auto& s = g_XImport;
  s.Vertices.clear();
  s.Triangles.clear();
  s.FaceMap.clear();
  s.Normals.clear();
  s.NormalTriangles.clear();
  s.Colours.clear();
  s.HasColours = false;
  s.FvfKind = 0;
  s.FaceMaterials.clear();
  s.DeclaredMaterialCount = 0;
  s.Materials.clear();
  s.HasSkinHeader = false;
  s.SkinMaxWeightsPerVertex = s.SkinMaxWeightsPerFace = s.SkinBoneCount = 0;
  s.SkinWeights.clear();
}

bool ReadXMesh(const XDataObject& object, FrameRecord* frame) {
  auto& s = g_XImport;
  if (!s.Device) return false;
  ClearXMeshWork();
  XValueReader values(object);
  uint32_t vertexCount = 0;
  if (!values.Count(&vertexCount, 3)) return false;
  s.Vertices.assign(vertexCount, XWorkVertex{});
  for (XWorkVertex& v : s.Vertices)
    if (!values.Floats(v.Position, 3)) return false;
  if (!TriangulateXFaces(values, vertexCount, &s.Triangles, &s.FaceMap)) return false;
  if (s.Triangles.size() / 3 > 0x7FFFFFFFu / 3) return false;

  for (const XDataObject& child : object.children) {
    if (child.reference) break;  // only data objects belong to the mesh
    bool ok = true;
    if (IsXTemplate(child, "MeshNormals"))
      ok = ReadXNormals(child);
    else if (IsXTemplate(child, "MeshTextureCoords"))
      ok = ReadXTextureCoords(child);
    else if (IsXTemplate(child, "FVFData"))
      ok = ReadXFvfData(child);
    else if (IsXTemplate(child, "MeshVertexColors"))
      ok = ReadXVertexColours(child);
    else if (IsXTemplate(child, "MeshMaterialList"))
      ok = ReadXMaterialList(child);
    else if (IsXTemplate(child, "XSkinMeshHeader"))
      ok = ReadXSkinHeader(child);
    else if (IsXTemplate(child, "SkinWeights"))
      ok = ReadXSkinWeights(child);
    else if (IsXTemplate(child, "DeclData"))
      ok = ReadXDeclData(child);
    if (!ok) return false;
  }
  ApplyXNormals();
  const uint32_t triangles = uint32_t(s.Triangles.size() / 3);
  if (!CreateXMeshRecord(frame, triangles, vertexCount)) return false;
  MeshRecord* mesh = frame->Mesh;
  if (!BuildXMaterials(mesh)) return false;
  FillXMeshVertices(mesh);
  if (!BuildXBones(mesh)) return false;
  if (!mesh->Indices && !SplitXMesh(frame, XDataName(object))) return false;
  s.Materials.clear();
  return true;
}

void GroupXMeshesByMaterial(FrameRecord* root) { GroupFrames(root, 0); }

}  // namespace engine::importers::xfile
