#pragma once
// The dashboard: a loopback HTTP/1.1 responder serving the page and the JSON API.
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include <asio/awaitable.hpp>

namespace velmora::ui {

// The page, embedded at build time.
extern const std::string_view DASHBOARD_PAGE;

// Builds the shared client, binds 127.0.0.1:port, prints the address line and serves for ever.
// Returns only with the bind or accept failure.
asio::awaitable<std::error_code> run_dashboard_server(std::uint16_t port);

}  // namespace velmora::ui
