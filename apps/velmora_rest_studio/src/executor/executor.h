#pragma once
// The shared HTTP client and one measured request. The records they deal in are in records.h.
#include "executor/records.h"

#include <velmora/http/client.h>
#include <velmora/http/header_fields.h>

#include <array>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace velmora::executor {

// The methods most requests use, which shell completion offers; any other token goes out as typed too.
inline constexpr std::array<std::string_view, 7> request_methods{"GET",   "POST", "PUT",    "DELETE",
                                                                 "PATCH", "HEAD", "OPTIONS"};

// One client per mode: default_timeout in total, 90 s pool idle timeout, pooled keep-alive connections,
// at most 10 redirects, HTTP/2 via ALPN, the system trust store, proxies from the environment.
HttpClient build_http_client();

// The phrase of the status table, or "Status" for codes it lacks.
std::string_view status_text(std::uint16_t status);

// A body sent from a file as it is read, so that it is never held whole: the open descriptor (the
// caller's), where the body starts in it and how many bytes it has.
struct FileBody {
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Takes the final response's body piece by piece as it arrives, in place of the record holding it (its
// response_body stays empty and body_bytes counts what was taken). Returning false stops the transfer,
// which then fails as a body error.
using BodySink = std::function<bool(std::string_view bytes)>;

// Where a request's body comes from and where the response's goes, when not from and to memory, and
// where the exchange is recorded, when asked.
struct RequestStreams {
  const FileBody* upload = nullptr;      // sent instead of `body`
  std::span<const http::FormPart> form;  // when not empty, sent as multipart/form-data instead of `body`
  BodySink sink;                         // empty: the body is kept in the record
  ExchangeRecord* exchange = nullptr;    // filled as the transfer goes, whether or not it succeeds
};

// Puts a body's bytes into the record: as text in response_body (invalid UTF-8 replaced), and as received
// in raw_body when the two differ.
void keep_body(ExecutionResult& result, std::string bytes);

// The method is sent as typed, upper-cased (any token; anything else fails unsent).
asio::awaitable<std::expected<ExecutionResult, RequestFailure>> execute_request(
    const HttpClient& client, std::string_view method, std::string_view url,
    const http::HeaderFields& headers, std::optional<std::string_view> body, http::TransferSettings settings,
    RequestStreams streams = {});

}  // namespace velmora::executor
