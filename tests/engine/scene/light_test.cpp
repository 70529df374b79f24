// Lights, ambient light and fog as the light module gives them to the device.
#include <cmath>
#include <cstring>
#include <functional>

#include "engine/scene/light_api.h"
#include "engine/scene/maths3d_api.h"
#include "scene_fixture.h"

namespace scene_test {
namespace {

using LightTest = SceneTest;

// Drives the light commands and compares what reaches the recording device with what the module's
// own getters answer. The device holds light structures, enable flags and render states; the
// getters can differ from it, as they do for the range of a directional light. Each test begins
// with directional light 0 already on and makes further lights itself. Within a test the commands
// build on each other, so their order matters. Fog distances are floats kept in 32-bit render
// states, so their bits are copied back into a float before the comparison.
float FloatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// No command runs here: the values come from the fixture's LightConstructor and LightPassCoreData.
TEST_F(LightTest, StartUpState) {
  const Light& zero = device.lights[0];
  EXPECT_EQ(zero.type, kLightDirectional);
  EXPECT_EQ(zero.direction.x, 0.1f);
  EXPECT_EQ(zero.direction.y, -0.7f);
  EXPECT_EQ(zero.direction.z, 0.2f);
  EXPECT_EQ(zero.diffuse.r, 1.0f);
  EXPECT_EQ(zero.diffuse.b, 1.0f);
  EXPECT_EQ(device.lightEnabled[0], 1);
  EXPECT_EQ(ApiLightType(0), kLightKindDirectional);
  EXPECT_EQ(ApiLightVisible(0), 1);
  // A quarter of white: 255 * 25 / 100 is 63.75, cut to 63, which is 0x3F.
  EXPECT_EQ(device.renderStates[kRsAmbient], 0xFF3F3F3Fu);
  EXPECT_EQ(device.renderStates[kRsFogEnable], 0u);
  EXPECT_EQ(core.FogEnabled, 0);
}

TEST_F(LightTest, NewLightsAndTheirShapes) {
  ApiMakeLight(1);
  const Light& one = device.lights[1];
  EXPECT_EQ(one.type, kLightPoint);
  EXPECT_EQ(one.range, 1000.0f);
  EXPECT_EQ(one.specular.a, 1.0f);
  // The quadratic term is 1 / (range / 3)^2, about 9e-6 for range 1000, hence the very small
  // tolerance.
  EXPECT_NEAR(one.attenuation2, 1.0 / (333.33333 * 333.33333), 1e-10);
  EXPECT_EQ(device.lightEnabled[1], 1);
  EXPECT_EQ(ApiLightRange(1), 1000.0f);

  ApiSetLightRange(1, 300);
  // A new range recomputes the term at once: 300 / 3 is 100, and 1 / 100^2 is 0.0001.
  EXPECT_FLOAT_EQ(device.lights[1].attenuation2, 0.0001f);
  EXPECT_EQ(device.lights[1].attenuation0, 1.0f);

  // Moving the light off the origin first makes the reset by the next command visible.
  ApiPositionLight(1, 1, 2, 3);
  ApiSetSpotLight(1, 20, 40);  // back to the origin, pointing down
  EXPECT_EQ(device.lights[1].type, kLightSpot);
  EXPECT_EQ(ApiLightPositionX(1), 0.0f);
  EXPECT_EQ(ApiLightDirectionY(1), -1.0f);
  // Cone angles are given in degrees and reach the device in radians: 20 becomes about 0.349.
  EXPECT_FLOAT_EQ(device.lights[1].theta, 20 * 0.017453292f);
  EXPECT_FLOAT_EQ(device.lights[1].phi, 40 * 0.017453292f);
  EXPECT_EQ(device.lights[1].falloff, 1.0f);
  // The range set before the change to a spot light survives it.
  EXPECT_EQ(device.lights[1].range, 300.0f);
  EXPECT_EQ(ApiLightType(1), kLightKindSpot);

  ApiRotateLight(1, 90, 0, 0);  // (0, 0, 1) turned down
  EXPECT_NEAR(device.lights[1].direction.y, -1.0f, 1e-6);
  ApiPositionLight(1, 0, 10, 0);
  // From (0, 10, 0) to (3, 10, 4) is (3, 0, 4), length 5, so the unit direction is (0.6, 0, 0.8).
  ApiPointLight(1, 3, 10, 4);
  EXPECT_FLOAT_EQ(device.lights[1].direction.x, 0.6f);
  EXPECT_FLOAT_EQ(device.lights[1].direction.z, 0.8f);

  ApiSetDirectionalLight(1, 0, 0, 2);  // kept as given, not normalised
  EXPECT_EQ(device.lights[1].direction.z, 2.0f);
  // The device gets 5000 for a directional light, while the getter still answers the 300 set
  // earlier.
  EXPECT_EQ(device.lights[1].range, 5000.0f);
  EXPECT_EQ(ApiLightRange(1), 300.0f);

  ApiColorLight(1, 0x00FF8000);
  EXPECT_EQ(device.lights[1].diffuse.r, 1.0f);
  // 0x80 is 128, and 128 / 255 is 0.50196.
  EXPECT_NEAR(device.lights[1].diffuse.g, 0.50196, 1e-5);
  EXPECT_EQ(device.lights[1].diffuse.b, 0.0f);
  ApiColorLightRGB(1, 510, 0, 0);
  // Components are divided by 255 without a clamp, so 510 gives 2.
  EXPECT_EQ(device.lights[1].diffuse.r, 2.0f);

  // The unapplied setters wait for UpdateLight.
  ApiSetLightSpecular(1, 1, 0.5f, 0.25f, 0.125f);
  EXPECT_EQ(device.lights[1].specular.r, 0.0f);
  ApiUpdateLight(1);
  // The first value after the light number is alpha, so red is the second one, 0.5.
  EXPECT_EQ(device.lights[1].specular.r, 0.5f);
  EXPECT_EQ(device.lights[1].specular.a, 1.0f);

  ApiHideLight(1);
  EXPECT_EQ(device.lightEnabled[1], 0);
  EXPECT_EQ(ApiLightVisible(1), 0);
  ApiShowLight(1);
  EXPECT_EQ(device.lightEnabled[1], 1);
  // The light is shown again before this, so the flag falling to 0 is the work of the delete.
  ApiDeleteLight(1);
  EXPECT_EQ(device.lightEnabled[1], 0);
  EXPECT_EQ(ApiLightExist(1), 0);
  EXPECT_EQ(error, 0);
}

// Bad numbers and missing lights or vectors raise their codes and change nothing.
TEST_F(LightTest, Errors) {
  ApiMakeLight(1);
  ApiPositionLight(1, 1, 1, 1);
  // A copy, not a reference, so that it keeps the state from before the failing commands.
  Light before = device.lights[1];
  struct Case {
    const char* name;
    std::function<void()> command;
    int code;
  };
  // ApiLightExist raises a code only for a number out of range; for a free number in range it just
  // answers 0. A missing vector raises the maths code, not a light code.
  const Case cases[] = {
      {"MakeLight 0", [] { ApiMakeLight(0); }, kErrorLightZero},
      {"MakeLight twice", [] { ApiMakeLight(1); }, kErrorLightExists},
      {"MakeLight 22000001", [] { ApiMakeLight(22000001); }, kErrorLightNumber},
      {"DeleteLight 22000001", [] { ApiDeleteLight(22000001); }, kErrorLightNumber},
      {"DeleteLight 0", [] { ApiDeleteLight(0); }, kErrorLightZero},
      {"LightType missing", [] { EXPECT_EQ(ApiLightType(9), -1); }, kErrorLightMissing},
      {"LightExist above range", [] { EXPECT_EQ(ApiLightExist(22000001), 0); },
       kErrorLightNumber},
      {"SetLightSpecular missing", [] { ApiSetLightSpecular(9, 1, 1, 1, 1); },
       kErrorLightMissing},
      {"position from a missing vector", [] { ApiPositionLightToVector(1, 99); },
       kErrorMaths3DVector},
  };
  for (const Case& c : cases) {
    // The code stays set until it is cleared, so without this a case could pass on the error of
    // the one before.
    error = 0;
    c.command();
    EXPECT_EQ(error, c.code) << c.name;
  }
  EXPECT_EQ(std::memcmp(&device.lights[1], &before, sizeof(Light)), 0);
  EXPECT_EQ(ApiLightType(1), kLightKindPoint);
  // A failed setter could have changed the module's kept light without reaching the device.
  // Sending the kept light again would bring such a change to light.
  ApiUpdateLight(1);
  EXPECT_EQ(std::memcmp(&device.lights[1], &before, sizeof(Light)), 0);
}

// Values no real light has raise nothing: they reach the device as the formulas give them.
TEST_F(LightTest, OddValuesArePassedOnAsGiven) {
  ApiMakeLight(1);
  // A reference, so each check sees the device's light as the latest command left it.
  const Light& d = device.lights[1];
  struct Case {
    const char* name;
    std::function<void()> command;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"pointing at its own position",
       [] {
         ApiSetPointLight(1, 1, 1, 1);
         ApiPointLight(1, 1, 1, 1);
       },
       [&] {
         // The difference of the two points has length 0, and the direction comes out as zeros
         // rather than as a division by zero.
         EXPECT_EQ(d.direction.x, 0.0f);
         EXPECT_EQ(d.direction.y, 0.0f);
         EXPECT_EQ(d.direction.z, 0.0f);
       }},
      {"directional without a direction", [] { ApiSetDirectionalLight(1, 0, 0, 0); },
       [&] {
         EXPECT_EQ(d.type, kLightDirectional);
         EXPECT_EQ(d.direction.y, 0.0f);
         EXPECT_EQ(ApiLightType(1), kLightKindDirectional);
       }},
      {"spot cone inner above outer", [] { ApiSetSpotLight(1, 60, 30); },
       [&] {
         EXPECT_FLOAT_EQ(d.theta, 60 * 0.017453292f);
         EXPECT_FLOAT_EQ(d.phi, 30 * 0.017453292f);
         EXPECT_EQ(ApiLightType(1), kLightKindSpot);
       }},
      {"spot cone wider than a half turn", [] { ApiSetSpotLight(1, 10, 200); },
       [&] { EXPECT_FLOAT_EQ(d.phi, 200 * 0.017453292f); }},
      {"range 0", [] { ApiSetLightRange(1, 0); },
       [&] {
         EXPECT_EQ(d.range, 0.0f);
         EXPECT_EQ(d.attenuation2, INFINITY);  // 1 / (0 / 3)^2
         EXPECT_EQ(ApiLightRange(1), 0.0f);
       }},
      {"negative range", [] { ApiSetLightRange(1, -3); },
       [&] {
         EXPECT_EQ(d.range, -3.0f);
         // The sign is lost in the square: 1 / (-3 / 3)^2 is 1.
         EXPECT_EQ(d.attenuation2, 1.0f);
         EXPECT_EQ(ApiLightRange(1), -3.0f);
       }},
      {"negative attenuation",
       [] {
         // This setter only changes the kept light; the update sends it to the device.
         ApiSetLightAttenuation1(1, -1);
         ApiUpdateLight(1);
       },
       [&] { EXPECT_EQ(d.attenuation1, -1.0f); }},
  };
  // The cases share light 1 and run in order, so each starts from what the one before left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    error = 0;
    c.command();
    EXPECT_EQ(error, 0);
    c.check();
  }
}

