// CTest runs every test in a process of its own, side by side: a test that writes files (the
// importers' working files among them) works in a temporary folder of its own while it runs.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class OwnTempFolder {
 public:
  OwnTempFolder() {
    const char* previous = std::getenv("TMPDIR");
    previous_ = previous ? previous : "";
    folder_ =
        std::filesystem::temp_directory_path() / ("korvex_importers_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    setenv("TMPDIR", folder_.c_str(), 1);
  }
  ~OwnTempFolder() {
    if (previous_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", previous_.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string previous_;
  std::filesystem::path folder_;
};
