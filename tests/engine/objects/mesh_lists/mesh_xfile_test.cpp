// Single meshes in .x files as mesh records: the triangle list a file becomes (unindexed when
// 16-bit indices cannot hold it), a record saved and loaded again in every layout the engine
// makes, an installed model saved and loaded again (held against the independent reader), and
// the refusals.
#include "engine/objects/mesh_lists/mesh_xfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/objects/files/model_files.h"
#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/meshes/mesh_declaration.h"
#include "platform/gfxutil/mesh.h"
#include "tests/engine/objects/engine_fixture.h"
#include "tests/engine/objects/object_test_support.h"
#include "tests/support/model_reader.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace fs = std::filesystem;

// Meshes are written to .x files and read back, and the record that returns is compared with the
// one that went out. This fixture covers hand-written text files, a plain save and load, and the
// refusals; the layout fixture further down runs on the full engine, because meshes with a vertex
// declaration need a device. Loading hands over a new record through a pointer, which the test
// frees with `FreeMesh`. On failure the pointer is left as it was.
class MeshXFile : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    folder = fs::temp_directory_path() / ("korvex_xfile_" + std::to_string(getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    ObjectModuleTest::TearDown();
    fs::remove_all(folder);
  }
  std::string Write(const char* name, const std::string& text) {
    const std::string path = (folder / name).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is handed to a loader.
    std::ofstream(path) << text;
    return path;
  }
  // A text mesh of `faces` triangles, all over the same three vertices.
  static std::string Triangles(int faces) {
    // Three vertices serve any number of faces, so a test can pick the index count without
    // changing the vertex count: 12 faces give 36 indices, 22000 give 66000.
    std::string text = "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;;\n";
    text += std::to_string(faces) + ";\n";
    for (int f = 0; f < faces; ++f) text += "3;0,1,2;,\n";
    return text + "; }\n";
  }
  fs::path folder;
};

TEST_F(MeshXFile, AFileOfTwelveTrianglesLoadsAsAnIndexedList) {
  MeshRecord* mesh = nullptr;
  ASSERT_TRUE(LoadMeshFromXFile(Write("twelve.x", Triangles(12)).c_str(), &mesh));
  ASSERT_NE(mesh, nullptr);
  // The text holds positions and nothing else, so no normals or texture coordinates appear in the
  // layout.
  EXPECT_EQ(mesh->FVF, platform::gfx::kFvfXyz);
  EXPECT_EQ(mesh->VertexCount, 3u);
  EXPECT_EQ(mesh->IndexCount, 36u);
  EXPECT_EQ(mesh->PrimitiveType, platform::gfx::kPtTriangleList);
  EXPECT_EQ(mesh->DrawPrimitiveCount, 12u);
  EXPECT_EQ(mesh->DrawVertexCount, mesh->VertexCount);
  EXPECT_TRUE(FreeMesh(mesh));
  // Freeing null counts as success, so callers can free a pointer that was never filled.
  EXPECT_TRUE(FreeMesh(nullptr));
}

TEST_F(MeshXFile, MoreIndicesThanSixteenBitsHoldGiveAPlainList) {
  MeshRecord* mesh = nullptr;
  ASSERT_TRUE(LoadMeshFromXFile(Write("big.x", Triangles(22000)).c_str(), &mesh));
  // 22000 * 3 = 66000 indices are past 65535, though the file has just three vertices. The loader
  // then writes out one vertex per index, which gives 66000 vertices and no index array.
  EXPECT_EQ(mesh->IndexCount, 0u);
  EXPECT_EQ(mesh->Indices, nullptr);
  EXPECT_EQ(mesh->VertexCount, 66000u);
  EXPECT_EQ(mesh->DrawPrimitiveCount, mesh->VertexCount / 3);
  FreeMesh(mesh);
}

