// The sound module: lifecycle, sound records, loading, playing and the per-sync update.
#include <cctype>
#include <cstring>

#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/media/sound_api.h"
#include "engine/media/sound_state.h"

namespace engine::media {

// Keeps the program's numbered sounds: it creates and frees their records, loads wave files into
// device buffers and carries out the play, loop, volume, pan and speed commands. A command first
// runs CheckSound, which validates the number and points the shared g_Sound.current at its record;
// the rest works through that pointer, so another lookup in between changes the target. Loads go
// through LoadSoundWorker, which removes its half-built record on failure. SoundUpdate, run per
// sync, enforces loop ranges and notices sounds that have ended. SoundConstructor must come first:
// without a ready device the commands return early.
SoundModuleState g_Sound;

namespace {
// The two sets differ in 3D against pan control: a 3D sound gets its place from its 3D buffer, so
// ApiGetSoundPan answers 0 for it without asking the buffer.
constexpr uint32_t kFlags3D = audio::kDsbCapsCtrl3D | audio::kDsbCapsCtrlFrequency | audio::kDsbCapsCtrlVolume;
constexpr uint32_t kFlags2D = audio::kDsbCapsCtrlFrequency | audio::kDsbCapsCtrlPan | audio::kDsbCapsCtrlVolume;
constexpr uint32_t kMaxPlayOffset = 22000000;

void Progress(int code) {
  if (g_Sound.core) g_Sound.core->LoadProgressCode = code;
}

// Compares the last four characters without regard to case, so "a.OGG" matches. The uint8_t casts
// matter: tolower is undefined for negative char values.
bool EndsWithOgg(const char* name) {
  const size_t length = std::strlen(name);
  if (length < 4) return false;
  const char* tail = name + length - 4;
  return tail[0] == '.' && std::tolower(uint8_t(tail[1])) == 'o' && std::tolower(uint8_t(tail[2])) == 'g' &&
         std::tolower(uint8_t(tail[3])) == 'g';
}

// The common checks of a command on an existing sound: device ready, number in range (3001),
// sound present (3004). True when the command may go on with g_Sound.current.
bool CheckSound(int number) {
  // A missing device raises no error: commands do nothing and queries return 0.
  if (!SoundReady()) return false;
  if (!SoundNumberInRange(number)) {
    RunTimeError(kErrorSoundNumber);
    return false;
  }
  if (!FindSound(number) || !g_Sound.current->sound) {
    RunTimeError(kErrorSoundMissing);
    return false;
  }
  return true;
}

// Valid only after CheckSound returned true, which guarantees both a current record and its sound.
audio::SoundBuffer* FirstBuffer() { return g_Sound.current->sound->BufferAt(0); }

// The public loads: the name passes the core's media hooks around the worker.
void LoadWithMediaHooks(const char* fileName, int number, bool is3D) {
  // The hooks get this writable copy, not the caller's string. It is zero-filled and one byte is
  // held back, so a name that is too long is cut but still terminated. A null name becomes an
  // empty one, which the worker refuses with 3002.
  char path[kRootFolderSize] = {};
  if (fileName) std::strncpy(path, fileName, sizeof(path) - 1);
  CoreData* core = g_Sound.core;
  if (core && core->ResolveMediaPathCallback) core->ResolveMediaPathCallback(path);
  if (core && core->DecryptMediaCallback) core->DecryptMediaCallback(path);
  LoadSoundWorker(path, number, is3D, false);
  // Runs after failed loads too, since the worker reports nothing back; each decrypt is thus
  // paired with an encrypt of the same path.
  if (core && core->EncryptMediaCallback) core->EncryptMediaCallback(path);
}
}  // namespace

// ---- Records ---------------------------------------------------------------------------------

bool FindSound(int number) {
  // A miss sets current to null, so the previous selection is lost even when the result is false.
  g_Sound.current = static_cast<SoundRecord*>(g_Sound.sounds.Find(number));
  return g_Sound.current != nullptr;
}

SoundRecord* AddSoundRecord(int number) {
  if (g_Sound.sounds.Find(number)) DeleteSoundRecord(number);
  auto* record = new SoundRecord;
  g_Sound.sounds.Add(number, record, 1);
  return record;
}

// Frees the sound and 3D buffer the record owns, so no two records may share these pointers.
// Clearing current when it points here keeps it from dangling. An unknown number is ignored.
void DeleteSoundRecord(int number) {
  auto* record = static_cast<SoundRecord*>(g_Sound.sounds.Find(number));
  if (!record) return;
  delete record->sound;
  if (record->buffer3d) record->buffer3d->Release();
  if (g_Sound.current == record) g_Sound.current = nullptr;
  delete record;
  g_Sound.sounds.Delete(number);
}

// ---- Loading ---------------------------------------------------------------------------------

void LoadSoundWorker(const char* name, int number, bool is3D, bool quiet) {
  auto fail = [&](int code) {
    if (!quiet) RunTimeError(code);
  };
  // The progress codes stay in the core data, so after a failure the last one shows how far the
  // load came.
  Progress(15001);
  if (!SoundReady()) return;
  if (!SoundNumberInRange(number)) return fail(kErrorSoundNumber);
  // A load never replaces a sound: the number must be deleted first, or 3003 is raised.
  if (g_Sound.sounds.Find(number)) return fail(kErrorSoundExists);
  if (!name || !*name) return fail(kErrorSoundLoad);
  Progress(15002);
  // From here on the number is taken, so failures must leave through discard; a plain return would
  // keep a record without a sound, blocking the number for later loads.
  AddSoundRecord(number);
  Progress(15003);
  FindSound(number);
  SoundRecord* record = g_Sound.current;
  record->is3D = is3D;
  Progress(15004);
  auto discard = [&] {
    DeleteSoundRecord(number);
    fail(kErrorSoundLoad);
  };

  // Ogg files would go to a decoder of their own; it gives no buffers, so they do not load.
  if (EndsWithOgg(name)) return discard();

  Progress(15005);
  if (record->sound) {
    record->sound->StopAll();
    record->sound->RewindAll();
    delete record->sound;
    record->sound = nullptr;
  }
  Progress(15006);
  WaveFile probe;
  probe.OpenWave(name, kWaveRead);
  // The format is tested instead of the open's result, because OpenWave also succeeds when there
  // is no such file and then leaves the format empty.
  if (!probe.Format()) return discard();
  Progress(15007);
  if (is3D && probe.Format()->channels > 1) return discard();  // only mono is placed in space
  probe.CloseWave();

  Progress(15008);
  CSound* sound = nullptr;
  const audio::Result result = g_Sound.device->CreateSoundConverted(&sound, name, is3D ? kFlags3D : kFlags2D,
                                                                   audio::kNullGuid, 1);
  // The no-virtualization result does not count as Failed but is refused as well. The sound is
  // deleted here because the record does not own it yet, so discard would not free it.
  if (audio::Failed(result) || result == audio::kDsNoVirtualization) {
    delete sound;
    return discard();
  }
  record->sound = sound;
  Progress(15022);
  record->volume = 100;
  if (is3D) {
    Progress(15023);
    // Lacking a 3D buffer does not fail the load: the sound stays, with is3D set and buffer3d
    // null, so code using the buffer must test the pointer. The deferred settings wait for the
    // listener's commit in SoundUpdate.
    if (audio::Succeeded(sound->Query3DBuffer(0, &record->buffer3d))) {
      Progress(15024);
      audio::Buffer3DParams params{};
      params.size = sizeof(params);
      record->buffer3d->GetAllParameters(&params);
      record->buffer3d->SetAllParameters(&params, audio::kDs3dDeferred);
    } else {
      record->buffer3d = nullptr;
    }
  }
  Progress(15031);
}

}  // namespace engine::media

