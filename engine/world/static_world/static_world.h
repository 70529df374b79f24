// Room static_world: the static world's records, build, areas, visibility, batching, file,
// queries, shadows and decals. It calls bsp, collision, the world maths and the object module's
// doors (records, frustum, forwarders).
//
// The static world: the engine's one world of unmoving geometry. Limbs of ordinary objects are
// copied into world-space static meshes; the space they fill is cut into cubic nodes of 100
// units on a grid; nodes are gathered into areas joined by portals; every node keeps the
// collision triangles of the meshes centred in it. At run time the world is drawn area by area
// through portals, queried by rays and a sliding ellipsoid, lit by static shadow volumes and
// marked with decals; it is saved as a native object file plus a static-world (.kxw) file.
//
// The object module holds the one instance (g_StaticWorld) and reaches these operations through
// the services the world hands it at start-up. Files: static_world.cpp (records, lifecycle),
// static_world_build.cpp (limbs, nodes, sides), static_world_areas.cpp (areas, portals),
// static_world_visibility.cpp (the portal walk and drawing), static_world_batching.cpp (batches,
// save, load), static_world_file.cpp (the .kxw file), static_world_queries.cpp (rays, slides,
// light reach), static_world_shadows.cpp, static_world_decals.cpp.
#pragma once
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/records/object_records.h"

struct CameraRecord;

using platform::gfx::Matrix;
using platform::gfx::Vector3;

constexpr float kNodeSize = 100.0f;      // grid cells are cubes of this side
constexpr float kNodeHalfSize = 50.0f;
// The collision triangles are kept in the ellipsoid space of the slide query's fixed radii.
constexpr float kSlideRadiusX = 10.0f, kSlideRadiusY = 30.0f, kSlideRadiusZ = 10.0f;

// Side order: 0 z low, 1 z high, 2 y high, 3 y low, 4 x high, 5 x low; side s faces neighbour s.
enum WorldSide : int32_t { kSideZLow, kSideZHigh, kSideYHigh, kSideYLow, kSideXHigh, kSideXLow };
inline int32_t OppositeSide(int32_t side) { return side ^ 1; }

// Vertex format XYZ | NORMAL | DIFFUSE | TEX1.
struct SideVertex {
  Vector3 position;
  Vector3 normal;
  uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(SideVertex) == 36);
constexpr uint32_t kSideVertexFVF = 0x002 | 0x010 | 0x040 | 0x100;

struct WorldNodeSide {
  SideVertex quad[4];  // a two-triangle strip
  engine::objects::MeshRecord* coveringMesh;
  uint8_t open;   // areas grow and portals pass through it
  uint8_t drawn;  // the debug view draws it
  int32_t coveringClass;  // 1 partly covered, 2 solid, 0 none
};

// A collision triangle, vertices scaled to (x / 10, y / 30, z / 10); also the file's record.
struct NodePolygon {
  Vector3 vertex[3];
  uint32_t tag;
};
static_assert(sizeof(NodePolygon) == 40);

struct WorldNode {
  std::vector<engine::objects::MeshRecord*> meshes;  // every static mesh whose box touches it
  WorldNodeSide sides[6];
  uint8_t assigned;  // belongs to an area
  Vector3 centre;
  Vector3 halfExtent;
  WorldNode* neighbours[6];  // -z, +z, +y, -y, +x, -x
  std::vector<NodePolygon> polygons;
  Vector3 polygonMin, polygonMax;  // world units
  int32_t cellIndex;
};

// One pointer to a batched mesh; lists hold cells so that a batch can be replaced in place.
struct MeshCell {
  engine::objects::MeshRecord* mesh;
};

struct AreaPortal {
  int32_t targetArea;
  int32_t sideCode;  // 0 +z, 1 -z, 2 +y, 3 -y, 4 -x, 5 +x
  int32_t kind;      // 0 uncovered, 1 partly covered, 2 solidly covered
  Vector3 min, max;
  Vector3 centre, halfSize;
  Vector3 corners[4];
  WorldNode* debugBox;  // made on first need; not stored in the file
};

struct WorldArea {
  Vector3 min, max;
  Vector3 centre;  // the mean of its nodes' corners
  std::vector<MeshCell*> ownMeshes;
  std::vector<MeshCell*> sharedMeshes;    // centred here, reaching into other areas' nodes
  std::vector<MeshCell*> borrowedMeshes;  // other areas' shared cells that reach in here
  int32_t portalCount;
  std::vector<AreaPortal*> portals;  // owned
  int32_t cornerCount;
  std::vector<WorldNode*> areaNodes;
  WorldNode* debugBox;  // owned
  uint8_t visible;
};

