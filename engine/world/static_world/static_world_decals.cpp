// The decal ring: one mesh of 10922 quads sharing an image cut into columns x rows frames. Each
// placement lays one quad flat on the static surface where the last static ray hit, lifted 0.2
// units off it, when all four corners lie on the hit mesh; the oldest quad is reused once the
// ring is full.
#include <algorithm>
#include <cstdint>

#include "engine/objects/object_api.h"
#include "engine/world/collision/object_ray.h"
#include "engine/world/static_world/static_world.h"
#include "engine/world/world_maths.h"

using engine::objects::MeshRecord;
using namespace world_maths;
namespace gu = platform::gfxutil;
namespace gfx = platform::gfx;

namespace {
constexpr uint32_t kDecalFVF = 0x002 | 0x100;  // XYZ | TEX1
constexpr uint32_t kDecalIndices = 65535;
constexpr float kDegrees = 0.017453292f;
}  // namespace

void SetStaticWorldDecalImage(StaticWorld* world, int32_t image, int32_t columns, int32_t rows) {
  if (!world) return;
  if (!world->decalMesh) {
    // A grid without frames has nothing to cut the image into.
    if (columns < 1 || rows < 1) return;
    MeshRecord* mesh = ApiNewMeshRecord();
    if (!mesh) return;
    if (!ApiAllocateMeshForFVF(mesh, kDecalFVF, kDecalVertices, kDecalIndices)) {
      ApiDeleteMeshRecord(mesh);
      return;
    }
    for (uint32_t q = 0; q < kDecalQuads; ++q) {
      const float y = float(q) * 0.01f;
      const uint32_t v = 4 * q;
      ApiWriteVertexPositionUV(kDecalFVF, mesh->Vertices, v, 0, y, 0, 0, 0);
      ApiWriteVertexPositionUV(kDecalFVF, mesh->Vertices, v + 1, 0, y, 10, 0, 1);
      ApiWriteVertexPositionUV(kDecalFVF, mesh->Vertices, v + 2, 10, y, 0, 1, 0);
      ApiWriteVertexPositionUV(kDecalFVF, mesh->Vertices, v + 3, 10, y, 10, 1, 1);
      uint16_t* i = mesh->Indices + 6 * q;
      i[0] = uint16_t(v), i[1] = uint16_t(v + 1), i[2] = uint16_t(v + 2);
      i[3] = uint16_t(v + 2), i[4] = uint16_t(v + 1), i[5] = uint16_t(v + 3);
    }
    world->decalTriangles = 0;
    mesh->PrimitiveType = gfx::kPtTriangleList;
    mesh->DrawVertexCount = kDecalVertices;
    mesh->DrawPrimitiveCount = 0;
    mesh->Transparency = 1;
    mesh->ZWrite = 0;
    ApiAddMeshToBufferPool(mesh, true);
    world->decalMesh = mesh;
    world->decalNextVertex = 0;
    // Frames are numbered by int32: a grid of more is cut short at the last number.
    world->decalLastFrame = int32_t(std::min<int64_t>(int64_t(columns) * rows - 1, INT32_MAX));
    world->decalColumns = columns;
    world->decalU = 1.0f / float(columns);
    world->decalV = 1.0f / float(rows);
  }
  MeshRecord* mesh = world->decalMesh;
  ApiSetMeshTextureForStage(mesh, 0, image);
  ApiSetMeshTextureMode(mesh, 3, 0);
  ApiSetMeshBlending(mesh, true, 11);
  if (mesh->TextureStages && mesh->TextureStageCount > 0) {
    mesh->TextureStages[0].ColourOperation = gfx::kTopModulate;
    mesh->TextureStages[0].ColourArgument1 = gfx::kTaTexture;
    mesh->TextureStages[0].ColourArgument2 = gfx::kTaDiffuse;
  }
  mesh->Fog = 1;
}

void PlaceStaticWorldDecal(StaticWorld* world, float size, int32_t frame) {
  if (!world || !world->decalMesh) return;
  MeshRecord* mesh = world->decalMesh;
  frame = frame < 0 ? 0 : frame > world->decalLastFrame ? world->decalLastFrame : frame;
  const int32_t columns = world->decalColumns > 0 ? world->decalColumns : 1;
  const float uLow = float(frame % columns) * world->decalU, uHigh = uLow + world->decalU;
  const float vLow = float(frame / columns) * world->decalV, vHigh = vLow + world->decalV;

  const CollisionHitDetails& hit = GetCollisionHitDetails();
  const Vector3 h = hit.HitPoint, n = hit.HitNormal;
  float ax = 0, ay = 0, az = 0;
  ApiGetAnglesFromVector(0, 0, 0, n.x, n.y, n.z, &ax, &ay, &az);
  Matrix r;
  gu::MatrixRotationYawPitchRoll(&r, ay * kDegrees, ax * kDegrees, az * kDegrees);
  const float s = size / 2.0f;
  const Vector3 local[4] = {{-s, s, 0}, {-s, -s, 0}, {s, s, 0}, {s, -s, 0}};
  Vector3 corners[4];
  for (int k = 0; k < 4; ++k) corners[k] = h + TransformCoord(local[k], r) + n * 0.2f;

  if (!hit.HitMesh) return;
  for (const Vector3& p : corners)
    if (!RayHitsMesh(world, hit.HitMesh, p + n, p - n)) return;

  const uint32_t slot = world->decalNextVertex;
  if (slot + 4 > mesh->VertexCount) return;
  ApiWriteVertexPositionUV(kDecalFVF, mesh->Vertices, slot, corners[0].x, corners[0].y,
                           corners[0].z, uHigh, vLow);
  ApiWriteVertexPositionUV(kDecalFVF, mesh->Vertices, slot + 1, corners[1].x, corners[1].y,
                           corners[1].z, uHigh, vHigh);
  ApiWriteVertexPositionUV(kDecalFVF, mesh->Vertices, slot + 2, corners[2].x, corners[2].y,
                           corners[2].z, uLow, vLow);
  ApiWriteVertexPositionUV(kDecalFVF, mesh->Vertices, slot + 3, corners[3].x, corners[3].y,
                           corners[3].z, uLow, vHigh);

  // The drawn range is taken before the ring wraps, so the last quad of the ring is drawn too.
  const uint32_t inUse = (slot + 4) / 2;
  if (inUse > world->decalTriangles) {
    world->decalTriangles = inUse;
    mesh->DrawPrimitiveCount = inUse;
  }
  world->decalNextVertex += 4;
  if (world->decalNextVertex > mesh->VertexCount - 4 || world->decalNextVertex >= kDecalVertices)
    world->decalNextVertex = 0;
  ApiWriteMeshVertexRangeToPool(mesh, slot, slot + 4);
}
