// The lifecycle entries of every module and the module function table.
//
// Modules never call each other's internals. The core reaches every module through the table
// below, whose slots hold public forwarders (Api + the entry's name; ApiSoundConstructor reaches
// SoundConstructor). This header declares, module by module, the entries the core and the table
// rely on, with the forwarder that each module defines beside its entry. Each module also defines
// its Fill...Slots function (at the end of this header), which stores its forwarders in the
// table; start-up (engine/core/startup) calls every one of them.
//
// Lifecycle convention: a constructor (with the library-handle words the core passes, all null
// in this program and ignored), a destructor, SetErrorHandler (keeps the error-code address:
// g_ErrorVariable = errorCode), PassCoreData (keeps the core record and takes the forwarders of
// other modules it needs), RefreshD3D(mode) where it holds Direct3D resources (0 release, 1
// re-create) and an update entry where it works every frame.
#pragma once

#include "engine/core/core_data.h"

namespace platform::gfx { class Device; }

// ---- Display: the display module (engine/display) ----
bool DisplayConstructor();
// Display is the only module whose constructor returns a value, so a caller can branch on the
// result. The constructors of the other 21 modules return void.
bool ApiDisplayConstructor();
// A forwarder has the same return type and parameters as the entry it stands beside. When an entry
// gains a parameter, change both declarations, both definitions and the calls made through the
// slot. If only a definition changes, C++ takes it as a new overload, and the function declared
// here is left undefined at link time.
void DisplayDestructor();
void ApiDisplayDestructor();
// The address is kept, not the value behind it, so the int must stay alive for as long as the
// module can report errors. A local variable in the calling function would leave the module with a
// dangling pointer. The same holds for the SetErrorHandler entry of each module below.
void DisplaySetErrorHandler(int* errorCode);
void ApiDisplaySetErrorHandler(int* errorCode);
// This is the only PassCoreData entry with a second parameter. Its slot therefore has a different
// pointer type from the other modules' PassCoreData slots, and a loop over one common function
// type cannot include it.
void DisplayPassCoreData(CoreData* core, int phase);
void ApiDisplayPassCoreData(CoreData* core, int phase);
// Device is only forward-declared in this header. A caller can store the pointer, pass it on or
// compare it with null, but needs the class definition before calling a member. A display change
// can free the device, so ask again afterwards instead of keeping an old pointer.
platform::gfx::Device* GetDirect3DDevice();
platform::gfx::Device* ApiGetDirect3DDevice();
void BeginDisplayScene();
void ApiBeginDisplayScene();
void EndDisplayScene();
void ApiEndDisplayScene();
void PresentFrame();
void ApiPresentFrame();
void OverrideHWND(WindowHandle window);
void ApiOverrideHWND(WindowHandle window);
bool SetDisplayDebug();
bool ApiSetDisplayDebug();
// The mode setters form a ladder in which a longer form adds arguments at the end: size (2), depth
// (3), windowed (4), vertexProcessing (5) and lockable (6). They need distinct names because the
// table takes each slot type with decltype(&Api...), and the address of an overloaded function has
// no single type there.
bool SetDisplayModeSize(int width, int height);
bool ApiSetDisplayModeSize(int width, int height);
bool SetDisplayModeDepth(int width, int height, int depth);
bool ApiSetDisplayModeDepth(int width, int height, int depth);
bool SetDisplayModeWindowed(int width, int height, int depth, int windowed);
bool ApiSetDisplayModeWindowed(int width, int height, int depth, int windowed);
bool SetDisplayModeFull(int width, int height, int depth, int windowed, int vertexProcessing);
bool ApiSetDisplayModeFull(int width, int height, int depth, int windowed, int vertexProcessing);
// All six parameters are plain ints, so the compiler accepts them in any order. Swapping depth and
// windowed, for example, builds without a warning, which makes the argument order worth checking
// at each call.
bool SetDisplayMode(int width, int height, int depth, int windowed, int vertexProcessing, int lockable);
bool ApiSetDisplayMode(int width, int height, int depth, int windowed, int vertexProcessing, int lockable);
void ReacquireDisplayDevice();
void ApiReacquireDisplayDevice();
void ClearDisplay(int red, int green, int blue);
void ApiClearDisplay(int red, int green, int blue);
void SetGamma(int red, int green, int blue);
void ApiSetGamma(int red, int green, int blue);
// The three values come back through the pointers, in the same red, green, blue order that
// SetGamma takes them, so the call needs three int variables rather than one packed colour.
void GetGamma(int* red, int* green, int* blue);
void ApiGetGamma(int* red, int* green, int* blue);
int GetDisplayWidth();
int ApiGetDisplayWidth();
int GetDisplayHeight();
int ApiGetDisplayHeight();
// Despite the matching names, this is not the mirror of SetDisplayModeDepth. That setter takes
// width, height and depth together, while this returns one int, so changing only the depth means
// passing the current width and height as well.
int GetDisplayModeDepth();
int ApiGetDisplayModeDepth();
// The result is a bool, while the mode setters take windowed as an int. Passing the result
// straight back is well defined: true converts to 1 and false to 0.
bool IsDisplayWindowed();
bool ApiIsDisplayWindowed();
int GetDisplayModeCount();
int ApiGetDisplayModeCount();
int GetDisplayAdapterCount();
int ApiGetDisplayAdapterCount();
// With no parameters and no result, this entry still has a slot in the table and counts towards
// kModuleSlotCount. Removing it would shift the slots after it and lower the count to 160.
void DisplayEmptyHook();
void ApiDisplayEmptyHook();
// This and the next four setters take only a value, because the function itself fixes which state
// is meant. SetRenderStateValue is the general form and takes the state number first, then the
// value.
void SetDitherState(int value);
void ApiSetDitherState(int value);
void SetShadeModeState(int value);
void ApiSetShadeModeState(int value);
void SetLightingState(int value);
void ApiSetLightingState(int value);
void SetCullModeState(int value);
void ApiSetCullModeState(int value);
void SetSpecularState(int value);
void ApiSetSpecularState(int value);
void SetRenderStateValue(int state, int value);
void ApiSetRenderStateValue(int state, int value);

