/*
 * Opens real windows on a private display and checks the messages that reach their procedures.
 * RecordingProc and DefaultProc add each message to g_Seen, PumpUntil moves waiting messages from
 * the queue to them, and Only picks out the kinds a test asks about. Input comes from outside,
 * through xdotool or the X server, so tests pump until the effect shows instead of looking at
 * once. g_Seen is shared by all tests, so SetUp empties it, and some tests empty it again before
 * they count.
 */
#include "platform/win/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/clipboard.h"
#include "platform/win/time.h"
#include "tests/support/private_display.h"
#include "x11_helpers.h"

namespace pw = platform::win;

namespace {

// One recorded message. Equality leaves lParam out, so expected lists can write 0 there and
// positions are checked separately.
struct Seen {
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
  bool operator==(const Seen& o) const { return msg == o.msg && wParam == o.wParam; }
};
std::vector<Seen> g_Seen;
// The answer RecordingProc gives to kWmUser + 1, so a test can see a result travel back through
// SendMessage.
intptr_t g_SendResult = 0;

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Seen;
// without it a failed comparison would print raw bytes.
void PrintTo(const Seen& s, std::ostream* os) {
  *os << std::hex << "{0x" << s.msg << ", 0x" << s.wParam << "}";
}

// Records what arrives; like the engine's procedure, closing is handled without destroying.
intptr_t RecordingProc(pw::Window* window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  // Recorded before it is handled, so a message sent from inside the handling appears after the
  // one that caused it.
  g_Seen.push_back({msg, wParam, lParam});
  switch (msg) {
    case pw::kWmClose:
      return 1;
    case pw::kWmPaint: {
      pw::PaintInfo paint;
      // The begin and end pair marks the window as painted. Without it the paint message would
      // keep coming and a loop that empties the queue would not end.
      pw::BeginPaint(window, &paint);
      pw::EndPaint(window, &paint);
      return 1;
    }
    case pw::kWmUser + 1:
      return g_SendResult;
    default:
      return pw::DefWindowProc(window, msg, wParam, lParam);
  }
}

// Records like RecordingProc but leaves everything to the default handling, so a close request
// really destroys the window.
intptr_t DefaultProc(pw::Window* window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  g_Seen.push_back({msg, wParam, lParam});
  return pw::DefWindowProc(window, msg, wParam, lParam);
}

class WindowTest : public testing::Test {
 protected:
  // Runs once for the suite, since the classes stay registered for all its tests. Without a
  // display nothing is registered and SetUp skips each test.
  static void SetUpTestSuite() {
    if (test_display::EnsurePrivateDisplay() && pw::EnsureVideo()) {
      pw::RegisterWindowClass(
          {"RecorderClass", pw::kCsHRedraw | pw::kCsVRedraw, RecordingProc, nullptr, nullptr});
      pw::RegisterWindowClass({"DefaultClass", 0, DefaultProc, nullptr, nullptr});
    }
  }
  void SetUp() override {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "no display";
    g_Seen.clear();
  }
  void TearDown() override {
    // Destroys whatever is still listed, so a test that destroys a window from Make itself must
    // take it off the list.
    for (pw::Window* w : made_) pw::DestroyWindow(w);
  }
  pw::Window* Make(const char* cls, const char* title, uint32_t style, int x, int y, int w, int h) {
    pw::Window* window = pw::CreateWindow(cls, title, style, x, y, w, h);
    if (window) made_.push_back(window);
    return window;
  }
  // Pumps the way the engine does until `done` holds or two seconds pass.
  template <typename Done>
  static bool PumpUntil(Done done, uint32_t timeoutMs = 2000) {
    const uint32_t start = pw::TimeGetTime();
    // The body runs before the time is checked, so a timeout of 0 still empties the queue once.
    // Tests use that to get rid of the messages left from creating a window.
    do {
      pw::Message msg;
      while (pw::PeekMessage(&msg, nullptr, 0, 0, pw::kPmRemove)) {
        // A quit message does not end this loop; only the condition or the time does.
        if (msg.message == pw::kWmQuit) continue;
        // Must come before the dispatch: it turns a key press into the character message that
        // tests expect between key down and key up.
        pw::TranslateMessage(&msg);
        pw::DispatchMessage(&msg);
      }
      if (done()) return true;
      pw::Sleep(5);
    } while (pw::TimeGetTime() - start < timeoutMs);
    // Asks once more, as the condition may have come true during the last sleep.
    return done();
  }
  // Keeps the order of arrival, so the result can be compared with an expected sequence.
  static std::vector<Seen> Only(std::initializer_list<uint32_t> kinds) {
    std::vector<Seen> out;
    for (const Seen& s : g_Seen)
      for (uint32_t k : kinds)
        if (s.msg == k) out.push_back(s);
    return out;
  }
  // Output is thrown away and only the exit status counts, so a missing xdotool also gives false.
  static bool Xdotool(const std::string& args) {
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
  }
  std::vector<pw::Window*> made_;
};

}  // namespace

