// The root of trust: the document that names the keys of every role (root, release, timestamp)
// and how many of each must sign, so that keys can be added, rotated and revoked without a new
// launcher. The launcher is built with one root and follows the chain of later ones.
//
// "/content/root/N.txt" is root N, a signed document (see SignedDocument.h):
//   #ZE-ROOT 1
//   version<TAB>N                     1 for the first root, one more for each after it
//   expires<TAB>SECONDS               seconds since 1970 (UTC) after which it is refused
//   key<TAB>ROLE<TAB>HEX              a key of the role: its raw Ed25519 public key, 64 hex digits
//   threshold<TAB>ROLE<TAB>K          how many distinct keys of the role must sign (1 when absent)
//   timestamp-life<TAB>SECONDS        optional: how far ahead of a launcher's clock a timestamp may
//                                     expire (a week when absent), so the online key alone cannot
//                                     sign one that lasts for years
//   floor<TAB>ROLE<TAB>N              optional, ROLE "release" or "timestamp": a folder that follows
//                                     this root accepts no release number (timestamp version) below
//                                     N; a folder that holds a higher one keeps it
//   reset<TAB>ROLE<TAB>N              optional: a folder that follows this root for the first time
//                                     sets that floor to N, lower or not. It undoes a number a
//                                     stolen key pushed out of reach (2^62) and so only a new root,
//                                     signed by a threshold of the root keys, can lower a floor;
//                                     never to 0, and only once per folder, as a kept root is
//                                     never followed again
//   signature<TAB>...                 one per signer (see SignedDocument.h)
// ROLE is "root", "release" or "timestamp"; each has at least one key, at most 16, and at least as
// many as its threshold asks. Root N+1 counts only when a threshold of root N's root keys and a
// threshold of its own root keys signed it. Lines of another kind, and keys of other roles, are
// signed like the rest and skipped; launchers before these optional lines skip them too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "update/SignedDocument.h"

namespace launcher {

inline constexpr std::string_view RootMagic = "#ZE-ROOT 1";
inline constexpr uint64_t RootLimit = 65536;
// The most roots one run follows, as a server could otherwise keep it walking.
inline constexpr int64_t MaxRootSteps = 64;
// How far ahead a timestamp may expire when a root says nothing: its default life.
inline constexpr int64_t DefaultTimestampLife = 7 * 86400;
// How long a root lasts unless its author writes an expiry; the next one is due well before.
inline constexpr int64_t DefaultRootLife = 365 * 86400;

// The floors a root names for the release and timestamp roles; 0 where it names none.
struct RootFloors {
    int64_t release = 0;
    int64_t timestamp = 0;

    bool operator==(const RootFloors&) const = default;
};

struct Root {
    int64_t version = 0;
    int64_t expires = 0;  // seconds since 1970
    Role root;
    Role release;
    Role timestamp;
    int64_t timestampLife = DefaultTimestampLife;  // seconds
    RootFloors floors;  // raised to
    RootFloors resets;  // set to, once, by a folder that follows this root
};

// "/content/root/N.txt".
std::string RootPath(int64_t version);

// The text a root's signatures cover, and its reading (throws the unreadable refusal).
std::string RootText(const Root& root);
Root ReadRootText(std::string_view text);

// A root that a threshold of its own root keys signed: how a built-in root is read. Throws.
Root VerifyRootDocument(std::string_view document);

// The root after `trusted`, once the document is its next version and a threshold of the root
// keys of both signed it. Throws a refusal that says the chain is broken.
Root VerifyNextRoot(const Root& trusted, std::string_view document);

// Throws the refusal for a root that has expired at `now` (seconds since 1970): the newest root a
// run follows must not have.
void CheckRootIsCurrent(const Root& root, int64_t now);

}  // namespace launcher
