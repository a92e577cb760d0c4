#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/Http.h"
#include "services/Errors.h"
#include "services/HttpClient.h"
#include "services/Text.h"
#include "support/TempFolder.h"
#include "support/TlsServer.h"
#include "ze-devserver/DevServer.h"

namespace launcher {
namespace {

// A loopback server with a few files, a redirect, an echoing POST and two stalling paths.
class HttpClientTest : public testing::Test {
protected:
    void SetUp() override {
        OpenHttp({2000, 1000});
        test::WriteFile(tree_ / "plain", "body of /plain");
        test::WriteFile(tree_ / "big", std::string(300000, 'b'));
        test::WriteFile(tree_ / "stall-body", std::string(100000, 'x'));
        server_.SetFault("/stall", {dev::FaultKind::Stall, 0, -1});
        server_.SetFault("/stall-body", {dev::FaultKind::StallBody, 0, -1});
        server_.AddRoute("GET", "/redirect", [](const dev::Request&, dev::Response& response) {
            response.status = 302;
            response.headers["Location"] = "/plain";
        });
        server_.AddRoute("POST", "/launcher/ticket",
                         [](const dev::Request& request, dev::Response& response) {
                             response.status = request.body == "{\"bad\":1}" ? 500 : 200;
                             response.contentType = "application/json";
                             response.body = "echo " + request.body;
                         });
        server_.Start();
    }

    void TearDown() override {
        server_.Stop();
        OpenHttp();
    }

    // A header field (name in lower case) of the last request for `path`.
    std::string Header(const std::string& path, const std::string& name) const {
        const std::optional<dev::Request> request = server_.LastRequest(path);
        if (!request) return "(no request)";
        const auto field = request->headers.find(name);
        return field == request->headers.end() ? "(none)" : field->second;
    }

    WideString Base(const std::string& suffix = "") const {
        return ToWide(server_.BaseUrl() + suffix);
    }

    test::TempFolder tree_;
    dev::DevServer server_{tree_.path()};
};

TEST_F(HttpClientTest, JoinsBaseAndPathAndEncodesThePath) {
    const struct {
        std::string baseSuffix, path, target, served;  // served: the path the server decoded
    } cases[] = {
        {"", "/launcher/status.json", "/launcher/status.json", "/launcher/status.json"},
        {"/", "/launcher/status.json", "/launcher/status.json", "/launcher/status.json"},
        {"/game/", "/launcher/status.json", "/game/launcher/status.json",
         "/game/launcher/status.json"},
        {"/game", "/a b%c", "/game/a%20b%25c", "/game/a b%c"},
        {"", "/Dữ liệu/x.bin", "/D%E1%BB%AF%20li%E1%BB%87u/x.bin", "/Dữ liệu/x.bin"},
        {"", "/a-b.c_d~e/f?g=h&i", "/a-b.c_d~e/f?g=h&i", "/a-b.c_d~e/f"},
        {"", "/c:d+e#f", "/c%3Ad%2Be%23f", "/c:d+e#f"},
    };
    for (const auto& c : cases) {
        server_.SetAnswer(c.served, 200, "found");
        EXPECT_EQ(HttpGetText(Base(c.baseSuffix), c.path, 1000), "found") << c.path;
        const std::optional<dev::Request> request = server_.LastRequest(c.served);
        EXPECT_EQ(request ? request->target : "(no request)", c.target) << c.path;
    }
}

TEST_F(HttpClientTest, SendsTheLauncherHeaders) {
    EXPECT_EQ(HttpGetText(Base(), "/plain", 1000), "body of /plain");
    EXPECT_EQ(Header("/plain", "user-agent"), "VoZodevozo/2.0");
    EXPECT_EQ(Header("/plain", "cache-control"), "no-cache");
    EXPECT_EQ(Header("/plain", "content-type"), "(none)");

    const HttpResponse ok = HttpPostJson(Base(), "/launcher/ticket", "{\"a\":1}", 1000);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "echo {\"a\":1}");
    EXPECT_EQ(Header("/launcher/ticket", "content-type"), "application/json");
    EXPECT_EQ(Header("/launcher/ticket", "cache-control"), "no-cache");

