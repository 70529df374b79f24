// Driving the desktop from outside, for tests of input and windows on a private X server:
// xdotool presses, moves and types, and the window layer's queue is pumped until what the test
// waits for has arrived.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/win/time.h"
#include "platform/win/window.h"

namespace korvex_test {

inline bool Xdotool(const std::string& args) {
  return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// Hands every queued message to its window procedure (a quit message has no window and is dropped).
inline void Pump() {
  namespace pw = platform::win;
  pw::Message msg;
  while (pw::PeekMessage(&msg, nullptr, 0, 0, pw::kPmRemove)) {
    pw::TranslateMessage(&msg);
    pw::DispatchMessage(&msg);
  }
}

// Pumps until the test holds or five seconds pass.
inline bool Eventually(const std::function<bool()>& test) {
  namespace pw = platform::win;
  const uint32_t start = pw::TimeGetTime();
  do {
    Pump();
    if (test()) return true;
    pw::Sleep(5);
  } while (pw::TimeGetTime() - start < 5000);
  return test();
}

}  // namespace korvex_test
