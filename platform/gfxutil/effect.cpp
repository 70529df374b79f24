// Effect creation (pre-pass, then one compile per pass shader), parameter values, and the
// begin / pass / end sequence that hands them to the device.
#include "platform/gfxutil/effect.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <strings.h>

#include "platform/gfxutil/effect_prepass.h"
#include "platform/gfxutil/effect_translate.h"
#include "platform/gfxutil/shader_assembly.h"

namespace platform::gfxutil {

// Names compare without regard to case and the first match wins. The pointer goes into the
// annotations container, so it lasts only while that stays unchanged.
const EffectAnnotation* EffectParameter::Annotation(const std::string& wanted) const {
  for (const EffectAnnotation& a : annotations)
    if (strcasecmp(a.name.c_str(), wanted.c_str()) == 0) return &a;
  return nullptr;
}

namespace {

// Pass states the device takes as render states.
bool RenderStateByName(const std::string& name, gfx::RenderState* state) {
  static const struct { const char* name; uint32_t state; } kStates[] = {
      {"ZEnable", 7},         {"FillMode", 8},        {"ZWriteEnable", 14},   {"AlphaTestEnable", 15},
      {"SrcBlend", 19},       {"DestBlend", 20},      {"CullMode", 22},       {"ZFunc", 23},
      {"AlphaRef", 24},       {"AlphaFunc", 25},      {"AlphaBlendEnable", 27}, {"FogEnable", 28},
      {"SpecularEnable", 29}, {"StencilEnable", 52},  {"StencilFail", 53},    {"StencilZFail", 54},
      {"StencilPass", 55},    {"StencilFunc", 56},    {"StencilRef", 57},     {"StencilMask", 58},
      {"StencilWriteMask", 59}, {"Lighting", 137},    {"ColorWriteEnable", 168}, {"BlendOp", 171},
  };
  // The comma expression stores the state and then returns true. Without a match *state is left
  // alone, and callers skip that pass state.
  for (const auto& s : kStates)
    if (strcasecmp(name.c_str(), s.name) == 0) return *state = gfx::RenderState(s.state), true;
  return false;
}

// One table serves the values of all states, so a word gives the same number wherever it stands:
// "none" is 1 and "false" is 0. A new word must not clash with a different meaning already listed,
// as the first match wins.
uint32_t PassStateValue(const std::string& value) {
  static const struct { const char* name; uint32_t value; } kValues[] = {
      {"true", 1}, {"false", 0}, {"none", 1}, {"cw", 2}, {"ccw", 3}, {"zero", 1}, {"one", 2}, {"srccolor", 3},
      {"invsrccolor", 4}, {"srcalpha", 5}, {"invsrcalpha", 6}, {"destalpha", 7}, {"invdestalpha", 8},
      {"destcolor", 9}, {"invdestcolor", 10}, {"solid", 3}, {"wireframe", 2}, {"point", 1}, {"never", 1},
      {"less", 2}, {"equal", 3}, {"lessequal", 4}, {"greater", 5}, {"notequal", 6}, {"greaterequal", 7},
      {"always", 8}, {"add", 1}, {"subtract", 2}, {"revsubtract", 3}, {"keep", 1}, {"replace", 3},
      {"incrsat", 4}, {"decrsat", 5}, {"invert", 6}, {"incr", 7}, {"decr", 8},
  };
  for (const auto& v : kValues)
    if (strcasecmp(value.c_str(), v.name) == 0) return v.value;
  // Base 0 takes the radix from the prefix: "0x0F" is 15 and "010" is octal, 8. Text that is
  // neither a listed word nor a number becomes 0.
  return uint32_t(std::strtoul(value.c_str(), nullptr, 0));
}

// Both range tests rely on the enum keeping its texture types, and its sampler types, next to each
// other.
bool IsTextureType(ParameterType t) { return t >= kTypeTexture && t <= kTypeTextureCube; }
bool IsSamplerType(ParameterType t) { return t >= kTypeSampler && t <= kTypeSamplerCube; }

}  // namespace

// Turns a pass's shader sources into device shaders. On failure a shader already created stays in
// the pass; the pass belongs to the effect, whose destructor releases it. errors must not be null
// here, which Create takes care of.
struct EffectBuilder {
  // Compiles the stages given as assembly text and skips those with none, so a pass without
  // assembly succeeds at once.
  static bool CompileAssembly(Effect& effect, EffectPass& pass, std::string* errors) {
    if (!pass.vertexAssembly.empty()) {
      AssembledShader vs;
      if (!AssembleShader(pass.vertexAssembly, "vertex shader", &vs, errors)) return false;
      if (effect.device_->CreateVertexShaderFromGlsl(vs.glsl.c_str(), &pass.vertexShader) != gfx::kOk) {
        *errors += std::string("vertex shader: ") + effect.device_->LastShaderLog() + "\n";
        return false;
      }
      pass.inputSemantics = vs.inputSemantics;
    }
    if (!pass.pixelAssembly.empty()) {
      AssembledShader ps;
      if (!AssembleShader(pass.pixelAssembly, "pixel shader", &ps, errors)) return false;
      if (effect.device_->CreatePixelShaderFromGlsl(ps.glsl.c_str(), &pass.pixelShader) != gfx::kOk) {
        *errors += std::string("pixel shader: ") + effect.device_->LastShaderLog() + "\n";
        return false;
      }
    }
    return true;
  }

