// Array files. A string array is a text file of lines ended by CR LF, one per element. An array
// of another basic type is binary, 32-bit little-endian: type code, element count, then one
// record (index, element data) for each element, and -1 to end the records.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/core_strings.h"
#include "engine/core/media_hooks.h"
#include "engine/core/runtime_arrays.h"
#include "engine/core/runtime_error.h"
#include "platform/win/files.h"

namespace {
constexpr uint32_t kEndOfRecords = 0xFFFFFFFF;

void PutWord(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool GetWord(const std::vector<uint8_t>& in, size_t& at, uint32_t* value) {
  if (at > in.size() || in.size() - at < 4) return false;
  *value = uint32_t{in[at]} | uint32_t{in[at + 1]} << 8 | uint32_t{in[at + 2]} << 16 |
           uint32_t{in[at + 3]} << 24;
  at += 4;
  return true;
}

char* ElementText(const uint8_t* element) {
  char* text = nullptr;
  std::memcpy(&text, element, sizeof text);
  return text;
}

std::vector<uint8_t> StringArrayFile(ArrayAddress array) {
  std::vector<uint8_t> out;
  const ArrayHeader& h = *GetArrayHeader(array);
  for (int i = 0; i < h.Count; ++i) {
    if (!array[i]) continue;
    if (const char* text = ElementText(array[i])) out.insert(out.end(), text, text + std::strlen(text));
    out.push_back('\r');
    out.push_back('\n');
  }
  return out;
}

std::vector<uint8_t> BinaryArrayFile(ArrayAddress array) {
  std::vector<uint8_t> out;
  const ArrayHeader& h = *GetArrayHeader(array);
  PutWord(out, static_cast<uint32_t>(h.TypeCode));
  PutWord(out, static_cast<uint32_t>(h.Count));
  for (int i = 0; i < h.Count; ++i) {
    if (!array[i]) continue;
    PutWord(out, static_cast<uint32_t>(i));
    out.insert(out.end(), array[i], array[i] + h.ElementSize);
  }
  PutWord(out, kEndOfRecords);
  return out;
}

// Each line replaces the text of the next element, from element 0; lines end at CR LF, and the
// text at its first zero byte.
void LoadStringLines(const std::vector<uint8_t>& file, ArrayAddress array) {
  const ArrayHeader& h = *GetArrayHeader(array);
  const size_t end = std::find(file.begin(), file.end(), uint8_t{0}) - file.begin();
  size_t at = 0;
  for (int element = 0; element < h.Count && at < end; ++element) {
    size_t lineEnd = at;
    while (lineEnd < end && !(file[lineEnd] == '\r' && lineEnd + 1 < end && file[lineEnd + 1] == '\n'))
      ++lineEnd;
    const std::string line(file.begin() + at, file.begin() + lineEnd);
    at = lineEnd < end ? lineEnd + 2 : end;
    if (!array[element]) continue;
    FreeCoreBlock(ElementText(array[element]));
    char* text = NewCoreString(line.c_str());
    std::memcpy(array[element], &text, sizeof text);
  }
}

// The records are checked whole before anything changes: a file cut short is refused.
bool LoadBinaryRecords(const std::vector<uint8_t>& file, ArrayAddress array) {
  const ArrayHeader& h = *GetArrayHeader(array);
  size_t at = 0;
  uint32_t type = 0, count = 0;
  if (!GetWord(file, at, &type) || !GetWord(file, at, &count)) return false;
  if (type != static_cast<uint32_t>(h.TypeCode) || count != static_cast<uint32_t>(h.Count))
    return true;  // another array's file: nothing to load, nothing to report
  struct Record { uint32_t index; size_t data; };
  std::vector<Record> records;
  const size_t size = static_cast<size_t>(h.ElementSize);
  for (;;) {
    uint32_t index = 0;
    if (!GetWord(file, at, &index)) return false;
    if (index == kEndOfRecords || index >= count) break;  // an index outside the array ends them
    if (file.size() - at < size) return false;
    records.push_back({index, at});
    at += size;
  }
  for (int i = 0; i < h.Count; ++i)
    if (array[i]) std::memset(array[i], 0, size);
  for (const Record& r : records)
    if (array[r.index]) std::memcpy(array[r.index], file.data() + r.data, size);
  return true;
}
}  // namespace

void SaveArray(const char* fileName, ArrayAddress array) {
  if (!array) return;
  const ArrayHeader& h = *GetArrayHeader(array);
  if (h.TypeCode < 0 || h.TypeCode > kLastBasicTypeCode) {
    RunTimeError(kErrorArrayTypeNotSavable);
    return;
  }
  const std::vector<uint8_t> file =
      h.TypeCode == kStringTypeCode ? StringArrayFile(array) : BinaryArrayFile(array);
  std::FILE* out = fileName ? platform::win::OpenFile(fileName, "wb") : nullptr;
  if (!out) {
    RunTimeError(kErrorArrayFileCreate);
    return;
  }
  // A write that fails is reported like a file that cannot be made, not taken for success.
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  if (std::fclose(out) != 0 || !written) RunTimeError(kErrorArrayFileCreate);
}

void LoadArray(const char* fileName, ArrayAddress array) {
  if (!array) return;
  const ArrayHeader& h = *GetArrayHeader(array);
  if (h.TypeCode < 0 || h.TypeCode > kLastBasicTypeCode) {
    RunTimeError(kErrorArrayTypeNotSavable);
    return;
  }
  std::vector<uint8_t> file;
  if (!fileName || !platform::win::ReadWholeFile(fileName, file)) {
    RunTimeError(kErrorArrayFileOpen);
    return;
  }
  if (h.TypeCode == kStringTypeCode) {
    LoadStringLines(file, array);
  } else if (!LoadBinaryRecords(file, array)) {
    RunTimeError(kErrorArrayFileOpen);  // cut short: refused, the array unchanged
  }
}

void LoadArrayFromMedia(const char* fileName, ArrayAddress array) {
  char path[kRootFolderSize] = {};
  // A name that does not fit is refused rather than cut to the name of another file.
  if (!fileName || std::strlen(fileName) >= sizeof path) {
    if (array) RunTimeError(kErrorArrayFileOpen);
    return;
  }
  std::strcpy(path, fileName);
  ResolveMediaPath(path);
  DecryptMediaFile(path);
  LoadArray(path, array);
  EncryptMediaFile(path);
}
