// The launcher's own background picture, an 800 × 400 baseline JPEG compiled into the program.
#pragma once

#include <string_view>

namespace launcher {

std::string_view BuiltinBackgroundJpeg();

}  // namespace launcher
