// The options that say what a request sends and how (headers, bodies, trust, timeout, --fail), run
// through the program against servers on loopback that record what they receive.
#include "main/program_test.h"
#include "support/tls_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

namespace velmora::cli {
namespace {

std::string temp_file(const std::string& name, const std::string& bytes) {
  auto path = std::filesystem::temp_directory_path() / ("velmora-" + std::to_string(getpid()) + "-" + name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

std::string binary_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

TEST(SendingOptions, HeadersAndBodiesReachTheServer) {
  LoopbackServer server([](const SeenRequest&) { return reply(200, "ok"); });
  const std::string two_mb = binary_bytes(2 * 1024 * 1024);
  const std::string file = temp_file("body.bin", two_mb);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string stdin_text;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // expected, lower-case names
  };
  const Case cases[] = {
      {"case folding and the later duplicate",
       {"-H", "X-Token: one", "-H", "x-token:  two ", "-H", "Accept: text/plain"},
       "",
       "",
       {{"x-token", "two"}, {"accept", "text/plain"}}},
      {"-d", {"-m", "post", "-d", "{\"a\":1}"}, "", "{\"a\":1}", {}},
      {"--data-file", {"-m", "post", "--data-file", file}, "", two_mb, {}},
      {"--data-file -", {"-m", "put", "--data-file", "-"}, "from stdin\n", "from stdin\n", {}},
  };
  for (const auto& mode : {"request", "load"}) {
    for (const auto& c : cases) {
      std::vector<std::string> args{VELMORA_BINARY, mode};
      args.insert(args.end(), c.args.begin(), c.args.end());
      if (std::string(mode) == "load") args.insert(args.end(), {"-c", "1", "-n", "2"});
      args.push_back(server.url("/r"));
      std::size_t before = server.requests().size();
      auto run = run_program(args, c.stdin_text);
      ASSERT_EQ(run.exit_code, 0) << mode << " " << c.name << ": " << run.err;
      auto seen = server.requests();
      ASSERT_EQ(seen.size() - before, std::string(mode) == "load" ? 2u : 1u) << mode << " " << c.name;
      for (std::size_t i = before; i < seen.size(); ++i) {
        // The load mode sends PUT as GET, as specified; bodies go with either.
        EXPECT_TRUE(seen[i].body == c.body)
            << mode << " " << c.name << ": " << seen[i].body.size() << " bytes";
        for (const auto& [name, value] : c.headers) {
          EXPECT_EQ(seen[i].value(name), value) << mode << " " << c.name;
          EXPECT_EQ(std::ranges::count_if(seen[i].headers, [&](const auto& h) { return h.first == name; }), 1)
              << mode << " " << c.name << " " << name;
        }
      }
    }
  }
  std::filesystem::remove(file);
}

TEST(SendingOptions, CommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const Case cases[] = {
      {{"request", "-H", "Bad Name: x", "http://127.0.0.1:1/"},
       "error: invalid value 'Bad Name: x' for '--header <HEADER>': invalid header name 'Bad Name'"},
      {{"load", "-H", "NoColon", "http://127.0.0.1:1/"},
       "error: invalid value 'NoColon' for '--header <HEADER>': a header is written \"Name: value\""},
      {{"request", "--timeout", "soon", "http://127.0.0.1:1/"},
       "error: invalid value 'soon' for '--timeout <SECONDS>': invalid number of seconds"},
      {{"load", "--timeout", "0", "http://127.0.0.1:1/"},
       "error: invalid value '0' for '--timeout <SECONDS>': the timeout must be more than 0 seconds"},
      {{"request", "--timeout", "1e300", "http://127.0.0.1:1/"},
       "error: invalid value '1e300' for '--timeout <SECONDS>': the timeout must be at most 86400 seconds"},
      {{"load", "--timeout=86400.001", "http://127.0.0.1:1/"},
       "error: invalid value '86400.001' for '--timeout <SECONDS>': the timeout must be at most 86400 "
       "seconds"},
      {{"run", "--timeout", "1e300", "c.json"},
       "error: invalid value '1e300' for '--timeout <SECONDS>': the timeout must be at most 86400 seconds"},
      {{"request", "-d", "x", "--data-file", "f", "http://127.0.0.1:1/"},
       "error: the argument '--data-file <PATH>' cannot be used with '--data <DATA>'"},
      {{"load", "--data-file", "/nonexistent/velmora", "http://127.0.0.1:1/"},
       "error: cannot read the body from '/nonexistent/velmora': No such file or directory (os error 2)"},
      {{"request", "-j", "{}", "-d", "x", "http://127.0.0.1:1/"},
       "error: the argument '--json-data <JSON>' cannot be used with '--data <DATA>'"},
      {{"request", "-F", "a=1", "--data-file", "f", "http://127.0.0.1:1/"},
       "error: the argument '--form <NAME=VALUE>' cannot be used with '--data-file <PATH>'"},
      {{"request", "--form-string", "a=1", "-j", "{}", "http://127.0.0.1:1/"},
       "error: the argument '--form-string <NAME=VALUE>' cannot be used with '--json-data <JSON>'"},
      {{"request", "--data-urlencode", "a", "-F", "b=1", "http://127.0.0.1:1/"},
       "error: the argument '--data-urlencode <DATA>' cannot be used with '--form <NAME=VALUE>'"},
      {{"request", "-F", "novalue", "http://127.0.0.1:1/"},
       "error: invalid value 'novalue' for '--form <NAME=VALUE>': a form field is written NAME=VALUE, "
       "NAME=@FILE or NAME=<FILE"},
      {{"request", "-F", "f=@", "http://127.0.0.1:1/"},
       "error: invalid value 'f=@' for '--form <NAME=VALUE>': the file name after '@' is empty"},
      {{"request", "-F", "f=@x;size=3", "http://127.0.0.1:1/"},
       "error: invalid value 'f=@x;size=3' for '--form <NAME=VALUE>': unknown form field option 'size=3' "
       "(type=… and filename=… are known)"},
      {{"request", "-F", "f=@/nonexistent/velmora", "http://127.0.0.1:1/"},
       "error: cannot read the body from '/nonexistent/velmora': No such file or directory (os error 2)"},
      {{"request", "-F", "f=</nonexistent/velmora", "http://127.0.0.1:1/"},
       "error: cannot read the body from '/nonexistent/velmora': No such file or directory (os error 2)"},
      {{"request", "--data-urlencode", "a@/nonexistent/velmora", "http://127.0.0.1:1/"},
       "error: cannot read the body from '/nonexistent/velmora': No such file or directory (os error 2)"},
      {{"request", "--resolve", "api.test:443", "http://127.0.0.1:1/"},
       "error: invalid value 'api.test:443' for '--resolve <HOST:PORT:ADDRESS>': an entry is written "
       "HOST:PORT:ADDRESS, such as example.com:443:127.0.0.1"},
      {{"request", "--resolve", "api.test:0:127.0.0.1", "http://127.0.0.1:1/"},
       "error: invalid value 'api.test:0:127.0.0.1' for '--resolve <HOST:PORT:ADDRESS>': an entry is written "
       "HOST:PORT:ADDRESS, such as example.com:443:127.0.0.1"},
      {{"request", "--max-redirs", "0", "http://127.0.0.1:1/"},
       "error: invalid value '0' for '--max-redirs <N>': at least 1 (--no-location follows none)"},
      {{"request", "--connect-timeout", "0", "http://127.0.0.1:1/"},
       "error: invalid value '0' for '--connect-timeout <SECONDS>': the timeout must be more than 0 seconds"},
      {{"request", "--no-location", "--max-redirs", "3", "http://127.0.0.1:1/"},
       "error: the argument '--no-location' cannot be used with '--max-redirs <N>'"},
      {{"request", "--http1.1", "--http2", "http://127.0.0.1:1/"},
       "error: the argument '--http1.1' cannot be used with '--http2'"},
      {{"request", "--http2", "--http2-prior-knowledge", "http://127.0.0.1:1/"},
       "error: the argument '--http2' cannot be used with '--http2-prior-knowledge'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{VELMORA_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = run_program(args, "", {"NO_COLOR=1"});
    EXPECT_EQ(run.exit_code, 2) << c.first_line;
    EXPECT_EQ(run.out, "") << c.first_line;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.first_line);
  }
}

TEST(SendingOptions, FailAndCause) {
  LoopbackServer server([](const SeenRequest& r) {
    if (r.target == "/hang") {
      testing::Reply hang;
      hang.hang = true;
      return hang;
    }
    return reply(r.target == "/missing" ? 404 : 200, "x");
  });
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/";
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string cause;  // part of the line after ERROR:, or of the failure lines of a load run
  };
  const Case cases[] = {
      {{"request", server.url("/missing")}, 0, ""},
      {{"request", "-f", server.url("/missing")}, 1, ""},
      {{"request", "--fail", server.url("/")}, 0, ""},
      {{"request", refused}, 1, "Cause: Failed to connect"},
      {{"request", "-f", refused}, 1, "Cause: Failed to connect"},
      {{"request", "--timeout", "0.3", server.url("/hang")}, 1, "Cause: Operation timed out after"},
      {{"load", "-n", "2", "-c", "1", "-f", server.url("/")}, 0, ""},
      {{"load", "-n", "2", "-c", "1", "-f", server.url("/missing")}, 1, "Status 404     : 2\n"},
      {{"load", "-n", "2", "-c", "1", refused}, 0, "Error          : 2 connect refused\n"},
      {{"load", "-n", "1", "-c", "1", "--timeout", "0.3", server.url("/hang")},
       0,
       "Error          : 1 timeout\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{VELMORA_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = run_program(args, "", {"NO_COLOR=1"});
    EXPECT_EQ(run.exit_code, c.exit_code) << args.back() << run.err;
    EXPECT_NE((run.out + run.err).find(c.cause), std::string::npos) << run.out << run.err;
  }
}

// A run without failures prints exactly the report; a half-404 run adds one line after it.
TEST(SendingOptions, FailureLinesOfAHalf404Run) {
  std::atomic<int> n{0};
  LoopbackServer server([&n](const SeenRequest&) { return reply(n++ % 2 == 0 ? 200 : 404, ""); });
  auto run = run_program({VELMORA_BINARY, "load", "-c", "1", "-n", "4", server.url("/")}, "", {"NO_COLOR=1"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.ends_with(std::string(60, '=') + "\nStatus 404     : 2\n")) << run.out;
  auto clean =
      run_program({VELMORA_BINARY, "load", "-c", "1", "-n", "2", server.url("/")}, "", {"NO_COLOR=1"});
  EXPECT_TRUE(clean.out.ends_with(std::string(60, '=') + "\nStatus 404     : 1\n") ||
              clean.out.ends_with(std::string(60, '=') + "\n"))
      << clean.out;
}

// The header shows the count given, however large; "unlimited" only for a run that its duration alone
// bounds.
TEST(SendingOptions, TotalRequestsRowShowsTheCountGiven) {
  LoopbackServer server([](const SeenRequest&) { return reply(200, "ok"); });
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-n", "18446744073709551615", "-z", "200ms"}, "Total Requests : 18446744073709551615\n"},
      {{"-z", "200ms"}, "Total Requests : unlimited\n"},
  };
  for (const auto& [options, row] : cases) {
    std::vector<std::string> args{VELMORA_BINARY, "load", "-c", "1"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(server.url("/"));
    auto run = run_program(args, "", {"NO_COLOR=1"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find(row), std::string::npos) << run.out;
  }
}

TEST(SendingOptions, Trust) {
  testing::TlsServer server;
  ASSERT_TRUE(server.listening());
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool answered;
    std::string err_part;
  };
  const Case cases[] = {
      {"untrusted", {}, {}, false, "Cause: SSL certificate problem"},
      {"-k", {"-k"}, {}, true, "WARNING: certificate verification is off"},
      {"--cacert", {"--cacert", server.certificate()}, {}, true, ""},
      {"SSL_CERT_FILE", {}, {"SSL_CERT_FILE=" + server.certificate()}, true, ""},
  };
  // A collection run takes the same options; it ends with status 1 when its request got no answer.
  const std::string collection = temp_file(
      "trust.postman_collection.json",
      nlohmann::json{{"info", {{"name", "trust"}}},
                     {"item", {{{"name", "one"}, {"request", {{"method", "GET"}, {"url", server.url()}}}}}}}
          .dump());
  for (const std::string mode : {"request", "load", "run"}) {
    for (const auto& c : cases) {
      std::vector<std::string> args{VELMORA_BINARY, mode};
      args.insert(args.end(), c.args.begin(), c.args.end());
      if (mode == "load") args.insert(args.end(), {"-c", "1", "-n", "1"});
      args.push_back(mode == "run" ? collection : server.url());
      auto env = c.env;
      env.push_back("NO_COLOR=1");
      auto run = run_program(args, "", env);
      bool answered = mode == "load"  ? run.out.find("Success (2xx)  : 1") != std::string::npos
                      : mode == "run" ? run.exit_code == 0
                                      : run.out.find("Status  : 200") != std::string::npos;
      // A request without an answer exits 1 (with or without -f); a load run reports its failures.
      if (mode == "load") EXPECT_EQ(run.exit_code, 0) << mode << " " << c.name;
      if (mode == "request") EXPECT_EQ(run.exit_code, c.answered ? 0 : 1) << mode << " " << c.name;
      EXPECT_EQ(answered, c.answered) << mode << " " << c.name << "\n" << run.out << run.err;
      if (mode == "request")
        EXPECT_NE(run.err.find(c.err_part), std::string::npos) << c.name << ": " << run.err;
    }
  }
  std::filesystem::remove(collection);
}

// -i shows the response headers after the status line; -o writes the body's bytes, invalid UTF-8 and
// all, and names the file instead of showing the body.
TEST(SendingOptions, IncludeAndOutput) {
  using namespace std::string_literals;
  const std::string body = "caf\xe9 \xff\x00 bytes"s;
  LoopbackServer server([&](const SeenRequest&) { return reply(200, body, {{"X-Answer", "yes"}}); });
  const std::string file = temp_file("body.out", "old content, longer than the new one");

  auto shown = run_program({VELMORA_BINARY, "request", "-i", server.url("/")}, "", {"NO_COLOR=1"});
  EXPECT_EQ(shown.exit_code, 0);
  auto status_line = shown.out.find("Status  : 200 OK\n");
  ASSERT_NE(status_line, std::string::npos) << shown.out;
  auto header_line = shown.out.find("x-answer: yes\n");
  EXPECT_NE(header_line, std::string::npos) << shown.out;
  EXPECT_LT(status_line, header_line);
  EXPECT_LT(header_line, shown.out.find("Latency : "));

  auto saved = run_program({VELMORA_BINARY, "request", "-o", file, server.url("/")}, "", {"NO_COLOR=1"});
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == body);
  EXPECT_TRUE(saved.out.ends_with("Size    : " + std::to_string(body.size()) + " bytes\n" +
                                  std::string(60, '-') + "\nBody    : written to " + file + "\n"))
      << saved.out;
  EXPECT_EQ(saved.out.find("caf"), std::string::npos) << "the body is not shown";
  std::filesystem::remove(file);

  auto unwritable = run_program({VELMORA_BINARY, "request", "-o", "/nonexistent-dir/body", server.url("/")},
                                "", {"NO_COLOR=1"});
  EXPECT_EQ(unwritable.exit_code, 1);
  EXPECT_EQ(
      unwritable.err,
      "error: cannot write the body to '/nonexistent-dir/body': No such file or directory (os error 2)\n");
}

// --json: one document on standard output, the header lines on standard error.
TEST(SendingOptions, JsonDocuments) {
  std::atomic<int> n{0};
  LoopbackServer server([&n](const SeenRequest&) { return reply(n++ % 2 == 0 ? 200 : 404, "hi"); });
  using nlohmann::ordered_json;
  auto keys = [](const ordered_json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
  };

  auto request = run_program({VELMORA_BINARY, "request", "--json", server.url("/")}, "", {"NO_COLOR=1"});
  EXPECT_EQ(request.exit_code, 0);
  EXPECT_TRUE(request.err.starts_with("\U0001F680 Dispatching GET to ")) << request.err;
  auto result = ordered_json::parse(request.out);
  EXPECT_EQ(keys(result), (std::vector<std::string>{"status", "status_text", "latency_ms", "body_bytes",
                                                    "response_body", "response_headers"}));
  EXPECT_EQ(result["status"], 200);
  EXPECT_EQ(result["response_body"], "hi");

  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/";
  auto failed = run_program({VELMORA_BINARY, "request", "--json", refused}, "", {"NO_COLOR=1"});
  EXPECT_EQ(failed.exit_code, 1);
  auto failure = ordered_json::parse(failed.out);
  EXPECT_EQ(keys(failure), (std::vector<std::string>{"error", "cause"}));
  EXPECT_EQ(failure["error"], "HTTP Connection Error: error sending request for url (" + refused + ")");

  auto load = run_program({VELMORA_BINARY, "load", "--json", "-c", "1", "-n", "4", "-H", "X-A: 1", "-d", "b",
                           "--timeout", "2.5", "-q", "1000", server.url("/")},
                          "", {"NO_COLOR=1"});
  EXPECT_EQ(load.exit_code, 0);
  EXPECT_NE(load.err.find("LAUNCHING"), std::string::npos);
  auto report = ordered_json::parse(load.out);
  EXPECT_EQ(keys(report),
            (std::vector<std::string>{
                "target_url", "total_requests", "successful", "failed", "elapsed_secs", "requests_per_sec",
                "avg_latency_ms", "min_latency_ms", "max_latency_ms", "p50_ms", "p90_ms", "p99_ms",
                "status_counts", "error_counts", "latency_histogram", "protocol", "options", "interrupted"}));
  EXPECT_EQ(report["interrupted"], false);
  EXPECT_EQ(report["options"]["rate"], 1000.0);
  EXPECT_EQ(report["options"]["duration_s"], nullptr);
  EXPECT_EQ(report["status_counts"], (ordered_json{{"200", 2}, {"404", 2}}));
  EXPECT_EQ(report["error_counts"], ordered_json::object());
  std::uint64_t histogram_total = 0;
  for (const auto& pair : report["latency_histogram"]) histogram_total += pair[1].get<std::uint64_t>();
  EXPECT_EQ(histogram_total, 4u);
  EXPECT_EQ(report["protocol"], "HTTP/1.1");
  EXPECT_EQ(report["options"]["headers"], (ordered_json{{"x-a", "1"}}));
  EXPECT_EQ(report["options"]["body_bytes"], 1);
  EXPECT_EQ(report["options"]["timeout_s"], 2.5);
  EXPECT_EQ(report["options"]["insecure"], false);
}

}  // namespace
}  // namespace velmora::cli
