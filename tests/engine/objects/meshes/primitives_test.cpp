// Shape meshes and the primitive commands: counts, layouts, bounds, radii and their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/object_api.h"
#include "engine/objects/meshes/primitives.h"
#include "engine/objects/meshes/shape_meshes.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;

using Primitives = ObjectModuleTest;

// Works for each layout the tests use, as the offset table is built from the mesh's own FVF. The
// number n goes on without a range check here, so callers must keep it below VertexCount.
Vector3 PositionOf(const MeshRecord* mesh, uint32_t n) {
  VertexComponentOffsets table;
  EXPECT_TRUE(BuildMeshOffsetTable(mesh, table));
  Vector3 p = {};
  ReadVertexPosition(table, mesh->Vertices, n, &p);
  return p;
}

// Offsets are counted in 4-byte values, so the vertex number is multiplied by the values per
// vertex, U's own index is added, and the sum is scaled to bytes. For FVF 0x112 (8 values, U at
// value 6), vertex 22 gives (22 * 8 + 6) * 4 = byte 728.
float TexU(const MeshRecord* mesh, uint32_t n) {
  VertexComponentOffsets table;
  BuildMeshOffsetTable(mesh, table);
  float u;
  memcpy(&u, mesh->Vertices + (size_t(n) * table[kOffsetValueCount] + table[kOffsetTexU]) * 4, 4);
  return u;
}

// Runs each creation command through one table, with the camera hook's log showing the radius each
// command passed on.
TEST_F(Primitives, EachShapeHasItsCountsLayoutAndPassedRadius) {
  struct Case {
    const char* name;
    // A lambda without captures converts to a plain function pointer, so commands with different
    // parameters fit one column.
    void (*make)(int32_t);
    uint32_t fvf, vertices, indices, primitives;
    // 4 is a triangle list and 5 a strip. A strip draws two primitives fewer than it has indices,
    // or than it has vertices when there are no indices.
    int32_t type;
    // What the automatic camera is given, which need not be the bounding radius: the 2 x 4 x 6 box
    // passes 1.5, while its corners lie sqrt(1 + 4 + 9), about 3.74, from the centre.
    float passedRadius;
    const char* frameName;
  };
  // A sphere of R rows and S segments has (R + 1) * (S + 1) vertices and 2 * R * (S + 1) indices.
  // For 3 x 4 that is 4 * 5 = 20 and 2 * 3 * 5 = 30, drawn as 28 strip triangles. The default
  // sphere's 169 and 312 fit 12 x 12.
  const Case cases[] = {
      {"sphere", [](int32_t n) { CreateSphereObjectDefault(n, 10.0f); }, 0x112, 169, 312, 310, 5,
       5.0f, "sphere"},
      {"sphere 3x4", [](int32_t n) { CreateSphereObject(n, 2.0f, 3, 4); }, 0x112, 20, 30, 28, 5,
       1.0f, "sphere"},
      {"cube", [](int32_t n) { CreateCubeObject(n, 2.0f); }, 0x112, 24, 36, 12, 4, 1.0f, "box"},
      {"box", [](int32_t n) { CreateBoxObject(n, 2.0f, 4.0f, 6.0f); }, 0x112, 24, 36, 12, 4, 1.5f,
       "box"},
      {"plane", [](int32_t n) { CreatePlaneObject(n, 4.0f, 2.0f); }, 0x112, 6, 0, 2, 4, 1.5f,
       "plane"},
      {"pyramid", [](int32_t n) { CreatePyramidObject(n, 4.0f); }, 0x152, 24, 36, 12, 4, 2.0f,
       "pyramid"},
      {"cylinder", [](int32_t n) { CreateCylinderObject(n, 4.0f); }, 0x112, 62, 0, 60, 5, 4.0f,
       "cylinder"},
      {"cone", [](int32_t n) { CreateConeObject(n, 4.0f); }, 0x112, 23, 33, 11, 4, 2.0f, "cone"},
      {"triangle", [](int32_t n) { CreateTriangleObject(n, 0, 0, 0, -1, 0, 0, 0, 1, 0); }, 0x112,
       3, 0, 1, 4, -1.0f, "triangle"},
  };
  // Earlier objects stay alive through the loop, so every case needs a fresh number; a used one
  // would be refused with 7007.
  int32_t number = 1;
  for (const Case& c : cases) {
    // Emptied first, so that the size check below counts this shape's camera call alone.
    g_World.autoCameraRadii.clear();
    c.make(number);
    ASSERT_EQ(TakeError(), 0) << c.name;
    ObjectRecord* object = ObjectAt(number);
    // Fatal, because the lines below dereference the object.
    ASSERT_NE(object, nullptr) << c.name;
    EXPECT_STREQ(object->RootFrame->Name, c.frameName);
    const MeshRecord* mesh = object->RootFrame->Mesh;
    EXPECT_EQ(mesh->FVF, c.fvf) << c.name;
    EXPECT_EQ(mesh->VertexCount, c.vertices) << c.name;
    EXPECT_EQ(mesh->IndexCount, c.indices) << c.name;
    EXPECT_EQ(mesh->DrawVertexCount, c.vertices) << c.name;
    EXPECT_EQ(mesh->DrawPrimitiveCount, c.primitives) << c.name;
    EXPECT_EQ(mesh->PrimitiveType, c.type) << c.name;
    // The radius goes to the automatic camera as given, -1 included.
    ASSERT_EQ(g_World.autoCameraRadii.size(), 1u) << c.name;
    EXPECT_FLOAT_EQ(g_World.autoCameraRadii[0], c.passedRadius) << c.name;
    // Textured with image 0: stage 0 draws the diffuse colour.
    ASSERT_EQ(mesh->TextureStageCount, 1u) << c.name;
    EXPECT_EQ(mesh->TextureStages[0].ImageNumber, 0);
    EXPECT_EQ(mesh->TextureStages[0].ColourOperation, int32_t(platform::gfx::kTopSelectArg1));
    EXPECT_EQ(mesh->TextureStages[0].ColourArgument1, int32_t(platform::gfx::kTaDiffuse));
    ++number;
  }
}

