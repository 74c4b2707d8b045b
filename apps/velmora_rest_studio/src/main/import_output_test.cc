/*
 * Checks the import mode's output and file reading against exact strings. The report is compared
 * as text, unstyled and styled, from a fixed sample collection; the print functions are then
 * checked by capturing both streams and comparing them with the text builders. The ImportFile
 * fixture gives the reading tests a real directory, because some of the expected error texts come
 * from the operating system.
 */
#include "main/import_output.h"
#include "main/input_file.h"
#include "main/outputs.h"
#include "style/term_style.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::cli {
namespace {

using collection::ImportedCollection;

// Spelled out here as well, so a change of the separator's length in the report fails the tests.
const std::string rule = std::string(60, '-');

// Names of 9, 15 and 39 scalar values cover plain padding, a multi-byte letter and an overlong
// name; the description must not show up in the report.
ImportedCollection sample() {
  return ImportedCollection{
      .collection_name = "Pets",
      .total_endpoints = 3,
      .endpoints = {{.name = "List pets", .method = "GET", .url = "{{base}}/pets", .description = "ignored"},
                    {.name = "Créer un animal", .method = "POST", .url = "http://a/pets", .description = {}},
                    {.name = "A name that is longer than thirty chars",
                     .method = "DELETE",
                     .url = "http://a/pets/1",
                     .description = {}}}};
}

// "List pets" takes 21 spaces to reach 30, plus the one before the arrow; the 39-character name is
// followed by that single space alone.
TEST(ImportOutput, ReportUnstyled) {
  EXPECT_EQ(import_report_text(sample(), false),
            "✅ Imported Collection: Pets\n"
            "Total Endpoints    : 3\n" +
                rule +
                "\n"
                "  [GET] List pets                      -> {{base}}/pets\n"
                "  [POST] Créer un animal                -> http://a/pets\n"
                "  [DELETE] A name that is longer than thirty chars -> http://a/pets/1\n");
}

// The padding has to lie before the reset code, so that a styled row lines up like an unstyled
// one.
TEST(ImportOutput, ReportStyledPadsInsideTheEscapes) {
  EXPECT_EQ(import_report_text(sample(), true),
            "✅ Imported Collection: \x1b[1;32mPets\x1b[0m\n"
            "Total Endpoints    : \x1b[33m3\x1b[0m\n"
            "\x1b[2m" +
                rule +
                "\x1b[0m\n"
                "  [\x1b[1;32mGET\x1b[0m] \x1b[37mList pets                     \x1b[0m -> "
                "\x1b[36m{{base}}/pets\x1b[0m\n"
                "  [\x1b[1;32mPOST\x1b[0m] \x1b[37mCréer un animal               \x1b[0m -> "
                "\x1b[36mhttp://a/pets\x1b[0m\n"
                "  [\x1b[1;32mDELETE\x1b[0m] \x1b[37mA name that is longer than thirty chars\x1b[0m -> "
                "\x1b[36mhttp://a/pets/1\x1b[0m\n");
}

TEST(ImportOutput, NamePaddingCountsScalarValues) {
  // 29 and 30 scalars get one and no space; astral characters count once each.
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"", std::string(30, ' ')},
      {std::string(29, 'x'), std::string(29, 'x') + " "},
      {std::string(30, 'x'), std::string(30, 'x')},
      {std::string(31, 'x'), std::string(31, 'x')},
      {"🚀🚀é", "🚀🚀é" + std::string(27, ' ')},
  };
  // "🚀🚀é" is 3 scalar values in 10 bytes, hence 27 spaces; the 31-character name must come out
  // neither cut nor padded.
  for (const auto& c : cases) {
    ImportedCollection one{.collection_name = "C",
                           .total_endpoints = 1,
                           .endpoints = {{.name = c.name, .method = "GET", .url = "u", .description = {}}}};
    const std::string text = import_report_text(one, false);
    // Just the last row matters here, so the heading lines are left out of the comparison.
    EXPECT_TRUE(text.ends_with("  [GET] " + c.shown + " -> u\n")) << c.name << "\n" << text;
  }
}

