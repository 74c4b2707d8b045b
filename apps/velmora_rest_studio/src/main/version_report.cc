/*
 * Builds the version texts: one line with the program's version or, when verbose, a report on the
 * build, its libraries and libcurl's abilities. Libraries that can be asked at run time name the
 * version actually loaded, which may differ from the headers; the others are read from macros
 * fixed at compile time. run_version_command prints the text that version_report assembles.
 */
#include "main/version_report.h"

#include <velmora/text/stream_write.h>
#include <velmora/text/unicode_text.h>
#include <velmora/version.h>
#include "main/build_stamp.h"
#include "script/script.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <http_parser.h>
#include <nghttp2/nghttp2.h>
#include <openssl/crypto.h>
#include <CLI/Version.hpp>
#include <asio/version.hpp>
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <utility>

namespace velmora::cli {

namespace {

// There is no script engine yet (collection scripts are reported, not run); one will name itself here.
// Named, not opened: the library is loaded only when a collection script runs.
constexpr std::string_view script_engine_version = VELMORA_JAVASCRIPTCORE_VERSION;

// Versions the header-only libraries and {fmt} give only at compile time, as "M.m.p".
std::string dotted(unsigned major, unsigned minor, unsigned patch) {
  return fmt::format("{}.{}.{}", major, minor, patch);
}

std::string libraries_at_run_time(const curl_version_info_data& curl) {
  // The parser packs its version into one number, a byte for each part: 0x020904 reads as 2.9.4.
  unsigned long parser = http_parser_version();
  // nghttp2_version takes the least version wanted and returns null if the library is older; with
  // 0 it does not, so the result can be dereferenced.
  return fmt::format("libcurl/{} OpenSSL/{} nghttp2/{} http-parser/{} ICU/{}", curl.version,
                     OpenSSL_version(OPENSSL_VERSION_STRING), nghttp2_version(0)->version_str,
                     dotted((parser >> 16) & 255, (parser >> 8) & 255, parser & 255),
                     text::unicode_library_version());
}

std::string libraries_at_build_time() {
  // The macros pack decimal digits, each in its own way: ASIO_VERSION 102802 gives 1.28.2, and
  // FMT_VERSION 90100 gives 9.1.0.
  return fmt::format(
      "Asio/{} CLI11/{} fmt/{} nlohmann_json/{}",
      dotted(ASIO_VERSION / 100000, ASIO_VERSION / 100 % 1000, ASIO_VERSION % 100), CLI11_VERSION,
      dotted(FMT_VERSION / 10000, FMT_VERSION / 100 % 100, FMT_VERSION % 100),
      dotted(NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR, NLOHMANN_JSON_VERSION_PATCH));
}

// The names of the features libcurl reports, among `known`.
std::string features(const curl_version_info_data& curl,
                     std::initializer_list<std::pair<int, std::string_view>> known) {
  // A bit of 0 marks a name that is listed whatever libcurl reports. Names are joined by single
  // spaces in the order given, and the result is empty when none applies.
  std::string out;
  for (const auto& [bit, name] : known)
    if (bit == 0 || (curl.features & bit) != 0) out += (out.empty() ? "" : " ") + std::string(name);
  return out;
}

}  // namespace

std::string version_line() {
  return "velmora-studio " + std::string(program_version);
}

std::string version_report(bool verbose) {
  if (!verbose) return version_line() + "\n";
  // The record is static data inside libcurl, so it is not freed here.
  const curl_version_info_data& curl = *curl_version_info(CURLVERSION_NOW);
  std::string out =
      fmt::format("{} ({}) {}\n", version_line(), build_stamp::target(), libraries_at_run_time(curl));
  out += fmt::format("Commit: {}\n", build_stamp::commit());
  out += fmt::format("Build: {} ({})\n", build_stamp::build_type(), build_stamp::compiler());
  out += fmt::format("Built-With: {}\n", libraries_at_build_time());
  out += fmt::format("libcurl: {}\n", curl_version());
  out += fmt::format("HTTP: {}\n", features(curl, {{0, "HTTP/1.0"},
                                                   {0, "HTTP/1.1"},
                                                   {CURL_VERSION_HTTP2, "HTTP/2"},
                                                   {CURL_VERSION_HTTP3, "HTTP/3"}}));
  // deflate and gzip both rest on zlib and share its bit, so they appear together or not at all.
  std::string compressions = features(curl, {{CURL_VERSION_LIBZ, "deflate"},
                                             {CURL_VERSION_LIBZ, "gzip"},
                                             {CURL_VERSION_BROTLI, "br"},
                                             {CURL_VERSION_ZSTD, "zstd"}});
  // Unlike the HTTP list, this one has no unconditional entry and can be empty, hence "none".
  out += fmt::format("Compression: {}\n", compressions.empty() ? "none" : compressions);
  out += fmt::format("Scripts: JavaScriptCore ({}, built against {}), opened when a script runs\n",
                     script::engine_library, script_engine_version);
  return out;
}

int run_version_command(bool verbose) {
  text::write_out(version_report(verbose));
  return 0;
}

}  // namespace velmora::cli