using namespace engine::media;

// ---- Lifecycle -------------------------------------------------------------------------------

void SoundConstructor(WindowHandle window) {
  // A failed open raises no error here. The device object is kept, and SoundReady decides for each
  // later command whether it may run.
  g_Sound.device = new SoundDevice;
  const audio::Result result = g_Sound.device->OpenDevice(window, audio::kDsSclPriority, 2, 22050, 16);
  if (audio::Succeeded(result)) SetUpListener();
}

// Sounds go first, then the listener, then the device they were made from. Each DeleteSoundRecord
// call removes the list's first node, which is what ends the loop.
void SoundDestructor() {
  while (g_Sound.sounds.first) DeleteSoundRecord(g_Sound.sounds.first->id);
  ReleaseListener();
  delete g_Sound.device;
  g_Sound.device = nullptr;
  g_Sound.current = nullptr;
}

void SoundSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }
// Stores the pointer only, so the core data must outlive its use here. Null is accepted: Progress
// and the media hooks test for it.
void SoundPassCoreData(CoreData* core) { g_Sound.core = core; }
void SoundRefreshD3D(int) {}

void SoundUpdate() {
  if (!SoundReady()) return;
  for (IdListNode* node = g_Sound.sounds.first; node; node = node->next) {
    auto* record = static_cast<SoundRecord*>(node->record);
    if (!record || !record->sound) continue;
    audio::SoundBuffer* buffer = record->sound->BufferAt(0);
    if (!buffer) continue;
    if (record->playing && record->looping) {
      // With a range of 1000 to 5000, a play position of 5200 is sent back to 1000. The check
      // happens once per update, so playback can run past the end a little before it is caught.
      uint32_t play = 0, write = 0;
      buffer->GetCurrentPosition(&play, &write);
      // Unset loop points (-1) always ask for a position the buffer refuses: it loops whole.
      if (play < record->loopStart || play > record->loopEnd) buffer->SetCurrentPosition(record->loopStart);
    } else if (record->playing) {
      uint32_t status = 0;
      buffer->GetStatus(&status);
      // This is where a sound that ran out loses its playing flag; until the next update
      // ApiSoundPlaying still returns 1.
      if (!(status & audio::kDsbStatusPlaying)) record->playing = false;
    }
  }
  if (g_Sound.listener && ++g_Sound.commitCounter > 1) {  // deferred 3D settings, every second sync
    g_Sound.listener->CommitDeferredSettings();
    g_Sound.commitCounter = 0;
  }
}

