/*
 * Runs the launcher's own verification over what a publication would serve, so that a root,
 * release or timestamp launchers would refuse stops the publisher with an error first. Everything
 * hangs on the chain of roots: PlanRoots extends the served chain with the documents of a folder,
 * and its last root supplies the keys that the release and timestamp checks use. The two
 * CheckBefore functions build on that plan, signing trial documents in memory with the real keys.
 * New roots are handed back in the plan, not written here, and failures surface as
 * std::runtime_error.
 */
#include "ze-publish/PublishVerify.h"

#include <ctime>
#include <functional>
#include <map>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "services/Hashing.h"
#include "services/SmallFiles.h"
#include "update/Release.h"
#include "update/Timestamp.h"

namespace launcher::publish {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Runs one of the launcher's checks; its refusal becomes the publisher's, with what it was about.
void AsLauncher(const std::string& what, const std::function<void()>& check) {
    // Checks hand results back through variables they capture by reference, so callers declare
    // those first; a check that throws before its assignment leaves them as they were.
    try {
        check();
    } catch (const std::exception& e) {
        Fail("launchers would refuse " + what + ": " + e.what());
    }
}

// The root documents "N.txt" of a folder by version.
std::map<int64_t, std::string> RootFiles(const Path& folder) {
    // At most 18 digits keeps the number within int64_t, and barring a leading zero means "01.txt"
    // cannot collide with "1.txt". Files with other names are ignored.
    static const std::regex Name("[1-9][0-9]{0,17}\\.txt");
    std::map<int64_t, std::string> documents;
    std::error_code error;
    if (!fs::exists(folder, error)) return documents;
    for (const fs::directory_entry& item : fs::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        if (!std::regex_match(name, Name)) continue;
        // Dropping the four characters of ".txt" turns "12.txt" into 12. The map sorts by number,
        // so 10 follows 9, which the walks along the chain rely on.
        documents[ParseDecimal(name.substr(0, name.size() - 4))] = ReadFileUpTo(item.path(), RootLimit + 1);
    }
    // A folder that cannot be opened yields an empty loop with the error set, so without this test
    // it would pass for a folder with no roots.
    if (error) Fail("cannot read the roots in " + folder.string() + ": " + error.message());
    return documents;
}

Path ServedRootFolder(const Path& out) { return out / "content" / "root"; }

[[noreturn]] void RefuseServedRoot(int64_t version, const std::string& reason) {
    const std::string n = std::to_string(version);
    Fail("OUT serves content/root/" + n + ".txt, which launchers refuse (" + reason +
         "), so every update stops there. Write roots/" + n + ".txt again, signed by a threshold of the "
         "root keys of root " + std::to_string(version - 1) + " and of its own, and publish it: a root "
         "no launcher can have accepted is replaced");
}

// Gives 0 for an empty history. It takes the largest number, not the last line's, as the history
// also gains lines for renewed releases that repeat a number.
int64_t LastReleaseNumber(const Path& out) {
    int64_t last = 0;
    for (const PublishedRelease& release : ReadHistory(out)) last = std::max(last, release.number);
    return last;
}

std::vector<std::string> KeyTexts(const std::vector<Path>& keys) {
    std::vector<std::string> pems;
    for (const Path& key : keys) pems.push_back(SigningKeyText(key));
    return pems;
}

// The timestamp OUT serves and the release it names, under `root`'s keys: what launchers read
// once a publication has changed the roots.
void CheckServedAnnouncement(const Path& out, const Root& root) {
    const std::string stamp = ReadFileUpTo(FileOf(out, TimestampPath), TimestampLimit);
    // No timestamp is served, so there is no announcement that new roots could invalidate.
    if (stamp.empty()) return;
    const std::string hint = " (announce a release with --timestamp-key)";
    Timestamp timestamp;
    AsLauncher("the timestamp OUT serves" + hint, [&] { timestamp = VerifyTimestamp(stamp, root.timestamp); });
    const std::string release = ReadFileUpTo(FileOf(out, ObjectPath(timestamp.release.sha256)), ReleaseLimit);
    AsLauncher("the release the timestamp OUT serves names" + hint, [&] { VerifyRelease(release, root.release); });
}

}  // namespace

