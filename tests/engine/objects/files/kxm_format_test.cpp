// The native object format: what the writer lays down, what the reader makes of
// it, and the reader's refusal of truncated and corrupt blocks (run under the
// sanitizers, which report any read past the buffer or anything left behind).
#include "engine/objects/files/kxm_format.h"
#include "engine/objects/animation/object_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/objects/kxm_test_objects.h"

namespace {

using namespace engine::objects;
using namespace objects_test;

using Bytes = std::vector<uint8_t>;

Bytes Save(const ObjectRecord *object) {
  uint8_t *block = nullptr;
  uint32_t size = 0;
  EXPECT_TRUE(SaveKXMToMemory(object, &block, &size));
  Bytes bytes(block, block + size);
  delete[] block;
  return bytes;
}

// The object a block makes, or null.
ObjectRecord *Load(const Bytes &bytes, size_t size = SIZE_MAX) {
  ObjectRecord *object = reinterpret_cast<ObjectRecord *>(1);
  const bool ok =
      LoadKXMFromMemory(bytes.data(), size < bytes.size() ? size : bytes.size(), &object);
  EXPECT_EQ(ok, object != nullptr);
  return object;
}

uint32_t Word(const Bytes &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

void PutWord(Bytes &b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(value >> (8 * i));
}

Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes b(words.size() * 4);
  size_t at = 0;
  for (uint32_t w : words) PutWord(b, (at++) * 4, w);
  return b;
}

// The first header with this code and length at or after `from`.
size_t FindHeader(const Bytes &b, uint32_t code, uint32_t length, size_t from = 24) {
  for (size_t at = from; at + 8 <= b.size(); ++at)
    if (Word(b, at) == code && Word(b, at + 4) == length) return at;
  ADD_FAILURE() << "no block " << code;
  return 0;
}

Bytes Splice(const Bytes &b, size_t at, size_t removed, const Bytes &inserted) {
  Bytes out(b.begin(), b.begin() + at);
  out.insert(out.end(), inserted.begin(), inserted.end());
  out.insert(out.end(), b.begin() + at + removed, b.end());
  return out;
}

// Where the animation set's block ends: the file may stop there.
size_t EndOfAnimationSet(const Bytes &b) {
  const size_t set = 24 + 8 + Word(b, 28);
  return set + 8 + Word(b, set + 4);
}

TEST(KXMFormat, RoundTripKeepsEveryPartAndWritesTheSameBytesAgain) {
  ObjectRecord *original = BuildRichObject();
  const Bytes first = Save(original);
  ObjectRecord *loaded = Load(first);
  ASSERT_NE(loaded, nullptr);
  ExpectSameObject(original, loaded);
  EXPECT_EQ(Save(loaded), first);

  // The tree's parent links: children point at their parent, top-level frames
  // at none.
  const FrameRecord *root = loaded->RootFrame;
  EXPECT_EQ(root->Parent, nullptr);
  EXPECT_EQ(root->Child->Parent, root);
  EXPECT_EQ(root->Child->Sibling->Parent, root);
  EXPECT_EQ(root->Sibling->Parent, nullptr);
  EXPECT_STREQ(root->Child->Mesh->VertexFrames[1].Name, "key1");
  // Three tables of five matrices each.
  const AnimationRecord *tables = loaded->AnimationSet->Animations->Next;
  EXPECT_EQ(tables->FrameMatrixTableCount * tables->MatricesPerFrame, 15);
  DeleteObjectRecordPointer(original);
  DeleteObjectRecordPointer(loaded);
}

TEST(KXMFormat, TheHeadAndTheFixedBlocksAreLaidOutWordByWord) {
  ObjectRecord *object = BuildRichObject();
  const Bytes b = Save(object);
  EXPECT_EQ(Word(b, 0), 8u);
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 12), "MAGICKXM");
  EXPECT_EQ(Word(b, 12), 1062u);
  EXPECT_EQ(Word(b, 16), 0u);
  EXPECT_EQ(Word(b, 20), 0u);
  EXPECT_EQ(Word(b, 24), 1u);    // block 1: the root frame
  EXPECT_EQ(Word(b, 32), 101u);  // the root's name first
  EXPECT_EQ(Word(b, 40), 4u);
  EXPECT_EQ(std::string(b.begin() + 44, b.begin() + 48), "root");
  // The file ends with the custom data and one end mark.
  const size_t custom = EndOfAnimationSet(b);
  EXPECT_EQ(Word(b, custom), 406u);
  EXPECT_EQ(Word(b, custom + 4), 9u);
  EXPECT_EQ(Word(b, custom + 8), 5u);
  EXPECT_EQ(b.size(), custom + 8 + 9 + 8);

  // A declaration mesh stores its 65 elements (520 bytes) behind a length field
  // of 4.
  const size_t declaration = FindHeader(b, 120, 4);
  const MeshRecord *arm = object->RootFrame->Child->Mesh;
  EXPECT_EQ(memcmp(&b[declaration + 8], arm->Declaration, 520), 0);
  EXPECT_EQ(Word(b, declaration + 8 + 520), 138u);  // then the two keyframes
  EXPECT_EQ(Word(b, declaration + 8 + 520 + 4), 4u);
  EXPECT_EQ(Word(b, declaration + 8 + 520 + 8), 2u);
  DeleteObjectRecordPointer(object);
}

