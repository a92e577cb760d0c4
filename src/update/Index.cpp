/*
 * Parses content indexes into checked Entry rows, and fetches the documents they come from.
 * ReadIndex has StreamListedDocument push a body into an IndexParser piece by piece; the parser
 * keeps its first error, and Finish gives either the rows or that error. With a signed release, a
 * kept copy is tried before the network, and a download is verified only after its last byte. What
 * a reader was fed must therefore stay unused until StreamListedDocument has returned. The path
 * rules decide which rows survive, and the helpers at the end map a row to its file.
 */
#include "update/Index.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/Ascii.h"
#include "services/Errors.h"
#include "services/GameFolder.h"
#include "services/Hashing.h"
#include "services/HttpClient.h"
#include "services/ServerAddress.h"
#include "services/Text.h"
#include "update/KeptDocuments.h"
#include "update/Progress.h"

namespace launcher {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

int64_t ParseEntrySize(std::string_view field) {
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    // At least one digit must follow the white space and sign, so "" and "-" throw. Once a digit
    // is read, any other character just ends the number: "12x" gives 12.
    if (i >= field.size() || field[i] < '0' || field[i] > '9') {
        throw std::invalid_argument("invalid stoll argument");
    }
    // Accumulated as a negative number so that the most negative value fits.
    int64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        const int digit = field[i] - '0';
        // Tests before multiplying, as signed overflow is undefined. With value at
        // -922337203685477580, digit 8 gives that same bound and passes, landing exactly on
        // INT64_MIN; digit 9 gives a bound of -922337203685477579, since division truncates toward
        // zero, and throws.
        if (value < (INT64_MIN + digit) / 10) throw std::out_of_range("stoll argument out of range");
        value = value * 10 - digit;
    }
    if (!negative) {
        // 9223372036854775808 fits only with a minus sign; negating INT64_MIN would overflow.
        if (value == INT64_MIN) throw std::out_of_range("stoll argument out of range");
        value = -value;
    }
    return value;
}

