#include "launch/PrefixSpace.h"

#include <charconv>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "launch/WinePrefix.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "services/GameFolder.h"
#include "services/SmallFiles.h"

namespace launcher {

namespace {

// One line per runner, "PROGRAM<TAB>BYTES"; a few runners at most.
constexpr uint64_t KeptLimit = 16384;
constexpr size_t KeptRunners = 16;

Path KeptFile() {
    const Path cache = UserCacheFolder();
    return cache.empty() ? Path() : cache / "ze-velor" / "wine-prefix-size";
}

// The kept lines but the one of `program`.
std::vector<std::string> KeptLinesBut(const std::string& program, int64_t& bytes) {
    std::vector<std::string> others;
    bytes = -1;
    const Path file = KeptFile();
    if (file.empty()) return others;
    ForEachLineIn(ReadFileUpTo(file, KeptLimit).substr(0, KeptLimit), [&](std::string_view line) {
        const size_t tab = line.rfind('\t');
        if (tab == std::string_view::npos) return;
        int64_t value = -1;
        const std::string_view number = line.substr(tab + 1);
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error != std::errc() || end != number.data() + number.size() || value < 0) return;
        if (line.substr(0, tab) == program) {
            bytes = value;
        } else if (others.size() + 1 < KeptRunners) {
            others.emplace_back(line);
        }
    });
    return others;
}

// Where a runner's own files are: the folder above its program's (links resolved), or for umu
// the Proton named in the settings.
std::vector<Path> InstallRoots(const Runner& runner, const LauncherSettings& settings) {
    if (runner.kind == RunnerKind::Umu) {
        if (settings.proton.empty() || Path(settings.proton).is_relative()) return {};
        return {Path(settings.proton) / "files"};
    }
    const Path program = RealPath(runner.program);
    if (program.empty() || !program.has_parent_path()) return {};
    return {program.parent_path().parent_path()};
}

}  // namespace

int64_t KeptPrefixSize(const Runner& runner) {
    int64_t bytes = -1;
    KeptLinesBut(runner.program.string(), bytes);
    return bytes;
}

void KeepPreparedPrefixSize(const Runner& runner) {
    const Path file = KeptFile();
    const std::string program = runner.program.string();
    // A name that would break the line is not kept.
    if (file.empty() || program.find_first_of("\t\n\r") != std::string::npos) return;
    int64_t old = -1;
    std::string text;
    for (const std::string& line : KeptLinesBut(program, old)) text += line + "\n";
    text += program + "\t" + std::to_string(FolderBytes(WinePrefixFolder())) + "\n";
    // Only a better estimate next time is lost when it cannot be written.
    WriteFileAtomic(file, text);
}

int64_t RunnerLibraryBytes(const Runner& runner, const LauncherSettings& settings) {
    std::set<Path> seen;
    int64_t total = 0;
    for (const Path& root : InstallRoots(runner, settings)) {
        for (const char* lib : {"lib", "lib64", "lib32", "lib/x86_64-linux-gnu", "lib/i386-linux-gnu"}) {
            const Path wine = RealPath(root / lib / "wine");
            if (wine.empty() || !seen.insert(wine).second) continue;
            for (const char* side : {"x86_64-windows", "i386-windows"}) total += FolderBytes(wine / side);
        }
    }
    return total;
}

int64_t PrefixBytesToCome(const Runner& runner, const LauncherSettings& settings) {
    if (PrefixReady()) return 0;
    int64_t estimate = KeptPrefixSize(runner);
    if (estimate < 0) estimate = RunnerLibraryBytes(runner, settings);
    return std::max<int64_t>(0, estimate - FolderBytes(WinePrefixFolder()));
}

int64_t PrefixBytesToCome(const LauncherSettings& settings) {
    // A client on the disk that is not a Windows program needs no prefix; one still to come is
    // taken for the Windows client the game ships.
    ProgramKind kind = ProgramKind::Windows;
    const Path client = GameFolder / "Main.exe";
    if (PathExists(client) && (ReadProgramKind(client, kind) != 0 || kind != ProgramKind::Windows)) return 0;
    const RunnerChoice choice = ChooseRunner(settings, FindProgram);
    return choice.runner ? PrefixBytesToCome(*choice.runner, settings) : 0;
}

}  // namespace launcher
