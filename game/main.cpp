// The program entry: hands the command line to WinMain, which starts the engine and runs the
// game's main routine.
#include <string>

#include "engine/core/startup/kit.h"
#include "game/rigid_body.h"

namespace {
// The arguments after the program name, joined by blanks, as a Windows command line reads.
std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}
}  // namespace

int main(int argc, char** argv) {
  static std::string commandLine = CommandLine(argc, argv);  // lives for the whole run
  return WinMain(nullptr, nullptr, commandLine.data(), 1, RunGame);
}
