// Effect files: parameters, techniques and passes read, the HLSL translated and assembly passes
// assembled. The device behind them makes nothing, so every effect stops at its first shader;
// all the reading of the file happens before that.
#include <string>

#include "platform/gfxutil/effect.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/null_device.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  static korvex_test::NullDevice device;
  std::string errors;
  platform::gfxutil::Effect::Create(&device, std::string(reinterpret_cast<const char*>(data), size), "fuzz.fx",
                                    &errors);
}
