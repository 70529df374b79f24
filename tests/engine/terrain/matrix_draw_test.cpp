// Terrain grids drawn by the real engine in camera 0's passes: tile pictures where the tiles
// project, the wireframe of an untextured grid, the late pass after the objects, the reflected
// pass, chunked drawing, and the states a drawing leaves behind.
#include "engine/objects/object_api.h"
#include "terrain_fixture.h"

namespace {

using namespace terrain_test;

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;

Rgb AsRgb(uint32_t argb) { return {int(argb >> 16 & 255), int(argb >> 8 & 255), int(argb & 255)}; }

class MatrixDrawing : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ApiCameraBackdropOn(0);
    // Looking straight down on a 100 x 100 grid at the origin.
    ApiPositionCamera(0, 50.0f, 110.0f, 50.0f);
    ApiRotateCamera(0, 90.0f, 0.0f, 0.0f);
  }
  void TearDown() override {
    ApiDeleteObject3D(1);
    if (ApiCheckImageExists(1)) ApiDeleteImage(1);
    EngineTest::TearDown();
  }

  // Four pictures in a 64 x 64 image: red, green on top; blue, yellow below.
  static void MakeQuadrantImage() {
    MakeImage(1, 64, 64, [](int column, int row) {
      return row < 32 ? (column < 32 ? kRed : kGreen) : (column < 32 ? kBlue : kYellow);
    });
  }

  // A flat grid of 2 x 2 tiles, unlit so that each tile shows its picture's own colour.
  static void MakeUnlitGrid(int number) {
    ApiMakeTerrainMatrix(number, 100.0f, 100.0f, 2, 2);
    ApiSetMatrixRenderProperties(number, 0, 0, 1, 2, 0, 0, 1);
  }

  static Rgb PixelAt(float x, float z) {
    int px, py;
    Project({x, 0.0f, z}, &px, &py);
    EXPECT_TRUE(px >= 0 && px < 640 && py >= 0 && py < 480) << px << ", " << py;
    return Pixel(px, py);
  }
};

TEST_F(MatrixDrawing, EachTileShowsItsPictureWhereItProjects) {
  MakeQuadrantImage();
  MakeUnlitGrid(1);
  ApiPrepareMatrixTexture(1, 1, 2, 2);
  ApiSetMatrixTile(1, 0, 0, 1);
  ApiSetMatrixTile(1, 1, 0, 2);
  ApiSetMatrixTile(1, 0, 1, 3);
  ApiSetMatrixTile(1, 1, 1, 4);
  ApiUpdateMatrix(1);
  ASSERT_EQ(g_KitErrorCode, 0);
  ApiSync();
  ApiSync();
  EXPECT_TRUE(ColourNear(PixelAt(25, 25), AsRgb(kRed)));
  EXPECT_TRUE(ColourNear(PixelAt(75, 25), AsRgb(kGreen)));
  EXPECT_TRUE(ColourNear(PixelAt(25, 75), AsRgb(kBlue)));
  EXPECT_TRUE(ColourNear(PixelAt(75, 75), AsRgb(kYellow)));
  // Inside one tile the picture lies the right way round: its top row towards increasing z.
  MakeImage(1, 64, 64, [](int, int row) { return row < 32 ? kRed : kBlue; });
  ApiPrepareMatrixTexture(1, 1, 1, 1);
  ApiSync();
  EXPECT_TRUE(ColourNear(PixelAt(25, 40), AsRgb(kRed)));
  EXPECT_TRUE(ColourNear(PixelAt(25, 10), AsRgb(kBlue)));
  EXPECT_TRUE(ColourNear(PixelAt(-30, 50), AsRgb(0xFF000080)));  // the backdrop beside it
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 8);

  // Heights raise the grid towards the camera: its edge now reaches further out.
  int flatX, flatY, raisedX, raisedY;
  Project({98, 0, 40}, &flatX, &flatY);
  Project({98, 30, 40}, &raisedX, &raisedY);
  ASSERT_GT(raisedX, flatX + 10);
  EXPECT_TRUE(ColourNear(Pixel(raisedX, raisedY), AsRgb(0xFF000080)));
  ApiFillMatrix(1, 30.0f, 1);
  ApiUpdateMatrix(1);
  ApiSync();
  EXPECT_TRUE(ColourNear(Pixel(raisedX, raisedY), AsRgb(kRed)));
}

