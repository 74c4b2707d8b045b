/*
 * Builds libcurl multipart forms from a list of parts, and percent-encodes text.
 */
#include "velmora/http/form.h"

namespace velmora::http {

Form attach_form(CURL* easy, std::span<const FormPart> parts) {
  Form form(curl_mime_init(easy));
  for (const FormPart& given : parts) {
    curl_mimepart* part = curl_mime_addpart(form.get());
    curl_mime_name(part, given.name.c_str());
    if (given.source == FormPart::Source::text) {
      // The explicit size lets the data hold NUL bytes; libcurl copies them.
      curl_mime_data(part, given.data.data(), given.data.size());
    } else {
      curl_mime_filedata(part, given.data.c_str());
      // A field read from a file carries its bytes as a value, as text fields do: no filename.
      if (given.source == FormPart::Source::file_text) curl_mime_filename(part, nullptr);
    }
    // Must follow curl_mime_filedata, which sets the filename to the file's base name: a filename
    // given by the caller then wins for every source.
    if (given.filename) curl_mime_filename(part, given.filename->c_str());
    if (!given.type.empty()) curl_mime_type(part, given.type.c_str());
  }
  // libcurl keeps only this pointer, so the returned Form has to outlive the transfer.
  curl_easy_setopt(easy, CURLOPT_MIMEPOST, form.get());
  return form;
}

std::string percent_encoded(std::string_view text) {
  char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (escaped == nullptr) return std::string(text);
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

}  // namespace velmora::http
