// Object, frame, mesh and animation records: the constructors' defaults and what the
// destructors free (the sanitizer build reports anything left behind).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/records/object_records.h"
#include "engine/objects/records/record_blocks.h"
#include "engine/objects/effects/special_effect.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using objects_test::MatrixNear;

Matrix Identity() {
  Matrix m;
  platform::gfxutil::MatrixIdentity(&m);
  return m;
}

// Places of a block store: taken one after another they lie side by side within each block, each
// starting a cache line (so aligned for any record); across several blocks, given back in another
// order and taken again, every place in use keeps all of its own bytes. Blocks of a fixed count,
// and growing blocks: a few dozen places first, then more and more, and past less than one huge
// page's worth of places every block is one huge page.
TEST(RecordBlocks, PlacesTakenAndGivenBackInAnyOrderKeepTheirOwnBytes) {
  constexpr std::size_t kSize = 200;
  constexpr std::size_t kLine = RecordBlocks::kPlaceAlign;
  const std::size_t stride = (kSize + kLine - 1) / kLine * kLine;
  const std::size_t perHuge = (RecordBlocks::kHugePage - kLine) / stride;
  for (const std::size_t asked : {std::size_t(16), std::size_t(0)}) {
    SCOPED_TRACE(asked);
    // 0: growing blocks; either way into a third block of the largest kind
    const std::size_t count = asked ? 2 * asked + 36 : 3 * perHuge + 36;
    RecordBlocks blocks(kSize, asked);
    std::vector<unsigned char*> places;
    auto fill = [](unsigned char* place, std::size_t tag) {
      for (std::size_t b = 0; b < kSize; ++b) place[b] = static_cast<unsigned char>(tag * 7 + b);
    };
    for (std::size_t i = 0; i < count; ++i) {
      places.push_back(static_cast<unsigned char*>(blocks.Take()));
      ASSERT_NE(places.back(), nullptr);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(places.back()) % 64, 0u) << i;  // a cache line
      fill(places.back(), i);
    }
    // Runs of places side by side: one per block (a block's chain link lies between two blocks).
    std::vector<std::size_t> runStarts{0};
    for (std::size_t i = 1; i < count; ++i)
      if (places[i] - places[i - 1] != std::ptrdiff_t(stride)) runStarts.push_back(i);
    runStarts.push_back(count);
    const std::size_t runs = runStarts.size() - 1;
    ASSERT_GE(runs, 3u);
    EXPECT_EQ(runStarts[1], asked ? asked : RecordBlocks::kFirstGrowingBlock);
    const std::size_t largest = asked ? asked : perHuge;
    std::size_t beforeLargest = 0;
    for (std::size_t run = 0; run + 1 < runs; ++run) {  // the last run is the block being filled
      const std::size_t length = runStarts[run + 1] - runStarts[run];
      if (run > 0) EXPECT_GE(length, runStarts[run] - runStarts[run - 1]) << run;
      if (length < largest) {
        beforeLargest += length;
        continue;
      }
      EXPECT_EQ(length, largest) << run;
      if (!asked)  // a huge page, its places after the chain's link
        EXPECT_EQ((reinterpret_cast<std::uintptr_t>(places[runStarts[run]]) - kLine) %
                      RecordBlocks::kHugePage,
                  0u)
            << run;
    }
    EXPECT_LT(beforeLargest, largest);
    std::vector<unsigned char*> given;
    for (std::size_t i = count; i-- > 0;)
      if (i % 3 == 0) {
        given.push_back(places[i]);
        blocks.Give(places[i]);
      }
    std::vector<unsigned char*> again;
    for (std::size_t i = 0; i < count; i += 3) {
      places[i] = static_cast<unsigned char*>(blocks.Take());
      again.push_back(places[i]);
      fill(places[i], 1000 + i);
    }
    std::sort(given.begin(), given.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, given);  // the places given back, before any new one
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t b = 0; b < kSize; ++b)
        ASSERT_EQ(places[i][b], static_cast<unsigned char>((i % 3 == 0 ? 1000 + i : i) * 7 + b)) << i << " " << b;
  }
}

// A record larger than a huge page still gets a block, one record to it, each of its own.
TEST(RecordBlocks, RecordsLargerThanAHugePageTakeABlockEach) {
  constexpr std::size_t kSize = RecordBlocks::kHugePage + 100;
  RecordBlocks blocks(kSize, 0);
  std::vector<unsigned char*> places;
  for (int i = 0; i < 3; ++i) {
    places.push_back(static_cast<unsigned char*>(blocks.Take()));
    ASSERT_NE(places.back(), nullptr);
    std::memset(places.back(), i + 1, kSize);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(places[i][0], i + 1);
    EXPECT_EQ(places[i][kSize - 1], i + 1);
  }
}

