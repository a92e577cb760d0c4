#include "support/SyncRecorder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <system_error>

namespace launcher::test {

namespace {

std::mutex Lock;
bool Recording = false;  // guarded by Lock, like Flushes
std::vector<Path> Flushes;

}  // namespace

SyncRecorder::SyncRecorder() {
    std::lock_guard guard(Lock);
    Recording = true;
    Flushes.clear();
}

SyncRecorder::~SyncRecorder() {
    std::lock_guard guard(Lock);
    Recording = false;
    Flushes.clear();
}

std::vector<Path> SyncRecorder::Flushed() const {
    std::lock_guard guard(Lock);
    return Flushes;
}

}  // namespace launcher::test

// Takes the place of the C library's fsync for the whole test program: notes what the descriptor
// names, then flushes through the library's own function.
extern "C" int fsync(int fd) {
    using namespace launcher::test;
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    {
        std::lock_guard guard(Lock);
        if (Recording) {
            std::error_code error;
            const launcher::Path link = "/proc/self/fd/" + std::to_string(fd);
            Flushes.push_back(std::filesystem::read_symlink(link, error));
        }
    }
    return real(fd);
}
