// Clipboard text (CF_TEXT), in the engine's code page; SDL holds the clipboard as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::win {

// Replaces the clipboard with the text; an empty text is a valid, empty text item.
// False when the clipboard cannot be had (no video subsystem or SDL refused).
bool SetClipboardText(std::string_view cp1252Text);
// The clipboard's text, or nothing when it holds no text (empty, or only an image).
std::optional<std::string> GetClipboardText();

}  // namespace platform::win
