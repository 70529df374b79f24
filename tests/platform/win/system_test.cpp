#include "platform/win/system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/resident_memory.h"

namespace pw = platform::win;

TEST(System, MessageBoxesAnswerWithTheirDefaultButton) {
  struct Case {
    uint32_t type;
    int answer;
  };
  const Case cases[] = {
      {pw::kMbOk, pw::kIdOk},
      {pw::kMbOkCancel | pw::kMbDefButton2, pw::kIdCancel},
      {pw::kMbYesNo, pw::kIdYes},
      {pw::kMbYesNo | pw::kMbDefButton2, pw::kIdNo},
      {pw::kMbYesNoCancel | pw::kMbDefButton3, pw::kIdCancel},
      {pw::kMbAbortRetryIgnore | pw::kMbDefButton2, pw::kIdRetry},
      {pw::kMbRetryCancel | pw::kMbDefButton3, pw::kIdRetry},  // no third button: the first
      {0x41040, pw::kIdOk},
  };
  testing::internal::CaptureStderr();
  for (const Case& c : cases)
    EXPECT_EQ(pw::MessageBox(nullptr, "text", "caption", c.type), c.answer) << c.type;
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("caption: text\n"), std::string::npos);
}

TEST(System, ComVersionAndColours) {
  EXPECT_EQ(pw::CoInitialize(), pw::kSOk);
  pw::CoUninitialize();
  EXPECT_FALSE(pw::IsVistaOrLater());
  EXPECT_EQ(pw::GetSysColor(pw::kColorBtnFace), 0xC8D0D4u);
  const int indexes[] = {pw::kColorBtnFace, 99};
  const uint32_t colours[] = {0x123456, 0x654321};
  EXPECT_TRUE(pw::SetSysColors(2, indexes, colours));
  EXPECT_EQ(pw::GetSysColor(pw::kColorBtnFace), 0x123456u);
  EXPECT_EQ(pw::GetSysColor(99), 0u);
  pw::SetScreenSaverActive(false);
  EXPECT_FALSE(pw::GetScreenSaverActive());
  pw::SetScreenSaverActive(true);
  EXPECT_TRUE(pw::GetScreenSaverActive());
}

using korvex_test::ResidentBytes;

using HeapCopy = void (*)(uint8_t*, const uint8_t*, size_t);

// The copy equals memcpy's byte for byte, whatever the offsets and wherever the written bytes
// fall against the pages, into a destination that held `fill` everywhere.
void ExpectCopiesLikeMemcpy(HeapCopy copy, uint8_t fill) {
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  struct Case {
    size_t size, sourceOffset, destOffset;
  };
  const Case cases[] = {{17, 0, 0}, {64 * page, 0, 4}, {64 * page + 3, 1, 0}, {200 * page - 5, 7, 4}};
  for (const Case& c : cases) {
    auto* source = static_cast<uint8_t*>(std::calloc(c.size + c.sourceOffset, 1));
    auto* into = static_cast<uint8_t*>(std::malloc(c.size + c.destOffset));
    auto* expected = static_cast<uint8_t*>(std::malloc(c.size + c.destOffset));
    std::memset(into, fill, c.size + c.destOffset);
    std::memset(expected, fill, c.size + c.destOffset);
    uint8_t* from = source + c.sourceOffset;
    // Bytes at both ends, on both sides of a page boundary, and in one page in the middle.
    for (size_t at : {size_t(0), c.size - 1, page - 1, page, c.size / 2})
      if (at < c.size) from[at] = uint8_t(at * 7 + 1);
    std::memcpy(expected + c.destOffset, from, c.size);
    copy(into + c.destOffset, from, c.size);
    EXPECT_EQ(std::memcmp(into, expected, c.size + c.destOffset), 0) << c.size << " fill " << int(fill);
    std::free(source);
    std::free(into);
    std::free(expected);
  }
}

// A large block written in one place, copied into memory fresh from calloc, costs about that
// page, not the block's size.
void ExpectALargeCopyCostsItsWrittenPages(HeapCopy copy) {
  const size_t large = size_t(512) << 20;
  auto* source = static_cast<uint8_t*>(std::calloc(large, 1));
  auto* into = static_cast<uint8_t*>(std::calloc(large, 1));
  ASSERT_TRUE(source && into);
  source[large / 3] = 9;
  const size_t before = ResidentBytes();
  copy(into, source, large);
  EXPECT_LT(ResidentBytes() - before, large / 8);
  EXPECT_EQ(into[large / 3], 9);
  EXPECT_EQ(into[large / 3 + 1], 0);
  std::free(source);
  std::free(into);
}

TEST(System, HeapCopiesIntoZeroedMemoryLeaveOutPagesNeverWritten) {
  ExpectCopiesLikeMemcpy(pw::CopyHeapIntoZeroed, 0);
  ExpectALargeCopyCostsItsWrittenPages(pw::CopyHeapIntoZeroed);
}

// Into memory that holds anything, a page of zeros in the source clears the destination's page
// where it held something, and leaves a page fresh from calloc untouched.
TEST(System, HeapCopiesSparselyIntoAnyMemoryEqualMemcpy) {
  for (const uint8_t fill : {0x00, 0xAA, 0x5C}) ExpectCopiesLikeMemcpy(pw::CopyHeapSparsely, fill);
  ExpectALargeCopyCostsItsWrittenPages(pw::CopyHeapSparsely);
}

// A page never written but read (a block sent, or copied from) is mapped to the kernel's zero
// page and shows as resident; copying it wrote the destination's page for nothing, so a huge
// block read once cost its whole size in every copy.
TEST(System, HeapCopiesIntoZeroedMemoryLeaveOutPagesOnlyRead) {
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  const size_t large = size_t(512) << 20;
  auto* source = static_cast<uint8_t*>(std::calloc(large, 1));
  auto* into = static_cast<uint8_t*>(std::calloc(large, 1));
  ASSERT_TRUE(source && into);
  uint64_t sum = 0;
  for (size_t at = 0; at < large; at += page) sum += static_cast<volatile uint8_t*>(source)[at];
  EXPECT_EQ(sum, 0u);
  source[large / 3] = 9;
  source[large - 1] = 5;
  const size_t before = ResidentBytes();
  pw::CopyHeapIntoZeroed(into, source, large);
  EXPECT_LT(ResidentBytes() - before, large / 8);
  EXPECT_EQ(into[large / 3], 9);
  EXPECT_EQ(into[large / 3 + 1], 0);
  EXPECT_EQ(into[large - 1], 5);
  std::free(source);
  std::free(into);
}
