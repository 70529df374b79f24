// X11 calls for the window tests beyond the window id the other desktop tests use too.
#pragma once

#include "tests/support/x11_window.h"

bool SendCloseRequest(unsigned long xid);
// Asks the server, on the window layer's own connection, to give the window a width of 0, which
// it refuses with BadValue, and waits for the answer. True once the answer has been handled.
bool RequestZeroWidthOnLayerConnection(SDL_Window* window);
// The window's size as the X server has it.
bool ServerWindowSize(unsigned long xid, int* width, int* height);
