#include "update/Trust.h"

#include <ctime>
#include <future>

#include "services/Errors.h"
#include "services/GameFolder.h"
#include "services/HttpClient.h"
#include "services/SmallFiles.h"
#include "services/Text.h"
#include "update/BuiltinRoot.h"
#include "update/Progress.h"
#include "update/Timestamp.h"

namespace launcher {

namespace {

constexpr char AcceptedReleaseName[] = ".launcher/release";
constexpr char SeenTimestampName[] = ".launcher/timestamp";
constexpr char KeptReleaseName[] = ".launcher/release.txt";
constexpr char KeptRootsFolder[] = ".launcher/root";

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// The folder's own files are read as any file there: no link followed, never a FIFO waited on.
std::string ReadKept(const Path& relative, uint64_t limit) {
    return ReadStateFile(GameFolder, relative, limit).value_or(std::string());
}

int64_t ReadFloor(const char* name) {
    const int64_t number = ParseDecimal(Trim(ReadKept(name, 64)));
    return number > 0 ? number : 0;
}

// A floor that cannot be kept only weakens the next run's check; the run itself goes on.
void KeepFloor(const char* name, int64_t number) {
    if (number <= ReadFloor(name)) return;
    WriteFileAtomicBeneath(GameFolder, name, std::to_string(number) + "\n");
}

void ResetFloor(const char* name) { WriteFileAtomicBeneath(GameFolder, name, "0\n"); }

Path KeptRootName(int64_t version) {
    return Path(KeptRootsFolder) / (std::to_string(version) + ".txt");
}

// A missing document: 404, or 403 as some object stores answer for a name they do not hold.
bool IsMissing(const HttpError& error) { return error.status == 404 || error.status == 403; }

// Follows the server's roots after `root`, keeping each in the folder as it verifies.
Root FollowRoots(WideView base, Root root) {
    for (int64_t step = 0; step < MaxRootSteps; ++step) {
        std::string document;
        try {
            document = HttpGetText(base, RootPath(root.version + 1), RootLimit, {.stop = &StopRequested});
        } catch (const HttpError& e) {
            if (IsMissing(e)) break;
            throw;
        }
        Root next = VerifyNextRoot(root, document);
        // The floors go first: a run cut between the two finds the root again and resets them
        // again, while a root kept before its resets would never reset them.
        if (DropsKeys(root.release, next.release)) {
            ResetFloor(AcceptedReleaseName);
            WriteFileAtomicBeneath(GameFolder, KeptReleaseName, "");
        }
        if (DropsKeys(root.timestamp, next.timestamp)) ResetFloor(SeenTimestampName);
        WriteFileAtomicBeneath(GameFolder, KeptRootName(next.version), document);
        root = std::move(next);
    }
    if (Now() >= root.expires) {
        RefuseTrust(u"the server's root of trust has expired: its operator must sign a new one",
                    u"gốc tin cậy trên máy chủ đã hết hạn: nhà vận hành cần ký gốc mới");
    }
    return root;
}

// The release document the folder kept, when it is the one `listed` names; empty otherwise.
std::string KeptReleaseDocument(const ListedFile& listed) {
    std::string document = ReadKept(KeptReleaseName, static_cast<uint64_t>(listed.size));
    if (static_cast<int64_t>(document.size()) != listed.size ||
        HashString(document, Sha256) != listed.sha256) {
        return {};
    }
    return document;
}

Release AcceptRelease(std::string_view document, const Root& root) {
    Release release = VerifyRelease(document, root.release);
    CheckReleaseIsCurrent(release, Now(), HighestAcceptedRelease());
    KeepAcceptedRelease(release.number);
    return release;
}

// A server without a timestamp is one without roots: unsigned to this launcher, unless the run
// allows that, and then a release document that is there is still checked.
std::optional<Release> WithoutTimestamp(WideView base, const Root& root, bool allowUnsigned) {
    if (!allowUnsigned) {
        // An address with no game at all says so, rather than that its game is unsigned.
        HttpGetStream(base, "/content/content-index.txt", [](const char*, size_t) { return false; },
                      {.stop = &StopRequested});
        RefuseTrust(u"the server's release is not signed", u"bản phát hành trên máy chủ chưa được ký");
    }
    std::string document;
    try {
        document = HttpGetText(base, ReleaseDocumentPath, ReleaseLimit, {.stop = &StopRequested});
    } catch (const HttpError& e) {
        if (e.status != 404) throw;
        return std::nullopt;
    }
    return AcceptRelease(document, root);
}

}  // namespace

std::optional<Root> TrustedRoot() {
    const std::string_view builtin = BuiltinRootDocument();
    if (builtin.empty()) return std::nullopt;
    Root root = VerifyRootDocument(builtin);
    for (int64_t step = 0; step < MaxRootSteps; ++step) {
        const std::string document = ReadKept(KeptRootName(root.version + 1), RootLimit);
        if (document.empty()) break;
        try {
            root = VerifyNextRoot(root, document);
        } catch (const std::runtime_error&) {
            break;  // a damaged copy: the server's chain is followed again from here
        }
    }
    return root;
}

std::optional<Release> ReadRelease(WideView base, bool allowUnsigned) {
    const std::optional<Root> trusted = TrustedRoot();
    if (!trusted) return std::nullopt;
    // The timestamp travels while the roots are followed, so a run costs no round trip more than
    // before roots; it is read only under the newest root.
    std::future<std::optional<std::string>> fetched = std::async(std::launch::async, [base] {
        try {
            return std::optional(HttpGetText(base, TimestampPath, TimestampLimit, {.stop = &StopRequested}));
        } catch (const HttpError& e) {
            if (!IsMissing(e)) throw;
            return std::optional<std::string>();
        }
    });
    const Root root = FollowRoots(base, *trusted);
    const std::optional<std::string> stamp = fetched.get();
    if (!stamp) return WithoutTimestamp(base, root, allowUnsigned);
    const Timestamp timestamp = VerifyTimestamp(*stamp, root.timestamp);
    CheckTimestampIsCurrent(timestamp, Now(), HighestSeenTimestamp());
    KeepFloor(SeenTimestampName, timestamp.version);
    std::string document = KeptReleaseDocument(timestamp.release);
    const bool kept = !document.empty();
    if (!kept) {
        Release byDigest;
        byDigest.byDigest = true;  // the release document itself is an object
        document = FetchListedText(base, byDigest, ReleaseDocumentPath, timestamp.release);
    }
    Release release = AcceptRelease(document, root);
    release.byDigest = true;
    if (!kept) WriteFileAtomicBeneath(GameFolder, KeptReleaseName, document);
    return release;
}

int64_t HighestAcceptedRelease() { return ReadFloor(AcceptedReleaseName); }

void KeepAcceptedRelease(int64_t number) { KeepFloor(AcceptedReleaseName, number); }

int64_t HighestSeenTimestamp() { return ReadFloor(SeenTimestampName); }

bool IsKeptRelease(const ListedFile& listed) { return !KeptReleaseDocument(listed).empty(); }

}  // namespace launcher
