// The meshes of a .x file, found in the tree of data objects that the .x reader makes of it
// (xfile_data.h). The file comes from outside, so every count is checked against the numbers
// that are really there and every index against what it names.
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/gfxutil/maths.h"
#include "platform/gfxutil/mesh.h"
#include "platform/gfxutil/xfile_data.h"
#include "platform/gfxutil/xfile_mesh.h"
#include "platform/win/files.h"

namespace platform::gfxutil {

namespace gfx = platform::gfx;

namespace {

using XNode = XDataObject;

// ---- Meshes -------------------------------------------------------------------------------------

// Reads numbers of a body in order, refusing anything missing or out of range.
class NumberReader {
 public:
  // Keeps a reference, so the number list must outlive the reader. Here each list belongs to a
  // node of the parsed tree, which stands until the whole parse is over.
  explicit NumberReader(const std::vector<double>& numbers) : numbers_(numbers) {}
  bool Float(float* value) {
    if (at_ >= numbers_.size()) return false;
    *value = float(numbers_[at_++]);
    return true;
  }
  // Reads a whole number from 0 to limit. NaN fails because it never equals its own floor, and
  // infinity fails against the limit, so both are refused before the cast to an integer. A refused
  // number is consumed all the same, which does not matter because callers give up on the first
  // false.
  bool Count(uint32_t* value, uint64_t limit) {
    if (at_ >= numbers_.size()) return false;
    const double n = numbers_[at_++];
    if (n < 0 || n != std::floor(n) || n > double(limit)) return false;
    *value = uint32_t(n);
    return true;
  }
  // Callers use this as the limit of a count, so a huge count in a short file is refused before a
  // vector is resized to it.
  size_t Left() const { return numbers_.size() - at_; }

 private:
  const std::vector<double>& numbers_;
  size_t at_ = 0;
};

// The corners of one polygon as indices into the mesh's own position and normal lists. `normals`
// is either empty or as long as `positions`, and corner k of one belongs to corner k of the other.
struct Face {
  std::vector<uint32_t> positions;
  std::vector<uint32_t> normals;
};

// Looks at direct children and takes the first match, so a second block of the same type is
// ignored. The pointer leads into the tree and is good while the tree stands.
const XNode* Child(const XNode& node, std::string_view type) {
  for (const XNode& child : node.children)
    if (IsXTemplate(child, type)) return &child;
  return nullptr;
}

// The clamp comes before the cast because converting an out-of-range float to a byte is undefined.
// 0.5 gives 127.5, rounded to 128; 1.5 ends as 255 and -0.2 as 0.
uint8_t ColourByte(float value) {
  const float scaled = std::round(value * 255.0f);
  return uint8_t(scaled < 0.0f ? 0.0f : scaled > 255.0f ? 255.0f : scaled);
}

// Every vertex carries all four parts while meshes are gathered; the parts no mesh had are
// dropped at the end. A layout holds only when every mesh gives the same one.
struct Gathered {
  // While gathering, its normals, texture coordinates and colours are kept as long as its
  // positions, so one index fits all four even when meshes with and without a part are mixed.
  XFileMesh mesh;
  bool normals = false, texCoords = false, colours = false;
  // `layoutsAgree` starts true and is only ever and-ed, so one mesh that differs turns it off for
  // good. `firstMesh` marks the mesh whose layout the others are compared with.
  bool firstMesh = true, layoutsAgree = true;
};

// ---- Vertex layouts (DeclData) --------------------------------------------------------------

struct MeshLayout {
  std::vector<gfx::VertexElement> elements;  // packed, the end marker last
  uint32_t size = 0;
  size_t firstFileElement = 0;  // the elements before it come from the standard blocks
  uint32_t fileStride = 0;      // bytes of DeclData per vertex
  std::vector<uint32_t> data;   // DeclData's DWORDs, fileStride / 4 per vertex
};

// Compares the elements byte by byte, offsets and end marker included. The test for empty lists
// keeps a possibly null data() away from memcmp.
bool SameElements(const std::vector<gfx::VertexElement>& a,
                  const std::vector<gfx::VertexElement>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(gfx::VertexElement)) == 0);
}

