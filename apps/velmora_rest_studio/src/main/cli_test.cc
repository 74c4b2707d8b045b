/*
 * Feeds argument lists to the command-line parser and checks both outcomes: a Cli with the chosen
 * command and its options, or an Exit with a status and the text for out and err. Tests of
 * accepted input go through parsed, which insists on a Cli; tests of errors and help call parse
 * and take the Exit apart. Most tests are tables whose rows pass through one loop of checks. The
 * expected error texts contain messages written by the value readers, so rewording one there means
 * changing rows here. The environment variable JOB_COMPLETION_INDEX is the one piece of state
 * shared between tests: it is set for a single parse and removed again.
 */
#include "main/cli.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora::cli {
namespace {

// Puts a program path in front, as in argv, so that the tests list only what a user types after
// the command name. The list is taken by value, so the insertion leaves a table row unchanged.
std::variant<Cli, Exit> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/local/bin/velmora-studio");
  return parse_command_line(args, false);
}

// ADD_FAILURE records the unexpected Exit with its texts but does not stop the test; std::get then
// throws std::bad_variant_access, so the checks after the call do not run on a missing Cli.
Cli parsed(const std::vector<std::string>& args) {
  auto outcome = parse(args);
  if (auto* exit = std::get_if<Exit>(&outcome))
    ADD_FAILURE() << "unexpected exit: " << exit->err << exit->out;
  return std::get<Cli>(outcome);
}

// The port exists twice, once at the top level and once in Ui, and each row checks the one that
// applies. In "--port 8080 ui" the option belongs to the top level, so Ui keeps its default of
// 3030; only a port written after "ui" reaches it.
TEST(CommandLine, DashboardPorts) {
  struct Case {
    std::vector<std::string> args;
    std::uint16_t port;
    bool ui;
  };
  // The rows cover the spellings of one option: separate, joined with "=", short, and short with
  // the value attached. "+80" reads as 80, and 0 is a valid port, as is the upper bound 65535.
  const Case cases[] = {{{}, 3030, false},
                        {{"--port", "8080"}, 8080, false},
                        {{"--port=8080"}, 8080, false},
                        {{"-p", "8080"}, 8080, false},
                        {{"-p8080"}, 8080, false},
                        {{"-p", "+80"}, 80, false},
                        {{"-p", "0"}, 0, false},
                        {{"--port", "8080", "ui"}, 3030, true},
                        {{"ui", "-p", "9000"}, 9000, true},
                        {{"ui", "--port=65535"}, 65535, true}};
  for (const auto& c : cases) {
    Cli cli = parsed(c.args);
    if (c.ui) {
      // Has to be an ASSERT: dereferencing an empty optional on the next line would be undefined,
      // and a failed ASSERT leaves the test.
      ASSERT_TRUE(cli.command.has_value());
      EXPECT_EQ(std::get<Ui>(*cli.command).port, c.port);
    } else {
      EXPECT_FALSE(cli.command.has_value());
      EXPECT_EQ(cli.port, c.port);
    }
  }
}

TEST(CommandLine, ModeArguments) {
  // Held by value because the Cli returned by parsed is a temporary that is gone after this
  // statement; a reference into its command would dangle.
  auto request = std::get<Request>(*parsed({"request", "http://x/"}).command);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "http://x/");
  EXPECT_FALSE(request.data);
  // The method stays as typed, "post" and not "POST": the reader validates the text and hands back
  // the original.
  request = std::get<Request>(*parsed({"request", "-m", "post", "-d", "{\"a\": 1}", "http://x/"}).command);
  EXPECT_EQ(request.method, "post");
  EXPECT_EQ(request.data, "{\"a\": 1}");
  // "--data=" gives a body that is present but empty, which differs from the absent body checked
  // above.
  request = std::get<Request>(*parsed({"request", "--data=", "http://x/"}).command);
  EXPECT_EQ(request.data, "");

  auto load = std::get<Load>(*parsed({"load", "http://x/"}).command);
  // These values apply when the options are left out; the help text tested below states the same
  // 20 and 200, so a new default has to change in both places.
  EXPECT_EQ(load.concurrency, 20u);
  EXPECT_EQ(load.requests, 200u);
  EXPECT_EQ(load.method, "GET");
  // Options may stand on either side of the URL, and a count may carry a leading "+".
  load = std::get<Load>(*parsed({"load", "-c", "5", "http://x/", "-n", "+50", "--method", "Post"}).command);
  EXPECT_EQ(load.concurrency, 5u);
  EXPECT_EQ(load.requests, 50u);
  EXPECT_EQ(load.method, "Post");
  // 18446744073709551615 is 2^64 - 1, the largest count that fits; the Errors test refuses the
  // number one above it. A concurrency of 0 passes the parser as well.
  load = std::get<Load>(*parsed({"load", "http://x/", "-c", "0", "-n", "18446744073709551615"}).command);
  EXPECT_EQ(load.concurrency, 0u);
  EXPECT_EQ(load.requests, 18446744073709551615u);
  EXPECT_FALSE(load.duration.has_value());
  EXPECT_FALSE(load.rate.has_value());
}

