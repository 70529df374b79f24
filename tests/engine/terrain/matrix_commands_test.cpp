// Terrain grid commands: grid points and tiles set and read back, the vertex update, ground
// height, shifting, randomising, the tile texture, switches and the vector commands.
#include <limits>

#include "engine/scene/maths3d_api.h"
#include "platform/win/crt_random.h"
#include "platform/win/time.h"
#include "terrain_fixture.h"

namespace {

using namespace terrain_test;

using MatrixCommands = EngineTest;

TEST_F(MatrixCommands, EveryCommandChecksTheGridNumber) {
  struct Case {
    const char* name;
    void (*command)(int number);
  } cases[] = {
      {"height", [](int n) { ApiSetMatrixHeight(n, 0, 0, 1.0f); }},
      {"get height", [](int n) { ApiGetMatrixHeight(n, 0, 0); }},
      {"normal", [](int n) { ApiSetMatrixNormal(n, 0, 0, 0, 1, 0); }},
      {"tile", [](int n) { ApiSetMatrixTile(n, 0, 0, 1); }},
      {"fill", [](int n) { ApiFillMatrix(n, 1.0f, 1); }},
      {"randomize", [](int n) { ApiRandomizeMatrix(n, 5); }},
      {"shift up", [](int n) { ApiShiftMatrixUp(n); }},
      {"shift left", [](int n) { ApiShiftMatrixLeft(n); }},
      {"update", [](int n) { ApiUpdateMatrix(n); }},
      {"texture", [](int n) { ApiPrepareMatrixTexture(n, 1, 1, 1); }},
      {"modes", [](int n) { ApiSetMatrixTextureModes(n, 1, 1); }},
      {"wireframe", [](int n) { ApiSetMatrixWireframeOff(n); }},
      {"ghost", [](int n) { ApiGhostMatrixOn(n); }},
      {"position", [](int n) { ApiPositionMatrix(n, 1, 2, 3); }},
      {"ground", [](int n) { ApiGetGroundHeight(n, 1, 1); }},
      {"position x", [](int n) { ApiGetMatrixPositionX(n); }},
      {"tile count", [](int n) { ApiGetMatrixTileCount(n); }},
  };
  for (const Case& c : cases) {
    for (const int outside : {0, std::numeric_limits<int>::min()}) {
      g_KitErrorCode = 0;
      c.command(outside);
      EXPECT_EQ(g_KitErrorCode, 7010) << c.name << " " << outside;
    }
    g_KitErrorCode = 0;
    c.command(9);
    EXPECT_EQ(g_KitErrorCode, 7013) << c.name;
  }
}

TEST_F(MatrixCommands, PointsAndTilesAreSetAndReadBackInsideTheGrid) {
  ApiMakeTerrainMatrix(1, 40, 30, 4, 3);
  ApiSetMatrixHeight(1, 4, 3, 9.5f);  // the far corner is a point
  ApiSetMatrixHeight(1, 0, 0, -2.0f);
  EXPECT_EQ(g_KitErrorCode, 0);
  EXPECT_FLOAT_EQ(ApiGetMatrixHeight(1, 4, 3), 9.5f);
  EXPECT_FLOAT_EQ(ApiGetMatrixHeight(1, 0, 0), -2.0f);

  struct Case {
    int x, z;
  } outside[] = {{5, 0}, {0, 4}, {-1, 0}, {0, -1}};
  for (const Case& c : outside) {
    g_KitErrorCode = 0;
    ApiSetMatrixHeight(1, c.x, c.z, 1.0f);
    EXPECT_EQ(g_KitErrorCode, 7017);
    g_KitErrorCode = 0;
    EXPECT_FLOAT_EQ(ApiGetMatrixHeight(1, c.x, c.z), 0.0f);
    EXPECT_EQ(g_KitErrorCode, 7017);
  }

  // The last point column is not a tile; tile numbers run 1..across x down pictures.
  g_KitErrorCode = 0;
  ApiSetMatrixTile(1, 4, 0, 1);
  EXPECT_EQ(g_KitErrorCode, 7017);
  g_KitErrorCode = 0;
  ApiSetMatrixTile(1, 3, 2, 2);
  EXPECT_EQ(g_KitErrorCode, 7016);  // one picture only so far
  TerrainMatrixRecord* m = Grid(1);
  m->TextureTilesAcross = 2;
  m->TextureTilesDown = 2;
  g_KitErrorCode = 0;
  ApiSetMatrixTile(1, 3, 2, 4);
  EXPECT_EQ(g_KitErrorCode, 0);
  EXPECT_EQ(m->PointAt(3, 2).Tile, 4);
  ApiSetMatrixTile(1, 3, 2, 5);
  EXPECT_EQ(g_KitErrorCode, 7016);
  EXPECT_EQ(m->PointAt(3, 2).Tile, 4);

  // Normals come in world space and are kept in grid space.
  g_KitErrorCode = 0;
  ApiSetMatrixNormal(1, 2, 1, 0.1f, 0.9f, 0.3f);
  EXPECT_FLOAT_EQ(m->PointAt(2, 1).NormalX, 0.1f);
  EXPECT_FLOAT_EQ(m->PointAt(2, 1).NormalY, 0.3f);
  EXPECT_FLOAT_EQ(m->PointAt(2, 1).NormalZ, -0.9f);
  ApiSetMatrixNormal(1, 5, 1, 0, 1, 0);
  EXPECT_EQ(g_KitErrorCode, 7017);
}

TEST_F(MatrixCommands, FillChecksTheTileFirst) {
  ApiMakeTerrainMatrix(1, 20, 20, 2, 2);
  ApiFillMatrix(1, 3.0f, 2);
  EXPECT_EQ(g_KitErrorCode, 7016);
  EXPECT_FLOAT_EQ(ApiGetMatrixHeight(1, 1, 1), 0.0f);
  g_KitErrorCode = 0;
  ApiFillMatrix(1, 3.0f, 1);
  EXPECT_EQ(g_KitErrorCode, 0);
  for (const GridPoint& p : Grid(1)->Points) EXPECT_FLOAT_EQ(p.Height, 3.0f);
  EXPECT_EQ(Grid(1)->PointAt(1, 1).Tile, 1);
}

TEST_F(MatrixCommands, UpdateWritesHeightsNormalsAndTilesIntoTheVertices) {
  ApiMakeTerrainMatrix(1, 30, 30, 3, 3);
  ApiSetMatrixHeight(1, 0, 0, 1.0f);
  ApiSetMatrixHeight(1, 3, 3, 2.0f);
  ApiSetMatrixHeight(1, 1, 1, 5.0f);
  ApiSetMatrixNormal(1, 1, 1, 0.0f, 0.0f, 1.0f);
  ApiUpdateMatrix(1);
  ASSERT_EQ(g_KitErrorCode, 0);
  TerrainMatrixRecord* m = Grid(1);
  const std::vector<MatrixVertex> v = Vertices(m);
  auto count = [&](float z) {
    int n = 0;
    for (const MatrixVertex& vertex : v) n += vertex.z == z;
    return n;
  };
  EXPECT_EQ(count(-1.0f), 1);  // the corners reach one vertex each
  EXPECT_EQ(count(-2.0f), 1);
  EXPECT_EQ(count(-5.0f), 4);  // an inner point reaches four
  EXPECT_FLOAT_EQ(v[0].z, -1.0f);
  EXPECT_FLOAT_EQ(v[8 * 4 + 2].z, -2.0f);                            // corner 2 of the last tile
  for (int vertex : {0 * 4 + 2, 1 * 4 + 1, 3 * 4 + 3, 4 * 4 + 0}) {  // around point (1, 1)
    EXPECT_FLOAT_EQ(v[vertex].z, -5.0f) << vertex;
    EXPECT_FLOAT_EQ(v[vertex].ny, 1.0f);
    EXPECT_FLOAT_EQ(v[vertex].nz, 0.0f);
  }
}

TEST_F(MatrixCommands, TilePicturesMapToTheirCellOfTheTexture) {
  ApiMakeTerrainMatrix(1, 10, 10, 1, 1);
  TerrainMatrixRecord* m = Grid(1);
  struct Case {
    int across, down, tile;
    float insetU, insetV;
    float left, top, right, bottom;
  } cases[] = {
      {2, 2, 4, 0, 0, 0.5f, 0.5f, 1.0f, 1.0f},
      {2, 2, 1, 0, 0, 0.0f, 0.0f, 0.5f, 0.5f},
      {4, 2, 6, 0, 0, 0.25f, 0.5f, 0.5f, 1.0f},
      {1, 1, 0, 0, 0, 0.0f, -1.0f, 1.0f, 0.0f},  // tile 0: row -1
      {2, 2, 0, 0, 0, -0.5f, 0.0f, 0.0f, 0.5f},  // tile 0: column -1
      {2, 2, 1, 0.1f, 0.05f, 0.1f, 0.05f, 0.4f, 0.45f},
  };
  for (const Case& c : cases) {
    m->TextureTilesAcross = c.across;
    m->TextureTilesDown = c.down;
    m->TileInsetU = c.insetU;
    m->TileInsetV = c.insetV;
    m->PointAt(0, 0).Tile = c.tile;
    ApiUpdateMatrix(1);
    const std::vector<MatrixVertex> v = Vertices(m);
    // Corner 1 (the tile's top-left as the picture lies) takes the picture's top-left.
    EXPECT_FLOAT_EQ(v[1].u, c.left) << c.tile;
    EXPECT_FLOAT_EQ(v[1].v, c.top) << c.tile;
    EXPECT_FLOAT_EQ(v[3].u, c.right) << c.tile;
    EXPECT_FLOAT_EQ(v[3].v, c.bottom) << c.tile;
    EXPECT_FLOAT_EQ(v[0].u, c.left);
    EXPECT_FLOAT_EQ(v[0].v, c.bottom);
    EXPECT_FLOAT_EQ(v[2].u, c.right);
    EXPECT_FLOAT_EQ(v[2].v, c.top);
  }
}

TEST_F(MatrixCommands, GroundHeightFollowsTheDrawnTriangles) {
  ApiMakeTerrainMatrix(1, 100, 100, 10, 10);
  ApiSetMatrixHeight(1, 0, 0, 1);
  ApiSetMatrixHeight(1, 1, 0, 2);
  ApiSetMatrixHeight(1, 0, 1, 3);
  ApiSetMatrixHeight(1, 1, 1, 4);
  ApiSetMatrixHeight(1, 10, 0, 6);
  struct Case {
    float x, z, height;
  } cases[] = {
      {3, 7, 2.7f},   {7, 3, 2.3f},   {0, 0, 1.0f},
      {10, 10, 4.0f}, {5, 5, 2.5f},    // on the diagonal: both triangles agree
      {4, 4, 2.2f},   {120, 0, 6.0f},  // beyond the far edge: no slope across it ...
      {120, 5, 3.0f},                  // ... and the edge's own slope along it
      {100, 5, 3.0f}, {-5, 0, 0.5f},   // before the first edge: extrapolated from the first tile
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ApiGetGroundHeight(1, c.x, c.z), c.height, 1e-4f) << c.x << ", " << c.z;
  EXPECT_EQ(g_KitErrorCode, 0);
}

// Tiles of 10 by 4 units: the drawn diagonal runs from (0, 0) to (10, 4), and the height is
// that of the drawn triangle on either side of it (only the far corner raised, to 8).
TEST_F(MatrixCommands, GroundHeightOnTilesThatAreNotSquareIsOnTheDrawnTriangle) {
  ApiMakeTerrainMatrix(1, 100, 40, 10, 10);
  ApiSetMatrixHeight(1, 1, 1, 8);
  struct Case {
    float x, z, height;
  } cases[] = {
      {6, 3, 4.8f},      // past the diagonal in z though nearer it in x: triangle (0, 1, 2)
      {9, 3.9f, 7.2f},   // the same
      {3, 1, 2.0f},      // short of it: triangle (0, 2, 3)
      {2, 3.5f, 1.6f},   //
      {5, 2, 4.0f},      // on it: both agree
      {10, 4, 8.0f},     // the far corner
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ApiGetGroundHeight(1, c.x, c.z), c.height, 1e-4f) << c.x << ", " << c.z;
  EXPECT_EQ(g_KitErrorCode, 0);
}

TEST_F(MatrixCommands, ShiftsWrapAroundThePeriodicGrid) {
  ApiMakeTerrainMatrix(1, 80, 40, 8, 4);
  TerrainMatrixRecord* m = Grid(1);
  m->TextureTilesAcross = 8;
  for (int z = 0; z < 4; ++z)
    for (int x = 0; x < 8; ++x) ApiSetMatrixTile(1, x, z, x + 1);
  for (int z = 0; z <= 4; ++z)
    for (int x = 0; x <= 8; ++x) ApiSetMatrixHeight(1, x, z, float(x % 8) + 10.0f * float(z % 4));
  ApiSetMatrixNormal(1, 1, 2, 1, 0, 0);

  ApiShiftMatrixLeft(1);
  EXPECT_EQ(m->PointAt(5, 0).Tile, 7);  // tile column 6 moved to 5
  EXPECT_EQ(m->PointAt(7, 3).Tile, 1);  // tile column 0 wrapped to 7
  EXPECT_FLOAT_EQ(ApiGetMatrixHeight(1, 0, 2), 21.0f);
  EXPECT_FLOAT_EQ(ApiGetMatrixHeight(1, 8, 2), 21.0f);  // the last column repeats the first
  EXPECT_FLOAT_EQ(m->PointAt(0, 2).NormalX, 1.0f);
  ApiShiftMatrixRight(1);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(m->PointAt(x, 1).Tile, x + 1) << x;
  EXPECT_FLOAT_EQ(ApiGetMatrixHeight(1, 1, 2), 21.0f);

  ApiShiftMatrixUp(1);
  EXPECT_FLOAT_EQ(ApiGetMatrixHeight(1, 3, 1), 3.0f);   // row 0 moved to row 1
  EXPECT_FLOAT_EQ(ApiGetMatrixHeight(1, 3, 0), 33.0f);  // row 3 wrapped to 0
  ApiShiftMatrixDown(1);
  for (int z = 0; z <= 4; ++z)
    EXPECT_FLOAT_EQ(ApiGetMatrixHeight(1, 3, z), 3.0f + 10.0f * float(z % 4)) << z;
  EXPECT_EQ(g_KitErrorCode, 0);
}

TEST_F(MatrixCommands, FourShiftsAcrossFourTilesRestoreTheGrid) {
  ApiMakeTerrainMatrix(1, 40, 20, 4, 2);
  TerrainMatrixRecord* m = Grid(1);
  m->TextureTilesAcross = 4;
  m->TextureTilesDown = 2;
  for (int z = 0; z < 2; ++z)
    for (int x = 0; x < 4; ++x) ApiSetMatrixTile(1, x, z, 1 + x + 4 * z);
  for (int z = 0; z <= 2; ++z)
    for (int x = 0; x <= 4; ++x) ApiSetMatrixHeight(1, x, z, float((x % 4) * 3 + z));
  const std::vector<GridPoint> before = m->Points;
  for (int i = 0; i < 4; ++i) ApiShiftMatrixLeft(1);
  for (size_t p = 0; p < before.size(); ++p) {
    EXPECT_FLOAT_EQ(m->Points[p].Height, before[p].Height) << p;
    EXPECT_EQ(m->Points[p].Tile, before[p].Tile) << p;
  }
  for (int i = 0; i < 2; ++i) ApiShiftMatrixDown(1);
  for (size_t p = 0; p < before.size(); ++p) EXPECT_EQ(m->Points[p].Tile, before[p].Tile) << p;
}

TEST_F(MatrixCommands, RandomHeightsAreTheRuntimesRandomNumbers) {
  ApiMakeTerrainMatrix(1, 20, 20, 2, 2);
  for (int maximum : {0, 1, -4}) {
    ApiFillMatrix(1, 7.0f, 1);
    ApiRandomizeMatrix(1, maximum);
    for (const GridPoint& p : Grid(1)->Points) EXPECT_FLOAT_EQ(p.Height, 0.0f) << maximum;
  }
  ApiRandomizeMatrix(1, 50);
  // Seeded from the clock: the same seed replays the same heights, row by row.
  bool replayed = false;
  const int64_t now = platform::win::TimeGetTime();
  for (int64_t seed = now; seed >= 0 && seed > now - 1000 && !replayed; --seed) {
    platform::win::CrtRandom random{uint32_t(seed)};
    replayed = true;
    for (const GridPoint& p : Grid(1)->Points) replayed &= p.Height == float(random.Next() % 50);
  }
  EXPECT_TRUE(replayed);
}

TEST_F(MatrixCommands, PreparingATextureDividesTheImageIntoTilePictures) {
  MakeImage(1, 100, 60, [](int, int) { return 0xFF808080u; });
  ApiMakeTerrainMatrix(1, 20, 20, 2, 2);
  ApiPrepareMatrixTexture(1, 1, 0, 2);  // across 0: nothing after the checks
  EXPECT_EQ(g_KitErrorCode, 0);
  EXPECT_EQ(ApiMatrixTextureExists(1), 0);
  EXPECT_EQ(ApiGetImageWidth(1), 100);

  ApiPrepareMatrixTexture(1, 1, 2, 3);
  EXPECT_EQ(g_KitErrorCode, 0);
  // The texture was stretched to powers of two first.
  auto* texture = static_cast<gfx::Texture*>(ApiGetImageTexture(1));
  ASSERT_NE(texture, nullptr);
  gfx::SurfaceDesc desc = {};
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.width, 128u);
  EXPECT_EQ(desc.height, 64u);
  EXPECT_EQ(ApiMatrixTextureExists(1), 1);
  EXPECT_EQ(Grid(1)->TextureSlots[0], ApiGetImageTexture(1));
  EXPECT_EQ(ApiGetMatrixTileCount(1), 6);
  EXPECT_EQ(ApiGetMatrixWireframe(1), 0);
  EXPECT_EQ(Grid(1)->PointAt(1, 1).Tile, 1);
  EXPECT_FLOAT_EQ(Vertices(Grid(1))[1].v, 0.0f);  // updated: picture 1 of 2 x 3
  EXPECT_FLOAT_EQ(Vertices(Grid(1))[0].v, 1.0f / 3.0f);

