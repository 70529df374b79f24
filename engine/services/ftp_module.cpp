// The FTP module: one connection through the internet client, listings, transfers whole or in
// steps, and the first failure's server response. Its error codes go to a sink that drops them.
#include <cstring>
#include <string>

#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/services/ftp_api.h"
#include "platform/net/ftp.h"
#include "platform/win/file_replacement.h"
#include "platform/win/files.h"
#include "platform/win/time.h"

namespace net = platform::net;
namespace win = platform::win;

namespace {

constexpr int kErrorFtpConnect = 8301, kErrorFtpSetDir = 8302, kErrorFtpUpload = 8303,
              kErrorFtpDelete = 8304, kErrorFtpDownload = 8305;
constexpr uint16_t kFtpPort = 21;
constexpr int kPathSize = 260;
constexpr int kTextSize = 256;
// A step is read as 3072 / 1024 = 3 pieces. The step should stay a multiple of the piece, since
// the division in ReadFtpDownloadChunk drops a remainder.
constexpr uint32_t kStepBytes = 3072, kPieceBytes = 1024;
constexpr uint32_t kStallMilliseconds = 10000;

// All state of the module's single connection. core is set from outside and survives a disconnect;
// the handles are owned here and closed by CloseFtpSession from the innermost outwards.
struct FtpState {
  CoreData* core = nullptr;
  net::InternetSession* internet = nullptr;  // outlives a connection
  net::FtpConnection* connection = nullptr;
  net::FtpFind* listing = nullptr;
  // Non-null only while a download in steps is running; localFile is started along with it, and
  // the two must end together.
  net::FtpFile* remoteFile = nullptr;
  win::FileReplacement localFile;  // the download's content, put in place when complete
  uint32_t bytesWritten = 0, bytesAtLastProgress = 0;
  int connected = 0;
  std::string entryName;
  int entryType = -1;
  uint32_t entrySize = 0;
  int progress = -1;
  uint32_t totalRead = 0;
  // Zero or less means the size is unknown, and progress then stays at 1 while data arrives.
  int expectedSize = 0;
  uint32_t lastProgressTime = 0;
  int failure = 0;
  std::string response;
  int minimise = 0;
};
FtpState g_Ftp;

void RecordFtpLastResponse() {
  // ApiGetFtpFailure clears the flag, and from then on the next failure may replace the text. The
  // text itself stays readable after the flag is cleared.
  if (g_Ftp.failure) return;  // the first failure's words are kept
  g_Ftp.response = net::InternetGetLastResponseInfo().substr(0, kTextSize - 1);
  g_Ftp.failure = 1;
  g_Ftp.entryType = -1;
}

// This drops the handle pointers without closing them, so they must be closed first, as
// CloseFtpSession does. The internet session is left to the caller as well.
void ResetFtpState() {
  g_Ftp.connection = nullptr;
  g_Ftp.listing = nullptr;
  g_Ftp.remoteFile = nullptr;
  g_Ftp.localFile.Abandon();
  g_Ftp.bytesWritten = 0;
  g_Ftp.entryName.clear();
  g_Ftp.entryType = -1;
  g_Ftp.entrySize = 0;
  g_Ftp.progress = -1;
  g_Ftp.lastProgressTime = win::TimeGetTime();
  g_Ftp.connected = 0;
  g_Ftp.failure = 0;
  g_Ftp.response.clear();
  g_Ftp.minimise = 0;
}

void CloseFtpDownload() {
  g_Ftp.localFile.Abandon();  // a partial download leaves the old local file as it was
  // Progress goes back to -1 only if a step download was open, so calling this with none running
  // is harmless to the other fields.
  if (g_Ftp.remoteFile) {
    net::CloseFtpFile(g_Ftp.remoteFile);
    g_Ftp.remoteFile = nullptr;
    g_Ftp.progress = -1;
  }
}

void CloseListing() {
  net::CloseFtpFind(g_Ftp.listing);
  g_Ftp.listing = nullptr;
}

// Nothing here dials a line, so hanging up has nothing to end.
void CloseFtpSession(int) {
  // The order matters: the remote file and the listing live on the connection, and the connection
  // lives in the internet session, so each is closed before what it depends on.
  CloseFtpDownload();
  CloseListing();
  net::CloseFtpConnection(g_Ftp.connection);
  net::CloseInternetSession(g_Ftp.internet);
  g_Ftp.internet = nullptr;
  ResetFtpState();
}

// A connection that no longer answers is closed.
void CheckFtpConnection() {
  // Changing to "." leaves the remote folder as it is and only asks whether the server still
  // answers. If it does not, the whole session is closed and the failure flag and response are
  // reset, so callers must test g_Ftp.connection again before using it.
  if (!net::FtpSetCurrentDirectory(g_Ftp.connection, ".")) CloseFtpSession(0);
}

// "host" or "host:port".
void SplitHost(const char* text, std::string* host, uint16_t* port) {
  *host = text ? text : "";
  *port = kFtpPort;
  const size_t colon = host->rfind(':');
  // A port is taken only if there is exactly one colon with something after it, so a host with
  // several colons, such as a bare IPv6 form, stays whole.
  if (colon != std::string::npos && host->find(':') == colon && colon + 1 < host->size()) {
    const unsigned long value = std::strtoul(host->c_str() + colon + 1, nullptr, 10);
    // "host:2121" becomes "host" and 2121. With "host:0" or "host:70000" the range test fails: the
    // text stays uncut and the port stays 21.
    if (value > 0 && value < 65536) {
      *port = uint16_t(value);
      host->resize(colon);
    }
  }
}

bool OpenFtpSession(const char* host, const char* user, const char* password, int minimise) {
  // One connection at a time: a second connect is refused before any state changes, and the
  // existing connection goes on.
  if (g_Ftp.connection) return false;
  g_Ftp.minimise = minimise;
  g_Ftp.connected = 0;
  if (net::InternetAttemptConnect() != 0) {
    RecordFtpLastResponse();
    return false;
  }
  if (!g_Ftp.internet) g_Ftp.internet = net::InternetOpen("InternetConnection");
  if (!g_Ftp.internet) {
    RecordFtpLastResponse();
    return false;
  }
  std::string name;
  uint16_t port = kFtpPort;
  SplitHost(host, &name, &port);
  g_Ftp.connection = net::InternetConnectFtp(g_Ftp.internet, name.c_str(), port, user, password);
  if (!g_Ftp.connection) {
    // The response is taken before the session it belongs to is closed. Dropping the session lets
    // the next attempt open a new one.
    RecordFtpLastResponse();
    net::CloseInternetSession(g_Ftp.internet);
    g_Ftp.internet = nullptr;
    return false;
  }
  g_Ftp.connected = 1;
  return true;
}

void StoreFtpFindData(const net::FtpFindData& entry) {
  g_Ftp.entryType = (entry.attributes & net::kFtpAttributeDirectory) ? 1 : 0;
  g_Ftp.entryName = entry.name.substr(0, kTextSize - 1);
  // A size above 32 bits is stored as 0 instead of its low bits, so 5 GiB reads as 0 and not as a
  // misleading 1 GiB.
  g_Ftp.entrySize = entry.size >> 32 ? 0 : uint32_t(entry.size);
}

// Returns null if no core data or allocation callback is set, or if the callback delivers no
// block. Text is cut to 259 characters, which leaves room for the terminator.
char* MakeString(const std::string& text) {
  auto* allocate = g_Ftp.core ? g_Ftp.core->AllocOrFreeCallback : nullptr;
  if (!allocate) return nullptr;
  const std::string cut = text.substr(0, kPathSize - 1);
  char* result = nullptr;
  allocate(&result, int(cut.size() + 1));
  if (result) std::memcpy(result, cut.c_str(), cut.size() + 1);
  return result;
}

std::string LocalPath(const char* name) { return win::ResolvePath(name ? name : ""); }

bool StartFtpDownload(const char* remote, const char* local, int size) {
  if (!g_Ftp.connection || !remote || !local) return false;
  // Size 0 runs the whole transfer inside this call. The step fields stay untouched, so
  // ApiFtpProceed has nothing to do afterwards.
  if (size == 0) {
    if (net::FtpGetFile(g_Ftp.connection, remote, LocalPath(local).c_str(), false)) return true;
    RecordFtpLastResponse();
    return false;
  }
  // Only one download in steps can run: an unfinished one is ended and its partial content dropped
  // before the new one takes the fields.
  if (g_Ftp.remoteFile || g_Ftp.localFile.Started()) CloseFtpDownload();
  // The listing tells the real size when the file is in it.
  int expected = size;
  net::FtpFindData entry;
  if (net::FtpFind* find = net::FtpFindFirstFile(g_Ftp.connection, &entry)) {
    do {
      // The comparison ignores letter case, so "DATA.BIN" finds "data.bin". If no entry matches,
      // the caller's size remains the expected one.
      if (strcasecmp(entry.name.c_str(), remote) == 0) {
        // Sizes of 4 GiB and more give 0, and those from 2 GiB up turn negative as an int. Both
        // count as unknown in the progress calculation.
        expected = int(entry.size >> 32 ? 0 : uint32_t(entry.size));
        break;
      }
    } while (net::InternetFindNextFile(find, &entry));
    net::CloseFtpFind(find);
  }
  g_Ftp.entryType = -1;
  CheckFtpConnection();
  // The probe just above may have closed the session, so the pointer has to be tested again before
  // a file is opened on it.
  if (!g_Ftp.connection) return false;
  g_Ftp.remoteFile = net::FtpOpenFile(g_Ftp.connection, remote);
  if (!g_Ftp.remoteFile) {
    RecordFtpLastResponse();
    CheckFtpConnection();
    return false;
  }
  // Without a local file to fill, the remote one is closed again, so that remoteFile does not
  // claim a running download.
  if (!g_Ftp.localFile.Begin(LocalPath(local))) {
    net::CloseFtpFile(g_Ftp.remoteFile);
    g_Ftp.remoteFile = nullptr;
    return false;
  }
  g_Ftp.bytesWritten = 0;
  g_Ftp.progress = 0;
  g_Ftp.expectedSize = expected;
  g_Ftp.totalRead = 0;
  g_Ftp.lastProgressTime = win::TimeGetTime();
  return true;
}

// One step of a download: gathers up to `bytes` from the server in pieces, then writes them to the
// local replacement file in one go. The step that gets no data at all is the one that completes
// the download.
void ReadFtpDownloadChunk(uint32_t bytes) {
  if (bytes == 0) bytes = kStepBytes;
  if (!g_Ftp.remoteFile) return CheckFtpConnection();
  std::string chunk;
  for (uint32_t piece = 0; piece < bytes / kPieceBytes; ++piece) {
    char buffer[kPieceBytes];
    uint32_t read = 0;
    if (!net::InternetReadFile(g_Ftp.remoteFile, buffer, kPieceBytes, &read)) {
      // The transfer failed (the server ended it, say): reported now with the server's words,
      // the old local file kept, as the one-call download does; the session stays if it answers.
      RecordFtpLastResponse();
      CloseFtpDownload();
      CheckFtpConnection();
      return;
    }
    chunk.append(buffer, read);
    // A short piece means no more data for now; what has been gathered is still written below, and
    // the next step finds out whether the file has ended.
    if (read < kPieceBytes) break;
  }
  // The end is seen only as an empty step: a remote file of 3072 bytes is read in full by the
  // first call, and the second call reads 0 bytes and commits. A caller must keep calling until
  // progress is -1.
  if (!chunk.empty()) {
    // A short write, on a full disk for instance, ends the download, and the partial content is
    // abandoned instead of being put in place.
    if (std::fwrite(chunk.data(), 1, chunk.size(), g_Ftp.localFile.Stream()) != chunk.size()) {
      CloseFtpDownload();
      return;
    }
    g_Ftp.bytesWritten += uint32_t(chunk.size());
    g_Ftp.totalRead += uint32_t(chunk.size());
    // With 4096 bytes expected and 3072 read this gives 100.0 / 4096 * 3072 = 75. Working in
    // double keeps large sizes from overflowing, as 100 times the bytes read would in 32 bits.
    g_Ftp.progress = g_Ftp.expectedSize > 0
                         ? int(100.0 / g_Ftp.expectedSize * double(g_Ftp.totalRead))
                         : 1;
  } else {
    // The end of the remote file: the download is complete and takes the local file's place.
    net::CloseFtpFile(g_Ftp.remoteFile);
    g_Ftp.remoteFile = nullptr;
    // -1 is also what an aborted download leaves, so on its own it says that the download is over,
    // not that it succeeded.
    g_Ftp.progress = -1;
    g_Ftp.localFile.Commit();
    g_Ftp.bytesWritten = 0;
    return;
  }
  const uint32_t now = win::TimeGetTime();
  if (g_Ftp.bytesWritten == g_Ftp.bytesAtLastProgress) {
    if (now - g_Ftp.lastProgressTime > kStallMilliseconds) {
      CloseFtpDownload();
      CheckFtpConnection();
    }
  } else {
    g_Ftp.bytesAtLastProgress = g_Ftp.bytesWritten;
    g_Ftp.lastProgressTime = now;
  }
}

}  // namespace

