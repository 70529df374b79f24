// The frame sync: paces frames against the millisecond timer, lets the modules do their
// per-frame work in a fixed order through the module function table, runs the camera loop
// (every camera, every render pass, twelve drawing hooks) and ends, presents and begins scenes.
// The core holds no drawing code: every step is a slot call into a module.
#include "engine/core/core.h"
#include "engine/core/core_state.h"
#include "engine/core/module_entries.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

namespace win = platform::win;

SyncState g_Sync;

namespace {
template <class Slot, class... Args>
void Call(Slot slot, Args... args) {
  if (slot) slot(args...);
}

bool MaskBit(uint32_t bit) { return (g_Sync.SyncMask >> (bit % 32)) & 1u; }

// Ends the open scene (after the screen-quad effect) and presents it, then begins the next.
// With the present-first default the very first flip only begins a scene.
void Flip() {
  const ModuleFunctionTable& t = g_ModuleFunctionTable;
  if (g_Sync.SceneOpen) {
    if (g_Sync.ScreenQuadEnabled && t.g_ObjectScreenQuadHook && t.g_ObjectScreenQuadHook(0) == 1) {
      Call(t.g_SetCameraRenderTarget, 0);
      t.g_ObjectScreenQuadHook(1);
    }
    Call(t.g_EndDisplayScene);
    if (g_Sync.PresentEnabled) Call(t.g_PresentFrame);
  }
  g_Sync.SceneOpen = true;
  Call(t.g_BeginDisplayScene);
  Call(t.g_RestoreSpriteBackground);
}

// The twelve drawing hooks of one render pass, in order.
void RunRenderPass() {
  const ModuleFunctionTable& t = g_ModuleFunctionTable;
  Call(t.g_ObjectUpdate);
  Call(t.g_ObjectBeginStencil);
  Call(t.g_RenderBSPWorld);
  Call(t.g_CameraUpdate);
  Call(t.g_OptionalModuleUpdate);
  Call(t.g_UpdateMatrices);
  Call(t.g_ObjectDraw);
  Call(t.g_UpdateParticles);
  Call(t.g_ObjectDrawPhase3);
  Call(t.g_ObjectEndStencil);
  Call(t.g_UpdateGhostMatrices);
  Call(t.g_ObjectDrawPhase4);
}

void RunCameraLoop(bool drawn) {
  const ModuleFunctionTable& t = g_ModuleFunctionTable;
  CoreData& core = g_CoreData;
  core.PolygonsDrawn = 0;
  core.MeshesDrawn = 0;
  t.g_StartCameraFrame(drawn ? 0 : 1);
  for (;;) {
    int draw = 1;
    const int camera = t.g_GetRenderCameraNumber ? t.g_GetRenderCameraNumber() : -1;
    int next = camera + 1;
    if (next <= 32) {
      if (!MaskBit(static_cast<uint32_t>(camera > 0 ? camera : 0))) next = 0;  // not rendered
      if (!MaskBit(static_cast<uint32_t>(camera + 1))) draw = 0;  // the next is set up undrawn
    }
    if (next > 0) {
      for (core.RenderPassIndex = 0;
           static_cast<unsigned>(core.RenderPassIndex) < static_cast<unsigned>(core.RenderPassCount);
           ++core.RenderPassIndex)
        RunRenderPass();
    }
    // Without a camera module to move on, the loop has run its one pass.
    if (!t.g_RenderNextCamera || t.g_RenderNextCamera(draw) != 0) break;
  }
  if (g_Sync.PostCameraTarget) Call(t.g_SetCameraRenderTarget, 1);
}
}  // namespace

int PumpMessages() {
  if (g_Sync.QuitMessageSeen) return 1;
  win::Message message;
  while (win::PeekMessage(&message, nullptr, 0, 0, win::kPmRemove)) {
    if (message.message == win::kWmQuit) {
      g_Sync.QuitMessageSeen = true;
      return 1;
    }
    win::TranslateMessage(&message);
    win::DispatchMessage(&message);
  }
  if (g_Sync.SleepAfterPump) win::Sleep(1);
  return 0;
}

void UpdateMediaModules() {
  const ModuleFunctionTable& t = g_ModuleFunctionTable;
  Call(t.g_MusicUpdate);
  Call(t.g_SoundUpdate);
  Call(t.g_AnimationUpdate);
}