TEST(KXMFormat, AnObjectWithoutAnimationsStoresAnEmptySet) {
  ObjectRecord *object = NewObjectRecord();
  object->RootFrame = NewNamedFrame("only", NewIndexedMesh(0));
  const Bytes b = Save(object);
  const size_t set = 24 + 8 + Word(b, 28);
  EXPECT_EQ(Word(b, set), 2u);
  EXPECT_EQ(Word(b, set + 4), 8u);
  EXPECT_EQ(Word(b, set + 8), 0u);
  EXPECT_EQ(Word(b, set + 12), 0u);
  ObjectRecord *loaded = Load(b);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->AnimationSet, nullptr);
  EXPECT_EQ(loaded->CustomData, nullptr);
  DeleteObjectRecordPointer(object);
  DeleteObjectRecordPointer(loaded);
}

TEST(KXMFormat, ReadingToleratesWhatOtherWritersMayDo) {
  ObjectRecord *object = BuildRichObject();
  const Bytes b = Save(object);

  // A name of 300 characters keeps its first 255, and reading goes on after all
  // 300.
  Bytes longName = Words({101, 304, 300});
  longName.insert(longName.end(), 300, 'n');
  const Bytes renamed = Splice(b, 32, 8 + 4 + 4, longName);
  ObjectRecord *loaded = Load(renamed);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(std::string(loaded->RootFrame->Name), std::string(255, 'n'));
  ExpectSameMesh(object->RootFrame->Mesh, loaded->RootFrame->Mesh);
  DeleteObjectRecordPointer(loaded);

  // Unknown codes are skipped by their length wherever they stand.
  Bytes unknown = Words({999, 6});
  unknown.insert(unknown.end(), {1, 2, 3, 4, 5, 6});
  for (size_t at :
       {size_t(32), FindHeader(b, 113, 4), FindHeader(b, 211, 8), FindHeader(b, 301, 7)}) {
    SCOPED_TRACE(at);
    loaded = Load(Splice(b, at, 0, unknown));
    ASSERT_NE(loaded, nullptr);
    ExpectSameObject(object, loaded);
    DeleteObjectRecordPointer(loaded);
  }

  // The magic in lower case is accepted; any other magic is not.
  Bytes lower = b;
  memcpy(&lower[4], "magickxm", 8);
  loaded = Load(lower);
  EXPECT_NE(loaded, nullptr);
  DeleteObjectRecordPointer(loaded);
  Bytes wrong = b;
  wrong[11] = 'Y';
  EXPECT_EQ(Load(wrong), nullptr);

  // A file that ends right after the animation set has no custom data.
  loaded = Load(b, EndOfAnimationSet(b));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->CustomData, nullptr);
  EXPECT_EQ(loaded->CustomDataSize, 0u);
  DeleteObjectRecordPointer(loaded);

  // Version 1 files keep their custom data as one block whose length is the
  // size.
  Bytes old(b.begin(), b.begin() + EndOfAnimationSet(b));
  PutWord(old, 12, 1);
  const Bytes tail = Words({77, 3});
  old.insert(old.end(), tail.begin(), tail.end());
  old.insert(old.end(), {9, 8, 7});
  loaded = Load(old);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->CustomDataSize, 3u);
  EXPECT_EQ(loaded->CustomData[2], 7);
  DeleteObjectRecordPointer(loaded);
  DeleteObjectRecordPointer(object);
}

