#include "shell/Bootstrap.h"

#include <cstdio>

#include "platform/Environment.h"
#include "platform/LauncherFonts.h"
#include "platform/Process.h"
#include "platform/CairoCanvas.h"
#include "platform/SdlWindow.h"
#include "shell/GameFolderChoice.h"

namespace launcher {

namespace {

// Set for the copy this program runs, which clears it: a launcher in a programs folder that finds
// it set was started again by what stands in the copy's place (a script that runs this program,
// say), and running that once more would go round for ever.
constexpr char HandedOverVariable[] = "ZE_LAUNCHER_HANDED_OVER";

// Where a package installs the faces, relative to its programs folder.
Path PackagedFonts() { return Path("..") / "share" / PlayersGameFolderName / "fonts"; }

int ReportNoCopy(const Path& folder, const std::string& reason) {
    const std::string text = "The launcher cannot be set up in " + folder.string() + ": " + reason;
    std::fprintf(stderr, "%s\n", text.c_str());
    ShowErrorBox("ZE Velor", text);
    return 1;
}

// Puts this program at `copy`, with its time of modification, through a file beside it, so that a
// copy cut short is never run.
bool CopyProgram(const Path& program, const Path& copy) {
    const int64_t modified = ModifiedTimeOf(program);
    Path fresh = copy;
    fresh += ".new";
    RemoveFile(fresh);
    // The time is set before the file takes its final name, so a copy found under that name
    // already compares equal to this program.
    const bool done = CopyFileNew(program, fresh) && SetModifiedTime(fresh, modified) && ReplaceFile(fresh, copy);
    if (!done) RemoveFile(fresh);
    return done;
}

}  // namespace

bool IsProgramsFolderLauncher(const Path& program) { return program.parent_path().filename() == "bin"; }

std::optional<int> RunPlayersCopy(const std::vector<std::string>& arguments) {
    const Path program = OwnExecutablePath();
    if (!IsProgramsFolderLauncher(program)) {
        UnsetEnvironment(HandedOverVariable);
        return std::nullopt;
    }
    bool firstChoice = false;
    const Path folder = ChosenGameFolder(firstChoice);
    if (folder.empty()) return ReportNoCopy(PlayersGameFolderName, "HOME is not set");
    const Path copy = folder / program.filename();
    if (GetEnvironment(HandedOverVariable)) return ReportNoCopy(folder, "the copy there starts this program again");
    if (!CreateFolders(folder)) return ReportNoCopy(folder, "the folder cannot be made");
    // A link, or this very program under another name, is no copy of the player's own: run, a link
    // leads back here, which would start it again and again. It is replaced with a real copy,
    // unless the folder itself leads back into this program's, where no copy can be made.
    const bool link = IsLink(copy);
    const bool itself = IsSameFile(copy, program);
    if (itself && !link && RealPath(folder) == RealPath(program.parent_path())) {
        return ReportNoCopy(folder, "the folder leads back to the program's own folder");
    }
    const int64_t copied = link || itself ? -1 : ModifiedTimeOf(copy);
    if ((copied < 0 || copied < ModifiedTimeOf(program)) && !CopyProgram(program, copy)) {
        return ReportNoCopy(folder, "the program cannot be copied there");
    }
    SetEnvironment(HandedOverVariable, "1");
    // The first start's window offers another folder than the default.
    SetEnvironment(OfferGameFolderVariable, firstChoice ? program.string() : std::string());
    SetEnvironment(LauncherFontsVariable,
                   (program.parent_path() / PackagedFonts()).lexically_normal().string());
    return ReportNoCopy(folder, ReplaceProcess(copy, arguments));
}

}  // namespace launcher
