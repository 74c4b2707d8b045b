#pragma once
// The load engine's transports, one per way of speaking: HTTP/1.1 on a plain connection, HTTP/1.1 over
// TLS, HTTP/2 over TLS, and libcurl. Each runs units of virtual users (one connection, or one libcurl
// user), all started by start_unit. What every transport does alike lives once in Transport: taking the
// run's requests, waiting for a rate's schedule, one deadline timer, recording outcomes, handing redirects
// to libcurl, and reporting the unit's end. A transport adds only how it sends, as the derived class of
// Transport (static polymorphism: nothing per request goes through a virtual call).
#include "load/engine.h"
#include "load/tls_stream.h"

#include <asio/basic_waitable_timer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::load {

using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Executor>;

// How a run's users speak, settled once the target is prepared.
enum class Wire { http1, tls_http1, h2, libcurl };

// One unit of virtual users to start.
struct Unit {
  Run& run;
  std::size_t thread = 0;  // the I/O thread running `io`: its tally, its libcurl client
  asio::io_context& io;
  std::uint64_t users = 1;          // HTTP/2: sharing one connection; one otherwise
  std::function<void()> on_end;     // runs on `io` once, after the last of them
  std::optional<TlsStream> opened;  // TLS: a connection the unit starts with
};

// The one factory: starts `unit` on its thread, speaking `wire`.
void start_unit(Wire wire, Unit unit);

// Each transport's own file makes it (see start_unit).
void start_http1(Unit unit);
void start_tls_http1(Unit unit);
void start_h2(Unit unit);
void start_curl(Unit unit);

// Makes a transport, which holds itself through its handlers from then on, and starts it on its thread.
template <class T>
void launch(Unit unit) {
  asio::io_context& io = unit.io;
  auto transport = std::make_shared<T>(std::move(unit));
  asio::post(io, [transport] { transport->start(); });
}

inline bool is_redirect(unsigned status) {
  return status >= 300 && status < 400;
}

// What one virtual user holds: the request it has taken from the run, if any.
struct Slot {
  bool busy = false;           // holds a request
  bool following = false;      // a redirect being followed by libcurl
  bool retried = false;        // already sent again once after a dead connection
  Clock::time_point start;     // latency counts from here: now, or the scheduled start with a rate
  Clock::time_point due;       // not sent before (a rate's schedule)
  Clock::time_point deadline;  // the timeout runs from sending, not from a scheduled start in the past
  RedirectFollower follower;
};

// The lifecycle every transport shares. `Derived` gives, for what it uses of it:
//   start()         once, on the unit's thread;
//   slots()         its users' slots (of type S), which the deadline timer watches;
//   next(slot)      the slot's request was recorded or dropped: the user goes on;
//   due()           a request waiting for the schedule is due;
//   settle()        a redirect's outcome was recorded outside the transport's own handlers;
//   expire(now)     the deadline timer fired: requests past their deadline fail.
// Handlers hold the unit through a shared pointer; once the last lets go (after the last request, or when
// a handler threw: the request in progress then stays unrecorded and the other units take the rest), the
// unit's end is reported.
template <class Derived, class S = Slot>
class Transport : public std::enable_shared_from_this<Derived> {
 public:
  ~Transport() { on_end_(); }
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

 protected:
  explicit Transport(Unit& unit)
      : run_(unit.run),
        tally_(unit.run.tally(unit.thread)),
        executor_(unit.io.get_executor()),
        deadline_timer_(executor_),
        pace_timer_(executor_),
        on_end_(std::move(unit.on_end)) {}

  Derived& derived() { return static_cast<Derived&>(*this); }

  // Gives the slot the run's next request, if one is left.
  bool take(S& slot, Clock::time_point now) {
    std::optional<Clock::time_point> start = run_.take(now);
    slot.busy = start.has_value();
    if (!slot.busy) return false;
    slot.start = *start;
    slot.due = *start;
    slot.deadline = std::max(now, *start) + run_.timeout();
    slot.retried = false;
    return true;
  }

  void complete(S& slot, const Outcome& outcome) {
    tally_.record(outcome);
    derived().next(slot);
  }
  void fail(S& slot, ErrorKind error) { complete(slot, failed_since(slot.start, error)); }

  // A final answer: recorded, or a redirect that libcurl follows from `location` (relative to the run's
  // URL), the latency still counting from the slot's start.
  void answered(S& slot, const Outcome& outcome, unsigned status, std::string_view location) {
    if (!is_redirect(status) || location.empty()) return complete(slot, outcome);
    slot.following = true;
    asio::co_spawn(
        executor_, slot.follower.follow(run_, std::string(location), status, slot.start),
        [self = this->shared_from_this(), &slot](const std::exception_ptr& failure, Outcome followed) {
          slot.following = false;
          if (failure) {
            self->next(slot);  // ended abnormally: no outcome
          } else {
            self->complete(slot, followed);
          }
          self->settle();
        });
  }

  // Wakes the transport when the earliest scheduled request is due.
  void pace(Clock::time_point due) {
    if (pace_armed_ && pace_at_ <= due) return;
    pace_armed_ = true;
    pace_at_ = due;
    pace_timer_.expires_at(due);  // a wait armed for later ends as cancelled
    pace_timer_.async_wait([self = this->shared_from_this()](const asio::error_code& error) {
      if (error || self->finished_) return;
      self->pace_armed_ = false;
      self->due();
    });
  }

  // One timer for the unit, armed for the earliest deadline among its users. It waits for the deadline
  // it was armed with and is armed again only once it has fired, so a run of quick requests costs no timer
  // operations.
  void watch_deadline() {
    if (timer_armed_ || finished_) return;
    Clock::time_point earliest = Clock::time_point::max();
    for (S& slot : derived().slots())
      if (slot.busy && !slot.following && slot.deadline < earliest) earliest = slot.deadline;
    if (earliest == Clock::time_point::max()) return;
    timer_armed_ = true;
    deadline_timer_.expires_at(earliest);
    deadline_timer_.async_wait([self = this->shared_from_this()](const asio::error_code& error) {
      self->timer_armed_ = false;
      if (error || self->finished_) return;
      self->expire(Clock::now());
    });
  }

  // No more requests: the timers stop.
  void stop_timers() {
    finished_ = true;
    deadline_timer_.cancel();
    pace_timer_.cancel();
  }

  Run& run_;
  Tally& tally_;
  Executor executor_;
  Timer deadline_timer_;
  Timer pace_timer_;
  Clock::time_point pace_at_;
  bool pace_armed_ = false;
  bool timer_armed_ = false;
  bool finished_ = false;

 private:
  std::function<void()> on_end_;
};

}  // namespace velmora::load
