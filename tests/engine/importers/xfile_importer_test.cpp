#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/core/module_entries.h"
#include "engine/importers/importer_api.h"
#include "engine/importers/xfile_importer_internal.h"
#include "engine/objects/animation/frame_animation.h"
#include "engine/objects/animation/object_frames.h"
#include "engine/objects/object_api.h"
#include "engine/objects/records/mesh_records.h"
#include "own_temp_folder.h"
#include "tests/support/model_reader.h"

namespace {

using engine::importers::xfile::g_XImport;
using engine::objects::AnimationRecord;
using engine::objects::FrameRecord;
using engine::objects::MeshRecord;
using engine::objects::ObjectRecord;

const char* kModels = "/usr/share/assimp/models/X/";

// The importer only asks whether a device exists; it never draws through it.
alignas(64) unsigned char g_DeviceStandIn[64];
platform::gfx::Device* StandInDevice() {
  return reinterpret_cast<platform::gfx::Device*>(g_DeviceStandIn);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::string WriteTemp(const std::string& bytes, const char* name) {
  const auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  return path.string();
}

class XImporterTest : public ::testing::Test {
 protected:
  OwnTempFolder temp;  // made before any file is written
  void SetUp() override { g_ModuleFunctionTable.g_GetDirect3DDevice = StandInDevice; }
  void TearDown() override {
    ApiFreeConvertedX(block);
    g_ModuleFunctionTable.g_GetDirect3DDevice = nullptr;
  }

  // Converts the text as a file; the built object stays in the importer until TearDown.
  bool Convert(const std::string& text) { return ConvertFile(WriteTemp(text, "korvex_ximp.x")); }
  bool ConvertFile(const std::string& path) {
    ApiFreeConvertedX(block);
    block = nullptr;
    return ApiConvertXFile(path.c_str(), &block, &size);
  }
  ObjectRecord* Object() const { return g_XImport.Object; }
  FrameRecord* Root() const { return g_XImport.Object->RootFrame; }

  uint8_t* block = nullptr;
  int32_t size = 0;
};

// The file layer takes absolute names inside the program's own folders: models are copied
// into the temporary folder first.
std::string CopyToTemp(const std::string& source) {
  const std::vector<uint8_t> bytes = ReadBytes(source);
  return WriteTemp(std::string(bytes.begin(), bytes.end()),
                   ("korvex_" + std::filesystem::path(source).filename().string()).c_str());
}

std::string XText(const std::string& body) { return "xof 0303txt 0032\n" + body; }

const char* kTriangle = "Mesh tri { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n";

int CountFrames(const FrameRecord* f) {
  int n = 0;
  for (; f; f = f->Sibling) n += 1 + CountFrames(f->Child);
  return n;
}
int CountMeshes(const FrameRecord* f) {
  int n = 0;
  for (; f; f = f->Sibling) n += (f->Mesh ? 1 : 0) + CountMeshes(f->Child);
  return n;
}
int CountSets(const ObjectRecord* object) {
  int n = 0;
  for (auto* set = object->AnimationSet; set; set = set->Next) ++n;
  return n;
}
int CountBones(const FrameRecord* f) {
  int n = 0;
  for (; f; f = f->Sibling) n += (f->Mesh ? int(f->Mesh->BoneCount) : 0) + CountBones(f->Child);
  return n;
}
uint64_t CountVertices(const FrameRecord* f) {
  uint64_t n = 0;
  for (; f; f = f->Sibling) n += (f->Mesh ? f->Mesh->VertexCount : 0) + CountVertices(f->Child);
  return n;
}

// ---- File walk and frames -------------------------------------------------------------------

TEST_F(XImporterTest, FramesNestInReverseFileOrderAndMeshesFindTheirFrames) {
  ASSERT_TRUE(
      Convert(XText(std::string(kTriangle) +
                    "Frame A { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1;; }"
                    "  Mesh m1 { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }"
                    "  Mesh m2 { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }\n"
                    "Frame B { Frame { } }\n")));
  ASSERT_NE(size, 0);
  FrameRecord* root = Root();
  ASSERT_NE(root->Mesh, nullptr);  // the top-level mesh belongs to the root
  ASSERT_NE(root->Child, nullptr);
  EXPECT_STREQ(root->Child->Name, "B");
  ASSERT_NE(root->Child->Sibling, nullptr);
  FrameRecord* a = root->Child->Sibling;
  EXPECT_STREQ(a->Name, "A");
  EXPECT_EQ(a->FileMatrix.m[3][1], 6.0f);
  ASSERT_NE(a->Mesh, nullptr);  // the first mesh; the second gets a child frame of its name
  ASSERT_NE(a->Child, nullptr);
  EXPECT_STREQ(a->Child->Name, "m2");
  EXPECT_NE(a->Child->Mesh, nullptr);
  ASSERT_NE(root->Child->Child, nullptr);
  EXPECT_STREQ(root->Child->Child->Name, "$NoName$");
  // The block is a native object the object module reads back.
  ObjectRecord* parsed = nullptr;
  ASSERT_TRUE(ApiLoadKXMFromMemory(block, uint32_t(size), &parsed));
  EXPECT_EQ(CountMeshes(parsed->RootFrame), 3);
  ApiDeleteObjectRecord(parsed);
}

TEST_F(XImporterTest, AnimationsBindToTheFramesTheyNameAndKeepTheirKeys) {
  ASSERT_TRUE(
      Convert(XText("Frame Bip01 { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }\n"
                    "AnimationSet walk {\n"
                    " Animation ignored { {Bip01}\n"
                    "  AnimationOptions { 1; 0; }\n"
                    "  AnimationKey { 0; 2; 0; 4; 0.7, 0.1, 0.2, 0.3;;, 30; 4; 1, 0, 0, 0;;; }\n"
                    "  AnimationKey { 2; 1; 12; 3; 1, 2, 3;;; }\n"
                    "  AnimationKey { 4; 3;\n"
                    "   0; 16; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;;,\n"
                    "   10; 16; 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,20,30,1;;,\n"
                    "   10; 16; 1,0,0,0, 0,1,0,0, 0,0,1,0, 11,20,30,1;;; }\n"
                    "  AnimationKey { 9; 1; 0; 1; 5;;; }\n"
                    " }\n"
                    "}\n")));
  auto* set = Object()->AnimationSet;
  ASSERT_NE(set, nullptr);
  EXPECT_STREQ(set->Name, "walk");
  EXPECT_EQ(set->Length, 30);
  AnimationRecord* a = set->Animations;
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->Name, "Bip01");
  EXPECT_EQ(a->LinearPositions, 0);
  ASSERT_EQ(a->RotationKeyCount, 2);
  EXPECT_FLOAT_EQ(a->RotationKeys[0].Value.x, -0.1f);
  EXPECT_FLOAT_EQ(a->RotationKeys[0].Value.y, -0.2f);
  EXPECT_FLOAT_EQ(a->RotationKeys[0].Value.z, -0.3f);
  EXPECT_FLOAT_EQ(a->RotationKeys[0].Value.w, 0.7f);
  EXPECT_EQ(a->RotationKeys[1].Time, 30u);
  ASSERT_EQ(a->PositionKeyCount, 1);
  EXPECT_EQ(a->PositionKeys[0].Time, 12u);
  EXPECT_EQ(a->PositionKeys[0].Value.z, 3.0f);
  ASSERT_EQ(a->MatrixKeyCount, 3);
  EXPECT_FLOAT_EQ(a->MatrixKeys[0].Delta.m[3][0], 1.0f);  // 10 over 10 frames
  EXPECT_FLOAT_EQ(a->MatrixKeys[0].Delta.m[3][1], 2.0f);
  EXPECT_FLOAT_EQ(a->MatrixKeys[1].Delta.m[3][0], 1.0f);  // same time: the whole change
  EXPECT_EQ(a->ScaleKeyCount, 0);                         // key type 9 is not played
}

// Each set goes to the front of the object's list and the native block keeps the first: a
// model of several sets plays the file's last one.
TEST_F(XImporterTest, OfSeveralAnimationSetsTheFilesLastIsPlayed) {
  ApiRegisterModelImporters();
  const std::string text = XText("Frame Bip01 { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }\n"
                                 "AnimationSet run { Animation { {Bip01} AnimationKey { 2; 1; "
                                 "40; 3; 1, 2, 3;;; } } }\n"
                                 "AnimationSet bind { Animation { {Bip01} AnimationKey { 2; 1; "
                                 "0; 3; 0, 0, 0;;; } } }\n");
  ASSERT_TRUE(Convert(text));
  ASSERT_EQ(CountSets(Object()), 2);
  EXPECT_STREQ(Object()->AnimationSet->Name, "bind");
  EXPECT_STREQ(Object()->AnimationSet->Next->Name, "run");

  std::vector<std::pair<std::string, std::string>> files = {{text, "korvex_sets.x"}};
  const std::string real = std::string(kModels) + "Testwuson.X";
  if (std::filesystem::exists(real)) {
    const std::vector<uint8_t> bytes = ReadBytes(real);
    files.emplace_back(std::string(bytes.begin(), bytes.end()), "korvex_wuson.x");
  }
  for (const auto& [bytes, name] : files) {
    SCOPED_TRACE(name);
    std::string last;  // the file's own last set, read from its text
    const std::regex set("AnimationSet\\s+([A-Za-z_0-9]+)\\s*\\{");
    for (std::sregex_iterator m(bytes.begin(), bytes.end(), set), end; m != end; ++m) last = (*m)[1];
    ObjectRecord* object = nullptr;
    ASSERT_TRUE(ApiLoadModelFile(WriteTemp(bytes, name.c_str()).c_str(), &object));
    ASSERT_TRUE(object && object->AnimationSet);
    EXPECT_EQ(object->AnimationSet->Name, last);
    EXPECT_EQ(object->AnimationSet->Next, nullptr);
    ApiDeleteObjectRecord(object);
  }
}

TEST_F(XImporterTest, FilesWithoutMeshesOrWithBadDataAreRefused) {
  const std::string bad[] = {
      XText("AnimationSet s { Animation a { AnimationKey { 2; 1; 0; 3; 1,2,3;;; } } }\n"),
      XText("Frame A { }\n"),
      XText("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,3;; }\n"),  // vertex 3 of 3
      XText("Mesh { 4; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n"),  // 4 claimed
      XText("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; \n"),   // unclosed
      XText("Frame A { FrameTransformMatrix { 1,0,0; } " + std::string(kTriangle) + "}"),
      XText(std::string(kTriangle) +
            "AnimationSet s { Animation a { AnimationKey { 0; 5; 0; 4; 1,0,0,0;;; } } }"),
      XText("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; "
            "MeshVertexColors { 1; 7; 1;1;1;1;; } }\n"),  // colour for vertex 7
      XText("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; "
            "XSkinMeshHeader { 1; 1; 1; } SkinWeights { \"b\"; 1; 9; 1.0; "
            "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }\n"),  // weight for vertex 9
      "xof 0303bzip0032 not compressed data",
      "",
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Convert(text));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(Object(), nullptr);  // released
  }
  g_ModuleFunctionTable.g_GetDirect3DDevice = nullptr;
  EXPECT_FALSE(Convert(XText(kTriangle)));  // no device
  EXPECT_FALSE(ConvertFile("/no/such/model.x"));
}