TEST_F(MatrixDrawing, AWireframeGridIsDrawnWithoutItsTexture) {
  MakeQuadrantImage();
  MakeUnlitGrid(1);
  ApiSetMatrixWireframeOn(1);
  ApiSync();
  ApiSync();
  const Rgb backdrop = AsRgb(0xFF000080);
  EXPECT_TRUE(ColourNear(PixelAt(15, 30), backdrop));  // inside a tile: not filled
  ApiPrepareMatrixTexture(1, 1, 2, 2);                 // turns the wireframe off
  ApiSync();
  EXPECT_TRUE(ColourNear(PixelAt(15, 30), AsRgb(kRed)));
  ApiSetMatrixWireframeOn(1);
  ApiSync();
  EXPECT_TRUE(ColourNear(PixelAt(15, 30), backdrop));
}

// A ghosted grid (additive: ONE, INVSRCCOLOR) over a cube below it: drawn in the late pass it
// blends onto the cube; put back into the normal pass it is drawn first and hides the cube.
TEST_F(MatrixDrawing, TheLatePassDrawsGhostedGridsAfterTheObjects) {
  MakeImage(1, 8, 8, [](int, int) { return 0xFF808080u; });
  ApiCreateCubeObject(1, 30.0f);
  ApiPositionObject(1, 25.0f, -20.0f, 25.0f);
  ApiSetObjectColor(1, kRed);
  ApiSync();
  ApiSync();
  const Rgb cube = PixelAt(25, 25);
  const Rgb backdrop = PixelAt(-30, 50);
  ASSERT_FALSE(ColourNear(cube, backdrop, 20));

  MakeUnlitGrid(2);
  ApiPrepareMatrixTexture(2, 1, 1, 1);
  ApiGhostMatrixOn(2);
  ApiSync();
  auto over = [](const Rgb& d) {
    auto blend = [](int c) { return 128 + int(std::lround(c * (1.0 - 128.0 / 255.0))); };
    return Rgb{blend(d.r), blend(d.g), blend(d.b)};
  };
  EXPECT_TRUE(ColourNear(PixelAt(25, 25), over(cube), 4));

  ApiSetMatrixPriority(2, 0);  // ghosted, but in the normal pass before the objects
  ApiSync();
  EXPECT_TRUE(ColourNear(PixelAt(25, 25), over(backdrop), 4));
}

TEST_F(MatrixDrawing, EachPassDrawsItsOwnGridsAndTheReflectedPassNoLateOnes) {
  ApiMakeTerrainMatrix(1, 10, 10, 2, 2);  // 8 triangles, normal pass
  ApiMakeTerrainMatrix(2, 10, 10, 3, 1);  // 6 triangles, late
  ApiMakeTerrainMatrix(3, 10, 10, 1, 1);  // 2 triangles, ghosted and late
  ApiSetMatrixPriority(2, 1);
  ApiGhostMatrixOn(3);
  ApiSync();  // leaves a scene open to draw into
  const CoreData kept = g_CoreData;
  g_CoreData.PolygonsDrawn = 0;
  UpdateMatrices();
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 8);
  g_CoreData.PolygonsDrawn = 0;
  UpdateGhostMatrices();
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 8);
  g_CoreData.PolygonsDrawn = 0;
  RenderMatrices(2);  // any other pass draws every grid
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 16);

  g_CoreData.StencilPhase = 2;
  g_CoreData.RenderPassIndex = 1;
  g_CoreData.PolygonsDrawn = 0;
  UpdateGhostMatrices();
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 0);
  UpdateMatrices();
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 8);
  uint32_t cull = 0;
  Device()->GetRenderState(gfx::kRsCullMode, &cull);
  EXPECT_EQ(cull, uint32_t(gfx::kCullCw));  // the mirrored pass turns the culling round
  g_CoreData.StencilPhase = kept.StencilPhase;
  g_CoreData.RenderPassIndex = kept.RenderPassIndex;
  g_CoreData.PolygonsDrawn = kept.PolygonsDrawn;
}

