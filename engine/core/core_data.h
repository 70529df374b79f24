// The core record: the one record every module shares. It carries the core's service callbacks
// and the state that several modules read or write (window, display size, render target, print
// cursor and colours, camera numbers, the checklist, render-pass counters). Each module receives
// its address through its PassCoreData entry and keeps it; fields change only through the owner
// named beside them.
#pragma once

#include <cstdint>

namespace platform::win { struct Window; }
namespace platform::gfx { class Surface; }

using LibraryHandle = void*;   // a separately loaded module's library; never set in this program
using InstanceHandle = void*;  // the program instance
using WindowHandle = platform::win::Window*;

// Left, top, right, bottom in pixels (right and bottom exclusive).
struct ScreenRect {
  int32_t Left, Top, Right, Bottom;
};

// One row of the checklist that listing commands fill for the program to read.
struct ChecklistEntry {
  int StringCapacity;  // characters the string can hold (2 for a fresh entry)
  char* String;        // allocated through CoreData::AllocOrFreeCallback; never null once made
  int ValueA, ValueB, ValueC, ValueD;      // integer results (display mode: width, height, depth)
  float ValueE, ValueF, ValueG, ValueH;    // further results, read as floats
};

// Indexes into CoreData::ModuleLibraryHandles of the handles with a named use; the rest are spare.
enum LibraryHandleIndex : int {
  kLibraryDisplay = 0,     // passed first to nearly every module constructor
  kLibraryBasic2D = 1,
  kLibrarySprite = 2,
  kLibraryImage = 3,
  kLibraryObject = 4,
  kLibraryCamera = 5,      // where the display would look up the stereoscopic final texture
  kLibraryObjectWord = 6,  // the extra word handed to the object constructor
  kLibraryOptionalA = 7,
  kLibraryOptionalB = 8,
  kLibraryOptionalC = 9,
  kLibraryOptionalD = 10,
  kLibraryCSG = 11,
  kLibraryEditorPlugIn = 12,  // used by the window procedure's set-text handling
  kLibraryHandleCount = 34,
};

// Indexes into CoreData::ModuleStartedFlags, in the record's order.
enum ModuleStartedIndex : int {
  kStartedDisplay = 0, kStartedText, kStartedBasic2D, kStartedSprite, kStartedImage,
  kStartedInput, kStartedSystem, kStartedFile, kStartedFtp, kStartedMemoryBlock,
  kStartedBitmap, kStartedAnimation, kStartedNet, kStartedObject, kStartedCamera,
  kStartedMatrix, kStartedLight, kStartedBSPWorld, kStartedParticles, kStartedSpare19,
  kStartedMaths3D, kStartedSpare21, kStartedSpare22, kStartedSpare23, kStartedSpare24,
  kStartedSpare25, kStartedSound, kStartedMusic, kStartedOptionalD, kStartedOptionalA,
  kStartedOptionalB, kStartedOptionalC, kStartedCSG,
  kModuleStartedFlagCount = 33,
};

constexpr int kRootFolderSize = 260;

struct CoreData {
  // Service callbacks (filled by CreateCoreWindow).
  void (*AllocOrFreeCallback)(char** block, int size);  // size > 0: *block = new block; 0: free
  int (*PumpMessagesCallback)();                        // 1 once the quit message has been seen
  void (*PrintTextCallback)(const char* text, int newline);
  void (*ResolveMediaPathCallback)(char* path);  // path: a buffer of kRootFolderSize bytes
  void (*DecryptMediaCallback)(char* path);
  void (*EncryptMediaCallback)(char* path);
  intptr_t (*SetCursorShapeCallback)(int shape);  // returns the previous cursor (or the shape)

  void* LastGlobalBlock;        // last block of the core's global-memory routine
  int* ErrorVariablePointer;    // the program's error code (SetErrorVariable)
  LibraryHandle ModuleLibraryHandles[kLibraryHandleCount];
  uint8_t ModuleStartedFlags[kModuleStartedFlagCount];
  char RootFolder[kRootFolderSize];  // media root; also carries a runtime error's detail text
  uint32_t MediaProtectionValue;     // non-zero switches the media scrambler on
  char* HostIniPath;                 // a host's settings file
  int LoadProgressCode;              // written by loaders; nothing reads it

  // Window (the core; the window procedure).
  platform::win::Window* WindowHandle;
  void* InstanceHandle;
  char* TypedText;                   // text typed into the window
  uint8_t WindowActivated;           // set on activation; the display module reads and clears it
  int WindowWidth, WindowHeight;
  int WindowMode;                    // the mode of CreateCoreWindow
  int WindowX, WindowY;
  int ParentWindowNumber;            // a host's window number received as "PARENT|n"
  uint8_t MouseVisible;
  int MouseX, MouseY;                // in window-size coordinates
  int MouseButtons;                  // bit 0 left, bit 1 right

  // Display.
  int DisplayWidth, DisplayHeight, DisplayDepth;
  ScreenRect VideoScreenRect;        // a video shown there; presenting leaves it alone
  int PresentRectCount;
  ScreenRect* PresentRects;          // rectangles presenting leaves alone
  int CurrentBitmap;                 // 0 = the screen
  platform::gfx::Surface* CurrentTarget;  // where 2D drawing, text, bitmaps and cameras draw
  platform::gfx::Surface* BackBufferSurface;
  platform::gfx::Surface* DepthStencilSurface;

  // Print console.
  int PrintCursorX, PrintCursorY;
  uint32_t InkColor;                 // ARGB
  uint32_t PaperColor;

  // Cameras.
  int RenderCameraNumber;            // camera being rendered, -1 between frames
  float ReflectedEyePosition[3];
  int CurrentCameraNumber;
  uint32_t BackdropColor;

  // Checklist.
  uint8_t ChecklistHasEntries, ChecklistHasValues, ChecklistHasStrings;
  int ChecklistCount, ChecklistCapacity;
  ChecklistEntry* ChecklistEntries;

  // Frame.
  int FogEnabled;
  int RenderPassIndex;
  int RenderPassCount;               // 1, or 2 with a reflection plane
  int StencilPhase;                  // 0 none, 1 stencil shadows, 2 reflection plane
  int ShadowCasterCount, ReflectorCount;
  int PolygonsDrawn, MeshesDrawn;    // per frame, zeroed before the camera loop

  // Switches.
  uint8_t EscapeKeyEnabled;
  uint8_t SystemKeysEnabled;
  char* ExitPromptText;
  char* ExitPromptCaption;
  int SoftwareVertexFallback;        // 1 when the device needed software vertex processing
  void* LibraryHandleTable;          // 256 handles + 256 flags of separately loaded modules
};

extern CoreData g_CoreData;
extern CoreData* g_CoreDataPointer;  // starts out holding &g_CoreData

CoreData* GetCoreData();
CoreData* ApiGetCoreData();

// Clears the whole record and sets its defaults (ink 0xFFFFFFFF, paper 0, mouse visible,
// Escape enabled, render pass 0 of 1). Part of InitCoreFunctionTable.
void ResetCoreData();

// The default allocation callback: size > 0 replaces *block by a new block of that many bytes
// (what it held is not freed); size 0 frees *block and leaves the pointer as it was.
void AllocOrFreeBlock(char** block, int size);
