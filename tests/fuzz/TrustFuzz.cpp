// The root and timestamp readers, and the cutting of signatures, on any bytes. A fuzzer cannot
// forge a signature, so a whole document must be refused as a root or a timestamp, while the
// readings of the text meet every byte on their own; what they accept reads back the same once
// written again.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "FuzzSupport.h"
#include "platform/Signature.h"
#include "update/Root.h"
#include "update/Timestamp.h"

namespace launcher {
namespace {

// Built on the first call and kept for the whole run. The key pair is a temporary of which only
// the public key is kept, so nothing here can sign for this role. The threshold of 1 means one
// good signature would be enough.
const Role& Trusted() {
    static const Role role{{RawPublicKey(MakeSigningKeyPair().publicKeyPem)}, 1};
    return role;
}

// A field added to Root has to be compared here too, or losing it between writing and reading goes
// unnoticed.
bool SameRoot(const Root& a, const Root& b) {
    return a.version == b.version && a.expires == b.expires && a.root == b.root && a.release == b.release &&
           a.timestamp == b.timestamp && a.timestampLife == b.timestampLife && a.floors == b.floors &&
           a.resets == b.resets;
}

}  // namespace
}  // namespace launcher

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace launcher;
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool refused = false;
    // Only a runtime_error counts as a refusal; an exception of another type leaves the function
    // and ends the run.
    try {
        VerifyTimestamp(text, Trusted());
    } catch (const std::runtime_error&) {
        refused = true;
    }
    fuzz::Check(refused, "a timestamp nobody trusted signed is refused");
    // Without this reset the timestamp's refusal would satisfy the root's check as well.
    refused = false;
    try {
        Root trusted;
        trusted.version = 1;
        trusted.root = Trusted();
        VerifyNextRoot(trusted, text);
    } catch (const std::runtime_error&) {
        refused = true;
    }
    fuzz::Check(refused, "a root nobody trusted signed is refused");

    // This call stands outside any try block, so text that cannot be split has to come back as an
    // empty optional, not as an exception.
    if (const std::optional<SignedDocument> split = SplitSignatures(text)) {
        fuzz::Check(!split->text.empty() && !split->signatures.empty() &&
                        split->signatures.size() <= MaxSignatures,
                    "a signed document has text and at most 16 signatures");
        for (const DocumentSignature& signature : split->signatures) {
            // A signature may name no key, but a key that is named must have the full raw size.
            fuzz::Check(signature.signature.size() == SignatureSize &&
                            (signature.key.empty() || signature.key.size() == RawPublicKeySize),
                        "signatures and the keys they name have their sizes");
        }
    }
    try {
        const Root root = ReadRootText(text);
        // With two keys a threshold of 1 or 2 passes; 3 could never be met, and 0 would ask for no
        // signature.
        for (const Role* role : {&root.root, &root.release, &root.timestamp}) {
            fuzz::Check(!role->keys.empty() && role->keys.size() <= MaxRoleKeys && role->threshold >= 1 &&
                            role->threshold <= static_cast<int>(role->keys.size()),
                        "every role can be satisfied, with at most 16 keys");
        }
        fuzz::Check(SameRoot(root, ReadRootText(RootText(root))), "a root reads back as it was written");
    } catch (const std::runtime_error&) {
    }
    try {
        const Timestamp timestamp = ReadTimestampText(text);
        // The release size may be zero, while a zero version or expiry must already have been
        // refused by the reader.
        fuzz::Check(timestamp.version > 0 && timestamp.expires > 0 && timestamp.release.size >= 0,
                    "a timestamp has a version, an expiry and a release");
        const Timestamp again = ReadTimestampText(TimestampText(timestamp));
        fuzz::Check(again.version == timestamp.version && again.expires == timestamp.expires &&
                        again.release.size == timestamp.release.size &&
                        again.release.sha256 == timestamp.release.sha256,
                    "a timestamp reads back as it was written");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
