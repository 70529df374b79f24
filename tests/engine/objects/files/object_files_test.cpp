// Loading, saving and copying objects: native files on disk, the importer dispatch, the errors
// of the file commands, copies that share nothing with their source, shared animation keys that
// outlive their source, and instances.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/objects/animation/frame_animation.h"
#include "engine/objects/files/kxm_format.h"
#include "engine/objects/files/model_files.h"
#include "engine/objects/object_api.h"
#include "engine/objects/records/object_deletion.h"
#include "engine/objects/files/object_load_commands.h"
#include "tests/engine/objects/kxm_test_objects.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace fs = std::filesystem;

// The tests drive the public Api calls against real files in a temporary folder, then judge each
// step by the error it raised, the object numbers in use and the records themselves. The usual
// path is to build an object, save it, load or copy it under a second number, and compare the two
// while both are alive. The fixture routes texture requests into a list of names, and a fake
// importer logs the calls it receives for other formats. Order matters within a test: an error is
// taken before the next step, and saved names are not reused because a save refuses an existing
// file.
std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// An existing file is replaced. The stream closes on return, so a load that follows sees all the
// bytes.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Global because the hook that fills it is a lambda without captures and cannot reach the fixture.
std::vector<std::string> g_TextureTries;

class ObjectFiles : public ObjectModuleTest {
 protected:
  // The base set-up runs first. The process id in the folder name keeps test processes running
  // side by side out of each other's files.
  void SetUp() override {
    ObjectModuleTest::SetUp();
    folder = fs::temp_directory_path() / ("korvex_objects_" + std::to_string(getpid()));
    // Leftovers from an earlier run with the same process id must go, since a save into an
    // existing file would raise an error.
    fs::remove_all(folder);
    fs::create_directories(folder);
    g_TextureTries.clear();
    // Each request is answered with 0 and its name is kept in the order asked, so entry 0 is the
    // first place a texture was looked for.
    g_LoadImageByNameFn = [](const char* name, int) {
      g_TextureTries.push_back(name);
      return 0;
    };
  }
  // Each importer kind is reset to empty entries, so a fake set by one test cannot answer the
  // loads of another. The folder goes last, after the base class has finished with the objects.
  void TearDown() override {
    for (int k = 0; k < int(ModelImporterKind::kCount); ++k)
      ApiSetModelImporter(ModelImporterKind(k), {});
    g_LoadImageByNameFn = nullptr;
    ObjectModuleTest::TearDown();
    fs::remove_all(folder);
  }
  std::string PathOf(const char* name) const { return (folder / name).string(); }

  // A box object whose mesh names a texture.
  void MakeTexturedBox(int32_t number) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(AllocateObject(number, "root"));
    MeshRecord* mesh = ObjectAt(number)->RootFrame->Mesh;
    objects_test::MakeBoxMesh(mesh, 1, 2, 3);
    mesh->TextureStageCount = 1;
    // The record is constructed explicitly before its name is set, and the stage count must match
    // the length of this array.
    mesh->TextureStages = new TextureRecord[1];
    ConstructTextureRecord(mesh->TextureStages);
    SetRecordName(mesh->TextureStages[0].Name, "wall.bmp");
    ASSERT_TRUE(FinaliseNewObject(number, kRadiusFromBounds));
  }

  fs::path folder;
};

TEST_F(ObjectFiles, AnObjectSavedAndLoadedAgainKeepsItsMeshAndTakesItsTexturesFromItsFolder) {
  MakeTexturedBox(1);
  const std::string path = PathOf("box.kxm");
  ApiSaveObject(path.c_str(), 1);
  EXPECT_EQ(TakeError(), 0);
  ASSERT_TRUE(fs::exists(path));

  // Loading under a second number keeps the source alive, so the two meshes can be compared
  // directly.
  ApiLoadObject(path.c_str(), 2);
  EXPECT_EQ(TakeError(), 0);
  ASSERT_TRUE(ObjectExists(2));
  EXPECT_EQ(UsedNumbers(), (std::vector<int32_t>{1, 2}));
  ExpectSameMesh(ObjectAt(1)->Meshes[0], ObjectAt(2)->Meshes[0]);
  EXPECT_EQ(ObjectAt(2)->Collision.Radius, ObjectAt(1)->Collision.Radius);
  // The texture is looked for in the model's folder first, with the folder's separator.
  ASSERT_FALSE(g_TextureTries.empty());
  EXPECT_EQ(g_TextureTries[0], (folder / "wall.bmp").string());

  // A bare name looks in the current folder.
  const fs::path previous = fs::current_path();
  // The working folder is process-wide, so it is changed for this one load only and put back
  // before the ASSERTs, which can leave the test early.
  fs::current_path(folder);
  g_TextureTries.clear();
  ApiLoadObject("box.kxm", 3);
  fs::current_path(previous);
  ASSERT_TRUE(ObjectExists(3));
  ASSERT_FALSE(g_TextureTries.empty());
  // The path given had no folder part, so the texture name is tried with nothing in front of it.
  EXPECT_EQ(g_TextureTries[0], "wall.bmp");
}