// ---- Text: the text module (engine/text) ----
void TextConstructor(LibraryHandle display);
// The handle a constructor takes differs by module: a LibraryHandle here, an InstanceHandle for
// Input, a WindowHandle for Sound and Music, and nothing for File. Constructors therefore cannot
// all be called through one function-pointer type, and each slot needs its own argument list.
void ApiTextConstructor(LibraryHandle display);
void TextDestructor();
void ApiTextDestructor();
void TextSetErrorHandler(int* errorCode);
void ApiTextSetErrorHandler(int* errorCode);
void TextPassCoreData(CoreData* core);
void ApiTextPassCoreData(CoreData* core);
void TextAt(int x, int y, const char* text);
void ApiTextAt(int x, int y, const char* text);
void SetTextFont(const char* name, int characterSet);
void ApiSetTextFont(const char* name, int characterSet);
// Alpha comes first, so red is the second argument here but the first in ClearDisplay, SetGamma
// and SetImageColorKey. Copying a red, green, blue argument list from one of those leaves this
// call one argument short.
void SetTextColor(int alpha, int red, int green, int blue);
void ApiSetTextColor(int alpha, int red, int green, int blue);
int GetTextWidth(const char* text);
int ApiGetTextWidth(const char* text);
int GetTextHeight(const char* text);
int ApiGetTextHeight(const char* text);
// The refresh forwarder is stored apart from the module's other slots. Text declares ten
// forwarders: nine have slots in the Text group of the table, and this one goes into the refresh
// group near the end. It is therefore not part of the 161.
void TextRefreshD3D(int mode);
void ApiTextRefreshD3D(int mode);

// ---- Input: the input module (engine/input) ----
void InputConstructor(InstanceHandle instance);
void ApiInputConstructor(InstanceHandle instance);
void InputDestructor();
void ApiInputDestructor();
void InputSetErrorHandler(int* errorCode);
void ApiInputSetErrorHandler(int* errorCode);
// Besides keeping the core record, this step picks up forwarders of other modules, so those
// forwarders must be in place before it runs. The record is held by address and has to outlive the
// module's use of it.
void InputPassCoreData(CoreData* core);
void ApiInputPassCoreData(CoreData* core);
void InputUpdate();
void ApiInputUpdate();
void InputRefreshD3D(int mode);
void ApiInputRefreshD3D(int mode);

// ---- Image: the image module (engine/image2d) ----
void ImageConstructor(LibraryHandle display);
void ApiImageConstructor(LibraryHandle display);
void ImageDestructor();
void ApiImageDestructor();
void ImageSetErrorHandler(int* errorCode);
void ApiImageSetErrorHandler(int* errorCode);
void ImagePassCoreData(CoreData* core);
void ApiImagePassCoreData(CoreData* core);
// The two modules refer to each other: SpriteConstructor takes the image library word, while
// ImageConstructor has no sprite parameter. The sprite side of the link is therefore made by this
// separate call.
void LinkSpriteCallbacks(LibraryHandle sprite);
void ApiLinkSpriteCallbacks(LibraryHandle sprite);
void SetImageColorKey(int red, int green, int blue);
void ApiSetImageColorKey(int red, int green, int blue);
void SetImageOptionValue(int value);
void ApiSetImageOptionValue(int value);
void ImageRefreshD3D(int mode);
void ApiImageRefreshD3D(int mode);

// ---- Bitmap: the bitmap module (engine/image2d) ----
void BitmapConstructor(InstanceHandle instance);
void ApiBitmapConstructor(InstanceHandle instance);
void BitmapDestructor();
void ApiBitmapDestructor();
void BitmapSetErrorHandler(int* errorCode);
void ApiBitmapSetErrorHandler(int* errorCode);
void BitmapPassCoreData(CoreData* core);
// Bitmap has no per-frame or helper slots. Its group in the table holds the four lifecycle slots
// only, and its refresh entry sits with the other refresh entries.
void ApiBitmapPassCoreData(CoreData* core);
void BitmapRefreshD3D(int mode);
void ApiBitmapRefreshD3D(int mode);

// ---- Basic2D: the 2D drawing module (engine/image2d) ----
void Basic2DConstructor(LibraryHandle display);
void ApiBasic2DConstructor(LibraryHandle display);
void Basic2DDestructor();
void ApiBasic2DDestructor();
void Basic2DSetErrorHandler(int* errorCode);
void ApiBasic2DSetErrorHandler(int* errorCode);
void Basic2DPassCoreData(CoreData* core);
void ApiBasic2DPassCoreData(CoreData* core);
void DrawDot(int x, int y);
void ApiDrawDot(int x, int y);
void DrawLine(int x1, int y1, int x2, int y2);
void ApiDrawLine(int x1, int y1, int x2, int y2);
// The arguments are four edges, not a position and a size. A box that starts at 10, 20 and spans
// 50 by 30 is passed as 10, 20, 60, 50, whereas CopyArea would take 50 and 30 directly.
void DrawBox(int left, int top, int right, int bottom);
void ApiDrawBox(int left, int top, int right, int bottom);
void DrawCircle(int x, int y, int radius);
void ApiDrawCircle(int x, int y, int radius);
// The order is destination, size, source. There is one width and height for both areas, so the
// call cannot express scaling. CopyArea(0, 0, 64, 32, 100, 200) names a 64 by 32 area at 100, 200
// as the source and 0, 0 as the destination.
void CopyArea(int destX, int destY, int width, int height, int sourceX, int sourceY);
void ApiCopyArea(int destX, int destY, int width, int height, int sourceX, int sourceY);
// Neither the lock nor the unlock returns anything, so a caller cannot learn from the call itself
// whether the lock was obtained. Pair each lock with an unlock on every path out of the code
// between them, early returns included.
void LockBackbuffer();
void ApiLockBackbuffer();
void UnlockBackbuffer();
void ApiUnlockBackbuffer();
void Basic2DRefreshD3D(int mode);
void ApiBasic2DRefreshD3D(int mode);

