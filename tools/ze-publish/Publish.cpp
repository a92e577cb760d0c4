#include "ze-publish/Publish.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/Ascii.h"
#include "platform/Utf.h"
#include "services/Hashing.h"
#include "services/ServerAddress.h"
#include "services/SmallFiles.h"
#include "services/Text.h"
#include "services/WorkerPool.h"
#include "platform/Signature.h"
#include "update/Index.h"
#include "update/Packs.h"
#include "update/ChunkIndex.h"
#include "update/FileChunks.h"
#include "update/Release.h"
#include "ze-publish/PublishChunks.h"
#include "ze-publish/PublishVerify.h"

namespace launcher::publish {

namespace fs = std::filesystem;

namespace {

constexpr char ContentIndexName[] = "content-index.txt";
constexpr char ClientIndexName[] = "windows-index.txt";
constexpr char ReleaseName[] = "release.txt";
constexpr char TimestampName[] = "timestamp.txt";
// Under OUT/content/: the objects, and the roots, which no publication removes.
constexpr std::string_view ObjectsFolderName = "objects";
constexpr std::string_view RootsFolderName = "root";
// The first-install packs and their list, under OUT/content/.
constexpr char PacksFolderName[] = "packs";
constexpr char PackListName[] = "packs.txt";
// Files are staged here before they are moved into OUT/content/, so a half-written file is never
// served and no staged name can meet a game file's name.
constexpr char StagingName[] = ".ze-publish-tmp";
constexpr size_t ContentPrefixSize = std::string_view("/content/").size();

// One file of the source folder.
struct SourceFile {
    std::string path;  // relative, "/" between folders, as the index writes it
    Path from;         // the file to copy; a link's target for a symbolic link
    int64_t size = 0;
    bool launcher = false;  // listed in windows-index.txt
    std::string digest;
    bool unchanged = false;  // OUT already held it
};

// The path for messages: control characters spelled out so a name with a line break stays on one
// line.
std::string Shown(std::string_view path) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string shown = "\"";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t') shown += "\\t";
        else if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (byte >= 0x20 && byte != 0x7f) shown += c;
        else shown += {'\\', 'x', Digits[byte >> 4], Digits[byte & 15]};
    }
    return shown + "\"";
}

// Why the launcher would not take this index path; nullptr when it would. The launcher skips
// paths with "..", ":" or a leading "/", splits lines at LF and fields at TAB, drops a final CR,
// treats a backslash as a folder separator, and turns the path into UTF-16 for the file system.
const char* PathProblem(const std::string& path) {
    if (path.empty()) return "the name is empty";
    if (path.find("..") != std::string::npos) return "the name contains \"..\"";
    if (path.find(':') != std::string::npos) return "the name contains \":\"";
    if (path.find('\\') != std::string::npos) return "the name contains a backslash";
    if (path.find('\t') != std::string::npos) return "the name contains a tab";
    if (path.find_first_of("\r\n") != std::string::npos) return "the name contains a line break";
    if (path.front() == '/') return "the name begins with \"/\"";
    if (IsLauncherOwnPath(path)) return "the launcher keeps this name for its own files";
    if (Utf16ToUtf8(Utf8ToUtf16(path)) != path) return "the name is not valid UTF-8";
    return nullptr;
}


// The player's own settings files at the top of the game folder, which the launcher never writes.
bool IsUserSettingsPath(std::string_view path) {
    return EqualsIgnoringAsciiCase(path, "config.ini") || EqualsIgnoringAsciiCase(path, "launcher.ini");
}

// Names at the top of OUT/content/ that the indexes and documents (and their temporary files)
// take, and the folders of the objects and the roots.
bool IsReservedPath(std::string_view path) {
    for (const std::string_view name : {ContentIndexName, ClientIndexName, ReleaseName, TimestampName}) {
        if (path == name || path == std::string(name) + ".tmp") return true;
    }
    for (const std::string_view folder : {ObjectsFolderName, RootsFolderName}) {
        if (path == folder || (path.starts_with(folder) && path[folder.size()] == '/')) return true;
    }
    return false;
}

