// The sandbox: one JavaScriptCore context per engine, the prelude (script/js/sandbox.js) over a few native
// functions, and a watchdog that ends a script past its time or memory. Scripts run one after another;
// after each, the prelude's own queue of timers and sendRequest callbacks is worked off step by step, each
// step a call from here, so that promises settle between steps as they would in an event loop.
#include "runtime/process_resources.h"
#include "script/embedded_sources.h"
#include "script/js_values.h"
#include "script/jsc_library.h"
#include "script/sandbox_data.h"
#include "script/script.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <random>
#include <thread>

namespace velmora::script {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The watchdog looks every 10 ms of the script's processor time.
constexpr double watchdog_tick_seconds = 0.01;

// What the watchdog or the deadline check decided; anything but none ends the script's loop in
// run_source.
enum class Stop { none, timeout, memory };

}  // namespace

// All that one engine keeps between runs. The watchdog holds this object's address, so it must
// stay where it is for as long as the group lives; the engine therefore owns it through a pointer.
struct Engine::State {
  const JscApi* api = nullptr;
  JSContextGroupRef group = nullptr;
  JSGlobalContextRef context = nullptr;
  JSObjectRef control = nullptr;  // the prelude's begin/report/step/finish; protected

  // The watchdog's view of the script running now.
  bool armed = false;
  // Wall-clock time, set once per script: the script's body, its queued steps and the waits
  // between them all draw on it.
  Clock::time_point deadline;
  // Zero means not measured yet; Armed fills it in the first time a script is armed.
  std::uint64_t resident_at_start = 0;
  std::size_t memory_limit = 0;
  Stop stop = Stop::none;

  const ScriptRun* run = nullptr;  // while run_script lasts

  // The order matters: unprotecting needs a live context, and the context goes before its group.
  // The null checks let a state that start() gave up halfway be destroyed too.
  ~State() {
    if (control != nullptr) api->ValueUnprotect(context, control);
    if (context != nullptr) api->GlobalContextRelease(context);
    if (group != nullptr) api->ContextGroupRelease(group);
  }
};

