#pragma once
// The shared HTTP client and one measured request. The records they deal in are in records.h.
#include "executor/records.h"

#include <velmora/http/client.h>
#include <velmora/http/header_fields.h>

#include <array>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace velmora::executor {

// The methods most requests use, which shell completion offers; any other token goes out as typed too.
inline constexpr std::array<std::string_view, 7> request_methods{"GET",   "POST", "PUT",    "DELETE",
                                                                 "PATCH", "HEAD", "OPTIONS"};

// One client per mode: 30 s total timeout, 90 s pool idle timeout, pooled keep-alive connections,
// at most 10 redirects, HTTP/2 via ALPN, the system trust store, proxies from the environment.
HttpClient build_http_client();

// The phrase of the status table, or "Status" for codes it lacks.
std::string_view status_text(std::uint16_t status);

asio::awaitable<std::expected<ExecutionResult, RequestFailure>> execute_request(
    const HttpClient& client, std::string_view method, std::string_view url,
    const http::HeaderFields& headers, std::optional<std::string_view> body, http::TransferSettings settings);

}  // namespace velmora::executor
