/*
 * Runs the display commands against a started display and checks their effect where it can be
 * seen: in the device, the window, the checklist or the display state. Each test begins with a
 * working 640 by 480 display in 32 bits and changes it through the Api calls. Several tests write
 * to g_Display or g_CoreData directly to set up modes, frames or a parent window that the machine
 * may not have. Most cases are about limits, such as refused arguments, sizes out of range, null
 * names and calls made without a lock.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "display_fixture.h"
#include "engine/core/checklist.h"
#include "engine/display/display_commands.h"
#include "engine/display/display_state.h"
#include "platform/win/time.h"

namespace gfx = platform::gfx;
namespace win = platform::win;

namespace {
class DisplayCommands : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    // The commands need a window and a device, so a failed start ends the test here.
    ASSERT_EQ(StartGameRoad(), 0);
  }
  void TearDown() override {
    // A failed ASSERT can leave a test while the back buffer is still locked. The lock is released
    // before the base class takes the display down; without a lock the call has no effect.
    UnlockBackbufferDirect();
    DisplayTest::TearDown();
  }
  // Copies the text into a string, so the result does not depend on the checklist keeping its
  // entry.
  static std::string Entry(int i) { return ChecklistAt(i).String; }
  win::Window* Window() { return g_CoreData.WindowHandle; }
};
}  // namespace

TEST_F(DisplayCommands, GammaRamp) {
  struct Case { int r, g, b; uint16_t red255, green255, blue255, red1; };
  // Ramp entry i is i times the value set for the colour. For 128, entry 255 is 255 * 128 = 32640
  // and entry 1 is 128; the full value 255 ends at 65025.
  const Case cases[] = {
      {255, 255, 255, 65025, 65025, 65025, 255},
      {0, 0, 0, 0, 0, 0, 0},  // a black screen
      {128, 64, 255, 32640, 16320, 65025, 128},
  };
  for (const Case& c : cases) {
    ApiSetGamma(c.r, c.g, c.b);
    gfx::GammaRamp ramp{};
    // The ramp is read from the device, which shows that the values got there and were not merely
    // remembered for ApiGetGamma.
    Device()->GetGammaRamp(0, &ramp);
    EXPECT_EQ(ramp.red[255], c.red255);
    EXPECT_EQ(ramp.green[255], c.green255);
    EXPECT_EQ(ramp.blue[255], c.blue255);
    EXPECT_EQ(ramp.red[1], c.red1);
    // -1 is no gamma value that the cases set, so a variable left unwritten is noticed.
    int r = -1, g = -1, b = -1;
    ApiGetGamma(&r, &g, &b);
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
  }
  int r = -1, b = -1;
  ApiGetGamma(&r, nullptr, &b);  // refused: nothing written
  EXPECT_EQ(r, -1);
}

TEST_F(DisplayCommands, BackBufferLock) {
  // Without a lock there is no memory to describe, and the queries answer -1.
  EXPECT_EQ(ApiGetBackbufferPointer(), -1);
  EXPECT_EQ(ApiGetBackbufferWidth(), -1);
  EXPECT_EQ(ApiGetBackbufferPitch(), -1);
  ApiLockBackbufferDirect();
  const intptr_t bits = ApiGetBackbufferPointer();
  ASSERT_NE(bits, -1);
  EXPECT_EQ(ApiGetBackbufferWidth(), 640);
  EXPECT_EQ(ApiGetBackbufferHeight(), 480);
  EXPECT_EQ(ApiGetBackbufferDepth(), 32);
  const int pitch = ApiGetBackbufferPitch();
  // The pitch is the length of a row in bytes: at least 640 * 4 = 2560, but a device may pad its
  // rows.
  EXPECT_GE(pitch, 640 * 4);
  // Row 10, pixel 20. The row is reached in bytes by way of the pitch, and the pixel in steps of 4
  // bytes: with a pitch of 2560 that is 25600 + 80. Using the width instead of the pitch would
  // miss the row on a device that pads.
  reinterpret_cast<uint32_t*>(bits + 10 * pitch)[20] = 0xFF336699;
  ApiLockBackbufferDirect();  // a second lock while locked changes nothing
  EXPECT_EQ(ApiGetBackbufferPointer(), bits);
  ApiUnlockBackbufferDirect();
  EXPECT_EQ(ApiGetBackbufferPointer(), -1);
  EXPECT_EQ(ApiGetBackbufferDepth(), -1);
  // What was written through the pointer is in the back buffer.
  ApiLockBackbufferDirect();
  // A new lock may return another address, so the pointer and the pitch are both fetched again.
  const intptr_t again = ApiGetBackbufferPointer();
  ASSERT_NE(again, -1);
  // The top byte is left out, so the comparison covers the three colour bytes alone.
  EXPECT_EQ(reinterpret_cast<uint32_t*>(again + 10 * ApiGetBackbufferPitch())[20] & 0xFFFFFF,
            0x336699u);
  ApiUnlockBackbufferDirect();
  ApiUnlockBackbufferDirect();  // unlocking twice is harmless
}

// Multisampling the device refuses leaves the back buffer as it was: lockable.
TEST_F(DisplayCommands, ARefusedMultisampleTypeKeepsTheBackBufferLockable) {
  gfx::Direct3D* d3d = ApiGetDirect3D();
  const auto refused = gfx::MultiSampleType(16);
  // A device that does support 16 samples cannot show the refusal, so the test is skipped there.
  if (gfx::Succeeded(d3d->CheckDeviceMultiSampleType(0, gfx::kDevTypeHal, gfx::kFmtX8R8G8B8, 1,
                                                     refused, nullptr)))
    GTEST_SKIP() << "this device offers 16 samples";
  // A refused sample type is not an error: the mode is set all the same, no error code is raised,
  // and the device gets no multisampling.
  ASSERT_TRUE(ApiSetDisplaySizeExtended(640, 480, 32, 1, 16, 0));
  EXPECT_EQ(errorCode_, 0);
  EXPECT_EQ(g_Display.presentParameters.multiSampleType, gfx::kMultiSampleNone);
  ApiLockBackbufferDirect();
  EXPECT_NE(ApiGetBackbufferPointer(), -1);
  ApiUnlockBackbufferDirect();
}

TEST_F(DisplayCommands, ModeListingsAndQueries) {
  // The listing of the real adapter: distinct sizes and bits, each entry's values its text.
  ApiPerformChecklistForDisplayModes();
  ASSERT_GT(g_CoreData.ChecklistCount, 0);
  EXPECT_EQ(g_CoreData.ChecklistHasEntries, 1);
  EXPECT_EQ(g_CoreData.ChecklistHasValues, 1);
  for (int i = 0; i < g_CoreData.ChecklistCount; ++i) {
    const ChecklistEntry& e = ChecklistAt(i);
    EXPECT_EQ(Entry(i), std::to_string(e.ValueA) + "x" + std::to_string(e.ValueB) + "x" +
                            std::to_string(e.ValueC));
    // Compares each entry with those before it, so a size and depth that the adapter lists several
    // times must have been merged.
    for (int j = 0; j < i; ++j)
      EXPECT_NE(Entry(i), Entry(j));
  }

  // A list of our own: equal modes in two 32-bit formats make one entry; 0-bit formats none.
  auto& modes = g_Display.adapters[0].modes;
  // Formats 22 and 21 count as 32 bits and 23 as 16 bits, while 35 yields 0 bits. Four modes thus
  // become two entries: 640x480x32 and 800x600x16.
  modes = {{640, 480, 60, gfx::Format(22)}, {640, 480, 60, gfx::Format(21)},
           {800, 600, 60, gfx::Format(23)}, {1024, 768, 60, gfx::Format(35)}};
  ApiPerformChecklistForDisplayModes();
  ASSERT_EQ(g_CoreData.ChecklistCount, 2);
  EXPECT_EQ(Entry(0), "640x480x32");
  EXPECT_EQ(ChecklistAt(0).ValueA, 640);
  EXPECT_EQ(ChecklistAt(0).ValueB, 480);
  EXPECT_EQ(ChecklistAt(0).ValueC, 32);
  EXPECT_EQ(Entry(1), "800x600x16");

  struct Exists { int w, h, depth, expected; };
  // A mode exists when size and depth both match. 800 by 600 is there in 16 bits but not in 32,
  // and 1024 by 768 is not found because its format has no bit depth here.
  const Exists exists[] = {{640, 480, 32, 1}, {800, 600, 16, 1}, {800, 600, 32, 0},
                           {640, 480, 24, 0}, {1024, 768, 32, 0}, {320, 200, 16, 0}};
  for (const Exists& e : exists)
    EXPECT_EQ(ApiDisplayModeExists(e.w, e.h, e.depth), e.expected) << e.w << "x" << e.h << "x" << e.depth;

  char text[kDisplayModeDescriptionSize] = "untouched";
  // The index counts the adapter's modes, not the checklist entries: mode 2 is the 800 by 600 one,
  // which is entry 1 of the checklist.
  ApiGetDisplayModeDescription(2, text);
  EXPECT_STREQ(text, "800 x 600 x 16");
  ApiGetDisplayModeDescription(0, text);
  EXPECT_STREQ(text, "640 x 480 x 32");
  // The modes are numbered 0 to 3, so 4 is past the end and the text becomes empty.
  ApiGetDisplayModeDescription(4, text);
  EXPECT_STREQ(text, "");
  // A bad index together with a null buffer must be tolerated; there is no result to check.
  ApiGetDisplayModeDescription(-1, nullptr);

  // An adapter without modes must clear the flag that the listings above had set.
  modes.clear();
  ApiPerformChecklistForDisplayModes();
  EXPECT_EQ(g_CoreData.ChecklistHasEntries, 0);

  ApiPerformChecklistForDisplayAdapters();
  ASSERT_EQ(g_CoreData.ChecklistCount, ApiGetDisplayAdapterCount());
  EXPECT_EQ(g_CoreData.ChecklistHasValues, 0);
  char* name = ApiGetAdapterName();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(Entry(0), name);
  EXPECT_FALSE(std::string(name).empty());
  // The name belongs to the caller. Size 0 makes AllocOrFreeBlock free the block.
  AllocOrFreeBlock(&name, 0);

  EXPECT_EQ(ApiIsDisplayDeviceHardware(), 1);
  EXPECT_GT(ApiGetScreenWidth(), 0);
  EXPECT_GT(ApiGetScreenHeight(), 0);
  for (void (*reserved)() : {ApiReservedDisplayCommand1, ApiReservedDisplayCommand2,
                             ApiReservedDisplayCommand3, ApiReservedDisplayCommand4}) {
    // Zeroed before each command, so that an error left by the previous one cannot pass for its
    // own.
    errorCode_ = 0;
    reserved();
    EXPECT_EQ(errorCode_, 116);
  }
  g_CoreData.WindowActivated = 1;
  // Asking clears the flag, so one activation is reported once.
  EXPECT_EQ(ApiWasWindowActivated(), 1);
  EXPECT_EQ(ApiWasWindowActivated(), 0);
}

TEST_F(DisplayCommands, WindowStyleTitleAndPlacement) {
  // A reference and not a copy, so the checks below see the state after each command.
  const DisplayState& d = g_Display;
  struct Case { int kind, icon, caption; uint32_t style; bool framed; };
  const Case cases[] = {
      {2, 0, 1, win::kWsPopupWindow | win::kWsDlgFrame | win::kWsThickFrame | win::kWsMaximizeBox | win::kWsCaption, true},
      {3, 0, 0, win::kWsPopupWindow | win::kWsDlgFrame | win::kWsMinimizeBox | win::kWsMaximizeBox, false},
      {4, 0, 0, win::kWsPopupWindow | win::kWsDlgFrame | win::kWsThickFrame | win::kWsMinimizeBox, false},
      {0, 0, 0, win::kWsPopup, false},
      {1, 1, 0, win::kWsOverlappedWindow, false},
  };
  for (const Case& c : cases) {
    ApiSetWindowStyle(c.kind, c.icon, c.caption);
    // The visible bit is masked out, because the window is on screen and the table lists the style
    // bits alone.
    EXPECT_EQ(static_cast<uint32_t>(win::GetWindowLong(Window(), win::kGwlStyle)) & ~win::kWsVisible,
              c.style) << c.kind;
    if (c.framed) {  // the caption's allowance, never below 0
      // A border of 4 leaves an allowance of 2, and a border of 1 leaves 0 and not -1.
      EXPECT_EQ(d.windowFrameWidth, std::max(0, d.windowBorderWidth - 2));
      EXPECT_EQ(d.windowFrameHeight, std::max(0, d.windowBorderHeight - 2));
    } else if (c.kind != 1) {
      EXPECT_EQ(d.windowFrameWidth, 0) << c.kind;
    }
  }
  // The last case asked for an icon, so the icon saved earlier must be back in place.
  EXPECT_EQ(d.windowSettings.icon, d.savedWindowIcon);

  ApiSetWindowTitle("Demo Window");
  EXPECT_EQ(win::GetWindowText(Window()), "Demo Window");
  // The search for a window ignores case, and a null name is simply not found.
  EXPECT_EQ(ApiWindowExists("demo window"), 1);
  EXPECT_EQ(ApiWindowExists("no such window"), 0);
  EXPECT_EQ(ApiWindowExists(nullptr), 0);
  ApiSetWindowTitle(std::string(400, 't').c_str());
  // 400 characters go in and 255 remain.
  EXPECT_EQ(win::GetWindowText(Window()).size(), 255u);

  int width = 0, height = 0;
  for (int caption : {1, 0}) {  // a caption never squeezes the client area
    ApiSetWindowStyle(1, 1, caption);
    // The requested size is that of the client area, so the window has to grow by whatever the
    // style adds around it.
    ApiSetWindowSize(320, 240);
    win::GetClientSize(Window(), &width, &height);
    EXPECT_EQ(width, 320) << caption;
    EXPECT_EQ(height, 240) << caption;
  }
  ApiSetWindowPosition(12, 34);
  EXPECT_EQ(g_CoreData.WindowX, 12);
  EXPECT_EQ(g_CoreData.WindowY, 34);

  ApiHideWindow();
  EXPECT_FALSE(win::IsWindowVisible(Window()));
  ApiShowWindowCommand();
  EXPECT_TRUE(win::IsWindowVisible(Window()));
  ApiMinimizeWindow();
  ApiRestoreWindow();
  EXPECT_TRUE(win::IsWindowVisible(Window()));
  // These four have no result to check. They must accept a name that matches no window and a null
  // name.
  ApiBringWindowToFront();
  ApiSendWindowToBack();
  ApiBringNamedWindowToFront("no such window");
  ApiSendNamedWindowToBack(nullptr);
}

// Sizes and places past what the display carries: the window takes the nearest it can have,
// frames go on, and its outer size (inner size plus frame) is never an int that wrapped round.
TEST_F(DisplayCommands, WindowSizesPastTheDisplaysRangeAreClamped) {
  // A frame as under a window manager; the window layer draws none, so the window's size is
  // the inner size plus the frame.
  g_Display.windowFrameWidth = g_Display.windowFrameHeight = 8;
  struct Case { int width, height, shownWidth, shownHeight; };
  // The size shown is the request plus 8, held between 1 and 32767. 480 gives 488, 1 gives 9 and
  // -5 gives 3; INT32_MIN + 8 is below the range and becomes 1. INT32_MAX + 8 does not fit in an
  // int, so it has to be limited before it can wrap round to a negative size.
  const Case cases[] = {{65536, 480, 32767, 488},
                        {1, 2000000000, 9, 32767},
                        {INT32_MAX, INT32_MAX, 32767, 32767},
                        {-5, INT32_MIN, 3, 1},
                        {320, 240, 328, 248}};
  for (const Case& c : cases) {
    ApiSetWindowSize(c.width, c.height);
    int width = 0, height = 0;
    win::GetClientSize(Window(), &width, &height);
    EXPECT_EQ(width, c.shownWidth) << c.width;
    EXPECT_EQ(height, c.shownHeight) << c.height;
    // Shows that the display can still present after each change of size.
    ApiPresentFrame();
  }
  ApiSetWindowPosition(INT32_MAX, INT32_MIN);
  win::Rect frame{};
  ASSERT_TRUE(win::GetWindowRect(Window(), &frame));
  // The last size set was 320 + 8 = 328. Extreme positions must not disturb the difference between
  // the two edges.
  EXPECT_EQ(frame.right - frame.left, 328);
  ApiPresentFrame();
  EXPECT_EQ(errorCode_, 0);
}

TEST_F(DisplayCommands, AHostWindowKeepsThePlacement) {
  ApiSetWindowTitle("Before");
  const uint32_t style = static_cast<uint32_t>(win::GetWindowLong(Window(), win::kGwlStyle));
  // Any number but 0 means that a host owns the window. Title, style, size and visibility must
  // then stay as they were, although the commands are called as usual.
  g_CoreData.ParentWindowNumber = 7;
  ApiSetWindowTitle("After");
  ApiSetWindowStyle(2, 0, 1);
  ApiSetWindowSize(100, 100);
  ApiHideWindow();
  EXPECT_EQ(win::GetWindowText(Window()), "Before");
  EXPECT_EQ(static_cast<uint32_t>(win::GetWindowLong(Window(), win::kGwlStyle)), style);
  EXPECT_TRUE(win::IsWindowVisible(Window()));
  int width = 0, height = 0;
  win::GetClientSize(Window(), &width, &height);
  EXPECT_EQ(width, 640);
  g_CoreData.ParentWindowNumber = 0;
}

TEST_F(DisplayCommands, DisplayTimer) {
  // Command 0 starts the timer afresh and returns 0. Command 5 reads the seconds since then
  // without changing anything.
  EXPECT_EQ(DisplayTimer(0), 0.0);
  win::Sleep(15);
  const double running = DisplayTimer(5);
  // A little under the 15 ms slept, which leaves room for the grain of the clocks.
  EXPECT_GE(running, 0.014);
  EXPECT_LT(running, 1.0);
  EXPECT_GT(DisplayTimer(4), 0.0);

  DisplayTimer(2);  // pause: the time stands
  const double paused = DisplayTimer(5);
  win::Sleep(300);
  // Exact equality is right here: while the timer is paused, each reading gives the same stored
  // moment.
  EXPECT_EQ(DisplayTimer(5), paused);
  DisplayTimer(3);  // a tenth of a second on
  EXPECT_NEAR(DisplayTimer(5), paused + 0.1, 1e-9);
  DisplayTimer(1);  // resume: the paused 300 ms do not count (a loaded machine may stall a while)
  // The tolerance of 0.2 is smaller than the 0.3 seconds slept, so the check would fail if the
  // pause were counted.
  EXPECT_NEAR(DisplayTimer(5), paused + 0.1, 0.2);

  // Command 6 returns the time since the previous command 6. The first call just sets the mark, so
  // its result is dropped.
  DisplayTimer(6);
  win::Sleep(10);
  const double step = DisplayTimer(6);
  EXPECT_GE(step, 0.009);
  EXPECT_LT(step, 0.5);
  // Commands outside 0 to 6 return -1, a value that no elapsed time can have.
  EXPECT_EQ(DisplayTimer(7), -1.0);
  EXPECT_EQ(DisplayTimer(-1), -1.0);
}
