// Small hostile files: each claims far more than its bytes hold in a way that every read check
// passes, or names one table of the file many times. Each must be refused by the model loader
// (7018), or load, without the heap growing past 64 MB.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/importers/importer_api.h"
#include "engine/objects/object_api.h"
#include "own_temp_folder.h"
#include "peak_heap.h"
#include "small_mdl.h"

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

// A model at every MD2 cap with real geometry: a torus of 32 x 64 vertices (2,048) whose 2,048
// quads make 4,096 triangles, its skin coordinates a 33 x 65 grid (the seams get their own), over
// 512 frames in which the torus breathes and turns.
std::vector<uint8_t> Md2TorusAtTheCaps() {
  constexpr int32_t around = 32, rows = 64, frames = 512, vertices = around * rows;
  constexpr int32_t triangles = 2 * vertices, texCoords = (around + 1) * (rows + 1);
  const size_t texAt = 68, triAt = texAt + 4 * size_t(texCoords), framesAt = triAt + 12 * size_t(triangles);
  const size_t frameBytes = 40 + 4 * size_t(vertices);
  std::vector<uint8_t> b(framesAt + frameBytes * frames, 0);
  memcpy(&b[0], "IDP2", 4);
  const int32_t header[] = {8, 256, 256, int32_t(frameBytes), 0, vertices, texCoords, triangles, 0,
                            frames, 68, int32_t(texAt), int32_t(triAt), int32_t(framesAt), 0,
                            int32_t(b.size())};
  memcpy(&b[4], header, sizeof(header));
  for (int32_t j = 0; j <= rows; ++j)
    for (int32_t i = 0; i <= around; ++i) {
      const int16_t st[2] = {int16_t(i * 8), int16_t(j * 4)};
      memcpy(&b[texAt + 4 * size_t(j * (around + 1) + i)], st, 4);
    }
  for (int32_t j = 0; j < rows; ++j)
    for (int32_t i = 0; i < around; ++i) {
      auto v = [&](int32_t di, int32_t dj) { return uint16_t(((j + dj) % rows) * around + (i + di) % around); };
      auto t = [&](int32_t di, int32_t dj) { return uint16_t((j + dj) * (around + 1) + i + di); };
      const uint16_t quad[12] = {v(0, 0), v(1, 0), v(1, 1), t(0, 0), t(1, 0), t(1, 1),
                                 v(0, 0), v(1, 1), v(0, 1), t(0, 0), t(1, 1), t(0, 1)};
      memcpy(&b[triAt + 24 * size_t(j * around + i)], quad, 24);
    }
  for (int32_t f = 0; f < frames; ++f) {
    const size_t at = framesAt + frameBytes * size_t(f);
    const float scale[3] = {0.5f, 0.5f, 0.25f}, translate[3] = {-64, -64, -32};
    memcpy(&b[at], scale, 12), memcpy(&b[at + 12], translate, 12);
    snprintf(reinterpret_cast<char*>(&b[at + 24]), 16, "run%03d", f);
    const float tube = 30 + 10 * std::sin(f * 0.05f), turn = f * 0.01f;
    for (int32_t j = 0; j < rows; ++j)
      for (int32_t i = 0; i < around; ++i) {
        const float a = 6.2831853f * i / around + turn, c = 6.2831853f * j / rows;
        const float r = 80 + tube * std::cos(a);
        uint8_t* p = &b[at + 40 + 4 * size_t(j * around + i)];
        p[0] = uint8_t(std::lround(128 + r * std::cos(c) * 0.5f));
        p[1] = uint8_t(std::lround(128 + r * std::sin(c) * 0.5f));
        p[2] = uint8_t(std::lround(128 + tube * std::sin(a) * 2));
        p[3] = uint8_t((i + j) % 162);
      }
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

// A part of `frames` frames and one surface of `triangles` triangles on three vertices, followed
// by `sharing` more surface headers whose tables are the first surface's.
std::vector<uint8_t> Md3SharedTables(int32_t frames, int32_t triangles, int32_t sharing) {
  const size_t surface = 108 + 56 * size_t(frames);
  const int32_t shadersAt = 108, trianglesAt = shadersAt + 68, texAt = trianglesAt + 12 * triangles;
  const int32_t verticesAt = texAt + 3 * 8, end = verticesAt + frames * 3 * 8;
  std::vector<uint8_t> b(surface + size_t(end) + 108 * size_t(sharing), 0);
  memcpy(&b[0], "IDP3", 4);
  Put<int32_t>(b, 4, 15);
  Put<int32_t>(b, 76, frames), Put<int32_t>(b, 84, 1 + sharing);
  strcpy(reinterpret_cast<char*>(&b[surface + shadersAt]), "models/players/big/skin.tga");
  for (int32_t t = 0; t < triangles; ++t) {
    const int32_t tri[] = {0, 1, 2};
    memcpy(&b[surface + size_t(trianglesAt) + 12 * size_t(t)], tri, 12);
  }
  for (int32_t f = 0; f < frames; ++f) {
    const int16_t xyz[] = {0, 0, 0, 0, 64, 0, 0, 0, 0, 64, 0, 0};
    memcpy(&b[surface + size_t(verticesAt) + 24 * size_t(f)], xyz, sizeof(xyz));
  }
  for (int32_t i = 0; i <= sharing; ++i) {
    const size_t at = i == 0 ? surface : surface + size_t(end) + 108 * size_t(i - 1);
    const int32_t back = int32_t(at - surface);  // the tables stay where the first surface has them
    memcpy(&b[at], "IDP3", 4);
    snprintf(reinterpret_cast<char*>(&b[at + 4]), 64, "s%d", i);
    const int32_t fields[] = {frames,         1,          3,          triangles,       trianglesAt - back,
                              shadersAt - back, texAt - back, verticesAt - back, i == 0 ? end : 108};
    memcpy(&b[at + 72], fields, sizeof(fields));
  }
  return b;
}

// One model of `meshes` meshes that all name one fan of 32,768 vertices, or of `textures` skins
// that all name the first skin's picture.
std::vector<uint8_t> MdlSharedTables(int32_t meshes, int32_t textures) {
  small_mdl::SmallMdlLayout l{};
  std::vector<uint8_t> b = small_mdl::SmallMdl("shared", {{8, 8}}, &l);
  auto grow = [&](size_t bytes) { return small_mdl::Grow(b, bytes); };
  if (meshes > 0) {
    const size_t fan = grow(2 + 32768 * 8 + 2);
    Put<int16_t>(b, fan, -32768);  // vertex 0 throughout, then the list's end
    const size_t records = grow(20 * size_t(meshes));
    for (int32_t m = 0; m < meshes; ++m) Put<int32_t>(b, records + 20 * size_t(m) + 4, int32_t(fan));
    Put<int32_t>(b, l.Model + 72, meshes), Put<int32_t>(b, l.Model + 76, int32_t(records));
  }
  if (textures > 0) {
    const size_t records = grow(80 * size_t(textures));
    for (int32_t t = 0; t < textures; ++t) {
      memcpy(&b[records + 80 * size_t(t)], &b[l.Textures], 80);
      snprintf(reinterpret_cast<char*>(&b[records + 80 * size_t(t)]), 64, "skin%d.bmp", t);
    }
    Put<int32_t>(b, 180, textures), Put<int32_t>(b, 184, int32_t(records));
  }
  return b;
}

// One model of 128 bones, a first sequence of 240 frames and 800 strips of three vertices: each
// strip carries every bone, each tenth of a frame a matrix per bone.
std::vector<uint8_t> MdlManyBones() {
  small_mdl::SmallMdlLayout l{};
  std::vector<uint8_t> b = small_mdl::SmallMdl("bones", {{8, 8}}, &l);
  auto grow = [&](size_t bytes) { return small_mdl::Grow(b, bytes); };
  const size_t bones = grow(128 * 112);
  for (int i = 0; i < 128; ++i) {
    snprintf(reinterpret_cast<char*>(&b[bones + 112 * size_t(i)]), 32, "bone%d", i);
    Put<int32_t>(b, bones + 112 * size_t(i) + 32, -1);
  }
  Put<int32_t>(b, 140, 128), Put<int32_t>(b, 144, int32_t(bones));
  Put<int32_t>(b, l.Sequence + 56, 240);
  Put<int32_t>(b, l.Sequence + 124, int32_t(grow(128 * 12)));  // constant channels throughout
  const size_t commands = grow(800 * 26 + 2);
  for (size_t strip = 0; strip < 800; ++strip) {
    const int16_t vertices[13] = {3, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    memcpy(&b[commands + 26 * strip], vertices, sizeof(vertices));
  }
  const size_t mesh = grow(20);
  Put<int32_t>(b, mesh + 4, int32_t(commands));
  Put<int32_t>(b, l.Model + 72, 1), Put<int32_t>(b, l.Model + 76, int32_t(mesh));
  return b;
}

// An animation set of `animations` animations that all name one key list of `keys` matrix keys.
std::string XSharedKeys(int animations, int keys) {
  std::string text = "xof 0303txt 0032\nMesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n"
                     "Frame F { }\nAnimationKey keys { 4; " + std::to_string(keys) + ";\n";
  for (int k = 0; k < keys; ++k)
    text += std::to_string(k) + "; 16; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;;" +
            (k + 1 < keys ? ",\n" : ";\n");
  text += "}\nAnimationSet run {\n";
  for (int a = 0; a < animations; ++a) text += "Animation { {F} {keys} }\n";
  return text + "}\n";
}

// One mesh whose material list names one material `references` times.
std::string XSharedMaterial(int references) {
  std::string text = "xof 0303txt 0032\nMaterial red { 1;0;0;1;; 8; 1;1;1;; 0;0;0;; TextureFilename { \"red.png\"; } }\n"
                     "Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n MeshMaterialList { " +
                     std::to_string(references) + "; 1; 0;\n";
  for (int r = 0; r < references; ++r) text += "{red}\n";
  return text + "} }\n";
}

// `frames` empty frames, then a frame whose child refers back to it twice.
std::string XReferenceCycle(int frames) {
  std::string text = "xof 0303txt 0032\n";
  for (int f = 0; f < frames; ++f) text += "Frame E" + std::to_string(f) + " { }\n";
  return text + "Frame A { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } Frame B { {A} {A} } }\n";
}

// A chain of frames each naming the one before twice: 2^levels copies of the first one's mesh.
std::string XDoublingReferences(int levels) {
  std::string text = "xof 0303txt 0032\nFrame F0 { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }\n";
  for (int i = 1; i <= levels; ++i) {
    const std::string before = "F" + std::to_string(i - 1);
    text += "Frame F" + std::to_string(i) + " { {" + before + "} {" + before + "} }\n";
  }
  return text;
}

// A 3DS chunk: its id, its length with the six header bytes, its payload.
std::vector<uint8_t> Chunk3ds(uint16_t id, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> b(6 + payload.size());
  Put<uint16_t>(b, 0, id), Put<uint32_t>(b, 2, uint32_t(b.size()));
  if (!payload.empty()) memcpy(&b[6], payload.data(), payload.size());
  return b;
}

// One 3DS object of 65,535 faces over four vertices, every face its own triangle of them.
std::vector<uint8_t> ThreeDsManyFaces() {
  std::vector<uint8_t> vertices(2 + 4 * 12, 0), faces(2 + 65535 * 8, 0);
  Put<uint16_t>(vertices, 0, 4);
  const float xyz[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  memcpy(&vertices[2], xyz, sizeof(xyz));
  Put<uint16_t>(faces, 0, 65535);
  for (size_t f = 0; f < 65535; ++f) {
    const uint16_t face[4] = {0, uint16_t(f % 2 ? 3 : 1), 2, 7};
    memcpy(&faces[2 + 8 * f], face, 8);
  }
  std::vector<uint8_t> mesh = Chunk3ds(0x4110, vertices);
  const std::vector<uint8_t> faceChunk = Chunk3ds(0x4120, faces);
  mesh.insert(mesh.end(), faceChunk.begin(), faceChunk.end());
  std::vector<uint8_t> object = {'b', 'i', 'g', 0};
  const std::vector<uint8_t> meshChunk = Chunk3ds(0x4100, mesh);
  object.insert(object.end(), meshChunk.begin(), meshChunk.end());
  return Chunk3ds(0x4D4D, Chunk3ds(0x3D3D, Chunk3ds(0x4000, object)));
}

// A native block of one small mesh whose keyframe list holds `keys` keyframes of `keyBytes`
// bytes each: an end mark alone (8) or one empty block and an end mark (16).
std::vector<uint8_t> KxmKeyframes(uint32_t keys, uint32_t keyBytes) {
  auto* object = ApiNewObjectRecord();
  object->RootFrame = ApiNewFrameRecord();
  object->RootFrame->Mesh = ApiNewMeshRecord();
  ApiAllocateMeshForFVF(object->RootFrame->Mesh, 0x112, 3, 3);
  uint8_t* block = nullptr;
  uint32_t size = 0;
  const bool saved = ApiSaveKXMToMemory(object, &block, &size);
  ApiDeleteObjectRecord(object);
  std::vector<uint8_t> b;
  if (!saved) return b;
  b.assign(block, block + size);
  delete[] block;
  const uint32_t empty[3] = {138, 4, 0};  // the keyframe list's header and its count of none
  for (size_t at = 0; at + 12 <= b.size(); at += 4) {
    if (memcmp(&b[at], empty, 12) != 0) continue;
    Put<uint32_t>(b, at + 8, keys);
    std::vector<uint8_t> list(size_t(keys) * keyBytes, 0);
    for (uint32_t k = 0; keyBytes == 16 && k < keys; ++k) Put<uint32_t>(list, 16 * size_t(k), 999);
    b.insert(b.begin() + std::ptrdiff_t(at + 12), list.begin(), list.end());
    return b;
  }
  return {};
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

// Tables named from many places: a surface's triangles by every surface header, a command list
// by every mesh, a skin's picture by every skin, a key list by every animation, a frame by its
// own children; and models at the formats' caps. What each builds stays in proportion to its
// bytes: it is refused, or loads, within the limit.
TEST_F(ImporterBounds, TablesNamedManyTimesBuildNoMoreThanTheFileHolds) {
  enum Expect { kRefused, kLoads };
  struct Case {
    const char* what;
    Expect expect;
    std::function<std::string(const fs::path&)> write;  // writes the files, returns the name
  };
  auto file = [](const fs::path& path, const auto& bytes) {
    WriteFile(path, bytes.data(), bytes.size());
    return path.string();
  };
  auto player = [](const fs::path& at, const char* name, const std::vector<uint8_t>& lower) {
    fs::create_directories(at / name);
    WriteFile(at / name / "lower.md3", lower.data(), lower.size());
    return (at / (std::string(name) + ".md3")).string();
  };
  const Case cases[] = {
      {"md3 surface of 1,024 frames and 21,845 triangles", kLoads,
       [&](const fs::path& at) { return player(at, "frames", Md3SharedTables(1024, 21845, 0)); }},
      {"md3 part of 32 surface headers naming one surface's tables", kRefused,
       [&](const fs::path& at) { return player(at, "shared", Md3SharedTables(1024, 21845, 31)); }},
      {"md2 of 512 frames of 4,096 triangles on one vertex", kLoads,
       [&](const fs::path& at) { return file(at / "caps.md2", Md2Model(512, 4096)); }},
      {"mdl of 800 meshes naming one 32,768-vertex fan", kRefused,
       [&](const fs::path& at) { return file(at / "fans.mdl", MdlSharedTables(800, 0)); }},
      {"mdl of 800 strips each carrying 128 bones, sampled over 240 frames", kRefused,
       [&](const fs::path& at) { return file(at / "bones.mdl", MdlManyBones()); }},
      {"mdl of 1,000 skins naming one picture", kRefused,
       [&](const fs::path& at) { return file(at / "skins.mdl", MdlSharedTables(0, 1000)); }},
      {"mdl of 100 skins naming one picture", kRefused,
       [&](const fs::path& at) { return file(at / "hundred.mdl", MdlSharedTables(0, 100)); }},
      {".x of 2,000 animations naming one list of 1,000 matrix keys", kRefused,
       [&](const fs::path& at) { return file(at / "keys.x", XSharedKeys(2000, 1000)); }},
      {".x mesh whose material list names one material 60,000 times", kRefused,
       [&](const fs::path& at) { return file(at / "materials.x", XSharedMaterial(60000)); }},
      {".x frame whose child refers back to it, after 20,000 frames", kRefused,
       [&](const fs::path& at) { return file(at / "cycle.x", XReferenceCycle(20000)); }},
      {".x of 30 frames each naming the one before twice", kRefused,
       [&](const fs::path& at) { return file(at / "doubling.x", XDoublingReferences(30)); }},
      {"3ds object of 65,535 faces over four vertices", kLoads,
       [&](const fs::path& at) { return file(at / "faces.3ds", ThreeDsManyFaces()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.write(temp.Path());
    const auto start = std::chrono::steady_clock::now();
    const HeapOutcome outcome = MeasurePeakHeap(kHeapLimit, [&] {
      return c.expect == kRefused ? RefusedWith7018(path) : Loads(path);
    });
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    printf("%-64s %6.1f MB %6.2f s\n", c.what, double(outcome.peakBytes) / (1 << 20), took.count());
    EXPECT_FALSE(outcome.overLimit) << "the heap passed " << kHeapLimit << " bytes";
    ASSERT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.result) << (c.expect == kRefused ? "not refused with 7018" : "not loaded");
    EXPECT_LT(outcome.peakBytes, kHeapLimit);
  }
}

// A native block's keyframes each become a whole frame record: a list of end marks alone is
// refused, and one whose keyframes each hold a block loads.
TEST_F(ImporterBounds, NativeKeyframeListsBuildNoMoreThanTheirBytesHold) {
  for (const auto& [keys, keyBytes, loads] : {std::tuple{90000u, 8u, false}, {40000u, 16u, true}}) {
    SCOPED_TRACE(std::to_string(keys) + " keyframes of " + std::to_string(keyBytes) + " bytes");
    const std::vector<uint8_t> block = KxmKeyframes(keys, keyBytes);
    ASSERT_FALSE(block.empty());
    const HeapOutcome outcome = MeasurePeakHeap(kHeapLimit, [&] {
      engine::objects::ObjectRecord* object = nullptr;
      const bool loaded = ApiLoadKXMFromMemory(block.data(), uint32_t(block.size()), &object);
      if (loaded) ApiDeleteObjectRecord(object);
      return loaded;
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.result, loads);
    EXPECT_LT(outcome.peakBytes, kHeapLimit);
  }
}

// A model at every MD2 cap with real vertices: what it builds is what the file holds. Each vertex
// frame carries the frame's 2,048 vertices once (position and normal); the first frame lists the
// 12,288 corners, which are the drawn mesh's vertices in order, and the others share that list.
// The load holds the native block and the object parsed from it side by side, each about the
// frames' positions and normals (25 MB); the margin is for builds without the sanitizer's exact
// count, where resident pages that earlier tests left behind count too. Judged against the
// file's bytes.
TEST_F(ImporterBounds, AnMd2AtEveryCapBuildsEachFramesVerticesOnce) {
  const std::vector<uint8_t> b = Md2TorusAtTheCaps();
  const fs::path path = temp.Path() / "torus.md2";
  WriteFile(path, b.data(), b.size());
  const uint64_t framesHold = 512u * 2048u * 24u, limit = 2 * framesHold + (32u << 20);
  const auto start = std::chrono::steady_clock::now();
  const HeapOutcome outcome = MeasurePeakHeap(limit, [&] { return Loads(path.string()); });
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  printf("md2 at every cap, %zu bytes: %.1f MB %.2f s\n", b.size(), double(outcome.peakBytes) / (1 << 20),
         took.count());
  EXPECT_FALSE(outcome.overLimit) << "the heap passed " << limit << " bytes";
  ASSERT_TRUE(outcome.finished);
  EXPECT_TRUE(outcome.result);

  auto i32 = [&](size_t at) { int32_t v; memcpy(&v, &b[at], 4); return v; };
  const int32_t vertices = i32(24), triangles = i32(32), frames = i32(40);
  const size_t texAt = size_t(i32(48)), triAt = size_t(i32(52)), framesAt = size_t(i32(56));
  const size_t frameBytes = 40 + 4 * size_t(vertices);
  auto corner = [&](int32_t n, int which) {  // which 0: vertex, 1: skin coordinate
    uint16_t v;
    memcpy(&v, &b[triAt + 12 * size_t(n / 3) + 6 * size_t(which) + 2 * size_t(n % 3)], 2);
    return v;
  };
  auto decoded = [&](int32_t f, uint16_t v) {  // the file is z-up: y and z change places
    float scale[3], translate[3];
    memcpy(scale, &b[framesAt + frameBytes * size_t(f)], 12);
    memcpy(translate, &b[framesAt + frameBytes * size_t(f) + 12], 12);
    const uint8_t* p = &b[framesAt + frameBytes * size_t(f) + 40 + 4 * size_t(v)];
    return std::array<float, 3>{p[0] * scale[0] + translate[0], p[2] * scale[2] + translate[2],
                                p[1] * scale[1] + translate[1]};
  };
  auto floats = [](const engine::objects::MeshRecord* m, uint32_t n) {
    return reinterpret_cast<const float*>(m->Vertices + size_t(n) * m->VertexSize);
  };

  engine::objects::ObjectRecord* object = nullptr;
  ASSERT_TRUE(ApiLoadModelFile(path.string().c_str(), &object));
  const engine::objects::MeshRecord* mesh = object->RootFrame->Mesh;
  ASSERT_EQ(mesh->VertexCount, 3u * uint32_t(triangles));
  ASSERT_EQ(mesh->VertexFrameCount, uint32_t(frames));
  const engine::objects::MeshRecord* first = mesh->VertexFrames[0].Mesh;
  ASSERT_EQ(first->IndexCount, mesh->VertexCount);
  for (int32_t n = 0; n < 3 * triangles; ++n) {
    ASSERT_EQ(first->Indices[n], corner(n, 0)) << n;
    int16_t st[2];
    memcpy(st, &b[texAt + 4 * size_t(corner(n, 1))], 4);
    const float* drawn = floats(mesh, uint32_t(n));
    const auto p = decoded(0, corner(n, 0));
    ASSERT_TRUE(drawn[0] == p[0] && drawn[1] == p[1] && drawn[2] == p[2]) << n;
    ASSERT_TRUE(drawn[6] == st[0] / 256.0f && drawn[7] == st[1] / 256.0f) << n;
  }
  for (const int32_t f : {0, 1, 255, 511}) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const engine::objects::MeshRecord* key = mesh->VertexFrames[f].Mesh;
    ASSERT_EQ(key->VertexCount, uint32_t(vertices));
    ASSERT_EQ(key->VertexSize, 24u);
    EXPECT_EQ(key->IndexCount, f == 0 ? 3u * uint32_t(triangles) : 0u);
    // Each vertex's normal: the sum of its triangles' cross products, made unit length.
    std::vector<std::array<float, 3>> normal(size_t(vertices), {0, 0, 0});
    for (int32_t t = 0; t < triangles; ++t) {
      const auto a = decoded(f, corner(3 * t, 0)), c1 = decoded(f, corner(3 * t + 1, 0)),
                 c2 = decoded(f, corner(3 * t + 2, 0));
      const float e1[3] = {c1[0] - a[0], c1[1] - a[1], c1[2] - a[2]};
      const float e2[3] = {c2[0] - a[0], c2[1] - a[1], c2[2] - a[2]};
      const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                              e1[0] * e2[1] - e1[1] * e2[0]};
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) normal[corner(3 * t + k, 0)][j] += cross[j];
    }
    for (int32_t v = 0; v < vertices; ++v) {
      const float* got = floats(key, uint32_t(v));
      const auto p = decoded(f, uint16_t(v));
      ASSERT_TRUE(got[0] == p[0] && got[1] == p[1] && got[2] == p[2]) << v;
      const auto& s = normal[size_t(v)];
      const float length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
      for (int j = 0; j < 3; ++j) ASSERT_NEAR(got[3 + j], s[j] / length, 1e-4f) << v;
    }
  }
  ApiDeleteObjectRecord(object);
}

}  // namespace
