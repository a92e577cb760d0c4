#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace launcher {

namespace {

// Where a PE header may start at most: real ones sit in the first kilobytes.
constexpr uint32_t MaxPeHeaderOffset = 1 << 20;

// Reads up to `size` bytes at `offset`; the count read, or -1 with errno set.
ssize_t ReadAt(int fd, char* bytes, size_t size, off_t offset) {
    ssize_t got;
    do {
        got = ::pread(fd, bytes, size, offset);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Waits for the child on a thread of its own so that it leaves no zombie. Waiting for this one
// process id leaves every other child to whoever started it, unlike ignoring SIGCHLD for the
// whole process; a double fork would have to run posix_spawn in the forked copy of a
// multi-threaded process, where only async-signal-safe calls are allowed.
void ReapWhenDone(pid_t pid) {
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the ended child stays a zombie until the launcher exits; it still runs.
    }
}

// A running process's parent and session, from /proc/<pid>/stat.
struct ProcessLinks {
    long parent = 0;
    long session = 0;
};

bool ReadProcessLinks(long pid, ProcessLinks& links) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[1024];
    ssize_t got;
    do {
        got = ::read(fd, buffer, sizeof buffer - 1);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0) return false;
    buffer[got] = '\0';
    // "pid (name) state parent group session ...": the name may hold anything, even ") ".
    const char* after = std::strrchr(buffer, ')');
    char state = 0;
    long group = 0;
    // A process that has ended but was not reaped yet ("Z") has gone all the same.
    return after && std::sscanf(after + 1, " %c %ld %ld %ld", &state, &links.parent, &group, &links.session) == 4 &&
           state != 'Z';
}

int CodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::vector<std::string> ProcessEnvironment() {
    std::vector<std::string> variables;
    for (char** variable = environ; variable && *variable; ++variable) {
        variables.emplace_back(*variable);
    }
    return variables;
}

int ReadProgramKind(const Path& program, ProgramKind& kind) {
    kind = ProgramKind::Other;
    const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return error;
    }
    char head[64] = {};
    const ssize_t got = S_ISREG(info.st_mode) ? ReadAt(fd, head, sizeof head, 0) : 0;
    int error = got < 0 ? errno : 0;
    const std::string_view bytes(head, got > 0 ? static_cast<size_t>(got) : 0);
    if (bytes.starts_with("\x7f" "ELF") || bytes.starts_with("#!")) {
        kind = ProgramKind::Native;
    } else if (bytes.starts_with("MZ") && bytes.size() == sizeof head) {
        // e_lfanew, little-endian, at 0x3C: where the PE signature stands.
        const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(head[i])); };
        const uint32_t offset = byte(0x3C) | byte(0x3D) << 8 | byte(0x3E) << 16 | byte(0x3F) << 24;
        char signature[4] = {};
        if (offset <= MaxPeHeaderOffset && ReadAt(fd, signature, 4, offset) == 4 &&
            std::string_view(signature, 4) == std::string_view("PE\0\0", 4)) {
            kind = ProgramKind::Windows;
        }
    }
    ::close(fd);
    return error;
}

void MakeOwnerExecutable(const Path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || (info.st_mode & S_IXUSR) != 0) return;
    // A failure shows up as the start's own "permission denied".
    ::chmod(path.c_str(), (info.st_mode & PermissionBits) | S_IXUSR);
}

