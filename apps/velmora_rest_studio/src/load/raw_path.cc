// The load engine's raw path for http:// and https:// targets spoken in HTTP/1.1: each virtual user
// keeps one keep-alive connection (plain, or TLS by OpenSSL), writes the prepared request, stops the clock
// when http-parser completes the response head, then drains the body so that the connection can carry the
// next request.
//
// Written as a chain of completion handlers rather than coroutines: at 100k+ requests per second the
// coroutine frame of every awaited operation costs more than the rest of the client together.
#include "load/connection.h"
#include "load/engine.h"

#include <http_parser.h>
#include <asio/basic_stream_socket.hpp>
#include <asio/basic_waitable_timer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/ssl/error.hpp>
#include <asio/write.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace velmora::load {

namespace {

using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Executor>;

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

bool is_redirect(unsigned status) {
  return status >= 300 && status < 400;
}

// The response being read: what http-parser has reported so far.
struct Response {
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

  void start() {
    http_parser_init(&parser, HTTP_RESPONSE);
    parser.data = this;
    head_done = message_done = interim = extra_bytes = reading_value = capture_location = false;
    status = 0;
    field.clear();
    location.clear();
  }
  // A parser paused at the end of the response has not failed.
  Protocol protocol() const {
    return parser.http_major == 1 && parser.http_minor == 0 ? Protocol::http1_0 : Protocol::http1_1;
  }
  bool failed() const {
    auto error = HTTP_PARSER_ERRNO(&parser);
    return error != HPE_OK && error != HPE_PAUSED;
  }
  bool reusable() {
    return message_done && !extra_bytes && !failed() && http_should_keep_alive(&parser) != 0;
  }
};

Response& response_of(http_parser* parser) {
  return *static_cast<Response*>(parser->data);
}

int on_header_field(http_parser* parser, const char* at, std::size_t length) {
  if (!is_redirect(parser->status_code)) return 0;
  Response& r = response_of(parser);
  if (r.reading_value) {
    r.reading_value = false;
    r.field.clear();
  }
  r.field.append(at, length);
  return 0;
}

int on_header_value(http_parser* parser, const char* at, std::size_t length) {
  if (!is_redirect(parser->status_code)) return 0;
  Response& r = response_of(parser);
  if (!r.reading_value) {
    r.reading_value = true;
    r.capture_location = equals_ignoring_case(r.field, "location") && trimmed(r.location).empty();
    if (r.capture_location) r.location.clear();
  }
  if (r.capture_location) r.location.append(at, length);
  return 0;
}

int on_headers_complete(http_parser* parser) {
  Response& r = response_of(parser);
  unsigned status = parser->status_code;
  if (status >= 100 && status < 200 && status != 101) {
    r.interim = true;
    return 0;
  }
  r.head_at = Clock::now();
  r.status = status;
  r.head_done = true;
  return 0;
}

int on_message_complete(http_parser* parser) {
  Response& r = response_of(parser);
  if (r.interim) {
    r.interim = false;
    return 0;
  }
  // Parsing stops here: whatever follows belongs to no request of ours, and must not be read as the
  // answer to this one.
  r.message_done = true;
  http_parser_pause(parser, 1);
  return 0;
}

const http_parser_settings parser_settings = [] {
  http_parser_settings s{};
  s.on_header_field = &on_header_field;
  s.on_header_value = &on_header_value;
  s.on_headers_complete = &on_headers_complete;
  s.on_message_complete = &on_message_complete;
  return s;
}();

// One virtual user: requests one after another on one kept-alive connection, each step started by
// the completion of the previous one. The handlers own the user through a shared pointer. `Stream` is
// a plain socket or a TLS stream over one.
template <class Stream>
class Http1User : public std::enable_shared_from_this<Http1User<Stream>> {
 public:
  Http1User(Run& run, asio::io_context& io, Tally& tally, std::function<void()> on_end,
            std::optional<Stream> opened)
      : run_(run),
        tally_(tally),
        executor_(io.get_executor()),
        stream_(std::move(opened)),
        deadline_timer_(io.get_executor()),
        pace_timer_(io.get_executor()),
        on_end_(std::move(on_end)) {}