// ---- Sprite: the sprite module (engine/image2d) ----
void SpriteConstructor(LibraryHandle display, LibraryHandle image);
void ApiSpriteConstructor(LibraryHandle display, LibraryHandle image);
void SpriteDestructor();
void ApiSpriteDestructor();
void SpriteSetErrorHandler(int* errorCode);
void ApiSpriteSetErrorHandler(int* errorCode);
void SpritePassCoreData(CoreData* core);
void ApiSpritePassCoreData(CoreData* core);
void DrawAllSprites();
void ApiDrawAllSprites();
// No sprite number is passed here or to RestoreSpriteBackground, so both work on what the module
// itself holds. The caller controls only when they run in relation to DrawAllSprites.
void SaveSpriteBackground();
void ApiSaveSpriteBackground();
void RestoreSpriteBackground();
void ApiRestoreSpriteBackground();
void SpriteRefreshD3D(int mode);
void ApiSpriteRefreshD3D(int mode);

// ---- Camera: the camera module (engine/scene) ----
void CameraConstructor(LibraryHandle display, LibraryHandle image);
void ApiCameraConstructor(LibraryHandle display, LibraryHandle image);
void CameraDestructor();
void ApiCameraDestructor();
void CameraSetErrorHandler(int* errorCode);
void ApiCameraSetErrorHandler(int* errorCode);
void CameraPassCoreData(CoreData* core);
void ApiCameraPassCoreData(CoreData* core);
void CameraUpdate();
void ApiCameraUpdate();
void StartCameraFrame(int noClear);
void ApiStartCameraFrame(int noClear);
// The function takes no argument, and neither RenderNextCamera nor SetUpNextCamera names a camera,
// so the current camera is state kept inside the module between calls. An extra or skipped call in
// the frame sequence can therefore change which camera the later calls concern.
int GetRenderCameraNumber();
int ApiGetRenderCameraNumber();
int RenderNextCamera(int setUp);
int ApiRenderNextCamera(int setUp);
// Mode is a bare int with no enum behind it, and it is unrelated to the mode of CameraRefreshD3D,
// where 0 releases and 1 re-creates. The compiler will not notice a value meant for one being
// passed to the other.
void SetCameraRenderTarget(int mode);
void ApiSetCameraRenderTarget(int mode);
void ResetCameraFrame();
void ApiResetCameraFrame();
void SetUpNextCamera();
void ApiSetUpNextCamera();
void CameraRefreshD3D(int mode);
void ApiCameraRefreshD3D(int mode);

// ---- Light: the light module (engine/scene) ----
void LightConstructor(LibraryHandle display);
void ApiLightConstructor(LibraryHandle display);
void LightDestructor();
void ApiLightDestructor();
void LightSetErrorHandler(int* errorCode);
void ApiLightSetErrorHandler(int* errorCode);
void LightPassCoreData(CoreData* core);
void ApiLightPassCoreData(CoreData* core);
void LightRefreshD3D(int mode);
void ApiLightRefreshD3D(int mode);

// ---- Maths3D: the 3D-maths module (engine/scene) ----
void Maths3DConstructor(LibraryHandle display);
void ApiMaths3DConstructor(LibraryHandle display);
void Maths3DDestructor();
void ApiMaths3DDestructor();
void Maths3DSetErrorHandler(int* errorCode);
void ApiMaths3DSetErrorHandler(int* errorCode);
void Maths3DPassCoreData(CoreData* core);
void ApiMaths3DPassCoreData(CoreData* core);
void Maths3DRefreshD3D(int mode);
void ApiMaths3DRefreshD3D(int mode);

// ---- Object: the object module (engine/objects); the two collision slots reach the collision services of engine/world through the object module's forwarders ----
void ObjectConstructor(LibraryHandle display, LibraryHandle image, LibraryHandle objectWord, LibraryHandle object);
// All four parameters have the same type, so exchanging two of them compiles. Keep the order
// display, image, objectWord, object in the declaration, the definition and the call through the
// slot.
void ApiObjectConstructor(LibraryHandle display, LibraryHandle image, LibraryHandle objectWord, LibraryHandle object);
void ObjectDestructor();
void ApiObjectDestructor();
void ObjectSetErrorHandler(int* errorCode);
void ApiObjectSetErrorHandler(int* errorCode);
void ObjectPassCoreData(CoreData* core);
void ApiObjectPassCoreData(CoreData* core);
void ObjectUpdate();
void ApiObjectUpdate();
// Drawing is split over this entry, ObjectDraw, ObjectDrawPhase3, ObjectEndStencil and
// ObjectDrawPhase4. The caller decides the order and what runs in between, and nothing in the
// signatures enforces that order, so a change to the frame sequence has to keep the begin and end
// calls matched.
void ObjectBeginStencil();
void ApiObjectBeginStencil();
void ObjectDraw();
void ApiObjectDraw();
void ObjectDrawPhase3();
void ApiObjectDrawPhase3();
void ObjectEndStencil();
void ApiObjectEndStencil();
void ObjectDrawPhase4();
void ApiObjectDrawPhase4();
// Apart from this hook, the object module's entries return void. Code that swaps it for another
// per-frame entry loses the int result.
int ObjectScreenQuadHook(int mode);
int ApiObjectScreenQuadHook(int mode);
void CollisionAfterUpdate();
void ApiCollisionAfterUpdate();
// Both collision entries count among Object's 13 slots even though the work is done in
// engine/world. Changing either signature affects the object module's forwarder as well as the
// collision service behind it.
void CollisionBeforeUpdate();
void ApiCollisionBeforeUpdate();
void ObjectRefreshD3D(int mode);
void ApiObjectRefreshD3D(int mode);

// ---- Matrix: the terrain grid module (engine/terrain) ----
void MatrixConstructor(LibraryHandle display, LibraryHandle image);
void ApiMatrixConstructor(LibraryHandle display, LibraryHandle image);
void MatrixDestructor();
void ApiMatrixDestructor();
void MatrixSetErrorHandler(int* errorCode);
void ApiMatrixSetErrorHandler(int* errorCode);
void MatrixPassCoreData(CoreData* core);
void ApiMatrixPassCoreData(CoreData* core);
void UpdateMatrices();
void ApiUpdateMatrices();
// UpdateMatrices and this entry are separate calls with separate slots, so the caller can place
// them at different points of the frame. Calling one through the table does not go through the
// other's slot.
void UpdateGhostMatrices();
void ApiUpdateGhostMatrices();
void MatrixRefreshD3D(int mode);
void ApiMatrixRefreshD3D(int mode);

