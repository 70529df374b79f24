// The per-pass visibility walk: find the camera's area, draw it, and follow its portals into the
// neighbouring areas, narrowing the view frustum through each portal's corners; tracked objects
// then take the visibility of the area that holds them. Also the debug view of area and portal
// boxes and the last ray.
#include <algorithm>
#include <cstring>

#include "engine/core/core_data.h"
#include "engine/objects/drawing/frustum.h"
#include "engine/objects/object_api.h"
#include "engine/scene/camera_api.h"
#include "engine/world/static_world/static_world.h"
#include "engine/world/world_maths.h"

using engine::objects::Frustum;
using engine::objects::MeshRecord;
using engine::objects::ObjectRecord;
using namespace world_maths;
namespace gfx = platform::gfx;

// Counts from 1, with 0 for no area yet, so code that indexes the areas vector subtracts 1.
int32_t g_StaticWorldCameraArea = 0;
int32_t g_StaticWorldAreaCount = 0;

namespace {

constexpr int32_t kDeepestPortalDepth = 19;

// Eye position for the current walk, set by UpdateStaticWorldVisibility before TraversePortals
// reads it.
Vector3 g_Eye = {};
// Areas entered from depth 19 on in this walk: path slot 18 is shared there, so the cycle test
// cannot see them, and each is entered at most once so that the walk ends.
std::vector<uint8_t> g_EnteredDeep;

// Indexed by a portal's side code, 0 to 5.
const Vector3 kPortalNormals[6] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}};

int32_t AreaHolding(const StaticWorld* world, const Vector3& point) {
  for (size_t i = 0; i < world->areas.size(); ++i)
    if (world->areas[i] && PointInBox(point, world->areas[i]->min, world->areas[i]->max))
      return int32_t(i);
  return -1;
}

// A mesh can be listed in several nodes or areas; the stamp lets it be drawn once per pass. This
// works only because frameStamp changes before each walk.
void DrawStamped(StaticWorld* world, MeshRecord* mesh) {
  if (!mesh || MeshDrawStamp(mesh) == world->frameStamp) return;
  MeshDrawStamp(mesh) = world->frameStamp;
  mesh->Wireframe = world->wireframe;
  ApiDrawMesh(mesh);
}

void DrawNodeFaces(gfx::Device* d, const WorldNode* node) {
  uint32_t previousFVF = 0;
  d->GetFVF(&previousFVF);
  d->SetFVF(kSideVertexFVF);
  for (uint32_t stage = 0; stage < 4; ++stage) d->SetTexture(stage, nullptr);
  d->SetRenderState(gfx::kRsFillMode, gfx::kFillSolid);
  d->SetRenderState(gfx::kRsAlphaBlendEnable, 1);
  d->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendOne);
  // Brightens without washing out what lies behind: source 0.5 over 0.5 gives 0.5 + 0.5 * (1 -
  // 0.5) = 0.75. With the depth test off, faces also show through walls.
  d->SetRenderState(gfx::kRsDestBlend, gfx::kBlendInvSrcColor);
  d->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
  d->SetRenderState(gfx::kRsLighting, 0);
  d->SetRenderState(gfx::kRsZEnable, 0);
  d->SetRenderState(gfx::kRsZWriteEnable, 0);
  for (const WorldNodeSide& side : node->sides)
    if (side.open && side.drawn)
      d->DrawPrimitiveUP(gfx::kPtTriangleStrip, 2, side.quad, sizeof(SideVertex));
  d->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
  d->SetRenderState(gfx::kRsCullMode, gfx::kCullCcw);
  d->SetRenderState(gfx::kRsZWriteEnable, 1);
  d->SetFVF(previousFVF);
}

