// Signed releases: the small document a publisher signs with its offline keys, naming the
// release's number, its expiry and the size and digest of every index, pack list and mirror file,
// so that servers, mirrors and plain HTTP are only transport.
//
// The document is a signed document (see SignedDocument.h):
//   #ZE-RELEASE 1
//   release<TAB>N                       a number that grows with every release
//   expires<TAB>SECONDS                 seconds since 1970 (UTC) after which it is refused; optional
//                                       to read, as older publishers left it out
//   file<TAB>PATH<TAB>SIZE<TAB>SHA256   one per document, PATH as fetched from the service base
//   withdraw<TAB>PATH                   a game file, as an index writes paths, that an earlier
//                                       release had and launchers remove
//   signature<TAB>...                   one per signer (see SignedDocument.h)
// Lines of another kind are signed like the rest and skipped, so that later releases can add them.
//
// The timestamp names it, and then it and everything it vouches for (the documents it lists, the
// game files and packs they list) are objects: served under "/content/objects/" by their digest,
// never rewritten, so that any cache may keep them. Older launchers read the same release, with
// one signature, as "/content/release.txt", and the documents and files at their own paths.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/Utf.h"
#include "services/Hashing.h"
#include "update/SignedDocument.h"

namespace launcher {

inline constexpr std::string_view ReleaseMagic = "#ZE-RELEASE 1";
inline constexpr std::string_view ReleaseDocumentPath = "/content/release.txt";
inline constexpr uint64_t ReleaseLimit = 65536;
// How long a release lasts unless its publisher says otherwise; `ze-publish --renew` re-signs it
// with a later expiry before then.
inline constexpr int64_t DefaultReleaseDays = 90;
// The documents a release lists, by the path each is fetched as.
inline constexpr std::string_view MirrorFilePath = "/content-url.txt";
inline constexpr std::string_view PackListPath = "/content/packs/packs.txt";

// The size and SHA-256 digest a release gives one document.
struct ListedFile {
    int64_t size = 0;
    std::string sha256;  // lower-case hexadecimal

    bool operator==(const ListedFile&) const = default;
};

struct Release {
    int64_t number = 0;
    int64_t expires = 0;  // seconds since 1970; 0 for none
    std::map<std::string, ListedFile, std::less<>> files;
    // Game files earlier releases had that this one withdraws.
    std::set<std::string> withdrawn;
    // True when it came through a timestamp: what it vouches for is fetched as objects.
    bool byDigest = false;

    // The listing of `path`, or null when the release does not name it.
    const ListedFile* Find(std::string_view path) const;
};

// "/content/objects/ab/<digest>": where the object of that digest (a lower-case hex SHA-256, or
// the SHA-1 an index gives a game file) is served.
std::string ObjectPath(std::string_view digest);

// Where a run fetches something a release vouches for: its object when the release is served by
// digest, else `path` itself.
std::string ServedPath(const Release* release, std::string_view path, std::string_view digest);

// The signed document of `release`, with one signature per private key (PEM). Throws
// std::runtime_error when a key cannot sign.
std::string WriteRelease(const Release& release, std::span<const std::string> privateKeyPems);

// The part of a document that its signature covers, and the reading of that part (throws
// std::runtime_error when it cannot be read). VerifyRelease reads only text a trusted key signed.
std::string ReleaseText(const Release& release);
Release ReadReleaseText(std::string_view text);

// The release a document holds once a threshold of the release role's keys signed it. Throws
// std::runtime_error with a text for the player: signed by no or too few trusted keys, or
// unreadable.
Release VerifyRelease(std::string_view document, const Role& role);

// The number a document names, read without checking anything; 0 when it names none. Lets a
// publisher make each release's number grow.
int64_t ReleaseNumberOf(std::string_view document);

// Throws std::runtime_error when `release` is older than `highestAccepted` or has expired at `now`
// (seconds since 1970).
void CheckReleaseIsCurrent(const Release& release, int64_t now, int64_t highestAccepted);

// Checks a listed document as its bytes arrive: more bytes than listed end it at once, and
// Finish compares the size and the digest. Both throw std::runtime_error naming `path`.
class ListedBodyCheck {
public:
    ListedBodyCheck(const ListedFile& listed, std::string_view path);
    void Add(const char* data, size_t size);
    void Finish();

private:
    const ListedFile& listed_;
    std::string path_;
    int64_t received_ = 0;
    Hasher hasher_{Sha256};
};

// The text of the document at `path` that `release` lists, fetched from `base` (as an object when
// the release is served by digest) and checked. A document the server lacks (404) is a failure
// too. Throws HttpError or std::runtime_error.
std::string FetchListedText(WideView base, const Release& release, std::string_view path,
                            const ListedFile& listed);

// The failure for a document that differs from its listing, or that a release must list and
// does not.
[[noreturn]] void ThrowNotAsReleased(std::string_view path);

}  // namespace launcher
