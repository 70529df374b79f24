// Building a static world. Limbs of ordinary objects become world-space copies (with a box or
// block alternate for collision or shadows) and their objects leave normal drawing; then the
// space the copies fill is cut into 100-unit grid nodes that learn their meshes, the collision
// triangles of the meshes centred in them, their neighbours and which faces a wall closes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/core/runtime_error.h"
#include "engine/core/runtime_operators.h"
#include "engine/objects/object_api.h"
#include "engine/world/static_world/static_world.h"
#include "engine/world/world_maths.h"

using engine::objects::FrameRecord;
using engine::objects::MeshRecord;
using engine::objects::ObjectRecord;
using namespace world_maths;

namespace {

constexpr uint32_t kNodeSideColour = 0xFF0000FFu;
constexpr uint32_t kBoxAlternateFVF = 0x002;  // positions only

int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

const ObjectRecord* FrameOwner(const ObjectRecord* object) {
  return object->InstanceSource && !object->RootFrame ? object->InstanceSource : object;
}

bool LimbVisible(const ObjectRecord* object, int32_t limb, const MeshRecord* mesh) {
  if (object->InstanceSource && object->LimbVisibility) return object->LimbVisibility[limb] != 0;
  return mesh->Visible != 0;
}

// Queues limb i of the object when it has a visible mesh with vertices.
bool QueueLimb(StaticWorld* world, ObjectRecord* object, int32_t number, int32_t limb,
               int32_t shapeType, uint32_t tag, int32_t shadowMode, int32_t coverageMode) {
  const ObjectRecord* owner = FrameOwner(object);
  if (!owner->Frames || limb < 0 || limb >= Magnitude(owner->FrameCount)) return false;
  FrameRecord* frame = owner->Frames[limb];
  if (!frame || !frame->Mesh) return false;
  MeshRecord* mesh = frame->Mesh;
  if (!LimbVisible(object, limb, mesh) || mesh->VertexCount < 1) return false;
  mesh->StaticWorldValue = int32_t(tag);
  MeshCoverageMode(mesh) = coverageMode;
  world->limbQueue.push_back({frame, object, number, shapeType, shadowMode});
  return true;
}

bool InsideRootBox(const StaticWorld* world, const MeshRecord* mesh) {
  int32_t table[48];
  if (!ApiGetMeshComponentOffsets(mesh, table) || table[5] == 0) return true;
  const Vector3 min = world->rootNode->centre - world->rootNode->halfExtent;
  const Vector3 max = world->rootNode->centre + world->rootNode->halfExtent;
  const auto* values = reinterpret_cast<const float*>(mesh->Vertices);
  for (uint32_t i = 0; i < mesh->VertexCount; ++i) {
    const float* v = values + size_t(i) * size_t(table[0]);
    const Vector3 p = {v[table[3]], v[table[4]], v[table[5]]};
    if (!PointInBox(p, min, max)) return false;
  }
  return true;
}

// Appends the triangles of `source` to the node as collision polygons.
void AddNodePolygons(WorldNode* node, const MeshRecord* source, uint32_t tag) {
  int32_t table[48];
  if (!source || !ApiGetMeshComponentOffsets(source, table) || table[5] == 0) return;
  const auto* values = reinterpret_cast<const float*>(source->Vertices);
  const auto position = [&](uint32_t i) {
    const float* v = values + size_t(i) * size_t(table[0]);
    return Vector3{v[table[3]] / kSlideRadiusX, v[table[4]] / kSlideRadiusY,
                   v[table[5]] / kSlideRadiusZ};
  };
  const uint32_t triangles = source->Indices ? source->IndexCount / 3 : source->VertexCount / 3;
  for (uint32_t t = 0; t < triangles; ++t) {
    uint32_t v[3];
    for (int k = 0; k < 3; ++k) v[k] = source->Indices ? source->Indices[3 * t + k] : 3 * t + k;
    if (v[0] >= source->VertexCount || v[1] >= source->VertexCount || v[2] >= source->VertexCount)
      continue;
    node->polygons.push_back({{position(v[0]), position(v[1]), position(v[2])}, tag});
  }
}

bool Near(float a, float b) { return std::fabs(a - b) <= kNodeHalfSize; }

// 2^26 cells: the two cell tables then take at most 600 MB.
constexpr uint64_t kMaxGridCells = uint64_t(1) << 26;
// Raised when the world's cell tables cannot be had: the memory error of the object module.
constexpr int kErrorStaticWorldMemory = 7002;

// The cell grid follows from the extents alone (one cell per 100 units), so an add can tell
// before it hides an object that the build could never take it: a grid without a cell (an
// extent below 50) would make no node to hold the mesh, and one too large has no room for its
// cell tables (the memory error).
bool GridTakesMeshes(const StaticWorld* world) {
  const Vector3& e = world->rootNode->halfExtent;
  const uint64_t cells = uint64_t(std::max(TruncateToInt32(e.x) / 50, 0)) *
                         uint64_t(std::max(TruncateToInt32(e.y) / 50, 0)) *
                         uint64_t(std::max(TruncateToInt32(e.z) / 50, 0));
  if (cells > kMaxGridCells) RunTimeError(kErrorStaticWorldMemory);
  return cells > 0 && cells <= kMaxGridCells;
}

// The cells i (0 to count - 1) along an axis of extent e whose centres e - 50 - 100 i lie in
// [lo, hi], widened by one cell each way against rounding (the loop tests each centre again).
struct CellRange {
  int32_t first, last;
};
CellRange CellsWithin(int32_t e, float lo, float hi, int32_t count) {
  const double first = std::floor((double(e) - 50.0 - double(hi)) / 100.0) - 1.0;
  const double last = std::ceil((double(e) - 50.0 - double(lo)) / 100.0) + 1.0;
  return {int32_t(std::clamp(first, 0.0, double(count - 1))),
          int32_t(std::clamp(last, -1.0, double(count - 1)))};
}

// Which face of the node a covering mesh closes, and the class it gives that face and the
// neighbour's face across it.
void ClassifyNodeFaces(WorldNode* node) {
  const Vector3& c = node->centre;
  const Vector3& h = node->halfExtent;
  for (MeshRecord* mesh : node->meshes) {
    const int32_t f = MeshCoverageClass(mesh);
    if (f == 0) continue;
    const Vector3& m = mesh->Bounds.BoxMin;
    const Vector3& M = mesh->Bounds.BoxMax;
    const Vector3& k = mesh->Bounds.Centre;
    int32_t face = -1;
    if (Near(m.x, c.x - h.x) && Near(M.x, c.x + h.x) && Near(m.z, c.z - h.z) && Near(M.z, c.z + h.z))
      face = k.y >= c.y ? kSideYHigh : kSideYLow;
    if (Near(m.x, c.x - h.x) && Near(M.x, c.x + h.x) && Near(m.y, c.y - h.y) && Near(M.y, c.y + h.y))
      face = k.z >= c.z ? kSideZHigh : kSideZLow;
    if (Near(m.z, c.z - h.z) && Near(M.z, c.z + h.z) && Near(m.y, c.y - h.y) && Near(M.y, c.y + h.y))
      face = k.x >= c.x ? kSideXHigh : kSideXLow;
    if (face < 0 || node->sides[face].coveringClass >= f) continue;
    const auto cover = [&](WorldNodeSide& side) {
      side.coveringClass = f;
      side.open = f == 1 ? 1 : 0;
      side.coveringMesh = mesh;
    };
    cover(node->sides[face]);
    if (WorldNode* across = node->neighbours[face]) cover(across->sides[OppositeSide(face)]);
  }
}

}  // namespace

