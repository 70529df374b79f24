// The DirectInput stand-in driven from outside: xdotool presses keys, moves, clicks and rolls the
// mouse on a private X server, and the devices must report it as DirectInput would.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/input/input.h"
#include "platform/win/time.h"
#include "platform/win/window.h"
#include "tests/support/desktop_events.h"
#include "tests/support/private_display.h"
#include "tests/support/x11_window.h"

namespace pi = platform::input;
namespace pw = platform::win;

namespace {

using korvex_test::Eventually;
using korvex_test::Pump;
using korvex_test::Xdotool;

// Leaves every message to the default handling, so the test windows add no behaviour of their own.
intptr_t PlainProc(pw::Window* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  return pw::DefWindowProc(w, msg, wp, lp);
}

// Gives each test a focused window with an acquired keyboard and mouse bound to it. Input comes
// from xdotool through the X server, so it arrives with a delay and tests wait for it with
// Eventually rather than reading once.
class InputDevicesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_display::EnsurePrivateDisplay());
    // Registered once for the suite; SetUp and the focus test create their windows by this name.
    pw::RegisterWindowClass({"InputTestClass", 0, PlainProc, nullptr, nullptr});
  }

  void SetUp() override {
    window_ = pw::CreateWindow("InputTestClass", "Input", pw::kWsPopup | pw::kWsVisible, 100, 100, 320, 240);
    ASSERT_NE(window_, nullptr);
    xid_ = std::to_string(X11WindowIdOf(pw::GetSdlWindow(window_)));
    // Focus has to come before the Acquire calls: a foreground device is refused while its window
    // lacks the focus.
    Focus(window_);
    ASSERT_EQ(pi::DirectInput8Create(nullptr, pi::kDirectInputVersion, pi::kIidDirectInput8A, &input_), pi::kDiOk);
    ASSERT_EQ(input_->CreateDevice(pi::kGuidSysKeyboard, &keyboard_), pi::kDiOk);
    ASSERT_EQ(keyboard_->SetDataFormat(&pi::kDataFormatKeyboard), pi::kDiOk);
    ASSERT_EQ(keyboard_->SetCooperativeLevel(window_, pi::kDisclNonExclusive | pi::kDisclForeground), pi::kDiOk);
    ASSERT_EQ(keyboard_->Acquire(), pi::kDiOk);
    ASSERT_EQ(input_->CreateDevice(pi::kGuidSysMouse, &mouse_), pi::kDiOk);
    // The mouse sets its level before its format and the keyboard the other way round; either
    // order works as long as both precede Acquire.
    ASSERT_EQ(mouse_->SetCooperativeLevel(window_, pi::kDisclNonExclusive | pi::kDisclForeground), pi::kDiOk);
    ASSERT_EQ(mouse_->SetDataFormat(&pi::kDataFormatMouse), pi::kDiOk);
    ASSERT_EQ(mouse_->Acquire(), pi::kDiOk);
  }

  void TearDown() override {
    // The pointers are tested because an ASSERT that fails in SetUp still leads here with the
    // later ones null. Devices go before the input object and before the window they are bound to.
    if (mouse_) mouse_->Release();
    if (keyboard_) keyboard_->Release();
    if (input_) input_->Release();
    // Held keys and buttons live in the X server and outlast the window, so a test that stopped
    // halfway would otherwise pass them on to the next.
    Xdotool("keyup Up Down Escape a");
    Xdotool("mouseup 1 mouseup 2 mouseup 3 mouseup 8");
    if (other_) pw::DestroyWindow(other_);
    pw::DestroyWindow(window_);
    Pump();
  }

  // Without a window manager the focus follows the pointer: move it in, then focus.
  void Focus(pw::Window* window) {
    const std::string id = std::to_string(X11WindowIdOf(pw::GetSdlWindow(window)));
    // (no --sync: a new window may open right under the pointer, which then never moves)
    ASSERT_TRUE(Xdotool("mousemove --window " + id + " 20 20"));
    pw::SetFocus(window);
    SDL_Window* sdl = pw::GetSdlWindow(window);
    // The focus change comes back from the X server as an event, so it is waited for instead of
    // assumed.
    ASSERT_TRUE(Eventually([&] { return SDL_GetKeyboardFocus() == sdl; }));
  }

  // A failed read also gives false, and the buffer is then never looked at. True therefore means
  // that the device was acquired as well as the key held.
  bool KeyDown(uint8_t code) {
    uint8_t keys[256];
    return keyboard_->GetDeviceState(256, keys) == pi::kDiOk && (keys[code] & 0x80);
  }

  // Every call uses up the movement gathered so far, so a caller that needs a total must add up
  // the results. EXPECT is used because ASSERT cannot leave a function that returns a value; a
  // failed read is recorded and the test goes on.
  pi::MouseState ReadMouse() {
    pi::MouseState state{};
    EXPECT_EQ(mouse_->GetDeviceState(sizeof state, &state), pi::kDiOk);
    return state;
  }

  pw::Window* window_ = nullptr;
  // Created only by the test that takes the focus away; TearDown destroys it.
  pw::Window* other_ = nullptr;
  // The X11 id of window_ in decimal, as xdotool takes it on its command line.
  std::string xid_;
  pi::DirectInput* input_ = nullptr;
  pi::Device* keyboard_ = nullptr;
  pi::Device* mouse_ = nullptr;
};

