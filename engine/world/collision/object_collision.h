// Room collision: collision boxes, the swept-ellipsoid slide, object collision and rays, and
// the automatic response. It calls the world maths, static_world (world slides and rays) and the
// object module's records and forwarders.
//
// Object collision: the meaning of every object's ObjectCollisionData block and the commands on
// it. Collision on and off (per object and globally), the collision type (1 spheres, 2 boxes,
// 3 polygons), the radius and the fixed box; tests of one object against another or against
// every collidable object, new contacts only, limb against limb; and the thin static collision
// commands over the static boxes and the static world's last slide result.
//
// Field names: AutoCollisionMode is the response mode, AutoCollisionArmed the push-out switch,
// SphereCollision the axis-aligned-box byte, WorldCentreOffset the centre turned into world axes,
// CullRadius the minimum radius, MovedSinceCheck the moved byte.
#pragma once
#include <cstdint>

#include "engine/objects/records/object_records.h"

// 1 when the push-out vector of the last test is one the response may move by.
extern uint8_t g_CollisionPushValid;
bool GlobalCollisionOn();

// ---- Commands on one object (the object module checks the number and passes the record) --------
void SetObjectCollisionOn(engine::objects::ObjectRecord* object);
void SetObjectCollisionOff(engine::objects::ObjectRecord* object);
void MakeObjectCollisionBox(engine::objects::ObjectRecord* object, float minX, float minY,
                            float minZ, float maxX, float maxY, float maxZ, int32_t rotates);
void DeleteObjectCollisionBox(engine::objects::ObjectRecord* object);
void SetObjectCollisionToSpheres(engine::objects::ObjectRecord* object);
void SetObjectCollisionToBoxes(engine::objects::ObjectRecord* object);
void SetObjectCollisionToPolygons(engine::objects::ObjectRecord* object);
void SetObjectRadius(engine::objects::ObjectRecord* object, float radius);
float GetObjectCollisionRadius(const engine::objects::ObjectRecord* object);
// The collision centre's offset from the object's position in world axes (axis 0, 1, 2).
float GetCollisionCentre(engine::objects::ObjectRecord* object, int axis);

void SetGlobalCollisionOn();
void SetGlobalCollisionOff();

// ---- Queries between objects (numbers; they check them) -----------------------------------------
int32_t GetObjectCollision(int32_t a, int32_t b);  // b 0: against every object
int32_t GetObjectHit(int32_t a, int32_t b);        // new contacts only
int32_t CheckLimbCollision(int32_t a, int32_t limbA, int32_t b, int32_t limbB);
int32_t GetLimbHit(int32_t a, int32_t limbA, int32_t b, int32_t limbB);

// ---- The tests ----------------------------------------------------------------------------------
int32_t ObjectCollisionIndexed(int32_t a, int32_t b);
// a against b, or against every object when b is null: 1 (or the last partner's number for the
// test against all) on contact, 0 for none, or the negative partner number the caller passed.
int32_t CheckObjectCollision(int32_t aNumber, engine::objects::ObjectRecord* a, int32_t bNumber,
                             engine::objects::ObjectRecord* b);
int32_t CheckObjectPairCollision(int32_t aNumber, engine::objects::ObjectRecord* a,
                                 int32_t bNumber, engine::objects::ObjectRecord* b);
float SphereOverlapDepth(const platform::gfx::Vector3& centreA, float radiusA,
                         const platform::gfx::Vector3& centreB, float radiusB);
void SetCollisionBoxFromRadius(engine::objects::ObjectRecord* object, float radius);

// ---- Static collision commands ------------------------------------------------------------------
int32_t GetStaticCollisionHit(float oldMinX, float oldMinY, float oldMinZ, float oldMaxX,
                              float oldMaxY, float oldMaxZ, float newMinX, float newMinY,
                              float newMinZ, float newMaxX, float newMaxY, float newMaxZ);
float GetStaticCollisionX();
float GetStaticCollisionY();
float GetStaticCollisionZ();
int32_t GetStaticCollisionFlag();
int32_t GetStaticCollisionFloatCount();
int32_t GetStaticCollisionPolygonID();

// ---- Routines nothing in the engine calls -------------------------------------------------------
void PositionObjectByCollisionCentre(engine::objects::ObjectRecord* object, float x, float y,
                                     float z);
float GetCollisionCentreWorldX(engine::objects::ObjectRecord* object);
float GetCollisionCentreWorldY(engine::objects::ObjectRecord* object);
float GetCollisionCentreWorldZ(engine::objects::ObjectRecord* object);
bool BoxesOverlapAt(const platform::gfx::Vector3& positionA, const platform::gfx::Vector3& minA,
                    const platform::gfx::Vector3& maxA, const platform::gfx::Vector3& positionB,
                    const platform::gfx::Vector3& minB, const platform::gfx::Vector3& maxB);
bool ObjectTouchesSphere(engine::objects::ObjectRecord* object,
                         const platform::gfx::Vector3& centre,
                         const platform::gfx::Vector3& radii);
float GetStaticSlideFinalX();
float GetStaticSlideSpareA();
float GetStaticSlideSpareB();
