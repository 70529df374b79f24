// Loading an effect file: the search order, the patched copy for old assembly shaders, and the
// compiler messages kept for the error checklist.
#include <strings.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/mesh_lists/mesh_xfile.h"
#include "engine/objects/files/model_files.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/effects/special_effect.h"
#include "platform/win/files.h"

using namespace engine::objects;
namespace gu = platform::gfxutil;

namespace {

// Turns an effect file, or a text in memory, into a compiled effect. Load tries the effect's own
// folder, the temp folder or its effects sibling, the media folder and last a patched copy, and
// stops at the first that compiles; LoadFromText compiles just what it is given. Both drop the old
// compiled effect first and end in FinishLoad, which reads the parameters and then picks a
// technique. When nothing compiles, the messages go to g_EffectErrorText, where an empty text
// leaves the earlier ones in place.
void KeepErrorText(const std::string& text) {
  if (text.empty()) return;
  delete[] g_EffectErrorText;
  g_EffectErrorText = new char[text.size() + 1];
  // The copy includes the terminating zero, the size kept beside it does not: "abc" takes 4 bytes
  // and gives size 3.
  std::memcpy(g_EffectErrorText, text.c_str(), text.size() + 1);
  g_EffectErrorTextSize = int32_t(text.size());
}

// Only a file that exists replaces the messages: those of the file that was found are the ones
// worth keeping.
std::unique_ptr<gu::Effect> TryFile(const std::string& windowsName, std::string* errors) {
  if (windowsName.empty() || !CanOpenFile(windowsName.c_str())) return nullptr;
  errors->clear();
  return gu::Effect::CreateFromFile(g_ObjectDevice, platform::win::ResolvePath(windowsName), errors);
}

// Textures the effect names are found from the effect's folder, as the program's current folder.
class FolderChange {
 public:
  void To(const std::string& windowsFolder) {
    if (windowsFolder.empty()) return;
    std::error_code error;
    // Saved only until a change has succeeded, so a second call, as Load makes for the media
    // folder, still leads back to the folder the program started in.
    if (!changed_) saved_ = std::filesystem::current_path(error);
    if (error) return;
    std::filesystem::current_path(platform::win::ResolvePath(windowsFolder), error);
    if (!error) changed_ = true;
  }
  ~FolderChange() {
    std::error_code error;
    if (changed_) std::filesystem::current_path(saved_, error);
  }

 private:
  std::filesystem::path saved_;
  bool changed_ = false;
};

}  // namespace

cSpecialEffect::cSpecialEffect()
    : File{}, Description{}, Transpose(0), BonePalette(kNoHandle), XFileName(nullptr), NormalsWanted(0),
      NeedsDiffuse(0), NeedsTangent(0), NeedsBinormal(0), NeedsNormal(0), UsesBones(0), TexturesLoaded(0),
      MeshTextureCount(0), MeshTextures{}, MeshTextureOverflow(false), OwnMesh(nullptr), KeepMesh(0),
      TextureFailures(0) {
  ClearHandles();
}

cSpecialEffect::~cSpecialEffect() { FreeEffect(); }

// Each pointer is nulled once freed, so a later call, such as the destructor's, does not free it
// twice.
void cSpecialEffect::FreeEffect() {
  if (OwnMesh) DeleteMeshRecord(OwnMesh);
  OwnMesh = nullptr;
  Compiled.reset();
  delete[] XFileName;
  XFileName = nullptr;
}

void cSpecialEffect::ClearHandles() {
  for (Handle& h : Matrices) h = kNoHandle;
  for (Handle& h : Vectors) h = kNoHandle;
  for (Handle& h : Scalars) h = kNoHandle;
  BonePalette = kNoHandle;
}

