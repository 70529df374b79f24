// The older zip methods, as the zip application note describes them. All three read their bits
// from the least significant end of each byte. Copies of earlier data that reach back before the
// start of the member read zeros, as from a cleared window.
#include "engine/bspmap/zip_legacy.h"

#include <algorithm>
#include <vector>

namespace engine::bspmap {

namespace {

class ZipBitReader {
 public:
  ZipBitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // n <= 16 bits; past the end of the data the reader fails and answers 0.
  uint32_t Get(int n) {
    while (count_ < n) {
      if (position_ >= size_) {
        failed_ = true;
        return 0;
      }
      buffer_ |= uint32_t(data_[position_++]) << count_;
      count_ += 8;
    }
    const uint32_t value = buffer_ & ((1u << n) - 1);
    buffer_ >>= n;
    count_ -= n;
    return value;
  }
  bool Failed() const { return failed_; }
  bool AtEnd() const { return position_ >= size_ && count_ == 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  uint32_t buffer_ = 0;
  int count_ = 0;
  bool failed_ = false;
};

// Copies `length` bytes from `distance` back; bytes before the start are zeros.
void CopyBack(uint8_t* out, size_t& pos, size_t outSize, size_t distance, size_t length) {
  for (size_t i = 0; i < length && pos < outSize; ++i, ++pos)
    out[pos] = pos >= distance ? out[pos - distance] : 0;
}

// ---- Shrink: LZW with 9 to 13-bit codes and partial clearing ---------------------------------
constexpr int kShrinkTableSize = 8192;
constexpr int kShrinkControl = 256;
constexpr int32_t kShrinkFree = -1;

void PartialClear(std::vector<int32_t>& parent) {
  std::vector<uint8_t> hasChild(kShrinkTableSize, 0);
  for (int code = kShrinkControl + 1; code < kShrinkTableSize; ++code)
    if (parent[code] > kShrinkControl) hasChild[parent[code]] = 1;
  for (int code = kShrinkControl + 1; code < kShrinkTableSize; ++code)
    if (!hasChild[code]) parent[code] = kShrinkFree;
}

int NextFreeCode(const std::vector<int32_t>& parent, int from) {
  while (from < kShrinkTableSize && parent[from] != kShrinkFree) ++from;
  return from;
}

}  // namespace

bool UnshrinkData(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  if (outSize == 0) return true;
  ZipBitReader bits(in, inSize);
  std::vector<int32_t> parent(kShrinkTableSize, kShrinkFree);
  std::vector<uint8_t> value(kShrinkTableSize, 0);
  std::vector<uint8_t> stack(kShrinkTableSize + 1);
  for (int i = 0; i < 256; ++i) {
    parent[i] = kShrinkControl;  // the roots
    value[i] = uint8_t(i);
  }
  parent[kShrinkControl] = kShrinkControl;  // never a free code, never walked
  int codeSize = 9;
  int freeCode = kShrinkControl + 1;

  int oldCode = int(bits.Get(codeSize));
  if (bits.Failed() || oldCode >= 256) return false;
  size_t pos = 0;
  out[pos++] = uint8_t(oldCode);
  while (pos < outSize) {
    int code = int(bits.Get(codeSize));
    if (bits.Failed()) return false;
    if (code == kShrinkControl) {
      const uint32_t control = bits.Get(codeSize);
      if (bits.Failed()) return false;
      if (control == 1) {
        if (++codeSize > 13) return false;
      } else if (control == 2) {
        PartialClear(parent);
        freeCode = NextFreeCode(parent, kShrinkControl + 1);
      } else {
        return false;
      }
      continue;
    }
    // Walk from the code back to its root, filling the stack from its end.
    size_t top = stack.size();
    int walk = code;
    const bool unknown = parent[code] == kShrinkFree;  // the string being defined (KwKwK)
    if (unknown) {
      --top;  // its last byte equals its first; written below
      walk = oldCode;
    }
    int steps = 0;
    while (walk != kShrinkControl) {
      if (top == 0 || ++steps > kShrinkTableSize || walk < 0) return false;  // a loop: damaged
      stack[--top] = value[walk];
      walk = walk < 256 ? kShrinkControl : parent[walk];
      if (walk == kShrinkFree) return false;
    }
    const uint8_t first = stack[top];
    if (unknown) stack[stack.size() - 1] = first;
    for (size_t i = top; i < stack.size() && pos < outSize; ++i) out[pos++] = stack[i];
    if (freeCode < kShrinkTableSize) {
      parent[freeCode] = oldCode;
      value[freeCode] = first;
      freeCode = NextFreeCode(parent, freeCode + 1);
    }
    oldCode = code;
  }
  return true;
}

// ---- Reduce: follower sets and a run-length escape ---------------------------------------------
bool UnreduceData(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, int factor) {
  if (factor < 1 || factor > 4) return false;
  static const uint8_t kLengthMask[] = {0, 0x7f, 0x3f, 0x1f, 0x0f};
  static const uint8_t kDistanceShift[] = {0, 7, 6, 5, 4};
  static const uint8_t kDistanceMask[] = {0, 0x01, 0x03, 0x07, 0x0f};
  constexpr int kEscape = 144;
  ZipBitReader bits(in, inSize);
  uint8_t setSize[256];
  uint8_t followers[256][64];
  for (int j = 255; j >= 0; --j) {
    setSize[j] = uint8_t(bits.Get(6));
    for (int i = 0; i < setSize[j]; ++i) followers[j][i] = uint8_t(bits.Get(8));
  }
  if (bits.Failed()) return false;
  auto bitsFor = [](int n) {  // bits that index a set of n followers
    int b = 1;
    while ((1 << b) < n) ++b;
    return b;
  };
  size_t pos = 0;
  int last = 0, state = 0;
  uint32_t v = 0, length = 0;
  while (pos < outSize) {
    int c;
    if (setSize[last] == 0) {
      c = int(bits.Get(8));
    } else if (bits.Get(1)) {
      c = int(bits.Get(8));
    } else {
      const uint32_t index = bits.Get(bitsFor(setSize[last]));
      if (index >= setSize[last]) return false;
      c = followers[last][index];
    }
    if (bits.Failed()) return false;
    switch (state) {
      case 0:
        if (c != kEscape) out[pos++] = uint8_t(c);
        else state = 1;
        break;
      case 1:
        if (c != 0) {
          v = uint32_t(c);
          length = v & kLengthMask[factor];
          state = length == kLengthMask[factor] ? 2 : 3;
        } else {
          out[pos++] = uint8_t(kEscape);
          state = 0;
        }
        break;
      case 2:
        length += uint32_t(c);
        state = 3;
        break;
      default: {
        const size_t distance = (((v >> kDistanceShift[factor]) & kDistanceMask[factor]) << 8) +
                                uint32_t(c) + 1;
        CopyBack(out, pos, outSize, distance, length + 3);
        state = 0;
        break;
      }
    }
    last = c;
  }
  return true;
}

// ---- Implode: sliding window with Shannon-Fano trees -------------------------------------------
namespace {

struct ShannonFanoTree {
  // Codes grouped by bit length: for each length the (code, value) pairs of that length.
  std::vector<std::pair<uint16_t, uint16_t>> byLength[17];
};

bool ReadShannonFanoTree(ZipBitReader& bits, int entries, ShannonFanoTree& tree) {
  const int bytes = int(bits.Get(8)) + 1;
  std::vector<uint8_t> lengths;
  for (int i = 0; i < bytes; ++i) {
    const uint32_t b = bits.Get(8);
    const int length = int(b & 0x0F) + 1, repeat = int(b >> 4) + 1;
    for (int r = 0; r < repeat; ++r) lengths.push_back(uint8_t(length));
  }
  if (bits.Failed() || int(lengths.size()) != entries) return false;
  // Sorted by bit length, then value; codes are handed out from the longest.
  std::vector<uint16_t> order(entries);
  for (int i = 0; i < entries; ++i) order[i] = uint16_t(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint16_t a, uint16_t b) { return lengths[a] < lengths[b]; });
  uint32_t code = 0, increment = 0;
  int lastLength = 0;
  for (int i = entries - 1; i >= 0; --i) {
    code += increment;
    const int length = lengths[order[i]];
    if (length != lastLength) {
      lastLength = length;
      increment = 1u << (16 - length);
    }
    if (code > 0xFFFF) return false;  // lengths that do not make a tree
    tree.byLength[length].push_back({uint16_t(code >> (16 - length)), order[i]});
  }
  return true;
}

// The stream holds each code with its first bit the code's most significant one.
int DecodeShannonFano(ZipBitReader& bits, const ShannonFanoTree& tree) {
  uint32_t code = 0;
  for (int length = 1; length <= 16; ++length) {
    code = (code << 1) | bits.Get(1);
    if (bits.Failed()) return -1;
    for (const auto& entry : tree.byLength[length])
      if (entry.first == code) return entry.second;
  }
  return -1;
}

}  // namespace

bool ExplodeData(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, uint16_t flags) {
  const bool largeWindow = flags & 2;
  const bool literalTree = flags & 4;
  const int lowDistanceBits = largeWindow ? 7 : 6;
  const uint32_t minimumLength = literalTree ? 3 : 2;
  ZipBitReader bits(in, inSize);
  ShannonFanoTree literals, lengths, distances;
  if (literalTree && !ReadShannonFanoTree(bits, 256, literals)) return false;
  if (!ReadShannonFanoTree(bits, 64, lengths) || !ReadShannonFanoTree(bits, 64, distances))
    return false;
  size_t pos = 0;
  while (pos < outSize) {
    const uint32_t isLiteral = bits.Get(1);
    if (bits.Failed()) return false;
    if (isLiteral) {
      const int c = literalTree ? DecodeShannonFano(bits, literals) : int(bits.Get(8));
      if (c < 0 || bits.Failed()) return false;
      out[pos++] = uint8_t(c);
      continue;
    }
    const uint32_t low = bits.Get(lowDistanceBits);
    const int high = DecodeShannonFano(bits, distances);
    if (high < 0) return false;
    const size_t distance = ((size_t(high) << lowDistanceBits) | low) + 1;
    int length = DecodeShannonFano(bits, lengths);
    if (length < 0) return false;
    if (length == 63) length += int(bits.Get(8));
    if (bits.Failed()) return false;
    CopyBack(out, pos, outSize, distance, size_t(length) + minimumLength);
  }
  return true;
}

}  // namespace engine::bspmap
