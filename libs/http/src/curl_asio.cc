#include "velmora/http/curl_asio.h"

#include "proxy_env.h"

#include <asio/bind_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

namespace velmora::http {

namespace {

// The awaiting coroutine's handler, type-erased so that the transfer can carry it through libcurl.
struct Completion {
  virtual ~Completion() = default;
  virtual void complete(CURLcode code) = 0;
};

template <typename Handler>
struct CompletionFor final : Completion {
  explicit CompletionFor(Handler&& h) : handler(std::move(h)) {}
  void complete(CURLcode code) override {
    auto executor = asio::get_associated_executor(handler);
    asio::post(executor, [h = std::move(handler), code]() mutable { std::move(h)(code); });
  }
  Handler handler;
};

struct WatchedSocket {
  explicit WatchedSocket(asio::strand<asio::any_io_executor>& strand, curl_socket_t fd, bool opened_here)
      : descriptor(strand, fd), kept(opened_here) {}
  asio::posix::stream_descriptor descriptor;
  // Opened through our callback, so its close is reported too: it then stays registered with the
  // reactor between transfers, and a kept-alive connection costs no registration per request.
  bool kept = false;
  int wanted = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
  bool read_armed = false;
  bool write_armed = false;
  bool removed = false;
};

std::once_flag global_init;

}  // namespace

class CurlMulti : public std::enable_shared_from_this<CurlMulti> {
 public:
  CurlMulti(asio::any_io_executor executor, const ClientSettings& settings)
      : strand_(asio::make_strand(executor)),
        timer_(strand_),
        settings_(settings),
        proxies_(proxy_from_environment()) {
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_ALL); });
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    if (settings.max_idle_connections > 0)
      curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, settings.max_idle_connections);
  }

  ~CurlMulti() {
    curl_multi_cleanup(multi_);  // closes the cached connections, through on_close
    for (auto& [fd, socket] : sockets_) forget(*socket);
  }

  const ClientSettings& settings() const { return settings_; }

  void apply(CURL* easy, const char* url) const {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlMulti::on_open);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, const_cast<CurlMulti*>(this));
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlMulti::on_close);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, const_cast<CurlMulti*>(this));
    if (settings_.total_timeout.count() > 0)
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.total_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(settings_.idle_timeout.count()));
    // Set explicitly so that upper-case HTTP_PROXY counts too and nothing is looked up per transfer.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy_for(proxies_, url != nullptr ? url : "").c_str());
    // Even when empty: unset, libcurl reads no_proxy from the environment again for every transfer.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, proxies_.no_proxy.c_str());
  }

  void start(CURL* easy, std::unique_ptr<Completion> completion, const std::atomic<bool>* interrupt) {
    asio::post(strand_,
               [self = shared_from_this(), easy, completion = std::move(completion), interrupt]() mutable {
                 curl_easy_setopt(easy, CURLOPT_PRIVATE, completion.get());
                 if (CURLMcode rc = curl_multi_add_handle(self->multi_, easy); rc != CURLM_OK) {
                   completion->complete(CURLE_FAILED_INIT);
                   return;
                 }
                 completion.release();  // owned by the transfer until it completes
                 std::uint64_t serial = ++self->serial_;
                 self->running_[easy] = serial;
                 if (interrupt != nullptr) self->watch(easy, serial, interrupt);
               });
  }

 private:
  static int on_socket(CURL*, curl_socket_t fd, int what, void* userp, void*) {
    auto* self = static_cast<CurlMulti*>(userp);
    if (what == CURL_POLL_REMOVE) {
      auto it = self->sockets_.find(fd);
      if (it == self->sockets_.end()) return 0;
      if (it->second->kept) {
        // Back in libcurl's cache: no waits stay pending on it, so an idle client leaves its context.
        it->second->wanted = 0;
        asio::error_code ignored;
        it->second->descriptor.cancel(ignored);
      } else {
        forget(*it->second);
        self->sockets_.erase(it);
      }
      return 0;
    }
    auto& socket = self->sockets_[fd];
    if (!socket) socket = std::make_shared<WatchedSocket>(self->strand_, fd, false);
    socket->wanted = what;
    self->arm(fd, socket);
    return 0;
  }

  static curl_socket_t on_open(void* clientp, curlsocktype, curl_sockaddr* address) {
    auto* self = static_cast<CurlMulti*>(clientp);
    curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
    if (fd == CURL_SOCKET_BAD) return fd;
    // A watch left under this number belonged to a descriptor closed elsewhere.
    if (auto it = self->sockets_.find(fd); it != self->sockets_.end()) {
      forget(*it->second);
      self->sockets_.erase(it);
    }
    self->sockets_.emplace(fd, std::make_shared<WatchedSocket>(self->strand_, fd, true));
    return fd;
  }

  static int on_close(void* clientp, curl_socket_t fd) {
    auto* self = static_cast<CurlMulti*>(clientp);
    if (auto it = self->sockets_.find(fd); it != self->sockets_.end()) {
      forget(*it->second);
      self->sockets_.erase(it);
    }
    return ::close(fd);
  }

  static int on_timer(CURLM*, long timeout_ms, void* userp) {
    auto* self = static_cast<CurlMulti*>(userp);
    if (timeout_ms < 0) {
      self->timer_.cancel();
      return 0;
    }
    self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer_.async_wait([weak = self->weak_from_this()](const asio::error_code& ec) {
      if (ec) return;
      if (auto me = weak.lock()) me->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  // libcurl owns the file descriptor: stop watching it without closing it.
  static void forget(WatchedSocket& socket) {
    socket.removed = true;
    asio::error_code ignored;
    socket.descriptor.cancel(ignored);
    socket.descriptor.release();
  }

  void arm(curl_socket_t fd, const std::shared_ptr<WatchedSocket>& socket) {
    if ((socket->wanted & CURL_POLL_IN) && !socket->read_armed) {
      socket->read_armed = true;
      socket->descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                                    [self = shared_from_this(), fd, socket](const asio::error_code& ec) {
                                      socket->read_armed = false;
                                      self->on_ready(fd, socket, ec, CURL_CSELECT_IN, CURL_POLL_IN);
                                    });
    }
    if ((socket->wanted & CURL_POLL_OUT) && !socket->write_armed) {
      socket->write_armed = true;
      socket->descriptor.async_wait(asio::posix::descriptor_base::wait_write,
                                    [self = shared_from_this(), fd, socket](const asio::error_code& ec) {
                                      socket->write_armed = false;
                                      self->on_ready(fd, socket, ec, CURL_CSELECT_OUT, CURL_POLL_OUT);
                                    });
    }
  }

  // A wait cancelled when its socket went back to the cache may end after the next transfer wanted the
  // socket again (arm saw it still armed): it then waits anew.
  void on_ready(curl_socket_t fd, const std::shared_ptr<WatchedSocket>& socket, const asio::error_code& ec,
                int event, int wanted_bit) {
    if (socket->removed) return;
    if (ec != asio::error::operation_aborted && (socket->wanted & wanted_bit) != 0)
      act(fd, ec ? CURL_CSELECT_ERR : event);
    if (!socket->removed) arm(fd, socket);
  }

  // The handle may be reused for a later transfer once this one ends: the serial tells them apart, and
  // the flag is read only while its own transfer still runs.
  void watch(CURL* easy, std::uint64_t serial, const std::atomic<bool>* interrupt) {
    auto timer = std::make_shared<asio::steady_timer>(strand_, std::chrono::milliseconds(50));
    timer->async_wait([self = shared_from_this(), timer, easy, serial, interrupt](std::error_code) {
      auto it = self->running_.find(easy);
      if (it == self->running_.end() || it->second != serial) return;
      if (!interrupt->load()) {
        self->watch(easy, serial, interrupt);
        return;
      }
      self->finish(easy, CURLE_ABORTED_BY_CALLBACK);
    });
  }

  void finish(CURL* easy, CURLcode result) {
    Completion* completion = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &completion);
    curl_multi_remove_handle(multi_, easy);
    running_.erase(easy);
    std::unique_ptr<Completion> owned(completion);
    if (owned) owned->complete(result);
  }

  void act(curl_socket_t fd, int events) {
    int running = 0;
    curl_multi_socket_action(multi_, fd, events, &running);
    while (true) {
      int queued = 0;
      CURLMsg* message = curl_multi_info_read(multi_, &queued);
      if (message == nullptr) break;
      if (message->msg != CURLMSG_DONE) continue;
      finish(message->easy_handle, message->data.result);
    }
  }

  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;
  ClientSettings settings_;
  ProxyConfig proxies_;
  CURLM* multi_ = nullptr;
  std::unordered_map<curl_socket_t, std::shared_ptr<WatchedSocket>> sockets_;
  std::unordered_map<CURL*, std::uint64_t> running_;  // transfers under way, by their serial
  std::uint64_t serial_ = 0;
};

Client make_client(asio::any_io_executor executor, const ClientSettings& settings) {
  return std::make_shared<CurlMulti>(std::move(executor), settings);
}

const ClientSettings& client_settings(const Client& client) {
  return client->settings();
}

void apply_client_settings(const Client& client, CURL* easy, const char* url) {
  client->apply(easy, url);
}

asio::awaitable<CURLcode> perform(const Client& client, CURL* easy, const std::atomic<bool>* interrupt) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(CURLcode)>(
      [client, easy, interrupt](auto handler) {
        client->start(easy, std::make_unique<CompletionFor<decltype(handler)>>(std::move(handler)),
                      interrupt);
      },
      asio::use_awaitable);
}

}  // namespace velmora::http
