/*
 * Checks which JSON bodies the execute and load readers take, what values they yield and which
 * refusals carry a reason for the client. Accepted bodies are compared member by member. Refused
 * ones stand in tables that are looped over, mostly as endings appended to a valid beginning, so
 * that one fault is tested at a time.
 */
#include "ui/api_requests.h"

#include "executor/records.h"
#include "load/records.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::ui {
namespace {

// Gives that many arrays inside one another, "[[]]" for 2, to probe the parser's depth limit.
// Within the surrounding object, 120 makes 121 levels and is read, while 127 makes 128 and is
// refused.
std::string nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(DashboardApiRequests, ExecuteBodiesThatAreRead) {
  {
    // The member "timeout" is unknown, as the real one is "timeout_s", and is skipped. The method
    // keeps its lower case. A header named twice is no fault, unlike a member named twice: the
    // last value wins, so A is 3.
    auto call = read_execute_request(
        R"({"url":"http://h/x","timeout":5,"method":"post","headers":{"A":"1","B":"2","A":"3"},"body":"{}"})");
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->method, "post");
    EXPECT_EQ(call->url, "http://h/x");
    EXPECT_EQ(call->headers, (http::HeaderFields{{"A", "3"}, {"B", "2"}}));
    EXPECT_EQ(call->body, "{}");
  }
  {
    // Blank, tab, carriage return and line feed may surround the document. A null body reads as no
    // body, which is not the same as an empty one.
    auto call = read_execute_request(" \t\r\n{\"method\":\"GET\",\"url\":\"u\",\"body\":null} \n");
    ASSERT_TRUE(call) << call.error();
    EXPECT_TRUE(call->headers.empty());
    EXPECT_FALSE(call->body);
  }
  {
    // The null in third place stands for no headers, so the array form can give a body without
    // them.
    auto call = read_execute_request(R"(["PUT","u",null,"x"])");
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->method, "PUT");
    EXPECT_EQ(call->body, "x");
  }
  {
    // Unknown members are skipped whatever they hold, even twice; escapes name members as well.
    auto call = read_execute_request(
        R"({"x":[1,{"y":null}],"x":true,"\u006dethod":"GET","url":"\u00e9","headers":{},"deep":)" +
        nested(120) + "}");
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->method, "GET");
    EXPECT_EQ(call->url, "\u00e9");
  }
  {
    // Numbers beyond the double range are valid JSON; unknown members holding them are skipped.
    auto call = read_execute_request(R"({"x":1e400,"method":"GET","y":[-1e400],"url":"u"})");
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->url, "u");
  }
}

TEST(DashboardApiRequests, ExecuteBodiesThatAreRefused) {
  // Each body has a fault of syntax, encoding, depth, type or member count. The zero bytes are
  // appended to a std::string because a plain literal would be cut off at the first one; they show
  // that the reader looks at the whole length and does not stop at the terminator.
  const std::string refused[] = {
      "",
      "   ",
      "null",
      "\"GET\"",
      "not json",
      R"({"url":"u"})",
      R"({"method":"GET"})",
      R"({"method":"GET","url":"u","url":"v"})",
      R"({"method":"GET","method":"GET","url":"u"})",
      R"({"method":"GET","url":"u","body":null,"body":null})",
      R"({"method":7,"url":"u"})",
      R"({"method":"GET","url":null})",
      R"({"method":"GET","url":"u","headers":{"A":1}})",
      R"({"method":"GET","url":"u","headers":{"A":null}})",
      R"({"method":"GET","url":"u","headers":[]})",
      R"({"method":"GET","url":"u","headers":"A: 1"})",
      R"({"method":"GET","url":"u","body":{}})",
      R"({"method":"GET","url":"u","body":5})",
      R"({"method":"GET","url":"u"} x)",
      R"({"method":"GET","url":"u"}{})",
      R"({"method":"GET","url":"u",})",
      "{\"method\":\"GET\",\"url\":\"u\"}\f",            // form feed is no JSON white space
      "\xEF\xBB\xBF{\"method\":\"GET\",\"url\":\"u\"}",  // nor is a byte order mark
      "{\"method\":\"GET\",\"url\":\"\xff\"}",           // invalid UTF-8
      "{\"method\":\"GET\",\"url\":\"u\",\"x\":\"\xc0\xaf\"}",
      R"({"method":"GET","url":"u","x":"\ud800"})",
      R"({"method":"GET","url":"u","x":)" + nested(127) + "}",
      R"(["GET","u",null])",
      R"(["GET","u",null,null,null])",
      R"([null,"u",null,null])",
      R"(["GET","u",{"A":2},null])",
      std::string(R"({"method":"GET","url":"u"})") + '\0' + "xyz",
      std::string(R"({"method":"GET","url":"u"})") + '\0',
  };
  // The body is printed on failure, as the table has no names for its entries.
  for (const auto& body : refused) EXPECT_FALSE(read_execute_request(body)) << body;
}