  // Assembly goes first, then the HLSL entry points. Both stages are translated from the same
  // source text and with the same samplerStages.
  static bool CompilePass(Effect& effect, const std::string& hlsl, EffectPass& pass, std::string* errors) {
    if (!CompileAssembly(effect, pass, errors)) return false;
    if (!pass.vertexEntry.empty()) {
      TranslatedShader vs;
      if (!TranslateHlsl(hlsl, ShaderStage::kVertex, pass.vertexEntry, pass.samplerStages, &vs, errors)) return false;
      if (effect.device_->CreateVertexShaderFromGlsl(vs.glsl.c_str(), &pass.vertexShader) != gfx::kOk) {
        *errors += std::string("vertex shader ") + pass.vertexEntry + ": " + effect.device_->LastShaderLog() + "\n";
        return false;
      }
      pass.inputSemantics = vs.inputSemantics;
      // Kept for UploadConstants: where each constant starts, in bytes, and how many four-float
      // registers the shader's block has. CompileAssembly sets neither of them.
      pass.vertexOffsets = vs.constantOffsets;
      pass.vertexRegisters = vs.constantRegisters;
    }
    if (!pass.pixelEntry.empty()) {
      TranslatedShader ps;
      if (!TranslateHlsl(hlsl, ShaderStage::kPixel, pass.pixelEntry, pass.samplerStages, &ps, errors)) return false;
      if (effect.device_->CreatePixelShaderFromGlsl(ps.glsl.c_str(), &pass.pixelShader) != gfx::kOk) {
        *errors += std::string("pixel shader ") + pass.pixelEntry + ": " + effect.device_->LastShaderLog() + "\n";
        return false;
      }
      pass.pixelOffsets = ps.constantOffsets;
      pass.pixelRegisters = ps.constantRegisters;
    }
    return true;
  }
};

// Returns null on failure, with the reasons appended to errors if the caller passed one. A null
// device fails without a message.
std::unique_ptr<Effect> Effect::Create(gfx::Device* device, const std::string& text, const std::string& name,
                                       std::string* errors) {
  std::string ignored;
  // From here on errors can be written without a null test.
  if (!errors) errors = &ignored;
  if (!device) return nullptr;
  PrepassResult pre;
  if (!RunEffectPrepass(text, name, &pre, errors)) return nullptr;
  // From this point the effect owns what is compiled, so an early return destroys it together with
  // the shaders made so far.
  std::unique_ptr<Effect> effect(new Effect());
  effect->device_ = device;
  effect->parameters_ = std::move(pre.parameters);
  effect->techniques_ = std::move(pre.techniques);
  effect->functions_ = pre.functions;
  // Every pass shader compiles now; one that does not refuses the whole effect.
  for (EffectTechnique& technique : effect->techniques_) {
    for (EffectPass& pass : technique.passes) {
      // Messages are collected per pass so the effect's name can go in front; those of a pass that
      // compiles are dropped.
      std::string messages;
      if (!EffectBuilder::CompilePass(*effect, pre.hlsl, pass, &messages)) {
        *errors += name + ": " + messages;
        return nullptr;
      }
    }
    // A failed compile has already returned, so only a technique without passes ends up invalid.
    technique.valid = !technique.passes.empty();
  }
  // Starts with the first valid technique. If there is none this is -1, and Begin refuses until
  // SetTechnique picks one.
  effect->technique_ = effect->FindNextValidTechnique(-1);
  return effect;
}

// Opened in binary so the text arrives unaltered. The path also serves as the effect's name in
// messages.
std::unique_ptr<Effect> Effect::CreateFromFile(gfx::Device* device, const std::string& path, std::string* errors) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (errors) *errors += path + ": error X3501: cannot open the file\n";
    return nullptr;
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return Create(device, text, path, errors);
}

