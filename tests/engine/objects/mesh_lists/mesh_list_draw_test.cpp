// Vertex data edited through a limb lock reaches the screen at the next frame.
#include "engine/objects/mesh_lists/mesh_list_vertex_data.h"

#include "tests/engine/objects/engine_fixture.h"

namespace {

using namespace objects_test;

class VertexDataDrawing : public EngineTest {
 protected:
  // The first column of row y, right of x, that has the colour; -1 when none has.
  static int FindColourRightOf(int x, int y, const Rgb& colour) {
    for (int c = x; c < 640; c += 2)
      if (ColourNear(Pixel(c, y), colour, 8)) return c;
    return -1;
  }
};

TEST_F(VertexDataDrawing, MovedVerticesAreDrawnWhereTheyWereMovedTo) {
  ASSERT_NE(MakeColouredQuad(1, 4.0f, 0xFF20E040), nullptr);
  ApiSync();
  ApiSync();
  const Rgb quad = {0x20, 0xE0, 0x40};
  ASSERT_TRUE(ColourNear(Pixel(320, 240), quad, 8));

  LockVertexDataForLimb(1, 0, 1);
  for (int32_t v = 0; v < GetVertexDataVertexCount(); ++v)
    SetVertexDataPosition(v, GetVertexDataPositionX(v) + 12.0f, GetVertexDataPositionY(v),
                          GetVertexDataPositionZ(v));
  UnlockVertexData();
  ApiSync();
  ApiSync();
  EXPECT_FALSE(ColourNear(Pixel(320, 240), quad, 8));
  const int moved = FindColourRightOf(330, 240, quad);
  EXPECT_GT(moved, 330);
  EXPECT_EQ(g_EngineError, 0);
}

}  // namespace
