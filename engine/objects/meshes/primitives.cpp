// The primitive commands: each makes a new numbered object whose root frame holds one generated
// mesh, finalises it with the shape's radius, gives it its collision and culling, and textures
// it with image 0 (stage 0 then draws the lit diffuse colour).
#include "engine/objects/meshes/primitives.h"

#include <cmath>

#include "engine/core/runtime_error.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/object_api.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/placement/object_position.h"
#include "engine/objects/placement/object_transform.h"
#include "engine/objects/meshes/shape_meshes.h"
#include "engine/objects/animation/vertex_animation.h"
#include "engine/objects/meshes/vertex_layout.h"
#include "engine/objects/links/world_mesh_services.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

// Follows the object and its root frame unchecked, so it is for use only after AllocateObject has
// succeeded for the number.
MeshRecord* RootMesh(int32_t number) { return ObjectAt(number)->RootFrame->Mesh; }

void SetBoxCollision(int32_t number) {
  const StaticWorldServices& world = GetStaticWorldServices();
  // The world service is optional; while it is not set, the object is left without this collision
  // setup.
  if (world.SetObjectCollisionToBoxes) world.SetObjectCollisionToBoxes(ObjectAt(number));
}

void TurnCullingOff(int32_t number) {
  ObjectRecord* object = ObjectAt(number);
  // The count may be stored negative; its magnitude is the number of entries in Meshes. Single
  // entries may be null as well.
  const int32_t count = object->MeshCount < 0 ? -object->MeshCount : object->MeshCount;
  for (int32_t i = 0; object->Meshes && i < count; ++i)
    if (object->Meshes[i]) object->Meshes[i]->Culling = 0;
}

// Steps 3 to 5 of every shape: a computed radius is never taken for the bounds request.
bool Finish(int32_t number, float radius, bool boxCollision) {
  // The collision is set only once the object is finalised, and a false result tells the caller to
  // stop before texturing.
  if (!FinaliseNewObjectWithRadius(number, radius)) return false;
  if (boxCollision) SetBoxCollision(number);
  return true;
}

void TextureWithImageZero(int32_t number) { TextureObject(number, 0); }

}  // namespace

// Follows the order the shapes share: allocate the object, fill its root mesh, finalise, then
// texture. Each step relies on the one before, so a failure returns at once. The diameter is
// halved because both the mesh and the finalising take a radius.
void CreateSphereObject(int32_t number, float diameter, int32_t rows, int32_t segments) {
  if (!AllocateObject(number, "sphere")) return;
  const float radius = diameter / 2.0f;
  if (!MakeSphereMesh(true, RootMesh(number), 0.0f, 0.0f, 0.0f, radius, rows, segments,
                      kShapeFVF, kWhite))
    return;
  if (!Finish(number, radius, false)) return;
  TextureWithImageZero(number);
}

void CreateSphereObjectDefault(int32_t number, float diameter) {
  // 12 rows and 12 segments come to 13 x 13 = 169 vertices and 2 x 12 x 13 = 312 strip indices.
  CreateSphereObject(number, diameter, 12, 12);
}

void CreateBoxObject(int32_t number, float width, float height, float depth) {
  if (!AllocateObject(number, "box")) return;
  // Half extents put the origin in the middle of the box. The radius handed on below is the mean
  // of the half width and half height: a box of 10 by 20 by 30 has w = 5 and h = 10, which gives
  // 7.5.
  const float w = width / 2.0f, h = height / 2.0f, d = depth / 2.0f;
  MakeBoxMesh(true, RootMesh(number), -w, -h, -d, w, h, d, kShapeFVF, kWhite);
  if (!Finish(number, (w + h) / 2.0f, true)) return;
  TextureWithImageZero(number);
}

void CreateCubeObject(int32_t number, float size) { CreateBoxObject(number, size, size, size); }

// The mesh is built in the xy plane with its normal along +z, and the half turn about y makes it
// face -z. Finish is told to leave the collision out because it is set after that turn.
void CreatePlaneObject(int32_t number, float width, float height) {
  if (!AllocateObject(number, "plane")) return;
  const float w = width / 2.0f, h = height / 2.0f;
  MakePlaneMesh(RootMesh(number), w, h);
  if (!Finish(number, (w + h) / 2.0f, false)) return;
  YRotateObject(number, 180.0f);
  SetBoxCollision(number);
  // Needs the finalised object, whose mesh list it walks. Without culling the single sheet is
  // drawn from both sides.
  TurnCullingOff(number);
  TextureWithImageZero(number);
}

void CreateSquarePlaneObject(int32_t number, int32_t size) {
  CreatePlaneObject(number, float(size), float(size));
}

