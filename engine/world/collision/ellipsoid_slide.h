// The swept-ellipsoid slide: moves an ellipsoid from a start point along a velocity through a
// soup of triangles and slides it along what it hits. The work happens in ellipsoid space, where
// the mover is a unit sphere: positions, velocities and vertices are divided by the radius
// vector first and multiplied back afterwards.
//
// The library keeps its state in module globals (it is not re-entrant); SetupEllipsoidCollision
// must run before each query, since it sets the switches and takes the static world's soup of
// the moment.
#pragma once
#include <cstdint>

#include "platform/gfx/gfx_types.h"

struct StaticWorld;

// The static world's record of its last slide query, read by the static collision commands.
struct StaticSlideResult {
  uint8_t valid;  // the record holds the result of the last slide query
  platform::gfx::Vector3 finalPosition;
  platform::gfx::Vector3 slideVector;
  int32_t floatCount;
  uint32_t polygonTag;
  uint8_t floorHit;
  float spare[2];  // read by getters, written by nothing
};
extern StaticSlideResult g_StaticSlideResult;
void ClearStaticSlideResult();

struct EllipsoidSlideResult {
  uint8_t hit;                              // the first sweep of the query hit something
  float distance;                           // start to the first contact, ellipsoid space
  platform::gfx::Vector3 contactPosition;   // where the first sweep stopped, ellipsoid space
  platform::gfx::Vector3 finalPosition;     // after all sliding, the caller's space
  int32_t hitIndex;                         // -1 none, -2 a floor hit came first
  uint8_t floorHit;
};

// The sweep state. Public so that tests and the static world can read what a query left.
struct EllipsoidCollisionPacket {
  platform::gfx::Vector3 r3Position, r3Velocity, eRadius;
  platform::gfx::Vector3 basePoint, velocity, normalizedVelocity;
  float velocityLength;
  uint8_t foundCollision;
  float nearestDistance;
  platform::gfx::Vector3 intersectionPoint;
  int32_t hitIndex;
  uint8_t floorHit;
};
const EllipsoidCollisionPacket& GetEllipsoidCollisionPacket();
const EllipsoidSlideResult& GetEllipsoidSlideResult();

// The switches as a query needs them, and the static world's soup as the triangles.
void SetupEllipsoidCollision(StaticWorld* world);
// 1 when the move from `from` to `to` met a triangle; then the static slide result is written.
// The radii divide the caller's space into the soup's ellipsoid space; the height factor is the
// mover's own y radius there.
int32_t EllipsoidSlideCollision(StaticWorld* world, float fromX, float fromY, float fromZ,
                                float toX, float toY, float toZ, float radiusX, float radiusY,
                                float radiusZ, float heightFactor);
const EllipsoidSlideResult* CollideEllipsoid(const platform::gfx::Vector3& position,
                                             const platform::gfx::Vector3& velocity);

// The pieces, for tests.
bool LowestQuadraticRoot(float a, float b, float c, float maxR, float* root);
bool PointInTriangle(const platform::gfx::Vector3& point, const platform::gfx::Vector3& pa,
                     const platform::gfx::Vector3& pb, const platform::gfx::Vector3& pc);

void SetEllipsoidGravityPass(uint8_t on);
void SetEllipsoidBackFaceCulling(uint8_t on);
void SetEllipsoidSlide(uint8_t on);
void SetEllipsoidUnitsPerMetre(float units);
void SetEllipsoidGravity(const platform::gfx::Vector3& gravity);
void SetEllipsoidRadius(const platform::gfx::Vector3& radius);
// `triangles` is not owned; triangle t starts at float 9 t, its vertices vertexGap floats apart.
void SetCollisionTriangles(int32_t count, const float* triangles, int32_t vertexGap);
