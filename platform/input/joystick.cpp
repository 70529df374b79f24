// Game controllers: SDL's joysticks as DirectInput devices (DIJOYSTATE2 reads, axis ranges,
// auto-centre) and their force-feedback effects, played through SDL's haptic effects or, on a
// controller that can only rumble, as rumble of the effect's strength.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/input/device_base.h"

namespace platform::input {

namespace {

// Presents SDL joysticks as input devices and plays force effects on them. ListControllers gives
// each controller a GUID built from its SDL instance ID, and CreateJoystickDevice finds the
// controller again from that GUID and opens it. The device converts SDL axes, hats and buttons
// into one state record, and creates effects that share its joystick and haptic handles. A null
// haptic handle is the switch used throughout: with one, effects are uploaded to SDL and run
// there; without one, the effect's strength and duration drive plain rumble.
constexpr uint16_t kInstanceTag2 = 0x4B56, kInstanceTag3 = 0x4A53;  // marks our instance GUIDs

// The SDL instance ID goes into data1 and the tags into data2 and data3. CreateJoystickDevice
// reads back just these three fields, so both places must change together.
Guid InstanceGuid(SDL_JoystickID id) {
  return {static_cast<uint32_t>(id), kInstanceTag2, kInstanceTag3, {'K', 'O', 'R', 'V', 'E', 'X', 'J', 'S'}};
}

// SDL's joystick GUID is 16 bytes, the same size as Guid, so the bytes are copied unchanged. It
// describes the model, so two identical controllers can share it.
Guid ProductGuid(int index) {
  const SDL_JoystickGUID sdl = SDL_JoystickGetDeviceGUID(index);
  Guid guid{};
  std::memcpy(&guid, sdl.data, sizeof guid);
  return guid;
}

bool CanFeelForce(SDL_Joystick* joystick) {
  return SDL_JoystickIsHaptic(joystick) == SDL_TRUE || SDL_JoystickHasRumble(joystick) == SDL_TRUE;
}

// The effect kinds a controller can play, in the order EnumEffects lists them.
struct EffectKind {
  Guid guid;
  uint32_t type;
  const char* name;
  unsigned hapticBit;
};
// Both enumeration and creation use this table. A GUID absent from it, such as kGuidSquare, makes
// KindOf return null and CreateEffect answer kDiErrUnsupported.
constexpr EffectKind kEffectKinds[] = {
    {kGuidConstantForce, kDiEftConstantForce, "Constant Force", SDL_HAPTIC_CONSTANT},
    {kGuidSine, kDiEftPeriodic, "Sine", SDL_HAPTIC_SINE},
    {kGuidTriangle, kDiEftPeriodic, "Triangle", SDL_HAPTIC_TRIANGLE},
    {kGuidSawtoothUp, kDiEftPeriodic, "Sawtooth Up", SDL_HAPTIC_SAWTOOTHUP},
    {kGuidSawtoothDown, kDiEftPeriodic, "Sawtooth Down", SDL_HAPTIC_SAWTOOTHDOWN},
    {kGuidDamper, kDiEftCondition, "Damper", SDL_HAPTIC_DAMPER},
};

const EffectKind* KindOf(const Guid& guid) {
  for (const EffectKind& kind : kEffectKinds)
    if (kind.guid == guid) return &kind;
  return nullptr;
}

// Infinity has to be tested before dividing, or it would become a finite 4294967 ms. Other values
// round down: 2500000 gives 2500, and 999 gives 0.
uint32_t Milliseconds(uint32_t microseconds) {
  return microseconds == kInfinite ? SDL_HAPTIC_INFINITY : microseconds / 1000;
}

class JoystickEffect final : public Effect {
 public:
  JoystickEffect(SDL_Joystick* joystick, SDL_Haptic* haptic, const EffectKind& kind)
      : joystick_(joystick), haptic_(haptic), kind_(kind) {}
  // Gives back only the effect's slot in SDL. The joystick and haptic handles are closed by the
  // device.
  ~JoystickEffect() override {
    if (haptic_ && hapticId_ >= 0) SDL_HapticDestroyEffect(haptic_, hapticId_);
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    if (--references_ > 0) return references_;
    delete this;
    return 0;
  }

