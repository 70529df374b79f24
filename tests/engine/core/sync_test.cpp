/*
 * Drives the frame loop through recording slots and a fake camera module, and checks what one
 * SyncFrame calls and in which order. A frame goes through pacing, input, collisions, sprites, the
 * flip, the cameras and the closing collision steps; the mask, the sync switches and the display
 * state decide which of these run. The flip ends and presents the scene that the previous frame
 * left open, so several tests run one frame first and examine the second. Pacing tests rely on
 * g_Sync.LastSyncTime, which carries over from one frame to the next.
 */
#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/win/time.h"

namespace win = platform::win;

namespace {
// A camera module of four cameras, 0 to 3, that records how the loop drives it.
int g_CameraCount = 4;
// -1 means that no camera is left, or that none has been started.
int g_CurrentCamera = -1;

// Fills the slots that run once for each render pass of a camera. ObjectUpdate also records where
// it ran: "ObjectUpdate 1.0" is camera 1, pass 0. The others record just their names, in the order
// the default frame test expects.
void RecordTwelveHooks(ModuleFunctionTable& t) {
  t.g_ObjectUpdate = [] { Calls().push_back("ObjectUpdate " + std::to_string(g_CurrentCamera) + "." +
                                            std::to_string(g_CoreData.RenderPassIndex)); };
  RECORD(t, g_ObjectBeginStencil);
  RECORD(t, g_RenderBSPWorld);
  RECORD(t, g_CameraUpdate);
  RECORD(t, g_OptionalModuleUpdate);
  RECORD(t, g_UpdateMatrices);
  RECORD(t, g_ObjectDraw);
  RECORD(t, g_UpdateParticles);
  RECORD(t, g_ObjectDrawPhase3);
  RECORD(t, g_ObjectEndStencil);
  RECORD(t, g_UpdateGhostMatrices);
  RECORD(t, g_ObjectDrawPhase4);
}

// The slots that run outside the camera loop. The order of these lines is not the order of the
// calls: the media updates stand last here but come first in a frame.
void RecordFrameSlots(ModuleFunctionTable& t) {
  RECORD(t, g_InputUpdate);
  RECORD(t, g_ProcessBSPCollisionSlots);
  RECORD(t, g_CollisionAfterUpdate);
  RECORD(t, g_SaveSpriteBackground);
  RECORD(t, g_DrawAllSprites);
  RECORD(t, g_EndDisplayScene);
  RECORD(t, g_PresentFrame);
  RECORD(t, g_BeginDisplayScene);
  RECORD(t, g_RestoreSpriteBackground);
  RECORD(t, g_UpdateBSPCollisionSlots);
  RECORD(t, g_CollisionBeforeUpdate);
  RECORD(t, g_MusicUpdate);
  RECORD(t, g_SoundUpdate);
  RECORD(t, g_AnimationUpdate);
}

// Stands in for the camera module with the three calls the loop needs: start at the first camera,
// ask which one is current, and move to the next. The arguments are recorded because the mask test
// checks them.
void FakeCameras(ModuleFunctionTable& t) {
  t.g_StartCameraFrame = [](int noClear) {
    // With no cameras the loop must find -1 straight away.
    g_CurrentCamera = g_CameraCount > 0 ? 0 : -1;
    Calls().push_back("StartCameraFrame " + std::to_string(noClear));
  };
  t.g_GetRenderCameraNumber = [] { return g_CurrentCamera; };
  t.g_RenderNextCamera = [](int setUp) {
    Calls().push_back("RenderNextCamera " + std::to_string(setUp));
    // Returns 1 when there is nothing further, 0 when another camera follows. With four cameras,
    // the call made at camera 3 finds 3 + 1 >= 4, sets -1 and returns 1.
    if (g_CurrentCamera + 1 >= g_CameraCount) {
      g_CurrentCamera = -1;
      return 1;
    }
    ++g_CurrentCamera;
    return 0;
  };
}

class SyncTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // These are globals that outlive a test, and some tests lower the count to 1 or 2.
    g_CameraCount = 4;
    g_CurrentCamera = -1;
    // No window is created here, so the flags that a start would set are set by hand. Without
    // g_DisplayReady a frame would do no more than input and pacing.
    g_DisplayReady = true;
    g_DisplayStarted = true;
  }
  // Keeps the calls that begin with the prefix, in order. rfind with position 0 can match at the
  // start of the string alone.
  std::vector<std::string> Only(const std::string& prefix) {
    std::vector<std::string> kept;
    for (const std::string& call : Calls())
      if (call.rfind(prefix, 0) == 0) kept.push_back(call);
    return kept;
  }
  // Counts exact names, so a call recorded with an argument needs it in the name, as in
  // "ScreenQuad 0".
  int Count(const std::string& name) {
    int n = 0;
    for (const std::string& call : Calls()) n += call == name;
    return n;
  }
};
}  // namespace

