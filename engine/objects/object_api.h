// The object module's public forwarders: what the game and the other modules may call. The
// lifecycle and per-frame entries (ApiObjectConstructor ... ApiCollisionBeforeUpdate) are
// declared with every module's in engine/core/module_entries.h.
//
// Object numbers run 1 to 22,000,000. A command given a bad number raises the object module's
// runtime error (7006 out of range, 7008 no such object) and changes nothing; getters then
// return 0.
#pragma once
#include <cstdint>

#include "engine/objects/records/object_records.h"
#include "engine/objects/links/static_world_link.h"

namespace engine::objects {
ObjectRecord* GetObjectRecord(int32_t number);
}

// The record of an existing object that is not an instance, else null (with the number error).
engine::objects::ObjectRecord* ApiGetObjectRecord(int number);

// ---- Position and orientation (angles in degrees, scale in percent)
// ------------------------------
void ApiPositionObject(int number, float x, float y, float z);
void ApiScaleObject(int number, float x, float y, float z);
void ApiRotateObject(int number, float x, float y, float z);
void ApiXRotateObject(int number, float angle);
void ApiYRotateObject(int number, float angle);
void ApiZRotateObject(int number, float angle);
void ApiPointObject(int number, float x, float y, float z);
void ApiMoveObject(int number, float distance);
void ApiMoveObjectLeft(int number, float distance);
void ApiMoveObjectRight(int number, float distance);
void ApiMoveObjectUp(int number, float distance);
void ApiMoveObjectDown(int number, float distance);
void ApiTurnObjectLeft(int number, float degrees);
void ApiTurnObjectRight(int number, float degrees);
void ApiPitchObjectUp(int number, float degrees);
void ApiPitchObjectDown(int number, float degrees);
void ApiRollObjectLeft(int number, float degrees);
void ApiRollObjectRight(int number, float degrees);
float ApiGetObjectWorldPositionX(int number);
float ApiGetObjectWorldPositionY(int number);
float ApiGetObjectWorldPositionZ(int number);
float ApiGetObjectAngleX(int number);
float ApiGetObjectAngleY(int number);
float ApiGetObjectAngleZ(int number);

// ---- Primitives (sizes are full extents; 7006/7007 for a bad or used number)
// ------------------
void ApiCreateSphereObject(int number, float diameter, int rows, int segments);
void ApiCreateSphereObjectDefault(int number, float diameter);  // 12 rows, 12 segments
void ApiCreateBoxObject(int number, float width, float height, float depth);
void ApiCreateCubeObject(int number, float size);
void ApiCreatePlaneObject(int number, float width, float height);
void ApiCreateSquarePlaneObject(int number, int size);
void ApiCreatePyramidObject(int number, float size);
void ApiCreateCylinderObject(int number, float size);
void ApiCreateConeObject(int number, float size);
void ApiCreateTriangleObject(int number, float x1, float y1, float z1, float x2, float y2, float z2,
                             float x3, float y3, float z3);
void ApiCreateObjectFromMesh(int number, int mesh, int image);
void ApiCreateObjectFromLimb(int number, int source, int limb);
void ApiRebuildObjectMesh(int number, uint32_t fvf, uint32_t vertexCount, uint32_t indexCount);
// Every mesh's stage 0 takes the image (0: none, the lit colour shows).
void ApiTextureObject(int number, int image);

// ---- Mesh data exchange with memory blocks
// -------------------------------------------------------- flag 1: a plain triangle-list copy of
// mesh `meshNumber` as a new heap block (freed by a call with any other flag and the same `data`).
void ApiExportMeshData(int meshNumber, uint32_t* fvf, uint32_t* vertexSize, uint32_t* vertexCount,
                       uint8_t** data, uint32_t* dataSize, int flag);
// A new mesh in slot `meshNumber` made from `vertexCount` vertices of the given layout.
void ApiMakeMeshFromData(int meshNumber, uint32_t fvf, uint32_t vertexSize, const uint8_t* data,
                         uint32_t vertexCount);

// ---- Mesh list (numbers 1 to 22,000,000: 7001 outside, 7003 without a mesh)
void ApiLoadMesh(const char* fileName, int mesh);  // a failed load keeps the slot's mesh
void ApiSaveMesh(const char* fileName, int mesh);
void ApiDeleteMesh(int mesh);
int ApiMeshExists(int mesh);
void ApiMakeMeshFromObject(int mesh, int object);
void ApiMakeBlockMeshCommand(int mesh, int unusedA, int unusedB, int nx, int ny, int nz);
void ApiReduceMesh(int mesh, int vertexCount, int newMesh);  // new may be the same number

// ---- Vertex data of one locked limb or mesh-list mesh (nothing, or 0, while none is locked)
void ApiLockVertexDataForLimb(int object, int limb);  // unlock mode 1
// Unlock modes: 1 the vertices are written, 2 and the animation backup renewed, else re-pooled.
void ApiLockVertexDataForLimb(int object, int limb, int mode);
void ApiLockVertexDataForMesh(int mesh);
void ApiUnlockVertexData();
void ApiSetVertexDataPosition(int vertex, float x, float y, float z);
void ApiSetVertexDataNormals(int vertex, float x, float y, float z);
void ApiSetVertexDataDiffuse(int vertex, int colour);
void ApiSetVertexDataUV(int vertex, float u, float v);
void ApiSetVertexDataUV(int vertex, int set, float u, float v);  // widens the FVF to the set
void ApiSetVertexDataSize(int vertex, float size);
void ApiSetIndexData(int index, int value);
void ApiAddMeshToVertexData(int mesh);
void ApiDeleteMeshFromVertexData(int firstVertex, int endVertex, int firstIndex, int endIndex);
int ApiGetVertexDataVertexCount();
int ApiGetVertexDataIndexCount();
float ApiGetVertexDataPositionX(int vertex);
float ApiGetVertexDataPositionY(int vertex);
float ApiGetVertexDataPositionZ(int vertex);
float ApiGetVertexDataNormalsX(int vertex);
float ApiGetVertexDataNormalsY(int vertex);
float ApiGetVertexDataNormalsZ(int vertex);
int ApiGetVertexDataDiffuse(int vertex);
float ApiGetVertexDataU(int vertex);
float ApiGetVertexDataV(int vertex);
float ApiGetVertexDataU(int vertex, int set);
float ApiGetVertexDataV(int vertex, int set);
int ApiGetIndexData(int index);