TEST_F(MeshXFile, ASavedMeshLoadsWithTheSameFormatVerticesAndTriangles) {
  MeshRecord* box = NewMeshRecord();
  // Three different half sizes, so that swapped axes would show in the comparison.
  objects_test::MakeBoxMesh(box, 1, 2, 3);
  const std::string path = (folder / "box.x").string();
  ASSERT_TRUE(SaveMeshToXFile(path.c_str(), box));
  MeshRecord* loaded = nullptr;
  ASSERT_TRUE(LoadMeshFromXFile(path.c_str(), &loaded));
  EXPECT_EQ(loaded->FVF, box->FVF);
  EXPECT_EQ(loaded->VertexSize, box->VertexSize);
  ASSERT_EQ(loaded->VertexCount, box->VertexCount);
  ASSERT_EQ(loaded->IndexCount, box->IndexCount);
  // Compared byte by byte: the file format must not round the values or reorder the vertices.
  EXPECT_EQ(memcmp(loaded->Vertices, box->Vertices, box->VertexCount * box->VertexSize), 0);
  EXPECT_EQ(memcmp(loaded->Indices, box->Indices, box->IndexCount * 2), 0);
  // Freed here because the next load stores a new record in the same pointer.
  FreeMesh(loaded);

  // A strip is written as the triangles it draws.
  box->PrimitiveType = platform::gfx::kPtTriangleStrip;
  const std::string strip = (folder / "strip.x").string();
  ASSERT_TRUE(SaveMeshToXFile(strip.c_str(), box));
  ASSERT_TRUE(LoadMeshFromXFile(strip.c_str(), &loaded));
  // A strip of n indices draws n - 2 triangles, so 36 indices become 34 triangles and 102 list
  // indices. Triangles that name a vertex twice are counted as well.
  EXPECT_EQ(loaded->IndexCount, (box->IndexCount - 2) * 3);
  FreeMesh(loaded);
  FreeMesh(box);
}

TEST_F(MeshXFile, MissingBadAndOversizedMeshesAreRefused) {
  // A marker address that is compared but not read through. If a failed load wrote to the slot,
  // even a null, the comparison below would catch it.
  MeshRecord* kept = reinterpret_cast<MeshRecord*>(0x10);
  MeshRecord* slot = kept;
  EXPECT_FALSE(LoadMeshFromXFile((folder / "none.x").string().c_str(), &slot));
  // The text announces nine vertices and then ends without giving them.
  EXPECT_FALSE(LoadMeshFromXFile(Write("bad.x", "xof 0303txt 0032\nMesh { 9; }").c_str(), &slot));
  EXPECT_EQ(slot, kept);

  MeshRecord* huge = NewMeshRecord();
  // One vertex more than 65535, the most that saving accepts.
  ASSERT_TRUE(AllocateMeshForFVF(huge, platform::gfx::kFvfXyz, 65536, 0));
  EXPECT_FALSE(SaveMeshToXFile((folder / "huge.x").string().c_str(), huge));
  EXPECT_EQ(TakeError(), kErrorMeshTooLarge);
  // The size is checked before the file is created, so a refusal leaves nothing on disk.
  EXPECT_FALSE(fs::exists(folder / "huge.x"));
  FreeMesh(huge);

  // A path that cannot be written is reported, not taken for a save.
  MeshRecord* box = NewMeshRecord();
  objects_test::MakeBoxMesh(box, 1, 2, 3);
  // The parent folder does not exist, and saving does not create it.
  EXPECT_FALSE(SaveMeshToXFile((folder / "no folder" / "box.x").string().c_str(), box));
  EXPECT_EQ(TakeError(), kErrorFileCannotBeCreated);
  EXPECT_FALSE(SaveMeshToXFile(folder.string().c_str(), box));  // a folder, not a file
  EXPECT_EQ(TakeError(), kErrorFileCannotBeCreated);
  FreeMesh(box);
}

