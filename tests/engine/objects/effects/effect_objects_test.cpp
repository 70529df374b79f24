// Effects on objects: the parameters the engine fills by semantic, drawing with an effect's
// passes, the layout an effect widens and gives back, sharing and deleting table effects, the
// parameter checklist, the built-in effects, the file search and the patched copy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/objects/effects/effect_records.h"
#include "engine/objects/meshes/mesh_declaration.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/files/model_files.h"
#include "engine/objects/animation/vertex_animation.h"
#include "tests/engine/objects/engine_fixture.h"
#include "tests/engine/objects/object_test_support.h"
#include "tests/support/null_device.h"
#include "platform/gfxutil/maths.h"

namespace objects_test {
namespace {

namespace gu = platform::gfxutil;

// A flat colour where the quad is, placed by the matrix the engine fills.
const char* kFlatEffect = R"(float4x4 Wvp : WorldViewProjection;
float4 Colour = {0.0, 1.0, 0.0, 1.0};
float4 VS(float4 p : POSITION) : POSITION { return mul(p, Wvp); }
float4 PS() : COLOR { return Colour; }
technique T { pass P { CullMode = None; VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

// Every matrix and vector the engine fills, and inputs that widen the layout.
const char* kSemanticsEffect = R"(float4x4 W : WORLD;
float4x4 Wvp : WORLDVIEWPROJECTION;
float4x4 WvpT : WorldViewProjectionTranspose;
float4x4 Wi : WorldInverse;
float4 Eye : CameraPosition;
float4 Light : DirectionaLight;
float Radius : MeshRadius;
float Loose = 2;
float4 Tint;
texture Map < string ResourceName = "none.bmp"; >;
sampler2D MapSampler = sampler_state { Texture = <Map>; };
struct VIn { float4 p : POSITION; float3 n : NORMAL; float2 uv : TEXCOORD0; float3 t : TANGENT; float3 b : BINORMAL; float4 c : COLOR0; };
struct VOut { float4 p : POSITION; float4 c : TEXCOORD0; float2 uv : TEXCOORD1; };
VOut VS(VIn i) {
  VOut o;
  o.p = mul(i.p, Wvp) + mul(float4(i.t + i.b + i.n, 0), W) * 0.0 + mul(i.p, Wi) * 0.0 + mul(i.p, WvpT) * 0.0;
  o.c = i.c * Tint + Eye * 0.0 + Light * 0.0 + Radius * Loose * 0.0;
  o.uv = i.uv;
  return o;
}
float4 PS(float4 c : TEXCOORD0, float2 uv : TEXCOORD1) : COLOR { return c * tex2D(MapSampler, uv); }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

class EffectObjectsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("korvex-fxobj-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    EngineTest::TearDown();
    FreeEffectTable();
    std::filesystem::remove_all(folder_);
  }
  std::string Write(const std::string& name, const char* text) {
    const std::filesystem::path path = folder_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  void LoadTableEffect(int number, const char* text, const char* name = "fx.fx") {
    ApiLoadEffect(Write(name, text).c_str(), number, 0);
    ASSERT_NE(TableEffect(number), nullptr) << (g_EffectErrorText ? g_EffectErrorText : "");
  }
  // A quad facing the camera whose u runs along x and v down y (FVF 0x112).
  static MeshRecord* MakeMappedQuad(int32_t number, float h) {
    MeshRecord* mesh = MakeFacingQuad(number, h);
    if (!mesh) return nullptr;
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
      float* v = reinterpret_cast<float*>(mesh->Vertices + i * mesh->VertexSize);
      v[6] = uv[i][0];
      v[7] = uv[i][1];
    }
    RenewObjectMeshBackups(ObjectAt(number));  // effects start from the backup
    return mesh;
  }
  std::filesystem::path folder_;
};

TEST_F(EffectObjectsTest, SemanticsAreFilledEveryDrawAndTransposedOnRequest) {
  LoadTableEffect(1, kSemanticsEffect);
  cSpecialEffect* effect = TableEffect(1);
  const gu::Effect& fx = *effect->Compiled;
  EXPECT_EQ(effect->Matrices[cSpecialEffect::kWorld], fx.ParameterByName("W"));
  EXPECT_EQ(effect->Matrices[cSpecialEffect::kWorldViewProjection], fx.ParameterByName("Wvp"));
  EXPECT_EQ(effect->Vectors[cSpecialEffect::kLightDirection], fx.ParameterByName("Light"));
  EXPECT_EQ(effect->Scalars[cSpecialEffect::kMeshRadius], fx.ParameterByName("Radius"));
  EXPECT_EQ(effect->MeshTextureCount, 1);
  EXPECT_TRUE(effect->NeedsTangent && effect->NeedsBinormal && effect->NeedsDiffuse && effect->NeedsNormal);

  MeshRecord* mesh = MakeMappedQuad(2, 5.0f);
  ASSERT_NE(mesh, nullptr);
  ApiPositionObject(2, 3.0f, 0.0f, 0.0f);
  ApiSync();
  gfx::Matrix w, v, p, wv, wvp;
  g_ObjectDevice->GetTransform(gfx::kTsView, &v);
  g_ObjectDevice->GetTransform(gfx::kTsProjection, &p);
  gu::MatrixTranslation(&w, 3.0f, 0.0f, 0.0f);
  g_ObjectDevice->SetTransform(gfx::kTsWorld, &w);
  gu::MatrixMultiply(&wvp, gu::MatrixMultiply(&wv, &w, &v), &p);
  auto read = [&](const char* name) {
    gfx::Matrix m;
    fx.GetFloatArray(fx.ParameterByName(name), &m._11, 16);
    return m;
  };
  auto near = [](const gfx::Matrix& a, const gfx::Matrix& b) {
    for (int i = 0; i < 16; ++i)
      if (std::fabs((&a._11)[i] - (&b._11)[i]) > 1e-4f * (1.0f + std::fabs((&b._11)[i]))) return false;
    return true;
  };
  gfx::Matrix transposed;
  gu::MatrixTranspose(&transposed, &wvp);
  for (int flag : {0, 1}) {
    effect->Transpose = uint8_t(flag);
    ASSERT_EQ(effect->Apply(mesh), 1u);
    effect->End();
    EXPECT_TRUE(near(read("Wvp"), flag ? transposed : wvp)) << flag;
    EXPECT_TRUE(near(read("WvpT"), flag ? wvp : transposed)) << flag;
  }
  float radius = 0;
  fx.GetFloatArray(fx.ParameterByName("Radius"), &radius, 1);
  EXPECT_FLOAT_EQ(radius, mesh->Bounds.Radius);

  // A value the program sets is no longer overwritten by the engine.
  ApiSetEffectParameterFloat(1, "Radius", 42.0f);
  EXPECT_EQ(effect->Scalars[cSpecialEffect::kMeshRadius], cSpecialEffect::kNoHandle);
  effect->Apply(mesh);
  effect->End();
  fx.GetFloatArray(fx.ParameterByName("Radius"), &radius, 1);
  EXPECT_FLOAT_EQ(radius, 42.0f);
}

TEST_F(EffectObjectsTest, AnObjectDrawsThroughItsEffectAndDrawsPlainlyAgainWithoutIt) {
  LoadTableEffect(1, kFlatEffect);
  MeshRecord* mesh = MakeMappedQuad(1, 10.0f);
  ASSERT_NE(mesh, nullptr);
  mesh->UseMaterial = 1;
  mesh->Material = {};
  mesh->Material.diffuse = {0.0f, 0.0f, 1.0f, 1.0f};
  mesh->Material.ambient = {0.0f, 0.0f, 1.0f, 1.0f};
  ApiSetObjectEffect(1, 1);
  ASSERT_EQ(g_EngineError, 0);
  EXPECT_EQ(mesh->Effect, g_Effects[1]->Effect);
  EXPECT_EQ(mesh->Effect->Holders, 2);  // the table and the mesh
  ApiSync();
  const Rgb background = Pixel(5, 5);
  EXPECT_TRUE(ColourNear(Pixel(320, 240), {0, 255, 0}));
  EXPECT_NE(background.g, 255);
  // The effect's pass turned culling off; the state the object manager keeps is back after it.
  uint32_t cull = 0;
  g_ObjectDevice->GetRenderState(gfx::kRsCullMode, &cull);
  EXPECT_NE(cull, uint32_t(gfx::kCullNone));

  ApiSetEffectParameterVector(1, "Colour", 0);  // a vector that does not exist is zero
  ApiSetObjectEffect(1, 0);
  EXPECT_EQ(mesh->Effect, nullptr);
  EXPECT_EQ(mesh->EffectFileName[0], 0);
  ApiSync();
  const Rgb plain = Pixel(320, 240);
  EXPECT_EQ(plain.g, 0);
  EXPECT_GT(plain.b, 100);
}

TEST_F(EffectObjectsTest, TheLayoutIsWidenedForTheShadersAndGivenBack) {
  LoadTableEffect(1, kSemanticsEffect);
  MeshRecord* mesh = MakeMappedQuad(1, 5.0f);
  ASSERT_NE(mesh, nullptr);
  ApiSetObjectEffect(1, 1);
  ASSERT_EQ(g_EngineError, 0);
  EXPECT_EQ(mesh->FVF, 0u);
  EXPECT_EQ(mesh->SavedFVF, 0x112u);
  ASSERT_NE(mesh->VertexDeclarationObject, nullptr);
  int tangent = -1, binormal = -1, colour = -1, normal = -1;
  for (uint32_t i = 0; mesh->Declaration[i].stream != 0xFF; ++i) {
    const gfx::VertexElement& e = mesh->Declaration[i];
    if (e.usage == gfx::kDeclUsageTangent) tangent = e.offset;
    if (e.usage == gfx::kDeclUsageBinormal) binormal = e.offset;
    if (e.usage == gfx::kDeclUsageColor) colour = e.offset;
    if (e.usage == gfx::kDeclUsageNormal) normal = e.offset;
  }
  ASSERT_GE(tangent, 0);
  ASSERT_GE(binormal, 0);
  ASSERT_GE(colour, 0);
  ASSERT_EQ(normal, 12);
  EXPECT_EQ(mesh->VertexSize, 32u + 4u + 12u + 12u);
  for (uint32_t v = 0; v < mesh->VertexCount; ++v) {
    const uint8_t* vertex = mesh->Vertices + v * mesh->VertexSize;
    float t[3], b[3];
    uint32_t c;
    std::memcpy(t, vertex + tangent, 12);
    std::memcpy(b, vertex + binormal, 12);
    std::memcpy(&c, vertex + colour, 4);
    // u grows along +x, v along -y: the tangent frame follows the texture.
    EXPECT_NEAR(t[0], 1.0f, 1e-4f) << v;
    EXPECT_NEAR(b[1], -1.0f, 1e-4f) << v;
    EXPECT_EQ(c, 0xFFFFFFFFu) << v;
  }
  ApiSync();
  EXPECT_EQ(g_EngineError, 0);

  ApiSetObjectEffect(1, 0);
  EXPECT_EQ(mesh->FVF, 0x112u);
  EXPECT_EQ(mesh->VertexSize, 32u);
  EXPECT_EQ(mesh->VertexDeclarationObject, nullptr);
  const float* first = reinterpret_cast<const float*>(mesh->Vertices);
  EXPECT_FLOAT_EQ(first[0], -5.0f);
  EXPECT_FLOAT_EQ(first[5], -1.0f);  // the normal survives both ways
}

TEST_F(EffectObjectsTest, RebuildAddsOnlyWhatIsMissingAndWritesTheStrongestBones) {
  // A layout with every component already: nothing is added, the vertices keep their values.
  MeshRecord* full = MakeMappedQuad(1, 1.0f);
  ASSERT_NE(full, nullptr);
  RebuildMeshDeclaration(full, true, true, true, false, false);
  const uint32_t widened = full->VertexSize;
  std::vector<uint8_t> before(full->Vertices, full->Vertices + full->VertexCount * full->VertexSize);
  RebuildMeshDeclaration(full, true, true, true, false, false);
  EXPECT_EQ(full->VertexSize, widened);
  EXPECT_EQ(std::vector<uint8_t>(full->Vertices, full->Vertices + before.size()), before);

  // Bones: two more float4 sets, the four strongest of five influences, strongest first.
  MeshRecord* mesh = MakeMappedQuad(2, 1.0f);
  ASSERT_NE(mesh, nullptr);
  mesh->BoneCount = 5;
  mesh->Bones = new BoneRecord[5];
  const float weights[5] = {0.1f, 0.3f, 0.05f, 0.4f, 0.15f};
  for (uint32_t b = 0; b < 5; ++b) {
    ConstructBoneRecord(&mesh->Bones[b]);
    mesh->Bones[b].InfluenceCount = 1;
    mesh->Bones[b].VertexIndices = new uint32_t[1]{0};
    mesh->Bones[b].Weights = new float[1]{weights[b]};
  }
  const uint32_t size = mesh->VertexSize;
  RebuildMeshDeclaration(mesh, false, false, false, false, true);
  ASSERT_EQ(mesh->VertexSize, size + 32);
  EXPECT_EQ(mesh->SkinnedByEffect, 1);
  float bones[8];
  std::memcpy(bones, mesh->Vertices + size, sizeof(bones));
  const float expected[8] = {0.4f, 0.3f, 0.15f, 0.1f, 3, 1, 4, 0};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(bones[i], expected[i]) << i;

  // An effect that keeps the mesh leaves the layout alone but takes the backup anew.
  LoadTableEffect(1, kSemanticsEffect);
  TableEffect(1)->KeepMesh = 1;
  MeshRecord* kept = MakeMappedQuad(3, 1.0f);
  ASSERT_NE(kept, nullptr);
  ApiSetObjectEffect(3, 1);
  EXPECT_EQ(kept->FVF, 0x112u);
  EXPECT_NE(kept->BackupVertices, nullptr);
  EXPECT_EQ(kept->Effect, TableEffect(1));
}

TEST_F(EffectObjectsTest, ATableEffectIsSharedAndDeletingItLeavesEveryMeshWithout) {
  LoadTableEffect(1, kFlatEffect);
  MeshRecord* a = MakeMappedQuad(1, 2.0f);
  MeshRecord* b = MakeMappedQuad(2, 2.0f);
  ASSERT_TRUE(a && b);
  ApiSetObjectEffect(1, 1);
  ApiSetObjectEffect(2, 1);
  EXPECT_EQ(a->Effect, b->Effect);
  ApiDeleteObject3D(2);  // the table still holds the effect
  ASSERT_NE(TableEffect(1), nullptr);
  EXPECT_EQ(a->Effect, TableEffect(1));
  ApiDeleteEffect(1);
  EXPECT_EQ(a->Effect, nullptr);
  EXPECT_EQ(a->FVF, 0x112u);
  ApiSync();
  EXPECT_EQ(g_EngineError, 0);

  // Errors of the object commands.
  g_EngineError = 0;
  ApiSetObjectEffect(1, 9);
  EXPECT_EQ(g_EngineError, kErrorEffectNotFound);
  g_EngineError = 0;
  ApiSetObjectEffect(77, 0);
  EXPECT_EQ(g_EngineError, kErrorObjectNotFound);
  g_EngineError = 0;
  ApiSetLimbEffect(1, 5, 0);
  EXPECT_EQ(g_EngineError, kErrorLimbNotFound);
}

TEST_F(EffectObjectsTest, ChecklistListsKindsAndWhatTheEngineFills) {
  LoadTableEffect(1, R"(float F = 1;
float4 V;
float4x4 M;
float4x4 World : WORLD;
texture T;
bool B;
int I;
float4 PS() : COLOR { return V * F * (B ? I : 1) + mul(V, M) + mul(V, World); }
technique X { pass P { PixelShader = compile ps_2_0 PS(); } }
)");
  ApiFillEffectChecklist(1);
  ASSERT_EQ(g_CoreData.ChecklistCount, 7);
  EXPECT_EQ(g_CoreData.ChecklistHasValues, 1);
  struct Row {
    const char* name;
    int kind, engine;
  } rows[] = {{"F", 3, 0}, {"V", 4, 0}, {"M", 5, 0}, {"World", 5, 1}, {"T", 0, 1}, {"B", 1, 0}, {"I", 2, 0}};
  for (int i = 0; i < 7; ++i) {
    const ChecklistEntry& e = g_CoreData.ChecklistEntries[i];
    EXPECT_STREQ(e.String, rows[i].name);
    EXPECT_EQ(e.ValueA, rows[i].kind) << rows[i].name;
    EXPECT_EQ(e.ValueB, rows[i].engine) << rows[i].name;
  }
  EXPECT_EQ(g_CoreData.ChecklistEntries[2].ValueC, int(gu::kClassMatrixColumns));
  EXPECT_EQ(g_CoreData.ChecklistEntries[4].ValueD, int(gu::kTypeTexture));
}

TEST_F(EffectObjectsTest, AnEffectNeedingMoreTexturesThanStagesIsRefused) {
  std::string text;
  for (int i = 0; i < 9; ++i) text += "texture T" + std::to_string(i) + " < string ResourceName = \"t.bmp\"; >;\n";
  text += "float4 PS() : COLOR { return 1; }\ntechnique X { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
  LoadTableEffect(1, text.c_str());
  MeshRecord* mesh = MakeMappedQuad(1, 2.0f);
  ASSERT_NE(mesh, nullptr);
  ApiSetObjectEffect(1, 1);
  EXPECT_EQ(mesh->Effect, nullptr);
  ASSERT_NE(TableEffect(1), nullptr);  // the table's effect is untouched
}

TEST_F(EffectObjectsTest, BuiltInEffectsAttachAndDraw) {
  struct Case {
    const char* name;
    bool (*set)(MeshRecord*);
    uint32_t revertFVF;
    uint32_t drawnFVF;
  } cases[] = {
      // Bump mapping widens the layout with the tangent frame; removing it gives the FVF back.
      {"bump.fx", [](MeshRecord* m) { return SetMeshBumpMapping(m, 0, true); }, 0x152, 0},
      // The others convert the mesh to their own FVF, which holds what their shaders read.
      {"cartoon.fx", [](MeshRecord* m) { return SetMeshCartoonShading(m, 0, 0); }, 0x52, 0x52},
      {"rainbow.fx", [](MeshRecord* m) { return SetMeshRainbowShading(m, 0); }, 0x12, 0x12},
  };
  for (const Case& c : cases) {
    MeshRecord* mesh = MakeColouredQuad(1, 10.0f, 0xFFFFFFFFu);
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(c.set(mesh)) << c.name << (g_EffectErrorText ? g_EffectErrorText : "");
    ASSERT_NE(mesh->Effect, nullptr);
    EXPECT_NE(mesh->Effect->Compiled, nullptr) << c.name;
    EXPECT_STREQ(mesh->EffectFileName, c.name);
    EXPECT_EQ(mesh->FVF, c.drawnFVF) << c.name;
    g_ObjectManager.ReleaseObjectFromPool(ObjectAt(1));
    g_ObjectManager.AddObjectToBufferPool(ObjectAt(1));
    ApiSync();
    EXPECT_EQ(g_EngineError, 0) << c.name;
    const Rgb centre = Pixel(320, 240);
    EXPECT_GT(centre.r + centre.g + centre.b, 30) << c.name;
    RemoveMeshEffect(mesh);
    EXPECT_EQ(mesh->FVF, c.revertFVF) << c.name;
    ApiDeleteObject3D(1);
  }
}

TEST_F(EffectObjectsTest, FilesAreFoundInTheirFolderThenTheDataFolders) {
  char savedRoot[sizeof(g_CoreData.RootFolder)];
  std::memcpy(savedRoot, g_CoreData.RootFolder, sizeof(savedRoot));
  const std::string root = (folder_ / "root").string();
  std::filesystem::create_directories(root);
  std::snprintf(g_CoreData.RootFolder, sizeof(g_CoreData.RootFolder), "%s", root.c_str());
  const std::filesystem::path before = std::filesystem::current_path();

  // In its own folder, given with a backslash.
  Write("fx/glow.fx", kFlatEffect);
  cExternalEffect own;
  EXPECT_TRUE(own.Load((folder_.string() + "\\fx\\glow.fx").c_str(), 0, 0));
  EXPECT_EQ(std::filesystem::current_path(), before);  // the folder is changed back
  // Only in the data folder's media folder, under the name as given.
  Write("root/media/fx/only.fx", kFlatEffect);
  cExternalEffect media;
  EXPECT_TRUE(media.Load("fx\\only.fx", 0, 0));
  // Only in the data folder itself, by its bare name.
  Write("root/bare.fx", kFlatEffect);
  cExternalEffect bare;
  EXPECT_TRUE(bare.Load("nowhere\\bare.fx", 0, 0));
  cExternalEffect missing;
  EXPECT_FALSE(missing.Load("nowhere\\absent.fx", 0, 0));
  EXPECT_EQ(missing.Compiled, nullptr);
  // A name longer than the record holds is refused.
  cExternalEffect longName;
  EXPECT_FALSE(longName.Load(std::string(300, 'a').c_str(), 0, 0));

  std::memcpy(g_CoreData.RootFolder, savedRoot, sizeof(savedRoot));
}

TEST_F(EffectObjectsTest, PatchedCopiesDeclareInputsAndCommentOutTargets) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"asm { vs.1.1 mov oPos, v0 }", "asm { vs.1.1 dcl_position v0 dcl_normal v3 dcl_color v6 dcl_texcoord v7 mov oPos, v0 }"},
      {"vs.1.1 dcl_position v0", "vs.1.1 dcl_position v0"},  // declarations already: kept
      {"Target[0] = x;\nvs.1.0", "//rget[0] = x;\nvs.1.0 dcl_position v0 dcl_normal v3 dcl_color v6 dcl_texcoord v7"},
      {"end vs.", "end vs. dcl_position v0 dcl_normal v3 dcl_color v6 dcl_texcoord v7"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string source = Write("src" + std::to_string(n) + ".fx", c.source);
    const std::string target = (folder_ / ("out" + std::to_string(n++) + ".fx")).string();
    ASSERT_TRUE(PatchEffectFile(source.c_str(), target.c_str())) << c.source;
    std::ifstream in(target, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), c.expected);
    EXPECT_FALSE(PatchEffectFile(source.c_str(), target.c_str()));  // never over an existing file
  }
  EXPECT_FALSE(PatchEffectFile((folder_ / "absent.fx").string().c_str(), (folder_ / "x.fx").string().c_str()));
}

