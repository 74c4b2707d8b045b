#pragma once
// Moving text between C++ (UTF-8) and JavaScriptCore (UTF-16 strings and values).
#include "script/jsc_library.h"

#include <string>
#include <string_view>

namespace velmora::script {

// A JSStringRef released when it goes.
class JsString {
 public:
  JsString(const JscApi& api, std::string_view utf8);
  JsString(const JsString&) = delete;
  JsString& operator=(const JsString&) = delete;
  ~JsString();
  JSStringRef get() const { return string_; }

 private:
  const JscApi& api_;
  JSStringRef string_;
};

std::string utf8_of(const JscApi& api, JSStringRef string);
// The value as String(value) gives it; "" when even that throws.
std::string utf8_of(const JscApi& api, JSContextRef context, JSValueRef value);
JSValueRef string_value(const JscApi& api, JSContextRef context, std::string_view utf8);

}  // namespace velmora::script