struct StaticLimbEntry {
  engine::objects::FrameRecord* frame;
  engine::objects::ObjectRecord* object;
  int32_t objectNumber;
  int32_t shapeType;   // 0 own triangles, 1 bounding box, 2 block copy
  int32_t shadowMode;  // 0 none, 1 the alternate casts, 2 the mesh itself casts
};

struct StaticShadowCaster {
  Matrix matrix;
  engine::objects::MeshRecord* mesh;
};

struct StaticLightEntry {
  float x, y, z, range;
  std::vector<StaticShadowCaster*> casters;
  std::vector<engine::objects::MeshRecord*> shadowMeshes;  // owned; same index as casters
};

struct StaticWorld {
  WorldNode* rootNode;
  WorldNode* nodes;  // nodeCount of them
  WorldNode** cellTable;
  int32_t cellCount;
  uint8_t* visitedCells;
  uint8_t debugView;
  uint8_t wireframe;
  uint8_t extentsSet;
  uint8_t spareFlag;
  uint8_t rayDebug;
  Vector3 lastRayStart, lastRayEnd;
  Vector3 boundsMax, boundsMin;
  int32_t nodeCount;
  int32_t gridX, gridY, gridZ;
  int32_t gridOffsetX, gridOffsetY, gridOffsetZ;
  CameraRecord* camera;
  std::vector<StaticLimbEntry> limbQueue;
  std::vector<engine::objects::MeshRecord*> queuedMeshes;
  std::vector<int32_t> queuedShapes;
  std::vector<engine::objects::MeshRecord*> queuedAlternates;
  std::vector<engine::objects::ObjectRecord*> trackedObjects;
  uint32_t sideColour;
  engine::objects::MeshRecord* decalMesh;
  uint32_t decalNextVertex;
  uint32_t decalTriangles;
  int32_t decalLastFrame;
  int32_t decalColumns;
  float decalU, decalV;
  std::vector<StaticShadowCaster*> shadowCasters;
  std::vector<StaticLightEntry*> lights;
  int32_t frameStamp;
  int32_t portalPath[20];  // slot -1 is portalPath[0]
  std::vector<WorldArea*> areas;
  std::vector<float*> lightFrusta;  // 24 floats each
  std::vector<engine::objects::MeshRecord*> meshQuery;
  std::vector<engine::objects::MeshRecord*> staticMeshes;
  uint32_t soupCapacity, soupCount;  // in floats
  float* soup;
  uint32_t* soupTags;
  int32_t polygonsDrawn, meshesDrawn;
  int32_t slideTriangles, slideQueries;

  // What the world made beyond its own arrays (batches, loaded meshes, cells), freed with it.
  std::unordered_set<engine::objects::MeshRecord*> ownedMeshes;
  std::vector<MeshCell*> ownedCells;
};

// Path slot d (d = -1 .. 18).
inline int32_t& PortalPathSlot(StaticWorld* world, int32_t d) { return world->portalPath[d + 1]; }

// ---- Records and lifecycle (static_world.cpp) ---------------------------------------------------
void ConstructStaticWorld(StaticWorld* world);
void ConstructWorldNode(WorldNode* node);
WorldNode* NewWorldNode();
WorldArea* NewWorldArea();  // every field zero, lists empty
void DeleteWorldArea(WorldArea* area);
StaticWorld* NewStaticWorld();
void DeleteStaticWorld(StaticWorld* world);  // DestroyStaticWorld, then the record
bool SetStaticWorldExtents(StaticWorld* world, float x, float y, float z);
void DestroyStaticWorld(StaticWorld* world);
// Takes a texture that goes away off every mesh the world draws.
void ForgetStaticWorldTexture(StaticWorld* world, platform::gfx::BaseTexture* texture);
bool SetStaticWorldDebugOn(StaticWorld* world);
bool SetStaticWorldDebugOff(StaticWorld* world);
bool SetStaticWorldSpareFlag(StaticWorld* world);
bool ClearStaticWorldSpareFlag(StaticWorld* world);
bool StaticWorldCommandNoOp(StaticWorld* world, int32_t value);
int32_t FindNodeIndex(const StaticWorld* world, const WorldNode* node);
int32_t FindStaticMeshIndex(const StaticWorld* world, const engine::objects::MeshRecord* mesh);
// Statistics: the slide counters are reset by each read.
int32_t ReadStaticWorldSlideTriangles(StaticWorld* world);
int32_t ReadStaticWorldSlideQueries(StaticWorld* world);
// The six face quads of a node's box in the given colour, open and drawn.
void BuildNodeSides(WorldNode* node, uint32_t colour);
// A mesh the world made and frees (and the world's own deletion of one it replaces).
engine::objects::MeshRecord* NewOwnedMesh(StaticWorld* world);
void DeleteOwnedMesh(StaticWorld* world, engine::objects::MeshRecord* mesh);
MeshCell* NewMeshCell(StaticWorld* world, engine::objects::MeshRecord* mesh);

