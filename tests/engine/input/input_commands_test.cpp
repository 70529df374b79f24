// The input module's commands under a private X server: xdotool presses the keys, moves, clicks
// and rolls the mouse and types, and the core's window procedure feeds the mouse position and
// the typed text, as in the running engine.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "engine/core/core.h"
#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/input/input_module.h"
#include "platform/win/time.h"
#include "platform/win/window.h"
#include "tests/support/desktop_events.h"
#include "tests/support/new_strings.h"
#include "tests/support/private_display.h"
#include "tests/support/x11_window.h"

namespace pw = platform::win;

namespace {

using korvex_test::AllocWithNew;
using korvex_test::Eventually;
using korvex_test::Pump;
using korvex_test::TakeString;
using korvex_test::Xdotool;

int g_Error = 0;

class InputCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_display::EnsurePrivateDisplay());
    pw::RegisterWindowClass({"InputCommandsClass", 0, CoreWindowProc, nullptr, nullptr});
  }

  void SetUp() override {
    ResetCoreData();
    g_CoreData.AllocOrFreeCallback = AllocWithNew;
    g_CoreData.EscapeKeyEnabled = 0;
    g_CoreData.WindowWidth = 320;
    g_CoreData.WindowHeight = 240;
    window_ = pw::CreateWindow("InputCommandsClass", "", pw::kWsPopup | pw::kWsVisible, 100, 80, 320, 240);
    ASSERT_NE(window_, nullptr);
    g_CoreData.WindowHandle = window_;
    xid_ = std::to_string(X11WindowIdOf(pw::GetSdlWindow(window_)));
    Focus(window_);
    g_Error = 0;
    InputConstructor(nullptr);
    InputSetErrorHandler(&g_Error);
    InputPassCoreData(&g_CoreData);
  }

  void TearDown() override {
    InputDestructor();
    Xdotool("keyup Up Down Escape a space Return ctrl shift Control_R Shift_R");
    Xdotool("mouseup 1 mouseup 2 mouseup 3 mouseup 8");
    if (other_) pw::DestroyWindow(other_);
    pw::DestroyWindow(window_);
    Pump();
    delete[] g_CoreData.TypedText;
    g_CoreData.TypedText = nullptr;
  }

  void Focus(pw::Window* window) {
    const std::string id = std::to_string(X11WindowIdOf(pw::GetSdlWindow(window)));
    ASSERT_TRUE(Xdotool("mousemove --window " + id + " 10 10"));
    pw::SetFocus(window);
    SDL_Window* sdl = pw::GetSdlWindow(window);
    ASSERT_TRUE(Eventually([&] { return SDL_GetKeyboardFocus() == sdl; }));
  }

  pw::Window* window_ = nullptr;
  pw::Window* other_ = nullptr;
  std::string xid_;
};

TEST_F(InputCommandsTest, ArrowAndNamedKeysFollowTheKeyboard) {
  EXPECT_EQ(UpKey(), 0);
  ASSERT_TRUE(Xdotool("keydown Up"));
  ASSERT_TRUE(Eventually([] { return UpKey() == 1; }));
  EXPECT_EQ(UpKey(), 1);
  EXPECT_EQ(DownKey(), 0);
  ASSERT_TRUE(Xdotool("keyup Up keydown Down"));
  ASSERT_TRUE(Eventually([] { return DownKey() == 1 && UpKey() == 0; }));
  ASSERT_TRUE(Xdotool("keyup Down"));
  ASSERT_TRUE(Eventually([] { return DownKey() == 0; }));

  struct NamedKey { const char* xName; int (*command)(); };
  for (const NamedKey& k : {NamedKey{"Left", LeftKey}, NamedKey{"Right", RightKey}, NamedKey{"ctrl", ControlKey},
                            NamedKey{"Control_R", ControlKey}, NamedKey{"shift", ShiftKey},
                            NamedKey{"Shift_R", ShiftKey}, NamedKey{"space", SpaceKey},
                            NamedKey{"Escape", EscapeKey}, NamedKey{"Return", ReturnKey}}) {
    SCOPED_TRACE(k.xName);
    ASSERT_TRUE(Xdotool(std::string("keydown ") + k.xName));
    EXPECT_TRUE(Eventually([&] { return k.command() == 1; }));
    ASSERT_TRUE(Xdotool(std::string("keyup ") + k.xName));
    EXPECT_TRUE(Eventually([&] { return k.command() == 0; }));
  }
  EXPECT_EQ(g_Error, 0);
}

