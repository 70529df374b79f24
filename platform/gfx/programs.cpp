// Which program a draw runs: the fixed-function cache when no shader is set, otherwise the pair
// of the engine's GLSL shaders (a missing half is one of the device's pass-through stages).
//
// What shader sources must follow (the effect layer writes them):
// - GLSL 330; vertex shaders write gl_Position in Direct3D clip space. The device renames their
//   main and wraps it: the wrapper derives gl_ClipDistance[0..5] from the clip-space planes set by
//   SetClipPlane and converts the position to GL (half-pixel offset, y flip, depth range).
// - Constants: uniform arrays vs_c (vec4, up to 256), vs_i (ivec4, 16), vs_b (int, 16), and
//   ps_c (vec4, up to 224), ps_i, ps_b. Samplers named with a trailing number read that stage
//   (s0, ps_s3, ...); vs_s0..vs_s3 read the vertex-texture samplers.
// - Between the stages: v_diffuse, v_specular (vec4) and v_tex0..v_tex7 (vec4), the names of the
//   fixed-function programs, so either half can pair with a pass-through stage.
#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <regex>
#include <string>

#include "platform/gfx/device_impl.h"
#include "platform/gfx/line_raster.h"

namespace platform::gfx {

namespace {

// Ids of the built-in stages sit at the top of the 32-bit range. LinkShaderProgram takes any id
// from kPassVertexId up as built-in, so this must stay the lowest of the three, and the ids given
// to created shaders must stay below it. BuiltinShader subtracts it to get an array index: 0, 1
// and 2.
constexpr uint32_t kPassVertexId = 0xFFFFFFF0u;        // world-view-projection, colours and coordinates passed on
constexpr uint32_t kPassVertexPreId = 0xFFFFFFF1u;     // pretransformed positions
constexpr uint32_t kPassPixelId = 0xFFFFFFF2u;         // stage 0 MODULATE or the diffuse colour

// Appended after the shader's own text, so #version stays first. The clip distances are taken
// before the position is converted, because the planes are in Direct3D clip space. The offset is
// multiplied by p.w because the perspective divide comes later. At width 640, 1/640 in a range two
// units wide is half a pixel.
const char* kVertexWrapper = R"(
uniform vec4 korvex_positionAdjust;  // 1/width, 1/height, depth scale, depth offset
uniform vec4 korvex_clipPlanes[6];
out float gl_ClipDistance[6];
void main() {
  korvex_main();
  vec4 p = gl_Position;
  for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = dot(p, korvex_clipPlanes[i]);
  gl_Position = vec4(p.x + p.w * korvex_positionAdjust.x, -p.y + p.w * korvex_positionAdjust.y,
                     p.z * korvex_positionAdjust.z + p.w * korvex_positionAdjust.w, p.w);
}
)";

// Writes all ten v_ outputs, whatever pixel shader they meet. Both variants declare every uniform;
// the ones a variant doesn't use can vanish at link and get location -1, which
// UploadShaderUniforms tests for.
std::string PassVertexSource(bool pretransformed) {
  std::string s = "#version 330 core\n";
  s += "layout(location = 0) in vec4 a_position;\nlayout(location = 5) in vec4 a_diffuse;\n"
       "layout(location = 6) in vec4 a_specular;\n";
  for (int i = 0; i < 8; ++i) s += "layout(location = " + std::to_string(7 + i) + ") in vec4 a_tex" + std::to_string(i) + ";\n";
  s += "out vec4 v_diffuse;\nout vec4 v_specular;\n";
  for (int i = 0; i < 8; ++i) s += "out vec4 v_tex" + std::to_string(i) + ";\n";
  s += "uniform vec4 u_viewport;\nuniform vec4 korvex_positionAdjust;\nuniform mat4 u_world;\n"
       "uniform mat4 u_worldViewProjection;\nuniform vec4 u_clipPlanes[6];\nout float gl_ClipDistance[6];\n"
       "void main() {\n  v_diffuse = a_diffuse;\n  v_specular = a_specular;\n";
  for (int i = 0; i < 8; ++i) s += "  v_tex" + std::to_string(i) + " = a_tex" + std::to_string(i) + ";\n";
  // The incoming w is a reciprocal, so it is inverted, with 1 standing in for zero. Multiplying
  // ndc and z by w leaves the same screen position after the divide but keeps interpolation
  // perspective-correct. In a 640-wide viewport at x = 0, pixel 0 gives 0.5 / 640 * 2 - 1 =
  // -0.9984. Clip distances of 1.0 switch the user planes off for these vertices.
  if (pretransformed) {
    // Screen pixels to GL: GL's window rows are the target's rows, and pixel centres sit at +0.5.
    s += "  float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;\n"
         "  vec2 ndc = (a_position.xy + 0.5 - u_viewport.xy) / u_viewport.zw * 2.0 - 1.0;\n"
         "  float z = clamp(a_position.z, 0.0, 1.0) * korvex_positionAdjust.z + korvex_positionAdjust.w;\n"
         "  gl_Position = vec4(ndc * w, z * w, w);\n"
         "  for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = 1.0;\n";
  } else {
    // Here the planes are tested against the world-space position, unlike in kVertexWrapper, which
    // tests the clip-space one. That is why the two use different uniform names for them.
    s += "  vec4 position = vec4(a_position.xyz, 1.0);\n"
         "  vec4 world = u_world * position;\n"
         "  for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = dot(world, u_clipPlanes[i]);\n"
         "  vec4 p = u_worldViewProjection * position;\n"
         "  gl_Position = vec4(p.x + p.w * korvex_positionAdjust.x, -p.y + p.w * korvex_positionAdjust.y,\n"
         "                     p.z * korvex_positionAdjust.z + p.w * korvex_positionAdjust.w, p.w);\n";
  }
  s += "}\n";
  return s;
}

// Pixel half for draws with a vertex shader but no pixel shader. Specular is added after
// texturing, so the texture doesn't darken it, and alpha is left as it was. UploadShaderUniforms
// sets both switches.
const char* kPassPixelSource = R"(#version 330 core
in vec4 v_diffuse;
in vec4 v_specular;
in vec4 v_tex0;
uniform sampler2D s0;
uniform int u_stage0;    // 1: texture times diffuse, 0: diffuse
uniform int u_specular;  // SPECULARENABLE
layout(location = 0) out vec4 o_color;
void main() {
  vec4 c = u_stage0 != 0 ? texture(s0, v_tex0.xy) * v_diffuse : v_diffuse;
  if (u_specular != 0) c.rgb = min(c.rgb + v_specular.rgb, vec3(1.0));
  o_color = c;
}
)";

