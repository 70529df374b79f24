// The file slots: opening a file for reading or writing in slot 1 to 64, typed reads and writes
// of little-endian values and text lines, and closing.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/runtime_error.h"
#include "engine/services/file_api.h"
#include "engine/services/file_module.h"
#include "platform/win/files.h"

using namespace engine::services;
namespace win = platform::win;

namespace {

// The copy is a new[] block of strlen + 1 bytes, so the terminator comes along and whoever owns it
// must release it with delete[]. A slot's keptName is such a block: ApiOpenToRead stores it, and
// ApiCloseFile or a failed open frees it.
char* CopyOfName(const char* name) {
  const size_t length = std::strlen(name);
  char* copy = new char[length + 1];
  std::memcpy(copy, name, length + 1);
  return copy;
}

// Reads `count` (1 to 4) bytes; bytes that were not read count as 0.
uint32_t ReadValue(int number, int count) {
  FileSlot* slot = OpenSlot(number);
  if (!slot) return 0;
  // Zeroed first so that a short read still gives a defined value: when only the byte 0x34 is
  // left, a 2-byte read returns 0x0034.
  uint8_t bytes[4] = {};
  bool failed = false;
  ReadSlotBytes(*slot, bytes, size_t(count), &failed);
  if (failed) DiscardRunTimeError(kErrorFileRead);
  // The first byte is the lowest, so 78 56 34 12 gives 0x12345678 on a machine of either byte
  // order. Each byte is widened to uint32_t before its shift, because a promoted int shifted by 24
  // could run into the sign bit.
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

// The mirror of ReadValue: the value is split lowest byte first and the first `count` bytes go
// out. Higher bits are dropped without an error, so ApiWriteByte of 300 (0x12C) writes 0x2C.
void WriteValue(int number, uint32_t value, int count) {
  FileSlot* slot = OpenSlot(number);
  if (!slot) return;
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                            uint8_t(value >> 24)};
  if (!WriteSlotBytes(*slot, bytes, size_t(count))) DiscardRunTimeError(kErrorFileWrite);
}

}  // namespace

void ApiOpenToRead(int number, const char* name) {
  // The number indexes g_FileSlots directly, so the range test has to come before the slot is
  // touched.
  if (number < 1 || number > kFileSlotCount) return RunTimeError(kErrorFileSlotIllegal);
  FileSlot& slot = g_FileSlots[number];
  if (slot.handle) return RunTimeError(kErrorFileSlotOpen);
  char path[kFilePathSize];
  if (!CopyName(name, path)) return RunTimeError(kErrorFileMissing);
  ResolveMediaName(path);
  if (!IsReadableFile(path)) return RunTimeError(kErrorFileMissing);
  if (slot.keptName) return DiscardRunTimeError(kErrorFileReadOpen);

  // The path is built afresh from the caller's name, then resolved and decrypted. The kept name is
  // copied after DecryptMediaName because ApiCloseFile hands that same path to EncryptMediaName.
  CopyName(name, path);
  ResolveMediaName(path);
  DecryptMediaName(path);
  slot.keptName = CopyOfName(path);
  slot.endOfFile = 0;
  slot.handle = win::OpenFile(path, "rb");
  if (!slot.handle) {
    // A kept name without a handle would refuse every later open of the slot: let it go.
    delete[] slot.keptName;
    slot.keptName = nullptr;
    DiscardModuleError(kErrorFileReadOpen);
  }
}

void ApiOpenToWrite(int number, const char* name) {
  if (number < 1 || number > kFileSlotCount) return RunTimeError(kErrorFileSlotIllegal);
  FileSlot& slot = g_FileSlots[number];
  if (slot.handle) return DiscardRunTimeError(kErrorFileSlotOpen);
  char path[kFilePathSize];
  if (!CopyName(name, path)) return DiscardModuleError(kErrorFileWriteOpen);
  ResolveMediaName(path);
  if (win::FileExists(path) || win::FolderExists(path)) return DiscardRunTimeError(kErrorFileExists);
  // Created exclusively, so a file that appeared meanwhile is not replaced either.
  const std::string target = win::ResolvePath(name);
  // O_EXCL with O_CREAT makes the open fail if the name exists, and O_CLOEXEC keeps the descriptor
  // out of programs started later. The umask may take further bits off 0644.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  // On success the stream owns the descriptor and fclose ends both. When fdopen fails the
  // descriptor is still ours, hence the close below.
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!file) {
    if (fd >= 0) ::close(fd);
    return DiscardModuleError(kErrorFileWriteOpen);
  }
  slot.handle = file;
  slot.endOfFile = 0;
}

void ApiCloseFile(int number) {
  FileSlot* slot = OpenSlot(number);
  if (!slot) return;
  std::fclose(slot->handle);
  slot->handle = nullptr;
  slot->endOfFile = 0;
  // Slots opened for writing have no kept name and skip this. The stream is closed before the name
  // goes to EncryptMediaName, and keptName must end up null or ApiOpenToRead would refuse the
  // slot.
  if (slot->keptName) {
    char path[kFilePathSize];
    if (CopyName(slot->keptName, path)) EncryptMediaName(path);
    delete[] slot->keptName;
    slot->keptName = nullptr;
  }
}

