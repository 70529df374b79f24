// Players of the game archives loaded as objects: their bounds are those of the parts assembled
// from the files' own bytes (legs as stored, the torso on tag_torso, the head on tag_head), what
// is drawn lies inside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/importers/importer_api.h"
#include "engine/objects/links/static_world_link.h"
#include "engine/world/collision/object_ray.h"
#include "platform/gfxutil/maths.h"
#include "tests/engine/importers/md3_players.h"
#include "tests/engine/importers/own_temp_folder.h"
#include "tests/engine/objects/engine_fixture.h"

namespace {

using namespace objects_test;
namespace fs = std::filesystem;
namespace gu = platform::gfxutil;

struct Box {
  float min[3] = {1e9f, 1e9f, 1e9f}, max[3] = {-1e9f, -1e9f, -1e9f};
};

// The assembled frame 0 in the engine's axes (the files are z-up: y and z change places).
Box AssembledBox(const std::map<std::string, std::vector<uint8_t>>& parts) {
  std::vector<float> points;
  Box box;
  if (!md3_players::AssembledFrame0(parts, &points)) return box;
  for (size_t i = 0; i + 2 < points.size(); i += 3) {
    const float p[3] = {points[i], points[i + 2], points[i + 1]};
    for (int k = 0; k < 3; ++k) box.min[k] = std::min(box.min[k], p[k]), box.max[k] = std::max(box.max[k], p[k]);
  }
  return box;
}

class Md3Players : public EngineTest {
 protected:
  static void SetUpTestSuite() {
    EngineTest::SetUpTestSuite();
    players_ = new auto(md3_players::ArchivePlayers());
  }
  static void TearDownTestSuite() {
    delete players_;
    players_ = nullptr;
    EngineTest::TearDownTestSuite();
  }
  void SetUp() override {
    EngineTest::SetUp();
    if (players_->empty()) GTEST_SKIP() << "no game archives";
    ApiRegisterModelImporters();
    ApiColorBackdrop(0x00FF00FFu);
  }
  void TearDown() override {
    EngineTest::TearDown();
    ApiSetShadowLight(-1, 0.0f, 1000.0f, 0.0f);
    ApiSetCameraRange(0, 1.0f, 3000.0f);
    ApiDisableStencilShadows();
    ApiEnableStencilShadows();
  }

  // The player's parts written as a model folder; the name to load it by.
  std::string WritePlayer(const std::string& player) {
    const fs::path folder = temp_.Path() / player;
    fs::create_directories(folder);
    for (const auto& [part, bytes] : players_->at(player))
      std::ofstream(folder / part, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return folder.string() + ".md3";
  }

  static std::pair<float, float> ScreenOf(float x, float y, float z) { return ProjectToScreen(x, y, z); }

  // The back buffer read once: 640 x 480 pixels.
  static std::vector<Rgb> Screen() {
    std::vector<Rgb> pixels(640 * 480, Rgb{-1, -1, -1});
    gfx::Surface* surface = g_CoreData.BackBufferSurface;
    gfx::LockedRect locked = {};
    if (!surface || gfx::Failed(surface->LockRect(&locked, nullptr, gfx::kLockReadOnly))) return pixels;
    for (int y = 0; y < 480; ++y) {
      const auto* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch);
      for (int x = 0; x < 640; ++x) pixels[size_t(y) * 640 + x] = {row[4 * x + 2], row[4 * x + 1], row[4 * x]};
    }
    surface->UnlockRect();
    return pixels;
  }

