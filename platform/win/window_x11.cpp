// What the screen shows of a window, read back from the X server (ReadShownPixels).
// Windows that another X client destroys (a window manager's kill, `xdotool windowclose`): the
// window layer hears of it through SDL's raw X events and destroys its own record as
// DestroyWindow does, so the procedure gets WM_DESTROY. Until every request on the gone window
// has drained, the server answers them with errors; those are expected and forgiven.
// No X error ends the program: Xlib's default handler would exit at once, from inside whatever
// call met the error, and the at-exit steps would then wait on the display. Other errors are
// reported on the error output. A connection that breaks (the server killed) ends the program
// with status 1, with the at-exit steps told to leave the dead connection alone.
// The window layer's own header first: Xlib's macros would otherwise reach into it.
#include "platform/win/window_state.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::win {
namespace {

// Errors reported on the error output; past this many a program that keeps causing them would
// only fill it.
constexpr int kReportedErrorLimit = 10;
int g_ReportedErrors = 0;
bool g_ConnectionLost = false;
// X ids of windows destroyed by others. Few ever are, and an id may be asked about long after.
std::vector<unsigned long> g_GoneWindowIds;
// Set around the read of a window's pixels: an error the server answers it with is the read's
// failure, not the program's.
bool g_ReadingShownPixels = false, g_ShownPixelsRefused = false;
bool g_ErrorHandlerInstalled = false;  // ForgiveOrReportError is the display's handler

unsigned long XWindowId(SDL_Window* sdl);

bool IsGone(unsigned long id) {
  return std::find(g_GoneWindowIds.begin(), g_GoneWindowIds.end(), id) != g_GoneWindowIds.end();
}

// X gives codes from 128 up to the errors of its extensions: the GL binding's "bad drawable"
// among them, which its swap raises once the window is gone.
constexpr int kFirstExtensionError = 128;

// The server's answer can come before the DestroyNotify that explains it has been read (the GL
// driver's present asks for a reply): a window, drawable or extension error naming a window of
// ours can only mean the window is gone. Any other error is the failure of the one request that
// met it (a size the server cannot allocate, say); the program goes on.
int ForgiveOrReportError(Display* display, XErrorEvent* error) {
  if (g_ReadingShownPixels && error->request_code == X_GetImage) {
    g_ShownPixelsRefused = true;
    return 0;
  }
  if (IsGone(error->resourceid)) return 0;
  // A graphics context made on a window already gone is refused, yet its id is handed out, and
  // the GL driver frees it later: that BadGC is the gone window's too.
  if (error->error_code == BadGC && !g_GoneWindowIds.empty()) return 0;
  if (error->error_code == BadWindow || error->error_code == BadDrawable ||
      error->error_code >= kFirstExtensionError)
    for (Window* window : LiveWindows())
      if (XWindowId(window->sdl) == error->resourceid) {
        g_GoneWindowIds.push_back(error->resourceid);
        return 0;
      }
  if (g_ReportedErrors < kReportedErrorLimit) {
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d.%d, resource 0x%lx)%s\n", text, error->request_code,
                 error->minor_code, error->resourceid,
                 ++g_ReportedErrors == kReportedErrorLimit ? "; further X errors are not reported" : "");
  }
  return 0;
}

// Xlib ends the program itself when this returns: it must not.
[[noreturn]] int EndOnBrokenConnection(Display* display) {
  g_ConnectionLost = true;
  std::fprintf(stderr, "The connection to the X server %s is broken: the program ends.\n",
               DisplayString(display));
  std::exit(1);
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

bool X11Info(SDL_Window* sdl, SDL_SysWMinfo& info) {
  SDL_VERSION(&info.version);
  return sdl && SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11;
}

unsigned long XWindowId(SDL_Window* sdl) {
  SDL_SysWMinfo info;
  return X11Info(sdl, info) ? info.info.x11.window : 0;
}

// A channel's value scaled to 8 bits, from the visual's mask.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const unsigned long top = mask >> shift;
  return uint32_t(((pixel & mask) >> shift) * 255 / top);
}

}  // namespace

