// The engine, started by the first test that needs it (EngineTest), is shut down at the end of
// the test program, so that every grid, particle system and image left behind is freed with it.
#include <gtest/gtest.h>

#include "engine/core/core.h"
#include "engine/core/core_data.h"
#include "engine/core/startup/kit.h"
#include "platform/win/window.h"

namespace {

class EngineEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    platform::win::Window* window = g_CoreData.WindowHandle;
    if (!window) return;
    ShutdownCore();
    platform::win::DestroyWindow(window);
  }
};

const ::testing::Environment* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace
