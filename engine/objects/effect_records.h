// Effects loaded from .fx files: the record behind each entry of the numbered effect table and
// behind meshes drawn with an effect. Loading tries the file as given, then the data folder's
// effects folder, then its media folder; the compiler's messages of a failed load are kept in
// g_EffectErrorText for the error checklist.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/special_effect.h"
#include "platform/gfxutil/effect.h"

namespace engine::objects {

class cExternalEffect : public cSpecialEffect {
 public:
  ~cExternalEffect() override = default;
  // False when no try compiled; Compiled stays null then.
  bool Load(const char* file, int loadXFile, int loadTextures);

  std::unique_ptr<platform::gfxutil::Effect> Compiled;
  char File[256] = {};
  uint8_t Transpose = 0;
  int32_t KeepMesh = 0;
  uint8_t TexturesLoaded = 0;
};

// The table entry's effect when it is compiled, else null (no error raised).
cExternalEffect* TableEffect(int32_t number);

// Commands of the numbered effect table.
void LoadEffect(const char* file, int32_t number, int32_t textureFlag, int32_t keepMesh);
void DeleteEffect(int32_t number);
int32_t IsEffectLoaded(int32_t number);
void SetEffectTranspose(int32_t number, int32_t on);
platform::gfxutil::Effect* ReleaseEffectParameter(int32_t number, const char* name);
void SetEffectParameterBool(int32_t number, const char* name, int32_t value);
void SetEffectParameterInt(int32_t number, const char* name, int32_t value);
void SetEffectParameterFloat(int32_t number, const char* name, float value);
void SelectEffectTechnique(int32_t number, const char* name);
// The lines of the last compiler messages, one checklist entry each.
void FillEffectErrorChecklist();
std::vector<std::string> EffectErrorLines(const char* text, int32_t size);

}  // namespace engine::objects