int32_t AxisCellOf(float c, int32_t offset) {
  return int32_t(std::floor(c / kNodeSize)) + offset;
}

int32_t CellIndexOf(const StaticWorld* world, int32_t ix, int32_t iy, int32_t iz) {
  if (ix < 0 || iy < 0 || iz < 0 || ix >= world->gridX || iy >= world->gridY || iz >= world->gridZ)
    return -1;
  const int64_t cell = ix + (iy + int64_t(iz) * world->gridY) * world->gridX;
  return cell <= INT32_MAX ? int32_t(cell) : -1;
}

// A world is built once, so a mesh added to a built or loaded world would reach no node: it would
// be neither drawn nor collided with nor saved, while its object no longer draws. Such adds are
// refused and the object stays as it was.
bool StaticWorldIsBuilt(const StaticWorld* world) {
  return world->nodes != nullptr || !world->areas.empty();
}

bool AddObjectToStaticWorld(StaticWorld* world, int32_t objectNumber, int32_t shapeType,
                            uint32_t tag, int32_t shadowMode, int32_t coverageMode) {
  if (!world || !world->extentsSet || StaticWorldIsBuilt(world)) return false;
  if (!GridTakesMeshes(world)) return false;
  ObjectRecord* object = ApiFindObjectRecord(objectNumber);
  if (!object) return false;
  world->limbQueue.clear();
  const ObjectRecord* owner = FrameOwner(object);
  for (int32_t i = 0; owner->Frames && i < Magnitude(owner->FrameCount); ++i)
    QueueLimb(world, object, objectNumber, i, shapeType, tag, shadowMode, coverageMode);
  return CreateWorldAreaObjects(world);
}

