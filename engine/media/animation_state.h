// What the video module shares with its texture renderer (not for other modules).
#pragma once

namespace platform::gfx { class Device; }

namespace engine::media {
platform::gfx::Device* VideoDevice();  // the display's device, taken at PassCoreData
bool TextureCopySuspended();
}  // namespace engine::media
