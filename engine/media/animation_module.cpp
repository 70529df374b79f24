// The video module: 32 slots, their commands, and the per-sync copy of a slot's video onto the
// screen, into an image or into its video window.
#include <algorithm>
#include <cstring>

#include "engine/core/core_data.h"
#include "engine/core/media_hooks.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/display/display_module.h"
#include "engine/image2d/image_api.h"
#include "engine/image2d/sprite_api.h"
#include "engine/media/animation_api.h"
#include "engine/media/animation_state.h"
#include "engine/media/texture_renderer.h"
#include "platform/audio/media_graph.h"
#include "platform/gfx/device.h"
#include "platform/win/window.h"

namespace {
namespace audio = platform::audio;
namespace gfx = platform::gfx;
using engine::media::CTextureRenderer;

// Runs the video slots from two parallel arrays: g_AnimationState holds the flags and settings
// that the query commands report, g_AnimationSlot the media interfaces, rectangles and textures
// behind them. Commands check the slot number, then drive the slot's graph and update both arrays;
// AnimationUpdate later moves the frames to their destination and reacts when a video ends.
// AnimationPassCoreData must run first, because it supplies the core record, the device and the
// image functions. Slots are opened through OpenSlot, which depends on CanOpenAnimation, and
// CloseSlot gives their interfaces back.
constexpr int kSlots = 33;  // 1..32; entry 0 is never opened
constexpr int kErrorSlot = 2001, kErrorOpen = 2002, kErrorNotOpen = 2004, kErrorStart = 2007,
              kErrorNoControl = 2008, kErrorImageNumber = 501;

// What the commands report. `playing` is separate from the slot's slotPlaying: when a video ends
// by itself only `playing` is cleared, while a stop clears both.
struct AnimationState {
  bool exists = false, playing = false, paused = false, looping = false;
  int volume = 0, speed = 0;
};

// Normally two corners, but PlayRectangleOf returns a width and a height in right and bottom.
struct Rect4 {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The interfaces from graph to videoWindow are released by CloseSlot. The renderer and the two
// textures are only set to null there, never released.
struct AnimationSlot {
  char fileName[256] = {};
  audio::GraphBuilder* graph = nullptr;
  audio::MediaControl* control = nullptr;
  audio::MediaEvent* events = nullptr;
  audio::BasicAudio* basicAudio = nullptr;
  audio::MediaPosition* position = nullptr;
  audio::MediaSeeking* seeking = nullptr;
  audio::DvdInfo* dvdInfo = nullptr;
  audio::DvdControl* dvdControl = nullptr;
  audio::VideoWindow* videoWindow = nullptr;
  CTextureRenderer* renderer = nullptr;  // owned by the slot's graph
  gfx::Texture* videoTexture = nullptr;
  float uScale = 1.0f, vScale = 1.0f;
  // The rectangle in use, which AnimationUpdate draws to.
  Rect4 play;
  int videoWidth = 0, videoHeight = 0;
  bool slotPlaying = false, slotLooping = false;
  // The last rectangle given by a command, kept as given, even with zeros; a play or loop without
  // a rectangle starts from it.
  Rect4 stored;
  // 0 sends the video to the screen; otherwise it is the number of the image that receives it.
  int targetImage = 0;
  gfx::Texture* targetTexture = nullptr;
};

AnimationState g_AnimationState[kSlots];
AnimationSlot g_AnimationSlot[kSlots];
// Handed out through TextureCopySuspended; AnimationUpdate does not test it itself.
bool g_SuspendTextureCopy = false;
CoreData* g_AnimationCore = nullptr;
gfx::Device* g_VideoDevice = nullptr;

// The image services, taken at PassCoreData.
gfx::BaseTexture* (*g_GetImageTexture)(int) = nullptr;
gfx::Texture* (*g_MakeImage)(int, int, int) = nullptr;
gfx::Texture* (*g_MakeImageWithUsage)(int, int, int, int) = nullptr;
int (*g_GetImageWidth)(int) = nullptr;
int (*g_GetImageHeight)(int) = nullptr;
int (*g_ImageExist)(int) = nullptr;
void (*g_DeleteImage)(int) = nullptr;
void (*g_PasteTextureToRect)(gfx::BaseTexture*, float, float, int, int, int, int) = nullptr;

bool SlotInRange(int slot) { return slot >= 1 && slot <= 32; }

// The range is tested before the number is used as an index. One error at most is raised, and
// callers return at once on false.
bool CheckOpenSlot(int slot) {
  if (!SlotInRange(slot)) {
    RunTimeError(kErrorSlot);
    return false;
  }
  if (!g_AnimationState[slot].exists) {
    RunTimeError(kErrorNotOpen);
    return false;
  }
  return true;
}

// Takes the pointer by reference and nulls it, so closing a slot twice releases nothing twice.
template <class Interface>
void ReleaseInterface(Interface*& pointer) {
  if (pointer) pointer->Release();
  pointer = nullptr;
}

// Stops the graph before taking it apart, and hides the video window and detaches it from its
// owner before releasing it. The graph goes last, after the interfaces that work on it. The flags
// in g_AnimationState are left to the caller.
void CloseSlot(int slot) {
  AnimationSlot& s = g_AnimationSlot[slot];
  if (s.control) s.control->Stop();
  if (s.videoWindow) {
    s.videoWindow->PutVisible(0);
    s.videoWindow->PutOwner(nullptr);
    if (g_AnimationCore) g_AnimationCore->VideoScreenRect = {};
  }
  ReleaseInterface(s.videoWindow);
  ReleaseInterface(s.dvdControl);
  ReleaseInterface(s.dvdInfo);
  ReleaseInterface(s.seeking);
  ReleaseInterface(s.position);
  ReleaseInterface(s.basicAudio);
  ReleaseInterface(s.events);
  ReleaseInterface(s.control);
  ReleaseInterface(s.graph);
  // The graph owned the renderer, so this pointer must not outlive the release above.
  s.renderer = nullptr;
  s.videoTexture = nullptr;
  s.targetTexture = nullptr;
}

// Overwrites the interface pointers without releasing them, so open slots have to go through
// CloseSlot first.
void ClearArrays() {
  for (int i = 0; i < kSlots; ++i) {
    g_AnimationState[i] = AnimationState{};
    g_AnimationSlot[i] = AnimationSlot{};
  }
}

// Whether this system can open a video file: it cannot, so every open fails here.
bool CanOpenAnimation() { return false; }

bool OpenSlot(int slot, const char* fileName) {
  if (!CanOpenAnimation()) return false;
  AnimationSlot& s = g_AnimationSlot[slot];
  // At most 255 characters are copied. The last byte is never written, so it keeps the zero it was
  // initialised with and ends the string.
  std::strncpy(s.fileName, fileName ? fileName : "", sizeof(s.fileName) - 1);
  s.play = s.stored = Rect4{};
  s.slotPlaying = false;
  return true;
}

void MarkOpened(int slot) {
  AnimationState& state = g_AnimationState[slot];
  state = AnimationState{};
  state.exists = true;
  // 100 stands for full volume and normal speed, the top of the range that the setters pass on.
  state.volume = state.speed = 100;
}

// Starts the slot's graph in the rectangle (stored first when `store`, else taken from the
// stored one). False without a media control.
bool StartAnimationSlot(int slot, int left, int top, int right, int bottom, bool store) {
  AnimationSlot& s = g_AnimationSlot[slot];
  // Stored before the control is checked, so the rectangle is remembered even when the start
  // fails.
  if (store) s.stored = {left, top, right, bottom};
  else {
    left = s.stored.left;
    top = s.stored.top;
    right = s.stored.right;
    bottom = s.stored.bottom;
  }
  if (!s.control) return false;
  // Right and bottom both 0 ask for the video's own size: a 320 x 240 video started at (40, 30)
  // plays in 40, 30, 360, 270.
  if (right != 0 || bottom != 0) s.play = {left, top, right, bottom};
  else s.play = {left, top, left + s.videoWidth, top + s.videoHeight};
  s.slotPlaying = true;
  // Each start plays from the beginning; carrying on from a pause is left to ApiResumeAnimation,
  // which does not come through here.
  if (s.position) s.position->PutCurrentPosition(0.0);
  s.control->Run();
  return true;
}

// To be called only after a successful start. Clearing slotLooping makes AnimationUpdate treat the
// end of the video as final.
void AfterPlayStart(int slot) {
  g_AnimationSlot[slot].slotLooping = false;
  AnimationState& state = g_AnimationState[slot];
  state.playing = true;
  state.looping = state.paused = false;
}

void AfterLoopStart(int slot) {
  g_AnimationSlot[slot].slotLooping = true;
  AnimationState& state = g_AnimationState[slot];
  state.looping = state.playing = true;
  state.paused = false;
}

void PlayWith(int slot, int left, int top, int right, int bottom, bool store) {
  if (!CheckOpenSlot(slot)) return;
  if (!StartAnimationSlot(slot, left, top, right, bottom, store)) return RunTimeError(kErrorStart);
  AfterPlayStart(slot);
}

// Unlike PlayWith, a failed start raises no error here; the flags simply stay as they were.
void LoopWith(int slot, int left, int top, int right, int bottom, bool store) {
  if (!CheckOpenSlot(slot)) return;
  if (StartAnimationSlot(slot, left, top, right, bottom, store)) AfterLoopStart(slot);
}

// The slot's video texture stretched into the target image's texture.
void CopyIntoTargetImage(AnimationSlot& s) {
  auto* target = s.targetTexture;
  auto* video = s.videoTexture;
  if (!target || !video || !g_GetImageWidth || !g_GetImageHeight) return;
  gfx::SurfaceDesc targetDesc{}, videoDesc{};
  if (gfx::Failed(target->GetLevelDesc(0, &targetDesc)) || gfx::Failed(video->GetLevelDesc(0, &videoDesc))) return;
  const int d = engine::media::BitsPerPixelOfFormat(targetDesc.format) / 8;
  const int sBytes = engine::media::BitsPerPixelOfFormat(videoDesc.format) / 8;
  const int imageWidth = g_GetImageWidth(s.targetImage), imageHeight = g_GetImageHeight(s.targetImage);
  if (imageWidth <= 0 || imageHeight <= 0 || s.videoWidth <= 0 || s.videoHeight <= 0) return;
  // The rectangle is in image pixels, while the texture behind the image may have another size.
  // With an image 100 wide in a texture 128 wide, fx is 1.28 and left 50 becomes column 64.
  const float fx = float(targetDesc.width) / float(imageWidth), fy = float(targetDesc.height) / float(imageHeight);
  const int firstRow = int(float(s.play.top) * fy), endRow = int(float(s.play.bottom) * fy);
  const int firstColumn = int(float(s.play.left) * fx), endColumn = int(float(s.play.right) * fx);
  const int rows = endRow - firstRow, columns = endColumn - firstColumn;
  if (rows <= 0 || columns <= 0) return;
  gfx::LockedRect from{}, to{};
  if (gfx::Failed(video->LockRect(0, &from, nullptr, gfx::kLockReadOnly))) return;
  if (gfx::Failed(target->LockRect(0, &to, nullptr, gfx::kLockNoSysLock))) {
    // The video texture is already locked here, so it has to be unlocked before leaving.
    video->UnlockRect(0);
    return;
  }
  // Source pixels advanced per target pixel: 320 video columns over 160 target columns give a step
  // of 2, so columns 0, 2, 4 are taken without blending.
  const float xStep = float(s.videoWidth) / float(columns), yStep = float(s.videoHeight) / float(rows);
  float rowCounter = 0;
  // The source counter advances in the loop header, so it also moves on for skipped rows. A
  // rectangle starting at row -10 therefore loses its first ten rows instead of sliding the
  // picture down.
  for (int row = firstRow; row < endRow; ++row, rowCounter += yStep) {
    // Rows and columns outside either texture are left alone.
    const int sourceRow = int(rowCounter);
    if (row < 0 || row >= int(targetDesc.height) || sourceRow >= int(videoDesc.height)) continue;
    const auto* source = static_cast<const uint8_t*>(from.bits) + size_t(sourceRow) * from.pitch;
    auto* out = static_cast<uint8_t*>(to.bits) + size_t(row) * to.pitch;
    float columnCounter = 0;
    for (int column = firstColumn; column < endColumn; ++column, columnCounter += xStep) {
      const int sourceColumn = int(columnCounter);
      if (column < 0 || column >= int(targetDesc.width) || sourceColumn >= int(videoDesc.width)) continue;
      // Copies 4 to 4, 4 to 2 and 2 to 2 bytes per pixel; with another pairing the target pixels
      // stay unchanged.
      if (d == 4 && sBytes == 4) {
        std::memcpy(out + column * 4, source + sourceColumn * 4, 4);
      } else if (d == 2 && sBytes == 4) {
        uint32_t pixel;
        std::memcpy(&pixel, source + sourceColumn * 4, 4);
        // Dividing by 8.3 brings a byte down to five bits: 255 gives 30.7, cut to 30. The lowest
        // byte lands in the lowest five bits, and 0x8000 sets the top bit whatever the source's
        // fourth byte holds. A pixel with only its third byte at 255 becomes 30 * 1024 + 0x8000 =
        // 0xF800.
        auto channel = [](uint32_t v) { return std::min<uint32_t>(uint32_t(float(v & 0xFF) / 8.3f), 31); };
        const uint16_t packed = uint16_t(channel(pixel) + channel(pixel >> 8) * 32 + channel(pixel >> 16) * 1024 + 0x8000);
        std::memcpy(out + column * 2, &packed, 2);
      } else if (d == 2 && sBytes == 2) {
        std::memcpy(out + column * 2, source + sourceColumn * 2, 2);
      }
    }
  }
  target->UnlockRect(0);
  video->UnlockRect(0);
}
}  // namespace

namespace engine::media {
platform::gfx::Device* VideoDevice() { return g_VideoDevice; }
bool TextureCopySuspended() { return g_SuspendTextureCopy; }
}  // namespace engine::media

// ---- Lifecycle -------------------------------------------------------------------------------

void AnimationConstructor(InstanceHandle) { ClearArrays(); }

// Entry 0 and closed slots are covered too, which is harmless because CloseSlot checks each
// pointer. AnimationRefreshD3D uses this as well, so the module must remain usable afterwards.
void AnimationDestructor() {
  for (int slot = 0; slot < kSlots; ++slot) {
    CloseSlot(slot);
    g_AnimationSlot[slot].fileName[0] = 0;
    g_AnimationState[slot] = AnimationState{};
  }
}

void AnimationSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }

// Also run again by AnimationRefreshD3D, because g_VideoDevice is a copy of the device pointer and
// has to be fetched anew.
void AnimationPassCoreData(CoreData* core) {
  g_AnimationCore = core;
  g_VideoDevice = ApiGetDirect3DDevice();
  g_GetImageTexture = ApiGetImageTexture;
  g_MakeImage = ApiMakeImage;
  g_MakeImageWithUsage = ApiMakeImageWithUsage;
  g_GetImageWidth = ApiGetImageWidth;
  g_GetImageHeight = ApiGetImageHeight;
  g_ImageExist = ApiImageExist;
  g_DeleteImage = ApiDeleteImage;
  g_PasteTextureToRect = ApiPasteTextureToRect;
}

// Mode 0 closes every slot; mode 1 starts with empty slots and fetches the device again. Mode 0
// has to come first, since ClearArrays drops pointers without releasing them. Videos are not
// reopened, and other modes do nothing.
void AnimationRefreshD3D(int mode) {
  if (mode == 0) {
    AnimationDestructor();
  } else if (mode == 1) {
    ClearArrays();
    AnimationPassCoreData(g_AnimationCore);
  }
}

void SuspendAnimationTextureCopy(int flag) { g_SuspendTextureCopy = flag != 0; }

void AnimationUpdate() {
  for (int slot = 0; slot < kSlots; ++slot) {
    AnimationSlot& s = g_AnimationSlot[slot];
    if (!s.control) continue;
    // With a video window the picture does not pass through the slot's texture, so there is
    // nothing to fetch.
    if (!s.videoWindow && s.renderer) s.renderer->UpdateTextureFromSample();
    if (s.slotPlaying && s.events) {
      int32_t code = 0;
      intptr_t p1 = 0, p2 = 0;
      // The timeout of 0 keeps the call from waiting, and one event at most is taken per slot in
      // each update.
      if (audio::Succeeded(s.events->GetEvent(&code, &p1, &p2, 0))) {
        // At the end of the video a looping slot is sent back to position 0, while a single play
        // only clears the flag that ApiAnimationPlaying reports.
        if (!s.slotLooping) {
          if (code == audio::kEcComplete) g_AnimationState[slot].playing = false;
        } else if (code == audio::kEcComplete) {
          if (s.position) s.position->PutCurrentPosition(0.0);
          s.events->FreeEventParams(code, p1, p2);
        }
      }
    }
    if (s.videoWindow) {
      if (!g_AnimationCore) continue;
      // Kept in display coordinates, unlike the window position below. With several windowed slots
      // the highest-numbered one is what remains here.
      g_AnimationCore->VideoScreenRect = {s.play.left, s.play.top, s.play.right, s.play.bottom};
      int clientWidth = 0, clientHeight = 0;
      platform::win::GetClientSize(g_AnimationCore->WindowHandle, &clientWidth, &clientHeight);
      // The window is placed in client pixels. A display 640 wide in a client area 1280 wide gives
      // sx = 2, so left 100 becomes 200 and a width of 320 becomes 640. A display size of 0 falls
      // back to a scale of 1 and avoids a division by zero.
      const float sx = g_AnimationCore->DisplayWidth ? float(clientWidth) / float(g_AnimationCore->DisplayWidth) : 1.0f;
      const float sy = g_AnimationCore->DisplayHeight ? float(clientHeight) / float(g_AnimationCore->DisplayHeight) : 1.0f;
      s.videoWindow->SetWindowPosition(int(float(s.play.left) * sx), int(float(s.play.top) * sy),
                                       int(float(s.play.right - s.play.left) * sx),
                                       int(float(s.play.bottom - s.play.top) * sy));
    } else if (s.targetImage) {
      CopyIntoTargetImage(s);
    } else if (g_PasteTextureToRect && s.videoTexture) {
      g_PasteTextureToRect(s.videoTexture, s.uScale, s.vScale, s.play.left, s.play.top, s.play.right, s.play.bottom);
    }
  }
}