bool AddLimbToStaticWorld(StaticWorld* world, int32_t objectNumber, int32_t limb,
                          int32_t shapeType, uint32_t tag, int32_t shadowMode,
                          int32_t coverageMode) {
  if (!world || !world->extentsSet || StaticWorldIsBuilt(world)) return false;
  if (!GridTakesMeshes(world)) return false;
  ObjectRecord* object = ApiFindObjectRecord(objectNumber);
  if (!object) return false;
  world->limbQueue.clear();
  if (!QueueLimb(world, object, objectNumber, limb, shapeType, tag, shadowMode, coverageMode))
    return false;
  return CreateWorldAreaObjects(world);
}

void CopyStaticMeshSettings(MeshRecord* to, const MeshRecord* from) {
  ApiCopyMeshRenderSettings(to, from);
  to->Blending = from->Blending;
  to->BlendMode = from->BlendMode;
  to->DepthBiasOn = from->DepthBiasOn;
  to->DepthBias = from->DepthBias;
  to->SlopeScaleBias = from->SlopeScaleBias;
  to->Culling = from->Culling;
  to->CullMode = from->CullMode;
  to->Visible = from->Visible;
  to->UsesMultiMaterials = 0;
  ApiCopyMeshEffectSettings(to, from);
  to->StaticWorldWork.Values[1] = from->StaticWorldWork.Values[1];  // the source object
  to->StaticWorldValue = from->StaticWorldValue;
  to->StaticWorldType = from->StaticWorldType;
  to->Bounds = from->Bounds;
  // A fresh stage array of the same count, copied record for record.
  if (from->TextureStageCount > 0 && from->TextureStages &&
      ApiResizeMeshTextureStages(to, from->TextureStageCount - 1)) {
    ApiCopyMeshTextures(to, from);
    if (to->TextureStages[0].Name[0] == '\0' && from->MultiMaterialCount > 0 &&
        from->MultiMaterials) {
      memcpy(to->TextureStages[0].Name, from->MultiMaterials[0].Name,
             sizeof(to->TextureStages[0].Name));
      to->TextureStages[0].Texture = from->MultiMaterials[0].Texture;
    }
  }
}

namespace {

// The rotation of a world matrix: its 3x3 part with each row made unit length, which takes the
// object's scale out (rows are the scaled, turned axes) and drops the translation.
Matrix RotationPart(const Matrix& matrix) {
  Matrix turn = Identity();
  for (int r = 0; r < 3; ++r) {
    const Vector3 axis = Unit({matrix.m[r][0], matrix.m[r][1], matrix.m[r][2]});
    turn.m[r][0] = axis.x, turn.m[r][1] = axis.y, turn.m[r][2] = axis.z;
  }
  return turn;
}

}  // namespace

