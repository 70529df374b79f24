/*
 * Builds 3DS files in memory from nested chunks and checks their conversion at two levels. TextOf
 * runs the reading passes and the animation writer directly and returns the .x text, which the
 * ThreeDsText tests compare piece by piece. The ThreeDsImporterTest fixture goes the whole way:
 * bytes are written to a file in a temporary folder, converted to a memory block, and parsed into
 * an ObjectRecord whose frame tree the helpers walk. Installed sample models add known mesh
 * counts, vertex counts and world boxes, and those tests skip when the samples are absent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/module_entries.h"
#include "engine/importers/importer_api.h"
#include "engine/importers/three_ds_internal.h"
#include "engine/objects/records/mesh_records.h"
#include "engine/objects/object_api.h"
#include "own_temp_folder.h"

namespace {

using engine::importers::three_ds::Keyframer3dsNode;
using engine::importers::three_ds::Read3dsPasses;
using engine::importers::three_ds::TextXBuffer;
using engine::importers::three_ds::WriteTextXAnimationSet;
using engine::objects::FrameRecord;
using engine::objects::MeshRecord;
using engine::objects::ObjectRecord;

// Only the address of this storage is used here: it gives the module function table a non-null
// device pointer without a graphics device being created.
alignas(64) unsigned char g_DeviceStandIn[64];
platform::gfx::Device* StandInDevice() {
  return reinterpret_cast<platform::gfx::Device*>(g_DeviceStandIn);
}

// A 3DS chunk: id, length (header included), payload.
struct Chunk {
  std::vector<uint8_t> bytes;
  // The length is written as zero to hold its place; Done fills it in once the payload is known.
  explicit Chunk(uint16_t id) { Word(id).Dword(0); }
  Chunk& Word(uint16_t v) { return Raw(&v, 2); }
  Chunk& Dword(uint32_t v) { return Raw(&v, 4); }
  Chunk& Float(float v) { return Raw(&v, 4); }
  Chunk& Byte(uint8_t v) { return Raw(&v, 1); }
  Chunk& Name(const std::string& s) { return Raw(s.c_str(), s.size() + 1); }
  Chunk& Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
    return *this;
  }
  // The child is copied in its finished form, so it must be complete by now: whatever is appended
  // to it later does not reach the parent.
  Chunk& Add(const Chunk& child) { return Raw(child.Done().data(), child.Done().size()); }
  // Patches the length into a copy, at offset 2 behind the id, so the chunk itself can still grow.
  // The six header bytes count: Chunk(0x0030).Word(40) gives a length of 8.
  std::vector<uint8_t> Done() const {
    std::vector<uint8_t> b = bytes;
    const uint32_t length = uint32_t(b.size());
    memcpy(&b[2], &length, 4);
    return b;
  }
};

// Takes a flat list of coordinates, three to a vertex, and derives the count from it: nine floats
// are written as a count of 3.
Chunk Vertices(std::initializer_list<float> xyz) {
  Chunk c(0x4110);
  c.Word(uint16_t(xyz.size() / 3));
  for (float f : xyz) c.Float(f);
  return c;
}

// One triangle over vertices 0, 1 and 2, followed by its flags word. The material group is a chunk
// nested after the face data and lists face 0; a null group leaves the face without a material.
Chunk OneFace(const char* group) {
  Chunk faces(0x4120);
  faces.Word(1).Word(0).Word(1).Word(2).Word(7);
  if (group) faces.Add(Chunk(0x4130).Name(group).Word(1).Word(0));
  return faces;
}

// Key k is placed at frame 10 * k, so two keys stand at frames 0 and 10. The number of floats per
// key is up to the caller: four for a rotation (angle, then axis), three for a position or a
// scale.
Chunk Track(uint16_t id, std::vector<std::vector<float>> keys) {
  Chunk c(id);
  for (int k = 0; k < 5; ++k) c.Word(0);
  c.Word(uint16_t(keys.size())).Word(0);
  for (size_t k = 0; k < keys.size(); ++k) {
    c.Word(uint16_t(10 * k)).Dword(0);
    for (float f : keys[k]) c.Float(f);
  }
  return c;
}

Chunk Node(const std::string& name, int16_t parent) {
  Chunk node(0xB002);
  Chunk header(0xB010);
  header.Name(name);
  // The dummy's header ends right after its name, so the reader also meets a node header without
  // the flag and parent words. A parent of -1 is stored as 0xFFFF.
  if (name != "$$$DUMMY") header.Word(0).Word(0).Word(uint16_t(parent));
  node.Add(header);
  return node;
}

// A material, a plain mesh object "123", a moved object with a long name, and their nodes.
std::vector<uint8_t> SmallScene(bool keyframer = true) {
  // The two colours are stored differently, one as bytes and one as floats, so that both forms are
  // read. The dash and digit in the material name and the space in the texture name are there to
  // be replaced: the text test expects steel_c and steel_tex.bmp.
  Chunk material(0xAFFF);
  material.Add(Chunk(0xA000).Name("steel-2"))
      .Add(Chunk(0xA020).Add(Chunk(0x0011).Byte(255).Byte(128).Byte(0)))
      .Add(Chunk(0xA030).Add(Chunk(0x0010).Float(0.25f).Float(0.5f).Float(0.75f)))
      .Add(Chunk(0xA040).Add(Chunk(0x0030).Word(40)))
      .Add(Chunk(0xA200).Add(Chunk(0x0030).Word(100)).Add(Chunk(0xA300).Name("steel tex.bmp")));
  Chunk plain(0x4000);
  plain.Name("123").Add(
      Chunk(0x4100)
          .Add(Vertices({1, 2, 3, 4, 5, 6, 7, 8, 10}))
          .Add(OneFace("steel-2"))
          .Add(Chunk(0x4140).Word(3).Float(0.5f).Float(0.25f).Float(0).Float(1).Float(1).Float(0)));
  Chunk moved(0x4000);
  Chunk matrix(0x4160);
  // Nine values of an identity rotation, then the translation (5, 6, 7). The object's first vertex
  // is also (5, 6, 7), so in the object's own space it must come out as the origin.
  for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 5.f, 6.f, 7.f}) matrix.Float(f);
  moved.Name("a long object name")
      .Add(Chunk(0x4100)
               .Add(Vertices({5, 6, 7, 6, 6, 7, 5, 7, 7}))
               .Add(OneFace(nullptr))
               .Add(matrix));
  Chunk editor(0x3D3D);
  editor.Add(material).Add(plain).Add(moved);
  Chunk main(0x4D4D);
  main.Add(editor);
  if (keyframer) {
    Chunk frames(0xB000);
    // A quarter turn for each key. Rotations add up from key to key, so the second key stands for
    // a half turn.
    const float half = float(M_PI / 2);
    // The last node is named as the long object name appears after cutting and replacing its
    // spaces, so its animation refers to a frame that is in the text.
    frames
        .Add(Node("123", -1)
                 .Add(Chunk(0xB013).Float(0).Float(0).Float(0))
                 .Add(Track(0xB021, {{half, 0, 0, 1}, {half, 0, 0, 1}}))
                 .Add(Track(0xB022, {{1, 1, 1}})))
        .Add(Node("$$$DUMMY", 0))
        .Add(Node("copy", -1).Add(Chunk(0xB011).Name("instance")))
        .Add(Node("a_long_obje", -1).Add(Track(0xB020, {{1, 2, 3}})));
    main.Add(frames);
  }
  return main.Done();
}

// The word "refused" stands for a failed read, which keeps it apart from a file that gives the
// header alone. The nodes are handed out only on success, so a caller's list is untouched after a
// refusal.
std::string TextOf(const std::vector<uint8_t>& file,
                   std::vector<Keyframer3dsNode>* nodes = nullptr) {
  TextXBuffer text;
  std::vector<Keyframer3dsNode> list;
  if (!Read3dsPasses(file, text, list)) return "refused";
  WriteTextXAnimationSet(text, list);
  if (nodes) *nodes = list;
  return text.Text();
}

// The stream is a temporary and closes before the path is returned, so the importer finds the
// complete file. An existing file of the same name is replaced.
std::string WriteTemp(const std::vector<uint8_t>& bytes, const std::string& name) {
  const auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path.string();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// The loop follows the siblings and the recursion follows the children, so a null frame counts as
// zero and ends both.
int CountMeshes(const FrameRecord* f) {
  int n = 0;
  for (; f; f = f->Sibling) n += (f->Mesh ? 1 : 0) + CountMeshes(f->Child);
  return n;
}
uint32_t CountVertices(const FrameRecord* f) {
  uint32_t n = 0;
  for (; f; f = f->Sibling) n += (f->Mesh ? f->Mesh->VertexCount : 0) + CountVertices(f->Child);
  return n;
}
// Searches depth first, a frame before its children and those before its next sibling, and returns
// the first match.
const FrameRecord* FindFrame(const FrameRecord* f, const char* name) {
  for (; f; f = f->Sibling) {
    if (strcmp(f->Name, name) == 0) return f;
    if (const FrameRecord* found = FindFrame(f->Child, name)) return found;
  }
  return nullptr;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ThreeDsText, ModelIsWrittenAsXTextWithTheAxesTurned) {
  std::vector<Keyframer3dsNode> nodes;
  const std::string text = TextOf(SmallScene(), &nodes);
  ASSERT_NE(text, "refused");
  // Searching backwards from position 0 can match only at the very start, so this is a test of the
  // prefix.
  EXPECT_EQ(text.rfind("xof 0302txt 0032\nHeader {\n1;\n0;\n1;\n}\n", 0), 0u);
  // Material names become .x names; byte colours are divided by 255.
  EXPECT_TRUE(Contains(text,
                       "Material steel_c {\n1.000000,0.501961,0.000000,1.000000;;\n"
                       "40.000000;\n0.250000,0.500000,0.750000;;\n"
                       "0.000000,0.000000,0.000000;;\nTextureFilename {\n"
                       "\"steel_tex.bmp\";\n}\n}\n"));
  // A name that reads as a positive number keeps it for the frame only.
  EXPECT_TRUE(Contains(text, "Frame 123 {\nMesh x123 {\n3;\n1.000000;3.000000;2.000000;,\n"));
  EXPECT_TRUE(Contains(text, "\n1;\n3;0,2,1;;\n"));  // the face's winding turns with the axes
  EXPECT_TRUE(Contains(text, "MeshMaterialList {\n1;\n1;\n0;;\n{steel_c}\n}\n"));
  EXPECT_TRUE(Contains(text, "MeshNormals  {\n3;\n"));
  // The second texture coordinate changes sign: 0.25 in the file is -0.25 in the text.
  EXPECT_TRUE(Contains(text, "MeshTextureCoords {\n3;\n0.500000;-0.250000;,\n"));
  // Only the first 11 characters of a long name; the matrix's translation turns too and the
  // vertices come back into the object's own space.
  EXPECT_TRUE(Contains(text,
                       "Frame a_long_obje {\nFrameTransformMatrix {\n"
                       "1.000000,0.000000,0.000000,0.000000,\n"
                       "0.000000,1.000000,0.000000,0.000000,\n"
                       "0.000000,0.000000,1.000000,0.000000,\n"
                       "5.000000,7.000000,6.000000,1.000000;;\n}\n"
                       "Mesh a_long_obje {\n3;\n0.000000;0.000000;0.000000;,\n"));
  // The plain mesh earlier in the text does have a material list, so the check is confined to the
  // stretch from the moved mesh to the first animation.
  const std::string moved = text.substr(text.find("Mesh a_long_obje"));
  EXPECT_FALSE(Contains(moved.substr(0, moved.find("Animation")), "MeshMaterialList"));

  // Keyframer: the dummy node is not animated, the instance node is dropped, a lone unit scale
  // key is left out, and rotations accumulate about the turned axis.
  EXPECT_TRUE(Contains(text,
                       "AnimationSet x3ds_animset_0 {\nAnimation x3ds_anim_0 {\n{123}\n"
                       "AnimationKey {\n0;\n2;\n0; 4; 0.707107, "));
  EXPECT_FALSE(Contains(text, "{$$$DUMMY}"));
  EXPECT_FALSE(Contains(text, "{copy}"));
  EXPECT_FALSE(Contains(text, "AnimationKey {\n1;"));
  EXPECT_TRUE(Contains(text,
                       "Animation x3ds_anim_1 {\n{a_long_obje}\nAnimationKey {\n2;\n1;\n"
                       "0; 3; 1.000000, 3.000000, 2.000000;;;\n}\n}\n}\n"));
  // Of the four nodes in the scene only the instance is missing from the list. The dummy is still
  // in it but is passed over in writing and uses up no number, which is why a_long_obje is
  // x3ds_anim_1.
  ASSERT_EQ(nodes.size(), 3u);
  ASSERT_EQ(nodes[0].Rotations.size(), 2u);
  // Two quarter turns make pi, and w is the cosine of half of that, 0. The file's z axis becomes
  // y, and its sign flips because exchanging two axes mirrors the space.
  EXPECT_NEAR(nodes[0].Rotations[1].Value[0], 0.0f, 1e-6);   // w: a half turn
  EXPECT_NEAR(nodes[0].Rotations[1].Value[2], -1.0f, 1e-6);  // about (0, -1, 0)

  EXPECT_FALSE(Contains(TextOf(SmallScene(false)), "AnimationSet"));
}

TEST(ThreeDsText, DamagedFilesAreRefusedAndOtherFilesGiveOnlyTheHeader) {
  const std::vector<uint8_t> whole = SmallScene();
  // The whole file is not among the cuts, as the loop ends before its size. Only the cuts at 0 and
  // 3 fall short of the six header bytes.
  for (size_t cut = 0; cut < whole.size(); cut += 3) {
    const std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
    const std::string text = TextOf(part);
    // Too short to hold the main chunk's header, the bytes are no 3DS file: the header alone.
    // Every longer cut leaves a chunk reaching past the end: refused.
    EXPECT_EQ(text, cut < 6 ? "xof 0302txt 0032\nHeader {\n1;\n0;\n1;\n}\n" : "refused") << cut;
  }
  // A face naming a missing vertex, a count larger than its chunk.
  Chunk main(0x4D4D), editor(0x3D3D), object(0x4000);
  Chunk faces(0x4120);
  // The object has three vertices, so 0 to 2 are valid and 9 points past them.
  faces.Word(1).Word(0).Word(1).Word(9).Word(0);
  object.Name("bad").Add(Chunk(0x4100).Add(Vertices({0, 0, 0, 1, 0, 0, 0, 1, 0})).Add(faces));
  EXPECT_EQ(TextOf(main.Add(editor.Add(object)).Done()), "refused");
  Chunk main2(0x4D4D), editor2(0x3D3D), object2(0x4000);
  Chunk vertices(0x4110);
  // 500 vertices would take 6000 bytes, but only one float follows the count.
  vertices.Word(500).Float(1);
  object2.Name("bad").Add(Chunk(0x4100).Add(vertices));
  EXPECT_EQ(TextOf(main2.Add(editor2.Add(object2)).Done()), "refused");
  // Not a 3DS file: the header alone.
  EXPECT_EQ(TextOf({'P', 'K', 3, 4, 0, 0, 0, 0}), "xof 0302txt 0032\nHeader {\n1;\n0;\n1;\n}\n");
}

// GoogleTest makes a new fixture for each test, so each starts with an empty folder. The member is
// built before SetUp and destroyed after TearDown, so TMPDIR points to that folder for the whole
// test.
class ThreeDsImporterTest : public ::testing::Test {
 protected:
  OwnTempFolder temp;  // made before any file is written
  void SetUp() override {
    g_ModuleFunctionTable.g_GetDirect3DDevice = StandInDevice;
    ApiRegisterModelImporters();
  }
  void TearDown() override { g_ModuleFunctionTable.g_GetDirect3DDevice = nullptr; }

  // The converted object as the object module parses it.
  ObjectRecord* Convert(const std::string& path) {
    // The converted block is freed whether or not it parses, and the tests read the object
    // afterwards, so the object must not point into the block. A failed conversion and a failed
    // parse both give null. A returned object belongs to the test, which hands it to
    // ApiDeleteObjectRecord.
    uint8_t* block = nullptr;
    int32_t size = 0;
    ApiSet3dsErrorHandler(nullptr);
    if (!ApiConvert3dsFile(path.c_str(), &block, &size)) return nullptr;
    ObjectRecord* object = nullptr;
    const bool parsed = ApiLoadKXMFromMemory(block, uint32_t(size), &object);
    ApiFreeConverted3ds(block);
    return parsed ? object : nullptr;
  }
};

TEST_F(ThreeDsImporterTest, SceneLoadsThroughTheXImporter) {
  ObjectRecord* object = Convert(WriteTemp(SmallScene(), "korvex_scene.3ds"));
  ASSERT_NE(object, nullptr);
  const FrameRecord* frame = FindFrame(object->RootFrame, "123");
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->Mesh, nullptr);
  // The first vertex is (1, 2, 3) in the file and arrives as (1, 3, 2). The cast relies on the
  // position being at the start of the vertex.
  const float* v0 = reinterpret_cast<const float*>(frame->Mesh->Vertices);
  EXPECT_EQ(v0[1], 3.0f);
  EXPECT_EQ(v0[2], 2.0f);
  EXPECT_EQ(frame->Mesh->TextureStageCount, 1u);
  EXPECT_STREQ(frame->Mesh->TextureStages[0].Name, "steel_tex.bmp");
  ASSERT_NE(object->AnimationSet, nullptr);
  // The rotation keys of node "123" stand at frames 0 and 10, which gives the length.
  EXPECT_EQ(object->AnimationSet->Length, 10);
  EXPECT_EQ(CountMeshes(object->RootFrame), 2);
  ApiDeleteObjectRecord(object);
}

// The .x text never passes through a shared file: another program's text there (as a second
// program converting at the same time would leave it) is neither read nor replaced.
TEST_F(ThreeDsImporterTest, TheTextIsNotReadFromOrWrittenToASharedFile) {
  namespace fs = std::filesystem;
  const fs::path folder = ApiGetTempFolder();
  const std::string other =
      "xof 0302txt 0032\nFrame other { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }\n";
  // The planted text is valid and has a frame of its own name, so reading it by mistake would show
  // up as a frame called "other" and not just as a failed load.
  std::ofstream(folder / "kxmtemp.x") << other;
  // Counted with the planted file already there, so an equal count at the end means the conversion
  // left no additional file in this folder.
  const auto before = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  ObjectRecord* object = Convert(WriteTemp(SmallScene(), "korvex_scene.3ds"));
  ASSERT_NE(object, nullptr);
  EXPECT_NE(FindFrame(object->RootFrame, "123"), nullptr);
  EXPECT_EQ(FindFrame(object->RootFrame, "other"), nullptr);
  ApiDeleteObjectRecord(object);
  std::ifstream in(folder / "kxmtemp.x");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), other);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), before);
}

TEST_F(ThreeDsImporterTest, AnUnnamedObjectGetsANameTheXTextCanCarry) {
  Chunk main(0x4D4D), editor(0x3D3D), object(0x4000);
  object.Name("").Add(
      Chunk(0x4100).Add(Vertices({0, 0, 0, 1, 0, 0, 0, 1, 0})).Add(OneFace(nullptr)));
  ObjectRecord* loaded =
      Convert(WriteTemp(main.Add(editor.Add(object)).Done(), "korvex_unnamed.3ds"));
  ASSERT_NE(loaded, nullptr);
  // The expected name has 11 characters, the same length to which long object names are cut.
  EXPECT_NE(FindFrame(loaded->RootFrame, "Default_nam"), nullptr);
  ApiDeleteObjectRecord(loaded);
}

// The faces of a 3DS object are counted in 16 bits, but 16-bit indices hold only 21,845 of
// them: an object of more loads whole, drawn unindexed.
TEST_F(ThreeDsImporterTest, AnObjectOfMoreFacesThanSixteenBitIndicesHoldLoads) {
  // 65,535 / 3 = 21,845 triangles fit one mesh, so at least 8,155 of these faces have to go into
  // another.
  const uint16_t faceCount = 30000;
  Chunk vertices(0x4110);
  vertices.Word(4);
  for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f}) vertices.Float(f);
  Chunk faces(0x4120);
  faces.Word(faceCount);
  // The faces alternate between (0, 1, 2) and (0, 3, 2), so however they are divided, no mesh
  // needs more than the four vertices.
  for (uint16_t f = 0; f < faceCount; ++f) faces.Word(0).Word(f % 2 ? 3 : 1).Word(2).Word(7);
  Chunk main(0x4D4D), editor(0x3D3D), object(0x4000);
  object.Name("big").Add(Chunk(0x4100).Add(vertices).Add(faces));
  ObjectRecord* loaded = Convert(WriteTemp(main.Add(editor.Add(object)).Done(), "korvex_big.3ds"));
  ASSERT_NE(loaded, nullptr);
  const FrameRecord* frame = FindFrame(loaded->RootFrame, "big");
  ASSERT_TRUE(frame && frame->Mesh);
  // 16-bit indices hold 21,845 triangles: the object's faces are shared by a mesh in its frame
  // and one in a frame below it, each indexing the four vertices it uses.
  uint32_t triangles = 0;
  int meshes = 0;
  // Should the frame have no child, the null pointer is caught by the assertion at the top of the
  // loop before anything is read through it.
  for (const FrameRecord* f : {frame, static_cast<const FrameRecord*>(frame->Child)}) {
    ASSERT_TRUE(f && f->Mesh);
    ++meshes;
    EXPECT_NE(f->Mesh->Indices, nullptr);
    EXPECT_EQ(f->Mesh->IndexCount, 3 * f->Mesh->DrawPrimitiveCount);
    EXPECT_LE(f->Mesh->VertexCount, 4u);
    triangles += f->Mesh->DrawPrimitiveCount;
  }
  EXPECT_EQ(meshes, 2);
  EXPECT_EQ(triangles, faceCount);
  // Counts over the whole tree, so a third mesh hidden deeper or beside the frame would fail here.
  EXPECT_EQ(CountMeshes(loaded->RootFrame), 2);
  ApiDeleteObjectRecord(loaded);
}

TEST_F(ThreeDsImporterTest, RealFilesAndTheirCuts) {
  struct Case {
    const char* file;
    int meshes;
    uint32_t vertices;
  };
  const Case cases[] = {
      {"RotatingCube.3DS", 1, 26},
      {"CameraRollAnimWithChildObject.3ds", 2, 52},
      {"cube_with_diffuse_texture.3DS", 1, 32},
      {"cubes_with_alpha.3DS", 5, 130},
      {"fels.3ds", 1, 386},
      {"test1.3ds", 9, 288},
  };
  const std::string folder = "/usr/share/assimp/models/3DS/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Skipping leaves the whole test, including the cuts below, which need one of the same sample
    // files.
    if (!std::filesystem::exists(folder + c.file)) GTEST_SKIP() << "no test models";
    const std::vector<uint8_t> bytes = ReadBytes(folder + c.file);
    ObjectRecord* object = Convert(WriteTemp(bytes, std::string("korvex_") + c.file));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(CountMeshes(object->RootFrame), c.meshes);
    EXPECT_EQ(CountVertices(object->RootFrame), c.vertices);
    ApiDeleteObjectRecord(object);
  }
  const std::vector<uint8_t> cube = ReadBytes(folder + "RotatingCube.3DS");
  // The step grows with the file, so there are at most 60 conversions: a file of 6,000 bytes is
  // cut every 101. Even the cut at 0 must give no object here, although TextOf returns a bare
  // header for so short a file.
  for (size_t cut = 0; cut < cube.size(); cut += 1 + cube.size() / 60) {
    const std::vector<uint8_t> part(cube.begin(), cube.begin() + long(cut));
    EXPECT_EQ(Convert(WriteTemp(part, "korvex_cut.3ds")), nullptr) << cut;
  }
  const std::vector<uint8_t> empty;
  EXPECT_EQ(Convert(WriteTemp(empty, "korvex_empty.3ds")), nullptr);
  EXPECT_EQ(Convert("/no/such/model.3ds"), nullptr);
}

}  // namespace

namespace {

// The world-space box of every mesh vertex, through the frames' file matrices.
void WorldBox(const FrameRecord* f, const platform::gfx::Matrix& parent, float box[6]) {
  for (; f; f = f->Sibling) {
    // Must start at zero, because the product is summed into it.
    platform::gfx::Matrix world{};
    // Vectors are rows here, so the frame's own matrix stands on the left of its parent's and the
    // translation is in row 3. Exchanging the factors would give wrong places as soon as a parent
    // rotates or scales.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) world.m[r][c] += f->FileMatrix.m[r][k] * parent.m[k][c];
    if (const MeshRecord* mesh = f->Mesh) {
      for (uint32_t i = 0; i < mesh->VertexCount; ++i) {
        // Vertices are stepped over by the mesh's own size in bytes; only the three position
        // floats at the start are read.
        const float* v =
            reinterpret_cast<const float*>(mesh->Vertices + size_t(i) * mesh->VertexSize);
        for (int c = 0; c < 3; ++c) {
          const float w =
              v[0] * world.m[0][c] + v[1] * world.m[1][c] + v[2] * world.m[2][c] + world.m[3][c];
          box[c] = std::min(box[c], w);
          box[3 + c] = std::max(box[3 + c], w);
        }
      }
    }
    // Children get this frame's world matrix, while the loop goes on to the siblings with the
    // parent's.
    WorldBox(f->Child, world, box);
  }
}

// The frames' matrices put every vertex back where the file had it: the boxes below are the
// files' own vertex boxes, y and z exchanged.
TEST_F(ThreeDsImporterTest, FramesPutTheVerticesBackInTheirWorldPlaces) {
  struct Case {
    const char* file;
    float box[6];
  };
  // Each box holds the smallest x, y and z, then the largest.
  const Case cases[] = {
      {"test1.3ds", {-10.343208f, -10.155074f, -0.194162f, 9.850850f, 10.247582f, 10.230272f}},
      {"CameraRollAnimWithChildObject.3ds",
       {-54.889870f, 0.0f, -97.417114f, 45.868946f, 38.746437f, 23.076923f}},
      {"cubes_with_alpha.3DS",
       {-856.310974f, -268.159119f, -55.100883f, 98.810463f, 248.437958f, 1227.140869f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = std::string("/usr/share/assimp/models/3DS/") + c.file;
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no test models";
    ObjectRecord* object = Convert(WriteTemp(ReadBytes(source), std::string("korvex_") + c.file));
    ASSERT_NE(object, nullptr);
    platform::gfx::Matrix identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1;
    // The box starts inside out, so the first vertex sets both ends. A tree without vertices would
    // leave it so and fail the comparison.
    float box[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    WorldBox(object->RootFrame, identity, box);
    // The tolerance grows with the value, as float rounding does: 0.001 at 0, about 1.2 at 1227.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(box[k], c.box[k], 1e-3f * (1 + std::fabs(c.box[k])));
    ApiDeleteObjectRecord(object);
  }
}

}  // namespace
