#pragma once
// One request and one load run given as a JSON object, as the dashboard's API and the MCP tools take them.
// Left out, a member takes the value on its right (where the rules give defaults):
//   "method"          text                                                  GET
//   "url"             text                                                  none
//   "headers"         object of name to text, sent with every request       none
//   "body"            text, sent with every request                         none
//   "timeout_s"       seconds above 0 (at most a day) one request may take  the client's own
//   "insecure"        boolean: skip TLS certificate verification            false
// and for a load run
//   users             whole number, under the name the rules give           default_concurrency
//   "total_requests"  whole number; with "duration_s" it may be left out    default_total_requests
//   "duration_s"      seconds above 0, at most 100 days: send this long     no duration
//   "rate"            requests per second above 0                           unpaced
//   "threads"         whole number above 0: I/O threads driving the users   half the usable CPUs
//   "thresholds"      list of texts such as "p95<200ms", judged on the report none
//   "no_retry"        boolean: never resend after a reused connection died  false
// A whole number is one written without sign, fraction or exponent (8.0, "8" and -1 are not). Without a
// count a duration alone bounds the run (load::load_options() applies the defaults).
#include <velmora/http/client.h>
#include <velmora/http/header_fields.h>
#include "load/load_request.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <iosfwd>
#include <optional>
#include <string>

namespace velmora::report {

// What the dashboard and MCP keep different, each with its own answers.
struct ArgumentRules {
  // The member holding the number of virtual users: "virtual_users" (dashboard), "concurrency" (MCP).
  const char* users_member;
  // Method, url, the users and the requests may be left out, taking their defaults (MCP); otherwise they
  // are required, the requests unless a duration is given (dashboard).
  bool defaults_for_missing;
  // A member of another type is taken as left out, and a header whose value is not a text is not sent
  // (MCP); otherwise either refuses the arguments (dashboard). The transfer and pacing members are
  // refused when wrong under both rules.
  bool skip_wrong_types;
  // "timeout_s" or "insecure" given as null is refused (MCP); otherwise it is taken as left out, as null
  // is for every other member (dashboard).
  bool refuse_null_transfer;
  // With both a transfer member and a pacing member wrong, the refusal names the transfer member (MCP)
  // or the pacing member (dashboard, which tells a pacing fault and answers others as invalid JSON).
  bool transfer_first;
  // The method of one request, which must be a token, is checked as soon as it is read (MCP) or once
  // every other member has been (dashboard).
  bool method_checked_first;
  // How a reason names "timeout_s": in quotes (dashboard) or bare (MCP).
  const char* timeout_name;
};

// The dashboard's /api/execute and /api/load take a body only as it should be.
inline constexpr ArgumentRules dashboard_rules{.users_member = "virtual_users",
                                               .defaults_for_missing = false,
                                               .skip_wrong_types = false,
                                               .refuse_null_transfer = false,
                                               .transfer_first = false,
                                               .method_checked_first = false,
                                               .timeout_name = "\"timeout_s\""};
// The MCP http_request and load_test tools take what they can.
inline constexpr ArgumentRules mcp_rules{.users_member = "concurrency",
                                         .defaults_for_missing = true,
                                         .skip_wrong_types = true,
                                         .refuse_null_transfer = true,
                                         .transfer_first = true,
                                         .method_checked_first = true,
                                         .timeout_name = "timeout_s"};
// The same tools for the clients that read their schemas (protocol 2025-03-26 on): MCP's names and
// defaults, but a member of another type is refused, since the schema said what it must be.
inline constexpr ArgumentRules mcp_checked_rules{.users_member = "concurrency",
                                                 .defaults_for_missing = true,
                                                 .skip_wrong_types = false,
                                                 .refuse_null_transfer = true,
                                                 .transfer_first = true,
                                                 .method_checked_first = true,
                                                 .timeout_name = "timeout_s"};

// Why the arguments were refused. `told` for the reasons the dashboard answers too (a method that is not
// a token, a timeout past the longest, the faults of "duration_s" and "rate"); MCP answers every reason.
struct ArgumentRefusal {
  std::string reason;
  bool told = false;
};
// The reason, for diagnostics.
std::ostream& operator<<(std::ostream& out, const ArgumentRefusal& refusal);

struct RequestArguments {
  std::string method = "GET";
  std::string url;
  http::HeaderFields headers;
  std::optional<std::string> body;
  http::TransferSettings transfer;
};

// The members of one request (method, url, headers, body, timeout_s, insecure); any token is a method,
// sent upper-cased. Other members are not looked at; arguments that are not an object have none of them.
std::expected<RequestArguments, ArgumentRefusal> read_request_arguments(const nlohmann::json& arguments,
                                                                        const ArgumentRules& rules);

// Every member above, for load::load_options() to turn into a run.
std::expected<load::LoadRequest, ArgumentRefusal> read_load_arguments(const nlohmann::json& arguments,
                                                                      const ArgumentRules& rules);

}  // namespace velmora::report