namespace {

// The engine running on this thread. The native callbacks are handed no pointer of ours, so they
// find their engine here; run_script sets it and puts the former value back.
thread_local Engine::State* current = nullptr;

// Called by JavaScriptCore when a tick of processor time is used up; true ends the script.
// Unarmed, it only asks for another tick. If time and memory are both exceeded, memory is the
// reason kept, which makes run_script drop the context.
bool should_terminate(JSContextRef, void* data) {
  auto* state = static_cast<Engine::State*>(data);
  if (state->armed) {
    if (Clock::now() >= state->deadline) state->stop = Stop::timeout;
    std::uint64_t resident = runtime::resident_bytes();
    // The first comparison keeps the unsigned subtraction from wrapping when the process has
    // shrunk since the start.
    if (resident > state->resident_at_start && resident - state->resident_at_start > state->memory_limit)
      state->stop = Stop::memory;
    if (state->stop != Stop::none) return true;
  }
  // Not yet: the limit starts again for another tick.
  state->api->ContextGroupSetExecutionTimeLimit(state->group, watchdog_tick_seconds, should_terminate, state);
  return false;
}

// Throws into the script by filling the exception slot; the undefined returned is then only a
// placeholder.
JSValueRef throw_error(JSContextRef context, JSValueRef* exception, std::string_view message) {
  const JscApi& api = *current->api;
  JSValueRef text = string_value(api, context, message);
  *exception = api.ObjectMakeError(context, 1, &text, nullptr);
  return api.ValueMakeUndefined(context);
}

std::string argument(JSContextRef context, std::size_t count, const JSValueRef arguments[],
                     std::size_t index) {
  // A missing argument reads as empty text, so a callback called with too few arguments never
  // indexes past the array.
  if (index >= count) return {};
  return utf8_of(*current->api, context, arguments[index]);
}

// native.send(requestJson): the response as JSON, with the body under "body"; throws the reason when there
// is none.
JSValueRef native_send(JSContextRef context, JSObjectRef, JSObjectRef, std::size_t count,
                       const JSValueRef arguments[], JSValueRef* exception) {
  const ScriptRun& run = *current->run;
  if (!run.send_request) return throw_error(context, exception, "sending requests is not available here");
  // The last argument turns off exceptions: malformed text gives a discarded value, and no C++
  // exception has to cross the script engine's frames.
  json asked = json::parse(argument(context, count, arguments, 0), nullptr, false);
  auto answer = run.send_request(request_of(asked));
  if (!answer) return throw_error(context, exception, answer.error());
  json response = response_json(*answer);
  response["body"] = answer->body;
  // A body may hold bytes that are not UTF-8; they are replaced here, where a strict dump would
  // throw.
  return string_value(*current->api, context, response.dump(-1, ' ', false, json::error_handler_t::replace));
}

// native.substitute(text, resolvedJson): "{{name}}" replaced as requests are built.
JSValueRef native_substitute(JSContextRef context, JSObjectRef, JSObjectRef, std::size_t count,
                             const JSValueRef arguments[], JSValueRef* exception) {
  std::string text = argument(context, count, arguments, 0);
  json resolved = json::parse(argument(context, count, arguments, 1), nullptr, false);
  Variables variables;
  if (resolved.is_array())
    for (const json& entry : resolved)
      variables.push_back({entry.value("key", std::string()), entry.value("value", std::string())});
  const ScriptRun& run = *current->run;
  if (run.substitute) {
    auto substituted = run.substitute(text, variables);
    if (!substituted) return throw_error(context, exception, substituted.error());
    return string_value(*current->api, context, *substituted);
  }
  // Without the runner's substitution: plain names, once.
  std::string out;
  // With "a{{x}}b" and x set to 1, open is 1 and close is 4, so the name is the one character at
  // 3; "a" and "1" are added, position moves to 6 and the tail "b" completes "a1b". Inserted
  // values are not searched again.
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t open = text.find("{{", position);
    std::size_t close = open == std::string::npos ? open : text.find("}}", open + 2);
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 2, close - open - 2);
    out += text.substr(position, open - position);
    const Variable* found = nullptr;
    // No break: of several variables with the same key the last one wins.
    for (const Variable& variable : variables)
      if (variable.key == name) found = &variable;
    // An unknown name stays as written, braces included.
    out += found != nullptr ? found->value : text.substr(open, close + 2 - open);
    position = close + 2;
  }
  // Also keeps an opening "{{" that is never closed, since the loop stops before it.
  out += text.substr(position);
  return string_value(*current->api, context, out);
}

// native.module(name): the built-in module's bundle, or undefined.
JSValueRef native_module(JSContextRef context, JSObjectRef, JSObjectRef, std::size_t count,
                         const JSValueRef arguments[], JSValueRef*) {
  auto bundle = module_bundle(argument(context, count, arguments, 0));
  if (!bundle) return current->api->ValueMakeUndefined(context);
  return string_value(*current->api, context, *bundle);
}

// native.randomBytes(n): n random bytes as a string of hex digits (for crypto.randomFillSync).
JSValueRef native_random_bytes(JSContextRef context, JSObjectRef, JSObjectRef, std::size_t count,
                               const JSValueRef arguments[], JSValueRef*) {
  double asked = count > 0 ? current->api->ValueToNumber(context, arguments[0], nullptr) : 0.0;
  // Text that is no number converts to NaN, fails the comparison and gives no bytes, as do
  // negative numbers and anything from 65536 up; 3.7 gives 3.
  std::size_t bytes = asked > 0 && asked < 65536 ? static_cast<std::size_t>(asked) : 0;
  std::random_device device;
  std::string hex;
  // Two digits per byte, so n bytes make 2n characters.
  for (std::size_t i = 0; i < bytes; ++i) hex += fmt::format("{:02x}", device() & 0xFF);
  return string_value(*current->api, context, hex);
}