void ApiAnimationConstructor(InstanceHandle instance) { AnimationConstructor(instance); }
void ApiAnimationDestructor() { AnimationDestructor(); }
void ApiAnimationSetErrorHandler(int* errorCode) { AnimationSetErrorHandler(errorCode); }
void ApiAnimationPassCoreData(CoreData* core) { AnimationPassCoreData(core); }
void ApiAnimationUpdate() { AnimationUpdate(); }
void ApiSuspendAnimationTextureCopy(int flag) { SuspendAnimationTextureCopy(flag); }
void ApiAnimationRefreshD3D(int mode) { AnimationRefreshD3D(mode); }

// The slots meant here are entries of the module function table, not video slots.
void FillAnimationSlots(ModuleFunctionTable& table) {
  table.g_AnimationConstructor = ApiAnimationConstructor;
  table.g_AnimationDestructor = ApiAnimationDestructor;
  table.g_AnimationSetErrorHandler = ApiAnimationSetErrorHandler;
  table.g_AnimationPassCoreData = ApiAnimationPassCoreData;
  table.g_AnimationUpdate = ApiAnimationUpdate;
  table.g_SuspendAnimationTextureCopy = ApiSuspendAnimationTextureCopy;
  table.g_AnimationRefreshD3D = ApiAnimationRefreshD3D;
}