TEST_F(WindowTest, OpensAtTheAskedClientSizeOnAnOpenGlWindow) {
  // The class was registered as RecorderClass; finding it by this spelling shows that class names
  // ignore case.
  pw::Window* window = Make("recorderclass", "Korvex Test",
                            pw::kWsOverlappedWindow | pw::kWsVisible, 900, 700, 320, 200);
  ASSERT_NE(window, nullptr);
  pw::Rect client, frame;
  ASSERT_TRUE(pw::GetClientRect(window, &client));
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 200);
  ASSERT_TRUE(pw::GetWindowRect(window, &frame));
  EXPECT_EQ(frame.right - frame.left, 320);  // no frame is reported
  const Uint32 flags = SDL_GetWindowFlags(pw::GetSdlWindow(window));
  EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
  EXPECT_TRUE(flags & SDL_WINDOW_SHOWN);
  EXPECT_EQ(pw::WindowFromSdl(pw::GetSdlWindow(window)), window);
  EXPECT_EQ(pw::GetWindowLong(window, pw::kGwlStyle),
            static_cast<intptr_t>(pw::kWsOverlappedWindow | pw::kWsVisible));
  // Creation tells the procedure its size, as Windows does.
  const auto sizes = Only({pw::kWmCreate, pw::kWmSize});
  ASSERT_EQ(sizes.size(), 2u);
  // The width is in the low half and the height in the high half of lParam.
  EXPECT_EQ(sizes[1].lParam, pw::MakeLParam(320, 200));

  pw::Window* hidden = Make("RecorderClass", "Hidden", pw::kWsPopup, 0, 0, 64, 48);
  ASSERT_NE(hidden, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(pw::GetSdlWindow(hidden)) & SDL_WINDOW_HIDDEN);
  // The result is the earlier state, not success: false because the window was hidden.
  EXPECT_FALSE(pw::ShowWindow(hidden, pw::kSwShowNormal));
  EXPECT_TRUE(pw::IsWindowVisible(hidden));
  EXPECT_EQ(pw::CreateWindow("NoSuchClass", "x", 0, 0, 0, 10, 10), nullptr);

  ASSERT_TRUE(pw::SetWindowPos(window, pw::kHwndTop, 10, 20, 400, 300, pw::kSwpShowWindow));
  pw::GetClientRect(window, &client);
  EXPECT_EQ(client.right, 400);
  // Creating the two windows already sent size messages, so only the last one belongs to this
  // call.
  EXPECT_EQ(Only({pw::kWmSize}).back().lParam, pw::MakeLParam(400, 300));
  EXPECT_EQ(pw::GetSystemMetrics(pw::kSmCxScreen), 1280);
  EXPECT_EQ(pw::GetSystemMetrics(pw::kSmCyScreen), 1024);
}

