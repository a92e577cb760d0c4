/*
 * Each withdrawn path passes the name checks before its parent folder is opened, and the removal
 * then goes through that opened folder.
 */
#include "update/Withdrawn.h"

#include "platform/Beneath.h"
#include "services/GameFolder.h"
#include "update/Index.h"

namespace launcher {

int RemoveWithdrawn(const Release& release, const std::unordered_set<std::string>& listed,
                    InstallRecord& record) {
    int removed = 0;
    for (const std::string& path : release.withdrawn) {
        const Entry entry{path, 0, {}};
        const std::string place = PlaceOf(entry);
        if (!IsSafeEntryPath(path) || IsLauncherOwnPath(path) || IsUserSettingsFile(entry) ||
            listed.contains(place)) {
            continue;
        }
        const Path relative(place);
        BeneathFolder folder = BeneathFolder::Open(GameFolder, relative.parent_path(), false);
        const std::string name = relative.filename().string();
        // A file already gone is not counted, and its record entry stays.
        if (!folder.IsOpen() || !folder.HoldsRegularFile(name)) continue;
        if (folder.Remove(name)) {
            // The record is keyed by the path as the release spells it, `listed` by its place.
            record.erase(path);
            ++removed;
        }
    }
    return removed;
}

}  // namespace launcher
