/*
 * Starts a program with posix_spawn and collects its end with waitpid. The constructor builds the
 * argument and environment arrays, sends the output to a file and keeps the process id; Wait polls
 * for the end and stores the result, and the destructor kills and collects a child that no Wait
 * has collected. A negative status_ means "not collected yet", and both Signal and the destructor
 * check it before they send a signal.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace launcher::test {

namespace {

// The name of a variable "NAME=value", its "=" included.
std::string_view NameOf(std::string_view variable) { return variable.substr(0, variable.find('=') + 1); }

// The sanitizers' options reach every child, a clean environment's too: a program of a sanitizer
// build reads its suppressions from them.
bool IsSanitizerOption(std::string_view variable) {
    // Only the name is tested, so "ASAN_OPTIONS=detect_leaks=0" is cut to "ASAN_OPTIONS=" and
    // matches, whatever its value contains.
    const std::string_view name = NameOf(variable);
    return name.ends_with("SAN_OPTIONS=");
}

// The given variables come first, then the inherited ones whose names were not given. With
// "PATH=/x" given, the inherited PATH is left out, so the child doesn't see two entries of that
// name.
std::vector<std::string> EnvironmentFor(const ChildOptions& options) {
    std::vector<std::string> environment = options.environment;
    if (options.cleanEnvironment) {
        for (char** variable = environ; *variable; ++variable) {
            if (IsSanitizerOption(*variable)) environment.emplace_back(*variable);
        }
        return environment;
    }
    for (char** variable = environ; *variable; ++variable) {
        bool replaced = false;
        for (const std::string& given : options.environment) {
            replaced = replaced || NameOf(*variable) == NameOf(given);
        }
        if (!replaced) environment.emplace_back(*variable);
    }
    return environment;
}

// The pointers lead into the strings of `words`, which must therefore outlive the result and stay
// unchanged while it is used. The closing null marks the end of the array, as posix_spawn requires
// for both arguments and environment.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Path BuildProgram(const std::string& name) { return Path(ZE_BINARY_DIR) / name; }

ChildProcess::ChildProcess(const std::string& name, const std::vector<std::string>& arguments,
                           const Path& output, const ChildOptions& options) {
    // Decides between posix_spawn, which takes the path as it is, and posix_spawnp, which searches
    // PATH. A program in the build folder wins over one of the same name on PATH.
    const bool local = name.starts_with('/') || PathExists(BuildProgram(name));
    const std::string program = name.starts_with('/') || !local ? name : BuildProgram(name).string();
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = EnvironmentFor(options);
    const std::vector<char*> argv = Pointers(words);
    const std::vector<char*> envp = Pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int mode = O_WRONLY | O_CREAT | (options.appendOutput ? O_APPEND : O_TRUNC);
    // File actions run in the order they were added: descriptor 1 must be open before 2 is made a
    // copy of it. As copies they share one file offset, so stdout and stderr don't overwrite each
    // other.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), mode, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (options.descriptor3 >= 0) posix_spawn_file_actions_adddup2(&actions, options.descriptor3, 3);
    const int error = local ? posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data())
                            : posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of -1.
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program);
    }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    // Leaves the source without a child, so its destructor doesn't kill the one that moved.
    other.pid_ = -1;
}

ChildProcess::~ChildProcess() {
    // Once a child is collected, the system may give its process id to another process, so it must
    // not be signalled again.
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

void ChildProcess::Signal(int number) {
    if (status_ < 0) ::kill(pid_, number);
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
    // A child can be collected only once; later calls get the stored status.
    if (status_ >= 0 || pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A child ended by SIGKILL, signal 9, gives 137. Both forms are 0 or more, which is
            // what marks the child as collected.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (done < 0 && errno != EINTR) return -1;
        // Checked after waitpid, so even a limit of 0 notices a child that has already ended.
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace launcher::test
