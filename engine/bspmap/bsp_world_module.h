// The BSP world module's own records and state: the loaded map, its shader list, its texture
// store, the pk3 archive table and the 25 collision slots. Other modules reach the module only
// through bsp_world_api.h and the module function table; this header is for the module's own
// files (and its tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/core_data.h"
#include "platform/gfx/device.h"

namespace engine::bspmap {

namespace gfx = platform::gfx;

// ---- File name lists -----------------------------------------------------------------------
// Archive list entries: (file name with extension, folder without trailing separator, full path);
// used-files entries: (name, archive path, name).
struct BSPFileNameEntry {
  std::string first, second, third;
};
struct BSPFileNameList {
  std::vector<BSPFileNameEntry> entries;
  int Count() const { return static_cast<int>(entries.size()); }
};
// Appends (key, b, a) unless key is null or already the first string of an entry (no case).
void AddUniqueFileName(BSPFileNameList& list, const char* a, const char* key, const char* b);
void ClearFileNameList(BSPFileNameList& list);

// ---- Map coordinates ------------------------------------------------------------------------
// The map is Z-up in map units, the engine Y-up.
constexpr float kMapToEngine = 0.029f;
constexpr float kEngineToMap = 34.48276f;

// ---- The map file ----------------------------------------------------------------------------
constexpr int kBSPLumpCount = 17;
struct BSPLumpEntry {
  int32_t offset, length;
};
struct BSPMapHeader {
  char magic[4];
  int32_t version;
  BSPLumpEntry lumps[kBSPLumpCount];
};
static_assert(sizeof(BSPMapHeader) == 144);

enum BSPLump : int {
  kLumpEntities = 0, kLumpTextures = 1, kLumpPlanes = 2, kLumpNodes = 3, kLumpLeaves = 4,
  kLumpLeafFaces = 5, kLumpLeafBrushes = 6, kLumpModels = 7, kLumpBrushes = 8,
  kLumpBrushSides = 9, kLumpVertices = 10, kLumpMeshVertices = 11, kLumpEffects = 12,
  kLumpFaces = 13, kLumpLightmaps = 14, kLumpLightVolumes = 15, kLumpVisibility = 16,
};

struct BSPFilePlane {
  float normal[3];
  float distance;
};
struct BSPFileNode {
  int32_t plane, front, back;  // a negative child is -(leaf + 1)
  int32_t mins[3], maxs[3];
};
struct BSPFileLeaf {
  int32_t cluster, area;
  int32_t mins[3], maxs[3];
  int32_t firstLeafFace, leafFaceCount, firstLeafBrush, leafBrushCount;
};
struct BSPFileFace {
  int32_t texture, effect, kind;
  int32_t firstVertex, vertexCount, firstMeshVertex, meshVertexCount;
  int32_t lightmap, lightmapCorner[2], lightmapSize[2];
  float lightmapOrigin[3];
  float lightmapVectors[2][3];  // for patches: the patch box (minimum x, y, z, maximum x, y, z)
  float normal[3];
  int32_t patchSize[2];  // control points across and down
};
struct BSPFileTexture {
  char name[64];
  int32_t flags, contents;
};
struct BSPFileVertex {
  float position[3];
  float texture[2];
  float lightmap[2];
  float normal[3];
  uint8_t colour[4];
};
static_assert(sizeof(BSPFilePlane) == 16 && sizeof(BSPFileNode) == 36 && sizeof(BSPFileLeaf) == 48);
static_assert(sizeof(BSPFileFace) == 104 && sizeof(BSPFileTexture) == 72 &&
              sizeof(BSPFileVertex) == 44);
constexpr int kLightmapBytes = 128 * 128 * 3;

enum BSPFaceKind : int { kFacePolygon = 1, kFacePatch = 2, kFaceMesh = 3, kFaceBillboard = 4 };

// ---- The loaded map --------------------------------------------------------------------------
// The device layout position + normal + diffuse + two texture coordinate pairs (FVF 0x252).
struct BSPVertex {
  float position[3];
  float normal[3];
  uint32_t diffuse;  // ARGB
  float u, v;
  float lightmapU, lightmapV;
};
static_assert(sizeof(BSPVertex) == 44);
constexpr uint32_t kBSPVertexFVF = 0x252;

struct BSPPatch {
  std::vector<BSPVertex> vertices;
  std::vector<uint16_t> indices;
};

struct BSPFaceRecord {
  int kind = 0;
  int firstVertex = 0, vertexCount = 0;
  int firstMeshIndex = 0, meshIndexCount = 0;
  int textureKey = -1;
  int shader = -1;
  int lightmapTexture = -1;
  int patch = -1;
  // A polygon's or mesh's corners bounded, in map units: lower corner, then upper.
  float bounds[6] = {0, 0, 0, 0, 0, 0};
};

struct BSPDrawGroup {
  int key = 0;
  std::vector<int> faces;
};

// A lump copied out of the file: its bytes and its element count.
struct BSPLumpBlock {
  std::vector<uint8_t> bytes;
  int count = 0;
  template <class T>
  const T* As() const { return reinterpret_cast<const T*>(bytes.data()); }
};

constexpr int kMaxBSPFaces = 65536;
constexpr int kMaxBSPPatches = 65536;
constexpr int kMaxBSPLightmaps = 1000;
constexpr int kMaxPatchVertices = 65536;

struct BSPMap {
  BSPMapHeader header{};
  BSPLumpBlock entities, planes, models, nodes, leaves, leafFaces, faces, meshVertices, textures,
      vertices, lightmaps, visibility, leafBrushes, brushes, brushSides;
  std::vector<BSPVertex> vertexArray;
  std::vector<uint16_t> meshIndices;
  std::vector<BSPPatch> patches;
  std::vector<BSPFaceRecord> faceRecords;
  int hasVisibility = 0;
  std::vector<int> faceVisible;
  std::vector<BSPDrawGroup> groups;
  // Collision: per face, 1 when it lies on a side of a solid brush, 0 when not, -1 not yet seen.
  std::vector<int8_t> faceOnSolidBrush;
};

// ---- Shader scripts --------------------------------------------------------------------------
struct BSPTexCoordMod {
  float rotateSpeed = 0, scaleS = 0, scaleT = 0, scrollS = 0, scrollT = 0;
};
constexpr int kMaxStageMaps = 32;
struct BSPShaderStage {
  float animationFrequency = 0;
  std::vector<std::string> mapNames;  // at most kMaxStageMaps
  int textureNumbers[kMaxStageMaps];
  int sourceBlend = gfx::kBlendOne, destBlend = gfx::kBlendZero;
  int depthFunction = gfx::kCmpLessEqual;
  int depthWrite = 1;
  uint8_t texCoordGen = 0;  // 0 base, 1 lightmap, 2 environment
  std::vector<BSPTexCoordMod> mods;
  int alphaTest = 0;
  uint8_t alphaReference = 0;
  int alphaFunction = gfx::kCmpAlways;
  BSPShaderStage() {
    for (int& t : textureNumbers) t = -1;
  }
};
struct BSPShader {
  std::string archivePath, memberName, name;
  std::vector<BSPShaderStage> stages;
  int sky = 0, nonsolid = 0, playerclip = 0;
  int cull = gfx::kCullCcw;  // 1 none, 2 front, 3 back
  int texturesLoaded = 0;
};

// Appends the script's new shaders (the first definition of a name wins). Always 1.
int ParseShaderScript(const char* text, size_t size, const char* archivePath,
                      const char* memberName);
void LoadShaderScripts(const char* archivePath);
void ReloadAllShaderScripts();
void ClearShaderList();
void ResetShaderTextures();
int FindShader(const char* name);  // position in the list, -1 when none (no case)

// ---- Textures --------------------------------------------------------------------------------
// Each entry keeps where its texture came from, so that a display change, which takes the
// device and everything on it away, can make the texture again on the new device.
struct BSPTextureEntry {
  std::string name;
  uint32_t colorKey = 0;
  gfx::Texture* texture = nullptr;
  int width = 0, height = 0;
  std::string archivePath;          // the archive the member `name` was read from
  std::vector<uint8_t> fileBytes;   // or the file bytes it was made from (AddTextureFromMemory)
};
struct BSPLightmapEntry {
  std::string name;
  gfx::Texture* texture = nullptr;
  int width = 0, height = 0;
  int lump = -1;             // its place in the map's lightmap lump, or
  std::string filePath;      // the file it was read from (AddLightmapTextureFromFile)
};
struct BSPTextureStore {
  std::vector<BSPTextureEntry> textures;
  std::vector<BSPLightmapEntry> lightmaps;
  std::vector<std::string> missing;
};

int LoadBSPTextureByName(const char* name);
int LoadBSPTexture(const char* name, int flag);
// Finds, ahead of the LoadBSPTexture calls that will ask for them, the files of the names that
// are not in the store yet, and starts worker threads that read, unpack and decode them in order;
// LoadBSPTexture then waits for its file, if need be, and only makes the texture. Dropping them
// stops the workers.
void PrefetchBSPTextures(const std::vector<std::string>& names);
void DropPrefetchedBSPTextures();
int FindBSPTextureAnyExtension(const char* name, int flag);
int FindBSPTexture(const char* name, int flag);
int FindBSPLightmapTexture(const char* name);
std::string GetBSPTextureName(int number);
std::string GetBSPLightmapName(int number);
int AddLightmapTexture(const uint8_t* pixels, int width, int height, int bits);
gfx::Texture* CreateTextureFromPixels(const uint8_t* pixels, int width, int height, int bits);
int AddTextureFromMemory(const uint8_t* bytes, size_t size, const char* name, uint32_t key,
                         int flag);
int LoadBSPTextureFromFolder(const char* name, int flag);
int AddLightmapTextureFromFile(const char* name);
void ReadTextureColorKey();
uint32_t GetTextureColorKey(const char* name);
void ClearBSPTextureStore();
// A display change: the textures and lightmaps leave the device that goes (the store keeps their
// entries, so texture numbers stay), and are made again on the new one from their archives, the
// kept file bytes and the map's lightmap lump.
void ReleaseBSPDeviceTextures();
void RemakeBSPDeviceTextures();
gfx::Texture* GetBSPTexture(int number);
gfx::Texture* GetBSPLightmap(int number);

// ---- pk3 archives and zip members -------------------------------------------------------------
struct ZipDirectoryEntry {
  char name[256];  // lower case
  uint32_t localHeaderOffset, compressedSize, uncompressedSize;
};
constexpr int kPk3ArchiveSlots = 1024;

// The member whose name ends with `member` (no case); a new block of its bytes. 0 on failure.
int OpenPk3Archive(const char* path, const char* member, std::vector<uint8_t>& bytes);
// OpenPk3Archive in two steps: finding the member (the archive table, main thread only), and
// reading and unpacking its packed block (no shared state: any thread).
struct Pk3PackedMember {
  std::shared_ptr<std::FILE> archive;  // kept open for the read, whatever becomes of the table
  int64_t archiveSize = 0;
  uint32_t localHeaderOffset = 0, compressedSize = 0, uncompressedSize = 0;
};
int FindPk3PackedMember(const char* path, const char* member, Pk3PackedMember& packed);
bool UnpackPk3Member(const Pk3PackedMember& packed, std::vector<uint8_t>& bytes);
int ListArchiveMembers(const char* path, const char* pattern, BSPFileNameList& list);
int FindFilesInFolderTree(const char* pattern, const char* folder, BSPFileNameList& list);
int FindFileInFolderTree(const char* pattern, const char* folder, std::string& path);
void SplitFilePath(const char* path, std::string* name, std::string* folder);
int ReadArchiveFileWhole(const char* path, std::vector<uint8_t>& bytes);
int GetArchiveMemberSize(const char* path, const char* text, uint32_t* size);
int GetRelativePath(const char* path, const char* base, std::string& out);
int64_t GetFileSizeByPath(const char* path);
int Pk3ArchiveSlotsInUse();
void ReleasePk3ArchiveTable();

// One member given as its local header, name, extra field and compressed data. False (output
// untouched) when the member cannot be decoded.
bool ExtractZipEntry(const uint8_t* member, size_t memberSize, std::vector<uint8_t>& out);
uint32_t ZipCrc32(const uint8_t* data, size_t size);

// ---- The map and its drawing ----------------------------------------------------------------
int LoadBSPFromMemory(const uint8_t* bytes, size_t size);
void ReleaseBSPMap();
void BrightenLightmap(uint8_t* pixels, int byteCount, float factor);
int TessellateBSPPatch(int face);
int FindPatchSubdivisionLevel(const float p0[3], const float p1[3], const float p2[3]);
void BuildBSPDrawGroups(const std::vector<int>& keys, std::vector<BSPDrawGroup>& groups);
void MapToEngine(const float in[3], float out[3]);
BSPVertex ConvertBSPVertex(const BSPFileVertex& in);
void EngineToMap(const float in[3], float out[3]);

void DrawBSPWorld();
// The eye camera's position (the reflected eye in a mirrored pass), in engine units.
void ReadEyePosition(float eye[3]);
int FindBSPLeaf(const float eye[3]);
int FindStraddledBSPNode(const float start[3], const float end[3], float radius);
void ExtractFrustumPlanes();
bool BoxOutsideCullingPlanes(const float mins[3], const float maxs[3]);
bool LeafOutsideCullingPlanes(const int32_t mins[3], const int32_t maxs[3]);
// Whether a polygon or mesh face lies wholly outside this pass's view volume (always false for
// other kinds).
bool FaceOutsideView(const BSPFaceRecord& face);
void SetBSPTextureStages(int mode);
void MarkVisibleBSPFaces(const float eyeMap[3]);
int DrawBSPFaceGroup(int group);
// Lays the depth of every visible face whose first pass is opaque before the groups are drawn.
void LayBSPOpaqueDepth();
// Ends what LayBSPOpaqueDepth set up: groups drawn after it write their depth as their stages say.
void ForgetBSPOpaqueDepth();
void DrawBSPFace(const BSPFaceRecord& face);
// The triangles a polygon or mesh face is drawn and collided with: the file's own triangles
// (its mesh-vertex range), as index triples into the face's vertices. Empty for other kinds.
struct BSPFaceTriangles {
  const BSPVertex* vertices = nullptr;
  int vertexCount = 0;
  const uint16_t* indices = nullptr;
  int triangleCount = 0;
};
BSPFaceTriangles GetBSPFaceTriangles(const BSPFaceRecord& face);
void ApplyStageTexCoords(int face, const BSPShader& shader, int stage);
void RestoreFaceTexCoords(int face);

// ---- Collision ---------------------------------------------------------------------------------
struct BSPCollisionSlot {
  float oldPosition[3] = {};
  float newPosition[3] = {};
  float radius = 0;  // -1 for an ellipsoid slot
  int entityKind = 0;  // 1 camera, 0 object
  int entityNumber = 0;
  float radii[3] = {};
  int responseMode = 0;  // 0 slide to the swept end, 1 back to the old position
  uint8_t hit = 0;
  float response[3] = {};
  float heightOffset = 0;
  float threshold = 0.003f;
  uint8_t started = 0;
};
constexpr int kBSPCollisionSlots = 25;

int BSPEllipsoidCollision(float sx, float sy, float sz, float ex, float ey, float ez, float rx,
                          float ry, float rz, float* out, int depthLimit, float minimumMovement);
void ReleaseBSPCollisionFaces();
bool BSPSegmentHitsEllipsoid(const float start[3], const float end[3], const float centre[3],
                             const float radii[3], float out[3]);
void ProcessBSPCollisionSlot(int slot);
void StoreBSPSlotOldPosition(int slot);
void ResetBSPCollisionSlotsForConstruction();

// ---- Module state ------------------------------------------------------------------------------
// The services copied from other modules' public forwarders.
struct BSPWorldServices {
  gfx::Device* (*getDevice)() = nullptr;
  void (*positionCamera)(int, float, float, float) = nullptr;
  float (*cameraX)(int) = nullptr;
  float (*cameraY)(int) = nullptr;
  float (*cameraZ)(int) = nullptr;
  void (*positionObject)(int, float, float, float) = nullptr;
  float (*objectX)(int) = nullptr;
  float (*objectY)(int) = nullptr;
  float (*objectZ)(int) = nullptr;
};

constexpr int kBSPMapLoadedFlag = 2;

struct BSPWorldState {
  CoreData* core = nullptr;
  gfx::Device* device = nullptr;
  BSPWorldServices services;
  int worldKind = 0;  // 0 nothing, 3 a map loaded by this module
  int cameraNumber = 1;
  int flags = 0;
  BSPFileNameList archives;
  BSPFileNameList usedFiles;
  BSPMap map;
  std::vector<BSPShader> shaders;
  std::unordered_map<std::string, int> shaderByName;  // lower-case name -> position in `shaders`
  BSPTextureStore textures;
  BSPCollisionSlot slots[kBSPCollisionSlots];
  uint8_t slotActive[kBSPCollisionSlots] = {};
  uint8_t slotsFirstUse = 1;
  int depthLaidTriangles = 0;  // handed to the device by the last pass's depth laying (no colour)
};
extern BSPWorldState g_BSPWorld;

// Loader steps.
int TryLoadBSPWorld(const char* archivePath, const char* mapName);
int LoadBSPWorld(const char* archivePath, const char* mapName, int flag);
int RegisterBSPArchive(const char* path);
int LoadBSPArchiveOnly(const char* path);
// Seconds of the multimedia timer (for animated and scrolling stages).
uint32_t BSPMilliseconds();

}  // namespace engine::bspmap
