// Texture stages, the texture-file search, the load modes, releasing the engine's images, the
// built-in effects' records, and the coordinate and normal edits of the texture commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/objects/meshes/mesh_edits.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/object_api.h"
#include "engine/objects/appearance/object_appearance.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace gfx = platform::gfx;

std::vector<std::string> g_Tries;
std::string g_LoadableName;  // the one name the fake image service can load
std::vector<int> g_Released;

gfx::BaseTexture* FakeTexture(int image) {
  return image != 0 ? reinterpret_cast<gfx::BaseTexture*>(uintptr_t(0x1000 + image)) : nullptr;
}

class MeshTextures : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    g_Tries.clear();
    g_Released.clear();
    g_LoadableName.clear();
    g_GetImageTextureFn = FakeTexture;
    g_GetImageFileNameFn = nullptr;
    g_LoadImageByNameFn = [](const char* name, int) {
      g_Tries.push_back(name);
      return g_LoadableName == name ? -7 : 0;
    };
    g_ReleaseImageFn = [](int image) { g_Released.push_back(image); };
  }
};

TEST_F(MeshTextures, TheFileSearchTriesFourNamesInOrder) {
  EXPECT_EQ(FindMeshTextureFile("C:\\art\\wall.bmp", "models\\", 0), 0);
  EXPECT_EQ(g_Tries, (std::vector<std::string>{"models\\wall.bmp", "models\\wall.dds",
                                               "C:\\art\\wall.bmp", "wall.bmp"}));
  g_Tries.clear();
  g_LoadableName = "models\\wall.dds";
  EXPECT_EQ(FindMeshTextureFile("C:\\art\\wall.bmp", "models\\", 0), -7);
  EXPECT_EQ(g_Tries.size(), 2u);  // it stops at the first that loads

  g_Tries.clear();
  FindMeshTextureFile("a/b.x", "m/", 0);  // a bare name of four characters: no ".dds" try
  EXPECT_EQ(g_Tries, (std::vector<std::string>{"m/b.x", "a/b.x", "b.x"}));
  g_Tries.clear();
  FindMeshTextureFile("", "m/", 0);
  FindMeshTextureFile(nullptr, "m/", 0);
  EXPECT_TRUE(g_Tries.empty());

  // A model may name anything: every try is cut to fit a path buffer.
  g_Tries.clear();
  const std::string longName = std::string(400, 'x') + ".bmp";
  FindMeshTextureFile(longName.c_str(), std::string(300, 'f').c_str(), 0);
  ASSERT_EQ(g_Tries.size(), 4u);
  for (const std::string& tried : g_Tries) EXPECT_LE(tried.size(), 259u);
}