// requests_given records whether -n was typed, which the number alone cannot tell: the last row
// passes 200, equal to the default, and still expects true.
TEST(CommandLine, LoadDurationAndRate) {
  using std::chrono::milliseconds;
  struct Case {
    std::vector<std::string> args;
    // Empty when the row has no -z or --duration, which must differ from any real length of time,
    // since zero is refused as a value.
    std::optional<milliseconds> duration;
    std::optional<double> rate;
    bool requests_given;
  };
  // Units add up and fractions are allowed: "1m30s" is 60,000 + 30,000 = 90,000 ms, and "1.5s" is
  // 1,500 ms. A duration and a request count may be given together.
  const Case cases[] = {
      {{"-z", "30s"}, milliseconds(30'000), {}, false},
      {{"--duration=5m", "-n", "10"}, milliseconds(300'000), {}, true},
      {{"-z1h"}, milliseconds(3'600'000), {}, false},
      {{"-z", "1m30s"}, milliseconds(90'000), {}, false},
      {{"-z", "250ms", "-q", "200"}, milliseconds(250), 200.0, false},
      {{"-z", "1.5s", "--rate", "0.5"}, milliseconds(1'500), 0.5, false},
      {{"-q", "20000", "-n", "200"}, {}, 20000.0, true},
  };
  for (const Case& c : cases) {
    // The row's options follow the mode and the URL, so c.args.front() in the checks below is the
    // row's first option and labels a failure.
    std::vector<std::string> args{"load", "http://x/"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto load = std::get<Load>(*parsed(args).command);
    EXPECT_EQ(load.duration, c.duration) << c.args.front();
    EXPECT_EQ(load.rate, c.rate) << c.args.front();
    EXPECT_EQ(load.requests_given, c.requests_given) << c.args.front();
  }

  // These commands have no options in this test: import and update keep their one argument as
  // typed, and mcp is recognised by the type held in the variant.
  EXPECT_EQ(std::get<Import>(*parsed({"import", "c.json"}).command).file, "c.json");
  EXPECT_TRUE(std::holds_alternative<Mcp>(*parsed({"mcp"}).command));
  EXPECT_EQ(std::get<Update>(*parsed({"update", "d.json"}).command).descriptor, "d.json");
}

// The options request and load share, read the same way by both.
TEST(CommandLine, SendingOptions) {
  // The list holds "X-A: 1" and then "x-a:2 ": names compare without case, so the second replaces
  // the first, and the value loses its outer blanks. "Accept:" shows that a header with an empty
  // value is kept, not dropped.
  const std::vector<std::string> given{"-H",      "X-A: 1",        "--header", "x-a:2 ",   "-H",
                                       "Accept:", "--data-file",   "-",        "--cacert", "ca.pem",
                                       "-k",      "--timeout=0.5", "-f",       "http://x/"};
  // A generic lambda, because Request and Load are separate types that merely share these field
  // names; a field missing from either one would stop the test from compiling.
  auto check = [](const auto& command) {
    EXPECT_EQ(command.headers, (http::HeaderFields{{"x-a", "2"}, {"accept", ""}}));
    EXPECT_EQ(command.data_file, "-");
    EXPECT_EQ(command.cacert, "ca.pem");
    EXPECT_TRUE(command.insecure);
    EXPECT_EQ(command.timeout_s, 0.5);
    EXPECT_TRUE(command.fail);
  };
  // The same arguments follow each mode word, so an option that only one of the two commands
  // understood would fail in the other's round.
  for (std::string mode : {"request", "load"}) {
    std::vector<std::string> args{mode};
    args.insert(args.end(), given.begin(), given.end());
    Cli cli = parsed(args);
    if (mode == "request")
      check(std::get<Request>(*cli.command));
    else
      check(std::get<Load>(*cli.command));
  }
  auto plain = std::get<Load>(*parsed({"load", "http://x/"}).command);
  EXPECT_TRUE(plain.headers.empty());
  // One check covers the six options: if a single one were set by default, the whole expression
  // would be true.
  EXPECT_FALSE(plain.data || plain.data_file || plain.cacert || plain.timeout_s || plain.insecure ||
               plain.fail);
  EXPECT_EQ(std::get<Load>(*parsed({"load", "-d", "b", "http://x/"}).command).data, "b");
}

TEST(CommandLine, LoadShardsAndTheirMerge) {
  // A shard is written INDEX/COUNT with the index counted from 0, so "1/4" is the second of four.
  auto load = std::get<Load>(
      *parsed({"load", "http://x/", "--shard", "1/4", "--start-at", "2026-12-16T08:00:00Z", "--json"})
           .command);
  EXPECT_EQ(load.shard, (load::Shard{1, 4}));
  ASSERT_TRUE(load.start_at.has_value());
  // Compared as text after formatting the parsed time again; the formatter writes six decimals,
  // hence the ".000000" that the argument does not have.
  EXPECT_EQ(executor::format_utc_time(*load.start_at), "2026-12-16T08:00:00.000000Z");
  EXPECT_TRUE(load.json);
  load = std::get<Load>(*parsed({"load", "http://x/"}).command);
  EXPECT_FALSE(load.shard || load.start_at || load.json);

  // The index of a pod in an Indexed Job.
  ::setenv("JOB_COMPLETION_INDEX", "3", 1);
  // "env/4" takes the index from JOB_COMPLETION_INDEX, which is read during parsing, so the
  // variable can go as soon as this call returns. It must go, because the Errors test expects the
  // same "env/4" to be refused while the variable is unset.
  load = std::get<Load>(*parsed({"load", "http://x/", "--shard=env/4"}).command);
  ::unsetenv("JOB_COMPLETION_INDEX");
  EXPECT_EQ(load.shard, (load::Shard{3, 4}));

  // "-" counts as a file name here although it starts like an option, and flags may follow the
  // files.
  auto merge = std::get<Merge>(*parsed({"merge", "a.json", "-", "--allow-missing", "--json"}).command);
  EXPECT_EQ(merge.files, (std::vector<std::string>{"a.json", "-"}));
  EXPECT_TRUE(merge.allow_missing);
  EXPECT_TRUE(merge.json);
}

// Compares the complete error text, so a change to spacing, wording or usage shows up. The usage
// line is that of the subcommand being read when the error arose; "help nope" and the argument
// with invalid UTF-8 get the top-level one, although the latter's row begins with "request".
TEST(CommandLine, Errors) {
  struct Case {
    std::vector<std::string> args;
    // May span more than one line in spite of its name: for a missing argument it includes the
    // indented placeholder, such as "<URL>", on the line after.
    std::string first_line;
    std::string usage;
  };
  const std::string request_usage = "Usage: velmora-studio request [OPTIONS] <URL>";
  const std::string load_usage = "Usage: velmora-studio load [OPTIONS] <URL>";
  const std::string top_usage = "Usage: velmora-studio [OPTIONS] [COMMAND]";
  // Similar input can fail for different reasons. The port reader understands a minus sign, so
  // "-1" is out of range, while a count does not, so "-5" has an invalid digit.
  // 18446744073709551616 is 2^64, one more than fits. "3000h" is 125 days, above the limit of 100.
  // In "4/4" the index is too high because four shards are numbered 0 to 3. Both "30" and "5 m"
  // lack a unit directly after the number.
  const Case cases[] = {
      {{"frobnicate"}, "error: unrecognized subcommand 'frobnicate'", top_usage},
      {{"--frob"}, "error: unexpected argument '--frob' found", top_usage},
      {{"request", "http://x/", "extra"}, "error: unexpected argument 'extra' found", request_usage},
      {{"request", "--frob", "http://x/"}, "error: unexpected argument '--frob' found", request_usage},
      {{"request"}, "error: the following required arguments were not provided:\n  <URL>", request_usage},
      {{"import"},
       "error: the following required arguments were not provided:\n  <FILE>",
       "Usage: velmora-studio import <FILE>"},
      {{"request", "http://x/", "-m"},
       "error: a value is required for '--method <METHOD>' but none was supplied",
       request_usage},
      {{"--port"}, "error: a value is required for '--port <PORT>' but none was supplied", top_usage},
      {{"-p", "70000"},
       "error: invalid value '70000' for '--port <PORT>': 70000 is not in 0..=65535",
       top_usage},
      {{"ui", "-p", "-1"},
       "error: invalid value '-1' for '--port <PORT>': -1 is not in 0..=65535",
       "Usage: velmora-studio ui [OPTIONS]"},
      {{"-p", "80a"},
       "error: invalid value '80a' for '--port <PORT>': invalid digit found in string",
       top_usage},
      {{"--port="},
       "error: invalid value '' for '--port <PORT>': cannot parse integer from empty string",
       top_usage},
      {{"load", "http://x/", "-n", "-5"},
       "error: invalid value '-5' for '--requests <REQUESTS>': invalid digit found in string",
       load_usage},
      {{"load", "http://x/", "-c", "18446744073709551616"},
       "error: invalid value '18446744073709551616' for '--concurrency <CONCURRENCY>': number too large to "
       "fit in "
       "target type",
       load_usage},
      {{"load", "http://x/", "--requests="},
       "error: invalid value '' for '--requests <REQUESTS>': cannot parse integer from empty string",
       load_usage},
      {{"load", "http://x/", "-z", "30"},
       "error: invalid value '30' for '--duration <DURATION>': missing or unknown unit in duration (use ms, "
       "s, m "
       "or h)",
       load_usage},
      {{"load", "http://x/", "-z", "5 m"},
       "error: invalid value '5 m' for '--duration <DURATION>': missing or unknown unit in duration (use ms, "
       "s, "
       "m or h)",
       load_usage},
      {{"load", "http://x/", "-z", "0s"},
       "error: invalid value '0s' for '--duration <DURATION>': duration must be longer than zero",
       load_usage},
      {{"load", "http://x/", "--duration", "1x"},
       "error: invalid value '1x' for '--duration <DURATION>': missing or unknown unit in duration (use ms, "
       "s, m "
       "or h)",
       load_usage},
      {{"load", "http://x/", "-z", "s"},
       "error: invalid value 's' for '--duration <DURATION>': invalid duration (expected e.g. 30s, 5m or 1h)",
       load_usage},
      {{"load", "http://x/", "-z", "3000h"},
       "error: invalid value '3000h' for '--duration <DURATION>': duration too long (at most 100 days)",
       load_usage},
      {{"load", "http://x/", "-q", "0"},
       "error: invalid value '0' for '--rate <RATE>': rate must be greater than zero",
       load_usage},
      {{"load", "http://x/", "-q", "fast"},
       "error: invalid value 'fast' for '--rate <RATE>': invalid rate (expected requests per second, e.g. "
       "200 "
       "or 0.5)",
       load_usage},
      {{"request", "http://x/", "-m", "GET", "-m", "POST"},
       "error: the argument '--method <METHOD>' cannot be used multiple times",
       request_usage},
      {{"-p", "1", "--port", "2"},
       "error: the argument '--port <PORT>' cannot be used multiple times",
       top_usage},
      {{"request", "http://\xFF/"}, "error: invalid UTF-8 was detected in one or more arguments", top_usage},
      {{"help", "nope"}, "error: unrecognized subcommand 'nope'", top_usage},
      {{"mcp", "-V"}, "error: unexpected argument '-V' found", "Usage: velmora-studio mcp"},
      {{"load", "http://x/", "--shard", "4/4"},
       "error: invalid value '4/4' for '--shard <SHARD>': shard index 4 is not below the number of shards 4",
       load_usage},
      {{"load", "http://x/", "--shard", "env/4"},
       "error: invalid value 'env/4' for '--shard <SHARD>': JOB_COMPLETION_INDEX is not set",
       load_usage},
      {{"load", "http://x/", "--start-at", "soon"},
       "error: invalid value 'soon' for '--start-at <TIME>': expected an RFC 3339 time such as "
       "2026-12-16T08:00:00Z",
       load_usage},
      {{"merge"},
       "error: the following required arguments were not provided:\n  <FILE>",
       "Usage: velmora-studio merge [OPTIONS] [<FILE>]..."},
  };
  for (const auto& c : cases) {
    auto outcome = parse(c.args);
    // Stops before std::get would throw on a Cli; the streamed line tells which row was accepted
    // by mistake.
    ASSERT_TRUE(std::holds_alternative<Exit>(outcome)) << c.first_line;
    const Exit& exit = std::get<Exit>(outcome);
    EXPECT_EQ(exit.status, 2) << c.first_line;
    // Error text belongs in err alone, so a caller that captures out receives nothing on failure.
    EXPECT_EQ(exit.out, "");
    // The layout is the error, a blank line, the usage, a blank line, then the hint with a final
    // newline.
    EXPECT_EQ(exit.err, c.first_line + "\n\n" + c.usage + "\n\nFor more information, try '--help'.\n");
  }
}

TEST(CommandLine, ImportPathMayBeAnyBytes) {
  // A lone \xE9 byte is not valid UTF-8, yet a file name may contain it, whereas the Errors test
  // refuses such a byte in a URL. The path must come back byte for byte. The "." after the escape
  // also ends it; a hexadecimal digit there would be read as part of it.
  EXPECT_EQ(std::get<Import>(*parsed({"import", "caf\xE9.json"}).command).file, "caf\xE9.json");
}

TEST(CommandLine, RunOptions) {
  // Run is qualified because a TEST body is a member of a class derived from testing::Test, whose
  // own member Run would be found first.
  const cli::Run defaults = std::get<cli::Run>(*parsed({"run", "c.json"}).command);
  EXPECT_EQ(defaults.collection, "c.json");
  EXPECT_FALSE(defaults.iterations.has_value());
  EXPECT_FALSE(defaults.expect_status.has_value());
  EXPECT_TRUE(defaults.reporters.cli);
  EXPECT_FALSE(defaults.reporters.json || defaults.reporters.junit || defaults.bail);

  // The collection stands between options on purpose, and --var and --folder each appear twice:
  // they collect values, unlike --method or --port, which are refused when repeated. "--var=b=x=y"
  // is cut at the option's own "=" and then at the first one in the value, giving the key b and
  // the value "x=y".
  const cli::Run all = std::get<cli::Run>(*parsed({"run",
                                                   "--var",
                                                   "a=1",
                                                   "-e",
                                                   "env.json",
                                                   "c.json",
                                                   "--var=b=x=y",
                                                   "--folder",
                                                   "F",
                                                   "--folder",
                                                   "G",
                                                   "-n",
                                                   "3",
                                                   "-d",
                                                   "rows.csv",
                                                   "--delay",
                                                   "5",
                                                   "--bail",
                                                   "--expect-status",
                                                   "2xx,404",
                                                   "-r",
                                                   "json,junit",
                                                   "--reporter-json-export",
                                                   "r.json",
                                                   "--reporter-junit-export",
                                                   "r.xml"})
                                               .command);
  EXPECT_EQ(all.collection, "c.json");
  EXPECT_EQ(all.environment, "env.json");
  // Variables keep the order of the command line, whichever way the option was spelled.
  EXPECT_EQ(all.variables, (std::vector<collection::KeyValue>{{"a", "1"}, {"b", "x=y"}}));
  EXPECT_EQ(all.folders, (std::vector<std::string>{"F", "G"}));
  EXPECT_EQ(all.iterations, 3u);
  EXPECT_EQ(all.iteration_data, "rows.csv");
  EXPECT_EQ(all.delay_ms, 5u);
  EXPECT_TRUE(all.bail);
  ASSERT_TRUE(all.expect_status.has_value());
  // In "2xx,404" the status 404 passes as a single entry though its class is not listed; 302
  // matches neither entry.
  EXPECT_TRUE(all.expect_status->passes(404));
  EXPECT_FALSE(all.expect_status->passes(302));
  // Naming reporters replaces the default choice instead of adding to it, so cli is off unless the
  // list names it.
  EXPECT_FALSE(all.reporters.cli);
  EXPECT_TRUE(all.reporters.json && all.reporters.junit);
  EXPECT_EQ(all.json_export, "r.json");
  EXPECT_EQ(all.junit_export, "r.xml");

  // Here only the start of err is compared, so rows leave out the usage; the last row even stops
  // before the list of missing arguments.
  const struct {
    std::vector<std::string> args;
    std::string first_line;
  } refused[] = {
      {{"run", "c.json", "--var", "oops"},
       "error: invalid value 'oops' for '--var <KEY=VALUE>': expected KEY=VALUE, got 'oops'"},
      {{"run", "c.json", "-r", "cli,xml"},
       "error: invalid value 'cli,xml' for '--reporter <REPORTERS>': unknown reporter 'xml' (cli, json, "
       "junit)"},
      {{"run", "c.json", "--expect-status", "20"},
       "error: invalid value '20' for '--expect-status <STATUSES>': '20' is neither a status (200) nor a "
       "class "
       "(2xx)"},
      {{"run", "c.json", "-n", "x"},
       "error: invalid value 'x' for '--iterations <N>': invalid digit found in string"},
      {{"run"}, "error: the following required arguments were not provided:"},
  };
  for (const auto& c : refused) {
    auto outcome = parse(c.args);
    // Needed before the std::get calls below, which would throw if the row had been accepted.
    ASSERT_TRUE(std::holds_alternative<Exit>(outcome)) << c.first_line;
    EXPECT_EQ(std::get<Exit>(outcome).status, 2);
    EXPECT_TRUE(std::get<Exit>(outcome).err.starts_with(c.first_line)) << std::get<Exit>(outcome).err;
  }
}

// Each piece is searched for anywhere in the output, so neither the order nor the text in between
// is checked. Newlines inside a piece tie it to the start or end of a line.
TEST(CommandLine, HelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> contains;
  };
  // The blanks between an option and its description are part of the pieces, and their width
  // differs per command: "--help" is followed by more of them under request than at the top level,
  // where the option names are shorter. Adding a longer option can therefore shift the column and
  // break rows that do not mention it.
  const Case cases[] = {
      {{"-V"}, {"velmora-studio 1.0.0\n"}},
      {{"--version"}, {"velmora-studio 1.0.0\n"}},
      {{"--help"},
       {"Usage: velmora-studio [OPTIONS] [COMMAND]\n", "\nCommands:\n",
        "  ui       Launch the lightweight Zero-Electron Web HUD on localhost\n",
        "  request  Fire a single HTTP request directly from terminal\n",
        "  import   Import Postman Collection v2.1 JSON file\n",
        "  mcp      Start Model Context Protocol (MCP) stdio server for Claude Desktop / Cursor IDE\n",
        "  help     Print this message or the help of the given subcommand(s)\n",
        "  -p, --port <PORT>  Launch embedded Web HUD directly if no subcommand provided [default: 3030]\n",
        "  -h, --help         Print help\n", "  -V, --version      Print version\n"}},
      {{"help"}, {"Usage: velmora-studio [OPTIONS] [COMMAND]\n"}},
      {{"help", "request"},
       {"Fire a single HTTP request directly from terminal\n\nUsage: velmora-studio request [OPTIONS] "
        "<URL>\n",
        "Arguments:\n  <URL>  Target URL\n",
        "  -m, --method <METHOD>              HTTP Method (GET, POST, PUT, DELETE, PATCH, or any other "
        "token) "
        "[default: GET]\n",
        "  -d, --data <DATA>                  Request Body (JSON string)\n",
        "  -h, --help                         Print help\n"}},
      {{"load", "-h"},
       {"Usage: velmora-studio load [OPTIONS] <URL>\n", "  <URL>  Target URL to benchmark\n",
        "-c, --concurrency <CONCURRENCY>  Number of concurrent virtual users [default: 20]\n",
        "-n, --requests <REQUESTS>        Total requests to fire [default: 200]\n",
        "-m, --method <METHOD>            HTTP Method [default: GET]\n", "100,000 requests per second"}},
      {{"ui", "--help"},
       {"Usage: velmora-studio ui [OPTIONS]\n",
        "  -p, --port <PORT>  Port to bind the Web HUD dashboard to [default: 3030]\n"}},
      {{"import", "--help"},
       {"Usage: velmora-studio import <FILE>\n", "  <FILE>  Path to postman_collection.json\n"}},
      {{"mcp", "--help"}, {"Usage: velmora-studio mcp\n"}},
      {{"update", "--help"}, {"Usage: velmora-studio update <DESCRIPTOR>\n"}},
      {{"run", "--help"},
       {"Usage: velmora-studio run [OPTIONS] <COLLECTION>\n", "--var <KEY=VALUE>", "--bail",
        "-r, --reporter <REPORTERS>", "[default: cli]"}},
  };
  for (const auto& c : cases) {
    auto outcome = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Exit>(outcome)) << c.args.front();
    const Exit& exit = std::get<Exit>(outcome);
    // Help and version requests also end in an Exit, but with status 0 and their text in out, the
    // reverse of an error.
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.err, "");
    // EXPECT lets the loop go on, so one run reports every missing piece along with the full
    // output.
    for (const auto& piece : c.contains)
      EXPECT_NE(exit.out.find(piece), std::string::npos) << piece << "\n---\n" << exit.out;
  }
}

// Commands absent from the list still have to parse and to have help of their own, which the rest
// of the test checks.
TEST(CommandLine, CommandsKeptOutOfTheHelpList) {
  auto help = std::get<Exit>(parse({"--help"})).out;
  // The newline and two blanks match an entry of the command list only, so the words may still
  // occur elsewhere in the help, as "version" does in "--version".
  for (std::string_view hidden : {"\n  completion ", "\n  version ", "--man"})
    EXPECT_EQ(help.find(hidden), std::string::npos) << hidden;

  EXPECT_EQ(std::get<Completion>(*parsed({"completion", "zsh"}).command).shell, "zsh");
  EXPECT_FALSE(std::get<Version>(*parsed({"version"}).command).verbose);
  EXPECT_TRUE(std::get<Version>(*parsed({"version", "--verbose"}).command).verbose);

  // For a positional argument the message names just the placeholder '<SHELL>', where an option is
  // named as in '--port <PORT>'.
  Exit refused = std::get<Exit>(parse({"completion", "tcsh"}));
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(
      refused.err.starts_with("error: invalid value 'tcsh' for '<SHELL>': unknown shell (bash, zsh, "
                              "fish)\n\nUsage: velmora-studio completion <SHELL>\n"))
      << refused.err;

  Exit man = std::get<Exit>(parse({"help", "--man"}));
  EXPECT_EQ(man.status, 0);
  // .TH is the title macro of a man page and must begin a line, hence the newline in the search.
  // The C++ literal "\\-" stands for the characters \-, which is how roff writes a plain minus
  // sign.
  EXPECT_NE(man.out.find("\n.TH VELMORA\\-STUDIO 1 "), std::string::npos);
  Exit topic = std::get<Exit>(parse({"help", "completion"}));
  EXPECT_TRUE(
      topic.out.starts_with("Print the completion script of a shell\n\nUsage: velmora-studio "
                            "completion <SHELL>\n"))
      << topic.out;
}

}  // namespace
}  // namespace velmora::cli
