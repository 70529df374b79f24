// The program cache: one linked GL program per key, built on first use, with its uniform
// locations looked up once. Binding uploads only the uniform groups whose generation moved since
// that program last saw them; derived data (world-view and normal matrices, lights and clip planes
// in view space) is computed once per generation and shared by every program.
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/gfx/ffp_shared.h"
#include "platform/gfx/line_raster.h"

namespace platform::gfx::ffp {

namespace {

// Gets a draw its GL program and uniforms. Bind reduces the inputs to a key, finds or builds the
// program for it, makes that program current and has Upload send what changed. Repeated work is
// cut in steps: KeySource saves building the key, lastKey saves the map lookup, and the
// generations each Program has seen save uploads. All of this relies on the caller moving a
// generation whenever the data behind it changes, on a current GL context, and on
// ForgetCurrentProgram being called after other code has switched programs.
constexpr uint64_t kNever = ~0ull;

// ---- Row-vector matrix helpers (Direct3D layout) ---------------------------------------------
Matrix Multiply(const Matrix& a, const Matrix& b) {
  // With row vectors, v * (a * b) applies a first and b second.
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

// The matrix that takes normals the way `m` takes points: the inverse transpose of its 3x3 part,
// column by column into the upper left of a 4x4 (the rest zero). A matrix that collapses an axis
// has no inverse; its cofactors alone (the inverse transpose times the determinant) still take
// the flattened face's normal along the collapsed axis, so that face is lit, as in Direct3D. A
// projective matrix (a last column other than (0, 0, 0)) lights no normal at all.
void NormalMatrix(const Matrix& m, float out[16]) {
  std::memset(out, 0, 16 * sizeof(float));
  if (m._14 != 0.0f || m._24 != 0.0f || m._34 != 0.0f) return;
  const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
  const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  // Expansion along the first row, reusing three cofactors that the matrix below needs anyway.
  const float det = a * A + b * B + c * C;
  // A scale of (2, 1, 1) has cofactors (1, 2, 2) and determinant 2, giving (0.5, 1, 1). A scale of
  // (1, 1, 0) has determinant 0, so the factor stays 1 and the cofactors (0, 0, 1) keep only the z
  // part of a normal.
  const float inv = std::fabs(det) > 1e-30f ? 1.0f / det : 1.0f;
  // inverse = adjugate / det; its transpose is the cofactor matrix / det.
  const float cof[9] = {A, B, C, -(b * i - c * h), a * i - c * g, -(a * h - b * g),
                        b * f - c * e, -(a * f - c * d), a * e - b * d};
  // Spreads nine packed values over rows of four: k = 5 is row 1, column 2, and lands in out[6].
  for (int k = 0; k < 9; ++k) out[k / 3 * 4 + k % 3] = cof[k] * inv;
}

// Inverts by cofactors: inv collects the adjugate, and dividing it by the determinant gives the
// inverse. The indices are flat, 4 * row + column.
bool Invert(const Matrix& src, Matrix* out) {
  const float* m = &src.m[0][0];
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // A matrix this close to singular leaves *out as it was. UpdatePlanes relies on that and presets
  // its result to the identity.
  if (std::fabs(det) < 1e-30f) return false;
  float* o = &out->m[0][0];
  for (int k = 0; k < 16; ++k) o[k] = inv[k] / det;
  return true;
}

Matrix Identity() {
  Matrix m;
  std::memset(&m, 0, sizeof(m));
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// The result may refer to the fallback itself, so the fallback has to outlive its use. That is why
// callers pass a named identity rather than a temporary.
const Matrix& Or(const Matrix* m, const Matrix& fallback) { return m ? *m : fallback; }

// The packed order is alpha, red, green, blue from the top byte down, while the output is RGBA:
// 0x80FF0000 becomes (1, 0, 0, 0.502).
void ColorFromArgb(uint32_t argb, float out[4]) {
  out[0] = float((argb >> 16) & 0xFF) / 255.0f;
  out[1] = float((argb >> 8) & 0xFF) / 255.0f;
  out[2] = float(argb & 0xFF) / 255.0f;
  out[3] = float(argb >> 24) / 255.0f;
}

// Direct3D 9 passes float states as the bits of a 32-bit integer, so 0x3F800000 is 1.0. A numeric
// cast would give about a billion instead.
float FloatBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// ---- Uniform data ------------------------------------------------------------------------------
struct LightData {
  // Lights in use are packed from slot 0 without gaps, and one slot number indexes every array
  // below.
  uint32_t count = 0;
  float diffuse[kMaxLights][4], specular[kMaxLights][4], ambient[kMaxLights][4];
  float position[kMaxLights][3], direction[kMaxLights][3];
  // The fourth attenuation value is the light's range. The spot entries are the cosines of half
  // the inner and outer cone angles, then the falloff.
  float attenuation[kMaxLights][4], spot[kMaxLights][3];
};

// Render-state and stage-state values the programs read; compared field by field.
struct Scalars {
  float ambient[4], textureFactor[4], stageConstant[kMaxTextureStages][4];
  // The fog entries are the end, 1 / (end - start) and the density, with the fourth left at 0. The
  // point entries are size, minimum and maximum.
  float alphaRef, fog[4], fogColor[3], point[3], pointScale[3];
  float bumpEnv[kMaxTextureStages][4], bumpLuminance[kMaxTextureStages][2];
};

Scalars ReadScalars(const Inputs& in) {
  const uint32_t* rs = in.renderStates;
  Scalars s;
  // Upload compares these arrays byte by byte, and fog[3] is written nowhere else, so without the
  // clearing it would hold an indeterminate value.
  std::memset(&s, 0, sizeof(s));
  ColorFromArgb(rs[kRsAmbient], s.ambient);
  ColorFromArgb(rs[kRsTextureFactor], s.textureFactor);
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    const uint32_t* ss = in.stageStates[i];
    ColorFromArgb(ss[kTssConstant], s.stageConstant[i]);
    s.bumpEnv[i][0] = FloatBits(ss[kTssBumpEnvMat00]);
    s.bumpEnv[i][1] = FloatBits(ss[kTssBumpEnvMat01]);
    s.bumpEnv[i][2] = FloatBits(ss[kTssBumpEnvMat10]);
    s.bumpEnv[i][3] = FloatBits(ss[kTssBumpEnvMat11]);
    s.bumpLuminance[i][0] = FloatBits(ss[kTssBumpEnvLScale]);
    s.bumpLuminance[i][1] = FloatBits(ss[kTssBumpEnvLOffset]);
  }
  // Kept on the 0..255 scale because the pixel shader multiplies its alpha by 255 before
  // comparing.
  s.alphaRef = float(rs[kRsAlphaRef] & 0xFF);
  const float start = FloatBits(rs[kRsFogStart]), end = FloatBits(rs[kRsFogEnd]);
  s.fog[0] = end;
  // A fog start equal to its end fogs everything fully: the factor (end - d) * 0 is 0.
  s.fog[1] = end != start ? 1.0f / (end - start) : 0.0f;
  s.fog[2] = FloatBits(rs[kRsFogDensity]);
  float fogColor[4];
  ColorFromArgb(rs[kRsFogColor], fogColor);
  std::memcpy(s.fogColor, fogColor, sizeof(s.fogColor));
  s.point[0] = FloatBits(rs[kRsPointSize]);
  s.point[1] = FloatBits(rs[kRsPointSizeMin]);
  s.point[2] = FloatBits(rs[kRsPointSizeMax]);
  s.pointScale[0] = FloatBits(rs[kRsPointScaleA]);
  s.pointScale[1] = FloatBits(rs[kRsPointScaleB]);
  s.pointScale[2] = FloatBits(rs[kRsPointScaleC]);
  return s;
}

// A location is -1 when the linked program has no such active uniform. GL ignores uploads to -1,
// so most groups in Upload need no check of their own.
struct Locations {
  GLint viewport, drawMatrices, projection;
  GLint materialDiffuse, materialAmbient, materialSpecular, materialEmissive, materialPower, globalAmbient;
  GLint lightDiffuse, lightSpecular, lightAmbient, lightPosition, lightDirection, lightAttenuation, lightSpot;
  GLint fog, fogColor, clipPlane, point, pointScale, textureFactor, stageConstant, alphaRef, bumpEnv, bumpLuminance;
  GLint textureMatrix[kMaxTextureStages];
};

// A program that failed to build is kept as well, with id 0 and ok false.
struct Program {
  GLuint id = 0;
  bool ok = false;
  Key key;
  Locations loc;
  bool primed = false;  // uniforms uploaded at least once
  bool drawsLineRule = false;  // lines pass the geometry stage of Direct3D's line rule
  GLint lineRasterLocation = -1;
  float lineRaster[3] = {};    // its uniform as uploaded
  // The generations at this program's last upload. They are kept per program because GL stores
  // uniform values in the program object, so each one falls behind separately.
  Generations seen;
  // Meaningful only once primed is set; before that Upload sends everything without comparing.
  Scalars scalars;
};

struct KeyHash {
  size_t operator()(const Key& key) const { return key.Hash(); }
};

// Returns a shader the caller must delete, or 0 with the compile log in *error, in which case the
// shader is already deleted.
GLuint CompileStage(GLenum type, const std::string& source, std::string* error) {
  const GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
    *error = std::string(type == GL_VERTEX_SHADER ? "vertex" : type == GL_GEOMETRY_SHADER ? "geometry" : "pixel") +
             " stage: " + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

struct ProgramCache::Impl {
  Conventions conventions;
  std::unordered_map<Key, std::unique_ptr<Program>, KeyHash> programs;
  // A borrowed pointer into programs. It stays valid because entries are only ever added until the
  // cache is destroyed.
  Program* last = nullptr;
  Key lastKey{};
  bool drawsLineRule = false;  // of the program bound last
  // What lastKey was built from: draws that change only matrices, the material or the viewport
  // (one object after another) keep the key without building it again.
  struct KeySource {
    // These addresses are kept only to be compared with the next draw's and are not read through.
    // A change made in place at the same address shows up only through the generations below.
    const uint32_t* renderStates = nullptr;
    const void* stageStates = nullptr;
    const void* samplerStates = nullptr;
    // Starting at kNever keeps these from matching an ordinary generation number before the first
    // key is recorded.
    uint64_t states = kNever, lights = kNever, projection = kNever;
    TextureKind textures[kMaxTextureStages] = {};
    VertexLayout layout;
    bool drawingPoints = false, drawingLines = false;
  } keySource;
  // The program this cache believes GL is using; 0 means unknown and makes the next Bind call
  // glUseProgram.
  GLuint current = 0;
  uint64_t compiles = 0;
  std::string lastError;

  // Derived data, each computed once per generation pair.
  uint64_t worldViewWorld = kNever, worldViewView = kNever;
  // Programs blend different numbers of matrices, so this records how far drawMatrices is filled
  // and lets a later program add only the missing ones.
  uint32_t worldViewCount = 0;  // matrices computed for those generations
  // Per blend matrix: world-view, then the normal matrix (u_drawMatrices).
  float drawMatrices[2 * kMaxBlendMatrices][16];
  // Two generations tag the result because the lights are stored in view space: moving the camera
  // outdates them even if no light changed.
  uint64_t lightsGen = kNever, lightsView = kNever;
  LightData lights;
  uint64_t planesGen = kNever, planesView = kNever;
  float planes[kMaxClipPlanes][4];

  Program* Build(const Key& key);
  // The program must already be in use, since glUniform calls write to the current program.
  void Upload(Program& p, const Inputs& in);
  void UpdateWorldView(const Inputs& in, uint32_t count);
  void UpdateLights(const Inputs& in);
  void UpdatePlanes(const Inputs& in);
};

Program* ProgramCache::Impl::Build(const Key& key) {
  auto program = std::make_unique<Program>();
  program->key = key;
  // Counts attempts, so a build that fails is included.
  ++compiles;
  std::string error;
  std::string vertexSource = VertexShaderSource(key, conventions), geometrySource;
  // Lines go through the stage that lights Direct3D's pixels; without it, GL's lines are drawn.
  program->drawsLineRule =
      key.lines && LineRasterSources(vertexSource, {conventions.clipYScale, conventions.depthZeroToOne}, &vertexSource,
                                     &geometrySource);
  const GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource, &error);
  // A zero here means either that no geometry stage is wanted or that it failed to compile. The
  // test below tells the two apart by drawsLineRule.
  const GLuint gs = vs && program->drawsLineRule ? CompileStage(GL_GEOMETRY_SHADER, geometrySource, &error) : 0;
  const GLuint fs = vs ? CompileStage(GL_FRAGMENT_SHADER, PixelShaderSource(key, conventions), &error) : 0;
  if (vs && fs && (gs || !program->drawsLineRule)) {
    const GLuint id = glCreateProgram();
    glAttachShader(id, vs);
    if (gs) glAttachShader(id, gs);
    glAttachShader(id, fs);
    glLinkProgram(id);
    // The linked program no longer needs its shader objects. Once detached they are freed at the
    // deletes below instead of lingering as long as the program does.
    glDetachShader(id, vs);
    if (gs) glDetachShader(id, gs);
    glDetachShader(id, fs);
    GLint linked = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &linked);
    if (linked) {
      program->id = id;
      program->ok = true;
    } else {
      char log[2048] = {};
      glGetProgramInfoLog(id, sizeof(log) - 1, nullptr, log);
      error = std::string("link: ") + log;
      glDeleteProgram(id);
    }
  }
  if (vs) glDeleteShader(vs);
  if (gs) glDeleteShader(gs);
  if (fs) glDeleteShader(fs);
  if (!program->ok) {
    lastError = error;
    std::fprintf(stderr, "fixed-function program failed to build: %s\n", error.c_str());
  } else {
    const GLuint id = program->id;
    auto at = [id](const char* name) { return glGetUniformLocation(id, name); };
    Locations& l = program->loc;
    program->lineRasterLocation = at(kLineRasterUniform);
    l.viewport = at("u_viewport");
    l.drawMatrices = at("u_drawMatrices");
    l.projection = at("u_projection");
    l.materialDiffuse = at("u_materialDiffuse");
    l.materialAmbient = at("u_materialAmbient");
    l.materialSpecular = at("u_materialSpecular");
    l.materialEmissive = at("u_materialEmissive");
    l.materialPower = at("u_materialPower");
    l.globalAmbient = at("u_globalAmbient");
    l.lightDiffuse = at("u_lightDiffuse");
    l.lightSpecular = at("u_lightSpecular");
    l.lightAmbient = at("u_lightAmbient");
    l.lightPosition = at("u_lightPosition");
    l.lightDirection = at("u_lightDirection");
    l.lightAttenuation = at("u_lightAttenuation");
    l.lightSpot = at("u_lightSpot");
    l.fog = at("u_fog");
    l.fogColor = at("u_fogColor");
    l.clipPlane = at("u_clipPlane");
    l.point = at("u_point");
    l.pointScale = at("u_pointScale");
    l.textureFactor = at("u_textureFactor");
    l.stageConstant = at("u_stageConstant");
    l.bumpEnv = at("u_bumpEnv");
    l.bumpLuminance = at("u_bumpLuminance");
    l.alphaRef = at("u_alphaRef");
    // Sampler units are set once, here, and glUniform1i needs the program in use. Recording it in
    // current spares Bind a second glUseProgram.
    glUseProgram(id);
    current = id;
    for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
      const std::string n = std::to_string(i);
      l.textureMatrix[i] = at(("u_textureMatrix" + n).c_str());
      const GLint sampler = at(("u_texture" + n).c_str());
      if (sampler >= 0) glUniform1i(sampler, GLint(i));  // stage i samples texture unit i
    }
  }
  Program* raw = program.get();
  // Failed programs are stored too, so a key that cannot be built is compiled once and not again
  // on every draw that needs it.
  programs.emplace(key, std::move(program));
  return raw;
}

void ProgramCache::Impl::UpdateWorldView(const Inputs& in, uint32_t count) {
  if (worldViewWorld != in.generations.world || worldViewView != in.generations.view) {
    worldViewWorld = in.generations.world;
    worldViewView = in.generations.view;
    // Either generation moving makes every stored matrix out of date, so filling starts again from
    // the first.
    worldViewCount = 0;
  }
  const Matrix identity = Identity();
  const Matrix& view = Or(in.view, identity);
  // If one program needed 1 matrix and the next needs 3 for the same generations, only matrices 1
  // and 2 are computed here.
  for (uint32_t i = worldViewCount; i < count; ++i) {
    const Matrix worldView = Multiply(Or(in.world[i], identity), view);
    std::memcpy(drawMatrices[2 * i], &worldView.m[0][0], sizeof(drawMatrices[0]));
    NormalMatrix(worldView, drawMatrices[2 * i + 1]);
  }
  if (count > worldViewCount) worldViewCount = count;
}

void ProgramCache::Impl::UpdateLights(const Inputs& in) {
  if (lightsGen == in.generations.lights && lightsView == in.generations.view) return;
  lightsGen = in.generations.lights;
  lightsView = in.generations.view;
  const Matrix identity = Identity();
  const Matrix& v = Or(in.view, identity);
  LightData& d = lights;
  d.count = 0;
  for (uint32_t i = 0; i < in.lightCount && i < kMaxLights; ++i) {
    const Light* light = in.lights[i];
    if (!light || light->type < kLightPoint || light->type > kLightDirectional) continue;  // as the key does
    // Skipping the same entries as BuildKey keeps slot k in step with key.lightTypes[k]: a list of
    // null, point, spot fills slots 0 and 1 with the point and the spot light.
    const uint32_t k = d.count++;
    std::memcpy(d.diffuse[k], &light->diffuse, 16);
    std::memcpy(d.specular[k], &light->specular, 16);
    std::memcpy(d.ambient[k], &light->ambient, 16);
    const Vector3 p = light->position, dir = light->direction;
    // A position takes the translation row of the view matrix; the direction further down leaves
    // it out, since moving the camera does not turn a light.
    d.position[k][0] = p.x * v._11 + p.y * v._21 + p.z * v._31 + v._41;
    d.position[k][1] = p.x * v._12 + p.y * v._22 + p.z * v._32 + v._42;
    d.position[k][2] = p.x * v._13 + p.y * v._23 + p.z * v._33 + v._43;
    float dx = dir.x * v._11 + dir.y * v._21 + dir.z * v._31;
    float dy = dir.x * v._12 + dir.y * v._22 + dir.z * v._32;
    float dz = dir.x * v._13 + dir.y * v._23 + dir.z * v._33;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A zero direction stays zero instead of becoming NaN through a division by zero.
    if (length > 0.0f) dx /= length, dy /= length, dz /= length;  // the pipeline normalises it
    d.direction[k][0] = dx, d.direction[k][1] = dy, d.direction[k][2] = dz;
    d.attenuation[k][0] = light->attenuation0;
    d.attenuation[k][1] = light->attenuation1;
    d.attenuation[k][2] = light->attenuation2;
    d.attenuation[k][3] = light->range;
    // theta and phi are full cone angles in radians, hence the halving: a 60 degree cone is stored
    // as cos(30 degrees), about 0.866.
    d.spot[k][0] = std::cos(light->theta * 0.5f);
    d.spot[k][1] = std::cos(light->phi * 0.5f);
    d.spot[k][2] = light->falloff;
  }
}

void ProgramCache::Impl::UpdatePlanes(const Inputs& in) {
  if (planesGen == in.generations.clipPlanes && planesView == in.generations.view) return;
  planesGen = in.generations.clipPlanes;
  planesView = in.generations.view;
  // A world-space plane p meets view-space points as p . (v * inverse(V)) = (inverse(V) * p) . v.
  Matrix inverse = Identity();
  // With no view matrix, or one that cannot be inverted, the identity remains and the planes are
  // used with their coordinates unchanged.
  if (in.view) Invert(*in.view, &inverse);
  // All planes are transformed whatever the key's mask says, because the result is shared by
  // programs with different masks. A null plane array gives zeros.
  for (uint32_t i = 0; i < kMaxClipPlanes; ++i) {
    const float* p = in.clipPlanes ? in.clipPlanes + 4 * i : nullptr;
    for (int j = 0; j < 4; ++j)
      planes[i][j] = p ? inverse.m[j][0] * p[0] + inverse.m[j][1] * p[1] + inverse.m[j][2] * p[2] + inverse.m[j][3] * p[3]
                       : 0.0f;
  }
}

void ProgramCache::Impl::Upload(Program& p, const Inputs& in) {
  const Generations& g = in.generations;
  const Key& key = p.key;
  const Locations& l = p.loc;
  // The first upload ignores the generations: a new program has received no values yet, whatever
  // its seen fields hold.
  const bool all = !p.primed;
  auto stale = [&](uint64_t seen, uint64_t now) { return all || seen != now; };

  if (stale(p.seen.viewport, g.viewport)) {
    // An empty width or height is sent as 1, so the shader does not receive a zero size.
    glUniform4f(l.viewport, float(in.viewport.x), float(in.viewport.y), float(in.viewport.width ? in.viewport.width : 1),
                float(in.viewport.height ? in.viewport.height : 1));
  }
  if (!key.pretransformed) {
    if (stale(p.seen.world, g.world) || stale(p.seen.view, g.view)) {
      const GLsizei n = key.blendMatrices ? key.blendMatrices : 1;
      UpdateWorldView(in, uint32_t(n));
      // Each blend matrix fills two slots, so 3 of them upload 6. Without a transpose GL takes the
      // stored rows as columns, which makes matrix * vector in GLSL equal to Direct3D's vector *
      // matrix.
      glUniformMatrix4fv(l.drawMatrices, 2 * n, GL_FALSE, drawMatrices[0]);
    }
    if (stale(p.seen.projection, g.projection)) {
      const Matrix identity = Identity();
      glUniformMatrix4fv(l.projection, 1, GL_FALSE, &Or(in.projection, identity).m[0][0]);
    }
    // The view generation counts here as well, because the planes are sent in view space.
    if (key.clipPlaneMask && (stale(p.seen.clipPlanes, g.clipPlanes) || stale(p.seen.view, g.view))) {
      UpdatePlanes(in);
      glUniform4fv(l.clipPlane, kMaxClipPlanes, planes[0]);
    }
  }
  if (key.lighting) {
    if (stale(p.seen.material, g.material)) {
      // A null material uploads a value-initialised one. Each call below passes the address of a
      // colour's red component and reads four floats from there.
      Material m{};
      if (in.material) m = *in.material;
      glUniform4fv(l.materialDiffuse, 1, &m.diffuse.r);
      glUniform4fv(l.materialAmbient, 1, &m.ambient.r);
      glUniform4fv(l.materialSpecular, 1, &m.specular.r);
      glUniform4fv(l.materialEmissive, 1, &m.emissive.r);
      glUniform1f(l.materialPower, m.power);
    }
    if (key.lightCount && (stale(p.seen.lights, g.lights) || stale(p.seen.view, g.view))) {
      UpdateLights(in);
      // Bounded by both counts, so neither slots that were not filled nor more lights than the key
      // names are sent.
      const GLsizei n = GLsizei(lights.count < key.lightCount ? lights.count : key.lightCount);
      glUniform4fv(l.lightDiffuse, n, lights.diffuse[0]);
      glUniform4fv(l.lightSpecular, n, lights.specular[0]);
      glUniform4fv(l.lightAmbient, n, lights.ambient[0]);
      glUniform3fv(l.lightPosition, n, lights.position[0]);
      glUniform3fv(l.lightDirection, n, lights.direction[0]);
      glUniform4fv(l.lightAttenuation, n, lights.attenuation[0]);
      glUniform3fv(l.lightSpot, n, lights.spot[0]);
    }
  }
  if (stale(p.seen.textureTransforms, g.textureTransforms)) {
    for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
      // Only stages whose matrix this program uses have a location, and checking it first avoids
      // needless work for the rest.
      if (l.textureMatrix[i] < 0) continue;
      const Matrix identity = Identity();
      glUniformMatrix4fv(l.textureMatrix[i], 1, GL_FALSE, &Or(in.texture[i], identity).m[0][0]);
    }
  }
  if (stale(p.seen.states, g.states)) {
    // One generation covers every render and stage state, so a change to any of them lands here.
    // Comparing each group with its last values then keeps the upload small: a new alpha reference
    // sends a single float.
    const Scalars s = ReadScalars(in);
    auto changed = [&](const void* now, const void* before, size_t size) {
      return all || std::memcmp(now, before, size) != 0;
    };
    if (l.globalAmbient >= 0 && changed(s.ambient, p.scalars.ambient, sizeof(s.ambient)))
      glUniform4fv(l.globalAmbient, 1, s.ambient);
    if (l.textureFactor >= 0 && changed(s.textureFactor, p.scalars.textureFactor, sizeof(s.textureFactor)))
      glUniform4fv(l.textureFactor, 1, s.textureFactor);
    if (l.stageConstant >= 0 && changed(s.stageConstant, p.scalars.stageConstant, sizeof(s.stageConstant)))
      glUniform4fv(l.stageConstant, kMaxTextureStages, s.stageConstant[0]);
    if (l.bumpEnv >= 0 && changed(s.bumpEnv, p.scalars.bumpEnv, sizeof(s.bumpEnv)))
      glUniform4fv(l.bumpEnv, kMaxTextureStages, s.bumpEnv[0]);
    if (l.bumpLuminance >= 0 && changed(s.bumpLuminance, p.scalars.bumpLuminance, sizeof(s.bumpLuminance)))
      glUniform2fv(l.bumpLuminance, kMaxTextureStages, s.bumpLuminance[0]);
    if (l.alphaRef >= 0 && changed(&s.alphaRef, &p.scalars.alphaRef, sizeof(s.alphaRef))) glUniform1f(l.alphaRef, s.alphaRef);
    if (l.fog >= 0 && changed(s.fog, p.scalars.fog, sizeof(s.fog))) glUniform4fv(l.fog, 1, s.fog);
    if (l.fogColor >= 0 && changed(s.fogColor, p.scalars.fogColor, sizeof(s.fogColor)))
      glUniform3fv(l.fogColor, 1, s.fogColor);
    if (l.point >= 0 && changed(s.point, p.scalars.point, sizeof(s.point))) glUniform3fv(l.point, 1, s.point);
    if (l.pointScale >= 0 && changed(s.pointScale, p.scalars.pointScale, sizeof(s.pointScale)))
      glUniform3fv(l.pointScale, 1, s.pointScale);
    // Stored after the comparisons, which need the previous values.
    p.scalars = s;
  }
  // Groups skipped above are marked as seen too. That loses nothing, because what a program skips
  // depends on its fixed key and uniform locations, so it would skip them next time as well.
  p.seen = g;
  p.primed = true;
}

