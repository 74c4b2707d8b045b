#pragma once
// JavaScriptCore's C API, opened on first use so that only a run with scripts loads it: the functions the
// engine calls, resolved by name into one table typed from the library's own headers.
#include <JavaScriptCore/JavaScript.h>

#include <expected>
#include <string>

namespace velmora::script {

// The library's time limit lives in a header Debian does not ship (JSContextRefPrivate.h); its shape
// there, which the library has kept since it appeared.
using JSShouldTerminateCallback = bool (*)(JSContextRef context, void* data);
using JSContextGroupSetExecutionTimeLimitFunction = void (*)(JSContextGroupRef group, double limit_seconds,
                                                             JSShouldTerminateCallback callback, void* data);

struct JscApi {
  decltype(&JSContextGroupCreate) ContextGroupCreate;
  decltype(&JSContextGroupRelease) ContextGroupRelease;
  decltype(&JSContextGetGroup) ContextGetGroup;
  decltype(&JSGlobalContextCreateInGroup) GlobalContextCreateInGroup;
  decltype(&JSGlobalContextRelease) GlobalContextRelease;
  decltype(&JSContextGetGlobalObject) ContextGetGlobalObject;
  decltype(&JSEvaluateScript) EvaluateScript;
  decltype(&JSGarbageCollect) GarbageCollect;
  decltype(&JSStringCreateWithUTF8CString) StringCreateWithUTF8CString;
  decltype(&JSStringCreateWithCharacters) StringCreateWithCharacters;
  decltype(&JSStringRelease) StringRelease;
  decltype(&JSStringGetLength) StringGetLength;
  decltype(&JSStringGetCharactersPtr) StringGetCharactersPtr;
  decltype(&JSValueMakeString) ValueMakeString;
  decltype(&JSValueMakeUndefined) ValueMakeUndefined;
  decltype(&JSValueMakeNumber) ValueMakeNumber;
  decltype(&JSValueIsString) ValueIsString;
  decltype(&JSValueIsUndefined) ValueIsUndefined;
  decltype(&JSValueIsNull) ValueIsNull;
  decltype(&JSValueToNumber) ValueToNumber;
  decltype(&JSValueToObject) ValueToObject;
  decltype(&JSValueToStringCopy) ValueToStringCopy;
  decltype(&JSValueProtect) ValueProtect;
  decltype(&JSValueUnprotect) ValueUnprotect;
  decltype(&JSObjectMakeFunction) ObjectMakeFunction;
  decltype(&JSObjectMakeFunctionWithCallback) ObjectMakeFunctionWithCallback;
  decltype(&JSObjectMakeError) ObjectMakeError;
  decltype(&JSObjectMake) ObjectMake;
  decltype(&JSObjectCallAsFunction) ObjectCallAsFunction;
  decltype(&JSObjectGetProperty) ObjectGetProperty;
  decltype(&JSObjectSetProperty) ObjectSetProperty;
  JSContextGroupSetExecutionTimeLimitFunction ContextGroupSetExecutionTimeLimit;
};

// The table, the library opened once for the process; the failure says which library or function is
// missing ("script engine not available: …").
std::expected<const JscApi*, std::string> jsc_api(
    const std::string& library = "libjavascriptcoregtk-4.1.so.0");

}  // namespace velmora::script
