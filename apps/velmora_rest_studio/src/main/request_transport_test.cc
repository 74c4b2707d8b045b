// How requests travel: client certificates (mutual TLS, for request, run and load, against openssl
// s_server asking for them), --proxy and --noproxy beside the environment's, --resolve, --connect-timeout,
// the redirect limits and the HTTP versions, run through the program against servers on loopback.
#include "main/program_test.h"
#include "support/tls_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

// Puts the program's path before the case's arguments, and NO_COLOR=1 after the case's own
// environment, so the expected strings can be plain text with no colour codes between the words.
testing::ProcessResult run(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  args.insert(args.begin(), VELMORA_BINARY);
  std::vector<std::string> environment = env;
  environment.push_back("NO_COLOR=1");
  return run_program(args, "", environment);
}

// Each mode meets the same five certificate cases, 15 runs in all. What proves acceptance differs
// by mode: request and run tell it by exit status, load only by its success count.
TEST(RequestTransport, ClientCertificates) {
  const testing::ClientCertificates& client = testing::test_client_certificates();
  testing::TlsServer server(testing::test_ca_file());
  ASSERT_TRUE(server.listening());
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("velmora-mtls-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string collection = (dir / "mtls.postman_collection.json").string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the program reads it.
  std::ofstream(collection) << nlohmann::json{{"info", {{"name", "mtls"}}},
                                              {"item",
                                               {{{"name", "one"},
                                                 {"request", {{"method", "GET"}, {"url", server.url()}}}}}}}
                                   .dump();

  // `accepted` says whether the handshake should succeed; the expected status and output for each
  // mode are worked out from it below.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool accepted;
  };
  const Case cases[] = {
      {"no certificate", {}, false},
      {"certificate and key", {"--cert", client.cert, "--key", client.key}, true},
      {"both in one file", {"--cert", client.combined}, true},
      {"encrypted key",
       {"--cert", client.cert, "--key", client.encrypted_key, "--pass", client.passphrase},
       true},
      {"a certificate the server's authority did not sign",
       {"--cert", client.unsigned_cert, "--key", client.unsigned_key},
       false},
  };
  for (const std::string mode : {"request", "load", "run"}) {
    for (const auto& c : cases) {
      std::vector<std::string> args{mode, "--cacert", server.certificate()};
      args.insert(args.end(), c.args.begin(), c.args.end());
      // One connection and one request make the summary exact: an accepted certificate must give a
      // success count of 1.
      if (mode == "load") args.insert(args.end(), {"-c", "1", "-n", "1"});
      // run takes a collection file where the other modes take a URL. The collection's single item
      // holds the same server URL, so the three modes reach the same place.
      args.push_back(mode == "run" ? collection : server.url());
      auto result = run(args);
      const std::string what = mode + ", " + c.name + "\n" + result.out + result.err;
      if (mode == "request") {
        EXPECT_EQ(result.exit_code, c.accepted ? 0 : 1) << what;
        // Comparing the search result with `accepted` checks both directions: a refused
        // certificate must also leave no 200 line in the output.
        EXPECT_EQ(result.out.find("Status  : 200") != std::string::npos, c.accepted) << what;
      } else if (mode == "load") {
        // A load run exits 0 even when its request failed, so the status says nothing about the
        // certificate and the count on the next line has to.
        EXPECT_EQ(result.exit_code, 0) << what;
        EXPECT_EQ(result.out.find("Success (2xx)  : 1\n") != std::string::npos, c.accepted) << what;
      } else {
        EXPECT_EQ(result.exit_code, c.accepted ? 0 : 1) << what;
      }
    }
  }

  // A key whose pass phrase is wrong: a failed request, and a load run refused before it starts.
  const std::vector<std::string> wrong{"--cacert", server.certificate(), "--cert", client.cert,
                                       "--key",    client.encrypted_key, "--pass", "not it"};
  std::vector<std::string> request{"request"};
  request.insert(request.end(), wrong.begin(), wrong.end());
  request.push_back(server.url());
  auto refused = run(request);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("ERROR: "), std::string::npos) << refused.err;
  std::vector<std::string> load{"load", "-c", "1", "-n", "1"};
  load.insert(load.end(), wrong.begin(), wrong.end());
  load.push_back(server.url());
  auto not_run = run(load);
  // The same options give 1 in request mode and 2 here. Standard output must be empty, which shows
  // that load checks the key before it prints anything about a run.
  EXPECT_EQ(not_run.exit_code, 2);
  EXPECT_EQ(not_run.out, "");
  EXPECT_TRUE(not_run.err.starts_with("ERROR: Cannot use the client certificate " + client.cert + ": "))
      << not_run.err;
  // The one ASSERT of this test comes before the directory is made, so a failed expectation in
  // between still reaches this cleanup.
  std::filesystem::remove_all(dir);
}

