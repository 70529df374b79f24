// The music module: pieces of music in filter graphs, CD tracks through MCI strings, and the
// per-sync check that loops pieces or notices their end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/core_data.h"
#include "engine/core/id_list.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/media/music_api.h"
#include "platform/audio/mci.h"
#include "platform/audio/media_graph.h"

namespace {
namespace audio = platform::audio;

// Plays numbered pieces of music, each held as a MusicRecord in g_Music: a file has its own filter
// graph, while a CD track is only a track number driven by MCI strings. Most commands first pass
// through CheckMusic, which leaves the record in g_CurrentMusic, and then act on the graph or send
// a string according to the record's type. Commands only set the playing, looping and paused
// flags; MusicUpdate has to be called regularly to repeat looping pieces and notice finished ones.
// Bad arguments go to RunTimeError, a missing graph interface to ReportModuleError.
constexpr int kErrorMusicNumber = 3501, kErrorMusicLoad = 3502, kErrorMusicExists = 3503,
              kErrorMusicMissing = 3504, kErrorMusicSpeed = 3506, kErrorCdTrack = 3508;
constexpr int kMusicFile = 0, kMusicCd = 1;
// SendString passes this size for whatever answer buffer it is given, so each such buffer must be
// at least this long.
constexpr int kAnswerSize = 256;

// A file fills the interface pointers and leaves track at 0; a CD track sets track and leaves
// every pointer null, so the type must be tested before a pointer is used.
struct MusicRecord {
  int type = kMusicFile;
  audio::GraphBuilder* graph = nullptr;
  audio::MediaControl* control = nullptr;
  audio::MediaEvent* events = nullptr;
  audio::BasicAudio* basicAudio = nullptr;
  audio::MediaSeeking* seeking = nullptr;
  audio::MediaPosition* position = nullptr;
  int track = 0;
  // playing is a record of the last command or noticed end, not a live query of the graph or
  // drive.
  bool paused = false, playing = false, looping = false;
  int volume = 0, speed = 0;
};

IdList& g_Music = NewModuleList();
// Overwritten by each FindMusic call, also with null, so use it straight after a successful check.
MusicRecord* g_CurrentMusic = nullptr;
// Null until MusicPassCoreData runs, which is why its users test it first.
CoreData* g_MusicCore = nullptr;

// One unsigned comparison covers both ends: 0 becomes 4294967295 and fails, while 22000000 becomes
// 21999999 and passes.
bool InRange(int number) { return uint32_t(number - 1) <= 21999999u; }

bool FindMusic(int number) {
  g_CurrentMusic = static_cast<MusicRecord*>(g_Music.Find(number));
  return g_CurrentMusic != nullptr;
}

// The range is tested before the lookup so that an impossible number and an unused one raise
// different errors. When this returns true, g_CurrentMusic is not null.
bool CheckMusic(int number) {
  if (!InRange(number)) {
    RunTimeError(kErrorMusicNumber);
    return false;
  }
  if (!FindMusic(number)) {
    RunTimeError(kErrorMusicMissing);
    return false;
  }
  return true;
}

void SendString(const char* command, char* answer = nullptr) {
  audio::MciSendString(command, answer, answer ? kAnswerSize : 0, nullptr);
}

// Takes the pointer by reference so that the caller's own field is cleared; a null pointer is
// skipped.
template <class Interface>
void ReleaseInterface(Interface*& pointer) {
  if (pointer) pointer->Release();
  pointer = nullptr;
}

// Also accepts a half-built record from a failed load, since unset interfaces are null. It does
// not touch g_Music, so a caller whose record is listed must delete the entry as well.
void ReleaseRecord(MusicRecord* r) {
  ReleaseInterface(r->position);
  ReleaseInterface(r->basicAudio);
  ReleaseInterface(r->seeking);
  ReleaseInterface(r->events);
  ReleaseInterface(r->control);
  ReleaseInterface(r->graph);
  delete r;
}

// Relies on the tmsf time format set by ApiLoadCdMusic, in which a bare number means the start of
// that track. On a disc of 12, track 3 sends "play cdaudio from 3 to 4" and ends where track 4
// begins; track 12 has no successor, so it gets no end and runs to the end of the disc.
void PlayCdTrack(const MusicRecord& r) {
  char answer[kAnswerSize];
  SendString("status cdaudio number of tracks", answer);
  const int tracks = std::atoi(answer);
  char from[32], to[32], command[96];
  std::snprintf(from, sizeof(from), "%d", r.track);
  if (r.track < tracks) {
    std::snprintf(to, sizeof(to), "%d", r.track + 1);
    std::snprintf(command, sizeof(command), "play cdaudio from %s to %s", from, to);
  } else {
    std::snprintf(command, sizeof(command), "play cdaudio from %s", from);
  }
  SendString(command);
}

// Moves only the current position and leaves the stop position alone. Without a seeking interface
// it counts as failed, which only callers that pass ok learn.
void RewindFile(const MusicRecord& r, bool* ok = nullptr) {
  int64_t start = 0;
  const audio::Result result =
      r.seeking ? r.seeking->SetPositions(&start, audio::kSeekingAbsolutePositioning, nullptr,
                                          audio::kSeekingNoPositioning)
                : audio::kNoInterface;
  if (ok) *ok = audio::Succeeded(result);
}

// Play and loop share this: a CD track starts from its start, a file runs on from its position.
void StartPiece(MusicRecord* r, bool looping, const char* missingControlText) {
  // The type is tested first because a CD record has no control interface and would otherwise be
  // reported as an error.
  if (r->type == kMusicCd) PlayCdTrack(*r);
  else if (r->control) r->control->Run();
  else ReportModuleError(missingControlText);
  r->playing = true;
  r->looping = looping;
}

// The speakers' master volume lives in the mixer (device 0, the speakers line, its volume
// control). Any step that fails ends the command quietly, as having no mixer does.
void SetCdVolume(int volume) {
  if (audio::MixerGetDeviceCount() < 1) return;
  // The window handle comes from the core data; before that is passed, null is used.
  audio::Mixer* mixer = audio::MixerOpen(0, g_MusicCore ? g_MusicCore->WindowHandle : nullptr);
  if (!mixer) return;
  audio::MixerControl control;
  if (audio::MixerGetLineControl(mixer, audio::kMixerLineSpeakers, audio::kMixerControlVolume, &control)) {
    // A share of the control's range; below 0 is the range's bottom.
    const double share = double(control.maximum - control.minimum) / 100.0 * std::max(volume, 0);
    // The cap keeps the conversion defined, since a double beyond the uint32_t range has no valid
    // result. With a control range of 0 to 65535, volume 50 gives 32767.5, sent as 32767.
    audio::MixerSetControlValue(mixer, control.id, uint32_t(std::min(share, 4294967295.0)));
  }
  audio::MixerClose(mixer);
}
}  // namespace