// ---- Object custom data and containment
// The memory-block service (exists, size, address, make, delete); until set, the two exchange
// commands end after the object check.
void ApiSetObjectMemoryBlockLinks(int (*exists)(int), int (*size)(int), intptr_t (*address)(int),
                                  void (*make)(int, int), void (*remove)(int));
void ApiMakeObjectDataFromMemblock(int block, int object);
void ApiMakeMemblockFromObjectData(int block, int object);
void ApiDeleteObjectData(int object);
int ApiObjectEnclosesBox(int object, float x1, float y1, float z1, float x2, float y2, float z2);

// ---- Static world
// -----------------------------------------------------------------------------------
void ApiDeleteStaticWorld();
void ApiMakeStaticWorld(float x, float y, float z);

// ---- Picking ------------------------------------------------------------------------------------
// The nearest visible object in [first, last] under window pixel (x, y) of the current camera's
// view, in creation order (a later object wins only when strictly nearer); 0 when none is hit. A
// hit keeps its distance and the vector from the camera towards it.
int ApiPickObject(int x, int y, int first, int last);
// Sets the pick distance and vector for a point at `distance` along the ray through (x, y).
void ApiPickScreenPoint(int x, int y, float distance);
float ApiGetPickDistance();
float ApiGetPickVectorX();
float ApiGetPickVectorY();
float ApiGetPickVectorZ();

// ---- Services for the static world and collision code -------------------------------------------
// True when a strip or fan mesh was made a triangle list.
bool ApiConvertMeshToTriangleList(engine::objects::MeshRecord* mesh);
// The limb's world matrix: its combined matrix times the object's (the object's alone for a
// boned mesh).
void ApiComputeFrameWorldMatrix(const engine::objects::ObjectRecord* object,
                                engine::objects::FrameRecord* frame,
                                const engine::objects::MeshRecord* mesh);
// Flags the object's draw buffers for a refresh when one of its meshes asks for it.
void ApiRequestObjectPoolRefresh(engine::objects::ObjectRecord* object);

// ---- Render switches ----------------------------------------------------------------------------
// Switches are on when exactly 1, except `solid` (0 draws wireframe). Transparency modes: 0 off,
// 1 alpha tested against 0, 2 and 3 drawn late, 4 and 6 tested against 207 (6 late), 5 a water
// surface. The longer forms of SetObject add the stage-0 filter, lighting, fog and ambient.
void ApiSetObject(int number, int solid, int transparency, int cull);
void ApiSetObject(int number, int solid, int transparency, int cull, int filter);
void ApiSetObject(int number, int solid, int transparency, int cull, int filter, int light);
void ApiSetObject(int number, int solid, int transparency, int cull, int filter, int light,
                  int fog);
void ApiSetObject(int number, int solid, int transparency, int cull, int filter, int light,
                  int fog, int ambient);
void ApiSetObjectWireframe(int number, int on);
void ApiSetObjectTransparency(int number, int mode);  // instances accepted
void ApiSetObjectCull(int number, int mode);  // 0 or below off; 2 counter-clockwise, 3 clockwise
void ApiSetObjectFilterStage(int number, int stage, int filter);
void ApiSetObjectFilter(int number, int filter);
void ApiSetObjectLight(int number, int on);
void ApiSetObjectFog(int number, int on);
// Every mesh takes part in the ambient light when `on` is 1, not otherwise.
void ApiSetObjectAmbient(int number, int on);
void ApiDisableObjectZRead(int number);
void ApiEnableObjectZRead(int number);
void ApiDisableObjectZWrite(int number);
void ApiEnableObjectZWrite(int number);
void ApiDisableObjectZBias(int number);
void ApiEnableObjectZBias(int number, float slope, float bias);
// Blend modes 0 to 5; -1 (and the short form) keeps each mesh's mode. Instances accepted.
void ApiEnableObjectBlending(int number, int mode);
void ApiEnableObjectBlending(int number);
void ApiDisableObjectBlending(int number);
// These accept instances.
void ApiHideObject(int number);
void ApiShowObject(int number);
void ApiSetObjectDrawOnTop(int number);
void ApiClearObjectDrawOnTop(int number);
void ApiLockObjectToScreen(int number);
void ApiUnlockObjectFromScreen(int number);
void ApiSetObjectIdentityWorld(int number, int on);
void ApiSetObjectFieldOfView(int number, float degrees);  // 0: the camera's

// ---- Colour and material ------------------------------------------------------------------------
// Every mesh loses its stage-0 texture and effect and takes the packed colour as its material's
// diffuse; the object's stencil shadows and mirror role end.
void ApiSetObjectColor(int number, uint32_t colour);
void ApiSetObjectDiffuse(int number, uint32_t colour);  // an instance: its tint
void ApiSetObjectAmbientColour(int number, uint32_t colour);
void ApiSetObjectSpecularColour(int number, uint32_t colour);
void ApiSetObjectEmissiveColour(int number, uint32_t colour);
void ApiSetObjectSpecularPower(int number, float power);
void ApiSetObjectBrightness(int number, float percent);
void ApiSetObjectAlpha(int number, float percent);  // instances accepted

// ---- Textures -----------------------------------------------------------------------------------
void ApiTextureObjectStage(int number, int stage, int image);
void ApiScrollObjectTexture(int number, float u, float v);
void ApiScaleObjectTexture(int number, float u, float v);
void ApiScaleObjectTexture(int number, int set, float u, float v);
void ApiSmoothObjectNormals(int number, float percent);
void ApiRecomputeObjectNormals(int number);
// Address modes and mip filters are the device's values (1 wrap, 2 mirror, 3 clamp ...).
void ApiSetObjectTextureMode(int number, int addressMode, int mipFilter);
void ApiSetObjectTextureMode(int number, int stage, int addressMode, int mipFilter);
void ApiSetObjectLightMapping(int number, int image);
void ApiSetObjectSphereMapping(int number, int image);
void ApiSetObjectDetailMapping(int number, int image);
// Coordinate modes: 0 the stage's own set, 1 sphere map, 2 cube reflection, 3 set 0.
void ApiSetObjectStageMapping(int number, int stage, int image, int coordinateMode,
                              int operation);
