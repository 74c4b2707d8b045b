// What `request` shows of the exchange and where the bodies come from and go: the head as received (-i),
// repeated fields in JSON, the exchange (-v), the body alone on standard output, -o, uploads read from
// their file, compressed bodies, JSON bodies indented; run through the program against servers on loopback.
#include "main/program_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

using nlohmann::ordered_json;

std::string temp_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("velmora-" + std::to_string(getpid()) + "-" + name))
      .string();
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every byte value, invalid UTF-8 included.
std::string binary_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::mt19937 random(11);
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The program's full path when it is on PATH; "" when not.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return "";
}

const std::string repeated_head =
    "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nVary: Accept\r\nSet-Cookie: b=2\r\nVary: Origin\r\n"
    "Content-Length: 2\r\n\r\nhi";

// -i: the status line with its protocol and every field in the order received, between the status row
// and the latency row.
TEST(RequestExchange, IncludeShowsTheHeadAsReceived) {
  LoopbackServer server([](const SeenRequest&) { return testing::Reply{repeated_head}; });
  auto run = run_program({VELMORA_BINARY, "request", "-i", server.url("/")}, "", {"NO_COLOR=1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string head =
      "Status  : 200 OK\nHTTP/1.1 200 OK\nset-cookie: a=1\nvary: Accept\nset-cookie: b=2\nvary: Origin\n"
      "content-length: 2\nLatency : ";
  EXPECT_NE(run.out.find(head), std::string::npos) << run.out;
}

// --json keeps response_headers one value per name: repeats joined, Set-Cookie's last; nothing added.
TEST(RequestExchange, JsonJoinsRepeatedFields) {
  LoopbackServer server([](const SeenRequest&) { return testing::Reply{repeated_head}; });
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"-i"}}) {
    std::vector<std::string> args{VELMORA_BINARY, "request", "--json", server.url("/")};
    args.insert(args.end(), extra.begin(), extra.end());
    auto run = run_program(args, "", {"NO_COLOR=1"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto document = ordered_json::parse(run.out);
    EXPECT_EQ(document["response_headers"],
              (ordered_json{{"content-length", "2"}, {"set-cookie", "b=2"}, {"vary", "Accept, Origin"}}));
    EXPECT_EQ(document.size(), 6u) << run.out;
  }
}

// --body and -o -: standard output holds the body's bytes and nothing else, through a pipe; the report,
// without the body, goes to standard error.
TEST(RequestExchange, BodyAloneOnStandardOutput) {
  const std::string body = binary_bytes(1024 * 1024);
  LoopbackServer server([&](const SeenRequest&) { return reply(200, body); });
  for (const std::vector<std::string>& option : {std::vector<std::string>{"--body"}, {"-o", "-"}}) {
    std::vector<std::string> args{VELMORA_BINARY, "request", server.url("/")};
    args.insert(args.end(), option.begin(), option.end());
    auto run = run_program(args, "", {"NO_COLOR=1"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out == body) << option.front() << ": " << run.out.size() << " bytes";
    EXPECT_TRUE(run.err.starts_with("\U0001F680 Dispatching GET to ")) << run.err;
    EXPECT_NE(run.err.find("Status  : 200 OK\n"), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("Size    : 1048576 bytes\n" + std::string(60, '-') +
                                  "\nBody    : written to standard output\n"))
        << run.err;
  }
}

TEST(RequestExchange, StandardOutputHoldsOneThing) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const Case cases[] = {
      {{"--body", "--json"}, "error: the argument '--body' cannot be used with '--json'"},
      {{"--body", "-o", "f"}, "error: the argument '--body' cannot be used with '--output <FILE>'"},
      {{"--json", "-o", "-"},
       "error: invalid value '-' for '--output <FILE>': standard output holds the JSON document (--json)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{VELMORA_BINARY, "request", "http://127.0.0.1:1/"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = run_program(args, "", {"NO_COLOR=1"});
    EXPECT_EQ(run.exit_code, 2) << c.first_line;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.first_line);
  }
}

// --json with -o: the file is named in a member of its own, and the body's text is left out.
TEST(RequestExchange, JsonNamesTheBodyFile) {
  const std::string body = binary_bytes(300 * 1000);
  LoopbackServer server([&](const SeenRequest&) { return reply(200, body); });
  const std::string file = temp_path("json-body.out");
  auto run =
      run_program({VELMORA_BINARY, "request", "--json", "-o", file, server.url("/")}, "", {"NO_COLOR=1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto document = ordered_json::parse(run.out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "status_text", "latency_ms", "body_bytes",
                                            "response_body", "response_headers", "body_file"}));
  EXPECT_EQ(document["body_file"], file);
  EXPECT_EQ(document["response_body"], "");
  EXPECT_EQ(document["body_bytes"], body.size());
  EXPECT_TRUE(file_bytes(file) == body);
  std::filesystem::remove(file);
}

