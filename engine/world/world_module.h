// Door: the core's start-up and the lightmapper reach the world through this header.
//
// The static world and collision module: the one static world of merged level geometry (nodes,
// areas, portals, its .kxw file), object collision (spheres, boxes, polygons), the automatic
// collision response of objects and the camera, the static collision boxes and the swept-
// ellipsoid slide. The object module owns the world record and reaches all of it through the
// services installed here; its commands are the public interface (engine/objects/object_api.h).
//
// Headers: static_world.h (the world), object_collision.h, box_collision.h,
// collision_response.h, ellipsoid_slide.h, object_ray.h.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gfx/gfx_types.h"

// Hands the static world and collision services to the object module; start-up calls it before
// any module is constructed.
void InstallStaticWorldServices();

// The static collision boxes, as the object module's static-world deletion and the collision
// commands reach them.
void ApiAddStaticCollisionBox(float minX, float minY, float minZ, float maxX, float maxY,
                              float maxZ);
void ApiDeleteStaticCollisionBoxes();
int ApiCheckStaticLineOfSight(float x0, float y0, float z0, float x1, float y1, float z1,
                              float margin, float stepDivisor);
float ApiGetStaticLineOfSightX();
float ApiGetStaticLineOfSightY();
float ApiGetStaticLineOfSightZ();
float ApiGetCollisionPushX();
float ApiGetCollisionPushY();
float ApiGetCollisionPushZ();
// The per-frame hooks (the object module's ApiCollisionAfterUpdate / ApiCollisionBeforeUpdate
// reach them through the services).
void ApiWorldCollisionAfterUpdate();
void ApiWorldCollisionBeforeUpdate();

// ---- What the lightmapper asks of the static world ------------------------------------------------
struct StaticWorld;
namespace engine::objects {
struct MeshRecord;
}

// The number (counted from 1) of the first area whose box holds the point (inclusive), else 0.
int32_t ApiFindStaticWorldArea(StaticWorld* world, const platform::gfx::Vector3& point);
// Whether the light's own area (or within 25 units of it) holds the box; the frusta of the
// farther areas that see the box through portals are moved into `frusta` (24 floats each: six
// planes a, b, c, d in the object module's frustum order; the caller deletes[] them).
bool ApiLightReachesBox(StaticWorld* world, int32_t area, const platform::gfx::Vector3& light,
                        const platform::gfx::Vector3& centre, const platform::gfx::Vector3& half,
                        std::vector<float*>* frusta);
// The static meshes of the nodes whose boxes touch the box a..b, in node order.
void ApiCollectStaticMeshesInBox(StaticWorld* world, const platform::gfx::Vector3& a,
                                 const platform::gfx::Vector3& b,
                                 std::vector<engine::objects::MeshRecord*>* meshes);
void ApiCollectWorldNodeMeshes(StaticWorld* world,
                               std::vector<engine::objects::MeshRecord*>* meshes);
bool ApiSegmentBlockedByMesh(const engine::objects::MeshRecord* mesh,
                             const platform::gfx::Vector3& from, const platform::gfx::Vector3& to);
int32_t ApiGetMeshStaticShadowMode(const engine::objects::MeshRecord* mesh);
bool ApiIsMeshInWorldSpace(engine::objects::MeshRecord* mesh);
