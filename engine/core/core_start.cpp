// Engine start-up and shutdown: the window, the display, and every module started through the
// module function table in its fixed order.
#include <cstdio>
#include <cstring>

#include "engine/core/checklist.h"
#include "engine/core/core.h"
#include "engine/core/core_state.h"
#include "engine/core/core_strings.h"
#include "engine/core/media_hooks.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "platform/win/system.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

namespace win = platform::win;

char* g_CommandLinePointer = nullptr;
// SetErrorVariable keeps this, g_ErrorVariable and the core record's ErrorVariablePointer on the
// same address.
int* g_CoreErrorVariable = nullptr;
int g_QuitRequested = 0;
// True from the display constructor's success until ShutdownCore. g_DisplayReady follows only
// after the modules have been started.
bool g_DisplayStarted = false;
bool g_DisplayReady = false;
int g_ScreenWidth = 0, g_ScreenHeight = 0;
win::Icon* g_WindowIcon = nullptr;
win::Cursor* g_ArrowCursor = nullptr;
win::Cursor* g_BusyCursor = nullptr;
win::Cursor* g_PointerCursors[kPointerCursorCount] = {};
win::Cursor* g_CurrentCursor = nullptr;
win::Cursor* g_PreviousCursor = nullptr;
// The title is cut to 259 characters; with the five-character suffix and the terminator that makes
// at most 265 bytes, within the 268 reserved here.
char g_WindowClassName[kRootFolderSize + 8] = {};

namespace {
constexpr char kDefaultTitle[] = "Korvex Application";
constexpr char kClassSuffix[] = "12345";
constexpr int kIconResource = 101;
constexpr uint32_t kSettleMilliseconds = 100;

// Every slot call goes through here: a slot that was never filled is skipped.
template <class Slot, class... Args>
void Call(Slot slot, Args... args) {
  // The slot's result is dropped, so a call whose result matters, such as the display constructor
  // in CreateCoreWindow, has to test its slot itself.
  if (slot) slot(args...);
}

LibraryHandle Handle(LibraryHandleIndex index) { return g_CoreData.ModuleLibraryHandles[index]; }
void MarkStarted(ModuleStartedIndex index) { g_CoreData.ModuleStartedFlags[index] = 1; }

// Only modes 5 and 6 use the caller's style bits, and they take them unchanged. An unknown mode
// gets no style bits at all.
uint32_t StyleForMode(int mode, int style) {
  switch (mode) {
    case 0: case 2: case 3: case 4: return win::kWsPopup;
    case 1: return win::kWsOverlappedWindow;
    case 5: case 6: return static_cast<uint32_t>(style);
    default: return 0;
  }
}

void LoadCursors() {
  g_ArrowCursor = win::LoadCursorFile("arrow.cur", 32, 32);
  g_BusyCursor = win::LoadCursorFile("hourglass.cur", 32, 32);
  for (int shape = 2; shape <= 31; ++shape) {
    char name[32];
    std::snprintf(name, sizeof name, "pointer%d.cur", shape);
    // Shape n sits at index n - 2, so shape 2 is entry 0 and shape 31 is entry 29, the last of the
    // 30.
    g_PointerCursors[shape - 2] = win::LoadCursorFile(name, 32, 32);
  }
  // Only the arrow and the busy cursor have a system replacement; a numbered shape keeps whatever
  // its load returned, so its users must expect null.
  if (!g_ArrowCursor) g_ArrowCursor = win::LoadSystemCursor(win::kIdcArrow);
  if (!g_BusyCursor) g_BusyCursor = win::LoadSystemCursor(win::kIdcWait);
}

void FillServiceCallbacks() {
  g_CoreData.AllocOrFreeCallback = AllocOrFreeBlock;
  g_CoreData.PumpMessagesCallback = PumpMessages;
  g_CoreData.PrintTextCallback = PrintText;
  g_CoreData.ResolveMediaPathCallback = ResolveMediaPath;
  g_CoreData.DecryptMediaCallback = DecryptMediaFile;
  g_CoreData.EncryptMediaCallback = EncryptMediaFile;
  g_CoreData.SetCursorShapeCallback = SetCursorShape;
}

// With a parent window number the display is cleared to white and the window gets a fixed 640 by
// 480 size at the origin, whatever size was asked for. Otherwise the window keeps the size it was
// created with. The display must already be started.
void ShowCoreWindow(win::Window* window) {
  const ModuleFunctionTable& t = g_ModuleFunctionTable;
  if (g_CoreData.ParentWindowNumber != 0) {
    Call(t.g_ClearDisplay, 255, 255, 255);
    win::SetWindowPos(window, win::kHwndTop, 0, 0, 640, 480,
                      win::kSwpShowWindow | win::kSwpAsyncWindowPos);
  } else {
    ClearCoreScreen();
    win::InvalidateRect(window, nullptr, true);
    win::UpdateWindow(window);
    win::ShowWindow(window, win::kSwShowNormal);
  }
}

// A few frames and the messages of the first 100 ms, whatever the frame rate.
void Settle() {
  const uint32_t start = win::TimeGetTime();
  // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
  // 0x00000010 it gives 32, not a huge or negative number.
  while (static_cast<uint32_t>(win::TimeGetTime() - start) < kSettleMilliseconds) {
    if (g_DisplayStarted) SyncFrame(0);
    ProcessMessages();
  }
}
}  // namespace