TEST_F(MeshTextures, StageSettersSetTheirBlendingAndCoordinates) {
  MeshRecord* mesh = NewMeshRecord();
  ASSERT_TRUE(SetMeshTexture(mesh, -1, 0));  // image 0: the diffuse colour only
  EXPECT_EQ(mesh->TextureStages[0].ColourOperation, gfx::kTopSelectArg1);
  EXPECT_EQ(mesh->TextureStages[0].ColourArgument1, gfx::kTaDiffuse);
  ASSERT_TRUE(SetMeshTexture(mesh, 0, 4));
  EXPECT_EQ(mesh->TextureStages[0].ColourOperation, gfx::kTopModulate);
  EXPECT_EQ(mesh->TextureStages[0].ColourArgument1, gfx::kTaTexture);
  EXPECT_EQ(mesh->TextureStages[0].Texture, FakeTexture(4));

  ASSERT_TRUE(SetMeshStageTexture(mesh, 2, gfx::kTopAdd, 3, 9));
  EXPECT_EQ(mesh->TextureStageCount, 3u);
  const TextureRecord& extra = mesh->TextureStages[2];
  EXPECT_EQ(extra.Stage, 2);
  EXPECT_EQ(extra.ImageNumber, 9);
  EXPECT_EQ(extra.ColourOperation, gfx::kTopAdd);
  EXPECT_EQ(extra.ColourArgument1, gfx::kTaTexture);
  EXPECT_EQ(extra.ColourArgument2, gfx::kTaCurrent);
  EXPECT_EQ(extra.TexCoordMode, 3);

  SetMeshTextureStageMode(mesh, 2, 3, 1);
  SetMeshTextureStageMode(mesh, 5, 3, 1);  // no such stage
  EXPECT_EQ(mesh->TextureStages[2].AddressU, 3);
  EXPECT_EQ(mesh->TextureStages[2].MipFilter, 1);
  SetMeshTextureFilter(mesh, 1, 0);
  EXPECT_EQ(mesh->TextureStages[1].MinFilter, 1);
  EXPECT_EQ(mesh->TextureStageCount, 3u);

  // A released texture is dropped from the stages and the material ranges alike.
  mesh->MultiMaterials = new MultiMaterialRecord[1]();
  mesh->MultiMaterialCount = 1;
  mesh->MultiMaterials[0].Texture = FakeTexture(4);
  ClearMeshTextureRef(mesh, FakeTexture(4));
  EXPECT_EQ(mesh->TextureStages[0].Texture, nullptr);
  EXPECT_EQ(mesh->MultiMaterials[0].Texture, nullptr);
  EXPECT_EQ(mesh->TextureStages[2].Texture, FakeTexture(9));

  // The setters grow the stages up to the last one a draw binds (15); a stage beyond is left
  // alone, where two billion asked for hundreds of gigabytes.
  ASSERT_TRUE(SetMeshTexture(mesh, 15, 4));
  EXPECT_EQ(mesh->TextureStageCount, 16u);
  EXPECT_FALSE(SetMeshTexture(mesh, 16, 4));
  EXPECT_FALSE(SetMeshStageTexture(mesh, INT32_MAX, gfx::kTopAdd, 0, 4));
  EXPECT_FALSE(SetMeshStageCubeTexture(mesh, INT32_MAX, nullptr));
  EXPECT_EQ(mesh->TextureStageCount, 16u);
  DeleteMeshRecord(mesh);
}

TEST_F(MeshTextures, OnlyTheEnginesOwnImagesAreReleased) {
  MeshRecord* mesh = NewMeshRecord();
  SetMeshTexture(mesh, 0, 5);
  SetMeshTexture(mesh, 1, -3);
  SetMeshTexture(mesh, 2, -4);
  ReleaseMeshTextures(mesh);
  EXPECT_EQ(g_Released, (std::vector<int>{-3, -4}));

  g_Released.clear();
  mesh->UsesMultiMaterials = 1;  // only stage 0 counts, and a program's image stays
  ReleaseMeshTextures(mesh);
  EXPECT_TRUE(g_Released.empty());
  mesh->TextureStages[0].ImageNumber = -8;
  ReleaseMeshTextures(mesh);
  EXPECT_EQ(g_Released, (std::vector<int>{-8}));
  DeleteMeshRecord(mesh);
}

