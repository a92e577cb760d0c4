// Starting programs as independent processes with a chosen environment and output, waiting for
// them, and reading the machine's identifier.
#pragma once

#include <string>
#include <vector>

#include "platform/Files.h"

namespace launcher {

// The running process's own environment as "name=value" byte strings, in their order.
std::vector<std::string> ProcessEnvironment();

// What a program file is by its contents, never by its name: a native program (ELF, or a script
// with a "#!" line), a Windows program (an "MZ" header whose e_lfanew field leads to the "PE\0\0"
// signature), or anything else.
enum class ProgramKind { Native, Windows, Other };

// Reads enough of `program` to tell its kind; 0, or the error number when it cannot be read.
int ReadProgramKind(const Path& program, ProgramKind& kind);

// Makes `program` executable for its owner when it is not: downloads carry no permission bits.
void MakeOwnerExecutable(const Path& program);

// The executable file `name` names: itself when it holds a "/", else the first executable regular
// file of that name in the folders of PATH. Empty when there is none.
Path FindProgram(const std::string& name);

// How a child is started: `arguments` start with the program (searched on PATH when it holds no
// "/"); it gets exactly `environment`, runs from `folder`, reads nothing (standard input is
// /dev/null) and writes its standard output and error to `output` (-1: the launcher's own).
struct ChildOptions {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    Path folder;
    int output = -1;
};

// Starts a child that the caller waits for with AwaitChild. It gets a session of its own (so
// EndChildSession reaches what it starts in turn), default signal handling and no descriptors of
// the launcher but 0 to 2 (so the single-instance lock never outlives the launcher through it).
// Its process id, or -1 with the error number in `error`.
long StartChild(const ChildOptions& options, int& error);

// Waits at most `timeoutMs` (-1: as long as it takes) for the child to end. True once it ended,
// with its exit code in `code` (128 + the signal's number when a signal ended it); the child is
// reaped then and its id may not be used again.
bool AwaitChild(long pid, int timeoutMs, int& code);

// Reaps the child once it ends, on a thread of its own; the caller waits for it no more.
void ReapChildWhenDone(long pid);

// Asks every process of the child's session to end (SIGTERM), then, after `graceMs`, forces the
// ones left (SIGKILL), and reaps the child.
void EndChildSession(long pid, int graceMs);

// The read end of a pipe whose write end children get as their standard output and error.
class OutputPipe {
public:
    OutputPipe();
    ~OutputPipe();
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    bool IsOpen() const { return read_ >= 0 && write_ >= 0; }
    int WriteEnd() const { return write_; }
    // Closes the launcher's copy of the write end once the children hold theirs, so that the
    // pipe ends when the last of them has gone.
    void CloseWriteEnd();
    // Waits at most `timeoutMs` for output: the bytes read; 0 once every writer has gone (or the
    // pipe failed); -1 when nothing came in time.
    long Read(char* buffer, size_t size, int timeoutMs);

private:
    int read_ = -1;
    int write_ = -1;
};

// Starts `program` (searched on PATH when the name has no "/") with `arguments` from `folder`
// with the launcher's own environment, as StartChild does, and never waits for it: a detached
// thread reaps it. False when it could not be started.
bool StartDetached(const Path& program, const std::vector<std::string>& arguments,
                   const Path& folder);

// Runs `program` with `arguments` in place of this process (same id, same environment); returns
// only when it could not, with the system's text for the failure.
std::string ReplaceProcess(const Path& program, const std::vector<std::string>& arguments);

// This process's id.
long OwnProcessId();

// True when process `pid` is `leader`, one it started, or one they started in turn, also after
// its parent has ended; that is, when it descends from `leader` or belongs to the session that
// `leader` leads (as a child of StartChild does: Wine starts each Windows process through a
// double fork, which leaves it to init but in the session). False once `pid` has ended.
bool ProcessStartedBy(long pid, long leader);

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
