// The random command run: the engine started as the demonstration starts it, then steps drawn
// from a seed (each step's command and arguments from the seed and the step's number), a frame
// every 8 steps, and the engine's shutdown. A step that runs over 30 s ends the process as a hang;
// resident memory over the limit fails the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace chaos {

constexpr uint64_t kSyncEvery = 8;

struct RunOptions {
  uint64_t seed = 1;
  std::vector<uint64_t> steps;  // the step numbers to run, in order
  bool print = false;           // print every step as C++ before running it
  bool listOnly = false;        // print the steps without starting the engine or running them
  bool heldBack = true;         // skip the commands of kHeldBack
  size_t residentLimitMb = 3072;
  int64_t slowMs = 0;           // when set, steps that take as long are reported
};

// Commands whose faults are mended elsewhere: the seeds of the test skip them unless asked.
extern const std::vector<std::string> kHeldBack;

// The steps 0 .. count - 1.
std::vector<uint64_t> FirstSteps(uint64_t count);
// Starts the engine in a temporary folder of its own, runs the steps and shuts down. Empty when
// the run was clean, else what failed.
std::string Run(const RunOptions& options);
// The frame the run draws between steps: the sync's frame, messages and media, without pacing.
void SyncFrameOfRun();

}  // namespace chaos