// ---- The static fields of a mesh -------------------------------------------------------------
// Where the world keeps its per-mesh values in the mesh record.
inline int32_t& MeshDrawStamp(engine::objects::MeshRecord* m) { return m->StaticWorldWork.Values[2]; }
inline int32_t& MeshCoverageClass(engine::objects::MeshRecord* m) {
  return m->StaticWorldWork.Values[0];
}
inline int32_t& MeshSourceObject(engine::objects::MeshRecord* m) {
  return m->StaticWorldWork.Values[1];
}
inline uint8_t& MeshInWorldSpace(engine::objects::MeshRecord* m) { return m->StaticWorldWork.Flag; }
inline uint32_t MeshStaticTag(const engine::objects::MeshRecord* m) {
  return uint32_t(m->StaticWorldValue);
}
inline int32_t& MeshCoverageMode(engine::objects::MeshRecord* m) { return m->StaticWorldType; }
// The shadow mode has no slot of its own in the mesh record: the world keeps it.
int32_t MeshStaticShadowMode(const engine::objects::MeshRecord* mesh);
void SetMeshStaticShadowMode(engine::objects::MeshRecord* mesh, int32_t mode);

// ---- Building (static_world_build.cpp) ----------------------------------------------------------
bool AddObjectToStaticWorld(StaticWorld* world, int32_t objectNumber, int32_t shapeType,
                            uint32_t tag, int32_t shadowMode, int32_t coverageMode);
bool AddLimbToStaticWorld(StaticWorld* world, int32_t objectNumber, int32_t limb,
                          int32_t shapeType, uint32_t tag, int32_t shadowMode,
                          int32_t coverageMode);
bool CreateWorldAreaObjects(StaticWorld* world);
// Built or loaded: it has nodes or areas, and takes no more meshes.
bool StaticWorldIsBuilt(const StaticWorld* world);
bool BuildStaticWorld(StaticWorld* world);
void TransformMeshVertices(engine::objects::MeshRecord* mesh, const Matrix& matrix);
// The render settings a static copy takes from its source mesh.
void CopyStaticMeshSettings(engine::objects::MeshRecord* to, const engine::objects::MeshRecord* from);
void ComputeNodeTriangleBounds(StaticWorld* world);
int32_t CellIndexOf(const StaticWorld* world, int32_t ix, int32_t iy, int32_t iz);
// Cell index along an axis of coordinate c: floor(c / 100) + the axis offset.
int32_t AxisCellOf(float c, int32_t offset);

// ---- Areas and portals (static_world_areas.cpp) -------------------------------------------------
uint8_t GetCellSideOpen(const StaticWorld* world, int32_t side, int32_t ix, int32_t iy, int32_t iz,
                        int32_t* coverClass);
bool BuildWorldAreas(StaticWorld* world);
bool BuildAreaPortals(StaticWorld* world);
void AddAreaPortal(WorldArea* area, int32_t targetArea, int32_t sideCode, const Vector3& min,
                   const Vector3& max, int32_t kind);
// The debug box of a portal, made on first need.
WorldNode* PortalDebugBox(AreaPortal* portal);

// ---- Visibility and drawing (static_world_visibility.cpp) ---------------------------------------
extern int32_t g_StaticWorldCameraArea;  // counted from 1; 0 before one is found
extern int32_t g_StaticWorldAreaCount;
bool UpdateStaticWorldVisibility(StaticWorld* world);
bool TraversePortals(StaticWorld* world, WorldArea* from, int32_t depth, WorldArea* area);
bool DrawArea(StaticWorld* world, int32_t depth, WorldArea* area);
bool PortalFacesPoint(int32_t sideCode, const Vector3& portalCentre, const Vector3& point);
bool AddDynamicObjectToWorld(StaticWorld* world, engine::objects::ObjectRecord* object);
bool RemoveDynamicObjectFromWorld(StaticWorld* world, engine::objects::ObjectRecord* object);
bool PointInBox(const Vector3& p, const Vector3& min, const Vector3& max);  // inclusive

