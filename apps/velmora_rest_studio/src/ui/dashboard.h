#pragma once
// The dashboard: a loopback HTTP/1.1 responder serving the page and the JSON API.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

namespace velmora::ui {

// The page, embedded at build time.
extern const std::string_view DASHBOARD_PAGE;

// The dashboard's listening socket on 127.0.0.1.
struct DashboardListener {
  asio::ip::tcp::acceptor acceptor;
  std::uint16_t port = 0;  // the bound port: the system's pick when 0 was asked for
};

// Binds 127.0.0.1:port and listens; done before anything is printed, so that the banner and the address
// line can name the bound port.
std::expected<DashboardListener, std::error_code> listen_on_loopback(std::uint16_t port);

// Builds the shared client, prints the address line and serves for ever. Returns only with an accept
// failure.
asio::awaitable<std::error_code> run_dashboard_server(DashboardListener listener);

}  // namespace velmora::ui