void ApiSetObjectStageMapping(int number, int image, int operation);  // stage 1, set 0
// Faces +X, -X, +Y, -Y, +Z, -Z.
void ApiSetObjectCubeMap(int number, int image1, int image2, int image3, int image4, int image5,
                         int image6);
// The built-in effects (bump mapping with the image as normal map on stage 1, cartoon shading
// with a shading and an edge ramp, rainbow shading); meshes that cannot take them are left alone.
void ApiSetObjectBumpMapping(int number, int image);
void ApiSetObjectCartoonShading(int number, int image1, int image2);
void ApiSetObjectRainbowShading(int number, int image);

// ---- Orientation, glue and pivot ----------------------------------------------------------------
void ApiSetObjectRotationOrderXYZ(int number);
void ApiSetObjectRotationOrderZYX(int number);
// Mode 1 follows the limb's position only; mode 2 also puts the object at the limb's origin.
void ApiGlueObjectToLimb(int number, int target, int limb);
void ApiGlueObjectToLimb(int number, int target, int limb, int mode);
void ApiUnglueObject(int number);
void ApiBakeObjectPivot(int number);
void ApiCopyObjectOrientation(int number, int source);
void ApiCopyObjectOrientation(int number, int source, int limb);
void ApiSetObjectToCameraOrientation(int number);  // the current camera's

// ---- Deletion -----------------------------------------------------------------------------------
// Runs the object's delete callbacks, then deletes it and its instances; a missing or invalid
// number is ignored without an error.
void ApiDeleteObject3D(int number);
void ApiDeleteObjects(int first, int last);
// Up to 25 callbacks per object, each called once with (number, userValue) before it goes.
void ApiAddObjectDeleteCallback(int number, void (*callback)(int number, int userValue),
                                int userValue);

// ==== Static world, collision, CSG and lightmap commands (object_world_commands.cpp) ============
// The commands check what belongs to the object module (object numbers, the existence of the
// static world) and hand the rest to the static world and collision services of engine/world,
// which install themselves with ApiSetWorldCommandServices at start-up. A command whose service
// is not installed does nothing (a query answers 0).
#include <vector>

#include "engine/objects/records/mesh_records.h"

struct CameraRecord;
struct CoreData;
namespace engine::objects {
struct Frustum;
}

// ---- Static world (every command does nothing while there is no static world) ----------------
void ApiAddObjectToStaticWorldCommand(int object, int shapeType, int tag, int shadowMode,
                                      int coverageMode);
void ApiAddLimbToStaticWorldCommand(int object, int limb, int shapeType, int tag, int shadowMode,
                                    int coverageMode);
void ApiStaticWorldNoOp(int value);
void ApiTrackObjectInStaticWorld(int object);    // instances accepted
void ApiUntrackObjectInStaticWorld(int object);  // instances accepted
void ApiSetStaticWorldFlag();
void ApiClearStaticWorldFlag();
void ApiBuildStaticWorldCommand();
// Reaches the collision service whether or not a static world exists.
void ApiAddStaticCollisionBoxCommand(float minX, float minY, float minZ, float maxX, float maxY,
                                     float maxZ);
void ApiStaticWorldDebugOn();
void ApiStaticWorldDebugOff();
// The decal ring: an image cut into columns x rows frames; a quad of a frame placed where the
// last static ray cast hit.
void ApiMakeStaticWorldAtlas(int image, int columns, int rows);
void ApiDrawStaticWorldAtlas(float size, int frame);
void ApiSetStaticWorldLightCommand(int light, float x, float y, float z, float range);
// Always deletes the current world and the static collision boxes, then loads a fresh world.
void ApiLoadStaticWorld(const char* fileName, int textureFlag);
void ApiSaveStaticWorld(const char* fileName);
void ApiCollectStaticWorldMeshes(std::vector<engine::objects::MeshRecord*>* meshes);

// ---- Object collision (CheckObject: instances refused without an error) ------------------------
void ApiSetObjectCollisionOnCommand(int object);
void ApiSetObjectCollisionOffCommand(int object);
void ApiMakeObjectCollisionBoxCommand(int object, float minX, float minY, float minZ, float maxX,
                                      float maxY, float maxZ, int rotates);
void ApiDeleteObjectCollisionBoxCommand(int object);
void ApiSetObjectCollisionToSpheresCommand(int object);
void ApiSetObjectCollisionToBoxesCommand(int object);
void ApiSetObjectCollisionToPolygonsCommand(int object);
void ApiSetObjectRadiusCommand(int object, float radius);
void ApiSetAutomaticObjectCollisionCommand(int object, float radius, int mode);
void ApiSetAutomaticCameraCollisionCommand(int camera, float radius, int mode);
float ApiGetObjectCollisionRadiusCommand(int object);
float ApiGetObjectCollisionCentreX(int object);  // instances accepted
float ApiGetObjectCollisionCentreY(int object);
float ApiGetObjectCollisionCentreZ(int object);
float ApiGetCollisionPushXCommand();
float ApiGetCollisionPushYCommand();
float ApiGetCollisionPushZCommand();
// The distance to the nearest hit on the object's limb meshes when it is not beyond `to`, else 0.
float ApiIntersectObject(int object, float fromX, float fromY, float fromZ, float toX, float toY,
                         float toZ);
void ApiSetGlobalCollisionOn();
void ApiSetGlobalCollisionOff();
int ApiGetObjectCollision(int object, int other);
int ApiGetObjectHit(int object, int other);
int ApiCheckLimbCollision(int object, int limb, int other, int otherLimb);
int ApiGetLimbHit(int object, int limb, int other, int otherLimb);
int ApiGetStaticCollisionFlag();
int ApiGetStaticCollisionFloatCount();
int ApiGetStaticCollisionPolygonID();
void ApiRunCollisionResponse();  // the per-frame response, at once

// ---- Static collision queries --------------------------------------------------------------------
int ApiGetStaticCollisionHitCommand(float oldMinX, float oldMinY, float oldMinZ, float oldMaxX,
                                    float oldMaxY, float oldMaxZ, float newMinX, float newMinY,
                                    float newMinZ, float newMaxX, float newMaxY, float newMaxZ);
int ApiCheckStaticLineOfSightCommand(float fromX, float fromY, float fromZ, float toX, float toY,
                                     float toZ, float width, float step);
