// The generated pixel stage: Direct3D 9's texture stage cascade, the specular add, fog, the
// alpha test and the sRGB write, in that order.
#include <string>

#include "platform/gfx/ffp_shared.h"

namespace platform::gfx::ffp {

namespace {

// Turns a program key into the text of a GLSL 3.30 fragment shader. PixelShaderSource declares the
// inputs and uniforms the key calls for, samples the textured stages, then has EmitStage write one
// block per active stage, with ArgValue naming the operands and Operation giving the formula. The
// blocks pass results on through the GLSL variables current and temp, so the order they are
// written in is the order of the cascade. The uniform names must match those ProgramCache looks up
// after linking.
std::string N(uint32_t value) { return std::to_string(value); }

std::string ArgValue(uint8_t arg, uint32_t stage) {
  std::string base;
  switch (arg & kTaSelectMask) {
    case kTaDiffuse: base = "diffuse"; break;
    case kTaTexture: base = "tex" + N(stage); break;
    case kTaTFactor: base = "u_textureFactor"; break;
    case kTaSpecular: base = "specular"; break;
    case kTaTemp: base = "temp"; break;
    case kTaConstant: base = "u_stageConstant[" + N(stage) + "]"; break;
    default: base = "current"; break;
  }
  // Replication is applied before the complement, so an argument with both flags becomes
  // (vec4(1.0) - vec4(tex0.a)), one minus the alpha in every channel.
  if (arg & kTaAlphaReplicate) base = "vec4(" + base + ".a)";
  if (arg & kTaComplement) base = "(vec4(1.0) - " + base + ")";
  return base;
}

// The operation on the colour (".rgb") or alpha (".a") part of the stage's arguments.
std::string Operation(const Key& key, uint32_t stage, uint8_t op, const std::string& prefix, const char* part) {
  // The operands are the locals EmitStage declares: prefix "c" with part ".rgb" gives c1.rgb, and
  // "a" with ".a" gives a1.a.
  const std::string a0 = prefix + "0" + part, a1 = prefix + "1" + part, a2 = prefix + "2" + part;
  const std::string arg1Alpha = prefix + "1.a";
  const std::string tex = "tex" + N(stage);
  switch (op) {
    case kTopSelectArg1: return a1;
    case kTopSelectArg2: return a2;
    case kTopModulate: return a1 + " * " + a2;
    case kTopModulate2x: return a1 + " * " + a2 + " * 2.0";
    case kTopModulate4x: return a1 + " * " + a2 + " * 4.0";
    case kTopAdd: return a1 + " + " + a2;
    case kTopAddSigned: return a1 + " + " + a2 + " - 0.5";
    case kTopAddSigned2x: return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case kTopSubtract: return a1 + " - " + a2;
    case kTopAddSmooth: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    // GLSL's mix returns its first value at factor 0, so argument 2 goes first: a diffuse alpha of
    // 1 gives argument 1 alone.
    case kTopBlendDiffuseAlpha: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
    case kTopBlendTextureAlpha: return "mix(" + a2 + ", " + a1 + ", " + tex + ".a)";
    case kTopBlendFactorAlpha: return "mix(" + a2 + ", " + a1 + ", u_textureFactor.a)";
    case kTopBlendTextureAlphaPm: return a1 + " + " + a2 + " * (1.0 - " + tex + ".a)";
    case kTopBlendCurrentAlpha: return "mix(" + a2 + ", " + a1 + ", current.a)";
    case kTopPremodulate:
      // Modulates with the next stage's texture.
      if (stage + 1 < kMaxTextureStages && key.stages[stage + 1].texture)
        return a1 + " * tex" + N(stage + 1) + part;
      // Without a texture on the next stage no such texN variable is declared, so argument 1
      // passes through unmodulated.
      return a1;
    case kTopModulateAlphaAddColor: return a1 + " + " + arg1Alpha + " * " + a2;
    case kTopModulateColorAddAlpha: return a1 + " * " + a2 + " + " + arg1Alpha;
    case kTopModulateInvAlphaAddColor: return "(1.0 - " + arg1Alpha + ") * " + a2 + " + " + a1;
    case kTopModulateInvColorAddAlpha: return "(1.0 - " + a1 + ") * " + a2 + " + " + arg1Alpha;
    case kTopDotProduct3: {
      // Taking off 0.5 and multiplying by 4 equals expanding both vectors from 0..1 to -1..1
      // first. Two arguments of (0.5, 0.5, 1.0) give 4 * 0.5 * 0.5 = 1.
      const std::string dot = "4.0 * dot(" + prefix + "1.rgb - 0.5, " + prefix + "2.rgb - 0.5)";
      return std::string(part) == ".rgb" ? "vec3(" + dot + ")" : dot;
    }
    case kTopMultiplyAdd: return a0 + " + " + a1 + " * " + a2;
    case kTopLerp: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return "current" + std::string(part);  // bump mapping passes the colour on
  }
}

void EmitStage(std::string& s, const Key& key, uint32_t i) {
  const StageKey& st = key.stages[i];
  s += "  {  // stage " + N(i) + "\n";
  const uint8_t cargs[3] = {st.colorArg0, st.colorArg1, st.colorArg2};
  const uint8_t aargs[3] = {st.alphaArg0, st.alphaArg1, st.alphaArg2};
  for (int a = 0; a < 3; ++a) {
    // All three operands are declared even when the operation reads fewer. ReduceOperation has set
    // the unread ones to 0, which names diffuse, so the text stays valid and refers to no
    // undeclared texture.
    s += "    vec4 c" + N(a) + " = " + ArgValue(cargs[a], i) + ";\n";
    s += "    vec4 a" + N(a) + " = " + ArgValue(aargs[a], i) + ";\n";
  }
  s += "    vec3 color = " + Operation(key, i, st.colorOp, "c", ".rgb") + ";\n";
  // DOTPRODUCT3 as the colour operation replicates its result into alpha as well.
  if (st.colorOp == kTopDotProduct3) s += "    float alpha = color.r;\n";
  else s += "    float alpha = " + Operation(key, i, st.alphaOp, "a", ".a") + ";\n";
  // Colour and alpha are both worked out before this write, so the alpha operation still sees the
  // incoming current. The clamp limits what the next stage receives: 0.8 + 0.7 is passed on as
  // 1.0.
  s += std::string("    ") + (st.resultTemp ? "temp" : "current") + " = clamp(vec4(color, alpha), 0.0, 1.0);\n";
  s += "  }\n";
}

// The stage before `i` bump-maps it: a bump operation with its map sampled.
bool BumpMapped(const Key& key, uint32_t i) {
  // The test for zero comes first because i is unsigned and i - 1 would wrap around.
  if (i == 0 || i - 1 >= key.stageCount) return false;
  const StageKey& bump = key.stages[i - 1];
  // The texture test matters because the emitted offset reads the previous stage's texN, which
  // exists only for a stage with a texture.
  return bump.texture && (bump.colorOp == kTopBumpEnvMap || bump.colorOp == kTopBumpEnvMapLuminance);
}

// Returns null for NEVER, ALWAYS and 0 (no test). The caller deals with NEVER before asking, so
// null there means that no test is emitted.
const char* CompareText(uint8_t func) {
  switch (func) {
    case kCmpLess: return "<";
    case kCmpEqual: return "==";
    case kCmpLessEqual: return "<=";
    case kCmpGreater: return ">";
    case kCmpNotEqual: return "!=";
    case kCmpGreaterEqual: return ">=";
    default: return nullptr;
  }
}

}  // namespace

std::string PixelShaderSource(const Key& key, const Conventions& conventions) {
  std::string s = "#version 330 core\n";
  // GLSL 3.30 requires the vertex stage's matching outputs to carry the same flat qualifier, or
  // the program does not link.
  const char* interpolation = key.flatShade ? "flat " : "";
  s += std::string(interpolation) + "in vec4 v_diffuse;\n";
  // Leaving the input out is possible because BuildKey folds specular into diffuse only when no
  // stage reads specular as an argument.
  if (!key.specularInDiffuse) s += std::string(interpolation) + "in vec4 v_specular;\n";
  bool anySrgb = false;
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    const StageKey& st = key.stages[i];
    if (!st.texture) continue;
    if (!key.pointSprite) s += "in vec4 v_tex" + N(i) + ";\n";
    const char* type = st.texture == uint8_t(TextureKind::kCube)     ? "samplerCube"
                       : st.texture == uint8_t(TextureKind::kVolume) ? "sampler3D"
                                                                     : "sampler2D";
    s += std::string("uniform ") + type + " u_texture" + N(i) + ";\n";
    anySrgb = anySrgb || st.srgb;
  }
  const bool vertexFog = key.fogVertexMode || key.fogFromSpecular;  // a factor per vertex
  if (vertexFog) s += "in float v_fog;\n";
  if (key.fogTableMode && !key.fogFromDepth) s += "in float v_viewZ;\n";
  if (key.fogTableMode) s += "uniform vec4 u_fog;  // end, 1/(end-start), density\n";
  if (vertexFog || key.fogTableMode) s += "uniform vec3 u_fogColor;\n";
  s += "uniform vec4 u_textureFactor;\nuniform vec4 u_stageConstant[" + N(kMaxTextureStages) + "];\n";
  bool anyBump = false;
  for (uint32_t i = 1; i < kMaxTextureStages; ++i) anyBump = anyBump || (key.stages[i].texture && BumpMapped(key, i));
  if (anyBump)
    s += "uniform vec4 u_bumpEnv[" + N(kMaxTextureStages) + "];  // BUMPENVMAT00, 01, 10, 11\n"
         "uniform vec2 u_bumpLuminance[" + N(kMaxTextureStages) + "];  // BUMPENVLSCALE, BUMPENVLOFFSET\n";
  if (key.alphaFunc) s += "uniform float u_alphaRef;\n";
  s += "layout(location = 0) out vec4 o_color;\n";
  // With a boolean selector mix takes the second value where the test holds, so components up to
  // the threshold use the straight segment and the rest the power curve.
  if (anySrgb)
    s += "vec3 srgbToLinear(vec3 c) {\n"
         "  return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));\n}\n";
  if (key.srgbWrite)
    s += "vec3 linearToSrgb(vec3 c) {\n"
         "  c = clamp(c, 0.0, 1.0);\n"
         "  return mix(1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, c * 12.92, lessThanEqual(c, vec3(0.0031308)));\n}\n";

