// Dynamic arrays: creation in up to nine dimensions, re-dimensioning, growth, the list, queue
// and stack operations on one-dimensional arrays, and the user-type patterns that tell which
// element fields are strings.
//
// Block layout: ArrayHeader, then the element-pointer table (the array's address), then one
// in-use byte per slot, then the element data (aligned for any field).
#include "engine/core/runtime_arrays.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/core_strings.h"
#include "engine/core/runtime_error.h"

namespace {
// CreateArray and BlockOf move between block and array by exactly this size, so a header that is
// not a multiple of the strictest alignment would misplace the pointer table in every array.
static_assert(sizeof(ArrayHeader) % alignof(std::max_align_t) == 0,
              "the pointer table must follow the header aligned");

constexpr size_t kDataAlignment = alignof(std::max_align_t);
constexpr int64_t kLargestBlock = INT32_MAX;  // bytes; the element count is 32-bit as well

// Colon-separated text in the order name, number, pattern. SetTypeTable fills it and
// FindTypePattern reads it; while it is empty every lookup gives an empty pattern.
std::string g_TypeTable;

// Rounds up to the next multiple of kDataAlignment: with an alignment of 16, 40 becomes 48 and 48
// stays 48.
size_t AlignUp(size_t value) { return (value + kDataAlignment - 1) / kDataAlignment * kDataAlignment; }

// An array address points just past its header, so this steps back to the start of the allocation.
// The address must be a non-null one that came from CreateArray.
uint8_t* BlockOf(ArrayAddress array) { return reinterpret_cast<uint8_t*>(array) - sizeof(ArrayHeader); }
ArrayHeader& Header(ArrayAddress array) { return *reinterpret_cast<ArrayHeader*>(BlockOf(array)); }
// The flags are found from Slots, not Count. Deleting elements lowers Count alone, so the flags
// and the data stay where they are.
uint8_t* InUse(ArrayAddress array) {
  return reinterpret_cast<uint8_t*>(array + Header(array).Slots);
}
// The offset must be worked out exactly as in BlockSize, or the last elements would run past the
// end of the block.
uint8_t* Data(ArrayAddress array) {
  const size_t slots = static_cast<size_t>(Header(array).Slots);
  const size_t offset = AlignUp(sizeof(ArrayHeader) + slots * sizeof(uint8_t*) + slots);
  return BlockOf(array) + offset;
}

// Three slots of 4 bytes with 8-byte pointers take the header plus 24 bytes of pointers plus 3
// flags, rounded up, then 12 bytes of data. The sum is 64-bit so that CreateArray can compare it
// with kLargestBlock before allocating.
int64_t BlockSize(int64_t slots, int64_t elementSize) {
  return static_cast<int64_t>(AlignUp(sizeof(ArrayHeader) + slots * sizeof(uint8_t*) + slots)) +
         slots * elementSize;
}

// Running a size through this twice changes nothing, which matters because DimArray's sizes pass
// here in SplitTypeWord and again in CreateArray.
int ElementSizeFor(int elementSize, int typeCode) {
  if (elementSize < 0) elementSize = 0;
  // A string element holds a pointer, whatever the compiled program counted for it.
  if (typeCode == kStringTypeCode && elementSize < static_cast<int>(sizeof(char*)))
    elementSize = static_cast<int>(sizeof(char*));
  return elementSize;
}

// The type is the remainder and the size the quotient: 12 * kTypeWordSizeFactor + t gives size 12
// and type t. The word is divided as unsigned so that one with its top bit set does not yield
// negative parts.
void SplitTypeWord(int typeWord, int* elementSize, int* typeCode) {
  const uint32_t word = static_cast<uint32_t>(typeWord);
  *typeCode = static_cast<int>(word % kTypeWordSizeFactor);
  *elementSize = ElementSizeFor(static_cast<int>(word / kTypeWordSizeFactor), *typeCode);
}

// A zero second stride means there is no second dimension. Arrays straight from CreateArray
// qualify too, since their strides are left at zero.
bool IsOneDimensional(ArrayAddress array) {
  const ArrayHeader& h = Header(array);
  return h.ElementSize <= kLargestListElementSize && h.Strides[1] == 0;
}

// True means refused: the error has been raised and the caller has to hand back the array
// untouched.
bool RefuseUnlessOneDimensional(ArrayAddress array) {
  if (IsOneDimensional(array)) return false;
  RunTimeError(kErrorArrayNotOneDimensional);
  return true;
}

// Copied bytewise because a string field need not be aligned: after a single 4-byte field it
// starts at offset 4.
char* ReadStringField(const uint8_t* field) {
  char* text = nullptr;
  std::memcpy(&text, field, sizeof text);
  return text;
}
// Clearing the field once its string is freed keeps a later pass over the same element from
// freeing it again.
void ClearStringField(uint8_t* field) { std::memset(field, 0, sizeof(char*)); }

// Frees the strings an element holds: the element itself for a string array, the 'S' fields of
// its pattern for a user type.
void FreeElementStrings(ArrayAddress array, uint8_t* element) {
  const ArrayHeader& h = Header(array);
  if (h.TypeCode == kStringTypeCode) {
    FreeCoreBlock(ReadStringField(element));
    ClearStringField(element);
    return;
  }
  // Basic types other than strings own no separate blocks, so the pattern lookup and its
  // allocation are skipped.
  if (h.TypeCode <= kLastBasicTypeCode) return;
  char* pattern = FindTypePattern(nullptr, h.TypeCode);
  size_t offset = 0;
  for (const char* letter = pattern; letter && *letter; ++letter) {
    // Offsets follow from the letters alone. With 8-byte pointers, "LSO" puts L at 0, S at 4 and O
    // at 12, and ends at 20.
    const size_t width = *letter == 'S' ? sizeof(char*) : (*letter == 'O' || *letter == 'R') ? 8 : 4;
    // A pattern longer than the element stops here, before a field would be read beyond the
    // element's bytes.
    if (offset + width > static_cast<size_t>(h.ElementSize)) break;
    if (*letter == 'S') {
      FreeCoreBlock(ReadStringField(element + offset));
      ClearStringField(element + offset);
    }
    offset += width;
  }
  // FindTypePattern hands over a new string each time, even for an unknown type, so it is released
  // here.
  FreeCoreBlock(pattern);
}

// The sizes of the dimensions an array was made with (absent ones 1); the first is the count
// for a one-dimensional array, which list operations grow and shrink.
std::vector<int64_t> DimensionSizes(ArrayAddress array) {
  const ArrayHeader& h = Header(array);
  std::vector<int64_t> sizes(kArrayDimensions, 1);
  // List operations change Count but leave Strides[0] as it was, so only Count is current for a
  // one-dimensional array.
  sizes[0] = h.Strides[1] == 0 ? h.Count : h.Strides[0];
  for (int k = 1; k < kArrayDimensions; ++k) {
    if (h.Strides[k] == 0 || h.Strides[k - 1] == 0) break;
    // Strides are running products, so a size is the ratio of neighbours: strides 4 and 12 mean
    // sizes 4 and 3.
    sizes[k] = h.Strides[k] / h.Strides[k - 1];
  }
  return sizes;
}

// Moves the `n` entries at the end of the pointer table (and their in-use bytes) to `position`.
void MoveLastEntriesTo(ArrayAddress array, int position, int n) {
  // Only entries and flags are rotated; the element data stays put, so data order may differ from
  // index order afterwards. With five entries, n = 1 and position 2, a b c d e becomes a b e c d.
  const int count = Header(array).Count;
  std::rotate(array + position, array + count - n, array + count);
  uint8_t* inUse = InUse(array);
  std::rotate(inUse + position, inUse + count - n, inUse + count);
}

// On failure the same address comes back. A successful growth always has a different one, because
// the new block is allocated while the old still exists, so callers compare addresses to tell the
// two apart.
ArrayAddress Grow(ArrayAddress array, int n) { return ExpandArray(array, n); }
}  // namespace

