// The texture files a model names: each texture stage (or material range) of a loaded mesh keeps
// the name of its image file, and the images are looked up through the image service's
// load-by-name, in the model's folder first.
#include <strings.h>

#include <cstring>
#include <new>
#include <string>

#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/records/object_module.h"

namespace engine::objects {

namespace gfx = platform::gfx;

namespace {

// Every name tried goes through a path buffer of 260 characters.
constexpr size_t kMaxPathCharacters = 259;

int32_t TryLoad(std::string path, int32_t mode) {
  if (!g_LoadImageByNameFn || path.empty()) return 0;
  if (path.size() > kMaxPathCharacters) path.resize(kMaxPathCharacters);
  return g_LoadImageByNameFn(path.c_str(), mode);
}

// The part after the last '/', '\' or control character.
const char* BareName(const char* name) {
  const char* bare = name;
  for (const char* c = name; *c; ++c)
    if (*c == '/' || *c == '\\' || uint8_t(*c) < 32) bare = c + 1;
  return bare;
}

gfx::BaseTexture* ImageTexture(int32_t image) {
  return image && g_GetImageTextureFn ? g_GetImageTextureFn(image) : nullptr;
}

const gfx::ColorValue kWhite = {1.0f, 1.0f, 1.0f, 1.0f};

void LoadRangeTextures(MeshRecord* mesh, const char* folder, int32_t loadMode,
                       int32_t imageMode) {
  bool stageReplaced = false;
  for (uint32_t i = 0; mesh->MultiMaterials && i < mesh->MultiMaterialCount; ++i) {
    MultiMaterialRecord& range = mesh->MultiMaterials[i];
    const int32_t image = FindMeshTextureFile(range.Name, folder, imageMode);
    range.Texture = ImageTexture(image);
    if (image && loadMode == 0) range.Material.diffuse = kWhite;
    if (loadMode != 2 && loadMode != 3 && loadMode != 5)
      range.Material.ambient = range.Material.diffuse;
    if (!image || stageReplaced) continue;
    // The first range that finds its image gives the mesh a single stage holding it (its
    // texture comes with the range when it is drawn).
    auto* stage = NewTextureStageArray(1);
    if (!stage) continue;
    ConstructTextureRecord(stage);
    stage->ImageNumber = image;
    stage->ColourOperation = gfx::kTopModulate;
    stage->ColourArgument1 = gfx::kTaTexture;
    for (uint32_t s = 0; mesh->TextureStages && s < mesh->TextureStageCount; ++s)
      ReleaseTextureRecord(&mesh->TextureStages[s]);
    FreeTextureStageArray(mesh->TextureStages);
    mesh->TextureStages = stage;
    mesh->TextureStageCount = 1;
    stageReplaced = true;
  }
  if (loadMode == 5) mesh->UseMaterial = 1;
}

void LoadStageTextures(MeshRecord* mesh, const char* folder, int32_t loadMode, int32_t imageMode,
                       const char* prefix) {
  const size_t prefixLength = prefix ? strlen(prefix) : 0;
  for (uint32_t i = 0; mesh->TextureStages && i < mesh->TextureStageCount; ++i) {
    TextureRecord& stage = mesh->TextureStages[i];
    const bool prefixed = prefixLength && strncasecmp(stage.Name, prefix, prefixLength) == 0;
    const int32_t image = FindMeshTextureFile(stage.Name, folder, prefixed ? 0 : imageMode);
    stage.ImageNumber = image;
    stage.Texture = ImageTexture(image);
    if (!image) continue;
    if (loadMode == 4) {
      if (i == 0) {
        stage.ColourOperation = gfx::kTopModulate;
        stage.ColourArgument1 = gfx::kTaTexture;
        stage.ColourArgument2 = gfx::kTaDiffuse;
      }
    } else if (loadMode == 3) {
      stage.ColourArgument1 = gfx::kTaTexture;
    } else if (loadMode != 2) {
      stage.ColourOperation = gfx::kTopModulate;
      stage.ColourArgument1 = gfx::kTaTexture;
      mesh->Material.diffuse = kWhite;
    }
  }
  if (loadMode != 2 && loadMode != 3 && loadMode != 4)
    mesh->Material.ambient = mesh->Material.diffuse;
}

}  // namespace

int32_t FindMeshTextureFile(const char* name, const char* folder, int32_t mode) {
  if (!name || !*name) return 0;
  const std::string prefix = folder ? folder : "";
  const std::string bare = BareName(name);
  if (int32_t image = TryLoad(prefix + bare, mode)) return image;
  if (bare.size() > 4) {
    if (int32_t image = TryLoad(prefix + bare.substr(0, bare.size() - 4) + ".dds", mode))
      return image;
  }
  if (int32_t image = TryLoad(name, mode)) return image;
  return TryLoad(bare, mode);
}

void LoadMeshTextures(MeshRecord* mesh, const char* folder, int32_t loadMode, int32_t imageMode,
                      const char* prefix) {
  if (!mesh) return;
  if (mesh->UsesMultiMaterials)
    LoadRangeTextures(mesh, folder, loadMode, imageMode);
  else
    LoadStageTextures(mesh, folder, loadMode, imageMode, prefix);
}

}  // namespace engine::objects