TEST_F(Primitives, BoundsOfTheShapes) {
  CreateSphereObjectDefault(1, 5.0f);
  const ObjectCollisionData& sphere = ObjectAt(1)->Collision;
  // The size argument is a diameter: 5 gives a radius of 2.5. The box reaches it exactly in y
  // because both poles are vertices.
  EXPECT_NEAR(sphere.Radius, 2.5f, 1e-5f);
  EXPECT_NEAR(sphere.BoxMax.y, 2.5f, 1e-5f);
  EXPECT_NEAR(sphere.BoxMin.y, -2.5f, 1e-5f);

  CreateCubeObject(2, 2.0f);
  const ObjectCollisionData& cube = ObjectAt(2)->Collision;
  EXPECT_FLOAT_EQ(cube.BoxMin.x, -1.0f);
  EXPECT_FLOAT_EQ(cube.BoxMax.z, 1.0f);
  // The radius reaches the corners, sqrt(1 + 1 + 1), not just the faces at distance 1.
  EXPECT_NEAR(cube.Radius, std::sqrt(3.0f), 1e-5f);

  CreateCylinderObject(3, 4.0f);
  const ObjectCollisionData& cylinder = ObjectAt(3)->Collision;
  // The sides are 12 degrees apart and one vertex lies on the z axis, so the nearest to the x axis
  // is 6 degrees off it: 2 * cos(6) is about 1.989, within the 0.02 allowed. Along z the full 2 is
  // reached.
  EXPECT_NEAR(cylinder.BoxMax.x, 2.0f, 0.02f);  // thirty sides: no vertex lies on the x axis
  EXPECT_NEAR(cylinder.BoxMax.y - cylinder.BoxMin.y, 4.0f, 1e-5f);
  EXPECT_NEAR(cylinder.BoxMax.z, 2.0f, 1e-5f);
}

