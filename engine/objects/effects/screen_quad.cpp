// The screen quad: a plane drawn over the whole screen by its effect just before the scene is
// presented, showing the image camera 0 renders into (or what a program's effect makes of it).
#include "engine/core/core_data.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/object_api.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/meshes/shape_meshes.h"
#include "engine/objects/effects/special_effect.h"
#include "engine/objects/animation/vertex_animation.h"
#include "engine/scene/camera_api.h"

namespace engine::objects {

namespace {

constexpr char kScreenQuadEffectName[] = "VXquad.fx";

// The plane's corners are the screen's corners in clip space, so no matrix is needed; the
// image is read from the position, top row first.
constexpr char kScreenQuadEffect[] = R"(// VXquad.fx: an image over the whole screen
texture ScreenTexture < string ResourceName = ""; >;
sampler2D ScreenSampler = sampler_state { Texture = <ScreenTexture>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
struct VIn { float4 pos : POSITION; float3 normal : NORMAL; float2 uv : TEXCOORD0; };
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VOut VS(VIn i) {
  VOut o;
  o.pos = float4(i.pos.xy, 0.0, 1.0);
  o.uv = float2(i.pos.x * 0.5 + 0.5, 0.5 - i.pos.y * 0.5);
  return o;
}
float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(ScreenSampler, uv); }
technique ScreenQuad { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

// A file of that name wins over the engine's own text.
bool LoadScreenQuadEffect(cSpecialEffect* effect) {
  return effect->Load(kScreenQuadEffectName, 0, 0) ||
         effect->LoadFromText(kScreenQuadEffectName, kScreenQuadEffect);
}

// The image camera 0 renders into gets a screen quad; false when it renders into none.
bool PrepareScreenQuad() {
  CameraRecord* camera = g_GetCameraRecordFn ? g_GetCameraRecordFn(0) : nullptr;
  if (!camera || camera->TargetImage < 1) return false;
  return g_ObjectManager.CreateScreenQuad(camera->TargetImage);
}

}  // namespace

bool ObjectManager::CreateScreenQuad(int32_t image) {
  if (screenQuadMesh) return true;
  MeshRecord* mesh = NewMeshRecord();
  if (!mesh) return false;
  if (!MakePlaneMesh(mesh, 1.0f, 1.0f)) {
    DeleteMeshRecord(mesh);
    return false;
  }
  mesh->Culling = 0;
  screenQuadMesh = mesh;
  auto* effect = new ::cExternalEffect;
  effect->Hold();  // the manager keeps the quad's own effect, for when a program's effect goes
  if (LoadScreenQuadEffect(effect) && SetMeshEffect(mesh, effect)) {
    screenQuadEffect = effect;
    AddMeshToBufferPool(mesh, true);
    mesh->VerticesChanged = 1;
  } else {
    RemoveMeshEffect(mesh);
    cSpecialEffect::LetGo(effect);
  }
  SetMeshTexture(mesh, 0, image);
  return true;
}

// The quad is re-laid for the effect and re-pooled; null leaves it without one.
bool ObjectManager::PutScreenQuadEffect(cSpecialEffect* effect) {
  MeshRecord* mesh = screenQuadMesh;
  RemoveMeshEffect(mesh);
  RestoreMeshVertices(mesh);
  RemoveMeshFromBufferPool(mesh, false);
  const bool set = SetMeshEffect(mesh, effect);
  AddMeshToBufferPool(mesh, true);
  mesh->VerticesChanged = 1;
  return set;
}

// A deleted table effect leaves the quad with its own again.
void ObjectManager::DetachScreenQuadEffect(cSpecialEffect* effect) {
  if (screenQuadMesh && effect && screenQuadMesh->Effect == effect && effect != screenQuadEffect)
    PutScreenQuadEffect(screenQuadEffect);
}

bool ObjectManager::SetScreenQuadTexture(int32_t stage, int32_t image) {
  return screenQuadMesh && SetMeshTexture(screenQuadMesh, stage, image);
}

bool ObjectManager::SetScreenQuadEffect(int32_t number) {
  if (!screenQuadMesh || number <= 0 || !CheckEffectNumber(number)) return false;
  return PutScreenQuadEffect(g_Effects[number]->Effect);
}

bool ObjectManager::DrawScreenQuad() {
  if (!screenQuadMesh || !g_ObjectDevice) return false;
  // Drawn outside the object phases: the state cache is made to match the device first.
  ClearDrawStateCache();
  if (!ResetRenderStateCache()) return false;
  return DrawMesh(screenQuadMesh);
}

}  // namespace engine::objects

using engine::objects::g_ObjectManager;

void ApiTextureScreen(int stage, int image) {
  if (engine::objects::PrepareScreenQuad()) g_ObjectManager.SetScreenQuadTexture(stage, image);
}

void ApiSetScreenEffect(int effect) {
  if (engine::objects::PrepareScreenQuad()) g_ObjectManager.SetScreenQuadEffect(effect);
}
