#include "platform/Desktop.h"

#include "platform/Process.h"

namespace launcher {

long StartDesktopOpen(const std::string& argument) {
    const ChildOptions options{
        .arguments = {"xdg-open", argument}, .environment = ProcessEnvironment(), .folder = "/"};
    int error = 0;
    return StartChild(options, error);
}

int AwaitDesktopOpen(long pid, int timeoutMs) {
    if (pid < 0) return 0;
    int code = 0;
    if (!AwaitChild(pid, timeoutMs, code)) {
        ReapChildWhenDone(pid);
        return 0;
    }
    // -1: reaped by someone else, nothing is known of how it went.
    return code < 0 ? 0 : code;
}

}  // namespace launcher