void DrawNodeEdges(gfx::Device* d, const WorldNode* node) {
  const Vector3& c = node->centre;
  const Vector3& h = node->halfExtent;
  // The signs pick a corner: with centre 10 and half extent 4 on an axis, -1 gives 6 and 1 gives
  // 14.
  const auto corner = [&](int sx, int sy, int sz) {
    return Vector3{c.x + float(sx) * h.x, c.y + float(sy) * h.y, c.z + float(sz) * h.z};
  };
  const int8_t kEdges[12][2][3] = {
      {{-1, 1, 1}, {1, 1, 1}},    {{-1, 1, -1}, {1, 1, -1}},  {{-1, 1, 1}, {-1, 1, -1}},
      {{1, 1, 1}, {1, 1, -1}},    {{-1, -1, 1}, {1, -1, 1}},  {{-1, -1, -1}, {1, -1, -1}},
      {{-1, -1, 1}, {-1, -1, -1}}, {{1, -1, 1}, {1, -1, -1}}, {{-1, 1, 1}, {-1, -1, 1}},
      {{-1, 1, -1}, {-1, -1, -1}}, {{1, 1, -1}, {1, -1, -1}}, {{1, 1, 1}, {1, -1, 1}}};
  Vector3 lines[24];
  for (int e = 0; e < 12; ++e)
    for (int k = 0; k < 2; ++k)
      lines[2 * e + k] = corner(kEdges[e][k][0], kEdges[e][k][1], kEdges[e][k][2]);
  uint32_t previousFVF = 0;
  d->GetFVF(&previousFVF);
  d->SetFVF(0x002);
  d->SetTexture(0, nullptr);
  d->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
  d->SetRenderState(gfx::kRsFillMode, gfx::kFillSolid);
  d->SetRenderState(gfx::kRsZEnable, 0);
  d->SetRenderState(gfx::kRsZWriteEnable, 0);
  d->DrawPrimitiveUP(gfx::kPtLineList, 12, lines, sizeof(Vector3));
  d->SetFVF(previousFVF);
  d->SetRenderState(gfx::kRsZEnable, 1);
  d->SetRenderState(gfx::kRsZWriteEnable, 1);
}

void DrawDebugView(StaticWorld* world) {
  gfx::Device* d = ApiGetObjectDevice();
  if (!d || world->nodeCount == 0) return;
  for (size_t i = 0; i < world->areas.size(); ++i) {
    WorldArea* area = world->areas[i];
    if (!area) continue;
    // The camera's own area shows its portal boxes, while the others show their whole debug box.
    if (int32_t(i) + 1 != g_StaticWorldCameraArea) {
      if (area->debugBox) {
        DrawNodeEdges(d, area->debugBox);
        DrawNodeFaces(d, area->debugBox);
      }
      continue;
    }
    for (AreaPortal* portal : area->portals)
      if (portal)
        if (WorldNode* box = PortalDebugBox(portal)) DrawNodeFaces(d, box);
  }
}

void DrawLastRay(const StaticWorld* world) {
  gfx::Device* d = ApiGetObjectDevice();
  if (!d) return;
  uint32_t previousFVF = 0;
  d->GetFVF(&previousFVF);
  d->SetFVF(0x002);
  d->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
  d->SetRenderState(gfx::kRsLighting, 0);
  d->SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopSelectArg1);
  d->SetTextureStageState(0, gfx::kTssColorArg1, gfx::kTaDiffuse);
  const Vector3 line[2] = {world->lastRayStart, world->lastRayEnd};
  d->DrawPrimitiveUP(gfx::kPtLineList, 1, line, sizeof(Vector3));
  d->SetFVF(previousFVF);
}

}  // namespace

// Inclusive on each face, so a point on a shared wall lies in both boxes, and AreaHolding then
// returns the lower index.
bool PointInBox(const Vector3& p, const Vector3& min, const Vector3& max) {
  return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z &&
         p.z <= max.z;
}

// True when the point lies on the side the normal points away from, or in the portal's plane. For
// code 5, normal (1, 0, 0), a portal at x = 10 accepts a point at x = 4 (product 6) and rejects
// one at x = 12 (product -2).
bool PortalFacesPoint(int32_t sideCode, const Vector3& portalCentre, const Vector3& point) {
  if (sideCode < 0 || sideCode > 5) return false;
  return Dot(kPortalNormals[sideCode], portalCentre - point) >= 0.0f;
}

