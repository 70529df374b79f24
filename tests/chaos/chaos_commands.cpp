// The table of commands, made from the engine's headers when the test is built.
#include <climits>
#include <cmath>

#include "tests/chaos/chaos_args.h"
#include "chaos_command_table.inc"

namespace chaos {

const Command* Commands(size_t* count) {
  *count = std::size(kCommands);
  return kCommands;
}

const LeftOut* LeftOutCommands(size_t* count) {
  *count = std::size(kLeftOut);
  return kLeftOut;
}

}  // namespace chaos
