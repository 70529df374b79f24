/*
 * Turns Direct3D vertex formats, given as FVF codes or as element lists, into lists of GL vertex
 * attributes at fixed locations. Both routes fill a layout through Add and end in Intern, which
 * hands out one pointer for equal layouts, so callers can share it; the cache keeps ownership. FVF
 * results are also remembered by code, while an element list is converted again on each call. Add
 * looks types up without a bounds check, so an element list has to pass CountDeclarationElements
 * before it is converted.
 */
#include "platform/gfx/vertex_layout.h"

#include <algorithm>

namespace platform::gfx {
namespace {

// components is the size argument GL takes for an attribute, so it may be the enum GL_BGRA instead
// of a number; bytes is the space the type fills in the vertex.
struct TypeInfo { uint8_t bytes; GLint components; GLenum type; bool normalized; };

// Indexed by the declaration type's value, so the order of the rows must not change. GL accepts
// GL_BGRA only with normalized set, and the packed 2_10_10_10 types only with four components or
// GL_BGRA, hence 4 for the three-part types.
const TypeInfo kDeclTypes[] = {
    {4, 1, GL_FLOAT, false},                          // FLOAT1
    {8, 2, GL_FLOAT, false},                          // FLOAT2
    {12, 3, GL_FLOAT, false},                         // FLOAT3
    {16, 4, GL_FLOAT, false},                         // FLOAT4
    {4, GL_BGRA, GL_UNSIGNED_BYTE, true},             // D3DCOLOR: bytes B, G, R, A
    {4, 4, GL_UNSIGNED_BYTE, false},                  // UBYTE4
    {4, 2, GL_SHORT, false},                          // SHORT2
    {8, 4, GL_SHORT, false},                          // SHORT4
    {4, 4, GL_UNSIGNED_BYTE, true},                   // UBYTE4N
    {4, 2, GL_SHORT, true},                           // SHORT2N
    {8, 4, GL_SHORT, true},                           // SHORT4N
    {4, 2, GL_UNSIGNED_SHORT, true},                  // USHORT2N
    {8, 4, GL_UNSIGNED_SHORT, true},                  // USHORT4N
    {4, 4, GL_UNSIGNED_INT_2_10_10_10_REV, false},    // UDEC3
    {4, 4, GL_INT_2_10_10_10_REV, true},              // DEC3N
    {4, 2, GL_HALF_FLOAT, false},                     // FLOAT16_2
    {8, 4, GL_HALF_FLOAT, false},                     // FLOAT16_4
};
constexpr uint32_t kDeclTypeCount = sizeof(kDeclTypes) / sizeof(kDeclTypes[0]);

// -1 when the usage has no attribute location.
int LocationFor(uint8_t usage, uint8_t index) {
  switch (usage) {
    // Both position usages share one location, so a declaration holding both keeps just the one
    // listed first.
    case kDeclUsagePosition: case kDeclUsagePositionT: return index == 0 ? int(kAttrPosition) : -1;
    case kDeclUsageBlendWeight: return index == 0 ? int(kAttrBlendWeight) : -1;
    case kDeclUsageBlendIndices: return index == 0 ? int(kAttrBlendIndices) : -1;
    case kDeclUsageNormal: return index == 0 ? int(kAttrNormal) : -1;
    case kDeclUsagePSize: return index == 0 ? int(kAttrPSize) : -1;
    case kDeclUsageColor: return index == 0 ? int(kAttrDiffuse) : index == 1 ? int(kAttrSpecular) : -1;
    case kDeclUsageTexCoord: return index < kMaxTextureStages ? int(kAttrTexCoord0 + index) : -1;
    case kDeclUsageTangent: return index == 0 ? int(kAttrTangent) : -1;
    // Binormals share the last coordinate set's location, as the effect layer's shaders read them.
    case kDeclUsageBinormal: return index == 0 ? int(kAttrTexCoord0 + 7) : -1;
    default: return -1;
  }
}

void Add(VertexLayout& layout, uint32_t location, uint32_t stream, uint32_t offset, uint8_t type) {
  VertexAttribute& a = layout.attributes[layout.attributeCount++];
  a.location = uint8_t(location);
  a.stream = uint8_t(stream);
  a.offset = uint16_t(offset);
  a.components = kDeclTypes[type].components;
  a.type = kDeclTypes[type].type;
  a.normalized = kDeclTypes[type].normalized;
  // A 32-bit shift: stream must stay below 32, and CountDeclarationElements admits only 0 to 15.
  layout.streamMask |= 1u << stream;
  if (location == kAttrDiffuse) layout.hasDiffuse = true;
  if (location == kAttrTexCoord0) layout.hasTexCoord0 = true;
}

uint8_t TexCoordType(uint32_t fvf, uint32_t set) {
  // Each set has two bits from bit 16 up, and 0 means two floats. With 0x00040000, set 0 reads 0
  // (two floats) and set 1 reads 1 (three floats).
  switch ((fvf >> (16 + set * 2)) & 3) {
    case 0: return kDeclFloat2;
    case 1: return kDeclFloat3;
    case 2: return kDeclFloat4;
    default: return kDeclFloat1;
  }
}

// Floats after the position in XYZB1..XYZB5 (0x6, 0x8, ... 0xE: one more beta every step of 2).
uint32_t BetaCount(uint32_t fvf) {
  const uint32_t position = fvf & kFvfPositionMask;
  // XYZB1 gives (6 - 4) / 2 = 1 and XYZB5 gives (14 - 4) / 2 = 5.
  if (position >= kFvfXyzB1 && position <= kFvfXyzB5) return (position - kFvfXyzRhw) / 2;
  return 0;
}

}  // namespace

uint32_t DeclTypeSize(uint8_t type) { return type < kDeclTypeCount ? kDeclTypes[type].bytes : 0; }

// Must add up the same parts as ForFvf does. Position, normal, diffuse and one two-float set give
// 12 + 12 + 4 + 8 = 36.
uint32_t FvfVertexSize(uint32_t fvf) {
  uint32_t size = 0;
  switch (fvf & kFvfPositionMask) {
    case kFvfXyz: size = 12; break;
    case kFvfXyzRhw: case kFvfXyzW: size = 16; break;
    // A code without a position still has a size here, though ForFvf gives no layout for it.
    case 0: break;
    default: size = 12 + 4 * BetaCount(fvf); break;
  }
  if (fvf & kFvfNormal) size += 12;
  if (fvf & kFvfPSize) size += 4;
  if (fvf & kFvfDiffuse) size += 4;
  if (fvf & kFvfSpecular) size += 4;
  const uint32_t sets = std::min<uint32_t>((fvf & kFvfTexCountMask) >> kFvfTexCountShift, kMaxTextureStages);
  for (uint32_t s = 0; s < sets; ++s) size += DeclTypeSize(TexCoordType(fvf, s));
  return size;
}

bool CountDeclarationElements(const VertexElement* elements, uint32_t* count) {
  if (!elements) return false;
  for (uint32_t i = 0; i < kMaxDeclLength; ++i) {
    // Tested before the type, because the end marker's own type lies outside the table and would
    // be refused. The count leaves the marker out, and stays unwritten on failure.
    if (elements[i].stream == 0xFF) {
      *count = i;
      return true;
    }
    if (elements[i].type >= kDeclTypeCount || elements[i].stream >= 16) return false;
  }
  return false;
}

const VertexLayout* LayoutCache::ForFvf(uint32_t fvf) {
  auto found = byFvf_.find(fvf);
  if (found != byFvf_.end()) return found->second;
  const uint32_t position = fvf & kFvfPositionMask;
  // Null tells the caller that the code has no position; nothing is cached for it.
  if (position == 0) return nullptr;
  VertexLayout layout;
  uint32_t offset = 0;
  if (position == kFvfXyzRhw || position == kFvfXyzW) {
    Add(layout, kAttrPosition, 0, 0, kDeclFloat4);
    layout.pretransformed = position == kFvfXyzRhw;
    offset = 16;
  } else {
    Add(layout, kAttrPosition, 0, 0, kDeclFloat3);
    offset = 12;
    uint32_t betas = BetaCount(fvf);
    if (betas > 0) {
      // With a LASTBETA flag the last beta holds the matrix indices rather than a weight.
      const bool lastBetaIndices = (fvf & (kFvfLastBetaUByte4 | kFvfLastBetaColor)) != 0;
      // XYZB4 with a LASTBETA flag has 3 weights at offset 12 and its indices at 12 + 4 * 3 = 24;
      // the next part starts at 28.
      const uint32_t weights = lastBetaIndices ? betas - 1 : betas;
      // Relies on the float types having consecutive values. Five weights are read as four, since
      // an attribute holds no more, but offset still moves past all five.
      if (weights > 0) Add(layout, kAttrBlendWeight, 0, offset, uint8_t(kDeclFloat1 + std::min(weights, 4u) - 1));
      if (lastBetaIndices)
        Add(layout, kAttrBlendIndices, 0, offset + 4 * weights,
            (fvf & kFvfLastBetaColor) ? kDeclColor : kDeclUByte4);
      offset += 4 * betas;
    }
  }
  if (fvf & kFvfNormal) { Add(layout, kAttrNormal, 0, offset, kDeclFloat3); offset += 12; }
  if (fvf & kFvfPSize) { Add(layout, kAttrPSize, 0, offset, kDeclFloat1); offset += 4; }
  if (fvf & kFvfDiffuse) { Add(layout, kAttrDiffuse, 0, offset, kDeclColor); offset += 4; }
  if (fvf & kFvfSpecular) { Add(layout, kAttrSpecular, 0, offset, kDeclColor); offset += 4; }
  const uint32_t sets = std::min<uint32_t>((fvf & kFvfTexCountMask) >> kFvfTexCountShift, kMaxTextureStages);
  for (uint32_t s = 0; s < sets; ++s) {
    const uint8_t type = TexCoordType(fvf, s);
    Add(layout, kAttrTexCoord0 + s, 0, offset, type);
    offset += DeclTypeSize(type);
  }
  layout.fvfStride = offset;
  layout.ffp = ffp::LayoutFromFvf(fvf);
  const VertexLayout* interned = Intern(layout);
  byFvf_[fvf] = interned;
  return interned;
}

const VertexLayout* LayoutCache::ForDeclaration(const VertexElement* elements, uint32_t count) {
  VertexLayout layout;
  uint32_t used = 0;  // one element per location: the first one wins
  for (uint32_t i = 0; i < count; ++i) {
    const VertexElement& e = elements[i];
    const int location = LocationFor(e.usage, e.usageIndex);
    // The skip comes before the pretransformed flag is set, so a PositionT that loses its location
    // to an earlier position leaves the flag alone.
    if (location < 0 || (used & (1u << location))) continue;
    used |= 1u << location;
    Add(layout, uint32_t(location), e.stream, e.offset, e.type);
    if (e.usage == kDeclUsagePositionT) layout.pretransformed = true;
  }
  layout.ffp = ffp::LayoutFromDeclaration(elements);
  return Intern(layout);
}

// Attributes are compared in order, so the same elements listed in another order make a separate
// layout.
const VertexLayout* LayoutCache::Intern(VertexLayout layout) {
  for (const auto& existing : layouts_) {
    if (existing->attributeCount == layout.attributeCount && existing->fvfStride == layout.fvfStride &&
        existing->pretransformed == layout.pretransformed &&
        std::equal(layout.attributes, layout.attributes + layout.attributeCount, existing->attributes,
                   [](const VertexAttribute& a, const VertexAttribute& b) {
                     return a.location == b.location && a.stream == b.stream && a.offset == b.offset &&
                            a.components == b.components && a.type == b.type && a.normalized == b.normalized;
                   }))
      return existing.get();
  }
  // Ids count up from 1 in order of creation, so 0 never names an interned layout.
  layout.id = uint32_t(layouts_.size() + 1);
  // Each layout has its own allocation, so pointers already handed out stay valid as the list
  // grows.
  layouts_.push_back(std::make_unique<VertexLayout>(layout));
  return layouts_.back().get();
}

}  // namespace platform::gfx
