/*
 * Reads and replaces the signed documents of a published tree. The path leads from the timestamp
 * to the digest it names, and from there to the release object; Announce writes that same chain,
 * and AnnounceRelease signs a release and hands it on. Callers can pass their own keys, versions
 * and expiry times, which go into the documents without being checked here.
 */
#include "support/TrustSupport.h"

#include <ctime>

#include "platform/Signature.h"
#include "services/Hashing.h"
#include "support/TempFolder.h"

namespace launcher::test {

std::string DevelopmentRootKey() { return ReadFile(ZE_ROOT_DEV_KEY); }
std::string DevelopmentReleaseKey() { return ReadFile(ZE_RELEASE_DEV_KEY); }
std::string DevelopmentTimestampKey() { return ReadFile(ZE_TIMESTAMP_DEV_KEY); }

Root DevelopmentRoot() { return VerifyRootDocument(ReadFile(Path(ZE_ROOT_DEV_FOLDER) / "1.txt")); }

Path ObjectFile(const Path& published, std::string_view digest) {
    // The first character is cut off because an absolute right-hand path would replace `published`
    // instead of extending it.
    return published / ObjectPath(digest).substr(1);
}

Timestamp ServedTimestamp(const Path& published) {
    const std::string document = ReadFile(published / TimestampPath.substr(1));
    return ReadTimestampText(SplitSignatures(document).value().text);
}

Release ServedRelease(const Path& published) {
    const std::string document = ReadFile(ObjectFile(published, ServedTimestamp(published).release.sha256));
    return ReadReleaseText(SplitSignatures(document).value().text);
}

std::string Announce(const Path& published, const std::string& releaseDocument,
                     const Announcement& announcement) {
    const int64_t now = std::time(nullptr);
    Timestamp timestamp;
    // The served timestamp is read only when no positive version is given: if the tree serves
    // version 4, the new one is 5.
    timestamp.version = announcement.version > 0 ? announcement.version : ServedTimestamp(published).version + 1;
    timestamp.expires = announcement.expires != 0 ? announcement.expires : now + 7 * 86400;
    // Size and digest are those of the signed document, signatures included, since those are the
    // bytes served as the object.
    timestamp.release = {static_cast<int64_t>(releaseDocument.size()), HashString(releaseDocument, Sha256)};
    // The object is written before the timestamp, so the timestamp never names a file that is not
    // there yet.
    WriteFile(ObjectFile(published, timestamp.release.sha256), releaseDocument);
    const std::vector<std::string> keys =
        announcement.keys.empty() ? std::vector<std::string>{DevelopmentTimestampKey()} : announcement.keys;
    const std::string document = AppendSignatures(TimestampText(timestamp), keys);
    WriteFile(published / TimestampPath.substr(1), document);
    return document;
}

void AnnounceRelease(const Path& published, const Release& release, const std::vector<std::string>& keys) {
    Announce(published, WriteRelease(release, keys.empty() ? std::vector<std::string>{DevelopmentReleaseKey()} : keys));
}

void PublishRoot(const Path& published, const Root& root, const std::vector<std::string>& keys) {
    WriteFile(published / RootPath(root.version).substr(1), AppendSignatures(RootText(root), keys));
}

FreshRole MakeRole(int keys, int threshold) {
    FreshRole fresh;
    for (int i = 0; i < keys; ++i) {
        // The private key and its public half go to the same index of their lists, so a test can
        // sign with a chosen subset.
        const SigningKeyPair pair = MakeSigningKeyPair();
        fresh.privateKeys.push_back(pair.privateKeyPem);
        fresh.role.keys.push_back(RawPublicKey(pair.publicKeyPem));
    }
    // The threshold is stored as given, even when it is above the number of keys.
    fresh.role.threshold = threshold;
    return fresh;
}

}  // namespace launcher::test
