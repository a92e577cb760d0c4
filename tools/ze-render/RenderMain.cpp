// ze-render: paints the launcher window for a given application state into a PNG file, without a
// display, and optionally writes the frame's display list as JSON.
//   ze-render STATE.json OUT.png [--display-list OUT.json] [--dpi N]
// Exit status: 0 success, 1 an output could not be written, 2 usage error or a bad state file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/CairoCanvas.h"
#include "platform/RecordingCanvas.h"
#include "screen/Frame.h"
#include "services/ProgramVersion.h"
#include "services/SmallFiles.h"
#include "state/AppState.h"
#include "ze-render/DisplayList.h"
#include "ze-render/RenderState.h"

using namespace launcher;

namespace {

constexpr const char* UsageText = "usage: ze-render STATE.json OUT.png [--display-list OUT.json] [--dpi N]\n";
// 64 shifted left by 20 bits is 67,108,864 bytes, the 64 MiB named in the error message below.
constexpr uint64_t MaxStateBytes = 64ull << 20;

// Returns the exit status so that main can report a problem and leave in one statement.
int Usage(const char* problem) {
    std::fprintf(stderr, "ze-render: %s\n%s", problem, UsageText);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string statePath, pngPath, listPath;
    uint32_t dpi = 96;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::printf("%s", UsageText);
            return 0;
        }
        if (arg == "--version") {
            std::printf("ze-render %s\n", std::string(ProgramVersion()).c_str());
            return 0;
        }
        // An option in last place has no value to take, so it falls through to the "--" branch and
        // is reported as unknown.
        if (arg == "--display-list" && i + 1 < argc) {
            listPath = argv[++i];
        } else if (arg == "--dpi" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            // A leftover character rejects input such as "96x"; an empty argument parses as 0 and
            // fails the range test instead.
            if (*end != '\0' || value < 48 || value > 480) return Usage("--dpi takes a whole number from 48 to 480");
            dpi = static_cast<uint32_t>(value);
        } else if (arg.starts_with("--")) {
            return Usage(("unknown option " + arg).c_str());
        } else if (statePath.empty()) {
            statePath = arg;
        } else if (pngPath.empty()) {
            pngPath = arg;
        } else {
            return Usage("too many arguments");
        }
    }
    if (statePath.empty() || pngPath.empty()) return Usage("STATE.json and OUT.png are needed");

    const Path stateFile(statePath);
    // With an error code the test yields false for a path that cannot be examined, instead of
    // throwing outside the try block.
    std::error_code error;
    if (!std::filesystem::is_regular_file(stateFile, error)) {
        std::fprintf(stderr, "ze-render: %s: not a readable file\n", statePath.c_str());
        return 2;
    }
    AppState app;
    // Declared outside the try block because it must outlive both paintings: with the settings
    // open, the app holds plain pointers to edit boxes this object owns.
    render::RenderSetup setup;
    try {
        const std::string text = ReadFileUpTo(stateFile, MaxStateBytes);
        // Thrown here so that the handler below prints it with the file's name and exits with 2,
        // as for a malformed document.
        if (text.size() > MaxStateBytes) throw std::runtime_error("the state file is larger than 64 MiB");
        setup = render::ApplyStateDocument(app, text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ze-render: %s: %s\n", statePath.c_str(), e.what());
        return 2;
    }
    // Set after the document is applied, because applying it starts by resetting the app.
    app.dpi = dpi;
    LoadBackground(app, setup.background);

    const std::unique_ptr<CairoCanvas> canvas = CairoCanvas::ForClientArea(dpi);
    PaintFrame(app, *canvas, setup.time);
    if (!canvas->WritePng(Path(pngPath))) {
        std::fprintf(stderr, "ze-render: cannot write %s\n", pngPath.c_str());
        return 1;
    }
    // The frame is painted a second time from the same state, clocks and dpi, now into a recorder.
    // The PNG is already written by then, so a failure here returns 1 but leaves the picture in
    // place.
    if (!listPath.empty()) {
        RecordingCanvas recorder(dpi);
        const FrameLayout layout = PaintFrame(app, recorder, setup.time);
        if (!WriteFileAtomic(Path(listPath), render::DisplayListJson(recorder.Ops(), dpi, layout))) {
            std::fprintf(stderr, "ze-render: cannot write %s\n", listPath.c_str());
            return 1;
        }
    }
    return 0;
}
