// The version of the launcher and its tools as the build names it: the packages' version.
#pragma once

#include <string_view>

namespace launcher {

// "1.0.0": what the window's version line and every tool's --version show.
std::string_view ProgramVersion();

}  // namespace launcher
