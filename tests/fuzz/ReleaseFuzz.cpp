// The release document's reader on any bytes. A fuzzer cannot forge a signature, so each input is
// read twice: as it stands, which no trusted key has signed and which must be refused, and signed
// with a key of the harness, so that the reading of the signed text meets every byte. What it
// accepts must survive writing it again.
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

std::string Hex(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) hex += {Digits[c >> 4], Digits[c & 15]};
    return hex;
}

bool SameRelease(const Release& a, const Release& b) {
    if (a.number != b.number || a.expires != b.expires || a.files.size() != b.files.size()) {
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
    const std::string_view keys[] = {Key().publicKeyPem};
    bool refused = false;
    try {
        VerifyRelease(text, keys);
    } catch (const std::runtime_error&) {
        refused = true;
    }
    fuzz::Check(refused, "text nobody signed is refused");

    const std::string document = text + "signature\t" + Hex(SignMessage(Key().privateKeyPem, text)) + "\n";
    try {
        const Release release = VerifyRelease(document, keys);
        fuzz::Check(release.number > 0, "a release has a number");
        fuzz::Check(release.expires >= 0, "an expiry is a time");
        for (const auto& [path, listed] : release.files) {
            fuzz::Check(!path.empty() && listed.size >= 0 && IsSha256Digest(listed.sha256),
                        "listed files have a path, a size and a SHA-256 digest");
        }
        const Release again = VerifyRelease(WriteRelease(release, Key().privateKeyPem), keys);
        fuzz::Check(SameRelease(release, again), "a release reads back as it was written");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
