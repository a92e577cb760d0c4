// Compressing an answer's body as a server that compresses its answers does.
#pragma once

#include <string>

namespace launcher::dev {

// `bytes` in the gzip format; throws std::runtime_error when the library fails.
std::string Gzip(const std::string& bytes);

}  // namespace launcher::dev
