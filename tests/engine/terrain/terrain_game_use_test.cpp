// The terrain grid and particle modules used as a game uses them: a grid shaped from a height
// image that ImageMagick makes, walked over by the camera and seen on the screen, and particle
// systems run over many frames of the frame sync. The oracles are the image file's bytes, the
// triangles the grid's buffers hold (and camera rays cast against them), and the particle rules
// computed here with a generator of our own.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>

#include "engine/core/runtime_api.h"
#include "terrain_fixture.h"

namespace {

using namespace terrain_test;
namespace fs = std::filesystem;

// ---- A height image ---------------------------------------------------------------------------
struct GreyImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // rows top-down
  int At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Reads a binary PGM (P5, 8 bits) as the file's bytes say.
bool ReadPgm(const fs::path& path, GreyImage* out) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  file >> magic >> out->width >> out->height >> maximum;
  if (!file || magic != "P5" || maximum != 255) return false;
  file.get();  // the one white-space byte before the pixels
  out->pixels.resize(size_t(out->width) * size_t(out->height));
  file.read(reinterpret_cast<char*>(out->pixels.data()), std::streamsize(out->pixels.size()));
  return bool(file);
}

class TempFolder {
 public:
  TempFolder() {
    path_ = fs::path(::testing::TempDir()) /
            ("terrain_game_use_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// A 17 x 13 grey image of hills and hollows, made by ImageMagick and read back from its file.
void MakeHeightImage(GreyImage* grey) {
  TempFolder folder;
  const fs::path image = folder.Path() / "heights.pgm";
  const std::string command =
      "/usr/bin/convert -size 17x13 xc: -fx '0.5+0.45*sin(i/2.5)*cos(j/1.7)' -depth 8 'pgm:" +
      image.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ASSERT_TRUE(ReadPgm(image, grey));
  ASSERT_EQ(grey->width, 17);
  ASSERT_EQ(grey->height, 13);
}

// ---- The drawn surface ------------------------------------------------------------------------
struct WorldTriangle {
  gfx::Vector3 corner[3];
};

// The triangles the grid is drawn with, in world space: its vertices through its index buffer
// and its world matrix.
std::vector<WorldTriangle> DrawnTriangles(TerrainMatrixRecord* m,
                                          const std::vector<MatrixVertex>& vertices) {
  std::vector<uint16_t> indices;
  gfx::IndexBufferDesc desc = {};
  m->IndexBuffer->GetDesc(&desc);
  indices.resize(desc.size / 2);
  void* data = nullptr;
  if (gfx::Succeeded(m->IndexBuffer->Lock(0, 0, &data, gfx::kLockReadOnly)) && data) {
    std::memcpy(indices.data(), data, indices.size() * 2);
    m->IndexBuffer->Unlock();
  }
  std::vector<WorldTriangle> out;
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    WorldTriangle t;
    for (int k = 0; k < 3; ++k) {
      const MatrixVertex& v = vertices[indices[i + size_t(k)]];
      const gfx::Vector3 local = {v.x, v.y, v.z};
      platform::gfxutil::Vec3TransformCoord(&t.corner[k], &local, &m->Block.WorldMatrix);
    }
    out.push_back(t);
  }
  return out;
}

// The height (world y) of the drawn surface above world (x, z): the triangle whose x-z shadow
// holds the point, interpolated by barycentric weights; NaN when none holds it.
float SurfaceHeight(const std::vector<WorldTriangle>& triangles, float x, float z) {
  for (const WorldTriangle& t : triangles) {
    const double x0 = t.corner[0].x, z0 = t.corner[0].z;
    const double x1 = t.corner[1].x, z1 = t.corner[1].z;
    const double x2 = t.corner[2].x, z2 = t.corner[2].z;
    const double area = (x1 - x0) * (z2 - z0) - (x2 - x0) * (z1 - z0);
    if (std::fabs(area) < 1e-12) continue;
    const double b1 = ((x - x0) * (z2 - z0) - (x2 - x0) * (z - z0)) / area;
    const double b2 = ((x1 - x0) * (z - z0) - (x - x0) * (z1 - z0)) / area;
    const double b0 = 1.0 - b1 - b2;
    const double slack = -1e-6;
    if (b0 < slack || b1 < slack || b2 < slack) continue;
    return float(b0 * t.corner[0].y + b1 * t.corner[1].y + b2 * t.corner[2].y);
  }
  return std::nanf("");
}

using TerrainGameUse = EngineTest;

// A 16 x 12 tile grid of 160 x 90 units takes its heights from a 17 x 13 grey image, one pixel
// per grid point (row z of the image for point row z), a tenth of a unit per grey level. The
// vertex buffer then carries every point's height at each vertex of the point, and a camera
// walking over the grid, kept above the ground by the ground-height command, finds the height
// of the triangle that is drawn under it.
TEST_F(TerrainGameUse, AGridShapedFromAHeightImageIsWalkedOnItsDrawnSurface) {
  GreyImage grey;
  ASSERT_NO_FATAL_FAILURE(MakeHeightImage(&grey));

  const int X = 16, Z = 12;
  ApiMakeTerrainMatrix(1, 160.0f, 90.0f, X, Z);
  ASSERT_EQ(g_KitErrorCode, 0);
  for (int z = 0; z <= Z; ++z)
    for (int x = 0; x <= X; ++x) ApiSetMatrixHeight(1, x, z, float(grey.At(x, z)) / 10.0f);
  const gfx::Vector3 origin = {30.0f, 2.0f, -20.0f};
  ApiPositionMatrix(1, origin.x, origin.y, origin.z);  // also updates the vertex buffer
  ASSERT_EQ(g_KitErrorCode, 0);

  TerrainMatrixRecord* m = Grid(1);
  const std::vector<MatrixVertex> vertices = Vertices(m);
  // Each tile's own four corners: (x, z), (x, z+1), (x+1, z+1), (x+1, z) at 10 x 7.5 units.
  const int cornerPoint[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (int z = 0; z < Z; ++z) {
    for (int x = 0; x < X; ++x) {
      for (int c = 0; c < 4; ++c) {
        const MatrixVertex& v = vertices[size_t(x + z * X) * 4 + size_t(c)];
        const int px = x + cornerPoint[c][0], pz = z + cornerPoint[c][1];
        ASSERT_FLOAT_EQ(v.z, -float(grey.At(px, pz)) / 10.0f) << x << ", " << z << " corner " << c;
        ASSERT_NEAR(v.x, float(px) * 10.0f, 1e-4f);
        ASSERT_NEAR(v.y, float(pz) * 7.5f, 1e-4f);
      }
    }
  }

  const std::vector<WorldTriangle> triangles = DrawnTriangles(m, vertices);
  ASSERT_EQ(triangles.size(), size_t(2 * X * Z));
  // A walk in world coordinates from near the first corner to near the far one and back along
  // another line, through tile edges, diagonals and grid points, one frame per step.
  const int steps = 90;
  int checked = 0;
  for (int i = 0; i <= steps; ++i) {
    const float f = float(i) / float(steps);
    const float walks[2][2] = {{origin.x + 0.5f + f * 159.0f, origin.z + 0.25f + f * 89.5f},
                               {origin.x + 150.0f - f * 140.0f, origin.z + 7.5f + f * 75.0f}};
    for (const auto& at : walks) {
      const float ground =
          origin.y + ApiGetGroundHeight(1, at[0] - origin.x, at[1] - origin.z);
      const float expected = SurfaceHeight(triangles, at[0], at[1]);
      ASSERT_FALSE(std::isnan(expected)) << at[0] << ", " << at[1];
      ASSERT_NEAR(ground, expected, 1e-3f) << "at " << at[0] << ", " << at[1];
      ++checked;
      ApiPositionCamera(0, at[0], ground + 3.0f, at[1]);
    }
    ApiSync();
  }
  EXPECT_EQ(checked, 2 * (steps + 1));
  // Every grid point itself, where four tiles (or fewer) meet.
  for (int z = 0; z <= Z; ++z)
    for (int x = 0; x <= X; ++x)
      ASSERT_NEAR(ApiGetGroundHeight(1, float(x) * 10.0f, float(z) * 7.5f),
                  float(grey.At(x, z)) / 10.0f, 1e-4f)
          << x << ", " << z;
  EXPECT_EQ(g_KitErrorCode, 0);
}

// Whether the camera ray through pixel (px, py) (pixel centres at whole coordinates) meets one
// of the triangles.
bool RayHits(const std::vector<WorldTriangle>& triangles, const gfx::Matrix& inverseViewProjection,
             int px, int py) {
  const gfx::Vector3 nearClip = {float(px) / 320.0f - 1.0f, 1.0f - float(py) / 240.0f, 0.0f};
  const gfx::Vector3 farClip = {nearClip.x, nearClip.y, 1.0f};
  gfx::Vector3 from, to;
  platform::gfxutil::Vec3TransformCoord(&from, &nearClip, &inverseViewProjection);
  platform::gfxutil::Vec3TransformCoord(&to, &farClip, &inverseViewProjection);
  const double o[3] = {from.x, from.y, from.z};
  const double d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
  for (const WorldTriangle& t : triangles) {  // Moller-Trumbore
    const double a[3] = {t.corner[0].x, t.corner[0].y, t.corner[0].z};
    const double e1[3] = {t.corner[1].x - a[0], t.corner[1].y - a[1], t.corner[1].z - a[2]};
    const double e2[3] = {t.corner[2].x - a[0], t.corner[2].y - a[1], t.corner[2].z - a[2]};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                         d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (std::fabs(det) < 1e-12) continue;
    const double s[3] = {o[0] - a[0], o[1] - a[1], o[2] - a[2]};
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
    if (u < 0 || u > 1) continue;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                         s[0] * e1[1] - s[1] * e1[0]};
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    if (v < 0 || u + v > 1) continue;
    const double along = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    if (along >= 0 && along <= 1) return true;
  }
  return false;
}

// The same height image, steeper, seen from in front and above, unlit and untextured: every
// pixel whose camera ray meets a triangle of the grid's buffers, placed by its world matrix, is
// the grid's white, every other one the backdrop (pixels beside an outline are passed over).
TEST_F(TerrainGameUse, AGridShapedFromAHeightImageCoversThePixelsItsTrianglesDo) {
  GreyImage grey;
  ASSERT_NO_FATAL_FAILURE(MakeHeightImage(&grey));

  ApiCameraBackdropOn(0);
  ApiPositionCamera(0, 80.0f, 75.0f, -70.0f);
  ApiRotateCamera(0, 28.0f, 0.0f, 0.0f);
  ApiMakeTerrainMatrix(1, 160.0f, 90.0f, 16, 12);
  ApiSetMatrixRenderProperties(1, 0, 0, 0, 2, 0, 0, 1);  // solid, both sides, unlit, no fog
  for (int z = 0; z <= 12; ++z)
    for (int x = 0; x <= 16; ++x) ApiSetMatrixHeight(1, x, z, float(grey.At(x, z)) / 4.0f);
  ApiPositionMatrix(1, 0.0f, -10.0f, 0.0f);
  ApiSync();
  ApiSync();
  ASSERT_EQ(g_KitErrorCode, 0);

  TerrainMatrixRecord* m = Grid(1);
  const std::vector<WorldTriangle> triangles = DrawnTriangles(m, Vertices(m));
  gfx::Matrix view, projection, viewProjection, inverse;
  ApiGetCameraViewMatrix(&view, 0);
  ApiGetCameraProjectionMatrix(&projection, 0);
  platform::gfxutil::MatrixMultiply(&viewProjection, &view, &projection);
  ASSERT_NE(platform::gfxutil::MatrixInverse(&inverse, nullptr, &viewProjection), nullptr);

  int ground = 0, sky = 0, wrong = 0;
  for (int py = 2; py < 478; py += 3) {
    for (int px = 2; px < 638; px += 3) {
      const bool hit = RayHits(triangles, inverse, px, py);
      if (RayHits(triangles, inverse, px - 1, py) != hit ||
          RayHits(triangles, inverse, px + 1, py) != hit ||
          RayHits(triangles, inverse, px, py - 1) != hit ||
          RayHits(triangles, inverse, px, py + 1) != hit)
        continue;
      const Rgb expected = hit ? Rgb{255, 255, 255} : Rgb{0, 0, 128};
      const ::testing::AssertionResult near = ColourNear(Pixel(px, py), expected);
      if (!near && ++wrong <= 5) ADD_FAILURE() << "pixel " << px << ", " << py << ": " << near.message();
      (hit ? ground : sky)++;
    }
  }
  EXPECT_EQ(wrong, 0);
  // The view holds plenty of both, with an outline that the heights shape.
  EXPECT_GT(ground, 4000);
  EXPECT_GT(sky, 4000);
}

// ---- A particle model ---------------------------------------------------------------------------
// The runtime's generator: the classic linear congruential step, values 0..32767.
struct Lcg {
  uint32_t state;
  int Next() {
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7FFF);
  }
  float Unit() { return float(Next()) / 32767.0f; }
};

struct ModelParticle {
  bool spark;
  float px, py, pz, vx, vy, vz, sx, sy, sz, svx, svy, svz, start;
  float colour[4], fadeColour[4], fade;
};

// The fountain's rules: the clock, the walk that moves, fades, bursts and frees, the emission,
// and the points each particle leaves in the ring of batches.
struct FountainModel {
  Lcg random;
  float clock = 0, step = 0.005f, gravity = 5, speed = 4, chaos = 0;
  float emitter[3] = {0, 0, 0};
  float colour[4] = {1, 1, 1, 1};
  int emission = 4, life = 100;
  bool floor = true;
  uint32_t live = 0, ringSize = 0, batch = 0, ringPosition = 0;
  std::vector<ModelParticle> active;  // list order
  std::vector<PointVertex> ring;
  std::vector<bool> writtenThisFrame;  // since the last discard
  static constexpr float kPi = 3.14159265f;