TEST_F(SyncTest, RatesSetTheInterval) {
  struct Case { int rate; uint32_t interval, gap; };
  // A positive rate gives 900 / rate in whole milliseconds: 60 gives 15, 7 gives 128 and 1000
  // rounds down to 0. A negative rate sets no interval but a minimum gap of its absolute value, so
  // -20 gives 20.
  for (const Case& c : {Case{60, 15, 0}, Case{1000, 0, 0}, Case{-20, 0, 20}, Case{0, 0, 0},
                        Case{7, 128, 0}}) {
    // Leaves an interval of 900 / 99 = 9 behind, so a rate that should set 0 cannot pass merely
    // because the interval was 0 already.
    SyncRate(99);
    SyncRate(c.rate);
    EXPECT_EQ(g_Sync.FrameInterval, c.interval) << c.rate;
    EXPECT_EQ(g_Sync.MinimumSyncGap, c.gap) << c.rate;
  }
}

TEST_F(SyncTest, ADefaultFrameRunsEverySlotInOrder) {
  RecordFrameSlots(g_ModuleFunctionTable);
  RecordTwelveHooks(g_ModuleFunctionTable);
  FakeCameras(g_ModuleFunctionTable);
  // One camera keeps the list to a single run of the twelve hooks.
  g_CameraCount = 1;
  SyncFrame(0);
  const std::vector<std::string> hooks = {
      "ObjectUpdate 0.0", "ObjectBeginStencil", "RenderBSPWorld", "CameraUpdate",
      "OptionalModuleUpdate", "UpdateMatrices", "ObjectDraw", "UpdateParticles",
      "ObjectDrawPhase3", "ObjectEndStencil", "UpdateGhostMatrices", "ObjectDrawPhase4"};
  std::vector<std::string> expected = {
      "MusicUpdate", "SoundUpdate", "AnimationUpdate", "InputUpdate", "ProcessBSPCollisionSlots",
      "CollisionAfterUpdate", "SaveSpriteBackground", "DrawAllSprites",
      // present first: the very first flip only begins a scene
      "BeginDisplayScene", "RestoreSpriteBackground", "StartCameraFrame 0"};
  expected.insert(expected.end(), hooks.begin(), hooks.end());
  // The argument is 1 although there is no camera 1: it comes from the mask, which is full by
  // default, and not from the number of cameras.
  expected.insert(expected.end(), {"RenderNextCamera 1", "UpdateBSPCollisionSlots",
                                   "CollisionBeforeUpdate"});
  EXPECT_EQ(Calls(), expected);
  // The scene stays open after the frame; this is what makes the next flip end and present it.
  EXPECT_TRUE(g_Sync.SceneOpen);

  // The next frame ends and presents the previous scene before drawing the new one.
  Calls().clear();
  SyncFrame(0);
  // Entries 0 to 7 are the three media updates, input, the two collision calls and the two sprite
  // calls. The flip therefore starts at index 8, and 8 up to but not including 13 covers it and
  // the camera start.
  EXPECT_EQ(std::vector<std::string>(Calls().begin() + 8, Calls().begin() + 13),
            (std::vector<std::string>{"EndDisplayScene", "PresentFrame", "BeginDisplayScene",
                                      "RestoreSpriteBackground", "StartCameraFrame 0"}));
}

TEST_F(SyncTest, PresentAtTheEndAndSpritesLast) {
  RecordFrameSlots(g_ModuleFunctionTable);
  PresentAtSyncEnd();
  DrawSpritesLast();
  // Two frames are needed, since the first flip has no scene to end. The argument 1 leaves out the
  // media updates, so each list starts with input.
  SyncFrame(1);
  SyncFrame(1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "InputUpdate", "ProcessBSPCollisionSlots", "CollisionAfterUpdate",
                         "SaveSpriteBackground", "DrawAllSprites", "BeginDisplayScene",
                         "RestoreSpriteBackground", "UpdateBSPCollisionSlots",
                         "CollisionBeforeUpdate",
                         "InputUpdate", "ProcessBSPCollisionSlots", "CollisionAfterUpdate",
                         "SaveSpriteBackground", "DrawAllSprites", "EndDisplayScene",
                         "PresentFrame", "BeginDisplayScene", "RestoreSpriteBackground",
                         "UpdateBSPCollisionSlots", "CollisionBeforeUpdate"}));
  // After SyncOn the present switch is off until a sync has run its frame.
  Calls().clear();
  SyncOn();
  SyncFrame(1);
  // The flip still ends the scene; just the presenting is held back.
  EXPECT_EQ(Count("EndDisplayScene"), 1);
  EXPECT_EQ(Count("PresentFrame"), 0);
  FastSync();
  EXPECT_TRUE(g_Sync.PresentEnabled);
}

