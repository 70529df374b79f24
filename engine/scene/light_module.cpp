// The light module: its lifecycle, the numbered lights and their commands, ambient light and fog.
#include <cstring>
#include <map>
#include <memory>

#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/light_api.h"
#include "engine/scene/maths3d_api.h"
#include "platform/gfxutil/maths.h"

namespace engine::scene {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

// One numbered light: the data last stored for it plus what the module tracks beside it.
// MakeLightRecord clears it with memset, so members must stay plain data; a string or container
// here would be corrupted.
struct LightRecord {
  gfx::Light LightData;  // what the device is given
  int Kind;              // a LightKind
  // Set with the device's LightEnable by show and hide. The shape setters leave it alone, so a
  // hidden light stays hidden when its kind changes.
  uint8_t Enabled;
  // Kept apart from LightData.range, because a directional light puts a fixed 5000 there while
  // this value survives for a later change to point or spot.
  float Range;  // the range point and spot lights use and derive their attenuation from
};

struct LightState {
  // Owns the records. Light 0 is put in by LightConstructor, the others by ApiMakeLight.
  std::map<int, std::unique_ptr<LightRecord>> Lights;
  // Not owning: points into Lights at the result of the last FindLight, so whoever erases that
  // record must clear it.
  LightRecord* CurrentRecord = nullptr;
  int AmbientPercentage = 25;
  int AmbientRed = 255, AmbientGreen = 255, AmbientBlue = 255;
  // Kept as given; KeptFogColor cuts them to bytes only when packing.
  int FogRed = 0, FogGreen = 0, FogBlue = 0;
  float FogStart = 0.0f, FogEnd = 3000.0f;
  bool SpecularOn = true;  // SpecularOn / SpecularOff; objects draw with specular while on
  gfx::Device* Device = nullptr;
  CoreData* Core = nullptr;
  // These three stay null until LightPassCoreData runs. Until then VectorExists answers every
  // handle with 7801.
  int (*Maths3DHandleExists)(int handle) = nullptr;
  int (*ReadVector3)(int handle, Vector3* out) = nullptr;  // 0 for a missing or other value
  void (*SetVector3)(int handle, float x, float y, float z) = nullptr;
};
LightState g_Light;

namespace {

// Uses find rather than the index operator, which would insert an empty entry for an unknown
// number. Raises no error itself, so ApiMakeLight and ApiLightExist can treat a missing light as a
// normal answer.
LightRecord* FindLight(int light) {
  auto found = g_Light.Lights.find(light);
  g_Light.CurrentRecord = found == g_Light.Lights.end() ? nullptr : found->second.get();
  return g_Light.CurrentRecord;
}

// The look-up of most commands: 7301 above 22,000,000, 7303 missing.
LightRecord* LookUpLight(int light) {
  // The unsigned cast makes one test cover both ends: -1 becomes 4294967295 and fails like any
  // number that is too large.
  if (uint32_t(light) > uint32_t(kMaxCameraNumber)) {
    RunTimeError(kErrorLightNumber);
    return nullptr;
  }
  LightRecord* record = FindLight(light);
  if (!record) RunTimeError(kErrorLightMissing);
  return record;
}

// The existence check of the unapplied setters: no range test.
LightRecord* LightMustExist(int light) {
  LightRecord* record = FindLight(light);
  if (!record) RunTimeError(kErrorLightMissing);
  return record;
}

// Stores new light data and, when `apply`, gives it to the device under the light's number. The
// values go on as given: the device takes any light and draws what its formulas make of it.
void Commit(int light, LightRecord& record, const gfx::Light& data, bool apply) {
  record.LightData = data;
  if (apply && g_Light.Device) g_Light.Device->SetLight(uint32_t(light), &record.LightData);
}

// Chosen so that, with attenuation0 at 1, the light falls to 1 / (1 + 1), a half, at a third of
// its range and to 1 / (1 + 9), a tenth, at the full range. Range 1000 gives about 0.000009.
float ThirdOfRangeAttenuation(float range) {
  float third = range / 3.0f;
  return 1.0f / (third * third);
}

// Builds a complete light from zero, so colour, ambient and attenuation1 set earlier are lost when
// the result is committed.
gfx::Light PointShape(float range, float x, float y, float z) {
  gfx::Light d{};
  d.type = gfx::kLightPoint;
  d.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
  d.specular = {1.0f, 1.0f, 1.0f, 1.0f};
  d.position = {x, y, z};
  d.range = range;
  d.attenuation0 = 1.0f;
  d.attenuation2 = ThirdOfRangeAttenuation(range);
  return d;
}

// Sends the kept colour scaled by the kept percentage. At the starting 25 % each 255 becomes
// 63.75, is cut to 63 (0x3F), and the state is 0xFF3F3F3F.
void SetAmbientRenderState() {
  if (!g_Light.Device) return;
  auto scaled = [](int component) -> uint32_t {
    float value = float(double(component) * (double(g_Light.AmbientPercentage) / 100.0));
    // Out of the int range the conversion yields 0x80000000, whose low byte is 0.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
    // Goes through a signed integer first, because converting a negative float straight to
    // unsigned is undefined. At -100 % a 255 gives -255, whose low byte is 1.
    return uint32_t(int32_t(value)) & 0xFF;
  };
  uint32_t ambient = 0xFF000000u | (scaled(g_Light.AmbientRed) << 16) |
                     (scaled(g_Light.AmbientGreen) << 8) | scaled(g_Light.AmbientBlue);
  g_Light.Device->SetRenderState(gfx::kRsAmbient, ambient);
}

// Render states are 32-bit integers, and the fog distances are expected as the bit pattern of a
// float: 3000.0f goes over as 0x453B8000, not as the integer 3000. memcpy reads the bits without
// breaking the aliasing rules.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// Packs the kept components as 0x00RRGGBB. Each is cut to its low byte so it cannot spill into its
// neighbour: 256 becomes 0 and -1 becomes 255.
uint32_t KeptFogColor() {
  return (uint32_t(g_Light.FogRed & 0xFF) << 16) | (uint32_t(g_Light.FogGreen & 0xFF) << 8) |
         uint32_t(g_Light.FogBlue & 0xFF);
}

void SetFogDistances() {
  if (!g_Light.Device) return;
  g_Light.Device->SetRenderState(gfx::kRsFogStart, FloatBits(g_Light.FogStart));
  g_Light.Device->SetRenderState(gfx::kRsFogEnd, FloatBits(g_Light.FogEnd));
}

void SetRenderState(gfx::RenderState state, uint32_t value) {
  if (g_Light.Device) g_Light.Device->SetRenderState(state, value);
}

// Creates or replaces the record without checking the number; callers do that. Ends with the light
// enabled on the device and in the record.
void MakeLightRecord(int light) {
  auto record = std::make_unique<LightRecord>();
  std::memset(record.get(), 0, sizeof(LightRecord));
  // Must be set before the shape setters below, as ApiSetPointLight derives range and attenuation
  // from it.
  record->Range = 1000.0f;
  record->Kind = kLightKindDirectional;
  record->Enabled = 1;
  // Stored before the setters run, because they look the light up by number and would raise 7303
  // otherwise.
  g_Light.Lights[light] = std::move(record);
  if (light == 0) ApiSetDirectionalLight(0, 0.1f, -0.7f, 0.2f);
  else ApiSetPointLight(light, 0.0f, 0.0f, 0.0f);
  if (g_Light.Device) g_Light.Device->LightEnable(uint32_t(light), 1);
}

// Direction (0, 0, 1) turned by Rx x Ry x Rz of the angles in degrees.
gfx::Vector3 RotatedDirection(float ax, float ay, float az) {
  // The turn about x acts first, then y, then z. With only az given the direction stays (0, 0, 1),
  // since a turn about z leaves the z axis in place.
  gfx::Matrix rx, ry, rz, m;
  gu::MatrixRotationX(&rx, ax * kDegreesToRadians);
  gu::MatrixRotationY(&ry, ay * kDegreesToRadians);
  gu::MatrixRotationZ(&rz, az * kDegreesToRadians);
  gu::MatrixMultiply(&m, &rx, &ry);
  // Writes over its own left operand, so MatrixMultiply has to accept an output that is also an
  // input.
  gu::MatrixMultiply(&m, &m, &rz);
  const gfx::Vector3 forward{0.0f, 0.0f, 1.0f};
  gfx::Vector3 direction;
  gu::Vec3TransformCoord(&direction, &forward, &m);
  return direction;
}

// Accepts a handle of any kind; the read or write that follows has to check that it is a
// three-component vector.
bool VectorExists(int vector) {
  if (g_Light.Maths3DHandleExists && g_Light.Maths3DHandleExists(vector)) return true;
  RunTimeError(kErrorMaths3DVector);
  return false;
}

// A vector operand read whole: false (nothing read) when it is missing or of another kind.
bool ReadVector(int vector, gfx::Vector3* out) {
  return VectorExists(vector) && g_Light.ReadVector3 && g_Light.ReadVector3(vector, out);
}

// The two member pointers pick the field and then its component, so one function serves all six
// position and direction getters. Returns 0 after a failed look-up.
float ReadLight(int light, float gfx::Vector3::*component, gfx::Vector3 gfx::Light::*field) {
  LightRecord* record = LookUpLight(light);
  return record ? (record->LightData.*field).*component : 0.0f;
}

}  // namespace

}  // namespace engine::scene

