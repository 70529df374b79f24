// Capability queries, each a plain read of the caps taken when the module started, and the
// numbered drawing statistics of the last frame.
#include "engine/core/core_data.h"
#include "engine/objects/object_api.h"
#include "engine/objects/records/object_module.h"

namespace engine::objects {
namespace {

// Bits of the caps record, with the device's own values.
namespace caps2 {
// Answers questions about the graphics device from one shared record, g_DeviceCaps, which nothing
// here writes. A yes/no query hands one field and one mask from the namespaces below to Has and
// returns 1 or 0. Other queries return a stored number, a constant, or a version decoded by
// ShaderVersion. Each group of masks belongs to one field: caps2 to caps2, devcaps to devCaps,
// misc to primitiveMiscCaps, raster to rasterCaps, texture to textureCaps, line to lineCaps.
// ApiGetObjectStatistic stands apart: it picks a counter from the core data or passes the request
// to the static world.
constexpr uint32_t kFullscreenGamma = 0x00020000, kCanCalibrateGamma = 0x00100000;
}
namespace devcaps {
// Bit values repeat between the groups: 0x100 is kTextureSystemMemory here, but
// kClipPlaneScaledPoints in misc, kFogTable in raster and kNonPow2Conditional in texture. All are
// plain uint32_t, so the compiler accepts a mask tested against the wrong field and the answer is
// silently about something else.
constexpr uint32_t kTLVertexSystemMemory = 0x40, kTLVertexVideoMemory = 0x80,
                   kTextureSystemMemory = 0x100, kTextureVideoMemory = 0x200,
                   kDrawPrimTLVertex = 0x400, kCanRenderAfterFlip = 0x800,
                   kTextureNonLocalVidMem = 0x1000, kSeparateTextureMemories = 0x4000,
                   kHwTransformAndLight = 0x10000, kCanBltSysToNonLocal = 0x20000;
}
namespace misc {
// The two cull directions are separate bits, so a device can report either, both or neither.
constexpr uint32_t kCullCW = 0x20, kCullCCW = 0x40, kColorWriteEnable = 0x80,
                   kClipPlaneScaledPoints = 0x100, kClipTLVerts = 0x200, kBlendOp = 0x800,
                   kSeparateAlphaBlend = 0x20000;
}
namespace raster {
constexpr uint32_t kDither = 0x1, kFogVertex = 0x80, kFogTable = 0x100, kMipMapLODBias = 0x2000,
                   kFogRange = 0x10000, kWBuffer = 0x40000, kWFog = 0x100000, kZFog = 0x200000,
                   kColorPerspective = 0x400000;
}
namespace texture {
// Not every bit here is an ability: kSquareOnly reports a limit, so a set bit means the device
// accepts less.
constexpr uint32_t kPerspective = 0x1, kAlpha = 0x4, kSquareOnly = 0x20,
                   kNonPow2Conditional = 0x100, kProjected = 0x400, kCubeMap = 0x800,
                   kVolumeMap = 0x2000, kMipMap = 0x4000, kMipVolumeMap = 0x8000,
                   kMipCubeMap = 0x10000;
}
namespace line {
constexpr uint32_t kTexture = 0x1, kZTest = 0x2, kBlend = 0x4, kAlphaCompare = 0x8, kFog = 0x10;
}

// Folds a masked bit down to exactly 1, so callers may compare with 1: 0x10000 & 0x10000 is 65536,
// yet the answer is 1. With a mask of several bits, one match would be enough.
int Has(uint32_t field, uint32_t bit) { return (field & bit) ? 1 : 0; }

// Major byte plus minor byte / 10 (1.1 gives 1.1); 0 on a device without vertex streams.
float ShaderVersion(uint32_t version) {
  // Tested before decoding, so whatever the version field holds is not reported for such a device.
  if (g_DeviceCaps.maxStreams == 0) return 0.0f;
  // Only the low 16 bits count; Direct3D's shader type marker in the upper half is masked off.
  // 0xFFFF0104 gives 1 + 4 / 10 = 1.4, and 0xFFFE0300 gives 3.0. Tenths are rarely exact in a
  // float, so compare with a margin rather than for equality.
  return float((version >> 8) & 0xFF) + float(version & 0xFF) / 10.0f;
}

}  // namespace
}  // namespace engine::objects