TEST(KXMFormat, EveryTruncationIsRefusedUntilTheAnimationSetIsComplete) {
  ObjectRecord *object = BuildRichObject();
  const Bytes b = Save(object);
  const size_t complete = EndOfAnimationSet(b);
  for (size_t size = 0; size < b.size(); ++size) {
    ObjectRecord *loaded = Load(b, size);
    if (size < complete || (size > complete && size < b.size()))
      EXPECT_EQ(loaded, nullptr) << "cut at " << size;
    else
      EXPECT_NE(loaded, nullptr) << "cut at " << size;
    DeleteObjectRecordPointer(loaded);
  }
  DeleteObjectRecordPointer(object);
}

TEST(KXMFormat, CorruptBytesNeverReachPastTheBlockAndWhatLoadsIsWholeEnough) {
  ObjectRecord *object = BuildRichObject();
  const Bytes b = Save(object);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int loadedCount = 0;
  for (int round = 0; round < 2500; ++round) {
    Bytes corrupt = b;
    const int changes = 1 + int(next() % 4);
    for (int c = 0; c < changes; ++c) {
      const uint32_t value = next();
      corrupt[next() % corrupt.size()] = (value & 3) == 0   ? 0xFF
                                         : (value & 3) == 1 ? 0
                                                            : uint8_t(value >> 8);
    }
    ObjectRecord *loaded = Load(corrupt);
    if (!loaded) continue;
    ++loadedCount;
    // Whatever loads is consistent: it writes and reads back as itself.
    const Bytes again = Save(loaded);
    ObjectRecord *reloaded = Load(again);
    ASSERT_NE(reloaded, nullptr) << "round " << round;
    DeleteObjectRecordPointer(reloaded);
    DeleteObjectRecordPointer(loaded);
  }
  EXPECT_GT(loadedCount,
            0);  // values that do not matter to the layout still load
  DeleteObjectRecordPointer(object);
}

