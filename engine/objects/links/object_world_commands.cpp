// The object module's static world, collision, CSG and lightmap commands: each checks what
// belongs to the object module (object numbers, whether a static world exists), turns numbers
// into records where the service wants records, and hands the rest to the services engine/world
// installed. Below them, the forwarders through which engine/world reaches the object module.
#include <cmath>
#include <cstring>

#include "engine/objects/drawing/frustum.h"
#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/meshes/mesh_edits.h"
#include "engine/objects/mesh_lists/mesh_list_vertex_data.h"
#include "engine/objects/appearance/mesh_settings.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/object_api.h"
#include "engine/objects/animation/object_frames.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/placement/object_transform.h"
#include "engine/objects/meshes/shape_meshes.h"
#include "engine/objects/animation/vertex_animation.h"
#include "engine/objects/meshes/vertex_layout.h"
#include "engine/objects/links/world_mesh_services.h"

using namespace engine::objects;
namespace gfx = platform::gfx;

namespace {

// Carries the static world, collision and mesh-combining commands to services held in g_World, a
// table of function pointers that is filled once by copy and tested entry by entry before use. A
// command typically turns an object number into a record, makes sure that g_StaticWorld exists
// where one is needed, and then calls the service; if something is missing it does nothing or
// returns a neutral value. A few entries come from a second table, GetStaticWorldServices.
// Combining meshes is the one job with real steps here: it places the meshes, combines them, drops
// their backups and asks for new pool space. The closing part gives engine/world plain entry
// points into the object module.
WorldCommandServices g_World;
// The two model file handlers are installed on their own by ApiSetModelFileHandlers, not as part
// of g_World; until then loading and saving through them report false.
LoadModelFileFn g_LoadModelFile = nullptr;
SaveModelFileFn g_SaveModelFile = nullptr;

// The record of a number CheckObject accepts, else null (its error raised).
ObjectRecord* Checked(int number) { return CheckObject(number) ? ObjectAt(number) : nullptr; }
// Differs from Checked only in the test it applies. The choice of helper decides which numbers a
// command takes: tracking, collision centres and ray tests use this one, while the collision
// setters and mesh combining use Checked.
ObjectRecord* CheckedOrInstance(int number) {
  return CheckObjectOrInstance(number) ? ObjectAt(number) : nullptr;
}

}  // namespace

// Overwrites every entry, so a service missing from the new table is gone even if it was installed
// before.
void ApiSetWorldCommandServices(const WorldCommandServices& services) { g_World = services; }

// ---- Static world -------------------------------------------------------------------------------

void ApiAddObjectToStaticWorldCommand(int object, int shapeType, int tag, int shadowMode,
                                      int coverageMode) {
  // The object stays a number here and is not checked, unlike in the tracking commands below;
  // judging it is left to the service. The tag is reinterpreted as unsigned, so -1 arrives as
  // 0xFFFFFFFF.
  if (g_StaticWorld && g_World.AddObjectToStaticWorld)
    g_World.AddObjectToStaticWorld(g_StaticWorld, object, shapeType, uint32_t(tag), shadowMode,
                                   coverageMode);
}

void ApiAddLimbToStaticWorldCommand(int object, int limb, int shapeType, int tag, int shadowMode,
                                    int coverageMode) {
  if (g_StaticWorld && g_World.AddLimbToStaticWorld)
    g_World.AddLimbToStaticWorld(g_StaticWorld, object, limb, shapeType, uint32_t(tag),
                                 shadowMode, coverageMode);
}

void ApiStaticWorldNoOp(int value) {
  if (g_StaticWorld && g_World.StaticWorldCommandNoOp)
    g_World.StaticWorldCommandNoOp(g_StaticWorld, value);
}

void ApiTrackObjectInStaticWorld(int object) {
  // The world and the service are tested before the number, so without a world even a bad object
  // number raises no error.
  if (!g_StaticWorld || !g_World.AddDynamicObjectToWorld) return;
  if (ObjectRecord* record = CheckedOrInstance(object))
    g_World.AddDynamicObjectToWorld(g_StaticWorld, record);
}

void ApiUntrackObjectInStaticWorld(int object) {
  // Removal lives in the other service table, not in g_World, so its presence has to be tested
  // separately from that of the adding service.
  const StaticWorldServices& world = GetStaticWorldServices();
  if (!g_StaticWorld || !world.RemoveDynamicObjectFromWorld) return;
  if (ObjectRecord* record = CheckedOrInstance(object))
    world.RemoveDynamicObjectFromWorld(g_StaticWorld, record);
}

