// Module-wide drawing switches, plain questions about one object (exists, visible, size, place
// on the screen), and access to object data for other code: the position block, the root mesh's
// vertices, world matrices, the current camera's vectors, the bounds and the mip-map bias.
#include <cmath>

#include "engine/core/core_data.h"
#include "engine/core/runtime_error.h"
#include "engine/core/runtime_operators.h"
#include "engine/objects/object_api.h"
#include "engine/objects/animation/object_frames.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/placement/object_transform.h"
#include "engine/scene/camera_api.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {
namespace {

namespace gu = platform::gfxutil;

// Mesh counts can be stored negative, and loops need the size without the sign.
int32_t Magnitude(int32_t n) { return n < 0 ? -n : n; }

// One unsigned comparison covers both ends: 0 becomes 0xFFFFFFFF after the subtraction and fails,
// 1 becomes 0 and passes, and kMaxObjectNumber itself still passes.
bool NumberInRange(int32_t number) {
  return uint32_t(number - 1) <= uint32_t(kMaxObjectNumber - 1);
}

// The record in the slot, checked for range only (null for an empty slot).
ObjectRecord* SlotRecord(int32_t number) {
  // g_ObjectListSize is an exclusive bound, and it can lie below the largest legal number, so both
  // tests are needed before indexing.
  if (!NumberInRange(number) || number >= g_ObjectListSize || !g_Objects) return nullptr;
  return g_Objects[number];
}

// Null until the camera hook is installed, so callers must test the result. Without core data,
// camera 0 is asked for.
CameraRecord* CurrentCamera() {
  if (!g_GetCameraRecordFn) return nullptr;
  return g_GetCameraRecordFn(g_ObjectCoreData ? g_ObjectCoreData->CurrentCameraNumber : 0);
}

// The defaults are also the answer when there is no camera: position 0, 0 and not in the screen.
struct ScreenPlace {
  int x = 0, y = 0;
  bool inScreen = false;
};

ScreenPlace ProjectObject(const ObjectRecord* object) {
  ScreenPlace place;
  const CameraRecord* camera = CurrentCamera();
  if (!camera) return place;
  const float s = object->Collision.ScaledRadius;
  const float r = s * 2.5f;
  Vector3 view, projected;
  // View and projection are applied separately because the range tests below need the depth in
  // view space.
  gu::Vec3TransformCoord(&view, &object->Position.Position, &camera->ViewMatrix);
  gu::Vec3TransformCoord(&projected, &view, &camera->ProjectionMatrix);
  const float z = view.z, x = projected.x, y = projected.y;
  // A point r to the side at the object's depth, once projected, gives the object's half-size h on
  // a screen running from -1 to 1. With a projection x scale of 1, r = 2.5 and z = 10 give h =
  // 0.25, so a centre at x = 1.2 still counts as inside and one at 1.3 does not.
  const Vector3 edge = {r, 0.0f, z};
  Vector3 edgeProjected;
  gu::Vec3TransformCoord(&edgeProjected, &edge, &camera->ProjectionMatrix);
  const float h = edgeProjected.x;
  int outside = 0;
  // Behind the camera the perspective divide flips the signs, so the side tests would mean nothing
  // there.
  if (z >= 0.0f) {
    outside += (h + x < -1.0f) + (x - h > 1.0f) + (h + y < -1.0f) + (y - h > 1.0f);
  }
  outside += (s + z < 0.0f) + (camera->FarRange < z - s);
  // The depth tests above use the plain scaled radius. This last condition matters for a radius of
  // zero, where it refuses an object exactly at the camera's depth.
  place.inScreen = outside == 0 && z > -r;
  const float width = g_ObjectCoreData ? float(g_ObjectCoreData->DisplayWidth) : 0.0f;
  const float height = g_ObjectCoreData ? float(g_ObjectCoreData->DisplayHeight) : 0.0f;
  // Maps -1 to 1 onto display pixels, with y flipped because rows count downwards. At 800 by 600,
  // the point (0.5, 0.5) lands on 600, 150.
  int sx = TruncateToInt32(width * 0.5f * (x + 1.0f));
  int sy = TruncateToInt32(height * 0.5f * (1.0f - y));
  // Shrinks the display pixel into the camera's viewport; the guard prevents a division by zero.
  // For a 400 by 300 viewport at (100, 50), pixel 600, 150 becomes 400, 125. The position is
  // filled in even when the object is off the screen.
  if (width > 0.0f && height > 0.0f) {
    const float px = float(float(camera->Viewport.width) / width * float(sx));
    const float py = float(float(camera->Viewport.height) / height * float(sy));
    sx = TruncateToInt32(px + float(camera->Viewport.x));
    sy = TruncateToInt32(float(camera->Viewport.y) + py);
  }
  place.x = sx;
  place.y = sy;
  return place;
}

float ExtentAlong(int32_t number, int axis, int scaled) {
  if (!CheckObjectOrInstance(number)) return 0.0f;
  ObjectRecord* o = ObjectAt(number);
  // An instance is measured by its source's box, pivot and scale.
  if (IsInstance(o)) o = o->InstanceSource;
  const ObjectCollisionData& c = o->Collision;
  Vector3 extent = {c.BoxMax.x - c.BoxMin.x, c.BoxMax.y - c.BoxMin.y, c.BoxMax.z - c.BoxMin.z};
  // Turning the extent can make parts negative, hence fabs below. A box of 2, 4, 6 pivoted 90
  // degrees about Z becomes (-4, 2, 6), so its X size is 4.
  if (o->Position.PivotOn) {
    Vector3 turned;
    gu::Vec3TransformCoord(&turned, &extent, &o->Position.PivotMatrix);
    extent = turned;
  }
  const float parts[3] = {extent.x, extent.y, extent.z};
  const float scales[3] = {o->Position.Scale.x, o->Position.Scale.y, o->Position.Scale.z};
  float value = std::fabs(parts[axis]);
  if (scaled == 1) value *= scales[axis];
  return value;
}

}  // namespace
}  // namespace engine::objects