TEST_F(EffectObjectsTest, EffectFileObjectsAndEffectsByMeshName) {
  const std::string path = Write("named.fx", kFlatEffect);
  // A number without an object gets a placeholder pyramid drawn with the effect.
  ApiSetObjectEffectFile(3, path.c_str(), 0);
  ASSERT_EQ(g_EngineError, 0);
  ASSERT_TRUE(ObjectExists(3));
  MeshRecord* pyramid = ObjectAt(3)->Meshes[0];
  ASSERT_NE(pyramid->Effect, nullptr);
  EXPECT_EQ(pyramid->Effect->Holders, 1);

  // By name: the table's effect of that file is shared; another name loads an effect of its own.
  LoadTableEffect(4, kFlatEffect, "named.fx");
  MeshRecord* mesh = MakeMappedQuad(1, 2.0f);
  std::snprintf(mesh->EffectFileName, sizeof(mesh->EffectFileName), "%s", path.c_str());
  ApiSetMeshEffectByName(mesh, 1);
  EXPECT_EQ(mesh->Effect, TableEffect(4));
  EXPECT_EQ(mesh->Effect->Holders, 2);
  MeshRecord* other = MakeMappedQuad(2, 2.0f);
  const std::string second = Write("second.fx", kFlatEffect);
  std::snprintf(other->EffectFileName, sizeof(other->EffectFileName), "%s", second.c_str());
  ApiSetMeshEffectByName(other, 0);
  ASSERT_NE(other->Effect, nullptr);
  EXPECT_EQ(other->Effect->Holders, 1);
  EXPECT_STREQ(other->Effect->File, second.c_str());
}