// Saving and loading in each layout, with the device a declaration object needs.
class MeshXFileLayouts : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder = fs::temp_directory_path() / ("korvex_xlayout_" + std::to_string(getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    EngineTest::TearDown();
    fs::remove_all(folder);
  }
  // Saved and loaded again: the loaded record, or null.
  MeshRecord* RoundTrip(const MeshRecord* mesh, const std::string& name) {
    // The tests use the same few names again and again, so each save overwrites the file of the
    // case before.
    const std::string path = (folder / name).string();
    MeshRecord* loaded = nullptr;
    // Null stands for a failure in either step, so callers check the result before they compare.
    // The returned record is theirs to free.
    if (!SaveMeshToXFile(path.c_str(), mesh) || !LoadMeshFromXFile(path.c_str(), &loaded)) return nullptr;
    return loaded;
  }
  // The same layout, vertex bytes and triangles.
  static void ExpectSameMesh(const MeshRecord* loaded, const MeshRecord* mesh) {
    gfx::VertexElement want[kMaxDeclarationElements], got[kMaxDeclarationElements];
    // The elements can be asked for whether a mesh uses an FVF code or its own declaration, so
    // both kinds are compared in one form.
    ASSERT_TRUE(MeshDeclarationElements(mesh, want));
    ASSERT_TRUE(MeshDeclarationElements(loaded, got));
    const uint32_t length = platform::gfxutil::GetDeclLength(want);
    // The lengths must match first, since the byte comparison below reads the same number of
    // elements from both arrays.
    ASSERT_EQ(platform::gfxutil::GetDeclLength(got), length);
    EXPECT_EQ(memcmp(got, want, length * sizeof(gfx::VertexElement)), 0);
    // FVF 0 means the layout is described by a declaration, and the loader must then have made the
    // device's object for it.
    if (loaded->FVF == 0) {
      EXPECT_NE(loaded->VertexDeclarationObject, nullptr);
    }
    // Sizes and counts are asserted before the bytes, so the two comparisons that follow stay
    // inside both meshes' arrays.
    ASSERT_EQ(loaded->VertexSize, mesh->VertexSize);
    ASSERT_EQ(loaded->VertexCount, mesh->VertexCount);
    ASSERT_EQ(loaded->IndexCount, mesh->IndexCount);
    EXPECT_EQ(memcmp(loaded->Vertices, mesh->Vertices, size_t(mesh->VertexCount) * mesh->VertexSize), 0);
    EXPECT_EQ(memcmp(loaded->Indices, mesh->Indices, size_t(mesh->IndexCount) * 2), 0);
  }
  fs::path folder;
};

