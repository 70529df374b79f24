// Making and deleting terrain grids: size checks and errors, the buffers a grid is built from
// (four vertices per tile, 16-bit indices split into chunks past 65,535), the defaults, the
// automatic camera, and a device reset.
#include <limits>

#include "engine/core/module_entries.h"
#include "terrain_fixture.h"

namespace {

using namespace terrain_test;

using MatrixCreation = EngineTest;

// The last placement the camera hook received, and how many there have been. It is global because
// the hook is a plain function pointer with nowhere else to keep state, so a test has to clear it
// before use.
struct PlacedCamera {
  float x, y, z, size;
  int calls;
} g_Placed;
void RecordPlacement(float x, float y, float z, float size) {
  // The right-hand side is evaluated before the assignment, so the position is replaced while the
  // call count carries on from its old value.
  g_Placed = {x, y, z, size, g_Placed.calls + 1};
}

// GetDesc gives the buffer's size in bytes and each index takes two, so a one-tile grid's 12 bytes
// count as 6 indices.
uint32_t IndexCount(gfx::IndexBuffer* buffer) {
  gfx::IndexBufferDesc desc = {};
  buffer->GetDesc(&desc);
  return desc.size / 2;
}

// Copies the indices out under a read-only lock. If the lock fails, the result keeps its full
// length but holds only zeros, so a comparison with a real triangle pattern such as 0, 1, 2 fails
// instead of crashing.
std::vector<uint16_t> Indices(gfx::IndexBuffer* buffer) {
  std::vector<uint16_t> out(IndexCount(buffer));
  void* data = nullptr;
  if (gfx::Succeeded(buffer->Lock(0, 0, &data, gfx::kLockReadOnly)) && data) {
    std::memcpy(out.data(), data, out.size() * 2);
    buffer->Unlock();
  }
  return out;
}

// The rows pin down which check answers for which input. Negative zero equals 0 and so gets the
// width error 7011, while NaN fails every comparison, slips past that check and ends in 7015. In
// the last row 65536 x 65536 tiles make 4,294,967,296, which wraps to 0 in 32 bits, so a wrapped
// count would look harmless.
TEST_F(MatrixCreation, BadNumbersAndSizesRaiseTheirErrorsAndMakeNothing) {
  struct Case {
    int number;
    float width, depth;
    int across, down, error;
  } cases[] = {
      {0, 10, 10, 1, 1, 7010},         {22000001, 10, 10, 1, 1, 7010},
      {-5, 10, 10, 1, 1, 7010},        {1, 0, 10, 1, 1, 7011},
      {std::numeric_limits<int>::min(), 10, 10, 1, 1, 7010},
      {1, 10, -1, 1, 1, 7011},         {1, -0.0f, 10, 1, 1, 7011},
      {1, 10, 10, 0, 1, 7012},         {1, 10, 10, 4, -2, 7012},
      {1, std::nanf(""), 10, 1, 1, 7015},  // not below 0, and no whole number of units
      {1, 10, std::nanf(""), 1, 1, 7015},
      {1, 0.5f, 10, 1, 1, 7015},        // truncated to width 0: the build refuses it
      {1, 3e9f, 10, 1, 1, 7015},        // beyond a whole number of units
      {1, 10, 10, 65536, 65536, 7015},  // more vertices than one buffer holds
  };
  for (const Case& c : cases) {
    // Cleared for each row, so that a code left by the row before cannot pass for this one's.
    g_KitErrorCode = 0;
    ApiMakeTerrainMatrix(c.number, c.width, c.depth, c.across, c.down);
    EXPECT_EQ(g_KitErrorCode, c.error) << c.number << " " << c.width << " " << c.across;
    EXPECT_EQ(g_Matrices.Count(), 0);
  }
}

// 22000000 is the highest number accepted, as 22000001 is refused with 7010. The same record
// pointer, tile count and edited height together show that the refused call neither replaced nor
// rebuilt the grid.
TEST_F(MatrixCreation, ANumberInUseRaises7009AndLeavesTheOldGrid) {
  ApiMakeTerrainMatrix(22000000, 10, 10, 2, 3);
  ASSERT_EQ(g_KitErrorCode, 0);
  TerrainMatrixRecord* first = Grid(22000000);
  ASSERT_NE(first, nullptr);
  ApiSetMatrixHeight(22000000, 1, 1, 7.0f);
  ApiMakeTerrainMatrix(22000000, 20, 20, 5, 5);
  EXPECT_EQ(g_KitErrorCode, 7009);
  EXPECT_EQ(Grid(22000000), first);
  EXPECT_EQ(first->TilesAcross, 2);
  EXPECT_FLOAT_EQ(ApiGetMatrixHeight(22000000, 1, 1), 7.0f);
}

TEST_F(MatrixCreation, AOneTileGridHasFourVerticesSixIndicesAndFourPoints) {
  ApiMakeTerrainMatrix(1, 10, 8, 1, 1);
  ASSERT_EQ(g_KitErrorCode, 0);
  TerrainMatrixRecord* m = Grid(1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Points.size(), 4u);
  EXPECT_EQ(m->PointsAcross, 2);
  EXPECT_EQ(m->PointsDown, 2);
  gfx::VertexBufferDesc desc = {};
  m->VertexBuffer->GetDesc(&desc);
  // Four vertices of 36 bytes each.
  EXPECT_EQ(desc.size, 144u);
  EXPECT_EQ(desc.fvf, 0x152u);
  EXPECT_EQ(desc.usage & gfx::kUsageDynamic, gfx::kUsageDynamic);
  ASSERT_NE(m->IndexBuffer, nullptr);
  EXPECT_EQ(Indices(m->IndexBuffer), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_TRUE(m->Chunks.empty());
  EXPECT_EQ(m->ExtraChunkCount, 0);

  // Corners 0 (x0, y0), 1 (x0, y0 + d), 2 (x0 + w, y0 + d), 3 (x0 + w, y0), flat, facing -z.
  const std::vector<MatrixVertex> v = Vertices(m);
  // Columns are x, y, u, v. The picture is upright in y: v is 1 along y = 0 and falls to 0 at the
  // far edge, y = 8.
  const float expected[4][4] = {{0, 0, 0, 1}, {0, 8, 0, 0}, {10, 8, 1, 0}, {10, 0, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, expected[i][0]);
    EXPECT_FLOAT_EQ(v[i].y, expected[i][1]);
    EXPECT_FLOAT_EQ(v[i].z, 0.0f);
    EXPECT_FLOAT_EQ(v[i].nz, -1.0f);
    EXPECT_EQ(v[i].diffuse, 0x80FFFFFFu);
    EXPECT_FLOAT_EQ(v[i].u, expected[i][2]);
    EXPECT_FLOAT_EQ(v[i].v, expected[i][3]);
  }
}

// With 3 tiles across, tile (2, 1) is number 1 * 3 + 2 = 5. Its vertices therefore start at 5 * 4
// = 20 and its indices at 5 * 6 = 30, and each tile measures 30 / 3 by 20 / 2, or 10 by 10.
TEST_F(MatrixCreation, TilesAreStoredRowByRowWithTheirOwnCorners) {
  ApiMakeTerrainMatrix(1, 30, 20, 3, 2);
  TerrainMatrixRecord* m = Grid(1);
  ASSERT_NE(m, nullptr);
  const std::vector<MatrixVertex> v = Vertices(m);
  // Tile (2, 1) is tile 5: its corner 0 at (20, 10), corner 2 at (30, 20).
  EXPECT_FLOAT_EQ(v[20].x, 20.0f);
  EXPECT_FLOAT_EQ(v[20].y, 10.0f);
  EXPECT_FLOAT_EQ(v[22].x, 30.0f);
  EXPECT_FLOAT_EQ(v[22].y, 20.0f);
  const std::vector<uint16_t> indices = Indices(m->IndexBuffer);
  EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 30, indices.end()),
            (std::vector<uint16_t>{20, 21, 22, 20, 22, 23}));
}