TEST_F(EffectObjectsTest, AnEffectFileSharedByLimbsOutlivesTheLimbThatOwnsIt) {
  const std::string path = Write("limbs.fx", kFlatEffect);
  ASSERT_NE(MakeMappedQuad(1, 2.0f), nullptr);
  ApiMakeMeshFromObject(1, 1);
  ApiAddLimb(1, 1, 1);
  ApiLinkLimb(1, 0, 1);
  ASSERT_EQ(g_EngineError, 0);
  ApiSetObjectEffectFile(1, path.c_str(), 0);
  MeshRecord* owner = ObjectAt(1)->Frames[0]->Mesh;
  MeshRecord* sharer = ObjectAt(1)->Frames[1]->Mesh;
  ASSERT_NE(owner->Effect, nullptr);
  ASSERT_EQ(sharer->Effect, owner->Effect);
  EXPECT_EQ(owner->Effect->Holders, 2);
  ApiSetLimbEffect(1, 0, 0);  // the first limb lets go: the other limb still holds the effect
  EXPECT_EQ(owner->Effect, nullptr);
  ASSERT_NE(sharer->Effect, nullptr);
  EXPECT_EQ(sharer->Effect->Holders, 1);
  EXPECT_NE(sharer->Effect->Compiled, nullptr);
  ApiSync();
  EXPECT_EQ(g_EngineError, 0);
  ApiDeleteMesh(1);
}

