// Game controllers and force feedback, with SDL's virtual joysticks standing in for attached
// pads (one that can rumble counts as force feedback).
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/checklist.h"
#include "engine/core/core.h"
#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/input/input_module.h"
#include "platform/win/window.h"
#include "tests/support/new_strings.h"
#include "tests/support/private_display.h"

namespace pw = platform::win;

namespace {

using korvex_test::AllocWithNew;
using korvex_test::TakeString;

// Checks device selection, state reading and force commands by setting values on virtual pads and
// reading them back through the input module. Start attaches and opens the pads before the module
// receives the core record, so they are present when it looks for devices. From then on the module
// reports errors into g_Error and rumble requests land in g_Rumbles, and the tests compare both.
// An error code stays in g_Error until a test clears it, which is why it is zeroed between
// expected failures.
int g_Error = 0;
std::vector<std::pair<int, int>> g_Rumbles;  // low, high

// Returns the SDL device index, or a negative number on failure. Only a pad with a Rumble callback
// is treated as having force feedback.
int Attach(const char* name, bool rumble) {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = 3;
  desc.nbuttons = 6;
  desc.nhats = 1;
  desc.name = name;
  if (rumble) {
    // The lambda captures nothing so that it converts to SDL's C function pointer; that is why the
    // results go to a global.
    desc.Rumble = [](void*, Uint16 low, Uint16 high) -> int {
      g_Rumbles.emplace_back(low, high);
      return 0;
    };
  }
  return SDL_JoystickAttachVirtualEx(&desc);
}

class ControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_display::EnsurePrivateDisplay());
    pw::RegisterWindowClass({"ControllerTestClass", 0, CoreWindowProc, nullptr, nullptr});
  }

  void Start(std::vector<std::pair<const char*, bool>> pads) {
    ResetCoreData();
    g_CoreData.AllocOrFreeCallback = AllocWithNew;
    window_ = pw::CreateWindow("ControllerTestClass", "", pw::kWsPopup | pw::kWsVisible, 0, 0, 64, 64);
    ASSERT_NE(window_, nullptr);
    g_CoreData.WindowHandle = window_;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    for (const auto& [name, rumble] : pads) {
      const int index = Attach(name, rumble);
      ASSERT_GE(index, 0) << SDL_GetError();
      SDL_Joystick* pad = SDL_JoystickOpen(index);
      ASSERT_NE(pad, nullptr);
      // Kept in attach order, so pads_[1] is the second pad passed to Start.
      pads_.push_back(pad);
    }
    g_Error = 0;
    g_Rumbles.clear();
    InputConstructor(nullptr);
    // Set before the core data is passed, so an error raised while devices are being created is
    // recorded too.
    InputSetErrorHandler(&g_Error);
    InputPassCoreData(&g_CoreData);
  }

  void TearDown() override {
    // The module goes first, while the window and pads it was given still exist; pads are closed
    // before they are detached.
    InputDestructor();
    for (SDL_Joystick* pad : pads_) SDL_JoystickClose(pad);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    if (window_) pw::DestroyWindow(window_);
    FreeChecklist();
  }

  pw::Window* window_ = nullptr;
  std::vector<SDL_Joystick*> pads_;
};

TEST_F(ControllerTest, WithoutAControllerEverythingReadsZeroAndForcesSayThereIsNone) {
  Start({});
  EXPECT_EQ(JoystickX(), 0);
  EXPECT_EQ(JoystickUp(), 0);
  EXPECT_EQ(JoystickHatAngle(0), 0);
  // Hat 4 gives -1 even with no controller, whereas hat 0 reads 0 like the axes.
  EXPECT_EQ(JoystickHatAngle(4), -1);
  EXPECT_EQ(JoystickFireX(32), 0);
  EXPECT_EQ(JoystickFireX(0xFFFFFFFFu), 0);
  EXPECT_EQ(ControlDeviceZ(), 0);
  EXPECT_EQ(TakeString(GetControlDeviceName()), "");
  EXPECT_EQ(g_Error, 0);
  // Reading without a controller leaves g_Error alone; a force command raises 4101.
  ForceUp(50);
  EXPECT_EQ(g_Error, 4101);
  g_Error = 0;
  ForceStopAll();
  EXPECT_EQ(g_Error, 4101);
  g_Error = 0;
  SetControlDevice("Nothing Here", 0);
  EXPECT_EQ(g_Error, 4001);
  PerformChecklistForControlDevices();
  EXPECT_EQ(g_CoreData.ChecklistCount, 0);
  EXPECT_EQ(g_CoreData.ChecklistHasValues, 1);
}

