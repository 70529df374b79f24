// The BSP world module: one Quake 3 level at a time inside the engine's scene. This file holds
// the module's state, its lifecycle entries, the service table copied from other modules'
// forwarders, the load command and the order of its steps. The map file, drawing, collision,
// shader scripts, textures and archives each have their own file.
#include <strings.h>

#include <cstring>

#include "engine/bspmap/bsp_world_api.h"
#include "engine/bspmap/bsp_world_module.h"
#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/objects/object_api.h"
#include "engine/scene/camera_api.h"

namespace engine::bspmap {

BSPWorldState g_BSPWorld;

namespace {

constexpr int kErrorMapNotLoaded = 7151;

void FillServices(BSPWorldServices& s) {
  s.getDevice = ApiGetDirect3DDevice;
  s.positionCamera = ApiPositionCamera;
  s.cameraX = ApiGetCameraPositionX;
  s.cameraY = ApiGetCameraPositionY;
  s.cameraZ = ApiGetCameraPositionZ;
  s.positionObject = ApiPositionObject;
  s.objectX = ApiGetObjectWorldPositionX;
  s.objectY = ApiGetObjectWorldPositionY;
  s.objectZ = ApiGetObjectWorldPositionZ;
}

bool EndsWithPk3(const char* path) {
  const size_t length = std::strlen(path);
  return length >= 4 && strcasecmp(path + length - 4, ".pk3") == 0;
}

int LoadBSPFromMediaPath(const char* archivePath, const char* mapName) {
  char buffer[kRootFolderSize] = {};
  // A path that does not fit would name another file.
  if (std::strlen(archivePath) >= sizeof buffer) return 0;
  std::strcpy(buffer, archivePath);
  CoreData* core = g_BSPWorld.core;
  if (core && core->ResolveMediaPathCallback) core->ResolveMediaPathCallback(buffer);
  if (core && core->DecryptMediaCallback) core->DecryptMediaCallback(buffer);
  const int result = TryLoadBSPWorld(buffer, mapName);
  if (core && core->EncryptMediaCallback) core->EncryptMediaCallback(buffer);
  return result;
}

}  // namespace

void AddUniqueFileName(BSPFileNameList& list, const char* a, const char* key, const char* b) {
  if (!key) return;
  for (const BSPFileNameEntry& entry : list.entries)
    if (strcasecmp(entry.first.c_str(), key) == 0) return;
  list.entries.push_back({key, b ? b : "", a ? a : ""});
}

void ClearFileNameList(BSPFileNameList& list) {
  list.entries.clear();
  list.entries.shrink_to_fit();
}

int RegisterBSPArchive(const char* path) {
  if (!path) return 0;
  for (const BSPFileNameEntry& entry : g_BSPWorld.archives.entries)
    if (strcasecmp(entry.third.c_str(), path) == 0) return 1;
  if (GetFileSizeByPath(path) < 0) return 0;  // cannot be opened for reading
  std::string name, folder;
  SplitFilePath(path, &name, &folder);
  g_BSPWorld.archives.entries.push_back({name, folder, path});
  return 1;
}

namespace {

// The load after its map member was read: archives of the folder, their shader scripts, the map.
int LoadBSPWorldMember(const char* archivePath, const char* mapName,
                       const std::vector<uint8_t>& member) {
  AddUniqueFileName(g_BSPWorld.usedFiles, mapName, mapName, archivePath);
  std::string folder;
  SplitFilePath(archivePath, nullptr, &folder);
  BSPFileNameList found;
  FindFilesInFolderTree("*.pk3", folder.c_str(), found);
  for (const BSPFileNameEntry& archive : found.entries) RegisterBSPArchive(archive.third.c_str());
  for (const BSPFileNameEntry& archive : found.entries) LoadShaderScripts(archive.third.c_str());
  ClearFileNameList(found);
  // A member that is not a valid map still counts as loaded; only the flag keeps it from drawing.
  if (LoadBSPFromMemory(member.data(), member.size())) g_BSPWorld.flags |= kBSPMapLoadedFlag;
  else g_BSPWorld.flags &= ~kBSPMapLoadedFlag;
  return 1;
}

bool ReadBSPWorldMember(const char* archivePath, const char* mapName,
                        std::vector<uint8_t>& member) {
  return archivePath && mapName && EndsWithPk3(archivePath) &&
         OpenPk3Archive(archivePath, mapName, member);
}

}  // namespace

int LoadBSPWorld(const char* archivePath, const char* mapName, int /*flag*/) {
  std::vector<uint8_t> member;
  if (!ReadBSPWorldMember(archivePath, mapName, member)) return 0;
  return LoadBSPWorldMember(archivePath, mapName, member);
}

int LoadBSPArchiveOnly(const char* path) { return LoadBSPWorld(path, "", 0); }

int TryLoadBSPWorld(const char* archivePath, const char* mapName) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string path = archivePath, map = mapName;
    if (attempt == 1) {
      const size_t cut = path.find_last_of("\\/");
      if (cut != std::string::npos) {
        map = path.substr(0, cut + 1) + mapName;
        path.clear();
      }
    }
    // The shader list is rebuilt only once the map member is known to be readable: a load that
    // fails leaves the loaded map, its shaders and their textures as they were.
    std::vector<uint8_t> member;
    if (ReadBSPWorldMember(path.c_str(), map.c_str(), member)) {
      ReloadAllShaderScripts();
      LoadBSPWorldMember(path.c_str(), map.c_str(), member);
      g_BSPWorld.worldKind = 3;
      return 1;
    }
    // Loaders of other map kinds would be offered the pair here; this program has none.
  }
  return 0;
}

}  // namespace engine::bspmap

