// Sprites: placement, rotation, texture coordinates of frame grids, drawing in priority order,
// deleted images, pastes, the command checks, animation and hit tests.
#include <climits>
#include <vector>

#include "engine/image2d/image_api.h"
#include "engine/image2d/sprite_api.h"
#include "engine/image2d/sprite_module.h"
#include "image2d_fixture.h"

namespace gfx = platform::gfx;
using namespace image2d_test;
using engine::image2d::g_Sprite;
using engine::image2d::SpriteRecord;

namespace {

class SpriteTest : public Image2DTest {
 protected:
  void MakeSolidImage(int image, int width, int height, uint32_t color) {
    std::vector<uint32_t> pixels(size_t(width) * height, color);
    ApiMakeImageFromData(image, width, height, 32, reinterpret_cast<const uint8_t*>(pixels.data()));
  }
  const SpriteRecord* Record(int sprite) {
    return static_cast<const SpriteRecord*>(engine::image2d::g_SpriteList.Find(sprite));
  }
  void DrawFrame() {
    Device()->Clear(0, nullptr, gfx::kClearTarget, 0xFF000000, 1.0f, 0);
    DrawAllSprites();
  }
};

TEST_F(SpriteTest, PlacementScalesAboutTheHotspotAndTurnsClockwise) {
  MakeSolidImage(1, 32, 32, 0xFFFFFFFF);
  ApiSprite(1, 100, 100, 1);
  ApiOffsetSprite(1, 16, 16);
  ApiScaleSprite(1, 200.0f);
  const SpriteRecord* s = Record(1);
  EXPECT_FLOAT_EQ(s->Vertices[0].x, 67.5f);
  EXPECT_FLOAT_EQ(s->Vertices[0].y, 67.5f);
  EXPECT_FLOAT_EQ(s->Vertices[3].x, 131.5f);
  EXPECT_FLOAT_EQ(s->Vertices[3].y, 131.5f);
  EXPECT_EQ(ApiGetSpriteWidth(1), 64);

  // A quarter turn sends the offset vector (16, 0) to (0, 16).
  ApiScaleSprite(1, 100.0f);
  ApiOffsetSprite(1, 0, 0);
  ApiRotateSprite(1, 90.0f);
  s = Record(1);
  EXPECT_NEAR(s->Vertices[1].x - 100.0f, 0.5f, 1e-3);   // top-right corner (31.5, -0.5) turned
  EXPECT_NEAR(s->Vertices[1].y - 100.0f, 31.5f, 1e-3);

  ApiSizeSprite(1, 50, 25);
  EXPECT_EQ(ApiGetSpriteScaleX(1), 50);
  EXPECT_EQ(ApiGetSpriteScaleY(1), 25);
  EXPECT_EQ(ApiGetSpriteWidth(1), 50);
  EXPECT_EQ(ApiGetSpriteHeight(1), 25);
}

TEST_F(SpriteTest, FrameGridCellsAndMirroring) {
  EnterTempFolder();
  std::vector<uint32_t> pixels(64 * 32, 0xFF808080);
  WriteBmp32("cells.bmp", 64, 32, pixels);
  ApiCreateAnimatedSprite(2, "CELLS.bmp", 4, 2, 7);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(ApiGetSpriteWidth(2), 16);
  EXPECT_EQ(ApiGetSpriteHeight(2), 16);
  ApiSetSpriteFrame(2, 6);  // zero-based cell 5: column 1, row 1
  const SpriteRecord* s = Record(2);
  EXPECT_FLOAT_EQ(s->Vertices[0].u, 0.25f);
  EXPECT_FLOAT_EQ(s->Vertices[3].u, 0.5f);
  EXPECT_FLOAT_EQ(s->Vertices[0].v, 0.5f);
  EXPECT_FLOAT_EQ(s->Vertices[3].v, 1.0f);
  EXPECT_EQ(ApiGetSpriteFrame(2), 6);
  ApiSetSpriteFrame(2, 9);  // beyond the grid: nothing changes
  EXPECT_EQ(ApiGetSpriteFrame(2), 6);
  ApiMirrorSprite(2);
  EXPECT_FLOAT_EQ(Record(2)->Vertices[0].u, 0.5f);
  ApiMirrorSprite(2);
  EXPECT_FLOAT_EQ(Record(2)->Vertices[0].u, 0.25f);

  ApiCreateAnimatedSprite(2, "cells.bmp", 4, 2, 7);
  EXPECT_EQ(error, 321);
}

TEST_F(SpriteTest, DrawsInPriorityOrderAndADeletedImageDrawsUntextured) {
  MakeSolidImage(1, 20, 20, 0xFFFF0000);
  MakeSolidImage(2, 20, 20, 0xFF00FF00);
  MakeSolidImage(3, 20, 20, 0xFF0000FF);
  ApiSprite(10, 50, 50, 1);  // A, priority 2
  ApiSprite(11, 50, 50, 2);  // B, priority 0
  ApiSprite(12, 50, 50, 3);  // C, priority 1
  ApiSetSpritePriority(10, 2);
  ApiSetSpritePriority(12, 1);
  DrawFrame();
  EXPECT_EQ(BackBufferPixel(60, 60), 0xFFFF0000u);  // A last
  ApiSetSpritePriority(10, -1);  // never drawn
  DrawFrame();
  EXPECT_EQ(BackBufferPixel(60, 60), 0xFF0000FFu);
  ApiHideSprite(12);
  DrawFrame();
  EXPECT_EQ(BackBufferPixel(60, 60), 0xFF00FF00u);

  // The sprite fetches its texture at each draw: a deleted image leaves the white quad.
  ApiDeleteImage(2);
  DrawFrame();
  EXPECT_EQ(BackBufferPixel(60, 60), 0xFFFFFFFFu);
  ApiSetSpriteAlpha(11, 0);
  DrawFrame();
  EXPECT_EQ(BackBufferPixel(60, 60), 0xFF000000u);
}

// The draw order comes from one stable sort, so the highest priority costs no more than 0 and
// equal priorities keep the list order.
TEST_F(SpriteTest, TheHighestPriorityDrawsLastAndEqualOnesKeepTheListOrder) {
  MakeSolidImage(1, 20, 20, 0xFFFF0000);
  MakeSolidImage(2, 20, 20, 0xFF00FF00);
  MakeSolidImage(3, 20, 20, 0xFF0000FF);
  ApiSprite(10, 50, 50, 1);
  ApiSprite(11, 50, 50, 2);
  ApiSprite(12, 50, 50, 3);
  ApiSetSpritePriority(10, 2147483647);
  ApiSetSpritePriority(11, 7);
  ApiSetSpritePriority(12, 7);
  DrawFrame();
  EXPECT_EQ(BackBufferPixel(60, 60), 0xFFFF0000u);
  ApiSetSpritePriority(10, 7);  // three equal: the last made is on top
  DrawFrame();
  EXPECT_EQ(BackBufferPixel(60, 60), 0xFF0000FFu);
}

// A frame-grid sprite shows one cell: an image made elsewhere leaves its size alone.
TEST_F(SpriteTest, AFrameGridKeepsItsCellSizeWhenAnImageChanges) {
  EnterTempFolder();
  WriteBmp32("cells.bmp", 64, 32, std::vector<uint32_t>(64 * 32, 0xFF808080));
  ApiCreateAnimatedSprite(2, "cells.bmp", 4, 2, 7);
  ASSERT_EQ(error, 0);
  ApiScaleSprite(2, 100.0f);  // the drawn size comes from the cell again
  MakeSolidImage(8, 4, 4, 0xFFFFFFFF);
  ApiSprite(2, 10, 10, 7);
  EXPECT_EQ(ApiGetSpriteWidth(2), 16);
  EXPECT_EQ(ApiGetSpriteHeight(2), 16);
  const SpriteRecord* s = Record(2);
  EXPECT_FLOAT_EQ(s->Vertices[3].x - s->Vertices[0].x, 16.0f);
  EXPECT_FLOAT_EQ(s->Vertices[3].y - s->Vertices[0].y, 16.0f);
}

// Numbers the checks accept never overflow: a grid of more cells than frames can be numbered
// is refused, and a huge size is placed in 64 bits.
TEST_F(SpriteTest, HugeGridsAreRefusedAndHugeSizesPlaced) {
  EnterTempFolder();
  WriteBmp32("cells.bmp", 64, 32, std::vector<uint32_t>(64 * 32, 0xFF808080));
  ApiCreateAnimatedSprite(5, "cells.bmp", 22000000, 22000000, 9);
  EXPECT_EQ(error, 319);
  EXPECT_EQ(ApiSpriteExist(5), 0);
  error = 0;
  MakeSolidImage(1, 8, 8, 0xFFFFFFFF);
  // A place (a float, so one a float holds), hotspot and size whose sum passes 2^31 on the way
  // but ends near the screen, where a float tells every pixel: the right edge at
  // -2147483008 - 1000 + 2147483647 = -361.
  ApiSprite(1, -2147483008, 100, 1);
  ApiOffsetSprite(1, 1000, 0);
  ApiSizeSprite(1, 2147483647, 10);
  EXPECT_EQ(error, 0);
  const SpriteRecord* s = Record(1);
  EXPECT_EQ(s->Vertices[0].x, float(-2147484008.0 - 0.5));
  EXPECT_EQ(s->Vertices[3].x, -361.5f);
  EXPECT_EQ(s->Vertices[3].y, 109.5f);
  EXPECT_EQ(s->Vertices[0].y, 99.5f);

  // A pasted rectangle whose edges lie more than 2^31 apart still reaches both: from far left of
  // the screen to 300, and from -100 to far below.
  ApiPasteTextureToRect(ApiGetImageTexture(1), 1.0f, 1.0f, INT_MIN, -100, 300, INT_MAX);
  const SpriteRecord& paste = engine::image2d::g_Sprite.Paste;
  EXPECT_EQ(paste.Vertices[0].x, float(double(INT_MIN) - 0.5));
  EXPECT_EQ(paste.Vertices[3].x, 299.5f);
  EXPECT_EQ(paste.Vertices[0].y, -100.5f);
  EXPECT_EQ(paste.Vertices[3].y, float(double(INT_MAX) - 0.5));
  EXPECT_EQ(BackBufferPixel(299, 200), 0xFFFFFFFFu);
  ApiPasteTextureToRect(ApiGetImageTexture(1), 1.0f, 1.0f, INT_MAX, INT_MAX, INT_MIN, INT_MIN);
  EXPECT_EQ(paste.Vertices[3].x, float(double(INT_MIN) - 0.5));
}

TEST_F(SpriteTest, PastesDrawAtOnceWithoutTouchingTheList) {
  MakeSolidImage(4, 10, 10, 0xFF336699);
  Device()->Clear(0, nullptr, gfx::kClearTarget, 0xFF000000, 1.0f, 0);
  ApiPasteImage(4, 200, 100);
  EXPECT_EQ(BackBufferPixel(205, 105), 0xFF336699u);
  EXPECT_EQ(BackBufferPixel(211, 105), 0xFF000000u);
  ApiPasteTextureToRect(ApiGetImageTexture(4), 1.0f, 1.0f, 300, 300, 340, 320);
  EXPECT_EQ(BackBufferPixel(339, 319), 0xFF336699u);
  EXPECT_EQ(engine::image2d::g_SpriteList.Count(), 0);
}

TEST_F(SpriteTest, CommandsCheckTheirArguments) {
  MakeSolidImage(1, 8, 8, 0xFFFFFFFF);
  struct Case {
    void (*command)();
    int code;
  };
  ApiSprite(1, 0, 0, 1);
  const Case cases[] = {
      {[] { ApiSprite(0, 0, 0, 1); }, 301},
      {[] { ApiSprite(2, 0, 0, 99); }, 501},
      {[] { ApiMoveSprite(3, 1.0f); }, 302},
      {[] { ApiScaleSprite(1, 250000.5f); }, 311},
      {[] { ApiScaleSprite(1, -0.1f); }, 311},
      {[] { ApiSizeSprite(1, -1, 5); }, 312},
      {[] { ApiSetSpriteAlpha(1, 256); }, 314},
      {[] { ApiSetSpriteDiffuse(1, 0, 300, 0); }, 315},
      {[] { ApiSetSpriteModes(1, 3, 0); }, 303},
      {[] { ApiSetSpriteModes(1, 0, 2); }, 304},
      {[] { ApiSetSpriteTextureCoord(1, 4, 0, 0); }, 317},
      {[] { ApiAnimateSprite(1, 1, 2, 22000001); }, 316},
      {[] { ApiCloneSprite(1, 1); }, 321},
  };
  for (const Case& c : cases) {
    error = 0;
    c.command();
    EXPECT_EQ(error, c.code);
  }
  error = 0;
  ApiScaleSprite(1, 250000.0f);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ApiSpriteExist(2), 0);
}