// Every mesh drawing with an effect holds it, so it lives while any of them does, whichever goes
// first: a limb's mesh replaced, a limb removed, a copy or its source deleted.
TEST_F(EffectObjectsTest, AnEffectLivesWhileAnyMeshHoldsItWhicheverGoesFirst) {
  const std::string path = Write("held.fx", kFlatEffect);
  ASSERT_NE(MakeMappedQuad(1, 2.0f), nullptr);
  ApiMakeMeshFromObject(1, 1);
  ApiAddLimb(1, 1, 1);
  ApiAddLimb(1, 2, 1);
  ASSERT_EQ(g_EngineError, 0);
  ApiSetObjectEffectFile(1, path.c_str(), 0);
  cSpecialEffect* effect = ObjectAt(1)->Frames[0]->Mesh->Effect;
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->Holders, 3);
  ApiReplaceLimbMesh(1, 0, 1);  // the first limb's mesh goes
  ApiSync();
  EXPECT_EQ(effect->Holders, 2);
  EXPECT_EQ(ObjectAt(1)->Frames[1]->Mesh->Effect, effect);
  ApiRemoveLimb(1, 1);
  ApiSync();
  EXPECT_EQ(effect->Holders, 1);
  EXPECT_EQ(g_EngineError, 0);
  EXPECT_TRUE(ColourNear(Pixel(320, 240), {0, 255, 0}));

  // A copy holds the effects of its own: deleting either object leaves the other drawing.
  ApiCopyObject(2, 1);
  EXPECT_EQ(effect->Holders, 2);
  ApiDeleteObject3D(1);
  EXPECT_EQ(effect->Holders, 1);
  ApiSync();
  EXPECT_EQ(ApiGetObjectStatistic(5), 2);  // the first limb's new mesh and the last limb
  EXPECT_TRUE(ColourNear(Pixel(320, 240), {0, 255, 0}));
  ApiDeleteObject3D(2);  // the last holder: LSan reports the effect if it stayed
  ApiDeleteMesh(1);
}

