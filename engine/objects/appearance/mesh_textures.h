// A mesh's texture stages, texture files and effect attachment: growing and resetting the
// stages, putting an image (or a texture the mesh owns) on a stage with the stage's blending set
// for it, loading a model's texture files by name, clearing references to a texture that goes
// away, and attaching effects and shaders. Images are reached only through the image service the
// object module takes at construction.
//
// Files: mesh_textures.cpp (stages), mesh_texture_files.cpp (texture files), mesh_effects.cpp
// (effects and shaders).
#pragma once
#include <cstdint>

#include "engine/objects/records/mesh_records.h"

class cSpecialEffect;

namespace engine::objects {

// ---- Stages (mesh_textures.cpp) -----------------------------------------------------------------
// The device's samplers: a stage past them is never drawn, so no array grows to reach one.
constexpr uint32_t kMaxMeshTextureStages = 16;
// At least n + 1 stages; never shrinks. False when the array cannot grow, or n is not below
// kMaxMeshTextureStages.
bool ResizeMeshTextureStages(MeshRecord* mesh, uint32_t n);
// One stage at least; stage 0 back to SELECTARG1 of the diffuse colour (its image stays); no
// alpha factor, no effect.
bool ResetMeshTextureStages(MeshRecord* mesh);
// Stage -1 means 0. Image 0 (or an image without a texture) leaves the stage on the diffuse
// colour; a texture modulates it.
bool SetMeshTexture(MeshRecord* mesh, int32_t stage, int32_t image);
// Stage -1 resets the stages first and then textures stage 0.
bool SetMeshTextureForStage(MeshRecord* mesh, int32_t stage, int32_t image);
// An extra stage that combines its image with the stages before it by `operation`, with the
// texture coordinates of `coordinateMode` (0 own set, 1 sphere map, 2 cube reflection, 3 set 0).
bool SetMeshStageTexture(MeshRecord* mesh, int32_t stage, int32_t operation,
                         int32_t coordinateMode, int32_t image);
// The stage owns a reference to the cube texture and modulates it by cube reflection.
bool SetMeshStageCubeTexture(MeshRecord* mesh, int32_t stage,
                             platform::gfx::BaseTexture* texture);
// Stage 0 loses its image, texture and effect and draws the material, whose defaults take the
// colour as their diffuse.
void SetMeshColour(MeshRecord* mesh, uint32_t colour);
// Stages that do not exist are left alone. Filters: magnification and minification = filter + 1.
void SetMeshTextureFilter(MeshRecord* mesh, int32_t stage, int32_t filter);
void SetMeshTextureStageMode(MeshRecord* mesh, int32_t stage, int32_t addressMode,
                             int32_t mipFilter);
void SetMeshTextureMode(MeshRecord* mesh, int32_t addressMode, int32_t mipFilter);
// Stage and material-range textures equal to `texture` are dropped (its image goes away).
void ClearMeshTextureRef(MeshRecord* mesh, platform::gfx::BaseTexture* texture);
// A copied stage that owns a texture takes a reference of its own.
void CopyMeshTextures(MeshRecord* to, const MeshRecord* from);
// The images the engine loaded for the mesh (negative numbers) are deleted; the program's own
// images (positive numbers) are left alone.
void ReleaseMeshTextures(MeshRecord* mesh);

// ---- Texture files (mesh_texture_files.cpp) -----------------------------------------------------
// A texture a model names, tried as folder + bare name, folder + bare name with ".dds" for its
// last four characters (names longer than four), the name as given, and the bare name; every
// try is cut to a 260-character path. 0 when none loads.
int32_t FindMeshTextureFile(const char* name, const char* folder, int32_t mode = 0);
// Every stage's (or material range's) texture by its name; the load mode decides what happens to
// the stages and material colours, and stages named with `prefix` (without case) load with image
// mode 0.
void LoadMeshTextures(MeshRecord* mesh, const char* folder, int32_t loadMode,
                      int32_t imageMode = 0, const char* prefix = nullptr);

// ---- Effects and shaders (mesh_effects.cpp) -----------------------------------------------------
bool CheckVertexShaderSupport();
void RemoveMeshEffect(MeshRecord* mesh);
bool PrepareMeshForShader(MeshRecord* mesh, uint32_t stageCount);
bool AttachMeshEffect(MeshRecord* mesh, uint32_t stageCount, cSpecialEffect* effect);
// A null effect removes the mesh's effect. With `prepare` the layout is widened for the effect.
// The mesh holds the effect it takes (see cSpecialEffect::Hold). False when the mesh cannot take
// it: more textures than the mesh's stages (the mesh is left as it was), no vertex shaders, or an
// effect mesh that cannot be used (the mesh is left without effect).
bool SetMeshEffectEx(MeshRecord* mesh, cSpecialEffect* effect, bool prepare);
bool SetMeshEffect(MeshRecord* mesh, cSpecialEffect* effect);
// Drops the vertex backup, then re-lays the vertices in the FVF.
void ChangeMeshFVF(MeshRecord* mesh, uint32_t fvf);
void SetMeshVertexShader(MeshRecord* mesh, platform::gfx::VertexShader* shader,
                         platform::gfx::VertexDeclaration* declaration, uint32_t stageCount);
void ReleaseMeshVertexShader(MeshRecord* mesh);
// A mesh laid out by a declaration (FVF 0) draws through a declaration object of that layout:
// made anew (the old one released) for such a mesh when there is a device, else nothing changes.
void MakeMeshDeclarationObject(MeshRecord* mesh);
void SetMeshPixelShader(MeshRecord* mesh, platform::gfx::PixelShader* shader);
void ClearMeshPixelShader(MeshRecord* mesh);
// The built-in effects "bump.fx", "cartoon.fx" and "rainbow.fx" (a file of that name found by
// the effect search replaces the engine's own text). False when the mesh cannot take them.
bool SetMeshBumpMapping(MeshRecord* mesh, int32_t image, bool normals);
bool SetMeshCartoonShading(MeshRecord* mesh, int32_t image1, int32_t image2);
bool SetMeshRainbowShading(MeshRecord* mesh, int32_t image);

// The object command: every mesh's stage 0 takes the image; the object's stencil roles end and
// it is re-entered in the manager's lists.
void TextureObject(int32_t number, int32_t image);

}  // namespace engine::objects