  static inline std::map<std::string, std::map<std::string, std::vector<uint8_t>>>* players_ = nullptr;
  OwnTempFolder temp_;
};

// Sarge and every seventh other player of the archives.
std::vector<std::string> SomePlayers(const std::map<std::string, std::map<std::string, std::vector<uint8_t>>>& players) {
  std::vector<std::string> names;
  int i = 0;
  for (const auto& [name, parts] : players)
    if (name == "sarge" || i++ % 7 == 0) names.push_back(name);
  return names;
}

TEST_F(Md3Players, BoundsAreThoseOfThePartsAssembledFromTheFiles) {
  int checked = 0;
  for (const std::string& player : SomePlayers(*players_)) {
    SCOPED_TRACE(player);
    const Box expected = AssembledBox(players_->at(player));
    if (expected.min[0] > expected.max[0]) continue;  // a join tag is missing
    ApiLoadObject(WritePlayer(player).c_str(), 1);
    ASSERT_EQ(g_EngineError, 0);
    ASSERT_TRUE(ObjectExists(1));
    const ObjectCollisionData& c = ObjectAt(1)->Collision;
    const float min[3] = {c.BoxMin.x, c.BoxMin.y, c.BoxMin.z}, max[3] = {c.BoxMax.x, c.BoxMax.y, c.BoxMax.z};
    const float centre[3] = {c.Centre.x, c.Centre.y, c.Centre.z};
    const float size[3] = {ApiGetObjectSizeX(1), ApiGetObjectSizeY(1), ApiGetObjectSizeZ(1)};
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(min[k], expected.min[k], 0.02f);
      EXPECT_NEAR(max[k], expected.max[k], 0.02f);
      EXPECT_NEAR(centre[k], (expected.min[k] + expected.max[k]) / 2, 0.02f);
      EXPECT_NEAR(size[k], expected.max[k] - expected.min[k], 0.02f);
    }
    ApiDeleteObjects(1, 1);
    ++checked;
  }
  EXPECT_GE(checked, 4);
}

// Seen from the front, beside and above: every pixel the player covers lies inside its box as
// projected.
TEST_F(Md3Players, WhatIsDrawnLiesInsideTheProjectedBounds) {
  for (const std::string& player : std::vector<std::string>{"sarge", SomePlayers(*players_).back()}) {
    if (!players_->count(player)) continue;
    SCOPED_TRACE(player);
    ApiLoadObject(WritePlayer(player).c_str(), 1);
    ASSERT_TRUE(ObjectExists(1));
    const ObjectCollisionData& c = ObjectAt(1)->Collision;
    const Vector3 mid = {(c.BoxMin.x + c.BoxMax.x) / 2, (c.BoxMin.y + c.BoxMax.y) / 2, (c.BoxMin.z + c.BoxMax.z) / 2};
    for (const auto& eye : {std::array<float, 3>{0, 0, -110}, {110, 10, 0}, {5, 120, -5}}) {
      ApiPositionCamera(0, mid.x + eye[0], mid.y + eye[1], mid.z + eye[2]);
      ApiPointCamera(0, mid.x, mid.y, mid.z);
      ApiSync();
      ApiSync();
      ASSERT_EQ(g_EngineError, 0);
      float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
      for (int corner = 0; corner < 8; ++corner) {
        const auto [sx, sy] = ScreenOf(corner & 1 ? c.BoxMax.x : c.BoxMin.x, corner & 2 ? c.BoxMax.y : c.BoxMin.y,
                                       corner & 4 ? c.BoxMax.z : c.BoxMin.z);
        left = std::min(left, sx), right = std::max(right, sx), top = std::min(top, sy), bottom = std::max(bottom, sy);
      }
      const std::vector<Rgb> screen = Screen();
      int drawn = 0, outside = 0;
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          if (ColourNear(screen[size_t(y) * 640 + x], {255, 0, 255}, 8)) continue;
          ++drawn;
          outside += x < left - 1 || x > right + 1 || y < top - 1 || y > bottom + 1;
        }
      EXPECT_GT(drawn, 1000) << eye[0];
      EXPECT_EQ(outside, 0) << "of " << drawn << " drawn pixels, camera " << eye[0] << ", " << eye[1] << ", " << eye[2];
    }
    ApiDeleteObjects(1, 1);
  }
}

