/*
 * Conversions go through the function table passed in and carry an explicit UTF-16 length. Text
 * from C++ is held by a JsString for as long as it is needed, and a value is first turned into a
 * string, then read.
 */
#include "script/js_values.h"

#include <velmora/text/unicode_text.h>

namespace velmora::script {

JsString::JsString(const JscApi& api, std::string_view utf8) : api_(api) {
  // Through UTF-16, so that a NUL inside the text stays.
  std::u16string utf16 = text::to_utf16(utf8);
  string_ = api.StringCreateWithCharacters(reinterpret_cast<const JSChar*>(utf16.data()), utf16.size());
}

JsString::~JsString() {
  api_.StringRelease(string_);
}

std::string utf8_of(const JscApi& api, JSStringRef string) {
  const JSChar* characters = api.StringGetCharactersPtr(string);
  return text::from_utf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(characters), api.StringGetLength(string)));
}

std::string utf8_of(const JscApi& api, JSContextRef context, JSValueRef value) {
  JSValueRef exception = nullptr;
  // Converting an object can run its own toString, which may throw; the exception lands in the
  // local and is dropped.
  JSStringRef string = api.ValueToStringCopy(context, value, &exception);
  if (string == nullptr) return {};
  // Copied out before the release, since the characters belong to the string.
  std::string out = utf8_of(api, string);
  api.StringRelease(string);
  return out;
}

JSValueRef string_value(const JscApi& api, JSContextRef context, std::string_view utf8) {
  JsString string(api, utf8);
  return api.ValueMakeString(context, string.get());
}

}  // namespace velmora::script
