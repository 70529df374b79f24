// Starts the engine as the demonstration does, then does what its one argument names, writing a
// line on the output for every step it has come through:
//   window-gone  frames until another client destroys the window, then a display change, and
//                frames, an object, an image and text after it, and a second change
//   huge-window  window sizes and positions past what the display carries, with frames between,
//                and the display changed to a bad size (1,000,000 x -5)
//   holding      makes one of each kind of resource and returns while it holds them all, as a
//                game that ends without deleting anything
// Each returns from the game's routine, so the program exits normally when nothing went wrong.
#include <climits>
#include <cstdio>
#include <string>

#include "engine/core/core.h"
#include "engine/core/startup/kit.h"
#include "engine/display/display_commands.h"
#include "engine/display/display_module.h"
#include "engine/image2d/bitmap_api.h"
#include "engine/image2d/image_api.h"
#include "engine/image2d/sprite_api.h"
#include "engine/input/input_module.h"
#include "engine/objects/object_api.h"
#include "engine/scene/camera_api.h"
#include "engine/scene/light_api.h"
#include "engine/scene/maths3d_api.h"
#include "engine/services/memory_block_api.h"
#include "engine/terrain/matrix_api.h"
#include "engine/terrain/particles_api.h"
#include "engine/text/text_module.h"
#include "platform/win/window.h"

namespace {
std::string g_Scenario;

void Step(const char* what) {
  std::printf("%s error %d\n", what, g_KitErrorCode);
  std::fflush(stdout);
  g_KitErrorCode = 0;
}

void Frames(int count) {
  for (int i = 0; i < count; ++i) ApiSync();
}

void WindowGone() {
  Step("started");
  while (LoopKit()) ApiSync();
  Step("window gone");
  ApiSetDisplaySize(800, 600, 32);
  Step("display change");
  Frames(3);
  Step("frames");
  ApiCreateCubeObject(1, 10.0f);
  ApiMakeImage(1, 64, 64);
  Step("object and image");
  ApiTextAt(10, 10, "after the window");
  ApiCls();
  ApiPrintTextLine("printed");
  Frames(3);
  Step("text and frames");
  ApiSetDisplaySize(1024, 768, 32);
  Step("second display change");
  ApiCreateCubeObject(2, 5.0f);
  Frames(2);
  Step("done");
}

void HugeWindow() {
  struct Size { int width, height; };
  for (const Size size : {Size{65536, 480}, Size{1, 2000000000}, Size{INT_MAX, INT_MAX},
                          Size{-5, INT_MIN}}) {
    ApiSetWindowSize(size.width, size.height);
    ApiPositionMouse(2000000000, 1);  // far past the window, which may be far wider than the display
    Frames(2);
    int width = 0, height = 0;
    platform::win::GetClientSize(g_CoreDataPointer->WindowHandle, &width, &height);
    std::printf("window %d x %d: ", width, height);
    Step("sized");
  }
  ApiSetWindowPosition(INT_MAX, INT_MIN);
  ApiPositionMouse(2000000000, 1);
  Frames(2);
  Step("placed");
  ApiHideWindow();
  ApiSetWindowSize(1000000, INT_MAX);
  ApiSetDisplaySizeVSync(1000000, -5, -5, 2);
  Step("display change");
  Frames(2);
  ApiSetTextCursor(INT_MAX, INT_MAX);
  ApiPrintTextInline("at the end");
  ApiPrintTextLine("of the line");
  Frames(2);
  Step("done");
}

void Holding() {
  // Two of each, so that no module's current record is the only one it holds.
  for (int n = 1; n <= 2; ++n) {
    ApiMakeBitmap(n, 64, 32);
    ApiMakeImage(n, 16, 16);
    ApiSprite(n, 10 * n, 10, 1);
    ApiMakeTerrainMatrix(n, 100.0f, 100.0f, 8, 8);
    ApiMakeParticles(n, 1, 50, 2.0f);
    ApiCreateCubeObject(n, 10.0f);
    ApiMakeCamera(n);
    ApiMakeLight(n);
    ApiMakeVector3(n);
    ApiMakeMemoryBlock(n, 64);
  }
  Frames(3);
  Step("holding");
}

void RunScenario() {
  if (g_Scenario == "window-gone") WindowGone();
  else if (g_Scenario == "huge-window") HugeWindow();
  else if (g_Scenario == "holding") Holding();
}
}  // namespace

int main(int argc, char** argv) {
  g_Scenario = argc > 1 ? argv[1] : "";
  static char commandLine[] = "";
  return WinMain(nullptr, nullptr, commandLine, 1, RunScenario);
}
