// Values and plain records of the graphics device: result codes, formats, states, FVF bits,
// and the small maths types every module shares. Numeric values are the ones the engine's files
// and callers rely on, so they must never be renumbered.
#pragma once
#include <cstdint>

namespace platform::gfx {

// ---- Results -------------------------------------------------------------------------------
using Result = int32_t;
constexpr Result kOk = 0;
// Not an error: Succeeded accepts it, so comparing a result with kOk alone would mistake it for a
// failure.
constexpr Result kFalse = 1;  // success, but "no"
// Failure codes have the top bit set, and the cast makes them negative, which is all that
// Succeeded and Failed look at. A code written without that bit would count as success.
constexpr Result kFail = int32_t(0x80004005u);
constexpr Result kOutOfMemory = int32_t(0x8007000Eu);
constexpr Result kInvalidArg = int32_t(0x80070057u);
constexpr Result kNotImplemented = int32_t(0x80004001u);
// The codes with 0x8876 in the high word are Direct3D's own; the failures above are the common COM
// ones.
constexpr Result kInvalidCall = int32_t(0x8876086Cu);
constexpr Result kNotAvailable = int32_t(0x8876086Au);
constexpr Result kNotFound = int32_t(0x88760866u);
constexpr Result kDeviceLost = int32_t(0x88760868u);
constexpr Result kDeviceNotReset = int32_t(0x88760869u);
constexpr Result kOutOfVideoMemory = int32_t(0x8876017Cu);
constexpr Result kWasStillDrawing = int32_t(0x8876021Cu);
inline bool Succeeded(Result r) { return r >= 0; }
inline bool Failed(Result r) { return r < 0; }

// ---- Maths records (row vectors, left-handed, translation in the fourth row) -----------------
struct Vector2 { float x, y; };
// Three packed floats, 12 bytes with no padding. Light embeds two of them, so aligning this type
// to 16 would change that record's size.
struct Vector3 { float x, y, z; };
struct Vector4 { float x, y, z, w; };
struct Quaternion { float x, y, z, w; };
struct Plane { float a, b, c, d; };
// Floats in r, g, b, a order, unlike the packed Color, whose alpha is in the top byte.
struct ColorValue { float r, g, b, a; };
// Both members name the same 16 floats, with the underscore names counting from 1 and the array
// from 0: _41 is m[3][0], the x translation. With row vectors a transformed x is x * _11 + y * _21
// + z * _31 + _41. A plain declaration leaves the contents uninitialised.
struct Matrix {
  union {
    struct {
      float _11, _12, _13, _14;
      float _21, _22, _23, _24;
      float _31, _32, _33, _34;
      float _41, _42, _43, _44;
    };
    float m[4][4];
  };
};
// Rows follow each other without gaps, so a matrix can be copied or uploaded as 16 consecutive
// floats.
static_assert(sizeof(Matrix) == 64);

using Color = uint32_t;  // packed 0xAARRGGBB; in vertex memory the bytes are B, G, R, A
// Each channel is masked, not clamped: 256 becomes 0, so callers must limit values first.
// MakeArgb(0xFF, 0x12, 0x34, 0x56) gives 0xFF123456.
constexpr Color MakeArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

// With exclusive edges the width is right - left: left 10 and right 110 span 100 pixels. The
// fields are signed, so a rectangle may start at a negative position.
struct Rect { int32_t left, top, right, bottom; };  // right and bottom exclusive
struct Point { int32_t x, y; };
// The depth range comes last, after both corners of the rectangle, which matters when the fields
// are initialised by position.
struct Box { uint32_t left, top, right, bottom, front, back; };

// ---- Formats ---------------------------------------------------------------------------------
enum Format : uint32_t {
  kFmtUnknown = 0,
  // Names list channels from the high bits down, so A8R8G8B8 has blue in its lowest byte.
  // GetFormatInfo indexes its table with these codes and looks at its DXT list for larger ones; a
  // new code has to be below 128 or join that list.
  kFmtR8G8B8 = 20, kFmtA8R8G8B8 = 21, kFmtX8R8G8B8 = 22, kFmtR5G6B5 = 23, kFmtX1R5G5B5 = 24,
  kFmtA1R5G5B5 = 25, kFmtA4R4G4B4 = 26, kFmtR3G3B2 = 27, kFmtA8 = 28, kFmtA8R3G3B2 = 29,
  kFmtX4R4G4B4 = 30, kFmtA2B10G10R10 = 31, kFmtA8B8G8R8 = 32, kFmtX8B8G8R8 = 33, kFmtG16R16 = 34,
  kFmtA2R10G10B10 = 35, kFmtA16B16G16R16 = 36, kFmtA8P8 = 40, kFmtP8 = 41, kFmtL8 = 50,
  kFmtA8L8 = 51, kFmtA4L4 = 52, kFmtV8U8 = 60, kFmtL6V5U5 = 61, kFmtX8L8V8U8 = 62,
  kFmtQ8W8V8U8 = 63, kFmtV16U16 = 64, kFmtA2W10V10U10 = 67,
  kFmtD16Lockable = 70, kFmtD32 = 71, kFmtD15S1 = 73, kFmtD24S8 = 75, kFmtD24X8 = 77,
  kFmtD24X4S4 = 79, kFmtD16 = 80, kFmtL16 = 81, kFmtD32FLockable = 82, kFmtD24FS8 = 83,
  // Vertex and index data have codes so that buffer descriptions can carry a format. They are not
  // pixel layouts, and GetFormatInfo reports them as unsupported.
  kFmtVertexData = 100, kFmtIndex16 = 101, kFmtIndex32 = 102, kFmtQ16W16V16U16 = 110,
  kFmtR16F = 111, kFmtG16R16F = 112, kFmtA16B16G16R16F = 113, kFmtR32F = 114, kFmtG32R32F = 115,
  kFmtA32B32G32R32F = 116, kFmtCxV8U8 = 117,
  // Four-character codes stored little-endian: 0x31545844 is the bytes 44 58 54 31, which spell
  // DXT1.
  kFmtDXT1 = 0x31545844, kFmtDXT2 = 0x32545844, kFmtDXT3 = 0x33545844, kFmtDXT4 = 0x34545844,
  kFmtDXT5 = 0x35545844,
};

enum Pool : uint32_t { kPoolDefault = 0, kPoolManaged = 1, kPoolSystemMem = 2, kPoolScratch = 3 };

// Bits that can be combined in the usage field of the description records, unlike Pool, whose
// values are alternatives.
enum Usage : uint32_t {
  kUsageRenderTarget = 0x1, kUsageDepthStencil = 0x2, kUsageWriteOnly = 0x8,
  kUsageSoftwareProcessing = 0x10, kUsagePoints = 0x40, kUsageDynamic = 0x200,
  kUsageAutoGenMipmap = 0x400,
};

enum LockFlags : uint32_t {
  kLockReadOnly = 0x10, kLockNoSysLock = 0x800, kLockNoOverwrite = 0x1000,
  kLockDiscard = 0x2000, kLockDoNotWait = 0x4000, kLockNoDirtyUpdate = 0x8000,
};

enum ResourceType : uint32_t {
  kRtypeSurface = 1, kRtypeVolume = 2, kRtypeTexture = 3, kRtypeVolumeTexture = 4,
  kRtypeCubeTexture = 5, kRtypeVertexBuffer = 6, kRtypeIndexBuffer = 7,
};

enum DeviceType : uint32_t { kDevTypeHal = 1, kDevTypeRef = 2, kDevTypeSw = 3, kDevTypeNullRef = 4 };

enum CreateFlags : uint32_t {
  kCreateFpuPreserve = 0x2, kCreateMultithreaded = 0x4, kCreatePureDevice = 0x10,
  kCreateSoftwareVertexProcessing = 0x20, kCreateHardwareVertexProcessing = 0x40,
  kCreateMixedVertexProcessing = 0x80,
};

enum SwapEffect : uint32_t { kSwapDiscard = 1, kSwapFlip = 2, kSwapCopy = 3 };
enum PresentFlags : uint32_t { kPresentFlagLockableBackBuffer = 1, kPresentFlagDiscardDepthStencil = 2, kPresentFlagDeviceClip = 4 };
// The immediate interval is the top bit alone, so it needs an unsigned type: it does not fit a
// positive int32_t.
constexpr uint32_t kPresentIntervalDefault = 0, kPresentIntervalOne = 1, kPresentIntervalImmediate = 0x80000000u;
enum BackBufferType : uint32_t { kBackBufferMono = 0 };

// The order is the same as that of GL's cube map targets, so face n is
// GL_TEXTURE_CUBE_MAP_POSITIVE_X + n.
enum CubeFace : uint32_t {
  kCubeFacePositiveX = 0, kCubeFaceNegativeX = 1, kCubeFacePositiveY = 2,
  kCubeFaceNegativeY = 3, kCubeFacePositiveZ = 4, kCubeFaceNegativeZ = 5,
};

enum MultiSampleType : uint32_t { kMultiSampleNone = 0, kMultiSampleNonMaskable = 1 };

// ---- Drawing ---------------------------------------------------------------------------------
enum PrimitiveType : uint32_t {
  // Draws count primitives, and the type decides the vertices: 4 triangles need 12 as a list but 6
  // as a strip or fan, and 4 line segments need 8 as a list but 5 as a strip.
  kPtPointList = 1, kPtLineList = 2, kPtLineStrip = 3, kPtTriangleList = 4,
  kPtTriangleStrip = 5, kPtTriangleFan = 6,
};

enum TransformState : uint32_t {
  kTsView = 2, kTsProjection = 3, kTsTexture0 = 16, kTsWorld = 256, kTsWorld1 = 257,
  kTsWorld2 = 258, kTsWorld3 = 259,
};
// Stage 7 gives 23. The stage is not checked and should stay below kMaxTextureStages; far larger
// values would run into the world matrices at 256.
constexpr uint32_t TsTexture(uint32_t stage) { return kTsTexture0 + stage; }
// Indices 0 to 3 give the named values kTsWorld to kTsWorld3.
constexpr uint32_t TsWorldMatrix(uint32_t index) { return kTsWorld + index; }

enum ClearFlags : uint32_t { kClearTarget = 1, kClearZBuffer = 2, kClearStencil = 4 };

enum TextureFilter : uint32_t { kTexfNone = 0, kTexfPoint = 1, kTexfLinear = 2, kTexfAnisotropic = 3 };

// ---- Render states (index into a 256-entry table) ---------------------------------------------
enum RenderState : uint32_t {
  // Every value sits in a 32-bit slot. States that are fractional, such as fog start, fog end and
  // point size, hold the bits of a float, so 1.0 is stored as 0x3F800000 and must be
  // reinterpreted, not converted.
  kRsZEnable = 7, kRsFillMode = 8, kRsShadeMode = 9, kRsZWriteEnable = 14, kRsAlphaTestEnable = 15,
  kRsLastPixel = 16, kRsSrcBlend = 19, kRsDestBlend = 20, kRsCullMode = 22, kRsZFunc = 23,
  kRsAlphaRef = 24, kRsAlphaFunc = 25, kRsDitherEnable = 26, kRsAlphaBlendEnable = 27,
  kRsFogEnable = 28, kRsSpecularEnable = 29, kRsFogColor = 34, kRsFogTableMode = 35,
  kRsFogStart = 36, kRsFogEnd = 37, kRsFogDensity = 38, kRsRangeFogEnable = 48,
  kRsStencilEnable = 52, kRsStencilFail = 53, kRsStencilZFail = 54, kRsStencilPass = 55,
  kRsStencilFunc = 56, kRsStencilRef = 57, kRsStencilMask = 58, kRsStencilWriteMask = 59,
  // The wrap states run on from kRsWrap0 for eight sets only: adding 8 would hit kRsClipping at
  // 136. Sets from 8 up start at kRsWrap8.
  kRsTextureFactor = 60, kRsWrap0 = 128, kRsClipping = 136, kRsLighting = 137, kRsAmbient = 139,
  kRsFogVertexMode = 140, kRsColorVertex = 141, kRsLocalViewer = 142, kRsNormalizeNormals = 143,
  kRsDiffuseMaterialSource = 145, kRsSpecularMaterialSource = 146, kRsAmbientMaterialSource = 147,
  kRsEmissiveMaterialSource = 148, kRsVertexBlend = 151, kRsClipPlaneEnable = 152,
  kRsPointSize = 154, kRsPointSizeMin = 155, kRsPointSpriteEnable = 156, kRsPointScaleEnable = 157,
  kRsPointScaleA = 158, kRsPointScaleB = 159, kRsPointScaleC = 160, kRsMultiSampleAntialias = 161,
  kRsMultiSampleMask = 162, kRsPatchEdgeStyle = 163, kRsDebugMonitorToken = 165,
  kRsPointSizeMax = 166, kRsIndexedVertexBlendEnable = 167, kRsColorWriteEnable = 168,
  kRsTweenFactor = 170, kRsBlendOp = 171, kRsPositionDegree = 172, kRsNormalDegree = 173,
  kRsScissorTestEnable = 174, kRsSlopeScaleDepthBias = 175, kRsAntialiasedLineEnable = 176,
  kRsMinTessellationLevel = 178, kRsMaxTessellationLevel = 179, kRsAdaptiveTessX = 180,
  kRsAdaptiveTessY = 181, kRsAdaptiveTessZ = 182, kRsAdaptiveTessW = 183,
  kRsEnableAdaptiveTessellation = 184, kRsTwoSidedStencilMode = 185, kRsCcwStencilFail = 186,
  kRsCcwStencilZFail = 187, kRsCcwStencilPass = 188, kRsCcwStencilFunc = 189,
  // The write masks of targets 1 to 3 are consecutive, but target 0 uses kRsColorWriteEnable at
  // 168, so they cannot all be reached by adding an index to one base.
  kRsColorWriteEnable1 = 190, kRsColorWriteEnable2 = 191, kRsColorWriteEnable3 = 192,
  kRsBlendFactor = 193, kRsSrgbWriteEnable = 194, kRsDepthBias = 195, kRsWrap8 = 198,
  kRsSeparateAlphaBlendEnable = 206, kRsSrcBlendAlpha = 207, kRsDestBlendAlpha = 208,
  kRsBlendOpAlpha = 209,
};
// The highest state named above is 209. Arrays handed over as render states need all 256 entries.
constexpr uint32_t kRenderStateCount = 256;

enum ZBufferType : uint32_t { kZbFalse = 0, kZbTrue = 1, kZbUseW = 2 };
enum FillMode : uint32_t { kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3 };
enum ShadeMode : uint32_t { kShadeFlat = 1, kShadeGouraud = 2, kShadePhong = 3 };
enum Cull : uint32_t { kCullNone = 1, kCullCw = 2, kCullCcw = 3 };
// Values start at 1, which leaves 0 free to mean that no comparison applies.
enum Cmp : uint32_t {
  kCmpNever = 1, kCmpLess = 2, kCmpEqual = 3, kCmpLessEqual = 4, kCmpGreater = 5,
  kCmpNotEqual = 6, kCmpGreaterEqual = 7, kCmpAlways = 8,
};
// The two "both" factors are given as the source factor and set the destination as well:
// kBlendBothSrcAlpha means source alpha with inverse source alpha, whatever the destination state
// holds.
enum Blend : uint32_t {
  kBlendZero = 1, kBlendOne = 2, kBlendSrcColor = 3, kBlendInvSrcColor = 4, kBlendSrcAlpha = 5,
  kBlendInvSrcAlpha = 6, kBlendDestAlpha = 7, kBlendInvDestAlpha = 8, kBlendDestColor = 9,
  kBlendInvDestColor = 10, kBlendSrcAlphaSat = 11, kBlendBothSrcAlpha = 12,
  kBlendBothInvSrcAlpha = 13, kBlendBlendFactor = 14, kBlendInvBlendFactor = 15,
};
// Subtract is source minus destination and RevSubtract the opposite. Min and Max compare the plain
// colours and ignore the blend factors.
enum BlendOp : uint32_t { kBlendOpAdd = 1, kBlendOpSubtract = 2, kBlendOpRevSubtract = 3, kBlendOpMin = 4, kBlendOpMax = 5 };
// The Sat forms stop at the limits and the plain ones wrap: from 255 in an 8-bit buffer, IncrSat
// stays at 255 and Incr gives 0. GL's names run the other way, since GL_INCR clamps and
// corresponds to IncrSat, while Incr is GL_INCR_WRAP.
enum StencilOp : uint32_t {
  kStencilOpKeep = 1, kStencilOpZero = 2, kStencilOpReplace = 3, kStencilOpIncrSat = 4,
  kStencilOpDecrSat = 5, kStencilOpInvert = 6, kStencilOpIncr = 7, kStencilOpDecr = 8,
};
enum FogMode : uint32_t { kFogNone = 0, kFogExp = 1, kFogExp2 = 2, kFogLinear = 3 };
// Color1 is the vertex's diffuse colour and Color2 its specular colour.
enum MaterialColorSource : uint32_t { kMcsMaterial = 0, kMcsColor1 = 1, kMcsColor2 = 2 };
// The number of weights is one less than the number of matrices, because the last matrix takes
// what is left of 1: weights 0.5 and 0.3 leave 0.2 for the third. kVbf0Weights uses a single
// matrix at full weight. It is 256, so the value does not fit in a byte.
enum VertexBlendFlags : uint32_t {
  kVbfDisable = 0, kVbf1Weights = 1, kVbf2Weights = 2, kVbf3Weights = 3, kVbfTweening = 255,
  kVbf0Weights = 256,
};
// One bit per channel, 15 for all four. Red is the lowest bit, which is not the channel order of a
// packed Color.
enum ColorWrite : uint32_t { kColorWriteRed = 1, kColorWriteGreen = 2, kColorWriteBlue = 4, kColorWriteAlpha = 8 };

// ---- Texture stage states (index into a 33-entry table per stage; 8 stages) -------------------
enum TextureStageState : uint32_t {
  kTssColorOp = 1, kTssColorArg1 = 2, kTssColorArg2 = 3, kTssAlphaOp = 4, kTssAlphaArg1 = 5,
  kTssAlphaArg2 = 6, kTssBumpEnvMat00 = 7, kTssBumpEnvMat01 = 8, kTssBumpEnvMat10 = 9,
  kTssBumpEnvMat11 = 10, kTssTexCoordIndex = 11, kTssBumpEnvLScale = 22, kTssBumpEnvLOffset = 23,
  kTssTextureTransformFlags = 24, kTssColorArg0 = 26, kTssAlphaArg0 = 27, kTssResultArg = 28,
  kTssConstant = 32,
};
// One more than the highest index, kTssConstant at 32. The numbering has gaps, so some entries
// have no named state.
constexpr uint32_t kTextureStageStateCount = 33;
constexpr uint32_t kMaxTextureStages = 8;
// The most primitives one draw takes, as the caps report it.
constexpr uint32_t kMaxPrimitiveCount = 0xFFFFF;

// Values start at 1, so a zeroed stage does not hold kTopDisable. A disabled colour operation ends
// the chain, and later stages have no effect.
enum TextureOp : uint32_t {
  kTopDisable = 1, kTopSelectArg1 = 2, kTopSelectArg2 = 3, kTopModulate = 4, kTopModulate2x = 5,
  kTopModulate4x = 6, kTopAdd = 7, kTopAddSigned = 8, kTopAddSigned2x = 9, kTopSubtract = 10,
  kTopAddSmooth = 11, kTopBlendDiffuseAlpha = 12, kTopBlendTextureAlpha = 13,
  kTopBlendFactorAlpha = 14, kTopBlendTextureAlphaPm = 15, kTopBlendCurrentAlpha = 16,
  kTopPremodulate = 17, kTopModulateAlphaAddColor = 18, kTopModulateColorAddAlpha = 19,
  kTopModulateInvAlphaAddColor = 20, kTopModulateInvColorAddAlpha = 21, kTopBumpEnvMap = 22,
  kTopBumpEnvMapLuminance = 23, kTopDotProduct3 = 24, kTopMultiplyAdd = 25, kTopLerp = 26,
};
// The low four bits select the source and the two flags modify it: kTaTexture | kTaComplement is
// 0x12, and masking with kTaSelectMask gives back 2. Compare only after masking. Zero is a real
// choice, the diffuse colour.
enum TextureArg : uint32_t {
  kTaSelectMask = 0xF, kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2, kTaTFactor = 3,
  kTaSpecular = 4, kTaTemp = 5, kTaConstant = 6, kTaComplement = 0x10, kTaAlphaReplicate = 0x20,
};
// The high half says how coordinates are generated and the low half holds a set index, so 0x20001
// is camera-space position with index 1. The two halves have to be separated before either is
// used.
enum TexCoordIndexFlags : uint32_t {
  kTciPassThru = 0, kTciCameraSpaceNormal = 0x10000, kTciCameraSpacePosition = 0x20000,
  kTciCameraSpaceReflectionVector = 0x30000, kTciSphereMap = 0x40000,
};
// The count is a small number and the projected flag a separate bit. kTtffCount3 | kTtffProjected
// is 0x103: the first two coordinates are divided by the third.
enum TextureTransformFlags : uint32_t {
  kTtffDisable = 0, kTtffCount1 = 1, kTtffCount2 = 2, kTtffCount3 = 3, kTtffCount4 = 4,
  kTtffProjected = 256,
};

// ---- Sampler states (index into a 14-entry table per sampler; 16 samplers) -------------------
enum SamplerState : uint32_t {
  kSampAddressU = 1, kSampAddressV = 2, kSampAddressW = 3, kSampBorderColor = 4,
  kSampMagFilter = 5, kSampMinFilter = 6, kSampMipFilter = 7, kSampMipMapLodBias = 8,
  kSampMaxMipLevel = 9, kSampMaxAnisotropy = 10, kSampSrgbTexture = 11, kSampElementIndex = 12,
  kSampDMapOffset = 13,
};
// One more than the highest index, 13. The named states start at 1, so entry 0 is not used by
// them.
constexpr uint32_t kSamplerStateCount = 14;
constexpr uint32_t kMaxSamplers = 16;
enum TextureAddress : uint32_t {
  kTaddressWrap = 1, kTaddressMirror = 2, kTaddressClamp = 3, kTaddressBorder = 4,
  kTaddressMirrorOnce = 5,
};

// ---- Flexible vertex format bits --------------------------------------------------------------
enum Fvf : uint32_t {
  // The position types are values of a field, not separate bits: kFvfXyzB1 (0x006) contains the
  // bit of kFvfXyzRhw (0x004). Mask with kFvfPositionMask and compare for equality, or blended
  // vertices will pass for pretransformed ones.
  kFvfXyz = 0x002, kFvfXyzRhw = 0x004, kFvfXyzB1 = 0x006, kFvfXyzB2 = 0x008, kFvfXyzB3 = 0x00A,
  kFvfXyzB4 = 0x00C, kFvfXyzB5 = 0x00E, kFvfXyzW = 0x4002, kFvfPositionMask = 0x400E,
  kFvfNormal = 0x010, kFvfPSize = 0x020, kFvfDiffuse = 0x040, kFvfSpecular = 0x080,
  // The number of texture coordinate sets is (fvf & kFvfTexCountMask) >> kFvfTexCountShift, so
  // 0x200 means two sets.
  kFvfTexCountMask = 0xF00, kFvfTexCountShift = 8, kFvfTex0 = 0x000, kFvfTex1 = 0x100,
  kFvfTex2 = 0x200, kFvfTex3 = 0x300, kFvfTex4 = 0x400, kFvfTex5 = 0x500, kFvfTex6 = 0x600,
  kFvfTex7 = 0x700, kFvfTex8 = 0x800, kFvfLastBetaUByte4 = 0x1000, kFvfLastBetaColor = 0x8000,
};
// Texture coordinate sizes live in two bits per set from bit 16: 0 = 2 floats, 1 = 3, 2 = 4, 3 = 1.
constexpr uint32_t FvfTexCoordSize1(uint32_t set) { return 3u << (set * 2 + 16); }
// Zero for any valid set: two floats is the default, and a format that gives no sizes has
// two-float sets.
constexpr uint32_t FvfTexCoordSize2(uint32_t set) { return 0u << (set * 2 + 16); }
// For set 1 this is 1 << 18. Position, two sets and three floats in the second combine to 0x002 |
// 0x200 | 0x40000 = 0x40202.
constexpr uint32_t FvfTexCoordSize3(uint32_t set) { return 1u << (set * 2 + 16); }
// Set 7 uses bits 30 and 31, the last ones available. A set of 8 or more would shift by at least
// 32, which is undefined.
constexpr uint32_t FvfTexCoordSize4(uint32_t set) { return 2u << (set * 2 + 16); }

// ---- Vertex declarations ---------------------------------------------------------------------
enum DeclType : uint8_t {
  // The first four codes are one to four floats, so code c takes 4 * (c + 1) bytes. That rule
  // stops at kDeclColor, which is a single packed 4-byte colour.
  kDeclFloat1 = 0, kDeclFloat2 = 1, kDeclFloat3 = 2, kDeclFloat4 = 3, kDeclColor = 4,
  kDeclUByte4 = 5, kDeclShort2 = 6, kDeclShort4 = 7, kDeclUByte4N = 8, kDeclShort2N = 9,
  kDeclShort4N = 10, kDeclUShort2N = 11, kDeclUShort4N = 12, kDeclUDec3 = 13, kDeclDec3N = 14,
  kDeclFloat16x2 = 15, kDeclFloat16x4 = 16, kDeclUnused = 17,
};
enum DeclMethod : uint8_t { kDeclMethodDefault = 0 };
enum DeclUsage : uint8_t {
  kDeclUsagePosition = 0, kDeclUsageBlendWeight = 1, kDeclUsageBlendIndices = 2,
  kDeclUsageNormal = 3, kDeclUsagePSize = 4, kDeclUsageTexCoord = 5, kDeclUsageTangent = 6,
  kDeclUsageBinormal = 7, kDeclUsageTessFactor = 8, kDeclUsagePositionT = 9, kDeclUsageColor = 10,
  kDeclUsageFog = 11, kDeclUsageDepth = 12, kDeclUsageSample = 13,
};
// The offset is in bytes from the start of the vertex within its stream. Type, method and usage
// are plain bytes holding the enum values above.
struct VertexElement {  // 8 bytes, as stored in files
  uint16_t stream;
  uint16_t offset;
  uint8_t type;
  uint8_t method;
  uint8_t usage;
  uint8_t usageIndex;
};
static_assert(sizeof(VertexElement) == 8);
// Arrays of elements carry no count, so this entry has to come last; without it a reader would run
// past the end of the array.
constexpr VertexElement kDeclEnd = {0xFF, 0, kDeclUnused, 0, 0, 0};
constexpr uint32_t kMaxDeclLength = 65;

// ---- Device records --------------------------------------------------------------------------
struct Material {  // 68 bytes
  // Four colours of 16 bytes and the power make 68. The order is diffuse, ambient, specular, which
  // differs from Light.
  ColorValue diffuse, ambient, specular, emissive;
  float power;
};
enum LightType : uint32_t { kLightPoint = 1, kLightSpot = 2, kLightDirectional = 3 };
// The size is 4 + 3 * 16 + 2 * 12 + 7 * 4 = 104 bytes. Specular comes before ambient here, the
// reverse of Material, so the colours of the two records cannot be copied as one block.
struct Light {  // 104 bytes
  uint32_t type;
  ColorValue diffuse, specular, ambient;
  Vector3 position, direction;
  float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};
struct Viewport {
  uint32_t x, y, width, height;
  float minZ, maxZ;
};
// The pitch is the distance in bytes between rows, or between rows of 4x4 blocks for compressed
// formats. Step through rows with it and not with width times pixel size.
struct LockedRect { int32_t pitch; void* bits; };
// A voxel lies at z * slicePitch + y * rowPitch + x times the pixel size, for uncompressed
// formats.
struct LockedBox { int32_t rowPitch; int32_t slicePitch; void* bits; };
struct SurfaceDesc {
  Format format; ResourceType type; uint32_t usage; Pool pool;
  MultiSampleType multiSampleType; uint32_t multiSampleQuality; uint32_t width, height;
};
// There are no multisample fields, so width sits at a different offset than in SurfaceDesc, and
// the two records cannot stand in for each other.
struct VolumeDesc {
  Format format; ResourceType type; uint32_t usage; Pool pool; uint32_t width, height, depth;
};
struct VertexBufferDesc { Format format; ResourceType type; uint32_t usage; Pool pool; uint32_t size; uint32_t fvf; };
struct IndexBufferDesc { Format format; ResourceType type; uint32_t usage; Pool pool; uint32_t size; };
struct DisplayMode { uint32_t width, height, refreshRate; Format format; };
// Entries use the full 16 bits: an unchanged ramp has i * 257 at index i, which takes 255 to
// 65535.
struct GammaRamp { uint16_t red[256], green[256], blue[256]; };
struct RasterStatus { int32_t inVBlank; uint32_t scanLine; };

// The text fields are fixed arrays, so longer strings have to be cut to leave room for the
// terminating zero.
struct AdapterIdentifier {
  char driver[512];
  char description[512];
  char deviceName[32];
  uint32_t driverVersionLow, driverVersionHigh;
  uint32_t vendorId, deviceId, subSysId, revision;
  uint8_t deviceIdentifier[16];
  uint32_t whqlLevel;
};

enum StateBlockType : uint32_t { kSbtAll = 1, kSbtPixelState = 2, kSbtVertexState = 3 };

}  // namespace platform::gfx

namespace platform::win { struct Window; }  // the window a device presents into
