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
    std::string pattern = (std::filesystem::temp_directory_path() / "korvex_importers_XXXXXX").string();
    if (mkdtemp(pattern.data())) folder_ = pattern;
    setenv("TMPDIR", folder_.c_str(), 1);
  }
  const std::filesystem::path& Path() const { return folder_; }
  ~OwnTempFolder() {
    if (previous_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", previous_.c_str(), 1);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string previous_;
  std::filesystem::path folder_;
};
