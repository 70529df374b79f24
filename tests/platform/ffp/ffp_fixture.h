// A GL 3.3 core context with a 64x64 target stored top row first, a shadow of the fixed-function
// state with Direct3D 9's defaults, and a draw helper that binds vertices the way the device does.
#pragma once
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gfx/fixed_function.h"

namespace ffptest {

using namespace platform::gfx;

constexpr int kSize = 64;

// Render states are 32-bit words, and float ones carry the float's bit pattern: Bits(1) is
// 0x3F800000, not 1. Copying the bytes avoids the undefined behaviour of a pointer cast.
inline uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

struct Rgba {
  int r, g, b, a;
};

// One structure holds the elements for all layouts, and Draw enables just those that layout_
// names. A test can therefore fill in a member without effect if its layout leaves it out. The
// fourth position component doubles as rhw for pretransformed vertices.
struct Vertex {
  float position[4] = {0, 0, 0, 1};
  float weights[4] = {};
  float normal[3] = {};
  float psize = 1;
  uint32_t diffuse = 0xFFFFFFFF;  // 0xAARRGGBB: bytes B, G, R, A in memory
  uint32_t specular = 0;
  float tex[8][4] = {};
};

// Builds a vertex in screen coordinates, with an rhw of 1. It needs a pretransformed layout, since
// otherwise x and y would go through the matrices.
inline Vertex Pre(float x, float y, float z = 0.5f, uint32_t diffuse = 0xFFFFFFFF, float u = 0, float v = 0) {
  Vertex vx;
  vx.position[0] = x, vx.position[1] = y, vx.position[2] = z, vx.position[3] = 1;
  vx.diffuse = diffuse;
  vx.tex[0][0] = u, vx.tex[0][1] = v;
  return vx;
}

inline Vertex At(float x, float y, float z) {
  Vertex vx;
  vx.position[0] = x, vx.position[1] = y, vx.position[2] = z;
  return vx;
}

inline Matrix Identity() {
  Matrix m;
  std::memset(&m, 0, sizeof(m));
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}

// Vectors are rows multiplied from the left, so the offsets sit in the fourth row, not the fourth
// column.
inline Matrix Translation(float x, float y, float z) {
  Matrix m = Identity();
  m._41 = x, m._42 = y, m._43 = z;
  return m;
}

// Left-handed orthographic projection of a width x height box, depth zn..zf -> 0..1.
inline Matrix OrthoLH(float w, float h, float zn, float zf) {
  // With zn = 1 and zf = 5, _33 is 0.25 and _43 is -0.25, so z = 1 maps to 0 and z = 5 to 1. Equal
  // planes would divide by zero.
  Matrix m = Identity();
  m._11 = 2 / w, m._22 = 2 / h, m._33 = 1 / (zf - zn), m._43 = -zn / (zf - zn);
  return m;
}

// The angle is in radians. _34 copies the view depth into w, which the divide then uses: with zn =
// 1 and zf = 5, z = 5 gives 6.25 - 1.25 = 5, and 5 / 5 is depth 1, while z = 1 gives 0.
inline Matrix PerspectiveFovLH(float fovy, float aspect, float zn, float zf) {
  Matrix m;
  std::memset(&m, 0, sizeof(m));
  const float yScale = 1.0f / std::tan(fovy / 2), xScale = yScale / aspect;
  m._11 = xScale, m._22 = yScale, m._33 = zf / (zf - zn), m._34 = 1, m._43 = -zn * zf / (zf - zn);
  return m;
}

// A test edits the state arrays directly, sets layout_, and calls Draw, which hands everything to
// the program cache as one Inputs and issues the GL call. Pixel then reads the result back. The
// context, target and vertex buffer are shared by the suite, while state, cache and textures start
// anew for each test.
class FfpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL reads these attributes when the window and context are created, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window_ = SDL_CreateWindow("ffp", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    context_ = SDL_GL_CreateContext(window_);
    ASSERT_NE(context_, nullptr) << SDL_GetError();
    // Rendering goes to an own framebuffer, so the result does not depend on the pixel format or
    // visibility of the hidden window.
    glGenFramebuffers(1, &fbo_);
    glGenRenderbuffers(1, &color_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, color_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSize, kSize);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Clip control is core from GL 4.5 and an extension before that. The answer is kept because
    // the program cache is told in SetUp which depth convention is in force.
    clipControl_ = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    // Makes clip depth run from 0 to 1 as in Direct3D, instead of GL's default of -1 to 1.
    if (clipControl_) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    // A core profile context refuses to draw without a vertex array object bound.
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    // Lets the vertex shader's gl_PointSize set the point size; otherwise GL would use its fixed
    // glPointSize.
    glEnable(GL_PROGRAM_POINT_SIZE);
    // Direct3D takes flat-shaded colours from the first vertex of a triangle, whereas GL defaults
    // to the last.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  }

  static void TearDownTestSuite() {
    // Object names belong to a context, so the deletes below must run with the one that created
    // them.
    SDL_GL_MakeCurrent(window_, context_);
    glDeleteBuffers(1, &vbo_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteFramebuffers(1, &fbo_);
    glDeleteRenderbuffers(1, &color_);
    glDeleteRenderbuffers(1, &depth_);
    // The context and SDL stay up until exit: unloading the GL driver early hides the origin of
    // its own leftovers from the leak checker.
  }

  void SetUp() override {
    SDL_GL_MakeCurrent(window_, context_);  // a device test may have made its own context current
    ResetStates();
    // A new cache for each test keeps programs and remembered inputs from one test out of the
    // next.
    cache_ = std::make_unique<ffp::ProgramCache>(ffp::Conventions{-1.0f, clipControl_});
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, kSize, kSize);
    // These GL switches are not derived from rs_ by Draw, so a test that needs depth, blending or
    // culling has to turn it on through GL itself.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    Clear(0xFF000000);
  }

  void TearDown() override {
    cache_.reset();
    for (GLuint t : textures_) glDeleteTextures(1, &t);
    textures_.clear();
    // Texture bindings and clip distances are context state that outlives the fixture object, so
    // they are cleared here for the next test.
    for (int i = 0; i < 8; ++i) {
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(GL_TEXTURE_2D, 0);
      glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    for (int i = 0; i < 6; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
  }

  // Direct3D 9's defaults for every state the programs read.
  void ResetStates() {
    // The three tables are zeroed first, so the lines below need to name only the states whose
    // default is not zero.
    std::memset(rs_, 0, sizeof(rs_));
    std::memset(tss_, 0, sizeof(tss_));
    std::memset(samplers_, 0, sizeof(samplers_));
    rs_[kRsZEnable] = 1, rs_[kRsFillMode] = kFillSolid, rs_[kRsShadeMode] = kShadeGouraud;
    rs_[kRsAlphaFunc] = kCmpAlways, rs_[kRsFogEnd] = Bits(1), rs_[kRsFogDensity] = Bits(1);
    rs_[kRsTextureFactor] = 0xFFFFFFFF, rs_[kRsClipping] = 1, rs_[kRsLighting] = 1;
    rs_[kRsColorVertex] = 1, rs_[kRsLocalViewer] = 1, rs_[kRsDiffuseMaterialSource] = kMcsColor1;
    rs_[kRsSpecularMaterialSource] = kMcsColor2, rs_[kRsPointSize] = Bits(1), rs_[kRsPointSizeMin] = Bits(1);
    rs_[kRsPointScaleA] = Bits(1), rs_[kRsPointSizeMax] = Bits(64), rs_[kRsColorWriteEnable] = 0xF;
    for (uint32_t i = 0; i < 8; ++i) {
      uint32_t* s = tss_[i];
      // Only stage 0 is active. A disabled colour operation ends the chain, so a test that wants
      // stage 2 must enable stage 1 as well.
      s[kTssColorOp] = i == 0 ? kTopModulate : kTopDisable;
      s[kTssAlphaOp] = i == 0 ? kTopSelectArg1 : kTopDisable;
      s[kTssColorArg1] = s[kTssAlphaArg1] = kTaTexture;
      s[kTssColorArg2] = s[kTssAlphaArg2] = kTaCurrent;
      s[kTssColorArg0] = s[kTssAlphaArg0] = s[kTssResultArg] = kTaCurrent;
      // Stage i reads coordinate set i unless a test redirects it.
      s[kTssTexCoordIndex] = i;
    }
    // One loop serves both arrays: the eight texture matrices are set once and the four world
    // matrices twice.
    for (int i = 0; i < 8; ++i) world_[i % 4] = Identity(), texture_[i] = Identity();
    view_ = Identity(), projection_ = Identity();
    std::memset(&material_, 0, sizeof(material_));
    std::memset(lights_, 0, sizeof(lights_));
    std::memset(planes_, 0, sizeof(planes_));
    lightCount_ = 0;
    for (auto& k : kinds_) k = ffp::TextureKind::kNone;
    layout_ = ffp::VertexLayout{};
    autoBump_ = true;
  }

  void Clear(uint32_t argb) {
    glClearColor(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                 (argb >> 24) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }

  // Tests write into the arrays without a setter that could record the change, so the nine
  // counters are advanced together to mark these groups as changed.
  void BumpAll() {
    ffp::Generations& g = generations_;
    ++g.world, ++g.view, ++g.projection, ++g.textureTransforms, ++g.material, ++g.lights, ++g.clipPlanes,
        ++g.states, ++g.viewport;
  }

  // The matrices, material, lights and state tables are passed as pointers into the fixture, so
  // the result must not outlive it. Only the first lightCount_ light slots are filled.
  ffp::Inputs MakeInputs(bool points) {
    ffp::Inputs in;
    in.renderStates = rs_;
    in.stageStates = tss_;
    in.samplerStates = samplers_;
    for (int i = 0; i < 8; ++i) in.textures[i] = kinds_[i], in.texture[i] = &texture_[i];
    in.layout = layout_;
    in.drawingPoints = points;
    for (int i = 0; i < 4; ++i) in.world[i] = &world_[i];
    in.view = &view_;
    in.projection = &projection_;
    in.material = &material_;
    for (uint32_t i = 0; i < lightCount_; ++i) in.lights[i] = &lights_[i];
    in.lightCount = lightCount_;
    in.clipPlanes = &planes_[0][0];
    in.viewport = Viewport{0, 0, kSize, kSize, 0, 1};
    in.generations = generations_;
    return in;
  }

  // Draws with the current state: false when the program did not build.
  bool Draw(GLenum mode, const std::vector<Vertex>& vertices) {
    // With autoBump_ off, a test advances the counters itself and can leave one unchanged on
    // purpose.
    if (autoBump_) BumpAll();
    for (int i = 0; i < 6; ++i) {
      // GL applies a clip distance only while its switch is on. A plane needs both the clipping
      // state and its own bit: a mask of 5 enables planes 0 and 2.
      if (rs_[kRsClipping] && (rs_[kRsClipPlaneEnable] & (1u << i))) glEnable(GL_CLIP_DISTANCE0 + i);
      else glDisable(GL_CLIP_DISTANCE0 + i);
    }
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STREAM_DRAW);
    // Enabled arrays are remembered by the vertex array object, so those of an earlier layout are
    // switched off before the current ones are set.
    for (GLuint i = 0; i < kAttributeCount; ++i) glDisableVertexAttribArray(i);
    auto attribute = [](GLuint location, GLint size, GLenum type, GLboolean norm, size_t offset) {
      glEnableVertexAttribArray(location);
      // With a buffer bound, the pointer argument is a byte offset into it, so vbo_ must be bound
      // before this runs.
      glVertexAttribPointer(location, size, type, norm, sizeof(Vertex), reinterpret_cast<void*>(offset));
    };
    // Pretransformed positions supply rhw as the fourth value. For three components GL fills in w
    // = 1.
    attribute(kAttrPosition, layout_.pretransformed ? 4 : 3, GL_FLOAT, GL_FALSE, offsetof(Vertex, position));
    if (layout_.blendWeights)
      attribute(kAttrBlendWeight, layout_.blendWeights, GL_FLOAT, GL_FALSE, offsetof(Vertex, weights));
    if (layout_.normal) attribute(kAttrNormal, 3, GL_FLOAT, GL_FALSE, offsetof(Vertex, normal));
    if (layout_.pointSize) attribute(kAttrPSize, 1, GL_FLOAT, GL_FALSE, offsetof(Vertex, psize));
    // GL_BGRA as the size makes GL swap the stored B, G, R, A bytes into red-first order, and it
    // is accepted only with normalisation on.
    if (layout_.diffuse) attribute(kAttrDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(Vertex, diffuse));
    if (layout_.specular) attribute(kAttrSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(Vertex, specular));
    // Each set takes four floats, 16 bytes, in Vertex even when the layout uses fewer of them.
    for (int s = 0; s < layout_.texCoordSets; ++s)
      attribute(kAttrTexCoord0 + s, layout_.texCoordSize[s], GL_FLOAT, GL_FALSE, offsetof(Vertex, tex) + 16 * s);
    const ffp::Inputs in = MakeInputs(mode == GL_POINTS);
    if (!cache_->Bind(in)) return false;
    glDrawArrays(mode, 0, GLsizei(vertices.size()));
    return true;
  }

  // A quad over the whole target as pretransformed vertices (FVF XYZRHW | DIFFUSE | TEX1).
  bool DrawScreenQuad(uint32_t diffuse, float z = 0.5f) {
    // This replaces layout_ and leaves it so; a later Draw with other vertices must set its own
    // layout again.
    layout_ = ffp::LayoutFromFvf(kFvfXyzRhw | kFvfDiffuse | kFvfTex1);
    // The corners lie at -0.5 and 63.5, half a pixel outside the centres 0 to 63, so the quad
    // covers the target exactly and pixel x samples u = (x + 0.5) / 64.
    const float e = kSize - 0.5f;
    return Draw(GL_TRIANGLE_STRIP, {Pre(-0.5f, -0.5f, z, diffuse, 0, 0), Pre(e, -0.5f, z, diffuse, 1, 0),
                                    Pre(-0.5f, e, z, diffuse, 0, 1), Pre(e, e, z, diffuse, 1, 1)});
  }

  // Textures: texels as 0xAARRGGBB, rows top first, nearest filtering.
  GLuint MakeTexture(int stage, int w, int h, const std::vector<uint32_t>& texels, GLenum wrap = GL_CLAMP_TO_EDGE) {
    GLuint t;
    glGenTextures(1, &t);
    textures_.push_back(t);
    glActiveTexture(GL_TEXTURE0 + stage);
    glBindTexture(GL_TEXTURE_2D, t);
    // The packed type reads each texel as a whole 0xAARRGGBB word, whatever the byte order of the
    // machine. texels must hold at least w * h entries.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
    // GL's default minification filter expects mipmaps, and with this single level the texture
    // would count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glActiveTexture(GL_TEXTURE0);
    // Binding alone is not enough: the program cache learns from kinds_ that this stage has a 2D
    // texture.
    kinds_[stage] = ffp::TextureKind::k2D;
    return t;
  }
  GLuint MakeSolidTexture(int stage, uint32_t argb) { return MakeTexture(stage, 1, 1, {argb}); }
  // 256 x 256 texels whose red is x and green is y: samples show the coordinates they were read at.
  GLuint MakeCoordinateTexture(int stage) {
    std::vector<uint32_t> texels(256 * 256);
    // The texel at x = 16, y = 32 is 0xFF102000, so a pixel read back as red 16 and green 32 was
    // sampled there.
    for (uint32_t y = 0; y < 256; ++y)
      for (uint32_t x = 0; x < 256; ++x) texels[y * 256 + x] = 0xFF000000u | (x << 16) | (y << 8);
    return MakeTexture(stage, 256, 256, texels);
  }

  Rgba Pixel(int x, int y) {
    // Reads from the framebuffer currently bound, so a test that binds another must restore fbo_
    // first. Coordinates outside 0 to 63 give undefined values.
    unsigned char p[4];
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);  // row y is Direct3D's row y
    return {p[0], p[1], p[2], p[3]};
  }

  static void ExpectNear(const Rgba& got, const Rgba& want, int tolerance, const char* what = "") {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
    EXPECT_NEAR(got.a, want.a, tolerance) << what;
  }

  // Clamps before scaling, so 1.2 gives 255 and -0.5 gives 0, and rounds halves up: 0.5 becomes
  // 127.5 and then 128.
  static int To255(float v) { return int(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); }

  static inline SDL_Window* window_ = nullptr;
  static inline SDL_GLContext context_ = nullptr;
  static inline GLuint fbo_ = 0, color_ = 0, depth_ = 0, vao_ = 0, vbo_ = 0;
  static inline bool clipControl_ = false;

  // Raw 32-bit values indexed by the state constants; float states must be stored through Bits.
  uint32_t rs_[kRenderStateCount];
  uint32_t tss_[kMaxTextureStages][kTextureStageStateCount];
  uint32_t samplers_[kMaxSamplers][kSamplerStateCount];
  ffp::TextureKind kinds_[8];
  ffp::VertexLayout layout_;
  Matrix world_[4], view_, projection_, texture_[8];
  Material material_;
  Light lights_[8];
  uint32_t lightCount_ = 0;
  // One plane per row as the coefficients a, b, c, d. A row takes effect only when its bit in
  // kRsClipPlaneEnable is set.
  float planes_[6][4];
  ffp::Generations generations_;
  bool autoBump_ = true;
  std::unique_ptr<ffp::ProgramCache> cache_;
  std::vector<GLuint> textures_;
};

}  // namespace ffptest
