// ze-update: installs, updates or repairs a game folder from a terminal, with the launcher's engine.
//   ze-update --folder DIR (--server ADDRESS | --content-url URL) [--repair] [--lang en|vi] [--play]
//             [--allow-unsigned] [--limit-rate RATE]
//   ze-update --help | --version
// With --play a successful run starts the game client as the launcher's main button does.
// Exit status: 0 success, 1 failure, 2 usage error, 130 stopped.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "launch/Failure.h"
#include "launch/GameStart.h"
#include "launch/PrefixSpace.h"
#include "launch/Ticket.h"
#include "platform/Instance.h"
#include "platform/Process.h"
#include "platform/Terminal.h"
#include "services/Errors.h"
#include "services/GameFolder.h"
#include "services/Hashing.h"
#include "services/HttpClient.h"
#include "services/LauncherSettings.h"
#include "services/News.h"
#include "services/ProgramVersion.h"
#include "services/ServerAddress.h"
#include "services/Text.h"
#include "state/AppState.h"
#include "state/StatusLine.h"
#include "update/UpdateRun.h"
#include "ze-update/ProgressView.h"

using namespace launcher;

namespace {

struct Options {
    std::string folder, server, contentUrl, lang;
    bool repair = false;
    bool play = false;
    bool allowUnsigned = false;
    std::optional<uint64_t> limitRate;  // --limit-rate, when given
};

constexpr char UsageText[] =
    "usage: ze-update --folder DIR (--server ADDRESS | --content-url URL) [--repair] [--lang en|vi]"
    " [--play]\n"
    "                 [--allow-unsigned] [--limit-rate RATE]\n"
    "       ze-update --help | --version\n"
    "  Installs, updates or repairs the game in DIR from the server, as the launcher does.\n"
    "  --server ADDRESS   the game's server address, as in config.ini\n"
    "  --content-url URL  the service base address itself\n"
    "  --repair           check every file, not only the doubtful ones\n"
    "  --lang en|vi       language of the texts (default: the folder's launcher.ini)\n"
    "  --play             start the game when the run succeeds\n"
    "  --limit-rate RATE  download at most RATE bytes per second, all files together; K, M\n"
    "                     or G multiply by 1024, 1024² or 1024³ (default: MaxDownloadKBps\n"
    "                     of the folder's launcher.ini, else no cap)\n"
    "  --allow-unsigned   use a server that publishes no signed release, for a fresh folder\n"
    "                     only (not safe: anyone between it and you can change what is\n"
    "                     installed and run)\n"
    "Exit status: 0 success, 1 failure, 2 usage error, 130 stopped.\n";

// Ctrl-C is answered within 200 ms whatever the program is doing. The engine stops on the flag
// within a moment almost everywhere; what still runs after this long (a system call that waits,
// a file system that hangs) is cut short.
constexpr int StopGraceMs = 150;

WideString StoppedText() {
    return ResultText(ResultKind::UpdateFailed, 0, Tr(u"stopped.", u"đã dừng."), false);
}

int Usage(const char* problem) {
    std::fprintf(stderr, "ze-update: %s\n%s", problem, UsageText);
    return 2;
}

// Draws the progress until told to stop: one redrawn line on a terminal, else a line every 2 s.
class ProgressPrinter {
public:
    ProgressPrinter() : terminal_(StdoutIsTerminal()), thread_([this] { Run(); }) {}
    ~ProgressPrinter() { Stop(); }

    // Prints a line of its own, above the progress line.
    void Announce(const std::string& text) {
        std::lock_guard lock(mutex_);
        if (terminal_ && drawn_) std::printf("\r\033[K");
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
        if (terminal_ && drawn_) std::printf("\r\033[K");
        std::fflush(stdout);
    }

private:
    void Run() {
        const auto interval = std::chrono::milliseconds(terminal_ ? 100 : 2000);
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, interval, [this] { return stopping_; })) {
            const cli::ProgressSnapshot progress = cli::ReadProgress();
            if (terminal_) {
                const int bar = std::max(0, std::min(30, TerminalColumns() - 95));
                std::printf("\r\033[K%s", cli::FormatProgress(progress, bar).c_str());
            } else {
                std::printf("%s\n", cli::FormatProgress(progress, 0).c_str());
            }
            std::fflush(stdout);
            drawn_ = true;
        }
    }

    const bool terminal_;
    bool drawn_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

void PrintLine(const WideString& text) { std::printf("%s\n", ToUtf8(text).c_str()); }

// A terminal has no launcher window to hide or minimise.
struct NoWindow : LaunchWindow {
    void Hide() override {}
    void Minimise() override {}
};

