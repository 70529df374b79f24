/*
 * Checks the runtime arrays behind an ArrayAddress: their shape, current index, list operations,
 * redimensioning and release of owned strings, then the user type table and the core's memory
 * helpers. A test builds an array with DimArray, CreateArray or Numbers, runs an operation and
 * reads the elements back through At, Text or Values. An operation that changes the size returns
 * the address to use from then on, so the tests assign the result back before touching the array
 * again. The fixture points g_ErrorVariable at its own errorCode_, which is how a refused call
 * becomes visible.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/core_strings.h"
#include "engine/core/runtime_arrays.h"
#include "engine/core/runtime_error.h"

namespace {
constexpr int kIntegerType = 1;
// A type word is the element size times kTypeWordSizeFactor plus the type code, here 4 bytes of
// type 1. The tests read both parts back, as ElementSize and GetArrayType.
constexpr int IntegerWord() { return 4 * kTypeWordSizeFactor + kIntegerType; }
constexpr int StringWord() { return 8 * kTypeWordSizeFactor + kStringTypeCode; }

// Google Test builds a new fixture object for each test, so errorCode_ is not shared between
// tests, while the core data and g_ErrorVariable are globals that have to be set up again.
class RuntimeArrays : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCoreData();
    errorCode_ = 0;
    g_ErrorVariable = &errorCode_;
  }
  // The global must not keep pointing into a fixture that is about to be destroyed.
  void TearDown() override { g_ErrorVariable = nullptr; }

  // a[i] holds the address of element i's data, so the reference reaches the data and not the
  // address slot. Fetch it again after an operation that returns a new address.
  static int& At(ArrayAddress a, int i) { return *reinterpret_cast<int*>(a[i]); }
  // Gives the pointer stored in the element itself, so that a test can both read the string and
  // put a new one in.
  static char*& Text(ArrayAddress a, int i) { return *reinterpret_cast<char**>(a[i]); }
  // ArrayCount is the highest index, not the number of elements, hence the <=. An emptied array
  // reports -1 and gives an empty vector. A null array reports 0, so passing null here would read
  // a[0] through it.
  static std::vector<int> Values(ArrayAddress a) {
    std::vector<int> values;
    for (int i = 0; i <= ArrayCount(a); ++i) values.push_back(At(a, i));
    return values;
  }
  // A one-dimensional integer array holding 0, 1, 2, ... (times 10 with `scale`).
  static ArrayAddress Numbers(int count, int scale = 1) {
    // DimArray takes the highest index, so count - 1 makes count elements: Numbers(3, 10) holds 0,
    // 10, 20.
    ArrayAddress a = DimArray(nullptr, IntegerWord(), count - 1);
    for (int i = 0; i < count; ++i) At(a, i) = i * scale;
    return a;
  }
  int Index(ArrayAddress a) { return GetArrayHeader(a)->CurrentIndex; }
  int errorCode_ = 0;
};
}  // namespace

TEST_F(RuntimeArrays, DimensionsCountsAndStrides) {
  struct Case {
    std::vector<int> d;
    int count;
    std::vector<int> strides;  // the first four
  };
  // Each dimension d adds d + 1 positions, and a stride is the running product: {3, 4} gives 4 * 5
  // = 20 elements with strides 4 and 20. {-1} is a valid array of no elements. In {4, 0, 2} the
  // count still takes in the last dimension, 5 * 1 * 3 = 15, although the strides end after 5.
  const Case cases[] = {
      {{9}, 10, {10, 0, 0, 0}},
      {{3, 4}, 20, {4, 20, 0, 0}},
      {{1, 1, 1}, 8, {2, 4, 8, 0}},
      {{0}, 1, {1, 0, 0, 0}},
      {{-1}, 0, {0, 0, 0, 0}},
      {{4, 0, 2}, 15, {5, 0, 0, 0}},  // strides stop at the first absent dimension
  };
  for (const Case& c : cases) {
    std::vector<int> d = c.d;
    // Dimensions left out are passed as 0, which multiplies the count by 1.
    d.resize(9, 0);
    ArrayAddress a = DimArray(nullptr, IntegerWord(), d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8]);
    ASSERT_NE(a, nullptr) << c.count;
    const ArrayHeader& h = *GetArrayHeader(a);
    EXPECT_EQ(h.Count, c.count);
    EXPECT_EQ(ArrayCount(a), c.count - 1);
    EXPECT_EQ(h.ElementSize, 4);
    EXPECT_EQ(GetArrayType(a), kIntegerType);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(h.Strides[k], c.strides[k]) << c.count << " stride " << k;
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(At(a, i), 0);
      EXPECT_EQ(GetArrayInUseFlags(a)[i], 1);
    }
    FreeArray(a);
  }
  // Sizes whose product leaves 32 bits, and negative sizes, make no array.
  EXPECT_EQ(DimArray(nullptr, IntegerWord(), 65535, 65535), nullptr);
  // Unlike -1 above, which gives an empty array, -5 is refused with null.
  EXPECT_EQ(DimArray(nullptr, IntegerWord(), -5), nullptr);
  EXPECT_EQ(DimArray(nullptr, IntegerWord(), 99999, 99999, 99999), nullptr);
  // String elements always hold a whole pointer.
  ArrayAddress strings = DimArray(nullptr, 4 * kTypeWordSizeFactor + kStringTypeCode, 2);
  EXPECT_EQ(GetArrayHeader(strings)->ElementSize, static_cast<int>(sizeof(char*)));
  UnDimArray(strings);
}

// The current index may lie outside the elements: stepping back has no lower limit, stepping on
// stops at count, and ArrayIndexValid accepts only 0 to count - 1.
TEST_F(RuntimeArrays, CurrentIndex) {
  ArrayAddress a = Numbers(10);
  EXPECT_EQ(ArrayIndexValid(a), 1);
  PreviousArrayIndex(a);
  EXPECT_EQ(Index(a), -1);
  EXPECT_EQ(ArrayIndexValid(a), 0);
  // Each step is index - 1, with no floor: two steps before the top take two steps back.
  PreviousArrayIndex(a);
  EXPECT_EQ(Index(a), -2);
  NextArrayIndex(a);
  EXPECT_EQ(Index(a), -1);
  EXPECT_EQ(ArrayIndexValid(a), 0);
  NextArrayIndex(a);
  EXPECT_EQ(ArrayIndexValid(a), 1);
  // The bottom is the last element, index 9 of 10, so the first step after it already leaves the
  // valid range.
  ArrayIndexToBottom(a);
  EXPECT_EQ(Index(a), 9);
  NextArrayIndex(a);
  NextArrayIndex(a);
  EXPECT_EQ(Index(a), 10);  // at most count
  EXPECT_EQ(ArrayIndexValid(a), 0);
  ArrayIndexToTop(a);
  EXPECT_EQ(Index(a), 0);
  FreeArray(a);

  // A null array: null or 0 from everything, and no error.
  EXPECT_EQ(ArrayCount(nullptr), 0);
  EXPECT_EQ(ArrayIndexValid(nullptr), 0);
  EXPECT_EQ(GetArrayType(nullptr), 0);
  EXPECT_EQ(AddToArray(nullptr), nullptr);
  EXPECT_EQ(DeleteCurrentElement(nullptr), nullptr);
  EXPECT_EQ(ReDimArray(nullptr, IntegerWord(), 3), nullptr);
  NextArrayIndex(nullptr);
  EmptyArray(nullptr);
  UnDimArray(nullptr);
  EXPECT_EQ(errorCode_, 0);
}

// Each row starts from {0, 10, 20} with the current index at 0. New elements read 0, and the index
// ends on the first new element, or after a deletion on the place of the deleted one, pulled back
// to the last element if that place is gone.
TEST_F(RuntimeArrays, ListOperations) {
  struct Case {
    const char* name;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer and
    // can stand beside the direct functions.
    ArrayAddress (*operation)(ArrayAddress);
    std::vector<int> values;
    int index;
  };
  const Case cases[] = {
      {"add", AddToArray, {0, 10, 20, 0}, 3},
      {"queue", AddToQueue, {0, 10, 20, 0}, 3},
      {"stack", AddToStack, {0, 10, 20, 0}, 3},
      {"expand by 0 counts as 1", [](ArrayAddress a) { return ExpandArrayBy(a, 0); }, {0, 10, 20, 0}, 3},
      {"expand by 2", [](ArrayAddress a) { return ExpandArrayBy(a, 2); }, {0, 10, 20, 0, 0}, 3},
      {"insert at top", InsertAtTop, {0, 0, 10, 20}, 0},
      {"insert 2 at top", [](ArrayAddress a) { return InsertAtTopBy(a, 2); }, {0, 0, 0, 10, 20}, 0},
      {"insert at 1", [](ArrayAddress a) { return InsertArrayElement(a, 1); }, {0, 0, 10, 20}, 1},
      {"delete first", DeleteFirstElement, {10, 20}, 0},
      {"delete last", DeleteLastElement, {0, 10}, 1},
      {"delete current (1)", [](ArrayAddress a) { GetArrayHeader(a)->CurrentIndex = 1; return DeleteCurrentElement(a); }, {0, 20}, 1},
      {"delete current at the end clamps", [](ArrayAddress a) { GetArrayHeader(a)->CurrentIndex = 2; return DeleteCurrentElement(a); }, {0, 10}, 1},
  };
  for (const Case& c : cases) {
    // The address from Numbers is handed straight to the operation; only the returned one is read
    // and freed.
    ArrayAddress a = c.operation(Numbers(3, 10));
    EXPECT_EQ(Values(a), c.values) << c.name;
    EXPECT_EQ(Index(a), c.index) << c.name;
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(GetArrayInUseFlags(a)[i], 1) << c.name;
    FreeArray(a);
  }
  EXPECT_EQ(errorCode_, 0);
}

TEST_F(RuntimeArrays, InsertAndDeleteKeepTheOtherElements) {
  ArrayAddress a = Numbers(5, 10);
  a = InsertArrayElement(a, 2);
  EXPECT_EQ(Values(a), (std::vector<int>{0, 10, 0, 20, 30, 40}));
  EXPECT_EQ(Index(a), 2);
  // Writes go to each element's own data after the reordering.
  for (int i = 0; i < 6; ++i) At(a, i) = 100 + i;
  // The elements hold 100 to 105 here. Deleting the first leaves 101 to 105, the insertion puts a
  // new element in front for the 7, and the append adds index 6 for the 8.
  a = DeleteArrayElement(a, 0);
  a = InsertAtTop(a);
  At(a, 0) = 7;
  a = AddToArray(a);
  At(a, 6) = 8;
  EXPECT_EQ(Values(a), (std::vector<int>{7, 101, 102, 103, 104, 105, 8}));
  // Growing after emptying starts a fresh list.
  EmptyArray(a);
  EXPECT_EQ(ArrayCount(a), -1);
  EXPECT_EQ(ArrayIndexValid(a), 0);
  a = DeleteArrayElement(a, 0);  // nothing for an empty array
  EXPECT_EQ(errorCode_, 0);
  a = AddToArray(a);
  EXPECT_EQ(Values(a), (std::vector<int>{0}));
  FreeArray(a);
}

// A refused operation hands back the same address with the same values. Code 55 marks an array
// with more than one dimension, 52 an index outside the elements; a negative expansion is ignored
// without a code.
TEST_F(RuntimeArrays, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    ArrayAddress (*operation)(ArrayAddress);
    bool twoDimensional;
    int code;
  };
  const Case cases[] = {
      {"add to a 2-D array", AddToArray, true, 55},
      {"insert at top of a 2-D array", InsertAtTop, true, 55},
      {"delete from a 2-D array", DeleteFirstElement, true, 55},
      {"insert at -1", [](ArrayAddress a) { return InsertArrayElement(a, -1); }, false, 52},
      {"insert at count", [](ArrayAddress a) { return InsertArrayElement(a, 4); }, false, 52},
      {"delete at count", [](ArrayAddress a) { return DeleteArrayElement(a, 4); }, false, 52},
      {"delete current at -1", [](ArrayAddress a) { PreviousArrayIndex(a); return DeleteCurrentElement(a); }, false, 52},
      {"expand by a negative count", [](ArrayAddress a) { return ExpandArray(a, -3); }, false, 0},
  };
  for (const Case& c : cases) {
    // A row that expects 0 would otherwise see the code left by the row before it.
    errorCode_ = 0;
    // Both shapes have four elements, so index 4 in the table is one past the end. Inserting there
    // is refused too; appending is left to AddToArray.
    ArrayAddress a = c.twoDimensional ? DimArray(nullptr, IntegerWord(), 1, 1) : Numbers(4, 10);
    const std::vector<int> before = Values(a);
    EXPECT_EQ(c.operation(a), a) << c.name;
    EXPECT_EQ(Values(a), before) << c.name;
    EXPECT_EQ(errorCode_, c.code) << c.name;
    FreeArray(a);
  }
}

TEST_F(RuntimeArrays, ReDimKeepsTheSharedElements) {
  // The first index runs fastest: element (i1, i2) of this 3 by 4 array lies at i1 + i2 * 3 and
  // holds 10 * i1 + i2 + 1.
  ArrayAddress a = DimArray(nullptr, IntegerWord(), 2, 3);  // 3 x 4
  for (int i1 = 0; i1 < 3; ++i1)
    for (int i2 = 0; i2 < 4; ++i2) At(a, i1 + i2 * 3) = 10 * i1 + i2 + 1;
  ArrayAddress b = ReDimArray(a, IntegerWord(), 3, 1);  // 4 x 2
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ArrayCount(b), 7);
  // Elements keep their indices, not their offsets. The 22 at (2, 1) moves from 2 + 1 * 3 = 5 to 2
  // + 1 * 4 = 6; the new row 3 reads 0, and columns 2 and 3 are dropped.
  const std::vector<int> expected = {1, 11, 21, 0, 2, 12, 22, 0};
  EXPECT_EQ(Values(b), expected);

  // Another type or size leaves the array as it is.
  EXPECT_EQ(ReDimArray(b, StringWord(), 9), b);
  EXPECT_EQ(ReDimArray(b, 8 * kTypeWordSizeFactor + kIntegerType, 9), b);
  EXPECT_EQ(Values(b), expected);

  // A list that grew keeps its grown elements; DimOrReDim makes a new array from nothing.
  b = ReDimArray(b, IntegerWord(), 7);  // now 1-D: the first column survives
  // The list grows from 8 elements to 9, so index 8 lies beyond the size it was last dimensioned
  // with. The next redimensioning must go by the grown count to keep the 99.
  b = AddToArray(b);
  At(b, 8) = 99;
  b = DimOrReDimArray(b, IntegerWord(), 9);
  EXPECT_EQ(ArrayCount(b), 9);
  EXPECT_EQ(At(b, 8), 99);
  ArrayAddress fresh = DimOrReDimArray(nullptr, IntegerWord(), 4);
  EXPECT_EQ(ArrayCount(fresh), 4);
  FreeArray(fresh);
  FreeArray(b);
}

TEST_F(RuntimeArrays, StringElementsAreFreedExactlyOnce) {
  // The sanitizer reports a double free or a leak if the wrong strings are freed.
  ArrayAddress a = DimArray(nullptr, StringWord(), 4);
  const char* words[] = {"zero", "one", "two", "three", "four"};
  // From here the array owns the strings: deleting an element, shrinking the array and UnDimArray
  // release them, and the test frees none itself.
  for (int i = 0; i < 5; ++i) Text(a, i) = NewCoreString(words[i]);
  a = DeleteArrayElement(a, 1);
  ASSERT_EQ(ArrayCount(a), 3);
  EXPECT_STREQ(Text(a, 0), "zero");
  EXPECT_STREQ(Text(a, 1), "two");
  EXPECT_STREQ(Text(a, 3), "four");
  a = ReDimArray(a, StringWord(), 1);  // "three" and "four" do not fit the new shape
  ASSERT_EQ(ArrayCount(a), 1);
  EXPECT_STREQ(Text(a, 1), "two");
  UnDimArray(a);
}

TEST_F(RuntimeArrays, UserTypePatterns) {
  const char table[] = "player:10:ISFS:enemy:11:OSR:xplayer:12:FF:";
  // The table is passed with its length, and the - 1 leaves out the terminating null.
  SetTypeTable(table, static_cast<int>(sizeof table - 1));
  struct Case {
    const char* name;
    int number;
    const char* pattern;
  };
  // A number found in the table decides before the name: "player" with 11 gives OSR. With 99,
  // which is not there, the name is used. Names match whole and without regard to case, so
  // "xplayer" is not taken for "player", and no match gives an empty string, not null.
  const Case cases[] = {
      {"PLAYER", 0, "ISFS"},     {nullptr, 11, "OSR"},   {"enemy", 0, "OSR"},
      {"player", 11, "OSR"},     {"player", 99, "ISFS"}, {"nobody", 0, ""},
      {nullptr, 0, ""},          {"xplayer", 0, "FF"},   {nullptr, 12, "FF"},
  };
  for (const Case& c : cases) {
    char* pattern = FindTypePattern(c.name, c.number);
    EXPECT_STREQ(pattern, c.pattern) << (c.name ? c.name : "null") << " " << c.number;
    FreeCoreBlock(pattern);
  }
  char* previous = NewCoreString("old");
  // The old string is handed over with the call; the test frees only the pattern it gets back.
  char* pattern = GetTypePattern(previous, "", 10);  // an empty name counts as none
  EXPECT_STREQ(pattern, "ISFS");
  FreeCoreBlock(pattern);

  // Deleting an element of a user type frees its string fields (pointer-sized), nothing else.
  const int size = 4 + static_cast<int>(sizeof(char*)) + 4 + static_cast<int>(sizeof(char*));
  // CreateArray takes the number of elements, not the highest index. Type 10 is "player" in the
  // table, whose pattern tells the deletion which fields are strings.
  ArrayAddress a = CreateArray(2, size, 10);
  for (int i = 0; i < 2; ++i) {
    char* first = NewCoreString("name");
    char* second = NewCoreString("tag");
    std::memcpy(a[i] + 4, &first, sizeof first);
    std::memcpy(a[i] + 8 + sizeof(char*), &second, sizeof second);
  }
  a = DeleteArrayElement(a, 0);
  char* kept = nullptr;
  std::memcpy(&kept, a[0] + 4, sizeof kept);
  EXPECT_STREQ(kept, "name");
  a = DeleteArrayElement(a, 0);
  EXPECT_EQ(ArrayCount(a), -1);
  FreeArray(a);
  // The table is a local array, so it is withdrawn before it goes out of scope.
  SetTypeTable(nullptr, 0);
}

TEST_F(RuntimeArrays, GlobalBlocksAndHeapHelpers) {
  void* first = AllocGlobalBlock(64);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(g_CoreData.LastGlobalBlock, first);
  void* second = AllocGlobalBlock2(16);
  ASSERT_NE(second, nullptr);
  // The two allocators keep separate slots, so the second allocation leaves the first block
  // recorded.
  EXPECT_EQ(g_CoreData.LastGlobalBlock, first);
  FreeGlobalBlock();
  FreeGlobalBlock();  // an empty slot: nothing
  FreeGlobalBlock2();

  auto* block = static_cast<uint8_t*>(AllocateRuntimeMemory(8));
  EXPECT_EQ(block[7], 0);
  FillRuntimeMemory(block, 0xAB, 4);
  CopyRuntimeMemory(block + 4, block, 4);
  // Byte 7 is 0xAB only if the fill reached the first four bytes and the copy then carried them to
  // the last four.
  EXPECT_EQ(block[7], 0xAB);
  FreeRuntimeMemory(block);
  const int64_t counter = GetPerformanceCounterValue();
  // Two quick readings may be equal, so the counter is only required not to run backwards.
  EXPECT_GE(GetPerformanceCounterValue(), counter);
}
