// The X11 id of an SDL window, for xdotool's --window and for X11 events sent by tests; 0 when
// the window is not on X11. Defined apart so Xlib's macros stay out of the tests.
#pragma once

struct SDL_Window;

unsigned long X11WindowIdOf(SDL_Window* window);
