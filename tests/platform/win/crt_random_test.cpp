/*
 * Checks the runtime's random numbers, the code page 1252 conversions and the clock calls, mostly
 * against fixed values. CrtSrand and CrtRand work on one shared generator, so the sequence test
 * seeds it before each run, while a CrtRandom object carries its own state. The clock test runs in
 * real time and therefore bounds its intervals loosely.
 */
#include "platform/win/crt_random.h"

#include <gtest/gtest.h>

#include "platform/win/codepage.h"
#include "platform/win/time.h"

namespace pw = platform::win;

TEST(CrtRandom, SequencesMatchTheCRuntime) {
  pw::CrtSrand(1);
  for (int expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(pw::CrtRand(), expected);
  pw::CrtSrand(0);
  for (int expected : {38, 7719, 21238, 2437, 8855}) EXPECT_EQ(pw::CrtRand(), expected);
  // Reseeding restarts the sequence; a private generator leaves the shared one alone.
  pw::CrtSrand(1);
  pw::CrtRandom own(1);
  EXPECT_EQ(own.Next(), 41);
  EXPECT_EQ(pw::CrtRand(), 41);
}

TEST(CodePage, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  // Starts at 1, so the zero byte is left out and 255 bytes make the trip.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(pw::Utf8ToCp1252(pw::Cp1252ToUtf8(all)), all);
  EXPECT_EQ(pw::Cp1252ToUtf8("\x80\xE9"), "\xE2\x82\xAC\xC3\xA9");  // euro sign, e acute
}

TEST(CodePage, UnmappableAndMalformedUtf8) {
  // The literal is split because b is a hex digit and would join the escape before it.
  EXPECT_EQ(pw::Utf8ToCp1252("a\xE4\xB8\xAD"
                             "b"),
            "a?b");                               // a CJK character has no byte
  // Malformed bytes vanish, while a well-formed character without a byte becomes a question mark.
  EXPECT_EQ(pw::Utf8ToCp1252("a\x80\xC3"), "a");  // stray and cut sequences
  EXPECT_EQ(pw::Utf8ToCp1252("\xC3"
                             "x"),
            "x");
  EXPECT_EQ(pw::CodePointToCp1252(0x2122), 0x99);  // trade mark sign
  EXPECT_EQ(pw::CodePointToCp1252(0x3042), -1);
}

TEST(Time, TimerCountsMillisecondsAndDatesHaveTheRuntimeForm) {
  const uint32_t start = pw::TimeGetTime();
  int64_t c0 = 0, c1 = 0, frequency = 0;
  ASSERT_TRUE(pw::QueryPerformanceCounter(&c0));
  pw::Sleep(20);
  ASSERT_TRUE(pw::QueryPerformanceCounter(&c1));
  ASSERT_TRUE(pw::QueryPerformanceFrequency(&frequency));
  // The unsigned difference stays right even if the counter wraps between the readings.
  const uint32_t elapsed = pw::TimeGetTime() - start;
  EXPECT_GE(elapsed, 20u);
  EXPECT_LT(elapsed, 2000u);
  EXPECT_GE((c1 - c0) * 1000 / frequency, 20);
  EXPECT_EQ(pw::TimeBeginPeriod(1), 0u);
  EXPECT_EQ(pw::TimeEndPeriod(1), 0u);
  EXPECT_NE(pw::TimeBeginPeriod(0), 0u);

  const std::string date = pw::CrtDateString(), time = pw::CrtTimeString();
  EXPECT_TRUE(testing::internal::RE::FullMatch(date, "[0-9][0-9]/[0-9][0-9]/[0-9][0-9]")) << date;
  EXPECT_TRUE(testing::internal::RE::FullMatch(time, "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]")) << time;
  pw::LocalTime now;
  pw::GetLocalTime(&now);
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
}