TEST_F(SpriteTest, BackdropModesFollowTheFirstSpriteAndTheLastDelete) {
  ApiSetSpriteModes(5, 1, 0);  // before any sprite: keeps its mode, makes an image-less sprite
  EXPECT_EQ(g_Sprite.BackdropMode, 1);
  EXPECT_EQ(ApiGetSpriteImage(5), -1);
  MakeSolidImage(1, 8, 8, 0xFFFFFFFF);
  ApiSprite(6, 0, 0, 1);
  EXPECT_EQ(g_Sprite.BackdropMode, 1);
  ApiDeleteSprite(5);
  ApiDeleteSprite(6);
  EXPECT_EQ(g_Sprite.BackdropMode, 0);
  EXPECT_EQ(g_CoreData.BackdropColor, 0xFF000080u);
}

TEST_F(SpriteTest, HitsReportOnlyNewContacts) {
  MakeSolidImage(1, 10, 10, 0xFFFFFFFF);
  ApiSprite(1, 0, 0, 1);
  ApiSprite(2, 100, 0, 1);
  ApiSprite(3, 5, 5, 1);
  EXPECT_EQ(ApiGetSpriteCollision(1, 3), 1);
  EXPECT_EQ(ApiGetSpriteCollision(1, 2), 0);
  EXPECT_EQ(ApiGetSpriteCollision(1, 0), 3);
  EXPECT_EQ(ApiSpriteHit(1, 3), 1);
  EXPECT_EQ(ApiSpriteHit(1, 3), 0);  // still touching
  ApiSprite(3, 300, 300, 1);
  EXPECT_EQ(ApiSpriteHit(1, 3), 0);
  ApiSprite(3, 5, 5, 1);
  EXPECT_EQ(ApiSpriteHit(1, 0), 3);
  EXPECT_EQ(ApiSpriteHit(1, 9), 0);  // a missing sprite is no contact
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ApiGetSpriteCollision(1, 9), 0);
  EXPECT_EQ(error, 302);
}