TEST_F(MeshTextures, LoadModesDecideTheStagesAndColours) {
  struct Case {
    int loadMode;
    int32_t operation;
    float diffuse, ambient;
  };
  // The mesh starts with a grey material and a stage on SELECTARG1 of the diffuse colour.
  const Case cases[] = {{0, gfx::kTopModulate, 1.0f, 1.0f}, {2, gfx::kTopSelectArg1, 0.5f, 0.25f},
                        {3, gfx::kTopSelectArg1, 0.5f, 0.25f}, {4, gfx::kTopModulate, 0.5f, 0.25f},
                        {5, gfx::kTopModulate, 1.0f, 1.0f}};
  g_LoadableName = "tex\\rock.png";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loadMode);
    MeshRecord* mesh = NewMeshRecord();
    mesh->Material.diffuse = {0.5f, 0.5f, 0.5f, 1};
    mesh->Material.ambient = {0.25f, 0.25f, 0.25f, 1};
    ResizeMeshTextureStages(mesh, 1);
    SetRecordName(mesh->TextureStages[0].Name, "rock.png");
    LoadMeshTextures(mesh, "tex\\", c.loadMode, 0, nullptr);
    EXPECT_EQ(mesh->TextureStages[0].ImageNumber, -7);
    EXPECT_EQ(mesh->TextureStages[0].Texture, FakeTexture(-7));
    EXPECT_EQ(mesh->TextureStages[0].ColourOperation, c.operation);
    EXPECT_EQ(mesh->Material.diffuse.r, c.diffuse);
    EXPECT_EQ(mesh->Material.ambient.r, c.ambient);
    EXPECT_EQ(mesh->TextureStages[1].ImageNumber, 0);  // no name: nothing found
    DeleteMeshRecord(mesh);
  }

  // Material ranges: the first one found gives the mesh its single stage.
  MeshRecord* mesh = NewMeshRecord();
  ResizeMeshTextureStages(mesh, 2);
  mesh->UsesMultiMaterials = 1;
  mesh->MultiMaterials = new MultiMaterialRecord[2]();
  mesh->MultiMaterialCount = 2;
  SetRecordName(mesh->MultiMaterials[0].Name, "none.png");
  SetRecordName(mesh->MultiMaterials[1].Name, "rock.png");
  mesh->MultiMaterials[1].Material.diffuse = {0.5f, 0.5f, 0.5f, 1};
  LoadMeshTextures(mesh, "tex\\", 0, 0, nullptr);
  EXPECT_EQ(mesh->TextureStageCount, 1u);
  EXPECT_EQ(mesh->TextureStages[0].ImageNumber, -7);
  EXPECT_EQ(mesh->TextureStages[0].Texture, nullptr);
  EXPECT_EQ(mesh->MultiMaterials[0].Texture, nullptr);
  EXPECT_EQ(mesh->MultiMaterials[1].Texture, FakeTexture(-7));
  EXPECT_EQ(mesh->MultiMaterials[1].Material.diffuse.r, 1.0f);
  EXPECT_EQ(mesh->MultiMaterials[1].Material.ambient.r, 1.0f);
  DeleteMeshRecord(mesh);
}

TEST_F(MeshTextures, APrefixLoadsItsStagesWithImageModeZero) {
  std::vector<int> modes;
  static std::vector<int>* seen = &modes;
  g_LoadImageByNameFn = [](const char*, int mode) {
    seen->push_back(mode);
    return 0;
  };
  MeshRecord* mesh = NewMeshRecord();
  ResizeMeshTextureStages(mesh, 1);
  SetRecordName(mesh->TextureStages[0].Name, "LM_floor.png");
  SetRecordName(mesh->TextureStages[1].Name, "floor.png");
  LoadMeshTextures(mesh, "", 1, 5, "lm_");
  ASSERT_EQ(modes.size(), 8u);  // four tries each
  EXPECT_EQ(modes[0], 0);
  EXPECT_EQ(modes[3], 0);
  EXPECT_EQ(modes[4], 5);
  DeleteMeshRecord(mesh);
}

