// State blocks: created for a kind of state, or recorded between BeginStateBlock and EndStateBlock;
// Capture copies the device's current values of what the block holds, Apply sets them again
// through the ordinary Set calls.
#include "platform/gfx/state_block.h"

#include <bitset>
#include <cstring>

namespace platform::gfx {

namespace {
// Saves chosen parts of the device state and puts them back later. A mask says which entries a
// block covers, and a private DeviceState holds their values. Capture copies the masked entries
// from the device and Apply replays them through the device's setters; both refuse to run while a
// block is being recorded. Objects such as textures, buffers and shaders are held through Hold,
// and the destructor lets them go. The device creates a block from a type and captures at once, or
// opens an empty one and hands it over when recording ends.
uint32_t SamplerNumber(uint32_t slot) {
  // Internally samplers are numbered without gaps, while the API places the extra ones from
  // kDisplacementSampler on. Slot kMaxSamplers maps to kDisplacementSampler itself and the next
  // slot to one above it.
  return slot < kMaxSamplers ? slot : kDisplacementSampler + (slot - kMaxSamplers);
}

// The set entries of a mask in ascending order. A recorded block holds a few of the device's
// hundreds of states, and Capture and Apply run every frame for some (the text's).
template <size_t N, typename Visit>
void ForEachSet(const std::bitset<N>& bits, Visit visit) {
  // These two members are libstdc++ extensions. Both return N when no set bit is left, which ends
  // the loop, so an empty mask makes no calls.
  for (size_t i = bits._Find_first(); i < N; i = bits._Find_next(i)) visit(uint32_t(i));
}

// Runs of consecutive set entries, as (first, count).
template <size_t N, typename Visit>
void ForEachRun(const std::bitset<N>& bits, Visit visit) {
  // With bits 3, 4, 5 and 9 set, the visitor gets (3, 3) and then (9, 1). A run is reported only
  // when a gap shows that it has ended.
  uint32_t first = 0, last = 0;
  bool open = false;
  ForEachSet(bits, [&](uint32_t i) {
    if (open && i == last + 1) {
      last = i;
      return;
    }
    if (open) visit(first, last - first + 1);
    first = last = i;
    open = true;
  });
  // The last run has no later entry to close it, so it is reported here. The open flag keeps an
  // empty mask silent.
  if (open) visit(first, last - first + 1);
}
}  // namespace

StateBlockImpl::StateBlockImpl(DeviceImpl* device, const StateMask& m) : DeviceObject(device, false), mask(m) {
  ResetToDefaults(state, false);
}

StateBlockImpl::~StateBlockImpl() {
  // Replacing each held pointer with null gives up the block's reference. The null is cast so that
  // its type matches the pointer it replaces.
  for (TextureCommon*& t : state.textures) Hold(t, static_cast<TextureCommon*>(nullptr));
  for (StreamSource& s : state.streams) Hold(s.buffer, static_cast<VertexBufferImpl*>(nullptr));
  Hold(state.indices, static_cast<IndexBufferImpl*>(nullptr));
  Hold(state.declaration, static_cast<VertexDeclarationImpl*>(nullptr));
  Hold(state.vertexShader, static_cast<VertexShaderImpl*>(nullptr));
  Hold(state.pixelShader, static_cast<PixelShaderImpl*>(nullptr));
}

// Refreshes the block from the device. Entries outside the mask are left alone, and Hold takes
// over object pointers, so a captured object stays referenced by the block after the device has
// moved on to another.
Result StateBlockImpl::Capture() {
  if (device_->Recording()) return kInvalidCall;
  const DeviceState& d = device_->State();
  ForEachSet(mask.renderStates, [&](uint32_t i) { state.renderStates[i] = d.renderStates[i]; });
  ForEachSet(mask.stageStates, [&](uint32_t i) {
    // The mask is flat, with one row of states per stage: index 2 * kTextureStageStateCount + 5
    // means stage 2, state 5. Sampler states use the same scheme.
    const uint32_t stage = i / kTextureStageStateCount, t = i % kTextureStageStateCount;
    state.stageStates[stage][t] = d.stageStates[stage][t];
  });
  ForEachSet(mask.samplerStates, [&](uint32_t i) {
    const uint32_t slot = i / kSamplerStateCount, t = i % kSamplerStateCount;
    state.samplerStates[slot][t] = d.samplerStates[slot][t];
  });
  if (mask.view) state.view = d.view;
  if (mask.projection) state.projection = d.projection;
  for (uint32_t i = 0; i < kMaxTextureStages; ++i)
    if (mask.textureTransforms[i]) state.texture[i] = d.texture[i];
  for (uint32_t i = 0; i < kMaxWorldMatrices; ++i)
    if (mask.world[i]) state.world[i] = d.world[i];
  if (mask.material) state.material = d.material;
  if (mask.allLights) {
    // Replaces the whole map, so lights the device no longer lists disappear from the block too.
    state.lights = d.lights;
  } else {
    for (const auto& [index, withData] : mask.lights) {
      auto found = d.lights.find(index);
      // A light the device does not know leaves the block's entry as it was.
      if (found == d.lights.end()) continue;
      // The mask tells lights recorded with their data from those where only the on/off switch was
      // touched. For the latter just the flag is copied, so Apply does not overwrite the light's
      // properties.
      if (withData) state.lights[index] = found->second;
      else state.lights[index].enabled = found->second.enabled;
    }
  }
  for (uint32_t i = 0; i < kMaxClipPlanes; ++i)
    if (mask.clipPlanes & (1u << i)) std::memcpy(state.clipPlanes[i], d.clipPlanes[i], sizeof(d.clipPlanes[i]));
  if (mask.viewport) state.viewport = d.viewport;
  if (mask.scissor) state.scissor = d.scissor;
  for (uint32_t slot = 0; slot < kSamplerSlots; ++slot)
    if (mask.textures & (1u << slot)) Hold(state.textures[slot], d.textures[slot]);
  for (uint32_t i = 0; i < kMaxStreams; ++i) {
    // Buffer, offset and stride share one mask bit because SetStreamSource sets them together; the
    // frequency has its own call and its own bit.
    if (mask.streams & (1u << i)) {
      Hold(state.streams[i].buffer, d.streams[i].buffer);
      state.streams[i].offset = d.streams[i].offset;
      state.streams[i].stride = d.streams[i].stride;
    }
    if (mask.streamFrequencies & (1u << i)) state.streams[i].frequency = d.streams[i].frequency;
  }
  if (mask.indices) Hold(state.indices, d.indices);
  // The declaration and the FVF code describe the same thing in two ways, so they are captured as
  // a pair and Apply picks one.
  if (mask.vertexInput) {
    Hold(state.declaration, d.declaration);
    state.fvf = d.fvf;
  }
  if (mask.vertexShader) Hold(state.vertexShader, d.vertexShader);
  if (mask.pixelShader) Hold(state.pixelShader, d.pixelShader);
  ForEachSet(mask.vsF, [&](uint32_t i) {
    std::memcpy(state.constants.vsF[i], d.constants.vsF[i], sizeof(d.constants.vsF[i]));
  });
  ForEachSet(mask.psF, [&](uint32_t i) {
    std::memcpy(state.constants.psF[i], d.constants.psF[i], sizeof(d.constants.psF[i]));
  });
  for (uint32_t i = 0; i < kShaderConstantsI; ++i) {
    if (mask.vsI & (1u << i)) std::memcpy(state.constants.vsI[i], d.constants.vsI[i], sizeof(d.constants.vsI[i]));
    if (mask.psI & (1u << i)) std::memcpy(state.constants.psI[i], d.constants.psI[i], sizeof(d.constants.psI[i]));
  }
  for (uint32_t i = 0; i < kShaderConstantsB; ++i) {
    if (mask.vsB & (1u << i)) state.constants.vsB[i] = d.constants.vsB[i];
    if (mask.psB & (1u << i)) state.constants.psB[i] = d.constants.psB[i];
  }
  return kOk;
}

// Goes through the public setters, so the device handles each value as if the application had set
// it. The recording check comes first because those setters are also what a recording is made
// from.
Result StateBlockImpl::Apply() {
  DeviceImpl& d = *device_;
  if (d.Recording()) return kInvalidCall;
  ForEachSet(mask.renderStates, [&](uint32_t i) { d.SetRenderState(RenderState(i), state.renderStates[i]); });
  ForEachSet(mask.stageStates, [&](uint32_t i) {
    const uint32_t stage = i / kTextureStageStateCount, t = i % kTextureStageStateCount;
    d.SetTextureStageState(stage, TextureStageState(t), state.stageStates[stage][t]);
  });
  ForEachSet(mask.samplerStates, [&](uint32_t i) {
    const uint32_t slot = i / kSamplerStateCount, t = i % kSamplerStateCount;
    d.SetSamplerState(SamplerNumber(slot), SamplerState(t), state.samplerStates[slot][t]);
  });
  if (mask.view) d.SetTransform(kTsView, &state.view);
  if (mask.projection) d.SetTransform(kTsProjection, &state.projection);
  for (uint32_t i = 0; i < kMaxTextureStages; ++i)
    if (mask.textureTransforms[i]) d.SetTransform(TsTexture(i), &state.texture[i]);
  for (uint32_t i = 0; i < kMaxWorldMatrices; ++i)
    if (mask.world[i]) d.SetTransform(TsWorldMatrix(i), &state.world[i]);
  if (mask.material) d.SetMaterial(&state.material);
  // Walks the stored lights rather than the mask, so a masked light that was never stored is
  // passed over. Stored lights outside the mask are skipped unless the block covers all lights.
  for (const auto& [index, slot] : state.lights) {
    auto recorded = mask.lights.find(index);
    const bool withData = mask.allLights || (recorded != mask.lights.end() && recorded->second);
    if (!mask.allLights && recorded == mask.lights.end()) continue;
    // Properties go before the switch: Direct3D gives a light default properties if it is enabled
    // before being set.
    if (withData) d.SetLight(index, &slot.light);
    d.LightEnable(index, slot.enabled);
  }
  for (uint32_t i = 0; i < kMaxClipPlanes; ++i)
    if (mask.clipPlanes & (1u << i)) d.SetClipPlane(i, state.clipPlanes[i]);
  if (mask.viewport) d.SetViewport(&state.viewport);
  if (mask.scissor) d.SetScissorRect(&state.scissor);
  // Slots are turned back into API sampler numbers, and Self gives the public interface the setter
  // expects. A null texture is passed on too, which unbinds the slot.
  for (uint32_t slot = 0; slot < kSamplerSlots; ++slot)
    if (mask.textures & (1u << slot))
      d.SetTexture(SamplerNumber(slot), state.textures[slot] ? state.textures[slot]->Self() : nullptr);
  for (uint32_t i = 0; i < kMaxStreams; ++i) {
    if (mask.streams & (1u << i))
      d.SetStreamSource(i, state.streams[i].buffer, state.streams[i].offset, state.streams[i].stride);
    if (mask.streamFrequencies & (1u << i)) d.SetStreamSourceFreq(i, state.streams[i].frequency);
  }
  if (mask.indices) d.SetIndices(state.indices);
  if (mask.vertexInput) {
    // A held declaration takes precedence; the FVF code is used only when there is none.
    if (state.declaration) d.SetVertexDeclaration(state.declaration);
    else d.SetFVF(state.fvf);
  }
  if (mask.vertexShader) d.SetVertexShader(state.vertexShader);
  if (mask.pixelShader) d.SetPixelShader(state.pixelShader);
  // Constants go back in runs of consecutive registers.
  ForEachRun(mask.vsF, [&](uint32_t start, uint32_t n) { d.SetVertexShaderConstantF(start, state.constants.vsF[start], n); });
  // Registers 4, 5 and 6 go out as one call with start 4 and count 3. This relies on the constants
  // lying next to each other in the array, since only the address of the first is passed.
  ForEachRun(mask.psF, [&](uint32_t start, uint32_t n) { d.SetPixelShaderConstantF(start, state.constants.psF[start], n); });
  for (uint32_t i = 0; i < kShaderConstantsI; ++i) {
    if (mask.vsI & (1u << i)) d.SetVertexShaderConstantI(i, state.constants.vsI[i], 1);
    if (mask.psI & (1u << i)) d.SetPixelShaderConstantI(i, state.constants.psI[i], 1);
  }
  for (uint32_t i = 0; i < kShaderConstantsB; ++i) {
    if (mask.vsB & (1u << i)) d.SetVertexShaderConstantB(i, &state.constants.vsB[i], 1);
    if (mask.psB & (1u << i)) d.SetPixelShaderConstantB(i, &state.constants.psB[i], 1);
  }
  return kOk;
}

// ---- The device's side -----------------------------------------------------------------------

Result DeviceImpl::CreateStateBlock(StateBlockType type, StateBlock** block) {
  // Refused during recording, when Capture would fail as well. That is why its result needs no
  // check below.
  if (!block || type < kSbtAll || type > kSbtVertexState || recording_) return kInvalidCall;
  auto* created = new StateBlockImpl(this, MaskForType(type));
  // This is the caller's reference, taken before the block is filled and handed out.
  created->AddRef();
  created->Capture();
  *block = created;
  return kOk;
}

Result DeviceImpl::BeginStateBlock() {
  if (recording_) return kInvalidCall;
  // Starts with an empty mask, so the block covers nothing until states are recorded into it.
  recording_ = new StateBlockImpl(this, StateMask{});
  // The device keeps the block alive with an internal reference, as the application has no pointer
  // to it yet.
  recording_->AddInternalRef();
  return kOk;
}

Result DeviceImpl::EndStateBlock(StateBlock** block) {
  if (!block || !recording_) return kInvalidCall;
  StateBlockImpl* recorded = recording_;
  // Ends the recording, so that Capture and Apply are accepted again.
  recording_ = nullptr;
  // The caller's reference is added before the internal one is dropped; the other way round the
  // block could be destroyed in between.
  recorded->AddRef();
  recorded->ReleaseInternalRef();
  *block = recorded;
  return kOk;
}

}  // namespace platform::gfx