void CreatePyramidObject(int32_t number, float size) {
  if (!AllocateObject(number, "pyramid")) return;
  // The mesh takes half the size: a pyramid of 10 runs from -5 to 5 in height, and its base from
  // -5 to 5 in x and z.
  MakePyramidMesh(true, RootMesh(number), size / 2.0f, kPyramidFVF, kWhite);
  if (!Finish(number, size / 2.0f, true)) return;
  TextureWithImageZero(number);
}

// Thirty strips of side, no caps: vertex 2i on the top rim, 2i + 1 below it.
void CreateCylinderObject(int32_t number, float size) {
  if (!AllocateObject(number, "cylinder")) return;
  MeshRecord* mesh = RootMesh(number);
  // 31 pairs of rim vertices and no indices. The last pair lies where the first does but has u = 0
  // instead of 1, so the texture closes without running backwards over the last strip.
  if (!AllocateMeshForFVF(mesh, kShapeFVF, 62, 0)) {
    RunTimeError(kErrorMeshAllocation);
    return;
  }
  const float r = size / 2.0f, h = size / 2.0f;
  for (uint32_t i = 0; i <= 30; ++i) {
    // The step is a thirtieth of a full turn in radians, so i = 30 arrives back at the start.
    const float angle = float(i) * 0.20943952f;
    const float x = r * std::sin(angle), z = r * std::cos(angle);
    // The length is the cylinder's own radius, so the normal points straight out from the axis. A
    // size of zero would divide by zero, and gets a zero normal instead.
    const float length = std::sqrt(x * x + z * z);
    const float nx = length > 0.0f ? x / length : 0.0f, nz = length > 0.0f ? z / length : 0.0f;
    const float u = 1.0f - float(i) * 0.033333335f;
    WriteMeshVertexData(mesh, mesh->Vertices, 2 * i, x, h, z, nx, 0.0f, nz, kWhite, u, 0.0f);
    WriteMeshVertexData(mesh, mesh->Vertices, 2 * i + 1, x, -h, z, nx, 0.0f, nz, kWhite, u, 1.0f);
  }
  mesh->PrimitiveType = gfx::kPtTriangleStrip;
  mesh->DrawVertexCount = 62;
  // A strip draws two triangles fewer than it has vertices: 62 - 2 = 60.
  mesh->DrawPrimitiveCount = 60;
  // The whole size is passed as radius here, not half. For a size of 10 the rim lies about 7.07
  // from the centre, within the 10 given.
  if (!Finish(number, size, true)) return;
  TextureWithImageZero(number);
}

// Eleven side triangles from the apex, no base: apex i is vertex 2i, base i vertex 2i + 1.
void CreateConeObject(int32_t number, float size) {
  if (!AllocateObject(number, "cone")) return;
  MeshRecord* mesh = RootMesh(number);
  // 11 apex vertices and 12 on the base, with 3 indices for each of the 11 sides. The apex is
  // repeated so that every side can have its own normal and u there.
  if (!AllocateMeshForFVF(mesh, kShapeFVF, 23, 33)) {
    RunTimeError(kErrorMeshAllocation);
    return;
  }
  const float r = size / 2.0f, top = size / 2.0f;
  // atan(2) is the side's slope, about 63.43 degrees, since the height is twice the base radius.
  // That leaves (90 - 63.43) / 90, about 0.295, for the upward part.
  const float normalY = (90.0f - std::atan(2.0f) * 57.2957763671875f) / 90.0f;
  for (uint32_t i = 0; i <= 11; ++i) {
    const float angle = float(i) * 0.5711987f;
    const float x = r * std::sin(angle), z = r * std::cos(angle);
    // normalY is a constant above zero, so the length cannot be zero, even for a cone of size 0.
    const float length = std::sqrt(x * x + normalY * normalY + z * z);
    const float nx = x / length, ny = normalY / length, nz = z / length;
    if (i < 11) {
      const float u = 1.0f - float(i) * 0.09090909f;
      WriteMeshVertexData(mesh, mesh->Vertices, 2 * i, 0.0f, top, 0.0f, nx, ny, nz, kWhite, u,
                          0.0f);
      WriteMeshVertexData(mesh, mesh->Vertices, 2 * i + 1, x, -top, z, nx, ny, nz, kWhite, u,
                          1.0f);
    } else {
      // The closing base vertex lies where base 0 does, but has u = 0 where base 0 has 1.
      WriteMeshVertexData(mesh, mesh->Vertices, 22, x, -top, z, nx, ny, nz, kWhite, 0.0f, 1.0f);
    }
  }
  // The last triangle closes on base 11, which is vertex 22 (there is no apex 11).
  for (uint16_t i = 0; i < 11; ++i) {
    mesh->Indices[i * 3] = uint16_t(2 * i);
    mesh->Indices[i * 3 + 1] = uint16_t(2 * i + 1);
    // Triangle 0 is 0, 1, 3 and triangle 10 is 20, 21, 22. The general 2i + 3 would give 23 for
    // the last one, just past the 23 vertices.
    mesh->Indices[i * 3 + 2] = uint16_t(i == 10 ? 22 : 2 * i + 3);
  }
  mesh->PrimitiveType = gfx::kPtTriangleList;
  mesh->DrawVertexCount = 23;
  mesh->DrawPrimitiveCount = 11;
  if (!Finish(number, size / 2.0f, false)) return;
  TextureWithImageZero(number);
}

