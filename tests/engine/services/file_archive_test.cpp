// Archive blocks (files and folder trees inside a slot's file), memory blocks in files and the
// named shared memory.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/services/file_api.h"
#include "engine/services/memory_block_api.h"
#include "services_fixture.h"

namespace services_test {
namespace {

using FileArchiveTest = ServicesTest;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutEntry(std::vector<uint8_t>& out, const std::string& name, const std::string& content) {
  Put32(out, uint32_t(name.size() + 1));
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  Put32(out, uint32_t(content.size()));
  out.insert(out.end(), content.begin(), content.end());
}
std::string Text(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(FileArchiveTest, FolderBlocksHaveTheirLayoutAndUnpackAgain) {
  std::filesystem::create_directories(folder / "src" / "SDIR");
  WriteText(folder / "src" / "AFILE", "abc");
  WriteText(folder / "src" / "SDIR" / "BFILE", "");
  ApiOpenToWrite(1, "pack.bin");
  ApiWriteDirBlock(1, "src");
  ApiCloseFile(1);
  std::vector<uint8_t> expected;
  Put32(expected, 2);
  PutEntry(expected, "AFILE", "abc");
  PutEntry(expected, "SDIR\\BFILE", "");
  EXPECT_EQ(ReadBytes(folder / "pack.bin"), expected);

  ApiOpenToRead(1, "pack.bin");
  ApiReadDirBlock(1, "out\\copy");
  EXPECT_EQ(ApiFileEnd(1), 1) << "reading the empty file reads 0 bytes";
  ApiCloseFile(1);
  EXPECT_EQ(Text(folder / "out" / "copy" / "AFILE"), "abc");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "out" / "copy" / "SDIR" / "BFILE"));
  EXPECT_EQ(TakeError(), 0);
}

// Names are found without case on unpacking as everywhere else: an archive unpacked over the
// tree it came from, spelled otherwise, replaces its files instead of adding twins beside them.
TEST_F(FileArchiveTest, UnpackingFindsFoldersAndFilesWithoutCase) {
  std::filesystem::create_directories(folder / "dst" / "Data" / "Maps");
  WriteText(folder / "dst" / "Data" / "ReadMe.TXT", "old");
  WriteText(folder / "dst" / "Data" / "Maps" / "Level1.MAP", "old map");
  std::vector<uint8_t> archive;
  Put32(archive, 3);
  PutEntry(archive, "data\\readme.txt", "new");
  PutEntry(archive, "DATA/MAPS\\level1.map", "new map");
  PutEntry(archive, "data\\maps\\Level2.map", "second");
  WriteBytes(folder / "pack.bin", archive);
  ApiOpenToRead(1, "pack.bin");
  ApiReadDirBlock(1, "DST");
  ApiCloseFile(1);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "dst"))
    files.push_back(std::filesystem::relative(entry.path(), folder / "dst").string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Data", "Data/Maps", "Data/Maps/Level1.MAP",
                                             "Data/Maps/Level2.map", "Data/ReadMe.TXT"}));
  EXPECT_EQ(Text(folder / "dst" / "Data" / "ReadMe.TXT"), "new");
  EXPECT_EQ(Text(folder / "dst" / "Data" / "Maps" / "Level1.MAP"), "new map");
  EXPECT_EQ(TakeError(), 0);
}

