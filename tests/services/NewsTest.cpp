/*
 * Runs the launcher's news service against a loopback server and a temporary game folder. A test
 * sets the server's answers or writes cache files into ".launcher", calls FetchNews, and compares
 * the returned feed with the cache files and the server's hit counts. Calling FetchNews again in
 * the same test plays the part of a later start, since what one call leaves in the cache decides
 * what the next one does. DecodeBackground is then tried on a fetched feed, and FillNewsFields on
 * a feed's stored text. The last test covers SplitUrl alone, without server or folder.
 */
#include <gtest/gtest.h>

#include "screen/BuiltinPicture.h"
#include "services/News.h"
#include "services/Text.h"
#include "state/AppState.h"
#include "support/JpegFiles.h"
#include "support/ServiceFixture.h"
#include "ze-devserver/GameServer.h"

namespace launcher {
namespace {

using test::ReadFile;
using test::WriteFile;

// The length is given because the bytes contain a NUL: built from the literal alone, the string
// would end after the 8 signature bytes. The count is 8 signature bytes, the NUL, 0x01 and the 7
// letters of "picture", 17 in all.
const std::string Picture("\x89PNG\r\n\x1A\n\0\x01picture", 17);

// The value is pasted in without JSON escaping, so a backslash in it starts a JSON escape once the
// document is parsed. A value holding a plain quote would break the document.
std::string NewsWithBackground(const std::string& background) {
    return R"({"name": "ZE", "background": ")" + background + R"("})";
}

// A game folder and a loopback service server whose answers the tests set.
class NewsTest : public test::ServiceFixture {
protected:
    void Serve(const std::string& path, const std::string& body, int status = 200) {
        server_.SetAnswer(path, status, body);
    }

    // The count runs on for the whole test. Where a loop asks for the same path in several cases,
    // take the count before the fetch and compare the difference.
    int64_t Hits(const std::string& path) const { return server_.Hits(path); }

    std::string Address() const { return server_.BaseUrl(); }