void CreateTriangleObject(int32_t number, float x1, float y1, float z1, float x2, float y2,
                          float z2, float x3, float y3, float z3) {
  if (!AllocateObject(number, "triangle")) return;
  MeshRecord* mesh = RootMesh(number);
  // No indices: the three vertices are drawn in the order given. Normals and texture coordinates
  // are fixed and do not follow the corners.
  if (!AllocateMeshForFVF(mesh, kShapeFVF, 3, 0)) {
    RunTimeError(kErrorMeshAllocation);
    return;
  }
  WriteMeshVertexData(mesh, mesh->Vertices, 0, x1, y1, z1, 0, 0, -1, kWhite, 0.0f, 0.0f);
  WriteMeshVertexData(mesh, mesh->Vertices, 1, x2, y2, z2, 0, 0, -1, kWhite, 1.0f, 0.0f);
  WriteMeshVertexData(mesh, mesh->Vertices, 2, x3, y3, z3, 0, 0, -1, kWhite, 1.0f, 1.0f);
  mesh->PrimitiveType = gfx::kPtTriangleList;
  mesh->DrawVertexCount = 3;
  mesh->DrawPrimitiveCount = 1;
  // x2 - x1 is passed as it is, even when it comes out as -1 (the bounds request).
  if (!Finish(number, x2 - x1, true)) return;
  TurnCullingOff(number);
  TextureWithImageZero(number);
}

void CreateObjectFromMesh(int32_t number, int32_t meshNumber, int32_t image) {
  // The mesh number is checked first, so a bad one ends the command before an object is allocated.
  if (!CheckMeshNumber(meshNumber) || !AllocateObject(number, "mesh")) return;
  // A null transform copies the mesh without turning or scaling it, unlike CreateObjectFromLimb,
  // which passes a matrix.
  if (!CopyWholeMeshTransformed(RootMesh(number), g_Meshes[meshNumber], nullptr)) {
    RunTimeError(kErrorMeshAllocation);
    return;
  }
  if (!FinaliseNewObject(number, kRadiusFromBounds)) return;
  TextureObject(number, image);
}

// The limb's mesh (or the object's first when the limb has none) as it stands in the source:
// turned and scaled by the limb's frame and the source's orientation, not moved.
void CreateObjectFromLimb(int32_t number, int32_t source, int32_t limb) {
  // The source, the limb and the new number are all checked before anything is changed, and the
  // object is allocated only once a mesh to copy has been found.
  if (!CheckObjectOrInstanceLimb(source, limb) || !CheckNewObjectNumber(number)) return;
  ObjectRecord* object = ObjectAt(source);
  // An instance takes its frames and meshes from its source object, while the orientation used
  // below is still the instance's own.
  ObjectRecord* records = IsInstance(object) ? object->InstanceSource : object;
  FrameRecord* frame = records->Frames[limb];
  MeshRecord* mesh = frame && frame->Mesh ? frame->Mesh
                     : records->Meshes && records->MeshCount != 0 ? records->Meshes[0]
                                                                  : nullptr;
  // The frame is needed even when the object's first mesh stands in, because its matrix is part of
  // the transform.
  if (!frame || !mesh) {
    RunTimeError(kErrorLimbNotFound);
    return;
  }
  if (!AllocateObject(number, "limbmesh")) return;
  // Both calls belong before the copy: the vertices are restored in the records that own them, and
  // the world matrix is computed for the object itself, which may be an instance.
  RestoreObjectMeshVertices(records);
  ComputeObjectWorldMatrix(object, nullptr);
  Matrix transform;
  // The limb's combined matrix is the first factor and the object's orientation the second;
  // swapping them would turn the limb differently. The object's position is not part of the
  // product.
  gu::MatrixMultiply(&transform, &frame->CombinedMatrix, &object->Position.OrientationMatrix);
  MeshRecord* copy = RootMesh(number);
  if (!CopyWholeMeshTransformed(copy, mesh, &transform)) {
    RunTimeError(kErrorMeshAllocation);
    return;
  }
  if (!FinaliseNewObject(number, kRadiusFromBounds)) return;
  TextureWithImageZero(number);
  // Comes after image 0 has been set, so that the source mesh's own textures have the last word.
  CopyMeshTextures(copy, mesh);
}

