// The engine's own GLSL shaders: the position wrapper, constants, samplers by name, and either
// half paired with the device's pass-through stage.
#include "gfx_fixture.h"

namespace gfxtest {
namespace {

// Draws through shaders given as GLSL source and reads back-buffer pixels to see that positions,
// constants and textures arrive as Direct3D code expects. The sources at the top are compiled by
// the device, bound, and fed through constant registers (vs_c[n] and ps_c[n] take register n) or a
// texture stage (ps_s1 reads sampler 1). The drawing tests bind a pair, then a pixel shader alone,
// then a vertex shader alone, and unbind each shader before releasing it. The last test hands over
// source that must be refused.
const char* kClipSpaceVertex = R"(#version 330 core
layout(location = 0) in vec4 a_position;
uniform vec4 vs_c[4];
out vec4 v_diffuse;
void main() {
  v_diffuse = vs_c[1];
  gl_Position = vec4(a_position.xyz, 1.0) + vs_c[0];
}
)";

const char* kConstantPixel = R"(#version 330 core
in vec4 v_diffuse;
uniform vec4 ps_c[2];
out vec4 colour;
void main() { colour = v_diffuse * ps_c[0] + ps_c[1]; }
)";

const char* kTexturePixel = R"(#version 330 core
in vec4 v_tex0;
uniform sampler2D ps_s1;
out vec4 colour;
void main() { colour = texture(ps_s1, v_tex0.xy); }
)";

class ShaderTest : public GfxTest {
 protected:
  // Culling is off so that a quad's winding cannot hide it, and the target starts opaque black, so
  // a pixel the draw missed reads 0xFF000000.
  void SetUp() override {
    GfxTest::SetUp();
    device_->SetRenderState(kRsCullMode, kCullNone);
    device_->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  }
};

TEST_F(ShaderTest, ShaderPairsDrawInDirect3DClipSpaceWithTheirConstants) {
  VertexShader* vs = nullptr;
  PixelShader* ps = nullptr;
  ASSERT_EQ(device_->CreateVertexShaderFromGlsl(kClipSpaceVertex, &vs), kOk) << device_->LastShaderLog();
  ASSERT_EQ(device_->CreatePixelShaderFromGlsl(kConstantPixel, &ps), kOk) << device_->LastShaderLog();
  device_->SetVertexShader(vs);
  device_->SetPixelShader(ps);
  // Register 0 is the position offset and register 1 the colour. The pixel shader then gives (1,
  // 0.2, 0.4, 1) * 1 + (0, 0, 0.2, 0) = (1, 0.2, 0.6, 1), which is 255, 51, 153 in bytes.
  const float vsConstants[8] = {0, 0, 0, 0, 1, 0.2f, 0.4f, 1};
  const float psConstants[8] = {1, 1, 1, 1, 0, 0, 0.2f, 0};
  device_->SetVertexShaderConstantF(0, vsConstants, 2);
  device_->SetPixelShaderConstantF(0, psConstants, 2);
  // The top-left quarter of clip space (x -1..0, y 0..1) is the top-left quarter of the target.
  const ColorVertex quad[4] = {{-1, 1, 0.5f, 0}, {0, 1, 0.5f, 0}, {-1, 0, 0.5f, 0}, {0, 0, 0.5f, 0}};
  device_->SetFVF(kColorFvf);
  ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleStrip, 2, quad, sizeof(ColorVertex)), kOk);
  EXPECT_EQ(BackPixel(0, 0), MakeArgb(255, 255, 51, 153));
  EXPECT_EQ(BackPixel(31, 31), MakeArgb(255, 255, 51, 153));
  // The quad's edges fall between pixels 31 and 32 both ways, so a flipped y or a shift by one
  // pixel fails here.
  EXPECT_EQ(BackPixel(32, 31), 0xFF000000u);
  EXPECT_EQ(BackPixel(31, 32), 0xFF000000u);
  // Constants set later reach the same program.
  const float shift[4] = {1, 0, 0, 0};
  // One register is replaced and the colour in register 1 stays. The offset moves x from -1..0 to
  // 0..1, pixels 32 to 63, so pixel 40 is now covered.
  device_->SetVertexShaderConstantF(0, shift, 1);
  ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleStrip, 2, quad, sizeof(ColorVertex)), kOk);
  EXPECT_EQ(BackPixel(40, 10), MakeArgb(255, 255, 51, 153));
  device_->SetVertexShader(nullptr);
  device_->SetPixelShader(nullptr);
  vs->Release();
  ps->Release();
}

