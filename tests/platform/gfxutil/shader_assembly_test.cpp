// Shader assembly: vertex and pixel assembly of each version drawing on the real device, bad
// text refused with its line, and an effect's End giving back the state its passes changed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfxutil/effect.h"
#include "platform/gfxutil/shader_assembly.h"
#include "platform/win/window.h"
#include "tests/support/device_window.h"

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

// Each test gets its own 32 x 32 window and device. Shader text goes through Vertex() or Pixel()
// to a device shader, DrawRightHalf() draws the same green quad with whatever is bound, and
// BackPixel() reads the result. A test must release what it creates, because TearDown fails on a
// resource left alive.
class AssemblyDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(korvex_test::OpenDeviceWindow({"korvex-assembly-test", 32, 32}, &window_, &d3d_, &device_));
    // With culling off the winding of the quad does not matter, and with lighting off the fixed
    // pipeline passes the vertex colour through unlit, which the pixel shader tests rely on for
    // v0.
    device_->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
    device_->SetRenderState(gfx::kRsLighting, 0);
  }
  void TearDown() override {
    EXPECT_EQ(korvex_test::CloseDeviceWindow(&window_, &d3d_, &device_), 0u) << "a resource was left alive";
  }
  // Gives 0xRRGGBB without alpha: the tests compare the opaque black clear with 0 and opaque blue
  // with 0x0000FF.
  uint32_t BackPixel(int x, int y) { return korvex_test::BackBufferPixel(device_, 32, 32, x, y); }
  // The right half of the target: x from 0 to 1 in clip space, a colour in every vertex.
  void DrawRightHalf() {
    // The member order has to follow the FVF set below: position, diffuse colour, one pair of
    // texture coordinates.
    struct Vertex {
      float x, y, z;
      uint32_t colour;
      float u, v;
    };
    // Clip x from 0 to 1 covers columns 16 to 31 of the 32, so an unmoved quad leaves column 12
    // black and colours column 28.
    const Vertex quad[4] = {{0, -1, 0.5f, 0xFF00FF00u, 0, 1}, {0, 1, 0.5f, 0xFF00FF00u, 0, 0},
                            {1, -1, 0.5f, 0xFF00FF00u, 1, 1}, {1, 1, 0.5f, 0xFF00FF00u, 1, 0}};
    device_->Clear(0, nullptr, gfx::kClearTarget, 0xFF000000u, 1.0f, 0);
    device_->BeginScene();
    device_->SetFVF(gfx::kFvfXyz | gfx::kFvfDiffuse | gfx::kFvfTex1);
    EXPECT_EQ(device_->DrawPrimitiveUP(gfx::kPtTriangleStrip, 2, quad, sizeof(Vertex)), gfx::kOk)
        << device_->LastShaderLog();
    device_->EndScene();
  }
  // Assembles the text, then hands the generated GLSL to the device. The checks are EXPECT because
  // googletest's ASSERT macros need a function that returns void, so a failure can come back as
  // null and callers must test for it. The caller owns the shader and releases it.
  gfx::VertexShader* Vertex(const char* text) {
    gu::AssembledShader code;
    std::string errors;
    EXPECT_TRUE(gu::AssembleShader(text, "vs.vsh", &code, &errors)) << errors;
    EXPECT_EQ(code.stage, gu::ShaderStage::kVertex);
    gfx::VertexShader* shader = nullptr;
    EXPECT_EQ(device_->CreateVertexShaderFromGlsl(code.glsl.c_str(), &shader), gfx::kOk)
        << device_->LastShaderLog() << code.glsl;
    return shader;
  }
  // The pixel counterpart of Vertex(), with the same rules: null is possible after a failure, and
  // the caller releases the shader.
  gfx::PixelShader* Pixel(const char* text) {
    gu::AssembledShader code;
    std::string errors;
    EXPECT_TRUE(gu::AssembleShader(text, "ps.psh", &code, &errors)) << errors;
    EXPECT_EQ(code.stage, gu::ShaderStage::kPixel);
    gfx::PixelShader* shader = nullptr;
    EXPECT_EQ(device_->CreatePixelShaderFromGlsl(code.glsl.c_str(), &shader), gfx::kOk)
        << device_->LastShaderLog() << code.glsl;
    return shader;
  }

  // These start null because googletest still runs TearDown when an ASSERT in SetUp fails, before
  // the later ones have been filled.
  platform::win::Window* window_ = nullptr;
  gfx::Direct3D* d3d_ = nullptr;
  gfx::Device* device_ = nullptr;
};

