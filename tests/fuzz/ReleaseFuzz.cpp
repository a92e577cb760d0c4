// The release document's reader on any bytes. A fuzzer cannot forge a signature, so the whole
// document as it stands must be refused, while the reading of the signed part meets every byte
// on its own. What the reading accepts must read back the same once written again.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/Signature.h"
#include "services/Hashing.h"
#include "update/Release.h"

namespace launcher {
namespace {

const SigningKeyPair& Key() {
    static const SigningKeyPair pair = MakeSigningKeyPair();
    return pair;
}

bool SameRelease(const Release& a, const Release& b) {
    if (a.number != b.number || a.expires != b.expires || a.files.size() != b.files.size() ||
        a.withdrawn != b.withdrawn) {
        return false;
    }
    for (const auto& [path, listed] : a.files) {
        const ListedFile* other = b.Find(path);
        if (!other || other->size != listed.size || other->sha256 != listed.sha256) return false;
    }
    return true;
}

}  // namespace
}  // namespace launcher

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace launcher;
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool refused = false;
    try {
        VerifyRelease(text, Role{{RawPublicKey(Key().publicKeyPem)}, 1});
    } catch (const std::runtime_error&) {
        refused = true;
    }
    fuzz::Check(refused, "text nobody signed is refused");

    try {
        const Release release = ReadReleaseText(text);
        fuzz::Check(release.number > 0, "a release has a number");
        fuzz::Check(release.expires >= 0, "an expiry is a time");
        for (const auto& [path, listed] : release.files) {
            fuzz::Check(!path.empty() && listed.size >= 0 && IsSha256Digest(listed.sha256),
                        "listed files have a path, a size and a SHA-256 digest");
        }
        fuzz::Check(SameRelease(release, ReadReleaseText(ReleaseText(release))),
                    "a release reads back as it was written");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
