// Signed releases: the small document a publisher signs with its offline key, naming the release's
// number, its expiry and the size and digest of every index, pack list and mirror file, so that
// servers, mirrors and plain HTTP are only transport.
//
// The document, "/content/release.txt", is UTF-8 text with one LF after each line:
//   #ZE-RELEASE 1
//   release<TAB>N                       a number that grows with every release
//   expires<TAB>SECONDS                 optional: seconds since 1970 (UTC) after which it is refused
//   file<TAB>PATH<TAB>SIZE<TAB>SHA256   one per document, PATH as fetched from the service base
//   signature<TAB>HEX                   Ed25519 over every byte before this line, 128 hex digits
// Lines of another kind are signed like the rest and skipped, so that later releases can add them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Utf.h"
#include "services/Hashing.h"

namespace launcher {

inline constexpr std::string_view ReleaseMagic = "#ZE-RELEASE 1";
inline constexpr std::string_view ReleaseDocumentPath = "/content/release.txt";
inline constexpr uint64_t ReleaseLimit = 65536;
// The documents a release lists, by the path each is fetched as.
inline constexpr std::string_view MirrorFilePath = "/content-url.txt";
inline constexpr std::string_view PackListPath = "/content/packs/packs.txt";

// The size and SHA-256 digest a release gives one document.
struct ListedFile {
    int64_t size = 0;
    std::string sha256;  // lower-case hexadecimal
};

struct Release {
    int64_t number = 0;
    int64_t expires = 0;  // seconds since 1970; 0 for none
    std::map<std::string, ListedFile, std::less<>> files;

    // The listing of `path`, or null when the release does not name it.
    const ListedFile* Find(std::string_view path) const;
};

// The signed document of `release`. Throws std::runtime_error when the key cannot sign.
std::string WriteRelease(const Release& release, std::string_view privateKeyPem);

// The part of a document that its signature covers, and the reading of that part (throws
// std::runtime_error when it cannot be read). VerifyRelease reads only text a trusted key signed.
std::string ReleaseText(const Release& release);
Release ReadReleaseText(std::string_view text);

// The release a document holds once its signature verifies under one of `keys`. Throws
// std::runtime_error with a text for the player: not signed by a trusted key, or unreadable.
Release VerifyRelease(std::string_view document, std::span<const std::string_view> keys);

// The number a document names, read without checking anything; 0 when it names none. Lets a
// publisher make each release's number grow.
int64_t ReleaseNumberOf(std::string_view document);

// Throws std::runtime_error when `release` is older than `highestAccepted` or has expired at `now`
// (seconds since 1970).
void CheckReleaseIsCurrent(const Release& release, int64_t now, int64_t highestAccepted);

// What a run trusts of the server: the release it verified, or nothing when the build trusts no
// keys, or when `allowUnsigned` and the server has no release document. A document that is there
// is always checked. Throws HttpError (server unreachable, or no game at all at this address) or
// std::runtime_error (unsigned, untrusted, unreadable, older or expired release).
std::optional<Release> ReadRelease(WideView base, bool allowUnsigned);

// The highest release number this game folder has accepted (kept in ".launcher/release"); 0 when
// none. Keeping a lower number than the one kept changes nothing.
int64_t HighestAcceptedRelease();
void KeepAcceptedRelease(int64_t number);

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

// The text of a document that `release` lists, fetched from `base` and checked. A document the
// server lacks (404) is a failure too. Throws HttpError or std::runtime_error.
std::string FetchListedText(WideView base, std::string_view path, const ListedFile& listed);

// The failure for a document that differs from its listing, or that a release must list and
// does not.
[[noreturn]] void ThrowNotAsReleased(std::string_view path);

}  // namespace launcher
