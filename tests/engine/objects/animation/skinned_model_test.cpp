// Boned models from the installed test packages under the commands that change what skins them
// (limbs removed under levels of detail, a skinning effect put on and taken off again), and a
// studio model's skins through a native save.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/importers/importer_api.h"
#include "engine/objects/effects/effect_records.h"
#include "engine/objects/meshes/vertex_layout.h"
#include "platform/win/files.h"
#include "tests/engine/objects/engine_fixture.h"

namespace objects_test {
namespace {

namespace fs = std::filesystem;

const std::string kModels = "/usr/share/assimp/models/X/";

// Four bones a vertex, the weights in texture coordinate set 1 and the bone numbers in set 2, as
// the engine lays a boned mesh out for an effect; drawn in one flat colour.
std::string SkinningEffect(int paletteSize) {
  return "float4x4 Wvp : WorldViewProjection;\n"
         "float4x4 Bones[" + std::to_string(paletteSize) + "] : BoneMatrixPalette;\n"
         "struct VIn { float4 pos : POSITION; float4 weights : TEXCOORD1; float4 bones : TEXCOORD2; };\n"
         "float4 VS(VIn i) : POSITION {\n"
         "  float3 p = mul(i.pos, Bones[int(i.bones.x)]).xyz * i.weights.x;\n"
         "  p += mul(i.pos, Bones[int(i.bones.y)]).xyz * i.weights.y;\n"
         "  p += mul(i.pos, Bones[int(i.bones.z)]).xyz * i.weights.z;\n"
         "  p += mul(i.pos, Bones[int(i.bones.w)]).xyz * i.weights.w;\n"
         "  return mul(float4(p, 1.0), Wvp);\n"
         "}\n"
         "float4 PS() : COLOR { return float4(1.0, 1.0, 1.0, 1.0); }\n"
         "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n";
}

class SkinnedModels : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!fs::exists(kModels + "anim_test.x")) GTEST_SKIP() << "no test models";
    ApiRegisterModelImporters();
    folder_ = fs::path(::testing::TempDir()) / ("korvex-skinned-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    ApiColorBackdrop(0xFF000000u);
  }
  void TearDown() override {
    EngineTest::TearDown();
    FreeEffectTable();
    ApiColorBackdrop(0xFF000080u);
    fs::remove_all(folder_);
  }
  void LoadEffect(int number, const std::string& text) {
    const fs::path path = folder_ / ("skin" + std::to_string(number) + ".fx");
    std::ofstream(path, std::ios::binary) << text;
    ApiLoadEffect(path.string().c_str(), number, 0);
  }

  // Every bone of every mesh the object's frames hold names a frame the object still has.
  static int BonesOnLostFrames(const ObjectRecord* object) {
    const std::vector<const FrameRecord*> frames(object->Frames, object->Frames + object->FrameCount);
    int lost = 0;
    for (const FrameRecord* frame : frames)
      for (const MeshRecord* mesh : {frame->Mesh, frame->LODMesh1, frame->LODMesh2, frame->ShadowMesh}) {
        if (!mesh || !mesh->BoneFrames) continue;
        for (uint32_t b = 0; b < mesh->BoneCount; ++b)
          if (mesh->BoneFrames[b] && std::find(frames.begin(), frames.end(), mesh->BoneFrames[b]) == frames.end())
            ++lost;
      }
    return lost;
  }

  // The object's vertex positions as the CPU left them, mesh by mesh.
  static std::vector<float> Positions(const ObjectRecord* object) {
    std::vector<float> out;
    for (int32_t m = 0; m < object->MeshCount; ++m) {
      const MeshRecord* mesh = object->Meshes[m];
      for (uint32_t v = 0; v < mesh->VertexCount; ++v) {
        const auto* p = reinterpret_cast<const float*>(mesh->Vertices + size_t(v) * mesh->VertexSize);
        out.insert(out.end(), p, p + 3);
      }
    }
    return out;
  }

