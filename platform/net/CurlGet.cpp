// The libcurl module: loaded by the program at its first request, so that a start does not bind
// libcurl and its TLS, LDAP and Kerberos libraries.
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/net/CurlModule.h"

namespace {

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

void Get(const std::string& url, const plat::HttpOptions& options, plat::HttpReply& reply) {
    // libcurl's process-wide set-up, once, whichever thread asks first.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return;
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
}

} // namespace

extern "C" __attribute__((visibility("default"))) void
velmorin_curl_get(const std::string& url, const plat::HttpOptions& options,
                  plat::HttpReply& reply) {
    static_assert(std::is_same_v<decltype(&velmorin_curl_get), plat::curlmodule::GetFunction>);
    // Nothing may unwind into the program through the loader's boundary.
    try {
        Get(url, options, reply);
    } catch (...) {
        reply = {};
    }
}
