// Sound file decoders behind the music graphs.
#include "platform/audio/audio_decoder.h"

#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/audio/sndfile_frames.h"
#include "platform/win/runtime_libraries.h"

namespace platform::audio {
namespace {

namespace win = platform::win;

// FFmpeg and what it links (codecs, network and TLS libraries) cost megabytes of resident memory
// once loaded, and most programs never open a file libsndfile cannot read: the libraries are
// opened at the first such file.
struct FfmpegLibraries {
// One list drives both the pointer members and their binding, so the two cannot drift apart. A
// further FFmpeg function must be added here before it can be called through the table.
#define KORVEX_FFMPEG_FUNCTIONS(X)                                                              \
  X(av_log_set_level) X(av_rescale_q) X(av_rescale) X(av_packet_alloc) X(av_packet_free)        \
  X(av_packet_unref) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref)                       \
  X(avformat_open_input) X(avformat_find_stream_info) X(av_find_best_stream) X(av_read_frame)   \
  X(av_seek_frame) X(avformat_seek_file) X(avformat_close_input) X(avcodec_alloc_context3)      \
  X(avcodec_parameters_to_context) X(avcodec_open2) X(avcodec_free_context)                     \
  X(avcodec_flush_buffers) X(avcodec_send_packet) X(avcodec_receive_frame)                      \
  X(swr_alloc_set_opts2) X(swr_init) X(swr_free) X(swr_get_out_samples) X(swr_convert)
// decltype takes the signature from FFmpeg's headers without evaluating the name, so no link-time
// reference to the library arises.
#define KORVEX_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
  KORVEX_FFMPEG_FUNCTIONS(KORVEX_FFMPEG_POINTER)
#undef KORVEX_FFMPEG_POINTER
  bool loaded = false;

  FfmpegLibraries() {
    // The major versions come from the headers compiled against, because struct layouts used
    // directly below, such as AVFrame and AVCodecContext, may differ between them.
    const win::RuntimeLibraries libraries{KORVEX_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
                                          KORVEX_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
                                          KORVEX_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
                                          KORVEX_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)};
    loaded = libraries.Loaded();
// The && stops binding at the first name that fails, and `loaded` then stays false.
#define KORVEX_FFMPEG_BIND(name) loaded = loaded && libraries.Bind(name, #name);
    KORVEX_FFMPEG_FUNCTIONS(KORVEX_FFMPEG_BIND)
#undef KORVEX_FFMPEG_BIND
  }
};

// Null when FFmpeg is not installed (or not the version built against).
const FfmpegLibraries* Ffmpeg() {
  // Constructed once, on the first call. A failed load is remembered too, so later calls return
  // null without another attempt.
  static const FfmpegLibraries libraries;
  return libraries.loaded ? &libraries : nullptr;
}

// Any channel count to stereo: mono is doubled, the first two channels of more are kept.
void ToStereo(const int16_t* in, int channels, int frames, int16_t* out) {
  for (int i = 0; i < frames; ++i) {
    const int16_t left = in[i * channels];
    out[2 * i] = left;
    out[2 * i + 1] = channels > 1 ? in[i * channels + 1] : left;
  }
}

// Owns the SNDFILE handle from construction to destruction. Read delivers stereo whatever the file
// holds, while Rate and Frames report the file's own figures.
class SndfileDecoder final : public AudioDecoder {
 public:
  static std::unique_ptr<AudioDecoder> Open(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return nullptr;
    if (info.channels < 1 || info.samplerate < 1) {
      sf_close(file);
      return nullptr;
    }
    return std::unique_ptr<AudioDecoder>(new SndfileDecoder(file, info));
  }
  ~SndfileDecoder() override { sf_close(file_); }

