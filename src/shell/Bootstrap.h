// The launcher installed where no game can live: a package's /usr/bin/ze-launcher (any program in a
// folder named "bin", which holds programs, not games). It runs the player's own copy instead, in
// the game folder the player's choice keeps (GameFolderChoice.h: "~/Games/ZE Velor" at first,
// made on first use), where the game installs beside it and the copy replaces itself as every
// launcher does.
//
// | the copy                          | what happens                                        |
// |-----------------------------------|-----------------------------------------------------|
// | missing                           | this program is copied there, then the copy runs    |
// | older than this program           | (a newer package) copied over it, then it runs      |
// | as old or newer (it self-updated) | it runs as it is                                    |
// | a link, or this program itself    | replaced with a real copy, which runs; a folder     |
// |                                   | that leads back to this program's own is refused    |
// | anything else that starts this    | refused when this program finds itself started      |
// | program again                     | again by it                                         |
//
// A copy takes this program's time of modification, so that the next start finds them equal.
// The copy finds the faces the package installed beside this program through $ZE_FONTS.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace launcher {

// The game folder of a launcher installed in a programs folder.
inline constexpr char PlayersGameFolderName[] = "ze-velor";

// True when the program at `program` lives where no game can: in a folder named "bin".
bool IsProgramsFolderLauncher(const Path& program);

// For a launcher in a programs folder: runs the player's copy in its place with the same
// arguments, and returns only when that failed, with the exit code 1 after saying why. Nothing
// for a launcher in its game folder, which runs itself.
std::optional<int> RunPlayersCopy(const std::vector<std::string>& arguments);

}  // namespace launcher
