// The DirectInput 8 stand-in: the input object, the system keyboard and mouse, and game
// controllers, backed by SDL2. Devices answer in immediate mode: GetDeviceState hands out the
// device's state at the moment of the call. Result codes, cooperative-level flags, data-format
// sizes, scan codes (DIK values) and the device-class and enumeration flags keep DirectInput's
// values, so the input module reads as it was designed.
//
// Controllers: SDL joysticks, read as DIJOYSTATE2 with each axis scaled to its range; force
// feedback through SDL's haptic effects, or as rumble on controllers that only rumble.
//
// Keyboard: 256 state bytes indexed by DirectInput scan code, 0x80 while the key is down,
// translated from SDL's scan codes. Mouse: the 16-byte state {x, y, z movement since the last
// read, four button bytes} with x and y the pointer's own deltas (not raw counts), z the wheel
// in units of 120 per notch, and the buttons in DirectInput's order (left, right, middle, X1),
// read from the system so that a button held while the window has the focus counts wherever
// the pointer is. Foreground devices work only while their window has the input focus: without
// it, reads fail with kDiErrInputLost (the device is then unacquired) and Acquire fails with
// kDiErrOtherAppHasPrio.
//
// One thread: the one that runs the window layer's message pump.
#pragma once

#include <cstdint>

namespace platform::win { struct Window; }

namespace platform::input {

using Result = int32_t;
constexpr Result kDiOk = 0;
constexpr Result kDiNoEffect = 1;  // S_FALSE: already acquired / not acquired
constexpr Result kDiErrNotAcquired = static_cast<Result>(0x8007000C);
constexpr Result kDiErrInputLost = static_cast<Result>(0x8007001E);
constexpr Result kDiErrInvalidParam = static_cast<Result>(0x80070057);
constexpr Result kDiErrOtherAppHasPrio = static_cast<Result>(0x80070005);
constexpr Result kDiErrAcquired = static_cast<Result>(0x800700AA);
constexpr Result kDiErrNotInitialized = static_cast<Result>(0x80070015);
constexpr Result kDiErrDeviceNotReg = static_cast<Result>(0x80040154);
constexpr Result kDiErrNoInterface = static_cast<Result>(0x80004002);
constexpr Result kDiErrUnsupported = static_cast<Result>(0x80004001);
constexpr Result kDiErrGeneric = static_cast<Result>(0x80004005);
constexpr Result kDiErrOldDirectInputVersion = static_cast<Result>(0x8007047E);
constexpr Result kDiErrBetaDirectInputVersion = static_cast<Result>(0x80070481);
constexpr Result kDiErrHandle = static_cast<Result>(0x80070006);
constexpr bool Succeeded(Result r) { return r >= 0; }

constexpr uint32_t kDirectInputVersion = 0x0800;

struct Guid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
  friend bool operator==(const Guid&, const Guid&) = default;
};
constexpr Guid kIidDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
constexpr Guid kGuidSysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr Guid kGuidSysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Cooperative levels.
constexpr uint32_t kDisclExclusive = 0x1, kDisclNonExclusive = 0x2, kDisclForeground = 0x4,
                   kDisclBackground = 0x8, kDisclNoWinKey = 0x10;

// Data formats: the state layouts a device can be asked for, by the size of their record.
struct DataFormat {
  uint32_t dataSize;  // bytes of the state record GetDeviceState fills
};
extern const DataFormat kDataFormatKeyboard;   // c_dfDIKeyboard: 256 bytes
extern const DataFormat kDataFormatMouse;      // c_dfDIMouse: 16 bytes
extern const DataFormat kDataFormatJoystick2;  // c_dfDIJoystick2: 272 bytes

struct MouseState {  // DIMOUSESTATE
  int32_t x, y, z;
  uint8_t buttons[4];
};
static_assert(sizeof(MouseState) == 16);

