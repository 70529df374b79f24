// Vertex layouts of meshes: FVF codes as vertex declarations and back, and the element codec
// that clones use to carry a component from one layout into another.
#include <cstring>

#include "platform/gfxutil/mesh.h"
#include "platform/gfxutil/mesh_internal.h"
#include "platform/gfxutil/maths.h"

namespace platform::gfxutil {

namespace {

// Translates between FVF codes and vertex declarations, and carries vertex data from one layout to
// another. DeclaratorFromFVF defines how a code is laid out: GetFVFVertexSize measures its result,
// and FVFFromDeclarator accepts a code when laying it out gives the same declaration back.
// ConvertVertices pairs elements through FindElement and, where types differ, passes each value
// through four floats with ReadElement and WriteElement. Widths come from DeclTypeSize throughout,
// so a type has to agree there and in both codec switches. Nothing is kept between calls.
VertexElement Element(uint16_t offset, uint8_t type, uint8_t usage, uint8_t usageIndex) {
  return VertexElement{0, offset, type, gfx::kDeclMethodDefault, usage, usageIndex};
}

// Counts the four-byte slots after the position. The last of them may hold blend indices instead
// of a weight, which DeclaratorFromFVF sorts out.
uint32_t BetaCount(uint32_t fvf) {
  switch (fvf & gfx::kFvfPositionMask) {
    case gfx::kFvfXyzB1: return 1;
    case gfx::kFvfXyzB2: return 2;
    case gfx::kFvfXyzB3: return 3;
    case gfx::kFvfXyzB4: return 4;
    case gfx::kFvfXyzB5: return 5;
    default: return 0;
  }
}

// Each set has two bits from bit 16 up, so set 1 is read from bits 18 and 19. Zero means two
// floats, the layout of a code that gives just the number of sets.
uint8_t TexCoordType(uint32_t fvf, uint32_t set) {
  switch ((fvf >> (set * 2 + 16)) & 3) {
    case 0: return gfx::kDeclFloat2;
    case 1: return gfx::kDeclFloat3;
    case 2: return gfx::kDeclFloat4;
    default: return gfx::kDeclFloat1;
  }
}

// The reverse of TexCoordType. Types an FVF cannot express fall to the two-float case, and the
// comparison in FVFFromDeclarator then refuses them.
uint32_t TexCoordSizeBits(uint8_t type, uint32_t set) {
  switch (type) {
    case gfx::kDeclFloat1: return gfx::FvfTexCoordSize1(set);
    case gfx::kDeclFloat3: return gfx::FvfTexCoordSize3(set);
    case gfx::kDeclFloat4: return gfx::FvfTexCoordSize4(set);
    default: return gfx::FvfTexCoordSize2(set);
  }
}

// Two's complement has one more negative value than positive: -32768 / 32767 falls just below -1
// and is held at -1.
float Unit(int v, float scale) {
  const float f = float(v) / scale;
  return f < -1.0f ? -1.0f : f;
}

}  // namespace

uint32_t DeclTypeSize(uint8_t type) {
  // Indexed by the type number, so the entries must stay in the order of the type constants.
  static const uint8_t kSizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
  return type < sizeof(kSizes) ? kSizes[type] : 0;
}

uint32_t GetDeclLength(const VertexElement* declaration) {
  if (!declaration) return 0;
  for (uint32_t i = 0; i < gfx::kMaxDeclLength; ++i)
    if (declaration[i].stream == 0xFF) return i;
  return gfx::kMaxDeclLength;
}

uint32_t GetDeclVertexSize(const VertexElement* declaration, uint32_t stream) {
  uint32_t size = 0;
  const uint32_t count = GetDeclLength(declaration);
  // An unterminated declaration has the length kMaxDeclLength, which fails the second condition,
  // so its size is 0 rather than a guess.
  for (uint32_t i = 0; i < count && count < gfx::kMaxDeclLength; ++i) {
    const VertexElement& e = declaration[i];
    if (e.stream != stream) continue;
    // Takes the farthest end instead of adding widths, so gaps count: a FLOAT3 at 0 and a FLOAT2
    // at 16 give 24 bytes, not 20.
    const uint32_t end = e.offset + DeclTypeSize(e.type);
    if (end > size) size = end;
  }
  return size;
}

Result DeclaratorFromFVF(uint32_t fvf, VertexElement declaration[gfx::kMaxDeclLength]) {
  if (!declaration) return gfx::kInvalidCall;
  // The largest code needs a position, weights, indices, normal, point size, two colours and eight
  // texture sets: 15 elements, and 16 with the end marker. Building here first leaves the caller's
  // array untouched when the code is refused.
  VertexElement out[kMaxFvfDeclLength];
  uint32_t n = 0;
  uint16_t offset = 0;
  // Elements are packed without gaps at a running offset, so the order of the calls below is the
  // vertex layout itself.
  auto add = [&](uint8_t type, uint8_t usage, uint8_t index) {
    out[n++] = Element(offset, type, usage, index);
    offset = uint16_t(offset + DeclTypeSize(type));
  };
  const uint32_t position = fvf & gfx::kFvfPositionMask;
  const uint32_t betas = BetaCount(fvf);
  const bool lastBeta = (fvf & (gfx::kFvfLastBetaUByte4 | gfx::kFvfLastBetaColor)) != 0;
  if (position == gfx::kFvfXyz || betas > 0) {
    add(gfx::kDeclFloat3, gfx::kDeclUsagePosition, 0);
  } else if (position == gfx::kFvfXyzRhw) {
    add(gfx::kDeclFloat4, gfx::kDeclUsagePositionT, 0);
  } else if (position == gfx::kFvfXyzW) {
    add(gfx::kDeclFloat4, gfx::kDeclUsagePosition, 0);
  } else if (position != 0) {
    return gfx::kInvalidCall;
  }
  if (betas > 0) {
    // With a last-beta flag the final slot holds indices: four betas become a FLOAT3 of weights
    // and one four-byte index element. Five betas without a flag would need five weights, more
    // than one element can hold, and are refused.
    const uint32_t weights = lastBeta ? betas - 1 : betas;
    if (weights > 4) return gfx::kInvalidCall;
    if (weights > 0)
      add(uint8_t(gfx::kDeclFloat1 + weights - 1), gfx::kDeclUsageBlendWeight, 0);
    if (fvf & gfx::kFvfLastBetaUByte4)
      add(gfx::kDeclUByte4, gfx::kDeclUsageBlendIndices, 0);
    else if (fvf & gfx::kFvfLastBetaColor)
      add(gfx::kDeclColor, gfx::kDeclUsageBlendIndices, 0);
  }
  if (fvf & gfx::kFvfNormal) add(gfx::kDeclFloat3, gfx::kDeclUsageNormal, 0);
  if (fvf & gfx::kFvfPSize) add(gfx::kDeclFloat1, gfx::kDeclUsagePSize, 0);
  if (fvf & gfx::kFvfDiffuse) add(gfx::kDeclColor, gfx::kDeclUsageColor, 0);
  if (fvf & gfx::kFvfSpecular) add(gfx::kDeclColor, gfx::kDeclUsageColor, 1);
  const uint32_t sets = (fvf & gfx::kFvfTexCountMask) >> gfx::kFvfTexCountShift;
  // Needed before the loop: more than eight sets would overrun the local array.
  if (sets > 8) return gfx::kInvalidCall;
  for (uint32_t set = 0; set < sets; ++set)
    add(TexCoordType(fvf, set), gfx::kDeclUsageTexCoord, uint8_t(set));
  out[n++] = gfx::kDeclEnd;
  memcpy(declaration, out, n * sizeof(VertexElement));
  return gfx::kOk;
}

// The one FVF code the elements could stand for is laid out again and compared element by
// element: offsets, types and order must all be the FVF's own.
Result FVFFromDeclarator(const VertexElement* declaration, uint32_t* fvf) {
  if (!declaration || !fvf) return gfx::kInvalidCall;
  *fvf = 0;
  const uint32_t count = GetDeclLength(declaration);
  // An FVF layout has at most 15 elements before its end marker, so a longer declaration cannot
  // match.
  if (count >= kMaxFvfDeclLength) return gfx::kInvalidCall;
  uint32_t code = 0, weights = 0, sets = 0, texBits = 0;
  bool indices = false, indicesAsColour = false;
  // This pass just collects a candidate code and lets odd types, streams and offsets through,
  // because the comparison at the end rejects them.
  for (uint32_t i = 0; i < count; ++i) {
    const VertexElement& e = declaration[i];
    switch (e.usage) {
      case gfx::kDeclUsagePosition:
        code |= e.type == gfx::kDeclFloat4 ? gfx::kFvfXyzW : gfx::kFvfXyz;
        break;
      case gfx::kDeclUsagePositionT: code |= gfx::kFvfXyzRhw; break;
      case gfx::kDeclUsageBlendWeight:
        // The float types are numbered in order of width, so FLOAT1 to FLOAT4 give 1 to 4 weights.
        // Another type leaves the count at 0, and the rebuilt declaration then does not match.
        if (e.type <= gfx::kDeclFloat4) weights = e.type + 1u;
        break;
      case gfx::kDeclUsageBlendIndices:
        indices = true;
        indicesAsColour = e.type == gfx::kDeclColor;
        break;
      case gfx::kDeclUsageNormal: code |= gfx::kFvfNormal; break;
      case gfx::kDeclUsagePSize: code |= gfx::kFvfPSize; break;
      case gfx::kDeclUsageColor: code |= e.usageIndex == 0 ? gfx::kFvfDiffuse : gfx::kFvfSpecular; break;
      case gfx::kDeclUsageTexCoord:
        if (e.usageIndex < 8) {
          // The count comes from the highest set, so a gap is caught later: sets 0 and 2 give a
          // count of 3, and the rebuilt declaration has one element too many.
          if (e.usageIndex + 1u > sets) sets = e.usageIndex + 1u;
          texBits |= TexCoordSizeBits(e.type, e.usageIndex);
        }
        break;
      default: return gfx::kInvalidCall;
    }
  }
  const uint32_t betas = weights + (indices ? 1 : 0);
  if (betas > 0) {
    if ((code & gfx::kFvfPositionMask) != gfx::kFvfXyz || betas > 5) return gfx::kInvalidCall;
    // The beta position codes lie two apart. FLOAT2 weights with indices make three betas, so the
    // code is kFvfXyzB1 + 4, which is kFvfXyzB3.
    code = (code & ~gfx::kFvfPositionMask) | (gfx::kFvfXyzB1 + (betas - 1) * 2);
    if (indices) code |= indicesAsColour ? gfx::kFvfLastBetaColor : gfx::kFvfLastBetaUByte4;
  }
  code |= sets << gfx::kFvfTexCountShift | texBits;
  VertexElement expected[gfx::kMaxDeclLength];
  // Equal lengths are required first, so the loop below compares just elements that exist on both
  // sides.
  if (gfx::Failed(DeclaratorFromFVF(code, expected)) || GetDeclLength(expected) != count)
    return gfx::kInvalidCall;
  for (uint32_t i = 0; i < count; ++i) {
    const VertexElement &a = declaration[i], &b = expected[i];
    if (a.stream != b.stream || a.offset != b.offset || a.type != b.type ||
        a.method != b.method || a.usage != b.usage || a.usageIndex != b.usageIndex)
      return gfx::kInvalidCall;
  }
  *fvf = code;
  return gfx::kOk;
}

uint32_t GetFVFVertexSize(uint32_t fvf) {
  VertexElement declaration[gfx::kMaxDeclLength];
  if (gfx::Failed(DeclaratorFromFVF(fvf, declaration))) return 0;
  // Stream 0 is enough, as Element puts everything there. Position, normal and one two-float
  // texture set give 12 + 12 + 8 = 32.
  return GetDeclVertexSize(declaration, 0);
}

// ---- Element codec ----------------------------------------------------------------------------

void ReadElement(uint8_t type, const uint8_t* at, float out[4]) {
  // Components the type lacks keep these defaults: a FLOAT2 of (5, 6) reads as (5, 6, 0, 1). An
  // unknown type returns the defaults alone.
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = 1.0f;
  auto floats = [&](int n) { memcpy(out, at, size_t(n) * 4); };
  auto bytes = [&](float scale) {
    for (int i = 0; i < 4; ++i) out[i] = float(at[i]) / scale;
  };
  auto shorts = [&](int n, bool normalised, bool unsignedValues) {
    for (int i = 0; i < n; ++i) {
      int16_t s;
      // Copied rather than read through a pointer, since an element's offset need not be aligned
      // for its type.
      memcpy(&s, at + i * 2, 2);
      if (unsignedValues)
        out[i] = float(uint16_t(s)) / 65535.0f;
      else
        out[i] = normalised ? Unit(s, 32767.0f) : float(s);
    }
  };
  switch (type) {
    case gfx::kDeclFloat1: floats(1); break;
    case gfx::kDeclFloat2: floats(2); break;
    case gfx::kDeclFloat3: floats(3); break;
    case gfx::kDeclFloat4: floats(4); break;
    case gfx::kDeclColor:  // B, G, R, A bytes read as R, G, B, A
      out[0] = at[2] / 255.0f, out[1] = at[1] / 255.0f, out[2] = at[0] / 255.0f;
      out[3] = at[3] / 255.0f;
      break;
    case gfx::kDeclUByte4: bytes(1.0f); break;
    case gfx::kDeclUByte4N: bytes(255.0f); break;
    case gfx::kDeclShort2: shorts(2, false, false); break;
    case gfx::kDeclShort4: shorts(4, false, false); break;
    case gfx::kDeclShort2N: shorts(2, true, false); break;
    case gfx::kDeclShort4N: shorts(4, true, false); break;
    case gfx::kDeclUShort2N: shorts(2, false, true); break;
    case gfx::kDeclUShort4N: shorts(4, false, true); break;
    case gfx::kDeclUDec3:
    case gfx::kDeclDec3N: {
      uint32_t v;
      memcpy(&v, at, 4);
      for (int i = 0; i < 3; ++i) {
        // Three 10-bit fields, the first in the lowest bits; the top two bits are ignored. In the
        // signed type 0x200 is the sign bit, so 0x3FF becomes 1023 - 1024 = -1 and reads as
        // -1/511.
        const uint32_t bits = (v >> (i * 10)) & 0x3FF;
        if (type == gfx::kDeclUDec3)
          out[i] = float(bits);
        else
          out[i] = Unit(bits & 0x200 ? int(bits) - 1024 : int(bits), 511.0f);
      }
      break;
    }
    case gfx::kDeclFloat16x2:
    case gfx::kDeclFloat16x4: {
      uint16_t halves[4] = {};
      const uint32_t n = type == gfx::kDeclFloat16x2 ? 2 : 4;
      memcpy(halves, at, n * 2);
      Float16To32Array(out, halves, n);
      break;
    }
    default: break;
  }
}

void WriteElement(uint8_t type, const float in[4], uint8_t* at) {
  auto clamp = [](float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; };
  // Adding 0.5 before the cut rounds to the nearest step: 0.5 becomes 127.5 + 0.5 = 128. Values
  // outside 0 to 1 are clamped first, so the byte cannot wrap.
  auto byte = [&](float v) { return uint8_t(clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  switch (type) {
    case gfx::kDeclFloat1: memcpy(at, in, 4); break;
    case gfx::kDeclFloat2: memcpy(at, in, 8); break;
    case gfx::kDeclFloat3: memcpy(at, in, 12); break;
    case gfx::kDeclFloat4: memcpy(at, in, 16); break;
    case gfx::kDeclColor:
      at[0] = byte(in[2]), at[1] = byte(in[1]), at[2] = byte(in[0]), at[3] = byte(in[3]);
      break;
    case gfx::kDeclUByte4:
      for (int i = 0; i < 4; ++i) at[i] = uint8_t(clamp(in[i], 0.0f, 255.0f) + 0.5f);
      break;
    case gfx::kDeclUByte4N:
      for (int i = 0; i < 4; ++i) at[i] = byte(in[i]);
      break;
    case gfx::kDeclShort2:
    case gfx::kDeclShort4:
    case gfx::kDeclShort2N:
    case gfx::kDeclShort4N:
    case gfx::kDeclUShort2N:
    case gfx::kDeclUShort4N: {
      const int n = (type == gfx::kDeclShort2 || type == gfx::kDeclShort2N ||
                     type == gfx::kDeclUShort2N) ? 2 : 4;
      for (int i = 0; i < n; ++i) {
        // Wide enough for both the signed range and 65535. Signed types are cut towards zero,
        // while the unsigned normalised ones are rounded. Signed normalised values span -32767 to
        // 32767, so -32768 is not written.
        int32_t v;
        if (type == gfx::kDeclShort2 || type == gfx::kDeclShort4)
          v = int32_t(clamp(in[i], -32768.0f, 32767.0f));
        else if (type == gfx::kDeclShort2N || type == gfx::kDeclShort4N)
          v = int32_t(clamp(in[i], -1.0f, 1.0f) * 32767.0f);
        else
          v = int32_t(clamp(in[i], 0.0f, 1.0f) * 65535.0f + 0.5f);
        const uint16_t bits = uint16_t(v);
        memcpy(at + i * 2, &bits, 2);
      }
      break;
    }
    case gfx::kDeclUDec3:
    case gfx::kDeclDec3N: {
      uint32_t v = 0;
      for (int i = 0; i < 3; ++i) {
        const int32_t bits = type == gfx::kDeclUDec3 ? int32_t(clamp(in[i], 0.0f, 1023.0f))
                                                      : int32_t(clamp(in[i], -1.0f, 1.0f) * 511.0f);
        // The mask trims a negative value to its ten bits so it cannot spill into the next field:
        // -511 becomes 0x201, which ReadElement turns back into 513 - 1024 = -511.
        v |= (uint32_t(bits) & 0x3FF) << (i * 10);
      }
      memcpy(at, &v, 4);
      break;
    }
    case gfx::kDeclFloat16x2:
    case gfx::kDeclFloat16x4: {
      uint16_t halves[4];
      const uint32_t n = type == gfx::kDeclFloat16x2 ? 2 : 4;
      Float32To16Array(halves, in, n);
      memcpy(at, halves, n * 2);
      break;
    }
    default: break;
  }
}

const VertexElement* FindElement(const VertexElement* declaration, uint8_t usage,
                                 uint8_t usageIndex) {
  const uint32_t count = GetDeclLength(declaration);
  // Returns the first match in stream 0 as a pointer into the caller's declaration, valid as long
  // as that array is. An unterminated declaration is not searched and gives null.
  for (uint32_t i = 0; i < count && count < gfx::kMaxDeclLength; ++i)
    if (declaration[i].stream == 0 && declaration[i].usage == usage &&
        declaration[i].usageIndex == usageIndex)
      return &declaration[i];
  return nullptr;
}

void ConvertVertices(const VertexElement* fromDecl, uint32_t fromSize, const uint8_t* from,
                     const VertexElement* toDecl, uint32_t toSize, uint8_t* to, uint32_t count) {
  const uint32_t elements = GetDeclLength(toDecl);
  // Clearing first also zeroes the padding between elements. The target needs room for toSize *
  // count bytes and must not overlap the source, which would be wiped before it is read.
  memset(to, 0, size_t(toSize) * count);
  for (uint32_t e = 0; e < elements && elements < gfx::kMaxDeclLength; ++e) {
    const VertexElement& target = toDecl[e];
    if (target.stream != 0) continue;
    const VertexElement* source = FindElement(fromDecl, target.usage, target.usageIndex);
    if (!source) continue;
    const uint32_t size = DeclTypeSize(target.type);
    for (uint32_t v = 0; v < count; ++v) {
      const uint8_t* in = from + size_t(v) * fromSize + source->offset;
      uint8_t* out = to + size_t(v) * toSize + target.offset;
      // Equal types are copied bit for bit, avoiding any loss in the codec. Different types go
      // through the defaults of ReadElement: a FLOAT3 written as SHORT4N gets a fourth component
      // of 1, stored as 32767.
      if (source->type == target.type) {
        memcpy(out, in, size);
      } else {
        float values[4];
        ReadElement(source->type, in, values);
        WriteElement(target.type, values, out);
      }
    }
  }
}

}  // namespace platform::gfxutil