bool UpdateStaticWorldVisibility(StaticWorld* world) {
  if (!world || !world->extentsSet || !world->rootNode) return false;
  gfx::Device* device = ApiGetObjectDevice();
  if (device) {
    const Matrix identity = Identity();
    device->SetTransform(gfx::kTsWorld, &identity);
  }
  CoreData* core = ApiGetObjectCoreData();
  bool ready = false;
  world->camera = ApiGetCameraRecordForObjects(core ? core->CurrentCameraNumber : 0, &ready);

  if (world->camera) {
    g_Eye = world->camera->Position;
    const int32_t current = g_StaticWorldCameraArea - 1;
    // The last area is kept while it still holds the eye, which saves the search and avoids
    // switching back and forth where areas overlap. If no area holds the eye, the old number stays
    // and the world is still drawn from there.
    const bool stays = current >= 0 && current < int32_t(world->areas.size()) &&
                       world->areas[current] &&
                       PointInBox(g_Eye, world->areas[current]->min, world->areas[current]->max);
    if (!stays) {
      const int32_t found = AreaHolding(world, g_Eye);
      if (found >= 0) g_StaticWorldCameraArea = found + 1;
    }
  }
  // Cleared before the walk, since DrawArea only sets the flag.
  for (WorldArea* area : world->areas)
    if (area) area->visible = 0;

  const int32_t cameraArea = g_StaticWorldCameraArea - 1;
  if (world->camera && cameraArea >= 0 && cameraArea < int32_t(world->areas.size())) {
    // Has to change before the walk, or DrawStamped would take the last pass's meshes as already
    // drawn. It runs up to 65535 and then starts again at 0.
    world->frameStamp = world->frameStamp >= 65535 ? 0 : world->frameStamp + 1;
    if (world->visitedCells) memset(world->visitedCells, 0, size_t(world->cellCount));
    ApiBuildViewFrustum(0.0f);
    ApiResetRenderStateCache();
    g_EnteredDeep.assign(world->areas.size(), 0);
    PortalPathSlot(world, -1) = cameraArea;
    TraversePortals(world, nullptr, 0, world->areas[cameraArea]);
  }

  // Runs after the walk because it reads the visible flags. WorldAreaIndex counts from 0, unlike
  // the camera's area, with -1 for none.
  for (ObjectRecord* object : world->trackedObjects) {
    if (!object) continue;
    // Tested 5 units up, so that an object whose origin sits on or slightly below the floor still
    // falls inside its area.
    const Vector3 point = object->Position.Position + Vector3{0.0f, 5.0f, 0.0f};
    int32_t& area = object->WorldAreaIndex;
    if (area >= int32_t(world->areas.size())) area = -1;
    if (area >= 0 && !PointInBox(point, world->areas[area]->min, world->areas[area]->max)) area = -1;
    if (area == -1) area = AreaHolding(world, point);
    // An object outside the areas keeps the InWorldView it had.
    if (area >= 0) object->InWorldView = world->areas[area]->visible;
  }

  if (world->decalMesh) ApiDrawMesh(world->decalMesh);
  if (world->debugView == 1) {
    DrawDebugView(world);
    if (world->rayDebug == 1) DrawLastRay(world);
  }
  return true;
}

