/*
 * Runs the Windows-style file calls against a real folder tree in the temporary directory. The
 * fixture makes that tree the current folder, so names with backslashes, drives or the wrong case
 * resolve against known contents. The current folder and the root folder belong to the whole
 * process, so TearDown sets both again before it deletes the tree. Tests read contents back
 * through Read and use std::filesystem to see which names are really stored.
 */
#include "platform/win/files.h"
#include "platform/win/file_replacement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace pw = platform::win;
namespace fs = std::filesystem;

// A scratch tree made current for the test:
//   Media/Sky.BMP  Media/Sounds/Shot.wav  data/map.txt  readme
class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korvex-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Must be taken before the folder changes below, since TearDown returns to it.
    previous_ = fs::current_path();
    fs::create_directories(root_ / "Media" / "Sounds");
    fs::create_directories(root_ / "data");
    Write(root_ / "Media" / "Sky.BMP", "sky");
    Write(root_ / "Media" / "Sounds" / "Shot.wav", "bang");
    Write(root_ / "data" / "map.txt", "map");
    Write(root_ / "readme", "r");
    fs::current_path(root_);
    pw::SetRootFolder("");
  }
  void TearDown() override {
    // Leaves the tree before removing it, so the process never stands in a deleted folder.
    fs::current_path(previous_);
    pw::SetRootFolder("");
    fs::remove_all(root_);
  }
  // The temporary stream closes at the end of the statement, so the text is in the file when Write
  // returns.
  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  // The marker text keeps a failed read apart from a file that is merely empty.
  static std::string Read(std::string_view name) {
    std::vector<uint8_t> bytes;
    if (!pw::ReadWholeFile(name, bytes)) return "<missing>";
    return std::string(bytes.begin(), bytes.end());
  }
  fs::path root_, previous_;
};