TEST_F(AssemblyDeviceTest, VertexShadersOfEachVersionPlaceAndColourTheirVertices) {
  // A matrix in c0..c3 (identity shifted left by half the target), a colour scale in c4.
  const float constants[20] = {1, 0, 0, -0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0.5f, 1, 1};
  // The two programs must draw the same picture. The second takes the colour in v5 instead of v1,
  // so inputs have to be matched by their declared semantic and not by register number.
  const char* const kShaders[] = {
      // vs.1.1 with declarations, the matrix by m4x4 (columns in registers, as D3DX transposes)
      "vs.1.1\n dcl_position v0\n dcl_color v1\n m4x4 oPos, v0, c0\n mul oD0, v1, c4\n",
      // vs_2_0 spelled with underscores, dp4 rows and a def'd constant
      "vs_2_0\ndef c10, 0.5, 0.5, 0.5, 1.0\ndcl_position v0\ndcl_color v5\n"
      "dp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, c2\ndp4 oPos.w, v0, c3\n"
      "mul r0, v5, c4 ; comment\nmov oD0, r0\n",
  };
  for (const char* text : kShaders) {
    gfx::VertexShader* shader = Vertex(text);
    ASSERT_NE(shader, nullptr) << text;
    device_->SetVertexShader(shader);
    // Five registers of four floats. With c0 = (1, 0, 0, -0.5) and w = 1, x becomes x - 0.5, so
    // the quad runs from -0.5 to 0.5, which is columns 8 to 23. The green of 1 times the 0.5 in c4
    // gives about 0x80.
    device_->SetVertexShaderConstantF(0, constants, 5);
    DrawRightHalf();
    device_->SetVertexShader(nullptr);
    shader->Release();
    // Moved left by a quarter of the target: columns 8..23 green at half strength.
    EXPECT_EQ(BackPixel(4, 16), 0u) << text;
    // Column 12 is coloured only if the quad moved, and column 28 below is black only if it moved.
    // The tolerance of 2 takes up the rounding of 127.5.
    EXPECT_NEAR(int((BackPixel(12, 16) >> 8) & 0xFF), 0x80, 2) << text;
    EXPECT_NEAR(int((BackPixel(20, 16) >> 8) & 0xFF), 0x80, 2) << text;
    EXPECT_EQ(BackPixel(28, 16), 0u) << text;
  }
}

