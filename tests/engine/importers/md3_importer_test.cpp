#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "engine/importers/importer_api.h"
#include "engine/objects/records/mesh_records.h"
#include "engine/objects/object_api.h"
#include "own_temp_folder.h"
#include "pk3_members.h"

namespace {

namespace fs = std::filesystem;
using engine::objects::FrameRecord;
using engine::objects::MeshRecord;
using engine::objects::ObjectRecord;

template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) { memcpy(&b[at], &v, sizeof(T)); }

// One frame, one tag named `tag` at (tagX, 2, 3) with identity axes, and one surface of one
// triangle per name.
std::vector<uint8_t> SmallMd3(std::vector<const char*> names = {"h_head"}, float tagX = 1,
                              const char* tagName = "tag_head") {
  const size_t surfacesAt = 108 + 56 + 112;
  std::vector<uint8_t> b(surfacesAt + 236 * names.size(), 0);
  memcpy(&b[0], "IDP3", 4);
  Put<int32_t>(b, 4, 15);
  Put<int32_t>(b, 76, 1), Put<int32_t>(b, 80, 1), Put<int32_t>(b, 84, int32_t(names.size()));
  const size_t tag = 108 + 56;
  strcpy(reinterpret_cast<char*>(&b[tag]), tagName);
  const float values[12] = {tagX, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  memcpy(&b[tag + 64], values, sizeof(values));
  for (size_t i = 0; i < names.size(); ++i) {
  const size_t s = surfacesAt + 236 * i;
  memcpy(&b[s], "IDP3", 4);
  strcpy(reinterpret_cast<char*>(&b[s + 4]), names[i]);
  const int32_t fields[] = {1, 1, 3, 1, 176, 108, 188, 212, 236};  // frames .. end
  memcpy(&b[s + 72], fields, sizeof(fields));
  strcpy(reinterpret_cast<char*>(&b[s + 108]), "models/players/hero/band.tga");
  const int32_t tri[] = {0, 1, 2};
  memcpy(&b[s + 176], tri, sizeof(tri));
  const float st[] = {0, 0, 1, 0, 0, 1};
  memcpy(&b[s + 188], st, sizeof(st));
  const int16_t xyz[] = {64, 128, -64, 0, 0, 0, 0, 0, 64, 0, 0, 0};
  memcpy(&b[s + 212], xyz, sizeof(xyz));
  }
  return b;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

ObjectRecord* ConvertAndParse(const std::string& name) {
  uint8_t* block = nullptr;
  int32_t size = 0;
  if (!ApiConvertMd3File(name.c_str(), &block, &size)) return nullptr;
  ObjectRecord* object = nullptr;
  const bool parsed = ApiLoadKXMFromMemory(block, uint32_t(size), &object);
  ApiFreeConvertedMd3(block);
  return parsed ? object : nullptr;
}

std::vector<const FrameRecord*> MeshFrames(const ObjectRecord* object) {
  std::vector<const FrameRecord*> frames;
  for (const FrameRecord* f = object->RootFrame; f; f = f->Child)
    if (f->Mesh) frames.push_back(f);
  return frames;
}

// A folder of this process's own, removed at exit.
const fs::path& TestRoot() {
  static OwnTempFolder temp;
  return temp.Path();
}

fs::path ModelFolder(const char* name) {
  const fs::path folder = TestRoot() / "korvex_md3" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST(Md3Importer, SmallHeadGivesOneChainedSurface) {
  const fs::path folder = ModelFolder("hero");
  WriteFile(folder / "head.md3", SmallMd3());
  ObjectRecord* object = ConvertAndParse(folder.string() + ".md3");
  ASSERT_NE(object, nullptr);
  const auto frames = MeshFrames(object);
  ASSERT_EQ(frames.size(), 1u);
  const FrameRecord* f = frames[0];
  EXPECT_STREQ(f->Name, "h_head");
  EXPECT_NE(f->Child, nullptr);  // the chain ends with an empty frame
  const MeshRecord* mesh = f->Mesh;
  EXPECT_EQ(mesh->FVF, 0x152u);
  EXPECT_EQ(mesh->VertexCount, 3u);
  EXPECT_EQ(mesh->IndexCount, 3u);
  EXPECT_EQ(mesh->VertexFrameCount, 1u);
  // (64, 128, -64) in 1/64 units, z-up: file z becomes the engine's height.
  const float* v0 = reinterpret_cast<const float*>(mesh->Vertices);
  EXPECT_FLOAT_EQ(v0[0], 1.0f);
  EXPECT_FLOAT_EQ(v0[1], -1.0f);
  EXPECT_FLOAT_EQ(v0[2], 2.0f);
  EXPECT_EQ(mesh->Indices[1], 2);  // (a, b, c) is written as (a, c, b)
  ASSERT_EQ(mesh->TextureStageCount, 1u);
  EXPECT_EQ(std::string(mesh->TextureStages[0].Name), folder.string() + "/band.tga");
  // Nothing hangs on the head: its tag places nothing.
  EXPECT_FLOAT_EQ(f->FileMatrix._41, 0.0f);
  EXPECT_FLOAT_EQ(f->FileMatrix._11, 1.0f);
  ApiDeleteObjectRecord(object);
}

// Exporters leave the bytes of an older, longer name after a shader name's zero.
TEST(Md3Importer, ShaderNamesEndAtTheirFirstZero) {
  const fs::path folder = ModelFolder("leftover");
  std::vector<uint8_t> head = SmallMd3();
  const size_t shader = 108 + 56 + 112 + 108, end = strlen(reinterpret_cast<char*>(&head[shader]));
  memcpy(&head[shader + end + 1], "ng5+xa.tga", 10);
  WriteFile(folder / "head.md3", head);
  ObjectRecord* object = ConvertAndParse(folder.string() + ".md3");
  ASSERT_NE(object, nullptr);
  const auto frames = MeshFrames(object);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(std::string(frames[0]->Mesh->TextureStages[0].Name), folder.string() + "/band.tga");
  ApiDeleteObjectRecord(object);
}

TEST(Md3Importer, TheLastSurfaceOfEachPartCarriesTheTagTheNextPartHangsOn) {
  const fs::path folder = ModelFolder("parts");
  WriteFile(folder / "lower.md3", SmallMd3({"l_legs", "l_feet"}, 10, "tag_torso"));
  // The torso's first tag is not the head's: the head hangs on tag_head wherever it is listed.
  std::vector<uint8_t> upper = SmallMd3({"u_torso", "u_arm"}, 20, "tag_weapon");
  WriteFile(folder / "upper.md3", upper);
  WriteFile(folder / "head.md3", SmallMd3({"h_head"}, 30));
  ObjectRecord* object = ConvertAndParse(folder.string() + ".md3");
  ASSERT_NE(object, nullptr);
  auto frames = MeshFrames(object);
  ASSERT_EQ(frames.size(), 5u);
  // The tag (x, 2, 3) of z-up axes: engine translation (x, 3, 2).
  const float expected[5] = {0, 10, 0, 0, 0};  // upper has no tag_head
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(frames[i]->Name);
    EXPECT_FLOAT_EQ(frames[i]->FileMatrix._41, expected[i]);
    EXPECT_FLOAT_EQ(frames[i]->Mesh->VertexFrames[0].FileMatrix._41, expected[i]);
  }
  EXPECT_FLOAT_EQ(frames[1]->FileMatrix._42, 3.0f);
  EXPECT_FLOAT_EQ(frames[1]->FileMatrix._43, 2.0f);
  ApiDeleteObjectRecord(object);

  strcpy(reinterpret_cast<char*>(&upper[108 + 56]), "tag_head");
  WriteFile(folder / "upper.md3", upper);
  object = ConvertAndParse(folder.string() + ".md3");
  ASSERT_NE(object, nullptr);
  frames = MeshFrames(object);
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_FLOAT_EQ(frames[2]->FileMatrix._41, 0.0f);
  EXPECT_FLOAT_EQ(frames[3]->FileMatrix._41, 20.0f);
  ApiDeleteObjectRecord(object);

  // A second conversion holds only its own model.
  fs::remove(folder / "upper.md3");
  object = ConvertAndParse(folder.string() + ".md3");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(MeshFrames(object).size(), 3u);
  ApiDeleteObjectRecord(object);
}

TEST(Md3Importer, TruncatedOrCorruptPartContributesNothing) {
  const fs::path folder = ModelFolder("cut");
  WriteFile(folder / "lower.md3", SmallMd3({"l_legs"}, 10, "tag_torso"));
  const std::vector<uint8_t> whole = SmallMd3();
  auto surfacesWithHead = [&](const std::vector<uint8_t>& head) {
    WriteFile(folder / "head.md3", head);
    ObjectRecord* object = ConvertAndParse(folder.string() + ".md3");
    if (!object) return size_t(0);
    const size_t n = MeshFrames(object).size();
    ApiDeleteObjectRecord(object);
    return n;
  };
  for (size_t cut = 0; cut < whole.size(); ++cut)
    EXPECT_EQ(surfacesWithHead(std::vector<uint8_t>(whole.begin(), whole.begin() + cut)), 1u) << cut;
  const size_t surface = 108 + 56 + 112;
  const std::pair<size_t, int32_t> corruptions[] = {
      {surface + 176, 9},        // a triangle naming vertex 9 of 3
      {surface + 72, 0},         // vertices but no frame to take them from
      {surface + 72, 2},         // a surface of more frames than its file
      {surface + 80, 1 << 30},   // a vertex table far beyond the file
      {surface + 104, 0},        // a surface that does not move the read position on
      {surface + 104, 107},      // a surface that ends inside its own header
      {76, 1025},                // more frames than the format has
      {84, 33},                  // more surfaces than the format has
  };
  for (const auto& [at, value] : corruptions) {
    std::vector<uint8_t> bad = whole;
    Put<int32_t>(bad, at, value);
    EXPECT_EQ(surfacesWithHead(bad), 1u) << at;
  }
  // With no part left to read the folder is no model: the load is refused.
  fs::remove(folder / "lower.md3");
  EXPECT_EQ(ConvertAndParse(folder.string() + ".md3"), nullptr);
  EXPECT_EQ(ConvertAndParse((folder / "none.md3").string()), nullptr);
}

TEST(Md3Importer, RealPlayerModelMatchesItsHeaders) {
  const char* pk3 = "/usr/share/games/openarena/baseoa/pak0.pk3";
  if (!fs::exists(pk3) || std::system("command -v unzip >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no player model or no unzip";
  const fs::path root = TestRoot() / "korvex_md3_real";
  fs::remove_all(root);
  const std::string command = std::string("unzip -qq -o ") + pk3 + " 'models/players/sarge/*.md3' -d " + root.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const fs::path folder = root / "models/players/sarge";
  uint32_t surfaces = 0;
  std::vector<int32_t> frameCounts;
  for (const char* part : {"lower.md3", "upper.md3", "head.md3"}) {
    std::ifstream in(folder / part, std::ios::binary);
    int32_t header[27] = {};
    in.read(reinterpret_cast<char*>(header), sizeof(header));
    surfaces += uint32_t(header[21]);
    for (int32_t i = 0; i < header[21]; ++i) frameCounts.push_back(header[19]);
  }
  ObjectRecord* object = ConvertAndParse(folder.string() + ".md3");
  ASSERT_NE(object, nullptr);
  const auto frames = MeshFrames(object);
  ASSERT_EQ(frames.size(), surfaces);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i]->Mesh->VertexFrameCount, uint32_t(frameCounts[i])) << i;
    EXPECT_GT(frames[i]->Mesh->IndexCount, 0u);
  }
  ApiDeleteObjectRecord(object);
  fs::remove_all(root);
}

// ---- Players of the installed game archives ----------------------------------------------------

// An MD3 file read on its own terms: the header's offsets, frame 0's positions, the tags of
// frame 0 by name.
struct Md3FileFrame0 {
  struct Tag {
    float origin[3], axis[3][3];
  };
  std::vector<std::vector<float>> surfaces;  // per surface x, y, z of each vertex, file units
  std::map<std::string, Tag> tags;
};

bool ReadMd3Frame0(const std::vector<uint8_t>& b, Md3FileFrame0* out) {
  auto i32 = [&](size_t at) {
    int32_t v = 0;
    if (at + 4 <= b.size()) memcpy(&v, &b[at], 4);
    return v;
  };
  if (b.size() < 108 || memcmp(b.data(), "IDP3", 4) != 0) return false;
  const int32_t tags = i32(80), surfaces = i32(84), tagsAt = i32(96), surfacesAt = i32(100);
  for (int32_t t = 0; t < tags; ++t) {
    const size_t at = size_t(tagsAt) + 112 * size_t(t);
    if (at + 112 > b.size()) return false;
    Md3FileFrame0::Tag tag;
    memcpy(tag.origin, &b[at + 64], 12);
    memcpy(tag.axis, &b[at + 76], 36);
    out->tags[std::string(reinterpret_cast<const char*>(&b[at]), strnlen(reinterpret_cast<const char*>(&b[at]), 64))] = tag;
  }
  size_t at = size_t(surfacesAt);
  for (int32_t s = 0; s < surfaces; ++s) {
    const int32_t vertices = i32(at + 80), verticesAt = i32(at + 100), end = i32(at + 104);
    std::vector<float> xyz;
    for (int32_t v = 0; v < vertices; ++v) {
      const size_t p = at + size_t(verticesAt) + 8 * size_t(v);
      if (p + 6 > b.size()) return false;
      int16_t raw[3];
      memcpy(raw, &b[p], 6);
      for (int k = 0; k < 3; ++k) xyz.push_back(raw[k] / 64.0f);
    }
    out->surfaces.push_back(std::move(xyz));
    at += size_t(end);
  }
  return true;
}

// The point of a part carried by a tag, in the frame of the part that holds the tag.
void ApplyTag(const Md3FileFrame0::Tag& tag, float p[3]) {
  float q[3];
  for (int k = 0; k < 3; ++k)
    q[k] = tag.origin[k] + p[0] * tag.axis[0][k] + p[1] * tag.axis[1][k] + p[2] * tag.axis[2][k];
  memcpy(p, q, sizeof(q));
}

// Vertex heights as the object is drawn: each mesh under the product of the file matrices of the
// meshes before it in the chain.
std::vector<float> DrawnHeights(const ObjectRecord* object) {
  engine::objects::Matrix world{};
  for (int i = 0; i < 4; ++i) world.m[i][i] = 1;
  std::vector<float> heights;
  for (const FrameRecord* f : MeshFrames(object)) {
    const MeshRecord* mesh = f->Mesh;
    for (uint32_t v = 0; v < mesh->VertexCount; ++v) {
      const float* p = reinterpret_cast<const float*>(mesh->Vertices + size_t(v) * mesh->VertexSize);
      heights.push_back(p[0] * world.m[0][1] + p[1] * world.m[1][1] + p[2] * world.m[2][1] + world.m[3][1]);
    }
    engine::objects::Matrix next{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) next.m[r][c] += f->FileMatrix.m[r][k] * world.m[k][c];
    world = next;
  }
  return heights;
}

TEST(Md3Importer, EveryPlayerOfTheArchivesStandsUprightWithItsPartsJoined) {
  const fs::path archives = "/usr/share/games/openarena/baseoa";
  if (!fs::exists(archives / "pak0.pk3")) GTEST_SKIP() << "no game archives";
  OwnTempFolder temp;
  // Later archives replace the members of earlier ones, as the game reads them.
  std::vector<fs::path> pk3s;
  for (const auto& entry : fs::directory_iterator(archives))
    if (entry.path().extension() == ".pk3") pk3s.push_back(entry.path());
  std::sort(pk3s.begin(), pk3s.end());
  std::map<std::string, std::map<std::string, std::vector<uint8_t>>> players;
  for (const fs::path& pk3 : pk3s) {
    Pk3Members members(pk3.string());
    for (const std::string& name : members.Names()) {
      const std::string prefix = "models/players/";
      if (name.rfind(prefix, 0) != 0) continue;
      const size_t slash = name.find('/', prefix.size());
      if (slash == std::string::npos) continue;
      const std::string part = name.substr(slash + 1);
      if (part != "lower.md3" && part != "upper.md3" && part != "head.md3") continue;
      ASSERT_TRUE(members.Read(name, &players[name.substr(prefix.size(), slash - prefix.size())][part])) << name;
    }
  }
  int checked = 0;
  for (const auto& [player, parts] : players) {
    if (parts.size() != 3) continue;
    SCOPED_TRACE(player);
    const fs::path folder = temp.Path() / player;
    fs::create_directories(folder);
    Md3FileFrame0 file[3];
    const char* names[3] = {"lower.md3", "upper.md3", "head.md3"};
    for (int i = 0; i < 3; ++i) {
      WriteFile(folder / names[i], parts.at(names[i]));
      ASSERT_TRUE(ReadMd3Frame0(parts.at(names[i]), &file[i]));
    }
    ASSERT_TRUE(file[0].tags.count("tag_torso") && file[1].tags.count("tag_head"));
    // Legs as stored, the torso on the legs' tag_torso, the head on the torso's tag_head.
    std::vector<float> expected;
    for (int i = 0; i < 3; ++i)
      for (const std::vector<float>& surface : file[i].surfaces)
        for (size_t v = 0; v < surface.size(); v += 3) {
          float p[3] = {surface[v], surface[v + 1], surface[v + 2]};
          if (i == 2) ApplyTag(file[1].tags["tag_head"], p);
          if (i >= 1) ApplyTag(file[0].tags["tag_torso"], p);
          expected.push_back(p[2]);  // z is up in the files
        }
    ObjectRecord* object = ConvertAndParse(folder.string() + ".md3");
    ASSERT_NE(object, nullptr);
    const std::vector<float> heights = DrawnHeights(object);
    ApiDeleteObjectRecord(object);
    ASSERT_EQ(heights.size(), expected.size());
    const float shift = heights[0] - expected[0];
    size_t wrong = 0;
    for (size_t v = 0; v < heights.size(); ++v) wrong += std::fabs(heights[v] - expected[v] - shift) > 1e-3f;
    EXPECT_EQ(wrong, 0u) << "of " << heights.size() << " vertices";
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

}  // namespace
