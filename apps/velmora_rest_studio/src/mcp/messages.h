#pragma once
// One JSON-RPC message in: what to answer at once, which tool call to run, which call to cancel.
#include <velmora/http/client.h>
#include "mcp/answer_writer.h"
#include "mcp/protocol_versions.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <optional>
#include <string_view>

namespace velmora::mcp {

// What the process has settled with its client: the version of the last "initialize", the first version
// before any.
struct Session {
  std::string version{first_version};
  bool initialized = false;
  bool stateless_seen = false;  // a request named the stateless version in its _meta
};

// A tools/call to run, with what its answer needs.
struct PendingCall {
  nlohmann::json id;
  nlohmann::json params;
  Era era;
};

struct Dispatched {
  std::optional<nlohmann::json>
      answer;                       // to send now ({"id","jsonrpc","result"} or {"error","id","jsonrpc"})
  std::optional<PendingCall> call;  // to run, answered when it ends
  std::optional<nlohmann::json> cancel;  // the id of a call to stop unanswered (notifications/cancelled)
};

// Notifications, a client's responses and a tools/call without an id get nothing. A request that names
// its version in _meta (2026-07-28) is served by that version; any other by the session's, except that a
// malformed line in a process whose client speaks the stateless version is refused as that version does.
Dispatched dispatch(const nlohmann::json& message, Session& session);

// Runs the call and answers it. `interrupt` stops it early (see CallContext).
nlohmann::json call_answer(const PendingCall& call, const http::Client& client, const Notify& notify,
                           std::atomic<bool>* interrupt);

// The parse error (-32700, id null) answering a line that is not one JSON document; `why` says what it
// is instead.
nlohmann::json parse_error_answer(std::string_view why);

// The parse error answering a line too long to read.
nlohmann::json overlong_line_answer();

// The invalid request error (-32600, id null) answering an empty batch.
nlohmann::json empty_batch_answer();

}  // namespace velmora::mcp
