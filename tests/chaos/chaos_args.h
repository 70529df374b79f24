// The random command run's argument makers: every step draws its command and its arguments from
// a generator seeded with the run's seed and the step's number alone, so any subset of a run's
// steps replays exactly as it ran. Numbers come from a small shared pool, so that commands meet
// each other's resources, and from the sizes and values that break careless code.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace chaos {

class Args {
 public:
  Args(uint64_t seed, uint64_t step);

  // The next raw draw (a splitmix64 stream).
  uint64_t Next();
  int Int();
  float Float();
  const char* Text();   // a string that lives for the whole run
  char* Buffer();       // writable, 64 KB, holding one of the Text() strings
  char* NoString();     // null: no earlier result of the command to replace
  // Storage for an output parameter, zeroed.
  template <typename T>
  T* Out() {
    args_.push_back("&out" + std::to_string(args_.size()));
    return new (Scratch(sizeof(T))) T{};
  }

  // Called by every command once its arguments are made, just before the call.
  void Call(const char* name);
  // Frees a string a command returned (the caller owns it).
  void TakeString(char* text);
  // The step as a line of C++.
  std::string CallText() const;

 private:
  void* Scratch(size_t size);
  uint64_t state_;
  const char* name_ = "";
  std::vector<std::string> args_;
};

struct Command {
  const char* name;
  void (*run)(Args& a);
};
struct LeftOut {
  const char* name;
  const char* reason;
};

// The run's hook before each call: it reports the call should the step fail.
void BeforeCall(const Args& args);

// Every command of the table and those left out of it, in the order of the engine's headers.
const Command* Commands(size_t* count);
const LeftOut* LeftOutCommands(size_t* count);

// The files the strings name: real files of the installed test models and a sound made here,
// copied into `folder` (the run's working folder).
void PlaceRealFiles(const std::string& folder);

}  // namespace chaos
