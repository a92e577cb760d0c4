// Files and folders: an owned file descriptor, durable replacement, folders and free space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace launcher {

using Path = std::filesystem::path;

// An open file that is closed on every path. Reads and writes go straight to the system, so one
// caller-owned buffer serves a whole transfer.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens a regular file for reading, links followed; not open when it cannot be opened or is
    // anything else (a folder, a FIFO, a device, a socket). A FIFO never makes it wait.
    static File OpenRead(const Path& path);
    // Creates or truncates for writing.
    static File CreateWrite(const Path& path);
    // Takes ownership of an open descriptor (or of -1, for a file that is not open).
    static File Adopt(int fd) { return File(fd); }

    bool IsOpen() const { return fd_ >= 0; }
    // The descriptor, for a child to write to; the file keeps it.
    int Descriptor() const { return fd_; }
    // Reads up to `size` bytes, retrying interrupted reads; 0 at the end, -1 on an error.
    long long Read(void* buffer, size_t size);
    // Reads `size` bytes from `offset` without moving the file's position; false when the file
    // ends first or a read fails.
    bool ReadExactlyAt(void* buffer, size_t size, int64_t offset);
    // Writes every byte or gives false.
    bool WriteAll(const void* data, size_t size);
    // Writes `size` bytes of `source`, read from `offset` there, at this file's position: copied
    // inside the kernel where the two files allow it, else read and written. Gives the bytes
    // copied, fewer when `source` ends first, or -1 when a read or a write fails.
    int64_t AppendFrom(File& source, int64_t offset, int64_t size);
    // Flushes the file's data to the disk.
    bool Sync();
    // Starts writing the file's changed pages to the disk without waiting for them, so that a
    // later flush has less left to wait for.
    void StartWriteback();
    // Closes and reports whether the close (and so the last write) succeeded.
    bool Close();
    // Hints that the file is read once from start to end.
    void AdviseSequential();
    // True when it is open on a regular file, not a folder, a device or a pipe.
    bool IsRegularFile() const;
    // True when it is open on a regular file of this user with no other link and no set-user-id,
    // set-group-id or sticky bit: one that writing to changes nothing but itself.
    bool IsPlainOwnFile() const;

private:
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Moves `from` over `to` in one step: a reader of `to` sees the old or the new file, never a mix.
// Refuses a read-only `to` (errno EACCES). The moved file takes the permission bits of the file it
// replaces, never a set-user-id, set-group-id or sticky bit. When `durable`, the file's data is flushed before the move and its folder after.
bool ReplaceFile(const Path& from, const Path& to, bool durable = true);

// True when a failed ReplaceFile was refused because `to` is in use or protected, so that it may
// be set aside instead.
bool WasRefusedAccess();

// Why the last file operation of this thread failed, as a player can act on it.
enum class FileFault { Other, DiskFull, ReadOnly };
FileFault LastFileFault();

// Deletes a file; true when it is gone afterwards.
bool RemoveFile(const Path& path);

// The size of the file at `path`, following links; -1 when it cannot be read.
int64_t FileSizeOf(const Path& path);

// The permission bits a file made or moved by this program may have: never a set-user-id,
// set-group-id or sticky bit, whoever runs it and whatever the file it comes from had.
inline constexpr unsigned PermissionBits = 0777;

// The sizes of many files below one folder, as FileSizeOf gives them, for a walk of an index:
// each file is looked up from its folder, which stays open while the files of that folder come
// in a row, instead of from the root of the file system each time.
class FileSizes {
public:
    explicit FileSizes(const Path& root);
    ~FileSizes();
    FileSizes(const FileSizes&) = delete;
    FileSizes& operator=(const FileSizes&) = delete;

    // The size of the regular file at `relative` ("/" between folders) below the root, links
    // followed; -1 when it is missing, not a regular file, or carries a set-user-id, set-group-id
    // or sticky bit (a file this program never makes, so a damaged one).
    int64_t Of(std::string_view relative);

private:
    int root_ = -1;
    std::string folder_;  // the folder open in `folderFd_`, relative to the root
    int folderFd_ = -1;   // -1 when that folder could not be opened
    std::string name_;    // the last name looked up, kept to spare an allocation per file
};

// Flushes every written file of the file system holding `path` to the disk.
bool SyncFileSystem(const Path& path);

// The full path of the running program.
Path OwnExecutablePath();

// The absolute path with every link, "." and ".." resolved as far as it exists, letter case kept.
Path RealPath(const Path& path);

// Nanoseconds and milliseconds of the monotonic clock.
int64_t MonotonicNanoseconds();
int64_t MonotonicMilliseconds();

// Whether a replaced file must survive a power cut. A file that only reports what the program
// is doing (the state dump) need not, and is then written without waiting for the disk.
enum class Durability { SurvivesPowerCut, MayBeLost };

// Writes the bytes to `path` + ".tmp", flushes them, moves that file over `path` as ReplaceFile
// does and flushes the folder, so the new file survives a power cut; nothing is flushed when it
// may be lost, and a reader still sees the old file or the new one whole. The ".tmp" is made
// afresh and a link of that name is never written through. False on any failure.
bool ReplaceFileContents(const Path& path, std::string_view bytes,
                         Durability durability = Durability::SurvivesPowerCut);

// Creates the folder and every missing folder above it; true when it exists afterwards.
bool CreateFolders(const Path& folder);

// Bytes available to this user on the file system holding `path`; -1 when unknown.
int64_t FreeDiskSpace(const Path& path);

// The disk space the files under `folder` take, in bytes of allocated blocks, links not followed
// (a link counts as itself); 0 when there is no such folder. Parts that cannot be read are left
// out.
int64_t FolderBytes(const Path& folder);

// True when anything (a file, a folder, a link, even a broken one) exists at the path.
bool PathExists(const Path& path);

// True when the path names a symbolic link (its last component; links of the folders above it are
// followed).
bool IsLink(const Path& path);

// True when both paths, links followed, lead to one file: the same device and inode.
bool IsSameFile(const Path& a, const Path& b);

// Copies a regular file to a name that must not exist yet; the copy takes the source's permission
// bits, masked to PermissionBits.
// Where the file system can, the copy shares the source's blocks (a reflink, which costs no time
// and no space) but never its inode. A partly written copy is removed. False when the target
// exists or on any failure.
bool CopyFileNew(const Path& from, const Path& to);

// When the file was last modified, in nanoseconds since 1970, following links; -1 when it cannot be
// read.
int64_t ModifiedTimeOf(const Path& path);

// Sets when the file was last modified (and last read) to `nanoseconds` since 1970.
bool SetModifiedTime(const Path& path, int64_t nanoseconds);

// Creates an empty file; false when something exists at the path already or it cannot be made.
bool CreateNewFile(const Path& path);

}  // namespace launcher
