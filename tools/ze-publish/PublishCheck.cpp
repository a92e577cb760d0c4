/*
 * Audits a served tree and reports on it line by line. CheckTree first hashes what is stored under
 * digest names, then follows the signed chain: the newest reachable root supplies what the
 * timestamp is verified with, the timestamp names the release by digest, and the release names the
 * files that must exist as objects. RecordWritten keeps a separate record of size and SHA-256 per
 * served path, which CheckTree later compares with the disk. Findings gather in one Checker, so a
 * failed check becomes a line and a count, and later steps still run where their input exists.
 */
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
#include "ze-publish/PublishStatus.h"
#include "ze-publish/PublishVerify.h"

namespace launcher::publish {

namespace fs = std::filesystem;

namespace {

std::string Size(int64_t bytes) { return ToUtf8(FormatSize(bytes)) + " (" + std::to_string(bytes) + " bytes)"; }

// Purely lexical, with "/" between folders on every platform, which the regular expressions and
// the record's keys rely on.
std::string Relative(const Path& out, const Path& file) { return file.lexically_relative(out).generic_string(); }

// Collects the report. Only Failed raises the failure count; notes leave it alone. It holds a
// reference to the tree's path, so it must not outlive that path.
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
        // The result lets the caller skip steps that need what the check produced. Only exceptions
        // derived from std::exception become a failure line; others pass through.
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
    // With the error code overload a missing folder yields no files instead of an exception, and
    // the check then reports 0 files.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file()) continue;
        const std::string relative = Relative(folder, it->path());
        std::smatch match;
        // The whole relative path must match. Files of another shape are skipped, not failed,
        // which lets two calls walk the same folder with different patterns and split its files
        // between them.
        if (!std::regex_match(relative, match, name)) continue;
        ++files;
        const std::string digest = match[1].str();
        // The folder must be the digest's first two digits: "ab/ab12…" passes this part,
        // "cd/ab12…" fails without being hashed. An empty result from digestOf never equals a
        // digest, so an unreadable chunk counts as bad.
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
    // The size comes from the frame itself, so it is checked before memory is allocated for it: a
    // negative size or one above 16 MiB (16,777,216 bytes) gives an empty digest, which the caller
    // reports as a mismatch.
    const int64_t size = ZstdFrameContentSize(frame);
    if (size < 0 || size > (int64_t{16} << 20)) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!ZstdDecompressExact(frame, bytes.data(), bytes.size())) return {};
    return HashString(bytes, Sha256);
}

// Reads the record back as served path to size and SHA-256. Lines that do not split into three
// fields are ignored, and the last line for a path wins.
std::map<std::string, std::pair<int64_t, std::string>> ReadManifest(const Path& out) {
    std::map<std::string, std::pair<int64_t, std::string>> written;
    for (const std::string& line : ReadLines(out / ManifestName)) {
        std::string_view fields[3];
        if (SplitFields(line, fields)) written[std::string(fields[0])] = {ParseDecimal(fields[1]), std::string(fields[2])};
    }
    return written;
}

}  // namespace

// Reads the whole record, adds or replaces one entry and writes everything back sorted by path, so
// calls for the same tree must not overlap. The digest is taken from the bytes passed in, not from
// the file on disk. `served` needs its leading "/", because CheckTree looks entries up in that
// form.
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

