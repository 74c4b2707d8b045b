#pragma once
// libcurl's multi interface driven by an Asio executor (multi_socket_action): many transfers on a
// few threads, no thread per request. Every call into the multi handle runs on one strand.
#include "velmora/http/client.h"

#include <curl/curl.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace velmora::http {

Client make_client(asio::any_io_executor executor, const ClientSettings& settings);

const ClientSettings& client_settings(const Client& client);

// Applies the client's settings (timeout, pool age, proxies taken from the environment at build time)
// to an easy handle that the caller then configures further for its own transfer.
void apply_client_settings(const Client& client, CURL* easy, const char* url);

// Runs a configured easy handle to its end. The handle's callbacks run on the client's strand.
// The handle stays the caller's; it may be reset and reused afterwards. With an interrupt flag, the
// transfer is taken off the multi handle once the flag is set and ends as CURLE_ABORTED_BY_CALLBACK.
asio::awaitable<CURLcode> perform(const Client& client, CURL* easy,
                                  const std::atomic<bool>* interrupt = nullptr);

}  // namespace velmora::http