TEST_F(Primitives, SphereRingsAndTheConeBase) {
  // Four rows and six segments make five rings of seven vertices. Ring r starts at vertex 7 * r,
  // so the bottom ring starts at 28.
  CreateSphereObject(1, 2.0f, 4, 6);
  const MeshRecord* sphere = ObjectAt(1)->RootFrame->Mesh;
  // The top ring is S + 1 vertices at the pole; so is the bottom one.
  for (uint32_t k = 0; k <= 6; ++k) {
    EXPECT_NEAR(PositionOf(sphere, k).y, 1.0f, 1e-6f);
    EXPECT_NEAR(PositionOf(sphere, 4 * 7 + k).y, -1.0f, 1e-6f);
    EXPECT_NEAR(PositionOf(sphere, 4 * 7 + k).x, 0.0f, 1e-6f);
  }
  // The strip pairs each vertex with the one below it.
  EXPECT_EQ(sphere->Indices[0], 0);
  // A row takes seven pairs, 14 indices, so the second row starts at entry 14 with vertex 7 and
  // the vertex below it, 14.
  EXPECT_EQ(sphere->Indices[1], 7);
  EXPECT_EQ(sphere->Indices[2 * 7], 7);
  EXPECT_EQ(sphere->Indices[2 * 7 + 1], 14);
  // U falls from 1 to 0 around a ring. That is why a ring needs S + 1 vertices: the two at the
  // seam share a place but not a U.
  EXPECT_NEAR(TexU(sphere, 0), 1.0f, 1e-6f);
  EXPECT_NEAR(TexU(sphere, 6), 0.0f, 1e-6f);

  CreateConeObject(2, 4.0f);
  const MeshRecord* cone = ObjectAt(2)->RootFrame->Mesh;
  // Base 0 (vertex 1) and base 11 (vertex 22) meet, with u 1 and 0.
  const Vector3 first = PositionOf(cone, 1), last = PositionOf(cone, 22);
  EXPECT_NEAR(first.x, last.x, 1e-5f);
  EXPECT_NEAR(first.z, last.z, 1e-5f);
  EXPECT_FLOAT_EQ(TexU(cone, 1), 1.0f);
  EXPECT_FLOAT_EQ(TexU(cone, 22), 0.0f);
  // The cone is centred on its height, so a size of 4 puts the apex at 2.
  EXPECT_FLOAT_EQ(PositionOf(cone, 0).y, 2.0f);  // the apex
  // The 33 indices make 11 triangles and the last one takes entries 30 to 32. With 23 vertices, 22
  // is the highest index that may appear.
  EXPECT_EQ(cone->Indices[30], 20);
  EXPECT_EQ(cone->Indices[32], 22);  // never vertex 23, which does not exist
}

TEST_F(Primitives, APlaneIsTurnedToFaceTheCameraAndNotCulled) {
  CreatePlaneObject(1, 4.0f, 2.0f);
  ObjectRecord* plane = ObjectAt(1);
  // The turn is kept in the object's angles. The vertices are not turned, so corner 0 below is
  // still at minus half the width and plus half the height.
  EXPECT_FLOAT_EQ(plane->Position.Angles.y, 180.0f);
  EXPECT_EQ(plane->RootFrame->Mesh->Culling, 0);
  const Vector3 corner = PositionOf(plane->RootFrame->Mesh, 0);
  EXPECT_FLOAT_EQ(corner.x, -2.0f);
  EXPECT_FLOAT_EQ(corner.y, 1.0f);
  CreateTriangleObject(2, 0, 0, 0, 1, 0, 0, 0, 1, 0);
  EXPECT_EQ(ObjectAt(2)->RootFrame->Mesh->Culling, 0);
}

TEST_F(Primitives, RefusedNumbersAndSpheresMakeNothing) {
  CreateCubeObject(0, 1.0f);
  EXPECT_EQ(TakeError(), 7006);
  CreateCubeObject(1, 1.0f);
  CreateSphereObjectDefault(1, 1.0f);
  EXPECT_EQ(TakeError(), 7007);
  // 24 is the cube's vertex count: the refused sphere left the object that held the number as it
  // was.
  EXPECT_EQ(ObjectAt(1)->RootFrame->Mesh->VertexCount, 24u);

  // Rows or segments below 1, or more vertices than a 16-bit index reaches: 7029, and the
  // object is left as allocated, without frames lists.
  for (auto [rows, segments] : {std::pair{0, 12}, std::pair{12, 0}, std::pair{300, 300}}) {
    // 300 x 300 would need 301 * 301 = 90601 vertices, more than the 65536 a 16-bit index can
    // address.
    CreateSphereObject(2, 1.0f, rows, segments);
    EXPECT_EQ(TakeError(), 7029) << rows << " " << segments;
    ASSERT_NE(ObjectAt(2), nullptr);
    EXPECT_EQ(ObjectAt(2)->Frames, nullptr);
    // The refused sphere still occupies number 2. Without this the next pair would fail on the
    // used number instead of on its rows and segments.
    DeleteObjectCore(2);
  }
}