ArrayHeader* GetArrayHeader(ArrayAddress array) { return array ? &Header(array) : nullptr; }
uint8_t* GetArrayInUseFlags(ArrayAddress array) { return array ? InUse(array) : nullptr; }

// ---- Creation and release ----
ArrayAddress CreateArray(int count, int elementSize, int typeCode) {
  // A count of 0 is allowed and gives a block with a header and no elements; a negative count
  // gives null.
  if (count < 0) return nullptr;
  elementSize = ElementSizeFor(elementSize, typeCode);
  const int64_t size = BlockSize(count, elementSize);
  if (size > kLargestBlock) return nullptr;
  // The zero fill is relied on: zero strides mark the array as one-dimensional, and string
  // elements start as null pointers.
  auto* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
  if (!block) {
    ReportModuleError("Unable to allocate the array");
    return nullptr;
  }
  auto array = reinterpret_cast<ArrayAddress>(block + sizeof(ArrayHeader));
  ArrayHeader& h = Header(array);
  // Slots has to be set before Data and InUse are called below, as both derive their addresses
  // from it.
  h.Slots = count;
  h.Count = count;
  h.ElementSize = elementSize;
  h.TypeCode = typeCode;
  h.CurrentIndex = 0;
  uint8_t* data = Data(array);
  std::memset(InUse(array), 1, static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) array[i] = data + static_cast<size_t>(i) * elementSize;
  return array;
}

