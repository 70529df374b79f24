// Fixed-function vertex and pixel processing: GLSL 330 programs generated from a compact key of
// the state that matters, built once per key and cached. The device fills an `ffp::Inputs`
// snapshot (mostly pointers into its own state tables) and calls `ProgramCache::Bind` right
// before each fixed-function draw; Bind makes the program current and uploads only the uniform
// groups whose generation counter moved since that program last saw them.
//
// Conventions of the generated programs:
// - vertex attributes sit at the `AttributeLocation`s of device.h: position vec4 (xyz with w = 1,
//   or x, y, z, rhw for pretransformed vertices), blend weights, normal vec3, point size float,
//   diffuse and specular vec4 as r, g, b, a (bind the B, G, R, A bytes with size GL_BGRA,
//   normalised), texture coordinate set n at kAttrTexCoord0 + n;
// - stage i samples texture unit i (sampler2D, samplerCube or sampler3D by the bound kind);
// - matrices are used as Direct3D stores them (row vectors, v * M);
// - lighting runs per vertex in view space, as Direct3D 9's fixed function does;
// - user clip planes are world-space planes written to gl_ClipDistance[i] for every bit of
//   CLIPPLANEENABLE (the device enables GL_CLIP_DISTANCEi for those bits);
// - gl_PointSize is always written (the device enables GL_PROGRAM_POINT_SIZE once).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/device.h"
#include "platform/gfx/gfx_types.h"