TEST(KXMFormat, CountsTheDataCannotBackAreRefused) {
  ObjectRecord *object = BuildRichObject();
  const Bytes b = Save(object);
  struct Case {
    const char *what;
    uint32_t code, length, value;  // the first such block gets the value
    size_t field;                  // byte offset of the value after the header
  };
  const Case cases[] = {
      {"vertex count", 113, 4, 0x7FFFFFFF, 8},  {"vertex size", 112, 4, 0x10000000, 8},
      {"index count", 114, 4, 70000, 8},        {"bone count", 121, 4, 0x40000000, 8},
      {"stage count", 127, 4, 0x40000000, 8},   {"influences", 302, 4, 0x40000000, 8},
      {"position keys", 212, 4, 0x40000000, 8}, {"matrix tables", 403, 4, 0x10000, 8},
      {"set length", 202, 4, 0x80000000, 8},    {"string length", 101, 8, 0xFFFFFFF0, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes corrupt = b;
    PutWord(corrupt, FindHeader(b, c.code, c.length) + c.field, c.value);
    EXPECT_EQ(Load(corrupt), nullptr);
  }

  // An index naming a vertex the mesh does not have.
  Bytes badIndex = b;
  const size_t indices = FindHeader(b, 116, 72);
  badIndex[indices + 8] = 8;
  EXPECT_EQ(Load(badIndex), nullptr);
  DeleteObjectRecordPointer(object);
}

// Exporters that count 4,800 ticks a second pass 2^20 ticks in under four minutes: such a set
// loads, and finalising keeps the whole object's bounds instead of a bounds record per tick.
TEST(KXMFormat, ALongAnimationLoadsAndKeepsWholeObjectBounds) {
  ObjectRecord *object = BuildRichObject();
  ASSERT_NE(object->AnimationSet, nullptr);
  for (const int32_t length : {4800 * 240, 0x7FFFFFFF}) {
    SCOPED_TRACE(length);
    object->AnimationSet->Length = length;
    ObjectRecord *loaded = Load(Save(object));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->AnimationSet->Length, length);
    ASSERT_TRUE(PrepareObjectFrames(loaded));
    EXPECT_TRUE(ComputeObjectBounds(loaded, 0));
    EXPECT_EQ(loaded->AnimationSet->FrameBoxMin, nullptr);
    EXPECT_GE(loaded->Collision.Radius, 0.0f);
    DeleteObjectRecordPointer(loaded);
  }
  DeleteObjectRecordPointer(object);
}

TEST(KXMFormat, LongChainsOfLimbsAndAnimationsCostNoCallDepth) {
  constexpr int kFrames = 20000;
  ObjectRecord *object = NewObjectRecord();
  object->RootFrame = NewNamedFrame("f", nullptr);
  FrameRecord *last = object->RootFrame;
  for (int i = 1; i < kFrames; ++i) last = last->Sibling = NewNamedFrame("f", nullptr);
  object->AnimationSet = NewAnimationSetRecord();
  AnimationRecord **link = &object->AnimationSet->Animations;
  for (int i = 0; i < kFrames; ++i, link = &(*link)->Next) *link = NewAnimationRecord();

  ObjectRecord *loaded = Load(Save(object));
  ASSERT_NE(loaded, nullptr);
  int frames = 0, animations = 0;
  for (const FrameRecord *f = loaded->RootFrame; f; f = f->Sibling) ++frames;
  for (const AnimationRecord *a = loaded->AnimationSet->Animations; a; a = a->Next) ++animations;
  EXPECT_EQ(frames, kFrames);
  EXPECT_EQ(animations, kFrames);
  DeleteObjectRecordPointer(object);
  DeleteObjectRecordPointer(loaded);
}

TEST(KXMFormat, ArraysThatAreMissingAreWrittenAsEmpty) {
  // A count that claims more than its array holds must not produce a file that
  // reads out of step: the writer stores what is there.
  ObjectRecord *object = NewObjectRecord();
  MeshRecord *mesh = NewIndexedMesh(0);
  mesh->BoneCount = 4;  // but no bone array
  mesh->TextureStageCount = 3;
  object->RootFrame = NewNamedFrame("root", mesh);
  object->AnimationSet = NewAnimationSetRecord();
  object->AnimationSet->Animations = NewAnimationRecord();
  object->AnimationSet->Animations->PositionKeyCount = 9;  // no keys
  ObjectRecord *loaded = Load(Save(object));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->RootFrame->Mesh->BoneCount, 0u);
  EXPECT_EQ(loaded->RootFrame->Mesh->TextureStageCount, 0u);
  EXPECT_EQ(loaded->AnimationSet->Animations->PositionKeyCount, 0);
  ExpectSameBytes(mesh->Vertices, loaded->RootFrame->Mesh->Vertices, 8 * 32, "vertices");
  DeleteObjectRecordPointer(object);
  DeleteObjectRecordPointer(loaded);
}

}  // namespace