// A light straight above: the floor under the player is shaded in one connected piece, where the
// points of the parts assembled from the files cast their shadows and no further. Seen from below
// the floor, which hides the player, the shaded pixels are the shadow alone.
TEST_F(Md3Players, AShadowFromStraightAboveLiesUnderThePlayerInOnePiece) {
  const std::string player = "sarge";
  if (!players_->count(player)) GTEST_SKIP() << "no sarge";
  ApiLoadObject(WritePlayer(player).c_str(), 2);
  ASSERT_TRUE(ObjectExists(2));
  const Box box = AssembledBox(players_->at(player));
  const float floorY = box.min[1] - 0.25f;
  MeshRecord* floor = MakeColouredQuad(1, 80.0f, 0xFFC8C8C8u);
  ASSERT_NE(floor, nullptr);
  floor->Culling = 0;
  ApiRotateObject(1, 90.0f, 0.0f, 0.0f);
  ApiPositionObject(1, 0.0f, floorY, 0.0f);
  ApiEnableStencilShadows();
  ApiSetShadowColour(0, 0, 0, 64);
  ApiSetShadowShadingSteps(1);
  ApiSetShadowClipping(0, 0.0f, 0.0f);
  const float cx = (box.min[0] + box.max[0]) / 2, cz = (box.min[2] + box.max[2]) / 2;
  const float light[3] = {cx, 20000.0f, cz};  // far enough to cast straight down
  ApiSetShadowLight(-1, light[0], light[1], light[2]);
  ApiEnableObjectStencilShadow(2, 0, 40000, 0);
  ApiSetCameraRange(0, 1.0f, 100000.0f);  // the volumes end in view
  ApiPositionCamera(0, cx, floorY - 90.0f, cz + 0.5f);
  ApiPointCamera(0, cx, floorY, cz);
  ApiSync();
  ApiSync();
  ASSERT_EQ(g_EngineError, 0);
  const int shadedLevel = int(std::lround(200.0 * (1.0 - 64.0 / 255.0)));
  const std::vector<Rgb> screen = Screen();
  std::vector<int> piece(640 * 480, -1);
  std::vector<size_t> shaded;
  for (size_t i = 0; i < screen.size(); ++i)
    if (ColourNear(screen[i], {shadedLevel, shadedLevel, shadedLevel}, 3)) shaded.push_back(i), piece[i] = 0;
  ASSERT_GT(shaded.size(), 500u);
  // The pieces, 8-connected.
  int pieces = 0;
  std::vector<size_t> sizes;
  for (size_t start : shaded) {
    if (piece[start] != 0) continue;
    ++pieces;
    size_t count = 0;
    std::vector<size_t> open = {start};
    piece[start] = pieces;
    while (!open.empty()) {
      const size_t i = open.back();
      open.pop_back();
      ++count;
      const int x = int(i % 640), y = int(i / 640);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= 640 || ny >= 480) continue;
          const size_t n = size_t(ny) * 640 + size_t(nx);
          if (piece[n] == 0) piece[n] = pieces, open.push_back(n);
        }
    }
    sizes.push_back(count);
  }
  const size_t largest = *std::max_element(sizes.begin(), sizes.end());
  EXPECT_GE(largest, shaded.size() * 98 / 100) << pieces << " pieces";
  // Every point of the assembled player, carried straight down to the floor, lands in the
  // shade (its pixel or a neighbour: points of the outline lie on the shadow's edge), and the
  // shade reaches no further than those points do.
  std::vector<float> points;
  ASSERT_TRUE(md3_players::AssembledFrame0(players_->at(player), &points));
  float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
  size_t lit = 0, landed = 0;
  for (size_t i = 0; i + 2 < points.size(); i += 3) {
    const float p[3] = {points[i], points[i + 2], points[i + 1]};  // engine axes
    const auto [sx, sy] = ScreenOf(p[0], floorY, p[2]);
    left = std::min(left, sx), right = std::max(right, sx), top = std::min(top, sy), bottom = std::max(bottom, sy);
    const int x = int(std::lround(sx)), y = int(std::lround(sy));
    if (x < 1 || y < 1 || x > 638 || y > 478) continue;
    ++landed;
    bool inShade = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) inShade |= piece[size_t(y + dy) * 640 + size_t(x + dx)] >= 1;
    lit += !inShade;
  }
  EXPECT_GT(landed, points.size() / 3 * 99 / 100);
  EXPECT_LE(lit, landed / 200) << "of " << landed << " points are not in the shadow";
  size_t outside = 0;
  for (size_t i : shaded) {
    const float x = float(i % 640), y = float(i / 640);
    outside += x < left - 2 || x > right + 2 || y < top - 2 || y > bottom + 2;
  }
  EXPECT_EQ(outside, 0u) << "of " << shaded.size();
}

