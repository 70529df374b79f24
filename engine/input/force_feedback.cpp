// Force feedback on the selected controller: ten effect slots, each written (created the first
// time, its parameters set afterwards) and started by the commands.
#include "engine/core/runtime_error.h"
#include "engine/input/controller_state.h"
#include "engine/input/input_module.h"

namespace pi = platform::input;

namespace {

// Plays force effects on the selected controller. A command checks its arguments, describes the
// effect, writes it into its own fixed slot of g_EffectSlots and normally starts it. The first
// write creates the effect and later ones update it in place, so repeated commands reuse one
// object per slot. The slots are emptied when the controller is released, which makes the next
// write create effects on the new device.
constexpr int kErrorNoForceFeedback = 4101, kErrorMagnitude = 4102, kErrorDuration = 4103, kErrorAngle = 4104;
// These masks name what SetParameters rewrites in an existing effect. The directional forces leave
// out the duration because theirs is fixed, and the periodic mask leaves out the direction because
// each slot using it keeps the same one. The no-restart flag keeps an update from restarting an
// effect that is playing.
constexpr uint32_t kDirectionalFlags = pi::kDiEpDirection | pi::kDiEpTypeSpecificParams | pi::kDiEpNoRestart;
constexpr uint32_t kTimedFlags = kDirectionalFlags | pi::kDiEpDuration;
constexpr uint32_t kPeriodicFlags = pi::kDiEpDuration | pi::kDiEpTypeSpecificParams | pi::kDiEpNoRestart;
constexpr uint32_t kEffectAxes[2] = {pi::kJoystickOffsetX, pi::kJoystickOffsetY};

// The checks every force command starts with; the magnitude and angle compare unsigned.
bool ForceAllowed() {
  // The flag is 1 only when the force-feedback pass found the controller, so a plain controller is
  // refused as well.
  if (g_ForceFeedback && g_ControlDevice) return true;
  RunTimeError(kErrorNoForceFeedback);
  return false;
}
// A negative argument arrives as a huge unsigned number, -1 as 4294967295, and is refused too.
bool MagnitudeAllowed(unsigned magnitude) {
  if (magnitude <= 100) return true;
  RunTimeError(kErrorMagnitude);
  return false;
}
bool DurationAllowed(int duration) {
  if (duration >= 0) return true;
  RunTimeError(kErrorDuration);
  return false;
}

// Stores the pointers, not the data behind them. The direction, which needs two values to match
// the two axes, and the type-specific block must therefore outlive every use of the result,
// including a second creation in StartEffect.
pi::EffectParameters Describe(uint32_t flags, uint32_t duration, const int32_t* direction, const void* specific,
                              uint32_t specificSize) {
  pi::EffectParameters p;
  p.flags = flags;
  p.duration = duration;
  p.axisCount = 2;
  p.axes = kEffectAxes;
  p.direction = direction;
  p.typeSpecific = specific;
  p.typeSpecificSize = specificSize;
  return p;
}

// Keeps the raw result beside the verdict, because "no effect" counts as written yet makes
// StartEffect rebuild the effect.
struct Written {
  bool ok;
  pi::Result result;
};

// The reference lets CreateEffect store the new object straight into the slot. The type and the
// full parameters matter on creation; an existing effect keeps its type and takes only the fields
// named in flags.
Written WriteEffect(int slot, const pi::Guid& type, const pi::EffectParameters& p, uint32_t flags) {
  pi::Effect*& effect = g_EffectSlots[slot];
  const pi::Result r = effect ? effect->SetParameters(&p, flags) : g_ControlDevice->CreateEffect(type, &p, &effect);
  return {r == pi::kDiOk || r == pi::kDiNoEffect, r};
}

// Starts the slot; an effect whose write said "no effect" is made again first.
void StartEffect(int slot, const pi::Guid& type, const pi::EffectParameters& p, pi::Result written) {
  pi::Effect*& effect = g_EffectSlots[slot];
  if (!effect) return;
  // One iteration, with no start flags.
  effect->Start(1, 0);
  if (written != pi::kDiNoEffect) return;
  // The slot is emptied before the new creation, so if that fails the next write creates the
  // effect instead of updating a released one.
  effect->Release();
  effect = nullptr;
  if (g_ControlDevice->CreateEffect(type, &p, &effect) == pi::kDiOk && effect) effect->Start(1, 0);
}

// Scales 0 to 100 up to DirectInput's 0 to 10000, so 75 becomes 7500. The effect lasts 100000
// microseconds, a tenth of a second. Polar directions are in hundredths of a degree, and the
// second value is only a filler.
void PlayDirectionalForce(int slot, unsigned magnitude, int32_t polarDirection) {
  if (!ForceAllowed() || !MagnitudeAllowed(magnitude)) return;
  const pi::ConstantForce force{static_cast<int32_t>(magnitude * 100)};
  const int32_t direction[2] = {polarDirection, 0};
  const pi::EffectParameters p = Describe(pi::kDiEffObjectOffsets | pi::kDiEffPolar, 100000, direction, &force, sizeof force);
  const Written w = WriteEffect(slot, pi::kGuidConstantForce, p, kDirectionalFlags);
  if (w.ok) StartEffect(slot, pi::kGuidConstantForce, p, w.result);
}

// The first periodic kind the controller lists.
bool FirstPeriodicType(pi::Guid* type) {
  // The lambda captures nothing, so its finding travels back through the context pointer. The any
  // flag tells an empty enumeration from a found type.
  struct Found { bool any; pi::Guid guid; } found{false, {}};
  const pi::Result r = g_ControlDevice->EnumEffects(
      [](const pi::EffectInfo* info, void* context) {
        auto* f = static_cast<Found*>(context);
        f->any = true;
        f->guid = info->guid;
        return pi::kDiEnumStop;
      },
      &found, pi::kDiEftPeriodic);
  if (r < 0 || !found.any) return false;  // no periodic kind: the command ends
  *type = found.guid;
  return true;
}

// The period is in microseconds. The type is looked up on each call but takes effect only when the
// effect is created, since an update leaves the type alone.
void PlayPeriodicForce(int slot, unsigned magnitude, int duration, uint32_t period) {
  if (!ForceAllowed() || !MagnitudeAllowed(magnitude) || !DurationAllowed(duration)) return;
  pi::Guid type{};
  if (!FirstPeriodicType(&type)) return;
  const pi::PeriodicForce force{magnitude * 100, 0, 0, period};
  const int32_t direction[2] = {0, 0};
  const pi::EffectParameters p =
      Describe(pi::kDiEffObjectOffsets | pi::kDiEffPolar, EffectDuration(duration), direction, &force, sizeof force);
  const Written w = WriteEffect(slot, type, p, kPeriodicFlags);
  if (w.ok) StartEffect(slot, type, p, w.result);
}

// The property can't be changed while the device is acquired, so it is given up for the change and
// taken back afterwards.
void SetAutoCenter(uint32_t on) {
  if (!ForceAllowed()) return;
  g_ControlDevice->Unacquire();
  pi::PropertyDword value{{sizeof(pi::PropertyDword), sizeof(pi::PropertyHeader), 0, pi::kDiphDevice}, on};
  g_ControlDevice->SetProperty(pi::kDiPropAutoCenter, &value.header);
  g_ControlDevice->Acquire();
}

}  // namespace

