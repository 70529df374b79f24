// The texture commands of an object: stage images, texture coordinates and normals, the extra
// stages for light, sphere, detail and cube mapping, and the built-in effects.
#include <algorithm>

#include "engine/objects/meshes/mesh_edits.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/object_api.h"
#include "engine/objects/appearance/object_appearance.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/animation/vertex_animation.h"
#include "platform/gfxutil/texture_io.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

// Coordinate modes of the extra stages.
constexpr int32_t kCoordinatesOfSetZero = 3;
constexpr int32_t kCoordinatesSphereMap = 1;

template <class Visit>
void ForEachMeshOf(int32_t number, Visit visit) {
  if (!CheckObject(number)) return;
  ForEachObjectMeshEntry(ObjectAt(number), visit);
}

// After a stage-0 change: the object's stencil roles end and the lists take it anew.
void AfterTextureChange(ObjectRecord* object) {
  // Only a change through TextureObjectStage comes this way; the mapping commands use
  // AfterMappingChange, which leaves the stencil flags alone.
  UpdateStencilPhaseFlags(object);
  // This is a request, not a move: it looks for a mesh with RepoolRequested set and, if it finds
  // one, flags the object and the manager. The buffers change later, in RefreshBufferPools. With
  // no such mesh nothing is requested, which is why the render list is marked dirty separately.
  g_ObjectManager.RequestObjectPoolRefresh(object);
  g_ObjectManager.MarkRenderListDirty();
}

void AfterMappingChange(ObjectRecord* object) {
  g_ObjectManager.RequestObjectPoolRefresh(object);
  g_ObjectManager.MarkRenderListDirty();
}

// An effect may change the vertex layout, so the object is pooled again.
void AfterEffectChange(ObjectRecord* object) {
  // Releasing comes first and happens at once. The buffers holding the object's meshes go as a
  // whole, and displaced meshes of other objects are given new places before the object itself is
  // added again.
  g_ObjectManager.ReleaseObjectFromPool(object);
  // The release may already have put some of this object's own displaced meshes back. That does no
  // harm, since AddMeshToBufferPool detaches a mesh from its old place before it picks a node for
  // the current layout.
  g_ObjectManager.AddObjectToBufferPool(object);
}

gfx::Texture* ImageTexture2D(int32_t image) {
  gfx::BaseTexture* texture = g_GetImageTextureFn ? g_GetImageTextureFn(image) : nullptr;
  // The type test must precede the cast, because an image may hold another kind of texture, such
  // as a cube. Callers get null both for that and for an image with no texture.
  if (!texture || texture->GetType() != gfx::kRtypeTexture) return nullptr;
  return static_cast<gfx::Texture*>(texture);
}

}  // namespace

void TextureObjectStage(int32_t number, int32_t stage, int32_t image) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  ForEachObjectMeshEntry(object,
                         [stage, image](MeshRecord* mesh) { SetMeshTexture(mesh, stage, image); });
  AfterTextureChange(object);
}

void ScrollObjectTexture(int32_t number, int32_t set, float u, float v) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  ForEachObjectMeshEntry(object, [=](MeshRecord* mesh) { ScrollMeshUV(mesh, set, u, v); });
  // Without this a later restore would bring back the coordinates from before the scroll.
  RenewObjectMeshBackups(object);
}

void ScaleObjectTexture(int32_t number, int32_t set, float u, float v) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  ForEachObjectMeshEntry(object, [=](MeshRecord* mesh) { ScaleMeshUV(mesh, set, u, v); });
  RenewObjectMeshBackups(object);
}

// The backups are renewed as after recomputing, or a later restore would undo the smoothing.
void SmoothObjectNormals(int32_t number, float percent) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  // The percentage becomes a level from 0 to 1: 25 gives 0.25, 150 is cut to 100 and gives 1, and
  // -10 gives 0.
  const float level = std::clamp(percent, 0.0f, 100.0f) / 100.0f;
  ForEachObjectMeshEntry(object, [level](MeshRecord* mesh) { SmoothMeshNormals(mesh, level); });
  RenewObjectMeshBackups(object);
}