// Eight vertices of a box's twelve triangles, every 4 bytes of every vertex a float of its own
// (normals of any length, colours of any bits), so a value that moves or rounds shows.
void FillBox(MeshRecord* mesh) {
  // All 36 indices are copied in, so the mesh must have been allocated with 8 vertices and 36
  // indices.
  static const uint16_t kBox[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  // Counts 4-byte words, not vertices: 8 vertices of 32 bytes give 64 values. Colours, packed
  // types and bone indices are filled with float bits too.
  for (uint32_t i = 0; i < mesh->VertexCount * mesh->VertexSize / 4; ++i) {
    // For i = 0 this is -5 + 1/3, about -4.667, and for i = 1 it is 0.37 - 5 + 0.25 = -4.38. The
    // fraction gives values with no short decimal form, so a save that loses digits is noticed.
    const float value = float(i) * 0.37f - 5.0f + 1.0f / float(i + 3);
    memcpy(mesh->Vertices + 4 * i, &value, 4);
  }
  memcpy(mesh->Indices, kBox, sizeof(kBox));
  mesh->PrimitiveType = gfx::kPtTriangleList;
  mesh->DrawVertexCount = 8;
  mesh->DrawPrimitiveCount = 12;
}

TEST_F(MeshXFileLayouts, EveryLayoutLoadsAgainWithTheSameFormatAndVertexValues) {
  using gfx::kFvfXyz;
  struct FvfCase {
    const char* name;
    uint32_t fvf;
  };
  // Chosen to reach the unusual parts of an FVF: texture sets with other than two values, the most
  // sets a code can hold, weights whose last slot holds four byte-sized indices, and transformed
  // positions. The set with 3, 1 and 4 values makes a vertex of 12 + 12 + 12 + 4 + 16 = 56 bytes.
  const FvfCase fvfs[] = {
      {"position only", kFvfXyz},
      {"normal and one texture pair", kFvfXyz | gfx::kFvfNormal | gfx::kFvfTex1},
      {"diffuse, specular, two pairs", kFvfXyz | gfx::kFvfDiffuse | gfx::kFvfSpecular | gfx::kFvfTex2},
      {"texture sets of 3, 1 and 4 values",
       kFvfXyz | gfx::kFvfNormal | gfx::kFvfTex3 | gfx::FvfTexCoordSize3(0) | gfx::FvfTexCoordSize1(1) |
           gfx::FvfTexCoordSize4(2)},
      {"eight texture sets", kFvfXyz | gfx::kFvfTex8},
      {"blend weights and indices", gfx::kFvfXyzB4 | gfx::kFvfLastBetaUByte4 | gfx::kFvfNormal | gfx::kFvfTex1},
      {"transformed with point size", gfx::kFvfXyzRhw | gfx::kFvfPSize | gfx::kFvfDiffuse | gfx::kFvfTex1},
  };
  for (const FvfCase& c : fvfs) {
    // Names the case in every failure below, including those raised inside the shared comparison.
    SCOPED_TRACE(c.name);
    MeshRecord* mesh = NewMeshRecord();
    ASSERT_TRUE(AllocateMeshForFVF(mesh, c.fvf, 8, 36));
    FillBox(mesh);
    MeshRecord* loaded = RoundTrip(mesh, "fvf.x");
    ASSERT_NE(loaded, nullptr);
    // The code itself must return, not just an equal layout: the texture sizes are part of its
    // bits.
    EXPECT_EQ(loaded->FVF, c.fvf);
    ExpectSameMesh(loaded, mesh);
    FreeMesh(loaded);
    FreeMesh(mesh);
  }

  // Declarations (FVF 0): what effects widen a mesh to, and elements no FVF code has.
  auto element = [](uint16_t offset, uint8_t type, uint8_t usage, uint8_t index) {
    // All elements are in stream 0 with the default method, so the cases list only what differs.
    return gfx::VertexElement{0, offset, type, 0, usage, index};
  };
  struct DeclarationCase {
    const char* name;
    std::vector<gfx::VertexElement> elements;
    uint32_t loadedFvf;  // a layout an FVF code lays out so comes back under that code
  };
  // The first two cannot be written as an FVF code, because of the tangents and binormals in one
  // and the packed types in the other, so they must load with FVF 0. The third is position, normal
  // and one texture pair, which a code can describe, so it comes back under that code although it
  // was saved from a declaration.
  const DeclarationCase declarations[] = {
      {"tangent frame and a four-value second set",
       {element(0, gfx::kDeclFloat3, gfx::kDeclUsagePosition, 0), element(12, gfx::kDeclFloat2, gfx::kDeclUsageTexCoord, 0),
        element(20, gfx::kDeclFloat3, gfx::kDeclUsageNormal, 0), element(32, gfx::kDeclFloat3, gfx::kDeclUsageTangent, 0),
        element(44, gfx::kDeclFloat3, gfx::kDeclUsageBinormal, 0), element(56, gfx::kDeclColor, gfx::kDeclUsageColor, 0),
        element(60, gfx::kDeclFloat4, gfx::kDeclUsageTexCoord, 1), gfx::kDeclEnd},
       0},
      {"packed types and bones",
       {element(0, gfx::kDeclFloat3, gfx::kDeclUsagePosition, 0), element(12, gfx::kDeclShort2, gfx::kDeclUsageTexCoord, 0),
        element(16, gfx::kDeclFloat16x4, gfx::kDeclUsageNormal, 0), element(24, gfx::kDeclUByte4, gfx::kDeclUsageBlendIndices, 0),
        element(28, gfx::kDeclFloat4, gfx::kDeclUsageBlendWeight, 0), gfx::kDeclEnd},
       0},
      {"a layout an FVF code has",
       {element(0, gfx::kDeclFloat3, gfx::kDeclUsagePosition, 0), element(12, gfx::kDeclFloat3, gfx::kDeclUsageNormal, 0),
        element(24, gfx::kDeclFloat2, gfx::kDeclUsageTexCoord, 0), gfx::kDeclEnd},
       kFvfXyz | gfx::kFvfNormal | gfx::kFvfTex1},
  };
  for (const DeclarationCase& c : declarations) {
    SCOPED_TRACE(c.name);
    MeshRecord* mesh = NewMeshRecord();
    // The vertex size is worked out from the elements of stream 0: 76, 44 and 32 bytes for the
    // three cases.
    ASSERT_TRUE(AllocateMeshForDeclaration(mesh, c.elements.data(),
                                           platform::gfxutil::GetDeclVertexSize(c.elements.data(), 0), 8, 36));
    FillBox(mesh);
    MeshRecord* loaded = RoundTrip(mesh, "declaration.x");
    ASSERT_NE(loaded, nullptr);
    // Checked apart from the layout comparison, which would accept an equal layout whether it came
    // as a code or as a declaration.
    EXPECT_EQ(loaded->FVF, c.loadedFvf);
    ExpectSameMesh(loaded, mesh);
    FreeMesh(loaded);
    FreeMesh(mesh);
  }

  // The engine's own widening for effects: normals, tangents, binormals and a colour added.
  MeshRecord* widened = NewMeshRecord();
  objects_test::MakeBoxMesh(widened, 1, 2, 3);
  RebuildMeshDeclaration(widened, true, true, true, true, false);
  // Tangents and binormals have no FVF bits, so the widened mesh must have moved over to a
  // declaration; otherwise this part would test nothing new.
  ASSERT_EQ(widened->FVF, 0u);
  MeshRecord* loaded = RoundTrip(widened, "widened.x");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->FVF, 0u);
  ExpectSameMesh(loaded, widened);
  FreeMesh(loaded);
  FreeMesh(widened);
}