// Adds 50 ms to the request: 1000 gives 1050000 microseconds. The sum is done in 64 bits because
// 5000000 ms would already overflow 32, and it is capped just below kInfinite so that a very long
// effect doesn't turn into an endless one.
unsigned EffectDuration(int milliseconds) {
  if (milliseconds == 0) return pi::kInfinite;
  const uint64_t microseconds = static_cast<uint64_t>(static_cast<unsigned>(milliseconds)) * 1000 + 50000;
  return microseconds >= pi::kInfinite ? pi::kInfinite - 1 : static_cast<unsigned>(microseconds);
}

// A polar direction says where the force comes from, so 18000, from the bottom, pushes up, and
// 9000, from the right, pushes left.
void ForceUp(unsigned magnitude) { PlayDirectionalForce(1, magnitude, 18000); }
void ForceDown(unsigned magnitude) { PlayDirectionalForce(2, magnitude, 0); }
void ForceLeft(unsigned magnitude) { PlayDirectionalForce(3, magnitude, 9000); }
void ForceRight(unsigned magnitude) { PlayDirectionalForce(4, magnitude, 27000); }

// The angle is passed on as the side the force comes from: 180 becomes 18000, the same as ForceUp.
// 360 is accepted. Only the first failing check raises its error.
void ForceAngle(unsigned magnitude, unsigned angle, int duration) {
  if (!ForceAllowed() || !MagnitudeAllowed(magnitude)) return;
  if (angle > 360) {
    RunTimeError(kErrorAngle);
    return;
  }
  if (!DurationAllowed(duration)) return;
  const pi::ConstantForce force{static_cast<int32_t>(magnitude * 100)};
  const int32_t direction[2] = {static_cast<int32_t>(angle * 100), 0};
  const pi::EffectParameters p =
      Describe(pi::kDiEffObjectOffsets | pi::kDiEffPolar, EffectDuration(duration), direction, &force, sizeof force);
  const Written w = WriteEffect(5, pi::kGuidConstantForce, p, kTimedFlags);
  if (w.ok) StartEffect(5, pi::kGuidConstantForce, p, w.result);
}

