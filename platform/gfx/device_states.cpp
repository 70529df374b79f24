// Set and Get for every state: they only touch the shadow (or the state block being recorded) and
// mark what the next draw must apply.
#include <cstring>

#include "platform/gfx/state_block.h"

namespace platform::gfx {

namespace {

// Which draw-time group each render state belongs to.
struct RenderStateGroups {
  // Zero means no group: changing such a state sets no dirty bit.
  uint32_t group[kRenderStateCount] = {};
  // Each state holds one group, so a state listed twice would keep the later one. The two stencil
  // loops run over enumerator ranges and need those enumerators to be consecutive.
  RenderStateGroups() {
    for (uint32_t s : {kRsAlphaBlendEnable, kRsSrcBlend, kRsDestBlend, kRsBlendOp, kRsBlendFactor,
                       kRsSeparateAlphaBlendEnable, kRsSrcBlendAlpha, kRsDestBlendAlpha, kRsBlendOpAlpha})
      group[s] = kDirtyBlend;
    for (uint32_t s : {kRsZEnable, kRsZWriteEnable, kRsZFunc}) group[s] = kDirtyDepth;
    for (uint32_t s = kRsStencilEnable; s <= kRsStencilWriteMask; ++s) group[s] = kDirtyStencil;
    for (uint32_t s = kRsTwoSidedStencilMode; s <= kRsCcwStencilFunc; ++s) group[s] = kDirtyStencil;
    for (uint32_t s : {kRsCullMode, kRsFillMode, kRsDepthBias, kRsSlopeScaleDepthBias, kRsScissorTestEnable,
                       kRsColorWriteEnable, kRsColorWriteEnable1, kRsColorWriteEnable2, kRsColorWriteEnable3,
                       kRsClipPlaneEnable, kRsClipping, kRsMultiSampleAntialias})
      group[s] = kDirtyRaster;
  }
};
// Built once during static initialization and only read afterwards, by SetRenderState.
const RenderStateGroups kGroups;

// Maps a Direct3D transform number to its matrix inside the given state, or nullptr when the
// number is not supported. The answer depends on the number alone, so a number accepted for the
// live state is also valid for a recorded one.
Matrix* TransformSlot(DeviceState& s, uint32_t state) {
  if (state == kTsView) return &s.view;
  if (state == kTsProjection) return &s.projection;
  if (state >= kTsTexture0 && state < kTsTexture0 + kMaxTextureStages) return &s.texture[state - kTsTexture0];
  if (state >= kTsWorld && state < kTsWorld + kMaxWorldMatrices) return &s.world[state - kTsWorld];
  return nullptr;
}

// Call only with a number TransformSlot has accepted: the last branch takes everything left over
// as a texture transform, and bitset::set throws on an index out of range. The world test has to
// come before it, as world numbers lie above the texture ones.
void MarkTransform(StateMask& m, uint32_t state) {
  if (state == kTsView) m.view = true;
  else if (state == kTsProjection) m.projection = true;
  else if (state >= kTsWorld) m.world.set(state - kTsWorld);
  else m.textureTransforms.set(state - kTsTexture0);
}

// Computes a * b. With Direct3D's row vectors this applies a first and then b. The result is built
// in its own matrix, so a and b may be the same object.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

// A white directional light shining along +z, used by LightEnable for an index that has no light
// data yet.
Light DefaultLight() {
  Light light{};
  light.type = kLightDirectional;
  light.diffuse = {1, 1, 1, 0};
  light.direction = {0, 0, 1};
  return light;
}

}  // namespace

// ---- Transforms, material, lights, clip planes -----------------------------------------------

Result DeviceImpl::SetTransform(uint32_t state, const Matrix* matrix) {
  // The lookup in the live state also serves as the range check for the recording branch, which
  // dereferences its own lookup without testing it.
  Matrix* slot = TransformSlot(state_, state);
  if (!slot || !matrix) return kInvalidCall;
  // While a block is being recorded, the value goes to the block alone and the live state and its
  // counters stay as they are. This comes before the comparison below, so a value equal to the
  // live one is still recorded.
  if (recording_) {
    *TransformSlot(recording_->state, state) = *matrix;
    MarkTransform(recording_->mask, state);
    return kOk;
  }
  // A bytewise comparison: 0.0f and -0.0f count as different, which costs at most a needless
  // update.
  if (std::memcmp(slot, matrix, sizeof(Matrix)) == 0) return kOk;
  *slot = *matrix;
  // One counter per kind of input, moved only on a real change, so that a reader can compare
  // numbers instead of matrices.
  ffp::Generations& g = ffpInputs_.generations;
  if (state == kTsView) ++g.view;
  else if (state == kTsProjection) ++g.projection;
  else if (state >= kTsWorld) {
    // World matrices from kMaxBlendMatrices upwards are stored for GetTransform and state blocks
    // but do not move the counter.
    if (state < kTsWorld + ffp::kMaxBlendMatrices) ++g.world;
  } else {
    ++g.textureTransforms;
  }
  return kOk;
}

// Reads the live state even during recording, so a value just recorded is not visible here.
Result DeviceImpl::GetTransform(uint32_t state, Matrix* matrix) {
  Matrix* slot = TransformSlot(state_, state);
  if (!slot || !matrix) return kInvalidCall;
  *matrix = *slot;
  return kOk;
}

// The new matrix goes on the left: result = matrix * current. During recording the current matrix
// is still the live one, and SetTransform then puts the product in the block, so two recorded
// multiplies do not accumulate. The null test cannot be left to SetTransform, because the product
// is computed first.
Result DeviceImpl::MultiplyTransform(uint32_t state, const Matrix* matrix) {
  Matrix* slot = TransformSlot(state_, state);
  if (!slot || !matrix) return kInvalidCall;
  const Matrix product = Multiply(*matrix, *slot);
  return SetTransform(state, &product);
}

Result DeviceImpl::SetMaterial(const Material* material) {
  if (!material) return kInvalidCall;
  if (recording_) {
    recording_->state.material = *material;
    recording_->mask.material = true;
    return kOk;
  }
  // The same material again is no change: the programs keep what they were sent.
  if (std::memcmp(&state_.material, material, sizeof(Material)) == 0) return kOk;
  state_.material = *material;
  // Reached only when the bytes differ, so an unchanged material does not move the counter.
  ++ffpInputs_.generations.material;
  return kOk;
}

Result DeviceImpl::GetMaterial(Material* material) {
  if (!material) return kInvalidCall;
  *material = state_.material;
  return kOk;
}

Result DeviceImpl::SetLight(uint32_t index, const Light* light) {
  // The range test relies on the light types being consecutive, from point to directional.
  if (!light || light->type < kLightPoint || light->type > kLightDirectional) return kInvalidCall;
  if (recording_) {
    recording_->state.lights[index].light = *light;
    // True also upgrades an entry that LightEnable left as enable-only, so the block then holds
    // the light's data too.
    recording_->mask.lights[index] = true;
    return kOk;
  }
  auto slot = state_.lights.find(index);
  // An index not in the map skips the comparison. The assignment below then creates its slot,
  // which starts disabled until LightEnable is called.
  if (slot != state_.lights.end() && std::memcmp(&slot->second.light, light, sizeof(Light)) == 0) return kOk;
  state_.lights[index].light = *light;
  ++ffpInputs_.generations.lights;
  return kOk;
}

// Fails for an index that neither SetLight nor LightEnable has created.
Result DeviceImpl::GetLight(uint32_t index, Light* light) {
  auto found = state_.lights.find(index);
  if (!light || found == state_.lights.end()) return kInvalidCall;
  *light = found->second.light;
  return kOk;
}

// Works on the recorded block or the live state through one reference; the two paths differ only
// in where a missing light comes from and in what gets marked.
Result DeviceImpl::LightEnable(uint32_t index, int32_t enable) {
  DeviceState& target = recording_ ? recording_->state : state_;
  auto found = target.lights.find(index);
  if (found == target.lights.end()) {
    // Enabling a light that was never set gives Direct3D's default light.
    auto existing = state_.lights.find(index);
    // A block that lacks this light starts from the live light's data if there is some. Outside
    // recording, target is the live state itself, so the second lookup finds nothing and the
    // default light is used.
    found = target.lights.emplace(index, LightSlot{existing != state_.lights.end() ? existing->second.light : DefaultLight(), false}).first;
  }
  // Any nonzero value enables, and GetLightEnable reports it back as 1.
  found->second.enabled = enable != 0;
  if (recording_) {
    // emplace leaves an existing entry alone. After SetLight(3) and LightEnable(3) the entry stays
    // true; with operator[] it would drop to false and the block would lose the light's data.
    recording_->mask.lights.emplace(index, false);
    return kOk;
  }
  // Moves even if the flag already had this value, since a new slot may have been created above.
  ++ffpInputs_.generations.lights;
  return kOk;
}

Result DeviceImpl::GetLightEnable(uint32_t index, int32_t* enable) {
  auto found = state_.lights.find(index);
  if (!enable || found == state_.lights.end()) return kInvalidCall;
  *enable = found->second.enabled ? 1 : 0;
  return kOk;
}

Result DeviceImpl::SetClipPlane(uint32_t index, const float* plane) {
  if (index >= kMaxClipPlanes || !plane) return kInvalidCall;
  if (recording_) {
    std::memcpy(recording_->state.clipPlanes[index], plane, 4 * sizeof(float));
    // Bit n stands for plane n, so index 2 sets 0x4. The range check above keeps the array access
    // and the mask within the six planes.
    recording_->mask.clipPlanes |= 1u << index;
    return kOk;
  }
  std::memcpy(state_.clipPlanes[index], plane, 4 * sizeof(float));
  // Planes are not compared first, so setting the same plane again still moves the counter.
  ++ffpInputs_.generations.clipPlanes;
  return kOk;
}

Result DeviceImpl::GetClipPlane(uint32_t index, float* plane) {
  if (index >= kMaxClipPlanes || !plane) return kInvalidCall;
  std::memcpy(plane, state_.clipPlanes[index], 4 * sizeof(float));
  return kOk;
}

// ---- Render, stage and sampler states --------------------------------------------------------

Result DeviceImpl::SetRenderState(RenderState state, uint32_t value) {
  // Guards the value table, the mask and the group table, which are all indexed by this number.
  if (state >= kRenderStateCount) return kInvalidCall;
  if (recording_) {
    recording_->state.renderStates[state] = value;
    recording_->mask.renderStates.set(state);
    return kOk;
  }
  // Games often set the same value again; leaving here keeps the next draw from reapplying a whole
  // group.
  if (state_.renderStates[state] == value) return kOk;
  state_.renderStates[state] = value;
  // Changing kRsZFunc adds kDirtyDepth, for example, while kRsLighting has no group and adds
  // nothing. The counter below moves in both cases.
  dirty_ |= kGroups.group[state];
  ++ffpInputs_.generations.states;
  return kOk;
}

// Returns the raw 32 bits; for a float state the caller has to reinterpret them, as BitsFloat
// does.
Result DeviceImpl::GetRenderState(RenderState state, uint32_t* value) {
  if (state >= kRenderStateCount || !value) return kInvalidCall;
  *value = state_.renderStates[state];
  return kOk;
}

Result DeviceImpl::SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) {
  if (stage >= kMaxTextureStages || type >= kTextureStageStateCount) return kInvalidCall;
  if (recording_) {
    recording_->state.stageStates[stage][type] = value;
    // The bit is stage * kTextureStageStateCount + type, the layout MaskForType uses. Checking
    // type as well as stage matters: a type past the end would mark a bit of the next stage.
    recording_->mask.stageStates.set(stage * kTextureStageStateCount + type);
    return kOk;
  }
  if (state_.stageStates[stage][type] == value) return kOk;
  state_.stageStates[stage][type] = value;
  // Stage states have no dirty bit of their own; they share this counter with the render states.
  ++ffpInputs_.generations.states;
  return kOk;
}

