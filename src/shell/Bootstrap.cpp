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
    const bool done = CopyFileNew(program, fresh) && SetModifiedTime(fresh, modified) && ReplaceFile(fresh, copy);
    if (!done) RemoveFile(fresh);
    return done;
}

}  // namespace

bool IsProgramsFolderLauncher(const Path& program) { return program.parent_path().filename() == "bin"; }

std::optional<int> RunPlayersCopy(const std::vector<std::string>& arguments) {
    const Path program = OwnExecutablePath();
    if (!IsProgramsFolderLauncher(program)) return std::nullopt;
    bool firstChoice = false;
    const Path folder = ChosenGameFolder(firstChoice);
    if (folder.empty()) return ReportNoCopy(PlayersGameFolderName, "HOME is not set");
    const Path copy = folder / program.filename();
    if (!CreateFolders(folder)) return ReportNoCopy(folder, "the folder cannot be made");
    const int64_t copied = ModifiedTimeOf(copy);
    if ((copied < 0 || copied < ModifiedTimeOf(program)) && !CopyProgram(program, copy)) {
        return ReportNoCopy(folder, "the program cannot be copied there");
    }
    // The first start's window offers another folder than the default.
    SetEnvironment(OfferGameFolderVariable, firstChoice ? program.string() : std::string());
    SetEnvironment(LauncherFontsVariable,
                   (program.parent_path() / PackagedFonts()).lexically_normal().string());
    return ReportNoCopy(folder, ReplaceProcess(copy, arguments));
}

}  // namespace launcher
