/*
 * Settles which folder the game goes in and remembers it between starts. ChosenGameFolder tries
 * the kept choice, then a former install, then the default, and writes a newly found folder back,
 * so the next start reads it first. The choice lives only in its file, with no state in memory. An
 * empty path stands for "no folder" throughout, so callers test for it before use.
 */
#include "shell/GameFolderChoice.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Environment.h"
#include "services/SmallFiles.h"
#include "services/Text.h"

namespace launcher {

namespace {

// The name of the folders of the launcher's own, and of its former game folder.
constexpr char OwnName[] = "ze-velor";
constexpr uint64_t ChoiceLimit = 4096;

}  // namespace

Path GameFolderChoiceFile() {
    const Path config = RoamingDataFolder();
    return config.empty() ? Path() : config / OwnName / "game-folder";
}

Path KeptGameFolder() {
    const Path file = GameFolderChoiceFile();
    if (file.empty()) return {};
    const std::string text = ReadFileUpTo(file, ChoiceLimit);
    // A text that fills the limit may have been cut, and a cut path would name another folder, so
    // it counts as no choice.
    if (text.size() >= ChoiceLimit) return {};
    const std::string line = Trim(text.substr(0, text.find('\n')));
    if (line.empty() || line[0] != '/' || line.find('\0') != std::string::npos) return {};
    return Path(line).lexically_normal();
}

bool KeepGameFolder(const Path& folder) {
    const Path file = GameFolderChoiceFile();
    const std::string text = folder.string();
    // The length 3 keeps the NUL in the search set; without it the literal would end there.
    // KeptGameFolder reads one line and refuses a NUL, so such a path could not be read back.
    if (file.empty() || !folder.is_absolute() || text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) {
        return false;
    }
    return WriteFileAtomic(file, text + "\n");
}

Path DefaultGameFolder() {
    const auto home = GetEnvironment("HOME");
    if (!home || home->empty() || (*home)[0] != '/') return {};
    return Path(*home) / "Games" / "ZE Velor";
}

Path ChosenGameFolder(bool& firstChoice) {
    firstChoice = false;
    if (Path kept = KeptGameFolder(); !kept.empty()) return kept;
    Path folder;
    // A launcher copy there means a game was installed there before the choice existed.
    if (const Path data = UserDataFolder(); !data.empty() && PathExists(data / OwnName / "ze-launcher")) {
        folder = data / OwnName;
    } else {
        folder = DefaultGameFolder();
        firstChoice = !folder.empty();
    }
    // A choice that cannot be kept is made again, the same way, at the next start.
    if (!folder.empty()) KeepGameFolder(folder);
    return folder;
}

Path TypedGameFolder(const std::string& text) {
    const std::string typed = Trim(text);
    if (typed.find('\0') != std::string::npos || typed.find_first_of("\n\r") != std::string::npos) return {};
    Path folder;
    if (typed == "~" || typed.starts_with("~/")) {
        const auto home = GetEnvironment("HOME");
        if (!home || home->empty() || (*home)[0] != '/') return {};
        // With HOME=/home/a, "~/Games" drops two characters and gives "/home/a/Games"; "~" drops
        // its only one and gives "/home/a/", whose slash goes below.
        folder = (Path(*home) / typed.substr(std::min<size_t>(2, typed.size()))).lexically_normal();
    } else if (!typed.empty() && typed[0] == '/') {
        folder = Path(typed).lexically_normal();
    } else {
        return {};
    }
    // "/a/b/" names the folder "/a/b".
    if (folder.filename().empty() && folder.has_parent_path() && folder != folder.root_path()) {
        folder = folder.parent_path();
    }
    return folder;
}

void RemoveUnusedGameFolder(const Path& folder, const Path& program) {
    namespace fs = std::filesystem;
    std::error_code error;
    const std::string names[] = {program.filename().string(), ".launcher", "config.ini", "launcher.ini"};
    // Looks at every name before anything is deleted: one unknown entry, or a folder that cannot
    // be read, leaves it all in place.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (std::find(std::begin(names), std::end(names), it->path().filename().string()) == std::end(names)) return;
    }
    if (error) return;
    for (const std::string& name : names) fs::remove_all(folder / name, error);
    // Removes only an empty folder, so an entry added since the check keeps it.
    fs::remove(folder, error);
}

}  // namespace launcher
