// Room appearance: materials, textures and texture stages, render switches and settings of
// objects and meshes. It calls records, meshes, placement, drawing (the state cache) and effects.
//
// The commands that change how a whole object looks and how it is placed among the others: the
// render switches of its meshes, its blending and visibility, its colours and material, its
// textures and extra stages, and its orientation, glue and pivot. Each checks the number first
// (instances are refused silently unless said otherwise); most then call one mesh setter on
// every mesh of the object.
#pragma once
#include <cstdint>

#include "engine/objects/records/object_records.h"
#include "platform/gfx/device.h"

namespace engine::objects {

// Every entry of the object's Meshes, in order.
template <class Visit>
void ForEachObjectMeshEntry(ObjectRecord* object, Visit visit) {
  const int32_t count = object->MeshCount < 0 ? -object->MeshCount : object->MeshCount;
  for (int32_t i = 0; object->Meshes && i < count; ++i)
    if (object->Meshes[i]) visit(object->Meshes[i]);
}

// ---- Render switches (object_render_state.cpp) --------------------------------------------------
// Solid 0 draws wireframe, cull 1 culls; the transparency mode also sets the late-drawing flags.
// The longer forms set the stage-0 filter, lighting, fog and ambient as well (each on when 1).
struct ObjectRenderFlags {
  bool solid = true;
  int32_t transparency = 0;
  bool cull = true;
  bool hasFilter = false, hasLight = false, hasFog = false, hasAmbient = false;
  int32_t filter = 0;
  bool light = true, fog = true, ambient = true;
};
void SetObjectRenderFlags(int32_t number, const ObjectRenderFlags& flags);
void SetObjectWireframe(int32_t number, bool on);
// Instances accepted. Modes 4 and 6 test alpha against 207, the others against 0.
void SetObjectTransparency(int32_t number, int32_t mode);
void SetObjectCull(int32_t number, int32_t mode);  // 0 or below: off; 2 and 3 pick the winding
void SetObjectFilterStage(int32_t number, int32_t stage, int32_t filter);
void SetObjectLight(int32_t number, bool on);
void SetObjectFog(int32_t number, bool on);
void SetObjectAmbient(int32_t number, bool on);
void SetObjectZRead(int32_t number, bool on);
void SetObjectZWrite(int32_t number, bool on);
void SetObjectZBias(int32_t number, bool on, float slope, float bias);
// Instances accepted (their source's meshes are left alone). Mode -1 keeps each mesh's mode.
void EnableObjectBlending(int32_t number, int32_t mode);
void DisableObjectBlending(int32_t number);
// Instances accepted.
void SetObjectVisible(int32_t number, bool visible);
void SetObjectDrawOnTop(int32_t number, bool on);
void SetObjectLockedToScreen(int32_t number, bool on);
void SetObjectIdentityWorld(int32_t number, uint8_t on);
void SetObjectFieldOfView(int32_t number, float degrees);  // 0: the camera's

// ---- Colour and material (object_materials.cpp) -------------------------------------------------
// Stage 0 of every mesh loses its texture and effect and draws the colour; the object's stencil
// roles end and the object manager re-sorts it.
void SetObjectColor(int32_t number, uint32_t colour);
// Instances accepted: an instance keeps the colour as its own tint of the source's meshes.
void SetObjectDiffuse(int32_t number, uint32_t colour);
void SetObjectAmbientColour(int32_t number, uint32_t colour);
void SetObjectSpecularColour(int32_t number, uint32_t colour);
void SetObjectEmissiveColour(int32_t number, uint32_t colour);
void SetObjectSpecularPower(int32_t number, float power);
void SetObjectBrightness(int32_t number, float percent);
// Instances accepted. Below 100 percent the meshes' alpha is scaled; alpha testing stays on.
void SetObjectAlpha(int32_t number, float percent);

// ---- Textures (object_textures.cpp) -------------------------------------------------------------
// Stage -1 is stage 0; the stage array grows as needed.
void TextureObjectStage(int32_t number, int32_t stage, int32_t image);
void ScrollObjectTexture(int32_t number, int32_t set, float u, float v);
void ScaleObjectTexture(int32_t number, int32_t set, float u, float v);
void SmoothObjectNormals(int32_t number, float percent);  // 0 to 100
void RecomputeObjectNormals(int32_t number);
void SetObjectTextureMode(int32_t number, int32_t stage, int32_t addressMode, int32_t mipFilter);
// Stage `stage` combines `image` with the stages before it (D3DTOP operation; coordinate modes
// as SetMeshStageTexture).
void SetObjectStageMapping(int32_t number, int32_t stage, int32_t image, int32_t coordinateMode,
                           int32_t operation);
void SetObjectLightMapping(int32_t number, int32_t image);   // stage 1, modulate, set 0
void SetObjectSphereMapping(int32_t number, int32_t image);  // stage 1, modulate, sphere map
void SetObjectDetailMapping(int32_t number, int32_t image);  // stage 1, add, set 0
// A cube texture of the six images' textures (+X, -X, +Y, -Y, +Z, -Z) on stage 1 of every mesh.
void SetObjectCubeMap(int32_t number, const int32_t images[6]);
// The built-in effects ("bump.fx", "cartoon.fx", "rainbow.fx"; the engine's own text unless a
// file of that name is found).
void SetObjectBumpMapping(int32_t number, int32_t image);
void SetObjectCartoonShading(int32_t number, int32_t image1, int32_t image2);
void SetObjectRainbowShading(int32_t number, int32_t image);

// One cube texture (the first image's width, A8R8G8B8, render-target usage) whose faces are
// copied from the images' textures; a face whose image has no 2D texture stays empty. Null when
// there is no device or the texture cannot be made. The caller owns the reference.
platform::gfx::CubeTexture* MakeCubeTextureFromImages(const int32_t images[6]);

// ---- Orientation, glue and pivot (object_orientation.cpp) ---------------------------------------
void SetObjectRotationOrder(int32_t number, int32_t order);  // instances accepted; 0 XYZ, 1 ZYX
// Mode 1 follows the limb's position only (the limb is kept negated); mode 2 also moves the
// object to the limb's origin.
void GlueObjectToLimb(int32_t number, int32_t target, int32_t limb, int32_t mode);
void UnglueObject(int32_t number);
void BakeObjectPivot(int32_t number);
void CopyObjectOrientation(int32_t number, int32_t source, bool withPivot);
void CopyObjectOrientationFromLimb(int32_t number, int32_t source, int32_t limb);
void SetObjectToCameraOrientation(int32_t number);  // instances accepted

}  // namespace engine::objects