  ApiPrepareMatrixTexture(1, 0, 1, 1);
  EXPECT_EQ(g_KitErrorCode, 501);
  g_KitErrorCode = 0;
  ApiPrepareMatrixTexture(1, std::numeric_limits<int>::min(), 1, 1);
  EXPECT_EQ(g_KitErrorCode, 501);
  g_KitErrorCode = 0;
  ApiPrepareMatrixTexture(1, 2, 1, 1);
  EXPECT_EQ(g_KitErrorCode, 502);

  // Deleting the image takes its texture away from the grid.
  ApiDeleteImage(1);
  EXPECT_EQ(ApiMatrixTextureExists(1), 0);
}

// Any division but 0 is kept as given, and every tile is set to picture 1 through the checked
// tile store: a division whose product is not positive refuses picture 1 (7016), one beyond an
// int's range accepts it; the pictures are the cells of the division even when it is negative.
TEST_F(MatrixCommands, TextureDivisionsAreKeptAsGivenAndTheTilesSetThroughTheirCheck) {
  MakeImage(1, 16, 16, [](int, int) { return 0xFF808080u; });
  struct Case {
    int across, down;
    int error, tileCount, tile;
  } cases[] = {
      {-2, 2, 7016, -4, 0},            // no picture 1: the tiles keep their number
      {-2, -2, 0, 4, 1},               // four cells, mirrored
      {1, -1, 7016, -1, 0},            //
      {65536, 65536, 0, 0, 1},         // 2^32 pictures; the count wraps as a 32-bit product
      {46341, 46341, 0, -2147479015, 1},  // just past an int: the product wraps
  };
  for (const Case& c : cases) {
    ApiMakeTerrainMatrix(1, 20, 20, 2, 2);
    g_KitErrorCode = 0;
    ApiPrepareMatrixTexture(1, 1, c.across, c.down);
    const std::string row = std::to_string(c.across) + " x " + std::to_string(c.down);
    EXPECT_EQ(g_KitErrorCode, c.error) << row;
    TerrainMatrixRecord* m = Grid(1);
    EXPECT_EQ(m->TextureTilesAcross, c.across) << row;
    EXPECT_EQ(m->TextureTilesDown, c.down) << row;
    EXPECT_EQ(ApiMatrixTextureExists(1), 1) << row;
    EXPECT_EQ(ApiGetMatrixWireframe(1), 0) << row;
    EXPECT_EQ(ApiGetMatrixTileCount(1), c.tileCount) << row;
    EXPECT_EQ(m->PointAt(1, 1).Tile, c.tile) << row;
    // The vertex update ran: corner 1 of tile (1, 1) is the picture's top-left, from the
    // picture number with remainder and quotient truncated toward zero.
    const int column = (c.tile - 1) % c.across, cellRow = (c.tile - 1 - column) / c.across;
    const MatrixVertex corner1 = Vertices(m)[size_t(3) * 4 + 1];
    EXPECT_FLOAT_EQ(corner1.u, float(column) / float(c.across)) << row;
    EXPECT_FLOAT_EQ(corner1.v, float(cellRow) / float(c.down)) << row;
    const MatrixVertex corner2 = Vertices(m)[size_t(3) * 4 + 2];
    EXPECT_FLOAT_EQ(corner2.u, float(column) / float(c.across) + 1.0f / float(c.across)) << row;
    ApiDeleteTerrainMatrix(1);
  }
}