// Each dimension is given as its highest index, so d1 = 3 and d2 = 2 make 4 x 3 = 12 elements with
// strides 4 and 12, and element (x, y) sits at x + y * 4. A d1 of -1 makes an empty array.
ArrayAddress DimArray(ArrayAddress, int typeWord, int d1, int d2, int d3, int d4, int d5, int d6,
                      int d7, int d8, int d9) {
  const int d[kArrayDimensions] = {d1, d2, d3, d4, d5, d6, d7, d8, d9};
  int64_t sizes[kArrayDimensions] = {};
  int64_t total = 1;
  for (int k = 0; k < kArrayDimensions; ++k) {
    sizes[k] = k == 0 ? int64_t{d[0]} + 1 : (d[k] > 0 ? int64_t{d[k]} + 1 : 0);
    if (sizes[k] == 0 && k > 0) continue;
    total *= sizes[k];
    // Checking after every factor keeps the 64-bit product from overflowing, since total is at
    // most 32 bits wide before the next multiplication. A d1 below -1 turns the product negative
    // and is rejected here.
    if (total < 0 || total > UINT32_MAX) return nullptr;
  }
  if (total > INT32_MAX) return nullptr;
  int elementSize = 0, typeCode = 0;
  SplitTypeWord(typeWord, &elementSize, &typeCode);
  ArrayAddress array = CreateArray(static_cast<int>(total), elementSize, typeCode);
  if (!array) return nullptr;
  ArrayHeader& h = Header(array);
  int64_t stride = sizes[0];
  h.Strides[0] = static_cast<int32_t>(stride);
  for (int k = 1; k < kArrayDimensions; ++k) {
    if (sizes[k] == 0) break;
    stride *= sizes[k];
    h.Strides[k] = static_cast<int32_t>(stride);
  }
  return array;
}