// A full chunk holds 21,844 triangles, or 65,532 indices, which is 10,922 whole tiles. One tile
// more needs 65,538 indices and forces a second chunk of 2 triangles. The 100 x 250 grid has
// 50,000 triangles: two full chunks take 43,688 and leave 6,312.
TEST_F(MatrixCreation, LargeGridsSplitTheirIndicesIntoChunksOfWholeTriangles) {
  struct Case {
    int across, down;
    std::vector<uint32_t> chunkTriangles;  // empty: one index buffer
  } cases[] = {{10922, 1, {}},             // 65,532 indices
               {10923, 1, {21844, 2}},
               {21844, 1, {21844, 21844}},  // exactly two chunks, no empty third
               {100, 250, {21844, 21844, 6312}}};
  for (const Case& c : cases) {
    ApiMakeTerrainMatrix(1, 100, 100, c.across, c.down);
    ASSERT_EQ(g_KitErrorCode, 0);
    TerrainMatrixRecord* m = Grid(1);
    ASSERT_NE(m, nullptr);
    if (c.chunkTriangles.empty()) {
      ASSERT_NE(m->IndexBuffer, nullptr);
      EXPECT_EQ(IndexCount(m->IndexBuffer), uint32_t(6 * c.across * c.down));
      EXPECT_TRUE(m->Chunks.empty());
    } else {
      // A split grid has no single index buffer, so code that draws or reads indices must look at
      // the chunks when this pointer is null.
      EXPECT_EQ(m->IndexBuffer, nullptr);
      ASSERT_EQ(m->Chunks.size(), c.chunkTriangles.size());
      EXPECT_EQ(m->ExtraChunkCount, int(c.chunkTriangles.size()) - 1);
      for (size_t k = 0; k < m->Chunks.size(); ++k) {
        EXPECT_EQ(IndexCount(m->Chunks[k]), 3 * c.chunkTriangles[k]);
        // Each chunk starts again at index 0: it is drawn from a base vertex.
        const std::vector<uint16_t> indices = Indices(m->Chunks[k]);
        EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6),
                  (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
      }
    }
    // Frees number 1 for the next case, which would otherwise be refused with 7009.
    ApiDeleteTerrainMatrix(1);
  }
}

