// The static world's records: construction with their defaults, the extents, the small
// switches, and the destroy routine that frees everything the world made.
#include "engine/world/static_world/static_world.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "engine/objects/object_api.h"
#include "engine/world/collision/object_ray.h"

using engine::objects::MeshRecord;
using engine::objects::ObjectRecord;
namespace gfx = platform::gfx;

namespace {

// The shadow mode a static mesh was added with (the mesh record has no slot for it).
std::unordered_map<const MeshRecord*, int32_t> g_StaticShadowModes;

// The map is keyed by address. Without this, a new record allocated at the same address would
// inherit the old mesh's mode.
void ForgetMesh(MeshRecord* mesh) { g_StaticShadowModes.erase(mesh); }

// Mesh records in this file are freed through here, so the shadow mode entry goes with the record.
void DeleteMesh(MeshRecord* mesh) {
  if (!mesh) return;
  ForgetMesh(mesh);
  ApiDeleteMeshRecord(mesh);
}

struct SideCorner {
  int8_t x, y, z;
  float u, v;
};
// The four strip corners of each side, as signs of centre +- half extent.
const SideCorner kSideCorners[6][4] = {
    {{1, 1, -1, 1, 0}, {-1, 1, -1, 0, 0}, {1, -1, -1, 0, 1}, {-1, -1, -1, 1, 1}},
    {{1, 1, 1, 1, 0}, {-1, 1, 1, 0, 0}, {1, -1, 1, 0, 1}, {-1, -1, 1, 1, 1}},
    {{1, 1, -1, 1, 0}, {-1, 1, -1, 0, 0}, {1, 1, 1, 0, 1}, {-1, 1, 1, 1, 1}},
    {{1, -1, -1, 1, 0}, {-1, -1, -1, 0, 0}, {1, -1, 1, 0, 1}, {-1, -1, 1, 1, 1}},
    {{1, 1, -1, 1, 0}, {1, 1, 1, 0, 0}, {1, -1, -1, 0, 1}, {1, -1, 1, 1, 1}},
    {{-1, 1, -1, 1, 0}, {-1, 1, 1, 0, 0}, {-1, -1, -1, 0, 1}, {-1, -1, 1, 1, 1}},
};
// Indexed by side number, so the order must match kSideCorners and WorldSide.
const Vector3 kSideNormals[6] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};

}  // namespace

// A mesh without an entry reads as 0, no shadow. Using find keeps the lookup from adding an entry.
int32_t MeshStaticShadowMode(const MeshRecord* mesh) {
  const auto found = g_StaticShadowModes.find(mesh);
  return found == g_StaticShadowModes.end() ? 0 : found->second;
}
// Overwrites an earlier mode; the entry lasts until DeleteMesh removes it.
void SetMeshStaticShadowMode(MeshRecord* mesh, int32_t mode) {
  if (mesh) g_StaticShadowModes[mesh] = mode;
}

// The maximum starts below the minimum, so the box is empty until points widen it. The assignment
// overwrites raw pointers without freeing them: use it on a new world or one already destroyed.
void ConstructStaticWorld(StaticWorld* world) {
  *world = StaticWorld{};
  world->boundsMax = {-1000000.0f, -1000000.0f, -1000000.0f};
  world->boundsMin = {1000000.0f, 1000000.0f, 1000000.0f};
}

void ConstructWorldNode(WorldNode* node) { *node = WorldNode{}; }

// The braces zero the flags, neighbour pointers and side data, which have no initialisers of their
// own. Returns null when memory runs out.
WorldNode* NewWorldNode() { return new (std::nothrow) WorldNode{}; }

WorldArea* NewWorldArea() { return new (std::nothrow) WorldArea{}; }

// Frees the area with its portals and their debug boxes. Mesh cells and nodes are only listed by
// the area, so they are left alone.
void DeleteWorldArea(WorldArea* area) {
  if (!area) return;
  for (AreaPortal* portal : area->portals) {
    if (portal) delete portal->debugBox;
    delete portal;
  }
  delete area->debugBox;
  delete area;
}

// Zeroing alone would leave the bounds as a point at the origin, so the constructor routine runs
// as well.
StaticWorld* NewStaticWorld() {
  auto* world = new (std::nothrow) StaticWorld{};
  if (world) ConstructStaticWorld(world);
  return world;
}

void DeleteStaticWorld(StaticWorld* world) {
  if (!world) return;
  DestroyStaticWorld(world);
  delete world;
}