// DeclData's elements (type, method, usage, usage index; no offsets, the data is packed) after
// the parts of the standard blocks it does not give itself.
bool ReadMeshLayout(const XNode& node, uint32_t vertexCount, bool normals, bool colours,
                    bool texCoords, MeshLayout* layout) {
  NumberReader n(node.numbers);
  // One less than the longest declaration, which leaves room for the end marker. The file's own
  // count is held to it here, and the total is checked again once the standard parts are added.
  constexpr uint32_t kMostElements = gfx::kMaxDeclLength - 1;
  uint32_t count = 0;
  if (!n.Count(&count, kMostElements)) return false;
  std::vector<gfx::VertexElement> file(count);
  for (gfx::VertexElement& e : file) {
    uint32_t type, method, usage, index;
    if (!n.Count(&type, gfx::kDeclFloat16x4) || !n.Count(&method, 255) ||
        !n.Count(&usage, gfx::kDeclUsageSample) || !n.Count(&index, 255))
      return false;
    e = {0, 0, uint8_t(type), uint8_t(method), uint8_t(usage), uint8_t(index)};
  }
  auto gives = [&](uint32_t usage, uint32_t index) {
    for (const gfx::VertexElement& e : file)
      if (e.usage == usage && e.usageIndex == index) return true;
    return false;
  };
  std::vector<gfx::VertexElement>& out = layout->elements;
  auto add = [&](uint8_t type, uint8_t usage) { out.push_back({0, 0, type, 0, usage, 0}); };
  // A pre-transformed position counts as a position too, so no second one is put in front of it.
  if (!gives(gfx::kDeclUsagePosition, 0) && !gives(gfx::kDeclUsagePositionT, 0))
    add(gfx::kDeclFloat3, gfx::kDeclUsagePosition);
  if (normals && !gives(gfx::kDeclUsageNormal, 0)) add(gfx::kDeclFloat3, gfx::kDeclUsageNormal);
  if (colours && !gives(gfx::kDeclUsageColor, 0)) add(gfx::kDeclColor, gfx::kDeclUsageColor);
  if (texCoords && !gives(gfx::kDeclUsageTexCoord, 0))
    add(gfx::kDeclFloat2, gfx::kDeclUsageTexCoord);
  layout->firstFileElement = out.size();
  out.insert(out.end(), file.begin(), file.end());
  if (out.size() > kMostElements) return false;
  // Offsets are the running sum of the sizes. If a mesh has normals and DeclData gives just a
  // three-float tangent, the list is position at 0, normal at 12 and tangent at 24: size 36,
  // firstFileElement 2, fileStride 12.
  for (size_t e = 0; e < out.size(); ++e) {
    out[e].offset = uint16_t(layout->size);
    layout->size += DeclTypeSize(out[e].type);
    if (e >= layout->firstFileElement) layout->fileStride += DeclTypeSize(out[e].type);
  }
  out.push_back(gfx::kDeclEnd);

  uint32_t dwords = 0;
  // The data must cover the vertices exactly: 4 vertices of stride 12 need 12 DWORDs.
  // AppendLayoutVertices relies on this when it indexes the data by source position without a
  // check. The products are taken in 64 bits so they cannot wrap.
  if (!n.Count(&dwords, n.Left()) ||
      uint64_t(dwords) * 4 != uint64_t(vertexCount) * layout->fileStride)
    return false;
  layout->data.resize(dwords);
  for (uint32_t& d : layout->data)
    if (!n.Count(&d, 0xFFFFFFFFu)) return false;
  return true;
}

bool IsIdentity(const gfx::Matrix& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
  return true;
}