TEST_F(InputDevicesTest, ArrowKeysReadDownWhileHeldAndUpAfter) {
  EXPECT_FALSE(KeyDown(pi::kDikUp));
  ASSERT_TRUE(Xdotool("keydown Up"));
  ASSERT_TRUE(Eventually([&] { return KeyDown(pi::kDikUp); }));
  EXPECT_TRUE(KeyDown(pi::kDikUp));  // immediate mode: every read while held sees it
  EXPECT_FALSE(KeyDown(pi::kDikDown));
  ASSERT_TRUE(Xdotool("keyup Up keydown Down"));
  // Both conditions sit in one wait, since the release and the press may arrive in separate reads.
  ASSERT_TRUE(Eventually([&] { return KeyDown(pi::kDikDown) && !KeyDown(pi::kDikUp); }));
  ASSERT_TRUE(Xdotool("keyup Down keydown Escape keydown a"));
  ASSERT_TRUE(Eventually([&] { return KeyDown(pi::kDikEscape) && KeyDown(pi::kDikA); }));
  uint8_t keys[256];
  ASSERT_EQ(keyboard_->GetDeviceState(256, keys), pi::kDiOk);
  int held = 0;
  // Counts the whole table, not just the two expected keys, so that a stray entry for some other
  // key would show up.
  for (uint8_t k : keys) held += k != 0;
  EXPECT_EQ(held, 2);
  ASSERT_TRUE(Xdotool("keyup Escape keyup a"));
  ASSERT_TRUE(Eventually([&] { return !KeyDown(pi::kDikEscape) && !KeyDown(pi::kDikA); }));
}

TEST_F(InputDevicesTest, ReadsFailAndDeviceUnacquiresWhileTheWindowHasNoFocus) {
  ASSERT_TRUE(Xdotool("keydown Up"));
  ASSERT_TRUE(Eventually([&] { return KeyDown(pi::kDikUp); }));
  // Spans x from 600 to 800, clear of the first window's 100 to 420, so the pointer is over only
  // one of them.
  other_ = pw::CreateWindow("InputTestClass", "Other", pw::kWsPopup | pw::kWsVisible, 600, 100, 200, 200);
  ASSERT_NE(other_, nullptr);
  Focus(other_);
  uint8_t keys[256];
  // The first read after the focus is lost reports the loss and also unacquires the device, which
  // is why an identical second read gives a different error.
  EXPECT_EQ(keyboard_->GetDeviceState(256, keys), pi::kDiErrInputLost);
  EXPECT_EQ(keyboard_->GetDeviceState(256, keys), pi::kDiErrNotAcquired);
  EXPECT_EQ(keyboard_->Acquire(), pi::kDiErrOtherAppHasPrio);
  pi::MouseState state;
  // The mouse still reports the loss as new, although the keyboard has already done so: each
  // device keeps its own acquired state.
  EXPECT_EQ(mouse_->GetDeviceState(sizeof state, &state), pi::kDiErrInputLost);
  EXPECT_EQ(mouse_->Acquire(), pi::kDiErrOtherAppHasPrio);

  Focus(window_);
  // Regaining the focus is not enough, the device must be acquired again. A repeated Acquire is
  // harmless and answers with the no-effect code.
  EXPECT_EQ(keyboard_->Acquire(), pi::kDiOk);
  EXPECT_EQ(keyboard_->Acquire(), pi::kDiNoEffect);
  EXPECT_EQ(mouse_->Acquire(), pi::kDiOk);
  EXPECT_EQ(mouse_->GetDeviceState(sizeof state, &state), pi::kDiOk);
}