  // Keeps the parameters in members, then builds the whole SDL effect from them. While hapticId_
  // is negative each group is read whatever the flags say; once SDL holds the effect, only flagged
  // groups replace the kept values, so a change of strength leaves duration and direction alone.
  Result SetParameters(const EffectParameters* p, uint32_t flags) override {
    if (!p) return kDiErrInvalidParam;
    if ((flags & kDiEpDuration) || hapticId_ < 0) duration_ = p->duration;
    if ((flags & kDiEpTypeSpecificParams) || hapticId_ < 0) {
      if (!ReadStrength(*p)) return kDiErrInvalidParam;
    }
    if ((flags & kDiEpDirection) || hapticId_ < 0) {
      direction_[0] = p->axisCount > 0 && p->direction ? p->direction[0] : 0;
      direction_[1] = p->axisCount > 1 && p->direction ? p->direction[1] : 0;
      polar_ = (p->flags & kDiEffPolar) != 0;
    }
    if (!haptic_) return kDiOk;
    SDL_HapticEffect effect = MakeHapticEffect();
    // The first successful upload creates the SDL effect and later calls update it in place. A
    // failed update answers kDiNoEffect, which tells the caller to make the effect again.
    if (hapticId_ < 0) {
      hapticId_ = SDL_HapticNewEffect(haptic_, &effect);
      return hapticId_ < 0 ? kDiErrGeneric : kDiOk;
    }
    return SDL_HapticUpdateEffect(haptic_, hapticId_, &effect) == 0 ? kDiOk : kDiNoEffect;
  }

  Result Start(uint32_t iterations, uint32_t) override {
    if (haptic_) return SDL_HapticRunEffect(haptic_, hapticId_, iterations) == 0 ? kDiOk : kDiErrGeneric;
    // Rumble time is held to 65535 ms, which also stands in for an infinite duration: 100000000
    // microseconds would be 100000 ms and is cut to 65535.
    const uint32_t ms = duration_ == kInfinite ? 0xFFFF : std::min<uint32_t>(duration_ / 1000, 0xFFFF);
    // Clamping to 10000 before multiplying keeps the product within 32 bits. A strength of 5000
    // gives 5000 * 65535 / 10000 = 32767, sent to both motors.
    const auto strength = static_cast<Uint16>(std::min<uint32_t>(strength_, kDiFfNominalMax) * 65535u / kDiFfNominalMax);
    return SDL_JoystickRumble(joystick_, strength, strength, ms) == 0 ? kDiOk : kDiErrGeneric;
  }

  Result Stop() override {
    if (haptic_) return SDL_HapticStopEffect(haptic_, hapticId_) == 0 ? kDiOk : kDiErrGeneric;
    // A rumble of zero strength replaces the one playing, which is how SDL stops it.
    return SDL_JoystickRumble(joystick_, 0, 0, 0) == 0 ? kDiOk : kDiErrGeneric;
  }

 private:
  // The effect kind decides how the untyped block is read, and its size is checked before the
  // cast. A missing or short block returns false, which SetParameters reports as an invalid
  // parameter.
  bool ReadStrength(const EffectParameters& p) {
    if (!p.typeSpecific) return false;
    if (kind_.type == kDiEftConstantForce && p.typeSpecificSize >= sizeof(ConstantForce)) {
      strength_ = static_cast<uint32_t>(std::abs(static_cast<const ConstantForce*>(p.typeSpecific)->magnitude));
      return true;
    }
    if (kind_.type == kDiEftPeriodic && p.typeSpecificSize >= sizeof(PeriodicForce)) {
      const auto* periodic = static_cast<const PeriodicForce*>(p.typeSpecific);
      strength_ = periodic->magnitude;
      period_ = periodic->period;
      return true;
    }
    if (kind_.type == kDiEftCondition && p.typeSpecificSize >= sizeof(ConditionForce)) {
      strength_ = static_cast<uint32_t>(std::abs(static_cast<const ConditionForce*>(p.typeSpecific)->positiveCoefficient));
      return true;
    }
    return false;
  }

