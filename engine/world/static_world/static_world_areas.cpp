// Areas and portals. An area is a box of grid cells grown from a seed node for as long as the
// faces it crosses are open; wherever two areas touch along a face of positive size, the runs of
// open cell faces on that contact become portals.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/world/static_world/static_world.h"
#include "engine/world/world_maths.h"

using namespace world_maths;

namespace {

constexpr uint32_t kAreaBoxColour = 0xFF0000FFu;

// Both ends are included: a single cell has x0 == x1, and a box is never empty.
struct CellBox {
  int32_t x0, x1, y0, y1, z0, z1;
};

bool Overlap(const CellBox& a, const CellBox& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1 && a.z0 <= b.z1 &&
         b.z0 <= a.z1;
}

// The cells whose centres lie in an area's box.
CellBox AreaCells(const StaticWorld* world, const WorldArea* area) {
  // Moving each bound half a cell inwards puts it on the centre of the outermost cell. With
  // 100-unit cells and offset 5, an x range of -100 to 200 gives floor(-0.5) + 5 = 4 and
  // floor(1.5) + 5 = 6, three cells; the bare 200 would give cell 7, one past the area.
  return {AxisCellOf(area->min.x + 50.0f, world->gridOffsetX),
          AxisCellOf(area->max.x - 50.0f, world->gridOffsetX),
          AxisCellOf(area->min.y + 50.0f, world->gridOffsetY),
          AxisCellOf(area->max.y - 50.0f, world->gridOffsetY),
          AxisCellOf(area->min.z + 50.0f, world->gridOffsetZ),
          AxisCellOf(area->max.z - 50.0f, world->gridOffsetZ)};
}

bool Open(const StaticWorld* world, int32_t side, int32_t x, int32_t y, int32_t z) {
  int32_t unused = 0;
  return GetCellSideOpen(world, side, x, y, z, &unused) != 0;
}

// Whether the box may grow one layer on `side`.
bool GrowthBlocked(const StaticWorld* world, const CellBox& box, int32_t side) {
  // True means the layer is refused. At the edge of the grid there is no cell to step into.
  switch (side) {
    case kSideZLow: if (box.z0 == 0) return true; break;
    case kSideZHigh: if (box.z1 == world->gridZ - 1) return true; break;
    case kSideYHigh: if (box.y1 == world->gridY - 1) return true; break;
    case kSideYLow: if (box.y0 == 0) return true; break;
    case kSideXHigh: if (box.x1 == world->gridX - 1) return true; break;
    default: if (box.x0 == 0) return true; break;
  }
  // The layer of the box on that side, and the step beyond it.
  CellBox layer = box;
  int32_t dx = 0, dy = 0, dz = 0;
  // Flattens the copy to the box's outermost slab. A box with x 2..4 growing to high x keeps x
  // 4..4, and dx = 1 makes the candidate cells those at x 5.
  switch (side) {
    case kSideZLow: layer.z1 = box.z0; dz = -1; break;
    case kSideZHigh: layer.z0 = box.z1; dz = 1; break;
    case kSideYHigh: layer.y0 = box.y1; dy = 1; break;
    case kSideYLow: layer.y1 = box.y0; dy = -1; break;
    case kSideXHigh: layer.x0 = box.x1; dx = 1; break;
    default: layer.x1 = box.x0; dx = -1; break;
  }
  const int32_t opposite = OppositeSide(side);
  for (int32_t x = layer.x0; x <= layer.x1; ++x)
    for (int32_t y = layer.y0; y <= layer.y1; ++y)
      for (int32_t z = layer.z0; z <= layer.z1; ++z) {
        const int32_t bx = x + dx, by = y + dy, bz = z + dz;
        // Both sides of the shared plane must be open. A cell without a node reads as closed, so
        // growth also stops where the nodes end, and a grown box has a node in every cell.
        if (!Open(world, side, x, y, z) || !Open(world, opposite, bx, by, bz)) return true;
        const bool alongY = side == kSideYHigh || side == kSideYLow;
        const bool alongX = side == kSideXHigh || side == kSideXLow;
        // A layer added along x or y also has faces between its own cells. At the inner z
        // positions the new cell's low face and the high face of the cell at bz - 1 must both be
        // open.
        if ((alongY || alongX) && z > box.z0 && z < box.z1 &&
            (!Open(world, kSideZLow, bx, by, bz) || !Open(world, kSideZHigh, bx, by, bz - 1)))
          return true;
        // The same check in y for a layer added along x, against the cell at by + 1.
        if (alongX && y > box.y0 && y < box.y1 &&
            (!Open(world, kSideYHigh, bx, by, bz) || !Open(world, kSideYLow, bx, by + 1, bz)))
          return true;
      }
  return false;
}

// Does no range check, so GrowthBlocked must have passed this side first.
CellBox Grown(const CellBox& box, int32_t side) {
  CellBox grown = box;
  switch (side) {
    case kSideZLow: --grown.z0; break;
    case kSideZHigh: ++grown.z1; break;
    case kSideYHigh: ++grown.y1; break;
    case kSideYLow: --grown.y0; break;
    case kSideXHigh: ++grown.x1; break;
    default: --grown.x0; break;
  }
  return grown;
}

uint32_t PortalColour(int32_t kind) {
  return kind == 2 ? 0xFF0000FFu : kind == 1 ? 0xFF00FF00u : 0xFFFF0000u;
}

}  // namespace