// Works once per world: a second call returns false and keeps the first box until
// DestroyStaticWorld clears extentsSet. The values are half sizes about the origin, so x = 500
// spans -500 to 500.
bool SetStaticWorldExtents(StaticWorld* world, float x, float y, float z) {
  if (!world || world->extentsSet) return false;
  WorldNode* root = NewWorldNode();
  if (!root) return false;
  root->centre = {0.0f, 0.0f, 0.0f};
  root->halfExtent = {x, y, z};
  world->rootNode = root;
  world->extentsSet = 1;
  return true;
}

// Ownership is recorded at creation. DestroyStaticWorld frees this set as well as the queued,
// alternate, decal and shadow meshes, so a mesh must belong to only one of those groups or it is
// freed twice.
MeshRecord* NewOwnedMesh(StaticWorld* world) {
  MeshRecord* mesh = ApiNewMeshRecord();
  if (mesh) world->ownedMeshes.insert(mesh);
  return mesh;
}

// Leaves the set before it is freed, so DestroyStaticWorld cannot free it again. Other lists and
// cells that point at the mesh are not updated here.
void DeleteOwnedMesh(StaticWorld* world, MeshRecord* mesh) {
  if (!mesh) return;
  world->ownedMeshes.erase(mesh);
  DeleteMesh(mesh);
}

// The world owns the cell, not the mesh through it: freeing the cell leaves the mesh alive.
MeshCell* NewMeshCell(StaticWorld* world, MeshRecord* mesh) {
  auto* cell = new (std::nothrow) MeshCell{mesh};
  if (cell) world->ownedCells.push_back(cell);
  return cell;
}

// The lists are walked without removing duplicates, so a mesh held in both staticMeshes and
// ownedMeshes is handled more than once.
void ForgetStaticWorldTexture(StaticWorld* world, gfx::BaseTexture* texture) {
  if (!world || !texture) return;
  for (const auto* list : {&world->queuedMeshes, &world->queuedAlternates, &world->staticMeshes})
    for (MeshRecord* mesh : *list) ApiClearMeshTextureRef(mesh, texture);
  for (MeshRecord* mesh : world->ownedMeshes) ApiClearMeshTextureRef(mesh, texture);
  for (MeshCell* cell : world->ownedCells)
    if (cell) ApiClearMeshTextureRef(cell->mesh, texture);
  ApiClearMeshTextureRef(world->decalMesh, texture);
}

// Everything the world made goes: the meshes leave the object manager's pools as they are freed,
// so nothing draws from a released mesh afterwards.
void DestroyStaticWorld(StaticWorld* world) {
  if (!world) return;
  // What the world hid is shown again: tracked objects leave the portal walk, and objects whose
  // limbs became static meshes draw their own geometry once more.
  for (ObjectRecord* object : world->trackedObjects)
    if (object) object->InWorldView = 1;
  // The source object's number is stored in the mesh, so this has to run before the queued meshes
  // are freed. An object that no longer exists is skipped.
  for (MeshRecord* mesh : world->queuedMeshes)
    if (ObjectRecord* source = mesh ? ApiFindObjectRecord(MeshSourceObject(mesh)) : nullptr)
      ApiMarkObjectStatic(source, false);
  // Textures are released while the records still exist. No mesh is deleted through staticMeshes;
  // the records go through the lists that own them.
  for (MeshRecord* mesh : world->staticMeshes)
    if (mesh) ApiReleaseMeshTextures(mesh);
  // The last static hit names one of the meshes freed below; a decal placed on a later world
  // must not reach back into it.
  CollisionHitDetailsForWriting().HitMesh = nullptr;
  // The root is allocated apart from the nodes array. Clearing extentsSet lets
  // SetStaticWorldExtents succeed again.
  delete world->rootNode;
  world->rootNode = nullptr;
  world->extentsSet = 0;
  // Deleting the array also destroys each node's mesh and polygon lists, but not the meshes they
  // point to.
  delete[] world->nodes;
  world->nodes = nullptr;
  world->nodeCount = 0;
  delete[] world->visitedCells;
  world->visitedCells = nullptr;
  // Only the table of pointers is freed, not the nodes it refers to.
  delete[] world->cellTable;
  world->cellTable = nullptr;
  world->cellCount = 0;
  for (MeshRecord*& mesh : world->queuedMeshes) {
    DeleteMesh(mesh);
    mesh = nullptr;
  }
  for (MeshRecord*& mesh : world->queuedAlternates) {
    DeleteMesh(mesh);
    mesh = nullptr;
  }
  for (WorldArea* area : world->areas) DeleteWorldArea(area);
  DeleteMesh(world->decalMesh);
  world->decalMesh = nullptr;
  delete[] world->soup;
  world->soup = nullptr;
  delete[] world->soupTags;
  world->soupTags = nullptr;
  world->soupCapacity = world->soupCount = 0;
  // A light owns its shadow meshes, so they go before the light. Its casters list is not freed
  // here; casters are deleted through shadowCasters below.
  for (StaticLightEntry* light : world->lights) {
    if (!light) continue;
    for (MeshRecord* shadow : light->shadowMeshes) DeleteMesh(shadow);
    delete light;
  }
  for (StaticShadowCaster* caster : world->shadowCasters) delete caster;
  for (float* planes : world->lightFrusta) delete[] planes;
  // DeleteMesh leaves the set alone, so the loop stays valid; DeleteOwnedMesh would erase entries
  // from the set being walked.
  for (MeshRecord* mesh : world->ownedMeshes) DeleteMesh(mesh);
  world->ownedMeshes.clear();
  for (MeshCell* cell : world->ownedCells) delete cell;
  world->ownedCells.clear();

  // The lists still hold freed pointers at this point. Emptying them makes a repeated call
  // harmless, as when DeleteStaticWorld follows an explicit destroy.
  world->limbQueue.clear();
  world->queuedMeshes.clear();
  world->queuedShapes.clear();
  world->queuedAlternates.clear();
  world->trackedObjects.clear();
  world->shadowCasters.clear();
  world->lights.clear();
  world->areas.clear();
  world->lightFrusta.clear();
  world->meshQuery.clear();
  world->staticMeshes.clear();
}

