// The whole engine under seeded random sequences of its public commands. The seeds below run in
// CI; scripts/chaos runs more and longer ones and shrinks any failure to its shortest sequence.
// KORVEX_CHAOS_SEED, KORVEX_CHAOS_STEPS (or KORVEX_CHAOS_STEP_LIST, a file of step numbers),
// KORVEX_CHAOS_PRINT, KORVEX_CHAOS_LIST_ONLY (print the steps without running them),
// KORVEX_CHAOS_ALL (run the held-back commands too), KORVEX_CHAOS_SLOW_MS (report steps that take
// as long) and KORVEX_CHAOS_RESIDENT_MB drive the replay test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/chaos/chaos_args.h"
#include "tests/chaos/chaos_run.h"

namespace {

// Every Api... forwarder declared in the engine's headers, read here with a plain pattern of its
// own: the table made at build time must hold each one, or leave it out with a reason.
std::set<std::string> DeclaredCommands() {
  std::set<std::string> names;
  const std::regex declaration(R"(^[A-Za-z_][\w:<>\s\*&]*[\s\*&](Api\w+)\s*\()");
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(KORVEX_SOURCE_DIR) + "/engine")) {
    if (entry.path().extension() != ".h") continue;
    std::ifstream file(entry.path());
    std::string line;
    std::smatch match;
    while (std::getline(file, line))
      if (std::regex_search(line, match, declaration)) names.insert(match[1]);
  }
  return names;
}

TEST(ChaosTable, EveryDeclaredCommandIsRunOrLeftOutWithItsReason) {
  size_t made = 0, leftOut = 0;
  const chaos::Command* commands = chaos::Commands(&made);
  const chaos::LeftOut* skipped = chaos::LeftOutCommands(&leftOut);
  std::set<std::string> table;
  for (size_t i = 0; i < made; ++i) table.insert(commands[i].name);
  std::map<std::string, std::string> reasons;
  for (size_t i = 0; i < leftOut; ++i) {
    EXPECT_EQ(table.count(skipped[i].name), 0u) << skipped[i].name << " is both run and left out";
    EXPECT_STRNE(skipped[i].reason, "") << skipped[i].name;
    reasons[skipped[i].name] = skipped[i].reason;
  }
  const std::set<std::string> declared = DeclaredCommands();
  for (const std::string& name : declared)
    EXPECT_TRUE(table.count(name) || reasons.count(name)) << name << " is declared but not in the table";
  // Most commands run: those left out are the lifecycle entries, the module-to-module services
  // over records and pointers, and the few that run programs, go beyond the loopback or wait.
  EXPECT_GT(table.size(), declared.size() * 4 / 5);
  std::printf("commands declared %zu, run %zu, left out %zu\n", declared.size(), table.size(),
              reasons.size());
}

class ChaosRun : public ::testing::TestWithParam<uint64_t> {};

// Four seeds of 2,500 steps: each under a minute under the sanitizers, side by side in CI.
TEST_P(ChaosRun, SeedRunsClean) {
  chaos::RunOptions options;
  options.seed = GetParam();
  options.steps = chaos::FirstSteps(2500);
  EXPECT_EQ(chaos::Run(options), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChaosRun, ::testing::Values(1, 2, 3, 4));

// The replay that scripts/chaos drives; skipped without KORVEX_CHAOS_SEED.
TEST(ChaosReplay, RunsTheStepsAsked) {
  const char* seed = std::getenv("KORVEX_CHAOS_SEED");
  if (!seed) GTEST_SKIP() << "set KORVEX_CHAOS_SEED (scripts/chaos does)";
  chaos::RunOptions options;
  options.seed = std::strtoull(seed, nullptr, 10);
  if (const char* list = std::getenv("KORVEX_CHAOS_STEP_LIST")) {
    std::ifstream file(list);
    for (uint64_t step; file >> step;) options.steps.push_back(step);
  } else {
    const char* steps = std::getenv("KORVEX_CHAOS_STEPS");
    options.steps = chaos::FirstSteps(steps ? std::strtoull(steps, nullptr, 10) : 3000);
  }
  options.print = std::getenv("KORVEX_CHAOS_PRINT") != nullptr;
  options.listOnly = std::getenv("KORVEX_CHAOS_LIST_ONLY") != nullptr;
  options.heldBack = std::getenv("KORVEX_CHAOS_ALL") == nullptr;
  if (const char* slow = std::getenv("KORVEX_CHAOS_SLOW_MS")) options.slowMs = std::atoll(slow);
  if (const char* limit = std::getenv("KORVEX_CHAOS_RESIDENT_MB"))
    options.residentLimitMb = std::strtoull(limit, nullptr, 10);
  EXPECT_EQ(chaos::Run(options), "");
}

}  // namespace