void set_function(const JscApi& api, JSContextRef context, JSObjectRef object, const char* name,
                  JSObjectCallAsFunctionCallback callback) {
  JsString key(api, name);
  JSObjectRef function = api.ObjectMakeFunctionWithCallback(context, key.get(), callback);
  api.ObjectSetProperty(context, object, key.get(), function, kJSPropertyAttributeNone, nullptr);
}

// Null when the property is undefined, since undefined does not convert to an object; errors on
// the way are dropped.
JSObjectRef function_of(const JscApi& api, JSContextRef context, JSObjectRef object, const char* name) {
  JsString key(api, name);
  JSValueRef value = api.ObjectGetProperty(context, object, key.get(), nullptr);
  return value != nullptr ? api.ValueToObject(context, value, nullptr) : nullptr;
}

// The text of what a script threw: "TypeError: …" as String(error) gives it.
std::string thrown_text(const JscApi& api, JSContextRef context, JSValueRef exception) {
  return utf8_of(api, context, exception);
}

// Builds an engine in steps: a group and context, the object of native functions, then the
// prelude, evaluated to a factory that is called with that object and returns control. Any early
// return destroys the state, which releases what was made so far.
std::expected<std::unique_ptr<Engine::State>, std::string> start(const std::string& library) {
  auto api = jsc_api(library);
  if (!api) return std::unexpected(api.error());
  auto state = std::make_unique<Engine::State>();
  state->api = *api;
  const JscApi& jsc = **api;
  state->group = jsc.ContextGroupCreate();
  state->context = jsc.GlobalContextCreateInGroup(state->group, nullptr);
  JSContextRef context = state->context;
  // Set once here, before any script text runs; from then on should_terminate renews it at each
  // tick.
  jsc.ContextGroupSetExecutionTimeLimit(state->group, watchdog_tick_seconds, should_terminate, state.get());

  JSObjectRef native = jsc.ObjectMake(context, nullptr, nullptr);
  set_function(jsc, context, native, "send", native_send);
  set_function(jsc, context, native, "substitute", native_substitute);
  set_function(jsc, context, native, "module", native_module);
  set_function(jsc, context, native, "randomBytes", native_random_bytes);

  JsString prelude(jsc, sandbox_prelude());
  JsString prelude_name(jsc, "velmora:sandbox.js");
  JSValueRef exception = nullptr;
  JSValueRef factory = jsc.EvaluateScript(context, prelude.get(), nullptr, prelude_name.get(), 1, &exception);
  JSObjectRef factory_function = factory != nullptr ? jsc.ValueToObject(context, factory, nullptr) : nullptr;
  JSValueRef control = nullptr;
  // When evaluation failed the call is skipped, and the reason already in exception is reported
  // below.
  if (factory_function != nullptr) {
    JSValueRef native_value = native;
    control = jsc.ObjectCallAsFunction(context, factory_function, nullptr, 1, &native_value, &exception);
  }
  if (control == nullptr)
    return std::unexpected("script engine not available: the sandbox did not start: " +
                           thrown_text(jsc, context, exception));
  state->control = jsc.ValueToObject(context, control, nullptr);
  // The collector does not look into this heap object for references, so without protection it
  // could free control between calls.
  jsc.ValueProtect(context, state->control);
  return state;
}

// Calls control[name](arguments…); the exception, if any, in `exception`.
JSValueRef call_control(Engine::State& state, const char* name, std::initializer_list<JSValueRef> arguments,
                        JSValueRef* exception) {
  const JscApi& api = *state.api;
  JSObjectRef function = function_of(api, state.context, state.control, name);
  std::vector<JSValueRef> values(arguments);
  return api.ObjectCallAsFunction(state.context, function, state.control, values.size(), values.data(),
                                  exception);
}