using namespace engine::bspmap;

void BSPWorldConstructor(LibraryHandle, LibraryHandle, LibraryHandle, LibraryHandle) {
  FillServices(g_BSPWorld.services);
  g_BSPWorld.device = g_BSPWorld.services.getDevice();
  ResetBSPCollisionSlotsForConstruction();
}

void BSPWorldDestructor() {
  ClearFileNameList(g_BSPWorld.usedFiles);
  ClearShaderList();
  ClearBSPTextureStore();
  ReleaseBSPMap();
  ReleaseBSPCollisionFaces();
  // The display module releases the device after this: a load after shutdown must not reach it.
  g_BSPWorld.device = nullptr;
}

void BSPWorldSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }

void BSPWorldPassCoreData(CoreData* core) {
  g_BSPWorld.core = core;
  FillServices(g_BSPWorld.services);
  if (!g_BSPWorld.device) g_BSPWorld.device = g_BSPWorld.services.getDevice();
  g_BSPWorld.cameraNumber = 0;
}

// A display change re-creates the device: only what lives on it goes and comes back. The map,
// its shaders, the texture store's entries (so texture numbers stay), the collision slots, the
// eye camera and the loaded flag are the program's and stay as they were.
void BSPWorldRefreshD3D(int mode) {
  if (mode == 0) {
    ReleaseBSPDeviceTextures();
    g_BSPWorld.device = nullptr;  // the display module releases it next
  } else if (mode == 1) {
    FillServices(g_BSPWorld.services);
    g_BSPWorld.device = g_BSPWorld.services.getDevice();
    RemakeBSPDeviceTextures();
  }
}

void LoadBSP(const char* archivePath, const char* mapName) {
  if (!archivePath || !mapName) {
    RunTimeError(kErrorMapNotLoaded);
    return;
  }
  if (LoadBSPFromMediaPath(archivePath, mapName) && g_BSPWorld.worldKind == 3) return;
  RunTimeError(kErrorMapNotLoaded);
}

void ApiBSPWorldConstructor(LibraryHandle display, LibraryHandle image, LibraryHandle camera,
                            LibraryHandle object) {
  BSPWorldConstructor(display, image, camera, object);
}
void ApiBSPWorldDestructor() { BSPWorldDestructor(); }
void ApiBSPWorldSetErrorHandler(int* errorCode) { BSPWorldSetErrorHandler(errorCode); }
void ApiBSPWorldPassCoreData(CoreData* core) { BSPWorldPassCoreData(core); }
void ApiBSPWorldRefreshD3D(int mode) { BSPWorldRefreshD3D(mode); }
void ApiLoadBSP(const char* archivePath, const char* mapName) { LoadBSP(archivePath, mapName); }

void FillBSPWorldSlots(ModuleFunctionTable& table) {
  table.g_BSPWorldConstructor = ApiBSPWorldConstructor;
  table.g_BSPWorldDestructor = ApiBSPWorldDestructor;
  table.g_BSPWorldSetErrorHandler = ApiBSPWorldSetErrorHandler;
  table.g_BSPWorldPassCoreData = ApiBSPWorldPassCoreData;
  table.g_BSPWorldRefreshD3D = ApiBSPWorldRefreshD3D;
  table.g_RenderBSPWorld = ApiRenderBSPWorld;
  table.g_UpdateBSPCollisionSlots = ApiSaveBSPCollisionPositions;
  table.g_ProcessBSPCollisionSlots = ApiProcessBSPCollisionSlots;
}
