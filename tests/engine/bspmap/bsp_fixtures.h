// Fixtures of the map tests: zip archives built in memory (stored or deflated members, or any
// raw member bytes), temporary folders, and a small hand-built BSP map: a floor and one wall.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/map_view/map_checks.h"
#include "engine/bspmap/bsp_world_module.h"

namespace bsp_test {

namespace fs = std::filesystem;
using namespace engine::bspmap;

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Raw deflate of `data` (no zlib header), as zip members hold it.
inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int level = 9) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&s, uLong(data.size())) + 16);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = uInt(data.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

struct ZipMember {
  ZipMember(std::string n, std::vector<uint8_t> d, uint16_t m = 8, std::vector<uint8_t> p = {})
      : name(std::move(n)), data(std::move(d)), method(m), packed(std::move(p)) {}
  std::string name;
  std::vector<uint8_t> data;    // the uncompressed bytes
  uint16_t method;              // 0 stored, 8 deflated; others store `packed` as given
  std::vector<uint8_t> packed;  // for other methods: the compressed bytes
  uint16_t flags = 0;
};

// A whole zip archive: local headers and data, the central directory and the end record.
inline std::vector<uint8_t> BuildZip(const std::vector<ZipMember>& members,
                                     const std::string& comment = "") {
  std::vector<uint8_t> file, directory;
  for (const ZipMember& m : members) {
    std::vector<uint8_t> packed = m.method == 0 ? m.data : m.method == 8 ? Deflate(m.data) : m.packed;
    const uint32_t crc = uint32_t(crc32(0, m.data.data(), uInt(m.data.size())));
    const uint32_t offset = uint32_t(file.size());
    Put32(file, 0x04034b50);
    Put16(file, 20);
    Put16(file, m.flags);
    Put16(file, m.method);
    Put32(file, 0);
    Put32(file, crc);
    Put32(file, uint32_t(packed.size()));
    Put32(file, uint32_t(m.data.size()));
    Put16(file, uint16_t(m.name.size()));
    Put16(file, 0);
    file.insert(file.end(), m.name.begin(), m.name.end());
    file.insert(file.end(), packed.begin(), packed.end());
    Put32(directory, 0x02014b50);
    Put16(directory, 20);
    Put16(directory, 20);
    Put16(directory, m.flags);
    Put16(directory, m.method);
    Put32(directory, 0);
    Put32(directory, crc);
    Put32(directory, uint32_t(packed.size()));
    Put32(directory, uint32_t(m.data.size()));
    Put16(directory, uint16_t(m.name.size()));
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put32(directory, 0);
    Put32(directory, offset);
    directory.insert(directory.end(), m.name.begin(), m.name.end());
  }
  const uint32_t directoryOffset = uint32_t(file.size());
  file.insert(file.end(), directory.begin(), directory.end());
  Put32(file, 0x06054b50);
  Put16(file, 0);
  Put16(file, 0);
  Put16(file, uint16_t(members.size()));
  Put16(file, uint16_t(members.size()));
  Put32(file, uint32_t(directory.size()));
  Put32(file, directoryOffset);
  Put16(file, uint16_t(comment.size()));
  file.insert(file.end(), comment.begin(), comment.end());
  return file;
}

inline void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A fresh folder under the temporary folder, removed again at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "korvex_bsp_XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// The installed game archives, seen through a temporary folder (the file layer takes absolute
// names under the program's own folders only). `names` picks the archives; empty takes all.
constexpr const char* kGameFolder = "/usr/share/games/openarena/baseoa";
inline void LinkGameArchives(const TempFolder& folder, const std::vector<std::string>& names = {}) {
  for (const auto& entry : fs::directory_iterator(kGameFolder)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".pk3") continue;
    if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
    fs::create_symlink(entry.path(), folder.path() / name);
  }
}

// The shader scripts of every game archive: they give the maps' faces their solid and nonsolid
// flags. A suite loads them once and lets them go with the map and the archive table.
inline void LoadGameShaderScripts() {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(kGameFolder, ignored))
    if (entry.path().extension() == ".pk3") LoadShaderScripts(entry.path().c_str());
}
inline void ReleaseGameMapState() {
  ReleaseBSPMap();
  ClearShaderList();
  ReleasePk3ArchiveTable();
}

using map_checks::PlayerStart;
using map_checks::PlayerStarts;

