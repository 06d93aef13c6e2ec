// HTTP GET over libcurl against a loopback server, and the rules for addresses and values.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/base/Module.h"
#include "platform/net/Http.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using Server = LoopbackHttpServer;

// True when a file whose name holds `part` is mapped into this process.
bool Mapped(const std::string& part) {
    // Linux lists the mapped files of the process here. The file is read afresh on each call, so
    // calls before and after a load can differ, and a substring match also finds library names
    // with a version suffix.
    std::ifstream maps("/proc/self/maps");
    std::ostringstream text;
    text << maps.rdbuf();
    return text.str().find(part) != std::string::npos;
}

// Serves the tests in which the content of the reply does not matter. Like the other handlers here
// that send an answer, it returns true.
Server::Handler AnswerOk() {
    return [](int fd, const Server::Request&) {
        Server::Send(fd, Server::Reply(200, "ok"));
        return true;
    };
}

} // namespace

// A start does not pay for libcurl and its TLS libraries: they come with the module, at the first
// request, whichever thread makes it (here several at once on a client that made none).
TEST(HttpGet, LibcurlIsLoadedWithItsModuleAtTheFirstRequestFromAnyThread) {
    // Alone in its process the module is not loaded yet; after another test it is, and libcurl
    // must never be there without it.
    EXPECT_EQ(Mapped("libcurl"), Mapped("velmorin-curl.so"))
        << "libcurl was loaded before its module: the program links it";
    constexpr int kThreads = 4;
    Server server(AnswerOk(), kThreads);
    // The client is built before the threads and has made no request, so the first calls of Get
    // compete to load the module.
    plat::CurlHttpClient client;
    // Sized before the threads start: each thread writes its own element and the vector never
    // reallocates, so no lock is needed.
    std::vector<plat::HttpReply> replies(kThreads);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable moves on while the threads run. The
    // rest is captured by reference and outlives them, since they are joined below.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(
            [&, i] { replies[i] = client.Get(server.Base() + "/x?n=" + std::to_string(i)); });
    // The replies may be read only after the joins, which also make the threads' writes visible
    // here.
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(replies[i].Ok());
        EXPECT_EQ(replies[i].body, "ok");
    }
    EXPECT_TRUE(Mapped("velmorin-curl.so"));
    EXPECT_TRUE(Mapped("libcurl"));
}

// Without its module a request fails like one without a network, and the system's reason, which
// names the file, is written once.
TEST(HttpGet, AMissingModuleFailsEveryRequestWithTheSystemsReasonOnce) {
    // The server works and would answer, so a failure below comes from the module, and its empty
    // request list shows that nothing was sent.
    Server server(AnswerOk());
    plat::CurlHttpClient client("velmorin-no-such-module.so");
    ::testing::internal::CaptureStderr();
    // Both requests run inside the capture; otherwise a second copy of the message could go
    // unnoticed.
    const plat::HttpReply first = client.Get(server.Base() + "/x");
    const plat::HttpReply second = client.Get(server.Base() + "/x");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(first.transferred);
    EXPECT_FALSE(second.transferred);
    EXPECT_TRUE(server.Requests().empty());
    const std::string reason = "velmorin-no-such-module.so: cannot open shared object file";
    const size_t at = err.find(reason);
    EXPECT_NE(at, std::string::npos) << err;
    // The search resumes one past the first match. If there was none, npos + 1 wraps to 0 and this
    // search finds nothing either, so only the check above fails.
    EXPECT_EQ(err.find(reason, at + 1), std::string::npos) << "written more than once: " << err;
}

