// What a vertex layout supplies to fixed-function processing, from an FVF code or a declaration.
#include <algorithm>

#include "platform/gfx/fixed_function.h"

namespace platform::gfx::ffp {

// Reduces both ways of describing a vertex, an FVF bit code and a declaration's element list, to
// one VertexLayout, which BuildKey then reads. Each function sets only what its input supplies, so
// whatever it leaves alone keeps VertexLayout's own initial value. A null declaration therefore
// gives an untouched layout.
VertexLayout LayoutFromFvf(uint32_t fvf) {
  VertexLayout layout;
  const uint32_t position = fvf & kFvfPositionMask;
  layout.pretransformed = position == kFvfXyzRhw;
  if (position >= kFvfXyzB1 && position <= kFvfXyzB5) {
    // The XYZB codes are two apart: XYZB3 is 0x00A and XYZB1 0x006, so (10 - 6) / 2 + 1 = 3 betas.
    uint32_t betas = (position - kFvfXyzB1) / 2 + 1;
    // With a LASTBETA flag the last beta holds matrix indices, not a weight.
    if (fvf & (kFvfLastBetaUByte4 | kFvfLastBetaColor)) betas -= 1;
    layout.blendWeights = uint8_t(std::min<uint32_t>(betas, 4));
  }
  layout.normal = (fvf & kFvfNormal) != 0;
  layout.pointSize = (fvf & kFvfPSize) != 0;
  layout.diffuse = (fvf & kFvfDiffuse) != 0;
  layout.specular = (fvf & kFvfSpecular) != 0;
  const uint32_t sets = std::min<uint32_t>((fvf & kFvfTexCountMask) >> kFvfTexCountShift, kMaxTextureStages);
  layout.texCoordSets = uint8_t(sets);
  static constexpr uint8_t kSizeFromBits[4] = {2, 3, 4, 1};
  // Each set has two bits from bit 16 up, so set 1 reads bits 18 and 19. Zero means two
  // components, hence the table's order.
  for (uint32_t set = 0; set < sets; ++set) layout.texCoordSize[set] = kSizeFromBits[(fvf >> (16 + 2 * set)) & 3];
  return layout;
}

static uint8_t ComponentsOf(uint8_t type) {
  switch (type) {
    case kDeclFloat1: return 1;
    case kDeclFloat2: case kDeclShort2: case kDeclShort2N: case kDeclUShort2N: case kDeclFloat16x2: return 2;
    case kDeclFloat3: case kDeclUDec3: case kDeclDec3N: return 3;
    case kDeclUnused: return 0;
    default: return 4;
  }
}

VertexLayout LayoutFromDeclaration(const VertexElement* elements) {
  VertexLayout layout;
  if (!elements) return layout;
  // The length bound ends the walk even when no 0xFF end marker turns up.
  for (uint32_t i = 0; i < kMaxDeclLength && elements[i].stream != 0xFF; ++i) {
    const VertexElement& e = elements[i];
    if (e.stream != 0) continue;
    const uint8_t components = ComponentsOf(e.type);
    switch (e.usage) {
      case kDeclUsagePositionT: if (e.usageIndex == 0) layout.pretransformed = true; break;
      case kDeclUsageBlendWeight: if (e.usageIndex == 0) layout.blendWeights = components; break;
      case kDeclUsageNormal: if (e.usageIndex == 0) layout.normal = true; break;
      case kDeclUsagePSize: if (e.usageIndex == 0) layout.pointSize = true; break;
      case kDeclUsageColor:
        if (e.usageIndex == 0) layout.diffuse = true;
        if (e.usageIndex == 1) layout.specular = true;
        break;
      case kDeclUsageTexCoord:
        if (e.usageIndex < kMaxTextureStages) {
          layout.texCoordSize[e.usageIndex] = components;
          // The highest index plus one, not a count of elements: a declaration with TEXCOORD2
          // alone gives 3.
          layout.texCoordSets = std::max<uint8_t>(layout.texCoordSets, uint8_t(e.usageIndex + 1));
        }
        break;
      default: break;
    }
  }
  return layout;
}

}  // namespace platform::gfx::ffp
