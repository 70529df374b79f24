/*
 * Checks the registry calls against the file they keep, korvex/registry.reg below a configuration
 * folder. The fixture names a fresh folder in an environment variable, and forked children inherit
 * it, so what one process writes another can read. WriteValue and ReadDword open and close the key
 * around each access, so no handle lasts from one step to the next. The other tests cover error
 * codes, name limits and damaged lines in the file.
 */
#include "platform/win/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pw = platform::win;

namespace {

// Each test gets its own configuration folder, so tests running side by side never share.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvex-reg-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    // The value is copied into saved_ below because setenv may invalidate the pointer getenv
    // returned.
    const char* old = std::getenv("KORVEX_TEST_CONFIG_HOME");
    saved_ = old ? old : "";
    ::setenv("KORVEX_TEST_CONFIG_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_.empty())
      ::unsetenv("KORVEX_TEST_CONFIG_HOME");
    else
      ::setenv("KORVEX_TEST_CONFIG_HOME", saved_.c_str(), 1);
    std::filesystem::remove_all(home_);
  }
  std::string home_, saved_;
};

// The engine's write path: create with class "Num", reopen for writing when it existed.
void WriteValue(const char* path, const char* name, uint32_t type, const void* data,
                uint32_t size) {
  // A failed ASSERT leaves only this helper, not the test that called it.
  pw::RegKey* key = nullptr;
  uint32_t disposition = 0;
  ASSERT_EQ(
      pw::RegCreateKey(pw::kHkeyLocalMachine, path, "Num", pw::kKeyAllAccess, &key, &disposition),
      pw::kErrorSuccess);
  // The key may have been there already; then the first handle is closed before a second is opened
  // with write access, so one handle is left to close at the end.
  if (disposition == pw::kRegOpenedExistingKey) {
    pw::RegCloseKey(key);
    ASSERT_EQ(pw::RegOpenKey(pw::kHkeyLocalMachine, path, pw::kKeyWrite, &key), pw::kErrorSuccess);
  }
  EXPECT_EQ(pw::RegSetValue(key, name, type, data, size), pw::kErrorSuccess);
  pw::RegCloseKey(key);
}

// Gives -1 when the key or the value is missing, so a stored -1 could not be told from a failure.
int ReadDword(const char* path, const char* name) {
  pw::RegKey* key = nullptr;
  if (pw::RegOpenKey(pw::kHkeyLocalMachine, path, pw::kKeyRead, &key) != pw::kErrorSuccess)
    return -1;
  int32_t value = -1;
  // The size goes in as the buffer's capacity and comes back as the value's length.
  uint32_t size = 4, type = 0;
  if (pw::RegQueryValue(key, name, &type, &value, &size) != pw::kErrorSuccess) value = -1;
  pw::RegCloseKey(key);
  return value;
}

