// Files made, replaced and removed inside a folder by paths that are resolved beneath it: neither
// ".." nor a symbolic link can lead a write out of it, whatever a path or the folder's contents
// say.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace launcher {

// One folder below a root (or the root itself), opened so that every file operation through it
// stays in it. Names given to the operations are single path elements, never paths.
class BeneathFolder {
public:
    BeneathFolder() = default;
    ~BeneathFolder();
    BeneathFolder(BeneathFolder&& other) noexcept;
    BeneathFolder& operator=(BeneathFolder&& other) noexcept;
    BeneathFolder(const BeneathFolder&) = delete;
    BeneathFolder& operator=(const BeneathFolder&) = delete;

    // Opens the folder `relative` ("" for the root) beneath `root`, making the missing folders
    // when `create`. Links inside the root are followed as long as they stay inside it; where the
    // kernel cannot check that (before Linux 5.6), no link is followed at all. Not open when it
    // fails; LeadsOut then tells whether a link or ".." would have left the root.
    static BeneathFolder Open(const Path& root, const Path& relative, bool create);

    bool IsOpen() const { return fd_ >= 0; }
    // Open, and not deleted since it was opened.
    bool StillThere() const;
    bool LeadsOut() const { return leadsOut_; }

    // Creates `name` for writing, exclusively and without following a link: whatever had that
    // name before (a stale file, a planted link) is removed first. Mode 0644.
    File CreateFile(const std::string& name);
    // Opens `name` for reading (from its start) and appending, creating it when missing. Only a
    // regular file of this user with one link and no set-user-id, set-group-id or sticky bit is
    // opened: anything else of that name (a link, a hard link to a file elsewhere, a FIFO, a
    // device, another user's file) was planted, and is removed and replaced by an empty file.
    // Not open when that fails.
    File AppendFile(const std::string& name);
    // Opens `name` for reading; not open when it is missing, a link or not a regular file. A FIFO
    // never makes it wait.
    File OpenFile(const std::string& name);
    // Moves `from` over `to` in one step, as ReplaceFile does, in this folder. The moved file takes
    // the permission bits of a file it replaces, never a set-user-id, set-group-id or sticky bit;
    // a link at `to` is replaced, not followed. When `durable`, `from` is flushed before the move
    // and the folder after it. Refuses a read-only `to` (errno EACCES).
    bool Replace(const std::string& from, const std::string& to, bool durable);
    // Renames without the checks of Replace; false on failure.
    bool Rename(const std::string& from, const std::string& to);
    // Gives `to` the permission bits of the file `from`, masked as Replace does.
    bool CopyPermissions(const std::string& from, const std::string& to);
    // True when `name` is a regular file itself: not a link, a folder, a FIFO, a device or a socket.
    bool HoldsRegularFile(const std::string& name) const;
    // Deletes a file or link; true when nothing has that name afterwards.
    bool Remove(const std::string& name);
    // The names in the folder, of files, links and folders alike; empty when it cannot be read.
    std::vector<std::string> Names() const;
    // Flushes the folder, so that moves into it survive a power cut.
    void Sync();

private:
    explicit BeneathFolder(int fd) : fd_(fd) {}
    int fd_ = -1;
    bool leadsOut_ = false;
};

// Writes the bytes to `relative` + ".tmp" beneath `root`, flushes them, and moves that file over
// `relative` as BeneathFolder::Replace does, making the missing folders; flushes nothing when the
// file may be lost. False on any failure, with LeadsOut set when the path left the root.
bool ReplaceFileBeneath(const Path& root, const Path& relative, std::string_view bytes,
                        bool* leadsOut = nullptr, Durability durability = Durability::SurvivesPowerCut);

}  // namespace launcher