// ---- Particles: the particle module (engine/terrain) ----
void ParticlesConstructor(LibraryHandle display, LibraryHandle image);
void ApiParticlesConstructor(LibraryHandle display, LibraryHandle image);
void ParticlesDestructor();
void ApiParticlesDestructor();
void ParticlesSetErrorHandler(int* errorCode);
void ApiParticlesSetErrorHandler(int* errorCode);
void ParticlesPassCoreData(CoreData* core);
void ApiParticlesPassCoreData(CoreData* core);
void UpdateParticles();
void ApiUpdateParticles();
void ParticlesRefreshD3D(int mode);
void ApiParticlesRefreshD3D(int mode);

// ---- BSPWorld: the BSP world module (engine/bspmap) ----
void BSPWorldConstructor(LibraryHandle display, LibraryHandle image, LibraryHandle camera, LibraryHandle object);
void ApiBSPWorldConstructor(LibraryHandle display, LibraryHandle image, LibraryHandle camera, LibraryHandle object);
void BSPWorldDestructor();
void ApiBSPWorldDestructor();
void BSPWorldSetErrorHandler(int* errorCode);
void ApiBSPWorldSetErrorHandler(int* errorCode);
void BSPWorldPassCoreData(CoreData* core);
void ApiBSPWorldPassCoreData(CoreData* core);
void RenderBSPWorld();
void ApiRenderBSPWorld();
// Look for this entry in the table under g_UpdateBSPCollisionSlots. Every other one of the 161
// slots is named g_ plus its entry, so a search for a slot built from this name finds nothing.
void SaveBSPCollisionPositions();
void ApiSaveBSPCollisionPositions();
void ProcessBSPCollisionSlots();
void ApiProcessBSPCollisionSlots();

// ---- Sound: the sound module (engine/media) ----
void SoundConstructor(WindowHandle window);
// Sound and Music take the window handle, unlike the modules that take library or instance words.
// Their slots have the type void (*)(WindowHandle).
void ApiSoundConstructor(WindowHandle window);
void SoundDestructor();
void ApiSoundDestructor();
void SoundSetErrorHandler(int* errorCode);
void ApiSoundSetErrorHandler(int* errorCode);
void SoundPassCoreData(CoreData* core);
void ApiSoundPassCoreData(CoreData* core);
void SoundUpdate();
void ApiSoundUpdate();
void SoundRefreshD3D(int mode);
void ApiSoundRefreshD3D(int mode);

// ---- Music: the music module (engine/media) ----
void MusicConstructor(WindowHandle window);
void ApiMusicConstructor(WindowHandle window);
void MusicDestructor();
void ApiMusicDestructor();
void MusicSetErrorHandler(int* errorCode);
void ApiMusicSetErrorHandler(int* errorCode);
void MusicPassCoreData(CoreData* core);
void ApiMusicPassCoreData(CoreData* core);
void MusicUpdate();
void ApiMusicUpdate();
void MusicRefreshD3D(int mode);
void ApiMusicRefreshD3D(int mode);

// ---- Animation: the video module (engine/media) ----
void AnimationConstructor(InstanceHandle instance);
void ApiAnimationConstructor(InstanceHandle instance);
void AnimationDestructor();
void ApiAnimationDestructor();
void AnimationSetErrorHandler(int* errorCode);
void ApiAnimationSetErrorHandler(int* errorCode);
void AnimationPassCoreData(CoreData* core);
void ApiAnimationPassCoreData(CoreData* core);
void AnimationUpdate();
void ApiAnimationUpdate();
void SuspendAnimationTextureCopy(int flag);
// This is a helper slot in the Animation group, separate from AnimationUpdate and
// AnimationRefreshD3D. The flag is an int, so any value compiles, not just 0 and 1.
void ApiSuspendAnimationTextureCopy(int flag);
void AnimationRefreshD3D(int mode);
void ApiAnimationRefreshD3D(int mode);

// ---- File: the file module (engine/services) ----
void FileConstructor();
void ApiFileConstructor();
void FileDestructor();
void ApiFileDestructor();
void FileSetErrorHandler(int* errorCode);
void ApiFileSetErrorHandler(int* errorCode);
void FilePassCoreData(CoreData* core);
// The file module ends here with its four lifecycle entries. Like Ftp, it has no per-frame entry
// and no refresh entry, so a device change does not reach it through the refresh group.
void ApiFilePassCoreData(CoreData* core);

// ---- System: the system module (engine/services) ----
void SystemConstructor();
void ApiSystemConstructor();
void SystemDestructor();
void ApiSystemDestructor();
void SystemSetErrorHandler(int* errorCode);
void ApiSystemSetErrorHandler(int* errorCode);
void SystemPassCoreData(CoreData* core);
void ApiSystemPassCoreData(CoreData* core);
void SystemRefreshD3D(int mode);
// This forwarder goes into the refresh group, so the system module has four slots among the 161
// and one among the 19. The same split applies to MemoryBlock and Net.
void ApiSystemRefreshD3D(int mode);

// ---- MemoryBlock: the memory block module (engine/services) ----
void MemoryBlockConstructor(InstanceHandle instance);
void ApiMemoryBlockConstructor(InstanceHandle instance);
void MemoryBlockDestructor();
void ApiMemoryBlockDestructor();
void MemoryBlockSetErrorHandler(int* errorCode);
void ApiMemoryBlockSetErrorHandler(int* errorCode);
void MemoryBlockPassCoreData(CoreData* core);
void ApiMemoryBlockPassCoreData(CoreData* core);
void MemoryBlockRefreshD3D(int mode);
void ApiMemoryBlockRefreshD3D(int mode);

// ---- Net: the multiplayer module (engine/services) ----
void NetConstructor();
void ApiNetConstructor();
void NetDestructor();
void ApiNetDestructor();
void NetSetErrorHandler(int* errorCode);
void ApiNetSetErrorHandler(int* errorCode);
void NetPassCoreData(CoreData* core);
void ApiNetPassCoreData(CoreData* core);
void NetRefreshD3D(int mode);
void ApiNetRefreshD3D(int mode);

// ---- Ftp: the FTP module (engine/services) ----
void FtpConstructor(InstanceHandle instance);
void ApiFtpConstructor(InstanceHandle instance);
void FtpDestructor();
void ApiFtpDestructor();
void FtpSetErrorHandler(int* errorCode);
void ApiFtpSetErrorHandler(int* errorCode);
void FtpPassCoreData(CoreData* core);
void ApiFtpPassCoreData(CoreData* core);