// X carries sizes and places in 16 bits: past them a window takes the nearest it can have,
// never a wrapped one (65,536 would reach the server as 0). An error the server answers a
// request with is reported on the error output, and the program goes on.
TEST_F(WindowTest, SizesPastWhatXCarriesAreClampedAndNoXErrorEndsTheProgram) {
  pw::Window* window = Make("RecorderClass", "Wide", pw::kWsPopup | pw::kWsVisible, 0, 0, 64, 100);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(pw::SetWindowPos(window, pw::kHwndTop, 0, 0, 65536, 100, pw::kSwpNoMove));
  const unsigned long xid = X11WindowIdOf(pw::GetSdlWindow(window));
  // The server works through requests in its own time, so its size is asked for again until it
  // agrees or two seconds pass.
  auto serverSize = [xid](int width, int height) {
    return PumpUntil([&] {
      int w = 0, h = 0;
      return ServerWindowSize(xid, &w, &h) && w == width && h == height;
    });
  };
  int width = 0, height = 0;
  pw::GetClientSize(window, &width, &height);
  // 32767 is the largest signed 16-bit number, so 65536 is cut down to it.
  EXPECT_EQ(width, 32767);
  EXPECT_TRUE(serverSize(32767, 100));
  // Each value is limited on its own: the height of two thousand million becomes 32767 while the
  // width stays 1.
  ASSERT_TRUE(pw::SetWindowPos(window, pw::kHwndTop, INT32_MAX, INT32_MIN, 1, 2000000000, 0));
  pw::GetClientSize(window, &width, &height);
  EXPECT_EQ(width, 1);
  EXPECT_EQ(height, 32767);
  EXPECT_TRUE(serverSize(1, 32767));
  pw::Rect frame;
  EXPECT_TRUE(pw::GetWindowRect(window, &frame));
  EXPECT_TRUE(pw::SetCursorPos(INT32_MAX, INT32_MIN));

  testing::internal::CaptureStderr();
  // Provokes a server error on purpose. The test wants it as text on the error output, with the
  // process still running.
  EXPECT_TRUE(RequestZeroWidthOnLayerConnection(pw::GetSdlWindow(window)));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("X error: BadValue"), std::string::npos) << errors;
  // An ordinary resize afterwards shows that the connection still works after the error.
  ASSERT_TRUE(pw::SetWindowPos(window, pw::kHwndTop, 0, 0, 200, 100, 0));
  EXPECT_TRUE(serverSize(200, 100));
}