// An effect destroyed between Begin and End first puts the device state back, so the device must
// still exist. That comes before the releases, so the pass shaders are replaced on the device
// before the effect gives up its references.
Effect::~Effect() {
  if (begun_) End();
  for (EffectParameter& p : parameters_)
    if (p.texture) p.texture->Release();
  for (EffectTechnique& t : techniques_)
    for (EffectPass& pass : t.passes) {
      if (pass.vertexShader) pass.vertexShader->Release();
      if (pass.pixelShader) pass.pixelShader->Release();
    }
}

EffectDesc Effect::GetDesc() const {
  return {"korvex effect compiler", uint32_t(parameters_.size()), uint32_t(techniques_.size()), functions_};
}

// An index out of range gives null, so a -1 from the lookups below can be passed straight in.
const EffectParameter* Effect::Parameter(int index) const {
  return index >= 0 && index < int(parameters_.size()) ? &parameters_[size_t(index)] : nullptr;
}

// Matches case exactly, unlike the semantic lookup, and returns the first hit or -1.
int Effect::ParameterByName(const std::string& name) const {
  for (size_t i = 0; i < parameters_.size(); ++i)
    if (parameters_[i].name == name) return int(i);
  return -1;
}

// Parameters without a semantic are passed over, so searching for an empty string finds nothing.
int Effect::ParameterBySemantic(const std::string& semantic) const {
  for (size_t i = 0; i < parameters_.size(); ++i)
    if (!parameters_[i].semantic.empty() && strcasecmp(parameters_[i].semantic.c_str(), semantic.c_str()) == 0)
      return int(i);
  return -1;
}

const EffectTechnique* Effect::Technique(int index) const {
  return index >= 0 && index < int(techniques_.size()) ? &techniques_[size_t(index)] : nullptr;
}

int Effect::TechniqueByName(const std::string& name) const {
  for (size_t i = 0; i < techniques_.size(); ++i)
    if (techniques_[i].name == name) return int(i);
  return -1;
}

// Feed the last result back in to walk the valid techniques: -1 starts at index 0, 2 continues at
// 3. It does not wrap round, and -1 marks the end.
int Effect::FindNextValidTechnique(int after) const {
  for (int i = std::max(after + 1, 0); i < int(techniques_.size()); ++i)
    if (techniques_[size_t(i)].valid) return i;
  return -1;
}

// Refused between Begin and End, because pass_ is an index into the current technique and the
// saved state was gathered from its passes. Only the index is checked here, not the technique's
// valid flag.
bool Effect::SetTechnique(int index) {
  if (!Technique(index) || begun_) return false;
  technique_ = index;
  return true;
}

// ---- Values ----------------------------------------------------------------------------------

bool Effect::SetBool(int parameter, bool value) {
  // Values of every numeric type are kept as floats, so a bool is stored as 1 or 0.
  const float v = value ? 1.0f : 0.0f;
  return SetFloatArray(parameter, &v, 1);
}

bool Effect::SetInt(int parameter, int value) {
  // A float holds whole numbers exactly up to 16777216; larger ones may be rounded.
  const float v = float(value);
  return SetFloatArray(parameter, &v, 1);
}

bool Effect::SetFloat(int parameter, float value) { return SetFloatArray(parameter, &value, 1); }

bool Effect::SetVector(int parameter, const float value[4]) {
  const EffectParameter* p = Parameter(parameter);
  // The cap of 4 below matters for arrays: a float4 array of 3 holds 12 values, but the source has
  // only four to read, so just the first element changes.
  if (!p || p->cls == kClassObject || p->cls == kClassStruct) return false;
  // A vector fills as many components as the parameter has (a float3 takes x, y, z).
  return SetFloatArray(parameter, value, std::min<uint32_t>(4, uint32_t(p->values.size())));
}

bool Effect::SetMatrix(int parameter, const float value[16]) { return SetMatrixArray(parameter, value, 1); }

