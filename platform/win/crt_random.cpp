// The shared C-runtime generator (one state for the program, as the runtime keeps it).
#include "platform/win/crt_random.h"

namespace platform::win {
namespace {
CrtRandom g_CrtRandom(1);
}

void CrtSrand(uint32_t seed) { g_CrtRandom.Seed(seed); }
int CrtRand() { return g_CrtRandom.Next(); }

}  // namespace platform::win
