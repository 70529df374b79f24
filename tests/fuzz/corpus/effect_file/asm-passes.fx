float4x4 Wvp;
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
