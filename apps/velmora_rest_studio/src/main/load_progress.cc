#include "main/load_progress.h"
#include "load/progress_text.h"

#include <velmora/text/stream_write.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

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

std::atomic<bool> interrupt_seen{false};
struct sigaction previous_action {};

void on_interrupt(int) {
  if (interrupt_seen.load()) std::_Exit(interrupted_exit_status);
  interrupt_seen.store(true);
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
  interrupt_seen.store(false);
  struct sigaction action {};
  action.sa_handler = &on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous_action);
}

InterruptCatcher::~InterruptCatcher() {
  sigaction(SIGINT, &previous_action, nullptr);
}

const std::atomic<bool>& InterruptCatcher::interrupted() const {
  return interrupt_seen;
}

}  // namespace velmora::cli