Result DeviceImpl::GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) {
  if (stage >= kMaxTextureStages || type >= kTextureStageStateCount || !value) return kInvalidCall;
  *value = state_.stageStates[stage][type];
  return kOk;
}

Result DeviceImpl::SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) {
  // Folds the sparse Direct3D numbers into table rows: 0-15 stay, 256 becomes 16 and 260 becomes
  // 20. Others give kSamplerSlots, which the next line refuses.
  const uint32_t slot = SamplerSlot(sampler);
  if (slot >= kSamplerSlots || type >= kSamplerStateCount) return kInvalidCall;
  if (recording_) {
    recording_->state.samplerStates[slot][type] = value;
    recording_->mask.samplerStates.set(slot * kSamplerStateCount + type);
    return kOk;
  }
  if (state_.samplerStates[slot][type] == value) return kOk;
  state_.samplerStates[slot][type] = value;
  // One bit per slot; the 21 slots fit in the 32-bit shift.
  dirtySamplers_ |= 1u << slot;
  // Of the sampler states, only the sRGB switch also counts as a change to the fixed-function
  // inputs.
  if (type == kSampSrgbTexture) ++ffpInputs_.generations.states;
  return kOk;
}

Result DeviceImpl::GetSamplerState(uint32_t sampler, SamplerState type, uint32_t* value) {
  const uint32_t slot = SamplerSlot(sampler);
  if (slot >= kSamplerSlots || type >= kSamplerStateCount || !value) return kInvalidCall;
  *value = state_.samplerStates[slot][type];
  return kOk;
}

