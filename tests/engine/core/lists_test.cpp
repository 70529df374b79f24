/*
 * Exercises two containers of the core: a doubly linked list that finds records by number, and the
 * checklist table in g_CoreData, which grows on demand. The list test compares the order of the
 * numbers and walks the links after removals at the middle, tail and head, where a wrong relink
 * would show. The checklist test keeps one table throughout, so its steps depend on the entries
 * and capacity left by those before.
 */
#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "engine/core/checklist.h"
#include "engine/core/id_list.h"

namespace {
std::vector<int> Ids(const IdList& list) {
  std::vector<int> ids;
  for (IdListNode* node = list.first; node; node = node->next) ids.push_back(node->id);
  return ids;
}

// first, last, count and the links in both directions agree.
void ExpectConsistent(const IdList& list) {
  int forward = 0;
  IdListNode* previous = nullptr;
  for (IdListNode* node = list.first; node; node = node->next) {
    EXPECT_EQ(node->prev, previous);
    previous = node;
    ++forward;
  }
  // After the walk previous is the final node, or null for an empty list, and last must match it
  // in both cases.
  EXPECT_EQ(list.last, previous);
  EXPECT_EQ(forward, list.count);
}

int a, b, c, d;
}  // namespace

TEST(IdListTest, KeepsCreationOrderAcrossAddAndRemove) {
  IdList list;
  EXPECT_EQ(list.Find(1), nullptr);
  list.Add(5, &a, 0);
  list.Add(3, &b, 0);
  list.Add(9, &c, 0);
  EXPECT_EQ(Ids(list), (std::vector<int>{5, 3, 9}));

  EXPECT_EQ(list.Add(3, &d, 0), &d);  // an existing number gets the new record
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Find(3), &d);
  // A nonzero third argument skips the replacement of an existing number; Find still stops at the
  // first 3, so it returns &d.
  list.Add(3, &a, 1);  // only append: a second node 3
  EXPECT_EQ(Ids(list), (std::vector<int>{5, 3, 9, 3}));
  EXPECT_EQ(list.Find(3), &d);

  list.Add(7, &b, 0);
  list.Delete(3);   // the first 3 (a middle node)
  EXPECT_EQ(Ids(list), (std::vector<int>{5, 9, 3, 7}));
  ExpectConsistent(list);
  list.Delete(7);   // the tail
  ExpectConsistent(list);
  list.Delete(5);   // the head
  ExpectConsistent(list);
  list.Delete(42);  // absent: nothing changes
  EXPECT_EQ(Ids(list), (std::vector<int>{9, 3}));
  list.Add(11, &c, 0);
  EXPECT_EQ(Ids(list), (std::vector<int>{9, 3, 11}));
  list.Delete(9);
  list.Delete(3);
  list.Delete(11);  // the only node
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
  EXPECT_EQ(list.Count(), 0);
  list.Add(1, &a, 0);
  EXPECT_EQ(Ids(list), (std::vector<int>{1}));
  list.DeleteAll();
  ExpectConsistent(list);
}

using Checklist = CoreTest;

TEST_F(Checklist, StartsAt256AndDoublesKeepingEntries) {
  // The reset leaves this callback null, so the allocator is installed before the first entry is
  // asked for.
  g_CoreData.AllocOrFreeCallback = AllocOrFreeBlock;
  EnsureChecklistEntry(0, 10);
  ASSERT_NE(g_CoreData.ChecklistEntries, nullptr);
  EXPECT_EQ(g_CoreData.ChecklistCapacity, 256);
  EXPECT_EQ(ChecklistAt(0).StringCapacity, 10);
  EXPECT_EQ(ChecklistAt(1).StringCapacity, 2);
  EXPECT_STREQ(ChecklistAt(1).String, "");
  std::strcpy(ChecklistAt(0).String, "640x480x32");
  ChecklistAt(0).ValueA = 640;
  ChecklistAt(0).ValueE = 1.5f;

  // The highest index that fits without growing is capacity - 2, here 256 - 2 = 254.
  EnsureChecklistEntry(254, 0);
  EXPECT_EQ(g_CoreData.ChecklistCapacity, 256);
  EnsureChecklistEntry(255, 0);  // past capacity - 2: doubles
  EXPECT_EQ(g_CoreData.ChecklistCapacity, 512);
  EXPECT_STREQ(ChecklistAt(0).String, "640x480x32");
  EXPECT_EQ(ChecklistAt(0).ValueA, 640);
  EXPECT_EQ(ChecklistAt(0).ValueE, 1.5f);
  EXPECT_STREQ(ChecklistAt(511).String, "");
  EnsureChecklistEntry(-1, 5);  // refused, not an endless doubling
  EXPECT_EQ(g_CoreData.ChecklistCapacity, 512);

  std::strcpy(ChecklistAt(3).String, "ab");
  EnsureChecklistEntry(3, 5);
  EXPECT_EQ(ChecklistAt(3).StringCapacity, 5);
  EXPECT_STREQ(ChecklistAt(3).String, "ab");
  char* kept = ChecklistAt(3).String;
  EnsureChecklistEntry(3, 2);  // already room: nothing changes
  EXPECT_EQ(ChecklistAt(3).String, kept);

  FreeChecklist();
  // Freeing clears the pointer but leaves the capacity, so a capacity above 0 does not prove there
  // is a table.
  EXPECT_EQ(g_CoreData.ChecklistEntries, nullptr);
  EXPECT_EQ(g_CoreData.ChecklistCapacity, 512);
}