    Path Cached(const char* name) const { return GameFolder / ".launcher" / name; }
};

TEST_F(NewsTest, StateFolderIsCreatedInTheGameFolder) {
    // This has to come before StateFolder, because that call is what creates the folder.
    ASSERT_FALSE(PathExists(GameFolder / ".launcher"));
    EXPECT_EQ(StateFolder(), GameFolder / ".launcher");
    EXPECT_TRUE(std::filesystem::is_directory(GameFolder / ".launcher"));
}

TEST_F(NewsTest, OnlyADocumentThatParsesReachesTheCache) {
    const std::string good = R"({"name": "new"})";
    const std::string old = R"({"name": "old"})";
    // Well-formed JSON of 1048580 bytes, 4 more than 1 MiB, so that its size is the one thing it
    // can be rejected for.
    const std::string oversized = "[\"" + std::string(1048576, 'x') + "\"]";
    const struct {
        const char* name;
        int firstStatus;
        std::string first;
        int secondStatus;
        std::string second;
        std::string text;  // what the record shows; the cache holds it afterwards
        bool offline;
        // Requests made for the second path: 0 when the first path gave a usable document,
        // otherwise 1, even when both fail and the cache is used.
        int secondAsked;
    } cases[] = {
        {"first path", 200, good, 200, old, good, false, 0},
        {"404 then second path", 404, "", 200, good, good, false, 1},
        {"500 then second path", 500, good, 200, good, good, false, 1},
        {"malformed then second path", 200, "{\"name\": ", 200, good, good, false, 1},
        {"oversized then second path", 200, oversized, 200, good, good, false, 1},
        {"both missing", 404, "", 404, "", old, true, 1},
        {"both malformed", 200, "{", 200, "not json", old, true, 1},
        {"both empty", 200, "", 200, "", old, true, 1},
    };
    for (const auto& c : cases) {
        // Restored for each case, since a case that succeeds leaves its own document in the cache
        // and a later fallback to the old one would then prove nothing.
        WriteFile(Cached("news.json"), old);
        Serve("/launcher/news.json", c.first, c.firstStatus);
        Serve("/release/launcher/news.json", c.second, c.secondStatus);
        const int64_t secondAskedBefore = Hits("/release/launcher/news.json");
        const NewsFeed feed = FetchNews(Base());
        EXPECT_EQ(feed.text, c.text) << c.name;
        EXPECT_TRUE(feed.loaded) << c.name;
        EXPECT_EQ(feed.offline, c.offline) << c.name;
        // Covers both directions: an accepted document replaces the old copy, and a rejected one
        // leaves it as it was.
        EXPECT_EQ(ReadFile(Cached("news.json")), c.text) << c.name;
        EXPECT_EQ(Hits("/release/launcher/news.json") - secondAskedBefore, c.secondAsked)
            << c.name;
    }
}

TEST_F(NewsTest, AnUnreachableServerIsAskedOnceThenTheCacheIsShown) {
    WriteFile(Cached("news.json"), R"({"name": "cached"})");
    dev::GameServer unreachable({"", "", true});
    const NewsFeed feed =
        FetchNews(ToWide("http://127.0.0.1:" + std::to_string(unreachable.Port())));
    // One connection, not two: when the connection itself yields no answer, the second path is not
    // tried. An error status or an unreadable document does lead on to the second path.
    EXPECT_EQ(unreachable.Connections(), 1);
    EXPECT_TRUE(feed.loaded);
    EXPECT_TRUE(feed.offline);
    EXPECT_EQ(feed.name, u"cached");
}

TEST_F(NewsTest, WithoutServerOrCacheTheRecordStaysEmpty) {
    NewsFeed feed = FetchNews(u"");
    EXPECT_FALSE(feed.loaded);
    EXPECT_FALSE(feed.offline);
    EXPECT_TRUE(feed.text.empty());
    EXPECT_EQ(feed.problem, NewsProblem::NoAddress);

    // A cached copy that is empty or does not parse is damaged: it is said so, and removed.
    for (const char* damaged : {"", "{\"name\": \"x\", "}) {
        WriteFile(Cached("news.json"), damaged);
        feed = FetchNews(u"");
        EXPECT_FALSE(feed.loaded) << damaged;
        EXPECT_FALSE(feed.offline) << damaged;
        EXPECT_TRUE(feed.cacheDamaged) << damaged;
        EXPECT_TRUE(feed.name.empty());
        EXPECT_TRUE(feed.backgroundPath.empty());
        EXPECT_FALSE(PathExists(Cached("news.json"))) << damaged;
    }
}

// Each reason for having no news gets words of its own: no address, a server that does not
// answer, a server whose news cannot be read.
TEST_F(NewsTest, SaysWhyThereIsNoNews) {
    EXPECT_EQ(FetchNews(u"").problem, NewsProblem::NoAddress);
    // Relies on nothing answering HTTP on local port 9.
    EXPECT_EQ(FetchNews(u"http://127.0.0.1:9").problem, NewsProblem::Unreachable);
    // One path fails with a server error and the other sends a cut document. The server did reply,
    // so the reason is Broken and not Unreachable.
    Serve("/launcher/news.json", "", 500);
    Serve("/release/launcher/news.json", "{\"name\": ");
    EXPECT_EQ(FetchNews(Base()).problem, NewsProblem::Broken);
}

TEST_F(NewsTest, DownloadsTheBackgroundFromWhereItsValuePoints) {
    const struct {
        // A relative value is resolved against the server's root, with or without its leading
        // slash. An absolute address is used as it stands, and one without a path asks for "/".
        std::string value, requested;
    } cases[] = {
        {"images/bg.jpg", "/images/bg.jpg"},
        {"/images/bg.jpg", "/images/bg.jpg"},
        {Address() + "/abs/pic.jpg", "/abs/pic.jpg"},
        {Address(), "/"},
    };
    for (const auto& c : cases) {
        // Without this, the picture left by the case before would already satisfy the check of
        // background.img, whether or not this case downloaded anything.
        std::filesystem::remove_all(GameFolder / ".launcher");
        Serve("/launcher/news.json", NewsWithBackground(c.value));
        Serve(c.requested, Picture);
        // The first two cases ask for the same path, so the second of them starts with a count of
        // 1.
        const int64_t askedBefore = Hits(c.requested);
        const NewsFeed feed = FetchNews(Base());
        EXPECT_EQ(feed.backgroundPath, Cached("background.img")) << c.value;
        EXPECT_EQ(Hits(c.requested) - askedBefore, 1) << c.value;
        EXPECT_EQ(ReadFile(Cached("background.img")), Picture) << c.value;
        // The value is recorded as the document spells it, not as the address it resolves to.
        // "images/bg.jpg" and "/images/bg.jpg" lead to one picture but are recorded as different
        // values.
        EXPECT_EQ(ReadFile(Cached("background.url")), c.value) << c.value;
    }
}

TEST_F(NewsTest, DownloadsEachBackgroundValueOnce) {
    Serve("/launcher/news.json", NewsWithBackground("a.jpg"));
    Serve("/a.jpg", Picture);
    Serve("/b.jpg", "second picture");
    EXPECT_EQ(FetchNews(Base()).backgroundPath, Cached("background.img"));
    EXPECT_EQ(FetchNews(Base()).backgroundPath, Cached("background.img"));
    // The second fetch finds "a.jpg" in background.url and takes the cached file without a
    // request.
    EXPECT_EQ(Hits("/a.jpg"), 1);

    // There is one slot for the picture: a new value overwrites both background.img and
    // background.url.
    Serve("/launcher/news.json", NewsWithBackground("b.jpg"));
    EXPECT_EQ(FetchNews(Base()).backgroundPath, Cached("background.img"));
    EXPECT_EQ(FetchNews(Base()).backgroundPath, Cached("background.img"));
    EXPECT_EQ(Hits("/b.jpg"), 1);
    EXPECT_EQ(ReadFile(Cached("background.img")), "second picture");
    EXPECT_EQ(ReadFile(Cached("background.url")), "b.jpg");

    // Offline, the cached picture shows only for the value it was downloaded for.
    EXPECT_EQ(FetchNews(u"").backgroundPath, Cached("background.img"));
    // The document now names "a.jpg" while background.url still says "b.jpg". The cached picture
    // belongs to another value, so none is shown.
    WriteFile(Cached("news.json"), NewsWithBackground("a.jpg"));
    EXPECT_TRUE(FetchNews(u"").backgroundPath.empty());
    EXPECT_EQ(Hits("/a.jpg"), 1);
}

TEST_F(NewsTest, AFailedPictureDownloadIsTriedAgainNextRun) {
    Serve("/launcher/news.json", NewsWithBackground("bg.jpg"));
    Serve("/bg.jpg", "", 404);
    EXPECT_TRUE(FetchNews(Base()).backgroundPath.empty());
    // The value is recorded only once its picture is there. Were it written after a failure, the
    // next start would take the picture as already downloaded and not ask again.
    EXPECT_FALSE(PathExists(Cached("background.url")));

    Serve("/bg.jpg", Picture);
    EXPECT_EQ(FetchNews(Base()).backgroundPath, Cached("background.img"));
    // One request that got the 404 and one that got the picture.
    EXPECT_EQ(Hits("/bg.jpg"), 2);

    // A document without a background shows none, though a picture is cached.
    Serve("/launcher/news.json", R"({"name": "plain"})");
    EXPECT_TRUE(FetchNews(Base()).backgroundPath.empty());
}

// A cached picture that cannot be shown is removed with its value, so that no later start, online
// or offline, takes it for the current picture again.
TEST_F(NewsTest, ACachedPictureThatDoesNotDecodeIsDropped) {
    const std::string jpeg(BuiltinBackgroundJpeg());
    // A whole 1 × 1 GIF: a picture, in a format that is not shown.
    const std::string gif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00"
        "\x02\x02\x44\x01\x00;",
        35);
    const struct {
        const char* name;
        std::string picture;
        bool shown;
    } cases[] = {
        {"jpeg", jpeg, true},
        {"gif", gif, false},
        {"cut jpeg", jpeg.substr(0, jpeg.size() / 2), false},
        {"error page", "<html>502 Bad Gateway</html>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same value "x" in the document and in background.url makes FetchNews accept whatever
        // bytes background.img holds.
        WriteFile(Cached("news.json"), NewsWithBackground("x"));
        WriteFile(Cached("background.img"), c.picture);
        WriteFile(Cached("background.url"), "x");
        NewsFeed feed = FetchNews(u"");
        // FetchNews hands over the path without looking into the picture; judging it is left to
        // DecodeBackground, which clears the path and deletes both files if it fails.
        ASSERT_EQ(feed.backgroundPath, Cached("background.img"));
        EXPECT_EQ(DecodeBackground(feed), c.shown);
        EXPECT_EQ(feed.background.width, c.shown ? 800 : 0);
        EXPECT_EQ(feed.backgroundPath.empty(), !c.shown);
        EXPECT_EQ(PathExists(Cached("background.img")), c.shown);
        EXPECT_EQ(PathExists(Cached("background.url")), c.shown);
        // Fetched anew from the files on disk, to show that the drop outlasts the feed it happened
        // on.
        EXPECT_EQ(FetchNews(u"").backgroundPath.empty(), !c.shown);
    }
    // A feed without a picture has nothing to decode and nothing to drop.
    NewsFeed plain;
    // True means that nothing went wrong, not that there is a picture. Check background.Empty()
    // before drawing.
    EXPECT_TRUE(DecodeBackground(plain));
    EXPECT_TRUE(plain.background.Empty());
}

// A picture over a bound of size or work costs as much at every start: it is dropped and its value
// never downloaded or decoded again. A broken one may have been a passing fault and is fetched again.
TEST_F(NewsTest, APictureOverABoundIsNeverFetchedAgain) {
    // Only 64 × 48 pixels, so a bound on dimensions would let it pass: it is the 5000 added scans
    // that make it costly to decode.
    const std::string scanBomb =
        test::WithEmptyScans(test::EncodeJpeg(test::JpegKind::Progressive, 64, 48), 5000);
    // A PNG signature and header chunk declaring 20000 × 20000 pixels (0x4E20 each way).
    const std::string hugePng("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x4e\x20\0\0\x4e\x20\x08\x06\0\0\0\0\0\0\0", 33);
    const struct {
        const char* value;
        std::string picture;
        // True when the value must be remembered in background.refused, false when the picture may
        // be asked for again.
        bool refused;
    } cases[] = {
        {"bomb.jpg", scanBomb, true},
        {"huge.png", hugePng, true},
        {"error.jpg", "<html>502 Bad Gateway</html>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string path = std::string("/") + c.value;
        Serve("/launcher/news.json", NewsWithBackground(c.value));
        Serve(path, c.picture);
        NewsFeed feed = FetchNews(Base());
        ASSERT_EQ(feed.backgroundPath, Cached("background.img"));
        EXPECT_FALSE(DecodeBackground(feed));
        EXPECT_TRUE(feed.background.Empty());
        EXPECT_FALSE(PathExists(Cached("background.img")));
        EXPECT_FALSE(PathExists(Cached("background.url")));

        // The next start.
        EXPECT_EQ(FetchNews(Base()).backgroundPath.empty(), c.refused);
        // A refused value stays at the one request of the first start. The error page is requested
        // a second time, and its path is set again because nothing has decoded it yet.
        EXPECT_EQ(Hits(path), c.refused ? 1 : 2);
    }
    // One value per line, in the order of refusal. "error.jpg" is missing because a broken picture
    // is not held against its value.
    EXPECT_EQ(ReadFile(Cached("background.refused")), "bomb.jpg\nhuge.png\n");

    // Another value is downloaded and shown as before.
    Serve("/launcher/news.json", NewsWithBackground("good.jpg"));
    Serve("/good.jpg", std::string(BuiltinBackgroundJpeg()));
    NewsFeed feed = FetchNews(Base());
    EXPECT_TRUE(DecodeBackground(feed));
    EXPECT_EQ(feed.background.width, 800);
}

// A value that the cache's files could not hold whole could be neither recognised as cached nor
// as refused, so it is not downloaded at all.
TEST_F(NewsTest, ABackgroundValueThatCouldNotBeRememberedIsNotFetched) {
    const std::string longValue(5000, 'x');
    // The second value holds a backslash and an "n", which JSON parsing turns into a real line
    // break. In a file with one value per line it would read back as a plain "bg.jpg".
    for (const std::string& value : {longValue, std::string("bg.jpg\\n")}) {
        Serve("/launcher/news.json", NewsWithBackground(value));
        Serve("/" + longValue, Picture);
        // Served so that a fetch with the line break trimmed off would show up as a hit.
        Serve("/bg.jpg", Picture);
        EXPECT_TRUE(FetchNews(Base()).backgroundPath.empty()) << value.size();
    }
    EXPECT_EQ(Hits("/" + longValue), 0);
    EXPECT_EQ(Hits("/bg.jpg"), 0);
}

TEST_F(NewsTest, FillsTheFieldsInTheInterfaceLanguage) {
    NewsFeed feed;
    feed.text = R"json({
        "name": {"vi": "Tên", "en": "Name"},
        "alert": "Bảo trì",
        "news": [
            {"date": "2024-05-01", "tag": "Sự kiện"},
            {"body": {"vi": "Nội dung", "en": "Body"}, "url": "https://ze.example/1"},
            {"title": "T", "date": 20240501, "url": "javascript:alert(1)"},
            "not an object"
        ],
        "changelog": [
            {"version": "1.2", "date": "2024-04-30", "items": {"vi": ["Sửa lỗi", {"en": "Fix"}]}},
            {"version": 1.1, "items": {"vi": ["một"], "en": ["one", "two"]}},
            {"version": "1.0", "items": ["first", {"vi": "hai", "en": "second"}]},
            {"version": "0.9"}
        ],
        "links": [
            {"id": "home", "label": {"vi": "Trang chủ", "en": "Home"}, "url": "https://ze.example"},
            {"id": "ftp", "label": "F", "url": "ftp://ze.example"},
            {"id": "caps", "label": "C", "url": "HTTPS://ze.example"},
            {"id": "js", "label": "J", "url": "javascript:alert(1)"},
            {"id": 7, "label": "Forum", "url": "http://forum.ze.example"}
        ]
    })json";
    InterfaceLanguage = UiLanguage::English;
    FillNewsFields(feed);
    EXPECT_EQ(feed.name, u"Name");
    EXPECT_EQ(feed.alert, u"Bảo trì");
    // Two of the four entries remain: the one with nothing but a date and a tag is dropped, and so
    // is the bare string.
    ASSERT_EQ(feed.items.size(), 2u);
    EXPECT_EQ(feed.items[0].body, u"Body");
    EXPECT_EQ(feed.items[0].url, "https://ze.example/1");
    EXPECT_EQ(feed.items[1].title, u"T");
    // A JSON number is accepted as text but written with six significant digits, so 20240501 loses
    // its last ones. A short number such as the version 1.1 comes out unchanged.
    EXPECT_EQ(feed.items[1].date, u"2.02405e+07");
    // A link that would never be opened is dropped, and with it the item's "Read more".
    EXPECT_EQ(feed.items[1].url, "");
    // An entry without items is kept with no lines, unlike a news entry without content.
    ASSERT_EQ(feed.changelog.size(), 4u);
    EXPECT_EQ(feed.changelog[0].version, u"1.2");
    EXPECT_EQ(feed.changelog[0].date, u"2024-04-30");
    // The list exists only in Vietnamese, so English falls back to it. The choice is then made
    // again for each line, which is how "Fix" is found inside the Vietnamese list.
    EXPECT_EQ(feed.changelog[0].lines, (std::vector<WideString>{u"Sửa lỗi", u"Fix"}));
    EXPECT_EQ(feed.changelog[1].version, u"1.1");
    EXPECT_EQ(feed.changelog[1].lines, (std::vector<WideString>{u"one", u"two"}));
    EXPECT_EQ(feed.changelog[2].lines, (std::vector<WideString>{u"first", u"second"}));
    EXPECT_TRUE(feed.changelog[3].lines.empty());
    ASSERT_EQ(feed.links.size(), 2u);
    EXPECT_EQ(feed.links[0].id, "home");
    EXPECT_EQ(feed.links[0].label, u"Home");
    EXPECT_EQ(feed.links[1].id, "7");
    EXPECT_EQ(feed.links[1].url, "http://forum.ze.example");

