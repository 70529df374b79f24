// Clipboard and registry commands: what they store, what they refuse, and the strings they
// hand back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/input/input_module.h"
#include "engine/input/input_state.h"
#include "platform/win/clipboard.h"
#include "platform/win/registry.h"
#include "platform/win/window.h"
#include "tests/support/new_strings.h"
#include "tests/support/private_display.h"

namespace pw = platform::win;

namespace {

using korvex_test::AllocWithNew;
using korvex_test::TakeString;

// Exercises the registry and clipboard commands by writing a value through one and reading it back
// through another. SetUp points the configuration directory at a per-process temporary folder and
// installs AllocWithNew in g_InputAllocOrFree, the hook that has to be set before a command hands
// back a string for TakeString. The clipboard test also needs a display and video started before
// its first write.
class ClipboardRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() / ("korvex-input-registry-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    ::setenv("KORVEX_TEST_CONFIG_HOME", home_.c_str(), 1);
    g_InputAllocOrFree = AllocWithNew;
  }
  void TearDown() override {
    g_InputAllocOrFree = nullptr;
    ::unsetenv("KORVEX_TEST_CONFIG_HOME");
    // Tests in one process share this path, since it depends only on the process id, so the folder
    // is removed after each one.
    std::filesystem::remove_all(home_);
  }
  std::filesystem::path home_;
};

TEST_F(ClipboardRegistryTest, DwordsAreWrittenUnderANewKeyAndReadBack) {
  EXPECT_EQ(ReadRegistryDword("Software\\Korvex\\Test", "Missing"), 0);
  WriteRegistryDword("Software\\Korvex\\Test", "Level", 42);
  EXPECT_EQ(ReadRegistryDword("Software\\Korvex\\Test", "Level"), 42);
  WriteRegistryDword("Software\\Korvex\\Test", "Level", -7);  // the key exists now: opened again
  EXPECT_EQ(ApiReadRegistryDword("Software\\Korvex\\Test", "Level"), -7);
  pw::RegKey* key = nullptr;
  ASSERT_EQ(pw::RegOpenKey(pw::kHkeyLocalMachine, "Software\\Korvex\\Test", pw::kKeyRead, &key), pw::kErrorSuccess);
  // Opened through the platform layer because the read commands do not show the class given to the
  // new key.
  EXPECT_EQ(pw::RegGetKeyClass(key), "Num");
  pw::RegCloseKey(key);
}

TEST_F(ClipboardRegistryTest, StringsPassThroughTheirBufferAndLongNamesAreRefused) {
  EXPECT_EQ(TakeString(GetRegistryString("Software\\Korvex", "Name")), "");  // missing: a new empty string
  SetRegistryString("Software\\Korvex", "Name", "Korvex Player");
  EXPECT_EQ(TakeString(GetRegistryString("Software\\Korvex", "Name")), "Korvex Player");
  // A null text is accepted and reads back as "", the same result a missing value gives.
  ApiSetRegistryStringCopy("Software\\Korvex", "Empty", nullptr);
  EXPECT_EQ(TakeString(ApiGetRegistryStringCopy("Software\\Korvex", "Empty")), "");
  // 300 characters are cut to the 255 the buffer holds; a stored value of 256 bytes or more
  // (terminator included) reads as empty.
  SetRegistryString("Software\\Korvex", "Long", std::string(300, 'x').c_str());
  EXPECT_EQ(TakeString(GetRegistryString("Software\\Korvex", "Long")), "");
  // 253 characters plus the terminator make 254 bytes, below the 256 that read as empty; the cut
  // string above takes 255 + 1 = 256.
  SetRegistryString("Software\\Korvex", "Fits", std::string(253, 'y').c_str());
  EXPECT_EQ(TakeString(GetRegistryString("Software\\Korvex", "Fits")), std::string(253, 'y'));

  // "Software\\" is 9 characters, so 9 + 245 = 254, the longest path accepted here. One more and
  // the write stores nothing readable.
  const std::string path254 = "Software\\" + std::string(245, 'k');
  ASSERT_EQ(path254.size(), 254u);
  const std::string path255 = path254 + "k";
  WriteRegistryDword(path254.c_str(), "V", 5);
  EXPECT_EQ(ReadRegistryDword(path254.c_str(), "V"), 5);
  WriteRegistryDword(path255.c_str(), "V", 5);
  EXPECT_EQ(ReadRegistryDword(path255.c_str(), "V"), 0);
  // A refused name gives nullptr, unlike a missing value, which gives a new empty string to
  // release.
  EXPECT_EQ(GetRegistryString(path255.c_str(), "V"), nullptr);
  EXPECT_EQ(GetRegistryString("Software", std::string(255, 'n').c_str()), nullptr);
  EXPECT_EQ(ReadRegistryDword(nullptr, "V"), 0);
}

TEST_F(ClipboardRegistryTest, ClipboardTextRoundTrips) {
  ASSERT_TRUE(test_display::EnsurePrivateDisplay());
  ASSERT_TRUE(pw::EnsureVideo());
  // \xE9 alone is not valid UTF-8, so this shows that single-byte text survives the trip.
  WriteClipboard("Korvex \xE9t\xE9");
  EXPECT_EQ(TakeString(ReadClipboard()), "Korvex \xE9t\xE9");
  WriteClipboard("");
  EXPECT_EQ(TakeString(ApiReadClipboard()), "");  // an empty text item is still text
  WriteClipboard(nullptr);
  EXPECT_EQ(TakeString(ReadClipboard()), "");
}

}  // namespace