// An effect that does not load still names the mesh's effect, but draws nothing of its own: the
// mesh is drawn once as without an effect, not left invisible.
TEST_F(EffectObjectsTest, AnEffectThatDoesNotLoadLeavesItsMeshDrawnPlainly) {
  ASSERT_NE(MakeColouredQuad(1, 5.0f, 0xFFFF0000u), nullptr);
  ApiSetObjectEffectFile(1, (folder_ / "nothere.fx").string().c_str(), 0);
  MeshRecord* mesh = ObjectAt(1)->Meshes[0];
  ASSERT_NE(mesh->Effect, nullptr);
  EXPECT_EQ(mesh->Effect->Compiled, nullptr);
  ApiSync();
  EXPECT_EQ(ApiGetObjectStatistic(5), 1);
  EXPECT_TRUE(ColourNear(Pixel(320, 240), {255, 0, 0}));
  // The same through a table entry whose file did not compile.
  ApiLoadEffect(Write("broken.fx", "this is not an effect").c_str(), 3, 0);
  ASSERT_EQ(g_EngineError, 0);
  ApiSetObjectEffect(1, 3);
  ApiSync();
  EXPECT_TRUE(ColourNear(Pixel(320, 240), {255, 0, 0}));
  EXPECT_EQ(ApiGetObjectStatistic(5), 1);
}