// A store knows its own places, in every block (growing blocks of every size too), and no place
// made elsewhere.
TEST(RecordBlocks, OwnsItsPlacesOnly) {
  for (const std::size_t asked : {std::size_t(4), std::size_t(0)}) {
    SCOPED_TRACE(asked);
    RecordBlocks blocks(100, asked), other(100, asked);
    std::vector<unsigned char*> places;
    for (int i = 0; i < 200; ++i) places.push_back(static_cast<unsigned char*>(blocks.Take()));
    void* foreign = other.Take();
    auto* heap = new unsigned char[100];
    for (unsigned char* place : places) {
      EXPECT_TRUE(blocks.Owns(place));
      EXPECT_TRUE(blocks.Owns(place + 99));
      EXPECT_FALSE(other.Owns(place));
    }
    EXPECT_FALSE(blocks.Owns(foreign));
    EXPECT_FALSE(blocks.Owns(heap));
    delete[] heap;
  }
}

// Stage arrays of any length, made here or with new[] elsewhere (importers, the object file
// reader), are freed by the one call; a mesh's draw buffer likewise. LSan and ASan report a wrong
// free or a leak.
TEST(MeshRecords, StageArraysOfEveryMakingAreFreed) {
  for (const uint32_t count : {1u, 2u, 5u}) {
    TextureRecord* made = NewTextureStageArray(count);
    ASSERT_NE(made, nullptr);
    for (uint32_t i = 0; i < count; ++i) ConstructTextureRecord(&made[i]);
    made[count - 1].ImageNumber = int32_t(count);
    EXPECT_EQ(made[count - 1].ImageNumber, int32_t(count));
    FreeTextureStageArray(made);
    FreeTextureStageArray(new TextureRecord[count]);
  }
  FreeTextureStageArray(nullptr);
  MeshRecord* mesh = NewMeshRecord();
  mesh->TextureStages = NewTextureStageArray(1);
  ConstructTextureRecord(mesh->TextureStages);
  mesh->TextureStageCount = 1;
  mesh->DrawBuffer = NewMeshDrawBuffer();
  ConstructMeshDrawBuffer(mesh->DrawBuffer);
  DeleteMeshRecord(mesh);
}

TEST(ObjectRecords, NewObjectCarriesTheDefaults) {
  ObjectRecord* o = NewObjectRecord();
  EXPECT_EQ(o->MeshCount, 0);
  EXPECT_EQ(o->FrameCount, 0);
  EXPECT_EQ(o->Meshes, nullptr);
  EXPECT_EQ(o->Frames, nullptr);
  EXPECT_EQ(o->RootFrame, nullptr);
  EXPECT_EQ(o->Visible, 1);
  EXPECT_EQ(o->InWorldView, 1);
  EXPECT_EQ(o->WholeAnimationBounds, 1);
  EXPECT_EQ(o->ExclusiveBuffers, 1);
  EXPECT_EQ(o->WorldAreaIndex, -1);
  EXPECT_EQ(o->CameraMask, 0xFFFFFFFFu);
  EXPECT_EQ(o->AnimationSpeed, 1.0f);
  EXPECT_EQ(o->InterpolationSpeed, 1.0f);
  EXPECT_EQ(o->LateRender + o->Blending + o->Transparent + o->CastsShadow + o->Excluded, 0);
  EXPECT_EQ(o->FieldOfView, 0.0f);
  // Collision block: everything zero but collision on, type boxes and armed.
  EXPECT_EQ(o->Collision.CollisionOn, 1);
  EXPECT_EQ(o->Collision.CollisionType, 2);
  EXPECT_EQ(o->Collision.AutoCollisionArmed, 1);
  EXPECT_EQ(o->Collision.CullRadius, 0.0f);
  EXPECT_EQ(o->Collision.SphereCollision, 0);
  // Position block: unit scale and axes, identity world and free-flight matrices, zero others.
  const ObjectPositionData& p = o->Position;
  EXPECT_EQ(p.Scale.x + p.Scale.y + p.Scale.z, 3.0f);
  EXPECT_EQ(p.LookVector.z, 1.0f);
  EXPECT_EQ(p.UpVector.y, 1.0f);
  EXPECT_EQ(p.RightVector.x, 1.0f);
  EXPECT_TRUE(MatrixNear(p.WorldMatrix, Identity(), 0));
  EXPECT_TRUE(MatrixNear(p.FreeFlightMatrix, Identity(), 0));
  EXPECT_TRUE(MatrixNear(p.RotationMatrix, Matrix{}, 0));
  EXPECT_TRUE(MatrixNear(p.PivotMatrix, Matrix{}, 0));
  EXPECT_EQ(p.RotationOrder, 0);
  DeleteObjectRecordPointer(o);
}

