// What checking a signed release costs the launcher: bench_release [ROUNDS]. Prints the time to
// verify one release document (its Ed25519 signature and its reading) when the signing key is the
// only trusted one, when it is the last of three, and when its signature line names it, and the
// time to check a listed index's size and digest per MiB as it streams in.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Signature.h"
#include "services/Hashing.h"
#include "update/Release.h"

using namespace launcher;
using Clock = std::chrono::steady_clock;

namespace {

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    OpenHashProviders();
    const SigningKeyPair signer = MakeSigningKeyPair();
    const SigningKeyPair other1 = MakeSigningKeyPair(), other2 = MakeSigningKeyPair();
    Release release;
    release.number = 1765700000;
    release.expires = 1768300000;
    for (const char* path : {"/content/content-index.txt", "/content/windows-index.txt",
                             "/content/packs/packs.txt", "/content-url.txt"}) {
        release.files[path] = {123456, HashString(path, Sha256)};
    }
    const std::string document = WriteRelease(release, std::vector<std::string>{signer.privateKeyPem});

    const Role one{{RawPublicKey(signer.publicKeyPem)}, 1};
    const Role three{{RawPublicKey(other1.publicKeyPem), RawPublicKey(other2.publicKeyPem),
                      RawPublicKey(signer.publicKeyPem)},
                     1};
    // The same release whose signature line names its key, checked against that key alone.
    const std::string text = ReleaseText(release);
    const std::string named = text + "signature\t" + ToHex(RawPublicKey(signer.publicKeyPem)) + "\t" +
                              ToHex(SignMessage(signer.privateKeyPem, text)) + "\n";
    const struct {
        const char* name;
        const std::string& document;
        const Role& role;
    } cases[] = {{"1 trusted key", document, one},
                 {"3 trusted keys", document, three},
                 {"3 trusted keys, the line naming its key", named, three}};
    for (const auto& c : cases) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < rounds; ++i) VerifyRelease(c.document, c.role);
        std::printf("verify a release (%zu bytes), %s: %.3f ms\n", c.document.size(), c.name,
                    MillisecondsSince(start) / rounds);
    }

    const std::string body(1 << 20, 'x');
    const ListedFile listed{static_cast<int64_t>(body.size()) * 64, ""};
    const Clock::time_point start = Clock::now();
    ListedBodyCheck check(listed, "/content/content-index.txt");
    for (int i = 0; i < 64; ++i) check.Add(body.data(), body.size());
    std::printf("check a listed index as it arrives: %.3f ms per MiB\n", MillisecondsSince(start) / 64);
    CloseHashProviders();
    return 0;
}