int ApiFileOpen(int number) {
  return number >= 1 && number <= kFileSlotCount && g_FileSlots[number].handle ? 1 : 0;
}

int ApiFileEnd(int number) {
  // Opening and closing both reset endOfFile, so a closed slot answers 0 here, not 1.
  return number >= 1 && number <= kFileSlotCount && g_FileSlots[number].endOfFile == 1 ? 1 : 0;
}

// Bytes and words are zero-extended: 0xFF reads as 255, not -1. A long fills the whole int, so
// 0xFFFFFFFF does come back as -1.
int ApiReadByte(int slot) { return int(ReadValue(slot, 1)); }
int ApiReadWord(int slot) { return int(ReadValue(slot, 2)); }
int ApiReadLong(int slot) { return int(ReadValue(slot, 4)); }
float ApiReadFloat(int slot) {
  const uint32_t bits = ReadValue(slot, 4);
  float value = 0.0f;
  // memcpy moves the bit pattern without breaking the aliasing rules: 0x3F800000 becomes 1.0.
  std::memcpy(&value, &bits, 4);
  return value;
}

// The "Into" forms read first and store second, so a null pointer still moves the file position
// and the value is returned either way.
int ApiReadByteInto(int slot, uint8_t* value) {
  const int read = ApiReadByte(slot);
  if (value) *value = uint8_t(read);
  return read;
}
int ApiReadWordInto(int slot, uint16_t* value) {
  const int read = ApiReadWord(slot);
  if (value) *value = uint16_t(read);
  return read;
}
int ApiReadLongInto(int slot, int32_t* value) {
  const int read = ApiReadLong(slot);
  if (value) *value = read;
  return read;
}
int ApiReadLongIntoUnsigned(int slot, uint32_t* value) {
  const int read = ApiReadLong(slot);
  if (value) *value = uint32_t(read);
  return read;
}
float ApiReadFloatInto(int slot, float* value) {
  const float read = ApiReadFloat(slot);
  if (value) *value = read;
  return read;
}

char* ApiReadString(int number) {
  std::string line;
  FileSlot* slot = OpenSlot(number);
  if (!slot) return MakeResultString(line);
  for (;;) {
    uint8_t byte = 0;
    bool failed = false;
    // No byte means the end of the file or a failure. At the end the characters gathered so far
    // are returned, so a last line without a line break is not lost; after a failure the result is
    // empty.
    if (ReadSlotBytes(*slot, &byte, 1, &failed) == 0) {
      if (failed) {
        DiscardRunTimeError(kErrorFileRead);
        line.clear();
      }
      break;
    }
    // Tab and everything from 32 up, including bytes above 127, is text. Any other control byte
    // ends the line and is consumed with it.
    if (byte >= 32 || byte == 9) {
      // Characters beyond the limit are still read but not kept, so the next call starts on the
      // next line and not in the middle of this one.
      if (line.size() < size_t(kFileResultSize - 1)) line.push_back(char(byte));
      continue;
    }
    if (byte == 13) ReadSlotBytes(*slot, &byte, 1, &failed);  // the LF of a CR LF
    break;
  }
  return MakeResultString(line);
}

// Read and dropped in pieces, so a large count needs no large buffer.
void ApiSkipBytes(int number, int count) {
  FileSlot* slot = OpenSlot(number);
  if (!slot || count <= 0) return;
  uint8_t piece[65536];
  size_t left = size_t(count);
  while (left > 0) {
    bool failed = false;
    // A count of 100000 takes two reads, of 65536 and then 34464 bytes.
    const size_t want = std::min(left, sizeof piece);
    const size_t got = ReadSlotBytes(*slot, piece, want, &failed);
    if (failed) return DiscardRunTimeError(kErrorFileRead);
    left -= got;
    // A short read means the file has ended. Leaving here also stops the loop, which would spin
    // forever once `got` stays 0.
    if (got < want) {
      slot->endOfFile = 1;
      return;
    }
  }
}

void ApiWriteByte(int slot, int value) { WriteValue(slot, uint32_t(value), 1); }
void ApiWriteWord(int slot, int value) { WriteValue(slot, uint32_t(value), 2); }
void ApiWriteLong(int slot, int value) { WriteValue(slot, uint32_t(value), 4); }
void ApiWriteFloat(int slot, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  WriteValue(slot, bits, 4);
}

void ApiWriteString(int number, const char* text) {
  FileSlot* slot = OpenSlot(number);
  if (!slot) return;
  // Null or empty text writes no characters but still gets the line ending below, which gives a
  // blank line.
  if (text && *text && !WriteSlotBytes(*slot, text, std::strlen(text)))
    DiscardRunTimeError(kErrorFileWrite);
  if (!WriteSlotBytes(*slot, "\r\n", 2)) DiscardRunTimeError(kErrorFileWrite);
}
