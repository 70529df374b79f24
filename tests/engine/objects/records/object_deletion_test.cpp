// Deleting objects: the delete callbacks, instances, ranges and numbers that hold nothing.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/objects/object_api.h"
#include "engine/objects/records/object_deletion.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;

struct Call {
  int number, user;
  bool recordStillThere;
};
std::vector<Call> g_Calls;

void Record(int number, int user) {
  g_Calls.push_back({number, user, ObjectExists(number) && ObjectAt(number) != nullptr});
}

class ObjectDeletion : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    g_Calls.clear();
  }
};

TEST_F(ObjectDeletion, CallbacksRunOnceInOrderBeforeTheRecordGoes) {
  ASSERT_TRUE(MakeBoxObject(3));
  ApiAddObjectDeleteCallback(3, Record, 77);
  ApiAddObjectDeleteCallback(3, Record, -5);
  ApiDeleteObject3D(3);
  ASSERT_EQ(g_Calls.size(), 2u);
  EXPECT_EQ(g_Calls[0].number, 3);
  EXPECT_EQ(g_Calls[0].user, 77);
  EXPECT_EQ(g_Calls[1].user, -5);
  EXPECT_TRUE(g_Calls[0].recordStillThere);
  EXPECT_FALSE(ObjectExists(3));
  EXPECT_TRUE(UsedNumbers().empty());
  EXPECT_EQ(g_World.removed, 1);
  ApiDeleteObject3D(3);  // gone: nothing more is called
  EXPECT_EQ(g_Calls.size(), 2u);
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(ObjectDeletion, TheTwentySixthCallbackIsIgnoredAndInstancesTakeNone) {
  ASSERT_TRUE(MakeBoxObject(1));
  MakeInstance(2, 1);
  for (int i = 0; i < 26; ++i) ApiAddObjectDeleteCallback(1, Record, i);
  ApiAddObjectDeleteCallback(2, Record, 100);  // refused without an error
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(ObjectAt(2)->DeleteCallbacks, nullptr);
  ApiDeleteObject3D(1);  // its instance goes with it
  ASSERT_EQ(g_Calls.size(), 25u);
  EXPECT_EQ(g_Calls.back().user, 24);
  EXPECT_FALSE(ObjectExists(2));
  EXPECT_TRUE(UsedNumbers().empty());
}

TEST_F(ObjectDeletion, NumbersThatHoldNothingAreSkippedSilently) {
  ASSERT_TRUE(MakeBoxObject(5));
  for (int number : {0, -3, 4, 6, 22000001}) ApiDeleteObject3D(number);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_TRUE(ObjectExists(5));
}

TEST_F(ObjectDeletion, RangesDeleteWhatExistsBetweenTheirBounds) {
  for (int number : {4, 5, 7, 10, 11}) ASSERT_TRUE(MakeBoxObject(number));
  ApiAddObjectDeleteCallback(7, Record, 1);
  ApiDeleteObjects(10, 5);
  ApiDeleteObjects(0, 11);
  EXPECT_EQ(UsedNumbers(), (std::vector<int32_t>{4, 5, 7, 10, 11}));
  ApiDeleteObjects(5, 10);
  EXPECT_EQ(UsedNumbers(), (std::vector<int32_t>{4, 11}));
  ASSERT_EQ(g_Calls.size(), 1u);
  EXPECT_EQ(g_Calls[0].number, 7);
  EXPECT_EQ(TakeError(), 0);

  // The widest range visits only the objects there are, lowest first.
  for (int number : {21999999, 17, 300}) ASSERT_TRUE(MakeBoxObject(number));
  ApiAddObjectDeleteCallback(300, Record, 2);
  ApiAddObjectDeleteCallback(21999999, Record, 3);
  ApiDeleteObjects(17, 2147483647);
  EXPECT_EQ(UsedNumbers(), (std::vector<int32_t>{4, 11}));
  ASSERT_EQ(g_Calls.size(), 3u);
  EXPECT_EQ(g_Calls[1].number, 300);
  EXPECT_EQ(g_Calls[2].number, 21999999);
  ApiDeleteObjects(-2147483647 - 1, 2147483647);
  EXPECT_TRUE(UsedNumbers().empty());
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(ObjectDeletion, ACallbackMayDeleteObjectsItself) {
  ASSERT_TRUE(MakeBoxObject(1));
  ASSERT_TRUE(MakeBoxObject(2));
  ApiAddObjectDeleteCallback(1, [](int number, int) { ApiDeleteObject3D(number); }, 0);
  ApiAddObjectDeleteCallback(1, [](int, int other) { ApiDeleteObject3D(other); }, 2);
  ApiDeleteObject3D(1);
  EXPECT_FALSE(ObjectExists(1));
  EXPECT_FALSE(ObjectExists(2));
  EXPECT_TRUE(UsedNumbers().empty());
}

// A callback that deletes its object and makes a new one under the same number keeps the new
// one, by either way of deleting, though the new record may take the place the old one left.
TEST_F(ObjectDeletion, AnObjectMadeAgainByItsOwnCallbackStays) {
  for (const bool range : {false, true}) {
    SCOPED_TRACE(range);
    ASSERT_TRUE(MakeBoxObject(4));
    ApiAddObjectDeleteCallback(4, [](int number, int) {
      ApiDeleteObject3D(number);
      MakeBoxObject(number, 2.0f);
      ApiAddObjectDeleteCallback(number, Record, 9);
    }, 0);
    if (range)
      ApiDeleteObjects(1, 10);
    else
      ApiDeleteObject3D(4);
    ASSERT_TRUE(ObjectExists(4));
    EXPECT_FLOAT_EQ(ObjectAt(4)->Collision.BoxMax.x, 2.0f);
    EXPECT_EQ(UsedNumbers(), (std::vector<int32_t>{4}));
    EXPECT_TRUE(g_Calls.empty());
    ApiDeleteObject3D(4);  // the new one's own callback runs when it goes
    EXPECT_FALSE(ObjectExists(4));
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(g_Calls[0].user, 9);
    g_Calls.clear();
    EXPECT_EQ(TakeError(), 0);
  }
}

}  // namespace
