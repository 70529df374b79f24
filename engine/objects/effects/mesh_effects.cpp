// Attaching effects and shaders to a mesh, and the built-in effects. A mesh with an effect is
// drawn by it; the vertex and pixel shader objects a mesh holds are released with its effect,
// and the layout the effect widened goes back to the mesh's own FVF.
#include <cstring>

#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/meshes/mesh_declaration.h"
#include "engine/objects/records/mesh_records.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/appearance/object_appearance.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/effects/special_effect.h"
#include "engine/objects/animation/vertex_animation.h"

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

// Steps shared by the built-in effects once the stages are set: load, re-lay the vertices in
// the effect's FVF (none for 0), take the effect's mesh, widen the layout. False (the mesh
// without effect, its layout as it was) when the effect does not load.
bool FinishBuiltInEffect(MeshRecord* mesh, cSpecialEffect* effect, const char* name, uint32_t fvf = 0) {
  if (!LoadBuiltInEffect(effect, name)) {
    RemoveMeshEffect(mesh);
    return false;
  }
  if (fvf != 0) ChangeMeshFVF(mesh, fvf);
  effect->UseEffectMesh(mesh);
  effect->PrepareMesh(mesh);
  std::strncpy(mesh->EffectFileName, name, sizeof(mesh->EffectFileName) - 1);
  mesh->EffectFileName[sizeof(mesh->EffectFileName) - 1] = 0;
  return true;
}

template <class Effect>
Effect* AttachBuiltInEffect(MeshRecord* mesh) {
  if (!mesh) return nullptr;
  auto* effect = new Effect;
  if (!AttachMeshEffect(mesh, 2, effect)) {
    delete effect;
    return nullptr;
  }
  return effect;
}

}  // namespace

bool LoadBuiltInEffect(cSpecialEffect* effect, const char* name) {
  if (effect->Load(name, 0, 0)) return true;
  return effect->LoadFromText(name, BuiltInEffectText(name));
}

bool CheckVertexShaderSupport() {
  return g_DeviceCaps.vertexShaderVersion > kVertexShaderVersion10;
}

// The effect's own shader objects go with an effect of the mesh's own; a shared effect is only
// let go. The effect's name goes in every case, and a layout the effect widened goes back.
void RemoveMeshEffect(MeshRecord* mesh) {
  if (!mesh) return;
  if (mesh->Effect) {
    // The layout the effect widened goes back to the FVF the mesh had.
    if (mesh->FVF == 0 && mesh->SavedFVF != 0) {
      // From the pose the effect was given, and backed up again in the old layout: the CPU
      // animates the mesh from that backup once more.
      RestoreMeshVertices(mesh);
      RevertMeshToOriginalFVF(mesh);
      BackupMeshVertices(mesh);
      // Back in an FVF, the mesh no longer needs the declaration object of the widened layout.
      if (mesh->FVF != 0 && mesh->VertexDeclarationObject) {
        mesh->VertexDeclarationObject->Release();
        mesh->VertexDeclarationObject = nullptr;
      }
    }
    // The last holder takes the shader objects of the mesh's layout with it.
    const bool last = mesh->Effect->Holders <= 1;
    cSpecialEffect::LetGo(mesh->Effect);
    mesh->Effect = nullptr;
    if (last) {
      ReleaseMeshVertexShader(mesh);
      mesh->UsesPixelShader = 0;
    }
    // The flags the effect set go with it unless the mesh holds shaders of its own: a mesh left
    // "using" a pixel shader it does not have would skip its texture stages.
    if (!mesh->VertexShader) mesh->UsesVertexShader = 0;
    if (!mesh->PixelShader) mesh->UsesPixelShader = 0;
    mesh->SkinnedByEffect = 0;  // no effect skins it now: the CPU does again
  }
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
  if (!effect) return false;
  // Held before the mesh lets go of what it had, which may be this same effect.
  effect->Hold();
  if (!PrepareMeshForShader(mesh, stageCount)) {
    --effect->Holders;  // refused: the caller keeps what it passed
    return false;
  }
  mesh->UsesVertexShader = 1;
  mesh->Effect = effect;
  if (mesh->PixelShader) mesh->PixelShader->Release();
  mesh->PixelShader = nullptr;
  mesh->UsesPixelShader = 1;
  RestoreMeshVertices(mesh);
  return true;
}