void ApiSetStaticWorldFlag() {
  if (g_StaticWorld && g_World.SetSpareFlag) g_World.SetSpareFlag(g_StaticWorld);
}
void ApiClearStaticWorldFlag() {
  if (g_StaticWorld && g_World.ClearSpareFlag) g_World.ClearSpareFlag(g_StaticWorld);
}
void ApiBuildStaticWorldCommand() {
  if (g_StaticWorld && g_World.BuildStaticWorld) g_World.BuildStaticWorld(g_StaticWorld);
}

void ApiAddStaticCollisionBoxCommand(float minX, float minY, float minZ, float maxX, float maxY,
                                     float maxZ) {
  // No world is required: the boxes are kept apart from it and can be added before one exists.
  if (g_World.AddStaticCollisionBox) g_World.AddStaticCollisionBox(minX, minY, minZ, maxX, maxY, maxZ);
}

void ApiStaticWorldDebugOn() {
  if (g_StaticWorld && g_World.DebugOn) g_World.DebugOn(g_StaticWorld);
}
void ApiStaticWorldDebugOff() {
  if (g_StaticWorld && g_World.DebugOff) g_World.DebugOff(g_StaticWorld);
}

// The qualified name is needed. The using directive only helps lookup, so an unqualified
// definition would create a separate global function and leave the declared one undefined.
void engine::objects::ClearStaticWorldOfTextureRef(gfx::BaseTexture* texture) {
  if (g_StaticWorld && g_World.ForgetTexture) g_World.ForgetTexture(g_StaticWorld, texture);
}

void ApiMakeStaticWorldAtlas(int image, int columns, int rows) {
  if (g_StaticWorld && g_World.SetDecalImage) g_World.SetDecalImage(g_StaticWorld, image, columns, rows);
}
void ApiDrawStaticWorldAtlas(float size, int frame) {
  if (g_StaticWorld && g_World.PlaceDecal) g_World.PlaceDecal(g_StaticWorld, size, frame);
}

void ApiSetStaticWorldLightCommand(int light, float x, float y, float z, float range) {
  // The closing 1 is fixed, so callers of this command have no say in that argument.
  if (g_StaticWorld && g_World.SetLight) g_World.SetLight(g_StaticWorld, light, x, y, z, range, 1);
}

void ApiLoadStaticWorld(const char* fileName, int textureFlag) {
  DeleteStaticWorld();  // the world and the static collision boxes, whatever the file holds
  const StaticWorldServices& world = GetStaticWorldServices();
  // By this point the old world is already gone, so without a create service the command ends with
  // nothing loaded in its place.
  if (!world.CreateStaticWorld) return;
  // Stored before the objects are loaded, and kept whatever the loading does: a null file name
  // leaves a new world with nothing loaded into it.
  g_StaticWorld = world.CreateStaticWorld();
  if (g_StaticWorld && g_World.LoadStaticObjects && fileName)
    g_World.LoadStaticObjects(g_StaticWorld, fileName, textureFlag);
}

void ApiSaveStaticWorld(const char* fileName) {
  if (g_StaticWorld && g_World.SaveStaticObjects && fileName)
    g_World.SaveStaticObjects(g_StaticWorld, fileName);
}

void ApiCollectStaticWorldMeshes(std::vector<MeshRecord*>* meshes) {
  // The vector is left as it was when there is no world or no service, so a caller that reuses one
  // should clear it first.
  if (g_StaticWorld && g_World.CollectAreaMeshes && meshes)
    g_World.CollectAreaMeshes(g_StaticWorld, meshes);
}

int ApiGetStaticWorldStatistic(int type) {
  // The world is passed on even when it is null, unlike in the commands above, so the service has
  // to cope with having none.
  return g_World.Statistic ? g_World.Statistic(g_StaticWorld, type) : 0;
}

// ---- Object collision ---------------------------------------------------------------------------