TEST_F(MatrixCommands, SwitchesAndModes) {
  ApiMakeTerrainMatrix(1, 20, 20, 2, 2);
  TerrainMatrixRecord* m = Grid(1);
  ApiSetMatrixTextureModes(1, 2, 0);
  EXPECT_EQ(m->TextureAddressMode, 3);  // clamp
  EXPECT_EQ(m->MipFilter, 0);
  ApiSetMatrixTextureModes(1, 3, 1);  // not an address mode: nothing changes
  EXPECT_EQ(m->TextureAddressMode, 3);
  EXPECT_EQ(m->MipFilter, 0);

  ApiSetMatrixRenderProperties(1, 0, 1, 2, 1, 0, 1, 5);
  EXPECT_EQ(m->Wireframe, 0);
  EXPECT_EQ(m->Transparency, 1);
  EXPECT_EQ(m->Cull, 0);  // only exactly 1 turns a switch on
  EXPECT_EQ(m->TextureFilter, 1);
  EXPECT_EQ(m->Lighting, 0);
  EXPECT_EQ(m->Fog, 1);
  EXPECT_EQ(m->Ambient, 0);
  ApiSetMatrixWireframeOn(1);
  EXPECT_EQ(ApiGetMatrixWireframe(1), 1);
  ApiSetMatrixTileInset(1, 0.01f, 0.02f);
  EXPECT_FLOAT_EQ(m->TileInsetV, 0.02f);

  ApiSetGhostMatrixMode(1, 3);
  EXPECT_EQ(m->Ghost, 1);
  EXPECT_EQ(m->GhostMode, 3);
  EXPECT_EQ(m->LatePass, 1);
  ApiGhostMatrixOn(1);
  EXPECT_EQ(m->GhostMode, 0);
  ApiGhostMatrixOff(1);
  EXPECT_EQ(m->Ghost, 0);
  EXPECT_EQ(m->LatePass, 0);
  ApiSetMatrixPriority(1, 1);
  EXPECT_EQ(m->LatePass, 1);
  ApiGhostMatrixOff(1);  // also clears a late pass set by the priority
  EXPECT_EQ(m->LatePass, 0);
  ApiSetMatrixPriority(1, 2);
  EXPECT_EQ(m->LatePass, 0);
  EXPECT_EQ(g_KitErrorCode, 0);
}