int ApiRayCastStaticWorldCommand(float fromX, float fromY, float fromZ, float toX, float toY,
                                 float toZ);  // 0 without a world
int ApiCollideWithStaticWorld(float fromX, float fromY, float fromZ, float toX, float toY,
                              float toZ, float heightFactor);  // 1 for a slide that hit
float ApiGetStaticCollisionXCommand();
float ApiGetStaticCollisionYCommand();
float ApiGetStaticCollisionZCommand();
float ApiGetStaticLineOfSightXCommand();
float ApiGetStaticLineOfSightYCommand();
float ApiGetStaticLineOfSightZCommand();

// The static world's statistics for the statistics command: 3 the camera's area, 4 the area
// count, 6 and 7 polygons and meshes drawn in the camera's area, 8 and 9 slide triangles and
// queries (reset by the read); 0 for other types or without a world.
int ApiGetStaticWorldStatistic(int type);

// ---- Combining meshes (CSG) ---------------------------------------------------------------------
// Every mesh of the object is changed by every visible mesh of the brush object, each placed by
// its limb: mode 1 merges them, 2 carves the brush out, 3 removes the part inside the brush,
// 4 drops the triangles inside the brush's box. Meshes take the compiler's layout (FVF 0x112).
void ApiPerformObjectCSG(int object, int brush, int mode);
void ApiPerformObjectCSGMerge(int object, int brush);
void ApiPerformObjectCSGCarve(int object, int brush);
void ApiPerformObjectCSGClip(int object, int brush);
void ApiPerformObjectCSGClipByBox(int object, int brush);
// Modes 1 to 3 on the mesh whose vertex data is locked, with the mesh-list mesh as the brush,
// both as they stand (no matrices).
void ApiPerformVertexDataCSG(int mesh, int mode);
void ApiPerformVertexDataCSGMerge(int mesh);
void ApiPerformVertexDataCSGCarve(int mesh);
void ApiPerformVertexDataCSGClip(int mesh);

// The entry points engine/world hands the commands above.
struct WorldCommandServices {
  bool (*AddObjectToStaticWorld)(StaticWorld*, int32_t object, int32_t shapeType, uint32_t tag,
                                 int32_t shadowMode, int32_t coverageMode) = nullptr;
  bool (*AddLimbToStaticWorld)(StaticWorld*, int32_t object, int32_t limb, int32_t shapeType,
                               uint32_t tag, int32_t shadowMode, int32_t coverageMode) = nullptr;
  bool (*StaticWorldCommandNoOp)(StaticWorld*, int32_t value) = nullptr;
  bool (*AddDynamicObjectToWorld)(StaticWorld*, engine::objects::ObjectRecord*) = nullptr;
  bool (*SetSpareFlag)(StaticWorld*) = nullptr;
  bool (*ClearSpareFlag)(StaticWorld*) = nullptr;
  bool (*BuildStaticWorld)(StaticWorld*) = nullptr;
  bool (*DebugOn)(StaticWorld*) = nullptr;
  bool (*DebugOff)(StaticWorld*) = nullptr;
  void (*SetDecalImage)(StaticWorld*, int32_t image, int32_t columns, int32_t rows) = nullptr;
  void (*PlaceDecal)(StaticWorld*, float size, int32_t frame) = nullptr;
  // An image's texture goes away: no mesh of the world may draw it any more.
  void (*ForgetTexture)(StaticWorld*, platform::gfx::BaseTexture* texture) = nullptr;
  void (*SetLight)(StaticWorld*, int32_t light, float x, float y, float z, float range,
                   uint8_t rebuild) = nullptr;
  bool (*LoadStaticObjects)(StaticWorld*, const char* fileName, int32_t textureFlag) = nullptr;
  void (*SaveStaticObjects)(StaticWorld*, const char* fileName) = nullptr;
  int32_t (*RayCast)(StaticWorld*, float, float, float, float, float, float) = nullptr;
  bool (*CollideEllipsoid)(StaticWorld*, float, float, float, float, float, float,
                           float heightFactor) = nullptr;
  void (*CollectAreaMeshes)(StaticWorld*, std::vector<engine::objects::MeshRecord*>*) = nullptr;
  int32_t (*Statistic)(StaticWorld*, int32_t type) = nullptr;

  void (*AddStaticCollisionBox)(float, float, float, float, float, float) = nullptr;
  int32_t (*GetStaticCollisionHit)(float, float, float, float, float, float, float, float, float,
                                   float, float, float) = nullptr;
  int32_t (*CheckStaticLineOfSight)(float, float, float, float, float, float, float,
                                    float) = nullptr;
  float (*GetStaticCollision)(int axis) = nullptr;
  float (*GetStaticLineOfSight)(int axis) = nullptr;
  int32_t (*GetStaticCollisionFlag)() = nullptr;
  int32_t (*GetStaticCollisionFloatCount)() = nullptr;
  int32_t (*GetStaticCollisionPolygonID)() = nullptr;

  void (*SetObjectCollisionOn)(engine::objects::ObjectRecord*) = nullptr;
  void (*SetObjectCollisionOff)(engine::objects::ObjectRecord*) = nullptr;
  void (*MakeObjectCollisionBox)(engine::objects::ObjectRecord*, float, float, float, float, float,
                                 float, int32_t rotates) = nullptr;
  void (*DeleteObjectCollisionBox)(engine::objects::ObjectRecord*) = nullptr;
  void (*SetObjectCollisionType)(engine::objects::ObjectRecord*, int32_t type) = nullptr;
  void (*SetObjectRadius)(engine::objects::ObjectRecord*, float radius) = nullptr;
  int32_t (*SetAutomaticObjectCollision)(engine::objects::ObjectRecord*, float radius,
                                         int32_t mode) = nullptr;
  void (*SetAutomaticCameraCollisionBasic)(int32_t camera, float radius, int32_t mode) = nullptr;
  float (*GetObjectCollisionRadius)(const engine::objects::ObjectRecord*) = nullptr;
  float (*GetCollisionCentre)(engine::objects::ObjectRecord*, int axis) = nullptr;
  float (*GetCollisionPush)(int axis) = nullptr;
  void (*SetGlobalCollision)(bool on) = nullptr;
  int32_t (*GetObjectCollision)(int32_t, int32_t) = nullptr;
  int32_t (*GetObjectHit)(int32_t, int32_t) = nullptr;
  int32_t (*CheckLimbCollision)(int32_t, int32_t, int32_t, int32_t) = nullptr;
  int32_t (*GetLimbHit)(int32_t, int32_t, int32_t, int32_t) = nullptr;
  // Mode 1 to 4 of the mesh-combining routines: mesh a changed by brush b, each with its world
  // matrix (16 floats).
  bool (*CombineMeshes)(int32_t mode, engine::objects::MeshRecord* a, const float* matrixA,
                        engine::objects::MeshRecord* b, const float* matrixB) = nullptr;
};
void ApiSetWorldCommandServices(const WorldCommandServices& services);