// Set to a frame while stopped, every part moves to it and hangs on the tags of that frame: each
// vertex as drawn (its frame's combined matrix) is where the parts assembled from the files'
// frame put it.
TEST_F(Md3Players, EveryPartShowsTheFrameItIsSetToOnTheTagsOfThatFrame) {
  const std::string player = "sarge";
  if (!players_->count(player)) GTEST_SKIP() << "no sarge";
  ApiLoadObject(WritePlayer(player).c_str(), 1);
  ASSERT_TRUE(ObjectExists(1));
  ApiPositionCamera(0, 0.0f, 10.0f, -120.0f);
  ApiPointCamera(0, 0.0f, 10.0f, 0.0f);
  for (const int32_t f : {50, 120, 0}) {
    SCOPED_TRACE(f);
    ObjectRecord* object = ObjectAt(1);
    object->AnimationPlaying = 0;
    object->Interpolating = 0;
    object->AnimationFrame = float(f);
    object->AnimationFrameChanged = 1;
    ApiSync();
    std::vector<float> expected;
    ASSERT_TRUE(md3_players::AssembledFrame(players_->at(player), f, &expected));
    std::vector<float> drawn;
    for (int32_t i = 0; i < std::abs(object->FrameCount); ++i) {
      const FrameRecord* frame = object->Frames[i];
      const MeshRecord* mesh = frame ? frame->Mesh : nullptr;
      for (uint32_t v = 0; mesh && v < mesh->VertexCount; ++v) {
        const float* p = reinterpret_cast<const float*>(mesh->Vertices + size_t(v) * mesh->VertexSize);
        const Matrix& m = frame->CombinedMatrix;
        const float x = p[0] * m._11 + p[1] * m._21 + p[2] * m._31 + m._41;
        const float y = p[0] * m._12 + p[1] * m._22 + p[2] * m._32 + m._42;
        const float z = p[0] * m._13 + p[1] * m._23 + p[2] * m._33 + m._43;
        drawn.insert(drawn.end(), {x, z, y});  // back to the files' z-up axes
      }
    }
    ASSERT_EQ(drawn.size(), expected.size());
    size_t wrong = 0;
    for (size_t i = 0; i < drawn.size(); ++i) wrong += std::fabs(drawn[i] - expected[i]) > 1e-3f;
    EXPECT_EQ(wrong, 0u) << "of " << drawn.size() / 3 << " vertices";
  }
}

// Picking finds the player where it is drawn: at the drawn pixels of its feet, its middle and its
// head, and not at the backdrop just beyond them.
TEST_F(Md3Players, APlayerIsPickedWhereItIsDrawn) {
  const std::string player = "sarge";
  if (!players_->count(player)) GTEST_SKIP() << "no sarge";
  // Picking asks the collision code for its exact ray test, through the world services.
  const StaticWorldServices saved = GetStaticWorldServices();
  StaticWorldServices services = saved;
  services.IntersectObjectRay = IntersectObjectRay;
  ApiSetStaticWorldServices(services);
  struct Restore {
    StaticWorldServices services;
    ~Restore() { ApiSetStaticWorldServices(services); }
  } restore{saved};
  ApiLoadObject(WritePlayer(player).c_str(), 1);
  ASSERT_TRUE(ObjectExists(1));
  ApiPositionCamera(0, 0.0f, 8.0f, -110.0f);
  ApiPointCamera(0, 0.0f, 8.0f, 0.0f);
  ApiSync();
  ApiSync();
  const std::vector<Rgb> screen = Screen();
  auto drawn = [&](int x, int y) { return !ColourNear(screen[size_t(y) * 640 + x], {255, 0, 255}, 8); };
  int topRow = -1, bottomRow = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (drawn(x, y)) {
        if (topRow < 0) topRow = y;
        bottomRow = y;
      }
  ASSERT_GT(bottomRow - topRow, 100);
  int checked = 0;
  for (const int row : {topRow + 2, (topRow + bottomRow) / 2, bottomRow - 2}) {
    SCOPED_TRACE(row);
    int first = -1, last = -1;
    for (int x = 0; x < 640; ++x)
      if (drawn(x, row) && drawn(x, row - 1) && drawn(x, row + 1)) {
        if (first < 0) first = x;
        last = x;
      }
    ASSERT_GE(first, 0);
    EXPECT_EQ(ApiPickObject(first, row, 1, 1), 1) << first;
    EXPECT_EQ(ApiPickObject(last, row, 1, 1), 1) << last;
    ++checked;
  }
  // The backdrop below the feet and above the head.
  for (int x = 0; x < 640; x += 4) {
    if (bottomRow + 4 < 480 && !drawn(x, bottomRow + 4)) EXPECT_EQ(ApiPickObject(x, bottomRow + 4, 1, 1), 0) << x;
    if (topRow >= 4 && !drawn(x, topRow - 4)) EXPECT_EQ(ApiPickObject(x, topRow - 4, 1, 1), 0) << x;
  }
  EXPECT_EQ(checked, 3);
}

}  // namespace
