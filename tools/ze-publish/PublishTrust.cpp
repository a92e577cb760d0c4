/*
 * Signs, announces, renews and prunes the releases of a tree, and writes its roots. SignRelease
 * stores the served documents, game files and packs as objects named by digest, stores the signed
 * release the same way and appends it to the history file. SignTimestamp announces the last
 * history entry, so it needs a release to be there first. That history is the state the functions
 * share: numbering, withdrawals, renewal, announcing and pruning read it through ReadHistory.
 * Signing keys are read and tried before a signing function writes, and problems are thrown as
 * std::runtime_error.
 */
#include "ze-publish/PublishTrust.h"

#include <algorithm>
#include <functional>
#include <ctime>
#include <regex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

#include "platform/Signature.h"
#include "services/Hashing.h"
#include "services/SmallFiles.h"
#include "update/ChunkIndex.h"
#include "update/FileChunks.h"
#include "update/Index.h"
#include "update/Packs.h"
#include "update/Release.h"
#include "update/Root.h"
#include "update/Timestamp.h"
#include "ze-publish/PublishCheck.h"
#include "ze-publish/PublishVerify.h"

namespace launcher::publish {

namespace fs = std::filesystem;

namespace {

constexpr char LegacyReleaseName[] = "release.txt";

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Keeps the order of the keys given, which matters to WriteReleaseDocument: the first one alone
// signs the file for older launchers. An empty list is an error, so no document goes out unsigned.
std::vector<std::string> KeyTexts(const std::vector<Path>& keys) {
    std::vector<std::string> pems;
    for (const Path& key : keys) pems.push_back(SigningKeyText(key));
    if (pems.empty()) Fail("no key to sign with");
    return pems;
}

// Makes the file the object of `digest`, unless that object is there with the file's size: an
// object never changes once written. A hard link where the file system has them (no copy, and the
// file's next version is a new file, never a write into this one), else a copy; through a
// temporary name, so no reader sees a part.
void MakeObject(const Path& out, const Path& file, std::string_view digest) {
    const int64_t size = FileSizeOf(file);
    const Path object = FileOf(out, ObjectPath(digest));
    // A source that is not there returns without an error and without an object. For an object
    // already present only the size is compared, which spares hashing every file again at each
    // release.
    if (size < 0 || FileSizeOf(object) == size) return;
    if (!CreateFolders(object.parent_path())) Fail("cannot create the folder of " + object.string());
    Path temporary = object;
    temporary += ".tmp";
    std::error_code error;
    // A temporary left by an interrupted run would make the hard link fail, since a link is not
    // created over an existing name.
    fs::remove(temporary, error);
    fs::create_hard_link(file, temporary, error);
    if (error && !CopyFileNew(file, temporary)) Fail("cannot write " + temporary.string());
    fs::rename(temporary, object, error);
    if (error) Fail("cannot write " + object.string() + ": " + error.message());
}

// The counterpart of MakeObject for a document built in memory. `digest` must be that of `text`,
// as an object of the same size is taken to be the same one and left alone.
void MakeObjectOfText(const Path& out, std::string_view text, std::string_view digest) {
    const Path object = FileOf(out, ObjectPath(digest));
    if (FileSizeOf(object) == static_cast<int64_t>(text.size())) return;
    if (!WriteFileAtomic(object, text)) Fail("cannot write " + object.string());
}

// The entries of an index OUT serves; none when it is missing or unreadable.
std::vector<Entry> EntriesOf(const Path& file, std::string_view magic) {
    return EntriesOrNone(ReadFileUpTo(file, IndexLimit), magic);
}

// A pack list that is missing or does not parse counts as naming no packs, so callers go on with
// what else they have.
std::vector<PackInfo> PacksOf(const Path& file) {
    try {
        return ParsePackList(ReadFileUpTo(file, PackListLimit));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// `served` must start with a slash, as in "/content/x", which gives OUT/content/x. With the slash
// left on, the join would drop OUT and point at the root of the file system.
Path FileOf(const Path& out, std::string_view served) { return out / served.substr(1); }

// Reads lines of number, size and digest parted by tabs. AppendHistory adds at the end, so the
// order is that of publishing and back() is the newest. Lines that do not split, or have a number
// or size of 0 or less or a malformed digest, are skipped.
std::vector<PublishedRelease> ReadHistory(const Path& out) {
    std::vector<PublishedRelease> history;
    for (const std::string& line : ReadLines(out / ReleaseHistoryName)) {
        std::string_view fields[3];
        if (!SplitFields(line, fields)) continue;
        PublishedRelease release{ParseDecimal(fields[0]), {ParseDecimal(fields[1]), std::string(fields[2])}};
        if (release.number > 0 && release.document.size > 0 && IsSha256Digest(release.document.sha256)) {
            history.push_back(std::move(release));
        }
    }
    return history;
}

namespace {

void AppendHistory(const Path& out, const PublishedRelease& release) {
    std::string text = ReadFileUpTo(out / ReleaseHistoryName, UINT64_MAX);
    // Without this, a last line lacking its line break would run together with the new entry, and
    // neither could be read back.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += std::to_string(release.number) + "\t" + std::to_string(release.document.size) + "\t" +
            release.document.sha256 + "\n";
    if (!WriteFileAtomic(out / ReleaseHistoryName, text)) {
        Fail("cannot write " + (out / ReleaseHistoryName).string());
    }
}

// The version of the timestamp OUT serves now, read without checking; 0 when none.
int64_t ServedTimestampVersion(const Path& out) {
    const std::string document = ReadFileUpTo(FileOf(out, TimestampPath), TimestampLimit);
    const std::optional<SignedDocument> split = SplitSignatures(document);
    if (!split) return 0;
    try {
        return ReadTimestampText(split->text).version;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

std::optional<Release> PublishedReleaseOf(const Path& out, const ListedFile& document) {
    // A missing object, a document without signatures and one that does not parse all give
    // nullopt. The signatures are split off but not verified here; callers that care count them
    // against a role.
    const std::string text = ReadFileUpTo(FileOf(out, ObjectPath(document.sha256)), ReleaseLimit);
    const std::optional<SignedDocument> split = SplitSignatures(text);
    if (!split) return std::nullopt;
    try {
        return ReadReleaseText(split->text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// The game files of the indexes a release lists, from their objects.
std::vector<Entry> EntriesOfRelease(const Path& out, const Release& release) {
    // Read from the objects and not from content/, because the indexes there may already be those
    // of the next release. An index the release does not list adds nothing.
    std::vector<Entry> entries;
    for (const auto& [path, magic] : {std::pair{"/content/content-index.txt", ContentIndexMagic},
                                      std::pair{"/content/windows-index.txt", ClientIndexMagic}}) {
        if (const ListedFile* listed = release.Find(path)) {
            for (Entry& entry : EntriesOf(FileOf(out, ObjectPath(listed->sha256)), magic)) {
                entries.push_back(std::move(entry));
            }
        }
    }
    return entries;
}

// What the previous release had, or withdrew, and the current indexes of OUT no longer list.
std::set<std::string> MissingSincePrevious(const Path& out) {
    const std::vector<PublishedRelease> history = ReadHistory(out);
    if (history.empty()) return {};
    const std::optional<Release> previous = PublishedReleaseOf(out, history.back().document);
    if (!previous) return {};
    // Starting from the earlier withdrawals carries them forward from release to release. If the
    // previous one withdrew a and listed b and c, and the indexes now list a and b, the result is
    // c alone: a came back and is erased.
    std::set<std::string> missing = previous->withdrawn;
    for (const Entry& entry : EntriesOfRelease(out, *previous)) missing.insert(entry.path);
    const Path content = out / "content";
    for (const auto& [name, magic] : {std::pair{"content-index.txt", ContentIndexMagic},
                                      std::pair{"windows-index.txt", ClientIndexMagic}}) {
        for (const Entry& entry : EntriesOf(content / name, magic)) missing.erase(entry.path);
    }
    return missing;
}

// The expiry of a release signed now to last `days`, or the default.
int64_t ExpiryIn(int64_t days) { return Now() + (days > 0 ? days : DefaultReleaseDays) * 86400; }

// Writes the signed document of `release` as an object and adds it to the history; with `legacy`,
// also as "/content/release.txt" for older launchers, else removes that.
void WriteReleaseDocument(const Path& out, const Release& release, const std::vector<std::string>& pems,
                          bool legacy) {
    const std::string document = WriteRelease(release, pems);
    const PublishedRelease published{release.number,
                                     {static_cast<int64_t>(document.size()), HashString(document, Sha256)}};
    // The object goes first, then the history line, so a failure in between leaves an object
    // nobody names and not a history entry without its document. Size and digest are those of the
    // signed text, signatures included.
    MakeObjectOfText(out, document, published.document.sha256);
    AppendHistory(out, published);
    const Path file = out / "content" / LegacyReleaseName;
    if (legacy) {
        // Older launchers verify the last line under one key: the first key's signature alone.
        if (!WriteFileAtomic(file, WriteRelease(release, std::span(pems.data(), 1)))) {
            Fail("cannot write " + file.string());
        }
    } else {
        RemoveFile(file);
    }
}

// The newest root OUT publishes, read without checking; null when it has none that reads.
std::optional<Root> NewestPublishedRoot(const Path& out) {
    std::optional<Root> newest;
    std::error_code error;
    for (const fs::directory_entry& item : fs::directory_iterator(FileOf(out, "/content/root"), error)) {
        const std::string document = ReadFileUpTo(item.path(), RootLimit);
        const std::optional<SignedDocument> split = SplitSignatures(document);
        if (!split) continue;
        try {
            Root root = ReadRootText(split->text);
            // The version inside the document decides, not the file's name. A folder that is
            // missing leaves the loop without an item and the result null.
            if (!newest || root.version > newest->version) newest = std::move(root);
        } catch (const std::exception&) {
            // A file that is no root names no life.
        }
    }
    return newest;
}

}  // namespace

std::string SigningKeyText(const Path& key) {
    std::error_code error;
    if (!fs::is_regular_file(key, error)) Fail("cannot read the signing key " + key.string());
    std::string pem = ReadFileUpTo(key, 65536);
    try {
        // Signs an empty message only to find out whether the key works, so a bad key is reported
        // here by its path and not halfway through publishing.
        SignMessage(pem, {});
    } catch (const std::exception& e) {
        Fail("cannot sign with " + key.string() + ": " + e.what());
    }
    return pem;
}

// The last number is the highest of the history and the file for older launchers. With none
// requested the clock is used, unless it lags: at 1000, a last number of 900 gives 1000 and one of
// 1500 gives 1501. A requested number equal to the last is refused too.
int64_t NextReleaseNumber(const Path& out, int64_t requested) {
    int64_t last = ReleaseNumberOf(ReadFileUpTo(out / "content" / LegacyReleaseName, ReleaseLimit));
    for (const PublishedRelease& release : ReadHistory(out)) last = std::max(last, release.number);
    if (requested <= 0) return std::max(Now(), last + 1);
    if (requested <= last) {
        Fail("the release number must grow: " + std::to_string(requested) +
             " is not above the last release, " + std::to_string(last));
    }
    return requested;
}

// The order matters: keys, number and checks come before the first write, objects before the
// release that lists them, and the timestamp last.
int64_t SignRelease(const Path& out, const SigningOptions& options) {
    const std::vector<std::string> pems = KeyTexts(options.releaseKeys);
    Release release;
    release.number = NextReleaseNumber(out, options.releaseNumber);
    SigningOptions checked = options;
    // The checks get the number that will really be signed, not the 0 that may have been passed to
    // ask for the next one.
    checked.releaseNumber = release.number;
    CheckBeforePublishing(out, {}, checked);
    release.expires = ExpiryIn(options.expiresDays);
    // Each document the launcher reads before it trusts anything, as it is served now.
    const std::string documents[] = {"/content/content-index.txt", "/content/windows-index.txt",
                                     std::string(PackListPath), std::string(ChunkIndexPath),
                                     std::string(ChunkListsPath), std::string(CompactChunkListsPath),
                                     std::string(MirrorFilePath)};
    for (const std::string& path : documents) {
        const Path file = FileOf(out, path);
        const int64_t size = FileSizeOf(file);
        // A document OUT does not serve is left out of the release instead of being listed as
        // empty.
        if (size < 0) continue;
        const ListedFile listed{size, HashFile(file, Sha256)};
        if (listed.sha256.empty()) Fail("cannot read " + file.string());
        MakeObject(out, file, listed.sha256);
        release.files[path] = listed;
    }
    // What the documents list: the game files and the packs, each under its digest.
    const Path content = out / "content";
    for (const auto& [name, magic] : {std::pair{"content-index.txt", ContentIndexMagic},
                                      std::pair{"windows-index.txt", ClientIndexMagic}}) {
        // The index gives each file's digest and its place under content/; the object is a second
        // name for the same bytes.
        for (const Entry& entry : EntriesOf(content / name, magic)) {
            MakeObject(out, content / PlaceOf(entry), entry.hash);
        }
    }
    for (const PackInfo& pack : PacksOf(FileOf(out, PackListPath))) {
        if (IsSha256Digest(pack.digest)) MakeObject(out, content / "packs" / pack.name, pack.digest);
    }

    // Must come before WriteReleaseDocument, which appends to the history: afterwards the last
    // entry would be this release and the comparison would be with itself.
    if (options.removeMissing) release.withdrawn = MissingSincePrevious(out);

    WriteReleaseDocument(out, release, pems, options.legacy);
    // SignTimestamp announces the last history entry, which is the release just appended. Without
    // timestamp keys the served timestamp stays as it was and still names the earlier release.
    if (!options.timestampKeys.empty()) SignTimestamp(out, options.timestampKeys, options.timestampDays);
    return release.number;
}

Timestamp NextTimestamp(const Path& out, const ListedFile& release, int64_t days) {
    Timestamp timestamp;
    // The version grows even when the clock does not: two timestamps signed in second 1000 get
    // 1000 and 1001, and a clock set back continues from the served version.
    timestamp.version = std::max(Now(), ServedTimestampVersion(out) + 1);
    timestamp.expires = Now() + (days > 0 ? days : DefaultTimestampDays) * 86400;
    timestamp.release = release;
    return timestamp;
}

int64_t SignTimestamp(const Path& out, const std::vector<Path>& keys, int64_t days) {
    const std::vector<std::string> pems = KeyTexts(keys);
    const std::vector<PublishedRelease> history = ReadHistory(out);
    if (history.empty()) Fail("OUT has no signed release to announce: publish with --sign first");
    const int64_t life = (days > 0 ? days : DefaultTimestampDays) * 86400;
    const std::optional<Root> root = NewestPublishedRoot(out);
    // The newest root may set its own limit on a timestamp's life, and the default holds when OUT
    // has no readable root. With 604800 seconds allowed, 10 days come to 864000 and are refused,
    // while exactly 7 days pass.
    const int64_t allowed = root ? root->timestampLife : DefaultTimestampLife;
    if (life > allowed) {
        Fail("a timestamp of " + std::to_string(life / 86400) + " days lasts longer than " +
             (root ? "root " + std::to_string(root->version) : std::string("a root without timestamp-life")) +
             " allows (" + std::to_string(allowed) + " seconds): launchers would refuse it");
    }
    // Checked before the write, so a tree that fails keeps the timestamp it serves now.
    CheckBeforeAnnouncing(out, pems, days);
    const Timestamp timestamp = NextTimestamp(out, history.back().document, days);
    const Path file = FileOf(out, TimestampPath);
    if (!WriteFileAtomic(file, AppendSignatures(TimestampText(timestamp), pems))) {
        Fail("cannot write " + file.string());
    }
    return timestamp.version;
}

// Signs the newest release again under the same number with a later expiry. The new expiry changes
// the document and its digest, so it becomes a new object and a second history entry with that
// number. The timestamp is not touched here: the renewed document is announced only by a
// SignTimestamp afterwards.
int64_t RenewRelease(const Path& out, const std::vector<Path>& keys, int64_t days) {
    const std::vector<std::string> pems = KeyTexts(keys);
    const std::vector<PublishedRelease> history = ReadHistory(out);
    if (history.empty()) Fail("OUT has no signed release to renew: publish with --sign first");
    const std::string current = ReadFileUpTo(FileOf(out, ObjectPath(history.back().document.sha256)), ReleaseLimit);
    const std::optional<SignedDocument> split = SplitSignatures(current);
    if (!split) Fail("the newest release of OUT cannot be read");
    // What a server holds is re-signed only when these keys signed it already: a tree changed
    // behind the operator's back is not vouched for again.
    Role signers;
    for (const std::string& pem : pems) signers.keys.push_back(RawPublicKey(pem));
    // The threshold is the number of keys given, so one key that did not sign the current document
    // is enough to refuse.
    signers.threshold = static_cast<int>(signers.keys.size());
    if (CountSigners(*split, signers) < signers.threshold) {
        Fail("the newest release of OUT, " + std::to_string(history.back().number) +
             ", is not signed by every key given: sign a new release instead");
    }
    Release release = ReadReleaseText(split->text);
    const int64_t expires = ExpiryIn(days);
    // Zero means the release never expires; such a release skips this test and gets an expiry.
    // Otherwise the new date must be strictly later than the old one.
    if (release.expires > 0 && expires <= release.expires) {
        Fail("release " + std::to_string(release.number) + " already lasts longer than " +
             std::to_string(days > 0 ? days : DefaultReleaseDays) + " days from now");
    }
    release.expires = expires;
    // The file for older launchers is rewritten when it exists and is not created when it does
    // not, so renewing keeps the choice made at signing.
    WriteReleaseDocument(out, release, pems, PathExists(out / "content" / LegacyReleaseName));
    return release.number;
}

void WriteRoots(const Path& out, const TrustPlan& plan) {
    for (const auto& [version, document] : plan.roots) {
        const std::string served = RootPath(version);
        const Path published = FileOf(out, served);
        if (!CreateFolders(published.parent_path()) || !WriteFileAtomic(published, document)) {
            Fail("cannot write " + published.string());
        }
        // Recorded only once the write has succeeded, with the same path and text.
        RecordWritten(out, served, document);
    }
}

// The whole plan is made before WriteRoots starts, so a PlanRoots that throws leaves OUT without
// any of the new roots.
void PublishRoots(const Path& out, const Path& folder) { WriteRoots(out, PlanRoots(out, folder)); }

// Adds signatures to a root file in place, so several key holders can sign it one after another.
void SignRootFile(const Path& file, const std::vector<Path>& keys) {
    const std::vector<std::string> pems = KeyTexts(keys);
    const std::string document = ReadFileUpTo(file, RootLimit + 1);
    const std::optional<SignedDocument> split = SplitSignatures(document);
    std::string text(split ? split->text : std::string_view(document));
    // An expiry is added only to a root without signatures, since changing the text would void
    // those already made. The two tests together find "expires" at the start of any line, the
    // first included.
    if (!split && !text.starts_with("expires\t") && text.find("\nexpires\t") == std::string::npos) {
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += "expires\t" + std::to_string(Now() + DefaultRootLife) + "\n";
    }
    try {
        // Parsed with the added line in place and before the write, so a file that is no root is
        // left untouched.
        ReadRootText(text);
    } catch (const std::exception& e) {
        Fail(file.string() + " is not a root: " + e.what());
    }
    const std::string signedBefore = split ? document : text;
    // AppendSignatures gives the text with the new signatures after it. Cutting off text.size()
    // characters leaves just those, which then go after any earlier ones: text and A's signature
    // become text, A's and B's.
    if (!WriteFileAtomic(file, signedBefore + AppendSignatures(text, pems).substr(text.size()))) {
        Fail("cannot write " + file.string());
    }
}

std::string PublicKeyHex(const Path& key) { return ToHex(RawPublicKey(SigningKeyText(key))); }

namespace {

// Adds the lists that lists.zst or lists2.zst names, and their packs, to `chunks`.
void KeepFileChunks(const Path& out, const Path& lists, std::set<std::string>& chunks) {
    try {
        for (const ChunkListRef& ref : ReadChunkLists(ReadFileUpTo(lists, ChunkListLimit))) {
            const std::string list = ChunkListPath(ref.sha256);
            // The list is kept before it is opened, so it stays even when reading it for its pack
            // fails.
            chunks.insert(list);
            chunks.insert(ChunkPackPath(ReadChunkList(ReadFileUpTo(FileOf(out, list), ref.size)).pack));
        }
    } catch (const std::exception&) {
        // What cannot be read names nothing more.
    }
}

}  // namespace

// Works out what may go without removing anything. It first collects the names that the last
// `keep` releases reach, through their indexes, pack lists and chunk documents, then goes through
// the two folders and plans the removal of files not among them.
PrunePlan PlanPrune(const Path& out, int64_t keep) {
    const std::vector<PublishedRelease> history = ReadHistory(out);
    if (history.empty()) Fail("OUT has no signed release; nothing to prune");
    std::set<std::string> objects, chunks;
    // Drops the folder part so that a name has the form the sweep gets from lexically_relative;
    // the two must stay alike, or objects in use would be planned for removal.
    const auto name = [](std::string_view digest) {
        return ObjectPath(digest).substr(std::string_view("/content/objects/").size());
    };
    // With 10 releases, keeping 3 starts at index 7, and keeping 20 starts at 0. A negative `keep`
    // turns into a huge unsigned number and so keeps everything.
    const size_t first = history.size() - std::min<size_t>(history.size(), static_cast<size_t>(keep));
    for (size_t i = first; i < history.size(); ++i) {
        // The release document is kept even when it cannot be read, in which case nothing it lists
        // is added.
        objects.insert(name(history[i].document.sha256));
        const std::optional<Release> release = PublishedReleaseOf(out, history[i].document);
        if (!release) continue;
        for (const Entry& entry : EntriesOfRelease(out, *release)) objects.insert(name(entry.hash));
        for (const auto& [path, listed] : release->files) {
            objects.insert(name(listed.sha256));
            const Path file = FileOf(out, ObjectPath(listed.sha256));
            if (path == PackListPath) {
                // Packs are named only inside the pack list, so their objects have to be collected
                // from its content.
                for (const PackInfo& pack : PacksOf(file)) objects.insert(name(pack.digest));
            }
            if (path == ChunkIndexPath) {
                try {
                    ChunkIndexParser parser;
                    const std::string text = ReadFileUpTo(file, IndexLimit);
                    parser.Feed(text.data(), text.size());
                    for (const auto& [chunkedPath, chunked] : parser.Finish().files) {
                        for (const Chunk& chunk : chunked.chunks) chunks.insert(ChunkStorePath(chunk.sha256));
                    }
                } catch (const std::exception&) {
                    // An unreadable chunk index names no chunk.
                }
            }
            if (path == ChunkListsPath || path == CompactChunkListsPath) KeepFileChunks(out, file, chunks);
        }
    }
    PrunePlan plan;
    // Counts distinct digests the kept releases name, whether or not an object is there for each.
    plan.kept = static_cast<int64_t>(objects.size());
    const auto sweep = [&](const Path& folder, const std::function<bool(const Path&)>& wanted) {
        std::error_code error;
        // Folders are passed over, so emptied ones stay. A folder that cannot be opened sets
        // `error` and adds nothing to the plan.
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->is_directory() || wanted(it->path())) continue;
            plan.files.push_back(it->path());
            plan.bytes += std::max<int64_t>(FileSizeOf(it->path()), 0);
        }
    };
    const Path objectsFolder = out / "content" / "objects";
    sweep(objectsFolder, [&](const Path& file) {
        return objects.contains(file.lexically_relative(objectsFolder).generic_string());
    });
    sweep(out / "content" / "chunks", [&](const Path& file) {
        // The slash is put back because the chunk paths are collected as served paths. The index
        // and list documents in this folder are kept by name, as no release names them as chunks.
        const std::string served = "/" + file.lexically_relative(out).generic_string();
        return served == ChunkIndexPath || served == ChunkListsPath || served == CompactChunkListsPath ||
               chunks.contains(served);
    });
    return plan;
}

PruneSummary PruneObjects(const Path& out, int64_t keep) {
    // The plan is complete before the first removal, so deleting does not disturb the folder walk
    // or the reading of the lists.
    const PrunePlan plan = PlanPrune(out, keep);
    PruneSummary summary;
    summary.kept = plan.kept;
    for (const Path& file : plan.files) {
        // The size is taken before the removal, as there is none to read afterwards. Only files
        // really removed are counted, so the totals can be lower than those of the plan.
        const int64_t size = FileSizeOf(file);
        std::error_code error;
        if (fs::remove(file, error)) {
            ++summary.removed;
            summary.bytes += std::max<int64_t>(size, 0);
        }
    }
    return summary;
}

}  // namespace launcher::publish