// ---- What the static world and collision code use of the object module --------------------------
// Records by number: silent (null for a free number or one outside the table), or checked as
// CheckObject / CheckObjectOrInstance do (their errors raised, null when refused).
engine::objects::ObjectRecord* ApiFindObjectRecord(int number);
engine::objects::ObjectRecord* ApiCheckObjectRecord(int number);
engine::objects::ObjectRecord* ApiCheckObjectOrInstanceRecord(int number);
bool ApiUpdateCollisionCentre(engine::objects::ObjectRecord* object);
bool ApiUpdateObjectWorldMatrix(engine::objects::ObjectRecord* object);
void ApiUpdateObjectAxisVectors(engine::objects::ObjectRecord* object);
// Withdraws the object from normal drawing (its limbs were made static), or gives it back.
void ApiMarkObjectStatic(engine::objects::ObjectRecord* object, bool isStatic = true);
// The camera getter the object module keeps; `ready` tells whether it has one yet.
CameraRecord* ApiGetCameraRecordForObjects(int camera, bool* ready);
void ApiUpdateCameraViewForObjects(int camera);
CoreData* ApiGetObjectCoreData();
platform::gfx::Device* ApiGetObjectDevice();
void ApiGetAnglesFromVector(float fromX, float fromY, float fromZ, float toX, float toY, float toZ,
                            float* ax, float* ay, float* az);

// Records.
engine::objects::MeshRecord* ApiNewMeshRecord();
void ApiDeleteMeshRecord(engine::objects::MeshRecord* mesh);  // leaves its buffers too
engine::objects::FrameRecord* ApiNewFrameRecord();
void ApiDeleteFrameRecord(engine::objects::FrameRecord* frame);
engine::objects::ObjectRecord* ApiNewObjectRecord();
void ApiDeleteObjectRecord(engine::objects::ObjectRecord* object);

// Mesh data. A copy's positions and normals are turned by the matrix without its translation
// (none: unchanged); its bounds follow.
bool ApiCopyMeshTransformed(engine::objects::MeshRecord* to, const engine::objects::MeshRecord* from,
                            const platform::gfx::Matrix* matrix, uint32_t indexCount,
                            uint32_t vertexCount);
bool ApiCopyWholeMeshTransformed(engine::objects::MeshRecord* to,
                                 const engine::objects::MeshRecord* from,
                                 const platform::gfx::Matrix* matrix);
void ApiCopyMeshRenderSettings(engine::objects::MeshRecord* to,
                               const engine::objects::MeshRecord* from);
bool ApiCopyMeshEffectSettings(engine::objects::MeshRecord* to,
                               const engine::objects::MeshRecord* from);
bool ApiShareMeshEffect(engine::objects::MeshRecord* to, engine::objects::MeshRecord* from);
void ApiCopyMeshTextures(engine::objects::MeshRecord* to, const engine::objects::MeshRecord* from);
bool ApiResizeMeshTextureStages(engine::objects::MeshRecord* mesh, uint32_t n);
bool ApiAppendMeshIndices(engine::objects::MeshRecord* to, const engine::objects::MeshRecord* from,
                          uint32_t at, uint32_t count);
bool ApiOffsetMeshIndices(engine::objects::MeshRecord* mesh, uint32_t at, uint32_t count,
                          int32_t add);
bool ApiAppendMeshVertices(engine::objects::MeshRecord* to, const engine::objects::MeshRecord* from,
                           uint32_t atVertex, uint32_t count);
bool ApiMakeBoxMesh(engine::objects::MeshRecord* mesh, float x1, float y1, float z1, float x2,
                    float y2, float z2, uint32_t fvf, uint32_t colour);
void ApiMakeBlockMesh(engine::objects::MeshRecord* mesh, int32_t nx, int32_t ny, int32_t nz);
int32_t ApiClassifyMeshCoverage(engine::objects::MeshRecord* mesh, int32_t nx, int32_t ny,
                                int32_t nz);
bool ApiComputeMeshBounds(engine::objects::MeshRecord* mesh);
// The mesh cloned into another FVF (shared components kept, new ones zero); true when it is in
// that FVF afterwards, false (mesh unchanged) when it could not be converted.
bool ApiConvertMeshFVF(engine::objects::MeshRecord* mesh, uint32_t fvf);
// Normals from the faces, when the layout has a position and a normal.
void ApiRecomputeMeshNormals(engine::objects::MeshRecord* mesh);
// The 48 float offsets of the vertex components (the object module's VertexComponentOffsets);
// false when the layout does not describe the mesh's vertices.
bool ApiGetMeshComponentOffsets(const engine::objects::MeshRecord* mesh, int32_t (&table)[48]);
bool ApiAllocateMeshForFVF(engine::objects::MeshRecord* mesh, uint32_t fvf, uint32_t vertexCount,
                           uint32_t indexCount);
bool ApiWriteVertexPositionUV(uint32_t fvf, void* vertices, uint32_t n, float x, float y, float z,
                              float u, float v);
// Told after another module rewrote a mesh's arrays; the object module keeps nothing it must
// renew, so it does nothing.
void ApiNotifyMeshRebuilt(engine::objects::MeshRecord* mesh);

// Textures and effects.
bool ApiSetMeshTextureForStage(engine::objects::MeshRecord* mesh, int32_t stage, int32_t image);
void ApiSetMeshTextureMode(engine::objects::MeshRecord* mesh, int32_t addressMode,
                           int32_t mipFilter);