using namespace engine::objects;

// The bits switch features off: mode 0 sets both globals to 1, mode 1 clears
// g_NewObjectsExclusive, mode 2 clears g_SortByTexture and mode 3 clears both. Other modes change
// nothing.
void ApiSetObjectDrawingMode(int mode) {
  if (mode < 0 || mode > 3) return;
  g_NewObjectsExclusive = (mode & 1) ? 0 : 1;
  g_SortByTexture = (mode & 2) ? 0 : 1;
}

void ApiEnableStencilShadows() { g_ObjectManager.shadowsEnabled = 1; }
void ApiDisableStencilShadows() { g_ObjectManager.shadowsEnabled = 0; }

void ApiClearObjectsOfTextureRef(platform::gfx::BaseTexture* texture) {
  g_ObjectManager.ClearObjectsOfTextureRef(texture);
}

void ApiClearMeshTextureRef(MeshRecord* mesh, platform::gfx::BaseTexture* texture) {
  ClearMeshTextureRef(mesh, texture);
}

// A number outside the legal range raises an error, while a legal number with an empty slot just
// answers 0. A record with neither a root frame nor an instance source also counts as absent.
int ApiObjectExistsCommand(int number) {
  if (!NumberInRange(number)) {
    RunTimeError(kErrorObjectNumberIllegal);
    return 0;
  }
  const ObjectRecord* o = SlotRecord(number);
  return o && (o->RootFrame || o->InstanceSource) ? 1 : 0;
}

int ApiIsObjectVisible(int number) {
  return CheckObjectOrInstance(number) && ObjectAt(number)->Visible == 1 ? 1 : 0;
}

