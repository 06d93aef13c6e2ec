#pragma once
// What the libcurl module (velmorin-curl.so) offers the program: one GET of an address that
// CurlHttpClient has already checked. Private to the net backend.
#include <string>

#include "platform/net/Http.h"

namespace plat::curlmodule {

constexpr const char* kFile = "velmorin-curl.so";
constexpr const char* kEntry = "velmorin_curl_get";

// Safe to call from any thread; the first call sets libcurl up for the process.
using GetFunction = void (*)(const std::string& url, const HttpOptions& options,
                             HttpReply& reply);

} // namespace plat::curlmodule