void ApiSetMeshBlending(engine::objects::MeshRecord* mesh, bool on, int32_t mode);
void ApiReleaseMeshTextures(engine::objects::MeshRecord* mesh);
void ApiLoadMeshTextures(engine::objects::MeshRecord* mesh, const char* folder, int32_t loadMode,
                         int32_t imageMode, const char* prefix);
// Gives the mesh the table's effect of its effect name, else loads that file for the mesh.
void ApiSetMeshEffectByName(engine::objects::MeshRecord* mesh, int32_t mode);

// The object manager: pools and drawing.
bool ApiAddMeshToBufferPool(engine::objects::MeshRecord* mesh, bool flag);
bool ApiUpdateMeshInBufferPool(engine::objects::MeshRecord* mesh);
bool ApiWriteMeshVertexRangeToPool(engine::objects::MeshRecord* mesh, uint32_t first,
                                   uint32_t last);
bool ApiUnlockVertexBufferPool();
bool ApiDrawMesh(engine::objects::MeshRecord* mesh);
bool ApiResetRenderStateCache();

// View frusta 0 to 19 (null outside).
engine::objects::Frustum* ApiGetFrustum(int n);
bool ApiBuildViewFrustum(float farDistance);
bool ApiBuildPortalFrustum(int n, const platform::gfx::Vector3& eye,
                           const platform::gfx::Vector3& c1, const platform::gfx::Vector3& c2,
                           const platform::gfx::Vector3& c3, const platform::gfx::Vector3& c4,
                           bool flip);
bool ApiBoxInFrustum(int n, float centreX, float centreY, float centreZ, float halfX, float halfY,
                     float halfZ);

// Stencil shadow volumes of meshes, built and extruded on the CPU, for the static world.
bool ApiCreateMeshShadow(engine::objects::MeshRecord* mesh, engine::objects::MeshRecord** shadow);
void ApiUpdateMeshShadowVolume(float x, float y, float z, float range,
                               engine::objects::MeshRecord* mesh,
                               engine::objects::MeshRecord* shadow,
                               const platform::gfx::Matrix* world);
void ApiSetShadowVolumeStates();
void ApiDrawShadowVolumes(engine::objects::MeshRecord* shadow);
void ApiRestoreShadowVolumeStates();

// The native object file, through the handlers the model loader installs: load makes a new
// object, save refuses an existing file. False while no handler is installed.
using LoadModelFileFn = bool (*)(const char* fileName, engine::objects::ObjectRecord** object);
using SaveModelFileFn = bool (*)(const char* fileName, engine::objects::ObjectRecord* object);
void ApiSetModelFileHandlers(LoadModelFileFn load, SaveModelFileFn save);
bool ApiLoadModelFile(const char* fileName, engine::objects::ObjectRecord** object);
bool ApiSaveModelFile(const char* fileName, engine::objects::ObjectRecord* object);

// ---- Loading, saving and copying objects --------------------------------------------------------
// A model file into a free number (an instance's number counts as free and the instance gives way
// once the model has loaded): 105 when the file cannot be opened, 7018 when it cannot be read or
// converted. The texture mode and image flag go to the texture loader.
void ApiLoadObject(const char* fileName, int number);
void ApiLoadObject(const char* fileName, int number, int textureMode);
void ApiLoadObject(const char* fileName, int number, int textureMode, int imageFlag);
// A native object file (".kxm", else 7030); 106 when the file exists, which is never overwritten.
void ApiSaveObject(const char* fileName, int number);
// A full copy (of an instance's source when an instance is named); with `shareAnimation` the copy
// plays the source's matrix keys.
void ApiCopyObject(int newNumber, int sourceNumber);
void ApiCopyObject(int newNumber, int sourceNumber, int shareAnimation);
// An instance draws the source's meshes with its own position; all its limbs shown.
void ApiMakeObjectInstance(int newNumber, int sourceNumber);
// The native object format in memory, for importers and other modules: a new block (delete[])
// written from an object, and a new object parsed from a block (false for a block that is not
// one, truncated or inconsistent).
bool ApiSaveKXMToMemory(const engine::objects::ObjectRecord* object, uint8_t** block,
                        uint32_t* size);
bool ApiLoadKXMFromMemory(const uint8_t* block, uint32_t size,
                          engine::objects::ObjectRecord** object);
// The object module's data folder (ends with a separator), filled anew by each call.
const char* ApiGetTempFolder();

// ---- Limbs (limb 0 is the root frame; instances only where said) --------------------------------
void ApiHideLimb(int object, int limb);  // instances too
void ApiShowLimb(int object, int limb);  // instances too
void ApiOffsetLimb(int object, int limb, float x, float y, float z);
void ApiOffsetLimb(int object, int limb, float x, float y, float z, int recomputeBounds);
void ApiRotateLimb(int object, int limb, float x, float y, float z);  // degrees
void ApiRotateLimb(int object, int limb, float x, float y, float z, int recomputeBounds);
void ApiScaleLimb(int object, int limb, float x, float y, float z);  // percent
void ApiScaleLimb(int object, int limb, float x, float y, float z, int recomputeBounds);
// A new top-level limb "new limb" holding a copy of mesh-list mesh `mesh`; 7026 (and added all
// the same) when `limb` is 0 or more and not the next limb number.
void ApiAddLimb(int object, int limb, int mesh);
void ApiRemoveLimb(int object, int limb);  // with its children; 7021 for the root
void ApiLinkLimb(int object, int parent, int child);
void ApiReplaceLimbMesh(int object, int limb, int mesh);  // 7032 for a limb without mesh
void ApiTextureLimb(int object, int limb, int image);
void ApiTextureLimbStage(int object, int limb, int stage, int image);
void ApiColorLimb(int object, int limb, uint32_t colour);
void ApiScrollLimbTexture(int object, int limb, float u, float v);
void ApiScaleLimbTexture(int object, int limb, float u, float v);
void ApiSmoothLimbNormals(int object, int limb, float percentage);
void ApiRecomputeLimbNormals(int object, int limb);
void ApiShowObjectBounds(int object);
void ApiShowObjectBounds(int object, int boxesOnly);
void ApiShowLimbBounds(int object, int limb);
void ApiHideObjectBounds(int object);
// The checklist: per limb its name, then its number, its parent's, its next sibling's and its
// first child's (-1 for none).
void ApiFillLimbChecklist(int object);
int ApiLimbExists(int object, int limb);  // instances too; 1 or 0
int ApiCheckLimb(int object, int limb);   // 1, or 0 with the check's error
int ApiGetLimbCount(int object);
float ApiGetLimbOffsetX(int object, int limb);
float ApiGetLimbOffsetY(int object, int limb);
float ApiGetLimbOffsetZ(int object, int limb);
float ApiGetLimbAngleX(int object, int limb);
float ApiGetLimbAngleY(int object, int limb);
float ApiGetLimbAngleZ(int object, int limb);
float ApiGetLimbScaleX(int object, int limb);  // percent
float ApiGetLimbScaleY(int object, int limb);
float ApiGetLimbScaleZ(int object, int limb);
float ApiGetLimbPositionX(int object, int limb);  // world position; instances too
float ApiGetLimbPositionY(int object, int limb);
float ApiGetLimbPositionZ(int object, int limb);
float ApiGetLimbDirectionX(int object, int limb);  // world angles in degrees
float ApiGetLimbDirectionY(int object, int limb);
float ApiGetLimbDirectionZ(int object, int limb);
int ApiGetLimbTexture(int object, int limb);    // stage 0's image, 0 for none
int ApiIsLimbVisible(int object, int limb);     // instances too
// New strings from the core's allocator (the program frees them).
char* ApiGetLimbTextureName(int object, int limb);
char* ApiGetLimbName(int object, int limb);