// Elements keep their coordinates, not their flat positions. On success the old block is freed and
// only the returned address is valid; a different element size or type returns the old array
// unchanged.
ArrayAddress ReDimArray(ArrayAddress array, int typeWord, int d1, int d2, int d3, int d4, int d5,
                        int d6, int d7, int d8, int d9) {
  if (!array) return nullptr;
  const ArrayHeader& old = Header(array);
  if (old.ElementSize > kLargestListElementSize) return nullptr;
  int elementSize = 0, typeCode = 0;
  SplitTypeWord(typeWord, &elementSize, &typeCode);
  if (old.ElementSize != elementSize || old.TypeCode != typeCode) return array;
  ArrayAddress fresh = DimArray(nullptr, typeWord, d1, d2, d3, d4, d5, d6, d7, d8, d9);
  if (!fresh) return array;  // the old array stays as it was rather than be lost

  const std::vector<int64_t> from = DimensionSizes(array), to = DimensionSizes(fresh);
  int64_t shared[kArrayDimensions], oldStride[kArrayDimensions], newStride[kArrayDimensions];
  for (int k = 0; k < kArrayDimensions; ++k) {
    // Only coordinates that exist in both shapes are visited. Going from 3 x 2 to 2 x 4 shares 2 x
    // 2, and element (1, 1) moves from index 1 + 3 = 4 to index 1 + 2 = 3.
    shared[k] = std::max<int64_t>(1, std::min(from[k], to[k]));
    oldStride[k] = k == 0 ? 1 : oldStride[k - 1] * from[k - 1];
    newStride[k] = k == 0 ? 1 : newStride[k - 1] * to[k - 1];
  }
  const int64_t oldCount = old.Count, newCount = Header(fresh).Count;
  std::vector<bool> carried(static_cast<size_t>(oldCount), false);
  int64_t index[kArrayDimensions] = {};
  for (bool more = oldCount > 0 && newCount > 0; more;) {
    int64_t oldIndex = 0, newIndex = 0;
    for (int k = 0; k < kArrayDimensions; ++k) {
      oldIndex += index[k] * oldStride[k];
      newIndex += index[k] * newStride[k];
    }
    if (oldIndex < oldCount && newIndex < newCount) {
      // String pointers are copied as bytes, so ownership passes to the new array. Marking the
      // element as carried keeps its strings from being freed below.
      std::memcpy(fresh[newIndex], array[oldIndex], static_cast<size_t>(elementSize));
      carried[static_cast<size_t>(oldIndex)] = true;
    }
    more = false;
    // Counts like an odometer: the first index that can still advance ends the step, and those
    // before it return to 0. When all of them roll over, more stays false and the walk is done.
    for (int k = 0; k < kArrayDimensions && !more; ++k) {
      if (++index[k] < shared[k]) more = true;
      else index[k] = 0;
    }
  }
  // Strings of the elements that did not fit the new shape would otherwise be lost.
  for (int64_t i = 0; i < oldCount; ++i)
    if (!carried[static_cast<size_t>(i)]) FreeElementStrings(array, array[i]);
  FreeArray(array);
  return fresh;
}

ArrayAddress DimOrReDimArray(ArrayAddress array, int typeWord, int d1, int d2, int d3, int d4,
                             int d5, int d6, int d7, int d8, int d9) {
  if (array) {
    if (ArrayAddress result = ReDimArray(array, typeWord, d1, d2, d3, d4, d5, d6, d7, d8, d9))
      return result;
  }
  return DimArray(nullptr, typeWord, d1, d2, d3, d4, d5, d6, d7, d8, d9);
}

void UnDimArray(ArrayAddress array) {
  if (!array) return;
  const ArrayHeader& h = Header(array);
  if (h.TypeCode == kStringTypeCode)
    for (int i = 0; i < h.Count; ++i)
      if (array[i]) FreeElementStrings(array, array[i]);
  FreeArray(array);
}

// Releases the block only, never the strings in it. ReDimArray and ExpandArray depend on this,
// because by then those strings belong to the new block.
void FreeArray(ArrayAddress array) {
  if (array) std::free(BlockOf(array));
}

