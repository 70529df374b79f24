// Mesa's no-op driver (GALLIUM_NOOP) removes the rasteriser, so a run under it shows the CPU that
// everything else costs. Mesa 22.3's no-op driver runs behind the threaded context, and there,
// after any draw, a glBufferSubData of more than 320 bytes over bytes already written to a buffer
// writes past a 3,592-byte block the driver allocates in that very call, and the run crashes (a
// plain GL program of one draw and one buffer written twice shows it; 320 bytes, no draw, or
// GALLIUM_THREAD=0 do not). The threaded context is turned off for such runs (llvmpipe, the
// driver measured otherwise, has none either), unless GALLIUM_THREAD is set by hand.
#pragma once

#include <cstdlib>

namespace bench {

inline void AvoidNoopThreadedContext() {
  if (std::getenv("GALLIUM_NOOP")) setenv("GALLIUM_THREAD", "0", 0);
}

}  // namespace bench