bool CanReadShownPixels(Window* window) {
  SDL_Window* sdl = GetSdlWindow(window);
  SDL_SysWMinfo info;
  if (!X11Info(sdl, info) || !g_ErrorHandlerInstalled) return false;
  const Uint32 flags = SDL_GetWindowFlags(sdl);
  if (!(flags & SDL_WINDOW_SHOWN) || (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) return false;
  if (window->contentsKept < 0) {
    // Redirected, the window keeps its own pixels where other windows cover it, and a read
    // finds them instead of what lies on top.
    int event = 0, error = 0;
    window->contentsKept = XCompositeQueryExtension(info.info.x11.display, &event, &error) ? 1 : 0;
    if (window->contentsKept)
      XCompositeRedirectWindow(info.info.x11.display, info.info.x11.window, CompositeRedirectAutomatic);
  }
  return window->contentsKept == 1;
}

bool ReadShownPixels(Window* window, int width, int height, uint32_t* pixels) {
  if (!CanReadShownPixels(window) || width <= 0 || height <= 0) return false;
  SDL_SysWMinfo info;
  X11Info(GetSdlWindow(window), info);
  Display* display = info.info.x11.display;
  const ::Window id = info.info.x11.window;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, id, &attributes) || attributes.map_state != IsViewable) return false;
  // Redirected, the window is read from its own storage, which holds all of it: on the screen,
  // off it or under other windows.
  const int right = std::min(width, attributes.width), bottom = std::min(height, attributes.height);
  if (right <= 0 || bottom <= 0) return true;
  g_ReadingShownPixels = true;
  g_ShownPixelsRefused = false;
  XImage* image = XGetImage(display, id, 0, 0, unsigned(right), unsigned(bottom), AllPlanes, ZPixmap);
  XSync(display, False);
  g_ReadingShownPixels = false;
  if (!image || g_ShownPixelsRefused) {
    if (image) XDestroyImage(image);
    return false;
  }
  const bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                     image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
  for (int y = 0; y < bottom; ++y) {
    uint32_t* row = pixels + size_t(y) * size_t(width);
    if (plain) {
      const auto* source = reinterpret_cast<const uint32_t*>(image->data + size_t(y) * size_t(image->bytes_per_line));
      for (int x = 0; x < right; ++x) row[x] = source[x] | 0xFF000000u;
      continue;
    }
    for (int x = 0; x < right; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      row[x] = 0xFF000000u | Channel(p, image->red_mask) << 16 | Channel(p, image->green_mask) << 8 |
               Channel(p, image->blue_mask);
    }
  }
  XDestroyImage(image);
  return true;
}

bool WindowDestroyedOnServer(Window* window, bool askServer) {
  SDL_Window* sdl = window ? GetSdlWindow(window) : nullptr;
  SDL_SysWMinfo info;
  if (!sdl || !X11Info(sdl, info) || !g_ErrorHandlerInstalled) return false;
  const unsigned long id = info.info.x11.window;
  if (IsGone(id)) return true;
  if (!askServer) return false;
  // A window the server no longer has is answered with BadWindow, which the handler above
  // forgives and notes.
  XWindowAttributes attributes;
  return !XGetWindowAttributes(info.info.x11.display, id, &attributes);
}

bool GetServerWindowSize(SDL_Window* sdl, int* width, int* height) {
  // The server's size is asked again only once SDL's record has changed: every resize the
  // program asks for, a full-screen switch and the server's own notices change that record
  // first, so between them the answer stands, and drawing asks this many times a frame.
  struct Known {
    SDL_Window* sdl;
    unsigned long id;
    int sdlWidth, sdlHeight, width, height;
  };
  static std::vector<Known> known;
  SDL_SysWMinfo info;
  if (!X11Info(sdl, info)) return false;
  const unsigned long id = info.info.x11.window;
  int sdlWidth = 0, sdlHeight = 0;
  SDL_GetWindowSize(sdl, &sdlWidth, &sdlHeight);
  auto entry = std::find_if(known.begin(), known.end(), [&](const Known& k) { return k.sdl == sdl && k.id == id; });
  if (entry == known.end() || entry->sdlWidth != sdlWidth || entry->sdlHeight != sdlHeight) {
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(info.info.x11.display, id, &root, &x, &y, &w, &h, &border, &depth)) return false;
    if (entry == known.end()) {
      if (known.size() >= 64) known.clear();  // windows come and go; the rest are asked again
      entry = known.insert(known.end(), Known{sdl, id, 0, 0, 0, 0});
    }
    *entry = Known{sdl, id, sdlWidth, sdlHeight, int(w), int(h)};
  }
  *width = entry->width;
  *height = entry->height;
  return true;
}

void WatchWindowsDestroyedElsewhere() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_AddEventWatch(NoteGoneWindow, nullptr);
  XSetErrorHandler(ForgiveOrReportError);
  g_ErrorHandlerInstalled = true;
  XSetIOErrorHandler(EndOnBrokenConnection);
}

bool DisplayConnectionLost() { return g_ConnectionLost; }

Window* WindowDestroyedElsewhere(const SDL_Event& event) {
  if (!IsDestroyNotify(event)) return nullptr;
  const unsigned long gone = event.syswm.msg->msg.x11.event.xdestroywindow.window;
  for (Window* window : LiveWindows())
    if (!window->destroying && XWindowId(window->sdl) == gone) return window;
  return nullptr;
}

}  // namespace platform::win