  SDL_HapticEffect MakeHapticEffect() const {
    SDL_HapticEffect effect{};
    // SDL levels are signed 16-bit, so 10000 maps to 32767 and 5000 to 16383. The clamp stops a
    // larger strength from wrapping negative.
    const auto level = static_cast<Sint16>(std::min<uint32_t>(strength_, kDiFfNominalMax) * 32767u / kDiFfNominalMax);
    SDL_HapticDirection direction{};
    direction.type = polar_ ? SDL_HAPTIC_POLAR : SDL_HAPTIC_CARTESIAN;
    direction.dir[0] = direction_[0];
    direction.dir[1] = direction_[1];
    const auto length = static_cast<Uint32>(Milliseconds(duration_));
    switch (kind_.type) {
      case kDiEftConstantForce:
        effect.type = SDL_HAPTIC_CONSTANT;
        effect.constant.direction = direction;
        effect.constant.length = length;
        effect.constant.level = level;
        break;
      case kDiEftPeriodic:
        // The periodic kinds differ only in waveform, and SDL uses the same constant as capability
        // bit and as effect type, so the table's bit serves for both.
        effect.type = static_cast<Uint16>(kind_.hapticBit);
        effect.periodic.direction = direction;
        effect.periodic.length = length;
        effect.periodic.magnitude = level;
        // SDL wants the period in 16-bit milliseconds: 50000 microseconds becomes 50, and very
        // long periods stop at 65535.
        effect.periodic.period = static_cast<Uint16>(std::min<uint32_t>(period_ / 1000, 0xFFFF));
        break;
      default:
        effect.type = SDL_HAPTIC_DAMPER;
        effect.condition.direction = direction;
        effect.condition.length = length;
        for (int axis = 0; axis < 2; ++axis) {
          effect.condition.right_sat[axis] = 0xFFFF;
          effect.condition.right_coeff[axis] = level;
        }
        break;
    }
    return effect;
  }

  uint32_t references_ = 1;
  SDL_Joystick* joystick_;
  SDL_Haptic* haptic_;
  EffectKind kind_;
  // Negative until SDL has accepted the effect; SetParameters and the destructor both test it.
  int hapticId_ = -1;
  uint32_t duration_ = 0, strength_ = 0, period_ = 0;
  int32_t direction_[2] = {0, 0};
  bool polar_ = true;
};

class JoystickDevice final : public DeviceBase {
 public:
  // Takes ownership of the open joystick. If the haptic device cannot be opened, haptic_ stays
  // null and effects fall back to rumble.
  explicit JoystickDevice(SDL_Joystick* joystick) : DeviceBase(kDataFormatJoystick2.dataSize), joystick_(joystick) {
    if (SDL_JoystickIsHaptic(joystick) == SDL_TRUE) haptic_ = SDL_HapticOpenFromJoystick(joystick);
    for (AxisRange& range : ranges_) range = {0, 65535};  // DirectInput's default range
  }
  ~JoystickDevice() override {
    if (haptic_) SDL_HapticClose(haptic_);
    SDL_JoystickClose(joystick_);
  }

  Result Poll() override {
    SDL_JoystickUpdate();
    return SDL_JoystickGetAttached(joystick_) ? kDiOk : kDiErrInputLost;
  }

  // Builds the record in a zeroed local and copies it out at the end, so a failed read leaves the
  // caller's buffer untouched. Fields SDL has no data for, such as velocities and forces, stay
  // zero.
  Result GetDeviceState(uint32_t size, void* data) override {
    if (const Result r = CheckRead(size, data); r != kDiOk) return r;
    if (!SDL_JoystickGetAttached(joystick_)) return kDiErrInputLost;
    JoystickState2 state{};
    // The position in this array is the SDL axis number, the index into ranges_ and the state
    // offset divided by 4. Reordering it would apply ranges to the wrong axes.
    int32_t* axes[8] = {&state.x, &state.y, &state.z, &state.rx, &state.ry, &state.rz, &state.slider[0], &state.slider[1]};
    const int axisCount = std::min(SDL_JoystickNumAxes(joystick_), 8);
    // An axis the controller lacks reads as the middle of its range, since zero would look like
    // full deflection under the default range.
    for (int i = 0; i < 8; ++i) *axes[i] = i < axisCount ? Scale(i, SDL_JoystickGetAxis(joystick_, i)) : Centre(i);
    // Zero would mean "up", so the hats must start as centred.
    for (uint32_t& pov : state.pov) pov = 0xFFFFFFFF;
    const int hats = std::min(SDL_JoystickNumHats(joystick_), 4);
    for (int i = 0; i < hats; ++i) state.pov[i] = HatAngle(SDL_JoystickGetHat(joystick_, i));
    const int buttons = std::min(SDL_JoystickNumButtons(joystick_), 128);
    for (int i = 0; i < buttons; ++i) state.buttons[i] = SDL_JoystickGetButton(joystick_, i) ? 0x80 : 0;
    std::memcpy(data, &state, sizeof state);
    return kDiOk;
  }

