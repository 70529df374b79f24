// The numbered effect table and the effect commands: loading effects by number, putting them on
// objects and limbs, their parameters, techniques and the compiler messages of the last failed
// load (kept in g_EffectErrorText for the error checklist).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/effects/special_effect.h"
#include "platform/gfxutil/effect.h"

namespace engine::objects {

using ::cExternalEffect;
using ::cSpecialEffect;

constexpr int kErrorMeshRefusedEffect = 7703;  // a mesh of the object refused the effect

// The table entry's effect when it is compiled, else null (no error raised).
cSpecialEffect* TableEffect(int32_t number);
// Every table entry is released (module shutdown); meshes of the mesh list let theirs go.
void FreeEffectTable();

// Commands of the numbered effect table.
void LoadEffect(const char* file, int32_t number, int32_t textureFlag, int32_t keepMesh);
void DeleteEffect(int32_t number);
int32_t IsEffectLoaded(int32_t number);
void SetEffectTranspose(int32_t number, int32_t on);
platform::gfxutil::Effect* ReleaseEffectParameter(int32_t number, const char* name);
void SetEffectParameterBool(int32_t number, const char* name, int32_t value);
void SetEffectParameterInt(int32_t number, const char* name, int32_t value);
void SetEffectParameterFloat(int32_t number, const char* name, float value);
void SetEffectParameterVector(int32_t number, const char* name, int32_t vector);
void SetEffectParameterMatrix(int32_t number, const char* name, int32_t matrix);
void SelectEffectTechnique(int32_t number, const char* name);
// Effects on objects and limbs (0 removes).
void SetObjectEffect(int32_t object, int32_t effect);
void SetLimbEffect(int32_t object, int32_t limb, int32_t effect);
void SetObjectEffectFile(int32_t object, const char* file, int32_t textureFlag);
// The mesh takes the table's effect of its EffectFileName, else loads that file for itself.
void SetMeshEffectByName(MeshRecord* mesh, int32_t flag);
// The parameters of the effect: name, kind, filled by the engine, class and type.
void FillEffectChecklist(int32_t number);
// The lines of the last compiler messages, one checklist entry each.
void FillEffectErrorChecklist();
std::vector<std::string> EffectErrorLines(const char* text, int32_t size);

}  // namespace engine::objects
