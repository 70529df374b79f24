// Terrain grids in the camera passes: the normal pass before the objects, the late pass (ghosted
// grids and grids given the late switch) after the objects' stencil effects; and the vertex
// update that copies a grid's heights, normals and tile pictures into its vertex buffer.
#include "engine/core/runtime_error.h"
#include "engine/terrain/matrix_api.h"
#include "engine/terrain/matrix_module.h"

namespace engine::terrain {

namespace {
// Ghost blend modes: source and destination factors.
bool GhostBlendFactors(int mode, uint32_t* source, uint32_t* destination) {
  // Mode 0 gives source + destination * (1 - source), which brightens without passing white. Mode
  // 1 gives 2 * source * destination, so a mid-grey source of 0.5 leaves the background unchanged
  // and darker or lighter ones shade or brighten it.
  static constexpr uint32_t kFactors[5][2] = {{gfx::kBlendOne, gfx::kBlendInvSrcColor},
                                              {gfx::kBlendDestColor, gfx::kBlendSrcColor},
                                              {gfx::kBlendSrcColor, gfx::kBlendOne},
                                              {gfx::kBlendSrcAlpha, gfx::kBlendSrcAlpha},
                                              {gfx::kBlendSrcColor, gfx::kBlendDestColor}};
  // On false the two outputs are left unwritten, so the caller may read them only after true.
  if (mode < 0 || mode > 4) return false;
  *source = kFactors[mode][0];
  *destination = kFactors[mode][1];
  return true;
}

// Passes 0 and 1 split the grids by their late switch, so a grid with the switch at 0 or 1 is
// drawn in just one of them. Any other pass number draws them all.
bool DrawnInPass(const TerrainMatrixRecord* m, int pass) {
  if (pass == 0) return m->LatePass == 0;
  if (pass == 1) return m->LatePass == 1;
  return true;
}

// Sets every state that differs between grids, including the off values, because the grid drawn
// before may have left the opposite behind.
void SetGridStates(gfx::Device* device, TerrainMatrixRecord* m, bool mirrored, uint32_t ambient) {
  device->SetRenderState(gfx::kRsFillMode, m->Wireframe ? gfx::kFillWireframe : gfx::kFillSolid);
  // A mirrored view reverses the winding of the triangles on screen, so the culled side is
  // swapped; otherwise the reflection would show the underside.
  device->SetRenderState(gfx::kRsCullMode, !m->Cull   ? gfx::kCullNone
                                           : mirrored ? gfx::kCullCw
                                                      : gfx::kCullCcw);
  device->SetRenderState(gfx::kRsZEnable, m->DepthTest);
  // With the ambient switch off the grid gets full white ambient, not none, so it looks fully lit
  // whatever the scene's level. The caller passes the scene's own value, read before the first
  // grid changed it.
  device->SetRenderState(gfx::kRsAmbient, m->Ambient ? ambient : 0xFFFFFFFFu);
  if (m->Transparency) {
    device->SetRenderState(gfx::kRsAlphaBlendEnable, 1);
    device->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendSrcAlpha);
    device->SetRenderState(gfx::kRsDestBlend, gfx::kBlendInvSrcAlpha);
    // Texels with alpha 0 are thrown away completely. Blending alone would hide them but still
    // write their depth, which would cut holes into things drawn later behind them.
    device->SetRenderState(gfx::kRsAlphaTestEnable, 1);
    device->SetRenderState(gfx::kRsAlphaFunc, gfx::kCmpGreater);
    device->SetRenderState(gfx::kRsAlphaRef, 0);
  } else {
    device->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
    device->SetRenderState(gfx::kRsAlphaTestEnable, 0);
    device->SetRenderState(gfx::kRsAlphaFunc, gfx::kCmpAlways);
  }
  // Comes after the transparency block so that the ghost factors win. The alpha test stays as that
  // block set it, so a transparent ghost still drops its empty texels.
  if (m->Ghost) {
    device->SetRenderState(gfx::kRsAlphaBlendEnable, 1);
    uint32_t source, destination;
    if (GhostBlendFactors(m->GhostMode, &source, &destination)) {
      device->SetRenderState(gfx::kRsSrcBlend, source);
      device->SetRenderState(gfx::kRsDestBlend, destination);
    }
  }
  // Depth is written even by blended and ghosted grids, so anything drawn later behind one of them
  // is hidden if it tests depth.
  device->SetRenderState(gfx::kRsZWriteEnable, 1);
  device->SetSamplerState(0, gfx::kSampAddressU, uint32_t(m->TextureAddressMode));
  device->SetSamplerState(0, gfx::kSampAddressV, uint32_t(m->TextureAddressMode));
  device->SetSamplerState(0, gfx::kSampMagFilter, uint32_t(m->TextureFilter));
  device->SetSamplerState(0, gfx::kSampMinFilter, uint32_t(m->TextureFilter));
  device->SetSamplerState(0, gfx::kSampMipFilter, uint32_t(m->MipFilter));
  device->SetTransform(gfx::kTsWorld, &m->Block.WorldMatrix);
  device->SetVertexShader(nullptr);
  device->SetFVF(kMatrixFvf);
  device->SetStreamSource(0, m->VertexBuffer, 0, sizeof(MatrixVertex));
  // Null for a grid split into chunks; DrawGrid then binds each chunk's own buffer before its
  // call.
  device->SetIndices(m->IndexBuffer);
  device->SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopModulate);
  device->SetTextureStageState(0, gfx::kTssColorArg1, gfx::kTaTexture);
  device->SetTextureStageState(0, gfx::kTssColorArg2, gfx::kTaDiffuse);
  // Alpha comes from the texture alone, so the vertex colour and the lighting tint the grid
  // without changing how transparent it is.
  device->SetTextureStageState(0, gfx::kTssAlphaOp, gfx::kTopSelectArg1);
  device->SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaTexture);
  device->SetTextureStageState(1, gfx::kTssColorOp, gfx::kTopDisable);
  device->SetTexture(0, m->Wireframe ? nullptr : m->TextureSlots[0]);
  if (m->Lighting) {
    device->SetRenderState(gfx::kRsLighting, 1);
    // Zeroed first, so there is no specular or emissive part. White diffuse and ambient let the
    // light and the ambient level through unaltered.
    gfx::Material material = {};
    material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(&material);
  } else {
    device->SetRenderState(gfx::kRsLighting, 0);
  }
}

