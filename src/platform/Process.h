// Starting the game client as an independent process with a chosen environment, and reading the
// machine's identifier.
#pragma once

#include <string>
#include <vector>

#include "platform/Files.h"

namespace launcher {

// The running process's own environment as "name=value" byte strings, in their order.
std::vector<std::string> ProcessEnvironment();

// How a start went.
struct ProgramStart {
    bool started = false;
    std::string runner;         // the runner a Windows program ran through; empty when run directly
    bool runnerFailed = false;  // the runner, not the program, could not be started
    std::string reason;         // the system's text for the failure; empty after a start
};

// Starts `program` without arguments, from `folder`, with exactly `environment`, and never waits
// for it. By the file's first bytes: a native program (ELF, or a script with a "#!" line) runs
// directly and is made executable for its owner first, since downloads carry no permission bits;
// a Windows program ("MZ") runs as `runner program`, the runner searched on PATH when its name
// has no "/"; anything else is refused as not executable. The child gets a session of its own,
// default signal handling and no descriptors of the launcher but 0 to 2 (so the single-instance
// lock never outlives the launcher through it); a detached thread reaps it when it ends.
ProgramStart StartProgram(const Path& program, const std::string& runner,
                          const std::vector<std::string>& environment, const Path& folder);

// Starts `program` (searched on PATH when the name has no "/") with `arguments` from `folder`
// with the launcher's own environment, in the same way as a game: a session of its own, no
// descriptors of the launcher but 0 to 2, never waited for. False when it could not be started.
bool StartDetached(const Path& program, const std::vector<std::string>& arguments,
                   const Path& folder);

// Runs `program` with `arguments` in place of this process (same id, same environment); returns
// only when it could not, with the system's text for the failure.
std::string ReplaceProcess(const Path& program, const std::vector<std::string>& arguments);

// This process's id.
long OwnProcessId();

// Makes a write to a pipe or socket whose reader is gone fail with EPIPE instead of ending the
// process: an X server, a peer or a terminal may go away at any moment. Programs started later
// get the default back.
void IgnoreBrokenPipes();

// The machine's identifier as stored in one file: the text up to its first NUL without the one
// line feed that ends it. Empty when the file cannot be read, holds nothing, or holds more than
// 63 bytes (longer than any machine identifier).
std::string ReadMachineIdFile(const Path& file);

// The identifier from /etc/machine-id, else /var/lib/dbus/machine-id; empty when neither gives one.
std::string MachineIdentifier();

}  // namespace launcher
