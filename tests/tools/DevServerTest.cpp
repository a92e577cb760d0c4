/*
 * Drives a DevServer through raw loopback sockets and checks the bytes it answers, from plain
 * files and added routes to answers bent by faults; the last group runs the ze-devserver program
 * itself. Simple requests go through Get or Send, which write a request, read until the server
 * closes the connection and split the result into a Reply. Tests that keep a connection open or
 * expect an endless body call Connect and Receive themselves and decide how many bytes are enough.
 * Expected file contents come from Bytes, which gives the same sequence on each call.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "services/ServerStatus.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "ze-devserver/DevServer.h"

namespace launcher::dev {
namespace {

// An answer as read from the socket until the server closed it; status 0 when no head came.
struct Reply {
    int status = 0;
    // -1 when the head has no such field, which tells a body of unstated length from an empty one.
    long long contentLength = -1;
    std::string contentEncoding;
    std::string body;  // every byte after the head
};

// A connected socket whose reads give up after a few seconds, so a broken server fails the test
// instead of hanging it.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect";
    }
    return fd;
}

// Reads until `enough` bytes are there or the server closes the connection.
std::string Receive(int fd, size_t enough = SIZE_MAX) {
    std::string raw;
    char buffer[65536];
    while (raw.size() < enough) {
        // One read may bring more than `enough` asks for, so callers get at least that much, not
        // exactly that much. With `enough` at 1 this returns whatever the first read brought.
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // A close, an error and the receive time-out all end the loop alike, and what came before
        // is still returned.
        if (got <= 0) break;
        raw.append(buffer, static_cast<size_t>(got));
    }
    return raw;
}

// Reads to the end of the connection, so the request should ask for "Connection: close"; on a
// kept-alive connection the read would last until the socket's time-out.
std::string Exchange(int port, const std::string& request) {
    const int fd = Connect(port);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string raw = Receive(fd);
    ::close(fd);
    return raw;
}

Reply ParseReply(const std::string& raw) {
    Reply reply;
    const size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) return reply;
    const std::string head = raw.substr(0, headEnd);
    // In "HTTP/1.1 200 OK" the version takes characters 0 to 7 and a space the next, so the three
    // digits start at 9.
    reply.status = std::stoi(head.substr(9, 3));
    if (const size_t at = head.find("Content-Length: "); at != std::string::npos) {
        reply.contentLength = std::stoll(head.substr(at + 16));
    }
    if (const size_t at = head.find("Content-Encoding: "); at != std::string::npos) {
        // The value runs from behind the 18 characters of the field name to the line's end. When
        // the field is the last of the head, find gives npos and the count becomes huge, which
        // substr clamps to the end of the head.
        reply.contentEncoding = head.substr(at + 18, head.find("\r\n", at) - at - 18);
    }
    reply.body = raw.substr(headEnd + 4);
    return reply;
}

// A request without a body; a POST without a length too, as "curl -X POST" sends it.
std::string RequestText(const std::string& method, const std::string& target,
                        const std::string& connection = "close") {
    return method + " " + target + " HTTP/1.1\r\nHost: test\r\nConnection: " + connection +
           "\r\n\r\n";
}

Reply Send(int port, const std::string& method, const std::string& target) {
    return ParseReply(Exchange(port, RequestText(method, target)));
}

Reply Get(int port, const std::string& target) { return Send(port, "GET", target); }

// The bytes a gzip stream holds; "(not gzip)" when it is not one.
std::string Gunzip(const std::string& packed) {
    z_stream stream{};
    // 15 is the largest window and the added 16 makes zlib accept the gzip wrapper only, so a bare
    // deflate or zlib stream counts as "not gzip".
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return "(not gzip)";
    // The output has to fit in this 1 MiB, because inflate is called once with Z_FINISH. A longer
    // or truncated stream does not reach Z_STREAM_END and gives "(not gzip)".
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : "(not gzip)";
}

// Every byte value, in an order that is not a simple run.
std::string Bytes(size_t size) {
    std::string bytes(size, '\0');
    // The fixed seed makes the result depend on the size alone, and a shorter result is the
    // beginning of a longer one. The arithmetic wraps at 32 bits by definition.
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245 + 12345;
        // Takes bits 16 to 23, since the lowest bits of such a generator repeat after very few
        // steps.
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

// Serves "tree" with a few files of known content. `folder` is declared before `server` because
// the server's root is built from it, and so that the server is destroyed before the folder is
// removed.
class DevServerTest : public testing::Test {
protected:
    void SetUp() override {
        test::WriteFile(folder / "tree" / "content-url.txt", "http://mirror.test/\n");
        test::WriteFile(folder / "tree" / "content" / "a.bin", Bytes(300000));
        test::WriteFile(folder / "tree" / "content" / "f.bin", Bytes(1000));
        test::WriteFile(folder / "tree" / "content" / "empty.bin", "");
        // Lies beside "tree", not in it: the file that no request may reach.
        test::WriteFile(folder / "secret.txt", "secret");
        server.Start();
    }

    test::TempFolder folder;
    DevServer server{folder / "tree"};
};

TEST_F(DevServerTest, ServesFilesByteExact) {
    for (const auto& [target, bytes] : {std::pair{"/content/a.bin", Bytes(300000)},
                                        std::pair{"/content/f.bin", Bytes(1000)},
                                        std::pair{"/content/empty.bin", std::string()},
                                        std::pair{"/content-url.txt",
                                                  std::string("http://mirror.test/\n")}}) {
        const Reply reply = Get(server.Port(), target);
        EXPECT_EQ(reply.status, 200) << target;
        EXPECT_EQ(reply.contentLength, static_cast<long long>(bytes.size())) << target;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies on a failure, up
        // to 300,000 raw bytes each.
        EXPECT_TRUE(reply.body == bytes) << target;
    }
    // HEAD states the length GET would have, without sending the body.
    const Reply head = Send(server.Port(), "HEAD", "/content/f.bin");
    EXPECT_EQ(head.contentLength, 1000);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(server.BaseUrl(), "http://127.0.0.1:" + std::to_string(server.Port()));
}

TEST_F(DevServerTest, DecodesPercentEncodedNames) {
    test::WriteFile(folder / "tree" / "content" / "Data" / "bản đồ 1.txt", "map");
    // The same name in three spellings: upper-case hex, lower-case hex, and raw UTF-8 with only
    // the spaces encoded.
    EXPECT_EQ(Get(server.Port(), "/content/Data/b%E1%BA%A3n%20%C4%91%E1%BB%93%201.txt").body,
              "map");
    EXPECT_EQ(Get(server.Port(), "/content/Data/b%e1%ba%a3n%20%c4%91%e1%bb%93%201.txt").body,
              "map");
    EXPECT_EQ(Get(server.Port(), "/content/Data/bản%20đồ%201.txt").body, "map");
    // Hits are counted under the decoded path, so the three spellings add up under one name.
    EXPECT_EQ(server.Hits("/content/Data/bản đồ 1.txt"), 3);
    // "+" is a plain character in a path.
    EXPECT_EQ(Get(server.Port(), "/content/Data/bản+đồ+1.txt").status, 404);
}

TEST_F(DevServerTest, RefusesMissingFilesAndEverythingOutsideTheRoot) {
    // The link gives a way out of the root without any ".." in the target, so
    // "/outside/secret.txt" can only be refused by looking at where the path leads.
    std::filesystem::create_directory_symlink(folder.path(), folder / "tree" / "outside");
    // The targets are sent exactly as written, whereas an HTTP client library might resolve the
    // ".." before sending. A folder counts as missing (404), a path that leaves the root is
    // forbidden (403), also with encoded dots or slashes and with backslashes, and an encoded NUL
    // makes a bad request (400).
    const struct {
        const char* target;
        int status;
    } cases[] = {
        {"/content/missing.bin", 404},
        {"/content", 404},
        {"/../secret.txt", 403},
        {"/content/../../secret.txt", 403},
        {"/%2e%2e/secret.txt", 403},
        {"/content/..%2F..%2Fsecret.txt", 403},
        {"/content/..\\..\\secret.txt", 403},
        {"/outside/secret.txt", 403},
        {"/content/a.bin%00.txt", 400},
    };
    for (const auto& c : cases) {
        const Reply reply = Get(server.Port(), c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        // The word must not appear even in an error body, which rules out echoing the requested
        // path as well as leaking the file.
        EXPECT_EQ(reply.body.find("secret"), std::string::npos) << c.target;
    }
    EXPECT_EQ(Send(server.Port(), "DELETE", "/content/f.bin").status, 405);
}

TEST_F(DevServerTest, FaultsBendOneAnswerEach) {
    const std::string bytes = Bytes(1000);
    std::string flipped = bytes;
    // Inverting the bits changes the byte whatever its value was, so a corrupted body can't equal
    // the file by chance.
    flipped[10] = static_cast<char>(~flipped[10]);
    // Cut keeps the announced length of 1000 but sends 100 bytes, while Short and Long announce
    // the length they really send. Corrupt at 5000 lies past the end of the 1000 bytes and hits
    // the last one, at 999. Slow and the two stalls change only the timing, so the answer is
    // whole. Drop closes without a head, hence status 0 and length -1, and Grow adds five bytes
    // without stating a length.
    const struct {
        FaultKind kind;
        int64_t value;
        int status;
        long long contentLength;
        std::string body;
    } cases[] = {
        {FaultKind::Status, 503, 503, 10, "fault 503\n"},
        {FaultKind::Cut, 100, 200, 1000, bytes.substr(0, 100)},
        {FaultKind::Short, 0, 200, 999, bytes.substr(0, 999)},
        {FaultKind::Long, 0, 200, 1001, bytes + "\n"},
        {FaultKind::Corrupt, 10, 200, 1000, flipped},
        {FaultKind::Corrupt, 5000, 200, 1000, bytes.substr(0, 999) + char(~bytes[999])},
        {FaultKind::Slow, 5000, 200, 1000, bytes},
        {FaultKind::Stall, 20, 200, 1000, bytes},
        {FaultKind::StallBody, 20, 200, 1000, bytes},
        {FaultKind::Drop, 0, 0, -1, ""},
        {FaultKind::Grow, 5, 200, -1, bytes + "ggggg"},
    };
    for (const auto& c : cases) {
        const std::string name(FaultKindName(c.kind));
        // The last number is how many requests the fault applies to; -1 in other tests sets no
        // limit.
        server.SetFault("/content/f.bin", {c.kind, c.value, 1});
        const Reply reply = Get(server.Port(), "/content/f.bin");
        EXPECT_EQ(reply.status, c.status) << name;
        EXPECT_EQ(reply.contentLength, c.contentLength) << name;
        EXPECT_TRUE(reply.body == c.body) << name;
        // The fault was for one request only.
        EXPECT_TRUE(Get(server.Port(), "/content/f.bin").body == bytes) << name;
    }
}

// A gzip body whatever the request asked for, and a growing body that never ends.
TEST_F(DevServerTest, SendsCompressedAndEndlessBodies) {
    const std::string bytes = Bytes(1000);
    server.SetFault("/content/f.bin", {FaultKind::Gzip, 0, 1});
    const Reply packed = Get(server.Port(), "/content/f.bin");
    EXPECT_EQ(packed.contentEncoding, "gzip");
    EXPECT_EQ(packed.contentLength, static_cast<long long>(packed.body.size()));
    // Unpacking must give back the file, so the fault changes the encoding and not the content.
    EXPECT_TRUE(Gunzip(packed.body) == bytes);

    // With the value 0 the body grows without end, where 5 in the test above added five bytes.
    server.SetFault("/content/f.bin", {FaultKind::Grow, 0, 1});
    const int fd = Connect(server.Port());
    const std::string request = RequestText("GET", "/content/f.bin");
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // The limit of 4 MiB is what ends this read, as the server would go on sending.
    const Reply endless = ParseReply(Receive(fd, 4 << 20));
    ::close(fd);
    EXPECT_EQ(endless.contentLength, -1);
    // The head counts towards the 4 MiB received, so the body is only required to exceed 3 MiB.
    EXPECT_GT(endless.body.size(), 3u << 20);
    EXPECT_TRUE(endless.body.compare(0, bytes.size(), bytes) == 0);
}

TEST_F(DevServerTest, MatchesFaultsByPathOrPrefixAndCountsHits) {
    server.SetFault("/content/*", {FaultKind::Status, 500, -1});
    server.SetFault("/content/f*", {FaultKind::Status, 502, 2});
    server.SetFault("/content/a.bin", {FaultKind::Status, 404, -1});
    EXPECT_EQ(Get(server.Port(), "/content/a.bin").status, 404);
    EXPECT_EQ(Get(server.Port(), "/content/f.bin").status, 502);
    EXPECT_EQ(Get(server.Port(), "/content/f.bin").status, 502);
    EXPECT_EQ(Get(server.Port(), "/content/f.bin").status, 500);
    EXPECT_EQ(Get(server.Port(), "/content/empty.bin").status, 500);
    EXPECT_EQ(Get(server.Port(), "/content-url.txt").status, 200);
    server.ClearFaults();
    EXPECT_EQ(Get(server.Port(), "/content/a.bin").status, 200);
    // Requests answered by a fault count as well: a.bin was asked for once under the 404 and once
    // after the faults were cleared.
    EXPECT_EQ(server.Hits("/content/a.bin"), 2);
    EXPECT_EQ(server.Hits("/content/f.bin"), 3);
    EXPECT_EQ(server.Hits("/content/missing.bin"), 0);
}

TEST_F(DevServerTest, TakesFaultsOverHttp) {
    const int port = server.Port();
    // The path may come percent-encoded, as here, or plain, as in the drop fault below.
    EXPECT_EQ(Send(port, "POST", "/_dev/fault?path=%2Fcontent%2Ff.bin&kind=cut&value=10&times=1")
                  .body,
              "ok\n");
    EXPECT_EQ(Get(port, "/content/f.bin").body.size(), 10u);
    EXPECT_EQ(Get(port, "/content/f.bin").body.size(), 1000u);
    EXPECT_EQ(Send(port, "POST", "/_dev/fault?path=/content/*&kind=drop").status, 200);
    EXPECT_EQ(Get(port, "/content/a.bin").status, 0);
    EXPECT_EQ(Send(port, "POST", "/_dev/clear").status, 200);
    EXPECT_EQ(Get(port, "/content/a.bin").status, 200);
    EXPECT_EQ(Get(port, "/_dev/hits?path=/content/f.bin").body, "2\n");
    // One of the two is the dropped request, which is counted although it got no answer.
    EXPECT_EQ(Get(port, "/_dev/hits?path=/content/a.bin").body, "2\n");
    // Requests to the control paths leave no hits, although two of them have just been made.
    EXPECT_EQ(server.Hits("/_dev/hits"), 0);

    // An unknown kind, a missing path, a status outside the valid range and a negative value are
    // each refused with 400.
    for (const char* bad : {"/_dev/fault?path=/x&kind=melt", "/_dev/fault?kind=drop",
                            "/_dev/fault?path=/x&kind=status&value=42",
                            "/_dev/fault?path=/x&kind=cut&value=-1"}) {
        EXPECT_EQ(Send(port, "POST", bad).status, 400) << bad;
    }
    // Clearing changes the server's state and takes POST only.
    EXPECT_EQ(Get(port, "/_dev/clear").status, 405);
}

TEST_F(DevServerTest, StallsEndWhenTheServerStops) {
    // A stall with the value 0 has no end of its own; stopping the server is what releases it.
    server.SetFault("/content/a.bin", {FaultKind::Stall, 0, -1});
    server.SetFault("/content/f.bin", {FaultKind::StallBody, 0, -1});
    Reply stalled;
    // The thread writes `stalled`, so it may be read only after the join below.
    std::thread client([&] { stalled = Get(server.Port(), "/content/a.bin"); });

    // Half the body arrives, then nothing more until the server stops.
    const int fd = Connect(server.Port());
    const std::string request = "GET /content/f.bin HTTP/1.1\r\nHost: test\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string raw = Receive(fd, 1);
    // Collects the head and the first 500 body bytes, which may arrive in pieces. The search for
    // the head's end comes first, because the size arithmetic means nothing while it gives npos.
    while (raw.find("\r\n\r\n") == std::string::npos ||
           raw.size() - raw.find("\r\n\r\n") - 4 < 500) {
        const std::string more = Receive(fd, 1);
        ASSERT_FALSE(more.empty());
        raw += more;
    }
    const Reply half = ParseReply(raw);
    EXPECT_EQ(half.contentLength, 1000);
    EXPECT_TRUE(half.body == Bytes(1000).substr(0, 500));

    // Waits up to about a second (500 times 2 ms) for the server to count the client's request, so
    // that Stop meets a request already stalled and not one still on its way.
    for (int i = 0; i < 500 && server.Hits("/content/a.bin") == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    server.Stop();
    // The second half of the body must not follow once the server has stopped.
    EXPECT_EQ(Receive(fd), "");
    ::close(fd);
    client.join();
    // Stall holds back the head too, so this client never saw a status, unlike the one on f.bin.
    EXPECT_EQ(stalled.status, 0);
}

TEST_F(DevServerTest, KeepsConnectionsAliveAndServesManyAtOnce) {
    // Two requests, one after the other, on one connection.
    const int fd = Connect(server.Port());
    const std::string first = RequestText("GET", "/content/f.bin", "keep-alive");
    ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
    std::string raw = Receive(fd, 1);
    // The connection stays open after this answer, so the end has to be found by size: the head,
    // its blank line and the 1000 bytes of f.bin.
    while (raw.find("\r\n\r\n") == std::string::npos ||
           raw.size() < raw.find("\r\n\r\n") + 4 + 1000) {
        const std::string more = Receive(fd, 1);
        ASSERT_FALSE(more.empty());
        raw += more;
    }
    EXPECT_TRUE(ParseReply(raw).body == Bytes(1000));
    // RequestText asks for "close" by default, so after this second answer the server ends the
    // connection and Receive can read to the end.
    const std::string second = RequestText("GET", "/content-url.txt");
    ::send(fd, second.data(), second.size(), MSG_NOSIGNAL);
    EXPECT_EQ(ParseReply(Receive(fd)).body, "http://mirror.test/\n");
    ::close(fd);

    const std::string bytes = Bytes(300000);
    std::vector<std::thread> clients;
    // Atomic because 24 threads add to it: 24 clients with 3 requests each make the 72 expected
    // below.
    std::atomic<int> exact{0};
    for (int i = 0; i < 24; ++i) {
        clients.emplace_back([&] {
            for (int j = 0; j < 3; ++j) {
                if (Get(server.Port(), "/content/a.bin").body == bytes) ++exact;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(exact, 72);
}

// A slow answer to a range is paced by the bytes it sends: the last 10,000 bytes of a file at
// 5,000 bytes a second take about 2 s, not the 58 s the bytes before the range would, and two
// ranges of 5,000 bytes wait for neither the bytes before them nor the gap between them.
TEST_F(DevServerTest, ASlowRangeIsPacedByTheBytesItSends) {
    const std::string file = Bytes(300000);
    // Both cases send 10,000 bytes. The second asks for two ranges in one request, so its body
    // also holds what separates the parts.
    const struct {
        const char* range;
        std::vector<std::string> parts;
    } cases[] = {
        {"290000-", {file.substr(290000)}},
        {"0-4999,290000-294999", {file.substr(0, 5000), file.substr(290000, 5000)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        server.SetFault("/content/a.bin", {FaultKind::Slow, 5000, 1});
        const auto start = std::chrono::steady_clock::now();
        // Written out by hand because RequestText has no place for a Range field.
        const Reply reply = ParseReply(Exchange(server.Port(), std::string("GET /content/a.bin HTTP/1.1\r\nHost: test\r\nRange: bytes=") +
                                                                   c.range + "\r\nConnection: close\r\n\r\n"));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(reply.status, 206);
        // The parts are searched for in the body, not compared with it, which suits one range and
        // several alike.
        for (const std::string& part : c.parts) EXPECT_NE(reply.body.find(part), std::string::npos);
        // 10,000 bytes at 5,000 a second take about 2 s. The lower bound shows that the answer was
        // slowed at all; the upper one leaves a busy machine room and still lies well below 58 s.
        EXPECT_GE(took, std::chrono::milliseconds(1500));
        EXPECT_LT(took, std::chrono::seconds(30));
    }
}

// The hold is per request: three requests on one kept-alive connection take three holds. Only a
// lower bound is checked: a busy machine can make them slower, never faster.
TEST_F(DevServerTest, HoldsEveryAnswerForTheLatency) {
    constexpr int Latency = 150;
    server.SetLatency(Latency);
    const int fd = Connect(server.Port());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        const std::string request = RequestText("GET", "/content-url.txt", "keep-alive");
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string raw;
        while (raw.find("\r\n\r\n") == std::string::npos ||
               raw.size() < raw.find("\r\n\r\n") + 4 + 20) {
            const std::string more = Receive(fd, 1);
            ASSERT_FALSE(more.empty());
            raw += more;
        }
        EXPECT_EQ(ParseReply(raw).body, "http://mirror.test/\n");
    }
    // Three holds of 150 ms make at least 450 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3 * Latency));
    ::close(fd);
    EXPECT_EQ(server.Hits("/content-url.txt"), 3);
}

TEST(DevServerRouteTest, AnswersAddedRoutesLikeFiles) {
    test::TempFolder folder;
    DevServer server(folder.path());
    server.AddRoute("POST", "/echo", [](const Request& request, Response& response) {
        response.contentType = "application/json";
        // The handler sees the query decoded ("a%20b" as "a b") and finds the X-Name field under a
        // lower-case name. at() throws when either is absent, so the handler relies on the request
        // carrying both.
        response.body = request.query.at("x") + ":" + request.headers.at("x-name") + ":" +
                        request.body;
    });
    server.AddRoute("GET", "/moved", [](const Request&, Response& response) {
        response.status = 302;
        response.headers["Location"] = "/elsewhere";
    });
    server.Start();
    const std::string post = "POST /echo?x=a%20b HTTP/1.1\r\nHost: test\r\nConnection: close\r\n"
                             "X-Name: n\r\nContent-Length: 5\r\n\r\nhello";
    EXPECT_EQ(ParseReply(Exchange(server.Port(), post)).body, "a b:n:hello");
    // The path exists but was added for POST only, so GET gives 405 and not 404.
    EXPECT_EQ(Get(server.Port(), "/echo").status, 405);
    server.SetFault("/echo", {FaultKind::Short, 0, 1});
    // Faults bend a route's answer as they do a file's: Short takes the final "o".
    EXPECT_EQ(ParseReply(Exchange(server.Port(), post)).body, "a b:n:hell");
    // The two POSTs and the refused GET between them.
    EXPECT_EQ(server.Hits("/echo"), 3);
    const std::optional<Request> last = server.LastRequest("/echo");
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->method, "POST");
    // The target is kept as it was sent, still encoded, in contrast to the decoded query.
    EXPECT_EQ(last->target, "/echo?x=a%20b");
    EXPECT_EQ(last->body, "hello");
    EXPECT_FALSE(server.LastRequest("/other").has_value());

    // A set answer takes the place of the route for every method; faults still bend it.
    server.SetAnswer("/echo", 403, "refused");
    const Reply refused = Get(server.Port(), "/echo");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "refused");
    EXPECT_EQ(ParseReply(Exchange(server.Port(), post)).body, "refused");
    server.SetFault("/echo", {FaultKind::Cut, 3, 1});
    EXPECT_EQ(Get(server.Port(), "/echo").body, "ref");

    // The raw text is kept because Reply has no member for the Location field.
    const std::string moved = Exchange(server.Port(), RequestText("GET", "/moved"));
    EXPECT_EQ(ParseReply(moved).status, 302);
    EXPECT_NE(moved.find("\r\nLocation: /elsewhere\r\n"), std::string::npos) << moved;
}

TEST(DevServerFaultSpecTest, ParsesCommandLineFaults) {
    // The form is PATH=KIND:VALUE:TIMES. The path is taken literally, with its space, and the last
    // two parts may be left out where the kind has defaults.
    const auto [path, fault] = ParseFaultSpec("/content/a b.bin=cut:100:2");
    EXPECT_EQ(path, "/content/a b.bin");
    EXPECT_EQ(fault.kind, FaultKind::Cut);
    EXPECT_EQ(fault.value, 100);
    EXPECT_EQ(fault.times, 2);
    const Fault status = ParseFaultSpec("/content/*=status").second;
    EXPECT_EQ(status.kind, FaultKind::Status);
    // Without further parts, status means 500 for an unlimited number of requests.
    EXPECT_EQ(status.value, 500);
    EXPECT_EQ(status.times, -1);
    EXPECT_EQ(ParseFaultSpec("/x=stall-body:50").second.kind, FaultKind::StallBody);
    // In turn: no "=", an empty path, a path without its leading "/", an unknown kind, a value
    // that is no number, zero times, a part too many, slow without its rate, a status out of range
    // and an empty value.
    for (const char* bad : {"/x", "=drop", "x=drop", "/x=melt", "/x=cut:a", "/x=cut:1:0",
                            "/x=cut:1:2:3", "/x=slow", "/x=status:99", "/x=cut:"}) {
        EXPECT_THROW(ParseFaultSpec(bad), std::invalid_argument) << bad;
    }
}

// Waits until the file holds `lines` whole lines; what it holds then.
std::string AwaitLines(const Path& file, size_t lines) {
    std::string text;
    // Counts newlines rather than bytes, so a line still being written isn't taken for a whole
    // one. Gives up after about 10 s (1000 times 10 ms) and returns what there is, so callers have
    // to check it.
    for (int i = 0; i < 1000 && static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) <
                                    lines; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = test::ReadFile(file);
    }
    return text;
}

TEST(DevServerProgramTest, ServesUntilSignalled) {
    if (!std::filesystem::exists(test::BuildProgram("ze-devserver"))) {
        GTEST_SKIP() << "ze-devserver is not built";
    }
    test::TempFolder folder;
    test::WriteFile(folder / "tree" / "content" / "a.txt", "hello");
    const std::string root = (folder / "tree").string();
    const Path portFile = folder / "port";
    test::ChildProcess program("ze-devserver",
                               {"--root", root, "--port-file", portFile.string(), "--fault",
                                "/content/a.txt=status:503:1"},
                               folder / "output");
    // The text still ends in its newline; std::stoi stops there.
    const std::string port = AwaitLines(portFile, 1);
    ASSERT_FALSE(port.empty());
    EXPECT_EQ(Get(std::stoi(port), "/content/a.txt").status, 503);
    EXPECT_EQ(Get(std::stoi(port), "/content/a.txt").body, "hello");
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    // Read after Wait, when the program has ended and its output is complete. Converting the port
    // to a number and back drops the newline that came from the port file.
    EXPECT_EQ(test::ReadFile(folder / "output"),
              "serving " + root + " at http://127.0.0.1:" + std::to_string(std::stoi(port)) + "\n");
}

TEST(DevServerProgramTest, ServesTheLauncherEndpointsAndAGameServer) {
    if (!std::filesystem::exists(test::BuildProgram("ze-devserver"))) {
        GTEST_SKIP() << "ze-devserver is not built";
    }
    test::TempFolder folder;
    const std::string root = folder.path().string();
    test::WriteFile(folder / "news.txt", R"({"name": "Tin tức"})");
    test::ChildProcess program("ze-devserver",
                               {"--root", root, "--news", (folder / "news.txt").string(),
                                "--players", "42", "--refuse-ticket", "Đóng cửa", "--game-port",
                                "0", "--game-list", "c1", "--game-loads", "7,200"},
                               folder / "output");
    // Two lines are needed, the HTTP address and the game server's, since both ports are chosen by
    // the program and known only from its output.
    const std::string printed = AwaitLines(folder / "output", 2);
    const size_t http = printed.find("at http://127.0.0.1:");
    const size_t game = printed.find("\ngame server stand-in at 127.0.0.1:");
    ASSERT_TRUE(http != std::string::npos && game != std::string::npos) << printed;
    const int port = std::stoi(printed.substr(http + 20));
    const int gamePort = std::stoi(printed.substr(game + 35));

    EXPECT_EQ(Get(port, "/release/launcher/news.json").body, R"({"name": "Tin tức"})");
    EXPECT_EQ(Get(port, "/launcher/status.json").body, R"({"players": 42})");
    const Reply ticket = Send(port, "POST", "/launcher/ticket");
    EXPECT_EQ(ticket.status, 403);
    EXPECT_EQ(ticket.body, R"({"message": "Đóng cửa"})");
    const ServerStatus status = QueryServerStatus("127.0.0.1", gamePort, u"", {2000, 2000});
    EXPECT_EQ(status.state, ServerState::Up);
    // The loads "7,200" describe two servers, and the larger number is the maximum.
    EXPECT_EQ(status.serverCount, 2);
    EXPECT_EQ(status.maxLoad, 200);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
}

TEST(DevServerProgramTest, RefusesBadOptions) {
    if (!std::filesystem::exists(test::BuildProgram("ze-devserver"))) {
        GTEST_SKIP() << "ze-devserver is not built";
    }
    test::TempFolder folder;
    std::string tooManyForC1 = "1";
    // Starts from one entry and adds 63, which makes a list of 64 loads.
    for (int i = 1; i < 64; ++i) tooManyForC1 += ",1";
    // Each set breaks one rule: a news file that doesn't exist, text for a number, a negative
    // latency, a number with a unit, an unknown list name, a load of 256, and more loads than the
    // c1 list takes.
    const std::vector<std::string> cases[] = {
        {"--news", (folder / "missing.json").string()},
        {"--players", "many"},
        {"--latency", "-20"},
        {"--latency", "20ms"},
        {"--game-port", "0", "--game-list", "c3"},
        {"--game-port", "0", "--game-loads", "1,256"},
        {"--game-port", "0", "--game-list", "c1", "--game-loads", tooManyForC1},
    };
    for (const auto& options : cases) {
        std::vector<std::string> arguments = {"--root", folder.path().string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        test::ChildProcess program("ze-devserver", arguments, folder / "output");
        // Nothing signals the program here, so it has to end by itself, with 2 where a signalled
        // stop gives 0. The last argument is printed to tell which set failed.
        EXPECT_EQ(program.Wait(), 2) << options[options.size() - 1];
    }
}

}  // namespace
}  // namespace launcher::dev