// Marks the stretch in which script code runs, so that time and memory are checked only there. The
// prelude's own calls, such as report and leave, are made outside it and cannot be cut short.
class Armed {
 public:
  Armed(Engine::State& state) : state_(state) {
    // Measured only at the first arming of a script, so growth adds up over its body and all its
    // steps.
    state_.resident_at_start =
        state_.resident_at_start == 0 ? runtime::resident_bytes() : state_.resident_at_start;
    state_.armed = true;
  }
  ~Armed() { state_.armed = false; }

 private:
  Engine::State& state_;
};

std::string stop_text(Stop stop, const EngineLimits& limits) {
  // Every value but memory gives the timeout text, so call it only when something did stop the
  // script. A limit of 67108864 bytes shows as 64 MB.
  if (stop == Stop::memory)
    return fmt::format("script used more than the memory limit of {} MB", limits.memory_bytes >> 20);
  return fmt::format("script timed out after {} ms", limits.timeout.count());
}

// Reports a failure of the script from `origin` to the prelude, which lists it with the others.
void report(Engine::State& state, const std::string& origin, JSValueRef thrown, const std::string& text) {
  const JscApi& api = *state.api;
  // An error thrown by the reporting itself is dropped.
  JSValueRef ignored = nullptr;
  call_control(state, "report",
               {string_value(api, state.context, origin),
                thrown != nullptr ? thrown : string_value(api, state.context, text)},
               &ignored);
}

// Runs one script and what it left queued; what stopped it, if the watchdog did.
Stop run_source(Engine::State& state, const EngineLimits& limits, const ScriptSource& source) {
  const JscApi& api = *state.api;
  JSContextRef context = state.context;
  // Each script starts with no stop reason, no memory baseline and a full time limit, whatever the
  // one before used up.
  state.stop = Stop::none;
  state.resident_at_start = 0;
  state.deadline = Clock::now() + limits.timeout;
  state.memory_limit = limits.memory_bytes;

  JSValueRef exception = nullptr;
  // Paired with leave, which both ways out of this function call.
  call_control(state, "enter", {string_value(api, context, source.origin)}, &exception);
  // A function body, as Postman runs a script: a bare `return` ends it.
  JsString body(api, source.code);
  JsString url(api, source.origin);
  exception = nullptr;
  JSObjectRef function =
      api.ObjectMakeFunction(context, nullptr, 0, nullptr, body.get(), url.get(), 1, &exception);
  // The word may also stand in a string or comment; that costs only a second failed compile, since
  // this is tried after the plain one failed. If the retry fails too, the first error is the one
  // reported.
  if (function == nullptr && source.code.find("await") != std::string::npos) {
    // `await` outside any function: the script as the body of an async function instead.
    JSValueRef retried_exception = nullptr;
    JSValueRef retried =
        call_control(state, "compileAsync",
                     {string_value(api, context, source.code), string_value(api, context, source.origin)},
                     &retried_exception);
    if (retried != nullptr && retried_exception == nullptr)
      function = api.ValueToObject(context, retried, nullptr);
  }
  // The script did not compile, so nothing ran and nothing is queued; the scripts after it still
  // get their turn.
  if (function == nullptr) {
    report(state, source.origin, exception, {});
    call_control(state, "leave", {}, &exception);
    return Stop::none;
  }
  {
    Armed armed(state);
    exception = nullptr;
    call_control(state, "main", {function}, &exception);
  }
  // Each pass reports the error left by main or by the step before, then runs one step. The step's
  // answer is a number: negative when the queue is empty, 0 to go on at once, above 0 the
  // milliseconds to wait. Once the watchdog has stopped the script the loop ends first, so the
  // termination is not listed as an error of the script's own.
  while (state.stop == Stop::none) {
    if (exception != nullptr) report(state, source.origin, exception, {});
    exception = nullptr;
    // Sleeping uses no processor time and so never wakes the watchdog; timers that mostly wait are
    // ended here.
    if (Clock::now() >= state.deadline) {
      state.stop = Stop::timeout;
      break;
    }
    JSValueRef wait = nullptr;
    {
      Armed armed(state);
      wait = call_control(state, "step", {}, &exception);
    }
    // An exception goes round to be reported at the top of the loop; it does not end the queue.
    if (exception != nullptr || wait == nullptr) continue;
    double milliseconds = api.ValueToNumber(context, wait, nullptr);
    if (milliseconds < 0) break;
    if (milliseconds > 0) {
      // Never sleeps past the deadline: with 200 ms left, a timer of 5000 ms wakes after 200 ms
      // and the next pass records the timeout.
      auto until = std::min(state.deadline,
                            Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double, std::milli>(milliseconds)));
      std::this_thread::sleep_until(until);
    }
  }
  Stop stop = std::exchange(state.stop, Stop::none);
  if (stop != Stop::none) report(state, source.origin, nullptr, stop_text(stop, limits));
  call_control(state, "leave", {}, &exception);
  return stop;
}

}  // namespace

