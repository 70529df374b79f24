// The independent model reader (`assimp info`, from assimp-utils) run as a child process, for
// tests that hold the engine's loaders against it: counts read from its report.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The independent reader's command, found on PATH; empty when it is not installed.
inline std::string FindOnPath(const std::string& command) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= folders.size();) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(at, end - at)) / command;
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    at = end + 1;
  }
  return {};
}

// `assimp info FILE -r` (no post-processing) started as a child, its output read later: the
// files' readers run side by side while the engine loads.
struct ReaderRun {
  pid_t pid = -1;
  int out = -1;
};

inline ReaderRun StartReader(const std::string& assimp, const std::string& file) {
  ReaderRun run;
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(assimp.c_str()), const_cast<char*>("info"),
                          const_cast<char*>(file.c_str()), const_cast<char*>("-r"), nullptr};
  if (posix_spawn(&run.pid, assimp.c_str(), &actions, nullptr, argv.data(), environ) != 0) run.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  run.out = pipe_ends[0];
  return run;
}

// The reader's whole output; empty when it could not read the file.
inline std::string FinishReader(ReaderRun run) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; run.out >= 0 && (n = read(run.out, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  if (run.out >= 0) close(run.out);
  int status = 0;
  if (run.pid > 0) waitpid(run.pid, &status, 0);
  return run.pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

// The number after a line's label ("Faces:"), or -1.
inline int64_t ReaderValue(const std::string& text, const std::string& label) {
  const size_t at = text.find("\n" + label);
  return at == std::string::npos ? -1 : std::strtoll(text.c_str() + at + 1 + label.size(), nullptr, 10);
}

