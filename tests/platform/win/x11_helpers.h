#pragma once

struct SDL_Window;

unsigned long X11WindowId(SDL_Window* window);  // 0 when not on X11
bool SendCloseRequest(unsigned long xid);
