// The logs of what the game client and its runner print, and of the Wine prefix's preparation:
// files in the game folder's ".launcher/", one per run, the previous run's kept beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Files.h"
#include "platform/Process.h"

namespace launcher {

// A log keeps at most this much of a run; a client that prints without end fills no disk.
inline constexpr int64_t RunLogLimit = int64_t{8} << 20;

// ".launcher/game.log": the game client's and its runner's output of the last start.
Path GameLogPath();
// ".launcher/wine.log": the output of the prefix's last preparation.
Path PrefixLogPath();

// Opens `log` (one of the two above) empty for a new run, the previous run's moved to "<name>.1".
// Not open when it cannot be made; the run goes on without a log then.
File StartRunLog(const Path& log);

// Copies what the children write into `pipe` to `log` until every writer has gone: at most
// RunLogLimit bytes, then one line that says the rest was left out, while the pipe is still
// drained so that no child blocks on a full pipe. `tick` is called at least every `tickMs`
// between reads; copying ends early when it returns false.
void CopyOutput(OutputPipe& pipe, File& log, int tickMs, const std::function<bool()>& tick);

// The last `count` lines of `log` that hold anything, joined by "\n"; empty when it has none.
std::string LastLines(const Path& log, int count);

}  // namespace launcher