TEST_F(SyncTest, MediaUpdatesOnlyWithoutAnInterval) {
  RecordFrameSlots(g_ModuleFunctionTable);
  // Argument 0 with no interval set is the case in which the frame itself updates the media.
  SyncFrame(0);
  EXPECT_EQ(Count("MusicUpdate"), 1);
  Calls().clear();
  SyncFrame(1);
  EXPECT_EQ(Count("MusicUpdate"), 0);
  Calls().clear();
  SyncRate(900);  // 1 ms: waits (pumping), no media updates
  SyncFrame(0);
  EXPECT_EQ(Count("MusicUpdate"), 0);
  EXPECT_EQ(Count("InputUpdate"), 1);
  Calls().clear();
  Sync();  // Sync itself updates the media after the frame
  EXPECT_EQ(Only("Music"), (std::vector<std::string>{"MusicUpdate"}));
}

TEST_F(SyncTest, SkippedAndQuitFrames) {
  RecordFrameSlots(g_ModuleFunctionTable);
  // Gaps far longer than a loaded machine can stall between two calls: nothing hangs on timing.
  SyncRate(-60000);
  SyncFrame(0);
  Calls().clear();
  SyncFrame(0);  // within a minute of the last: skipped
  EXPECT_TRUE(Calls().empty());

  // 900 / 1 gives the longest interval a positive rate can have.
  SyncRate(1);  // 900 ms between frames
  SyncFrame(1);
  Calls().clear();
  win::PostQuitMessage(0);
  // Stamping the time now leaves the full 900 ms to wait, so the frame has to enter the wait and
  // meet the quit message there.
  g_Sync.LastSyncTime = win::TimeGetTime();
  SyncFrame(0);  // the wait sees the quit message and the frame ends
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(g_Sync.QuitMessageSeen);
  // A message is left waiting on purpose. Once the quit has been seen, both calls below return 1.
  win::PostMessage(nullptr, win::kWmUser, 0, 0);
  EXPECT_EQ(PumpMessages(), 1);  // at once, without pumping
  EXPECT_EQ(ProcessMessages(), 1);
}

TEST_F(SyncTest, UndrawnFramesAndTheCameraMask) {
  RecordFrameSlots(g_ModuleFunctionTable);
  RecordTwelveHooks(g_ModuleFunctionTable);
  FakeCameras(g_ModuleFunctionTable);
  struct Case {
    // Bit n stands for camera n. Bit 0 also decides whether the frame flips and runs the collision
    // and sprite work around the cameras.
    uint32_t mask;
    std::vector<std::string> cameraCalls;  // what the camera loop did
    bool flipped;
  };
  // The argument of RenderNextCamera is the mask bit of the camera after the current one. Mask 3
  // draws cameras 0 and 1: the step from 0 to 1 passes 1, and the steps towards 2, 3 and 4 pass 0.
  // Mask 0xFFFFFFFE leaves out camera 0, so StartCameraFrame gets 1 for no clearing, and the last
  // step passes 1 because bit 4 is set. Undrawn cameras are still stepped through, so the loop
  // reaches its end.
  const Case cases[] = {
      {0x00000003, {"StartCameraFrame 0", "ObjectUpdate 0.0", "RenderNextCamera 1",
                    "ObjectUpdate 1.0", "RenderNextCamera 0", "RenderNextCamera 0",
                    "RenderNextCamera 0"}, true},
      {0xFFFFFFFE, {"StartCameraFrame 1", "RenderNextCamera 1", "ObjectUpdate 1.0",
                    "RenderNextCamera 1", "ObjectUpdate 2.0", "RenderNextCamera 1",
                    "ObjectUpdate 3.0", "RenderNextCamera 1"}, false},
      {0x00000000, {"StartCameraFrame 1", "RenderNextCamera 0", "RenderNextCamera 0",
                    "RenderNextCamera 0", "RenderNextCamera 0"}, false},
  };
  for (const Case& c : cases) {
    // Each mask starts from a fresh core, so that an open scene or an earlier mask cannot affect
    // it. The ready flag and the slots have to be set again after the reset.
    ResetCore();
    g_DisplayReady = true;
    RecordFrameSlots(g_ModuleFunctionTable);
    RecordTwelveHooks(g_ModuleFunctionTable);
    FakeCameras(g_ModuleFunctionTable);
    SetSyncMask(c.mask);
    SyncFrame(1);
    // Keeps the camera steps and the first hook of each pass; the other hooks would only lengthen
    // the expected lists.
    std::vector<std::string> loop;
    for (const std::string& call : Calls())
      if (call.rfind("StartCamera", 0) == 0 || call.rfind("RenderNext", 0) == 0 ||
          call.rfind("ObjectUpdate", 0) == 0)
        loop.push_back(call);
    EXPECT_EQ(loop, c.cameraCalls) << std::hex << c.mask;
    EXPECT_EQ(Count("BeginDisplayScene"), c.flipped ? 1 : 0) << std::hex << c.mask;
    // One call from each part of the surrounding work: 3 means each ran once, 0 that the whole of
    // it was left out.
    const int prePost = Count("ProcessBSPCollisionSlots") + Count("DrawAllSprites") +
                        Count("CollisionBeforeUpdate");
    EXPECT_EQ(prePost, c.flipped ? 3 : 0) << std::hex << c.mask;
  }
}

