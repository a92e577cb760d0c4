// Launchers in child processes for the single-instance tests: one that holds what it claimed for
// as long as a test needs it, and later starts that ask it to raise its window.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>

#include "platform/Instance.h"

namespace launcher {

// How test failures show a claim.
inline void PrintTo(InstanceClaim claim, std::ostream* out) {
    *out << (claim == InstanceClaim::First ? "First" : claim == InstanceClaim::Running ? "Running" : "Unlockable");
}

}  // namespace launcher

namespace launcher::test {

// What holds the lock in a HeldClaim: a launcher window, one whose window was closed (it answers
// every raise request that it is closing), or an updater without a window, which never listens.
enum class Holder { Window, ClosingWindow, Updater };

// Claims `name` in a child process that keeps the lock, and listens for raise requests when it
// was first and is a window, until this object goes out of scope.
class HeldClaim {
public:
    HeldClaim(const std::string& name, const Path& stateFolder, Holder holder = Holder::Window);
    ~HeldClaim();
    HeldClaim(const HeldClaim&) = delete;
    HeldClaim& operator=(const HeldClaim&) = delete;

    InstanceClaim claim() const { return claim_; }
    // Waits up to a minute for a raise request to reach the child; false when none came.
    bool AwaitRaise();

private:
    pid_t pid_ = -1;
    int report_ = -1;   // the claim as one byte, then one byte per raise request
    int release_ = -1;  // closing it lets the child end
    InstanceClaim claim_ = InstanceClaim::Unlockable;
};

// What a later start in a child process claims; one that finds the lock taken asks the launcher
// that holds it to raise its window before it ends, as the launcher does.
InstanceClaim StartInChild(const std::string& name, const Path& stateFolder);

}  // namespace launcher::test
