// `velmora-studio run` as a user runs it: exit statuses, the terminal lines, the JSON and JUnit files.
#include "collection/run_model.h"
#include "main/program_test.h"
#include "support/line_patterns.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora::cli {
namespace {

// The two paths below are built from this one. Constants of one source file are initialised in the
// order written, so it has to stay first.
const std::string fixtures = std::string(VELMORA_FIXTURES_DIR) + "/";
const std::string shop = fixtures + "run/shop.postman_collection.json";
const std::string environment = fixtures + "run/shop.postman_environment.json";

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string and no error, so tests check the exit status too.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh directory for the files a run writes, removed afterwards.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // mkdtemp replaces the X's inside the buffer it is given, hence a string that can be written
    // to and not a literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-run-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  // Returns a string, not a path, so that the result can stand directly in an argument list.
  std::string operator/(std::string_view name) const { return (path / name).string(); }
};

// One target fails and all others succeed, so the failures of a run can be counted in advance. The
// bodies are 2 and 4 bytes long, the sizes the terminal lines are checked for.
LoopbackServer shop_server() {
  return LoopbackServer([](const SeenRequest& seen) {
    return seen.target == "/orders/broken" ? reply(500, "no") : reply(200, "fine");
  });
}

// The collection's URLs start from the variable `base`, which is set here to the server's port. A
// case's own options come after it.
std::vector<std::string> shop_run(const LoopbackServer& server, std::vector<std::string> extra) {
  std::vector<std::string> args{VELMORA_BINARY, "run", shop, "--var",
                                "base=http://127.0.0.1:" + std::to_string(server.port())};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// A JUnit file checked against the schema CI servers expect; skipped when xmllint is missing.
void expect_valid_junit(const std::string& path) {
  // GTEST_SKIP returns from this helper only, not from the test that called it. Code after a call
  // still runs, and the checks made before it still count.
  if (!std::filesystem::exists("/usr/bin/xmllint"))
    GTEST_SKIP() << "xmllint is not installed (libxml2-utils)";
  auto check = run_program({"/usr/bin/xmllint", "--noout", "--schema", fixtures + "junit.xsd", path});
  EXPECT_EQ(check.exit_code, 0) << check.err;
}

TEST(RunCommand, ExitStatuses) {
  auto server = shop_server();
  TempDir dir;
  // JSON cut off in the middle, used twice: as iteration data and as the collection itself.
  std::ofstream(dir / "bad.json") << "{\"item\": [";
  // The statuses fall into three groups: 0 and 1 come from how requests went, 2 from input that
  // cannot be used. For --expect-status, "2xx,500" keeps the other requests passing and adds the
  // 500 that the Orders folder produces.
  const struct {
    const char* label;
    std::vector<std::string> extra;
    int status;
    std::string err;  // a piece of standard error
  } cases[] = {
      {"every request passes", {"--folder", "Users"}, 0, ""},
      {"a request fails", {"--folder", "Orders"}, 1, ""},
      {"expected statuses turn a failure into a pass",
       {"--folder", "Orders", "--expect-status", "2xx,500"},
       0,
       ""},
      {"unknown folder", {"--folder", "Nope"}, 2, "no folder named 'Nope'"},
      {"zero iterations", {"-n", "0"}, 2, "at least 1"},
      {"variable without '='", {"--var", "oops"}, 2, "KEY=VALUE"},
      {"bad expected status", {"--expect-status", "2x"}, 2, "'2x'"},
      {"unknown reporter", {"-r", "cli,html"}, 2, "html"},
      {"missing environment", {"-e", dir / "none.json"}, 2, "cannot read the environment"},
      {"unreadable iteration data", {"-d", dir / "bad.json"}, 2, "iteration data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto run = run_program(shop_run(server, c.extra), "", plain_terminal);
    EXPECT_EQ(run.exit_code, c.status) << run.out << run.err;
    // An empty piece is found in any text, so the cases that leave it empty check the status
    // alone.
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  // A missing file and a broken one must end alike. Standard output stays empty because the
  // collection is read before the run's header is printed.
  for (const std::string& collection : {dir / "missing.json", dir / "bad.json"}) {
    auto run = run_program({VELMORA_BINARY, "run", collection}, "", plain_terminal);
    EXPECT_EQ(run.exit_code, 2) << collection;
    EXPECT_TRUE(run.err.starts_with("ERROR: ")) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A CI line written for Newman runs unchanged: its option names and what they do.
TEST(RunCommand, NewmanOptionNames) {
  TempDir dir;
  std::ofstream(dir / "globals.json")
      << R"({"name":"G","values":[{"key":"password","value":"from-globals"}]})";
  std::ofstream(dir / "rows.json") << R"([{"user":"row"}])";
  // The body's name shows which source supplied `user`, and the authorization which supplied
  // `password`. With no source given the name is "ann", so the collection has its own `user`; a
  // global one does not replace it. It has no `password`, so there the globals file counts.
  const struct {
    const char* label;
    std::vector<std::string> extra;
    int status;
    std::string authorization;  // of the Create user request
    std::string body;
  } cases[] = {
      {"--env-var over the environment file",
       {"-e", environment, "--env-var", "password=cli", "--folder", "Admin"},
       0,
       "Basic cm9vdDpjbGk=",
       R"({"name":"ann"})"},
      {"a data row over --env-var",
       {"--env-var", "user=cli", "-d", dir / "rows.json", "--folder", "Admin"},
       0,
       "Basic cm9vdDp7e3Bhc3N3b3JkfX0=",  // root:{{password}}
       R"({"name":"row"})"},
      {"--var over a data row",
       {"--var", "user=var", "-d", dir / "rows.json", "--folder", "Admin"},
       0,
       "Basic cm9vdDp7e3Bhc3N3b3JkfX0=",  // root:{{password}}
       R"({"name":"var"})"},
      {"-g and --global-var, the weakest sources",
       {"-g", dir / "globals.json", "--global-var", "user=global", "--folder", "Admin"},
       0,
       "Basic cm9vdDpmcm9tLWdsb2JhbHM=",
       R"({"name":"ann"})"},
      {"--delay-request and --timeout-request",
       {"--delay-request", "1", "--timeout-request", "5000", "--folder", "Create user"},
       0,
       "Basic cm9vdDp7e3Bhc3N3b3JkfX0=",  // root:{{password}}
       R"({"name":"ann"})"},
      {"-x turns a failed request into exit 0", {"-x", "--folder", "Broken order"}, 0, "", ""},
      {"--suppress-exit-code", {"--suppress-exit-code", "--folder", "Broken order", "--bail"}, 0, "", ""},
      {"without it a failed request exits 1", {"--folder", "Broken order"}, 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new server for each case, so that the requests it has seen belong to this run only.
    auto server = shop_server();
    auto run = run_program(shop_run(server, c.extra), "", plain_terminal);
    EXPECT_EQ(run.exit_code, c.status) << run.out << run.err;
    auto seen = server.requests();
    // back() below needs at least one request. It also shows that the cases without a body really
    // sent something and did not exit early.
    ASSERT_FALSE(seen.empty());
    // Cases with no expected body are about the exit status, so their request is not looked at.
    if (c.body.empty()) continue;
    EXPECT_EQ(seen.back().value("authorization"), c.authorization);
    EXPECT_EQ(seen.back().body, c.body);
  }
  // Here the option's value is refused, so the status is 2 and not the 1 of a request that timed
  // out.
  auto refused = run_program({VELMORA_BINARY, "run", shop, "--timeout-request", "0"}, "", plain_terminal);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("more than 0 milliseconds"), std::string::npos) << refused.err;
}

// --export-environment and --export-globals write the run's variables as exports Newman and the desktop
// app read back; --export-collection writes the collection run.
TEST(RunCommand, ExportsTheRunsVariablesAndCollection) {
  auto server = shop_server();
  TempDir dir;
  // `token` is given in the file and on the command line, `extra` only on the command line. The
  // export must hold `token` once, at the file's position with the later value, and `extra` after
  // the file's entries.
  auto run =
      run_program(shop_run(server, {"-e", environment, "--env-var", "token=cli", "--env-var", "extra=1",
                                    "--global-var", "g=2", "--folder", "Health", "--export-environment",
                                    dir / "env.json", "--export-globals", dir / "globals.json",
                                    "--export-collection", dir / "collection.json"}),
                  "", plain_terminal);
  // An ASSERT, because a run that failed may have left no files, and the comparisons below would
  // then only add confusing failures.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Compared as text, so the indentation, the member order and the final newline are part of what
  // is checked. The name "shop" is the environment's file name without its suffixes.
  EXPECT_EQ(read_file(dir / "env.json"), R"({
  "name": "shop",
  "values": [
    {
      "key": "token",
      "value": "cli",
      "enabled": true
    },
    {
      "key": "password",
      "value": "secret",
      "enabled": true
    },
    {
      "key": "extra",
      "value": "1",
      "enabled": true
    }
  ],
  "_postman_variable_scope": "environment"
}
)");
  // No globals file was given, so the export's name is the fallback "globals". The content is
  // compared as parsed JSON, since the layout is covered above.
  auto globals = nlohmann::json::parse(read_file(dir / "globals.json"));
  EXPECT_EQ(globals["name"], "globals");
  EXPECT_EQ(globals["values"], nlohmann::json::parse(R"([{"key":"g","value":"2","enabled":true}])"));
  EXPECT_EQ(globals["_postman_variable_scope"], "global");
  // The collection must come back byte for byte, not parsed and written again.
  EXPECT_EQ(read_file(dir / "collection.json"), read_file(shop));
}

// Files come from the collection's folder unless --working-dir names another; one outside it needs
// --allow-outside-working-dir.
TEST(RunCommand, WorkingDirectory) {
  const std::string files = fixtures + "run/files.postman_collection.json";
  TempDir dir;
  // The temporary directory is empty, so naming it as the working directory makes hello.txt
  // impossible to find.
  const struct {
    const char* label;
    std::vector<std::string> extra;
    int status;
  } cases[] = {
      {"the collection's folder by default", {"--folder", "file body"}, 0},
      {"another working directory", {"--folder", "file body", "--working-dir", dir.path.string()}, 1},
      {"outside refused", {"--folder", "outside"}, 1},
      {"outside allowed", {"--folder", "outside", "--allow-outside-working-dir"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto server = shop_server();
    std::vector<std::string> args{VELMORA_BINARY,
                                  "run",
                                  files,
                                  "--var",
                                  "name=hello.txt",
                                  "--var",
                                  "base=http://127.0.0.1:" + std::to_string(server.port())};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto run = run_program(args, "", plain_terminal);
    EXPECT_EQ(run.exit_code, c.status) << run.out << run.err;
    // A request whose file is missing or refused must not be sent without it: the server sees
    // nothing. The status is then 1, a failed request, and not 2, since the collection itself can
    // be used.
    EXPECT_EQ(server.requests().size(), c.status == 0 ? 1u : 0u);
  }
}

// The two folders hold two requests each and the broken one comes last, so --bail stops the run
// only after all 4 have been sent: 3 passed, 1 failed.
TEST(RunCommand, TerminalLines) {
  auto server = shop_server();
  auto run =
      run_program(shop_run(server, {"-e", environment, "--folder", "Users", "--folder", "Orders", "--bail"}),
                  "", plain_terminal);
  EXPECT_EQ(run.exit_code, 1);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  // Latencies vary: each is matched as digits.
  const std::string ms = R"(\d+\.\d\d ms)";
  // Each entry is a regular expression, so brackets, question marks and the like from the real
  // output are escaped. The order counts as well: requests appear in the order they ran, followed
  // by the summary.
  const std::vector<std::string> lines{
      R"(▶ Running collection: Shop \(4 requests, 1 iteration\))",
      // Its test script runs, and asserts nothing.
      "  ✔ PASS Users / List users \\[GET\\] " + base + R"(/users\?page=1 -> 200 OK  )" + ms + "  4 bytes",
      "  ✔ PASS Users / Admin / Create user \\[POST\\] " + base + "/users -> 200 OK  " + ms + "  4 bytes",
      "  ✔ PASS Orders / Search orders \\[POST\\] " + base + R"(/orders/search\?api_key=k-ann -> 200 OK  )" +
          ms + "  4 bytes",
      "  ✘ FAIL Orders / Broken order \\[GET\\] " + base + "/orders/broken -> 500 Internal Server Error  " +
          ms + "  2 bytes",
      "-{60}",
      "Requests : 4   Passed : 3   Failed : 1",
      "Tests    : 0   Passed : 0   Failed : 0",
      "Latency  : total " + ms + ", average " + ms,
      R"(Slowest  : .* \()" + ms + R"(\))",
      R"(Stopped at the first failed request \(--bail\))",
  };
  velmora::testing::expect_lines_match(run.out, lines);
  // A failed request is part of the report and goes to standard output, so nothing is expected
  // here.
  EXPECT_EQ(run.err, "");
}

TEST(RunCommand, UnresolvedVariablesAndTransportErrors) {
  // Nothing listens on this port, so each request fails while connecting and no server is needed.
  const std::string base = "http://127.0.0.1:" + std::to_string(velmora::testing::unused_port());
  // Two iterations make the lines carry #1 and #2. No environment is given, which leaves
  // `password` without a value.
  auto run =
      run_program({VELMORA_BINARY, "run", shop, "--var", "base=" + base, "--folder", "Admin", "-n", "2"}, "",
                  plain_terminal);
  EXPECT_EQ(run.exit_code, 1);
  std::istringstream out(run.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  // Lines up to index 3 are read below: the header, the warning and one failure for each
  // iteration.
  ASSERT_GE(lines.size(), 4u) << run.out;
  // The warning is given once for the whole run: the second iteration's failure follows the first
  // one directly, with no warning between them.
  EXPECT_EQ(lines[1], "⚠ Unresolved variable {{password}} is sent as typed");
  EXPECT_EQ(lines[2], "  ✘ FAIL #1 Users / Admin / Create user [POST] " + base +
                          "/users -> ERROR: HTTP Connection Error: error sending request for url (" + base +
                          "/users)");
  EXPECT_TRUE(lines[3].starts_with("  ✘ FAIL #2 ")) << lines[3];
}

TEST(RunCommand, JsonAndJunitReports) {
  auto server = shop_server();
  TempDir dir;
  // No -n is passed: the rows of the CSV file set the number of iterations.
  auto run = run_program(
      shop_run(server, {"-e", environment, "-r", "json,junit", "--reporter-json-export", dir / "report.json",
                        "--reporter-junit-export", dir / "report.xml", "-d", fixtures + "run/users.csv"}),
      "", plain_terminal);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");  // no terminal reporter chosen

  auto report = nlohmann::ordered_json::parse(read_file(dir / "report.json"));
  // ordered_json keeps members as they stand in the file, so this checks their order and not just
  // their presence.
  std::vector<std::string> members;
  for (const auto& [key, value] : report.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"collection_name", "iterations", "requests", "summary",
                                               "unresolved_variables", "bailed"}));
  EXPECT_EQ(report["iterations"], 2);
  // 2 iterations of 5 requests.
  ASSERT_EQ(report["requests"].size(), 10u);
  // Index 0 is the request outside any folder, so the Users folder starts at 1.
  const auto& first = report["requests"][1];
  EXPECT_EQ(first["folder"], nlohmann::ordered_json::array({"Users"}));
  EXPECT_EQ(first["status"], 200);
  EXPECT_EQ(first["passed"], true);
  EXPECT_EQ(first["error"], nullptr);
  // Its test script ran: nothing is left not run, and it asserted nothing.
  EXPECT_EQ(first["scripts_not_run"], nlohmann::ordered_json::array());
  EXPECT_EQ(first["assertions"], nlohmann::ordered_json::array());
  EXPECT_EQ(first["script_errors"], nlohmann::ordered_json::array());
  // The broken order fails once in each iteration.
  EXPECT_EQ(report["summary"]["failed"], 2);
  // Index 8 is the fourth request of the second iteration (5 + 3), so it uses the second CSV row.
  // The comma and the space in that row's value must arrive percent-encoded, as %2C and %20.
  EXPECT_EQ(report["requests"][8]["url"],
            "http://127.0.0.1:" + std::to_string(server.port()) + "/orders/search?api_key=k-carl%2C%20jr");

  const std::string xml = read_file(dir / "report.xml");
  // Each folder becomes a suite that gathers its requests over both iterations, hence 2 tests for
  // one request. Requests outside a folder go to a suite named after the collection. A 500 answer
  // counts as a failure, not as an error.
  EXPECT_NE(xml.find(R"(<testsuite name="Shop" id="0" tests="2" failures="0" errors="0")"),
            std::string::npos);
  EXPECT_NE(xml.find(R"(<testsuite name="Users / Admin" id="2" tests="2")"), std::string::npos);
  EXPECT_NE(xml.find(R"(<testsuite name="Orders" id="3" tests="4" failures="2" errors="0")"),
            std::string::npos);
  // The text itself contains a bracket followed by a quote, which would end a plain raw string, so
  // this one has its own delimiter.
  EXPECT_NE(xml.find(R"j(<testcase name="Broken order (iteration 2)" classname="Orders")j"),
            std::string::npos);
  expect_valid_junit(dir / "report.xml");
}

TEST(RunCommand, JunitOfTransportErrorsAndOddTextIsValid) {
  TempDir dir;
  // The names hold characters that XML must escape, and U+0001, which XML 1.0 cannot hold even
  // when escaped. One request fails to connect and the other has an address with an unclosed
  // bracket; both are failed requests, so the run still ends with 1 and a report.
  std::ofstream(dir / "odd.json") << R"({"info":{"name":"A & <B> \"q\" \u0001"},"item":[
      {"name":"F <1>","item":[{"name":"r & 'x'","request":{"url":"http://127.0.0.1:)"
                                  << velmora::testing::unused_port() << R"(/a?b=<c>"}}]},
      {"name":"bad url","request":{"url":"http://[::1"}}]})";
  auto run = run_program({VELMORA_BINARY, "run", dir / "odd.json", "-r", "junit"}, "", plain_terminal);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.out.starts_with("<?xml")) << run.out;  // no export path: standard output
  std::ofstream(dir / "odd.xml") << run.out;
  // A request that got no answer is written as an error element, unlike the 500 above, which
  // counts as a failure.
  EXPECT_NE(run.out.find("<error message=\"HTTP Connection Error: "), std::string::npos);
  expect_valid_junit(dir / "odd.xml");
}

// The real collections beside the repository, run against a loopback server. Their URL variables are
// pointed at it with --var, and every proxy variable names it too, so no request can leave the machine:
// plain http reaches it as a proxy request, https asks it for a tunnel and is refused.
TEST(RunCommand, SharedCollections) {
  const std::filesystem::path dir = VELMORA_COLLECTIONS_DIR;
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no shared collections at " << dir << "; skipped";
  // CONNECT is how a client asks a proxy for an https tunnel; refusing it makes such requests fail
  // here. Any other request gets an empty JSON object, so scripts that parse the answer have
  // something valid.
  LoopbackServer server([](const SeenRequest& seen) {
    return seen.method == "CONNECT" ? reply(403, "no tunnels") : reply(200, "{}");
  });
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server.port());
  std::vector<std::string> env = plain_terminal;
  for (const char* name :
       {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "all_proxy"})
    env.push_back(std::string(name) + "=" + proxy);
  env.push_back("NO_PROXY=");
  env.push_back("no_proxy=");
  TempDir out;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().string().ends_with(".postman_collection.json")) files.push_back(entry.path());
  // A directory is listed in no particular order; sorting makes the runs repeatable.
  std::ranges::sort(files);
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    // Parsed here as well as by the program, to learn which variables hold URLs and how many
    // requests the report must contain.
    auto collection = collection::read_runnable_collection(read_file(file));
    ASSERT_TRUE(collection.has_value());
    std::vector<std::string> args{VELMORA_BINARY,      "run",
                                  file.string(),       "-r",
                                  "json,junit",        "--reporter-json-export",
                                  out / "report.json", "--reporter-junit-export",
                                  out / "report.xml"};
    bool rewritten = false;
    for (const auto& variable : collection->variables) {
      for (std::string scheme : {"http://", "https://"}) {
        if (!variable.value.starts_with(scheme)) continue;
        std::string rest = variable.value.substr(scheme.size());
        std::string path = rest.find('/') == std::string::npos ? "" : rest.substr(rest.find('/'));
        args.insert(args.end(), {"--var", variable.key + "=" + proxy + path});
        rewritten = true;
      }
    }
    // The server is shared by all collections, so arrivals are measured against the count before
    // this run.
    const std::size_t before = server.requests().size();
    auto run = run_program(args, "", env);
    // Requests may fail, as refused tunnels do, but 2 would mean that the collection could not be
    // used or a report not written.
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.exit_code << run.err;
    auto report = nlohmann::json::parse(read_file(out / "report.json"));
    // One iteration is run, so the report must hold each request of the collection once, the
    // failed ones included.
    EXPECT_EQ(report["requests"].size(), collection->requests.size());
    EXPECT_EQ(report["summary"]["requests"], collection->requests.size());
    // Without a rewritten variable it is not known whether a request gets as far as the server, so
    // nothing is asked of it then.
    if (rewritten) {
      EXPECT_GT(server.requests().size(), before) << "nothing reached the server";
    }
    expect_valid_junit(out / "report.xml");
  }
}

}  // namespace
}  // namespace velmora::cli
