#include "main/man_page.h"

#include "main/cli_outline.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::cli {
namespace {

TEST(ManPage, TextIsEscapedForRoff) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain text", "plain text"},
      {"a\\b", "a\\eb"},
      {"--shard", "\\-\\-shard"},
      {"(- for standard input)", "(\\- for standard input)"},
      {"Zero-Electron", "Zero-Electron"},
      {"[default: 1]", "[default: 1]"},
      {"load --shard \u2026 --json", "load \\-\\-shard \\[u2026] \\-\\-json"},
      {".old", ".old"},                   // a line's start is protected where lines are made
      {"NAME=@FILE", "NAME=\\[at]FILE"},  // "@" marks the template's places
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(roff_escaped(text), escaped) << text;
  EXPECT_EQ(roff_typed("velmora-studio --data-file"), "velmora\\-studio \\-\\-data\\-file");
}

TEST(ManPage, EveryCommandAndOptionOfTheTablesIsDescribed) {
  const std::string page = man_page();
  EXPECT_TRUE(page.starts_with(".\\\" The manual page of velmora-studio."));
  EXPECT_NE(page.find("\n.TH VELMORA\\-STUDIO 1 "), std::string::npos);
  EXPECT_NE(page.find(" \"velmora\\-studio 1.0.0\" \"User Commands\"\n"), std::string::npos);
  EXPECT_EQ(page.find('@'), std::string::npos) << "a place left unfilled";
  for (std::string_view section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "EXIT STATUS",
                                   "ENVIRONMENT", "FILES", "EXAMPLES"})
    EXPECT_NE(page.find("\n.SH " + std::string(section) + "\n"), std::string::npos) << section;

  Outline outline = command_line_outline();
  for (const CommandOutline& command : outline.commands) {
    EXPECT_NE(page.find("\n.SS " + command.name + "\n.B velmora\\-studio " + command.name + "\n"),
              std::string::npos)
        << command.name;
    for (const OptionOutline& option : command.options)
      for (const std::string& name : option.long_names)
        EXPECT_NE(page.find("\\fB" + roff_typed("--" + name) + "\\fR"), std::string::npos)
            << command.name << " --" << name;
  }
  // Lines as the linters want them: none longer than 80 bytes, none of text starting with a dot.
  std::size_t start = 0;
  while (start < page.size()) {
    std::size_t end = page.find('\n', start);
    std::string_view line(page.data() + start, end - start);
    if (!line.starts_with(".")) {
      EXPECT_LE(line.size(), 80u) << line;
    }
    start = end + 1;
  }
}

TEST(ManPage, ValuesOfFixedSetsAndDefaultsAreNamed) {
  std::string page = man_page();
  std::ranges::replace(page, '\n', ' ');  // text lines are broken anywhere between words
  for (std::string_view piece : {
           "Values: \\fBcli\\fR, \\fBjson\\fR, \\fBjunit\\fR, comma-separated.",
           "Values: \\fBGET\\fR, \\fBPOST\\fR.",
           "Default: \\fB3030\\fR.",
           "May be given more than once.",
           "Not with \\fB\\-\\-data\\-file\\fR.",
       })
    EXPECT_NE(page.find(piece), std::string::npos) << piece;
}

}  // namespace
}  // namespace velmora::cli
