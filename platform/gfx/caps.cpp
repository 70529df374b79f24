// The capability table. Values follow what the engine tests: shader model 2.0, six user clip planes,
// every stencil operation and two-sided stencil, eight lights, four simultaneous targets, and a
// modest MaxVertexIndex (the engine sizes shared vertex pools by it).
#include <algorithm>

#include "platform/gfx/direct3d.h"

namespace platform::gfx {

Caps BuildDeviceCaps(const GlContext& gl) {
  Caps c{};
  c.deviceType = kDevTypeHal;
  c.adapterOrdinal = 0;
  c.caps = 0x00020000;                                   // READ_SCANLINE
  c.caps2 = 0x00020000 | 0x10000000 | 0x20000000 | 0x40000000;  // FULLSCREENGAMMA, CANMANAGERESOURCE, DYNAMICTEXTURES, CANAUTOGENMIPMAP
  c.caps3 = 0x20 | 0x100 | 0x200;                        // ALPHA_FULLSCREEN_FLIP_OR_DISCARD, COPY_TO_VIDMEM, COPY_TO_SYSTEMMEM
  c.presentationIntervals = kPresentIntervalOne | kPresentIntervalImmediate;
  c.cursorCaps = 1;                                      // COLOR
  // Execute and texture from system and video memory, DrawPrimitives2(Ex), hardware T&L and rasterisation, pure device.
  c.devCaps = 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x8000 | 0x10000 |
              0x80000 | 0x100000;
  // MASKZ, CULLNONE/CW/CCW, COLORWRITEENABLE, CLIPPLANESCALEDPOINTS, CLIPTLVERTS, TSSARGTEMP, BLENDOP,
  // INDEPENDENTWRITEMASKS, PERSTAGECONSTANT, FOGANDSPECULARALPHA, SEPARATEALPHABLEND, MRT blending.
  c.primitiveMiscCaps = 0x2 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800 | 0x4000 | 0x8000 |
                        0x10000 | 0x20000 | 0x40000 | 0x80000;
  // DITHER, ZTEST, FOGVERTEX, FOGTABLE, MIPMAPLODBIAS, FOGRANGE, ANISOTROPY, ZFOG, COLORPERSPECTIVE,
  // SCISSORTEST, SLOPESCALEDEPTHBIAS, DEPTHBIAS.
  c.rasterCaps = 0x1 | 0x10 | 0x80 | 0x100 | 0x2000 | 0x10000 | 0x20000 | 0x200000 | 0x400000 | 0x1000000 |
                 0x2000000 | 0x4000000;
  c.zCmpCaps = c.alphaCmpCaps = 0xFF;                    // every comparison
  c.srcBlendCaps = c.destBlendCaps = 0x3FFF;             // every blend factor up to BLENDFACTOR
  c.shadeCaps = 0x8 | 0x200 | 0x4000 | 0x80000;          // Gouraud colour, specular, alpha, fog
  // PERSPECTIVE, ALPHA, PROJECTED, CUBEMAP, VOLUMEMAP, MIPMAP, MIPVOLUMEMAP, MIPCUBEMAP; no POW2 limits.
  c.textureCaps = 0x1 | 0x4 | 0x400 | 0x800 | 0x2000 | 0x4000 | 0x8000 | 0x10000;
  // MIN point/linear/anisotropic, MIP point/linear, MAG point/linear/anisotropic.
  c.textureFilterCaps = 0x100 | 0x200 | 0x400 | 0x10000 | 0x20000 | 0x1000000 | 0x2000000 | 0x4000000;
  c.cubeTextureFilterCaps = c.volumeTextureFilterCaps = c.textureFilterCaps;
  c.textureAddressCaps = c.volumeTextureAddressCaps = 0x3F;  // wrap, mirror, clamp, border, independent, mirror once
  c.lineCaps = 0x1F;
  const uint32_t maxSize = uint32_t(std::min(gl.MaxTextureSize(), 16384));
  c.maxTextureWidth = c.maxTextureHeight = maxSize;
  c.maxVolumeExtent = uint32_t(std::min(gl.Max3DSize(), 2048));
  c.maxTextureRepeat = 8192;
  c.maxTextureAspectRatio = maxSize;
  c.maxAnisotropy = uint32_t(std::max(gl.MaxAnisotropy(), 1.0f));
  c.maxVertexW = 1e10f;
  c.guardBandLeft = c.guardBandTop = -32768.0f;
  c.guardBandRight = c.guardBandBottom = 32768.0f;
  c.extentsAdjust = 0.0f;
  c.stencilCaps = 0x1FF;                                 // every operation, two-sided
  c.fvfCaps = 8 | 0x100000;                              // eight coordinate sets, PSIZE
  c.textureOpCaps = 0x3FFFFFF;                           // every operation
  c.maxTextureBlendStages = c.maxSimultaneousTextures = kMaxTextureStages;
  c.vertexProcessingCaps = 0x1 | 0x2 | 0x8 | 0x10 | 0x20 | 0x100;  // texgen, material sources, lights, local viewer, sphere map
  c.maxActiveLights = 8;
  c.maxUserClipPlanes = 6;
  c.maxVertexBlendMatrices = 4;
  c.maxVertexBlendMatrixIndex = 0;
  c.maxPointSize = 256.0f;
  c.maxPrimitiveCount = kMaxPrimitiveCount;
  c.maxVertexIndex = 0xFFFF;
  c.maxStreams = 16;
  c.maxStreamStride = 508;
  c.vertexShaderVersion = 0xFFFE0200u;                   // vs_2_0
  c.maxVertexShaderConst = 256;
  c.pixelShaderVersion = 0xFFFF0200u;                    // ps_2_0
  c.pixelShader1xMaxValue = 8.0f;
  c.devCaps2 = 0x1 | 0x10 | 0x40;                        // STREAMOFFSET, CAN_STRETCHRECT_FROM_TEXTURES, shared stream offsets
  c.maxNpatchTessellationLevel = 0.0f;
  c.masterAdapterOrdinal = 0;
  c.adapterOrdinalInGroup = 0;
  c.numberOfAdaptersInGroup = 1;
  c.declTypes = 0x3FF;                                   // UBYTE4 to FLOAT16_4
  c.numSimultaneousRTs = 4;
  c.stretchRectFilterCaps = 0x100 | 0x200 | 0x1000000 | 0x2000000;
  c.vs20Caps = 1;
  c.vs20DynamicFlowControlDepth = 24;
  c.vs20NumTemps = 32;
  c.vs20StaticFlowControlDepth = 4;
  c.ps20Caps = 0x1F;
  c.ps20DynamicFlowControlDepth = 24;
  c.ps20NumTemps = 32;
  c.ps20StaticFlowControlDepth = 4;
  c.ps20NumInstructionSlots = 512;
  c.maxVShaderInstructionsExecuted = 65535;
  c.maxPShaderInstructionsExecuted = 65535;
  return c;
}

}  // namespace platform::gfx
