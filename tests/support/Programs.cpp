/*
 * Makes the executables that launch tests need, either as a few hand-written header bytes or by
 * running a cross compiler and waiting for it.
 */
#include "support/Programs.h"

#include <cstdlib>

#include "platform/Process.h"

namespace launcher::test {

std::string WindowsProgramHeader(const std::string& rest) {
    std::string header(64, '\0');
    header[0] = 'M';
    header[1] = 'Z';
    header[0x3C] = 64;  // e_lfanew: the PE signature follows the DOS header
    // The explicit length of 4 keeps the two zero bytes, where a plain C string would end at the
    // first.
    return header + std::string("PE\0\0", 4) + rest;
}

bool BuildSampleClient(const Path& exe) {
    const Path compiler = FindProgram("x86_64-w64-mingw32-gcc");
    if (compiler.empty()) return false;
    const Path source = Path(ZE_SOURCE_DIR) / "tools" / "sample-client" / "main.c";
    int error = 0;
    const long pid = StartChild({.arguments = {compiler.string(), "-O2", "-o", exe.string(), source.string(),
                                               "-mconsole", "-lgdi32"},
                                 .environment = ProcessEnvironment(),
                                 .folder = exe.parent_path()},
                                error);
    int code = -1;
    // Without a started child there is nothing to wait for, and only exit code 0 counts as built.
    return pid > 0 && AwaitChild(pid, -1, code) && code == 0;
}

}  // namespace launcher::test
