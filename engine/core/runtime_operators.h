// Runtime routines that compiled scripts call for DATA items (read in order, with RESTORE) and
// for the operators and type conversions the compiler does not emit inline.
//
// The language's types and how they travel here: integer int32_t, float (arguments float,
// results the float's 32-bit pattern, as every float-returning command), string char* (a heap
// string from the core's allocation callback, may be null), boolean and byte uint8_t, word
// uint16_t, dword uint32_t, double integer int64_t, double float double.
#pragma once

#include <cstddef>
#include <cstdint>

// Truncation towards zero; NaN and values beyond 64 bits give the lowest integer (as the
// processor's conversion does) instead of undefined behaviour.
int64_t TruncateTowardsZero(double value);
// To 32 bits as the processor truncates: NaN and values past the range give INT32_MIN.
int32_t TruncateToInt32(double value);

// ---- DATA items ----
// The compiled program's table of 10-byte items: a kind byte (1 number, 2 string), a spare
// byte, then 8 bytes holding a double for a number or the address of the text for a string.
constexpr size_t kDataItemSize = 10;
constexpr uint8_t kDataItemNumber = 1;
constexpr uint8_t kDataItemString = 2;
// Item writers for whoever builds a table (the compiler's output, tests).
void WriteNumberDataItem(uint8_t* item, double value);
void WriteStringDataItem(uint8_t* item, const char* text);

void SetDataPointers(const uint8_t* start, const uint8_t* end);  // reading starts at start
void RestoreData();
void RestoreDataAt(const uint8_t* item);  // null: the start
// Each read takes one item and moves on by one, also when the item is of the other kind or the
// position is outside the table (which read 0 or an empty string).
int64_t ReadDataInteger();  // the number truncated towards zero
int64_t ReadDataByte();     // the readers of the other integer types: the caller keeps the
int64_t ReadDataWord();     // part its type needs
int64_t ReadDataDword();
int64_t ReadDataDoubleInteger();
uint32_t ReadDataFloat();
double ReadDataDouble();
char* ReadDataString(char* previous);  // frees previous; a new copy, empty for a number

// ---- Dword comparisons (1 true, 0 false) ----
int DwordEqual(uint32_t a, uint32_t b);
int DwordGreater(uint32_t a, uint32_t b);
int DwordLess(uint32_t a, uint32_t b);
int DwordNotEqual(uint32_t a, uint32_t b);
int DwordGreaterOrEqual(uint32_t a, uint32_t b);
int DwordLessOrEqual(uint32_t a, uint32_t b);

// ---- Integer powers ----
int64_t IntegerPower(int32_t a, int32_t b);  // pow over doubles, truncated to 64 bits
uint8_t BytePower(uint8_t a, uint8_t b);     // the low 8, 16 or 32 bits of pow over the
uint16_t WordPower(uint16_t a, uint16_t b);  // unsigned values
uint32_t DwordPower(uint32_t a, uint32_t b);

// ---- Float arithmetic and comparisons ----
uint32_t FloatMultiply(float a, float b);
uint32_t FloatAdd(float a, float b);
uint32_t FloatSubtract(float a, float b);
uint32_t FloatDivide(float a, float b);  // 0 for a divisor of 0
uint32_t FloatModulo(float a, float b);  // the floating remainder; 0 for a divisor of 0
uint32_t FloatPower(float a, float b);
int FloatEqual(float a, float b);
int FloatGreater(float a, float b);
int FloatLess(float a, float b);
int FloatNotEqual(float a, float b);
int FloatGreaterOrEqual(float a, float b);
int FloatLessOrEqual(float a, float b);

// ---- Strings ----
// Equal and not equal take a null string as empty. The orderings compare unsigned bytes (a
// string that ends first is the smaller) when both exist, and otherwise are 1 only for two nulls.
int StringEqual(const char* a, const char* b);
int StringNotEqual(const char* a, const char* b);
int StringGreater(const char* a, const char* b);
int StringLess(const char* a, const char* b);
int StringGreaterOrEqual(const char* a, const char* b);
int StringLessOrEqual(const char* a, const char* b);
// A new copy of source (null for null); frees the old target.
char* StringAssign(char* oldTarget, const char* source);
// A new string of a then b (a null operand adds nothing); frees the old target.
char* StringConcatenate(char* oldTarget, const char* a, const char* b);
int FreeStringValue(char* text);     // frees it; 0
int FreeStringValueAlt(char* text);  // the same

