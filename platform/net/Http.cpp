#include "platform/net/Http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/base/AsciiCase.h"

namespace plat {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAlnum(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsUnreserved(unsigned char c) {
    return IsAlnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}
int HexValue(char c) {
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsDottedQuadOf127(std::string_view host) {
    int parts = 0;
    size_t pos = 0;
    while (pos <= host.size()) {
        const size_t end = std::min(host.find('.', pos), host.size());
        const std::string_view part = host.substr(pos, end - pos);
        if (part.empty() || part.size() > 3)
            return false;
        int value = 0;
        for (char c : part) {
            if (!IsDigit(c))
                return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255 || (parts == 0 && value != 127))
            return false;
        ++parts;
        pos = end + 1;
    }
    return parts == 4;
}

bool IsHostName(std::string_view host) {
    if (host.empty() || host.size() > 253)
        return false;
    if (host.front() == '[')
        return host.size() > 2 && host.back() == ']' &&
               host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") ==
                   std::string_view::npos;
    for (char c : host)
        if (!IsAlnum(c) && c != '-' && c != '.')
            return false;
    return host.front() != '-' && host.front() != '.';
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Sink {
    std::string* body;
    size_t limit;
    bool full = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    const size_t room = sink->limit - sink->body->size();
    sink->body->append(data, std::min(n, room));
    if (n >= room) {
        // Enough: the rest is not read. Returning short ends the transfer.
        sink->full = true;
        return n == room ? n : 0;
    }
    return n;
}

} // namespace

std::string ServerAddress::ToString() const {
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

bool IsLoopbackHost(std::string_view host) {
    return AsciiEqualNoCase(host, "localhost") || host == "[::1]" || IsDottedQuadOf127(host);
}

std::optional<ServerAddress> ParseServerAddress(std::string_view text) {
    const size_t sep = text.find("://");
    if (sep == std::string_view::npos)
        return std::nullopt;
    ServerAddress a;
    a.scheme = std::string(text.substr(0, sep));
    for (char& c : a.scheme)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (a.scheme != "http" && a.scheme != "https")
        return std::nullopt;
    std::string_view authority = text.substr(sep + 3);
    if (!authority.empty() && authority.back() == '/')
        authority.remove_suffix(1);
    // No path, query, fragment or user information; nothing outside printable ASCII.
    for (char c : authority)
        if (c == '/' || c == '?' || c == '#' || c == '@' || c == '\\' ||
            static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return std::nullopt;
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    std::string_view host = authority;
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        const std::string_view port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5)
            return std::nullopt;
        long value = 0;
        for (char c : port) {
            if (!IsDigit(c))
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value == 0 || value > 65535)
            return std::nullopt;
        a.port = std::string(port);
        host = authority.substr(0, colon);
    }
    if (!IsHostName(host))
        return std::nullopt;
    a.host = std::string(host);
    // Plain http only where nothing crosses a network.
    if (a.scheme == "http" && !IsLoopbackHost(a.host))
        return std::nullopt;
    return a;
}

std::string PercentEncode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void InitNetwork() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpReply CurlHttpClient::Get(const std::string& url, const HttpOptions& options) {
    HttpReply reply;
    if (url.size() > kMaxUrlLength)
        return reply;
    // The base address must pass the same rules as the setting it came from, and the rest must
    // be a path: nothing that could smuggle a second request or header.
    const size_t sep = url.find("://");
    const size_t pathStart = sep == std::string::npos ? sep : url.find('/', sep + 3);
    if (pathStart == std::string::npos || !ParseServerAddress(url.substr(0, pathStart)))
        return reply;
    for (size_t i = pathStart; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (c <= 0x20 || c >= 0x7F || c == '#')
            return reply;
    }

    InitNetwork();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return reply;
    CURL* c = curl.get();
    Sink sink{&reply.body, options.maxBody};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // The game has other threads: no SIGALRM for name look-ups.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    // A proxy from the environment is used, but never for this machine.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    reply.status = status;
    reply.transferred = status != 0 && (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && sink.full));
    if (!reply.transferred)
        reply.body.clear();
    return reply;
}

template <> HttpClient& Service<HttpClient>::Default() {
    static CurlHttpClient client;
    return client;
}

} // namespace plat
