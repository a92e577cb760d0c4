// Where a published tree stands (`ze-publish --status OUT`), read as launchers read it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Files.h"

namespace launcher::publish {

// The newest root's roles with their keys (by id), thresholds, the keys earlier roots gave them
// and this one revoked, and its expiry; the announced timestamp and release and who signed them;
// the releases kept; and warnings: an expiry close at hand, a key line naming no role a launcher
// reads, a signature by a key no role uses, a release the timestamp does not name, a root that
// does not follow. `now` is seconds since 1970.
std::string StatusReport(const Path& out, int64_t now);

// "expires 2027-01-11 16:32 UTC, 6 days left", "expired ..." or "never expires" (for 0).
std::string ExpiryText(int64_t expires, int64_t now);

}  // namespace launcher::publish
