// Door: the lightmapper module registers itself through this header; it and the static world
// use its mesh forwarders.
//
// The object module's lightmapper commands and the services behind them. The lightmapper lives
// in engine/lightmapper, which builds on the object records; it hands its entry points over once
// at start-up with ApiSetLightmapperServices, as the static world does. Until then the commands
// do nothing.
#pragma once
#include <cstdint>

#include "engine/objects/records/mesh_records.h"

struct StaticWorld;

struct LightmapperServices {
  void (*AddObject)(engine::objects::ObjectRecord* object) = nullptr;
  void (*AddLimb)(engine::objects::ObjectRecord* object, int32_t limb) = nullptr;
  void (*AddStaticWorld)(StaticWorld* world) = nullptr;
  void (*AddLight)(float x, float y, float z, float range, float red, float green, float blue,
                   float brightness, int32_t castsShadows) = nullptr;
  void (*ClearLights)() = nullptr;
  void (*ClearQueue)() = nullptr;
  // The world may be null: then no light reaches any mesh.
  void (*Build)(StaticWorld* world, int32_t size, int32_t quality, const char* folder) = nullptr;
  // The queue drops what is about to go.
  void (*ForgetObject)(engine::objects::ObjectRecord* object) = nullptr;
  void (*ForgetStaticWorld)(StaticWorld* world) = nullptr;
};

// Installs the services (copied).
void ApiSetLightmapperServices(const LightmapperServices& services);

// ---- Commands ------------------------------------------------------------------------------------
// Objects are taken as the number holds them, without the number check: a free number (or one
// outside the object table) hands over null, which the lightmapper ignores.
void ApiAddObjectToLightmapperCommand(int object);
void ApiAddLimbToLightmapperCommand(int object, int limb);
void ApiAddStaticWorldToLightmapperCommand();  // the current static world, or none
// The last argument counts only when it is exactly 1.
void ApiAddLightmapLightCommand(float x, float y, float z, float range, float red, float green,
                                float blue, float brightness, int castsShadows);
void ApiClearLightmapLightsCommand();
// Empties the queue: what was added is not lit by the next build.
void ApiClearLightmapper();
// Cell size 4 to 128 texels, quality 0 to 255 (both clamped); pages go to "<folder>\<n>.dds"
// (no files for a null or empty folder).
void ApiBuildLightmapsCommand(int size, int quality, const char* folder);

// Called by the object module just before an object is deleted or the static world freed.
void ApiLightmapperForgetObject(engine::objects::ObjectRecord* object);
void ApiLightmapperForgetStaticWorld(StaticWorld* world);

// ---- Mesh operations the lightmapper uses ----------------------------------------------------------
// An indexed triangle list (strips and fans first become lists) as a plain list of vertices.
void ApiExpandIndexedMesh(engine::objects::MeshRecord* mesh);
// The mesh's vertices replaced by `vertexCount` vertices of the given layout (no indices).
bool ApiSetMeshVertexData(engine::objects::MeshRecord* mesh, uint32_t fvf, uint32_t vertexSize,
                          const void* data, uint32_t vertexCount, int32_t primitiveType);