TEST_F(MatrixCreation, ANewGridHasItsDefaultsAndStandsTurnedIntoTheGround) {
  ApiMakeTerrainMatrix(3, 10.7f, 3.2f, 4, 2);
  TerrainMatrixRecord* m = Grid(3);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Width, 10);  // truncated
  EXPECT_EQ(m->Depth, 3);
  EXPECT_EQ(m->Number, 3);
  EXPECT_EQ(m->TextureTilesAcross, 1);
  EXPECT_EQ(m->TextureTilesDown, 1);
  EXPECT_EQ(m->TextureFilter, 2);
  EXPECT_EQ(m->TextureAddressMode, 1);
  EXPECT_EQ(m->MipFilter, 2);
  EXPECT_EQ(m->GhostMode, 0);
  // Everything starts switched on except transparency, ghosting and the late pass.
  const uint8_t switches[] = {m->Wireframe, m->Lighting, m->Cull,  m->Transparency, m->DepthTest,
                              m->Fog,       m->Ambient,  m->Ghost, m->LatePass};
  EXPECT_EQ(std::vector<uint8_t>(std::begin(switches), std::end(switches)),
            (std::vector<uint8_t>{1, 1, 1, 0, 1, 1, 1, 0, 0}));
  EXPECT_EQ(m->TextureSlots[0], nullptr);
  // The vertices are built upright in the x-y plane, and this quarter turn about x lays them flat
  // as ground.
  EXPECT_FLOAT_EQ(m->Block.Angles.x, 90.0f);
  EXPECT_FLOAT_EQ(m->Block.Scale.y, 1.0f);
  EXPECT_EQ(ApiGetMatrixWireframe(3), 1);
  EXPECT_EQ(ApiMatrixTextureExists(3), 0);
  EXPECT_EQ(ApiGetMatrixTileCount(3), 1);
  for (const GridPoint& p : m->Points) {
    EXPECT_EQ(p.Tile, 0);
    EXPECT_FLOAT_EQ(p.NormalZ, -1.0f);
  }
}

