// Image files other than DDS and BMP: decoded by stb_image (JPG, PNG, TGA, GIF, PSD, HDR, PNM)
// after a completeness check, PFM read here; written by stb_image_write (PNG, JPG, TGA, HDR) and
// here (PPM, PFM).
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/gfxutil/texture_internal.h"

namespace platform::gfxutil::detail {
namespace {

// Turns the bytes of an image file held in memory into one level of pixels plus a description, and
// turns an image's float pixels back into file bytes. Both readers look at the leading bytes in
// the same order, pass DDS and BMP to their own readers, parse PFM directly and send the rest
// through PrepareStb, whose StbSource feeds StbInfo and then StbLoad. Results are built in locals
// and moved to the caller only on success. The writer picks an encoder by format, and the byte
// formats encoded here share ToBytes for rounding. No state is kept between calls.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

bool StartsWith(const uint8_t* data, size_t size, const char* magic) {
  size_t n = std::strlen(magic);
  return size >= n && std::memcmp(data, magic, n) == 0;
}

bool IsDds(const uint8_t* data, size_t size) { return StartsWith(data, size, "DDS "); }
// The whitespace test on the third byte keeps other data that happens to begin with PF from being
// claimed as PFM.
bool IsPfm(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 'P' && (data[1] == 'F' || data[1] == 'f') && std::isspace(data[2]);
}

// The callers have already picked out DDS, BMP and PFM. The result is only a guess from the
// leading bytes: unrecognised data comes back as TGA, and it is left to the later checks to refuse
// it.
ImageFileFormat KindOf(const uint8_t* data, size_t size) {
  if (StartsWith(data, size, "\x89PNG")) return kIffPng;
  if (StartsWith(data, size, "\xFF\xD8")) return kIffJpg;
  if (StartsWith(data, size, "GIF8")) return kIffGif;
  if (StartsWith(data, size, "8BPS")) return kIffPsd;
  if (StartsWith(data, size, "#?")) return kIffHdr;
  if (size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6')) return kIffPpm;
  return kIffTga;  // TGA has no signature; stb_image tries it last
}

// ---- PFM: "PF" (colour) or "Pf" (grey), width, height, scale (< 0: little-endian), then rows
// of floats from the bottom up.
struct PfmHeader {
  uint32_t width = 0, height = 0, channels = 0;
  bool littleEndian = true;
  size_t dataOffset = 0;
};

// Succeeds only if the whole pixel block is present, so ReadPfm can index the rows without further
// bounds checks. For example, a 2 x 3 colour file needs 2 * 3 * 3 * 4 = 72 bytes after the header.
bool ParsePfmHeader(const uint8_t* data, size_t size, PfmHeader* h) {
  if (!IsPfm(data, size)) return false;
  h->channels = data[1] == 'F' ? 3 : 1;
  size_t pos = 2;
  // Reads one whitespace-delimited word and leaves pos on the whitespace that ends it. Words
  // longer than 32 characters fail, because the scan then stops on a character that is not
  // whitespace.
  auto token = [&](std::string* out) {
    while (pos < size && std::isspace(data[pos])) ++pos;
    size_t start = pos;
    while (pos < size && !std::isspace(data[pos]) && pos - start < 32) ++pos;
    if (pos >= size || pos == start || !std::isspace(data[pos])) return false;
    out->assign(reinterpret_cast<const char*>(data + start), pos - start);
    return true;
  };
  std::string w, hh, scale;
  if (!token(&w) || !token(&hh) || !token(&scale)) return false;
  // Exactly one byte is skipped. Skipping a run of whitespace could eat pixel bytes that happen to
  // have whitespace values.
  ++pos;  // the single whitespace byte before the data
  char* end = nullptr;
  unsigned long wv = std::strtoul(w.c_str(), &end, 10);
  // A non-zero character at end means the word had trailing text, so 12x is refused rather than
  // read as 12.
  if (*end) return false;
  unsigned long hv = std::strtoul(hh.c_str(), &end, 10);
  if (*end) return false;
  double sv = std::strtod(scale.c_str(), &end);
  if (*end || sv == 0.0 || !std::isfinite(sv)) return false;
  if (wv == 0 || hv == 0 || wv > kMaxImageSide || hv > kMaxImageSide) return false;
  h->width = uint32_t(wv);
  h->height = uint32_t(hv);
  // Only the sign of the scale is used; -1.0 and -2.0 load the same pixels.
  h->littleEndian = sv < 0.0;
  h->dataOffset = pos;
  uint64_t need = uint64_t(h->width) * h->height * h->channels * 4;
  // pos is compared with size first so that the unsigned subtraction cannot wrap.
  return pos <= size && need <= size - pos;
}

// Expands grey or colour floats to four floats a pixel, 16 bytes, with alpha set to 1. Values are
// not clamped.
Result ReadPfm(const uint8_t* data, size_t size, LoadedFile* out) {
  PfmHeader h;
  if (!ParsePfmHeader(data, size, &h)) return kErrInvalidData;
  LoadedFile file;
  file.info = {h.width, h.height, 1, 1, gfx::kFmtA32B32G32R32F, gfx::kRtypeTexture, kIffPfm};
  file.format = gfx::kFmtA32B32G32R32F;
  try {
    file.storage.resize(size_t(h.width) * h.height * 16);
  } catch (const std::bad_alloc&) {
    return gfx::kOutOfMemory;
  }
  const uint8_t* src = data + h.dataOffset;
  for (uint32_t y = 0; y < h.height; ++y) {
    // The file stores the bottom row first, so the order is reversed: with a height of 3, output
    // row 0 comes from stored row 2.
    const uint8_t* row = src + size_t(h.height - 1 - y) * h.width * h.channels * 4;
    float* dst = reinterpret_cast<float*>(file.storage.data()) + size_t(y) * h.width * 4;
    for (uint32_t x = 0; x < h.width; ++x) {
      float c[3];
      for (uint32_t i = 0; i < h.channels; ++i) {
        const uint8_t* p = row + (size_t(x) * h.channels + i) * 4;
        // The word is assembled byte by byte and then copied into the float, so neither the host's
        // byte order nor the alignment of the source matters.
        uint32_t v = h.littleEndian ? Get32(p)
                                    : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
        std::memcpy(&c[i], &v, 4);
      }
      if (h.channels == 1) c[1] = c[2] = c[0];
      dst[x * 4 + 0] = c[0];
      dst[x * 4 + 1] = c[1];
      dst[x * 4 + 2] = c[2];
      dst[x * 4 + 3] = 1.0f;
    }
  }
  RawLevel raw;
  raw.width = h.width;
  raw.height = h.height;
  // bits points into storage, so storage must have its final size before this and must not be
  // resized afterwards.
  raw.bits = file.storage.data();
  raw.rowPitch = h.width * 16;
  raw.slicePitch = uint64_t(raw.rowPitch) * h.height;
  file.raw.push_back(raw);
  *out = std::move(file);
  return gfx::kOk;
}

// ---- stb_image -------------------------------------------------------------------------------
struct StbSource {
  // Borrowed from the caller: the file bytes must outlive the StbSource.
  const uint8_t* data;
  int size;
  ImageFileFormat kind;
};

bool PrepareStb(const uint8_t* data, size_t size, StbSource* s) {
  s->kind = KindOf(data, size);
  // stb_image takes its length as an int, so larger inputs are refused before the cast below. The
  // kind has to be set first because the completeness check depends on it.
  if (size > size_t(INT_MAX) || !IsCompleteImage(s->kind, data, size)) return false;
  s->data = data;
  s->size = int(size);
  return true;
}

// Reads the dimensions without decoding pixels, so StbLoad can refuse an oversized image before
// stb_image allocates for it. info is written only on success.
Result StbInfo(const StbSource& s, ImageInfo* info) {
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(s.data, s.size, &w, &h, &comp)) return kErrInvalidData;
  if (w <= 0 || h <= 0 || uint32_t(w) > kMaxImageSide || uint32_t(h) > kMaxImageSide ||
      uint64_t(w) * uint64_t(h) > kMaxImagePixels)
    return kErrInvalidData;
  Format f;
  if (stbi_is_hdr_from_memory(s.data, s.size)) f = gfx::kFmtA32B32G32R32F;
  else if (comp == 4) f = gfx::kFmtA8R8G8B8;
  else if (comp == 3) f = s.kind == kIffJpg ? gfx::kFmtX8R8G8B8 : gfx::kFmtR8G8B8;
  else if (comp == 2) f = gfx::kFmtA8L8;
  else f = gfx::kFmtL8;
  *info = {uint32_t(w), uint32_t(h), 1, 1, f, gfx::kRtypeTexture, s.kind};
  return gfx::kOk;
}

// Pixels allocated by stb_image have to be released with its own free function; the unique_ptr
// does so on every return path, including a failed copy.
struct StbFree {
  void operator()(void* p) const { stbi_image_free(p); }
};

Result StbLoad(const StbSource& s, LoadedFile* out) {
  LoadedFile file;
  Result r = StbInfo(s, &file.info);
  if (gfx::Failed(r)) return r;
  int w = 0, h = 0, comp = 0;
  if (file.info.format == gfx::kFmtA32B32G32R32F) {
    // The final 4 asks for RGBA whatever the file holds, while comp still receives the file's own
    // channel count. That is why the copy below can count 16 bytes a pixel.
    std::unique_ptr<float, StbFree> px(stbi_loadf_from_memory(s.data, s.size, &w, &h, &comp, 4));
    // The size limits were checked on the header's dimensions, so a decode that disagrees with
    // them is rejected.
    if (!px || uint32_t(w) != file.info.width || uint32_t(h) != file.info.height) return kErrInvalidData;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(px.get());
    try {
      file.storage.assign(bytes, bytes + size_t(w) * h * 16);
    } catch (const std::bad_alloc&) {
      return gfx::kOutOfMemory;
    }
    file.format = gfx::kFmtA32B32G32R32F;
  } else {
    std::unique_ptr<uint8_t, StbFree> px(stbi_load_from_memory(s.data, s.size, &w, &h, &comp, 4));
    if (!px || uint32_t(w) != file.info.width || uint32_t(h) != file.info.height) return kErrInvalidData;
    try {
      file.storage.resize(size_t(w) * h * 4);
    } catch (const std::bad_alloc&) {
      return gfx::kOutOfMemory;
    }
    // R, G, B, A bytes to 0xAARRGGBB words (B, G, R, A bytes).
    const uint8_t* src = px.get();
    uint8_t* dst = file.storage.data();
    for (size_t i = 0, n = size_t(w) * h; i < n; ++i, src += 4, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = src[3];
    }
    // info.format describes the file and file.format describes storage. A grey PNG reports L8 in
    // the first, yet its pixels are held as four bytes each.
    file.format = FormatHasAlpha(file.info.format) ? gfx::kFmtA8R8G8B8 : gfx::kFmtX8R8G8B8;
  }
  RawLevel raw;
  raw.width = uint32_t(w);
  raw.height = uint32_t(h);
  raw.bits = file.storage.data();
  raw.rowPitch = FormatRowPitch(file.format, raw.width);
  raw.slicePitch = uint64_t(raw.rowPitch) * raw.height;
  file.raw.push_back(raw);
  *out = std::move(file);
  return gfx::kOk;
}

// ---- Writers ---------------------------------------------------------------------------------
uint8_t ToByte(float v) {
  // NaN fails both comparisons and then v == v, so it becomes 0 instead of reaching an undefined
  // float-to-integer conversion. In range, 0.5 gives floor(127.5 + 0.5) = 128.
  float c = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : (v == v ? v : 0.0f);
  return uint8_t(std::floor(c * 255.0f + 0.5f));
}

// Takes the first comp channels of each RGBA pixel, tightly packed. With comp 3 alpha is dropped,
// not blended.
std::vector<uint8_t> ToBytes(const Image& image, int comp) {
  std::vector<uint8_t> out(size_t(image.width) * image.height * comp);
  const float* p = image.rgba.data();
  for (size_t i = 0, n = size_t(image.width) * image.height; i < n; ++i, p += 4)
    for (int c = 0; c < comp; ++c) out[i * comp + c] = ToByte(p[c]);
  return out;
}

// Output callback for stb_image_write, with the vector as its context. It may be called several
// times for one file, so it appends instead of replacing.
void AppendToVector(void* context, void* data, int size) {
  auto* v = static_cast<std::vector<uint8_t>*>(context);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  v->insert(v->end(), bytes, bytes + size);
}

std::vector<uint8_t> WritePpm(const Image& image) {
  char header[64];
  int n = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n", image.width, image.height);
  std::vector<uint8_t> f(header, header + n);
  std::vector<uint8_t> rgb = ToBytes(image, 3);
  f.insert(f.end(), rgb.begin(), rgb.end());
  return f;
}

// The scale of -1.0 declares little-endian data and must agree with the byte order of Put32.
// Floats are written bit for bit, unclamped, and alpha is lost.
std::vector<uint8_t> WritePfm(const Image& image) {
  char header[64];
  int n = std::snprintf(header, sizeof header, "PF\n%u %u\n-1.0\n", image.width, image.height);
  std::vector<uint8_t> f(header, header + n);
  // The decrement sits in the condition because y is unsigned: the body runs from height - 1 down
  // to 0 and the loop then stops.
  for (uint32_t y = image.height; y-- > 0;) {
    const float* p = image.Pixel(0, y);
    for (uint32_t x = 0; x < image.width; ++x, p += 4)
      for (int c = 0; c < 3; ++c) {
        uint32_t v;
        std::memcpy(&v, &p[c], 4);
        Put32(f, v);
      }
  }
  return f;
}

}  // namespace

Result ReadImageInfo(const uint8_t* data, size_t size, ImageInfo* info) {
  if (!data || size == 0) return kErrInvalidData;
  if (IsDds(data, size)) return ReadDdsInfo(data, size, info);
  if (LooksLikeBmp(data, size)) return ReadBmpInfo(data, size, info);
  // Once the signature matches, a malformed PFM is an error here and does not fall through to
  // stb_image.
  if (IsPfm(data, size)) {
    PfmHeader h;
    if (!ParsePfmHeader(data, size, &h)) return kErrInvalidData;
    *info = {h.width, h.height, 1, 1, gfx::kFmtA32B32G32R32F, gfx::kRtypeTexture, kIffPfm};
    return gfx::kOk;
  }
  StbSource s;
  if (!PrepareStb(data, size, &s)) return kErrInvalidData;
  return StbInfo(s, info);
}

// The tests must stay in the same order as in ReadImageInfo, so that both treat the same bytes as
// the same kind of file.
Result ReadImageFile(const uint8_t* data, size_t size, LoadedFile* out) {
  if (!data || size == 0) return kErrInvalidData;
  if (IsDds(data, size)) return ReadDds(data, size, out);
  if (LooksLikeBmp(data, size)) return ReadBmp(data, size, out);
  if (IsPfm(data, size)) return ReadPfm(data, size, out);
  StbSource s;
  if (!PrepareStb(data, size, &s)) return kErrInvalidData;
  return StbLoad(s, out);
}

Result WriteImageFile(ImageFileFormat format, const Image& image, bool alpha,
                      std::vector<uint8_t>* out) {
  // The width limit keeps the PNG row stride, w * comp with at most 4 channels, within an int.
  if (image.width == 0 || image.height == 0 || image.width > INT_MAX / 16) return gfx::kInvalidCall;
  std::vector<uint8_t> file;
  const int w = int(image.width), h = int(image.height);
  try {
    switch (format) {
      case kIffBmp:
      case kIffDib: file = WriteBmp(image, alpha); break;
      case kIffPpm: file = WritePpm(image); break;
      case kIffPfm: file = WritePfm(image); break;
      case kIffPng: {
        int comp = alpha ? 4 : 3;
        std::vector<uint8_t> px = ToBytes(image, comp);
        if (!stbi_write_png_to_func(AppendToVector, &file, w, h, comp, px.data(), w * comp)) return gfx::kFail;
        break;
      }
      case kIffJpg: {
        std::vector<uint8_t> px = ToBytes(image, 3);
        // The 90 is the JPEG quality, on stb_image_write's scale up to 100. JPEG has no alpha
        // channel, so the alpha argument has no effect here.
        if (!stbi_write_jpg_to_func(AppendToVector, &file, w, h, 3, px.data(), 90)) return gfx::kFail;
        break;
      }
      case kIffTga: {
        int comp = alpha ? 4 : 3;
        std::vector<uint8_t> px = ToBytes(image, comp);
        if (!stbi_write_tga_to_func(AppendToVector, &file, w, h, comp, px.data())) return gfx::kFail;
        break;
      }
      case kIffHdr: {
        std::vector<float> rgb(size_t(image.width) * image.height * 3);
        for (size_t i = 0, n = size_t(image.width) * image.height; i < n; ++i)
          for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = std::max(0.0f, image.rgba[i * 4 + c]);
        if (!stbi_write_hdr_to_func(AppendToVector, &file, w, h, 3, rgb.data())) return gfx::kFail;
        break;
      }
      // Some formats can be read but not written: GIF and PSD end up here.
      default: return gfx::kInvalidCall;
    }
  } catch (const std::bad_alloc&) {
    return gfx::kOutOfMemory;
  }
  *out = std::move(file);
  return gfx::kOk;
}

}  // namespace platform::gfxutil::detail
