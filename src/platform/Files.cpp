/*
 * Wraps Linux file calls so that interrupted calls are retried where data moves and failures come
 * back as false, -1 or a closed File. The reason stays in errno, which WasRefusedAccess and
 * LastFileFault read, so they must be asked before another call overwrites it. A durable
 * replacement runs in a fixed order: permission bits, data flush, rename, folder flush. File owns
 * one descriptor, while FileSizes keeps the last folder open between calls and so depends on its
 * callers' order only for speed.
 */
#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/Beneath.h"

namespace launcher {

namespace {

// Flushes the folder holding `path`, so that a move into it survives a power cut. The move itself
// has happened; a folder that cannot be flushed does not undo it.
void SyncFolderOf(const Path& path) {
    // A bare name such as "a.txt" has an empty parent, which open would refuse.
    Path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

// Copies `in` to `out` from their current offsets to the end: a reflink that shares the blocks
// where the file system can, else a copy made inside the kernel, else reads and writes. The copy
// is a file of its own either way; writing to one never changes the other.
bool CopyContents(int in, int out) {
    // The clone takes the whole of `in` whatever the offsets are, so both descriptors must still
    // stand at the start, as CopyFileNew passes them.
    if (::ioctl(out, FICLONE, in) == 0) return true;
    for (;;) {
        // Null offsets make the kernel move both descriptors' own positions. At most 1 GiB goes
        // per call, so a 2.5 GiB file needs at least three calls and a last one that gives 0.
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
        if (copied == 0) return true;
        // Not offered between these files (another file system, an old kernel): what is left is
        // read and written below, from the offsets the kernel has reached.
        if (copied < 0 && errno != EINTR) break;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take less than it was given: of 65536 bytes read, 40000 written leave 25536
        // for the next round.
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::write(out, buffer + put, static_cast<size_t>(got - put));
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            put += n;
        }
    }
}

}  // namespace

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left at -1, so its destructor does not close the descriptor that now belongs here.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
    // Without this test, assigning a file to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File File::OpenRead(const Path& path) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come.
    File file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // The type is asked of the open descriptor, not of the path, so it holds for the very file
    // that will be read.
    if (file.IsOpen() && !file.IsRegularFile()) file.Close();
    return file;
}

File File::CreateWrite(const Path& path) {
    // The mode counts only when the file is made, and the umask reduces it; an existing file keeps
    // its own.
    return File(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

long long File::Read(void* buffer, size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size);
        // A short count is passed on as it is; callers that need every byte have to loop.
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

bool File::ReadExactlyAt(void* buffer, size_t size, int64_t offset) {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::pread(fd_, p, size, offset);
        if (got < 0 && errno == EINTR) continue;
        // 0 means the file ended with bytes still wanted; the buffer may then be partly filled.
        if (got <= 0) return false;
        p += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

bool File::WriteAll(const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd_, p, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

int64_t File::AppendFrom(File& source, int64_t offset, int64_t size) {
    // The kernel advances `from` instead of the source's own position, so the fallback below
    // continues where the last kernel copy stopped.
    loff_t from = offset;
    const int64_t wanted = size;
    while (size > 0) {
        const ssize_t copied =
            ::copy_file_range(source.fd_, &from, fd_, nullptr, static_cast<size_t>(size), 0);
        if (copied > 0) {
            size -= copied;
            continue;
        }
        if (copied == 0) break;
        if (errno == EINTR) continue;
        // Only errors that mean the kernel copy is not offered here lead to the fallback; others,
        // such as a full disk, end the call.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return -1;
        // Not offered between these files (another file system, an old kernel): read and write.
        char buffer[65536];
        while (size > 0) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(size, sizeof buffer));
            const ssize_t got = ::pread(source.fd_, buffer, want, from);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return -1;
            // Leaves the inner loop only; the break after it ends the outer one, with `size`
            // holding what the source lacked.
            if (got == 0) break;
            if (!WriteAll(buffer, static_cast<size_t>(got))) return -1;
            from += got;
            size -= got;
        }
        break;
    }
    // With 100 bytes asked and 70 left in the source, `size` ends at 30 and the result is 70.
    return wanted - size;
}

bool File::Sync() { return ::fsync(fd_) == 0; }

// A length of 0 reaches to the end of the file. This neither waits nor writes metadata, so it does
// not replace Sync.
void File::StartWriteback() { ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }

bool File::Close() {
    if (fd_ < 0) return false;
    const int result = ::close(fd_);
    // Cleared even when close failed: Linux has released the number by then, and a second close
    // could hit a file another thread has just opened.
    fd_ = -1;
    return result == 0;
}

void File::AdviseSequential() { ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL); }

bool File::IsRegularFile() const {
    struct stat info {};
    return fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
}

bool File::IsPlainOwnFile() const {
    struct stat info {};
    // The mask leaves only the bits above 0777: mode 04755 leaves 04000 and is refused, 0755
    // leaves 0.
    return fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
           info.st_uid == ::geteuid() && (info.st_mode & ~(S_IFMT | PermissionBits)) == 0;
}

bool ReplaceFile(const Path& from, const Path& to, bool durable) {
    struct stat target {};
    // When `to` does not exist, both steps are skipped and `from` keeps the mode it has.
    if (::stat(to.c_str(), &target) == 0) {
        // A rename asks for write permission on the folder, not on the file, so a read-only target
        // would be replaced without this test. One write bit is enough to pass: 0444 is refused,
        // 0644 is not.
        if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            errno = EACCES;
            return false;
        }
        if (::chmod(from.c_str(), target.st_mode & PermissionBits) != 0) return false;
    }
    if (durable) {
        // A descriptor open for reading is enough to flush what was written through another one.
        // The flush comes before the rename, or a power cut could leave the new name on a file
        // without its data.
        const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!synced) return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    if (durable) SyncFolderOf(to);
    return true;
}

