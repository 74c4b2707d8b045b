#include "velmora/http/form.h"

#include <curl/curl.h>

namespace velmora::http {

std::string percent_encoded(std::string_view text) {
  char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (escaped == nullptr) return std::string(text);
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

}  // namespace velmora::http
