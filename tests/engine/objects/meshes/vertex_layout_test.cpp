// Vertex component tables for FVF codes and declarations, the vertex writers, mesh arrays, the
// copy helpers and buffer transfers, and the mesh data exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/object_api.h"
#include "tests/engine/objects/object_test_support.h"
#include "platform/gfx/gfx_types.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace gfx = platform::gfx;

// One layout and what its table must hold. The values count is the vertex size in 4-byte units,
// and entries lists just the table places worth checking, not the whole table.
struct FvfCase {
  uint32_t fvf;
  int32_t values;
  std::map<int, int32_t> entries;  // table index -> value index
};

// Table entries 0 and 1 give the vertex size in values and in bytes; the others give the value at
// which a component starts. For 0x112 the position takes values 0 to 2, the normal 3 to 5 and the
// UV pair 6 and 7: 8 values, 32 bytes.
TEST(VertexLayout, FvfTablesPlaceEveryComponentAndSumToTheVertexSize) {
  const uint32_t xyzB3Ubyte4 =
      gfx::kFvfXyzB3 | gfx::kFvfLastBetaUByte4 | gfx::kFvfNormal | gfx::kFvfTex1;
  // An entry of 0 also means that a component is absent. In the last case set 0 has a single
  // coordinate at value 3, so its V entry is 0, and set 1 takes values 4 to 7, which makes 8 in
  // all.
  const std::vector<FvfCase> cases = {
      {0x002, 3, {{3, 0}, {4, 1}, {5, 2}}},
      {0x012, 6, {{5, 2}, {10, 3}, {11, 4}, {12, 5}}},
      {0x112, 8, {{10, 3}, {12, 5}, {16, 6}, {24, 7}}},
      {0x152, 9, {{10, 3}, {14, 6}, {16, 7}, {24, 8}}},
      {0x212, 10, {{16, 6}, {24, 7}, {17, 8}, {25, 9}}},
      {0x1C2, 7, {{14, 3}, {15, 4}, {16, 5}, {24, 6}}},
      {0x022, 4, {{13, 3}}},
      // Blend weights are counted: the normal lies after all three values.
      {xyzB3Ubyte4, 11, {{5, 2}, {6, 3}, {10, 6}, {12, 8}, {16, 9}, {24, 10}}},
      {gfx::kFvfXyzRhw | gfx::kFvfDiffuse, 5, {{3, 0}, {5, 2}, {6, 3}, {14, 4}}},
      {gfx::kFvfXyzB1 | gfx::kFvfTex1, 6, {{6, 3}, {16, 4}, {24, 5}}},
      {0x102 | gfx::FvfTexCoordSize3(0), 6, {{16, 3}, {24, 4}, {32, 5}}},
      {0x202 | gfx::FvfTexCoordSize1(0) | gfx::FvfTexCoordSize4(1),
       8,
       {{16, 3}, {24, 0}, {17, 4}, {25, 5}, {33, 6}, {41, 7}}},
  };
  for (const FvfCase& c : cases) {
    VertexComponentOffsets table;
    EXPECT_TRUE(BuildFVFOffsetTable(c.fvf, table)) << std::hex << c.fvf;
    EXPECT_EQ(table[0], c.values) << std::hex << c.fvf;
    EXPECT_EQ(table[1], c.values * 4) << std::hex << c.fvf;
    // The size function and the table must agree, because arrays are sized with the one and
    // addressed with the other.
    EXPECT_EQ(uint32_t(table[1]), GetFVFVertexSize(c.fvf)) << std::hex << c.fvf;
    for (auto [entry, index] : c.entries)
      EXPECT_EQ(table[entry], index) << std::hex << c.fvf << " [" << entry << "]";
  }
}

