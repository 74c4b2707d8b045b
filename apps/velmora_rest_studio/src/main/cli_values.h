#pragma once
// Converters from command-line text to values. Their error texts are the reasons shown after
// "invalid value '…' for '--option <NAME>': ".
#include "executor/utc_time.h"
#include "load/shard.h"
#include "main/cli.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::cli {

// The text as given.
std::expected<std::string, std::string> text(std::string_view value);

// An HTTP method, kept as typed (the dispatch line shows it so); refused when it is not a token.
std::expected<std::string, std::string> method(std::string_view value);

// A multipart form field as -F takes it: NAME=VALUE, NAME=@FILE (an upload) or NAME=<FILE (the file's bytes
// as the value), each with ";type=TYPE" and ";filename=NAME" after it.
std::expected<http::FormPart, std::string> form_field(std::string_view value);

// NAME=VALUE as --form-string takes it: the value as typed, ";" and "@" included.
std::expected<http::FormPart, std::string> literal_form_field(std::string_view value);

// HOST:PORT:ADDRESS as curl's --resolve takes it (ADDRESS may list several, comma-separated).
std::expected<std::string, std::string> resolve_entry(std::string_view value);

// An unsigned 64-bit count: optional "+", digits only, no overflow.
std::expected<std::uint64_t, std::string> count(std::string_view value);

// I/O threads of a load run: a count of at least 1.
std::expected<std::uint64_t, std::string> thread_count(std::string_view value);

// A load run's duration: "30s", "5m", "1h", "1m30s", …
std::expected<std::chrono::milliseconds, std::string> duration(std::string_view value);

// Requests per second: a positive decimal number.
std::expected<double, std::string> rate(std::string_view value);

// A TCP port, read as a signed number and then checked against 0..=65535, so -1 is "not in range".
std::expected<std::uint16_t, std::string> port(std::string_view value);

// The reports a run can write, in the order of Reporters' members.
inline constexpr std::array<std::string_view, 3> reporter_names{"cli", "json", "junit"};

// Comma-separated reporter names of a run: cli, json, junit.
std::expected<Reporters, std::string> reporter_list(std::string_view value);

// The shells `completion` writes a script for.
inline constexpr std::array<std::string_view, 3> completion_shells{"bash", "zsh", "fish"};

// One of completion_shells.
std::expected<std::string, std::string> shell(std::string_view value);

// A positive number of seconds, decimals allowed: "2", "0.5".
std::expected<double, std::string> seconds(std::string_view value);
// A timeout given in milliseconds (Newman's --timeout-request), in seconds.
std::expected<double, std::string> milliseconds_as_seconds(std::string_view value);

// "Name: value" as curl takes it: the name a token, lower-cased; the value without surrounding blanks.
std::expected<std::pair<std::string, std::string>, std::string> header_field(std::string_view value);

// "I/N", or "env/N" with I from JOB_COMPLETION_INDEX.
std::expected<load::Shard, std::string> shard(std::string_view value);

// An RFC 3339 time.
std::expected<executor::UtcTime, std::string> utc_time(std::string_view value);

}  // namespace velmora::cli