TEST_F(SpriteTest, AnimationStartsThenStepsAtMostOncePerDelay) {
  EnterTempFolder();
  WriteBmp32("strip.bmp", 40, 10, std::vector<uint32_t>(400, 0xFF808080));
  ApiCreateAnimatedSprite(1, "strip.bmp", 4, 1, 3);
  ApiAnimateSprite(1, 1, 4, 0);  // the first call only starts
  EXPECT_EQ(Record(1)->CurrentFrame, 0);
  std::vector<int> shown;
  for (int i = 0; i < 6; ++i) {
    const_cast<SpriteRecord*>(Record(1))->LastStepTime = 0;  // let each call step
    ApiAnimateSprite(1, 1, 4, 0);
    shown.push_back(Record(1)->PreviousFrame + 1);
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 1, 2}));
  // A long delay holds the frame.
  ApiAnimateSprite(1, 1, 4, 22000000);
  const int held = Record(1)->CurrentFrame;
  ApiAnimateSprite(1, 1, 4, 22000000);
  EXPECT_EQ(Record(1)->CurrentFrame, held);
}

TEST_F(SpriteTest, DeviceResetDeletesEverySprite) {
  MakeSolidImage(1, 8, 8, 0xFFFFFFFF);
  ApiSprite(1, 0, 0, 1);
  g_CoreData.BackdropColor = 0;
  SpriteRefreshD3D(0);
  SpriteRefreshD3D(1);
  EXPECT_EQ(ApiSpriteExist(1), 0);
  EXPECT_EQ(g_CoreData.BackdropColor, 0xFF000080u);
}

}  // namespace