// The new elements are zeroed and lie at the end. The old address is invalid after success, and
// CurrentIndex restarts at 0, so callers that need another position set it themselves.
ArrayAddress ExpandArray(ArrayAddress array, int extra) {
  if (!array || extra < 0) return array;
  const ArrayHeader& old = Header(array);
  if (int64_t{old.Count} + extra > INT32_MAX) return array;
  ArrayAddress fresh = CreateArray(old.Count + extra, old.ElementSize, old.TypeCode);
  if (!fresh) return array;
  ArrayHeader& h = Header(fresh);
  std::memcpy(h.Strides, old.Strides, sizeof h.Strides);
  h.Spare = old.Spare;
  const uint8_t* oldData = Data(array);
  uint8_t* newData = Data(fresh);
  std::memcpy(newData, oldData, static_cast<size_t>(old.Count) * old.ElementSize);
  // Each entry keeps its offset into the data, so an order changed by earlier insertions survives:
  // an entry 8 bytes into the old data points 8 bytes into the new.
  for (int i = 0; i < old.Count; ++i)
    fresh[i] = array[i] ? newData + (array[i] - oldData) : nullptr;
  std::memcpy(InUse(fresh), InUse(array), static_cast<size_t>(old.Count));
  FreeArray(array);
  return fresh;
}

void ClearArrayRange(ArrayAddress array, int first, int n) {
  if (!array || n <= 0) return;
  const ArrayHeader& h = Header(array);
  // The range is clipped to the array in 64 bits: first = -2 with n = 5 clears elements 0 to 2.
  const int64_t begin = std::max(first, 0);
  const int64_t end = std::min<int64_t>(int64_t{first} + n, h.Count);
  for (int64_t i = begin; i < end; ++i)
    if (array[i]) std::memset(array[i], 0, static_cast<size_t>(h.ElementSize));
}

void EmptyArray(ArrayAddress array) {
  if (!array) return;
  ArrayHeader& h = Header(array);
  if (h.Strides[1] != 0)
    std::memset(Data(array), 0, static_cast<size_t>(h.Slots) * h.ElementSize);
  // Slots is kept, so the block keeps its size and InUse and Data still find their parts; only
  // Count says that the array is empty.
  std::memset(array, 0, static_cast<size_t>(h.Slots) * sizeof(uint8_t*));
  std::memset(InUse(array), 0, static_cast<size_t>(h.Slots));
  h.Count = 0;
  h.CurrentIndex = 0;
}

// ---- The current index ----
void ArrayIndexToTop(ArrayAddress array) {
  if (array) Header(array).CurrentIndex = 0;
}
// An empty array gets index -1, which ArrayIndexValid reports as invalid.
void ArrayIndexToBottom(ArrayAddress array) {
  if (array) Header(array).CurrentIndex = Header(array).Count - 1;
}
void NextArrayIndex(ArrayAddress array) {
  if (!array) return;
  ArrayHeader& h = Header(array);
  // The index may stop one past the last element, where ArrayIndexValid turns 0 and a forward loop
  // can end.
  h.CurrentIndex = std::min(h.CurrentIndex + 1, h.Count);
}
void PreviousArrayIndex(ArrayAddress array) {
  if (!array) return;
  ArrayHeader& h = Header(array);
  // There is no lower limit: stepping back from 0 gives -1, which ends a backward loop. The
  // unsigned subtraction avoids signed overflow at the smallest int.
  h.CurrentIndex = static_cast<int32_t>(static_cast<uint32_t>(h.CurrentIndex) - 1u);
}
int ArrayIndexValid(ArrayAddress array) {
  if (!array) return 0;
  const ArrayHeader& h = Header(array);
  // One unsigned comparison covers both ends, as -1 becomes 4294967295 and so is never below
  // Count.
  return static_cast<uint32_t>(h.CurrentIndex) < static_cast<uint32_t>(h.Count) ? 1 : 0;
}
// This is the highest index rather than the number of elements: -1 for an empty array, and 0 both
// for one element and for a null address.
int ArrayCount(ArrayAddress array) { return array ? Header(array).Count - 1 : 0; }
int GetArrayType(ArrayAddress array) { return array ? Header(array).TypeCode : 0; }

