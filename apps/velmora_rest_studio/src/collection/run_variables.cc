#include "collection/run_variables.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <random>

namespace velmora::collection {

namespace {

// A value that refers to itself (or a cycle) stops expanding here instead of growing without end.
constexpr int max_nesting = 10;

std::mt19937_64& generator() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return engine;
}

std::optional<std::string> dynamic_value(std::string_view name) {
  auto now = std::chrono::system_clock::now();
  if (name == "$timestamp")
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  if (name == "$isoTimestamp")
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", std::chrono::floor<std::chrono::milliseconds>(now));
  if (name == "$randomInt") return std::to_string(std::uniform_int_distribution<int>(0, 1000)(generator()));
  if (name == "$guid") {
    std::uniform_int_distribution<std::uint64_t> bits;
    std::uint64_t high = bits(generator()), low = bits(generator());
    // Version 4, variant 1.
    high = (high & ~0xF000ULL) | 0x4000ULL;
    low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", high >> 32, (high >> 16) & 0xFFFF,
                       high & 0xFFFF, low >> 48, low & 0xFFFFFFFFFFFFULL);
  }
  return std::nullopt;
}

std::string substitute_once(std::string_view text, const VariableMap& variables,
                            std::set<std::string>* unresolved, bool& changed) {
  std::string out;
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t open = text.find("{{", position);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    std::string_view name = text.substr(open + 2, close - open - 2);
    // "{{a{{b}}" names only "b": a name holds no braces.
    if (std::size_t inner = name.rfind("{{"); inner != std::string_view::npos) {
      out.append(text.substr(position, open + 2 + inner - position));
      position = open + 2 + inner;
      continue;
    }
    out.append(text.substr(position, open - position));
    std::optional<std::string> value;
    if (auto found = variables.find(std::string(name)); found != variables.end())
      value = found->second;
    else
      value = dynamic_value(name);
    if (value) {
      out += *value;
      changed = true;
    } else {
      out.append(text.substr(open, close + 2 - open));
      if (unresolved != nullptr && name.find('{') == std::string_view::npos &&
          name.find('}') == std::string_view::npos)
        unresolved->insert(std::string(name));
    }
    position = close + 2;
  }
  out.append(text.substr(position));
  return out;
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

std::string substitute(std::string_view text, const VariableMap& variables,
                       std::set<std::string>& unresolved) {
  std::string current(text);
  for (int round = 0; round < max_nesting; ++round) {
    bool changed = false;
    bool last = round + 1 == max_nesting;
    std::set<std::string> missing;
    std::string next = substitute_once(current, variables, &missing, changed);
    current = std::move(next);
    if (!changed || last) {
      unresolved.insert(missing.begin(), missing.end());
      break;
    }
  }
  return current;
}

}  // namespace velmora::collection