using namespace engine::scene;
namespace gfx = platform::gfx;

// ---- Lifecycle ----------------------------------------------------------------------------------
void LightConstructor(LibraryHandle) {
  // Comes first: making light 0 and the render states below reach the device only through this
  // pointer.
  g_Light.Device = TakeDevice();
  // Resets the kept values explicitly because g_Light outlives a destructor and constructor pair.
  // The specular switch is not reset and carries over.
  g_Light.FogStart = 0.0f;
  g_Light.FogEnd = 3000.0f;
  g_Light.AmbientPercentage = 25;
  g_Light.AmbientRed = g_Light.AmbientGreen = g_Light.AmbientBlue = 255;
  g_Light.FogRed = g_Light.FogGreen = g_Light.FogBlue = 0;
  MakeLightRecord(0);
  SetAmbientRenderState();
  SetRenderState(gfx::kRsFogEnable, 0);
}

void LightDestructor() {
  g_Light.Lights.clear();  // the device lights stay as they are
  g_Light.CurrentRecord = nullptr;
}

void LightSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }

void LightPassCoreData(CoreData* core) {
  // LightDestructor leaves this pointer in place, which lets LightRefreshD3D pass it in again.
  g_Light.Core = core;
  if (core) core->FogEnabled = 0;
  g_Light.Maths3DHandleExists = ApiMaths3DHandleExists;
  g_Light.ReadVector3 = ApiReadVector3;
  g_Light.SetVector3 = ApiSetVector3;
}