// The short and long forms have periods of 50 and 100 ms, and separate slots so that one doesn't
// overwrite the other.
void ForcePeriodicShort(unsigned magnitude, int duration) { PlayPeriodicForce(6, magnitude, duration, 50000); }
void ForcePeriodicLong(unsigned magnitude, int duration) { PlayPeriodicForce(8, magnitude, duration, 100000); }

void ForcePrepare(unsigned magnitude, int duration) {
  if (!ForceAllowed() || !MagnitudeAllowed(magnitude) || !DurationAllowed(duration)) return;
  const pi::ConstantForce force{static_cast<int32_t>(magnitude * 100)};
  const int32_t direction[2] = {0, 0};
  const pi::EffectParameters p =
      Describe(pi::kDiEffObjectOffsets | pi::kDiEffPolar, EffectDuration(duration), direction, &force, sizeof force);
  WriteEffect(7, pi::kGuidConstantForce, p, kTimedFlags);  // written, never started
}

// The condition fills the coefficient and saturation of one side only, so two effects carry it in
// opposite directions. The coefficient reaches 5000 at magnitude 100.
void ForceDamper(unsigned magnitude, int duration) {
  if (!ForceAllowed() || !MagnitudeAllowed(magnitude) || !DurationAllowed(duration)) return;
  const pi::ConditionForce condition{0, static_cast<int32_t>(magnitude * 50), 0, 10000, 0, 0};
  const int32_t forward[2] = {1, 1}, backward[2] = {-1, -1};
  const uint32_t flags = pi::kDiEffObjectOffsets | pi::kDiEffCartesian;
  const pi::EffectParameters p9 = Describe(flags, EffectDuration(duration), forward, &condition, sizeof condition);
  const pi::EffectParameters p10 = Describe(flags, EffectDuration(duration), backward, &condition, sizeof condition);
  const Written w9 = WriteEffect(9, pi::kGuidDamper, p9, kPeriodicFlags);
  if (!w9.ok) return;
  // Both halves are written before either is started, so a failure here doesn't start slot 9
  // alone.
  const Written w10 = WriteEffect(10, pi::kGuidDamper, p10, kPeriodicFlags);
  if (!w10.ok) return;
  StartEffect(9, pi::kGuidDamper, p9, w9.result);
  StartEffect(10, pi::kGuidDamper, p10, w10.result);
}

// Stopped effects stay in their slots, ready to be updated and started again.
void ForceStopAll() {
  if (!ForceAllowed()) return;
  for (pi::Effect* effect : g_EffectSlots)
    if (effect) effect->Stop();
}

void ForceAutoCenterOn() { SetAutoCenter(pi::kDiPropAutoCenterOn); }
void ForceAutoCenterOff() { SetAutoCenter(pi::kDiPropAutoCenterOff); }

void ApiForceUp(unsigned magnitude) { ForceUp(magnitude); }
void ApiForceDown(unsigned magnitude) { ForceDown(magnitude); }
void ApiForceLeft(unsigned magnitude) { ForceLeft(magnitude); }
void ApiForceRight(unsigned magnitude) { ForceRight(magnitude); }
void ApiForceAngle(unsigned magnitude, unsigned angle, int duration) { ForceAngle(magnitude, angle, duration); }
void ApiForcePeriodicShort(unsigned magnitude, int duration) { ForcePeriodicShort(magnitude, duration); }
void ApiForcePrepare(unsigned magnitude, int duration) { ForcePrepare(magnitude, duration); }
void ApiForcePeriodicLong(unsigned magnitude, int duration) { ForcePeriodicLong(magnitude, duration); }
void ApiForceDamper(unsigned magnitude, int duration) { ForceDamper(magnitude, duration); }
void ApiForceStopAll() { ForceStopAll(); }
void ApiForceAutoCenterOn() { ForceAutoCenterOn(); }
void ApiForceAutoCenterOff() { ForceAutoCenterOff(); }
