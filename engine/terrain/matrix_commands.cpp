// Terrain grid commands: heights, normals and tile pictures per grid point, filling,
// randomising and shifting, the tile texture, render switches, ghosting, ground height, position
// and queries. They change the grid point properties; UpdateMatrix puts them on the screen.
#include <algorithm>
#include <cmath>

#include "engine/core/runtime_error.h"
#include "engine/terrain/matrix_api.h"
#include "engine/terrain/matrix_module.h"
#include "platform/win/crt_random.h"
#include "platform/win/time.h"

namespace engine::terrain {

namespace {
// Points outnumber tiles by one on each axis, so the upper limits are inclusive: a grid of 3 tiles
// across has point columns 0 to 3.
bool PointInside(const TerrainMatrixRecord* m, int x, int z) {
  return x >= 0 && x <= m->TilesAcross && z >= 0 && z <= m->TilesDown;
}
// Strict upper limits: with 3 tiles across only columns 0 to 2 start a tile. The last point row
// and column exist as points but carry no tile picture of their own.
bool TileInside(const TerrainMatrixRecord* m, int x, int z) {
  return x >= 0 && x < m->TilesAcross && z >= 0 && z < m->TilesDown;
}
// A division may be larger than an int holds: the product is taken in 64 bits.
bool TileNumberValid(const TerrainMatrixRecord* m, int tile) {
  // Picture numbers start at 1, so a 4 x 2 division accepts 1 to 8. A 65536 x 65536 division has
  // 2^32 pictures, which a 32-bit product would turn into 0 and so refuse every number.
  return tile >= 1 && tile <= int64_t(m->TextureTilesAcross) * m->TextureTilesDown;
}

// ---- Shifting with wrap-around ------------------------------------------------------------------
// The grid is periodic: its last point row and column repeat the first, so a wrap takes the row
// or column next to the edge. Old values are copied to the record's scratch arrays first.
void SaveForShift(TerrainMatrixRecord* m) {
  // Copies the whole grid, not only the row or column that wraps, so the shifts may overwrite
  // points in whatever order their loops run.
  for (size_t p = 0; p < m->Points.size(); ++p) {
    // Each point owns nine floats of the scratch array, of which the shifts use element 1 for the
    // height and 3 to 5 for the normal. Point 2 therefore has its height in element 19 and its
    // normal in 21 to 23.
    float* saved = &m->ShiftHeightsNormals[p * 9];
    saved[1] = m->Points[p].Height;
    saved[3] = m->Points[p].NormalX;
    saved[4] = m->Points[p].NormalY;
    saved[5] = m->Points[p].NormalZ;
    m->ShiftTiles[p] = m->Points[p].Tile;
  }
}

// Reads the scratch copy and never the live source point, so SaveForShift must have run in the
// same command, or an earlier state of the grid would come back. Coordinates outside the grid at
// either end make it a no-op.
void TakeOldPoint(TerrainMatrixRecord* m, int x, int z, int fromX, int fromZ) {
  if (!PointInside(m, x, z) || !PointInside(m, fromX, fromZ)) return;
  // Scratch entries follow the order of Points, across first and then down, so this index has to
  // agree with the one PointAt uses.
  const float* saved =
      &m->ShiftHeightsNormals[(size_t(fromX) + size_t(fromZ) * m->PointsAcross) * 9];
  GridPoint& point = m->PointAt(x, z);
  point.Height = saved[1];
  point.NormalX = saved[3];
  point.NormalY = saved[4];
  point.NormalZ = saved[5];
}

// Tiles outside the grid (the last point row and column) are skipped.
void TakeOldTile(TerrainMatrixRecord* m, int x, int z, int fromX, int fromZ) {
  // Kept apart from TakeOldPoint because tiles wrap over one row and column fewer than points, so
  // the two often need different source indices.
  if (!TileInside(m, x, z) || !TileInside(m, fromX, fromZ)) return;
  m->PointAt(x, z).Tile = m->ShiftTiles[size_t(fromX) + size_t(fromZ) * m->PointsAcross];
}

// Cell index of a coordinate divided by the tile size: truncated toward zero, then the cell and
// the next one clamped to 0..limit.
void GroundCells(float cells, int limit, int* cell, int* next) {
  // The clamp to a thousand million either way comes before the cast, because converting a float
  // outside the integer's range is undefined. With a limit of 4, 2.7 gives cells 2 and 3, while
  // 9.0 gives 4 and 4, so a position past the far edge uses the edge points twice.
  long long truncated = 0;  // NaN counts as 0
  if (!std::isnan(cells)) truncated = static_cast<long long>(std::clamp(cells, -1e9f, 1e9f));
  auto clamp = [limit](long long c) { return int(c < 0 ? 0 : c > limit ? limit : c); };
  *cell = clamp(truncated);
  *next = clamp(truncated + 1);
}

// A zero denominator gives 0 instead of an infinity or NaN that would spread into the height.
float Ratio(float numerator, float denominator) {
  return denominator != 0.0f ? numerator / denominator : 0.0f;
}
}  // namespace

// CheckMatrix does more than test: it reports its own error and leaves g_CurrentMatrix on the grid
// asked for. The commands below rely on both, which is why they simply return when it fails.
void SetMatrixHeight(int number, int x, int z, float height) {
  if (!CheckMatrix(number)) return;
  if (!PointInside(g_CurrentMatrix, x, z)) return RunTimeError(kErrorMatrixPointOutside);
  g_CurrentMatrix->PointAt(x, z).Height = height;
}

// Returns the stored property, which may be newer than what is drawn. A 0 can be a real height or
// a failure; only the reported error tells them apart.
float GetMatrixHeight(int number, int x, int z) {
  if (!CheckMatrix(number)) return 0.0f;
  if (!PointInside(g_CurrentMatrix, x, z)) {
    RunTimeError(kErrorMatrixPointOutside);
    return 0.0f;
  }
  return g_CurrentMatrix->PointAt(x, z).Height;
}

// A world-space normal (nx, ny, nz) is kept in grid space as (nx, nz, -ny).
void SetMatrixNormal(int number, int x, int z, float nx, float ny, float nz) {
  if (!CheckMatrix(number)) return;
  if (!PointInside(g_CurrentMatrix, x, z)) return RunTimeError(kErrorMatrixPointOutside);
  GridPoint& point = g_CurrentMatrix->PointAt(x, z);
  // World up (0, 1, 0) becomes (0, 0, -1), the normal a new grid starts with. The vector is stored
  // as given, without being brought to unit length.
  point.NormalX = nx;
  point.NormalY = nz;
  point.NormalZ = -ny;
}

// The number is checked against the division in force now, so the texture has to be prepared
// before pictures beyond 1 can be chosen. Points of the last row and column are refused, since no
// tile starts there.
void SetMatrixTile(int number, int x, int z, int tile) {
  if (!CheckMatrix(number)) return;
  if (!TileInside(g_CurrentMatrix, x, z)) return RunTimeError(kErrorMatrixPointOutside);
  if (!TileNumberValid(g_CurrentMatrix, tile)) return RunTimeError(kErrorMatrixTileNumberIllegal);
  g_CurrentMatrix->PointAt(x, z).Tile = tile;
}

void FillMatrix(int number, float height, int tile) {
  if (!CheckMatrix(number)) return;
  TerrainMatrixRecord* m = g_CurrentMatrix;
  // Checked before the loops so that a bad picture number leaves the heights as they were too.
  if (!TileNumberValid(m, tile)) return RunTimeError(kErrorMatrixTileNumberIllegal);
  for (int z = 0; z < m->PointsDown; ++z) {
    for (int x = 0; x < m->PointsAcross; ++x) {
      GridPoint& point = m->PointAt(x, z);
      point.Height = height;
      // Heights cover the far edge points as well, but only points that start a tile receive the
      // picture.
      if (TileInside(m, x, z)) point.Tile = tile;
    }
  }
}

// Seeded from the millisecond clock, as the C runtime's generator the program shares.
void RandomizeMatrix(int number, int maximum) {
  if (!CheckMatrix(number)) return;
  TerrainMatrixRecord* m = g_CurrentMatrix;
  // Reseeding restarts the sequence for whatever else draws from the generator, and two calls that
  // read the same clock value produce the same heights.
  platform::win::CrtSrand(platform::win::TimeGetTime());
  // Heights are whole numbers from 0 to maximum - 1, so a maximum of 10 gives 0 to 9. Zero or a
  // negative maximum flattens the grid, which also avoids a remainder by zero. Normals and tiles
  // stay as they are.
  for (int z = 0; z < m->PointsDown; ++z)
    for (int x = 0; x < m->PointsAcross; ++x)
      m->PointAt(x, z).Height = maximum > 0 ? float(platform::win::CrtRand() % maximum) : 0.0f;
}

// Moves the contents one row towards higher z. With 4 tiles down there are 5 point rows: rows 1 to
// 4 take old rows 0 to 3, and row 0 takes old row 3.
void ShiftMatrixUp(int number) {
  if (!CheckMatrix(number)) return;
  TerrainMatrixRecord* m = g_CurrentMatrix;
  SaveForShift(m);
  const int rows = m->PointsDown;
  // The last source row is rows - 2. For that one the target is the final point row, where
  // TakeOldTile does nothing because no tile starts there.
  for (int r = 0; r + 2 <= rows; ++r) {
    for (int c = 0; c < m->PointsAcross; ++c) {
      TakeOldPoint(m, c, r + 1, c, r);
      TakeOldTile(m, c, r + 1, c, r);
    }
  }
  for (int c = 0; c < m->PointsAcross; ++c) {
    // Old row rows - 1 repeats old row 0, so taking it would leave row 0 unchanged. Taking rows -
    // 2 makes the first and last rows equal again, which keeps the grid periodic for the next
    // shift.
    TakeOldPoint(m, c, 0, c, rows - 2);
    TakeOldTile(m, c, 0, c, m->TilesDown - 1);
  }
}

// The reverse of ShiftMatrixUp: each row takes the one after it, so the contents move towards z =
// 0.
void ShiftMatrixDown(int number) {
  if (!CheckMatrix(number)) return;
  TerrainMatrixRecord* m = g_CurrentMatrix;
  SaveForShift(m);
  const int rows = m->PointsDown;
  for (int r = 0; r < rows; ++r) {
    // The last row takes old row 1, the same source as row 0, so both ends still match. With 5
    // point rows, rows 0 to 3 take 1 to 4 and row 4 takes 1.
    const int k = r == rows - 1 ? 1 : r + 1;
    for (int c = 0; c < m->PointsAcross; ++c) {
      TakeOldPoint(m, c, r, c, k);
      // Tiles wrap one row earlier than points. With 4 tile rows, row 3 has k = 4, and 4 % 4 sends
      // it to old tile row 0.
      TakeOldTile(m, c, r, c, k % m->TilesDown);
    }
  }
}

// The column version of ShiftMatrixDown: every column takes its right-hand neighbour, so the
// contents move towards x = 0.
void ShiftMatrixLeft(int number) {
  if (!CheckMatrix(number)) return;
  TerrainMatrixRecord* m = g_CurrentMatrix;
  SaveForShift(m);
  const int columns = m->PointsAcross;
  for (int c = 0; c < columns; ++c) {
    // The last point column mirrors column 0, so it takes old column 1 just as column 0 does.
    const int s = c == columns - 1 ? 1 : c + 1;
    for (int z = 0; z < m->PointsDown; ++z) {
      TakeOldPoint(m, c, z, s, z);
      // With 4 tile columns, column 3 has s = 4 and wraps to old tile column 0; the point column
      // beyond the tiles is skipped.
      TakeOldTile(m, c, z, s % m->TilesAcross, z);
    }
  }
}

// The column version of ShiftMatrixUp. On a grid one tile across, column 1 takes column 0 and
// column 0 takes itself, so nothing moves.
void ShiftMatrixRight(int number) {
  if (!CheckMatrix(number)) return;
  TerrainMatrixRecord* m = g_CurrentMatrix;
  SaveForShift(m);
  const int columns = m->PointsAcross;
  for (int s = 0; s + 2 <= columns; ++s) {
    for (int z = 0; z < m->PointsDown; ++z) {
      TakeOldPoint(m, s + 1, z, s, z);
      TakeOldTile(m, s + 1, z, s, z);
    }
  }
  for (int z = 0; z < m->PointsDown; ++z) {
    // Column columns - 2 is the last one that does not repeat column 0. It has the same index as
    // the last tile column, so points and tiles wrap together.
    TakeOldPoint(m, 0, z, columns - 2, z);
    TakeOldTile(m, 0, z, m->TilesAcross - 1, z);
  }
}

// ---- Texture and switches -----------------------------------------------------------------------
void PrepareMatrixTexture(int number, int image, int across, int down) {
  if (!CheckMatrix(number)) return;
  TerrainMatrixRecord* m = g_CurrentMatrix;
  const MatrixServices& s = g_MatrixServices;
  if (!NumberInRange(image)) return RunTimeError(kErrorImageNumberIllegal);
  if (!s.GetImageTexture || !s.GetImageTexture(image)) return RunTimeError(kErrorImageMissing);
  // A zero division leaves silently before anything has changed, which keeps zero out of the
  // remainder and quotient in WriteTileUVs.
  if (across == 0 || down == 0) return;
  const int width = s.GetImageWidth ? s.GetImageWidth(image) : 0;
  const int height = s.GetImageHeight ? s.GetImageHeight(image) : 0;
  // A 640 x 480 image is taken to 1024 x 512. The stretch is applied to the image itself, so other
  // users of that image number see the new size as well.
  const int roundedWidth = RoundUpToPowerOfTwo(width), roundedHeight = RoundUpToPowerOfTwo(height);
  if ((width != roundedWidth || height != roundedHeight) && s.StretchImageToPowerOfTwo)
    s.StretchImageToPowerOfTwo(image, roundedWidth, roundedHeight);
  // Fetched again after the stretch, so the grid holds the texture the image has now.
  // ReleaseBuffers does not touch this slot; ForgetReleasedTexture empties it when the image
  // module frees the texture.
  m->TextureSlots[0] = s.GetImageTexture(image);
  m->TextureTilesAcross = across;
  m->TextureTilesDown = down;
  if (!m->TextureSlots[0]) ReportModuleError("Invalid image specified for matrix");
  // Reported, not refused: the division is kept and the tiles are set as for any other.
  if (across < 1 || down < 1) ReportModuleError("Invalid texture divide");
  // Wireframe grids are drawn without their texture and new grids start as wireframe, so the
  // picture would not appear without this.
  m->Wireframe = 0;
  // Old picture numbers belong to the old division: picture 16 of a 4 x 4 texture does not exist
  // in a 2 x 2 one. Every tile therefore goes back to picture 1.
  for (int z = 0; z < m->TilesDown; ++z)
    for (int x = 0; x < m->TilesAcross; ++x) SetMatrixTile(number, x, z, 1);
  // Texture coordinates in the vertex buffer depend on the division, so they have to be rewritten
  // now. Heights and normals changed earlier but not yet updated go out with them.
  UpdateMatrix(number);
}

void SetMatrixTextureModes(int number, int addressMode, int mipFilter) {
  if (!CheckMatrix(number)) return;
  // An address mode outside 0 to 2 drops the whole call without an error, so the mip filter stays
  // unchanged too.
  if (addressMode < 0 || addressMode > 2) return;
  g_CurrentMatrix->TextureAddressMode = addressMode + 1;  // wrap, mirror, clamp
  g_CurrentMatrix->MipFilter = mipFilter;
}

void SetMatrixWireframe(int number, uint8_t on) {
  if (CheckMatrix(number)) g_CurrentMatrix->Wireframe = on;
}

// Each switch turns on only for exactly 1; other values, such as 2 or -1, turn it off. The filter
// is kept as a number and used for both magnifying and minifying. Ghosting and the late switch are
// not affected.
void SetMatrixRenderProperties(int number, int wireframe, int transparency, int cull, int filter,
                               int lighting, int fog, int ambient) {
  if (!CheckMatrix(number)) return;
  TerrainMatrixRecord* m = g_CurrentMatrix;
  m->Wireframe = wireframe == 1;
  m->Transparency = transparency == 1;
  m->Cull = cull == 1;
  m->TextureFilter = filter;
  m->Lighting = lighting == 1;
  m->Fog = fog == 1;
  m->Ambient = ambient == 1;
}

// Insets are in texture coordinates, where 1 is the whole image: half a texel of a 256-texel
// texture is 0.5 / 256, about 0.002. They reach the vertices at the next UpdateMatrix.
void SetMatrixTileInset(int number, float u, float v) {
  if (!CheckMatrix(number)) return;
  g_CurrentMatrix->TileInsetU = u;
  g_CurrentMatrix->TileInsetV = v;
}

// Ghosting needs what lies behind it drawn first, so it also moves the grid to the late pass. The
// mode is stored unchecked; GhostBlendFactors turns down values outside 0 to 4 when the grid is
// drawn.
void SetGhostMatrixMode(int number, int mode) {
  if (!CheckMatrix(number)) return;
  g_CurrentMatrix->Ghost = 1;
  g_CurrentMatrix->GhostMode = mode;
  g_CurrentMatrix->LatePass = 1;
}

// Returns the grid to the normal pass even if SetMatrixPriority had asked for the late one, so a
// priority that should last must be set again afterwards.
void GhostMatrixOff(int number) {
  if (!CheckMatrix(number)) return;
  g_CurrentMatrix->Ghost = 0;
  g_CurrentMatrix->LatePass = 0;
}

// Changes only the pass. A flag of 0 on a ghosted grid leaves it blending, but draws it in the
// normal pass.
void SetMatrixPriority(int number, int flag) {
  if (CheckMatrix(number)) g_CurrentMatrix->LatePass = flag == 1;
}

// ---- Position -----------------------------------------------------------------------------------
void PositionMatrix(int number, float x, float y, float z) {
  if (!CheckMatrix(number)) return;
  PositionBlockAt(&g_CurrentMatrix->Block, x, y, z);
  // Moving needs only the world matrix, but this also rewrites the vertices, so pending height,
  // normal and tile changes become visible with the move.
  UpdateMatrix(number);
}

// The vector services are filled in by MatrixPassCoreData. Before that, each vector counts as
// missing and gives the ordinary error instead of a call through a null pointer.
bool MatrixVectorExists(int vector) {
  const MatrixServices& s = g_MatrixServices;
  if (s.Maths3DHandleExists && s.GetVector3 && s.SetVector3 && s.Maths3DHandleExists(vector))
    return true;
  RunTimeError(kErrorVectorMissing);
  return false;
}

void PositionMatrixToVector(int number, int vector) {
  if (!CheckMatrix(number) || !MatrixVectorExists(vector)) return;
  const gfx::Vector3 v = g_MatrixServices.GetVector3(vector);
  // Selects this grid again after the calls into the vector module, so the block moved below is
  // certainly that of the requested number.
  FindMatrix(number);
  PositionBlockAt(&g_CurrentMatrix->Block, v.x, v.y, v.z);
  UpdateMatrix(number);
}

void GetMatrixPositionVector(int vector, int number) {
  // The matrix is checked first and the test stops there, so a call with both numbers wrong
  // reports only the matrix error.
  if (!CheckMatrix(number) || !MatrixVectorExists(vector)) return;
  const gfx::Vector3& p = g_CurrentMatrix->Block.Position;
  g_MatrixServices.SetVector3(vector, p.x, p.y, p.z);
}

// Axis 0 is x and 1 is y; any other value gives z.
float GetMatrixPosition(int number, int axis) {
  if (!CheckMatrix(number)) return 0.0f;
  const gfx::Vector3& p = g_CurrentMatrix->Block.Position;
  return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

// ---- Queries ------------------------------------------------------------------------------------
// (x, z) in the grid's own coordinates (its first corner at the origin, no position or rotation):
// the height on whichever of the tile's two drawn triangles holds the point.
float GetGroundHeight(int number, float x, float z) {
  if (!CheckMatrix(number)) return 0.0f;
  TerrainMatrixRecord* m = g_CurrentMatrix;
  // Converted before dividing, since whole-number division would cut a 1000-unit grid of 3 tiles
  // to 333 units per tile and drift away from the drawn vertices.
  const float w = float(m->Width) / float(m->TilesAcross);
  const float d = float(m->Depth) / float(m->TilesDown);
  int cx, cx1, cz, cz1;
  GroundCells(x / w, m->TilesAcross, &cx, &cx1);
  GroundCells(z / d, m->TilesDown, &cz, &cz1);
  // The clamped cells run from 0 to the tile count, all of them valid point indices. Past the far
  // edge both indices are equal, the slope along that axis cancels out and the edge height is
  // returned.
  const float h00 = m->PointAt(cx, cz).Height, h10 = m->PointAt(cx1, cz).Height;
  const float h01 = m->PointAt(cx, cz1).Height, h11 = m->PointAt(cx1, cz1).Height;
  const float dx = x - float(cx) * w, dz = z - float(cz) * d;
  // With 10-unit tiles, x = 27 and z = 12 fall in tile (2, 1) with u = 0.7 and v = 0.2. For h00 =
  // 0, h10 = 10 and h11 = 20 the result is 0 + 10 * 0.7 + 10 * 0.2 = 9.
  const float u = Ratio(dx, w), v = Ratio(dz, d);
  // The diagonal runs corner to corner, so the side is told by the fractions of the tile, not
  // the distances: on tiles that are not square the distances pick the other triangle's plane.
  if (u > v) return h00 + (h10 - h00) * u + (h11 - h10) * v;
  // This triangle has the corners h00, h01 and h11, so z climbs along the near-x edge and x along
  // the far-z edge. Both formulas agree where u equals v, so the surface has no step at the
  // diagonal.
  return h00 + (h11 - h01) * u + (h01 - h00) * v;
}

// A missing grid is an answer here, not an error, so CheckMatrix is not used; only a number out of
// range is reported. The lookup still moves g_CurrentMatrix, to null if the grid is absent.
int MatrixExists(int number) {
  if (!MatrixNumberInRange(number)) {
    RunTimeError(kErrorMatrixNumberIllegal);
    return 0;
  }
  return FindMatrix(number) ? 1 : 0;
}

// Counts the pictures in the texture division, not the tiles of the grid: 1 on a new grid, 8 after
// a 4 x 2 division.
int GetMatrixTileCount(int number) {
  if (!CheckMatrix(number)) return 0;
  // A product beyond an int wraps round as a 32-bit one does.
  return int(uint32_t(g_CurrentMatrix->TextureTilesAcross) *
             uint32_t(g_CurrentMatrix->TextureTilesDown));
}

// Can go back to 0 by itself, because the slot is emptied when the image module releases the
// texture.
int MatrixTextureExists(int number) {
  if (!CheckMatrix(number)) return 0;
  return g_CurrentMatrix->TextureSlots[0] ? 1 : 0;
}

int GetMatrixWireframe(int number) {
  if (!CheckMatrix(number)) return 0;
  return g_CurrentMatrix->Wireframe;
}

}  // namespace engine::terrain

// ---- Public forwarders --------------------------------------------------------------------------
namespace t = engine::terrain;

// The forwarders add no checks of their own: numbers and coordinates are tested inside the
// namespace, so errors are reported once.
void ApiSetMatrixHeight(int number, int x, int z, float height) {
  t::SetMatrixHeight(number, x, z, height);
}
float ApiGetMatrixHeight(int number, int x, int z) { return t::GetMatrixHeight(number, x, z); }
void ApiSetMatrixNormal(int number, int x, int z, float nx, float ny, float nz) {
  t::SetMatrixNormal(number, x, z, nx, ny, nz);
}
void ApiSetMatrixTile(int number, int x, int z, int tile) { t::SetMatrixTile(number, x, z, tile); }
void ApiFillMatrix(int number, float height, int tile) { t::FillMatrix(number, height, tile); }
void ApiRandomizeMatrix(int number, int maximum) { t::RandomizeMatrix(number, maximum); }
void ApiShiftMatrixUp(int number) { t::ShiftMatrixUp(number); }
void ApiShiftMatrixDown(int number) { t::ShiftMatrixDown(number); }
void ApiShiftMatrixLeft(int number) { t::ShiftMatrixLeft(number); }
void ApiShiftMatrixRight(int number) { t::ShiftMatrixRight(number); }
void ApiPrepareMatrixTexture(int number, int image, int across, int down) {
  t::PrepareMatrixTexture(number, image, across, down);
}
void ApiSetMatrixTextureModes(int number, int addressMode, int mipFilter) {
  t::SetMatrixTextureModes(number, addressMode, mipFilter);
}
void ApiSetMatrixWireframeOn(int number) { t::SetMatrixWireframe(number, 1); }
void ApiSetMatrixWireframeOff(int number) { t::SetMatrixWireframe(number, 0); }
void ApiSetMatrixRenderProperties(int number, int wireframe, int transparency, int cull, int filter,
                                  int lighting, int fog, int ambient) {
  t::SetMatrixRenderProperties(number, wireframe, transparency, cull, filter, lighting, fog,
                               ambient);
}
void ApiSetMatrixTileInset(int number, float u, float v) { t::SetMatrixTileInset(number, u, v); }
// Plain ghosting is mode 0, the first pair of factors in GhostBlendFactors.
void ApiGhostMatrixOn(int number) { t::SetGhostMatrixMode(number, 0); }
void ApiSetGhostMatrixMode(int number, int mode) { t::SetGhostMatrixMode(number, mode); }
void ApiGhostMatrixOff(int number) { t::GhostMatrixOff(number); }
void ApiSetMatrixPriority(int number, int flag) { t::SetMatrixPriority(number, flag); }
void ApiPositionMatrix(int number, float x, float y, float z) {
  t::PositionMatrix(number, x, y, z);
}
void ApiPositionMatrixToVector(int number, int vector) {
  t::PositionMatrixToVector(number, vector);
}
// The vector comes first here, the reverse of ApiPositionMatrixToVector. Both are ints, so swapped
// arguments would compile without complaint.
void ApiGetMatrixPositionVector(int vector, int number) {
  t::GetMatrixPositionVector(vector, number);
}
float ApiGetMatrixPositionX(int number) { return t::GetMatrixPosition(number, 0); }
float ApiGetMatrixPositionY(int number) { return t::GetMatrixPosition(number, 1); }
float ApiGetMatrixPositionZ(int number) { return t::GetMatrixPosition(number, 2); }
float ApiGetGroundHeight(int number, float x, float z) { return t::GetGroundHeight(number, x, z); }
int ApiMatrixExists(int number) { return t::MatrixExists(number); }
int ApiGetMatrixTileCount(int number) { return t::GetMatrixTileCount(number); }
int ApiMatrixTextureExists(int number) { return t::MatrixTextureExists(number); }
int ApiGetMatrixWireframe(int number) { return t::GetMatrixWireframe(number); }
