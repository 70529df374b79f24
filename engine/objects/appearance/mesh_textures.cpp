/*
 * Grows, fills, copies and clears the texture stages of a mesh. A stage setter first makes sure
 * the stage exists and only then takes a reference to its record, because growing moves the array
 * and would leave an earlier reference dangling. A stage can hold a texture in two ways: Texture
 * is a plain pointer obtained through the image service and dropped by ClearMeshTextureRef, while
 * OwnedTexture is a counted reference that is added when a cube texture is set or a stage is
 * copied.
 */
#include "engine/objects/appearance/mesh_textures.h"

#include <cstring>
#include <new>

#include "engine/objects/appearance/mesh_settings.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/effects/special_effect.h"

namespace engine::objects {

namespace gfx = platform::gfx;

namespace {

void SetStageImage(TextureRecord& stage, int32_t image) {
  stage.ImageNumber = image;
  // Without an image service the number is still kept, but the stage has no texture.
  stage.Texture = g_GetImageTextureFn ? g_GetImageTextureFn(image) : nullptr;
}

// The texture setters grow the stages up to the one they set; a stage no draw binds (past the
// device's samplers) is left alone.
bool GrowStagesTo(MeshRecord* mesh, int32_t stage) {
  // Callers raise a negative stage to 0 first; cast as it is, -1 would become a huge number and be
  // refused.
  return ResizeMeshTextureStages(mesh, uint32_t(stage));
}

}  // namespace

bool ResizeMeshTextureStages(MeshRecord* mesh, uint32_t n) {
  if (!mesh) return false;
  if (mesh->TextureStages && mesh->TextureStageCount > n) return true;
  // Refused before anything is allocated, so the mesh keeps its present stages.
  if (n >= kMaxMeshTextureStages) return false;
  auto* stages = NewTextureStageArray(n + 1);
  if (!stages) return false;
  // The whole new array is constructed, then the old records are copied over its start. Growing
  // from 1 stage to n = 3 makes 4 records: the first is the old one, the other three keep their
  // constructed defaults. The old count is at most n here, so the copy fits.
  for (uint32_t i = 0; i <= n; ++i) ConstructTextureRecord(&stages[i]);
  // The records move: a texture a stage owns stays owned once.
  if (mesh->TextureStages)
    memcpy(stages, mesh->TextureStages, sizeof(TextureRecord) * mesh->TextureStageCount);
  FreeTextureStageArray(mesh->TextureStages);
  mesh->TextureStages = stages;
  mesh->TextureStageCount = n + 1;
  return true;
}

bool ResetMeshTextureStages(MeshRecord* mesh) {
  // Also gives a mesh without stages its stage 0, which the code below indexes, and turns away a
  // null mesh. The records above stage 0 are not reset here.
  if (!ResizeMeshTextureStages(mesh, 0)) return false;
  mesh->UseAlphaFactor = 0;
  mesh->AlphaFactor = 0;
  TextureRecord& stage = mesh->TextureStages[0];
  ReleaseTextureRecord(&stage);
  stage.Stage = 0;
  stage.ColourOperation = gfx::kTopSelectArg1;
  stage.ColourArgument1 = gfx::kTaDiffuse;
  stage.ColourArgument2 = gfx::kTaDiffuse;
  stage.TexCoordMode = 0;
  RemoveMeshEffect(mesh);
  return true;
}

bool SetMeshTexture(MeshRecord* mesh, int32_t stage, int32_t image) {
  if (stage < 0) stage = 0;
  if (!GrowStagesTo(mesh, stage)) return false;
  TextureRecord& record = mesh->TextureStages[stage];
  record.Stage = stage;
  SetStageImage(record, image);
  // Modulating needs a texture to multiply with the diffuse colour. Without one the stage passes
  // the diffuse colour through; SELECTARG1 reads only the first argument, so the second can stay
  // as it is.
  if (record.Texture) {
    record.ColourOperation = gfx::kTopModulate;
    record.ColourArgument1 = gfx::kTaTexture;
    record.ColourArgument2 = gfx::kTaDiffuse;
  } else {
    record.ColourOperation = gfx::kTopSelectArg1;
    record.ColourArgument1 = gfx::kTaDiffuse;
  }
  record.TexCoordMode = 0;
  if (image > 0 && g_GetImageFileNameFn) {
    // The name is taken only if it fits with its terminator; otherwise the record keeps the name
    // it had.
    const char* name = g_GetImageFileNameFn(image);
    if (name && strlen(name) < sizeof(record.Name)) SetRecordName(record.Name, name);
  }
  // A material colour set earlier no longer applies after this; the material setters switch
  // UseMaterial on again, so call them after texturing.
  mesh->UseMaterial = 0;
  return true;
}

bool SetMeshTextureForStage(MeshRecord* mesh, int32_t stage, int32_t image) {
  // Only -1 resets. Any other negative stage goes on to SetMeshTexture, which treats it as stage 0
  // and leaves the effect and alpha factor alone.
  if (stage == -1) {
    if (!ResetMeshTextureStages(mesh)) return false;
    stage = 0;
  }
  return SetMeshTexture(mesh, stage, image);
}

bool SetMeshStageTexture(MeshRecord* mesh, int32_t stage, int32_t operation,
                         int32_t coordinateMode, int32_t image) {
  if (stage < 0) stage = 0;
  if (!GrowStagesTo(mesh, stage)) return false;
  TextureRecord& record = mesh->TextureStages[stage];
  ReleaseTextureRecord(&record);
  record.Stage = stage;
  SetStageImage(record, image);
  record.ColourOperation = operation;
  record.ColourArgument1 = gfx::kTaTexture;
  // The current colour is the result of the stage before, which is what chains this stage onto the
  // others.
  record.ColourArgument2 = gfx::kTaCurrent;
  record.TexCoordMode = coordinateMode;
  return true;
}

bool SetMeshStageCubeTexture(MeshRecord* mesh, int32_t stage, gfx::BaseTexture* texture) {
  if (stage < 0) stage = 0;
  if (!GrowStagesTo(mesh, stage)) return false;
  TextureRecord& record = mesh->TextureStages[stage];
  ReleaseTextureRecord(&record);
  record.Stage = stage;
  // Image number 0 also keeps ReleaseMeshTextures away from this stage, since that deletes
  // negative numbers only.
  record.ImageNumber = 0;
  record.Texture = nullptr;
  record.OwnedTexture = texture;
  // The stage takes a reference of its own; the caller keeps its reference and still has to
  // release it.
  if (texture) texture->AddRef();
  record.ColourOperation = gfx::kTopModulate;
  record.ColourArgument1 = gfx::kTaTexture;
  record.ColourArgument2 = gfx::kTaCurrent;
  record.TexCoordMode = 2;
  return true;
}

void SetMeshColour(MeshRecord* mesh, uint32_t colour) {
  if (!ResetMeshTextureStages(mesh)) return;
  TextureRecord& stage = mesh->TextureStages[0];
  stage.ImageNumber = 0;
  stage.Texture = nullptr;
  stage.ColourOperation = gfx::kTopSelectArg1;
  stage.ColourArgument1 = gfx::kTaDiffuse;
  stage.ColourArgument2 = gfx::kTaDiffuse;
  stage.TexCoordMode = 0;
  mesh->UseMaterial = 1;
  // The defaults come first, because they set the diffuse colour to white and would overwrite the
  // requested one.
  SetDefaultMaterial(&mesh->Material);
  SetColourValueFromARGB(&mesh->Material.diffuse, colour);
}

void SetMeshTextureFilter(MeshRecord* mesh, int32_t stage, int32_t filter) {
  if (!mesh || !mesh->TextureStages || stage < 0 || uint32_t(stage) >= mesh->TextureStageCount)
    return;
  // Added as the 32-bit word the sampler state is, so the largest number wraps, not overflows.
  const int32_t value = int32_t(uint32_t(filter) + 1u);
  mesh->TextureStages[stage].MagFilter = value;
  mesh->TextureStages[stage].MinFilter = value;
}

void SetMeshTextureStageMode(MeshRecord* mesh, int32_t stage, int32_t addressMode,
                             int32_t mipFilter) {
  if (!mesh || !mesh->TextureStages || stage < 0 || uint32_t(stage) >= mesh->TextureStageCount)
    return;
  TextureRecord& record = mesh->TextureStages[stage];
  // One mode serves both directions. The magnification and minification filters are left to
  // SetMeshTextureFilter.
  record.AddressU = addressMode;
  record.AddressV = addressMode;
  record.MipFilter = mipFilter;
}

void SetMeshTextureMode(MeshRecord* mesh, int32_t addressMode, int32_t mipFilter) {
  SetMeshTextureStageMode(mesh, 0, addressMode, mipFilter);
}

// Material ranges draw their own texture: a released one must go from them too.
void ClearMeshTextureRef(MeshRecord* mesh, gfx::BaseTexture* texture) {
  if (!mesh || !texture) return;
  // OwnedTexture is not compared: the stage's own reference keeps such a texture alive.
  for (uint32_t i = 0; mesh->TextureStages && i < mesh->TextureStageCount; ++i)
    if (mesh->TextureStages[i].Texture == texture) mesh->TextureStages[i].Texture = nullptr;
  for (uint32_t i = 0; mesh->MultiMaterials && i < mesh->MultiMaterialCount; ++i)
    if (mesh->MultiMaterials[i].Texture == texture) mesh->MultiMaterials[i].Texture = nullptr;
}

// Only the engine's own images (negative numbers) are deleted, whatever kind the mesh is: a
// program's image stays the program's, even on stage 0 of a mesh with material ranges.
void ReleaseMeshTextures(MeshRecord* mesh) {
  if (!mesh || !mesh->TextureStages || !g_ReleaseImageFn) return;
  // With material ranges only stage 0 is looked at. The second bound in the loop covers such a
  // mesh when it has no stage at all.
  const uint32_t stages = mesh->UsesMultiMaterials ? 1 : mesh->TextureStageCount;
  for (uint32_t i = 0; i < stages && i < mesh->TextureStageCount; ++i) {
    const int32_t image = mesh->TextureStages[i].ImageNumber;
    if (image < 0) g_ReleaseImageFn(image);
  }
}

// A copied stage that owns a texture takes a reference of its own, so each record releases
// its own.
void CopyMeshTextures(MeshRecord* to, const MeshRecord* from) {
  // Copying a mesh onto itself has to stop here, since the loop releases each target record before
  // reading the source record.
  if (!to || !from || to == from || !from->TextureStages || from->TextureStageCount == 0) return;
  // A target without stages of its own (a new copy) is given as many as the source has.
  if (!ResizeMeshTextureStages(to, from->TextureStageCount - 1)) return;
  // Stages the target has beyond the source's count keep their contents.
  for (uint32_t i = 0; i < from->TextureStageCount; ++i) {
    ReleaseTextureRecord(&to->TextureStages[i]);
    to->TextureStages[i] = from->TextureStages[i];
    if (to->TextureStages[i].OwnedTexture) to->TextureStages[i].OwnedTexture->AddRef();
  }
}

void TextureObject(int32_t number, int32_t image) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  // MeshCount can be negative; its magnitude is the number of entries.
  for (int32_t i = 0; object->Meshes && i < (object->MeshCount < 0 ? -object->MeshCount
                                                                      : object->MeshCount);
       ++i)
    if (object->Meshes[i]) SetMeshTextureForStage(object->Meshes[i], -1, image);
  // Reached even if a mesh could not be textured, so the object's flags and the manager's lists
  // follow whatever did change.
  UpdateStencilPhaseFlags(object);
  g_ObjectManager.RequestObjectPoolRefresh(object);
  g_ObjectManager.MarkRenderListDirty();
}

}  // namespace engine::objects