// Returns a shader the caller must delete, or 0 with the driver's message in `log`. On success
// `log` isn't touched, so an older message stays in it.
GLuint CompileStage(GLenum type, const std::string& source, std::string* log) {
  GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // The length counts the terminating null and is 0 when there is no message; at least one
  // character is kept so there is a buffer to pass.
  log->assign(size_t(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log->data());
  glDeleteShader(shader);
  return 0;
}

// The sampler slot a sampler uniform reads, from its name: a trailing number, vs_ for vertex textures.
int SamplerSlotFromName(const std::string& name) {
  // An array's name may carry an index, so the digits are looked for before any '['.
  size_t end = name.find('[');
  if (end == std::string::npos) end = name.size();
  size_t start = end;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
  // -1 means no slot: LinkShaderProgram then leaves the sampler's unit alone.
  if (start == end) return -1;
  const int number = std::stoi(name.substr(start, end - start));
  // Vertex samplers come after the pixel ones with one slot skipped: vs_s2 gives kMaxSamplers + 3,
  // while ps_s3 gives 3.
  if (name.rfind("vs_", 0) == 0) return number < 4 ? int(kMaxSamplers) + 1 + number : -1;
  return number < int(kMaxSamplers) ? number : -1;
}

bool IsSamplerType(GLenum type) {
  switch (type) {
    case GL_SAMPLER_1D: case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE: case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_1D_SHADOW: case GL_SAMPLER_CUBE_SHADOW: return true;
    default: return false;
  }
}

// Row-vector order: the result applies `a` first, then `b`. It is built in a local, so `out` may
// be one of the inputs.
void MultiplyRows(const Matrix& a, const Matrix& b, Matrix* out) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  *out = r;
}

}  // namespace

// ---- Shader creation -------------------------------------------------------------------------

