// What trust costs a start: bench_trust [ROUNDS]. Prints the CPU time TrustedRoot spends on a game
// folder that keeps 16 roots after the built-in one, small ones and large ones (16 keys per role,
// 16 signatures, padded towards the size limit), at the first start and at the next ones, and on
// a folder that keeps one hostile root of many keys and signature lines.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Signature.h"
#include "services/GameFolder.h"
#include "services/Hashing.h"
#include "services/SmallFiles.h"
#include "update/BuiltinRoot.h"
#include "update/Root.h"
#include "update/Trust.h"

using namespace launcher;

namespace {

double CpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string ReadText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Keys {
    std::vector<std::string> pems;
    Role role;
};

Keys MakeKeys(int count, int threshold) {
    Keys keys;
    for (int i = 0; i < count; ++i) {
        const SigningKeyPair pair = MakeSigningKeyPair();
        keys.pems.push_back(pair.privateKeyPem);
        keys.role.keys.push_back(RawPublicKey(pair.publicKeyPem));
    }
    keys.role.threshold = threshold;
    return keys;
}

// Keeps roots 2..count+1 in the folder, each signed by the root keys before it and its own, the
// text padded with lines of an unknown kind to about `padding` bytes.
void KeepRoots(const Path& folder, int count, const Keys& keys, size_t padding) {
    Root root = VerifyRootDocument(BuiltinRootDocument());
    std::vector<std::string> signers{ReadText(ZE_ROOT_DEV_KEY)};
    for (int i = 0; i < count; ++i) {
        Root next = root;
        next.version = root.version + 1;
        next.expires = std::time(nullptr) + 86400 * 30;
        next.root = keys.role;
        next.release = keys.role;
        next.timestamp = keys.role;
        std::string text = RootText(next);
        while (text.size() < padding) text += "note\t" + std::string(100, 'x') + "\n";
        std::vector<std::string> all = signers;
        for (const std::string& pem : keys.pems) {
            if (all.size() < 16) all.push_back(pem);
        }
        WriteFileAtomicBeneath(folder, Path(".launcher/root") / (std::to_string(next.version) + ".txt"),
                               AppendSignatures(text, all));
        signers = keys.pems;
        root = next;
    }
}

void Measure(const char* name, int rounds) {
    const double start = CpuMilliseconds();
    const int64_t version = TrustedRoot()->version;
    const double first = CpuMilliseconds() - start;
    const double again = CpuMilliseconds();
    for (int i = 0; i < rounds; ++i) TrustedRoot();
    std::printf("%s: the newest root %lld; first start %.2f ms CPU, next starts %.2f ms CPU each\n", name,
                static_cast<long long>(version), first, (CpuMilliseconds() - again) / rounds);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    OpenHashProviders();
    const Path base = std::filesystem::temp_directory_path() / ("bench_trust." + std::to_string(::getpid()));
    const struct {
        const char* name;
        int keys;
        int threshold;
        size_t padding;
        int roots;
    } cases[] = {
        {"16 kept roots of 1 key per role", 1, 1, 0, 16},
        {"16 kept roots of 16 keys per role, 16 signatures, 60 KiB", 16, 8, 60000, 16},
    };
    for (const auto& c : cases) {
        GameFolder = base / c.name;
        std::filesystem::create_directories(GameFolder / ".launcher/root");
        KeepRoots(GameFolder, c.roots, MakeKeys(c.keys, c.threshold), c.padding);
        Measure(c.name, rounds);
    }
    // A root that a stolen root key signed, as large as a root may be: 200 root keys and 300
    // signature lines, the genuine signature last.
    {
        GameFolder = base / "hostile";
        std::filesystem::create_directories(GameFolder / ".launcher/root");
        const Keys many = MakeKeys(200, 1);
        Root next = VerifyRootDocument(BuiltinRootDocument());
        next.version = 2;
        next.root = many.role;
        const std::string text = RootText(next);
        std::string document = text;
        const std::string junk = AppendSignatures(text, std::vector<std::string>{many.pems[0]}).substr(text.size());
        for (int i = 0; i < 299; ++i) document += junk;
        document += AppendSignatures(text, std::vector<std::string>{ReadText(ZE_ROOT_DEV_KEY)}).substr(text.size());
        WriteFileAtomicBeneath(GameFolder, ".launcher/root/2.txt", document);
        std::printf("hostile root: %zu bytes\n", document.size());
        Measure("1 kept hostile root of 200 root keys and 300 signatures", 1);
    }
    std::filesystem::remove_all(base);
    CloseHashProviders();
    return 0;
}
