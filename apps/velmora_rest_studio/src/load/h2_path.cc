// The load engine's HTTP/2 path, taken when a TLS server settles on h2: one nghttp2 session per
// connection, shared by up to `streams` virtual users, each with one stream at a time. The session
// only encodes and decodes (nghttp2's memory interface); this file reads and writes its bytes with
// Asio and, like the HTTP/1.1 path, chains completion handlers instead of coroutines per request.
#include "load/connection.h"
#include "load/engine.h"
#include "load/transport.h"

#include <nghttp2/nghttp2.h>
#include <asio/basic_waitable_timer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora::load {

namespace {

nghttp2_nv header(std::string_view name, std::string_view value) {
  // NOLINTBEGIN(cppcoreguidelines-pro-type-const-cast): nghttp2 takes non-const pointers it never writes.
  return {const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(name.data())),
          const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(value.data())), name.size(),
          value.size(), NGHTTP2_NV_FLAG_NO_COPY_NAME | NGHTTP2_NV_FLAG_NO_COPY_VALUE};
  // NOLINTEND(cppcoreguidelines-pro-type-const-cast)
}

// One virtual user of the connection: the request it holds and what its stream has answered so far.
struct H2Slot : Slot {
  bool ended = false;          // its stream has closed; the outcome is to be settled
  bool sent_on_used = false;   // sent on a connection that had answered before
  std::int32_t stream_id = 0;  // on the current connection; 0 when not sent
  std::uint32_t close_code = 0;
  std::size_t body_sent = 0;  // bytes of the run's body sent on the current stream
  unsigned status = 0;        // of the head being read
  bool head_done = false;
  Outcome outcome;
  std::string location;
};

class H2Connection : public Transport<H2Connection, H2Slot> {
 public:
  explicit H2Connection(Unit unit)
      : Transport(unit),
        connection_(unit),
        slots_(std::make_unique<H2Slot[]>(unit.users)),
        slot_count_(unit.users) {
    const LoadTarget& target = run_.target();
    headers_ = {header(":method", run_.method()), header(":scheme", "https"),
                header(":authority", target.authority), header(":path", target.path)};
    for (const auto& [name, value] : target.fields) headers_.push_back(header(name, value));
    if (!target.content_length.empty()) headers_.push_back(header("content-length", target.content_length));
  }

  ~H2Connection() {
    if (session_ != nullptr) nghttp2_session_del(session_);
  }

  void start() {
    for (H2Slot& slot : slots()) next(slot);
    if (connection_.open()) return begin_session();
    settle();
  }

 private:
  friend class Transport<H2Connection, H2Slot>;

  // The lifecycle's calls (see Transport); settle() and expire() below are two more.
  std::span<H2Slot> slots() { return {slots_.get(), slot_count_}; }
  void next(H2Slot& slot) {
    if (take(slot, Clock::now())) watch_deadline();
  }
  void due() { settle(); }

  // Sends every request waiting for a stream, or opens a connection for them; ends the connection
  // when no user has anything left to do.
  void settle() {
    bool waiting = false, active = false;
    auto now = Clock::now();
    Clock::time_point next_due = Clock::time_point::max();
    for (H2Slot& slot : slots()) {
      active = active || slot.busy;
      if (!slot.busy || slot.following || slot.stream_id != 0) continue;
      if (slot.due > now) {
        next_due = std::min(next_due, slot.due);
        continue;
      }
      if (session_ == nullptr) {
        waiting = true;
      } else {
        submit(slot);
      }
    }
    if (!active && !connecting_) return finish();
    if (next_due != Clock::time_point::max()) pace(next_due);
    if (session_ != nullptr) return flush();
    if (waiting && !connecting_) connect();
  }

  void submit(H2Slot& slot) {
    slot.status = 0;
    slot.head_done = false;
    slot.ended = false;
    slot.location.clear();
    slot.sent_on_used = answered_on_connection_;
    slot.body_sent = 0;
    nghttp2_data_provider body{.source = {.ptr = &slot}, .read_callback = &read_body};
    bool bodiless = run_.target().body().empty();
    std::int32_t id = nghttp2_submit_request(session_, nullptr, headers_.data(), headers_.size(),
                                             bodiless ? nullptr : &body, &slot);
    if (id < 0) return fail_later(slot, ErrorKind::other);
    slot.stream_id = id;
  }

