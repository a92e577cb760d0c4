// The server's configuration the tools package ships, tried as shipped: real nginx serving a
// published tree through the shipped site, and the timestamp's systemd unit as systemd rates it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <thread>

#include "platform/Http.h"
#include "services/News.h"
#include "services/ServerStatus.h"
#include "services/SmallFiles.h"
#include "state/AppState.h"
#include "support/ChildProcess.h"
#include "support/ContentServer.h"
#include "support/TempFolder.h"
#include "ze-publish/Publish.h"
#include "ze-publish/PublishService.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// The site test publishes a signed tree into a temporary folder, adapts the shipped nginx site to
// it, and then puts three readers on the running server: a plain HTTP client for statuses, headers
// and ranges, the launcher's own news and status readers, and the ze-update program. The other two
// tests need no web server: one feeds PublishServiceDocument documents it must refuse or accept,
// the other reads the unit files and has systemd-analyze score the service. ServerFolder is where
// the shipped files are read from; edits go to copies in the temporary folder.
const Path ServerFolder = Path(ZE_SOURCE_DIR) / "resources" / "server";

// A port of 127.0.0.1 no one listens on now.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The empty braces leave sin_port at zero, which asks the kernel to pick an unused port at
    // bind; getsockname then overwrites the address with the port picked, in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(s);
    return ntohs(address.sin_port);
}

// `text` with `from` replaced by `to`, which must occur exactly once: the shipped file keeps the
// shape the tests and the benchmark rely on.
std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // The failure is already recorded; returning here keeps replace from throwing out_of_range on
    // npos. A second occurrence, by contrast, only records a failure, and the first one is still
    // replaced.
    if (at == std::string::npos) return text;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// The first file below `root` whose path below it matches `pattern`.
std::string FirstServed(const Path& root, const std::string& pattern) {
    const std::regex wanted(pattern);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // The leading slash makes the result usable as a request path, and callers drop it with
        // substr(1) to reach the same file below the tree. regex_match has to cover the whole
        // path, so a pattern for content/objects/ cannot match a file deeper down. The order of
        // the walk is unspecified, so any matching file may be returned.
        const std::string served = "/" + entry.path().lexically_relative(root).generic_string();
        if (entry.is_regular_file() && std::regex_match(served, wanted)) return served;
    }
    ADD_FAILURE() << "nothing served matches " << pattern;
    // A path rather than an exception, so the caller's table can still be built and its other
    // cases run.
    return "/missing";
}