using engine::objects::g_DeviceCaps;
using engine::objects::Has;
namespace devcaps = engine::objects::devcaps;
namespace misc = engine::objects::misc;
namespace raster = engine::objects::raster;
namespace texture = engine::objects::texture;
namespace line = engine::objects::line;
namespace caps2 = engine::objects::caps2;

int ApiCapsBlendOp() { return Has(g_DeviceCaps.primitiveMiscCaps, misc::kBlendOp); }
int ApiCapsLineBlend() { return Has(g_DeviceCaps.lineCaps, line::kBlend); }
int ApiCapsLineFog() { return Has(g_DeviceCaps.lineCaps, line::kFog); }
// This and the next three consult no caps field: they answer 1 on whatever device is present.
int ApiCapsAlwaysTrue1() { return 1; }
int ApiCapsAlwaysTrue2() { return 1; }
int ApiCapsAlwaysTrue3() { return 1; }
int ApiCapsAlwaysTrue4() { return 1; }
// The stored value itself as a number, not a yes/no answer.
int ApiGetDeviceType() { return int(g_DeviceCaps.deviceType); }
int ApiCapsCalibrateGamma() { return Has(g_DeviceCaps.caps2, caps2::kCanCalibrateGamma); }
int ApiCapsFullscreenGamma() { return Has(g_DeviceCaps.caps2, caps2::kFullscreenGamma); }
int ApiCapsBltSysToNonLocal() { return Has(g_DeviceCaps.devCaps, devcaps::kCanBltSysToNonLocal); }
// Calls the first query instead of testing the bit again, so the two names cannot drift apart.
int ApiCapsBltSysToNonLocal2() { return ApiCapsBltSysToNonLocal(); }
int ApiCapsRenderAfterFlip() { return Has(g_DeviceCaps.devCaps, devcaps::kCanRenderAfterFlip); }
int ApiCapsDrawPrimTLVertex() { return Has(g_DeviceCaps.devCaps, devcaps::kDrawPrimTLVertex); }
int ApiCapsHardwareTransformAndLight() {
  return Has(g_DeviceCaps.devCaps, devcaps::kHwTransformAndLight);
}
int ApiCapsSeparateTextureMemories() {
  return Has(g_DeviceCaps.devCaps, devcaps::kSeparateTextureMemories);
}
int ApiCapsTextureSystemMemory() { return Has(g_DeviceCaps.devCaps, devcaps::kTextureSystemMemory); }
int ApiCapsTextureVideoMemory() { return Has(g_DeviceCaps.devCaps, devcaps::kTextureVideoMemory); }
int ApiCapsTextureNonLocalVidMem() {
  return Has(g_DeviceCaps.devCaps, devcaps::kTextureNonLocalVidMem);
}
int ApiCapsTLVertexSystemMemory() {
  return Has(g_DeviceCaps.devCaps, devcaps::kTLVertexSystemMemory);
}
int ApiCapsTLVertexVideoMemory() { return Has(g_DeviceCaps.devCaps, devcaps::kTLVertexVideoMemory); }
int ApiCapsClipPlaneScaledPoints() {
  return Has(g_DeviceCaps.primitiveMiscCaps, misc::kClipPlaneScaledPoints);
}
int ApiCapsClipTLVerts() { return Has(g_DeviceCaps.primitiveMiscCaps, misc::kClipTLVerts); }
int ApiCapsColorWriteEnable() {
  return Has(g_DeviceCaps.primitiveMiscCaps, misc::kColorWriteEnable);
}
int ApiCapsCullCCW() { return Has(g_DeviceCaps.primitiveMiscCaps, misc::kCullCCW); }
int ApiCapsCullCW() { return Has(g_DeviceCaps.primitiveMiscCaps, misc::kCullCW); }
int ApiCapsSeparateAlphaBlend() {
  return Has(g_DeviceCaps.primitiveMiscCaps, misc::kSeparateAlphaBlend);
}
// A second name for the query above, kept in step by calling it.
int ApiCapsSeparateAlphaBlend2() { return ApiCapsSeparateAlphaBlend(); }
int ApiCapsColorPerspective() { return Has(g_DeviceCaps.rasterCaps, raster::kColorPerspective); }
int ApiCapsDither() { return Has(g_DeviceCaps.rasterCaps, raster::kDither); }
int ApiCapsFogRange() { return Has(g_DeviceCaps.rasterCaps, raster::kFogRange); }
int ApiCapsFogTable() { return Has(g_DeviceCaps.rasterCaps, raster::kFogTable); }
int ApiCapsFogVertex() { return Has(g_DeviceCaps.rasterCaps, raster::kFogVertex); }
int ApiCapsMipMapLODBias() { return Has(g_DeviceCaps.rasterCaps, raster::kMipMapLODBias); }
int ApiCapsWBuffer() { return Has(g_DeviceCaps.rasterCaps, raster::kWBuffer); }
int ApiCapsWFog() { return Has(g_DeviceCaps.rasterCaps, raster::kWFog); }
int ApiCapsZFog() { return Has(g_DeviceCaps.rasterCaps, raster::kZFog); }
int ApiCapsTextureAlpha() { return Has(g_DeviceCaps.textureCaps, texture::kAlpha); }
int ApiCapsCubeMap() { return Has(g_DeviceCaps.textureCaps, texture::kCubeMap); }
int ApiCapsMipCubeMap() { return Has(g_DeviceCaps.textureCaps, texture::kMipCubeMap); }
int ApiCapsMipMap() { return Has(g_DeviceCaps.textureCaps, texture::kMipMap); }
int ApiCapsMipVolumeMap() { return Has(g_DeviceCaps.textureCaps, texture::kMipVolumeMap); }
int ApiCapsNonPow2Conditional() {
  return Has(g_DeviceCaps.textureCaps, texture::kNonPow2Conditional);
}
int ApiCapsTexturePerspective() { return Has(g_DeviceCaps.textureCaps, texture::kPerspective); }
int ApiCapsProjectedTexture() { return Has(g_DeviceCaps.textureCaps, texture::kProjected); }
// Here 1 is the restrictive answer: textures must be as wide as they are high.
int ApiCapsSquareTexturesOnly() { return Has(g_DeviceCaps.textureCaps, texture::kSquareOnly); }
int ApiCapsVolumeMap() { return Has(g_DeviceCaps.textureCaps, texture::kVolumeMap); }
int ApiCapsLineAlphaCompare() { return Has(g_DeviceCaps.lineCaps, line::kAlphaCompare); }
int ApiCapsLineTexture() { return Has(g_DeviceCaps.lineCaps, line::kTexture); }
int ApiCapsLineZTest() { return Has(g_DeviceCaps.lineCaps, line::kZTest); }
// Width and height are separate limits, so a texture has to be checked against both.
int ApiGetMaxTextureWidth() { return int(g_DeviceCaps.maxTextureWidth); }
int ApiGetMaxTextureHeight() { return int(g_DeviceCaps.maxTextureHeight); }
int ApiGetMaxVolumeExtent() { return int(g_DeviceCaps.maxVolumeExtent); }
float ApiGetVertexShaderVersion() {
  return engine::objects::ShaderVersion(g_DeviceCaps.vertexShaderVersion);
}
float ApiGetPixelShaderVersion() {
  return engine::objects::ShaderVersion(g_DeviceCaps.pixelShaderVersion);
}
// Unlike the two version queries, this does not look at maxStreams: the stored count is returned
// even when they answer 0.
int ApiGetMaxVertexShaderConstants() { return int(g_DeviceCaps.maxVertexShaderConst); }
float ApiGetPixelShader1xMaxValue() { return g_DeviceCaps.pixelShader1xMaxValue; }
int ApiGetMaxActiveLights() { return int(g_DeviceCaps.maxActiveLights); }

// The static world's counters (3, 4, 6 to 9) come from the world services; 8 and 9 are cleared
// by the read.
int ApiGetObjectStatistic(int n) {
  using engine::objects::g_ObjectCoreData;
  // The cases are grouped by where the value comes from, not by number; a number outside 1 to 9
  // gives 0 and no error.
  switch (n) {
    case 1:
      // The core data pointer may still be null, in which case the count reads as 0.
      return g_ObjectCoreData ? g_ObjectCoreData->PolygonsDrawn : 0;
    case 2:
      // A yes/no answer among the counters.
      return engine::objects::DeviceHasStencilBuffer() ? 1 : 0;
    case 5:
      return g_ObjectCoreData ? g_ObjectCoreData->MeshesDrawn : 0;
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
      // The number is passed on unchanged. The callee also answers 0 while no statistic service is
      // installed, so 0 does not prove that a world exists.
      return ApiGetStaticWorldStatistic(n);
    default:
      return 0;
  }
}
