// The system module: the DLL call table, memory figures, the diagnostic collector and the
// result list.
#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/core/checklist.h"
#include "engine/services/dxdiag_collector.h"
#include "engine/services/system_api.h"
#include "platform/sysinfo/dxdiag.h"
#include "services_fixture.h"

namespace services_test {
namespace {

using SystemTest = ServicesTest;
namespace sysinfo = platform::sysinfo;

TEST_F(SystemTest, LibraryFunctionsAreCalledByName) {
  ApiLoadDllFromMedia("libc.so.6", 1);
  ASSERT_EQ(TakeError(), 0);
  ASSERT_EQ(ApiDllExists(1), 1);
  EXPECT_EQ(int32_t(ApiCallDllFunction1(1, "abs", -42)), 42);
  // Only the sign of strcmp's result is defined, so the test asks whether it is below 0 and not
  // for an exact value.
  EXPECT_EQ(int32_t(ApiCallDllFunction2(1, "strcmp", intptr_t("abc"), intptr_t("abd"))) < 0, true);
  char buffer[32] = {};
  // The array form takes each argument as one pointer-sized integer, in the order of the C call.
  // Here that is snprintf(buffer, 32, "%d-%s", 7, "x"), which writes "7-x" and returns 3, the
  // length without the terminator.
  const intptr_t arguments[] = {intptr_t(buffer), 32, intptr_t("%d-%s"), 7, intptr_t("x")};
  EXPECT_EQ(int32_t(ApiCallDllFunctionArray(1, "snprintf", arguments, 5)), 3);
  EXPECT_STREQ(buffer, "7-x");
  // A result wider than 32 bits (here an address) gives its lower 32 bits, as every result.
  const char* text = "find the z here";
  // The z is at index 9. The expected address goes through int32_t and back, so bit 31 fills the
  // upper half; a pointer returned this way cannot be used as an address in general.
  EXPECT_EQ(ApiCallDllFunction2(1, "strchr", intptr_t(text), 'z'), intptr_t(int32_t(intptr_t(text + 9))));
  EXPECT_EQ(ApiDllFunctionExists(1, "strlen"), 1);
  EXPECT_EQ(ApiDllFunctionExists(1, "no_such_function_here"), 0);
  EXPECT_EQ(TakeError(), 0);

  // A bare name: the system's library of that name.
  ApiLoadDllFromMedia("libm.so.6", 2);
  EXPECT_EQ(int32_t(ApiCallDllFunction1(2, "ilogb", 0)), int32_t(FP_ILOGB0)) << "ilogb(0.0)";
  EXPECT_EQ(ApiGetCoreDataPointer(), &g_CoreData);
}

// An int result is the 32-bit value, negative ones included, whatever the upper half of the
// register held (the comparisons are on the whole pointer-sized result).
// The same library built by gcc and, when it is installed, by clang -O2 (whose int results
// leave the upper half of the register dirty).
TEST_F(SystemTest, IntegerResultsAreSigned32BitValues) {
  std::vector<std::string> builds = {KORVEX_TEST_DLL_CALLS};
#ifdef KORVEX_TEST_DLL_CALLS_CLANG
  builds.push_back(KORVEX_TEST_DLL_CALLS_CLANG);
#endif
  for (size_t i = 0; i < builds.size(); ++i) {
    SCOPED_TRACE(builds[i]);
    const std::string name = "calls" + std::to_string(i);
    // copy_file throws when the target exists, so each build needs its own name: calls0.so, then
    // calls1.so. The load then asks for the .dll name, which has to lead to the .so file.
    std::filesystem::copy_file(builds[i], folder / (name + ".so"));
    ApiLoadDllFromMedia((name + ".dll").c_str(), 4);
    ASSERT_EQ(TakeError(), 0);
    ASSERT_EQ(ApiDllExists(4), 1);
    EXPECT_EQ(ApiCallDllFunction0(4, "minus_one"), -1);
    EXPECT_EQ(ApiCallDllFunction2(4, "add", -5, 2), -3);
    EXPECT_EQ(ApiCallDllFunction2(4, "add", 40, 2), 42);
    EXPECT_EQ(ApiCallDllFunction0(4, "largest_unsigned"), -1) << "the 32-bit word, as every result";
    const intptr_t arguments[] = {-7, 3};
    EXPECT_EQ(ApiCallDllFunctionArray(4, "add", arguments, 2), -4);
    // The expected value is the argument's lower 32 bits read as signed. 0x1FFFFFFFF leaves
    // 0xFFFFFFFF, which is -1; 0x100000005 leaves 5; 0x7FFFFFFF80000000 leaves 0x80000000, the
    // smallest int.
    struct Case {
      int64_t argument;
      intptr_t result;
    } cases[] = {{0x1FFFFFFFF, -1}, {0x100000005, 5}, {0x7FFFFFFF80000000, INT32_MIN},
                 {-2, -2}, {int64_t(0xDEADBEEF00000007), 7}};
    for (const Case& c : cases)
      EXPECT_EQ(ApiCallDllFunction1(4, "trunc_long", intptr_t(c.argument)), c.result) << c.argument;
    // The next build is loaded into the same slot, and a load into a slot in use is refused with
    // 9703.
    ApiFreeDll(4);
    EXPECT_EQ(TakeError(), 0);
  }
}

TEST_F(SystemTest, SlotsAndNamesAreChecked) {
  ApiLoadDllFromMedia("libc.so.6", 1);
  // Expects a 0 result and the given code. TakeError also clears the code, so each case starts
  // from none.
  auto call = [&](const char* what, int slot, const char* name, int code) {
    EXPECT_EQ(ApiCallDllFunction0(slot, name), 0) << what;
    EXPECT_EQ(TakeError(), code) << what;
  };
  // Slots run from 1 to 255. A number outside that gives 9705, a valid but empty slot 9702, and a
  // loaded library without the named function 9704; a null name counts as a missing function.
  call("slot 0", 0, "getpid", 9705);
  call("slot 256", 256, "getpid", 9705);
  call("empty slot", 3, "getpid", 9702);
  call("no such export", 1, "no_such_function_here", 9704);
  call("no name", 1, nullptr, 9704);
  // getpid returns a positive number when it runs, so the 0 shows that the call was refused for
  // its argument count, once below the range and once above it.
  EXPECT_EQ(ApiCallDllFunctionArray(1, "getpid", nullptr, -1), 0);
  EXPECT_EQ(ApiCallDllFunctionArray(1, "getpid", nullptr, 65), 0);

  ApiLoadDllFromMedia("libm.so.6", 256);
  EXPECT_EQ(TakeError(), 9705);
  ApiLoadDllFromMedia("libm.so.6", 1);  // in use: the first library stays
  EXPECT_EQ(TakeError(), 9703);
  EXPECT_EQ(ApiDllFunctionExists(1, "strlen"), 1);
  ApiLoadDllFromMedia("no-such-library.dll", 4);  // silent: the slot stays empty
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(ApiDllExists(4), 0);
  ApiLoadDllFromMedia(std::string(300, 'a').c_str(), 4);
  EXPECT_EQ(ApiDllExists(4), 0);
  EXPECT_EQ(ApiDllFunctionExists(5, "strlen"), 0);
  // One check for everything since the last TakeError: the 300-character name, the existence
  // queries and the lookup in empty slot 5 all stay silent.
  EXPECT_EQ(TakeError(), 0);
  ApiFreeDll(1);
  EXPECT_EQ(ApiDllExists(1), 0);
  // The slot is already empty, so the second free is an error (9702) and not a silent repeat.
  ApiFreeDll(1);
  EXPECT_EQ(TakeError(), 9702);
  ApiFreeDll(0);
  EXPECT_EQ(TakeError(), 9705);
}

TEST_F(SystemTest, ALibraryFileBesideTheProgramIsFoundByItsDllName) {
  // A copy of libm named as the program would: "Maths.so", asked for as "MATHS.DLL".
  std::filesystem::copy_file("/lib/x86_64-linux-gnu/libm.so.6", folder / "Maths.so");
  // The match has to ignore case and take .so for .DLL. The file is found because SetUp made the
  // test's folder the current one.
  ApiLoadDllFromMedia("MATHS.DLL", 7);
  ASSERT_EQ(ApiDllExists(7), 1);
  // cbrtf is a maths library function, so finding it shows what the slot really holds.
  EXPECT_EQ(ApiDllFunctionExists(7, "cbrtf"), 1);
}

TEST_F(SystemTest, MemoryFiguresRoundUpToMegabytes) {
  // One byte over a megabyte counts as a whole further one: 1048577 gives 2, while exactly 1048576
  // gives 1. The 24 GB case below is 6 times 2^32 bytes, so a cut to 32 bits would give 0.
  EXPECT_EQ(MegabytesRoundedUp(1048577), 2);
  EXPECT_EQ(MegabytesRoundedUp(1048576), 1);
  EXPECT_EQ(MegabytesRoundedUp(0), 0);
  EXPECT_EQ(MegabytesRoundedUp(uint64_t(24) << 30), 24576) << "no 32-bit cut";
  const int total = ApiGetTotalMemoryMB(), available = ApiGetAvailableMemoryMB();
  EXPECT_GT(total, 0);
  EXPECT_GT(available, 0);
  EXPECT_LE(available, total);
}

TEST_F(SystemTest, KeysAndTheExitPromptGoToTheCoreRecord) {
  ApiDisableEscapeKey();
  EXPECT_EQ(g_CoreData.EscapeKeyEnabled, 0);
  ApiEnableEscapeKey();
  EXPECT_EQ(g_CoreData.EscapeKeyEnabled, 1);
  ApiLockSystemKeys();
  EXPECT_EQ(g_CoreData.SystemKeysEnabled, 0);
  ApiUnlockSystemKeys();
  EXPECT_EQ(g_CoreData.SystemKeysEnabled, 1);
  // The record is shared by all tests and SetUp resets it only once, so the field is emptied here
  // to make the null caption check below meaningful.
  g_CoreData.ExitPromptCaption = nullptr;
  ApiSetExitPrompt("Really quit?", nullptr);
  ASSERT_NE(g_CoreData.ExitPromptText, nullptr);
  EXPECT_STREQ(g_CoreData.ExitPromptText, "Really quit?");
  EXPECT_EQ(g_CoreData.ExitPromptCaption, nullptr) << "an absent caption leaves its field";
  // Each new text replaces the last, which is freed (the leak checker fails the run otherwise).
  for (const char* text : {"Second", "Third"}) ApiSetExitPrompt(text, "Caption");
  EXPECT_STREQ(g_CoreData.ExitPromptText, "Third");
  EXPECT_STREQ(g_CoreData.ExitPromptCaption, "Caption");
  AllocOrFreeBlock(&g_CoreData.ExitPromptText, 0);
  AllocOrFreeBlock(&g_CoreData.ExitPromptCaption, 0);
  // The record outlives this test, and a later ApiSetExitPrompt frees the text it finds there, so
  // no freed pointer may stay behind.
  g_CoreData.ExitPromptText = g_CoreData.ExitPromptCaption = nullptr;
}

TEST_F(SystemTest, TheResultListChecksIndexesAndWhatItCarries) {
  ApiClearResultList();
  EXPECT_EQ(ApiGetResultListValueA(1), 0);
  EXPECT_EQ(TakeError(), 9005);
  // A listing of strings without values (as the multiplayer connection list is).
  EnsureChecklistEntry(0, 16);
  EnsureChecklistEntry(1, 16);
  // Storage counts from 0 and the commands from 1: the text put at ChecklistAt(1) is the one read
  // back with index 2.
  std::strcpy(ChecklistAt(0).String, "first");
  std::strcpy(ChecklistAt(1).String, "second");
  // The commands go by these fields and not by what the entries hold: the flags say which kinds of
  // data may be read, the count how far. With strings on and values off, asking for a value gives
  // 9004.
  g_CoreData.ChecklistHasEntries = 1;
  g_CoreData.ChecklistHasStrings = 1;
  g_CoreData.ChecklistCount = 2;
  EXPECT_EQ(ApiGetResultListCount(), 2);
  EXPECT_EQ(ApiGetResultListValueA(1), 0);
  EXPECT_EQ(TakeError(), 9004);
  EXPECT_EQ(Take(ApiGetResultListString(2)), "second");
  // An index below 1 or above the capacity gives 9001. Index 3 lies within the capacity but past
  // the count of 2, which gives 9002.
  struct Case {
    int index, code;
  } cases[] = {{0, 9001}, {-3, 9001}, {3, 9002}, {g_CoreData.ChecklistCapacity + 1, 9001}};
  for (const Case& c : cases) {
    EXPECT_EQ(ApiGetResultListString(c.index), nullptr);
    EXPECT_EQ(TakeError(), c.code) << c.index;
  }
  g_CoreData.ChecklistHasValues = 1;
  ChecklistAt(0).ValueB = 7;
  ChecklistAt(0).ValueF = 2.5f;
  EXPECT_EQ(ApiGetResultListValueB(1), 7);
  EXPECT_EQ(ApiGetResultListValueF(1), 2.5f);
  // Entry 1 still holds "first"; the flag alone makes the string unavailable (9003).
  g_CoreData.ChecklistHasStrings = 0;
  EXPECT_EQ(ApiGetResultListString(1), nullptr);
  EXPECT_EQ(TakeError(), 9003);

  // Clearing ends the listing but keeps the entries allocated, which is why ChecklistAt can still
  // be read below. Value A goes to -1 and the strings become empty.
  ApiClearResultList();
  EXPECT_EQ(g_CoreData.ChecklistCount, 0);
  EXPECT_EQ(ChecklistAt(0).ValueA, -1);
  EXPECT_STREQ(ChecklistAt(1).String, "");
  EXPECT_EQ(ChecklistAt(0).ValueF, 2.5f) << "E to H are left alone";
  EXPECT_EQ(ApiGetResultListValueA(1), 0);
  EXPECT_EQ(TakeError(), 9005);
}

// ---- The diagnostic collector on prepared trees ----

std::unique_ptr<sysinfo::DxDiagContainer> TreeWithDisplayMemory(const std::wstring& memory) {
  auto root = std::make_unique<sysinfo::DxDiagContainer>();
  // Left without properties on purpose: the collector must still make a system record from it,
  // with its numbers at 0.
  root->AddChild(L"DxDiag_SystemInfo");
  sysinfo::DxDiagContainer* displays = root->AddChild(L"DxDiag_DisplayDevices");
  displays->AddChild(L"0")->SetText(L"szDisplayMemoryLocalized", memory);
  // A fixed text on the second device shows that the records keep the order of the tree and that a
  // long text on the first does not run into the next.
  displays->AddChild(L"1")->SetText(L"szDisplayMemoryLocalized", std::wstring(L"1 MB"));
  return root;
}

TEST(DxDiagCollectorTest, DisplayMemoryTextsAreCutAndRead) {
  // Reading stops at the first character that is not part of the integer, so "256.0 MB" gives 256.
  // Leading spaces are skipped, text without a number gives 0, and 150 characters are cut to 99.
  struct Case {
    std::wstring text;
    size_t length;
    int megabytes;
  } cases[] = {{L"256.0 MB", 8, 256}, {L"  -12 MB", 8, -12}, {L"n/a", 3, 0},
               {std::wstring(150, L'7'), 99, int(std::atoi(std::string(99, '7').c_str()))}};
  for (const Case& c : cases) {
    sysinfo::DxDiagProvider provider(TreeWithDisplayMemory(c.text));
    engine::services::CDxDiagCollector collector;
    // With a provider set before Initialize the collector reads the prepared tree; the machine
    // test below sets none and gets the real figures.
    collector.UseProvider(&provider);
    ASSERT_EQ(collector.Initialize(true), sysinfo::kSOk);
    collector.GatherAll();
    ASSERT_EQ(collector.displayDevices.size(), 2u) << "one record per device, in order";
    const char* memory = collector.displayDevices[0]->Text("szDisplayMemoryLocalized");
    EXPECT_EQ(std::strlen(memory), c.length);
    EXPECT_EQ(engine::services::LeadingInteger(memory), c.megabytes);
    EXPECT_STREQ(collector.displayDevices[1]->Text("szDisplayMemoryLocalized"), "1 MB");
    ASSERT_TRUE(collector.systemInfo);
    EXPECT_EQ(collector.systemInfo->U64("ullPhysicalMemory"), 0u);
  }
}

TEST(DxDiagCollectorTest, AFailedGathererKeepsWhatItReadAndTheOthersRun) {
  auto root = std::make_unique<sysinfo::DxDiagContainer>();
  sysinfo::DxDiagContainer* info = root->AddChild(L"DxDiag_SystemInfo");
  // The major version has the expected type and must survive the failure on the minor version,
  // which then reads as 0.
  info->SetU32(L"dwOSMajorVersion", 6);
  info->SetText(L"dwOSMinorVersion", std::string("not a number"));  // the wrong type
  sysinfo::DxDiagContainer* disks = root->AddChild(L"DxDiag_LogicalDisks");
  disks->AddChild(L"0")->SetText(L"szDriveLetter", std::string("C:"));
  disks->AddChild(L"1")->SetU32(L"szFreeSpace", 1);  // fails this record and ends the list
  // Never reached: the list ends at the failing record before it, so two records are expected and
  // not three.
  disks->AddChild(L"2");
  sysinfo::DxDiagProvider provider(std::move(root));
  engine::services::CDxDiagCollector collector;
  collector.UseProvider(&provider);
  ASSERT_EQ(collector.Initialize(false), sysinfo::kSOk);
  collector.GatherAll();
  ASSERT_TRUE(collector.systemInfo);
  EXPECT_EQ(collector.systemInfo->U32("dwOSMajorVersion"), 6u);
  EXPECT_EQ(collector.systemInfo->U32("dwOSMinorVersion"), 0u);
  EXPECT_TRUE(collector.displayDevices.empty()) << "no display container: no devices";
  ASSERT_EQ(collector.logicalDisks.size(), 2u) << "the failing record stays, the rest is not read";
  EXPECT_STREQ(collector.logicalDisks[0]->Text("szDriveLetter"), "C:");
  EXPECT_STREQ(collector.logicalDisks[1]->Text("szDriveLetter"), "");
}

TEST(DxDiagCollectorTest, TheMachineProviderAnswersEveryGatherer) {
  engine::services::CDxDiagCollector collector;
  ASSERT_EQ(collector.Initialize(true), sysinfo::kSOk);
  collector.GatherAll();
  ASSERT_TRUE(collector.systemInfo && collector.directMusic && collector.directInput &&
              collector.network && collector.directXFiles);
  EXPECT_GT(collector.systemInfo->U64("ullPhysicalMemory"), 0u);
  EXPECT_STRNE(collector.systemInfo->Text("szOSEnglish"), "");
  EXPECT_EQ(collector.network->List("Providers").size(), 1u);
  EXPECT_EQ(collector.logicalDisks.size(), 1u);
  // GatherAll needs a successful Initialize first; on a fresh collector it returns kEInvalidArg.
  engine::services::CDxDiagCollector empty;
  EXPECT_EQ(empty.GatherAll(), sysinfo::kEInvalidArg);
}

TEST_F(SystemTest, VideoMemoryComesFromTheFirstDisplayDevice) {
  // Without a GL context or DRM card there may be no device (0); with the test's window the
  // software renderer reports the machine's memory.
  if (!StartDisplay()) GTEST_SKIP() << "no graphics device";
  const auto adapters = sysinfo::FindDisplayAdapters();
  ASSERT_FALSE(adapters.empty());
  EXPECT_FALSE(adapters[0].description.empty());
  // The shift drops a partial megabyte, unlike MegabytesRoundedUp: 1048577 bytes would count as 1
  // here and as 2 there.
  const int expected = adapters[0].memoryBytes ? int(adapters[0].memoryBytes >> 20) : 0;
  EXPECT_EQ(ApiGetVideoMemoryMB(), expected);
}

}  // namespace
}  // namespace services_test
