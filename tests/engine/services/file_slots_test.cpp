// File slots: opening, typed round trips, text lines, the end of a file and bad slots.
#include <cstring>

#include "engine/services/file_api.h"
#include "services_fixture.h"

namespace services_test {
namespace {

using FileSlotsTest = ServicesTest;

// Runs on slots 1 and 64, the lowest and highest that open, since 0 and 65 are refused in the next
// test. The bytes on disk are compared before anything is read back, so a writer and a reader that
// share the same mistake cannot hide it from each other.
TEST_F(FileSlotsTest, TypedValuesRoundTripInEverySlot) {
  for (int slot : {1, 64}) {
    const std::string name = "values" + std::to_string(slot) + ".bin";
    ApiOpenToWrite(slot, name.c_str());
    ASSERT_EQ(ApiFileOpen(slot), 1);
    ApiWriteByte(slot, 0x1FF);  // the low byte
    // Only the low 16 bits are stored: 0x12345 becomes 0x2345, written low byte first as 45 23.
    ApiWriteWord(slot, 0x12345);
    ApiWriteLong(slot, -2);
    ApiWriteFloat(slot, 1.5f);
    ApiWriteString(slot, "line");
    // An empty string still writes its line end, which is why the expected bytes finish with 13 10
    // twice.
    ApiWriteString(slot, "");
    ApiCloseFile(slot);
    EXPECT_EQ(ApiFileOpen(slot), 0);
    // Values lie low byte first without padding: -2 is FE FF FF FF, and 1.5f, whose bits are
    // 0x3FC00000, is 00 00 C0 3F.
    EXPECT_EQ(ReadBytes(folder / name),
              (std::vector<uint8_t>{0xFF, 0x45, 0x23, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0xC0, 0x3F,
                                    'l', 'i', 'n', 'e', 13, 10, 13, 10}));

    ApiOpenToRead(slot, name.c_str());
    EXPECT_EQ(ApiReadByte(slot), 0xFF);
    uint16_t word = 0;
    EXPECT_EQ(ApiReadWordInto(slot, &word), 0x2345);
    EXPECT_EQ(word, 0x2345);
    EXPECT_EQ(ApiReadLong(slot), -2);
    EXPECT_EQ(ApiReadFloat(slot), 1.5f);
    EXPECT_EQ(Take(ApiReadString(slot)), "line");
    EXPECT_EQ(Take(ApiReadString(slot)), "");
    // All 19 bytes are consumed here, yet the end is not reported until a read finds nothing. The
    // byte read below returns 0 and sets the mark.
    EXPECT_EQ(ApiFileEnd(slot), 0);
    EXPECT_EQ(ApiReadByte(slot), 0);
    EXPECT_EQ(ApiFileEnd(slot), 1);
    ApiCloseFile(slot);
    // A closed slot answers 0 even though the same slot answered 1 just before.
    EXPECT_EQ(ApiFileEnd(slot), 0);
  }
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(FileSlotsTest, OpensCheckTheSlotAndTheFile) {
  WriteText(folder / "there.txt", "x");
  std::filesystem::create_directory(folder / "Sub");
  struct Case {
    const char* what;
    int slot;
    const char* name;
    bool write;
    // The error expected from the open, then what ApiFileOpen must answer afterwards.
    int code, open;
  } cases[] = {
      {"slot 0", 0, "there.txt", false, 8213, 0},
      {"slot 65", 65, "there.txt", false, 8213, 0},
      {"write slot 65", 65, "new.txt", true, 8213, 0},
      {"missing file", 2, "missing.txt", false, 105, 0},
      {"null name", 2, nullptr, false, 105, 0},
      {"a folder (a read-until-end loop would never end)", 2, "sub", false, 105, 0},
      {"existing file, for writing", 3, "there.txt", true, 0, 0},
      {"found without case", 4, "THERE.TXT", false, 0, 1},
  };
  // Row order matters: the last row leaves slot 4 open for the checks after the loop.
  for (const Case& c : cases) {
    if (c.write)
      ApiOpenToWrite(c.slot, c.name);
    else
      ApiOpenToRead(c.slot, c.name);
    EXPECT_EQ(TakeError(), c.code) << c.what;
    EXPECT_EQ(ApiFileOpen(c.slot), c.open) << c.what;
  }
  EXPECT_EQ(ReadBytes(folder / "there.txt"), std::vector<uint8_t>{'x'}) << "never replaced";
  // Slot 4 still holds the file from the table, so a second open for reading raises 8203, while
  // one for writing raises nothing.
  ApiOpenToRead(4, "there.txt");
  EXPECT_EQ(TakeError(), 8203);
  ApiOpenToWrite(4, "other.txt");
  EXPECT_EQ(TakeError(), 0) << "an open slot is soft for writes";

  // Commands on closed or bad slots return 0 and raise nothing.
  EXPECT_EQ(ApiReadByte(9), 0);
  EXPECT_EQ(ApiReadLong(99), 0);
  ApiWriteLong(9, 1);
  ApiCloseFile(9);
  EXPECT_EQ(Take(ApiReadString(0)), "");
  EXPECT_EQ(ApiFileEnd(-1), 0);
  EXPECT_EQ(TakeError(), 0);
  ApiCloseFile(4);
}

TEST_F(FileSlotsTest, TextLinesEndAtControlBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    // The third row's literal is split after \x1f because a following c would be taken as another
    // hex digit.
    std::vector<std::string> lines;  // successive reads
    std::vector<int> ends;           // FileEnd after each read
  } cases[] = {
      {"CR LF and no final line end", "ab\r\ncd", {"ab", "cd", ""}, {0, 1, 1}},
      {"TAB is text, 0x1F ends", "a\tb\x1f" "c", {"a\tb", "c"}, {0, 1}},
      {"bare LF", "x\ny\n", {"x", "y", ""}, {0, 0, 1}},
      {"CR at the very end", "z\r", {"z"}, {1}},
  };
  for (const Case& c : cases) {
    WriteText(folder / "lines.txt", c.bytes);
    ApiOpenToRead(1, "lines.txt");
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(Take(ApiReadString(1)), c.lines[i]) << c.what << " read " << i;
      EXPECT_EQ(ApiFileEnd(1), c.ends[i]) << c.what << " read " << i;
    }
    ApiCloseFile(1);
  }