void SetCommandLinePointer(char* commandLine) { g_CommandLinePointer = commandLine; }
void ApiSetCommandLinePointer(char* commandLine) { SetCommandLinePointer(commandLine); }
const char* GetCommandLinePointer() { return g_CommandLinePointer; }

// Call this before CreateCoreWindow, which hands the address to the modules while it starts them;
// a later change does not reach them from here. ResetCoreData clears the record's copy but leaves
// the two globals.
void SetErrorVariable(int* errorCode) {
  g_CoreErrorVariable = errorCode;
  g_ErrorVariable = errorCode;
  g_CoreData.ErrorVariablePointer = errorCode;
}
void ApiSetErrorVariable(int* errorCode) { SetErrorVariable(errorCode); }

// Returns 0 on success, and 1 when the display constructor is absent or fails, or when the error
// variable is non-zero after the screen is started. The module function table must be filled
// beforehand. The order is fixed: window, display, screen, service callbacks, modules, and only
// then the window is shown. The two unnamed integers are ignored.
int CreateCoreWindow(int mode, int width, int height, int depth, InstanceHandle instance,
                     const char* title, int, int, int style) {
  CoreData& core = g_CoreData;
  const ModuleFunctionTable& t = g_ModuleFunctionTable;

  g_ScreenWidth = win::GetSystemMetrics(win::kSmCxScreen);
  g_ScreenHeight = win::GetSystemMetrics(win::kSmCyScreen);
  core.WindowWidth = core.DisplayWidth = width;
  core.WindowHeight = core.DisplayHeight = height;
  core.DisplayDepth = depth;
  core.WindowX = core.WindowY = 0;
  // Modes 0 and 6 leave the window hidden: ShowCoreWindow is skipped, while everything else starts
  // as usual.
  const bool shown = mode != 0 && mode != 6;

  // Mode 2 covers the work area, modes 3 and above the screen; the display keeps its size.
  if (mode == 2) {
    win::Rect work;
    // If the work area cannot be read, the window keeps the requested size set above.
    if (win::GetWorkArea(&work)) {
      core.WindowWidth = work.right - work.left;
      core.WindowHeight = work.bottom - work.top;
    }
  } else if (mode >= 3) {
    core.WindowWidth = g_ScreenWidth;
    core.WindowHeight = g_ScreenHeight;
  }
  const uint32_t windowStyle = StyleForMode(mode, style);

  g_WindowIcon = win::LoadIconResource(kIconResource);
  LoadCursors();

  const char* windowTitle = title ? title : kDefaultTitle;
  std::snprintf(g_WindowClassName, sizeof g_WindowClassName, "%.*s%s", kRootFolderSize - 1,
                windowTitle, kClassSuffix);
  win::WindowClass windowClass;
  windowClass.name = g_WindowClassName;
  windowClass.style = win::kCsHRedraw | win::kCsVRedraw;
  windowClass.proc = CoreWindowProc;
  windowClass.icon = g_WindowIcon;
  win::RegisterWindowClass(windowClass);  // already registered by an earlier start: reuse it

  g_CurrentCursor = g_ArrowCursor;
  g_PreviousCursor = win::SetCursor(g_ArrowCursor);

  if (mode == 1) {
    // Centres the window: 800 by 600 on a 1920 by 1080 screen lands at 560, 240. A window larger
    // than the screen gets a negative position, so 1000 wide on 800 starts at -100. The other
    // modes stay at 0, 0.
    core.WindowX = (g_ScreenWidth - core.WindowWidth) / 2;
    core.WindowY = (g_ScreenHeight - core.WindowHeight) / 2;
  }
  win::Window* window = win::CreateWindow(g_WindowClassName, windowTitle, windowStyle,
                                          core.WindowX, core.WindowY, core.WindowWidth,
                                          core.WindowHeight);
  // Stored before the early returns below, so ShutdownCore can still close the window after a
  // failed start. The display, sound and music modules also receive the handle from here.
  core.WindowHandle = window;
  core.InstanceHandle = instance;

  // An empty slot counts as failure here, unlike in Call, because nothing after this point can
  // work without a display.
  if (!t.g_DisplayConstructor || !t.g_DisplayConstructor()) return 1;
  // The display receives the record twice: here with 0, before the screen is started, and again
  // with 1 from StartDisplayModules, when the service callbacks are filled.
  Call(t.g_DisplayPassCoreData, &g_CoreData, 0);
  Call(t.g_DisplaySetErrorHandler, g_CoreErrorVariable);
  g_DisplayStarted = true;
  Call(t.g_OverrideHWND, core.WindowHandle);

  win::CoInitialize();
  core.WindowMode = mode;
  StartCoreScreen(mode);
  // This function does not clear the variable first, so an error already present before the call
  // can stop the start as well.
  if (g_CoreErrorVariable && *g_CoreErrorVariable != 0) return 1;

  // Must come before the modules are started, since they receive the record's address and may call
  // through these pointers from then on.
  FillServiceCallbacks();
  StartDisplayModules();
  StartModules(instance);

  if (shown && window) ShowCoreWindow(window);
  g_DisplayReady = true;
  SetScreenFont();
  Settle();
  return 0;
}