  static float Mix(const ModelParticle& p, int channel) {
    return p.fadeColour[channel] + p.fade * (p.colour[channel] - p.fadeColour[channel]);
  }

  void Simulate() {
    for (size_t i = 0; i < active.size();) {
      ModelParticle& p = active[i];
      const float t = clock - p.start;
      const float g = p.spark ? -gravity : -2.0f * gravity;
      p.fade -= step * (p.spark ? 2.25f : 0.25f);
      p.px = p.sx + p.svx * t;
      p.py = p.sy + p.svy * t;
      p.pz = p.sz + p.svz * t;
      p.py += 0.5f * g * t * t;
      p.vx = p.svx;
      p.vy = p.svy + g * t;
      p.vz = p.svz;
      if (chaos != 0.0f) {
        p.px += (random.Next() % 2) ? chaos : -chaos;
        p.py += (random.Next() % 2) ? chaos : -chaos;
        p.pz += (random.Next() % 2) ? chaos : -chaos;
      }
      if (p.fade < 0.0f) p.fade = 0.0f;
      const bool below = floor && p.py < 0.0f;
      if (!below && p.fade > 0.0f) {
        ++i;
        continue;
      }
      const ModelParticle dying = p;
      active.erase(active.begin() + long(i));
      if (!dying.spark) --live;
      if (below && !dying.spark) {
        for (int k = 0; k < 4; ++k) {
          ModelParticle s = {};
          s.spark = true;
          s.sx = dying.px, s.sy = 0.0f, s.sz = dying.pz;
          const float a = 2.0f * kPi * random.Unit();
          const float b = (kPi / 4.0f) * random.Unit();
          s.svx = std::cos(a) * std::sin(b) + 0.25f * dying.vx;
          s.svz = std::sin(a) * std::sin(b) + 0.25f * dying.vz;
          s.svy = std::cos(b) * 1.5f * random.Unit();
          s.px = s.sx, s.py = s.sy, s.pz = s.sz;
          s.vx = s.svx, s.vy = s.svy, s.vz = s.svz;
          for (int c = 0; c < 4; ++c) s.colour[c] = Mix(dying, c), s.fadeColour[c] = colour[c];
          s.fade = float(life) / 100.0f;
          s.start = clock;
          // Each right after the dying one: the last made comes first.
          active.insert(active.begin() + long(i), s);
        }
      }
    }
  }