// ---- Double float ----
double DoublePower(double a, double b);  // pow, passed through a 32-bit float
double DoubleSubtract(double a, double b);
int DoubleEqual(double a, double b);
int DoubleGreater(double a, double b);
int DoubleLess(double a, double b);
int DoubleNotEqual(double a, double b);
int DoubleGreaterOrEqual(double a, double b);
int DoubleLessOrEqual(double a, double b);

// ---- Double integer (wrapping on overflow) ----
int64_t Integer64Multiply(int64_t a, int64_t b);
int64_t Integer64Divide(int64_t a, int64_t b);  // 0 for a divisor of 0
int64_t Integer64Add(int64_t a, int64_t b);
int64_t Integer64Subtract(int64_t a, int64_t b);
int64_t Integer64Power(int64_t a, int64_t b);   // pow over doubles, truncated
int Integer64Equal(int64_t a, int64_t b);
int Integer64Greater(int64_t a, int64_t b);
int Integer64Less(int64_t a, int64_t b);
int Integer64NotEqual(int64_t a, int64_t b);
int Integer64GreaterOrEqual(int64_t a, int64_t b);
int Integer64LessOrEqual(int64_t a, int64_t b);

// ---- Conversions ----
// Real to integer types truncates towards zero, then keeps the low 8 bits (byte, boolean),
// 16 (word) or 32 (integer); real to dword keeps the low 32 bits below 2^32 and gives
// 0xFFFFFFFF above. Unsigned types widen with zeros, integer with its sign.
uint32_t IntegerToFloat(int32_t v);
uint8_t IntegerToBoolean(int32_t v);
uint8_t IntegerToByte(int32_t v);
uint16_t IntegerToWord(int32_t v);
uint32_t IntegerToDword(int32_t v);
int64_t IntegerToDoubleInteger(int32_t v);
double IntegerToDoubleFloat(int32_t v);

int32_t FloatToInteger(float v);
uint8_t FloatToBoolean(float v);
uint8_t FloatToByte(float v);
uint16_t FloatToWord(float v);
uint32_t FloatToDword(float v);
int64_t FloatToDoubleInteger(float v);
double FloatToDoubleFloat(float v);

int32_t BooleanToInteger(uint8_t v);
uint32_t BooleanToFloat(uint8_t v);
uint8_t BooleanToByte(uint8_t v);
uint16_t BooleanToWord(uint8_t v);
uint32_t BooleanToDword(uint8_t v);
int64_t BooleanToDoubleInteger(uint8_t v);
double BooleanToDoubleFloat(uint8_t v);

int32_t ByteToInteger(uint8_t v);
uint32_t ByteToFloat(uint8_t v);
uint8_t ByteToBoolean(uint8_t v);
uint16_t ByteToWord(uint8_t v);
uint32_t ByteToDword(uint8_t v);
int64_t ByteToDoubleInteger(uint8_t v);
double ByteToDoubleFloat(uint8_t v);

int32_t WordToInteger(uint16_t v);
uint32_t WordToFloat(uint16_t v);
uint8_t WordToBoolean(uint16_t v);
uint8_t WordToByte(uint16_t v);
uint32_t WordToDword(uint16_t v);
int64_t WordToDoubleInteger(uint16_t v);
double WordToDoubleFloat(uint16_t v);

int32_t DwordToInteger(uint32_t v);
uint32_t DwordToFloat(uint32_t v);
uint8_t DwordToBoolean(uint32_t v);
uint8_t DwordToByte(uint32_t v);
uint16_t DwordToWord(uint32_t v);
int64_t DwordToDoubleInteger(uint32_t v);
double DwordToDoubleFloat(uint32_t v);

int32_t DoubleIntegerToInteger(int64_t v);
uint32_t DoubleIntegerToFloat(int64_t v);
uint8_t DoubleIntegerToBoolean(int64_t v);
uint8_t DoubleIntegerToByte(int64_t v);
uint16_t DoubleIntegerToWord(int64_t v);
uint32_t DoubleIntegerToDword(int64_t v);
double DoubleIntegerToDoubleFloat(int64_t v);

int32_t DoubleFloatToInteger(double v);
uint32_t DoubleFloatToFloat(double v);
uint8_t DoubleFloatToBoolean(double v);
uint8_t DoubleFloatToByte(double v);
uint16_t DoubleFloatToWord(double v);
uint32_t DoubleFloatToDword(double v);
int64_t DoubleFloatToDoubleInteger(double v);
