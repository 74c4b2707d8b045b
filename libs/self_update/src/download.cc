#include "download.h"

#include <velmora/http/final_head.h>
#include <velmora/http/transfer_settings.h>
#include <velmora/text/unicode_text.h>

#include "velmora/updater.h"

#include <memory>
#include <string_view>

namespace velmora::updater::detail {

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

struct Transfer {
  CURL* easy = nullptr;
  std::uint64_t limit = 0;
  http::FinalHead head;
  bool refused = false;  // stopped on purpose: unwanted status, declared length or size
  std::string location;  // of the head being read
  BodySink sink;
  Download result;
};

bool wanted_status(long status) {
  return status >= 200 && status <= 299;
}

// Records the final head; false when its body is not wanted at all.
bool take_final_head(Transfer& t) {
  t.result.head_arrived = true;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.result.status);
  curl_off_t length = -1;
  curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) t.result.declared_length = static_cast<std::uint64_t>(length);
  if (!wanted_status(t.result.status)) return false;
  return !t.result.declared_length || *t.result.declared_length <= t.limit;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t.head.done) return n;  // trailers
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) t.location.clear();
  constexpr std::string_view location_name = "location:";
  if (line.size() > location_name.size() &&
      text::equals_ignoring_ascii_case(line.substr(0, location_name.size()), location_name))
    t.location = std::string(text::trim(line.substr(location_name.size())));
  t.head.on_header_line(line);
  if (!t.head.done) return n;  // an interim head, a redirect libcurl follows, or a head not ended yet
  if (take_final_head(t)) return n;
  t.refused = true;
  return 0;  // aborts the transfer before any body byte is taken
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // A redirect that libcurl did not follow after all reaches here without a final head.
  if (!t.result.head_arrived && !take_final_head(t)) {
    t.refused = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (t.result.received + n > t.limit) {
    t.result.over_limit = true;
    t.refused = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t.result.received += n;
  t.sink(std::string_view(data, n));
  return n;
}

// One request, redirects not followed: a redirect ends it with its status and the URL it points to.
asio::awaitable<Download> one_hop(const http::Client& client, const std::string& url, std::uint64_t limit,
                                  const BodySink& sink, std::optional<std::string>& redirect) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  Transfer t;
  t.easy = easy.get();
  t.limit = limit;
  t.sink = sink;
  if (!easy) {
    t.result.failed = true;
    co_return std::move(t.result);
  }
  http::TransferSettings settings;
  settings.max_redirects = 0;
  http::TransferHold held = http::prepare_transfer(client, easy.get(), url, settings);
  curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &t);
  CURLcode code = co_await http::perform(client, easy.get());
  if (code == CURLE_OK && !t.result.head_arrived) take_final_head(t);  // e.g. a 3xx
  if (code != CURLE_OK && !t.refused) t.result.failed = true;
  // A 3xx naming a Location is a redirect, as libcurl takes it, resolved against the URL asked for.
  if (t.result.status >= 300 && t.result.status <= 399 && !t.location.empty())
    redirect = redirect_target(url, t.location);
  co_return std::move(t.result);
}

}  // namespace

asio::awaitable<Download> download(http::Client client, std::string url, std::uint64_t limit, BodySink sink) {
  const long max_redirects = http::TransferSettings{}.max_redirects;
  for (long hop = 0;; ++hop) {
    std::optional<std::string> redirect;
    Download got = co_await one_hop(client, url, limit, sink, redirect);
    if (!redirect) co_return got;
    if (hop == max_redirects) {
      Download too_many;
      too_many.failed = true;
      co_return too_many;
    }
    if (!is_accepted_download_url(*redirect)) {
      got.refused_redirect = std::move(redirect);
      co_return got;
    }
    url = std::move(*redirect);
  }
}

}  // namespace velmora::updater::detail
