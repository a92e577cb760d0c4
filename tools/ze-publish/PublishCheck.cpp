#include "ze-publish/PublishCheck.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <system_error>

#include "platform/Zstd.h"
#include "services/Hashing.h"
#include "services/SmallFiles.h"
#include "services/Text.h"
#include "update/ChunkIndex.h"
#include "update/Index.h"
#include "update/Packs.h"
#include "update/Release.h"
#include "update/Root.h"
#include "update/Timestamp.h"
#include "ze-publish/PublishTrust.h"
#include "ze-publish/PublishVerify.h"

namespace launcher::publish {

namespace fs = std::filesystem;

namespace {

constexpr int64_t Day = 86400;
// An expiry this close is worth a warning; the timestamp, re-signed daily for a life of a week,
// only when it has gone unsigned for days.
constexpr int64_t WarnDays = 14;
constexpr int64_t WarnTimestampDays = 2;

std::string Date(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

std::string Left(int64_t expires, int64_t now) {
    if (expires <= 0) return "never expires";
    if (expires <= now) return "expired " + Date(expires);
    const int64_t days = (expires - now) / Day;
    return "expires " + Date(expires) + ", " + std::to_string(days) + (days == 1 ? " day left" : " days left");
}

std::string Size(int64_t bytes) { return ToUtf8(FormatSize(bytes)) + " (" + std::to_string(bytes) + " bytes)"; }

std::string Relative(const Path& out, const Path& file) { return file.lexically_relative(out).generic_string(); }

struct Checker {
    const Path& out;
    CheckReport report;

    void Ok(const std::string& text) { report.lines.push_back("ok    " + text); }
    void Note(const std::string& text) { report.lines.push_back("note  " + text); }
    void Failed(const std::string& text) {
        report.lines.push_back("FAIL  " + text);
        ++report.failures;
    }
    // Runs a check that throws; its message is the failure.
    template <typename Check>
    bool Try(const std::string& what, Check check) {
        try {
            check();
            return true;
        } catch (const std::exception& e) {
            Failed(what + ": " + e.what());
            return false;
        }
    }
};

// Every file below `folder` whose name the digest of its content must give.
void CheckNamedFiles(Checker& checker, const Path& folder, const std::regex& name,
                     const std::function<std::string(const Path&)>& digestOf, const std::string& what) {
    int64_t files = 0, bad = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file()) continue;
        const std::string relative = Relative(folder, it->path());
        std::smatch match;
        if (!std::regex_match(relative, match, name)) continue;
        ++files;
        const std::string digest = match[1].str();
        if (it->path().parent_path().filename() != digest.substr(0, 2) || digestOf(it->path()) != digest) {
            ++bad;
            checker.Failed(Relative(checker.out, it->path()) + ": its bytes do not match its name");
        }
    }
    if (bad == 0) checker.Ok(std::to_string(files) + " " + what + " match their names");
}

// The digest of a chunk of the chunk store: of the bytes its zstd frame holds.
std::string StoredChunkDigest(const Path& file) {
    const std::string frame = ReadFileUpTo(file, uint64_t{64} << 20);
    const int64_t size = ZstdFrameContentSize(frame);
    if (size < 0 || size > (int64_t{16} << 20)) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!ZstdDecompressExact(frame, bytes.data(), bytes.size())) return {};
    return HashString(bytes, Sha256);
}

std::map<std::string, std::pair<int64_t, std::string>> ReadManifest(const Path& out) {
    std::map<std::string, std::pair<int64_t, std::string>> written;
    for (const std::string& line : ReadLines(out / ManifestName)) {
        std::string_view fields[3];
        if (SplitFields(line, fields)) written[std::string(fields[0])] = {ParseDecimal(fields[1]), std::string(fields[2])};
    }
    return written;
}

// The keys a root's lines name for roles no launcher reads: a misspelt role leaves its key unused.
std::vector<std::string> KeysOfNoRole(const std::string& document) {
    std::vector<std::string> found;
    const std::optional<SignedDocument> split = SplitSignatures(document);
    ForEachLine(split ? split->text : std::string_view(document), [&](std::string_view line) {
        std::string_view fields[3];
        if (!line.starts_with("key\t") || !SplitFields(line, fields)) return;
        if (fields[1] != "root" && fields[1] != "release" && fields[1] != "timestamp") {
            found.push_back("key " + KeyId(FromHex(fields[2])) + " names the role \"" + std::string(fields[1]) +
                            "\", which no launcher reads");
        }
    });
    return found;
}