// ---- Lifecycle ----

void FtpConstructor(InstanceHandle) {}
// The connection, a download and the internet session end with the module.
void FtpDestructor() { CloseFtpSession(0); }
void FtpSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }
// This must come before any command that returns text, because MakeString gives null without the
// core's allocation callback.
void FtpPassCoreData(CoreData* core) { g_Ftp.core = core; }

void ApiFtpConstructor(InstanceHandle instance) { FtpConstructor(instance); }
void ApiFtpDestructor() { FtpDestructor(); }
void ApiFtpSetErrorHandler(int* errorCode) { FtpSetErrorHandler(errorCode); }
void ApiFtpPassCoreData(CoreData* core) { FtpPassCoreData(core); }

// Only the lifecycle entries go through the table; the commands below are plain functions called
// by name.
void FillFtpSlots(ModuleFunctionTable& table) {
  table.g_FtpConstructor = ApiFtpConstructor;
  table.g_FtpDestructor = ApiFtpDestructor;
  table.g_FtpSetErrorHandler = ApiFtpSetErrorHandler;
  table.g_FtpPassCoreData = ApiFtpPassCoreData;
}

// ---- Commands ----

int ApiFtpConnectEx(const char* host, const char* user, const char* password, int minimise) {
  if (OpenFtpSession(host, user, password, minimise)) return 1;
  DiscardModuleError(kErrorFtpConnect);
  return 0;
}
int ApiFtpConnect(const char* host, const char* user, const char* password) {
  return ApiFtpConnectEx(host, user, password, 0);
}

