/*
 * Saves runtime arrays to real files in a temporary folder and loads them back, checking the bytes
 * on disk, the array contents and the runtime error code. Integer arrays are stored as a type
 * word, a count word, index and value pairs and an end mark; string arrays are stored as text
 * lines ended by CR LF. The commands return nothing, so the fixture points g_ErrorVariable at its
 * own errorCode_, and the tests that walk through cases put it back to 0 before each one.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/core_strings.h"
#include "engine/core/runtime_arrays.h"
#include "engine/core/runtime_error.h"

namespace fs = std::filesystem;

namespace {
constexpr int kIntegerType = 1;
// A type word packs the element size above the type code, here 4 bytes and type 1; DimArray takes
// it in this form.
constexpr int kIntegerWord = 4 * kTypeWordSizeFactor + kIntegerType;
constexpr int kStringWord = 8 * kTypeWordSizeFactor + kStringTypeCode;

class ArrayFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCoreData();
    errorCode_ = 0;
    g_ErrorVariable = &errorCode_;
    folder_ = fs::temp_directory_path() / ("korvex-array-files-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // errorCode_ goes away with the fixture, so the global must not go on pointing at it.
    g_ErrorVariable = nullptr;
    fs::remove_all(folder_);
  }
  std::string PathOf(const char* name) { return (folder_ / name).string(); }
  std::vector<uint8_t> Bytes(const char* name) {
    std::ifstream in(PathOf(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Write(const char* name, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a test loads it.
    std::ofstream(PathOf(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static int& At(ArrayAddress a, int i) { return *reinterpret_cast<int*>(a[i]); }
  static char*& Text(ArrayAddress a, int i) { return *reinterpret_cast<char**>(a[i]); }
  // DimArray takes the highest index, not the number of elements: three values ask for 0 to 2,
  // hence the - 1. The caller frees the array.
  static ArrayAddress Integers(std::vector<int> values) {
    ArrayAddress a = DimArray(nullptr, kIntegerWord, static_cast<int>(values.size()) - 1);
    for (size_t i = 0; i < values.size(); ++i) At(a, static_cast<int>(i)) = values[i];
    return a;
  }
  // ArrayCount gives the highest index too, so the loop includes it: {5, 6, 7} counts 2.
  static std::vector<int> Values(ArrayAddress a) {
    std::vector<int> values;
    for (int i = 0; i <= ArrayCount(a); ++i) values.push_back(At(a, i));
    return values;
  }
  static std::vector<uint8_t> Words(std::vector<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return bytes;
  }
  fs::path folder_;
  int errorCode_ = 0;
};
}  // namespace

TEST_F(ArrayFiles, IntegerArrayLayoutAndRoundTrip) {
  ArrayAddress saved = Integers({5, 6, 7});
  SaveArray(PathOf("numbers.dat").c_str(), saved);
  EXPECT_EQ(errorCode_, 0);
  // Type 1, count 3, the pairs (0, 5), (1, 6), (2, 7) and the end mark: 9 words of 4 bytes.
  EXPECT_EQ(Bytes("numbers.dat"), Words({1, 3, 0, 5, 1, 6, 2, 7, 0xFFFFFFFF}));  // 36 bytes

  ArrayAddress loaded = Integers({0, 0, 9});
  LoadArray(PathOf("numbers.dat").c_str(), loaded);
  EXPECT_EQ(Values(loaded), (std::vector<int>{5, 6, 7}));

  // Another count or type: nothing loads and nothing is reported.
  ArrayAddress four = Integers({1, 2, 3, 4});
  LoadArray(PathOf("numbers.dat").c_str(), four);
  EXPECT_EQ(Values(four), (std::vector<int>{1, 2, 3, 4}));
  ArrayAddress floats = CreateArray(3, 4, 3);
  // Only the type differs from the file here. A load that went ahead would store 5 over these
  // bytes.
  std::memset(floats[0], 0x11, 4);
  LoadArray(PathOf("numbers.dat").c_str(), floats);
  EXPECT_EQ(floats[0][0], 0x11);
  EXPECT_EQ(errorCode_, 0);

  // A list whose elements were reordered saves them in index order.
  saved = InsertAtTop(saved);
  // The inserted element is index 0 and 5, 6, 7 have moved up to 1 to 3, so the saved count now
  // matches the array it is loaded into.
  At(saved, 0) = 4;
  SaveArray(PathOf("list.dat").c_str(), saved);
  LoadArray(PathOf("list.dat").c_str(), four);
  EXPECT_EQ(Values(four), (std::vector<int>{4, 5, 6, 7}));
  for (ArrayAddress a : {saved, loaded, four, floats}) FreeArray(a);
}

TEST_F(ArrayFiles, StringArrayRoundTrip) {
  ArrayAddress saved = DimArray(nullptr, kStringWord, 2);
  Text(saved, 0) = NewCoreString("first line");
  Text(saved, 2) = NewCoreString("third");  // element 1 has no text: an empty line
  SaveArray(PathOf("text.txt").c_str(), saved);
  const std::string expected = "first line\r\n\r\nthird\r\n";
  EXPECT_EQ(Bytes("text.txt"), std::vector<uint8_t>(expected.begin(), expected.end()));

  // Four elements against three lines: a text file carries no count, so unlike an integer file it
  // need not match.
  ArrayAddress loaded = DimArray(nullptr, kStringWord, 3);
  Text(loaded, 0) = NewCoreString("replaced");
  Text(loaded, 3) = NewCoreString("kept");
  LoadArray(PathOf("text.txt").c_str(), loaded);
  EXPECT_STREQ(Text(loaded, 0), "first line");
  EXPECT_STREQ(Text(loaded, 1), "");
  EXPECT_STREQ(Text(loaded, 2), "third");
  EXPECT_STREQ(Text(loaded, 3), "kept");  // fewer lines than elements

  // A last line without CR LF still counts; a lone CR stays in its line; a zero byte ends it.
  Write("odd.txt", {'a', '\r', 'b', '\r', '\n', 'c', 0, 'd', '\r', '\n'});
  LoadArray(PathOf("odd.txt").c_str(), loaded);
  EXPECT_STREQ(Text(loaded, 0), "a\rb");
  EXPECT_STREQ(Text(loaded, 1), "c");
  EXPECT_STREQ(Text(loaded, 2), "third");
  UnDimArray(saved);
  UnDimArray(loaded);
}

TEST_F(ArrayFiles, CorruptFilesAreRefusedWithoutChange) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<int> after;
    int code;
  };
  // Five whole words and one byte: the record for index 1 has only the first of its value's four
  // bytes.
  std::vector<uint8_t> cutRecord = Words({1, 3, 0, 5, 1});
  cutRecord.push_back(6);
  // A refused file leaves {1, 2, 3} even when a good record (0, 5) comes before the fault, so a
  // load must not touch the array until the records are checked. An accepted file clears the array
  // first: with index 9 past the highest index 2, element 0 becomes 5, the others become 0, and
  // the later pair (2, 8) is not applied.
  const Case cases[] = {
      {"empty", {}, {1, 2, 3}, 105},
      {"header cut short", {1, 0, 0}, {1, 2, 3}, 105},
      {"no end of records", Words({1, 3, 0, 5}), {1, 2, 3}, 105},
      {"record data cut short", cutRecord, {1, 2, 3}, 105},
      // An index outside the array ends the records: what came before it loads.
      {"index outside", Words({1, 3, 0, 5, 9, 7, 2, 8, 0xFFFFFFFF}), {5, 0, 0}, 0},
      {"no records", Words({1, 3, 0xFFFFFFFF}), {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    errorCode_ = 0;
    Write("bad.dat", c.bytes);
    ArrayAddress a = Integers({1, 2, 3});
    LoadArray(PathOf("bad.dat").c_str(), a);
    EXPECT_EQ(Values(a), c.after) << c.name;
    EXPECT_EQ(errorCode_, c.code) << c.name;
    FreeArray(a);
  }
}

TEST_F(ArrayFiles, Errors) {
  ArrayAddress numbers = Integers({1});
  ArrayAddress userType = CreateArray(1, 8, 12);
  struct Case {
    const char* name;
    void (*command)(const char*, ArrayAddress);
    std::string file;
    ArrayAddress array;
    int code;
  };
  const std::string longName(300, 'x');
  // A missing or empty file gives 105, so the 54 for loading a user type shows that the type is
  // checked before the file is.
  const Case cases[] = {
      {"save a user type", SaveArray, PathOf("u.dat"), userType, 54},
      {"load a user type", LoadArray, PathOf("u.dat"), userType, 54},
      {"save into a missing folder", SaveArray, PathOf("missing/n.dat"), numbers, 104},
      {"load a missing file", LoadArray, PathOf("none.dat"), numbers, 105},
      {"load a missing media file", LoadArrayFromMedia, PathOf("none.dat"), numbers, 105},
      {"media name too long", LoadArrayFromMedia, longName, numbers, 105},
      {"null array", SaveArray, PathOf("n.dat"), nullptr, 0},
  };
  for (const Case& c : cases) {
    errorCode_ = 0;
    c.command(c.file.c_str(), c.array);
    EXPECT_EQ(errorCode_, c.code) << c.name;
  }
  EXPECT_FALSE(fs::exists(folder_ / "n.dat"));
  EXPECT_EQ(Values(numbers), (std::vector<int>{1}));

  // The media road loads as the plain one does.
  ArrayAddress answer = Integers({42});
  SaveArray(PathOf("media.dat").c_str(), answer);
  FreeArray(answer);
  errorCode_ = 0;
  LoadArrayFromMedia(PathOf("media.dat").c_str(), numbers);
  EXPECT_EQ(errorCode_, 0);
  EXPECT_EQ(Values(numbers), (std::vector<int>{42}));
  FreeArray(numbers);
  FreeArray(userType);
}