// ---- A small map: a floor at map z = 0 and a wall at map x = 300, both polygons ----------------
struct MapBuilder {
  std::vector<BSPFileTexture> textures;
  std::vector<BSPFilePlane> planes;
  std::vector<BSPFileNode> nodes;
  std::vector<BSPFileLeaf> leaves;
  std::vector<int32_t> leafFaces;
  std::vector<BSPFileFace> faces;
  std::vector<BSPFileVertex> vertices;
  std::vector<int32_t> meshVertices;
  std::vector<uint8_t> lightmaps;
  std::vector<uint8_t> visibility;
  std::vector<int32_t> models;       // 10 words each; empty: no models lump
  std::vector<int32_t> brushes;      // first side, side count, texture
  std::vector<int32_t> brushSides;   // plane, texture
  int32_t version = 46;

  int AddTexture(const char* name) {
    BSPFileTexture t{};
    std::strncpy(t.name, name, sizeof t.name - 1);
    textures.push_back(t);
    return int(textures.size()) - 1;
  }
  // A four-cornered polygon face with the given normal, corners given around its edge. It is
  // stored as the map compiler stores it: corners 0, 1, 3, 2 with the triangles (0, 1, 2) and
  // (2, 1, 3) in the mesh vertices, so a fan of the stored corners would miss half the quad.
  int AddQuad(int texture, const float corners[4][3], const float normal[3], int lightmap = -1) {
    BSPFileFace f{};
    f.texture = texture;
    f.kind = kFacePolygon;
    f.firstVertex = int32_t(vertices.size());
    f.vertexCount = 4;
    f.firstMeshVertex = int32_t(meshVertices.size());
    f.meshVertexCount = 6;
    f.lightmap = lightmap;
    std::memcpy(f.normal, normal, sizeof f.normal);
    constexpr int kStoredCorner[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
      BSPFileVertex v{};
      std::memcpy(v.position, corners[kStoredCorner[i]], sizeof v.position);
      std::memcpy(v.normal, normal, sizeof v.normal);
      v.texture[0] = float(i & 1);
      v.texture[1] = float(i >> 1);
      v.colour[0] = v.colour[1] = v.colour[2] = v.colour[3] = 255;
      vertices.push_back(v);
    }
    for (int32_t index : {0, 1, 2, 2, 1, 3}) meshVertices.push_back(index);
    faces.push_back(f);
    return int(faces.size()) - 1;
  }
  // A box brush from `lo` to `hi` (map units) whose contents are the texture's `contents`,
  // and a world model holding every face and brush.
  void AddBoxBrush(const char* texture, int32_t contents, const float lo[3], const float hi[3]) {
    const int t = AddTexture(texture);
    textures[size_t(t)].contents = contents;
    brushes.insert(brushes.end(), {int32_t(brushSides.size() / 2), 6, t});
    for (int axis = 0; axis < 3; ++axis)
      for (const float sign : {1.0f, -1.0f}) {
        BSPFilePlane plane{{0, 0, 0}, sign > 0 ? hi[axis] : -lo[axis]};
        plane.normal[axis] = sign;
        brushSides.insert(brushSides.end(), {int32_t(planes.size()), t});
        planes.push_back(plane);
      }
    models.assign(10, 0);
    models[7] = int32_t(faces.size());
    models[9] = int32_t(brushes.size() / 3);
  }
  // A solid box brush (contents 1) from `lo` to `hi` (map units) with its six sides as faces of
  // the texture `texture`, as the map compiler leaves a box standing in a room.
  void AddSolidBox(int texture, const float lo[3], const float hi[3]) {
    for (int axis = 0; axis < 3; ++axis)
      for (const int side : {0, 1}) {
        const int b = (axis + 1) % 3, c = (axis + 2) % 3;
        float normal[3] = {0, 0, 0};
        normal[axis] = side ? 1.0f : -1.0f;
        float corners[4][3];
        const float bs[4] = {lo[b], lo[b], hi[b], hi[b]}, cs[4] = {lo[c], hi[c], hi[c], lo[c]};
        for (int k = 0; k < 4; ++k) {
          corners[k][axis] = side ? hi[axis] : lo[axis];
          corners[k][b] = bs[k];
          corners[k][c] = cs[k];
        }
        AddQuad(texture, corners, normal);
      }
    AddBoxBrush("textures/test/solid", 1, lo, hi);
  }
  // A triangle face (a polygon of three corners) with the given normal.
  int AddTriangle(int texture, const float a[3], const float b[3], const float c[3], const float normal[3]) {
    BSPFileFace f{};
    f.texture = texture;
    f.kind = kFacePolygon;
    f.firstVertex = int32_t(vertices.size());
    f.vertexCount = 3;
    f.firstMeshVertex = int32_t(meshVertices.size());
    f.meshVertexCount = 3;
    f.lightmap = -1;
    std::memcpy(f.normal, normal, sizeof f.normal);
    for (const float* corner : {a, b, c}) {
      BSPFileVertex v{};
      std::memcpy(v.position, corner, sizeof v.position);
      std::memcpy(v.normal, normal, sizeof v.normal);
      vertices.push_back(v);
    }
    for (int32_t index : {0, 1, 2}) meshVertices.push_back(index);
    faces.push_back(f);
    return int(faces.size()) - 1;
  }
  // One leaf holds every face (the tree: one node over that leaf and an empty one); the world
  // model holds every face and brush.
  void PutEverythingInOneLeaf() {
    planes.push_back({{0, 0, 1}, -30000});
    nodes = {{int32_t(planes.size()) - 1, -1, -2, {-30000, -30000, -30000}, {30000, 30000, 30000}}};
    leaves = {{0, 0, {-30000, -30000, -30000}, {30000, 30000, 30000}, 0, int32_t(faces.size()), 0, 0},
              {-1, 0, {-30000, -30000, -30000}, {30000, 30000, -30000}, 0, 0, 0, 0}};
    leafFaces.clear();
    for (int f = 0; f < int(faces.size()); ++f) leafFaces.push_back(f);
    models.assign(10, 0);
    models[7] = int32_t(faces.size());
    models[9] = int32_t(brushes.size() / 3);
  }
  // Floor and wall in one leaf above the floor plane; below it a solid leaf.
  static MapBuilder FloorAndWall(const char* floorTexture = "textures/test/floor",
                                 const char* wallTexture = "textures/test/wall") {
    MapBuilder b;
    const int floor = b.AddTexture(floorTexture);
    const int wall = b.AddTexture(wallTexture);
    const float up[3] = {0, 0, 1};
    const float floorCorners[4][3] = {{-1000, -1000, 0}, {-1000, 1000, 0}, {1000, 1000, 0}, {1000, -1000, 0}};
    b.AddQuad(floor, floorCorners, up);
    const float west[3] = {-1, 0, 0};
    const float wallCorners[4][3] = {{300, -1000, 0}, {300, -1000, 1000}, {300, 1000, 1000}, {300, 1000, 0}};
    b.AddQuad(wall, wallCorners, west);
    b.planes.push_back({{0, 0, 1}, 0});
    b.nodes.push_back({0, -1, -2, {-2000, -2000, -2000}, {2000, 2000, 2000}});
    b.leaves.push_back({0, 0, {-2000, -2000, 0}, {2000, 2000, 2000}, 0, 2, 0, 0});
    b.leaves.push_back({-1, 0, {-2000, -2000, -2000}, {2000, 2000, 0}, 2, 0, 0, 0});
    b.leafFaces = {0, 1};
    return b;
  }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> file(sizeof(BSPMapHeader), 0);
    BSPMapHeader header{};
    std::memcpy(header.magic, "IBSP", 4);
    header.version = version;
    auto add = [&](int lump, const void* data, size_t size) {
      while (file.size() % 4) file.push_back(0);
      header.lumps[lump] = {int32_t(file.size()), int32_t(size)};
      const auto* p = static_cast<const uint8_t*>(data);
      file.insert(file.end(), p, p + size);
    };
    const char entities[] = "{\n\"classname\" \"worldspawn\"\n}\n";
    add(kLumpEntities, entities, sizeof entities);
    add(kLumpTextures, textures.data(), textures.size() * sizeof(BSPFileTexture));
    add(kLumpPlanes, planes.data(), planes.size() * sizeof(BSPFilePlane));
    add(kLumpNodes, nodes.data(), nodes.size() * sizeof(BSPFileNode));
    add(kLumpLeaves, leaves.data(), leaves.size() * sizeof(BSPFileLeaf));
    add(kLumpLeafFaces, leafFaces.data(), leafFaces.size() * 4);
    add(kLumpFaces, faces.data(), faces.size() * sizeof(BSPFileFace));
    add(kLumpVertices, vertices.data(), vertices.size() * sizeof(BSPFileVertex));
    add(kLumpMeshVertices, meshVertices.data(), meshVertices.size() * 4);
    add(kLumpLightmaps, lightmaps.data(), lightmaps.size());
    add(kLumpVisibility, visibility.data(), visibility.size());
    add(kLumpModels, models.data(), models.size() * 4);
    add(kLumpBrushes, brushes.data(), brushes.size() * 4);
    add(kLumpBrushSides, brushSides.data(), brushSides.size() * 4);
    std::memcpy(file.data(), &header, sizeof header);
    return file;
  }
};

}  // namespace bsp_test