// Starts nothing: the library is loaded at the first run_script, where a failure can be told as
// script errors.
Engine::Engine(EngineLimits limits, std::string library) : limits_(limits), library_(std::move(library)) {}

// Defined here because destroying the state needs its complete type.
Engine::~Engine() = default;

// Runs the sources in order between the prelude's begin and finish, and reads the outcome from
// what finish returns. The engine's context is kept for the next run unless a script went past its
// memory limit.
ScriptOutcome run_script(Engine& engine, const ScriptRun& run) {
  if (!engine.state_) {
    auto started = start(engine.library_);
    if (!started) {
      // Each script fails with the reason, as any script that could not run.
      ScriptOutcome failed;
      // The caller gets its variables back unchanged. The engine stays unstarted, so the next run
      // tries again.
      failed.scopes = run.scopes;
      for (const ScriptSource& source : run.sources)
        failed.errors.push_back(source.origin + ": " + started.error());
      return failed;
    }
    engine.state_ = std::move(*started);
  }
  Engine::State& state = *engine.state_;
  const JscApi& api = *state.api;
  JSContextRef context = state.context;
  // Borrowed from the caller for this call only; the native functions read it, and it is cleared
  // before returning.
  state.run = &run;
  // Remembers the engine already active on this thread, if any, so that a run started from inside
  // another hands the thread back to it.
  Engine::State* outer = std::exchange(current, &state);

  json input = run_json(run);
  JSValueRef exception = nullptr;
  call_control(state, "begin",
               {string_value(api, context, input.dump(-1, ' ', false, json::error_handler_t::replace)),
                string_value(api, context, run.response ? run.response->body : std::string())},
               &exception);
  bool memory_spent = false;
  // The remaining scripts run even after one has spent its memory, in the same context; it is
  // replaced only once finish has been read.
  for (const ScriptSource& source : run.sources)
    memory_spent |= run_source(state, engine.limits_, source) == Stop::memory;
  exception = nullptr;
  JSValueRef ended = call_control(state, "finish", {}, &exception);
  ScriptOutcome outcome;
  if (ended != nullptr && exception == nullptr) {
    outcome = outcome_of(json::parse(utf8_of(api, context, ended), nullptr, false));
  } else {
    // Without a usable result the variables go back as they came, with the reason among the
    // errors.
    outcome.scopes = run.scopes;
    outcome.errors.push_back("the sandbox failed: " + thrown_text(api, context, exception));
  }
  state.run = nullptr;
  current = outer;
  // What a script left behind past its memory limit may still be reachable from the context: start anew.
  if (memory_spent) {
    // The empty state makes the next run_script call start() again.
    engine.state_.reset();
  } else {
    api.GarbageCollect(context);
  }
  return outcome;
}

}  // namespace velmora::script