// The first 16 hex digits, which are the first 8 bytes of the key.
std::string KeyId(std::string_view rawKey) { return ToHex(rawKey).substr(0, 16); }

// The lowest version present starts the chain and is verified on its own; each later one must be
// the next number and verify against its predecessor. With 1, 2 and 4 served, the chain is 1, 2
// and 4 is unreachable, with no error recorded.
ServedRoots ReadServedRoots(const Path& out) {
    ServedRoots served;
    const std::map<int64_t, std::string> documents = RootFiles(ServedRootFolder(out));
    auto it = documents.begin();
    if (it != documents.end()) {
        try {
            Root first = VerifyRootDocument(it->second);
            if (first.version != it->first) Fail("it names version " + std::to_string(first.version));
            served.chain.push_back(std::move(first));
            for (++it; it != documents.end() && it->first == served.chain.back().version + 1; ++it) {
                served.chain.push_back(VerifyNextRoot(served.chain.back(), it->second));
            }
        } catch (const std::exception& e) {
            served.broken = e.what();
        }
    }
    // After a refusal the iterator still points at the refused document, so that one is listed
    // here along with those behind it.
    for (; it != documents.end(); ++it) served.unreachable.push_back(it->first);
    return served;
}

TrustPlan PlanRoots(const Path& out, const Path& folder) {
    TrustPlan plan;
    const ServedRoots served = ReadServedRoots(out);
    std::map<int64_t, std::string> servedDocuments = RootFiles(ServedRootFolder(out));
    if (!served.chain.empty()) plan.root = served.chain.back();
    // Covers versions up to the newest accepted root. It reads plan.root at each call, so its
    // answer moves as the loops below extend the chain.
    const auto held = [&](int64_t version) { return plan.root && version <= plan.root->version; };
    std::error_code error;
    if (!folder.empty() && !fs::is_directory(folder, error)) Fail("no folder of roots at " + folder.string());
    for (const auto& [version, document] : folder.empty() ? std::map<int64_t, std::string>() : RootFiles(folder)) {
        const std::string name = (folder / (std::to_string(version) + ".txt")).string();
        // Signatures are split off when there are any, so an unreadable text or a wrong version is
        // reported as such before the signatures are judged.
        const std::optional<SignedDocument> split = SplitSignatures(document);
        Root read;
        try {
            read = ReadRootText(split ? split->text : std::string_view(document));
        } catch (const std::exception& e) {
            Fail("the root " + name + " is not usable: " + e.what());
        }
        if (read.version != version) Fail("the root " + name + " is version " + std::to_string(read.version));
        const auto published = servedDocuments.find(version);
        if (held(version)) {
            // A launcher may hold it: it never changes.
            if (published != servedDocuments.end() && published->second != document) {
                Fail("the root " + name + " differs from the one OUT publishes, which launchers may hold; "
                     "a published root never changes: sign the next version instead");
            }
            // Reached when the document equals the served one, and also when OUT lacks this
            // version but its chain already extends past it; neither is planned for writing.
            continue;
        }
        // If the chain ends at 3 and the folder goes on with 5, this stops and names 4.txt. With
        // no root yet, the folder may start at any version.
        if (plan.root && version > plan.root->version + 1) {
            Fail("the root " + name + " follows no root: " + std::to_string(plan.root->version + 1) +
                 ".txt is missing, and launchers look for each version in turn");
        }
        const std::string& text = document;  // a binding no lambda may capture
        AsLauncher("the root " + name, [&] {
            plan.root = plan.root ? VerifyNextRoot(*plan.root, text) : VerifyRootDocument(text);
        });
        // A served root beyond a broken one can already be right: when the folder repairs 2 and
        // repeats the served 3, only 2 is written. Updating servedDocuments lets the last loop
        // judge OUT as it will be afterwards.
        if (published == servedDocuments.end() || published->second != document) {
            plan.roots.emplace_back(version, document);
            servedDocuments[version] = document;
        }
    }
    // A served root after the chain stops every launcher unless it follows.
    for (const auto& [version, document] : servedDocuments) {
        if (held(version)) continue;
        if (plan.root && version != plan.root->version + 1) break;  // launchers stop before a gap
        try {
            plan.root = plan.root ? VerifyNextRoot(*plan.root, document) : VerifyRootDocument(document);
        } catch (const std::exception& e) {
            RefuseServedRoot(version, e.what());
        }
    }
    return plan;
}