// The bytes of output vertices [first, end) in the layout: the standard parts from the gathered
// arrays, DeclData's values of the position each came from. Under a frame's transform DeclData's
// positions move as points and its normals, tangents and binormals turn as directions; a vertex
// split off for another normal takes that normal.
void AppendLayoutVertices(const MeshLayout& layout, const std::vector<uint32_t>& sources,
                          uint32_t first, uint32_t splitFrom, const gfx::Matrix& world,
                          XFileMesh& mesh) {
  // Without a real transform the file's values are left alone. Turning and normalising them anyway
  // could change their last bits and break the exact round trip.
  const bool moved = !IsIdentity(world);
  for (uint32_t i = first; i < mesh.positions.size(); ++i) {
    const size_t at = mesh.vertices.size();
    mesh.vertices.resize(at + layout.size);
    uint8_t* vertex = mesh.vertices.data() + at;
    // DeclData's elements are packed at the end of the vertex, so one copy fills them all; with
    // size 36 and stride 12 it starts at byte 24. The loop below then fills the standard parts and
    // adjusts some of the copied values in place.
    std::memcpy(vertex + layout.size - layout.fileStride,
                layout.data.data() + size_t(sources[i - first]) * (layout.fileStride / 4),
                layout.fileStride);
    for (size_t e = 0; e + 1 < layout.elements.size(); ++e) {
      const gfx::VertexElement& element = layout.elements[e];
      uint8_t* value = vertex + element.offset;
      if (e < layout.firstFileElement) {
        switch (element.usage) {
          case gfx::kDeclUsagePosition: std::memcpy(value, &mesh.positions[i], 12); break;
          case gfx::kDeclUsageNormal: std::memcpy(value, &mesh.normals[i], 12); break;
          case gfx::kDeclUsageColor: std::memcpy(value, &mesh.colours[i], 4); break;
          default: std::memcpy(value, &mesh.texCoords[i], 8); break;
        }
        continue;
      }
      const bool direction = element.usage == gfx::kDeclUsageNormal ||
                             element.usage == gfx::kDeclUsageTangent ||
                             element.usage == gfx::kDeclUsageBinormal;
      const bool point = element.usage == gfx::kDeclUsagePosition;
      const bool threeFloats =
          element.type == gfx::kDeclFloat3 || (point && element.type == gfx::kDeclFloat4);
      // Elements with another usage index or a packed type keep the file's bytes, even under a
      // moving frame. For a four-float position the first three floats are changed and w stays as
      // it was.
      if (element.usageIndex != 0 || !threeFloats) continue;
      // The gathered normal was already turned and normalised by addVertex, so it is copied as it
      // is and not transformed a second time.
      if (i >= splitFrom && element.usage == gfx::kDeclUsageNormal) {
        std::memcpy(value, &mesh.normals[i], 12);
      } else if (moved && (point || direction)) {
        gfx::Vector3 v, turned;
        std::memcpy(&v, value, 12);
        if (point) {
          Vec3TransformCoord(&turned, &v, &world);
        } else {
          Vec3TransformNormal(&turned, &v, &world);
          Vec3Normalize(&turned, &turned);
        }
        std::memcpy(value, &turned, 12);
      }
    }
  }
}

