// The older zip methods, decoded from streams that small encoders here write by the application
// note's rules, and random input that must fail or decode without reading out of bounds.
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