  // A failure found while settling: recorded from the loop, so that failures cannot nest.
  void fail_later(H2Slot& slot, ErrorKind error) {
    slot.following = true;
    asio::post(executor_, [self = shared_from_this(), &slot, error] {
      slot.following = false;
      self->fail(slot, error);
      self->settle();
    });
  }

  void connect() {
    connecting_ = true;
    connection_.connect(run_, executor_, true,
                        [self = shared_from_this()](ErrorKind error) { self->on_open(error); });
  }

  void on_open(ErrorKind error) {
    connecting_ = false;
    if (error == ErrorKind::none) return begin_session();
    for (H2Slot& slot : slots())
      if (slot.busy && !slot.following) fail(slot, error);
    settle();
  }

  void begin_session() {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &on_frame_recv);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &on_stream_close);
    nghttp2_session_client_new(&session_, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);
    nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
                                         {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 1 << 20}};
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
    answered_on_connection_ = false;
    read_more();
    settle();
  }

  static H2Slot* slot_of(nghttp2_session* session, std::int32_t stream_id) {
    return static_cast<H2Slot*>(nghttp2_session_get_stream_user_data(session, stream_id));
  }

  // The run's body, sent as far as the stream's flow-control window allows.
  static ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source* source, void* user) {
    std::string_view body = static_cast<H2Connection*>(user)->run_.target().body();
    H2Slot& slot = *static_cast<H2Slot*>(source->ptr);
    std::size_t n = std::min(length, body.size() - slot.body_sent);
    std::copy_n(body.data() + slot.body_sent, n, buffer);
    slot.body_sent += n;
    if (slot.body_sent == body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  static int on_header(nghttp2_session* session, const nghttp2_frame* frame, const std::uint8_t* name,
                       std::size_t name_length, const std::uint8_t* value, std::size_t value_length,
                       std::uint8_t, void*) {
    if (frame->hd.type != NGHTTP2_HEADERS) return 0;
    H2Slot* slot = slot_of(session, frame->hd.stream_id);
    if (slot == nullptr || slot->head_done) return 0;
    std::string_view n(reinterpret_cast<const char*>(name), name_length);
    std::string_view v(reinterpret_cast<const char*>(value), value_length);
    if (n == ":status") {
      unsigned status = 0;
      for (char c : v) status = status * 10 + static_cast<unsigned>(c - '0');
      slot->status = v.size() == 3 ? status : 0;
    } else if (n == "location" && is_redirect(slot->status) && slot->location.empty()) {
      slot->location.assign(v);
    }
    return 0;
  }

  static int on_frame_recv(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
    if (frame->hd.type != NGHTTP2_HEADERS) return 0;
    H2Slot* slot = slot_of(session, frame->hd.stream_id);
    if (slot == nullptr || slot->head_done) return 0;
    // A 1xx head is followed by the real one.
    if (slot->status >= 100 && slot->status < 200) return 0;
    slot->head_done = true;
    slot->outcome = Outcome{.status = static_cast<std::uint16_t>(slot->status),
                            .error = ErrorKind::none,
                            .protocol = Protocol::http2,
                            .latency_us = executor::to_latency_us(Clock::now() - slot->start)};
    static_cast<H2Connection*>(user)->answered_on_connection_ = true;
    return 0;
  }

  static int on_stream_close(nghttp2_session* session, std::int32_t stream_id, std::uint32_t code, void*) {
    H2Slot* slot = slot_of(session, stream_id);
    if (slot == nullptr) return 0;
    slot->ended = true;
    slot->close_code = code;
    return 0;
  }

  // After the session has taken received bytes: settles the streams that ended meanwhile.
  void settle_ended() {
    for (H2Slot& slot : slots()) {
      if (!slot.ended) continue;
      slot.ended = false;
      slot.stream_id = 0;
      if (slot.head_done && slot.close_code != NGHTTP2_NO_ERROR) {
        // Reset after its head (by the server, or by the client for a body its head's length denies):
        // the body did not arrive whole.
        fail(slot, ErrorKind::body_truncated);
      } else if (slot.head_done) {
        finish_answered(slot);
      } else if (slot.close_code == NGHTTP2_REFUSED_STREAM && !slot.retried && !run_.no_retry()) {
        slot.retried = true;  // the server did not process it: sent again, whatever the method
        tally_.resent();
      } else {
        fail(slot, ErrorKind::invalid_response);  // reset by the server without an answer
      }
    }
  }

  // A stream whose final head arrived: judged by that head, or a redirect handed to libcurl.
  void finish_answered(H2Slot& slot) { answered(slot, slot.outcome, slot.status, slot.location); }

  void read_more() {
    connection_.stream().async_read_some(
        asio::buffer(buffer_),
        [self = shared_from_this()](const asio::error_code& error, std::size_t length) {
          self->on_bytes(error, length);
        });
  }

  void on_bytes(const asio::error_code& error, std::size_t length) {
    if (session_ == nullptr) return;
    if (error) return connection_lost(classify_error(error));
    auto used =
        nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(buffer_.data()), length);
    if (used < 0) return connection_lost(ErrorKind::invalid_response);
    settle_ended();
    if (nghttp2_session_want_read(session_) == 0 && nghttp2_session_want_write(session_) == 0)
      return connection_lost(ErrorKind::connection_closed);
    read_more();
    settle();
  }

  // Everything the session has to send, in one write at a time.
  void flush() {
    if (writing_ || session_ == nullptr) return;
    outgoing_.clear();
    for (;;) {
      const std::uint8_t* data = nullptr;
      auto length = nghttp2_session_mem_send(session_, &data);
      if (length <= 0) break;
      outgoing_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    }
    if (outgoing_.empty()) return;
    writing_ = true;
    asio::async_write(connection_.stream(), asio::buffer(outgoing_),
                      [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                        self->writing_ = false;
                        if (self->session_ == nullptr) return;
                        if (error) return self->connection_lost(classify_error(error));
                        // A stream the client reset itself (a head nghttp2 refused) closed as its
                        // RST_STREAM went out: it ends now, not at its timeout.
                        self->settle_ended();
                        self->settle();
                      });
  }

  // The connection died: answered streams keep their outcome; a request sent on a connection that had
  // answered before, and not yet answered, is sent once more on a fresh one, as on the HTTP/1.1 path.
  void connection_lost(ErrorKind error) {
    nghttp2_session* session = session_;
    session_ = nullptr;
    nghttp2_session_del(session);
    connection_.close();
    for (H2Slot& slot : slots()) {
      if (!slot.busy || slot.following || slot.stream_id == 0) continue;
      slot.stream_id = 0;
      if (slot.head_done) {
        finish_answered(slot);
      } else if (slot.sent_on_used && !slot.retried && run_.resends()) {
        slot.retried = true;
        tally_.resent();
      } else {
        fail(slot, error);
      }
    }
    settle();
  }

  void finish() {
    stop_timers();
    if (session_ != nullptr) {
      nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
      nghttp2_session_del(session_);
      session_ = nullptr;
    }
    connection_.close();
  }

  // Requests past their deadline fail; their streams are cancelled. A connection still being opened
  // is abandoned.
  void expire(Clock::time_point now) {
    if (connecting_) {
      for (H2Slot& slot : slots())
        if (slot.busy && !slot.following && slot.deadline <= now) connection_.close();
    }
    for (H2Slot& slot : slots()) {
      if (!slot.busy || slot.following || slot.deadline > now || connecting_) continue;
      if (slot.stream_id != 0 && session_ != nullptr) {
        nghttp2_session_set_stream_user_data(session_, slot.stream_id, nullptr);
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, slot.stream_id, NGHTTP2_CANCEL);
      }
      slot.stream_id = 0;
      fail(slot, ErrorKind::timeout);
    }
    watch_deadline();
    settle();
  }

  Connection<TlsStream> connection_;
  std::unique_ptr<H2Slot[]> slots_;
  std::size_t slot_count_ = 0;
  std::vector<nghttp2_nv> headers_;
  nghttp2_session* session_ = nullptr;
  bool connecting_ = false;
  bool writing_ = false;
  bool answered_on_connection_ = false;
  std::string outgoing_;
  std::array<char, 16 * 1024> buffer_{};
};

}  // namespace

void start_h2(Unit unit) {
  launch<H2Connection>(std::move(unit));
}

}  // namespace velmora::load