  void Emit() {
    const int64_t target = int64_t(live) + emission;
    while (live < 2048 && int64_t(live) < target) {
      ModelParticle p = {};
      p.sx = emitter[0], p.sy = emitter[1], p.sz = emitter[2];
      const float a = 2.0f * kPi * random.Unit();
      const float b = (kPi / 4.0f) * random.Unit();
      p.svx = std::cos(a) * std::sin(b) * 2.5f;
      p.svz = std::sin(a) * std::sin(b) * 2.5f;
      p.svy = std::cos(b) * speed * random.Unit();
      p.px = p.sx, p.py = p.sy, p.pz = p.sz;
      p.vx = p.svx, p.vy = p.svy, p.vz = p.svz;
      for (int c = 0; c < 4; ++c) p.colour[c] = p.fadeColour[c] = colour[c];
      p.fade = float(life) / 100.0f;
      p.start = clock;
      active.insert(active.begin(), p);
      ++live;
    }
  }

  static uint32_t Byte(float c) {
    if (c >= 1.0f) return 255;
    if (c <= 0.0f) return 0;
    return uint32_t(c * 255.0f + 0.5f);
  }

  // Starting over at 0 discards the buffer: only what is written after that is kept.
  void NextBatch() {
    ringPosition += batch;
    if (ringPosition >= ringSize) {
      ringPosition = 0;
      writtenThisFrame.assign(ringSize, false);
    }
  }

