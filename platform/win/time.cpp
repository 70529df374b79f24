// Time services over CLOCK_MONOTONIC and the local clock.
#include "platform/win/time.h"

#include <cstdio>
#include <ctime>
#include <thread>

namespace platform::win {
namespace {

constexpr uint32_t kTimerNoCando = 97;

int64_t MonotonicNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::tm LocalNow(long* milliseconds) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm parts{};
  localtime_r(&ts.tv_sec, &parts);
  if (milliseconds) *milliseconds = ts.tv_nsec / 1000000;
  return parts;
}

}  // namespace

// Counts from system start, as the service it stands in for: the engine keeps 0 for "never"
// (no sync yet, no step yet), and a count from program start would read 0 in its first millisecond.
uint32_t TimeGetTime() { return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000); }

uint32_t TimeBeginPeriod(uint32_t periodMs) {
  return periodMs >= 1 && periodMs <= 1000 ? 0 : kTimerNoCando;
}
uint32_t TimeEndPeriod(uint32_t periodMs) { return TimeBeginPeriod(periodMs); }

bool QueryPerformanceCounter(int64_t* count) {
  if (count) *count = MonotonicNanoseconds();
  return count != nullptr;
}

bool QueryPerformanceFrequency(int64_t* frequency) {
  if (frequency) *frequency = 1000000000;
  return frequency != nullptr;
}

void Sleep(uint32_t milliseconds) {
  if (milliseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void GetLocalTime(LocalTime* time) {
  if (!time) return;
  long ms = 0;
  const std::tm t = LocalNow(&ms);
  time->year = static_cast<uint16_t>(t.tm_year + 1900);
  time->month = static_cast<uint16_t>(t.tm_mon + 1);
  time->dayOfWeek = static_cast<uint16_t>(t.tm_wday);
  time->day = static_cast<uint16_t>(t.tm_mday);
  time->hour = static_cast<uint16_t>(t.tm_hour);
  time->minute = static_cast<uint16_t>(t.tm_min);
  time->second = static_cast<uint16_t>(t.tm_sec);
  time->milliseconds = static_cast<uint16_t>(ms);
}

std::string CrtDateString() {
  const std::tm t = LocalNow(nullptr);
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
  return text;
}

std::string CrtTimeString() {
  const std::tm t = LocalNow(nullptr);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

}  // namespace platform::win