  // Pixels of the back buffer that are not the black backdrop.
  static std::vector<bool> Covered() {
    std::vector<bool> mask(640 * 480);
    gfx::Surface* surface = g_CoreData.BackBufferSurface;
    gfx::LockedRect locked = {};
    if (gfx::Failed(surface->LockRect(&locked, nullptr, gfx::kLockReadOnly))) return mask;
    for (int y = 0; y < 480; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) + y * locked.pitch);
      for (int x = 0; x < 640; ++x) mask[size_t(y) * 640 + x] = (row[x] & 0xFFFFFF) != 0;
    }
    surface->UnlockRect();
    return mask;
  }

  void LookAt(int object, float distanceInRadii) {
    const ObjectRecord* o = ObjectAt(object);
    const Vector3 c = o->Collision.Centre;
    const float r = std::max(o->Collision.Radius, 1.0f);
    ApiPositionCamera(0, c.x, c.y, c.z - r * distanceInRadii);
    ApiPointCamera(0, c.x, c.y, c.z);
  }

  fs::path folder_;
};

// A level of detail skins from the object's frames too: removing a bone limb with its subtree
// must bind the level's bones again to the frames that remain, or it skins from freed frames.
TEST_F(SkinnedModels, RemovingABoneLimbRebindsTheLevelsOfDetail) {
  const std::string file = kModels + "Testwuson.X";
  ApiLoadObject(file.c_str(), 1);
  ApiLoadObject(file.c_str(), 2);
  ASSERT_EQ(g_EngineError, 0);
  ApiAddLODToObject(1, 2, 0, 10.0f);
  ApiHideObject(2);
  const ObjectRecord* object = ObjectAt(1);
  int spine = -1;
  for (int32_t i = 0; i < object->FrameCount; ++i)
    if (std::string(object->Frames[i]->Name) == "Spine_Front01") spine = i;
  ASSERT_GT(spine, 0);
  const int32_t framesBefore = object->FrameCount;
  ApiRemoveLimb(1, spine);
  ASSERT_EQ(g_EngineError, 0);
  EXPECT_LT(object->FrameCount, framesBefore);
  EXPECT_EQ(BonesOnLostFrames(object), 0);

  LookAt(1, 40.0f);  // far enough for the level of detail
  for (float frame : {5.0f, 12.0f}) {
    ApiSetObjectAnimationFrame(1, frame);
    ApiSync();
  }
  EXPECT_EQ(object->CurrentLOD, 1);
  EXPECT_EQ(g_EngineError, 0);
}

// A GPU-skinned model draws where the CPU pose lies; with the effect taken off, the CPU skins it
// again, from the pose it was loaded with, to the same frame as a copy that never had an effect.
TEST_F(SkinnedModels, TakingASkinningEffectOffHandsTheModelBackToTheCPU) {
  const std::string file = kModels + "anim_test.x";
  ApiLoadObject(file.c_str(), 1);
  ApiLoadObject(file.c_str(), 2);
  ASSERT_EQ(g_EngineError, 0);
  LoadEffect(1, SkinningEffect(56));  // past 224 registers: only the vertex stage reads them
  ASSERT_EQ(g_EngineError, 0) << (g_EffectErrorText ? g_EffectErrorText : "");
  ApiSetObjectEffect(1, 1);
  ASSERT_EQ(g_EngineError, 0);
  ASSERT_NE(ObjectAt(1)->Meshes[0]->Effect, nullptr);
  EXPECT_EQ(ObjectAt(1)->Meshes[0]->SkinnedByEffect, 1);
  ApiSetObjectColor(2, 0xFFFFFFFFu);
  ApiSetObjectLight(2, 0);

  // The pictures of frame 12: the GPU's and the CPU's cover the same pixels, up to the edge.
  LookAt(1, 3.0f);
  ApiSetObjectAnimationFrame(1, 12.0f);
  ApiSetObjectAnimationFrame(2, 12.0f);
  ApiHideObject(2);
  ApiSync();
  const std::vector<bool> gpu = Covered();
  ApiShowObject(2);
  ApiHideObject(1);
  ApiSync();
  const std::vector<bool> cpu = Covered();
  int covered = 0, differ = 0;
  for (size_t i = 0; i < gpu.size(); ++i) {
    covered += cpu[i];
    differ += gpu[i] != cpu[i];
  }
  EXPECT_GT(covered, 2000);
  EXPECT_LT(differ, covered / 50) << differ << " of " << covered;

  // Effect off: frame 20, then 12 again, skinned on the CPU like the copy.
  ApiShowObject(1);
  ApiSetObjectEffect(1, 0);
  EXPECT_EQ(ObjectAt(1)->Meshes[0]->SkinnedByEffect, 0);
  for (float frame : {20.0f, 12.0f}) {
    ApiSetObjectAnimationFrame(1, frame);
    ApiSetObjectAnimationFrame(2, frame);
    ApiSync();
  }
  const std::vector<float> mine = Positions(ObjectAt(1)), copy = Positions(ObjectAt(2));
  ASSERT_EQ(mine.size(), copy.size());
  float worst = 0.0f;
  for (size_t i = 0; i < mine.size(); ++i) worst = std::max(worst, std::fabs(mine[i] - copy[i]));
  EXPECT_LT(worst, 1e-3f * std::max(ObjectAt(2)->Collision.Radius, 1.0f));
  EXPECT_EQ(g_EngineError, 0);
}