// A --data-file that is a regular file is read as it is sent, with its length up front, and sent again
// whole when a 307 asks for it elsewhere.
TEST(RequestExchange, UploadsReadFromTheirFile) {
  LoopbackServer server([](const SeenRequest& r) {
    if (r.target == "/moved") return reply(307, "", {{"Location", "/landed"}});
    return reply(200, "ok");
  });
  const std::string bytes = binary_bytes(3 * 1024 * 1024 + 17);
  const std::string file = temp_path("upload.bin");
  std::ofstream(file, std::ios::binary) << bytes;
  struct Case {
    std::string method, path;
    std::vector<std::string> targets;  // as the server saw them
  };
  const Case cases[] = {
      {"post", "/r", {"/r"}},
      {"put", "/r", {"/r"}},
      {"post", "/moved", {"/moved", "/landed"}},
  };
  for (const auto& c : cases) {
    std::size_t before = server.requests().size();
    auto run =
        run_program({VELMORA_BINARY, "request", "-m", c.method, "--data-file", file, server.url(c.path)}, "",
                    {"NO_COLOR=1"});
    ASSERT_EQ(run.exit_code, 0) << c.method << " " << c.path << ": " << run.err;
    auto seen = server.requests();
    ASSERT_EQ(seen.size() - before, c.targets.size()) << c.path;
    for (std::size_t i = 0; i < c.targets.size(); ++i) {
      const SeenRequest& request = seen[before + i];
      EXPECT_EQ(request.target, c.targets[i]);
      EXPECT_EQ(request.value("content-length"), std::to_string(bytes.size())) << c.path;
      EXPECT_FALSE(request.has("transfer-encoding"));
      EXPECT_TRUE(request.body == bytes) << c.path << ": " << request.body.size() << " bytes";
    }
  }
  std::filesystem::remove(file);
}

// --compressed asks for every coding libcurl decodes and decodes it; without it none is asked for and a
// compressed body comes as sent. The server sends its bodies compressed beforehand by the usual tools.
TEST(RequestExchange, CompressedBodiesAreDecodedWhenAsked) {
  const std::string original = "{\"text\":\"" + std::string(20000, 'z') + "\"}\n";
  struct Coding {
    std::string name;
    std::vector<std::string> compress;  // reads standard input, writes standard output
  };
  const std::string python = find_program("python3");
  const Coding codings[] = {
      {"gzip",
       {python, "-c", "import gzip,sys; sys.stdout.buffer.write(gzip.compress(sys.stdin.buffer.read()))"}},
      {"deflate",
       {python, "-c", "import zlib,sys; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read()))"}},
      {"br", {find_program("brotli"), "-c"}},
      {"zstd", {find_program("zstd"), "-c", "-q"}},
  };
  std::map<std::string, std::string> compressed;
  for (const auto& coding : codings) {
    if (coding.compress.front().empty()) continue;
    auto made = run_program(coding.compress, original);
    ASSERT_EQ(made.exit_code, 0) << coding.name << ": " << made.err;
    compressed[coding.name] = made.out;
  }
  LoopbackServer server([&](const SeenRequest& r) {
    std::string coding = r.target.substr(1);
    return reply(200, compressed.at(coding), {{"Content-Encoding", coding}});
  });
  const std::string file = temp_path("compressed.out");
  std::string skipped;
  for (const auto& coding : codings) {
    if (!compressed.contains(coding.name)) {
      skipped += " " + coding.name + " (no tool to make it: bash scripts/setup.sh --tests installs them)";
      continue;
    }
    auto asked =
        run_program({VELMORA_BINARY, "request", "--compressed", "--body", server.url("/" + coding.name)});
    const std::string accepted = server.requests().back().value("accept-encoding");
    if (accepted.find(coding.name) == std::string::npos) {
      std::cout << "this libcurl does not decode " << coding.name << " (accept-encoding: " << accepted
                << ")\n";
      continue;
    }
    EXPECT_EQ(asked.exit_code, 0) << coding.name << ": " << asked.err;
    EXPECT_TRUE(asked.out == original) << coding.name << ": " << asked.out.size() << " bytes";
    EXPECT_NE(asked.err.find("Size    : " + std::to_string(original.size()) + " bytes\n"), std::string::npos)
        << asked.err;

    auto plain = run_program({VELMORA_BINARY, "request", "-o", file, server.url("/" + coding.name)});
    EXPECT_EQ(plain.exit_code, 0) << coding.name << ": " << plain.err;
    EXPECT_FALSE(server.requests().back().has("accept-encoding"));
    EXPECT_TRUE(file_bytes(file) == compressed[coding.name]) << coding.name;
  }
  std::filesystem::remove(file);
  if (!skipped.empty()) GTEST_SKIP() << "skipped:" << skipped;
}

