/*
 * Forks children that claim the instance lock, so that claims compete between real processes.
 * HeldClaim talks to its child over two pipes, one bringing bytes back and one whose closing ends
 * the child, while StartInChild needs a single answer and takes it from the exit status.
 */
#include "support/InstanceChildren.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace launcher::test {

namespace {

constexpr char Raised = 'r';

}  // namespace

HeldClaim::HeldClaim(const std::string& name, const Path& stateFolder, Holder holder) {
    int report[2];
    int release[2];
    if (::pipe(report) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    // The child must drop its copy of the release pipe's write end, or its read below would never
    // see the end of the pipe.
    if (pid_ == 0) {
        ::close(report[0]);
        ::close(release[1]);
        const bool closing = holder == Holder::ClosingWindow;
        const InstanceLock lock(name, stateFolder);
        const char claim = static_cast<char>(lock.Claim());
        // An updater makes no socket.
        std::optional<RaiseSocket> socket;
        if (holder != Holder::Updater) socket.emplace(lock);
        if (socket) {
            const int out = report[1];
            // The byte is written before the answer is given, so AwaitRaise also notices requests
            // that a closing window turns down.
            socket->Serve([out, closing] {
                (void)::write(out, &Raised, 1);
                return !closing;
            });
        }
        (void)::write(report[1], &claim, 1);
        // Nothing is ever sent here: the read returns when the parent closes its end, or dies. The
        // lock and the socket live until then.
        char byte;
        (void)::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(release[0]);
    report_ = report[0];
    release_ = release[1];
    char claim = -1;
    // The parent has closed its write end, so a child that dies early gives an end of file here
    // instead of a hang.
    if (pid_ > 0 && ::read(report_, &claim, 1) == 1) {
        claim_ = static_cast<InstanceClaim>(claim);
    } else {
        ADD_FAILURE() << "the holding start never reported its claim";
    }
}

HeldClaim::~HeldClaim() {
    // Closing comes before the wait, which would otherwise never return.
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    if (report_ >= 0) ::close(report_);
}

bool HeldClaim::AwaitRaise() {
    pollfd wait{report_, POLLIN, 0};
    char byte = 0;
    // The pipe keeps bytes, so a request that came before this call counts too; each call consumes
    // one.
    return ::poll(&wait, 1, 60000) == 1 && ::read(report_, &byte, 1) == 1 && byte == Raised;
}

InstanceClaim StartInChild(const std::string& name, const Path& stateFolder) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const InstanceLock lock(name, stateFolder);
        const InstanceClaim claim = lock.Claim();
        if (claim == InstanceClaim::Running) lock.AskHolderToRaise();
        ::_exit(static_cast<int>(claim));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no meaningful exit status, so the test is failed here.
    if (!WIFEXITED(status)) ADD_FAILURE() << "the later start did not end by itself";
    return static_cast<InstanceClaim>(WEXITSTATUS(status));
}

}  // namespace launcher::test