Result DeviceImpl::CreateVertexShaderFromGlsl(const char* source, VertexShader** shader) {
  // Renames the first main found and appends a wrapper that calls it. On failure the reason for a
  // missing main or a compile error is in lastShaderLog_, and *shader is not written.
  if (!source || !shader) return kInvalidCall;
  static const std::regex kMain(R"(\bvoid\s+main\s*\()");
  std::string text = source;
  std::smatch match;
  if (!std::regex_search(text, match, kMain)) {
    lastShaderLog_ = "vertex shader has no main";
    return kInvalidCall;
  }
  // The match includes the opening bracket, so the replacement must bring its own.
  text.replace(size_t(match.position(0)), size_t(match.length(0)), "void korvex_main(");
  text += kVertexWrapper;
  const GLuint compiled = CompileStage(GL_VERTEX_SHADER, text, &lastShaderLog_);
  if (!compiled) return kInvalidCall;
  // The wrapped text is kept with the shader because LinkShaderProgram compiles it a second time,
  // with renamed outputs, for line draws.
  auto* created = new VertexShaderImpl(this, compiled, NextShaderId(), std::move(text));
  created->AddRef();
  *shader = created;
  return kOk;
}

// Compiled as given, with no wrapper. The source isn't kept, since line draws rebuild just the
// vertex stage.
Result DeviceImpl::CreatePixelShaderFromGlsl(const char* source, PixelShader** shader) {
  if (!source || !shader) return kInvalidCall;
  const GLuint compiled = CompileStage(GL_FRAGMENT_SHADER, source, &lastShaderLog_);
  if (!compiled) return kInvalidCall;
  auto* created = new PixelShaderImpl(this, compiled, NextShaderId());
  created->AddRef();
  *shader = created;
  return kOk;
}

// The linked program, or 0 with the log in lastShaderLog_.
GLuint DeviceImpl::LinkStages(std::initializer_list<GLuint> stages) {
  // Detaching after the link lets a stage be freed as soon as it is deleted; the program keeps its
  // linked code.
  GLuint program = glCreateProgram();
  for (GLuint stage : stages) glAttachShader(program, stage);
  glLinkProgram(program);
  for (GLuint stage : stages) glDetachShader(program, stage);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked) return program;
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  lastShaderLog_.assign(size_t(std::max(length, 1)), '\0');
  glGetProgramInfoLog(program, length, nullptr, lastShaderLog_.data());
  glDeleteProgram(program);
  return 0;
}

// Compiles a built-in stage on first use and keeps it for later programs. The log is local, so a
// failure here leaves lastShaderLog_ unchanged.
GLuint DeviceImpl::BuiltinShader(uint32_t id) {
  const int index = int(id - kPassVertexId);
  if (!builtinShaders_[index]) {
    std::string log;
    builtinShaders_[index] = id == kPassPixelId ? CompileStage(GL_FRAGMENT_SHADER, kPassPixelSource, &log)
                                                : CompileStage(GL_VERTEX_SHADER, PassVertexSource(id == kPassVertexPreId), &log);
  }
  return builtinShaders_[index];
}

// Drops every program that uses this shader as either half, from both the line and the ordinary
// map. Keys hold the vertex id in the high 32 bits and the pixel id in the low 32.
void DeviceImpl::ForgetShader(uint32_t id) {
  for (auto* programs : {&shaderPrograms_, &lineShaderPrograms_}) {
    for (auto it = programs->begin(); it != programs->end();) {
      if (uint32_t(it->first >> 32) != id && uint32_t(it->first) != id) {
        ++it;
        continue;
      }
      // Both records must be cleared before the entry goes. currentShaderProgram_ would otherwise
      // dangle, and GL may hand the deleted name to a new program, for which BindShaderProgram
      // would then skip glUseProgram. A failed entry holds 0, which glDeleteProgram ignores.
      if (currentShaderProgram_ == it->second.get()) currentShaderProgram_ = nullptr;
      if (applied_.program == it->second->program) applied_.program = 0;
      glDeleteProgram(it->second->program);
      it = programs->erase(it);
    }
  }
}

// ---- Draw-time binding -----------------------------------------------------------------------

void DeviceImpl::RefreshFfpLights() {
  // The list is rebuilt when the lights' generation has moved, not at each draw.
  if (ffpLightsSeen_ == ffpInputs_.generations.lights) return;
  ffpLightsSeen_ = ffpInputs_.generations.lights;
  uint32_t count = 0;
  for (const auto& [index, slot] : state_.lights) {
    if (!slot.enabled) continue;
    // These are pointers into state_.lights, not copies: a change that moves or removes an entry
    // must also bump the generation, or the list dangles. Enabled lights past kMaxLights, in the
    // container's order, are left out.
    ffpInputs_.lights[count++] = &slot.light;
    if (count == ffp::kMaxLights) break;
  }
  ffpInputs_.lightCount = count;
}

