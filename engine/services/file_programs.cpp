// Starting and watching other programs. Programs are started directly (fork and exec), never
// through a shell: a name or a parameter text reaches the program as arguments and is never
// read as a command.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/core/runtime_error.h"
#include "engine/services/file_api.h"
#include "engine/services/file_module.h"
#include "platform/win/files.h"
#include "platform/win/process_windows.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

using namespace engine::services;
namespace win = platform::win;

namespace {

constexpr int kHighPriorityNice = -5;  // what "high priority" is asked as; refused quietly unless allowed

pid_t g_KeptProcess = 0;  // the program ExecuteFileAndWait started

// What this module knows of each program it started. Once a child is collected its id is free
// for any new process, so from then on the record answers for it and the id is never queried
// or signalled again. A child is collected only under g_ChildrenLock: while the lock is held, an
// id whose record has not ended still belongs to the child (running, or ended and not collected).
struct ChildRecord {
  bool watched = false;  // a thread collects it when it ends
  bool ended = false;
};
// Never destroyed: a collecting thread may still be waiting for its child while the program
// exits, and writes its record when the child ends.
std::mutex& g_ChildrenLock = *new std::mutex;
std::condition_variable& g_ChildEnded = *new std::condition_variable;
std::unordered_map<pid_t, ChildRecord>& g_Children = *new std::unordered_map<pid_t, ChildRecord>;

// Collects the child when it has ended; true when it has (now or before). Lock held.
bool CollectIfEnded(pid_t pid, ChildRecord& child) {
  if (!child.ended) {
    const pid_t waited = ::waitpid(pid, nullptr, WNOHANG);
    if (waited == pid || (waited < 0 && errno == ECHILD)) child.ended = true;
  }
  return child.ended;
}

// True when the child has ended, collected or not. Lock held.
bool ChildEnded(pid_t pid, ChildRecord& child) {
  if (!child.watched) return CollectIfEnded(pid, child);
  if (child.ended) return true;
  // Ended and not yet collected by its thread: it no longer runs.
  siginfo_t info{};
  return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// The collecting thread: it waits for the end without collecting, then collects and records the
// end together, so no one reads the freed id as the child's.
void WatchChild(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(g_ChildrenLock);
    auto child = g_Children.find(pid);
    ::waitpid(pid, nullptr, 0);
    if (child != g_Children.end()) child->second.ended = true;
  }
  g_ChildEnded.notify_all();
}

// A parameter text split into arguments as a Windows program's runtime splits its command line:
// blanks separate outside quotes; 2n backslashes before a quote give n backslashes and the quote
// opens or closes a group, 2n + 1 give n backslashes and a plain quote; "" inside a group is a
// plain quote; other backslashes are kept. So "C:\Program Files\\" is one argument ending in
// a backslash.
std::vector<std::string> SplitParameters(const char* text) {
  std::vector<std::string> arguments;
  if (!text) return arguments;
  std::string current;
  bool inQuotes = false, inArgument = false;
  for (const char* p = text; *p;) {
    if ((*p == ' ' || *p == '\t') && !inQuotes) {
      if (inArgument) arguments.push_back(current);
      current.clear();
      inArgument = false;
      ++p;
      continue;
    }
    inArgument = true;
    size_t backslashes = 0;
    while (p[backslashes] == '\\') ++backslashes;
    if (p[backslashes] != '"') {
      if (backslashes == 0) {
        current.push_back(*p++);
      } else {
        current.append(backslashes, '\\');
        p += backslashes;
      }
      continue;
    }
    current.append(backslashes / 2, '\\');
    p += backslashes + 1;  // past the quote
    if (backslashes % 2 == 1) {
      current.push_back('"');
    } else if (inQuotes && *p == '"') {
      current.push_back('"');
      ++p;
    } else {
      inQuotes = !inQuotes;
    }
  }
  if (inArgument) arguments.push_back(current);
  return arguments;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool HasSeparator(const std::string& name) { return name.find_first_of("\\/") != std::string::npos; }

// A scheme of two or more characters before ':' (one letter is a drive).
bool HasAddressScheme(const char* name) {
  if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  size_t n = 1;
  while (std::isalnum(static_cast<unsigned char>(name[n])) || name[n] == '+' || name[n] == '-' ||
         name[n] == '.')
    ++n;
  return n >= 2 && name[n] == ':';
}

// A program's or a document's path: a Linux path that exists as written stays as it is (the
// file layer would take a leading separator from the root folder); any other name is resolved.
std::string LocalPath(const char* name) {
  struct stat st {};
  if (name[0] == '/' && ::stat(name, &st) == 0) return name;
  return win::ResolvePath(name);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Starts argv[0] with the arguments in `folder` (none: the current one). The exec is reported back
// through a pipe, so a program that cannot start is a failure here, not a silent child. -1 on
// failure; otherwise the process id.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& folder, bool searchPath,
            bool highPriority) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> pointers;
  for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return -1;
  }
  if (pid == 0) {  // only async-signal-safe calls from here on
    int error = 0;
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) error = errno;
    if (!error) {
      if (highPriority) ::setpriority(PRIO_PROCESS, 0, kHighPriorityNice);
      if (searchPath)
        ::execvp(pointers[0], pointers.data());
      else
        ::execv(pointers[0], pointers.data());
      error = errno;
    }
    ssize_t ignored = ::write(report[1], &error, sizeof error);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int error = 0;
  const ssize_t got = ::read(report[0], &error, sizeof error);
  ::close(report[0]);
  if (got > 0) {
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  // Every program started here is collected when it ends, whether or not anybody asks after it,
  // so none is left a zombie; its record then tells its end.
  std::lock_guard<std::mutex> lock(g_ChildrenLock);
  ChildRecord& child = g_Children[pid];
  child = ChildRecord{};
  try {
    std::thread(WatchChild, pid).detach();
    child.watched = true;
  } catch (const std::system_error&) {
    // No thread to spare: ProcessRunning still collects it when asked.
  }
  return pid;
}

// What the shell's "open" does: a program runs with the parameters; any other file opens in the
// desktop's program for it.
pid_t OpenThroughShell(const char* file, const char* parameters, const char* folder) {
  if (!file || !*file) return -1;
  const std::string workFolder = folder && *folder ? LocalPath(folder) : std::string();
  const std::string path = LocalPath(file);
  // An address ("https://...", "mailto:...") is no file name (':' past a drive letter is not
  // allowed in one): it goes to the desktop's opener as written, not resolved as a path.
  if (HasAddressScheme(file) && !Exists(path))
    return Spawn({"xdg-open", file}, workFolder, true, false);
  std::vector<std::string> argv;
  bool searchPath = false;
  if (IsExecutableFile(path)) {
    argv.push_back(HasSeparator(path) ? path : "./" + path);
    for (std::string& a : SplitParameters(parameters)) argv.push_back(std::move(a));
  } else if (!Exists(path) && !HasSeparator(file)) {
    argv.push_back(file);  // a program on the search path
    for (std::string& a : SplitParameters(parameters)) argv.push_back(std::move(a));
    searchPath = true;
  } else {
    // A relative name is led by "./", so that one starting with '-' is a file, not an option.
    argv = {"xdg-open", path[0] == '/' ? path : "./" + path};
    searchPath = true;
  }
  return Spawn(argv, workFolder, searchPath, false);
}

void ForgetKeptProcess() { g_KeptProcess = 0; }

// True while process `pid` runs. A program started here answers from its record; for any
// other id the process table is asked (and nothing is collected).
bool Running(pid_t pid) {
  {
    std::lock_guard<std::mutex> lock(g_ChildrenLock);
    auto child = g_Children.find(pid);
    if (child != g_Children.end()) return !ChildEnded(pid, child->second);
  }
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // Another program's process: a zombie has ended.
  char statPath[64];
  std::snprintf(statPath, sizeof statPath, "/proc/%d/stat", int(pid));
  if (std::FILE* stat = std::fopen(statPath, "r")) {
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    if (read) {
      const char* close = std::strrchr(line, ')');
      if (close && close[1] == ' ' && close[2] == 'Z') return false;
    }
  }
  return true;
}

}  // namespace

