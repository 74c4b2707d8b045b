// The load engine's libcurl path: proxies, URLs that only libcurl writes as it would, and every other
// target the engine's own connections do not take; also the redirects they meet. Each virtual user reuses
// one easy handle through the libcurl client of its I/O thread; the clock stops at the final head.
#include <velmora/http/final_head.h>
#include <velmora/http/header_fields.h>
#include <velmora/http/transfer_settings.h>
#include "load/engine.h"
#include "load/transport.h"

#include <curl/curl.h>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <string_view>

namespace velmora::load {

namespace {

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* userp) {
  static_cast<http::FinalHead*>(userp)->on_header_line(std::string_view(data, size * count));
  return size * count;
}

std::size_t on_body(char*, std::size_t size, std::size_t count, void* userp) {
  static_cast<http::FinalHead*>(userp)->on_body();
  return size * count;  // discarded: only the head is measured
}

Protocol protocol_of(long curl_version) {
  switch (curl_version) {
    case CURL_HTTP_VERSION_1_0:
      return Protocol::http1_0;
    case CURL_HTTP_VERSION_2_0:
      return Protocol::http2;
    case CURL_HTTP_VERSION_3:
      return Protocol::http3;
    default:
      return Protocol::http1_1;
  }
}

// The run's header fields; libcurl adds Content-Type and Expect to a request with a body by itself, the
// load test sends only what was asked. A request without one gets neither, and libcurl compares every
// header it considers adding with each entry of the list, so those two are left out there.
curl_slist* header_list(const http::HeaderFields& headers, bool with_body) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    if (!http::valid_header_name(name) || !http::valid_header_value(value)) continue;
    // "name;" is libcurl's way of sending a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  if (!with_body) return list;
  if (!headers.contains("content-type")) list = curl_slist_append(list, "Content-Type:");
  if (!headers.contains("expect")) list = curl_slist_append(list, "Expect:");
  return list;
}

// One easy handle, configured for the run's GET or POST requests, sent as often as needed.
class CurlExchange {
 public:
  explicit CurlExchange(http::Client client) : client_(std::move(client)), easy_(curl_easy_init()) {}
  ~CurlExchange() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
  }
  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;

  // `settings` gives the redirects left and the time left; `with_body` whether the run's body goes along
  // (a redirect may have dropped it).
  void prepare(const Run& run, const std::string& url, const std::string& method,
               const http::TransferSettings& settings, bool with_body) {
    CURL* e = easy_;
    held_ = http::prepare_transfer(client_, e, url, settings);
    curl_slist* headers = header_list(run.headers(), with_body);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_slist_free_all(headers_);  // no longer referenced by the handle
    headers_ = headers;
    if (with_body) {
      // libcurl keeps a pointer to the body: it is the run's own, which outlives every request.
      std::string_view body = run.target().body();
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    }
    http::set_method(e, method, with_body);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &watch_);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &watch_);
  }

  // The latency is fixed by the final head; a body that fails afterwards fails the request. A kept-alive
  // connection that dies before any byte of the answer (the server closed it meanwhile) gets one more
  // try, as on the raw path.
  asio::awaitable<Outcome> send(Clock::time_point start) {
    CURLcode code = CURLE_OK;
    for (int attempt = 0; attempt < 2; ++attempt) {
      watch_ = http::FinalHead{};
      code = co_await http::perform(client_, easy_);
      if (watch_.done || attempt > 0 || !died_before_answer(code)) break;
    }
    if (!watch_.done || code != CURLE_OK) {
      long os_errno = 0;
      curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_errno);
      co_return failed_since(start,
                             code == CURLE_OK ? ErrorKind::invalid_response : classify_error(code, os_errno));
    }
    long version = 0;
    curl_easy_getinfo(easy_, CURLINFO_HTTP_VERSION, &version);
    co_return Outcome{.status = static_cast<std::uint16_t>(watch_.final_status),
                      .error = ErrorKind::none,
                      .protocol = protocol_of(version),
                      .latency_us = executor::to_latency_us(watch_.at - start)};
  }

 private:
  bool died_before_answer(CURLcode code) {
    if (code != CURLE_SEND_ERROR && code != CURLE_RECV_ERROR && code != CURLE_GOT_NOTHING) return false;
    long opened = 0;
    curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &opened);
    return opened == 0 && watch_.status == 0;
  }

  http::Client client_;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  http::TransferHold held_;  // of the transfer being prepared or sent
  http::FinalHead watch_;
};