// Scaling uses the mean of the three factors, unlike ScaledRadius, which uses the largest. With
// factors 1, 2, 3 and a radius of 10 the answer is 20, not 30.
float ApiGetObjectSize(int number, int scaled) {
  if (!CheckObjectOrInstance(number)) return 0.0f;
  const ObjectRecord* o = ObjectAt(number);
  if (scaled != 1) return o->Collision.Radius;
  const Vector3& s = o->Position.Scale;
  return o->Collision.Radius * ((s.x + s.y + s.z) / 3.0f);
}
float ApiGetObjectSize(int number) { return ApiGetObjectSize(number, 0); }
float ApiGetObjectSizeX(int number, int scaled) { return ExtentAlong(number, 0, scaled); }
float ApiGetObjectSizeY(int number, int scaled) { return ExtentAlong(number, 1, scaled); }
float ApiGetObjectSizeZ(int number, int scaled) { return ExtentAlong(number, 2, scaled); }
float ApiGetObjectSizeX(int number) { return ExtentAlong(number, 0, 0); }
float ApiGetObjectSizeY(int number) { return ExtentAlong(number, 1, 0); }
float ApiGetObjectSizeZ(int number) { return ExtentAlong(number, 2, 0); }

// Each screen query projects afresh, so asking for X, Y and visibility costs three projections.
int ApiGetObjectScreenX(int number) {
  return CheckObjectOrInstance(number) ? ProjectObject(ObjectAt(number)).x : 0;
}
int ApiGetObjectScreenY(int number) {
  return CheckObjectOrInstance(number) ? ProjectObject(ObjectAt(number)).y : 0;
}
int ApiIsObjectInScreen(int number) {
  return CheckObjectOrInstance(number) && ProjectObject(ObjectAt(number)).inScreen ? 1 : 0;
}

// The flag is passed on to an instance's source, so excluding an instance also marks the source
// object.
void ApiExcludeObject(int number) {
  if (!ObjectExists(number)) return;
  ObjectRecord* o = ObjectAt(number);
  o->Excluded = 1;
  if (o->InstanceSource) o->InstanceSource->Excluded = 1;
}

// The source's flag is not counted: including one instance clears it even if another instance had
// set it.
void ApiIncludeObject(int number) {
  if (!ObjectExists(number)) return;
  ObjectRecord* o = ObjectAt(number);
  o->Excluded = 0;
  if (o->InstanceSource) o->InstanceSource->Excluded = 0;
}

void ApiRecomputeObjectBounds(int number) {
  if (CheckObject(number)) ComputeObjectBounds(ObjectAt(number), 0);
}

void ApiSetObjectMipMapBias(int number, int meshIndex, float bias) {
  if (!CheckObject(number)) return;
  ObjectRecord* o = ObjectAt(number);
  // Without a mesh array the count is zero, which turns both branches below into no-ops.
  const int32_t count = o->Meshes ? Magnitude(o->MeshCount) : 0;
  // -1 addresses every mesh; any other index outside the array is ignored without an error.
  if (meshIndex == -1) {
    for (int32_t i = 0; i < count; ++i)
      if (o->Meshes[i]) o->Meshes[i]->MipMapBias = bias;
  } else if (meshIndex >= 0 && meshIndex < count && o->Meshes[meshIndex]) {
    o->Meshes[meshIndex]->MipMapBias = bias;
  }
}
void ApiSetObjectMipMapBias(int number, float bias) { ApiSetObjectMipMapBias(number, -1, bias); }

// The matrix is copied, so the caller's may go away afterwards. WorldMatrixGiven makes
// ComputeObjectWorldMatrix return early, so later position, scale and angle changes are stored but
// no longer alter the world matrix.
void ApiSetObjectWorldMatrix(int number, const platform::gfx::Matrix* matrix) {
  if (!CheckObject(number) || !matrix) return;
  ObjectRecord* o = ObjectAt(number);
  o->Position.WorldMatrix = *matrix;
  o->Position.WorldMatrixGiven = 1;
}

// A limb number the object does not have is refused with the limb errors and leaves out as it was.
void ApiGetLimbWorldMatrix(int number, int limb, platform::gfx::Matrix* out) {
  if (!out || !CheckObjectAndLimb(number, limb)) return;
  ObjectRecord* o = ObjectAt(number);
  ComputeObjectWorldMatrix(o, nullptr);
  gu::MatrixMultiply(out, &o->Frames[limb]->CombinedMatrix, &o->Position.WorldMatrix);
}