// Mode 0 drops the records and mode 1 builds the module anew; other modes do nothing. After both,
// only light 0 exists, and ambient and fog are back at their defaults, so numbered lights must be
// made again.
void LightRefreshD3D(int mode) {
  if (mode == 0) {
    LightDestructor();
  } else if (mode == 1) {
    LightConstructor(nullptr);
    LightPassCoreData(g_Light.Core);
  }
}

void ApiLightConstructor(LibraryHandle display) { LightConstructor(display); }
void ApiLightDestructor() { LightDestructor(); }
void ApiLightSetErrorHandler(int* errorCode) { LightSetErrorHandler(errorCode); }
void ApiLightPassCoreData(CoreData* core) { LightPassCoreData(core); }
void ApiLightRefreshD3D(int mode) { LightRefreshD3D(mode); }

void FillLightSlots(ModuleFunctionTable& table) {
  table.g_LightConstructor = ApiLightConstructor;
  table.g_LightDestructor = ApiLightDestructor;
  table.g_LightSetErrorHandler = ApiLightSetErrorHandler;
  table.g_LightPassCoreData = ApiLightPassCoreData;
  table.g_LightRefreshD3D = ApiLightRefreshD3D;
}

// ---- Lights -------------------------------------------------------------------------------------
void ApiMakeLight(int light) {
  if (light == 0) return RunTimeError(kErrorLightZero);
  // Subtracting 1 before the unsigned compare accepts 1 to 22,000,000: the top number becomes
  // 21,999,999 and passes, while negatives turn into huge values and fail.
  if (uint32_t(light) - 1u > uint32_t(kMaxCameraNumber - 1)) {
    return RunTimeError(kErrorLightNumber);
  }
  if (FindLight(light)) return RunTimeError(kErrorLightExists);
  MakeLightRecord(light);
}