// ---- Commands --------------------------------------------------------------------------------

void ApiLoadAnimation(const char* fileName, int slot) {
  if (!SlotInRange(slot)) return RunTimeError(kErrorSlot);
  // The old video is closed before the new one is tried, so a failed load leaves the slot closed,
  // not with its former video.
  if (g_AnimationState[slot].exists) {
    CloseSlot(slot);
    g_AnimationState[slot].exists = false;
  }
  // A writable copy, because the callbacks below receive the path as a buffer. Filling it with
  // zeros and copying one character less than its size keeps it terminated.
  char path[kRootFolderSize] = {};
  if (fileName) std::strncpy(path, fileName, sizeof(path) - 1);
  if (g_AnimationCore && g_AnimationCore->ResolveMediaPathCallback) g_AnimationCore->ResolveMediaPathCallback(path);
  if (g_AnimationCore && g_AnimationCore->DecryptMediaCallback) g_AnimationCore->DecryptMediaCallback(path);
  const bool opened = OpenSlot(slot, path);
  // Comes before the error return so that the encrypt callback follows the decrypt callback even
  // when opening failed.
  if (g_AnimationCore && g_AnimationCore->EncryptMediaCallback) g_AnimationCore->EncryptMediaCallback(path);
  if (!opened) return RunTimeError(kErrorOpen);
  MarkOpened(slot);
}

