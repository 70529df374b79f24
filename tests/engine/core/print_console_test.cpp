#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"

namespace win = platform::win;

namespace {
// A text module whose glyphs are 8 by 15 pixels, and a 2D module that records what it is asked.
std::vector<std::string> g_Printed;
uint32_t g_BoxInk = 0;

void FakeTextAnd2D(ModuleFunctionTable& t) {
  t.g_TextAt = [](int x, int y, const char* text) {
    g_Printed.push_back(std::to_string(x) + "," + std::to_string(y) + ":" + text);
  };
  t.g_GetTextWidth = [](const char* text) { return text ? 8 * static_cast<int>(std::strlen(text)) : 0; };
  t.g_GetTextHeight = [](const char* text) { return text && *text ? 15 : 0; };
  t.g_CopyArea = [](int dx, int dy, int w, int h, int sx, int sy) {
    Calls().push_back("CopyArea " + std::to_string(dx) + " " + std::to_string(dy) + " " +
                      std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(sx) +
                      " " + std::to_string(sy));
  };
  t.g_DrawBox = [](int l, int top, int, int) {
    g_BoxInk = g_CoreData.InkColor;
    Calls().push_back("DrawBox " + std::to_string(l) + " " + std::to_string(top));
  };
}

class PrintConsole : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    g_Printed.clear();
    g_DisplayStarted = true;
    g_CoreData.WindowHeight = 480;
    g_ScreenWidth = 1280;
    g_ScreenHeight = 1024;
    FakeTextAnd2D(g_ModuleFunctionTable);
  }
  // A small core window of its own class, whose typed characters the line input reads.
  static void OpenTypingWindow(const char* className) {
    win::WindowClass windowClass;
    windowClass.name = className;
    windowClass.proc = CoreWindowProc;
    win::RegisterWindowClass(windowClass);
    g_CoreData.WindowHandle = win::CreateWindow(className, "", 0, 0, 0, 64, 64);
    ASSERT_NE(g_CoreData.WindowHandle, nullptr);
    DrainMessages();
  }
};
}  // namespace

TEST_F(PrintConsole, LinesMoveTheCursor) {
  PrintTextInline("abc");
  EXPECT_EQ(g_CoreData.PrintCursorX, 24);
  PrintTextLine("");  // an empty line is as high as a blank
  EXPECT_EQ(g_CoreData.PrintCursorX, 0);
  EXPECT_EQ(g_CoreData.PrintCursorY, 15);
  PrintDoubleLine(1.0 / 3.0);
  PrintIntegerInline(-1234567890123LL);
  EXPECT_EQ(g_Printed, (std::vector<std::string>{"0,0:abc", "24,0:", "0,15:0.333333",
                                                 "0,30:-1234567890123"}));
  SetTextCursor(5, 6);
  EXPECT_EQ(g_CoreData.PrintCursorX, 5);
  EXPECT_EQ(g_CoreData.PrintCursorY, 6);
  PrintTextLine(nullptr);  // nothing for a null text
  EXPECT_EQ(g_CoreData.PrintCursorY, 6);
}

TEST_F(PrintConsole, PrintingPastTheBottomScrollsByTheOverflow) {
  g_CoreData.InkColor = 0xFFFFFFFF;
  g_CoreData.PaperColor = 0xFF000080;
  SetPrintCursor(0, 460);
  PrintTextLine("last");  // the cursor would be at 475; the last line must start at 465
  EXPECT_EQ(Calls(), (std::vector<std::string>{"CopyArea 0 0 1280 1024 0 10", "DrawBox 0 465"}));
  EXPECT_EQ(g_BoxInk, 0xFF000080u);              // the line is cleared in the paper colour
  EXPECT_EQ(g_CoreData.InkColor, 0xFFFFFFFFu);   // and the ink comes back
  EXPECT_EQ(g_CoreData.PrintCursorY, 465);
  Calls().clear();
  SetPrintCursor(0, 400);
  PrintTextLine("fits");
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(g_CoreData.PrintCursorY, 415);
}

