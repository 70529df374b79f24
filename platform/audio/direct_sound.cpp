// DirectSound 8 over OpenAL Soft.
//
// A secondary buffer keeps its bytes in memory (shared with its duplicates) and is uploaded to
// OpenAL buffers when it starts playing after a change. While it plays it owns a voice: one
// OpenAL source for a 3D buffer, two for a 2D buffer, one fixed hard left and one hard right, so
// that pan attenuates each side exactly as DirectSound does. Voices are taken at Play and given
// back when the buffer stops, so any number of buffers can exist at once.
#define AL_ALEXT_PROTOTYPES
#include "platform/audio/direct_sound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio/output_internal.h"

namespace platform::audio {
namespace {

// DirectSound's distance factor is metres per game unit, while OpenAL wants the speed in the units
// of its positions, so ApplyListener divides by the factor. With a factor of 0.3048 (feet) the
// speed becomes 343.3 / 0.3048, about 1126 units per second.
constexpr float kSpeedOfSound = 343.3f;  // metres per second; DirectSound's distance factor scales it

// The block size has to agree with channels and sample size, because cursor arithmetic and Upload
// divide by it and index with it: 16-bit stereo must say 4. avgBytesPerSec and extraSize are not
// looked at. SetFormat on a primary buffer applies the same test.
bool ValidSecondaryFormat(const WaveFormat& f) {
  return f.formatTag == kWaveFormatPcm && (f.channels == 1 || f.channels == 2) &&
         (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
         f.blockAlign == f.channels * (f.bitsPerSample / 8) &&
         f.samplesPerSec >= kDsbFrequencyMin && f.samplesPerSec <= kDsbFrequencyMax;
}

// Removes OpenAL buffers that no source holds any more (a buffer in use survives the delete).
void DeleteUnusedBuffers(std::vector<ALuint>& buffers) {
  // The delete is tried on every id, and asking afterwards whether it is still a buffer tells
  // which ones to keep. A kept id is tried again on the next call.
  std::erase_if(buffers, [](ALuint id) {
    alDeleteBuffers(1, &id);
    return !alIsBuffer(id);
  });
}

// The sample memory of a buffer and its duplicates, with its latest upload to OpenAL.
struct SampleStore {
  std::vector<uint8_t> bytes;
  WaveFormat format{};
  // Unlock raises version and Upload copies it to uploadedVersion. They start unequal so that the
  // first Play uploads even if the buffer was never locked.
  uint64_t version = 1, uploadedVersion = 0;
  ALuint channelBuffers[2] = {0, 0};  // mono: [0]; stereo: left, right
  std::vector<ALuint> retired;         // earlier uploads still held by a playing duplicate

  // Bytes beyond the last whole frame are left out: 1002 bytes of 16-bit stereo give 250 frames.
  uint32_t Frames() const { return uint32_t(bytes.size() / format.blockAlign); }

  // Splits the interleaved bytes into one mono OpenAL buffer per channel, since the left and right
  // voices of a 2D buffer play separate sources. Play calls it before taking a voice, because
  // AcquireVoice attaches the ids made here. Nothing is done when the latest contents are already
  // uploaded, so repeated plays and duplicates share one upload.
  bool Upload() {
    if (uploadedVersion == version) return true;
    const uint32_t frames = std::max<uint32_t>(Frames(), 1);
    const int sampleBytes = format.bitsPerSample / 8;
    const ALenum alFormat = sampleBytes == 1 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    // 8-bit PCM is unsigned with its midpoint at 128, whereas 16-bit PCM is signed and silent at
    // 0.
    const uint8_t silence = sampleBytes == 1 ? 128 : 0;
    // New buffers are made instead of refilling the old ones, because a duplicate may be playing
    // them and OpenAL refuses new data for a buffer attached to a source.
    for (ALuint& id : channelBuffers) {
      if (id) retired.push_back(id);
      id = 0;
    }
    std::vector<uint8_t> channel(size_t(frames) * sampleBytes, silence);
    for (int c = 0; c < format.channels; ++c) {
      const size_t available = Frames();
      // Picks channel c out of each frame. In 16-bit stereo, the right sample of frame 3 is read
      // from byte 3 * 4 + 1 * 2 = 14 and written to byte 6 of the mono copy.
      for (size_t i = 0; i < available; ++i)
        std::memcpy(&channel[i * sampleBytes], &bytes[i * format.blockAlign + c * sampleBytes],
                    sampleBytes);
      alGenBuffers(1, &channelBuffers[c]);
      if (!alIsBuffer(channelBuffers[c])) return false;
      alBufferData(channelBuffers[c], alFormat, channel.data(), ALsizei(channel.size()),
                   ALsizei(format.samplesPerSec));
    }
    DeleteUnusedBuffers(retired);
    // Recorded last, so an upload that gave up early is tried again by the next Play.
    uploadedVersion = version;
    return true;
  }

  // Runs when the last buffer sharing this memory goes. Each BufferImpl gives back its voice in
  // its destructor before letting go of the store, so by now no source of theirs holds these ids.
  ~SampleStore() {
    for (ALuint id : channelBuffers)
      if (id) retired.push_back(id);
    DeleteUnusedBuffers(retired);
  }
};

// Kept in DirectSound's left-handed axes, with the listener looking along +z and +y up by default.
// The sign of z is changed only when the values are sent to OpenAL.
struct ListenerParams {
  Vector3 position{0, 0, 0}, velocity{0, 0, 0}, front{0, 0, 1}, top{0, 1, 0};
  float distanceFactor = 1.0f, rolloff = 1.0f, doppler = 1.0f;
};

class BufferImpl;

// What one DirectSound object holds of 3D sound: the listener's settings (as set, and as last
// committed to the mixer) and its living 3D buffers.
struct Scene3D {
  // Getters read current and the mixer is fed from committed. They differ while deferred settings
  // wait for Commit.
  ListenerParams current, committed;
  // Plain pointers without a reference: a 3D buffer adds itself in its constructor and removes
  // itself in its destructor, so being listed does not keep it alive.
  std::vector<BufferImpl*> buffers;
  void ApplyListener() const;
  void ApplyBuffers() const;
  void Commit();
};

// The fields not set here stay zero: position, velocity and the outside cone volume. Both cone
// angles at 360 mean no cone at all, so the orientation has no effect until they are narrowed.
Buffer3DParams Default3DParams() {
  Buffer3DParams p{};
  p.size = sizeof(Buffer3DParams);
  p.insideConeAngle = p.outsideConeAngle = kDs3dDefaultConeAngle;
  p.coneOrientation = {0, 0, 1};
  p.minDistance = kDs3dDefaultMinDistance;
  p.maxDistance = kDs3dDefaultMaxDistance;
  p.mode = kDs3dModeNormal;
  return p;
}

// Primary, 2D and 3D buffers are all this one class, told apart by flags_. A primary buffer has no
// store_ and no voice, so methods must test Primary() before touching the sample memory. For the
// others, playing_ goes together with holding a voice: settings made while silent are just
// remembered, and AcquireVoice sends them to the new sources.
class BufferImpl final : public SoundBuffer, public Sound3DBuffer {
 public:
  BufferImpl(std::shared_ptr<Output> output, std::shared_ptr<Scene3D> scene, uint32_t flags)
      : output_(std::move(output)), scene_(std::move(scene)), flags_(flags) {
    params_ = committed_ = Default3DParams();
    if (Is3D()) scene_->buffers.push_back(this);
  }
  ~BufferImpl() {
    ReleaseVoice();
    if (Is3D()) std::erase(scene_->buffers, this);
  }

  bool Primary() const { return flags_ & kDsbCapsPrimaryBuffer; }
  // A primary buffer with the 3D flag does not count: there the flag gives access to the listener,
  // not to a position of its own.
  bool Is3D() const { return (flags_ & kDsbCapsCtrl3D) && !Primary(); }

  Result InitSecondary(const BufferDesc& desc) {
    store_ = std::make_shared<SampleStore>();
    store_->format = *desc.format;
    // Filled with silence of the right kind for the sample size. The vector is not resized
    // afterwards, which keeps the pointers handed out by Lock valid for as long as the store
    // lives.
    store_->bytes.assign(desc.bufferBytes, desc.format->bitsPerSample == 8 ? 128 : 0);
    frequency_ = desc.format->samplesPerSec;
    return kOk;
  }
  // Shares the sample memory and copies the settings. The copy begins stopped at position 0,
  // whatever the source is doing, and takes the source's committed 3D settings, so changes still
  // deferred on the source are not carried over.
  void InitDuplicate(const BufferImpl& source) {
    store_ = source.store_;
    volume_ = source.volume_;
    pan_ = source.pan_;
    frequency_ = source.frequency_;
    params_ = committed_ = source.committed_;
  }
  void InitPrimary() {
    primaryFormat_ = {kWaveFormatPcm, 2, 22050, 88200, 4, 16, 0};
  }
  uint32_t Flags() const { return flags_; }

  // ---- Reference counting (both interfaces share one count) ----
  uint32_t AddRef() override { return ++refs_; }
  // The object deletes itself with the last reference, from whichever interface it came. The
  // destructor then stops the sound and returns the voice.
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // ---- SoundBuffer ----
  Result GetStatus(uint32_t* status) override {
    if (!status) return kInvalidArg;
    NoticeEnd();
    *status = playing_ ? (kDsbStatusPlaying | (looping_ ? kDsbStatusLooping : 0)) : 0;
    return kOk;
  }

  // Starts from position_, which is where Stop or SetCurrentPosition left it, or 0 after the sound
  // ran out. NoticeEnd comes first so that a sound that has finished is started again instead of
  // being taken for one still playing.
  Result Play(uint32_t, uint32_t, uint32_t flags) override {
    if (Primary()) return kOk;
    NoticeEnd();
    looping_ = flags & kDsbPlayLooping;
    if (playing_) {  // already playing: only the looping choice changes
      for (int i = 0; i < voiceCount_; ++i) alSourcei(voice_[i], AL_LOOPING, looping_);
      return kOk;
    }
    // The upload must come first: AcquireVoice attaches the channel buffers that it creates.
    if (!store_->Upload() || !AcquireVoice()) return kOutOfMemory;
    StartVoiceAt(position_);
    playing_ = true;
    return kOk;
  }

  Result Stop() override {
    if (Primary()) return kOk;
    // Without this, a sound that had already ended would be treated as stopped midway instead of
    // rewound.
    NoticeEnd();
    if (playing_) {
      // Has to be read before ReleaseVoice, which deletes the source that knows it.
      position_ = VoicePosition();
      playing_ = false;
      ReleaseVoice();
    }
    return kOk;
  }

  Result SetCurrentPosition(uint32_t playCursor) override {
    if (Primary()) return kDsErrInvalidCall;
    if (playCursor >= store_->bytes.size()) return kDsErrInvalidParam;
    // Rounds down to a whole frame, so playback cannot begin in the middle of a sample or on the
    // wrong channel: with 4-byte frames, 1002 becomes 1000.
    const uint32_t aligned = playCursor - playCursor % store_->format.blockAlign;
    NoticeEnd();
    if (playing_) {
      // Both sources are stopped, moved and started together, which keeps the left and right sides
      // in step.
      alSourceStopv(voiceCount_, voice_);
      StartVoiceAt(aligned);
    } else {
      position_ = aligned;
    }
    return kOk;
  }

  // The play cursor comes from the running source, or from position_ when silent. Either output
  // pointer may be null.
  Result GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) override {
    if (Primary()) {
      if (playCursor) *playCursor = 0;
      if (writeCursor) *writeCursor = 0;
      return kOk;
    }
    NoticeEnd();
    const uint32_t size = uint32_t(store_->bytes.size());
    uint32_t play = playing_ ? VoicePosition() : position_;
    uint32_t write = play;
    if (playing_) {  // DirectSound's write cursor runs about 10 ms ahead of the play cursor
      // For 16-bit stereo at 22050 Hz this is 4 * 220 = 880 bytes. In a buffer of 88200 bytes, a
      // play cursor of 88000 gives a write cursor of 88880 - 88200 = 680. CreateSoundBuffer
      // refuses sizes below 4, so the modulo has a nonzero divisor.
      const uint32_t lead = store_->format.blockAlign * std::max<uint32_t>(frequency_ / 100, 1);
      write = uint32_t((uint64_t(play) + lead) % size);
    }
    if (playCursor) *playCursor = play;
    if (writeCursor) *writeCursor = write;
    return kOk;
  }

  Result Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
              uint32_t* bytes2, uint32_t flags) override {
    if (Primary() || !part1 || !bytes1) return kDsErrInvalidParam;
    const uint32_t size = uint32_t(store_->bytes.size());
    // Replaces the caller's offset by the write cursor. The entire-buffer flag is tested
    // afterwards and overrides both offset and length.
    if (flags & kDsbLockFromWriteCursor) GetCurrentPosition(nullptr, &offset);
    if (flags & kDsbLockEntireBuffer) {
      offset = 0;
      bytes = size;
    }
    if (offset >= size || bytes == 0 || bytes > size) return kDsErrInvalidParam;
    // The part up to the end of the buffer; the rest continues at its start. With size 1000,
    // offset 900 and 300 bytes, part 1 is 100 bytes at 900 and part 2 is 200 bytes at 0. The
    // pointers lead straight into the shared store, not to a copy.
    const uint32_t first = std::min(bytes, size - offset);
    *part1 = store_->bytes.data() + offset;
    *bytes1 = first;
    if (part2) *part2 = first < bytes ? store_->bytes.data() : nullptr;
    if (bytes2) *bytes2 = bytes - first;
    if (first < bytes && !part2) return kDsErrInvalidParam;
    return kOk;
  }