void ApiLoadDvdAnimation(int slot) {
  if (!SlotInRange(slot)) return RunTimeError(kErrorSlot);
  if (g_AnimationState[slot].exists) {
    CloseSlot(slot);
    g_AnimationState[slot].exists = false;
  }
  // A failed open raises no error here, in contrast to ApiLoadAnimation.
  if (OpenSlot(slot, nullptr)) MarkOpened(slot);
}

void ApiDeleteAnimation(int slot) {
  if (!CheckOpenSlot(slot)) return;
  CloseSlot(slot);
  g_AnimationState[slot] = AnimationState{};
}

// The zeros are ignored because `store` is false: the stored rectangle is used, and while that is
// still empty the video plays at (0, 0) in its own size.
void ApiPlayAnimation(int slot) { PlayWith(slot, 0, 0, 0, 0, false); }
// Zero for right and bottom selects the video's own size, and the position is stored for later
// plays.
void ApiPlayAnimationAt(int slot, int x, int y) { PlayWith(slot, x, y, 0, 0, true); }
void ApiPlayAnimationInRect(int slot, int left, int top, int right, int bottom) {
  PlayWith(slot, left, top, right, bottom, true);
}
void ApiPlayAnimationInRect2(int slot, int, int left, int top, int right, int bottom) {
  PlayWith(slot, left, top, right, bottom, true);
}