// The module function table: 161 slots named g_ + the entry they reach, then the slots that only
// the optional-module lookups fill (never, in this program), then the refresh entries that the
// display module's refresh broadcast calls. A null slot is skipped by every call that tests it;
// the lifecycle calls of start-up do not test, so those slots must be filled.
struct ModuleFunctionTable {
  // Display
  decltype(&ApiDisplayConstructor) g_DisplayConstructor = nullptr;
  // The slot type is derived from the forwarder's declaration, so changing the forwarder changes
  // the slot, and a call with the wrong arguments fails to compile. The null initialiser means
  // that a slot nobody fills stays null, and calling a null function pointer is undefined
  // behaviour.
  decltype(&ApiDisplayDestructor) g_DisplayDestructor = nullptr;
  decltype(&ApiDisplaySetErrorHandler) g_DisplaySetErrorHandler = nullptr;
  // Calls through this slot pass two arguments, the core record and a phase. The PassCoreData
  // slots of the other modules take the record alone.
  decltype(&ApiDisplayPassCoreData) g_DisplayPassCoreData = nullptr;
  decltype(&ApiGetDirect3DDevice) g_GetDirect3DDevice = nullptr;
  decltype(&ApiBeginDisplayScene) g_BeginDisplayScene = nullptr;
  decltype(&ApiEndDisplayScene) g_EndDisplayScene = nullptr;
  decltype(&ApiPresentFrame) g_PresentFrame = nullptr;
  decltype(&ApiOverrideHWND) g_OverrideHWND = nullptr;
  decltype(&ApiSetDisplayDebug) g_SetDisplayDebug = nullptr;
  decltype(&ApiSetDisplayModeSize) g_SetDisplayModeSize = nullptr;
  decltype(&ApiSetDisplayModeDepth) g_SetDisplayModeDepth = nullptr;
  decltype(&ApiSetDisplayModeWindowed) g_SetDisplayModeWindowed = nullptr;
  decltype(&ApiSetDisplayModeFull) g_SetDisplayModeFull = nullptr;
  // Of the five mode slots, this one has the longest argument list. Each form keeps its own slot,
  // so replacing this pointer does not redirect calls made through the four shorter forms.
  decltype(&ApiSetDisplayMode) g_SetDisplayMode = nullptr;
  decltype(&ApiReacquireDisplayDevice) g_ReacquireDisplayDevice = nullptr;
  decltype(&ApiClearDisplay) g_ClearDisplay = nullptr;
  decltype(&ApiSetGamma) g_SetGamma = nullptr;
  decltype(&ApiGetGamma) g_GetGamma = nullptr;
  decltype(&ApiGetDisplayWidth) g_GetDisplayWidth = nullptr;
  decltype(&ApiGetDisplayHeight) g_GetDisplayHeight = nullptr;
  decltype(&ApiGetDisplayModeDepth) g_GetDisplayModeDepth = nullptr;
  decltype(&ApiIsDisplayWindowed) g_IsDisplayWindowed = nullptr;
  decltype(&ApiGetDisplayModeCount) g_GetDisplayModeCount = nullptr;
  decltype(&ApiGetDisplayAdapterCount) g_GetDisplayAdapterCount = nullptr;
  decltype(&ApiDisplayEmptyHook) g_DisplayEmptyHook = nullptr;
  decltype(&ApiSetDitherState) g_SetDitherState = nullptr;
  decltype(&ApiSetShadeModeState) g_SetShadeModeState = nullptr;
  decltype(&ApiSetLightingState) g_SetLightingState = nullptr;
  decltype(&ApiSetCullModeState) g_SetCullModeState = nullptr;
  decltype(&ApiSetSpecularState) g_SetSpecularState = nullptr;
  decltype(&ApiSetRenderStateValue) g_SetRenderStateValue = nullptr;
  // Text
  decltype(&ApiTextConstructor) g_TextConstructor = nullptr;
  decltype(&ApiTextDestructor) g_TextDestructor = nullptr;
  decltype(&ApiTextSetErrorHandler) g_TextSetErrorHandler = nullptr;
  decltype(&ApiTextPassCoreData) g_TextPassCoreData = nullptr;
  decltype(&ApiTextAt) g_TextAt = nullptr;
  decltype(&ApiSetTextFont) g_SetTextFont = nullptr;
  decltype(&ApiSetTextColor) g_SetTextColor = nullptr;
  decltype(&ApiGetTextWidth) g_GetTextWidth = nullptr;
  decltype(&ApiGetTextHeight) g_GetTextHeight = nullptr;
  // Input
  decltype(&ApiInputConstructor) g_InputConstructor = nullptr;
  decltype(&ApiInputDestructor) g_InputDestructor = nullptr;
  decltype(&ApiInputSetErrorHandler) g_InputSetErrorHandler = nullptr;
  decltype(&ApiInputPassCoreData) g_InputPassCoreData = nullptr;
  decltype(&ApiInputUpdate) g_InputUpdate = nullptr;
  // Image
  decltype(&ApiImageConstructor) g_ImageConstructor = nullptr;
  decltype(&ApiImageDestructor) g_ImageDestructor = nullptr;
  decltype(&ApiImageSetErrorHandler) g_ImageSetErrorHandler = nullptr;
  decltype(&ApiImagePassCoreData) g_ImagePassCoreData = nullptr;
  // This slot is a setup step rather than one of the four lifecycle slots. Code that walks only
  // constructor, destructor, error handler and core data for each module will pass over it.
  decltype(&ApiLinkSpriteCallbacks) g_LinkSpriteCallbacks = nullptr;
  decltype(&ApiSetImageColorKey) g_SetImageColorKey = nullptr;
  decltype(&ApiSetImageOptionValue) g_SetImageOptionValue = nullptr;
  // Bitmap
  decltype(&ApiBitmapConstructor) g_BitmapConstructor = nullptr;
  decltype(&ApiBitmapDestructor) g_BitmapDestructor = nullptr;
  decltype(&ApiBitmapSetErrorHandler) g_BitmapSetErrorHandler = nullptr;
  decltype(&ApiBitmapPassCoreData) g_BitmapPassCoreData = nullptr;
  // Basic2D
  decltype(&ApiBasic2DConstructor) g_Basic2DConstructor = nullptr;
  decltype(&ApiBasic2DDestructor) g_Basic2DDestructor = nullptr;
  decltype(&ApiBasic2DSetErrorHandler) g_Basic2DSetErrorHandler = nullptr;
  decltype(&ApiBasic2DPassCoreData) g_Basic2DPassCoreData = nullptr;
  decltype(&ApiDrawDot) g_DrawDot = nullptr;
  decltype(&ApiDrawLine) g_DrawLine = nullptr;
  decltype(&ApiDrawBox) g_DrawBox = nullptr;
  decltype(&ApiDrawCircle) g_DrawCircle = nullptr;
  decltype(&ApiCopyArea) g_CopyArea = nullptr;
  decltype(&ApiLockBackbuffer) g_LockBackbuffer = nullptr;
  decltype(&ApiUnlockBackbuffer) g_UnlockBackbuffer = nullptr;
  // Sprite
  decltype(&ApiSpriteConstructor) g_SpriteConstructor = nullptr;
  decltype(&ApiSpriteDestructor) g_SpriteDestructor = nullptr;
  decltype(&ApiSpriteSetErrorHandler) g_SpriteSetErrorHandler = nullptr;
  decltype(&ApiSpritePassCoreData) g_SpritePassCoreData = nullptr;
  decltype(&ApiDrawAllSprites) g_DrawAllSprites = nullptr;
  decltype(&ApiSaveSpriteBackground) g_SaveSpriteBackground = nullptr;
  decltype(&ApiRestoreSpriteBackground) g_RestoreSpriteBackground = nullptr;
  // Camera
  decltype(&ApiCameraConstructor) g_CameraConstructor = nullptr;
  decltype(&ApiCameraDestructor) g_CameraDestructor = nullptr;
  decltype(&ApiCameraSetErrorHandler) g_CameraSetErrorHandler = nullptr;
  decltype(&ApiCameraPassCoreData) g_CameraPassCoreData = nullptr;
  decltype(&ApiCameraUpdate) g_CameraUpdate = nullptr;
  decltype(&ApiStartCameraFrame) g_StartCameraFrame = nullptr;
  decltype(&ApiGetRenderCameraNumber) g_GetRenderCameraNumber = nullptr;
  decltype(&ApiRenderNextCamera) g_RenderNextCamera = nullptr;
  decltype(&ApiSetCameraRenderTarget) g_SetCameraRenderTarget = nullptr;
  decltype(&ApiResetCameraFrame) g_ResetCameraFrame = nullptr;
  decltype(&ApiSetUpNextCamera) g_SetUpNextCamera = nullptr;
  // Light
  decltype(&ApiLightConstructor) g_LightConstructor = nullptr;
  decltype(&ApiLightDestructor) g_LightDestructor = nullptr;
  decltype(&ApiLightSetErrorHandler) g_LightSetErrorHandler = nullptr;
  decltype(&ApiLightPassCoreData) g_LightPassCoreData = nullptr;
  // Maths3D
  decltype(&ApiMaths3DConstructor) g_Maths3DConstructor = nullptr;
  decltype(&ApiMaths3DDestructor) g_Maths3DDestructor = nullptr;
  decltype(&ApiMaths3DSetErrorHandler) g_Maths3DSetErrorHandler = nullptr;
  decltype(&ApiMaths3DPassCoreData) g_Maths3DPassCoreData = nullptr;
  // Object
  decltype(&ApiObjectConstructor) g_ObjectConstructor = nullptr;
  decltype(&ApiObjectDestructor) g_ObjectDestructor = nullptr;
  decltype(&ApiObjectSetErrorHandler) g_ObjectSetErrorHandler = nullptr;
  decltype(&ApiObjectPassCoreData) g_ObjectPassCoreData = nullptr;
  decltype(&ApiObjectUpdate) g_ObjectUpdate = nullptr;
  decltype(&ApiObjectBeginStencil) g_ObjectBeginStencil = nullptr;
  decltype(&ApiObjectDraw) g_ObjectDraw = nullptr;
  decltype(&ApiObjectDrawPhase3) g_ObjectDrawPhase3 = nullptr;
  decltype(&ApiObjectEndStencil) g_ObjectEndStencil = nullptr;
  decltype(&ApiObjectDrawPhase4) g_ObjectDrawPhase4 = nullptr;
  decltype(&ApiObjectScreenQuadHook) g_ObjectScreenQuadHook = nullptr;
  // This slot and the next hold forwarders defined by the object module, which is why they stand
  // in the Object group although the collision code lives in engine/world.
  decltype(&ApiCollisionAfterUpdate) g_CollisionAfterUpdate = nullptr;
  decltype(&ApiCollisionBeforeUpdate) g_CollisionBeforeUpdate = nullptr;
  // Matrix
  decltype(&ApiMatrixConstructor) g_MatrixConstructor = nullptr;
  decltype(&ApiMatrixDestructor) g_MatrixDestructor = nullptr;
  decltype(&ApiMatrixSetErrorHandler) g_MatrixSetErrorHandler = nullptr;
  decltype(&ApiMatrixPassCoreData) g_MatrixPassCoreData = nullptr;
  decltype(&ApiUpdateMatrices) g_UpdateMatrices = nullptr;
  decltype(&ApiUpdateGhostMatrices) g_UpdateGhostMatrices = nullptr;
  // Particles
  decltype(&ApiParticlesConstructor) g_ParticlesConstructor = nullptr;
  decltype(&ApiParticlesDestructor) g_ParticlesDestructor = nullptr;
  decltype(&ApiParticlesSetErrorHandler) g_ParticlesSetErrorHandler = nullptr;
  decltype(&ApiParticlesPassCoreData) g_ParticlesPassCoreData = nullptr;
  decltype(&ApiUpdateParticles) g_UpdateParticles = nullptr;
  // BSPWorld
  decltype(&ApiBSPWorldConstructor) g_BSPWorldConstructor = nullptr;
  decltype(&ApiBSPWorldDestructor) g_BSPWorldDestructor = nullptr;
  decltype(&ApiBSPWorldSetErrorHandler) g_BSPWorldSetErrorHandler = nullptr;
  decltype(&ApiBSPWorldPassCoreData) g_BSPWorldPassCoreData = nullptr;
  decltype(&ApiRenderBSPWorld) g_RenderBSPWorld = nullptr;
  // The slot name and the forwarder differ here: g_UpdateBSPCollisionSlots reaches
  // SaveBSPCollisionPositions. Go by the type expression, not the slot name, when tracing what a
  // call does.
  decltype(&ApiSaveBSPCollisionPositions) g_UpdateBSPCollisionSlots = nullptr;
  decltype(&ApiProcessBSPCollisionSlots) g_ProcessBSPCollisionSlots = nullptr;
  // Sound
  decltype(&ApiSoundConstructor) g_SoundConstructor = nullptr;
  decltype(&ApiSoundDestructor) g_SoundDestructor = nullptr;
  decltype(&ApiSoundSetErrorHandler) g_SoundSetErrorHandler = nullptr;
  decltype(&ApiSoundPassCoreData) g_SoundPassCoreData = nullptr;
  decltype(&ApiSoundUpdate) g_SoundUpdate = nullptr;
  // Music
  decltype(&ApiMusicConstructor) g_MusicConstructor = nullptr;
  decltype(&ApiMusicDestructor) g_MusicDestructor = nullptr;
  decltype(&ApiMusicSetErrorHandler) g_MusicSetErrorHandler = nullptr;
  decltype(&ApiMusicPassCoreData) g_MusicPassCoreData = nullptr;
  decltype(&ApiMusicUpdate) g_MusicUpdate = nullptr;
  // Animation
  decltype(&ApiAnimationConstructor) g_AnimationConstructor = nullptr;
  decltype(&ApiAnimationDestructor) g_AnimationDestructor = nullptr;
  decltype(&ApiAnimationSetErrorHandler) g_AnimationSetErrorHandler = nullptr;
  decltype(&ApiAnimationPassCoreData) g_AnimationPassCoreData = nullptr;
  decltype(&ApiAnimationUpdate) g_AnimationUpdate = nullptr;
  decltype(&ApiSuspendAnimationTextureCopy) g_SuspendAnimationTextureCopy = nullptr;
  // File
  decltype(&ApiFileConstructor) g_FileConstructor = nullptr;
  decltype(&ApiFileDestructor) g_FileDestructor = nullptr;
  decltype(&ApiFileSetErrorHandler) g_FileSetErrorHandler = nullptr;
  decltype(&ApiFilePassCoreData) g_FilePassCoreData = nullptr;
  // System
  decltype(&ApiSystemConstructor) g_SystemConstructor = nullptr;
  decltype(&ApiSystemDestructor) g_SystemDestructor = nullptr;
  decltype(&ApiSystemSetErrorHandler) g_SystemSetErrorHandler = nullptr;
  decltype(&ApiSystemPassCoreData) g_SystemPassCoreData = nullptr;
  // MemoryBlock
  decltype(&ApiMemoryBlockConstructor) g_MemoryBlockConstructor = nullptr;
  decltype(&ApiMemoryBlockDestructor) g_MemoryBlockDestructor = nullptr;
  decltype(&ApiMemoryBlockSetErrorHandler) g_MemoryBlockSetErrorHandler = nullptr;
  decltype(&ApiMemoryBlockPassCoreData) g_MemoryBlockPassCoreData = nullptr;
  // Net
  decltype(&ApiNetConstructor) g_NetConstructor = nullptr;
  decltype(&ApiNetDestructor) g_NetDestructor = nullptr;
  decltype(&ApiNetSetErrorHandler) g_NetSetErrorHandler = nullptr;
  decltype(&ApiNetPassCoreData) g_NetPassCoreData = nullptr;
  // Ftp
  decltype(&ApiFtpConstructor) g_FtpConstructor = nullptr;
  decltype(&ApiFtpDestructor) g_FtpDestructor = nullptr;
  decltype(&ApiFtpSetErrorHandler) g_FtpSetErrorHandler = nullptr;
  // The run of 161 counted slots ends here. A new module slot belongs before this point, inside
  // its module's group, and raises kModuleSlotCount by one.
  decltype(&ApiFtpPassCoreData) g_FtpPassCoreData = nullptr;

