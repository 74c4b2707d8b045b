// Terminal output of the import mode: the reading line, the two error lines and the import report.
#include "main/import_output.h"
#include "main/outputs.h"
#include "style/term_style.h"

#include <velmora/text/stream_write.h>
#include <velmora/text/unicode_text.h>

#include <string>

namespace velmora::cli {

namespace {

using style::Color;
using style::Emphasis;

// Measured in scalar values; the escape codes of a styled row are not part of it.
constexpr std::size_t name_width = 30;

// Padded to the width in Unicode scalar values; a longer text is kept whole.
std::string padded(std::string_view utf8, std::size_t width) {
  std::string out(utf8);
  // The comparison also keeps the unsigned subtraction from wrapping. "Créer un animal" is 15
  // scalar values but 16 bytes, so it gets 15 spaces, one more than a byte count would give.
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

// Builds the text without asking whether the terminal takes styles: the caller decides, so both
// forms can be compared as strings.
std::string import_report_text(const collection::ImportedCollection& collection, bool styled) {
  std::string out = "✅ Imported Collection: " +
                    style::paint(collection.collection_name, {Emphasis::bold, Color::green}, styled) + "\n";
  // The number comes from the collection's own field, not from the size of endpoints.
  out += "Total Endpoints    : " +
         style::paint(std::to_string(collection.total_endpoints), {Emphasis::none, Color::yellow}, styled) +
         "\n";
  out += style::paint(std::string(60, '-'), {Emphasis::dimmed, Color::none}, styled) + "\n";
  for (const auto& endpoint : collection.endpoints) {
    // The name is padded before it is painted; the other way round, the escape codes would count
    // towards the width and shift the arrow. Method and URL are not padded.
    out += "  [" + style::paint(endpoint.method, {Emphasis::bold, Color::green}, styled) + "] " +
           style::paint(padded(endpoint.name, name_width), {Emphasis::none, Color::white}, styled) + " -> " +
           style::paint(endpoint.url, {Emphasis::none, Color::cyan}, styled) + "\n";
  }
  return out;
}

void print_reading_line(std::string_view shown_path) {
  text::write_out(reading_line_text(shown_path));
}

// Goes to standard error, so a failed read leaves standard output with just the reading line.
void print_read_error(std::string_view description) {
  text::write_err(read_error_text(description));
}

void print_parse_error(std::string_view error) {
  text::write_err(parse_error_text(error));
}

void print_import_report(const collection::ImportedCollection& collection) {
  text::write_out(import_report_text(collection, style::enabled()));
}

}  // namespace velmora::cli
