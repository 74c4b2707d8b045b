// Terminal output of the import mode: the reading line, the two error lines and the import report.
#include <velmora/text/unicode_text.h>
#include "main/outputs.h"
#include "style/term_style.h"

#include <cstdio>
#include <string>

namespace velmora::cli {

namespace {

using style::Color;
using style::Emphasis;

constexpr std::size_t name_width = 30;

// Line by line, flushing each, so a pipe sees every row as soon as it is printed.
void write_lines(std::FILE* stream, std::string_view text) {
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
    text.remove_prefix(line.size());
  }
}

// Padded to the width in Unicode scalar values; a longer text is kept whole.
std::string padded(std::string_view utf8, std::size_t width) {
  std::string out(utf8);
  if (std::size_t count = text::scalar_count(utf8); count < width) out.append(width - count, ' ');
  return out;
}

}  // namespace

std::string reading_line_text(std::string_view shown_path) {
  return "📂 Reading Postman collection: " + std::string(shown_path) + "\n";
}

std::string read_error_text(std::string_view description) {
  return "Failed to read file: " + std::string(description) + "\n";
}

std::string parse_error_text(std::string_view error) {
  return "Failed to parse collection: " + std::string(error) + "\n";
}

std::string import_report_text(const collection::ImportedCollection& collection, bool styled) {
  std::string out = "✅ Imported Collection: " +
                    style::paint(collection.collection_name, {Emphasis::bold, Color::green}, styled) + "\n";
  out += "Total Endpoints    : " +
         style::paint(std::to_string(collection.total_endpoints), {Emphasis::none, Color::yellow}, styled) +
         "\n";
  out += style::paint(std::string(60, '-'), {Emphasis::dimmed, Color::none}, styled) + "\n";
  for (const auto& endpoint : collection.endpoints) {
    out += "  [" + style::paint(endpoint.method, {Emphasis::bold, Color::green}, styled) + "] " +
           style::paint(padded(endpoint.name, name_width), {Emphasis::none, Color::white}, styled) + " -> " +
           style::paint(endpoint.url, {Emphasis::none, Color::cyan}, styled) + "\n";
  }
  return out;
}

void print_reading_line(std::string_view shown_path) {
  write_lines(stdout, reading_line_text(shown_path));
}

void print_read_error(std::string_view description) {
  write_lines(stderr, read_error_text(description));
}

void print_parse_error(std::string_view error) {
  write_lines(stderr, parse_error_text(error));
}

void print_import_report(const collection::ImportedCollection& collection) {
  write_lines(stdout, import_report_text(collection, style::enabled()));
}

}  // namespace velmora::cli
