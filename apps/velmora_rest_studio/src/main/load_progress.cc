#include "main/load_progress.h"
#include "load/progress_text.h"

#include <velmora/text/stream_write.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

namespace velmora::cli {

ProgressLine::ProgressLine() : active_(isatty(STDERR_FILENO) == 1) {}

void ProgressLine::draw(const load::LoadProgress& progress) {
  if (!active_) return;
  // Carriage return, the line, then erase whatever a longer previous line left to the right.
  text::write_err("\r" + load::progress_text(progress) + "\x1b[K");
  drawn_ = true;
}

void ProgressLine::clear() {
  if (!drawn_) return;
  text::write_err("\r\x1b[K");
  drawn_ = false;
}

namespace {

constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<bool> interrupt_seen{false};
std::atomic<int> interrupt_signal{SIGINT};
struct sigaction previous_actions[std::size(caught_signals)]{};

void on_interrupt(int signal) {
  if (interrupt_seen.load()) std::_Exit(128 + signal);
  interrupt_signal.store(signal);
  interrupt_seen.store(true);
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
  interrupt_seen.store(false);
  interrupt_signal.store(SIGINT);
  struct sigaction action {};
  action.sa_handler = &on_interrupt;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(caught_signals); ++i)
    sigaction(caught_signals[i], &action, &previous_actions[i]);
}

InterruptCatcher::~InterruptCatcher() {
  for (std::size_t i = 0; i < std::size(caught_signals); ++i)
    sigaction(caught_signals[i], &previous_actions[i], nullptr);
}

const std::atomic<bool>& InterruptCatcher::interrupted() const {
  return interrupt_seen;
}

int InterruptCatcher::exit_status() const {
  return 128 + interrupt_signal.load();
}

}  // namespace velmora::cli
