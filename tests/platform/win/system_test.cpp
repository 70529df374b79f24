#include "platform/win/system.h"

#include <gtest/gtest.h>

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
