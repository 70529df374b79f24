// The fixed raster state applied at draw time: blending, depth, stencil, culling, fill mode, depth
// bias, scissor, colour masks, clip planes, texture bindings and sampler objects. Each Apply
// compares against what GL already has and issues only the calls that change something.
//
// Winding: targets are stored top row first, so GL sees every triangle mirrored. A triangle that
// is clockwise on a Direct3D screen is counter-clockwise to GL, which is GL's front face here.
#include <algorithm>
#include <cmath>

#include "platform/gfx/device_impl.h"

namespace platform::gfx {

namespace {

// Translates Direct3D render, texture and sampler state into GL calls. The free functions map
// single enum values, each with a fallback for values not listed, and the Apply methods of
// DeviceImpl read state_, translate it and bring GL into line. They share applied_, a record of
// what GL was last told, so any other code that changes this GL state must keep applied_ in step
// or later calls will be skipped wrongly. ApplyTextures also goes by the dirty bits of each slot,
// and TextureStorageMade sets those bits again when a bound texture gains its storage.
GLenum BlendFactor(uint32_t blend) {
  switch (blend) {
    case kBlendZero: return GL_ZERO;
    case kBlendOne: return GL_ONE;
    case kBlendSrcColor: return GL_SRC_COLOR;
    case kBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha: case kBlendBothSrcAlpha: return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha: case kBlendBothInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha: return GL_DST_ALPHA;
    case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColor: return GL_DST_COLOR;
    case kBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case kBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case kBlendBlendFactor: return GL_CONSTANT_COLOR;
    case kBlendInvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

// A blend factor where the destination alpha is 1 (min(As, 1 - Ad) is then 0).
GLenum WithOpaqueDestination(GLenum factor) {
  switch (factor) {
    case GL_DST_ALPHA: return GL_ONE;
    case GL_ONE_MINUS_DST_ALPHA: case GL_SRC_ALPHA_SATURATE: return GL_ZERO;
    default: return factor;
  }
}

// BOTHSRCALPHA and BOTHINVSRCALPHA as the source choose the destination factor too.
void BlendPair(uint32_t src, uint32_t dst, GLenum* glSrc, GLenum* glDst) {
  *glSrc = BlendFactor(src);
  // The dst argument is ignored in these two cases: kBlendBothSrcAlpha with any dst gives
  // GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA.
  if (src == kBlendBothSrcAlpha) *glDst = GL_ONE_MINUS_SRC_ALPHA;
  else if (src == kBlendBothInvSrcAlpha) *glDst = GL_SRC_ALPHA;
  else *glDst = BlendFactor(dst);
}

GLenum BlendEquation(uint32_t op) {
  switch (op) {
    case kBlendOpSubtract: return GL_FUNC_SUBTRACT;
    case kBlendOpRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case kBlendOpMin: return GL_MIN;
    case kBlendOpMax: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum CompareFunc(uint32_t cmp) {
  switch (cmp) {
    case kCmpNever: return GL_NEVER;
    case kCmpLess: return GL_LESS;
    case kCmpEqual: return GL_EQUAL;
    case kCmpLessEqual: return GL_LEQUAL;
    case kCmpGreater: return GL_GREATER;
    case kCmpNotEqual: return GL_NOTEQUAL;
    case kCmpGreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// INCR and DECR wrap; the SAT forms saturate.
GLenum StencilOperation(uint32_t op) {
  switch (op) {
    case kStencilOpZero: return GL_ZERO;
    case kStencilOpReplace: return GL_REPLACE;
    case kStencilOpIncrSat: return GL_INCR;
    case kStencilOpDecrSat: return GL_DECR;
    case kStencilOpInvert: return GL_INVERT;
    case kStencilOpIncr: return GL_INCR_WRAP;
    case kStencilOpDecr: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// The applied argument is a field of applied_, taken by reference so that the test and the update
// work on the same record. It must match GL's real state before the first call, or the early
// return leaves GL wrong.
void SetCapability(GLenum capability, bool enable, bool& applied) {
  if (applied == enable) return;
  if (enable) glEnable(capability);
  else glDisable(capability);
  applied = enable;
}

// Without GL_MIRROR_CLAMP_TO_EDGE, mirror-once falls back to repeated mirroring. The two agree for
// coordinates from -1 to 1 and differ beyond: at 1.25 one stays at the edge, the other reads 0.75.
GLint AddressMode(uint32_t mode, bool mirrorOnce) {
  switch (mode) {
    case kTaddressMirror: return GL_MIRRORED_REPEAT;
    case kTaddressClamp: return GL_CLAMP_TO_EDGE;
    case kTaddressBorder: return GL_CLAMP_TO_BORDER;
    case kTaddressMirrorOnce: return mirrorOnce ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
  }
}

// Blending that keeps the source as it is (ONE, ZERO, ADD for colour and alpha) writes what
// no blending writes, without the software rasteriser reading the target back.
bool BlendKeepsSource(const uint32_t* rs) {
  const bool colour = rs[kRsSrcBlend] == kBlendOne && rs[kRsDestBlend] == kBlendZero && rs[kRsBlendOp] == kBlendOpAdd;
  // With separate alpha off, alpha uses the colour factors and operation, so the colour test
  // settles both.
  if (!rs[kRsSeparateAlphaBlendEnable]) return colour;
  return colour && rs[kRsSrcBlendAlpha] == kBlendOne && rs[kRsDestBlendAlpha] == kBlendZero &&
         rs[kRsBlendOpAlpha] == kBlendOpAdd;
}

}  // namespace

void DeviceImpl::ApplyBlend() {
  const uint32_t* rs = state_.renderStates;
  const bool enable = rs[kRsAlphaBlendEnable] != 0 && !BlendKeepsSource(rs);
  SetCapability(GL_BLEND, enable, applied_.blend);
  // Factors, equations and colour are left alone while blending is off. Both applied_ and GL keep
  // the old values, so the next enabled call still compares correctly.
  if (!enable) return;
  // In the order glBlendFuncSeparate takes them: colour source, colour destination, alpha source,
  // alpha destination.
  GLenum f[4];
  BlendPair(rs[kRsSrcBlend], rs[kRsDestBlend], &f[0], &f[1]);
  GLenum eq[2] = {BlendEquation(rs[kRsBlendOp]), 0};
  if (rs[kRsSeparateAlphaBlendEnable]) {
    BlendPair(rs[kRsSrcBlendAlpha], rs[kRsDestBlendAlpha], &f[2], &f[3]);
    eq[1] = BlendEquation(rs[kRsBlendOpAlpha]);
  } else {
    f[2] = f[0];
    f[3] = f[1];
    eq[1] = eq[0];
  }
  // A target without alpha blends with a destination alpha of 1, whatever its unused byte holds.
  if (renderTargets_[0] && !renderTargets_[0]->Info().alpha)
    for (GLenum& factor : f) factor = WithOpaqueDestination(factor);
  // The comparison comes after the opaque-destination substitution, so moving between targets with
  // and without alpha reissues the factors even when no render state changed. For example,
  // GL_DST_ALPHA with GL_ONE_MINUS_DST_ALPHA becomes GL_ONE with GL_ZERO on a target without
  // alpha.
  if (!std::equal(f, f + 4, applied_.blendFactors)) {
    glBlendFuncSeparate(f[0], f[1], f[2], f[3]);
    std::copy(f, f + 4, applied_.blendFactors);
  }
  if (eq[0] != applied_.blendEquations[0] || eq[1] != applied_.blendEquations[1]) {
    glBlendEquationSeparate(eq[0], eq[1]);
    applied_.blendEquations[0] = eq[0];
    applied_.blendEquations[1] = eq[1];
  }
  const uint32_t factor = rs[kRsBlendFactor];
  if (factor != applied_.blendColor) {
    // The colour is packed as ARGB while GL takes red first and alpha last: 0x80FF0000 gives red
    // 1, green 0, blue 0 and alpha 128/255, about 0.5.
    glBlendColor(float((factor >> 16) & 0xFF) / 255.0f, float((factor >> 8) & 0xFF) / 255.0f,
                 float(factor & 0xFF) / 255.0f, float(factor >> 24) / 255.0f);
    applied_.blendColor = factor;
  }
}

void DeviceImpl::ApplyDepth() {
  const uint32_t* rs = state_.renderStates;
  // With no depth surface bound the test is off whatever the render state says, so binding or
  // removing one calls for this method to run again.
  const bool test = depthStencil_ && rs[kRsZEnable] != kZbFalse;
  SetCapability(GL_DEPTH_TEST, test, applied_.depthTest);
  // The write mask is set even while the test is off. GL writes no depth from draws then, but the
  // mask still governs depth clears.
  const bool write = rs[kRsZWriteEnable] != 0;
  if (write != applied_.depthWrite) {
    glDepthMask(write ? GL_TRUE : GL_FALSE);
    applied_.depthWrite = write;
  }
  const GLenum func = CompareFunc(rs[kRsZFunc]);
  if (func != applied_.depthFunc) {
    glDepthFunc(func);
    applied_.depthFunc = func;
  }
}

void DeviceImpl::ApplyStencil() {
  const uint32_t* rs = state_.renderStates;
  const bool enable = rs[kRsStencilEnable] && depthStencil_ && depthStencil_->Info().stencil;
  SetCapability(GL_STENCIL_TEST, enable, applied_.stencilTest);
  if (!enable) return;
  // GL clamps the reference to the stencil range, so -1 must become 0xFF first.
  const GLint ref = GLint(rs[kRsStencilRef] & 0xFF);
  // Cutting the masks to eight bits turns a value such as 0xFFFFFFFF into 0xFF, so values that
  // differ only in unused bits compare equal below.
  const GLuint mask = rs[kRsStencilMask] & 0xFF, writeMask = rs[kRsStencilWriteMask] & 0xFF;
  // With two-sided mode off, both faces get the clockwise settings, because GL always keeps
  // separate state for front and back.
  const bool twoSided = rs[kRsTwoSidedStencilMode] != 0;
  const GLenum funcs[2] = {CompareFunc(rs[kRsStencilFunc]), CompareFunc(twoSided ? rs[kRsCcwStencilFunc] : rs[kRsStencilFunc])};
  const GLenum ops[2][3] = {
      {StencilOperation(rs[kRsStencilFail]), StencilOperation(rs[kRsStencilZFail]), StencilOperation(rs[kRsStencilPass])},
      {StencilOperation(twoSided ? rs[kRsCcwStencilFail] : rs[kRsStencilFail]),
       StencilOperation(twoSided ? rs[kRsCcwStencilZFail] : rs[kRsStencilZFail]),
       StencilOperation(twoSided ? rs[kRsCcwStencilPass] : rs[kRsStencilPass])}};
  const GLenum faces[2] = {GL_FRONT, GL_BACK};  // Direct3D's clockwise faces, then its counter-clockwise ones
  // Reference and mask are common to both faces, but glStencilFuncSeparate sets them together with
  // one face's function. A change must therefore reissue both faces, and it has to be worked out
  // before applied_ is overwritten.
  const bool refChanged = ref != applied_.stencilRef || mask != applied_.stencilMask;
  applied_.stencilRef = ref;
  applied_.stencilMask = mask;
  for (int i = 0; i < 2; ++i) {
    if (refChanged || funcs[i] != applied_.stencilFunc[i]) {
      glStencilFuncSeparate(faces[i], funcs[i], ref, mask);
      applied_.stencilFunc[i] = funcs[i];
    }
    // The three operations stand in GL's argument order: stencil fails, depth fails, both pass.
    if (!std::equal(ops[i], ops[i] + 3, applied_.stencilOps[i])) {
      glStencilOpSeparate(faces[i], ops[i][0], ops[i][1], ops[i][2]);
      std::copy(ops[i], ops[i] + 3, applied_.stencilOps[i]);
    }
  }
  // Unlike the calls above, glStencilMask sets both faces at once. It also limits what a stencil
  // clear writes.
  if (writeMask != applied_.stencilWriteMask) {
    glStencilMask(writeMask);
    applied_.stencilWriteMask = writeMask;
  }
}

void DeviceImpl::ApplyRaster() {
  const uint32_t* rs = state_.renderStates;
  // Cull: Direct3D's clockwise is GL's front here (see the top of the file).
  const uint32_t cull = rs[kRsCullMode];
  SetCapability(GL_CULL_FACE, cull == kCullCw || cull == kCullCcw, applied_.cull);
  // applied_.cull now equals what was asked for. While culling is off the face is left as it was,
  // still matching GL, and is compared again once culling returns.
  if (applied_.cull) {
    const GLenum face = cull == kCullCw ? GL_FRONT : GL_BACK;
    if (face != applied_.cullFace) {
      glCullFace(face);
      applied_.cullFace = face;
    }
  }
  const uint32_t fill = rs[kRsFillMode];
  const GLenum mode = fill == kFillPoint ? GL_POINT : fill == kFillWireframe ? GL_LINE : GL_FILL;
  if (mode != applied_.polygonMode) {
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    applied_.polygonMode = mode;
  }
  // Depth bias is in depth-buffer units (0..1); GL counts the buffer's least significant bits.
  const float bias = BitsFloat(rs[kRsDepthBias]), slope = BitsFloat(rs[kRsSlopeScaleDepthBias]);
  // Render states are raw 32-bit values, so their bits can spell an infinity or a NaN. Either one
  // in bias or slope turns the offset off instead of reaching glPolygonOffset.
  const bool offset = (bias != 0.0f || slope != 0.0f) && std::isfinite(bias) && std::isfinite(slope);
  if (offset != applied_.polygonOffset) {
    // GL has one enable for each polygon mode. All three move together under one flag, so the bias
    // keeps working when the fill mode changes to lines or points.
    for (GLenum cap : {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT})
      offset ? glEnable(cap) : glDisable(cap);
    applied_.polygonOffset = offset;
  }
  if (offset) {
    const bool d16 = depthStencil_ && depthStencil_->Info().bytes == 2;
    // The factors are 2^16 and 2^24: a bias of 0.0001 becomes about 6.6 units on a two-byte depth
    // format and about 1678 on the others. The result depends on the bound depth surface, so
    // changing that surface can change the units with the same render state.
    const float units = bias * (d16 ? 65536.0f : 16777216.0f);
    if (units != applied_.offsetUnits || slope != applied_.offsetFactor) {
      glPolygonOffset(slope, units);
      applied_.offsetUnits = units;
      applied_.offsetFactor = slope;
    }
  }
  SetCapability(GL_SCISSOR_TEST, rs[kRsScissorTestEnable] != 0, applied_.scissor);
  // Only a multisampled target is affected: off, each pixel is covered from its centre alone.
  SetCapability(GL_MULTISAMPLE, rs[kRsMultiSampleAntialias] != 0, applied_.multisample);
  if (applied_.scissor) {
    const Rect& r = state_.scissor;
    // An inverted rectangle gives a size of 0, since glScissor rejects negative sizes and would
    // keep the old box. With left 120 and right 100 the width is 0 and nothing is drawn.
    const GLint height = std::max(r.bottom - r.top, 0);
    const GLint box[4] = {r.left, TargetRow(r.top, height), std::max(r.right - r.left, 0), height};
    if (!std::equal(box, box + 4, applied_.scissorBox)) {
      glScissor(box[0], box[1], box[2], box[3]);
      std::copy(box, box + 4, applied_.scissorBox);
    }
  }
  const uint32_t masks[4] = {rs[kRsColorWriteEnable], rs[kRsColorWriteEnable1], rs[kRsColorWriteEnable2],
                             rs[kRsColorWriteEnable3]};
  // Each of the four masks belongs to one draw buffer, hence the indexed call. Only the low four
  // bits count, so stray higher bits cause no calls.
  for (GLuint i = 0; i < 4; ++i) {
    const uint32_t m = masks[i] & 0xF;
    if (m == applied_.colorMask[i]) continue;
    glColorMaski(i, m & kColorWriteRed, (m & kColorWriteGreen) != 0, (m & kColorWriteBlue) != 0,
                 (m & kColorWriteAlpha) != 0);
    applied_.colorMask[i] = m;
  }
  // Turning clipping off counts as no planes, which disables every distance still on. Bits from
  // kMaxClipPlanes upwards are dropped.
  const uint32_t planes = rs[kRsClipping] ? rs[kRsClipPlaneEnable] & ((1u << kMaxClipPlanes) - 1) : 0;
  // The exclusive or leaves just the planes that must be switched: 0b0011 wanted against 0b0001
  // applied gives 0b0010, so only distance 1 is enabled.
  const uint32_t changed = planes ^ applied_.clipDistances;
  for (uint32_t i = 0; i < kMaxClipPlanes; ++i)
    if (changed & (1u << i)) (planes & (1u << i)) ? glEnable(GL_CLIP_DISTANCE0 + i) : glDisable(GL_CLIP_DISTANCE0 + i);
  applied_.clipDistances = planes;
}

// ---- Textures and samplers -------------------------------------------------------------------

bool SamplerKey::operator==(const SamplerKey& o) const {
  // The LOD bias is compared as raw bits, not as a float, so a NaN bias equals itself and its
  // sampler is found again instead of being made on every lookup.
  return addressU == o.addressU && addressV == o.addressV && addressW == o.addressW && border == o.border &&
         mag == o.mag && min == o.min && mip == o.mip && lodBias == o.lodBias && maxMipLevel == o.maxMipLevel &&
         maxAnisotropy == o.maxAnisotropy;
}

// Feeds in the same fields that operator== compares; a field added to one belongs in the other and
// in SamplerFor's key. Multiplying after each step makes order count, so swapping the U and V
// modes gives another hash.
size_t SamplerKeyHash::operator()(const SamplerKey& k) const {
  size_t h = 0;
  for (uint32_t v : {k.addressU, k.addressV, k.addressW, k.border, k.mag, k.min, k.mip, k.lodBias, k.maxMipLevel,
                     k.maxAnisotropy})
    h = (h ^ v) * 0x100000001B3ull;
  return h;
}

// Sampler objects are cached by value, so slots with equal states share one. An object must
// therefore not be altered once it is in samplerObjects_: a changed state makes a new key and
// finds or creates another object.
GLuint DeviceImpl::SamplerFor(uint32_t slot) {
  const uint32_t* s = state_.samplerStates[slot];
  const SamplerKey key{s[kSampAddressU], s[kSampAddressV], s[kSampAddressW], s[kSampBorderColor], s[kSampMagFilter],
                       s[kSampMinFilter], s[kSampMipFilter], s[kSampMipMapLodBias], s[kSampMaxMipLevel],
                       s[kSampMaxAnisotropy]};
  auto found = samplerObjects_.find(key);
  if (found != samplerObjects_.end()) return found->second;
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  const bool mirrorOnce = epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge");
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(key.addressU, mirrorOnce));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(key.addressV, mirrorOnce));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressMode(key.addressW, mirrorOnce));
  // The border is packed ARGB like the blend colour and is reordered to red, green, blue, alpha.
  const float border[4] = {float((key.border >> 16) & 0xFF) / 255.0f, float((key.border >> 8) & 0xFF) / 255.0f,
                           float(key.border & 0xFF) / 255.0f, float(key.border >> 24) / 255.0f};
  glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
  // POINT (and NONE) sample the nearest texel; LINEAR and ANISOTROPIC filter.
  const bool magLinear = key.mag >= kTexfLinear, minLinear = key.min >= kTexfLinear;
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  // With no mip filter this plain form stays and only the base level is sampled. Otherwise the two
  // filters combine: linear min with point mip gives GL_LINEAR_MIPMAP_NEAREST.
  GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
  if (key.mip == kTexfPoint) minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  else if (key.mip >= kTexfLinear) minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
  const float lodBias = BitsFloat(key.lodBias);
  glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, std::isfinite(lodBias) ? lodBias : 0.0f);
  // Direct3D's maximum mip level names the most detailed level allowed, which is GL's smallest
  // LOD: 2 keeps mipmapped sampling away from levels 0 and 1.
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(key.maxMipLevel));
  // The parameter comes from an extension and is set only when the limit exceeds 1. That check
  // also keeps std::clamp's bounds in order.
  if (gl_->MaxAnisotropy() > 1.0f) {
    const bool anisotropic = key.mag == kTexfAnisotropic || key.min == kTexfAnisotropic;
    // A request of 16 under a limit of 8 gives 8, and a request of 0 gives 1.
    const float amount = anisotropic ? std::clamp(float(key.maxAnisotropy), 1.0f, gl_->MaxAnisotropy()) : 1.0f;
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, amount);
  }
  samplerObjects_.emplace(key, sampler);
  return sampler;
}

// Only slots with a dirty bit are looked at, so whatever changes a slot's texture or sampler state
// must set its bit. The bits are 32 wide, which bounds kSamplerSlots.
void DeviceImpl::ApplyTextures() {
  const uint32_t changed = dirtyTextures_ | dirtySamplers_;
  for (uint32_t slot = 0; slot < kSamplerSlots; ++slot) {
    if (!(changed & (1u << slot))) continue;
    if (dirtyTextures_ & (1u << slot)) {
      TextureCommon* t = state_.textures[slot];
      const GLenum target = t ? t->Target() : GL_TEXTURE_2D;
      // A texture whose storage still waits is shown through a blank one, so merely binding it
      // does not make its levels.
      const GLuint name = !t ? whiteTextures_[0] : t->HasStorage() ? t->Name() : BlankTextureFor(*t);
      // This runs before the comparison, so a texture that is already bound gets fresh mipmaps
      // too.
      if (t) t->RegenerateMipsIfStale();
      // The target is compared as well as the name, since a GL unit holds a separate binding for
      // each target.
      if (name != applied_.textures[slot] || target != applied_.textureTargets[slot]) {
        glActiveTexture(GL_TEXTURE0 + slot);
        glBindTexture(target, name);
        if (!t) {
          // An empty unit reads white whichever kind of sampler a shader declares on it.
          glBindTexture(GL_TEXTURE_CUBE_MAP, whiteTextures_[1]);
          glBindTexture(GL_TEXTURE_3D, whiteTextures_[2]);
        }
        applied_.textures[slot] = name;
        applied_.textureTargets[slot] = target;
      }
    }
    if (dirtySamplers_ & (1u << slot)) {
      const GLuint sampler = SamplerFor(slot);
      if (sampler != applied_.samplers[slot]) {
        // glBindSampler takes the plain unit number, not GL_TEXTURE0 + slot. The bound sampler
        // overrides the texture's own filter and wrap parameters.
        glBindSampler(slot, sampler);
        applied_.samplers[slot] = sampler;
      }
    }
  }
  dirtyTextures_ = dirtySamplers_ = 0;
}

// One blank texture is kept for each swizzle and shared by all formats that use it. The object is
// made as GL_TEXTURE_2D, so it can stand in only for textures of that target.
GLuint DeviceImpl::BlankTextureFor(const TextureCommon& texture) {
  const FormatInfo& info = GetFormatInfo(texture.TextureFormat());
  const std::array<GLint, 4> swizzle{info.swizzle[0], info.swizzle[1], info.swizzle[2], info.swizzle[3]};
  auto found = blankTextures_.find(swizzle);
  if (found != blankTextures_.end()) return found->second;
  GLuint blank = 0;
  glGenTextures(1, &blank);
  BindScratchTexture(GL_TEXTURE_2D, blank);
  // With a single level, the texture would be incomplete under a mipmapping sampler unless the
  // level range ended at 0.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // The swizzle makes zero bytes read as they would in the real format: where alpha is mapped to
  // GL_ONE, the texel reads 0, 0, 0, 1.
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle.data());
  const uint32_t zero = 0;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &zero);
  blankTextures_.emplace(swizzle, blank);
  return blank;
}

// Slots bound while the storage waited may still show the blank texture, and ApplyTextures skips
// clean slots, so each one holding this texture is marked. The search goes through all slots
// because one texture can sit in several.
void DeviceImpl::TextureStorageMade(const TextureCommon* texture) {
  for (uint32_t slot = 0; slot < kSamplerSlots; ++slot)
    if (state_.textures[slot] == texture) dirtyTextures_ |= 1u << slot;
}

}  // namespace platform::gfx