    // A POST answered with an error status is the caller's to judge.
    const HttpResponse failed = HttpPostJson(Base(), "/launcher/ticket", "{\"bad\":1}", 1000);
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, "echo {\"bad\":1}");

    EXPECT_EQ(HttpGetText(Base(), "/redirect", 1000), "body of /plain");
}

TEST_F(HttpClientTest, ReportsFailuresWithTheirFields) {
    auto expectError = [](auto call, const std::string& message, bool unreachable, int status) {
        try {
            call();
            ADD_FAILURE() << "no error; expected " << message;
        } catch (const HttpError& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, message.size()), message);
            EXPECT_EQ(e.unreachable, unreachable) << message;
            EXPECT_EQ(e.status, status) << message;
        }
    };
    expectError([&] { HttpGetText(Base(), "/missing", 1000); }, "HTTP 404 /missing", false, 404);
    expectError([&] { HttpGetText(u"ftp://example.com", "/x", 10); }, "bad address ftp://example.com", true, 0);
    expectError([&] { HttpGetText(u"not an address", "/x", 10); }, "bad address not an address", true, 0);
    expectError([&] { HttpGetText(u"http://" + WideString(256, u'h') + u".com", "/x", 10); }, "bad address", true, 0);
    expectError([&] { HttpGetText(u"http://host.invalid", "/x", 10); }, "network error ", true, 0);
    expectError([&] { HttpGetText(u"http://127.0.0.1:1", "/x", 10); }, "network error ", true, 0);
    // A stalled server: unreachable while the head is awaited, not once the body flows.
    expectError([&] { HttpGetText(Base(), "/stall", 1000000); }, "network error ", true, 0);
    expectError([&] { HttpGetText(Base(), "/stall-body", 1000000); }, "network error ", false, 0);

    // The limit: a body of exactly the limit passes, one byte more does not.
    EXPECT_EQ(HttpGetText(Base(), "/big", 300000).size(), 300000u);
    expectError([&] { HttpGetText(Base(), "/big", 299999); }, "too large: /big", false, 0);
    expectError([&] { HttpPostJson(Base(), "/launcher/ticket", "{}", 3); }, "too large: /launcher/ticket", false, 0);
}

