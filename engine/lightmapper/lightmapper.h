// The lightmapper: bakes the light of point lights into textures. Meshes are queued (an object's
// limbs, one limb, or the static world's meshes) and lights added; a build lights every triangle
// into a square cell of texels of its own, packs the cells into 512 x 512 pages, points the
// triangle's second texture coordinates at its cell, puts the page on the mesh's first texture
// stage and saves each finished page as a DXT1 DDS file "<folder>\<page>.dds".
//
// Files: lightmap_queue.cpp (queue and lights), lightmap_triangles.cpp (a mesh made ready and a
// triangle projected onto its cell), lightmap_pages.cpp (the page packer and the mesh's new
// stages), lightmap_lighting.cpp (texel lighting and shadows), lightmap_segments.cpp (segment
// tests by planes and angles), lightmap_build.cpp (the build),
// lightmapper_module.cpp (the one instance and its hand-over to the object module).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/objects/records/mesh_records.h"
#include "platform/gfx/device.h"

struct StaticWorld;

namespace engine::lightmapper {

using engine::objects::FrameRecord;
using engine::objects::MeshRecord;
using engine::objects::ObjectRecord;
using platform::gfx::Vector3;

constexpr int32_t kPageSize = 512;
constexpr int32_t kMinCellSize = 4;
constexpr int32_t kMaxCellSize = 128;
constexpr int32_t kMaxCellTexels = kMaxCellSize * kMaxCellSize;
constexpr int32_t kBleedLimit = 32;  // larger cells are not bled at their borders
constexpr uint32_t kLightmapFVF = 0x212;  // position, normal, two texture-coordinate pairs

// The vertex layout of a mesh being lightmapped; (s, t) carry the lightmap coordinates.
struct LightmapVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
  float s, t;
};
static_assert(sizeof(LightmapVertex) == 40);

struct LightmapLight {
  int32_t area;  // static-world area (from 1) that holds the light, 0 for none
  Vector3 position;
  float range;
  float factor;            // brightness / 100
  float red, green, blue;  // the colour times factor
  uint8_t castsShadows;
};

struct LightmapQueueEntry {
  FrameRecord* limb;      // null for static-world meshes
  MeshRecord* mesh;
  ObjectRecord* object;   // null for static-world meshes
  int32_t spare[2];
  StaticWorld* world;     // the world that owns a static-world mesh, else null
};

struct LightmapCell {
  int32_t x, y;  // texel position in the page
  int32_t width;
  int32_t yEnd;  // y + cell height
};

// One page being filled; exists only during a build.
struct LightmapPacker {
  std::vector<uint32_t> cellStore;  // every cell's colours, cell by cell
  int32_t cellsUsed = 0;
  int32_t pageSize = kPageSize;
  int32_t cellWidth = 0, cellHeight = 0;
  std::vector<LightmapCell> cells;
  MeshRecord* mesh = nullptr;
  platform::gfx::Texture* colourTexture = nullptr;      // A8R8G8B8, locked while the page is open
  platform::gfx::Texture* compressedTexture = nullptr;  // DXT1: what the meshes use and is saved
  uint8_t* lockedBits = nullptr;
  int32_t lockedWidth = 0, lockedHeight = 0, pitch = 0;
  std::string fileName;  // empty when there is no folder
  std::string folder;
};

struct Lightmapper {
  std::vector<LightmapLight> lights;
  std::vector<LightmapQueueEntry> queue;
  // For the mesh being built: the lights chosen, and per chosen light its run of frusta (owned,
  // 24 floats each) and its run of shadow-casting static meshes.
  std::vector<const LightmapLight*> meshLights;
  std::vector<std::vector<float*>> lightFrustumRuns;
  std::vector<std::vector<MeshRecord*>> shadowMeshRuns;
  int32_t cellWidth = kMinCellSize, cellHeight = kMinCellSize;
  int32_t quality = 0;
  std::string folder;
  int32_t pageCounter = 0;

  // The current triangle.
  Vector3 texelPositions[kMaxCellTexels];  // column i, row j at i x 128 + j
  Vector3 normal{}, planePoint{};
  Vector3 cornerU{}, cornerV{}, corner0{};
  Vector3 edgeU{}, edgeV{};
  uint32_t texels[kMaxCellTexels];  // texel (i, j) at j x cellWidth + i
  float uvMin[2]{}, uvMax[2]{}, uvSize[2]{};
  float planeDistance = 0.0f;
  int32_t axis = 3;  // dominant axis of the normal: 1 x, 2 y, 3 z
  int32_t axisWord = 0;  // set by SetLightmapAxisWord, read by nothing in the bake
  LightmapVertex* vertex0 = nullptr;
  LightmapVertex* vertex1 = nullptr;
  LightmapVertex* vertex2 = nullptr;
  float red[kMaxCellTexels], green[kMaxCellTexels], blue[kMaxCellTexels];