TEST(DashboardApiRequests, LoadBodies) {
  {
    // The count is the largest 64-bit unsigned value, 2^64 - 1, and must arrive without passing
    // through a double, which would round it. Zero virtual users are read as they stand; this
    // reader does not refuse them.
    auto call = read_load_request(
        R"({"total_requests":18446744073709551615,"virtual_users":0,"url":"u","method":"GET"})");
    ASSERT_TRUE(call) << call.error().reason;
    EXPECT_EQ(call->concurrency, 0u);
    EXPECT_EQ(call->total_requests, 18446744073709551615u);
  }
  {
    // In the array form of a load, the third value is the virtual users and the fourth the request
    // count.
    auto call = read_load_request(R"(["POST","u",10,50])");
    ASSERT_TRUE(call) << call.error().reason;
    EXPECT_EQ(call->method, "POST");
    EXPECT_EQ(call->concurrency, 10u);
    EXPECT_EQ(call->total_requests, 50u);
  }
  // Left without its closing brace, so that each entry can add a member and close the object. The
  // first entry adds nothing and lacks both a count and a duration.
  const std::string base = R"({"method":"GET","url":"u","virtual_users":10)";
  // Counts must be written as plain integers: 50.0, 1e3 and 5E0 are refused although their values
  // are whole, and so is -0. 18446744073709551616 is one more than the largest value accepted
  // above.
  const std::string refused[] = {
      base + "}",
      base + R"(,"total_requests":50.0})",
      base + R"(,"total_requests":-1})",
      base + R"(,"total_requests":-0})",
      base + R"(,"total_requests":null})",
      base + R"(,"total_requests":"50"})",
      base + R"(,"total_requests":1e3})",
      base + R"(,"total_requests":5E0})",
      base + R"(,"total_requests":18446744073709551616})",
      base + R"(,"total_requests":true})",
      base + R"(,"total_requests":1e400})",
      base + R"(,"total_requests":50})" + '\0',
      base + R"(,"total_requests":50,"virtual_users":10})",
      base + R"(,"total_requests":50} [])",
      R"(["GET","u",10])",
      R"(["GET","u",10,null])",
      R"(["GET","u",10,50,null])",
      R"({"method":"GET","virtual_users":1,"total_requests":1})",
  };
  for (const auto& body : refused) EXPECT_FALSE(read_load_request(body)) << body;
}

TEST(DashboardApiRequests, OptionalTransferMembers) {
  auto load = read_load_request(R"({"method":"POST","url":"u","virtual_users":1,"total_requests":2,)"
                                R"("headers":{"X-A":"1"},"body":"b","timeout_s":2.5,"insecure":true})");
  ASSERT_TRUE(load) << load.error().reason;
  EXPECT_EQ(load->headers, (http::HeaderFields{{"X-A", "1"}}));
  EXPECT_EQ(load->body, "b");
  // Seconds may have a fraction and are kept as milliseconds, so 2.5 becomes 2500.
  EXPECT_EQ(load->transfer.total_timeout, std::chrono::milliseconds(2500));
  // "insecure" is stored the other way round: true switches verification off, and leaving it out
  // keeps it on, as the execute body below shows.
  EXPECT_FALSE(load->transfer.verify);
  auto execute = read_execute_request(R"({"method":"GET","url":"u","timeout_s":1})");
  ASSERT_TRUE(execute) << execute.error();
  EXPECT_EQ(execute->transfer.total_timeout, std::chrono::milliseconds(1000));
  EXPECT_TRUE(execute->transfer.verify);

  // Both beginnings end in a comma, so the same faulty endings can be tried on the load and the
  // execute reader.
  const std::string load_base = R"({"method":"GET","url":"u","virtual_users":1,"total_requests":1,)";
  const std::string execute_base = R"({"method":"GET","url":"u",)";
  const std::string refused_members[] = {
      R"("timeout_s":"5"})",   R"("timeout_s":0})", R"("timeout_s":-1})",
      R"("insecure":"true"})", R"("insecure":1})",
  };
  for (const auto& member : refused_members) {
    EXPECT_FALSE(read_load_request(load_base + member)) << member;
    EXPECT_FALSE(read_execute_request(execute_base + member)) << member;
  }
  // The longest timeout is taken; a longer one is refused before it becomes milliseconds.
  auto longest = read_execute_request(execute_base + R"("timeout_s":86400})");
  ASSERT_TRUE(longest) << longest.error();
  // 86400 seconds are exactly 24 hours, so the limit itself is still allowed.
  EXPECT_EQ(longest->transfer.total_timeout, std::chrono::hours(24));
  // One value is half a second over the limit; the other is so large that converting it to a count
  // of milliseconds would overflow.
  for (const std::string too_long : {R"("timeout_s":86400.5})", R"("timeout_s":1e300})"}) {
    EXPECT_EQ(read_load_request(load_base + too_long).error().reason,
              "\"timeout_s\" must be at most 86400 seconds");
    EXPECT_EQ(read_execute_request(execute_base + too_long).error().reason,
              "\"timeout_s\" must be at most 86400 seconds");
  }
  EXPECT_FALSE(read_load_request(load_base + R"("headers":{"a":1}})"));
  EXPECT_FALSE(read_load_request(load_base + R"("body":5})"));
}

