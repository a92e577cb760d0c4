// The timestamp: a short-lived document, signed by the operator's online key and re-signed from a
// timer, that names the current release document by its size and digest. It bounds how long an
// attacker can keep a launcher on an old release (until the timestamp expires) and is the only
// document of a published tree that changes in place.
//
// "/content/timestamp.txt", a signed document (see SignedDocument.h):
//   #ZE-TIMESTAMP 1
//   version<TAB>N                  grows with every timestamp
//   expires<TAB>SECONDS            seconds since 1970 (UTC) after which it is refused
//   release<TAB>SIZE<TAB>SHA256    the release document, served as an object (see Release.h)
//   signature<TAB>...              one per signer (see SignedDocument.h)
// Lines of another kind are signed like the rest and skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "update/Release.h"

namespace launcher {

inline constexpr std::string_view TimestampMagic = "#ZE-TIMESTAMP 1";
inline constexpr std::string_view TimestampPath = "/content/timestamp.txt";
inline constexpr uint64_t TimestampLimit = 16384;
// How long a timestamp lasts unless the operator says otherwise.
inline constexpr int64_t DefaultTimestampDays = 7;
// How far a launcher's clock may run behind the signer's before a timestamp of the root's whole
// life looks as if it lasted longer.
inline constexpr int64_t TimestampClockSlack = 86400;

struct Timestamp {
    int64_t version = 0;
    int64_t expires = 0;  // seconds since 1970
    ListedFile release;
};

// The text a timestamp's signatures cover, and its reading (throws the unreadable refusal).
std::string TimestampText(const Timestamp& timestamp);
Timestamp ReadTimestampText(std::string_view text);

// The timestamp once a threshold of `role` signed it. Throws a refusal.
Timestamp VerifyTimestamp(std::string_view document, const Role& role);

// Throws a refusal when `timestamp` is older than `highestSeen`, has expired at `now`, or expires
// later than `life` seconds (the root's timestamp-life) and the clock slack after `now`.
void CheckTimestampIsCurrent(const Timestamp& timestamp, int64_t now, int64_t highestSeen, int64_t life);

}  // namespace launcher
