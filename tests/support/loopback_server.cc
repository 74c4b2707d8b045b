#include "support/loopback_server.h"
#include "support/loopback_internal.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

extern char** environ;

namespace velmora::testing {

using asio::experimental::as_tuple;
using asio::ip::tcp;

namespace {
std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}
}  // namespace

bool SeenRequest::has(std::string_view name) const {
  return std::ranges::any_of(headers, [&](const auto& h) { return h.first == name; });
}
std::string SeenRequest::value(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return {};
}

Reply reply(int status, std::string_view body,
            const std::vector<std::pair<std::string, std::string>>& headers, std::string_view reason) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  bool framed = false;
  for (const auto& [n, v] : headers) {
    out += n + ": " + v + "\r\n";
    std::string ln = lower(n);
    if (ln == "content-length" || ln == "transfer-encoding") framed = true;
  }
  if (!framed) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return Reply{out};
}

Reply ServerBooks::begin(const SeenRequest& request) {
  std::size_t now = ++in_flight;
  std::size_t prev = peak.load();
  while (now > prev && !peak.compare_exchange_weak(prev, now)) {
  }
  {
    std::lock_guard lock(mutex);
    seen.push_back(request);
  }
  return handler(request);
}

struct LoopbackServer::Impl {
  tcp::acceptor acceptor;
  ServerBooks books;
  std::optional<asio::ssl::context> tls;
  Impl(asio::io_context& io, ServerBooks b)
      : acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), books(b) {}
};

namespace {

tcp::socket& lowest(tcp::socket& socket) {
  return socket;
}
tcp::socket& lowest(TlsSocket& stream) {
  return stream.next_layer();
}

template <class Stream>
asio::awaitable<void> serve(Stream socket, ServerBooks& books) {
  asio::streambuf buffer;
  for (;;) {
    auto [ec, n] = co_await asio::async_read_until(socket, buffer, "\r\n\r\n", as_tuple(asio::use_awaitable));
    if (ec) co_return;
    std::string head(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + n - 4);
    buffer.consume(n);
    SeenRequest req;
    req.head = head;
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    auto sp1 = request_line.find(' ');
    auto sp2 = request_line.find(' ', sp1 + 1);
    req.method = request_line.substr(0, sp1);
    req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t content_length = 0;
    bool chunked = false;
    while (line_end != std::string::npos) {
      std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      std::string line =
          head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = lower(line.substr(0, colon));
      std::string value = trim(std::string_view(line).substr(colon + 1));
      if (name == "content-length") content_length = std::stoul(value);
      if (name == "transfer-encoding" && lower(value).find("chunked") != std::string::npos) chunked = true;
      req.headers.emplace_back(name, value);
    }
    if (chunked) {
      // Enough for tests: read chunks until the zero chunk.
      for (;;) {
        auto [e1, m] = co_await asio::async_read_until(socket, buffer, "\r\n", as_tuple(asio::use_awaitable));
        if (e1) co_return;
        std::string size_line(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + m - 2);
        buffer.consume(m);
        std::size_t size = std::stoul(size_line, nullptr, 16);
        std::size_t need = size + 2;
        if (buffer.size() < need) {
          auto [e2, k] = co_await asio::async_read(
              socket, buffer, asio::transfer_exactly(need - buffer.size()), as_tuple(asio::use_awaitable));
          if (e2) co_return;
        }
        req.body.append(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + size);
        buffer.consume(need);
        if (size == 0) break;
      }
    } else if (content_length > 0) {
      if (buffer.size() < content_length) {
        auto [e3, k] =
            co_await asio::async_read(socket, buffer, asio::transfer_exactly(content_length - buffer.size()),
                                      as_tuple(asio::use_awaitable));
        if (e3) co_return;
      }
      req.body.assign(asio::buffers_begin(buffer.data()),
                      asio::buffers_begin(buffer.data()) + content_length);
      buffer.consume(content_length);
    }
    Reply r = books.begin(req);
    if (r.delay.count() > 0) {
      asio::steady_timer timer(socket.get_executor(), r.delay);
      co_await timer.async_wait(as_tuple(asio::use_awaitable));
    }
    books.end();
    if (r.stall) {
      auto [written, ignored] =
          co_await asio::async_write(socket, asio::buffer(r.bytes), as_tuple(asio::use_awaitable));
      if (written) co_return;
    }
    if (r.hang || r.stall) {
      asio::steady_timer timer(socket.get_executor(), std::chrono::hours(1));
      co_await timer.async_wait(as_tuple(asio::use_awaitable));
      co_return;
    }
    auto [we, wn] = co_await asio::async_write(socket, asio::buffer(r.bytes), as_tuple(asio::use_awaitable));
    if (we || r.close) {
      asio::error_code ignored;
      lowest(socket).shutdown(tcp::socket::shutdown_both, ignored);
      co_return;
    }
  }
}

// After the handshake, the protocol ALPN settled on decides how the connection is served.
asio::awaitable<void> serve_tls(TlsSocket stream, ServerBooks& books) {
  auto [error] =
      co_await stream.async_handshake(asio::ssl::stream_base::server, as_tuple(asio::use_awaitable));
  if (error) co_return;
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(stream.native_handle(), &protocol, &length);
  if (std::string_view(reinterpret_cast<const char*>(protocol), protocol == nullptr ? 0 : length) == "h2") {
    co_await serve_h2(std::move(stream), books);
  } else {
    co_await serve(std::move(stream), books);
  }
}

}  // namespace