// The keys of `role` that signed `document`, and how many of its signatures none of them made.
std::pair<std::vector<std::string>, int> Signers(std::string_view document, const Role& role) {
    std::vector<std::string> signers;
    const std::optional<SignedDocument> split = SplitSignatures(document);
    if (!split) return {};
    for (const std::string& key : role.keys) {
        if (CountSigners(*split, Role{{key}, 1}) == 1) signers.push_back(KeyId(key));
    }
    const int strangers = static_cast<int>(split->signatures.size()) - static_cast<int>(signers.size());
    return {signers, std::max(strangers, 0)};
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text.empty() ? "none" : text;
}

}  // namespace

void RecordWritten(const Path& out, std::string_view served, std::string_view bytes) {
    auto written = ReadManifest(out);
    written[std::string(served)] = {static_cast<int64_t>(bytes.size()), HashString(bytes, Sha256)};
    std::string text;
    for (const auto& [path, file] : written) {
        text += path + "\t" + std::to_string(file.first) + "\t" + file.second + "\n";
    }
    const Path manifest = out / ManifestName;
    if (!CreateFolders(manifest.parent_path()) || !WriteFileAtomic(manifest, text)) {
        throw std::runtime_error("cannot write " + manifest.string());
    }
}

CheckReport CheckTree(const Path& out, int64_t keep, int64_t now) {
    Checker checker{out, {}};
    const Path content = out / "content";

    // 1. What is named by its digest.
    CheckNamedFiles(checker, content / "objects", std::regex("[0-9a-f]{2}/([0-9a-f]{40}|[0-9a-f]{64})"),
                    [](const Path& file) {
                        const std::string name = file.filename().string();
                        return HashFile(file, KindOfDigest(name));
                    },
                    "objects");
    if (fs::exists(content / "chunks")) {
        CheckNamedFiles(checker, content / "chunks", std::regex("(?:lists|packs)/[0-9a-f]{2}/([0-9a-f]{64})\\.(?:zst|pack)"),
                        [](const Path& file) { return HashFile(file, Sha256); }, "chunk lists and packs");
        CheckNamedFiles(checker, content / "chunks", std::regex("[0-9a-f]{2}/([0-9a-f]{64})\\.zst"), StoredChunkDigest,
                        "stored chunks");
    }

    // 2. The documents along the chain, as a launcher built with the first root reads them.
    const ServedRoots served = ReadServedRoots(out);
    if (!served.broken.empty()) {
        checker.Failed("content/root/" + std::to_string(served.unreachable.front()) + ".txt: launchers refuse it: " +
                       served.broken);
    } else if (!served.unreachable.empty()) {
        checker.Note("roots no launcher reaches (a version is missing before them): " +
                     std::to_string(served.unreachable.size()));
    }
    std::optional<Root> root;
    if (!served.chain.empty()) {
        root = served.chain.back();
        std::string versions;
        for (const Root& each : served.chain) versions += (versions.empty() ? "" : ", ") + std::to_string(each.version);
        if (checker.Try("root " + std::to_string(root->version), [&] { CheckRootIsCurrent(*root, now); })) {
            checker.Ok((served.chain.size() == 1 ? "root " + versions + " verifies"
                                                 : "roots " + versions + " follow one another") +
                       "; root " + std::to_string(root->version) + " " + Left(root->expires, now));
        }
    } else {
        checker.Note("OUT serves no root");
    }
    const std::string stamp = ReadFileUpTo(FileOf(out, TimestampPath), TimestampLimit);
    if (root && !stamp.empty()) {
        Timestamp timestamp;
        if (checker.Try("the timestamp", [&] {
                timestamp = VerifyTimestamp(stamp, root->timestamp);
                CheckTimestampIsCurrent(timestamp, now, 0);
            })) {
            checker.Ok("timestamp " + std::to_string(timestamp.version) + " " + Left(timestamp.expires, now));
        }
        const std::string document = ReadFileUpTo(FileOf(out, ObjectPath(timestamp.release.sha256)), ReleaseLimit);
        Release release;
        if (!timestamp.release.sha256.empty() &&
            checker.Try("the release the timestamp names", [&] {
                if (static_cast<int64_t>(document.size()) != timestamp.release.size ||
                    HashString(document, Sha256) != timestamp.release.sha256) {
                    ThrowNotAsReleased(ObjectPath(timestamp.release.sha256));
                }
                release = VerifyRelease(document, root->release);
                CheckReleaseIsCurrent(release, now, 0);
            })) {
            // Everything it vouches for must be served as the object of its digest.
            int64_t listed = 0, missing = 0;
            const auto expect = [&](std::string_view digest, int64_t size, const std::string& what) {
                ++listed;
                if (FileSizeOf(FileOf(out, ObjectPath(digest))) != size) {
                    ++missing;
                    checker.Failed(what + ": no object " + std::string(ObjectPath(digest)).substr(1) + " of " +
                                   std::to_string(size) + " bytes");
                }
            };
            for (const auto& [path, file] : release.files) {
                expect(file.sha256, file.size, "release " + std::to_string(release.number) + " lists " + path);
                const std::string text = ReadFileUpTo(FileOf(out, ObjectPath(file.sha256)), IndexLimit);
                if (path == "/content/content-index.txt" || path == "/content/windows-index.txt") {
                    for (const Entry& entry : EntriesOrNone(text, path == "/content/content-index.txt"
                                                                      ? ContentIndexMagic
                                                                      : ClientIndexMagic)) {
                        expect(entry.hash, entry.size, path.substr(1) + " lists " + entry.path);
                    }
                }
                if (path == PackListPath) {
                    try {
                        for (const PackInfo& pack : ParsePackList(text)) {
                            if (IsSha256Digest(pack.digest)) expect(pack.digest, pack.size, "the pack list names " + pack.name);
                        }
                    } catch (const std::exception& e) {
                        checker.Failed(std::string(PackListPath.substr(1)) + ": " + e.what());
                    }
                }
            }
            if (missing == 0) {
                checker.Ok("release " + std::to_string(release.number) + " " + Left(release.expires, now) +
                           "; the " + std::to_string(listed) + " documents and files it vouches for are served");
            }
        }
    } else if (root) {
        checker.Note("OUT serves no timestamp: no release is announced");
    }

    // 3. What never changes once written, as recorded when it was.
    const auto written = ReadManifest(out);
    int64_t unchanged = 0;
    for (const auto& [path, file] : written) {
        const Path on = FileOf(out, path);
        if (FileSizeOf(on) != file.first || HashFile(on, Sha256) != file.second) {
            checker.Failed(path.substr(1) + ": changed since it was written (" + std::to_string(file.first) +
                           " bytes, SHA-256 " + file.second.substr(0, 16) + "… then)");
        } else {
            ++unchanged;
        }
    }
    checker.Ok(std::to_string(unchanged) + " of " + std::to_string(written.size()) +
               " files never rewritten are as written");
    std::error_code error;
    for (const fs::directory_entry& item : fs::directory_iterator(content / "root", error)) {
        const std::string servedPath = "/" + Relative(out, item.path());
        if (!written.contains(servedPath)) checker.Note(servedPath.substr(1) + " was written before the record was kept");
    }

    // 4. What a prune would give back.
    if (!ReadHistory(out).empty()) {
        const PrunePlan plan = PlanPrune(out, keep);
        checker.Note("ze-publish --prune " + std::to_string(keep) + " would remove " + std::to_string(plan.files.size()) +
                     " files and free " + Size(plan.bytes));
    }
    return checker.report;
}

