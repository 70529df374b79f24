// The generated vertex stage: Direct3D 9's transform, vertex blending, per-vertex lighting in view
// space, texture coordinate generation and transforms, vertex fog, point size and clip distances.
#include <string>

#include "platform/gfx/ffp_shared.h"

namespace platform::gfx::ffp {

namespace {

std::string N(uint32_t value) { return std::to_string(value); }

// Gives the GLSL expression for one material colour. a_diffuse and a_specular are declared only
// when the key has hasDiffuse or hasSpecular, so a key may select a vertex colour only if the
// vertex carries it. Any other source falls back to the material uniform.
const char* SourceColor(uint8_t source, const char* material) {
  if (source == kMcsColor1) return "a_diffuse";
  if (source == kMcsColor2) return "a_specular";
  return material;
}

// Appends one light's contribution to ambientSum, diffuseSum and specularSum. The shader text
// before it must already declare these along with normal, viewPos and toEye. The braces give every
// light its own scope, so L, scale and NdotL can be declared again for the next one.
void EmitLight(std::string& s, const Key& key, uint32_t i) {
  const std::string n = N(i);
  const uint8_t type = key.lightTypes[i];
  s += "  {\n";
  if (type == kLightDirectional) {
    // L points from the surface to the light, hence the minus sign. It is not normalized here, so
    // NdotL is a true cosine only when the uniform holds a unit vector.
    s += "    vec3 L = -u_lightDirection[" + n + "];\n    float scale = 1.0;\n";
  } else {
    // att holds a0, a1, a2 and the range. With (1, 0, 0.25, 10) a distance of 2 gives 1 / (1 + 1)
    // = 0.5, and a distance of 11 gives 0. The max calls keep a light placed exactly on the vertex
    // from dividing by zero.
    s += "    vec3 toLight = u_lightPosition[" + n + "] - viewPos;\n"
         "    float dist = length(toLight);\n"
         "    vec3 L = toLight / max(dist, 1e-20);\n"
         "    vec4 att = u_lightAttenuation[" + n + "];\n"
         "    float scale = dist <= att.w ? 1.0 / max(att.x + att.y * dist + att.z * dist * dist, 1e-20) : 0.0;\n";
    if (type == kLightSpot) {
      // rho is the cosine of the angle off the spot's axis, so larger means closer to the centre.
      // With an inner cosine of 0.9, an outer of 0.7 and falloff 1, rho 0.8 scales by 0.5. Testing
      // the outer cone first keeps the base of pow positive.
      s += "    vec3 spot = u_lightSpot[" + n + "];\n"
           "    float rho = dot(-L, u_lightDirection[" + n + "]);\n"
           "    if (rho <= spot.y) scale = 0.0;\n"
           "    else if (rho <= spot.x) scale *= pow((rho - spot.y) / max(spot.x - spot.y, 1e-20), spot.z);\n";
    }
  }
  // Ambient is added before the NdotL test, so surfaces turned away from the light still receive
  // it, though attenuation and the spot cone reduce it.
  s += "    ambientSum += u_lightAmbient[" + n + "].rgb * scale;\n"
       "    float NdotL = dot(normal, L);\n"
       "    if (NdotL > 0.0) {\n"
       "      diffuseSum += u_lightDiffuse[" + n + "].rgb * (NdotL * scale);\n";
  if (key.specularEnable) {
    // Being nested in the NdotL test, this gives no highlight to surfaces facing away. The NdotH
    // test keeps pow off negative bases, for which GLSL leaves the result undefined.
    s += "      float NdotH = dot(normal, normalize(L + toEye));\n"
         "      if (NdotH > 0.0) specularSum += u_lightSpecular[" + n + "].rgb * (pow(NdotH, u_materialPower) * scale);\n";
  }
  s += "    }\n  }\n";
}

// The coordinate a stage's texture is sampled with, before the pixel stage's projection.
void EmitTexCoord(std::string& s, const Key& key, uint32_t i) {
  const StageKey& st = key.stages[i];
  const std::string n = N(i);
  std::string coord;
  // Sources 1 to 4 name locals of main, so VertexShaderSource has to emit normal, viewPos,
  // reflection and sphereMap before it calls this.
  switch (st.coordSource) {
    case 1: coord = "vec4(normal, 1.0)"; break;
    case 2: coord = "vec4(viewPos, 1.0)"; break;
    case 3: coord = "vec4(reflection, 1.0)"; break;
    case 4: coord = "vec4(sphereMap, 0.0, 1.0)"; break;
    default: {
      const std::string a = "a_texcoord" + N(st.coordSet);
      if (st.coordSize == 0) {
        // The vertex has no such set, so no attribute may be named. With a matrix the constant is
        // what a two-component set at (0, 0) would be padded to, so a 2D translation still takes
        // effect.
        coord = st.transformCount ? "vec4(0.0, 0.0, 1.0, 0.0)" : "vec4(0.0, 0.0, 0.0, 1.0)";
      } else if (!st.transformCount) {
        coord = a;
      } else {
        // Direct3D pads a set with 1 after its last component and 0 beyond before the matrix,
        // which is why 2D translations live in the third row.
        switch (st.coordSize) {
          case 1: coord = "vec4(" + a + ".x, 1.0, 0.0, 0.0)"; break;
          // (u, v) becomes (u, v, 1, 0), and the 1 adds u_textureMatrix[2], the column holding the
          // 2D translation, unscaled.
          case 2: coord = "vec4(" + a + ".xy, 1.0, 0.0)"; break;
          case 3: coord = "vec4(" + a + ".xyz, 1.0)"; break;
          default: coord = a; break;
        }
      }
    }
  }
  if (st.transformCount) {
    s += "  v_tex" + n + " = u_textureMatrix" + n + " * " + coord + ";\n";
    // Only the first COUNT components reach the rasteriser.
    static const char* kMask[5] = {"", "vec4(1,0,0,0)", "vec4(1,1,0,0)", "vec4(1,1,1,0)", "vec4(1)"};
    // A count of 2 leaves (u, v, 0, 0). A count of 4 needs no mask, and the test also keeps the
    // index inside kMask.
    if (st.transformCount < 4) s += "  v_tex" + n + " *= " + std::string(kMask[st.transformCount]) + ";\n";
  } else {
    s += "  v_tex" + n + " = " + coord + ";\n";
  }
}

}  // namespace

// Builds the whole shader as text that depends only on the key and the conventions. Declarations
// come first and must cover each name main uses. Inside main the order matters: position yields
// viewPos, normal and toEye, which lighting, reflection, fog and point size then read.
std::string VertexShaderSource(const Key& key, const Conventions& conventions) {
  const bool pre = key.pretransformed;
  const bool needNormal = !pre && (key.lighting || KeyUsesCoordSource(key, 1) || KeyUsesCoordSource(key, 3) ||
                                   KeyUsesCoordSource(key, 4));
  const bool needReflection = KeyUsesCoordSource(key, 3) || KeyUsesCoordSource(key, 4);
  const uint32_t matrices = key.blendMatrices ? key.blendMatrices : 1;

  std::string s = "#version 330 core\n";
  s += "layout(location = " + N(kAttrPosition) + ") in vec4 a_position;\n";
  if (key.blendWeightsInVertex) s += "layout(location = " + N(kAttrBlendWeight) + ") in vec4 a_blendWeight;\n";
  if (needNormal && key.hasNormal) s += "layout(location = " + N(kAttrNormal) + ") in vec3 a_normal;\n";
  if (key.hasPointSize) s += "layout(location = " + N(kAttrPSize) + ") in float a_psize;\n";
  if (key.hasDiffuse) s += "layout(location = " + N(kAttrDiffuse) + ") in vec4 a_diffuse;\n";
  if (key.hasSpecular) s += "layout(location = " + N(kAttrSpecular) + ") in vec4 a_specular;\n";
  // Several stages may read the same coordinate set, and declaring its attribute twice would not
  // compile. coordSet indexes this array, so it must stay below kMaxTextureStages.
  bool setDeclared[kMaxTextureStages] = {};
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    const StageKey& st = key.stages[i];
    if (st.texture && !key.pointSprite && st.coordSource == 0 && st.coordSize && !setDeclared[st.coordSet]) {
      setDeclared[st.coordSet] = true;
      s += "layout(location = " + N(kAttrTexCoord0 + st.coordSet) + ") in vec4 a_texcoord" + N(st.coordSet) + ";\n";
    }
  }