// DirectInput scan codes the engine names (the full table is in keyboard.cpp).
enum ScanCode : uint8_t {
  kDikEscape = 0x01, kDik1 = 0x02, kDik0 = 0x0B, kDikBack = 0x0E, kDikTab = 0x0F, kDikQ = 0x10,
  kDikReturn = 0x1C, kDikLControl = 0x1D, kDikA = 0x1E, kDikLShift = 0x2A, kDikZ = 0x2C,
  kDikRShift = 0x36, kDikLMenu = 0x38, kDikSpace = 0x39, kDikF1 = 0x3B, kDikNumpadEnter = 0x9C,
  kDikRControl = 0x9D, kDikRMenu = 0xB8, kDikHome = 0xC7, kDikUp = 0xC8, kDikPrior = 0xC9,
  kDikLeft = 0xCB, kDikRight = 0xCD, kDikEnd = 0xCF, kDikDown = 0xD0, kDikNext = 0xD1,
  kDikInsert = 0xD2, kDikDelete = 0xD3,
};
// The DirectInput scan code of an SDL scan code (SDL_Scancode value); 0 when it has none.
uint8_t ScanCodeFromSdl(int sdlScancode);

// ---- Game controllers ----------------------------------------------------------------------
// Device classes and enumeration flags of EnumDevices; callbacks answer kDiEnumContinue or
// kDiEnumStop.
constexpr uint32_t kDi8DevClassAll = 0, kDi8DevClassDevice = 1, kDi8DevClassPointer = 2,
                   kDi8DevClassKeyboard = 3, kDi8DevClassGameCtrl = 4;
constexpr uint32_t kDiEdflAllDevices = 0, kDiEdflAttachedOnly = 0x1, kDiEdflForceFeedback = 0x100;
constexpr int kDiEnumStop = 0, kDiEnumContinue = 1;
constexpr uint32_t kDi8DevTypeKeyboard = 0x13, kDi8DevTypeMouse = 0x12, kDi8DevTypeJoystick = 0x14;

struct DeviceInstance {  // DIDEVICEINSTANCEA
  Guid guidInstance;
  Guid guidProduct;
  uint32_t devType;
  char instanceName[260];
  char productName[260];
};
using EnumDevicesCallback = int (*)(const DeviceInstance* device, void* context);

struct JoystickState2 {  // DIJOYSTATE2, 272 bytes
  int32_t x, y, z, rx, ry, rz;
  int32_t slider[2];
  uint32_t pov[4];  // hundredths of degrees clockwise from up; 0xFFFFFFFF when centred
  uint8_t buttons[128];
  int32_t vx, vy, vz, vrx, vry, vrz;
  int32_t vslider[2];
  int32_t ax, ay, az, arx, ary, arz;
  int32_t aslider[2];
  int32_t fx, fy, fz, frx, fry, frz;
  int32_t fslider[2];
};
static_assert(sizeof(JoystickState2) == 272);
constexpr uint32_t kJoystickOffsetX = 0, kJoystickOffsetY = 4, kJoystickOffsetZ = 8;

// Properties (SetProperty). A header names the object: the whole device (kDiphDevice, obj 0) or
// a state offset (kDiphByOffset).
enum PropertyId : uint32_t { kDiPropRange = 4, kDiPropAutoCenter = 9 };
constexpr uint32_t kDiphDevice = 0, kDiphByOffset = 1;
constexpr uint32_t kDiPropAutoCenterOff = 0, kDiPropAutoCenterOn = 1;
struct PropertyHeader { uint32_t size, headerSize, object, how; };
struct PropertyRange { PropertyHeader header; int32_t minimum, maximum; };
struct PropertyDword { PropertyHeader header; uint32_t data; };

