#pragma once
// Help and usage texts drawn from the command-line grammar.
#include <CLI/App.hpp>

#include <string>
#include <string_view>

namespace velmora::cli {

inline constexpr std::string_view top_level_description =
    "Native API studio and load tester in one small binary, running in under 15 MB of memory";
inline constexpr std::string_view load_description =
    "High-concurrency stress test engine, built to fire 100,000 requests per second";

// "Usage: velmora-studio request [OPTIONS] <URL>" (the heading styled when asked).
std::string usage_line(const CLI::App& app, const CLI::App* root, bool styled);

// The whole help of the program or of one subcommand, ending with a line feed.
std::string help_text(const CLI::App& app, bool styled);

}  // namespace velmora::cli