// The camera gets the untruncated sizes: 10.7 / 2 = 5.35, 3.2 / 2 = 1.6 and (10.7 + 3.2) / 10 =
// 1.39. The stored whole numbers 10 and 3 would give 5, 1.5 and 1.3 instead.
TEST_F(MatrixCreation, TheAutomaticCameraGetsTheCommandsOwnSizes) {
  auto kept = g_MatrixServices.PlaceAutoCamera;
  g_MatrixServices.PlaceAutoCamera = RecordPlacement;
  g_Placed = {};
  ApiMakeTerrainMatrix(1, 10.7f, 3.2f, 2, 2);
  ApiMakeTerrainMatrix(1, 10.7f, 3.2f, 2, 2);  // 7009: no placement
  ApiMakeTerrainMatrix(2, 0.5f, 3.2f, 2, 2);   // 7015: no placement
  // The service table is global, so the real function goes back before later tests make grids.
  g_MatrixServices.PlaceAutoCamera = kept;
  EXPECT_EQ(g_Placed.calls, 1);
  EXPECT_FLOAT_EQ(g_Placed.x, 5.35f);
  EXPECT_FLOAT_EQ(g_Placed.y, 0.0f);
  EXPECT_FLOAT_EQ(g_Placed.z, 1.6f);
  EXPECT_FLOAT_EQ(g_Placed.size, 1.39f);
}

// Two failures are told apart: 0 is outside the valid range (7010), while 5 is a valid number with
// no grid behind it (7013).
TEST_F(MatrixCreation, DeletingChecksTheNumberAndFreesIt) {
  ApiMakeTerrainMatrix(4, 10, 10, 2, 2);
  ApiDeleteTerrainMatrix(0);
  EXPECT_EQ(g_KitErrorCode, 7010);
  g_KitErrorCode = 0;
  ApiDeleteTerrainMatrix(5);
  EXPECT_EQ(g_KitErrorCode, 7013);
  g_KitErrorCode = 0;
  ApiDeleteTerrainMatrix(4);
  EXPECT_EQ(g_KitErrorCode, 0);
  EXPECT_EQ(ApiMatrixExists(4), 0);
  // Deleting must also drop the current-grid pointer, which would otherwise point at a freed
  // record.
  EXPECT_EQ(g_CurrentMatrix, nullptr);
  ApiMakeTerrainMatrix(4, 10, 10, 2, 2);  // free again
  EXPECT_EQ(g_KitErrorCode, 0);
  EXPECT_EQ(ApiMatrixExists(4), 1);
  EXPECT_EQ(ApiMatrixExists(22000001), 0);
  EXPECT_EQ(g_KitErrorCode, 7010);
}

// Mode 0 is the release half and empties the grid table. Mode 1 is the restore half: it fetches
// the device and core data again but brings no grid back, so number 1 is free to be made anew.
TEST_F(MatrixCreation, ADeviceResetDeletesEveryGrid) {
  ApiMakeTerrainMatrix(1, 10, 10, 2, 2);
  ApiMakeTerrainMatrix(2, 10, 10, 2, 2);
  ApiMatrixRefreshD3D(0);
  EXPECT_EQ(g_Matrices.Count(), 0);
  EXPECT_EQ(ApiMatrixExists(1), 0);
  ApiMatrixRefreshD3D(1);
  EXPECT_EQ(g_MatrixDevice, ApiGetDirect3DDevice());
  EXPECT_EQ(g_MatrixCoreData, &g_CoreData);
  ApiMakeTerrainMatrix(1, 10, 10, 2, 2);
  EXPECT_EQ(g_KitErrorCode, 0);
  ApiMatrixRefreshD3D(7);  // other modes do nothing
  EXPECT_EQ(ApiMatrixExists(1), 1);
}

// Anything below 1 gives 1, and exact powers stay as they are. Rounding stops at 4096: 2049 still
// rises to 4096, but 4097 comes back unchanged, so a caller cannot count on a power of two above
// that.
TEST(MatrixSizes, RoundUpToPowerOfTwo) {
  const int cases[][2] = {{-3, 1},      {0, 1},       {1, 1},      {2, 2},
                          {3, 4},       {100, 128},   {60, 64},    {2048, 2048},
                          {2049, 4096}, {4096, 4096}, {4097, 4097}};
  for (const auto& c : cases) EXPECT_EQ(RoundUpToPowerOfTwo(c[0]), c[1]) << c[0];
}

}  // namespace