  Result Unlock(void*, uint32_t, void*, uint32_t) override {
    if (Primary()) return kDsErrInvalidCall;
    // The arguments are ignored and the whole store counts as changed. As duplicates share the
    // store, the next start of any of them uploads the new contents, while voices already playing
    // keep the earlier upload.
    ++store_->version;
    return kOk;
  }

  Result SetVolume(int32_t volume) override {
    if (!(flags_ & kDsbCapsCtrlVolume)) return kDsErrControlUnavail;
    if (volume < kDsbVolumeMin || volume > kDsbVolumeMax) return kDsErrInvalidParam;
    volume_ = volume;
    ApplyGain();
    return kOk;
  }
  Result GetVolume(int32_t* volume) override {
    if (!volume) return kInvalidArg;
    if (!(flags_ & kDsbCapsCtrlVolume)) return kDsErrControlUnavail;
    *volume = volume_;
    return kOk;
  }
  Result SetPan(int32_t pan) override {
    if (!(flags_ & kDsbCapsCtrlPan)) return kDsErrControlUnavail;
    if (pan < kDsbPanLeft || pan > kDsbPanRight) return kDsErrInvalidParam;
    pan_ = pan;
    ApplyGain();
    return kOk;
  }
  Result GetPan(int32_t* pan) override {
    if (!pan) return kInvalidArg;
    if (!(flags_ & kDsbCapsCtrlPan)) return kDsErrControlUnavail;
    *pan = pan_;
    return kOk;
  }
  Result SetFrequency(uint32_t frequency) override {
    if (Primary() || !(flags_ & kDsbCapsCtrlFrequency)) return kDsErrControlUnavail;
    // Must precede the range check, since the value meaning "original" is 0 and lies below the
    // minimum.
    if (frequency == kDsbFrequencyOriginal) frequency = store_->format.samplesPerSec;
    if (frequency < kDsbFrequencyMin || frequency > kDsbFrequencyMax) return kDsErrInvalidParam;
    frequency_ = frequency;
    ApplyPitch();
    return kOk;
  }
  Result GetFrequency(uint32_t* frequency) override {
    if (!frequency) return kInvalidArg;
    if (Primary() || !(flags_ & kDsbCapsCtrlFrequency)) return kDsErrControlUnavail;
    *frequency = frequency_;
    return kOk;
  }
  Result SetFormat(const WaveFormat* format) override {
    if (!Primary()) return kDsErrInvalidCall;
    if (!format || !ValidSecondaryFormat(*format)) return kDsErrBadFormat;
    // Kept for GetFormat to report; it does not reach the mixer. The extra size is cleared because
    // only the 18-byte record is copied, without any data behind it.
    primaryFormat_ = *format;
    primaryFormat_.extraSize = 0;
    return kOk;
  }
  Result GetFormat(WaveFormat* format) override {
    if (!format) return kInvalidArg;
    *format = Primary() ? primaryFormat_ : store_->format;
    return kOk;
  }
  Result Restore() override { return kOk; }  // OpenAL buffers are never lost

