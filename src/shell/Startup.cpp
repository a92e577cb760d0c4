#include "shell/Startup.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/Ascii.h"
#include "platform/CairoCanvas.h"
#include "platform/Environment.h"
#include "platform/Instance.h"
#include "platform/LauncherEntry.h"
#include "platform/Process.h"
#include "platform/SdlWindow.h"
#include "screen/ActionBar.h"
#include "screen/Frame.h"
#include "services/GameFolder.h"
#include "services/GameSettings.h"
#include "services/Hashing.h"
#include "services/HttpClient.h"
#include "services/LauncherSettings.h"
#include "services/News.h"
#include "services/Text.h"
#include "shell/Actions.h"
#include "shell/Bootstrap.h"
#include "shell/EditBoxInput.h"
#include "shell/Input.h"
#include "shell/SettingsController.h"
#include "shell/ShellEvents.h"
#include "shell/Tasks.h"
#include "state/AppState.h"
#include "state/EditBox.h"
#include "state/StatusLine.h"
#include "update/InstallRecord.h"
#include "update/SelfUpdate.h"

namespace launcher {

namespace {

// How long a launcher started by its predecessor's self-update waits for that one to end.
constexpr int PredecessorWaitMs = 10000;
// How long a start waits for a launcher whose window was closed to finish stopping its work.
constexpr int ClosingWaitMs = 30000;

// The desktop entry the launcher is installed with; docks show its progress on that entry's icon.
constexpr char DesktopEntryName[] = "ze-launcher.desktop";

// The one message of a start without a usable display; it exists only in English.
constexpr char NoDisplayMessage[] = "Direct2D / DirectWrite is not available on this PC.";

// A start that can lock its game folder nowhere says so and ends, rather than run beside another
// launcher it cannot see. The settings are read only for their language.
int ReportUnlockableFolder(const Path& stateFolder) {
    InterfaceLanguage = LoadLauncherSettings().language;
    const std::string text = ToUtf8(FolderUnlockableText()) + "\n" + stateFolder.string();
    std::fprintf(stderr, "%s\n", text.c_str());
    ShowErrorBox("ZE Velor", text);
    return 1;
}

// A start that finds an updater without a window (ze-update) at work in its folder says so and
// ends; there is no window to raise, and two updaters of one folder would spoil each other's files.
int ReportBusyFolder() {
    InterfaceLanguage = LoadLauncherSettings().language;
    const std::string text = ToUtf8(ResultText(ResultKind::UpdateFailed, 0, FolderBusyText(), false));
    std::fprintf(stderr, "%s\n", text.c_str());
    ShowErrorBox("ZE Velor", text);
    return 1;
}

int32_t ParseProcessId(const std::string& text) {
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end ? value : 0;
}

// The edit boxes live as long as the process, as the native controls did.
EditBox ServerEditBox;
EditBox ContentUrlEditBox;

// For the end-to-end tests, which watch the flow from outside: when ZE_STATE_DUMP names a file,
// it gets what the window shows after every frame that changed it. The window's thread does not
// wait for the disk for it: the file only reports.
void DumpState(const Path& file) {
    static std::string written;
    std::string text = "pid=" + std::to_string(OwnProcessId()) + "\nphase=" + std::to_string(static_cast<int32_t>(App.phase)) +
                       "\nresult=" + std::to_string(static_cast<int32_t>(App.resultKind)) + "\nsettingsOpen=" +
                       std::to_string(App.settingsOpen ? 1 : 0) + "\nfocusedEdit=" + std::to_string(App.focusedEdit) +
                       "\nstatus=" + ToUtf8(StatusText()) + "\n";
    if (text == written) return;
    if (ReplaceFileContents(file, text, Durability::MayBeLost)) written = std::move(text);
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string option = ToLowerAscii(arguments[i]);
        const bool hasValue = i + 1 < arguments.size();
        if (option == "--server" && hasValue) {
            line.server = arguments[++i];
        } else if (option == "--updated" && hasValue) {
            line.updatedPid = ParseProcessId(arguments[++i]);
        } else if (option == "--repair") {
            line.repair = true;
        } else if (option == "--play") {
            line.play = true;
        }
    }
    return line;
}

int RunLauncher(const std::vector<std::string>& arguments) {
    // A launcher in a programs folder hands over to the player's copy before anything else.
    if (const std::optional<int> code = RunPlayersCopy(arguments)) return *code;
    IgnoreBrokenPipes();
    GameFolder = LauncherProgram.parent_path();
    const CommandLine line = ParseCommandLine(arguments);

    // A launcher that replaced itself started this one and is about to end; its lock goes with it.
    WaitForProcessExit(line.updatedPid, PredecessorWaitMs);
    OpenHashProviders();

    const std::string instance = InstanceName(GameFolder);
    const Path stateFolder = GameFolder / StateFolderName;
    InstanceClaim claim = ClaimInstance(instance, stateFolder, InstanceRole::Window);
    if (claim == InstanceClaim::Running) {
        const RaiseAnswer answer = AskRunningInstanceToRaise(instance);
        if (answer == RaiseAnswer::Raised) return 0;
        if (answer == RaiseAnswer::NoWindow) return ReportBusyFolder();
        // The running launcher's window was closed and it is about to end: this start waits for
        // it and takes its place, instead of raising a window that is going away.
        claim = AwaitInstance(instance, stateFolder, ClosingWaitMs);
        if (claim == InstanceClaim::Running) {
            AskRunningInstanceToRaise(instance);
            return 0;
        }
    }
    if (claim == InstanceClaim::Unlockable) return ReportUnlockableFolder(stateFolder);

    CleanupOldFiles();
    App.releaseInstalled = WholeReleaseInstalled();
    App.launcherSettings = LoadLauncherSettings();
    InterfaceLanguage = App.launcherSettings.language;
    App.gameSettings = LoadGameSettings();
    if (!line.server.empty()) {
        App.ServerAddress() = NormalizeServerAddress(Trim(line.server));
        SaveServerAddress(App.ServerAddress());
    }
    App.phase = App.ServerAddress().empty() ? Phase::NeedServer : Phase::Ready;
    App.playAfterUpdate = line.play;
    App.selfUpdateAllowed = line.updatedPid == 0;

    std::string error;
    const auto noDisplay = [&error] {
        std::fprintf(stderr, "%s\n(%s)\n", NoDisplayMessage, error.c_str());
        ShowErrorBox("ZE Velor", NoDisplayMessage);
        return 1;
    };
    KeepComposeTables();
    // The first frame, with the built-in picture it shows, is painted while the display starts
    // and the window is made, at the DPI the window will most likely have; neither needs the
    // other, and nothing of what the frame shows changes until the window shows it. A window of
    // another DPI paints its own. Without a thread to spare it is painted first.
    std::unique_ptr<CairoCanvas> firstFrame;
    const auto paintFirstFrame = [&firstFrame, dpi = LikelyWindowDpi()] {
        // The canvas first: the font configuration it needs loads on a thread of its own while
        // the picture decodes.
        firstFrame = CairoCanvas::ForClientArea(dpi);
        LoadBackground({});
        PaintFrame(*firstFrame);
    };
    std::thread painter;
    try {
        painter = std::thread(paintFirstFrame);
    } catch (const std::system_error&) {
        paintFirstFrame();
    }
    // The window reports to the shell for the life of the process.
    static ShellEvents events;
    std::unique_ptr<SdlWindow> window;
    if (StartVideo(error)) window = SdlWindow::Create(events, error);
    if (painter.joinable()) painter.join();
    if (!window) return noDisplay();
    App.window = window.get();
    App.dpi = window->Dpi();

    // Edit boxes measure their text between frames at the window's scale of one Dip.
    static CairoCanvas measure(96, 1, 1);
    EditMeasureCanvas = &measure;
    ServerEditBox.id = TargetServerEdit;
    ContentUrlEditBox.id = TargetContentUrlEdit;
    App.serverEdit = &ServerEditBox;
    App.contentUrlEdit = &ContentUrlEditBox;
    LayoutEditControls();

    if (const auto dump = GetEnvironment("ZE_STATE_DUMP"); dump && !dump->empty()) {
        window->SetPaintObserver([file = Path(*dump)] { DumpState(file); });
    }
    window->Show(std::move(firstFrame));
    // The HTTP library is loaded only now: the first frame does not wait for it.
    OpenHttpSession();
    // The dock's progress, where the desktop has a session bus; it lasts as long as the process.
    static const std::unique_ptr<TaskbarProgress> taskbar = OpenLauncherEntryProgress(DesktopEntryName);
    App.taskbar = taskbar.get();
    window->StartTimer(StatusTimer, StatusTimerMs);
    StartNewsTask();
    StartStatusTask();
    if (App.ServerAddress().empty()) {
        OpenSettings();
    } else {
        StartUpdateTask(line.repair);
    }
    SdlWindow* raised = window.get();
    ListenForRaiseRequests([raised] {
        if (App.closeRequested.load()) return false;
        raised->PostRaise();
        return true;
    });

    window->Run();
    // The window object stays: task threads that still run may post to it until the process ends.
    window.release();
    return 0;
}

}  // namespace launcher
