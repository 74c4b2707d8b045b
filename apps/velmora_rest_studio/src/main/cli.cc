#include "main/cli.h"

#include "main/cli_help.h"
#include "style/term_style.h"
#include <velmora/text/unicode_text.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <expected>
#include <filesystem>
#include <limits>

namespace velmora::cli {

namespace {

// Every value is taken as text and converted here, so that the messages read exactly as ours.
struct Values {
  std::string top_port, ui_port;
  std::string request_method, request_url, request_data;
  std::string load_url, load_method, load_concurrency, load_requests;
  std::string import_file;
  std::string update_descriptor;
  std::vector<std::string> help_topics;
};

struct Grammar {
  CLI::App app;
  CLI::App* ui = nullptr;
  CLI::App* request = nullptr;
  CLI::App* load = nullptr;
  CLI::App* import = nullptr;
  CLI::App* mcp = nullptr;
  CLI::App* update = nullptr;
  CLI::App* help = nullptr;
};

CLI::Option* value_option(CLI::App* app, const std::string& names, std::string& target,
                          const char* value_name, const char* help, const char* default_value = nullptr) {
  CLI::Option* option = app->add_option(names, target, help)
                            ->type_name(value_name)
                            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  if (default_value != nullptr) option->default_str(default_value);
  return option;
}

void build(Grammar& g, Values& v, const std::string& program) {
  CLI::App& app = g.app;
  app.name(program);
  app.description(std::string(top_level_description));
  app.set_help_flag("-h,--help", "Print help");
  app.set_version_flag("-V,--version", "velmora-studio " + std::string(program_version), "Print version");
  app.allow_extras();
  app.require_subcommand(0, 1);
  value_option(&app, "-p,--port", v.top_port, "PORT",
               "Launch embedded Web HUD directly if no subcommand provided", "3030");

  g.ui = app.add_subcommand("ui", "Launch the lightweight Zero-Electron Web HUD on localhost");
  value_option(g.ui, "-p,--port", v.ui_port, "PORT", "Port to bind the Web HUD dashboard to", "3030");

  g.request = app.add_subcommand("request", "Fire a single HTTP request directly from terminal");
  value_option(g.request, "-m,--method", v.request_method, "METHOD",
               "HTTP Method (GET, POST, PUT, DELETE, PATCH)", "GET");
  value_option(g.request, "url", v.request_url, "URL", "Target URL");
  value_option(g.request, "-d,--data", v.request_data, "DATA", "Request Body (JSON string)");

  g.load = app.add_subcommand("load", std::string(load_description));
  value_option(g.load, "url", v.load_url, "URL", "Target URL to benchmark");
  value_option(g.load, "-m,--method", v.load_method, "METHOD", "HTTP Method", "GET");
  value_option(g.load, "-c,--concurrency", v.load_concurrency, "CONCURRENCY",
               "Number of concurrent virtual users", "20");
  value_option(g.load, "-n,--requests", v.load_requests, "REQUESTS", "Total requests to fire", "200");

  g.import = app.add_subcommand("import", "Import Postman Collection v2.1 JSON file");
  value_option(g.import, "file", v.import_file, "FILE", "Path to postman_collection.json");

  g.mcp = app.add_subcommand(
      "mcp", "Start Model Context Protocol (MCP) stdio server for Claude Desktop / Cursor IDE");

  g.update = app.add_subcommand("update", "Update velmora-studio from a signed release descriptor");
  value_option(g.update, "descriptor", v.update_descriptor, "DESCRIPTOR",
               "Path or https:// URL of the update descriptor (JSON)");

  g.help = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  g.help->add_option("command", v.help_topics, "Print help for the subcommand(s)")->type_name("COMMAND");

  for (CLI::App* sub : app.get_subcommands({})) {
    sub->allow_extras();
    sub->set_help_flag("-h,--help", "Print help");
  }
}

std::string display_name(const CLI::Option* option) {
  if (option->get_positional()) return "<" + option->get_type_name() + ">";
  return "--" + option->get_lnames().front() + " <" + option->get_type_name() + ">";
}

class ErrorBuilder {
 public:
  ErrorBuilder(const std::string& program, bool styled) : program_(program), styled_(styled) {}

