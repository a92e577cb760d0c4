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
#include "platform/Notifier.h"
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
#include "shell/GameFolderChoice.h"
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
constexpr char DesktopEntryId[] = "ze-launcher";
constexpr char DesktopEntryName[] = "ze-launcher.desktop";

// The message of a start without a window: no desktop display named at all, or one on which the
// window could not be made.
std::string NoWindowText() {
    if (!DesktopDisplayNamed()) {
        return ToUtf8(Tr(u"No desktop display was found (DISPLAY or WAYLAND_DISPLAY). Start the launcher in a "
                         u"desktop session (X11 or Wayland).",
                         u"Không tìm thấy màn hình desktop (DISPLAY hoặc WAYLAND_DISPLAY). Hãy mở launcher trong "
                         u"một phiên desktop (X11 hoặc Wayland)."));
    }
    return ToUtf8(Tr(u"The launcher's window could not be opened on the desktop display.",
                     u"Không mở được cửa sổ launcher trên màn hình desktop."));
}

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

// What the window side keeps for the life of the process: the window, the task threads and the
// raise listener may still reach it after RunLauncher returns, so it is never freed.
struct WindowSide {
    // The folder's lock, and the raise socket made once it is held: a task still running may
    // write into the folder, and a start that comes meanwhile waits for this process.
    std::unique_ptr<InstanceLock> lock;
    std::unique_ptr<RaiseSocket> raiseSocket;
    AppState app;
    EditBox serverEdit;
    EditBox contentUrlEdit;
    EditBox gameFolderEdit;
    ShellEvents events{app};
    std::unique_ptr<CairoCanvas> measure;
    std::unique_ptr<TaskbarProgress> taskbar;
    std::unique_ptr<Notifier> notifier;
};