// ---- Textures --------------------------------------------------------------------------------

Result DeviceImpl::SetTexture(uint32_t stage, BaseTexture* texture) {
  const uint32_t slot = SamplerSlot(stage);
  if (slot >= kSamplerSlots) return kInvalidCall;
  // A null texture is allowed and skips the next test. A texture object for which no TextureCommon
  // or no name is found is refused before anything changes.
  TextureCommon* t = TextureOf(texture);
  if (texture && (!t || !t->Name())) return kInvalidCall;  // system-memory textures cannot be sampled
  if (OfAnotherDevice(t, this)) return kInvalidCall;
  if (recording_) {
    recording_->Hold(recording_->state.textures[slot], t);
    recording_->mask.textures |= 1u << slot;
    return kOk;
  }
  if (state_.textures[slot] == t) return kOk;
  // The binding is changed through Rebind and not by plain assignment, because the device holds an
  // internal reference on each bound object.
  Rebind(state_.textures[slot], t);
  dirtyTextures_ |= 1u << slot;
  return kOk;
}

// The returned texture carries a new reference that the caller must release. An empty slot is no
// error: it gives null and kOk.
Result DeviceImpl::GetTexture(uint32_t stage, BaseTexture** texture) {
  const uint32_t slot = SamplerSlot(stage);
  if (slot >= kSamplerSlots || !texture) return kInvalidCall;
  TextureCommon* t = state_.textures[slot];
  *texture = t ? t->Self() : nullptr;
  if (t) t->Self()->AddRef();
  return kOk;
}

