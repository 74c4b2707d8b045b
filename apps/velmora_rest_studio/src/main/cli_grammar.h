#pragma once
// The command-line grammar as tables: each subcommand is a list of option rows, and each row says how its
// text lands in the subcommand's struct. CLI11 only collects the texts; the rows convert them, so that the
// error texts read as ours.
#include "main/cli.h"
#include "main/cli_outline.h"
#include "main/cli_values.h"

#include <CLI/App.hpp>

#include <algorithm>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velmora::cli {

// A value the user gave that its converter refused.
struct Invalid {
  const CLI::App* app = nullptr;
  const CLI::Option* option = nullptr;
  std::string value;
  std::string reason;
};

template <class Command>
using Setter = std::expected<void, std::string> (*)(Command&, const std::string&);

enum class Kind {
  value,     // one value; the usual error when given twice
  repeated,  // each occurrence is passed to the setter in order, interleaved with the other repeated
             // options as the line gives them (-F and --form-string build one form)
  flag,      // no value; the setter gets an empty text
};

// The value an option takes: its name in the help, and what a shell offers for it.
struct Value {
  // Most values are free text, named only; flags have the empty name.
  constexpr Value(const char* value_name) : name(value_name) {}  // NOLINT(google-explicit-constructor)
  constexpr Value(std::string_view value_name, Offer what, std::span<const std::string_view> from = {})
      : name(value_name), offer(what), choices(from) {}

  std::string_view name;  // "CONCURRENCY"; empty for a flag
  Offer offer = Offer::nothing;
  std::span<const std::string_view> choices;
};

// One option (or positional, when `names` has no dash) of a subcommand.
template <class Command>
struct Row {
  std::string_view names;  // CLI11 names: "-c,--concurrency" or "url"
  Value value;
  std::string_view help;
  Setter<Command> set;
  std::string_view default_shown = {};  // "[default: …]" in the help
  Kind kind = Kind::value;
  std::string_view excludes = {};  // the long names of options this one cannot be used with, comma-separated
};

// A line whose values each convert but do not go together: the long name of the option refused, its value
// and why.
struct Refusal {
  std::string_view option;
  std::string value;
  std::string reason;
};
template <class Command>
using Check = std::optional<Refusal> (*)(const Command&);

namespace detail {
template <class>
struct member_of;
template <class C, class M>
struct member_of<M C::*> {
  using owner = C;
  using type = M;
};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
}  // namespace detail

// Converts the text with `Convert` and stores it in `Member`: assigned, or appended when it is a vector.
template <auto Member, auto Convert = text>
std::expected<void, std::string> store(typename detail::member_of<decltype(Member)>::owner& command,
                                       const std::string& value) {
  auto converted = Convert(value);
  if (!converted) return std::unexpected(converted.error());
  if constexpr (detail::is_vector<typename detail::member_of<decltype(Member)>::type>::value)
    (command.*Member).push_back(std::move(*converted));
  else
    command.*Member = std::move(*converted);
  return {};
}

// Adds a header field to a map member; a later field of the same name replaces an earlier one.
template <auto Member>
std::expected<void, std::string> header(typename detail::member_of<decltype(Member)>::owner& command,
                                        const std::string& value) {
  auto field = header_field(value);
  if (!field) return std::unexpected(field.error());
  (command.*Member)[field->first] = field->second;
  return {};
}

// Sets a boolean member.
template <auto Member>
std::expected<void, std::string> enable(typename detail::member_of<decltype(Member)>::owner& command,
                                        const std::string&) {
  command.*Member = true;
  return {};
}

// The CLI11 application with the rows bound to it.
class Grammar {
 public:
  struct Subcommand {
    CLI::App* app = nullptr;
    std::function<std::expected<Commands, Invalid>()> convert;
  };

  explicit Grammar(const std::string& program);

  CLI::App app;
  CLI::App* help = nullptr;
  std::vector<Subcommand> subcommands;

  // Options of the program itself.
  void top(std::vector<Row<Cli>> rows) { top_ = bind(&app, std::move(rows)); }

  // A subcommand whose result is `Command`: its own rows, then rows it shares with others, and what is
  // checked of the whole once each value is converted.
  template <class Command>
  void add(std::string_view name, std::string_view description, std::vector<Row<Command>> rows,
           const std::vector<Row<Command>>& shared = {}, Check<Command> check = nullptr) {
    rows.insert(rows.end(), shared.begin(), shared.end());
    CLI::App* sub = add_subcommand(name, description);
    auto convert = bind(sub, std::move(rows));
    subcommands.push_back({sub, [convert, check, sub]() -> std::expected<Commands, Invalid> {
                             Command command;
                             if (auto done = convert(command); !done) return std::unexpected(done.error());
                             if (check != nullptr)
                               if (auto refused = check(command))
                                 return std::unexpected(
                                     Invalid{sub, sub->get_option("--" + std::string(refused->option)),
                                             std::move(refused->value), std::move(refused->reason)});
                             return Commands{std::move(command)};
                           }});
  }