// Every level is archived, but an unpack creates no more than seven levels of a name: the files
// below a missing eighth level are not re-created, those above it are.
TEST_F(FileArchiveTest, AnEighthFolderLevelIsNotRecreated) {
  std::filesystem::path deep = folder / "tree";
  for (int level = 0; level < 9; ++level) {
    deep /= "L" + std::to_string(level);
    std::filesystem::create_directories(deep);
    WriteText(deep / "f.txt", std::to_string(level));
  }
  ApiOpenToWrite(1, "deep.bin");
  ApiWriteDirBlock(1, "tree");
  ApiCloseFile(1);
  ApiOpenToRead(1, "deep.bin");
  ApiReadDirBlock(1, "again");
  ApiCloseFile(1);
  std::filesystem::path level = folder / "again";
  for (int depth = 0; depth < 9; ++depth) {
    level /= "L" + std::to_string(depth);
    EXPECT_EQ(std::filesystem::exists(level / "f.txt"), depth < 7) << "a file below " << depth + 1
                                                                    << " folder levels";
  }
  EXPECT_EQ(Text(folder / "again" / "L0" / "L1" / "L2" / "L3" / "L4" / "L5" / "L6" / "f.txt"), "6");
  EXPECT_FALSE(std::filesystem::exists(folder / "again" / "L0" / "L1" / "L2" / "L3" / "L4" / "L5" /
                                       "L6" / "L7"));

  // The same for a single file block: the folders of its name stop at the seventh level.
  std::vector<uint8_t> blocks;
  for (int i = 0; i < 2; ++i) {
    Put32(blocks, 2);
    blocks.insert(blocks.end(), {'o', 'k'});
  }
  WriteBytes(folder / "blocks.bin", blocks);
  ApiOpenToRead(1, "blocks.bin");
  ApiReadFileBlock(1, "a\\b\\c\\d\\e\\f\\g\\h\\x.bin");
  ApiReadFileBlock(1, "1\\2\\3\\4\\5\\6\\7\\y.bin");
  ApiCloseFile(1);
  EXPECT_FALSE(std::filesystem::exists(folder / "a/b/c/d/e/f/g/h"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "a/b/c/d/e/f/g"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "1/2/3/4/5/6/7/y.bin"));
}