TEST_F(Primitives, ShapeBuildersWithoutAllocationUseTheMeshesOwnArrays) {
  MeshRecord* mesh = NewMeshRecord();
  // Exactly what a box takes, 24 vertices and 36 indices, in a position-only layout that differs
  // from the 0x112 passed below.
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x002, 24, 36));
  // A box with x1 > x2 keeps the vertex order (its faces turn inside out).
  ASSERT_TRUE(MakeBoxMesh(false, mesh, 1, -1, -1, -1, 2, 1, 0x112, 0));
  EXPECT_EQ(mesh->FVF, 0x002u);  // written in the mesh's own layout
  EXPECT_FLOAT_EQ(PositionOf(mesh, 0).x, 1.0f);
  EXPECT_FLOAT_EQ(PositionOf(mesh, 1).x, -1.0f);
  EXPECT_FLOAT_EQ(PositionOf(mesh, 0).y, 2.0f);
  // Each face has four vertices, so the sixth starts at 5 * 4 = 20, and the last triangle closes
  // on it.
  EXPECT_EQ(mesh->Indices[35], 20);

  // Arrays too small for the shape: refused, untouched.
  const Vector3 before = PositionOf(mesh, 0);
  // A 12 x 12 sphere needs 169 vertices and 312 indices against the 24 and 36 at hand. The builder
  // answers false without raising a runtime error.
  EXPECT_FALSE(MakeSphereMesh(false, mesh, 0, 0, 0, 1, 12, 12, 0x002, 0));
  EXPECT_EQ(TakeError(), 0);
  EXPECT_FLOAT_EQ(PositionOf(mesh, 0).x, before.x);
  DeleteMeshRecord(mesh);
}

TEST_F(Primitives, TexturingResetsStageZeroAndRebuildingGivesAnEmptyMesh) {
  CreateCubeObject(1, 1.0f);
  MeshRecord* mesh = ObjectAt(1)->RootFrame->Mesh;
  // Texturing stage 2 extends the count to cover stages 0 to 2.
  ASSERT_TRUE(SetMeshTexture(mesh, 2, 0));
  EXPECT_EQ(mesh->TextureStageCount, 3u);
  // Changed by hand so that the reset can be seen; creation had already left the expected value
  // here.
  mesh->TextureStages[0].ColourOperation = platform::gfx::kTopModulate;
  ApiTextureObject(1, 0);
  EXPECT_EQ(mesh->TextureStageCount, 3u);  // further stages stay
  EXPECT_EQ(mesh->TextureStages[0].ColourOperation, int32_t(platform::gfx::kTopSelectArg1));

  ApiRebuildObjectMesh(1, 0x152, 10, 12);
  EXPECT_EQ(TakeError(), 0);
  const MeshRecord* rebuilt = ObjectAt(1)->RootFrame->Mesh;
  EXPECT_EQ(rebuilt->FVF, 0x152u);
  EXPECT_EQ(rebuilt->VertexCount, 10u);
  // Twelve indices make four triangles.
  EXPECT_EQ(rebuilt->DrawPrimitiveCount, 4u);
  EXPECT_EQ(ObjectAt(1)->FrameCount, 1);
  // The object's mesh list must name the new mesh as well, not just the root frame.
  EXPECT_EQ(ObjectAt(1)->Meshes[0], rebuilt);
  ApiRebuildObjectMesh(7, 0x112, 3, 3);
  EXPECT_EQ(TakeError(), 7008);
}