void ApiPlayAnimationToImage(int slot, int image, int left, int top, int right, int bottom) {
  if (!CheckOpenSlot(slot)) return;
  // One unsigned comparison covers both ends: image 0 wraps round to 4294967295 and is refused,
  // while 22000000 gives 21999999 and passes.
  if (uint32_t(image - 1) > 21999999u) return RunTimeError(kErrorImageNumber);
  AnimationSlot& s = g_AnimationSlot[slot];
  // The result is held back until the target image is set up, so error 2007 is raised only after
  // that.
  const bool started = StartAnimationSlot(slot, left, top, right, bottom, true);
  s.targetImage = image;
  if (g_ImageExist && g_ImageExist(image) &&
      (g_GetImageWidth(image) < right || g_GetImageHeight(image) < bottom))
    g_DeleteImage(image);  // too small for the rectangle: made anew below
  gfx::BaseTexture* existing = g_GetImageTexture ? g_GetImageTexture(image) : nullptr;
  // Only a plain texture may be cast to gfx::Texture; for another kind, or none, an image of right
  // x bottom is requested, large enough to hold the rectangle's far corner.
  if (existing && existing->GetType() == gfx::kRtypeTexture) s.targetTexture = static_cast<gfx::Texture*>(existing);
  else if (g_MakeImageWithUsage) s.targetTexture = g_MakeImageWithUsage(image, right, bottom, 0);
  if (!started) return RunTimeError(kErrorStart);
  AfterPlayStart(slot);
}

void ApiLoopAnimation(int slot) { LoopWith(slot, 0, 0, 0, 0, false); }
void ApiLoopAnimationInRect(int slot, int, int left, int top, int right, int bottom) {
  LoopWith(slot, left, top, right, bottom, true);
}

void ApiStopAnimation(int slot) {
  if (!CheckOpenSlot(slot)) return;
  AnimationSlot& s = g_AnimationSlot[slot];
  if (!s.control) return RunTimeError(kErrorNoControl);
  // Stops AnimationUpdate from reading this slot's events.
  s.slotPlaying = false;
  s.control->Stop();
  g_AnimationState[slot].playing = g_AnimationState[slot].looping = false;
}

void ApiPauseAnimation(int slot) {
  if (!CheckOpenSlot(slot)) return;
  AnimationSlot& s = g_AnimationSlot[slot];
  if (!s.control) return RunTimeError(kErrorNoControl);
  s.control->Pause();
  // `playing` stays set, so a paused video reports as both playing and paused.
  g_AnimationState[slot].paused = true;
}

void ApiResumeAnimation(int slot) {
  if (!CheckOpenSlot(slot)) return;
  AnimationSlot& s = g_AnimationSlot[slot];
  // Without a control this returns quietly, whereas stop and pause raise 2008.
  if (!s.control) return;
  s.control->Run();
  g_AnimationState[slot].paused = false;
}

void ApiPlaceAnimation(int slot, int left, int top, int right, int bottom) {
  if (!CheckOpenSlot(slot)) return;
  // Both rectangles change, so the new place applies to the running video and to a later play
  // without a rectangle.
  g_AnimationSlot[slot].play = g_AnimationSlot[slot].stored = {left, top, right, bottom};
}

