// Every model file of the installed test packages through the model loader: a table of what
// loads and what is refused (with the error), with the counts the object holds. Where a file's
// own headers give the counts (MD2, MD3) the object must agree with them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/importers/importer_api.h"
#include "engine/objects/records/mesh_records.h"
#include "engine/objects/object_api.h"
#include "own_temp_folder.h"
#include "pk3_members.h"
#include "platform/gfx/device.h"
#include "tests/support/model_reader.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = platform::gfx;
using engine::objects::FrameRecord;
using engine::objects::ObjectRecord;

gfx::Device* g_Device = nullptr;
gfx::Device* TestDevice() { return g_Device; }

struct Counts {
  int meshes = 0;
  uint64_t vertices = 0, triangles = 0;
  uint32_t frames = 0;  // the most vertex frames of any mesh
  std::vector<std::string> textures;  // each mesh's first texture file, without its folder
};

void CountFrames(const FrameRecord* f, Counts* c) {
  std::vector<const FrameRecord*> open{f};
  while (!open.empty()) {
    const FrameRecord* frame = open.back();
    open.pop_back();
    if (!frame) continue;
    if (frame->Mesh) {
      ++c->meshes;
      c->vertices += frame->Mesh->VertexCount;
      c->triangles += frame->Mesh->DrawPrimitiveCount;
      c->frames = std::max(c->frames, frame->Mesh->VertexFrameCount);
      const auto* stages = frame->Mesh->TextureStages;
      c->textures.push_back(stages && frame->Mesh->TextureStageCount
                                ? fs::path(stages[0].Name).filename().string()
                                : "");
    }
    open.push_back(frame->Sibling);
    open.push_back(frame->Child);
  }
}

int32_t I32(const std::vector<uint8_t>& b, size_t at) {
  int32_t v = 0;
  if (at + 4 <= b.size()) memcpy(&v, &b[at], 4);
  return v;
}

// What an MD3 file's headers say of its surfaces (the header's own offsets are followed); a
// surface's texture is its first shader's name up to the first zero, after its last slash
// (empty when the surface has none).
Counts Md3Headers(const std::vector<uint8_t>& b) {
  Counts c;
  size_t at = size_t(I32(b, 100));
  for (int32_t s = 0; s < I32(b, 84) && at + 108 <= b.size(); ++s) {
    const size_t shader = at + size_t(I32(b, at + 92));
    std::string name;
    for (size_t i = shader; I32(b, at + 76) > 0 && i < shader + 64 && i < b.size() && b[i]; ++i)
      name.push_back(char(b[i]));
    const size_t slash = name.find_last_of("/\\");
    c.textures.push_back(slash == std::string::npos ? "" : name.substr(slash + 1));
    ++c.meshes;
    c.vertices += uint32_t(I32(b, at + 80));
    c.triangles += uint32_t(I32(b, at + 84));
    c.frames = std::max(c.frames, uint32_t(I32(b, at + 72)));
    at += size_t(I32(b, at + 104));
  }
  return c;
}

std::string LowerExtension(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  return ext;
}

// The files below `root` of the given (lower-case) extensions, sorted.
std::vector<fs::path> ModelFiles(const fs::path& root, const std::vector<std::string>& extensions) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() &&
        std::find(extensions.begin(), extensions.end(), LowerExtension(entry.path())) != extensions.end())
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The faces of the first model of the first body part of a studio model: the reader hangs each
// body part's models under "<MDL_bodyparts>", a model's line naming its meshes ("(mesh 0, 1)"),
// and lists every mesh as "N (name): [vertices / bones / faces | ...]".
int64_t ReaderFirstModelFaces(const std::string& text) {
  size_t at = text.find("<MDL_bodyparts>");
  for (int line = 0; line < 2 && at != std::string::npos; ++line) at = text.find('\n', at + 1);
  if (at == std::string::npos) return -1;
  const std::string model = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  const size_t meshes = model.find("(mesh ");
  if (meshes == std::string::npos) return -1;
  const size_t list = text.find("Meshes:  (name)");
  if (list == std::string::npos) return -1;
  int64_t faces = 0;
  for (const char* p = model.c_str() + meshes + 6; *p >= '0' && *p <= '9';) {
    char* end = nullptr;
    const long mesh = std::strtol(p, &end, 10);
    const size_t row = text.find("\n    " + std::to_string(mesh) + " (", list);
    const size_t bracket = row == std::string::npos ? row : text.find('[', row);
    if (bracket == std::string::npos) return -1;
    long vertices = 0, bones = 0, count = 0;
    if (sscanf(text.c_str() + bracket, "[%ld / %ld / %ld", &vertices, &bones, &count) != 3) return -1;
    faces += count;
    p = end;
    while (*p == ',' || *p == ' ') ++p;
  }
  return faces;
}

