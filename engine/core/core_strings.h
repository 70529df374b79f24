// Strings and blocks that the core's commands hand to the program: all of them come from
// CoreData::AllocOrFreeCallback (the core's own allocator when none is set), so the program
// frees every one the same way.
#pragma once

#include <cstddef>

// A new block of `size` bytes (null for size <= 0 or when no memory is given).
char* AllocateCoreBlock(size_t size);
// Frees a block of AllocateCoreBlock; null is ignored.
void FreeCoreBlock(char* block);
// A new copy of `text` (an empty string for null).
char* NewCoreString(const char* text);
// A new zero-filled string of `size` bytes holding `text` cut to size - 1 characters.
char* NewCoreStringOfSize(size_t size, const char* text);
// The longest decimal number at the start of the text (blanks, sign, digits, fraction,
// exponent) as a float, 0 for none; hexadecimal forms and "inf" or "nan" are no decimal numbers
// here. The string commands and the console's line input read numbers by it.
float DecimalValue(const char* text);