// ---- Vertex input ----------------------------------------------------------------------------

Result DeviceImpl::SetFVF(uint32_t fvf) {
  // FVF and declaration are two ways to describe the same input, so setting one clears the other.
  // One mask bit covers both, and the recorded block must clear the declaration too.
  if (recording_) {
    recording_->state.fvf = fvf;
    recording_->Hold(recording_->state.declaration, static_cast<VertexDeclarationImpl*>(nullptr));
    recording_->mask.vertexInput = true;
    return kOk;
  }
  // The FVF alone is not enough to detect no change. With a declaration bound fvf is 0, so
  // SetFVF(0) must still go on and unbind the declaration.
  if (state_.fvf == fvf && !state_.declaration) return kOk;
  state_.fvf = fvf;
  Rebind(state_.declaration, static_cast<VertexDeclarationImpl*>(nullptr));
  // The layout belongs to the old vertex format; dropping it here keeps it from being used with
  // the new one.
  layout_ = nullptr;
  dirty_ |= kDirtyVertexInput;
  return kOk;
}

// Gives 0 while a declaration is bound, since SetVertexDeclaration clears the FVF.
Result DeviceImpl::GetFVF(uint32_t* fvf) {
  if (!fvf) return kInvalidCall;
  *fvf = state_.fvf;
  return kOk;
}

Result DeviceImpl::SetVertexDeclaration(VertexDeclaration* declaration) {
  auto* d = static_cast<VertexDeclarationImpl*>(declaration);
  if (OfAnotherDevice(d, this)) return kInvalidCall;
  if (recording_) {
    recording_->Hold(recording_->state.declaration, d);
    recording_->state.fvf = 0;
    recording_->mask.vertexInput = true;
    return kOk;
  }
  // For a non-null declaration the pointer is enough, because fvf is already 0 then. A null one
  // matches the empty binding even when an FVF is in use, so fvf must be 0 as well; otherwise the
  // call still has to clear it.
  if (state_.declaration == d && (d || state_.fvf == 0)) return kOk;
  Rebind(state_.declaration, d);
  state_.fvf = 0;
  layout_ = nullptr;
  dirty_ |= kDirtyVertexInput;
  return kOk;
}