// ---- Lifecycle -------------------------------------------------------------------------------

void MusicConstructor(WindowHandle) {}

// Empties the list from its head: each round releases the first record and then deletes its entry,
// so the loop ends because Delete brings the next entry to the front. The id is read before
// anything is freed.
void MusicDestructor() {
  SendString("stop cdaudio");
  SendString("close cdaudio");
  while (g_Music.first) {
    const int id = g_Music.first->id;
    if (auto* r = static_cast<MusicRecord*>(g_Music.first->record)) ReleaseRecord(r);
    g_Music.Delete(id);
  }
  g_CurrentMusic = nullptr;
}

void MusicSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }
void MusicPassCoreData(CoreData* core) { g_MusicCore = core; }
void MusicRefreshD3D(int) {}

void MusicUpdate() {
  for (IdListNode* node = g_Music.first; node; node = node->next) {
    auto* r = static_cast<MusicRecord*>(node->record);
    if (!r) return;
    // A paused piece is passed over, so its flags stay as they are until it is resumed.
    if (r->paused) continue;
    if (r->type == kMusicCd) {
      char answer[kAnswerSize];
      SendString("status cdaudio mode", answer);
      // The mode belongs to the drive, not to one track, so every unpaused CD record sees the same
      // answer. A looping one starts its track again.
      if (std::strcmp(answer, "stopped") == 0) {
        if (r->looping) PlayCdTrack(*r);
        else r->playing = false;
      }
      continue;
    }
    if (!r->events) {
      ReportModuleError("Update - media event interface invalid");
      return;
    }
    int32_t code = 0;
    intptr_t p1 = 0, p2 = 0;
    // The timeout of 0 makes GetEvent return at once when the queue is empty, so this drains all
    // waiting events without holding up the caller.
    while (audio::Succeeded(r->events->GetEvent(&code, &p1, &p2, 0))) {
      // Every event taken must have its parameters freed, so this comes before the test that skips
      // events of no interest.
      r->events->FreeEventParams(code, p1, p2);
      if (code != audio::kEcComplete) continue;
      if (r->looping) {
        // A graph keeps running after its end event, so moving it back to the start is enough to
        // repeat the piece. Stopping and running it again is the fallback when the seek fails.
        bool rewound = false;
        RewindFile(*r, &rewound);
        if (!rewound && r->control) {
          r->control->Stop();
          r->control->Run();
        }
      } else {
        r->playing = false;
      }
    }
  }
}

