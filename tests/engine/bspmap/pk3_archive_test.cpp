// pk3 archives and zip members: reading stored and deflated members by the end of their names,
// listing members, folder scans, and refusing damaged archives without reading past them.
#include <random>
#include <string>
#include <thread>

#include "tests/engine/bspmap/bsp_fixtures.h"

namespace bsp_test {
namespace {

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = uint8_t((i * 7 + i / 13) & 0xFF);
  return data;
}

class Pk3ArchiveTest : public ::testing::Test {
 protected:
  void TearDown() override { ReleasePk3ArchiveTable(); }
  TempFolder folder;
};

TEST_F(Pk3ArchiveTest, ReadsStoredAndDeflatedMembersByTheEndOfTheirNames) {
  const std::vector<uint8_t> hundred = Pattern(100), big = Pattern(200000);
  const std::string path = folder / "maps.pk3";
  WriteFile(path, BuildZip({{"a/wall.jpg", hundred, 0},
                            {"b/wall.jpg", big, 8},
                            {"Textures/Mixed/Case.TGA", Bytes("mixed"), 8}}));
  std::vector<uint8_t> out;
  ASSERT_EQ(OpenPk3Archive(path.c_str(), "wall.jpg", out), 1);  // the first in directory order
  EXPECT_EQ(out, hundred);
  ASSERT_EQ(OpenPk3Archive(path.c_str(), "b/wall.jpg", out), 1);
  EXPECT_EQ(out, big);
  ASSERT_EQ(OpenPk3Archive(path.c_str(), "TEXTURES/MIXED/CASE.tga", out), 1);
  EXPECT_EQ(out, Bytes("mixed"));
  ASSERT_EQ(OpenPk3Archive(path.c_str(), "", out), 1);  // the empty request: the first entry
  EXPECT_EQ(out, hundred);
  EXPECT_EQ(OpenPk3Archive(path.c_str(), "c/wall.jpg", out), 0);
  EXPECT_EQ(OpenPk3Archive((folder / "missing.pk3").c_str(), "wall.jpg", out), 0);
}

TEST_F(Pk3ArchiveTest, RefusesMembersItCannotDecode) {
  ZipMember encrypted{"enc.txt", Bytes("secret"), 0};
  encrypted.flags = 1;
  ZipMember method9{"m9.bin", Bytes("abc"), 9, Bytes("xyz")};
  ZipMember method12{"m12.bin", Bytes("abc"), 12, Bytes("xyz")};
  ZipMember empty{"empty.txt", {}, 0};
  const std::string path = folder / "odd.pk3";
  std::vector<uint8_t> zip = BuildZip({encrypted, method9, method12, empty, {"good.txt", Bytes("fine"), 8}});
  WriteFile(path, zip);
  std::vector<uint8_t> out = Bytes("untouched");
  for (const char* name : {"enc.txt", "m9.bin", "m12.bin", "empty.txt"}) {
    EXPECT_EQ(OpenPk3Archive(path.c_str(), name, out), 0) << name;
    EXPECT_EQ(out, Bytes("untouched")) << name;
  }
  EXPECT_EQ(OpenPk3Archive(path.c_str(), "good.txt", out), 1);
}

// The sizes and the codes guard each member; its CRC-32 is not compared: a damaged
// stored byte comes back damaged, a wrong checksum is read, and a member that decodes past its
// declared size is cut there. A deflated member cut short, or with damaged codes, is refused or
// read, but never read past.
TEST_F(Pk3ArchiveTest, TheChecksumIsNotComparedAndOutputIsCutAtTheDeclaredSize) {
  const std::vector<uint8_t> text = Pattern(5000);
  std::vector<uint8_t> stored = BuildZip({{"s.bin", text, 0}});
  stored[40] ^= 0x55;  // inside the stored data (30 header bytes and the 5-byte name first)
  std::vector<uint8_t> wrongCrc = BuildZip({{"c.bin", text, 8}});
  wrongCrc[14] ^= 0xFF;  // the local header's checksum
  std::vector<uint8_t> out;
  WriteFile(folder / "s.pk3", stored);
  WriteFile(folder / "c.pk3", wrongCrc);
  ASSERT_EQ(OpenPk3Archive((folder / "s.pk3").c_str(), "s.bin", out), 1);
  std::vector<uint8_t> damaged = text;
  damaged[40 - 35] ^= 0x55;
  EXPECT_EQ(out, damaged);
  ASSERT_EQ(OpenPk3Archive((folder / "c.pk3").c_str(), "c.bin", out), 1);
  EXPECT_EQ(out, text);

  // Declared 3,000 bytes (local header and directory alike) of members that hold 5,000.
  for (const uint16_t method : {uint16_t(0), uint16_t(8)}) {
    std::vector<uint8_t> zip = BuildZip({{"d.bin", text, method}});
    const size_t directory = zip.size() - 22 - 46 - 5;
    ASSERT_EQ(zip[directory], 0x50);
    for (const size_t at : {size_t(22), directory + 24}) {
      zip[at] = 3000 & 0xFF;
      zip[at + 1] = 3000 >> 8;
      zip[at + 2] = zip[at + 3] = 0;
    }
    const std::string name = "cut" + std::to_string(method) + ".pk3";
    WriteFile(folder / name, zip);
    ASSERT_EQ(OpenPk3Archive((folder / name).c_str(), "d.bin", out), 1) << method;
    EXPECT_EQ(out, std::vector<uint8_t>(text.begin(), text.begin() + 3000)) << method;
  }

  // Deflated data that ends before its declared size is refused.
  std::vector<uint8_t> shortData = BuildZip({{"e.bin", text, 8}});
  const size_t directory = shortData.size() - 22 - 46 - 5;
  for (const size_t at : {size_t(22), directory + 24}) {
    shortData[at] = 0x70;  // 6,000 declared
    shortData[at + 1] = 0x17;
  }
  WriteFile(folder / "e.pk3", shortData);
  out = Bytes("untouched");
  EXPECT_EQ(OpenPk3Archive((folder / "e.pk3").c_str(), "e.bin", out), 0);
  EXPECT_EQ(out, Bytes("untouched"));
  std::vector<uint8_t> deflated = BuildZip({{"f.bin", text, 8}});
  deflated[60] ^= 0xFF;
  WriteFile(folder / "f.pk3", deflated);
  if (OpenPk3Archive((folder / "f.pk3").c_str(), "f.bin", out)) {
    EXPECT_EQ(out.size(), text.size());
  }
}

TEST_F(Pk3ArchiveTest, ArchiveWithACommentFailsAtTheEndRecord) {
  WriteFile(folder / "c.pk3", BuildZip({{"x.txt", Bytes("x"), 0}}, "a comment"));
  std::vector<uint8_t> out;
  EXPECT_EQ(OpenPk3Archive((folder / "c.pk3").c_str(), "x.txt", out), 0);
  EXPECT_EQ(Pk3ArchiveSlotsInUse(), 0);  // nothing kept of it
}

// Every prefix of a real archive's tail and random damage to its directory: refused or read,
// never a read out of bounds (the sanitized build checks that).
TEST_F(Pk3ArchiveTest, TruncatedAndCorruptedArchivesAreRefusedCleanly) {
  const std::vector<uint8_t> zip = BuildZip({{"maps/a.bsp", Pattern(3000), 8},
                                             {"scripts/a.shader", Bytes("x\n{\n}\n"), 0},
                                             {"textures/b.tga", Pattern(700), 8}});
  std::vector<uint8_t> out;
  for (size_t cut = 0; cut < zip.size(); cut += 7) {
    const std::string path = folder / ("cut" + std::to_string(cut) + ".pk3");
    WriteFile(path, std::vector<uint8_t>(zip.begin(), zip.begin() + long(cut)));
    EXPECT_EQ(OpenPk3Archive(path.c_str(), "a.bsp", out), 0) << cut;
    BSPFileNameList list;
    EXPECT_EQ(ListArchiveMembers(path.c_str(), ".shader", list), 0) << cut;
  }
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> damaged = zip;
    for (int k = 0; k < 4; ++k) damaged[random() % damaged.size()] = uint8_t(random());
    const std::string path = folder / ("bad" + std::to_string(round) + ".pk3");
    WriteFile(path, damaged);
    for (const char* name : {"a.bsp", "a.shader", "b.tga"}) OpenPk3Archive(path.c_str(), name, out);
  }
  ReleasePk3ArchiveTable();
}