  // Optional modules A to D and the CSG library (found by decorated name in their libraries).
  void (*g_OptionalModuleAConstructor)(InstanceHandle, LibraryHandle, LibraryHandle, LibraryHandle) = nullptr;
  // Since these slots stay null in this program, any call through one has to be guarded by a null
  // test. They are also outside the 161, so a check over the counted slots does not report them as
  // unfilled.
  void (*g_OptionalModuleADestructor)() = nullptr;
  // The parameter is void*, where the built-in modules use int*. An int* converts to it
  // implicitly, so the same error-code address can be passed, but the compiler no longer checks
  // what kind of pointer it is given. The PassCoreData slots here loosen CoreData* in the same
  // way.
  void (*g_OptionalModuleASetErrorHandler)(void* errorCode) = nullptr;
  void (*g_OptionalModuleAPassCoreData)(void* core) = nullptr;
  void (*g_OptionalModuleBConstructor)(InstanceHandle, LibraryHandle, LibraryHandle, LibraryHandle) = nullptr;
  void (*g_OptionalModuleBDestructor)() = nullptr;
  void (*g_OptionalModuleBSetErrorHandler)(void* errorCode) = nullptr;
  void (*g_OptionalModuleBPassCoreData)(void* core) = nullptr;
  // The optional constructors do not share a signature. A and B take an instance and three library
  // handles, D takes an instance and two, and this one takes the instance alone, so a call written
  // for one cannot simply be copied for another.
  void (*g_OptionalModuleCConstructor)(InstanceHandle) = nullptr;
  void (*g_OptionalModuleCDestructor)() = nullptr;
  void (*g_OptionalModuleCSetErrorHandler)(void* errorCode) = nullptr;
  void (*g_OptionalModuleCPassCoreData)(void* core) = nullptr;
  void (*g_OptionalModuleDConstructor)(InstanceHandle, LibraryHandle, LibraryHandle) = nullptr;
  void (*g_OptionalModuleDDestructor)() = nullptr;
  void (*g_OptionalModuleDSetErrorHandler)(void* errorCode) = nullptr;
  void (*g_OptionalModuleDPassCoreData)(void* core) = nullptr;
  // There is a single update slot for modules A to D, without a letter in its name, while their
  // lifecycle slots are separate. It can hold only one function at a time.
  void (*g_OptionalModuleUpdate)() = nullptr;
  // The word order is reversed for this slot and the next: g_ConstructorCSG, not g_CSGConstructor.
  // The two CSG slots after them follow the usual order, so a search by prefix finds only half of
  // the group.
  void (*g_ConstructorCSG)(InstanceHandle) = nullptr;
  void (*g_DestructorCSG)() = nullptr;
  void (*g_CSGSetErrorHandler)(void* errorCode) = nullptr;
  void (*g_CSGPassCoreData)(void* core) = nullptr;