// Switches both view flags together; unlike DestroyStaticWorld, the switches need a non-null
// world.
bool SetStaticWorldDebugOn(StaticWorld* world) {
  world->debugView = 1;
  world->wireframe = 1;
  return true;
}
bool SetStaticWorldDebugOff(StaticWorld* world) {
  world->debugView = 0;
  world->wireframe = 0;
  return true;
}
bool SetStaticWorldSpareFlag(StaticWorld* world) {
  world->spareFlag = 1;
  return true;
}
bool ClearStaticWorldSpareFlag(StaticWorld* world) {
  world->spareFlag = 0;
  return true;
}
bool StaticWorldCommandNoOp(StaticWorld*, int32_t) { return true; }

// Pointer distance gives the index, so nodes + 2 yields 2. Null or a node outside the array, such
// as the root, yields 0, which is also the first node's index.
int32_t FindNodeIndex(const StaticWorld* world, const WorldNode* node) {
  if (!node || !world->nodes || node < world->nodes || node >= world->nodes + world->nodeCount)
    return 0;
  return int32_t(node - world->nodes);
}

// A linear search. A result of 0 means either the first mesh or one that is not in the list.
int32_t FindStaticMeshIndex(const StaticWorld* world, const MeshRecord* mesh) {
  const auto& meshes = world->staticMeshes;
  const auto found = std::find(meshes.begin(), meshes.end(), mesh);
  return found == meshes.end() ? 0 : int32_t(found - meshes.begin());
}

// Reading resets the counter, so the value covers the time since the last read and a second read
// straight after gives 0.
int32_t ReadStaticWorldSlideTriangles(StaticWorld* world) {
  const int32_t value = world->slideTriangles;
  world->slideTriangles = 0;
  return value;
}
int32_t ReadStaticWorldSlideQueries(StaticWorld* world) {
  const int32_t value = world->slideQueries;
  world->slideQueries = 0;
  return value;
}

// Each corner is centre plus sign times half extent. With centre (50,50,50) and half extent 50,
// side 0 starts at (100,100,0), then (0,100,0). The values must follow SideVertex's field order.
void BuildNodeSides(WorldNode* node, uint32_t colour) {
  const Vector3& c = node->centre;
  const Vector3& h = node->halfExtent;
  for (int s = 0; s < 6; ++s) {
    WorldNodeSide& side = node->sides[s];
    for (int k = 0; k < 4; ++k) {
      const SideCorner& corner = kSideCorners[s][k];
      side.quad[k] = {{c.x + corner.x * h.x, c.y + corner.y * h.y, c.z + corner.z * h.z},
                      kSideNormals[s],
                      colour,
                      corner.u,
                      corner.v};
    }
    // Only the two flags are reset; the side's covering mesh and class keep their earlier values.
    side.open = 1;
    side.drawn = 1;
  }
}
