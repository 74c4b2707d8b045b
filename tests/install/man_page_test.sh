#!/usr/bin/env bash
# The manual page: man_page_test.sh PROGRAM PAGE, PAGE being the one the build wrote. It must be what
# `PROGRAM help --man` prints, pass groff's and mandoc's checks without a word, and render with man(1) to
# a page that has every section, every subcommand's synopsis and every option each subcommand's --help
# lists. Exits 77 (skipped) when groff, mandoc or man is not installed.
set -euo pipefail
program=$1 page=$2
source "$(dirname "$0")/checks.sh"
require_tools groff mandoc man

"$program" help --man > "$work/printed.1"
check "the built page is what help --man prints" cmp -s "$page" "$work/printed.1"

groff -man -Tutf8 -ww -z "$page" 2> "$work/groff.txt"
check "groff -ww says nothing: $(head -3 "$work/groff.txt")" test ! -s "$work/groff.txt"
mandoc -Tlint -W style "$page" > "$work/mandoc.txt" 2>&1 || true
check "mandoc -Tlint says nothing: $(head -3 "$work/mandoc.txt")" test ! -s "$work/mandoc.txt"

MANWIDTH=100 MAN_KEEP_FORMATTING= man -l -P cat "$page" 2>/dev/null > "$work/page.txt"
has() { grep -qF -- "$1" "$work/page.txt"; }
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
  check "section $section" grep -qx "$section" "$work/page.txt"
done
for variable in HTTPS_PROXY NO_PROXY SSL_CERT_FILE SSL_CERT_DIR NO_COLOR CLICOLOR_FORCE; do
  check "environment variable $variable" has "$variable"
done

# Every subcommand the help lists, with its synopsis and each of its options.
commands=$("$program" --help | sed -n '/^Commands:/,/^$/p' | awk 'NF > 1 { print $1 }')
for command in $commands completion version; do
  usage=$("$program" "$command" --help | sed -n 's/^Usage: //p' | sed -e 's/<\([^>]*\)>/\1/g')
  check "synopsis of $command: $usage" has "$usage"
  # Names may hold digits and dots (--http1.1); one ends with a letter or a digit.
  for option in $("$program" "$command" --help | grep -oE -- ' --[a-z]([a-z0-9.-]*[a-z0-9])?' | sort -u); do
    check "$command's $option" grep -qE -- "^ +(-[a-zA-Z], )?${option//./\\.}( |$)" "$work/page.txt"
  done
done
finish "man page"
