// A program of the build started by a test, with its output captured in a file.
#pragma once

#include <string>
#include <vector>

#include "platform/Files.h"

namespace launcher::test {

class ChildProcess {
public:
    // Starts the program `name` of the build folder, or the one at `name` when it is an absolute
    // path, with the arguments; stdout and stderr go to `output`.
    ChildProcess(const std::string& name, const std::vector<std::string>& arguments, const Path& output);
    ~ChildProcess();

    void Signal(int number);
    // Waits for the end: the exit status, or 128 + the signal that ended it.
    int Wait();

private:
    int pid_ = -1;
};

// The path of a program in the build folder.
Path BuildProgram(const std::string& name);

}  // namespace launcher::test
