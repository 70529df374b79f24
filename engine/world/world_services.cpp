// The module's public forwarders and the hand-over of its services to the object module.
#include "engine/objects/object_api.h"
#include "engine/world/collision/box_collision.h"
#include "engine/world/collision/collision_response.h"
#include "engine/world/collision/ellipsoid_slide.h"
#include "engine/world/bsp/mesh_csg.h"
#include "engine/world/collision/object_collision.h"
#include "engine/world/collision/object_ray.h"
#include "engine/world/static_world/static_world.h"
#include "engine/world/world_module.h"

using engine::objects::MeshRecord;
using engine::objects::ObjectRecord;

namespace {

// The camera area and area count are globals, so they are reset even without a world; the drawing
// and slide counters live in the world and are skipped when it is null. Statistic reads the same
// values back.
void ClearStatistics(StaticWorld* world) {
  g_StaticWorldCameraArea = 0;
  g_StaticWorldAreaCount = 0;
  if (!world) return;
  world->polygonsDrawn = world->meshesDrawn = 0;
  world->slideTriangles = world->slideQueries = 0;
}

// Types 3 and 4 come from globals and answer without a world. Types 6 to 9 need one and give 0
// when it is null, the same answer an unlisted type such as 5 gets, so 0 alone does not tell the
// caller which case applied.
int32_t Statistic(StaticWorld* world, int32_t type) {
  switch (type) {
    case 3: return g_StaticWorldCameraArea;
    case 4: return g_StaticWorldAreaCount;
    case 6: return world ? world->polygonsDrawn : 0;
    case 7: return world ? world->meshesDrawn : 0;
    case 8: return world ? ReadStaticWorldSlideTriangles(world) : 0;
    case 9: return world ? ReadStaticWorldSlideQueries(world) : 0;
    default: return 0;
  }
}

// Maps the command's number to one of three setters. A type outside 1 to 3 matches no test, so the
// object keeps the collision setting it had.
void SetObjectCollisionType(ObjectRecord* object, int32_t type) {
  if (type == 1) SetObjectCollisionToSpheres(object);
  if (type == 2) SetObjectCollisionToBoxes(object);
  if (type == 3) SetObjectCollisionToPolygons(object);
}

// Picks one of three values already computed by the caller. Axis 0 is x and 1 is y; anything else,
// 2 as well as -1 or 7, falls through to z.
float Axis3(float x, float y, float z, int axis) { return axis == 0 ? x : axis == 1 ? y : z; }

// Turns the command's mode number into one of four mesh operations and passes on its success flag;
// an unknown mode touches neither mesh and returns false. The order of a and b is kept as given,
// which matters for the modes that clip one by the other.
bool CombineMeshes(int32_t mode, MeshRecord* a, const float* matrixA, MeshRecord* b,
                   const float* matrixB) {
  // Built afresh for each call, so what the object itself holds never carries over into the next
  // combination. Mode 1 goes through a free function and does not use it.
  engine::world::MeshCSG csg;
  switch (mode) {
    case 1: return engine::world::PerformMeshCSG(a, matrixA, b, matrixB);
    case 2: return csg.CombineMeshesMutualClip(a, matrixA, b, matrixB);
    case 3: return csg.ClipMeshByMesh(a, matrixA, b, matrixB);
    case 4: return csg.ClipObjectByObject(a, matrixA, b, matrixB);
    default: return false;
  }
}

}  // namespace

void ApiAddStaticCollisionBox(float minX, float minY, float minZ, float maxX, float maxY,
                              float maxZ) {
  AddStaticCollisionBox(minX, minY, minZ, maxX, maxY, maxZ);
}
// Also installed below as the service of the same name, so the object module and direct callers go
// through one function.
void ApiDeleteStaticCollisionBoxes() { DeleteStaticCollisionBoxes(); }
// The command table installs CheckStaticLineOfSight itself rather than this forwarder; both routes
// end in the same function with the same arguments, so a change of signature has to be made in
// both.
int ApiCheckStaticLineOfSight(float x0, float y0, float z0, float x1, float y1, float z1,
                              float margin, float stepDivisor) {
  return CheckStaticLineOfSight(x0, y0, z0, x1, y1, z1, margin, stepDivisor);
}
float ApiGetStaticLineOfSightX() { return GetStaticLineOfSightX(); }
float ApiGetStaticLineOfSightY() { return GetStaticLineOfSightY(); }
float ApiGetStaticLineOfSightZ() { return GetStaticLineOfSightZ(); }
// The three push getters read the same values as commands.GetCollisionPush, which offers them by
// axis number instead.
float ApiGetCollisionPushX() { return GetCollisionPushX(); }
float ApiGetCollisionPushY() { return GetCollisionPushY(); }
float ApiGetCollisionPushZ() { return GetCollisionPushZ(); }
void ApiWorldCollisionAfterUpdate() { WorldCollisionAfterUpdate(); }
void ApiWorldCollisionBeforeUpdate() { WorldCollisionBeforeUpdate(); }

