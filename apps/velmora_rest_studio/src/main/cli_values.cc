/*
 * Turns the text of one command-line value into a typed value, or into an error text that gives
 * only the reason; the option's name and the rejected value are not added here. The readers share
 * the shape of std::expected with a string as its error, and several build on count, adding their
 * own limits to what it accepts. Others hand the text to the http, load or executor code and pass
 * its verdict on. They keep no state between calls, though shard also depends on an environment
 * variable.
 */
#include "main/cli_values.h"
#include "executor/duration_text.h"

#include <fmt/format.h>
#include <velmora/http/client.h>
#include <velmora/http/header_fields.h>
#include <velmora/http/method.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace velmora::cli {

namespace {

// Refuses empty text, so a lone "+" fails in the callers that strip the sign first. The direct
// comparison avoids std::isdigit, which is undefined for negative char values.
bool all_digits(std::string_view digits) {
  return !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

// "a, b, c": the names as an error text lists them.
template <std::size_t N>
std::string listed(const std::array<std::string_view, N>& names) {
  // The separator is chosen by whether anything has been written yet, so no comma leads or trails.
  std::string out;
  for (std::string_view name : names) out += (out.empty() ? "" : ", ") + std::string(name);
  return out;
}

}  // namespace

// Cannot fail; it returns std::expected to have the same shape as the other readers.
std::expected<std::string, std::string> text(std::string_view value) {
  return std::string(value);
}

// request_method is asked only whether the text is acceptable. Its result is dropped and the
// original returned, so "post" stays "post".
std::expected<std::string, std::string> method(std::string_view value) {
  if (auto sent = http::request_method(value); !sent) return std::unexpected(sent.error());
  return std::string(value);
}

namespace {

// The parts of "NAME=VALUE"; a form field needs the "=".
std::expected<std::pair<std::string_view, std::string_view>, std::string> named_value(
    std::string_view value) {
  // Cuts at the first "=", so "a=b=c" gives "a" and "b=c". The two views point into the argument,
  // which has to outlive them.
  std::size_t equals = value.find('=');
  if (equals == std::string_view::npos)
    return std::unexpected("a form field is written NAME=VALUE, NAME=@FILE or NAME=<FILE");
  return std::pair{value.substr(0, equals), value.substr(equals + 1)};
}

// A file name, in double quotes when it holds ";" (backslash keeps a quote or a backslash); the rest
// follows it.
std::pair<std::string, std::string_view> form_file_name(std::string_view text) {
  // Without quotes the name runs up to the first ";". What is returned as the rest is empty or
  // starts with that ";", as the option loop in form_field expects.
  if (!text.starts_with('"')) {
    std::size_t end = text.find(';');
    return {std::string(text.substr(0, end)), end == std::string_view::npos ? "" : text.substr(end)};
  }
  std::string name;
  std::size_t i = 1;
  for (; i < text.size() && text[i] != '"'; ++i) {
    // A backslash makes the next character literal, so \" does not end the name; as the very last
    // character it stands for itself.
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    name += text[i];
  }
  // i rests on the closing quote, or on text.size() if there is none. In that case i + 1 would lie
  // past the end and make substr throw, hence the min.
  return {name, text.substr(std::min(text.size(), i + 1))};
}

}  // namespace

// For "pic=@a.png;type=image/png" the name is "pic", the source a file upload, data "a.png" and
// type "image/png". With "@" or "<" data holds the path, and the file is not opened here.
std::expected<http::FormPart, std::string> form_field(std::string_view value) {
  auto field = named_value(value);
  if (!field) return std::unexpected(field.error());
  http::FormPart part{.name = std::string(field->first), .data = {}};
  std::string_view rest = field->second;
  if (rest.starts_with('@') || rest.starts_with('<')) {
    part.source =
        rest.front() == '@' ? http::FormPart::Source::file_upload : http::FormPart::Source::file_text;
    auto [path, after] = form_file_name(rest.substr(1));
    if (path.empty())
      return std::unexpected(std::string("the file name after '") + rest.front() + "' is empty");
    part.data = std::move(path);
    rest = after;
  } else {
    std::size_t end = rest.find(';');
    part.data = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? "" : rest.substr(end);
  }
  // ";type=" and ";filename=" are read; in a text value any other ";…" stays part of it.
  while (!rest.empty()) {
    // rest starts with a ";", so the search begins at 1 to find the next one. In ";type=a;x" next
    // is 7 and the segment is the 6 characters "type=a".
    std::size_t next = rest.find(';', 1);
    std::string_view segment = rest.substr(1, next == std::string_view::npos ? rest.npos : next - 1);
    // The numbers 5 and 9 are the lengths of the two prefixes. A repeated option overwrites the
    // earlier one. In a text value the cut-off ";" is put back: "a=1;2" first yields "1" and then
    // "1;2".
    if (segment.starts_with("type="))
      part.type = std::string(segment.substr(5));
    else if (segment.starts_with("filename="))
      part.filename = std::string(segment.substr(9));
    else if (part.source == http::FormPart::Source::text)
      part.data += ";" + std::string(segment);
    else
      return std::unexpected("unknown form field option '" + std::string(segment) +
                             "' (type=… and filename=… are known)");
    rest = next == std::string_view::npos ? "" : rest.substr(next);
  }
  if (!http::valid_header_value(part.type)) return std::unexpected("invalid type '" + part.type + "'");
  return part;
}

// Here "@", "<" and ";" have no special meaning: "a=@b;c" gives the value "@b;c".
std::expected<http::FormPart, std::string> literal_form_field(std::string_view value) {
  auto field = named_value(value);
  if (!field) return std::unexpected(field.error());
  return http::FormPart{.name = std::string(field->first), .data = std::string(field->second)};
}

// Only the first two colons separate, so the address may contain more of them:
// "example.com:443:::1" has the address "::1". The address is merely required to be non-empty.
std::expected<std::string, std::string> resolve_entry(std::string_view value) {
  std::size_t first = value.find(':');
  std::size_t second = first == std::string_view::npos ? first : value.find(':', first + 1);
  bool well_formed = first != std::string_view::npos && first > 0 && second != std::string_view::npos &&
                     second + 1 < value.size();
  if (well_formed) {
    // Port 0 is refused here, although the port reader below accepts it.
    auto port = count(value.substr(first + 1, second - first - 1));
    well_formed = port && *port > 0 && *port <= 65535;
  }
  if (!well_formed)
    return std::unexpected("an entry is written HOST:PORT:ADDRESS, such as example.com:443:127.0.0.1");
  return std::string(value);
}

// One leading "+" is allowed; a minus sign counts as an invalid digit.
std::expected<std::uint64_t, std::string> count(std::string_view value) {
  if (value.empty()) return std::unexpected("cannot parse integer from empty string");
  std::string_view digits = value.front() == '+' ? value.substr(1) : value;
  if (!all_digits(digits)) return std::unexpected("invalid digit found in string");
  std::uint64_t parsed = 0;
  // With nothing but digits left, from_chars cannot stop early, so overflow is the only failure to
  // look for.
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  if (ec == std::errc::result_out_of_range) return std::unexpected("number too large to fit in target type");
  return parsed;
}

std::expected<std::uint64_t, std::string> thread_count(std::string_view value) {
  auto parsed = count(value);
  // The check of parsed comes first because dereferencing a failed result is undefined; count's
  // own error is returned unchanged.
  if (parsed && *parsed == 0) return std::unexpected("threads must be at least 1");
  return parsed;
}

std::expected<std::chrono::milliseconds, std::string> duration(std::string_view value) {
  return executor::parse_duration(value);
}

std::expected<double, std::string> rate(std::string_view value) {
  // The fixed format leaves out exponents: "1e3" stops at the "e" and then fails the check that
  // the whole text was consumed.
  double parsed = 0.0;
  auto [end, ec] =
      std::from_chars(value.data(), value.data() + value.size(), parsed, std::chars_format::fixed);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size())
    return std::unexpected("invalid rate (expected requests per second, e.g. 200 or 0.5)");
  // from_chars also reads "inf" and "nan". Written as !(parsed > 0.0), the test catches NaN too,
  // since comparisons with it are false.
  if (!(parsed > 0.0) || !std::isfinite(parsed)) return std::unexpected("rate must be greater than zero");
  return parsed;
}