void RecomputeObjectNormals(int32_t number) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  ForEachObjectMeshEntry(object, [](MeshRecord* mesh) { RecomputeMeshNormals(mesh); });
  RenewObjectMeshBackups(object);
}

void SetObjectTextureMode(int32_t number, int32_t stage, int32_t addressMode, int32_t mipFilter) {
  // Nothing follows the loop: a stage's address mode and mip filter are changed without a pool
  // refresh request or a dirty render list.
  ForEachMeshOf(number, [=](MeshRecord* mesh) {
    SetMeshTextureStageMode(mesh, stage, addressMode, mipFilter);
  });
}

void SetObjectStageMapping(int32_t number, int32_t stage, int32_t image, int32_t coordinateMode,
                           int32_t operation) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  ForEachObjectMeshEntry(object, [=](MeshRecord* mesh) {
    // The mesh function takes operation, coordinate mode and image in the reverse of this
    // function's order. All are integers here, so a mix-up would not be caught by the compiler.
    SetMeshStageTexture(mesh, stage, operation, coordinateMode, image);
  });
  AfterMappingChange(object);
}

// Light, sphere, detail and cube mapping all write stage 1, so an object carries one of them at a
// time and the last call wins.
void SetObjectLightMapping(int32_t number, int32_t image) {
  SetObjectStageMapping(number, 1, image, kCoordinatesOfSetZero, gfx::kTopModulate);
}
void SetObjectSphereMapping(int32_t number, int32_t image) {
  SetObjectStageMapping(number, 1, image, kCoordinatesSphereMap, gfx::kTopModulate);
}
void SetObjectDetailMapping(int32_t number, int32_t image) {
  // Detail mapping differs from light mapping only in the operation. Modulate multiplies, so 0.5
  // and 0.5 give 0.25; add sums them to 1.0.
  SetObjectStageMapping(number, 1, image, kCoordinatesOfSetZero, gfx::kTopAdd);
}

// Returns a new cube whose single reference belongs to the caller, or null when there is no
// device, the first image has no 2D texture, or creation fails.
gfx::CubeTexture* MakeCubeTextureFromImages(const int32_t images[6]) {
  gfx::Texture* first = ImageTexture2D(images[0]);
  if (!g_ObjectDevice || !first) return nullptr;
  gfx::SurfaceDesc desc = {};
  if (gfx::Failed(first->GetLevelDesc(0, &desc)) || desc.width == 0) return nullptr;
  gfx::CubeTexture* cube = nullptr;
  // The edge length is the first image's width and its height is not used: a 256 by 128 image
  // gives faces of 256 by 256. The cube has one mip level.
  if (gfx::Failed(g_ObjectDevice->CreateCubeTexture(desc.width, 1, gfx::kUsageRenderTarget,
                                                    gfx::kFmtA8R8G8B8, gfx::kPoolDefault,
                                                    &cube)) ||
      !cube)
    return nullptr;
  for (uint32_t face = 0; face < 6; ++face) {
    gfx::Texture* texture = ImageTexture2D(images[face]);
    gfx::Surface* source = nullptr;
    gfx::Surface* target = nullptr;
    // A face whose image or surface cannot be had is skipped and the cube is still returned, so
    // only the first image is required.
    if (texture && gfx::Succeeded(texture->GetSurfaceLevel(0, &source)) &&
        gfx::Succeeded(cube->GetCubeMapSurface(gfx::CubeFace(face), 0, &target)))
      gu::LoadSurfaceFromSurface(target, nullptr, source, nullptr, gu::kDefault, 0);
    // Both surfaces came with a reference of their own. They are released one by one because the
    // source may have been obtained when the target was not.
    if (source) source->Release();
    if (target) target->Release();
  }
  return cube;
}

