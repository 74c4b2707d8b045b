#pragma once
// What a build was made from, written by cmake/build_stamp.cmake at every build.
#include <string_view>

namespace velmora::cli::build_stamp {

// The commit built, 12 hex digits with " (modified)" when the work tree had changes; "unknown" outside git.
std::string_view commit();

// The commit's date (YYYY-MM-DD); outside git, the day of the build (SOURCE_DATE_EPOCH when set).
std::string_view date();

// "Release", "Debug", …, with the sanitizers when the build has them.
std::string_view build_type();

// "GNU 12.2.0".
std::string_view compiler();

// The target the program was built for, e.g. "x86_64-linux-gnu".
std::string_view target();

}  // namespace velmora::cli::build_stamp