  Exit make(std::string_view message, const CLI::App* concerned, const Grammar& g) const {
    std::string text = style::paint("error:", {style::Emphasis::bold, style::Color::red}, styled_) + " ";
    text += message;
    text += "\n\n" + usage_line(*concerned, &g.app, styled_) + "\n\nFor more information, try '--help'.\n";
    return Exit{2, {}, text};
  }

 private:
  std::string program_;
  bool styled_;
};

std::string quote(std::string_view s) {
  return "'" + std::string(s) + "'";
}

// Rust-style integer parsing: optional "+", digits only, no overflow.
std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::unexpected("invalid digit found in string");
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range || value > max)
    return std::unexpected("number too large to fit in target type");
  return value;
}

// Ports are read as signed 64-bit numbers and then checked against the range, so -1 is "not in range".
std::expected<std::uint16_t, std::string> parse_port(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  std::string_view digits = text;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::unexpected("invalid digit found in string");
  std::int64_t value = 0;
  std::string signed_text = (negative ? "-" : "") + std::string(digits);
  auto [ptr, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (ec == std::errc::result_out_of_range)
    return std::unexpected(negative ? "number too small to fit in target type"
                                    : "number too large to fit in target type");
  if (value < 0 || value > 65535) return std::unexpected(std::string(text) + " is not in 0..=65535");
  return static_cast<std::uint16_t>(value);
}

const CLI::App* parsed_subcommand(const Grammar& g) {
  for (const CLI::App* sub : {g.ui, g.request, g.load, g.import, g.mcp, g.update, g.help})
    if (sub->parsed()) return sub;
  return nullptr;
}

std::string help_for(const Grammar& g, const std::vector<std::string>& topics, bool styled,
                     std::optional<std::string>& unknown) {
  if (topics.empty()) return help_text(g.app, styled);
  const CLI::App* target = nullptr;
  for (const CLI::App* sub : g.app.get_subcommands({}))
    if (sub->get_name() == topics.front()) target = sub;
  if (target == nullptr) {
    unknown = topics.front();
    return {};
  }
  return help_text(*target, styled);
}

}  // namespace

