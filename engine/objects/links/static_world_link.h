// The static world and collision services the object module calls. They live in engine/world,
// which builds on the object records; so that the object library need not link the world
// library, the world module hands its entry points over once at start-up with
// ApiSetStaticWorldServices. Until then the object module runs without a static world.
#pragma once

struct StaticWorld;  // the one static world record, owned by the object module through
                     // g_StaticWorld

namespace engine::objects {
struct ObjectRecord;
}

struct StaticWorldServices {
  // new + the world's constructor (containers empty, bounds inverted, counters 0).
  StaticWorld* (*CreateStaticWorld)() = nullptr;
  // The world's destructor (DestroyStaticWorld) + delete.
  void (*FreeStaticWorld)(StaticWorld* world) = nullptr;
  bool (*SetStaticWorldExtents)(StaticWorld* world, float x, float y, float z) = nullptr;
  // Clears the two statistics counters of the visibility pass.
  void (*ClearStaticWorldStatistics)(StaticWorld* world) = nullptr;
  bool (*RemoveDynamicObjectFromWorld)(StaticWorld* world,
                                       engine::objects::ObjectRecord* object) = nullptr;
  void (*DeleteStaticCollisionBoxes)() = nullptr;
  // Clears the static collision result record.
  void (*ClearStaticCollisionResult)() = nullptr;
  void (*SetObjectCollisionToSpheres)(engine::objects::ObjectRecord* object) = nullptr;
  void (*SetObjectCollisionToBoxes)(engine::objects::ObjectRecord* object) = nullptr;
  // Once per camera pass before the solid objects: marks which objects the portals show (their
  // InWorldView); false while the world is not built.
  bool (*UpdateStaticWorldVisibility)(StaticWorld* world) = nullptr;
  // The world's own shadow volumes, after the objects' in stencil phase 1.
  void (*DrawStaticWorldShadows)(StaticWorld* world) = nullptr;
  void (*CollisionAfterUpdate)() = nullptr;
  void (*CollisionBeforeUpdate)() = nullptr;
  // The exact ray test of an object's limb meshes: the distance from the from-point to the
  // nearest hit in world units, 0 for a miss (the pick's test).
  float (*IntersectObjectRay)(engine::objects::ObjectRecord* object, float fromX, float fromY,
                              float fromZ, float toX, float toY, float toZ) = nullptr;
};

// Installs the services (copied); call before the object module is constructed.
void ApiSetStaticWorldServices(const StaticWorldServices& services);
const StaticWorldServices& GetStaticWorldServices();