// -v: on standard error, each request head as sent with its credentials masked, the redirects, the
// protocol, the address, the timings and the rate; standard output keeps the report.
TEST(RequestExchange, VerboseShowsTheExchange) {
  auto answer = [](const SeenRequest& r) {
    if (r.target == "/start") return reply(302, "", {{"Location", "/landed"}});
    if (r.target == "/hang") {
      testing::Reply hang;
      hang.hang = true;
      return hang;
    }
    return reply(200, "hi");
  };
  LoopbackServer plain(answer);
  LoopbackServer h2(answer, testing::Wire::tls_h2);
  const std::vector<std::string> env{"NO_COLOR=1", "SSL_CERT_FILE=" + testing::test_ca_file()};
  const std::vector<std::string> secrets{"-H", "Authorization: Bearer s3cret",   "-H", "Cookie: k=v3",
                                         "-H", "Proxy-Authorization: Basic cHc="};
  struct Case {
    const LoopbackServer& server;
    std::string path;
    std::vector<std::string> in_order;  // pieces of standard error, in this order
  };
  const std::string port = std::to_string(plain.port());
  const Case cases[] = {
      {plain,
       "/start",
       {"> GET /start HTTP/1.1\n> Host: 127.0.0.1:" + port + "\n", "> accept: */*\n",
        "> authorization: ***\n", "> cookie: ***\n", "> proxy-authorization: ***\n>\n",
        "* Redirect      : 302 to /landed\n> GET /landed HTTP/1.1\n", ">\n* Protocol      : HTTP/1.1\n",
        "* Remote address: 127.0.0.1:" + port + "\n", "* Timings       : DNS ", " ms, connect ", " ms, TLS ",
        " ms, first byte ", " ms, total ", " ms\n* Transfer      : 2 bytes in ", " bytes/s\n"}},
      {h2, "/x", {"> GET /x HTTP/2\n", "> authorization: ***\n", "* Protocol      : HTTP/2\n"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{VELMORA_BINARY, "request", "-v", c.server.url(c.path)};
    args.insert(args.end(), secrets.begin(), secrets.end());
    auto run = run_program(args, "", env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::size_t at = 0;
    for (const auto& piece : c.in_order) {
      std::size_t found = run.err.find(piece, at);
      EXPECT_NE(found, std::string::npos) << c.path << ": " << piece << "\n---\n" << run.err;
      if (found != std::string::npos) at = found + piece.size();
    }
    EXPECT_TRUE(run.out.ends_with(std::string(60, '-') + "\nhi\n")) << run.out;
    EXPECT_EQ(run.out.find("> "), std::string::npos) << run.out;
    for (const char* secret : {"s3cret", "k=v3", "cHc="})
      EXPECT_EQ((run.out + run.err).find(secret), std::string::npos) << secret;
  }

  // What went out before a failure is shown before the ERROR line.
  auto hung = run_program({VELMORA_BINARY, "request", "-v", "--timeout", "0.3", plain.url("/hang")}, "", env);
  EXPECT_EQ(hung.exit_code, 1);
  EXPECT_TRUE(hung.err.starts_with("> GET /hang HTTP/1.1\n")) << hung.err;
  EXPECT_NE(hung.err.find(">\nERROR: HTTP Connection Error: "), std::string::npos) << hung.err;
  EXPECT_EQ(hung.err.find("* Protocol"), std::string::npos) << hung.err;
}

// --json -v: the exchange's members after the record's, in their order, then the final head's fields in
// order; credentials masked there too.
TEST(RequestExchange, VerboseJsonMembers) {
  LoopbackServer server([](const SeenRequest& r) {
    if (r.target == "/start") return reply(307, "", {{"Location", "/landed"}});
    return testing::Reply{repeated_head};
  });
  auto run = run_program(
      {VELMORA_BINARY, "request", "--json", "-v", "-H", "Authorization: Bearer s3cret", server.url("/start")},
      "", {"NO_COLOR=1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto document = ordered_json::parse(run.out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "status_text", "latency_ms", "body_bytes",
                                            "response_body", "response_headers", "http_version",
                                            "remote_address", "timings", "redirects", "request_headers",
                                            "total_ms", "bytes_per_sec", "response_header_lines"}));
  EXPECT_EQ(document["http_version"], "HTTP/1.1");
  EXPECT_EQ(document["remote_address"], "127.0.0.1:" + std::to_string(server.port()));
  std::vector<std::string> timing_keys;
  for (const auto& [key, value] : document["timings"].items()) {
    timing_keys.push_back(key);
    EXPECT_TRUE(value.is_number()) << key;
  }
  EXPECT_EQ(timing_keys,
            (std::vector<std::string>{"dns_ms", "connect_ms", "tls_ms", "first_byte_ms", "total_ms"}));
  EXPECT_EQ(document["total_ms"], document["timings"]["total_ms"]);
  EXPECT_TRUE(document["bytes_per_sec"].is_number_unsigned());
  EXPECT_EQ(document["redirects"], ordered_json::parse(R"([{"status":307,"location":"/landed"}])"));
  EXPECT_EQ(document["request_headers"],
            ordered_json::parse(R"([["Host","127.0.0.1:)" + std::to_string(server.port()) +
                                R"("],["accept","*/*"],["authorization","***"]])"));
  EXPECT_EQ(document["response_header_lines"],
            ordered_json::parse(R"([["set-cookie","a=1"],["vary","Accept"],["set-cookie","b=2"],)"
                                R"(["vary","Origin"],["content-length","2"]])"));
  EXPECT_EQ(run.out.find("s3cret"), std::string::npos);
  EXPECT_NE(run.err.find("> authorization: ***\n"), std::string::npos) << run.err;
}

