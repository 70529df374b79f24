#include "platform/win/process_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <cstring>
#include <vector>

namespace platform::win {
namespace {

struct Atoms {
  Atom pid, protocols, deleteWindow, clientList;
};

// Whether the server tells the process of each local client (X-Resource 1.2 and later).
bool KnowsClientProcesses(Display* display) {
  int event = 0, error = 0, major = 0, minor = 0;
  return XResQueryExtension(display, &event, &error) &&
         XResQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
}

// The process of the client that made `window`, as the server knows it; -1 when it does not
// (a client on another machine).
pid_t ClientProcess(Display* display, Window window) {
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  pid_t pid = -1;
  if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success && values) {
    for (long i = 0; i < count; ++i)
      if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) pid = XResGetClientPid(&values[i]);
    XResClientIdsDestroy(count, values);
  }
  return pid;
}

// The window's _NET_WM_PID when it has one.
bool OwnedBy(Display* display, Window window, const Atoms& atoms, pid_t pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool read = XGetWindowProperty(display, window, atoms.pid, 0, 1, False, XA_CARDINAL, &type,
                                       &format, &count, &after, &data) == Success;
  const bool owned = read && data && format == 32 && count == 1 &&
                     pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
  if (data) XFree(data);
  return owned;
}

bool TakesCloseRequests(Display* display, Window window, const Atoms& atoms) {
  Atom* protocols = nullptr;
  int count = 0;
  if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
  bool takes = false;
  for (int i = 0; i < count; ++i) takes = takes || protocols[i] == atoms.deleteWindow;
  XFree(protocols);
  return takes;
}

void AskToClose(Display* display, Window window, const Atoms& atoms) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atoms.protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(atoms.deleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
}

// The client windows: the window manager's list when it keeps one, else the root's children and
// their children (the frames a manager without a list puts windows in).
std::vector<Window> ClientWindows(Display* display, const Atoms& atoms) {
  std::vector<Window> found;
  const Window root = DefaultRootWindow(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, root, atoms.clientList, 0, 65536, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) == Success && data && format == 32 && count > 0) {
    const auto* windows = reinterpret_cast<const unsigned long*>(data);
    found.assign(windows, windows + count);
  }
  if (data) XFree(data);
  if (!found.empty()) return found;
  auto children = [&](Window parent) {
    Window rootReturn = 0, parentReturn = 0, *list = nullptr;
    unsigned int n = 0;
    std::vector<Window> result;
    if (XQueryTree(display, parent, &rootReturn, &parentReturn, &list, &n) && list)
      result.assign(list, list + n);
    if (list) XFree(list);
    return result;
  };
  for (Window top : children(root)) {
    found.push_back(top);
    for (Window inner : children(top)) found.push_back(inner);
  }
  return found;
}

// X errors from windows that go away while they are looked at are expected here.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool CloseWindowsOfProcess(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const auto previous = XSetErrorHandler(IgnoreErrors);
  const Atoms atoms{XInternAtom(display, "_NET_WM_PID", False),
                    XInternAtom(display, "WM_PROTOCOLS", False),
                    XInternAtom(display, "WM_DELETE_WINDOW", False),
                    XInternAtom(display, "_NET_CLIENT_LIST", False)};
  // A program's windows name its process in _NET_WM_PID, or, when they do not (many plain X
  // programs), the server knows which local client made them.
  const bool knowsClients = KnowsClientProcesses(display);
  for (Window window : ClientWindows(display, atoms))
    if ((OwnedBy(display, window, atoms, pid) || (knowsClients && ClientProcess(display, window) == pid)) &&
        TakesCloseRequests(display, window, atoms))
      AskToClose(display, window, atoms);
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return true;
}

}  // namespace platform::win