// A cursor set at the far end of an int stays there as text is printed, rather than wrapping
// round to the left; a line break then scrolls by no more than the screen's height.
TEST_F(PrintConsole, ACursorAtTheLargestIntStaysThere) {
  SetTextCursor(INT32_MAX, INT32_MAX);
  PrintTextInline("end");
  EXPECT_EQ(g_CoreData.PrintCursorX, INT32_MAX);
  EXPECT_EQ(g_CoreData.PrintCursorY, INT32_MAX);
  PrintTextLine("next");
  EXPECT_EQ(g_CoreData.PrintCursorX, 0);
  EXPECT_EQ(g_CoreData.PrintCursorY, 465);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"CopyArea 0 0 1280 1024 0 1024", "DrawBox 0 465"}));
  EXPECT_EQ(g_Printed, (std::vector<std::string>{std::to_string(INT32_MAX) + "," + std::to_string(INT32_MAX) + ":end",
                                                 std::to_string(INT32_MAX) + "," + std::to_string(INT32_MAX) + ":next"}));
}

TEST_F(PrintConsole, LineInputTakesTypedCharacters) {
  OpenTypingWindow("PrintConsoleTest");
  if (HasFatalFailure()) return;
  g_CoreData.AllocOrFreeCallback = AllocOrFreeBlock;

  struct Case { std::vector<uint8_t> typed; const char* line; };
  const Case cases[] = {
      {{'a', 'b', 8, 'c', 13}, "ac"},
      {{'x', 'y', 27}, "xy"},  // Escape also ends the line
      {{8, 13}, nullptr},      // nothing read
  };
  for (const Case& c : cases) {
    SetPrintCursor(0, 0);
    for (uint8_t ch : c.typed) win::PostMessage(g_CoreData.WindowHandle, win::kWmChar, ch, 0);
    char* line = InputString(nullptr);
    if (c.line) {
      ASSERT_NE(line, nullptr);
      EXPECT_STREQ(line, c.line);
      AllocOrFreeBlock(&line, 0);
    } else {
      EXPECT_EQ(line, nullptr);
    }
    EXPECT_EQ(g_CoreData.PrintCursorX, 0);
    EXPECT_EQ(g_CoreData.PrintCursorY, 15);  // the next line
  }
}

// A typed number is sign, digits, fraction and exponent: hexadecimal, "inf" and "nan" read 0 and
// a trailing word is ignored.
TEST_F(PrintConsole, FloatInputTakesOnlyDecimalNumbers) {
  OpenTypingWindow("PrintConsoleFloatTest");
  if (HasFatalFailure()) return;
  struct Case { const char* typed; float value; };
  const Case cases[] = {
      {"-12.5e1", -125.0f}, {" +.25", 0.25f}, {"3e", 3.0f}, {"7 apples", 7.0f},
      {"0x10", 0.0f},       {"inf", 0.0f},    {"nan", 0.0f}, {"", 0.0f},
  };
  for (const Case& c : cases) {
    SetPrintCursor(0, 0);
    for (const char* ch = c.typed; *ch; ++ch)
      win::PostMessage(g_CoreData.WindowHandle, win::kWmChar, uint8_t(*ch), 0);
    win::PostMessage(g_CoreData.WindowHandle, win::kWmChar, 13, 0);
    EXPECT_EQ(InputFloat(), c.value) << '"' << c.typed << '"';
  }
}

TEST_F(PrintConsole, WithoutADisplayItPrintsIntoABitmap) {
  g_DisplayStarted = false;
  win::WindowClass windowClass;
  windowClass.name = "PrintConsoleGdiTest";
  windowClass.proc = CoreWindowProc;
  win::RegisterWindowClass(windowClass);
  g_CoreData.WindowHandle = win::CreateWindow("PrintConsoleGdiTest", "", 0, 0, 0, 320, 40);
  ASSERT_NE(g_CoreData.WindowHandle, nullptr);
  g_ScreenWidth = 320;
  g_ScreenHeight = 200;
  StartCoreScreen(1);
  ASSERT_TRUE(PrintConsoleHasBitmap());
  EXPECT_TRUE(Calls().empty());  // no display slot is reached
  PrintTextInline("abc");
  EXPECT_EQ(g_CoreData.PrintCursorX, 24);  // Fixedsys: 8 pixels a character
  PrintTextLine("");
  EXPECT_EQ(g_CoreData.PrintCursorX, 0);
  EXPECT_EQ(g_CoreData.PrintCursorY, 15);
  PrintTextLine("x");
  PrintTextLine("y");  // past the 40-pixel client area: scrolled, the last line at the bottom
  EXPECT_EQ(g_CoreData.PrintCursorY, 40 - 15);
  Cls();
  EXPECT_EQ(g_CoreData.PrintCursorY, 0);
  win::SendMessage(g_CoreData.WindowHandle, win::kWmPaint, 0, 0);
  EndCoreScreen();
  EXPECT_FALSE(PrintConsoleHasBitmap());
  EXPECT_TRUE(g_Printed.empty());
}