TEST(VertexLayout, CodesThatNameNoLayoutGiveFalse) {
  VertexComponentOffsets table;
  EXPECT_FALSE(BuildFVFOffsetTable(0x902, table));  // nine texture sets
  // The table was not initialised here, so the zero shows that the builder clears it even when it
  // refuses the code.
  EXPECT_EQ(table[16], 0);
  EXPECT_EQ(GetFVFVertexSize(0x902), 0u);
  EXPECT_FALSE(BuildFVFOffsetTable(0x4004, table));  // no such position kind
  EXPECT_EQ(GetFVFVertexSize(0x4004), 0u);
}

// Gives the mesh a layout described by elements. The size is stored as passed, not worked out from
// the elements, which lets tests pair a declaration with a size that does not suit it. One array
// place must stay free for the end marker.
void SetDeclaration(MeshRecord* mesh, std::vector<gfx::VertexElement> elements, uint32_t size) {
  // With an FVF of 0 the table is built from the declaration.
  mesh->FVF = 0;
  mesh->VertexSize = size;
  // Clears elements left by an earlier, longer declaration.
  memset(mesh->Declaration, 0, sizeof(mesh->Declaration));
  for (size_t i = 0; i < elements.size(); ++i) mesh->Declaration[i] = elements[i];
  mesh->Declaration[elements.size()] = gfx::kDeclEnd;
}

TEST(VertexLayout, DeclarationTables) {
  MeshRecord* mesh = NewMeshRecord();
  VertexComponentOffsets table;
  SetDeclaration(mesh,
                 {{0, 0, gfx::kDeclFloat3, 0, gfx::kDeclUsagePosition, 0},
                  {0, 12, gfx::kDeclFloat3, 0, gfx::kDeclUsageNormal, 0},
                  {0, 24, gfx::kDeclFloat2, 0, gfx::kDeclUsageTexCoord, 0},
                  {0, 32, gfx::kDeclFloat3, 0, gfx::kDeclUsageTangent, 0},
                  {0, 44, gfx::kDeclColor, 0, gfx::kDeclUsageColor, 0},
                  {0, 48, gfx::kDeclColor, 0, gfx::kDeclUsageColor, 1},
                  {0, 52, gfx::kDeclFloat3, 0, gfx::kDeclUsageBinormal, 0},
                  {0, 64, gfx::kDeclFloat1, 0, gfx::kDeclUsagePSize, 0}},
                 68);
  EXPECT_TRUE(BuildMeshOffsetTable(mesh, table));
  // The elements add up to 3 + 3 + 2 + 3 + 1 + 1 + 3 + 1 = 17 values. A byte offset divided by 4
  // gives the table's value index, so the normal at byte 12 is value 3.
  EXPECT_EQ(table[0], 17);
  EXPECT_EQ(table[1], 68);
  EXPECT_EQ(table[5], 2);
  EXPECT_EQ(table[10], 3);
  EXPECT_EQ(table[16], 6);
  EXPECT_EQ(table[24], 7);
  // A FLOAT3 tangent still sets all four entries of texture set 1.
  EXPECT_EQ(table[17], 8);
  EXPECT_EQ(table[25], 9);
  EXPECT_EQ(table[33], 10);
  EXPECT_EQ(table[41], 11);
  // The same value as the tangent's fourth entry above: the tangent has three floats, so its
  // fourth entry falls on the colour that follows.
  EXPECT_EQ(table[14], 11);
  EXPECT_EQ(table[15], 12);
  // The binormal at byte 52 fills texture set 2 from value 13. Its fourth entry is 16, where the
  // point size lies.
  EXPECT_EQ(table[18], 13);
  EXPECT_EQ(table[42], 16);
  EXPECT_EQ(table[13], 16);

  // A FLOAT3 tangent at the very end keeps its fourth entry inside the vertex.
  SetDeclaration(mesh,
                 {{0, 0, gfx::kDeclFloat3, 0, gfx::kDeclUsagePosition, 0},
                  {0, 12, gfx::kDeclFloat3, 0, gfx::kDeclUsageTangent, 0}},
                 24);
  EXPECT_TRUE(BuildMeshOffsetTable(mesh, table));
  EXPECT_EQ(table[33], 5);
  // The tangent takes values 3 to 5 of 6. A fourth entry would be value 6, the first of the next
  // vertex, so it stays 0.
  EXPECT_EQ(table[41], 0);
  DeleteMeshRecord(mesh);
}