// True when `inner` is `outer` or lies below it; both are absolute and free of links and dots.
bool IsWithin(const Path& inner, const Path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the empty element a trailing separator leaves
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// Hashing and pack writing use every core, and two threads on a single one so that reading one
// file overlaps with hashing another.
unsigned PublishThreadCount() { return std::max(2u, std::thread::hardware_concurrency()); }

[[noreturn]] void FailOn(const std::string& what, const Path& path, const std::error_code& error) {
    Fail(what + " " + Shown(path.string()) + ": " + error.message());
}

// The text of OUT/content-url.txt: each address with exactly one final "/", as the launcher
// requires, on a line of its own.
std::string MirrorFileText(const std::vector<std::string>& urls) {
    if (urls.size() > MaxMirrors) Fail("at most " + std::to_string(MaxMirrors) + " mirrors");
    std::string text;
    for (std::string url : urls) {
        while (!url.empty() && url.back() == '/') url.pop_back();
        const size_t schemeSize = url.starts_with("https://") ? 8 : 7;
        const bool blank = url.find_first_of(" \t\r\n") != std::string::npos;
        if (!IsWebAddress(url) || url.size() <= schemeSize || blank) {
            Fail("the mirror must be an http:// or https:// address without blanks, not " + Shown(url));
        }
        text += url + "/\n";
    }
    if (text.size() > MirrorFileLimit) Fail("the mirrors' addresses are too long together");
    return text;
}

// The launcher paths as the index writes them, refused when they leave the source folder.
std::vector<std::string> LauncherPaths(const std::vector<std::string>& given) {
    std::vector<std::string> paths;
    for (const std::string& file : given) {
        const Path normal = Path(file).lexically_normal();
        const std::string path = normal.generic_string();
        if (normal.is_absolute() || path.empty() || path == "." || path.rfind("..", 0) == 0) {
            Fail("the launcher file " + Shown(file) + " must be a path inside SOURCE");
        }
        paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

// Every file below `source`, in byte order of its path. Links to regular files count as those
// files; anything else that is not a plain file or folder stops the publication, since leaving it
// out would publish a tree that lacks it.
std::vector<SourceFile> CollectFiles(const Path& source,
                                     const std::function<void(const std::string&)>& warning) {
    std::vector<SourceFile> files;
    const size_t prefix = source.native().size() + (source.native().back() == '/' ? 0 : 1);
    try {
        for (fs::recursive_directory_iterator it(source), end; it != end; ++it) {
            const fs::directory_entry& entry = *it;
            const fs::file_status own = entry.symlink_status();
            if (fs::is_directory(own)) continue;
            SourceFile file;
            file.path = entry.path().native().substr(prefix);
            file.from = entry.path();
            if (const char* problem = PathProblem(file.path)) {
                Fail("cannot publish " + Shown(file.path) + ": " + problem +
                     ", which the launcher refuses; rename it");
            }
            if (fs::is_symlink(own)) {
                std::error_code error;
                const fs::file_status target = fs::status(entry.path(), error);
                if (fs::is_directory(target)) {
                    Fail("cannot publish " + Shown(file.path) +
                         ": it is a link to a folder, and links to folders are not followed");
                }
                if (!fs::is_regular_file(target)) {
                    Fail("cannot publish " + Shown(file.path) +
                         ": it is a link to nothing or to something other than a file");
                }
                // The file itself is read and copied, not the link.
                file.from = fs::canonical(entry.path(), error);
                if (error) FailOn("cannot follow the link", entry.path(), error);
            } else if (!fs::is_regular_file(own)) {
                Fail("cannot publish " + Shown(file.path) + ": it is not a regular file");
            }
            if (IsUserSettingsPath(file.path)) {
                if (warning) {
                    warning("left out " + file.path + ": the player's own settings file is "
                            "never published");
                }
                continue;
            }
            if (IsReservedPath(file.path)) {
                Fail("cannot publish " + Shown(file.path) +
                     ": OUT/content/ keeps this name for its own documents");
            }
            std::error_code error;
            const uintmax_t size = fs::file_size(file.from, error);
            if (error) FailOn("cannot read", file.from, error);
            file.size = static_cast<int64_t>(size);
            files.push_back(std::move(file));
        }
    } catch (const fs::filesystem_error& error) {
        FailOn("cannot read the folder", error.path1(), error.code());
    }
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

// Creates the folders the files go into, once each. A file standing where a folder is needed, left
// by an earlier publication in which that name was a file, is removed first.
void CreateTargetFolders(const Path& root, const std::vector<SourceFile>& files) {
    std::string made = "\n";  // no folder has this name
    for (const SourceFile& file : files) {
        const size_t slash = file.path.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string folder = file.path.substr(0, slash);
        if (folder == made) continue;
        if (!CreateFolders(root / folder)) {
            Path partial = root;
            for (const Path& part : Path(folder)) {
                partial /= part;
                std::error_code error;
                const fs::file_status status = fs::symlink_status(partial, error);
                if (fs::exists(status) && !fs::is_directory(status)) fs::remove(partial, error);
            }
            if (!CreateFolders(root / folder)) {
                Fail("cannot create the folder " + Shown((root / folder).string()));
            }
        }
        made = folder;
    }
}

// Puts a copy of the file at `target`, unless the copy there already has the file's size and
// modification time. The copy shares the source's blocks where the file system can, never its
// inode: a source file edited in place must not change what is served while the index still holds
// the old digest. A target that is the source itself, as an earlier publication may have
// hard-linked it, is replaced by a copy. The copy is made at `staged` with the source's time and
// moved over the target, so a reader sees the old or the new file, never a part. Gives true when
// the target was kept.
bool PlaceFile(const SourceFile& file, fs::file_time_type time, const Path& target,
               const Path& staged) {
    std::error_code error;
    const fs::file_time_type targetTime = fs::last_write_time(target, error);
    if (!error && targetTime == time) {
        const uintmax_t size = fs::file_size(target, error);
        const bool same = !error && size == static_cast<uintmax_t>(file.size);
        if (same && !fs::equivalent(file.from, target, error) && !error) return true;
    }
    const fs::file_status status = fs::symlink_status(target, error);
    if (fs::is_directory(status)) {
        fs::remove_all(target, error);
        if (error) FailOn("cannot remove the old folder", target, error);
    }
    if (!CopyFileNew(file.from, staged)) Fail("cannot copy " + Shown(file.from.string()));
    fs::last_write_time(staged, time, error);
    if (error) FailOn("cannot set the time of", staged, error);
    fs::rename(staged, target, error);
    if (error) FailOn("cannot write", target, error);
    return false;
}

// Hashes every file and places it under `root`, on a pool of threads that take the files through
// one atomic index. Digests land in each file's own slot, so the result does not depend on which
// thread took which file. Reports progress on the caller's thread.
void HashAndPlace(std::vector<SourceFile>& files, HashKind kind, const Path& root,
                  const Path& staging,
                  const std::function<void(const PublishProgress&)>& progress) {
    PublishProgress totals;
    totals.totalFiles = static_cast<int64_t>(files.size());
    for (const SourceFile& file : files) totals.totalBytes += file.size;

    std::atomic<int64_t> doneFiles{0};
    std::atomic<int64_t> doneBytes{0};
    const auto report = [&] {
        if (!progress) return;
        PublishProgress now = totals;
        now.doneFiles = doneFiles.load();
        now.doneBytes = doneBytes.load();
        progress(now);
    };
    const auto place = [&](size_t i) {
        SourceFile& file = files[i];
        std::error_code sizeError, timeError;
        const uintmax_t size = fs::file_size(file.from, sizeError);
        const fs::file_time_type time = fs::last_write_time(file.from, timeError);
        if (sizeError || timeError) Fail("cannot read " + Shown(file.from.string()));
        if (size != static_cast<uintmax_t>(file.size)) {
            Fail(Shown(file.path) + " changed while it was published; publish again");
        }
        const Path target = root / file.path;
        file.unchanged = PlaceFile(file, time, target, staging / std::to_string(i));
        // The digest is taken of what is served, so the index matches it whatever happens to the
        // source afterwards.
        file.digest = HashFile(target, kind, {.counter = &doneBytes});
        if (file.digest.empty()) Fail("cannot read " + Shown(target.string()));
        if (fs::file_size(target, sizeError) != size || sizeError ||
            fs::last_write_time(file.from, timeError) != time || timeError) {
            Fail(Shown(file.path) + " changed while it was published; publish again");
        }
        doneFiles.fetch_add(1);
    };
    RunPool(files.size(), {.threads = PublishThreadCount(), .tick = report}, place);
    report();
}

// Writes one index: its header, then path, size and digest of each file, one line each.
void WriteIndex(const Path& path, const char* magic, const std::vector<SourceFile>& files,
                bool launcher) {
    std::string text = magic;
    text += '\n';
    for (const SourceFile& file : files) {
        if (file.launcher != launcher) continue;
        text += file.path;
        text += '\t';
        text += std::to_string(file.size);
        text += '\t';
        text += file.digest;
        text += '\n';
    }
    if (!WriteFileAtomic(path, text)) Fail("cannot write " + Shown(path.string()));
}

// True when `keep` (sorted) names `path` or a file below it; the latter for a link to a folder
// that the operator put in OUT/content/ and files were placed through.
bool IsKept(const std::vector<std::string>& keep, const std::string& path) {
    if (std::binary_search(keep.begin(), keep.end(), path)) return true;
    const std::string folder = path + "/";
    const auto below = std::lower_bound(keep.begin(), keep.end(), folder);
    return below != keep.end() && below->compare(0, folder.size(), folder) == 0;
}

// Removes from `root` every file that `keep` (sorted) does not name, then every folder left empty:
// what the previous publication served and this one no longer lists.
void RemoveUnlisted(const Path& root, const std::vector<std::string>& keep) {
    const size_t prefix = root.native().size() + 1;
    std::vector<Path> folders;
    std::vector<Path> stale;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        const Path& path = it->path();
        if (it.depth() == 0 && (path.filename() == ObjectsFolderName || path.filename() == RootsFolderName)) {
            it.disable_recursion_pending();  // what older releases vouch for stays
            continue;
        }
        if (fs::is_directory(it->symlink_status(error))) {
            folders.push_back(path);
        } else if (!IsKept(keep, path.native().substr(prefix))) {
            stale.push_back(path);
        }
    }
    if (error) FailOn("cannot read the folder", root, error);
    for (const Path& path : stale) {
        fs::remove(path, error);
        if (error) FailOn("cannot remove", path, error);
    }
    // Deepest first, so a folder that only held empty folders goes too; a folder that is not
    // empty simply stays.
    std::sort(folders.rbegin(), folders.rend());
    for (const Path& folder : folders) fs::remove(folder, error);
}

// One pack: a run of files in index order behind the header that lists them.
struct PackPlan {
    size_t first = 0;    // the first file's place in the list
    size_t count = 0;    // how many files follow from there
    std::string header;  // the magic line, a line per file, the empty line
    int64_t size = 0;    // the header's and the files' bytes
    std::string name;    // its number and a digest of its header, so new content gets a new name
    std::string digest;  // SHA-256 of the whole pack
    bool kept = false;   // an earlier publication wrote the same pack
};

// Groups the files, in index order, into packs of at most `bytes` each (a larger file makes a
// pack of its own) whose header text stays within what the launcher reads.
std::vector<PackPlan> PlanPacks(const std::vector<SourceFile>& files, int64_t bytes) {
    std::vector<PackPlan> plans;
    PackPlan plan;
    int64_t body = 0;
    const auto close = [&] {
        if (plan.count == 0) return;
        plan.size = static_cast<int64_t>(plan.header.size()) + 1 + body;
        char number[32];
        std::snprintf(number, sizeof number, "pack-%04zu-", plans.size() + 1);
        plan.name = number + HashString(plan.header, Sha256).substr(0, 16) + ".zpack";
        plan.header += '\n';
        plans.push_back(std::move(plan));
        plan = PackPlan();
        body = 0;
    };
    for (size_t i = 0; i < files.size(); ++i) {
        const SourceFile& file = files[i];
        const std::string line =
            file.path + "\t" + std::to_string(file.size) + "\t" + file.digest + "\n";
        if (plan.count > 0 &&
            (body + file.size > bytes || plan.header.size() + line.size() > PackHeaderLimit)) {
            close();
        }
        if (plan.count == 0) {
            plan.first = i;
            plan.header = std::string(PackMagic) + "\n";
        }
        plan.header += line;
        ++plan.count;
        body += file.size;
    }
    close();
    return plans;
}

// The packs an earlier publication listed: name to size and digest, as its packs.txt has them.
std::map<std::string, std::pair<int64_t, std::string>> ReadPackList(const Path& path) {
    std::map<std::string, std::pair<int64_t, std::string>> packs;
    const std::vector<std::string> lines = ReadLines(path);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t tab1 = line.find('\t');
        const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) continue;
        try {
            packs[line.substr(0, tab1)] = {std::stoll(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                                           line.substr(tab2 + 1)};
        } catch (const std::exception&) {
            // A damaged line only means that pack is written again.
        }
    }
    return packs;
}

// Streams the header and every file's bytes into "<name>.tmp", checking each file against its
// digest on the way, then moves it to its name once it is on the disk.
void WritePack(PackPlan& plan, const std::vector<SourceFile>& files, const Path& content,
               const Path& folder, std::vector<char>& buffer) {
    const Path temporary = folder / (plan.name + ".tmp");
    try {
        File out = File::CreateWrite(temporary);
        if (!out.IsOpen()) Fail("cannot write " + Shown(temporary.string()));
        Hasher packHash(Sha256);
        const auto put = [&](const char* data, size_t size) {
            if (!out.WriteAll(data, size)) Fail("cannot write " + Shown(temporary.string()));
            packHash.Update(data, size);
        };
        put(plan.header.data(), plan.header.size());
        for (size_t i = plan.first; i < plan.first + plan.count; ++i) {
            const SourceFile& file = files[i];
            File in = File::OpenRead(content / file.path);
            if (!in.IsOpen()) Fail("cannot read " + Shown((content / file.path).string()));
            in.AdviseSequential();
            Hasher fileHash(KindOfDigest(file.digest));
            int64_t copied = 0;
            for (;;) {
                const long long got = in.Read(buffer.data(), buffer.size());
                if (got < 0) Fail("cannot read " + Shown((content / file.path).string()));
                if (got == 0) break;
                fileHash.Update(buffer.data(), static_cast<size_t>(got));
                put(buffer.data(), static_cast<size_t>(got));
                copied += got;
            }
            // A pack with a wrong file would fail every first install that fetches it.
            if (copied != file.size || fileHash.FinishHex() != file.digest) {
                Fail(Shown(file.path) + " changed while it was published; publish again");
            }
        }
        if (!out.Close()) Fail("cannot write " + Shown(temporary.string()));
        plan.digest = packHash.FinishHex();
        if (!ReplaceFile(temporary, folder / plan.name, true)) {
            Fail("cannot write " + Shown((folder / plan.name).string()));
        }
    } catch (...) {
        RemoveFile(temporary);
        throw;
    }
}

// Writes the packs that OUT does not hold yet, several at once, then the pack list. Gives the
// names the list holds.
std::vector<std::string> WritePacks(const std::vector<SourceFile>& files, int64_t bytes,
                                    const Path& content, PublishSummary& summary) {
    const Path folder = content / PacksFolderName;
    std::error_code error;
    if (fs::exists(fs::symlink_status(folder, error)) && !fs::is_directory(folder, error)) {
        fs::remove(folder, error);  // a game file of an earlier publication had this name
    }
    if (!CreateFolders(folder)) Fail("cannot create the folder " + Shown(folder.string()));

    std::vector<PackPlan> plans = PlanPacks(files, bytes);
    const auto earlier = ReadPackList(folder / PackListName);
    for (PackPlan& plan : plans) {
        const auto it = earlier.find(plan.name);
        if (it != earlier.end() && it->second.first == plan.size &&
            FileSizeOf(folder / plan.name) == plan.size && IsSha256Digest(it->second.second)) {
            plan.kept = true;
            plan.digest = it->second.second;
        }
    }

    RunPool(plans.size(), {.threads = PublishThreadCount()}, [&](size_t i) {
        if (plans[i].kept) return;
        std::vector<char> buffer(size_t{1} << 20);
        WritePack(plans[i], files, content, folder, buffer);
    });

    std::string list = std::string(PackListMagic) + "\n";
    std::vector<std::string> names;
    for (const PackPlan& plan : plans) {
        list += plan.name + "\t" + std::to_string(plan.size) + "\t" + plan.digest + "\n";
        names.push_back(plan.name);
        ++summary.packs;
        if (!plan.kept) ++summary.packsWritten;
    }
    if (!WriteFileAtomic(folder / PackListName, list)) {
        Fail("cannot write " + Shown((folder / PackListName).string()));
    }
    return names;
}

}  // namespace

namespace {

// Every regular file below `root` but the staging folder, by its path below `root`.
std::map<std::string, fs::directory_entry> FilesBelow(const Path& root) {
    std::map<std::string, fs::directory_entry> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (it.depth() == 0 && it->path().filename() == StagingName) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(error)) files.emplace(it->path().lexically_relative(root).generic_string(), *it);
    }
    return files;
}