TEST_F(ControllerTest, ForceFeedbackPadIsPreferredAndItsAxesHatsAndButtonsRead) {
  Start({{"Korvex Plain Pad", false}, {"Korvex Rumble Pad", true}, {"Korvex Third Pad", false}});
  // The rumble pad wins although it was attached second.
  EXPECT_EQ(TakeString(GetControlDeviceName()), "Korvex Rumble Pad");
  SDL_Joystick* pad = pads_[1];
  SDL_JoystickSetVirtualAxis(pad, 0, 32767);
  SDL_JoystickSetVirtualAxis(pad, 1, -32768);
  SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_RIGHT);
  SDL_JoystickSetVirtualButton(pad, 2, SDL_PRESSED);
  // The axis range -32768..32767 is scaled to -1000..1000, and the direction commands follow from
  // the sign: Y at -1000 is up.
  EXPECT_EQ(JoystickX(), 1000);
  EXPECT_EQ(JoystickY(), -1000);
  EXPECT_EQ(JoystickZ(), 0);
  EXPECT_EQ(JoystickRight(), 1);
  EXPECT_EQ(JoystickLeft(), 0);
  EXPECT_EQ(JoystickUp(), 1);
  EXPECT_EQ(JoystickDown(), 0);
  // Hat angles are hundredths of a degree clockwise from up, so right is 90 x 100 = 9000.
  EXPECT_EQ(JoystickHatAngle(0), 9000);
  EXPECT_EQ(JoystickHatAngle(1), -1);  // a hat the pad does not have is centred
  EXPECT_EQ(JoystickFireC(), 1);
  EXPECT_EQ(JoystickFireA(), 0);
  EXPECT_EQ(JoystickFireX(2), 1);
  EXPECT_EQ(ControlDeviceX(), 1000);
  SDL_JoystickSetVirtualAxis(pad, 0, 0);
  EXPECT_EQ(JoystickX(), 0);

  PerformChecklistForControlDevices();
  ASSERT_EQ(g_CoreData.ChecklistCount, 3);
  EXPECT_EQ(g_CoreData.ChecklistHasEntries, 1);
  for (int i = 0; i < 3; ++i) {
    // Entries are matched by name, so the order of the checklist does not matter; ValueA is 1 for
    // the pad with force feedback.
    const std::string name = g_CoreData.ChecklistEntries[i].String;
    EXPECT_EQ(g_CoreData.ChecklistEntries[i].ValueA, name == "Korvex Rumble Pad" ? 1 : 0) << name;
  }

  // Selection by name: found only when first in one of the two enumerations.
  SetControlDeviceByName("Korvex Plain Pad");
  EXPECT_EQ(g_Error, 0);
  EXPECT_EQ(TakeString(GetControlDeviceName()), "Korvex Plain Pad");
  ForceUp(10);
  EXPECT_EQ(g_Error, 4101);  // chosen from the plain enumeration: no force feedback
  g_Error = 0;
  SetControlDeviceByName("Korvex Third Pad");
  EXPECT_EQ(g_Error, 4001);
  g_Error = 0;
  // With 2 as the second argument, the pad that the name alone could not select is found.
  SetControlDevice("Korvex Third Pad", 2);
  EXPECT_EQ(g_Error, 0);
  EXPECT_EQ(TakeString(GetControlDeviceName()), "Korvex Third Pad");
}

TEST_F(ControllerTest, ForcesCheckTheirArgumentsAndPlayOnTheController) {
  Start({{"Korvex Rumble Pad", true}});
  struct Bad { void (*command)(); int error; };
  // Strength above 100 gives 4102, a negative duration 4103 and an angle above 360 gives 4104. The
  // -1 cast to unsigned becomes a huge strength, so the upper limit catches it.
  for (const Bad& b : {Bad{[] { ForceUp(101); }, 4102}, Bad{[] { ForceUp(static_cast<unsigned>(-1)); }, 4102},
                       Bad{[] { ForceAngle(50, 361, 100); }, 4104}, Bad{[] { ForceAngle(50, 90, -1); }, 4103},
                       Bad{[] { ForceDamper(50, -5); }, 4103}, Bad{[] { ForcePeriodicShort(200, 5); }, 4102}}) {
    g_Error = 0;
    b.command();
    EXPECT_EQ(g_Error, b.error);
  }
  // Refused commands must not have reached the pad at all.
  EXPECT_TRUE(g_Rumbles.empty());
  g_Error = 0;
  // Gives the low motor value of the latest rumble request, not a maximum over all of them, or -1
  // if there was none.
  auto strongest = [] {
    SDL_JoystickUpdate();
    return g_Rumbles.empty() ? -1 : g_Rumbles.back().first;
  };
  ForcePrepare(80, 100);
  EXPECT_EQ(strongest(), -1);  // written, never started
  ForceUp(50);
  // 50% of 65535 is 32767.5, cut to 32767.
  EXPECT_EQ(strongest(), 32767);
  ForceAngle(50, 90, 0);  // endless
  EXPECT_EQ(strongest(), 32767);
  ForcePeriodicLong(100, 200);
  EXPECT_EQ(strongest(), 65535);
  ForceDamper(40, 100);  // coefficient 40 x 50 = 2000 of 10000
  // 2000 / 10000 x 65535 = 13107. The endless force above was stronger, so the newest command sets
  // the level, not the sum or the maximum.
  EXPECT_EQ(strongest(), 13107);
  ForceAutoCenterOn();
  ForceStopAll();
  EXPECT_EQ(strongest(), 0);
  EXPECT_EQ(g_Error, 0);

  // Milliseconds become microseconds with 50 ms added: (1500 + 50) x 1000 = 1550000. Zero is the
  // exception and means endless, the largest 32-bit value.
  EXPECT_EQ(EffectDuration(1500), 1550000u);
  EXPECT_EQ(EffectDuration(1), 51000u);
  EXPECT_EQ(EffectDuration(0), 0xFFFFFFFFu);
}

}  // namespace
