// RIFF reading, compressed-wave conversion and the MCI devices of the sound stand-ins.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "platform/audio/acm.h"
#include "platform/audio/mci.h"
#include "platform/audio/mmio.h"
#include "platform/win/files.h"
#include "platform/win/time.h"
#include "tests/support/audio_test_support.h"

namespace audio = platform::audio;

namespace {
// The name is appended as it is, so the folder has to come with its trailing separator.
std::string TempPath(const char* name) { return platform::win::GetTempFolder() + name; }

// A sine written by libsndfile in the given WAV subformat; returns the file's bytes.
std::vector<uint8_t> WriteWithSndfile(int format, int frames, int rate, int channels) {
  // Every call rewrites this one file, so only the returned bytes stay valid after the next call.
  const std::string path = TempPath("fixture.wav");
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // The ASSERT macros return without a value and cannot be used in a function that returns one;
  // the empty result makes the caller's Parse fail instead.
  EXPECT_TRUE(file) << sf_strerror(nullptr);
  if (!file) return {};
  // Float files hold full scale as 1.0, as every other writer makes them.
  if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT)
    sf_command(file, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
  std::vector<int16_t> tone = audio_test::Sine(frames, rate, 440, 0.5);
  std::vector<int16_t> interleaved;
  // The mono tone is repeated for each channel, so both sides of a stereo file carry the same
  // samples.
  for (int16_t s : tone)
    for (int c = 0; c < channels; ++c) interleaved.push_back(s);
  // This call counts frames, not single values: 11025 stereo frames take 22050 values from the
  // vector.
  sf_writef_short(file, interleaved.data(), frames);
  // Closing completes the sizes in the header and writes out what the encoder still holds, so it
  // has to come before the file is read back.
  sf_close(file);
  std::vector<uint8_t> bytes;
  platform::win::ReadWholeFile(path, bytes);
  return bytes;
}

// The format block and data of a WAV image, found with the chunk reader.
struct Parsed {
  // The format is kept as raw bytes because some formats carry extra data after the fixed fields;
  // the tests view it as a WaveFormat.
  std::vector<uint8_t> format, data;
};
// Each step runs only while ok still holds, so the first failure skips the rest and control still
// reaches MmioClose. On failure out may be partly filled.
bool Parse(const std::vector<uint8_t>& file, Parsed* out) {
  audio::MmioFile* f = audio::MmioOpenMemory(file.data(), uint32_t(file.size()), audio::kMmioRead);
  if (!f) return false;
  audio::ChunkInfo riff{}, chunk{};
  bool ok = audio::MmioDescend(f, &riff, nullptr, 0) == audio::kMmioOk && riff.ckid == audio::kFourCCRiff &&
            riff.fccType == audio::kFourCCWave;
  chunk.ckid = audio::kFourCCFmt;
  ok = ok && audio::MmioDescend(f, &chunk, &riff, audio::kMmioFindChunk) == audio::kMmioOk;
  // The size is the file's own claim, so it is held against the real length before it decides how
  // much memory to reserve.
  ok = ok && chunk.cksize <= file.size();
  if (ok) {
    // A plain PCM format block has 16 bytes. Growing it to 18 leaves the extra-size field at zero,
    // since only cksize bytes are read over the zeroed vector.
    out->format.resize(std::max<uint32_t>(chunk.cksize, 18));
    ok = audio::MmioRead(f, out->format.data(), int32_t(chunk.cksize)) == int32_t(chunk.cksize);
    // Leaving the format chunk puts the position behind it, so the search for the data chunk
    // starts at the next chunk.
    audio::MmioAscend(f, &chunk, 0);
  }
  // Clears what the format chunk left in the structure before it serves as the search key again.
  chunk = {};
  chunk.ckid = audio::kFourCCData;
  ok = ok && audio::MmioDescend(f, &chunk, &riff, audio::kMmioFindChunk) == audio::kMmioOk;
  ok = ok && chunk.cksize <= file.size();
  if (ok) {
    out->data.resize(chunk.cksize);
    ok = audio::MmioRead(f, out->data.data(), int32_t(chunk.cksize)) == int32_t(chunk.cksize);
  }
  audio::MmioClose(f);
  return ok;
}

TEST(Mmio, FindsChunksPastOthersAndStopsAtDamagedSizes) {
  std::vector<uint8_t> wav = audio_test::MakeWav(1, 8000, 8, std::vector<uint8_t>(100, 128));
  // A "LIST" chunk between "fmt " and "data" is passed over.
  const uint8_t list[] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
  // Offset 36 is the end of the format chunk: 12 bytes of RIFF header, 8 of chunk header and 16 of
  // format.
  wav.insert(wav.begin() + 36, std::begin(list), std::end(list));
  // Only the low byte of the RIFF size is touched; it goes from 136 to 148, so nothing carries
  // into the next byte.
  wav[4] += sizeof(list);
  Parsed p;
  ASSERT_TRUE(Parse(wav, &p));
  EXPECT_EQ(p.data.size(), 100u);

  // Chunk sizes past the end, truncations and garbage never read outside the data.
  for (size_t cut : {size_t(0), size_t(3), size_t(11), size_t(20), size_t(40), wav.size() - 1}) {
    // The cuts fall at an empty file, inside the RIFF tag, inside the form type, right after the
    // format chunk's header, inside the LIST header and one byte before the end. The last one
    // passes the size check in Parse (100 against 155), so the chunk reader itself has to come up
    // short.
    std::vector<uint8_t> shorter(wav.begin(), wav.begin() + ptrdiff_t(cut));
    Parsed q;
    EXPECT_FALSE(Parse(shorter, &q)) << cut;
  }
  std::vector<uint8_t> huge = wav;
  // Bytes 16 to 19 hold the format chunk's size, lowest byte first, so this makes it 0x7FFFFFFF.
  huge[16] = 0xFF, huge[17] = 0xFF, huge[18] = 0xFF, huge[19] = 0x7F;  // "fmt " claims 2 GB
  Parsed q;
  EXPECT_FALSE(Parse(huge, &q));
  audio::MmioFile* f = audio::MmioOpenMemory(wav.data(), uint32_t(wav.size()), 0);
  EXPECT_EQ(audio::MmioSeek(f, int32_t(wav.size()) + 1, audio::kSeekSet), -1);
  EXPECT_EQ(audio::MmioSeek(f, -1, audio::kSeekSet), -1);
  audio::MmioClose(f);
  EXPECT_EQ(audio::MmioOpen("no such file.wav", 0), nullptr);
}

struct Compressed {
  const char* name;
  int sndfileFormat;
  // The format tag the written file must carry; it is checked before converting, so a file in
  // another format cannot pass for this one.
  uint16_t tag;
};

// GoogleTest finds this by argument type and prints the name; otherwise it would dump the
// structure's bytes, pointer included.
void PrintTo(const Compressed& c, std::ostream* os) { *os << c.name; }

class AcmConversion : public ::testing::TestWithParam<Compressed> {};

TEST_P(AcmConversion, DecodesToSixteenBitPcmOfTheSameRateAndChannels) {
  const Compressed c = GetParam();
  const int frames = 11025, rate = 22050;
  std::vector<uint8_t> file = WriteWithSndfile(c.sndfileFormat, frames, rate, 2);
  Parsed p;
  ASSERT_TRUE(Parse(file, &p));
  // The view points into the vector instead of copying the structure, so a format's extra bytes
  // still follow the fixed fields when the converter gets the pointer.
  const auto* source = reinterpret_cast<const audio::WaveFormat*>(p.format.data());
  ASSERT_EQ(source->formatTag, c.tag);

  audio::WaveFormat pcm{};
  // With the format-tag flag, the tag is the caller's wish; the converter fills in the other
  // fields, which are checked below.
  pcm.formatTag = audio::kWaveFormatPcm;
  ASSERT_EQ(audio::AcmFormatSuggest(nullptr, source, &pcm, sizeof(pcm), audio::kAcmFormatSuggestFormatTag), audio::kAcmOk);
  EXPECT_EQ(pcm.channels, 2);
  EXPECT_EQ(pcm.samplesPerSec, uint32_t(rate));
  EXPECT_EQ(pcm.bitsPerSample, 16);
  EXPECT_EQ(pcm.blockAlign, 4);
  audio::AcmStream* stream = nullptr;
  ASSERT_EQ(audio::AcmStreamOpen(&stream, nullptr, source, &pcm, nullptr, 0, 0, audio::kAcmStreamOpenNonRealtime), audio::kAcmOk);
  uint32_t size = 0;
  // Asks how many output bytes this much input may need; the output buffer is made exactly that
  // large, so the answer must be an upper bound.
  ASSERT_EQ(audio::AcmStreamSize(stream, uint32_t(p.data.size()), &size, audio::kAcmStreamSizeSource), audio::kAcmOk);
  EXPECT_GE(size, uint32_t(frames * 4));
  std::vector<uint8_t> out(size);
  audio::AcmStreamHeader h{};
  h.size = audio::kAcmStreamHeaderSize;
  // The header only points at the two buffers, so both have to outlive the conversion.
  h.source = p.data.data();
  h.sourceLength = uint32_t(p.data.size());
  h.destination = out.data();
  h.destinationLength = size;
  ASSERT_EQ(audio::AcmStreamPrepareHeader(stream, &h, 0), audio::kAcmOk);
  ASSERT_EQ(audio::AcmStreamConvert(stream, &h, 0), audio::kAcmOk);
  // The header is released while its stream is still open, in the reverse order of the setup.
  audio::AcmStreamUnprepareHeader(stream, &h, 0);
  audio::AcmStreamClose(stream, 0);
  // Whole blocks: at least the frames written, never more than the estimate.
  EXPECT_GE(h.destinationLengthUsed, uint32_t(frames * 4) - 4 * 2048);
  EXPECT_LE(h.destinationLengthUsed, size);
  // The tone survives: the loudest sample is near half scale.
  int peak = 0;
  // The two bytes are joined lowest first and the cast to int16_t brings back the sign. Widening
  // to int before abs keeps -32768 from overflowing.
  for (size_t i = 0; i + 1 < h.destinationLengthUsed; i += 2) peak = std::max(peak, std::abs(int(int16_t(out[i] | out[i + 1] << 8))));
  // Half of 32768 is 16384; the margin leaves room for the loss in the compressed formats.
  EXPECT_NEAR(peak, 16384, 2500);
}

INSTANTIATE_TEST_SUITE_P(Formats, AcmConversion,
                         ::testing::Values(Compressed{"ImaAdpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, audio::kWaveFormatImaAdpcm},
                                           Compressed{"MsAdpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, audio::kWaveFormatMsAdpcm},
                                           Compressed{"MuLaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, audio::kWaveFormatMuLaw},
                                           Compressed{"Float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, audio::kWaveFormatIeeeFloat}),
                         [](const auto& info) { return std::string(info.param.name); });

// `data` in `source`'s format through a stream to the 16-bit PCM the converter suggests: the
// bytes reserved for the result, the result, and whether the conversion succeeded.
struct Converted {
  // Stays 0, with pcm empty and converted false, when no stream could be opened.
  uint32_t reserved = 0;
  std::vector<uint8_t> pcm;
  bool converted = false;
};
Converted ConvertToPcm(const audio::WaveFormat* source, std::vector<uint8_t> data) {
  Converted c;
  audio::WaveFormat pcm{};
  pcm.formatTag = audio::kWaveFormatPcm;
  audio::AcmStream* stream = nullptr;
  // The stream is opened only if a format was suggested, since the suggestion is its target
  // format.
  if (audio::AcmFormatSuggest(nullptr, source, &pcm, sizeof(pcm), audio::kAcmFormatSuggestFormatTag) != audio::kAcmOk ||
      audio::AcmStreamOpen(&stream, nullptr, source, &pcm, nullptr, 0, 0, 0) != audio::kAcmOk) {
    ADD_FAILURE() << "no stream for format " << source->formatTag;
    return c;
  }
  EXPECT_EQ(audio::AcmStreamSize(stream, uint32_t(data.size()), &c.reserved, audio::kAcmStreamSizeSource), audio::kAcmOk);
  c.pcm.resize(c.reserved);
  audio::AcmStreamHeader h{audio::kAcmStreamHeaderSize, 0, 0, data.data(), uint32_t(data.size()), 0, 0, c.pcm.data(), c.reserved, 0, 0, {}};
  audio::AcmStreamPrepareHeader(stream, &h, 0);
  c.converted = audio::AcmStreamConvert(stream, &h, 0) == audio::kAcmOk;
  audio::AcmStreamClose(stream, 0);
  EXPECT_LE(h.destinationLengthUsed, c.reserved);
  // The used length is held to the reserved size, so a wrong count fails the check above without
  // making the vector grow.
  c.pcm.resize(std::min(h.destinationLengthUsed, c.reserved));
  return c;
}

// Float samples beyond full scale clip; one that is not a number at all reads as silence.
TEST(Acm, FloatSamplesThatAreNotNumbersReadAsSilence) {
  // Full scale is 32768, so 0.5 becomes 16384 and -0.25 becomes -8192. The infinities and 1.5 land
  // on the ends of the 16-bit range, 32767 and -32768.
  const double samples[] = {0.5, std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL, -0.25, 1.5};
  const int16_t expected[] = {16384, 0, 0, 32767, -32768, -8192, 32767};
  for (const uint16_t bits : {uint16_t(32), uint16_t(64)}) {
    SCOPED_TRACE(bits);
    std::vector<uint8_t> data;
    for (const double sample : samples) {
      // The narrowed copy is a named variable because the byte pointer below may point at it until
      // the insert is done.
      const float single = float(sample);
      const auto* bytes = bits == 32 ? reinterpret_cast<const uint8_t*>(&single) : reinterpret_cast<const uint8_t*>(&sample);
      data.insert(data.end(), bytes, bytes + bits / 8);
    }
    const uint16_t align = bits / 8;
    audio::WaveFormat source[2] = {{audio::kWaveFormatIeeeFloat, 1, 8000, 8000u * align, align, bits, 0}, {}};
    const Converted c = ConvertToPcm(source, data);
    ASSERT_TRUE(c.converted);
    // Seven samples of two bytes make 14; the comparison below relies on this length for its
    // indexes.
    ASSERT_EQ(c.pcm.size(), sizeof expected);
    for (size_t i = 0; i < std::size(expected); ++i)
      EXPECT_EQ(int16_t(c.pcm[2 * i] | c.pcm[2 * i + 1] << 8), expected[i]) << i;
  }
}

TEST(Acm, RefusesWhatItCannotDecode) {
  audio::WaveFormat unknown{0x1234, 1, 8000, 8000, 1, 8, 0};
  audio::WaveFormat pcm{};
  pcm.formatTag = audio::kWaveFormatPcm;
  EXPECT_EQ(audio::AcmFormatSuggest(nullptr, &unknown, &pcm, sizeof(pcm), audio::kAcmFormatSuggestFormatTag),
            audio::kAcmErrNotPossible);
  // Four bytes cannot hold the result structure. The source is still the unknown format, so the
  // size has to be refused before the format is looked at.
  EXPECT_EQ(audio::AcmFormatSuggest(nullptr, &unknown, &pcm, 4, 0), audio::kAcmErrInvalidParam);
  // Garbage in an IMA frame header: the conversion fails or yields PCM, but reads nothing outside.
  audio::WaveFormat ima[2] = {{audio::kWaveFormatImaAdpcm, 1, 8000, 4055, 256, 4, 2}, {}};
  // The fixed fields take 18 bytes, so the two extra bytes start here, lowest first: 0x01F9 is
  // 505, which is (256 - 4) * 2 + 1.
  reinterpret_cast<uint8_t*>(ima)[18] = 0xF9;  // 505 samples per block
  reinterpret_cast<uint8_t*>(ima)[19] = 0x01;
  audio::WaveFormat out{};
  ASSERT_EQ(audio::AcmFormatSuggest(nullptr, ima, &out, sizeof(out), 0), audio::kAcmOk);
  audio::AcmStream* stream = nullptr;
  ASSERT_EQ(audio::AcmStreamOpen(&stream, nullptr, ima, &out, nullptr, 0, 0, 0), audio::kAcmOk);
  std::vector<uint8_t> junk(1000);
  // A fixed pattern gives the same garbage on every run; 1000 bytes are three whole 256-byte
  // blocks and a partial one of 232.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 37 + 11);
  uint32_t size = 0;
  ASSERT_EQ(audio::AcmStreamSize(stream, uint32_t(junk.size()), &size, 0), audio::kAcmOk);
  std::vector<uint8_t> decoded(size);
  audio::AcmStreamHeader h{audio::kAcmStreamHeaderSize, 0, 0, junk.data(), uint32_t(junk.size()), 0, 0, decoded.data(), size, 0, 0, {}};
  audio::AcmStreamPrepareHeader(stream, &h, 0);
  // The result is left unchecked because either outcome is allowed; only the length written is
  // bound.
  audio::AcmStreamConvert(stream, &h, 0);
  EXPECT_LE(h.destinationLengthUsed, size);
  audio::AcmStreamClose(stream, 0);
}

// An MPEG block's header claims its rates; what it can decode to is bounded by its bytes: at
// most one 1152-sample frame per 4-byte frame header.
TEST(Acm, AnMpegBlockReservesOnlyWhatItsBytesCanHold) {
  for (const uint16_t tag : {audio::kWaveFormatMpegLayer3, audio::kWaveFormatMpeg}) {
    audio::WaveFormat mpeg[2] = {{tag, 2, 4244635647u, 25350, 1, 0, 0}, {}};  // 117 MB by its rates
    // By the rates, 175 / 25350 seconds at 4244635647 samples of 4 bytes gives the large figure.
    // By the bytes, 44 frames * 1152 samples * 4 bytes allow 202752 at most. Whether the
    // conversion succeeds is not checked.
    EXPECT_LE(ConvertToPcm(mpeg, std::vector<uint8_t>(175, 0x5A)).reserved, (175u / 4 + 1) * 1152 * 4) << tag;
  }
}

TEST(Mci, CdAudioHasNoDriveAndRecordingWithoutAnInputFailsCleanly) {
  // Starts non-empty, so the empty answer below shows that the failed call cleared it.
  char answer[256] = "x";
  EXPECT_EQ(audio::MciSendString("status cdaudio number of tracks", answer, sizeof(answer), nullptr),
            audio::kMciErrInvalidDeviceName);
  EXPECT_STREQ(answer, "");
  EXPECT_EQ(audio::MixerGetDeviceCount(), 0u);

  audio::MciOpenParams open{0, 0, "waveaudio", "", nullptr};
  // The outcome depends on the machine, so both are accepted: a device that opens is closed again,
  // and a refusal must carry the error for unsuitable inputs.
  const uint32_t opened = audio::MciSendCommand(0, audio::kMciOpen, audio::kMciOpenType | audio::kMciOpenElement, &open);
  if (opened == audio::kMciOk) {  // a machine with a capture device
    audio::MciSendCommand(open.deviceId, audio::kMciClose, 0, nullptr);
  } else {
    EXPECT_EQ(opened, audio::kMciErrWaveInputsUnsuitable);
  }
  EXPECT_EQ(audio::MciSendCommand(0, audio::kMciStop, 0, nullptr), audio::kMciErrInvalidDeviceId);
}

// Counts up from 0 on every call and wraps after 255, so a saved sample's value tells its place
// within its request.
void Ramp(uint8_t* samples, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) samples[i] = uint8_t(i);
}

TEST(Mci, RecordingFromAnInputSourceSavesAWaveFile) {
  // Stands in for a capture device, so the test also runs on machines without one; it is taken out
  // again after the device is closed, so that later tests do not record from it.
  audio::InstallWaveInputSource(Ramp);
  audio::MciOpenParams open{0, 0, "waveaudio", "", nullptr};
  ASSERT_EQ(audio::MciSendCommand(0, audio::kMciOpen, audio::kMciOpenType | audio::kMciOpenElement, &open), audio::kMciOk);
  // At 11025 samples a second, 20 ms come to 220.5, which leaves 220 whole samples.
  audio::MciRecordParams record{0, 0, 20};  // 20 ms: 220 samples at most
  ASSERT_EQ(audio::MciSendCommand(open.deviceId, audio::kMciRecord, audio::kMciTo, &record), audio::kMciOk);
  // Waits three times the recording length, so the limit and not the stop command below ends the
  // recording.
  platform::win::Sleep(60);
  audio::MciSendCommand(open.deviceId, audio::kMciStop, audio::kMciWait, nullptr);
  const std::string name = TempPath("recorded.wav");
  audio::MciSaveParams save{0, name.c_str()};
  ASSERT_EQ(audio::MciSendCommand(open.deviceId, audio::kMciSave, audio::kMciSaveFile | audio::kMciWait, &save), audio::kMciOk);
  audio::MciSendCommand(open.deviceId, audio::kMciClose, 0, nullptr);
  audio::InstallWaveInputSource(nullptr);
  std::vector<uint8_t> file;
  ASSERT_TRUE(platform::win::ReadWholeFile(name, file));
  Parsed p;
  ASSERT_TRUE(Parse(file, &p));
  const auto* f = reinterpret_cast<const audio::WaveFormat*>(p.format.data());
  // No command sets a format, so these are the values the device records with by default.
  EXPECT_EQ(f->samplesPerSec, 11025u);
  EXPECT_EQ(f->bitsPerSample, 8);
  EXPECT_EQ(p.data.size(), 220u);  // cut at the "to" position
  // Sample 5 is 5 if the first request to the source covered at least six samples and was saved
  // from its start.
  EXPECT_EQ(p.data[5], 5);
}

}  // namespace
