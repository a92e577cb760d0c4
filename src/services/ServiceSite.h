// The service's web site, whose home and top-up pages the header links to when the news feed
// supplies no links of its own.
#pragma once

#include <string_view>

namespace launcher {

inline constexpr std::string_view ServiceSiteUrl = "https://zevelor.vn";

}  // namespace launcher
