// A mesh's render settings and material: setters that only store a value in the mesh (the
// drawing code turns them into device states when it draws the mesh), the colour and material
// helpers, and the copy of one mesh's settings to another.
#pragma once
#include <cstdint>

#include "engine/objects/records/mesh_records.h"

namespace engine::objects {

void SetMeshWireframe(MeshRecord* mesh, bool on);
void SetMeshTransparency(MeshRecord* mesh, bool on);
void SetMeshAlphaReference(MeshRecord* mesh, uint32_t reference);
void SetMeshCull(MeshRecord* mesh, bool on);
// 0 or below turns culling off and keeps the mode; 2 culls counter-clockwise, 3 clockwise.
void SetMeshCullMode(MeshRecord* mesh, int32_t mode);
void SetMeshZRead(MeshRecord* mesh, bool on);
void SetMeshZWrite(MeshRecord* mesh, bool on);
void SetMeshZBias(MeshRecord* mesh, bool on, float slope, float bias);
void SetMeshLight(MeshRecord* mesh, bool on);
void SetMeshFog(MeshRecord* mesh, bool on);
void SetMeshAmbient(MeshRecord* mesh, bool on);
void HideMesh(MeshRecord* mesh);
void ShowMesh(MeshRecord* mesh);
// Mode -1 keeps the mesh's blend mode.
void SetMeshBlending(MeshRecord* mesh, bool on, int32_t mode);

// Diffuse and ambient white, specular and emissive black, power 10.
void SetDefaultMaterial(platform::gfx::Material* material);
void SetColourValueFromARGB(platform::gfx::ColorValue* colour, uint32_t argb);
// Each puts the colour into every material range when the mesh has any, else into the mesh's
// own material, and makes the mesh draw with its material.
void SetMeshDiffuseMaterial(MeshRecord* mesh, uint32_t argb);
void SetMeshAmbientMaterial(MeshRecord* mesh, uint32_t argb);
void SetMeshSpecularMaterial(MeshRecord* mesh, uint32_t argb);
void SetMeshEmissiveMaterial(MeshRecord* mesh, uint32_t argb);
void SetMeshSpecularPower(MeshRecord* mesh, float power);
// Below 100 percent the mesh's alpha is scaled by the factor; 100 or more switches it off.
void SetMeshTransparencyFactor(MeshRecord* mesh, float percent);
void CopyMaterialToMultiMaterials(MeshRecord* mesh);
// The render switches and material of `from` (not its stages, effect, shaders, material ranges
// or vertex frames, which stay the destination's own).
void CopyMeshRenderSettings(MeshRecord* to, const MeshRecord* from);

}  // namespace engine::objects