// An unpack replaces a file only as the other writers do: never a read-only one, and only once
// the whole content is there; a damaged archive leaves the files it names as they were.
TEST_F(FileArchiveTest, UnpackingKeepsReadOnlyFilesAndRefusesDamagedSizes) {
  std::filesystem::create_directory(folder / "target");
  const auto readOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                        std::filesystem::perms::others_read;
  for (const char* name : {"guarded.txt", "target/guarded.txt"}) {
    WriteText(folder / name, "precious");
    std::filesystem::permissions(folder / name, readOnly);
  }
  for (const char* name : {"kept.txt", "target/kept.txt"}) WriteText(folder / name, "mine");

  std::vector<uint8_t> archive;
  Put32(archive, 6);  // a file block for guarded.txt
  archive.insert(archive.end(), {'c', 'h', 'a', 'n', 'g', 'e'});
  Put32(archive, 2);  // a folder block naming the read-only file and a writable one
  PutEntry(archive, "guarded.txt", "changed");
  PutEntry(archive, "fresh.txt", "new");
  WriteBytes(folder / "overwrite.bin", archive);
  ApiOpenToRead(1, "overwrite.bin");
  ApiReadFileBlock(1, "guarded.txt");
  ApiReadDirBlock(1, "target");
  ApiCloseFile(1);
  EXPECT_EQ(Text(folder / "guarded.txt"), "precious");
  EXPECT_EQ(Text(folder / "target" / "guarded.txt"), "precious");
  EXPECT_EQ(Text(folder / "target" / "fresh.txt"), "new") << "the entry behind is still read";

  // A size word far beyond the bytes behind it: the existing file is not touched, and nothing
  // is left beside it.
  struct Damaged {
    const char* what;
    uint32_t size;
    size_t behind;
  } damaged[] = {{"huge size", 0xFFFFFFF0u, 3}, {"one byte short", 9, 8}, {"no bytes", 4, 0}};
  for (const Damaged& d : damaged) {
    std::vector<uint8_t> file;
    Put32(file, d.size);
    file.insert(file.end(), d.behind, 'x');
    WriteBytes(folder / "damaged.bin", file);
    ApiOpenToRead(1, "damaged.bin");
    ApiReadFileBlock(1, "kept.txt");
    ApiCloseFile(1);
    EXPECT_EQ(Text(folder / "kept.txt"), "mine") << d.what;

    std::vector<uint8_t> tree;
    Put32(tree, 2);
    Put32(tree, 9);
    for (char c : std::string("kept.txt")) tree.push_back(uint8_t(c));
    tree.push_back(0);
    tree.insert(tree.end(), file.begin(), file.end());
    WriteBytes(folder / "damaged.bin", tree);
    ApiOpenToRead(1, "damaged.bin");
    ApiReadDirBlock(1, "target");
    ApiCloseFile(1);
    EXPECT_EQ(Text(folder / "target" / "kept.txt"), "mine") << d.what;
  }
  for (const char* where : {".", "target"}) {
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / where))
      entries += entry.path().filename().string().find("kept") == std::string::npos ? 0 : 1;
    EXPECT_EQ(entries, 1u) << "no half-written file beside kept.txt in " << where;
  }
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(FileArchiveTest, ArchivedNamesNeverLeaveTheTarget) {
  std::filesystem::create_directory(folder / "target");
  std::filesystem::create_directory(folder / "elsewhere");
  std::filesystem::create_directory_symlink(folder / "elsewhere", folder / "target" / "link");
  const std::string absolute = (folder / "abs.txt").string();
  const std::string forged[] = {"..\\escaped.txt", "a\\..\\..\\escaped.txt", "../escaped.txt",
                                absolute, "\\rooted.txt", "c:\\drive.txt", "link\\through.txt",
                                "dir\\"};
  std::vector<uint8_t> archive;
  Put32(archive, uint32_t(std::size(forged) + 1));
  for (const std::string& name : forged) PutEntry(archive, name, "evil");
  PutEntry(archive, "kept\\good.txt", "good");  // behind the refused ones, still in step
  WriteBytes(folder / "evil.bin", archive);

  ApiOpenToRead(1, "evil.bin");
  ApiReadDirBlock(1, "target");
  ApiCloseFile(1);
  EXPECT_EQ(Text(folder / "target" / "kept" / "good.txt"), "good");
  EXPECT_FALSE(std::filesystem::exists(folder / "escaped.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder / "abs.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere" / "through.txt"));
  EXPECT_FALSE(std::filesystem::exists("/rooted.txt"));
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "target"))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);

  // Counts, lengths and sizes beyond what the file holds end the unpack quietly.
  std::vector<uint8_t> broken;
  Put32(broken, 1000000);
  Put32(broken, 0x7FFFFFF0);  // a name length no archive has
  WriteBytes(folder / "broken.bin", broken);
  ApiOpenToRead(2, "broken.bin");
  ApiReadDirBlock(2, "target2");
  ApiCloseFile(2);
  std::vector<uint8_t> truncated;
  Put32(truncated, 1);
  PutEntry(truncated, "cut.txt", "0123456789");
  truncated.resize(truncated.size() - 6);
  WriteBytes(folder / "truncated.bin", truncated);
  ApiOpenToRead(2, "truncated.bin");
  ApiReadDirBlock(2, "target3");
  EXPECT_EQ(ApiFileEnd(2), 0);
  ApiCloseFile(2);
  EXPECT_FALSE(std::filesystem::exists(folder / "target3" / "cut.txt"))
      << "a file whose bytes are not all there is not made";
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(FileArchiveTest, FileBlocksRoundTripAndAMissingFileWritesNothing) {
  WriteText(folder / "one.txt", "first file");
  ApiOpenToWrite(1, "files.bin");
  ApiWriteFileBlock(1, "one.txt");
  ApiWriteFileBlock(1, "missing.txt");
  ApiCloseFile(1);
  EXPECT_EQ(ReadBytes(folder / "files.bin").size(), 4u + 10u);
  ApiOpenToRead(1, "files.bin");
  ApiReadFileBlock(1, "made\\here\\one.txt");
  ApiCloseFile(1);
  EXPECT_EQ(Text(folder / "made" / "here" / "one.txt"), "first file");
  ApiWriteFileBlock(70, "one.txt");
  ApiReadFileBlock(3, "x.txt");
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(FileArchiveTest, MemoryBlocksAreStoredWithOrWithoutTheirSize) {
  ApiMakeMemoryBlock(1, 6);
  for (int i = 0; i < 6; ++i) ApiWriteMemoryBlockByte(1, i, 'a' + i);
  ApiOpenToWrite(1, "blocks.bin");
  ApiWriteMemoryBlockToFile(1, 1);
  ApiWriteMemoryBlockRaw(1, 1);
  ApiCloseFile(1);
  EXPECT_EQ(Text(folder / "blocks.bin"), std::string("\x06\0\0\0abcdefabcdef", 16));

  ApiOpenToRead(1, "blocks.bin");
  ApiReadMemoryBlockFromFile(1, 2);
  ASSERT_EQ(TakeError(), 0);
  EXPECT_EQ(ApiGetMemoryBlockSize(2), 6);
  EXPECT_EQ(ApiReadMemoryBlockByte(2, 5), 'f');
  ApiReadMemoryBlockWholeFile(3, 1);  // the file's whole size, read from where the slot is
  EXPECT_EQ(ApiGetMemoryBlockSize(3), 16);
  EXPECT_EQ(ApiReadMemoryBlockByte(3, 0), 'a');
  EXPECT_EQ(ApiReadMemoryBlockByte(3, 6), 0);
  EXPECT_EQ(TakeError(), 0);
  ApiReadMemoryBlockFromFile(1, 2);  // at the end: nothing to read, the old block stays
  EXPECT_EQ(TakeError(), 8211);
  EXPECT_EQ(ApiGetMemoryBlockSize(2), 6);
  ApiCloseFile(1);

  struct Case {
    const char* what;
    int slot, block, code;
    bool write;
  } cases[] = {
      {"block 256", 1, 256, 5101, false}, {"slot 65", 65, 1, 8213, false},
      {"closed slot", 2, 1, 8204, false}, {"missing block", 1, 9, 5103, true},
      {"closed slot, write", 2, 1, 8204, true},
  };
  ApiOpenToRead(1, "blocks.bin");
  for (const Case& c : cases) {
    if (c.write)
      ApiWriteMemoryBlockToFile(c.slot, c.block);
    else
      ApiReadMemoryBlockFromFile(c.slot, c.block);
    EXPECT_EQ(TakeError(), c.code) << c.what;
  }
  ApiCloseFile(1);

  // A size field larger than the file: refused, the block kept.
  WriteBytes(folder / "lying.bin", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2});
  ApiOpenToRead(1, "lying.bin");
  ApiReadMemoryBlockFromFile(1, 2);
  EXPECT_EQ(TakeError(), 8211);
  EXPECT_EQ(ApiGetMemoryBlockSize(2), 6);
  ApiCloseFile(1);
}

