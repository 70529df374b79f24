/*
 * Starts the core with a recording module table, then compares the recorded call names with
 * written-out lists. Each test calls CreateCoreWindow, which creates the window, starts the
 * display and sets its mode, and then starts the other modules. The tests read the results from
 * Calls(), g_CoreData and errorCode_. Two tests replace a display slot so that it fails, and check
 * where the sequence stops. The lists are compared whole, so a call that is added, dropped or
 * moved shows up as a failure.
 */
#include <string>
#include <vector>

#include "core_fixture.h"

namespace win = platform::win;

namespace {
// The usual start of a module: construct, set the error handler, then hand over the core data.
// Lifecycle("Text") gives "TextConstructor", "TextSetErrorHandler", "TextPassCoreData". Display,
// image and sprite differ in order or have extra calls, so ExpectedStartUp spells those out.
std::vector<std::string> Lifecycle(const char* module) {
  const std::string m = module;
  return {m + "Constructor", m + "SetErrorHandler", m + "PassCoreData"};
}

// The display gets its core data twice: once before the window handle and mode are set, and again
// afterwards. With 6 display calls, 6 for the next two modules, 5 for image, 3 for sprite and 17
// times 3 for the rest, the list has 71 entries.
std::vector<std::string> ExpectedStartUp() {
  std::vector<std::string> calls = {"DisplayConstructor", "DisplayPassCoreData",
                                    "DisplaySetErrorHandler", "OverrideHWND", "SetDisplayMode",
                                    "DisplayPassCoreData"};
  auto add = [&](std::vector<std::string> more) { calls.insert(calls.end(), more.begin(), more.end()); };
  add(Lifecycle("Basic2D"));
  add(Lifecycle("Text"));
  add({"ImageConstructor", "LinkSpriteCallbacks", "ImageSetErrorHandler", "ImagePassCoreData",
       "SetImageColorKey"});
  add({"SpriteConstructor", "SpritePassCoreData", "SpriteSetErrorHandler"});
  for (const char* module : {"Input", "System", "Sound", "Music", "File", "Ftp", "MemoryBlock",
                             "Animation", "Bitmap", "Net", "Camera", "Light", "Matrix", "Object",
                             "BSPWorld", "Maths3D", "Particles"})
    add(Lifecycle(module));
  return calls;
}

class StartUp : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // Errors raised by RunTimeError land in errorCode_, which the failing display mode test reads.
    SetErrorVariable(&errorCode_);
    // Tests that need a failing slot overwrite it after this, so their own lambda must do the
    // recording.
    RecordLifecycleSlots(g_ModuleFunctionTable);
  }
};
}  // namespace

TEST_F(StartUp, StartsEveryModuleThroughTheTableInOrder) {
  // The return value is 0 on success and 1 when the display could not be started. ASSERT stops
  // here, because everything below needs the running core.
  ASSERT_EQ(CreateCoreWindow(1, 640, 480, 32, nullptr, "", 0, 0, 0), 0);
  EXPECT_EQ(Calls(), ExpectedStartUp());
  EXPECT_TRUE(g_DisplayStarted);
  EXPECT_TRUE(g_DisplayReady);
  // These 22 flags match the 22 modules of the expected start and the 22 destructors below.
  for (int flag : {kStartedDisplay, kStartedText, kStartedBasic2D, kStartedSprite, kStartedImage,
                   kStartedInput, kStartedSystem, kStartedFile, kStartedFtp, kStartedMemoryBlock,
                   kStartedBitmap, kStartedAnimation, kStartedNet, kStartedObject, kStartedCamera,
                   kStartedMatrix, kStartedLight, kStartedBSPWorld, kStartedParticles,
                   kStartedMaths3D, kStartedSound, kStartedMusic})
    EXPECT_EQ(g_CoreData.ModuleStartedFlags[flag], 1) << flag;
  // These have no calls in the expected list, so their flags must stay 0.
  for (int flag : {kStartedOptionalA, kStartedOptionalB, kStartedOptionalC, kStartedOptionalD,
                   kStartedCSG})
    EXPECT_EQ(g_CoreData.ModuleStartedFlags[flag], 0) << flag;
  // The service callbacks are in place for the modules.
  EXPECT_EQ(g_CoreData.AllocOrFreeCallback, &AllocOrFreeBlock);
  EXPECT_EQ(g_CoreData.PumpMessagesCallback, &PumpMessages);
  EXPECT_EQ(g_CoreData.PrintTextCallback, &PrintText);
  EXPECT_EQ(g_CoreData.SetCursorShapeCallback, &SetCursorShape);
  EXPECT_NE(g_CoreData.ResolveMediaPathCallback, nullptr);

  // Emptied so that the next comparison sees the shutdown calls alone.
  Calls().clear();
  EXPECT_EQ(ShutdownCore(), 0);
  // Shutdown is not the exact reverse of the start: matrix comes before object here just as it
  // does at start-up, while sprite goes before image and the display comes last.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "Maths3DDestructor", "CameraDestructor", "LightDestructor",
                         "MatrixDestructor", "ObjectDestructor", "BSPWorldDestructor",
                         "ParticlesDestructor", "NetDestructor", "BitmapDestructor",
                         "AnimationDestructor", "MemoryBlockDestructor", "FtpDestructor",
                         "FileDestructor", "SystemDestructor", "InputDestructor",
                         "SoundDestructor", "MusicDestructor", "SpriteDestructor",
                         "ImageDestructor", "TextDestructor", "Basic2DDestructor",
                         "DisplayDestructor"}));
  EXPECT_FALSE(g_DisplayStarted);
  EXPECT_EQ(g_CoreData.WindowHandle, nullptr);
}

