/*
 * Sends window messages straight to CoreWindowProc and checks the core state they leave behind:
 * keys, mouse, typed text, title, activation and cursor. A real window is created on that
 * procedure, because sizes, titles and the message queue are read back from the window layer.
 * State builds up from one message to the next, so within a test the order of the messages often
 * matters.
 */
#include <cstring>
#include <string>

#include "core_fixture.h"

namespace win = platform::win;

namespace {
class WindowProc : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The name registered here must be the one given to CreateWindow below, which finds the
    // procedure through it.
    win::WindowClass windowClass;
    windowClass.name = "WindowProcTest";
    windowClass.proc = CoreWindowProc;
    win::RegisterWindowClass(windowClass);
    window_ = win::CreateWindow("WindowProcTest", "title", win::kWsOverlappedWindow, 0, 0, 640, 480);
    ASSERT_NE(window_, nullptr);
    g_CoreData.WindowHandle = window_;
    // Mouse positions are scaled to this size, whatever the client area measures later.
    g_CoreData.WindowWidth = 640;
    g_CoreData.WindowHeight = 480;
    // Empties the queue of what creating the window left there, so QuitPosted sees what the test
    // caused.
    DrainMessages();
  }
  // Calls the procedure directly instead of posting, so the effect is immediate and the return
  // value can be checked.
  intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    return CoreWindowProc(window_, message, wParam, lParam);
  }
  // Removes messages until it meets a quit or the queue is empty. The quit itself is removed too,
  // so it cannot count for the next case.
  bool QuitPosted() {
    win::Message message;
    while (win::PeekMessage(&message, nullptr, 0, 0, win::kPmRemove))
      if (message.message == win::kWmQuit) return true;
    return false;
  }
  win::Window* window_ = nullptr;
};
}  // namespace

TEST_F(WindowProc, CloseAndEscapeRequestQuit) {
  struct Case {
    const char* name;
    uint32_t message;
    uintptr_t wParam;
    uint8_t escapeEnabled;
    bool quits;
    uint16_t lastKey;
  };
  // The escape switch governs quitting, not recording: with the switch off, 0x1B is still stored
  // as the last key. A system key is stored like an ordinary one, and the close box stores no key.
  const Case cases[] = {
      {"close box", win::kWmClose, 0, 1, true, 0},
      {"escape, switch on", win::kWmKeyDown, win::kVkEscape, 1, true, 0x1B},
      {"escape, switch off", win::kWmKeyDown, win::kVkEscape, 0, false, 0x1B},
      {"another key", win::kWmKeyDown, 'A', 1, false, 'A'},
      {"system key", win::kWmSysKeyDown, win::kVkF10, 1, false, win::kVkF10},
  };
  for (const Case& c : cases) {
    g_QuitRequested = 0;
    g_LastKeyCode = 0;
    g_CoreData.EscapeKeyEnabled = c.escapeEnabled;
    Send(c.message, c.wParam);
    EXPECT_EQ(g_QuitRequested, c.quits ? 1 : 0) << c.name;
    EXPECT_EQ(QuitPosted(), c.quits) << c.name;
    EXPECT_EQ(g_LastKeyCode, c.lastKey) << c.name;
    EXPECT_TRUE(win::IsWindow(window_)) << c.name;  // closing leaves the window in place
  }
  Send(win::kWmKeyUp, 'A');
  EXPECT_EQ(g_LastKeyCode, 0);
}

TEST_F(WindowProc, MouseIsScaledToTheWindowSizeAndButtonsClearOnRelease) {
  // Doubles the window while the core's size stays 640 by 480. A mouse position of (640, 480) then
  // becomes 640 * 640 / 1280 = 320 and 480 * 480 / 960 = 240.
  win::SetWindowPos(window_, win::kHwndTop, 0, 0, 1280, 960, win::kSwpNoMove);
  int clientWidth = 0, clientHeight = 0;
  win::GetClientSize(window_, &clientWidth, &clientHeight);
  ASSERT_EQ(clientWidth, 1280);
  ASSERT_EQ(clientHeight, 960);
  Send(win::kWmMouseMove, 0, win::MakeLParam(640, 480));
  EXPECT_EQ(g_CoreData.MouseX, 320);
  EXPECT_EQ(g_CoreData.MouseY, 240);

  struct Case { uint32_t message; int buttons; };
  // Left is bit 1 and right is bit 2, and the state carries over from line to line: left down
  // gives 1, right down 3, left up leaves 2, right up 0. The repeated release shows that the bit
  // is cleared and not toggled.
  const Case road[] = {
      {win::kWmLButtonUp, 0},  // a release without a press leaves the button up
      {win::kWmLButtonDown, 1}, {win::kWmRButtonDown, 3}, {win::kWmLButtonUp, 2},
      {win::kWmRButtonUp, 0}, {win::kWmRButtonUp, 0},
  };
  for (const Case& c : road) {
    Send(c.message);
    EXPECT_EQ(g_CoreData.MouseButtons, c.buttons) << std::hex << c.message;
  }
}