// Force feedback effects.
constexpr Guid EffectGuid(uint32_t first) {
  return {first, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
}
constexpr Guid kGuidConstantForce = EffectGuid(0x13541C20);
constexpr Guid kGuidSquare = EffectGuid(0x13541C22);
constexpr Guid kGuidSine = EffectGuid(0x13541C23);
constexpr Guid kGuidTriangle = EffectGuid(0x13541C24);
constexpr Guid kGuidSawtoothUp = EffectGuid(0x13541C25);
constexpr Guid kGuidSawtoothDown = EffectGuid(0x13541C26);
constexpr Guid kGuidDamper = EffectGuid(0x13541C28);
constexpr uint32_t kDiEftConstantForce = 0x01, kDiEftPeriodic = 0x03, kDiEftCondition = 0x05;
constexpr uint32_t kDiEffObjectOffsets = 0x02, kDiEffCartesian = 0x10, kDiEffPolar = 0x20;
constexpr uint32_t kDiEpDuration = 0x1, kDiEpDirection = 0x40, kDiEpTypeSpecificParams = 0x100,
                   kDiEpNoRestart = 0x20000000;
constexpr uint32_t kInfinite = 0xFFFFFFFF, kDiEbNoTrigger = 0xFFFFFFFF;
constexpr uint32_t kDiFfNominalMax = 10000;

struct ConstantForce { int32_t magnitude; };
struct PeriodicForce { uint32_t magnitude; int32_t offset; uint32_t phase; uint32_t period; };
struct ConditionForce {
  int32_t offset, positiveCoefficient, negativeCoefficient;
  uint32_t positiveSaturation, negativeSaturation;
  int32_t deadBand;
};
struct EffectParameters {  // DIEFFECT with the start delay
  uint32_t size = sizeof(EffectParameters);
  uint32_t flags = 0;
  uint32_t duration = 0;  // microseconds, or kInfinite
  uint32_t samplePeriod = 0;
  uint32_t gain = kDiFfNominalMax;
  uint32_t triggerButton = kDiEbNoTrigger;
  uint32_t triggerRepeatInterval = 0;
  uint32_t axisCount = 0;
  const uint32_t* axes = nullptr;
  const int32_t* direction = nullptr;
  const void* envelope = nullptr;
  uint32_t typeSpecificSize = 0;
  const void* typeSpecific = nullptr;
  uint32_t startDelay = 0;
};
struct EffectInfo {  // DIEFFECTINFOA
  Guid guid;
  uint32_t effectType;
  char name[260];
};
using EnumEffectsCallback = int (*)(const EffectInfo* effect, void* context);

class Effect {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  // kDiOk, or kDiNoEffect when the effect had to be dropped and must be made again.
  virtual Result SetParameters(const EffectParameters* parameters, uint32_t flags) = 0;
  virtual Result Start(uint32_t iterations, uint32_t flags) = 0;
  virtual Result Stop() = 0;

 protected:
  virtual ~Effect() = default;
};

class Device {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;  // releases the device at zero (unacquiring it)
  virtual Result SetDataFormat(const DataFormat* format) = 0;
  virtual Result SetCooperativeLevel(win::Window* window, uint32_t flags) = 0;
  virtual Result Acquire() = 0;
  virtual Result Unacquire() = 0;
  // Fills `size` bytes (the data format's size) with the device's state now.
  virtual Result GetDeviceState(uint32_t size, void* data) = 0;
  // Controllers only (the keyboard and the mouse answer kDiErrUnsupported).
  virtual Result Poll() { return kDiNoEffect; }
  virtual Result SetProperty(PropertyId, const PropertyHeader*) { return kDiErrUnsupported; }
  virtual Result EnumEffects(EnumEffectsCallback, void*, uint32_t) { return kDiErrUnsupported; }
  virtual Result CreateEffect(const Guid&, const EffectParameters*, Effect** effect) {
    if (effect) *effect = nullptr;
    return kDiErrUnsupported;
  }

 protected:
  virtual ~Device() = default;
};

class DirectInput {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual Result CreateDevice(const Guid& guid, Device** device) = 0;
  // Game controllers are SDL's joysticks; a controller counts as force feedback when SDL can
  // play haptic effects or rumble on it.
  virtual Result EnumDevices(uint32_t deviceClass, EnumDevicesCallback callback, void* context,
                             uint32_t flags) = 0;

 protected:
  virtual ~DirectInput() = default;
};

// DirectInput8Create: version must be 0x0800 and the interface kIidDirectInput8A. Fails with
// kDiErrNotInitialized when there is no display to read input from.
Result DirectInput8Create(void* instance, uint32_t version, const Guid& interfaceId,
                          DirectInput** out);

}  // namespace platform::input
