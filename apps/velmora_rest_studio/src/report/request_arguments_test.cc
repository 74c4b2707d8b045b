/*
 * Checks how JSON arguments become a load run or a single request under the rules of each front
 * end. A table row holds the JSON text and the outcome expected from it; the test parses the text,
 * reads it under a rule set, flattens the result to one line and compares the two as text. The
 * helpers leave out optional members that were not set, so an exact match also proves that nothing
 * beyond the expected was read. One table covers load runs, one the thresholds and one single
 * requests.
 */
#include "report/request_arguments.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace velmora::report {
namespace {

// The quotes keep an empty text ('') apart from an absent one (-).
std::string optional_text(const std::optional<std::string>& value) {
  return value ? "'" + *value + "'" : "-";
}

// Names only what differs from a zero timeout and a verified certificate, so a row without these
// words asserts that both were left alone. A zero timeout that prints nothing hides no input,
// since the rows expect a "timeout_s" of 0 to be refused.
std::string transfer_text(const http::TransferSettings& transfer) {
  std::string out;
  if (transfer.total_timeout.count() != 0)
    out += fmt::format(" timeout={}ms", transfer.total_timeout.count());
  if (!transfer.verify) out += " insecure";
  return out;
}

// Headers appear in the order in which they are held, so the expected text pins their order as
// well as their names and values. Each starts with a space and can be appended to the line as it
// is.
std::string headers_text(const http::HeaderFields& headers) {
  std::string out;
  for (const auto& [name, value] : headers) out += fmt::format(" {}={}", name, value);
  return out;
}

// One line per outcome, so that a table can state it: the refusal (told or not), or what was read.
std::string outcome(const std::expected<load::LoadRequest, ArgumentRefusal>& read) {
  // The prefix puts the told flag into the compared text, so a right reason with the wrong flag
  // still fails. The parentheses matter: + binds tighter than ?:, and without them a told refusal
  // would lose its reason.
  if (!read) return (read.error().told ? "told: " : "refused: ") + read.error().reason;
  const load::LoadRequest& r = *read;
  // An absent count prints as - and stays apart from a count of 0. The reader is expected to leave
  // it absent, as its default is applied later.
  std::string out = fmt::format("{} '{}' users={} total={}", r.method, r.url, r.concurrency,
                                r.total_requests ? std::to_string(*r.total_requests) : "-");
  out += headers_text(r.headers);
  // Tested for presence, not for content: an empty body would still show as body=''.
  if (r.body) out += " body=" + optional_text(r.body);
  out += transfer_text(r.transfer);
  // The unit is written by hand after the bare count, so the count has to be in milliseconds: 0.25
  // seconds must come out as 250ms.
  if (r.duration) out += fmt::format(" duration={}ms", r.duration->count());
  if (r.rate) out += fmt::format(" rate={}", *r.rate);
  if (r.threads) out += fmt::format(" threads={}", *r.threads);
  if (r.no_retry) out += " no_retry";
  return out;
}

// The same line for a single request, without users and total. The type of the result picks the
// overload, so both tables are checked in the same way.
std::string outcome(const std::expected<RequestArguments, ArgumentRefusal>& read) {
  if (!read) return (read.error().told ? "told: " : "refused: ") + read.error().reason;
  std::string out = fmt::format("{} '{}'", read->method, read->url) + headers_text(read->headers);
  if (read->body) out += " body=" + optional_text(read->body);
  return out + transfer_text(read->transfer);
}

// The dashboard names the timeout in quotes, MCP bare.
const std::string dashboard_timeout_fault = R"(refused: "timeout_s" must be a number of seconds above 0)";
// Refused, not told: only a timeout past the longest is expected to carry the told flag.
const std::string timeout_fault = "refused: timeout_s must be a number of seconds above 0";
// One text serves both front ends, because this member is named without quotes under either rule
// set.
const std::string insecure_fault = "refused: insecure must be true or false";

// The arguments are a whole JSON document as text, which also serves as the message when the row
// fails.
struct Case {
  std::string arguments;
  std::string dashboard;  // the outcome under the dashboard's rules
  std::string mcp;        // under MCP's
};

// Every member, every refusal, and where the rules part.
TEST(RequestArguments, LoadRunsUnderEachFrontEndsRules) {
  // Both names for the users are present with different values, 2 and 3, so the outcome shows
  // which of them the rules made the reader take.
  const std::string_view full =
      R"("method":"POST","url":"u","virtual_users":2,"concurrency":3,"total_requests":4)";
  // Left without its closing brace, so that a row can append members and close it. A member given
  // again replaces the earlier one, as the parser keeps the last: with "total_requests":-1
  // appended, the 4 is gone and MCP reads no count at all.
  const std::string given = "{" + std::string(full);
  // One text for each way a duration can be wrong: another type, zero, negative, 0.0001 (a tenth
  // of a millisecond) or 8640001, one second more than 100 days of 86400 seconds.
  const std::string duration_fault =
      "told: duration_s must be a number of seconds above 0 (at most 100 days)";
  const std::string rate_fault = "told: rate must be a number of requests per second above 0";
  const std::string threads_fault = "told: threads must be a whole number of I/O threads above 0";
  // Some rows are less plain than they look. 18446744073709551615 is the largest 64-bit count and
  // must arrive exactly, which a detour through a double would spoil. A timeout of 0.0015 seconds
  // is 1.5 ms and becomes 2 ms. Among the headers the dashboard names "x-null" although "x-number"
  // is written first, because the parsed object keeps its names sorted; MCP drops both and sends
  // "x-text". The last rows hold two faults each and pin which one is named, so reordering the
  // reader's checks breaks them.
  const Case cases[] = {
      {given + "}", "POST 'u' users=2 total=4", "POST 'u' users=3 total=4"},
      {R"({"method":"GET","url":"u","virtual_users":0,"concurrency":0,"total_requests":18446744073709551615})",
       "GET 'u' users=0 total=18446744073709551615", "GET 'u' users=0 total=18446744073709551615"},
      // Left out: refused by the dashboard, the defaults for MCP (the count is applied by load_options).
      {"{}", R"(refused: missing "method")", "GET '' users=20 total=-"},
      {"null", R"(refused: missing "method")", "GET '' users=20 total=-"},
      {R"({"url":"u","virtual_users":1,"total_requests":1})", R"(refused: missing "method")",
       "GET 'u' users=20 total=1"},
      {R"({"method":"GET","virtual_users":1,"total_requests":1})", R"(refused: missing "url")",
       "GET '' users=20 total=1"},
      {R"({"method":"GET","url":"u","total_requests":1})", R"(refused: missing "virtual_users")",
       "GET 'u' users=20 total=1"},
      {R"({"method":"GET","url":"u","virtual_users":1})", R"(refused: missing "total_requests")",
       "GET 'u' users=20 total=-"},
      {R"({"method":null,"url":"u","virtual_users":1,"total_requests":1})", R"(refused: "method" is null)",
       "GET 'u' users=20 total=1"},
      {R"({"method":"GET","url":"u","virtual_users":1,"total_requests":null})",
       R"(refused: "total_requests" is null)", "GET 'u' users=20 total=-"},
      // Of another type: refused by the dashboard, left out for MCP.
      {R"({"method":7,"url":"u","virtual_users":1,"total_requests":1})", R"(refused: "method" is number)",
       "GET 'u' users=20 total=1"},
      {R"({"method":"GET","url":["u"],"virtual_users":1,"total_requests":1})", R"(refused: "url" is array)",
       "GET '' users=20 total=1"},
      {given + R"(,"virtual_users":8.0,"concurrency":8.0})", R"(refused: "virtual_users" is number)",
       "POST 'u' users=20 total=4"},
      {given + R"(,"virtual_users":"8","concurrency":"8"})", R"(refused: "virtual_users" is string)",
       "POST 'u' users=20 total=4"},
      {given + R"(,"virtual_users":-8,"concurrency":-8})", R"(refused: "virtual_users" is number)",
       "POST 'u' users=20 total=4"},
      {given + R"(,"total_requests":-1})", R"(refused: "total_requests" is number)",
       "POST 'u' users=3 total=-"},
      {given + R"(,"total_requests":200.0})", R"(refused: "total_requests" is number)",
       "POST 'u' users=3 total=-"},
      {given + R"(,"total_requests":true})", R"(refused: "total_requests" is boolean)",
       "POST 'u' users=3 total=-"},
      // A duration stands for the count when it is left out, but not for one of the wrong type.
      {R"({"method":"GET","url":"u","virtual_users":1,"duration_s":0.25})",
       "GET 'u' users=1 total=- duration=250ms", "GET 'u' users=20 total=- duration=250ms"},
      {R"({"method":"GET","url":"u","virtual_users":1,"total_requests":null,"duration_s":1.5,"rate":200})",
       "GET 'u' users=1 total=- duration=1500ms rate=200",
       "GET 'u' users=20 total=- duration=1500ms rate=200"},
      {given + R"(,"total_requests":"5","duration_s":2})", R"(refused: "total_requests" is string)",
       "POST 'u' users=3 total=- duration=2000ms"},
      {given + R"(,"duration_s":1,"rate":0.5})", "POST 'u' users=2 total=4 duration=1000ms rate=0.5",
       "POST 'u' users=3 total=4 duration=1000ms rate=0.5"},
      {given + R"(,"duration_s":null,"rate":null})", "POST 'u' users=2 total=4", "POST 'u' users=3 total=4"},
      {R"({"method":"GET","url":"u","virtual_users":1,"rate":5})", R"(refused: missing "total_requests")",
       "GET 'u' users=20 total=- rate=5"},
      // Headers and body.
      {given + R"(,"headers":{"X-A":"1","x-b":"2"},"body":"b"})",
       "POST 'u' users=2 total=4 X-A=1 x-b=2 body='b'", "POST 'u' users=3 total=4 X-A=1 x-b=2 body='b'"},
      {given + R"(,"headers":null,"body":null})", "POST 'u' users=2 total=4", "POST 'u' users=3 total=4"},
      {given + R"(,"headers":{"x-text":"yes","x-number":5,"x-null":null}})",
       R"(refused: header "x-null" is null)", "POST 'u' users=3 total=4 x-text=yes"},
      {given + R"(,"headers":["x-a: b"]})", R"(refused: "headers" is array)", "POST 'u' users=3 total=4"},
      {given + R"(,"headers":"x-a: b"})", R"(refused: "headers" is string)", "POST 'u' users=3 total=4"},
      {given + R"(,"body":5})", R"(refused: "body" is number)", "POST 'u' users=3 total=4"},
      {given + R"(,"body":{}})", R"(refused: "body" is object)", "POST 'u' users=3 total=4"},
      // Transfer: to the nearest millisecond; null only the dashboard takes as left out.
      {given + R"(,"timeout_s":2.5,"insecure":true})", "POST 'u' users=2 total=4 timeout=2500ms insecure",
       "POST 'u' users=3 total=4 timeout=2500ms insecure"},
      {given + R"(,"timeout_s":0.0015,"insecure":false})", "POST 'u' users=2 total=4 timeout=2ms",
       "POST 'u' users=3 total=4 timeout=2ms"},
      {given + R"(,"timeout_s":null})", "POST 'u' users=2 total=4", timeout_fault},
      {given + R"(,"insecure":null})", "POST 'u' users=2 total=4", insecure_fault},
      {given + R"(,"timeout_s":"5"})", dashboard_timeout_fault, timeout_fault},
      {given + R"(,"timeout_s":0})", dashboard_timeout_fault, timeout_fault},
      {given + R"(,"timeout_s":-1})", dashboard_timeout_fault, timeout_fault},
      // At most a day, refused (and told) past it before it becomes milliseconds.
      {given + R"(,"timeout_s":86400})", "POST 'u' users=2 total=4 timeout=86400000ms",
       "POST 'u' users=3 total=4 timeout=86400000ms"},
      {given + R"(,"timeout_s":86400.5})", R"(told: "timeout_s" must be at most 86400 seconds)",
       "told: timeout_s must be at most 86400 seconds"},
      {given + R"(,"timeout_s":1e300})", R"(told: "timeout_s" must be at most 86400 seconds)",
       "told: timeout_s must be at most 86400 seconds"},
      {given + R"(,"insecure":"true"})", insecure_fault, insecure_fault},
      {given + R"(,"insecure":1})", insecure_fault, insecure_fault},
      // Pacing faults are told under both rules.
      {given + R"(,"duration_s":"30s"})", duration_fault, duration_fault},
      {given + R"(,"duration_s":0})", duration_fault, duration_fault},
      {given + R"(,"duration_s":-2})", duration_fault, duration_fault},
      {given + R"(,"duration_s":0.0001})", duration_fault, duration_fault},
      {given + R"(,"duration_s":8640001})", duration_fault, duration_fault},
      {given + R"(,"duration_s":8640000})", "POST 'u' users=2 total=4 duration=8640000000ms",
       "POST 'u' users=3 total=4 duration=8640000000ms"},
      {given + R"(,"rate":"200"})", rate_fault, rate_fault},
      {given + R"(,"rate":0})", rate_fault, rate_fault},
      {given + R"(,"rate":-5})", rate_fault, rate_fault},
      {given + R"(,"threads":3})", "POST 'u' users=2 total=4 threads=3",
       "POST 'u' users=3 total=4 threads=3"},
      {given + R"(,"threads":null})", "POST 'u' users=2 total=4", "POST 'u' users=3 total=4"},
      {given + R"(,"no_retry":true})", "POST 'u' users=2 total=4 no_retry",
       "POST 'u' users=3 total=4 no_retry"},
      {given + R"(,"no_retry":false})", "POST 'u' users=2 total=4", "POST 'u' users=3 total=4"},
      {given + R"(,"no_retry":null})", "POST 'u' users=2 total=4", "POST 'u' users=3 total=4"},
      {given + R"(,"threads":0})", threads_fault, threads_fault},
      {given + R"(,"threads":1.5})", threads_fault, threads_fault},
      {given + R"(,"threads":"2"})", threads_fault, threads_fault},
      // Which fault is named when there are several.
      {given + R"(,"timeout_s":0,"duration_s":0})", duration_fault, timeout_fault},
      {given + R"(,"insecure":"no","rate":0})", rate_fault, insecure_fault},
      {R"({"method":7,"url":"u","virtual_users":1,"total_requests":1,"duration_s":0})",
       R"(refused: "method" is number)", duration_fault},
      {given + R"(,"body":5,"duration_s":0})", duration_fault, duration_fault},
      {given + R"(,"body":5,"timeout_s":0})", R"(refused: "body" is number)", timeout_fault},
      {given + R"(,"body":5,"timeout_s":1e300})", R"(refused: "body" is number)",
       "told: timeout_s must be at most 86400 seconds"},
  };
  // Expectations that fail do not stop the loop, so one run shows every row that differs.
  for (const Case& c : cases) {
    // Parsing throws on malformed text, so a mistyped row ends the test instead of passing as a
    // refusal.
    auto arguments = nlohmann::json::parse(c.arguments);
    // The arguments are added to the message because all rows share this line and could not be
    // told apart by it.
    EXPECT_EQ(outcome(read_load_arguments(arguments, dashboard_rules)), c.dashboard) << c.arguments;
    EXPECT_EQ(outcome(read_load_arguments(arguments, mcp_rules)), c.mcp) << c.arguments;
  }
}

// A threshold has one expected outcome per row, whatever the rules: even MCP, which skips other
// members of a wrong type, has to refuse a wrong list.
TEST(RequestArguments, ThresholdsUnderEachFrontEndsRules) {
  // Carries what each rule set needs for a run, so a refusal can come only from the thresholds. It
  // is left open like the text in the load run table; the closing brace is added when a row is
  // parsed.
  const std::string given =
      R"({"method":"GET","url":"u","virtual_users":1,"concurrency":1,"total_requests":1)";
  // Covers both a value that is not a list and a list with an element that is not a text. A text
  // that is no valid threshold gets a reason of its own, as in the row with 'avg<50', which lacks
  // a unit.
  const std::string listed = "told: thresholds must be a list of texts such as \"p95<200ms\"";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {R"(,"thresholds":null)", ""},
      {R"(,"thresholds":[])", ""},
      {R"(,"thresholds":["p95<200ms","errors<1%"])", "p95<200ms errors<1%"},
      {R"(,"thresholds":"p95<200ms")", listed},
      {R"(,"thresholds":["p95<200ms",null])", listed},
      {R"(,"thresholds":["avg<50"])",
       "told: invalid threshold 'avg<50': a latency limit needs a unit: us, ms or s (e.g. 200ms)"},
  };
  // The checked MCP rules are exercised here as well, next to the two sets that the other tables
  // use.
  for (const auto& [members, expected] : cases)
    for (const ArgumentRules* rules : {&dashboard_rules, &mcp_rules, &mcp_checked_rules}) {
      auto read = read_load_arguments(nlohmann::json::parse(given + members + "}"), *rules);
      // Either the refusal or the expressions joined by single spaces. A refusal always has its
      // prefix, so an empty text can only mean that the arguments were accepted without
      // thresholds, as for a missing member, null and an empty list.
      std::string seen;
      if (!read)
        seen = (read.error().told ? "told: " : "refused: ") + read.error().reason;
      else
        for (const auto& t : read->thresholds) seen += (seen.empty() ? "" : " ") + t.expression;
      EXPECT_EQ(seen, expected) << members << " " << rules->users_member;
    }
}