// Declarations come from files: nothing they say may place a component outside the vertex or
// the table.
TEST(VertexLayout, BadDeclarationsNeverReachPastTheVertex) {
  MeshRecord* mesh = NewMeshRecord();
  VertexComponentOffsets table;
  // The vertex holds 20 / 4 = 5 values. Only the position fits; the rest name a texture set or
  // colour outside the table, or lie beyond or run over the vertex's end.
  SetDeclaration(mesh,
                 {{0, 0, gfx::kDeclFloat3, 0, gfx::kDeclUsagePosition, 0},
                  {0, 12, gfx::kDeclFloat2, 0, gfx::kDeclUsageTexCoord, 200},
                  {0, 60000, gfx::kDeclFloat3, 0, gfx::kDeclUsageNormal, 0},
                  {0, 12, gfx::kDeclFloat4, 0, gfx::kDeclUsageTexCoord, 0},
                  {0, 8, gfx::kDeclColor, 0, gfx::kDeclUsageColor, 7}},
                 20);
  // One bad element makes the whole result false, yet the good position is still entered, as the
  // next check shows.
  EXPECT_FALSE(BuildMeshOffsetTable(mesh, table));
  EXPECT_EQ(table[5], 2);
  EXPECT_EQ(table[10] + table[11] + table[12], 0);
  EXPECT_EQ(table[16], 0);  // a FLOAT4 at value 3 would end past the 5 values
  // Starts at 2 because entries 0 and 1 hold sizes rather than value indices.
  for (int entry = 2; entry < 48; ++entry) EXPECT_LT(table[entry], 5) << entry;

  // No end marker: the walk stops at the array's end.
  for (auto& element : mesh->Declaration)
    element = {0, 0, gfx::kDeclFloat3, 0, gfx::kDeclUsagePosition, 0};
  // The vertex size is still 20, so the repeated position fits and the table is accepted.
  EXPECT_TRUE(BuildMeshOffsetTable(mesh, table));

  // A vertex size that is no whole number of values is never used to reach into vertices.
  SetDeclaration(mesh, {{0, 0, gfx::kDeclFloat3, 0, gfx::kDeclUsagePosition, 0}}, 14);
  // 14 bytes would be 3.5 values.
  EXPECT_FALSE(BuildMeshOffsetTable(mesh, table));
  // Gives the mesh a vertex, so that the refusal below comes from the size and not from missing
  // data.
  mesh->Vertices = new uint8_t[14];
  mesh->VertexCount = 1;
  EXPECT_FALSE(MeshLayoutUsable(mesh, table));
  DeleteMeshRecord(mesh);
}

// The index counts 4-byte values from the pointer passed. To read a later vertex, callers first
// add its byte offset.
float FloatAt(const uint8_t* vertices, int index) {
  float value;
  memcpy(&value, vertices + index * 4, 4);
  return value;
}

