// The object module's lightmapper commands: numbers become records, the static world is the
// module's own, and the rest goes to the services engine/lightmapper installed.
#include "engine/objects/links/lightmapper_link.h"

#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/meshes/mesh_edits.h"
#include "engine/objects/object_api.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/meshes/vertex_layout.h"

using namespace engine::objects;

namespace {
// Holds the installed lightmapper entry points, through which the commands below are relayed. The
// pointers start out null and each command tests its own before calling, so a missing service
// makes that command do nothing. Object numbers become records through ApiFindObjectRecord, which
// raises no error, and the static world is read from g_StaticWorld at the moment of the call. The
// last two functions go the other way, giving the lightmapper access to mesh operations.
LightmapperServices g_Lightmapper;
}

// Replaces the whole table: an entry left null in a later call switches its command off.
void ApiSetLightmapperServices(const LightmapperServices& services) { g_Lightmapper = services; }

void ApiAddObjectToLightmapperCommand(int object) {
  if (g_Lightmapper.AddObject) g_Lightmapper.AddObject(ApiFindObjectRecord(object));
}
void ApiAddLimbToLightmapperCommand(int object, int limb) {
  if (g_Lightmapper.AddLimb) g_Lightmapper.AddLimb(ApiFindObjectRecord(object), limb);
}
void ApiAddStaticWorldToLightmapperCommand() {
  if (g_Lightmapper.AddStaticWorld) g_Lightmapper.AddStaticWorld(g_StaticWorld);
}
void ApiAddLightmapLightCommand(float x, float y, float z, float range, float red, float green,
                                float blue, float brightness, int castsShadows) {
  // The shadow flag is reduced to 0 or 1 here, so 2 or -1 reaches the service as 0.
  if (g_Lightmapper.AddLight)
    g_Lightmapper.AddLight(x, y, z, range, red, green, blue, brightness, castsShadows == 1 ? 1 : 0);
}
void ApiClearLightmapLightsCommand() {
  if (g_Lightmapper.ClearLights) g_Lightmapper.ClearLights();
}
void ApiClearLightmapper() {
  if (g_Lightmapper.ClearQueue) g_Lightmapper.ClearQueue();
}
void ApiBuildLightmapsCommand(int size, int quality, const char* folder) {
  if (g_Lightmapper.Build) g_Lightmapper.Build(g_StaticWorld, size, quality, folder);
}

void ApiLightmapperForgetObject(ObjectRecord* object) {
  // Must run while the record still exists, since the service receives the pointer itself.
  if (g_Lightmapper.ForgetObject) g_Lightmapper.ForgetObject(object);
}
void ApiLightmapperForgetStaticWorld(StaticWorld* world) {
  if (g_Lightmapper.ForgetStaticWorld) g_Lightmapper.ForgetStaticWorld(world);
}

void ApiExpandIndexedMesh(MeshRecord* mesh) { ExpandIndexedMesh(mesh); }
bool ApiSetMeshVertexData(MeshRecord* mesh, uint32_t fvf, uint32_t vertexSize, const void* data,
                          uint32_t vertexCount, int32_t primitiveType) {
  return SetMeshVertexData(mesh, fvf, vertexSize, data, vertexCount, primitiveType);
}