TEST_F(Pk3ArchiveTest, ListsMembersByAPartOfTheirNames) {
  const std::string path = folder / "s.pk3";
  WriteFile(path, BuildZip({{"scripts/One.shader", Bytes("a"), 8},
                            {"textures/x.tga", Bytes("b"), 8},
                            {"scripts/two.SHADER", Bytes("c"), 0}}));
  BSPFileNameList list;
  ASSERT_EQ(ListArchiveMembers(path.c_str(), ".Shader", list), 1);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.entries[0].first, "one.shader");
  EXPECT_EQ(list.entries[0].second, "scripts");
  EXPECT_EQ(list.entries[0].third, "scripts/one.shader");
  EXPECT_EQ(list.entries[1].third, "scripts/two.shader");
}

TEST_F(Pk3ArchiveTest, FolderScanListsTheFolderBeforeItsSubfolders) {
  WriteFile(folder / "sub/inner.pk3", BuildZip({}));
  WriteFile(folder / "outer.PK3", BuildZip({}));
  WriteFile(folder / "notes.txt", Bytes("x"));
  BSPFileNameList list;
  ASSERT_EQ(FindFilesInFolderTree("*.pk3", folder.path().c_str(), list), 1);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.entries[0].first, "outer.PK3");
  EXPECT_EQ(list.entries[0].third, folder / "outer.PK3");
  EXPECT_EQ(list.entries[1].third, folder.path().string() + "/sub/inner.pk3");
  EXPECT_EQ(FindFilesInFolderTree("*.pk3", (folder / "none").c_str(), list), 0);
}

