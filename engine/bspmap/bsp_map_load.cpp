// The map file: a Quake 3 BSP member ("IBSP", version 46 or 47) becomes the module's loaded map:
// copies of the lumps, the vertex array in engine coordinates, 16-bit mesh indices, lightmap
// textures, one face record per face with its texture key, shader and lightmap, tessellated
// patches and the draw groups. The whole file is checked before anything is replaced, so a
// damaged map is refused and the previous one stays as it was.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <strings.h>

#include "engine/bspmap/bsp_world_module.h"

namespace engine::bspmap {

namespace {

constexpr float kLightmapBrightness = 2.5f;

struct LumpRead {
  int lump;
  size_t elementSize;
  BSPLumpBlock BSPMap::*block;
};
// The lumps the module keeps, in the order they are read.
constexpr LumpRead kLumpReads[] = {
    {kLumpEntities, 1, &BSPMap::entities},       {kLumpPlanes, 16, &BSPMap::planes},
    {kLumpModels, 40, &BSPMap::models},          {kLumpNodes, 36, &BSPMap::nodes},
    {kLumpLeaves, 48, &BSPMap::leaves},          {kLumpLeafFaces, 4, &BSPMap::leafFaces},
    {kLumpFaces, 104, &BSPMap::faces},           {kLumpMeshVertices, 4, &BSPMap::meshVertices},
    {kLumpTextures, 72, &BSPMap::textures},      {kLumpVertices, 44, &BSPMap::vertices},
    {kLumpLightmaps, kLightmapBytes, &BSPMap::lightmaps},
    {kLumpVisibility, 12, &BSPMap::visibility},  {kLumpLeafBrushes, 4, &BSPMap::leafBrushes},
    {kLumpBrushes, 12, &BSPMap::brushes},        {kLumpBrushSides, 8, &BSPMap::brushSides},
};

int CopyBSPLump(const uint8_t* file, const BSPMapHeader& header, int lump, BSPLumpBlock& out,
                size_t elementSize) {
  const BSPLumpEntry& entry = header.lumps[lump];
  out.bytes.assign(file + entry.offset, file + entry.offset + entry.length);
  out.count = int(size_t(entry.length) / elementSize);
  return out.count;
}

bool InRange(int64_t first, int64_t count, int64_t total) {
  return first >= 0 && count >= 0 && first + count <= total;
}

template <class T>
const T* LumpAt(const uint8_t* file, const BSPMapHeader& header, int lump, int* count) {
  *count = int(size_t(header.lumps[lump].length) / sizeof(T));
  return reinterpret_cast<const T*>(file + header.lumps[lump].offset);
}

// Everything the loader, the drawing and the collision later index is checked here: lump
// bounds, face ranges, mesh indices, leaf faces, the node tree and the visibility rows.
bool ValidateBSPMap(const uint8_t* file, size_t size, const BSPMapHeader& header) {
  for (const BSPLumpEntry& entry : header.lumps)
    if (entry.offset < 0 || entry.length < 0 || uint64_t(entry.offset) + uint64_t(entry.length) > size)
      return false;
  // Lumps are plain arrays: their bytes must be aligned for the records read in place.
  for (const LumpRead& read : kLumpReads)
    if (read.elementSize >= 4 && header.lumps[read.lump].offset % 4 != 0) return false;

  int planeCount, nodeCount, leafCount, leafFaceCount, faceCount, meshVertexCount, textureCount,
      vertexCount;
  LumpAt<BSPFilePlane>(file, header, kLumpPlanes, &planeCount);
  const auto* nodes = LumpAt<BSPFileNode>(file, header, kLumpNodes, &nodeCount);
  const auto* leaves = LumpAt<BSPFileLeaf>(file, header, kLumpLeaves, &leafCount);
  const auto* leafFaces = LumpAt<int32_t>(file, header, kLumpLeafFaces, &leafFaceCount);
  const auto* faces = LumpAt<BSPFileFace>(file, header, kLumpFaces, &faceCount);
  const auto* meshVertices = LumpAt<int32_t>(file, header, kLumpMeshVertices, &meshVertexCount);
  LumpAt<BSPFileTexture>(file, header, kLumpTextures, &textureCount);
  LumpAt<BSPFileVertex>(file, header, kLumpVertices, &vertexCount);

  for (int i = 0; i < faceCount; ++i) {
    const BSPFileFace& face = faces[i];
    if (face.texture < 0 || face.texture >= textureCount) return false;
    // Polygons and meshes are both drawn as the triangles of their mesh-vertex range.
    if (face.kind == kFacePolygon || face.kind == kFaceMesh) {
      if (!InRange(face.firstVertex, face.vertexCount, vertexCount)) return false;
      if (!InRange(face.firstMeshVertex, face.meshVertexCount, meshVertexCount)) return false;
      for (int k = 0; k < face.meshVertexCount; ++k) {
        const uint32_t index = uint16_t(meshVertices[face.firstMeshVertex + k]);
        if (index >= uint32_t(face.vertexCount)) return false;  // would draw past the face
      }
    }
  }
  for (int i = 0; i < leafCount; ++i)
    if (!InRange(leaves[i].firstLeafFace, leaves[i].leafFaceCount, leafFaceCount)) return false;
  for (int i = 0; i < leafFaceCount; ++i)
    if (leafFaces[i] < 0 || leafFaces[i] >= faceCount) return false;
  // The nodes must form a tree: children after their parent, each node reached once.
  std::vector<uint8_t> reached(size_t(nodeCount), 0);
  for (int i = 0; i < nodeCount; ++i) {
    const BSPFileNode& node = nodes[i];
    if (node.plane < 0 || node.plane >= planeCount) return false;
    for (int32_t child : {node.front, node.back}) {
      if (child < 0) {
        if (-int64_t(child) - 1 >= leafCount) return false;
      } else {
        if (child <= i || child >= nodeCount || reached[size_t(child)]) return false;
        reached[size_t(child)] = 1;
      }
    }
  }
  const BSPLumpEntry& vis = header.lumps[kLumpVisibility];
  if (vis.length >= 8) {
    int32_t clusters, rowBytes;
    std::memcpy(&clusters, file + vis.offset, 4);
    std::memcpy(&rowBytes, file + vis.offset + 4, 4);
    if (clusters < 0 || rowBytes < 0 || 8 + int64_t(clusters) * rowBytes > vis.length) return false;
    if (clusters > 0 && int64_t(rowBytes) * 8 < clusters) return false;
  }
  return true;
}

bool IsBuiltInMap(const std::string& name) {
  return strcasecmp(name.c_str(), "$lightmap") == 0 || strcasecmp(name.c_str(), "$whiteimage") == 0;
}

// The texture names the face loop below will ask for, in its order: a shader face's stage maps
// the first time its shader is met, else the face's own texture name.
std::vector<std::string> TextureNamesInLoadOrder(const std::vector<std::string>& faceTextureNames,
                                                 const std::vector<int>& faceShaders) {
  std::vector<std::string> names;
  std::vector<uint8_t> shaderMet(g_BSPWorld.shaders.size(), 0);
  for (size_t k = 0; k < faceTextureNames.size(); ++k) {
    const int s = faceShaders[k];
    if (s < 0) {
      names.push_back(faceTextureNames[k]);
      continue;
    }
    if (shaderMet[size_t(s)]) continue;
    shaderMet[size_t(s)] = 1;
    for (const BSPShaderStage& stage : g_BSPWorld.shaders[size_t(s)].stages)
      for (const std::string& mapName : stage.mapNames)
        if (!IsBuiltInMap(mapName)) names.push_back(mapName);
  }
  return names;
}

void BoundFaceCorners(const BSPFileVertex* vertices, int count, float bounds[6]) {
  for (int axis = 0; axis < 3; ++axis) {
    bounds[axis] = count > 0 ? vertices[0].position[axis] : 0.0f;
    bounds[3 + axis] = bounds[axis];
  }
  for (int i = 1; i < count; ++i)
    for (int axis = 0; axis < 3; ++axis) {
      bounds[axis] = std::min(bounds[axis], vertices[i].position[axis]);
      bounds[3 + axis] = std::max(bounds[3 + axis], vertices[i].position[axis]);
    }
}

}  // namespace

void MapToEngine(const float in[3], float out[3]) {
  const float x = in[0], y = in[1], z = in[2];
  out[0] = x * kMapToEngine;
  out[1] = z * kMapToEngine;
  out[2] = y * kMapToEngine;
}

void EngineToMap(const float in[3], float out[3]) {
  const float x = in[0], y = in[1], z = in[2];
  out[0] = x * kEngineToMap;
  out[1] = z * kEngineToMap;
  out[2] = y * kEngineToMap;
}

void BrightenLightmap(uint8_t* pixels, int byteCount, float factor) {
  for (int i = 0; i + 2 < byteCount; i += 3) {
    const float r = float(pixels[i]) * factor / 255.0f;
    const float g = float(pixels[i + 1]) * factor / 255.0f;
    const float b = float(pixels[i + 2]) * factor / 255.0f;
    // The brightest channel that would pass 255 lands on it; the others keep their ratio.
    float scale = 1.0f;
    if (r > 1.0f && 1.0f / r < scale) scale = 1.0f / r;
    if (g > 1.0f && 1.0f / g < scale) scale = 1.0f / g;
    if (b > 1.0f && 1.0f / b < scale) scale = 1.0f / b;
    const float m = scale * 255.0f;
    pixels[i] = uint8_t(int(r * m));
    pixels[i + 1] = uint8_t(int(g * m));
    pixels[i + 2] = uint8_t(int(b * m));
  }
}

void BuildBSPDrawGroups(const std::vector<int>& keys, std::vector<BSPDrawGroup>& groups) {
  groups.clear();
  std::vector<int> order(keys.size());
  std::iota(order.begin(), order.end(), 0);
  // Ascending keys; faces of one key keep their file order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
  for (int face : order) {
    if (groups.empty() || groups.back().key != keys[size_t(face)]) groups.push_back({keys[size_t(face)], {}});
    groups.back().faces.push_back(face);
  }
}

void ReleaseBSPMap() {
  BSPMap& map = g_BSPWorld.map;
  map = BSPMap{};
}

int LoadBSPFromMemory(const uint8_t* bytes, size_t size) {
  if (!bytes || size < sizeof(BSPMapHeader)) return 0;
  BSPMapHeader header;
  std::memcpy(&header, bytes, sizeof header);
  if (std::memcmp(header.magic, "IBSP", 4) != 0) return 0;
  if (header.version != 46 && header.version != 47) return 0;
  if (!ValidateBSPMap(bytes, size, header)) return 0;

  // A new map: the previous one's records and its lightmaps go.
  ReleaseBSPMap();
  BSPTextureStore& store = g_BSPWorld.textures;
  for (BSPLightmapEntry& entry : store.lightmaps)
    if (entry.texture) entry.texture->Release();
  store.lightmaps.clear();

  BSPMap& map = g_BSPWorld.map;
  map.header = header;
  for (const LumpRead& read : kLumpReads)
    CopyBSPLump(bytes, header, read.lump, map.*(read.block), read.elementSize);
  ResetShaderTextures();

  const auto* faces = map.faces.As<BSPFileFace>();
  const auto* textures = map.textures.As<BSPFileTexture>();
  std::vector<std::string> faceTextureNames(size_t(map.faces.count));
  std::vector<int> faceShaders(size_t(map.faces.count));
  for (int k = 0; k < map.faces.count; ++k) {
    faceTextureNames[size_t(k)] = std::string(textures[faces[k].texture].name,
                                              strnlen(textures[faces[k].texture].name, 64));
    faceShaders[size_t(k)] = FindShader(faceTextureNames[size_t(k)].c_str());
  }
  // The texture files are read while the lightmaps and the first textures are made.
  PrefetchBSPTextures(TextureNamesInLoadOrder(faceTextureNames, faceShaders));

  // Lightmaps, brightened, as textures.
  std::vector<int> lightmapTextures(size_t(map.lightmaps.count), -1);
  for (int j = 0; j < map.lightmaps.count; ++j) {
    uint8_t* pixels = map.lightmaps.bytes.data() + size_t(j) * kLightmapBytes;
    BrightenLightmap(pixels, kLightmapBytes, kLightmapBrightness);
    const int lightmap = AddLightmapTexture(pixels, 128, 128, 24);
    if (lightmap >= 0) store.lightmaps[size_t(lightmap)].lump = j;  // made again from here
    lightmapTextures[size_t(j)] = lightmap;
  }
  map.faceRecords.assign(size_t(map.faces.count), BSPFaceRecord{});
  for (int k = 0; k < map.faces.count; ++k) {
    const BSPFileFace& face = faces[k];
    BSPFaceRecord& record = map.faceRecords[size_t(k)];
    record.kind = face.kind;
    if (face.lightmap >= 0 && face.lightmap < map.lightmaps.count)
      record.lightmapTexture = lightmapTextures[size_t(face.lightmap)];
    if (face.kind == kFacePatch) record.patch = TessellateBSPPatch(k);
    if (face.kind == kFacePolygon || face.kind == kFaceMesh) {
      record.firstVertex = face.firstVertex;
      record.vertexCount = face.vertexCount;
      record.firstMeshIndex = face.firstMeshVertex;
      record.meshIndexCount = face.meshVertexCount;
      BoundFaceCorners(map.vertices.As<BSPFileVertex>() + face.firstVertex, face.vertexCount, record.bounds);
    }
    const char* name = faceTextureNames[size_t(k)].c_str();
    const int shaderNumber = faceShaders[size_t(k)];
    if (shaderNumber >= 0) {
      record.shader = shaderNumber;
      record.textureKey = -(shaderNumber + 2);
      BSPShader& shader = g_BSPWorld.shaders[size_t(shaderNumber)];
      if (!shader.texturesLoaded) {
        AddUniqueFileName(g_BSPWorld.usedFiles, shader.memberName.c_str(),
                          shader.memberName.c_str(), shader.archivePath.c_str());
        for (BSPShaderStage& stage : shader.stages)
          for (size_t m = 0; m < stage.mapNames.size(); ++m) {
            const std::string& mapName = stage.mapNames[m];
            if (IsBuiltInMap(mapName) || stage.textureNumbers[m] != -1) continue;
            stage.textureNumbers[m] = LoadBSPTextureByName(mapName.c_str());
          }
        shader.texturesLoaded = 1;
      }
    } else {
      record.textureKey = LoadBSPTextureByName(name);
    }
  }

  DropPrefetchedBSPTextures();

  const auto* fileVertices = map.vertices.As<BSPFileVertex>();
  map.vertexArray.resize(size_t(map.vertices.count));
  for (int i = 0; i < map.vertices.count; ++i) map.vertexArray[size_t(i)] = ConvertBSPVertex(fileVertices[i]);

  const auto* meshVertices = map.meshVertices.As<int32_t>();
  map.meshIndices.resize(size_t(map.meshVertices.count));
  for (int i = 0; i < map.meshVertices.count; ++i) map.meshIndices[size_t(i)] = uint16_t(meshVertices[i]);

  if (map.visibility.bytes.size() >= 8) {
    int32_t clusters;
    std::memcpy(&clusters, map.visibility.bytes.data(), 4);
    map.hasVisibility = clusters > 0 ? 1 : 0;
  }
  map.faceVisible.assign(size_t(map.faces.count), 0);

  std::vector<int> keys(map.faceRecords.size());
  for (size_t k = 0; k < keys.size(); ++k) keys[k] = map.faceRecords[k].textureKey;
  BuildBSPDrawGroups(keys, map.groups);
  return 1;
}

}  // namespace engine::bspmap
