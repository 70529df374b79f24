#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/importers/importer_api.h"
#include "engine/objects/mesh_records.h"
#include "engine/objects/object_api.h"

namespace {

namespace fs = std::filesystem;
using engine::objects::FrameRecord;
using engine::objects::MeshRecord;
using engine::objects::ObjectRecord;

template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) { memcpy(&b[at], &v, sizeof(T)); }

// One frame, one tag at (tagX, 2, 3) with identity axes, and one surface of one triangle per name.
std::vector<uint8_t> SmallMd3(std::vector<const char*> names = {"h_head"}, float tagX = 1) {
  const size_t surfacesAt = 108 + 56 + 112;
  std::vector<uint8_t> b(surfacesAt + 236 * names.size(), 0);
  memcpy(&b[0], "IDP3", 4);
  Put<int32_t>(b, 4, 15);
  Put<int32_t>(b, 76, 1), Put<int32_t>(b, 80, 1), Put<int32_t>(b, 84, int32_t(names.size()));
  const size_t tag = 108 + 56;
  strcpy(reinterpret_cast<char*>(&b[tag]), "tag_head");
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

fs::path ModelFolder(const char* name) {
  const fs::path folder = fs::temp_directory_path() / "korvex_md3" / name;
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
  const float* v0 = reinterpret_cast<const float*>(mesh->Vertices);
  EXPECT_FLOAT_EQ(v0[0], 1.0f);
  EXPECT_FLOAT_EQ(v0[1], 1.0f);
  EXPECT_FLOAT_EQ(v0[2], 2.0f);
  EXPECT_EQ(mesh->Indices[1], 2);  // (a, b, c) is written as (a, c, b)
  ASSERT_EQ(mesh->TextureStageCount, 1u);
  EXPECT_EQ(std::string(mesh->TextureStages[0].Name), folder.string() + "/band.tga");
  EXPECT_FLOAT_EQ(f->FileMatrix._41, 1.0f);
  EXPECT_FLOAT_EQ(f->FileMatrix._42, -3.0f);
  EXPECT_FLOAT_EQ(f->FileMatrix._43, 2.0f);
  ApiDeleteObjectRecord(object);
}

TEST(Md3Importer, OnlyTheLastSurfaceOfAPrefixKeepsItsTag) {
  const fs::path folder = ModelFolder("parts");
  WriteFile(folder / "lower.md3", SmallMd3({"l_legs"}, 10));
  WriteFile(folder / "upper.md3", SmallMd3({"u_torso", "u_arm"}, 20));
  WriteFile(folder / "head.md3", SmallMd3({"h_head"}, 30));
  ObjectRecord* object = ConvertAndParse(folder.string() + ".md3");
  ASSERT_NE(object, nullptr);
  const auto frames = MeshFrames(object);
  ASSERT_EQ(frames.size(), 4u);
  const float expected[4] = {10, 0, 20, 30};  // u_torso's matrices become the identity
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(frames[i]->FileMatrix._41, expected[i]) << frames[i]->Name;
    EXPECT_FLOAT_EQ(frames[i]->Mesh->VertexFrames[0].FileMatrix._41, expected[i]) << i;
  }
  ApiDeleteObjectRecord(object);
  // A second conversion holds only its own model.
  fs::remove(folder / "upper.md3");
  object = ConvertAndParse(folder.string() + ".md3");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(MeshFrames(object).size(), 2u);
  ApiDeleteObjectRecord(object);
}

TEST(Md3Importer, TruncatedOrCorruptPartContributesNothing) {
  const fs::path folder = ModelFolder("cut");
  const std::vector<uint8_t> whole = SmallMd3();
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    WriteFile(folder / "head.md3", std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
    ObjectRecord* object = ConvertAndParse(folder.string() + ".md3");
    ASSERT_NE(object, nullptr) << cut;
    EXPECT_TRUE(MeshFrames(object).empty()) << cut;
    ApiDeleteObjectRecord(object);
  }
  const size_t surface = 108 + 56 + 112;
  const std::pair<size_t, int32_t> corruptions[] = {
      {surface + 176, 9},        // a triangle naming vertex 9 of 3
      {surface + 72, 0},         // vertices but no frame to take them from
      {surface + 80, 1 << 30},   // a vertex table far beyond the file
      {surface + 104, 0},        // a surface that does not move the read position on
  };
  for (const auto& [at, value] : corruptions) {
    std::vector<uint8_t> bad = whole;
    Put<int32_t>(bad, at, value);
    WriteFile(folder / "head.md3", bad);
    ObjectRecord* object = ConvertAndParse(folder.string() + ".md3");
    ASSERT_NE(object, nullptr) << at;
    EXPECT_TRUE(MeshFrames(object).empty()) << at;
    ApiDeleteObjectRecord(object);
  }
}

TEST(Md3Importer, RealPlayerModelMatchesItsHeaders) {
  const char* pk3 = "/usr/share/games/openarena/baseoa/pak0.pk3";
  if (!fs::exists(pk3) || std::system("command -v unzip >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no player model or no unzip";
  const fs::path root = fs::temp_directory_path() / "korvex_md3_real";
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

}  // namespace
