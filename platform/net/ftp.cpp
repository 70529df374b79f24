// FTP over libcurl. A connection keeps one easy handle, so its control connection is reused from
// transfer to transfer; pieces of a file come through a multi handle of their own.
#include "platform/net/ftp.h"

#define CURL_DISABLE_TYPECHECK  // every call goes through a pointer bound at run time
#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/win/file_replacement.h"
#include "platform/win/runtime_libraries.h"

namespace platform::net {

namespace {

namespace win = platform::win;

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kResponseTimeoutSeconds = 15;
constexpr size_t kPieceBufferLimit = 1 << 20;  // a download pauses with this much unread

std::string g_LastResponse;

// libcurl and its TLS, Kerberos and LDAP libraries cost megabytes of resident memory once loaded:
// they are opened by the first InternetOpen, and every call goes through this table.
struct CurlLibrary {
#define KORVEX_CURL_FUNCTIONS(X)                                                                \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_duphandle) X(curl_easy_reset)                \
  X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_pause)               \
  X(curl_easy_escape) X(curl_easy_strerror) X(curl_free) X(curl_slist_append)                    \
  X(curl_slist_free_all) X(curl_multi_init) X(curl_multi_cleanup) X(curl_multi_add_handle)       \
  X(curl_multi_remove_handle) X(curl_multi_perform) X(curl_multi_poll) X(curl_multi_info_read)
#define KORVEX_CURL_POINTER(name) decltype(&::name) name = nullptr;
  KORVEX_CURL_FUNCTIONS(KORVEX_CURL_POINTER)
#undef KORVEX_CURL_POINTER
  bool loaded = false;

  CurlLibrary() {
    const win::RuntimeLibraries libraries{"libcurl.so.4"};  // the soname since libcurl 7.16
    loaded = libraries.Loaded();
#define KORVEX_CURL_BIND(name) loaded = loaded && libraries.Bind(name, #name);
    KORVEX_CURL_FUNCTIONS(KORVEX_CURL_BIND)
#undef KORVEX_CURL_BIND
    loaded = loaded && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }
};

const CurlLibrary& LoadCurl() {
  static const CurlLibrary library;
  return library;
}

// Only reached through a session, which InternetOpen makes once the library is loaded.
const CurlLibrary* Curl() { return &LoadCurl(); }

// The server's responses arrive here line by line; the last one is kept.
size_t KeepResponse(char* data, size_t size, size_t count, void* target) {
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) *static_cast<std::string*>(target) = line;
  return size * count;
}

size_t AppendText(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* target) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(target)) * size;
}

std::string Escape(CURL* easy, const std::string& text) {
  char* escaped = Curl()->curl_easy_escape(easy, text.c_str(), int(text.size()));
  std::string result = escaped ? escaped : "";
  Curl()->curl_free(escaped);
  return result;
}

}  // namespace

struct InternetSession {
  std::string agent;
};

struct FtpConnection {
  CURL* easy = nullptr;
  std::string host, user, password;
  uint16_t port = 21;
  bool absolute = false;             // the folder starts at the server's root
  std::vector<std::string> folder;   // components from the login folder (or the root)
  std::string response;
  char error[CURL_ERROR_SIZE] = {};
};

struct FtpFind {
  std::vector<FtpFindData> entries;
  size_t next = 0;
};

struct FtpFile {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  std::string buffer;   // received, not yet read
  bool paused = false, done = false;
  CURLcode result = CURLE_OK;
  std::string response;
};

