// ze-launcher: the launcher window players start from their game folder.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/Startup.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int code = launcher::RunLauncher(arguments);
    // Background tasks are never joined: the process ends without running the destructors of
    // the state they may still be reading.
    std::fflush(nullptr);
    std::quick_exit(code);
}