TEST_F(XImporterTest, ReferencesThatLoopBackOrFanOutAreStoppedNotFollowedForever) {
  EXPECT_FALSE(Convert(XText("Frame A { " + std::string(kTriangle) + " {A} }\n")));
  EXPECT_EQ(Object(), nullptr);
  // Each frame holds its predecessor twice: 2^40 copies if every reference were followed.
  std::string text = std::string(kTriangle) + "Frame F0 { }\n";
  for (int i = 1; i <= 40; ++i)
    text += "Frame F" + std::to_string(i) + " { {F" + std::to_string(i - 1) + "} {F" +
            std::to_string(i - 1) + "} }\n";
  EXPECT_FALSE(Convert(XText(text)));
}

// Skeletons nest a frame per bone, and a textured mesh adds three levels: a chain of a thousand
// bones loads whole; nesting past the parser's limit is refused, not followed down the stack.
TEST_F(XImporterTest, DeepBoneChainsLoadAndDeeperNestingIsRefused) {
  auto chain = [](int bones) {
    std::string text;
    for (int i = 0; i < bones; ++i) text += "Frame b" + std::to_string(i) + " {\n";
    text += "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; "
            "Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"deep.png\"; } } } }\n";
    for (int i = 0; i < bones; ++i) text += "}\n";
    return XText(text);
  };
  for (const int bones : {61, 100, 1000}) {
    SCOPED_TRACE(bones);
    ASSERT_TRUE(Convert(chain(bones)));
    EXPECT_EQ(CountFrames(Root()), bones + 1);
    const FrameRecord* f = Root();
    while (f->Child) f = f->Child;
    EXPECT_STREQ(f->Name, ("b" + std::to_string(bones - 1)).c_str());
    ASSERT_NE(f->Mesh, nullptr);
    EXPECT_STREQ(f->Mesh->TextureStages[0].Name, "deep.png");
    ObjectRecord* parsed = nullptr;
    ASSERT_TRUE(ApiLoadKXMFromMemory(block, uint32_t(size), &parsed));
    EXPECT_EQ(CountMeshes(parsed->RootFrame), 1);
    ApiDeleteObjectRecord(parsed);
  }
  EXPECT_FALSE(Convert(chain(5000)));
  EXPECT_EQ(Object(), nullptr);
}