TEST(Modules, AnEntryIsFoundOnlyInAModuleThatHasIt) {
    struct Case {
        const char* file;
        const char* entry;
        const char* reason; // null when found
    };
    // One case is right in both names, one has a wrong entry in a real module and one has a wrong
    // file, so each failure has a single cause and its message must name it.
    const Case cases[] = {
        {"velmorin-curl.so", "velmorin_curl_get", nullptr},
        {"velmorin-curl.so", "velmorin_no_such_entry", "velmorin_no_such_entry"},
        {"velmorin-no-such-module.so", "velmorin_curl_get",
         "velmorin-no-such-module.so: cannot open shared object file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.entry);
        std::string error;
        void* entry = plat::LoadModuleEntry(c.file, c.entry, error);
        // An entry must come back exactly when no reason is expected. The error text is checked
        // only for the failing cases.
        EXPECT_EQ(entry != nullptr, c.reason == nullptr);
        if (c.reason) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
}

TEST(HttpGet, RepliesAreJudgedByStatusAndKeptUpToTheLimit) {
    struct Case {
        const char* what;
        Server::Handler handler;
        bool ok;
        std::string body;
    };
    // A handler below captures this by reference, so it has to outlive the servers made in the
    // loop.
    const std::string big(4096, 'b');
    const Case cases[] = {
        {"200 with a body",
         [](int fd, const Server::Request&) {
             Server::Send(fd, Server::Reply(200, "xxxxxxxxxxxx0"));
             return true;
         },
         true, "xxxxxxxxxxxx0"},
        {"200 in two pieces with a pause",
         [](int fd, const Server::Request&) {
             const std::string r = Server::Reply(200, "abcdefghijkl0tail");
             // The cut falls 8 bytes before the end, inside the 17-byte body: the headers and
             // "abcdefghi" go first, and "jkl0tail" follows after the pause. A client that stopped
             // at the first piece would return a short body.
             Server::Send(fd, r.substr(0, r.size() - 8));
             std::this_thread::sleep_for(std::chrono::milliseconds(150));
             Server::Send(fd, r.substr(r.size() - 8));
             return true;
         },
         true, "abcdefghijkl0tail"},
        {"a 4 KB body is cut at 1024 bytes",
         [&](int fd, const Server::Request&) {
             // Exceeding the limit is not an error: the reply stays Ok and keeps its first 1024
             // bytes.
             Server::Send(fd, Server::Reply(200, big));
             return true;
         },
         true, std::string(1024, 'b')},
        {"404", [](int fd, const Server::Request&) {
             Server::Send(fd, Server::Reply(404, "xxxxxxxxxxxx0"));
             return true;
         },
         false, ""},
        {"500", [](int fd, const Server::Request&) {
             Server::Send(fd, Server::Reply(500, "xxxxxxxxxxxx0"));
             return true;
         },
         false, ""},
        {"not HTTP at all", [](int fd, const Server::Request&) {
             // There is no status line here, so there is no status by which the reply could pass.
             Server::Send(fd, "hello\r\n\r\n");
             return true;
         },
         false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case lets the request count below speak for that case alone; it
        // also shows that a failing reply such as the 500 is not retried.
        Server server(c.handler, 1);
        plat::CurlHttpClient client;
        const plat::HttpReply reply = client.Get(server.Base() + "/cgi-bin/x.pl?a=1");
        EXPECT_EQ(reply.Ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(reply.body, c.body);
        }
        // This has to stop the test on a mismatch, because the next line takes element 0.
        ASSERT_EQ(server.Requests().size(), 1u);
        const Server::Request r = server.Requests()[0];
        EXPECT_EQ(r.target, "/cgi-bin/x.pl?a=1");
        // rfind from position 0 can match only at the very start, which makes it a prefix test.
        EXPECT_EQ(r.head.rfind("GET ", 0), 0u);
        // The line breaks on both sides pin down the complete header line, including the port.
        EXPECT_NE(r.head.find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"),
                  std::string::npos);
        EXPECT_EQ(r.head.find("Authorization"), std::string::npos);
        EXPECT_EQ(r.head.find("Cookie"), std::string::npos);
    }
}

TEST(HttpGet, RedirectsAreNotFollowed) {
    // This target would answer 200, so a followed redirect would show twice: as an Ok reply and as
    // a request recorded here.
    Server elsewhere([](int fd, const Server::Request&) {
        Server::Send(fd, Server::Reply(200, "xxxxxxxxxxxx0"));
        return true;
    });
    // The handler below refers to this string, so it is declared before the server and outlives
    // it.
    const std::string location = "Location: " + elsewhere.Base() + "/cgi-bin/x.pl\r\n";
    Server server([&](int fd, const Server::Request&) {
        Server::Send(fd, Server::Reply(302, "", location));
        return true;
    });
    plat::CurlHttpClient client;
    EXPECT_FALSE(client.Get(server.Base() + "/cgi-bin/y.pl").Ok());
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(elsewhere.Requests().empty());
}

TEST(HttpGet, ASilentServerAndAClosedPortFailInTime) {
    // The connect limit is shorter than the total one, so the time a request takes tells which
    // kind of failure ended it.
    plat::HttpOptions quick;
    quick.connectTimeoutMs = 1000;
    quick.totalTimeoutMs = 1500;
    plat::CurlHttpClient client;
    {
        Server silent([](int, const Server::Request&) { return false; }, 1,
                      std::chrono::seconds(10));
        const auto start = Clock::now();
        EXPECT_FALSE(client.Get(silent.Base() + "/cgi-bin/x.pl", quick).transferred);
        const auto took = Clock::now() - start;
        // The lower bound lies above the connect limit of 1000 ms and a little under the total of
        // 1500 ms, so the request must really have waited for an answer. The upper bound leaves
        // room for a busy machine.
        EXPECT_GE(took, std::chrono::milliseconds(1300));
        EXPECT_LT(took, std::chrono::seconds(5));
    }
    const auto start = Clock::now();
    const std::string closed = "http://127.0.0.1:" + std::to_string(Server::ClosedPort());
    EXPECT_FALSE(client.Get(closed + "/cgi-bin/x.pl", quick).transferred);
    // A closed loopback port refuses at once, so failing within a second shows that the total
    // timeout was not what ended it.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

TEST(HttpGet, UrlsOutsideTheRulesAreRefusedWithoutARequest) {
    Server server([](int fd, const Server::Request&) {
        Server::Send(fd, Server::Reply(200, "ok"));
        return true;
    });
    const std::string base = server.Base();
    // Each entry breaks one rule: credentials, a space, a line break that would add a header, a
    // fragment, excess length, two foreign schemes, plain HTTP beyond loopback and a missing path.
    const std::string refused[] = {
        "http://user:pw@127.0.0.1:" + std::to_string(server.Port()) + "/x",
        base + "/x y",
        base + "/x\r\nX-Injected: 1",
        base + "/x#frag",
        base + "/" + std::string(plat::kMaxUrlLength, 'a'),
        "file:///etc/passwd",
        "ftp://127.0.0.1/x",
        "http://example.org/x",
        base, // no path
    };
    plat::CurlHttpClient client;
    for (const std::string& url : refused) {
        // Cut short because one of the addresses is longer than kMaxUrlLength.
        SCOPED_TRACE(url.substr(0, 80));
        EXPECT_FALSE(client.Get(url).transferred);
    }
    // One server stands behind all the loopback addresses, so a single check at the end covers
    // them: refusal has to come before anything is sent.
    EXPECT_TRUE(server.Requests().empty());
}

TEST(ServerAddress, OnlyHttpsOrLoopbackHttpWithoutCredentialsOrPath) {
    struct Case {
        const char* text;
        const char* accepted; // the normalised address, or null when refused
    };
    const Case cases[] = {
        {"https://games.example.org", "https://games.example.org"},
        {"HTTPS://games.example.org:8443/", "https://games.example.org:8443"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.9.8.7", "http://127.9.8.7"},
        {"http://LOCALHOST:99", "http://LOCALHOST:99"},
        {"http://[::1]:5000", "http://[::1]:5000"},
        {"http://games.example.org", nullptr},
        {"http://128.0.0.1", nullptr},
        {"http://127.0.0.1.evil.org", nullptr},
        {"https://user:pw@games.example.org", nullptr},
        {"https://games.example.org/cgi-bin", nullptr},
        {"https://games.example.org?x", nullptr},
        {"https://games.example.org:0", nullptr},
        {"https://games.example.org:65536", nullptr},
        {"https://games .example.org", nullptr},
        {"https://", nullptr},
        {"ftp://games.example.org", nullptr},
        {"javascript://x", nullptr},
        {"games.example.org", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<plat::ServerAddress> a = plat::ParseServerAddress(c.text);
        // Must stop on a mismatch: an address accepted by mistake would otherwise be compared with
        // a null pointer below.
        ASSERT_EQ(a.has_value(), c.accepted != nullptr);
        if (a) {
            EXPECT_EQ(a->ToString(), c.accepted);
        }
    }
}

TEST(PercentEncoding, EveryByteButTheUnreservedIsEscapedAndComesBack) {
    // A space becomes %20 and not a plus sign, a real plus becomes %2B, and the hex digits are
    // upper case.
    EXPECT_EQ(plat::PercentEncode("a&b=c+d e@f%/?#~._-Z9"),
              "a%26b%3Dc%2Bd%20e%40f%25%2F%3F%23~._-Z9");
    // Built byte by byte because it contains a zero byte, which would end a C string literal
    // early.
    std::string every;
    for (int b = 0; b < 256; ++b)
        every.push_back(static_cast<char>(b));
    const std::string encoded = plat::PercentEncode(every);
    // Allows the unreserved characters and the percent sign itself; any other byte in the output
    // was left unescaped.
    EXPECT_EQ(encoded.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
              std::string::npos);
    EXPECT_EQ(plat::PercentDecode(encoded), every);
}
