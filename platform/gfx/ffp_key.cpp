// The compact program key: the fixed-function state that changes the generated code, reduced so
// that states producing the same program give the same bytes.
#include <cstring>

#include "platform/gfx/fixed_function.h"

namespace platform::gfx::ffp {

static_assert(sizeof(Key) % 8 == 0, "the key is hashed a word at a time");
static_assert(sizeof(StageKey) == 16);

bool Key::operator==(const Key& other) const { return std::memcmp(this, &other, sizeof(Key)) == 0; }

size_t Key::Hash() const {
  uint64_t hash = 0x9E3779B97F4A7C15ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(this);
  for (size_t i = 0; i < sizeof(Key); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  return size_t(hash);
}

namespace {

struct OpUse {
  bool arg0, arg1, arg2, textureAlpha;
};

// Which arguments an operation reads, and whether it reads the stage texture's alpha itself.
OpUse UsesOf(uint32_t op) {
  switch (op) {
    case kTopSelectArg1: case kTopPremodulate: return {false, true, false, false};
    case kTopSelectArg2: return {false, false, true, false};
    case kTopMultiplyAdd: case kTopLerp: return {true, true, true, false};
    case kTopBlendTextureAlpha: case kTopBlendTextureAlphaPm: return {false, true, true, true};
    case kTopBumpEnvMap: case kTopBumpEnvMapLuminance: return {false, false, false, false};
    default: return {false, true, true, false};
  }
}

bool IsBumpOp(uint32_t op) { return op == kTopBumpEnvMap || op == kTopBumpEnvMapLuminance; }

uint8_t CleanArg(uint32_t arg) {
  uint32_t source = arg & kTaSelectMask;
  if (source > kTaConstant) source = kTaCurrent;
  return uint8_t(source | (arg & (kTaComplement | kTaAlphaReplicate)));
}

bool ReadsTexture(uint32_t op, const uint8_t args[3]) {
  const OpUse use = UsesOf(op);
  auto isTexture = [](uint8_t arg) { return (arg & kTaSelectMask) == kTaTexture; };
  return use.textureAlpha || (use.arg0 && isTexture(args[0])) || (use.arg1 && isTexture(args[1])) ||
         (use.arg2 && isTexture(args[2]));
}

bool ReadsSource(uint32_t op, const uint8_t args[3], uint32_t source) {
  const OpUse use = UsesOf(op);
  auto is = [source](uint8_t arg) { return (arg & kTaSelectMask) == source; };
  return (use.arg0 && is(args[0])) || (use.arg1 && is(args[1])) || (use.arg2 && is(args[2]));
}

// One colour or alpha operation with its three arguments, reduced to what it reads.
// A stage reading TEXTURE with nothing bound passes CURRENT on, as Direct3D 9 does.
void ReduceOperation(uint32_t rawOp, uint32_t rawArg0, uint32_t rawArg1, uint32_t rawArg2, bool textureBound,
                     uint8_t* op, uint8_t args[3]) {
  uint32_t value = rawOp;
  if (value < kTopSelectArg1 || value > kTopLerp) {  // DISABLE (alpha) or a bad number
    value = kTopSelectArg1;
    rawArg1 = kTaCurrent;
  }
  args[0] = CleanArg(rawArg0);
  args[1] = CleanArg(rawArg1);
  args[2] = CleanArg(rawArg2);
  if (!textureBound && ReadsTexture(value, args)) {
    value = kTopSelectArg1;
    args[1] = kTaCurrent;
  }
  const OpUse use = UsesOf(value);
  if (!use.arg0) args[0] = 0;
  if (!use.arg1) args[1] = 0;
  if (!use.arg2) args[2] = 0;
  *op = uint8_t(value);
}

// True when the stage leaves CURRENT's colour the diffuse colour, given that it was before.
bool KeepsDiffuseColor(const StageKey& stage) {
  if (stage.resultTemp) return true;  // the result goes to TEMP; CURRENT is untouched
  auto isDiffuse = [](uint8_t arg) { return arg == kTaDiffuse || arg == kTaCurrent; };
  return (stage.colorOp == kTopSelectArg1 && isDiffuse(stage.colorArg1)) ||
         (stage.colorOp == kTopSelectArg2 && isDiffuse(stage.colorArg2));
}

uint8_t ResolveSource(uint32_t source, const VertexLayout& layout) {
  if (source == kMcsColor1 && layout.diffuse) return kMcsColor1;
  if (source == kMcsColor2 && layout.specular) return kMcsColor2;
  return kMcsMaterial;  // a missing vertex colour falls back to the material
}

}  // namespace

Key BuildKey(const Inputs& in) {
  Key key;
  std::memset(&key, 0, sizeof(key));
  const uint32_t* rs = in.renderStates;
  const VertexLayout& layout = in.layout;
  const bool pre = layout.pretransformed;
  key.pretransformed = pre;

  // ---- Vertex processing
  if (!pre) {
    const uint32_t blend = rs[kRsVertexBlend];
    uint32_t weights = (blend >= kVbf1Weights && blend <= kVbf3Weights) ? blend : 0;
    if (weights > layout.blendWeights) weights = layout.blendWeights;
    key.blendMatrices = uint8_t(weights + 1);
    key.blendWeightsInVertex = uint8_t(weights);
    key.hasNormal = layout.normal;
    key.normalizeNormals = rs[kRsNormalizeNormals] != 0;
    key.lighting = rs[kRsLighting] != 0;
  } else {
    key.blendMatrices = 1;
  }
  key.hasDiffuse = layout.diffuse;
  key.hasSpecular = layout.specular;
  key.specularEnable = rs[kRsSpecularEnable] != 0;
  if (key.lighting) {
    key.localViewer = rs[kRsLocalViewer] != 0;
    if (rs[kRsColorVertex]) {
      key.diffuseSource = ResolveSource(rs[kRsDiffuseMaterialSource], layout);
      key.ambientSource = ResolveSource(rs[kRsAmbientMaterialSource], layout);
      key.specularSource = ResolveSource(rs[kRsSpecularMaterialSource], layout);
      key.emissiveSource = ResolveSource(rs[kRsEmissiveMaterialSource], layout);
    }
    for (uint32_t i = 0; i < in.lightCount && i < kMaxLights; ++i) {
      const Light* light = in.lights[i];
      if (!light || light->type < kLightPoint || light->type > kLightDirectional) continue;
      key.lightTypes[key.lightCount++] = uint8_t(light->type);
    }
  }
  // Pixel fog wins over vertex fog and works on pretransformed vertices too, from their z. Vertex
  // fog is computed for transformed vertices only; pretransformed ones, and any vertex while
  // both modes are NONE, take the fog factor from the specular alpha the vertex carries.
  if (rs[kRsFogEnable]) {
    const uint32_t table = rs[kRsFogTableMode], vertex = rs[kRsFogVertexMode];
    if (table >= kFogExp && table <= kFogLinear) {
      key.fogTableMode = uint8_t(table);
      key.fogFromDepth = pre || (in.projection && in.projection->_34 == 0.0f);  // not perspective: z fog
    } else if (!pre && vertex >= kFogExp && vertex <= kFogLinear) {
      key.fogVertexMode = uint8_t(vertex);
      key.rangeFog = rs[kRsRangeFogEnable] != 0;
    } else {
      key.fogFromSpecular = 1;
    }
  }
  if (rs[kRsClipping]) key.clipPlaneMask = uint8_t(rs[kRsClipPlaneEnable] & 0x3F);
  if (in.drawingPoints) {
    key.points = 1;
    key.pointSprite = rs[kRsPointSpriteEnable] != 0;
    key.pointScale = !pre && rs[kRsPointScaleEnable] != 0;
    key.hasPointSize = layout.pointSize;
  } else {
    key.pointFill = rs[kRsFillMode] == kFillPoint;
  }
  key.lines = in.drawingLines;

  // ---- Pixel processing: the stage chain up to the first disabled colour operation
  bool sampled[kMaxTextureStages + 1] = {};
  bool colorIsDiffuse = true, readsSpecular = false;
  uint32_t count = 0;
  for (; count < kMaxTextureStages; ++count) {
    const uint32_t* ss = in.stageStates[count];
    const uint32_t colorOp = ss[kTssColorOp];
    if (colorOp < kTopSelectArg1 || colorOp > kTopLerp) break;
    StageKey& stage = key.stages[count];
    const bool bound = in.textures[count] != TextureKind::kNone;
    uint8_t cargs[3], aargs[3];
    ReduceOperation(colorOp, ss[kTssColorArg0], ss[kTssColorArg1], ss[kTssColorArg2], bound, &stage.colorOp, cargs);
    ReduceOperation(ss[kTssAlphaOp], ss[kTssAlphaArg0], ss[kTssAlphaArg1], ss[kTssAlphaArg2], bound, &stage.alphaOp,
                    aargs);
    stage.colorArg0 = cargs[0], stage.colorArg1 = cargs[1], stage.colorArg2 = cargs[2];
    stage.alphaArg0 = aargs[0], stage.alphaArg1 = aargs[1], stage.alphaArg2 = aargs[2];
    stage.resultTemp = ss[kTssResultArg] == kTaTemp;
    if (bound && (ReadsTexture(stage.colorOp, cargs) || ReadsTexture(stage.alphaOp, aargs))) sampled[count] = true;
    if (stage.colorOp == kTopPremodulate || stage.alphaOp == kTopPremodulate) sampled[count + 1] = true;
    // A bump-mapping stage reads its (du, dv[, luminance]) map to move the next stage's lookup.
    if (bound && IsBumpOp(stage.colorOp)) sampled[count] = true;
    if (stage.resultTemp || ReadsSource(stage.colorOp, cargs, kTaTemp) || ReadsSource(stage.alphaOp, aargs, kTaTemp))
      key.usesTemp = 1;
    colorIsDiffuse = colorIsDiffuse && KeepsDiffuseColor(stage);
    readsSpecular = readsSpecular || ReadsSource(stage.colorOp, cargs, kTaSpecular) ||
                    ReadsSource(stage.alphaOp, aargs, kTaSpecular);
  }
  key.stageCount = uint8_t(count);
  // When the stages pass the diffuse colour on and read no specular, the colour written is
  // min(diffuse + specular, 1) of the two interpolated colours. Interpolation is linear, so the
  // vertex stage can add them and one colour is interpolated instead of two: the same pixels,
  // and the driver sets up and interpolates one colour less per triangle.
  key.specularInDiffuse = key.specularEnable && colorIsDiffuse && !readsSpecular;
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    if (!sampled[i] || in.textures[i] == TextureKind::kNone) continue;
    StageKey& stage = key.stages[i];
    const uint32_t* ss = in.stageStates[i];
    stage.texture = uint8_t(in.textures[i]);
    stage.srgb = in.samplerStates && in.samplerStates[i][kSampSrgbTexture] != 0;
    if (key.pointSprite) continue;  // coordinates come from the sprite
    const uint32_t index = ss[kTssTexCoordIndex];
    uint32_t source = index >> 16;
    if (source > 4 || pre) source = 0;  // generation needs transformed vertices
    stage.coordSource = uint8_t(source);
    if (source == 0) {
      const uint32_t set = index & 0xFFFF;
      stage.coordSet = uint8_t(set < kMaxTextureStages ? set : 0);
      stage.coordSize = set < layout.texCoordSets ? layout.texCoordSize[set] : 0;
    }
    const uint32_t flags = ss[kTssTextureTransformFlags];
    uint32_t transformCount = flags & 0xFF;
    if (transformCount > 4 || pre) transformCount = 0;  // no matrix on pretransformed vertices
    stage.transformCount = uint8_t(transformCount);
    if (flags & kTtffProjected) {
      const uint32_t components = transformCount ? transformCount : (source == 0 ? stage.coordSize : 3);
      if (components >= 2) stage.projected = uint8_t(components);  // divide by this component
    }
  }

  // ---- Output
  if (rs[kRsAlphaTestEnable]) {
    const uint32_t func = rs[kRsAlphaFunc];
    if (func >= kCmpNever && func < kCmpAlways) key.alphaFunc = uint8_t(func);
  }
  key.flatShade = rs[kRsShadeMode] == kShadeFlat;
  key.srgbWrite = rs[kRsSrgbWriteEnable] != 0;
  return key;
}

}  // namespace platform::gfx::ffp
