// The launcher's own icon (resources/ze-launcher.svg), compiled into the program for its window.
#pragma once

#include <string_view>

namespace launcher {

std::string_view LauncherIconSvg();

}  // namespace launcher
