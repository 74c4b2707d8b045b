// The load engine's raw path for plain http:// targets: each virtual user keeps one keep-alive
// connection, writes the prepared request, stops the clock when http-parser completes the response
// head, then drains the body so that the connection can carry the next request.
#include "executor/load_engine.h"

#include <http_parser.h>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <array>
#include <memory>

namespace velmora::executor::load {

namespace {

using asio::ip::tcp;
constexpr auto no_throw = asio::experimental::as_tuple(asio::use_awaitable);

// One virtual user's connection and the response being read on it.
struct Connection {
  explicit Connection(const asio::any_io_executor& executor) : socket(executor), deadline_timer(executor) {}

  void close() {
    asio::error_code ignored;
    socket.close(ignored);
  }

  void start_response() {
    http_parser_init(&parser, HTTP_RESPONSE);
    parser.data = this;
    head_done = message_done = interim = extra_bytes = reading_value = capture_location = false;
    status = 0;
    field.clear();
    location.clear();
  }

  tcp::socket socket;

  // The current request's deadline; the timer is re-armed only when it fires early, so a run of
  // quick requests costs no timer operations.
  asio::steady_timer deadline_timer;
  Clock::time_point deadline;
  bool timer_armed = false;
  bool timed_out = false;
  bool finished = false;

  http_parser parser{};
  Clock::time_point head_at;
  unsigned status = 0;
  bool head_done = false;
  bool message_done = false;
  bool interim = false;      // a 1xx head, to be followed by the real one
  bool extra_bytes = false;  // bytes after the response: the connection cannot be trusted further
  // The first non-empty Location of a 3xx response.
  bool reading_value = false;
  bool capture_location = false;
  std::string field;
  std::string location;

