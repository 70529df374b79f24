// The media types, samples and renderer base of the video graphs (DirectShow's base video
// renderer, reduced to what a renderer filter overrides). No graph of this layer delivers
// pictures yet; a renderer built on this base is driven by whoever feeds it samples.
#pragma once
#include <cstdint>

#include "platform/audio/audio_types.h"

namespace platform::audio {

constexpr Guid kMediaTypeVideo{0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr Guid kMediaSubtypeRgb24{0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr Guid kMediaSubtypeRgb32{0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr Guid kFormatVideoInfo{0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

struct BitmapInfoHeader {
  uint32_t size;
  int32_t width;
  int32_t height;  // positive: rows bottom-up
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xPelsPerMeter, yPelsPerMeter;
  uint32_t colorsUsed, colorsImportant;
};

struct VideoInfoHeader {
  int32_t source[4];  // left, top, right, bottom
  int32_t target[4];
  uint32_t bitRate;
  uint32_t bitErrorRate;
  int64_t averageTimePerFrame;
  BitmapInfoHeader header;
};

struct MediaType {
  Guid majorType;
  Guid subType;
  int32_t fixedSizeSamples;
  int32_t temporalCompression;
  uint32_t sampleSize;
  Guid formatType;
  void* unknown;
  uint32_t formatBytes;
  uint8_t* format;  // a VideoInfoHeader for kFormatVideoInfo
};

class MediaSample {
 public:
  virtual Result GetPointer(uint8_t** data) = 0;
  virtual int32_t GetActualDataLength() = 0;

 protected:
  virtual ~MediaSample() = default;
};

// A renderer filter: the graph offers media types to CheckMediaType, settles one with
// SetMediaType, then hands every frame to DoRenderSample on its streaming thread.
class BaseVideoRenderer {
 public:
  virtual ~BaseVideoRenderer() = default;
  virtual Result CheckMediaType(const MediaType* type) = 0;
  virtual Result SetMediaType(const MediaType* type) = 0;
  virtual Result DoRenderSample(MediaSample* sample) = 0;
  const Guid& ClassId() const { return classId_; }

 protected:
  BaseVideoRenderer(const Guid& classId, Result* result) : classId_(classId) {
    if (result) *result = kOk;
  }

 private:
  Guid classId_;
};

}  // namespace platform::audio
