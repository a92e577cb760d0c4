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
#include <system_error>
#include <thread>

#include "platform/Environment.h"
#include "platform/Files.h"

namespace launcher {

namespace {

// What a later start sends; anything else on the socket is ignored.
constexpr char RaiseRequest[] = "raise\n";

// Held until the process ends; closed on exec so that no started program keeps the lock.
int LockFd = -1;
int ListenFd = -1;

// The per-user runtime folder, else a folder of our own under the temporary folder that nobody
// else can use; empty when neither is safe.
Path InstanceFolder() {
    if (auto runtime = GetEnvironment("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && (*runtime)[0] == '/') {
        struct stat info {};
        if (::stat(runtime->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return Path(*runtime);
    }
    std::error_code error;
    const Path temp = std::filesystem::temp_directory_path(error);
    if (error) return {};
    const Path folder = temp / ("ze-launcher-" + std::to_string(::getuid()));
    ::mkdir(folder.c_str(), 0700);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        return {};
    }
    return folder;
}

bool SocketAddress(const Path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

void Listen(const Path& path) {
    sockaddr_un address;
    if (!SocketAddress(path, address)) return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // Whatever is left at the path belongs to a launcher that no longer holds the lock.
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return;
    }
    ListenFd = fd;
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

bool SendRaiseRequest(const Path& path) {
    sockaddr_un address;
    if (!SocketAddress(path, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // Non-blocking, so a full queue of a launcher that is still starting gives EAGAIN and a
    // retry instead of a wait without end.
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (sent) {
        sent = ::send(fd, RaiseRequest, sizeof RaiseRequest - 1, MSG_NOSIGNAL) ==
               static_cast<ssize_t>(sizeof RaiseRequest - 1);
    }
    ::close(fd);
    return sent;
}

}  // namespace

bool ClaimInstance(const std::string& name) {
    const Path folder = InstanceFolder();
    if (folder.empty()) return true;
    const Path lockPath = folder / (name + ".lock");
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        return !taken;
    }
    LockFd = fd;
    Listen(folder / (name + ".sock"));
    return true;
}

void AskRunningInstanceToRaise(const std::string& name) {
    const Path folder = InstanceFolder();
    if (folder.empty()) return;
    const Path path = folder / (name + ".sock");
    // The running launcher makes its socket right after it took the lock; give it that moment.
    const int64_t deadline = MonotonicMilliseconds() + 3000;
    while (!SendRaiseRequest(path) && MonotonicMilliseconds() < deadline) {
        ::usleep(50 * 1000);
    }
}

void ListenForRaiseRequests(std::function<void()> raise) {
    if (ListenFd < 0) return;
    try {
        std::thread([raise = std::move(raise)] {
            for (;;) {
                const int client = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    // Out of descriptors or memory for a moment: try again a little later.
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                        ::usleep(100 * 1000);
                        continue;
                    }
                    return;
                }
                const bool asked = ReadRaiseRequest(client);
                ::close(client);
                if (asked) raise();
            }
        }).detach();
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