void TransformMeshVertices(MeshRecord* mesh, const Matrix& matrix) {
  int32_t t[48];
  if (!mesh || !ApiGetMeshComponentOffsets(mesh, t)) return;
  // Normals, tangents and binormals are directions: turned, never scaled, so that the copy is
  // lit as its scaled object is.
  const Matrix turn = RotationPart(matrix);
  auto* values = reinterpret_cast<float*>(mesh->Vertices);
  // Offsets of the tangent (texture set 1) and binormal (set 2) when the layout has them.
  const int32_t kTexU = 16, kTexV = 24, kTexW = 32, kTexQ = 40;
  for (uint32_t i = 0; i < mesh->VertexCount; ++i) {
    float* v = values + size_t(i) * size_t(t[0]);
    if (t[5] != 0) {
      const Vector3 p = TransformCoord({v[t[3]], v[t[4]], v[t[5]]}, matrix);
      v[t[3]] = p.x, v[t[4]] = p.y, v[t[5]] = p.z;
    }
    const auto turnAt = [&](int32_t x, int32_t y, int32_t z) {
      const Vector3 n = TransformNormal({v[x], v[y], v[z]}, turn);
      v[x] = n.x, v[y] = n.y, v[z] = n.z;
    };
    if (t[12] != 0) turnAt(t[10], t[11], t[12]);
    for (int set = 1; set <= 2; ++set)
      if (t[kTexQ + set] != 0) turnAt(t[kTexU + set], t[kTexV + set], t[kTexW + set]);
  }
  mesh->VerticesChanged = 1;
}

bool CreateWorldAreaObjects(StaticWorld* world) {
  if (!world || !world->extentsSet) return false;
  for (const StaticLimbEntry& entry : world->limbQueue) {
    MeshRecord* limbMesh = entry.frame->Mesh;

    MeshRecord* q = ApiNewMeshRecord();
    if (!q) return false;
    ApiCopyWholeMeshTransformed(q, limbMesh, nullptr);
    // Collision, ray casts and batching read three indices per triangle.
    ApiConvertMeshToTriangleList(q);
    // The copy holds its own reference to the source's effect, so it outlives the source object.
    CopyStaticMeshSettings(q, limbMesh);
    MeshSourceObject(q) = entry.objectNumber;
    ApiUpdateObjectWorldMatrix(entry.object);

    MeshRecord* alternate = nullptr;
    if (entry.shapeType == 2 || entry.shadowMode == 1) {
      alternate = ApiNewMeshRecord();
      if (alternate && ApiCopyWholeMeshTransformed(alternate, q, nullptr))
        ApiMakeBlockMesh(alternate, 20, 1, 20);
    } else if (entry.shapeType == 1) {
      alternate = ApiNewMeshRecord();
      const Vector3& m = limbMesh->Bounds.BoxMin;
      const Vector3& M = limbMesh->Bounds.BoxMax;
      if (alternate) ApiMakeBoxMesh(alternate, m.x, m.y, m.z, M.x, M.y, M.z, kBoxAlternateFVF, 0);
    }

    if (MeshInWorldSpace(limbMesh) == 0) {
      ApiComputeFrameWorldMatrix(entry.object, entry.frame, limbMesh);
      const Matrix world = entry.frame->WorldMatrix;
      TransformMeshVertices(q, world);
      if (alternate) {
        TransformMeshVertices(alternate, world);
        ApiComputeMeshBounds(alternate);
      }
      MeshInWorldSpace(q) = 1;
    }
    ApiComputeMeshBounds(q);

    if (!InsideRootBox(world, q)) {
      ApiDeleteMeshRecord(q);
      ApiDeleteMeshRecord(alternate);
      return false;
    }
    SetMeshStaticShadowMode(q, entry.shadowMode);

    if (!ApiAddMeshToBufferPool(q, false)) {
      SetMeshStaticShadowMode(q, 0);
      ApiDeleteMeshRecord(q);
      ApiDeleteMeshRecord(alternate);
      continue;
    }
    // The world draws the object from here on; a limb it refused leaves the object drawing.
    ApiMarkObjectStatic(entry.object);
    world->queuedMeshes.push_back(q);
    world->queuedShapes.push_back(entry.shapeType);
    world->queuedAlternates.push_back(alternate);
    // Registered once the mesh is kept, so no caster outlives its mesh.
    if (entry.shadowMode == 1 && alternate) AddStaticShadowCaster(world, alternate, nullptr);
    if (entry.shadowMode == 2) AddStaticShadowCaster(world, q, nullptr);
  }
  return true;
}

