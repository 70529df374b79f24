// A file's new content, written beside it and put in its place only when complete, so a failed
// or abandoned write leaves the old file whole. A write through a symbolic link replaces the file
// the link names and keeps the link. A read-only file (no write bit in its mode: what the
// read-only attribute is on this platform, whoever runs the program) refuses the write. The new
// content keeps the old file's mode and owner; a new file gets 0666 less the umask.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace platform::win {

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement() { Abandon(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Starts the new content of the file at the Linux path. False (nothing made) when the path is
  // a folder or a read-only file, when `failIfExists` and it exists, or when its folder takes no
  // new file.
  bool Begin(const std::string& path, bool failIfExists = false);
  std::FILE* Stream() const { return stream_; }
  bool Started() const { return stream_ != nullptr; }
  // Puts the content in place. False, with the old file whole, when the content could not be
  // written out or (with `failIfExists`) a file has appeared at the path meanwhile.
  bool Commit();
  // Drops the content; the old file stays as it was.
  void Abandon();

 private:
  std::string target_, temp_;
  std::FILE* stream_ = nullptr;
  bool failIfExists_ = false;
};

// Whether an existing file counts as read-only (see above). False for a missing file.
bool IsReadOnlyFile(const std::string& path);

}  // namespace platform::win
