// The members of an installed game archive (a zip file), read for tests with zlib: the central
// directory lists them, each is stored or deflated.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// The constructor indexes the archive by member name, and Read seeks back into the same open
// stream for the bytes, so Read is not const. If the end record or the directory cannot be read,
// the index stays empty and Read returns false.
class Pk3Members {
 public:
  explicit Pk3Members(const std::string& path) : in_(path, std::ios::binary) {
    in_.seekg(0, std::ios::end);
    const int64_t size = in_.tellg();
    if (!in_ || size < 22) return;
    // 65557 is the 22 fixed bytes plus 65535, the longest comment a 16-bit length can state.
    const int64_t tail = size < 65557 ? size : 65557;  // the end record and its comment
    std::vector<uint8_t> end;
    if (!Bytes(size - tail, size_t(tail), &end)) return;
    // The search starts at the last place a whole record fits and moves back, so without a comment
    // the first look finds it.
    size_t at = end.size() - 22;
    while (at > 0 && Read32(end, at) != 0x06054b50) --at;
    if (Read32(end, at) != 0x06054b50) return;
    const uint32_t count = Read16(end, at + 10);
    std::vector<uint8_t> directory;
    if (!Bytes(Read32(end, at + 16), Read32(end, at + 12), &directory)) return;
    at = 0;
    // The size test comes before Read32, which does not check its own range.
    for (uint32_t i = 0; i < count && at + 46 <= directory.size() && Read32(directory, at) == 0x02014b50; ++i) {
      const uint16_t nameLength = Read16(directory, at + 28), extra = Read16(directory, at + 30),
                     comment = Read16(directory, at + 32);
      if (at + 46 + nameLength > directory.size()) break;
      const Entry e{Read16(directory, at + 10), Read32(directory, at + 20),
                    Read32(directory, at + 24), Read32(directory, at + 42)};
      entries_[std::string(reinterpret_cast<const char*>(&directory[at + 46]), nameLength)] = e;
      at += 46 + nameLength + extra + comment;
    }
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries_) names.push_back(name);
    return names;
  }

  // The member's bytes; false when it is missing or cannot be read.
  bool Read(const std::string& name, std::vector<uint8_t>* out) {
    const auto found = entries_.find(name);
    if (found == entries_.end()) return false;
    const Entry& e = found->second;
    std::vector<uint8_t> local, packed;
    if (!Bytes(e.local, 30, &local)) return false;
    // The local header states its own name and extra lengths, and these may differ from the
    // directory's. With a name of 8 and no extra field the data starts at local + 38.
    if (!Bytes(int64_t(e.local) + 30 + Read16(local, 26) + Read16(local, 28), e.packed, &packed))
      return false;
    out->assign(e.size, 0);
    if (e.method == 0) {
      if (e.packed != e.size) return false;
      if (e.size) memcpy(out->data(), packed.data(), e.size);
      return true;
    }
    if (e.method != 8) return false;
    z_stream z{};
    // Negative window bits select raw deflate, since zip members carry no zlib header.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = packed.data();
    z.avail_in = e.packed;
    z.next_out = out->data();
    z.avail_out = e.size;
    const int result = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return result == Z_STREAM_END && z.total_out == e.size;
  }

 private:
  struct Entry {
    uint16_t method;
    uint32_t packed, size, local;
  };
  bool Bytes(int64_t offset, size_t size, std::vector<uint8_t>* out) {
    out->assign(size, 0);
    // A failed read leaves the stream's error bits set, and without this every later seek would
    // fail too.
    in_.clear();
    in_.seekg(offset);
    in_.read(reinterpret_cast<char*>(out->data()), std::streamsize(size));
    return bool(in_);
  }
  static uint16_t Read16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
  }
  static uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
  }
  std::ifstream in_;
  std::map<std::string, Entry> entries_;
};