TEST(DashboardApiRequests, PacingAndProgressMembers) {
  const std::string base = R"({"method":"GET","url":"u","virtual_users":2,)";
  {
    // A count, a duration and a rate may be given together; none of them rules out another.
    auto call =
        read_load_request(base + R"("total_requests":5,"duration_s":1.5,"rate":200,"progress":true})");
    ASSERT_TRUE(call) << call.error().reason;
    EXPECT_EQ(call->total_requests, 5u);
    EXPECT_EQ(call->duration, std::chrono::milliseconds(1500));
    EXPECT_EQ(call->rate, 200.0);
    EXPECT_TRUE(call->progress);
  }
  {
    // Without a count, a duration alone bounds the run; null members are not asked for.
    for (const std::string rest : {R"("duration_s":0.25})", R"("total_requests":null,"duration_s":0.25})"}) {
      auto call = read_load_request(base + rest);
      ASSERT_TRUE(call) << call.error().reason;
      EXPECT_FALSE(call->total_requests.has_value());
      EXPECT_EQ(call->duration, std::chrono::milliseconds(250));
    }
    // With a count present, null for the other members leaves duration and rate unset and progress
    // false.
    auto call =
        read_load_request(base + R"("total_requests":3,"duration_s":null,"rate":null,"progress":null})");
    ASSERT_TRUE(call) << call.error().reason;
    EXPECT_FALSE(call->duration);
    EXPECT_FALSE(call->rate);
    EXPECT_FALSE(call->progress);
  }
  // Faults of these members are told; a count still missing without a duration is not.
  const std::pair<std::string, std::string> refused[] = {
      {R"("total_requests":1,"duration_s":"30s"})",
       "duration_s must be a number of seconds above 0 (at most 100 days)"},
      {R"("total_requests":1,"duration_s":0})",
       "duration_s must be a number of seconds above 0 (at most 100 days)"},
      {R"("total_requests":1,"duration_s":-2})",
       "duration_s must be a number of seconds above 0 (at most 100 days)"},
      {R"("total_requests":1,"duration_s":0.0001})",
       "duration_s must be a number of seconds above 0 (at most 100 days)"},
      {R"("total_requests":1,"duration_s":8640001})",
       "duration_s must be a number of seconds above 0 (at most 100 days)"},
      {R"("total_requests":1,"duration_s":1e400})",
       "duration_s must be a number of seconds above 0 (at most 100 days)"},
      {R"("total_requests":1,"rate":"200"})", "rate must be a number of requests per second above 0"},
      {R"("total_requests":1,"rate":0})", "rate must be a number of requests per second above 0"},
      {R"("total_requests":1,"rate":-5})", "rate must be a number of requests per second above 0"},
      {R"("total_requests":1,"progress":1})", "progress must be true or false"},
      {R"("total_requests":1,"progress":"yes"})", "progress must be true or false"},
      {R"("rate":5})", ""},
      {R"("total_requests":null,"rate":5})", ""},
  };
  // The limit of 100 days is 8640000 seconds, so 8640001 is just over it. 0.0001 is above 0 but
  // only a tenth of a millisecond, too short for a duration kept in whole milliseconds.
  for (const auto& [rest, told] : refused) {
    auto call = read_load_request(base + rest);
    ASSERT_FALSE(call) << rest;
    // An empty text in the table marks a refusal whose reason is not told to the client; its
    // wording is then left unchecked.
    EXPECT_EQ(call.error().told, !told.empty()) << rest;
    if (!told.empty()) {
      EXPECT_EQ(call.error().reason, told) << rest;
    }
  }
}

}  // namespace
}  // namespace velmora::ui