  int Read(int16_t* frames, int count) override {
    // Stereo goes straight into the caller's buffer. Other layouts pass through scratch_, which
    // needs `count` times the file's channels: 100 frames of 6 channels take 600 values, of which
    // ToStereo keeps 200.
    if (info_.channels == 2) return int(ReadFrames16(file_, info_, frames, count));
    scratch_.resize(size_t(count) * info_.channels);
    const int got = int(ReadFrames16(file_, info_, scratch_.data(), count));
    ToStereo(scratch_.data(), info_.channels, got, frames);
    return got;
  }
  bool SeekFrame(int64_t frame) override { return sf_seek(file_, frame, SEEK_SET) >= 0; }
  int Rate() const override { return info_.samplerate; }
  int64_t Frames() const override { return info_.frames; }

 private:
  SndfileDecoder(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {}
  SNDFILE* file_;
  SF_INFO info_;
  std::vector<int16_t> scratch_;
};

// Packets from the container go to the codec, its frames to the resampler, and the resulting
// 16-bit stereo into pending_, from which Read serves its callers. The sample rate is kept; only
// sample format and channel layout are converted.
class FfmpegDecoder final : public AudioDecoder {
 public:
  static std::unique_ptr<AudioDecoder> Open(const std::string& path) {
    const FfmpegLibraries* ff = Ffmpeg();
    if (!ff) return nullptr;
    ff->av_log_set_level(AV_LOG_QUIET);
    // The destructor cleans up after an early return: the pointers start as null, and FFmpeg's
    // free functions accept null, so a half-opened decoder is released correctly.
    std::unique_ptr<FfmpegDecoder> d(new FfmpegDecoder(ff));
    if (ff->avformat_open_input(&d->format_, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    if (ff->avformat_find_stream_info(d->format_, nullptr) < 0) return nullptr;
    const AVCodec* codec = nullptr;
    d->stream_ = ff->av_find_best_stream(d->format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (d->stream_ < 0 || !codec) return nullptr;
    d->codec_ = ff->avcodec_alloc_context3(codec);
    if (!d->codec_ ||
        ff->avcodec_parameters_to_context(d->codec_, d->format_->streams[d->stream_]->codecpar) < 0 ||
        ff->avcodec_open2(d->codec_, codec, nullptr) < 0 || d->codec_->sample_rate <= 0)
      return nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (ff->swr_alloc_set_opts2(&d->resampler_, &stereo, AV_SAMPLE_FMT_S16, d->codec_->sample_rate,
                            &d->codec_->ch_layout, d->codec_->sample_fmt, d->codec_->sample_rate,
                            0, nullptr) < 0 ||
        ff->swr_init(d->resampler_) < 0)
      return nullptr;
    d->packet_ = ff->av_packet_alloc();
    d->frame_ = ff->av_frame_alloc();
    if (!d->packet_ || !d->frame_) return nullptr;
    const AVStream* s = d->format_->streams[d->stream_];
    // The stream's own duration is preferred and is counted in its time base: 2500 units of 1/1000
    // s at 48000 Hz are 120000 frames. The container's duration, in AV_TIME_BASE units, is the
    // fallback.
    if (s->duration > 0)
      d->frames_ = ff->av_rescale_q(s->duration, s->time_base, AVRational{1, d->codec_->sample_rate});
    else if (d->format_->duration > 0)
      d->frames_ = ff->av_rescale(d->format_->duration, d->codec_->sample_rate, AV_TIME_BASE);
    return d;
  }

  ~FfmpegDecoder() override {
    ff_->av_frame_free(&frame_);
    ff_->av_packet_free(&packet_);
    ff_->swr_free(&resampler_);
    ff_->avcodec_free_context(&codec_);
    ff_->avformat_close_input(&format_);
  }

  // Decodes until enough frames are waiting or the stream has ended, so a result below `count`
  // means the end. pending_ holds two values per frame, hence the division by 2 and the 4 bytes
  // per frame. Surplus frames stay for the next call.
  int Read(int16_t* frames, int count) override {
    while (int(pending_.size() / 2) < count && !ended_) DecodeMore();
    const int take = std::min<int>(count, int(pending_.size() / 2));
    std::memcpy(frames, pending_.data(), size_t(take) * 4);
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(take) * 2);
    return take;
  }

  bool SeekFrame(int64_t frame) override {
    const AVStream* s = format_->streams[stream_];
    const int64_t ts = ff_->av_rescale_q(frame, AVRational{1, codec_->sample_rate}, s->time_base);
    // Asks first for a point at or before the target; the second call accepts any position if that
    // fails.
    if (ff_->av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        ff_->avformat_seek_file(format_, stream_, INT64_MIN, ts, INT64_MAX, 0) < 0)
      return false;
    // Everything buffered belongs to the old position: the codec's frames, the resampler's samples
    // and pending_. The flush also lets a drained codec accept packets again, and clearing both
    // flags lets Read continue after the end had been reached.
    ff_->avcodec_flush_buffers(codec_);
    ff_->swr_init(resampler_);
    pending_.clear();
    ended_ = flushing_ = false;
    return true;
  }

  int Rate() const override { return codec_->sample_rate; }
  int64_t Frames() const override { return frames_; }

 private:
  explicit FfmpegDecoder(const FfmpegLibraries* ff) : ff_(ff) {}

  // Feeds at most one packet and then collects all the frames the codec has ready. A call may add
  // nothing, for instance after a packet of another stream, which is why Read calls it in a loop.
  void DecodeMore() {
    if (!flushing_) {
      const int read = ff_->av_read_frame(format_, packet_);
      if (read < 0) {
        // A read error is handled like the end of the file. The null packet puts the codec into
        // draining mode, so the frames it still holds come out.
        flushing_ = true;
        ff_->avcodec_send_packet(codec_, nullptr);
      } else {
        if (packet_->stream_index == stream_) ff_->avcodec_send_packet(codec_, packet_);
        ff_->av_packet_unref(packet_);
      }
    }
    for (;;) {
      const int got = ff_->avcodec_receive_frame(codec_, frame_);
      if (got == AVERROR_EOF) {
        ended_ = true;
        return;
      }
      if (got < 0) {
        // AVERROR(EAGAIN) only asks for more input. Other errors before draining are passed over,
        // so decoding goes on with the next packet; during draining they end the stream, as
        // otherwise Read would loop forever.
        if (flushing_ && got != AVERROR(EAGAIN)) ended_ = true;
        return;
      }
      // An upper bound that includes samples the resampler has buffered. pending_ grows by that
      // much and is then trimmed to the real count: room for 1200 frames with 1152 converted
      // leaves 2304 new values.
      const int room = ff_->swr_get_out_samples(resampler_, frame_->nb_samples);
      const size_t at = pending_.size();
      pending_.resize(at + size_t(std::max(room, 0)) * 2);
      uint8_t* out = reinterpret_cast<uint8_t*>(pending_.data() + at);
      const int converted = ff_->swr_convert(resampler_, &out, room,
                                        const_cast<const uint8_t**>(frame_->extended_data),
                                        frame_->nb_samples);
      pending_.resize(at + size_t(std::max(converted, 0)) * 2);
      ff_->av_frame_unref(frame_);
    }
  }

  const FfmpegLibraries* ff_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  // Stays -1 when neither the stream nor the container states a duration.
  int64_t frames_ = -1;
  bool flushing_ = false, ended_ = false;
  std::vector<int16_t> pending_;
};

}  // namespace

// Tries libsndfile first, so FFmpeg is loaded only for a file libsndfile refuses. Null means that
// neither could open it; otherwise the caller owns the decoder.
std::unique_ptr<AudioDecoder> OpenAudioDecoder(const std::string& path) {
  if (path.empty()) return nullptr;
  if (auto decoder = SndfileDecoder::Open(path)) return decoder;
  return FfmpegDecoder::Open(path);
}

}  // namespace platform::audio
