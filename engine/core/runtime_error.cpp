#include "engine/core/runtime_error.h"

#include <cerrno>
#include <cstring>

#include "engine/core/core_data.h"
#include "platform/win/system.h"

int* g_ErrorVariable = nullptr;

void RunTimeError(int code) {
  if (g_ErrorVariable) *g_ErrorVariable = code;
}

void RunTimeErrorWithText(int code, const char* text) {
  // The detail text rides in the root-folder field just after the root string's terminator, so
  // it only has room when the root is set; root, text and both terminators fit in 259 bytes.
  if (text && g_CoreDataPointer) {
    char* root = g_CoreDataPointer->RootFolder;
    size_t rootLength = strnlen(root, kRootFolderSize);
    if (rootLength > 0 && rootLength <= 257) {
      size_t room = 257 - rootLength;
      size_t textLength = strnlen(text, room);
      std::memcpy(root + rootLength + 1, text, textLength);
      root[rootLength + 1 + textLength] = '\0';
    }
  }
  RunTimeError(code);
}

void ReportModuleError(const char*) {
  // Diagnostics go nowhere; storing the code again when it is 0 changes nothing.
  if (g_ErrorVariable && *g_ErrorVariable == 0) *g_ErrorVariable = 0;
}

void DiscardRunTimeError(int) {}
void DiscardModuleError(int) {}

void ShowMessageBox(const char* text, const char* caption) {
  // Top-most, system-modal information box (0x41040).
  platform::win::MessageBox(nullptr, text ? text : "", caption ? caption : "",
                            platform::win::kMbIconInformation | platform::win::kMbTopMost |
                                platform::win::kMbSystemModal);
}

void ShowSystemError() {
  platform::win::MessageBox(nullptr, std::strerror(errno), "System Error", platform::win::kMbOk);
}

void ShowFunctionDeclarationError() {
  platform::win::MessageBox(nullptr, "You have hit a FUNCTION declaration mid-program!",
                            "Early Exit Error", platform::win::kMbOk);
}