bool TraversePortals(StaticWorld* world, WorldArea* from, int32_t d, WorldArea* area) {
  if (!area) return true;
  // Drawn before its portals are followed, so along each path the areas nearer the camera come
  // first.
  DrawArea(world, d, area);
  for (int32_t i = 0; i < area->portalCount && i < int32_t(area->portals.size()); ++i) {
    const AreaPortal* portal = area->portals[i];
    if (!portal) continue;
    if (portal->targetArea < 0 || portal->targetArea >= int32_t(world->areas.size())) continue;
    WorldArea* target = world->areas[portal->targetArea];
    if (!target) continue;
    // The facing test starts at depth 1; in the starting area a portal's direction does not
    // matter, only whether its box is in the frustum.
    if (d > 0 && !PortalFacesPoint(portal->sideCode, portal->centre, g_Eye)) continue;
    if (target == from) continue;
    const Vector3& c = portal->centre;
    const Vector3& h = portal->halfSize;
    const int32_t frustum = std::min(d, kDeepestPortalDepth);
    if (!ApiBoxInFrustum(frustum, c.x, c.y, c.z, h.x, h.y, h.z)) continue;
    Frustum* current = ApiGetFrustum(frustum);
    // The copy is put back once the portal is done, so the next portal of this area is tested
    // against unchanged planes.
    const Frustum saved = *current;
    bool onPath = false;
    // The same path test as in LightWalk: slot k names the area entered at depth k + 1. An area
    // can still be entered again by a different path, which lets a second portal show more of it.
    if (d >= 2)
      for (int32_t slot = -1; slot <= d - 2 && slot <= 18; ++slot)
        if (PortalPathSlot(world, slot) == portal->targetArea) onPath = true;
    if (!onPath) {
      // Depth 18 is the last that builds a narrower frustum, in slot 19; deeper areas reuse that
      // slot unchanged.
      if (d <= 18) {
        ApiBuildPortalFrustum(d + 1, g_Eye, portal->corners[0], portal->corners[1],
                              portal->corners[2], portal->corners[3], true);
        PortalPathSlot(world, d) = portal->targetArea;
        TraversePortals(world, area, d + 1, target);
      } else if (size_t(portal->targetArea) < g_EnteredDeep.size() &&
                 !g_EnteredDeep[size_t(portal->targetArea)]) {
        g_EnteredDeep[size_t(portal->targetArea)] = 1;
        PortalPathSlot(world, 18) = portal->targetArea;
        TraversePortals(world, area, kDeepestPortalDepth, target);
      }
    }
    *current = saved;
  }
  return true;
}

bool DrawArea(StaticWorld* world, int32_t d, WorldArea* area) {
  CoreData* core = ApiGetObjectCoreData();
  // Counters before drawing; the difference taken at depth 0 covers the camera's area alone, as
  // its portals are followed after DrawArea returns.
  const int32_t polygons = core ? core->PolygonsDrawn : 0;
  const int32_t meshes = core ? core->MeshesDrawn : 0;
  if (world->staticMeshes.empty()) {
    const int32_t frustum = std::min(d, kDeepestPortalDepth);
    for (WorldNode* node : area->areaNodes) {
      const bool visited = world->visitedCells && node->cellIndex >= 0 &&
                           node->cellIndex < world->cellCount &&
                           world->visitedCells[node->cellIndex];
      if (visited) continue;
      const Vector3& c = node->centre;
      const Vector3& h = node->halfExtent;
      if (!ApiBoxInFrustum(frustum, c.x, c.y, c.z, h.x, h.y, h.z)) continue;
      for (MeshRecord* mesh : node->meshes) DrawStamped(world, mesh);
      // Marked only after passing the frustum test, so a node outside the view through one portal
      // can still be drawn through another.
      if (world->visitedCells && node->cellIndex >= 0 && node->cellIndex < world->cellCount)
        world->visitedCells[node->cellIndex] = 1;
    }
  } else {
    for (const auto* list : {&area->ownMeshes, &area->sharedMeshes, &area->borrowedMeshes})
      for (MeshCell* cell : *list)
        if (cell) DrawStamped(world, cell->mesh);
  }
  if (d == 0 && core) {
    world->polygonsDrawn = core->PolygonsDrawn - polygons;
    world->meshesDrawn = core->MeshesDrawn - meshes;
  }
  area->visible = 1;
  return true;
}

// Repeats are not filtered, and a null argument is ignored with true returned.
bool AddDynamicObjectToWorld(StaticWorld* world, ObjectRecord* object) {
  if (world && object) world->trackedObjects.push_back(object);
  return true;
}

// Takes out each entry for the object, including repeats.
bool RemoveDynamicObjectFromWorld(StaticWorld* world, ObjectRecord* object) {
  if (!object) return true;
  if (world) {
    auto& tracked = world->trackedObjects;
    tracked.erase(std::remove(tracked.begin(), tracked.end(), object), tracked.end());
  }
  // The walk no longer updates this object, so it is set in view; otherwise one that was last
  // hidden would stay hidden.
  object->InWorldView = 1;
  return true;
}