void ApiSoundConstructor(WindowHandle window) { SoundConstructor(window); }
void ApiSoundDestructor() { SoundDestructor(); }
void ApiSoundSetErrorHandler(int* errorCode) { SoundSetErrorHandler(errorCode); }
void ApiSoundPassCoreData(CoreData* core) { SoundPassCoreData(core); }
void ApiSoundUpdate() { SoundUpdate(); }
void ApiSoundRefreshD3D(int mode) { SoundRefreshD3D(mode); }

void FillSoundSlots(ModuleFunctionTable& table) {
  table.g_SoundConstructor = ApiSoundConstructor;
  table.g_SoundDestructor = ApiSoundDestructor;
  table.g_SoundSetErrorHandler = ApiSoundSetErrorHandler;
  table.g_SoundPassCoreData = ApiSoundPassCoreData;
  table.g_SoundUpdate = ApiSoundUpdate;
  table.g_SoundRefreshD3D = ApiSoundRefreshD3D;
}

// ---- Commands --------------------------------------------------------------------------------

void ApiLoadSound(const char* fileName, int number) { LoadWithMediaHooks(fileName, number, false); }
void ApiLoadSound2(const char* fileName, int number) { LoadWithMediaHooks(fileName, number, false); }
void ApiLoad3DSound(const char* fileName, int number) { LoadWithMediaHooks(fileName, number, true); }

void ApiCloneSound(int newNumber, int sourceNumber) {
  if (!SoundReady()) return;
  if (!SoundNumberInRange(newNumber)) return RunTimeError(kErrorSoundNumber);
  if (g_Sound.sounds.Find(newNumber)) return RunTimeError(kErrorSoundExists);
  // Checked last so that current is left on the source record.
  if (!CheckSound(sourceNumber)) return;
  SoundRecord* source = g_Sound.current;
  SoundRecord copy = *source;
  // The clone takes over volume, loop points and flags, but not the owned pointers: sharing them
  // would free the same objects twice on deletion.
  copy.sound = nullptr;
  copy.buffer3d = nullptr;
  *AddSoundRecord(newNumber) = copy;
  if (!FindSound(newNumber)) return RunTimeError(kErrorSoundClone);
  // FindSound has moved current to the clone; the source stays reachable through its own pointer,
  // as records are allocated one by one.
  SoundRecord* clone = g_Sound.current;
  source->sound->StopAll();
  clone->sound = g_Sound.device->DuplicateSound(source->sound);
  if (!clone->sound) {  // nothing to play: the clone is not kept
    DeleteSoundRecord(newNumber);
    return RunTimeError(kErrorSoundClone);
  }
  if (source->buffer3d && audio::Failed(clone->sound->Query3DBuffer(0, &clone->buffer3d)))
    clone->buffer3d = nullptr;
}

void ApiDeleteSound(int number) {
  if (!CheckSound(number)) return;
  DeleteSoundRecord(number);
}

namespace {
// Plays the current record once; callers must have passed CheckSound. The offset is set after the
// stop and rewind, so it is the last position given before the play.
void PlayFrom(uint32_t offset) {
  SoundRecord* r = g_Sound.current;
  r->paused = false;
  r->playing = true;
  r->looping = false;
  r->sound->StopAll();
  r->sound->RewindAll();
  FirstBuffer()->SetCurrentPosition(offset);
  r->sound->PlayIdleBuffer(0, 0);
}
}  // namespace

void ApiPlaySoundRecord(int number) {
  if (!CheckSound(number)) return;
  PlayFrom(0);
}

void ApiPlaySoundOffset(int number, int byteOffset) {
  if (!CheckSound(number)) return;
  // The cast turns negative offsets into huge values, so one comparison refuses both ends: -1
  // becomes 4294967295 and raises 3000.
  if (uint32_t(byteOffset) > kMaxPlayOffset) return RunTimeError(kErrorSoundOffset);
  PlayFrom(uint32_t(byteOffset));
}

