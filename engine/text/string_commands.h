// The engine's string functions, carried by the text module: character codes, binary and
// hexadecimal forms, parts of strings, case changes, conversions between numbers and strings,
// searching, comparison and tokens.
//
// A command that returns a string returns a new one from the text module's copy of
// CoreData::AllocOrFreeCallback; the caller owns it and frees it through the same callback
// (size 0). Most build their result in the module's one work buffer, which all share.
#pragma once

#include <cstdint>

// ---- The work buffer ----
// Makes the work buffer hold at least `size` bytes: a new, zero-filled one of size + 1 bytes
// when it is missing or smaller.
void EnsureTextWorkBuffer(unsigned size);
void EnsureTextWorkBufferForString(const char* text);
char* ReturnWorkBufferString();         // a new copy of the work string; null without a buffer
char* NewStringCopy(const char* text);  // error 101 when no memory is given

// ---- Commands ----
int GetAsciiCode(const char* text);     // the first byte, 0 to 255; 0 for null
char* MakeBinaryString(int value);      // "%" then 32 digits, bit 31 first
char* MakeCharacterString(int code);    // the low byte as a character; empty for 0
char* MakeHexString(int value);         // "%X"
char* GetLeftString(const char* text, int n);
int GetStringLength(const char* text);
char* MakeLowerString(const char* text);
char* GetMidCharacter(const char* text, unsigned position);  // 1-based; empty outside
char* GetRightString(const char* text, int n);
char* FloatToString(float value);       // "%.12g"
char* IntegerToString(int value);       // "%d"
char* MakeUpperString(const char* text);
uint32_t StringToFloat(const char* text);  // a float's pattern
int64_t StringToInteger64(const char* text);
char* DoubleToString(double value);     // "%.16g"
char* MakeSpaceString(int n);           // n spaces; empty for a negative n
// Appends source and its terminator to destination in place (the caller provides the room);
// returns the bytes appended.
int AppendString(char* destination, const char* source);
char* ReverseString(char* text);        // in place
// 1-based positions; 0 when the character or text does not occur. An empty character text
// finds the terminator (length + 1); an empty search text is found at 1.
int FindFirstChar(const char* source, const char* characterText);
int FindLastChar(const char* source, const char* characterText);
int FindSubString(const char* source, const char* text);
int CompareStrings(const char* a, const char* b);  // 1 when equal byte for byte
// The standard tokenizer: writes a terminator into `source` after the token and remembers the
// place for GetNextToken. Each returns a new string, empty when there is no (more) token.
char* GetFirstToken(char* source, const char* delimiters);
char* GetNextToken(const char* delimiters);

// ---- Public forwarders ----
int ApiGetAsciiCode(const char* text);
char* ApiMakeBinaryString(int value);
char* ApiMakeCharacterString(int code);
char* ApiMakeHexString(int value);
char* ApiGetLeftString(const char* text, int n);
int ApiGetStringLength(const char* text);
char* ApiMakeLowerString(const char* text);
char* ApiGetMidCharacter(const char* text, unsigned position);
char* ApiGetRightString(const char* text, int n);
char* ApiFloatToString(float value);
char* ApiIntegerToString(int value);
char* ApiMakeUpperString(const char* text);
float ApiStringToFloat(const char* text);
float ApiStringToReal(const char* text);
int64_t ApiStringToInteger64(const char* text);
char* ApiDoubleToString(double value);
char* ApiMakeSpaceString(int n);
int ApiAppendString(char* destination, const char* source);
char* ApiReverseString(char* text);
int ApiFindFirstChar(const char* source, const char* characterText);
int ApiFindLastChar(const char* source, const char* characterText);
int ApiFindSubString(const char* source, const char* text);
int ApiCompareStrings(const char* a, const char* b);
char* ApiGetFirstToken(char* source, const char* delimiters);
char* ApiGetNextToken(const char* delimiters);
