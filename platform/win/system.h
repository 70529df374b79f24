// Small system services: message boxes, the screen saver switch, COM start-up, system colours
// and the OS version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace platform::win {

struct Window;

// MessageBox type bits (low nibble: buttons; 0x300: default button) and answers.
constexpr uint32_t kMbOk = 0x0, kMbOkCancel = 0x1, kMbAbortRetryIgnore = 0x2, kMbYesNoCancel = 0x3,
                   kMbYesNo = 0x4, kMbRetryCancel = 0x5, kMbIconError = 0x10,
                   kMbIconQuestion = 0x20, kMbIconWarning = 0x30, kMbIconInformation = 0x40,
                   kMbDefButton2 = 0x100, kMbDefButton3 = 0x200, kMbSystemModal = 0x1000,
                   kMbTopMost = 0x40000;
constexpr int kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6,
              kIdNo = 7;

// Writes "caption: text" as one line on standard error and returns the default button's answer
// (no dialog: the engine must never block on a hidden or headless display).
int MessageBox(Window* owner, const char* text, const char* caption, uint32_t type);

// The screen saver switch (SPI_SETSCREENSAVEACTIVE). The state found at the first call is put
// back when the program exits.
void SetScreenSaverActive(bool active);
bool GetScreenSaverActive();

// COM start-up and shut-down: nothing to do here; both succeed (S_OK = 0).
constexpr int32_t kSOk = 0;
int32_t CoInitialize();
void CoUninitialize();

// System colours (COLOR_... indexes 0..30) as 0x00BBGGRR, starting from the classic scheme.
constexpr int kColorScrollbar = 0, kColorBackground = 1, kColorWindow = 5, kColorWindowText = 8,
              kColorBtnFace = 15, kColorCount = 31;
uint32_t GetSysColor(int index);  // 0 for an index out of range
bool SetSysColors(int count, const int* indexes, const uint32_t* colors);

// The OS version this layer presents: Windows XP (5.1), so "Vista or later" tests are false.
struct OsVersion {
  uint32_t major = 5, minor = 1, build = 2600;
};
OsVersion GetOsVersion();
bool IsVistaOrLater();

// Bytes in memory fresh from calloc, which the copies below fill without touching the pages the
// source holds only zeros in: a huge block that holds little stays cheap as it is passed along.
class ZeroedBytes {
 public:
  ZeroedBytes() = default;
  // `count` zero bytes (at least one byte is taken, so an empty one still has an address);
  // throws std::bad_alloc when the memory cannot be had.
  explicit ZeroedBytes(size_t count);
  uint8_t* data() { return memory_.get(); }
  const uint8_t* data() const { return memory_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Counts only the first `count` bytes from now on (at most the size).
  void Shorten(size_t count) { size_ = count < size_ ? count : size_; }
  void Clear() {
    memory_.reset();
    size_ = 0;
  }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> memory_;
  size_t size_ = 0;
};

// Copies `count` bytes of heap memory into memory that is already zero (fresh from calloc),
// leaving out the source's pages that hold only zeros (never written, or only read): a huge
// block that holds little costs only its written pages, not a touch of every page on both sides.
void CopyHeapIntoZeroed(uint8_t* to, const uint8_t* from, size_t count);
// The same into memory that may hold anything: where the source's page holds only zeros, the
// destination's page is cleared only when it is not zero already, so memory fresh from calloc
// stays untouched there.
void CopyHeapSparsely(uint8_t* to, const uint8_t* from, size_t count);

}  // namespace platform::win