// ---- Animation (CheckObject: instances refused without an error) -------------------------------
void ApiPlayObjectAnimation(int object);
void ApiPlayObjectAnimation(int object, int start);
void ApiPlayObjectAnimation(int object, int start, int end);
void ApiLoopObjectAnimation(int object);
void ApiLoopObjectAnimation(int object, int start);
void ApiLoopObjectAnimation(int object, int start, int end);
void ApiStopObjectAnimation(int object);
void ApiSetObjectAnimationSpeed(int object, int percent);
void ApiSetObjectAnimationInterpolation(int object, int percent);  // 100: jumps, no blend
// Mode 1: one bounds volume for the whole animation; 2, 3: bounds follow the frame (3 also
// locks the root frame's motion).
void ApiSetObjectAnimationFrame(int object, int frame);
void ApiSetObjectAnimationFrame(int object, float frame);
void ApiSetObjectAnimationFrame(int object, float frame, int mode);
// The file's keys appended from `frame` (the animation length or one more): 7602 without an
// animation or beyond, 7606 inside the animation, 7605 when the file cannot be merged.
void ApiAppendAnimationToObject(const char* fileName, int object, int frame);
int ApiGetObjectAnimationLength(int object);
int ApiIsObjectAnimationPlaying(int object);
int ApiIsObjectAnimationLooping(int object);
float ApiGetObjectAnimationFrame(int object);
float ApiGetObjectAnimationSpeed(int object);          // percent
float ApiGetObjectAnimationInterpolation(int object);  // percent

// ---- Levels of detail ----------------------------------------------------------------------------
// Level 0 or 1 of the object's limbs made from the source's limbs of the same names (without
// regard to case), used from `distance` on; filled slots are kept. Other levels change nothing.
void ApiAddLODToObject(int object, int source, int level, float distance);

// ---- Device capabilities (1 when the caps bit is set, else 0; read from the caps the module
// took when it started) and drawing statistics ------------------------------------------------
int ApiCapsBlendOp();
int ApiCapsLineBlend();
int ApiCapsLineFog();
int ApiCapsAlwaysTrue1();
int ApiCapsAlwaysTrue2();
int ApiCapsAlwaysTrue3();
int ApiCapsAlwaysTrue4();
int ApiGetDeviceType();
int ApiCapsCalibrateGamma();
int ApiCapsFullscreenGamma();
int ApiCapsBltSysToNonLocal();
int ApiCapsBltSysToNonLocal2();
int ApiCapsRenderAfterFlip();
int ApiCapsDrawPrimTLVertex();
int ApiCapsHardwareTransformAndLight();
int ApiCapsSeparateTextureMemories();
int ApiCapsTextureSystemMemory();
int ApiCapsTextureVideoMemory();
int ApiCapsTextureNonLocalVidMem();
int ApiCapsTLVertexSystemMemory();
int ApiCapsTLVertexVideoMemory();
int ApiCapsClipPlaneScaledPoints();
int ApiCapsClipTLVerts();
int ApiCapsColorWriteEnable();
int ApiCapsCullCCW();
int ApiCapsCullCW();
int ApiCapsSeparateAlphaBlend();
int ApiCapsSeparateAlphaBlend2();
int ApiCapsColorPerspective();
int ApiCapsDither();
int ApiCapsFogRange();
int ApiCapsFogTable();
int ApiCapsFogVertex();
int ApiCapsMipMapLODBias();
int ApiCapsWBuffer();
int ApiCapsWFog();
int ApiCapsZFog();
int ApiCapsTextureAlpha();
int ApiCapsCubeMap();
int ApiCapsMipCubeMap();
int ApiCapsMipMap();
int ApiCapsMipVolumeMap();
int ApiCapsNonPow2Conditional();
int ApiCapsTexturePerspective();
int ApiCapsProjectedTexture();
int ApiCapsSquareTexturesOnly();
int ApiCapsVolumeMap();
int ApiCapsLineAlphaCompare();
int ApiCapsLineTexture();
int ApiCapsLineZTest();
int ApiGetMaxTextureWidth();
int ApiGetMaxTextureHeight();
int ApiGetMaxVolumeExtent();
float ApiGetVertexShaderVersion();  // 0 on a device without streams
float ApiGetPixelShaderVersion();
int ApiGetMaxVertexShaderConstants();
float ApiGetPixelShader1xMaxValue();
int ApiGetMaxActiveLights();
// 1 polygons drawn, 2 stencil buffer present, 5 meshes drawn; 3, 4, 6-9 the static world's
// counters (0 until the world hands them over); 0 for any other number.
int ApiGetObjectStatistic(int n);

