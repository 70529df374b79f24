// The light module: numbered lights of the fixed-function pipeline (0 to 22,000,000; light 0 is
// the default directional light and always exists), each given to the device under its own number,
// and the scene's ambient light and linear vertex fog. Every command acts on the device at once.
//
// Errors: 7301 number above 22,000,000, 7302 light exists, 7303 no such light, 7305 light 0 given
// to make or delete. A failing command changes nothing; the values of a light are passed on as
// given. Angles are degrees; packed colours are 0xAARRGGBB.
#pragma once

#include <cstdint>

constexpr int kErrorLightNumber = 7301;
constexpr int kErrorLightExists = 7302;
constexpr int kErrorLightMissing = 7303;
constexpr int kErrorLightZero = 7305;

// Kinds as the module numbers them.
enum LightKind : int { kLightKindDirectional = 1, kLightKindPoint = 2, kLightKindSpot = 3 };

// ---- Lights -------------------------------------------------------------------------------------
void ApiMakeLight(int light);
void ApiDeleteLight(int light);
void ApiSetPointLight(int light, float x, float y, float z);
void ApiSetSpotLight(int light, float innerAngle, float outerAngle);
void ApiSetDirectionalLight(int light, float x, float y, float z);
void ApiSetLightRange(int light, float range);
void ApiPositionLight(int light, float x, float y, float z);
void ApiRotateLight(int light, float angleX, float angleY, float angleZ);
void ApiPointLight(int light, float x, float y, float z);
void ApiPositionLightToVector(int light, int vector);
void ApiRotateLightToVector(int light, int vector);
void ApiGetLightPositionVector(int vector, int light);
void ApiGetLightDirectionVector(int vector, int light);
void ApiColorLight(int light, uint32_t color);
void ApiColorLightRGB(int light, int red, int green, int blue);
// These four keep their value for the next command that gives the light to the device.
void ApiSetLightSpecular(int light, float a, float r, float g, float b);
void ApiSetLightAmbient(int light, float a, float r, float g, float b);
void ApiSetLightFalloff(int light, float value);
void ApiSetLightAttenuation0(int light, float value);
void ApiSetLightAttenuation1(int light, float value);
void ApiSetLightAttenuation2(int light, float value);
void ApiUpdateLight(int light);  // gives the light, as it stands, to the device
void ApiHideLight(int light);
void ApiShowLight(int light);

// ---- Light state --------------------------------------------------------------------------------
int ApiLightExist(int light);
int ApiLightType(int light);  // a LightKind; -1 after a failed check
float ApiLightPositionX(int light);
float ApiLightPositionY(int light);
float ApiLightPositionZ(int light);
float ApiLightDirectionX(int light);
float ApiLightDirectionY(int light);
float ApiLightDirectionZ(int light);
int ApiLightVisible(int light);
float ApiLightRange(int light);

// ---- Scene lighting -----------------------------------------------------------------------------
void ApiSpecularOn();
void ApiSpecularOff();
// 1 unless SpecularOff was called after the last SpecularOn (on at start): the object module
// sets specular for its objects from this every frame.
int ApiSpecularIsOn();
void ApiNormalizeNormalsOn();
void ApiNormalizeNormalsOff();
// Ambient = the kept colour scaled by percentage / 100, each component's low byte (so 200 % of
// 255 wraps to 254).
void ApiSetAmbientLight(int percentage);
void ApiColorAmbientLight(uint32_t color);

// ---- Fog ----------------------------------------------------------------------------------------
void ApiFogOn();   // linear vertex fog with the kept colour and distances
void ApiFogOff();
void ApiFogColor(uint32_t color);  // the device only: the next FogOn sets the kept colour again
void ApiFogColorRGB(int red, int green, int blue);
void ApiFogDistance(int end);
void ApiFogDistanceRange(int start, int end);
