// Vertex and pixel shader slots: the number checks, declarations built element by element,
// assembled shaders on objects drawn by Sync, and slots deleted under meshes that still use them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/objects/effects/shader_slots.h"
#include "engine/scene/maths3d_api.h"
#include "tests/engine/objects/engine_fixture.h"

namespace objects_test {
namespace {

// Positions scaled into clip space by c0, coloured by c1.
const char* kScaleShader = "vs.1.1\ndcl_position v0\nmul oPos, v0, c0\nmov oD0, c1\n";
const char* kBluePixels = "ps.1.1\ndef c0, 0.0, 0.0, 1.0, 1.0\nmov r0, c0\n";

class ShaderSlotTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("korvex-slots-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    EngineTest::TearDown();
    FreeShaderSlots();
    std::filesystem::remove_all(folder_);
  }
  std::string Write(const char* name, const char* text) {
    const std::filesystem::path path = folder_ / name;
    std::ofstream(path) << text;
    return path.string();
  }
  // The 0x112 layout as slot elements: position, normal, one coordinate set.
  static void DeclareQuadLayout(int slot) {
    ApiCreateVertexDeclarationSlot(slot, 3);
    ApiSetVertexDeclarationElement(slot, 1, gfx::kDeclUsagePosition, gfx::kDeclFloat3);
    ApiSetVertexDeclarationElement(slot, 2, gfx::kDeclUsageNormal, gfx::kDeclFloat3);
    ApiSetVertexDeclarationElement(slot, 3, gfx::kDeclUsageTexCoord, gfx::kDeclFloat2);
  }
  std::filesystem::path folder_;
};

TEST_F(ShaderSlotTest, NumbersAndElementsAreChecked) {
  struct Case {
    void (*command)();
    int error;
  } cases[] = {
      {[] { ApiCreateVertexDeclarationSlot(31, 2); }, kErrorShaderSlotIllegal},
      {[] { ApiCreateVertexDeclarationSlot(-1, 2); }, kErrorShaderSlotIllegal},
      {[] { ApiCreateVertexDeclarationSlot(0, 0); }, kErrorDeclarationCountIllegal},
      // More elements than a declaration holds: refused as the declaration would be, instead of
      // zeroing 16 GB (and summing offsets over two billion elements on each set).
      {[] { ApiCreateVertexDeclarationSlot(4, INT32_MAX); }, kErrorShaderCreationFailed},
      {[] { ApiCreateVertexDeclarationSlot(4, 65); }, kErrorShaderCreationFailed},
      {[] { ApiCreateVertexDeclarationSlot(4, 64), ApiSetVertexDeclarationElement(4, 64, 0, 2); }, 0},
      {[] { ApiSetVertexDeclarationElement(1, 1, 0, 2); }, kErrorDeclarationElementIllegal},  // no array
      {[] { ApiCreateVertexDeclarationSlot(0, 2), ApiSetVertexDeclarationElement(0, 3, 0, 2); },
       kErrorDeclarationElementIllegal},
      {[] { ApiSetVertexDeclarationElement(0, 0, 0, 2); }, kErrorDeclarationElementIllegal},
      {[] { ApiSetVertexDeclarationElement(0, 1, 14, 2); }, kErrorDeclarationUsageIllegal},
      {[] { ApiLoadVertexShader(2, "/nonexistent/shader.vsh"); }, kErrorShaderAssemblyFailed},
      {[] { ApiLoadPixelShader(40, "x"); }, kErrorShaderSlotIllegal},
      {[] { ApiDeletePixelShaderSlot(31); }, kErrorShaderSlotIllegal},
  };
  for (const Case& c : cases) {
    g_EngineError = 0;
    c.command();
    EXPECT_EQ(g_EngineError, c.error);
  }
  g_EngineError = 0;
  EXPECT_EQ(ApiVertexShaderExists(31), 0);
  EXPECT_EQ(g_EngineError, kErrorShaderSlotIllegal);
  g_EngineError = 0;
  EXPECT_EQ(ApiPixelShaderExists(3), 0);
  EXPECT_EQ(g_EngineError, 0);

  // Offsets count four bytes a component, elements in order.
  ApiCreateVertexDeclarationSlot(5, 3);
  ApiSetVertexDeclarationElement(5, 1, gfx::kDeclUsagePosition, 2);
  ApiSetVertexDeclarationElement(5, 2, gfx::kDeclUsageNormal, 2);
  ApiSetVertexDeclarationElement(5, 3, gfx::kDeclUsageTexCoord, 1);
  const gfx::VertexElement* e = g_VertexShaderSlots[5].Elements;
  EXPECT_EQ(e[0].offset, 0);
  EXPECT_EQ(e[1].offset, 12);
  EXPECT_EQ(e[2].offset, 24);
  EXPECT_EQ(e[3].stream, 0xFF);
  EXPECT_EQ(e[3].type, gfx::kDeclUnused);

  // A shader assembles into a slot without a declaration array, then the declaration fails.
  const std::string path = Write("scale.vsh", kScaleShader);
  g_EngineError = 0;
  ApiLoadVertexShader(6, path.c_str());
  EXPECT_EQ(g_EngineError, kErrorShaderCreationFailed);
  EXPECT_EQ(ApiVertexShaderExists(6), 1);
  ASSERT_NE(MakeFacingQuad(1, 2.0f), nullptr);
  g_EngineError = 0;
  ApiSetObjectVertexShader(1, 6);
  EXPECT_EQ(g_EngineError, kErrorSlotHasNoDeclaration);
}

TEST_F(ShaderSlotTest, ObjectsDrawWithTheSlotsShadersAndSurviveTheSlotsDeletion) {
  MeshRecord* mesh = MakeFacingQuad(1, 10.0f);
  ASSERT_NE(mesh, nullptr);
  ApiSync();
  const Rgb background = Pixel(5, 5);
  DeclareQuadLayout(0);
  ApiLoadVertexShader(0, Write("scale.vsh", kScaleShader).c_str());
  ASSERT_EQ(g_EngineError, 0);
  ApiMakeVector4(1);
  ApiSetVector4(1, 0.05f, 0.05f, 0.0f, 1.0f);
  ApiMakeVector4(2);
  ApiSetVector4(2, 1.0f, 0.0f, 0.0f, 1.0f);
  ApiSetVertexShaderConstantVector(0, 0, 1);
  ApiSetVertexShaderConstantVector(0, 1, 2);
  ApiSetObjectVertexShader(1, 0);
  ASSERT_EQ(g_EngineError, 0);
  EXPECT_EQ(mesh->VertexShader, g_VertexShaderSlots[0].Shader);
  EXPECT_EQ(mesh->UsesVertexShader, 1);
  ApiSync();
  // Half a unit of clip space either side: the quad spans the middle half of the screen.
  EXPECT_TRUE(ColourNear(Pixel(320, 240), {255, 0, 0}));
  EXPECT_TRUE(ColourNear(Pixel(200, 240), {255, 0, 0}));
  EXPECT_TRUE(ColourNear(Pixel(100, 240), background));

  ApiLoadPixelShader(3, Write("blue.psh", kBluePixels).c_str());
  ASSERT_EQ(g_EngineError, 0);
  EXPECT_EQ(ApiPixelShaderExists(3), 1);
  ApiSetObjectPixelShader(1, 3);
  // The slots go while the mesh still uses them: the mesh's references keep the objects.
  ApiDeleteVertexShaderSlot(0);
  ApiDeletePixelShaderSlot(3);
  EXPECT_EQ(ApiVertexShaderExists(0), 0);
  ApiSync();
  EXPECT_TRUE(ColourNear(Pixel(320, 240), {0, 0, 255}));

  ApiClearObjectPixelShader(1);
  ApiClearObjectVertexShader(1);
  EXPECT_EQ(mesh->VertexShader, nullptr);
  EXPECT_EQ(mesh->PixelShader, nullptr);
  ApiSync();
  const Rgb plain = Pixel(320, 240);
  EXPECT_FALSE(ColourNear(plain, {0, 0, 255}));
  EXPECT_FALSE(ColourNear(plain, {255, 0, 0}));
  ApiDeleteVector4(1);
  ApiDeleteVector4(2);
}

TEST_F(ShaderSlotTest, ConvertObjectFVFRelaysEveryMesh) {
  MeshRecord* mesh = MakeFacingQuad(1, 2.0f);
  ASSERT_NE(mesh, nullptr);
  ApiConvertObjectFVF(1, 0x152);
  EXPECT_EQ(mesh->FVF, 0x152u);
  EXPECT_EQ(mesh->VertexSize, 36u);
  EXPECT_EQ(mesh->BackupVertices, nullptr);
  ApiSync();
  EXPECT_EQ(g_EngineError, 0);
}

}  // namespace
}  // namespace objects_test