// The caller gets its own reference to release, or null with kOk when an FVF or nothing is set.
Result DeviceImpl::GetVertexDeclaration(VertexDeclaration** declaration) {
  if (!declaration) return kInvalidCall;
  *declaration = state_.declaration;
  if (state_.declaration) state_.declaration->AddRef();
  return kOk;
}

Result DeviceImpl::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
  if (stream >= kMaxStreams) return kInvalidCall;
  auto* b = static_cast<VertexBufferImpl*>(buffer);
  if (OfAnotherDevice(b, this)) return kInvalidCall;
  // Both paths write offset and stride at the end through s; only the way the buffer is held and
  // the marking differ.
  DeviceState& target = recording_ ? recording_->state : state_;
  StreamSource& s = target.streams[stream];
  if (recording_) {
    recording_->Hold(s.buffer, b);
    recording_->mask.streams |= 1u << stream;
  } else {
    // All three values must match: the same buffer at another offset or stride still changes what
    // the next draw reads.
    if (s.buffer == b && s.offset == offset && s.stride == stride) return kOk;
    Rebind(s.buffer, b);
    dirty_ |= kDirtyVertexInput;
  }
  s.offset = offset;
  s.stride = stride;
  return kOk;
}

Result DeviceImpl::GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offset, uint32_t* stride) {
  // All pointers are checked before the first write, so a failed call leaves the caller's
  // variables untouched.
  if (stream >= kMaxStreams || !buffer || !offset || !stride) return kInvalidCall;
  const StreamSource& s = state_.streams[stream];
  *buffer = s.buffer;
  if (s.buffer) s.buffer->AddRef();
  *offset = s.offset;
  *stride = s.stride;
  return kOk;
}

Result DeviceImpl::SetStreamSourceFreq(uint32_t stream, uint32_t divider) {
  if (stream >= kMaxStreams) return kInvalidCall;
  if (recording_) {
    recording_->state.streams[stream].frequency = divider;
    // Kept apart from mask.streams, so a block can hold a stream's divider without its buffer.
    recording_->mask.streamFrequencies |= 1u << stream;
    return kOk;
  }
  state_.streams[stream].frequency = divider;  // kept for Get; instanced drawing is not offered
  return kOk;
}

Result DeviceImpl::SetIndices(IndexBuffer* indices) {
  auto* ib = static_cast<IndexBufferImpl*>(indices);
  if (OfAnotherDevice(ib, this)) return kInvalidCall;
  if (recording_) {
    recording_->Hold(recording_->state.indices, ib);
    recording_->mask.indices = true;
    return kOk;
  }
  if (state_.indices == ib) return kOk;
  Rebind(state_.indices, ib);
  // The index buffer shares the vertex-input bit with the streams and the declaration.
  dirty_ |= kDirtyVertexInput;
  return kOk;
}

// As with the other getters for bound objects, a non-null result carries a reference the caller
// must release.
Result DeviceImpl::GetIndices(IndexBuffer** indices) {
  if (!indices) return kInvalidCall;
  *indices = state_.indices;
  if (state_.indices) state_.indices->AddRef();
  return kOk;
}

// ---- Shaders and constants -------------------------------------------------------------------

Result DeviceImpl::SetVertexShader(VertexShader* shader) {
  auto* s = static_cast<VertexShaderImpl*>(shader);
  if (OfAnotherDevice(s, this)) return kInvalidCall;
  if (recording_) {
    recording_->Hold(recording_->state.vertexShader, s);
    recording_->mask.vertexShader = true;
    return kOk;
  }
  // Binding the same shader again returns before Rebind, so its references are left alone.
  if (state_.vertexShader == s) return kOk;
  Rebind(state_.vertexShader, s);
  return kOk;
}

Result DeviceImpl::GetVertexShader(VertexShader** shader) {
  if (!shader) return kInvalidCall;
  *shader = state_.vertexShader;
  if (state_.vertexShader) state_.vertexShader->AddRef();
  return kOk;
}