bool SameBytes(const Path& a, const Path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) return true;
    return FileSizeOf(a) == FileSizeOf(b) && HashFile(a, Sha256) == HashFile(b, Sha256);
}

// Publishes into a copy of OUT made of hard links (every write of a publication goes to a new
// file moved into place, so the copy's links never change OUT's files), then compares.
PublishSummary DryRun(const PublishOptions& options, const Path& out) {
    std::error_code error;
    const Path parent = out.parent_path();
    Path copy;
    std::random_device random;
    for (int attempt = 0; copy.empty() && attempt < 16; ++attempt) {
        const Path name = parent / ("." + out.filename().string() + ".dry-run-" + std::to_string(random()));
        if (fs::create_directory(name, error)) copy = name;
    }
    if (copy.empty()) Fail("cannot make a folder for the dry run beside " + Shown(out.string()));
    struct Removal {
        Path path;
        ~Removal() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } removal{copy};
    if (fs::exists(out, error)) {
        fs::copy(out, copy, fs::copy_options::recursive | fs::copy_options::create_hard_links, error);
        if (error) {
            error.clear();
            fs::copy(out, copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        }
        if (error) FailOn("cannot copy", out, error);
    }
    PublishOptions inCopy = options;
    inCopy.dryRun = false;
    inCopy.out = copy;
    PublishSummary summary = PublishTree(inCopy);
    const auto before = FilesBelow(out);
    const auto after = FilesBelow(copy);
    for (const auto& [path, entry] : after) {
        const auto was = before.find(path);
        if (was != before.end() && SameBytes(was->second.path(), entry.path())) continue;
        summary.written.push_back({path, FileSizeOf(entry.path())});
    }
    for (const auto& [path, entry] : before) {
        if (!after.contains(path)) summary.removed.push_back({path, FileSizeOf(entry.path())});
    }
    return summary;
}

}  // namespace