void ApiSetObjectCollisionOnCommand(int object) {
  // The number is checked first, so a bad one raises its error even while no collision service is
  // installed. The other object collision setters below keep the same order.
  if (ObjectRecord* record = Checked(object); record && g_World.SetObjectCollisionOn)
    g_World.SetObjectCollisionOn(record);
}
void ApiSetObjectCollisionOffCommand(int object) {
  if (ObjectRecord* record = Checked(object); record && g_World.SetObjectCollisionOff)
    g_World.SetObjectCollisionOff(record);
}
void ApiMakeObjectCollisionBoxCommand(int object, float minX, float minY, float minZ, float maxX,
                                      float maxY, float maxZ, int rotates) {
  if (ObjectRecord* record = Checked(object); record && g_World.MakeObjectCollisionBox)
    g_World.MakeObjectCollisionBox(record, minX, minY, minZ, maxX, maxY, maxZ, rotates);
}
void ApiDeleteObjectCollisionBoxCommand(int object) {
  if (ObjectRecord* record = Checked(object); record && g_World.DeleteObjectCollisionBox)
    g_World.DeleteObjectCollisionBox(record);
}
void ApiSetObjectCollisionToSpheresCommand(int object) {
  // One service sets the collision type for three commands, told apart by this number: 1 for
  // spheres, 2 for boxes, 3 for polygons.
  if (ObjectRecord* record = Checked(object); record && g_World.SetObjectCollisionType)
    g_World.SetObjectCollisionType(record, 1);
}
void ApiSetObjectCollisionToBoxesCommand(int object) {
  if (ObjectRecord* record = Checked(object); record && g_World.SetObjectCollisionType)
    g_World.SetObjectCollisionType(record, 2);
}
void ApiSetObjectCollisionToPolygonsCommand(int object) {
  if (ObjectRecord* record = Checked(object); record && g_World.SetObjectCollisionType)
    g_World.SetObjectCollisionType(record, 3);
}
void ApiSetObjectRadiusCommand(int object, float radius) {
  if (ObjectRecord* record = Checked(object); record && g_World.SetObjectRadius)
    g_World.SetObjectRadius(record, radius);
}
void ApiSetAutomaticObjectCollisionCommand(int object, float radius, int mode) {
  if (ObjectRecord* record = Checked(object); record && g_World.SetAutomaticObjectCollision)
    g_World.SetAutomaticObjectCollision(record, radius, mode);
}
void ApiSetAutomaticCameraCollisionCommand(int camera, float radius, int mode) {
  // The camera number goes on unchecked, because Checked knows object numbers only.
  if (g_World.SetAutomaticCameraCollisionBasic)
    g_World.SetAutomaticCameraCollisionBasic(camera, radius, mode);
}
float ApiGetObjectCollisionRadiusCommand(int object) {
  ObjectRecord* record = Checked(object);
  // A refused number and a missing service both give 0, which a caller cannot tell from a radius
  // that really is 0.
  return record && g_World.GetObjectCollisionRadius ? g_World.GetObjectCollisionRadius(record)
                                                    : 0.0f;
}

namespace {
// Axis 0 is x, 1 is y and 2 is z, as in the other axis helpers here. A result of 0 may be a true
// coordinate or the sign of a refused number.
float CollisionCentre(int object, int axis) {
  ObjectRecord* record = CheckedOrInstance(object);
  return record && g_World.GetCollisionCentre ? g_World.GetCollisionCentre(record, axis) : 0.0f;
}
// Takes no object: the push is whatever the service holds at the time of the call.
float CollisionPush(int axis) { return g_World.GetCollisionPush ? g_World.GetCollisionPush(axis) : 0.0f; }
}  // namespace

float ApiGetObjectCollisionCentreX(int object) { return CollisionCentre(object, 0); }
float ApiGetObjectCollisionCentreY(int object) { return CollisionCentre(object, 1); }
float ApiGetObjectCollisionCentreZ(int object) { return CollisionCentre(object, 2); }
float ApiGetCollisionPushXCommand() { return CollisionPush(0); }
float ApiGetCollisionPushYCommand() { return CollisionPush(1); }
float ApiGetCollisionPushZCommand() { return CollisionPush(2); }

float ApiIntersectObject(int object, float fromX, float fromY, float fromZ, float toX, float toY,
                         float toZ) {
  ObjectRecord* record = CheckedOrInstance(object);
  // Taken into a local so that the pointer tested is the very one called.
  const auto intersect = GetStaticWorldServices().IntersectObjectRay;
  if (!record || !intersect) return 0.0f;
  // Must come before the ray test; otherwise the ray could meet the object where it stood before
  // its latest move.
  UpdateObjectWorldMatrix(record);
  const float distance = intersect(record, fromX, fromY, fromZ, toX, toY, toZ);
  // The length of the segment, used to cut off the hit distance. From (0,0,0) to (3,4,0) it is 5:
  // a hit at 4.2 is returned, one at exactly 5 still counts, and one at 6 becomes 0. Zero
  // therefore stands for no hit.
  const float dx = toX - fromX, dy = toY - fromY, dz = toZ - fromZ;
  // Hits beyond the end point do not count.
  return distance <= std::sqrt(dx * dx + dy * dy + dz * dz) ? distance : 0.0f;
}