// Without vertex shaders (no device here) the built-in effects cannot attach: the mesh keeps its
// layout, its vertices and its stages, and records no effect. Drawing with them on a device is
// tested with the effects.
TEST_F(MeshTextures, BuiltInEffectsWithoutVertexShadersLeaveTheMeshAlone) {
  ASSERT_TRUE(MakeBoxObject(1));
  MeshRecord* mesh = ObjectAt(1)->Meshes[0];
  const uint32_t fvf = mesh->FVF;
  const uint32_t stages = mesh->TextureStageCount;
  const std::vector<uint8_t> vertices(mesh->Vertices,
                                      mesh->Vertices + mesh->VertexCount * mesh->VertexSize);
  ApiSetObjectCartoonShading(1, 3, 4);
  ApiSetObjectBumpMapping(1, 6);
  ApiSetObjectRainbowShading(1, 8);
  EXPECT_EQ(mesh->EffectFileName[0], 0);
  EXPECT_EQ(mesh->Effect, nullptr);
  EXPECT_EQ(mesh->UsesVertexShader, 0);
  EXPECT_EQ(mesh->TextureStageCount, stages);
  EXPECT_EQ(mesh->FVF, fvf);
  EXPECT_EQ(std::vector<uint8_t>(mesh->Vertices, mesh->Vertices + vertices.size()), vertices);
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(MeshTextures, TextureCommandsReachEveryMeshAndRefreshTheLists) {
  ASSERT_TRUE(MakeBoxObject(1));
  MeshRecord* mesh = ObjectAt(1)->Meshes[0];
  ApiTextureObjectStage(1, 2, 5);
  EXPECT_EQ(mesh->TextureStageCount, 3u);
  EXPECT_EQ(mesh->TextureStages[2].Texture, FakeTexture(5));
  ApiSetObjectLightMapping(1, 6);
  EXPECT_EQ(mesh->TextureStages[1].ColourOperation, gfx::kTopModulate);
  EXPECT_EQ(mesh->TextureStages[1].TexCoordMode, 3);
  ApiSetObjectSphereMapping(1, 6);
  EXPECT_EQ(mesh->TextureStages[1].TexCoordMode, 1);
  ApiSetObjectDetailMapping(1, 6);
  EXPECT_EQ(mesh->TextureStages[1].ColourOperation, gfx::kTopAdd);
  ApiSetObjectStageMapping(1, 3, 7, 2, gfx::kTopModulate2x);
  EXPECT_EQ(mesh->TextureStages[3].ColourOperation, gfx::kTopModulate2x);
  EXPECT_EQ(mesh->TextureStages[3].TexCoordMode, 2);
  ApiSetObjectStageMapping(1, 7, gfx::kTopSubtract);
  EXPECT_EQ(mesh->TextureStages[1].ImageNumber, 7);
  EXPECT_EQ(mesh->TextureStages[1].TexCoordMode, 3);
  ApiSetObjectTextureMode(1, 3, 3, 0);
  EXPECT_EQ(mesh->TextureStages[3].AddressV, 3);
  ApiTextureObjectStage(9, 0, 5);
  EXPECT_EQ(TakeError(), 7008);

  // Stages reach as far as the device's samplers: one past them grows nothing, -1 and below
  // mean stage 0, and the largest filter number wraps as the 32-bit word it is.
  for (int stage : {16, 1000, 2147483647}) {
    ApiTextureObjectStage(1, stage, 5);
    ApiSetObjectStageMapping(1, stage, 7, 2, gfx::kTopModulate);
  }
  EXPECT_EQ(mesh->TextureStageCount, 4u);
  ApiTextureObjectStage(1, 15, 5);
  EXPECT_EQ(mesh->TextureStageCount, 16u);
  ApiTextureObjectStage(1, -2, 8);
  EXPECT_EQ(mesh->TextureStages[0].ImageNumber, 8);
  ApiSetObjectFilterStage(1, 0, 2147483647);
  EXPECT_EQ(mesh->TextureStages[0].MagFilter, -2147483647 - 1);
  ApiSetObjectFilterStage(1, 2147483647, 1);  // no such stage: nothing
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(MeshTextures, TextureCoordinatesMoveOnlyInSetsTheLayoutHolds) {
  MeshRecord* mesh = NewMeshRecord();
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x112, 2, 0));  // one texture set
  WriteVertexData(0x112, mesh->Vertices, 1, 0, 0, 0, 0, 1, 0, 0, 0.25f, 0.5f);
  VertexComponentOffsets table;
  ASSERT_TRUE(BuildMeshOffsetTable(mesh, table));
  auto uv = [&](int n) {
    const float* v = reinterpret_cast<const float*>(mesh->Vertices) + n * table[kOffsetValueCount];
    return std::pair<float, float>(v[table[kOffsetTexU]], v[table[kOffsetTexV]]);
  };
  ScrollMeshUV(mesh, 0, 0.5f, 1.0f);
  EXPECT_EQ(uv(1), std::make_pair(0.75f, 1.5f));
  ScaleMeshUV(mesh, 0, 2.0f, -1.0f);
  EXPECT_EQ(uv(1), std::make_pair(1.5f, -1.5f));
  mesh->VerticesChanged = 0;
  ScrollMeshUV(mesh, 1, 5.0f, 5.0f);  // no set 1: nothing moves, but it counts as an edit
  EXPECT_EQ(uv(1), std::make_pair(1.5f, -1.5f));
  EXPECT_EQ(mesh->VerticesChanged, 1);
  DeleteMeshRecord(mesh);
}