  s += "uniform vec4 u_viewport;  // x, y, width, height of the viewport\n";
  if (!pre) {
    // One array, so a draw's matrices are one upload: per blend matrix its world-view matrix,
    // then its normal matrix in the upper left 3x3 of the next.
    s += "uniform mat4 u_drawMatrices[" + N(2 * matrices) + "];\n";
    s += "uniform mat4 u_projection;\n";
  }
  if (key.lighting) {
    s += "uniform vec4 u_materialDiffuse, u_materialAmbient, u_materialSpecular, u_materialEmissive;\n"
         "uniform float u_materialPower;\n"
         "uniform vec4 u_globalAmbient;\n";
    // GLSL does not allow arrays of size zero, so a lit key without lights declares none of these.
    if (key.lightCount) {
      const std::string c = N(key.lightCount);
      s += "uniform vec4 u_lightDiffuse[" + c + "], u_lightSpecular[" + c + "], u_lightAmbient[" + c + "];\n"
           "uniform vec3 u_lightPosition[" + c + "], u_lightDirection[" + c + "];\n"
           "uniform vec4 u_lightAttenuation[" + c + "];  // a0, a1, a2, range\n"
           "uniform vec3 u_lightSpot[" + c + "];  // cos(theta/2), cos(phi/2), falloff\n";
    }
  }
  if (key.fogVertexMode) s += "uniform vec4 u_fog;  // end, 1/(end-start), density\n";
  for (uint32_t i = 0; i < kMaxTextureStages; ++i)
    if (key.stages[i].texture && key.stages[i].transformCount) s += "uniform mat4 u_textureMatrix" + N(i) + ";\n";
  // Declared at full size even for a sparse mask, so each plane keeps its own index.
  if (key.clipPlaneMask && !pre) s += "uniform vec4 u_clipPlane[" + N(kMaxClipPlanes) + "];  // view space\n";
  if (key.points) s += "uniform vec3 u_point;  // size, min, max\n";
  if (key.pointScale) s += "uniform vec3 u_pointScale;  // A, B, C\n";

