// Clipboard text through SDL. SDL reports an empty text as "no text", so an empty item we put
// there ourselves is remembered until the next change we make.
#include "platform/win/clipboard.h"

#include <SDL.h>

#include "platform/win/codepage.h"
#include "platform/win/window.h"

namespace platform::win {
namespace {
bool g_PutEmptyText = false;
}

bool SetClipboardText(std::string_view cp1252Text) {
  if (!EnsureVideo()) return false;
  if (SDL_SetClipboardText(Cp1252ToUtf8(cp1252Text).c_str()) != 0) return false;
  g_PutEmptyText = cp1252Text.empty();
  return true;
}

std::optional<std::string> GetClipboardText() {
  if (!EnsureVideo()) return std::nullopt;
  if (SDL_HasClipboardText()) {
    char* text = SDL_GetClipboardText();
    std::string result = Utf8ToCp1252(text ? text : "");
    SDL_free(text);
    return result;
  }
  if (g_PutEmptyText) return std::string();
  return std::nullopt;
}

}  // namespace platform::win
