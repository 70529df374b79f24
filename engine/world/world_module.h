// The static world and collision module: the one static world of merged level geometry (nodes,
// areas, portals, its .kxw file), object collision (spheres, boxes, polygons), the automatic
// collision response of objects and the camera, the static collision boxes and the swept-
// ellipsoid slide. The object module owns the world record and reaches all of it through the
// services installed here; its commands are the public interface (engine/objects/object_api.h).
//
// Headers: static_world.h (the world), object_collision.h, box_collision.h,
// collision_response.h, ellipsoid_slide.h, object_ray.h.
#pragma once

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