// The block's world matrix computed as an object's would be, written back into the block.
void ApiComputePositionBlockMatrix(ObjectPositionData* block) {
  if (!block) return;
  // ComputeObjectWorldMatrix works on a whole record, so a scratch one carries the block and must
  // be deleted again. Just the world matrix goes back; the block's intermediate matrices stay as
  // they were, and no glue is applied.
  ObjectRecord* scratch = NewObjectRecord();
  if (!scratch) return;
  scratch->Position = *block;
  ComputeObjectWorldMatrix(scratch, nullptr);
  block->WorldMatrix = scratch->Position.WorldMatrix;
  DeleteObjectRecordPointer(scratch);
}

// Hands out a pointer into the live record, after bringing its matrix up to date. It must not be
// used once the record is deleted. With an empty slot, out is not written.
void ApiGetObjectPositionBlock(int number, ObjectPositionData** out) {
  ObjectRecord* o = SlotRecord(number);
  if (!o || !out) return;
  ComputeObjectWorldMatrix(o, nullptr);
  *out = &o->Position;
}

// The vertices and primitive count are pointers into the mesh, so writes through them change the
// object itself, while the vertex count is a copy. Any output may be null, and none is written
// when there is no root mesh.
void ApiGetObjectRootMeshData(int number, uint8_t** vertices, uint32_t* count,
                              uint32_t** primitiveCount) {
  ObjectRecord* o = SlotRecord(number);
  if (!o || !o->RootFrame || !o->RootFrame->Mesh) return;
  MeshRecord* mesh = o->RootFrame->Mesh;
  if (vertices) *vertices = mesh->Vertices;
  if (count) *count = mesh->VertexCount;
  if (primitiveCount) *primitiveCount = &mesh->DrawPrimitiveCount;
}

// Writing through the vertex pointer sets no flag by itself, so callers that edit vertices need
// this call afterwards.
void ApiMarkObjectRootMeshChanged(int number) {
  ObjectRecord* o = SlotRecord(number);
  if (o && o->RootFrame && o->RootFrame->Mesh) o->RootFrame->Mesh->VerticesChanged = 1;
}

ObjectRecord* ApiGetObjectRecordChecked(int number) {
  return CheckObjectOrInstance(number) ? ObjectAt(number) : nullptr;
}

namespace {
// Returns out whether or not it was filled, so the result does not tell that a camera was found;
// without one the vector keeps its old contents.
platform::gfx::Vector3* CopyCameraVector(platform::gfx::Vector3* out,
                                         platform::gfx::Vector3 CameraRecord::*field) {
  const CameraRecord* camera = CurrentCamera();
  if (out && camera) *out = camera->*field;
  return out;
}
}  // namespace

platform::gfx::Vector3* ApiGetCurrentCameraLookVector(platform::gfx::Vector3* out) {
  return CopyCameraVector(out, &CameraRecord::LookVector);
}
platform::gfx::Vector3* ApiGetCurrentCameraPosition(platform::gfx::Vector3* out) {
  return CopyCameraVector(out, &CameraRecord::Position);
}
platform::gfx::Vector3* ApiGetCurrentCameraUpVector(platform::gfx::Vector3* out) {
  return CopyCameraVector(out, &CameraRecord::UpVector);
}
platform::gfx::Vector3* ApiGetCurrentCameraRightVector(platform::gfx::Vector3* out) {
  return CopyCameraVector(out, &CameraRecord::RightVector);
}
// Follows the same rule as the vectors: with no camera the matrix is left untouched and out still
// comes back.
platform::gfx::Matrix* ApiGetCurrentCameraViewMatrix(platform::gfx::Matrix* out) {
  const CameraRecord* camera = CurrentCamera();
  if (out && camera) *out = camera->ViewMatrix;
  return out;
}