TEST_F(InputDevicesTest, MouseGivesPointerDeltasWheelNotchesAndButtonsInDirectInputOrder) {
  ReadMouse();  // drop what the focusing moves left
  ASSERT_TRUE(Xdotool("mousemove --sync --window " + xid_ + " 50 60"));
  int dx = 0, dy = 0;
  // One pointer move may be spread over several reads, so the deltas are summed. Focus left the
  // pointer at 20, 20, so going to 50, 60 must total 30 and 40. The result of the wait is not
  // asserted because the checks after it print the actual sums.
  Eventually([&] {
    const pi::MouseState s = ReadMouse();
    dx += s.x;
    dy += s.y;
    return dx == 30 && dy == 40;
  });
  EXPECT_EQ(dx, 30);
  EXPECT_EQ(dy, 40);
  const pi::MouseState moved = ReadMouse();
  EXPECT_EQ(moved.x, 0);  // a delta is reported once
  EXPECT_EQ(moved.y, 0);

  ASSERT_TRUE(Xdotool("click 4 click 4 click 5 click 4"));
  // X buttons 4 and 5 are wheel up and down, at 120 a notch: 120 + 120 - 120 + 120 = 240.
  int wheel = 0;
  ASSERT_TRUE(Eventually([&] { wheel += ReadMouse().z; return wheel == 240; }));

  struct ButtonCase { const char* xButton; int diIndex; };
  // X numbers the middle button 2 and the right one 3, while DirectInput puts right at index 1 and
  // middle at 2, so these two cross over. X's button 8, a side button, becomes index 3.
  for (const ButtonCase& c : {ButtonCase{"1", 0}, ButtonCase{"3", 1}, ButtonCase{"2", 2}, ButtonCase{"8", 3}}) {
    SCOPED_TRACE(c.xButton);
    ASSERT_TRUE(Xdotool(std::string("mousedown ") + c.xButton));
    pi::MouseState state{};
    // Keeps the very read that ended the wait, so the other buttons are checked in the same
    // snapshot.
    ASSERT_TRUE(Eventually([&] { state = ReadMouse(); return state.buttons[c.diIndex] == 0x80; }));
    for (int i = 0; i < 4; ++i) {
      if (i != c.diIndex) {
        EXPECT_EQ(state.buttons[i], 0) << i;
      }
    }
    ASSERT_TRUE(Xdotool(std::string("mouseup ") + c.xButton));
    // The button must read as up before the next case starts, because that case expects all the
    // others to be zero.
    ASSERT_TRUE(Eventually([&] { return ReadMouse().buttons[c.diIndex] == 0; }));
  }
}

