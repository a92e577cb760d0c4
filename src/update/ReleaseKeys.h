// The public keys (PEM) whose signed releases this build trusts, chosen when it was configured.
// None means the build accepts unsigned servers.
#pragma once

#include <span>
#include <string_view>

namespace launcher {

std::span<const std::string_view> TrustedReleaseKeys();

}  // namespace launcher