class InstalledModels : public ::testing::Test {
 protected:
  OwnTempFolder temp;
  void SetUp() override {
    d3d_ = gfx::CreateDirect3D(gfx::kSdkVersion);
    ASSERT_NE(d3d_, nullptr);
    gfx::PresentParameters p{};
    p.backBufferWidth = p.backBufferHeight = 32;
    p.backBufferFormat = gfx::kFmtX8R8G8B8;
    p.backBufferCount = 1;
    p.swapEffect = gfx::kSwapCopy;
    p.windowed = 1;
    ASSERT_EQ(d3d_->CreateDevice(0, gfx::kDevTypeHal, nullptr, gfx::kCreateHardwareVertexProcessing,
                                 &p, &g_Device),
              gfx::kOk);
    g_ModuleFunctionTable.g_GetDirect3DDevice = TestDevice;
    ApiRegisterModelImporters();
  }
  void TearDown() override {
    g_ModuleFunctionTable.g_GetDirect3DDevice = nullptr;
    if (g_Device) g_Device->Release();
    g_Device = nullptr;
    if (d3d_) d3d_->Release();
  }

  // Loads through the object module's loader: the error (0 when loaded) and the counts.
  static int Load(const std::string& path, Counts* counts) {
    int error = 0;
    g_ErrorVariable = &error;
    ObjectRecord* object = nullptr;
    const bool loaded = ApiLoadModelFile(path.c_str(), &object);
    g_ErrorVariable = nullptr;
    if (loaded && object) CountFrames(object->RootFrame, counts);
    ApiDeleteObjectRecord(object);
    return loaded ? 0 : (error ? error : -1);
  }

  gfx::Direct3D* d3d_ = nullptr;
};

void Row(const std::string& file, int error, const Counts& c) {
  std::cout << (error ? "refused " + std::to_string(error) : std::string("loaded    ")) << "  meshes "
            << c.meshes << "  vertices " << c.vertices << "  triangles " << c.triangles
            << "  frames " << c.frames << "  " << file << "\n";
}

TEST_F(InstalledModels, EveryTestModelFileLoadsOrIsRefusedAndAgreesWithItsHeaders) {
  const fs::path assimp = "/usr/share/assimp/models";
  if (!fs::exists(assimp)) GTEST_SKIP() << "no test models";
  // What is no model for the engine, and refused: the invalid samples, studio files that are not
  // Half-Life models ("IDSQ" sequence groups, other engines' variants) or hold no body part.
  auto noModel = [](const std::string& name, const std::string& ext, const std::vector<uint8_t>& b) {
    if (name.rfind("invalid/", 0) == 0) return true;
    return ext == ".mdl" && (b.size() < 208 || memcmp(b.data(), "IDST", 4) != 0 || I32(b, 204) == 0);
  };
  int rows = 0, loaded = 0;
  {
    for (const fs::path& source : ModelFiles(assimp, {".x", ".3ds", ".md2", ".mdl"})) {
      const std::string name = fs::relative(source, assimp).string();
      SCOPED_TRACE(name);
      std::ifstream in(source, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      const fs::path copy = temp.Path() / ("model" + std::to_string(rows) + source.extension().string());
      std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      Counts c;
      const int error = Load(copy.string(), &c);
      Row(name, error, c);
      ++rows;
      loaded += error == 0;
      const std::string ext = LowerExtension(source);
      if (noModel(name, ext, bytes)) {
        EXPECT_EQ(error, 7018);
        continue;
      }
      EXPECT_EQ(error, 0) << "refused";
      if (ext == ".md2" && error == 0) {
        EXPECT_EQ(c.vertices, 3u * uint32_t(I32(bytes, 32)));
        EXPECT_EQ(c.triangles, uint32_t(I32(bytes, 32)));
        EXPECT_EQ(c.frames, uint32_t(I32(bytes, 40)));
      }
    }
  }
  std::cout << rows << " model files, " << loaded << " loaded\n";
  EXPECT_GT(rows, 0);
}

// The .x, .3ds and .mdl test models the engine loads, against an independent reader's counts.
TEST_F(InstalledModels, XThreeDsAndMdlCountsAgreeWithAnIndependentReader) {
  const fs::path models = "/usr/share/assimp/models";
  if (!fs::exists(models)) GTEST_SKIP() << "no test models";
  const std::string assimp = FindOnPath("assimp");
  if (assimp.empty()) GTEST_SKIP() << "no assimp command (assimp-utils)";
  std::vector<fs::path> files;
  for (const fs::path& file : ModelFiles(models, {".x", ".3ds", ".mdl"}))
    if (fs::relative(file, models).string().rfind("invalid/", 0) != 0) files.push_back(file);
  std::vector<ReaderRun> runs;
  for (const fs::path& file : files) runs.push_back(StartReader(assimp, file.string()));
  int compared = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = fs::relative(files[i], models).string();
    SCOPED_TRACE(name);
    const fs::path copy = temp.Path() / ("model" + std::to_string(i) + files[i].extension().string());
    fs::copy_file(files[i], copy);
    Counts engine;
    const int error = Load(copy.string(), &engine);
    const std::string text = FinishReader(runs[i]);
    // Triangles only: the reader's raw reading gives three vertices per face and its joined
    // reading merges vertices by every attribute, while the engine keeps a .x file's own vertex
    // list (unindexed past 16-bit indices), a 3DS object's list as its conversion builds it, and
    // a studio model's strips and fans as runs of their own. The engine draws
    // the first model of the first body part of a studio model (the default body), the reader
    // every model of every body part, so there the first model's faces are compared.
    const bool studio = LowerExtension(files[i]) == ".mdl";
    const int64_t faces = text.empty() ? -1 : studio ? ReaderFirstModelFaces(text) : ReaderValue(text, "Faces:");
    std::cout << (error ? "refused " + std::to_string(error) : std::string("loaded ")) << "  engine "
              << engine.meshes << " meshes / " << engine.vertices << " vertices / " << engine.triangles
              << " triangles  reader " << ReaderValue(text, "Meshes:") << " / " << ReaderValue(text, "Vertices:")
              << " / " << ReaderValue(text, "Faces:") << (studio ? ", first model " + std::to_string(faces) : "")
              << "  " << name << "\n";
    if (error != 0) continue;
    ++compared;
    EXPECT_GE(faces, 0) << "the reader cannot read a file the engine loads";
    EXPECT_EQ(int64_t(engine.triangles), faces);
  }
  std::cout << compared << " files compared\n";
  EXPECT_GT(compared, 0);
}