namespace {

// The URL of `folder` (+ a name) on the connection's server; folder URLs end in '/'.
std::string UrlOf(FtpConnection* c, const std::vector<std::string>& folder, bool absolute,
                  const std::string& name) {
  std::string url = "ftp://" + c->host + ":" + std::to_string(c->port) + "/";
  if (absolute) url += "%2F";
  for (const std::string& part : folder) url += Escape(c->easy, part) + "/";
  if (!name.empty()) url += Escape(c->easy, name);
  return url;
}

// The options every transfer of the connection starts from.
void Prepare(FtpConnection* c, const std::string& url) {
  Curl()->curl_easy_reset(c->easy);  // keeps the live control connection
  Curl()->curl_easy_setopt(c->easy, CURLOPT_URL, url.c_str());
  Curl()->curl_easy_setopt(c->easy, CURLOPT_USERNAME, c->user.c_str());
  Curl()->curl_easy_setopt(c->easy, CURLOPT_PASSWORD, c->password.c_str());
  Curl()->curl_easy_setopt(c->easy, CURLOPT_FTP_USE_EPSV, 0L);  // passive mode through PASV
  Curl()->curl_easy_setopt(c->easy, CURLOPT_FTP_USE_EPRT, 0L);
  Curl()->curl_easy_setopt(c->easy, CURLOPT_NOSIGNAL, 1L);
  Curl()->curl_easy_setopt(c->easy, CURLOPT_PATH_AS_IS, 1L);   // ".." is the server's to resolve
  Curl()->curl_easy_setopt(c->easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  Curl()->curl_easy_setopt(c->easy, CURLOPT_FTP_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
  Curl()->curl_easy_setopt(c->easy, CURLOPT_HEADERFUNCTION, KeepResponse);
  Curl()->curl_easy_setopt(c->easy, CURLOPT_HEADERDATA, &c->response);
  Curl()->curl_easy_setopt(c->easy, CURLOPT_ERRORBUFFER, c->error);
  c->error[0] = '\0';
}

// Whether a failed transfer's last response tells nothing of the failure: none came, or only a
// preliminary one ("125 ... Transfer starting") before the data connection broke.
bool SaysNothingOfTheFailure(const std::string& response) {
  return response.empty() || response[0] == '1';
}

// Runs the prepared transfer; the response (or the failure's text) becomes the last response.
bool Perform(FtpConnection* c) {
  const CURLcode result = Curl()->curl_easy_perform(c->easy);
  if (result != CURLE_OK && SaysNothingOfTheFailure(c->response))
    c->response = c->error[0] ? c->error : Curl()->curl_easy_strerror(result);
  g_LastResponse = c->response;
  return result == CURLE_OK;
}

bool ConfirmFolder(FtpConnection* c, const std::vector<std::string>& folder, bool absolute) {
  Prepare(c, UrlOf(c, folder, absolute, ""));
  Curl()->curl_easy_setopt(c->easy, CURLOPT_NOBODY, 1L);
  return Perform(c);
}

}  // namespace

bool InternetGetConnectedState() { return true; }
uint32_t InternetAttemptConnect() { return 0; }
bool InternetAutodial() { return true; }
bool InternetAutodialHangup() { return true; }

InternetSession* InternetOpen(const char* agent) {
  if (!LoadCurl().loaded) return nullptr;
  auto* session = new InternetSession;
  session->agent = agent ? agent : "";
  return session;
}

void CloseInternetSession(InternetSession* session) { delete session; }

FtpConnection* InternetConnectFtp(InternetSession* session, const char* host, uint16_t port,
                                  const char* user, const char* password) {
  if (!session || !host || !*host) return nullptr;
  auto* c = new FtpConnection;
  c->easy = Curl()->curl_easy_init();
  c->host = host;
  c->port = port;
  c->user = user && *user ? user : "anonymous";
  c->password = password ? password : "";
  if (!c->easy || !ConfirmFolder(c, {}, false)) {
    g_LastResponse = c->response;
    CloseFtpConnection(c);
    return nullptr;
  }
  return c;
}

void CloseFtpConnection(FtpConnection* c) {
  if (!c) return;
  if (c->easy) Curl()->curl_easy_cleanup(c->easy);
  std::fill(c->password.begin(), c->password.end(), '\0');
  delete c;
}

bool FtpSetCurrentDirectory(FtpConnection* c, const char* folder) {
  if (!c || !folder) return false;
  std::vector<std::string> parts = c->folder;
  bool absolute = c->absolute;
  std::string text = folder;
  if (!text.empty() && (text[0] == '/' || text[0] == '\\')) {
    absolute = true;
    parts.clear();
  }
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..")
      parts.pop_back();
    else if (part != ".." || !absolute)
      parts.push_back(part);  // above the login folder: the server decides
  }
  if (!ConfirmFolder(c, parts, absolute)) return false;
  c->folder = parts;
  c->absolute = absolute;
  return true;
}

std::string FtpGetCurrentDirectory(const FtpConnection* c) {
  if (!c) return {};
  std::string text = c->absolute ? "/" : "";
  for (size_t i = 0; i < c->folder.size(); ++i) text += (i ? "/" : "") + c->folder[i];
  return text;
}

namespace {
// The rest of `line` after `in`'s position and at most `blanks` of the blanks that separate it
// from the field before: the name, with any blanks it begins with itself.
std::string NameAfter(std::istringstream& in, const std::string& line, size_t blanks) {
  const std::streampos at = in.tellg();
  if (at < 0) return {};
  size_t start = size_t(at);
  for (size_t skipped = 0; skipped < blanks && start < line.size() && line[start] == ' '; ++skipped)
    ++start;
  return start < line.size() ? line.substr(start) : std::string();
}
}  // namespace

bool ParseFtpListLine(const std::string& line, FtpFindData* entry) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  std::string field;
  if (line.empty() || line.compare(0, 5, "total") == 0) return false;
  if (std::isdigit(static_cast<unsigned char>(line[0]))) {
    // DOS style: date, time, "<DIR>" padded to 15 columns or a size and one blank, then the name.
    std::string date, time, kind;
    if (!(in >> date >> time >> kind)) return false;
    const std::string name = NameAfter(in, line, kind == "<DIR>" ? 10 : 1);
    if (name.empty()) return false;
    entry->name = name;
    entry->attributes = kind == "<DIR>" ? kFtpAttributeDirectory : kFtpAttributeNormal;
    entry->size = kind == "<DIR>" ? 0 : std::strtoull(kind.c_str(), nullptr, 10);
    return true;
  }
  // Unix style: mode, links, owner, group, size, three date fields, one blank, then the name.
  for (int i = 0; i < 8 && in >> field; ++i) fields.push_back(field);
  if (fields.size() < 8 || fields[0].size() < 10) return false;
  std::string name = NameAfter(in, line, 1);
  if (name.empty()) return false;
  if (fields[0][0] == 'l') {
    const size_t arrow = name.find(" -> ");
    if (arrow != std::string::npos) name.resize(arrow);
  }
  entry->name = name;
  entry->attributes = fields[0][0] == 'd' ? kFtpAttributeDirectory : kFtpAttributeNormal;
  entry->size = entry->attributes == kFtpAttributeDirectory
                    ? 0
                    : std::strtoull(fields[4].c_str(), nullptr, 10);
  return true;
}