  s += "void main() {\n"
       "  vec4 diffuse = v_diffuse;\n";
  if (!key.specularInDiffuse) s += "  vec4 specular = v_specular;\n";
  s += "  vec4 current = diffuse;\n  vec4 temp = vec4(0.0);\n";
  if (key.pointSprite) {
    // Sprite coordinates run from the upper left corner.
    s += conventions.clipYScale < 0 ? "  vec4 spriteCoord = vec4(gl_PointCoord.x, 1.0 - gl_PointCoord.y, 0.0, 1.0);\n"
                                    : "  vec4 spriteCoord = vec4(gl_PointCoord, 0.0, 1.0);\n";
  }
  // Runs over all stages, not just stageCount, because a PREMODULATE in the last active stage
  // samples the texture of the stage after it. Ascending order matters too: a bumped lookup reads
  // the texture variable of the stage before.
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    const StageKey& st = key.stages[i];
    if (!st.texture) continue;
    const std::string n = N(i);
    std::string coord = key.pointSprite ? "spriteCoord" : "v_tex" + n;
    // The key holds the component's number counted from one, so a value of 3 divides by v_tex0[2].
    if (st.projected && !key.pointSprite) coord = "(" + coord + " / " + coord + "[" + N(st.projected - 1) + "])";
    const char* part = st.texture == uint8_t(TextureKind::k2D) ? ".xy" : ".xyz";
    std::string lookup = coord + part;
    const bool bumped = BumpMapped(key, i);
    if (bumped) {
      // u += m00 du + m10 dv, v += m01 du + m11 dv: the map's (du, dv) through the 2x2 matrix.
      const std::string m = "u_bumpEnv[" + N(i - 1) + "]";
      // mat2 is filled by columns, so .xy is the column that du scales. With du = 0.1, dv = 0, m00
      // = 2 and m01 = 1 the lookup moves by (0.2, 0.1).
      s += "  vec2 bump" + n + " = mat2(" + m + ".xy, " + m + ".zw) * tex" + N(i - 1) + ".xy;\n";
      lookup = st.texture == uint8_t(TextureKind::k2D) ? "(" + lookup + " + bump" + n + ")"
                                                       : "(" + lookup + " + vec3(bump" + n + ", 0.0))";
    }
    s += "  vec4 tex" + n + " = texture(u_texture" + n + ", " + lookup + ");\n";
    if (bumped && key.stages[i - 1].colorOp == kTopBumpEnvMapLuminance) {
      // The map's luminance (its third channel), scaled and offset, modulates the colour.
      const std::string l = "u_bumpLuminance[" + N(i - 1) + "]";
      s += "  tex" + n + ".rgb *= clamp(tex" + N(i - 1) + ".b * " + l + ".x + " + l + ".y, 0.0, 1.0);\n";
    }
    if (st.srgb) s += "  tex" + n + ".rgb = srgbToLinear(tex" + n + ".rgb);\n";
  }
  // With no active stage nothing is emitted here and current remains the diffuse colour it started
  // as.
  for (uint32_t i = 0; i < key.stageCount; ++i) EmitStage(s, key, i);
  s += "  vec4 color = current;\n";
  // The diffuse colour carries the specular already (up to 2 before this clamp).
  if (key.specularInDiffuse) s += "  color.rgb = min(color.rgb, vec3(1.0));\n";
  else if (key.specularEnable) s += "  color.rgb = min(color.rgb + specular.rgb, vec3(1.0));\n";
  // A factor of 1 keeps the colour and 0 gives pure fog. Alpha is left out, so fog cannot change
  // the outcome of the alpha test below.
  if (vertexFog) s += "  color.rgb = mix(u_fogColor, color.rgb, clamp(v_fog, 0.0, 1.0));\n";
  if (key.fogTableMode) {
    s += key.fogFromDepth ? "  float fogDistance = gl_FragCoord.z;\n" : "  float fogDistance = v_viewZ;\n";
    // With start 50 and end 100, u_fog.y is 0.02, so a distance of 75 gives (100 - 75) * 0.02 =
    // 0.5.
    if (key.fogTableMode == kFogLinear) s += "  float fog = (u_fog.x - fogDistance) * u_fog.y;\n";
    else if (key.fogTableMode == kFogExp) s += "  float fog = exp(-fogDistance * u_fog.z);\n";
    else s += "  float fog = exp(-(fogDistance * u_fog.z) * (fogDistance * u_fog.z));\n";
    s += "  color.rgb = mix(u_fogColor, color.rgb, clamp(fog, 0.0, 1.0));\n";
  }
  // NEVER needs no comparison. For the others alpha is rounded to the nearest 8-bit step first:
  // 0.5 becomes floor(128.0) = 128 and is compared with a reference in 0..255.
  if (key.alphaFunc == kCmpNever) {
    s += "  discard;\n";
  } else if (const char* compare = CompareText(key.alphaFunc)) {
    // Compared at 8 bits against ALPHAREF, as the hardware does.
    s += "  if (!(floor(color.a * 255.0 + 0.5) " + std::string(compare) + " u_alphaRef)) discard;\n";
  }
  // Encoding comes last so that the specular add and the fog blend work on unencoded values. Alpha
  // is not encoded.
  if (key.srgbWrite) s += "  color.rgb = linearToSrgb(color.rgb);\n";
  s += "  o_color = color;\n}\n";
  return s;
}

}  // namespace platform::gfx::ffp