TEST_F(SyncTest, TwoRenderPassesPerCamera) {
  RecordTwelveHooks(g_ModuleFunctionTable);
  FakeCameras(g_ModuleFunctionTable);
  g_CameraCount = 2;
  g_CoreData.RenderPassCount = 2;
  // A stale value, which the frame has to set back to 0.
  g_CoreData.PolygonsDrawn = 99;
  SyncFrame(1);
  // The passes run inside the camera loop: both passes of camera 0 come before camera 1. Two
  // cameras with two passes each make four runs of the hooks.
  EXPECT_EQ(Only("ObjectUpdate"), (std::vector<std::string>{"ObjectUpdate 0.0", "ObjectUpdate 0.1",
                                                            "ObjectUpdate 1.0", "ObjectUpdate 1.1"}));
  EXPECT_EQ(Count("ObjectDrawPhase4"), 4);
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 0);  // counters start afresh each frame
}

TEST_F(SyncTest, BeforeTheWindowIsShownOnlyInputAndPacingRun) {
  RecordFrameSlots(g_ModuleFunctionTable);
  FakeCameras(g_ModuleFunctionTable);
  g_DisplayReady = false;
  // Zero makes the stamp visible: a frame that draws nothing must still record its time, or pacing
  // would have no starting point.
  g_Sync.LastSyncTime = 0;
  SyncFrame(1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"InputUpdate"}));
  EXPECT_NE(g_Sync.LastSyncTime, 0u);
}

TEST_F(SyncTest, TenFramesAtRate60TakeAtLeast150Milliseconds) {
  // The interval is 900 / 60 = 15 ms, and ten of them make the 150 ms expected below.
  SyncRate(60);
  SyncFrame(0);
  // Frames are paced from the time each one started, not from when the last one returned.
  const uint32_t start = g_Sync.LastSyncTime;
  for (int i = 0; i < 10; ++i) SyncFrame(0);
  EXPECT_GE(win::TimeGetTime() - start, 150u);
}

TEST_F(SyncTest, ScreenQuadRunsBeforeTheSceneEnds) {
  RecordFrameSlots(g_ModuleFunctionTable);
  // Returning 1 for mode 0 is what leads on to the render target call and the mode 1 call.
  g_ModuleFunctionTable.g_ObjectScreenQuadHook = [](int mode) {
    Calls().push_back("ScreenQuad " + std::to_string(mode));
    return 1;
  };
  g_ModuleFunctionTable.g_SetCameraRenderTarget = [](int mode) {
    Calls().push_back("SetCameraRenderTarget " + std::to_string(mode));
  };
  SyncFrame(1);
  Calls().clear();
  SyncFrame(1);
  // Argument 1 leaves out the media, so five calls come first: input, two for collisions and two
  // for sprites. The screen quad therefore starts at index 5.
  EXPECT_EQ(std::vector<std::string>(Calls().begin() + 5, Calls().begin() + 10),
            (std::vector<std::string>{"ScreenQuad 0", "SetCameraRenderTarget 0", "ScreenQuad 1",
                                      "EndDisplayScene", "PresentFrame"}));
  Calls().clear();
  DisableScreenQuad();
  SyncFrame(1);
  EXPECT_EQ(Count("ScreenQuad 0"), 0);
}