TEST_F(LightTest, VectorForms) {
  ApiMakeLight(1);
  ApiMakeVector3(4);
  ApiSetVector3(4, 7, 8, 9);
  ApiPositionLightToVector(1, 4);
  EXPECT_EQ(device.lights[1].position.y, 8.0f);
  ApiSetVector3(4, 0, 90, 0);
  // The vector now holds angles in degrees: 90 about y turns (0, 0, 1) to (1, 0, 0).
  ApiRotateLightToVector(1, 4);
  EXPECT_NEAR(device.lights[1].direction.x, 1.0f, 1e-6);
  // The getters take the vector first and the light second, the reverse of the setters, and
  // overwrite the vector.
  ApiGetLightPositionVector(4, 1);
  EXPECT_EQ(ApiGetZVector3(4), 9.0f);
  ApiGetLightDirectionVector(4, 1);
  EXPECT_NEAR(ApiGetXVector3(4), 1.0f, 1e-6);
  EXPECT_EQ(error, 0);

  // A handle of another kind is refused and the light stays where it was.
  const Light before = device.lights[1];
  ApiMakeMatrix(5);
  for (auto command : {ApiPositionLightToVector, ApiRotateLightToVector}) {
    error = 0;
    command(1, 5);
    EXPECT_EQ(error, kErrorMaths3DVector);
  }
  EXPECT_EQ(std::memcmp(&device.lights[1], &before, sizeof(Light)), 0);
  // The comparison above covers the device's light; the getters cover the module's own copy.
  EXPECT_EQ(ApiLightPositionY(1), 8.0f);
  EXPECT_NEAR(ApiLightDirectionX(1), 1.0f, 1e-6);
}