// A table effect the screen quad draws with goes back to the quad's own when it is deleted.
TEST_F(EffectObjectsTest, DeletingTheScreenQuadsEffectGivesItItsOwnBack) {
  ASSERT_TRUE(g_ObjectManager.CreateScreenQuad(0));
  cSpecialEffect* own = g_ObjectManager.screenQuadEffect;
  ASSERT_NE(own, nullptr);
  LoadTableEffect(5, kFlatEffect);
  ASSERT_TRUE(g_ObjectManager.SetScreenQuadEffect(5));
  EXPECT_EQ(g_ObjectManager.screenQuadMesh->Effect, TableEffect(5));
  ApiDeleteEffect(5);
  EXPECT_EQ(g_ObjectManager.screenQuadMesh->Effect, own);
  EXPECT_EQ(own->Holders, 2);  // the manager and the quad
  EXPECT_TRUE(g_ObjectManager.DrawScreenQuad());
  DeleteMeshRecord(g_ObjectManager.screenQuadMesh);
  cSpecialEffect::LetGo(g_ObjectManager.screenQuadEffect);
  g_ObjectManager.screenQuadMesh = nullptr;
  g_ObjectManager.screenQuadEffect = nullptr;
}

// A mesh laid out by a declaration comes back from a file, and is copied into a level of
// detail, with the declaration object it draws through.
TEST_F(EffectObjectsTest, DeclarationMeshesDrawAfterALoadAndAsCopies) {
  MeshRecord* mesh = MakeColouredQuad(1, 5.0f, 0xFFFF0000u);
  ASSERT_NE(mesh, nullptr);
  RebuildMeshDeclaration(mesh, false, true, false, false, false);
  ASSERT_EQ(mesh->FVF, 0u);
  const std::string path = (folder_ / "declared.kxm").string();
  ApiSaveObject(path.c_str(), 1);
  ApiDeleteObject3D(1);
  ApiLoadObject(path.c_str(), 2);
  ASSERT_EQ(g_EngineError, 0);
  const MeshRecord* loaded = ObjectAt(2)->Meshes[0];
  EXPECT_EQ(loaded->FVF, 0u);
  EXPECT_NE(loaded->VertexDeclarationObject, nullptr);
  ApiSync();
  EXPECT_EQ(ApiGetObjectStatistic(5), 1);
  EXPECT_TRUE(ColourNear(Pixel(320, 240), {255, 0, 0}));

  // A level of detail is a copy of the mesh, declaration object and all; it draws close up too.
  ApiAddLODToObject(2, 2, 0, 0.0f);
  ASSERT_EQ(g_EngineError, 0);
  const MeshRecord* level = ObjectAt(2)->Frames[0]->LODMesh1;
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->FVF, 0u);
  EXPECT_NE(level->VertexDeclarationObject, nullptr);
  ApiSync();
  EXPECT_EQ(ApiGetObjectStatistic(5), 1);
  EXPECT_TRUE(ColourNear(Pixel(320, 240), {255, 0, 0}));
}