// Content is asked for as the server stores it, and a body the server compressed anyway reaches
// the caller as it came; only a document asked for compressed is decoded.
TEST_F(HttpClientTest, DecodesOnlyWhatItAskedToGetCompressed) {
    EXPECT_EQ(HttpGetText(Base(), "/plain", 1000), "body of /plain");
    EXPECT_EQ(Header("/plain", "accept-encoding"), "(none)");
    EXPECT_EQ(HttpGetText(Base(), "/plain", 1000, {.compressed = true}), "body of /plain");
    EXPECT_NE(Header("/plain", "accept-encoding").find("gzip"), std::string::npos);

    server_.SetFault("/plain", {dev::FaultKind::Gzip, 0, -1});
    EXPECT_EQ(HttpGetText(Base(), "/plain", 1000).substr(0, 2), "\x1f\x8b");
    std::string streamed;
    HttpGetStream(Base(), "/plain", [&](const char* data, size_t size) {
        streamed.append(data, size);
        return true;
    });
    EXPECT_EQ(streamed.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(HttpGetText(Base(), "/plain", 1000, {.compressed = true}), "body of /plain");
}

// A body never passes its limit: an announced length over it ends the exchange at the head,
// before any byte reaches the sink; a body without a length ends where it passes the limit.
TEST_F(HttpClientTest, BoundsABodyByItsLimit) {
    const struct {
        const char* name;
        std::optional<dev::Fault> fault;
        std::string error;
        uint64_t received;
    } cases[] = {
        {"exactly the limit", std::nullopt, "(no error)", 300000},
        {"a length one byte over", dev::Fault{dev::FaultKind::Long, 0, 1}, "too large: /big", 0},
        {"no length, 1 MiB over", dev::Fault{dev::FaultKind::Grow, 1 << 20, 1}, "too large: /big",
         300000},
    };
    for (const auto& c : cases) {
        if (c.fault) server_.SetFault("/big", *c.fault);
        uint64_t received = 0;
        std::string error = "(no error)";
        try {
            const auto count = [&](const char*, size_t size) {
                received += size;
                return true;
            };
            HttpGetStream(Base(), "/big", count, {.limit = 300000});
        } catch (const HttpError& e) {
            error = e.what();
            EXPECT_FALSE(e.unreachable) << c.name;
        }
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(received, c.received) << c.name;
    }
}

// A hostile answer to a request for two spans: parts whose numbers overflow, do not fit, lie
// outside the spans, overlap or outnumber them fail that request alone, and no byte of such a part
// reaches the sink. A fair answer in any order of its parts is read.
TEST_F(HttpClientTest, APartOfAnAnswerOfSeveralRangesStaysInsideThem) {
    const std::vector<ByteSpan> asked = {{100, 10}, {200, 10}};
    const auto part = [](const std::string& range, size_t size) {
        return "--B\r\nContent-Range: bytes " + range + "\r\n\r\n" + std::string(size, 'p') + "\r\n";
    };
    const struct {
        const char* name;
        std::string body;      // for multipart/byteranges; empty: one part as the Content-Range says
        std::string oneRange;  // that Content-Range
        bool served;
    } cases[] = {
        {"both parts, the last first", part("200-209/1000", 10) + part("100-109/1000", 10) + "--B--\r\n", "", true},
        {"a part of 2^63 bytes", part("0-9223372036854775807/*", 10), "", false},
        {"the same from the largest offset",
         part("9223372036854775807-9223372036854775807/*", 10), "", false},
        {"a number past 2^63 - 1", part("100-9223372036854775808/*", 10), "", false},
        {"the last byte before the first", part("109-100/*", 10), "", false},
        {"a negative first byte", part("-100-109/*", 10), "", false},
        {"a whole size past 2^63 - 1", part("100-109/99999999999999999999", 10), "", false},
        {"a part outside the spans", part("150-159/*", 10), "", false},
        {"a part across both spans", part("100-209/*", 110), "", false},
        {"a part that runs past its span", part("105-114/*", 10), "", false},
        {"parts that overlap", part("100-104/*", 5) + part("102-106/*", 5), "", false},
        {"more parts than spans",
         part("100-104/*", 5) + part("105-109/*", 5) + part("200-209/*", 10) + "--B--\r\n", "", false},
        {"one part over both spans", "", "bytes 100-209/1000", true},
        {"one part from the largest offset", "", "bytes 9223372036854775800-9223372036854775807/*", false},
        {"one part before the spans", "", "bytes 0-109/1000", false},
    };
    for (const auto& c : cases) {
        dev::Response answer;
        answer.status = 206;
        if (c.body.empty()) {
            answer.contentType = "application/octet-stream";
            answer.headers["Content-Range"] = c.oneRange;
            answer.body = std::string(110, 'p');
        } else {
            answer.contentType = "multipart/byteranges; boundary=B";
            answer.body = c.body;
        }
        server_.SetAnswer("/spans", answer);
        std::vector<ByteSpan> given;
        std::string error = "(no error)";
        try {
            HttpGetSpans(Base(), "/spans", asked, [&](int64_t offset, const char*, size_t size) {
                given.push_back({offset, static_cast<int64_t>(size)});
            });
        } catch (const HttpError& e) {
            error = e.what();
            EXPECT_EQ(e.status, 206) << c.name;
        }
        EXPECT_EQ(error, c.served ? "(no error)" : "wrong range for /spans") << c.name;
        for (const ByteSpan& span : given) {
            EXPECT_TRUE(InsideSpans({{100, 110}}, span.first, span.size)) << c.name << " at " << span.first;
        }
        int64_t bytes = 0;
        for (const ByteSpan& span : given) bytes += span.size;
        if (c.served) {
            EXPECT_EQ(bytes, c.body.empty() ? 110 : 20) << c.name;
        }
    }
}

// Only the body of a 200 answer reaches a sink. A redirect without a Location is not followed,
// and its body, which could be anything (a pack, even), is never read.
TEST_F(HttpClientTest, NoBodyButThatOfA200ReachesTheSink) {
    for (const int status : {300, 301, 302, 303, 307, 308, 404, 500}) {
        server_.SetAnswer("/answer", status, std::string(100000, 'p'));
        size_t received = 0;
        try {
            HttpGetStream(Base(), "/answer", [&](const char*, size_t size) {
                received += size;
                return true;
            });
            ADD_FAILURE() << "no error for " << status;
        } catch (const HttpError& e) {
            EXPECT_EQ(std::string(e.what()), "HTTP " + std::to_string(status) + " /answer");
            EXPECT_EQ(e.status, status);
        }
        EXPECT_EQ(received, 0u) << status;
    }
}

TEST_F(HttpClientTest, StreamsUntilTheSinkStops) {
    size_t received = 0, pieces = 0;
    HttpGetStream(Base(), "/big", [&](const char*, size_t size) {
        received += size;
        ++pieces;
        return false;
    });
    EXPECT_EQ(pieces, 1u);
    EXPECT_LT(received, 300000u);

    // The connection cache of this thread still works afterwards.
    EXPECT_EQ(HttpGetText(Base(), "/plain", 1000), "body of /plain");
}

// Connections are kept for the process, not for the thread that made them: threads that take
// turns use one connection, before and after several at once needed more.
TEST_F(HttpClientTest, ThreadsShareTheConnectionsKeptAlive) {
    const auto takeTurns = [&] {
        std::set<int> ports;
        for (int i = 0; i < 6; ++i) {
            std::thread([&] { EXPECT_EQ(HttpGetText(Base(), "/plain", 1000), "body of /plain"); }).join();
            ports.insert(server_.LastRequest("/plain")->remotePort);
        }
        return ports.size();
    };
    EXPECT_EQ(takeTurns(), 1u);
    server_.SetFault("/big", {dev::FaultKind::Slow, 1000000, -1});
    std::vector<std::thread> together;
    for (int i = 0; i < 3; ++i) {
        together.emplace_back([&] { EXPECT_EQ(HttpGetText(Base(), "/big", 300000).size(), 300000u); });
    }
    for (std::thread& thread : together) thread.join();
    EXPECT_EQ(takeTurns(), 1u);
}

// A raised stop flag ends a request in whatever state the server leaves it, long before any
// time-out could: the time-outs here are a minute, and the request must end as stopped.
TEST_F(HttpClientTest, AStopEndsARequestThatTheServerHolds) {
    OpenHttp({60000, 60000, 60000});
    for (const char* path : {"/stall", "/stall-body"}) {
        std::atomic<bool> stop{false};
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop = true;
        });
        EXPECT_THROW(HttpGetText(Base(), path, 1 << 20, {.stop = &stop}), Cancelled) << path;
        stopper.join();
    }
    // Raised before the request, it sends nothing at all.
    const std::atomic<bool> raised{true};
    EXPECT_THROW(HttpPostJson(Base(), "/launcher/ticket", "{}", 1000, &raised), Cancelled);
    EXPECT_EQ(server_.Hits("/launcher/ticket"), 0);
    // The thread's connection cache still works afterwards.
    EXPECT_EQ(HttpGetText(Base(), "/plain", 1000), "body of /plain");
}