std::expected<std::uint16_t, std::string> port(std::string_view value) {
  if (value.empty()) return std::unexpected("cannot parse integer from empty string");
  std::string_view digits = value;
  // The sign is remembered so that "-1" can be reported as out of range and not as an invalid
  // digit.
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (!all_digits(digits)) return std::unexpected("invalid digit found in string");
  // Wider than a port on purpose: "70000" fits here and gets the message naming the range, while
  // digits beyond 64 bits get the too large or too small text.
  std::int64_t parsed = 0;
  // from_chars accepts "-" but not "+", so only the minus is put back.
  std::string signed_text = (negative ? "-" : "") + std::string(digits);
  auto [ptr, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), parsed);
  if (ec == std::errc::result_out_of_range)
    return std::unexpected(negative ? "number too small to fit in target type"
                                    : "number too large to fit in target type");
  if (parsed < 0 || parsed > 65535) return std::unexpected(std::string(value) + " is not in 0..=65535");
  return static_cast<std::uint16_t>(parsed);
}

std::expected<Reporters, std::string> reporter_list(std::string_view value) {
  // Entry i must be the member for reporter_names[i], since the position found there selects the
  // flag. The size follows the names, so a name added without its member would leave a null member
  // pointer.
  static constexpr std::array<bool Reporters::*, reporter_names.size()> members{
      &Reporters::cli, &Reporters::json, &Reporters::junit};
  Reporters chosen{.cli = false, .json = false, .junit = false};
  // Takes one name per round: "json,junit" sets json, drops "json," and then sets junit. An
  // unknown name fails the whole list, and a repeated one changes nothing.
  while (true) {
    std::size_t comma = value.find(',');
    std::string_view name = value.substr(0, comma);
    const auto* named = std::ranges::find(reporter_names, name);
    if (named == reporter_names.end())
      return std::unexpected("unknown reporter '" + std::string(name) + "' (" + listed(reporter_names) + ")");
    chosen.*members[static_cast<std::size_t>(named - reporter_names.begin())] = true;
    if (comma == std::string_view::npos) return chosen;
    value.remove_prefix(comma + 1);
  }
}