void ApiSetAnimationVolume(int slot, int volume) {
  if (!CheckOpenSlot(slot)) return;
  // The value is kept as given and only the applied one is clamped: after setting 150 the query
  // returns 150 while 100 is in effect.
  g_AnimationState[slot].volume = volume;
  const int clamped = std::clamp(volume, 0, 100);
  // Maps 0..100 onto -10000..0, so 50 becomes -5000 and 100 becomes 0.
  if (g_AnimationSlot[slot].basicAudio) g_AnimationSlot[slot].basicAudio->PutVolume((clamped - 100) * 100);
}

void ApiSetAnimationSpeed(int slot, int speed) {
  if (!CheckOpenSlot(slot)) return;
  g_AnimationState[slot].speed = speed;
  const int clamped = std::clamp(speed, 0, 100);
  // Speed 50 gives a rate of 0.5; because of the clamp a video never runs faster than 1.0.
  if (g_AnimationSlot[slot].position) g_AnimationSlot[slot].position->PutRate(clamped / 100.0);
}

void ApiPlayDvdChapter(int slot, int title, int chapter) {
  if (!CheckOpenSlot(slot)) return;
  // Numbers outside these ranges are ignored without an error.
  if (title < 1 || title > 99 || chapter < 1 || chapter > 999) return;
  audio::DvdControl* dvd = g_AnimationSlot[slot].dvdControl;
  if (!dvd) return;
  for (int i = 0; i < 2; ++i) {
    dvd->Stop();
    dvd->PlayChapterInTitle(uint32_t(title), uint32_t(chapter), audio::kDvdCmdFlagBlock);
  }
}

int ApiGetDvdChapterCount(int slot, int title) {
  if (!SlotInRange(slot)) {
    RunTimeError(kErrorSlot);
    return 0;
  }
  // A closed slot answers -1 without raising 2004, as does an open slot without DVD information; a
  // title out of range gives 0.
  if (!g_AnimationState[slot].exists) return -1;
  if (title < 1 || title > 99) return 0;
  audio::DvdInfo* info = g_AnimationSlot[slot].dvdInfo;
  if (!info) return -1;
  uint32_t chapters = 0;
  info->GetNumberOfChapters(uint32_t(title), &chapters);
  return int(chapters);
}

// Made to be asked about closed slots, so only a bad slot number raises an error.
int ApiAnimationExist(int slot) {
  if (!SlotInRange(slot)) {
    RunTimeError(kErrorSlot);
    return 0;
  }
  return g_AnimationState[slot].exists ? 1 : 0;
}
int ApiAnimationPlaying(int slot) { return CheckOpenSlot(slot) && g_AnimationState[slot].playing ? 1 : 0; }
int ApiAnimationPaused(int slot) { return CheckOpenSlot(slot) && g_AnimationState[slot].paused ? 1 : 0; }
int ApiAnimationLooping(int slot) { return CheckOpenSlot(slot) && g_AnimationState[slot].looping ? 1 : 0; }

namespace {
// Returns a position with the size in right and bottom: a play rectangle of 40, 30, 360, 270 gives
// 40, 30, 320, 240. If right is below 1 no rectangle counts as set, and the video's own size at
// (0, 0) is returned. The four queries below rely on this form.
Rect4 PlayRectangleOf(int slot) {
  const AnimationSlot& s = g_AnimationSlot[slot];
  if (s.play.right < 1) return {0, 0, s.videoWidth, s.videoHeight};
  return {s.play.left, s.play.top, s.play.right - s.play.left, s.play.bottom - s.play.top};
}
}  // namespace
int ApiAnimationPositionX(int slot) { return CheckOpenSlot(slot) ? PlayRectangleOf(slot).left : 0; }
int ApiAnimationPositionY(int slot) { return CheckOpenSlot(slot) ? PlayRectangleOf(slot).top : 0; }
int ApiAnimationWidth(int slot) { return CheckOpenSlot(slot) ? PlayRectangleOf(slot).right : 0; }
int ApiAnimationHeight(int slot) { return CheckOpenSlot(slot) ? PlayRectangleOf(slot).bottom : 0; }
// Returns the number last set, before clamping, or 100 after opening.
int ApiGetAnimationVolume(int slot) { return CheckOpenSlot(slot) ? g_AnimationState[slot].volume : 0; }
int ApiGetAnimationSpeed(int slot) { return CheckOpenSlot(slot) ? g_AnimationState[slot].speed : 0; }
