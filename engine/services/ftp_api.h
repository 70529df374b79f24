// The FTP module's public forwarders: one FTP connection at a time (passive mode), the remote
// folder, its listing entry by entry, uploads, deletes, downloads whole or in steps with a
// progress percentage, and the server's last response. Results are 1 / 0; the failure flag and
// the response text say why. The lifecycle entries are in engine/core/module_entries.h.
//
// The host may carry a port ("127.0.0.1:2121"); without one the server is on port 21. Strings
// are new blocks from the core's allocation callback, freed by the caller through it.
#pragma once

int ApiFtpConnect(const char* host, const char* user, const char* password);
int ApiFtpConnectEx(const char* host, const char* user, const char* password, int minimise);
void ApiFtpDisconnect();
void ApiFtpDisconnectEx(int hangUp);
int ApiFtpSetDir(const char* folder);
int ApiFtpFindFirst();
int ApiFtpFindNext();
int ApiFtpUploadFileThroughHooks(const char* localName);  // stored under the same name
int ApiFtpDeleteRemoteFile(const char* remoteName);
int ApiFtpDownloadFile(const char* remoteName, const char* localName);
// size 0 downloads at once; otherwise FtpProceed moves it on, 3072 bytes a call.
int ApiFtpDownloadFileWithProgress(const char* remoteName, const char* localName, int size);
void ApiFtpProceed();
void ApiFtpTerminate();  // ends a download in steps and deletes its partial file
int ApiGetFtpStatus();   // 1 while connected
int ApiGetFtpFailure();  // the failure flag, then cleared
char* ApiGetFtpErrorText();
char* ApiGetFtpDirText();   // the current remote folder
char* ApiGetFtpFileName();  // the listing's current entry
int ApiGetFtpFileType();    // -1 none, 0 file, 1 folder
int ApiGetFtpFileSize();    // 0 for 4 GiB and more
int ApiGetFtpProgress();    // -1 idle, else 0..100 (1 when the size is unknown)