LoopbackServer::LoopbackServer(Handler handler, Wire wire) : handler_(std::move(handler)), wire_(wire) {
  impl_ = std::make_unique<Impl>(io_, ServerBooks{handler_, mutex_, seen_, in_flight_, peak_in_flight_});
  if (wire != Wire::plain && wire != Wire::h2c) impl_->tls.emplace(make_server_tls_context(wire));
  port_ = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(
      io_,
      [this]() -> asio::awaitable<void> {
        for (;;) {
          // Each connection on its own strand: the HTTP/2 side answers from more than one coroutine.
          auto [ec, socket] = co_await impl_->acceptor.async_accept(
              asio::any_io_executor(asio::make_strand(io_)), as_tuple(asio::use_awaitable));
          if (ec) co_return;
          ++connections_;
          auto executor = socket.get_executor();
          if (impl_->tls) {
            asio::co_spawn(executor, serve_tls(TlsSocket(std::move(socket), *impl_->tls), impl_->books),
                           asio::detached);
          } else if (wire_ == Wire::h2c) {
            asio::co_spawn(executor, serve_h2(std::move(socket), impl_->books), asio::detached);
          } else {
            asio::co_spawn(executor, serve(std::move(socket), impl_->books), asio::detached);
          }
        }
      },
      asio::detached);
  for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
}

LoopbackServer::~LoopbackServer() {
  io_.stop();
  for (auto& t : threads_) t.join();
}

std::string LoopbackServer::url(std::string_view path) const {
  bool plain = wire_ == Wire::plain || wire_ == Wire::h2c;
  return (plain ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port_) + std::string(path);
}

std::vector<SeenRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::uint16_t unused_port() {
  // Held until the process ends: a port released at once could be taken by a test running beside this one
  // before it is used. Bound without SO_REUSEADDR, so no other socket can bind it while it is held.
  static asio::io_context io;
  static std::mutex mutex;
  static std::vector<tcp::socket> held;
  tcp::socket socket(io, tcp::v4());
  socket.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::uint16_t port = socket.local_endpoint().port();
  std::lock_guard lock(mutex);
  held.push_back(std::move(socket));
  return port;
}

namespace {

// Lines naming an id: JSON-RPC answers, not notifications.
std::size_t answer_lines(std::string_view out) {
  std::size_t count = 0;
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string_view::npos; at = end + 1)
    if (out.substr(at, end - at).find("\"id\":") != std::string_view::npos) ++count;
  return count;
}

}  // namespace

pid_t spawn_program(const std::vector<std::string>& args, const posix_spawn_file_actions_t& actions,
                    const std::vector<std::string>& extra_env) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool overridden = std::ranges::any_of(extra_env, [&](const std::string& x) {
      return entry.substr(0, entry.find('=') + 1) == std::string_view(x).substr(0, x.find('=') + 1);
    });
    if (!overridden) env_strings.emplace_back(entry);
  }
  env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

ProcessResult run_program(const std::vector<std::string>& args, const std::string& stdin_text,
                          const std::vector<std::string>& extra_env, std::size_t hold_input_until_answers) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  pid_t pid = spawn_program(args, actions, extra_env);
  int rc = pid > 0 ? 0 : -1;
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessResult result;
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }
  // Feed stdin and drain both outputs without blocking on either.
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  fcntl(in_fd, F_SETFL, O_NONBLOCK);
  if (stdin_text.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                     {err_open ? err_pipe[0] : -1, POLLIN, 0},
                     {written < stdin_text.size() ? in_fd : -1, POLLOUT, 0}};
    if (poll(fds, 3, 120000) <= 0) break;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          (i == 0 ? out_open : err_open) = false;
        } else {
          (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
        }
      }
    }
    if (in_fd >= 0 && written < stdin_text.size() && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in_fd, stdin_text.data() + written, stdin_text.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0) written = stdin_text.size();
    }
    bool held = out_open && answer_lines(result.out) < hold_input_until_answers;
    if (in_fd >= 0 && written == stdin_text.size() && !held) {
      close(in_fd);
      in_fd = -1;
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace velmora::testing
