// DATA items: the compiled program's table of constants, read one item after another.
#include <cstring>

#include "engine/core/core_strings.h"
#include "engine/core/runtime_operators.h"

namespace {
const uint8_t* g_DataStart = nullptr;
const uint8_t* g_DataEnd = nullptr;
uintptr_t g_DataPosition = 0;  // an address, kept as a number: reads may run past the end

// The item at the read position, or null when the position is outside the table; the position
// moves on by one item either way.
const uint8_t* TakeItem() {
  const uintptr_t at = g_DataPosition;
  g_DataPosition += kDataItemSize;
  const uintptr_t start = reinterpret_cast<uintptr_t>(g_DataStart);
  const uintptr_t end = reinterpret_cast<uintptr_t>(g_DataEnd);
  if (!g_DataStart || at < start || at >= end || end - at < kDataItemSize) return nullptr;
  return reinterpret_cast<const uint8_t*>(at);
}

bool TakeNumber(double* value) {
  const uint8_t* item = TakeItem();
  if (!item || item[0] != kDataItemNumber) return false;
  std::memcpy(value, item + 2, sizeof *value);
  return true;
}

int64_t TakeInteger() {
  double value = 0.0;
  return TakeNumber(&value) ? TruncateTowardsZero(value) : 0;
}
}  // namespace

void WriteNumberDataItem(uint8_t* item, double value) {
  std::memset(item, 0, kDataItemSize);
  item[0] = kDataItemNumber;
  std::memcpy(item + 2, &value, sizeof value);
}

void WriteStringDataItem(uint8_t* item, const char* text) {
  static_assert(sizeof text <= kDataItemSize - 2, "the text's address must fit the item");
  std::memset(item, 0, kDataItemSize);
  item[0] = kDataItemString;
  std::memcpy(item + 2, &text, sizeof text);
}

void SetDataPointers(const uint8_t* start, const uint8_t* end) {
  g_DataStart = start;
  g_DataEnd = end;
  g_DataPosition = reinterpret_cast<uintptr_t>(start);
}

void RestoreData() { g_DataPosition = reinterpret_cast<uintptr_t>(g_DataStart); }

void RestoreDataAt(const uint8_t* item) {
  g_DataPosition = reinterpret_cast<uintptr_t>(item ? item : g_DataStart);
}

int64_t ReadDataInteger() { return TakeInteger(); }
int64_t ReadDataByte() { return TakeInteger(); }
int64_t ReadDataWord() { return TakeInteger(); }
int64_t ReadDataDword() { return TakeInteger(); }
int64_t ReadDataDoubleInteger() { return TakeInteger(); }

uint32_t ReadDataFloat() {
  double value = 0.0;
  const float result = TakeNumber(&value) ? static_cast<float>(value) : 0.0f;
  uint32_t pattern = 0;
  std::memcpy(&pattern, &result, sizeof pattern);
  return pattern;
}

double ReadDataDouble() {
  double value = 0.0;
  return TakeNumber(&value) ? value : 0.0;
}

char* ReadDataString(char* previous) {
  FreeCoreBlock(previous);
  const uint8_t* item = TakeItem();
  const char* text = nullptr;
  if (item && item[0] == kDataItemString) std::memcpy(&text, item + 2, sizeof text);
  return NewCoreString(text);
}
