// Another program's top-level windows on the X display, found by the process id their program
// gives them (_NET_WM_PID).
#pragma once

#include <sys/types.h>

namespace platform::win {

// Asks every top-level window of process `pid` to close as a window manager's close box does
// (WM_DELETE_WINDOW); windows that do not take that request, and processes without windows, are
// left alone. False when there is no display to look on; true otherwise, whatever was found.
bool CloseWindowsOfProcess(pid_t pid);

}  // namespace platform::win
