#include "https_get.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>
#include <mutex>

namespace app_updater {

namespace {

constexpr int kMaxRedirects = 5;
constexpr long kConnectTimeoutSeconds = 20;
constexpr long kStallSeconds = 60;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
};

std::optional<Origin> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(parsed.get(), which, &value, flags) != CURLUE_OK) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{*scheme, *host, *port};
}

bool same_origin(const Origin& a, const Origin& b) {
  return strcasecmp(a.scheme.c_str(), b.scheme.c_str()) == 0 && strcasecmp(a.host.c_str(), b.host.c_str()) == 0 &&
         a.port == b.port;
}

struct Transfer {
  CURL* curl;
  const HttpsGet& request;
  std::string body;
  bool started = false;
  bool too_long = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return length;  // the body of a redirect or a refusal is not kept
  if (transfer.body.size() + length > transfer.request.max_bytes) {
    transfer.too_long = true;
    return 0;
  }
  if (!transfer.started) {
    transfer.started = true;
    curl_off_t content_length = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &content_length);
    if (content_length > static_cast<curl_off_t>(transfer.request.max_bytes)) {
      transfer.too_long = true;
      return 0;
    }
    if (transfer.request.on_start) {
      transfer.request.on_start(content_length >= 0 ? std::optional<std::uint64_t>(content_length) : std::nullopt);
    }
  }
  transfer.body.append(data, length);
  if (transfer.request.on_chunk) transfer.request.on_chunk(length);
  return length;
}

}  // namespace

platform::Result<std::string> https_get(const HttpsGet& request) {
  init_curl_once();
  const auto first_origin = origin_of(request.url);
  if (!first_origin) return platform::error("not an address: " + request.url);

  std::string url = request.url;
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    const auto origin = origin_of(url);
    if (!origin || strcasecmp(origin->scheme.c_str(), "https") != 0) {
      return platform::error("not an HTTPS address: " + url);
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return platform::error("the HTTP client cannot start");

    curl_slist* header_list = nullptr;
    for (const auto& [name, value] : request.headers) {
      // The access token is for the update server alone.
      if (strcasecmp(name.c_str(), "Authorization") == 0 && !same_origin(*origin, *first_origin)) continue;
      header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(header_list, curl_slist_free_all);

    Transfer transfer{curl.get(), request, {}};
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    if (request.local_tls_certificate && origin->host == "127.0.0.1") {
      curl_easy_setopt(c, CURLOPT_CAINFO, request.local_tls_certificate->c_str());
    }

    const CURLcode done = curl_easy_perform(c);
    if (transfer.too_long) return platform::error("the answer of " + origin->host + " is too long");
    if (done != CURLE_OK) {
      return platform::error("the download from " + origin->host + " failed: " +
                             (error_text[0] ? std::string(error_text) : curl_easy_strerror(done)));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200) {
      if (!transfer.started && request.on_start) request.on_start(0);
      return std::move(transfer.body);
    }
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      char* location = nullptr;
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
      if (!location) return platform::error(origin->host + " redirected without an address");
      url = location;
      continue;
    }
    return platform::error(origin->host + " answered HTTP " + std::to_string(status));
  }
  return platform::error("too many redirects from " + first_origin->host);
}

}  // namespace app_updater
