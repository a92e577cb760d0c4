// The operator's news document: fetched from the service server, cached for offline use with the
// window's background picture, and turned into the texts of the news panel, header and links.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Canvas.h"
#include "platform/Files.h"
#include "platform/Utf.h"

namespace launcher {

struct NewsItem {
    WideString date;
    WideString tag;
    WideString title;
    WideString body;
    // The "Read more" target: an http or https address, or empty (none, or one that would never
    // be opened), in which case the item has no link line.
    std::string url;
};

struct ChangelogEntry {
    WideString version;
    WideString date;
    std::vector<WideString> lines;
};

struct NewsLink {
    std::string id;
    WideString label;
    std::string url;  // always http or https
};

// Why a feed has no fresh document, for the panel to say.
enum class NewsProblem {
    None,          // fetched
    NoAddress,     // no server is configured yet
    Unreachable,   // the server did not answer
    Broken,        // the server answered with no document that could be read
};

struct NewsFeed {
    std::string text;        // the document as fetched or as read from the cache
    bool loaded = false;     // a non-empty document was obtained
    bool offline = false;    // the document came from the cache
    NewsProblem problem = NewsProblem::None;
    bool cacheDamaged = false;  // the saved copy did not parse; it was removed
    WideString name;
    WideString alert;        // empty when there is no alert
    std::vector<NewsItem> items;
    std::vector<ChangelogEntry> changelog;
    std::vector<NewsLink> links;  // empty: the link row shows its built-in links
    Path backgroundPath;     // the cached picture of the current "background" value, or empty
    Picture background;      // backgroundPath decoded by DecodeBackground; empty until then
};

// An absolute address cut into its scheme and host (with port) and its path.
struct HostAndPath {
    WideString base;
    std::string path;  // "/" when the address has none
};

// Where the news document is read from the service base, in order, and the most it may hold.
inline constexpr std::string_view NewsPaths[] = {"/launcher/news.json", "/release/launcher/news.json"};
inline constexpr uint64_t NewsLimit = 1048576;

// The name of the launcher's hidden state folder in the game folder.
inline constexpr char StateFolderName[] = ".launcher";

// The hidden folder ".launcher" in the game folder, created when missing.
Path StateFolder();

// The news from `base` (may be empty), else the cached copy, with the background picture.
// Never throws: network, file and format problems give an empty or partly filled record.
NewsFeed FetchNews(WideView base);

// Decodes the cached picture `feed.backgroundPath` into `feed.background` on the caller's thread.
// A picture that does not decode is removed from the cache with its "background.url", so that no
// later start shows it, and backgroundPath is emptied. False only in that case. A picture over a
// bound of size or work also has its "background" value kept in "background.refused": no later
// start downloads or decodes that value again, while a broken one is downloaded again.
bool DecodeBackground(NewsFeed& feed);

// Rebuilds name, alert, items, changelog and links from `feed.text` in the interface language;
// all stay empty when the text does not parse.
void FillNewsFields(NewsFeed& feed);

// Refuses anything but an absolute "http://" or "https://" address.
std::optional<HostAndPath> SplitUrl(std::string_view url);

}  // namespace launcher
