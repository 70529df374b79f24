#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "engine/core/runtime_api.h"
#include "platform/win/time.h"

namespace win = platform::win;

namespace {
// A window on the core's window procedure, and a script of messages that the input update (run
// by every pump while automatic sync is on) posts one step at a time, as a player would act
// while the program waits.
class RuntimeWait : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    win::WindowClass windowClass;
    windowClass.name = "RuntimeWaitTest";
    windowClass.proc = CoreWindowProc;
    win::RegisterWindowClass(windowClass);
    window_ = win::CreateWindow("RuntimeWaitTest", "wait", win::kWsOverlappedWindow, 0, 0, 64, 64);
    ASSERT_NE(window_, nullptr);
    g_CoreData.WindowHandle = window_;
    g_CoreData.WindowWidth = g_CoreData.WindowHeight = 64;
    DrainMessages();
    Script().clear();
    Pumps() = 0;
    g_ModuleFunctionTable.g_InputUpdate = [] {
      ++Pumps();
      if (!Script().empty()) {
        Script().front()();
        Script().erase(Script().begin());
      }
    };
    g_DisplayStarted = true;  // ProcessMessages then runs the automatic sync
  }
  void Post(uint32_t message, uintptr_t wParam = 0) { win::PostMessage(window_, message, wParam, 0); }
  static std::vector<std::function<void()>>& Script() {
    static std::vector<std::function<void()>> steps;
    return steps;
  }
  static int& Pumps() {
    static int pumps = 0;
    return pumps;
  }
  win::Window* window_ = nullptr;
};
}  // namespace

TEST_F(RuntimeWait, TimerCountsMilliseconds) {
  const uint32_t before = static_cast<uint32_t>(ApiGetTimer());
  win::Sleep(20);
  const uint32_t elapsed = static_cast<uint32_t>(ApiGetTimer()) - before;
  EXPECT_GE(elapsed, 19u);
  EXPECT_LT(elapsed, 1000u);
}

TEST_F(RuntimeWait, WaitMillisecondsPumpsAndKeepsItsTime) {
  // The upper bounds only catch a wait that hangs on: a loaded machine may stall any process for
  // a good part of a second.
  struct Case { unsigned ms; uint32_t atLeast, below; };
  const Case cases[] = {{0, 0, 600}, {1, 1, 600}, {25, 25, 800}};
  for (const Case& c : cases) {
    Pumps() = 0;
    const uint32_t start = win::TimeGetTime();
    EXPECT_EQ(ApiWaitMilliseconds(c.ms), 0);
    const uint32_t elapsed = win::TimeGetTime() - start;
    EXPECT_GE(Pumps(), 1) << c.ms;
    EXPECT_GE(elapsed, c.atLeast) << c.ms;
    EXPECT_LT(elapsed, c.below) << c.ms;
  }
  // Window messages are handled while waiting.
  Post(win::kWmKeyDown, 'Q');
  EXPECT_EQ(ApiSleepMilliseconds(2), 0);
  EXPECT_EQ(g_LastKeyCode, 'Q');
}

TEST_F(RuntimeWait, QuitMessageEndsEveryWait) {
  struct Case { const char* name; int (*wait)(); };
  const Case cases[] = {
      {"milliseconds", [] { return ApiWaitMilliseconds(60000); }},
      {"key", ApiWaitForKey},
      {"key, held first", [] { g_LastKeyCode = 'A'; return ApiSuspendForKey(); }},
      {"mouse", ApiWaitForMouse},
      {"mouse, held first", [] { g_CoreData.MouseButtons = 1; return ApiSuspendForMouse(); }},
  };
  for (const Case& c : cases) {
    g_Sync.QuitMessageSeen = false;
    g_QuitRequested = 0;
    g_LastKeyCode = 0;
    g_CoreData.MouseButtons = 0;
    // The player closes the window after a few pumps.
    Script() = {[] {}, [] {}, [this] { Post(win::kWmClose); }};
    EXPECT_EQ(c.wait(), 1) << c.name;
    EXPECT_EQ(g_QuitRequested, 1) << c.name;
  }
}

TEST_F(RuntimeWait, WaitForKeyWaitsForReleaseThenPress) {
  g_LastKeyCode = 'A';
  std::vector<std::string> seen;
  Script() = {
      [&] { seen.push_back("still held"); },
      [&] { Post(win::kWmKeyUp, 'A'); },
      [&] { seen.push_back(g_LastKeyCode == 0 ? "released" : "held"); },
      [&] { Post(win::kWmKeyDown, 'B'); },
  };
  EXPECT_EQ(ApiWaitForKey(), 0);
  EXPECT_EQ(g_LastKeyCode, 'B');
  EXPECT_EQ(seen, (std::vector<std::string>{"still held", "released"}));

  g_CoreData.MouseButtons = 0;
  Script() = {[] {}, [this] { Post(win::kWmRButtonDown); }};
  EXPECT_EQ(ApiWaitForMouse(), 0);
  EXPECT_EQ(g_CoreData.MouseButtons, 2);
}

TEST_F(RuntimeWait, CoreStrings) {
  auto take = [](char* text) {
    std::string copy = text ? text : "<null>";
    if (text) AllocOrFreeBlock(&text, 0);
    return copy;
  };
  // Without a command line: an empty string, not null.
  SetCommandLinePointer(nullptr);
  EXPECT_EQ(take(ApiGetCommandLineString()), "");
  char line[] = "-level 3";
  SetCommandLinePointer(line);
  EXPECT_EQ(take(ApiGetCommandLineStringAlt()), "-level 3");
  SetCommandLinePointer(nullptr);

  // The previous string is freed (the sanitizer sees a leak otherwise).
  char* date = GetDateString(nullptr);
  date = GetDateString(date);
  ASSERT_NE(date, nullptr);
  ASSERT_EQ(std::strlen(date), 8u);
  // "MM/DD/YY": a month 01-12 and a day 01-31, in digits.
  const std::string dateText = take(date);
  EXPECT_EQ(dateText[2], '/');
  EXPECT_EQ(dateText[5], '/');
  for (int digit : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(dateText[digit]))) << dateText;
  const int month = std::stoi(dateText.substr(0, 2)), day = std::stoi(dateText.substr(3, 2));
  EXPECT_TRUE(month >= 1 && month <= 12) << dateText;
  EXPECT_TRUE(day >= 1 && day <= 31) << dateText;
  const std::string time = take(ApiGetTimeStringAlt());
  ASSERT_EQ(time.size(), 8u);
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(time[5], ':');
  EXPECT_EQ(take(ApiGetDateStringAlt()).size(), 8u);

  // The last typed character, cleared by the key's release.
  Post(win::kWmKeyDown, 'K');
  Post(win::kWmChar, 'k');
  PumpMessages();
  EXPECT_EQ(take(ApiGetLastKeyString()), "k");
  Post(win::kWmKeyUp, 'K');
  PumpMessages();
  EXPECT_EQ(take(GetLastKeyString(nullptr)), "");
  delete[] g_CoreData.TypedText;
  g_CoreData.TypedText = nullptr;
}
