// Effects: an .fx text of parameters, techniques and passes, compiled for the device. The
// parameters keep their values here and are written to the constant registers, textures and
// sampler states of each pass when it begins (or on CommitChanges).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gfx/device.h"

namespace platform::gfxutil {

// Class and type codes of parameters (the numbering effect callers test against).
enum ParameterClass : uint32_t {
  kClassScalar = 0, kClassVector = 1, kClassMatrixRows = 2, kClassMatrixColumns = 3, kClassObject = 4, kClassStruct = 5,
};
enum ParameterType : uint32_t {
  kTypeVoid = 0, kTypeBool = 1, kTypeInt = 2, kTypeFloat = 3, kTypeString = 4, kTypeTexture = 5, kTypeTexture1D = 6,
  kTypeTexture2D = 7, kTypeTexture3D = 8, kTypeTextureCube = 9, kTypeSampler = 10, kTypeSampler1D = 11,
  kTypeSampler2D = 12, kTypeSampler3D = 13, kTypeSamplerCube = 14, kTypePixelShader = 15, kTypeVertexShader = 16,
};

// Compile flag of the object module's effects; accepted and otherwise without meaning here.
constexpr uint32_t kEffectCompileFlagDefault = 0x10000;
// Begin flags: without them End puts back the device state the passes change.
constexpr uint32_t kEffectDoNotSaveState = 1, kEffectDoNotSaveShaderState = 2, kEffectDoNotSaveSamplerState = 4;

struct EffectAnnotation {
  std::string type, name;
  std::string text;             // string value
  std::vector<float> numbers;   // numeric values
};

struct EffectParameter {
  std::string name, semantic;
  ParameterClass cls = kClassScalar;
  ParameterType type = kTypeFloat;
  uint32_t rows = 1, columns = 1, elements = 0;  // elements 0 = not an array
  bool rowMajor = false;                          // declared row_major: registers hold rows
  std::vector<EffectAnnotation> annotations;
  std::vector<float> values;                      // rows*columns per element, row after row
  std::string text;                               // string parameters
  gfx::BaseTexture* texture = nullptr;            // texture and sampler parameters (a reference held)
  std::string samplerTexture;                     // sampler_state's Texture = <name>
  std::vector<std::pair<gfx::SamplerState, uint32_t>> samplerStates;

  const EffectAnnotation* Annotation(const std::string& name) const;  // without case
};

struct EffectPassState {
  std::string name;
  uint32_t index = 0;
  std::string value;
};

struct EffectPass {
  std::string name;
  std::vector<EffectAnnotation> annotations;
  std::vector<EffectPassState> states;
  std::string vertexEntry, pixelEntry;
  gfx::VertexShader* vertexShader = nullptr;
  gfx::PixelShader* pixelShader = nullptr;
  std::vector<std::string> inputSemantics;          // of the vertex shader
  std::map<std::string, int> samplerStages;          // sampler parameter -> stage
  std::map<std::string, unsigned> vertexOffsets, pixelOffsets;  // parameter -> byte offset
  int vertexRegisters = 0, pixelRegisters = 0;
  // Assembly shaders written in the pass ("VertexShader = asm { ... }") and the parameters its
  // states bind to constant registers ("VertexShaderConstant4[0] = <Matrix>").
  std::string vertexAssembly, pixelAssembly;
  struct ConstantBinding {
    bool vertex = true;
    uint32_t start = 0, count = 0;  // count 0: as many registers as the parameter fills
    std::string parameter;
  };
  std::vector<ConstantBinding> constantBindings;
};

struct EffectTechnique {
  std::string name;
  std::vector<EffectAnnotation> annotations;
  std::vector<EffectPass> passes;
  bool valid = false;
};

struct EffectDesc {
  std::string creator;
  uint32_t parameters = 0, techniques = 0, functions = 0;
};

class Effect {
 public:
  // Compiles `text`; false with the messages in `errors` ("name(line): error: text" lines).
  static std::unique_ptr<Effect> Create(gfx::Device* device, const std::string& text, const std::string& name,
                                        std::string* errors);
  static std::unique_ptr<Effect> CreateFromFile(gfx::Device* device, const std::string& path, std::string* errors);
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  EffectDesc GetDesc() const;
  // Parameters and techniques by index; -1 when the name is unknown.
  int ParameterCount() const { return int(parameters_.size()); }
  const EffectParameter* Parameter(int index) const;
  int ParameterByName(const std::string& name) const;
  int ParameterBySemantic(const std::string& semantic) const;  // without case
  int TechniqueCount() const { return int(techniques_.size()); }
  const EffectTechnique* Technique(int index) const;
  int TechniqueByName(const std::string& name) const;
  // First valid technique after `after` (-1 = from the start); -1 when none.
  int FindNextValidTechnique(int after) const;
  bool SetTechnique(int index);
  int CurrentTechnique() const { return technique_; }

  // Setters refuse unknown parameters and values of the wrong kind (false, nothing changed).
  bool SetBool(int parameter, bool value);
  bool SetInt(int parameter, int value);
  bool SetFloat(int parameter, float value);
  bool SetVector(int parameter, const float value[4]);
  bool SetMatrix(int parameter, const float value[16]);  // row after row, as the maths module keeps them
  bool SetMatrixArray(int parameter, const float* values, uint32_t count);
  bool SetFloatArray(int parameter, const float* values, uint32_t count);
  bool SetTexture(int parameter, gfx::BaseTexture* texture);
  bool GetFloatArray(int parameter, float* values, uint32_t count) const;

  // Drawing: Begin gives the pass count of the current technique and, unless the flags say
  // otherwise, keeps the device state its passes change (render states, the samplers' textures
  // and states, the shaders) for End to put back; each BeginPass sets its shaders, states,
  // textures and constants; CommitChanges re-sends values set inside a pass.
  bool Begin(uint32_t* passes, uint32_t flags);
  bool BeginPass(uint32_t pass);
  bool CommitChanges();
  bool EndPass();
  bool End();

 private:
  Effect() = default;
  void UploadConstants(const EffectPass& pass);
  void SaveDeviceState(const EffectTechnique& technique, uint32_t flags);
  void RestoreDeviceState();

  struct SavedState {
    std::vector<std::pair<gfx::RenderState, uint32_t>> renderStates;
    std::vector<std::pair<uint32_t, gfx::BaseTexture*>> textures;  // a reference held each
    std::vector<std::tuple<uint32_t, gfx::SamplerState, uint32_t>> samplerStates;
    bool shaders = false;
    gfx::VertexShader* vertexShader = nullptr;  // references held
    gfx::PixelShader* pixelShader = nullptr;
  };
  SavedState saved_;

  gfx::Device* device_ = nullptr;
  std::vector<EffectParameter> parameters_;
  std::vector<EffectTechnique> techniques_;
  uint32_t functions_ = 0;
  int technique_ = -1;
  bool begun_ = false;
  int pass_ = -1;

  friend struct EffectBuilder;
};

}  // namespace platform::gfxutil