void ApiSetGlobalCollisionOn() {
  if (g_World.SetGlobalCollision) g_World.SetGlobalCollision(true);
}
void ApiSetGlobalCollisionOff() {
  if (g_World.SetGlobalCollision) g_World.SetGlobalCollision(false);
}
int ApiGetObjectCollision(int object, int other) {
  // Both numbers go to the service as given, with no check and no error raised here.
  return g_World.GetObjectCollision ? g_World.GetObjectCollision(object, other) : 0;
}
int ApiGetObjectHit(int object, int other) {
  return g_World.GetObjectHit ? g_World.GetObjectHit(object, other) : 0;
}
int ApiCheckLimbCollision(int object, int limb, int other, int otherLimb) {
  // The limb queries answer -1 when the service is missing, where the object queries answer 0, so
  // callers must not treat every non-zero result as a hit.
  return g_World.CheckLimbCollision ? g_World.CheckLimbCollision(object, limb, other, otherLimb)
                                    : -1;
}
int ApiGetLimbHit(int object, int limb, int other, int otherLimb) {
  return g_World.GetLimbHit ? g_World.GetLimbHit(object, limb, other, otherLimb) : -1;
}
int ApiGetStaticCollisionFlag() {
  return g_World.GetStaticCollisionFlag ? g_World.GetStaticCollisionFlag() : 0;
}
int ApiGetStaticCollisionFloatCount() {
  return g_World.GetStaticCollisionFloatCount ? g_World.GetStaticCollisionFloatCount() : 0;
}
int ApiGetStaticCollisionPolygonID() {
  return g_World.GetStaticCollisionPolygonID ? g_World.GetStaticCollisionPolygonID() : 0;
}
void ApiRunCollisionResponse() {
  // This service comes from the static world table, so installing g_World alone does not make the
  // command work.
  if (GetStaticWorldServices().CollisionAfterUpdate) GetStaticWorldServices().CollisionAfterUpdate();
}

// ---- Static collision queries -------------------------------------------------------------------

int ApiGetStaticCollisionHitCommand(float oldMinX, float oldMinY, float oldMinZ, float oldMaxX,
                                    float oldMaxY, float oldMaxZ, float newMinX, float newMinY,
                                    float newMinZ, float newMaxX, float newMaxY, float newMaxZ) {
  // The first six values are the box before the move and the last six the box after it, each as
  // minimum then maximum. No static world is asked for.
  return g_World.GetStaticCollisionHit
             ? g_World.GetStaticCollisionHit(oldMinX, oldMinY, oldMinZ, oldMaxX, oldMaxY, oldMaxZ,
                                             newMinX, newMinY, newMinZ, newMaxX, newMaxY, newMaxZ)
             : 0;
}
int ApiCheckStaticLineOfSightCommand(float fromX, float fromY, float fromZ, float toX, float toY,
                                     float toZ, float width, float step) {
  return g_World.CheckStaticLineOfSight
             ? g_World.CheckStaticLineOfSight(fromX, fromY, fromZ, toX, toY, toZ, width, step)
             : 0;
}
int ApiRayCastStaticWorldCommand(float fromX, float fromY, float fromZ, float toX, float toY,
                                 float toZ) {
  // Unlike the two queries above, the ray cast works on the world itself, so it answers 0 when
  // none exists.
  if (!g_StaticWorld || !g_World.RayCast) return 0;
  return g_World.RayCast(g_StaticWorld, fromX, fromY, fromZ, toX, toY, toZ);
}
int ApiCollideWithStaticWorld(float fromX, float fromY, float fromZ, float toX, float toY,
                              float toZ, float heightFactor) {
  if (!g_StaticWorld || !g_World.CollideEllipsoid) return 0;
  // Whatever the service returns is reduced to 1 or 0; only the fact of a collision comes back
  // this way.
  return g_World.CollideEllipsoid(g_StaticWorld, fromX, fromY, fromZ, toX, toY, toZ, heightFactor)
             ? 1
             : 0;
}