TEST_F(FileArchiveTest, SharedMemoryHoldsAValueAndAText) {
  const std::string name = "korvex-test-" + std::to_string(::getpid());
  EXPECT_EQ(ApiReadMappedMemoryValue(name.c_str()), 0) << "new memory is zero-filled";
  ApiWriteMappedMemoryValue(name.c_str(), -77);
  ApiWriteMappedMemoryString(name.c_str(), "hello");
  EXPECT_EQ(ApiReadMappedMemoryValue(name.c_str()), -77);
  EXPECT_EQ(Take(ApiReadMappedMemoryString(name.c_str())), "hello");
  ApiWriteMappedMemoryString(name.c_str(), std::string(1001, 'x').c_str());  // too long
  EXPECT_EQ(Take(ApiReadMappedMemoryString(name.c_str())), "hello");
  ApiWriteMappedMemoryString(name.c_str(), std::string(1000, 'y').c_str());
  EXPECT_EQ(Take(ApiReadMappedMemoryString(name.c_str())), std::string(1000, 'y'));
  char* previous = ApiReadMappedMemoryString(name.c_str());
  EXPECT_EQ(Take(ApiReadMappedMemoryStringReplacing(previous, name.c_str())).size(), 1000u);

  // A second program (here a child process) sees the same memory.
  const std::string slashed = name + "/part";
  ApiWriteMappedMemoryValue(slashed.c_str(), 5);
  const pid_t child = ::fork();
  if (child == 0) {
    const int seen = ApiReadMappedMemoryValue(slashed.c_str());
    ApiWriteMappedMemoryValue(slashed.c_str(), seen + 1);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(ApiReadMappedMemoryValue(slashed.c_str()), 6);

  FileDestructor();  // the last holder ends its file module: the names go with it
  FileConstructor();
  EXPECT_EQ(ApiReadMappedMemoryValue(name.c_str()), 0);
  FileDestructor();
  FileConstructor();
}

// Names that differ are different memory, whatever characters they hold and however long.
TEST_F(FileArchiveTest, SharedMemoryNamesThatDifferNeverShare) {
  const std::string base = "korvex-names-" + std::to_string(::getpid());
  const std::string names[] = {base + "/a", base + "_a", base + "\\a", base + "%2Fa",
                               base + "%5Ca", base + std::string(300, 'x') + "1",
                               base + std::string(300, 'x') + "2"};
  for (int i = 0; i < int(std::size(names)); ++i) ApiWriteMappedMemoryValue(names[i].c_str(), 100 + i);
  for (int i = 0; i < int(std::size(names)); ++i)
    EXPECT_EQ(ApiReadMappedMemoryValue(names[i].c_str()), 100 + i) << names[i].substr(0, 40);
}

// A name that spells out what a long name is shortened to (its start, '#' and the hash of the
// whole, FNV-1a computed here) is still another memory.
TEST_F(FileArchiveTest, SharedMemoryNameLikeAShortenedOneIsItsOwn) {
  const std::string longName = "korvex-short-" + std::to_string(::getpid()) + std::string(300, 'x');
  uint64_t hash = 14695981039346656037ull;
  for (const char c : longName) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char tail[18];
  std::snprintf(tail, sizeof tail, "#%016llx", static_cast<unsigned long long>(hash));
  for (const size_t kept : {size_t(230), size_t(231), size_t(232), size_t(233)}) {
    const std::string lookalike = longName.substr(0, kept) + tail;
    ApiWriteMappedMemoryValue(longName.c_str(), 1);
    ApiWriteMappedMemoryValue(lookalike.c_str(), 2);
    EXPECT_EQ(ApiReadMappedMemoryValue(longName.c_str()), 1) << kept;
    EXPECT_EQ(ApiReadMappedMemoryValue(lookalike.c_str()), 2) << kept;
  }
}

// The program that made a name ends its file module while another still holds it: the memory
// stays under its name for the programs that open it later, and goes with its last holder.
TEST_F(FileArchiveTest, SharedMemoryLivesWhileAnyProgramHoldsIt) {
  const std::string name = "korvex-held-" + std::to_string(::getpid());
  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  char step = 0;
  const pid_t child = ::fork();  // before this program opens the name: a holder of its own
  if (child == 0) {
    if (::read(toChild[0], &step, 1) != 1) ::_exit(1);
    const int seen = ApiReadMappedMemoryValue(name.c_str());
    if (::write(toParent[1], &seen, sizeof seen) != sizeof seen) ::_exit(1);
    if (::read(toChild[0], &step, 1) != 1) ::_exit(1);
    FileDestructor();  // the other holder ends its module too
    ::_exit(::write(toParent[1], "e", 1) == 1 ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  ApiWriteMappedMemoryValue(name.c_str(), 42);
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  int seen = 0;
  ASSERT_EQ(::read(toParent[0], &seen, sizeof seen), ssize_t(sizeof seen));
  EXPECT_EQ(seen, 42);
  FileDestructor();  // the maker ends its module while the child holds the name
  FileConstructor();
  EXPECT_EQ(ApiReadMappedMemoryValue(name.c_str()), 42) << "the same memory, not a new one";
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  ASSERT_EQ(::read(toParent[0], &step, 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ApiReadMappedMemoryValue(name.c_str()), 42) << "this program holds it again";
  FileDestructor();  // now the last holder
  FileConstructor();
  EXPECT_EQ(ApiReadMappedMemoryValue(name.c_str()), 0) << "gone with its last holder";
  FileDestructor();
  FileConstructor();
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
}

}  // namespace
}  // namespace services_test
