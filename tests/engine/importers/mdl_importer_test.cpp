#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/module_entries.h"
#include "engine/importers/importer_api.h"
#include "engine/objects/records/mesh_records.h"
#include "engine/objects/object_api.h"
#include "platform/gfx/device.h"
#include "platform/gfxutil/texture_io.h"
#include "small_mdl.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = platform::gfx;
namespace gfxutil = platform::gfxutil;
using engine::objects::AnimationRecord;
using engine::objects::FrameRecord;
using engine::objects::Matrix;
using engine::objects::MeshRecord;
using engine::objects::ObjectRecord;

using small_mdl::Put;
using small_mdl::SmallMdl;
using small_mdl::SmallMdlLayout;

// Names of this process's own: the tests of the suite run side by side.
std::string Unique(const std::string& name) { return "korvex" + std::to_string(getpid()) + "_" + name; }

std::string WriteTemp(const std::vector<uint8_t>& bytes, const std::string& name) {
  const auto path = fs::temp_directory_path() / Unique(name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path.string();
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// The importer creates its skins on the display's device: the tests give it an offscreen one.
class MdlImporterTest : public ::testing::Test {
 protected:
  static gfx::Device* s_device;
  static gfx::Device* TestDevice() { return s_device; }

  void SetUp() override {
    d3d_ = gfx::CreateDirect3D(gfx::kSdkVersion);
    ASSERT_NE(d3d_, nullptr);
    gfx::PresentParameters p{};
    p.backBufferWidth = p.backBufferHeight = 32;
    p.backBufferFormat = gfx::kFmtX8R8G8B8;
    p.backBufferCount = 1;
    p.swapEffect = gfx::kSwapCopy;
    p.windowed = 1;
    ASSERT_EQ(d3d_->CreateDevice(0, gfx::kDevTypeHal, nullptr, gfx::kCreateHardwareVertexProcessing, &p, &s_device),
              gfx::kOk);
    savedGetter_ = g_ModuleFunctionTable.g_GetDirect3DDevice;
    g_ModuleFunctionTable.g_GetDirect3DDevice = TestDevice;
  }
  void TearDown() override {
    g_ModuleFunctionTable.g_GetDirect3DDevice = savedGetter_;
    if (s_device) {
      EXPECT_EQ(s_device->Release(), 0u) << "a skin texture was left alive";
    }
    s_device = nullptr;
    if (d3d_) d3d_->Release();
  }

  static ObjectRecord* ConvertAndParse(const std::string& path) {
    uint8_t* block = nullptr;
    int32_t size = 0;
    if (!ApiConvertMdlFile(path.c_str(), &block, &size)) return nullptr;
    ObjectRecord* object = nullptr;
    const bool parsed = ApiLoadKXMFromMemory(block, uint32_t(size), &object);
    ApiFreeConvertedMdl(block);
    return parsed ? object : nullptr;
  }

  // The saved skin, read back: its size and its top-left texel (alpha left out).
  static bool ReadSkin(const std::string& name, uint32_t* width, uint32_t* height, uint32_t* topLeft) {
    const std::string path = std::string(ApiGetTempFolder()) + name;
    gfx::Texture* texture = nullptr;
    if (gfxutil::CreateTextureFromFileEx(s_device, path.c_str(), gfxutil::kFromFile, gfxutil::kFromFile, 1, 0,
                                         gfx::kFmtA8R8G8B8, gfx::kPoolManaged, gfxutil::kFilterNone,
                                         gfxutil::kFilterNone, 0, nullptr, &texture) != gfx::kOk)
      return false;
    gfx::SurfaceDesc desc{};
    gfx::LockedRect locked{};
    texture->GetLevelDesc(0, &desc);
    *width = desc.width, *height = desc.height;
    texture->LockRect(0, &locked, nullptr, gfx::kLockReadOnly);
    *topLeft = *static_cast<uint32_t*>(locked.bits) & 0xFFFFFF;
    texture->UnlockRect(0);
    texture->Release();
    return true;
  }

  gfx::Direct3D* d3d_ = nullptr;
  decltype(g_ModuleFunctionTable.g_GetDirect3DDevice) savedGetter_ = nullptr;
};
gfx::Device* MdlImporterTest::s_device = nullptr;

const float* Vertex(const MeshRecord* mesh, uint32_t n) {
  return reinterpret_cast<const float*>(mesh->Vertices + size_t(n) * mesh->VertexSize);
}

// p x M, as the engine moves a vertex by a bone matrix.
std::array<float, 3> Move(const Matrix& m, float x, float y, float z) {
  return {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
          x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
          x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]};
}

TEST_F(MdlImporterTest, StripsBecomeChainedLimbsWithTheirSkin) {
  const std::string skin = Unique("strips");
  ObjectRecord* object = ConvertAndParse(WriteTemp(SmallMdl(skin), "strips.mdl"));
  ASSERT_NE(object, nullptr);
  const int32_t types[3] = {5, 6, 5};
  const uint32_t counts[3] = {4, 5, 3};
  const FrameRecord* frame = object->RootFrame;
  for (int i = 0; i < 3; ++i, frame = frame->Child) {
    ASSERT_NE(frame, nullptr) << i;
    const MeshRecord* mesh = frame->Mesh;
    ASSERT_NE(mesh, nullptr) << i;
    EXPECT_EQ(mesh->FVF, 0x112u);
    EXPECT_EQ(mesh->PrimitiveType, types[i]);
    EXPECT_EQ(mesh->VertexCount, counts[i]);
    EXPECT_EQ(mesh->DrawPrimitiveCount, counts[i] - 2);
    EXPECT_EQ(mesh->IndexCount, 0u);
    EXPECT_EQ(mesh->Culling, 0);
    EXPECT_EQ(mesh->BoneCount, 2u);
    ASSERT_EQ(mesh->TextureStageCount, 1u);
    EXPECT_EQ(mesh->TextureStages[0].Name, skin + "0.bmp");  // folders of the name dropped
    EXPECT_EQ(frame->Child == nullptr, i == 2);
  }
  const MeshRecord* strip = object->RootFrame->Mesh;
  // The third strip vertex: model vertex 2 at (1, 0, 0), s, t = (50, 0) on a 100 x 60 skin.
  EXPECT_FLOAT_EQ(Vertex(strip, 2)[0], 1.0f);
  EXPECT_FLOAT_EQ(Vertex(strip, 2)[6], 0.5f);
  EXPECT_FLOAT_EQ(Vertex(strip, 1)[7], 1.0f);
  // A flat strip turns every other face back, so all its normals agree.
  for (uint32_t v = 0; v < 4; ++v) {
    EXPECT_FLOAT_EQ(std::fabs(Vertex(strip, v)[5]), 1.0f) << v;
    EXPECT_FLOAT_EQ(Vertex(strip, v)[5], Vertex(strip, 0)[5]) << v;
  }

  // Skins: powers of two at most 256, each texel the average of four palette samples.
  const uint32_t expected[2][2] = {{128, 64}, {256, 256}};
  for (int i = 0; i < 2; ++i) {
    uint32_t w = 0, h = 0, texel = 0;
    ASSERT_TRUE(ReadSkin(skin + std::to_string(i) + ".bmp", &w, &h, &texel)) << i;
    EXPECT_EQ(w, expected[i][0]);
    EXPECT_EQ(h, expected[i][1]);
    EXPECT_EQ(texel, 0xC86428u);
  }
  ApiDeleteObjectRecord(object);
}

TEST_F(MdlImporterTest, FirstSequenceIsSampledTenTimesAFrame) {
  ObjectRecord* object = ConvertAndParse(WriteTemp(SmallMdl(Unique("anim")), "anim.mdl"));
  ASSERT_NE(object, nullptr);
  ASSERT_NE(object->AnimationSet, nullptr);
  const AnimationRecord* a = object->AnimationSet->Animations;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->UsesKeys, 0);
  EXPECT_EQ(a->FrameMatrixTableCount, 290);  // 300 samples less the last frame's
  EXPECT_EQ(a->MatricesPerFrame, 2);
  ASSERT_EQ(a->VertexMatrixIndexCount, 12);  // one bone per strip vertex
  // Model vertex 4 hangs on bone 1: the fan's fourth vertex and the last strip's third.
  for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(a->VertexMatrixIndices[i], i == 7 || i == 11 ? 1u : 0u) << i;

  struct Case {
    int sample;
    float angle, x, y;  // bone 0's turn about z and its position
  };
  const Case cases[] = {
      {0, 0.0f, 1.0f, 6.0f},    // defaults (1, 2, 3) plus the first values
      {5, 0.5f, 6.0f, 6.0f},    // halfway turn and x; y's single value does not blend ahead
      {15, 1.0f, 11.0f, 8.0f},  // y blends into the next run at the run's last frame
      {20, 1.0f, 11.0f, 10.0f}, // past the valid values the last repeats, keyed angles equal
  };
  for (const Case& c : cases) {
    const Matrix* table = a->FrameMatrixTables[c.sample];
    ASSERT_NE(table, nullptr);
    const auto moved = Move(table[0], 1, 0, 0);
    EXPECT_NEAR(moved[0], c.x + std::cos(c.angle), 1e-4) << c.sample;
    EXPECT_NEAR(moved[1], c.y + std::sin(c.angle), 1e-4) << c.sample;
    EXPECT_NEAR(moved[2], 3.0f, 1e-4) << c.sample;
    // Bone 1 keeps its default (0, 0, 1) under bone 0 at every sample.
    const auto child = Move(table[1], 0, 0, 0);
    EXPECT_NEAR(child[0], c.x, 1e-4) << c.sample;
    EXPECT_NEAR(child[1], c.y, 1e-4) << c.sample;
    EXPECT_NEAR(child[2], 4.0f, 1e-4) << c.sample;
  }
  // Each bone record holds the transform at time 0.
  const Matrix& rest = object->RootFrame->Mesh->Bones[1].OffsetMatrix;
  EXPECT_FLOAT_EQ(rest.m[3][2], 4.0f);
  EXPECT_FLOAT_EQ(rest.m[3][3], 1.0f);
  ApiDeleteObjectRecord(object);
}

