// The device's shadow of the whole Direct3D 9 state, with Direct3D's defaults. Every Get is
// answered from it, state blocks copy parts of it, and draws apply it to GL. Internal to the device.
#pragma once
#include <bitset>
#include <cstdint>
#include <map>

#include "platform/gfx/device.h"

namespace platform::gfx {

class TextureCommon;
class VertexBufferImpl;
class IndexBufferImpl;
class VertexDeclarationImpl;
class VertexShaderImpl;
class PixelShaderImpl;

// Sampler slots: 0-15 for pixel stages, then the displacement-map sampler (256) and the four
// vertex-texture samplers (257-260).
constexpr uint32_t kSamplerSlots = 21;
constexpr uint32_t kDisplacementSampler = 256;
// Slot of a Direct3D sampler number; kSamplerSlots when out of range.
inline uint32_t SamplerSlot(uint32_t sampler) {
  if (sampler < kMaxSamplers) return sampler;
  if (sampler >= kDisplacementSampler && sampler <= kDisplacementSampler + 4)
    return kMaxSamplers + (sampler - kDisplacementSampler);
  return kSamplerSlots;
}

constexpr uint32_t kMaxStreams = 16;
constexpr uint32_t kMaxWorldMatrices = 256;
constexpr uint32_t kMaxClipPlanes = 6;
constexpr uint32_t kVertexShaderConstantsF = 256;
constexpr uint32_t kPixelShaderConstantsF = 224;
constexpr uint32_t kShaderConstantsI = 16;
constexpr uint32_t kShaderConstantsB = 16;

struct LightSlot {
  Light light;
  bool enabled = false;
};

struct StreamSource {
  VertexBufferImpl* buffer = nullptr;
  uint32_t offset = 0, stride = 0;
  uint32_t frequency = 1;
};

struct ShaderConstants {
  float vsF[kVertexShaderConstantsF][4];
  int32_t vsI[kShaderConstantsI][4];
  int32_t vsB[kShaderConstantsB];
  float psF[kPixelShaderConstantsF][4];
  int32_t psI[kShaderConstantsI][4];
  int32_t psB[kShaderConstantsB];
};

struct DeviceState {
  uint32_t renderStates[kRenderStateCount];
  uint32_t stageStates[kMaxTextureStages][kTextureStageStateCount];
  uint32_t samplerStates[kSamplerSlots][kSamplerStateCount];
  Matrix view, projection;
  Matrix texture[kMaxTextureStages];
  Matrix world[kMaxWorldMatrices];
  Material material;
  std::map<uint32_t, LightSlot> lights;  // sparse: any index may be used
  float clipPlanes[kMaxClipPlanes][4];
  Viewport viewport;
  Rect scissor;
  // Bindings (the device holds an internal reference on each).
  TextureCommon* textures[kSamplerSlots];
  StreamSource streams[kMaxStreams];
  IndexBufferImpl* indices;
  VertexDeclarationImpl* declaration;
  uint32_t fvf;
  VertexShaderImpl* vertexShader;
  PixelShaderImpl* pixelShader;
  ShaderConstants constants;
};

// Direct3D 9's defaults for every table; zEnable follows the automatic depth-stencil request.
void ResetToDefaults(DeviceState& state, bool zEnable);
uint32_t DefaultRenderState(uint32_t state, bool zEnable);
Matrix IdentityMatrix();
inline uint32_t FloatBits(float f) {
  uint32_t u;
  __builtin_memcpy(&u, &f, 4);
  return u;
}
inline float BitsFloat(uint32_t u) {
  float f;
  __builtin_memcpy(&f, &u, 4);
  return f;
}

// Which parts of the state a state block holds.
struct StateMask {
  std::bitset<kRenderStateCount> renderStates;
  std::bitset<kMaxTextureStages * kTextureStageStateCount> stageStates;
  std::bitset<kSamplerSlots * kSamplerStateCount> samplerStates;
  bool view = false, projection = false;
  std::bitset<kMaxTextureStages> textureTransforms;
  std::bitset<kMaxWorldMatrices> world;
  bool material = false;
  bool allLights = false;  // every light existing at capture time
  std::map<uint32_t, bool> lights;  // recorded lights: true = data and enable, false = enable only
  uint32_t clipPlanes = 0;
  bool viewport = false, scissor = false;
  uint32_t textures = 0;  // sampler slots
  uint32_t streams = 0, streamFrequencies = 0;
  bool indices = false, vertexInput = false;  // vertexInput: declaration and FVF
  bool vertexShader = false, pixelShader = false;
  std::bitset<kVertexShaderConstantsF> vsF;
  std::bitset<kPixelShaderConstantsF> psF;
  uint32_t vsI = 0, vsB = 0, psI = 0, psB = 0;
};

// The parts Direct3D puts in the three kinds of state block.
StateMask MaskForType(StateBlockType type);

}  // namespace platform::gfx
