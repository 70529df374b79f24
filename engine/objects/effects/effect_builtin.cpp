// The engine's own text of its built-in effects. The textures come from the mesh's stages in
// parameter order (stage 0 first); the light is light 0, the camera the current camera.
#include <strings.h>

#include <string>

#include "engine/objects/effects/special_effect.h"

namespace engine::objects {

namespace {

// Stage 0: the surface's texture; stage 1: its normal map (tangent space, 0.5 = 0).
const char kBumpEffect[] = R"(// bump.fx: per-pixel diffuse light from a normal map
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float4 LightDir : DIRECTIONALIGHT;
texture BaseTexture < string ResourceName = "base.bmp"; >;
texture BumpTexture < string ResourceName = "bump.bmp"; >;
sampler2D BaseSampler = sampler_state { Texture = <BaseTexture>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
sampler2D BumpSampler = sampler_state { Texture = <BumpTexture>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
struct VIn { float4 pos : POSITION; float3 normal : NORMAL; float2 uv : TEXCOORD0; float3 tangent : TANGENT; float3 binormal : BINORMAL; };
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float3 light : TEXCOORD1; };
VOut VS(VIn i) {
  VOut o;
  o.pos = mul(i.pos, WorldViewProj);
  o.uv = i.uv;
  float3 n = normalize(mul(i.normal, (float3x3)World));
  float3 t = normalize(mul(i.tangent, (float3x3)World));
  float3 b = normalize(mul(i.binormal, (float3x3)World));
  float3 l = -LightDir.xyz;
  o.light = float3(dot(l, t), dot(l, b), dot(l, n));
  return o;
}
float4 PS(float2 uv : TEXCOORD0, float3 light : TEXCOORD1) : COLOR {
  float3 n = normalize(tex2D(BumpSampler, uv).xyz * 2.0 - 1.0);
  float d = saturate(dot(n, normalize(light)));
  float4 base = tex2D(BaseSampler, uv);
  return float4(base.rgb * (0.25 + 0.75 * d), base.a);
}
technique Bump { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

// Stage 0: the shading ramp, read across by the light's angle; stage 1: the edge ramp, read
// across by the view's angle (dark where the surface turns away from the eye).
const char kCartoonEffect[] = R"(// cartoon.fx: banded light and dark outlines
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float4 LightDir : DIRECTIONALIGHT;
float4 CameraPos : CAMERAPOSITION;
texture ShadeTexture < string ResourceName = "shade.bmp"; >;
texture EdgeTexture < string ResourceName = "edge.bmp"; >;
sampler2D ShadeSampler = sampler_state { Texture = <ShadeTexture>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler2D EdgeSampler = sampler_state { Texture = <EdgeTexture>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
struct VIn { float4 pos : POSITION; float3 normal : NORMAL; float4 colour : COLOR0; };
struct VOut { float4 pos : POSITION; float2 shade : TEXCOORD0; float2 edge : TEXCOORD1; float4 colour : TEXCOORD2; };
VOut VS(VIn i) {
  VOut o;
  o.pos = mul(i.pos, WorldViewProj);
  float3 n = normalize(mul(i.normal, (float3x3)World));
  float3 v = normalize(CameraPos.xyz - mul(i.pos, World).xyz);
  o.shade = float2(saturate(dot(n, -LightDir.xyz)), 0.5);
  o.edge = float2(saturate(dot(n, v)), 0.5);
  o.colour = i.colour;
  return o;
}
float4 PS(float2 shade : TEXCOORD0, float2 edge : TEXCOORD1, float4 colour : TEXCOORD2) : COLOR {
  return tex2D(ShadeSampler, shade) * tex2D(EdgeSampler, edge) * colour;
}
technique Cartoon { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

// Stage 0: the rainbow, read across by the view's angle and down by the light's.
const char kRainbowEffect[] = R"(// rainbow.fx: colours that shift with the angle of view
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float4 LightDir : DIRECTIONALIGHT;
float4 CameraPos : CAMERAPOSITION;
texture RainbowTexture < string ResourceName = "rainbow.bmp"; >;
sampler2D RainbowSampler = sampler_state { Texture = <RainbowTexture>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
struct VIn { float4 pos : POSITION; float3 normal : NORMAL; };
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float light : TEXCOORD1; };
VOut VS(VIn i) {
  VOut o;
  o.pos = mul(i.pos, WorldViewProj);
  float3 n = normalize(mul(i.normal, (float3x3)World));
  float3 v = normalize(CameraPos.xyz - mul(i.pos, World).xyz);
  o.light = saturate(dot(n, -LightDir.xyz));
  o.uv = float2(saturate(dot(n, v)), o.light);
  return o;
}
float4 PS(float2 uv : TEXCOORD0, float light : TEXCOORD1) : COLOR {
  float4 c = tex2D(RainbowSampler, uv);
  return float4(c.rgb * (0.3 + 0.7 * light), c.a);
}
technique Rainbow { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

// A shadow volume (position and face normal per vertex) pushed out from light 0, which stands at
// the shadow light while volumes are drawn: as on the CPU, the light's direction from the mesh's
// origin is taken for every vertex, and a vertex whose face looks at the light goes the range
// away from it, every other a little. Front faces count up where they fail the depth test, back
// faces count down. The two shadow effects differ only in where the vertex comes from.
const char kShadowVolumeExtrusion[] = R"(float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 WorldInverse : WORLDINVERSE;
float4 LightPos : POINTLIGHT;
float Range : SHADOWRANGE = 1000.0;
float4 Extruded(float3 p, float3 normal) {
  float3 l = mul(float4(LightPos.xyz, 1.0), WorldInverse).xyz;
  float3 dir = dot(l, l) > 0.0 ? normalize(l) : float3(0.0, 0.0, 0.0);
  float3 facing = dot(normal, normal) > 0.0 ? normalize(normal) : float3(0.0, 0.0, 0.0);
  float push = dot(facing, dir) > 0.0 ? Range : 0.2;
  return mul(float4(p - dir * push, 1.0), WorldViewProj);
}
)";
const char kShadowVolumePasses[] = R"(float4 PS() : COLOR { return float4(0.0, 0.0, 0.0, 0.0); }
technique Volume {
  pass Front { CullMode = CCW; StencilZFail = Incr; StencilPass = Keep;
    VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); }
  pass Back { CullMode = CW; StencilZFail = Decr; StencilPass = Keep;
    VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); }
}
)";

const char kStencilShadowVertex[] = R"(struct VIn { float4 pos : POSITION; float3 normal : NORMAL; };
float4 VS(VIn i) : POSITION { return Extruded(i.pos.xyz, i.normal); }
)";

// The same volume for a skinned mesh: each vertex is first skinned by its four strongest bones
// of the palette (weights in texture coordinate set 1, bone numbers in set 2), its normal turned
// with them. The palette is in the object's space, and so is the light once brought back
// through the object's world matrix.
const char kStencilShadowBoneVertex[] = R"(float4x4 Bones[60] : BONEMATRIXPALETTE;
struct VIn { float4 pos : POSITION; float3 normal : NORMAL; float4 weights : TEXCOORD1; float4 bones : TEXCOORD2; };
float4 VS(VIn i) : POSITION {
  float4 rest = float4(i.pos.xyz, 1.0);
  float3 p = float3(0.0, 0.0, 0.0);
  float3 n = float3(0.0, 0.0, 0.0);
  for (int k = 0; k < 4; ++k) {
    float4x4 bone = Bones[int(i.bones[k])];
    p += mul(rest, bone).xyz * i.weights[k];
    n += mul(i.normal, (float3x3)bone) * i.weights[k];
  }
  return Extruded(p, n);
}
)";

// A shadow effect's whole text: its title, the extrusion, its vertex shader, the passes.
std::string ShadowVolumeEffect(const char* title, const char* vertexShader) {
  return std::string(title) + "\n" + kShadowVolumeExtrusion + vertexShader + kShadowVolumePasses;
}

}  // namespace

const char* BuiltInEffectText(const char* name) {
  if (!name) return nullptr;
  if (strcasecmp(name, "bump.fx") == 0) return kBumpEffect;
  if (strcasecmp(name, "cartoon.fx") == 0) return kCartoonEffect;
  if (strcasecmp(name, "rainbow.fx") == 0) return kRainbowEffect;
  if (strcasecmp(name, "stencilshadow.fx") == 0) {
    static const std::string text =
        ShadowVolumeEffect("// stencilshadow.fx: a shadow volume extruded on the graphics card", kStencilShadowVertex);
    return text.c_str();
  }
  if (strcasecmp(name, "stencilshadowbone.fx") == 0) {
    static const std::string text = ShadowVolumeEffect(
        "// stencilshadowbone.fx: a skinned shadow volume extruded on the graphics card", kStencilShadowBoneVertex);
    return text.c_str();
  }
  return nullptr;
}

}  // namespace engine::objects