TEST_F(AssemblyDeviceTest, PixelShadersOfEachVersionCombineTextureAndColour) {
  // One grey texel gives the same sample at whatever coordinates the quad carries, so the expected
  // colours depend on the shader arithmetic alone.
  gfx::Texture* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(1, 1, 1, 0, gfx::kFmtA8R8G8B8, gfx::kPoolManaged, &texture), gfx::kOk);
  gfx::LockedRect locked{};
  texture->LockRect(0, &locked, nullptr, 0);
  *static_cast<uint32_t*>(locked.bits) = 0xFF808080u;
  texture->UnlockRect(0);
  device_->SetTexture(0, texture);
  // This is c0, red. Only one register is uploaded, so the c1 of the last case must come from its
  // own def line.
  const float constants[4] = {1, 0, 0, 1};
  struct Case {
    const char* text;
    uint32_t expected;  // 0xRRGGBB
  } cases[] = {
      {"ps.1.1\ntex t0\nmul r0, t0, v0\n", 0x008000},             // texture x green
      {"ps.1.1\ntex t0\nadd_sat r0, v0, c0\n", 0xFFFF00},          // green + red constant
      {"ps_1_4\ntexld r0, t0\nmul_x2 r0, r0, v0\n", 0x00FF00},      // 0.5 x 1 x 2
      {"ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nlrp r1, c0.x, v0, r0\nmov oC0, r1\n", 0x00FF00},
      {"ps.1.3\ndef c1, 0.0, 0.0, 1.0, 1.0\nmov r0, c1\n", 0x0000FF},
  };
  // No vertex shader is bound, so v0 is the quad's green (0, 1, 0). In the lrp case c0.x is 1, so
  // the result is 1 x v0 + 0 x r0, plain green; swapped sources would show the grey texel instead.
  for (const Case& c : cases) {
    gfx::PixelShader* shader = Pixel(c.text);
    ASSERT_NE(shader, nullptr) << c.text;
    device_->SetPixelShader(shader);
    device_->SetPixelShaderConstantF(0, constants, 1);
    DrawRightHalf();
    device_->SetPixelShader(nullptr);
    shader->Release();
    // Column 24 lies well inside the unmoved quad's columns 16 to 31.
    const uint32_t got = BackPixel(24, 16);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(int((got >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 2) << c.text;
  }
  // The texture is taken off its stage before the test gives up its reference, so that TearDown
  // finds nothing alive.
  device_->SetTexture(0, nullptr);
  texture->Release();
}

TEST(ShaderAssemblyTest, BadTextIsRefusedWithItsLine) {
  // All but the first entry have a single wrong thing after or in the version line, so each one
  // exercises a different refusal.
  const char* const kBad[] = {
      "mov r0, v0",                       // no version
      "vs.1.1\nfoo r0, v0",                // unknown instruction
      "vs.1.1\nmov q7, v0",                // unknown register
      "vs.1.1\nmov r0, v0.xq",             // bad swizzle
      "ps.1.1\nmov_x3 r0, v0",             // unknown modifier
      "vs.3.5\nmov oPos, v0",              // unknown version
      "vs.1.1\nadd r0, v0",                // too few sources
      "vs.1.1\nm4x4 oPos, v0, r0",         // matrix not in constants
  };
  for (const char* text : kBad) {
    gu::AssembledShader code;
    std::string errors;
    EXPECT_FALSE(gu::AssembleShader(text, "bad.vsh", &code, &errors)) << text;
    // The message has to open its position with the name passed in, here "bad.vsh" even for the
    // pixel shader text. The number after the bracket is checked in the next test.
    EXPECT_NE(errors.find("bad.vsh("), std::string::npos) << text << " -> " << errors;
  }
  std::string errors;
  gu::AssembledShader code;
  // A file that cannot be opened must also leave a message, not just return false.
  EXPECT_FALSE(gu::AssembleShaderFromFile("/nonexistent/shader.vsh", &code, &errors));
  EXPECT_FALSE(errors.empty());
}

// The version is the first word of the first line with text, in any case, however the line goes
// on; the same text read from a file (with CRLF lines) assembles to the same program.
TEST(ShaderAssemblyTest, TheVersionIsTheFirstWordOfTheText) {
  const std::string body = "mov oPos, v0\nmov oD0, c1\n";
  const std::string plain = "vs.1.1\n" + body;
  // The plain spelling is the reference. Comparing the GLSL text itself means that neither
  // comments, blank lines nor line ends may leave a trace in the output.
  gu::AssembledShader want;
  std::string errors;
  ASSERT_TRUE(gu::AssembleShader(plain, "v.vsh", &want, &errors)) << errors;
  // In turn: upper case, blank and comment lines with an underscore version, an instruction on the
  // version's own line, and a comment touching the version with CRLF ends.
  const std::string kForms[] = {
      "VS.1.1\n" + body,
      "\n\n  // a comment first\n\t vs_1_1 ; and one after\n" + body,
      "vs.1.1 mov oPos, v0\nmov oD0, c1\n",
      "vs.1.1//x\r\nmov oPos, v0\r\nmov oD0, c1\r\n",
  };
  for (const std::string& text : kForms) {
    gu::AssembledShader code;
    ASSERT_TRUE(gu::AssembleShader(text, "v.vsh", &code, &errors)) << text << errors;
    EXPECT_EQ(code.stage, gu::ShaderStage::kVertex) << text;
    EXPECT_EQ(code.glsl, want.glsl) << text;
  }
  std::string folder = std::filesystem::temp_directory_path() / "korvex-vsh-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer, and
  // folder holds the real path afterwards.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/crlf.vsh";
  // Binary mode keeps the CR LF pairs exactly as written in the string.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs(kForms[3].c_str(), file);
  std::fclose(file);
  gu::AssembledShader fromFile;
  EXPECT_TRUE(gu::AssembleShaderFromFile(path, &fromFile, &errors)) << errors;
  EXPECT_EQ(fromFile.glsl, want.glsl);
  // The file goes first, since rmdir removes only an empty directory.
  std::remove(path.c_str());
  rmdir(folder.c_str());
  // Text that does not begin with a version word: too short, another word, binary.
  for (const std::string& bad : {std::string("vs1\n") + body, std::string("xs.1.1\n") + body,
                                 std::string(100000, '\0') + "\n" + plain}) {
    gu::AssembledShader code;
    std::string message;
    EXPECT_FALSE(gu::AssembleShader(bad, "b.vsh", &code, &message));
    EXPECT_NE(message.find("b.vsh(1): error X5000"), std::string::npos) << message;
  }
}

TEST_F(AssemblyDeviceTest, EffectEndGivesBackTheStatesItsPassesChanged) {
  std::string errors;
  auto effect = gu::Effect::Create(device_, R"(float4 PS() : COLOR { return 1; }
technique T { pass P { CullMode = CW; ZEnable = false; PixelShader = compile ps_2_0 PS(); } }
)", "state.fx", &errors);
  ASSERT_NE(effect, nullptr) << errors;
  // Both values differ from what the pass sets, so a restored state can be told from a changed
  // one.
  device_->SetRenderState(gfx::kRsCullMode, gfx::kCullCcw);
  device_->SetRenderState(gfx::kRsZEnable, 1);
  uint32_t passes = 0, value = 0;
  // The saving round has to come first. The other round leaves CW and a disabled Z behind, and a
  // later saving Begin would store and restore those instead of the values set above.
  for (uint32_t flags : {0u, gu::kEffectDoNotSaveState}) {
    ASSERT_TRUE(effect->Begin(&passes, flags));
    ASSERT_TRUE(effect->BeginPass(0));
    device_->GetRenderState(gfx::kRsCullMode, &value);
    EXPECT_EQ(value, uint32_t(gfx::kCullCw));
    effect->EndPass();
    effect->End();
    device_->GetRenderState(gfx::kRsCullMode, &value);
    EXPECT_EQ(value, flags ? uint32_t(gfx::kCullCw) : uint32_t(gfx::kCullCcw)) << flags;
    device_->GetRenderState(gfx::kRsZEnable, &value);
    EXPECT_EQ(value, flags ? 0u : 1u) << flags;
    gfx::PixelShader* shader = nullptr;
    // The pass's pixel shader must be unbound after End in both rounds, even when the render
    // states are left as the pass set them.
    device_->GetPixelShader(&shader);
    EXPECT_EQ(shader, nullptr);
  }
}

TEST_F(AssemblyDeviceTest, EffectPassesTakeAssemblyAndBindParametersToRegisters) {
  std::string errors;
  // The angle brackets name a parameter whose value goes into constant registers from the
  // bracketed index: Wvp into c0 to c3, Colour into c2. Colour is never set by the test, so its
  // initial blue has to arrive. The pixel shader also has its version and instruction on one line.
  auto effect = gu::Effect::Create(device_, R"(float4x4 Wvp;
float4 Colour = {0.0, 0.0, 1.0, 1.0};
technique T {
  pass P {
    VertexShaderConstant4[0] = <Wvp>;
    PixelShaderConstant1[2] = <Colour>;
    VertexShader = asm {
      vs.1.1
      dcl_position v0
      m4x4 oPos, v0, c0   ; the matrix's columns in c0..c3
    };
    PixelShader = asm { ps.1.1 mov r0, c2 };
  }
}
)", "asm.fx", &errors);
  ASSERT_NE(effect, nullptr) << errors;
  ASSERT_EQ(effect->FindNextValidTechnique(-1), 0);
  // Only the position is declared in the assembly, so colour and texture coordinates in the quad's
  // vertices are not listed as inputs.
  EXPECT_EQ(effect->Technique(0)->passes[0].inputSemantics, std::vector<std::string>{"POSITION"});
  // Moved left by half a unit of clip space (row vectors: the move in the last row).
  const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, 0, 0, 1};
  // The first column of this matrix is (1, 0, 0, -0.5). It must land in c0 whole, since m4x4 takes
  // a dot product with each register; rows in the registers would lose the move in x.
  ASSERT_TRUE(effect->SetMatrix(effect->ParameterByName("Wvp"), move));
  uint32_t passes = 0;
  ASSERT_TRUE(effect->Begin(&passes, 0));
  ASSERT_TRUE(effect->BeginPass(0));
  // The draw has to stand between BeginPass and EndPass, while the pass's shaders and constants
  // are in force. The quad lands on columns 8 to 23.
  DrawRightHalf();
  effect->EndPass();
  effect->End();
  EXPECT_EQ(BackPixel(4, 16), 0u);
  EXPECT_EQ(BackPixel(12, 16), 0x0000FFu);
  EXPECT_EQ(BackPixel(20, 16), 0x0000FFu);
  EXPECT_EQ(BackPixel(28, 16), 0u);
}

}  // namespace