TEST_F(ObjectFiles, PrimitivesComeBackFromTheirFilesAsTheyWere) {
  ApiCreateCubeObject(1, 10.0f);
  ApiCreateSphereObjectDefault(2, 4.0f);
  ApiTextureObject(1, 0);
  for (int32_t n : {1, 2}) {
    SCOPED_TRACE(n);
    const std::string path = PathOf(n == 1 ? "cube.kxm" : "sphere.kxm");
    ApiSaveObject(path.c_str(), n);
    // The loaded twins get the numbers 11 and 12, clear of the sources 1 and 2.
    ApiLoadObject(path.c_str(), n + 10);
    EXPECT_EQ(TakeError(), 0);
    ASSERT_TRUE(ObjectExists(n + 10));
    ASSERT_EQ(ObjectAt(n + 10)->MeshCount, ObjectAt(n)->MeshCount);
    ExpectSameObject(ObjectAt(n), ObjectAt(n + 10));
    // The radius is checked here because ExpectSameObject does not look at collision data.
    EXPECT_FLOAT_EQ(ObjectAt(n + 10)->Collision.Radius, ObjectAt(n)->Collision.Radius);
  }
}

TEST_F(ObjectFiles, SavingNeverOverwritesAndOnlyWritesNativeNames) {
  MakeTexturedBox(1);
  const std::string path = PathOf("once.kxm");
  ApiSaveObject(path.c_str(), 1);
  const std::vector<uint8_t> first = FileBytes(path);
  // The mesh now differs from the file by one byte. Without this change an overwrite would write
  // the same bytes and the comparison below could not notice it.
  ObjectAt(1)->RootFrame->Mesh->Vertices[0] ^= 0xFF;
  ApiSaveObject(path.c_str(), 1);
  EXPECT_EQ(TakeError(), kErrorFileAlreadyExists);
  EXPECT_EQ(FileBytes(path), first);

  struct Case {
    const char* name;
    int error;
    bool written;
  };
  // The rows are a foreign extension, a name without a dot, a missing folder, and an upper-case
  // extension that must be accepted.
  const Case cases[] = {{"model.x", kErrorSaveNameNotNative, false},
                        {"kxm", kErrorSaveNameNotNative, false},
                        {"no-such-folder/lost.kxm", kErrorFileCannotBeCreated, false},
                        {"UPPER.KXM", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiSaveObject(PathOf(c.name).c_str(), 1);
    // The last row expects 0 right after three failing ones, so an error already taken must not
    // show up again.
    EXPECT_EQ(TakeError(), c.error);
    EXPECT_EQ(fs::exists(PathOf(c.name)), c.written);
  }
  ApiSaveObject(nullptr, 1);  // nothing, no error
  MakeInstance(2, 1);
  ApiSaveObject(PathOf("instance.kxm").c_str(), 2);  // instances are refused silently
  // One check covers both silent cases above, the null path and the instance.
  EXPECT_EQ(TakeError(), 0);
  EXPECT_FALSE(fs::exists(PathOf("instance.kxm")));
  ApiSaveObject(PathOf("none.kxm").c_str(), 9);
  EXPECT_EQ(TakeError(), kErrorObjectNotFound);
}

TEST_F(ObjectFiles, FilesThatCannotBeLoadedLeaveTheNumberFreeAndEverythingElseAsItWas) {
  MakeTexturedBox(1);
  const std::string good = PathOf("good.kxm");
  ApiSaveObject(good.c_str(), 1);
  const std::vector<uint8_t> bytes = FileBytes(good);
  // Half of a good file starts as a valid one and then stops short, so the load fails only after
  // reading has begun.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
  WriteFile(PathOf("cut.kxm"), cut);
  // Valid native bytes under a foreign name: the extension decides how a file is read, not its
  // content.
  WriteFile(PathOf("model.x"), bytes);

  struct Case {
    const char* name;
    int error;
  };
  // The last row joins an empty name to the folder, so the path ends in a separator and names the
  // folder itself.
  const Case cases[] = {{"missing.kxm", kErrorFileCannotBeOpened},
                        {"cut.kxm", kErrorModelNotLoaded},
                        {"model.x", kErrorModelNotLoaded},      // no .x importer here
                        {"missing.md3", kErrorModelNotLoaded},  // MD3 models are folders
                        {"", kErrorFileCannotBeOpened}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiLoadObject(PathOf(c.name).c_str(), 2);
    EXPECT_EQ(TakeError(), c.error);
    EXPECT_FALSE(ObjectExists(2));
    // Number 2 must be free again after each failure, because the next row loads into it.
    EXPECT_TRUE(CheckNewObjectNumber(2));
  }
  ApiLoadObject(std::string(300, 'a').c_str(), 2);  // longer than a path
  EXPECT_EQ(TakeError(), kErrorFileCannotBeOpened);
  ApiLoadObject(good.c_str(), 1);  // a used number
  EXPECT_EQ(TakeError(), kErrorObjectExists);
  ApiLoadObject(good.c_str(), 0);
  EXPECT_EQ(TakeError(), kErrorObjectNumberIllegal);
  EXPECT_EQ(UsedNumbers(), (std::vector<int32_t>{1}));
  // The box still has its 8 vertices, so the refused load into number 1 did not touch the object
  // there.
  EXPECT_EQ(ObjectAt(1)->RootFrame->Mesh->VertexCount, 8u);
}

// Each frame the only child of the one before: the deepest chain a file may hold loads, is
// copied and deleted without any walk going down the call stack; one level more is refused.
TEST_F(ObjectFiles, ChainsOfChildLimbsCostNoCallDepthAndTooDeepFilesAreRefused) {
  // This counts levels below the root: 65536 children plus the root make the 65537 frames checked
  // after the load.
  constexpr int kDeepestLevel = 1 << 16;
  auto chainFile = [&](const char* name, int levels) {
    ObjectRecord* object = NewObjectRecord();
    object->RootFrame = NewNamedFrame("", nullptr);
    FrameRecord* last = object->RootFrame;
    // The chain is built in a loop, with the parent link set by hand at each level, so making it
    // needs no deep calls either.
    for (int i = 0; i < levels; ++i) {
      last->Child = NewNamedFrame("", nullptr);
      last->Child->Parent = last;
      last = last->Child;
    }
    last->Mesh = NewIndexedMesh(0);
    uint8_t* block = nullptr;
    uint32_t size = 0;
    // EXPECT is used because this lambda returns a string, and ASSERT works only in functions
    // returning void.
    EXPECT_TRUE(SaveKXMToMemory(object, &block, &size));
    WriteFile(PathOf(name), std::vector<uint8_t>(block, block + size));
    // The vector above took its own copy. The block belongs to the caller and is released as an
    // array.
    delete[] block;
    DeleteObjectRecordPointer(object);
    return PathOf(name);
  };
  ApiLoadObject(chainFile("deep.kxm", kDeepestLevel).c_str(), 1);
  ASSERT_EQ(TakeError(), 0);
  ASSERT_TRUE(ObjectExists(1));
  EXPECT_EQ(ObjectAt(1)->FrameCount, kDeepestLevel + 1);
  ApiCopyObject(2, 1);
  EXPECT_EQ(TakeError(), 0);
  ApiDeleteObject3D(1);
  ApiDeleteObject3D(2);
  EXPECT_EQ(TakeError(), 0);

  // One level more gives 65538 frames. Number 1 is free again because the object there was deleted
  // above.
  ApiLoadObject(chainFile("deeper.kxm", kDeepestLevel + 1).c_str(), 1);
  EXPECT_EQ(TakeError(), kErrorModelNotLoaded);
  EXPECT_FALSE(ObjectExists(1));
}

// A fake importer that hands back the native block of a fixed object.
struct FakeImporter {
  // The state is static because the importer entries are plain functions with no object behind
  // them. Tests must reset the log and the fail flag themselves.
  static inline std::vector<std::string> calls;
  static inline bool fail = false;
  // The block last handed out, kept so that Release can tell whether it gets the same pointer
  // back.
  static inline uint8_t* block = nullptr;

  // On a forced failure the outputs stay untouched, so a later "release null" shows that the
  // caller's pointer was null from the start. On success the block stands alone, which is why the
  // object can be deleted before returning.
  static bool Convert(const char* path, uint8_t** out, int32_t* size) {
    calls.push_back(std::string("convert ") + path);
    if (fail) return false;
    ObjectRecord* object = NewObjectRecord();
    object->RootFrame = NewNamedFrame("imported", NewIndexedMesh(5));
    uint32_t bytes = 0;
    const bool ok = SaveKXMToMemory(object, &block, &bytes);
    DeleteObjectRecordPointer(object);
    *out = block;
    *size = int32_t(bytes);
    return ok;
  }
  // The pointer is classified before it is deleted. Null is tested first because the stored block
  // may be null as well, and deleting null does nothing.
  static void Release(uint8_t* returned) {
    calls.push_back(returned == nullptr ? "release null"
                    : returned == block ? "release block"
                                        : "release other");
    delete[] returned;
    block = nullptr;
  }
  static void SetErrorHandler(CoreData* core) {
    calls.push_back(core ? "error handler" : "error handler null");
  }
};

TEST_F(ObjectFiles, OtherFormatsGoToTheImporterChosenByTheExtensionsPrefix) {
  FakeImporter::calls.clear();
  FakeImporter::fail = false;
  const ModelImporterEntries fake = {FakeImporter::Convert, FakeImporter::Release,
                                     FakeImporter::SetErrorHandler};
  ApiSetModelImporter(ModelImporterKind::kX, fake);
  ApiSetModelImporter(ModelImporterKind::kMdl, fake);
  // One byte each is enough, since the fake converter never opens the files.
  for (const char* name : {"upper.X", "other.xof", "skin.MDL"}) WriteFile(PathOf(name), {1});

  ApiLoadObject(PathOf("upper.X").c_str(), 1);
  ApiLoadObject(PathOf("other.xof").c_str(), 2);
  EXPECT_EQ(TakeError(), 0);
  ASSERT_TRUE(ObjectExists(1) && ObjectExists(2));
  EXPECT_STREQ(ObjectAt(2)->RootFrame->Name, "imported");
  // The whole log is compared, so each load must convert once and release once, in that order, and
  // this kind must get no error handler call.
  EXPECT_EQ(FakeImporter::calls,
            (std::vector<std::string>{"convert " + PathOf("upper.X"), "release block",
                                      "convert " + PathOf("other.xof"), "release block"}));

  // The MDL importer gets the core record first; its skins are looked for in the data folder.
  FakeImporter::calls.clear();
  ObjectRecord* object = nullptr;
  // This call gives back a bare record without an object number, so the test owns it and deletes
  // it below.
  ASSERT_TRUE(LoadModelFile(PathOf("skin.MDL").c_str(), &object));
  EXPECT_EQ(FakeImporter::calls.front(), "error handler");
  DeleteObjectRecordPointer(object);

  // A failed conversion still hands the block (none) back, and the load raises 7018.
  FakeImporter::calls.clear();
  FakeImporter::fail = true;
  ApiLoadObject(PathOf("upper.X").c_str(), 3);
  EXPECT_EQ(TakeError(), kErrorModelNotLoaded);
  EXPECT_EQ(FakeImporter::calls.back(), "release null");
  EXPECT_FALSE(ObjectExists(3));

  // No importer for the kind: 7018.
  WriteFile(PathOf("box.3ds"), {1});
  ApiLoadObject(PathOf("box.3ds").c_str(), 3);
  EXPECT_EQ(TakeError(), kErrorModelNotLoaded);
}

TEST_F(ObjectFiles, TheDataFolderIsTheRootFolderOrAFolderOfOurOwn) {
  GetTempFolder();
  // The name is copied because the next call rewrites the global buffer.
  const std::string own = std::string(g_TempFolder);
  EXPECT_NE(own.find("kvxdata"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(own));
  // A root folder without a closing separator gets a backslash added, while "data/" below already
  // ends in one and stays as it is.
  strcpy(core.RootFolder, "C:\\game");
  GetTempFolder();
  EXPECT_STREQ(g_TempFolder, "C:\\game\\");
  strcpy(core.RootFolder, "data/");
  EXPECT_STREQ(ApiGetTempFolder(), "data/");
}

TEST_F(ObjectFiles, ACopySharesNoArraysWithItsSource) {
  ASSERT_TRUE(MakeBoxObject(1, 2.0f));
  // A position away from the origin makes the later check meaningful: x is 5 in the copy only if
  // it was carried over.
  ApiPositionObject(1, 5, 6, 7);
  ApiCopyObject(2, 1);
  EXPECT_EQ(TakeError(), 0);
  ASSERT_TRUE(ObjectExists(2));
  EXPECT_EQ(UsedNumbers(), (std::vector<int32_t>{1, 2}));
  MeshRecord* source = ObjectAt(1)->Meshes[0];
  MeshRecord* copy = ObjectAt(2)->Meshes[0];
  EXPECT_NE(source, copy);
  EXPECT_NE(source->Vertices, copy->Vertices);
  EXPECT_NE(source->Indices, copy->Indices);
  ExpectSameMesh(source, copy);
  EXPECT_EQ(ObjectAt(2)->Position.Position.x, 5.0f);  // the copy starts where the source is

  // Writing into the copy must leave the source alone, and deleting the source must leave the copy
  // readable.
  copy->Vertices[0] ^= 0xFF;
  copy->Indices[0] = 7;
  EXPECT_NE(source->Indices[0], 7);
  ApiDeleteObject3D(1);
  ASSERT_TRUE(ObjectExists(2));
  EXPECT_EQ(ObjectAt(2)->Meshes[0]->VertexCount, 8u);

  // Errors: a used or bad new number, a missing source.
  ApiCopyObject(2, 2);
  EXPECT_EQ(TakeError(), kErrorObjectExists);
  ApiCopyObject(3, 1);
  EXPECT_EQ(TakeError(), kErrorObjectNotFound);
  ApiCopyObject(-4, 2);
  EXPECT_EQ(TakeError(), kErrorObjectNumberIllegal);
}

TEST_F(ObjectFiles, CopyingAnInstanceCopiesItsSourceWithTheInstancesCollision) {
  ASSERT_TRUE(MakeBoxObject(1, 1.0f));
  MakeInstance(5, 1);
  // The type is set on the instance alone, after it was made, so a 3 in the copy can only have
  // come from the instance.
  ObjectAt(5)->Collision.CollisionType = 3;
  ApiCopyObject(6, 5);
  ASSERT_TRUE(ObjectExists(6));
  EXPECT_FALSE(IsInstance(ObjectAt(6)));
  EXPECT_EQ(ObjectAt(6)->Collision.CollisionType, 3);
  ExpectSameMesh(ObjectAt(1)->Meshes[0], ObjectAt(6)->Meshes[0]);
}

// An object whose root frame is driven by two matrix keys.
void MakeAnimatedBox(int32_t number) {
  ASSERT_TRUE(AllocateObject(number, "root"));
  ObjectRecord* object = ObjectAt(number);
  objects_test::MakeBoxMesh(object->RootFrame->Mesh, 1, 1, 1);
  object->AnimationSet = NewAnimationSetRecord();
  object->AnimationSet->Length = 10;
  AnimationRecord* animation = NewAnimationRecord();
  // The animation carries the name of the root frame. Nothing here sets its Frame, which the
  // playback test reads.
  SetRecordName(animation->Name, "root");
  animation->MatrixKeyCount = 2;
  animation->MatrixKeys = new MatrixKey[2]();
  for (int k = 0; k < 2; ++k) {
    // Key 0 is at x = 0 and time 0, key 1 at x = 10 and time 10.
    platform::gfxutil::MatrixTranslation(&animation->MatrixKeys[k].Value, float(k * 10), 0, 0);
    animation->MatrixKeys[k].Time = uint32_t(k * 10);
  }
  // The delta is the change per unit of time: 10 units over 10 ticks gives 1, so time 5 must play
  // as 0 + 5 * 1 = 5. Only key 0 gets one, as the tests stay between the two keys.
  animation->MatrixKeys[0].Delta._41 = 1.0f;
  object->AnimationSet->Animations = animation;
  ASSERT_TRUE(FinaliseNewObject(number, kRadiusFromBounds));
}

TEST_F(ObjectFiles, SharedAnimationKeysPlayInTheCopyAndOutliveTheSource) {
  MakeAnimatedBox(1);
  // The third argument asks for the matrix keys to be shared instead of copied.
  ApiCopyObject(2, 1, 1);
  ApiCopyObject(3, 1, 1);
  ASSERT_TRUE(ObjectExists(2) && ObjectExists(3));
  AnimationRecord* mine = ObjectAt(2)->AnimationSet->Animations;
  // A sharing copy has no key array or count of its own and reaches the keys through
  // MatrixKeySource, which is the same record for both copies.
  EXPECT_EQ(mine->MatrixKeys, nullptr);
  EXPECT_EQ(mine->MatrixKeyCount, 0);
  ASSERT_NE(mine->MatrixKeySource, nullptr);
  EXPECT_EQ(mine->MatrixKeySource, ObjectAt(3)->AnimationSet->Animations->MatrixKeySource);

  ASSERT_TRUE(AnimateFrameAtTime(mine, 5.0f));
  EXPECT_FLOAT_EQ(mine->Frame->LocalMatrix._41, 5.0f);
  // The source must still play too, now that its keys are shared.
  AnimationRecord* theirs = ObjectAt(1)->AnimationSet->Animations;
  ASSERT_TRUE(AnimateFrameAtTime(theirs, 5.0f));
  EXPECT_FLOAT_EQ(theirs->Frame->LocalMatrix._41, 5.0f);

  // The source goes; the copies still play the keys (the sanitizer watches the reads), and a
  // copy saves the keys it plays.
  ApiDeleteObject3D(1);
  ApiCopyObject(4, 2, 1);  // sharing again tidies the key holders
  // The pointer is fetched again after the new copy was made, before the keys are played.
  mine = ObjectAt(2)->AnimationSet->Animations;
  ASSERT_TRUE(AnimateFrameAtTime(mine, 7.0f));
  EXPECT_FLOAT_EQ(mine->Frame->LocalMatrix._41, 7.0f);
  ObjectRecord* saved = nullptr;
  // A plain clone gets its own two keys although object 2 holds none itself. The clone has no
  // object number, so the test deletes it.
  ASSERT_TRUE(CloneObjectRecord(&saved, ObjectAt(2)));
  EXPECT_EQ(saved->AnimationSet->Animations->MatrixKeyCount, 2);
  DeleteObjectRecordPointer(saved);
  ApiDeleteObject3D(2);
  ApiDeleteObject3D(3);
  // Object 4 was copied from a sharing copy and is now the last user, so the keys must have
  // outlived objects 1, 2 and 3.
  ASSERT_TRUE(AnimateFrameAtTime(ObjectAt(4)->AnimationSet->Animations, 2.0f));
}

TEST_F(ObjectFiles, InstancesShowEveryLimbAndGiveWayToALoadedObject) {
  ASSERT_TRUE(AllocateObject(1, "root"));
  ObjectRecord* source = ObjectAt(1);
  objects_test::MakeBoxMesh(source->RootFrame->Mesh, 1, 1, 1);
  FrameRecord* last = source->RootFrame;
  // The new frame is linked behind the current last one, which then moves on to it. Four siblings
  // and the root give five limbs.
  for (int i = 0; i < 4; ++i) last = last->Sibling = NewNamedFrame("limb", nullptr);
  ASSERT_TRUE(FinaliseNewObject(1, kRadiusFromBounds));
  // Both values are set on the source before the instance is made, so the instance must take them
  // over.
  source->Collision.CollisionType = 3;
  source->LODDistance1 = 40;

  ApiMakeObjectInstance(2, 1);
  EXPECT_EQ(TakeError(), 0);
  ObjectRecord* instance = ObjectAt(2);
  ASSERT_TRUE(IsInstance(instance));
  EXPECT_EQ(instance->InstanceSource, source);
  EXPECT_EQ(instance->ObjectNumber, 2);
  EXPECT_EQ(instance->Collision.CollisionType, 3);
  EXPECT_EQ(instance->LODDistance1, 40.0f);
  // One entry for each of the five limbs, all fully visible.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(instance->LimbVisibility[i], 255);
  EXPECT_EQ(UsedNumbers(), (std::vector<int32_t>{1, 2}));

  ApiMakeObjectInstance(3, 2);  // an instance is no source: refused silently
  EXPECT_EQ(TakeError(), 0);
  EXPECT_FALSE(ObjectExists(3));

  // Loading into the instance's number replaces it without an error.
  const std::string path = PathOf("five.kxm");
  ApiSaveObject(path.c_str(), 1);
  ApiLoadObject(path.c_str(), 2);
  EXPECT_EQ(TakeError(), 0);
  ASSERT_TRUE(ObjectExists(2));
  EXPECT_FALSE(IsInstance(ObjectAt(2)));
  // Five frames show that the file's object now holds the number, not the instance that stood
  // there.
  EXPECT_EQ(ObjectAt(2)->FrameCount, 5);
  EXPECT_EQ(UsedNumbers(), (std::vector<int32_t>{1, 2}));
}

}  // namespace