// An empty name is still painted, so the styled form expects a start code followed directly by the
// reset.
TEST(ImportOutput, ZeroEndpointsEndAfterTheSeparator) {
  const ImportedCollection empty{.collection_name = "", .total_endpoints = 0, .endpoints = {}};
  EXPECT_EQ(import_report_text(empty, false),
            "✅ Imported Collection: \nTotal Endpoints    : 0\n" + rule + "\n");
  EXPECT_EQ(import_report_text(empty, true),
            "✅ Imported Collection: \x1b[1;32m\x1b[0m\nTotal Endpoints    : \x1b[33m0\x1b[0m\n"
            "\x1b[2m" +
                rule + "\x1b[0m\n");
}

TEST(ImportOutput, SingleLines) {
  EXPECT_EQ(reading_line_text("dir/my api.json"), "📂 Reading Postman collection: dir/my api.json\n");
  EXPECT_EQ(read_error_text("No such file or directory (os error 2)"),
            "Failed to read file: No such file or directory (os error 2)\n");
  EXPECT_EQ(parse_error_text("Invalid JSON format: x at line 1, column 2"),
            "Failed to parse collection: Invalid JSON format: x at line 1, column 2\n");
}

TEST(ImportOutput, PrintFunctionsWriteTheirStreams) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  print_reading_line("c.json");
  print_read_error("oops");
  print_parse_error("Invalid JSON format: bad");
  print_import_report(sample());
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // The expected text asks style::enabled() too, so the test holds whether or not styling is on.
  EXPECT_EQ(out, reading_line_text("c.json") + import_report_text(sample(), style::enabled()));
  EXPECT_EQ(err, read_error_text("oops") + parse_error_text("Invalid JSON format: bad"));
}

TEST(ImportOutput, ShownPathReplacesInvalidUtf8) {
  EXPECT_EQ(shown_path("plain/путь.json"), "plain/путь.json");
  // The literal is split because \xff would otherwise take the b as another hex digit.
  EXPECT_EQ(shown_path("a\xff"
                       "b.json"),
            "a\uFFFDb.json");
  // A cut-off three-byte sequence yields one replacement character, not one per byte.
  EXPECT_EQ(shown_path("\xe2\x82"), "\uFFFD");
}

class ImportFile : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("velmora-import-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    auto path = dir_ / name;
    // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
    // statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(ImportFile, ReadsTextAsIs) {
  // A byte order mark, a two-byte letter and a CRLF ending must come back untouched.
  const std::string text = "\xEF\xBB\xBF{\"info\":{\"name\":\"Caf\xC3\xA9\"}}\r\n";
  EXPECT_EQ(read_text_file(write("ok.json", text)), text);
  // An empty file is a valid result, not an error.
  EXPECT_EQ(read_text_file(write("empty.json", "")), "");
}

// The numbers are Linux errno values, 2 for a missing entry and 21 for a directory. A lone 0xE9
// and a sequence cut after two of its three bytes are both invalid UTF-8.
TEST_F(ImportFile, FailuresDescribed) {
  const struct {
    const char* what;
    std::filesystem::path path;
    std::string description;
  } cases[] = {
      {"missing", dir_ / "missing.json", "No such file or directory (os error 2)"},
      {"missing parent", dir_ / "nope" / "c.json", "No such file or directory (os error 2)"},
      {"directory", dir_, "Is a directory (os error 21)"},
      {"invalid UTF-8", write("latin1.json", "{\"name\":\"caf\xE9\"}"), "stream did not contain valid UTF-8"},
      {"truncated sequence", write("cut.json", "{}\xE2\x82"), "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto result = read_text_file(c.path);
    // Stops the test on an unexpected success, since error() must not be called on a result that
    // holds a value.
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error(), c.description) << c.what;
  }
}

}  // namespace
}  // namespace velmora::cli
