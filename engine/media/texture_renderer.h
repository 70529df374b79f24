// The video renderer filter that draws into a texture: it accepts 24-bit RGB video, makes a
// texture of the video's size, keeps a copy of the last frame delivered on the streaming thread,
// and copies that frame upright into the texture when the sync asks.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/audio/video_types.h"

namespace platform::gfx { class Texture; }

namespace engine::media {

namespace audio = platform::audio;

class CTextureRenderer final : public audio::BaseVideoRenderer {
 public:
  CTextureRenderer(void* owner, audio::Result* result);
  ~CTextureRenderer() override;

  audio::Result CheckMediaType(const audio::MediaType* type) override;
  audio::Result SetMediaType(const audio::MediaType* type) override;
  audio::Result DoRenderSample(audio::MediaSample* sample) override;
  // Copies the last frame into the texture (nothing while copying is suspended or before the
  // first frame).
  audio::Result UpdateTextureFromSample();

  platform::gfx::Texture* Texture() const { return texture_; }
  float UScale() const { return uScale_; }
  float VScale() const { return vScale_; }
  int VideoWidth() const { return videoWidth_; }
  int VideoHeight() const { return videoHeight_; }

 private:
  int videoWidth_ = 0, videoHeight_ = 0;
  int pitch_ = 0;
  uint32_t textureFormat_ = 0;
  platform::gfx::Texture* texture_ = nullptr;
  float uScale_ = 1.0f, vScale_ = 1.0f;
  std::mutex frameLock_;  // the streaming thread writes the frame copy, the sync reads it
  std::vector<uint8_t> frame_;
};

// Bits per pixel of a Direct3D format number (0 when not listed).
int BitsPerPixelOfFormat(uint32_t format);

// The copy itself: a bottom-up RGB24 frame (`pitch` bytes a row) into `columns` x `rows` pixels
// of a top-down destination of A8R8G8B8 (21) or A1R5G5B5 (25); a smaller destination samples the
// frame with steps of video size / destination size.
void CopyFrameToPixels(const uint8_t* frame, int pitch, int videoWidth, int videoHeight, uint8_t* destination,
                       int destinationPitch, int textureWidth, int textureHeight, uint32_t format);

}  // namespace engine::media
