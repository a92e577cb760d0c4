// What a launcher would make of a tree before it is written: the roots OUT serves followed as a
// launcher built with the first of them follows them, and the roots, release and timestamp a
// publication is about to serve checked under the newest root, with the launcher's own functions
// and so its own reasons. Nothing here writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Files.h"
#include "update/Root.h"
#include "ze-publish/PublishTrust.h"

namespace launcher::publish {

// The roots OUT serves under content/root/.
struct ServedRoots {
    // The chain a launcher built with the lowest of them follows, oldest first: each verified
    // under the one before. Empty when OUT serves no root, or the lowest does not verify.
    std::vector<Root> chain;
    // Versions served that no launcher can have accepted: the one after the chain (which every
    // launcher refuses, so every update fails there) and any beyond it.
    std::vector<int64_t> unreachable;
    // The launcher's reason for refusing the root after the chain; empty when none is served.
    std::string broken;
};
ServedRoots ReadServedRoots(const Path& out);

// The roots a publication serves and the newest root once it has.
struct TrustPlan {
    std::vector<std::pair<int64_t, std::string>> roots;  // version and document, to write
    std::optional<Root> root;  // null when neither OUT nor the folder has a root
};

// Checks the roots of `folder` ("N.txt") against those OUT serves: a root a launcher may hold
// never changes; the next ones must each follow the one before; a served root that does not
// follow may be replaced, and must be, since every launcher stops there. Throws
// std::runtime_error with the launcher's reason.
TrustPlan PlanRoots(const Path& out, const Path& folder);

// Everything a publication would serve, checked before anything is written: the roots as
// PlanRoots does, the newest one's expiry, a release signed with `signing`'s release keys (its
// number as given, above OUT's last), and the timestamp launchers will read: a new one signed
// with the timestamp keys, or the one OUT serves and the release it names. Throws
// std::runtime_error with the launcher's reason. `signing` without release keys checks the
// roots only.
TrustPlan CheckBeforePublishing(const Path& out, const Path& folder, const SigningOptions& signing);

// Checks, before `ze-publish --timestamp` writes, that launchers holding OUT's newest root accept
// a timestamp signed with `pems` for OUT's newest release, and that release.
void CheckBeforeAnnouncing(const Path& out, const std::vector<std::string>& pems, int64_t days);

// The first 16 hex digits of a raw public key: how reports name it (`ze-publish --public-key`
// prints the whole of it).
std::string KeyId(std::string_view rawKey);

}  // namespace launcher::publish
