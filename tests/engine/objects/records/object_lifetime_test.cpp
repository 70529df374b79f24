// A seeded random run of object commands that share meshes, effects, limbs and files, with a
// frame drawn after every step: the sanitizers catch any record used after it went, and the
// count of meshes drawn is held against a model of what the scene holds. Each seed is a test of
// its own, so the runs go side by side; KORVEX_LIFETIME_STEPS gives each a longer run and
// KORVEX_LIFETIME_SEED runs that one seed in place of the list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/objects/effects/effect_records.h"
#include "engine/objects/records/object_deletion.h"
#include "engine/objects/files/object_load_commands.h"
#include "tests/engine/objects/engine_fixture.h"

namespace objects_test {
namespace {

namespace fs = std::filesystem;

// Runs random object commands next to model_, a map that says how many meshes each object should
// draw or which object it is an instance of. Each step draws object and effect numbers, skips a
// command whose needs are not met, and otherwise runs it and updates the model. A frame is then
// drawn, and the engine's mesh count must equal Drawn() with no engine error raised. Any new
// command has to change the model exactly as it changes the scene. SetUp and MakeSharedParts
// supply the effect files, limb mesh and screen quad that the commands share.
const char* kGreenEffect = R"(float4x4 Wvp : WorldViewProjection;
float4 VS(float4 p : POSITION) : POSITION { return mul(p, Wvp); }
float4 PS() : COLOR { return float4(0.0, 1.0, 0.0, 1.0); }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

constexpr int kNumbers = 24;      // object numbers in play
constexpr int kLimbMesh = 1;      // the mesh-list mesh limbs are made of
constexpr int kReducedMesh = 2;

// An unset or empty variable gives the fallback. Text that does not start with a number reads as
// 0, which Seeds() takes as no choice, so seed 0 cannot be run.
uint32_t Setting(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? uint32_t(std::strtoul(text, nullptr, 10)) : fallback;
}

// Six seeds of 500 steps: a few thousand steps in all, each run well under a minute with the
// sanitizers.
constexpr uint32_t kStepsPerSeed = 500;
std::vector<uint32_t> Seeds() {
  const uint32_t one = Setting("KORVEX_LIFETIME_SEED", 0);
  if (one) return {one};
  return {1, 2, 3, 4, 5, 22};
}

// What the scene should hold: for each object, the meshes it draws (an instance draws its
// source's frames).
struct ModelObject {
  int meshes = 1;
  // Object numbers start at 1, so 0 marks an object with frames of its own. For an instance,
  // meshes is not used.
  int source = 0;  // for an instance
};

class ObjectLifetime : public EngineTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The process id keeps test processes that run side by side from sharing a folder, which each
    // removes at its end.
    folder_ = fs::temp_directory_path() / ("korvex-lifetime-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    good_ = Write("green.fx", kGreenEffect);
    broken_ = Write("broken.fx", "not an effect at all");
    // This path is never written, so that loading from a file that is not there is covered as well
    // as one that does not compile.
    missing_ = (folder_ / "nothere.fx").string();
    ApiPositionCamera(0, 0.0f, 0.0f, -60.0f);
  }
  void TearDown() override {
    EngineTest::TearDown();
    FreeEffectTable();
    // The quad hangs on the global manager, so the pointers are cleared after its parts are
    // released; otherwise the next test would find pointers to a mesh and an effect that are gone.
    if (g_ObjectManager.screenQuadMesh) {
      DeleteMeshRecord(g_ObjectManager.screenQuadMesh);
      cSpecialEffect::LetGo(g_ObjectManager.screenQuadEffect);
      g_ObjectManager.screenQuadMesh = nullptr;
      g_ObjectManager.screenQuadEffect = nullptr;
    }
    ApiDeleteMesh(kLimbMesh);
    if (ApiMeshExists(kReducedMesh)) ApiDeleteMesh(kReducedMesh);
    fs::remove_all(folder_);
  }
  std::string Write(const std::string& name, const char* text) {
    const fs::path path = folder_ / name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is used.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // The mesh limbs are made of, and the screen quad, as a refresh may have taken them.
  void MakeSharedParts() {
    if (!ApiMeshExists(kLimbMesh)) {
      // Number 25 lies just outside the numbers in play, so this cube never clashes with a
      // modelled object, and it is deleted before a frame is counted.
      ApiCreateCubeObject(kNumbers + 1, 1.0f);
      ApiMakeMeshFromObject(kLimbMesh, kNumbers + 1);
      ApiDeleteObject3D(kNumbers + 1);
    }
    ASSERT_TRUE(g_ObjectManager.CreateScreenQuad(0));
  }

  static void Place(int n) {
    // Rows of six, 6 units apart and centred on the origin: number 1 goes to (-15, -9) and number
    // 24 to (15, 9). The spread keeps the objects apart in front of the camera.
    ApiPositionObject(n, float((n - 1) % 6) * 6.0f - 15.0f, float((n - 1) / 6) * 6.0f - 9.0f, 0.0f);
  }

  int Drawn() const {
    int total = 0;
    // An instance counts its source's meshes as they are now, so a limb added to a source with one
    // instance raises the total by 2.
    for (const auto& [n, o] : model_) total += o.source ? model_.at(o.source).meshes : o.meshes;
    return total;
  }

  void Forget(int n) {
    model_.erase(n);
    // Deleting a source deletes its instances too. They must leave the model with it, or at() in
    // Drawn() would look for a source that is gone.
    for (auto it = model_.begin(); it != model_.end();) it = it->second.source == n ? model_.erase(it) : std::next(it);
  }

  fs::path folder_;
  std::string good_, broken_, missing_;
  std::map<int, ModelObject> model_;
};

TEST_P(ObjectLifetime, RandomCommandsKeepEveryObjectDrawingWhatItHolds) {
  const uint32_t steps = Setting("KORVEX_LIFETIME_STEPS", kStepsPerSeed);
  const uint32_t seed = GetParam();
  std::mt19937 random(seed);
  // The standard fixes the output of mt19937 but not that of its distributions, so a plain
  // remainder lets a seed repeat the same choices with another library. The bound must be above 0.
  auto pick = [&](int below) { return int(random() % uint32_t(below)); };
  MakeSharedParts();
  std::vector<std::string> log;
  std::map<int, int> done;  // steps taken by kind of command
  int files = 0;

  for (uint32_t step = 0; step < steps; ++step) {
    std::vector<int> used, plain, free;
    for (int n = 1; n <= kNumbers; ++n) {
      if (!model_.count(n)) free.push_back(n);
      else {
        used.push_back(n);
        if (!model_[n].source) plain.push_back(n);
      }
    }
    // 0 means that no such object exists; the cases below test for it before they use the number.
    const int n = used.empty() ? 0 : used[size_t(pick(int(used.size())))];
    const int p = plain.empty() ? 0 : plain[size_t(pick(int(plain.size())))];
    const int f = free.empty() ? 0 : free[size_t(pick(int(free.size())))];
    const int effect = 1 + pick(2);
    // While more than 12 of the 24 numbers are free, only the making commands are chosen, so a new
    // or refreshed scene fills up before the others get their turn.
    const int action = free.size() > kNumbers / 2 ? pick(3) : pick(22);
    std::string what;
    g_EngineError = 0;
    switch (action) {
      case 0:
      case 1:
      case 2:
        if (!f) break;
        switch (pick(3)) {
          case 0: ApiCreateCubeObject(f, 2.0f); break;
          case 1: ApiCreateSphereObject(f, 2.0f, 8, 8); break;
          default: ApiCreatePyramidObject(f, 2.0f); break;
        }
        model_[f] = {};
        Place(f);
        what = "make " + std::to_string(f);
        break;
      case 3:
        if (!f || !n) break;
        ApiCopyObject(f, n);
        // A copy of an instance is a full object with as many meshes as the source, not another
        // instance.
        model_[f] = {model_[model_[n].source ? model_[n].source : n].meshes, 0};
        Place(f);
        what = "copy " + std::to_string(n) + " to " + std::to_string(f);
        break;
      case 4:
        if (!f || !p) break;
        ApiMakeObjectInstance(f, p);
        model_[f] = {0, p};
        Place(f);
        what = "instance " + std::to_string(p) + " as " + std::to_string(f);
        break;
      case 5:
        if (!p || model_[p].meshes > 4) break;
        // Limbs are numbered from 0, so the mesh count is also the next free limb number. The
        // check above stops at five meshes.
        ApiAddLimb(p, model_[p].meshes, kLimbMesh);
        ApiOffsetLimb(p, model_[p].meshes, 1.0f, 0.0f, 0.0f);
        model_[p].meshes += 1;
        what = "add limb to " + std::to_string(p);
        break;
      case 6:
        if (!p || model_[p].meshes < 2) break;
        // The range is 1 to the last limb, so the root is never removed: with 3 meshes, pick(2)
        // gives limb 1 or 2.
        ApiRemoveLimb(p, 1 + pick(model_[p].meshes - 1));
        model_[p].meshes -= 1;
        what = "remove a limb of " + std::to_string(p);
        break;
      case 7:
        if (!p) break;
        ApiReplaceLimbMesh(p, pick(model_[p].meshes), kLimbMesh);
        what = "replace a limb mesh of " + std::to_string(p);
        break;
      case 8: {
        if (!p) break;
        const std::string* files3[] = {&good_, &broken_, &missing_};
        const std::string& file = *files3[pick(3)];
        // The broken and missing files must also leave the error at 0 and the object drawing all
        // its meshes.
        ApiSetObjectEffectFile(p, file.c_str(), 0);
        what = "effect file " + file + " on " + std::to_string(p);
        break;
      }
      case 9:
        if (ApiIsEffectLoaded(effect)) {
          // Objects, limbs or the screen quad may still hold this effect, and the following draws
          // show whether it outlives its table entry for them.
          ApiDeleteEffect(effect);
          what = "delete effect " + std::to_string(effect);
        } else {
          ApiLoadEffect((pick(4) ? good_ : broken_).c_str(), effect, 0);
          what = "load effect " + std::to_string(effect);
        }
        break;
      case 10:
        if (!p) break;
        ApiSetObjectEffect(p, ApiIsEffectLoaded(effect) ? effect : 0);
        what = "table effect on " + std::to_string(p);
        break;
      case 11:
        if (!p || !ApiIsEffectLoaded(effect)) break;
        ApiSetLimbEffect(p, pick(model_[p].meshes), effect);
        what = "table effect on a limb of " + std::to_string(p);
        break;
      case 12:
        if (!ApiIsEffectLoaded(effect)) break;
        g_ObjectManager.SetScreenQuadEffect(effect);
        what = "screen effect " + std::to_string(effect);
        break;
      case 13:
        if (!n) break;
        ApiEnableObjectStencilShadowDefault(n);
        // An extra frame draws the shadow, which is switched off again before the frame that is
        // counted.
        ApiSync();
        ApiDisableObjectStencilEffects(n);
        what = "shadow of " + std::to_string(n);
        break;
      case 14:
        if (!p || !n) break;
        ApiAddLODToObject(p, model_[n].source ? model_[n].source : n, pick(2), 1000.0f);
        what = "levels of detail of " + std::to_string(p);
        break;
      case 15:
        ApiReduceMesh(kLimbMesh, 12, kReducedMesh);
        what = "reduce";
        break;
      case 16: {
        if (!p || !f) break;
        const std::string file = (folder_ / ("saved" + std::to_string(files++) + ".kxm")).string();
        ApiSaveObject(file.c_str(), p);
        ApiLoadObject(file.c_str(), f);
        model_[f] = {model_[p].meshes, 0};
        Place(f);
        what = "save " + std::to_string(p) + " and load it as " + std::to_string(f);
        break;
      }
      case 17:
      case 18:
        if (!n) break;
        ApiDeleteObject3D(n);
        Forget(n);
        what = "delete " + std::to_string(n);
        break;
      case 19:
        if (!p) break;
        ApiSetObjectEffect(p, 0);
        what = "no effect on " + std::to_string(p);
        break;
      case 20:
        if (!p) break;
        ApiSetObjectBumpMapping(p, 0);
        what = "bump mapping on " + std::to_string(p);
        break;
      default:
        // Only action 21 comes here, and one time in eight it goes on, so a refresh comes about
        // once in 176 full choices.
        if (pick(8)) break;
        ObjectRefreshD3D(0);
        ObjectRefreshD3D(1);
        // The refresh takes every object with it, so the model starts empty again, and the shared
        // parts are made anew where needed.
        model_.clear();
        MakeSharedParts();
        what = "device refresh";
        break;
    }
    // A command whose needs were not met left this empty, so the step is neither logged nor drawn.
    if (what.empty()) continue;
    ++done[action];
    log.push_back(std::to_string(step) + ": " + what);
    ASSERT_EQ(g_EngineError, 0) << log.back();
    ApiSync();
    // Read before the screen quad is drawn, so the number belongs to the frame of ApiSync alone.
    const int drawn = ApiGetObjectStatistic(5);
    g_ObjectManager.DrawScreenQuad();  // with whatever effect it holds now
    if (drawn != Drawn()) {
      std::string recent;
      // The last 20 commands go into the failure message; the guard keeps the unsigned subtraction
      // from wrapping when there are fewer.
      for (size_t i = log.size() > 20 ? log.size() - 20 : 0; i < log.size(); ++i) recent += log[i] + "\n";
      FAIL() << "seed " << seed << ", step " << step << ": " << drawn
             << " meshes drawn, the scene holds " << Drawn() << "\n" << recent;
    }
  }
  std::string summary;
  for (const auto& [action, count] : done) summary += " " + std::to_string(action) + ":" + std::to_string(count);
  std::printf("steps by kind:%s\n", summary.c_str());
}

INSTANTIATE_TEST_SUITE_P(Seed, ObjectLifetime, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           // The seed becomes part of the test's name, so a failing seed can be
                           // seen and picked by name.
                           return std::to_string(info.param);
                         });

}  // namespace
}  // namespace objects_test