TEST_F(Pk3ArchiveTest, SplitsPathsIntoNameAndFolder) {
  std::string name, folder;
  SplitFilePath("C:\\games\\baseoa/pak0.pk3", &name, &folder);
  EXPECT_EQ(name, "pak0.pk3");
  EXPECT_EQ(folder, "C:\\games\\baseoa");
  SplitFilePath("plain.pk3", &name, &folder);
  EXPECT_EQ(name, "plain.pk3");
  EXPECT_EQ(folder, "");
}

// A member found through the table is read and unpacked later, on other threads: it keeps its
// archive open after the table has let it go, and reads at once on several threads agree.
TEST_F(Pk3ArchiveTest, FoundMembersAreReadOnAnyThreadAfterTheTableLetsGo) {
  const std::vector<uint8_t> big = Pattern(300000);
  const std::string path = folder / "textures.pk3";
  std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
  for (int i = 0; i < 16; ++i) members.push_back({"t/m" + std::to_string(i) + ".tga", Pattern(size_t(5000 + 997 * i))});
  std::vector<ZipMember> zip = {{"t/big.tga", big, 8}};
  for (const auto& [name, bytes] : members) zip.push_back({name, bytes, 8});
  WriteFile(path, BuildZip(zip));
  std::vector<Pk3PackedMember> found(members.size());
  for (size_t i = 0; i < members.size(); ++i)
    ASSERT_EQ(FindPk3PackedMember(path.c_str(), members[i].first.c_str(), found[i]), 1);
  Pk3PackedMember bigMember;
  ASSERT_EQ(FindPk3PackedMember(path.c_str(), "big.tga", bigMember), 1);
  ReleasePk3ArchiveTable();

  std::vector<std::vector<uint8_t>> read(members.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = t; i < members.size(); i += 4) EXPECT_TRUE(UnpackPk3Member(found[i], read[i]));
    });
  std::vector<uint8_t> bigRead;
  EXPECT_TRUE(UnpackPk3Member(bigMember, bigRead));
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(bigRead, big);
  for (size_t i = 0; i < members.size(); ++i) EXPECT_EQ(read[i], members[i].second) << members[i].first;
}

// A member whose local header makes its block run past the archive's end is found by its
// directory entry but refused when it is read: nothing past the end is read, and the next member
// still reads.
TEST_F(Pk3ArchiveTest, AMemberWhoseBlockRunsPastTheEndIsRefusedWhenRead) {
  const std::vector<uint8_t> second = Pattern(500);
  std::vector<uint8_t> zip = BuildZip({{"t/first.tga", Pattern(400), 8}, {"t/second.tga", second, 8}});
  zip[28] = zip[29] = 0xFF;  // the first local header's extra field length: 65,535 bytes
  const std::string path = folder / "long.pk3";
  WriteFile(path, zip);
  Pk3PackedMember packed;
  ASSERT_EQ(FindPk3PackedMember(path.c_str(), "first.tga", packed), 1);
  std::vector<uint8_t> out = Bytes("kept");
  EXPECT_FALSE(UnpackPk3Member(packed, out));
  EXPECT_EQ(out, Bytes("kept"));
  EXPECT_EQ(OpenPk3Archive(path.c_str(), "first.tga", out), 0);
  ASSERT_EQ(OpenPk3Archive(path.c_str(), "second.tga", out), 1);
  EXPECT_EQ(out, second);
}

TEST_F(Pk3ArchiveTest, TheTableReusesItsLastSlotWhenFull) {
  const std::vector<uint8_t> zip = BuildZip({{"x.txt", Bytes("x"), 0}});
  std::vector<uint8_t> out;
  for (int i = 0; i <= kPk3ArchiveSlots; ++i) {
    const std::string path = folder / ("a" + std::to_string(i) + ".pk3");
    WriteFile(path, zip);
    ASSERT_EQ(OpenPk3Archive(path.c_str(), "x.txt", out), 1);
  }
  EXPECT_EQ(Pk3ArchiveSlotsInUse(), kPk3ArchiveSlots);
}

TEST_F(Pk3ArchiveTest, ReadsTheShaderScriptsOfARealArchive) {
  LinkGameArchives(folder, {"pak0.pk3"});
  const std::string path = folder / "pak0.pk3";
  const char* kPak0 = path.c_str();
  BSPFileNameList scripts;
  ASSERT_EQ(ListArchiveMembers(kPak0, ".shader", scripts), 1);
  EXPECT_GT(scripts.Count(), 40);
  std::vector<uint8_t> text;
  ASSERT_EQ(OpenPk3Archive(kPak0, "scripts/common.shader", text), 1);  // deflated
  EXPECT_EQ(text.size(), 5662u);
  EXPECT_NE(std::string(text.begin(), text.end()).find("textures/common/caulk"), std::string::npos);
  ASSERT_EQ(OpenPk3Archive(kPak0, "icons/icona_blue.png", text), 1);  // stored
  EXPECT_EQ(text.size(), 2200u);
  EXPECT_EQ(ZipCrc32(text.data(), text.size()), 0x573cb81eu);
  uint32_t size = 0;
  ASSERT_EQ(GetArchiveMemberSize(kPak0, "scripts/liquid_lavas", &size), 1);
  EXPECT_EQ(size, 7661u);
}

}  // namespace
}  // namespace bsp_test