TEST(InputDevicesRules, CreationFormatsAndLevelsAreChecked) {
  ASSERT_TRUE(test_display::EnsurePrivateDisplay());
  pi::DirectInput* input = nullptr;
  // Only 0x0800 is accepted: a lower version counts as too old, a higher one as a beta. The failed
  // calls must leave the output pointer null.
  EXPECT_EQ(pi::DirectInput8Create(nullptr, 0x0700, pi::kIidDirectInput8A, &input), pi::kDiErrOldDirectInputVersion);
  EXPECT_EQ(pi::DirectInput8Create(nullptr, 0x0900, pi::kIidDirectInput8A, &input), pi::kDiErrBetaDirectInputVersion);
  EXPECT_EQ(pi::DirectInput8Create(nullptr, 0x0800, pi::kGuidSysMouse, &input), pi::kDiErrNoInterface);
  EXPECT_EQ(input, nullptr);
  ASSERT_EQ(pi::DirectInput8Create(nullptr, 0x0800, pi::kIidDirectInput8A, &input), pi::kDiOk);
  pi::Device* device = nullptr;
  // A valid identifier, but of an interface and not of a device.
  EXPECT_EQ(input->CreateDevice(pi::kIidDirectInput8A, &device), pi::kDiErrDeviceNotReg);
  ASSERT_EQ(input->CreateDevice(pi::kGuidSysKeyboard, &device), pi::kDiOk);
  uint8_t keys[256];
  EXPECT_EQ(device->Acquire(), pi::kDiErrInvalidParam);  // no data format yet
  // Without a format the read is an invalid parameter, not "not acquired": the format is checked
  // before the acquired state. The 16-byte read below shows the same for the size.
  EXPECT_EQ(device->GetDeviceState(256, keys), pi::kDiErrInvalidParam);
  EXPECT_EQ(device->SetDataFormat(&pi::kDataFormatMouse), pi::kDiErrInvalidParam);
  ASSERT_EQ(device->SetDataFormat(&pi::kDataFormatKeyboard), pi::kDiOk);
  EXPECT_EQ(device->GetDeviceState(256, keys), pi::kDiErrNotAcquired);
  EXPECT_EQ(device->GetDeviceState(16, keys), pi::kDiErrInvalidParam);
  // A foreground device needs a window; the share and place flags must each be given once.
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, pi::kDisclNonExclusive | pi::kDisclForeground), pi::kDiErrHandle);
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, pi::kDisclForeground), pi::kDiErrInvalidParam);
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, pi::kDisclExclusive | pi::kDisclNonExclusive | pi::kDisclBackground),
            pi::kDiErrInvalidParam);
  // The same null window is accepted here, because a background device does not depend on the
  // focus.
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, pi::kDisclNonExclusive | pi::kDisclBackground), pi::kDiOk);
  // Creation leaves one reference, so AddRef makes two and the two releases return 1 and then 0.
  EXPECT_EQ(device->AddRef(), 2u);
  EXPECT_EQ(device->Release(), 1u);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(input->Release(), 0u);
}

TEST(InputDevicesRules, ScanCodeTableFollowsDirectInputNumbers) {
  struct Case { SDL_Scancode sdl; uint8_t dik; };
  // Includes pairs that are easily mixed up, such as left and right control (0x1D and 0x9D) or
  // Return and keypad Enter (0x1C and 0x9C).
  for (const Case& c : {Case{SDL_SCANCODE_UP, 0xC8}, Case{SDL_SCANCODE_DOWN, 0xD0}, Case{SDL_SCANCODE_LEFT, 0xCB},
                        Case{SDL_SCANCODE_RIGHT, 0xCD}, Case{SDL_SCANCODE_LCTRL, 0x1D}, Case{SDL_SCANCODE_RCTRL, 0x9D},
                        Case{SDL_SCANCODE_LSHIFT, 0x2A}, Case{SDL_SCANCODE_RSHIFT, 0x36}, Case{SDL_SCANCODE_SPACE, 0x39},
                        Case{SDL_SCANCODE_ESCAPE, 0x01}, Case{SDL_SCANCODE_RETURN, 0x1C}, Case{SDL_SCANCODE_A, 0x1E},
                        Case{SDL_SCANCODE_KP_ENTER, 0x9C}, Case{SDL_SCANCODE_F12, 0x58}, Case{SDL_SCANCODE_0, 0x0B},
                        Case{SDL_SCANCODE_DELETE, 0xD3}, Case{SDL_SCANCODE_UNKNOWN, 0}}) {
    EXPECT_EQ(pi::ScanCodeFromSdl(c.sdl), c.dik) << SDL_GetScancodeName(c.sdl);
  }
  // Values just outside SDL's range on either side must give 0, the same answer as an unknown key.
  EXPECT_EQ(pi::ScanCodeFromSdl(-1), 0);
  EXPECT_EQ(pi::ScanCodeFromSdl(SDL_NUM_SCANCODES), 0);
  // Letters and digits fill their DirectInput rows without gaps or doubles.
  int seen[256] = {};
  // Inverts the table by counting how many scancodes land on each DirectInput number; those
  // without one gather in entry 0, which is not checked.
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s) ++seen[pi::ScanCodeFromSdl(s)];
  for (int dik = 0x01; dik <= 0x1B; ++dik) {
    if (dik != 0x0E && dik != 0x0F) {
      // A count of 0 would be a gap, and 2 would mean two keys share a number.
      EXPECT_EQ(seen[dik], 1) << dik;
    }
  }
}

}  // namespace