// Adds one mesh to the gathered arrays, with `world` applied to its positions and normals. The
// blocks are read and checked before the first vertex is added, so bad input returns false with
// the arrays as they were.
bool AddMesh(const XNode& node, const gfx::Matrix& world, Gathered& out) {
  NumberReader n(node.numbers);
  uint32_t vertexCount = 0, faceCount = 0;
  if (!n.Count(&vertexCount, n.Left() / 3)) return false;
  std::vector<gfx::Vector3> positions(vertexCount);
  for (gfx::Vector3& p : positions)
    if (!n.Float(&p.x) || !n.Float(&p.y) || !n.Float(&p.z)) return false;
  if (!n.Count(&faceCount, n.Left())) return false;
  std::vector<Face> faces(faceCount);
  for (Face& face : faces) {
    uint32_t corners = 0;
    if (!n.Count(&corners, n.Left())) return false;
    face.positions.resize(corners);
    // With no vertices, vertexCount - 1 would wrap to the largest value and let any index through,
    // so that case is refused separately.
    for (uint32_t& index : face.positions)
      if (!n.Count(&index, vertexCount ? vertexCount - 1 : 0) || vertexCount == 0) return false;
  }

  std::vector<gfx::Vector3> normals;
  if (const XNode* normalNode = Child(node, "MeshNormals")) {
    NumberReader m(normalNode->numbers);
    uint32_t normalCount = 0, normalFaces = 0;
    if (!m.Count(&normalCount, m.Left() / 3)) return false;
    normals.resize(normalCount);
    for (gfx::Vector3& v : normals)
      if (!m.Float(&v.x) || !m.Float(&v.y) || !m.Float(&v.z)) return false;
    // MeshNormals has its own face list. It must match the mesh's faces in number and in corners
    // per face, since the two are paired by position in the list.
    if (!m.Count(&normalFaces, m.Left()) || normalFaces != faceCount) return false;
    for (Face& face : faces) {
      uint32_t corners = 0;
      if (!m.Count(&corners, m.Left()) || corners != face.positions.size()) return false;
      face.normals.resize(corners);
      for (uint32_t& index : face.normals)
        if (normalCount == 0 || !m.Count(&index, normalCount - 1)) return false;
    }
  }
  std::vector<gfx::Vector2> texCoords;
  if (const XNode* uvNode = Child(node, "MeshTextureCoords")) {
    NumberReader t(uvNode->numbers);
    uint32_t count = 0;
    if (!t.Count(&count, t.Left() / 2) || count != vertexCount) return false;
    texCoords.resize(count);
    for (gfx::Vector2& uv : texCoords)
      if (!t.Float(&uv.x) || !t.Float(&uv.y)) return false;
  }
  std::vector<uint32_t> colours;
  if (const XNode* colourNode = Child(node, "MeshVertexColors")) {
    NumberReader c(colourNode->numbers);
    uint32_t count = 0;
    // Unlike texture coordinates, colours come with a vertex index and need not cover each vertex:
    // those not named stay opaque white, and a repeated index takes the last colour. An entry is
    // five numbers, the index and then red, green, blue, alpha; 1, 0.5, 0, 1 becomes 0xFFFF8000.
    if (!c.Count(&count, c.Left() / 5)) return false;
    colours.assign(vertexCount, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t index = 0;
      float r, g, b, a;
      if (vertexCount == 0 || !c.Count(&index, vertexCount - 1) || !c.Float(&r) || !c.Float(&g) ||
          !c.Float(&b) || !c.Float(&a))
        return false;
      colours[index] = uint32_t(ColourByte(a)) << 24 | uint32_t(ColourByte(r)) << 16 |
                       uint32_t(ColourByte(g)) << 8 | ColourByte(b);
    }
  }

  // Read after the other blocks, because which standard parts go in front of DeclData's elements
  // depends on which of them the mesh has.
  MeshLayout layout;
  const XNode* layoutNode = Child(node, "DeclData");
  if (layoutNode && !ReadMeshLayout(*layoutNode, vertexCount, !normals.empty(), !colours.empty(),
                                    !texCoords.empty(), &layout))
    return false;

  // Output vertices: one per position, in the file's order; a position that a face gives
  // another normal than its first one gets a further vertex for that pair, after the others.
  XFileMesh& mesh = out.mesh;
  std::vector<uint32_t> sources;  // the position each output vertex of this mesh came from
  const uint32_t base = uint32_t(mesh.positions.size());
  // Cannot clash with a real normal, whose index is at most normalCount - 1 and so below this
  // value.
  constexpr uint32_t kNoNormal = 0xFFFFFFFFu;
  std::vector<uint32_t> firstNormal(vertexCount, kNoNormal);
  std::unordered_map<uint64_t, uint32_t> split;
  // Appends to the four gathered arrays and to `sources` together; they must grow in step, as a
  // vertex number indexes them all.
  auto addVertex = [&](uint32_t p, uint32_t normal) {
    gfx::Vector3 position, direction = {0, 0, 0};
    Vec3TransformCoord(&position, &positions[p], &world);
    if (normal != kNoNormal) {
      Vec3TransformNormal(&direction, &normals[normal], &world);
      Vec3Normalize(&direction, &direction);
    }
    mesh.positions.push_back(position);
    mesh.normals.push_back(direction);
    mesh.texCoords.push_back(texCoords.empty() ? gfx::Vector2{0, 0} : texCoords[p]);
    mesh.colours.push_back(colours.empty() ? 0xFFFFFFFFu : colours[p]);
    sources.push_back(p);
  };
  for (uint32_t p = 0; p < vertexCount; ++p) addVertex(p, kNoNormal);
  // Suppose faces use position 5 with normals 2, 7, 2, 7. The first use gives normal 2 to vertex
  // base + 5, the second appends a vertex for normal 7, the third returns base + 5 and the fourth
  // finds the appended one in `split`. Normals are told apart by index, so equal values at two
  // indices still split.
  auto vertexFor = [&](uint32_t p, uint32_t normal) -> uint32_t {
    if (normal == kNoNormal) return base + p;
    if (firstNormal[p] == kNoNormal) {
      firstNormal[p] = normal;
      Vec3TransformNormal(&mesh.normals[base + p], &normals[normal], &world);
      Vec3Normalize(&mesh.normals[base + p], &mesh.normals[base + p]);
    }
    if (firstNormal[p] == normal) return base + p;
    const uint64_t key = uint64_t(p) << 32 | normal;
    const auto found = split.find(key);
    if (found != split.end()) return found->second;
    const uint32_t index = uint32_t(mesh.positions.size());
    addVertex(p, normal);
    split.emplace(key, index);
    return index;
  };
  for (const Face& face : faces) {
    const bool hasNormal = !face.normals.empty();
    // Corner 0 is shared by all triangles of a face: five corners give (0,1,2), (0,2,3) and
    // (0,3,4).
    for (size_t k = 2; k < face.positions.size(); ++k) {  // fans; faces of 1 or 2 are dropped
      for (size_t corner : {size_t(0), k - 1, k})
        mesh.indices.push_back(
            vertexFor(face.positions[corner], hasNormal ? face.normals[corner] : kNoNormal));
    }
  }
  out.normals |= !normals.empty();
  out.texCoords |= !texCoords.empty();
  out.colours |= !colours.empty();

  if (out.firstMesh) {
    mesh.declaration = layout.elements;
    mesh.vertexSize = layout.size;
  }
  // A mesh without DeclData also ends the agreement, even when it comes first.
  out.layoutsAgree &= layoutNode && SameElements(mesh.declaration, layout.elements);
  out.firstMesh = false;
  // Runs after the faces, since they create the split vertices. Those start at base + vertexCount,
  // which is passed as splitFrom.
  if (out.layoutsAgree)
    AppendLayoutVertices(layout, sources, base, base + vertexCount, world, mesh);
  return true;
}