// --pretty: a JSON body indented, in the report or alone on standard output, coloured when styling is on;
// any other body as it came.
TEST(RequestExchange, PrettyJsonBodies) {
  using namespace std::string_literals;
  const std::string binary = "\xff\x00{not json"s;
  LoopbackServer server([&](const SeenRequest& r) {
    if (r.target == "/json") return reply(200, R"({"a":[1,2.50],"b":{"c":null}})");
    return reply(200, binary);
  });
  const std::string indented = "{\n  \"a\": [\n    1,\n    2.50\n  ],\n  \"b\": {\n    \"c\": null\n  }\n}\n";
  struct Case {
    std::string path;
    std::vector<std::string> options;
    std::vector<std::string> env;
    std::string out_end;  // how standard output ends
    bool alone;           // standard output holds only the body
  };
  const Case cases[] = {
      {"/json", {"--pretty"}, {"NO_COLOR=1"}, std::string(60, '-') + "\n" + indented, false},
      {"/json", {"--pretty", "--body"}, {"NO_COLOR=1"}, indented, true},
      {"/json", {"--pretty", "-o", "-"}, {"NO_COLOR=1"}, indented, true},
      {"/json",
       {"--pretty", "--body"},
       {"CLICOLOR_FORCE=1"},
       "\x1b[1;34m\"c\"\x1b[0m: \x1b[33mnull\x1b[0m\n  }\n}\n",
       false},
      {"/json", {}, {"NO_COLOR=1"}, std::string(60, '-') + "\n{\"a\":[1,2.50],\"b\":{\"c\":null}}\n", false},
      {"/binary", {"--pretty", "--body"}, {"NO_COLOR=1"}, binary, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{VELMORA_BINARY, "request", server.url(c.path)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto run = run_program(args, "", c.env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with(c.out_end)) << c.path << "\n---\n" << run.out;
    if (c.alone) {
      EXPECT_EQ(run.out, c.out_end) << "the body alone";
      EXPECT_NE(run.err.find("Body    : written to "), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace velmora::cli
