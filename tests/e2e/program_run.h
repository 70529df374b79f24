// A program of this project run as a player runs it, on an X server of the test's own: its
// output and error output go to files of the test's own, and the test looks at the screen, acts
// on the windows from outside and waits for the program to end.
#pragma once

#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_display.h"

class ProgramRun {
 public:
  ~ProgramRun() {
    if (program_ > 0 && waitpid(program_, nullptr, WNOHANG) == 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    StopServer();
    for (const std::string& path : {outputPath_, errorsPath_})
      if (!path.empty()) unlink(path.c_str());
  }

  // An Xvfb of the given screen ("1024x768x24") and a connection of the test's own to it.
  void StartServer(const char* screen) {
    displayName_ = test_display::StartXvfb(screen, &server_);
    ASSERT_FALSE(displayName_.empty()) << "Xvfb did not start";
    display_ = XOpenDisplay(displayName_.c_str());
    ASSERT_NE(display_, nullptr);
  }

  // Ends the X server under the program's feet (the test's own connection goes first).
  void StopServer() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    server_ = -1;
  }

  // Starts the program on the server. `withAudio` keeps the test run's audio drivers; without it
  // the program runs as on a machine without a sound card, where it must choose silence itself.
  void Start(const std::string& path, const std::vector<std::string>& arguments, bool withAudio) {
    const int outputFile = TempFile("korvex-output", outputPath_);
    const int errorsFile = TempFile("korvex-stderr", errorsPath_);
    ASSERT_GE(outputFile, 0);
    ASSERT_GE(errorsFile, 0);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    program_ = fork();
    if (program_ == 0) {
      dup2(outputFile, 1);
      dup2(errorsFile, 2);
      if (!withAudio) {
        unsetenv("ALSOFT_DRIVERS");
        unsetenv("SDL_AUDIODRIVER");
      }
      setenv("DISPLAY", displayName_.c_str(), 1);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    close(outputFile);
    close(errorsFile);
  }

  // The exit status, 128 + the signal that ended it, or -1 when it still runs after `limit`.
  int WaitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (waitpid(program_, &status, WNOHANG) == program_) {
        program_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Waits until `done(output)` holds for what the program has written, for at most `limit`.
  template <typename Done>
  bool WaitForOutput(Done done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(Output())) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  std::string Output() const { return Read(outputPath_); }
  std::string ErrorOutput() const { return Read(errorsPath_); }

  // A viewable top-level window of that size, or 0.
  unsigned long TopLevelWindow(int width, int height) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable &&
          attributes.width == width && attributes.height == height)
        found = children[i];
    }
    if (children) XFree(children);
    return found;
  }

  // Runs xdotool on the server.
  void Xdotool(const std::string& arguments) {
    const std::string command = "DISPLAY=" + displayName_ + " xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  Display* display() const { return display_; }

 private:
  static int TempFile(const char* stem, std::string& path) {
    std::string name = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    const int file = mkstemp(name.data());
    path = name;
    return file;
  }
  static std::string Read(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  }

  std::string displayName_, outputPath_, errorsPath_;
  Display* display_ = nullptr;
  pid_t server_ = -1;
  pid_t program_ = -1;
};
