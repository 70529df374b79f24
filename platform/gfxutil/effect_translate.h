// HLSL (Direct3D 9 dialect) to the device's GLSL 330: glslang's HLSL front end in DX9 mode
// compiles one entry point to SPIR-V, SPIRV-Cross writes GLSL back, and the result is bent to
// the device's conventions: globals read from the constant registers vs_c / ps_c (the HLSL
// global block laid out by register is the Direct3D 9 register file), samplers named s<stage>,
// varyings named by location, vertex inputs at the device's attribute locations.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace platform::gfxutil {

enum class ShaderStage { kVertex, kPixel };

struct TranslatedShader {
  std::string glsl;
  std::vector<std::string> inputSemantics;        // vertex stage: NORMAL, COLOR0, TEXCOORD0, ...
  std::map<std::string, int> samplerStages;       // sampler name -> stage read
  int constantRegisters = 0;                      // registers of vs_c / ps_c the shader reads
  std::map<std::string, unsigned> constantOffsets; // global name -> byte offset in the register file
};

// `samplerStages` holds stages already given to sampler names (kept, so both stages agree);
// new names get the next free stage. Returns false with the compiler's messages in `errors`.
bool TranslateHlsl(const std::string& hlsl, ShaderStage stage, const std::string& entry,
                   std::map<std::string, int>& samplerStages, TranslatedShader* out, std::string* errors);

}  // namespace platform::gfxutil