// One call for a single index buffer; one per chunk otherwise, each chunk's rebased indices
// drawn from the vertex of its first triangle (two triangles and four vertices per tile).
void DrawGrid(gfx::Device* device, TerrainMatrixRecord* m, CoreData* core) {
  // Every tile has four vertices of its own, shared with no neighbour, so the vertex count is
  // exactly four times the tile count.
  const uint32_t tiles = uint32_t(m->TileCount());
  if (m->IndexBuffer) {
    device->DrawIndexedPrimitive(gfx::kPtTriangleList, 0, 0, 4 * tiles, 0, 2 * tiles);
    if (core) core->PolygonsDrawn += int(2 * tiles);
    return;
  }
  uint32_t remaining = 2 * tiles, drawn = 0;
  for (gfx::IndexBuffer* chunk : m->Chunks) {
    // The last chunk holds whatever is left. Chunks must be walked with the same size
    // FillIndexBuffers used, or the counts would not match their contents.
    const uint32_t n = remaining < kMatrixChunkTriangles ? remaining : kMatrixChunkTriangles;
    device->SetIndices(chunk);
    // Two triangles use four vertices, so the base vertex is twice the triangles drawn: after
    // 1,000 triangles, or 500 tiles, it is 2,000. This holds only if chunks start on a tile
    // boundary, so the chunk size has to be even.
    device->DrawIndexedPrimitive(gfx::kPtTriangleList, int32_t(2 * drawn), 0, 2 * n, 0, n);
    if (core) core->PolygonsDrawn += int(n);
    drawn += n;
    remaining -= n;
  }
}