TEST(ObjectRecords, NewFrameHasIdentityMatricesAndUnitScale) {
  FrameRecord* f = NewFrameRecord();
  for (const Matrix* m : {&f->FileMatrix, &f->LocalMatrix, &f->CombinedMatrix, &f->WorldMatrix,
                          &f->OverrideWorldMatrix, &f->OffsetMatrix})
    EXPECT_TRUE(MatrixNear(*m, Identity(), 0));
  EXPECT_EQ(f->Scale.x, 1.0f);
  EXPECT_EQ(f->Scale.z, 1.0f);
  EXPECT_EQ(f->Name[0], 0);
  EXPECT_EQ(f->Mesh, nullptr);
  DeleteFrameRecord(f);
}

TEST(ObjectRecords, NewMeshCarriesTheDefaultsAndZeroBounds) {
  MeshRecord* m = NewMeshRecord();
  EXPECT_EQ(m->PrimitiveType, 4);
  EXPECT_EQ(m->Lighting + m->Culling + m->Fog + m->Ambient + m->Visible + m->ZRead + m->ZWrite, 7);
  EXPECT_EQ(m->BlendMode, 2);
  EXPECT_EQ(m->Transparency + m->Blending + m->Wireframe + m->UseMaterial, 0);
  EXPECT_EQ(m->Material.diffuse.r, 1.0f);
  EXPECT_EQ(m->Material.diffuse.a, 1.0f);
  EXPECT_EQ(m->Material.ambient.g, 1.0f);
  EXPECT_EQ(m->Material.specular.r + m->Material.emissive.b + m->Material.power, 0.0f);
  // The bounds block's own collision defaults do not survive the clear.
  EXPECT_EQ(m->Bounds.CollisionOn, 0);
  EXPECT_EQ(m->Bounds.CollisionType, 0);
  EXPECT_EQ(m->Bounds.AutoCollisionArmed, 0);
  EXPECT_EQ(m->FVF, 0u);
  DeleteMeshRecord(m);
}

TEST(ObjectRecords, TextureStageAndAnimationDefaults) {
  TextureRecord t;
  ConstructTextureRecord(&t);
  EXPECT_EQ(t.ColourOperation, 2);
  EXPECT_EQ(t.AddressU, 1);
  EXPECT_EQ(t.AddressV, 1);
  EXPECT_EQ(t.MagFilter, 2);
  EXPECT_EQ(t.MinFilter, 2);
  EXPECT_EQ(t.MipFilter, 2);
  EXPECT_EQ(t.ImageNumber + t.Stage + t.TexCoordMode, 0);

  AnimationRecord* a = NewAnimationRecord();
  EXPECT_EQ(a->LinearPositions, 1);
  EXPECT_EQ(a->UsesKeys, 1);
  EXPECT_EQ(a->PositionKeyCount + a->RotationKeyCount + a->ScaleKeyCount + a->MatrixKeyCount, 0);
  DestroyAnimationRecord(a);
  delete a;
}

// A texture that counts its releases.
class CountingTexture : public platform::gfx::BaseTexture {
 public:
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  platform::gfx::Result GetDevice(platform::gfx::Device**) override { return 0; }
  platform::gfx::ResourceType GetType() override { return platform::gfx::kRtypeTexture; }
  uint32_t SetPriority(uint32_t) override { return 0; }
  uint32_t GetPriority() override { return 0; }
  void PreLoad() override {}
  uint32_t GetLevelCount() override { return 1; }
  uint32_t SetLOD(uint32_t) override { return 0; }
  uint32_t GetLOD() override { return 0; }
  platform::gfx::Result SetAutoGenFilterType(platform::gfx::TextureFilter) override { return 0; }
  platform::gfx::TextureFilter GetAutoGenFilterType() override { return platform::gfx::kTexfNone; }
  void GenerateMipSubLevels() override {}
  int refs = 1;
};

class CountingEffect : public cSpecialEffect {
 public:
  explicit CountingEffect(int* deaths) : deaths_(deaths) {}
  ~CountingEffect() override { ++*deaths_; }

 private:
  int* deaths_;
};