// A studio model's skins are written into the data folder when it loads; a native save takes
// them beside the saved file, so the saved model loads textured from wherever it was put.
TEST_F(SkinnedModels, ASavedStudioModelKeepsItsSkinsBesideIt) {
  const fs::path model = "/usr/share/assimp/models/MDL/MDL (HL1)/chrome_sphere.mdl";
  if (!fs::exists(model)) GTEST_SKIP() << "no test models";
  const fs::path data = folder_ / "data", saved = folder_ / "saved";
  fs::create_directories(data);
  fs::create_directories(saved);
  char root[sizeof g_CoreData.RootFolder];
  std::memcpy(root, g_CoreData.RootFolder, sizeof root);
  std::snprintf(g_CoreData.RootFolder, sizeof g_CoreData.RootFolder, "%s/", data.c_str());
  static std::vector<std::string> found;
  found.clear();
  g_LoadImageByNameFn = [](const char* name, int) {
    if (!platform::win::FileExists(name)) return 0;
    found.push_back(platform::win::ResolvePath(name));
    return -int(found.size());
  };

  ApiLoadObject(model.c_str(), 1);
  ASSERT_EQ(g_EngineError, 0);
  const std::string skin = ObjectAt(1)->Meshes[0]->TextureStages[0].Name;
  ASSERT_EQ(skin, "chrome_texture.bmp");
  ASSERT_FALSE(found.empty());  // each of its meshes
  for (const std::string& path : found) EXPECT_EQ(fs::path(path), data / skin);
  ApiSaveObject((saved / "sphere.kxm").string().c_str(), 1);
  ASSERT_EQ(g_EngineError, 0);
  auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(fs::exists(saved / skin));
  EXPECT_EQ(bytes(saved / skin), bytes(data / skin));

  // The data folder's copy gone, the saved model still finds its skin: the one beside it.
  fs::remove(data / skin);
  found.clear();
  ApiLoadObject((saved / "sphere.kxm").string().c_str(), 2);
  ASSERT_EQ(g_EngineError, 0);
  ASSERT_FALSE(found.empty());
  for (const std::string& path : found) EXPECT_EQ(fs::path(path), saved / skin);
  EXPECT_LT(ObjectAt(2)->Meshes[0]->TextureStages[0].ImageNumber, 0);

  // A second save leaves a skin already there as it is.
  std::ofstream(saved / skin, std::ios::binary) << "kept";
  ApiSaveObject((saved / "again.kxm").string().c_str(), 2);
  EXPECT_EQ(bytes(saved / skin), std::vector<char>({'k', 'e', 'p', 't'}));
  g_LoadImageByNameFn = nullptr;
  std::memcpy(g_CoreData.RootFolder, root, sizeof root);
}

}  // namespace
}  // namespace objects_test