  // The last handler holding the user has gone: after the last request, or when a handler threw (the
  // request in progress then stays unrecorded and the other users take the rest).
  ~Http1User() { on_end_(); }
  Http1User(const Http1User&) = delete;
  Http1User& operator=(const Http1User&) = delete;

  void next_request() {
    if (!run_.take(index_)) return finish();
    auto now = Clock::now();
    auto start = run_.start_of(index_, now);
    if (!start) return finish();
    start_ = *start;
    if (start_ <= now) return begin(now);
    // A scheduled request: wait for its time.
    pace_timer_.expires_at(start_);
    pace_timer_.async_wait(
        [self = this->shared_from_this()](const asio::error_code&) { self->begin(Clock::now()); });
  }

 private:
  // The request timeout runs from sending, not from a scheduled start that may lie in the past.
  void begin(Clock::time_point now) {
    deadline_ = now + run_.timeout();
    timed_out_ = false;
    retried_ = false;
    watch_deadline();
    send();
  }

  bool open() { return stream_ && lowest_socket(*stream_).is_open(); }

  void send() {
    reused_ = open();
    if (reused_) return write_request();
    auto opened = [self = this->shared_from_this()](const std::exception_ptr&, ErrorKind error) {
      self->on_open(error);
    };
    if constexpr (is_tls<Stream>) {
      asio::co_spawn(executor_, open_connection(run_, executor_, stream_, session_.get()), opened);
    } else {
      asio::co_spawn(executor_, open_connection(run_, executor_, stream_), opened);
    }
  }

  void on_open(ErrorKind error) {
    if (error != ErrorKind::none) return fail(error);
    if constexpr (is_tls<Stream>) {
      // The protocol was settled for the whole run; a server that changes its mind gets no request.
      if (negotiated_protocol(stream_->native_handle()) == "h2") {
        close();
        return fail(ErrorKind::tls_handshake);
      }
    }
    write_request();
  }

  void write_request() {
    const std::string& request = run_.target.request;
    // Most requests fit the socket buffer at once; only a partial write waits for the reactor.
    asio::error_code error;
    std::size_t written = stream_->write_some(asio::buffer(request), error);
    if (!error && written == request.size()) return read_head();
    if (error && error != asio::error::would_block) return connection_lost(false, classify_error(error));
    asio::async_write(*stream_, asio::buffer(request.data() + written, request.size() - written),
                      [self = this->shared_from_this()](const asio::error_code& e, std::size_t) {
                        if (e) return self->connection_lost(false, classify_error(e));
                        self->read_head();
                      });
  }

  void read_head() {
    response_.start();
    any_byte_ = false;
    // The TLS stream tries its first read from the executor's queue by itself.
    if constexpr (is_tls<Stream>) {
      read_more();
    } else {
      asio::post(executor_, [self = this->shared_from_this()] { self->read_queued(); });
    }
  }

  // Once the thread's other connections have had their turn the answer has mostly arrived: read at once,
  // and arm the reactor only when nothing has.
  void read_queued() {
    asio::error_code error;
    std::size_t length = stream_->read_some(asio::buffer(buffer_), error);
    if (error == asio::error::would_block) return read_more();
    on_bytes(error, length);
  }

  void read_more() {
    stream_->async_read_some(asio::buffer(buffer_), [self = this->shared_from_this()](
                                                        const asio::error_code& error, std::size_t length) {
      self->on_bytes(error, length);
    });
  }

  void on_bytes(const asio::error_code& error, std::size_t length) {
    if (!response_.head_done) {
      if (error) return connection_lost(any_byte_, classify_error(error));
      any_byte_ = true;
      parse(length);
      if (!response_.head_done) {
        if (response_.failed()) return connection_lost(true, ErrorKind::invalid_response);
        return read_more();
      }
      outcome_ = Outcome{.status = static_cast<std::uint16_t>(response_.status),
                         .error = ErrorKind::none,
                         .protocol = response_.protocol(),
                         .latency_us = executor::to_latency_us(response_.head_at - start_)};
    } else if (error) {
      // The end of the stream ends a body delimited by the close; over TLS, servers often close without
      // a closing alert.
      if (error == asio::error::eof || error == asio::ssl::error::stream_truncated) parse(0);
      return response_done();
    } else {
      parse(length);
    }
    // The rest of the body is read and dropped so that the connection can be reused.
    if (!response_.message_done && !response_.failed()) return read_more();
    response_done();
  }

