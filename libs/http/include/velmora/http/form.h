#pragma once
// Form bodies: multipart/form-data through libcurl's MIME API (text fields, file uploads and fields read
// from files, streamed from the files while they are sent), and the percent-encoding of URL-encoded ones.
#include "velmora/http/client.h"

#include <curl/curl.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velmora::http {

struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using Form = std::unique_ptr<curl_mime, MimeDeleter>;

// Builds the form on `easy` and makes it the transfer's body; the form must outlive the transfer.
Form attach_form(CURL* easy, std::span<const FormPart> parts);

// Every byte but the unreserved characters (letters, digits, "-._~") as %XX, as libcurl escapes them.
std::string percent_encoded(std::string_view text);

}  // namespace velmora::http
