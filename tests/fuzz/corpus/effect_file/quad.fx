float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 Tint < string UIName = "Tint; colour"; > = {1.0, 0.5, 1.0, 1.0};
float Unused = 3;
texture DiffuseMap < string ResourceName = "white.dds"; >;
sampler2D DiffuseSampler = sampler_state {
  Texture = <DiffuseMap>;
  MinFilter = Point; MagFilter = Point; AddressU = Clamp;
};
struct VIn { float4 pos : POSITION; float2 uv : TEXCOORD0; };
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VOut VS(VIn i) { VOut o; o.pos = mul(i.pos, WorldViewProj); o.uv = i.uv; return o; }
float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(DiffuseSampler, uv) * Tint; }
technique Broken < string note = "}"; > { pass P0 { VertexShader = compile vs_2_0 VS(); } }
technique Main {
  pass P0 {
    CullMode = None; ZEnable = false;
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
