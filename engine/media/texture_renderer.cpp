// The texture renderer: media types, frame delivery and the upright copy into the texture.
#include "engine/media/texture_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/media/animation_state.h"
#include "platform/gfx/device.h"
#include "platform/gfxutil/texture_io.h"

namespace engine::media {
namespace gfx = platform::gfx;

namespace {
// Receives decoded 24-bit video frames and puts the latest one into a texture. SetMediaType
// creates the texture and fixes the row pitch, DoRenderSample copies each sample into frame_, and
// UpdateTextureFromSample later locks the texture and has CopyFrameToPixels convert and flip that
// copy. Delivery and update may run on different threads, so frameLock_ guards the frame, its
// sizes and the texture swap. Nothing is drawn until a type has been set and a sample has arrived.
constexpr audio::Guid kTextureRendererClass{0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};
// Keeps the int arithmetic in range: the widest row is 49152 bytes, and 16384 such rows still fit
// in an int.
constexpr int kLargestVideoSide = 16384;

// Returns null when the format block is absent or too short to hold the header. The result points
// into the caller's media type and lives no longer than it.
const audio::VideoInfoHeader* VideoInfo(const audio::MediaType* type) {
  if (!type || !type->format || type->formatBytes < sizeof(audio::VideoInfoHeader)) return nullptr;
  return reinterpret_cast<const audio::VideoInfoHeader*>(type->format);
}
}  // namespace

// The two formats CopyFrameToPixels writes, 21 and 25, give 32 and 16.
int BitsPerPixelOfFormat(uint32_t format) {
  switch (format) {
    case 20: return 24;
    case 21: case 22: case 31: case 34: return 32;
    case 23: case 24: case 25: case 26: case 29: case 30: case 51: return 16;
    case 27: case 28: case 40: case 41: case 50: case 52: return 8;
    default: return 0;
  }
}

CTextureRenderer::CTextureRenderer(void*, audio::Result* result)
    : BaseVideoRenderer(kTextureRendererClass, result) {}

// The renderer owns the texture. Texture() hands out the pointer without adding a reference, so it
// is invalid after this or after the next SetMediaType.
CTextureRenderer::~CTextureRenderer() {
  if (texture_) texture_->Release();
}

audio::Result CTextureRenderer::CheckMediaType(const audio::MediaType* type) {
  if (!type || type->formatType != audio::kFormatVideoInfo) return audio::kInvalidArg;
  if (type->majorType != audio::kMediaTypeVideo || type->subType != audio::kMediaSubtypeRgb24) return audio::kFail;
  return audio::kOk;
}

audio::Result CTextureRenderer::SetMediaType(const audio::MediaType* type) {
  const audio::VideoInfoHeader* info = VideoInfo(type);
  if (!info) return audio::kInvalidArg;
  const int width = info->header.width, height = std::abs(info->header.height);
  // The size and device checks come before any member changes, so a type refused here leaves the
  // current texture and frame in use.
  if (width <= 0 || height <= 0 || width > kLargestVideoSide || height > kLargestVideoSide) return audio::kInvalidArg;
  gfx::Device* device = VideoDevice();
  if (!device) return audio::kNotInitialized;

  std::lock_guard<std::mutex> hold(frameLock_);
  if (texture_) texture_->Release();
  // Cleared at once, so the released texture cannot be released again or drawn into if the
  // creation below fails.
  texture_ = nullptr;
  frame_.clear();  // a new size starts with a new frame copy
  videoWidth_ = width;
  videoHeight_ = height;
  // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and a pitch of 16, while 4
  // pixels need exactly 12.
  pitch_ = (width * 3 + 3) & ~3;
  gfx::Result result = platform::gfxutil::CreateTexture(device, uint32_t(width), uint32_t(height), 1, 0,
                                                        gfx::kFmtA8R8G8B8, gfx::kPoolManaged, &texture_);
  if (gfx::Failed(result)) return result;
  // The texture may differ from the size and format asked for, so both are read back. A 640-pixel
  // video in a 1024-pixel texture gives a uScale_ of 0.625; a smaller texture is filled
  // completely, hence the cap at 1.
  gfx::SurfaceDesc desc{};
  result = texture_->GetLevelDesc(0, &desc);
  if (gfx::Failed(result)) return result;
  textureFormat_ = desc.format;
  uScale_ = std::min(1.0f, float(width) / float(desc.width));
  vScale_ = std::min(1.0f, float(height) / float(desc.height));
  return textureFormat_ == gfx::kFmtA8R8G8B8 || textureFormat_ == gfx::kFmtA1R5G5B5 ? audio::kOk
                                                                                  : int32_t(0x8004022Au);
}

audio::Result CTextureRenderer::DoRenderSample(audio::MediaSample* sample) {
  if (!sample) return audio::kPointer;
  uint8_t* data = nullptr;
  sample->GetPointer(&data);
  std::lock_guard<std::mutex> hold(frameLock_);
  const size_t frameSize = size_t(pitch_) * size_t(videoHeight_);
  // Allocated with the first sample after a type change, which also tells UpdateTextureFromSample
  // that there is something to show. A sample shorter than the frame overwrites only the front
  // part.
  if (frame_.empty()) frame_.assign(frameSize, 0);
  if (data) {  // never more than the sample holds
    const size_t length = size_t(std::max(sample->GetActualDataLength(), 0));
    std::memcpy(frame_.data(), data, std::min(frameSize, length));
  }
  return audio::kOk;
}

void CopyFrameToPixels(const uint8_t* frame, int pitch, int videoWidth, int videoHeight, uint8_t* destination,
                       int destinationPitch, int textureWidth, int textureHeight, uint32_t format) {
  if (format != gfx::kFmtA8R8G8B8 && format != gfx::kFmtA1R5G5B5) return;
  // A larger texture keeps its remaining pixels untouched. A smaller one skips source pixels: 1024
  // video columns in 512 texture columns give a step of 2, so columns 0, 2, 4 and so on are taken.
  const int columns = std::min(textureWidth, videoWidth), rows = std::min(textureHeight, videoHeight);
  if (columns <= 0 || rows <= 0) return;
  // Steps are 1 when the texture holds the whole video.
  const float xStep = float(videoWidth) / float(columns), yStep = float(videoHeight) / float(rows);
  const uint8_t* lastRow = frame + size_t(videoHeight - 1) * pitch;  // DIB rows run bottom-up
  for (int r = 0; r < rows; ++r) {
    const int sourceRow = std::min(int(float(r) * yStep), videoHeight - 1);
    const uint8_t* source = lastRow - size_t(sourceRow) * pitch;
    uint8_t* out = destination + size_t(r) * destinationPitch;
    for (int c = 0; c < columns; ++c) {
      const int sourceColumn = std::min(int(float(c) * xStep), videoWidth - 1);
      const uint8_t* bgr = source + sourceColumn * 3;
      if (format == gfx::kFmtA8R8G8B8) {
        out[c * 4 + 0] = bgr[0];
        out[c * 4 + 1] = bgr[1];
        out[c * 4 + 2] = bgr[2];
        out[c * 4 + 3] = 255;
      } else {
        // Keeps the top five bits of each colour and sets the alpha bit. Pure red, bytes 0, 0,
        // 255, gives 31 << 10 | 0x8000 = 0xFC00.
        const uint16_t v = uint16_t(0x8000 | (bgr[2] >> 3) << 10 | (bgr[1] >> 3) << 5 | (bgr[0] >> 3));
        std::memcpy(out + c * 2, &v, 2);
      }
    }
  }
}

audio::Result CTextureRenderer::UpdateTextureFromSample() {
  if (TextureCopySuspended() || !texture_) return audio::kOk;
  // Held through the whole copy, so the streaming thread cannot overwrite the frame halfway and
  // mix two pictures.
  std::lock_guard<std::mutex> hold(frameLock_);
  if (frame_.empty()) return audio::kOk;  // no frame yet
  gfx::SurfaceDesc desc{};
  if (gfx::Failed(texture_->GetLevelDesc(0, &desc))) return audio::kOk;
  gfx::LockedRect locked{};
  if (gfx::Failed(texture_->LockRect(0, &locked, nullptr, 0))) return audio::kFail;
  CopyFrameToPixels(frame_.data(), pitch_, videoWidth_, videoHeight_, static_cast<uint8_t*>(locked.bits),
                    locked.pitch, int(desc.width), int(desc.height), textureFormat_);
  if (gfx::Failed(texture_->UnlockRect(0))) return audio::kFail;
  return audio::kOk;
}

}  // namespace engine::media