ProgramCache::ProgramCache(Conventions conventions) : impl_(std::make_unique<Impl>()) {
  // The conventions are written into the shader text, so they have to be in place before the first
  // Build and stay the same afterwards.
  impl_->conventions = conventions;
}

// The GL context must still be current here. Failed entries have id 0 and nothing to delete.
ProgramCache::~ProgramCache() {
  for (auto& entry : impl_->programs)
    if (entry.second->id) glDeleteProgram(entry.second->id);
}

namespace {
// Any further layout field that BuildKey comes to read must be compared here too, or Bind would go
// on using an outdated key.
bool SameLayout(const VertexLayout& a, const VertexLayout& b) {
  return a.pretransformed == b.pretransformed && a.blendWeights == b.blendWeights && a.normal == b.normal &&
         a.pointSize == b.pointSize && a.diffuse == b.diffuse && a.specular == b.specular &&
         a.texCoordSets == b.texCoordSets && std::memcmp(a.texCoordSize, b.texCoordSize, sizeof(a.texCoordSize)) == 0;
}
}  // namespace

bool ProgramCache::Bind(const Inputs& inputs) {
  Impl& d = *impl_;
  // The key reads the states, the enabled lights' types, the projection (for fog), the bound
  // texture kinds, the layout and the primitive type (points, lines); with none of them changed
  // it holds.
  Impl::KeySource& source = d.keySource;
  const Generations& g = inputs.generations;
  const bool keyHolds =
      d.last && source.renderStates == inputs.renderStates && source.stageStates == inputs.stageStates &&
      source.samplerStates == inputs.samplerStates && source.states == g.states && source.lights == g.lights &&
      source.projection == g.projection && source.drawingPoints == inputs.drawingPoints &&
      source.drawingLines == inputs.drawingLines &&
      std::memcmp(source.textures, inputs.textures, sizeof(source.textures)) == 0 &&
      SameLayout(source.layout, inputs.layout);
  const Key key = keyHolds ? d.lastKey : BuildKey(inputs);
  if (!keyHolds) {
    source.renderStates = inputs.renderStates;
    source.stageStates = inputs.stageStates;
    source.samplerStates = inputs.samplerStates;
    source.states = g.states;
    source.lights = g.lights;
    source.projection = g.projection;
    source.drawingPoints = inputs.drawingPoints;
    source.drawingLines = inputs.drawingLines;
    std::memcpy(source.textures, inputs.textures, sizeof(source.textures));
    source.layout = inputs.layout;
  }
  Program* program = d.last;
  // Different states can reduce to the same key, so even a rebuilt key often matches the last one
  // and needs no lookup.
  if (!program || !(key == d.lastKey)) {
    auto found = d.programs.find(key);
    program = found != d.programs.end() ? found->second.get() : d.Build(key);
    d.last = program;
    d.lastKey = key;
  }
  // A failed program stays as last, so repeated draws with its key return false here without
  // compiling, and the GL program in use is left alone.
  if (!program->ok) return false;
  if (d.current != program->id) {
    glUseProgram(program->id);
    d.current = program->id;
  }
  // Must follow glUseProgram, or the values would go to the program bound before.
  d.Upload(*program, inputs);
  d.drawsLineRule = program->drawsLineRule;
  // Done on every bind, outside Upload, because lineLastPixelFrom is an input of the draw that no
  // generation tested there covers.
  if (program->drawsLineRule)
    UploadLineRaster(program->lineRasterLocation, inputs.viewport, inputs.lineLastPixelFrom, program->lineRaster);
  return true;
}

// Describes the last Bind that succeeded; one that returned false leaves the answer unchanged.
bool ProgramCache::DrawsLineRule() const { return impl_->drawsLineRule; }

// GL gives no program the id 0, so the next successful Bind is certain to call glUseProgram.
void ProgramCache::ForgetCurrentProgram() { impl_->current = 0; }
uint64_t ProgramCache::CompileCount() const { return impl_->compiles; }
// Includes the programs that failed to build.
size_t ProgramCache::ProgramCount() const { return impl_->programs.size(); }
// Keeps the most recent failure: a later success does not clear it, so Bind's result is what tells
// whether a draw can go ahead.
const std::string& ProgramCache::LastError() const { return impl_->lastError; }

}  // namespace platform::gfx::ffp