  // A line longer than the result buffer is cut; the next read starts after it.
  WriteText(folder / "long.txt", std::string(3000, 'q') + "\r\nnext");
  ApiOpenToRead(1, "long.txt");
  // Of the 3000 characters 1023 are returned. The other 1977 and the line end are dropped, so the
  // next read yields "next" and not more of the q's.
  EXPECT_EQ(Take(ApiReadString(1)), std::string(1023, 'q'));
  EXPECT_EQ(Take(ApiReadString(1)), "next");
  ApiCloseFile(1);
}

TEST_F(FileSlotsTest, ShortReadsFillWithZerosAndMarkTheEnd) {
  WriteBytes(folder / "three.bin", {0x01, 0x02, 0x03});
  ApiOpenToRead(1, "three.bin");
  // The missing top byte counts as zero: 01 02 03 reads as 0x00030201.
  EXPECT_EQ(ApiReadLong(1), 0x030201);
  EXPECT_EQ(ApiFileEnd(1), 0) << "a short read of a long does not mark the end";
  EXPECT_EQ(ApiReadByte(1), 0);
  EXPECT_EQ(ApiFileEnd(1), 1);
  ApiCloseFile(1);

  WriteBytes(folder / "ten.bin", std::vector<uint8_t>(10, 7));
  ApiOpenToRead(2, "ten.bin");
  // Skipping 8 of 10 bytes leaves exactly the two that the word read takes.
  ApiSkipBytes(2, 8);
  EXPECT_EQ(ApiFileEnd(2), 0);
  EXPECT_EQ(ApiReadWord(2), 0x0707);
  // Unlike the short read of a long above, a skip beyond the last byte marks the end at once.
  ApiSkipBytes(2, 100000);
  EXPECT_EQ(ApiFileEnd(2), 1);
  ApiCloseFile(2);
}

TEST_F(FileSlotsTest, TheMediaFolderIsLookedInFirst) {
  std::filesystem::create_directories(folder / "root" / "media");
  WriteText(folder / "root" / "media" / "song.txt", "media copy");
  // The file exists only under root/media, so the plain name can open only through this root
  // folder.
  std::strcpy(g_CoreData.RootFolder, (folder / "root").c_str());
  ApiOpenToRead(1, "song.txt");
  ASSERT_EQ(TakeError(), 0);
  EXPECT_EQ(Take(ApiReadString(1)), "media copy");
  ApiCloseFile(1);
  // The root folder is global state; emptying it keeps later lookups from using this test's
  // folder.
  g_CoreData.RootFolder[0] = '\0';
}

}  // namespace
}  // namespace services_test