namespace {
// Reads a result held by the service, so the three axis commands are separate calls that should
// follow one query with no other in between.
float StaticCollision(int axis) {
  return g_World.GetStaticCollision ? g_World.GetStaticCollision(axis) : 0.0f;
}
float StaticLineOfSight(int axis) {
  return g_World.GetStaticLineOfSight ? g_World.GetStaticLineOfSight(axis) : 0.0f;
}
}  // namespace

float ApiGetStaticCollisionXCommand() { return StaticCollision(0); }
float ApiGetStaticCollisionYCommand() { return StaticCollision(1); }
float ApiGetStaticCollisionZCommand() { return StaticCollision(2); }
float ApiGetStaticLineOfSightXCommand() { return StaticLineOfSight(0); }
float ApiGetStaticLineOfSightYCommand() { return StaticLineOfSight(1); }
float ApiGetStaticLineOfSightZCommand() { return StaticLineOfSight(2); }

// ---- Combining meshes (CSG) ---------------------------------------------------------------------

namespace {

// Ones at indices 0, 5, 10 and 15: a mesh passed with this matrix stays in its own coordinates.
constexpr float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The frames of an object that carry a mesh, with the mesh's world matrix. Frames, not the mesh
// list, pair each mesh with the frame that places it.
template <typename Visit>
void ForEachPlacedMesh(ObjectRecord* object, Visit visit) {
  // The frame count can be negative; its size is still the number of entries, so -3 walks three
  // frames.
  const int32_t frames = object->FrameCount < 0 ? -object->FrameCount : object->FrameCount;
  // The array pointer is part of the loop condition, so an object without frames is passed over
  // even if its count is not 0.
  for (int32_t i = 0; object->Frames && i < frames; ++i) {
    FrameRecord* frame = object->Frames[i];
    // Frames without a mesh only place other frames and have nothing to combine.
    if (!frame || !frame->Mesh) continue;
    // Brings the frame's matrix up to date just before it is read. The object's own world matrix
    // should already be current, which is why ApiPerformObjectCSG updates both objects first.
    ComputeFrameWorldMatrix(object, frame, frame->Mesh);
    // A copy, so the visitor's matrix stays the same even if the frame's is computed again during
    // the visit.
    const gfx::Matrix world = frame->WorldMatrix;
    visit(frame->Mesh, world);
  }
}

}  // namespace

void ApiPerformObjectCSG(int object, int brush, int mode) {
  // Tested before the object numbers, so an unknown mode or a missing service ends the command
  // without an object error. The modes are named by the four short commands below: 1 merge, 2
  // carve, 3 clip, 4 clip by box.
  if (mode < 1 || mode > 4 || !g_World.CombineMeshes) return;
  ObjectRecord* target = Checked(object);
  // The brush is looked up only once the target has passed, so a bad target raises its own error
  // alone.
  ObjectRecord* tool = target ? Checked(brush) : nullptr;
  // An object carved by itself would have its meshes rewritten while they are read.
  if (!target || !tool || target == tool) return;
  // Both objects are made current before any of their frames are placed; a stale one would put the
  // cut in the wrong spot.
  UpdateObjectWorldMatrix(target);
  UpdateObjectWorldMatrix(tool);
  // Every target mesh meets each visible brush mesh in turn, so 2 target meshes and 3 visible
  // brush meshes give 6 calls. The results build up: the second brush mesh works on what the first
  // one left.
  ForEachPlacedMesh(target, [&](MeshRecord* mesh, const gfx::Matrix& matrix) {
    ForEachPlacedMesh(tool, [&](MeshRecord* brushMesh, const gfx::Matrix& brushMatrix) {
      // Hidden brush meshes take no part, but a hidden target mesh is still changed, as its
      // visibility is not tested.
      if (brushMesh->Visible)
        g_World.CombineMeshes(mode, mesh, &matrix._11, brushMesh, &brushMatrix._11);
    });
    // Dropped once all brush meshes are done, because a backup taken earlier describes the mesh
    // before it was combined and no longer matches it.
    DropMeshBackup(mesh);
  });
  // The meshes changed their layout and counts (the brush's layout too): both are pooled anew.
  g_ObjectManager.MarkObjectForPoolRefresh(target);
  g_ObjectManager.MarkObjectForPoolRefresh(tool);
}
void ApiPerformObjectCSGMerge(int object, int brush) { ApiPerformObjectCSG(object, brush, 1); }
void ApiPerformObjectCSGCarve(int object, int brush) { ApiPerformObjectCSG(object, brush, 2); }
void ApiPerformObjectCSGClip(int object, int brush) { ApiPerformObjectCSG(object, brush, 3); }
void ApiPerformObjectCSGClipByBox(int object, int brush) { ApiPerformObjectCSG(object, brush, 4); }