  // Flat shading applies to the two colours only; texture coordinates and fog are still
  // interpolated.
  const char* interpolation = key.flatShade ? "flat " : "";
  s += std::string(interpolation) + "out vec4 v_diffuse;\n";
  if (!key.specularInDiffuse) s += std::string(interpolation) + "out vec4 v_specular;\n";
  for (uint32_t i = 0; i < kMaxTextureStages; ++i)
    if (key.stages[i].texture && !key.pointSprite) s += "out vec4 v_tex" + N(i) + ";\n";
  if (key.fogVertexMode || key.fogFromSpecular) s += "out float v_fog;\n";
  if (key.fogTableMode && !key.fogFromDepth) s += "out float v_viewZ;\n";

  s += "void main() {\n";
  if (pre) {
    // Screen pixels to NDC with Direct3D 9's pixel centres on integers; w = 1/rhw.
    s += "  float w = abs(a_position.w) > 1e-30 ? 1.0 / a_position.w : 1.0;\n"
         "  vec2 ndc = vec2((a_position.x + 0.5 - u_viewport.x) / u_viewport.z * 2.0 - 1.0,\n"
         "                  1.0 - (a_position.y + 0.5 - u_viewport.y) / u_viewport.w * 2.0);\n"
         "  float z = clamp(a_position.z, 0.0, 1.0);\n";
    s += "  ndc.y *= " + FloatText(conventions.clipYScale) + ";\n";
    if (!conventions.depthZeroToOne) s += "  z = z * 2.0 - 1.0;\n";
    // The later divide by w cancels these multiplications, so the vertex stays on its screen
    // position while w still drives perspective-correct interpolation.
    s += "  gl_Position = vec4(ndc * w, z * w, w);\n";
  } else {
    s += "  vec4 position = a_position;\n";
    if (matrices == 1) {
      s += "  vec4 view4 = u_drawMatrices[0] * position;\n";
    } else {
      // Blend weights: the vertex gives n, the last matrix takes 1 - their sum.
      s += "  float weights[" + N(matrices) + "];\n  float weightSum = 0.0;\n";
      // With three matrices, vertex weights 0.5 and 0.3 leave 0.2 for the last one. More than one
      // matrix requires blendWeightsInVertex, as a_blendWeight is not declared otherwise.
      for (uint32_t m = 0; m + 1 < matrices; ++m)
        s += "  weights[" + N(m) + "] = a_blendWeight[" + N(m) + "]; weightSum += weights[" + N(m) + "];\n";
      s += "  weights[" + N(matrices - 1) + "] = 1.0 - weightSum;\n  vec4 view4 = vec4(0.0);\n";
      // Even entries transform positions and odd ones normals: two matrices use 0 and 2 here, 1
      // and 3 for the normal.
      for (uint32_t m = 0; m < matrices; ++m)
        s += "  view4 += weights[" + N(m) + "] * (u_drawMatrices[" + N(2 * m) + "] * position);\n";
    }
    s += "  vec3 viewPos = view4.xyz;\n";
    if (needNormal) {
      if (!key.hasNormal) {
        // A zero normal makes NdotL zero for every light, leaving only ambient and emissive light.
        s += "  vec3 normal = vec3(0.0);\n";
      } else if (matrices == 1) {
        s += "  vec3 normal = mat3(u_drawMatrices[1]) * a_normal;\n";
      } else {
        s += "  vec3 normal = vec3(0.0);\n";
        for (uint32_t m = 0; m < matrices; ++m)
          s += "  normal += weights[" + N(m) + "] * (mat3(u_drawMatrices[" + N(2 * m + 1) + "]) * a_normal);\n";
      }
      // Done after blending, because a weighted sum shortens normals: two perpendicular unit
      // normals at 0.5 each sum to a length of about 0.707.
      if (key.normalizeNormals && key.hasNormal) s += "  normal *= inversesqrt(max(dot(normal, normal), 1e-30));\n";
    }
    // The direction towards the eye: the camera at the origin with LOCALVIEWER, else straight back.
    if (key.localViewer) s += "  vec3 toEye = -viewPos * inversesqrt(max(dot(viewPos, viewPos), 1e-30));\n";
    else s += "  vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
    s += "  vec4 clip = u_projection * view4;\n";
    // Direct3D 9 pixel centres sit half a pixel away from OpenGL's.
    s += "  clip.xy += vec2(1.0 / u_viewport.z, -1.0 / u_viewport.w) * clip.w;\n";
    // Follows the half-pixel shift so that a negative scale mirrors the shift along with the
    // image.
    s += "  clip.y *= " + FloatText(conventions.clipYScale) + ";\n";
    // Maps depth 0..1 to -1..1 after the divide: z = 0 gives -w and z = w gives w.
    if (!conventions.depthZeroToOne) s += "  clip.z = clip.z * 2.0 - clip.w;\n";
    s += "  gl_Position = clip;\n";
  }

