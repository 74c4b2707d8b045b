/*
 * Loads an update descriptor from a file or a URL, checks it, and hands it to the updater only
 * when it offers a newer version than the running one. Errors travel as strings in std::expected
 * up to update_from, which prints them as one kind of diagnostic and turns the result into an exit
 * status. run_update_command drives that coroutine to its end on the calling thread.
 */
#include "main/update_command.h"

#include "json/json_reader.h"
#include "main/input_file.h"
#include "runtime/runtime.h"

#include <velmora/text/stream_write.h>
#include <velmora/text/unicode_text.h>

#include <strings.h>
#include <asio/this_coro.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace velmora::cli {

namespace {

using Failure = std::unexpected<std::string>;

void print_descriptor_error(const std::string& message) {
  // The message can quote a path or parts of the descriptor, so control characters are replaced
  // before it reaches the terminal.
  text::write_err("Update descriptor error: " + text::terminal_safe(message) + "\n");
}

std::expected<std::string, std::string> read_file(const std::string& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return Failure("cannot read " + path + ": " + bytes.error());
  return bytes;
}

bool looks_like_url(std::string_view descriptor) {
  auto starts_with = [&](std::string_view scheme) {
    return descriptor.size() >= scheme.size() &&
           strncasecmp(descriptor.data(), scheme.data(), scheme.size()) == 0;
  };
  return starts_with("http://") || starts_with("https://");
}

std::expected<std::string, std::string> text_member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return Failure(std::string("missing member \"") + name + "\"");
  if (!it->is_string()) return Failure(std::string("member \"") + name + "\" must be a string");
  return it->get<std::string>();
}

// Gives 0 when the program was swapped or is already up to date, 1 otherwise. The descriptor is
// taken by value so that the coroutine frame owns it across each co_await.
asio::awaitable<int> update_from(std::string descriptor) {
  auto context = updater::make_updater_context(co_await asio::this_coro::executor);
  // Kept out of a conditional expression: g++ 12 mishandles temporaries around co_await there.
  std::expected<std::string, std::string> text;
  if (looks_like_url(descriptor)) {
    text = co_await updater::fetch_text(context, descriptor);
  } else {
    text = read_file(descriptor);
  }
  if (!text) {
    print_descriptor_error(text.error());
    co_return 1;
  }
  auto metadata = parse_update_descriptor(*text);
  if (!metadata) {
    print_descriptor_error(metadata.error());
    co_return 1;
  }
  // Nothing newer on offer is a success of its own, not a failed update.
  if (!updater::is_newer_version(context->current_version, metadata->version_available)) {
    text::write_out("Already up to date: velmora-studio " + context->current_version +
                    " (the descriptor offers " + text::terminal_safe(metadata->version_available) + ")\n");
    co_return 0;
  }
  bool swapped = co_await updater::run_update(context, std::move(*metadata));
  co_return swapped ? 0 : 1;
}

}  // namespace

std::expected<updater::UpdateMetadata, std::string> parse_update_descriptor(std::string_view json_text) {
  auto document = json::read_document(json_text);
  if (!document) return Failure("Invalid JSON format: " + document.error());
  if (!document->is_object()) return Failure("the descriptor must be a JSON object");
  updater::UpdateMetadata metadata;
  // Each pair holds a pointer into metadata, so the loop fills the struct directly. The first bad
  // member in this order is the one reported.
  for (auto [name, field] :
       {std::pair{"version_available", &metadata.version_available},
        std::pair{"download_url", &metadata.download_url}, std::pair{"sha256", &metadata.sha256}}) {
    auto value = text_member(*document, name);
    if (!value) return Failure(value.error());
    *field = std::move(*value);
  }
  auto mandatory = document->find("mandatory");
  if (mandatory == document->end()) return Failure("missing member \"mandatory\"");
  if (!mandatory->is_boolean()) return Failure("member \"mandatory\" must be true or false");
  metadata.mandatory = mandatory->get<bool>();
  // An absent signature and a null one both leave signature_hex empty; parsing does not refuse an
  // unsigned descriptor.
  if (auto signature = document->find("signature_hex");
      signature != document->end() && !signature->is_null()) {
    if (!signature->is_string()) return Failure("member \"signature_hex\" must be a string");
    metadata.signature_hex = signature->get<std::string>();
  }
  return metadata;
}

int run_update_command(std::string_view descriptor) {
  return runtime::block_on(update_from(std::string(descriptor)));
}

}  // namespace velmora::cli
