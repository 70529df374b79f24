// Vertex and pixel shader assembly text.
#include <string>

#include "platform/gfxutil/shader_assembly.h"
#include "tests/fuzz/fuzz_support.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  platform::gfxutil::AssembledShader shader;
  std::string errors;
  // The explicit size matters: the input has no guaranteed closing zero, and zero bytes inside it
  // must reach the assembler too.
  platform::gfxutil::AssembleShader(std::string(reinterpret_cast<const char*>(data), size), "fuzz.psh", &shader,
                                    &errors);
}
