#include "platform/Instance.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/Environment.h"
#include "platform/Files.h"

namespace launcher {

namespace {

// What a later start sends; anything else on the socket is ignored. The answer is one byte.
constexpr char RaiseRequest[] = "raise\n";
constexpr char AnswerRaised = 'r';
constexpr char AnswerClosing = 'c';

// Permission bits of anybody but the owner: all of them, and those to write.
constexpr mode_t OthersMayEnter = S_IRWXG | S_IRWXO;
constexpr mode_t OthersMayWrite = S_IWGRP | S_IWOTH;

// Opens `folder` when it is a real folder (not a link) of this user; -1 otherwise.
int OpenOwnFolder(const Path& folder, struct stat& info) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The runtime folder, opened, when nobody but this user may use it at all.
int OpenRuntimeFolder(const Path& folder) {
    struct stat info {};
    const int fd = OpenOwnFolder(folder, info);
    if (fd >= 0 && (info.st_mode & OthersMayEnter) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The game folder's state folder, opened, made with mode 0700 when missing. Others must not be
// able to put a lock file of their own in it, so their write permission goes.
int OpenStateFolder(const Path& folder) {
    // Anything already there is checked below.
    ::mkdir(folder.c_str(), 0700);
    struct stat info {};
    const int fd = OpenOwnFolder(folder, info);
    if (fd >= 0 && (info.st_mode & OthersMayWrite) != 0 &&
        ::fchmod(fd, info.st_mode & 07777 & ~OthersMayWrite) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

enum class LockResult { Held, Taken, Failed };

// Opens and locks `file` in the folder `folderFd`, giving the held lock in `lockFd`; a link,
// another user's file or anything but a plain file there fails. Closed on exec, so that no
// started program keeps the lock.
LockResult TakeLock(int folderFd, const std::string& file, int& lockFd) {
    const int fd = ::openat(folderFd, file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return LockResult::Failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return LockResult::Failed;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        return taken ? LockResult::Taken : LockResult::Failed;
    }
    lockFd = fd;
    return LockResult::Held;
}

// The address of `file` in the folder `place`, open as `placeFd`: its path when that fits, else the
// same file reached through the open folder.
bool SocketAddress(const Path& place, int placeFd, const std::string& file, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::string text = (place / file).native();
    if (text.size() >= sizeof address.sun_path) {
        text = "/proc/self/fd/" + std::to_string(placeFd) + "/" + file;
    }
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// The socket listening on `file` in `placeFd`; -1 when it cannot listen there.
int ListenIn(const Path& place, int placeFd, const std::string& file) {
    sockaddr_un address;
    if (!SocketAddress(place, placeFd, file, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Whatever is left at the path belongs to a launcher that no longer holds the lock.
    ::unlinkat(placeFd, file.c_str(), 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The runtime folder when it is private, as a place for the socket; -1 otherwise.
int OpenPrivateRuntimeFolder(Path& folder) {
    const std::optional<std::string> runtime = GetEnvironment("XDG_RUNTIME_DIR");
    // A relative runtime folder is none.
    if (!runtime || !runtime->starts_with('/')) return -1;
    folder = *runtime;
    return OpenRuntimeFolder(folder);
}

// The socket listening on `file` in the private runtime folder, else in the state folder `place`
// (open as `placeFd`), whose file system may hold no sockets; -1 when neither can.
int Listen(const std::string& file, const Path& place, int placeFd) {
    Path runtime;
    const int runtimeFd = OpenPrivateRuntimeFolder(runtime);
    const int fd = runtimeFd >= 0 ? ListenIn(runtime, runtimeFd, file) : -1;
    if (runtimeFd >= 0) ::close(runtimeFd);
    return fd >= 0 ? fd : ListenIn(place, placeFd, file);
}

// One request from one connection: read what it sends, waiting a moment at most.
bool ReadRaiseRequest(int fd) {
    char buffer[sizeof RaiseRequest] = {};
    size_t got = 0;
    while (got < sizeof RaiseRequest - 1) {
        pollfd waitFor{fd, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t count = ::read(fd, buffer + got, sizeof RaiseRequest - 1 - got);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        got += static_cast<size_t>(count);
    }
    return std::memcmp(buffer, RaiseRequest, sizeof RaiseRequest - 1) == 0;
}

// The socket to read the answer from once the request went out to `file` in `placeFd`; -1 when it
// did not.
int SendRaiseRequest(const Path& place, int placeFd, const std::string& file) {
    sockaddr_un address;
    if (!SocketAddress(place, placeFd, file, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // Non-blocking, so a full queue of a launcher that is still starting gives EAGAIN and a
    // retry instead of a wait without end.
    const bool sent =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, RaiseRequest, sizeof RaiseRequest - 1, MSG_NOSIGNAL) ==
            static_cast<ssize_t>(sizeof RaiseRequest - 1);
    if (!sent) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The answer to a request sent on `fd`, waiting a moment at most; closes `fd`.
RaiseAnswer ReadAnswer(int fd) {
    char answer = AnswerRaised;
    for (;;) {
        pollfd waitFor{fd, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, 2000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 1) {
            if (::read(fd, &answer, 1) != 1) answer = AnswerRaised;
        }
        break;
    }
    ::close(fd);
    return answer == AnswerClosing ? RaiseAnswer::Closing : RaiseAnswer::Raised;
}

}  // namespace

InstanceLock::InstanceLock(std::string name, Path stateFolder)
    : name_(std::move(name)), place_(std::move(stateFolder)) {
    Take();
}

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::Take() {
    const int folderFd = OpenStateFolder(place_);
    if (folderFd < 0) {
        claim_ = InstanceClaim::Unlockable;
        return;
    }
    switch (TakeLock(folderFd, name_ + ".lock", lockFd_)) {
        case LockResult::Held:
            claim_ = InstanceClaim::First;
            break;
        case LockResult::Taken:
            claim_ = InstanceClaim::Running;
            break;
        case LockResult::Failed:
            ::close(folderFd);
            claim_ = InstanceClaim::Unlockable;
            return;
    }
    placeFd_ = folderFd;
}

void InstanceLock::Release() {
    if (lockFd_ >= 0) ::close(lockFd_);
    if (placeFd_ >= 0) ::close(placeFd_);
    lockFd_ = placeFd_ = -1;
    claim_ = InstanceClaim::Unlockable;
}

InstanceClaim InstanceLock::Await(int timeoutMs) {
    const int64_t deadline = MonotonicMilliseconds() + timeoutMs;
    for (;;) {
        // Each try starts from nothing: the folder is opened and checked again.
        Release();
        Take();
        if (claim_ != InstanceClaim::Running || MonotonicMilliseconds() >= deadline) return claim_;
        ::usleep(20 * 1000);
    }
}

RaiseAnswer InstanceLock::AskHolderToRaise() const {
    if (placeFd_ < 0) return RaiseAnswer::Raised;
    const std::string file = name_ + ".sock";
    // The running launcher listens in its private runtime folder, or in the state folder when it
    // has none: started with another environment, it may have chosen the other one.
    Path runtime;
    const int runtimeFd = OpenPrivateRuntimeFolder(runtime);
    // It makes its socket right after it took the lock; give it that moment.
    const int64_t deadline = MonotonicMilliseconds() + 3000;
    for (;;) {
        int fd = runtimeFd >= 0 ? SendRaiseRequest(runtime, runtimeFd, file) : -1;
        if (fd < 0) fd = SendRaiseRequest(place_, placeFd_, file);
        if (fd >= 0 || MonotonicMilliseconds() >= deadline) {
            if (runtimeFd >= 0) ::close(runtimeFd);
            return fd >= 0 ? ReadAnswer(fd) : RaiseAnswer::NoWindow;
        }
        ::usleep(50 * 1000);
    }
}

RaiseSocket::RaiseSocket(const InstanceLock& lock) {
    if (lock.claim_ == InstanceClaim::First) fd_ = Listen(lock.name_ + ".sock", lock.place_, lock.placeFd_);
}

RaiseSocket::~RaiseSocket() {
    if (fd_ < 0) return;
    // A listening socket that is shut down makes the accept of its thread fail, which ends it.
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
}

void RaiseSocket::Serve(std::function<bool()> raise) {
    if (fd_ < 0) return;
    try {
        thread_ = std::thread([fd = fd_, raise = std::move(raise)] {
            for (;;) {
                const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    // Out of descriptors or memory for a moment: try again a little later.
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                        ::usleep(100 * 1000);
                        continue;
                    }
                    return;
                }
                if (ReadRaiseRequest(client)) {
                    const char answer = raise() ? AnswerRaised : AnswerClosing;
                    (void)::send(client, &answer, 1, MSG_NOSIGNAL);
                }
                ::close(client);
            }
        });
    } catch (const std::system_error&) {
        // Without the thread a later start still exits; only the raise is lost.
    }
}

void WaitForProcessExit(int pid, int timeoutMs) {
    if (pid <= 0) return;
    const int64_t deadline = MonotonicMilliseconds() + timeoutMs;
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        // A process descriptor becomes readable when the process ends, child or not.
        for (;;) {
            const int64_t left = deadline - MonotonicMilliseconds();
            if (left <= 0) break;
            pollfd waitFor{static_cast<int>(fd), POLLIN, 0};
            const int ready = ::poll(&waitFor, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) continue;
            break;
        }
        ::close(static_cast<int>(fd));
        return;
    }
    if (errno == ESRCH) return;
    // Kernels before 5.3 have no process descriptors: look for the process now and then.
    while (MonotonicMilliseconds() < deadline) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return;
        ::usleep(50 * 1000);
    }
}

}  // namespace launcher
