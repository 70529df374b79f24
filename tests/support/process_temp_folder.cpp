// Every test program works in a temporary folder of its own, from before main to exit: CTest runs
// the tests side by side, each in a process of its own, and nothing a test or the engine writes to
// the temporary folder (the importers' skins among it) may meet another's or outlive the run.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class ProcessTempFolder {
 public:
  ProcessTempFolder() : owner_(::getpid()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvex-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    folder_ = pattern;
    ::setenv("TMPDIR", folder_.c_str(), 1);
  }
  ~ProcessTempFolder() {
    // A forked child that exits runs this too: only the process that made the folder removes it.
    if (folder_.empty() || ::getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  pid_t owner_;
  std::string folder_;
};

const ProcessTempFolder g_ProcessTempFolder;

}  // namespace
