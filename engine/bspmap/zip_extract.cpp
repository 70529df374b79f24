// Zip member decompression: one member, given as its local header followed by the name, the
// extra field and the compressed data, becomes a block of its uncompressed bytes, as many as its
// local header declares. Stored members
// are copied, deflated ones inflated through zlib, and the older methods of pk3 archives
// (shrink, reduce, implode) go to their own decoders. Every read is checked against the block,
// so a damaged member fails instead of reading past it.
#include <zlib.h>

#include <cstring>

#include "engine/bspmap/bsp_world_module.h"
#include "engine/bspmap/zip_legacy.h"

namespace engine::bspmap {

namespace {

constexpr size_t kLocalHeaderSize = 30;

uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool CopyStoredZipData(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  if (inSize < outSize) return false;  // the member ends before its data does
  std::memcpy(out, in, outSize);
  return true;
}

// Raw deflate (no zlib header). The output stops at the declared size.
bool InflateZipData(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(in);
  stream.next_out = out;
  bool ok = true;
  size_t inLeft = inSize, outLeft = outSize;
  // zlib counts in 32-bit units; feed it in pieces so huge sizes cannot wrap.
  constexpr size_t kPiece = 1u << 30;
  for (;;) {
    if (stream.avail_in == 0 && inLeft > 0) {
      stream.avail_in = static_cast<uInt>(inLeft < kPiece ? inLeft : kPiece);
      inLeft -= stream.avail_in;
    }
    if (stream.avail_out == 0 && outLeft > 0) {
      stream.avail_out = static_cast<uInt>(outLeft < kPiece ? outLeft : kPiece);
      outLeft -= stream.avail_out;
    }
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) break;
    if (result == Z_OK) continue;
    // Z_BUF_ERROR with the output full: the data would pass the declared size, cut it there.
    if (result == Z_BUF_ERROR && stream.avail_out == 0 && outLeft == 0) break;
    ok = false;  // invalid codes, or the input ended first
    break;
  }
  if (ok && stream.total_out != outSize) ok = false;  // fewer bytes than the header declares
  inflateEnd(&stream);
  return ok;
}

// The most bytes one packed byte can stand for. Deflate tops out near 1032; shrink's 13-bit
// codes reach about 4,900 once its table holds strings of nearly 8,000 bytes; reduce and implode
// stay below that.
uint64_t MaxPackingRatio(uint16_t method) {
  if (method == 0) return 1;
  if (method == 8) return 1100;
  return 8192;
}

}  // namespace

uint32_t ZipCrc32(const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const uInt piece = static_cast<uInt>(size < (1u << 30) ? size : (1u << 30));
    crc = crc32(crc, data, piece);
    data += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

bool ExtractZipEntry(const uint8_t* member, size_t memberSize, std::vector<uint8_t>& out) {
  if (!member || memberSize < kLocalHeaderSize) return false;
  const uint16_t flags = Read16(member + 6);
  const uint16_t method = Read16(member + 8);
  const uint32_t compressedSize = Read32(member + 18);
  const uint32_t uncompressedSize = Read32(member + 22);
  const size_t dataStart = kLocalHeaderSize + Read16(member + 26) + Read16(member + 28);
  if (dataStart > memberSize) return false;
  if (flags & 1) return false;  // encrypted
  const uint8_t* data = member + dataStart;
  const size_t available = memberSize - dataStart;
  const size_t inSize = compressedSize < available ? compressedSize : available;
  if (compressedSize > available) return false;  // the member is cut short
  // A declared size beyond what the method can pack into the member is damage, and would only
  // cost a huge allocation. The decoders stop at the declared size.
  if (uint64_t(uncompressedSize) > uint64_t(compressedSize) * MaxPackingRatio(method) + 64)
    return false;

  std::vector<uint8_t> result;
  try {
    result.assign(size_t(uncompressedSize) + 1, 0);  // one spare zero after the bytes
  } catch (const std::bad_alloc&) {
    return false;
  }
  bool ok = false;
  switch (method) {
    case 0: ok = CopyStoredZipData(data, inSize, result.data(), uncompressedSize); break;
    case 1: ok = UnshrinkData(data, inSize, result.data(), uncompressedSize); break;
    case 2: case 3: case 4: case 5:
      ok = UnreduceData(data, inSize, result.data(), uncompressedSize, method - 1);
      break;
    case 6: ok = ExplodeData(data, inSize, result.data(), uncompressedSize, flags); break;
    case 8: ok = InflateZipData(data, inSize, result.data(), uncompressedSize); break;
    default: return false;
  }
  if (!ok) return false;
  // The member's CRC-32 is not compared: damaged data whose codes are intact comes
  // back as it decodes, and output past the declared size has been cut there (a cut member's
  // checksum could not match). So the checksum is not computed either.
  result.resize(uncompressedSize);
  out.swap(result);
  return true;
}

}  // namespace engine::bspmap
