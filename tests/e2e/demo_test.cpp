// The demonstration end to end: start it on a private X server, look at the screen, press keys
// and click with xdotool, close the window and check the exit status.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/program_run.h"

namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1024, kScreenHeight = 768;
constexpr int kClientWidth = 640, kClientHeight = 480;
// How long a closing program may take to exit. In the sanitized build the leak check at exit reads
// the program's whole debug information to match its suppressions: tens of seconds on a loaded
// machine. What is judged is that it exits, and how.
constexpr std::chrono::seconds kExitLimit{150};
// Mode 1 centres the window on the screen, and the window has no frame.
constexpr int kClientLeft = (kScreenWidth - kClientWidth) / 2;
constexpr int kClientTop = (kScreenHeight - kClientHeight) / 2;

struct Pixel { int r, g, b; };

struct Frame {
  std::vector<Pixel> pixels;  // the client area, top row first
  const Pixel& At(int x, int y) const { return pixels[y * kClientWidth + x]; }
};

bool IsRed(const Pixel& p) { return p.r > 90 && p.g < 60 && p.b < 60; }
bool IsGreen(const Pixel& p) { return p.g > 90 && p.r < 60 && p.b < 60; }
bool IsWhiteInk(const Pixel& p) { return p.r > 200 && p.g > 200 && p.b > 200; }
bool IsLitGrey(const Pixel& p) {
  return p.r > 60 && std::abs(p.r - p.g) < 12 && std::abs(p.g - p.b) < 12;
}

struct Blob { int count = 0; double x = 0, y = 0; };

template <typename Test>
Blob Find(const Frame& frame, Test test, int top = 16) {
  Blob blob;
  for (int y = top; y < kClientHeight; ++y)
    for (int x = 0; x < kClientWidth; ++x)
      if (test(frame.At(x, y))) ++blob.count, blob.x += x, blob.y += y;
  if (blob.count) blob.x /= blob.count, blob.y /= blob.count;
  return blob;
}

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
    run_.StartServer(screen.c_str());
    if (HasFatalFailure()) return;
    // The program's error output goes to a file of the test's own: it must stay empty.
    run_.Start(KORVEX_DEMO_PATH, {}, false);
  }

  std::string ErrorOutput() const { return run_.ErrorOutput(); }
  // The game's top-level window: the one of the client area's size.
  unsigned long GameWindow() { return run_.TopLevelWindow(kClientWidth, kClientHeight); }

  Frame Capture() {
    Frame frame;
    XImage* image = XGetImage(run_.display(), DefaultRootWindow(run_.display()), kClientLeft, kClientTop,
                              kClientWidth, kClientHeight, AllPlanes, ZPixmap);
    frame.pixels.resize(kClientWidth * kClientHeight);
    for (int y = 0; y < kClientHeight; ++y)
      for (int x = 0; x < kClientWidth; ++x) {
        const unsigned long value = XGetPixel(image, x, y);
        frame.pixels[y * kClientWidth + x] = {int((value >> 16) & 0xFF), int((value >> 8) & 0xFF),
                                              int(value & 0xFF)};
      }
    XDestroyImage(image);
    return frame;
  }

  // Waits until the scene shows red spheres (the first frames may still be black).
  Frame WaitForScene() {
    for (int attempt = 0; attempt < 120; ++attempt) {
      Frame frame = Capture();
      if (Find(frame, IsRed).count > 500) return frame;
      std::this_thread::sleep_for(250ms);
    }
    ADD_FAILURE() << "the scene never appeared";
    return Capture();
  }

  void Xdotool(const std::string& arguments) { run_.Xdotool(arguments); }

  void MoveMouse(int x, int y) {
    Xdotool("mousemove " + std::to_string(kClientLeft + x) + " " + std::to_string(kClientTop + y));
  }

  // Asks every top-level window that speaks the window-manager protocol to close.
  void RequestClose() {
    Display* display = run_.display();
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = children[i];
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = long(deleteWindow);
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, children[i], False, NoEventMask, &event);
    }
    if (children) XFree(children);
    XFlush(display);
  }

  int WaitForExit(std::chrono::seconds limit) { return run_.WaitForExit(limit); }

  ProgramRun run_;
};