// Normals of coincident vertices: threshold 1 averages normals at right angles (mean component
// difference 2/3) but not opposite diagonals (2/sqrt(3)); 2/3 turns opposite axes to zero.
TEST_F(MeshTextures, SmoothingAveragesCloseNormalsOfCoincidentVertices) {
  struct Case {
    const char* what;
    float threshold;
    Vector3 a, b;
    Vector3 expectedA;
  };
  const float d = 0.57735027f;
  const Case cases[] = {
      {"right angle, threshold 1", 1.0f, {1, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 0}},
      {"right angle, threshold 0.5", 0.5f, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}},
      {"opposite diagonals", 1.0f, {d, d, d}, {-d, -d, -d}, {d, d, d}},
      {"opposite axes at 2/3", 0.6667f, {1, 0, 0}, {-1, 0, 0}, {0, 0, 0}},
      {"identical, threshold 0", 0.0f, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MeshRecord* mesh = NewMeshRecord();
    ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x112, 3, 0));
    WriteVertexData(0x112, mesh->Vertices, 0, 1, 2, 3, c.a.x, c.a.y, c.a.z, 0, 0, 0);
    WriteVertexData(0x112, mesh->Vertices, 1, 1, 2, 3, c.b.x, c.b.y, c.b.z, 0, 0, 0);
    WriteVertexData(0x112, mesh->Vertices, 2, 9, 9, 9, 0, 0, -1, 0, 0, 0);  // no partner
    SmoothMeshNormals(mesh, c.threshold);
    const float* v = reinterpret_cast<const float*>(mesh->Vertices);
    EXPECT_NEAR(v[3], c.expectedA.x, 1e-6f);
    EXPECT_NEAR(v[4], c.expectedA.y, 1e-6f);
    EXPECT_NEAR(v[5], c.expectedA.z, 1e-6f);
    EXPECT_EQ(v[2 * 8 + 5], -1.0f);
    DeleteMeshRecord(mesh);
  }
}

TEST_F(MeshTextures, RecomputedNormalsFaceTheFrontOfClockwiseTriangles) {
  // The cube primitive's faces have vertices of their own: recomputing gives its normals back.
  ApiCreateCubeObject(1, 4.0f);
  MeshRecord* mesh = ObjectAt(1)->Meshes[0];
  const std::vector<uint8_t> made(mesh->Vertices,
                                  mesh->Vertices + mesh->VertexCount * mesh->VertexSize);
  VertexComponentOffsets table;
  ASSERT_TRUE(BuildMeshOffsetTable(mesh, table));
  float* v = reinterpret_cast<float*>(mesh->Vertices);
  for (uint32_t n = 0; n < mesh->VertexCount; ++n)  // scrambled first
    v[n * table[kOffsetValueCount] + table[kOffsetNormalY]] += 3.0f;
  mesh->VerticesChanged = 0;
  ApiRecomputeObjectNormals(1);
  const float* before = reinterpret_cast<const float*>(made.data());
  for (uint32_t n = 0; n < mesh->VertexCount; ++n)
    for (int c = 0; c < 3; ++c) {
      const size_t at = n * table[kOffsetValueCount] + table[kOffsetNormalX] + c;
      EXPECT_NEAR(v[at], before[at], 1e-6f) << "vertex " << n;
    }
  EXPECT_EQ(mesh->VerticesChanged, 1);
}

}  // namespace