TEST(MeshRecords, DestroyReleasesOnlyWhatTheMeshOwns) {
  int effectDeaths = 0;
  CountingTexture imageTexture, ownedTexture;
  CountingEffect shared(&effectDeaths);

  MeshRecord* mesh = NewMeshRecord();
  mesh->TextureStageCount = 2;
  mesh->TextureStages = new TextureRecord[2];
  ConstructTextureRecord(&mesh->TextureStages[0]);
  ConstructTextureRecord(&mesh->TextureStages[1]);
  mesh->TextureStages[0].Texture = &imageTexture;  // an image's: not released
  mesh->TextureStages[1].OwnedTexture = &ownedTexture;
  shared.Hold();  // someone else's hold
  shared.Hold();
  mesh->Effect = &shared;
  DeleteMeshRecord(mesh);
  EXPECT_EQ(imageTexture.refs, 1);
  EXPECT_EQ(ownedTexture.refs, 0);
  EXPECT_EQ(effectDeaths, 0);

  MeshRecord* owner = NewMeshRecord();
  owner->Effect = new CountingEffect(&effectDeaths);
  owner->Effect->Hold();  // the last holder
  DeleteMeshRecord(owner);
  EXPECT_EQ(effectDeaths, 1);
}

// Everything an object owns goes with it: frames, all six mesh slots, meshes listed only in the
// mesh array, bones, vertex keyframes, animation sets, custom data. LSan reports any leak.
TEST(ObjectRecords, DestroyFreesTheWholeObjectOnce) {
  ObjectRecord* o = NewObjectRecord();
  o->RootFrame = NewFrameRecord();
  FrameRecord* child = NewFrameRecord();
  FrameRecord* grandchild = NewFrameRecord();
  FrameRecord* sibling = NewFrameRecord();
  o->RootFrame->Child = child;
  child->Child = grandchild;
  child->Sibling = sibling;
  o->RootFrame->Mesh = NewMeshRecord();
  child->Mesh = NewMeshRecord();
  child->ShadowMesh = NewMeshRecord();
  child->LODMesh1 = NewMeshRecord();
  child->BoundBoxMesh = NewMeshRecord();
  sibling->LODMesh2 = NewMeshRecord();
  sibling->BoundSphereMesh = NewMeshRecord();

  MeshRecord* skinned = grandchild->Mesh = NewMeshRecord();
  skinned->BoneCount = 1;
  skinned->Bones = new BoneRecord[1];
  ConstructBoneRecord(&skinned->Bones[0]);
  skinned->Bones[0].VertexIndices = new uint32_t[3];
  skinned->Bones[0].Weights = new float[3];
  skinned->VertexFrameCount = 2;
  skinned->VertexFrames = new FrameRecord[2];
  for (int i = 0; i < 2; ++i) {
    ConstructFrameRecord(&skinned->VertexFrames[i]);
    skinned->VertexFrames[i].Mesh = NewMeshRecord();
  }
  ASSERT_TRUE(AllocateMeshForFVF(skinned, 0x112, 3, 3));

  // The mesh array holds the frame meshes and one mesh of its own.
  o->MeshCount = 4;
  o->Meshes = new MeshRecord* [4] { o->RootFrame->Mesh, child->Mesh, skinned, NewMeshRecord() };
  o->FrameCount = 4;
  o->Frames = new FrameRecord* [4] { o->RootFrame, child, grandchild, sibling };

  o->AnimationSet = NewAnimationSetRecord();
  o->AnimationSet->Next = NewAnimationSetRecord();
  AnimationRecord* a = o->AnimationSet->Animations = NewAnimationRecord();
  a->Next = NewAnimationRecord();
  a->PositionKeyCount = 2;
  a->PositionKeys = new VectorKey[2];
  a->UsesKeys = 0;
  a->FrameMatrixTableCount = 2;
  a->FrameMatrixTables = new Matrix* [2] { new Matrix[3], new Matrix[3] };
  a->VertexMatrixIndices = new uint32_t[5];
  o->AnimationSet->FrameRadius = new float[4];
  o->CustomDataSize = 8;
  o->CustomData = static_cast<uint8_t*>(std::malloc(8));
  o->DeleteCallbacks = new ObjectDeleteCallback[25];

  DeleteObjectRecordPointer(o);  // a double free or a leak fails the sanitized run
}

TEST(ObjectRecords, LongSiblingChainsAreFreedWithoutDeepRecursion) {
  FrameRecord* root = NewFrameRecord();
  FrameRecord* tail = root;
  for (int i = 0; i < 50000; ++i) tail = tail->Sibling = NewFrameRecord();
  DeleteFrameRecord(root);
}

TEST(ObjectRecords, NamesAreCutToFit) {
  FrameRecord f;
  ConstructFrameRecord(&f);
  std::string longName(300, 'x');
  SetRecordName(f.Name, longName.c_str());
  EXPECT_EQ(strlen(f.Name), 255u);
}

}  // namespace