TEST(VertexLayout, WritersGiveUVsToEveryLayoutWithTextureSets) {
  for (uint32_t fvf : {0x112u, 0x212u, 0x412u, 0x612u}) {
    // Room for two vertices, with the second one written, so that a wrong stride would show in the
    // checks below.
    std::vector<uint8_t> vertex(GetFVFVertexSize(fvf) * 2, 0);
    ASSERT_TRUE(
        WriteVertexData(fvf, vertex.data(), 1, 1, 2, 3, 0, 1, 0, 0xFF00FF00u, 0.25f, 0.75f));
    VertexComponentOffsets table;
    BuildFVFOffsetTable(fvf, table);
    // Entry 1 is the stride in bytes, 32 for 0x112 and 72 for 0x612.
    const uint8_t* second = vertex.data() + table[1];
    EXPECT_EQ(FloatAt(second, 2), 3.0f) << std::hex << fvf;
    // The normal starts at value 3 and was passed as (0, 1, 0), so value 4 is its y.
    EXPECT_EQ(FloatAt(second, 4), 1.0f) << std::hex << fvf;
    EXPECT_EQ(FloatAt(second, table[16]), 0.25f) << std::hex << fvf;
    EXPECT_EQ(FloatAt(second, table[24]), 0.75f) << std::hex << fvf;
  }
  std::vector<uint8_t> vertex(GetFVFVertexSize(0x252), 0);
  // 0x252 has a diffuse colour after the normal, which moves the first UV pair to 3 + 3 + 1 =
  // value 7.
  ASSERT_TRUE(WriteVertexPositionUV(0x252, vertex.data(), 0, 4, 5, 6, 0.5f, 0.125f));
  EXPECT_EQ(FloatAt(vertex.data(), 7), 0.5f);
  EXPECT_EQ(FloatAt(vertex.data(), 8), 0.125f);
  uint32_t diffuse;
  ASSERT_TRUE(WriteVertexData(0x152, vertex.data(), 0, 0, 0, 0, 0, 0, 0, 0x80402010u, 0, 0));
  // The colour is value 6, hence byte 24. It is copied out as an integer because it is no float.
  memcpy(&diffuse, vertex.data() + 24, 4);
  EXPECT_EQ(diffuse, 0x80402010u);
  EXPECT_FALSE(WriteVertexData(0x152, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST(VertexLayout, MeshWriterStaysInsideTheMesh) {
  MeshRecord* mesh = NewMeshRecord();
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x152, 2, 0));
  // Nine values: position 3, normal 3, diffuse 1 and UV 2.
  EXPECT_EQ(mesh->VertexSize, 36u);
  EXPECT_TRUE(WriteMeshVertexData(mesh, mesh->Vertices, 1, 7, 8, 9, 0, 0, 1, 5, 0.5f, 0.5f));
  EXPECT_EQ(FloatAt(mesh->Vertices + 36, 0), 7.0f);
  EXPECT_EQ(FloatAt(mesh->Vertices + 36, 8), 0.5f);
  // Vertex 2 is the first one past a mesh of two.
  EXPECT_FALSE(WriteMeshVertexData(mesh, mesh->Vertices, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  mesh->VertexSize = 12;  // a size the FVF disagrees with (as a bad file might give)
  // Vertex 0 is within the mesh, so this can fail only over the size.
  EXPECT_FALSE(WriteMeshVertexData(mesh, mesh->Vertices, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  DeleteMeshRecord(mesh);
}

TEST(VertexLayout, MeshArraysRefuseWhatTheyCannotHold) {
  MeshRecord* mesh = NewMeshRecord();
  EXPECT_FALSE(AllocateMeshData(nullptr, 3, 3));
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x112, 3, 3));
  uint8_t* vertices = mesh->Vertices;
  uint16_t* indices = mesh->Indices;
  // 65536 is one more than a 16-bit number can hold. The pointers saved above show that the
  // refusal comes before the old arrays are given up.
  EXPECT_FALSE(AllocateMeshData(mesh, 4, 65536));
  EXPECT_EQ(mesh->Vertices, vertices);
  EXPECT_EQ(mesh->Indices, indices);
  EXPECT_EQ(mesh->IndexCount, 3u);
  // Were the layout changed before the allocation failed, 32-byte vertices would be read with a
  // stride of 36.
  EXPECT_FALSE(AllocateMeshForFVF(mesh, 0x152, 4, 70000));
  EXPECT_EQ(mesh->FVF, 0x112u);  // the old arrays stay with their layout
  EXPECT_EQ(mesh->VertexSize, 32u);

  // No indices is a valid request, not a failure: the array goes and the pointer becomes null.
  ASSERT_TRUE(AllocateMeshData(mesh, 2, 0));
  EXPECT_EQ(mesh->Indices, nullptr);
  EXPECT_EQ(mesh->IndexCount, 0u);

  // Long enough for either claimed size, so the first call below fails on the mismatch alone.
  std::vector<uint8_t> data(36 * 3, 1);
  EXPECT_FALSE(SetMeshVertexData(mesh, 0x152, 32, data.data(), 3, 4));  // 32 is not 0x152's size
  EXPECT_EQ(mesh->VertexCount, 2u);
  EXPECT_TRUE(SetMeshVertexData(mesh, 0x152, 36, data.data(), 3, 5));
  EXPECT_EQ(mesh->PrimitiveType, 5);
  EXPECT_EQ(mesh->DrawVertexCount, 3u);
  // As a strip without indices, three vertices draw 3 - 2 = 1 triangle.
  EXPECT_EQ(mesh->DrawPrimitiveCount, 1u);
  DeleteMeshRecord(mesh);
}

TEST(VertexLayout, CopyHelpersRefuseRangesOutsideEitherMesh) {
  MeshRecord* to = NewMeshRecord();
  MeshRecord* from = NewMeshRecord();
  ASSERT_TRUE(AllocateMeshForFVF(to, 0x002, 6, 6));
  ASSERT_TRUE(AllocateMeshForFVF(from, 0x002, 3, 3));
  for (uint16_t i = 0; i < 3; ++i) from->Indices[i] = i;
  // The helpers take a start and a count: entries 3 to 5 just fit the target's six.
  EXPECT_TRUE(AppendMeshIndices(to, from, 3, 3));
  EXPECT_TRUE(OffsetMeshIndices(to, 3, 3, 3));
  // The copied index 2 was raised by 3 and now means the third of the vertices placed from 3 on.
  // Appending one mesh to another needs both steps.
  EXPECT_EQ(to->Indices[5], 5);
  // A start of 4 with three entries would end at 7, past the six there are.
  EXPECT_FALSE(AppendMeshIndices(to, from, 4, 3));
  EXPECT_FALSE(OffsetMeshIndices(to, 4, 3, 1));
  EXPECT_TRUE(AppendMeshVertices(to, from, 3, 3));
  EXPECT_FALSE(AppendMeshVertices(to, from, 4, 3));
  // Fits the target, but the source has just three vertices: both ends are checked.
  EXPECT_FALSE(AppendMeshVertices(to, from, 0, 4));

  // Kept outside the effect, since it is read after the effect is gone.
  int deaths = 0;
  struct Effect : cSpecialEffect {
    int* deaths;
    explicit Effect(int* d) : deaths(d) {}
    ~Effect() override { ++*deaths; }
  };
  from->Effect = new Effect(&deaths);
  // The source mesh's own hold. Copying the settings adds the target's, which makes 2, and
  // deleting a mesh gives one back.
  from->Effect->Hold();
  strcpy(from->EffectFileName, "glow.fx");
  ASSERT_TRUE(CopyMeshEffectSettings(to, from));
  EXPECT_EQ(to->Effect, from->Effect);
  EXPECT_STREQ(to->EffectFileName, "glow.fx");
  EXPECT_EQ(from->Effect->Holders, 2);
  DeleteMeshRecord(to);
  EXPECT_EQ(deaths, 0);  // the source still holds it
  DeleteMeshRecord(from);
  EXPECT_EQ(deaths, 1);
}

// A buffer over a plain byte array.
template <typename Base, typename Desc>
class ArrayBuffer : public Base {
 public:
  explicit ArrayBuffer(size_t bytes) : bytes_(bytes, 0) {}
  // The count is constant because the tests keep these buffers on the stack: a Release must not
  // destroy them.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  gfx::Result GetDevice(gfx::Device**) override { return gfx::kFail; }
  gfx::ResourceType GetType() override { return gfx::kRtypeVertexBuffer; }
  uint32_t SetPriority(uint32_t) override { return 0; }
  uint32_t GetPriority() override { return 0; }
  void PreLoad() override {}
  // The requested offset and size are ignored and the start of the array is handed out. A transfer
  // therefore has to lock from 0 and add its own start, or the data lands in the wrong place here.
  gfx::Result Lock(uint32_t, uint32_t, void** data, uint32_t) override {
    *data = bytes_.data();
    // Rises on Lock and falls on Unlock, so anything but 0 after a transfer means an unbalanced
    // pair.
    ++locks;
    return gfx::kOk;
  }
  gfx::Result Unlock() override {
    --locks;
    return gfx::kOk;
  }
  gfx::Result GetDesc(Desc* desc) override {
    *desc = {};
    // The size is the one field filled in, and it is what a transfer can check its range against.
    desc->size = uint32_t(bytes_.size());
    return gfx::kOk;
  }
  std::vector<uint8_t> bytes_;
  int locks = 0;
};
using IndexArrayBuffer = ArrayBuffer<gfx::IndexBuffer, gfx::IndexBufferDesc>;
using VertexArrayBuffer = ArrayBuffer<gfx::VertexBuffer, gfx::VertexBufferDesc>;

TEST(VertexLayout, BufferTransfersFitTheBuffer) {
  MeshRecord* mesh = NewMeshRecord();
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x002, 2, 3));
  mesh->Indices[0] = 7, mesh->Indices[1] = 65535, mesh->Indices[2] = 1;
  IndexArrayBuffer indices32(16);
  // Sixteen bytes hold four 32-bit indices, so three from position 1 end exactly at the end. From
  // position 2 they would need 20 bytes.
  ASSERT_TRUE(WriteMeshIndices32ToBuffer(mesh, &indices32, 1));
  uint32_t widened[3];
  memcpy(widened, indices32.bytes_.data() + 4, 12);
  EXPECT_EQ(widened[0], 7u);
  // The highest 16-bit index must widen without a sign: 65535, not 0xFFFFFFFF.
  EXPECT_EQ(widened[1], 65535u);
  EXPECT_FALSE(WriteMeshIndices32ToBuffer(mesh, &indices32, 2));  // would end past the buffer
  EXPECT_EQ(indices32.locks, 0);

  VertexArrayBuffer vertices(24 + 8);
  // The start is counted in 4-byte values, not in vertices: 2 is byte 8, and 8 + 24 fills the 32
  // bytes. A start of 3 would end at 36.
  ASSERT_TRUE(WriteMeshVerticesToBuffer(mesh, &vertices, 2));
  EXPECT_FALSE(WriteMeshVerticesToBuffer(mesh, &vertices, 3));
  vertices.bytes_[8] = 0x42;
  ASSERT_TRUE(ReadMeshVerticesFromBuffer(mesh, &vertices, 2));
  // Byte 8 of the buffer comes back as the mesh's first byte, so reading uses the same start as
  // writing.
  EXPECT_EQ(mesh->Vertices[0], 0x42);
  IndexArrayBuffer indices16(6);
  EXPECT_TRUE(WriteMeshIndicesToBuffer(mesh, &indices16, 0));
  // The buffer holds just the three 16-bit indices, so from position 1 the last would lie outside
  // it.
  EXPECT_FALSE(ReadMeshIndicesFromBuffer(mesh, &indices16, 1));
  EXPECT_EQ(vertices.locks + indices16.locks, 0);
  DeleteMeshRecord(mesh);
}

TEST(MeshConversion, StripsAndFansBecomeTriangleLists) {
  MeshRecord* mesh = NewMeshRecord();
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x002, 5, 0));
  mesh->PrimitiveType = 5;
  ASSERT_TRUE(ConvertMeshToTriangleList(mesh));
  // Every second triangle of a strip is wound the other way, so its first two corners are swapped:
  // 1, 2, 3 becomes 2, 1, 3. Five vertices give three triangles.
  EXPECT_EQ(std::vector<uint16_t>(mesh->Indices, mesh->Indices + mesh->IndexCount),
            (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 2, 3, 4}));
  EXPECT_EQ(mesh->PrimitiveType, 4);
  EXPECT_EQ(mesh->RepoolRequested, 1);
  EXPECT_FALSE(ConvertMeshToTriangleList(mesh));  // already a list

  // Allocated again because the conversion above left the mesh with an index array; the fan starts
  // without one.
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x002, 5, 0));
  mesh->PrimitiveType = 6;
  ASSERT_TRUE(ConvertMeshToTriangleList(mesh));
  // Each triangle of a fan starts at vertex 0 and already has the right winding, so nothing is
  // swapped.
  EXPECT_EQ(std::vector<uint16_t>(mesh->Indices, mesh->Indices + mesh->IndexCount),
            (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  DeleteMeshRecord(mesh);
}

using MeshExchange = ObjectModuleTest;

TEST_F(MeshExchange, AnIndexedBoxExportsAsThirtySixVertices) {
  // The list has to reach number 4 before the slot is written directly.
  ASSERT_TRUE(GrowMeshList(4));
  g_Meshes[4] = NewMeshRecord();
  MakeBoxMesh(g_Meshes[4], 1, 1, 1);
  uint32_t fvf = 0, size = 0, count = 0, bytes = 0;
  uint8_t* data = nullptr;
  // The last argument chooses the direction: 1 hands out a block, 0 takes it back.
  ApiExportMeshData(4, &fvf, &size, &count, &data, &bytes, 1);
  EXPECT_EQ(fvf, 0x112u);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(count, 36u);
  EXPECT_EQ(bytes, 36u * 32u);
  ASSERT_NE(data, nullptr);
  // Unindexed vertices follow the index order 0, 1, 3. Corner 3 has bit 0 set, so its x is +1.
  EXPECT_EQ(FloatAt(data + 32 * 2, 0), 1.0f);  // third vertex of the first triangle: vertex 3
  // One entry for each of the box's original eight vertices, not for the 36 expanded ones.
  EXPECT_EQ(g_ExpandedVertexMapCount, 8);
  EXPECT_EQ(g_Meshes[4]->IndexCount, 36u);  // the numbered mesh is left as it was

  // The block makes a mesh of its own; then it is handed back and freed.
  ApiMakeMeshFromData(9, fvf, size, data, count);
  ASSERT_TRUE(CheckMeshNumber(9));
  EXPECT_EQ(g_Meshes[9]->VertexCount, 36u);
  EXPECT_EQ(g_Meshes[9]->DrawPrimitiveCount, 12u);
  // Freeing needs just the block's pointer, which is set to null; the other outputs may be null.
  ApiExportMeshData(4, nullptr, nullptr, nullptr, &data, nullptr, 0);
  EXPECT_EQ(data, nullptr);

  ApiExportMeshData(5, &fvf, &size, &count, &data, &bytes, 1);
  EXPECT_EQ(TakeError(), 7003);
  EXPECT_EQ(data, nullptr);
}

TEST_F(MeshExchange, DataOfTheWrongSizeLeavesTheSlotAlone) {
  std::vector<uint8_t> data(12 * 3, 0);
  ApiMakeMeshFromData(2, 0x002, 12, data.data(), 3);
  ASSERT_TRUE(CheckMeshNumber(2));
  // An equal pointer afterwards shows that the slot was not replaced by a half-made mesh.
  MeshRecord* kept = g_Meshes[2];
  ApiMakeMeshFromData(2, 0x112, 12, data.data(), 3);  // 0x112 vertices are 32 bytes
  EXPECT_EQ(g_Meshes[2], kept);
  ApiMakeMeshFromData(0, 0x002, 12, data.data(), 3);
  EXPECT_EQ(TakeError(), 7001);
}

}  // namespace
