#include "engine/objects/files/model_files.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/runtime_error.h"
#include "engine/objects/files/kxm_format.h"
#include "engine/objects/object_api.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/animation/vertex_animation.h"
#include "platform/win/files.h"

namespace engine::objects {

char g_TempFolder[kTempFolderSize] = {};

namespace {

ModelImporterEntries g_Importers[int(ModelImporterKind::kCount)];

// The importer of an extension, matched by prefix without case: "x" on its first character,
// the others on three. The tests run in this order and the first match wins.
const ModelImporterEntries* ImporterFor(const char* extension, ModelImporterKind* kind) {
  struct Prefix {
    const char* text;
    size_t length;
    ModelImporterKind kind;
  };
  static constexpr Prefix kPrefixes[] = {{"x", 1, ModelImporterKind::kX},
                                         {"md2", 3, ModelImporterKind::kMd2},
                                         {"md3", 3, ModelImporterKind::kMd3},
                                         {"3ds", 3, ModelImporterKind::k3ds},
                                         {"mdl", 3, ModelImporterKind::kMdl}};
  for (const Prefix& prefix : kPrefixes) {
    if (strlen(extension) < prefix.length) continue;
    if (strncasecmp(extension, prefix.text, prefix.length) != 0) continue;
    *kind = prefix.kind;
    return &g_Importers[int(prefix.kind)];
  }
  return nullptr;
}

// The text after the last '.', looked for from the end down to the second character.
const char* ExtensionOf(const char* path) {
  const size_t length = strlen(path);
  for (size_t i = length; i > 1; --i)
    if (path[i - 1] == '.') return path + i;
  return path + length;
}

// The part after the last '/' or '\'.
const char* BareName(const char* name) {
  const char* bare = name;
  for (const char* c = name; *c; ++c)
    if (*c == '/' || *c == '\\') bare = c + 1;
  return bare;
}

// A texture the mesh names is copied beside the saved file when it is not there already: a load
// of that file looks in its own folder, and a texture an importer wrote into the data folder
// (the skins of MDL models) is found nowhere else. The file is taken from where a load finds
// it: the name as it stands, or the data folder.
void KeepTextureBeside(const char* name, const std::string& folder) {
  if (!name || !*name || !*BareName(name)) return;
  const std::string beside = folder + BareName(name);
  if (platform::win::FileExists(beside)) return;
  GetTempFolder();
  for (const std::string& from : {std::string(name), std::string(g_TempFolder) + BareName(name)}) {
    if (!platform::win::FileExists(from)) continue;
    platform::win::CopyFile(from, beside, true);
    return;
  }
}

void KeepTexturesBeside(const ObjectRecord* record, const char* path) {
  const std::string folder(path, size_t(BareName(path) - path));
  const int32_t meshes = record->MeshCount < 0 ? -record->MeshCount : record->MeshCount;
  for (int32_t m = 0; record->Meshes && m < meshes; ++m) {
    const MeshRecord* mesh = record->Meshes[m];
    if (!mesh) continue;
    for (uint32_t s = 0; mesh->TextureStages && s < mesh->TextureStageCount; ++s)
      KeepTextureBeside(mesh->TextureStages[s].Name, folder);
    for (uint32_t r = 0; mesh->MultiMaterials && r < mesh->MultiMaterialCount; ++r)
      KeepTextureBeside(mesh->MultiMaterials[r].Name, folder);
  }
}

}  // namespace

bool ReadFileIntoBuffer(const char* path, uint8_t** buffer, uint32_t* size) {
  *buffer = nullptr;
  *size = 0;
  if (!path || platform::win::FolderExists(path)) return false;
  std::vector<uint8_t> data;
  if (!platform::win::ReadWholeFile(path, data) || data.size() > 0xFFFFFFFFu) return false;
  auto* copy = new (std::nothrow) uint8_t[data.empty() ? 1 : data.size()];
  if (!copy) return false;
  if (!data.empty()) memcpy(copy, data.data(), data.size());
  *buffer = copy;
  *size = uint32_t(data.size());
  return true;
}

bool WriteBufferToFile(const char* path, const uint8_t* buffer, uint32_t size) {
  return path && platform::win::WriteWholeFile(path, buffer, size);
}

bool CanOpenFile(const char* path) {
  if (!path || !*path || platform::win::FolderExists(path)) return false;
  std::FILE* file = platform::win::OpenFile(path, "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

bool ConvertModelFile(const char* path, const char* extension, uint8_t** block, uint32_t* size) {
  *block = nullptr;
  *size = 0;
  ModelImporterKind kind;
  const ModelImporterEntries* importer = ImporterFor(extension ? extension : "", &kind);
  if (!importer || !importer->Convert) return false;

  if (importer->SetErrorHandler &&
      (kind == ModelImporterKind::k3ds || kind == ModelImporterKind::kMdl))
    importer->SetErrorHandler(g_ObjectCoreData);
  uint8_t* converted = nullptr;
  int32_t convertedSize = 0;
  bool ok = importer->Convert(path, &converted, &convertedSize);
  if (ok && converted && convertedSize >= 0) {
    auto* copy = new (std::nothrow) uint8_t[convertedSize ? size_t(convertedSize) : 1];
    if (copy) {
      if (convertedSize) memcpy(copy, converted, size_t(convertedSize));
      *block = copy;
      *size = uint32_t(convertedSize);
    }
    ok = copy != nullptr;
  } else {
    ok = false;
  }
  // The importer's block and state go back to it whatever happened.
  if (importer->Release) importer->Release(converted);
  return ok;
}

bool LoadModelFile(const char* path, ObjectRecord** record) {
  *record = nullptr;
  if (!path) {
    RunTimeError(kErrorFileCannotBeOpened);
    return false;
  }
  const char* extension = ExtensionOf(path);
  if (strcasecmp(extension, "md3") != 0 && !CanOpenFile(path)) {
    RunTimeError(kErrorFileCannotBeOpened);
    return false;
  }
  uint8_t* block = nullptr;
  uint32_t size = 0;
  const bool read = strcasecmp(extension, "kxm") == 0
                        ? ReadFileIntoBuffer(path, &block, &size)
                        : ConvertModelFile(path, extension, &block, &size);
  const bool parsed = read && block && LoadKXMFromMemory(block, size, record);
  delete[] block;  // freed whether or not it parsed
  if (!parsed) {
    RunTimeError(kErrorModelNotLoaded);
    return false;
  }
  return true;
}

bool SaveModelFile(const char* path, ObjectRecord* record) {
  if (!path || !record) return false;
  // An existing file is never overwritten, even one that cannot be read.
  if (CanOpenFile(path) || platform::win::FileExists(path)) {
    RunTimeError(kErrorFileAlreadyExists);
    return false;
  }
  RestoreObjectMeshVertices(record);
  uint8_t* block = nullptr;
  uint32_t size = 0;
  const bool written = SaveKXMToMemory(record, &block, &size) && WriteBufferToFile(path, block, size);
  delete[] block;
  // A save that did not reach the disk is not reported as done.
  if (!written) {
    RunTimeError(kErrorFileCannotBeCreated);
    return false;
  }
  KeepTexturesBeside(record, path);
  return true;
}

bool CloneObjectRecord(ObjectRecord** record, const ObjectRecord* source) {
  *record = nullptr;
  uint8_t* block = nullptr;
  uint32_t size = 0;
  if (!SaveKXMToMemory(source, &block, &size)) return false;
  const bool loaded = LoadKXMFromMemory(block, size, record);
  delete[] block;
  return loaded;
}

void GetTempFolder() {
  std::string folder;
  if (g_ObjectCoreData && g_ObjectCoreData->RootFolder[0]) {
    folder.assign(g_ObjectCoreData->RootFolder,
                  strnlen(g_ObjectCoreData->RootFolder, sizeof(g_ObjectCoreData->RootFolder)));
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  } else {
    // No data folder is set: the system's temporary folder, with a folder of our own in it.
    folder = platform::win::GetTempFolder() + "kvxdata";
    if (!platform::win::FolderExists(folder)) platform::win::CreateFolder(folder);
    folder += '/';
  }
  if (folder.size() >= sizeof(g_TempFolder)) {
    folder.resize(sizeof(g_TempFolder) - 2);
    folder += '\\';
  }
  memcpy(g_TempFolder, folder.data(), folder.size());
  g_TempFolder[folder.size()] = 0;
}

}  // namespace engine::objects

using namespace engine::objects;

bool ApiSaveKXMToMemory(const ObjectRecord* object, uint8_t** block, uint32_t* size) {
  return SaveKXMToMemory(object, block, size);
}
bool ApiLoadKXMFromMemory(const uint8_t* block, uint32_t size, ObjectRecord** object) {
  return LoadKXMFromMemory(block, size, object);
}
const char* ApiGetTempFolder() {
  GetTempFolder();
  return g_TempFolder;
}

// The static world reaches native files through the handlers; the loader installs its own as
// soon as it is part of the program.
[[maybe_unused]] const bool g_ModelFileHandlersInstalled =
    (ApiSetModelFileHandlers(LoadModelFile, SaveModelFile), true);

void ApiSetModelImporter(ModelImporterKind kind, const ModelImporterEntries& entries) {
  if (int(kind) < 0 || kind >= ModelImporterKind::kCount) return;
  g_Importers[int(kind)] = entries.Convert ? entries : ModelImporterEntries{};
}
