// The numbered effect table and the effect commands: loading, deleting and testing entries,
// their parameters and techniques, effects on objects, limbs and meshes by name, and the
// parameter and compiler-message checklists.
#include <cstring>
#include <strings.h>

#include <algorithm>
#include <vector>

#include "engine/core/checklist.h"
#include "engine/core/runtime_error.h"
#include "engine/objects/effects/effect_records.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/files/model_files.h"
#include "engine/objects/appearance/object_appearance.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/meshes/primitives.h"
#include "engine/objects/animation/vertex_animation.h"
#include "platform/win/files.h"

namespace engine::objects {


// Keeps effects in numbered slots and hands them to the meshes that draw with them. Effects are
// shared by holds: the table has one, and code that makes an effect for meshes holds it only until
// they have taken it over. A slot can exist without a compiled effect after a failed load, so
// commands that need the compiled effect come through TableEffect, which then gives null.
// Releasing a slot first takes the effect off its meshes. The two checklist commands overwrite the
// one checklist in g_CoreData.
cSpecialEffect* TableEffect(int32_t number) {
  if (number < 1 || number > kMaxEffectNumber || !g_Effects[number]) return nullptr;
  cSpecialEffect* effect = g_Effects[number]->Effect;
  return effect && effect->Compiled ? effect : nullptr;
}

namespace {

// Meshes that still hold the effect let it go (their layout goes back to what it was).
void DetachEffectFromMeshes(cSpecialEffect* effect) {
  if (!effect) return;
  // Only meshes holding this very effect are touched, so the walks below may meet the same mesh
  // twice: after the first removal it no longer matches.
  auto detach = [effect](MeshRecord* mesh) {
    if (mesh && mesh->Effect == effect) RemoveMeshEffect(mesh);
  };
  for (int32_t i = 0; i < g_UsedObjectCount; ++i) {
    ObjectRecord* object = g_Objects ? g_Objects[g_UsedObjectNumbers[i]] : nullptr;
    if (object) ForEachObjectMeshEntry(object, detach);
  }
  // Meshes in the mesh list are held apart from the objects and need a walk of their own.
  for (int32_t i = 0; g_Meshes && i < g_MeshListSize; ++i) detach(g_Meshes[i]);
  g_ObjectManager.DetachScreenQuadEffect(effect);
}

// The order matters: meshes are detached while the effect is still held, then the table's hold is
// dropped, then the slot goes. An empty slot is left alone, so this can run over the whole table.
void ReleaseEffectSlot(int32_t number) {
  EffectSlot* slot = g_Effects[number];
  if (!slot) return;
  DetachEffectFromMeshes(slot->Effect);
  cSpecialEffect::LetGo(slot->Effect);
  delete slot;
  g_Effects[number] = nullptr;
}

// Taking the object out and adding it again makes the buffer pool take in its meshes as they are
// after an effect change.
void RepoolObject(ObjectRecord* object) {
  g_ObjectManager.ReleaseObjectFromPool(object);
  g_ObjectManager.AddObjectToBufferPool(object);
}

}  // namespace

// Runs over every index of the table, including 0, which the commands do not accept as an effect
// number.
void FreeEffectTable() {
  for (int32_t number = 0; number < kEffectTableSize; ++number) ReleaseEffectSlot(number);
}

// Number and file are checked before anything is allocated, so a bad number or a file that cannot
// be opened leaves the table as it was. Textures are loaded only for a textureFlag of exactly 1.
void LoadEffect(const char* file, int32_t number, int32_t textureFlag, int32_t keepMesh) {
  if (!CheckNewEffectNumber(number)) return;
  if (!file || !CanOpenFile(file)) {
    RunTimeError(kErrorFileCannotBeOpened);
    return;
  }
  auto* slot = new EffectSlot;
  auto* effect = new cExternalEffect;
  // ReleaseEffectSlot drops this hold again with LetGo.
  effect->Hold();  // the table's own hold
  slot->Effect = effect;
  g_Effects[number] = slot;
  effect->KeepMesh = keepMesh;
  effect->Load(file, 0, textureFlag == 1);  // a failed load keeps the slot, without a compiled effect
}

void DeleteEffect(int32_t number) {
  if (!CheckEffectNumber(number)) return;
  ReleaseEffectSlot(number);
}

// Tells whether the slot is taken, not whether the effect compiled: after a failed compile this
// still returns 1, while TableEffect returns null for the same number.
int32_t IsEffectLoaded(int32_t number) {
  if (number < 1 || number > kMaxEffectNumber) {
    RunTimeError(kErrorEffectNumberIllegal);
    return 0;
  }
  return g_Effects[number] ? 1 : 0;
}

// Works on the slot's effect directly, so the flag can be set on one that did not compile. Only a
// value of 1 turns it on; UpdateParameters reads it at the next draw.
void SetEffectTranspose(int32_t number, int32_t on) {
  if (!CheckEffectNumber(number)) return;
  if (cSpecialEffect* effect = g_Effects[number]->Effect) effect->Transpose = on == 1 ? 1 : 0;
}

// A parameter the program sets is no longer filled by the engine before each draw.
platform::gfxutil::Effect* ReleaseEffectParameter(int32_t number, const char* name) {
  if (!CheckEffectNumber(number)) return nullptr;
  cSpecialEffect* effect = TableEffect(number);
  if (!effect) return nullptr;
  const int handle = effect->Compiled->ParameterByName(name ? name : "");
  // Without this, UpdateParameters would write its own value over the program's at the next Apply.
  // A name that is not found has a negative handle and releases nothing.
  if (handle >= 0) effect->AssignSemantic(nullptr, handle, 0, true);
  // The effect record still owns what is returned; callers use it at once and must not delete it.
  return effect->Compiled.get();
}

// The setters share one pattern: release the parameter from the engine, then look its name up
// again for the handle to write to. Null from the release means there is no compiled effect, and
// the call does nothing.
void SetEffectParameterBool(int32_t number, const char* name, int32_t value) {
  if (auto* e = ReleaseEffectParameter(number, name)) e->SetBool(e->ParameterByName(name ? name : ""), value != 0);
}

void SetEffectParameterInt(int32_t number, const char* name, int32_t value) {
  if (auto* e = ReleaseEffectParameter(number, name)) e->SetInt(e->ParameterByName(name ? name : ""), value);
}

void SetEffectParameterFloat(int32_t number, const char* name, float value) {
  if (auto* e = ReleaseEffectParameter(number, name)) e->SetFloat(e->ParameterByName(name ? name : ""), value);
}

void SetEffectParameterVector(int32_t number, const char* name, int32_t vector) {
  auto* e = ReleaseEffectParameter(number, name);
  if (!e || !g_GetVector4Fn) return;
  // The vector is read by its number now, so later changes to it reach the effect only through
  // another call.
  const platform::gfx::Vector4 value = g_GetVector4Fn(vector);
  e->SetVector(e->ParameterByName(name ? name : ""), &value.x);
}

void SetEffectParameterMatrix(int32_t number, const char* name, int32_t matrix) {
  auto* e = ReleaseEffectParameter(number, name);
  if (!e || !g_GetMatrixFn) return;
  // As with vectors, the matrix is read once, at the time of the call.
  const platform::gfx::Matrix value = g_GetMatrixFn(matrix);
  e->SetMatrix(e->ParameterByName(name ? name : ""), &value._11);
}

void SelectEffectTechnique(int32_t number, const char* name) {
  if (!CheckEffectNumber(number)) return;
  cSpecialEffect* effect = TableEffect(number);
  if (!effect || !name) return;
  const int technique = effect->Compiled->TechniqueByName(name);
  // An unknown name leaves the current technique selected.
  if (technique >= 0) effect->Compiled->SetTechnique(technique);
}


// ---- Effects on objects and meshes --------------------------------------------------------------

void SetObjectEffect(int32_t number, int32_t effectNumber) {
  if (!CheckObject(number)) return;
  // Both numbers are checked before the object is changed. Effect number 0 is let through and
  // means no effect.
  if (effectNumber != 0 && !CheckEffectNumber(effectNumber)) return;
  ObjectRecord* object = ObjectAt(number);
  // Old effects come off first and the vertices are restored before the new effect is set, so it
  // starts from the meshes' own vertices and not from what the previous effect left.
  ForEachObjectMeshEntry(object, [](MeshRecord* mesh) { SetMeshEffect(mesh, nullptr); });
  RestoreObjectMeshVertices(object);
  // For effect number 0 this is null, and the meshes stay without an effect.
  cSpecialEffect* effect = effectNumber >= 1 ? g_Effects[effectNumber]->Effect : nullptr;
  ForEachObjectMeshEntry(object, [effect](MeshRecord* mesh) {
    SetMeshEffect(mesh, effect);
  });
  RepoolObject(object);
}

void SetLimbEffect(int32_t number, int32_t limb, int32_t effectNumber) {
  if (!CheckObjectAndLimb(number, limb)) return;
  if (effectNumber != 0 && !CheckEffectNumber(effectNumber)) return;
  ObjectRecord* object = ObjectAt(number);
  MeshRecord* mesh = object->Frames[limb] ? object->Frames[limb]->Mesh : nullptr;
  // A limb without a mesh is passed over quietly.
  if (!mesh) return;
  RestoreMeshVertices(mesh);
  cSpecialEffect* effect = effectNumber >= 1 ? g_Effects[effectNumber]->Effect : nullptr;
  SetMeshEffect(mesh, effect);
  // The whole object is pooled again, though only one limb's mesh changed.
  RepoolObject(object);
}

// Gives an object an effect of its own that never enters the table, so the numbered commands
// cannot reach it. If the number has no object, a pyramid is made to carry the effect, and Load is
// asked for the effect's own mesh as well.
void SetObjectEffectFile(int32_t number, const char* file, int32_t textureFlag) {
  const bool placeholder = !ObjectExists(number);
  if (placeholder) {
    CreatePyramidObject(number, 1.0f);
    // Creation may have failed; without an object there is nothing to give the effect to.
    if (!ObjectExists(number)) return;
  } else if (!CheckObject(number)) {
    return;
  }
  ObjectRecord* object = ObjectAt(number);
  auto* effect = new cExternalEffect;
  effect->Hold();  // ours until the meshes hold it
  effect->Load(file, placeholder ? 1 : 0, textureFlag == 1);
  RestoreObjectMeshVertices(object);
  bool refused = false;
  ForEachObjectMeshEntry(object, [&](MeshRecord* mesh) {
    // After the first refusal the remaining meshes are not tried.
    if (!refused && !SetMeshEffect(mesh, effect)) refused = true;
  });
  // From here the effect lives only through the meshes that took it, on the refusal path too.
  cSpecialEffect::LetGo(effect);
  if (refused) {
    RunTimeError(kErrorMeshRefusedEffect);
    // Only a pyramid made by this call is deleted; an object that was there before stays.
    if (placeholder) DeleteObjectCore(number);
    return;
  }
  // The placeholder may have become the effect's own mesh: its bounds are measured anew.
  if (placeholder) FinaliseNewObject(number, kRadiusFromBounds);
  RepoolObject(object);
}

// Finds the effect a mesh names in its own record. A table effect loaded from the same file is
// shared before a new one is compiled; a mesh without a name is left alone.
void SetMeshEffectByName(MeshRecord* mesh, int32_t flag) {
  if (!mesh || !mesh->EffectFileName[0]) return;
  for (int32_t number = 1; number < kMaxEffectNumber; ++number) {
    EffectSlot* slot = g_Effects[number];
    // File names are compared without regard to case, so "Bump.fx" finds a slot loaded from
    // "bump.fx".
    if (!slot || !slot->Effect || strcasecmp(slot->Effect->File, mesh->EffectFileName) != 0) continue;
    SetMeshEffectEx(mesh, slot->Effect, flag != 0);
    return;
  }
  char name[sizeof(mesh->EffectFileName)];
  // The copy has the size of the mesh's own name array, so the whole name is taken, and Load does
  // not read from the mesh record.
  std::memcpy(name, mesh->EffectFileName, sizeof(name));
  auto* effect = new cExternalEffect;
  effect->Hold();  // ours until the mesh holds it
  effect->Load(name, 0, flag);
  SetMeshEffect(mesh, effect);
  cSpecialEffect::LetGo(effect);
}

// ---- The effect's parameters in the checklist ---------------------------------------------------

namespace {

// Kinds: 1 bool, 2 int, 3 float, 4 vector, 5 matrix, 0 anything else.
int32_t ParameterKind(const platform::gfxutil::EffectParameter& p) {
  namespace gu = platform::gfxutil;
  // A scalar of another type gives 0, while vectors and matrices below are classed by shape alone,
  // whatever their component type.
  if (p.cls == gu::kClassScalar) return p.type == gu::kTypeBool ? 1 : p.type == gu::kTypeInt ? 2 : p.type == gu::kTypeFloat ? 3 : 0;
  if (p.cls == gu::kClassVector) return 4;
  if (p.cls == gu::kClassMatrixRows || p.cls == gu::kClassMatrixColumns) return 5;
  return 0;
}

bool FilledByEngine(cSpecialEffect* effect, int index, const platform::gfxutil::EffectParameter& p) {
  if (!p.semantic.empty() && effect->AssignSemanticName(p.semantic.c_str(), cSpecialEffect::kNoHandle)) return true;
  const auto& v = effect->Vectors;
  // An annotation counts only while the matching vector slot holds a handle, the same test
  // UpdateParameters makes before it sends that vector.
  if ((p.Annotation("UIDirectional") && v[cSpecialEffect::kLightDirection] != cSpecialEffect::kNoHandle) ||
      (p.Annotation("UIDirectionalInv") && v[cSpecialEffect::kLightDirectionInObject] != cSpecialEffect::kNoHandle) ||
      (p.Annotation("UIPosition") && v[cSpecialEffect::kLightPosition] != cSpecialEffect::kNoHandle))
    return true;
  if (const auto* object = p.Annotation("UIObject")) {
    const char* s = object->text.c_str();
    // Point and spot lights share the position slot; a directional light has the direction slot.
    if ((strcasecmp(s, "directionalight") == 0 && v[cSpecialEffect::kLightDirection] != cSpecialEffect::kNoHandle) ||
        ((strcasecmp(s, "pointlight") == 0 || strcasecmp(s, "spotlight") == 0) &&
         v[cSpecialEffect::kLightPosition] != cSpecialEffect::kNoHandle))
      return true;
  }
  (void)index;
  // Types numbered above kTypeString are reported as filled by the engine whatever the slots hold.
  return p.name == "XFile" || p.type > platform::gfxutil::kTypeString;
}

}  // namespace

void FillEffectChecklist(int32_t number) {
  if (!CheckEffectNumber(number)) return;
  cSpecialEffect* effect = TableEffect(number);
  // Without a compiled effect the checklist keeps its earlier contents.
  if (!effect) return;
  CoreData& core = g_CoreData;
  const platform::gfxutil::Effect& fx = *effect->Compiled;
  const int count = int(fx.GetDesc().parameters);
  core.ChecklistHasValues = 1;
  core.ChecklistHasStrings = 1;
  auto label = [&](int i) {
    const std::string& name = fx.Parameter(i)->name;
    return name.empty() ? std::string("<noname>") : name;
  };
  int longest = 0;
  // The longest label is found first because each entry is requested with room for that length.
  for (int i = 0; i < count; ++i) longest = std::max(longest, int(label(i).size()));
  core.ChecklistCount = 0;
  for (int i = 0; i < count; ++i) {
    EnsureChecklistEntry(i, longest);
    if (!core.ChecklistEntries) break;
    ChecklistEntry& entry = ChecklistAt(i);
    const std::string text = label(i);
    // A label longer than the entry's capacity is cut short.
    const size_t kept = std::min(text.size(), size_t(entry.StringCapacity));
    std::memcpy(entry.String, text.data(), kept);
    entry.String[kept] = 0;
    const auto& p = *fx.Parameter(i);
    // A is the kind from ParameterKind, B is 1 for parameters the engine fills, and C and D are
    // the raw class and type numbers.
    entry.ValueA = ParameterKind(p);
    entry.ValueB = FilledByEngine(effect, i, p) ? 1 : 0;
    entry.ValueC = int32_t(p.cls);
    entry.ValueD = int32_t(p.type);
    // Raised entry by entry, so if the loop breaks off the count covers just the entries written.
    core.ChecklistCount = i + 1;
  }
  core.ChecklistHasEntries = core.ChecklistCount > 0 ? 1 : 0;
}

}  // namespace engine::objects

