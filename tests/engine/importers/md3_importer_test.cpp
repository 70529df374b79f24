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
#include "md3_players.h"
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

// The frames of the chain that draw a surface (the joins of the parts hold meshes without
// vertices).
std::vector<const FrameRecord*> MeshFrames(const ObjectRecord* object) {
  std::vector<const FrameRecord*> frames;
  for (const FrameRecord* f = object->RootFrame; f; f = f->Child)
    if (f->Mesh && f->Mesh->VertexCount) frames.push_back(f);
  return frames;
}

std::vector<const FrameRecord*> ChainFrames(const ObjectRecord* object) {
  std::vector<const FrameRecord*> frames;
  for (const FrameRecord* f = object->RootFrame; f; f = f->Child) frames.push_back(f);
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

// Each part hangs on a frame of its own that follows the part it hangs from: the surfaces keep
// the identity, and the join holds the tag (for each frame of its part) that places everything
// after it in the chain.
TEST(Md3Importer, EachPartHangsOnAJoinFrameHoldingTheTagOfThePartBefore) {
  const fs::path folder = ModelFolder("parts");
  WriteFile(folder / "lower.md3", SmallMd3({"l_legs", "l_feet"}, 10, "tag_torso"));
  // The torso's first tag is not the head's: the head hangs on tag_head wherever it is listed.
  std::vector<uint8_t> upper = SmallMd3({"u_torso", "u_arm"}, 20, "tag_weapon");
  WriteFile(folder / "upper.md3", upper);
  WriteFile(folder / "head.md3", SmallMd3({"h_head"}, 30));
  auto names = [](const ObjectRecord* object) {
    std::string joined;
    for (const FrameRecord* f : ChainFrames(object)) joined += std::string(f->Name) + ",";
    return joined;
  };
  ObjectRecord* object = ConvertAndParse(folder.string() + ".md3");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(names(object), "l_legs,l_feet,tag_torso,u_torso,u_arm,h_head,,");  // upper has no tag_head
  for (const FrameRecord* f : MeshFrames(object)) {
    SCOPED_TRACE(f->Name);
    EXPECT_FLOAT_EQ(f->FileMatrix._41, 0.0f);
    EXPECT_FLOAT_EQ(f->Mesh->VertexFrames[0].FileMatrix._41, 0.0f);
    EXPECT_EQ(f->Mesh->AccumulateFileMatrix, 0);
  }
  const FrameRecord* join = ChainFrames(object)[2];
  ASSERT_NE(join->Mesh, nullptr);
  EXPECT_EQ(join->Mesh->VertexCount, 0u);
  EXPECT_EQ(join->Mesh->DrawPrimitiveCount, 0u);
  // The tag (x, 2, 3) of z-up axes: engine translation (x, 3, 2).
  EXPECT_FLOAT_EQ(join->FileMatrix._41, 10.0f);
  EXPECT_FLOAT_EQ(join->FileMatrix._42, 3.0f);
  EXPECT_FLOAT_EQ(join->FileMatrix._43, 2.0f);
  ApiDeleteObjectRecord(object);

  strcpy(reinterpret_cast<char*>(&upper[108 + 56]), "tag_head");
  WriteFile(folder / "upper.md3", upper);
  object = ConvertAndParse(folder.string() + ".md3");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(names(object), "l_legs,l_feet,tag_torso,u_torso,u_arm,tag_head,h_head,,");
  EXPECT_FLOAT_EQ(ChainFrames(object)[5]->FileMatrix._41, 20.0f);
  ApiDeleteObjectRecord(object);

  // A torso without surfaces leaves the head on both joins.
  std::vector<uint8_t> bare = upper;
  Put<int32_t>(bare, 84, 0);
  WriteFile(folder / "upper.md3", std::vector<uint8_t>(bare.begin(), bare.begin() + 108 + 56 + 112));
  object = ConvertAndParse(folder.string() + ".md3");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(names(object), "l_legs,l_feet,tag_torso,tag_head,h_head,,");
  ApiDeleteObjectRecord(object);

  // A second conversion holds only its own model.
  fs::remove(folder / "upper.md3");
  object = ConvertAndParse(folder.string() + ".md3");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(MeshFrames(object).size(), 3u);
  EXPECT_EQ(names(object), "l_legs,l_feet,tag_torso,h_head,,");
  ApiDeleteObjectRecord(object);
}

// The joins follow their part's frames: the tag of frame f is the join's vertex frame f.
TEST(Md3Importer, AJoinCarriesTheTagOfEveryFrameOfItsPart) {
  const fs::path folder = ModelFolder("moving");
  // Two frames of legs: the tag at x = 10 in frame 0 and x = 40 in frame 1.
  std::vector<uint8_t> lower = SmallMd3({"l_legs"}, 10, "tag_torso");
  const size_t tagAt = 108 + 56, surfaceAt = tagAt + 112;
  std::vector<uint8_t> two(lower.begin(), lower.begin() + 108);
  Put<int32_t>(two, 76, 2);
  two.insert(two.end(), 2 * 56, 0);
  two.insert(two.end(), lower.begin() + tagAt, lower.begin() + surfaceAt);
  two.insert(two.end(), lower.begin() + tagAt, lower.begin() + surfaceAt);
  Put<float>(two, 108 + 2 * 56 + 112 + 64, 40.0f);
  std::vector<uint8_t> surface(lower.begin() + surfaceAt, lower.end());
  Put<int32_t>(surface, 72, 2);
  const int16_t moved[] = {64, 128, -64, 0, 0, 0, 0, 0, 64, 0, 0, 0};
  surface.insert(surface.end(), reinterpret_cast<const uint8_t*>(moved), reinterpret_cast<const uint8_t*>(moved) + sizeof(moved));
  Put<int32_t>(surface, 104, int32_t(surface.size()));
  two.insert(two.end(), surface.begin(), surface.end());
  WriteFile(folder / "lower.md3", two);
  WriteFile(folder / "upper.md3", SmallMd3({"u_torso"}, 20));
  ObjectRecord* object = ConvertAndParse(folder.string() + ".md3");
  ASSERT_NE(object, nullptr);
  const auto chain = ChainFrames(object);
  ASSERT_GE(chain.size(), 3u);
  ASSERT_STREQ(chain[1]->Name, "tag_torso");
  const MeshRecord* join = chain[1]->Mesh;
  ASSERT_EQ(join->VertexFrameCount, 2u);
  EXPECT_FLOAT_EQ(join->VertexFrames[0].FileMatrix._41, 10.0f);
  EXPECT_FLOAT_EQ(join->VertexFrames[1].FileMatrix._41, 40.0f);
  EXPECT_FLOAT_EQ(chain[1]->FileMatrix._41, 10.0f);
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

using md3_players::ApplyTag;
using md3_players::Md3FileFrame0;
using md3_players::ReadMd3Frame0;

// Vertex heights as the object is drawn: each mesh under its frame's combined matrix, the
// product of its own file matrix and those of every frame above it in the chain.
std::vector<float> DrawnHeights(const ObjectRecord* object) {
  engine::objects::Matrix combined{};
  for (int i = 0; i < 4; ++i) combined.m[i][i] = 1;
  std::vector<float> heights;
  for (const FrameRecord* f : ChainFrames(object)) {
    engine::objects::Matrix next{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) next.m[r][c] += f->FileMatrix.m[r][k] * combined.m[k][c];
    combined = next;
    const MeshRecord* mesh = f->Mesh;
    for (uint32_t v = 0; mesh && v < mesh->VertexCount; ++v) {
      const float* p = reinterpret_cast<const float*>(mesh->Vertices + size_t(v) * mesh->VertexSize);
      heights.push_back(p[0] * combined.m[0][1] + p[1] * combined.m[1][1] + p[2] * combined.m[2][1] + combined.m[3][1]);
    }
  }
  return heights;
}

TEST(Md3Importer, EveryPlayerOfTheArchivesStandsUprightWithItsPartsJoined) {
  if (!fs::exists(fs::path(md3_players::kArchives) / "pak0.pk3")) GTEST_SKIP() << "no game archives";
  OwnTempFolder temp;
  const auto players = md3_players::ArchivePlayers();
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
