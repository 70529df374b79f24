// Windows that another X client destroys (a window manager's kill, `xdotool windowclose`): the
// window layer hears of it through SDL's raw X events and destroys its own record as
// DestroyWindow does, so the procedure gets WM_DESTROY. Until every request on the gone window
// has drained, the server answers them with errors; those are expected and forgiven, where
// Xlib's default handler would end the program.
// The window layer's own header first: Xlib's macros would otherwise reach into it.
#include "platform/win/window_state.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::win {
namespace {

using XErrorHandlerFunction = int (*)(Display*, XErrorEvent*);
XErrorHandlerFunction g_PreviousErrorHandler = nullptr;
// X ids of windows destroyed by others. Few ever are, and an id may be asked about long after.
std::vector<unsigned long> g_GoneWindowIds;

unsigned long XWindowId(SDL_Window* sdl);

bool IsGone(unsigned long id) {
  return std::find(g_GoneWindowIds.begin(), g_GoneWindowIds.end(), id) != g_GoneWindowIds.end();
}

// X gives codes from 128 up to the errors of its extensions: the GL binding's "bad drawable"
// among them, which its swap raises once the window is gone.
constexpr int kFirstExtensionError = 128;

// The server's answer can come before the DestroyNotify that explains it has been read (the GL
// driver's present asks for a reply): a window, drawable or extension error naming a window of
// ours can only mean the window is gone.
int ForgiveErrorsOnGoneWindows(Display* display, XErrorEvent* error) {
  if (IsGone(error->resourceid)) return 0;
  if (error->error_code == BadWindow || error->error_code == BadDrawable ||
      error->error_code >= kFirstExtensionError)
    for (Window* window : LiveWindows())
      if (XWindowId(window->sdl) == error->resourceid) {
        g_GoneWindowIds.push_back(error->resourceid);
        return 0;
      }
  return g_PreviousErrorHandler ? g_PreviousErrorHandler(display, error) : 0;
}

bool IsDestroyNotify(const SDL_Event& event) {
  return event.type == SDL_SYSWMEVENT && event.syswm.msg && event.syswm.msg->subsystem == SDL_SYSWM_X11 &&
         event.syswm.msg->msg.x11.event.type == DestroyNotify;
}

// Called as SDL reads the event, before it sends anything more about that window: from here on
// the server's errors about it are expected.
int NoteGoneWindow(void*, SDL_Event* event) {
  if (!IsDestroyNotify(*event)) return 1;
  const unsigned long gone = event->syswm.msg->msg.x11.event.xdestroywindow.window;
  if (!IsGone(gone)) g_GoneWindowIds.push_back(gone);
  return 1;
}

unsigned long XWindowId(SDL_Window* sdl) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

}  // namespace

void WatchWindowsDestroyedElsewhere() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_AddEventWatch(NoteGoneWindow, nullptr);
  g_PreviousErrorHandler = XSetErrorHandler(ForgiveErrorsOnGoneWindows);
}

Window* WindowDestroyedElsewhere(const SDL_Event& event) {
  if (!IsDestroyNotify(event)) return nullptr;
  const unsigned long gone = event.syswm.msg->msg.x11.event.xdestroywindow.window;
  for (Window* window : LiveWindows())
    if (!window->destroying && XWindowId(window->sdl) == gone) return window;
  return nullptr;
}

}  // namespace platform::win