  Result Query3DBuffer(Sound3DBuffer** buffer3d) override {
    if (!buffer3d) return kInvalidArg;
    *buffer3d = nullptr;
    if (!Is3D()) return kNoInterface;
    // The 3D interface is this same object, so the caller gets one more reference on the shared
    // count and has to release it.
    AddRef();
    *buffer3d = this;
    return kOk;
  }
  Result QueryListener(Sound3DListener** listener) override;

  // ---- Sound3DBuffer ----
  Result GetAllParameters(Buffer3DParams* params) override {
    // The caller must fill in size beforehand. The values returned are the latest set, including
    // those still deferred.
    if (!params || params->size != sizeof(Buffer3DParams)) return kInvalidArg;
    *params = params_;
    return kOk;
  }
  Result SetAllParameters(const Buffer3DParams* params, uint32_t apply) override {
    // Written as !(x > 0) so that a NaN distance is refused too.
    if (!params || params->size != sizeof(Buffer3DParams) || !(params->minDistance > 0) ||
        !(params->maxDistance > 0) || params->mode > kDs3dModeDisable)
      return kInvalidArg;
    return Set3D([&](Buffer3DParams& p) { p = *params; }, apply);
  }
  Result SetPosition(float x, float y, float z, uint32_t apply) override {
    return Set3D([&](Buffer3DParams& p) { p.position = {x, y, z}; }, apply);
  }
  Result GetPosition(Vector3* position) override {
    if (!position) return kInvalidArg;
    *position = params_.position;
    return kOk;
  }
  Result SetVelocity(float x, float y, float z, uint32_t apply) override {
    return Set3D([&](Buffer3DParams& p) { p.velocity = {x, y, z}; }, apply);
  }
  Result SetMinDistance(float distance, uint32_t apply) override {
    if (!(distance > 0)) return kInvalidArg;
    return Set3D([&](Buffer3DParams& p) { p.minDistance = distance; }, apply);
  }
  Result GetMinDistance(float* distance) override {
    if (!distance) return kInvalidArg;
    *distance = params_.minDistance;
    return kOk;
  }
  Result SetMaxDistance(float distance, uint32_t apply) override {
    if (!(distance > 0)) return kInvalidArg;
    return Set3D([&](Buffer3DParams& p) { p.maxDistance = distance; }, apply);
  }
  Result GetMaxDistance(float* distance) override {
    if (!distance) return kInvalidArg;
    *distance = params_.maxDistance;
    return kOk;
  }
  Result SetMode(uint32_t mode, uint32_t apply) override {
    if (mode > kDs3dModeDisable) return kInvalidArg;
    return Set3D([&](Buffer3DParams& p) { p.mode = mode; }, apply);
  }

