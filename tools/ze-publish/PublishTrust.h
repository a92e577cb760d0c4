// Signing what OUT serves: the objects (every document, game file and pack under
// OUT/content/objects/ by its digest, never rewritten), the signed release among them, the
// timestamp that names it, the roots, and the pruning of objects no recent release names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "update/Release.h"
#include "update/Timestamp.h"

namespace launcher::publish {

// The releases OUT has published, oldest first, one line each: NUMBER<TAB>SIZE<TAB>SHA256 of the
// release document. Read by --timestamp and --prune; launchers never ask for it.
inline constexpr char ReleaseHistoryName[] = "releases.txt";

struct SigningOptions {
    std::vector<Path> releaseKeys;  // private keys (PEM); each adds a signature to the release
    // The release's number; 0 takes the publish time in seconds, or one above the last release
    // when that is not above it. A number not above the last release's is refused.
    int64_t releaseNumber = 0;
    int64_t expiresDays = 0;  // the release expires this many days after it is signed; 0: the default
    // Private keys of the timestamp role; none leaves the new release unannounced until
    // `ze-publish --timestamp` signs a timestamp for it.
    std::vector<Path> timestampKeys;
    int64_t timestampDays = 0;  // 0: the default
    // True: also "/content/release.txt" with the first key's signature, for older launchers.
    bool legacy = true;
    // True: the release withdraws the game files the previous release of OUT had and this one
    // lacks, and the files that release withdrew, so launchers remove them.
    bool removeMissing = false;
};

// Signs what OUT serves now at its own paths (the indexes, the chunk index, the pack list, the
// mirror file, the game files and packs they list): makes each an object, writes the release
// document as an object, adds it to the history, then the legacy release document and the
// timestamp as asked. Gives the release's number. Throws std::runtime_error for a key that cannot
// be read, a number that does not grow, or a file that cannot be written.
int64_t SignRelease(const Path& out, const SigningOptions& options);

// Signs a new timestamp for the newest release of the history, its version above the last one.
// Gives its version. Throws std::runtime_error when OUT has no release, a key cannot sign, or
// `days` (0: the default) is longer than the newest root of OUT lets a timestamp last.
int64_t SignTimestamp(const Path& out, const std::vector<Path>& keys, int64_t days);

// Re-signs the newest release of the history with `keys`, the same number and contents, and an
// expiry `days` (0: the default) from now, as a new object at the end of the history (and as
// OUT/content/release.txt when OUT serves one); the next timestamp announces it. Gives its number.
// Throws std::runtime_error when OUT has no release, the keys did not all sign the current one, or
// it would expire no later than it does now.
int64_t RenewRelease(const Path& out, const std::vector<Path>& keys, int64_t days);

// The timestamp SignTimestamp would sign now for `release`: its version above the served one.
Timestamp NextTimestamp(const Path& out, const ListedFile& release, int64_t days);

// Copies the root documents "N.txt" of `folder` into OUT/content/root/ once each, after checking
// them as PlanRoots does (ze-publish/PublishVerify.h).
void PublishRoots(const Path& out, const Path& folder);
// Writes the roots a plan gives, and records them as written.
struct TrustPlan;
void WriteRoots(const Path& out, const TrustPlan& plan);

// Appends a signature line per private key to the root document `file` (made by hand, or signed
// already by other keys), after checking that its text reads as a root. A root not signed yet that
// names no expiry gets one, a year from now. Throws std::runtime_error.
void SignRootFile(const Path& file, const std::vector<Path>& keys);

// The public key of a private key (PEM), as root documents name keys: 64 hex digits.
std::string PublicKeyHex(const Path& key);

struct PruneSummary {
    int64_t kept = 0;     // objects the last releases name
    int64_t removed = 0;  // objects and chunks removed
    int64_t bytes = 0;    // what they held
};

// The objects and chunks that none of the last `keep` releases of the history names, and their
// bytes; nothing is removed.
struct PrunePlan {
    int64_t kept = 0;
    std::vector<Path> files;
    int64_t bytes = 0;
};
PrunePlan PlanPrune(const Path& out, int64_t keep);

// Removes what PlanPrune names.
PruneSummary PruneObjects(const Path& out, int64_t keep);

// A release OUT published, as its history lists it.
struct PublishedRelease {
    int64_t number = 0;
    ListedFile document;
};
std::vector<PublishedRelease> ReadHistory(const Path& out);

// The release document of a published release, read without checking; null when it is gone.
std::optional<Release> PublishedReleaseOf(const Path& out, const ListedFile& document);

// A served path ("/content/...") as a file of OUT.
Path FileOf(const Path& out, std::string_view served);

// The private key's PEM text, once it has been shown to sign. Throws std::runtime_error.
std::string SigningKeyText(const Path& key);

// The number the next release takes; see SigningOptions::releaseNumber.
int64_t NextReleaseNumber(const Path& out, int64_t requested);

}  // namespace launcher::publish
