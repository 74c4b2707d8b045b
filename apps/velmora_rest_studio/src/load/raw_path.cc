// The load engine's raw path for http:// and https:// targets spoken in HTTP/1.1: each virtual user
// keeps one keep-alive connection (plain, or TLS by OpenSSL), writes the prepared request, stops the clock
// when http-parser completes the response head, then drains the body so that the connection can carry the
// next request.
//
// Written as a chain of completion handlers rather than coroutines: at 100k+ requests per second the
// coroutine frame of every awaited operation costs more than the rest of the client together.
#include "load/connection.h"
#include "load/engine.h"
#include "load/transport.h"

#include <http_parser.h>
#include <asio/basic_stream_socket.hpp>
#include <asio/post.hpp>
#include <asio/ssl/error.hpp>
#include <asio/write.hpp>

#include <array>
#include <span>
#include <string_view>

namespace velmora::load {

namespace {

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

// The response being read: what http-parser has reported so far.
struct Response {
  http_parser parser{};
  bool to_head = false;  // answers HEAD: the final head has no body, whatever its Content-Length says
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
  return r.to_head ? 1 : 0;  // 1: no body follows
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
// the completion of the previous one. `Stream` is a plain socket or a TLS stream over one.
template <class Stream>
class Http1User : public Transport<Http1User<Stream>> {
  using Base = Transport<Http1User<Stream>>;
  using Base::executor_;
  using Base::run_;

 public:
  explicit Http1User(Unit unit) : Base(unit), connection_(unit) {
    response_.to_head = run_.method() == "HEAD";
  }

  void start() { next_request(); }

 private:
  friend Base;

  // The lifecycle's calls (see Transport).
  std::span<Slot> slots() { return {&slot_, 1}; }
  void next(Slot&) { next_request(); }
  void due() { begin(); }
  void settle() {}  // every request goes out as soon as it is taken
  void expire(Clock::time_point now) {
    if (now < slot_.deadline) return this->watch_deadline();
    timed_out_ = true;
    connection_.close();  // ends the pending connect, handshake, write or read
  }

  void next_request() {
    auto now = Clock::now();
    if (!this->take(slot_, now)) return finish();
    this->watch_deadline();
    // A scheduled request waits for its time.
    if (slot_.due > now) return this->pace(slot_.due);
    begin();
  }

  void begin() {
    timed_out_ = false;
    send();
  }

  void send() {
    reused_ = connection_.open();
    if (reused_) return write_request();
    connection_.connect(run_, executor_, false,
                        [self = this->shared_from_this()](ErrorKind error) { self->on_open(error); });
  }

  void on_open(ErrorKind error) {
    if (error != ErrorKind::none) return fail(error);
    write_request();
  }

  Stream& stream() { return connection_.stream(); }

  void write_request() {
    const std::string& request = run_.target().request;
    // Most requests fit the socket buffer at once; only a partial write waits for the reactor.
    asio::error_code error;
    std::size_t written = stream().write_some(asio::buffer(request), error);
    if (!error && written == request.size()) return read_head();
    if (error && error != asio::error::would_block) return connection_lost(false, classify_error(error));
    asio::async_write(stream(), asio::buffer(request.data() + written, request.size() - written),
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
    std::size_t length = stream().read_some(asio::buffer(buffer_), error);
    if (error == asio::error::would_block) return read_more();
    on_bytes(error, length);
  }

  void read_more() {
    stream().async_read_some(asio::buffer(buffer_), [self = this->shared_from_this()](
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
                         .latency_us = executor::to_latency_us(response_.head_at - slot_.start)};
    } else if (error) {
      // The end of the stream ends a body delimited by the close; over TLS, servers often close without
      // a closing alert.
      bool ended = error == asio::error::eof || error == asio::ssl::error::stream_truncated;
      if (ended) parse(0);
      if (!response_.message_done)
        return body_lost(ended ? ErrorKind::body_truncated : classify_error(error));
      return response_done();
    } else {
      parse(length);
    }
    // The rest of the body is read and dropped so that the connection can be reused.
    if (!response_.message_done && !response_.failed()) return read_more();
    if (!response_.message_done) return body_lost(framing_error());
    response_done();
  }

  // A response whose head came but whose body did not arrive whole is no answer: the request fails.
  void body_lost(ErrorKind error) {
    connection_.close();
    fail(error);
  }

  ErrorKind framing_error() const {
    if (HTTP_PARSER_ERRNO(&response_.parser) == HPE_INVALID_EOF_STATE) return ErrorKind::body_truncated;
    return (response_.parser.flags & F_CHUNKED) != 0 ? ErrorKind::invalid_chunk : ErrorKind::invalid_response;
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
  // answering gets one more try on a fresh connection, when the method may be repeated (see Run::resends).
  void connection_lost(bool answered, ErrorKind error) {
    connection_.close();
    if (reused_ && !answered && !slot_.retried && !timed_out_ && run_.resends()) {
      slot_.retried = true;
      this->tally_.resent();
      return send();
    }
    fail(error);
  }

  void response_done() {
    if (!response_.reusable()) connection_.close();
    std::string_view location =
        is_redirect(response_.status) ? trimmed(response_.location) : std::string_view{};
    this->answered(slot_, outcome_, response_.status, location);
  }

  // The deadline closes the socket, so whatever error that caused is a timeout.
  void fail(ErrorKind error) { Base::fail(slot_, timed_out_ ? ErrorKind::timeout : error); }

  void finish() {
    this->stop_timers();
    connection_.close();
  }

  Connection<Stream> connection_;
  Slot slot_;
  bool timed_out_ = false;
  bool reused_ = false;
  bool any_byte_ = false;
  Response response_;
  Outcome outcome_;
  std::array<char, 8 * 1024> buffer_{};
};

}  // namespace

void start_http1(Unit unit) {
  launch<Http1User<Socket>>(std::move(unit));
}

void start_tls_http1(Unit unit) {
  launch<Http1User<TlsStream>>(std::move(unit));
}

}  // namespace velmora::load