// ---- Lists, queues and stacks ----
ArrayAddress AddToArray(ArrayAddress array) {
  if (!array || RefuseUnlessOneDimensional(array)) return array;
  // Growing moves the array to a new block, so the caller has to store the returned address.
  array = Grow(array, 1);
  Header(array).CurrentIndex = Header(array).Count - 1;
  return array;
}

ArrayAddress ExpandArrayBy(ArrayAddress array, int n) {
  if (!array || RefuseUnlessOneDimensional(array)) return array;
  if (n <= 0) n = 1;
  const int first = Header(array).Count;
  ArrayAddress grown = Grow(array, n);
  // The first added element becomes current: growing 4 elements by 3 selects index 4.
  if (grown != array) Header(grown).CurrentIndex = first;
  return grown;
}

ArrayAddress InsertAtTopBy(ArrayAddress array, int n) {
  if (!array || RefuseUnlessOneDimensional(array)) return array;
  if (n <= 0) n = 1;
  ArrayAddress grown = Grow(array, n);
  if (grown == array) return array;
  // The new elements were added at the end; rotating them to the front shifts the existing ones up
  // by n without copying their data.
  MoveLastEntriesTo(grown, 0, n);
  Header(grown).CurrentIndex = 0;
  return grown;
}

ArrayAddress InsertAtTop(ArrayAddress array) { return InsertAtTopBy(array, 1); }

ArrayAddress InsertArrayElement(ArrayAddress array, int position) {
  if (!array || RefuseUnlessOneDimensional(array)) return array;
  // The position must name an existing element, so inserting at Count is an error and an empty
  // array accepts no position.
  if (position < 0 || position >= Header(array).Count) {
    RunTimeError(kErrorArrayPosition);
    return array;
  }
  ArrayAddress grown = Grow(array, 1);
  if (grown == array) return array;
  MoveLastEntriesTo(grown, position, 1);
  Header(grown).CurrentIndex = position;
  return grown;
}

// Queue and stack both add at the end; DeleteFirstElement then takes the oldest element and
// DeleteLastElement the newest.
ArrayAddress AddToQueue(ArrayAddress array) { return AddToArray(array); }
ArrayAddress AddToStack(ArrayAddress array) { return AddToArray(array); }

ArrayAddress DeleteArrayElement(ArrayAddress array, int position) {
  if (!array || RefuseUnlessOneDimensional(array)) return array;
  ArrayHeader& h = Header(array);
  // Deleting from an empty array does nothing and raises no error; DeleteLastElement, which passes
  // -1 in that case, relies on this coming before the range check.
  if (h.Count == 0) return array;
  if (position < 0 || position >= h.Count) {
    RunTimeError(kErrorArrayPosition);
    return array;
  }
  uint8_t* removed = array[position];
  const size_t size = static_cast<size_t>(h.ElementSize);
  if (removed) {
    // The strings must go first, while the element's bytes are still in place; the move below
    // overwrites them.
    FreeElementStrings(array, removed);
    // The data after the removed element moves down by one element, and so do the entries
    // that point into it.
    uint8_t* end = Data(array) + static_cast<size_t>(h.Count) * size;
    std::memmove(removed, removed + size, static_cast<size_t>(end - removed) - size);
    std::memset(end - size, 0, size);
    // With 4-byte elements at offsets 0, 4 and 8, deleting the middle one moves the last one's
    // bytes to 4 and its entry along with them. Comparing addresses rather than indexes keeps this
    // right when the entries are out of data order.
    for (int i = 0; i < h.Count; ++i)
      if (array[i] > removed) array[i] -= size;
  }
  std::memmove(array + position, array + position + 1,
               static_cast<size_t>(h.Count - position - 1) * sizeof(uint8_t*));
  uint8_t* inUse = InUse(array);
  std::memmove(inUse + position, inUse + position + 1, static_cast<size_t>(h.Count - position - 1));
  --h.Count;
  array[h.Count] = nullptr;
  inUse[h.Count] = 0;
  // Count is already reduced, so an index past the end falls back to the new last element, or to
  // -1 once the array is empty.
  h.CurrentIndex = std::min(h.CurrentIndex, h.Count - 1);
  return array;
}

