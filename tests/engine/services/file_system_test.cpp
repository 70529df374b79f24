// The file-system commands: the search and listings, whole-file operations, folders and
// programs.
#include <dirent.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "engine/core/checklist.h"
#include "engine/services/file_api.h"
#include "engine/services/file_module.h"
#include "platform/win/time.h"
#include "services_fixture.h"

// Last: Xlib's macros would otherwise meet the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace services_test {
namespace {

std::vector<std::string> g_Printed;
void RecordPrint(const char* text, int) { g_Printed.push_back(text); }

using FileSystemTest = ServicesTest;

TEST_F(FileSystemTest, TheSearchWalksDotsThenNamesWithoutCase) {
  WriteText(folder / "b.txt", "b");
  WriteText(folder / "A.txt", "a");
  std::filesystem::create_directory(folder / "c");
  ApiFileFindFirst();
  std::vector<std::pair<std::string, int>> seen;
  seen.emplace_back(Take(ApiGetFindName()), ApiGetFindType());
  for (int i = 0; i < 4; ++i) {
    ApiFileFindNext();
    seen.emplace_back(Take(ApiGetFindName()), ApiGetFindType());
  }
  const std::vector<std::pair<std::string, int>> expected = {
      {".", 1}, {"..", 1}, {"A.txt", 0}, {"b.txt", 0}, {"c", 1}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(Take(ApiGetFindModified()).size(), 24u);
  EXPECT_EQ(TakeError(), 0);
  ApiFileFindNext();  // past the end: no entry
  EXPECT_EQ(ApiGetFindType(), -1);
  EXPECT_EQ(TakeError(), 0);
  ApiFileFindNext();
  EXPECT_EQ(TakeError(), 8002);
}

TEST_F(FileSystemTest, ListingsGoToTheConsoleAndTheChecklist) {
  WriteText(folder / "one.txt", "1");
  std::filesystem::create_directory(folder / "Sub");
  g_Printed.clear();
  g_CoreData.PrintTextCallback = RecordPrint;
  ApiListDirectory();
  g_CoreData.PrintTextCallback = nullptr;
  const std::vector<std::string> lines = {std::filesystem::current_path().string() + ":",
                                          "<dir>.", "<dir>..", "one.txt", "<dir>Sub"};
  EXPECT_EQ(g_Printed, lines);

  ApiPerformChecklistForFiles();
  ASSERT_EQ(g_CoreData.ChecklistCount, 4);
  EXPECT_EQ(g_CoreData.ChecklistHasValues, 1);
  EXPECT_STREQ(ChecklistAt(2).String, "one.txt");
  EXPECT_EQ(ChecklistAt(2).ValueA, 0);
  EXPECT_STREQ(ChecklistAt(3).String, "Sub");
  EXPECT_EQ(ChecklistAt(3).ValueA, 1);

  ApiPerformChecklistForDrives();
  ASSERT_EQ(g_CoreData.ChecklistCount, 2);
  EXPECT_STREQ(ChecklistAt(0).String, "a:\\");
  EXPECT_EQ(g_CoreData.ChecklistHasValues, 0);
}

TEST_F(FileSystemTest, WholeFileOperationsNeverReplaceATarget) {
  WriteText(folder / "src.txt", "source");
  WriteText(folder / "dst.txt", "target");
  ApiCopyFile("src.txt", "dst.txt");
  const std::vector<uint8_t> target = ReadBytes(folder / "dst.txt");
  EXPECT_EQ(std::string(target.begin(), target.end()), "target");
  ApiCopyFile("src.txt", "copy.txt");
  EXPECT_EQ(ApiFileSize("copy.txt"), 6);
  ApiRenameFile("copy.txt", "dst.txt");  // the new name exists: nothing happens
  EXPECT_EQ(ApiFileExist("copy.txt"), 1);
  ApiRenameFile("copy.txt", "renamed.txt");
  EXPECT_EQ(ApiFileExist("copy.txt"), 0);
  EXPECT_EQ(ApiFileExist("RENAMED.TXT"), 1);
  std::filesystem::create_directory(folder / "into");
  ApiMoveFile("renamed.txt", "into\\moved.txt");
  EXPECT_EQ(ApiFileExist("into/moved.txt"), 1);
  EXPECT_EQ(ApiPathExist("into"), 1);
  EXPECT_EQ(ApiFileExist("into"), 0) << "a folder is no file";
  ApiDeleteFile("into\\moved.txt");
  EXPECT_EQ(ApiPathExist("into\\moved.txt"), 0);
  ApiMakeFile("empty.txt");
  EXPECT_EQ(ApiFileExist("empty.txt"), 1);
  EXPECT_EQ(ApiFileSize("empty.txt"), 0);
  EXPECT_EQ(ApiFileSize("nothing.txt"), 0);
  EXPECT_EQ(TakeError(), 0) << "all of these failures are soft";
}

// Every command that takes a name takes either separator and finds each level without case.
TEST_F(FileSystemTest, EveryNameIsFoundWithEitherSeparatorAndWithoutCase) {
  namespace fs = std::filesystem;
  fs::create_directories(folder / "Data" / "Maps");
  WriteBytes(folder / "Data" / "Maps" / "Level.BIN", {1, 2, 3, 4});
  EXPECT_EQ(ApiFileExist("data\\MAPS/level.bin"), 1);
  EXPECT_EQ(ApiFileSize("DATA/maps\\LEVEL.bin"), 4);
  EXPECT_EQ(ApiPathExist("data\\maps\\"), 1);
  EXPECT_EQ(ApiReadByteFromFile("DATA\\MAPS\\LEVEL.BIN", 1), 2);
  ApiWriteByteToFile("data/maps/level.bin", 2, 9);
  EXPECT_EQ(ReadBytes(folder / "Data" / "Maps" / "Level.BIN"), (std::vector<uint8_t>{1, 2, 9, 4}));
  ApiCopyFile("data\\maps\\level.bin", "DATA\\Copy.bin");
  EXPECT_TRUE(fs::exists(folder / "Data" / "Copy.bin"));
  ApiRenameFile("data/COPY.BIN", "DATA\\Renamed.bin");
  ApiMoveFile("data\\renamed.BIN", "data/MAPS\\Moved.bin");
  EXPECT_TRUE(fs::exists(folder / "Data" / "Maps" / "Moved.bin"));
  ApiDeleteFile("DATA\\maps\\MOVED.BIN");
  EXPECT_FALSE(fs::exists(folder / "Data" / "Maps" / "Moved.bin"));
  ApiMakeFile("data\\Made.txt");
  EXPECT_TRUE(fs::exists(folder / "Data" / "Made.txt"));
  ApiMakeDir("DATA/maps\\Sub");
  EXPECT_TRUE(fs::is_directory(folder / "Data" / "Maps" / "Sub"));
  ApiDeleteDir("data\\MAPS\\SUB");
  EXPECT_FALSE(fs::exists(folder / "Data" / "Maps" / "Sub"));
  ApiOpenToWrite(1, "DATA\\maps\\Written.bin");
  ApiWriteLong(1, 7);
  ApiCloseFile(1);
  EXPECT_EQ(ReadBytes(folder / "Data" / "Maps" / "Written.bin"), (std::vector<uint8_t>{7, 0, 0, 0}));
  ApiOpenToRead(1, "data/MAPS/written.BIN");
  EXPECT_EQ(ApiReadLong(1), 7);
  ApiCloseFile(1);
  ApiExecuteFileAndWait("/bin/sh", "-c \"pwd > here.txt\"", "data\\MAPS", 1);
  EXPECT_TRUE(fs::exists(folder / "Data" / "Maps" / "here.txt"));
  ApiSetDir("DATA\\maps\\");
  EXPECT_EQ(fs::current_path(), folder / "Data" / "Maps");
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(FileSystemTest, BytesAreChangedAndReadInPlace) {
  struct Case {
    size_t size;
    int position, value;
    int expectedAt10;  // -1: the file is unchanged
  } cases[] = {{5, 10, 65, -1}, {20, -1, 65, -1}, {20, 10, 65, 65}};
  for (const Case& c : cases) {
    WriteBytes(folder / "bytes.bin", std::vector<uint8_t>(c.size, 0xFF));
    ApiWriteByteToFile("bytes.bin", c.position, c.value);
    const std::vector<uint8_t> after = ReadBytes(folder / "bytes.bin");
    ASSERT_EQ(after.size(), c.size);
    if (c.expectedAt10 >= 0) EXPECT_EQ(after[10], c.expectedAt10);
    EXPECT_EQ(ApiReadByteFromFile("bytes.bin", 0), -1) << "signed";
  }
  EXPECT_EQ(ApiReadByteFromFile("bytes.bin", 10), 65);
  EXPECT_EQ(ApiReadByteFromFile("bytes.bin", 20), 0);
  EXPECT_EQ(ApiReadByteFromFile("none.bin", 0), 0);
}

// Rewriting a whole file must not get round its read-only mode (as root too: the mode decides)
// nor turn a link into a plain file.
TEST_F(FileSystemTest, RewritesKeepReadOnlyFilesLinksAndModes) {
  namespace fs = std::filesystem;
  const std::vector<uint8_t> original(20, 0x11);
  WriteBytes(folder / "locked.bin", original);
  fs::permissions(folder / "locked.bin", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ApiWriteByteToFile("locked.bin", 3, 65);  // refused with the soft 105
  ApiMakeFile("locked.bin");                 // refused with the soft 8021
  EXPECT_EQ(ReadBytes(folder / "locked.bin"), original);
  EXPECT_EQ(fs::status(folder / "locked.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  fs::create_directory(folder / "real");
  WriteBytes(folder / "real" / "data.bin", original);
  fs::permissions(folder / "real" / "data.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(fs::path("real") / "data.bin", folder / "link.bin");
  ApiWriteByteToFile("link.bin", 2, 66);
  EXPECT_TRUE(fs::is_symlink(folder / "link.bin"));
  std::vector<uint8_t> expected = original;
  expected[2] = 66;
  EXPECT_EQ(ReadBytes(folder / "real" / "data.bin"), expected) << "the file the link names changes";
  EXPECT_EQ(fs::status(folder / "real" / "data.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read) << "its mode is kept";
  ApiMakeFile("link.bin");
  EXPECT_TRUE(fs::is_symlink(folder / "link.bin"));
  EXPECT_EQ(fs::file_size(folder / "real" / "data.bin"), 0u);
  // Nothing of the rewrites is left beside the files.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "real"), fs::directory_iterator()), 1);
}

// Names as long as the file system takes, a file with a second (hard) name, a link to nothing
// and a move to another file system: each command does its whole work or leaves everything as
// it was.
TEST_F(FileSystemTest, LongNamesHardLinksDanglingLinksAndOtherFileSystems) {
  namespace fs = std::filesystem;
  for (size_t length : {247u, 250u, 255u}) {
    const std::string name(length, 'n');
    ApiMakeFile(name.c_str());
    ASSERT_EQ(TakeError(), 0) << length;
    ASSERT_TRUE(fs::exists(folder / name)) << length;
    WriteBytes(folder / name, {1, 2, 3});
    ApiWriteByteToFile(name.c_str(), 1, 9);
    EXPECT_EQ(TakeError(), 0) << length;
    EXPECT_EQ(ReadBytes(folder / name), std::vector<uint8_t>({1, 9, 3})) << length;
    const std::string copy(length, 'c');
    ApiCopyFile(name.c_str(), copy.c_str());
    EXPECT_EQ(ReadBytes(folder / copy), std::vector<uint8_t>({1, 9, 3})) << length;
  }

  // Both names of a hard-linked file see the changed byte.
  WriteBytes(folder / "first.bin", {5, 5, 5, 5});
  fs::create_hard_link(folder / "first.bin", folder / "second.bin");
  ApiWriteByteToFile("second.bin", 2, 7);
  EXPECT_EQ(ReadBytes(folder / "first.bin"), std::vector<uint8_t>({5, 5, 7, 5}));
  EXPECT_EQ(fs::hard_link_count(folder / "first.bin"), 2u);
  fs::permissions(folder / "first.bin", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ApiWriteByteToFile("second.bin", 0, 7);  // read-only through either name
  EXPECT_EQ(ReadBytes(folder / "first.bin"), std::vector<uint8_t>({5, 5, 7, 5}));

  // A link to nothing is listed as a file.
  fs::create_directory(folder / "links");
  fs::create_symlink("missing-target", folder / "links" / "dangling");
  ApiSetDir("links");
  std::vector<std::pair<std::string, int>> seen;
  ApiFileFindFirst();
  for (int i = 0; i < 3; ++i, ApiFileFindNext()) seen.emplace_back(Take(ApiGetFindName()), ApiGetFindType());
  ApiSetDir("..");
  const std::vector<std::pair<std::string, int>> expected = {{".", 1}, {"..", 1}, {"dangling", 0}};
  EXPECT_EQ(seen, expected);
  ApiDeleteDir("links");
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "links"))) << "the link goes with its folder";
  EXPECT_EQ(TakeError(), 0);

  // A move to another file system: the file arrives whole with its mode and time, the source
  // goes; a move that cannot arrive keeps the source.
  struct stat here {}, there {};
  if (::stat(folder.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
    return;  // no second file system to move to
  const fs::path away = fs::path("/dev/shm") / ("korvex-move-" + std::to_string(::getpid()));
  fs::create_directory(away);
  struct RemovedAtEnd {
    fs::path path;
    ~RemovedAtEnd() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removed{away};
  fs::create_directory_symlink(away, folder / "shm");  // a folder of the other file system
  WriteBytes(folder / "moving.bin", {4, 3, 2, 1});
  fs::permissions(folder / "moving.bin", fs::perms::owner_read | fs::perms::owner_write);
  const auto time = fs::last_write_time(folder / "moving.bin") - std::chrono::hours(30);
  fs::last_write_time(folder / "moving.bin", time);
  ApiMoveFile("moving.bin", "shm\\no-folder\\moved.bin");
  EXPECT_EQ(ReadBytes(folder / "moving.bin"), std::vector<uint8_t>({4, 3, 2, 1}));
  ApiMoveFile("moving.bin", "shm\\moved.bin");
  EXPECT_FALSE(fs::exists(folder / "moving.bin"));
  EXPECT_EQ(ReadBytes(away / "moved.bin"), std::vector<uint8_t>({4, 3, 2, 1}));
  EXPECT_EQ(fs::status(away / "moved.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::last_write_time(away / "moved.bin"), time);
  EXPECT_EQ(std::distance(fs::directory_iterator(away), fs::directory_iterator()), 1);
  WriteBytes(folder / "taken.bin", {1});
  ApiMoveFile("shm\\moved.bin", "taken.bin");  // the target exists: refused
  EXPECT_EQ(ReadBytes(folder / "taken.bin"), std::vector<uint8_t>({1}));
  ApiMoveFile("shm\\moved.bin", "back.bin");
  EXPECT_EQ(ReadBytes(folder / "back.bin"), std::vector<uint8_t>({4, 3, 2, 1}));
}

TEST_F(FileSystemTest, FoldersAreMadeEnteredAndDeletedWithTheirContents) {
  ApiMakeDir("tree");
  ApiMakeDir("tree\\deep");
  WriteText(folder / "tree" / "deep" / "f.txt", "f");
  std::filesystem::create_directory(folder / "outside");
  WriteText(folder / "outside" / "keep.txt", "keep");
  std::filesystem::create_directory_symlink(folder / "outside", folder / "tree" / "link");
  ApiSetDir("TREE");
  EXPECT_EQ(Take(ApiGetDir()), (folder / "tree").string());
  ApiSetDir("..");
  ApiSetDir("no such folder");
  EXPECT_EQ(TakeError(), 8003);
  ApiSetDir(nullptr);
  EXPECT_EQ(TakeError(), 8003);
  ApiDeleteDir("tree");
  EXPECT_FALSE(std::filesystem::exists(folder / "tree"));
  EXPECT_TRUE(std::filesystem::exists(folder / "outside" / "keep.txt")) << "links are not followed";
  ApiDeleteDir("tree");  // missing: soft
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(FileSystemTest, ProgramsStartWithoutAShell) {
  // A parameter full of shell syntax reaches the program as one plain argument.
  const std::string marker = (folder / "injected").string();
  const std::string parameters = "-c \"printf '%s' \\\"$0\\\" > out.txt\" \"; touch " + marker + "\"";
  const int id = ApiExecuteProcessAtPriority("/bin/sh", parameters.c_str(), "", 1);
  ASSERT_GT(id, 0);
  for (int i = 0; i < 500 && ApiProcessRunning(id); ++i) platform::win::Sleep(10);
  EXPECT_EQ(ApiProcessRunning(id), 0);
  const std::vector<uint8_t> out = ReadBytes(folder / "out.txt");
  EXPECT_EQ(std::string(out.begin(), out.end()), "; touch " + marker);
  EXPECT_FALSE(std::filesystem::exists(marker));

  EXPECT_EQ(ApiExecuteProcess("no-such-program-here", "", ""), 0);
  EXPECT_EQ(ApiProcessRunning(0), 0);
  EXPECT_EQ(TakeError(), 0);

  // Waiting runs the program to its end in the given folder.
  std::filesystem::create_directory(folder / "work");
  ApiExecuteFileAndWait("/bin/sh", "-c \"echo done > here.txt\"", "work", 1);
  EXPECT_TRUE(std::filesystem::exists(folder / "work" / "here.txt"));
  EXPECT_NE(Take(ApiAppName()).find("test_engine_services"), std::string::npos);
}

// A stand-in desktop opener first on the search path, writing each argument it is given as a
// line of <folder>/opened.txt. Returns the search path it replaced.
std::string PutRecordingOpenerFirst(const std::filesystem::path& folder) {
  std::filesystem::create_directory(folder / "bin");
  const std::filesystem::path opener = folder / "bin" / "xdg-open";
  WriteText(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                        (folder / "opened.txt").string() + "\"\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ((folder / "bin").string() + ":" + savedPath).c_str(), 1);
  return savedPath;
}

// A document opens in the desktop's program for it, which takes the name as one plain argument
// that stays the file's name: one that starts with '-' is not read as an option. A stand-in
// opener on this test's own search path records what it was given.
TEST_F(FileSystemTest, DocumentsOpenByTheirNamesNeverAsOptions) {
  const std::string savedPath = PutRecordingOpenerFirst(folder);
  std::filesystem::create_directory(folder / "Docs");
  struct Case {
    const char* name;
    std::filesystem::path file;  // what the opener must be given
  } cases[] = {
      {"--version", folder / "--version"},
      {"-notes.txt", folder / "-notes.txt"},
      {"docs\\-Plan.TXT", folder / "Docs" / "-Plan.TXT"},
  };
  for (const Case& c : cases) {
    WriteText(c.file, "text");
    std::filesystem::remove(folder / "opened.txt");
    ApiExecuteFileAndWait(c.name, "", "", 1);
    EXPECT_EQ(TakeError(), 0) << c.name;
    const std::vector<uint8_t> bytes = ReadBytes(folder / "opened.txt");
    std::string given(bytes.begin(), bytes.end());
    ASSERT_FALSE(given.empty()) << c.name;
    given.pop_back();  // its line end
    EXPECT_NE(given[0], '-') << c.name << " reached the opener as an option: " << given;
    EXPECT_TRUE(std::filesystem::exists(given) &&
                std::filesystem::equivalent(given, c.file)) << c.name << ": " << given;
  }
  ::setenv("PATH", savedPath.c_str(), 1);
}

// The parameters reach a program as a Windows program's runtime splits its command line
// (the documented rules for backslashes and quotes), so a quoted folder ending in a backslash
// is one argument.
TEST_F(FileSystemTest, ParametersSplitAsAWindowsProgramSplitsThem) {
  const std::filesystem::path script = folder / "args.sh";
  WriteText(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"" +
                        (folder / "args.txt").string() + "\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  struct Case {
    const char* parameters;
    const char* arguments;
  } cases[] = {
      {R"("a b" c)", "[a b][c]"},
      {R"("ab\"c" "\\" d)", R"([ab"c][\][d])"},
      {R"(a\\\b d"e f"g h)", R"([a\\\b][de fg][h])"},
      {R"(a\\\"b c d)", R"([a\"b][c][d])"},
      {R"(a\\\\"b c" d e)", R"([a\\b c][d][e])"},
      {R"(a"b"" c d)", R"([ab" c d])"},
      {R"("C:\Program Files\\" next)", R"([C:\Program Files\][next])"},
      {"  spaced\tout  ", "[spaced][out]"},
      {R"("")", "[]"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(folder / "args.txt");
    ApiExecuteFileAndWait("args.sh", c.parameters, "", 1);
    const std::vector<uint8_t> bytes = ReadBytes(folder / "args.txt");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.arguments) << c.parameters;
  }
  EXPECT_EQ(TakeError(), 0);
}

// An address opens in the desktop's program for it as written, not as a file name resolved in
// the current folder; an absolute name with a blank in it reaches the opener whole.
TEST_F(FileSystemTest, AddressesReachTheOpenerAsWritten) {
  const std::string savedPath = PutRecordingOpenerFirst(folder);
  WriteText(folder / "my notes.txt", "text");
  const std::string absolute = (folder / "my notes.txt").string();
  struct Case {
    std::string name, given;
  } cases[] = {
      {"https://example.com/a/b?c=d", "https://example.com/a/b?c=d"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {absolute, absolute},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(folder / "opened.txt");
    ApiExecuteFileAndWait(c.name.c_str(), "", "", 1);
    const std::vector<uint8_t> bytes = ReadBytes(folder / "opened.txt");
    std::string given(bytes.begin(), bytes.end());
    if (!given.empty()) given.pop_back();  // its line end
    EXPECT_EQ(given, c.given) << c.name;
    EXPECT_EQ(TakeError(), 0) << c.name;
  }
  ::setenv("PATH", savedPath.c_str(), 1);
}

// A child of this test with one top-level window that takes close requests: it ends with 0 when
// asked to close, and is ended by an alarm otherwise.
pid_t StartWindowedChild() {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child != 0) {
    ::close(ready[1]);
    char go = 0;
    const bool started = ::read(ready[0], &go, 1) == 1;
    ::close(ready[0]);
    if (!started && child > 0) ::waitpid(child, nullptr, 0);
    return started ? child : -1;
  }
  ::close(ready[0]);
  ::alarm(20);
  Display* display = XOpenDisplay(nullptr);
  if (!display) ::_exit(3);
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 32, 32, 0, 0, 0);
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &deleteWindow, 1);
  const unsigned long pid = unsigned(::getpid());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapWindow(display, window);
  XSync(display, False);
  if (::write(ready[1], "R", 1) != 1) ::_exit(4);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == deleteWindow) ::_exit(0);
  }
}

// A plain X program whose window takes close requests but names no process (_NET_WM_PID):
// the server's record of its client finds it, and it ends when asked.
TEST_F(FileSystemTest, APlainXProgramsWindowIsFoundThroughItsClient) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) GTEST_SKIP() << "no X display";
  if (::access("/usr/bin/xmessage", X_OK) != 0) GTEST_SKIP() << "xmessage is not installed";
  // Other tests' windows come and go on the same server while this one looks at the top-level
  // windows: a window gone between the listing and the question is no error of the test's.
  const XErrorHandler previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const int program = ApiExecuteProcess("/usr/bin/xmessage", "-timeout 60 close-me", "");
  ASSERT_GT(program, 0);
  // Its window is up, and listens for the request to close, once the server has a top-level
  // window named by its class that takes WM_DELETE_WINDOW.
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  auto takesDelete = [&](Window window) {
    Atom* protocols = nullptr;
    int count = 0;
    bool takes = false;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
      for (int i = 0; i < count; ++i) takes = takes || protocols[i] == deleteWindow;
      XFree(protocols);
    }
    return takes;
  };
  auto shown = [&] {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count && !found; ++i) {
        XClassHint hint{};
        if (XGetClassHint(display, children[i], &hint)) {
          found = hint.res_class && std::strcmp(hint.res_class, "Xmessage") == 0 &&
                  takesDelete(children[i]);
          XFree(hint.res_name);
          XFree(hint.res_class);
        }
      }
      XFree(children);
    }
    return found;
  };
  for (int i = 0; i < 400 && !shown(); ++i) platform::win::Sleep(10);
  XCloseDisplay(display);
  XSetErrorHandler(previousHandler);
  EXPECT_EQ(ApiCloseProcessWindows(program), 1);
  // A loaded machine may take a while to schedule it; its own timeout is far later.
  for (int i = 0; i < 3000 && ApiProcessRunning(program); ++i) platform::win::Sleep(5);
  EXPECT_EQ(ApiProcessRunning(program), 0) << "xmessage was asked to close its window";
  if (ApiProcessRunning(program)) ::kill(program, SIGKILL);
}

// Asking a program's windows to close is not ending it: a process without windows runs on.
TEST_F(FileSystemTest, ClosingAProcessesWindowsAsksOnlyItsWindows) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) GTEST_SKIP() << "no X display";
  XCloseDisplay(display);
  const int sleeper = ApiExecuteProcess("sleep", "30", "");
  ASSERT_GT(sleeper, 0);
  const pid_t windowed = StartWindowedChild();
  ASSERT_GT(windowed, 0);
  EXPECT_EQ(ApiCloseProcessWindows(sleeper), 1) << "the display was looked on";
  EXPECT_EQ(ApiCloseProcessWindows(windowed), 1);
  int status = -1;
  ASSERT_EQ(::waitpid(windowed, &status, 0), windowed);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "closed by its window's request";
  EXPECT_EQ(ApiProcessRunning(sleeper), 1) << "a process without windows is left alone";
  ::kill(sleeper, SIGKILL);
  for (int i = 0; i < 1000 && ApiProcessRunning(sleeper); ++i) platform::win::Sleep(5);
  EXPECT_EQ(ApiProcessRunning(sleeper), 0);
  EXPECT_EQ(ApiCloseProcessWindows(0), 0);
}

// Children of this process that have ended and were never collected.
int ZombieChildren() {
  int zombies = 0;
  DIR* proc = ::opendir("/proc");
  while (const dirent* entry = proc ? ::readdir(proc) : nullptr) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && state == 'Z' &&
        parent == ::getpid())
      ++zombies;
  }
  if (proc) ::closedir(proc);
  return zombies;
}

// Every program the module starts is collected when it ends, asked after or not.
TEST_F(FileSystemTest, EndedProgramsAreCollected) {
  std::vector<int> started;
  for (int i = 0; i < 5; ++i) {
    ApiExecuteFile("/bin/true", "", "");
    started.push_back(ApiExecuteProcess("/bin/true", "", ""));
  }
  const auto start = std::chrono::steady_clock::now();
  int left = 0;
  do {
    left = 0;
    for (const int pid : started) left += ::kill(pid, 0) == 0;
    if (left == 0 && ZombieChildren() == 0) break;
    platform::win::Sleep(5);
  } while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10));
  EXPECT_EQ(left, 0) << "a zombie still has its id";
  EXPECT_EQ(ZombieChildren(), 0);
}


// A child of this test made with process id `id` (as a new process gets a freed id), which
// blocks until `hold`'s write end closes. -1 when the system does not let the id be chosen.
pid_t StartWithId(pid_t id, int hold[2]) {
  clone_args args{};
  args.exit_signal = SIGCHLD;
  pid_t wanted = id;
  args.set_tid = uint64_t(uintptr_t(&wanted));
  args.set_tid_size = 1;
  const long pid = ::syscall(SYS_clone3, &args, sizeof args);
  if (pid == 0) {  // only raw system calls here
    ::close(hold[1]);
    char c;
    ssize_t ignored = ::read(hold[0], &c, 1);
    (void)ignored;
    ::_exit(0);
  }
  return pid_t(pid);
}

// Once a started program has ended and been collected, its id may go to another process: the
// module answers from its own record and never asks after nor signals that process.
TEST_F(FileSystemTest, AnEndedProgramsIdIsNotAskedAgain) {
  const int id = ApiExecuteProcess("/bin/true", "", "");
  ASSERT_GT(id, 0);
  ASSERT_TRUE(engine::services::WaitForProgramEnd(id));
  EXPECT_EQ(ApiProcessRunning(id), 0);
  EXPECT_FALSE(engine::services::WaitForProgramEnd(::getpid())) << "not started by the module";

  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t other = StartWithId(pid_t(id), hold);
  if (other < 0) {
    ::close(hold[0]);
    ::close(hold[1]);
    GTEST_SKIP() << "a process id cannot be chosen here: " << std::strerror(errno);
  }
  ASSERT_EQ(other, pid_t(id));
  EXPECT_EQ(ApiProcessRunning(id), 0) << "the id's new process is not the program";
  EXPECT_EQ(ApiCloseProcessWindows(id), 0);
  ApiExecuteFileAndWait("/bin/true", "", "", 1);  // returns: its own child's end is recorded
  int status = -1;
  EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0) << "the other process was left alone";
  ::close(hold[0]);
  ::close(hold[1]);
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not signalled";
}

}  // namespace
}  // namespace services_test