std::expected<std::string, std::string> shell(std::string_view value) {
  if (std::ranges::find(completion_shells, value) == completion_shells.end())
    return std::unexpected("unknown shell (" + listed(completion_shells) + ")");
  return std::string(value);
}

std::expected<double, std::string> seconds(std::string_view value) {
  double parsed = 0;
  // Unlike rate, this uses the general format, so "1e2" is 100 seconds. NaN and infinity are
  // refused before the range checks, which NaN would slip through.
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || !std::isfinite(parsed))
    return std::unexpected("invalid number of seconds");
  if (parsed <= 0) return std::unexpected("the timeout must be more than 0 seconds");
  if (parsed > http::longest_timeout_s)
    return std::unexpected(fmt::format("the timeout must be at most {} seconds", http::longest_timeout_s));
  return parsed;
}

// Takes whole milliseconds and returns seconds, so "1500" becomes 1.5; the upper limit is the one
// seconds uses.
std::expected<double, std::string> milliseconds_as_seconds(std::string_view value) {
  auto milliseconds = count(value);
  if (!milliseconds) return std::unexpected(milliseconds.error());
  if (*milliseconds == 0) return std::unexpected(std::string("the timeout must be more than 0 milliseconds"));
  double timeout_s = static_cast<double>(*milliseconds) / 1000.0;
  if (timeout_s > http::longest_timeout_s)
    return std::unexpected(
        fmt::format("the timeout must be at most {} milliseconds", http::longest_timeout_s * 1000));
  return timeout_s;
}

std::expected<std::pair<std::string, std::string>, std::string> header_field(std::string_view value) {
  // Cuts at the first colon, so "Host: a:80" keeps "a:80" as its value. Only the value is trimmed;
  // a blank before the colon stays in the name that is checked.
  auto colon = value.find(':');
  if (colon == std::string_view::npos) return std::unexpected("a header is written \"Name: value\"");
  std::string_view name = value.substr(0, colon);
  std::string_view field = value.substr(colon + 1);
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
  if (!http::valid_header_name(name))
    return std::unexpected("invalid header name '" + std::string(name) + "'");
  if (!http::valid_header_value(field)) return std::unexpected("invalid header value");
  // The name is returned in lower case, which lets later code match "X-A" and "x-a" by plain
  // comparison.
  return std::pair{http::lower_case_name(name), std::string(field)};
}

std::expected<load::Shard, std::string> shard(std::string_view value) {
  // getenv gives null when the variable is unset, and parse_shard receives that as it is; an
  // "env/4" is then refused with a message naming the variable.
  return load::parse_shard(value, std::getenv("JOB_COMPLETION_INDEX"));
}

std::expected<executor::UtcTime, std::string> utc_time(std::string_view value) {
  return executor::parse_utc_time(value);
}

}  // namespace velmora::cli