bool cSpecialEffect::Load(const char* file, int loadXFile, int loadTextures) {
  Compiled.reset();
  if (!file || !g_ObjectDevice) return false;
  // Names longer than the record holds are refused rather than cut.
  if (std::strlen(file) >= sizeof(File)) return false;
  std::strcpy(File, file);
  const std::string given = file;
  // "fx\water.fx" gives folder "fx" and name "water.fx". A separator at position 0 does not count:
  // "\water.fx" stays whole, without a folder.
  const size_t split = given.find_last_of("\\/");
  const bool hasFolder = split != std::string::npos && split > 0;
  const std::string name = hasFolder ? given.substr(split + 1) : given;
  const std::string folder = hasFolder ? given.substr(0, split) : std::string();

  // Lives until Load returns, so FinishLoad still runs in the new folder and each return below
  // restores the old one.
  FolderChange current;
  current.To(folder);
  std::string errors;
  Compiled = TryFile(name, &errors);
  // A file that exists but does not compile also ends up here, so the search goes on past it.
  if (!Compiled) {
    GetTempFolder();
    std::string data = g_TempFolder;
    if (data.size() >= 8 && strcasecmp(data.c_str() + data.size() - 8, "plugins\\") == 0)
      data.replace(data.size() - 8, 8, "effects\\");
    Compiled = TryFile(data + name, &errors);
  }
  if (!Compiled) {
    const std::string media = std::string(g_TempFolder) + "media\\";
    // Here the given path is kept whole: "fx\water.fx" is looked for as "media\fx\water.fx". The
    // current folder moves only on success, so the patch step below still looks for the bare name
    // in the first folder.
    Compiled = TryFile(media + given, &errors);
    if (Compiled) current.To(media + folder);
  }
  if (!Compiled) {
    // Old assembly shaders without declarations: a patched copy, deleted whatever it gives.
    const std::string copy = std::string(g_TempFolder) + "_modified_fx.fx";
    if (PatchEffectFile(name.c_str(), copy.c_str())) {
      Compiled = TryFile(copy, &errors);
      platform::win::DeleteFile(copy);
    }
  }
  if (!Compiled) {
    KeepErrorText(errors);
    return false;
  }
  return FinishLoad(loadXFile, loadTextures);
}

bool cSpecialEffect::LoadFromText(const char* name, const char* text) {
  Compiled.reset();
  if (!name || !text || !g_ObjectDevice || std::strlen(name) >= sizeof(File)) return false;
  std::strcpy(File, name);
  std::string errors;
  Compiled = gu::Effect::Create(g_ObjectDevice, text, name, &errors);
  if (!Compiled) {
    KeepErrorText(errors);
    return false;
  }
  // With both flags 0 no mesh file is loaded, and textures the text names are left to the mesh's
  // stages.
  return FinishLoad(0, 0);
}

bool cSpecialEffect::FinishLoad(int loadXFile, int loadTextures) {
  ParseParameters(loadXFile, loadTextures);
  TexturesLoaded = uint8_t(loadTextures ? 1 : 0);
  const int technique = Compiled->FindNextValidTechnique(-1);
  if (technique < 0) return false;  // the compiled effect stays, unusable
  Compiled->SetTechnique(technique);
  return true;
}

namespace engine::objects {

bool PatchEffectFile(const char* source, const char* target) {
  std::vector<uint8_t> text;
  if (!source || !target || !platform::win::ReadWholeFile(source, text)) return false;
  auto contains = [&](const char* word) {
    const size_t n = std::strlen(word);
    for (size_t i = 0; i + n <= text.size(); ++i)
      if (strncasecmp(reinterpret_cast<const char*>(text.data()) + i, word, n) == 0) return true;
    return false;
  };
  const bool hasDeclarations = contains("dcl_");
  const bool hasTargets = contains("target[");
  static const char kInputs[] = " dcl_position v0 dcl_normal v3 dcl_color v6 dcl_texcoord v7";
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size();) {
    const char* at = reinterpret_cast<const char*>(text.data()) + i;
    const size_t left = text.size() - i;
    // "vs.1.1" becomes "vs.1.1 dcl_position v0 ..." and so on. A single dcl_ anywhere in the file
    // turns this off for all its shaders.
    if (!hasDeclarations && left >= 3 && std::strncmp(at, "vs.", 3) == 0) {
      const size_t version = std::min<size_t>(6, left);  // "vs.1.1"
      out.append(at, version);
      out.append(kInputs);
      i += version;
      continue;
    }
    if (hasTargets && left >= 7 && strncasecmp(at, "target[", 7) == 0) {
      out.append("//");
      // "Target[0]" becomes "//rget[0]": seven characters for seven, and the rest of that line
      // turns into a comment.
      out.append(at + 2, 5);
      i += 7;
      continue;
    }
    out.push_back(*at);
    ++i;
  }
  if (!platform::win::CreateNewFile(target)) return false;
  std::FILE* file = platform::win::OpenFile(target, "wb");
  if (!file) return false;
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  // The close comes first in the test so that it runs even after a short write; it can also report
  // buffered data that failed to reach the file.
  return std::fclose(file) == 0 && written;
}

}  // namespace engine::objects
