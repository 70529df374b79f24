// The older zip methods, decoded from streams that small encoders here write by the application
// note's rules, from streams written code by code by hand (a partial clear, codes of different
// lengths), and random input that must fail or decode without reading out of bounds.
#include <map>
#include <random>

#include "engine/bspmap/zip_legacy.h"
#include "tests/engine/bspmap/bsp_fixtures.h"

namespace bsp_test {
namespace {

// Bits packed from the least significant end of each byte.
struct BitWriter {
  std::vector<uint8_t> bytes;
  int used = 8;
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      bytes.back() |= uint8_t(((value >> i) & 1) << used);
      ++used;
    }
  }
  // A code given most significant bit first, as the Shannon-Fano codes are stored.
  void PutCodeMsbFirst(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Put((code >> i) & 1, 1);
  }
};

// LZW as shrink writes it: codes start at 9 bits and grow to 13, each growth announced by the
// control code 256 followed by 1 at the old width; the table stops growing when it is full.
std::vector<uint8_t> Shrink(const std::string& text) {
  constexpr int kTableSize = 8192;
  std::vector<int16_t> child(size_t(kTableSize) * 256, -1);  // (prefix, byte) -> code
  int next = 257, codeSize = 9;
  BitWriter out;
  auto emit = [&](int code) {
    while (code >= (1 << codeSize)) {
      out.Put(256, codeSize);
      out.Put(1, codeSize);
      ++codeSize;
    }
    out.Put(uint32_t(code), codeSize);
  };
  int prefix = uint8_t(text[0]);
  for (size_t i = 1; i < text.size(); ++i) {
    const int c = uint8_t(text[i]);
    int16_t& found = child[size_t(prefix) * 256 + size_t(c)];
    if (found >= 0) {
      prefix = found;
      continue;
    }
    emit(prefix);
    if (next < kTableSize) found = int16_t(next++);
    prefix = c;
  }
  emit(prefix);
  return out.bytes;
}

std::vector<uint8_t> Decode(bool (*decoder)(const uint8_t*, size_t, uint8_t*, size_t),
                            const std::vector<uint8_t>& packed, size_t size, bool* ok) {
  std::vector<uint8_t> out(size);
  *ok = decoder(packed.data(), packed.size(), out.data(), out.size());
  return out;
}

TEST(ZipLegacyMethods, UnshrinkDecodesLzwIncludingTheStringBeingDefined) {
  for (const std::string text : {"abababababab", "aaaaaaaaaab", "the rain in spain stays mainly"}) {
    bool ok = false;
    const std::vector<uint8_t> out = Decode(UnshrinkData, Shrink(text), text.size(), &ok);
    ASSERT_TRUE(ok) << text;
    EXPECT_EQ(std::string(out.begin(), out.end()), text);
  }
}