struct UrlHandle {
  CURLU* url = curl_url();
  ~UrlHandle() { curl_url_cleanup(url); }
};

// The redirect target as libcurl would compute it from the current URL.
std::optional<std::string> resolve_location(const std::string& base, std::string_view location) {
  UrlHandle handle;
  std::string target(location);
  if (curl_url_set(handle.url, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(handle.url, CURLUPART_URL, target.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) !=
          CURLUE_OK)
    return std::nullopt;
  char* text = nullptr;
  if (curl_url_get(handle.url, CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string resolved(text);
  curl_free(text);
  return resolved;
}

// One virtual user: its requests one after another through one easy handle and the libcurl client of
// its I/O thread, whose connection cache keeps every user's connection.
class CurlUser : public Transport<CurlUser> {
 public:
  explicit CurlUser(Unit unit) : Transport(unit), exchange_(unit.run.curl_client(unit.thread)) {}

  void start() {
    // A user that ends abnormally leaves its request unrecorded; the others take the rest.
    asio::co_spawn(executor_, send_all(), [self = shared_from_this()](const std::exception_ptr&) {});
  }

 private:
  asio::awaitable<void> send_all() {
    const LoadTarget& target = run_.target();
    if (target.kind != LoadTarget::Kind::invalid) {
      http::TransferSettings settings = run_.transfer();
      settings.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(run_.timeout());
      exchange_.prepare(run_, target.url, run_.method(), settings, target.with_body);
    }
    for (;;) {
      auto now = Clock::now();
      if (!take(slot_, now)) break;
      if (slot_.start > now) {
        // A scheduled request: wait for its time.
        pace_timer_.expires_at(slot_.start);
        co_await pace_timer_.async_wait(asio::use_awaitable);
      }
      if (target.kind == LoadTarget::Kind::invalid) {
        // A URL that cannot be requested fails at once; the thread still serves the others in between.
        tally_.record(failed_since(slot_.start, ErrorKind::invalid_url));
        co_await asio::post(executor_, asio::use_awaitable);
        continue;
      }
      tally_.record(co_await exchange_.send(slot_.start));
    }
  }

  CurlExchange exchange_;
  Slot slot_;
};

}  // namespace

void start_curl(Unit unit) {
  launch<CurlUser>(std::move(unit));
}

struct RedirectFollower::Impl {
  explicit Impl(const Run& run) : exchange(run.client()) {}
  CurlExchange exchange;
};

RedirectFollower::RedirectFollower() = default;
RedirectFollower::~RedirectFollower() = default;

asio::awaitable<Outcome> RedirectFollower::follow(const Run& run, std::string location, unsigned status,
                                                  Clock::time_point start) {
  auto target = resolve_location(run.target().url, location);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + run.timeout() - Clock::now());
  if (!target) co_return failed_since(start, ErrorKind::invalid_response);
  if (left.count() <= 0) co_return failed_since(start, ErrorKind::timeout);
  if (!impl_) impl_ = std::make_unique<Impl>(run);
  // What libcurl would have sent had it made the first request too: 301, 302 and 303 drop the body and
  // turn its own POST into a GET; a method of one's own goes again whatever the status, and so does every
  // method, body included, on other redirects.
  static const std::string get = "GET";
  bool switches = status == 301 || status == 302 || status == 303;
  const std::string& method = switches && run.method() == "POST" ? get : run.method();
  http::TransferSettings settings = run.transfer();
  settings.total_timeout = left;
  settings.max_redirects = max_redirects - 1;
  impl_->exchange.prepare(run, *target, method, settings, run.target().with_body && !switches);
  co_return co_await impl_->exchange.send(start);
}

}  // namespace velmora::load