void ApiFtpDisconnect() { CloseFtpSession(0); }
void ApiFtpDisconnectEx(int hangUp) { CloseFtpSession(hangUp); }

int ApiFtpSetDir(const char* folder) {
  // A missing connection or a null folder takes the same failure path as a refusal by the server.
  if (g_Ftp.connection && folder && net::FtpSetCurrentDirectory(g_Ftp.connection, folder)) return 1;
  // Recorded before the probe, because the probe is itself a command and its reply could replace
  // the server's words.
  RecordFtpLastResponse();
  if (g_Ftp.connection) CheckFtpConnection();
  DiscardModuleError(kErrorFtpSetDir);
  return 0;
}

int ApiFtpFindFirst() {
  // The previous listing is closed first, because g_Ftp.listing holds just one and the assignment
  // below would lose it.
  CloseListing();
  net::FtpFindData entry;
  g_Ftp.listing = g_Ftp.connection ? net::FtpFindFirstFile(g_Ftp.connection, &entry) : nullptr;
  if (g_Ftp.listing) {
    StoreFtpFindData(entry);
    return 1;
  }
  RecordFtpLastResponse();
  if (g_Ftp.connection) CheckFtpConnection();
  return 0;
}

int ApiFtpFindNext() {
  if (!g_Ftp.listing) return 0;
  net::FtpFindData entry;
  if (net::InternetFindNextFile(g_Ftp.listing, &entry)) {
    StoreFtpFindData(entry);
    return 1;
  }
  // The end of the listing and a broken connection look alike here. The entry type becomes -1 for
  // both, and the probe then closes the session if the server is gone; no failure is recorded.
  CloseListing();
  g_Ftp.entryType = -1;
  CheckFtpConnection();
  return 0;
}