TEST_F(FilesTest, ResolvesWindowsNames) {
  struct Case {
    const char* name;
    const char* contents;
  };
  const Case cases[] = {
      {"Media\\Sky.BMP", "sky"},           // backslashes
      {"media/sounds\\SHOT.WAV", "bang"},  // mixed separators, wrong case throughout
      {"\\media\\sky.bmp", "sky"},         // leading separator: the root folder
      {"C:\\DATA\\Map.txt", "map"},        // a drive is the root folder too
      {".\\data\\.\\map.TXT", "map"},      {"MEDIA\\..\\README", "r"},
      {"media\\missing.bmp", "<missing>"},  // a missing file
      {"nothere\\sky.bmp", "<missing>"},   {"", "<missing>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.name), c.contents) << c.name;
  // Parts that exist take their stored case, and the last part, which does not exist, stays as
  // written. This is how a new file lands in the right folder.
  EXPECT_EQ(pw::ResolvePath("media\\SOUNDS\\new.wav"), "Media/Sounds/new.wav");
  EXPECT_EQ(pw::ResolvePath("\\MEDIA\\"), "Media/");
}

TEST_F(FilesTest, RootFolderSettingAndOwnAbsoluteFolders) {
  fs::create_directories(root_ / "game" / "media");
  Write(root_ / "game" / "media" / "x.txt", "game");
  pw::SetRootFolder((root_ / "game").string());
  EXPECT_EQ(Read("\\MEDIA\\X.TXT"), "game");
  // Sky.BMP exists in the current folder's tree but not below the new root, so a leading separator
  // must not fall back to the current folder.
  EXPECT_EQ(Read("\\Media\\Sky.bmp"), "<missing>");
  // Names built from the current folder stay absolute, whatever the root.
  EXPECT_EQ(Read(pw::GetCurrentFolder() + "\\media\\sky.bmp"), "sky");
  EXPECT_EQ(pw::GetTempFolder().back(), '/');
  // An existing file named by its absolute path is opened as it stands.
  const std::string outside = std::string(KORVEX_SOURCE_DIR) + "/CMakeLists.txt";
  EXPECT_NE(Read(outside), "<missing>");
  EXPECT_EQ(pw::ResolvePath(outside), outside);
}

TEST_F(FilesTest, CreateNewWriteWholeAndMove) {
  EXPECT_FALSE(pw::CreateNewFile("MEDIA\\sky.bmp"));  // exists: refused, contents kept
  EXPECT_EQ(Read("media\\sky.bmp"), "sky");
  EXPECT_TRUE(pw::CreateNewFile("media\\New.dat"));
  EXPECT_TRUE(fs::exists(root_ / "Media" / "New.dat"));
  // Differs from New.dat only in case, so it counts as the same, existing file.
  EXPECT_FALSE(pw::CreateNewFile("media\\new.DAT"));

  ASSERT_TRUE(pw::WriteWholeFile("DATA\\MAP.TXT", "replaced", 8));  // replaces the stored name
  EXPECT_EQ(Read("data/map.txt"), "replaced");
  // One entry proves that the write made no second file under the other spelling and left no
  // working file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "data"), fs::directory_iterator()), 1);
  EXPECT_FALSE(pw::WriteWholeFile("nothere\\x.txt", "x", 1));
  std::vector<uint8_t> kept{1, 2};
  // A failed read leaves the caller's vector as it was, so both old bytes are still there.
  EXPECT_FALSE(pw::ReadWholeFile("nothere.txt", kept));
  EXPECT_EQ(kept.size(), 2u);

  EXPECT_FALSE(pw::MoveFile("readme", "media\\SKY.bmp"));  // target exists
  EXPECT_TRUE(pw::MoveFile("README", "data\\readme2"));
  EXPECT_EQ(Read("Data\\Readme2"), "r");
  EXPECT_TRUE(pw::CopyFile("data\\readme2", "data\\copy", true));
  // With true as the last argument an existing target is refused, and COPY finds the stored name
  // copy.
  EXPECT_FALSE(pw::CopyFile("data\\readme2", "data\\COPY", true));
  EXPECT_EQ(pw::GetFileSize("data\\copy"), 1);
  // A folder has no file size and gives -1, so callers must test for a negative result.
  EXPECT_EQ(pw::GetFileSize("data"), -1);
  EXPECT_TRUE(pw::DeleteFile("DATA\\COPY"));
  EXPECT_FALSE(pw::FileExists("data\\copy"));
  EXPECT_TRUE(pw::FolderExists("MEDIA\\sounds"));
}

// A new content takes the file's place only when committed; an abandoned one leaves nothing.
TEST_F(FilesTest, ReplacementsTakeTheirPlaceOnlyWhenCommitted) {
  const std::string map = (root_ / "data" / "map.txt").string();
  // Counts everything in the folder, so a working file left behind would show up as an extra
  // entry.
  auto entries = [&] { return std::distance(fs::directory_iterator(root_ / "data"), fs::directory_iterator()); };
  {
    // The inner block ends the object's life before the checks that follow, which look at what its
    // destructor leaves.
    pw::FileReplacement file;
    ASSERT_TRUE(file.Begin(map));
    std::fputs("half", file.Stream());
  }  // dropped unfinished
  EXPECT_EQ(Read("data\\map.txt"), "map");
  EXPECT_EQ(entries(), 1);

  pw::FileReplacement file;
  ASSERT_TRUE(file.Begin(map));
  std::fputs("whole", file.Stream());
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(Read("data\\map.txt"), "whole");
  // The object can begin again after a commit. Here the flag refuses an existing target at once,
  // before anything is written.
  EXPECT_FALSE(file.Begin(map, true)) << "it exists";
  EXPECT_FALSE(file.Begin((root_ / "data").string())) << "a folder";

  // Fail-if-exists also holds against a file that appears during the write.
  const std::string fresh = (root_ / "data" / "fresh.txt").string();
  ASSERT_TRUE(file.Begin(fresh, true));
  std::fputs("mine", file.Stream());
  Write(fresh, "theirs");
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(Read("data\\fresh.txt"), "theirs");
  // Only map.txt and fresh.txt remain: the refused commit also removed its own content.
  EXPECT_EQ(entries(), 2);

  // A link that names a missing file: the write creates that file and the link stays.
  fs::create_symlink("map2.txt", root_ / "data" / "link.txt");
  ASSERT_TRUE(pw::WriteWholeFile("data\\link.txt", "via", 3));
  EXPECT_TRUE(fs::is_symlink(root_ / "data" / "link.txt"));
  EXPECT_EQ(Read("data\\map2.txt"), "via");
}

TEST_F(FilesTest, FindFirstNextListsSortedWithDotsFirst) {
  Write(root_ / "Media" / "alpha.bmp", "a");
  Write(root_ / "Media" / "Zeta.BMP", "z");
  Write(root_ / "Media" / "noext", "n");
  // Collects a whole listing, with a slash after each folder. A pattern without matches yields no
  // handle and so an empty list.
  auto list = [](const char* pattern) {
    std::vector<std::string> names;
    pw::FindData data;
    pw::FindHandle* handle = pw::FindFirstFile(pattern, &data);
    if (!handle) return names;
    // The first call already filled data with a match, so the name is taken before asking for the
    // next one.
    do names.push_back(data.name + ((data.attributes & pw::kFileAttributeDirectory) ? "/" : ""));
    while (pw::FindNextFile(handle, &data));
    pw::FindClose(handle);
    return names;
  };
  using V = std::vector<std::string>;
  // The order ignores case: noext comes before Sky.BMP, while plain byte order would put capitals
  // first. The pattern also takes names without a dot.
  EXPECT_EQ(list("media\\*.*"),
            (V{"./", "../", "alpha.bmp", "noext", "Sky.BMP", "Sounds/", "Zeta.BMP"}));
  EXPECT_EQ(list("MEDIA/*.bmp"), (V{"alpha.bmp", "Sky.BMP", "Zeta.BMP"}));
  EXPECT_EQ(list("media\\?ky.*"), (V{"Sky.BMP"}));
  EXPECT_EQ(list("media\\*.wav"), V{});
  EXPECT_EQ(list("nothere\\*.*"), V{});
  pw::FindData data;
  // A name without wildcards is a pattern too, and it reports the stored spelling.
  pw::FindHandle* handle = pw::FindFirstFile("media\\sounds\\SHOT.WAV", &data);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(data.name, "Shot.wav");
  EXPECT_EQ(data.size, 4u);
  EXPECT_FALSE(pw::FindNextFile(handle, &data));
  pw::FindClose(handle);
}

TEST(Wildcards, MatchesLikeWindows) {
  EXPECT_TRUE(pw::WildcardMatch("*.*", "noext"));
  EXPECT_TRUE(pw::WildcardMatch("*", "a.b.c"));
  // The first star covers B and the second covers D.
  EXPECT_TRUE(pw::WildcardMatch("a*c*e", "ABCDE"));
  EXPECT_TRUE(pw::WildcardMatch("file?.txt", "FILE1.TXT"));
  // A question mark stands for exactly one character, and 10 is two.
  EXPECT_FALSE(pw::WildcardMatch("file?.txt", "file10.txt"));
  // The pattern must cover the name to its end, so the trailing x spoils the match.
  EXPECT_FALSE(pw::WildcardMatch("*.bmp", "sky.bmpx"));
}