  std::array<char, 16 * 1024> buffer{};
};

std::string_view trimmed(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

Connection& connection_of(http_parser* parser) {
  return *static_cast<Connection*>(parser->data);
}

bool is_redirect(unsigned status) {
  return status >= 300 && status < 400;
}

int on_message_begin(http_parser* parser) {
  Connection& c = connection_of(parser);
  if (c.message_done) c.extra_bytes = true;
  return 0;
}

int on_header_field(http_parser* parser, const char* at, std::size_t length) {
  if (!is_redirect(parser->status_code)) return 0;
  Connection& c = connection_of(parser);
  if (c.reading_value) {
    c.reading_value = false;
    c.field.clear();
  }
  c.field.append(at, length);
  return 0;
}

int on_header_value(http_parser* parser, const char* at, std::size_t length) {
  if (!is_redirect(parser->status_code)) return 0;
  Connection& c = connection_of(parser);
  if (!c.reading_value) {
    c.reading_value = true;
    c.capture_location = equals_ignoring_case(c.field, "location") && trimmed(c.location).empty();
    if (c.capture_location) c.location.clear();
  }
  if (c.capture_location) c.location.append(at, length);
  return 0;
}

int on_headers_complete(http_parser* parser) {
  Connection& c = connection_of(parser);
  unsigned status = parser->status_code;
  if (status >= 100 && status < 200 && status != 101) {
    c.interim = true;
    return 0;
  }
  c.head_at = Clock::now();
  c.status = status;
  c.head_done = true;
  return 0;
}

int on_message_complete(http_parser* parser) {
  Connection& c = connection_of(parser);
  if (c.interim) {
    c.interim = false;
    return 0;
  }
  c.message_done = true;
  return 0;
}

const http_parser_settings parser_settings = [] {
  http_parser_settings s{};
  s.on_message_begin = &on_message_begin;
  s.on_header_field = &on_header_field;
  s.on_header_value = &on_header_value;
  s.on_headers_complete = &on_headers_complete;
  s.on_message_complete = &on_message_complete;
  return s;
}();

// Feeds received bytes (none: the end of the stream); false when the response is malformed.
bool parse(Connection& c, std::size_t length) {
  http_parser_execute(&c.parser, &parser_settings, length == 0 ? nullptr : c.buffer.data(), length);
  return HTTP_PARSER_ERRNO(&c.parser) == HPE_OK;
}

void watch_deadline(const std::shared_ptr<Connection>& c) {
  if (c->timer_armed) return;
  c->timer_armed = true;
  c->deadline_timer.expires_at(c->deadline);
  c->deadline_timer.async_wait([c](const asio::error_code& ec) {
    c->timer_armed = false;
    if (ec || c->finished) return;
    if (Clock::now() < c->deadline) return watch_deadline(c);  // a later request's deadline
    c->timed_out = true;
    c->close();  // ends the pending connect, write or read
  });
}

asio::awaitable<bool> connect(const Run& run, Connection& c) {
  for (const tcp::endpoint& endpoint : run.endpoints) {
    if (c.timed_out) break;
    asio::error_code ec;
    c.socket.open(endpoint.protocol(), ec);
    if (ec) continue;
    c.socket.set_option(tcp::no_delay(true), ec);
    auto [connect_error] = co_await c.socket.async_connect(endpoint, no_throw);
    if (!connect_error && !c.timed_out) co_return true;
    c.close();
  }
  co_return false;
}

enum class Sent { head_received, retry, failed };

// Writes the request and reads until the response head is complete.
asio::awaitable<Sent> send_request(const Run& run, Connection& c, bool may_retry) {
  auto [write_error, written] =
      co_await asio::async_write(c.socket, asio::buffer(run.target.request), no_throw);
  if (write_error) {
    c.close();
    co_return may_retry && !c.timed_out ? Sent::retry : Sent::failed;
  }
  c.start_response();
  bool any_byte = false;
  while (!c.head_done) {
    auto [read_error, length] = co_await c.socket.async_read_some(asio::buffer(c.buffer), no_throw);
    if (read_error) {
      c.close();
      // A kept-alive connection that the server closed before answering: one more try on a fresh one.
      co_return !any_byte && may_retry && !c.timed_out ? Sent::retry : Sent::failed;
    }
    any_byte = true;
    if (!parse(c, length) && !c.head_done) {
      c.close();
      co_return Sent::failed;
    }
  }
  co_return Sent::head_received;
}

// Reads the rest of the body without keeping it; closes the connection unless it can be reused.
asio::awaitable<void> drain_body(Connection& c) {
  while (!c.message_done && HTTP_PARSER_ERRNO(&c.parser) == HPE_OK) {
    auto [read_error, length] = co_await c.socket.async_read_some(asio::buffer(c.buffer), no_throw);
    if (read_error) {
      if (read_error == asio::error::eof) parse(c, 0);  // ends a body delimited by the close
      break;
    }
    parse(c, length);
  }
}

void keep_or_close(Connection& c) {
  if (!c.message_done || c.extra_bytes || HTTP_PARSER_ERRNO(&c.parser) != HPE_OK ||
      http_should_keep_alive(&c.parser) == 0)
    c.close();
}

asio::awaitable<Outcome> exchange(Run& run, const std::shared_ptr<Connection>& c, RedirectFollower& follower,
                                  Clock::time_point start) {
  c->deadline = start + request_timeout;
  c->timed_out = false;
  watch_deadline(c);
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool reused = c->socket.is_open();
    if (!reused && !co_await connect(run, *c)) co_return failed_since(start);
    Sent sent = co_await send_request(run, *c, reused && attempt == 0);
    if (sent == Sent::retry) continue;
    if (sent == Sent::failed) co_return failed_since(start);

    Outcome outcome{c->status >= 200 && c->status < 300, to_latency_ms(c->head_at - start)};
    unsigned status = c->status;
    std::string location(is_redirect(status) ? trimmed(c->location) : std::string_view{});
    if (!c->message_done) co_await drain_body(*c);
    keep_or_close(*c);
    if (!location.empty()) co_return co_await follower.follow(run, location, status, start);
    co_return outcome;
  }
  co_return failed_since(start);
}

}  // namespace

asio::awaitable<void> raw_user(Run& run) {
  auto c = std::make_shared<Connection>(co_await asio::this_coro::executor);
  RedirectFollower follower;
  std::uint64_t index = 0;
  while (run.take(index)) {
    auto start = Clock::now();
    run.record(index, co_await exchange(run, c, follower, start));
  }
  c->finished = true;
  c->deadline_timer.cancel();
  c->close();
}

}  // namespace velmora::executor::load
