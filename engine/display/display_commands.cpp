// The display commands (gamma, single render states, direct back-buffer access, the mode and
// adapter queries and listings), the display timer and the frame-rate count, and the module's
// public forwarders.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/checklist.h"
#include "engine/core/core_strings.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/display/display_commands.h"
#include "engine/display/display_module.h"
#include "engine/display/display_state.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

namespace gfx = platform::gfx;

namespace {
// Answers display commands from the shared g_Display record and the core data block, and passes
// changes on to the Direct3D device when there is one. The plain functions do the work; the Api
// functions forward to them, and FillDisplaySlots puts a set of those forwarders into the function
// table. Mode changes go through ChangeDisplayMode, which brackets SetDisplayMode with module
// refreshes. The frame rate builds on the display timer and on the mark that BeginDisplayScene
// sets. Back-buffer queries give real values only between a successful LockBackbufferDirect and
// the unlock.
void SetState(gfx::RenderState state, int value) {
  if (g_Display.device) g_Display.device->SetRenderState(state, static_cast<uint32_t>(value));
}

// These three carry GetFrameRate's measurement from call to call: the frames counted since
// g_FrameRateTime, that starting moment in timer seconds, and the last finished rate, which is
// returned until a newer one is ready.
int g_FramesCounted = 0;
double g_FrameRateTime = 0.0;
float g_FrameRate = 0.0f;

// Divides the performance counter by its frequency, so 30,000,000 ticks at 10,000,000 per second
// give 3.0. The frequency is checked first because it is the divisor. Without a usable counter the
// millisecond clock, divided by 1000, stands in. The two clocks need not share an origin, so what
// counts is the difference between two readings.
double NowInSeconds() {
  int64_t count = 0, frequency = 0;
  if (platform::win::QueryPerformanceFrequency(&frequency) && frequency > 0 &&
      platform::win::QueryPerformanceCounter(&count))
    return static_cast<double>(count) / static_cast<double>(frequency);
  return platform::win::TimeGetTime() / 1000.0;
}

// The display timer's state (seconds).
struct DisplayTimerState {
  // While this is true, DisplayTimer reads stopTime in place of the clock.
  bool stopped = false;
  // start moves forward by the length of each pause when the timer resumes; lastElapsed is the
  // reading from which operation 6 measures.
  double start = 0.0, stopTime = 0.0, lastElapsed = 0.0;
};
DisplayTimerState g_DisplayTimer;

// Both ends are included: 23, 24 and 25 pass, 22 and 26 do not. The test reads the raw format code
// and does not go through FormatBits.
bool IsSixteenBitFormat(uint32_t format) { return format >= 23 && format <= 25; }
bool IsThirtyTwoBitFormat(uint32_t format) { return format >= 20 && format <= 22; }

// Returns a reference, so an index outside the list needs a vector that outlives the call: the
// static empty one. A caller can loop over the result without checking the index first. The
// reference must not be kept once the adapter list is refilled or cleared.
const std::vector<gfx::DisplayMode>& AdapterModes(int adapter) {
  static const std::vector<gfx::DisplayMode> none;
  if (adapter < 0 || adapter >= static_cast<int>(g_Display.adapters.size())) return none;
  return g_Display.adapters[adapter].modes;
}

void WriteChecklistText(int index, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into the entry's own buffer, which must already have room for StringCapacity characters
// and the terminator. The callers therefore run EnsureChecklistEntry for the index first. Longer
// text is cut to the capacity and still terminated.
void WriteChecklistText(int index, const char* format, ...) {
  ChecklistEntry& entry = ChecklistAt(index);
  va_list args;
  va_start(args, format);
  std::vsnprintf(entry.String, static_cast<size_t>(entry.StringCapacity) + 1, format, args);
  va_end(args);
}
}  // namespace

// The three factors are stored even without a device, so GetGamma returns what was asked for. Each
// channel of the ramp is a straight line through zero whose slope is the factor.
void SetGamma(int red, int green, int blue) {
  DisplayState& d = g_Display;
  d.gammaRed = red;
  d.gammaGreen = green;
  d.gammaBlue = blue;
  if (!d.device) return;
  gfx::GammaRamp ramp{};
  for (int i = 0; i < 256; ++i) {
    // With a factor of 255 the last step is 255 * 255 = 65025; with 128 it is 32640. The cast
    // keeps the low 16 bits, so the largest factor whose whole line fits is 257, where 255 * 257 =
    // 65535.
    ramp.red[i] = static_cast<uint16_t>(i * red);
    ramp.green[i] = static_cast<uint16_t>(i * green);
    ramp.blue[i] = static_cast<uint16_t>(i * blue);
  }
  d.device->SetGammaRamp(0, 0, &ramp);
}

void GetGamma(int* red, int* green, int* blue) {
  // The three pointers are checked together before the first write, so a call with one null among
  // them leaves the other results untouched.
  if (!red || !green || !blue) {
    ReportModuleError("GetGamma: a result pointer is null");
    return;
  }
  *red = g_Display.gammaRed;
  *green = g_Display.gammaGreen;
  *blue = g_Display.gammaBlue;
}

void SetDitherState(int value) { SetState(gfx::kRsDitherEnable, value); }
void SetShadeModeState(int value) { SetState(gfx::kRsShadeMode, value); }
void SetLightingState(int value) { SetState(gfx::kRsLighting, value); }
void SetCullModeState(int value) { SetState(gfx::kRsCullMode, value); }
void SetSpecularState(int value) { SetState(gfx::kRsSpecularEnable, value); }
// For states chosen by number. The range is checked before the cast to the enumeration; a number
// outside it is ignored without an error.
void SetRenderStateValue(int state, int value) {
  if (state < 0 || state >= static_cast<int>(gfx::kRenderStateCount)) return;
  SetState(static_cast<gfx::RenderState>(state), value);
}

// The size comes from the core data and not from g_Display.modeWidth, which may be larger or
// doubled. It is 0 until core data has been passed in.
int GetDisplayWidth() { return g_DisplayCoreData ? g_DisplayCoreData->DisplayWidth : 0; }
int GetDisplayHeight() { return g_DisplayCoreData ? g_DisplayCoreData->DisplayHeight : 0; }
int GetDisplayModeDepth() { return g_Display.modeDepth; }
bool IsDisplayWindowed() { return g_Display.windowed == 1; }

// Direct3D's count of adapter 0's modes in the format the enumeration looked at last.
// The modes a program can enumerate: adapter 0's list (every format, refresh-rate duplicates
// folded), not the count of the last format asked about, for which none may be listed.
int GetDisplayModeCount() {
  return g_Display.adapters.empty() ? 0 : static_cast<int>(g_Display.adapters[0].modes.size());
}
// Asks Direct3D at the time of the call, while the mode queries use the list stored when the
// module was constructed.
int GetDisplayAdapterCount() {
  return g_Display.direct3D ? static_cast<int>(g_Display.direct3D->GetAdapterCount()) : 0;
}

// Writes a message and reports success; no display state changes.
bool SetDisplayDebug() {
  ReportModuleError("Display debug requested");
  return true;
}
void DisplayEmptyHook() {}

// One function serves as the whole timer, with the operation number choosing the action. Actions
// return 0.0 and queries return seconds. Pausing freezes the time that the queries see, and
// resuming shifts the start so that the pause does not count.
double DisplayTimer(int operation) {
  DisplayTimerState& t = g_DisplayTimer;
  // Taken once for the call, so the stored and the returned values agree. In a pause it is the
  // frozen stopTime, which is why resuming has to read the real clock separately.
  const double now = t.stopped ? t.stopTime : NowInSeconds();
  switch (operation) {
    case 0:
      t.start = t.lastElapsed = now;
      t.stopTime = 0.0;
      t.stopped = false;
      return 0.0;
    case 1:
      // Resuming a running timer must do nothing, or start would be shifted by a stale stopTime.
      if (t.stopped) {
        const double current = NowInSeconds();
        // Start at 100, pause at 110, resume at 130: start becomes 120, and at 135 operation 5
        // gives 15, the ten seconds before the pause and the five after it.
        t.start += current - t.stopTime;
        // Operation 6 then measures from the moment of resuming, so its next result leaves the
        // pause out.
        t.lastElapsed = current;
        t.stopTime = 0.0;
        t.stopped = false;
      }
      return 0.0;
    case 2:
      // A second pause keeps the first stopTime; the paused moment does not move.
      if (!t.stopped) {
        t.stopTime = t.lastElapsed = now;
        t.stopped = true;
      }
      return 0.0;
    case 3:
      // Has an effect in a pause, when stopTime is the time being reported. A timer paused at 110
      // then shows 110.1, and a later resume shifts start by 0.1 less, so the step stays in the
      // elapsed time. On a running timer the next pause overwrites it.
      t.stopTime += 0.1;
      return 0.0;
    case 4: return now;
    case 5: return now - t.start;
    case 6: {
      const double elapsed = now - t.lastElapsed;
      // Moves the mark on, so successive calls give the gaps between them: calls at 10, 12 and 15
      // return 2 and then 3 for the last two.
      t.lastElapsed = now;
      return elapsed;
    }
    default: return -1.0;
  }
}

// Counts a frame when it finds the mark BeginDisplayScene left, so several calls within one frame
// count it once. Frames begun between two calls count as one, so a true rate needs a call in each
// frame. The rate is refreshed after more than a second and stays the same in between.
int GetFrameRate() {
  if (g_Display.newFrameMarked) {
    // Uses the timer's time and not the raw clock, so pausing the display timer also holds up the
    // measurement.
    const double now = DisplayTimer(4);
    ++g_FramesCounted;
    const double elapsed = now - g_FrameRateTime;
    if (elapsed > 1.0) {
      // Divides by the real span and not by one second: 61 frames in 1.02 seconds give 59.8, which
      // the final cast cuts to 59.
      g_FrameRate = static_cast<float>(g_FramesCounted / elapsed);
      g_FramesCounted = 0;
      g_FrameRateTime = now;
    }
    g_Display.newFrameMarked = false;
  }
  return static_cast<int>(g_FrameRate);
}

// ---- Direct access to the back buffer ----
void LockBackbufferDirect() {
  DisplayState& d = g_Display;
  // A second lock would lose the surface reference held by the first, so a call while locked
  // returns at once.
  if (d.lockedBits || !d.device) return;
  gfx::Surface* surface = nullptr;
  if (gfx::Failed(d.device->GetBackBuffer(0, 0, gfx::kBackBufferMono, &surface)) || !surface) return;
  gfx::SurfaceDesc desc{};
  gfx::LockedRect locked{};
  if (gfx::Failed(surface->GetDesc(&desc)) ||
      gfx::Failed(surface->LockRect(&locked, nullptr, gfx::kLockNoSysLock))) {
    // GetBackBuffer handed over a reference. On this path nothing has been stored in g_Display
    // that could release it later, so it has to go here.
    surface->Release();
    return;
  }
  // The surface is kept along with its bits because unlocking needs it. The reference is given
  // back in UnlockBackbufferDirect, or in ReleaseDisplaySurfaces when the device goes first.
  d.lockedBackBuffer = surface;
  d.lockedBits = locked.bits;
  d.lockedWidth = static_cast<int>(desc.width);
  d.lockedHeight = static_cast<int>(desc.height);
  d.lockedDepth = FormatBits(desc.format);
  // Bytes from one row to the next. It can be more than width times bytes per pixel, so rows must
  // be stepped by this value.
  d.lockedPitch = locked.pitch;
}

void UnlockBackbufferDirect() {
  DisplayState& d = g_Display;
  // Calling this without a lock is harmless: there is no surface to release and the fields are
  // simply cleared again.
  if (d.lockedBackBuffer) {
    if (d.lockedBits) d.lockedBackBuffer->UnlockRect();
    d.lockedBackBuffer->Release();
  }
  d.lockedBackBuffer = nullptr;
  d.lockedBits = nullptr;
  d.lockedWidth = d.lockedHeight = d.lockedDepth = d.lockedPitch = 0;
}

// The stored bits decide whether a lock is in place, here and in the four queries below, so they
// all switch to -1 together on unlocking.
intptr_t GetBackbufferPointer() {
  return g_Display.lockedBits ? reinterpret_cast<intptr_t>(g_Display.lockedBits) : -1;
}
int GetBackbufferWidth() { return g_Display.lockedBits ? g_Display.lockedWidth : -1; }
int GetBackbufferHeight() { return g_Display.lockedBits ? g_Display.lockedHeight : -1; }
int GetBackbufferDepth() { return g_Display.lockedBits ? g_Display.lockedDepth : -1; }
int GetBackbufferPitch() { return g_Display.lockedBits ? g_Display.lockedPitch : -1; }

// ---- Display modes and adapters ----
int DisplayModeExists(int width, int height, int depth) {
  // Any other depth is answered with 0 before the list is read, which leaves the choice further
  // down with just two cases.
  if (depth != 16 && depth != 32) return 0;
  for (const gfx::DisplayMode& mode : AdapterModes(0)) {
    if (static_cast<int>(mode.width) != width || static_cast<int>(mode.height) != height) continue;
    if (depth == 16 ? IsSixteenBitFormat(mode.format) : IsThirtyTwoBitFormat(mode.format)) return 1;
  }
  return 0;
}

// The caller's buffer must hold kDisplayModeDescriptionSize characters; the size is not passed in,
// so it cannot be checked. Index 0 is the first mode in the order of enumeration.
void GetDisplayModeDescription(int index, char* text) {
  if (!text) return;
  const std::vector<gfx::DisplayMode>& modes = AdapterModes(0);
  if (index < 0 || index >= static_cast<int>(modes.size())) {
    text[0] = '\0';
    return;
  }
  const gfx::DisplayMode& mode = modes[static_cast<size_t>(index)];
  std::snprintf(text, kDisplayModeDescriptionSize, "%ld x %ld x %ld", static_cast<long>(mode.width),
                static_cast<long>(mode.height), IsThirtyTwoBitFormat(mode.format) ? 32L : 16L);
}

// The previous string is released before the new one is made, so the caller must replace its
// pointer with the result and not use the old one again.
char* GetAdapterName(char* previous) {
  FreeCoreBlock(previous);
  return NewCoreString(g_Display.adapterName.c_str());
}

void PerformChecklistForDisplayModes() {
  // A copy, because the loop below marks duplicates by zeroing their size and the adapter's own
  // list must keep its modes.
  std::vector<gfx::DisplayMode> modes = AdapterModes(g_Display.currentAdapter);
  // Of a set of equal modes (size and bits) the last survives.
  for (size_t i = 0; i < modes.size(); ++i)
    for (size_t j = 0; j < modes.size(); ++j)
      if (i != j && modes[i].width == modes[j].width && modes[i].height == modes[j].height &&
          FormatBits(modes[i].format) == FormatBits(modes[j].format))
        modes[i].width = modes[i].height = 0;
  // Leaves out the entries zeroed as duplicates and modes of less than 16 bits. Counting and
  // writing share this test, so the number of entries prepared matches the number written.
  auto listed = [](const gfx::DisplayMode& m) { return m.width != 0 && FormatBits(m.format) >= 16; };

  CoreData& core = g_CoreData;
  core.ChecklistHasValues = 1;
  core.ChecklistHasStrings = 1;
  const int count = static_cast<int>(std::count_if(modes.begin(), modes.end(), listed));
  // Room is made for the whole list before any text is written. 32 characters are ample for a text
  // such as 1920x1080x32, which has 12.
  for (int i = 0; i < count; ++i) EnsureChecklistEntry(i, 32);
  // From here the count doubles as the index of the next entry to write, so it has to start again
  // from zero.
  core.ChecklistCount = 0;
  for (const gfx::DisplayMode& mode : modes) {
    if (!listed(mode)) continue;
    const int bits = FormatBits(mode.format);
    WriteChecklistText(core.ChecklistCount, "%dx%dx%d", static_cast<int>(mode.width),
                       static_cast<int>(mode.height), bits);
    // The text was written at this same index; the increment comes here so that text and values
    // land in one entry.
    ChecklistEntry& entry = ChecklistAt(core.ChecklistCount++);
    entry.ValueA = static_cast<int>(mode.width);
    entry.ValueB = static_cast<int>(mode.height);
    entry.ValueC = bits;
  }
  core.ChecklistHasEntries = count > 0 ? 1 : 0;
}

void PerformChecklistForDisplayAdapters() {
  CoreData& core = g_CoreData;
  core.ChecklistHasValues = 0;
  core.ChecklistHasStrings = 1;
  const int count = static_cast<int>(g_Display.adapters.size());
  size_t longest = 0;
  // The longest name sets the room for each entry, so no adapter name is cut when it is written.
  for (const AdapterRecord& adapter : g_Display.adapters) longest = std::max(longest, adapter.name.size());
  for (int i = 0; i < count; ++i) EnsureChecklistEntry(i, static_cast<int>(longest));
  core.ChecklistCount = 0;
  for (const AdapterRecord& adapter : g_Display.adapters)
    WriteChecklistText(core.ChecklistCount++, "%s", adapter.name.c_str());
  core.ChecklistHasEntries = count > 0 ? 1 : 0;
}

// Asks the device itself what type it is. Without a device, or when the query fails, the answer is
// 0.
int IsDisplayDeviceHardware() {
  gfx::Caps caps{};
  if (!g_Display.device || gfx::Failed(g_Display.device->GetDeviceCaps(&caps))) return 0;
  return caps.deviceType == gfx::kDevTypeHal ? 1 : 0;
}

int GetScreenWidth() { return platform::win::GetSystemMetrics(platform::win::kSmCxScreen); }
int GetScreenHeight() { return platform::win::GetSystemMetrics(platform::win::kSmCyScreen); }

// Reading the flag clears it, so one activation is reported to a single caller; a second call
// gives 0 until the flag is set again.
int WasWindowActivated() {
  if (!g_DisplayCoreData || !g_DisplayCoreData->WindowActivated) return 0;
  g_DisplayCoreData->WindowActivated = 0;
  return 1;
}

void ReservedDisplayCommand1() { RunTimeError(kErrorNotAvailable); }
void ReservedDisplayCommand2() { RunTimeError(kErrorNotAvailable); }
void ReservedDisplayCommand3() { RunTimeError(kErrorNotAvailable); }
void ReservedDisplayCommand4() { RunTimeError(kErrorNotAvailable); }

// ---- Public forwarders ----
bool ApiDisplayConstructor() { return DisplayConstructor(); }
void ApiDisplayDestructor() { DisplayDestructor(); }
void ApiDisplaySetErrorHandler(int* errorCode) { DisplaySetErrorHandler(errorCode); }
void ApiDisplayPassCoreData(CoreData* core, int phase) { DisplayPassCoreData(core, phase); }
gfx::Device* ApiGetDirect3DDevice() { return GetDirect3DDevice(); }
gfx::Direct3D* ApiGetDirect3D() { return GetDirect3D(); }
void ApiBeginDisplayScene() { BeginDisplayScene(); }
void ApiEndDisplayScene() { EndDisplayScene(); }
void ApiPresentFrame() { PresentFrame(); }
void ApiOverrideHWND(WindowHandle window) { OverrideHWND(window); }
bool ApiSetDisplayDebug() { return SetDisplayDebug(); }
// A mode set while the program runs replaces the device every module draws with: they let go of
// what lives on the old one first and make it again on the new one, as a display resize does.
bool ChangeDisplayMode(int width, int height, int depth, int windowed, int vertexProcessing, int lockable) {
  // With no device yet, or before the first successful mode, there is no old device to move away
  // from, so the mode is set directly.
  if (!g_Display.device || !g_Display.modeSetBefore)
    return SetDisplayMode(width, height, depth, windowed, vertexProcessing, lockable);
  // Both copies are taken before anything changes, because they are what the way back to the
  // working mode needs if the new one fails.
  const ModeRequest previous = g_Display.activeRequest;
  const CoreData before = g_DisplayCoreData ? *g_DisplayCoreData : CoreData{};
  platform::gfx::Device* const device = g_Display.device;
  RefreshModules(0);
  if (SetDisplayMode(width, height, depth, windowed, vertexProcessing, lockable)) {
    RefreshModules(1);
    return true;
  }
  // A failed check changes nothing; a failure past them has let the old device go: the mode that
  // worked is then set again, as a failed resize does, so no module keeps the freed device.
  if (g_Display.device != device && g_DisplayCoreData) ReturnToModeThatWorked(before, previous);
  else if (g_Display.device) RefreshModules(1);
  return false;
}
// The shorter forms fill in what they leave out: 16 bits, full screen, hardware vertex processing
// and a back buffer that cannot be locked.
bool SetDisplayModeSize(int width, int height) {
  return ChangeDisplayMode(width, height, 16, 0, 0, 0);
}
bool ApiSetDisplayModeSize(int width, int height) { return SetDisplayModeSize(width, height); }
bool SetDisplayModeDepth(int width, int height, int depth) {
  return ChangeDisplayMode(width, height, depth, 0, 0, 0);
}
bool ApiSetDisplayModeDepth(int width, int height, int depth) {
  return SetDisplayModeDepth(width, height, depth);
}
bool SetDisplayModeWindowed(int width, int height, int depth, int windowed) {
  return ChangeDisplayMode(width, height, depth, windowed, 0, 0);
}
bool ApiSetDisplayModeWindowed(int width, int height, int depth, int windowed) {
  return SetDisplayModeWindowed(width, height, depth, windowed);
}
bool SetDisplayModeFull(int width, int height, int depth, int windowed, int vertexProcessing) {
  return ChangeDisplayMode(width, height, depth, windowed, vertexProcessing, 0);
}
bool ApiSetDisplayModeFull(int width, int height, int depth, int windowed, int vertexProcessing) {
  return SetDisplayModeFull(width, height, depth, windowed, vertexProcessing);
}
// Goes through ChangeDisplayMode and not straight to SetDisplayMode, so a change made through the
// function table also refreshes the modules.
bool ApiSetDisplayMode(int width, int height, int depth, int windowed, int vertexProcessing,
                       int lockable) {
  return ChangeDisplayMode(width, height, depth, windowed, vertexProcessing, lockable);
}
void ApiReacquireDisplayDevice() { ReacquireDisplayDevice(); }
void ApiClearDisplay(int red, int green, int blue) { ClearDisplay(red, green, blue); }
void ApiSetGamma(int red, int green, int blue) { SetGamma(red, green, blue); }
void ApiGetGamma(int* red, int* green, int* blue) { GetGamma(red, green, blue); }
int ApiGetDisplayWidth() { return GetDisplayWidth(); }
int ApiGetDisplayHeight() { return GetDisplayHeight(); }
int ApiGetDisplayModeDepth() { return GetDisplayModeDepth(); }
bool ApiIsDisplayWindowed() { return IsDisplayWindowed(); }
int ApiGetDisplayModeCount() { return GetDisplayModeCount(); }
int ApiGetDisplayAdapterCount() { return GetDisplayAdapterCount(); }
void ApiDisplayEmptyHook() { DisplayEmptyHook(); }
void ApiSetDitherState(int value) { SetDitherState(value); }
void ApiSetShadeModeState(int value) { SetShadeModeState(value); }
void ApiSetLightingState(int value) { SetLightingState(value); }
void ApiSetCullModeState(int value) { SetCullModeState(value); }
void ApiSetSpecularState(int value) { SetSpecularState(value); }
void ApiSetRenderStateValue(int state, int value) { SetRenderStateValue(state, value); }
void ApiResetDisplayDevice() { ResetDisplayDevice(); }
// Takes the resize path, which is separate from the mode-setting functions above.
void ApiSetDisplaySize(int width, int height, int depth) { ResizeDisplay(width, height, depth); }
void ApiSetDisplaySizeVSync(int width, int height, int depth, int vsync) {
  SetDisplaySizeVSync(width, height, depth, vsync);
}
bool ApiSetDisplaySizeExtended(int width, int height, int depth, int vsync, int multiSampleType,
                               int doubleWidth) {
  return SetDisplaySizeExtended(width, height, depth, vsync, multiSampleType, doubleWidth);
}
void ApiSetWindowModeOn() { SetWindowModeOn(); }
void ApiSetWindowModeOff() { SetWindowModeOff(); }
int ApiGetFrameRate() { return GetFrameRate(); }
void ApiLockBackbufferDirect() { LockBackbufferDirect(); }
void ApiUnlockBackbufferDirect() { UnlockBackbufferDirect(); }
intptr_t ApiGetBackbufferPointer() { return GetBackbufferPointer(); }
int ApiGetBackbufferWidth() { return GetBackbufferWidth(); }
int ApiGetBackbufferHeight() { return GetBackbufferHeight(); }
int ApiGetBackbufferDepth() { return GetBackbufferDepth(); }
int ApiGetBackbufferPitch() { return GetBackbufferPitch(); }
int ApiDisplayModeExists(int width, int height, int depth) { return DisplayModeExists(width, height, depth); }
void ApiGetDisplayModeDescription(int index, char* text) { GetDisplayModeDescription(index, text); }
namespace {
char* g_AdapterNameResult = nullptr;
}
char* ApiGetAdapterName() { return g_AdapterNameResult = GetAdapterName(nullptr); }
void ApiPerformChecklistForDisplayModes() { PerformChecklistForDisplayModes(); }
void ApiPerformChecklistForDisplayAdapters() { PerformChecklistForDisplayAdapters(); }
int ApiIsDisplayDeviceHardware() { return IsDisplayDeviceHardware(); }
int ApiGetScreenWidth() { return GetScreenWidth(); }
int ApiGetScreenHeight() { return GetScreenHeight(); }
int ApiWasWindowActivated() { return WasWindowActivated(); }
void ApiReservedDisplayCommand1() { ReservedDisplayCommand1(); }
void ApiReservedDisplayCommand2() { ReservedDisplayCommand2(); }
void ApiReservedDisplayCommand3() { ReservedDisplayCommand3(); }
void ApiReservedDisplayCommand4() { ReservedDisplayCommand4(); }

// Assigns the slots named here and leaves the rest of the table as it was. Each slot gets the Api
// form, so a change inside a command does not touch the table.
void FillDisplaySlots(ModuleFunctionTable& t) {
  t.g_DisplayConstructor = ApiDisplayConstructor;
  t.g_DisplayDestructor = ApiDisplayDestructor;
  t.g_DisplaySetErrorHandler = ApiDisplaySetErrorHandler;
  t.g_DisplayPassCoreData = ApiDisplayPassCoreData;
  t.g_GetDirect3DDevice = ApiGetDirect3DDevice;
  t.g_BeginDisplayScene = ApiBeginDisplayScene;
  t.g_EndDisplayScene = ApiEndDisplayScene;
  t.g_PresentFrame = ApiPresentFrame;
  t.g_OverrideHWND = ApiOverrideHWND;
  t.g_SetDisplayDebug = ApiSetDisplayDebug;
  t.g_SetDisplayModeSize = ApiSetDisplayModeSize;
  t.g_SetDisplayModeDepth = ApiSetDisplayModeDepth;
  t.g_SetDisplayModeWindowed = ApiSetDisplayModeWindowed;
  t.g_SetDisplayModeFull = ApiSetDisplayModeFull;
  t.g_SetDisplayMode = ApiSetDisplayMode;
  t.g_ReacquireDisplayDevice = ApiReacquireDisplayDevice;
  t.g_ClearDisplay = ApiClearDisplay;
  t.g_SetGamma = ApiSetGamma;
  t.g_GetGamma = ApiGetGamma;
  t.g_GetDisplayWidth = ApiGetDisplayWidth;
  t.g_GetDisplayHeight = ApiGetDisplayHeight;
  t.g_GetDisplayModeDepth = ApiGetDisplayModeDepth;
  t.g_IsDisplayWindowed = ApiIsDisplayWindowed;
  t.g_GetDisplayModeCount = ApiGetDisplayModeCount;
  t.g_GetDisplayAdapterCount = ApiGetDisplayAdapterCount;
  t.g_DisplayEmptyHook = ApiDisplayEmptyHook;
  t.g_SetDitherState = ApiSetDitherState;
  t.g_SetShadeModeState = ApiSetShadeModeState;
  t.g_SetLightingState = ApiSetLightingState;
  t.g_SetCullModeState = ApiSetCullModeState;
  t.g_SetSpecularState = ApiSetSpecularState;
  t.g_SetRenderStateValue = ApiSetRenderStateValue;
}