// Null is a valid argument: in Direct3D it unbinds the shader and returns to fixed-function pixel
// processing.
Result DeviceImpl::SetPixelShader(PixelShader* shader) {
  auto* s = static_cast<PixelShaderImpl*>(shader);
  if (OfAnotherDevice(s, this)) return kInvalidCall;
  if (recording_) {
    recording_->Hold(recording_->state.pixelShader, s);
    recording_->mask.pixelShader = true;
    return kOk;
  }
  if (state_.pixelShader == s) return kOk;
  Rebind(state_.pixelShader, s);
  return kOk;
}

Result DeviceImpl::GetPixelShader(PixelShader** shader) {
  if (!shader) return kInvalidCall;
  *shader = state_.pixelShader;
  if (state_.pixelShader) state_.pixelShader->AddRef();
  return kOk;
}

namespace {

// For tables with W values per register; start and count are in registers, not single values.
// Testing start first keeps N - start from wrapping, and comparing count with it avoids an
// overflowing start + count. With N = 256 and start = 250, a count of 6 fits and 7 fails; start =
// 256 with count 0 passes and copies nothing.
template <class T, size_t N, size_t W>
Result SetConstants(T (&table)[N][W], uint32_t start, const T* data, uint32_t count) {
  if (!data || start > N || count > N - start) return kInvalidCall;
  std::memcpy(table[start], data, sizeof(T) * W * count);
  return kOk;
}

// The same check for the boolean tables, which hold a single value per register.
template <class T, size_t N>
Result SetConstants(T (&table)[N], uint32_t start, const T* data, uint32_t count) {
  if (!data || start > N || count > N - start) return kInvalidCall;
  std::memcpy(&table[start], data, sizeof(T) * count);
  return kOk;
}

// Expects a range SetConstants has already accepted, because bitset::set throws past the end.
template <size_t N>
void MarkRange(std::bitset<N>& bits, uint32_t start, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) bits.set(start + i);
}
// For the integer and boolean tables, whose 16 registers fit in one word: start 2 and count 3 set
// bits 2 to 4, or 0x1C.
void MarkRange(uint32_t& bits, uint32_t start, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) bits |= 1u << (start + i);
}

}  // namespace

// Forms a whole function body: it uses the parameters start, data and count by name, declares
// locals and returns. A failed copy returns before any marking, so a bad range changes neither the
// mask nor the counter. Live constants are not compared first, so each successful call moves the
// counter.
#define KORVEX_SET_CONSTANTS(table, maskField)                                   \
  ShaderConstants& c = recording_ ? recording_->state.constants : state_.constants; \
  const Result r = SetConstants(c.table, start, data, count);                    \
  if (Failed(r)) return r;                                                       \
  if (recording_) MarkRange(recording_->mask.maskField, start, count);           \
  else ++constantsGeneration_;                                                   \
  return kOk;

// Counts registers of four floats: start 10 and count 2 copy 32 bytes into registers 10 and 11.
Result DeviceImpl::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
  KORVEX_SET_CONSTANTS(vsF, vsF)
}
Result DeviceImpl::SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) {
  KORVEX_SET_CONSTANTS(vsI, vsI)
}
// Values are stored as given, without being reduced to 0 or 1.
Result DeviceImpl::SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) {
  KORVEX_SET_CONSTANTS(vsB, vsB)
}
// The pixel table is shorter than the vertex one, 224 registers against 256, so 223 is the last
// valid start for a count of 1. The limit comes from the array type.
Result DeviceImpl::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
  KORVEX_SET_CONSTANTS(psF, psF)
}
Result DeviceImpl::SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) {
  KORVEX_SET_CONSTANTS(psI, psI)
}
Result DeviceImpl::SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) {
  KORVEX_SET_CONSTANTS(psB, psB)
}
#undef KORVEX_SET_CONSTANTS

// Uses the same overflow-proof range check as the setters and reads the live constants, also
// during recording. The caller's buffer needs room for 4 * count floats.
Result DeviceImpl::GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) {
  if (!data || start > kVertexShaderConstantsF || count > kVertexShaderConstantsF - start) return kInvalidCall;
  std::memcpy(data, state_.constants.vsF[start], sizeof(float) * 4 * count);
  return kOk;
}

// Has its own limit of 224 registers; a range that would fit the vertex table can fail here.
Result DeviceImpl::GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count) {
  if (!data || start > kPixelShaderConstantsF || count > kPixelShaderConstantsF - start) return kInvalidCall;
  std::memcpy(data, state_.constants.psF[start], sizeof(float) * 4 * count);
  return kOk;
}

}  // namespace platform::gfx
