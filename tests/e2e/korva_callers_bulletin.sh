#!/usr/bin/env bash
# korva's callers bulletin rendered by an ANSI viewer (ansilove): after a night of the example
# board's callers log and an xferlog, the bulletin is 22 lines of 80 columns at most, the viewer
# draws it whole (80 x 22 cells of 8 x 16 pixels) in more than its background's colours, and its
# only escapes are its colours.  (The example log's calls are of 1991, outside the 30 days: the
# night's xferlog brings the callers.)  Exits 77 (skipped) when ansilove is not installed.
#   korva_callers_bulletin.sh KORVA EXAMPLE_BOARD_DIR
set -euo pipefail
korva="$1"
board="$2"
here="$(cd "$(dirname "$0")" && pwd)"
command -v ansilove >/dev/null || { echo "ansilove is not installed: skipped"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "korva_callers_bulletin: $*" >&2; exit 1; }

cp "$board"/korva.cfg "$board"/dlmast.mas "$board"/callers.log "$work"/
cd "$work"
# An FTP upload, an anonymous download and a name with an escape and a character code page 437 lacks.
{
    echo "Mon Dec 21 22:10:05 2026 3 ftp.example.net 123456 /incoming/new.zip b _ i r ellen ftp 0 * c"
    echo "Mon Dec 21 22:11:05 2026 3 ftp.example.net 654321 /pub/a.zip b _ o a guest@example.org ftp 0 * c"
    printf 'Mon Dec 21 22:12:05 2026 3 ftp.example.net 42 /pub/b.zip b _ o r \xc3\x98ye\x1b[2J ftp 0 * c\n'
} >xferlog
KORVA_TODAY=2026-12-22 "$korva" nightly --callers-log callers.log --xferlog xferlog --callers-bulletin callers.ans \
    2>>nightly.log || fail "korva nightly failed: $(cat nightly.log)"
[ -s callers.ans ] || fail "no callers bulletin written"
[ "$(grep -c $'\r$' callers.ans)" -eq 22 ] || fail "not 22 lines ended by CR LF"
# Each line is its colour and at most 79 characters.
awk '{ sub(/^\033\[1;3[0-9]m/, ""); sub(/\r$/, ""); if (length($0) > 79) exit 1 }' callers.ans ||
    fail "a line is wider than 79 characters"
# One colour for each line but the blank third one, and no other escape.
[ "$(grep -o $'\033' callers.ans | wc -l)" -eq 21 ] || fail "an escape other than the lines' colours"
grep -q 'anonymous' callers.ans || fail "the anonymous logins are not one caller"
grep -q 'ellen' callers.ans || fail "the FTP uploader is not listed"

ansilove -o callers.png callers.ans >/dev/null || fail "ansilove failed"
read -r colours width height < <(python3 "$here/korva_web_tool.py" colours callers.png)
[ "$width" -eq 640 ] && [ "$height" -eq 352 ] || fail "rendered as $width x $height, not 640 x 352"
[ "$colours" -ge 5 ] || fail "rendered in $colours colours"
echo "korva_callers_bulletin: ok"
