// X11 calls for the window tests, kept apart so Xlib's macros stay out of the tests.
#include "x11_helpers.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

// What a window manager sends when the user clicks the close button.
bool SendCloseRequest(unsigned long xid) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, xid, False, NoEventMask, &event) != 0;
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

bool RequestZeroWidthOnLayerConnection(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  XResizeWindow(info.info.x11.display, info.info.x11.window, 0, 10);
  XSync(info.info.x11.display, False);
  return true;
}

bool ServerWindowSize(unsigned long xid, int* width, int* height) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XWindowAttributes attributes;
  const bool found = XGetWindowAttributes(display, xid, &attributes) != 0;
  if (found) *width = attributes.width, *height = attributes.height;
  XCloseDisplay(display);
  return found;
}
