/*
 * Checks server addresses, converts text to and from percent encoding, and sends GET requests
 * through a libcurl module loaded on demand. A request URL is split at the first slash after the
 * scheme: the front goes through the address parser, the rest is scanned for forbidden bytes, and
 * only then is the module loaded and called. The loaded entry point belongs to the client and is
 * shared by its later requests. A refusal at any step comes back as a default reply, not as an
 * exception.
 */
#include "platform/net/Http.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/base/AsciiCase.h"
#include "platform/base/Module.h"
#include "platform/net/CurlModule.h"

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
// Returns -1 for anything but a hex digit, so PercentDecode can test and convert with the same
// function.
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
    // The bound is inclusive so that a trailing dot yields one more, empty part and is refused:
    // "127.0.0.1." fails, as does an empty host.
    while (pos <= host.size()) {
        const size_t end = std::min(host.find('.', pos), host.size());
        const std::string_view part = host.substr(pos, end - pos);
        // At most three digits keeps the value at 999 or below, so the sum cannot overflow.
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
    // A bracketed host needs at least one character inside, and colons are accepted only in this
    // form.
    if (host.front() == '[')
        return host.size() > 2 && host.back() == ']' &&
               host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") ==
                   std::string_view::npos;
    for (char c : host)
        if (!IsAlnum(c) && c != '-' && c != '.')
            return false;
    return host.front() != '-' && host.front() != '.';
}

} // namespace

std::string ServerAddress::ToString() const {
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

// Compares spelling only and looks no name up, so another name that resolves to this machine does
// not count as loopback.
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
    // Just one slash is dropped; a second one is caught by the loop below.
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
    // A colon counts as the port separator only after the closing bracket. In "[::1]:8080" the
    // bracket is at 4 and the last colon at 5, so the port is 8080; in "[::1]" the last colon is
    // at 2 and the whole text is the host.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        const std::string_view port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5)
            return std::nullopt;
        // Five digits give at most 99999, which fits a long, so the range can be checked after the
        // loop.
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
    // The worst case is three output characters per byte, so the string never has to grow.
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        // Unsigned, so that a byte such as 0xE9 shifts to 14 and indexes the table correctly,
        // giving "%E9".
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
        // Both digits must lie inside the text: "%41" becomes 4 * 16 + 1 = 65, 'A', while a final
        // "%4" is copied as it stands. Decoded output is not scanned again, so "%2541" gives
        // "%41".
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

CurlHttpClient::CurlHttpClient() : CurlHttpClient(curlmodule::kFile) {}

CurlHttpClient::CurlHttpClient(std::string moduleFile) : m_moduleFile(std::move(moduleFile)) {}

HttpReply CurlHttpClient::Get(const std::string& url, const HttpOptions& options) {
    HttpReply reply;
    if (url.size() > kMaxUrlLength)
        return reply;
    // The base address must pass the same rules as the setting it came from, and the rest must
    // be a path: nothing that could smuggle a second request or header.
    const size_t sep = url.find("://");
    // Without a scheme separator npos is passed on, as adding 3 to it would wrap round to a small
    // index.
    const size_t pathStart = sep == std::string::npos ? sep : url.find('/', sep + 3);
    if (pathStart == std::string::npos || !ParseServerAddress(url.substr(0, pathStart)))
        return reply;
    for (size_t i = pathStart; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (c <= 0x20 || c >= 0x7F || c == '#')
            return reply;
    }

    // The module is loaded at the first request, whichever thread makes it.
    std::call_once(m_loadOnce, [this] {
        std::string error;
        // Written only inside the once-call, so concurrent first requests wait for it and then
        // read the same pointer. A failed load leaves it null and is not tried again by this
        // client.
        m_get = reinterpret_cast<curlmodule::GetFunction>(
            LoadModuleEntry(m_moduleFile, curlmodule::kEntry, error));
        if (m_get == nullptr) {
            std::fprintf(stderr, "The online features are unavailable: %s\n", error.c_str());
            std::fflush(stderr);
        }
    });
    if (m_get != nullptr)
        m_get(url, options, reply);
    return reply;
}

template <> HttpClient& Service<HttpClient>::Default() {
    // Built on the first call and kept until the program ends, so one module load serves all users
    // of the default client.
    static CurlHttpClient client;
    return client;
}

} // namespace plat
