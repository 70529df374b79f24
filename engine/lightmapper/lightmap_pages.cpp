// The page packer: cells of cellWidth x cellHeight texels filled into a 512 x 512 page column by
// column, identical unshadowed cells shared, dim borders bled, each triangle's second texture
// coordinates pointed at its cell's inner texels; a finished page is compressed to DXT1 and
// saved; a placed mesh takes the page on its first texture stage.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/lightmapper/lightmapper.h"
#include "engine/objects/object_api.h"
#include "platform/gfxutil/texture_io.h"

namespace engine::lightmapper {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;
using engine::objects::TextureRecord;

namespace {

// Only whole cells count, because each division drops the remainder: cells of 100 x 100 give 5 * 5
// = 25, leaving a 12-texel strip unused on two sides. Both cell sizes must be set and non-zero.
int32_t PageCapacity(const LightmapPacker* page) {
  return (kPageSize / page->cellWidth) * (kPageSize / page->cellHeight);
}

// Cells lie one after another in the store, each row by row without padding. The pointer holds
// until the store is next assigned or cleared.
uint32_t* CellColours(LightmapPacker* page, int32_t cell) {
  return page->cellStore.data() + size_t(cell) * size_t(page->cellWidth) * size_t(page->cellHeight);
}

// The store holds cells as they went onto the page, after any bleeding, so a match means the page
// already shows exactly these texels. The scan is linear and the first match wins; -1 means none.
int32_t FindIdenticalLightmapCell(LightmapPacker* page, const uint32_t* texels) {
  const size_t bytes = sizeof(uint32_t) * size_t(page->cellWidth) * size_t(page->cellHeight);
  for (int32_t k = 0; k < page->cellsUsed; ++k)
    if (memcmp(CellColours(page, k), texels, bytes) == 0) return k;
  return -1;
}

// Cells fill the page column by column, top to bottom.
void NextLightmapCellPosition(const LightmapPacker* page, int32_t* x, int32_t* y) {
  if (page->cellsUsed == 0) {
    *x = *y = 0;
    return;
  }
  const LightmapCell& last = page->cells[size_t(page->cellsUsed - 1)];
  *x = last.x;
  *y = last.yEnd;
  // A column is full when another cell below would cross the page's bottom. With 64-texel cells,
  // yEnd 448 still fits one more, while 512 moves on to the next column. The width can serve as
  // the height because BuildLightmaps sets both to the same size. x is not checked here;
  // PackLightmapCell's capacity test bounds it.
  if (last.yEnd > kPageSize - page->cellWidth) {
    *x += page->cellWidth;
    *y = 0;
  }
}

// All three channels must be below 32, so a saturated blue is not dim; alpha is ignored.
bool IsDim(uint32_t colour) {
  return ((colour >> 16) & 0xFF) < 32 && ((colour >> 8) & 0xFF) < 32 && (colour & 0xFF) < 32;
}

// A texel with a dim texel in its 3 x 3 neighbourhood (inside the cell) becomes the neighbourhood's
// average, so that filtering at the cell's edge does not pull in dark seams unevenly.
void BleedCellBorders(uint32_t* cell, int32_t w, int32_t h) {
  // Averages are read from an untouched copy; reading the cell itself would feed texels already
  // averaged into their neighbours.
  const std::vector<uint32_t> source(cell, cell + size_t(w) * size_t(h));
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      uint32_t r = 0, g = 0, b = 0, count = 0;
      bool dim = false;
      for (int32_t dj = -1; dj <= 1; ++dj)
        for (int32_t di = -1; di <= 1; ++di) {
          const int32_t x = i + di, y = j + dj;
          if (x < 0 || y < 0 || x >= w || y >= h) continue;
          const uint32_t c = source[size_t(y) * size_t(w) + size_t(x)];
          dim = dim || IsDim(c);
          r += (c >> 16) & 0xFF, g += (c >> 8) & 0xFF, b += c & 0xFF;
          ++count;
        }
      if (!dim) continue;
      // count is at least 1, since the texel itself is always inside. A corner averages 4 texels:
      // one black and three at 200 give 600 / 4 = 150. An all-black cell stays black.
      r = std::min(r / count, 255u), g = std::min(g / count, 255u), b = std::min(b / count, 255u);
      cell[size_t(j) * size_t(w) + size_t(i)] = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

// The returned record carries one texture reference, which passes to whoever stores it.
TextureRecord LightmapStage(const LightmapPacker* page) {
  TextureRecord stage;
  memset(&stage, 0, sizeof(stage));
  snprintf(stage.Name, sizeof(stage.Name), "%s", page->fileName.c_str());
  stage.ImageNumber = -1;
  // Each mesh holds its own reference: the page outlives the build for as long as a mesh uses it.
  stage.OwnedTexture = page->compressedTexture;
  if (stage.OwnedTexture) stage.OwnedTexture->AddRef();
  stage.Stage = 0;
  // This stage adds the lightmap to the diffuse colour; ApplyLightmapToMesh then has stage 1
  // multiply that sum by the mesh's own texture.
  stage.ColourOperation = gfx::kTopAdd;
  stage.ColourArgument1 = gfx::kTaTexture;
  stage.ColourArgument2 = gfx::kTaDiffuse;
  stage.AddressU = stage.AddressV = 3;  // clamp
  stage.MagFilter = stage.MinFilter = 2;  // linear
  stage.MipFilter = 0;
  stage.TexCoordMode = 11;  // the second coordinate pair
  return stage;
}

}  // namespace

// Expects page->folder to be set already. Old texture pointers are overwritten without a release,
// so a packer in use must go through EndLightmapPage first. On success the colour texture stays
// locked until that call; on failure lockedBits stays null, which makes PackLightmapCell refuse
// cells.
void BeginLightmapPage(LightmapPacker* page, int32_t cellWidth, int32_t cellHeight,
                       int32_t* pageCounter) {
  page->cellHeight = cellHeight;
  page->cellsUsed = 0;
  page->pageSize = kPageSize;
  page->cellWidth = cellWidth;
  // PageCapacity reads the cell sizes from the page, so both are stored before this.
  page->cellStore.assign(size_t(PageCapacity(page)) * size_t(cellWidth) * size_t(cellHeight), 0);
  page->cells.assign(size_t(PageCapacity(page)), LightmapCell{});
  page->mesh = nullptr;
  page->colourTexture = page->compressedTexture = nullptr;
  page->lockedBits = nullptr;
  page->lockedWidth = page->lockedHeight = page->pitch = 0;
  page->fileName.clear();

  gfx::Device* device = ApiGetObjectDevice();
  if (!device) return;
  if (gfx::Failed(device->CreateTexture(kPageSize, kPageSize, 1, 0, gfx::kFmtA8R8G8B8,
                                        gfx::kPoolManaged, &page->colourTexture)) ||
      gfx::Failed(device->CreateTexture(kPageSize, kPageSize, 1, 0, gfx::kFmtDXT1,
                                        gfx::kPoolManaged, &page->compressedTexture))) {
    if (page->colourTexture) page->colourTexture->Release();
    if (page->compressedTexture) page->compressedTexture->Release();
    page->colourTexture = page->compressedTexture = nullptr;
    return;
  }
  gfx::SurfaceDesc desc = {};
  gfx::LockedRect locked = {};
  if (gfx::Failed(page->colourTexture->GetLevelDesc(0, &desc)) ||
      gfx::Failed(page->colourTexture->LockRect(0, &locked, nullptr, 0)))
    return;
  page->lockedWidth = int32_t(desc.width);
  page->lockedHeight = int32_t(desc.height);
  page->lockedBits = static_cast<uint8_t*>(locked.bits);
  page->pitch = locked.pitch;

  // Reached only with a locked page, so a failed one uses up no number. BuildLightmaps starts the
  // counter at 0, making the first file 0.dds.
  if (!page->folder.empty() && pageCounter) {
    char name[512];
    snprintf(name, sizeof(name), "%s\\%d.dds", page->folder.c_str(), *pageCounter);
    *pageCounter += 1;
    // A path of 256 characters or more leaves the name empty, and EndLightmapPage then saves no
    // file; the number is spent all the same.
    if (strlen(name) < 256) page->fileName = name;
  }
}

// Order matters: the colour texture is unlocked before its surface is read, and the compressed
// copy is filled and saved before the page gives up its reference. The file name is kept.
void EndLightmapPage(LightmapPacker* page) {
  if (page->colourTexture && page->lockedBits) page->colourTexture->UnlockRect(0);
  page->lockedBits = nullptr;
  if (page->colourTexture && page->compressedTexture) {
    gfx::Surface* source = nullptr;
    gfx::Surface* target = nullptr;
    if (gfx::Succeeded(page->colourTexture->GetSurfaceLevel(0, &source)) &&
        gfx::Succeeded(page->compressedTexture->GetSurfaceLevel(0, &target)))
      gu::LoadSurfaceFromSurface(target, nullptr, source, nullptr, gu::kDefault, 0);
    // GetSurfaceLevel hands out a reference, so each surface obtained is released, even when only
    // the first call succeeded.
    if (source) source->Release();
    if (target) target->Release();
  }
  page->cellStore.clear();
  page->cellStore.shrink_to_fit();
  if (page->cellsUsed > 0 && !page->fileName.empty() && page->compressedTexture)
    gu::SaveTextureToFile(page->fileName.c_str(), gu::kIffDds, page->compressedTexture);
  if (page->colourTexture) page->colourTexture->Release();
  page->colourTexture = nullptr;
  // The meshes placed on the page keep it alive through their own references.
  if (page->compressedTexture) page->compressedTexture->Release();
  page->compressedTexture = nullptr;
}

// Stops at the first triangle that finds no room and returns false; triangles before it keep their
// cells and rewritten coordinates. triangleShadowed needs an entry for every lit triangle, as its
// size is not checked. A null mesh counts as placed.
bool PlaceMeshCells(LightmapPacker* page, MeshRecord* mesh,
                    const std::vector<std::vector<uint32_t>>& triangleTexels,
                    const std::vector<uint8_t>& triangleShadowed, int32_t triangleCount) {
  page->mesh = mesh;
  if (!mesh) return true;
  const size_t cellTexels = size_t(page->cellWidth) * size_t(page->cellHeight);
  for (int32_t t = 0; t < triangleCount && size_t(t) < triangleTexels.size(); ++t) {
    const std::vector<uint32_t>& texels = triangleTexels[size_t(t)];
    if (texels.size() < cellTexels) continue;  // never lit: keeps its coordinates
    if (!triangleShadowed[size_t(t)]) {
      // Sharing takes no new cell, so it works even on a full page.
      const int32_t k = FindIdenticalLightmapCell(page, texels.data());
      if (k >= 0) {
        AssignLightmapUVs(page, t, page->cells[size_t(k)].x, page->cells[size_t(k)].y);
        continue;
      }
    }
    if (!PackLightmapCell(page, texels.data(), t)) return false;
  }
  return true;
}

// cellsUsed doubles as the new cell's index, so it grows only after the store, the page and the
// cell record are written. The capacity test comes first because it bounds that index.
bool PackLightmapCell(LightmapPacker* page, const uint32_t* texels, int32_t triangle) {
  // A page whose texture could not be made or locked takes no cells.
  if (page->cellsUsed >= PageCapacity(page) || !page->lockedBits) return false;
  int32_t x = 0, y = 0;
  NextLightmapCellPosition(page, &x, &y);
  const int32_t w = page->cellWidth, h = page->cellHeight;
  uint32_t* cell = CellColours(page, page->cellsUsed);
  memcpy(cell, texels, sizeof(uint32_t) * size_t(w) * size_t(h));
  if (w <= kBleedLimit && h <= kBleedLimit) BleedCellBorders(cell, w, h);
  // pitch is the byte distance between page rows and may exceed the row's texels, so rows are
  // copied one at a time, 4 bytes per texel.
  for (int32_t row = 0; row < h && y + row < page->lockedHeight; ++row)
    memcpy(page->lockedBits + size_t(y + row) * size_t(page->pitch) + size_t(x) * 4,
           cell + size_t(row) * size_t(w), sizeof(uint32_t) * size_t(w));
  page->cells[size_t(page->cellsUsed)] = {x, y, w, y + h};
  page->cellsUsed += 1;
  AssignLightmapUVs(page, triangle, x, y);
  return true;
}

// Rewrites s and t in place from cell-relative 0 .. 1 to page coordinates, so a second call on the
// same vertices would map them twice. With a 64-texel cell at x = 64, s = 0 becomes 65 / 512 and s
// = 1 becomes 127 / 512. Triangles are taken as three consecutive vertices each.
void AssignLightmapUVs(LightmapPacker* page, int32_t triangle, int32_t x, int32_t y) {
  MeshRecord* mesh = page->mesh;
  if (!mesh || uint32_t(triangle) * 3 + 2 >= mesh->VertexCount) return;
  const float w = float(page->cellWidth), h = float(page->cellHeight), size = float(kPageSize);
  auto* vertices = reinterpret_cast<LightmapVertex*>(mesh->Vertices) + size_t(triangle) * 3;
  for (int k = 0; k < 3; ++k) {
    LightmapVertex& v = vertices[k];
    // One texel in from each side: the outer ring is the cell's border.
    v.s = float(x) / size + (w / size) * (1.0f / w + v.s * (w - 2.0f) / w);
    v.t = float(y) / size + (h / size) * (1.0f / h + v.t * (h - 2.0f) / h);
  }
}

// True means only that the page filled up and a fresh one was begun, so the mesh must be lit
// again. False covers success as well as a missing page or mesh and a failed resize.
bool ApplyLightmapToMesh(MeshRecord* mesh) {
  Lightmapper& lm = GetLightmapper();
  LightmapPacker* page = lm.page;
  if (!page || !mesh) return false;
  if (!PlaceMeshCells(page, mesh, lm.triangleTexels, lm.triangleShadowed,
                      int32_t(mesh->VertexCount / 3))) {
    EndLightmapPage(page);
    BeginLightmapPage(page, lm.cellWidth, lm.cellHeight, &lm.pageCounter);
    return true;
  }
  if (!ApiResizeMeshTextureStages(mesh, 1)) return false;
  TextureRecord& base = mesh->TextureStages[1];
  // The old stage 0 moves to stage 1 with its texture; whatever stage 1 held goes.
  if (base.OwnedTexture) base.OwnedTexture->Release();
  // The plain copy moves stage 0's texture reference without AddRef; it balances because stage 0
  // is then overwritten without a Release. Filling stage 0 first would lose the old texture.
  base = mesh->TextureStages[0];
  base.Stage = 1;
  base.ColourOperation = gfx::kTopModulate;
  base.ColourArgument1 = gfx::kTaTexture;
  base.ColourArgument2 = gfx::kTaCurrent;
  base.TexCoordMode = 10;  // the first coordinate pair
  mesh->TextureStages[0] = LightmapStage(page);
  mesh->VerticesChanged = 1;
  ApiAddMeshToBufferPool(mesh, false);
  return false;
}

const char* GetLightmapPageFileName(const LightmapPacker* page) {
  return page ? page->fileName.c_str() : "";
}
// The pointer is borrowed, with no reference added, and is null once EndLightmapPage has run.
platform::gfx::Texture* GetLightmapPageTexture(const LightmapPacker* page) {
  return page ? page->compressedTexture : nullptr;
}
void SetLightmapAxisWord(int32_t value) { GetLightmapper().axisWord = value; }
void FillLightmapPair(int32_t (&pair)[2], int32_t first, int32_t second) {
  pair[0] = first;
  pair[1] = second;
}

}  // namespace engine::lightmapper
