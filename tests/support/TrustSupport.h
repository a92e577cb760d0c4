// Hand-made trust documents for a published tree: releases, timestamps and roots signed with any
// key, for the tests that attack how a launcher trusts what it is served.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "update/Release.h"
#include "update/Root.h"
#include "update/Timestamp.h"

namespace launcher::test {

// The development keys of this build, as PEM text.
std::string DevelopmentRootKey();
std::string DevelopmentReleaseKey();
std::string DevelopmentTimestampKey();
// The development root this build trusts, as read from its document.
Root DevelopmentRoot();

// The file under `published` that serves the object of `digest`.
Path ObjectFile(const Path& published, std::string_view digest);

// The timestamp `published` serves and the release it names, read without checking signatures.
Timestamp ServedTimestamp(const Path& published);
Release ServedRelease(const Path& published);

struct Announcement {
    std::vector<std::string> keys;  // timestamp keys (PEM); none: the development key
    int64_t version = 0;            // 0: one above the served timestamp's
    int64_t expires = 0;            // 0: a week from now
};

// Serves `releaseDocument` as an object and a timestamp naming it. Gives the timestamp document.
std::string Announce(const Path& published, const std::string& releaseDocument,
                     const Announcement& announcement = {});

// `release` signed with `keys` (PEM; none: the development release key) and announced.
void AnnounceRelease(const Path& published, const Release& release,
                     const std::vector<std::string>& keys = {});

// Serves `root` as "/content/root/N.txt", signed by each of `keys` (PEM).
void PublishRoot(const Path& published, const Root& root, const std::vector<std::string>& keys);

// A root role of fresh keys: their private halves (PEM) and the role naming their public halves.
struct FreshRole {
    std::vector<std::string> privateKeys;
    Role role;
};
FreshRole MakeRole(int keys, int threshold);

}  // namespace launcher::test