// ---- The last compiler messages in the checklist ------------------------------------------------

namespace engine::objects {

// Lines end before a carriage return or line feed; a "path(line): error code: text" message
// keeps "error code: text" (all up to the second colon, or the only one, and the character
// after it goes).
std::vector<std::string> EffectErrorLines(const char* text, int32_t size) {
  std::vector<std::string> lines;
  if (!text || size <= 0) return lines;
  // Reading stops at the first zero byte or after size bytes, so the text need not be terminated.
  const std::string all(text, strnlen(text, size_t(size)));
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find_first_of("\r\n", start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    const size_t first = line.find(':');
    if (first != std::string::npos) {
      const size_t second = line.find(':', first + 1);
      // The 2 covers the colon and the character after it. In "C:\a.fx(3): error X1: bad" the
      // second colon is at 10, so 12 characters go and "error X1: bad" is left.
      const size_t cut = (second != std::string::npos ? second : first) + 2;
      line.erase(0, std::min(cut, line.size()));
    }
    lines.push_back(std::move(line));
    start = end;
    // A carriage return and line feed together end one line, not two. An empty line between others
    // still becomes an entry, but a line end closing the text adds none.
    if (start < all.size() && all[start] == '\r') ++start;
    if (start < all.size() && all[start] == '\n') ++start;
  }
  return lines;
}

void FillEffectErrorChecklist() {
  CoreData& core = g_CoreData;
  // These entries carry text only, unlike the parameter checklist, which also fills the values.
  core.ChecklistHasValues = 0;
  core.ChecklistHasStrings = 1;
  const std::vector<std::string> lines = EffectErrorLines(g_EffectErrorText, g_EffectErrorTextSize);
  int longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, int(line.size()));
  core.ChecklistCount = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    EnsureChecklistEntry(int(i), longest);
    if (!core.ChecklistEntries) break;
    ChecklistEntry& entry = ChecklistAt(int(i));
    const size_t kept = std::min(lines[i].size(), size_t(entry.StringCapacity));
    std::memcpy(entry.String, lines[i].data(), kept);
    entry.String[kept] = 0;
    core.ChecklistCount = int32_t(i + 1);
  }
  // With no messages kept, the count is 0 and the checklist is marked as having no entries.
  core.ChecklistHasEntries = core.ChecklistCount > 0 ? 1 : 0;
}

}  // namespace engine::objects
