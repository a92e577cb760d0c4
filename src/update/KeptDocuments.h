// Documents a signed release lists (its indexes, its mirror file, its pack list), kept in the game
// folder's ".launcher/documents/" by their digest once they verified, so that a run whose release
// names the same document reads it from the disk: a run with nothing new costs the timestamp.
// A kept copy is hashed again before any of it is used, so one changed in the folder is fetched
// anew, never believed.
#pragma once

#include <functional>
#include <string>

#include "platform/Beneath.h"
#include "services/Hashing.h"
#include "update/Release.h"

namespace launcher {

inline constexpr char KeptDocumentsFolder[] = ".launcher/documents";

// Feeds the kept copy of `listed` to `feed` in pieces, after checking all of it against its size
// and digest; false, having fed nothing, when the folder holds no such copy.
bool FeedKeptDocument(const ListedFile& listed, const std::function<void(const char* data, size_t size)>& feed);

// Keeps one document as it arrives: Add every piece, then Keep once the document has verified.
// Keep also forgets the copies `release` no longer lists. Keeping is only a saving: a folder that
// cannot be written leaves the run as it was, and an unkept copy is removed.
class KeptDocumentWriter {
public:
    explicit KeptDocumentWriter(const ListedFile& listed);
    ~KeptDocumentWriter();
    KeptDocumentWriter(const KeptDocumentWriter&) = delete;
    KeptDocumentWriter& operator=(const KeptDocumentWriter&) = delete;

    void Add(const char* data, size_t size);
    void Keep(const Release& release);

private:
    const ListedFile& listed_;
    BeneathFolder folder_;
    File file_;
    bool kept_ = false;
};

}  // namespace launcher