int ApiCreateCoreWindow(int mode, int width, int height, int depth, InstanceHandle instance,
                        const char* title, int unused1, int unused2, int style) {
  return CreateCoreWindow(mode, width, height, depth, instance, title, unused1, unused2, style);
}

// The style passed on is 0, which matters only for modes 5 and 6: their window is then created
// without any style bits.
int CreateCoreWindowDefault(int mode, int width, int height, int depth, InstanceHandle instance,
                            const char* title) {
  return CreateCoreWindow(mode, width, height, depth, instance, title, 0, 0, 0);
}

int ApiCreateCoreWindowDefault(int mode, int width, int height, int depth,
                               InstanceHandle instance, const char* title) {
  return CreateCoreWindowDefault(mode, width, height, depth, instance, title);
}

// Each module is flagged, constructed, and then given the error variable and the core record. The
// flag is set even when the slots are empty, so it records that the start was attempted, not that
// it succeeded.
void StartDisplayModules() {
  const ModuleFunctionTable& t = g_ModuleFunctionTable;
  int* errors = g_CoreErrorVariable;
  CoreData* core = &g_CoreData;
  const LibraryHandle display = Handle(kLibraryDisplay);

  MarkStarted(kStartedDisplay);
  Call(t.g_DisplayPassCoreData, core, 1);

  MarkStarted(kStartedBasic2D);
  Call(t.g_Basic2DConstructor, display);
  Call(t.g_Basic2DSetErrorHandler, errors);
  Call(t.g_Basic2DPassCoreData, core);

  // The text module is the only one here guarded by its flag: a second call, for instance through
  // StartAllModules, does not construct it again, while the others are constructed each time.
  if (!g_CoreData.ModuleStartedFlags[kStartedText]) {
    MarkStarted(kStartedText);
    Call(t.g_TextConstructor, display);
    Call(t.g_TextSetErrorHandler, errors);
    Call(t.g_TextPassCoreData, core);
  }

  MarkStarted(kStartedImage);
  Call(t.g_ImageConstructor, display);
  Call(t.g_LinkSpriteCallbacks, Handle(kLibrarySprite));
  Call(t.g_ImageSetErrorHandler, errors);
  Call(t.g_ImagePassCoreData, core);
  Call(t.g_SetImageColorKey, 0, 0, 0);

  // The sprite module takes its core record before its error variable.
  MarkStarted(kStartedSprite);
  Call(t.g_SpriteConstructor, display, Handle(kLibraryImage));
  Call(t.g_SpritePassCoreData, core);
  Call(t.g_SpriteSetErrorHandler, errors);
}