bool Effect::SetMatrixArray(int parameter, const float* values, uint32_t count) {
  if (parameter < 0 || parameter >= int(parameters_.size()) || !values) return false;
  EffectParameter& p = parameters_[size_t(parameter)];
  if (p.cls != kClassMatrixRows && p.cls != kClassMatrixColumns) return false;
  // A non-array has elements 0 and counts as one matrix; surplus matrices are ignored. Values are
  // kept row by row whatever the class, and UploadConstants does any transposing. For a parameter
  // of 4 rows and 3 columns, matrix 1, row 2, column 1 is read from values[25] and stored at (1 *
  // 4 + 2) * 3 + 1 = 19.
  count = std::min(count, std::max(1u, p.elements));
  // Each 4x4 source matrix gives its top-left rows x columns.
  for (uint32_t m = 0; m < count; ++m)
    for (uint32_t r = 0; r < p.rows; ++r)
      for (uint32_t c = 0; c < p.columns; ++c)
        p.values[(m * p.rows + r) * p.columns + c] = values[m * 16 + r * 4 + c];
  return true;
}

// Elements are packed without register padding: a float3 array of 2 takes 6 floats, not 8. Surplus
// input is ignored, and a short input leaves the remaining values as they were.
bool Effect::SetFloatArray(int parameter, const float* values, uint32_t count) {
  if (parameter < 0 || parameter >= int(parameters_.size()) || !values) return false;
  EffectParameter& p = parameters_[size_t(parameter)];
  if (p.cls == kClassObject || p.cls == kClassStruct) return false;
  std::copy(values, values + std::min<size_t>(count, p.values.size()), p.values.begin());
  return true;
}

// Copies the same packed order SetFloatArray takes. When count exceeds what the parameter holds,
// the rest of the caller's buffer is not written, yet the result is still true.
bool Effect::GetFloatArray(int parameter, float* values, uint32_t count) const {
  const EffectParameter* p = Parameter(parameter);
  if (!p || !values || p->cls == kClassObject) return false;
  std::copy(p->values.begin(), p->values.begin() + std::min<size_t>(count, p->values.size()), values);
  return true;
}

bool Effect::SetTexture(int parameter, gfx::BaseTexture* texture) {
  if (parameter < 0 || parameter >= int(parameters_.size())) return false;
  EffectParameter& p = parameters_[size_t(parameter)];
  if (!IsTextureType(p.type) && !IsSamplerType(p.type)) return false;
  // The new reference is taken before the old one is dropped, so setting the texture already held
  // cannot destroy it. Null clears the parameter.
  if (texture) texture->AddRef();
  if (p.texture) p.texture->Release();
  p.texture = texture;
  return true;
}

// ---- Drawing ---------------------------------------------------------------------------------

void Effect::SaveDeviceState(const EffectTechnique& technique, uint32_t flags) {
  saved_ = SavedState{};
  if (flags & kEffectDoNotSaveState) return;
  // All passes are covered at once, before any of them changes the device, because the state is
  // put back in End and not between passes.
  for (const EffectPass& pass : technique.passes) {
    for (const EffectPassState& s : pass.states) {
      gfx::RenderState state{};
      if (!RenderStateByName(s.name, &state)) continue;
      bool known = false;
      for (const auto& kept : saved_.renderStates) known = known || kept.first == state;
      uint32_t value = 0;
      // A state the device cannot report is left out, so End will not write a made-up value for
      // it.
      if (!known && gfx::Succeeded(device_->GetRenderState(state, &value))) saved_.renderStates.push_back({state, value});
    }
    for (const auto& [name, stage] : pass.samplerStages) {
      const uint32_t unit = uint32_t(stage);
      bool known = false;
      for (const auto& kept : saved_.textures) known = known || kept.first == unit;
      if (known) continue;
      gfx::BaseTexture* texture = nullptr;
      // The reference handed back is kept in saved_ until RestoreDeviceState releases it. An empty
      // unit is saved as null and emptied again later.
      device_->GetTexture(unit, &texture);
      saved_.textures.push_back({unit, texture});
      const int index = ParameterByName(name);
      // The texture above is saved even when sampler states are not wanted.
      if (index < 0 || (flags & kEffectDoNotSaveSamplerState)) continue;
      for (const auto& [state, ignored] : parameters_[size_t(index)].samplerStates) {
        uint32_t value = 0;
        if (gfx::Succeeded(device_->GetSamplerState(unit, state, &value))) saved_.samplerStates.push_back({unit, state, value});
      }
    }
  }
  if (!(flags & kEffectDoNotSaveShaderState)) {
    saved_.shaders = true;
    device_->GetVertexShader(&saved_.vertexShader);
    device_->GetPixelShader(&saved_.pixelShader);
  }
}