void ApiPerformVertexDataCSG(int mesh, int mode) {
  // Clip by box, mode 4, is not offered for single meshes. The mesh number is checked last, so a
  // call that could not work anyway does not reach that check.
  if (mode < 1 || mode > 3 || !g_World.CombineMeshes || !CheckMeshNumber(mesh)) return;
  // The target is the mesh whose vertex data is currently locked, not one named by the caller;
  // with none locked the command does nothing.
  MeshRecord* locked = LockedVertexDataMesh();
  MeshRecord* brush = g_Meshes[mesh];
  if (!locked || !brush || locked == brush) return;
  // Both matrices are the identity, so the two meshes are combined in their own coordinates and
  // the placement of any object that holds them is ignored.
  g_World.CombineMeshes(mode, locked, kIdentityMatrix, brush, kIdentityMatrix);
  DropMeshBackup(locked);
  // The locked mesh may belong to no object; then there is nothing to refresh in the pool.
  if (g_VertexDataObject) g_ObjectManager.RequestObjectPoolRefresh(g_VertexDataObject);
}
void ApiPerformVertexDataCSGMerge(int mesh) { ApiPerformVertexDataCSG(mesh, 1); }
void ApiPerformVertexDataCSGCarve(int mesh) { ApiPerformVertexDataCSG(mesh, 2); }
void ApiPerformVertexDataCSGClip(int mesh) { ApiPerformVertexDataCSG(mesh, 3); }

// ---- What engine/world uses of the object module ------------------------------------------------

ObjectRecord* ApiFindObjectRecord(int number) {
  // Valid numbers run from 1 to the list size less one: with a size of 100, 99 is the last and 0
  // is refused. No error is raised, and a free number also gives null, so callers have to test the
  // result.
  if (number < 1 || number >= g_ObjectListSize || !g_Objects) return nullptr;
  return g_Objects[number];
}
// Unlike ApiFindObjectRecord, this and the next one go through the module's own number checks, so
// a refused number raises its error.
ObjectRecord* ApiCheckObjectRecord(int number) { return Checked(number); }
ObjectRecord* ApiCheckObjectOrInstanceRecord(int number) { return CheckedOrInstance(number); }
bool ApiUpdateCollisionCentre(ObjectRecord* object) { return UpdateCollisionCentre(object); }
bool ApiUpdateObjectWorldMatrix(ObjectRecord* object) {
  return object && UpdateObjectWorldMatrix(object);
}
void ApiUpdateObjectAxisVectors(ObjectRecord* object) {
  if (object) UpdateObjectAxisVectors(object);
}
void ApiMarkObjectStatic(ObjectRecord* object, bool isStatic) {
  if (!object) return;
  object->InStaticWorld = isStatic ? 1 : 0;
  // The list is marked on every call, even if the flag already had this value, so avoid calling it
  // repeatedly without need.
  g_ObjectManager.MarkRenderListDirty();
}

CameraRecord* ApiGetCameraRecordForObjects(int camera, bool* ready) {
  // Separates two kinds of null result: false means that no camera lookup is installed, while true
  // with a null record means that the lookup found nothing for this number.
  if (ready) *ready = g_GetCameraRecordFn != nullptr;
  return g_GetCameraRecordFn ? g_GetCameraRecordFn(camera) : nullptr;
}
void ApiUpdateCameraViewForObjects(int camera) {
  if (g_UpdateCameraViewFn) g_UpdateCameraViewFn(camera);
}
// This and the device below are the module's own pointers and can be null, so test them before
// use.
CoreData* ApiGetObjectCoreData() { return g_ObjectCoreData; }
gfx::Device* ApiGetObjectDevice() { return g_ObjectDevice; }
void ApiGetAnglesFromVector(float fromX, float fromY, float fromZ, float toX, float toY, float toZ,
                            float* ax, float* ay, float* az) {
  GetAnglesFromVector(fromX, fromY, fromZ, toX, toY, toZ, ax, ay, az);
}

