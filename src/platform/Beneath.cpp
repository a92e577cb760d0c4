/*
 * Works on files relative to an open folder descriptor instead of by full path, so renaming or
 * replacing a folder on the way there does not redirect later calls. Open resolves the path
 * beneath the root once; the other operations then use fd_, mostly with a single name. An fd_ of
 * -1 means "not open", and the operations check for it and fail quietly. ReplaceFileBeneath
 * combines them: open the folder, write a temporary file, flush it, rename it, flush the folder.
 */
#include "platform/Beneath.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace launcher {

namespace {

// Opens the folder `path` (relative, without "." or "..") beneath the open folder `root`. Gives
// the descriptor or -1 with errno; EXDEV or ELOOP mean a link or ".." led out of the root.
int OpenFolderBeneath(int root, const std::string& path) {
    // Zeroed because openat2 fails with EINVAL when `mode` is set without a flag that creates a
    // file.
    open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
    // Other errors, such as ENOENT or EXDEV, are answers about the path itself and go back
    // unchanged: Open makes folders on the first and reports leaving the root on the second.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG)) return static_cast<int>(fd);
    // No openat2 (an old kernel, or a sandbox that forbids it): a walk that follows no link.
    int current = ::dup(root);
    // For "a/b", `current` goes from a duplicate of the root to "a" and then to "b", closing each
    // folder once the next is open. The duplicate leaves the caller's own descriptor open.
    for (const Path& part : Path(path)) {
        if (current < 0) return -1;
        const int next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(current);
        // close may change errno, and Open decides by it.
        errno = error;
        current = next;
    }
    return current;
}

bool IsLeadingOut(int error) { return error == EXDEV || error == ELOOP; }

}  // namespace

BeneathFolder::~BeneathFolder() {
    if (fd_ >= 0) ::close(fd_);
}

BeneathFolder::BeneathFolder(BeneathFolder&& other) noexcept
    : fd_(other.fd_), leadsOut_(other.leadsOut_) {
    // Without this, the destructor of `other` would close the descriptor that now belongs here.
    other.fd_ = -1;
}

BeneathFolder& BeneathFolder::operator=(BeneathFolder&& other) noexcept {
    // A self-move would otherwise close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        leadsOut_ = other.leadsOut_;
        other.fd_ = -1;
    }
    return *this;
}

BeneathFolder BeneathFolder::Open(const Path& root, const Path& relative, bool create) {
    BeneathFolder folder;
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return folder;
    // Normalizing folds "a/../b" to "b" and "a/.." to ".", so in a relative path any ".." left
    // stands at the front. That is why the check below looks only at position 0.
    const std::string path = relative.lexically_normal().generic_string();
    if (path.empty() || path == ".") {
        folder.fd_ = rootFd;
        return folder;
    }
    if (Path(path).is_absolute() || path.rfind("..", 0) == 0) {
        ::close(rootFd);
        folder.leadsOut_ = true;
        return folder;
    }
    int fd = OpenFolderBeneath(rootFd, path);
    if (fd < 0 && errno == ENOENT && create) {
        // Each missing folder is made inside the one above it, itself opened beneath the root.
        std::string prefix;
        // For "a/b/c" with only "a" present, "a" opens and is closed again, "b" is made inside
        // "a", and "c" inside "a/b". The whole path is opened after the loop.
        for (const Path& part : Path(path)) {
            const std::string parent = prefix.empty() ? "." : prefix;
            prefix = prefix.empty() ? part.string() : prefix + "/" + part.string();
            fd = OpenFolderBeneath(rootFd, prefix);
            if (fd >= 0) {
                ::close(fd);
                continue;
            }
            if (errno != ENOENT) break;
            const int above = parent == "." ? ::dup(rootFd) : OpenFolderBeneath(rootFd, parent);
            if (above < 0) break;
            // EEXIST counts as made, since another process may have created the name just now.
            // Whether it is a usable folder shows when it is next opened beneath the root.
            const bool made = ::mkdirat(above, part.c_str(), 0755) == 0 || errno == EEXIST;
            ::close(above);
            if (!made) break;
        }
        // Also reached after a break: opening the whole path again sets errno afresh for the test
        // below.
        fd = OpenFolderBeneath(rootFd, path);
    }
    // Read before rootFd is closed, as close may change errno.
    folder.leadsOut_ = fd < 0 && IsLeadingOut(errno);
    ::close(rootFd);
    folder.fd_ = fd;
    return folder;
}

File BeneathFolder::CreateFile(const std::string& name) {
    if (fd_ < 0) return File();
    constexpr int Flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const int fd = ::openat(fd_, name.c_str(), Flags, 0644);
    if (fd >= 0 || errno != EEXIST) return File::Adopt(fd);
    // ENOENT means that someone else removed the name first, which serves as well. A folder is not
    // removed by this call, so one of that name makes the creation fail.
    if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) return File();
    // O_EXCL again: if the name was taken once more in between, this fails instead of opening a
    // file made by someone else.
    return File::Adopt(::openat(fd_, name.c_str(), Flags, 0644));
}