// A cell outside the grid or without a node counts as closed. coverClass is written only for a
// class above 0, so callers must set it beforehand, and a second call keeps the first one's class
// unless its own face has one. ClassifyNodeFaces leaves a class 1 face open and closes the face
// for other classes.
uint8_t GetCellSideOpen(const StaticWorld* world, int32_t side, int32_t ix, int32_t iy, int32_t iz,
                        int32_t* coverClass) {
  const int32_t cell = CellIndexOf(world, ix, iy, iz);
  if (cell < 0 || !world->cellTable || !world->cellTable[cell]) return 0;
  const WorldNodeSide& face = world->cellTable[cell]->sides[side];
  if (face.coveringClass > 0 && coverClass) *coverClass = face.coveringClass;
  return face.open;
}

// Greedy: the first node without an area seeds a one-cell box, each side in turn grows as far as
// it can, and the nodes inside are claimed. The result therefore depends on node order and side
// order.
bool BuildWorldAreas(StaticWorld* world) {
  // Runs parallel to world->areas, one entry per area, and is what keeps a new box out of cells
  // already taken.
  std::vector<CellBox> areaCells;
  for (WorldArea* area : world->areas) areaCells.push_back(AreaCells(world, area));

  for (int32_t n = 0; n < world->nodeCount; ++n) {
    WorldNode& seed = world->nodes[n];
    if (seed.assigned) continue;
    const int32_t sx = AxisCellOf(seed.centre.x, world->gridOffsetX);
    const int32_t sy = AxisCellOf(seed.centre.y, world->gridOffsetY);
    const int32_t sz = AxisCellOf(seed.centre.z, world->gridOffsetZ);
    CellBox box = {sx, sx, sy, sy, sz, sz};
    for (int32_t side = 0; side < 6; ++side) {
      while (!GrowthBlocked(world, box, side)) {
        const CellBox grown = Grown(box, side);
        // One shared cell refuses the whole layer, and the box keeps its last accepted size.
        if (std::any_of(areaCells.begin(), areaCells.end(),
                        [&](const CellBox& other) { return Overlap(grown, other); }))
          break;
        box = grown;
      }
    }

    WorldArea* area = NewWorldArea();
    if (!area) return false;
    for (int32_t m = 0; m < world->nodeCount; ++m) {
      WorldNode& node = world->nodes[m];
      if (node.assigned) continue;
      const int32_t x = AxisCellOf(node.centre.x, world->gridOffsetX);
      const int32_t y = AxisCellOf(node.centre.y, world->gridOffsetY);
      const int32_t z = AxisCellOf(node.centre.z, world->gridOffsetZ);
      if (x < box.x0 || x > box.x1 || y < box.y0 || y > box.y1 || z < box.z0 || z > box.z1)
        continue;
      // Holds a pointer into world->nodes, so that array must not be replaced while areas exist.
      // The seed itself is always claimed here, so no area is left without nodes.
      area->areaNodes.push_back(&node);
      node.assigned = 1;
    }
    // Starting values that any corner replaces, provided coordinates stay within 100000 of the
    // origin.
    area->min = {100000.0f, 100000.0f, 100000.0f};
    area->max = {-100000.0f, -100000.0f, -100000.0f};
    Vector3 sum = {0.0f, 0.0f, 0.0f};
    for (const WorldNode* node : area->areaNodes)
      for (int corner = 0; corner < 8; ++corner) {
        const Vector3 p = {node->centre.x + ((corner & 1) ? node->halfExtent.x : -node->halfExtent.x),
                           node->centre.y + ((corner & 2) ? node->halfExtent.y : -node->halfExtent.y),
                           node->centre.z + ((corner & 4) ? node->halfExtent.z : -node->halfExtent.z)};
        area->min = {std::fmin(area->min.x, p.x), std::fmin(area->min.y, p.y),
                     std::fmin(area->min.z, p.z)};
        area->max = {std::fmax(area->max.x, p.x), std::fmax(area->max.y, p.y),
                     std::fmax(area->max.z, p.z)};
        sum = sum + p;
        ++area->cornerCount;
      }
    // The mean of all node corners. Since the box is full of nodes, this is also its middle: one
    // node centred at 50 with half extent 50 sums to 400 over 8 corners, giving 50 on each axis.
    if (area->cornerCount > 0) area->centre = sum * (1.0f / float(area->cornerCount));
    area->debugBox = NewWorldNode();
    if (area->debugBox) {
      area->debugBox->centre = area->centre;
      area->debugBox->halfExtent = (area->max - area->min) * 0.5f;
    }
    world->areas.push_back(area);
    areaCells.push_back(AreaCells(world, area));
  }
  for (WorldArea* area : world->areas)
    if (area->debugBox) BuildNodeSides(area->debugBox, kAreaBoxColour);
  g_StaticWorldAreaCount = int32_t(world->areas.size());
  return true;
}