  // Colours
  if (key.lighting) {
    s += std::string("  vec4 Vd = ") + SourceColor(key.diffuseSource, "u_materialDiffuse") + ";\n" +
         "  vec4 Va = " + SourceColor(key.ambientSource, "u_materialAmbient") + ";\n" +
         "  vec4 Vs = " + SourceColor(key.specularSource, "u_materialSpecular") + ";\n" +
         "  vec4 Ve = " + SourceColor(key.emissiveSource, "u_materialEmissive") + ";\n";
    s += "  vec3 ambientSum = u_globalAmbient.rgb;\n  vec3 diffuseSum = vec3(0.0);\n  vec3 specularSum = vec3(0.0);\n";
    for (uint32_t i = 0; i < key.lightCount; ++i) EmitLight(s, key, i);
    // Alpha comes from the diffuse source alone; lights never change it.
    s += "  v_diffuse = clamp(vec4(Ve.rgb + Va.rgb * ambientSum + Vd.rgb * diffuseSum, Vd.a), 0.0, 1.0);\n";
    if (key.specularInDiffuse) s += "  v_diffuse.rgb += clamp(Vs.rgb * specularSum, 0.0, 1.0);\n";
    else if (key.specularEnable) s += "  v_specular = clamp(vec4(Vs.rgb * specularSum, Vs.a), 0.0, 1.0);\n";
    else s += "  v_specular = vec4(0.0);\n";
  } else {
    s += key.hasDiffuse ? "  v_diffuse = a_diffuse;\n" : "  v_diffuse = vec4(1.0);\n";
    if (!key.specularInDiffuse) s += key.hasSpecular ? "  v_specular = a_specular;\n" : "  v_specular = vec4(0.0);\n";
    else if (key.hasSpecular) s += "  v_diffuse.rgb += a_specular.rgb;\n";
  }