// Long inputs make the codes grow to 13 bits; a long run packs far tighter than deflate can
// (the table's strings grow one byte per code), and a zip member of it must still be read.
TEST(ZipLegacyMethods, UnshrinkFollowsGrowingCodesAndLongRuns) {
  std::string mixed;
  std::mt19937 random(3);
  for (int i = 0; i < 60000; ++i) mixed.push_back(char('a' + random() % 7));
  const std::vector<uint8_t> packed = Shrink(mixed);
  bool ok = false;
  const std::vector<uint8_t> out = Decode(UnshrinkData, packed, mixed.size(), &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(std::string(out.begin(), out.end()) == mixed);

  const std::string run(12'000'000, 'a');
  ZipMember member("maps/run.txt", Bytes(run), 1, Shrink(run));
  ASSERT_GT(member.data.size(), member.packed.size() * 1100);
  const std::vector<uint8_t> zip = BuildZip({member});
  std::vector<uint8_t> read;
  ASSERT_TRUE(ExtractZipEntry(zip.data(), zip.size(), read));
  EXPECT_TRUE(read == member.data);
}

// A shrink stream written code by code from the format, not by the encoder above: nine-bit
// codes until the control pair (256, 1), ten-bit codes after it. The control pair (256, 2) is a
// partial clear: every code no other code extends is freed, and the next new strings take the
// lowest freed codes, so codes 259 and 260 mean other strings after the clear than before it.
TEST(ZipLegacyMethods, UnshrinkFreesLeafCodesOnAPartialClear) {
  struct Code {
    uint32_t code;
    const char* output;  // the string the code stands for
  };
  // Beside each code, the entry it makes: the previous string and this one's first byte.
  const Code codes[] = {
      {'a', "a"},   //
      {'b', "b"},   // 257 = "ab"
      {257, "ab"},  // 258 = "ba"
      {258, "ba"},  // 259 = "abb"
      {'c', "c"},   // 260 = "bac"
      {256, ""},    // control,
      {2, ""},      // partial clear: 257 and 258 begin other strings and stay; 259, 260 are freed
      {257, "ab"},  // 259 = "ca" (the lowest freed code)
      {259, "ca"},  // 260 = "abc"
      {260, "abc"}, // 261 = "caa"
      {256, ""},    // control,
      {1, ""},      // codes are ten bits from here
      {261, "caa"}, // 262 = "abcc"
      {262, "abcc"},
  };
  BitWriter w;
  std::string expected;
  int width = 9;
  bool control = false;
  for (const Code& c : codes) {
    w.Put(c.code, width);
    expected += c.output;
    if (control && c.code == 1) ++width;
    control = !control && c.code == 256;
  }
  ASSERT_EQ(expected, "ababbacabcaabccaaabcc");
  bool ok = false;
  const std::vector<uint8_t> out = Decode(UnshrinkData, w.bytes, expected.size(), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::string(out.begin(), out.end()), expected);
  // The same stream as a zip member (method 1).
  const std::vector<uint8_t> zip = BuildZip({ZipMember("a.txt", Bytes(expected), 1, w.bytes)});
  std::vector<uint8_t> read;
  ASSERT_TRUE(ExtractZipEntry(zip.data(), zip.size(), read));
  EXPECT_EQ(std::string(read.begin(), read.end()), expected);
}

TEST(ZipLegacyMethods, UnreduceCopiesRunsAndEscapes) {
  // Empty follower sets: every byte is 8 plain bits. 144 opens a copy (144 then 0 is a 144).
  BitWriter w;
  for (int j = 0; j < 256; ++j) w.Put(0, 6);
  for (int c : std::initializer_list<int>{'a', 'b', 'c', 144, 3, 2, 144, 0, 'z'}) w.Put(uint32_t(c), 8);
  std::vector<uint8_t> out(11);
  ASSERT_TRUE(UnreduceData(w.bytes.data(), w.bytes.size(), out.data(), out.size(), 1));
  const std::vector<uint8_t> expected = {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 144, 'z'};
  EXPECT_EQ(out, expected);
  // Follower sets: after 'a' the set {'b'} is indexed by one bit (0 = follower, 1 = literal).
  BitWriter f;
  for (int j = 255; j >= 0; --j) {
    f.Put(j == 'a' ? 1 : 0, 6);
    if (j == 'a') f.Put('b', 8);
  }
  f.Put('a', 8);
  f.Put(0, 1);  // follower 0 of 'a'
  f.Put(0, 1);  // index bit
  f.Put('a', 8);  // 'b' has no followers
  std::vector<uint8_t> three(3);
  ASSERT_TRUE(UnreduceData(f.bytes.data(), f.bytes.size(), three.data(), three.size(), 2));
  EXPECT_EQ(std::string(three.begin(), three.end()), "aba");
}

TEST(ZipLegacyMethods, ExplodeReadsTreesAndCopies) {
  // Two 64-entry trees of 6-bit codes; value v gets code 63 - v. Literals are 8 plain bits.
  BitWriter w;
  for (int tree = 0; tree < 2; ++tree) {
    w.Put(3, 8);
    for (int i = 0; i < 4; ++i) w.Put(0xF5, 8);  // 16 entries of length 6
  }
  for (int c : std::initializer_list<int>{'a', 'b', 'c'}) {
    w.Put(1, 1);
    w.Put(uint32_t(c), 8);
  }
  w.Put(0, 1);
  w.Put(2, 6);                    // distance - 1 = 2: low six bits
  w.PutCodeMsbFirst(63 - 0, 6);   // high distance bits 0
  w.PutCodeMsbFirst(63 - 4, 6);   // length 4 + 2
  std::vector<uint8_t> out(9);
  ASSERT_TRUE(ExplodeData(w.bytes.data(), w.bytes.size(), out.data(), out.size(), 0));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcabcabc");
  EXPECT_FALSE(ExplodeData(w.bytes.data(), w.bytes.size() - 2, out.data(), out.size(), 0));
}

// An implode stream (4 KB window, two trees, plain literals, copies of at least 2 bytes) whose
// trees give their 64 values codes of different lengths. The codes below are worked out by hand
// from the format's rule (values sorted by bit length; from the last, codes count up from 0 in
// steps of 2^(16 - length), left-aligned in 16 bits) and written most significant bit first.
//   length tree: 0, 1: 2 bits; 2: 3 bits; 3..37: 7 bits; 38..63: 8 bits
//     63..38 -> 00000000..00011001 (63 - v), 37..3 -> 0001101..0101111 (50 - v),
//     2 -> 011, 1 -> 10, 0 -> 11
//   distance tree: 0: 1 bit; 1: 2 bits; 2, 3: 7 bits; 4..63: 8 bits
//     63..4 -> 00000000..00111011 (63 - v), 3 -> 0011110, 2 -> 0011111, 1 -> 01, 0 -> 1
TEST(ZipLegacyMethods, ExplodeReadsCodesOfDifferentLengths) {
  BitWriter w;
  // Each tree: a byte (entries - 1), then entries of (values - 1) << 4 | (bit length - 1).
  for (int b : {6, 0x11, 0x02, 0xF6, 0xF6, 0x26, 0xF7, 0x97}) w.Put(uint32_t(b), 8);  // lengths
  for (int b : {6, 0x00, 0x01, 0x16, 0xF7, 0xF7, 0xF7, 0xB7}) w.Put(uint32_t(b), 8);  // distances
  auto literal = [&](char c) {
    w.Put(1, 1);
    w.Put(uint8_t(c), 8);
  };
  // A copy: flag 0, the distance's low six bits as they stand, then the codes of the high
  // distance bits and of the length.
  auto copy = [&](uint32_t low, uint32_t distanceCode, int distanceBits, uint32_t lengthCode,
                  int lengthBits) {
    w.Put(0, 1);
    w.Put(low, 6);
    w.PutCodeMsbFirst(distanceCode, distanceBits);
    w.PutCodeMsbFirst(lengthCode, lengthBits);
  };
  for (char c : std::string("abcd")) literal(c);
  copy(3, 0b1, 1, 0b00000000, 8);  // distance 4, length value 63: 8 more bits follow
  w.Put(20, 8);                    // length 63 + 20 + 2 = 85
  copy(5, 0b01, 2, 0b011, 3);      // distance (1 << 6 | 5) + 1 = 70, length 2 + 2
  copy(0, 0b1, 1, 0b00011001, 8);  // distance 1, length 38 + 2
  literal('z');
  copy(1, 0b0011111, 7, 0b10, 2);  // distance (2 << 6 | 1) + 1 = 130, length 1 + 2
  copy(3, 0b1, 1, 0b0101110, 7);   // distance 4, length 4 + 2
  std::string expected;
  for (int i = 0; i < 22; ++i) expected += "abcd";
  expected += "a";                      // 89 bytes: "abcd" and 85 copied from 4 back
  expected += expected.substr(19, 4);   // "dabc" from 70 back
  expected += std::string(40, 'c');     // a run from 1 back
  expected += "z";
  expected += expected.substr(4, 3);    // "abc" from 130 back
  for (int i = 0; i < 6; ++i) expected += expected[expected.size() - 4];  // "zabcza": overlaps
  ASSERT_EQ(expected.size(), 143u);
  std::vector<uint8_t> out(expected.size());
  ASSERT_TRUE(ExplodeData(w.bytes.data(), w.bytes.size(), out.data(), out.size(), 0));
  EXPECT_EQ(std::string(out.begin(), out.end()), expected);
  // As a zip member (method 6, flags 0).
  const std::vector<uint8_t> zip = BuildZip({ZipMember("a.txt", Bytes(expected), 6, w.bytes)});
  std::vector<uint8_t> read;
  ASSERT_TRUE(ExtractZipEntry(zip.data(), zip.size(), read));
  EXPECT_EQ(std::string(read.begin(), read.end()), expected);
}

TEST(ZipLegacyMethods, RandomInputFailsOrDecodesWithinBounds) {
  // Each decode gets a declared size and a buffer with guard bytes past it: whether it fails or
  // not, it must write nothing beyond the declared size.
  constexpr size_t kGuard = 64;
  constexpr uint8_t kGuardByte = 0xA5;
  std::vector<uint8_t> out;
  auto guardsIntact = [&](size_t declared) {
    for (size_t i = declared; i < out.size(); ++i)
      if (out[i] != kGuardByte) return false;
    return true;
  };
  auto prepare = [&](size_t declared) { out.assign(declared + kGuard, kGuardByte); };

  // A valid stream asked for less than it holds gives exactly its first bytes and stops there.
  const std::string text = "a longer text, a longer text, and a longer text again";
  const std::vector<uint8_t> shrunk = Shrink(text);
  for (size_t declared = 0; declared <= text.size(); ++declared) {
    prepare(declared);
    ASSERT_TRUE(UnshrinkData(shrunk.data(), shrunk.size(), out.data(), declared)) << declared;
    EXPECT_EQ(std::string(out.begin(), out.begin() + long(declared)), text.substr(0, declared));
    EXPECT_TRUE(guardsIntact(declared)) << "unshrink wrote past " << declared;
  }

  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> in(size_t(random() % 600));
    for (uint8_t& b : in) b = uint8_t(random());
    const size_t declared = random() % 4096;
    prepare(declared);
    UnshrinkData(in.data(), in.size(), out.data(), declared);
    EXPECT_TRUE(guardsIntact(declared)) << "unshrink, round " << round;
    prepare(declared);
    UnreduceData(in.data(), in.size(), out.data(), declared, 1 + int(round % 4));
    EXPECT_TRUE(guardsIntact(declared)) << "unreduce, round " << round;
    prepare(declared);
    ExplodeData(in.data(), in.size(), out.data(), declared, uint16_t(round % 8));
    EXPECT_TRUE(guardsIntact(declared)) << "explode, round " << round;
  }
}

}  // namespace
}  // namespace bsp_test
