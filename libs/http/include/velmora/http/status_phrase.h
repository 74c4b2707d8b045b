#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::http {

// The canonical reason phrase of a status code; nothing for codes without one.
std::optional<std::string_view> status_phrase(std::uint16_t code);

}  // namespace velmora::http