FtpFind* FtpFindFirstFile(FtpConnection* c, FtpFindData* first) {
  if (!c) return nullptr;
  std::string listing;
  Prepare(c, UrlOf(c, c->folder, c->absolute, ""));
  Curl()->curl_easy_setopt(c->easy, CURLOPT_WRITEFUNCTION, AppendText);
  Curl()->curl_easy_setopt(c->easy, CURLOPT_WRITEDATA, &listing);
  if (!Perform(c)) return nullptr;
  auto* find = new FtpFind;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    FtpFindData entry;
    if (ParseFtpListLine(line, &entry)) find->entries.push_back(entry);
  }
  if (!InternetFindNextFile(find, first)) {
    delete find;
    return nullptr;
  }
  return find;
}

bool InternetFindNextFile(FtpFind* find, FtpFindData* next) {
  if (!find || find->next >= find->entries.size()) return false;
  if (next) *next = find->entries[find->next];
  ++find->next;
  return true;
}

void CloseFtpFind(FtpFind* find) { delete find; }

bool FtpPutFile(FtpConnection* c, const char* localPath, const char* remoteName) {
  if (!c || !localPath || !remoteName || !*remoteName) return false;
  std::FILE* file = std::fopen(localPath, "rb");
  if (!file) return false;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  Prepare(c, UrlOf(c, c->folder, c->absolute, remoteName));
  Curl()->curl_easy_setopt(c->easy, CURLOPT_UPLOAD, 1L);
  Curl()->curl_easy_setopt(c->easy, CURLOPT_READDATA, file);
  Curl()->curl_easy_setopt(c->easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
  const bool ok = Perform(c);
  std::fclose(file);
  return ok;
}

bool FtpDeleteFile(FtpConnection* c, const char* remoteName) {
  if (!c || !remoteName || !*remoteName || std::strpbrk(remoteName, "\r\n")) return false;
  Prepare(c, UrlOf(c, c->folder, c->absolute, ""));
  curl_slist* commands = Curl()->curl_slist_append(nullptr, (std::string("DELE ") + remoteName).c_str());
  Curl()->curl_easy_setopt(c->easy, CURLOPT_NOBODY, 1L);
  Curl()->curl_easy_setopt(c->easy, CURLOPT_POSTQUOTE, commands);
  const bool ok = Perform(c);
  Curl()->curl_slist_free_all(commands);
  return ok;
}

bool FtpGetFile(FtpConnection* c, const char* remoteName, const char* localPath, bool failIfExists) {
  if (!c || !remoteName || !*remoteName || !localPath) return false;
  // The old local file stays whole until the whole download is in.
  win::FileReplacement file;
  if (!file.Begin(localPath, failIfExists)) return false;
  Prepare(c, UrlOf(c, c->folder, c->absolute, remoteName));
  Curl()->curl_easy_setopt(c->easy, CURLOPT_WRITEFUNCTION, WriteToFile);
  Curl()->curl_easy_setopt(c->easy, CURLOPT_WRITEDATA, file.Stream());
  return Perform(c) && file.Commit();
}

// ---- Pieces of a file ----

namespace {
size_t BufferPiece(char* data, size_t size, size_t count, void* target) {
  auto* file = static_cast<FtpFile*>(target);
  if (file->buffer.size() >= kPieceBufferLimit) {
    file->paused = true;
    return CURL_WRITEFUNC_PAUSE;  // handed again once the reader has caught up
  }
  file->buffer.append(data, size * count);
  return size * count;
}

// Moves the transfer on until `wanted` bytes wait, it ends, or it fails.
void Pump(FtpFile* file, size_t wanted) {
  if (file->paused && file->buffer.size() < kPieceBufferLimit) {
    file->paused = false;
    Curl()->curl_easy_pause(file->easy, CURLPAUSE_CONT);
  }
  while (!file->done && file->buffer.size() < wanted && !file->paused) {
    int running = 0;
    if (Curl()->curl_multi_perform(file->multi, &running) != CURLM_OK) {
      file->done = true;
      file->result = CURLE_RECV_ERROR;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = Curl()->curl_multi_info_read(file->multi, &queued))
      if (message->msg == CURLMSG_DONE) {
        file->done = true;
        file->result = message->data.result;
      }
    if (!file->done && file->buffer.size() < wanted) Curl()->curl_multi_poll(file->multi, nullptr, 0, 100, nullptr);
  }
}
}  // namespace

FtpFile* FtpOpenFile(FtpConnection* c, const char* remoteName) {
  if (!c || !remoteName || !*remoteName) return nullptr;
  // Its own handle: the connection stays free for other commands during the download.
  auto* file = new FtpFile;
  file->easy = Curl()->curl_easy_duphandle(c->easy);
  file->multi = Curl()->curl_multi_init();
  if (!file->easy || !file->multi) {
    CloseFtpFile(file);
    return nullptr;
  }
  const std::string url = UrlOf(c, c->folder, c->absolute, remoteName);
  Curl()->curl_easy_setopt(file->easy, CURLOPT_URL, url.c_str());
  Curl()->curl_easy_setopt(file->easy, CURLOPT_NOBODY, 0L);
  Curl()->curl_easy_setopt(file->easy, CURLOPT_UPLOAD, 0L);
  Curl()->curl_easy_setopt(file->easy, CURLOPT_POSTQUOTE, nullptr);
  Curl()->curl_easy_setopt(file->easy, CURLOPT_ERRORBUFFER, nullptr);
  Curl()->curl_easy_setopt(file->easy, CURLOPT_HEADERFUNCTION, KeepResponse);
  Curl()->curl_easy_setopt(file->easy, CURLOPT_HEADERDATA, &file->response);
  Curl()->curl_easy_setopt(file->easy, CURLOPT_WRITEFUNCTION, BufferPiece);
  Curl()->curl_easy_setopt(file->easy, CURLOPT_WRITEDATA, file);
  Curl()->curl_easy_setopt(file->easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  Curl()->curl_easy_setopt(file->easy, CURLOPT_LOW_SPEED_TIME, kResponseTimeoutSeconds);
  Curl()->curl_multi_add_handle(file->multi, file->easy);
  // The remote file must exist: wait for the first byte, the end or the failure.
  Pump(file, 1);
  g_LastResponse = file->response;
  if (file->done && file->result != CURLE_OK) {
    CloseFtpFile(file);
    return nullptr;
  }
  return file;
}

bool InternetReadFile(FtpFile* file, void* buffer, uint32_t count, uint32_t* read) {
  if (read) *read = 0;
  if (!file || (!buffer && count)) return false;
  Pump(file, count);
  if (file->buffer.empty() && file->done && file->result != CURLE_OK) {
    g_LastResponse = SaysNothingOfTheFailure(file->response) ? Curl()->curl_easy_strerror(file->result)
                                                             : file->response;
    return false;
  }
  const size_t n = std::min<size_t>(count, file->buffer.size());
  std::memcpy(buffer, file->buffer.data(), n);
  file->buffer.erase(0, n);
  if (read) *read = uint32_t(n);
  return true;
}

void CloseFtpFile(FtpFile* file) {
  if (!file) return;
  if (file->multi && file->easy) Curl()->curl_multi_remove_handle(file->multi, file->easy);
  if (file->easy) Curl()->curl_easy_cleanup(file->easy);
  if (file->multi) Curl()->curl_multi_cleanup(file->multi);
  delete file;
}

std::string InternetGetLastResponseInfo() { return g_LastResponse; }

}  // namespace platform::net
