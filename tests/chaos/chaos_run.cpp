/*
 * Plays the chosen steps against the engine while a watchdog thread looks for one that hangs. Run
 * sets up a working folder, starts the engine and goes through the step numbers: some are frames,
 * the others build an Args, choose a command and run it. The command comes back through BeforeCall
 * with its finished arguments, which are stored in g_Current. The watchdog, the abort handler and
 * the sanitizer callback all report from that record, so it has to be filled before the risky work
 * begins.
 */
#include "tests/chaos/chaos_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/core/core.h"
#include "engine/core/startup/kit.h"
#include "tests/chaos/chaos_args.h"
#include "tests/support/resident_memory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace chaos {

// Commands the CI seeds leave out while a known fault of theirs waits for its mend
// (KORVEX_CHAOS_ALL=1 runs them anyway); empty while none waits.
const std::vector<std::string> kHeldBack = {};

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The watchdog's message spells out 30 s, so the two change together.
constexpr std::chrono::seconds kHangLimit{30};

// Commands that make resources are drawn four times as often, so that the others meet them
// (not the sessions, each of which waits half a second for answers on the loopback).
bool Makes(const char* name) {
  // Tested first, so a session command keeps weight 1 even when its name starts with one of the
  // prefixes below.
  if (std::strstr(name, "Net")) return false;
  for (const char* prefix : {"ApiMake", "ApiLoad", "ApiCreate", "ApiClone", "ApiInstance", "ApiAdd"})
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
  return false;
}

struct Table {
  const Command* commands;
  size_t count;
  std::vector<uint64_t> ends;  // cumulative weights
};

const Table& CommandTable() {
  static const Table table = [] {
    Table t;
    t.commands = Commands(&t.count);
    uint64_t total = 0;
    for (size_t i = 0; i < t.count; ++i) t.ends.push_back(total += Makes(t.commands[i].name) ? 4 : 1);
    return t;
  }();
  return table;
}

// Finds the first cumulative weight above the pick. Weights 1, 4, 1 give ends 1, 5, 6: pick 0
// takes the first command, 1 to 4 the second, 5 the third. The table must not be empty. The pick
// is the step's first draw, so a change to the table or its weights changes what a seed replays.
const Command& Choose(Args& args) {
  const Table& t = CommandTable();
  const uint64_t pick = args.Next() % t.ends.back();
  const size_t i = std::upper_bound(t.ends.begin(), t.ends.end(), pick) - t.ends.begin();
  return t.commands[i];
}

bool IsHeldBack(const char* name) {
  for (const std::string& held : kHeldBack)
    if (held == name) return true;
  return false;
}

// What the watchdog and the sanitizers' last words report: the step that was running.
struct CurrentStep {
  // Milliseconds on the steady clock, or -1 while no step is being timed.
  std::atomic<int64_t> startedMs{-1};
  std::atomic<uint64_t> step{0};
  char text[512] = {};
};
CurrentStep g_Current;

void Report(const char* what) {
  std::fprintf(stderr, "chaos: step %llu %s: %s\n",
               static_cast<unsigned long long>(g_Current.step.load()), what, g_Current.text);
}

void OnSanitizerDeath() { Report("failed"); }

// Undefined behaviour set to abort (as scripts/chaos sets it) names its step here.
void OnAbort(int signal) {
  Report("failed");
  // With the default action back, the raised signal ends the process as an abort instead of
  // entering this handler again.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

size_t ResidentMb() { return korvex_test::ResidentBytes() / (1024 * 1024); }

// Keeps the working folder inside the run's folder: a command may climb out with "..".
void KeepInside(const fs::path& work) {
  std::error_code error;
  const fs::path now = fs::current_path(error);
  const std::string inside = work.string();
  // An unreadable current folder, as when a command has removed it, counts as outside too.
  if (error || now.string().compare(0, inside.size(), inside) != 0) fs::current_path(work, error);
}

}  // namespace

bool g_PrintSteps = false;
bool g_ListOnly = false;
// Thrown by BeforeCall in list mode and caught in Run, so it has to pass through the command
// uncaught.
struct NotCalled {};

void BeforeCall(const Args& args) {
  const std::string text = args.CallText();
  // Replaces the "making its arguments" note. The report keeps at most 511 characters; the printed
  // line is whole.
  std::snprintf(g_Current.text, sizeof g_Current.text, "%s", text.c_str());
  // A real run flushes each line, so the last one printed survives a crash in the call that
  // follows.
  if (g_PrintSteps && g_ListOnly)
    std::printf("  %s  // step %llu\n", text.c_str(), static_cast<unsigned long long>(g_Current.step.load()));
  else if (g_PrintSteps)
    std::printf("  %s\n", text.c_str()), std::fflush(stdout);
  if (g_ListOnly) throw NotCalled{};  // the arguments are made; the command is not run
}

