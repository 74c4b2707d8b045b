#include "collection/run_variables.h"
#include "collection/dynamic_variables.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace velmora::collection {

namespace {

// A value that refers to itself (or a cycle) stops expanding here instead of growing without end.
constexpr int max_nesting = 10;

// Calls `on_text` with the stretches between references and `on_reference` with the name of each
// "{{name}}" and the reference as typed; stops early when `on_reference` returns false.
template <class OnText, class OnReference>
bool scan_references(std::string_view text, OnText on_text, OnReference on_reference) {
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t open = text.find("{{", position);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    std::string_view name = text.substr(open + 2, close - open - 2);
    // "{{a{{b}}" names only "b": a name holds no braces.
    if (std::size_t inner = name.rfind("{{"); inner != std::string_view::npos) {
      on_text(text.substr(position, open + 2 + inner - position));
      position = open + 2 + inner;
      continue;
    }
    on_text(text.substr(position, open - position));
    if (!on_reference(name, text.substr(open, close + 2 - open))) return false;
    position = close + 2;
  }
  on_text(text.substr(position));
  return true;
}

void note_unresolved(std::string_view name, std::set<std::string>& unresolved) {
  if (name.find('{') == std::string_view::npos && name.find('}') == std::string_view::npos)
    unresolved.insert(std::string(name));
}

std::string size_text(std::size_t bytes) {
  return fmt::format("{} MiB", bytes >> 20);
}

struct Round {
  std::string text;
  bool changed = false;
};

// One round of replacement; `limit` is what its values may still add.
std::expected<Round, std::string> substitute_once(std::string_view text, const VariableMap& variables,
                                                  std::set<std::string>& unresolved, std::size_t& limit) {
  Round round;
  std::string_view too_large;
  bool complete = scan_references(
      text, [&](std::string_view literal) { round.text.append(literal); },
      [&](std::string_view name, std::string_view typed) {
        std::optional<std::string> value;
        if (auto found = variables.find(std::string(name)); found != variables.end())
          value = found->second;
        else
          value = dynamic_value(name);
        if (!value) {
          round.text.append(typed);
          note_unresolved(name, unresolved);
          return true;
        }
        if (value->size() > limit) {
          too_large = name;
          return false;
        }
        limit -= value->size();
        round.text += *value;
        round.changed = true;
        return true;
      });
  if (!complete) return std::unexpected(std::string(too_large));
  return round;
}

}  // namespace

VariableMap merge_variables(std::initializer_list<const VariableList*> layers_weakest_first) {
  VariableMap merged;
  for (const VariableList* layer : layers_weakest_first)
    for (const KeyValue& variable : *layer) merged[variable.key] = variable.value;
  return merged;
}

void overlay(VariableMap& base, const VariableMap& stronger) {
  for (const auto& [key, value] : stronger) base[key] = value;
}

std::expected<std::string, std::string> substitute(std::string_view text, const VariableMap& variables,
                                                   std::set<std::string>& unresolved, std::size_t& budget) {
  const bool value_bound = budget >= max_expansion_per_value;
  const std::size_t start = std::min(budget, max_expansion_per_value);
  std::size_t limit = start;
  std::string current(text);
  for (int round = 0; round < max_nesting; ++round) {
    std::set<std::string> missing;
    auto next = substitute_once(current, variables, missing, limit);
    if (!next) {
      budget -= start - limit;
      return std::unexpected(value_bound ? fmt::format("variable '{}' expands past {}", next.error(),
                                                       size_text(max_expansion_per_value))
                                         : fmt::format("variable '{}' expands the request past {}",
                                                       next.error(), size_text(max_expansion_per_request)));
    }
    current = std::move(next->text);
    bool last = round + 1 == max_nesting;
    if (!next->changed || last) {
      unresolved.insert(missing.begin(), missing.end());
      // Still changing at the last round: what is left refers on (a cycle, or nesting too deep) and goes
      // out as typed.
      if (next->changed)
        scan_references(
            current, [](std::string_view) {},
            [&](std::string_view name, std::string_view) {
              note_unresolved(name, unresolved);
              return true;
            });
      break;
    }
  }
  budget -= start - limit;
  return current;
}

}  // namespace velmora::collection