void StartModules(InstanceHandle instance) {
  const ModuleFunctionTable& t = g_ModuleFunctionTable;
  CoreData& core = g_CoreData;
  int* errors = g_CoreErrorVariable;
  const LibraryHandle display = Handle(kLibraryDisplay), image = Handle(kLibraryImage);

  // The constructors take different arguments, so each call wraps its own in a lambda; flag, error
  // variable and record are then handled alike for all. The lambda runs at once, so capturing
  // locals by reference is fine.
  auto start = [&](ModuleStartedIndex flag, auto construct, auto setErrorHandler,
                   auto passCoreData) {
    MarkStarted(flag);
    construct();
    Call(setErrorHandler, errors);
    Call(passCoreData, &core);
  };
  start(kStartedInput, [&] { Call(t.g_InputConstructor, instance); },
        t.g_InputSetErrorHandler, t.g_InputPassCoreData);
  start(kStartedSystem, [&] { Call(t.g_SystemConstructor); },
        t.g_SystemSetErrorHandler, t.g_SystemPassCoreData);
  // Sound and music are given the window, so WindowHandle must be set before this function runs.
  start(kStartedSound, [&] { Call(t.g_SoundConstructor, core.WindowHandle); },
        t.g_SoundSetErrorHandler, t.g_SoundPassCoreData);
  start(kStartedMusic, [&] { Call(t.g_MusicConstructor, core.WindowHandle); },
        t.g_MusicSetErrorHandler, t.g_MusicPassCoreData);
  start(kStartedFile, [&] { Call(t.g_FileConstructor); },
        t.g_FileSetErrorHandler, t.g_FilePassCoreData);
  start(kStartedFtp, [&] { Call(t.g_FtpConstructor, instance); },
        t.g_FtpSetErrorHandler, t.g_FtpPassCoreData);
  start(kStartedMemoryBlock, [&] { Call(t.g_MemoryBlockConstructor, instance); },
        t.g_MemoryBlockSetErrorHandler, t.g_MemoryBlockPassCoreData);
  start(kStartedAnimation, [&] { Call(t.g_AnimationConstructor, instance); },
        t.g_AnimationSetErrorHandler, t.g_AnimationPassCoreData);
  start(kStartedBitmap, [&] { Call(t.g_BitmapConstructor, instance); },
        t.g_BitmapSetErrorHandler, t.g_BitmapPassCoreData);
  start(kStartedNet, [&] { Call(t.g_NetConstructor); },
        t.g_NetSetErrorHandler, t.g_NetPassCoreData);
  start(kStartedCamera, [&] { Call(t.g_CameraConstructor, display, image); },
        t.g_CameraSetErrorHandler, t.g_CameraPassCoreData);
  start(kStartedLight, [&] { Call(t.g_LightConstructor, display); },
        t.g_LightSetErrorHandler, t.g_LightPassCoreData);
  start(kStartedMatrix, [&] { Call(t.g_MatrixConstructor, display, image); },
        t.g_MatrixSetErrorHandler, t.g_MatrixPassCoreData);
  start(kStartedObject,
        [&] { Call(t.g_ObjectConstructor, display, image, Handle(kLibraryObjectWord),
                   Handle(kLibraryObject)); },
        t.g_ObjectSetErrorHandler, t.g_ObjectPassCoreData);
  start(kStartedBSPWorld,
        [&] { Call(t.g_BSPWorldConstructor, display, image, Handle(kLibraryCamera),
                   Handle(kLibraryObject)); },
        t.g_BSPWorldSetErrorHandler, t.g_BSPWorldPassCoreData);

  // Optional modules A, B and C only get their started flag (when their library is loaded).
  if (Handle(kLibraryOptionalA)) MarkStarted(kStartedOptionalA);
  if (Handle(kLibraryOptionalB)) MarkStarted(kStartedOptionalB);
  if (Handle(kLibraryOptionalC)) MarkStarted(kStartedOptionalC);

  start(kStartedMaths3D, [&] { Call(t.g_Maths3DConstructor, display); },
        t.g_Maths3DSetErrorHandler, t.g_Maths3DPassCoreData);
  start(kStartedParticles, [&] { Call(t.g_ParticlesConstructor, display, image); },
        t.g_ParticlesSetErrorHandler, t.g_ParticlesPassCoreData);

  // Module D and the CSG module need both a library handle and a clear flag, so a repeated call
  // constructs neither of them twice.
  if (Handle(kLibraryOptionalD) && !core.ModuleStartedFlags[kStartedOptionalD]) {
    MarkStarted(kStartedOptionalD);
    Call(t.g_OptionalModuleDConstructor, display, image, Handle(kLibraryCamera));
    Call(t.g_OptionalModuleDSetErrorHandler, static_cast<void*>(errors));
    Call(t.g_OptionalModuleDPassCoreData, static_cast<void*>(&core));
  }
  if (Handle(kLibraryCSG) && !core.ModuleStartedFlags[kStartedCSG]) {
    MarkStarted(kStartedCSG);
    Call(t.g_ConstructorCSG, display);
    Call(t.g_CSGSetErrorHandler, static_cast<void*>(errors));
    Call(t.g_CSGPassCoreData, static_cast<void*>(&core));
  }
}