int ApiFtpUploadFileThroughHooks(const char* localName) {
  // The length test guards the strcpy below: at most 259 characters plus the terminator fit in
  // path.
  if (!localName || std::strlen(localName) >= size_t(kPathSize)) {
    DiscardModuleError(kErrorFtpUpload);
    return 0;
  }
  char path[kPathSize];
  std::strcpy(path, localName);
  CoreData* core = g_Ftp.core;
  // The hooks rewrite path in place, resolve before decrypt, so they work on the local copy and
  // leave the caller's name alone.
  if (core && core->ResolveMediaPathCallback) core->ResolveMediaPathCallback(path);
  if (core && core->DecryptMediaCallback) core->DecryptMediaCallback(path);
  // The content comes from the rewritten path, while the server stores it under the name the
  // caller gave.
  const bool ok = g_Ftp.connection &&
                  net::FtpPutFile(g_Ftp.connection, LocalPath(path).c_str(), localName);
  if (!ok) {
    RecordFtpLastResponse();
    DiscardModuleError(kErrorFtpUpload);
  }
  // Runs after a failed upload too, so that the decrypt above is always paired.
  if (core && core->EncryptMediaCallback) core->EncryptMediaCallback(path);
  return ok ? 1 : 0;
}

int ApiFtpDeleteRemoteFile(const char* remoteName) {
  if (g_Ftp.connection && net::FtpDeleteFile(g_Ftp.connection, remoteName)) return 1;
  DiscardModuleError(kErrorFtpDelete);
  return 0;
}