File BeneathFolder::AppendFile(const std::string& name) {
    if (fd_ < 0) return File();
    // Looked at through a descriptor that opens nothing, since opening a device may itself do
    // something: whatever is not a plain file of our own is removed, never written through.
    const File existing = File::Adopt(::openat(fd_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (existing.IsOpen() && !existing.IsPlainOwnFile() && ::unlinkat(fd_, name.c_str(), 0) != 0) {
        return File();
    }
    File file = File::Adopt(::openat(fd_, name.c_str(),
                                     O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    // Checked again on what was opened: another file may have taken the name in between.
    if (file.IsOpen() && !file.IsPlainOwnFile()) file.Close();
    return file;
}

bool BeneathFolder::StillThere() const {
    struct stat info {};
    // A deleted folder stays usable through its descriptor, but its link count falls to 0.
    return fd_ >= 0 && ::fstat(fd_, &info) == 0 && info.st_nlink > 0;
}

File BeneathFolder::OpenFile(const std::string& name) {
    if (fd_ < 0) return File();
    // O_NONBLOCK lets the open of a FIFO return without a writer; the type check then closes it.
    File file = File::Adopt(::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.IsOpen() && !file.IsRegularFile()) file.Close();
    return file;
}

bool BeneathFolder::Replace(const std::string& from, const std::string& to, bool durable) {
    if (fd_ < 0) return false;
    if (durable) {
        // Flushed before the rename; otherwise a power cut could leave the final name on a file
        // whose data never reached the disk. A read-only descriptor is enough for fsync.
        const int fd = ::openat(fd_, from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!synced) return false;
    }
    // Nothing has the name yet, as in an install: one step, with nothing to check or keep.
    if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) {
        if (durable) Sync();
        return true;
    }
    // EEXIST means the name is taken; EINVAL and ENOSYS mean that the file system or kernel lacks
    // RENAME_NOREPLACE. These three go on to the checked rename, and any other error is final.
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return false;
    struct stat target {};
    if (::fstatat(fd_, to.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(target.st_mode)) {
        // A rename needs write permission on the folder, not on the file it replaces, so the
        // system would not refuse this. Mode 0444 has no write bit and is refused; 0644 passes.
        if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            errno = EACCES;
            return false;
        }
        // The old file's bits go onto the new one before the move, so `to` never appears with
        // other permissions.
        if (!CopyPermissions(to, from)) return false;
    }
    if (::renameat(fd_, from.c_str(), fd_, to.c_str()) != 0) return false;
    if (durable) Sync();
    return true;
}

bool BeneathFolder::Rename(const std::string& from, const std::string& to) {
    return fd_ >= 0 && ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

bool BeneathFolder::CopyPermissions(const std::string& from, const std::string& to) {
    struct stat info {};
    if (fd_ < 0 || ::fstatat(fd_, from.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        return false;
    }
    // Changed through a descriptor opened with O_NOFOLLOW, so a link at `to` makes this fail and
    // its target keeps its mode.
    const int fd = ::openat(fd_, to.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool changed = ::fchmod(fd, info.st_mode & PermissionBits) == 0;
    ::close(fd);
    return changed;
}

bool BeneathFolder::HoldsRegularFile(const std::string& name) const {
    struct stat info {};
    return fd_ >= 0 && ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

bool BeneathFolder::Remove(const std::string& name) {
    return fd_ >= 0 && (::unlinkat(fd_, name.c_str(), 0) == 0 || errno == ENOENT);
}

std::vector<std::string> BeneathFolder::Names() const {
    std::vector<std::string> names;
    // Opened anew, not duplicated: a duplicate shares its read position with fd_, so a second call
    // would start at the end. closedir closes this descriptor and leaves fd_ open.
    const int copy = fd_ >= 0 ? ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR* folder = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!folder) {
        // fdopendir takes over the descriptor only when it succeeds.
        if (copy >= 0) ::close(copy);
        return names;
    }
    while (const dirent* item = ::readdir(folder)) {
        const std::string_view name = item->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(folder);
    return names;
}

void BeneathFolder::Sync() {
    if (fd_ >= 0) ::fsync(fd_);
}

bool ReplaceFileBeneath(const Path& root, const Path& relative, std::string_view bytes,
                        bool* leadsOut, Durability durability) {
    const bool flushed = durability == Durability::SurvivesPowerCut;
    BeneathFolder folder = BeneathFolder::Open(root, relative.parent_path(), true);
    // Set before the first return, so the caller can tell this cause from other failures.
    if (leadsOut) *leadsOut = folder.LeadsOut();
    const std::string name = relative.filename().string();
    const std::string temporary = name + ".tmp";
    // A folder that did not open gives a closed File here, so one check covers both failures.
    File file = folder.CreateFile(temporary);
    if (!file.IsOpen()) return false;
    // The order counts: written, flushed if asked, then closed, with a failure of Close also
    // treated as a failed write. The old file is untouched until the move.
    if (!file.WriteAll(bytes.data(), bytes.size()) || (flushed && !file.Sync()) || !file.Close()) {
        folder.Remove(temporary);
        return false;
    }
    // The data is on the disk already; only the move remains to be made durable.
    if (!folder.Replace(temporary, name, false)) {
        folder.Remove(temporary);
        return false;
    }
    if (flushed) folder.Sync();
    return true;
}

}  // namespace launcher
