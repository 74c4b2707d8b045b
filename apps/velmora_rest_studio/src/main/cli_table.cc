// Every subcommand and its options, one row each. Defaults live in the structs of cli.h; the default shown
// in the help is the row's, formatted from the named default where the struct takes one.
#include "collection/run_sources.h"
#include "collection/status_check.h"
#include "executor/executor.h"
#include "load/load.h"
#include "load/threshold.h"
#include "main/cli_grammar.h"
#include "main/cli_help.h"
#include "main/cli_values.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iterator>
#include <string>

namespace velmora::cli {

namespace {

// A setter of a shared options struct (a base of the subcommand's own struct), as a setter of the subcommand.
template <class Command, auto SharedSetter>
std::expected<void, std::string> shared(Command& command, const std::string& value) {
  return SharedSetter(command, value);
}

// A default number as the help shows it; rows keep views, so the text lasts as long as the program.
template <auto Value>
std::string_view shown() {
  static const std::string text = std::to_string(Value);
  return text;
}

// How requests travel, the same for one request, a load run and a collection run.
template <class Command>
std::vector<Row<Command>> transport_rows() {
  return {
      {"--cacert",
       {"PATH", Offer::path},
       "Trust the CA certificates in this PEM file too",
       shared<Command, store<&Transport::cacert>>},
      {"-k,--insecure",
       "",
       "Skip TLS certificate verification",
       shared<Command, enable<&Transport::insecure>>,
       {},
       Kind::flag},
      {"--timeout", "SECONDS", "Total time one request may take",
       shared<Command, store<&Transport::timeout_s, seconds>>, shown<executor::default_timeout.count()>()},
      {"--cert",
       {"FILE", Offer::path},
       "Client certificate (PEM) for mutual TLS; its key too unless --key names it",
       shared<Command, store<&Transport::cert>>},
      {"--key",
       {"FILE", Offer::path},
       "Private key (PEM) of the --cert certificate",
       shared<Command, store<&Transport::key>>},
      {"--pass", "PHRASE", "Pass phrase of the --key (or --cert) key",
       shared<Command, store<&Transport::pass>>},
  };
}

// What a request sends and how, the same for one request and for a load run.
template <class Command>
std::vector<Row<Command>> sending_rows() {
  std::vector<Row<Command>> rows{
      {"-H,--header",
       "HEADER",
       "Request header \"Name: value\" (repeatable; a later one replaces an earlier)",
       shared<Command, header<&Sending::headers>>,
       {},
       Kind::repeated},
      {"--data-file",
       {"PATH", Offer::path},
       "Request body read from a file, byte for byte (- for standard input)",
       shared<Command, store<&Sending::data_file>>,
       {},
       Kind::value,
       "data"},
  };
  std::ranges::move(transport_rows<Command>(), std::back_inserter(rows));
  rows.push_back({"-f,--fail",
                  "",
                  "Exit with status 1 when a request fails or answers 400 or more",
                  shared<Command, enable<&Sending::fail>>,
                  {},
                  Kind::flag});
  rows.push_back({"--json",
                  "",
                  "Print one JSON document on standard output instead of the report",
                  shared<Command, enable<&Sending::json>>,
                  {},
                  Kind::flag});
  return rows;
}

std::expected<void, std::string> set_method(Request& request, const std::string& value) {
  request.method_given = true;
  return store<&Request::method, method>(request, value);
}

// A count of redirects, at least 1: following none is --no-location.
std::expected<std::uint64_t, std::string> redirect_count(std::string_view value) {
  auto given = count(value);
  if (given && *given == 0) return std::unexpected("at least 1 (--no-location follows none)");
  return given;
}

// --http1.1, --http2 and --http2-prior-knowledge.
template <http::HttpVersion Version>
std::expected<void, std::string> speak(Request& request, const std::string&) {
  request.http_version = Version;
  return {};
}

std::expected<void, std::string> set_requests(Load& load, const std::string& value) {
  load.requests_given = true;
  return store<&Load::requests, count>(load, value);
}

// Standard output holds one thing: the JSON document or the body.
std::optional<Refusal> check_request(const Request& request) {
  if (request.json && request.output == "-")
    return Refusal{"output", "-", "standard output holds the JSON document (--json)"};
  return std::nullopt;
}

}  // namespace

void define_commands(Grammar& g) {
  g.top({
      {"-p,--port", "PORT", "Launch embedded Web HUD directly if no subcommand provided",
       store<&Cli::port, port>, "3030"},
  });

  g.add<Ui>(
      "ui", "Launch the lightweight Zero-Electron Web HUD on localhost",
      {
          {"-p,--port", "PORT", "Port to bind the Web HUD dashboard to", store<&Ui::port, port>, "3030"},
      });

  g.add<Request>(
      "request", "Fire a single HTTP request directly from terminal",
      {
          {"-m,--method",
           {"METHOD", Offer::choice, executor::request_methods},
           "HTTP Method (GET, POST, PUT, DELETE, PATCH, or any other token)",
           set_method,
           "GET"},
          {"url", "URL", "Target URL", store<&Request::url>},
          {"-d,--data", "DATA", "Request Body (JSON string)", store<&Request::data>},
          {"-i,--include",
           "",
           "Show the response's status line and every header line, as received, after the status",
           enable<&Request::include>,
           {},
           Kind::flag},
          {"-o,--output",
           {"FILE", Offer::path},
           "Write the response body to FILE, byte for byte, instead of showing it (- for "
           "standard output)",
           store<&Request::output>},
          {"--body",
           "",
           "Print only the response body, byte for byte, on standard output (the report on "
           "standard error)",
           enable<&Request::body_only>,
           {},
           Kind::flag,
           "output,json"},
          {"--pretty",
           "",
           "Show a JSON body indented, coloured when styling is on",
           enable<&Request::pretty>,
           {},
           Kind::flag},
          {"--compressed",
           "",
           "Ask for a compressed response (gzip, deflate, br, zstd) and decode it",
           enable<&Request::compressed>,
           {},
           Kind::flag},
          {"-v,--verbose",
           "",
           "Show the request as sent, redirects, protocol, address and timings on standard error",
           enable<&Request::verbose>,
           {},
           Kind::flag},
          {"-j,--json-data",
           "JSON",
           "JSON body, sent with Content-Type and Accept application/json unless -H gives them; "
           "POST unless -m",
           store<&Request::json_data>,
           {},
           Kind::value,
           "data,data-file"},
          {"-F,--form",
           "NAME=VALUE",
           "Multipart form field (repeatable): NAME=VALUE, NAME=@FILE to upload, NAME=<FILE for its "
           "bytes, then ;type=TYPE or ;filename=NAME; POST unless -m",
           store<&Request::form, form_field>,
           {},
           Kind::repeated,
           "data,data-file,json-data"},
          {"--form-string",
           "NAME=VALUE",
           "Multipart form field whose value is taken as typed (repeatable)",
           store<&Request::form, literal_form_field>,
           {},
           Kind::repeated,
           "data,data-file,json-data"},
          {"--data-urlencode",
           "DATA",
           "URL-encoded body piece (repeatable, joined by &): TEXT, NAME=TEXT, @FILE or NAME@FILE; "
           "POST unless -m",
           store<&Request::urlencoded>,
           {},
           Kind::repeated,
           "data,data-file,json-data,form,form-string"},
          {"-u,--user", "USER[:PASSWORD]",
           "Basic credentials; without the password it is asked for on a terminal", store<&Request::user>},
          {"--digest",
           "",
           "Send the -u credentials by digest authentication",
           enable<&Request::digest>,
           {},
           Kind::flag},
          {"--bearer",
           "TOKEN",
           "Bearer token for the Authorization header",
           store<&Request::bearer>,
           {},
           Kind::value,
           "user"},
          {"-b,--cookie",
           {"COOKIES|FILE", Offer::path},
           "Cookies to send (\"a=1; b=2\"), or a file of cookies to read",
           store<&Request::cookie>},
          {"-c,--cookie-jar",
           {"FILE", Offer::path},
           "Write the cookies known at the end to FILE",
           store<&Request::cookie_jar>},
          {"--proxy", "URL", "Proxy to send through, instead of the environment's (\"\": none)",
           store<&Request::proxy>},
          {"--noproxy", "LIST",
           "Hosts reached without the proxy (comma-separated; * for all), instead of NO_PROXY",
           store<&Request::noproxy>},
          {"--resolve",
           "HOST:PORT:ADDRESS",
           "Connect to ADDRESS for HOST:PORT instead of looking the name up (repeatable)",
           store<&Request::resolve, resolve_entry>,
           {},
           Kind::repeated},
          {"--connect-timeout", "SECONDS", "Time the connection may take",
           store<&Request::connect_timeout_s, seconds>},
          {"--max-redirs", "N", "Redirects followed at most (more is a failure)",
           store<&Request::max_redirs, redirect_count>, shown<http::default_max_redirects>()},
          {"--no-location",
           "",
           "Do not follow redirects: the redirect is the answer",
           enable<&Request::no_location>,
           {},
           Kind::flag,
           "max-redirs"},
          {"--http1.1",
           "",
           "Speak HTTP/1.1 only",
           speak<http::HttpVersion::http1_1>,
           {},
           Kind::flag,
           "http2,http2-prior-knowledge"},
          {"--http2",
           "",
           "Speak HTTP/2: over TLS by ALPN, over plain HTTP by an upgrade",
           speak<http::HttpVersion::http2>,
           {},
           Kind::flag,
           "http2-prior-knowledge"},
          {"--http2-prior-knowledge",
           "",
           "Speak HTTP/2 from the first byte, plain HTTP included (h2c)",
           speak<http::HttpVersion::http2_prior_knowledge>,
           {},
           Kind::flag},
      },
      sending_rows<Request>(), check_request);

  g.add<Load>(
      std::string_view("load"), load_description,
      {
          {"url", "URL", "Target URL to benchmark", store<&Load::url>},
          {"-m,--method",
           {"METHOD", Offer::choice, load::load_methods},
           "HTTP Method",
           store<&Load::method>,
           load::default_method},
          {"-c,--concurrency", "CONCURRENCY", "Number of concurrent virtual users",
           store<&Load::concurrency, count>, shown<load::default_concurrency>()},
          {"-n,--requests", "REQUESTS", "Total requests to fire", set_requests,
           shown<load::default_total_requests>()},
          {"-d,--data", "DATA", "Body of every request", store<&Load::data>},
          {"--streams", "STREAMS", "Virtual users sharing one HTTP/2 connection, each on its own stream",
           store<&Load::streams, count>, "1"},
          {"-z,--duration", "DURATION",
           "Fire requests for this long (e.g. 30s, 5m, 1h); with -n, whichever ends first",
           store<&Load::duration, duration>},
          {"-q,--rate", "RATE",
           "Requests per second, started at fixed intervals (latency from the scheduled start)",
           store<&Load::rate, rate>},
          {"-t,--threads", "N", "I/O threads driving the users (default: half the usable CPUs, at least 1)",
           store<&Load::threads, thread_count>},
          {"--no-retry",
           "",
           "Never send a request again after a reused connection closed without answering it",
           enable<&Load::no_retry>,
           {},
           Kind::flag},
          {"--shard", "SHARD",
           "Run shard I (from 0) of N of this load: I/N, or env/N to take I from JOB_COMPLETION_INDEX",
           store<&Load::shard, shard>},
          {"--start-at", "TIME", "Start sending at this RFC 3339 time, so that the shards start together",
           store<&Load::start_at, utc_time>},
          {"--run-id", "ID",
           "Name the run in each shard's report (derived from the options and --start-at by default)",
           store<&Load::run_id>},
          {"--threshold",
           "EXPR",
           "Pass or fail the run on this (repeatable): p95<200ms, avg<50ms, errors<1%, error_count==0, "
           "rps>=100, status_5xx==0; exit 99 when one fails",
           store<&Load::thresholds, load::parse_threshold>,
           {},
           Kind::repeated},
          {"--wait-for", "URL|FILE",
           "Once ready, wait until the URL answers 200 (its Date header measures this clock) or the file "
           "exists",
           store<&Load::wait_for>},
      },
      sending_rows<Load>());

  g.add<Import>("import", "Import Postman Collection v2.1 JSON file",
                {
                    {"file", {"FILE", Offer::path}, "Path to postman_collection.json", store<&Import::file>},
                });

  g.add<Run>(
      "run", "Run the requests of a Postman Collection v2.1 and report on each",
      {
          {"collection",
           {"COLLECTION", Offer::path},
           "Path to postman_collection.json",
           store<&Run::collection>},
          {"-e,--environment",
           {"FILE", Offer::path},
           "Postman environment export (JSON)",
           store<&Run::environment>},
          {"--env-var",
           "KEY=VALUE",
           "Environment variable, over the environment file and under a data row (repeatable)",
           store<&Run::environment_variables, collection::read_variable_assignment>,
           {},
           Kind::repeated},
          {"-g,--globals",
           {"FILE", Offer::path},
           "Postman globals export (JSON), the weakest variables",
           store<&Run::globals>},
          {"--global-var",
           "KEY=VALUE",
           "Global variable, over the globals file (repeatable)",
           store<&Run::global_variables, collection::read_variable_assignment>,
           {},
           Kind::repeated},
          {"--var",
           "KEY=VALUE",
           "Variable overriding every other source (repeatable)",
           store<&Run::variables, collection::read_variable_assignment>,
           {},
           Kind::repeated},
          {"--folder",
           "NAME",
           "Run only the requests of this folder, at any depth, or the request of this name (repeatable)",
           store<&Run::folders>,
           {},
           Kind::repeated},
          {"-n,--iterations", "N", "Times to run the selection [default: 1, or one per data row]",
           store<&Run::iterations, count>},
          {"-d,--iteration-data",
           {"FILE", Offer::path},
           "CSV (header row) or JSON array of objects; one iteration per row",
           store<&Run::iteration_data>},
          {"--delay", "MS", "Pause between requests, in milliseconds", store<&Run::delay_ms, count>, "0"},
          {"--delay-request", "MS", "Pause between requests, in milliseconds (as --delay)",
           store<&Run::delay_ms, count>},
          {"--timeout-request", "MS", "Total time one request may take, in milliseconds (as --timeout)",
           shared<Run, store<&Transport::timeout_s, milliseconds_as_seconds>>},
          {"--bail", "", "Stop at the first failed request or error", enable<&Run::bail>, {}, Kind::flag},
          {"--working-dir",
           {"DIR", Offer::path},
           "Directory the files requests send are read from [default: the collection's]",
           store<&Run::working_dir>},
          {"--allow-outside-working-dir",
           "",
           "Let requests send files outside the working directory",
           enable<&Run::allow_outside_working_dir>,
           {},
           Kind::flag},
          {"-x,--suppress-exit-code",
           "",
           "Exit 0 even when a request failed",
           enable<&Run::suppress_exit_code>,
           {},
           Kind::flag},
          {"--expect-status", "STATUSES",
           "Statuses that pass, e.g. 2xx or 200,201 [default: below 400; with test scripts, any]",
           store<&Run::expect_status, collection::read_status_check>},
          {"--script-timeout", "MS", "Time limit of each pre-request and test script, in milliseconds",
           store<&Run::script_timeout_ms, count>, "5000"},
          {"--timeout-script", "MS", "Time limit of each script, in milliseconds (as --script-timeout)",
           store<&Run::script_timeout_ms, count>},
          {"-r,--reporter",
           {"REPORTERS", Offer::choice_list, reporter_names},
           "Reports to write: cli, json, junit (comma-separated)",
           store<&Run::reporters, reporter_list>,
           "cli"},
          {"--reporter-json-export",
           {"PATH", Offer::path},
           "File for the JSON report [default: standard output]",
           store<&Run::json_export>},
          {"--reporter-junit-export",
           {"PATH", Offer::path},
           "File for the JUnit XML report [default: standard output]",
           store<&Run::junit_export>},
          {"--export-environment",
           {"PATH", Offer::path},
           "Write the run's environment variables here, as an environment export",
           store<&Run::export_environment>},
          {"--export-globals",
           {"PATH", Offer::path},
           "Write the run's global variables here, as a globals export",
           store<&Run::export_globals>},
          {"--export-collection",
           {"PATH", Offer::path},
           "Write the collection run here",
           store<&Run::export_collection>},
      },
      transport_rows<Run>());

  g.add<Mcp>("mcp", "Start Model Context Protocol (MCP) stdio server for Claude Desktop / Cursor IDE", {});

  g.add<Update>("update", "Update velmora-studio from a signed release descriptor",
                {
                    {"descriptor",
                     {"DESCRIPTOR", Offer::path},
                     "Path or https:// URL of the update descriptor (JSON)",
                     store<&Update::descriptor>},
                });

  g.add<Merge>(
      "merge", "Merge the JSON reports of the shards of one load run into its report",
      {
          {"files",
           {"FILE", Offer::path},
           "Shard reports (load --shard … --json); - reads standard input",
           store<&Merge::files>,
           "",
           Kind::repeated},
          {"--allow-missing", "", "Merge the shards given even when others are missing",
           enable<&Merge::allow_missing>, "", Kind::flag},
          {"--json", "", "Print the merged report as JSON", enable<&Merge::json>, "", Kind::flag},
          {"--start-tolerance", "SECONDS", "Refuse shards that started further apart than this (default 10)",
           store<&Merge::start_tolerance, seconds>},
      });

  g.add<Completion>("completion", "Print the completion script of a shell",
                    {
                        {"shell",
                         {"SHELL", Offer::choice, completion_shells},
                         "bash, zsh or fish",
                         store<&Completion::shell, shell>},
                    });
  g.add<Version>("version", "Print the version",
                 {
                     {"--verbose",
                      "",
                      "Also print the commit, build type, libraries and HTTP features",
                      enable<&Version::verbose>,
                      {},
                      Kind::flag},
                 });
  g.hide("completion");
  g.hide("version");

  g.help = g.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  CLI::Option* topics =
      g.help->add_option("command", g.help_topics, "Print help for the subcommand(s)")->type_name("COMMAND");
  g.offer(topics, {"COMMAND", Offer::command});
  g.help->add_flag("--man", g.man_page, "Print the manual page (roff)")->group("");
}

}  // namespace velmora::cli
