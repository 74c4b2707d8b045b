#include "main/cli.h"

#include <velmora/text/unicode_text.h>
#include "main/cli_errors.h"
#include "main/cli_grammar.h"
#include "main/cli_help.h"
#include "main/man_page.h"

#include <CLI/CLI.hpp>

#include <expected>
#include <filesystem>

namespace velmora::cli {

namespace {

// The arguments as CLI11 should see them, or the message of a line that is not text.
std::expected<std::vector<std::string>, std::string> normalise(const std::vector<std::string>& args) {
  // Only the import path may be any bytes; every other argument must be text.
  bool after_import = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "import" && !after_import) {
      after_import = true;
      continue;
    }
    bool is_path = after_import && !args[i].starts_with("-");
    if (!is_path && !text::is_valid_utf8(args[i]))
      return std::unexpected("invalid UTF-8 was detected in one or more arguments");
  }

  // "--name=" carries an empty value; CLI11 would take the next argument instead, so pass it separately.
  std::vector<std::string> split;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && args[i].starts_with("--") && args[i].size() > 3 && args[i].back() == '=' &&
        args[i].find('=') == args[i].size() - 1) {
      split.push_back(args[i].substr(0, args[i].size() - 1));
      split.emplace_back();
    } else {
      split.push_back(args[i]);
    }
  }
  if (split.empty()) split.emplace_back("velmora-studio");
  return split;
}

std::variant<Cli, Exit> help_answer(const Grammar& g, const std::vector<std::string>& topics, bool styled) {
  if (topics.empty()) return Exit{0, help_text(g.app, styled), {}};
  for (const CLI::App* sub : g.app.get_subcommands({}))
    if (sub->get_name() == topics.front()) return Exit{0, help_text(*sub, styled), {}};
  return usage_error("unrecognized subcommand '" + topics.front() + "'", g.app, styled);
}

}  // namespace

std::variant<Cli, Exit> parse_command_line(const std::vector<std::string>& args, bool styled) {
  std::string program =
      args.empty() ? "velmora-studio" : std::filesystem::path(args.front()).filename().string();
  Grammar g(program);
  define_commands(g);

  auto normalised = normalise(args);
  if (!normalised) return usage_error(normalised.error(), g.app, styled);
  std::vector<const char*> argv;
  for (const auto& a : *normalised) argv.push_back(a.c_str());
  try {
    g.app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    return from_parse_error(e, g, styled);
  }
  if (auto fault = line_fault(g, styled)) return *fault;

  Cli cli;
  if (auto done = g.convert_top(cli); !done) return invalid_value(done.error(), styled);
  if (g.help->parsed() && g.man_page) return Exit{0, man_page(), {}};
  if (g.help->parsed()) return help_answer(g, g.help_topics, styled);
  if (const Grammar::Subcommand* sub = g.parsed_subcommand()) {
    auto command = sub->convert();
    if (!command) return invalid_value(command.error(), styled);
    cli.command = std::move(*command);
  }
  return cli;
}

}  // namespace velmora::cli
