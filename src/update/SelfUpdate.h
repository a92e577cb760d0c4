// The launcher's self-update: replacing its own program when the server lists another version,
// and deleting the set-aside ".old" files at the next start.
#pragma once

#include <vector>

#include "platform/Utf.h"
#include "update/Attempts.h"
#include "update/Index.h"
#include "update/InstallRecord.h"

namespace launcher {

// Looks for the running program among the launcher entries (by file name, any letter case) and
// downloads the listed version over it when its digest differs, after the launcher's other listed
// files (a bundle's libraries and faces) that differ. True when it was replaced (the record is
// then saved). Throws Cancelled, or std::runtime_error with the last attempt's message.
bool SelfUpdateStep(const std::vector<Entry>& launcherEntries, InstallRecord& record,
                    TransferSources& sources);

// Deletes every "*.old" file below the game folder, except inside folders named "Data". Never
// throws.
void CleanupOldFiles();

}  // namespace launcher