TEST_F(MdlImporterTest, TruncatedOrCorruptFilesAreRefusedAndWriteNothing) {
  SmallMdlLayout l{};
  const std::vector<uint8_t> whole = SmallMdl(Unique("cut"), {{4, 4}}, &l);
  const fs::path skin = fs::path(ApiGetTempFolder()) / (Unique("cut") + "0.bmp");
  ObjectRecord* intact = ConvertAndParse(WriteTemp(whole, "whole.mdl"));
  ASSERT_NE(intact, nullptr);
  ApiDeleteObjectRecord(intact);
  // Every third length (files are slow to write here), and each of the last few.
  for (size_t cut = 0; cut < whole.size(); cut += cut + 8 < whole.size() ? 3 : 1) {
    fs::remove(skin);
    std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
    EXPECT_EQ(ConvertAndParse(WriteTemp(part, "cut.mdl")), nullptr) << cut;
    EXPECT_FALSE(fs::exists(skin)) << cut;
  }

  using Patch = std::function<void(std::vector<uint8_t>&)>;
  const std::pair<const char*, Patch> cases[] = {
      {"too many bones", [](auto& b) { Put<int32_t>(b, 140, 129); }},
      {"parent after its child", [&](auto& b) { Put<int32_t>(b, l.Bones + 32, 1); }},
      {"more than 240 frames", [&](auto& b) { Put<int32_t>(b, l.Sequence + 56, 241); }},
      {"no frames", [&](auto& b) { Put<int32_t>(b, l.Sequence + 56, 0); }},
      {"sequence group beyond the list", [&](auto& b) { Put<int32_t>(b, l.Sequence + 156, 1); }},
      {"run covering no frame", [&](auto& b) { b[l.Runs + 1] = 0; }},
      {"vertex beyond the model", [&](auto& b) { Put<int16_t>(b, l.Commands + 2, 5); }},
      {"vertex on a missing bone", [&](auto& b) { b[l.VertexBones] = 2; }},
      {"strip of two vertices", [&](auto& b) { Put<int16_t>(b, l.Commands, 2); }},
      {"skin reference beyond the table", [&](auto& b) { Put<int32_t>(b, l.Model + 112 + 8, 1); }},
      {"skin of width 0", [&](auto& b) { Put<int32_t>(b, l.Textures + 68, 0); }},
      {"pixels beyond the file", [&](auto& b) { Put<int32_t>(b, l.Textures + 76, int32_t(b.size())); }},
      {"vertices beyond the file", [&](auto& b) { Put<int32_t>(b, l.Model + 80, 100000); }},
  };
  for (const auto& [what, patch] : cases) {
    fs::remove(skin);
    std::vector<uint8_t> bad = whole;
    patch(bad);
    EXPECT_EQ(ConvertAndParse(WriteTemp(bad, "bad.mdl")), nullptr) << what;
    EXPECT_FALSE(fs::exists(skin)) << what;
  }
  ApiFreeConvertedMdl(nullptr);  // releasing again does nothing more

  // Without a device the skins cannot be made: the conversion fails.
  g_ModuleFunctionTable.g_GetDirect3DDevice = nullptr;
  EXPECT_EQ(ConvertAndParse(WriteTemp(whole, "nodevice.mdl")), nullptr);
}

