// Files a release withdraws: game files an earlier release had (a vulnerable plugin, say) that the
// folder must no longer keep. Only a regular file inside the game folder goes, never the
// launcher's own files, the player's settings, a file the release still lists, or a folder.
#pragma once

#include <string>
#include <unordered_set>

#include "update/InstallRecord.h"
#include "update/Release.h"

namespace launcher {

// Removes the withdrawn files of `release` that the folder holds, except the places `listed`
// ("/" between folders) names, and takes them out of the record. Gives how many it removed.
int RemoveWithdrawn(const Release& release, const std::unordered_set<std::string>& listed,
                    InstallRecord& record);

}  // namespace launcher
