// Attaching effects and shaders to a mesh, and the built-in effects. A mesh with an effect is
// drawn by it; the vertex and pixel shader objects a mesh holds are released with its effect.
#include <cstring>

#include "engine/objects/mesh_records.h"
#include "engine/objects/mesh_textures.h"
#include "engine/objects/object_module.h"
#include "engine/objects/special_effect.h"
#include "engine/objects/vertex_animation.h"

namespace engine::objects {

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t kVertexShaderVersion10 = 0xFFFE0100u;

gfx::BaseTexture* ImageTexture(int32_t image) {
  return g_GetImageTextureFn ? g_GetImageTextureFn(image) : nullptr;
}

void PutImageOnStage(MeshRecord* mesh, uint32_t stage, int32_t image) {
  TextureRecord& record = mesh->TextureStages[stage];
  record.Stage = int32_t(stage);
  record.ImageNumber = image;
  record.Texture = ImageTexture(image);
}

// The effect layer does not load effect files yet, so a built-in effect cannot attach: the mesh
// keeps its layout and its effect-free drawing, and records the effect's name and images for the
// layer to take up. Stage 1 holds an image only the effect can use, so the fixed-function
// pipeline stops before it.
bool RecordBuiltInEffect(MeshRecord* mesh, const char* fileName) {
  if (!mesh) return false;
  RemoveMeshEffect(mesh);
  if (!ResizeMeshTextureStages(mesh, 1)) return false;
  mesh->TextureStages[1].ColourOperation = gfx::kTopDisable;
  strncpy(mesh->EffectFileName, fileName, sizeof(mesh->EffectFileName) - 1);
  mesh->EffectFileName[sizeof(mesh->EffectFileName) - 1] = 0;
  return true;
}

}  // namespace

bool CheckVertexShaderSupport() {
  return g_DeviceCaps.vertexShaderVersion > kVertexShaderVersion10;
}

// The effect's own shader objects go with an effect of the mesh's own; a shared effect is only
// let go. The effect's name goes in every case.
void RemoveMeshEffect(MeshRecord* mesh) {
  if (!mesh) return;
  if (mesh->Effect) {
    if (!mesh->EffectShared) {
      delete mesh->Effect;
      if (mesh->VertexShader) mesh->VertexShader->Release();
      if (mesh->VertexDeclarationObject) mesh->VertexDeclarationObject->Release();
      mesh->VertexShader = nullptr;
      mesh->VertexDeclarationObject = nullptr;
      mesh->UsesVertexShader = 0;
      mesh->UsesPixelShader = 0;
    }
    mesh->Effect = nullptr;
  }
  mesh->EffectShared = 0;
  mesh->EffectFileName[0] = 0;
}

bool PrepareMeshForShader(MeshRecord* mesh, uint32_t stageCount) {
  if (!mesh) return false;
  RemoveMeshEffect(mesh);
  if (!CheckVertexShaderSupport()) return false;
  if (stageCount > 0 && !ResizeMeshTextureStages(mesh, stageCount - 1)) return false;
  if (mesh->SavedFVF == 0) mesh->SavedFVF = mesh->FVF;
  return true;
}

bool AttachMeshEffect(MeshRecord* mesh, uint32_t stageCount, cSpecialEffect* effect) {
  if (!effect || !PrepareMeshForShader(mesh, stageCount)) return false;
  mesh->UsesVertexShader = 1;
  mesh->Effect = effect;
  mesh->PixelShader = nullptr;
  mesh->UsesPixelShader = 1;
  RestoreMeshVertices(mesh);
  return true;
}

void SetMeshVertexShader(MeshRecord* mesh, gfx::VertexShader* shader,
                         gfx::VertexDeclaration* declaration, uint32_t stageCount) {
  if (!mesh || !ResetMeshTextureStages(mesh) || !PrepareMeshForShader(mesh, stageCount)) return;
  mesh->VertexShader = shader;
  mesh->UsesVertexShader = 1;
  mesh->VertexDeclarationObject = declaration;
  for (uint32_t i = 0; i < stageCount && i < mesh->TextureStageCount; ++i) {
    TextureRecord& stage = mesh->TextureStages[i];
    stage.Stage = int32_t(i);
    stage.ColourOperation = gfx::kTopModulate;
    stage.ColourArgument1 = gfx::kTaTexture;
    stage.ColourArgument2 = i == 0 ? gfx::kTaDiffuse : gfx::kTaCurrent;
    stage.TexCoordMode = 0;
  }
}

void ReleaseMeshVertexShader(MeshRecord* mesh) {
  if (!mesh) return;
  mesh->UsesVertexShader = 0;
  if (mesh->VertexShader) mesh->VertexShader->Release();
  if (mesh->VertexDeclarationObject) mesh->VertexDeclarationObject->Release();
  mesh->VertexShader = nullptr;
  mesh->VertexDeclarationObject = nullptr;
}

void SetMeshPixelShader(MeshRecord* mesh, gfx::PixelShader* shader) {
  if (!mesh) return;
  mesh->PixelShader = shader;
  mesh->UsesPixelShader = 1;
}

void ClearMeshPixelShader(MeshRecord* mesh) {
  if (!mesh) return;
  mesh->PixelShader = nullptr;
  mesh->UsesPixelShader = 0;
}

bool SetMeshBumpMapping(MeshRecord* mesh, int32_t image, bool /*normals*/) {
  if (!RecordBuiltInEffect(mesh, "bump.fx")) return false;
  PutImageOnStage(mesh, 1, image);
  return true;
}

bool SetMeshCartoonShading(MeshRecord* mesh, int32_t image1, int32_t image2) {
  if (!RecordBuiltInEffect(mesh, "cartoon.fx")) return false;
  PutImageOnStage(mesh, 0, image1);
  PutImageOnStage(mesh, 1, image2);
  return true;
}

bool SetMeshRainbowShading(MeshRecord* mesh, int32_t image) {
  if (!RecordBuiltInEffect(mesh, "rainbow.fx")) return false;
  PutImageOnStage(mesh, 0, image);
  PutImageOnStage(mesh, 1, image);
  return true;
}

}  // namespace engine::objects