    InterfaceLanguage = UiLanguage::Vietnamese;
    // Filling the same feed again rebuilds its lists from the stored text. If entries were
    // appended instead, the English ones would still stand at these indexes.
    FillNewsFields(feed);
    EXPECT_EQ(feed.name, u"Tên");
    EXPECT_EQ(feed.items[0].body, u"Nội dung");
    EXPECT_EQ(feed.changelog[1].lines, (std::vector<WideString>{u"một"}));
    EXPECT_EQ(feed.changelog[2].lines, (std::vector<WideString>{u"first", u"hai"}));
    EXPECT_EQ(feed.links[0].label, u"Trang chủ");

    // Text that does not parse empties the fields, so nothing from the earlier fill remains on
    // show.
    feed.text = "[1, 2";
    FillNewsFields(feed);
    EXPECT_TRUE(feed.name.empty() && feed.items.empty() && feed.changelog.empty() &&
                feed.links.empty());
}

TEST_F(NewsTest, ALanguageSwitchKeepsTheCacheStateAndBackground) {
    WriteFile(Cached("news.json"), R"({"name": {"vi": "Tên", "en": "Name"}, "background": "x"})");
    WriteFile(Cached("background.img"), Picture);
    WriteFile(Cached("background.url"), "x");
    InterfaceLanguage = UiLanguage::Vietnamese;
    NewsFeed feed = FetchNews(u"");
    EXPECT_EQ(feed.name, u"Tên");
    ASSERT_TRUE(feed.offline);
    ASSERT_EQ(feed.backgroundPath, Cached("background.img"));

    InterfaceLanguage = UiLanguage::English;
    // Only the fields read from the text change. The offline flag and the picture's path were set
    // by FetchNews and must survive, because a language switch does not fetch again.
    FillNewsFields(feed);
    EXPECT_EQ(feed.name, u"Name");
    EXPECT_TRUE(feed.offline);
    EXPECT_EQ(feed.backgroundPath, Cached("background.img"));
}

TEST(SplitUrlTest, CutsAbsoluteWebAddresses) {
    const struct {
        std::string url;
        bool accepted;
        // Scheme, host and port without a closing slash. The path carries the slash and any query,
        // and is "/" when the address has none, so base and path can be joined directly.
        WideString base;
        std::string path;
    } cases[] = {
        {"https://cdn.example:8443/img/bg.jpg?v=2", true, u"https://cdn.example:8443",
         "/img/bg.jpg?v=2"},
        {"http://cdn.example", true, u"http://cdn.example", "/"},
        {"http://cdn.example/", true, u"http://cdn.example", "/"},
        {"HTTP://cdn.example/a", false, u"", ""},
        {"ftp://cdn.example/a", false, u"", ""},
        {"images/bg.jpg", false, u"", ""},
        {"/images/bg.jpg", false, u"", ""},
        {"http:/x", false, u"", ""},
        {"", false, u"", ""},
    };
    for (const auto& c : cases) {
        const std::optional<HostAndPath> split = SplitUrl(c.url);
        ASSERT_EQ(split.has_value(), c.accepted) << c.url;
        // A refused address has no parts to compare, and reading an empty optional would be
        // undefined.
        if (!split) continue;
        EXPECT_EQ(split->base, c.base) << c.url;
        EXPECT_EQ(split->path, c.path) << c.url;
    }
}

}  // namespace
}  // namespace launcher
