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
constexpr char VerifiedRootsName[] = ".launcher/root/verified";
// 64 roots of a line each, with room to spare.
constexpr uint64_t VerifiedRootsLimit = 16384;

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)) + TrustClockShift.load(); }

// The folder's own files are read as any file there: no link followed, never a FIFO waited on.
std::string ReadKept(const Path& relative, uint64_t limit) {
    return ReadStateFile(GameFolder, relative, limit).value_or(std::string());
}

int64_t ReadFloor(const char* name) {
    const int64_t number = ParseDecimal(Trim(ReadKept(name, 64)));
    return number > 0 ? number : 0;
}

void SetFloor(const char* name, int64_t number) {
    WriteFileAtomicBeneath(GameFolder, name, std::to_string(number) + "\n");
}

// A floor that cannot be kept only weakens the next run's check; the run itself goes on.
void KeepFloor(const char* name, int64_t number) {
    if (number > ReadFloor(name)) SetFloor(name, number);
}

Path KeptRootName(int64_t version) {
    return Path(KeptRootsFolder) / (std::to_string(version) + ".txt");
}

std::string VerifiedRootLine(int64_t version, std::string_view document) {
    return std::to_string(version) + "\t" + HashString(document, Sha256) + "\n";
}

// Whether the folder noted the kept root `document` as verified, as root `version`.
bool WasVerified(std::string_view memo, int64_t version, std::string_view document) {
    const std::string line = VerifiedRootLine(version, document);
    return memo.starts_with(line) || memo.find("\n" + line) != std::string_view::npos;
}

// Adds `lines` to the note of verified roots; one that would grow too long starts again.
void NoteVerified(const std::string& lines) {
    if (lines.empty()) return;
    std::string memo = ReadKept(VerifiedRootsName, VerifiedRootsLimit) + lines;
    if (memo.size() > VerifiedRootsLimit) memo = lines;
    WriteFileAtomicBeneath(GameFolder, VerifiedRootsName, memo);
}

// The floors `next` names, as the folder follows it for the first time: its resets, then its floors.
void ApplyRootFloors(const Root& next) {
    if (next.resets.release > 0) {
        SetFloor(AcceptedReleaseName, next.resets.release);
        WriteFileAtomicBeneath(GameFolder, KeptReleaseName, "");
    }
    if (next.resets.timestamp > 0) SetFloor(SeenTimestampName, next.resets.timestamp);
    KeepFloor(AcceptedReleaseName, next.floors.release);
    KeepFloor(SeenTimestampName, next.floors.timestamp);
}

// The newest root the folder holds, and whether it holds any after the built-in one.
struct KeptChain {
    Root newest;
    bool kept = false;
};

std::optional<KeptChain> ReadKeptChain() {
    const std::string_view builtin = BuiltinRootDocument();
    if (builtin.empty()) return std::nullopt;
    KeptChain chain{VerifyRootDocument(builtin)};
    const std::string memo = ReadKept(VerifiedRootsName, VerifiedRootsLimit);
    std::string verified;  // the lines to add to the note, written once
    for (int64_t step = 0; step < MaxRootSteps; ++step) {
        const int64_t version = chain.newest.version + 1;
        const std::string document = ReadKept(KeptRootName(version), RootLimit);
        if (document.empty()) break;
        chain.kept = true;
        try {
            if (WasVerified(memo, version, document)) {
                // Its signatures were checked when it was kept: only its reading is needed.
                Root next = ReadRootText(CutSignatures(document, RootDocumentName).text);
                if (next.version != version) break;
                chain.newest = std::move(next);
            } else {
                chain.newest = VerifyNextRoot(chain.newest, document);
                verified += VerifiedRootLine(version, document);
            }
        } catch (const std::runtime_error&) {
            break;  // a damaged copy: the server's chain is followed again from here
        }
    }
    NoteVerified(verified);
    return chain;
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
        // The floors go first: a run cut between the two finds the root again and applies them
        // again, while a root kept before its floors would never apply them.
        ApplyRootFloors(next);
        WriteFileAtomicBeneath(GameFolder, KeptRootName(next.version), document);
        NoteVerified(VerifiedRootLine(next.version, document));
        root = std::move(next);
    }
    CheckRootIsCurrent(root, Now());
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
// allows that, and then a release document that is there is still checked. A folder that has held
// a signed release never goes unsigned: that would hand it to whoever answers 404.
std::optional<Release> WithoutTimestamp(WideView base, const Root& root, bool allowUnsigned, bool signedFolder) {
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
        if (signedFolder) throw ShownError(SignedFolderRefusesUnsignedText());
        return std::nullopt;
    }
    return AcceptRelease(document, root);
}

}  // namespace

std::atomic<int64_t> TrustClockShift{0};

std::optional<Root> TrustedRoot() {
    std::optional<KeptChain> chain = ReadKeptChain();
    if (!chain) return std::nullopt;
    return std::move(chain->newest);
}

std::optional<Release> ReadRelease(WideView base, bool allowUnsigned) {
    const std::optional<KeptChain> chain = ReadKeptChain();
    if (!chain) return std::nullopt;
    // Read before anything is followed: what this folder held when the run began.
    const bool signedFolder = chain->kept || HighestAcceptedRelease() > 0 || HighestSeenTimestamp() > 0;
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
    const Root root = FollowRoots(base, chain->newest);
    // The newest root's floors hold for every run, the built-in root's included.
    KeepFloor(AcceptedReleaseName, root.floors.release);
    KeepFloor(SeenTimestampName, root.floors.timestamp);
    const std::optional<std::string> stamp = fetched.get();
    if (!stamp) return WithoutTimestamp(base, root, allowUnsigned, signedFolder);
    const Timestamp timestamp = VerifyTimestamp(*stamp, root.timestamp);
    CheckTimestampIsCurrent(timestamp, Now(), HighestSeenTimestamp(), root.timestampLife);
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