void ComputeNodeTriangleBounds(StaticWorld* world) {
  for (int32_t n = 0; n < world->nodeCount; ++n) {
    WorldNode& node = world->nodes[n];
    Vector3 min = {999999.0f, 999999.0f, 999999.0f}, max = {-999999.0f, -999999.0f, -999999.0f};
    for (const NodePolygon& polygon : node.polygons)
      for (const Vector3& v : polygon.vertex) {
        const Vector3 p = {v.x * kSlideRadiusX, v.y * kSlideRadiusY, v.z * kSlideRadiusZ};
        min = {std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z)};
        max = {std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z)};
      }
    node.polygonMin = min;
    node.polygonMax = max;
  }
}

bool BuildStaticWorld(StaticWorld* world) {
  if (!world || !world->extentsSet || !world->rootNode) return true;
  // A world is built once: a second run, or a run on a loaded world, would leave the areas
  // pointing at nodes it replaces.
  if (world->nodes || !world->areas.empty()) return true;

  for (size_t i = 0; i < world->queuedMeshes.size(); ++i) {
    MeshRecord* mesh = world->queuedMeshes[i];
    const int32_t mode = MeshCoverageMode(mesh);
    MeshCoverageClass(mesh) = mode == 2 ? 2 : mode == 1 ? ApiClassifyMeshCoverage(mesh, 10, 10, 10) : 0;
  }

  Vector3 min = {1000000.0f, 1000000.0f, 1000000.0f}, max = {-1000000.0f, -1000000.0f, -1000000.0f};
  for (MeshRecord* mesh : world->queuedMeshes) {
    const Vector3& m = mesh->Bounds.BoxMin;
    const Vector3& M = mesh->Bounds.BoxMax;
    min = {std::fmin(min.x, m.x), std::fmin(min.y, m.y), std::fmin(min.z, m.z)};
    max = {std::fmax(max.x, M.x), std::fmax(max.y, M.y), std::fmax(max.z, M.z)};
  }
  min = {std::fmin(min.x, -100.0f), std::fmin(min.y, 0.0f), std::fmin(min.z, -100.0f)};
  max = {std::fmax(max.x, 100.0f), std::fmax(max.y, 100.0f), std::fmax(max.z, 100.0f)};
  world->boundsMin = min;
  world->boundsMax = max;

  const int32_t ex = TruncateToInt32(world->rootNode->halfExtent.x);
  const int32_t ey = TruncateToInt32(world->rootNode->halfExtent.y);
  const int32_t ez = TruncateToInt32(world->rootNode->halfExtent.z);
  world->gridX = ex / 50;
  world->gridY = ey / 50;
  world->gridZ = ez / 50;
  world->gridOffsetX = world->gridX / 2;
  world->gridOffsetY = world->gridY / 2;
  world->gridOffsetZ = world->gridZ / 2;
  if (world->gridX <= 0 || world->gridY <= 0 || world->gridZ <= 0) return true;

  // The cell tables must fit in memory and the cell numbers in 32 bits: a larger grid is not
  // built (the world stays without nodes).
  const uint64_t cells = uint64_t(world->gridX) * uint64_t(world->gridY) * uint64_t(world->gridZ);
  if (cells > kMaxGridCells) {
    RunTimeError(kErrorStaticWorldMemory);
    return false;
  }

  // Only the cells whose centres lie inside the bounds pass; the loops visit just those (in the
  // same order as a walk over the whole grid would meet them).
  const CellRange rx = CellsWithin(ex, min.x, max.x, world->gridX);
  const CellRange ry = CellsWithin(ey, min.y, max.y, world->gridY);
  const CellRange rz = CellsWithin(ez, min.z, max.z, world->gridZ);
  // Two passes over the same loop: count the cells that pass, then fill them in.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      world->nodes = new (std::nothrow) WorldNode[size_t(world->nodeCount)]();
      world->cellTable = new (std::nothrow) WorldNode*[size_t(cells)]();
      world->visitedCells = new (std::nothrow) uint8_t[size_t(cells)]();
      if (!world->nodes || !world->cellTable || !world->visitedCells) {
        delete[] world->nodes;
        delete[] world->cellTable;
        delete[] world->visitedCells;
        world->nodes = nullptr;
        world->cellTable = nullptr;
        world->visitedCells = nullptr;
        world->nodeCount = 0;
        RunTimeError(kErrorStaticWorldMemory);
        return false;
      }
      world->cellCount = int32_t(cells);
    }
    int32_t filled = 0;
    for (int32_t j = ry.first; j <= ry.last; ++j)
      for (int32_t i = rx.first; i <= rx.last; ++i)
        for (int32_t k = rz.first; k <= rz.last; ++k) {
          const Vector3 centre = {float(ex) - 50.0f - 100.0f * float(i),
                                  float(ey) - 50.0f - 100.0f * float(j),
                                  float(ez) - 50.0f - 100.0f * float(k)};
          if (!PointInBox(centre, min, max)) continue;
          if (pass == 0) {
            ++world->nodeCount;
            continue;
          }
          WorldNode& node = world->nodes[filled++];
          node.centre = centre;
          node.halfExtent = {kNodeHalfSize, kNodeHalfSize, kNodeHalfSize};
          node.cellIndex = CellIndexOf(world, AxisCellOf(centre.x, world->gridOffsetX),
                                       AxisCellOf(centre.y, world->gridOffsetY),
                                       AxisCellOf(centre.z, world->gridOffsetZ));
          if (node.cellIndex >= 0) world->cellTable[node.cellIndex] = &node;
        }
  }

  for (size_t q = 0; q < world->queuedMeshes.size(); ++q) {
    MeshRecord* mesh = world->queuedMeshes[q];
    const Vector3& m = mesh->Bounds.BoxMin;
    const Vector3& M = mesh->Bounds.BoxMax;
    const Vector3& c = mesh->Bounds.Centre;
    for (int32_t n = 0; n < world->nodeCount; ++n) {
      WorldNode& node = world->nodes[n];
      const Vector3 lo = node.centre - node.halfExtent, hi = node.centre + node.halfExtent;
      if (!(lo.x < M.x + 1 && hi.x > m.x - 1 && lo.y < M.y + 1 && hi.y > m.y - 1 &&
            lo.z < M.z + 1 && hi.z > m.z - 1))
        continue;
      if (std::find(node.meshes.begin(), node.meshes.end(), mesh) == node.meshes.end())
        node.meshes.push_back(mesh);
      if (!(lo.x < c.x && c.x <= hi.x && lo.y < c.y && c.y <= hi.y && lo.z < c.z && c.z <= hi.z))
        continue;
      const int32_t shape = world->queuedShapes[q];
      const MeshRecord* source = shape == 0                 ? mesh
                                 : shape == 1 || shape == 2 ? world->queuedAlternates[q]
                                                            : nullptr;
      AddNodePolygons(&node, source, MeshStaticTag(mesh));
    }
  }

  // Neighbours are the nodes of the adjacent cells (grid centres are whole numbers, so these are
  // exactly the nodes whose centres lie 100 units away along one axis).
  static const int32_t kStep[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
  for (int32_t n = 0; n < world->nodeCount; ++n) {
    WorldNode& node = world->nodes[n];
    const int32_t ix = AxisCellOf(node.centre.x, world->gridOffsetX);
    const int32_t iy = AxisCellOf(node.centre.y, world->gridOffsetY);
    const int32_t iz = AxisCellOf(node.centre.z, world->gridOffsetZ);
    for (int s = 0; s < 6; ++s) {
      const int32_t cell = CellIndexOf(world, ix + kStep[s][0], iy + kStep[s][1], iz + kStep[s][2]);
      node.neighbours[s] = cell >= 0 ? world->cellTable[cell] : nullptr;
    }
  }

  for (int32_t n = 0; n < world->nodeCount; ++n) {
    BuildNodeSides(&world->nodes[n], kNodeSideColour);
  }
  for (int32_t n = 0; n < world->nodeCount; ++n)
    if (!world->nodes[n].meshes.empty()) ClassifyNodeFaces(&world->nodes[n]);

  BuildWorldAreas(world);
  BuildAreaPortals(world);
  ComputeNodeTriangleBounds(world);
  return true;
}