// A null title and an empty one are different cases: null selects the default title, while ""
// stays empty. The class name is the title followed by "12345", so an empty title leaves just
// "12345".
TEST_F(StartUp, TitlesAndClassNames) {
  ASSERT_EQ(CreateCoreWindow(1, 640, 480, 32, nullptr, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(win::GetWindowText(g_CoreData.WindowHandle), "Korvex Application");
  EXPECT_STREQ(g_WindowClassName, "Korvex Application12345");
  // The window is removed by hand and the handle cleared, so that the second start does not find
  // the first window's pointer.
  win::DestroyWindow(g_CoreData.WindowHandle);
  g_CoreData.WindowHandle = nullptr;

  ASSERT_EQ(CreateCoreWindow(1, 640, 480, 32, nullptr, "", 0, 0, 0), 0);
  EXPECT_EQ(win::GetWindowText(g_CoreData.WindowHandle), "");
  EXPECT_STREQ(g_WindowClassName, "12345");
}

TEST_F(StartUp, ModeOneIsCentredAndShown) {
  ASSERT_EQ(CreateCoreWindow(1, 640, 480, 32, nullptr, "", 0, 0, 0), 0);
  // The screen size is asked for, not assumed. On a 1920 by 1080 screen the expected corner would
  // be (1920 - 640) / 2 = 640 and (1080 - 480) / 2 = 300.
  const int screenWidth = win::GetSystemMetrics(win::kSmCxScreen);
  const int screenHeight = win::GetSystemMetrics(win::kSmCyScreen);
  EXPECT_EQ(g_CoreData.WindowX, (screenWidth - 640) / 2);
  EXPECT_EQ(g_CoreData.WindowY, (screenHeight - 480) / 2);
  EXPECT_EQ(g_CoreData.WindowMode, 1);
  EXPECT_EQ(g_CoreData.DisplayWidth, 640);
  EXPECT_EQ(g_CoreData.DisplayDepth, 32);
  EXPECT_TRUE(win::IsWindowVisible(g_CoreData.WindowHandle));
  // The style constant is a set of several bits. Masking with it and comparing with it demands
  // every one of them, and ignores others such as the visible bit.
  EXPECT_EQ(win::GetWindowLong(g_CoreData.WindowHandle, win::kGwlStyle) &
                static_cast<intptr_t>(win::kWsOverlappedWindow),
            static_cast<intptr_t>(win::kWsOverlappedWindow));
}

TEST_F(StartUp, HiddenModesStayHiddenAndStillStartTheModules) {
  for (int mode : {0, 6}) {
    Calls().clear();
    ASSERT_EQ(CreateCoreWindow(mode, 320, 240, 32, nullptr, "hidden", 0, 0, 0), 0) << mode;
    EXPECT_FALSE(win::IsWindowVisible(g_CoreData.WindowHandle)) << mode;
    EXPECT_EQ(Calls(), ExpectedStartUp()) << mode;
    // A hidden window is left at the origin instead of being centred.
    EXPECT_EQ(g_CoreData.WindowX, 0);
    // Each mode must start from a core without a window. The error variable is registered again
    // after the reset, so that the next pass still reports to errorCode_.
    win::DestroyWindow(g_CoreData.WindowHandle);
    g_CoreData.WindowHandle = nullptr;
    ResetCoreData();
    SetErrorVariable(&errorCode_);
  }
}

TEST_F(StartUp, ScreenSizedModesTakeTheScreenForTheWindowOnly) {
  // The window takes the size of the screen, while the display keeps the 640 by 480 that was asked
  // for.
  ASSERT_EQ(CreateCoreWindow(4, 640, 480, 32, nullptr, "screen", 0, 0, 0), 0);
  EXPECT_EQ(g_CoreData.WindowWidth, win::GetSystemMetrics(win::kSmCxScreen));
  EXPECT_EQ(g_CoreData.WindowHeight, win::GetSystemMetrics(win::kSmCyScreen));
  EXPECT_EQ(g_CoreData.DisplayWidth, 640);
  EXPECT_EQ(g_CoreData.DisplayHeight, 480);
}

TEST_F(StartUp, ADisplayModeErrorStartsNoModule) {
  g_ModuleFunctionTable.g_SetDisplayMode = [](int, int, int, int, int, int) {
    Calls().push_back("SetDisplayMode");
    RunTimeError(1502);
    return false;
  };
  EXPECT_EQ(CreateCoreWindow(1, 640, 480, 8, nullptr, "", 0, 0, 0), 1);
  EXPECT_EQ(errorCode_, 1502);
  // The list ends at SetDisplayMode: the second DisplayPassCoreData is missing and no other module
  // is constructed. The service callbacks are not installed by then either, hence the null pump
  // callback below.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"DisplayConstructor", "DisplayPassCoreData",
                                               "DisplaySetErrorHandler", "OverrideHWND",
                                               "SetDisplayMode"}));
  EXPECT_FALSE(g_DisplayReady);
  EXPECT_EQ(g_CoreData.PumpMessagesCallback, nullptr);
}

TEST_F(StartUp, NoDisplayMeansNoStart) {
  // A constructor that returns false ends the start at once, before the display is given core data
  // or an error handler.
  g_ModuleFunctionTable.g_DisplayConstructor = [] {
    Calls().push_back("DisplayConstructor");
    return false;
  };
  EXPECT_EQ(CreateCoreWindow(1, 640, 480, 32, nullptr, "", 0, 0, 0), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"DisplayConstructor"}));
  EXPECT_FALSE(g_DisplayStarted);
  EXPECT_NE(g_CoreData.WindowHandle, nullptr);  // the window exists, nothing else started
}
