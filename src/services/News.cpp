#include "services/News.h"

#include <algorithm>
#include <exception>

#include "platform/Beneath.h"
#include "platform/Lines.h"
#include "platform/PictureDecoder.h"
#include "services/Errors.h"
#include "services/GameFolder.h"
#include "services/HttpClient.h"
#include "services/Json.h"
#include "services/ServerAddress.h"
#include "services/SmallFiles.h"
#include "services/Text.h"

namespace launcher {

namespace {

constexpr uint64_t PictureLimit = 8388608;
constexpr uint64_t PictureOwnerLimit = 4096;
// The cached picture, and the "background" value it was downloaded for.
constexpr char PictureFile[] = "background.img";
constexpr char PictureOwnerFile[] = "background.url";
// The "background" values whose pictures were over a bound, one a line, the newest last. A news
// document that switches between a few such values costs one refused decode each, not one a start.
constexpr char RefusedPicturesFile[] = "background.refused";
constexpr size_t RefusedPicturesKept = 16;

WideString PlainText(const JsonValue& value) { return ToWide(TextOr(value, "")); }

// The first path that gives a document that parses; else why there is none.
NewsProblem DownloadNews(WideView base, std::string& text) {
    for (const std::string_view path : NewsPaths) {
        try {
            // A text that compresses well, read whole under its limit: it may come compressed.
            std::string body = HttpGetText(base, path, NewsLimit, {.compressed = true});
            ParseJson(body);
            text = std::move(body);
            return NewsProblem::None;
        } catch (const HttpError& e) {
            // Another path on a server that does not answer would only wait as long again.
            if (e.unreachable) return NewsProblem::Unreachable;
        } catch (const std::exception&) {
            // A refused answer, an oversized or malformed document: try the next path.
        }
    }
    return NewsProblem::Broken;
}

// True when the text is a JSON document.
bool Parses(std::string_view text) {
    try {
        ParseJson(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The values of RefusedPicturesFile.
std::vector<std::string> RefusedPictures(const Path& folder) {
    const std::string text = ReadFileUpTo(folder / RefusedPicturesFile, RefusedPicturesKept * (PictureOwnerLimit + 1));
    std::vector<std::string> values;
    ForEachLine(text, [&values](std::string_view line) {
        if (!line.empty()) values.emplace_back(line);
    });
    return values;
}

// Adds `background` to RefusedPicturesFile, dropping the oldest values beyond those kept.
void RefusePicture(const Path& folder, const std::string& background) {
    std::vector<std::string> values = RefusedPictures(folder);
    if (std::find(values.begin(), values.end(), background) != values.end()) return;
    values.push_back(background);
    if (values.size() > RefusedPicturesKept) values.erase(values.begin(), values.end() - RefusedPicturesKept);
    std::string text;
    for (const std::string& value : values) text += value + "\n";
    const Path file = folder / RefusedPicturesFile;
    WriteFileAtomicBeneath(GameFolder, file.lexically_relative(GameFolder), text);
}

// The cached picture of the document's "background" value, downloading it once per value while
// online; empty when there is none. Throws on download failures.
Path BackgroundPicture(const NewsFeed& feed, WideView base, const Path& folder) {
    const std::string background = TextOr(Get(ParseJson(feed.text), "background"), "");
    // A value that its owner file or the refused list could not hold whole could never be known
    // again, so a refused picture would be downloaded and decoded at every start.
    if (background.empty() || background.size() > PictureOwnerLimit ||
        background.find_first_of("\r\n") != std::string::npos) {
        return {};
    }
    const std::vector<std::string> refused = RefusedPictures(folder);
    if (std::find(refused.begin(), refused.end(), background) != refused.end()) return {};
    const Path picture = folder / PictureFile;
    const Path owner = folder / PictureOwnerFile;
    if (ReadStateFile(GameFolder, owner.lexically_relative(GameFolder), PictureOwnerLimit) == background &&
        PathExists(picture)) {
        return picture;
    }
    if (feed.offline) return {};

    HostAndPath source;
    if (const std::optional<HostAndPath> absolute = SplitUrl(background)) {
        source = *absolute;
    } else {
        source.base = WideString(base);
        source.path = background.starts_with('/') ? background : "/" + background;
    }
    const std::string bytes = HttpGetText(source.base, source.path, PictureLimit);
    // Once the picture is replaced the old value no longer names it, even if the next write fails.
    RemoveFile(owner);
    if (WriteFileAtomicBeneath(GameFolder, picture.lexically_relative(GameFolder), bytes) &&
        WriteFileAtomicBeneath(GameFolder, owner.lexically_relative(GameFolder), background)) {
        return picture;
    }
    return {};
}

// The lines of a changelog entry's "items": an array, or per-language arrays.
const JsonValue& ChangelogLines(const JsonValue& items) {
    if (items.type != JsonType::Object) return items;
    const UiLanguage language = InterfaceLanguage.load(std::memory_order_relaxed);
    const JsonValue& own = Get(items, LanguageCode(language));
    return own.type == JsonType::Array ? own : Get(items, LanguageCode(OtherLanguage(language)));
}

}  // namespace

Path StateFolder() {
    const Path folder = GameFolder / StateFolderName;
    // The leading dot keeps it hidden. A folder that cannot be made shows as failed writes later.
    if (!PathExists(folder)) CreateFolders(folder);
    return folder;
}

NewsFeed FetchNews(WideView base) {
    NewsFeed feed;
    try {
        const Path folder = StateFolder();
        const Path cache = folder / "news.json";
        feed.problem = base.empty() ? NewsProblem::NoAddress : DownloadNews(base, feed.text);
        if (feed.problem == NewsProblem::None) {
            feed.loaded = true;
            // Without a cached copy the next offline start only shows less.
            WriteFileAtomicBeneath(GameFolder, cache.lexically_relative(GameFolder), feed.text);
        }
        if (!feed.loaded && PathExists(cache)) {
            feed.text = ReadStateFile(GameFolder, cache.lexically_relative(GameFolder), NewsLimit).value_or("");
            if (Parses(feed.text)) {
                feed.loaded = true;
                feed.offline = true;
            } else {
                // A damaged copy is said once and not read again.
                feed.text.clear();
                feed.cacheDamaged = true;
                BeneathFolder state = BeneathFolder::Open(GameFolder, StateFolderName, false);
                if (state.IsOpen()) state.Remove("news.json");
            }
        }
        if (!feed.loaded) return feed;
        try {
            feed.backgroundPath = BackgroundPicture(feed, base, folder);
        } catch (const std::exception&) {
            // No background this time; the next run tries again.
        }
        FillNewsFields(feed);
    } catch (const std::exception&) {
        // What was gathered so far stands; the panel shows whatever it has.
    }
    return feed;
}

bool DecodeBackground(NewsFeed& feed) {
    if (feed.backgroundPath.empty()) return true;
    PictureFault fault = PictureFault::None;
    feed.background = DecodePictureFile(feed.backgroundPath, &fault);
    if (!feed.background.Empty()) return true;
    // The same bytes would be as costly at every start, so their value is never fetched again. A
    // broken picture may have been a passing fault of the server, and is fetched again next start.
    if (IsOverBound(fault)) {
        const Path state = GameFolder / StateFolderName;
        const std::string background = ReadFileUpTo(state / PictureOwnerFile, PictureOwnerLimit);
        if (!background.empty()) RefusePicture(state, background);
    }
    // Without its owner file the picture counts as not cached, even if it cannot be removed.
    BeneathFolder folder = BeneathFolder::Open(GameFolder, StateFolderName, false);
    if (folder.IsOpen()) {
        folder.Remove(PictureOwnerFile);
        folder.Remove(PictureFile);
    }
    feed.backgroundPath.clear();
    return false;
}

void FillNewsFields(NewsFeed& feed) {
    feed.name.clear();
    feed.alert.clear();
    feed.items.clear();
    feed.changelog.clear();
    feed.links.clear();
    JsonValue document;
    try {
        document = ParseJson(feed.text);
    } catch (const std::exception&) {
        return;
    }
    feed.name = LocalizedText(Get(document, "name"));
    feed.alert = LocalizedText(Get(document, "alert"));

    const JsonValue& news = Get(document, "news");
    for (size_t i = 0; i < Size(news); ++i) {
        const JsonValue& entry = At(news, i);
        std::string url = TextOr(Get(entry, "url"), "");
        // Only a web page is offered: a link that would never open shows no "Read more".
        if (!IsWebAddress(url)) url.clear();
        NewsItem item{PlainText(Get(entry, "date")), LocalizedText(Get(entry, "tag")),
                      LocalizedText(Get(entry, "title")), LocalizedText(Get(entry, "body")),
                      std::move(url)};
        if (item.title.empty() && item.body.empty()) continue;
        feed.items.push_back(std::move(item));
    }

    const JsonValue& changelog = Get(document, "changelog");
    for (size_t j = 0; j < Size(changelog); ++j) {
        const JsonValue& entry = At(changelog, j);
        ChangelogEntry version{PlainText(Get(entry, "version")), PlainText(Get(entry, "date")), {}};
        const JsonValue& lines = ChangelogLines(Get(entry, "items"));
        for (size_t k = 0; k < Size(lines); ++k) {
            version.lines.push_back(LocalizedText(At(lines, k)));
        }
        feed.changelog.push_back(std::move(version));
    }

    const JsonValue& links = Get(document, "links");
    for (size_t k = 0; k < Size(links); ++k) {
        const JsonValue& entry = At(links, k);
        std::string url = TextOr(Get(entry, "url"), "");
        if (!IsWebAddress(url)) continue;
        feed.links.push_back(
            {TextOr(Get(entry, "id"), ""), LocalizedText(Get(entry, "label")), std::move(url)});
    }
}

std::optional<HostAndPath> SplitUrl(std::string_view url) {
    const size_t scheme = url.find("://");
    if (url.size() <= 2 || scheme == std::string_view::npos || !IsWebAddress(url)) {
        return std::nullopt;
    }
    const size_t slash = url.find('/', scheme + 3);
    if (slash == std::string_view::npos) return HostAndPath{ToWide(url), "/"};
    return HostAndPath{ToWide(url.substr(0, slash)), std::string(url.substr(slash))};
}

}  // namespace launcher