// Fills two tables of functions and hands each to the object module: the first holds what that
// module needs to run the world, the second what its commands call. An entry's signature has to
// fit the function assigned to it, so changing a world function listed here means changing the
// table's type as well.
void InstallStaticWorldServices() {
  StaticWorldServices services;
  services.CreateStaticWorld = NewStaticWorld;
  services.FreeStaticWorld = DeleteStaticWorld;
  services.SetStaticWorldExtents = SetStaticWorldExtents;
  // The reset goes through this table while the reading goes through commands.Statistic in the
  // other; a new counter needs a place in both functions.
  services.ClearStaticWorldStatistics = ClearStatistics;
  services.RemoveDynamicObjectFromWorld = RemoveDynamicObjectFromWorld;
  services.DeleteStaticCollisionBoxes = ApiDeleteStaticCollisionBoxes;
  services.ClearStaticCollisionResult = ClearStaticSlideResult;
  // Only spheres and boxes have entries of their own here; polygons are reached through type 3 of
  // commands.SetObjectCollisionType.
  services.SetObjectCollisionToSpheres = SetObjectCollisionToSpheres;
  services.SetObjectCollisionToBoxes = SetObjectCollisionToBoxes;
  services.UpdateStaticWorldVisibility = UpdateStaticWorldVisibility;
  services.DrawStaticWorldShadows = DrawStaticWorldShadows;
  services.CollisionAfterUpdate = ApiWorldCollisionAfterUpdate;
  services.CollisionBeforeUpdate = ApiWorldCollisionBeforeUpdate;
  services.IntersectObjectRay = IntersectObjectRay;
  ApiSetStaticWorldServices(services);

  WorldCommandServices commands;
  commands.AddObjectToStaticWorld = AddObjectToStaticWorld;
  commands.AddLimbToStaticWorld = AddLimbToStaticWorld;
  commands.StaticWorldCommandNoOp = StaticWorldCommandNoOp;
  commands.AddDynamicObjectToWorld = AddDynamicObjectToWorld;
  commands.SetSpareFlag = SetStaticWorldSpareFlag;
  commands.ClearSpareFlag = ClearStaticWorldSpareFlag;
  commands.BuildStaticWorld = BuildStaticWorld;
  commands.DebugOn = SetStaticWorldDebugOn;
  commands.DebugOff = SetStaticWorldDebugOff;
  commands.SetDecalImage = SetStaticWorldDecalImage;
  commands.PlaceDecal = PlaceStaticWorldDecal;
  commands.ForgetTexture = ForgetStaticWorldTexture;
  commands.SetLight = SetStaticWorldLight;
  commands.LoadStaticObjects = LoadStaticObjects;
  commands.SaveStaticObjects = SaveStaticObjects;
  commands.RayCast = ApiRayCastStaticWorld;
  commands.CollideEllipsoid = ApiCollideEllipsoidWithStaticWorld;
  commands.CollectAreaMeshes = CollectStaticWorldAreaMeshes;
  commands.Statistic = Statistic;
  commands.AddStaticCollisionBox = ApiAddStaticCollisionBox;
  commands.GetStaticCollisionHit = GetStaticCollisionHit;
  commands.CheckStaticLineOfSight = CheckStaticLineOfSight;
  // Folds three getters into one entry. All three are called whatever the axis, and Axis3 then
  // returns one of the results; the lambda captures nothing, so it holds no state between calls.
  commands.GetStaticCollision = [](int axis) {
    return Axis3(GetStaticCollisionX(), GetStaticCollisionY(), GetStaticCollisionZ(), axis);
  };
  commands.GetStaticLineOfSight = [](int axis) {
    return Axis3(GetStaticLineOfSightX(), GetStaticLineOfSightY(), GetStaticLineOfSightZ(), axis);
  };
  commands.GetStaticCollisionFlag = GetStaticCollisionFlag;
  commands.GetStaticCollisionFloatCount = GetStaticCollisionFloatCount;
  commands.GetStaticCollisionPolygonID = GetStaticCollisionPolygonID;
  commands.SetObjectCollisionOn = SetObjectCollisionOn;
  commands.SetObjectCollisionOff = SetObjectCollisionOff;
  commands.MakeObjectCollisionBox = MakeObjectCollisionBox;
  commands.DeleteObjectCollisionBox = DeleteObjectCollisionBox;
  commands.SetObjectCollisionType = SetObjectCollisionType;
  commands.SetObjectRadius = SetObjectRadius;
  commands.SetAutomaticObjectCollision = SetAutomaticObjectCollision;
  commands.SetAutomaticCameraCollisionBasic = SetAutomaticCameraCollisionBasic;
  commands.GetObjectCollisionRadius = GetObjectCollisionRadius;
  commands.GetCollisionCentre = GetCollisionCentre;
  commands.GetCollisionPush = [](int axis) {
    return Axis3(GetCollisionPushX(), GetCollisionPushY(), GetCollisionPushZ(), axis);
  };
  // One entry with a flag stands for the separate on and off functions.
  commands.SetGlobalCollision = [](bool on) { on ? SetGlobalCollisionOn() : SetGlobalCollisionOff(); };
  commands.GetObjectCollision = GetObjectCollision;
  commands.GetObjectHit = GetObjectHit;
  commands.CheckLimbCollision = CheckLimbCollision;
  commands.GetLimbHit = GetLimbHit;
  commands.CombineMeshes = CombineMeshes;
  ApiSetWorldCommandServices(commands);
}

