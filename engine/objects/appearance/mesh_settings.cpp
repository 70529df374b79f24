/*
 * Stores render switches and material values in a mesh record; no device call is made here, and
 * the mesh setters ignore a null mesh. The colour setters funnel through one template that writes
 * either the material ranges or, when there are none, the mesh's own material.
 * CopyMaterialToMultiMaterials spreads the mesh's own material over the ranges; a transparency
 * factor below 100 percent and the settings copy both end with it, so colours meant for the ranges
 * have to be set after those calls.
 */
#include "engine/objects/appearance/mesh_settings.h"

namespace engine::objects {

namespace gfx = platform::gfx;

namespace {

// The material ranges a mesh really holds.
uint32_t MaterialRangeCount(const MeshRecord* mesh) {
  // The count only holds together with the array: without one it reads as 0, so loops over the
  // ranges never index a null pointer.
  return mesh->MultiMaterials ? mesh->MultiMaterialCount : 0;
}

// `field` picks one colour of a material; it is set in every range, else in the mesh material.
template <class Field>
void SetMaterialColour(MeshRecord* mesh, uint32_t argb, Field field) {
  if (!mesh) return;
  mesh->UseMaterial = 1;
  gfx::ColorValue colour;
  SetColourValueFromARGB(&colour, argb);
  const uint32_t ranges = MaterialRangeCount(mesh);
  if (ranges == 0) {
    field(mesh->Material) = colour;
    return;
  }
  // With ranges present the mesh's own material keeps its old colour.
  for (uint32_t i = 0; i < ranges; ++i) field(mesh->MultiMaterials[i].Material) = colour;
}

}  // namespace

void SetMeshWireframe(MeshRecord* mesh, bool on) {
  if (mesh) mesh->Wireframe = on;
}
void SetMeshTransparency(MeshRecord* mesh, bool on) {
  if (mesh) mesh->Transparency = on;
}
void SetMeshAlphaReference(MeshRecord* mesh, uint32_t reference) {
  if (mesh) mesh->AlphaReference = reference;
}
void SetMeshCull(MeshRecord* mesh, bool on) {
  if (mesh) mesh->Culling = on;
}
void SetMeshCullMode(MeshRecord* mesh, int32_t mode) {
  if (!mesh) return;
  // CullMode is left as it was, so a later SetMeshCull(mesh, true) culls with the earlier winding
  // again.
  if (mode <= 0) {
    mesh->Culling = 0;
    return;
  }
  mesh->CullMode = mode;
  mesh->Culling = 1;
}
void SetMeshZRead(MeshRecord* mesh, bool on) {
  if (mesh) mesh->ZRead = on;
}
void SetMeshZWrite(MeshRecord* mesh, bool on) {
  if (mesh) mesh->ZWrite = on;
}
void SetMeshZBias(MeshRecord* mesh, bool on, float slope, float bias) {
  if (!mesh) return;
  mesh->DepthBiasOn = on;
  mesh->SlopeScaleBias = slope;
  mesh->DepthBias = bias;
}
void SetMeshLight(MeshRecord* mesh, bool on) {
  if (mesh) mesh->Lighting = on;
}
void SetMeshFog(MeshRecord* mesh, bool on) {
  if (mesh) mesh->Fog = on;
}
void SetMeshAmbient(MeshRecord* mesh, bool on) {
  if (mesh) mesh->Ambient = on;
}
void HideMesh(MeshRecord* mesh) {
  if (mesh) mesh->Visible = 0;
}
void ShowMesh(MeshRecord* mesh) {
  if (mesh) mesh->Visible = 1;
}
void SetMeshBlending(MeshRecord* mesh, bool on, int32_t mode) {
  if (!mesh) return;
  mesh->Blending = on;
  if (mode != -1) mesh->BlendMode = mode;
}

void SetDefaultMaterial(gfx::Material* material) {
  material->diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  material->ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  material->specular = {0.0f, 0.0f, 0.0f, 0.0f};
  material->emissive = {0.0f, 0.0f, 0.0f, 0.0f};
  material->power = 10.0f;
}

void SetColourValueFromARGB(gfx::ColorValue* colour, uint32_t argb) {
  // The bytes run alpha, red, green, blue from the top: 0x80FF4000 gives r 1.0, g 64/255 = 0.25, b
  // 0 and a 128/255 = 0.5.
  colour->r = float((argb >> 16) & 0xFF) / 255.0f;
  colour->g = float((argb >> 8) & 0xFF) / 255.0f;
  colour->b = float(argb & 0xFF) / 255.0f;
  colour->a = float((argb >> 24) & 0xFF) / 255.0f;
}

void SetMeshDiffuseMaterial(MeshRecord* mesh, uint32_t argb) {
  // The lambda has to name a reference as its return type; a deduced type would return a copy, and
  // the assignment in SetMaterialColour would be lost.
  SetMaterialColour(mesh, argb, [](gfx::Material& m) -> gfx::ColorValue& { return m.diffuse; });
}
void SetMeshAmbientMaterial(MeshRecord* mesh, uint32_t argb) {
  SetMaterialColour(mesh, argb, [](gfx::Material& m) -> gfx::ColorValue& { return m.ambient; });
}
void SetMeshSpecularMaterial(MeshRecord* mesh, uint32_t argb) {
  SetMaterialColour(mesh, argb, [](gfx::Material& m) -> gfx::ColorValue& { return m.specular; });
}
void SetMeshEmissiveMaterial(MeshRecord* mesh, uint32_t argb) {
  SetMaterialColour(mesh, argb, [](gfx::Material& m) -> gfx::ColorValue& { return m.emissive; });
}

void SetMeshSpecularPower(MeshRecord* mesh, float power) {
  if (!mesh) return;
  mesh->UseMaterial = 1;
  const uint32_t ranges = MaterialRangeCount(mesh);
  if (ranges == 0) mesh->Material.power = power;
  for (uint32_t i = 0; i < ranges; ++i) mesh->MultiMaterials[i].Material.power = power;
}

void SetMeshTransparencyFactor(MeshRecord* mesh, float percent) {
  if (!mesh) return;
  // Written as a negated comparison so that a NaN also switches the factor off instead of reaching
  // the integer conversion below.
  if (!(percent < 100.0f)) {
    mesh->UseAlphaFactor = 0;
    return;
  }
  // A negative percent is no alpha at all (and never a negative byte).
  const float level = percent > 0.0f ? percent : 0.0f;
  // The factor sits in the top byte with the colour bytes 0: 50 percent gives 127.5, cut to 127,
  // stored as 0x7F000000.
  mesh->AlphaFactor = uint32_t(level / 100.0f * 255.0f) << 24;
  mesh->UseAlphaFactor = 1;
  // This replaces the whole material of each range, colours and power included, not just its
  // alpha.
  CopyMaterialToMultiMaterials(mesh);
}

void CopyMaterialToMultiMaterials(MeshRecord* mesh) {
  if (!mesh) return;
  for (uint32_t i = 0; i < MaterialRangeCount(mesh); ++i)
    mesh->MultiMaterials[i].Material = mesh->Material;
}

// The effect stays with its holders: render settings copy no effect.
void CopyMeshRenderSettings(MeshRecord* to, const MeshRecord* from) {
  if (!to || !from) return;
  to->UseAlphaFactor = from->UseAlphaFactor;
  to->Ambient = from->Ambient;
  to->Culling = from->Culling;
  to->Fog = from->Fog;
  to->Blending = from->Blending;
  to->Lighting = from->Lighting;
  to->UsesPixelShader = from->UsesPixelShader;
  to->SkinnedByEffect = from->SkinnedByEffect;
  to->Transparency = from->Transparency;
  to->UseMaterial = from->UseMaterial;
  to->Material = from->Material;
  to->UsesVertexShader = from->UsesVertexShader;
  to->Wireframe = from->Wireframe;
  to->DepthBiasOn = from->DepthBiasOn;
  to->ZRead = from->ZRead;
  to->ZWrite = from->ZWrite;
  to->AlphaFactor = from->AlphaFactor;
  to->AlphaReference = from->AlphaReference;
  to->MipMapBias = from->MipMapBias;
  to->DepthBias = from->DepthBias;
  to->SlopeScaleBias = from->SlopeScaleBias;
  // The coverage class and the area value the static world keeps in a mesh.
  to->StaticWorldWork.Values[0] = from->StaticWorldWork.Values[0];
  to->StaticWorldWork.Values[1] = from->StaticWorldWork.Values[1];
  // Has to follow the assignment of Material above: it is the newly copied material that goes into
  // the destination's own ranges. The source's range materials are not read.
  CopyMaterialToMultiMaterials(to);
}

}  // namespace engine::objects