TEST(ServerConfigTest, TheShippedSiteServesATreeWithItsCachingRules) {
    test::TempFolder folder;
    const Path tree = folder / "out";
    test::WriteFile(folder / "game" / "Main.exe", "MZ main");
    test::WriteFile(folder / "game" / "Data" / "big.pak", test::Bytes(300000, 7));
    publish::PublishOptions options;
    options.source = folder / "game";
    options.out = tree;
    // Chunks must be on and a pack must come out of this game folder, because the cases below look
    // up a chunk, a chunk list and a pack by pattern and fail if the tree has none.
    options.chunks = true;
    options.packBytes = 100000;
    test::SignForDevelopment(options);
    publish::PublishTree(options);
    test::WriteFile(folder / "status.json", "{\"players\": 42}");
    publish::PublishServiceDocument(tree, Path(ZE_SOURCE_DIR) / "tools/sample-service/news.json",
                                    publish::ServiceDocument::News);
    publish::PublishServiceDocument(tree, folder / "status.json", publish::ServiceDocument::Status);

    // The shipped site as it is, but for where it listens and what it serves.
    const int port = FreePort();
    std::string site = test::ReadFile(ServerFolder / "ze-velor-nginx.conf");
    // Each replaced text is a whole line with its indent and newline, so "listen 80;" cannot be
    // confused with the IPv6 line. That second line is removed, which leaves a single listener on
    // the loopback port and none on port 80, which usually takes privileges to bind.
    site = ReplaceOnce(site, "    listen 80;\n", "    listen 127.0.0.1:" + std::to_string(port) + ";\n");
    site = ReplaceOnce(site, "    listen [::]:80;\n", "");
    site = ReplaceOnce(site, "    root /srv/ze-velor/out;\n", "    root " + tree.string() + ";\n");
    test::WriteFile(folder / "site.conf", site);
    const std::string temp = (folder / "nginx").string();
    // Must exist before nginx starts: its pid file, error log and temporary paths all lie in here.
    CreateFolders(temp);
    // Started as root, nginx hands its workers to an unprivileged user unless told otherwise, and
    // that user may be unable to read the temporary folder; hence the "user root" line, written
    // only in that case. "daemon off" keeps nginx in the foreground, so the child process started
    // below is the server itself and not a parent that exits at once. The site file is included
    // inside the http block, where a server block has to stand.
    test::WriteFile(folder / "nginx.conf",
                    std::string(::geteuid() == 0 ? "user root;\n" : "") + "daemon off;\nworker_processes 1;\n" +
                        "pid " + temp + "/nginx.pid;\nerror_log " + temp + "/error.log;\n" +
                        "events { worker_connections 64; }\nhttp {\n  access_log off;\n" +
                        "  client_body_temp_path " + temp + "/body;\n  proxy_temp_path " + temp + "/proxy;\n" +
                        "  fastcgi_temp_path " + temp + "/fastcgi;\n  uwsgi_temp_path " + temp + "/uwsgi;\n" +
                        "  scgi_temp_path " + temp + "/scgi;\n  include " + (folder / "site.conf").string() + ";\n}\n");
    // The -e option names the error log for the time before the configuration is read, so that
    // early mistakes land in the file the ASSERT below prints.
    test::ChildProcess nginx("/usr/sbin/nginx", {"-c", (folder / "nginx.conf").string(), "-e", temp + "/error.log"},
                             folder / "nginx.log");
    httplib::Client client("127.0.0.1", port);
    bool up = false;
    // Any HTTP answer counts as up, a 404 included, since the result is false only when no
    // response came. The waits add up to at most 200 times 25 ms, or 5 seconds.
    for (int i = 0; i < 200 && !up; ++i) {
        up = static_cast<bool>(client.Head("/"));
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(up) << test::ReadFile(folder / "nginx" / "error.log");

    // 31536000 seconds are 365 days, meant for paths whose content stays the same under one name.
    // The missing root 2 is expected to carry the one-minute rule instead, so a 404 is not
    // remembered long after that root is published. nginx adds a header to a 404 only when
    // add_header says "always", so that case also guards this word in the site.
    const std::string forever = "public, max-age=31536000, immutable";
    const std::string minute = "public, max-age=60";
    const std::string hex2 = "[0-9a-f]{2}/";
    const struct {
        std::string path;
        int status;
        std::string cacheControl;  // empty: none expected
    } cases[] = {
        {FirstServed(tree, "/content/objects/" + hex2 + "[0-9a-f]{64}"), 200, forever},
        {FirstServed(tree, "/content/chunks/" + hex2 + "[0-9a-f]{64}\\.zst"), 200, forever},
        {FirstServed(tree, "/content/chunks/lists/" + hex2 + "[0-9a-f]{64}\\.zst"), 200, forever},
        {FirstServed(tree, "/content/chunks/packs/" + hex2 + "[0-9a-f]{64}\\.pack"), 200, forever},
        {"/content/root/1.txt", 200, forever},
        {"/content/root/2.txt", 404, minute},
        // What changes with every release, or in place.
        {"/content/chunks/lists.zst", 200, minute},
        {"/content/chunks/lists2.zst", 200, minute},
        {"/content/chunks/chunks.txt", 200, minute},
        {"/content/timestamp.txt", 200, minute},
        {"/content/release.txt", 200, minute},
        {"/content/content-index.txt", 200, minute},
        {"/content/packs/packs.txt", 200, minute},
        {"/content/Main.exe", 200, minute},
        {"/launcher/news.json", 200, minute},
        {"/launcher/status.json", 200, minute},
        // The publisher's own files are not served.
        {"/releases.txt", 404, ""},
        {"/.ze-publish/written.txt", 404, ""},
    };
    for (const auto& c : cases) {
        const httplib::Result result = client.Get(c.path);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
        // The two cases with an empty cacheControl are judged by their status alone.
        if (!c.cacheControl.empty()) {
            EXPECT_EQ(result->get_header_value("Cache-Control"), c.cacheControl) << c.path;
        }
        if (c.status == 200) {
            // substr(1) matters: joining a path that starts with a slash would replace the tree's
            // path instead of extending it.
            EXPECT_EQ(result->body, test::ReadFile(tree / c.path.substr(1))) << c.path;
            // The .zst files have to arrive as stored; a Content-Encoding header would invite the
            // client to unpack them on the way.
            EXPECT_TRUE(result->get_header_value("Content-Encoding").empty()) << c.path;
        }
    }
    // Ranges, one and several, as patches ask for them.
    const std::string pack = FirstServed(tree, "/content/chunks/packs/" + hex2 + "[0-9a-f]{64}\\.pack");
    const std::string bytes = test::ReadFile(tree / pack.substr(1));
    // Both ends of a range are inclusive, so 10-19 is ten bytes, which is substr(10, 10).
    const httplib::Result one = client.Get(pack, {{"Range", "bytes=10-19"}});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->status, 206);
    EXPECT_EQ(one->body, bytes.substr(10, 10));
    EXPECT_EQ(one->get_header_value("Cache-Control"), forever);
    const httplib::Result two = client.Get(pack, {{"Range", "bytes=0-3,100-103"}});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->status, 206);
    EXPECT_NE(two->get_header_value("Content-Type").find("multipart/byteranges"), std::string::npos);
    // rfind with position 0 tests for a prefix, so a charset after the type is allowed.
    EXPECT_EQ(client.Get("/launcher/news.json")->get_header_value("Content-Type").rfind("application/json", 0), 0u);

    // The launcher's own readers take the news and the status from the static site.
    const Path saved = GameFolder;
    GameFolder = folder / "reader";
    CreateFolders(GameFolder);
    OpenHttp({5000, 10000});
    const WideString base = ToWide("http://127.0.0.1:" + std::to_string(port));
    const NewsFeed news = FetchNews(base);
    EXPECT_EQ(news.problem, NewsProblem::None);
    EXPECT_FALSE(news.items.empty());
    EXPECT_FALSE(news.backgroundPath.empty());  // the picture the document names, published beside it
    const ServerStatus status = QueryServerStatus("http://127.0.0.1:" + std::to_string(port), 0, base);
    EXPECT_EQ(status.state, ServerState::Up);
    // The number written into status.json above, having gone through publication, nginx and the
    // launcher's reader.
    EXPECT_EQ(status.players, 42);
    OpenHttp();
    GameFolder = saved;

    // And a launcher installs the game from it, its trust checked all the way.
    test::ChildProcess update("ze-update", {"--folder", (folder / "installed").string(), "--content-url",
                                            ToUtf8(base), "--lang", "en"},
                              folder / "update.log");
    EXPECT_EQ(update.Wait(), 0) << test::ReadFile(folder / "update.log");
    EXPECT_EQ(test::ReadFile(folder / "installed" / "Data" / "big.pak"), test::Bytes(300000, 7));
}

