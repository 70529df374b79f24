/*
 * Fills a device state with Direct3D 9's starting values and works out which parts of that state a
 * state block of a given type covers. ResetToDefaults writes into a DeviceState the caller owns,
 * asking DefaultRenderState for one value per render state. MaskForType reads no device state: it
 * builds its mask from the type alone, with the two render-state lists for the pixel and vertex
 * types. Stage and sampler bits are numbered row by row, and the recording setters use the same
 * numbering, so both sides must change together.
 */
#include "platform/gfx/device_state.h"

#include <cstring>

namespace platform::gfx {

Matrix IdentityMatrix() {
  Matrix m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Render states are raw 32-bit values, so float states come back as their bit pattern:
// FloatBits(1.0f) is 0x3F800000. States without a case get 0, which also reads as 0.0f.
uint32_t DefaultRenderState(uint32_t state, bool zEnable) {
  switch (state) {
    case kRsZEnable: return zEnable ? kZbTrue : kZbFalse;
    case kRsFillMode: return kFillSolid;
    case kRsShadeMode: return kShadeGouraud;
    case kRsZWriteEnable: return 1;
    case kRsLastPixel: return 1;
    case kRsSrcBlend: return kBlendOne;
    case kRsDestBlend: return kBlendZero;
    case kRsCullMode: return kCullCcw;
    case kRsZFunc: return kCmpLessEqual;
    case kRsAlphaFunc: return kCmpAlways;
    case kRsFogEnd: return FloatBits(1.0f);
    case kRsFogDensity: return FloatBits(1.0f);
    case kRsStencilFail: case kRsStencilZFail: case kRsStencilPass: return kStencilOpKeep;
    case kRsStencilFunc: return kCmpAlways;
    case kRsStencilMask: case kRsStencilWriteMask: return 0xFFFFFFFFu;
    case kRsTextureFactor: return 0xFFFFFFFFu;
    case kRsClipping: return 1;
    case kRsLighting: return 1;
    case kRsColorVertex: return 1;
    case kRsLocalViewer: return 1;
    case kRsDiffuseMaterialSource: return kMcsColor1;
    case kRsSpecularMaterialSource: return kMcsColor2;
    case kRsPointSize: return FloatBits(1.0f);
    case kRsPointSizeMin: return FloatBits(1.0f);
    case kRsPointScaleA: return FloatBits(1.0f);
    case kRsMultiSampleAntialias: return 1;
    case kRsMultiSampleMask: return 0xFFFFFFFFu;
    case kRsDebugMonitorToken: return 0xBAADCAFEu;
    case kRsPointSizeMax: return FloatBits(64.0f);
    case kRsColorWriteEnable: case kRsColorWriteEnable1: case kRsColorWriteEnable2:
    case kRsColorWriteEnable3: return 0xF;
    case kRsBlendOp: case kRsBlendOpAlpha: return kBlendOpAdd;
    case kRsPositionDegree: return 3;  // cubic
    case kRsNormalDegree: return 1;    // linear
    case kRsMinTessellationLevel: case kRsMaxTessellationLevel: return FloatBits(1.0f);
    case kRsAdaptiveTessZ: case kRsAdaptiveTessW: return FloatBits(1.0f);
    case kRsCcwStencilFail: case kRsCcwStencilZFail: case kRsCcwStencilPass: return kStencilOpKeep;
    case kRsCcwStencilFunc: return kCmpAlways;
    case kRsBlendFactor: return 0xFFFFFFFFu;
    case kRsSrcBlendAlpha: return kBlendOne;
    case kRsDestBlendAlpha: return kBlendZero;
    default: return 0;
  }
}

// Leaves the viewport, the scissor and the bound objects as they are. The device holds a reference
// on each binding, so overwriting those pointers here would lose it; the caller has to deal with
// them.
void ResetToDefaults(DeviceState& s, bool zEnable) {
  for (uint32_t i = 0; i < kRenderStateCount; ++i) s.renderStates[i] = DefaultRenderState(i, zEnable);
  for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage) {
    uint32_t* t = s.stageStates[stage];
    std::memset(t, 0, sizeof(s.stageStates[stage]));
    // Only stage 0 is active. Stage 1 starts as disabled, which ends Direct3D's stage cascade
    // there.
    t[kTssColorOp] = stage == 0 ? kTopModulate : kTopDisable;
    t[kTssColorArg1] = kTaTexture;
    t[kTssColorArg2] = kTaCurrent;
    t[kTssAlphaOp] = stage == 0 ? kTopSelectArg1 : kTopDisable;
    t[kTssAlphaArg1] = kTaTexture;
    t[kTssAlphaArg2] = kTaCurrent;
    // Each stage starts with the coordinate set of its own number, so stage 3 reads set 3.
    t[kTssTexCoordIndex] = stage;
    t[kTssColorArg0] = kTaCurrent;
    t[kTssAlphaArg0] = kTaCurrent;
    t[kTssResultArg] = kTaCurrent;
  }
  // Covers all 21 slots, so the displacement-map and vertex-texture samplers get the same defaults
  // as the pixel ones.
  for (uint32_t slot = 0; slot < kSamplerSlots; ++slot) {
    uint32_t* t = s.samplerStates[slot];
    std::memset(t, 0, sizeof(s.samplerStates[slot]));
    t[kSampAddressU] = t[kSampAddressV] = t[kSampAddressW] = kTaddressWrap;
    t[kSampMagFilter] = t[kSampMinFilter] = kTexfPoint;
    t[kSampMipFilter] = kTexfNone;
    t[kSampMaxAnisotropy] = 1;
  }
  s.view = s.projection = IdentityMatrix();
  for (Matrix& m : s.texture) m = IdentityMatrix();
  for (Matrix& m : s.world) m = IdentityMatrix();
  s.material = Material{};
  // With the map empty, GetLight and GetLightEnable fail for an index until SetLight or
  // LightEnable creates its slot.
  s.lights.clear();
  std::memset(s.clipPlanes, 0, sizeof(s.clipPlanes));
  std::memset(&s.constants, 0, sizeof(s.constants));
  s.fvf = 0;
  // A divider of 1 is the neutral value, not 0; buffer, offset and stride stay untouched.
  for (StreamSource& stream : s.streams) stream.frequency = 1;
}

namespace {

// Fog start, end and density and the shade mode are also in the vertex list, so both block types
// capture them. A state in neither list, such as kRsDebugMonitorToken, is covered by kSbtAll alone
// among the types.
const uint32_t kPixelRenderStates[] = {
    kRsZEnable, kRsFillMode, kRsShadeMode, kRsZWriteEnable, kRsAlphaTestEnable, kRsLastPixel,
    kRsSrcBlend, kRsDestBlend, kRsZFunc, kRsAlphaRef, kRsAlphaFunc, kRsDitherEnable,
    kRsFogStart, kRsFogEnd, kRsFogDensity, kRsAlphaBlendEnable, kRsDepthBias, kRsStencilEnable,
    kRsStencilFail, kRsStencilZFail, kRsStencilPass, kRsStencilFunc, kRsStencilRef, kRsStencilMask,
    kRsStencilWriteMask, kRsTextureFactor, kRsColorWriteEnable, kRsColorWriteEnable1,
    kRsColorWriteEnable2, kRsColorWriteEnable3, kRsBlendOp, kRsScissorTestEnable,
    kRsSlopeScaleDepthBias, kRsAntialiasedLineEnable, kRsTwoSidedStencilMode, kRsCcwStencilFail,
    kRsCcwStencilZFail, kRsCcwStencilPass, kRsCcwStencilFunc, kRsBlendFactor, kRsSrgbWriteEnable,
    kRsSeparateAlphaBlendEnable, kRsSrcBlendAlpha, kRsDestBlendAlpha, kRsBlendOpAlpha,
};

const uint32_t kVertexRenderStates[] = {
    kRsCullMode, kRsFogEnable, kRsFogColor, kRsFogTableMode, kRsFogStart, kRsFogEnd, kRsFogDensity,
    kRsRangeFogEnable, kRsAmbient, kRsColorVertex, kRsFogVertexMode, kRsClipping, kRsLighting,
    kRsLocalViewer, kRsEmissiveMaterialSource, kRsAmbientMaterialSource, kRsDiffuseMaterialSource,
    kRsSpecularMaterialSource, kRsVertexBlend, kRsClipPlaneEnable, kRsPointSize, kRsPointSizeMin,
    kRsPointSpriteEnable, kRsPointScaleEnable, kRsPointScaleA, kRsPointScaleB, kRsPointScaleC,
    kRsMultiSampleAntialias, kRsMultiSampleMask, kRsPatchEdgeStyle, kRsPointSizeMax,
    kRsIndexedVertexBlendEnable, kRsTweenFactor, kRsPositionDegree, kRsNormalDegree,
    kRsMinTessellationLevel, kRsMaxTessellationLevel, kRsAdaptiveTessX, kRsAdaptiveTessY,
    kRsAdaptiveTessZ, kRsAdaptiveTessW, kRsEnableAdaptiveTessellation, kRsNormalizeNormals,
    kRsSpecularEnable, kRsShadeMode,
};

}  // namespace

// The mask starts empty and each branch only adds to it; a type that matches no branch gets the
// empty mask.
StateMask MaskForType(StateBlockType type) {
  StateMask m;
  if (type == kSbtAll) {
    m.renderStates.set();
    m.stageStates.set();
    m.samplerStates.set();
    m.view = m.projection = true;
    m.textureTransforms.set();
    m.world.set();
    m.material = true;
    m.allLights = true;
    // One bit per entry: 6 clip planes give 0x3F, 21 sampler slots 0x1FFFFF and 16 streams 0xFFFF.
    m.clipPlanes = (1u << kMaxClipPlanes) - 1;
    m.viewport = m.scissor = true;
    m.textures = (1u << kSamplerSlots) - 1;
    m.streams = m.streamFrequencies = (1u << kMaxStreams) - 1;
    m.indices = m.vertexInput = true;
    m.vertexShader = m.pixelShader = true;
    m.vsF.set();
    m.psF.set();
    m.vsI = m.vsB = m.psI = m.psB = 0xFFFF;
    return m;
  }
  if (type == kSbtPixelState) {
    for (uint32_t rs : kPixelRenderStates) m.renderStates.set(rs);
    // The two states skipped here are the ones the vertex type takes, so the pixel and vertex
    // masks split the stage states without overlap.
    for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage)
      for (uint32_t t = 0; t < kTextureStageStateCount; ++t)
        if (t != kTssTexCoordIndex && t != kTssTextureTransformFlags)
          m.stageStates.set(stage * kTextureStageStateCount + t);
    // The sampler states are split the same way: only the displacement-map offset is left to the
    // vertex type.
    for (uint32_t slot = 0; slot < kSamplerSlots; ++slot)
      for (uint32_t t = 0; t < kSamplerStateCount; ++t)
        if (t != kSampDMapOffset) m.samplerStates.set(slot * kSamplerStateCount + t);
    m.pixelShader = true;
    m.psF.set();
    m.psI = m.psB = 0xFFFF;
    return m;
  }
  if (type == kSbtVertexState) {
    for (uint32_t rs : kVertexRenderStates) m.renderStates.set(rs);
    for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage) {
      m.stageStates.set(stage * kTextureStageStateCount + kTssTexCoordIndex);
      m.stageStates.set(stage * kTextureStageStateCount + kTssTextureTransformFlags);
    }
    for (uint32_t slot = 0; slot < kSamplerSlots; ++slot)
      m.samplerStates.set(slot * kSamplerStateCount + kSampDMapOffset);
    m.allLights = true;
    m.vertexShader = true;
    m.vertexInput = true;
    // Only the dividers are taken; the stream buffers, offsets and strides belong to m.streams,
    // which stays 0 here.
    m.streamFrequencies = (1u << kMaxStreams) - 1;
    m.vsF.set();
    m.vsI = m.vsB = 0xFFFF;
    return m;
  }
  return m;
}

}  // namespace platform::gfx
