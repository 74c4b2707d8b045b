#include "velmora/http/method.h"

#include "velmora/http/header_fields.h"

namespace velmora::http {

std::expected<std::string, std::string> request_method(std::string_view typed) {
  // A method is a token, as a header name is; anything else would break the request line.
  if (!valid_header_name(typed))
    return std::unexpected("a method is one token of letters, digits and !#$%&'*+-.^_`|~");
  std::string upper(typed);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

}  // namespace velmora::http