// The area owns the new portal, and targetArea is an index into world->areas. If the allocation
// fails, the portal is left out and the area stays as it was.
void AddAreaPortal(WorldArea* area, int32_t targetArea, int32_t sideCode, const Vector3& min,
                   const Vector3& max, int32_t kind) {
  auto* portal = new (std::nothrow) AreaPortal{};
  if (!portal) return;
  portal->targetArea = targetArea;
  portal->sideCode = sideCode;
  portal->kind = kind;
  portal->min = min;
  portal->max = max;
  portal->halfSize = (max - min) * 0.5f;
  portal->centre = min + portal->halfSize;
  const float x0 = min.x, y0 = min.y, z0 = min.z, x1 = max.x, y1 = max.y, z1 = max.z;
  // Rows follow sideCode: high z, low z, high y, low y, low x, high x. This is not the side order
  // of kStep in BuildStaticWorld, where 0 steps towards low z and 4 towards high x. For a flat
  // portal, the two rows of an axis hold the same four points wound in opposite directions.
  const Vector3 corners[6][4] = {
      {{x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}, {x1, y0, z1}},
      {{x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}},
      {{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}},
      {{x1, y0, z1}, {x0, y0, z1}, {x0, y0, z0}, {x1, y0, z0}},
      {{x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}},
      {{x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {x1, y0, z0}},
  };
  if (sideCode >= 0 && sideCode < 6)
    for (int k = 0; k < 4; ++k) portal->corners[k] = corners[sideCode][k];
  area->portals.push_back(portal);
  area->portalCount = int32_t(area->portals.size());
}

// Built on first use and then kept, so later changes to the portal's bounds or kind do not reach
// it. After a failed allocation it returns null, and the next call tries again.
WorldNode* PortalDebugBox(AreaPortal* portal) {
  if (!portal->debugBox) {
    portal->debugBox = NewWorldNode();
    if (portal->debugBox) {
      portal->debugBox->halfExtent = (portal->max - portal->min) * 0.5f;
      portal->debugBox->centre = portal->min + portal->debugBox->halfExtent;
      BuildNodeSides(portal->debugBox, PortalColour(portal->kind));
    }
  }
  return portal->debugBox;
}

// Visits every ordered pair of areas, so an open contact gives a portal to each of the two, with
// its own side code and target. It can run again, but that deletes the old portals and leaves
// pointers to them dangling.
bool BuildAreaPortals(StaticWorld* world) {
  const int32_t count = int32_t(world->areas.size());
  for (int32_t a = 0; a < count; ++a) {
    WorldArea* A = world->areas[a];
    for (AreaPortal* portal : A->portals) {
      if (portal) delete portal->debugBox;
      delete portal;
    }
    A->portals.clear();
    A->portalCount = 0;
    // Node centres are whole numbers and half extents are 50, so the casts lose nothing and
    // touching planes can be compared with ==.
    const int32_t ax0 = int32_t(A->min.x), ay0 = int32_t(A->min.y), az0 = int32_t(A->min.z);
    const int32_t ax1 = int32_t(A->max.x), ay1 = int32_t(A->max.y), az1 = int32_t(A->max.z);
    for (int32_t b = 0; b < count; ++b) {
      if (b == a) continue;
      const WorldArea* B = world->areas[b];
      const int32_t bx0 = int32_t(B->min.x), by0 = int32_t(B->min.y), bz0 = int32_t(B->min.z);
      const int32_t bx1 = int32_t(B->max.x), by1 = int32_t(B->max.y), bz1 = int32_t(B->max.z);
      // Touching counts as overlap here. Areas that meet only along an edge get past these tests,
      // but lo equals hi on one axis, so the cell loop below never runs and no portal results.
      const bool overlapX = bx0 <= ax1 && ax0 <= bx1;
      const bool overlapY = by0 <= ay1 && ay0 <= by1;
      const bool overlapZ = bz0 <= az1 && az0 <= bz1;

      // The contact face: axis 0 x, 1 y, 2 z; the plane; the ranges of the other two axes.
      int contactAxis = -1, sideCode = 0;
      int32_t plane = 0, lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
      const auto face = [&](int axis, int32_t at, int code) {
        contactAxis = axis;
        plane = at;
        sideCode = code;
        lo[0] = std::max(ax0, bx0), hi[0] = std::min(ax1, bx1);
        lo[1] = std::max(ay0, by0), hi[1] = std::min(ay1, by1);
        lo[2] = std::max(az0, bz0), hi[2] = std::min(az1, bz1);
      };
      // A later match replaces an earlier one. This loses nothing: a contact of positive size on
      // one axis rules out touching on the other two.
      if ((bz1 == az0 || bz0 == az1) && overlapX && overlapY)
        bz1 == az0 ? face(2, az0, 1) : face(2, az1, 0);
      if ((bx1 == ax0 || bx0 == ax1) && overlapY && overlapZ)
        bx1 == ax0 ? face(0, ax0, 4) : face(0, ax1, 5);
      if ((by1 == ay0 || by0 == ay1) && overlapX && overlapZ)
        by1 == ay0 ? face(1, ay0, 3) : face(1, ay1, 2);
      if (contactAxis < 0) continue;
      lo[contactAxis] = plane;
      hi[contactAxis] = plane + 1;  // one position on the plane itself

      // The two faces that lie on the plane: the low face of the cell beyond it, the high face
      // of the cell before it.
      const int32_t lowFace = contactAxis == 0 ? kSideXLow : contactAxis == 1 ? kSideYLow : kSideZLow;
      const int32_t highFace = OppositeSide(lowFace);
      const int32_t offsets[3] = {world->gridOffsetX, world->gridOffsetY, world->gridOffsetZ};

      bool running = false;
      Vector3 min{}, max{};
      int32_t kind = 0, coverClass = 0;
      // Turns the current run into a portal; without a run it does nothing.
      const auto finish = [&] {
        if (running) AddAreaPortal(A, b, sideCode, min, max, kind);
        running = false;
      };
      // The 100 must match kNodeSize, which sizes the cells below; a step of 1 covers the single
      // position on the contact axis.
      const int32_t stepOf[3] = {contactAxis == 0 ? 1 : 100, contactAxis == 1 ? 1 : 100,
                                 contactAxis == 2 ? 1 : 100};
      for (int32_t z = lo[2]; z < hi[2]; z += stepOf[2])
        for (int32_t x = lo[0]; x < hi[0]; x += stepOf[0])
          for (int32_t y = lo[1]; y < hi[1]; y += stepOf[1]) {
            const int32_t p[3] = {x, y, z};
            int32_t beyond[3], before[3];
            for (int axis = 0; axis < 3; ++axis) {
              // p is the low corner of a cell, and adding 50 reaches its centre. On the contact
              // axis that is the cell past the plane: at x = 200 with offset 10, beyond is
              // floor(2.5) + 10 = 12 and before is 11.
              beyond[axis] = AxisCellOf(float(p[axis]) + 50.0f, offsets[axis]);
              before[axis] = beyond[axis] - (axis == contactAxis ? 1 : 0);
            }
            // Cleared per cell, because GetCellSideOpen leaves it alone when a face has no class.
            coverClass = 0;
            const bool open =
                GetCellSideOpen(world, lowFace, beyond[0], beyond[1], beyond[2], &coverClass) &&
                GetCellSideOpen(world, highFace, before[0], before[1], before[2], &coverClass);
            if (!open) {
              finish();
              continue;
            }
            // A run carries over from one row to the next, so a fully open contact of 3 by 2 cells
            // becomes one portal of 300 by 200.
            if (!running) {
              running = true;
              min = {99999.0f, 99999.0f, 99999.0f};
              max = {-99999.0f, -99999.0f, -99999.0f};
            }
            Vector3 cellLo = {float(x), float(y), float(z)}, cellHi = cellLo;
            // The box stays flat on the contact axis, so the portal lies exactly in the shared
            // plane.
            for (int axis = 0; axis < 3; ++axis)
              if (axis != contactAxis) Component(cellHi, axis) += kNodeSize;
            min = {std::fmin(min.x, cellLo.x), std::fmin(min.y, cellLo.y), std::fmin(min.z, cellLo.z)};
            max = {std::fmax(max.x, cellHi.x), std::fmax(max.y, cellHi.y), std::fmax(max.z, cellHi.z)};
            // Overwritten at each open cell, so the portal takes the class of the last cell in its
            // run.
            kind = coverClass;
          }
      // A run that reaches the last cell has no closed cell after it to end it.
      finish();
    }
  }
  for (WorldArea* area : world->areas)
    for (AreaPortal* portal : area->portals)
      if (portal) PortalDebugBox(portal);
  return true;
}
