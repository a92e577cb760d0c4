// ze-publish: builds from a folder of game files the tree a static web server serves to the
// launcher, signs its releases and timestamps, and makes its roots of trust; the usage text below
// lists every form.
#include "platform/Terminal.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "services/Hashing.h"
#include "services/ProgramVersion.h"
#include "services/Text.h"
#include "ze-publish/Publish.h"
#include "ze-publish/PublishCheck.h"
#include "ze-publish/PublishService.h"
#include "ze-publish/PublishStatus.h"

using namespace launcher;

namespace {

// Turns one command line into one job of the publish functions, and its outcome into printed lines
// and an exit status. main answers help and version first, then offers the arguments to
// RunTrustCommand, and only when that declines does ParseArguments fill the options for
// PublishTree. While PublishTree runs, it reports through two callbacks that share one
// ProgressPrinter. The exit status is 0 when the work is done, 1 when it failed or a check does
// not hold, and 2 when the command line is wrong, in which case this text follows the problem on
// stderr.
constexpr char Usage[] =
    "usage: ze-publish SOURCE OUT [--sha1] [--launcher FILE]... [--packs BYTES] [--chunks]\n"
    "                  [--mirror URL]... [--root DIR] [--sign KEY]... [--release N]\n"
    "                  [--expires DAYS] [--timestamp-key KEY]... [--timestamp-expires DAYS]\n"
    "                  [--no-legacy] [--remove-missing] [--dry-run]\n"
    "       ze-publish --timestamp KEY... OUT [--expires DAYS]\n"
    "       ze-publish --renew KEY... OUT [--expires DAYS]\n"
    "       ze-publish --prune KEEP OUT [--dry-run]\n"
    "       ze-publish --status OUT\n"
    "       ze-publish --check OUT [--keep KEEP]\n"
    "       ze-publish --news FILE OUT | --status-doc FILE OUT\n"
    "       ze-publish --sign-root FILE KEY...\n"
    "       ze-publish --public-key KEY\n"
    "       ze-publish --help | --version\n"
    "  Publishes the game files of SOURCE into OUT/content/ with content-index.txt.\n"
    "  --sha1           SHA-1 digests instead of SHA-256\n"
    "  --launcher FILE  list FILE (a path inside SOURCE) in windows-index.txt instead\n"
    "  --packs BYTES    also write first-install packs of about BYTES bytes each into\n"
    "                   OUT/content/packs/, listed in packs.txt\n"
    "  --chunks         also store every file as chunks in OUT/content/chunks/, listed in\n"
    "                   chunks.txt, so that launchers download only what changed\n"
    "  --mirror URL     write OUT/content-url.txt naming URL; given again, the next mirror\n"
    "                   (launchers fail over in this order; older ones read one mirror only)\n"
    "  --root DIR       publish the root documents DIR/N.txt in OUT/content/root/\n"
    "  --sign KEY       sign the release with the Ed25519 private key KEY (PEM); given again,\n"
    "                   one more signature. Everything the release vouches for is then served\n"
    "                   under OUT/content/objects/ by its digest as well, never rewritten\n"
    "  --release N      the release's number, above the last one (default: the time)\n"
    "  --expires DAYS   launchers refuse the release DAYS days after publishing (default 90)\n"
    "  --timestamp-key KEY  announce the release at once in a timestamp signed with KEY\n"
    "  --timestamp-expires DAYS  the timestamp's life (default 7, at most the root's\n"
    "                   timestamp-life)\n"
    "  --no-legacy      leave out what only older launchers read: the files at their own\n"
    "                   paths, the indexes there and OUT/content/release.txt\n"
    "  --remove-missing  launchers remove the files the previous release had and this one\n"
    "                   lacks (and those it withdrew); older launchers keep them\n"
    "  --dry-run        say what would be written and removed, and how many bytes; OUT is\n"
    "                   left as it is\n"
    "  Before it writes anything, ze-publish checks the roots, release and timestamp it would\n"
    "  serve as a launcher holding OUT's newest root would, and refuses what launchers refuse.\n"
    "  --timestamp KEY... OUT  sign a new timestamp for OUT's newest release (run it from a timer\n"
    "                   well within the timestamp's life)\n"
    "  --renew KEY... OUT  re-sign OUT's newest release, same number and files, to expire DAYS\n"
    "                   (default 90) from now; the next timestamp announces it\n"
    "  --prune KEEP OUT remove the objects and chunks none of the last KEEP releases names\n"
    "  --status OUT     the roles, keys, thresholds and expiries, the announced release and\n"
    "                   timestamp, the releases kept, and warnings\n"
    "  --check OUT      check every object, the documents along the chain and the files never\n"
    "                   rewritten, and say what --prune KEEP (5 unless given) would free;\n"
    "                   exits 0 only when all hold\n"
    "  --news FILE OUT  publish the news document FILE as OUT/launcher/news.json\n"
    "  --status-doc FILE OUT  publish the server status document FILE (JSON with \"players\")\n"
    "                   as OUT/launcher/status.json\n"
    "  --sign-root FILE KEY...  add a signature per KEY to the root document FILE\n"
    "  --public-key KEY print KEY's public key as a root document names it\n";

using Clock = std::chrono::steady_clock;

// A whole number from 1 to `most`, nothing else.
bool ReadCount(const std::string& text, int64_t most, int64_t& value) {
    // from_chars skips no blanks and takes no plus sign, and comparing `stop` with `end` refuses
    // trailing text: "12" gives 12, while "12d" stops at the d and fails. An empty text is already
    // an error of from_chars.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // `value` is stored before its range is tested: "36501" against a `most` of 36500 returns
    // false but leaves 36501 behind, so a caller must give up on false. A number too large for
    // int64_t comes back as an error instead.
    return error == std::errc() && stop == end && value >= 1 && value <= most;
}

// Reads the command line into `options`; an empty text when it is complete, else what is wrong.
std::string ParseArguments(int argc, char** argv, publish::PublishOptions& options) {
    // Collects what is not an option, so SOURCE and OUT may stand before, between or after the
    // options; only their order to each other counts.
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Tested before argv[++i] below, since an option at the very end would otherwise build a
        // string from the null pointer at argv[argc].
        const bool hasValue = i + 1 < argc;
        if (argument == "--sha1") {
            options.sha1 = true;
        } else if (argument == "--chunks") {
            options.chunks = true;
        } else if (argument == "--no-legacy") {
            options.signing.legacy = false;
        } else if (argument == "--remove-missing") {
            options.signing.removeMissing = true;
        } else if (argument == "--dry-run") {
            options.dryRun = true;
        } else if (argument == "--launcher" || argument == "--mirror" || argument == "--packs" ||
                   argument == "--sign" || argument == "--release" || argument == "--expires" ||
                   argument == "--timestamp-key" || argument == "--timestamp-expires" ||
                   argument == "--root") {
            if (!hasValue) return argument + " needs a value";
            // The next argument is the value whatever it looks like, and ++i keeps the loop from
            // meeting it again. "--release -3" therefore fails in ReadCount with the message for
            // --release, not as an unknown option.
            const std::string value = argv[++i];
            if (argument == "--launcher") {
                // Launcher files, mirrors and both kinds of key add up in the order given, whereas
                // a repeated --root, --release, --packs or number of days replaces the earlier
                // value.
                options.launcherFiles.push_back(value);
            } else if (argument == "--mirror") {
                options.mirrorUrls.push_back(value);
            } else if (argument == "--sign") {
                options.signing.releaseKeys.push_back(value);
            } else if (argument == "--timestamp-key") {
                options.signing.timestampKeys.push_back(value);
            } else if (argument == "--root") {
                options.rootFolder = value;
            } else if (argument == "--release") {
                if (!ReadCount(value, INT64_MAX / 2, options.signing.releaseNumber)) {
                    return "--release needs a number above 0, not " + value;
                }
            } else if (argument == "--expires" || argument == "--timestamp-expires") {
                // A century at most, so that the expiry stays a plain number of seconds.
                int64_t& days = argument == "--expires" ? options.signing.expiresDays
                                                        : options.signing.timestampDays;
                // `days` refers to whichever field the option names, so one check serves both. The
                // limit of 36500 days is 3,153,600,000 seconds, more than a signed 32-bit number
                // holds, so sums with it need 64 bits.
                if (!ReadCount(value, 36500, days)) {
                    return argument + " needs a number of days from 1 to 36500, not " + value;
                }
            } else {
                // Only --packs reaches this branch, so an option added to the list above needs a
                // branch of its own before it. The number goes straight into packBytes, and main
                // later takes a value above 0 to mean that packs were asked for.
                const char* end = value.data() + value.size();
                const auto [stop, error] = std::from_chars(value.data(), end, options.packBytes);
                if (error != std::errc() || stop != end || options.packBytes <= 0) {
                    return "--packs needs a number of bytes above 0, not " + value;
                }
            }
        } else if (argument.size() > 1 && argument[0] == '-') {
            // A lone "-" does not come here, as the size test lets it through as a positional
            // argument.
            return "unknown option " + argument;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2) return "SOURCE and OUT are needed";
    const publish::SigningOptions& signing = options.signing;
    // ReadCount accepts nothing below 1, so a number above 0 means that its option was given:
    // "SOURCE OUT --expires 30" without --sign is refused here. --root, --packs, --chunks and
    // --mirror are not tested, so they are accepted without a key.
    if (signing.releaseKeys.empty() &&
        (signing.releaseNumber > 0 || signing.expiresDays > 0 || !signing.timestampKeys.empty() ||
         signing.timestampDays > 0 || !signing.legacy || signing.removeMissing)) {
        return "--release, --expires, --timestamp-key, --timestamp-expires, --no-legacy and "
               "--remove-missing need --sign";
    }
    // Set last, once every check has passed; after an error the options are only partly filled and
    // main does not use them.
    options.source = positional[0];
    options.out = positional[1];
    return {};
}

// Sizes and counts as the launcher shows them, so that an operator and a player read the same
// figure for the same tree.
std::string Size(int64_t bytes) { return launcher::ToUtf8(launcher::FormatSize(bytes)); }
// CountOf takes two plural forms, and English has one, so `many` fills both places.
std::string Count(int64_t count, const char16_t* one, const char16_t* many) {
    return launcher::ToUtf8(launcher::CountOf(count, one, many, many));
}

// Measured on the steady clock, so setting the system time during a long publication does not bend
// the speed or the final duration.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Prints the progress: one line redrawn in place on a terminal, else a plain line every few
// seconds so logs stay short.
class ProgressPrinter {
public:
    // Asks once whether stdout is a terminal and keeps the answer, which decides both how often
    // Show prints and how its lines end.
    explicit ProgressPrinter(Clock::time_point start)
        : start_(start), terminal_(launcher::StdoutIsTerminal()) {}