// Real studio models, copied where the file layer reaches.
struct RealModel {
  const char* file;
  uint32_t strips, bones;
  int32_t tables;
  const char* skin;
};

TEST_F(MdlImporterTest, RealModelsMatchTheirHeaders) {
  const fs::path folder = "/usr/share/assimp/models/MDL/MDL (HL1)";
  if (!fs::exists(folder / "chrome_sphere.mdl")) GTEST_SKIP() << "no test models";
  const RealModel models[] = {
      {"chrome_sphere.mdl", 91, 1, 2200, "chrome_texture.bmp"},
      {"unnamed_bones.mdl", 48, 9, 20, "Material.bmp"},
      {"man.mdl", 30, 8, 10, ""},  // its skins live in manT.mdl: untextured limbs
  };
  for (const RealModel& m : models) {
    const std::vector<uint8_t> bytes = ReadBytes(folder / m.file);
    ObjectRecord* object = ConvertAndParse(WriteTemp(bytes, "real.mdl"));
    ASSERT_NE(object, nullptr) << m.file;
    uint32_t strips = 0;
    for (const FrameRecord* f = object->RootFrame; f; f = f->Child, ++strips) {
      ASSERT_NE(f->Mesh, nullptr) << m.file;
      EXPECT_EQ(f->Mesh->BoneCount, m.bones) << m.file;
    }
    EXPECT_EQ(strips, m.strips) << m.file;
    EXPECT_EQ(object->AnimationSet->Animations->FrameMatrixTableCount, m.tables) << m.file;
    EXPECT_STREQ(object->RootFrame->Mesh->TextureStages[0].Name, m.skin) << m.file;
    ApiDeleteObjectRecord(object);

    // Cut short of the tables it reads, the file is refused; once a cut holds them (a model may
    // end with data the importer does not read) it loads whole: every longer cut loads the same.
    bool loadedBefore = false;
    for (size_t cut = 0; cut < bytes.size(); cut += 61) {
      ObjectRecord* part = ConvertAndParse(WriteTemp({bytes.begin(), bytes.begin() + cut}, "real_cut.mdl"));
      EXPECT_TRUE(part || !loadedBefore) << m.file << " refused at " << cut << " after a shorter cut loaded";
      loadedBefore |= part != nullptr;
      if (!part) continue;
      uint32_t cutStrips = 0;
      for (const FrameRecord* f = part->RootFrame; f; f = f->Child) ++cutStrips;
      EXPECT_EQ(cutStrips, m.strips) << m.file << " cut at " << cut;
      EXPECT_EQ(part->RootFrame->Mesh->BoneCount, m.bones) << m.file << " cut at " << cut;
      ApiDeleteObjectRecord(part);
    }
    EXPECT_EQ(ConvertAndParse(WriteTemp({bytes.begin(), bytes.begin() + bytes.size() / 2}, "real_cut.mdl")), nullptr);
  }
  uint32_t w = 0, h = 0, texel = 0;
  EXPECT_TRUE(ReadSkin("chrome_texture.bmp", &w, &h, &texel));
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 64u);

  // Through the object module's loader, as a model load reaches it.
  ApiRegisterModelImporters();
  const std::string path = WriteTemp(ReadBytes(folder / "unnamed_bones.mdl"), "link.MDL");
  ObjectRecord* loaded = nullptr;
  ASSERT_TRUE(ApiLoadModelFile(path.c_str(), &loaded));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->AnimationSet->Animations->MatricesPerFrame, 9);
  ApiDeleteObjectRecord(loaded);
}

}  // namespace