void Effect::RestoreDeviceState() {
  for (const auto& [state, value] : saved_.renderStates) device_->SetRenderState(state, value);
  // Sampler states go back in reverse, so a state saved twice ends at its first value.
  for (auto it = saved_.samplerStates.rbegin(); it != saved_.samplerStates.rend(); ++it)
    device_->SetSamplerState(std::get<0>(*it), std::get<1>(*it), std::get<2>(*it));
  for (const auto& [stage, texture] : saved_.textures) {
    // Bound first and released after, so the saved reference keeps the texture alive until the
    // device has it again.
    device_->SetTexture(stage, texture);
    if (texture) texture->Release();
  }
  if (saved_.shaders) {
    device_->SetVertexShader(saved_.vertexShader);
    device_->SetPixelShader(saved_.pixelShader);
    if (saved_.vertexShader) saved_.vertexShader->Release();
    if (saved_.pixelShader) saved_.pixelShader->Release();
  } else {
    // With no saved shaders the pass's own are unbound, so they do not stay current after End.
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
  }
  // The references were just released, so the pointers must not be kept for a second restore.
  saved_ = SavedState{};
}

// Opens the begin / pass / end sequence: it saves state and reports the pass count, but binds
// nothing until BeginPass. Fails if already begun or if no technique is selected.
bool Effect::Begin(uint32_t* passes, uint32_t flags) {
  const EffectTechnique* t = Technique(technique_);
  if (!t || begun_) return false;
  begun_ = true;
  SaveDeviceState(*t, flags);
  if (passes) *passes = uint32_t(t->passes.size());
  return true;
}

// Constants reach the device by two routes: blocks laid out by the offsets from translation, then
// the registers named by the pass's states. The second runs later and so wins where the ranges
// overlap.
void Effect::UploadConstants(const EffectPass& pass) {
  auto fill = [&](const std::map<std::string, unsigned>& offsets, int registers, bool vertex) {
    if (registers <= 0) return;
    // The whole block is rebuilt from zero on each call, so registers no parameter fills are sent
    // as 0.
    std::vector<float> file(size_t(registers) * 4, 0.0f);
    for (const EffectParameter& p : parameters_) {
      auto found = offsets.find(p.name);
      if (found == offsets.end() || p.values.empty()) continue;
      // An offset of 20 bytes is float 5, the second component of register 1.
      const size_t base = found->second / 4;  // in floats
      const uint32_t elements = std::max(1u, p.elements);
      // Drops what falls beyond the shader's registers, such as the tail of an array longer than
      // the block.
      auto put = [&](size_t at, float v) {
        if (at < file.size()) file[at] = v;
      };
      for (uint32_t e = 0; e < elements; ++e) {
        const float* v = p.values.data() + size_t(e) * p.rows * p.columns;
        if (p.cls == kClassMatrixColumns) {  // a register per column: the matrix transposed
          // A 4-row, 3-column matrix takes 3 registers, so array element 1 starts 12 floats after
          // base. Its value at row 2, column 1 goes to start + 1 * 4 + 2.
          const size_t start = base + size_t(e) * p.columns * 4;
          for (uint32_t c = 0; c < p.columns; ++c)
            for (uint32_t r = 0; r < p.rows; ++r) put(start + c * 4 + r, v[r * p.columns + c]);
        } else if (p.cls == kClassMatrixRows) {  // a register per row
          const size_t start = base + size_t(e) * p.rows * 4;
          for (uint32_t r = 0; r < p.rows; ++r)
            for (uint32_t c = 0; c < p.columns; ++c) put(start + r * 4 + c, v[r * p.columns + c]);
        } else {  // scalars and vectors; array elements a register each
          // Array elements start on register boundaries although their source values are packed.
          // Unused components are not written, so another parameter sharing the register keeps its
          // value.
          const size_t start = base + size_t(e) * (p.elements ? 4 : 0);
          for (uint32_t c = 0; c < p.columns; ++c) put(start + c, v[c]);
        }
      }
    }
    if (vertex) device_->SetVertexShaderConstantF(0, file.data(), uint32_t(registers));
    else device_->SetPixelShaderConstantF(0, file.data(), uint32_t(registers));
  };
  fill(pass.vertexOffsets, pass.vertexRegisters, true);
  fill(pass.pixelOffsets, pass.pixelRegisters, false);
  // Registers the pass's states bind: a matrix a register per column (as its shaders read it
  // with row vectors) unless declared row_major, vectors and scalars a register each.
  for (const EffectPass::ConstantBinding& b : pass.constantBindings) {
    const int index = ParameterByName(b.parameter);
    if (index < 0) continue;
    const EffectParameter& p = parameters_[size_t(index)];
    if (p.values.empty()) continue;
    std::vector<float> registers;
    const uint32_t elements = std::max(1u, p.elements);
    for (uint32_t e = 0; e < elements; ++e) {
      const float* v = p.values.data() + size_t(e) * p.rows * p.columns;
      if (p.cls == kClassMatrixColumns || p.cls == kClassMatrixRows) {
        const bool byColumn = p.cls == kClassMatrixColumns;
        const uint32_t count = byColumn ? p.columns : p.rows;
        for (uint32_t r = 0; r < count; ++r)
          for (uint32_t c = 0; c < 4; ++c) {
            // r counts registers and c components; by column they swap roles. Positions outside
            // the matrix become 0, so a 3x3 gives three registers whose fourth component is 0.
            const uint32_t row = byColumn ? c : r, column = byColumn ? r : c;
            registers.push_back(row < p.rows && column < p.columns ? v[row * p.columns + column] : 0.0f);
          }
      } else {
        for (uint32_t c = 0; c < 4; ++c) registers.push_back(c < p.columns ? v[c] : 0.0f);
      }
    }
    uint32_t count = uint32_t(registers.size() / 4);
    // A count of 0 sets no limit, and a larger one than the parameter fills is cut to what exists.
    // Two 4x4 matrices make 8 registers; a count of 3 sends the first 3.
    if (b.count > 0 && b.count < count) count = b.count;
    if (b.vertex) device_->SetVertexShaderConstantF(b.start, registers.data(), count);
    else device_->SetPixelShaderConstantF(b.start, registers.data(), count);
  }
}