  LightmapPacker* page = nullptr;
  int32_t triangleCount = 0;
  std::vector<std::vector<uint32_t>> triangleTexels;
  std::vector<uint8_t> triangleShadowed;
};

// The one lightmapper, alive for the whole run.
Lightmapper& GetLightmapper();
// Writes the core record's load progress code, where a crash report finds how far a bake got.
void SetLightmapProgress(int32_t code);

// ---- Queue and lights (lightmap_queue.cpp) -------------------------------------------------------
void AddObjectToLightmapper(ObjectRecord* object);
void AddLimbToLightmapper(ObjectRecord* object, int32_t limb);
void AddStaticWorldToLightmapper(StaticWorld* world);
void AddLightmapLight(float x, float y, float z, float range, float red, float green, float blue,
                      float brightness, int32_t castsShadows);
void ClearLightmapLights();
void ClearLightmapQueue();
// The queue forgets what goes: an object's entries before the object is deleted, a world's
// meshes before the world is freed.
void ForgetLightmapObject(ObjectRecord* object);
void ForgetLightmapStaticWorld(StaticWorld* world);

// ---- Triangles (lightmap_triangles.cpp) ----------------------------------------------------------
// The mesh as a plain triangle list of the lightmap layout with fresh normals; false when it
// cannot be made so.
bool PrepareMeshForLightmapping(MeshRecord* mesh);
void SetupLightmapTriangle();
void ComputeLightmapUVBounds();
void ComputeLightmapPlaneCorners();
void StoreTriangleTexels(int32_t triangle, uint8_t shadowed);
// 1 above 0.01 in front of the plane, -1 below -0.01, else 0.
int32_t ClassifyPointAgainstPlane(const Vector3& point, const Vector3& planePoint,
                                  const Vector3& normal);

// ---- Pages (lightmap_pages.cpp) ------------------------------------------------------------------
void BeginLightmapPage(LightmapPacker* page, int32_t cellWidth, int32_t cellHeight,
                       int32_t* pageCounter);
void EndLightmapPage(LightmapPacker* page);
bool PlaceMeshCells(LightmapPacker* page, MeshRecord* mesh,
                    const std::vector<std::vector<uint32_t>>& triangleTexels,
                    const std::vector<uint8_t>& triangleShadowed, int32_t triangleCount);
bool PackLightmapCell(LightmapPacker* page, const uint32_t* texels, int32_t triangle);
void AssignLightmapUVs(LightmapPacker* page, int32_t triangle, int32_t x, int32_t y);
// True when the page was full and a new page has been begun (the mesh is then lit again).
bool ApplyLightmapToMesh(MeshRecord* mesh);
// Small accessors for tools; the bake reads the fields directly.
const char* GetLightmapPageFileName(const LightmapPacker* page);  // "" without a page
platform::gfx::Texture* GetLightmapPageTexture(const LightmapPacker* page);
void SetLightmapAxisWord(int32_t value);
void FillLightmapPair(int32_t (&pair)[2], int32_t first, int32_t second);

// ---- Segments against triangles (lightmap_segments.cpp) ------------------------------------------
struct LightmapPlane {
  Vector3 normal;   // unit length (zero for a triangle without area)
  float distance;   // normal . p for every point p of the plane
  int32_t axis;     // dominant axis of the normal: 1 x, 2 y, 3 z
};
struct LightmapTriangleBounds {
  Vector3 min, max, centre;
  float radius;  // half the box's diagonal
};
LightmapPlane MakeLightmapPlane(const Vector3& p0, const Vector3& p1, const Vector3& p2);
// No crossing when |normal . (to - from)| < 0.01 or the crossing lies beyond either end.
bool IntersectSegmentWithPlane(const LightmapPlane& plane, const Vector3& from, const Vector3& to,
                               Vector3* point);
// Inside when the angles between the directions to the corners add up to 6.28 within 0.01.
bool PointInTriangleByAngles(const Vector3& point, const Vector3& p0, const Vector3& p1,
                             const Vector3& p2);
// Normals not opposed and distances within 0.01.
bool PlanesCoincide(const LightmapPlane& a, const LightmapPlane& b);
LightmapTriangleBounds MakeTriangleBounds(const Vector3& p0, const Vector3& p1, const Vector3& p2);
// False when the segment crosses, inside it, a triangle of the mesh that does not lie in `plane`.
bool SegmentClearOfMesh(const MeshRecord* mesh, const Vector3& from, const Vector3& to,
                        const LightmapPlane& plane);

// ---- Lighting and the build (lightmap_lighting.cpp, lightmap_build.cpp) ------------------------
// Lights the current triangle into `texels`; 1 when some texel was in shadow.
uint8_t LightTriangleTexels();
void BuildLightmaps(StaticWorld* world, int32_t size, int32_t quality, const char* folder);

}  // namespace engine::lightmapper
