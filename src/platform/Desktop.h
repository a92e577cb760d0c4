// Handing web pages and folders to the desktop's own programs.
#pragma once

#include <string_view>

#include "platform/Files.h"

namespace launcher {

// Opens the address with xdg-open, started detached and without a shell; false when it could not
// be started. The caller decides which addresses may be opened.
bool OpenInBrowser(std::string_view url);
// Opens the folder in the file manager the same way.
bool OpenFolder(const Path& folder);

// Opens a file in the desktop's program for it; false when nothing could be started.
bool OpenFile(const Path& file);

}  // namespace launcher