// The mesh holds a reference of its own to the shader and the declaration it takes.
void SetMeshVertexShader(MeshRecord* mesh, gfx::VertexShader* shader,
                         gfx::VertexDeclaration* declaration, uint32_t stageCount) {
  if (!mesh || !ResetMeshTextureStages(mesh) || !PrepareMeshForShader(mesh, stageCount)) return;
  if (shader) shader->AddRef();
  if (declaration) declaration->AddRef();
  if (mesh->VertexShader) mesh->VertexShader->Release();
  if (mesh->VertexDeclarationObject) mesh->VertexDeclarationObject->Release();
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

// A mesh laid out by a declaration keeps a declaration object of its own layout, so that it
// still draws without the shader.
void ReleaseMeshVertexShader(MeshRecord* mesh) {
  if (!mesh) return;
  mesh->UsesVertexShader = 0;
  if (mesh->VertexShader) mesh->VertexShader->Release();
  if (mesh->VertexDeclarationObject) mesh->VertexDeclarationObject->Release();
  mesh->VertexShader = nullptr;
  mesh->VertexDeclarationObject = nullptr;
  MakeMeshDeclarationObject(mesh);
}

void MakeMeshDeclarationObject(MeshRecord* mesh) {
  if (!mesh || mesh->FVF != 0 || !g_ObjectDevice || mesh->Declaration[0].stream == 0xFF) return;
  gfx::VertexDeclaration* made = nullptr;
  if (gfx::Failed(g_ObjectDevice->CreateVertexDeclaration(mesh->Declaration, &made))) return;
  if (mesh->VertexDeclarationObject) mesh->VertexDeclarationObject->Release();
  mesh->VertexDeclarationObject = made;
}

void SetMeshPixelShader(MeshRecord* mesh, gfx::PixelShader* shader) {
  if (!mesh) return;
  if (shader) shader->AddRef();
  if (mesh->PixelShader) mesh->PixelShader->Release();
  mesh->PixelShader = shader;
  mesh->UsesPixelShader = 1;
}

void ClearMeshPixelShader(MeshRecord* mesh) {
  if (!mesh) return;
  if (mesh->PixelShader) mesh->PixelShader->Release();
  mesh->PixelShader = nullptr;
  mesh->UsesPixelShader = 0;
}

bool SetMeshEffectEx(MeshRecord* mesh, cSpecialEffect* effect, bool prepare) {
  if (!mesh) return false;
  if (!effect) {
    RemoveMeshEffect(mesh);
    return true;
  }
  // An effect wanting more textures from the mesh than it has stages for is refused before the
  // mesh changes: it keeps its effect, shaders and texture stages.
  if (effect->MeshTextureCount > cSpecialEffect::kMaxMeshTextures || effect->TooManyMeshTextures())
    return false;
  if (!AttachMeshEffect(mesh, mesh->TextureStageCount, effect)) return false;
  if (!effect->KeepMesh) effect->NormalsWanted = 1;
  DropMeshBackup(mesh);
  if (!effect->UseEffectMesh(mesh)) {
    RemoveMeshEffect(mesh);
    return false;
  }
  if (prepare) effect->PrepareMesh(mesh);
  std::strncpy(mesh->EffectFileName, effect->File, sizeof(mesh->EffectFileName) - 1);
  mesh->EffectFileName[sizeof(mesh->EffectFileName) - 1] = 0;
  return true;
}

bool SetMeshEffect(MeshRecord* mesh, cSpecialEffect* effect) { return SetMeshEffectEx(mesh, effect, true); }

void ChangeMeshFVF(MeshRecord* mesh, uint32_t fvf) {
  if (!mesh) return;
  DropMeshBackup(mesh);
  ConvertMeshFVF(mesh, fvf);
}

bool SetMeshBumpMapping(MeshRecord* mesh, int32_t image, bool normals) {
  auto* effect = AttachBuiltInEffect<cBumpMapping>(mesh);
  if (!effect) return false;
  if (normals) effect->NormalsWanted = 1;
  PutImageOnStage(mesh, 1, image);
  return FinishBuiltInEffect(mesh, effect, "bump.fx");
}

bool SetMeshCartoonShading(MeshRecord* mesh, int32_t image1, int32_t image2) {
  auto* effect = AttachBuiltInEffect<cCartoonMapping>(mesh);
  if (!effect) return false;
  effect->NormalsWanted = 1;
  PutImageOnStage(mesh, 0, image1);
  PutImageOnStage(mesh, 1, image2);
  return FinishBuiltInEffect(mesh, effect, "cartoon.fx", 0x52);
}

bool SetMeshRainbowShading(MeshRecord* mesh, int32_t image) {
  auto* effect = AttachBuiltInEffect<cRainbowMapping>(mesh);
  if (!effect) return false;
  effect->NormalsWanted = 1;
  PutImageOnStage(mesh, 0, image);
  PutImageOnStage(mesh, 1, image);
  return FinishBuiltInEffect(mesh, effect, "rainbow.fx", 0x12);
}

}  // namespace engine::objects