// Extents of a mesh's positions along x, y and z.
Vector3 HalfExtents(const MeshRecord* mesh) {
  // Starting from vertex 0 rather than from the origin keeps the result right for a mesh lying
  // wholly to one side, but needs at least one vertex.
  Vector3 low = PositionOf(mesh, 0), high = low;
  for (uint32_t n = 1; n < mesh->VertexCount; ++n) {
    const Vector3 p = PositionOf(mesh, n);
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  return {(high.x - low.x) / 2, (high.y - low.y) / 2, (high.z - low.z) / 2};
}

TEST_F(Primitives, ObjectsMadeFromAMeshOrALimbCopyItAsItStands) {
  CreateBoxObject(1, 2.0f, 4.0f, 6.0f);
  ApiMakeMeshFromObject(1, 1);
  ApiCreateObjectFromMesh(2, 1, 0);
  ASSERT_EQ(TakeError(), 0);
  const MeshRecord* fromMesh = ObjectAt(2)->RootFrame->Mesh;
  EXPECT_STREQ(ObjectAt(2)->RootFrame->Name, "mesh");
  EXPECT_EQ(fromMesh->VertexCount, ObjectAt(1)->RootFrame->Mesh->VertexCount);
  EXPECT_NEAR(ObjectAt(2)->Collision.Radius, std::sqrt(1.0f + 4.0f + 9.0f), 1e-4f);

  // The limb turned a quarter about y and the object stretched along x; neither the limb's
  // offset nor the object's position goes into the copy. Its stages come along.
  ApiAddLimb(1, 1, 1);
  ApiOffsetLimb(1, 1, 10.0f, 0.0f, 0.0f);
  ApiRotateLimb(1, 1, 0.0f, 90.0f, 0.0f);
  ApiScaleObject(1, 200.0f, 100.0f, 100.0f);
  ApiPositionObject(1, 50.0f, 0.0f, 0.0f);
  MeshRecord* limbMesh = ObjectAt(1)->Frames[1]->Mesh;
  // A second stage, so that the equal counts checked at the end say something about copying.
  ASSERT_TRUE(SetMeshTexture(limbMesh, 1, 0));
  ASSERT_EQ(TakeError(), 0);
  ApiCreateObjectFromLimb(3, 1, 1);
  ASSERT_EQ(TakeError(), 0);
  const MeshRecord* fromLimb = ObjectAt(3)->RootFrame->Mesh;
  EXPECT_STREQ(ObjectAt(3)->RootFrame->Name, "limbmesh");
  const Vector3 half = HalfExtents(fromLimb);
  // The rotation comes before the scale: a quarter turn about y swaps the half sizes 1, 2, 3 to 3,
  // 2, 1, then 200 percent along x gives 6, 2, 1. Scaling first would give 3, 2, 2.
  EXPECT_NEAR(half.x, 6.0f, 1e-4f);
  EXPECT_NEAR(half.y, 2.0f, 1e-4f);
  EXPECT_NEAR(half.z, 1.0f, 1e-4f);
  // HalfExtents ignores where a mesh lies, so the centre is what shows that neither the offset of
  // 10 nor the position of 50 was baked in.
  EXPECT_NEAR(fromLimb->Bounds.Centre.x, 0.0f, 1e-4f);
  EXPECT_EQ(fromLimb->TextureStageCount, limbMesh->TextureStageCount);

  // Unknown meshes, objects and limbs make nothing.
  struct Case {
    const char* name;
    void (*make)();
    int error;
  } cases[] = {{"mesh 9", [] { ApiCreateObjectFromMesh(5, 9, 0); }, kErrorMeshNotFound},
               {"object 8", [] { ApiCreateObjectFromLimb(5, 8, 0); }, kErrorObjectNotFound},
               {"limb 7", [] { ApiCreateObjectFromLimb(5, 1, 7); }, kErrorLimbNotFound},
               {"used number", [] { ApiCreateObjectFromLimb(2, 1, 0); }, kErrorObjectExists}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    EXPECT_EQ(TakeError(), c.error);
    // Holds for the last case too, which aims at the occupied number 2 and so never touches 5.
    EXPECT_FALSE(ObjectExists(5));
  }
  ApiDeleteMesh(1);
}

}  // namespace
