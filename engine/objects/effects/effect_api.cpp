// Public forwarders of the effect table commands.
#include "engine/objects/effects/effect_records.h"
#include "engine/objects/object_api.h"

using namespace engine::objects;

// Lets callers use the effect commands through plain functions, each handing its arguments on to
// the command of the same name without the prefix. No state is kept and nothing is checked here,
// so number checks and errors are left to the commands. The first overload fills in 0 for
// keepMesh.
void ApiLoadEffect(const char* file, int number, int textureFlag) { LoadEffect(file, number, textureFlag, 0); }
void ApiLoadEffect(const char* file, int number, int textureFlag, int keepMesh) {
  LoadEffect(file, number, textureFlag, keepMesh);
}
void ApiDeleteEffect(int number) { DeleteEffect(number); }
int ApiIsEffectLoaded(int number) { return IsEffectLoaded(number); }
void ApiSetEffectTranspose(int number, int on) { SetEffectTranspose(number, on); }
void ApiSetEffectParameterBool(int number, const char* name, int value) { SetEffectParameterBool(number, name, value); }
void ApiSetEffectParameterInt(int number, const char* name, int value) { SetEffectParameterInt(number, name, value); }
void ApiSetEffectParameterFloat(int number, const char* name, float value) {
  SetEffectParameterFloat(number, name, value);
}
void ApiSelectEffectTechnique(int number, const char* name) { SelectEffectTechnique(number, name); }
void ApiFillEffectErrorChecklist() { FillEffectErrorChecklist(); }
// The last argument is the number of a vector, not its values; the command fetches them by that
// number.
void ApiSetEffectParameterVector(int number, const char* name, int vector) {
  SetEffectParameterVector(number, name, vector);
}
void ApiSetEffectParameterMatrix(int number, const char* name, int matrix) {
  SetEffectParameterMatrix(number, name, matrix);
}
void ApiFillEffectChecklist(int number) { FillEffectChecklist(number); }
// An effect number of 0 takes the effects off the object's meshes.
void ApiSetObjectEffect(int object, int effect) { SetObjectEffect(object, effect); }
void ApiSetLimbEffect(int object, int limb, int effect) { SetLimbEffect(object, limb, effect); }
void ApiSetObjectEffectFile(int object, const char* file, int textureFlag) {
  SetObjectEffectFile(object, file, textureFlag);
}
void ApiSetMeshEffectByName(MeshRecord* mesh, int32_t mode) { SetMeshEffectByName(mesh, mode); }