PublishSummary PublishTree(const PublishOptions& options) {
    std::error_code error;
    if (!fs::is_directory(options.source, error)) {
        Fail("SOURCE is not a folder: " + Shown(options.source.string()));
    }
    const Path source = fs::canonical(options.source, error);
    if (error) FailOn("cannot open", options.source, error);
    const Path out = fs::weakly_canonical(fs::absolute(options.out), error);
    if (error) FailOn("cannot open", options.out, error);
    const Path content = fs::weakly_canonical(out / "content", error);
    if (error) FailOn("cannot open", out / "content", error);
    if (IsWithin(source, content)) {
        Fail("SOURCE " + Shown(source.string()) + " is inside OUT/content, which is rewritten");
    }
    if (IsWithin(out, source) || IsWithin(content, source)) {
        Fail("OUT " + Shown(out.string()) + " is inside SOURCE " + Shown(source.string()) +
             "; it would be published into itself");
    }
    const std::string mirrorText = MirrorFileText(options.mirrorUrls);
    if (options.dryRun) return DryRun(options, out);
    // A key that cannot sign, or a number that does not grow, is found before anything is written.
    const bool signing = !options.signing.releaseKeys.empty();
    SigningOptions signingOptions = options.signing;
    if (signing) {
        for (const Path& key : signingOptions.releaseKeys) SigningKeyText(key);
        for (const Path& key : signingOptions.timestampKeys) SigningKeyText(key);
        signingOptions.releaseNumber = NextReleaseNumber(out, options.signing.releaseNumber);
    }
    // What launchers would make of the roots, release and timestamp, before anything is written.
    const TrustPlan trust = CheckBeforePublishing(out, options.rootFolder, signingOptions);

    // 1. Find the files and check every name before anything is written.
    std::vector<SourceFile> files = CollectFiles(source, options.warning);
    bool hasLauncher = false;
    for (const std::string& path : LauncherPaths(options.launcherFiles)) {
        const auto it = std::lower_bound(
            files.begin(), files.end(), path,
            [](const SourceFile& file, const std::string& key) { return file.path < key; });
        if (it == files.end() || it->path != path) {
            Fail("the launcher file " + Shown(path) + " is not a file published from SOURCE");
        }
        it->launcher = true;
        hasLauncher = true;
    }
    if (options.packBytes > 0) {
        for (const SourceFile& file : files) {
            if (file.path == PacksFolderName || file.path.rfind("packs/", 0) == 0) {
                Fail("cannot publish " + Shown(file.path) +
                     ": OUT/content/packs/ holds the packs; rename it or publish without packs");
            }
        }
    }
    if (options.chunks) {
        for (const SourceFile& file : files) {
            if (file.path == ChunksFolderName || file.path.rfind("chunks/", 0) == 0) {
                Fail("cannot publish " + Shown(file.path) +
                     ": OUT/content/chunks/ holds the chunks; rename it or publish without chunks");
            }
        }
        if (!AreUsableChunkSizes(options.chunkSizes)) Fail("the chunk sizes cannot be cut with");
    }

    // 2. Hash the files and put them under OUT/content/.
    if (!CreateFolders(content)) Fail("cannot create the folder " + Shown(content.string()));
    const Path staging = out / StagingName;
    fs::remove_all(staging, error);
    if (!CreateFolders(staging)) Fail("cannot create the folder " + Shown(staging.string()));
    CreateTargetFolders(content, files);
    HashAndPlace(files, options.sha1 ? Sha1 : Sha256, content, staging, options.progress);
    fs::remove_all(staging, error);

    // 3. The packs, built from the placed files, then the indexes and the mirror file, once every
    // file they list is in place.
    PublishSummary summary;
    std::vector<std::string> packNames;
    if (options.packBytes > 0) packNames = WritePacks(files, options.packBytes, content, summary);
    std::vector<std::string> chunkNames;
    if (options.chunks) {
        std::vector<PublishedFile> published;
        published.reserve(files.size());
        for (const SourceFile& file : files) published.push_back({file.path, file.size, file.digest});
        ChunkStoreSummary store;
        chunkNames = WriteChunkStore(content, published, options.chunkSizes, store);
        ChunkStoreSummary lists;
        if (options.fileChunks.write) {
            const std::vector<std::string> listNames = WriteFileChunks(content, published, options.fileChunks, lists);
            chunkNames.insert(chunkNames.end(), listNames.begin(), listNames.end());
        }
        summary.chunks = store.chunks;
        summary.chunksWritten = store.chunksWritten;
        summary.chunkBytesWritten = store.bytesWritten + lists.bytesWritten;
    }
    WriteIndex(content / ContentIndexName, "#ZE-CONTENT 1", files, false);
    if (hasLauncher) WriteIndex(content / ClientIndexName, "#ZE-CLIENT 1", files, true);
    if (!mirrorText.empty() && !WriteFileAtomic(out / "content-url.txt", mirrorText)) {
        Fail("cannot write " + Shown((out / "content-url.txt").string()));
    }

    // 4. Only now that the new indexes are served, what they no longer list can go.
    std::vector<std::string> keep;
    keep.reserve(files.size() + 2);
    for (const SourceFile& file : files) keep.push_back(file.path);
    keep.push_back(ContentIndexName);
    if (hasLauncher) keep.push_back(ClientIndexName);
    // Packs that the new list no longer names go as well.
    if (options.packBytes > 0) keep.push_back(std::string(PacksFolderName) + "/" + PackListName);
    for (const std::string& name : packNames) keep.push_back(PacksFolderName + ("/" + name));
    // The chunk store keeps every chunk it holds, for launchers still patching from an earlier
    // release; a publication without chunks takes the store away.
    keep.insert(keep.end(), chunkNames.begin(), chunkNames.end());
    // An unsigned publication takes earlier release documents away: they would no longer match.
    if (signing) {
        keep.push_back(ReleaseName);
        keep.push_back(TimestampName);
    }
    std::sort(keep.begin(), keep.end());
    RemoveUnlisted(content, keep);

    // 5. The roots, then the signed release naming the indexes, the pack list and the mirror file
    // as served, the objects, and the timestamp that announces them.
    WriteRoots(out, trust);
    if (signing) summary.release = SignRelease(out, signingOptions);

    // 6. Launchers that read objects need nothing else: without the legacy tree, OUT/content/
    // keeps the objects, the chunk store, the roots and the timestamp.
    if (signing && !signingOptions.legacy) {
        std::vector<std::string> chunkStore;
        for (const std::string& name : chunkNames) {
            if (name != ChunkIndexPath.substr(ContentPrefixSize) && name != ChunkListsPath.substr(ContentPrefixSize) &&
                name != CompactChunkListsPath.substr(ContentPrefixSize)) {
                chunkStore.push_back(name);
            }
        }
        chunkStore.push_back(TimestampName);
        std::sort(chunkStore.begin(), chunkStore.end());
        RemoveUnlisted(content, chunkStore);
    }

    for (const SourceFile& file : files) {
        ++summary.files;
        summary.bytes += file.size;
        if (file.unchanged) ++summary.unchanged;
    }
    return summary;
}

}  // namespace launcher::publish
