// The desktop's clipboard as UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

// The clipboard's text; empty when it holds none.
std::string GetClipboardText();
void SetClipboardText(std::string_view text);

}  // namespace launcher
