// Window tests run on an X server of their own, so pointer and focus moves by xdotool can
// never land on another test's window. Falls back to the display already set.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace test_display {

inline pid_t& ServerPid() {
  static pid_t pid = 0;
  return pid;
}

inline void StopServer() {
  if (ServerPid() > 0) {
    ::kill(ServerPid(), SIGTERM);
    ::waitpid(ServerPid(), nullptr, 0);
    ServerPid() = 0;
  }
}

// Starts an Xvfb of the given screen ("1280x1024x24") on a free display and returns its number
// (":12"), or "" when none would start; a few tries, since servers started side by side can race
// for the same number. The server's pid goes to `pid`; it ends with the calling process. It does
// not reset when its last client leaves: a connection made during a reset fails silently.
inline std::string StartXvfb(const char* screen, pid_t* pid) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0) return "";
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fds[2];
    if (::pipe(fds) != 0) return "";
    const pid_t child = ::fork();
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // the server goes with the test, even on a crash
      ::close(fds[0]);
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 2);
      const std::string fd = std::to_string(fds[1]);
      ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
              "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (child > 0 && !number.empty()) {
      *pid = child;
      return ":" + number;
    }
    if (child > 0) {
      ::kill(child, SIGTERM);
      ::waitpid(child, nullptr, 0);
    }
  }
  return "";
}

// True when a display is usable. Call before anything starts SDL's video.
inline bool EnsurePrivateDisplay() {
  static int state = 0;  // 0 not tried, 1 ready, -1 none
  if (state) return state > 0;
  pid_t pid = 0;
  const std::string display = StartXvfb("1280x1024x24", &pid);
  if (!display.empty()) {
    ServerPid() = pid;
    std::atexit(StopServer);
    ::setenv("DISPLAY", display.c_str(), 1);
    state = 1;
    return true;
  }
  const char* current = std::getenv("DISPLAY");
  state = current && *current ? 1 : -1;
  return state > 0;
}

}  // namespace test_display