// ---- Module switches, object queries and data access --------------------------------------------
// 0: new objects get buffers of their own and the render list is sorted by texture; 1: shared
// buffers; 2: no texture sort; 3: both. Other modes change nothing.
void ApiSetObjectDrawingMode(int mode);
void ApiEnableStencilShadows();
void ApiDisableStencilShadows();
// Stencil shadows and the mirror. An object casts shadows from volumes built of its meshes (mesh
// above 0: from that mesh of the mesh list; mode 1: extruded by the shadow effect, else on the
// CPU; range -1: the default reach) or becomes the one mirror of the scene. Without a stencil
// buffer nothing changes.
void ApiEnableObjectStencilShadow(int object, int mesh, int range, int mode);
void ApiEnableObjectStencilShadowDefault(int object);  // mesh 0, range -1, CPU volumes
void ApiDisableObjectStencilEffects(int object);
void ApiEnableObjectReflection(int object);
void ApiSetShadowLight(int light, float x, float y, float z);  // light -1: the point given
void ApiSetShadowClipping(int mode, float minimum, float maximum);
void ApiSetShadowColour(int red, int green, int blue, int alpha);
void ApiSetShadowShadingSteps(int steps);  // 1..64
void ApiSetReflectionTint(int red, int green, int blue, int alpha);
// The screen quad over the image camera 0 renders into: a stage's image, or a table effect.
void ApiTextureScreen(int stage, int image);
void ApiSetScreenEffect(int effect);
// Takes an image's texture that goes away off every object and off the static world's meshes.
void ApiClearObjectsOfTextureRef(platform::gfx::BaseTexture* texture);
// Takes the texture off one mesh's stages and material ranges.
void ApiClearMeshTextureRef(engine::objects::MeshRecord* mesh, platform::gfx::BaseTexture* texture);
int ApiObjectExistsCommand(int object);  // 7006 outside 1..22,000,000; a free slot gives 0
int ApiIsObjectVisible(int object);      // instances too
// The collision radius (scaled 1: times the mean scale); the box extents along one axis (scaled
// 1: times that axis's scale). Instances too.
float ApiGetObjectSize(int object);
float ApiGetObjectSize(int object, int scaled);
float ApiGetObjectSizeX(int object);
float ApiGetObjectSizeY(int object);
float ApiGetObjectSizeZ(int object);
float ApiGetObjectSizeX(int object, int scaled);
float ApiGetObjectSizeY(int object, int scaled);
float ApiGetObjectSizeZ(int object, int scaled);
// The object's place in the current camera's viewport, in pixels; 1 when it is on the screen.
int ApiGetObjectScreenX(int object);
int ApiGetObjectScreenY(int object);
int ApiIsObjectInScreen(int object);
void ApiExcludeObject(int object);  // with an instance's source
void ApiIncludeObject(int object);
void ApiRecomputeObjectBounds(int object);
void ApiSetObjectMipMapBias(int object, float bias);                 // every mesh
void ApiSetObjectMipMapBias(int object, int meshIndex, float bias);  // -1: every mesh
// From then on the object's world matrix is this one and is not recomputed.
void ApiSetObjectWorldMatrix(int object, const platform::gfx::Matrix* matrix);
void ApiGetLimbWorldMatrix(int object, int limb, platform::gfx::Matrix* out);
// The block's world matrix, computed as an object's, written into the block.
void ApiComputePositionBlockMatrix(engine::objects::ObjectPositionData* block);
void ApiGetObjectPositionBlock(int object, engine::objects::ObjectPositionData** out);
void ApiGetObjectRootMeshData(int object, uint8_t** vertices, uint32_t* count,
                              uint32_t** primitiveCount);
void ApiMarkObjectRootMeshChanged(int object);
engine::objects::ObjectRecord* ApiGetObjectRecordChecked(int object);  // instances too
// The current camera's vectors and view matrix copied into out; out is returned.
platform::gfx::Vector3* ApiGetCurrentCameraLookVector(platform::gfx::Vector3* out);
platform::gfx::Vector3* ApiGetCurrentCameraPosition(platform::gfx::Vector3* out);
platform::gfx::Vector3* ApiGetCurrentCameraUpVector(platform::gfx::Vector3* out);
platform::gfx::Vector3* ApiGetCurrentCameraRightVector(platform::gfx::Vector3* out);
platform::gfx::Matrix* ApiGetCurrentCameraViewMatrix(platform::gfx::Matrix* out);

// ---- Effects of the numbered table (numbers 1 to 65,535; 7721 outside, 7722 not in use)
void ApiLoadEffect(const char* file, int number, int textureFlag);
void ApiLoadEffect(const char* file, int number, int textureFlag, int keepMesh);
void ApiDeleteEffect(int number);
int ApiIsEffectLoaded(int number);
void ApiSetEffectTranspose(int number, int on);
void ApiSetEffectParameterBool(int number, const char* name, int value);
void ApiSetEffectParameterInt(int number, const char* name, int value);
void ApiSetEffectParameterFloat(int number, const char* name, float value);
void ApiSelectEffectTechnique(int number, const char* name);
void ApiFillEffectErrorChecklist();
void ApiSetEffectParameterVector(int number, const char* name, int vector);
void ApiSetEffectParameterMatrix(int number, const char* name, int matrix);
void ApiFillEffectChecklist(int number);
void ApiSetObjectEffect(int object, int effect);  // 0 removes
void ApiSetLimbEffect(int object, int limb, int effect);
void ApiSetObjectEffectFile(int object, const char* file, int textureFlag);

// ---- Vertex and pixel shader slots (0 to 30; 7701 outside)
void ApiCreateVertexDeclarationSlot(int slot, int count);
void ApiSetVertexDeclarationElement(int slot, int element, int usage, int type);  // element 1-based
void ApiLoadVertexShader(int slot, const char* file);  // assembly text
void ApiSetVertexShaderConstantVector(int slot, int reg, int vector);
void ApiSetVertexShaderConstantMatrix(int slot, int reg, int matrix);
void ApiDeleteVertexShaderSlot(int slot);
void ApiSetObjectVertexShader(int object, int slot);
void ApiClearObjectVertexShader(int object);
void ApiConvertObjectFVF(int object, int fvf);
void ApiLoadPixelShader(int slot, const char* file);
void ApiDeletePixelShaderSlot(int slot);
void ApiSetObjectPixelShader(int object, int slot);
void ApiClearObjectPixelShader(int object);
void ApiSetObjectStageTexture(int object, int stage, int image);
int ApiVertexShaderExists(int slot);
int ApiPixelShaderExists(int slot);