  Result SetProperty(PropertyId id, const PropertyHeader* header) override {
    if (!header) return kDiErrInvalidParam;
    if (id == kDiPropRange) {
      const auto* range = reinterpret_cast<const PropertyRange*>(header);
      // The size is checked first because the limits lie beyond the header and may be read only if
      // the caller passed a full PropertyRange.
      if (header->size < sizeof(PropertyRange) || range->minimum >= range->maximum) return kDiErrInvalidParam;
      if (header->how == kDiphDevice) {
        for (AxisRange& r : ranges_) r = {range->minimum, range->maximum};
        return kDiOk;
      }
      // Eight 32-bit axes open the state record, so valid offsets are 0 to 28 in steps of 4.
      // Offset 8 selects index 2, the z axis.
      if (header->how != kDiphByOffset || header->object % 4 != 0 || header->object / 4 >= 8) return kDiErrInvalidParam;
      ranges_[header->object / 4] = {range->minimum, range->maximum};
      return kDiOk;
    }
    if (id == kDiPropAutoCenter) {
      if (header->size < sizeof(PropertyDword) || header->how != kDiphDevice) return kDiErrInvalidParam;
      const uint32_t on = reinterpret_cast<const PropertyDword*>(header)->data;
      // SDL takes a strength from 0 to 100, so "on" means full. A controller without this feature
      // still gets kDiOk, and nothing changes.
      if (haptic_ && (SDL_HapticQuery(haptic_) & SDL_HAPTIC_AUTOCENTER)) SDL_HapticSetAutocenter(haptic_, on ? 100 : 0);
      return kDiOk;
    }
    return kDiErrUnsupported;
  }

  Result EnumEffects(EnumEffectsCallback callback, void* context, uint32_t type) override {
    if (!callback) return kDiErrInvalidParam;
    if (!CanFeelForce(joystick_)) return kDiOk;
    const unsigned supported = haptic_ ? SDL_HapticQuery(haptic_) : ~0u;  // rumble plays any kind
    for (const EffectKind& kind : kEffectKinds) {
      // Only the low byte of the filter names the kind, so extra flag bits above it are ignored; a
      // filter of 0 lists every supported kind.
      if (type != 0 && (type & 0xFF) != kind.type) continue;
      if (!(supported & kind.hapticBit)) continue;
      EffectInfo info{kind.guid, kind.type, {}};
      std::strncpy(info.name, kind.name, sizeof info.name - 1);
      if (callback(&info, context) == kDiEnumStop) break;
    }
    return kDiOk;
  }

  Result CreateEffect(const Guid& guid, const EffectParameters* parameters, Effect** out) override {
    if (!out) return kDiErrInvalidParam;
    *out = nullptr;
    const EffectKind* kind = KindOf(guid);
    if (!kind || !CanFeelForce(joystick_)) return kDiErrUnsupported;
    if (haptic_ && !(SDL_HapticQuery(haptic_) & kind->hapticBit)) return kDiErrUnsupported;
    auto* effect = new JoystickEffect(joystick_, haptic_, *kind);
    if (parameters) {
      // Passing all flags makes the new effect read each parameter group. On failure, Release
      // drops the sole reference and so deletes it, and the caller's pointer stays null.
      const Result r = effect->SetParameters(parameters, 0xFFFFFFFF);
      if (r != kDiOk) {
        effect->Release();
        return r;
      }
    }
    *out = effect;
    return kDiOk;
  }

