# Sourced by the install tests: a scratch directory removed at exit, the skip when tools are missing, and
# named checks counted into one closing line.

# Exits 77 (skipped) unless every tool named is installed.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# check DESCRIPTION COMMAND...: runs the command; a failure is reported with the description.
check() {
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what"; fi
}

# The closing line, "NAME: N passed, N failed", and the exit status.
finish() {
  echo "$1: $passed passed, $failed failed"
  ((failed == 0))
}