std::variant<Cli, Exit> parse_command_line(const std::vector<std::string>& args, bool styled) {
  std::string program =
      args.empty() ? "velmora-studio" : std::filesystem::path(args.front()).filename().string();
  Values v;
  Grammar g;
  build(g, v, program);
  ErrorBuilder errors(program, styled);

  // Only the import path may be any bytes; every other argument must be text.
  bool after_import = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "import" && !after_import) {
      after_import = true;
      continue;
    }
    bool is_path = after_import && !args[i].starts_with("-");
    if (!is_path && !text::is_valid_utf8(args[i]))
      return errors.make("invalid UTF-8 was detected in one or more arguments", &g.app, g);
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
  std::vector<const char*> argv;
  for (const auto& a : split) argv.push_back(a.c_str());
  if (argv.empty()) argv.push_back("velmora-studio");
  try {
    g.app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    const CLI::App* sub = parsed_subcommand(g);
    return Exit{0, help_text(sub != nullptr ? *sub : g.app, styled), {}};
  } catch (const CLI::CallForVersion&) {
    return Exit{0, "velmora-studio " + std::string(program_version) + "\n", {}};
  } catch (const CLI::ArgumentMismatch& e) {
    // A value option at the end of the line, or followed by another option.
    const CLI::App* sub = parsed_subcommand(g);
    const CLI::App* concerned = sub != nullptr ? sub : &g.app;
    std::string_view what = e.what();
    std::string name(what.substr(0, what.find(':')));
    for (const CLI::Option* option : concerned->get_options()) {
      if (option->check_name(name) || option->get_name() == name)
        return errors.make(
            "a value is required for " + quote(display_name(option)) + " but none was supplied", concerned,
            g);
    }
    return errors.make(std::string(what), concerned, g);
  } catch (const CLI::ParseError& e) {
    const CLI::App* sub = parsed_subcommand(g);
    return errors.make(e.what(), sub != nullptr ? sub : &g.app, g);
  }

  const CLI::App* sub = parsed_subcommand(g);
  const CLI::App* concerned = sub != nullptr ? sub : &g.app;

  // Arguments nobody took.
  if (sub != nullptr && !sub->remaining().empty())
    return errors.make("unexpected argument " + quote(sub->remaining().front()) + " found", sub, g);
  if (!g.app.remaining().empty()) {
    const std::string extra = g.app.remaining().front();
    if (sub == nullptr && !extra.starts_with("-"))
      return errors.make("unrecognized subcommand " + quote(extra), &g.app, g);
    return errors.make("unexpected argument " + quote(extra) + " found", &g.app, g);
  }

  // Single-valued options given twice.
  for (const CLI::App* app : {static_cast<const CLI::App*>(&g.app), concerned})
    for (const CLI::Option* option : app->get_options())
      if (!option->get_positional() && option->count() > 1 && option->get_type_name() != "")
        if (option->get_lnames().front() != "help")
          return errors.make("the argument " + quote(display_name(option)) + " cannot be used multiple times",
                             app, g);

  // Required positionals.
  for (const CLI::Option* option : concerned->get_options())
    if (option->get_positional() && option->count() == 0 && sub != g.help)
      return errors.make("the following required arguments were not provided:\n  " + display_name(option),
                         concerned, g);

  auto invalid = [&](const std::string& value, const char* option_name, const std::string& reason) {
    const CLI::Option* option = concerned->get_option(option_name);
    if (concerned->get_option_no_throw(option_name) == nullptr) option = g.app.get_option(option_name);
    return errors.make(
        "invalid value " + quote(value) + " for " + quote(display_name(option)) + ": " + reason, concerned,
        g);
  };

  Cli cli;
  if (g.app.get_option("--port")->count() > 0) {
    auto port = parse_port(v.top_port);
    if (!port)
      return errors.make("invalid value " + quote(v.top_port) + " for '--port <PORT>': " + port.error(),
                         &g.app, g);
    cli.port = *port;
  }
  if (sub == nullptr) return cli;

  if (sub == g.help) {
    std::optional<std::string> unknown;
    std::string text = help_for(g, v.help_topics, styled, unknown);
    if (unknown) return errors.make("unrecognized subcommand " + quote(*unknown), &g.app, g);
    return Exit{0, text, {}};
  }
  if (sub == g.ui) {
    Ui ui;
    if (g.ui->get_option("--port")->count() > 0) {
      auto port = parse_port(v.ui_port);
      if (!port) return invalid(v.ui_port, "--port", port.error());
      ui.port = *port;
    }
    cli.command = ui;
  } else if (sub == g.request) {
    Request r;
    r.url = v.request_url;
    if (g.request->get_option("--method")->count() > 0) r.method = v.request_method;
    if (g.request->get_option("--data")->count() > 0) r.data = v.request_data;
    cli.command = r;
  } else if (sub == g.load) {
    Load l;
    l.url = v.load_url;
    if (g.load->get_option("--method")->count() > 0) l.method = v.load_method;
    if (g.load->get_option("--concurrency")->count() > 0) {
      auto c = parse_unsigned(v.load_concurrency, std::numeric_limits<std::uint64_t>::max());
      if (!c) return invalid(v.load_concurrency, "--concurrency", c.error());
      l.concurrency = *c;
    }
    if (g.load->get_option("--requests")->count() > 0) {
      auto n = parse_unsigned(v.load_requests, std::numeric_limits<std::uint64_t>::max());
      if (!n) return invalid(v.load_requests, "--requests", n.error());
      l.requests = *n;
    }
    cli.command = l;
  } else if (sub == g.import) {
    cli.command = Import{v.import_file};
  } else if (sub == g.mcp) {
    cli.command = Mcp{};
  } else if (sub == g.update) {
    cli.command = Update{v.update_descriptor};
  }
  return cli;
}

}  // namespace velmora::cli
