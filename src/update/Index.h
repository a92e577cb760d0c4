// The server's content indexes: the Entry every part of the update passes around, the download
// location, and the rules that keep an index from writing outside the game folder.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/Lines.h"
#include "platform/Utf.h"
#include "update/Release.h"

namespace launcher {

// One row of an index.
struct Entry {
    std::string path;  // relative to the game folder, as written in the index
    int64_t size = 0;  // expected size in bytes
    std::string hash;  // expected digest: 40 hex digits for SHA-1, 64 for SHA-256
};

inline constexpr std::string_view ContentIndexMagic = "#ZE-CONTENT 1";
inline constexpr std::string_view ClientIndexMagic = "#ZE-CLIENT 1";
inline constexpr uint64_t IndexLimit = 67108864;

// The most download bases "/content-url.txt" may name, and its most bytes. A file of one line of
// at most 1,024 bytes is what every launcher reads; older ones take no mirror from a longer one.
inline constexpr size_t MaxMirrors = 16;
inline constexpr uint64_t MirrorFileLimit = 16384;

// The download bases announced in "/content-url.txt", one per line in the server's order of
// preference, each without its final "/"; a line that is not an http(s) address ending in "/"
// with no blank inside is skipped. Empty when there is none or the file is unusable. Throws
// HttpError only when the server cannot be reached.
// With a signed `release`, the file is read only when the release lists it, and then must match
// its listing: any failure to read it, or a mismatch, throws.
std::vector<WideString> ReadMirrors(WideView base, const Release* release);

// Fetches "/content/" + name and parses it. A 404 gives an empty list when `allowMissing`.
// Throws HttpError, std::runtime_error (missing or unknown header), std::invalid_argument or
// std::out_of_range (a size field that is not a number).
// With a signed `release`, an index it does not list is taken as empty when `allowMissing` and is
// a failure otherwise; a listed index must be there and match its listing, and no entry of it is
// given before the whole index has been checked.
std::vector<Entry> ReadIndex(WideView base, std::string_view name, std::string_view magic,
                             bool allowMissing, const Release* release);

// Streams the document at `path` of `base` into `feed`, at most IndexLimit bytes; when a signed
// `release` lists it, from where that release serves it, no more than its listed size, and checked
// against its size and digest once it has all arrived. Throws HttpError, Cancelled, or
// std::runtime_error when the document is not as released.
void StreamListedDocument(WideView base, std::string_view path, const Release* release,
                          const std::function<void(const char* data, size_t size)>& feed);

// Parses an index fed in pieces of any size, so that a large index is never held whole.
class IndexParser {
public:
    explicit IndexParser(std::string_view magic) : magic_(magic) {}
    void Feed(const char* data, size_t size);
    // Parses the last line and gives the entries, or throws the first error met.
    std::vector<Entry> Finish();

private:
    void ParseLine(std::string_view line);

    std::string magic_;
    StreamedLines lines_;
    bool headerSeen_ = false;
    std::exception_ptr error_;
    std::vector<Entry> entries_;
};

// The entries of a whole index text, or none when it cannot be read: for a publisher or a test
// server looking at a tree it made, never for what a launcher is served.
std::vector<Entry> EntriesOrNone(std::string_view text, std::string_view magic);

// A size field read as std::stoll reads it (white space, a sign, the digits up to the first other
// character); throws std::invalid_argument "invalid stoll argument" or std::out_of_range
// "stoll argument out of range".
int64_t ParseEntrySize(std::string_view field);

// The one rule for a path listed in an index or a pack header: no "..", no ":", no NUL, and every
// segment between separators ("/" or a backslash) names something, so no empty or "." segment
// either. A path that passes stays inside the game folder and has one spelling per file apart
// from its choice of separators.
bool IsSafeEntryPath(std::string_view path);

// True for a path the launcher keeps for itself, which no index may list: its state at the top
// of the game folder (".launcher-index", ".packs-done", ".launcher/..." and any other name that
// begins with ".launcher") and its temporary and set-aside files ("*.part", "*.tmp", "*.old").
bool IsLauncherOwnPath(std::string_view path);

// The entry's path with "/" for every separator: two entries of one place name one file.
std::string PlaceOf(const Entry& entry);

// The entry's file in the game folder; backslashes in the index path count as separators.
Path LocalPathOf(const Entry& entry);

// True for "config.ini" and "launcher.ini" at the top: the player's own, never written.
bool IsUserSettingsFile(const Entry& entry);

// True when the entry's whole path equals `name`, ASCII letters compared without case.
bool PathMatchesName(const Entry& entry, std::string_view name);

}  // namespace launcher
