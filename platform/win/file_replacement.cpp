#include "platform/win/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace platform::win {
namespace {

constexpr int kMostLinksFollowed = 40;  // as the kernel's own limit: a loop of links ends

// The path a chain of symbolic links ends at (itself when it is no link). A dangling link ends at
// the name it gives, so the write creates the file the link names.
std::string FollowLinks(std::string path) {
  for (int step = 0; step < kMostLinksFollowed; ++step) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || size_t(n) >= target.size()) return path;
    target.resize(size_t(n));
    if (target.front() != '/') {
      const size_t cut = path.rfind('/');
      if (cut != std::string::npos) target = path.substr(0, cut + 1) + target;
    }
    path = std::move(target);
  }
  return path;
}

// A new file in the folder of `target` with the umask applied, as a fresh file would get it. Its
// name is short of its own, so a target whose name is as long as the file system allows still
// gets one.
int CreateBeside(const std::string& target, std::string* temp) {
  const size_t cut = target.rfind('/');
  const std::string folder = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, ".~%08x", unsigned(random()));
    *temp = folder + name;
    const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool IsReadOnlyFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool FileReplacement::Begin(const std::string& path, bool failIfExists) {
  Abandon();
  if (path.empty()) return false;
  const std::string target = FollowLinks(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && (failIfExists || S_ISDIR(old.st_mode) || IsReadOnlyFile(target))) return false;
  const int fd = CreateBeside(target, &temp_);
  if (fd < 0) return false;
  if (exists) {
    ::fchmod(fd, old.st_mode & 07777);
    // Only root may keep another user's ownership; anyone else's new content is their own.
    [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);
  }
  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    ::close(fd);
    ::unlink(temp_.c_str());
    return false;
  }
  target_ = target;
  failIfExists_ = failIfExists;
  return true;
}

bool FileReplacement::Commit() {
  if (!stream_) return false;
  const bool written = std::ferror(stream_) == 0;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  bool placed = false;
  if (written && closed)
    placed = failIfExists_ ? ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(),
                                         RENAME_NOREPLACE) == 0
                           : ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!placed) ::unlink(temp_.c_str());
  temp_.clear();
  return placed;
}

void FileReplacement::Abandon() {
  if (!stream_) return;
  std::fclose(stream_);
  stream_ = nullptr;
  ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace platform::win
