// The colour, material and render-setting commands and the mesh setters behind them: what they
// leave in the records. (What the device does with them: object_appearance_draw_test.cpp.)
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/core_data.h"
#include "engine/objects/meshes/mesh_edits.h"
#include "engine/objects/appearance/mesh_settings.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/object_api.h"
#include "engine/objects/appearance/object_appearance.h"
#include "engine/objects/effects/special_effect.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace gfx = platform::gfx;

// Stand-ins for image textures: records only compare the pointers.
gfx::BaseTexture* FakeTexture(int image) {
  // Image 5 becomes address 0x1005, so different images give different pointers. Zero and negative
  // numbers give null, which is how a stage without a texture looks.
  return image > 0 ? reinterpret_cast<gfx::BaseTexture*>(uintptr_t(0x1000 + image)) : nullptr;
}

class ObjectMaterials : public ObjectModuleTest {
 protected:
  // The base fixture goes first, so that nothing it installs can replace the image hooks set here.
  void SetUp() override {
    ObjectModuleTest::SetUp();
    g_GetImageTextureFn = FakeTexture;
    g_GetImageFileNameFn = nullptr;
  }
  // Neither the object nor its mesh array is checked, so the number must name an object that
  // exists and has a mesh.
  static MeshRecord* Mesh(int32_t number) { return ObjectAt(number)->Meshes[0]; }
};

// The comparison is exact, with no tolerance. Expected values must therefore be written as the
// same division the code makes, such as 64 / 255.0f.
bool ColourIs(const gfx::ColorValue& c, float r, float g, float b, float a) {
  return c.r == r && c.g == g && c.b == b && c.a == a;
}