ArrayAddress DeleteCurrentElement(ArrayAddress array) {
  return array ? DeleteArrayElement(array, Header(array).CurrentIndex) : nullptr;
}

ArrayAddress DeleteLastElement(ArrayAddress array) {
  if (!array) return nullptr;
  array = DeleteArrayElement(array, Header(array).Count - 1);
  // DeleteArrayElement refuses an array of several dimensions, and its current index is then left
  // alone.
  if (IsOneDimensional(array)) Header(array).CurrentIndex = Header(array).Count - 1;
  return array;
}

ArrayAddress DeleteFirstElement(ArrayAddress array) {
  if (!array) return nullptr;
  array = DeleteArrayElement(array, 0);
  if (IsOneDimensional(array)) Header(array).CurrentIndex = 0;
  return array;
}

// ---- User-type patterns ----
void SetTypeTable(const char* text, int length) {
  if (!text || length <= 0) {
    g_TypeTable.clear();
    return;
  }
  // The table is a private copy that ends at the first zero byte or at length, whichever comes
  // first, so the text need not be zero-terminated.
  g_TypeTable.assign(text, strnlen(text, static_cast<size_t>(length)));
}

namespace {
// The first place of `key` (without case) that starts the table or follows a colon.
size_t FindEntry(const std::string& table, const std::string& key, bool caseless) {
  auto same = [caseless](char a, char b) {
    // tolower is undefined for negative values, hence the casts for characters above 127.
    return caseless ? std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b))
                    : a == b;
  };
  for (size_t at = 0; at + key.size() <= table.size(); ++at) {
    // A name must start an entry, so "point:" does not match inside "mypoint:". A key that begins
    // with a colon carries its own boundary. The key must not be empty, because front() is read.
    if (at > 0 && table[at - 1] != ':' && key.front() != ':') continue;
    if (std::equal(key.begin(), key.end(), table.begin() + at, same)) return at;
  }
  return std::string::npos;
}
}  // namespace

char* FindTypePattern(const char* name, int typeNumber) {
  size_t start = std::string::npos;
  if (typeNumber != 0) {
    const size_t at = FindEntry(g_TypeTable, ":" + std::to_string(typeNumber) + ":", false);
    // In "item:7:LS" the key ":7:" is found at 4, and 4 + 1 + 2 = 7 is where the pattern "LS"
    // starts.
    if (at != std::string::npos) start = at + std::to_string(typeNumber).size() + 2;
  }
  // The name is tried only when the number is 0 or not in the table.
  if (start == std::string::npos && name && *name) {
    const std::string key = std::string(name) + ":";
    const size_t at = FindEntry(g_TypeTable, key, true);
    if (at != std::string::npos) {
      const size_t number = at + key.size();
      const size_t colon = g_TypeTable.find(':', number);
      start = colon == std::string::npos ? g_TypeTable.size() : colon + 1;
    }
  }
  if (start == std::string::npos) return NewCoreString("");
  // The last pattern may have no closing colon; find then returns npos, and the minimum cuts it to
  // the table's end.
  const size_t end = std::min(g_TypeTable.find(':', start), g_TypeTable.size());
  return NewCoreString(g_TypeTable.substr(start, end - start).c_str());
}

char* GetTypePattern(char* previous, const char* name, int typeNumber) {
  FreeCoreBlock(previous);
  return FindTypePattern(name && *name ? name : nullptr, typeNumber);
}
