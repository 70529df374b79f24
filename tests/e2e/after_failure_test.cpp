// Whole programs after a failure, each on an X server of its own: the window destroyed by
// another client and then a display change; window sizes past what X carries; a game ending
// while it holds resources; the X server killed under the demonstration. Each program goes on failing safely and ends as it should,
// without a hang and without a sanitizer's report.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/e2e/program_run.h"

namespace {

using namespace std::chrono_literals;

constexpr int kClientWidth = 640, kClientHeight = 480;
// Start-up (and, for the demonstration, its first frames) under the sanitizers on a loaded
// machine.
constexpr std::chrono::seconds kStartLimit{60};
// The steps after the failure: each is a few frames and commands.
constexpr std::chrono::seconds kStepsLimit{30};
// Exit includes the leak check, which reads the program's debug information (see demo_test): a
// program that ends at once may still take tens of seconds to exit on a loaded machine. What is
// judged is that it exits, and how; a program left waiting on its display never does.
constexpr std::chrono::seconds kExitLimit{150};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class AfterFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.StartServer("1024x768x24");
  }
  void Start(const char* path, const char* scenario) {
    run_.Start(path, scenario ? std::vector<std::string>{scenario} : std::vector<std::string>{}, true);
  }
  bool WaitFor(const std::string& line, std::chrono::seconds limit) {
    return run_.WaitForOutput([&](const std::string& output) { return Has(output, line); }, limit);
  }
  // The program's window, once it shows.
  unsigned long GameWindow() {
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    unsigned long window = 0;
    while (!(window = run_.TopLevelWindow(kClientWidth, kClientHeight)) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(100ms);
    return window;
  }
  void ExpectNoSanitizerReport() {
    const std::string errors = run_.ErrorOutput();
    EXPECT_FALSE(Has(errors, "Sanitizer")) << errors;
    EXPECT_FALSE(Has(errors, "runtime error")) << errors;
  }
  ProgramRun run_;
};

// Every step after the window has gone is reached: the display change fails with its error, as
// does the later one, and frames, objects, images and text in between do not touch a device
// that is gone.
TEST_F(AfterFailureTest, ADisplayChangeAfterTheWindowIsDestroyed) {
  Start(KORVEX_AFTER_FAILURE_PATH, "window-gone");
  ASSERT_TRUE(WaitFor("started error 0", kStartLimit)) << run_.Output();
  const unsigned long window = GameWindow();
  ASSERT_NE(window, 0u);
  run_.Xdotool("windowclose " + std::to_string(window));
  EXPECT_TRUE(WaitFor("done error", kStepsLimit)) << run_.Output();
  EXPECT_EQ(run_.WaitForExit(kExitLimit), 0);
  EXPECT_EQ(run_.Output(),
            "started error 0\n"
            "window gone error 0\n"
            "display change error 1511\n"
            "frames error 0\n"
            "object and image error 0\n"
            "text and frames error 0\n"
            "second display change error 1511\n"
            "done error 0\n");
  ExpectNoSanitizerReport();
}

// Sizes past what X carries (65,536 would reach the server as 0 and be refused) are clamped to
// its 32,767; a window too large for the GL driver to draw in is shown nothing; a display change
// of 1,000,000 x -5 is refused with 1501; and the program goes on and ends normally.
TEST_F(AfterFailureTest, WindowSizesPastWhatXCarries) {
  Start(KORVEX_AFTER_FAILURE_PATH, "huge-window");
  EXPECT_TRUE(WaitFor("done error", kStartLimit + kStepsLimit)) << run_.Output();
  EXPECT_EQ(run_.WaitForExit(kExitLimit), 0);
  EXPECT_EQ(run_.Output(),
            "window 32767 x 480: sized error 0\n"
            "window 1 x 32767: sized error 0\n"
            "window 32767 x 32767: sized error 0\n"
            "window 1 x 1: sized error 0\n"
            "placed error 0\n"
            "display change error 1501\n"
            "done error 0\n");
  ExpectNoSanitizerReport();
}

// A game that returns while it holds two of every kind of resource ends as the program does,
// without the engine's shutdown: the records still held at exit are not reported as lost.
TEST_F(AfterFailureTest, AGameEndingWhileItHoldsResourcesExitsCleanly) {
  Start(KORVEX_AFTER_FAILURE_PATH, "holding");
  EXPECT_TRUE(WaitFor("holding error", kStartLimit + kStepsLimit)) << run_.Output();
  EXPECT_EQ(run_.WaitForExit(kExitLimit), 0);
  EXPECT_EQ(run_.Output(), "holding error 0\n");
  ExpectNoSanitizerReport();
}

// The demonstration running, its X server killed: it ends at once, with a non-zero status: 1 with
// a line saying why (from the connection's broken read), or by the signal of a write to the
// closed connection, never by waiting on it.
TEST_F(AfterFailureTest, TheDemonstrationEndsWhenItsServerIsKilled) {
  Start(KORVEX_DEMO_PATH, nullptr);
  ASSERT_NE(GameWindow(), 0u);
  std::this_thread::sleep_for(1s);  // frames under way
  run_.StopServer();
  const int status = run_.WaitForExit(kExitLimit);
  EXPECT_TRUE(status == 1 || status == 128 + SIGPIPE) << status << "\n" << run_.ErrorOutput();
  if (status == 1) {
    EXPECT_TRUE(Has(run_.ErrorOutput(), "the program ends")) << run_.ErrorOutput();
  }
  ExpectNoSanitizerReport();
}

}  // namespace
