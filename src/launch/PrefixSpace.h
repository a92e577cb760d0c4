// The disk space the first start of a Windows client needs for the game folder's Wine prefix, so
// that an install is refused before it fills the disk rather than leaving a game that cannot
// start. Measured, best first:
//   1. the size of a prefix this runner prepared on this machine (any game folder), kept in
//      $XDG_CACHE_HOME/ze-velor/wine-prefix-size once a preparation ended well;
//   2. the Windows side of the runner's install ("<lib>/wine/*-windows" beside its program, or
//      in Proton's "files/"), which a new prefix copies into its system folders: about nine
//      tenths of the prefix (Wine 8 on Debian 12: 667.5 MB of libraries, a prefix of 726.8 MB).
// Nothing is counted for a native client, without a runner, or once the prefix is ready.
#pragma once

#include <cstdint>

#include "launch/Runner.h"
#include "services/LauncherSettings.h"

namespace launcher {

// What the first start still needs for the prefix of GameFolder: the measure above less what a
// preparation cut short already made; 0 when nothing is to come or nothing can be measured.
int64_t PrefixBytesToCome(const LauncherSettings& settings);

// The same for a chosen runner.
int64_t PrefixBytesToCome(const Runner& runner, const LauncherSettings& settings);

// After a preparation ended well: keeps the measured size of the prefix for this runner.
void KeepPreparedPrefixSize(const Runner& runner);

// The measures themselves: the kept size of this runner's prefixes (-1 when none is kept), and
// the Windows side of its install (0 when none is found).
int64_t KeptPrefixSize(const Runner& runner);
int64_t RunnerLibraryBytes(const Runner& runner, const LauncherSettings& settings);

}  // namespace launcher
