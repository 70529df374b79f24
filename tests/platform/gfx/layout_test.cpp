// Vertex layouts decoded from FVF codes and declarations.
#include <gtest/gtest.h>

#include "platform/gfx/vertex_layout.h"

namespace gfxtest {
namespace {

using namespace platform::gfx;

// The sizes are sums worked out by hand from the Direct3D field widths. 0x144 is XYZRHW (16),
// diffuse (4) and one two-float texture coordinate set (8), so 28 bytes.
TEST(LayoutTest, FvfSizesFollowEveryField) {
  struct Case { uint32_t fvf, size; };
  // A texture set without a size flag counts as two floats. With FvfTexCoordSize3(1) only set 1
  // grows: 12 + 8 + 12 = 32. kFvfLastBetaUByte4 changes how the last beta is read, not its four
  // bytes, so that case is 12 + 12 + 12 = 36.
  const Case cases[] = {
      {0x144, 28}, {0x044, 20}, {0x112, 32}, {0x152, 36}, {0x012, 24}, {0x002, 12}, {0x104, 24},
      {kFvfXyzW | kFvfDiffuse, 20},
      {kFvfXyzB3 | kFvfLastBetaUByte4 | kFvfNormal, 36},
      {kFvfXyz | kFvfPSize | kFvfSpecular, 20},
      {kFvfXyz | kFvfTex2 | FvfTexCoordSize3(1), 32},
      {kFvfXyz | kFvfTex3 | FvfTexCoordSize1(0) | FvfTexCoordSize4(2), 12 + 4 + 8 + 16},
      {kFvfXyz | kFvfTex8, 12 + 8 * 8},
  };
  for (const Case& c : cases) EXPECT_EQ(FvfVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST(LayoutTest, FvfAttributesSitAtTheirLocationsAndOffsets) {
  LayoutCache cache;
  // Position fills bytes 0 to 11, two float weights 12 to 19, four index bytes 20 to 23, the
  // normal 24 to 35 and the texture coordinates 36 to 43, which gives the stride of 44.
  const VertexLayout* skinned = cache.ForFvf(kFvfXyzB3 | kFvfLastBetaUByte4 | kFvfNormal | kFvfTex1);
  ASSERT_NE(skinned, nullptr);
  // Fatal on a mismatch, because the checks below index the attributes up to 4.
  ASSERT_EQ(skinned->attributeCount, 5u);
  const VertexAttribute& weights = skinned->attributes[1];
  EXPECT_EQ(weights.location, kAttrBlendWeight);
  EXPECT_EQ(weights.offset, 12);
  EXPECT_EQ(weights.components, 2);  // the last beta holds the indices
  const VertexAttribute& indices = skinned->attributes[2];
  EXPECT_EQ(indices.location, kAttrBlendIndices);
  EXPECT_EQ(indices.offset, 20);
  EXPECT_EQ(indices.type, GLenum(GL_UNSIGNED_BYTE));
  EXPECT_EQ(skinned->attributes[3].offset, 24);  // normal
  EXPECT_EQ(skinned->attributes[4].location, kAttrTexCoord0);
  EXPECT_EQ(skinned->fvfStride, 44u);

  const VertexLayout* screen = cache.ForFvf(0x144);
  EXPECT_TRUE(screen->pretransformed);
  EXPECT_EQ(screen->attributes[1].components, GL_BGRA);  // D3DCOLOR bytes are B, G, R, A
  EXPECT_TRUE(screen->attributes[1].normalized);
  // Compares pointers, not contents: a repeated code must return the same layout object.
  EXPECT_EQ(cache.ForFvf(0x144), screen);  // kept once
  EXPECT_EQ(cache.ForFvf(kFvfNormal), nullptr);  // no position
}

TEST(LayoutTest, DeclarationsMatchTheirFvfTwinAndRefuseMalformedLists) {
  LayoutCache cache;
  // The first three elements spell out 0x112: position, normal and one texture set, at offsets 0,
  // 12 and 24.
  const VertexElement elements[] = {{0, 0, kDeclFloat3, 0, kDeclUsagePosition, 0},
                                    {0, 12, kDeclFloat3, 0, kDeclUsageNormal, 0},
                                    {0, 24, kDeclFloat2, 0, kDeclUsageTexCoord, 0},
                                    {0, 32, kDeclFloat1, 0, kDeclUsageTessFactor, 0},  // no location: ignored
                                    kDeclEnd};
  uint32_t count = 0;
  ASSERT_TRUE(CountDeclarationElements(elements, &count));
  // The count leaves out kDeclEnd but includes the tessellation factor, so four elements yield
  // only three attributes.
  EXPECT_EQ(count, 4u);
  const VertexLayout* fromDeclaration = cache.ForDeclaration(elements, count);
  const VertexLayout* fromFvf = cache.ForFvf(0x112);
  ASSERT_EQ(fromDeclaration->attributeCount, fromFvf->attributeCount);
  // Attributes are compared index by index, so both paths must also emit them in the same order.
  for (uint32_t i = 0; i < fromFvf->attributeCount; ++i) {
    EXPECT_EQ(fromDeclaration->attributes[i].location, fromFvf->attributes[i].location);
    EXPECT_EQ(fromDeclaration->attributes[i].offset, fromFvf->attributes[i].offset);
    EXPECT_EQ(fromDeclaration->attributes[i].components, fromFvf->attributes[i].components);
  }
  EXPECT_EQ(cache.ForDeclaration(elements, count), fromDeclaration);  // kept once
  const VertexElement badType[] = {{0, 0, 42, 0, kDeclUsagePosition, 0}, kDeclEnd};
  EXPECT_FALSE(CountDeclarationElements(badType, &count));
  // Every slot is filled and none is kDeclEnd, so the count has to give up at kMaxDeclLength
  // rather than read beyond the array.
  VertexElement unterminated[kMaxDeclLength];
  for (VertexElement& e : unterminated) e = {0, 0, kDeclFloat3, 0, kDeclUsagePosition, 0};
  EXPECT_FALSE(CountDeclarationElements(unterminated, &count));
}

// The tangent frame of effect meshes reaches the locations the effect layer's shaders read.
TEST(LayoutTest, TangentsAndBinormalsHaveTheirEffectLocations) {
  LayoutCache cache;
  const VertexElement elements[] = {{0, 0, kDeclFloat3, 0, kDeclUsagePosition, 0},
                                    {0, 12, kDeclFloat3, 0, kDeclUsageTangent, 0},
                                    {0, 24, kDeclFloat3, 0, kDeclUsageBinormal, 0},
                                    kDeclEnd};
  // The count is passed by hand and, as above, excludes kDeclEnd.
  const VertexLayout* layout = cache.ForDeclaration(elements, 3);
  ASSERT_NE(layout, nullptr);
  ASSERT_EQ(layout->attributeCount, 3u);
  EXPECT_EQ(layout->attributes[1].location, uint32_t(kAttrTangent));
  // The binormal takes the eighth location counted from kAttrTexCoord0.
  EXPECT_EQ(layout->attributes[2].location, uint32_t(kAttrTexCoord0 + 7));
  EXPECT_EQ(layout->attributes[2].offset, 24);
}

}  // namespace
}  // namespace gfxtest
