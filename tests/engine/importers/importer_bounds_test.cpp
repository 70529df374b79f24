// Small hostile files: each claims far more than its bytes hold in a way that every read check
// passes. Each must be refused by the model loader (7018) without the heap growing past 64 MB.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/importers/importer_api.h"
#include "engine/objects/object_api.h"
#include "own_temp_folder.h"
#include "peak_heap.h"

namespace {

namespace fs = std::filesystem;
constexpr uint64_t kHeapLimit = 64u << 20;
constexpr int kErrorModelNotLoaded = 7018;

alignas(64) unsigned char g_DeviceStandIn[64];
platform::gfx::Device* StandInDevice() {
  return reinterpret_cast<platform::gfx::Device*>(g_DeviceStandIn);
}

template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) { memcpy(&b[at], &v, sizeof(T)); }

void WriteFile(const fs::path& path, const void* bytes, size_t size) {
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(bytes), std::streamsize(size));
}

// A 272-byte head: one frame, no tags, one surface of no vertices that claims `frames` frames.
std::vector<uint8_t> Md3Head(int32_t fileFrames, int32_t surfaceFrames) {
  std::vector<uint8_t> b(108 + 56 * size_t(fileFrames) + 108, 0);
  memcpy(&b[0], "IDP3", 4);
  Put<int32_t>(b, 4, 15);
  Put<int32_t>(b, 76, fileFrames), Put<int32_t>(b, 84, 1);
  const size_t s = 108 + 56 * size_t(fileFrames);
  memcpy(&b[s], "IDP3", 4);
  strcpy(reinterpret_cast<char*>(&b[s + 4]), "h_head");
  const int32_t fields[] = {surfaceFrames, 0, 0, 0, 108, 108, 108, 108, 108};  // frames .. end
  memcpy(&b[s + 72], fields, sizeof(fields));
  return b;
}

// `frames` frames of three vertices and `triangles` triangles, all naming vertices 0, 1, 2.
std::vector<uint8_t> Md2Model(int32_t frames, int32_t triangles) {
  const size_t triAt = 68 + 4, framesAt = triAt + 12 * size_t(triangles), frameBytes = 52;
  std::vector<uint8_t> b(framesAt + frameBytes * size_t(frames), 0);
  memcpy(&b[0], "IDP2", 4);
  const int32_t header[] = {8, 64, 64, int32_t(frameBytes), 0, 3, 1, triangles, 0, frames, 68,
                            68, int32_t(triAt), int32_t(framesAt), 0, int32_t(b.size())};
  memcpy(&b[4], header, sizeof(header));
  for (int32_t t = 0; t < triangles; ++t) {
    const uint16_t tri[] = {0, 1, 2, 0, 0, 0};
    memcpy(&b[triAt + 12 * size_t(t)], tri, 12);
  }
  return b;
}

// One mesh of `triangles` triangles on three vertices, referenced from `frames` frames.
std::string XInstancedMesh(int triangles, int frames) {
  std::string text = "xof 0303txt 0032\nMesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;;\n" +
                     std::to_string(triangles) + ";\n";
  for (int t = 0; t < triangles; ++t) text += t + 1 < triangles ? "3;0,1,2;,\n" : "3;0,1,2;;\n";
  text += "}\n";
  for (int f = 0; f < frames; ++f) text += "Frame F" + std::to_string(f) + " { {m} }\n";
  return text;
}

class ImporterBounds : public ::testing::Test {
 protected:
  OwnTempFolder temp;
  void SetUp() override {
    g_ModuleFunctionTable.g_GetDirect3DDevice = StandInDevice;
    ApiRegisterModelImporters();
  }
  void TearDown() override { g_ModuleFunctionTable.g_GetDirect3DDevice = nullptr; }

  // Loads the model through the object module's loader in a child process: true when it was
  // refused with 7018.
  static bool RefusedWith7018(const std::string& path) {
    int error = 0;
    g_ErrorVariable = &error;
    engine::objects::ObjectRecord* object = nullptr;
    const bool loaded = ApiLoadModelFile(path.c_str(), &object);
    if (loaded) ApiDeleteObjectRecord(object);
    g_ErrorVariable = nullptr;
    return !loaded && error == kErrorModelNotLoaded;
  }
  static bool Loads(const std::string& path) {
    engine::objects::ObjectRecord* object = nullptr;
    const bool loaded = ApiLoadModelFile(path.c_str(), &object);
    ApiDeleteObjectRecord(object);
    return loaded && object;
  }
};

TEST_F(ImporterBounds, TinyFilesThatClaimHugeModelsAreRefusedWithinTheHeapLimit) {
  struct Case {
    const char* what;
    std::function<std::string(const fs::path&)> write;  // writes the files, returns the name
  };
  const Case cases[] = {
      {"md3 surface of 1,000,000 frames in a file of one",
       [](const fs::path& at) {
         fs::create_directories(at / "hero");
         const auto b = Md3Head(1, 1000000);
         WriteFile(at / "hero" / "head.md3", b.data(), b.size());
         return (at / "hero.md3").string();
       }},
      {"md2 of 2,000 frames and 4,000 triangles",
       [](const fs::path& at) {
         const auto b = Md2Model(2000, 4000);
         WriteFile(at / "many.md2", b.data(), b.size());
         return (at / "many.md2").string();
       }},
      {".x mesh of 20,000 triangles referenced from 1,000 frames",
       [](const fs::path& at) {
         const std::string text = XInstancedMesh(20000, 1000);
         WriteFile(at / "instanced.x", text.data(), text.size());
         return (at / "instanced.x").string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.write(temp.Path());
    const HeapOutcome outcome = MeasurePeakHeap(kHeapLimit, [&] { return RefusedWith7018(path); });
    EXPECT_FALSE(outcome.overLimit) << "the heap passed " << kHeapLimit << " bytes";
    ASSERT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.result) << "not refused with 7018";
    EXPECT_LT(outcome.peakBytes, kHeapLimit);
  }
}

// The limits are the formats' own: a model at them loads, one past them is refused.
TEST_F(ImporterBounds, ModelsAtTheFormatLimitsLoadAndOnePastIsRefused) {
  const fs::path at = temp.Path();
  auto md2 = [&](int32_t frames, int32_t triangles) {
    const auto b = Md2Model(frames, triangles);
    WriteFile(at / "limit.md2", b.data(), b.size());
    return Loads((at / "limit.md2").string());
  };
  EXPECT_TRUE(md2(512, 1));
  EXPECT_FALSE(md2(513, 1));
  EXPECT_TRUE(md2(1, 4096));
  EXPECT_FALSE(md2(1, 4097));

  // A surface must animate with its file's frames; a file holds at most 1,024 of them.
  fs::create_directories(at / "head");
  auto md3Surfaces = [&](int32_t fileFrames, int32_t surfaceFrames) {
    const auto b = Md3Head(fileFrames, surfaceFrames);
    WriteFile(at / "head" / "head.md3", b.data(), b.size());
    engine::objects::ObjectRecord* object = nullptr;
    if (!ApiLoadModelFile((at / "head.md3").string().c_str(), &object)) return -1;
    int surfaces = 0;
    for (auto* f = object->RootFrame; f; f = f->Child) surfaces += f->Mesh ? 1 : 0;
    ApiDeleteObjectRecord(object);
    return surfaces;
  };
  EXPECT_EQ(md3Surfaces(1024, 1024), 1);
  EXPECT_EQ(md3Surfaces(1025, 1025), -1);  // nothing left to load: refused
  EXPECT_EQ(md3Surfaces(2, 3), -1);
}

}  // namespace
