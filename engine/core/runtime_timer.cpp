// The millisecond timer, the waits that keep the window alive, and the core's string commands
// (command line, date, time, last typed character).
#include <cstring>
#include <string>

#include "engine/core/core.h"
#include "engine/core/core_state.h"
#include "engine/core/core_strings.h"
#include "engine/core/runtime_api.h"
#include "platform/win/time.h"

namespace win = platform::win;

namespace {
constexpr size_t kDateTimeStringSize = 255;

uint32_t Elapsed(uint32_t since) { return win::TimeGetTime() - since; }

// Pumps (drawing a frame each time while automatic sync is on) until `done` holds or the quit
// message has been seen. Returns 1 for the quit message, else 0.
template <class Done>
int PumpUntil(Done done) {
  while (!done()) {
    if (ProcessMessages() == 1) return 1;
  }
  return 0;
}

// Waits for `held` to clear, then for it to be set again.
template <class Held>
int WaitForPress(Held held) {
  if (PumpUntil([&] { return !held(); }) == 1) return 1;
  return PumpUntil(held);
}

char* Replace(char* previous, char* fresh) {
  FreeCoreBlock(previous);
  return fresh;
}
}  // namespace

// ---- Timer ----
// Read with the timer period raised to 1 ms for the reading, as the multimedia timer wants.
int GetTimer() {
  win::TimeBeginPeriod(1);
  const uint32_t now = win::TimeGetTime();
  win::TimeEndPeriod(1);
  return static_cast<int>(now);
}

// ---- Waits ----
int WaitMilliseconds(unsigned ms) {
  const uint32_t start = win::TimeGetTime();
  int result = 0;
  do {
    result = ProcessMessages();
    if (result == 1) break;
  } while (Elapsed(start) <= ms);
  return result;
}

int SleepMilliseconds(unsigned ms) { return WaitMilliseconds(ms); }

int WaitForKey() {
  return WaitForPress([] { return g_LastKeyCode != 0; });
}

int WaitForMouse() {
  return WaitForPress([] { return g_CoreData.MouseButtons != 0; });
}

// ---- Strings ----
char* GetCommandLineString(char* previous) {
  return Replace(previous, NewCoreString(g_CommandLinePointer));
}

char* GetDateString(char* previous) {
  return Replace(previous, NewCoreStringOfSize(kDateTimeStringSize, win::CrtDateString().c_str()));
}

char* GetTimeString(char* previous) {
  return Replace(previous, NewCoreStringOfSize(kDateTimeStringSize, win::CrtTimeString().c_str()));
}

char* GetLastKeyString(char* previous) {
  const char text[2] = {static_cast<char>(g_LastTypedChar), '\0'};
  return Replace(previous, NewCoreStringOfSize(2, text));
}

// ---- Public forwarders ----
namespace {
char* g_CommandLineStringResult = nullptr;
char* g_DateStringResult = nullptr;
char* g_TimeStringResult = nullptr;
char* g_LastKeyStringResult = nullptr;
}  // namespace

int ApiGetTimer() { return GetTimer(); }
int ApiWaitMilliseconds(unsigned ms) { return WaitMilliseconds(ms); }
int ApiSleepMilliseconds(unsigned ms) { return SleepMilliseconds(ms); }
int ApiWaitForKey() { return WaitForKey(); }
int ApiSuspendForKey() { return WaitForKey(); }
int ApiWaitForMouse() { return WaitForMouse(); }
int ApiSuspendForMouse() { return WaitForMouse(); }

char* ApiGetCommandLineString() { return g_CommandLineStringResult = GetCommandLineString(nullptr); }
char* ApiGetCommandLineStringAlt() { return ApiGetCommandLineString(); }
char* ApiGetDateString() { return g_DateStringResult = GetDateString(nullptr); }
char* ApiGetDateStringAlt() { return ApiGetDateString(); }
char* ApiGetTimeString() { return g_TimeStringResult = GetTimeString(nullptr); }
char* ApiGetTimeStringAlt() { return ApiGetTimeString(); }
char* ApiGetLastKeyString() { return g_LastKeyStringResult = GetLastKeyString(nullptr); }