  // Deferred settings become the committed ones (the listener's commit).
  void CommitDeferred() {
    // Copies the whole block, so several deferred changes take effect in one step.
    committed_ = params_;
    Apply3D();
  }

  // Sends the committed 3D settings to the voice.
  void Apply3D() const {
    // With no voice there is nothing to send to; AcquireVoice calls this again when the buffer
    // starts.
    if (!voiceCount_ || !Is3D()) return;
    const ALuint s = voice_[0];
    const Buffer3DParams& p = committed_;
    const bool disabled = p.mode == kDs3dModeDisable;
    // Head-relative and disabled modes both measure from the listener. A disabled buffer is also
    // put at the origin with no rolloff, so it has no direction and does not fade with distance.
    alSourcei(s, AL_SOURCE_RELATIVE, p.mode != kDs3dModeNormal);
    // OpenAL is right-handed: DirectSound's z (ahead) is OpenAL's -z.
    if (disabled) alSource3f(s, AL_POSITION, 0, 0, 0);
    else alSource3f(s, AL_POSITION, p.position.x, p.position.y, -p.position.z);
    alSource3f(s, AL_VELOCITY, p.velocity.x, p.velocity.y, -p.velocity.z);
    alSourcef(s, AL_REFERENCE_DISTANCE, p.minDistance);
    alSourcef(s, AL_MAX_DISTANCE, p.maxDistance);
    // Rolloff is a listener setting in DirectSound but a source property in OpenAL, so a change of
    // it has to be sent to the voices of the 3D buffers.
    alSourcef(s, AL_ROLLOFF_FACTOR, disabled ? 0.0f : scene_->committed.rolloff);
    alSourcef(s, AL_CONE_INNER_ANGLE, float(std::min<uint32_t>(p.insideConeAngle, 360)));
    alSourcef(s, AL_CONE_OUTER_ANGLE, float(std::min<uint32_t>(p.outsideConeAngle, 360)));
    alSourcef(s, AL_CONE_OUTER_GAIN, HundredthsDbToGain(p.coneOutsideVolume));
    if (p.insideConeAngle >= 360 && p.outsideConeAngle >= 360)
      alSource3f(s, AL_DIRECTION, 0, 0, 0);  // no cone
    else
      alSource3f(s, AL_DIRECTION, p.coneOrientation.x, p.coneOrientation.y, -p.coneOrientation.z);
  }