TEST(RequestTransport, ProxyAndNoProxy) {
  // The two servers answer with different first words, so the body alone tells which way a request
  // went. A client talking to a proxy puts the whole URL in the request line, hence the absolute
  // target echoed by this one.
  LoopbackServer proxy([](const SeenRequest& r) { return reply(200, "proxied " + r.target); });
  LoopbackServer origin([](const SeenRequest& r) { return reply(200, "direct " + r.target); });
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string url;
    std::string body;  // what came back
  };
  // Names under .test are reserved and resolve nowhere public, so those URLs can only be answered
  // through the proxy. Where two settings compete, following the wrong one changes the result: the
  // environment's proxy on port 1 would fail the request, and honouring no_proxy in the last case
  // would give "direct" instead of "proxied".
  const Case cases[] = {
      {"--proxy", {"--proxy", proxy_url}, {}, "http://api.test/x?q=1", "proxied http://api.test/x?q=1"},
      {"the environment's proxy stays honoured",
       {},
       {"http_proxy=" + proxy_url},
       "http://api.test/env",
       "proxied http://api.test/env"},
      {"--proxy over the environment's",
       {"--proxy", proxy_url},
       {"http_proxy=http://127.0.0.1:1"},
       "http://api.test/over",
       "proxied http://api.test/over"},
      {"--proxy \"\": none",
       {"--proxy", ""},
       {"http_proxy=" + proxy_url},
       origin.url("/none"),
       "direct /none"},
      {"--noproxy",
       {"--proxy", proxy_url, "--noproxy", "127.0.0.1"},
       {},
       origin.url("/listed"),
       "direct /listed"},
      {"--noproxy over NO_PROXY",
       {"--noproxy", "other.test"},
       {"http_proxy=" + proxy_url, "no_proxy=127.0.0.1"},
       origin.url("/unlisted"),
       "proxied " + origin.url("/unlisted")},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"request"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(c.url);
    auto result = run(args, c.env);
    EXPECT_EQ(result.exit_code, 0) << c.name << "\n" << result.err;
    // Only the end is compared, because the response's status lines are printed before the body.
    EXPECT_TRUE(result.out.ends_with(c.body + "\n")) << c.name << "\n" << result.out;
  }
  // Guards front() on the next line. The first request seen belongs to the first case, and its
  // Host must name the target, not the proxy.
  ASSERT_FALSE(proxy.requests().empty());
  EXPECT_EQ(proxy.requests().front().value("host"), "api.test");
}