  // Refresh entries, in the order of the display module's refresh broadcast.
  void (*g_TextRefreshD3D)(int mode) = nullptr;
  // Refresh slots spell out their type instead of using decltype, and all of them share void
  // (*)(int). A changed forwarder signature therefore shows up as a failed assignment where the
  // slot is filled, not as a changed slot type.
  void (*g_Basic2DRefreshD3D)(int mode) = nullptr;
  void (*g_SpriteRefreshD3D)(int mode) = nullptr;
  void (*g_ImageRefreshD3D)(int mode) = nullptr;
  void (*g_InputRefreshD3D)(int mode) = nullptr;
  void (*g_SystemRefreshD3D)(int mode) = nullptr;
  void (*g_MemoryBlockRefreshD3D)(int mode) = nullptr;
  void (*g_BitmapRefreshD3D)(int mode) = nullptr;
  void (*g_AnimationRefreshD3D)(int mode) = nullptr;
  // A device change needs two passes over this group. Mode 0 lets the modules release what belongs
  // to the old device before it goes, and mode 1 re-creates it once the new device exists. A
  // module left out of the first pass would keep resources of a device that has been freed.
  void (*g_NetRefreshD3D)(int mode) = nullptr;
  void (*g_ObjectRefreshD3D)(int mode) = nullptr;
  void (*g_CameraRefreshD3D)(int mode) = nullptr;
  void (*g_MatrixRefreshD3D)(int mode) = nullptr;
  void (*g_LightRefreshD3D)(int mode) = nullptr;
  void (*g_ParticlesRefreshD3D)(int mode) = nullptr;
  void (*g_Maths3DRefreshD3D)(int mode) = nullptr;
  void (*g_SoundRefreshD3D)(int mode) = nullptr;
  void (*g_MusicRefreshD3D)(int mode) = nullptr;
  // Last: the map worlds hold vertex buffers and textures of the device as well, and without a
  // refresh of their own would draw through a device that a change has freed.
  void (*g_BSPWorldRefreshD3D)(int mode) = nullptr;
};