// ---- Meshes, materials, skin ----------------------------------------------------------------

const char* kTwoQuads =
    "Mesh quads { 6; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 2;0;0;, 2;1;0;;\n"
    " 2; 4;0,1,2,3;, 4;1,4,5,2;;\n";

TEST_F(XImporterTest, FacesFanIntoTrianglesGroupedByMaterial) {
  ASSERT_TRUE(Convert(XText(std::string(kTwoQuads) +
                            " MeshMaterialList { 2; 2; 1, 0;;\n"
                            "  Material red { 1;0;0;1;; 8; 0.5;0.5;0.5;; 0;0;0;; "
                            "TextureFilename { \"red.png\"; } }\n"
                            "  {green} }\n}\n"
                            "Material green { 0;1;0;0.5;; 2; 0;0;0;; 0.1;0.2;0.3;; }\n")));
  MeshRecord* mesh = Root()->Mesh;
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->FVF, 0x112u);
  EXPECT_EQ(mesh->VertexSize, 32u);
  EXPECT_EQ(mesh->VertexCount, 6u);
  ASSERT_EQ(mesh->IndexCount, 12u);
  EXPECT_EQ(mesh->DrawPrimitiveCount, 4u);
  ASSERT_EQ(mesh->TextureStageCount, 2u);
  EXPECT_STREQ(mesh->TextureStages[0].Name, "red.png");
  EXPECT_STREQ(mesh->TextureStages[1].Name, "");
  ASSERT_EQ(mesh->UsesMultiMaterials, 1);
  ASSERT_EQ(mesh->MultiMaterialCount, 2u);
  // Face 1 (triangles 2, 3) has material 0, face 0 (triangles 0, 1) material 1.
  const std::vector<uint16_t> indices(mesh->Indices, mesh->Indices + 12);
  EXPECT_EQ(indices, (std::vector<uint16_t>{1, 4, 5, 1, 5, 2, 0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(mesh->MultiMaterials[0].StartIndex, 0u);
  EXPECT_EQ(mesh->MultiMaterials[0].PrimitiveCount, 2u);
  EXPECT_EQ(mesh->MultiMaterials[1].StartIndex, 6u);
  EXPECT_FLOAT_EQ(mesh->MultiMaterials[1].Material.diffuse.g, 1.0f);
  EXPECT_FLOAT_EQ(mesh->MultiMaterials[1].Material.emissive.b, 0.3f);
  EXPECT_FLOAT_EQ(mesh->MultiMaterials[1].Material.emissive.a, 1.0f);
  EXPECT_FLOAT_EQ(mesh->Material.power, 8.0f);  // material 0
  EXPECT_EQ(mesh->UseMaterial, 1);
}

// Templates stand for their identifiers: a file may spell their names in any case.
TEST_F(XImporterTest, TemplateNamesMatchWithoutRegardToCase) {
  ASSERT_TRUE(Convert(XText("frame Body { FRAMETRANSFORMMATRIX { 1,0,0,0, 0,1,0,0, 0,0,1,0, "
                            "5,6,7,1;; }\n MESH tri { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
                            "  meshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; "
                            "0;0;0;; TextureFileName { \"skin.png\"; } } } } }\n")));
  const FrameRecord* body = Root()->Child;
  ASSERT_TRUE(body && body->Mesh);
  EXPECT_STREQ(body->Name, "Body");
  EXPECT_FLOAT_EQ(body->FileMatrix._42, 6.0f);
  ASSERT_EQ(body->Mesh->TextureStageCount, 1u);
  EXPECT_STREQ(body->Mesh->TextureStages[0].Name, "skin.png");

  // A real file that spells it "TextureFileName": every texture it names is on a mesh.
  const std::string real = std::string(kModels) + "test.x";
  if (!std::filesystem::exists(real)) GTEST_SKIP() << "no test models";
  const std::vector<uint8_t> bytes = ReadBytes(real);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> named;
  const std::regex textureObject("TextureFileName\\s*\\{\\s*\"([^\"]*)\"");
  for (std::sregex_iterator m(text.begin(), text.end(), textureObject), end; m != end; ++m)
    named.push_back((*m)[1]);
  ASSERT_FALSE(named.empty());
  ASSERT_TRUE(ConvertFile(CopyToTemp(real)));
  std::vector<std::string> onMeshes;
  std::vector<const FrameRecord*> open{Root()};
  while (!open.empty()) {
    const FrameRecord* f = open.back();
    open.pop_back();
    if (!f) continue;
    for (uint32_t t = 0; f->Mesh && t < f->Mesh->TextureStageCount; ++t)
      onMeshes.push_back(f->Mesh->TextureStages[t].Name);
    open.push_back(f->Child), open.push_back(f->Sibling);
  }
  for (const std::string& name : named)
    EXPECT_NE(std::find(onMeshes.begin(), onMeshes.end(), name), onMeshes.end()) << name;
}

TEST_F(XImporterTest, MaterialListEdgeCases) {
  // A list shorter than the faces gives the rest its last entry; one texture for all materials
  // collapses into a single stage without ranges.
  ASSERT_TRUE(
      Convert(XText(std::string(kTwoQuads) +
                    " MeshMaterialList { 2; 1; 1;;\n"
                    "  Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"a.bmp\"; } }\n"
                    "  Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"a.bmp\"; } }\n"
                    " }\n}\n")));
  MeshRecord* mesh = Root()->Mesh;
  EXPECT_EQ(mesh->TextureStageCount, 1u);
  EXPECT_EQ(mesh->UsesMultiMaterials, 0);
  EXPECT_STREQ(mesh->TextureStages[0].Name, "a.bmp");

  // Materials without textures still group; the short list puts face 1 under material 1 too.
  ASSERT_TRUE(Convert(XText(std::string(kTwoQuads) + " MeshMaterialList { 2; 1; 1;;\n"
                                                     "  Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }\n"
                                                     "  Material { 0;0;1;1;; 0; 0;0;0;; 0;0;0;; }\n"
                                                     " }\n}\n")));
  mesh = Root()->Mesh;
  ASSERT_EQ(mesh->UsesMultiMaterials, 1);
  EXPECT_EQ(mesh->MultiMaterials[0].PrimitiveCount, 0u);
  EXPECT_EQ(mesh->MultiMaterials[1].PrimitiveCount, 4u);
}

TEST_F(XImporterTest, VertexPartsFromNormalsCoordinatesColoursAndExtraSets) {
  // A pentagon: three triangles. The normals' faces match, so each corner's normal lands on
  // its vertex; the colour turns the material off.
  ASSERT_TRUE(
      Convert(XText("Mesh { 5; 0;0;0;, 1;0;0;, 2;1;0;, 1;2;0;, 0;1;0;; 1; 5;0,1,2,3,4;;\n"
                    " MeshNormals { 2; 0;0;1;, 0;1;0;; 1; 5;0,0,0,0,1;; }\n"
                    " MeshTextureCoords { 5; 0.1;0.2;, 0.3;0.4;, 0;0;, 0;0;, 0.9;1.0;; }\n"
                    " MeshVertexColors { 1; 2; 1.2;0.5;-0.1;1.0;; }\n"
                    " FVFData { 258; 10; 1065353216,0, 0,0, 0,0, 0,0, 0,1073741824; }\n"
                    "}\n")));
  MeshRecord* mesh = Root()->Mesh;
  EXPECT_EQ(mesh->IndexCount, 9u);
  EXPECT_EQ(mesh->FVF, 0x212u | 0x40u);
  ASSERT_EQ(mesh->VertexSize, 44u);
  auto vertex = [&](int n) { return reinterpret_cast<const float*>(mesh->Vertices + 44 * n); };
  EXPECT_EQ(vertex(4)[4], 1.0f);  // normal 1 on vertex 4
  EXPECT_EQ(vertex(0)[5], 1.0f);
  uint32_t colour;
  memcpy(&colour, vertex(2) + 6, 4);
  EXPECT_EQ(colour, 0xFFFF8000u);
  memcpy(&colour, vertex(1) + 6, 4);
  EXPECT_EQ(colour, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(vertex(1)[7], 0.3f);
  EXPECT_FLOAT_EQ(vertex(4)[8], 1.0f);
  EXPECT_EQ(vertex(0)[9], 1.0f);  // second pair from the FVF data's float bits
  EXPECT_EQ(vertex(4)[10], 2.0f);
  EXPECT_EQ(mesh->UseMaterial, 0);

  // Normal faces of another shape are not used; FVF 770 carries two more pairs.
  ASSERT_TRUE(
      Convert(XText("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
                    " MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;, 3;0,0,0;; }\n"
                    " FVFData { 770; 12; 0,0,0,0, 0,0,0,0, 0,0,0,1065353216; }\n"
                    "}\n")));
  mesh = Root()->Mesh;
  EXPECT_EQ(mesh->FVF, 0x312u);
  ASSERT_EQ(mesh->VertexSize, 48u);
  const float* v2 = reinterpret_cast<const float*>(mesh->Vertices + 96);
  EXPECT_EQ(v2[5], 0.0f);
  EXPECT_EQ(v2[11], 1.0f);
}

TEST_F(XImporterTest, DeclDataGivesPositionsNormalsCoordinatesAndColours) {
  // Elements: position FLOAT3, normal FLOAT3, texcoord FLOAT2, colour D3DCOLOR, then a second
  // texture pair and a specular colour, which leave the first pair and the colour alone.
  std::string data;
  auto bits = [](float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return std::to_string(u);
  };
  for (int v = 0; v < 3; ++v)
    data += bits(float(v)) + "," + bits(7) + "," + bits(8) + "," + bits(0) + "," + bits(0) + "," +
            bits(1) + "," + bits(0.5f) + "," + bits(0.25f) + "," + std::to_string(0x80FF0000u) +
            "," + bits(9) + "," + bits(9) + "," + std::to_string(0xFF00FF00u) + (v < 2 ? "," : ";");
  ASSERT_TRUE(
      Convert(XText("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
                    " DeclData { 6; 2;0;0;0;, 2;0;3;0;, 1;0;5;0;, 4;0;10;0;, 1;0;5;1;, 4;0;10;1;; 36; " +
                    data + " }\n}\n")));
  MeshRecord* mesh = Root()->Mesh;
  ASSERT_EQ(mesh->FVF, 0x152u);
  const float* v2 = reinterpret_cast<const float*>(mesh->Vertices + 2 * 36);
  EXPECT_EQ(v2[0], 2.0f);
  EXPECT_EQ(v2[1], 7.0f);
  EXPECT_EQ(v2[5], 1.0f);
  uint32_t colour;
  memcpy(&colour, v2 + 6, 4);
  EXPECT_EQ(colour, 0x80FF0000u);
  EXPECT_EQ(v2[7], 0.5f);
  EXPECT_EQ(v2[8], 0.25f);
}

TEST_F(XImporterTest, SkinWeightsBecomeBonesAndFollowASplitMesh) {
  // 70,000 vertices do not fit 16-bit indices: the mesh is cut to the vertices its triangles
  // name, and the bones' vertex numbers follow them.
  const int vertices = 70000;
  std::string text = "Mesh big { " + std::to_string(vertices) + ";\n";
  for (int i = 0; i < vertices; ++i)
    text += std::to_string(i) + ";0;0;" + (i + 1 < vertices ? "," : ";");
  text += "\n2; 3;0,1,69999;, 3;69999,1,2;;\n";
  text += " XSkinMeshHeader { 2; 3; 1; }\n";
  text +=
      " SkinWeights { \"Bone\"; 2; 1, 69999; 0.25, 0.75; 1,0,0,0, 0,1,0,0, 0,0,1,0, 4,5,6,1;; }\n";
  text += " SkinWeights { \"Extra\"; 0; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n}\n";
  ASSERT_TRUE(Convert(XText(text)));
  EXPECT_EQ(CountMeshes(Root()), 1);
  MeshRecord* mesh = Root()->Mesh;
  ASSERT_EQ(mesh->VertexCount, 4u);  // vertices 0, 1, 69999, 2 in the order the triangles name them
  ASSERT_EQ(mesh->IndexCount, 6u);
  EXPECT_EQ(std::vector<uint16_t>(mesh->Indices, mesh->Indices + 6),
            (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(mesh->DrawPrimitiveCount, 2u);
  ASSERT_EQ(mesh->BoneCount, 1u);  // the header's count
  EXPECT_STREQ(mesh->Bones[0].Name, "Bone");
  ASSERT_EQ(mesh->Bones[0].InfluenceCount, 2u);
  EXPECT_EQ(mesh->Bones[0].VertexIndices[0], 1u);  // vertex 1
  EXPECT_EQ(mesh->Bones[0].VertexIndices[1], 2u);  // vertex 69999
  EXPECT_EQ(mesh->Bones[0].Weights[1], 0.75f);
  EXPECT_EQ(mesh->Bones[0].OffsetMatrix.m[3][2], 6.0f);
  const float* v2 = reinterpret_cast<const float*>(mesh->Vertices + 2 * mesh->VertexSize);
  EXPECT_EQ(v2[0], 69999.0f);
}

// 16-bit indices hold 21,845 triangles: a mesh of more becomes several indexed meshes, the
// first in its frame and the others in frames below it, holding every triangle once.
TEST_F(XImporterTest, MeshesPastSixteenBitIndicesBecomeSeveralIndexedMeshes) {
  for (const uint32_t triangles : {21845u, 21846u, 60000u}) {
    SCOPED_TRACE(triangles);
    // A strip of quads: few vertices, many triangles.
    const uint32_t columns = triangles / 2 + 2;
    std::string text = "Mesh big { " + std::to_string(2 * columns) + ";\n";
    for (uint32_t c = 0; c < columns; ++c)
      text += std::to_string(c) + ";0;0;," + std::to_string(c) + ";1;0;" + (c + 1 < columns ? "," : ";");
    text += "\n" + std::to_string(triangles) + ";\n";
    std::multiset<std::array<float, 6>> expected;  // each triangle's first two corners
    for (uint32_t t = 0; t < triangles; ++t) {
      const uint32_t c = t / 2, a = 2 * c;
      const uint32_t v[3] = {a, t % 2 ? a + 3 : a + 1, t % 2 ? a + 1 : a + 2};
      text += "3;" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) +
              (t + 1 < triangles ? ";," : ";;");
      // vertex 2c + r sits at (c, r, 0)
      expected.insert({float(v[0] / 2), float(v[0] % 2), float(v[1] / 2), float(v[1] % 2),
                       float(v[2] / 2), float(v[2] % 2)});
    }
    text += "\n}\n";
    ASSERT_TRUE(Convert(XText(text)));
    // The object module reads the block back whole.
    ObjectRecord* parsed = nullptr;
    ASSERT_TRUE(ApiLoadKXMFromMemory(block, uint32_t(size), &parsed));
    for (const ObjectRecord* object : {static_cast<const ObjectRecord*>(Object()),
                                       static_cast<const ObjectRecord*>(parsed)}) {
      std::multiset<std::array<float, 6>> found;
      int meshes = 0;
      std::vector<const FrameRecord*> open{object->RootFrame};
      while (!open.empty()) {
        const FrameRecord* f = open.back();
        open.pop_back();
        if (!f) continue;
        open.push_back(f->Child), open.push_back(f->Sibling);
        const MeshRecord* mesh = f->Mesh;
        if (!mesh) continue;
        ++meshes;
        ASSERT_NE(mesh->Indices, nullptr);
        EXPECT_LE(mesh->IndexCount, 65535u);
        EXPECT_EQ(mesh->DrawPrimitiveCount, mesh->IndexCount / 3);
        for (uint32_t i = 0; i + 2 < mesh->IndexCount; i += 3) {
          std::array<float, 6> corners;
          for (int k = 0; k < 3; ++k) {
            ASSERT_LT(mesh->Indices[i + k], mesh->VertexCount);
            const float* p =
                reinterpret_cast<const float*>(mesh->Vertices + size_t(mesh->Indices[i + k]) * mesh->VertexSize);
            corners[2 * k] = p[0], corners[2 * k + 1] = p[1];
          }
          found.insert(corners);
        }
      }
      EXPECT_EQ(meshes, int((triangles + 21844) / 21845));
      EXPECT_TRUE(found == expected) << "the meshes do not hold the file's triangles";
    }
    ApiDeleteObjectRecord(parsed);
  }
}

// A grid of side x side vertices at (column, row, 0) and its quads. With two materials the left
// half of the quads is "left.png", the right half "right.png"; with bones the left half of the
// vertices hangs on frame Lift and the right half on frame Stay, and the animation raises Lift
// by 10.
std::string XGrid(int side, bool materials, bool bones) {
  const int quads = (side - 1) * (side - 1), half = side / 2;
  std::string text = "xof 0303txt 0032\nFrame Body {\nMesh grid { " + std::to_string(side * side) + ";\n";
  for (int v = 0; v < side * side; ++v)
    text += std::to_string(v % side) + ";" + std::to_string(v / side) + ";0;" +
            (v + 1 < side * side ? "," : ";\n");
  text += std::to_string(quads) + ";\n";
  for (int q = 0; q < quads; ++q) {
    const int a = (q / (side - 1)) * side + q % (side - 1);
    text += "4;" + std::to_string(a) + "," + std::to_string(a + 1) + "," + std::to_string(a + side + 1) +
            "," + std::to_string(a + side) + (q + 1 < quads ? ";," : ";;\n");
  }
  if (materials) {
    text += "MeshMaterialList { 2; " + std::to_string(quads) + ";\n";
    for (int q = 0; q < quads; ++q)
      text += std::string(q % (side - 1) < half ? "0" : "1") + (q + 1 < quads ? "," : ";;\n");
    text += "Material { 1;0;0;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { \"left.png\"; } }\n"
            "Material { 0;0;1;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { \"right.png\"; } } }\n";
  }
  if (bones) {
    text += "XSkinMeshHeader { 1; 1; 2; }\n";
    for (const bool left : {true, false}) {
      std::string indices, weights;
      int n = 0;
      for (int v = 0; v < side * side; ++v) {
        if ((v % side < half) != left) continue;
        indices += (n ? "," : "") + std::to_string(v);
        weights += (n++ ? ",1" : "1");
      }
      text += std::string("SkinWeights { \"") + (left ? "Lift" : "Stay") + "\"; " + std::to_string(n) +
              "; " + indices + "; " + weights + "; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n";
    }
  }
  text += "}\n}\nFrame Lift { }\nFrame Stay { }\n";
  if (bones)
    text += "AnimationSet lift { Animation { {Lift} AnimationKey { 2; 2; 0; 3; 0,10,0;;, "
            "100; 3; 0,10,0;;; } } }\n";
  return text;
}

std::vector<MeshRecord*> MeshesOf(const ObjectRecord* object) {
  std::vector<MeshRecord*> meshes;
  std::vector<const FrameRecord*> open{object->RootFrame};
  while (!open.empty()) {
    const FrameRecord* f = open.back();
    open.pop_back();
    if (!f) continue;
    if (f->Mesh) meshes.push_back(f->Mesh);
    open.push_back(f->Child), open.push_back(f->Sibling);
  }
  return meshes;
}

// A two-material grid past 21,845 triangles keeps its materials: one mesh per material, each
// with 16-bit indices, with the materials, textures and triangles per material the independent
// reader finds in the file.
TEST_F(XImporterTest, AGridPastSixteenBitIndicesKeepsItsMaterials) {
  ApiRegisterModelImporters();
  const std::string path = WriteTemp(XGrid(106, true, false), "korvex_grid.x");
  const std::string assimp = FindOnPath("assimp");
  const ReaderRun reader = assimp.empty() ? ReaderRun{} : StartReader(assimp, path);
  ObjectRecord* object = nullptr;
  ASSERT_TRUE(ApiLoadModelFile(path.c_str(), &object));
  std::map<std::string, int64_t> trianglesPerTexture;
  for (const MeshRecord* mesh : MeshesOf(object)) {
    ASSERT_NE(mesh->Indices, nullptr);
    EXPECT_LE(mesh->IndexCount, 65535u);
    ASSERT_EQ(mesh->TextureStageCount, 1u);
    trianglesPerTexture[mesh->TextureStages[0].Name] += mesh->IndexCount / 3;
    const bool left = std::string(mesh->TextureStages[0].Name) == "left.png";
    EXPECT_FLOAT_EQ(mesh->Material.diffuse.r, left ? 1.0f : 0.0f);
    EXPECT_FLOAT_EQ(mesh->Material.diffuse.b, left ? 0.0f : 1.0f);
  }
  ApiDeleteObjectRecord(object);
  EXPECT_EQ(trianglesPerTexture.size(), 2u);
  EXPECT_EQ(trianglesPerTexture["left.png"], 53 * 105 * 2);
  EXPECT_EQ(trianglesPerTexture["right.png"], 52 * 105 * 2);

  if (assimp.empty()) GTEST_SKIP() << "no independent reader";
  const std::string report = FinishReader(reader);
  ASSERT_FALSE(report.empty());
  // The reader keeps the file's faces, quads, each two of the engine's triangles.
  EXPECT_EQ(ReaderValue(report, "Materials:"), int64_t(trianglesPerTexture.size()));
  EXPECT_EQ(2 * ReaderValue(report, "Faces:"), 105 * 105 * 2);
  for (const auto& [texture, triangles] : trianglesPerTexture) {
    EXPECT_NE(report.find("'" + texture + "'"), std::string::npos) << texture;
    // The reader makes one mesh per material: the list holds one of this many faces.
    EXPECT_NE(report.find(" / " + std::to_string(triangles / 2) + " | "), std::string::npos)
        << texture;
  }
}

// A skinned grid past 21,845 triangles is cut in two meshes; posed by its bones every vertex
// lands where the file's weights put it: the left half raised by 10, the right half in place.
TEST_F(XImporterTest, ASkinnedGridPastSixteenBitIndicesFollowsItsBones) {
  ApiRegisterModelImporters();
  ObjectRecord* object = nullptr;
  ASSERT_TRUE(ApiLoadModelFile(WriteTemp(XGrid(106, false, true), "korvex_skin.x").c_str(), &object));
  const std::vector<MeshRecord*> meshes = MeshesOf(object);
  EXPECT_EQ(meshes.size(), 2u);
  object->AnimationFrame = 50;
  object->AnimationFrameChanged = 1;
  ASSERT_TRUE(engine::objects::AnimateObject(object, 50));
  engine::objects::Matrix identity{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1;
  engine::objects::UpdateFrameMatrices(object->RootFrame, &identity);
  engine::objects::UpdateObjectAnimation(object);
  uint64_t vertices = 0, misplaced = 0;
  std::set<std::pair<int, int>> seen;
  for (const MeshRecord* mesh : meshes) {
    ASSERT_NE(mesh->Indices, nullptr);
    EXPECT_LE(mesh->IndexCount, 65535u);
    for (uint32_t v = 0; v < mesh->VertexCount; ++v, ++vertices) {
      const float* p = reinterpret_cast<const float*>(mesh->Vertices + size_t(v) * mesh->VertexSize);
      const int column = int(std::lround(p[0])), row = int(std::lround(p[1] - (column < 53 ? 10 : 0)));
      seen.insert({column, row});
      misplaced += std::fabs(p[1] - (float(row) + (column < 53 ? 10.0f : 0.0f))) > 1e-3f ||
                   std::fabs(p[0] - float(column)) > 1e-3f || std::fabs(p[2]) > 1e-3f;
    }
  }
  ApiDeleteObjectRecord(object);
  EXPECT_EQ(misplaced, 0u) << "of " << vertices << " vertices";
  EXPECT_EQ(seen.size(), size_t(106 * 106));  // every vertex of the file, raised or in place
}

// ---- Real files -----------------------------------------------------------------------------

TEST_F(XImporterTest, RealFilesInTextAndBinaryForms) {
  struct Case {
    const char* file;
    int frames, meshes;  // frames with the root
    uint64_t vertices;
    int sets, bones;
  };
  const Case cases[] = {
      {"test_cube_text.x", 3, 1, 24, 0, 1},
      {"test_cube_binary.x", 3, 1, 24, 0, 1},
      {"kwxport_test_cubewithvcolors.x", 2, 1, 24, 0, 0},
      {"test.x", 2, 1, 24, 0, 0},
      {"fromtruespace_bin32.x", 2, 1, 4132, 0, 0},
      {"anim_test.x", 5, 1, 1720, 1, 4},
      {"Testwuson.X", 40, 1, 3205, 3, 37},
      {"BCN_Epileptic.X", 58, 3, 1170 + 1196 + 648, 1, 24 + 20 + 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = std::string(kModels) + c.file;
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no test models";
    ASSERT_TRUE(ConvertFile(CopyToTemp(source)));
    EXPECT_EQ(CountFrames(Root()), c.frames);
    EXPECT_EQ(CountMeshes(Root()), c.meshes);
    EXPECT_EQ(CountVertices(Root()), c.vertices);
    EXPECT_EQ(CountSets(Object()), c.sets);
    EXPECT_EQ(CountBones(Root()), c.bones);
    ObjectRecord* parsed = nullptr;
    ASSERT_TRUE(ApiLoadKXMFromMemory(block, uint32_t(size), &parsed));
    EXPECT_EQ(CountVertices(parsed->RootFrame), c.vertices);
    ApiDeleteObjectRecord(parsed);
  }
}

TEST_F(XImporterTest, CompressedFilesReadAsTheirPlainForm) {
  const std::string source = std::string(kModels) + "test_cube_compressed.x";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "no test models";
  ASSERT_TRUE(ConvertFile(CopyToTemp(source)));
  EXPECT_EQ(CountFrames(Root()), 3);
  EXPECT_EQ(CountVertices(Root()), 24u);
  EXPECT_EQ(CountBones(Root()), 1);
  const std::vector<uint8_t> bytes = ReadBytes(source);
  const std::string whole(bytes.begin(), bytes.end());
  for (size_t cut = 0; cut < whole.size(); cut += 5)
    ASSERT_FALSE(Convert(whole.substr(0, cut))) << cut;
  // A damaged byte inside the compressed data fails the decompression: the file is refused.
  std::string damaged = whole;
  damaged[300] = char(damaged[300] ^ 0x55);
  EXPECT_FALSE(Convert(damaged));
  EXPECT_EQ(Object(), nullptr);
}

TEST_F(XImporterTest, CutsOfRealFilesAreRefusedAndDamageIsReadSafely) {
  for (const char* name : {"test_cube_binary.x", "test_cube_text.x"}) {
    SCOPED_TRACE(name);
    const std::string source = std::string(kModels) + name;
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no test models";
    const std::vector<uint8_t> bytes = ReadBytes(source);
    const std::string whole(bytes.begin(), bytes.end());
    for (size_t cut = 0; cut < whole.size(); cut += 1 + whole.size() / 200) {
      ASSERT_FALSE(Convert(whole.substr(0, cut))) << cut;
      ASSERT_EQ(Object(), nullptr);
    }
    // Damaged bytes: whatever the outcome, nothing is read out of bounds (the sanitizers
    // watch) and a model that loads holds only valid vertex numbers.
    uint32_t seed = 12345;
    for (int round = 0; round < 100; ++round) {
      std::string damaged = whole;
      for (int k = 0; k < 4; ++k) {
        seed = seed * 1103515245u + 12345u;
        damaged[16 + (seed >> 8) % (damaged.size() - 16)] = char(seed >> 24);
      }
      if (!Convert(damaged)) continue;
      MeshRecord* mesh = Root()->Mesh ? Root()->Mesh : nullptr;
      for (uint32_t i = 0; mesh && mesh->Indices && i < mesh->IndexCount; ++i)
        ASSERT_LT(mesh->Indices[i], mesh->VertexCount);
    }
  }
}

// The object module's loader reaches the importer once it is registered, for every extension
// that begins with "x".
TEST_F(XImporterTest, TheModelLoaderConvertsXFiles) {
  ApiRegisterModelImporters();
  const std::string text = XText(kTriangle);
  for (const char* name : {"korvex_loader.x", "korvex_loader.xyz"}) {
    SCOPED_TRACE(name);
    ObjectRecord* object = nullptr;
    ASSERT_TRUE(ApiLoadModelFile(WriteTemp(text, name).c_str(), &object));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(CountMeshes(object->RootFrame), 1);
    ApiDeleteObjectRecord(object);
  }
  EXPECT_EQ(Object(), nullptr);  // the loader released the importer
}

}  // namespace