TEST_F(WindowProc, ParentTextForms) {
  struct Case {
    const char* text;
    int parent;          // the parent number afterwards
    const char* title;   // the window title afterwards
  };
  // The order matters: the second text is an ordinary title just because the first has set the
  // parent to 12.
  const Case cases[] = {
      {"parent|12", 12, "title"},  // any case; the title is not set
      {"PARENT|5", 12, "PARENT|5"},  // a parent is known: an ordinary title
  };
  EXPECT_NE(Send(win::kWmSetText, 0, reinterpret_cast<intptr_t>("PARENT|")), 0);
  EXPECT_EQ(g_CoreData.ParentWindowNumber, 0);  // 7 characters: an ordinary title
  EXPECT_EQ(win::GetWindowText(window_), "PARENT|");
  win::SetWindowText(window_, "title");
  for (const Case& c : cases) {
    Send(win::kWmSetText, 0, reinterpret_cast<intptr_t>(c.text));
    EXPECT_EQ(g_CoreData.ParentWindowNumber, c.parent) << c.text;
    EXPECT_EQ(win::GetWindowText(window_), c.title) << c.text;
  }
  // Back to no parent, or the next text would be taken as a title.
  g_CoreData.ParentWindowNumber = 0;
  // Spaces before the number are skipped, a sign is accepted, and reading stops at the first
  // character that is not a digit.
  Send(win::kWmSetText, 0, reinterpret_cast<intptr_t>("PARENT|  -3x"));
  EXPECT_EQ(g_CoreData.ParentWindowNumber, -3);
}

TEST_F(WindowProc, TypedTextGrowsFrom32To64Bytes) {
  std::string typed;
  for (int i = 0; i < 40; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    // The cast keeps a char from being sign-extended when it is widened to the message parameter.
    EXPECT_EQ(Send(win::kWmChar, static_cast<uint8_t>(c)), 1);
    typed += c;
    // The buffer grows at the 30th character, before it is full: 30 characters and their
    // terminating zero would take 31 of the 32 bytes.
    EXPECT_EQ(g_TypedTextCapacity, typed.size() <= 29 ? 32 : 64) << typed.size();
    EXPECT_EQ(std::string(g_CoreData.TypedText), typed);
  }
  EXPECT_EQ(g_LastTypedChar, static_cast<uint8_t>(typed.back()));
  g_CoreData.TypedText[0] = '\0';  // line input took the text: appending starts again
  Send(win::kWmChar, 'z');
  EXPECT_STREQ(g_CoreData.TypedText, "z");
  Send(win::kWmKeyUp, 'Z');
  EXPECT_EQ(g_LastTypedChar, 0);
}

TEST_F(WindowProc, OwnMessageActivationAndCursorShapes) {
  EXPECT_EQ(Send(0x401, 2), 1);  // does nothing, handled
  Send(0x401, 0);                // one step hidden
  // ShowCursor returns the counter after its change. One hide takes it from 0 to -1, and this call
  // brings it back to 0; without the hide it would return 1.
  EXPECT_EQ(win::ShowCursor(true), 0);

  Send(win::kWmActivate, win::kWaInactive);
  EXPECT_EQ(g_CoreData.WindowActivated, 0);
  Send(win::kWmActivate, win::kWaClickActive, 0);
  EXPECT_EQ(g_CoreData.WindowActivated, 1);

  EXPECT_EQ(SetCursorShape(40), 40);  // 32 and above: nothing set now
  SetCursorShape(5);  // no "pointer5.cur": no cursor, and mouse moves set none
  EXPECT_EQ(g_CurrentCursor, nullptr);
  Send(win::kWmMouseMove, 0, win::MakeLParam(1, 1));
  EXPECT_EQ(win::GetCursor(), nullptr);
  // Shape 0 uses the cursor held in this global, which is filled by hand here because the test
  // does not go through CreateCoreWindow.
  g_ArrowCursor = win::LoadSystemCursor(win::kIdcArrow);
  SetCursorShape(0);
  EXPECT_EQ(g_CurrentCursor, g_ArrowCursor);

  EXPECT_EQ(SendToDebugger(31, "x", 1), 0);  // no debugger window
  // A result of 1 tells the system that the background is dealt with, so it does not erase it.
  EXPECT_EQ(Send(win::kWmEraseBkgnd), 1);
}