bool engine::services::WaitForProgramEnd(int processId) {
  std::unique_lock<std::mutex> lock(g_ChildrenLock);
  auto child = g_Children.find(pid_t(processId));
  if (child == g_Children.end()) return false;
  // References into the table stay valid as it grows; an id is only reused after the end.
  ChildRecord& record = child->second;
  while (!(record.watched ? record.ended : CollectIfEnded(pid_t(processId), record)))
    g_ChildEnded.wait_for(lock, std::chrono::milliseconds(record.watched ? 1000 : 5));
  return true;
}

void ApiExecuteFile(const char* file, const char* parameters, const char* folder) {
  ForgetKeptProcess();
  if (OpenThroughShell(file, parameters, folder) < 0) DiscardRunTimeError(kErrorProgramStart);
}

void ApiExecuteFileAndWait(const char* file, const char* parameters, const char* folder, int wait) {
  ForgetKeptProcess();
  const pid_t pid = OpenThroughShell(file, parameters, folder);
  if (pid < 0) return DiscardRunTimeError(kErrorProgramStart);
  g_KeptProcess = pid;
  if (wait != 1) return;
  // The program stays responsive: its messages are pumped while it waits.
  while (g_KeptProcess) {
    if (!Running(g_KeptProcess)) {
      g_KeptProcess = 0;
      break;
    }
    if (g_FileCoreData && g_FileCoreData->PumpMessagesCallback &&
        g_FileCoreData->PumpMessagesCallback() == 1) {
      g_KeptProcess = 0;
      return;
    }
    win::Sleep(1);
  }
}