  void Draw() {
    writtenThisFrame.assign(ringSize, false);
    NextBatch();
    uint32_t filled = 0;
    for (const ModelParticle& p : active) {
      const uint32_t argb = Byte(Mix(p, 3)) << 24 | Byte(Mix(p, 0)) << 16 | Byte(Mix(p, 1)) << 8 |
                            Byte(Mix(p, 2));
      const float s = p.vx * p.vx + p.vy * p.vy + p.vz * p.vz;
      const int points = s < 1 ? 2 : s < 4 ? 3 : s < 9 ? 4 : s < 12.25f ? 5 : s < 16 ? 6
                                 : s < 20.25f ? 7 : 8;
      const float k = -0.04f / float(points);
      float x = p.px, y = p.py, z = p.pz;
      for (int n = 0; n < points; ++n) {
        ring[ringPosition + filled] = {x, y, z, argb};
        writtenThisFrame[ringPosition + filled] = true;
        ++filled;
        x += p.vx * k, y += p.vy * k, z += p.vz * k;
        if (filled == batch) {
          NextBatch();
          filled = 0;
        }
      }
    }
  }

  void Frame() {
    clock += 0.00003f + step;
    Simulate();
    Emit();
    Draw();
  }
};

std::vector<PointVertex> RingContents(ParticleSystemRecord* s) {
  std::vector<PointVertex> out(s->RingSize);
  void* data = nullptr;
  if (gfx::Succeeded(s->VertexBuffer->Lock(0, 0, &data, gfx::kLockReadOnly)) && data) {
    std::memcpy(out.data(), data, out.size() * sizeof(PointVertex));
    s->VertexBuffer->Unlock();
  }
  return out;
}

// A fountain thrown from beside its origin, scaled by its size, with chaos and a quick time
// step so that particles reach the floor, burst into sparks and are recycled within the run:
// after every frame of the frame sync the active list is the model's, particle by particle, and
// the points written into the ring this frame are the model's points; a second camera makes
// each frame two steps.
TEST_F(TerrainGameUse, AFountainRunOverManyFramesFollowsItsRules) {
  ApiMakeParticles(1, 0, 40, 1.5f);
  ApiSetParticleEmitterPosition(1, 3.0f, 1.5f, 0.0f);
  ApiSetParticleChaos(1, 20.0f);
  ApiSetParticleEmissionRate(1, 6);
  ApiSetParticleTimeStep(1, 0.02f);
  ApiSetParticleSpeed(1, 6.0f);
  ApiSetParticleColor(1, 255, 128, 0);
  ApiSetParticleLife(1, 90);
  ASSERT_EQ(g_KitErrorCode, 0);

  FountainModel model;
  model.step = 0.02f;
  model.chaos = 0.02f;
  model.emission = 6;
  model.speed = 6.0f;
  model.life = 90;
  model.colour[0] = 1.0f, model.colour[1] = 128.0f / 255.0f, model.colour[2] = 0.0f;
  model.emitter[0] = 3.0f / 1.5f, model.emitter[1] = 1.5f / 1.5f;
  model.ringSize = 200, model.batch = 40, model.ringPosition = 200;
  model.ring.assign(200, PointVertex{});

  ParticleSystemRecord* s = System(1);
  ApiSetRandomSeed(20261218);
  model.random.state = 20261218u;
  int sparksSeen = 0, recycled = 0;
  for (int frame = 0; frame < 440; ++frame) {
    // No time base of its own: with a second camera each frame advances the fountain twice.
    if (frame == 400) ApiMakeCamera(1);
    ApiSync();
    model.Frame();
    if (frame >= 400) model.Frame();
    ASSERT_FLOAT_EQ(s->Clock, model.clock) << "frame " << frame;
    ASSERT_EQ(s->LiveCount, model.live) << "frame " << frame;
    size_t i = 0;
    for (const Particle* p = s->Active; p; p = p->Next, ++i) {
      ASSERT_LT(i, model.active.size()) << "frame " << frame;
      const ModelParticle& e = model.active[i];
      ASSERT_EQ(p->Spark, e.spark ? 1 : 0) << "frame " << frame << " particle " << i;
      ASSERT_NEAR(p->Position.x, e.px, 1e-4f) << "frame " << frame << " particle " << i;
      ASSERT_NEAR(p->Position.y, e.py, 1e-4f) << "frame " << frame << " particle " << i;
      ASSERT_NEAR(p->Position.z, e.pz, 1e-4f) << "frame " << frame << " particle " << i;
      ASSERT_NEAR(p->Fade, e.fade, 1e-5f) << "frame " << frame << " particle " << i;
      sparksSeen += e.spark;
    }
    ASSERT_EQ(i, model.active.size()) << "frame " << frame;
    const std::vector<PointVertex> ring = RingContents(s);
    for (uint32_t slot = 0; slot < model.ringSize; ++slot) {
      if (!model.writtenThisFrame[slot]) continue;
      const PointVertex& got = ring[slot];
      const PointVertex& want = model.ring[slot];
      ASSERT_NEAR(got.x, want.x, 1e-4f) << "frame " << frame << " slot " << slot;
      ASSERT_NEAR(got.y, want.y, 1e-4f) << "frame " << frame << " slot " << slot;
      ASSERT_NEAR(got.z, want.z, 1e-4f) << "frame " << frame << " slot " << slot;
      ASSERT_EQ(got.colour, want.colour) << "frame " << frame << " slot " << slot;
    }
    if (s->Free) ++recycled;
  }
  ApiDeleteCamera(1);
  EXPECT_GT(sparksSeen, 0);
  EXPECT_GT(recycled, 0);
  EXPECT_EQ(g_KitErrorCode, 0);
}

// ---- A snow model -------------------------------------------------------------------------------
struct Flake {
  float x, y, z, vx, vy, vz, size;
};

// The snow box's rules: flakes made at the top (rising: the bottom) of the box, moved by their
// velocity, gone below -5 (rising: at the top), the last flake taking a gone one's place, and
// seconds carried over into new flakes at the rate.
struct SnowModel {
  Lcg random;
  int limit;
  float height, halfWidth, halfDepth;
  bool rising;
  float carry = 0;
  std::vector<Flake> flakes;  // the live ones, in array order
  int gone = 0;

