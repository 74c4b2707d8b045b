#include "download.h"

#include <velmora/http/final_head.h>
#include <velmora/http/transfer_settings.h>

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
  t.head.on_header_line(std::string_view(data, n));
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

}  // namespace

asio::awaitable<Download> download(http::Client client, std::string url, std::uint64_t limit, BodySink sink) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  Transfer t;
  t.easy = easy.get();
  t.limit = limit;
  t.sink = std::move(sink);
  if (!easy) {
    t.result.failed = true;
    co_return std::move(t.result);
  }
  http::prepare_transfer(client, easy.get(), url, {});
  curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &t);
  CURLcode code = co_await http::perform(client, easy.get());
  if (code == CURLE_OK && !t.result.head_arrived) take_final_head(t);  // e.g. a 3xx that was not followed
  if (code != CURLE_OK && !t.refused) t.result.failed = true;
  co_return std::move(t.result);
}

}  // namespace velmora::updater::detail
