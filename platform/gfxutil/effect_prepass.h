// The effect-file pre-pass: splits an .fx text into what the HLSL compiler takes (functions,
// structs, plain globals) and what the effect keeps for itself (techniques and passes, DX9
// texture declarations, sampler_state blocks, strings, parameter annotations and defaults).
// Removed text is blanked with its line breaks kept, so compiler messages keep their lines.
#pragma once
#include <string>

#include "platform/gfxutil/effect.h"

namespace platform::gfxutil {

struct PrepassResult {
  std::string hlsl;                            // what goes to the compiler
  std::vector<EffectParameter> parameters;     // in declaration order
  std::vector<EffectTechnique> techniques;     // passes without compiled shaders
  uint32_t functions = 0;
};

// False with "name(line): error: text" in `errors` for text the pre-pass cannot follow
// (unbalanced braces, an unterminated comment or string, a technique without passes' braces).
bool RunEffectPrepass(const std::string& text, const std::string& name, PrepassResult* out, std::string* errors);

}  // namespace platform::gfxutil
