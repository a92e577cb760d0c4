// The root of trust this build was made with, chosen when it was configured: the signed document
// of the root the launcher starts its chain from. Empty for a build that trusts nothing and so
// accepts unsigned servers.
#pragma once

#include <string_view>

namespace launcher {

std::string_view BuiltinRootDocument();

}  // namespace launcher