int ApiFtpDownloadFileWithProgress(const char* remoteName, const char* localName, int size) {
  if (StartFtpDownload(remoteName, localName, size)) return 1;
  DiscardModuleError(kErrorFtpDownload);
  return 0;
}
int ApiFtpDownloadFile(const char* remoteName, const char* localName) {
  return ApiFtpDownloadFileWithProgress(remoteName, localName, 0);
}

// 0 selects the standard step of kStepBytes.
void ApiFtpProceed() { ReadFtpDownloadChunk(0); }
void ApiFtpTerminate() { CloseFtpDownload(); }

int ApiGetFtpStatus() { return g_Ftp.connected; }
// Reading the flag also clears it, so a second call gives 0 until something fails again. Keep the
// result if it is needed twice.
int ApiGetFtpFailure() {
  const int failure = g_Ftp.failure;
  g_Ftp.failure = 0;
  return failure;
}
char* ApiGetFtpErrorText() { return MakeString(g_Ftp.response); }
char* ApiGetFtpDirText() {
  // The folder is asked from the connection on each call and not kept in g_Ftp; without a
  // connection the text is empty.
  return MakeString(g_Ftp.connection ? net::FtpGetCurrentDirectory(g_Ftp.connection) : "");
}
char* ApiGetFtpFileName() { return MakeString(g_Ftp.entryName); }
int ApiGetFtpFileType() { return g_Ftp.entryType; }
int ApiGetFtpFileSize() { return int(g_Ftp.entrySize); }
int ApiGetFtpProgress() { return g_Ftp.progress; }
