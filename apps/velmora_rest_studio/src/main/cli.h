#pragma once
// The command line: grammar, help, version and errors.
#include "collection/run_model.h"
#include "collection/status_check.h"
#include "executor/utc_time.h"
#include "load/records.h"
#include "load/shard.h"
#include "load/threshold.h"

#include <velmora/http/client.h>
#include <velmora/http/header_fields.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora::cli {

struct Ui {
  std::uint16_t port = 3030;
};

// How requests travel: trust and time. The same for request, load and run.
struct Transport {
  std::optional<std::string> cacert;
  bool insecure = false;
  std::optional<double> timeout_s;
  std::optional<std::string> cert;  // the client certificate (PEM) of mutual TLS
  std::optional<std::string> key;   // its key, when not in the certificate's file
  std::optional<std::string> pass;  // the key's pass phrase
};
// What a request sends beyond method and URL, and how the result is given: the same for request and load.
struct Sending : Transport {
  http::HeaderFields headers;
  std::optional<std::string> data_file;  // "-": standard input
  bool fail = false;
  bool json = false;  // one JSON document on standard output instead of the report
};
struct Request : Sending {
  std::string method = "GET";
  std::string url;
  std::optional<std::string> data;
  bool include = false;               // the response headers after the status line
  std::optional<std::string> output;  // the body goes to this file, byte for byte; "-": standard output
  bool body_only = false;             // the body alone on standard output, the report on standard error
  bool pretty = false;                // a JSON body shown indented, coloured when styling is on
  bool compressed = false;            // ask for the encodings libcurl decodes, and decode
  bool verbose = false;               // the exchange on standard error, and in the JSON document
  bool method_given = false;          // without -m, a form, --json-data or --data-urlencode is a POST
  std::optional<std::string> json_data;
  std::vector<http::FormPart> form;     // -F and --form-string, in the order given
  std::vector<std::string> urlencoded;  // --data-urlencode pieces as typed, joined by "&"
  std::optional<std::string> user;      // -u USER[:PASSWORD] as typed
  bool digest = false;
  std::optional<std::string> bearer;
  std::optional<std::string> cookie;      // -b: cookies "a=1; b=2", or a file of cookies
  std::optional<std::string> cookie_jar;  // -c
  std::optional<std::string> proxy;       // "": none, whatever the environment says
  std::optional<std::string> noproxy;
  std::vector<std::string> resolve;  // HOST:PORT:ADDRESS entries
  std::optional<double> connect_timeout_s;
  std::optional<std::uint64_t> max_redirs;
  bool no_location = false;
  std::optional<http::HttpVersion> http_version;
};
struct Load : Sending {
  std::string url;
  std::string method = std::string(load::default_method);
  std::uint64_t concurrency = load::default_concurrency;
  std::uint64_t requests = load::default_total_requests;
  std::optional<std::string> data;
  std::uint64_t streams = 1;
  bool requests_given = false;  // without -n, a duration alone bounds the run
  std::optional<std::chrono::milliseconds> duration;
  std::optional<double> rate;
  std::optional<std::uint64_t> threads;       // I/O threads; none: the engine's default
  bool no_retry = false;                      // a lost request fails instead of going again
  std::optional<load::Shard> shard;           // this process runs one shard of the run
  std::optional<executor::UtcTime> start_at;  // wait until then before sending
  std::optional<std::string> run_id;          // names the run in each shard's report
  std::vector<load::Threshold> thresholds;    // judged on the report; one missed exits 99
  std::optional<std::string> wait_for;        // a URL or file: the signal to start on
};
struct Import {
  std::string file;  // bytes as given; may hold invalid UTF-8
};
// Which reports a run writes; the terminal lines by default.
struct Reporters {
  bool cli = true;
  bool json = false;
  bool junit = false;
};
struct Run : Transport {
  std::string collection;  // path
  std::optional<std::string> environment;
  std::vector<collection::KeyValue> environment_variables;  // over the environment file, under a data row
  std::optional<std::string> globals;                       // path
  std::vector<collection::KeyValue> global_variables;       // over the globals file
  std::vector<collection::KeyValue> variables;
  std::vector<std::string> folders;
  std::optional<std::uint64_t> iterations;
  std::optional<std::string> iteration_data;
  std::uint64_t delay_ms = 0;
  bool bail = false;
  std::optional<collection::StatusCheck> expect_status;
  std::uint64_t script_timeout_ms = 5000;  // of each pre-request and test script
  Reporters reporters;
  std::optional<std::string> json_export;
  std::optional<std::string> junit_export;
  std::optional<std::string> export_environment;  // paths the run's variables and collection are written to
  std::optional<std::string> export_globals;
  std::optional<std::string> export_collection;
  bool suppress_exit_code = false;  // exit 0 even when a request failed
  std::optional<std::string>
      working_dir;  // files requests send are read from here; default: the collection's
  bool allow_outside_working_dir = false;
};
struct Mcp {};
struct Update {
  std::string descriptor;
};
struct Merge {
  std::vector<std::string> files;  // "-" is standard input
  bool allow_missing = false;
  bool json = false;
  std::optional<double> start_tolerance;  // seconds the shards' starts may lie apart
};

struct Completion {
  std::string shell;  // bash, zsh or fish
};
struct Version {
  bool verbose = false;  // also what was built in: commit, build type, libraries
};

using Commands = std::variant<Ui, Request, Load, Import, Run, Mcp, Update, Merge, Completion, Version>;

struct Cli {
  std::optional<Commands> command;
  std::uint16_t port = 3030;
};

// Help, version or a command-line error: what to print and the exit status.
struct Exit {
  int status = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// args[0] is the program path. Styled output follows the terminal styling decision when `styled`.
std::variant<Cli, Exit> parse_command_line(const std::vector<std::string>& args, bool styled);

// The transport options as the client's transfer settings, and the warning a command prints before it
// sends when -k turns verification off.
struct TransferSetup {
  http::TransferSettings settings;
  std::optional<std::string> warning;
};
TransferSetup transfer_settings(const Transport& options);

}  // namespace velmora::cli
