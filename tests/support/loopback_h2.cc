// The loopback server's HTTP/2 side (nghttp2's server session): each request's handler answer, written
// as an HTTP/1.1 message, is sent as the status, headers and body of an HTTP/2 response.
#include "support/loopback_internal.h"

#include <nghttp2/nghttp2.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <memory>
#include <optional>

namespace velmora::testing {

namespace {

using asio::experimental::as_tuple;

struct Response {
  std::string status;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names
  std::string body;
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The first final response among the answer's bytes (1xx heads are skipped); nothing when the bytes are
// no HTTP/1.1 response.
std::optional<Response> to_response(std::string_view bytes) {
  for (;;) {
    auto head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string_view::npos || !bytes.starts_with("HTTP/1.1 ") || bytes.size() < 12)
      return std::nullopt;
    Response r;
    r.status = std::string(bytes.substr(9, 3));
    if (!std::ranges::all_of(r.status, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::string_view head = bytes.substr(0, head_end);
    std::string_view rest = bytes.substr(head_end + 4);
    if (r.status[0] == '1') {
      bytes = rest;
      continue;
    }
    bool chunked = false;
    std::optional<std::size_t> length;
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
      std::size_t next = head.find("\r\n", at + 2);
      std::string_view line = head.substr(at + 2, next == std::string_view::npos ? head.npos : next - at - 2);
      at = next;
      auto colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      std::string name = lower(line.substr(0, colon));
      std::string value(trimmed(line.substr(colon + 1)));
      if (name == "transfer-encoding") {
        chunked = true;
        continue;
      }
      if (name == "connection" || name == "keep-alive") continue;
      if (name == "content-length") {
        if (value.empty() || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; }))
          return std::nullopt;
        length = std::stoul(value);
      }
      r.headers.emplace_back(name, value);
    }
    if (chunked) {
      while (true) {
        auto line_end = rest.find("\r\n");
        if (line_end == std::string_view::npos) break;
        std::size_t size = std::stoul(std::string(rest.substr(0, line_end)), nullptr, 16);
        if (size == 0) break;
        r.body.append(rest.substr(line_end + 2, size));
        rest = rest.substr(std::min(rest.size(), line_end + 2 + size + 2));
      }
    } else if (r.status != "204" && r.status != "304") {
      r.body = std::string(rest.substr(0, length.value_or(rest.size())));
    }
    return r;
  }
}

// Over TLS (h2 by ALPN) or over a plain connection (h2c with prior knowledge).
template <class Stream>
class H2Server : public std::enable_shared_from_this<H2Server<Stream>> {
 public:
  H2Server(Stream stream, ServerBooks& books) : stream_(std::move(stream)), books_(books) {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &on_header);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &on_data);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &on_frame);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &on_close);
    nghttp2_session_server_new(&session_, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);
    nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 256}};
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 1);
  }
  ~H2Server() { nghttp2_session_del(session_); }
  H2Server(const H2Server&) = delete;
  H2Server& operator=(const H2Server&) = delete;

  asio::awaitable<void> run() {
    auto self = this->shared_from_this();
    pump();
    std::array<char, 16384> buffer{};
    while (!closed_) {
      auto [error, n] = co_await stream_.async_read_some(asio::buffer(buffer), as_tuple(asio::use_awaitable));
      if (error ||
          nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(buffer.data()), n) < 0)
        break;
      pump();
    }
    close();
  }

 private:
  struct Exchange {
    SeenRequest request;
    std::string body;
    std::size_t sent = 0;
  };

  static H2Server& of(void* user) { return *static_cast<H2Server*>(user); }

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    if (frame->hd.type == NGHTTP2_HEADERS) of(user).exchanges_[frame->hd.stream_id];
    return 0;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                       std::size_t name_length, const std::uint8_t* value, std::size_t value_length,
                       std::uint8_t, void* user) {
    auto found = of(user).exchanges_.find(frame->hd.stream_id);
    if (found == of(user).exchanges_.end()) return 0;
    SeenRequest& r = found->second.request;
    std::string n(reinterpret_cast<const char*>(name), name_length);
    std::string v(reinterpret_cast<const char*>(value), value_length);
    if (n == ":method") {
      r.method = v;
    } else if (n == ":path") {
      r.target = v;
    } else if (n == ":authority") {
      r.headers.emplace_back("host", v);
    } else if (!n.starts_with(':')) {
      r.headers.emplace_back(n, v);
    }
    return 0;
  }

  static int on_data(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                     std::size_t length, void* user) {
    auto found = of(user).exchanges_.find(stream_id);
    if (found != of(user).exchanges_.end())
      found->second.request.body.append(reinterpret_cast<const char*>(data), length);
    return 0;
  }

  static int on_frame(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    bool request_ends = (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
                        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    if (request_ends) of(user).answer(frame->hd.stream_id);
    return 0;
  }

  static int on_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user) {
    of(user).exchanges_.erase(stream_id);
    return 0;
  }

  static ssize_t read_body(nghttp2_session*, std::int32_t stream_id, std::uint8_t* buffer, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source*, void* user) {
    auto found = of(user).exchanges_.find(stream_id);
    if (found == of(user).exchanges_.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    Exchange& e = found->second;
    std::size_t n = std::min(length, e.body.size() - e.sent);
    std::copy_n(e.body.data() + e.sent, n, buffer);
    e.sent += n;
    if (e.sent == e.body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  void answer(std::int32_t stream_id) {
    Reply reply = books_.begin(exchanges_[stream_id].request);
    // Answered from the loop, never from inside the session's own callbacks.
    asio::co_spawn(stream_.get_executor(), respond(this->shared_from_this(), stream_id, std::move(reply)),
                   asio::detached);
  }

  static asio::awaitable<void> respond(std::shared_ptr<H2Server> self, std::int32_t stream_id, Reply reply) {
    asio::steady_timer timer(self->stream_.get_executor(), reply.delay);
    co_await timer.async_wait(as_tuple(asio::use_awaitable));
    self->books_.end();
    if (reply.hang) {
      timer.expires_after(std::chrono::hours(1));
      co_await timer.async_wait(as_tuple(asio::use_awaitable));
      co_return;
    }
    auto found = self->exchanges_.find(stream_id);
    if (self->closed_ || found == self->exchanges_.end()) co_return;
    // No answer at all: the connection just drops, as a server that closed it meanwhile.
    if (reply.bytes.empty() && reply.close) {
      self->close();
      co_return;
    }
    std::optional<Response> response = to_response(reply.bytes);
    if (!response) {
      nghttp2_submit_rst_stream(self->session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_INTERNAL_ERROR);
    } else {
      std::vector<nghttp2_nv> headers;
      auto add = [&headers](const std::string& n, const std::string& v) {
        headers.push_back({reinterpret_cast<std::uint8_t*>(const_cast<char*>(n.data())),
                           reinterpret_cast<std::uint8_t*>(const_cast<char*>(v.data())), n.size(), v.size(),
                           NGHTTP2_NV_FLAG_NONE});
      };
      const std::string status_name = ":status";
      add(status_name, response->status);
      for (const auto& [n, v] : response->headers) add(n, v);
      found->second.body = std::move(response->body);
      nghttp2_data_provider provider{};
      provider.read_callback = &read_body;
      bool bodiless = found->second.body.empty();
      nghttp2_submit_response(self->session_, stream_id, headers.data(), headers.size(),
                              bodiless ? nullptr : &provider);
    }
    if (reply.close) {
      nghttp2_submit_goaway(self->session_, NGHTTP2_FLAG_NONE,
                            nghttp2_session_get_last_proc_stream_id(self->session_), NGHTTP2_NO_ERROR,
                            nullptr, 0);
      self->closing_ = true;
    }
    self->pump();
  }

  void pump() {
    if (writing_ || closed_) return;
    outgoing_.clear();
    for (;;) {
      const std::uint8_t* data = nullptr;
      auto n = nghttp2_session_mem_send(session_, &data);
      if (n <= 0) break;
      outgoing_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    }
    if (outgoing_.empty()) {
      if (closing_) close();
      return;
    }
    writing_ = true;
    asio::async_write(stream_, asio::buffer(outgoing_),
                      [self = this->shared_from_this()](const asio::error_code& error, std::size_t) {
                        self->writing_ = false;
                        if (error) return self->close();
                        self->pump();
                      });
  }

  void close() {
    closed_ = true;
    asio::error_code ignored;
    stream_.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  }

  Stream stream_;
  ServerBooks& books_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, Exchange> exchanges_;
  std::string outgoing_;
  bool writing_ = false;
  bool closing_ = false;
  bool closed_ = false;
};

}  // namespace

asio::awaitable<void> serve_h2(TlsSocket stream, ServerBooks& books) {
  auto server = std::make_shared<H2Server<TlsSocket>>(std::move(stream), books);
  co_await server->run();
}

asio::awaitable<void> serve_h2(asio::ip::tcp::socket socket, ServerBooks& books) {
  auto server = std::make_shared<H2Server<asio::ip::tcp::socket>>(std::move(socket), books);
  co_await server->run();
}

}  // namespace velmora::testing
