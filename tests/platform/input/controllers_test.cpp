// Controllers through the DirectInput stand-in, with an SDL virtual joystick as the attached
// pad: enumeration by class and flags, axis ranges, hats and buttons, and rumble as force.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/input.h"
#include "tests/support/private_display.h"

namespace pi = platform::input;

namespace {

// The callback has no captures, so it can serve as a plain function pointer; the vector travels
// through the void pointer instead. Each record is copied during the callback, and the continue
// value asks for the next one.
std::vector<pi::DeviceInstance> Enumerate(pi::DirectInput* input, uint32_t deviceClass, uint32_t flags) {
  std::vector<pi::DeviceInstance> found;
  EXPECT_EQ(input->EnumDevices(deviceClass, [](const pi::DeviceInstance* d, void* out) {
    static_cast<std::vector<pi::DeviceInstance>*>(out)->push_back(*d);
    return pi::kDiEnumContinue;
  }, &found, flags), pi::kDiOk);
  return found;
}

TEST(Controllers, VirtualPadEnumeratesReadsInItsRangesAndRumbles) {
  ASSERT_TRUE(test_display::EnsurePrivateDisplay());
  pi::DirectInput* input = nullptr;
  ASSERT_EQ(pi::DirectInput8Create(nullptr, pi::kDirectInputVersion, pi::kIidDirectInput8A, &input), pi::kDiOk);
  // The baseline before a pad exists: no game controllers, and two devices in all, one of them the
  // keyboard.
  EXPECT_TRUE(Enumerate(input, pi::kDi8DevClassGameCtrl, pi::kDiEdflAttachedOnly).empty());
  EXPECT_EQ(Enumerate(input, pi::kDi8DevClassKeyboard, 0).size(), 1u);
  EXPECT_EQ(Enumerate(input, pi::kDi8DevClassAll, 0).size(), 2u);

  // Static so that the captureless Rumble callback below can reach it.
  static int rumbles = 0;
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = 4;
  desc.nbuttons = 3;
  desc.nhats = 1;
  desc.name = "Stand-in Pad";
  desc.Rumble = [](void*, Uint16 low, Uint16) -> int {
    // Calls with a zero low motor are not counted, so switching the rumble off leaves the total
    // alone.
    rumbles += low > 0;
    return 0;
  };
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0);
  // The test's own handle, used to move the pad's controls; the device under test reads them from
  // the other side.
  SDL_Joystick* pad = SDL_JoystickOpen(index);

  const auto pads = Enumerate(input, pi::kDi8DevClassGameCtrl, pi::kDiEdflAttachedOnly | pi::kDiEdflForceFeedback);
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_EQ(std::string(pads[0].productName), "Stand-in Pad");
  EXPECT_EQ(pads[0].devType, pi::kDi8DevTypeJoystick);
  pi::Device* device = nullptr;
  ASSERT_EQ(input->CreateDevice(pads[0].guidInstance, &device), pi::kDiOk);
  // DirectInput wants exclusive access for force feedback, and a background device may go without
  // a window.
  ASSERT_EQ(device->SetCooperativeLevel(nullptr, pi::kDisclExclusive | pi::kDisclBackground), pi::kDiOk);
  ASSERT_EQ(device->SetDataFormat(&pi::kDataFormatJoystick2), pi::kDiOk);
  // Addresses the X axis alone by its offset in the state, so Y and Z keep the default range.
  pi::PropertyRange range{{sizeof range, sizeof(pi::PropertyHeader), pi::kJoystickOffsetX, pi::kDiphByOffset}, -1000, 1000};
  EXPECT_EQ(device->SetProperty(pi::kDiPropRange, &range.header), pi::kDiOk);
  range.header.object = 6;  // not an axis offset
  EXPECT_EQ(device->SetProperty(pi::kDiPropRange, &range.header), pi::kDiErrInvalidParam);
  ASSERT_EQ(device->Acquire(), pi::kDiOk);

  // With the default range a raw value v reads as v + 32768: 32767 gives 65535 and an untouched 0
  // gives 32768. X has its own range, so its lowest raw value reads as -1000.
  SDL_JoystickSetVirtualAxis(pad, 0, -32768);
  SDL_JoystickSetVirtualAxis(pad, 1, 32767);
  SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_LEFTDOWN);
  SDL_JoystickSetVirtualButton(pad, 1, SDL_PRESSED);
  // SDL takes up values set on a virtual joystick at its next joystick update, so the state is
  // read after Poll.
  ASSERT_EQ(device->Poll(), pi::kDiOk);
  pi::JoystickState2 state{};
  ASSERT_EQ(device->GetDeviceState(sizeof state, &state), pi::kDiOk);
  EXPECT_EQ(state.x, -1000);
  EXPECT_EQ(state.y, 65535);  // DirectInput's own range until one is set
  EXPECT_EQ(state.z, 32768);  // a centred axis
  // Hats read in hundredths of a degree clockwise from up, so down-left is 225 degrees, 22500. The
  // pad has one hat, and the missing second one reads as all ones, the centred value.
  EXPECT_EQ(state.pov[0], 22500u);
  EXPECT_EQ(state.pov[1], 0xFFFFFFFFu);
  EXPECT_EQ(state.buttons[1], 0x80);
  EXPECT_EQ(state.buttons[0], 0);

  pi::Effect* effect = nullptr;
  // Half of DirectInput's nominal maximum of 10000. The effect parameters only point at this
  // struct, so it has to outlive the calls that use them; the duration is in microseconds, 0.2 s.
  const pi::ConstantForce force{5000};
  pi::EffectParameters p;
  p.duration = 200000;
  p.typeSpecific = &force;
  p.typeSpecificSize = sizeof force;
  EXPECT_EQ(device->CreateEffect(pi::kGuidSquare, &p, &effect), pi::kDiErrUnsupported);  // not a kind it plays
  ASSERT_EQ(device->CreateEffect(pi::kGuidConstantForce, &p, &effect), pi::kDiOk);
  EXPECT_EQ(effect->Start(1, 0), pi::kDiOk);
  SDL_JoystickUpdate();
  EXPECT_EQ(rumbles, 1);
  EXPECT_EQ(effect->Stop(), pi::kDiOk);
  // Released from the inside out: the effect before its device, and the device before the pad it
  // reads is closed and detached.
  effect->Release();

  device->Release();
  SDL_JoystickClose(pad);
  SDL_JoystickDetachVirtual(index);
  input->Release();
}

}  // namespace