// For the end-to-end tests, which watch the flow from outside: when ZE_STATE_DUMP names a file,
// it gets what the window shows after every frame that changed it. The window's thread does not
// wait for the disk for it: the file only reports.
void DumpState(AppState& app, const Path& file, std::string& written) {
    std::string text = "pid=" + std::to_string(OwnProcessId()) +
                       "\nphase=" + std::to_string(static_cast<int32_t>(app.phase)) +
                       "\nresult=" + std::to_string(static_cast<int32_t>(app.resultKind)) +
                       "\nsettingsOpen=" + std::to_string(app.settingsOpen ? 1 : 0) +
                       "\nfocusedEdit=" + std::to_string(app.focusedEdit) +
                       "\nstatus=" + ToUtf8(StatusText(app)) + "\n";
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

std::string_view BuiltInServer() { return ZE_DEFAULT_SERVER; }

std::string StartingServerAddress(std::string_view given, const std::string& saved, std::string_view builtIn) {
    if (!given.empty()) return NormalizeServerAddress(Trim(given));
    if (!saved.empty()) return saved;
    return NormalizeServerAddress(Trim(builtIn));
}

int RunLauncher(const std::vector<std::string>& arguments) {
    // A launcher in a programs folder hands over to the player's copy before anything else.
    if (const std::optional<int> code = RunPlayersCopy(arguments)) return *code;
    IgnoreBrokenPipes();
    WindowSide& side = *new WindowSide;
    AppState& app = side.app;
    GameFolder = app.launcherProgram.parent_path();
    const CommandLine line = ParseCommandLine(arguments);

    // A launcher that replaced itself started this one and is about to end; its lock goes with it.
    WaitForProcessExit(line.updatedPid, PredecessorWaitMs);
    OpenHashProviders();

    const std::string instance = InstanceName(GameFolder);
    const Path stateFolder = GameFolder / StateFolderName;
    side.lock = std::make_unique<InstanceLock>(instance, stateFolder);
    InstanceLock& lock = *side.lock;
    InstanceClaim claim = lock.Claim();
    if (claim == InstanceClaim::Running) {
        const RaiseAnswer answer = lock.AskHolderToRaise();
        if (answer == RaiseAnswer::Raised) return 0;
        if (answer == RaiseAnswer::NoWindow) return ReportBusyFolder();
        // The running launcher's window was closed and it is about to end: this start waits for
        // it and takes its place, instead of raising a window that is going away.
        claim = lock.Await(ClosingWaitMs);
        if (claim == InstanceClaim::Running) {
            lock.AskHolderToRaise();
            return 0;
        }
    }
    if (claim == InstanceClaim::Unlockable) return ReportUnlockableFolder(stateFolder);
    side.raiseSocket = std::make_unique<RaiseSocket>(lock);

    CleanupOldFiles();
    app.releaseInstalled = WholeReleaseInstalled();
    app.launcherSettings = LoadLauncherSettings();
    InterfaceLanguage = app.launcherSettings.language;
    app.gameSettings = LoadGameSettings();
    app.ServerAddress() = StartingServerAddress(line.server, app.ServerAddress(), BuiltInServer());
    if (!line.server.empty()) SaveServerAddress(app.ServerAddress());
    if (const auto offer = GetEnvironment(OfferGameFolderVariable); offer && !offer->empty()) {
        if ((*offer)[0] == '/') app.packagedLauncher = *offer;
        // Not passed on to the game, nor to a launcher this one starts.
        SetEnvironment(OfferGameFolderVariable, "");
    }
    app.phase = app.ServerAddress().empty() ? Phase::NeedServer : Phase::Ready;
    app.playAfterUpdate = line.play;
    app.selfUpdateAllowed = line.updatedPid == 0;

    std::string error;
    const auto noDisplay = [&error] {
        const std::string text = NoWindowText();
        std::fprintf(stderr, "%s\n(%s)\n", text.c_str(), error.c_str());
        ShowErrorBox("ZE Velor", text);
        return 1;
    };
    KeepComposeTables();
    // The first frame, with the built-in picture it shows, is painted while the display starts
    // and the window is made, at the DPI the window will most likely have; neither needs the
    // other, and nothing of what the frame shows changes until the window shows it. A window of
    // another DPI paints its own. Without a thread to spare it is painted first.
    std::unique_ptr<CairoCanvas> firstFrame;
    const auto paintFirstFrame = [&app, &firstFrame, dpi = LikelyWindowDpi()] {
        // The canvas first: the font configuration it needs loads on a thread of its own while
        // the picture decodes.
        firstFrame = CairoCanvas::ForClientArea(dpi);
        LoadBackground(app, {});
        PaintAndKeepLayout(app, *firstFrame, FrameTime::Now());
    };
    std::thread painter;
    try {
        painter = std::thread(paintFirstFrame);
    } catch (const std::system_error&) {
        paintFirstFrame();
    }
    // The window reports to the shell for the life of the process.
    std::unique_ptr<SdlWindow> window;
    if (StartVideo(error)) window = SdlWindow::Create(side.events, error);
    if (painter.joinable()) painter.join();
    if (!window) return noDisplay();
    app.window = window.get();
    app.dpi = window->Dpi();

    // Edit boxes measure their text between frames at the window's scale of one Dip.
    side.measure = std::make_unique<CairoCanvas>(96, 1, 1);
    for (EditBox* box : {&side.serverEdit, &side.contentUrlEdit, &side.gameFolderEdit}) {
        box->measure = side.measure.get();
    }
    side.serverEdit.id = TargetServerEdit;
    side.contentUrlEdit.id = TargetContentUrlEdit;
    side.gameFolderEdit.id = TargetGameFolderEdit;
    app.serverEdit = &side.serverEdit;
    app.contentUrlEdit = &side.contentUrlEdit;
    app.gameFolderEdit = &side.gameFolderEdit;
    LayoutEditControls(app);

    if (const auto dump = GetEnvironment("ZE_STATE_DUMP"); dump && !dump->empty()) {
        window->SetPaintObserver(
            [&app, file = Path(*dump), written = std::string()]() mutable { DumpState(app, file, written); });
    }
    window->Show(std::move(firstFrame));
    // The HTTP library is loaded only now: the first frame does not wait for it.
    OpenHttpSession();
    // The dock's progress, where the desktop has a session bus; it lasts as long as the process.
    side.taskbar = OpenLauncherEntryProgress(DesktopEntryName);
    app.taskbar = side.taskbar.get();
    // The player hears of a run that ends while the window is hidden or behind others.
    side.notifier = OpenDesktopNotifier(DesktopEntryId, "ze-launcher");
    app.notifier = side.notifier.get();
    window->StartTimer(StatusTimer, StatusTimerMs);
    window->StartTimer(ReleaseCheckTimer, ReleaseCheckTimerMs);
    StartNewsTask(app);
    StartStatusTask(app);
    // A first start asks for the address when it has none, and a packaged one offers the game
    // folder; the install waits for the dialog.
    if (app.ServerAddress().empty() || !app.packagedLauncher.empty()) {
        OpenSettings(app);
    } else {
        StartUpdateTask(app, line.repair);
    }
    SdlWindow* raised = window.get();
    side.raiseSocket->Serve([&app, raised] {
        if (app.closeRequested.load()) return false;
        raised->PostRaise();
        return true;
    });

    window->Run();
    // The window object stays: task threads that still run may post to it until the process ends.
    window.release();
    return 0;
}

}  // namespace launcher
