/*
 * Stores verified documents in files named by their digest and reads them back in later runs. A
 * KeptDocumentWriter collects the pieces in a temporary file, and Keep renames it to the digest
 * and then removes copies the release no longer lists. FeedKeptDocument hashes a copy in full
 * before it feeds any of it. Failures to store are silent, since the document can be downloaded
 * again.
 */
#include "update/KeptDocuments.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

#include "services/GameFolder.h"

namespace launcher {

namespace {

constexpr size_t PieceSize = 262144;

std::string TemporaryName(const ListedFile& listed) { return listed.sha256 + ".tmp"; }

// A copy's name is its digest, 64 lower-case hex digits: never a path, whatever a document says.
bool IsDigestName(std::string_view name) {
    return name.size() == 64 &&
           name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

bool FeedKeptDocument(const ListedFile& listed, const std::function<void(const char* data, size_t size)>& feed) {
    if (!IsDigestName(listed.sha256)) return false;
    BeneathFolder folder = BeneathFolder::Open(GameFolder, KeptDocumentsFolder, false);
    if (!folder.IsOpen()) return false;
    File file = folder.OpenFile(listed.sha256);
    if (!file.IsOpen()) return false;
    std::vector<char> piece(PieceSize);
    // The first pass checks, the second feeds: nothing unchecked reaches the reader.
    Hasher hasher(Sha256);
    int64_t size = 0;
    for (;;) {
        const long long read = file.Read(piece.data(), piece.size());
        if (read < 0) return false;
        if (read == 0) break;
        size += read;
        // Stops at the first piece past the listed size, so an oversized file is not hashed to its
        // end.
        if (size > listed.size) return false;
        hasher.Update(piece.data(), static_cast<size_t>(read));
    }
    if (size != listed.size || hasher.FinishHex() != listed.sha256) return false;
    for (int64_t offset = 0; offset < size;) {
        const size_t length = static_cast<size_t>(std::min<int64_t>(size - offset, static_cast<int64_t>(piece.size())));
        // Earlier pieces may already be with the reader, so returning false would make the caller
        // send the document again from its start.
        if (!file.ReadExactlyAt(piece.data(), length, offset)) {
            throw std::runtime_error("cannot read the kept copy of a document it had checked");
        }
        feed(piece.data(), length);
        offset += static_cast<int64_t>(length);
    }
    return true;
}

// `listed` is held by reference and used again by Keep and the destructor, so it must outlive the
// writer.
KeptDocumentWriter::KeptDocumentWriter(const ListedFile& listed) : listed_(listed) {
    if (!IsDigestName(listed.sha256)) return;
    folder_ = BeneathFolder::Open(GameFolder, KeptDocumentsFolder, true);
    if (folder_.IsOpen()) file_ = folder_.CreateFile(TemporaryName(listed));
}

KeptDocumentWriter::~KeptDocumentWriter() {
    if (!kept_ && folder_.IsOpen()) folder_.Remove(TemporaryName(listed_));
}

void KeptDocumentWriter::Add(const char* data, size_t size) {
    // After a failed write the file stays closed, which turns later calls of Add and Keep into
    // no-ops while the download goes on.
    if (file_.IsOpen() && !file_.WriteAll(data, size)) file_ = File();
}

void KeptDocumentWriter::Keep(const Release& release) {
    if (!file_.IsOpen()) return;
    file_ = File();
    if (!folder_.Replace(TemporaryName(listed_), listed_.sha256, false)) return;
    kept_ = true;
    std::set<std::string> listed;
    for (const auto& [path, file] : release.files) listed.insert(file.sha256);
    for (const std::string& name : folder_.Names()) {
        // A copy of another listed document may be arriving beside this one.
        const std::string_view digest = std::string_view(name).substr(0, 64);
        // 68 is the 64 digits plus ".tmp". Names of any other form are left alone.
        const bool copy = IsDigestName(name) || (name.size() == 68 && name.ends_with(".tmp") && IsDigestName(digest));
        if (copy && !listed.count(std::string(digest))) folder_.Remove(name);
    }
}

}  // namespace launcher
