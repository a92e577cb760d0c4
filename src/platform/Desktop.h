// Handing web pages and folders to the desktop's own programs, and starting a program that
// outlives the launcher.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace launcher {

// Opens the address with xdg-open, started detached and without a shell; false when it could not
// be started. The caller decides which addresses may be opened.
bool OpenInBrowser(std::string_view url);
// Opens the folder in the file manager the same way.
bool OpenFolder(const Path& folder);

// Starts `program` (searched on PATH when the name has no "/") with `arguments` from `folder`,
// with the launcher's environment, in a session of its own and without the launcher's open
// descriptors beyond 0 to 2; never waits for it. False when it could not be started.
bool StartDetached(const Path& program, const std::vector<std::string>& arguments,
                   const Path& folder);

}  // namespace launcher