// Expiry is judged against `now`, and `keep` only shapes the prune estimate at the end. Findings
// are returned in the report, in the order of the steps.
CheckReport CheckTree(const Path& out, int64_t keep, int64_t now) {
    Checker checker{out, {}};
    const Path content = out / "content";

    // 1. What is named by its digest.
    CheckNamedFiles(checker, content / "objects", std::regex("[0-9a-f]{2}/([0-9a-f]{40}|[0-9a-f]{64})"),
                    [](const Path& file) {
                        const std::string name = file.filename().string();
                        // The pattern admits names of 40 or 64 hex digits, so the kind of hash is
                        // chosen per file from its name; both kinds may lie side by side.
                        return HashFile(file, KindOfDigest(name));
                    },
                    "objects");
    if (fs::exists(content / "chunks")) {
        // Lists and packs are named by the hash of the file as stored, while chunks are named by
        // the hash of their decompressed bytes, hence two passes. "lists/ab/ab12….zst" matches
        // only this pattern, "ab/ab12….zst" only the next one.
        CheckNamedFiles(checker, content / "chunks", std::regex("(?:lists|packs)/[0-9a-f]{2}/([0-9a-f]{64})\\.(?:zst|pack)"),
                        [](const Path& file) { return HashFile(file, Sha256); }, "chunk lists and packs");
        CheckNamedFiles(checker, content / "chunks", std::regex("[0-9a-f]{2}/([0-9a-f]{64})\\.zst"), StoredChunkDigest,
                        "stored chunks");
    }

    // 2. The documents along the chain, as a launcher built with the first root reads them.
    const ServedRoots served = ReadServedRoots(out);
    if (!served.broken.empty()) {
        // front() needs at least one unreachable version whenever `broken` is set.
        checker.Failed("content/root/" + std::to_string(served.unreachable.front()) + ".txt: launchers refuse it: " +
                       served.broken);
    } else if (!served.unreachable.empty()) {
        checker.Note("roots no launcher reaches (a version is missing before them): " +
                     std::to_string(served.unreachable.size()));
    }
    // Stays empty when no chain could be read, which skips the timestamp and release checks below.
    std::optional<Root> root;
    if (!served.chain.empty()) {
        root = served.chain.back();
        std::string versions;
        for (const Root& each : served.chain) versions += (versions.empty() ? "" : ", ") + std::to_string(each.version);
        // A root that is no longer current is reported but stays set, so the documents under it
        // are still checked.
        if (checker.Try("root " + std::to_string(root->version), [&] { CheckRootIsCurrent(*root, now); })) {
            checker.Ok((served.chain.size() == 1 ? "root " + versions + " verifies"
                                                 : "roots " + versions + " follow one another") +
                       "; root " + std::to_string(root->version) + " " + ExpiryText(root->expires, now));
        }
    } else {
        checker.Note("OUT serves no root");
    }
    const std::string stamp = ReadFileUpTo(FileOf(out, TimestampPath), TimestampLimit);
    if (root && !stamp.empty()) {
        Timestamp timestamp;
        if (checker.Try("the timestamp", [&] {
                // Assigned before the currency check, so an expired timestamp still leads on to
                // its release. If verification throws, the timestamp keeps its default, and the
                // empty digest skips the release.
                timestamp = VerifyTimestamp(stamp, root->timestamp);
                CheckTimestampIsCurrent(timestamp, now, 0, root->timestampLife);
            })) {
            checker.Ok("timestamp " + std::to_string(timestamp.version) + " " + ExpiryText(timestamp.expires, now));
        }
        const std::string document = ReadFileUpTo(FileOf(out, ObjectPath(timestamp.release.sha256)), ReleaseLimit);
        Release release;
        if (!timestamp.release.sha256.empty() &&
            checker.Try("the release the timestamp names", [&] {
                // Size and digest are compared first, so only the exact document the timestamp
                // names is parsed. Unlike the timestamp, a release that fails its currency check
                // ends this branch, and its files are not looked up.
                if (static_cast<int64_t>(document.size()) != timestamp.release.size ||
                    HashString(document, Sha256) != timestamp.release.sha256) {
                    ThrowNotAsReleased(ObjectPath(timestamp.release.sha256));
                }
                release = VerifyRelease(document, root->release);
                CheckReleaseIsCurrent(release, now, 0);
            })) {
            // Everything it vouches for must be served as the object of its digest.
            int64_t listed = 0, missing = 0;
            // Comparing sizes is enough here, since step 1 already hashed the objects' contents.
            // `listed` counts references, not distinct objects: a digest named by two entries
            // counts twice.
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
                // Read from the object rather than from the served path, so the entries followed
                // are those the release vouches for.
                const std::string text = ReadFileUpTo(FileOf(out, ObjectPath(file.sha256)), IndexLimit);
                if (path == "/content/content-index.txt" || path == "/content/windows-index.txt") {
                    for (const Entry& entry : EntriesOrNone(text, path == "/content/content-index.txt"
                                                                      ? ContentIndexMagic
                                                                      : ClientIndexMagic)) {
                        expect(entry.hash, entry.size, path.substr(1) + " lists " + entry.path);
                    }
                }
                if (path == PackListPath) {
                    // Caught here so that an unreadable pack list becomes one failure and the
                    // release's remaining files are still checked.
                    try {
                        for (const PackInfo& pack : ParsePackList(text)) {
                            // Packs whose digest is not SHA-256 are not expected among the
                            // objects.
                            if (IsSha256Digest(pack.digest)) expect(pack.digest, pack.size, "the pack list names " + pack.name);
                        }
                    } catch (const std::exception& e) {
                        checker.Failed(std::string(PackListPath.substr(1)) + ": " + e.what());
                    }
                }
            }
            if (missing == 0) {
                checker.Ok("release " + std::to_string(release.number) + " " + ExpiryText(release.expires, now) +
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
        // The size is compared first, which spares hashing a file whose length already differs.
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
        // The record's keys start with "/", so it is put back before the lookup and dropped again
        // for display.
        const std::string servedPath = "/" + Relative(out, item.path());
        // A root document without an entry has nothing to be compared with, so it earns a note,
        // not a failure.
        if (!written.contains(servedPath)) checker.Note(servedPath.substr(1) + " was written before the record was kept");
    }

    // 4. What a prune would give back.
    if (!ReadHistory(out).empty()) {
        // Only the plan's file count and byte total are used, to show what pruning with this
        // `keep` would free.
        const PrunePlan plan = PlanPrune(out, keep);
        checker.Note("ze-publish --prune " + std::to_string(keep) + " would remove " + std::to_string(plan.files.size()) +
                     " files and free " + Size(plan.bytes));
    }
    return checker.report;
}

}  // namespace launcher::publish