// Prepares and starts the game with a ticket from `base`, where the update came from, and the
// runner of the settings, waiting for the Wine prefix when it is not ready yet; prints only whether it started and with which program, never the ticket
// or the device id. Gives the exit status.
int Play(WideView base, LauncherSettings settings) {
    NoWindow window;
    const LaunchResult prepared =
        PrepareLaunch(base, settings, [] { PrintLine(PreparingWineText()); });
    // Stopped with Ctrl-C while asking for the ticket or preparing Wine: nothing starts.
    if (prepared.stopped) return 130;
    // This program ends at once and follows no game: its output goes to its log directly.
    settings.closeOnPlay = true;
    const LaunchOutcome outcome = StartGameClient(prepared, settings, window);
    PrintLine(ResultText(ResultKindOfLaunch(outcome), 0, Shown(outcome.message), false));
    if (!outcome.started) return 1;
    PrintLine(Tr(u"Program: ", u"Chương trình: ") + outcome.program);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(UsageText, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ze-update %s\n", std::string(ProgramVersion()).c_str());
            return 0;
        }
    }
    IgnoreBrokenPipes();
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (arg == "--folder") {
            if (!value(options.folder)) return Usage("--folder needs a folder");
        } else if (arg == "--server") {
            if (!value(options.server)) return Usage("--server needs an address");
        } else if (arg == "--content-url") {
            if (!value(options.contentUrl)) return Usage("--content-url needs an address");
        } else if (arg == "--lang") {
            if (!value(options.lang) || (options.lang != "en" && options.lang != "vi")) {
                return Usage("--lang takes en or vi");
            }
        } else if (arg == "--repair") {
            options.repair = true;
        } else if (arg == "--play") {
            options.play = true;
        } else if (arg == "--allow-unsigned") {
            options.allowUnsigned = true;
        } else if (arg == "--limit-rate") {
            std::string rate;
            if (!value(rate) || !(options.limitRate = ParseByteRate(rate))) {
                return Usage("--limit-rate takes bytes per second, with K, M or G for 1024, 1024² or 1024³");
            }
        } else {
            return Usage(("unknown argument " + arg).c_str());
        }
    }
    if (options.folder.empty()) return Usage("--folder is required");
    if (options.server.empty() == options.contentUrl.empty()) {
        return Usage("give exactly one of --server and --content-url");
    }

    std::error_code error;
    std::filesystem::create_directories(options.folder, error);
    GameFolder = std::filesystem::absolute(options.folder, error).lexically_normal();
    if (!GameFolder.has_filename()) GameFolder = GameFolder.parent_path();

    LauncherSettings settings = LoadLauncherSettings();
    InterfaceLanguage = options.lang.empty()   ? settings.language
                        : options.lang == "en" ? UiLanguage::English
                                               : UiLanguage::Vietnamese;
    if (!options.contentUrl.empty()) {
        settings.contentUrl = Trim(options.contentUrl);
        while (!settings.contentUrl.empty() && settings.contentUrl.back() == '/') settings.contentUrl.pop_back();
    }
    const WideString base = ServiceBaseUrl(options.server, settings);

    OpenHashProviders();
    // One updater per folder: the window and this program take the same lock, and neither
    // starts beside the other.
    const InstanceLock lock(InstanceName(GameFolder), GameFolder / StateFolderName);
    switch (lock.Claim()) {
    case InstanceClaim::First:
        break;
    case InstanceClaim::Running:
        PrintLine(ResultText(ResultKind::UpdateFailed, 0, FolderBusyText(), false));
        return 1;
    case InstanceClaim::Unlockable:
        PrintLine(FolderUnlockableText());
        return 1;
    }

    OpenHttpSession();
    RaiseOnInterrupt(&StopRequested);
    WatchStopDeadline({.flag = &StopRequested,
                       .graceMs = StopGraceMs,
                       .stopping = [] { LaunchStopRequested.exchange(true); },
                       .lastLine = [] { return ToUtf8(StoppedText()); },
                       .status = 130});

    int status = 0;
    {
        ProgressPrinter printer;
        try {
            // How much the run will fetch, as soon as it is known; nothing when it is nothing.
            const auto planned = [&](int64_t bytes, int32_t files) {
                if (files <= 0) return;
                const WideString size = FormatSize(bytes);
                const WideString count = CountOf(files, u"file", u"files", u"file");
                printer.Announce(ToUtf8(options.repair
                                            ? Tr(u"Found " + CountOf(files, u"missing or broken file", u"missing or broken files",
                                                                     u"") +
                                                     u" to fetch (" + size + u").",
                                                 u"Tìm thấy " + count + u" thiếu hoặc lỗi cần tải lại (" + size + u").")
                                            : Tr(u"To download: " + size + u" in " + count + u".",
                                                 u"Cần tải: " + size + u", " + count + u".")));
            };
            const UpdateResult result =
                UpdateRun(base, {.repair = options.repair,
                                 .allowUnsigned = options.allowUnsigned,
                                 .firstStartBytes = [&settings] { return PrefixBytesToCome(settings); },
                                 .maxBytesPerSecond = options.limitRate ? *options.limitRate
                                                                        : static_cast<uint64_t>(settings.maxDownloadKBps) * 1024,
                                 .planned = planned});
            ClaimOwnEnd();
            printer.Stop();
            int32_t count = 0;
            const ResultKind kind = ResultKindOfUpdate(result, options.repair, count);
            PrintLine(ResultText(kind, count, {}, false, result.savedBytes));
        } catch (const Cancelled&) {
            ClaimOwnEnd();
            printer.Stop();
            PrintLine(StoppedText());
            status = 130;
        } catch (const std::exception& e) {
            ClaimOwnEnd();
            printer.Stop();
            PrintLine(ResultText(ResultKind::UpdateFailed, 0, Shown(DescribeFailure(e)), false));
            status = 1;
        }
    }
    if (status == 0 && options.play) status = Play(base, settings);
    CloseHttpSession();
    CloseHashProviders();
    return status;
}