  std::expected<void, Invalid> convert_top(Cli& cli) const { return top_(cli); }

  // Options that cannot be used together: the option and the long name of the other one.
  struct Exclusion {
    CLI::App* app;
    CLI::Option* option;
    std::string other;
  };
  const std::vector<Exclusion>& exclusions() const { return excludes_; }

  // The subcommand the line named, if any.
  const Subcommand* parsed_subcommand() const;

  // The subcommand the line named (the help subcommand included), or the program.
  const CLI::App* concerned() const;

  // A subcommand with the usual help flag; arguments nobody takes are reported by us.
  CLI::App* add_subcommand(std::string_view name, std::string_view description);

  // Left out of the help's list of commands, which stays as it was before the subcommand came; the man
  // page and the completions still know it.
  void hide(std::string_view subcommand);

  // What a shell offers for the value of one of the options bound here (nothing for the others).
  Value value_of(const CLI::Option* option) const;
  void offer(const CLI::Option* option, Value value) { values_.insert_or_assign(option, value); }

  // The subcommands `help` takes, and whether it was asked for the manual page instead.
  std::vector<std::string> help_topics;
  bool man_page = false;

 private:
  struct Slot {
    CLI::Option* option = nullptr;
    std::string value;
    std::vector<std::string> values;
  };

  CLI::Option* bind_slot(CLI::App* target, Slot& slot, std::string_view names, std::string_view value_name,
                         std::string_view about, std::string_view default_shown, Kind kind);

  template <class Command>
  std::function<std::expected<void, Invalid>(Command&)> bind(CLI::App* target,
                                                             std::vector<Row<Command>> rows) {
    std::vector<Slot*> slots;
    for (const Row<Command>& row : rows) {
      Slot& slot = *slots.emplace_back(&slots_.emplace_back());
      slot.option = bind_slot(target, slot, row.names, row.value.name, row.help, row.default_shown, row.kind);
      offer(slot.option, row.value);
      for (std::string_view others = row.excludes; !others.empty();) {
        std::string_view other = others.substr(0, others.find(','));
        others.remove_prefix(std::min(others.size(), other.size() + 1));
        excludes_.push_back({target, slot.option, std::string(other)});
      }
    }
    return [target, rows = std::move(rows), slots](Command& command) -> std::expected<void, Invalid> {
      bool repeated_done = false;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const Slot& slot = *slots[i];
        if (rows[i].kind == Kind::repeated) {
          // All repeated options at once, at the place of the first, in the order of the line.
          if (repeated_done) continue;
          repeated_done = true;
          if (auto done = set_in_line_order(target, rows, slots, command); !done) return done;
          continue;
        }
        if (slot.option->count() == 0) continue;
        const std::string value = rows[i].kind == Kind::flag ? std::string() : slot.value;
        if (auto done = rows[i].set(command, value); !done)
          return std::unexpected(Invalid{target, slot.option, value, done.error()});
      }
      return {};
    };
  }

  // Passes each value of the repeated rows to its setter, in the order the line gave them.
  template <class Command>
  static std::expected<void, Invalid> set_in_line_order(const CLI::App* target,
                                                        const std::vector<Row<Command>>& rows,
                                                        const std::vector<Slot*>& slots, Command& command) {
    std::vector<std::size_t> taken(rows.size(), 0);
    for (const CLI::Option* option : target->parse_order()) {
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind != Kind::repeated || slots[i]->option != option) continue;
        if (taken[i] >= slots[i]->values.size()) break;
        const std::string& value = slots[i]->values[taken[i]++];
        if (auto done = rows[i].set(command, value); !done)
          return std::unexpected(Invalid{target, option, value, done.error()});
        break;
      }
    }
    return {};
  }

  std::deque<Slot> slots_;  // stable addresses: CLI11 writes into them
  std::vector<Exclusion> excludes_;
  std::map<const CLI::Option*, Value> values_;
  std::function<std::expected<void, Invalid>(Cli&)> top_;
};

// Fills the grammar with every subcommand and its options.
void define_commands(Grammar& grammar);

}  // namespace velmora::cli