bool ReplaceFileContents(const Path& path, std::string_view bytes, Durability durability) {
    Path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    return ReplaceFileBeneath(folder, path.filename(), bytes, nullptr, durability);
}

bool WasRefusedAccess() {
    return errno == EACCES || errno == EPERM || errno == EBUSY || errno == ETXTBSY;
}

FileFault LastFileFault() {
    // A used-up quota counts as a full disk, since freeing space helps in both cases.
    if (errno == ENOSPC || errno == EDQUOT) return FileFault::DiskFull;
    if (errno == EROFS || errno == EACCES || errno == EPERM) return FileFault::ReadOnly;
    return FileFault::Other;
}

bool RemoveFile(const Path& path) {
    if (::unlink(path.c_str()) == 0) return true;
    // A file that was missing already counts as removed.
    return errno == ENOENT;
}

int64_t FileSizeOf(const Path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

// O_PATH gives a handle for look-ups only, which needs no read permission on the folder.
// `folderFd_` starts as `root_`, matching the empty `folder_`, so names without a slash need no
// further open.
FileSizes::FileSizes(const Path& root)
    : root_(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), folderFd_(root_) {}

FileSizes::~FileSizes() {
    // `folderFd_` may be the same descriptor as `root_`, which must be closed once only.
    if (folderFd_ >= 0 && folderFd_ != root_) ::close(folderFd_);
    if (root_ >= 0) ::close(root_);
}

int64_t FileSizes::Of(std::string_view relative) {
    // "a/b/c.pak" splits into folder "a/b" and name "c.pak"; "a/b/d.pak" after it reuses the open
    // folder.
    const size_t slash = relative.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    if (folder != folder_) {
        if (folderFd_ >= 0 && folderFd_ != root_) ::close(folderFd_);
        // Remembered even when the open below fails, so further files of a missing folder give -1
        // without another attempt.
        folder_.assign(folder);
        folderFd_ = folder.empty() || root_ < 0 ? root_
                                                : ::openat(root_, folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folderFd_ < 0) return -1;
    name_.assign(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
    struct stat info {};
    if (::fstatat(folderFd_, name_.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & ~(S_IFMT | PermissionBits)) != 0) {
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

bool SyncFileSystem(const Path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    return synced;
}

Path OwnExecutablePath() {
    std::error_code error;
    // An error gives an empty path instead of an exception.
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

Path RealPath(const Path& path) {
    std::error_code error;
    Path real = std::filesystem::weakly_canonical(path, error);
    if (!error) return real;
    // The fallback only puts the current folder in front of a relative path and resolves no links.
    real = std::filesystem::absolute(path, error);
    return error ? path : real;
}

int64_t MonotonicNanoseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before the multiplication; 2 s and 5 ns give 2000000005.
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t MonotonicMilliseconds() { return MonotonicNanoseconds() / 1'000'000; }

bool CreateFolders(const Path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Asked afresh because create_directories gives false when the folder was there already.
    return std::filesystem::is_directory(folder, error);
}

int64_t FreeDiskSpace(const Path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return -1;
    // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000.
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

int64_t FolderBytes(const Path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    int64_t total = 0;
    // A missing folder sets `error` in the constructor, so the loop never runs and the total stays
    // 0.
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        struct stat info {};
        // st_blocks counts units of 512 bytes whatever the file system's block size, so a sparse
        // file adds less than its length.
        if (::lstat(it->path().c_str(), &info) == 0) total += static_cast<int64_t>(info.st_blocks) * 512;
    }
    return total;
}

bool PathExists(const Path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool IsLink(const Path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool IsSameFile(const Path& a, const Path& b) {
    struct stat first {}, second {};
    // Inode numbers are unique only within one device, so both are compared.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool CopyFileNew(const Path& from, const Path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return false;
    }
    const mode_t mode = info.st_mode & PermissionBits;
    // O_EXCL fails on an existing name, even a broken link, so the unlink below is reached only
    // for a copy made here.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool copied = CopyContents(in, out);
    // The mode given to open is reduced by the umask; the copy should carry the source's bits.
    if (copied && ::fchmod(out, mode) != 0) copied = false;
    // Some file systems report a failed write only at the close, so its result decides too.
    if (::close(out) != 0) copied = false;
    ::close(in);
    if (!copied) ::unlink(to.c_str());
    return copied;
}

int64_t ModifiedTimeOf(const Path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

bool SetModifiedTime(const Path& path, int64_t nanoseconds) {
    // 1500000000 splits into 1 s and 500000000 ns.
    const struct timespec when {static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
    const struct timespec times[2] = {when, when};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool CreateNewFile(const Path& path) {
    // O_EXCL makes the test and the creation one step, so of two callers racing for a name only
    // one succeeds.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    return ::close(fd) == 0;
}

}  // namespace launcher
