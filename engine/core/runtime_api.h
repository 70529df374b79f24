// The language runtime's commands: maths in degrees, random numbers and easing, the timer and
// the waits, and the strings of the core (command line, date, time, last key). The game and the
// modules call the Api... forwarders.
//
// A command that returns a real number delivers the 32-bit pattern of a float; its forwarder
// hands back the float. The ...F wrappers take and return floats and call the forwarders.
#pragma once

#include <bit>
#include <cstdint>

inline uint32_t FloatPattern(float value) { return std::bit_cast<uint32_t>(value); }
inline float FloatFromPattern(uint32_t pattern) { return std::bit_cast<float>(pattern); }

// ---- Timer ----
// The multimedia timer in milliseconds (wraps after about 49.7 days; take differences unsigned).
int GetTimer();
int ApiGetTimer();

// ---- Random numbers (the C runtime's generator, shared with everything that draws from it) ----
void SetRandomSeed(int seed);
void ApiSetRandomSeed(int seed);
// 0 to range inclusive; 0 for range <= 0.
int RandomNumber(int range);
int ApiRandomNumber(int range);
int ApiRandomNumberAlt(int range);

// ---- Maths in degrees ----
uint32_t CosDegrees(float angle);
uint32_t SinDegrees(float angle);
uint32_t TanDegrees(float angle);
uint32_t CoshDegrees(float value);
uint32_t SinhDegrees(float value);
uint32_t TanhDegrees(float value);
uint32_t AcosDegrees(float value);
uint32_t AsinDegrees(float value);
uint32_t AtanDegrees(float value);
uint32_t Atan2Degrees(float a, float b);
uint32_t SquareRoot(float value);
uint32_t Exponential(float value);
uint32_t AbsoluteValue(float value);
int64_t IntegerPart(float value);  // truncated towards zero

float ApiCosDegrees(float angle);
float ApiSinDegrees(float angle);
float ApiTanDegrees(float angle);
float ApiCoshDegrees(float value);
float ApiSinhDegrees(float value);
float ApiTanhDegrees(float value);
float ApiAcosDegrees(float value);
float ApiAsinDegrees(float value);
float ApiAtanDegrees(float value);
float ApiAtan2Degrees(float a, float b);
float ApiSquareRoot(float value);
float ApiExponential(float value);
float ApiAbsoluteValue(float value);
float ApiIntegerPart(float value);

float CosDegreesF(float angle);
float SinDegreesF(float angle);
float TanDegreesF(float angle);
float AcosDegreesF(float value);
float AsinDegreesF(float value);
float AtanDegreesF(float value);
float Atan2DegreesF(float a, float b);
float CoshDegreesF(float value);
float SinhDegreesF(float value);
float TanhDegreesF(float value);
float SquareRootF(float value);
float AbsoluteValueF(float value);
float IntegerPartF(float value);
float ExponentialF(float value);

// ---- Easing ----
// The angle brought into [0, 360).
uint32_t WrapValue(float angle);
// current + (destination - current) / speed, a speed below 1 taken as 1.
uint32_t CurveValue(float destination, float current, float speed);
// The same for angles, along the shorter arc; the result wrapped into [0, 360).
uint32_t CurveAngle(float destination, float current, float speed);
uint32_t NewXValue(float x, float angle, float distance);  // x + sin(angle) * distance
uint32_t NewYValue(float y, float angle, float distance);  // y - sin(angle) * distance
uint32_t NewZValue(float z, float angle, float distance);  // z + cos(angle) * distance

float ApiWrapValue(float angle);
float ApiCurveValue(float destination, float current, float speed);
float ApiCurveAngle(float destination, float current, float speed);
float ApiNewXValue(float x, float angle, float distance);
float ApiNewYValue(float y, float angle, float distance);
float ApiNewZValue(float z, float angle, float distance);

// ---- Waits (each keeps the window alive by pumping messages) ----
// Pumps until more than `ms` milliseconds have passed or the quit message arrives; returns the
// last pump's result (1 once the quit message has been seen).
int WaitMilliseconds(unsigned ms);
int SleepMilliseconds(unsigned ms);  // the same wait
int ApiWaitMilliseconds(unsigned ms);
int ApiSleepMilliseconds(unsigned ms);
// Waits for a key held now to be released, then for a key press; ends early on the quit
// message. Returns 1 when the quit message ended the wait, else 0.
int WaitForKey();
int ApiWaitForKey();
int ApiSuspendForKey();
// The same with the mouse buttons.
int WaitForMouse();
int ApiWaitForMouse();
int ApiSuspendForMouse();

// ---- Strings of the core ----
// Each returns a new string from CoreData::AllocOrFreeCallback and frees `previous` (may be
// null). The forwarders pass none and keep the new address; the caller owns it.
char* GetCommandLineString(char* previous);  // empty (not null) without a command line
char* GetDateString(char* previous);         // "MM/DD/YY"
char* GetTimeString(char* previous);         // "HH:MM:SS"
char* GetLastKeyString(char* previous);      // the last typed character, empty for none
char* ApiGetCommandLineString();
char* ApiGetCommandLineStringAlt();
char* ApiGetDateString();
char* ApiGetDateStringAlt();
char* ApiGetTimeString();
char* ApiGetTimeStringAlt();
char* ApiGetLastKeyString();
