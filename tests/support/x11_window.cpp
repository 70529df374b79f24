/*
 * Asks SDL for a window's native handle and passes on the X11 id.
 */
#include "tests/support/x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

unsigned long X11WindowIdOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL checks this version before filling the struct, so it must be set first.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}