 private:
  template <class Change>
  Result Set3D(Change change, uint32_t apply) {
    if (!Is3D()) return kDsErrInvalidCall;
    // The change is run on each copy in turn instead of copying params_ over committed_, which
    // would also release settings still waiting. After a deferred SetPosition, an immediate
    // SetMinDistance commits the distance alone and the position goes on waiting.
    change(params_);
    if (apply == kDs3dImmediate) {
      change(committed_);
      Apply3D();
    }
    return kOk;
  }

  // Creates the sources, attaches the uploaded samples and sends the remembered volume, pan, pitch
  // and 3D settings. voiceCount_ is set once the sources exist, so after a failure the buffer
  // still counts as having no voice.
  bool AcquireVoice() {
    if (voiceCount_) return true;
    const int count = Is3D() ? 1 : 2;
    alGenSources(count, voice_);
    for (int i = 0; i < count; ++i)
      if (!alIsSource(voice_[i])) {
        for (int j = 0; j < i; ++j) alDeleteSources(1, &voice_[j]);
        return false;
      }
    voiceCount_ = count;
    const bool stereo = store_->format.channels == 2;
    for (int i = 0; i < count; ++i) {
      // In stereo, source 0 takes the left channel and source 1 the right. A mono 2D buffer plays
      // the same samples on both sides, and a 3D buffer, which must be mono, uses the first.
      alSourcei(voice_[i], AL_BUFFER, ALint(store_->channelBuffers[stereo ? i : 0]));
      if (!Is3D()) {  // fixed at one side each, no distance attenuation
        alSourcei(voice_[i], AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(voice_[i], AL_POSITION, i == 0 ? -1.0f : 1.0f, 0, 0);
        alSourcef(voice_[i], AL_ROLLOFF_FACTOR, 0.0f);
      }
    }
    Apply3D();
    ApplyGain();
    ApplyPitch();
    return true;
  }

  // May be called with no voice held. Deleting the sources also ends their hold on the OpenAL
  // buffers, so that retired uploads can be deleted later.
  void ReleaseVoice() {
    if (!voiceCount_) return;
    alSourceStopv(voiceCount_, voice_);
    alDeleteSources(voiceCount_, voice_);
    voiceCount_ = 0;
  }

  // Needs a voice and the wanted looping_ already set. Each channel buffer has one sample per
  // frame, so the same frame offset suits both sides: byte 1000 with 4-byte frames is frame 250.
  void StartVoiceAt(uint32_t bytePosition) {
    const ALint frame = ALint(bytePosition / store_->format.blockAlign);
    for (int i = 0; i < voiceCount_; ++i) {
      alSourcei(voice_[i], AL_LOOPING, looping_);
      alSourcei(voice_[i], AL_SAMPLE_OFFSET, frame);
    }
    alSourcePlayv(voiceCount_, voice_);  // both sides start on the same sample
  }

  // The reverse of StartVoiceAt: frame 250 with 4-byte frames is byte 1000. One source is enough,
  // because both start together and run at the same pitch.
  uint32_t VoicePosition() const {
    ALint frame = 0;
    if (voiceCount_) alGetSourcei(voice_[0], AL_SAMPLE_OFFSET, &frame);
    return uint32_t(std::max(frame, 0)) * store_->format.blockAlign;
  }

  // A buffer that played to its end stops by itself and rewinds, as DirectSound's do.
  void NoticeEnd() {
    // No callback reports the end of a sound, so methods that depend on the playing state call
    // this first. Until one of them does, a finished buffer keeps its sources.
    if (!playing_ || !voiceCount_) return;
    ALint state = AL_STOPPED;
    alGetSourcei(voice_[0], AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return;
    playing_ = false;
    position_ = 0;
    ReleaseVoice();
  }

  // A pan of 1000 leaves the right side at the plain volume and lowers the left by a further 10
  // dB. 3D buffers use the volume alone, since pan control is refused for them at creation.
  // Without a voice this does nothing, and AcquireVoice calls it again.
  void ApplyGain() const {
    const float gain = HundredthsDbToGain(volume_);
    if (Is3D()) {
      if (voiceCount_) alSourcef(voice_[0], AL_GAIN, gain);
      return;
    }
    // Pan attenuates the far side by |pan| hundredths of a decibel.
    const float left = pan_ > 0 ? HundredthsDbToGain(-pan_) : 1.0f;
    const float right = pan_ < 0 ? HundredthsDbToGain(pan_) : 1.0f;
    if (voiceCount_ == 2) {
      alSourcef(voice_[0], AL_GAIN, gain * left);
      alSourcef(voice_[1], AL_GAIN, gain * right);
    }
  }

  void ApplyPitch() const {
    // The playback rate relative to the rate of the samples: 44100 over 22050 gives 2.0, twice as
    // fast and an octave higher.
    const float pitch = float(frequency_) / float(store_->format.samplesPerSec);
    for (int i = 0; i < voiceCount_; ++i) alSourcef(voice_[i], AL_PITCH, pitch);
  }

  std::atomic<uint32_t> refs_{1};
  // Declared before store_ and so destroyed after it: the output is still held while the store
  // deletes its OpenAL buffers.
  std::shared_ptr<Output> output_;
  std::shared_ptr<Scene3D> scene_;
  uint32_t flags_;
  std::shared_ptr<SampleStore> store_;  // secondary buffers
  WaveFormat primaryFormat_{};
  ALuint voice_[2] = {0, 0};
  int voiceCount_ = 0;
  bool playing_ = false, looping_ = false;
  uint32_t position_ = 0;  // bytes, while not playing
  int32_t volume_ = 0, pan_ = 0;
  uint32_t frequency_ = 0;
  Buffer3DParams params_{}, committed_{};
};

// Before the first secondary buffer there is no mixing context to tell: the committed settings
// are applied when it is made.
void Scene3D::ApplyListener() const {
  if (!alcGetCurrentContext()) return;
  const ListenerParams& p = committed;
  alListener3f(AL_POSITION, p.position.x, p.position.y, -p.position.z);
  alListener3f(AL_VELOCITY, p.velocity.x, p.velocity.y, -p.velocity.z);
  // OpenAL takes the front vector followed by the top vector in one array, both with z turned like
  // the positions.
  const ALfloat orientation[6] = {p.front.x, p.front.y, -p.front.z, p.top.x, p.top.y, -p.top.z};
  alListenerfv(AL_ORIENTATION, orientation);
  alDopplerFactor(p.doppler);
  alSpeedOfSound(kSpeedOfSound / p.distanceFactor);
}

void Scene3D::ApplyBuffers() const {
  for (const BufferImpl* buffer : buffers) buffer->Apply3D();
}

// The listener goes first, because each buffer's Apply3D reads the committed rolloff.
void Scene3D::Commit() {
  committed = current;
  ApplyListener();
  for (BufferImpl* buffer : buffers) buffer->CommitDeferred();
}

// Holds no settings of its own. They live in the shared scene, so listeners queried from the same
// sound object see the same values, and these outlast any one listener.
class ListenerImpl final : public Sound3DListener {
 public:
  ListenerImpl(std::shared_ptr<Output> output, std::shared_ptr<Scene3D> scene)
      : output_(std::move(output)), scene_(std::move(scene)) {}

  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  Result SetPosition(float x, float y, float z, uint32_t apply) override {
    return Set([&](ListenerParams& p) { p.position = {x, y, z}; }, apply);
  }
  Result GetPosition(Vector3* position) override {
    if (!position) return kInvalidArg;
    *position = scene_->current.position;
    return kOk;
  }
  Result SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz,
                        uint32_t apply) override {
    return Set([&](ListenerParams& p) {
      p.front = {fx, fy, fz};
      p.top = {tx, ty, tz};
    }, apply);
  }
  Result GetOrientation(Vector3* front, Vector3* top) override {
    if (!front || !top) return kInvalidArg;
    *front = scene_->current.front;
    *top = scene_->current.top;
    return kOk;
  }
  Result SetVelocity(float x, float y, float z, uint32_t apply) override {
    return Set([&](ListenerParams& p) { p.velocity = {x, y, z}; }, apply);
  }
  Result SetDistanceFactor(float factor, uint32_t apply) override {
    if (!(factor > 0)) return kInvalidArg;
    return Set([&](ListenerParams& p) { p.distanceFactor = factor; }, apply);
  }
  Result SetRolloffFactor(float factor, uint32_t apply) override {
    // The positive form of the test, negated as a whole, refuses NaN along with values outside 0
    // to 10.
    if (!(factor >= 0 && factor <= 10)) return kInvalidArg;
    return Set([&](ListenerParams& p) { p.rolloff = factor; }, apply);
  }
  Result SetDopplerFactor(float factor, uint32_t apply) override {
    if (!(factor >= 0 && factor <= 10)) return kInvalidArg;
    return Set([&](ListenerParams& p) { p.doppler = factor; }, apply);
  }
  Result CommitDeferredSettings() override {
    scene_->Commit();
    return kOk;
  }

 private:
  template <class Change>
  Result Set(Change change, uint32_t apply) {
    // Works like Set3D on a buffer: an immediate change is run on both copies, so other deferred
    // listener settings stay pending.
    change(scene_->current);
    if (apply == kDs3dImmediate) {
      change(scene_->committed);
      scene_->ApplyListener();
      scene_->ApplyBuffers();  // the rolloff factor lives on every 3D voice
    }
    return kOk;
  }

  std::atomic<uint32_t> refs_{1};
  std::shared_ptr<Output> output_;
  std::shared_ptr<Scene3D> scene_;
};

Result BufferImpl::QueryListener(Sound3DListener** listener) {
  if (!listener) return kInvalidArg;
  *listener = nullptr;
  // Only a primary buffer created with the 3D flag leads to the listener. The new object has its
  // own reference count, separate from the buffer's.
  if (!Primary() || !(flags_ & kDsbCapsCtrl3D)) return kNoInterface;
  *listener = new ListenerImpl(output_, scene_);
  return kOk;
}

// Creates the buffers and ties them together: those made here share one output and one scene,
// which they hold themselves, so they can outlive this object.
class DirectSoundImpl final : public DirectSound {
 public:
  explicit DirectSoundImpl(std::shared_ptr<Output> output)
      : output_(std::move(output)), scene_(std::make_shared<Scene3D>()) {
    scene_->ApplyListener();
  }

  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  Result SetCooperativeLevel(win::Window*, uint32_t level) override {
    // The level is checked for range and otherwise has no effect.
    return level >= kDsSclNormal && level <= kDsSclWritePrimary ? kOk : kDsErrInvalidParam;
  }

