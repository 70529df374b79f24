// Memory blocks: numbers, sizes, positions and values, copies.
#include <cstring>

#include "engine/core/runtime_arrays.h"
#include "engine/services/memory_block_api.h"
#include "services_fixture.h"

namespace services_test {
namespace {

using MemoryBlockTest = ServicesTest;

// The valid numbers run from 1 to 257 and a size has to be at least 1. The accepted cases leave
// blocks 256, 257 and 3 behind, and the checks after the loop build on the first two.
TEST_F(MemoryBlockTest, NumbersAndSizesAreChecked) {
  struct Case {
    int block, size, code;
  } cases[] = {
      {0, 10, 5101}, {258, 10, 5101}, {256, 10, 0}, {257, 10, 0}, {1, 0, 5106}, {2, -5, 5106}, {3, 1, 0},
  };
  for (const Case& c : cases) {
    ApiMakeMemoryBlock(c.block, c.size);
    EXPECT_EQ(TakeError(), c.code) << c.block << " " << c.size;
  }
  EXPECT_EQ(ApiMemoryBlockExists(256), 1);
  EXPECT_EQ(ApiGetMemoryBlockSize(257), 10);
  // Block 256 was made with 10 bytes in the loop, so a size of 10 afterwards shows that the
  // refused call neither freed nor resized it.
  ApiMakeMemoryBlock(256, 4);
  EXPECT_EQ(TakeError(), 5102);
  EXPECT_EQ(ApiGetMemoryBlockSize(256), 10) << "a refused make keeps the block";
  // Asking about a valid number without a block is a normal question and raises nothing, while 300
  // is outside the range and raises 5101 besides returning 0.
  EXPECT_EQ(ApiMemoryBlockExists(1), 0);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(ApiMemoryBlockExists(300), 0);
  EXPECT_EQ(TakeError(), 5101);
  // Unlike the existence test, asking for the size of a missing block is an error, though it still
  // returns 0.
  EXPECT_EQ(ApiGetMemoryBlockSize(9), 0);
  EXPECT_EQ(TakeError(), 5103);
  ApiDeleteMemoryBlock(256);
  EXPECT_EQ(ApiMemoryBlockExists(256), 0);
  // The second delete finds the number empty, so deleting is not silently repeatable.
  ApiDeleteMemoryBlock(256);
  EXPECT_EQ(TakeError(), 5103);

  // A fresh block reads zero everywhere.
  ApiMakeMemoryBlock(5, 64);
  const auto* bytes = reinterpret_cast<const uint8_t*>(ApiGetMemoryBlockPtr(5));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0);
}

// In a block of 4 bytes the last valid position is 4 minus the width of the value: 0 for a dword
// or float, 2 for a word, 3 for a byte. The cases sit on both sides of these limits.
TEST_F(MemoryBlockTest, PositionsOfEachWidthStayInsideTheBlock) {
  ApiMakeMemoryBlock(1, 4);
  struct Case {
    const char* what;
    int position, code;
  } cases[] = {
      {"dword", 0, 0},  {"dword", 1, 5105}, {"dword", -1, 5105}, {"word", 2, 0},
      {"word", 3, 5105}, {"byte", 3, 0},    {"byte", 4, 5105},   {"float", 0, 0},
      {"float", 1, 5105},
  };
  for (const Case& c : cases) {
    const std::string what = c.what;
    if (what == "dword") ApiWriteMemoryBlockDword(1, c.position, 7);
    if (what == "word") ApiWriteMemoryBlockWord(1, c.position, 7);
    if (what == "byte") ApiWriteMemoryBlockByte(1, c.position, 7);
    if (what == "float") ApiWriteMemoryBlockFloat(1, c.position, 7.0f);
    // The code is taken between the write and the read, so each of the two has to raise it by
    // itself.
    EXPECT_EQ(TakeError(), c.code) << what << " write at " << c.position;
    if (what == "dword") ApiReadMemoryBlockDword(1, c.position);
    if (what == "word") ApiReadMemoryBlockWord(1, c.position);
    if (what == "byte") ApiReadMemoryBlockByte(1, c.position);
    if (what == "float") ApiReadMemoryBlockFloat(1, c.position);
    EXPECT_EQ(TakeError(), c.code) << what << " read at " << c.position;
  }
  // A refused read returns zero instead of whatever bytes lie at the edge of the block.
  EXPECT_EQ(ApiReadMemoryBlockFloat(1, 3), 0.0f);
}

TEST_F(MemoryBlockTest, ValuesRoundTripLittleEndianAtAnyAlignment) {
  ApiMakeMemoryBlock(2, 16);
  // Position 1 is unaligned on purpose. The bytes EF CD AB 89 land at positions 1 to 4, which is
  // why byte 1 reads 0xEF and byte 4 reads 0x89.
  ApiWriteMemoryBlockDword(2, 1, int(0x89ABCDEF));
  EXPECT_EQ(ApiReadMemoryBlockByte(2, 1), 0xEF);
  EXPECT_EQ(ApiReadMemoryBlockByte(2, 4), 0x89);
  EXPECT_EQ(uint32_t(ApiReadMemoryBlockLong(2, 1)), 0x89ABCDEFu);
  ApiWriteMemoryBlockWord(2, 7, 0xBEEF);
  EXPECT_EQ(ApiReadMemoryBlockWord(2, 7), 0xBEEF);
  EXPECT_EQ(ApiReadMemoryBlockByte(2, 8), 0xBE);
  // The float takes bytes 11 to 14. Reading them as a dword gives the IEEE single pattern of -2.5,
  // 0xC0200000, so the value is stored as raw bits.
  ApiWriteMemoryBlockFloat(2, 11, -2.5f);
  EXPECT_EQ(ApiReadMemoryBlockFloat(2, 11), -2.5f);
  EXPECT_EQ(uint32_t(ApiReadMemoryBlockDword(2, 11)), 0xC0200000u);
  // One check covers the whole valid part above: no unaligned access may raise an error.
  EXPECT_EQ(TakeError(), 0);

  // Value limits (unsigned tests), and the narrow entries that take values already cut.
  ApiWriteMemoryBlockByte(2, 0, -1);
  EXPECT_EQ(TakeError(), 5107);
  ApiWriteMemoryBlockByte(2, 0, 256);
  EXPECT_EQ(TakeError(), 5107);
  // The cast cuts the value before the call, 300 - 256 = 44, so the entry gets something that fits
  // and has no reason to raise an error.
  ApiWriteMemoryBlockUint8(2, 0, uint8_t(300));
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(ApiReadMemoryBlockByte(2, 0), 44);
  ApiWriteMemoryBlockWord(2, 0, 65536);
  EXPECT_EQ(TakeError(), 5108);
  ApiWriteMemoryBlockUint16(2, 0, uint16_t(70000));
  EXPECT_EQ(ApiReadMemoryBlockWord(2, 0), 70000 - 65536);
}

TEST_F(MemoryBlockTest, CopiesCheckBothRangesAndMayOverlap) {
  ApiMakeMemoryBlock(1, 8);
  ApiMakeMemoryBlock(2, 4);
  // Blocks 256 and 257 really exist here, so the 5101 in the first two cases comes from their
  // numbers and not from a missing block: a copy does not accept them.
  ApiMakeMemoryBlock(256, 4);
  ApiMakeMemoryBlock(257, 4);
  for (int i = 0; i < 8; ++i) ApiWriteMemoryBlockByte(1, i, i + 1);
  struct Case {
    int from, to, fromPos, toPos, count, code;
  } cases[] = {
      {256, 1, 0, 0, 1, 5101}, {1, 257, 0, 0, 1, 5101}, {3, 1, 0, 0, 1, 5103},
      {1, 3, 0, 0, 1, 5103},   {1, 2, 0, 0, 5, 5105},   {1, 2, 8, 0, 0, 5105},
      {1, 2, 0, 4, 0, 5105},   {1, 2, 5, 0, 4, 5105},   {1, 2, 0, 0, -1, 5105},
      {1, 2, 4, 0, 4, 0},
  };
  // A position equal to the block's size is refused even with a count of 0 (8 in block 1, 4 in
  // block 2), and 5 + 4 = 9 runs past the 8 source bytes. The last case is the valid one.
  for (const Case& c : cases) {
    ApiCopyMemoryBlock(c.from, c.to, c.fromPos, c.toPos, c.count);
    EXPECT_EQ(TakeError(), c.code) << c.from << "->" << c.to << " " << c.fromPos << " "
                                   << c.toPos << " " << c.count;
  }
  // Only the last case may have written: bytes 4 to 7 of block 1 hold 5, 6, 7, 8, which read
  // 0x08070605 as a little-endian dword.
  EXPECT_EQ(ApiReadMemoryBlockDword(2, 0), 0x08070605);

  // Within one block, position 0 to 1 shifts the bytes without smearing the first.
  ApiCopyMemoryBlock(1, 1, 0, 1, 7);
  const int expected[8] = {1, 1, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ApiReadMemoryBlockByte(1, i), expected[i]);
}

TEST_F(MemoryBlockTest, QuietServicesIgnoreBadNumbersAndNeverGrowTheSize) {
  // A bad number gives a null pointer and no error code, where the ordinary make raises 5101.
  EXPECT_EQ(ApiRemakeMemoryBlock(0, 4), nullptr);
  EXPECT_EQ(TakeError(), 0);
  uint8_t* first = ApiRemakeMemoryBlock(4, 8);
  ASSERT_NE(first, nullptr);
  first[0] = 9;
  // Remaking replaces the block, so first must not be used from here on. The 9 written through it
  // would show up in second[0] if the old contents were carried over.
  uint8_t* second = ApiRemakeMemoryBlock(4, 16);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second[0], 0) << "remade blocks start zeroed";
  EXPECT_EQ(ApiGetMemoryBlockSizeQuiet(4), 16);
  EXPECT_EQ(ApiGetMemoryBlockSizeQuiet(5), 0);
  EXPECT_EQ(ApiGetMemoryBlockPtrQuiet(5), nullptr);
  int* sizes = nullptr;
  uint8_t** addresses = nullptr;
  // The tables are the live ones, not copies: addresses[4] turns null below after the failed
  // remake without being fetched again.
  ApiGetMemoryBlockTables(&sizes, &addresses);
  ASSERT_NE(sizes, nullptr);
  EXPECT_EQ(sizes[4], 16);
  EXPECT_EQ(addresses[4], second);
  EXPECT_EQ(ApiRemakeMemoryBlock(4, 0), nullptr);  // freed first, then refused
  // Quiet applies to the number, not to the size: a size of 0 still raises 5106.
  EXPECT_EQ(TakeError(), 5106);
  EXPECT_EQ(addresses[4], nullptr);