// Everything the colour must undo is first given a value other than the expected one, so that no
// check can pass on a default.
TEST_F(ObjectMaterials, AColourTakesStageZerosTextureAndEffectAndEndsTheStencilRoles) {
  ASSERT_TRUE(MakeBoxObject(1));
  MeshRecord* mesh = Mesh(1);
  ASSERT_TRUE(SetMeshTexture(mesh, 0, 5));
  ASSERT_TRUE(SetMeshTexture(mesh, 1, 6));  // a light map stays
  mesh->Effect = new cSpecialEffect;
  // The hold counts the mesh as the effect's holder, as when an effect is attached.
  mesh->Effect->Hold();
  strcpy(mesh->EffectFileName, "bump.fx");
  mesh->Material.power = 3.0f;
  mesh->Material.specular = {1, 1, 1, 1};
  ObjectAt(1)->CastsShadow = 1;
  // The count matches the one caster set above, so that ending its role leaves none and the
  // stencil phase can fall back to 0.
  core.ShadowCasterCount = 1;
  core.StencilPhase = 1;
  mesh->RepoolRequested = 1;
  // Cleared here so that the 1 expected at the end can only come from the colour command.
  ObjectAt(1)->PoolRefreshRequested = 0;

  // The bytes are alpha 0x80 (128), red 0xFF (255), green 0x40 (64) and blue 0.
  SetObjectColor(1, 0x80FF4000u);
  const TextureRecord& stage0 = mesh->TextureStages[0];
  EXPECT_EQ(stage0.ImageNumber, 0);
  EXPECT_EQ(stage0.Texture, nullptr);
  EXPECT_EQ(stage0.ColourOperation, gfx::kTopSelectArg1);
  EXPECT_EQ(stage0.ColourArgument1, gfx::kTaDiffuse);
  // Only stage 0 is reset; the stages are not cut down, or the light map on stage 1 would be lost.
  EXPECT_EQ(mesh->TextureStageCount, 2u);
  EXPECT_EQ(mesh->TextureStages[1].ImageNumber, 6);
  EXPECT_EQ(mesh->TextureStages[1].Texture, FakeTexture(6));
  EXPECT_EQ(mesh->Effect, nullptr);
  EXPECT_EQ(mesh->EffectFileName[0], 0);
  EXPECT_EQ(mesh->UseMaterial, 1);
  // The defaults with the colour as diffuse (bytes / 255, alpha from the top byte).
  EXPECT_TRUE(ColourIs(mesh->Material.diffuse, 1.0f, 64 / 255.0f, 0.0f, 128 / 255.0f));
  EXPECT_TRUE(ColourIs(mesh->Material.ambient, 1, 1, 1, 1));
  EXPECT_TRUE(ColourIs(mesh->Material.specular, 0, 0, 0, 0));
  // The power of 3 is gone: a colour puts back the whole default material, so a specular power has
  // to be set after it.
  EXPECT_EQ(mesh->Material.power, 10.0f);
  EXPECT_EQ(ObjectAt(1)->CastsShadow, 0);
  EXPECT_EQ(core.StencilPhase, 0);
  EXPECT_EQ(ObjectAt(1)->PoolRefreshRequested, 1);
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(ObjectMaterials, BadNumbersAndInstancesChangeNothing) {
  ASSERT_TRUE(MakeBoxObject(1));
  MakeInstance(2, 1);
  const gfx::Material before = Mesh(1)->Material;
  struct Case {
    int32_t number;
    int error;
  };
  // 0 and 22000001 are refused as numbers (7006), 9 is a usable number without an object (7008),
  // and 2 is an instance, which is passed over without an error.
  for (const Case& c : {Case{0, 7006}, Case{22000001, 7006}, Case{9, 7008}, Case{2, 0}}) {
    SCOPED_TRACE(c.number);
    ApiSetObjectColor(c.number, 0xFFFF0000u);
    ApiSetObjectSpecularPower(c.number, 50.0f);
    ApiSetObjectAmbient(c.number, 0);
    // Taking the error also clears it: the instance's case expects 0 right after the 7008 of the
    // case before.
    EXPECT_EQ(TakeError(), c.error);
  }
  // Object 1 is the source of instance 2, so this is the mesh that a command on the instance would
  // have changed by mistake.
  EXPECT_EQ(memcmp(&Mesh(1)->Material, &before, sizeof(before)), 0);
  EXPECT_EQ(Mesh(1)->Ambient, 1);
}

TEST_F(ObjectMaterials, SpecularPowerAndAmbientReachEveryMesh) {
  ASSERT_TRUE(MakeBoxObject(1));
  ApiSetObjectSpecularPower(1, 255.0f);
  EXPECT_EQ(Mesh(1)->Material.power, 255.0f);
  EXPECT_EQ(Mesh(1)->UseMaterial, 1);
  // Only 1 means on. It comes last so that it has to switch ambient back on from off.
  for (int value : {0, 2, 1}) {
    ApiSetObjectAmbient(1, value);
    EXPECT_EQ(Mesh(1)->Ambient, value == 1 ? 1 : 0) << value;
  }
}

TEST_F(ObjectMaterials, BrightnessWritesTheGreyIntoVertexColoursOrElseTheMaterial) {
  MeshRecord* coloured = NewMeshRecord();
  // 0x152 is the 0x112 layout used below with the diffuse bit 0x40 added, so each vertex has a
  // colour of its own.
  ASSERT_TRUE(AllocateMeshForFVF(coloured, 0x152, 3, 0));
  SetMeshBrightness(coloured, 0.5f);
  VertexComponentOffsets table;
  ASSERT_TRUE(BuildMeshOffsetTable(coloured, table));
  for (uint32_t n = 0; n < 3; ++n) {
    uint32_t colour;
    // The offset table counts in four-byte values while VertexSize is in bytes, hence the factor 4
    // on the offset alone.
    memcpy(&colour, coloured->Vertices + n * coloured->VertexSize + table[kOffsetDiffuse] * 4, 4);
    // 0.5 * 255 is 127.5, cut to 127 (0x7F), and the same byte goes into all four channels, alpha
    // included.
    EXPECT_EQ(colour, 0x7F7F7F7Fu);
  }
  EXPECT_EQ(coloured->VerticesChanged, 1);
  EXPECT_EQ(coloured->UseMaterial, 0);
  // 7 * 255 is 1785, which has to be held at 255 or it would spill into the neighbouring channels.
  SetMeshBrightness(coloured, 7.0f);  // the bytes stay bytes
  uint32_t colour;
  memcpy(&colour, coloured->Vertices + table[kOffsetDiffuse] * 4, 4);
  EXPECT_EQ(colour, 0xFFFFFFFFu);
  DeleteMeshRecord(coloured);

  MeshRecord* plain = NewMeshRecord();
  ASSERT_TRUE(AllocateMeshForFVF(plain, 0x112, 3, 0));
  plain->Material.specular = {1, 1, 1, 1};
  // Without vertex colours the grey goes to diffuse and ambient. Alpha stays 1 here, unlike in the
  // vertex bytes, and the specular colour set above is cleared.
  SetMeshBrightness(plain, 0.25f);
  EXPECT_EQ(plain->UseMaterial, 1);
  EXPECT_TRUE(ColourIs(plain->Material.diffuse, 0.25f, 0.25f, 0.25f, 1.0f));
  EXPECT_TRUE(ColourIs(plain->Material.ambient, 0.25f, 0.25f, 0.25f, 1.0f));
  EXPECT_TRUE(ColourIs(plain->Material.specular, 0, 0, 0, 0));
  DeleteMeshRecord(plain);
}

TEST_F(ObjectMaterials, MeshSettersStoreTheirValues) {
  MeshRecord* mesh = NewMeshRecord();
  mesh->CullMode = 3;
  // Zero and negative modes only switch culling off; a positive mode switches it on and is stored.
  SetMeshCullMode(mesh, 0);  // off, the mode kept
  EXPECT_EQ(mesh->Culling, 0);
  EXPECT_EQ(mesh->CullMode, 3);
  SetMeshCullMode(mesh, -4);
  EXPECT_EQ(mesh->CullMode, 3);
  SetMeshCullMode(mesh, 2);
  EXPECT_EQ(mesh->Culling, 1);
  EXPECT_EQ(mesh->CullMode, 2);

  SetMeshBlending(mesh, true, 4);
  SetMeshBlending(mesh, false, -1);  // the switch only
  EXPECT_EQ(mesh->Blending, 0);
  EXPECT_EQ(mesh->BlendMode, 4);

  // 50 percent of 255 is 127.5, cut to 127 (0x7F) and put in the top byte with the other three
  // left at zero.
  SetMeshTransparencyFactor(mesh, 50.0f);
  EXPECT_EQ(mesh->AlphaFactor, 0x7F000000u);
  EXPECT_EQ(mesh->UseAlphaFactor, 1);
  SetMeshTransparencyFactor(mesh, 100.0f);  // off; the value stays
  EXPECT_EQ(mesh->UseAlphaFactor, 0);
  EXPECT_EQ(mesh->AlphaFactor, 0x7F000000u);
  // Below zero is held at 0 percent, where a negative value would not fit the byte.
  SetMeshTransparencyFactor(mesh, -20.0f);
  EXPECT_EQ(mesh->AlphaFactor, 0u);

  SetMeshZBias(mesh, true, 1.5f, -2.0f);
  EXPECT_EQ(mesh->DepthBiasOn, 1);
  EXPECT_EQ(mesh->SlopeScaleBias, 1.5f);
  EXPECT_EQ(mesh->DepthBias, -2.0f);
  HideMesh(mesh);
  EXPECT_EQ(mesh->Visible, 0);

  gfx::Material defaults;
  SetDefaultMaterial(&defaults);
  EXPECT_TRUE(ColourIs(defaults.diffuse, 1, 1, 1, 1));
  EXPECT_TRUE(ColourIs(defaults.emissive, 0, 0, 0, 0));
  EXPECT_EQ(defaults.power, 10.0f);
  DeleteMeshRecord(mesh);
}

TEST_F(ObjectMaterials, MaterialColoursGoToTheRangesWhenAMeshHasThem) {
  MeshRecord* mesh = NewMeshRecord();
  // A copy of the mesh's own material, to show that the setters write to the ranges instead of it
  // and not to both.
  const gfx::Material own = mesh->Material;
  mesh->MultiMaterials = new MultiMaterialRecord[2]();
  mesh->MultiMaterialCount = 2;
  mesh->UsesMultiMaterials = 1;
  SetMeshDiffuseMaterial(mesh, 0xFF0000FFu);
  SetMeshSpecularMaterial(mesh, 0xFFFF0000u);
  SetMeshEmissiveMaterial(mesh, 0x00000000u);
  SetMeshAmbientMaterial(mesh, 0xFF00FF00u);
  SetMeshSpecularPower(mesh, 20.0f);
  EXPECT_EQ(memcmp(&mesh->Material, &own, sizeof(own)), 0);
  for (int i = 0; i < 2; ++i) {
    const gfx::Material& m = mesh->MultiMaterials[i].Material;
    EXPECT_TRUE(ColourIs(m.diffuse, 0, 0, 1, 1));
    EXPECT_TRUE(ColourIs(m.specular, 1, 0, 0, 1));
    EXPECT_TRUE(ColourIs(m.ambient, 0, 1, 0, 1));
    EXPECT_EQ(m.power, 20.0f);
  }
  EXPECT_EQ(mesh->UseMaterial, 1);

  // The transparency factor hands the mesh material to every range.
  mesh->Material.power = 99.0f;
  // The ranges had a power of 20, so 99 can only have come from the mesh material.
  SetMeshTransparencyFactor(mesh, 10.0f);
  EXPECT_EQ(mesh->MultiMaterials[1].Material.power, 99.0f);
  DeleteMeshRecord(mesh);
}

TEST_F(ObjectMaterials, CopiedSettingsLeaveTheEffectFlagWithItsEffect) {
  MeshRecord* from = NewMeshRecord();
  MeshRecord* to = NewMeshRecord();
  from->Wireframe = 1;
  from->Lighting = 0;
  from->ZWrite = 0;
  from->AlphaReference = 207;
  from->MipMapBias = -0.5f;
  from->Material.power = 42.0f;
  // The two meshes have different numbers of ranges on purpose. The count and the switch must stay
  // the destination's own: a copied count of 3 would reach past its array of one.
  from->MultiMaterials = new MultiMaterialRecord[3]();
  from->MultiMaterialCount = 3;
  from->UsesMultiMaterials = 1;
  to->Effect = new cSpecialEffect;  // the destination's own effect
  to->Effect->Hold();
  to->MultiMaterials = new MultiMaterialRecord[1]();
  to->MultiMaterialCount = 1;

  CopyMeshRenderSettings(to, from);
  EXPECT_EQ(to->Wireframe, 1);
  EXPECT_EQ(to->Lighting, 0);
  EXPECT_EQ(to->ZWrite, 0);
  EXPECT_EQ(to->AlphaReference, 207u);
  EXPECT_EQ(to->MipMapBias, -0.5f);
  EXPECT_EQ(to->Material.power, 42.0f);
  EXPECT_EQ(to->Effect->Holders, 1);  // so its own effect is still deleted with it
  EXPECT_EQ(to->MultiMaterialCount, 1u);
  EXPECT_EQ(to->UsesMultiMaterials, 0);
  // The destination's range takes the source's mesh material, not one of the source's ranges.
  EXPECT_EQ(to->MultiMaterials[0].Material.power, 42.0f);
  DeleteMeshRecord(from);
  DeleteMeshRecord(to);
}

}  // namespace
