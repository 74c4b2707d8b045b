#include "script/jsc_library.h"

#include <dlfcn.h>

#include <atomic>
#include <map>
#include <mutex>

namespace velmora::script {

namespace {

std::atomic<bool> library_opened{false};

template <typename F>
bool resolve(void* handle, const char* name, F& slot, std::string& missing) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  if (slot == nullptr && missing.empty()) missing = name;
  return slot != nullptr;
}

std::expected<JscApi, std::string> open_library(const std::string& library) {
  // Kept open for the process: contexts and their threads outlive any one caller.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return std::unexpected("script engine not available: " + std::string(why != nullptr ? why : library));
  }
  library_opened = true;
  JscApi api{};
  std::string missing;
#define VELMORA_JSC(name) resolve(handle, "JS" #name, api.name, missing)
  VELMORA_JSC(ContextGroupCreate);
  VELMORA_JSC(ContextGroupRelease);
  VELMORA_JSC(ContextGetGroup);
  VELMORA_JSC(GlobalContextCreateInGroup);
  VELMORA_JSC(GlobalContextRelease);
  VELMORA_JSC(ContextGetGlobalObject);
  VELMORA_JSC(EvaluateScript);
  VELMORA_JSC(GarbageCollect);
  VELMORA_JSC(StringCreateWithUTF8CString);
  VELMORA_JSC(StringCreateWithCharacters);
  VELMORA_JSC(StringRelease);
  VELMORA_JSC(StringGetLength);
  VELMORA_JSC(StringGetCharactersPtr);
  VELMORA_JSC(ValueMakeString);
  VELMORA_JSC(ValueMakeUndefined);
  VELMORA_JSC(ValueMakeNumber);
  VELMORA_JSC(ValueIsString);
  VELMORA_JSC(ValueIsUndefined);
  VELMORA_JSC(ValueIsNull);
  VELMORA_JSC(ValueToNumber);
  VELMORA_JSC(ValueToObject);
  VELMORA_JSC(ValueToStringCopy);
  VELMORA_JSC(ValueProtect);
  VELMORA_JSC(ValueUnprotect);
  VELMORA_JSC(ObjectMakeFunction);
  VELMORA_JSC(ObjectMakeFunctionWithCallback);
  VELMORA_JSC(ObjectMakeError);
  VELMORA_JSC(ObjectMake);
  VELMORA_JSC(ObjectCallAsFunction);
  VELMORA_JSC(ObjectGetProperty);
  VELMORA_JSC(ObjectSetProperty);
  VELMORA_JSC(ContextGroupSetExecutionTimeLimit);
#undef VELMORA_JSC
  if (!missing.empty())
    return std::unexpected("script engine not available: " + library + " lacks " + missing);
  return api;
}

}  // namespace

std::expected<const JscApi*, std::string> jsc_api(const std::string& library) {
  // Never destroyed, like the library itself: an engine still alive at exit (a static one) uses the table.
  static auto* mutex = new std::mutex;
  static auto* opened = new std::map<std::string, std::expected<JscApi, std::string>>;
  std::lock_guard lock(*mutex);
  auto found = opened->find(library);
  if (found == opened->end()) found = opened->emplace(library, open_library(library)).first;
  if (!found->second) return std::unexpected(found->second.error());
  return &*found->second;
}

}  // namespace velmora::script

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer's look at the threads at exit crashes on JavaScriptCore's (its heap and its threads' stacks
// are its own), which would fail the process; a process that opened the library goes unchecked for leaks.
extern "C" int __lsan_is_turned_off() {
  return velmora::script::library_opened ? 1 : 0;
}
#endif
