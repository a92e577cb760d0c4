// Checking a published tree as it stands (`ze-publish --check OUT`): every object and chunk
// against its name, the roots, timestamp and release a launcher reads, every file that is never
// rewritten against the digest the publisher recorded when it wrote it, and what a prune would
// free.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace launcher::publish {

// The publisher's record of the files that never change once written and are not named by their
// digest (the roots): one line each, SERVED-PATH<TAB>SIZE<TAB>SHA256. It lives in OUT but is the
// publisher's, like releases.txt; the shipped web server configuration does not serve it.
inline constexpr char ManifestName[] = ".ze-publish/written.txt";

// Records `bytes` as what the served path holds from now on.
void RecordWritten(const Path& out, std::string_view served, std::string_view bytes);

struct CheckReport {
    std::vector<std::string> lines;  // "ok    ...", "FAIL  ...", "note  ..."
    int failures = 0;
};

// Checks OUT; `keep` is the KEEP of the prune whose gain is reported.
CheckReport CheckTree(const Path& out, int64_t keep, int64_t now);

}  // namespace launcher::publish