 private:
  struct AxisRange { int32_t minimum, maximum; };

  // Maps SDL's -32768..32767 linearly onto the axis range. With -1000..1000, -32768 gives -1000,
  // 32767 gives 1000, and 0 gives 0.015, rounded to 0. Working in double keeps the width of a
  // large range from overflowing.
  int32_t Scale(int axis, Sint16 value) const {
    const AxisRange& r = ranges_[axis];
    const double unit = (static_cast<double>(value) + 32768.0) / 65535.0;  // 0 to 1
    return static_cast<int32_t>(std::lround(r.minimum + unit * (static_cast<double>(r.maximum) - r.minimum)));
  }
  int32_t Centre(int axis) const { return ranges_[axis].minimum + (ranges_[axis].maximum - ranges_[axis].minimum) / 2; }

  // SDL reports a diagonal as two direction bits together, so each combination has its own case.
  // Anything else, including centred, gives the centred value.
  static uint32_t HatAngle(Uint8 hat) {
    switch (hat) {
      case SDL_HAT_UP: return 0;
      case SDL_HAT_RIGHTUP: return 4500;
      case SDL_HAT_RIGHT: return 9000;
      case SDL_HAT_RIGHTDOWN: return 13500;
      case SDL_HAT_DOWN: return 18000;
      case SDL_HAT_LEFTDOWN: return 22500;
      case SDL_HAT_LEFT: return 27000;
      case SDL_HAT_LEFTUP: return 31500;
      default: return 0xFFFFFFFF;
    }
  }

  SDL_Joystick* joystick_;
  SDL_Haptic* haptic_ = nullptr;
  AxisRange ranges_[8];
};

}  // namespace

bool EnsureJoysticks() {
  // Controllers are opened for background access: SDL must not drop their input while another
  // window has the focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
  if (!SDL_WasInit(SDL_INIT_HAPTIC)) SDL_InitSubSystem(SDL_INIT_HAPTIC);  // optional: rumble needs none
  return true;
}

// Returns an empty list when the joystick subsystem cannot start. A controller that fails to open
// is still listed, with forceFeedback false.
std::vector<ControllerEntry> ListControllers() {
  std::vector<ControllerEntry> list;
  if (!EnsureJoysticks()) return list;
  SDL_JoystickUpdate();
  for (int index = 0; index < SDL_NumJoysticks(); ++index) {
    ControllerEntry entry{};
    entry.instance.guidInstance = InstanceGuid(SDL_JoystickGetDeviceInstanceID(index));
    entry.instance.guidProduct = ProductGuid(index);
    entry.instance.devType = kDi8DevTypeJoystick;
    const char* name = SDL_JoystickNameForIndex(index);
    std::strncpy(entry.instance.productName, name ? name : "Controller", sizeof entry.instance.productName - 1);
    std::strncpy(entry.instance.instanceName, entry.instance.productName, sizeof entry.instance.instanceName - 1);
    // Whether it feels force is known only once it is open.
    if (SDL_Joystick* joystick = SDL_JoystickOpen(index)) {
      entry.forceFeedback = CanFeelForce(joystick);
      // SDL counts opens of the same joystick, so this close does not shut a controller that a
      // device already holds.
      SDL_JoystickClose(joystick);
    }
    list.push_back(entry);
  }
  return list;
}

Device* CreateJoystickDevice(const Guid& instance) {
  if (instance.data2 != kInstanceTag2 || instance.data3 != kInstanceTag3 || !EnsureJoysticks()) return nullptr;
  for (int index = 0; index < SDL_NumJoysticks(); ++index) {
    // SDL's index can shift as controllers come and go, while the instance ID stays with one
    // connection, so the search compares IDs. A controller unplugged since it was listed matches
    // nothing and yields null.
    if (static_cast<uint32_t>(SDL_JoystickGetDeviceInstanceID(index)) != instance.data1) continue;
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    return joystick ? new JoystickDevice(joystick) : nullptr;
  }
  return nullptr;
}

}  // namespace platform::input