TEST_F(MatrixCommands, PositionAndTheVectorCommands) {
  ApiMakeTerrainMatrix(1, 20, 20, 2, 2);
  ApiPositionMatrix(1, 1, 2, 3);
  EXPECT_FLOAT_EQ(ApiGetMatrixPositionX(1), 1.0f);
  EXPECT_FLOAT_EQ(ApiGetMatrixPositionY(1), 2.0f);
  EXPECT_FLOAT_EQ(ApiGetMatrixPositionZ(1), 3.0f);
  EXPECT_FLOAT_EQ(Grid(1)->Block.WorldMatrix._43, 3.0f);

  ApiMakeVector3(77);
  ApiSetVector3(77, -4, 5, 6);
  ApiPositionMatrixToVector(1, 77);
  EXPECT_FLOAT_EQ(ApiGetMatrixPositionX(1), -4.0f);
  ApiPositionMatrix(1, 9, 8, 7);
  ApiGetMatrixPositionVector(77, 1);
  const gfx::Vector3 v = ApiGetVector3(77);
  EXPECT_FLOAT_EQ(v.x, 9.0f);
  EXPECT_FLOAT_EQ(v.z, 7.0f);
  EXPECT_EQ(g_KitErrorCode, 0);

  ApiPositionMatrixToVector(1, 78);
  EXPECT_EQ(g_KitErrorCode, 7801);
  EXPECT_FLOAT_EQ(ApiGetMatrixPositionX(1), 9.0f);
  g_KitErrorCode = 0;
  ApiGetMatrixPositionVector(78, 1);
  EXPECT_EQ(g_KitErrorCode, 7801);
  g_KitErrorCode = 0;
  ApiGetMatrixPositionVector(77, 2);
  EXPECT_EQ(g_KitErrorCode, 7013);
  ApiDeleteVector3(77);
}

}  // namespace
