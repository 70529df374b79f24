// The internet client's FTP side: an internet session, an FTP connection to one server (logged
// in when it opens, passive mode), its current remote folder, listings, uploads, deletes and
// downloads whole or in pieces, and the server's last response text. Over libcurl; one thread.
//
// Credentials stay in the connection for its transfers; they never appear in a response text,
// a log or a URL.
#pragma once

#include <cstdint>
#include <string>

namespace platform::net {

struct InternetSession;
struct FtpConnection;
struct FtpFind;
struct FtpFile;

constexpr uint32_t kFtpAttributeDirectory = 0x10, kFtpAttributeNormal = 0x80;

struct FtpFindData {
  std::string name;
  uint32_t attributes = 0;  // kFtpAttribute...
  uint64_t size = 0;
};

// The machine counts as online (there is no dial-up to start here).
bool InternetGetConnectedState();
// 0 when the network can be used, else an error code.
uint32_t InternetAttemptConnect();
bool InternetAutodial();
bool InternetAutodialHangup();

InternetSession* InternetOpen(const char* agent);
void CloseInternetSession(InternetSession* session);

// Connects and logs in; null when either fails (the response says why).
FtpConnection* InternetConnectFtp(InternetSession* session, const char* host, uint16_t port,
                                  const char* user, const char* password);
void CloseFtpConnection(FtpConnection* connection);

// Changes the remote folder ("name", "a/b", "..", "/absolute"); false when the server refuses
// or no longer answers.
bool FtpSetCurrentDirectory(FtpConnection* connection, const char* folder);
std::string FtpGetCurrentDirectory(const FtpConnection* connection);

// Lists the current remote folder; null when it cannot be listed or holds nothing.
FtpFind* FtpFindFirstFile(FtpConnection* connection, FtpFindData* first);
bool InternetFindNextFile(FtpFind* find, FtpFindData* next);  // false after the last entry
void CloseFtpFind(FtpFind* find);

// The local file is stored under `remoteName` in the current remote folder.
bool FtpPutFile(FtpConnection* connection, const char* localPath, const char* remoteName);
bool FtpDeleteFile(FtpConnection* connection, const char* remoteName);
// Fetches a remote file into a local one (replacing it unless failIfExists). The local file
// changes only when the whole download is in: a failure leaves it as it was.
bool FtpGetFile(FtpConnection* connection, const char* remoteName, const char* localPath,
                bool failIfExists);

// A remote file read in pieces (binary).
FtpFile* FtpOpenFile(FtpConnection* connection, const char* remoteName);
// Up to `count` bytes; true with *read 0 at the end of the file, false when the transfer failed.
bool InternetReadFile(FtpFile* file, void* buffer, uint32_t count, uint32_t* read);
void CloseFtpFile(FtpFile* file);

// The last response of the server this thread talked to (or the transfer's failure).
std::string InternetGetLastResponseInfo();

// Parses one line of a listing (Unix or DOS style); false for lines that name no entry.
bool ParseFtpListLine(const std::string& line, FtpFindData* entry);

}  // namespace platform::net