void ApiDeleteLight(int light) {
  if (light == 0) return RunTimeError(kErrorLightZero);
  if (uint32_t(light) - 1u > uint32_t(kMaxCameraNumber - 1)) {
    return RunTimeError(kErrorLightNumber);
  }
  if (!FindLight(light)) return RunTimeError(kErrorLightMissing);
  // Switched off before the record goes, since erasing it does not affect the device, which would
  // go on lighting with that number.
  if (g_Light.Device) g_Light.Device->LightEnable(uint32_t(light), 0);
  g_Light.Lights.erase(light);
  g_Light.CurrentRecord = nullptr;
}

void ApiSetPointLight(int light, float x, float y, float z) {
  LightRecord* record = LookUpLight(light);
  if (!record) return;
  Commit(light, *record, PointShape(record->Range, x, y, z), true);
  record->Kind = kLightKindPoint;
}

// Starts from a zeroed light, so position returns to the origin and colour to white: position, aim
// and colour it after this call. Attenuation1 and 2 are 0, so brightness inside the range does not
// fall with distance until a range or attenuation is set.
void ApiSetSpotLight(int light, float innerAngle, float outerAngle) {
  LightRecord* record = LookUpLight(light);
  if (!record) return;
  gfx::Light d{};
  d.type = gfx::kLightSpot;
  d.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
  d.specular = {1.0f, 1.0f, 1.0f, 1.0f};
  d.direction = {0.0f, -1.0f, 0.0f};
  d.range = record->Range;
  d.falloff = 1.0f;
  d.attenuation0 = 1.0f;
  d.theta = innerAngle * kDegreesToRadians;
  d.phi = outerAngle * kDegreesToRadians;
  Commit(light, *record, d, true);
  record->Kind = kLightKindSpot;
}

// Also starts from zero, which leaves specular black, unlike the point and spot shapes. The
// record's own Range is untouched by the 5000 below.
void ApiSetDirectionalLight(int light, float x, float y, float z) {
  LightRecord* record = LookUpLight(light);
  if (!record) return;
  gfx::Light d{};
  d.type = gfx::kLightDirectional;
  d.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
  d.direction = {x, y, z};  // not normalised
  d.range = 5000.0f;
  d.attenuation0 = 1.0f;
  Commit(light, *record, d, true);
  record->Kind = kLightKindDirectional;
}

// Overwrites attenuation0 and attenuation2 but keeps attenuation1, so custom attenuation values
// have to be set after the range.
void ApiSetLightRange(int light, float range) {
  LightRecord* record = LookUpLight(light);
  if (!record) return;
  gfx::Light d = record->LightData;
  d.range = range;
  d.attenuation0 = 1.0f;
  d.attenuation2 = ThirdOfRangeAttenuation(range);
  record->Range = range;
  Commit(light, *record, d, true);
}

void ApiPositionLight(int light, float x, float y, float z) {
  LightRecord* record = LookUpLight(light);
  if (!record) return;
  gfx::Light d = record->LightData;
  d.position = {x, y, z};
  Commit(light, *record, d, true);
}

void ApiRotateLight(int light, float angleX, float angleY, float angleZ) {
  LightRecord* record = LookUpLight(light);
  if (!record) return;
  gfx::Light d = record->LightData;
  d.direction = RotatedDirection(angleX, angleY, angleZ);
  Commit(light, *record, d, true);
}

// Aims from the stored position, so position the light first; moving it later does not turn it.
// From (0, 10, 0) towards the origin the difference (0, -10, 0) becomes (0, -1, 0).
void ApiPointLight(int light, float x, float y, float z) {
  LightRecord* record = LookUpLight(light);
  if (!record) return;
  gfx::Light d = record->LightData;
  // A point at the light's own position gives the zero direction.
  gfx::Vector3 towards{x - d.position.x, y - d.position.y, z - d.position.z};
  gu::Vec3Normalize(&d.direction, &towards);
  Commit(light, *record, d, true);
}

void ApiPositionLightToVector(int light, int vector) {
  LightRecord* record = LookUpLight(light);
  gfx::Vector3 position;
  // The light is checked first, so when both operands are bad only the light's error is raised.
  // `position` has no value until ReadVector succeeds.
  if (!record || !ReadVector(vector, &position)) return;
  gfx::Light d = record->LightData;
  d.position = position;
  Commit(light, *record, d, true);
}