MeshRecord* ApiNewMeshRecord() { return NewMeshRecord(); }
void ApiDeleteMeshRecord(MeshRecord* mesh) {
  if (mesh) DeleteMeshRecord(mesh);
}
FrameRecord* ApiNewFrameRecord() { return NewFrameRecord(); }
void ApiDeleteFrameRecord(FrameRecord* frame) {
  if (frame) DeleteFrameRecord(frame);
}
ObjectRecord* ApiNewObjectRecord() { return NewObjectRecord(); }
void ApiDeleteObjectRecord(ObjectRecord* object) {
  // Works on the pointer alone, so a record can be deleted without having an object number.
  if (object) DeleteObjectRecordPointer(object);
}

bool ApiCopyMeshTransformed(MeshRecord* to, const MeshRecord* from, const gfx::Matrix* matrix,
                            uint32_t indexCount, uint32_t vertexCount) {
  return CopyMeshTransformed(to, from, matrix, indexCount, vertexCount);
}
bool ApiCopyWholeMeshTransformed(MeshRecord* to, const MeshRecord* from, const gfx::Matrix* matrix) {
  return CopyWholeMeshTransformed(to, from, matrix);
}
void ApiCopyMeshRenderSettings(MeshRecord* to, const MeshRecord* from) {
  CopyMeshRenderSettings(to, from);
}
bool ApiCopyMeshEffectSettings(MeshRecord* to, const MeshRecord* from) {
  return CopyMeshEffectSettings(to, from);
}
// The source is not const here, unlike in the copying functions around it, so sharing may change
// both meshes.
bool ApiShareMeshEffect(MeshRecord* to, MeshRecord* from) { return ShareMeshEffect(to, from); }
void ApiCopyMeshTextures(MeshRecord* to, const MeshRecord* from) { CopyMeshTextures(to, from); }
bool ApiResizeMeshTextureStages(MeshRecord* mesh, uint32_t n) {
  return ResizeMeshTextureStages(mesh, n);
}
bool ApiAppendMeshIndices(MeshRecord* to, const MeshRecord* from, uint32_t at, uint32_t count) {
  return AppendMeshIndices(to, from, at, count);
}
bool ApiOffsetMeshIndices(MeshRecord* mesh, uint32_t at, uint32_t count, int32_t add) {
  return OffsetMeshIndices(mesh, at, count, add);
}
bool ApiAppendMeshVertices(MeshRecord* to, const MeshRecord* from, uint32_t atVertex,
                           uint32_t count) {
  return AppendMeshVertices(to, from, atVertex, count);
}
bool ApiMakeBoxMesh(MeshRecord* mesh, float x1, float y1, float z1, float x2, float y2, float z2,
                    uint32_t fvf, uint32_t colour) {
  // The first argument is fixed to true, so callers on this side cannot choose it.
  return MakeBoxMesh(true, mesh, x1, y1, z1, x2, y2, z2, fvf, colour);
}
void ApiMakeBlockMesh(MeshRecord* mesh, int32_t nx, int32_t ny, int32_t nz) {
  MakeBlockMesh(mesh, nx, ny, nz);
}
int32_t ApiClassifyMeshCoverage(MeshRecord* mesh, int32_t nx, int32_t ny, int32_t nz) {
  return ClassifyMeshCoverage(mesh, nx, ny, nz);
}
bool ApiComputeMeshBounds(MeshRecord* mesh) { return mesh && ComputeMeshBounds(mesh); }
bool ApiConvertMeshFVF(MeshRecord* mesh, uint32_t fvf) {
  // A layout code of 0 describes no vertex components, so it is refused before the mesh is
  // touched.
  if (!mesh || fvf == 0) return false;
  ConvertMeshFVF(mesh, fvf);
  // Success is judged by the mesh's layout afterwards, so a mesh left in its old layout gives
  // false.
  return mesh->FVF == fvf;
}
void ApiRecomputeMeshNormals(MeshRecord* mesh) {
  if (mesh) RecomputeMeshNormals(mesh);
}
// The table is taken as a reference to exactly 48 entries, so an array of another size does not
// compile. On false it keeps its old contents.
bool ApiGetMeshComponentOffsets(const MeshRecord* mesh, int32_t (&table)[48]) {
  VertexComponentOffsets offsets{};
  // The order matters: the offsets must be built before the layout can be judged by them, and a
  // failure at either step stops the rest.
  if (!mesh || !BuildMeshOffsetTable(mesh, offsets) || !MeshLayoutUsable(mesh, offsets))
    return false;
  // As the parameter is a reference to an array, sizeof gives the full 48 * 4 = 192 bytes; with a
  // plain pointer it would give only the pointer's size.
  memcpy(table, offsets.data(), sizeof(table));
  return true;
}
bool ApiAllocateMeshForFVF(MeshRecord* mesh, uint32_t fvf, uint32_t vertexCount,
                           uint32_t indexCount) {
  return AllocateMeshForFVF(mesh, fvf, vertexCount, indexCount);
}
bool ApiWriteVertexPositionUV(uint32_t fvf, void* vertices, uint32_t n, float x, float y, float z,
                              float u, float v) {
  return WriteVertexPositionUV(fvf, vertices, n, x, y, z, u, v);
}
void ApiNotifyMeshRebuilt(MeshRecord* /*mesh*/) {}