    void Show(const publish::PublishProgress& progress) {
        const Clock::time_point now = Clock::now();
        // Applies to logs only; a terminal is redrawn at each call. An update less than five
        // seconds after the last printed line is dropped, not kept for later, so the last line of
        // a log may fall short of the totals.
        if (!terminal_ && now - lastLine_ < std::chrono::seconds(5)) return;
        lastLine_ = now;
        const double seconds = SecondsSince(start_);
        // The average since the start, not the speed of the moment: 600 MB done after 60 seconds
        // shows 10 MB/s however the last seconds went. The test avoids dividing by zero on a first
        // call made at once.
        const int64_t speed = seconds > 0 ? static_cast<int64_t>(static_cast<double>(progress.doneBytes) / seconds) : 0;
        // On a terminal "\r" goes back to the start of the line and "\x1b[K" erases what is left
        // to the right, so a shorter text leaves no tail of the longer one before it.
        std::printf("%s%lld/%s, %s / %s, %s/s%s", terminal_ ? "\r" : "", static_cast<long long>(progress.doneFiles),
                    Count(progress.totalFiles, u"file", u"files").c_str(), Size(progress.doneBytes).c_str(),
                    Size(progress.totalBytes).c_str(), Size(speed).c_str(), terminal_ ? "\x1b[K" : "\n");
        // The redrawn line has no newline, and a log is usually buffered in blocks, so without the
        // flush either could show the progress late.
        std::fflush(stdout);
        // Notes that the cursor stands at the end of an unfinished line. Plain lines end
        // themselves, so for them Finish has no newline to add.
        open_ = terminal_;
    }