TEST_F(DemoTest, PlayerSeesMovesPicksAndCloses) {
  const Frame first = WaitForScene();

  // The scene: red spheres, the lit cube (grey-white shades), the help line in the top rows.
  const Blob red = Find(first, IsRed);
  EXPECT_GT(red.count, 2000);
  EXPECT_GT(Find(first, IsLitGrey).count, 2000);
  int inkInTextRows = 0, inkBelowText = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 420; ++x)
      if (IsWhiteInk(first.At(x, y))) (y < 15 ? inkInTextRows : inkBelowText) += 1;
  EXPECT_GT(inkInTextRows, 200);
  EXPECT_EQ(Find(first, IsGreen, 0).count, 0);

  // Holding the up arrow moves the camera forward: the spheres grow.
  // Short presses, since the frame rate decides how far one press goes.
  MoveMouse(kClientWidth - 5, kClientHeight - 5);
  Frame closer = first;
  for (int press = 0; press < 40 && Find(closer, IsRed).count <= red.count * 11 / 10; ++press) {
    Xdotool("keydown Up");
    std::this_thread::sleep_for(60ms);
    Xdotool("keyup Up");
    std::this_thread::sleep_for(150ms);
    closer = Capture();
  }
  EXPECT_GT(Find(closer, IsRed).count, red.count * 11 / 10);

  // A click on a sphere turns it green; it keeps turning afterwards.
  int targetX = -1, targetY = -1;
  for (int y = 60; y < kClientHeight - 3 && targetX < 0; ++y)
    for (int x = 3; x < kClientWidth - 3 && targetX < 0; ++x) {
      bool solid = true;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) solid = solid && IsRed(closer.At(x + dx, y + dy));
      if (solid) targetX = x, targetY = y;
    }
  ASSERT_GE(targetX, 0) << "no sphere large enough to click";
  MoveMouse(targetX, targetY);
  // The game reads the held state each frame and pushes the picked sphere again in every frame
  // the button stays down: hold it only until the first frame that shows the sphere green, and
  // capture back to back, so that the sphere is judged before it has moved far, however slow
  // the frames come.
  Xdotool("mousedown 1");
  Blob green;
  Frame picked;
  const auto pickDeadline = std::chrono::steady_clock::now() + 20s;
  while (green.count == 0 && std::chrono::steady_clock::now() < pickDeadline) {
    picked = Capture();
    green = Find(picked, IsGreen, 0);
  }
  Xdotool("mouseup 1");
  MoveMouse(kClientWidth - 5, kClientHeight - 5);
  ASSERT_GT(green.count, 0) << "the clicked sphere did not turn green";
  int greenNearClick = 0;
  for (int y = std::max(0, targetY - 40); y < std::min(kClientHeight, targetY + 40); ++y)
    for (int x = std::max(0, targetX - 40); x < std::min(kClientWidth, targetX + 40); ++x)
      greenNearClick += IsGreen(picked.At(x, y));
  EXPECT_GT(greenNearClick, 0);
  Blob later;
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::this_thread::sleep_for(200ms);
    later = Find(Capture(), IsGreen, 0);
    if (later.count && std::abs(later.x - green.x) + std::abs(later.y - green.y) > 2) break;
  }
  EXPECT_GT(std::abs(later.x - green.x) + std::abs(later.y - green.y), 2)
      << "the pushed sphere does not move";

  RequestClose();
  EXPECT_EQ(WaitForExit(kExitLimit), 0);
  EXPECT_EQ(ErrorOutput(), "");
}

// Another client destroys the window (as a window manager's kill does): the program hears of it
// as its window procedure's destroy message, ends its loop and exits normally, saying nothing.
TEST_F(DemoTest, AWindowDestroyedByAnotherClientEndsTheProgram) {
  WaitForScene();
  const unsigned long window = GameWindow();
  ASSERT_NE(window, 0u);
  Xdotool("windowclose " + std::to_string(window));
  EXPECT_EQ(WaitForExit(kExitLimit), 0);
  EXPECT_EQ(ErrorOutput(), "");
}

}  // namespace