// ---- What the lightmapper asks of the static world ------------------------------------------------

int32_t ApiFindStaticWorldArea(StaticWorld* world, const Vector3& point) {
  // Without a world the answer is 0, the same as for a point outside every area, since real areas
  // count from 1.
  if (!world) return 0;
  // Empty slots are skipped but still counted: with areas {null, A, B} a point inside A gives 2.
  // Where boxes overlap, the lowest index wins, so the order of the areas decides the answer.
  for (size_t i = 0; i < world->areas.size(); ++i)
    if (world->areas[i] && PointInBox(point, world->areas[i]->min, world->areas[i]->max))
      return int32_t(i + 1);
  return 0;
}

// Uses world->lightFrusta as a scratch list around LightReachesBox and leaves it empty on return.
// The frusta are handed over whatever the result is, so a caller that gets false may still have
// received planes to test. They are appended, and earlier entries in the caller's vector stay.
bool ApiLightReachesBox(StaticWorld* world, int32_t area, const Vector3& light,
                        const Vector3& centre, const Vector3& half, std::vector<float*>* frusta) {
  if (!world) return false;
  // Arrays still in the list belong to the world, so they are deleted before the list is emptied;
  // clearing alone would drop the pointers and leak them.
  for (float* planes : world->lightFrusta) delete[] planes;
  world->lightFrusta.clear();
  const bool reaches = LightReachesBox(world, area, light, centre, half);
  // Each array gets exactly one owner: the caller's vector when there is one, otherwise it is
  // deleted here.
  for (float* planes : world->lightFrusta) {
    if (frusta) frusta->push_back(planes);
    else delete[] planes;
  }
  // The pointers now belong to the caller or are gone. Left in the list, they would be deleted
  // again by the loop at the start of the next call.
  world->lightFrusta.clear();
  return reaches;
}

// The search leaves its result in world->meshQuery, and this copies the pointers to the end of the
// caller's list. Nothing already there is removed or compared, so two calls whose boxes touch the
// same mesh can list it twice. A null list still runs the search but copies nothing.
void ApiCollectStaticMeshesInBox(StaticWorld* world, const Vector3& a, const Vector3& b,
                                 std::vector<engine::objects::MeshRecord*>* meshes) {
  if (!world) return;
  CollectStaticMeshesInBox(world, a, b);
  if (meshes) meshes->insert(meshes->end(), world->meshQuery.begin(), world->meshQuery.end());
}

void ApiCollectWorldNodeMeshes(StaticWorld* world,
                               std::vector<engine::objects::MeshRecord*>* meshes) {
  CollectWorldNodeMeshes(world, meshes);
}

// A null mesh blocks nothing: the test short-circuits to false before the mesh is used.
bool ApiSegmentBlockedByMesh(const engine::objects::MeshRecord* mesh, const Vector3& from,
                             const Vector3& to) {
  return mesh && SegmentBlockedByMesh(mesh, from, to);
}

int32_t ApiGetMeshStaticShadowMode(const engine::objects::MeshRecord* mesh) {
  return mesh ? MeshStaticShadowMode(mesh) : 0;
}

// Reduces the integer answer to a bool, any non-zero value counting as true; a null mesh gives
// false.
bool ApiIsMeshInWorldSpace(engine::objects::MeshRecord* mesh) {
  return mesh && MeshInWorldSpace(mesh) != 0;
}
