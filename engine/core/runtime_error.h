// Runtime errors: commands never return error codes and never throw. A command that finds a bad
// number, a missing resource or a failed system call stores a numbered error in the program's
// error code and returns normally; the program reads the code when it wants to.
#pragma once

// The address of the program's error code. SetErrorVariable sets it at start-up, and every
// module's SetErrorHandler entry sets it again to the address it is given (always the same).
// Until then RunTimeError stores nothing.
extern int* g_ErrorVariable;

// Stores `code` through g_ErrorVariable when it is set.
void RunTimeError(int code);
// Keeps `text` as the error's detail text (just after the root folder string in
// CoreData::RootFolder, only when that string is not empty), then RunTimeError(code).
void RunTimeErrorWithText(int code, const char* text);
// A module's diagnostic text; it is neither kept nor shown, and the stored code is unchanged.
void ReportModuleError(const char* message);
// The sinks of the file, FTP, multiplayer and system modules: their codes never reach the
// program's error code.
void DiscardRunTimeError(int code);
void DiscardModuleError(int code);

// Message boxes for the language runtime and hosts (the engine's commands never show one).
void ShowMessageBox(const char* text, const char* caption);
void ShowSystemError();
void ShowFunctionDeclarationError();

// Error 116: the command is not available.
constexpr int kErrorNotAvailable = 116;