Path FindProgram(const std::string& name) {
    const auto runnable = [](const Path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
               ::access(path.c_str(), X_OK) == 0;
    };
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return runnable(name) ? Path(name) : Path();
    const char* path = std::getenv("PATH");
    const std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string_view::npos) end = folders.size();
        // An empty element is the current folder, as for execvp.
        const std::string_view folder = folders.substr(start, end - start);
        const Path candidate = Path(folder.empty() ? "." : std::string(folder)) / name;
        if (runnable(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

long StartChild(const ChildOptions& options, int& error) {
    const auto pointers = [](const std::vector<std::string>& strings) {
        std::vector<char*> list;
        for (const std::string& text : strings) list.push_back(const_cast<char*>(text.c_str()));
        list.push_back(nullptr);
        return list;
    };
    error = EINVAL;
    if (options.arguments.empty()) return -1;
    const std::vector<char*> argv = pointers(options.arguments);
    const std::vector<char*> envp = pointers(options.environment);

    posix_spawn_file_actions_t actions;
    if ((error = ::posix_spawn_file_actions_init(&actions))) return -1;
    posix_spawnattr_t attributes;
    if ((error = ::posix_spawnattr_init(&attributes))) {
        ::posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    error = ::posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    if (!error && options.output >= 0) {
        error = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (!error) error = ::posix_spawn_file_actions_adddup2(&actions, options.output, 1);
        if (!error) error = ::posix_spawn_file_actions_adddup2(&actions, options.output, 2);
    }
    if (!error) error = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!error) error = ::posix_spawnattr_setsigdefault(&attributes, &all);
    if (!error) error = ::posix_spawnattr_setsigmask(&attributes, &none);
    // A session of its own: a Ctrl-C or a hang-up of the terminal the launcher ran from is not
    // the child's, and handlers or a mask the launcher set do not carry over.
    if (!error) {
        error = ::posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    }
    pid_t pid = -1;
    if (!error) {
        const bool searchPath = options.arguments[0].find('/') == std::string::npos;
        const auto spawn = searchPath ? ::posix_spawnp : ::posix_spawn;
        error = spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    }
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return error ? -1 : static_cast<long>(pid);
}

bool AwaitChild(long pid, int timeoutMs, int& code) {
    constexpr int PollMs = 20;
    for (int waited = 0;; waited += PollMs) {
        int status = 0;
        const pid_t ended = ::waitpid(static_cast<pid_t>(pid), &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (ended == static_cast<pid_t>(pid)) {
            code = CodeOf(status);
            return true;
        }
        if (ended < 0 && errno != EINTR) {
            // Not a child of ours (any more): nothing is left to wait for.
            code = -1;
            return true;
        }
        if (timeoutMs >= 0 && waited >= timeoutMs) return false;
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
    }
}

void ReapChildWhenDone(long pid) { ReapWhenDone(static_cast<pid_t>(pid)); }

void EndChildSession(long pid, int graceMs) {
    // The child leads its session and its process group: the group's id is its id.
    ::kill(-static_cast<pid_t>(pid), SIGTERM);
    int code = 0;
    if (!AwaitChild(pid, graceMs, code)) {
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
        AwaitChild(pid, -1, code);
    }
    // What the child left in its group goes too, whether the child went at once or not.
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
}

OutputPipe::OutputPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    read_ = ends[0];
    write_ = ends[1];
}

OutputPipe::~OutputPipe() {
    if (read_ >= 0) ::close(read_);
    CloseWriteEnd();
}

void OutputPipe::CloseWriteEnd() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
}

long OutputPipe::Read(char* buffer, size_t size, int timeoutMs) {
    if (read_ < 0) return 0;
    pollfd ready{read_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, timeoutMs);
    if (polled == 0 || (polled < 0 && errno == EINTR)) return -1;
    if (polled < 0) return 0;
    ssize_t got;
    do {
        got = ::read(read_, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? 0 : static_cast<long>(got);
}

bool StartDetached(const Path& program, const std::vector<std::string>& arguments,
                   const Path& folder) {
    ChildOptions options{.arguments = {program.string()}, .environment = ProcessEnvironment(), .folder = folder};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    int error = 0;
    const long pid = StartChild(options, error);
    if (pid < 0) return false;
    ReapWhenDone(static_cast<pid_t>(pid));
    return true;
}

std::string ReplaceProcess(const Path& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(name.c_str(), argv.data());
    return std::strerror(errno);
}

long OwnProcessId() { return static_cast<long>(::getpid()); }

bool ProcessStartedBy(long pid, long leader) {
    // A parent chain is short; the bound stops a loop should /proc change under the walk.
    constexpr int MaxGenerations = 64;
    for (int generation = 0; generation < MaxGenerations && pid > 1; ++generation) {
        if (pid == leader) return true;
        ProcessLinks links;
        if (!ReadProcessLinks(pid, links)) return false;
        if (links.session == leader) return true;
        pid = links.parent;
    }
    return false;
}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

std::string ReadMachineIdFile(const Path& file) {
    constexpr size_t MaxLength = 63;
    std::string text;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[MaxLength + 2];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return {};
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > MaxLength + 1) break;
    }
    ::close(fd);
    text = text.substr(0, text.find('\0'));
    if (text.ends_with('\n')) text.pop_back();
    if (text.size() > MaxLength) return {};
    return text;
}

std::string MachineIdentifier() {
    // An image leaves /etc/machine-id empty until its first boot; the D-Bus copy may hold one.
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string identifier = ReadMachineIdFile(file);
        if (!identifier.empty()) return identifier;
    }
    return {};
}

}  // namespace launcher
