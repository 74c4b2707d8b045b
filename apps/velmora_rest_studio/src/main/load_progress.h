#pragma once
// The live progress line of a load run, redrawn in place on a terminal's standard error, and Ctrl+C
// (or SIGTERM, SIGHUP) during the run: the first stops it with a report, the second ends the process at
// once.
#include "load/records.h"

#include <atomic>
#include <string>

namespace velmora::cli {

// Draws progress lines on standard error when it is a terminal, and nothing otherwise.
class ProgressLine {
 public:
  ProgressLine();
  bool active() const { return active_; }
  void draw(const load::LoadProgress& progress);
  // Removes the line, so that the report starts on a clean row.
  void clear();

 private:
  bool active_ = false;
  bool drawn_ = false;
};

// Catches SIGINT, SIGTERM and SIGHUP while it lives: the first sets interrupted(), a second exits at
// once with that signal's status.
class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;
  const std::atomic<bool>& interrupted() const;
  // The exit status after an interrupted report: 128 plus the signal that stopped the run (130 for
  // Ctrl+C, 143 for SIGTERM, 129 for SIGHUP), as a shell reports a process the signal ended.
  int exit_status() const;
};

}  // namespace velmora::cli