  // Feeds received bytes (none: the end of the stream). Bytes left over after the end of the response
  // make the connection unusable.
  void parse(std::size_t length) {
    if (response_.message_done) {
      response_.extra_bytes = response_.extra_bytes || length > 0;
      return;
    }
    std::size_t used = http_parser_execute(&response_.parser, &parser_settings,
                                           length == 0 ? nullptr : buffer_.data(), length);
    if (response_.message_done && used < length) response_.extra_bytes = true;
  }

  // The connection failed before a complete head. A kept-alive connection that the server closed before
  // answering gets one more try on a fresh connection.
  void connection_lost(bool answered, ErrorKind error) {
    close();
    if (reused_ && !answered && !retried_ && !timed_out_) {
      retried_ = true;
      return send();
    }
    fail(error);
  }

  void response_done() {
    if (!response_.reusable()) close();
    std::string_view location =
        is_redirect(response_.status) ? trimmed(response_.location) : std::string_view{};
    if (location.empty()) return complete(outcome_);
    // libcurl follows the redirect; the latency goes on from this request's start.
    asio::co_spawn(executor_, follower_.follow(run_, std::string(location), response_.status, start_),
                   [self = this->shared_from_this()](const std::exception_ptr& failure, Outcome outcome) {
                     if (failure) return self->next_request();  // ended abnormally: no outcome
                     self->complete(outcome);
                   });
  }

  // The deadline closes the socket, so whatever error that caused is a timeout.
  void fail(ErrorKind error) { complete(failed_since(start_, timed_out_ ? ErrorKind::timeout : error)); }

  void complete(const Outcome& outcome) {
    tally_.record(outcome);
    next_request();
  }

  void finish() {
    finished_ = true;
    deadline_timer_.cancel();
    close();
  }

  void close() {
    if (!stream_) return;
    if constexpr (is_tls<Stream>) {
      // Kept for the next connection: a resumed handshake skips the certificate exchange.
      if (lowest_socket(*stream_).is_open()) {
        if (SavedSession session = resumable_session(stream_->native_handle())) session_ = std::move(session);
      }
    }
    asio::error_code ignored;
    lowest_socket(*stream_).close(ignored);
  }

  // The timer waits for the deadline it was armed with and is re-armed only when a later request has
  // moved the deadline meanwhile, so a run of quick requests costs no timer operations.
  void watch_deadline() {
    if (timer_armed_) return;
    timer_armed_ = true;
    deadline_timer_.expires_at(deadline_);
    deadline_timer_.async_wait([self = this->shared_from_this()](const asio::error_code& error) {
      self->timer_armed_ = false;
      if (error || self->finished_) return;
      if (Clock::now() < self->deadline_) return self->watch_deadline();
      self->timed_out_ = true;
      self->close();  // ends the pending connect, handshake, write or read
    });
  }

  Run& run_;
  Tally& tally_;
  Executor executor_;
  std::optional<Stream> stream_;
  SavedSession session_;  // TLS: the last connection's, resumed by the next
  Timer deadline_timer_;
  Timer pace_timer_;
  std::function<void()> on_end_;
  RedirectFollower follower_;

  std::uint64_t index_ = 0;
  Clock::time_point start_;
  Clock::time_point deadline_;
  bool timer_armed_ = false;
  bool timed_out_ = false;
  bool finished_ = false;
  bool reused_ = false;
  bool retried_ = false;
  bool any_byte_ = false;
  Response response_;
  Outcome outcome_;
  std::array<char, 8 * 1024> buffer_{};
};

}  // namespace

void start_raw_user(Run& run, asio::io_context& io, Tally& tally, std::function<void()> on_end) {
  auto user = std::make_shared<Http1User<Socket>>(run, io, tally, std::move(on_end), std::nullopt);
  asio::post(io, [user] { user->next_request(); });
}

void start_tls_user(Run& run, asio::io_context& io, Tally& tally, std::function<void()> on_end,
                    std::optional<TlsStream> opened) {
  auto user = std::make_shared<Http1User<TlsStream>>(run, io, tally, std::move(on_end), std::move(opened));
  asio::post(io, [user] { user->next_request(); });
}

}  // namespace velmora::load