// Tiles lie row by row, four vertices each: in a grid 10 across, tile (2, 1) begins at vertex (2 +
// 10) * 4 = 48. Nothing is checked here, so callers must pass coordinates of an existing tile.
MatrixVertex* TileCorner(TerrainMatrixRecord* m, MatrixVertex* vertices, int x, int z, int corner) {
  return &vertices[(size_t(x) + size_t(z) * size_t(m->TilesAcross)) * 4 + size_t(corner)];
}

// Every vertex at grid point (x, z): corner 0 of the tile it starts, corner 3 of the tile to
// its left, corner 1 of the tile below, corner 2 of the tile below-left.
template <class Write>
void ForEachVertexAtPoint(TerrainMatrixRecord* m, MatrixVertex* vertices, int x, int z,
                          Write write) {
  // An inner point has four vertices, an edge point two and a grid corner one; the tests skip
  // tiles that do not exist. All copies must receive the same value, or gaps would open between
  // neighbouring tiles.
  const int X = m->TilesAcross, Z = m->TilesDown;
  if (x < X && z < Z) write(TileCorner(m, vertices, x, z, 0));
  if (x > 0 && z < Z) write(TileCorner(m, vertices, x - 1, z, 3));
  if (z > 0 && x < X) write(TileCorner(m, vertices, x, z - 1, 1));
  if (x > 0 && z > 0) write(TileCorner(m, vertices, x - 1, z - 1, 2));
}
}  // namespace

void WriteGridPointHeight(TerrainMatrixRecord* m, MatrixVertex* vertices, int x, int z, float h) {
  // Grid space has up along -z, and the block's 90-degree turn about x makes that world up, hence
  // the minus sign.
  ForEachVertexAtPoint(m, vertices, x, z, [h](MatrixVertex* v) { v->z = -h; });
}

void WriteGridPointNormal(TerrainMatrixRecord* m, MatrixVertex* vertices, int x, int z,
                          const GridPoint& point) {
  // The stored normal is already in grid space and is copied unchanged. Sharing it among all
  // vertices at the point makes the shading run smoothly across tile borders.
  ForEachVertexAtPoint(m, vertices, x, z, [&point](MatrixVertex* v) {
    v->nx = point.NormalX;
    v->ny = point.NormalY;
    v->nz = point.NormalZ;
  });
}

// Tile picture n of an A x B division: column (n-1) mod A, row (n-1-column) / A, truncating
// toward zero, so picture 1 is the top-left one; insets pull the corners inwards.
void WriteTileUVs(TerrainMatrixRecord* m, MatrixVertex* vertices, int x, int z, int tile) {
  const int across = m->TextureTilesAcross, down = m->TextureTilesDown;
  if (across == 0 || down == 0) return;
  // Picture 7 of a 4 x 3 division gives column 6 % 4 = 2 and row (6 - 2) / 4 = 1, so its left edge
  // is at 0.5 and its top at 1/3. The tile 0 of a fresh 1 x 1 grid gives row -1, which wrap
  // addressing shows as the same full picture.
  const int column = (tile - 1) % across;
  const int row = (tile - 1 - column) / across;
  const float cu = 1.0f / float(across), cv = 1.0f / float(down);
  const float left = float(column) * cu, top = float(row) * cv;
  const float iu = m->TileInsetU, iv = m->TileInsetV;
  // The corner order must match FillVertexBuffer: corners 0 and 3 lie on the tile's low-z edge and
  // take the bottom of the picture, corners 1 and 2 take its top.
  const float uv[4][2] = {{left + iu, top + cv - iv},
                          {left + iu, top + iv},
                          {left + cu - iu, top + iv},
                          {left + cu - iu, top + cv - iv}};
  for (int corner = 0; corner < 4; ++corner) {
    MatrixVertex* v = TileCorner(m, vertices, x, z, corner);
    v->u = uv[corner][0];
    v->v = uv[corner][1];
  }
}