TEST_F(WindowTest, KeysCharactersAndClicksFromOutsideArriveInOrder) {
  pw::Window* window = Make("RecorderClass", "Input Test", pw::kWsOverlappedWindow | pw::kWsVisible,
                            100, 100, 320, 240);
  ASSERT_NE(window, nullptr);
  const unsigned long xid = X11WindowIdOf(pw::GetSdlWindow(window));
  ASSERT_NE(xid, 0u);
  // A single round, to deliver what creating the window left in the queue before input is sent.
  PumpUntil([] { return false; }, 0);
  pw::SetFocus(window);
  const std::string id = std::to_string(xid);
  // The position is relative to the window, and the mouse message must report the same 40, 30.
  ASSERT_TRUE(Xdotool("mousemove --sync --window " + id + " 40 30"));
  ASSERT_TRUE(PumpUntil([] { return !Only({pw::kWmMouseMove}).empty(); }));
  EXPECT_EQ(Only({pw::kWmMouseMove}).back().lParam, pw::MakeLParam(40, 30));

  ASSERT_TRUE(Xdotool("key --delay 20 a Return ctrl+c Escape BackSpace Tab shift+b"));
  ASSERT_TRUE(Xdotool("click 1 click 3 click 4"));
  using pw::kWmChar, pw::kWmKeyDown, pw::kWmKeyUp;
  // Each key gives down, character, up. Ctrl+c still reports the key C, but its character is 3,
  // the letter's place in the alphabet; shift+b gives a capital B.
  const std::vector<Seen> keys = {{kWmKeyDown, 'A', 0},  {kWmChar, 'a', 0}, {kWmKeyUp, 'A', 0},
                                  {kWmKeyDown, 0x0D, 0}, {kWmChar, 13, 0},  {kWmKeyUp, 0x0D, 0},
                                  {kWmKeyDown, 'C', 0},  {kWmChar, 3, 0},   {kWmKeyUp, 'C', 0},
                                  {kWmKeyDown, 0x1B, 0}, {kWmChar, 27, 0},  {kWmKeyUp, 0x1B, 0},
                                  {kWmKeyDown, 0x08, 0}, {kWmChar, 8, 0},   {kWmKeyUp, 0x08, 0},
                                  {kWmKeyDown, 0x09, 0}, {kWmChar, 9, 0},   {kWmKeyUp, 0x09, 0},
                                  {kWmKeyDown, 'B', 0},  {kWmChar, 'B', 0}, {kWmKeyUp, 'B', 0}};
  auto keyMessages = [] {
    std::vector<Seen> out;
    // Leaves out the shift and control keys themselves, which would otherwise break up the groups
    // of three.
    for (const Seen& s : Only({pw::kWmKeyDown, pw::kWmKeyUp, pw::kWmChar}))
      if (s.msg == pw::kWmChar || (s.wParam != pw::kVkShift && s.wParam != pw::kVkControl))
        out.push_back(s);
    return out;
  };
  // The wheel turn is the last input sent, so waiting for it as well means the clicks have
  // arrived. The result is ignored because the checks below say more about what is missing.
  PumpUntil(
      [&] { return keyMessages().size() >= keys.size() && Only({pw::kWmMouseWheel}).size() >= 1; });
  // The 21 messages stand for seven keys; with control and shift the next check expects nine
  // key-down messages.
  EXPECT_EQ(keyMessages(), keys);
  // Modifiers arrive as their own keys.
  EXPECT_EQ(Only({pw::kWmKeyDown}).size(), keys.size() / 3 + 2);

  // wParam holds the buttons down at that moment, so a press carries its own button and a release
  // carries 0.
  const std::vector<Seen> clicks = {{pw::kWmLButtonDown, pw::kMkLButton, 0},
                                    {pw::kWmLButtonUp, 0, 0},
                                    {pw::kWmRButtonDown, pw::kMkRButton, 0},
                                    {pw::kWmRButtonUp, 0, 0}};
  const auto buttons =
      Only({pw::kWmLButtonDown, pw::kWmLButtonUp, pw::kWmRButtonDown, pw::kWmRButtonUp});
  EXPECT_EQ(buttons, clicks);
  // The comparison above ignored lParam, so the place is checked here; the pointer has not moved
  // since 40, 30.
  for (const Seen& s : buttons) {
    EXPECT_EQ(pw::XFromLParam(s.lParam), 40);
    EXPECT_EQ(pw::YFromLParam(s.lParam), 30);
  }
  const auto wheel = Only({pw::kWmMouseWheel});
  ASSERT_EQ(wheel.size(), 1u);
  // The turn is in the high half as a signed number, hence the cast; one notch is one kWheelDelta.
  EXPECT_EQ(static_cast<int16_t>(pw::HiWord(wheel[0].wParam)), pw::kWheelDelta);
  EXPECT_EQ(pw::GetFocus(), window);
}

TEST_F(WindowTest, CloseRequestGivesTheCloseMessageWithoutDestroying) {
  pw::Window* window = Make("RecorderClass", "Close Test", pw::kWsOverlappedWindow | pw::kWsVisible,
                            50, 50, 200, 100);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(SendCloseRequest(X11WindowIdOf(pw::GetSdlWindow(window))));
  EXPECT_TRUE(PumpUntil([] { return !Only({pw::kWmClose}).empty(); }));
  EXPECT_TRUE(pw::IsWindow(window));
  EXPECT_TRUE(Only({pw::kWmDestroy}).empty());

  // The default procedure does destroy, sending WM_DESTROY and WM_NCDESTROY.
  pw::Window* plain = pw::CreateWindow("DefaultClass", "Plain", pw::kWsVisible, 300, 50, 200, 100);
  // Not made through Make, because closing destroys this window and TearDown must not do it a
  // second time.
  ASSERT_NE(plain, nullptr);
  g_Seen.clear();
  ASSERT_TRUE(SendCloseRequest(X11WindowIdOf(pw::GetSdlWindow(plain))));
  EXPECT_TRUE(PumpUntil([&] { return !pw::IsWindow(plain); }));
  EXPECT_EQ(Only({pw::kWmClose, pw::kWmDestroy, pw::kWmNcDestroy}).size(), 3u);
}