// Picks and binds the program for one draw, and returns false when none could be bound. It also
// settles which lines light their last pixel: with the state on, a strip of 5 lines gives 4.0, so
// just the line with index 4 does; a list gives 0.0, so each line does; with the state off,
// kNoLastPixel is beyond any line index.
bool DeviceImpl::BindProgram(PrimitiveType type, uint32_t primitiveCount, const VertexLayout* layout) {
  const bool lines = type == kPtLineList || type == kPtLineStrip;
  // A strip's inner ends are the next line's first pixels: only its end gets a last pixel.
  lineLastPixelFrom_ = !state_.renderStates[kRsLastPixel] ? kNoLastPixel
                       : type == kPtLineStrip             ? float(primitiveCount - 1)
                                                          : 0.0f;
  if (state_.vertexShader || state_.pixelShader) return BindShaderProgram(layout, lines);
  // The one seam to the fixed-function programs.
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    const TextureCommon* t = state_.textures[i];
    ffpInputs_.textures[i] = !t ? ffp::TextureKind::kNone
                             : t->Type() == kRtypeCubeTexture   ? ffp::TextureKind::kCube
                             : t->Type() == kRtypeVolumeTexture ? ffp::TextureKind::kVolume
                                                                : ffp::TextureKind::k2D;
  }
  ffpInputs_.layout = layout->ffp;
  ffpInputs_.drawingPoints = type == kPtPointList;
  ffpInputs_.drawingLines = lines;
  ffpInputs_.lineLastPixelFrom = lineLastPixelFrom_;
  RefreshFfpLights();
  ffpInputs_.viewport = state_.viewport;
  // The cache binds programs without updating this record. Zero makes the next shader draw call
  // glUseProgram again.
  applied_.program = 0;
  const bool bound = ffpCache_->Bind(ffpInputs_);
  lineRule_ = bound && ffpCache_->DrawsLineRule();
  return bound;
}

// Finds the program for the current pair, linking it on first use, then makes it current and
// uploads what changed. Halves not set fall back to built-in stages, so the pair is complete for
// any combination.
bool DeviceImpl::BindShaderProgram(const VertexLayout* layout, bool lines) {
  const uint32_t vsId = state_.vertexShader ? state_.vertexShader->Id()
                        : layout->pretransformed ? kPassVertexPreId
                                                 : kPassVertexId;
  const uint32_t psId = state_.pixelShader ? state_.pixelShader->Id() : kPassPixelId;
  // Vertex id 5 with the built-in pixel stage gives 0x00000005FFFFFFF2.
  const uint64_t key = (uint64_t(vsId) << 32) | psId;
  ShaderProgram* program = currentShaderProgram_;
  // Consecutive draws with the same pair skip the map lookup. `lines` is compared as well because
  // the same key can stand in both maps for two different programs.
  if (!program || program->key != key || program->lines != lines) {
    auto& programs = lines ? lineShaderPrograms_ : shaderPrograms_;
    auto found = programs.find(key);
    program = found != programs.end() ? found->second.get() : LinkShaderProgram(key, lines);
    currentShaderProgram_ = program;
  }
  lineRule_ = false;
  // A pair that failed to link stays in the map with program 0, so it ends here at each draw.
  // lineRule_ has been cleared first, so nothing is left over from the previous draw.
  if (!program->program) return false;
  lineRule_ = program->drawsLineRule;
  if (applied_.program != program->program) {
    glUseProgram(program->program);
    applied_.program = program->program;
    // The fixed-function cache tracks its own current program, and must bind again after this one
    // has replaced it.
    ffpCache_->ForgetCurrentProgram();
  }
  UploadShaderUniforms(*program);
  return true;
}