void SyncFrame(int force) {
  const ModuleFunctionTable& t = g_ModuleFunctionTable;
  if (g_Sync.SyncSuspended) return;
  if (force == 0) {
    if (g_Sync.MinimumSyncGap > 0 &&
        static_cast<uint32_t>(win::TimeGetTime() - g_Sync.LastSyncTime) < g_Sync.MinimumSyncGap)
      return;  // too soon: this frame is skipped
    if (g_Sync.FrameInterval > 0) {
      while (static_cast<uint32_t>(win::TimeGetTime() - g_Sync.LastSyncTime) <
             g_Sync.FrameInterval) {
        if (PumpMessages() == 1) return;
      }
    } else {
      UpdateMediaModules();
    }
  }
  Call(t.g_InputUpdate);
  g_Sync.LastSyncTime = win::TimeGetTime();
  if (!g_DisplayReady) return;

  const bool drawn = MaskBit(0);
  if (drawn) {
    Call(t.g_ProcessBSPCollisionSlots);
    Call(t.g_CollisionAfterUpdate);
    Call(t.g_SaveSpriteBackground);
    if (!g_Sync.SpritesLast) Call(t.g_DrawAllSprites);
    if (g_Sync.PresentFirst) Flip();
    if (g_Sync.SpritesLast) Call(t.g_DrawAllSprites);
  }
  if (t.g_StartCameraFrame) RunCameraLoop(drawn);
  if (!drawn) return;
  if (!g_Sync.PresentFirst) Flip();
  Call(t.g_UpdateBSPCollisionSlots);
  Call(t.g_CollisionBeforeUpdate);
}

void Sync() {
  SyncFrame(0);
  PumpMessages();
  UpdateMediaModules();
  g_Sync.PresentEnabled = true;
}

void FastSync() {
  SyncFrame(1);
  g_Sync.PresentEnabled = true;
}

void FastSyncWithMedia(int withMedia) {
  SyncFrame(1);
  if (withMedia == 1) UpdateMediaModules();
  g_Sync.PresentEnabled = true;
}

void SyncOn() {
  g_Sync.AutoSync = false;
  g_Sync.SleepAfterPump = false;
  g_Sync.PresentEnabled = false;
}

void SyncOff() {
  g_Sync.AutoSync = true;
  g_Sync.SleepAfterPump = true;
  g_Sync.PresentEnabled = true;
}

// 900, not 1000: a rate of 60 gives 15 ms frames (about 66 a second), as programs expect.
void SyncRate(int rate) {
  if (rate > 0) {
    g_Sync.FrameInterval = static_cast<uint32_t>(900 / rate);
    g_Sync.MinimumSyncGap = 0;
  } else if (rate < 0) {
    g_Sync.FrameInterval = 0;
    g_Sync.MinimumSyncGap = static_cast<uint32_t>(-static_cast<int64_t>(rate));
  } else {
    g_Sync.FrameInterval = 0;
    g_Sync.MinimumSyncGap = 0;
  }
}

void SetSyncMask(uint32_t mask) { g_Sync.SyncMask = mask; }
void PresentAtSyncStart() { g_Sync.PresentFirst = true; }
void PresentAtSyncEnd() { g_Sync.PresentFirst = false; }
void DrawSpritesLast() { g_Sync.SpritesLast = true; }
void DrawSpritesFirst() { g_Sync.SpritesLast = false; }
void SetPostCameraTargetOn() { g_Sync.PostCameraTarget = true; }
void SetPostCameraTargetOff() { g_Sync.PostCameraTarget = false; }
void EnableScreenQuad() { g_Sync.ScreenQuadEnabled = true; }
void DisableScreenQuad() { g_Sync.ScreenQuadEnabled = false; }

void RunScreenQuadPass() {
  const ModuleFunctionTable& t = g_ModuleFunctionTable;
  if (t.g_ObjectScreenQuadHook && t.g_ObjectScreenQuadHook(0) == 1) {
    Call(t.g_SetCameraRenderTarget, 0);
    t.g_ObjectScreenQuadHook(1);
  }
}

void ResumeSync() { g_Sync.SyncSuspended = false; }
void ClearSyncFlag() {}
void SetSleepAfterPump(int sleep) { g_Sync.SleepAfterPump = sleep == 1; }

void AutoSync() {
  if (g_Sync.AutoSync) SyncFrame(0);
}

int ProcessMessages() {
  const int quit = PumpMessages();
  if (g_DisplayStarted) AutoSync();
  return quit;
}

void ApiSync() { Sync(); }
void ApiFastSync() { FastSync(); }
void ApiSyncOn() { SyncOn(); }
void ApiSyncOff() { SyncOff(); }
void ApiSyncRate(int rate) { SyncRate(rate); }
void ApiSetSyncMask(uint32_t mask) { SetSyncMask(mask); }
void ApiPresentAtSyncStart() { PresentAtSyncStart(); }
void ApiPresentAtSyncEnd() { PresentAtSyncEnd(); }
void ApiDrawSpritesLast() { DrawSpritesLast(); }
void ApiDrawSpritesFirst() { DrawSpritesFirst(); }
void ApiSetPostCameraTargetOn() { SetPostCameraTargetOn(); }
void ApiSetPostCameraTargetOff() { SetPostCameraTargetOff(); }
void ApiEnableScreenQuad() { EnableScreenQuad(); }
void ApiDisableScreenQuad() { DisableScreenQuad(); }
void ApiRunScreenQuadPass() { RunScreenQuadPass(); }
void ApiResumeSync() { ResumeSync(); }
void ApiClearSyncFlag() { ClearSyncFlag(); }