// The order matters: the root must be settled and current before its keys can judge the trial
// release, and the timestamp is made from that release's size and digest.
TrustPlan CheckBeforePublishing(const Path& out, const Path& folder, const SigningOptions& signing) {
    TrustPlan plan = PlanRoots(out, folder);
    if (!plan.root) return plan;  // OUT names no root: launchers built with one find none here
    const Root& root = *plan.root;
    const int64_t now = Now();
    AsLauncher("root " + std::to_string(root.version) + " (sign the next root, with a later expiry)",
               [&] { CheckRootIsCurrent(root, now); });
    if (signing.releaseKeys.empty()) return plan;
    // Signatures verify per key, so a release of this number and expiry signed with these keys is
    // accepted or refused as the one the publication signs once the files are in place.
    Release release;
    release.number = signing.releaseNumber > 0 ? signing.releaseNumber : NextReleaseNumber(out, 0);
    // Days become seconds, so 30 days adds 2,592,000.
    release.expires = now + (signing.expiresDays > 0 ? signing.expiresDays : DefaultReleaseDays) * 86400;
    const std::string document = WriteRelease(release, KeyTexts(signing.releaseKeys));
    AsLauncher("release " + std::to_string(release.number), [&] {
        CheckReleaseIsCurrent(VerifyRelease(document, root.release), now, LastReleaseNumber(out));
    });
    if (!signing.timestampKeys.empty()) {
        const ListedFile listed{static_cast<int64_t>(document.size()), HashString(document, Sha256)};
        const Timestamp timestamp = NextTimestamp(out, listed, signing.timestampDays);
        const std::string stamp = AppendSignatures(TimestampText(timestamp), KeyTexts(signing.timestampKeys));
        AsLauncher("the timestamp", [&] {
            const Timestamp verified = VerifyTimestamp(stamp, root.timestamp);
            // The version before the new one stands for the last a launcher has seen: a new
            // version 8 is checked against 7.
            CheckTimestampIsCurrent(verified, now, timestamp.version - 1, root.timestampLife);
        });
    } else if (!plan.roots.empty()) {
        // Without a new timestamp launchers go on reading the served one, so changed roots must
        // still accept it and the release it names.
        CheckServedAnnouncement(out, root);
    }
    return plan;
}

// Takes key texts already read, and considers only the roots OUT serves. Without a root or a
// history it returns quietly, leaving nothing checked.
void CheckBeforeAnnouncing(const Path& out, const std::vector<std::string>& pems, int64_t days) {
    const TrustPlan plan = PlanRoots(out, {});
    const std::vector<PublishedRelease> history = ReadHistory(out);
    if (!plan.root || history.empty()) return;
    const Root& root = *plan.root;
    const int64_t now = Now();
    AsLauncher("root " + std::to_string(root.version) + " (sign the next root, with a later expiry)",
               [&] { CheckRootIsCurrent(root, now); });
    // The last line is the newest even when a renewal repeated its number, since renewals are
    // appended.
    const PublishedRelease& newest = history.back();
    const std::string document = ReadFileUpTo(FileOf(out, ObjectPath(newest.document.sha256)), ReleaseLimit);
    AsLauncher("release " + std::to_string(newest.number), [&] {
        // The last number is given as 0 because this release is itself in the history, so
        // LastReleaseNumber would count it.
        CheckReleaseIsCurrent(VerifyRelease(document, root.release), now, 0);
    });
    const Timestamp timestamp = NextTimestamp(out, newest.document, days);
    const std::string stamp = AppendSignatures(TimestampText(timestamp), pems);
    AsLauncher("the timestamp", [&] {
        CheckTimestampIsCurrent(VerifyTimestamp(stamp, root.timestamp), now, timestamp.version - 1, root.timestampLife);
    });
}

}  // namespace launcher::publish