void ApiRotateLightToVector(int light, int vector) {
  LightRecord* record = LookUpLight(light);
  gfx::Vector3 angles;
  if (!record || !ReadVector(vector, &angles)) return;
  gfx::Light d = record->LightData;
  d.direction = RotatedDirection(angles.x, angles.y, angles.z);
  Commit(light, *record, d, true);
}

void ApiGetLightPositionVector(int vector, int light) {
  LightRecord* record = LookUpLight(light);
  if (!record || !VectorExists(vector) || !g_Light.SetVector3) return;
  const gfx::Vector3& p = record->LightData.position;
  g_Light.SetVector3(vector, p.x, p.y, p.z);
}

// Gives the direction as stored: unit length after ApiPointLight at a distinct point, but whatever
// length was passed to ApiSetDirectionalLight.
void ApiGetLightDirectionVector(int vector, int light) {
  LightRecord* record = LookUpLight(light);
  if (!record || !VectorExists(vector) || !g_Light.SetVector3) return;
  const gfx::Vector3& d = record->LightData.direction;
  g_Light.SetVector3(vector, d.x, d.y, d.z);
}

// The top byte is ignored: 0x80FF8000 sets red 255, green 128, blue 0.
void ApiColorLight(int light, uint32_t color) {
  ApiColorLightRGB(light, int((color >> 16) & 0xFF), int((color >> 8) & 0xFF),
                   int(color & 0xFF));
}

void ApiColorLightRGB(int light, int red, int green, int blue) {
  LightRecord* record = LookUpLight(light);
  if (!record) return;
  gfx::Light d = record->LightData;
  // 510 gives 2.0, an overbright light, and negative values pass through too. Diffuse alpha keeps
  // its value.
  d.diffuse.r = float(red) / 255.0f;  // not limited to 0..1
  d.diffuse.g = float(green) / 255.0f;
  d.diffuse.b = float(blue) / 255.0f;
  Commit(light, *record, d, true);
}

void ApiSetLightSpecular(int light, float a, float r, float g, float b) {
  LightRecord* record = LightMustExist(light);
  if (!record) return;
  gfx::Light d = record->LightData;
  // Alpha comes first in the parameters but last in the stored colour.
  d.specular = {r, g, b, a};
  Commit(light, *record, d, false);
}

void ApiSetLightAmbient(int light, float a, float r, float g, float b) {
  LightRecord* record = LightMustExist(light);
  if (!record) return;
  gfx::Light d = record->LightData;
  d.ambient = {r, g, b, a};
  Commit(light, *record, d, false);
}

void ApiSetLightFalloff(int light, float value) {
  LightRecord* record = LightMustExist(light);
  if (!record) return;
  gfx::Light d = record->LightData;
  d.falloff = value;
  Commit(light, *record, d, false);
}

namespace {
// `term` selects which of the three attenuation members is written; like the other unapplied
// setters it leaves the device alone.
void SetAttenuation(int light, float gfx::Light::*term, float value) {
  LightRecord* record = LightMustExist(light);
  if (!record) return;
  gfx::Light d = record->LightData;
  d.*term = value;
  Commit(light, *record, d, false);
}
}  // namespace

void ApiSetLightAttenuation0(int l, float v) { SetAttenuation(l, &gfx::Light::attenuation0, v); }
void ApiSetLightAttenuation1(int l, float v) { SetAttenuation(l, &gfx::Light::attenuation1, v); }
void ApiSetLightAttenuation2(int l, float v) { SetAttenuation(l, &gfx::Light::attenuation2, v); }

void ApiUpdateLight(int light) {
  LightRecord* record = LookUpLight(light);
  if (record && g_Light.Device) g_Light.Device->SetLight(uint32_t(light), &record->LightData);
}

// Only the enable flag changes. The light keeps its data, still takes commands while hidden, and
// returns with them on ApiShowLight.
void ApiHideLight(int light) {
  LightRecord* record = LookUpLight(light);
  if (!record) return;
  if (g_Light.Device) g_Light.Device->LightEnable(uint32_t(light), 0);
  record->Enabled = 0;
}

void ApiShowLight(int light) {
  LightRecord* record = LookUpLight(light);
  if (!record) return;
  if (g_Light.Device) g_Light.Device->LightEnable(uint32_t(light), 1);
  record->Enabled = 1;
}