void ApiMusicConstructor(WindowHandle window) { MusicConstructor(window); }
void ApiMusicDestructor() { MusicDestructor(); }
void ApiMusicSetErrorHandler(int* errorCode) { MusicSetErrorHandler(errorCode); }
void ApiMusicPassCoreData(CoreData* core) { MusicPassCoreData(core); }
void ApiMusicUpdate() { MusicUpdate(); }
void ApiMusicRefreshD3D(int mode) { MusicRefreshD3D(mode); }

// Writes only the six music slots and leaves the table's other fields as they are.
void FillMusicSlots(ModuleFunctionTable& table) {
  table.g_MusicConstructor = ApiMusicConstructor;
  table.g_MusicDestructor = ApiMusicDestructor;
  table.g_MusicSetErrorHandler = ApiMusicSetErrorHandler;
  table.g_MusicPassCoreData = ApiMusicPassCoreData;
  table.g_MusicUpdate = ApiMusicUpdate;
  table.g_MusicRefreshD3D = ApiMusicRefreshD3D;
}

// ---- Commands --------------------------------------------------------------------------------

void ApiLoadMusic(const char* fileName, int number) {
  // The zeroed array and the copy limit of one less than its size keep the path terminated; a null
  // name gives an empty path. The callbacks work on this copy, not on the caller's string.
  char path[kRootFolderSize] = {};
  if (fileName) std::strncpy(path, fileName, sizeof(path) - 1);
  if (g_MusicCore && g_MusicCore->ResolveMediaPathCallback) g_MusicCore->ResolveMediaPathCallback(path);
  if (g_MusicCore && g_MusicCore->DecryptMediaCallback) g_MusicCore->DecryptMediaCallback(path);
  // The work sits in a lambda so that its early returns leave only the lambda: the encrypt
  // callback below then runs after errors too, matching the decrypt call above.
  auto work = [&] {
    if (!InRange(number)) return RunTimeError(kErrorMusicNumber);
    if (g_Music.Find(number)) return RunTimeError(kErrorMusicExists);
    auto* r = new MusicRecord;
    // The chain stops at the first failure, so r->graph is used only once it has been created.
    bool ok = audio::Succeeded(audio::CreateFilterGraph(&r->graph)) &&
              audio::Succeeded(r->graph->RenderFile(path)) &&
              audio::Succeeded(r->graph->QueryMediaControl(&r->control)) &&
              audio::Succeeded(r->graph->QueryMediaEvent(&r->events)) &&
              audio::Succeeded(r->graph->QueryMediaSeeking(&r->seeking)) &&
              audio::Succeeded(r->graph->QueryBasicAudio(&r->basicAudio)) &&
              audio::Succeeded(r->graph->QueryMediaPosition(&r->position));
    if (!ok) {  // nothing half-made is kept
      ReleaseRecord(r);
      return RunTimeError(kErrorMusicLoad);
    }
    r->type = kMusicFile;
    r->volume = r->speed = 100;
    g_Music.Add(number, r, 1);
  };
  work();
  if (g_MusicCore && g_MusicCore->EncryptMediaCallback) g_MusicCore->EncryptMediaCallback(path);
}

void ApiLoadCdMusic(int track, int number) {
  if (!InRange(number)) return RunTimeError(kErrorMusicNumber);
  if (g_Music.Find(number)) return RunTimeError(kErrorMusicExists);
  // Only the general number range is tested here; the track is not compared with the disc's track
  // count.
  if (!InRange(track)) return RunTimeError(kErrorCdTrack);
  SendString("open cdaudio");
  // PlayCdTrack sends bare track numbers as positions, which needs this format.
  SendString("set cdaudio time format tmsf");
  // Volume and speed keep their default of 0, so ApiGetMusicVolume answers 0 for a CD track until
  // a volume is set.
  auto* r = new MusicRecord;
  r->type = kMusicCd;
  r->track = track;
  g_Music.Add(number, r, 1);
}

// Also clears looping, so a piece that was looping now ends after its current pass.
void ApiPlayMusic(int number) {
  if (!CheckMusic(number)) return;
  StartPiece(g_CurrentMusic, false, "PlayMusic - invalid media control interface");
}

// Only sets the flag and starts the piece; the repeat itself happens in MusicUpdate.
void ApiLoopMusic(int number) {
  if (!CheckMusic(number)) return;
  StartPiece(g_CurrentMusic, true, "LoopMusic - invalid media control interface");
}

