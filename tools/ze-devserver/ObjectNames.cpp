/*
 * Maps object paths to the names a published tree gives them, and back, by reading the tree's own
 * documents. Both lookups take the lock and call Refresh first, so an answer follows a change on
 * disk without any notification. Refresh compares a stamp of the documents' file details and
 * parses them only when it differs. What it finds goes into two multimaps that mirror each other,
 * one per direction of lookup.
 */
#include "ze-devserver/ObjectNames.h"

#include <sys/stat.h>

#include "services/SmallFiles.h"
#include "update/Index.h"
#include "update/Packs.h"
#include "update/Release.h"
#include "update/Timestamp.h"

namespace launcher::dev {

namespace {

// The documents that give objects their names, as served.
constexpr std::string_view Documents[] = {"/content/content-index.txt", "/content/windows-index.txt",
                                          "/content/packs/packs.txt", "/content/release.txt",
                                          "/content/timestamp.txt"};

}  // namespace

std::vector<std::string> ObjectNames::NamesOf(std::string_view path) {
    // Other paths return before the lock is taken and before any document is looked at on disk.
    if (!path.starts_with("/content/objects/")) return {};
    std::lock_guard guard(lock_);
    Refresh();
    std::vector<std::string> names;
    for (auto [it, end] = names_.equal_range(path); it != end; ++it) names.push_back(it->second);
    return names;
}

std::vector<std::string> ObjectNames::ObjectsNamed(std::string_view name) {
    std::lock_guard guard(lock_);
    Refresh();
    std::vector<std::string> objects;
    // Several objects can share one name, one for each version of the file seen so far.
    for (auto [it, end] = objects_.equal_range(name); it != end; ++it) objects.push_back(it->second);
    return objects;
}

void ObjectNames::Refresh() {
    std::string stamp;
    for (const std::string_view document : Documents) {
        struct stat info {};
        // The leading "/" is cut off because joining an absolute path would replace root_ instead
        // of extending it.
        if (::stat((root_ / document.substr(1)).c_str(), &info) == 0) {
            stamp += std::to_string(info.st_size) + "." + std::to_string(info.st_mtim.tv_sec) + "." +
                     std::to_string(info.st_mtim.tv_nsec) + "." + std::to_string(info.st_ino);
        }
        // Added for a missing document too, so its appearing or vanishing changes the stamp. Five
        // missing documents give "/////", which differs from the initial empty stamp_, so the
        // first call reads.
        stamp += '/';
    }
    if (stamp == stamp_) return;
    // The stamp was taken before the reads below, so a document replaced during them differs at
    // the next call and is read again.
    stamp_ = std::move(stamp);
    // Names are only ever added: an object keeps the names earlier versions of the tree gave it,
    // so a file's count holds every version of it.
    const auto add = [this](const std::string& digest, std::string name) {
        const std::string object = ObjectPath(digest);
        // Each refresh meets mostly known pairs again; without this check they would pile up in
        // both maps.
        for (auto [it, end] = names_.equal_range(object); it != end; ++it) {
            if (it->second == name) return;
        }
        // The name is copied here and moved only in the next line, so these two must keep their
        // order.
        names_.emplace(object, name);
        objects_.emplace(std::move(name), object);
    };
    const auto read = [this](std::string_view document, uint64_t limit) {
        return ReadFileUpTo(root_ / document.substr(1), limit);
    };
    for (const Entry& entry : EntriesOrNone(read(Documents[0], IndexLimit), ContentIndexMagic)) {
        // Index paths are relative to the content folder: "Data/big.pak" becomes
        // "/content/Data/big.pak".
        add(entry.hash, "/content/" + entry.path);
    }
    for (const Entry& entry : EntriesOrNone(read(Documents[1], IndexLimit), ClientIndexMagic)) {
        add(entry.hash, "/content/" + entry.path);
    }
    try {
        for (const PackInfo& pack : ParsePackList(read(Documents[2], PackListLimit))) {
            if (IsSha256Digest(pack.digest)) add(pack.digest, "/content/packs/" + pack.name);
        }
    } catch (const std::exception&) {
        // No pack list, or none to read: no pack has a name.
    }
    const std::string release = read(Documents[3], ReleaseLimit);
    if (const std::optional<SignedDocument> split = SplitSignatures(release)) {
        try {
            for (const auto& [path, listed] : ReadReleaseText(split->text).files) add(listed.sha256, path);
        } catch (const std::exception&) {
            // An unreadable release names nothing.
        }
    }
    const std::string timestamp = read(Documents[4], TimestampLimit);
    if (const std::optional<SignedDocument> split = SplitSignatures(timestamp)) {
        try {
            add(ReadTimestampText(split->text).release.sha256, std::string(ReleaseDocumentPath));
        } catch (const std::exception&) {
            // An unreadable timestamp names nothing.
        }
    }
}

}  // namespace launcher::dev