bool ApiSetMeshTextureForStage(MeshRecord* mesh, int32_t stage, int32_t image) {
  return SetMeshTextureForStage(mesh, stage, image);
}
void ApiSetMeshTextureMode(MeshRecord* mesh, int32_t addressMode, int32_t mipFilter) {
  SetMeshTextureMode(mesh, addressMode, mipFilter);
}
void ApiSetMeshBlending(MeshRecord* mesh, bool on, int32_t mode) { SetMeshBlending(mesh, on, mode); }
void ApiReleaseMeshTextures(MeshRecord* mesh) { ReleaseMeshTextures(mesh); }
void ApiLoadMeshTextures(MeshRecord* mesh, const char* folder, int32_t loadMode, int32_t imageMode,
                         const char* prefix) {
  LoadMeshTextures(mesh, folder, loadMode, imageMode, prefix);
}

bool ApiAddMeshToBufferPool(MeshRecord* mesh, bool flag) {
  return g_ObjectManager.AddMeshToBufferPool(mesh, flag);
}
bool ApiUpdateMeshInBufferPool(MeshRecord* mesh) {
  return g_ObjectManager.UpdateMeshInBufferPool(mesh);
}
bool ApiWriteMeshVertexRangeToPool(MeshRecord* mesh, uint32_t first, uint32_t last) {
  return g_ObjectManager.WriteMeshVertexRangeToPool(mesh, first, last);
}
bool ApiUnlockVertexBufferPool() { return g_ObjectManager.UnlockVertexBufferPool(); }
// The device is tested first, so without one the manager is not called and the answer is false.
// The same goes for the cache reset below.
bool ApiDrawMesh(MeshRecord* mesh) { return g_ObjectDevice && g_ObjectManager.DrawMesh(mesh); }
bool ApiResetRenderStateCache() { return g_ObjectDevice && g_ObjectManager.ResetRenderStateCache(); }

// Accepts 0 to kFrustumCount - 1. The result points into the shared array, so it is not the
// caller's to free, and building that frustum again changes what it shows.
Frustum* ApiGetFrustum(int n) { return n >= 0 && n < kFrustumCount ? &g_Frusta[n] : nullptr; }
bool ApiBuildViewFrustum(float farDistance) { return BuildViewFrustum(farDistance); }
bool ApiBuildPortalFrustum(int n, const gfx::Vector3& eye, const gfx::Vector3& c1,
                           const gfx::Vector3& c2, const gfx::Vector3& c3, const gfx::Vector3& c4,
                           bool flip) {
  return BuildPortalFrustum(n, eye, c1, c2, c3, c4, flip);
}
bool ApiBoxInFrustum(int n, float centreX, float centreY, float centreZ, float halfX, float halfY,
                     float halfZ) {
  return BoxInFrustum(n, centreX, centreY, centreZ, halfX, halfY, halfZ);
}

// Both handlers are replaced together; passing null for one switches off that direction.
void ApiSetModelFileHandlers(LoadModelFileFn load, SaveModelFileFn save) {
  g_LoadModelFile = load;
  g_SaveModelFile = save;
}
bool ApiLoadModelFile(const char* fileName, ObjectRecord** object) {
  // Cleared first, so that the caller finds null, not an old pointer, when the call stops before
  // reaching the handler.
  if (object) *object = nullptr;
  // The tests run from left to right, so the handler is called only with a file name and a place
  // for its result.
  return g_LoadModelFile && fileName && object && g_LoadModelFile(fileName, object);
}
bool ApiSaveModelFile(const char* fileName, ObjectRecord* object) {
  return g_SaveModelFile && fileName && object && g_SaveModelFile(fileName, object);
}