// Exchanges with an HTTPS server whose certificate the client is told to trust.
class HttpsTest : public testing::Test {
protected:
    void TearDown() override { OpenHttp(); }

    static void Trust(const test::TlsServer& server, HttpSettings settings = {}) {
        settings.trustedCertificates = server.Certificate().string();
        OpenHttp(settings);
    }

    // The message of the HttpError a GET throws, with its fields; "(no error)" and the body else.
    static std::string Outcome(const std::string& base, const std::string& path,
                               bool* unreachable = nullptr) {
        try {
            return "(no error) " + HttpGetText(ToWide(base), path, 1000);
        } catch (const HttpError& e) {
            if (unreachable) *unreachable = e.unreachable;
            EXPECT_EQ(e.status, 0) << e.what();
            return e.what();
        }
    }
};

// HTTPS is never left for HTTP, at whatever hop of a chain of redirects the step comes; the
// error says so. Every other step, HTTP to HTTPS included, is followed.
TEST_F(HttpsTest, RefusesARedirectFromHttpsToHttpAtEveryHop) {
    test::TempFolder tree;
    dev::DevServer plain(tree.path());
    // Set once the HTTPS server runs, after the plain server's threads started; the lock lets
    // those threads read it without a race the sanitizer cannot rule out.
    std::mutex secureBaseLock;
    std::string secureBase;
    const auto redirect = [&](std::string path) {
        return [&, path](const dev::Request&, dev::Response& response) {
            std::lock_guard<std::mutex> lock(secureBaseLock);
            response.status = 302;
            response.headers["Location"] = secureBase + path;
        };
    };
    plain.AddRoute("GET", "/start", redirect("/to-plain"));
    plain.AddRoute("GET", "/to-secure", redirect("/relative"));
    plain.AddRoute("GET", "/real", [](const dev::Request&, dev::Response& response) {
        response.body = "plain bytes";
    });
    plain.Start();
    test::TlsServer secure([&plain](const std::string& path) -> test::TlsServer::Answer {
        if (path == "/to-plain") return {302, plain.BaseUrl() + "/real", ""};
        if (path == "/relative") return {301, "/final", ""};
        return {200, "", "secure bytes"};
    });
    {
        std::lock_guard<std::mutex> lock(secureBaseLock);
        secureBase = secure.BaseUrl();
    }
    Trust(secure);

    const std::string refused = "refused a redirect from HTTPS to HTTP for ";
    bool unreachable = true;
    EXPECT_EQ(Outcome(plain.BaseUrl(), "/start", &unreachable), refused + "/start");
    EXPECT_FALSE(unreachable);
    EXPECT_EQ(Outcome(secure.BaseUrl(), "/to-plain"), refused + "/to-plain");
    EXPECT_EQ(plain.Hits("/real"), 0);
    EXPECT_EQ(Outcome(plain.BaseUrl(), "/to-secure"), "(no error) secure bytes");
    EXPECT_EQ(Outcome(secure.BaseUrl(), "/relative"), "(no error) secure bytes");
    plain.Stop();
}

// The TLS handshake has the receive time-out, not the connect time-out: a handshake slower than
// a short connect time-out succeeds, one that takes longer than the receive time-out is a server
// that does not answer.
TEST_F(HttpsTest, TheHandshakeHasTheReceiveTimeOut) {
    const auto answer = [](const std::string&) {
        return test::TlsServer::Answer{200, "", "after a slow handshake"};
    };
    test::TlsServer slow(answer, 1500);
    Trust(slow, {300, 10000});
    EXPECT_EQ(Outcome(slow.BaseUrl(), "/x"), "(no error) after a slow handshake");

    test::TlsServer stalled(answer, 2000);
    Trust(stalled, {10000, 500});
    bool unreachable = false;
    EXPECT_EQ(Outcome(stalled.BaseUrl(), "/x", &unreachable).rfind("network error ", 0), 0u);
    EXPECT_TRUE(unreachable);
}

}  // namespace
}  // namespace launcher
