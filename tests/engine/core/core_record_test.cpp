/*
 * Pins down the core record's defaults, the ownership rules of AllocOrFreeBlock, and the names,
 * order and number of the module function table's slots. Each test runs on the fixture that resets
 * the core before and after it.
 */
#include <cstring>
#include <set>
#include <string>

#include "core_fixture.h"

using CoreRecord = CoreTest;

TEST_F(CoreRecord, ResetHoldsExactlyTheDefaults) {
  // No default consists of 0xAB bytes, so a field the reset forgets shows up; memcmp compares
  // padding too, so the reset must clear the whole record.
  std::memset(&g_CoreData, 0xAB, sizeof g_CoreData);
  ResetCoreData();
  CoreData expected;
  std::memset(&expected, 0, sizeof expected);
  expected.InkColor = 0xFFFFFFFF;
  expected.MouseVisible = 1;
  expected.EscapeKeyEnabled = 1;
  expected.RenderPassCount = 1;
  EXPECT_EQ(std::memcmp(&g_CoreData, &expected, sizeof expected), 0);
  EXPECT_EQ(g_CoreData.RenderPassIndex, 0);
  EXPECT_EQ(g_CoreData.PaperColor, 0u);
  EXPECT_EQ(ApiGetCoreData(), &g_CoreData);
}

TEST_F(CoreRecord, AllocOrFreeBlockReplacesWithoutFreeingAndFreesInPlace) {
  char* block = nullptr;
  AllocOrFreeBlock(&block, 10);
  ASSERT_NE(block, nullptr);
  char* first = block;
  std::strcpy(first, "kept");
  AllocOrFreeBlock(&block, 10);  // a new block; the old one is the caller's to free
  EXPECT_NE(block, first);
  EXPECT_STREQ(first, "kept");
  char* second = block;
  AllocOrFreeBlock(&block, 0);
  EXPECT_EQ(block, second);  // freed, pointer left as it was
  AllocOrFreeBlock(&first, 0);
}

TEST_F(CoreRecord, TheTableHas161NamedSlots) {
  std::set<std::string> names;
  for (int i = 0; i < kModuleSlotCount; ++i) {
    const char* name = ModuleSlotName(i);
    ASSERT_NE(name, nullptr) << i;
    EXPECT_EQ(std::string(name).rfind("g_", 0), 0u) << name;
    EXPECT_EQ(FindModuleSlot(name), i);
    names.insert(name);
  }
  // The set drops duplicates, so 161 here means the names all differ.
  EXPECT_EQ(names.size(), 161u);
  EXPECT_EQ(ModuleSlotName(kModuleSlotCount), nullptr);
  EXPECT_STREQ(ModuleSlotName(0), "g_DisplayConstructor");
  EXPECT_STREQ(ModuleSlotName(160), "g_FtpPassCoreData");
  EXPECT_EQ(FindModuleSlot("g_OptionalModuleUpdate"), -1);  // beyond the 161

  ModuleFunctionTable table;
  EXPECT_FALSE(IsModuleSlotFilled(table, FindModuleSlot("g_SoundUpdate")));
  // Only the slot that was filled may answer true, so the lookup by name must reach the same
  // member RECORD wrote.
  RECORD(table, g_SoundUpdate);
  EXPECT_TRUE(IsModuleSlotFilled(table, FindModuleSlot("g_SoundUpdate")));
  EXPECT_FALSE(IsModuleSlotFilled(table, FindModuleSlot("g_MusicUpdate")));
}