TEST_F(LightTest, AmbientLight) {
  struct Case {
    int percentage;
    uint32_t color, expected;
  };
  // Each colour channel is multiplied by the percentage, divided by 100 and cut to a byte, and
  // alpha is always 0xFF. At 50 %, 0x80 gives 0x40; at 200 %, 255 gives 510 or 0x1FE, of which
  // 0xFE remains.
  const Case cases[] = {
      {25, 0x00FFFFFF, 0xFF3F3F3F}, {100, 0x00FFFFFF, 0xFFFFFFFF}, {0, 0x00FFFFFF, 0xFF000000},
      {50, 0x00804020, 0xFF402010}, {200, 0x00FFFFFF, 0xFFFEFEFE},  // above 100 % wraps
  };
  for (const Case& c : cases) {
    ApiColorAmbientLight(c.color);
    ApiSetAmbientLight(c.percentage);
    EXPECT_EQ(device.renderStates[kRsAmbient], c.expected) << c.percentage << "%";
  }
}

TEST_F(LightTest, Fog) {
  ApiFogColorRGB(255, 0, 0);
  ApiFogOff();
  ApiFogOn();
  EXPECT_EQ(core.FogEnabled, 1);
  EXPECT_EQ(device.renderStates[kRsFogEnable], 1u);
  EXPECT_EQ(device.renderStates[kRsFogColor], 0x00FF0000u);
  EXPECT_EQ(device.renderStates[kRsFogVertexMode], uint32_t(kFogLinear));
  // No distance has been set yet, so this is the default end of the fog.
  EXPECT_EQ(FloatOf(device.renderStates[kRsFogEnd]), 3000.0f);

  // FogColor reaches the device only; the next FogOn sets the kept colour again.
  ApiFogColor(0xFF00FF00);
  EXPECT_EQ(device.renderStates[kRsFogColor], 0xFF00FF00u);
  ApiFogOff();
  EXPECT_EQ(core.FogEnabled, 0);
  ApiFogOn();
  EXPECT_EQ(device.renderStates[kRsFogColor], 0x00FF0000u);

  ApiFogOff();
  ApiFogDistance(500);  // set even while fog is off
  // The one-value form sets the end and puts the start at 0.
  EXPECT_EQ(FloatOf(device.renderStates[kRsFogStart]), 0.0f);
  EXPECT_EQ(FloatOf(device.renderStates[kRsFogEnd]), 500.0f);
  ApiFogDistanceRange(10, 20);
  EXPECT_EQ(FloatOf(device.renderStates[kRsFogStart]), 10.0f);

  ApiSpecularOff();
  EXPECT_EQ(device.renderStates[kRsSpecularEnable], 0u);
  ApiNormalizeNormalsOn();
  EXPECT_EQ(device.renderStates[kRsNormalizeNormals], 1u);
}

TEST_F(LightTest, DeviceResetLeavesOnlyTheDefaultLight) {
  // Light, fog and ambient are all moved off their defaults, so the reset has something to undo.
  ApiMakeLight(3);
  ApiFogOn();
  ApiSetAmbientLight(80);
  // Both calls are needed, in this order; only the state after the pair is checked.
  LightRefreshD3D(0);
  LightRefreshD3D(1);
  EXPECT_EQ(ApiLightExist(3), 0);
  EXPECT_EQ(ApiLightType(0), kLightKindDirectional);
  EXPECT_EQ(core.FogEnabled, 0);
  EXPECT_EQ(device.renderStates[kRsFogEnable], 0u);
  EXPECT_EQ(device.renderStates[kRsAmbient], 0xFF3F3F3Fu);
}

}  // namespace
}  // namespace scene_test