  Result CreateSoundBuffer(const BufferDesc* desc, SoundBuffer** buffer) override {
    if (!buffer) return kInvalidArg;
    *buffer = nullptr;
    if (!desc || desc->size != sizeof(BufferDesc)) return kDsErrInvalidParam;
    if (desc->flags & kDsbCapsPrimaryBuffer) {
      // A primary buffer owns no samples, so a size or format in its description is an error.
      if (desc->bufferBytes != 0 || desc->format) return kDsErrInvalidParam;
      auto* primary = new BufferImpl(output_, scene_, desc->flags);
      primary->InitPrimary();
      *buffer = primary;
      return kOk;
    }
    if (!desc->format || desc->bufferBytes < kDsbSizeMin || desc->bufferBytes > kDsbSizeMax)
      return kDsErrInvalidParam;
    if (!ValidSecondaryFormat(*desc->format)) return kDsErrBadFormat;
    // A 3D buffer plays through a single source, and OpenAL positions mono sounds only. For the
    // same reason it has no left and right sides to pan, so the next check refuses that
    // combination.
    if ((desc->flags & kDsbCapsCtrl3D) && desc->format->channels != 1) return kDsErrInvalidParam;
    if ((desc->flags & kDsbCapsCtrl3D) && (desc->flags & kDsbCapsCtrlPan)) return kDsErrInvalidParam;
    // The context is needed from the first secondary buffer on. The listener is sent right after,
    // since settings made earlier had no context to go to.
    if (!output_->EnsureContext()) return kOutOfMemory;
    scene_->ApplyListener();
    auto* secondary = new BufferImpl(output_, scene_, desc->flags);
    secondary->InitSecondary(*desc);
    *buffer = secondary;
    return kOk;
  }

  Result DuplicateSoundBuffer(SoundBuffer* original, SoundBuffer** duplicate) override {
    if (!duplicate) return kInvalidArg;
    *duplicate = nullptr;
    // The cast gives null for a null original as well, so both cases are refused by the same
    // check.
    auto* source = dynamic_cast<BufferImpl*>(original);
    if (!source || source->Primary()) return kDsErrInvalidParam;
    auto* copy = new BufferImpl(output_, scene_, source->Flags());
    copy->InitDuplicate(*source);
    *duplicate = copy;
    return kOk;
  }

 private:
  std::atomic<uint32_t> refs_{1};
  std::shared_ptr<Output> output_;
  std::shared_ptr<Scene3D> scene_;
};

}  // namespace

// On success the caller owns the one reference the object starts with. The output pointer is
// cleared first, so it is null on failure.
Result DirectSoundCreate8(DirectSound** directSound) {
  if (!directSound) return kInvalidArg;
  *directSound = nullptr;
  std::shared_ptr<Output> output = AcquireOutput();
  if (!output) return kDsErrNoDriver;
  *directSound = new DirectSoundImpl(std::move(output));
  return kOk;
}

}  // namespace platform::audio
