// The static-world file (.kxw): the extents, the areas with their mesh lists and portals, and the
// grid nodes with their neighbours and collision triangles, little-endian 32-bit values field by
// field. The companion native object file holds the meshes the areas refer to by index.
//
// The reader parses and checks the whole file before it changes the world: a file that is short,
// inconsistent or does not match the loaded meshes is refused and the world keeps what it had.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/static_world/static_world.h"
#include "platform/win/files.h"

using engine::objects::MeshRecord;

namespace {

constexpr size_t kPortalRecordSize = 108;
constexpr size_t kPolygonRecordSize = 40;
constexpr size_t kMinimumAreaSize = 36 + 4 * 4;  // boxes, three empty lists, no portals
constexpr size_t kMinimumNodeSize = 24 + 24 + 4;
constexpr size_t kSaveNameBuffer = 256;
constexpr size_t kLoadNameBuffer = 260;

class ByteWriter {
 public:
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void F32(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    U32(bits);
  }
  void Vec(const Vector3& v) {
    F32(v.x);
    F32(v.y);
    F32(v.z);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Every read is checked against the end of the data; after the first failure all reads fail.
class ByteReader {
 public:
  explicit ByteReader(const std::vector<uint8_t>& data) : data_(data) {}
  bool U32(uint32_t* v) {
    if (!ok_ || data_.size() - at_ < 4) return ok_ = false;
    *v = uint32_t(data_[at_]) | uint32_t(data_[at_ + 1]) << 8 | uint32_t(data_[at_ + 2]) << 16 |
         uint32_t(data_[at_ + 3]) << 24;
    at_ += 4;
    return true;
  }
  bool I32(int32_t* v) {
    uint32_t u;
    if (!U32(&u)) return false;
    *v = int32_t(u);
    return true;
  }
  bool F32(float* f) {
    uint32_t bits;
    if (!U32(&bits)) return false;
    memcpy(f, &bits, sizeof(bits));
    return true;
  }
  bool Vec(Vector3* v) { return F32(&v->x) && F32(&v->y) && F32(&v->z); }
  // A count of records of at least `recordSize` bytes each that the rest of the data can hold.
  bool Count(int32_t* count, size_t recordSize) {
    if (!I32(count)) return false;
    if (*count < 0 || size_t(*count) > Remaining() / recordSize) return ok_ = false;
    return true;
  }
  size_t Remaining() const { return data_.size() - at_; }
  bool Ok() const { return ok_; }

 private:
  const std::vector<uint8_t>& data_;
  size_t at_ = 0;
  bool ok_ = true;
};

int32_t Truncated(float value) {
  if (!(std::fabs(value) < 2147483520.0f)) return value > 0 ? std::numeric_limits<int32_t>::max() : 0;
  return int32_t(value);
}

void WriteMeshList(ByteWriter& out, const StaticWorld* world, const std::vector<MeshCell*>& cells) {
  out.I32(int32_t(cells.size()));
  for (const MeshCell* cell : cells)
    out.I32(cell && cell->mesh ? FindStaticMeshIndex(world, cell->mesh) : 0);
}

// The parsed file, held apart from the world until all of it has been read and checked.
struct ParsedArea {
  Vector3 min, max, centre;
  std::vector<int32_t> lists[3];
  std::vector<AreaPortal> portals;
};
struct ParsedNode {
  Vector3 centre, halfExtent;
  int32_t neighbours[6];
  std::vector<NodePolygon> polygons;
};
struct ParsedWorld {
  uint32_t extents[3];
  std::vector<ParsedArea> areas;
  std::vector<ParsedNode> nodes;
};

bool ParseWorld(const std::vector<uint8_t>& data, size_t meshCount, ParsedWorld* world) {
  ByteReader in(data);
  for (uint32_t& e : world->extents)
    if (!in.U32(&e)) return false;
  int32_t areaCount = 0;
  if (!in.Count(&areaCount, kMinimumAreaSize)) return false;
  world->areas.resize(size_t(areaCount));
  for (ParsedArea& area : world->areas) {
    if (!in.Vec(&area.min) || !in.Vec(&area.max) || !in.Vec(&area.centre)) return false;
    for (auto& list : area.lists) {
      int32_t count = 0;
      if (!in.Count(&count, 4)) return false;
      list.resize(size_t(count));
      for (int32_t& index : list) {
        // An index must name one of the loaded meshes: the file belongs to its object file.
        if (!in.I32(&index) || index < 0 || size_t(index) >= meshCount) return false;
      }
    }
    int32_t portalCount = 0;
    if (!in.Count(&portalCount, kPortalRecordSize)) return false;
    area.portals.resize(size_t(portalCount));
    for (AreaPortal& p : area.portals) {
      p = AreaPortal{};
      if (!in.I32(&p.targetArea) || !in.I32(&p.sideCode) || !in.I32(&p.kind) || !in.Vec(&p.min) ||
          !in.Vec(&p.max) || !in.Vec(&p.centre) || !in.Vec(&p.halfSize))
        return false;
      for (Vector3& corner : p.corners)
        if (!in.Vec(&corner)) return false;
      if (p.targetArea < 0 || p.targetArea >= areaCount || p.sideCode < 0 || p.sideCode > 5)
        return false;
    }
  }
  int32_t nodeCount = 0;
  if (!in.Count(&nodeCount, kMinimumNodeSize)) return false;
  world->nodes.resize(size_t(nodeCount));
  for (ParsedNode& node : world->nodes) {
    if (!in.Vec(&node.centre) || !in.Vec(&node.halfExtent)) return false;
    for (int32_t& n : node.neighbours)
      if (!in.I32(&n) || n < 0 || n >= nodeCount) return false;
    int32_t polygonCount = 0;
    if (!in.Count(&polygonCount, kPolygonRecordSize)) return false;
    node.polygons.resize(size_t(polygonCount));
    for (NodePolygon& polygon : node.polygons) {
      for (Vector3& v : polygon.vertex)
        if (!in.Vec(&v)) return false;
      if (!in.U32(&polygon.tag)) return false;
    }
  }
  // The reader takes the records it names; whatever follows them is not read.
  return in.Ok();
}

}  // namespace

bool MakeStaticWorldFileName(const char* objectFileName, char* out, size_t outSize) {
  if (!objectFileName || !out || outSize == 0) return false;
  const size_t length = strnlen(objectFileName, outSize);
  if (length < 4 || length >= outSize) return false;
  memcpy(out, objectFileName, length - 4);
  memcpy(out + length - 4, ".kxw", 5);
  return true;
}

bool WriteKXWFile(StaticWorld* world, const char* fileName) {
  char name[kSaveNameBuffer];
  if (!world || !world->rootNode || !MakeStaticWorldFileName(fileName, name, sizeof(name)))
    return false;
  // The file is never replaced: an existing one is kept as it is.
  if (platform::win::FileExists(name)) return false;

  ByteWriter out;
  out.I32(Truncated(world->rootNode->halfExtent.x));
  out.I32(Truncated(world->rootNode->halfExtent.y));
  out.I32(Truncated(world->rootNode->halfExtent.z));
  out.I32(int32_t(world->areas.size()));
  for (const WorldArea* area : world->areas) {
    out.Vec(area->min);
    out.Vec(area->max);
    out.Vec(area->centre);
    WriteMeshList(out, world, area->ownMeshes);
    WriteMeshList(out, world, area->sharedMeshes);
    WriteMeshList(out, world, area->borrowedMeshes);
    int32_t portals = 0;
    for (int32_t i = 0; i < area->portalCount && i < int32_t(area->portals.size()); ++i)
      if (area->portals[i]) ++portals;
    out.I32(portals);
    for (int32_t i = 0; i < area->portalCount && i < int32_t(area->portals.size()); ++i) {
      const AreaPortal* p = area->portals[i];
      if (!p) continue;
      out.I32(p->targetArea);
      out.I32(p->sideCode);
      out.I32(p->kind);
      out.Vec(p->min);
      out.Vec(p->max);
      out.Vec(p->centre);
      out.Vec(p->halfSize);
      for (const Vector3& corner : p->corners) out.Vec(corner);
    }
  }
  out.I32(world->nodeCount);
  for (int32_t n = 0; n < world->nodeCount; ++n) {
    const WorldNode& node = world->nodes[n];
    out.Vec(node.centre);
    out.Vec(node.halfExtent);
    for (const WorldNode* neighbour : node.neighbours) out.I32(FindNodeIndex(world, neighbour));
    out.I32(int32_t(node.polygons.size()));
    for (const NodePolygon& polygon : node.polygons) {
      for (const Vector3& v : polygon.vertex) out.Vec(v);
      out.U32(polygon.tag);
    }
  }
  const std::vector<uint8_t>& bytes = out.Bytes();
  return platform::win::WriteWholeFile(name, bytes.data(), bytes.size());
}

bool LoadKXWFile(StaticWorld* world, const char* fileName) {
  char name[kLoadNameBuffer];
  if (!world || !MakeStaticWorldFileName(fileName, name, sizeof(name))) return false;
  std::vector<uint8_t> data;
  if (!platform::win::ReadWholeFile(name, data)) return false;
  ParsedWorld parsed;
  if (!ParseWorld(data, world->staticMeshes.size(), &parsed)) return false;

  // Everything is allocated before the world changes.
  std::vector<std::unique_ptr<WorldArea>> areas;
  std::vector<std::unique_ptr<MeshCell>> cells;
  for (const ParsedArea& source : parsed.areas) {
    auto area = std::make_unique<WorldArea>();
    area->min = source.min;
    area->max = source.max;
    area->centre = source.centre;
    std::vector<MeshCell*>* lists[3] = {&area->ownMeshes, &area->sharedMeshes,
                                        &area->borrowedMeshes};
    for (int l = 0; l < 3; ++l)
      for (int32_t index : source.lists[l]) {
        cells.push_back(std::make_unique<MeshCell>(MeshCell{world->staticMeshes[size_t(index)]}));
        lists[l]->push_back(cells.back().get());
      }
    for (const AreaPortal& p : source.portals) area->portals.push_back(new AreaPortal(p));
    area->portalCount = int32_t(area->portals.size());
    areas.push_back(std::move(area));
  }
  auto* nodes = new WorldNode[parsed.nodes.size()]();
  for (size_t i = 0; i < parsed.nodes.size(); ++i) {
    const ParsedNode& source = parsed.nodes[i];
    WorldNode& node = nodes[i];
    node.centre = source.centre;
    node.halfExtent = source.halfExtent;
    node.cellIndex = -1;
    for (int s = 0; s < 6; ++s) node.neighbours[s] = &nodes[source.neighbours[s]];
    node.polygons = source.polygons;
  }

  SetStaticWorldExtents(world, float(parsed.extents[0]), float(parsed.extents[1]),
                        float(parsed.extents[2]));
  g_StaticWorldAreaCount = int32_t(parsed.areas.size());
  for (auto& cell : cells) world->ownedCells.push_back(cell.release());
  for (auto& area : areas) world->areas.push_back(area.release());
  // The old nodes go; nothing of the old grid may point at them any more.
  for (WorldArea* area : world->areas) area->areaNodes.clear();
  delete[] world->nodes;
  delete[] world->cellTable;
  world->cellTable = nullptr;
  delete[] world->visitedCells;
  world->visitedCells = nullptr;
  world->cellCount = 0;
  world->nodes = nodes;
  world->nodeCount = int32_t(parsed.nodes.size());
  return true;
}
