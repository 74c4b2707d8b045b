#include "main/request_output.h"
#include "executor/request_url.h"
#include "json/json_reindent.h"
#include "main/outputs.h"
#include "style/term_style.h"

#include <velmora/text/stream_write.h>

#include <fmt/format.h>

namespace velmora::cli {

using style::Color;
using style::Emphasis;

std::string dispatch_line_text(std::string_view method, std::string_view url, bool on) {
  return "\U0001F680 Dispatching " + style::paint(method, {Emphasis::bold, Color::green}, on) + " to " +
         style::paint(executor::with_password_masked(url), {Emphasis::none, Color::cyan}, on) + "...\n";
}

std::string request_report_text(const executor::ExecutionResult& r, bool on,
                                const RequestReportParts& parts) {
  const std::string rule = style::paint(std::string(60, '-'), {Emphasis::dimmed, Color::none}, on) + "\n";
  Color status_color = r.status >= 400 ? Color::red : Color::green;
  std::string out = rule;
  out += "Status  : " +
         style::paint(fmt::format("{} {}", r.status, r.status_text), {Emphasis::bold, status_color}, on) +
         "\n";
  if (parts.headers) {
    // The head as it came: the status line with its protocol, then every field in order, repeats kept.
    if (!r.status_line.empty()) out += r.status_line + "\n";
    for (const auto& [name, value] : r.response_header_lines)
      out += style::paint(name, {Emphasis::none, Color::cyan}, on) + ": " + value + "\n";
  }
  out +=
      "Latency : " + style::paint(fmt::format("{:.2f}", r.latency_ms), {Emphasis::bold, Color::yellow}, on) +
      " ms\n";
  out += "Size    : " + style::paint(std::to_string(r.body_bytes), {Emphasis::none, Color::cyan}, on) +
         " bytes\n";
  out += rule;
  if (parts.body_file) {
    out += "Body    : written to " + style::paint(*parts.body_file, {Emphasis::none, Color::cyan}, on) + "\n";
  } else {
    std::optional<std::string> pretty;
    if (parts.pretty) pretty = pretty_json(r.response_body, on);
    out += (pretty ? *pretty : r.response_body) + "\n";
  }
  return out;
}

std::optional<std::string> pretty_json(std::string_view body, bool on) {
  return json::reindented(body, [on](json::TokenKind kind, std::string_view token) {
    switch (kind) {
      case json::TokenKind::key:
        return style::paint(token, {Emphasis::bold, Color::blue}, on);
      case json::TokenKind::string:
        return style::paint(token, {Emphasis::none, Color::green}, on);
      case json::TokenKind::number:
        return style::paint(token, {Emphasis::none, Color::cyan}, on);
      case json::TokenKind::literal:
        return style::paint(token, {Emphasis::none, Color::yellow}, on);
      case json::TokenKind::punctuation:
        break;
    }
    return std::string(token);
  });
}

std::string exchange_text(const executor::ExchangeRecord& x, std::optional<std::uint64_t> body_bytes) {
  std::string out;
  auto redirect = x.redirects.begin();
  for (std::size_t sent = 0; sent <= x.request_heads.size(); ++sent) {
    for (; redirect != x.redirects.end() && redirect->after_heads == sent; ++redirect)
      out += fmt::format("* Redirect      : {} to {}\n", redirect->status, redirect->location);
    if (sent == x.request_heads.size()) break;
    for (const std::string& line : x.request_heads[sent]) out += "> " + line + "\n";
    out += ">\n";
  }
  if (!body_bytes) return out;
  const executor::Timings& t = x.timings;
  out += "* Protocol      : " + x.http_version + "\n";
  out += "* Remote address: " + x.remote_address + "\n";
  out += fmt::format(
      "* Timings       : DNS {:.3f} ms, connect {:.3f} ms, TLS {:.3f} ms, first byte {:.3f} ms, total {:.3f} "
      "ms\n",
      t.dns_ms, t.connect_ms, t.tls_ms, t.first_byte_ms, t.total_ms);
  out += fmt::format("* Transfer      : {} bytes in {:.3f} ms, {} bytes/s\n", *body_bytes, t.total_ms,
                     x.bytes_per_sec);
  return out;
}

std::string error_text(std::string_view error, bool on) {
  return style::paint("ERROR:", {Emphasis::bold, Color::red}, on) + " " + std::string(error) + "\n";
}

std::string failure_cause_text(std::string_view cause, bool on) {
  return style::paint("Cause:", {Emphasis::dimmed, Color::none}, on) + " " + std::string(cause) + "\n";
}

std::string warning_text(std::string_view warning, bool on) {
  return style::paint("WARNING:", {Emphasis::bold, Color::yellow}, on) + " " + std::string(warning) + "\n";
}

namespace {

// "error: cannot <doing> '<path>': <description>", for a file a request reads or writes.
std::string file_error_text(std::string_view doing, std::string_view path, std::string_view description,
                            bool on) {
  return style::paint("error:", {Emphasis::bold, Color::red}, on) + " cannot " + std::string(doing) + " '" +
         std::string(path) + "': " + std::string(description) + "\n";
}

}  // namespace

std::string input_error_text(std::string_view path, std::string_view description, bool on) {
  return file_error_text("read the body from", path, description, on);
}

std::string output_error_text(std::string_view path, std::string_view description, bool on) {
  return file_error_text("write the body to", path, description, on);
}

std::string cookie_jar_error_text(std::string_view path, std::string_view description, bool on) {
  return file_error_text("write the cookies to", path, description, on);
}

void print_dispatch_line(std::string_view method, std::string_view url) {
  text::write_out(dispatch_line_text(method, url, style::enabled()));
}
void print_request_report(const executor::ExecutionResult& r, const RequestReportParts& parts) {
  text::write_out(request_report_text(r, style::enabled(), parts));
}
void print_error(std::string_view error) {
  text::write_err(error_text(error, style::enabled()));
}
void print_failure_cause(std::string_view cause) {
  text::write_err(failure_cause_text(cause, style::enabled()));
}
void print_warning(std::string_view warning) {
  text::write_err(warning_text(warning, style::enabled()));
}
void print_input_error(std::string_view path, std::string_view description) {
  text::write_err(input_error_text(path, description, style::enabled()));
}

void print_output_error(std::string_view path, std::string_view description) {
  text::write_err(output_error_text(path, description, style::enabled()));
}

void print_cookie_jar_error(std::string_view path, std::string_view description) {
  text::write_err(cookie_jar_error_text(path, description, style::enabled()));
}

}  // namespace velmora::cli
