// The scripting language's arrays: up to nine dimensions of fixed-size elements in one heap
// block, with a current index so that a one-dimensional array also serves as a list, queue or
// stack; the table of user-defined types that says which fields of an element are strings; the
// array files; and the small heap and global-memory helpers of the compiled program.
//
// A program holds an array by the address of its element-pointer table (ArrayAddress). Every
// routine that may move the array returns its new address; a null array makes every routine
// return null or 0 without an error.
#pragma once

#include <cstddef>
#include <cstdint>

// Entry i of the table points at element i's data. List operations reorder the entries, not the
// data, so element i's data is wherever entry i points.
using ArrayAddress = uint8_t**;

constexpr int kArrayDimensions = 9;
constexpr int kStringTypeCode = 2;       // a string element holds a pointer to a heap string
constexpr int kLastBasicTypeCode = 8;    // 0 to 8 the basic types; above, user types
constexpr int kTypeWordSizeFactor = 4096;  // type word = element size x 4096 + type code
constexpr int kLargestListElementSize = 1024000;

// Run-time error codes of the arrays and their files.
constexpr int kErrorArrayPosition = 52;      // position outside the array
constexpr int kErrorArrayTypeNotSavable = 54;
constexpr int kErrorArrayNotOneDimensional = 55;
constexpr int kErrorArrayFileCreate = 104;
constexpr int kErrorArrayFileOpen = 105;

// The header that sits just before the element-pointer table.
struct ArrayHeader {
  // Stride 0 = size of dimension 1; stride k = stride k-1 x size of dimension k+1; 0 from the
  // first absent dimension on. Element (i1, i2, ...) is i1 + i2 x stride 0 + i3 x stride 1 ...
  int32_t Strides[kArrayDimensions];
  int32_t Spare;          // not set by creation; carried over on growth
  int32_t Slots;          // elements the block has room for (the count it was made with)
  int32_t Reserved;
  int32_t Count;          // elements in the array
  int32_t ElementSize;    // bytes
  int32_t TypeCode;
  int32_t CurrentIndex;
};

ArrayHeader* GetArrayHeader(ArrayAddress array);  // null for a null array
// One byte per element, 1 = in use.
uint8_t* GetArrayInUseFlags(ArrayAddress array);

// ---- Creation and release ----
// Data zeroed, in-use bytes 1, current index 0. String elements are at least pointer-sized.
// Null for a negative count or a block beyond 2 GiB.
ArrayAddress CreateArray(int count, int elementSize, int typeCode);
// Dimension 1 has d1 + 1 elements; dimension k, dk + 1 when dk > 0, else it is absent. Null
// when the product of the sizes does not fit in 32 bits. `previous` is ignored.
ArrayAddress DimArray(ArrayAddress previous, int typeWord, int d1, int d2 = 0, int d3 = 0,
                      int d4 = 0, int d5 = 0, int d6 = 0, int d7 = 0, int d8 = 0, int d9 = 0);
// A new array of the new shape holding the elements both shapes share; the old one is freed.
// The old array comes back unchanged when its element size or type differs from the type
// word's, or when the new shape cannot be made; null when its element size is above 1024000.
ArrayAddress ReDimArray(ArrayAddress array, int typeWord, int d1, int d2 = 0, int d3 = 0,
                        int d4 = 0, int d5 = 0, int d6 = 0, int d7 = 0, int d8 = 0, int d9 = 0);
ArrayAddress DimOrReDimArray(ArrayAddress array, int typeWord, int d1, int d2 = 0, int d3 = 0,
                             int d4 = 0, int d5 = 0, int d6 = 0, int d7 = 0, int d8 = 0,
                             int d9 = 0);
void UnDimArray(ArrayAddress array);  // frees the strings of a string array, then the block
void FreeArray(ArrayAddress array);
// count + extra elements, the old ones kept with their order, the new ones zeroed and in use;
// the old block is freed. A negative extra changes nothing.
ArrayAddress ExpandArray(ArrayAddress array, int extra);
void ClearArrayRange(ArrayAddress array, int first, int n);  // zeroes n elements' data
void EmptyArray(ArrayAddress array);                         // count 0, index 0

// ---- The current index ----
void ArrayIndexToTop(ArrayAddress array);
void ArrayIndexToBottom(ArrayAddress array);
void NextArrayIndex(ArrayAddress array);      // at most count
void PreviousArrayIndex(ArrayAddress array);  // index - 1, with no floor (from 0 it is -1)
int ArrayIndexValid(ArrayAddress array);
int ArrayCount(ArrayAddress array);  // count - 1 (the highest index); 0 for a null array
int GetArrayType(ArrayAddress array);

// ---- Lists, queues and stacks (one-dimensional arrays only: others get error 55) ----
ArrayAddress AddToArray(ArrayAddress array);             // index = the new last element
ArrayAddress ExpandArrayBy(ArrayAddress array, int n);   // index = the first new element
ArrayAddress InsertAtTop(ArrayAddress array);            // index 0
ArrayAddress InsertAtTopBy(ArrayAddress array, int n);
ArrayAddress InsertArrayElement(ArrayAddress array, int position);  // error 52 outside
ArrayAddress AddToQueue(ArrayAddress array);
ArrayAddress AddToStack(ArrayAddress array);
// Frees the element's string fields, removes it (later elements move down), count - 1.
ArrayAddress DeleteArrayElement(ArrayAddress array, int position);
ArrayAddress DeleteCurrentElement(ArrayAddress array);
ArrayAddress DeleteLastElement(ArrayAddress array);
ArrayAddress DeleteFirstElement(ArrayAddress array);

// ---- User-type patterns ----
// The compiled program's table of "name:number:pattern:" entries. In a pattern 'S' is a string
// field (a pointer), 'O' and 'R' 8-byte fields, any other letter a 4-byte field.
void SetTypeTable(const char* text, int length);
// The pattern of a user type found by name (without case) or by number (number 0: none; the
// number wins when both find one), as a new string; empty when nothing is found.
char* FindTypePattern(const char* name, int typeNumber);
// The same (an empty name counts as none); frees `previous`.
char* GetTypePattern(char* previous, const char* name, int typeNumber);

// ---- Array files ----
// String arrays are lines of text ended by CR LF; arrays of the other basic types a binary file
// of type, count, (index, data) records and -1, 32-bit little-endian.
void SaveArray(const char* fileName, ArrayAddress array);
void LoadArray(const char* fileName, ArrayAddress array);
// The name resolved to the media folder and unscrambled around the load.
void LoadArrayFromMedia(const char* fileName, ArrayAddress array);

// ---- Global memory and heap helpers of the compiled program ----
void* AllocGlobalBlock(size_t size);   // kept in CoreData::LastGlobalBlock and the first slot
void* AllocGlobalBlock2(size_t size);  // kept in the second slot
void FreeGlobalBlock();
void FreeGlobalBlock2();
void* AllocateRuntimeMemory(size_t size);  // zero-filled; null when no memory is given
void FreeRuntimeMemory(void* block);
void FillRuntimeMemory(void* destination, int value, size_t size);
void CopyRuntimeMemory(void* destination, const void* source, size_t size);
int64_t GetPerformanceCounterValue();
int64_t InputInteger64();  // the line input as a 64-bit integer
double InputDouble();      // the line input as a double