  ApiMakeMemoryBlock(6, 8);
  ApiSetMemoryBlockSize(6, 4);
  EXPECT_EQ(ApiGetMemoryBlockSize(6), 4);
  ApiSetMemoryBlockSize(6, 100);  // beyond the allocation: refused
  EXPECT_EQ(ApiGetMemoryBlockSize(6), 4);
  // Position 4 still lies inside the 8 bytes allocated, but the checks go by the reduced size, so
  // the write is refused.
  ApiWriteMemoryBlockDword(6, 4, 1);
  EXPECT_EQ(TakeError(), 5105);
  ApiFreeMemoryBlockQuiet(6);
  EXPECT_EQ(ApiMemoryBlockExists(6), 0);
}

// The core's own arrays: element data is found through the element-pointer table, in index
// order, also after a list operation has reordered the table.
TEST_F(MemoryBlockTest, ArraysCopyTheirElementDataBothWays) {
  constexpr int kIntegerWord = 4 * kTypeWordSizeFactor + 1;
  ArrayAddress array = DimArray(nullptr, kIntegerWord, 3);  // elements 0 to 3
  ASSERT_NE(array, nullptr);
  // The array is a table of pointers to the elements, so values are reached through array[i]. The
  // capture is by reference, so the lambda follows array when it is assigned again after the
  // delete.
  auto element = [&](int i) {
    int32_t v = 0;
    std::memcpy(&v, array[i], 4);
    return v;
  };
  auto set = [&](int i, int32_t v) { std::memcpy(array[i], &v, 4); };
  for (int i = 0; i < 4; ++i) set(i, 10 * (i + 1));
  // A copy of the four element pointers, compared later to show that filling the array from a
  // block changes element data and not the table.
  uint8_t* table[4];
  std::memcpy(table, array, sizeof table);

  ApiMakeMemoryBlockFromArray(7, array);
  EXPECT_EQ(TakeError(), 0);
  ASSERT_EQ(ApiGetMemoryBlockSize(7), 16);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ApiReadMemoryBlockDword(7, 4 * i), 10 * (i + 1)) << i;
  // Byte 4 of the block is the start of element 1, so this single change must come back in
  // element(1).
  ApiWriteMemoryBlockDword(7, 4, 99);
  ApiMakeArrayFromMemoryBlock(array, 7);
  EXPECT_EQ(element(1), 99);
  EXPECT_EQ(std::memcmp(table, array, sizeof table), 0) << "the pointer table is left alone";

  ApiMakeArrayFromMemoryBlock(array, 8);  // a missing block changes nothing, raises nothing
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(element(1), 99);
  ApiMakeMemoryBlock(8, 6);  // shorter than the array: only the front is filled
  ApiWriteMemoryBlockDword(8, 0, 5);
  ApiWriteMemoryBlockWord(8, 4, 0x0102);
  ApiMakeArrayFromMemoryBlock(array, 8);
  EXPECT_EQ(element(0), 5);
  // Element 1 held 99, whose upper two bytes are 0. The block's remaining two bytes overwrite the
  // lower half, which gives 0x0102, and element 2 keeps its 30.
  EXPECT_EQ(element(1), 0x0102) << "the block's last two bytes, the element's upper half kept (0)";
  EXPECT_EQ(element(2), 30);

  // Deleting the first element moves the later entries down; the block follows the indices.
  array = DeleteFirstElement(array);
  ApiMakeMemoryBlockFromArray(9, array);
  // Three elements of 4 bytes are left. The last of them, at position 8, is the old element 3 with
  // its 40.
  ASSERT_EQ(ApiGetMemoryBlockSize(9), 12);
  EXPECT_EQ(ApiReadMemoryBlockDword(9, 0), element(0));
  EXPECT_EQ(ApiReadMemoryBlockDword(9, 8), 40);

  // A null array and an emptied one are told apart, by 109 and 53.
  ApiMakeMemoryBlockFromArray(7, nullptr);
  EXPECT_EQ(TakeError(), 109);
  EmptyArray(array);
  ApiMakeMemoryBlockFromArray(7, array);
  EXPECT_EQ(TakeError(), 53);
  EXPECT_EQ(ApiGetMemoryBlockSize(7), 16) << "a refused conversion keeps the block";
  UnDimArray(array);
}

}  // namespace
}  // namespace services_test
