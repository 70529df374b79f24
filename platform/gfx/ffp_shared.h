// Helpers shared by the fixed-function program generators and the program cache.
#pragma once
#include <cstdio>
#include <string>

#include "platform/gfx/fixed_function.h"

namespace platform::gfx::ffp {

// True when a sampled stage takes its coordinates from this source (1 camera normal,
// 2 camera position, 3 reflection vector, 4 sphere map).
inline bool KeyUsesCoordSource(const Key& key, uint8_t source) {
  if (key.pointSprite) return false;
  for (const StageKey& stage : key.stages)
    if (stage.texture && stage.coordSource == source) return true;
  return false;
}

// A float as a GLSL literal (always with a decimal point).
inline std::string FloatText(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", double(value));
  std::string s = text;
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace platform::gfx::ffp