int ApiExecuteProcessAtPriority(const char* program, const char* parameters, const char* folder,
                                int priority) {
  if (!program || !*program) {
    DiscardRunTimeError(kErrorProgramStart);
    return 0;
  }
  const std::string path = LocalPath(program);
  std::vector<std::string> argv;
  bool searchPath = false;
  if (Exists(path))
    argv.push_back(HasSeparator(path) ? path : "./" + path);
  else {
    argv.push_back(program);
    searchPath = !HasSeparator(program);
  }
  for (std::string& a : SplitParameters(parameters)) argv.push_back(std::move(a));
  const std::string workFolder = folder && *folder ? LocalPath(folder) : std::string();
  const pid_t pid = Spawn(argv, workFolder, searchPath, priority == 1);
  if (pid < 0) {
    DiscardRunTimeError(kErrorProgramStart);
    return 0;
  }
  return int(pid);
}

int ApiExecuteProcess(const char* program, const char* parameters, const char* folder) {
  return ApiExecuteProcessAtPriority(program, parameters, folder, 0);
}

int ApiProcessRunning(int processId) { return processId > 0 && Running(pid_t(processId)) ? 1 : 0; }

// This program's own window is posted WM_CLOSE; another program's top-level windows on the
// display are asked to close. A process without windows is left running.
int ApiCloseProcessWindows(int processId) {
  if (processId <= 0) return 0;
  if (pid_t(processId) == ::getpid()) {
    if (g_FileCoreData && g_FileCoreData->WindowHandle)
      return win::PostMessage(g_FileCoreData->WindowHandle, win::kWmClose, 0, 0) ? 1 : 0;
    return 0;
  }
  // A program started here is asked only while its id is still its own (the lock keeps it from
  // being collected meanwhile).
  std::lock_guard<std::mutex> lock(g_ChildrenLock);
  auto child = g_Children.find(pid_t(processId));
  if (child != g_Children.end() && ChildEnded(pid_t(processId), child->second)) return 0;
  return win::CloseWindowsOfProcess(pid_t(processId)) ? 1 : 0;
}

char* ApiAppName() {
  char path[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return MakeResultString(length > 0 ? std::string(path, size_t(length)) : std::string());
}

// The system's shared folder: "\Fonts" below it finds the installed fonts, as it would below
// the Windows folder.
char* ApiWindowsDir() { return MakeResultString("/usr/share"); }