TEST_F(WindowTest, PostSendPaintAndQuitOrder) {
  pw::Window* window = Make("RecorderClass", "Queue Test", pw::kWsPopup, 0, 0, 100, 100);
  ASSERT_NE(window, nullptr);
  PumpUntil([] { return false; }, 0);
  g_Seen.clear();
  g_SendResult = 1234;
  // Sending calls the procedure directly, so the message is recorded without any pumping.
  EXPECT_EQ(pw::SendMessage(window, pw::kWmUser + 1, 7, 8), 1234);  // runs at once
  ASSERT_EQ(g_Seen.size(), 1u);

  // Paint and quit are asked for before anything is posted, yet both must be delivered after the
  // posted messages.
  pw::InvalidateRect(window, nullptr, false);
  pw::PostQuitMessage(3);
  ASSERT_TRUE(pw::PostMessage(window, pw::kWmUser + 2, 1, 0));
  ASSERT_TRUE(pw::PostMessage(window, pw::kWmKeyDown, 'A', 0));
  ASSERT_TRUE(pw::PostMessage(window, pw::kWmUser + 2, 2, 0));
  std::vector<uint32_t> order;
  pw::Message msg;
  while (pw::PeekMessage(&msg, nullptr, 0, 0, pw::kPmRemove)) {
    order.push_back(msg.message);
    if (msg.message == pw::kWmQuit) {
      EXPECT_EQ(msg.wParam, 3u);
    }
    pw::TranslateMessage(&msg);
    pw::DispatchMessage(&msg);
  }
  // The character made from the key press comes ahead of the message already waiting behind it.
  // Quit waits until the posted messages are gone, and paint comes last.
  const std::vector<uint32_t> expected = {pw::kWmUser + 2, pw::kWmKeyDown, pw::kWmChar,
                                          pw::kWmUser + 2, pw::kWmQuit,    pw::kWmPaint};
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(pw::PeekMessage(&msg, nullptr, 0, 0, pw::kPmRemove));  // painted: validated

  ASSERT_TRUE(pw::SetWindowText(window, "PARENT|42"));
  EXPECT_EQ(Only({pw::kWmSetText}).size(), 1u);
  EXPECT_EQ(pw::GetWindowText(window), "PARENT|42");
  // Titles are compared without regard to case.
  EXPECT_EQ(pw::FindWindow(nullptr, "parent|42"), window);
  EXPECT_EQ(pw::FindWindow(nullptr, "Some Other Program"), nullptr);

  pw::UpdateWindow(window);  // nothing invalid: no paint
  EXPECT_TRUE(Only({pw::kWmPaint}).size() == 1u);
  pw::DestroyWindow(window);
  // Its only window was destroyed above, so the list is emptied to keep TearDown from destroying
  // it again.
  made_.clear();
  EXPECT_FALSE(pw::PostMessage(window, pw::kWmUser, 0, 0));
  // Gives 0, not the 1234 still held in g_SendResult, so the procedure of a destroyed window was
  // not called.
  EXPECT_EQ(pw::SendMessage(window, pw::kWmUser + 1, 0, 0), 0);
}

TEST_F(WindowTest, ShowCursorCounterAndClipboard) {
  // The call returns the new count: hiding takes one off, showing adds one. The four calls
  // balance, so the count is back at 0 for later tests.
  EXPECT_EQ(pw::ShowCursor(false), -1);
  EXPECT_EQ(pw::ShowCursor(false), -2);
  EXPECT_EQ(pw::ShowCursor(true), -1);
  EXPECT_EQ(pw::ShowCursor(true), 0);
  pw::Cursor* arrow = pw::LoadSystemCursor(pw::kIdcArrow);
  ASSERT_NE(arrow, nullptr);
  // SetCursor returns the cursor it replaces, which is kept here to be put back below.
  pw::Cursor* before = pw::SetCursor(arrow);
  EXPECT_EQ(pw::SetCursor(pw::LoadSystemCursor(pw::kIdcWait)), arrow);
  pw::SetCursor(before);
  EXPECT_EQ(pw::LoadSystemCursor(12345), nullptr);

  // Bytes above 127 must come back from the clipboard as the same single bytes.
  ASSERT_TRUE(pw::SetClipboardText("Caf\xE9 \x80 5"));
  EXPECT_EQ(pw::GetClipboardText().value_or("<none>"), "Caf\xE9 \x80 5");
  ASSERT_TRUE(pw::SetClipboardText(""));
  EXPECT_EQ(pw::GetClipboardText().value_or("<none>"), "");  // an empty text item, not none
}