TEST_F(ShaderTest, APixelShaderAloneGetsPretransformedVerticesAndItsSampler) {
  Texture* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, kFmtA8R8G8B8, kPoolManaged, &texture), kOk);
  LockedRect locked{};
  texture->LockRect(0, &locked, nullptr, 0);
  // Each texel gets its own colour from its position. Rows are stepped by the pitch, which may be
  // more than the 8 bytes two texels take.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch)[x] = MakeArgb(255, 100 * x, 100 * y, 50);
  texture->UnlockRect(0);
  PixelShader* ps = nullptr;
  ASSERT_EQ(device_->CreatePixelShaderFromGlsl(kTexturePixel, &ps), kOk) << device_->LastShaderLog();
  device_->SetPixelShader(ps);
  device_->SetTexture(1, texture);
  // The stereo pass's quad: XYZRHW | TEX1 at -0.5, drawn as a fan.
  struct Vertex { float x, y, z, rhw, u, v; };
  // Pixel centres lie at whole coordinates here, so starting at -0.5 puts pixel 0 at u = 0.5 / 2 =
  // 0.25 and pixel 1 at 0.75, the centres of the two texels.
  const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {1.5f, -0.5f, 0, 1, 1, 0}, {1.5f, 1.5f, 0, 1, 1, 1}, {-0.5f, 1.5f, 0, 1, 0, 1}};
  device_->SetFVF(kFvfXyzRhw | kFvfTex1);
  ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleFan, 2, quad, sizeof(Vertex)), kOk);
  EXPECT_EQ(BackPixel(0, 0), MakeArgb(255, 0, 0, 50));
  EXPECT_EQ(BackPixel(1, 1), MakeArgb(255, 100, 100, 50));
  EXPECT_EQ(BackPixel(2, 0), 0xFF000000u);
  device_->SetPixelShader(nullptr);
  device_->SetTexture(1, nullptr);
  ps->Release();
  texture->Release();
}

TEST_F(ShaderTest, AVertexShaderAloneDrawsItsDiffuseColour) {
  VertexShader* vs = nullptr;
  ASSERT_EQ(device_->CreateVertexShaderFromGlsl(kClipSpaceVertex, &vs), kOk);
  device_->SetVertexShader(vs);
  // No offset, and green in register 1. The vertices below carry 0 in their last field, so green
  // can only come from the constant.
  const float constants[8] = {0, 0, 0, 0, 0, 1, 0, 1};
  device_->SetVertexShaderConstantF(0, constants, 2);
  const ColorVertex quad[4] = {{-1, 1, 0.5f, 0}, {1, 1, 0.5f, 0}, {-1, -1, 0.5f, 0}, {1, -1, 0.5f, 0}};
  device_->SetFVF(kColorFvf);
  ASSERT_EQ(device_->DrawPrimitiveUP(kPtTriangleStrip, 2, quad, sizeof(ColorVertex)), kOk);
  EXPECT_EQ(BackPixel(5, 60), 0xFF00FF00u);
  device_->SetVertexShader(nullptr);
  vs->Release();
}

TEST_F(ShaderTest, CompileErrorsFailWithTheirLog) {
  PixelShader* ps = nullptr;
  EXPECT_EQ(device_->CreatePixelShaderFromGlsl("#version 330 core\nvoid main() { nonsense; }\n", &ps), kInvalidCall);
  EXPECT_EQ(ps, nullptr);
  EXPECT_NE(std::string(device_->LastShaderLog()).size(), 0u);
  VertexShader* vs = nullptr;
  // Here the syntax is fine but there is no main, so the shader has no entry point and must still
  // be refused.
  EXPECT_EQ(device_->CreateVertexShaderFromGlsl("#version 330 core\nvoid start() {}\n", &vs), kInvalidCall);
}

}  // namespace
}  // namespace gfxtest