void SetObjectCubeMap(int32_t number, const int32_t images[6]) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  gfx::CubeTexture* cube = MakeCubeTextureFromImages(images);
  // The cube is built before any mesh is touched, so a failure leaves the object's stages as they
  // were.
  if (!cube) return;
  // The hook is optional and runs while this function still holds its reference to the cube. Each
  // image number is told its face, 0 to 5 in array order.
  if (g_SetImageCubeFaceFn)
    for (int face = 0; face < 6; ++face) g_SetImageCubeFaceFn(images[face], cube, face);
  // Every mesh's stage keeps a reference of its own; this one is let go after.
  ForEachObjectMeshEntry(object, [cube](MeshRecord* mesh) {
    SetMeshStageCubeTexture(mesh, 1, cube);
  });
  cube->Release();
  AfterMappingChange(object);
}

void SetObjectBumpMapping(int32_t number, int32_t image) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  ForEachObjectMeshEntry(object, [image](MeshRecord* mesh) {
    SetMeshBumpMapping(mesh, image, true);
  });
  // The bump, cartoon and rainbow effects all end with this immediate repooling, not with the
  // deferred request that the mapping commands use.
  AfterEffectChange(object);
}

void SetObjectCartoonShading(int32_t number, int32_t image1, int32_t image2) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  ForEachObjectMeshEntry(object, [=](MeshRecord* mesh) {
    SetMeshCartoonShading(mesh, image1, image2);
  });
  AfterEffectChange(object);
}

void SetObjectRainbowShading(int32_t number, int32_t image) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  ForEachObjectMeshEntry(object, [image](MeshRecord* mesh) {
    SetMeshRainbowShading(mesh, image);
  });
  AfterEffectChange(object);
}

}  // namespace engine::objects

using namespace engine::objects;

void ApiTextureObjectStage(int number, int stage, int image) {
  TextureObjectStage(number, stage, image);
}
void ApiScrollObjectTexture(int number, float u, float v) { ScrollObjectTexture(number, 0, u, v); }
void ApiScaleObjectTexture(int number, float u, float v) { ScaleObjectTexture(number, 0, u, v); }
void ApiScaleObjectTexture(int number, int set, float u, float v) {
  ScaleObjectTexture(number, set, u, v);
}
void ApiSmoothObjectNormals(int number, float percent) { SmoothObjectNormals(number, percent); }
void ApiRecomputeObjectNormals(int number) { RecomputeObjectNormals(number); }
void ApiSetObjectTextureMode(int number, int addressMode, int mipFilter) {
  SetObjectTextureMode(number, 0, addressMode, mipFilter);
}
void ApiSetObjectTextureMode(int number, int stage, int addressMode, int mipFilter) {
  SetObjectTextureMode(number, stage, addressMode, mipFilter);
}
void ApiSetObjectLightMapping(int number, int image) { SetObjectLightMapping(number, image); }
void ApiSetObjectSphereMapping(int number, int image) { SetObjectSphereMapping(number, image); }
void ApiSetObjectDetailMapping(int number, int image) { SetObjectDetailMapping(number, image); }
void ApiSetObjectStageMapping(int number, int stage, int image, int coordinateMode,
                              int operation) {
  SetObjectStageMapping(number, stage, image, coordinateMode, operation);
}
void ApiSetObjectStageMapping(int number, int image, int operation) {
  // The 3 equals kCoordinatesOfSetZero, so with the modulate operation this does the same as
  // SetObjectLightMapping.
  SetObjectStageMapping(number, 1, image, 3, operation);
}
void ApiSetObjectCubeMap(int number, int image1, int image2, int image3, int image4, int image5,
                         int image6) {
  // The array order decides the faces: image1 becomes face 0 and also sets the size of the whole
  // cube.
  const int32_t images[6] = {image1, image2, image3, image4, image5, image6};
  SetObjectCubeMap(number, images);
}
void ApiSetObjectBumpMapping(int number, int image) { SetObjectBumpMapping(number, image); }
void ApiSetObjectCartoonShading(int number, int image1, int image2) {
  SetObjectCartoonShading(number, image1, image2);
}
void ApiSetObjectRainbowShading(int number, int image) { SetObjectRainbowShading(number, image); }
