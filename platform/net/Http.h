#pragma once
// HTTP GET for the game's online features, and the rules its addresses follow.
//
// Only http and https are spoken; https certificates and host names are always verified, and
// plain http is allowed only to this machine (loopback), where nothing travels over a network.
// Redirects are never followed, every request has a connect and a total time limit, and the
// reply body is kept only up to a limit. Addresses never carry user names or passwords.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Service.h"

namespace plat {

// The longest address a request is built for; a longer one is refused, never cut.
constexpr size_t kMaxUrlLength = 8192;

// A server's base address: scheme and host (with an optional port), no path, no user
// information. Written back as "scheme://host[:port]".
struct ServerAddress {
    std::string scheme; // "http" or "https"
    std::string host;   // as written; an IPv6 address keeps its brackets
    std::string port;   // digits, or empty
    std::string ToString() const;
};

// Checks a configured base address: "https://host[:port]" (a trailing '/' allowed), or
// "http://..." for a loopback host only (localhost, 127.0.0.0/8, [::1]). Anything else — another
// scheme, user information, a path, a query, blanks or control bytes, an empty host — gives
// nothing.
std::optional<ServerAddress> ParseServerAddress(std::string_view text);
bool IsLoopbackHost(std::string_view host);

// Every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) as %XX with upper-case hex, so that a
// value stays one query value whatever it holds.
std::string PercentEncode(std::string_view bytes);
// The reverse; a '%' not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

struct HttpOptions {
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 20000;
    size_t maxBody = 1024; // bytes of the reply kept; the rest is not read
};

struct HttpReply {
    bool transferred = false; // a reply came (possibly cut at maxBody)
    long status = 0;          // the HTTP status, 0 without a reply
    std::string body;         // at most maxBody bytes
    bool Ok() const { return transferred && status >= 200 && status < 300; }
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // One GET of `url`, which must be an address ParseServerAddress accepts followed by a path
    // and query; anything else, or a URL longer than kMaxUrlLength, is refused without a request
    // (transferred false). Blocks the calling thread for at most the options' total time.
    virtual HttpReply Get(const std::string& url, const HttpOptions& options = {}) = 0;
};

// libcurl, from its module (velmorin-curl.so), loaded at the first request. Without the module
// every request fails (transferred false) and the system's reason is written once to the
// standard error stream.
class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient();
    // Another module file, for tests.
    explicit CurlHttpClient(std::string moduleFile);
    HttpReply Get(const std::string& url, const HttpOptions& options = {}) override;

private:
    using GetFunction = void (*)(const std::string&, const HttpOptions&, HttpReply&);
    std::string m_moduleFile;
    std::once_flag m_loadOnce;
    GetFunction m_get = nullptr;
};

// The process-wide client: a CurlHttpClient unless a test installed another
// (ScopedService<HttpClient>).
template <> HttpClient& Service<HttpClient>::Default();
inline HttpClient& GetHttpClient() {
    return Service<HttpClient>::Get();
}

} // namespace plat