namespace platform::gfx::ffp {

constexpr uint32_t kMaxLights = 8;        // enabled lights taken by one draw
constexpr uint32_t kMaxClipPlanes = 6;
constexpr uint32_t kMaxBlendMatrices = 4;  // world matrices 0-3

enum class TextureKind : uint8_t { kNone = 0, k2D = 1, kCube = 2, kVolume = 3 };

// What the bound vertex layout (FVF or declaration) supplies.
struct VertexLayout {
  bool pretransformed = false;  // XYZRHW / POSITIONT: x, y in render-target pixels, z, rhw
  uint8_t blendWeights = 0;     // floats at kAttrBlendWeight, 0..4
  bool normal = false;
  bool pointSize = false;
  bool diffuse = false;
  bool specular = false;
  uint8_t texCoordSets = 0;              // sets 0..texCoordSets-1 at kAttrTexCoord0 + n
  uint8_t texCoordSize[kMaxTextureStages] = {};  // floats per set, 1..4
};
VertexLayout LayoutFromFvf(uint32_t fvf);
// Elements end at the stream-0xFF marker; only stream 0 is read.
VertexLayout LayoutFromDeclaration(const VertexElement* elements);

// Counters the device bumps whenever the data of a group changes. Each must only ever grow.
struct Generations {
  uint64_t world = 0;              // world matrices 0-3
  uint64_t view = 0;
  uint64_t projection = 0;
  uint64_t textureTransforms = 0;  // texture matrices 0-7
  uint64_t material = 0;
  uint64_t lights = 0;             // any light's data, or the set of enabled lights
  uint64_t clipPlanes = 0;
  uint64_t states = 0;             // any render-state or texture-stage-state value
  uint64_t viewport = 0;
};

// The snapshot of everything fixed-function processing reads. The device can keep one of these
// filled with pointers into its own state and refresh only the per-draw fields.
struct Inputs {
  const uint32_t* renderStates = nullptr;                            // [kRenderStateCount]
  const uint32_t (*stageStates)[kTextureStageStateCount] = nullptr;  // [kMaxTextureStages]
  const uint32_t (*samplerStates)[kSamplerStateCount] = nullptr;     // [>= kMaxTextureStages]
  TextureKind textures[kMaxTextureStages] = {};  // what is bound on each stage; kNone = nothing
  VertexLayout layout;
  bool drawingPoints = false;  // the primitive type is a point list
  bool drawingLines = false;   // a line list or strip
  float lineLastPixelFrom = 0;  // of those lines, the first whose last pixel is lit (line_raster.h)
  const Matrix* world[kMaxBlendMatrices] = {};
  const Matrix* view = nullptr;
  const Matrix* projection = nullptr;
  const Matrix* texture[kMaxTextureStages] = {};
  const Material* material = nullptr;
  const Light* lights[kMaxLights] = {};  // the enabled lights, in any order (any device index)
  uint32_t lightCount = 0;
  const float* clipPlanes = nullptr;  // kMaxClipPlanes x (a, b, c, d), world space
  Viewport viewport{};                // of the current render target, in its pixels
  Generations generations;
};

// How the device maps Direct3D's conventions onto OpenGL; fixed for the cache's lifetime.
struct Conventions {
  // Factor on Direct3D clip-space y: -1 when every target is stored top row first under GL's
  // lower-left window origin (D3D's top row = GL row 0), +1 otherwise.
  float clipYScale = -1.0f;
  // True when glClipControl(..., GL_ZERO_TO_ONE) is active; otherwise z is remapped to 2z - w.
  bool depthZeroToOne = true;
};

// The compact key: one entry per distinct program. Unused fields are zero, so equal state gives
// equal bytes whatever was left in the unused parts of the tables.
struct StageKey {
  uint8_t colorOp, colorArg0, colorArg1, colorArg2;
  uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
  uint8_t resultTemp;     // RESULTARG is TEMP
  uint8_t texture;        // TextureKind sampled by this stage (kNone = not sampled)
  uint8_t srgb;           // SRGBTEXTURE on the stage's sampler
  uint8_t coordSource;    // 0 = set, 1 = camera normal, 2 = camera position, 3 = reflection, 4 = sphere map
  uint8_t coordSet;       // texture coordinate set for coordSource 0
  uint8_t coordSize;      // floats in that set (1..4), 0 if the vertex lacks it
  uint8_t transformCount; // TEXTURETRANSFORMFLAGS count 0..4
  uint8_t projected;      // TEXTURETRANSFORMFLAGS PROJECTED
};

struct Key {
  StageKey stages[kMaxTextureStages];  // up to the first disabled stage; the rest zero
  uint8_t stageCount;
  uint8_t lightTypes[kMaxLights];  // LightType per light slot used
  uint8_t lightCount;
  uint8_t pretransformed;
  uint8_t lighting;
  uint8_t blendMatrices;  // world matrices blended (1 = no blending)
  uint8_t blendWeightsInVertex;
  uint8_t hasNormal, hasDiffuse, hasSpecular, hasPointSize;
  uint8_t normalizeNormals, localViewer, specularEnable;
  uint8_t diffuseSource, ambientSource, specularSource, emissiveSource;  // MaterialColorSource
  uint8_t fogVertexMode, fogTableMode, rangeFog, fogFromDepth;  // fogFromDepth: orthographic z fog
  uint8_t clipPlaneMask;
  uint8_t alphaFunc;  // 0 = alpha test off, else Cmp
  uint8_t points, pointSprite, pointScale;
  uint8_t flatShade;
  uint8_t srgbWrite;
  uint8_t usesTemp;
  uint8_t pointFill;  // triangles or lines drawn as points: their size is still written
  uint8_t specularInDiffuse;  // the specular colour is added per vertex (see BuildKey)
  uint8_t fogFromSpecular;    // the fog factor is the vertex's specular alpha (see BuildKey)
  uint8_t lines;              // lines, drawn by Direct3D's rule (line_raster.h)
  uint8_t unusedTail[7];      // zero: the key is hashed a word at a time

  bool operator==(const Key& other) const;
  size_t Hash() const;
};

Key BuildKey(const Inputs& inputs);
std::string VertexShaderSource(const Key& key, const Conventions& conventions);
std::string PixelShaderSource(const Key& key, const Conventions& conventions);

// Linked programs by key. Needs the device's GL context current in every call (the destructor
// included: it deletes the programs).
class ProgramCache {
 public:
  explicit ProgramCache(Conventions conventions = {});
  ~ProgramCache();
  ProgramCache(const ProgramCache&) = delete;
  ProgramCache& operator=(const ProgramCache&) = delete;

  // Makes the program for these inputs current and brings its uniforms up to date. False when
  // that program failed to build (the draw should be skipped); the failure is kept, so a bad key
  // is compiled only once.
  bool Bind(const Inputs& inputs);
  // Call after the device made any other program current, so the next Bind re-issues glUseProgram.
  void ForgetCurrentProgram();
  // True when the program bound last draws lines by Direct3D's rule itself (ends included).
  bool DrawsLineRule() const;

  uint64_t CompileCount() const;  // programs built so far (for the device's statistics)
  size_t ProgramCount() const;
  const std::string& LastError() const;  // compile or link log of the last failure

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::gfx::ffp