// Builds the entry for a pair and returns it even when it fails. The ids in `key` must be those of
// the shaders now set, because the stages are taken from state_. The entry goes into its map
// before anything can fail, and the pointer stays valid because the map holds it through a
// unique_ptr.
ShaderProgram* DeviceImpl::LinkShaderProgram(uint64_t key, bool lines) {
  auto owned = std::make_unique<ShaderProgram>();
  ShaderProgram* p = owned.get();
  p->key = key;
  p->lines = lines;
  (lines ? lineShaderPrograms_ : shaderPrograms_).emplace(key, std::move(owned));
  const uint32_t vsId = uint32_t(key >> 32), psId = uint32_t(key);
  GLuint vs = vsId >= kPassVertexId ? BuiltinShader(vsId) : state_.vertexShader->Shader();
  const GLuint ps = psId >= kPassVertexId ? BuiltinShader(psId) : state_.pixelShader->Shader();
  if (!vs || !ps) return p;
  // Lines: the vertex stage compiled again with renamed outputs, and the line rule's geometry
  // stage; GL's lines when either does not build.
  GLuint lineVs = 0, lineGs = 0;
  std::string vertexSource, geometrySource;
  if (lines && LineRasterSources(vsId >= kPassVertexId ? PassVertexSource(vsId == kPassVertexPreId)
                                                       : state_.vertexShader->Source(),
                                 {-1.0f, gl_->HasClipControl()}, &vertexSource, &geometrySource)) {
    // A local log: a line stage that doesn't compile isn't an error for the draw, since the plain
    // pair is linked instead.
    std::string log;
    lineVs = CompileStage(GL_VERTEX_SHADER, vertexSource, &log);
    lineGs = lineVs ? CompileStage(GL_GEOMETRY_SHADER, geometrySource, &log) : 0;
  }
  GLuint program = 0;
  if (lineVs && lineGs) {
    program = LinkStages({lineVs, lineGs, ps});
    // Set when the geometry stage is really in the program; it decides whether lineRule_ is set
    // and the line uniform uploaded.
    p->drawsLineRule = program != 0;
  }
  // Just the two stages made here are deleted. vs and ps belong to the shader objects or to
  // builtinShaders_, and other programs link them too.
  if (lineVs) glDeleteShader(lineVs);
  if (lineGs) glDeleteShader(lineGs);
  if (!program) program = LinkStages({vs, ps});
  ++stats_.programCompiles;
  if (!program) return p;  // kept failed, so a bad pair is linked once
  p->program = program;
  p->passVertex = vsId >= kPassVertexId;
  // glUniform1i writes to the current program, so this must come before the sampler loop.
  glUseProgram(program);
  applied_.program = program;
  ffpCache_->ForgetCurrentProgram();
  // Samplers by name, constant arrays with their declared sizes.
  GLint uniforms = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
  // The order is that of p->constants and p->constantSizes, which UploadShaderUniforms reads by
  // index.
  static const char* const kConstantNames[6] = {"vs_c", "vs_i", "vs_b", "ps_c", "ps_i", "ps_b"};
  for (GLint i = 0; i < uniforms; ++i) {
    char name[256];
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, GLuint(i), sizeof(name), nullptr, &size, &type, name);
    const std::string n = name;
    const GLint location = glGetUniformLocation(program, name);
    if (IsSamplerType(type)) {
      const int slot = SamplerSlotFromName(n);
      // The unit is part of the program's state and depends on the name alone, so setting it once
      // at link is enough.
      if (slot >= 0) glUniform1i(location, slot);
      continue;
    }
    // GL reports an array as "vs_c[0]"; the index is cut off before comparing.
    const std::string base = n.substr(0, n.find('['));
    for (int c = 0; c < 6; ++c)
      if (base == kConstantNames[c]) {
        p->constants[c] = location;
        p->constantSizes[c] = size;
      }
  }
  p->positionAdjust = glGetUniformLocation(program, "korvex_positionAdjust");
  p->clipPlanes = glGetUniformLocation(program, vsId >= kPassVertexId ? "u_clipPlanes" : "korvex_clipPlanes");
  p->viewport = glGetUniformLocation(program, "u_viewport");
  p->world = glGetUniformLocation(program, "u_world");
  p->worldViewProjection = glGetUniformLocation(program, "u_worldViewProjection");
  p->stage0 = glGetUniformLocation(program, "u_stage0");
  p->specular = glGetUniformLocation(program, "u_specular");
  p->lineRaster = glGetUniformLocation(program, kLineRasterUniform);
  return p;
}