// Relies on the instance handle that CreateCoreWindow stored in the record, and on the error
// variable and module table being set.
void StartAllModules() {
  StartDisplayModules();
  StartModules(g_CoreData.InstanceHandle);
}

// Takes down the modules first, then the screen and the display they draw on, then the record's
// buffers, and finally the window and its icon and cursors. Empty slots are skipped, and the
// result is 0 in every case.
int ShutdownCore() {
  const ModuleFunctionTable& t = g_ModuleFunctionTable;
  CoreData& core = g_CoreData;

  FreeChecklist();

  // This order is its own, not the reverse of the start order: Maths3D and the camera go first,
  // sound and music last.
  Call(t.g_Maths3DDestructor);
  Call(t.g_CameraDestructor);
  Call(t.g_LightDestructor);
  Call(t.g_MatrixDestructor);
  Call(t.g_ObjectDestructor);
  Call(t.g_BSPWorldDestructor);
  Call(t.g_ParticlesDestructor);
  Call(t.g_NetDestructor);
  Call(t.g_BitmapDestructor);
  Call(t.g_AnimationDestructor);
  Call(t.g_MemoryBlockDestructor);
  Call(t.g_FtpDestructor);
  Call(t.g_FileDestructor);
  Call(t.g_SystemDestructor);
  Call(t.g_InputDestructor);
  Call(t.g_SoundDestructor);
  Call(t.g_MusicDestructor);

  // These four were constructed with the display's handle, so they go before EndCoreScreen and the
  // display destructor, and only if a display was started.
  if (g_DisplayStarted) {
    Call(t.g_SpriteDestructor);
    Call(t.g_ImageDestructor);
    Call(t.g_TextDestructor);
    Call(t.g_Basic2DDestructor);
  }
  EndCoreScreen();
  if (g_DisplayStarted) {
    Call(t.g_DisplayDestructor);
    g_DisplayReady = false;
    g_DisplayStarted = false;
  }

  delete[] core.TypedText;
  core.TypedText = nullptr;
  // Capacity and length describe the buffer just freed; left as they were, they would claim room
  // in a null pointer.
  g_TypedTextCapacity = g_TypedTextLength = 0;
  delete[] core.PresentRects;
  core.PresentRects = nullptr;
  // The exit prompt's texts, copied in by the system module through the core's allocator.
  FreeCoreBlock(core.ExitPromptText);
  FreeCoreBlock(core.ExitPromptCaption);
  // FreeCoreBlock receives the pointer by value and cannot clear it, so both are set to null here
  // to keep a second shutdown from freeing them again.
  core.ExitPromptText = core.ExitPromptCaption = nullptr;

  if (core.WindowHandle) {
    win::ShowWindow(core.WindowHandle, win::kSwHide);
    win::CloseWindow(core.WindowHandle);
    core.WindowHandle = nullptr;
  }

  win::DestroyIcon(g_WindowIcon);
  win::DestroyCursor(g_ArrowCursor);
  win::DestroyCursor(g_BusyCursor);
  g_WindowIcon = nullptr;
  // g_CurrentCursor starts out as the arrow, so it is cleared too rather than left pointing at a
  // destroyed cursor.
  g_ArrowCursor = g_BusyCursor = g_CurrentCursor = nullptr;

  // Pairs with CoInitialize in CreateCoreWindow and comes last, after every module destructor has
  // run.
  win::CoUninitialize();
  return 0;
}
