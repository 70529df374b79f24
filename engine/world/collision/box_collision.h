// The box half of the collision library: overlap tests between two objects' collision boxes
// (axis-aligned, or oriented by a separating-axis test) with the push-out vector the automatic
// response moves a mover by; the same oriented test between two limbs; and the list of static
// axis-aligned boxes with a moving-box test and a stepped line-of-sight walk.
//
// Each test clears and fills its own result vector, which the getters read until the next test
// of the same kind.
#pragma once
#include <cstdint>

#include "engine/objects/records/object_records.h"

// ---- Object boxes -------------------------------------------------------------------------------
// 1 when a touches b (boxes that only share a face do not, for the axis-aligned test). Clears the
// push-out vector first; it is written only when b wants a push-out (AutoCollisionArmed).
int32_t CheckObjectBoxCollision(engine::objects::ObjectRecord* a, engine::objects::ObjectRecord* b);
int32_t BoxCollisionWithPushOut(engine::objects::ObjectRecord* a, engine::objects::ObjectRecord* b);
int32_t AABBCollisionPushOut(engine::objects::ObjectRecord* a, engine::objects::ObjectRecord* b);
// Object a placed at (px, py, pz) against b where it stands, both boxes turning with their
// objects.
int32_t OBBCollision(float px, float py, float pz, const engine::objects::ObjectRecord* a,
                     const engine::objects::ObjectRecord* b);
// Two limbs: each position the translation of the limb's world matrix, each matrix that world
// matrix without its translation, each bounds its mesh's bounds block.
int32_t LimbBoxCollision(const platform::gfx::Vector3& positionA, const platform::gfx::Matrix& matrixA,
                         const engine::objects::ObjectCollisionData& boundsA,
                         const platform::gfx::Vector3& positionB, const platform::gfx::Matrix& matrixB,
                         const engine::objects::ObjectCollisionData& boundsB);

struct OrientedBoxAxes {
  platform::gfx::Vector3 axis[3];
};
bool OrientedBoxesOverlap(const platform::gfx::Vector3& centreA, const platform::gfx::Vector3& halfA,
                          const platform::gfx::Matrix& matrixA, const platform::gfx::Vector3& centreB,
                          const platform::gfx::Vector3& halfB, const platform::gfx::Matrix& matrixB);
void AxesFromMatrix(const platform::gfx::Matrix& matrix, OrientedBoxAxes* axes);
// 1 when no axis of the fifteen separates the boxes (touching boxes overlap).
int32_t OBBSeparatingAxisTest(const platform::gfx::Vector3& centreA, const platform::gfx::Vector3& halfA,
                              const OrientedBoxAxes& axesA, const platform::gfx::Vector3& centreB,
                              const platform::gfx::Vector3& halfB, const OrientedBoxAxes& axesB);

// The object's rotation for the oriented tests: its free-flight matrix, or X x Y x Z of its
// angles.
platform::gfx::Matrix ObjectBoxRotation(const engine::objects::ObjectRecord* object);

// rotates 1: the box turns with the object and pushes nothing out; any other value: the box stays
// axis-aligned and the object wants push-outs.
void SetObjectCollisionBoxLimits(engine::objects::ObjectRecord* object, float minX, float minY,
                                 float minZ, float maxX, float maxY, float maxZ, int32_t rotates);

// ---- The push-out of the last object test ------------------------------------------------------
extern platform::gfx::Vector3 g_CollisionPushOut;
float GetCollisionPushX();
float GetCollisionPushY();
float GetCollisionPushZ();

// ---- Static boxes -------------------------------------------------------------------------------
int32_t AddStaticCollisionBox(float minX, float minY, float minZ, float maxX, float maxY,
                              float maxZ);  // 1, even when the box could not be kept
void DeleteStaticCollisionBoxes();
int32_t StaticCollisionBoxCount();
// 1 when the new box touches a static box (inclusive); the push-out takes one component per box
// from the case the old box's gaps choose.
int32_t CheckStaticBoxCollision(float oldMinX, float oldMinY, float oldMinZ, float oldMaxX,
                                float oldMaxY, float oldMaxZ, float newMinX, float newMinY,
                                float newMinZ, float newMaxX, float newMaxY, float newMaxZ);
float GetStaticBoxPushX();
float GetStaticBoxPushY();
float GetStaticBoxPushZ();
// A walk from (x0, y0, z0) to (x1, y1, z1) in steps of one unit along the dominant horizontal
// axis: 1 when some box blocks it after at least one free step; the point is the last free one.
int32_t CheckStaticLineOfSight(float x0, float y0, float z0, float x1, float y1, float z1,
                               float margin, float stepDivisor);
float GetStaticLineOfSightX();
float GetStaticLineOfSightY();
float GetStaticLineOfSightZ();

// ---- Accessors nothing in the engine calls ------------------------------------------------------
void ClearObjectFixedBox(engine::objects::ObjectRecord* object);
float GetObjectCollisionRadiusValue(const engine::objects::ObjectRecord* object);
float GetObjectCollisionCentreValue(const engine::objects::ObjectRecord* object, int axis);