void RebuildObjectMesh(int32_t number, uint32_t fvf, uint32_t vertexCount, uint32_t indexCount) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  FrameRecord* root = NewFrameRecord();
  MeshRecord* mesh = NewMeshRecord();
  // The new frame and mesh are made before the old ones are touched, so when allocation fails the
  // object keeps what it had. The mesh does not hang on the frame yet, so each is deleted by
  // itself.
  if (!root || !mesh || !AllocateMeshForFVF(mesh, fvf, vertexCount, indexCount)) {
    DeleteFrameRecord(root);
    DeleteMeshRecord(mesh);
    RunTimeError(kErrorMeshAllocation);
    return;
  }
  // The old frames leave the pools (and the meshes sharing their buffers are re-added).
  g_ObjectManager.ReleaseObjectFromPool(object);
  // Frame meshes go with their frames; a mesh listed by hand only is the object's own.
  const int32_t meshCount = object->MeshCount < 0 ? -object->MeshCount : object->MeshCount;
  // Has to run while the root frame still exists, because IsFrameMesh looks through it to tell
  // which meshes are not the frames' own. Deleting a frame's mesh here would free it a second time
  // with the frames.
  for (int32_t i = 0; object->Meshes && i < meshCount; ++i)
    if (object->Meshes[i] && !IsFrameMesh(object->RootFrame, object->Meshes[i]))
      DeleteMeshRecord(object->Meshes[i]);
  // Frees only the list; the meshes in it are dealt with by the loop above or go with the root
  // frame.
  delete[] object->Meshes;
  object->Meshes = nullptr;
  object->MeshCount = 0;
  FreeObjectFrameArray(object);
  object->FrameCount = 0;
  DeleteFrameRecord(object->RootFrame);
  // Animations were bound to the frames just deleted.
  if (object->AnimationSet) {
    // The set's contents are released first, then the record. The null afterwards keeps the object
    // from pointing at freed memory.
    DestroyAnimationSetRecord(object->AnimationSet);
    delete object->AnimationSet;
    object->AnimationSet = nullptr;
  }
  mesh->PrimitiveType = gfx::kPtTriangleList;
  mesh->DrawVertexCount = mesh->VertexCount;
  // Three indices make a triangle: 36 indices draw 12.
  mesh->DrawPrimitiveCount = mesh->IndexCount / 3;
  // From here the mesh belongs to the root frame and goes with it.
  root->Mesh = mesh;
  object->RootFrame = root;
  // The radius is a fixed 100, since this function writes no vertex positions from which one could
  // be taken.
  if (!FinaliseNewObjectWithRadius(number, 100.0f)) return;
  SetBoxCollision(number);
  TextureWithImageZero(number);
}

}  // namespace engine::objects

using namespace engine::objects;

// These global functions hand their arguments unchanged to the commands in engine::objects, which
// do the checking and raise the errors.
void ApiCreateSphereObject(int number, float diameter, int rows, int segments) {
  CreateSphereObject(number, diameter, rows, segments);
}
void ApiCreateSphereObjectDefault(int number, float diameter) {
  CreateSphereObjectDefault(number, diameter);
}
void ApiCreateBoxObject(int number, float width, float height, float depth) {
  CreateBoxObject(number, width, height, depth);
}
void ApiCreateCubeObject(int number, float size) { CreateCubeObject(number, size); }
void ApiCreatePlaneObject(int number, float width, float height) {
  CreatePlaneObject(number, width, height);
}
void ApiCreateSquarePlaneObject(int number, int size) { CreateSquarePlaneObject(number, size); }
void ApiCreatePyramidObject(int number, float size) { CreatePyramidObject(number, size); }
void ApiCreateCylinderObject(int number, float size) { CreateCylinderObject(number, size); }
void ApiCreateConeObject(int number, float size) { CreateConeObject(number, size); }
void ApiCreateTriangleObject(int number, float x1, float y1, float z1, float x2, float y2, float z2,
                             float x3, float y3, float z3) {
  CreateTriangleObject(number, x1, y1, z1, x2, y2, z2, x3, y3, z3);
}
void ApiCreateObjectFromMesh(int number, int mesh, int image) {
  CreateObjectFromMesh(number, mesh, image);
}
void ApiCreateObjectFromLimb(int number, int source, int limb) {
  CreateObjectFromLimb(number, source, limb);
}
void ApiRebuildObjectMesh(int number, uint32_t fvf, uint32_t vertexCount, uint32_t indexCount) {
  RebuildObjectMesh(number, fvf, vertexCount, indexCount);
}
void ApiTextureObject(int number, int image) { TextureObject(number, image); }