// Needs Begin first and the previous pass closed by EndPass.
bool Effect::BeginPass(uint32_t index) {
  const EffectTechnique* t = Technique(technique_);
  if (!begun_ || !t || index >= t->passes.size() || pass_ >= 0) return false;
  // Set before CommitChanges, which finds the pass through it.
  pass_ = int(index);
  const EffectPass& pass = t->passes[index];
  device_->SetVertexShader(pass.vertexShader);
  device_->SetPixelShader(pass.pixelShader);
  for (const EffectPassState& s : pass.states) {
    gfx::RenderState state{};
    // These stay set until End, so a later pass that does not name a state inherits it from the
    // earlier one.
    if (RenderStateByName(s.name, &state)) device_->SetRenderState(state, PassStateValue(s.value));
  }
  return CommitChanges();
}

// BeginPass ends with this; call it again after changing parameters inside a pass, since the
// setters only store values and do not touch the device.
bool Effect::CommitChanges() {
  const EffectTechnique* t = Technique(technique_);
  if (!t || pass_ < 0) return false;
  const EffectPass& pass = t->passes[size_t(pass_)];
  // Samplers: the texture set on the sampler, else the one its sampler_state names.
  for (const auto& [name, stage] : pass.samplerStages) {
    const int index = ParameterByName(name);
    if (index < 0) continue;
    const EffectParameter& sampler = parameters_[size_t(index)];
    gfx::BaseTexture* texture = sampler.texture;
    // The fallback is looked up on each commit, so a texture newly set on the named parameter is
    // picked up. If neither has one, null is bound and clears the unit.
    if (!texture && !sampler.samplerTexture.empty()) {
      const int named = ParameterByName(sampler.samplerTexture);
      if (named >= 0) texture = parameters_[size_t(named)].texture;
    }
    device_->SetTexture(uint32_t(stage), texture);
    for (const auto& [state, value] : sampler.samplerStates) device_->SetSamplerState(uint32_t(stage), state, value);
  }
  UploadConstants(pass);
  return true;
}

// Only marks the pass closed; shaders, textures and states stay on the device until the next pass
// or End.
bool Effect::EndPass() {
  if (pass_ < 0) return false;
  pass_ = -1;
  return true;
}

bool Effect::End() {
  if (!begun_) return false;
  // A pass left open is closed here, so the next Begin starts with none active.
  if (pass_ >= 0) EndPass();
  begun_ = false;
  RestoreDeviceState();
  return true;
}

}  // namespace platform::gfxutil