// An effect wanting more textures from the mesh than a mesh has stages for is refused before
// the mesh changes: its stages, layout and shader flags stay as they were.
TEST_F(EffectObjectsTest, ARefusedEffectLeavesTheMeshAsItWas) {
  std::string text = "float4x4 Wvp : WorldViewProjection;\n";
  for (int i = 0; i < 9; ++i) text += "texture T" + std::to_string(i) + " < string ResourceName = \"t.bmp\"; >;\n";
  text += "float4 VS(float4 p : POSITION) : POSITION { return mul(p, Wvp); }\n"
          "float4 PS() : COLOR { return float4(0.0, 1.0, 0.0, 1.0); }\n"
          "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n";
  LoadTableEffect(6, text.c_str(), "nine.fx");
  ASSERT_TRUE(TableEffect(6)->TooManyMeshTextures());
  MeshRecord* mesh = MakeMappedQuad(1, 5.0f);
  ASSERT_TRUE(SetMeshTexture(mesh, 1, 0));  // a light map on stage 1
  const uint32_t fvf = mesh->FVF;
  ApiSetObjectEffect(1, 6);
  ApiSetObjectEffectFile(1, (folder_ / "nine.fx").string().c_str(), 0);
  EXPECT_EQ(g_EngineError, kErrorMeshRefusedEffect);
  EXPECT_EQ(mesh->Effect, nullptr);
  EXPECT_EQ(mesh->UsesVertexShader, 0);
  EXPECT_EQ(mesh->UsesPixelShader, 0);
  EXPECT_EQ(mesh->TextureStageCount, 2u);
  EXPECT_EQ(mesh->FVF, fvf);
  EXPECT_EQ(TableEffect(6)->Holders, 1);  // the table's only
}