// This is the table shared by the whole program. Assigning to a slot changes what every later call
// through that slot reaches, so a test that replaces a pointer has to put the old one back.
extern ModuleFunctionTable g_ModuleFunctionTable;

// The number is the sum of the groups from Display to Ftp: 32 + 9 + 5 + 7 + 4 + 11 + 7 + 11 + 4 +
// 4 + 13 + 6 + 5 + 7 + 5 + 5 + 6 + 4 + 4 + 4 + 4 + 4 = 161. It is written by hand, so adding or
// removing a slot in one of those groups means changing it too. The 21 optional slots and the
// refresh entries are not included.
constexpr int kModuleSlotCount = 161;
// Of the 22 modules, Display, File and Ftp have no slot in the refresh group, which leaves 22 - 3
// = 19. Giving one of them a refresh slot would raise this number but not kModuleSlotCount.
constexpr int kRefreshEntryCount = 19;

// The 161 slots by index, for start-up checks and tests.
const char* ModuleSlotName(int index);       // "g_DisplayConstructor" ...
// The table is passed in, so a locally built table can be checked as well as the global one. A
// true result for all 161 indexes says nothing about the refresh entries, which need a check of
// their own.
bool IsModuleSlotFilled(const ModuleFunctionTable& table, int index);
// Compare the result with -1 before using it as an index. Names are slot names with the g_ prefix,
// not entry or forwarder names.
int FindModuleSlot(const char* name);        // the index, or -1

// Each module stores its forwarders in the table (its lifecycle, per-frame and helper slots and
// its refresh entry); engine/core/startup calls them all from InitCoreFunctionTable.
void FillDisplaySlots(ModuleFunctionTable& table);
// Each of these functions writes into the table it is given, so a test can fill a local table
// without touching the global one. Text stores ten pointers, nine in its own group and one in the
// refresh group. A new module needs a function like this and a call to it at start-up.
void FillTextSlots(ModuleFunctionTable& table);
void FillInputSlots(ModuleFunctionTable& table);
void FillImageSlots(ModuleFunctionTable& table);
void FillBitmapSlots(ModuleFunctionTable& table);
void FillBasic2DSlots(ModuleFunctionTable& table);
void FillSpriteSlots(ModuleFunctionTable& table);
void FillCameraSlots(ModuleFunctionTable& table);
void FillLightSlots(ModuleFunctionTable& table);
void FillMaths3DSlots(ModuleFunctionTable& table);
// Besides the object module's own entries, this covers the two collision slots, because their
// forwarders belong to the object module. No separate fill function exists for engine/world.
void FillObjectSlots(ModuleFunctionTable& table);
void FillMatrixSlots(ModuleFunctionTable& table);
void FillParticlesSlots(ModuleFunctionTable& table);
// The map worlds' refresh entry is filled along with the seven BSPWorld slots. If it stayed null,
// a display change would skip the map worlds and they would go on using resources of the freed
// device.
void FillBSPWorldSlots(ModuleFunctionTable& table);
void FillSoundSlots(ModuleFunctionTable& table);
void FillMusicSlots(ModuleFunctionTable& table);
void FillAnimationSlots(ModuleFunctionTable& table);
// Only the four lifecycle slots are involved here, as in FillFtpSlots. Start-up calls lifecycle
// slots without testing them, so leaving out even one of the four leads to a call through a null
// pointer.
void FillFileSlots(ModuleFunctionTable& table);
void FillSystemSlots(ModuleFunctionTable& table);
void FillMemoryBlockSlots(ModuleFunctionTable& table);
void FillNetSlots(ModuleFunctionTable& table);
// With this the list has 22 functions, one for each module section above. Leaving one out of the
// start-up calls leaves that module's whole group null.
void FillFtpSlots(ModuleFunctionTable& table);