// Uniform values live in each program, so each one remembers the generations it last received. If
// the clip planes change while program A is in use, B still holds the old number and gets them at
// its next draw. `p` must be the current program.
void DeviceImpl::UploadShaderUniforms(ShaderProgram& p) {
  const ffp::Generations& g = ffpInputs_.generations;
  if (p.constantsSeen != constantsGeneration_) {
    p.constantsSeen = constantsGeneration_;
    const ShaderConstants& c = state_.constants;
    // The smaller of the shader's array size and the device's register count: vs_c reported with
    // 32 entries sends 32, and a larger array can't make GL read past the stored constants.
    auto count = [&](int index, uint32_t limit) { return GLsizei(std::min<GLint>(p.constantSizes[index], GLint(limit))); };
    if (p.constants[0] >= 0) glUniform4fv(p.constants[0], count(0, kVertexShaderConstantsF), c.vsF[0]);
    if (p.constants[1] >= 0) glUniform4iv(p.constants[1], count(1, kShaderConstantsI), c.vsI[0]);
    if (p.constants[2] >= 0) glUniform1iv(p.constants[2], count(2, kShaderConstantsB), c.vsB);
    if (p.constants[3] >= 0) glUniform4fv(p.constants[3], count(3, kPixelShaderConstantsF), c.psF[0]);
    if (p.constants[4] >= 0) glUniform4iv(p.constants[4], count(4, kShaderConstantsI), c.psI[0]);
    if (p.constants[5] >= 0) glUniform1iv(p.constants[5], count(5, kShaderConstantsB), c.psB);
  }
  // With clip control, depth already runs from 0 to w and passes unchanged. Without it, z * 2 - w
  // maps 0 to -w and w to w, which is GL's default range.
  if (p.viewportSeen != g.viewport) {
    p.viewportSeen = g.viewport;
    const Viewport& v = state_.viewport;
    const bool zeroToOne = gl_->HasClipControl();
    if (p.positionAdjust >= 0)
      glUniform4f(p.positionAdjust, 1.0f / float(v.width), 1.0f / float(v.height), zeroToOne ? 1.0f : 2.0f,
                  zeroToOne ? 0.0f : -1.0f);
    if (p.viewport >= 0) glUniform4f(p.viewport, float(v.x), float(v.y), float(v.width), float(v.height));
  }
  if (p.planesSeen != g.clipPlanes) {
    p.planesSeen = g.clipPlanes;
    if (p.clipPlanes >= 0) glUniform4fv(p.clipPlanes, GLsizei(kMaxClipPlanes), state_.clipPlanes[0]);
  }
  // Wrapped vertex shaders get their matrices through their own constants, so the product is
  // worked out for the built-in stages alone, when one of its three factors has changed.
  if (p.passVertex && (p.worldSeen != g.world || p.viewSeen != g.view || p.projectionSeen != g.projection)) {
    p.worldSeen = g.world, p.viewSeen = g.view, p.projectionSeen = g.projection;
    Matrix worldView, wvp;
    MultiplyRows(state_.world[0], state_.view, &worldView);
    MultiplyRows(worldView, state_.projection, &wvp);
    // Row-vector matrices are column-major to GLSL, so M * v computes Direct3D's v * M.
    if (p.world >= 0) glUniformMatrix4fv(p.world, 1, GL_FALSE, &state_.world[0].m[0][0]);
    if (p.worldViewProjection >= 0) glUniformMatrix4fv(p.worldViewProjection, 1, GL_FALSE, &wvp.m[0][0]);
  }
  // No generation covers the last-pixel value, which can differ from draw to draw, so this is
  // called each time and compares with the program's own copy.
  if (p.drawsLineRule)
    UploadLineRaster(p.lineRaster, state_.viewport, lineLastPixelFrom_, p.lineRasterValue);
  if (p.stage0 >= 0 || p.specular >= 0) {
    // Any colour operation other than DISABLE counts as texture times diffuse here.
    const bool textured = state_.textures[0] && state_.stageStates[0][kTssColorOp] != kTopDisable;
    const GLint stage0 = textured ? 1 : 0, specular = state_.renderStates[kRsSpecularEnable] ? 1 : 0;
    // The assignment inside the call records the value sent, so an unchanged switch costs no GL
    // call.
    if (stage0 != p.stage0Value) glUniform1i(p.stage0, p.stage0Value = stage0);
    if (specular != p.specularValue) glUniform1i(p.specular, p.specularValue = specular);
  }
}

}  // namespace platform::gfx