  // Texture coordinates
  if (needReflection) {
    s += "  vec3 E = ";
    s += key.localViewer ? "toEye" : "vec3(0.0, 0.0, -1.0)";
    s += ";\n  vec3 reflection = 2.0 * dot(E, normal) * normal - E;\n";
    // A reflection of (0, 0, -1), straight back at the viewer, gives m = 4 and the map's centre
    // (0.5, 0.5). For (1, 0, 0), m is about 2.83 and u about 0.85.
    if (KeyUsesCoordSource(key, 4)) {
      // The viewer looks along +z, and v grows downwards.
      s += "  float m = 2.0 * sqrt(reflection.x * reflection.x + reflection.y * reflection.y +\n"
           "                       (reflection.z - 1.0) * (reflection.z - 1.0));\n"
           "  vec2 sphereMap = vec2(reflection.x, -reflection.y) / max(m, 1e-20) + 0.5;\n";
    }
  }
  if (!key.pointSprite)
    for (uint32_t i = 0; i < kMaxTextureStages; ++i)
      if (key.stages[i].texture) EmitTexCoord(s, key, i);

  // Fog
  if (key.fogVertexMode) {
    s += key.rangeFog ? "  float fogDistance = length(viewPos);\n" : "  float fogDistance = viewPos.z;\n";
    // With fog from 50 to 100, u_fog.y is 0.02, so distance 75 gives 0.5. Distance 25 gives 1.5,
    // which the clamp below brings to 1.
    if (key.fogVertexMode == kFogLinear) s += "  float fog = (u_fog.x - fogDistance) * u_fog.y;\n";
    else if (key.fogVertexMode == kFogExp) s += "  float fog = exp(-fogDistance * u_fog.z);\n";
    else s += "  float fog = exp(-(fogDistance * u_fog.z) * (fogDistance * u_fog.z));\n";
    s += "  v_fog = clamp(fog, 0.0, 1.0);\n";
  }
  // Written after the vertex fog, so the specular alpha wins if a key sets both.
  if (key.fogFromSpecular) s += key.hasSpecular ? "  v_fog = a_specular.a;\n" : "  v_fog = 0.0;\n";
  if (key.fogTableMode && !key.fogFromDepth) s += "  v_viewZ = viewPos.z;\n";

  // Points
  if (key.points) {
    s += key.hasPointSize ? "  float pointSize = a_psize;\n" : "  float pointSize = u_point.x;\n";
    // With a viewport height of 480, size 2, factors (0, 0, 1) and distance 10, scaleDen is 100
    // and the point becomes 480 * 2 / 10 = 96 pixels. A denominator of zero or less keeps the
    // unscaled size.
    if (key.pointScale) {
      s += "  float eyeDistance = length(viewPos);\n"
           "  float scaleDen = u_pointScale.x + u_pointScale.y * eyeDistance + u_pointScale.z * eyeDistance * eyeDistance;\n"
           "  if (scaleDen > 0.0) pointSize = u_viewport.w * pointSize * inversesqrt(scaleDen);\n";
    }
    // The maximum is applied after the minimum, and the floor of 1 holds even when the maximum is
    // smaller.
    s += "  gl_PointSize = max(min(max(pointSize, u_point.y), u_point.z), 1.0);\n";
  } else if (key.pointFill) {
    // Only points read the size: an output written for nothing costs the driver per vertex.
    s += "  gl_PointSize = 1.0;\n";
  }

  // User clip planes (pretransformed vertices are never clipped by them)
  for (uint32_t i = 0; i < kMaxClipPlanes; ++i) {
    if (!(key.clipPlaneMask & (1u << i))) continue;
    // An enabled clip distance left unwritten is undefined, so a positive constant keeps the
    // vertex inside. Other vertices are measured in view space, before the projection and its
    // conventions alter them.
    if (pre) s += "  gl_ClipDistance[" + N(i) + "] = 1.0;\n";
    else s += "  gl_ClipDistance[" + N(i) + "] = dot(u_clipPlane[" + N(i) + "], view4);\n";
  }
  s += "}\n";
  return s;
}

}  // namespace platform::gfx::ffp