// ---- Light state --------------------------------------------------------------------------------
int ApiLightExist(int light) {
  if (uint32_t(light) > uint32_t(kMaxCameraNumber)) {
    RunTimeError(kErrorLightNumber);
    return 0;
  }
  // A missing light is an answer here, not an error; only a number out of range raises one.
  return FindLight(light) ? 1 : 0;
}

int ApiLightType(int light) {
  LightRecord* record = LookUpLight(light);
  return record ? record->Kind : -1;
}

float ApiLightPositionX(int l) { return ReadLight(l, &gfx::Vector3::x, &gfx::Light::position); }
float ApiLightPositionY(int l) { return ReadLight(l, &gfx::Vector3::y, &gfx::Light::position); }
float ApiLightPositionZ(int l) { return ReadLight(l, &gfx::Vector3::z, &gfx::Light::position); }
float ApiLightDirectionX(int l) { return ReadLight(l, &gfx::Vector3::x, &gfx::Light::direction); }
float ApiLightDirectionY(int l) { return ReadLight(l, &gfx::Vector3::y, &gfx::Light::direction); }
float ApiLightDirectionZ(int l) { return ReadLight(l, &gfx::Vector3::z, &gfx::Light::direction); }

int ApiLightVisible(int light) {
  LightRecord* record = LookUpLight(light);
  return record && record->Enabled == 1 ? 1 : 0;
}

// Returns the record's Range, not the value in the device data: a new light made directional still
// reports 1000, not 5000.
float ApiLightRange(int light) {
  LightRecord* record = LookUpLight(light);
  return record ? record->Range : 0.0f;
}

// ---- Scene lighting -----------------------------------------------------------------------------
// The object module sets the state again for every frame's objects: it reads the switch here.
void ApiSpecularOn() {
  g_Light.SpecularOn = true;
  SetRenderState(gfx::kRsSpecularEnable, 1);
}
void ApiSpecularOff() {
  g_Light.SpecularOn = false;
  SetRenderState(gfx::kRsSpecularEnable, 0);
}
int ApiSpecularIsOn() { return g_Light.SpecularOn ? 1 : 0; }
void ApiNormalizeNormalsOn() { SetRenderState(gfx::kRsNormalizeNormals, 1); }
void ApiNormalizeNormalsOff() { SetRenderState(gfx::kRsNormalizeNormals, 0); }

// Percentage and colour are kept separately, so either can change without the other being given
// again.
void ApiSetAmbientLight(int percentage) {
  g_Light.AmbientPercentage = percentage;
  SetAmbientRenderState();
}

void ApiColorAmbientLight(uint32_t color) {
  g_Light.AmbientRed = int((color >> 16) & 0xFF);
  g_Light.AmbientGreen = int((color >> 8) & 0xFF);
  g_Light.AmbientBlue = int(color & 0xFF);
  SetAmbientRenderState();
}

// ---- Fog ----------------------------------------------------------------------------------------
void ApiFogOn() {
  // Mirrors the fog state in the shared core record, even when there is no device.
  if (g_Light.Core) g_Light.Core->FogEnabled = 1;
  SetRenderState(gfx::kRsFogEnable, 1);
  SetRenderState(gfx::kRsFogColor, KeptFogColor());
  SetRenderState(gfx::kRsFogVertexMode, gfx::kFogLinear);
  SetFogDistances();
}

void ApiFogOff() {
  if (g_Light.Core) g_Light.Core->FogEnabled = 0;
  SetRenderState(gfx::kRsFogEnable, 0);
}

void ApiFogColor(uint32_t color) { SetRenderState(gfx::kRsFogColor, color); }

void ApiFogColorRGB(int red, int green, int blue) {
  g_Light.FogRed = red;
  g_Light.FogGreen = green;
  g_Light.FogBlue = blue;
  SetRenderState(gfx::kRsFogColor, KeptFogColor());
}

// Keeps the start distance. The new values are kept even without a device, and the next ApiFogOn
// sends them again.
void ApiFogDistance(int end) {
  g_Light.FogEnd = float(end);
  SetFogDistances();
}

void ApiFogDistanceRange(int start, int end) {
  g_Light.FogStart = float(start);
  g_Light.FogEnd = float(end);
  SetFogDistances();
}
