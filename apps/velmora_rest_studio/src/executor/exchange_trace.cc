/*
 * Fills an ExchangeRecord while a libcurl transfer runs. Tracing has to be started before the
 * transfer, so that the debug callback can collect the heads sent; response header lines are fed
 * in one by one, and libcurl's figures are read at the end. The ExchangeTrace carries what must
 * survive between callbacks: an unfinished request head and the current response's location.
 * Credential values are masked before a request head is stored.
 */
#include "executor/exchange_trace.h"

#include <velmora/text/unicode_text.h>

#include <array>

namespace velmora::executor {

namespace {

// The fields whose values are secrets: never shown, whoever sent them (the caller or libcurl).
constexpr std::array<std::string_view, 3> credential_fields{"authorization", "proxy-authorization", "cookie"};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// The lines of a complete head: each one terminal-safe, credentials masked; the blank line left out.
std::vector<std::string> head_lines(std::string_view head) {
  std::vector<std::string> lines;
  while (!head.empty()) {
    std::size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;
    // The first line is the request line, not a field, so it is not searched for a field name even
    // if its target holds a colon.
    lines.push_back(text::terminal_safe(lines.empty() ? std::string(line) : masked_header_line(line)));
  }
  return lines;
}

// libcurl hands a request head over as it sends it; a head is complete at its blank line.
int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* userp) {
  if (type != CURLINFO_HEADER_OUT) return 0;
  auto* trace = static_cast<ExchangeTrace*>(userp);
  // Gathered first because a head may arrive in pieces, even with its blank line split between two
  // calls.
  trace->pending.append(data, size);
  for (std::size_t end; (end = trace->pending.find("\r\n\r\n")) != std::string::npos;) {
    // end + 2 keeps the last field's line break; the erase takes all four bytes, so a following
    // head starts at the front.
    trace->record->request_heads.push_back(head_lines(std::string_view(trace->pending).substr(0, end + 2)));
    trace->pending.erase(0, end + 4);
  }
  return 0;
}

double milliseconds(CURL* easy, CURLINFO info) {
  curl_off_t micros = 0;
  curl_easy_getinfo(easy, info, &micros);
  // The _T figures are in microseconds: 1500 gives 1.5. A figure libcurl does not fill in stays 0.
  return static_cast<double>(micros) / 1000.0;
}

std::string version_name(long version) {
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      return "HTTP/1.0";
    case CURL_HTTP_VERSION_1_1:
      return "HTTP/1.1";
    case CURL_HTTP_VERSION_2_0:
      return "HTTP/2";
    case CURL_HTTP_VERSION_3:
      return "HTTP/3";
    default:
      return "";
  }
}

}  // namespace

// Cuts at the first colon and compares the name without regard to case or surrounding blanks:
// "Cookie: a=1" becomes "Cookie: ***", the name spelled as it was.
std::string masked_header_line(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::string(line);
  std::string_view name = trimmed(line.substr(0, colon));
  for (std::string_view secret : credential_fields)
    if (text::equals_ignoring_ascii_case(name, secret)) return std::string(line.substr(0, colon)) + ": ***";
  return std::string(line);
}

void start_trace(CURL* easy, ExchangeTrace& trace) {
  // The debug callback takes libcurl's verbose output: nothing of it reaches standard error.
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &on_debug);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &trace);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
}

void trace_response_line(ExchangeTrace& trace, std::string_view line, long status, bool final_done) {
  // A status line opens a new head, so the location of an earlier one cannot be credited to a
  // redirect that names none.
  if (line.starts_with("HTTP/")) {
    trace.location.clear();
  } else if (line.size() >= 9 && text::equals_ignoring_ascii_case(line.substr(0, 9), "location:")) {
    trace.location = text::terminal_safe(trimmed(line.substr(9)));
  } else if (trimmed(line).empty() && !final_done && status >= 300 && status < 400) {
    // The count of request heads stored so far places the redirect between requests: after the
    // first request it is 1.
    trace.record->redirects.push_back(Redirect{.status = static_cast<std::uint16_t>(status),
                                               .location = trace.location,
                                               .after_heads = trace.record->request_heads.size()});
  }
}

void finish_trace(CURL* easy, ExchangeTrace& trace) {
  ExchangeRecord& record = *trace.record;
  long version = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
  record.http_version = version_name(version);
  char* ip = nullptr;
  long port = 0;
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port);
  if (ip != nullptr && *ip != '\0') {
    std::string host(ip);
    // Only an IPv6 address holds colons; the brackets keep them apart from the port's.
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    record.remote_address = host + ":" + std::to_string(port);
  }
  // libcurl measures each of these from the start of the transfer, not from the step before: dns 5
  // and connect 12 mean 7 ms of connecting. Without TLS its figure is 0.
  record.timings = Timings{.dns_ms = milliseconds(easy, CURLINFO_NAMELOOKUP_TIME_T),
                           .connect_ms = milliseconds(easy, CURLINFO_CONNECT_TIME_T),
                           .tls_ms = milliseconds(easy, CURLINFO_APPCONNECT_TIME_T),
                           .first_byte_ms = milliseconds(easy, CURLINFO_STARTTRANSFER_TIME_T),
                           .total_ms = milliseconds(easy, CURLINFO_TOTAL_TIME_T)};
  curl_off_t rate = 0;
  curl_easy_getinfo(easy, CURLINFO_SPEED_DOWNLOAD_T, &rate);
  record.bytes_per_sec = static_cast<std::uint64_t>(rate);
}

}  // namespace velmora::executor