void ApiLoopSoundRangeAt(int number, int loopStart, int loopEnd, int startOffset) {
  if (!CheckSound(number)) return;
  SoundRecord* r = g_Sound.current;
  // An argument of -1 becomes 0xFFFFFFFF, the same value as kNoLoopPoint.
  r->loopStart = uint32_t(loopStart);
  r->loopEnd = uint32_t(loopEnd);
  r->paused = false;
  r->playing = true;
  r->looping = true;
  r->sound->StopAll();
  r->sound->RewindAll();
  r->sound->StopAll();
  if (startOffset != -1) FirstBuffer()->SetCurrentPosition(uint32_t(startOffset));
  r->sound->PlayIdleBuffer(0, audio::kDsbPlayLooping);
}
void ApiLoopSound(int number) { ApiLoopSoundRangeAt(number, -1, -1, -1); }
// The missing end can never be exceeded, so the buffer plays to its end and wraps to 0; that is
// below loopStart, and SoundUpdate moves it there.
void ApiLoopSoundFrom(int number, int loopStart) { ApiLoopSoundRangeAt(number, loopStart, -1, -1); }
void ApiLoopSoundRange(int number, int loopStart, int loopEnd) { ApiLoopSoundRangeAt(number, loopStart, loopEnd, -1); }

void ApiStopSound(int number) {
  if (!CheckSound(number)) return;
  SoundRecord* r = g_Sound.current;
  r->playing = false;
  r->sound->StopAll();
  r->sound->RewindAll();
  r->looping = false;
  r->paused = false;
  r->sound->StopAll();
}

// Unlike ApiStopSound, this neither rewinds nor clears playing and looping, so ApiResumeSound can
// go on from the same position.
void ApiPauseSound(int number) {
  if (!CheckSound(number)) return;
  g_Sound.current->paused = true;
  g_Sound.current->sound->StopAll();
}

void ApiResumeSound(int number) {
  if (!CheckSound(number)) return;
  g_Sound.current->paused = false;
  g_Sound.current->sound->PlayIdleBuffer(0, 0);  // the looping flag is not passed again
}

void ApiSetSoundVolume(int number, int volume) {
  if (!CheckSound(number)) return;
  // The unsigned comparison refuses negative volumes too.
  if (uint32_t(volume) > 100) return RunTimeError(kErrorSoundVolume);
  g_Sound.current->volume = volume;
  // Maps percent linearly to the buffer's attenuation: 100 gives 0, 50 gives -4800 and 0 gives
  // -9600.
  FirstBuffer()->SetVolume(int32_t(double(100 - volume) / 100.0 * -9600.0));
}

void ApiSetSoundPan(int number, int pan) {
  if (!CheckSound(number)) return;
  if (pan < -10000 || pan > 10000) return RunTimeError(kErrorSoundPan);
  FirstBuffer()->SetPan(pan);
}

void ApiSetSoundSpeed(int number, int frequency) {
  if (!CheckSound(number)) return;
  if (frequency < 100 || frequency > 100000) return RunTimeError(kErrorSoundSpeed);
  FirstBuffer()->SetFrequency(uint32_t(frequency));
}

// A free number is a normal answer here, so FindSound is used in place of CheckSound and 3004 is
// not raised; a number out of range still raises 3001.
int ApiSoundExist(int number) {
  if (!SoundReady()) return 0;
  if (!SoundNumberInRange(number)) {
    RunTimeError(kErrorSoundNumber);
    return 0;
  }
  return FindSound(number) ? 1 : 0;
}

int ApiSoundIs3D(int number) { return CheckSound(number) ? g_Sound.current->is3D : 0; }
int ApiSoundPlaying(int number) { return CheckSound(number) ? g_Sound.current->playing : 0; }
int ApiSoundLooping(int number) { return CheckSound(number) ? g_Sound.current->looping : 0; }
int ApiSoundPaused(int number) { return CheckSound(number) ? g_Sound.current->paused : 0; }

int ApiGetSoundPan(int number) {
  if (!CheckSound(number) || g_Sound.current->is3D) return 0;
  int32_t pan = 0;
  FirstBuffer()->GetPan(&pan);
  return pan;
}

int ApiGetSoundSpeed(int number) {
  if (!CheckSound(number)) return 0;
  uint32_t frequency = 0;
  FirstBuffer()->GetFrequency(&frequency);
  return int(frequency);
}

// Returns the stored percentage, which spares converting the buffer's attenuation back.
int ApiGetSoundVolume(int number) { return CheckSound(number) ? g_Sound.current->volume : 0; }

void ApiSoundNotAvailable() { RunTimeError(kErrorNotAvailable); }