// Runs `body` in a child process; true when it exited 0.
template <typename Body>
bool InChild(Body body) {
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and stream buffers inherited from the parent, which would
  // otherwise run or be flushed twice.
  if (pid == 0) _exit(body() ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST_F(RegistryTest, RoundTripAcrossTwoProcesses) {
  ASSERT_TRUE(InChild([] {
    const int32_t score = 4711;
    WriteValue("Software\\Korvex\\Game", "HighScore", pw::kRegDword, &score, 4);
    // The text is 13 bytes and the terminator makes 14. Quotes, a percent sign and a byte above
    // 127 check that the text file brings back such characters unchanged.
    WriteValue("Software\\Korvex\\Game", "Player", pw::kRegSz, "Ann \xE9 \"x\" %20", 14);
    // Failures recorded in the child never reach the parent's test result, so they travel back as
    // the exit code.
    return !testing::Test::HasFailure();
  }));
  // Read here, with other case and separators.
  EXPECT_EQ(ReadDword("SOFTWARE/korvex\\GAME", "highscore"), 4711);
  pw::RegKey* key = nullptr;
  ASSERT_EQ(pw::RegOpenKey(pw::kHkeyLocalMachine, "software\\korvex\\game", pw::kKeyRead, &key),
            pw::kErrorSuccess);
  EXPECT_EQ(pw::RegGetKeyClass(key), "Num");
  uint32_t type = 0, size = 0;
  // Without a buffer the call reports just the type and the length, and that length then serves as
  // the capacity for the real read.
  ASSERT_EQ(pw::RegQueryValue(key, "PLAYER", &type, nullptr, &size), pw::kErrorSuccess);
  EXPECT_EQ(type, pw::kRegSz);
  ASSERT_EQ(size, 14u);  // the terminator counts
  char text[256] = {};
  EXPECT_EQ(pw::RegQueryValue(key, "Player", &type, text, &size), pw::kErrorSuccess);
  EXPECT_STREQ(text, "Ann \xE9 \"x\" %20");
  pw::RegCloseKey(key);

  // And back: this process writes over the value, a child reads it.
  const int32_t better = 9000;
  // Written as HIGHSCORE and read back as HighScore: both spellings name one value.
  WriteValue("Software\\Korvex\\Game", "HIGHSCORE", pw::kRegDword, &better, 4);
  EXPECT_TRUE(InChild([] { return ReadDword("Software\\Korvex\\Game", "HighScore") == 9000; }));
  EXPECT_TRUE(std::filesystem::exists(home_ + "/korvex/registry.reg"));
}

TEST_F(RegistryTest, MissingKeysValuesAndSmallBuffers) {
  EXPECT_EQ(ReadDword("Software\\Nothing", "x"), -1);
  pw::RegKey* key = nullptr;
  uint32_t disposition = 0;
  ASSERT_EQ(pw::RegCreateKey(pw::kHkeyLocalMachine, "Software\\A\\B", "Num", pw::kKeyAllAccess,
                             &key, &disposition),
            pw::kErrorSuccess);
  EXPECT_EQ(disposition, pw::kRegCreatedNewKey);
  uint32_t size = 4;
  int32_t value = 0;
  EXPECT_EQ(pw::RegQueryValue(key, "missing", nullptr, &value, &size), pw::kErrorFileNotFound);
  // Nine letters and the terminator make 10 bytes.
  EXPECT_EQ(pw::RegSetValue(key, "s", pw::kRegSz, "long text", 10), pw::kErrorSuccess);
  size = 4;
  // Four bytes are too few, so the call fails but sets size to the 10 needed, and the caller can
  // retry with a larger buffer.
  EXPECT_EQ(pw::RegQueryValue(key, "s", nullptr, &value, &size), pw::kErrorMoreData);
  EXPECT_EQ(size, 10u);
  pw::RegCloseKey(key);
  // The parent came into being with the key; a read-only handle refuses writes.
  ASSERT_EQ(pw::RegOpenKey(pw::kHkeyLocalMachine, "software\\a", pw::kKeyRead, &key),
            pw::kErrorSuccess);
  EXPECT_EQ(pw::RegSetValue(key, "x", pw::kRegDword, &value, 4), pw::kErrorAccessDenied);
  pw::RegCloseKey(key);
  ASSERT_EQ(pw::RegCreateKey(pw::kHkeyLocalMachine, "SOFTWARE\\a\\b", nullptr, pw::kKeyAllAccess,
                             &key, &disposition),
            pw::kErrorSuccess);
  EXPECT_EQ(disposition, pw::kRegOpenedExistingKey);
  pw::RegCloseKey(key);
  // Deleting a key takes its subkeys along, so B below it is gone in the next check.
  EXPECT_EQ(pw::RegDeleteKey(pw::kHkeyLocalMachine, "Software\\A"), pw::kErrorSuccess);
  EXPECT_EQ(pw::RegOpenKey(pw::kHkeyLocalMachine, "Software\\A\\B", pw::kKeyRead, &key),
            pw::kErrorFileNotFound);
  // An unknown root is reported as a bad handle, not as a missing key.
  EXPECT_EQ(pw::RegOpenKey(0x1234, "Software", pw::kKeyRead, &key), pw::kErrorInvalidHandle);
}

TEST_F(RegistryTest, NamesOf255CharactersAreRefused) {
  // The first part with its separator is 9 characters, and 9 + 245 = 254, the longest path
  // accepted. One more is refused although no single part is that long, so the limit applies to
  // the whole path.
  const std::string path254 = "Software\\" + std::string(245, 'k');
  const std::string path255 = path254 + "k";
  const int32_t one = 1;
  WriteValue(path254.c_str(), std::string(254, 'v').c_str(), pw::kRegDword, &one, 4);
  EXPECT_EQ(ReadDword(path254.c_str(), std::string(254, 'V').c_str()), 1);
  pw::RegKey* key = nullptr;
  uint32_t disposition = 0;
  EXPECT_EQ(pw::RegCreateKey(pw::kHkeyLocalMachine, path255.c_str(), "Num", pw::kKeyAllAccess, &key,
                             &disposition),
            pw::kErrorInvalidParameter);
  EXPECT_EQ(key, nullptr);
  ASSERT_EQ(pw::RegOpenKey(pw::kHkeyLocalMachine, path254.c_str(), pw::kKeyAllAccess, &key),
            pw::kErrorSuccess);
  // Value names have the same limit: 254 characters were stored above, 255 are refused.
  EXPECT_EQ(pw::RegSetValue(key, std::string(255, 'v').c_str(), pw::kRegDword, &one, 4),
            pw::kErrorInvalidParameter);
  pw::RegCloseKey(key);
}

TEST_F(RegistryTest, DamagedStoreLinesAreSkipped) {
  const int32_t seven = 7;
  WriteValue("Software\\K", "good", pw::kRegDword, &seven, 4);
  {
    // Opened for appending, so the good value written before stays in the file ahead of the
    // damaged lines.
    std::FILE* file = std::fopen((home_ + "/korvex/registry.reg").c_str(), "a");
    std::fputs("value =bad 4 zz\nkey =broken%\ngarbage line\nvalue =x 1 00\n", file);
    std::fclose(file);
  }
  EXPECT_EQ(ReadDword("Software\\K", "good"), 7);
  // A line with unreadable data is dropped whole and leaves no value behind.
  EXPECT_EQ(ReadDword("Software\\K", "bad"), -1);
}