TEST(RequestArguments, OneRequestUnderEachFrontEndsRules) {
  // The space in 'GET X' is what makes it no token.
  const std::string bad_method =
      "invalid method 'GET X': a method is one token of letters, digits and !#$%&'*+-.^_`|~";
  // The method is expected back as it was written ('purge'), so reading does not change its case.
  // With both transfer members null, MCP names the timeout, which pins that it is checked before
  // "insecure". The rows with 'GET X' and a second fault show when the method is checked: the
  // dashboard names the other fault, MCP the method. The last row holds values that a load run
  // would refuse and must still be accepted.
  const Case cases[] = {
      {R"({"method":"PUT","url":"u","headers":{"A":"1"},"body":"{}","timeout_s":1,"insecure":true})",
       "PUT 'u' A=1 body='{}' timeout=1000ms insecure", "PUT 'u' A=1 body='{}' timeout=1000ms insecure"},
      {R"({"method":"GET","url":"u","headers":null,"body":null,"timeout_s":null,"insecure":null})", "GET 'u'",
       timeout_fault},
      {"{}", R"(refused: missing "method")", "GET ''"},
      {R"({"method":"GET"})", R"(refused: missing "url")", "GET ''"},
      {R"({"method":"GET","url":"u","headers":{"A":1}})", R"(refused: header "A" is number)", "GET 'u'"},
      {R"({"method":"GET","url":"u","body":5})", R"(refused: "body" is number)", "GET 'u'"},
      {R"({"method":"GET","url":"u","insecure":"yes"})", insecure_fault, insecure_fault},
      // Any token is a method; another is told, once every other member has been read (dashboard) or at
      // once (MCP).
      {R"({"method":"purge","url":"u"})", "purge 'u'", "purge 'u'"},
      {R"({"method":"GET X","url":"u"})", "told: " + bad_method, "told: " + bad_method},
      {R"({"method":"GET X","url":"u","timeout_s":0})", dashboard_timeout_fault, "told: " + bad_method},
      {R"({"method":"GET X","url":"u","timeout_s":1e300})",
       R"(told: "timeout_s" must be at most 86400 seconds)", "told: " + bad_method},
      {R"({"method":"GET X","url":"u","body":5})", R"(refused: "body" is number)", "told: " + bad_method},
      // Members of a load run are not looked at.
      {R"({"method":"GET","url":"u","virtual_users":"x","duration_s":0})", "GET 'u'", "GET 'u'"},
  };
  for (const Case& c : cases) {
    // Parsed once and read under both rule sets, so the two outcomes differ by the rules alone.
    auto arguments = nlohmann::json::parse(c.arguments);
    EXPECT_EQ(outcome(read_request_arguments(arguments, dashboard_rules)), c.dashboard) << c.arguments;
    EXPECT_EQ(outcome(read_request_arguments(arguments, mcp_rules)), c.mcp) << c.arguments;
  }
}

}  // namespace
}  // namespace velmora::report
