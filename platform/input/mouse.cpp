// The system mouse: pointer deltas and wheel notches gathered from SDL's events as they arrive,
// buttons read from the system at the moment of the read.
#include <SDL.h>

#include <cstring>

#include "platform/input/device_base.h"
#include "platform/win/window.h"

namespace platform::input {

namespace {

constexpr int kWheelUnitsPerNotch = 120;

class MouseDevice final : public DeviceBase {
 public:
  MouseDevice() : DeviceBase(kDataFormatMouse.dataSize) { SDL_AddEventWatch(Watch, this); }
  ~MouseDevice() override { SDL_DelEventWatch(Watch, this); }

  Result GetDeviceState(uint32_t size, void* data) override {
    if (const Result r = CheckRead(size, data); r != kDiOk) {
      x_ = y_ = z_ = 0;  // movement while the device could not be read is not reported later
      return r;
    }
    MouseState state{};
    state.x = x_;
    state.y = y_;
    state.z = z_;
    x_ = y_ = z_ = 0;
    // DirectInput numbers the buttons left, right, middle, X1; SDL left, middle, right, X1.
    const Uint32 held = SDL_GetGlobalMouseState(nullptr, nullptr);
    state.buttons[0] = (held & SDL_BUTTON_LMASK) ? 0x80 : 0;
    state.buttons[1] = (held & SDL_BUTTON_RMASK) ? 0x80 : 0;
    state.buttons[2] = (held & SDL_BUTTON_MMASK) ? 0x80 : 0;
    state.buttons[3] = (held & SDL_BUTTON_X1MASK) ? 0x80 : 0;
    std::memcpy(data, &state, sizeof state);
    return kDiOk;
  }

 private:
  void OnAcquire() override { x_ = y_ = z_ = 0; }

  static int Watch(void* self, SDL_Event* e) {
    auto* mouse = static_cast<MouseDevice*>(self);
    if (e->type == SDL_MOUSEMOTION && e->motion.which != SDL_TOUCH_MOUSEID) {
      mouse->x_ += e->motion.xrel;
      mouse->y_ += e->motion.yrel;
    } else if (e->type == SDL_MOUSEWHEEL && e->wheel.which != SDL_TOUCH_MOUSEID) {
      int steps = e->wheel.y;
      if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
      mouse->z_ += steps * kWheelUnitsPerNotch;
    }
    return 1;
  }

  int32_t x_ = 0, y_ = 0, z_ = 0;
};

}  // namespace

Device* CreateMouseDevice() { return new MouseDevice(); }

}  // namespace platform::input
