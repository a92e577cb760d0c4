// Programs the launch tests start: the smallest file that reads as a Windows program, and the
// sample Windows client built with mingw-w64 for runs under real Wine.
#pragma once

#include <string>

#include "platform/Files.h"

namespace launcher::test {

// An "MZ" header whose e_lfanew leads to "PE\0\0", followed by `rest`.
std::string WindowsProgramHeader(const std::string& rest = "");

// Builds tools/sample-client/main.c into `exe` with x86_64-w64-mingw32-gcc; false when the
// compiler is missing or fails.
bool BuildSampleClient(const Path& exe);

}  // namespace launcher::test
