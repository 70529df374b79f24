// The core's media file hooks as the loaders use them: the media folder lookup within the
// caller's buffer, and the scrambler that only runs with a protection value.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/media_hooks.h"
#include "image2d_fixture.h"
#include "platform/win/files.h"

namespace fs = std::filesystem;
using namespace image2d_test;

namespace {

class MediaHooksTest : public Image2DTest {
 protected:
  void TearDown() override {
    g_CoreData.MediaProtectionValue = 0;
    Image2DTest::TearDown();
  }
};

TEST_F(MediaHooksTest, ResolvesIntoTheMediaFolderOnlyWhenTheFileIsThereAndFits) {
  EnterTempFolder();
  platform::win::SetRootFolder(TempFolder().string());
  fs::create_directory(TempFolder() / "media");
  WriteFileBytes(TempFolder() / "media" / "A.bmp", {1, 2, 3});
  fs::create_directory(TempFolder() / "media" / "folder.bmp");

  char path[kRootFolderSize] = "a.BMP";
  ResolveMediaPath(path);
  EXPECT_STREQ(path, "\\media\\a.BMP");
  std::strcpy(path, "b.bmp");
  ResolveMediaPath(path);
  EXPECT_STREQ(path, "b.bmp");
  std::strcpy(path, "folder.bmp");  // a folder is no file
  ResolveMediaPath(path);
  EXPECT_STREQ(path, "folder.bmp");
  ResolveMediaPath(nullptr);

  // A name whose media form would not fit the buffer stays as it was, and nothing is written
  // past the buffer (the sanitizers watch the guard).
  struct Guarded {
    char path[kRootFolderSize];
    char guard[16];
  } guarded{};
  std::memset(guarded.path, 'x', kRootFolderSize - 1);
  std::memset(guarded.guard, 'G', sizeof guarded.guard);
  WriteFileBytes(TempFolder() / "media" / std::string(200, 'x'), {1});
  ResolveMediaPath(guarded.path);
  EXPECT_EQ(std::string(guarded.path), std::string(kRootFolderSize - 1, 'x'));
  EXPECT_EQ(std::string(guarded.guard, sizeof guarded.guard), std::string(16, 'G'));
  std::memset(guarded.path, 0, sizeof guarded.path);
  std::memset(guarded.path, 'x', 200);
  ResolveMediaPath(guarded.path);
  EXPECT_EQ(std::string(guarded.path), "\\media\\" + std::string(200, 'x'));
}

TEST_F(MediaHooksTest, ScramblingRunsOnlyWithAProtectionValueAndRoundTrips) {
  EnterTempFolder();
  const std::vector<uint8_t> original = {'B', 'M', 0, 1, 2, 3, 250, 251, 252, 253};
  WriteFileBytes("data.bin", original);
  char path[kRootFolderSize] = "data.bin";
  DecryptMediaFile(path);
  EncryptMediaFile(path);
  EXPECT_EQ(ReadFileBytes("data.bin"), original);

  g_CoreData.MediaProtectionValue = 0x1234567u;
  EncryptMediaFile(path);
  const std::vector<uint8_t> scrambled = ReadFileBytes("data.bin");
  EXPECT_NE(scrambled, original);
  EXPECT_EQ(scrambled.size(), original.size());
  DecryptMediaFile(path);
  EXPECT_EQ(ReadFileBytes("data.bin"), original);

  // Paths outside the root folder are left alone.
  std::strcpy(g_CoreData.RootFolder, "elsewhere");
  EncryptMediaFile(path);
  EXPECT_EQ(ReadFileBytes("data.bin"), original);
}

}  // namespace
