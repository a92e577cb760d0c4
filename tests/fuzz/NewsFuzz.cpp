// The news feed's reading of a document (FillNewsFields) on any bytes, in both languages: it
// never fails, keeps only items with a title or a body and only links to web addresses, and a
// language switch keeps the same changelog entries and links.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "services/News.h"
#include "state/AppState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace launcher;
    NewsFeed feed;
    feed.text.assign(reinterpret_cast<const char*>(data), size);
    const auto check = [](const NewsFeed& read) {
        for (const NewsItem& item : read.items) {
            fuzz::Check(!item.title.empty() || !item.body.empty(), "items have a title or a body");
        }
        for (const NewsLink& link : read.links) {
            fuzz::Check(link.url.starts_with("https://") || link.url.starts_with("http://"),
                        "links lead to web addresses");
        }
    };
    InterfaceLanguage = UiLanguage::English;
    FillNewsFields(feed);
    check(feed);
    const NewsFeed english = feed;
    InterfaceLanguage = UiLanguage::Vietnamese;
    FillNewsFields(feed);
    check(feed);
    fuzz::Check(english.changelog.size() == feed.changelog.size(), "the same changelog entries");
    fuzz::Check(english.links.size() == feed.links.size(), "the same links");
    return 0;
}