TEST_F(InputCommandsTest, ScanCodeIsTheLowestKeyHeldAndKeyStateRefusesCodesOutsideTheTable) {
  EXPECT_EQ(ScanCode(), 0);
  ASSERT_TRUE(Xdotool("keydown a keydown Escape"));
  ASSERT_TRUE(Eventually([] { return KeyState(0x1E) == 1 && KeyState(0x01) == 1; }));
  EXPECT_EQ(ScanCode(), 0x01);
  ASSERT_TRUE(Xdotool("keyup Escape"));
  ASSERT_TRUE(Eventually([] { return ScanCode() == 0x1E; }));
  for (int outside : {-1, 256, 100000, -2147483647 - 1}) EXPECT_EQ(KeyState(outside), 0) << outside;
  ASSERT_TRUE(Xdotool("keyup a"));
  ASSERT_TRUE(Eventually([] { return ScanCode() == 0; }));
}

TEST_F(InputCommandsTest, KeysReadUpWhileTheWindowIsInTheBackground) {
  ASSERT_TRUE(Xdotool("keydown Up"));
  ASSERT_TRUE(Eventually([] { return UpKey() == 1; }));
  other_ = pw::CreateWindow("InputCommandsClass", "", pw::kWsPopup | pw::kWsVisible, 700, 80, 200, 200);
  ASSERT_NE(other_, nullptr);
  Focus(other_);
  EXPECT_EQ(UpKey(), 0);
  EXPECT_EQ(MouseClick(), 0);
  Focus(window_);
  EXPECT_TRUE(Eventually([] { return UpKey() == 1; }));  // the next read takes the keyboard back
  EXPECT_EQ(g_Error, 0);
}

TEST_F(InputCommandsTest, MousePositionMovementWheelAndEachButton) {
  Eventually([] { return MouseX() == 10 && MouseY() == 10; });
  MouseMoveX();
  MouseMoveY();
  ASSERT_TRUE(Xdotool("mousemove --sync --window " + xid_ + " 200 150"));
  ASSERT_TRUE(Eventually([] { return MouseX() == 200 && MouseY() == 150; }));  // window pixels
  // MouseX and MouseY read the device too, so the movement is kept for MouseMoveX/Y.
  EXPECT_EQ(MouseMoveX(), 190);
  EXPECT_EQ(MouseMoveX(), 0);
  EXPECT_EQ(MouseMoveY(), 140);

  const int wheelBefore = MouseZ();
  ASSERT_TRUE(Xdotool("click 4 click 4 click 4 click 5"));
  ASSERT_TRUE(Eventually([&] { return MouseZ() == wheelBefore + 240; }));
  EXPECT_EQ(MouseMoveZ(), 240);
  EXPECT_EQ(MouseMoveZ(), 0);
  EXPECT_EQ(MouseZ(), wheelBefore + 240);  // the wheel position is not reset by reading it

  struct Button { const char* xButton; int bit; };
  for (const Button& b : {Button{"1", 1}, Button{"3", 2}, Button{"2", 4}, Button{"8", 8}}) {
    SCOPED_TRACE(b.xButton);
    ASSERT_TRUE(Xdotool(std::string("mousedown ") + b.xButton));
    EXPECT_TRUE(Eventually([&] { return MouseClick() == b.bit; }));
    ASSERT_TRUE(Xdotool(std::string("mouseup ") + b.xButton));
    EXPECT_TRUE(Eventually([] { return MouseClick() == 0; }));
  }
  ASSERT_TRUE(Xdotool("mousedown 1 mousedown 3"));
  EXPECT_TRUE(Eventually([] { return MouseClick() == 3; }));
  EXPECT_EQ(g_Error, 0);
}

TEST_F(InputCommandsTest, TypedTextIsCopiedAndCleared) {
  ASSERT_TRUE(Xdotool("type --delay 20 abc"));
  ASSERT_TRUE(Eventually([] { return g_CoreData.TypedText && std::strcmp(g_CoreData.TypedText, "abc") == 0; }));
  EXPECT_EQ(TakeString(GetEntryString()), "abc");
  EXPECT_EQ(TakeString(ApiGetEntryStringCopy()), "abc");  // reading does not clear it
  ClearEntryBuffer();
  EXPECT_EQ(TakeString(GetEntryString()), "");
}

