// Time: the multimedia millisecond timer, the performance counter, sleeping and local time.
#pragma once

#include <cstdint>
#include <string>

namespace platform::win {

// Milliseconds since the system started, as an unsigned 32-bit value that wraps after ~49.7
// days; take differences as uint32_t. (timeGetTime)
uint32_t TimeGetTime();
// Timer resolution requests: the clock is always 1 ms, so both succeed (return 0) for 1..1000
// and fail (return 97, TIMERR_NOCANDO) otherwise.
uint32_t TimeBeginPeriod(uint32_t periodMs);
uint32_t TimeEndPeriod(uint32_t periodMs);

// High-resolution counter and its ticks per second; both always succeed.
bool QueryPerformanceCounter(int64_t* count);
bool QueryPerformanceFrequency(int64_t* frequency);

void Sleep(uint32_t milliseconds);  // 0 yields the rest of the time slice

// Local date and time, fields as the Win32 SYSTEMTIME (month 1-12, dayOfWeek 0 = Sunday).
struct LocalTime {
  uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
  uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
};
void GetLocalTime(LocalTime* time);
// The C runtime's date and time strings: "MM/DD/YY" and "HH:MM:SS", local time.
std::string CrtDateString();
std::string CrtTimeString();

}  // namespace platform::win