TEST(RequestTransport, ResolveConnectTimeoutAndRedirects) {
  LoopbackServer server([](const SeenRequest& r) {
    // Counts down by redirects: /hop/3 leads to /hop/2, /hop/1 and then /hop/0, which answers 200.
    // A path /hop/N therefore costs exactly N redirects, which the limits below rely on.
    if (r.target.starts_with("/hop/")) {
      int left = std::stoi(r.target.substr(5));
      if (left > 0) return reply(302, "", {{"Location", "/hop/" + std::to_string(left - 1)}});
    }
    return reply(200, "at " + r.target + " for " + r.value("host"));
  });
  const std::string port = std::to_string(server.port());

  // A listener whose queue is full takes no more connections: the connection attempt waits.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port stays zero from the initialisation, so the system picks a free one at bind, and
  // getsockname reads it back for the URL.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> queued;
  // Nothing ever accepts from this listener, so these connections stay in its queue. They are
  // non-blocking because those that find the queue full would otherwise hang the test itself; the
  // result of connect is not needed.
  for (int i = 0; i < 3; ++i) {
    queued.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    connect(queued.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  const std::string full = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

  struct Case {
    std::vector<std::string> args;  // the URL last
    int exit_code;
    std::string part;          // of the standard output, or of the standard error for a failure
    std::string or_part = {};  // another wording of the same outcome
  };
  // Each redirect limit is tried on both sides: 10 hops pass and 11 fail with no option, 3 pass
  // with a limit of 3 and fail with 2, and 12 pass once the limit is raised. With --no-location
  // the 302 itself is the answer and counts as success. The two --resolve options show that a
  // second one adds to the first.
  const Case cases[] = {
      {{"--resolve", "api.test:" + port + ":127.0.0.1", "http://api.test:" + port + "/named"},
       0,
       "at /named for api.test:" + port + "\n"},
      {{"--resolve", "a.test:" + port + ":127.0.0.1", "--resolve", "b.test:" + port + ":127.0.0.1",
        "http://b.test:" + port + "/second"},
       0,
       "at /second for b.test:" + port + "\n"},
      // libcurl words the connect timeout by whether its connect step or its transfer timer saw it first.
      {{"--connect-timeout", "0.3", full},
       1,
       "Cause: Failed to connect to 127.0.0.1 port",
       "Cause: Connection timeout after "},
      {{server.url("/hop/10")}, 0, "at /hop/0 for"},
      {{server.url("/hop/11")}, 1, "ERROR: HTTP Connection Error: error following redirect"},
      {{"--max-redirs", "3", server.url("/hop/3")}, 0, "at /hop/0 for"},
      {{"--max-redirs", "2", server.url("/hop/3")},
       1,
       "ERROR: HTTP Connection Error: error following redirect"},
      {{"--max-redirs", "12", server.url("/hop/12")}, 0, "at /hop/0 for"},
      {{"--no-location", server.url("/hop/3")}, 0, "Status  : 302 Found\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"request"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto result = run(args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args.back() << "\n" << result.out << result.err;
    const std::string& shown = c.exit_code == 0 ? result.out : result.err;
    // The second wording is searched for only when a case gives one: an empty string is found in
    // any text and would make each case pass.
    const bool found = shown.find(c.part) != std::string::npos ||
                       (!c.or_part.empty() && shown.find(c.or_part) != std::string::npos);
    EXPECT_TRUE(found) << c.args.back() << "\n" << result.out << result.err;
  }
  // The queued sockets must stay open until the cases are done, since the timeout case needs the
  // queue full.
  for (int fd : queued) close(fd);
  close(listener);
}

// -v names the protocol each answer came in.
TEST(RequestTransport, HttpVersions) {
  // Echoes the Upgrade header, so the body shows whether the client offered to switch protocols,
  // and the -v line shows which protocol was used in the end.
  auto handler = [](const SeenRequest& r) { return reply(200, "upgrade: " + r.value("upgrade")); };
  LoopbackServer tls(handler, testing::Wire::tls_h2);
  LoopbackServer plain(handler);
  LoopbackServer h2c(handler, testing::Wire::h2c);
  struct Case {
    std::vector<std::string> args;  // the URL last
    std::string protocol;
    std::string body;
  };
  // Over TLS the version is agreed in the handshake, so no Upgrade header appears. On plain HTTP,
  // --http2 has to ask with one, while prior knowledge starts in HTTP/2 at once and sends none.
  const Case cases[] = {
      {{tls.url()}, "HTTP/2", "upgrade: "},
      {{"--http2", tls.url()}, "HTTP/2", "upgrade: "},
      {{"--http1.1", tls.url()}, "HTTP/1.1", "upgrade: "},
      {{plain.url()}, "HTTP/1.1", "upgrade: "},
      {{"--http2", plain.url()}, "HTTP/1.1", "upgrade: h2c"},  // asked for, and not taken up
      {{"--http2-prior-knowledge", h2c.url()}, "HTTP/2", "upgrade: "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"request", "-v"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The TLS cases pass no --cacert, so the test authority reaches the program through the
    // environment.
    auto result = run(args, {"SSL_CERT_FILE=" + testing::test_ca_file()});
    EXPECT_EQ(result.exit_code, 0) << c.args.front() << "\n" << result.err;
    EXPECT_NE(result.err.find("* Protocol      : " + c.protocol + "\n"), std::string::npos)
        << c.args.front() << "\n"
        << result.err;
    EXPECT_TRUE(result.out.ends_with(c.body + "\n")) << c.args.front() << "\n" << result.out;
  }
  // Exactly one request must have arrived: the prior-knowledge case neither repeats it nor tries
  // another version first.
  EXPECT_EQ(h2c.requests().size(), 1u);
}

}  // namespace
}  // namespace velmora::cli