void ApiStopMusic(int number) {
  if (!CheckMusic(number)) return;
  MusicRecord* r = g_CurrentMusic;
  // Looping must be cleared, or MusicUpdate would find the drive stopped and start the CD track
  // again.
  r->playing = r->looping = false;
  if (r->type == kMusicCd) return SendString("stop cdaudio");
  RewindFile(*r);
  if (r->control) r->control->Stop();
  else ReportModuleError("StopMusic - invalid media control interface");
}

// Playing becomes false, so ApiMusicPlaying answers 0 during a pause, while looping is kept for
// the resume.
void ApiPauseMusic(int number) {
  if (!CheckMusic(number)) return;
  MusicRecord* r = g_CurrentMusic;
  r->playing = false;
  r->paused = true;
  if (r->type == kMusicCd) return SendString("pause cdaudio");
  if (r->control) r->control->Pause();
  else ReportModuleError("PauseMusic - invalid media control interface");
}

// Does not ask whether the piece was paused: a loaded file that was never started begins to play.
void ApiResumeMusic(int number) {
  if (!CheckMusic(number)) return;
  MusicRecord* r = g_CurrentMusic;
  r->playing = true;
  r->paused = false;
  if (r->type == kMusicCd) return SendString("resume cdaudio");
  if (r->control) r->control->Run();
  else ReportModuleError("ResumeMusic - invalid media control interface");
}

void ApiDeleteMusic(int number) {
  if (!CheckMusic(number)) return;
  ReleaseRecord(g_CurrentMusic);  // nothing goes to MCI: a CD track being played goes on
  // The record has just been freed, so the shared pointer must not keep its address.
  g_CurrentMusic = nullptr;
  g_Music.Delete(number);
}

// The requested value is stored unclamped, and ApiGetMusicVolume returns it as given. For files
// the percentage becomes hundredths of a decibel: 100 gives 0, full volume; 50 gives -1250, or
// -12.5 dB; 1 gives -2475; 0 and below give -10000, silence.
void ApiSetMusicVolume(int number, int volume) {
  if (!CheckMusic(number)) return;
  MusicRecord* r = g_CurrentMusic;
  r->volume = volume;
  if (r->type == kMusicCd) return SetCdVolume(volume);
  if (!r->basicAudio) return ReportModuleError("SetMusicVolume - invalid basic audio interface");
  // Above 100 the amount is positive, which the graph refuses.
  r->basicAudio->PutVolume(volume <= 0 ? -10000 : (volume - 100) * 25);
}

void ApiSetMusicSpeed(int number, int speed) {
  if (!CheckMusic(number)) return;
  if (speed < 0) return RunTimeError(kErrorMusicSpeed);
  MusicRecord* r = g_CurrentMusic;
  // A CD track has no position interface, so it ends here with its stored speed unchanged.
  if (!r->position) return ReportModuleError("SetMusicSpeed - invalid pMediaPosition interface");
  r->speed = speed;
  // The graph is paused while the rate changes; a speed of 150 becomes a rate of 1.5.
  if (r->control) r->control->Pause();
  const double rate = speed / 100.0;
  if (r->seeking) r->seeking->SetRate(rate);
  r->position->PutRate(rate);
  if (r->control) r->control->Run();  // the piece plays afterwards, whatever it was doing
}

// An unused number is a normal answer here, not an error, so this avoids CheckMusic and reports
// only numbers out of range.
int ApiMusicExist(int number) {
  if (!InRange(number)) {
    RunTimeError(kErrorMusicNumber);
    return 0;
  }
  return FindMusic(number) ? 1 : 0;
}
// In this and the following getters a bad or unused number raises an error and answers 0, which by
// itself looks the same as a real 0.
int ApiMusicPlaying(int number) { return CheckMusic(number) ? g_CurrentMusic->playing : 0; }
int ApiMusicLooping(int number) { return CheckMusic(number) ? g_CurrentMusic->looping : 0; }
int ApiMusicPaused(int number) { return CheckMusic(number) ? g_CurrentMusic->paused : 0; }
int ApiGetMusicVolume(int number) { return CheckMusic(number) ? g_CurrentMusic->volume : 0; }
int ApiGetMusicSpeed(int number) { return CheckMusic(number) ? g_CurrentMusic->speed : 0; }

// Asks the drive on each call; atoi turns an answer that does not start with a number into 0.
int ApiGetNumberOfCdTracks() {
  char answer[kAnswerSize];
  SendString("status cdaudio number of tracks", answer);
  return std::atoi(answer);
}