    // Ends the redrawn line so what follows starts on a line of its own.
    void Finish() {
        // Printed only after a redrawn line, so a second call adds no blank line; main relies on
        // this when a failure follows a Finish. A later Show simply opens a new line.
        if (open_) std::printf("\n");
        open_ = false;
        // Empties stdout before the caller writes to stderr, which keeps the two in order when
        // they go to the same place.
        std::fflush(stdout);
    }

private:
    Clock::time_point start_;
    Clock::time_point lastLine_{};
    bool terminal_;
    bool open_ = false;
};

// The forms that sign or tidy an OUT already published, and the key tools: the exit status, or -1
// when the command line is not one of them.
int RunTrustCommand(int argc, char** argv) {
    // Also guards the range argv + 2 to argv + argc below, which would run backwards with no
    // arguments.
    if (argc < 2) return -1;
    // The command counts only as the first argument. "SOURCE OUT --prune" gets -1 here and then
    // ends in ParseArguments as an unknown option.
    const std::string command = argv[1];
    std::vector<std::string> rest(argv + 2, argv + argc);
    const auto fail = [](const std::string& problem) {
        std::fprintf(stderr, "ze-publish: %s\n%s", problem.c_str(), Usage);
        return 2;
    };
    if (command == "--timestamp" || command == "--renew") {
        int64_t days = 0;
        // --expires is recognised only as the last argument but one. From "a.pem OUT --expires 30"
        // the pair is read and cut off, leaving "a.pem OUT"; anywhere else it would be taken for a
        // key. Without it `days` stays 0 and is passed on like that.
        if (rest.size() >= 2 && rest[rest.size() - 2] == "--expires") {
            if (!ReadCount(rest.back(), 36500, days)) return fail("--expires needs a number of days from 1 to 36500");
            rest.resize(rest.size() - 2);
        }
        if (rest.size() < 2) return fail(command + " needs KEY... and OUT");
        // Everything but the last argument is a key, since OUT closes the list; the size check
        // above guarantees at least one key.
        const std::vector<Path> keys(rest.begin(), rest.end() - 1);
        if (command == "--renew") {
            const int64_t number = publish::RenewRelease(rest.back(), keys, days);
            std::printf("renewed release %lld\n", static_cast<long long>(number));
            return 0;
        }
        const int64_t version = publish::SignTimestamp(rest.back(), keys, days);
        std::printf("signed timestamp %lld\n", static_cast<long long>(version));
        return 0;
    }
    if (command == "--prune") {
        int64_t keep = 0;
        // Taken off the end before the count below, which then expects exactly KEEP and OUT. In
        // any other place --dry-run makes the command line wrong, so nothing is pruned by a
        // misplaced one.
        const bool dryRun = !rest.empty() && rest.back() == "--dry-run";
        if (dryRun) rest.pop_back();
        // The size is tested first, so rest[0] is read only when it exists. KEEP is at least 1, so
        // a prune that keeps no release cannot be asked for.
        if (rest.size() != 2 || !ReadCount(rest[0], INT64_MAX / 2, keep)) return fail("--prune needs KEEP and OUT");
        if (dryRun) {
            const publish::PrunePlan plan = publish::PlanPrune(rest[1], keep);
            for (const Path& file : plan.files) {
                // The size is read from the disk here, which works because the plan has removed
                // nothing; the path is shown relative to OUT.
                std::printf("would remove %s (%lld bytes)\n", file.lexically_relative(rest[1]).generic_string().c_str(),
                            static_cast<long long>(FileSizeOf(file)));
            }
            std::printf("would keep %lld objects, remove %zu files, free %s (%lld bytes); nothing removed\n",
                        static_cast<long long>(plan.kept), plan.files.size(), Size(plan.bytes).c_str(),
                        static_cast<long long>(plan.bytes));
            return 0;
        }
        const publish::PruneSummary summary = publish::PruneObjects(rest[1], keep);
        std::printf("kept %lld objects, removed %lld, freed %s\n", static_cast<long long>(summary.kept),
                    static_cast<long long>(summary.removed), Size(summary.bytes).c_str());
        return 0;
    }
    if (command == "--status") {
        if (rest.size() != 1) return fail("--status needs OUT");
        std::fputs(publish::StatusReport(rest[0], std::time(nullptr)).c_str(), stdout);
        return 0;
    }
    if (command == "--check") {
        int64_t keep = 5;
        // --keep must follow OUT: "OUT --keep 3" is cut down to OUT, while "--keep 3 OUT" keeps
        // its three arguments and is refused below.
        if (rest.size() == 3 && rest[1] == "--keep") {
            if (!ReadCount(rest[2], INT64_MAX / 2, keep)) return fail("--keep needs a number above 0");
            rest.resize(1);
        }
        if (rest.size() != 1) return fail("--check needs OUT");
        // Needed here because main opens the providers only for publishing, after this function
        // has declined.
        OpenHashProviders();
        const publish::CheckReport report = publish::CheckTree(rest[0], keep, std::time(nullptr));
        CloseHashProviders();
        for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
        // The text built for the failures is a temporary that lives until printf returns, so its
        // c_str() stays valid for the call.
        std::printf("%s\n", report.failures == 0 ? "all checks hold"
                                                  : (std::to_string(report.failures) + " checks failed").c_str());
        // Lets a script tell a tree that fails a check, 1, from a wrong command line, 2.
        return report.failures == 0 ? 0 : 1;
    }
    if (command == "--news" || command == "--status-doc") {
        if (rest.size() != 2) return fail(command + " needs FILE and OUT");
        const bool news = command == "--news";
        // The command line gives FILE before OUT, but the call takes OUT first, hence rest[1]
        // before rest[0].
        const std::string served = publish::PublishServiceDocument(
            rest[1], rest[0], news ? publish::ServiceDocument::News : publish::ServiceDocument::Status);
        std::printf("published %s as %s\n", rest[0].c_str(), served.c_str());
        return 0;
    }
    if (command == "--sign-root") {
        if (rest.size() < 2) return fail("--sign-root needs FILE and KEY...");
        // FILE comes first and the keys after it, the other way round from --timestamp and
        // --renew, where OUT is last.
        publish::SignRootFile(rest[0], std::vector<Path>(rest.begin() + 1, rest.end()));
        return 0;
    }
    if (command == "--public-key") {
        if (rest.size() != 1) return fail("--public-key needs KEY");
        std::printf("%s\n", publish::PublicKeyHex(rest[0]).c_str());
        return 0;
    }
    // Tells main to read the arguments as a publication; the other returns are all 0 or above.
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // The operator's tool speaks English.
    launcher::InterfaceLanguage = launcher::UiLanguage::English;
    publish::PublishOptions options;
    // Looks through the whole line before anything else is read, so --help or --version wins
    // wherever it stands and even when the rest is wrong.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ze-publish %s\n", std::string(ProgramVersion()).c_str());
            return 0;
        }
    }
    try {
        const int status = RunTrustCommand(argc, argv);
        // 0 is a finished command too, so only a negative status goes on to ParseArguments.
        if (status >= 0) return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ze-publish: %s\n", error.what());
        return 1;
    }
    const std::string problem = ParseArguments(argc, argv, options);
    if (!problem.empty()) {
        std::fprintf(stderr, "ze-publish: %s\n%s", problem.c_str(), Usage);
        return 2;
    }

    const Clock::time_point start = Clock::now();
    ProgressPrinter printer(start);
    // Both callbacks hold `printer` by reference; it is a local of main declared before them and
    // outlives the PublishTree call that uses them.
    options.progress = [&printer](const publish::PublishProgress& progress) {
        printer.Show(progress);
    };
    options.warning = [&printer](const std::string& text) {
        // Ends the redrawn progress line first, or the warning would be tacked onto it on a
        // terminal.
        printer.Finish();
        std::fprintf(stderr, "ze-publish: warning: %s\n", text.c_str());
    };

    // Opened once, after the command line has been accepted, and closed on both ways out: the
    // early return of a dry run and the end of main.
    OpenHashProviders();
    int result = 0;
    try {
        const publish::PublishSummary summary = publish::PublishTree(options);
        printer.Finish();
        if (options.dryRun) {
            // Summed from the listed changes themselves, so the totals match the lines above them:
            // files of 100 and 50 bytes end as 2 files and 150 bytes.
            int64_t written = 0, removed = 0;
            for (const publish::TreeChange& change : summary.written) {
                std::printf("would write %s (%lld bytes)\n", change.path.c_str(), static_cast<long long>(change.bytes));
                written += change.bytes;
            }
            for (const publish::TreeChange& change : summary.removed) {
                std::printf("would remove %s (%lld bytes)\n", change.path.c_str(), static_cast<long long>(change.bytes));
                removed += change.bytes;
            }
            // The part about the release appears only when the summary carries a number above 0;
            // otherwise an empty text takes its place.
            std::printf("would write %zu files, %s (%lld bytes), and remove %zu, %s (%lld bytes)%s; nothing written\n",
                        summary.written.size(), Size(written).c_str(), static_cast<long long>(written),
                        summary.removed.size(), Size(removed).c_str(), static_cast<long long>(removed),
                        summary.release > 0 ? (", as release " + std::to_string(summary.release)).c_str() : "");
            CloseHashProviders();
            return 0;
        }
        // Starts a single line that the following prints extend, each only when its option or a
        // release applies; the newline comes with the duration at the end.
        std::printf("published %s, %s", Count(summary.files, u"file", u"files").c_str(), Size(summary.bytes).c_str());
        if (options.packBytes > 0) {
            std::printf(" and %s (%lld written)", Count(summary.packs, u"pack", u"packs").c_str(),
                        static_cast<long long>(summary.packsWritten));
        }
        if (options.chunks) {
            std::printf(", %s (%lld new, %s written)", Count(summary.chunks, u"chunk", u"chunks").c_str(),
                        static_cast<long long>(summary.chunksWritten), Size(summary.chunkBytesWritten).c_str());
        }
        if (summary.release > 0) {
            std::printf(", signed as release %lld", static_cast<long long>(summary.release));
        }
        std::printf(" in %.1f s\n", SecondsSince(start));
    } catch (const std::exception& error) {
        printer.Finish();
        std::fprintf(stderr, "ze-publish: %s\n", error.what());
        // Sets the status instead of returning, so that the hash providers are still closed below.
        result = 1;
    }
    CloseHashProviders();
    return result;
}