std::string StatusReport(const Path& out, int64_t now) {
    std::string text;
    std::vector<std::string> warnings;
    const auto line = [&](const std::string& part) { text += part + "\n"; };
    const auto soon = [&](int64_t expires, int64_t days, const std::string& what) {
        if (expires <= 0) return;
        if (expires <= now) warnings.push_back(what + " has expired: launchers refuse it");
        else if (expires - now < days * Day) warnings.push_back(what + " " + Left(expires, now));
    };

    const ServedRoots served = ReadServedRoots(out);
    std::optional<Root> root;
    if (served.chain.empty()) {
        line("root: none served");
    } else {
        root = served.chain.back();
        line("root " + std::to_string(root->version) + " (content/root/" + std::to_string(root->version) + ".txt), " +
             Left(root->expires, now));
        for (const auto& [name, role] : {std::pair{"root", &root->root}, std::pair{"release", &root->release},
                                         std::pair{"timestamp", &root->timestamp}}) {
            std::vector<std::string> ids;
            for (const std::string& key : role->keys) ids.push_back(KeyId(key));
            char head[64];
            std::snprintf(head, sizeof head, "  %-10s %d of %zu: ", name, role->threshold, role->keys.size());
            // The keys earlier roots gave the role and this one no longer does: revoked.
            std::vector<std::string> revoked;
            for (const Root& earlier : served.chain) {
                const Role& before = name == std::string("root") ? earlier.root
                                     : name == std::string("release") ? earlier.release
                                                                       : earlier.timestamp;
                for (const std::string& key : before.keys) {
                    const std::string id = KeyId(key);
                    if (std::find(role->keys.begin(), role->keys.end(), key) == role->keys.end() &&
                        std::find(revoked.begin(), revoked.end(), id) == revoked.end()) {
                        revoked.push_back(id);
                    }
                }
            }
            line(head + Joined(ids) + (revoked.empty() ? "" : "; revoked: " + Joined(revoked)));
        }
        soon(root->expires, WarnDays, "root " + std::to_string(root->version));
        const std::string document = ReadFileUpTo(FileOf(out, RootPath(root->version)), RootLimit);
        for (const std::string& unused : KeysOfNoRole(document)) warnings.push_back(unused);
    }
    if (!served.broken.empty()) {
        warnings.push_back("content/root/" + std::to_string(served.unreachable.front()) +
                           ".txt does not follow: launchers refuse it (" + served.broken + ")");
    }

    const std::vector<PublishedRelease> history = ReadHistory(out);
    const std::string stamp = ReadFileUpTo(FileOf(out, TimestampPath), TimestampLimit);
    std::string announced;
    if (stamp.empty()) {
        line("timestamp: none served");
    } else if (const std::optional<SignedDocument> split = SplitSignatures(stamp)) {
        try {
            const Timestamp timestamp = ReadTimestampText(split->text);
            announced = timestamp.release.sha256;
            int64_t number = 0;
            for (const PublishedRelease& release : history) {
                if (release.document.sha256 == announced) number = release.number;
            }
            std::string signers;
            if (root) {
                const auto [ids, strangers] = Signers(stamp, root->timestamp);
                signers = ", signed by " + Joined(ids);
                if (strangers > 0) warnings.push_back("the timestamp carries a signature by a key no role uses");
                if (static_cast<int>(ids.size()) < root->timestamp.threshold) {
                    warnings.push_back("the timestamp has too few signatures of the timestamp keys: launchers refuse it");
                }
            }
            line("timestamp " + std::to_string(timestamp.version) + ", " + Left(timestamp.expires, now) +
                 signers + ", announces release " + (number > 0 ? std::to_string(number) : std::string("(unknown)")));
            soon(timestamp.expires, WarnTimestampDays, "the timestamp");
        } catch (const std::exception& e) {
            line(std::string("timestamp: unreadable: ") + e.what());
            warnings.push_back("the timestamp cannot be read: launchers refuse it");
        }
    }

    std::vector<std::string> kept, pruned;
    for (const PublishedRelease& release : history) {
        const std::optional<Release> read = PublishedReleaseOf(out, release.document);
        (read ? kept : pruned).push_back(std::to_string(release.number));
        if (!read || release.document.sha256 != announced) continue;
        std::string signers;
        if (root) {
            const std::string document = ReadFileUpTo(FileOf(out, ObjectPath(release.document.sha256)), ReleaseLimit);
            const auto [ids, strangers] = Signers(document, root->release);
            signers = ", signed by " + Joined(ids);
            if (strangers > 0) warnings.push_back("release " + std::to_string(release.number) + " carries a signature by a key no role uses");
            if (static_cast<int>(ids.size()) < root->release.threshold) {
                warnings.push_back("release " + std::to_string(release.number) +
                                   " has too few signatures of the release keys: launchers refuse it");
            }
        }
        line("release " + std::to_string(release.number) + " (announced), " + Left(read->expires, now) + signers +
             ", " + std::to_string(read->files.size()) + " documents");
        soon(read->expires, WarnDays, "release " + std::to_string(release.number));
    }
    line("releases kept: " + Joined(kept) + (pruned.empty() ? "" : "; pruned: " + Joined(pruned)));
    if (!history.empty() && history.back().document.sha256 != announced) {
        warnings.push_back("release " + std::to_string(history.back().number) +
                           " is published but the timestamp does not name it: ze-publish --timestamp KEY OUT");
    }

    line(warnings.empty() ? "warnings: none" : "warnings:");
    for (const std::string& warning : warnings) line("  " + warning);
    return text;
}

}  // namespace launcher::publish