TEST_F(MatrixDrawing, ALargeGridIsDrawnChunkByChunk) {
  ApiMakeTerrainMatrix(1, 1000, 10, 10923, 1);
  ASSERT_EQ(g_KitErrorCode, 0);
  ApiSync();
  const gfx::Device::Statistics before = Device()->GetStatistics();
  g_CoreData.PolygonsDrawn = 0;
  UpdateMatrices();
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 21846);
  const gfx::Device::Statistics after = Device()->GetStatistics();
  EXPECT_EQ(after.drawCalls - before.drawCalls, 2u);
  EXPECT_EQ(after.primitives - before.primitives, 21846u);
}

// 100 x 110 tiles of one unit: the second chunk holds the last 78 tiles of the last row (x 22 to
// 99), drawn from its own base vertex, so it covers the screen where those tiles project, raised
// or not, and no more.
TEST_F(MatrixDrawing, TheLastChunkIsDrawnWhereItsTilesLie) {
  ApiMakeTerrainMatrix(1, 100, 110, 100, 110);
  ASSERT_EQ(g_KitErrorCode, 0);
  ASSERT_EQ(Grid(1)->Chunks.size(), 2u);
  ApiSetMatrixRenderProperties(1, 0, 0, 1, 2, 0, 0, 1);  // solid, unlit: white
  for (int x = 60; x <= 62; ++x)
    for (int z = 109; z <= 110; ++z) ApiSetMatrixHeight(1, x, z, 6.0f);
  ApiUpdateMatrix(1);
  ApiPositionCamera(0, 50.0f, 60.0f, 100.0f);
  ApiRotateCamera(0, 90.0f, 0.0f, 0.0f);
  ApiSync();
  ApiSync();
  const Rgb white = {255, 255, 255}, backdrop = AsRgb(0xFF000080);
  struct Case {
    float x, y, z;
    Rgb colour;
  } cases[] = {
      {80.5f, 0, 109.5f, white},     // second chunk
      {22.5f, 0, 109.5f, white},     // its first tile
      {21.5f, 0, 109.5f, white},     // the first chunk's last tile
      {61.0f, 6, 109.5f, white},     // raised: flat, its ray would pass the far edge
      {50.5f, 0, 111.5f, backdrop},  // beyond the far edge
  };
  for (const Case& c : cases) {
    int px, py;
    Project({c.x, c.y, c.z}, &px, &py);
    EXPECT_TRUE(ColourNear(Pixel(px, py), c.colour)) << c.x << ", " << c.z;
  }
}

TEST_F(MatrixDrawing, DrawingPutsBackFogColourAmbientAndItsStates) {
  ApiMakeTerrainMatrix(1, 10, 10, 1, 1);
  ApiMakeTerrainMatrix(2, 10, 10, 1, 1);
  ApiGhostMatrixOn(1);
  ApiGhostMatrixOn(2);
  ApiSync();
  gfx::Device* device = Device();
  const int keptFog = g_CoreData.FogEnabled;
  g_CoreData.FogEnabled = 1;
  device->SetRenderState(gfx::kRsFogColor, 0xFF336699);
  device->SetRenderState(gfx::kRsAmbient, 0xFF202020);
  ApiSetMatrixRenderProperties(2, 0, 1, 1, 1, 1, 1, 0);  // transparent, point filter, no ambient
  UpdateGhostMatrices();
  g_CoreData.FogEnabled = keptFog;
  uint32_t value = 0;
  device->GetRenderState(gfx::kRsFogColor, &value);
  EXPECT_EQ(value, 0xFF336699u);
  device->GetRenderState(gfx::kRsAmbient, &value);
  EXPECT_EQ(value, 0xFF202020u);
  device->GetRenderState(gfx::kRsAlphaBlendEnable, &value);
  EXPECT_EQ(value, 0u);
  device->GetRenderState(gfx::kRsAlphaTestEnable, &value);
  EXPECT_EQ(value, 1u);  // the transparency of the last grid
  device->GetRenderState(gfx::kRsZWriteEnable, &value);
  EXPECT_EQ(value, 1u);
  device->GetSamplerState(0, gfx::kSampMinFilter, &value);
  EXPECT_EQ(value, uint32_t(gfx::kTexfLinear));
  device->GetRenderState(gfx::kRsFogEnable, &value);
  EXPECT_EQ(value, 1u);  // the grids' fog switch, with the scene's fog on
}

}  // namespace
