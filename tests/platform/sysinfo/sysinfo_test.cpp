// Memory status from meminfo texts, and the diagnostic provider's containers.
#include <gtest/gtest.h>

#include "platform/sysinfo/dxdiag.h"
#include "platform/sysinfo/memory_status.h"

namespace sysinfo = platform::sysinfo;

// Checks what is reported about the machine from two sides. Memory figures are parsed from fixed
// texts with known results and then read from the running system, where only rough bounds can
// hold. The diagnostic provider has to be initialized once before its root container is asked for;
// from there, containers are reached by name and properties read from them.
TEST(MemoryStatusTest, MeminfoFieldsBecomeBytes) {
  // Values in kB are multiplied by 1024, so 4 kB of swap gives 4096. Without MemAvailable the free
  // memory stands in for it, and without swap lines the swap is 0. A text without MemTotal is
  // refused.
  struct Case {
    const char* text;
    bool ok;
    uint64_t total, available, swap;
  } cases[] = {
      {"MemTotal:  2048 kB\nMemFree:  100 kB\nMemAvailable:  1024 kB\nSwapTotal: 4 kB\nSwapFree: 1 kB\n",
       true, 2048 * 1024, 1024 * 1024, 4096},
      {"MemTotal: 10 kB\nMemFree: 5 kB\n", true, 10240, 5120, 0},  // an old kernel
      {"HugePages_Total: 0\n", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    sysinfo::MemoryStatus status;
    ASSERT_EQ(sysinfo::ParseMemoryStatus(c.text, &status), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(status.totalPhysical, c.total);
    EXPECT_EQ(status.availablePhysical, c.available);
    EXPECT_EQ(status.totalPageFile, c.swap);
  }
  sysinfo::MemoryStatus machine;
  ASSERT_TRUE(sysinfo::GlobalMemoryStatus(&machine));
  EXPECT_GT(machine.totalPhysical, machine.availablePhysical / 2);
}

TEST(DxDiagProviderTest, ContainersAnswerByPathAndPropertiesByTheirNamesType) {
  sysinfo::DxDiagProvider provider;
  // A refused call does not use up the single initialization: the next one, with default
  // parameters, succeeds.
  EXPECT_NE(provider.Initialize(sysinfo::DxDiagInitParams{16, 110, 0, nullptr}), sysinfo::kSOk);
  ASSERT_EQ(provider.Initialize(sysinfo::DxDiagInitParams{}), sysinfo::kSOk);
  EXPECT_NE(provider.Initialize(sysinfo::DxDiagInitParams{}), sysinfo::kSOk) << "only once";
  sysinfo::DxDiagContainer* root = nullptr;
  ASSERT_EQ(provider.GetRootContainer(&root), sysinfo::kSOk);
  sysinfo::DxDiagContainer* sound = nullptr;
  // A dot in the path steps down one container; one unknown part makes the whole path fail.
  EXPECT_EQ(root->GetChildContainer(L"DxDiag_DirectSound.DxDiag_SoundDevices", &sound), sysinfo::kSOk);
  EXPECT_NE(root->GetChildContainer(L"DxDiag_DirectSound.Nothing", &sound), sysinfo::kSOk);
  uint32_t count = 0;
  ASSERT_EQ(root->GetNumberOfChildContainers(&count), sysinfo::kSOk);
  EXPECT_EQ(count, 10u);
  wchar_t name[4];
  EXPECT_NE(root->EnumChildContainerNames(0, name, 4), sysinfo::kSOk) << "a name longer than the room";

  sysinfo::DxDiagContainer* info = nullptr;
  ASSERT_EQ(root->GetChildContainer(L"DxDiag_SystemInfo", &info), sysinfo::kSOk);
  // The prefix of a name goes with its type: dw and i with unsigned, n with signed, b with
  // boolean, sz with text. The 64-bit ull value also comes as text.
  struct Case {
    const wchar_t* property;
    uint16_t type;
  } cases[] = {{L"dwOSMajorVersion", sysinfo::kVtUi4}, {L"szBuildLab", sysinfo::kVtBstr},
               {L"bDebug", sysinfo::kVtBool},          {L"nD3DDebugLevel", sysinfo::kVtI4},
               {L"ullPhysicalMemory", sysinfo::kVtBstr}, {L"iAdapter", sysinfo::kVtUi4},
               {L"ExtendedCPUFunctionBitmasks_0x80000018_bits96_127", sysinfo::kVtUi4}};
  for (const Case& c : cases) {
    sysinfo::Variant value;
    ASSERT_EQ(info->GetProp(c.property, &value), sysinfo::kSOk);
    EXPECT_EQ(value.type, c.type);
  }
  sysinfo::Variant value;
  EXPECT_NE(info->GetProp(L"Unnamed", &value), sysinfo::kSOk);
  ASSERT_EQ(info->GetProp(L"ullPhysicalMemory", &value), sysinfo::kSOk);
  // The text is narrowed character by character, which is enough for decimal digits. stoull throws
  // when no number can be read, and that fails the test too.
  EXPECT_GT(std::stoull(std::string(value.bstrVal.begin(), value.bstrVal.end())), 0u);
}
