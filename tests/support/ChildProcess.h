// A program started by a test, with its output captured in a file, an environment of the test's
// choosing and a limit on how long the test waits for it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace launcher::test {

struct ChildOptions {
    // Variables "NAME=value" set over the test's own environment, each replacing one of its name.
    std::vector<std::string> environment = {};
    bool cleanEnvironment = false;  // the child gets `environment` alone (and the sanitizers' options)
    bool appendOutput = false;      // add to the output file instead of starting it afresh
    int descriptor3 = -1;           // handed to the child as its descriptor 3 when not -1
};

// How long a test waits for a child by default: generous, since sanitizer builds and a busy
// machine are slow. Nothing measures speed with it.
inline constexpr std::chrono::seconds ChildTimeLimit{90};

class ChildProcess {
public:
    // Starts `name`: a program of the build folder, the one at `name` when it is an absolute path,
    // or else one found on PATH, with the arguments; stdout and stderr go to `output`. Throws when
    // it cannot be started.
    ChildProcess(const std::string& name, const std::vector<std::string>& arguments, const Path& output,
                 const ChildOptions& options = {});
    // Kills a child that is still running and waits for it.
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess& operator=(ChildProcess&&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int number);
    // Waits for the end: the exit status, or 128 + the signal that ended it; -1 when it had not
    // ended within `limit`, in which case it is still running.
    int Wait(std::chrono::milliseconds limit = ChildTimeLimit);

private:
    pid_t pid_ = -1;
    int status_ = -1;  // kept once waited for
};

// The path of a program in the build folder.
Path BuildProgram(const std::string& name);

}  // namespace launcher::test