// Every .md3 file of the game archives, each read as the one part of a model of its own. The
// archives hold about 300 of them, and the conversion is slow under the sanitizers, so the files
// are dealt out to a few tests of their own, which CTest runs side by side: file K of the
// archives' list (in folder order, then member order) belongs to part K % kMd3Parts.
constexpr int kMd3Parts = 8;

class InstalledMd3Models : public InstalledModels, public ::testing::WithParamInterface<int> {};

TEST_P(InstalledMd3Models, EveryArchiveMd3FileLoadsOrIsRefusedAndAgreesWithItsHeaders) {
  const fs::path archives = "/usr/share/games/openarena/baseoa";
  if (!fs::exists(archives)) GTEST_SKIP() << "no game archives";
  std::vector<fs::path> paks;
  for (const auto& entry : fs::directory_iterator(archives))
    if (entry.path().extension() == ".pk3") paks.push_back(entry.path());
  std::sort(paks.begin(), paks.end());
  int listed = 0, rows = 0, loaded = 0;
  for (const fs::path& pak : paks) {
    Pk3Members members(pak.string());
    for (const std::string& name : members.Names()) {
      if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".md3") != 0) continue;
      if (listed++ % kMd3Parts != GetParam()) continue;
      const std::string label = pak.filename().string() + ":" + name;
      SCOPED_TRACE(label);
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(members.Read(name, &bytes));
      const fs::path folder = temp.Path() / ("md3_" + std::to_string(rows));
      fs::create_directories(folder);
      std::ofstream(folder / "head.md3", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      Counts c;
      const int error = Load(folder.string() + ".md3", &c);
      Row(label, error, c);
      ++rows;
      loaded += error == 0;
      const Counts expected = Md3Headers(bytes);
      // A part of tags alone (weapon hands, a torso drawn by the legs) is no model by itself.
      EXPECT_EQ(error, expected.meshes == 0 ? 7018 : 0);
      EXPECT_EQ(c.meshes, expected.meshes);
      EXPECT_EQ(c.vertices, expected.vertices);
      EXPECT_EQ(c.triangles, expected.triangles);
      EXPECT_EQ(c.frames, expected.frames);
      // Surfaces without a shader of their own take the one before: only named ones are held.
      for (size_t i = 0; i < expected.textures.size() && i < c.textures.size(); ++i)
        if (!expected.textures[i].empty()) {
          EXPECT_EQ(c.textures[i], expected.textures[i]);
        }
      fs::remove_all(folder);
    }
  }
  std::cout << rows << " of " << listed << " model files, " << loaded << " loaded\n";
  EXPECT_GT(rows, 0);
}

INSTANTIATE_TEST_SUITE_P(Parts, InstalledMd3Models, ::testing::Range(0, kMd3Parts));

}  // namespace
