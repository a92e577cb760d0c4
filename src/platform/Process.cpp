#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace launcher {

namespace {

enum class ProgramKind { Native, Windows, Other };

std::string ErrorText(int error) { return std::generic_category().message(error); }

// Reads the file's first bytes; the error number when it cannot be opened or read.
int ReadHead(const Path& path, std::string& head) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char bytes[4];
    ssize_t got;
    do {
        got = ::read(fd, bytes, sizeof bytes);
    } while (got < 0 && errno == EINTR);
    const int error = got < 0 ? errno : 0;
    ::close(fd);
    if (got > 0) head.assign(bytes, static_cast<size_t>(got));
    return error;
}

ProgramKind KindOf(std::string_view head) {
    if (head.starts_with("\x7f" "ELF") || head.starts_with("#!")) return ProgramKind::Native;
    if (head.starts_with("MZ")) return ProgramKind::Windows;
    return ProgramKind::Other;
}

void MakeOwnerExecutable(const Path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || (info.st_mode & S_IXUSR) != 0) return;
    // A failure shows up as the start's own "permission denied".
    ::chmod(path.c_str(), (info.st_mode & PermissionBits) | S_IXUSR);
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
        // Without a thread the ended game stays a zombie until the launcher exits; it still runs.
    }
}

// Creates the process; 0 or the error number.
int Spawn(const std::vector<std::string>& arguments, bool searchPath,
          const std::vector<std::string>& environment, const Path& folder) {
    const auto pointers = [](const std::vector<std::string>& strings) {
        std::vector<char*> list;
        for (const std::string& text : strings) list.push_back(const_cast<char*>(text.c_str()));
        list.push_back(nullptr);
        return list;
    };
    const std::vector<char*> argv = pointers(arguments);
    const std::vector<char*> envp = pointers(environment);

    posix_spawn_file_actions_t actions;
    if (int error = ::posix_spawn_file_actions_init(&actions)) return error;
    posix_spawnattr_t attributes;
    if (int error = ::posix_spawnattr_init(&attributes)) {
        ::posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    int error = ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (!error) error = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!error) error = ::posix_spawnattr_setsigdefault(&attributes, &all);
    if (!error) error = ::posix_spawnattr_setsigmask(&attributes, &none);
    // A session of its own: a Ctrl-C or a hang-up of the terminal the launcher ran from is not
    // the game's, and handlers or a mask the launcher set do not carry over.
    if (!error) {
        error = ::posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    }
    pid_t pid = 0;
    if (!error) {
        const auto spawn = searchPath ? ::posix_spawnp : ::posix_spawn;
        error = spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    }
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (!error) ReapWhenDone(pid);
    return error;
}

}  // namespace

std::vector<std::string> ProcessEnvironment() {
    std::vector<std::string> variables;
    for (char** variable = environ; variable && *variable; ++variable) {
        variables.emplace_back(*variable);
    }
    return variables;
}

ProgramStart StartProgram(const Path& program, const std::string& runner,
                          const std::vector<std::string>& environment, const Path& folder) {
    ProgramStart start;
    // The child changes folder before it runs the program, so a relative path would move with it.
    std::error_code ignored;
    const Path absolute =
        program.is_absolute() ? program : std::filesystem::absolute(program, ignored);
    std::string head;
    if (const int error = ReadHead(absolute, head)) {
        start.reason = ErrorText(error);
        return start;
    }
    int error = 0;
    switch (KindOf(head)) {
    case ProgramKind::Native:
        MakeOwnerExecutable(absolute);
        error = Spawn({absolute.string()}, false, environment, folder);
        break;
    case ProgramKind::Windows:
        start.runner = runner;
        error = Spawn({runner, absolute.string()}, runner.find('/') == std::string::npos,
                      environment, folder);
        start.runnerFailed = error != 0;
        break;
    case ProgramKind::Other:
        error = ENOEXEC;
        break;
    }
    start.started = error == 0;
    if (error) start.reason = ErrorText(error);
    return start;
}

bool StartDetached(const Path& program, const std::vector<std::string>& arguments,
                   const Path& folder) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Spawn(argv, !program.has_parent_path(), ProcessEnvironment(), folder) == 0;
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
