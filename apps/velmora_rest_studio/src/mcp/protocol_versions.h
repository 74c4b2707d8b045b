#pragma once
// The protocol versions the server speaks and what each one changes. A client settles on one of the
// handshake versions with "initialize" for the rest of the process; a 2026-07-28 client instead names its
// version in every request's _meta and needs no handshake.
#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <string_view>

namespace velmora::mcp {

inline constexpr std::string_view first_version = "2024-11-05";
inline constexpr std::string_view stateless_version = "2026-07-28";
// Oldest first; the last is the one offered to a client asking for a version it does not have.
inline constexpr std::array<std::string_view, 4> handshake_versions{"2024-11-05", "2025-03-26", "2025-06-18",
                                                                    "2025-11-25"};

// Keys of the per-request and per-result _meta of the stateless version.
inline constexpr const char* meta_protocol_version = "io.modelcontextprotocol/protocolVersion";
inline constexpr const char* meta_client_capabilities = "io.modelcontextprotocol/clientCapabilities";
inline constexpr const char* meta_server_info = "io.modelcontextprotocol/serverInfo";

// The version one message is served by. Dates compare as text, so later versions sort after earlier.
struct Era {
  std::string version{first_version};

  bool at_least(std::string_view other) const { return version >= other; }
  bool stateless() const { return at_least(stateless_version); }
  // From 2025-03-26: malformed requests are refused, a failed tool is a result the model reads, arguments
  // are checked against their schemas, tools carry annotations.
  bool current() const { return at_least("2025-03-26"); }
  // Only 2025-03-26 reads an array of messages as a batch.
  bool batches() const { return version == "2025-03-26"; }
  // From 2025-06-18: structuredContent with an outputSchema, and tools have a title.
  bool structured() const { return at_least("2025-06-18"); }
};

// The version an initialize settles on: the one asked for when the server has it, the first when the
// client names none (as clients before versions were negotiated), otherwise the newest.
std::string negotiated_version(const nlohmann::json* asked);

}  // namespace velmora::mcp
