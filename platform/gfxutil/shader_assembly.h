// Shader assembly: Direct3D 9 vertex shader (vs.1.0 to vs_2_x) and pixel shader (ps.1.1 to
// ps_2_x) assembly text made into the device's GLSL 330. The result is what the device's
// CreateVertexShaderFromGlsl / CreatePixelShaderFromGlsl take: constant registers in vs_c / ps_c,
// samplers ps_s<n>, inputs at the device's attribute locations (by their dcl_ usage, else vN at
// location N), outputs in the fixed-function programs' varyings (v_diffuse, v_specular, v_tex0..7).
#pragma once
#include <string>
#include <vector>

#include "platform/gfxutil/effect_translate.h"

namespace platform::gfxutil {

struct AssembledShader {
  ShaderStage stage = ShaderStage::kVertex;
  std::string glsl;
  std::vector<std::string> inputSemantics;  // vertex shaders: the dcl_ usages (NORMAL, COLOR0, ...)
};

// False with "name(line): error X5xxx: text" lines in `errors` for text that is not assembly of
// a known version, an unknown instruction or register, or a malformed operand.
bool AssembleShader(const std::string& text, const std::string& name, AssembledShader* out, std::string* errors);
bool AssembleShaderFromFile(const std::string& path, AssembledShader* out, std::string* errors);

}  // namespace platform::gfxutil
