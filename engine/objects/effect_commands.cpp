// The numbered effect table: loading, deleting, testing and the parameter setters.
#include <cstring>
#include <strings.h>

#include <algorithm>
#include <vector>

#include "engine/core/checklist.h"
#include "engine/core/runtime_error.h"
#include "engine/objects/effect_records.h"
#include "engine/objects/model_files.h"
#include "engine/objects/object_module.h"
#include "platform/win/files.h"

namespace engine::objects {


namespace {

// Loads effect files into numbered slots, sets parameters and techniques on the compiled effects,
// and turns the last kept compiler messages into checklist lines. LoadEffect fills a slot and then
// compiles into it. The setters go through TableEffect, which yields only slots whose effect
// compiled. A load that finds no usable file leaves its messages in g_EffectErrorText, where they
// stay until a later failure brings new text, since empty text replaces nothing.
// FillEffectErrorChecklist reads that text whenever it is called.
void KeepErrorText(const std::string& text) {
  if (text.empty()) return;
  delete[] g_EffectErrorText;
  g_EffectErrorText = new char[text.size() + 1];
  std::memcpy(g_EffectErrorText, text.c_str(), text.size() + 1);
  g_EffectErrorTextSize = int32_t(text.size());
}

// A file that can't be opened leaves `errors` untouched, so messages from an earlier candidate
// survive a later one that is missing.
std::unique_ptr<platform::gfxutil::Effect> TryFile(const std::string& windowsName, std::string* errors) {
  const std::string path = platform::win::ResolvePath(windowsName);
  if (!CanOpenFile(windowsName.c_str())) return nullptr;
  errors->clear();  // the messages of the file that was found are the ones worth keeping
  return platform::gfxutil::Effect::CreateFromFile(g_ObjectDevice, path, errors);
}

}  // namespace

bool cExternalEffect::Load(const char* file, int /*loadXFile*/, int loadTextures) {
  // Dropped first, so a load that finds no usable file leaves no older effect behind.
  Compiled.reset();
  if (!file || !g_ObjectDevice) return false;
  // Names longer than the record holds are refused rather than cut.
  if (std::strlen(file) >= sizeof(File)) return false;
  std::strcpy(File, file);
  const std::string given = file;
  const size_t split = given.find_last_of("\\/");
  // "fx\glow.fx" gives "glow.fx". A name whose only separator is its first character stays whole.
  const std::string name = split != std::string::npos && split > 0 ? given.substr(split + 1) : given;
  std::string errors;
  Compiled = TryFile(given, &errors);
  if (!Compiled) {
    GetTempFolder();
    std::string folder = g_TempFolder;
    // The suffix is 8 characters, as is its replacement: a temp folder ending in "plugins\" is
    // searched as its sibling "effects\", and any other is searched as it stands.
    if (folder.size() >= 8 && strcasecmp(folder.c_str() + folder.size() - 8, "plugins\\") == 0)
      folder.replace(folder.size() - 8, 8, "effects\\");
    Compiled = TryFile(folder + name, &errors);
  }
  // The last candidate keeps the folders of the given name, where the one before used the bare
  // file name.
  if (!Compiled) Compiled = TryFile(std::string(g_TempFolder) + "media\\" + given, &errors);
  if (!Compiled) {
    KeepErrorText(errors);
    return false;
  }
  TexturesLoaded = uint8_t(loadTextures ? 1 : 0);
  const int technique = Compiled->FindNextValidTechnique(-1);
  if (technique < 0) return false;
  Compiled->SetTechnique(technique);
  return true;
}

// Raises no error itself: a number out of range, an empty slot, an effect of another class and one
// that never compiled all give null.
cExternalEffect* TableEffect(int32_t number) {
  if (number < 1 || number > kMaxEffectNumber || !g_Effects[number]) return nullptr;
  auto* effect = dynamic_cast<cExternalEffect*>(g_Effects[number]->Effect);
  return effect && effect->Compiled ? effect : nullptr;
}

void LoadEffect(const char* file, int32_t number, int32_t textureFlag, int32_t keepMesh) {
  if (!CheckNewEffectNumber(number)) return;
  if (!file || !CanOpenFile(file)) {
    RunTimeError(kErrorFileCannotBeOpened);
    return;
  }
  auto* slot = new EffectSlot;
  auto* effect = new cExternalEffect;
  slot->Effect = effect;
  // The slot enters the table before the compile, so the number counts as loaded whatever Load
  // returns.
  g_Effects[number] = slot;
  effect->KeepMesh = keepMesh;
  effect->Load(file, 0, textureFlag == 1);  // a failed load keeps the slot, without a compiled effect
}

void DeleteEffect(int32_t number) {
  if (!CheckEffectNumber(number)) return;
  // The effect goes first because it is reached through the slot; clearing the entry then frees
  // the number for LoadEffect.
  delete g_Effects[number]->Effect;
  delete g_Effects[number];
  g_Effects[number] = nullptr;
}

// An empty slot is a plain 0, while a number outside the table also raises a runtime error.
int32_t IsEffectLoaded(int32_t number) {
  if (number < 1 || number > kMaxEffectNumber) {
    RunTimeError(kErrorEffectNumberIllegal);
    return 0;
  }
  return g_Effects[number] ? 1 : 0;
}

void SetEffectTranspose(int32_t number, int32_t on) {
  if (!CheckEffectNumber(number)) return;
  if (auto* effect = dynamic_cast<cExternalEffect*>(g_Effects[number]->Effect)) effect->Transpose = on == 1 ? 1 : 0;
}

// Releases nothing and ignores the name: it is the shared lookup of the parameter setters, giving
// the compiled effect, which the slot still owns, or null.
platform::gfxutil::Effect* ReleaseEffectParameter(int32_t number, const char* /*name*/) {
  if (!CheckEffectNumber(number)) return nullptr;
  cExternalEffect* effect = TableEffect(number);
  return effect ? effect->Compiled.get() : nullptr;
}

void SetEffectParameterBool(int32_t number, const char* name, int32_t value) {
  if (auto* e = ReleaseEffectParameter(number, name)) e->SetBool(e->ParameterByName(name ? name : ""), value != 0);
}

void SetEffectParameterInt(int32_t number, const char* name, int32_t value) {
  if (auto* e = ReleaseEffectParameter(number, name)) e->SetInt(e->ParameterByName(name ? name : ""), value);
}

void SetEffectParameterFloat(int32_t number, const char* name, float value) {
  if (auto* e = ReleaseEffectParameter(number, name)) e->SetFloat(e->ParameterByName(name ? name : ""), value);
}

void SelectEffectTechnique(int32_t number, const char* name) {
  if (!CheckEffectNumber(number)) return;
  cExternalEffect* effect = TableEffect(number);
  if (!effect || !name) return;
  const int technique = effect->Compiled->TechniqueByName(name);
  // An unknown technique name leaves the current technique selected.
  if (technique >= 0) effect->Compiled->SetTechnique(technique);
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
  // Stops at the terminator or at `size`, whichever comes first.
  const std::string all(text, strnlen(text, size_t(size)));
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find_first_of("\r\n", start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    const size_t first = line.find(':');
    if (first != std::string::npos) {
      const size_t second = line.find(':', first + 1);
      // A drive letter's colon counts as the first. In "C:\a.fx(3): error X1: bad" the second
      // colon is at 10, so 12 characters go and "error X1: bad" is left.
      const size_t cut = (second != std::string::npos ? second : first) + 2;
      line.erase(0, std::min(cut, line.size()));
    }
    lines.push_back(std::move(line));
    start = end;
    // A carriage return and line feed pair counts as one break, while two line feeds in a row give
    // an empty line. At least one character is consumed here unless the text has ended, so the
    // loop always advances.
    if (start < all.size() && all[start] == '\r') ++start;
    if (start < all.size() && all[start] == '\n') ++start;
  }
  return lines;
}

void FillEffectErrorChecklist() {
  CoreData& core = g_CoreData;
  core.ChecklistHasValues = 0;
  core.ChecklistHasStrings = 1;
  const std::vector<std::string> lines = EffectErrorLines(g_EffectErrorText, g_EffectErrorTextSize);
  // The longest line is measured before any entry is made, so each one is requested with room for
  // it.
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
    // Raised only after an entry is filled, so stopping early leaves a count that matches the
    // entries written.
    core.ChecklistCount = int32_t(i + 1);
  }
  core.ChecklistHasEntries = core.ChecklistCount > 0 ? 1 : 0;
}

}  // namespace engine::objects