  float Spread() {
    const int first = random.Next();
    const int second = random.Next();
    return float(first - second) / 32767.0f;
  }
  void Make() {
    Flake f;
    f.y = rising ? -height : height;
    f.x = Spread() * halfWidth;
    f.z = Spread() * halfDepth;
    f.size = 0.08f;
    f.vx = Spread() * 1.2f;
    f.vy = Spread() * 1.5f - 3.0f;
    f.vz = Spread() * 1.2f;
    if (rising) f.vy = -f.vy;
    flakes.push_back(f);
  }
  void Update(float dt, float rate) {
    for (size_t i = 0; i < flakes.size();) {
      Flake& f = flakes[i];
      f.x += dt * f.vx, f.y += dt * f.vy, f.z += dt * f.vz;
      if (rising ? f.y >= height : f.y <= -5.0f) {
        f = flakes.back();
        flakes.pop_back();
        ++gone;
        continue;
      }
      ++i;
    }
    carry += dt;
    const int n = int(carry * rate);
    carry = rate <= 0 ? 0.0f : carry - float(n) / rate;
    for (int made = 0; made < n && int(flakes.size()) < limit; ++made) Make();
  }
};

// Snow boxes made as a game makes them, falling and rising: the prefill and then every frame of
// the frame sync give the model's flakes, one by one, and each frame draws two triangles a flake.
TEST_F(TerrainGameUse, SnowBoxesRunOverManyFramesFollowTheirRules) {
  for (const bool rising : {false, true}) {
    const int count = 300;
    const float width = 8, height = 12, depth = 6;
    ApiSetRandomSeed(777);
    if (rising)
      ApiMakeRisingParticles(1, 0, count, 2, 6, -1, width, height, depth);
    else
      ApiMakeSnowParticles(1, 0, count, 2, 6, -1, width, height, depth);
    ASSERT_EQ(g_KitErrorCode, 0);
    EXPECT_FLOAT_EQ(ApiGetParticlesPositionY(1), 6 - height / 4);

    SnowModel model{{777u}, count, height / 2, width / 2, depth / 2, rising, 0, {}, 0};
    for (int i = 0; i < count; ++i) model.Update(0.1f, 4000.0f);
    auto* snow = static_cast<CSnowstorm*>(System(1)->CustomEmitter);
    const int goneInPrefill = model.gone;
    for (int frame = 0; frame <= 300; ++frame) {
      const std::string at = std::string(rising ? "rising" : "falling") + " frame " +
                             std::to_string(frame);
      ASSERT_EQ(snow->LiveCount(), int(model.flakes.size())) << at;
      ASSERT_FLOAT_EQ(snow->Carry(), model.carry) << at;
      for (size_t i = 0; i < model.flakes.size(); ++i) {
        const EmitterParticle& got = snow->Particles()[i];
        const Flake& want = model.flakes[i];
        ASSERT_FLOAT_EQ(got.Position.x, want.x) << at << " flake " << i;
        ASSERT_FLOAT_EQ(got.Position.y, want.y) << at << " flake " << i;
        ASSERT_FLOAT_EQ(got.Position.z, want.z) << at << " flake " << i;
        ASSERT_FLOAT_EQ(got.Velocity.y, want.vy) << at << " flake " << i;
        ASSERT_FLOAT_EQ(got.Size, 0.08f);
      }
      const size_t before = model.flakes.size();
      g_CoreData.PolygonsDrawn = 0;
      ApiSync();
      // Drawn, then moved: the flakes of the frame before the move.
      ASSERT_EQ(g_CoreData.PolygonsDrawn, int(2 * before)) << at;
      model.Update(0.005f, 4000.0f);
    }
    // Flakes left the box and were replaced, in the prefill and in the frames.
    EXPECT_GT(goneInPrefill, count) << (rising ? "rising" : "falling");
    EXPECT_GT(model.gone, goneInPrefill) << (rising ? "rising" : "falling");
    ApiDeleteParticles(1);
  }
}

}  // namespace
