// The exact ray test of an object: a ray from one world point towards another against every
// triangle of every limb mesh, each limb in its own local space. A hit leaves its details in one
// shared record (the static world's mesh ray test writes the same record) and in nine rows of
// the engine's checklist, where the program reads them until the next hit.
#pragma once
#include <cstdint>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/records/object_records.h"

struct CollisionHitDetails {
  int32_t LimbIndex = 0;
  int32_t BoneLimbIndex = 0;  // the limb of the first bone holding the triangle's first vertex
  int32_t VertexIndices[3] = {};
  platform::gfx::Vector3 Vertices[3] = {};  // as stored in the mesh (the limb's local space)
  platform::gfx::Vector3 HitPoint = {};     // world space
  // The static world's ray cast fills these (the normal at the hit and an offset along it);
  // the object ray test clears them.
  platform::gfx::Vector3 HitNormal = {};
  platform::gfx::Vector3 NormalOffset = {};
  engine::objects::MeshRecord* HitMesh = nullptr;  // written by the static world's ray cast only
};

// The distance from the from-point to the nearest hit on the object's limb meshes, in world
// units; 0 when nothing is hit. Strips and fans are made triangle lists first (the draw buffers
// of a converted object are refreshed). The caller has checked the object and brought its world
// matrix up to date.
float IntersectObjectRay(engine::objects::ObjectRecord* object, float fromX, float fromY,
                         float fromZ, float toX, float toY, float toZ);
// The test itself: true on a hit; `distance` gets the nearest distance (0 for a miss).
bool IntersectObjectRayCore(engine::objects::ObjectRecord* object, float fromX, float fromY,
                            float fromZ, float toX, float toY, float toZ, float* distance);

// Rows 0 to 8 of the checklist from the hit details.
void WriteCollisionCheckList();
const CollisionHitDetails& GetCollisionHitDetails();
CollisionHitDetails& CollisionHitDetailsForWriting();  // the static world's ray cast