// Installed models, test.x with a tangent frame in DeclData: each loads in its layout, and saved
// and loaded again it is the same. The independent reader counts our triangles in the saved
// file, and no fewer faces (it keeps polygons whole) in the original.
TEST_F(MeshXFileLayouts, InstalledModelsSavedAndLoadedAgainAreTheSame) {
  const fs::path models = "/usr/share/assimp/models/X";
  if (!fs::exists(models / "test.x")) GTEST_SKIP() << "no test models";
  // Empty when the tool is not installed. The comparison with the independent reader is then left
  // out, and the save and load checks still run.
  const std::string assimp = FindOnPath("assimp");
  int checked = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(models)) {
    std::string extension = entry.path().extension().string();
    // Lower-cased, so that files ending in .X are taken as well.
    for (char& c : extension) c = char(tolower(c));
    if (extension != ".x") continue;
    const std::string model = entry.path().string();
    SCOPED_TRACE(model);
    MeshRecord* mesh = nullptr;
    if (!LoadMeshFromXFile(model.c_str(), &mesh)) continue;  // a form the mesh reader refuses
    ++checked;
    if (entry.path().filename() == "test.x") {
      // The tangent frame in this file cannot be put into an FVF code.
      EXPECT_EQ(mesh->FVF, 0u);
      bool normal = false, uv = false, tangent = false, binormal = false;
      for (const gfx::VertexElement& e : mesh->Declaration) {
        // Stream 0xFF marks the end of a declaration; the entries after it are not part of the
        // layout.
        if (e.stream == 0xFF) break;
        normal |= e.usage == gfx::kDeclUsageNormal;
        uv |= e.usage == gfx::kDeclUsageTexCoord;
        tangent |= e.usage == gfx::kDeclUsageTangent;
        binormal |= e.usage == gfx::kDeclUsageBinormal;
      }
      EXPECT_TRUE(normal && uv && tangent && binormal);
    }
    const std::string saved = (folder / "saved.x").string();
    MeshRecord* loaded = nullptr;
    // Larger models are still loaded and counted, but saving would refuse them. `loaded` then
    // stays null, which skips the reader and is harmless to free.
    if (mesh->VertexCount <= 65535) {
      ASSERT_TRUE(SaveMeshToXFile(saved.c_str(), mesh));
      ASSERT_TRUE(LoadMeshFromXFile(saved.c_str(), &loaded));
      ExpectSameMesh(loaded, mesh);
    }
    if (loaded && !assimp.empty()) {
      const std::string original = FinishReader(StartReader(assimp, model));
      const std::string again = FinishReader(StartReader(assimp, saved));
      ASSERT_FALSE(again.empty()) << "the independent reader refused the saved file";
      // Plain lists have no indices, so there every three vertices make a triangle.
      const int64_t triangles = mesh->IndexCount ? mesh->IndexCount / 3 : mesh->VertexCount / 3;
      EXPECT_EQ(ReaderValue(again, "Faces:"), triangles);
      // The reader may refuse the original file, and then there is nothing to compare. Otherwise
      // its count may be lower than ours: a four-sided face counts once there and as two triangles
      // here.
      if (!original.empty()) {
        EXPECT_LE(ReaderValue(original, "Faces:"), triangles);
      }
    }
    std::printf("%s: FVF 0x%x, %u vertices, %u indices, saved %s\n", entry.path().filename().c_str(),
                mesh->FVF, mesh->VertexCount, mesh->IndexCount, loaded ? "and loaded again" : "not");
    FreeMesh(loaded);
    FreeMesh(mesh);
  }
  // Models that fail to load are passed over above, so a minimum is needed to keep the test from
  // passing with nothing checked.
  EXPECT_GE(checked, 3);
}

}  // namespace