// The news document names its picture; copied beside it, it must not take any published file's
// place, nor leave the tree.
TEST(ServerConfigTest, TheNewsPictureGoesOnlyWhereNothingPublishedIs) {
    test::TempFolder folder;
    test::WriteFile(folder / "news" / "bg.png", "picture");
    test::WriteFile(folder / "out" / "content" / "root" / "1.txt", "a root");
    // The last entry passes through two layers of escaping: the C++ literal holds two backslashes,
    // which JSON reads as one, so the document names images\bg.png.
    for (const std::string background : {"content/root/1.txt", "../outside.png", "/releases.txt",
                                         ".ze-publish/written.txt", "launcher/status.json", "images\\\\bg.png"}) {
        test::WriteFile(folder / "news" / "news.json", "{\"background\": \"" + background + "\"}");
        EXPECT_THROW(publish::PublishServiceDocument(folder / "out", folder / "news" / "news.json",
                                                     publish::ServiceDocument::News),
                     std::runtime_error)
            << background;
    }
    EXPECT_EQ(test::ReadFile(folder / "out" / "content" / "root" / "1.txt"), "a root");
    // Where "../outside.png" would land when resolved from the out folder.
    EXPECT_FALSE(fs::exists(folder / "outside.png"));
    // A refused picture must stop the news document as well: nothing may have been written under
    // launcher/ before the exception.
    EXPECT_FALSE(fs::exists(folder / "out" / "launcher"));
    // The accepted form: the leading slash stands for the top of the published tree, and the
    // picture is taken from beside the document by its file name, so news/bg.png ends up as
    // out/images/bg.png.
    test::WriteFile(folder / "news" / "news.json", "{\"background\": \"/images/bg.png\"}");
    publish::PublishServiceDocument(folder / "out", folder / "news" / "news.json", publish::ServiceDocument::News);
    EXPECT_EQ(test::ReadFile(folder / "out" / "images" / "bg.png"), "picture");
    // A status document without a number of players is refused: launchers would show none.
    test::WriteFile(folder / "status.json", "{\"players\": \"many\"}");
    EXPECT_THROW(publish::PublishServiceDocument(folder / "out", folder / "status.json", publish::ServiceDocument::Status),
                 std::runtime_error);
}

TEST(ServerConfigTest, TheTimestampUnitRunsAsItsOwnUserWithTheUsualHardening) {
    const Path unit = ServerFolder / "ze-timestamp.service";
    const std::string text = test::ReadFile(unit);
    // The newline in front pins each setting to the start of a line, so one that is commented out
    // does not count.
    EXPECT_NE(text.find("\nExecStart=/usr/bin/ze-publish --timestamp "), std::string::npos);
    EXPECT_NE(text.find("\nUser=ze-publish\n"), std::string::npos);
    // The account named by User= has to be the one the sysusers file creates; rename one and the
    // other must follow.
    EXPECT_NE(test::ReadFile(ServerFolder / "ze-velor-tools.sysusers").find("u ze-publish "), std::string::npos);
    EXPECT_NE(test::ReadFile(ServerFolder / "ze-timestamp.timer").find("\nOnCalendar=daily\n"), std::string::npos);

    test::TempFolder folder;
    // Offline mode rates the unit file itself, so the service need not be installed or running.
    test::ChildProcess analyze("systemd-analyze", {"security", "--offline=true", unit.string()}, folder / "analyze.log");
    ASSERT_EQ(analyze.Wait(), 0) << test::ReadFile(folder / "analyze.log");
    const std::string report = test::ReadFile(folder / "analyze.log");
    // The match holds iterators into report, which therefore has to be a named string that lives
    // as long as the match is read.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(report, match, std::regex("Overall exposure level for ze-timestamp.service: ([0-9.]+)")))
        << report;
    // systemd scores exposure from 0 to 10, lower being more confined. A change to the unit that
    // lifts the score to 4.1 fails here.
    EXPECT_LE(std::stod(match[1].str()), 4.0) << report;
}

}  // namespace
}  // namespace launcher