// ---- Node tools (static_world_node_tools.cpp); nothing in the build calls them ------------------
struct NodePortalQuad {
  SideVertex corners[4];
};
// The node's first mesh compiled into a BSP tree with its portals: the number of four-cornered
// portals, each appended to `quads` (when given) in opaque red.
int32_t CompileNodePortalQuads(const WorldNode* node, std::vector<NodePortalQuad>* quads);
// Expands the queued meshes to plain lists and removes the pairs of coincident, opposite-facing,
// axis-aligned triangles that neighbouring meshes share; the number of pairs removed.
int32_t RemoveSharedOppositeTriangles(StaticWorld* world);
// Whether the point, shifted by 0.01 on each axis, lies in the node's box.
bool PointInNode(const WorldNode* node, const Vector3& point);

// ---- Batching, saving and loading (static_world_batching.cpp) -----------------------------------
bool CanBatchMeshes(const engine::objects::MeshRecord* a, const engine::objects::MeshRecord* b);
MeshCell* MergeMeshIntoAreaList(StaticWorld* world, WorldArea* area,
                                engine::objects::MeshRecord* mesh, WorldArea* other);
void DistributeMeshesToAreas(StaticWorld* world);
void SaveStaticObjects(StaticWorld* world, const char* fileName);
bool LoadStaticObjects(StaticWorld* world, const char* fileName, int32_t textureFlag);
bool AddAreaMeshesToBufferPool(StaticWorld* world);

// ---- The static-world file (static_world_file.cpp) ----------------------------------------------
// The .kxw name beside a native object file; false when the name has no such form.
bool MakeStaticWorldFileName(const char* objectFileName, char* out, size_t outSize);
bool WriteKXWFile(StaticWorld* world, const char* fileName);
// False, with the world unchanged, when the file is missing or does not hold a whole world that
// matches the loaded static meshes.
bool LoadKXWFile(StaticWorld* world, const char* fileName);

// ---- Queries (static_world_queries.cpp) ---------------------------------------------------------
int32_t ApiRayCastStaticWorld(StaticWorld* world, float fromX, float fromY, float fromZ, float toX,
                              float toY, float toZ);
int32_t RayCastStaticWorld(StaticWorld* world, const Vector3& from, const Vector3& to);
bool IntersectRayWithMesh(StaticWorld* world, engine::objects::MeshRecord* mesh, const Vector3& from,
                          const Vector3& to, float* best, float* u, float* v,
                          engine::objects::MeshRecord** hitMesh, int32_t* triangle, bool record);
bool RayHitsMesh(StaticWorld* world, engine::objects::MeshRecord* mesh, const Vector3& from,
                 const Vector3& to);
bool ApiCollideEllipsoidWithStaticWorld(StaticWorld* world, float fromX, float fromY, float fromZ,
                                        float toX, float toY, float toZ, float heightFactor);
bool CollideEllipsoidWithStaticWorld(StaticWorld* world, const Vector3& from, const Vector3& to,
                                     float heightFactor);
bool LightReachesBox(StaticWorld* world, int32_t areaNumber, const Vector3& light,
                     const Vector3& centre, const Vector3& half);
bool SegmentBlockedByMesh(const engine::objects::MeshRecord* mesh, const Vector3& from,
                          const Vector3& to);
void CollectStaticMeshesInBox(StaticWorld* world, const Vector3& a, const Vector3& b);
void CollectStaticWorldAreaMeshes(StaticWorld* world,
                                  std::vector<engine::objects::MeshRecord*>* list);
void CollectWorldNodeMeshes(StaticWorld* world, std::vector<engine::objects::MeshRecord*>* list);
void AppendSoupTriangle(StaticWorld* world, const NodePolygon& polygon);

// ---- Shadows and lights (static_world_shadows.cpp) ----------------------------------------------
void AddStaticShadowCaster(StaticWorld* world, engine::objects::MeshRecord* mesh,
                           const Matrix* matrix);
void SetStaticWorldLight(StaticWorld* world, int32_t light, float x, float y, float z, float range,
                         uint8_t rebuild);
void DrawStaticWorldShadows(StaticWorld* world);

// ---- Decals (static_world_decals.cpp) -----------------------------------------------------------
constexpr uint32_t kDecalQuads = 10922;
constexpr uint32_t kDecalVertices = 43688;
void SetStaticWorldDecalImage(StaticWorld* world, int32_t image, int32_t columns, int32_t rows);
void PlaceStaticWorldDecal(StaticWorld* world, float size, int32_t frame);