bool IsSafeEntryPath(std::string_view path) {
    // ".." is refused anywhere, even inside a name such as "a..b". On Windows a colon can
    // introduce a drive or a stream name.
    if (path.find("..") != std::string_view::npos || path.find(':') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos) {
        return false;
    }
    // An empty path, a leading or final separator, "//" and "/./" all show as an empty or "."
    // segment; read as their plain form they would let "./config.ini" reach the player's
    // settings and two lines name one file.
    size_t start = 0;
    for (;;) {
        const size_t end = path.find_first_of("/\\", start);
        // For the last segment `end` is npos, and substr cuts the oversized length to what is
        // left. After a final separator `start` equals the path's size, which substr accepts and
        // answers with an empty segment, so "a/" is refused.
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == ".") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// The state names are looked for in the first segment only and the suffixes in the last only:
// "data/.launcher" and "x.tmp/a" are not the launcher's, "data/a.tmp" is.
bool IsLauncherOwnPath(std::string_view path) {
    const size_t firstEnd = path.find_first_of("/\\");
    const std::string_view first = path.substr(0, firstEnd);
    if (first.starts_with(".launcher") || first == ".packs-done") return true;
    const size_t lastStart = path.find_last_of("/\\");
    const std::string_view name = lastStart == std::string_view::npos ? path : path.substr(lastStart + 1);
    return name.ends_with(".part") || name.ends_with(".tmp") || name.ends_with(".old");
}

std::vector<WideString> ReadMirrors(WideView base, const Release* release) {
    std::string text;
    if (release) {
        const ListedFile* listed = release->Find(MirrorFilePath);
        if (!listed) return {};
        text = FetchListedText(base, *release, MirrorFilePath, *listed);
        // A fetched list over the limit gives no mirrors rather than an error.
        if (text.size() > MirrorFileLimit) return {};
    } else {
        try {
            text = HttpGetText(base, MirrorFilePath, MirrorFileLimit, {.stop = &StopRequested});
        } catch (const HttpError& e) {
            // An unreachable server is told apart from one that answers without a usable list;
            // only the latter means "no mirrors".
            if (e.unreachable) throw;
            return {};
        } catch (const Cancelled&) {
            // A stop has to reach the caller instead of passing for an empty list.
            throw;
        } catch (const std::exception&) {
            return {};
        }
    }
    std::vector<WideString> mirrors;
    LineSplitter lines(text);
    // The count is tested before the next line is taken. Skipped lines and repeats do not use up
    // the MaxMirrors places.
    for (std::string_view read; mirrors.size() < MaxMirrors && lines.Next(read);) {
        std::string line = Trim(read);
        if (line.empty() || !IsWebAddress(line) || line.back() != '/' ||
            std::any_of(line.begin(), line.end(), IsBlank)) {
            continue;
        }
        // Paths such as "/content/..." bring their own leading slash. Repeats are compared in this
        // shortened form, and the first one keeps its place in the order of preference.
        line.pop_back();
        WideString mirror = ToWide(line);
        if (std::find(mirrors.begin(), mirrors.end(), mirror) == mirrors.end()) mirrors.push_back(std::move(mirror));
    }
    return mirrors;
}

void IndexParser::Feed(const char* data, size_t size) {
    if (error_) return;
    try {
        lines_.Feed(data, size, [this](std::string_view line) { ParseLine(line); });
    } catch (...) {
        // The first error is reported once the whole body has arrived, so that a body over the
        // size limit still fails as too large.
        error_ = std::current_exception();
        lines_.Clear();
    }
}

std::vector<Entry> IndexParser::Finish() {
    // A last line without a line end is still pending here. An empty body has nothing pending, but
    // is parsed as an empty line all the same so that the missing header is reported.
    if (!error_ && (!lines_.Pending().empty() || !headerSeen_)) {
        try {
            ParseLine(lines_.Pending());
        } catch (...) {
            error_ = std::current_exception();
        }
        lines_.Clear();
    }
    if (error_) std::rethrow_exception(error_);
    // The entries are moved out, so Finish is to be called once.
    return std::move(entries_);
}

void IndexParser::ParseLine(std::string_view line) {
    if (!headerSeen_) {
        // Only the beginning of the first line is compared; what follows the magic is ignored.
        if (line.size() < magic_.size() || line.compare(0, magic_.size(), magic_) != 0) {
            throw ShownError({u"the server's data index is missing or unknown",
                              u"server không có danh sách dữ liệu hợp lệ"});
        }
        headerSeen_ = true;
        return;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    const size_t tab1 = line.find('\t');
    if (tab1 == std::string_view::npos || tab1 + 1 >= line.size()) return;
    const size_t tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) return;
    Entry entry;
    // A size that is not a number throws and so fails the whole index, even on a row whose path
    // would be dropped. The other defects of a row only skip that row.
    entry.size = ParseEntrySize(line.substr(tab1 + 1, tab2 - tab1 - 1));
    const std::string_view path = line.substr(0, tab1);
    const std::string_view hash = line.substr(tab2 + 1);
    // A negative size is no size: a missing file (whose size reads as -1) would match it.
    if (entry.size < 0 || !IsSafeEntryPath(path) || IsLauncherOwnPath(path) || !IsHexDigest(hash)) {
        return;
    }
    entry.path = path;
    entry.hash = hash;
    entries_.push_back(std::move(entry));
}

// An error drops the rows parsed before it too: the result is the whole text's entries or nothing.
std::vector<Entry> EntriesOrNone(std::string_view text, std::string_view magic) {
    try {
        IndexParser parser(magic);
        parser.Feed(text.data(), text.size());
        return parser.Finish();
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<Entry> ReadIndex(WideView base, std::string_view name, std::string_view magic,
                             bool allowMissing, const Release* release) {
    const std::string path = "/content/" + std::string(name);
    const ListedFile* listed = release ? release->Find(path) : nullptr;
    // Decided from the release alone, before any request is made.
    if (release && !listed) {
        if (allowMissing) return {};
        ThrowNotAsReleased(path);
    }
    IndexParser parser(magic);
    try {
        StreamListedDocument(base, path, release,
                             [&](const char* data, size_t size) { parser.Feed(data, size); });
    } catch (const HttpError& e) {
        // An index that may be missing must not be, once a release names it.
        if (e.status == 404 && allowMissing && listed) ThrowNotAsReleased(path);
        // `listed` is null here, and an unlisted path of a release was settled above, so this is
        // reached only without a release.
        if (e.status == 404 && allowMissing) return {};
        throw;
    }
    // Runs after the stream has been verified, so a body that differs from its listing is reported
    // as that and not as a parse error.
    return parser.Finish();
}

void StreamListedDocument(WideView base, std::string_view path, const Release* release,
                          const std::function<void(const char* data, size_t size)>& feed) {
    const ListedFile* listed = release ? release->Find(path) : nullptr;
    // What a release served by digest lists may have been kept by an earlier run.
    const bool keep = listed && release->byDigest;
    // False promises that `feed` has seen nothing, so the download below can start at the first
    // byte without repeating any.
    if (keep && FeedKeptDocument(*listed, feed)) return;
    std::optional<KeptDocumentWriter> kept;
    if (keep) kept.emplace(*listed);
    std::optional<ListedBodyCheck> check;
    if (listed) check.emplace(*listed, path);
    // A listed document may not even announce more than its listing says.
    const uint64_t limit =
        listed ? std::min<uint64_t>(static_cast<uint64_t>(listed->size), IndexLimit) : IndexLimit;
    HttpGetStream(
        base, listed ? ServedPath(release, path, listed->sha256) : std::string(path),
        [&](const char* data, size_t size) {
            if (check) check->Add(data, size);
            if (kept) kept->Add(data, size);
            feed(data, size);
            return true;
        },
        {.limit = limit, .stop = &StopRequested, .shownAs = path});
    // The signature vouches for the document only once all of it has arrived.
    if (check) check->Finish();
    // Reached only when the check passed. If anything above throws, the writer's destructor
    // removes the partial copy.
    if (kept) kept->Keep(*release);
}

std::string PlaceOf(const Entry& entry) {
    std::string place = entry.path;
    for (char& c : place) {
        if (c == '\\') c = '/';
    }
    return place;
}

// Stays inside the game folder only for a path that IsSafeEntryPath accepted, as every entry from
// IndexParser is.
Path LocalPathOf(const Entry& entry) { return GameFolder / PlaceOf(entry); }

// Compares the whole path: "CONFIG.INI" matches, "data/config.ini" does not.
bool IsUserSettingsFile(const Entry& entry) {
    return PathMatchesName(entry, "config.ini") || PathMatchesName(entry, "launcher.ini");
}

bool PathMatchesName(const Entry& entry, std::string_view name) {
    return EqualsIgnoringAsciiCase(entry.path, name);
}

}  // namespace launcher