void UpdateMatrix(int number) {
  if (!CheckMatrix(number)) return;
  TerrainMatrixRecord* m = g_CurrentMatrix;
  // Fits 32 bits because BuildMatrixBuffers refuses a grid whose vertices would need more.
  const uint32_t bytes = uint32_t(m->TileCount()) * 4 * uint32_t(sizeof(MatrixVertex));
  void* data = nullptr;
  // On failure the stored properties are kept and the buffer is left as it was, so a later update
  // can still bring the changes over.
  if (!m->VertexBuffer || gfx::Failed(m->VertexBuffer->Lock(0, bytes, &data, 0)) || !data) {
    ReportModuleError("Failed to lock vertex buffer for matrix manipulation");
    return;
  }
  auto* vertices = static_cast<MatrixVertex*>(data);
  // Visits points, not tiles, because heights and normals belong to points. The whole grid is
  // rewritten on each call, so it costs less to make many edits and update once.
  for (int z = 0; z < m->PointsDown; ++z) {
    for (int x = 0; x < m->PointsAcross; ++x) {
      const GridPoint& point = m->PointAt(x, z);
      WriteGridPointHeight(m, vertices, x, z, point.Height);
      WriteGridPointNormal(m, vertices, x, z, point);
      if (x < m->TilesAcross && z < m->TilesDown) WriteTileUVs(m, vertices, x, z, point.Tile);
    }
  }
  m->VertexBuffer->Unlock();
}

void RenderMatrices(int pass) {
  gfx::Device* device = g_MatrixDevice;
  if (!device || !g_Matrices.first) return;
  CoreData* core = g_MatrixCoreData;
  // The reflected pass of a reflection frame (mirrored: its culling turns round).
  const bool mirrored = core && core->StencilPhase == 2 && core->RenderPassIndex == 1;
  // Late grids are left out of reflections; the normal pass still draws its own with the culling
  // reversed.
  if (pass == 1 && mirrored) return;

  // Both values are read before the loop because SetGridStates overwrites the ambient level and
  // ghosts the fog colour. Read later, one grid's settings would be taken for the scene's.
  uint32_t keptFogColour = 0, keptAmbient = 0;
  device->GetRenderState(gfx::kRsFogColor, &keptFogColour);
  device->GetRenderState(gfx::kRsAmbient, &keptAmbient);
  bool fogBlackened = false;

  for (IdListNode* node = g_Matrices.first; node; node = node->next) {
    auto* m = static_cast<TerrainMatrixRecord*>(node->record);
    if (!DrawnInPass(m, pass)) continue;
    // Each grid's own fog switch counts only while fog is on for the scene; otherwise the fog
    // states are left alone.
    if (core && core->FogEnabled == 1) {
      device->SetRenderState(gfx::kRsFogEnable, m->Fog);
      // A ghost seen through fog fades to black, not to the fog colour.
      const bool blacken = m->Fog && m->Ghost;
      // The flag limits colour changes to the switches between kinds: two fogged ghosts followed
      // by a plain grid set black once and restore the colour once.
      if (blacken && !fogBlackened) {
        device->SetRenderState(gfx::kRsFogColor, 0);
        fogBlackened = true;
      } else if (!blacken && fogBlackened) {
        device->SetRenderState(gfx::kRsFogColor, keptFogColour);
        fogBlackened = false;
      }
    }
    SetGridStates(device, m, mirrored, keptAmbient);
    DrawGrid(device, m, core);
    // Puts filtering, blending and depth back to common values after each grid, so one with point
    // filtering or ghost blending does not pass them on to what is drawn next.
    device->SetSamplerState(0, gfx::kSampMagFilter, gfx::kTexfLinear);
    device->SetSamplerState(0, gfx::kSampMinFilter, gfx::kTexfLinear);
    device->SetSamplerState(0, gfx::kSampMipFilter, gfx::kTexfLinear);
    device->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
    device->SetRenderState(gfx::kRsZWriteEnable, 1);
    device->SetRenderState(gfx::kRsZEnable, 1);
  }
  device->SetRenderState(gfx::kRsAmbient, keptAmbient);
  device->SetRenderState(gfx::kRsFogColor, keptFogColour);
}

}  // namespace engine::terrain

void ApiUpdateMatrix(int number) { engine::terrain::UpdateMatrix(number); }