// Numbers fill the matrix row by row, so number 13 lands in m[3][1]. Any beyond the sixteenth are
// ignored.
bool Matrix16(const XNode& node, gfx::Matrix* m) {
  if (node.numbers.size() < 16) return false;
  for (int i = 0; i < 16; ++i) m->m[i / 4][i % 4] = float(node.numbers[size_t(i)]);
  return true;
}

// Frames place their meshes (and their child frames') by their transform.
bool CollectMeshes(const XNode& node, const gfx::Matrix& parent, Gathered& out, bool* found) {
  if (IsXTemplate(node, "Mesh")) {
    *found = true;
    return AddMesh(node, parent, out);
  }
  // Objects of other types are passed over with success, and their children are not searched.
  if (!IsXTemplate(node, "Frame")) return true;
  gfx::Matrix local, world;
  MatrixIdentity(&local);
  if (const XNode* transform = Child(node, "FrameTransformMatrix"))
    if (!Matrix16(*transform, &local)) return false;
  // The local transform stands on the left, so it acts first and the parent's after it, as
  // Direct3D's row vectors need. Swapping the two would misplace meshes in nested frames.
  MatrixMultiply(&world, &local, &parent);
  for (const XNode& child : node.children)
    if (!CollectMeshes(child, world, out, found)) return false;
  return true;
}

}  // namespace

// Everything is gathered in a local object and moved to the caller at the very end, which is what
// leaves `mesh` untouched on each failing return.
bool ParseXFileMesh(std::string_view text, XFileMesh* mesh) {
  XFileData root;
  if (!ParseXFileData(text, &root)) return false;
  Gathered gathered;
  gfx::Matrix identity;
  MatrixIdentity(&identity);
  bool found = false;
  for (const XNode& node : root.objects)
    if (!CollectMeshes(node, identity, gathered, &found)) return false;
  if (!found) return false;

  XFileMesh& result = gathered.mesh;
  result.fvf = gfx::kFvfXyz;
  if (gathered.normals)
    result.fvf |= gfx::kFvfNormal;
  else
    result.normals.clear();
  if (gathered.colours)
    result.fvf |= gfx::kFvfDiffuse;
  else
    result.colours.clear();
  if (gathered.texCoords)
    result.fvf |= gfx::kFvfTex1;
  else
    result.texCoords.clear();
  // At least one mesh was found by now, so agreement means there is a real declaration with its
  // end marker. The code worked out from it replaces the flags set above.
  if (gathered.layoutsAgree) {
    FVFFromDeclarator(result.declaration.data(), &result.fvf);  // 0 when no code fits
  } else {
    result.declaration.clear();
    result.vertexSize = 0;
    result.vertices.clear();
  }
  *mesh = std::move(result);
  return true;
}

bool LoadMeshFromXFile(std::string_view fileName, XFileMesh* mesh) {
  std::vector<uint8_t> bytes;
  if (fileName.empty() || !platform::win::ReadWholeFile(fileName, bytes)) return false;
  // The view points into `bytes` and carries its length, so binary files with zero bytes pass
  // whole. The parsed mesh owns its arrays, so nothing in it refers to the buffer afterwards.
  return ParseXFileMesh(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        mesh);
}

}  // namespace platform::gfxutil