std::vector<uint64_t> FirstSteps(uint64_t count) {
  std::vector<uint64_t> steps(count);
  for (uint64_t i = 0; i < count; ++i) steps[i] = i;
  return steps;
}

void SyncFrameOfRun() {
  ApiFastSync();
  PumpMessages();
  UpdateMediaModules();
}

std::string Run(const RunOptions& options) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(OnSanitizerDeath);
#endif
  std::signal(SIGABRT, OnAbort);
  // The process id keeps runs going on at the same time out of each other's folders.
  const fs::path base = fs::temp_directory_path() / ("korvex-chaos-" + std::to_string(::getpid()));
  const fs::path work = base / "work";
  fs::create_directories(work);
  PlaceRealFiles(work.string());
  const fs::path saved = fs::current_path();
  fs::current_path(work);

  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const int64_t started = g_Current.startedMs;
      // Checked about every 200 ms, so a hang is noticed slightly after the limit.
      if (started >= 0 && NowMs() - started > std::chrono::milliseconds(kHangLimit).count()) {
        Report("hangs (over 30 s)");
        // _exit runs no destructors or at-exit steps, which could wait on the stuck thread.
        std::fflush(stderr);
        ::_exit(3);
      }
    }
  });

  g_PrintSteps = options.print || options.listOnly;
  g_ListOnly = options.listOnly;
  std::string failure;
  // Starting the engine is not timed, as startedMs is still -1; nor is the shutdown below.
  if (!options.listOnly && !StartKit()) failure = "the engine did not start";
  for (uint64_t step : options.steps) {
    if (!failure.empty()) break;
    g_Current.step = step;
    // Steps 7, 15, 23 and so on are frames. The number decides, not the position in the list, so a
    // subset has frames only where it names such steps.
    if (step % kSyncEvery == kSyncEvery - 1) {
      std::snprintf(g_Current.text, sizeof g_Current.text, "chaos::SyncFrameOfRun();");
      if (g_PrintSteps) std::printf("  %s\n", g_Current.text), std::fflush(stdout);
      if (options.listOnly) continue;
      const int64_t started = g_Current.startedMs = NowMs();
      SyncFrameOfRun();
      g_Current.startedMs = -1;
      if (options.slowMs && NowMs() - started >= options.slowMs)
        std::fprintf(stderr, "chaos: step %llu (a frame) took %lld ms\n",
                     static_cast<unsigned long long>(step), static_cast<long long>(NowMs() - started));
      // Memory is measured after frames only, so a list without a frame step never meets the
      // limit.
      const size_t resident = ResidentMb();
      if (resident > options.residentLimitMb)
        failure = "step " + std::to_string(step) + ": resident memory " + std::to_string(resident) +
                  " MB, over the limit of " + std::to_string(options.residentLimitMb) + " MB";
    } else {
      Args args(options.seed, step);
      const Command& command = Choose(args);
      // Skipping a step leaves the later ones as they were, since each has its own generator.
      if (options.heldBack && IsHeldBack(command.name)) continue;
      // Names the command in case it fails or hangs before BeforeCall has the full text.
      std::snprintf(g_Current.text, sizeof g_Current.text, "%s (making its arguments)", command.name);
      const int64_t started = g_Current.startedMs = NowMs();
      try {
        // In list mode this still runs, to make the arguments; NotCalled leaves the command before
        // it reaches the engine, which was not started.
        command.run(args);  // reports its call through BeforeCall
      } catch (const NotCalled&) {
      }
      g_Current.startedMs = -1;
      if (options.slowMs && NowMs() - started >= options.slowMs)
        std::fprintf(stderr, "chaos: step %llu took %lld ms: %s\n", static_cast<unsigned long long>(step),
                     static_cast<long long>(NowMs() - started), g_Current.text);
    }
    // Relative names in the next step must again resolve inside the working folder.
    KeepInside(work);
  }
  g_Current.startedMs = -1;
  done = true;
  // The thread uses the local done flag, so it has to end before Run returns.
  watchdog.join();
  if (!options.listOnly) ShutdownCore();
  std::error_code ignored;
  // Leave the working folder before it is deleted, or the process would be left in a folder that
  // no longer exists.
  fs::current_path(saved, ignored);
  fs::remove_all(base, ignored);
  return failure;
}

}  // namespace chaos