TEST_F(InputCommandsTest, CursorVisibilityPositionAndShape) {
  HideMouse();
  HideMouse();
  EXPECT_EQ(g_CoreData.MouseVisible, 0);
  ShowMouse();  // the calls are not counted: one show undoes any number of hides
  EXPECT_EQ(g_CoreData.MouseVisible, 1);
  EXPECT_EQ(pw::ShowCursor(false), -1);  // the system counter is back at 0
  pw::ShowCursor(true);

  PositionMouse(0, 0);
  pw::Rect frame;
  ASSERT_TRUE(pw::GetWindowRect(window_, &frame));
  pw::Point at;
  ASSERT_TRUE(Eventually([&] { return pw::GetCursorPos(&at) && at.x == frame.left && at.y == frame.top; }));
  EXPECT_EQ(MouseX(), 0);
  EXPECT_EQ(MouseY(), 0);
  PositionMouse(100, 50);
  ASSERT_TRUE(Eventually([&] { return pw::GetCursorPos(&at) && at.x == frame.left + 100 && at.y == frame.top + 50; }));
  // Far past the window, in a client area far wider than the window's size in the core record
  // (the screen pixels would pass an int): the pointer goes to the screen's right edge.
  ASSERT_TRUE(pw::SetWindowPos(window_, pw::kHwndTop, 0, 0, 32767, 100, pw::kSwpNoMove));
  PositionMouse(2000000000, 1);
  EXPECT_EQ(MouseX(), 2000000000);
  const int screenRight = pw::GetSystemMetrics(pw::kSmCxScreen) - 1;
  EXPECT_TRUE(Eventually([&] { return pw::GetCursorPos(&at) && at.x == screenRight; })) << at.x;

  static int shapeAsked = -1;
  g_CoreData.SetCursorShapeCallback = [](int shape) -> intptr_t { shapeAsked = shape; return 0; };
  ChangeMouse(7);
  EXPECT_EQ(shapeAsked, 7);
}

TEST_F(InputCommandsTest, CommandsAfterAFailedDeviceCreationRaiseNotAvailable) {
  // A keyboard that cannot be tied to a window fails its creation: the module lets go of
  // everything, and the commands must say so instead of reading through missing devices.
  InputDestructor();
  InputConstructor(nullptr);
  CoreData noWindow = g_CoreData;
  noWindow.WindowHandle = nullptr;
  InputPassCoreData(&noWindow);
  struct Command { const char* name; int (*run)(); };
  for (const Command& c : {Command{"UpKey", UpKey}, Command{"ScanCode", ScanCode}, Command{"SpaceKey", SpaceKey},
                           Command{"MouseClick", MouseClick}, Command{"MouseMoveX", MouseMoveX},
                           Command{"MouseZ", MouseZ}, Command{"KeyState", [] { return KeyState(0xC8); }}}) {
    SCOPED_TRACE(c.name);
    g_Error = 0;
    EXPECT_EQ(c.run(), 0);
    EXPECT_EQ(g_Error, kErrorNotAvailable);
  }
  // The position still comes from the window procedure, which needs no device.
  g_Error = 0;
  noWindow.MouseX = 12;
  EXPECT_EQ(MouseX(), 12);
  EXPECT_EQ(g_Error, 0);
  // And with no input object at all (destroyed), the same.
  InputDestructor();
  InputPassCoreData(&g_CoreData);
  g_Error = 0;
  EXPECT_EQ(DownKey(), 0);
  EXPECT_EQ(g_Error, kErrorNotAvailable);
}

TEST(InputModuleSlots, FillPutsTheLifecycleInTheTable) {
  ModuleFunctionTable table;
  FillInputSlots(table);
  EXPECT_EQ(table.g_InputConstructor, &ApiInputConstructor);
  EXPECT_EQ(table.g_InputPassCoreData, &ApiInputPassCoreData);
  EXPECT_EQ(table.g_InputUpdate, &ApiInputUpdate);
  EXPECT_EQ(table.g_InputRefreshD3D, &ApiInputRefreshD3D);
  EXPECT_NE(table.g_InputDestructor, nullptr);
  EXPECT_NE(table.g_InputSetErrorHandler, nullptr);
}

}  // namespace