// The placeholder pyramid an effect file gets becomes the effect's own mesh, and the object
// takes that mesh's bounds.
TEST_F(EffectObjectsTest, APlaceholderTakesTheBoundsOfTheEffectsOwnMesh) {
  const std::string xfile = Write("big.x", "xof 0303txt 0032\nMesh {\n 4;\n -1.0;-1.0;-1.0;,\n 1.0;1.0;1.0;,\n"
                                           " 1.0;-1.0;1.0;,\n -1.0;1.0;-1.0;;\n 2;\n 3;0,1,2;,\n 3;0,2,3;;\n}\n");
  const std::string text = "string XFile = \"" + xfile + "\";\n" + kFlatEffect;
  ApiSetObjectEffectFile(4, Write("own.fx", text.c_str()).c_str(), 0);
  ASSERT_EQ(g_EngineError, 0);
  ASSERT_TRUE(ObjectExists(4));
  ASSERT_EQ(ObjectAt(4)->Meshes[0]->VertexCount, 4u);
  EXPECT_NEAR(ObjectAt(4)->Meshes[0]->Bounds.Radius, std::sqrt(3.0f), 1e-3f);
  EXPECT_NEAR(ObjectAt(4)->Collision.Radius, std::sqrt(3.0f), 1e-3f);
}

// A device whose shader compiler refuses every program, as a driver without one would: the
// built-in effects cannot load, so their meshes keep their layout, texture coordinates included,
// and hold no effect.
TEST_F(ObjectModuleTest, BuiltInEffectsThatCannotCompileLeaveTheMeshAsItWas) {
  korvex_test::NullDevice refusing;
  g_ObjectDevice = &refusing;
  g_DeviceCaps.vertexShaderVersion = 0xFFFE0200u;
  g_DeviceCaps.pixelShaderVersion = 0xFFFF0200u;
  MeshRecord* mesh = NewMeshRecord();
  MakeBoxMesh(mesh, 1, 2, 3);
  const std::vector<uint8_t> before(mesh->Vertices, mesh->Vertices + mesh->VertexCount * mesh->VertexSize);
  const char* names[] = {"cartoon", "rainbow", "bump"};
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(names[kind]);
    const bool set = kind == 0   ? SetMeshCartoonShading(mesh, 0, 0)
                     : kind == 1 ? SetMeshRainbowShading(mesh, 0)
                                 : SetMeshBumpMapping(mesh, 0, true);
    EXPECT_FALSE(set);
    EXPECT_EQ(mesh->Effect, nullptr);
    EXPECT_EQ(mesh->FVF, 0x112u);
    ASSERT_EQ(mesh->VertexSize * mesh->VertexCount, before.size());
    EXPECT_EQ(memcmp(mesh->Vertices, before.data(), before.size()), 0);
  }
  DeleteMeshRecord(mesh);
  g_ObjectDevice = nullptr;
}

}  // namespace
}  // namespace objects_test
