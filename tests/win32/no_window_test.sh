#!/usr/bin/env bash
# omraflash.exe started where it cannot make its window (no display: Wine then has no graphics
# driver for it) ends with exit code 1 and says why on its standard error, at once; it never
# reaches a drive (the simulated library, where the program loads it, writes down no command).
#   no_window_test.sh WINE_RUN EXE SCENARIO WORK_DIR
set -uo pipefail
wine_run="${1:?}" exe="${2:?}" scenario="${3:?}" work="${4:?}"
mkdir -p "$work"
said="$work/no-window.stderr.txt" sent="$work/no-window.library.jsonl"
rm -f "$said" "$sent"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
OMRA_SIM_SCENARIO="$(windows_path "$scenario")" OMRA_SIM_TRANSCRIPT="$(windows_path "$sent")" \
  timeout 120 env -u DISPLAY -u WAYLAND_DISPLAY "$wine_run" "$exe" </dev/null >"$said" 2>&1
rc=$?
cat "$said"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ "$rc" -ne 124 ] || fail "the program did not end within 120 s"
[ "$rc" -eq 1 ] || fail "the program ended with $rc, not 1"
tr -d '\r' <"$said" | grep -Eq "^OMRAFlash: The window cannot be created \(error [0-9]+\)\.$" ||
  fail "the program did not say that its window cannot be created"
if [ -f "$sent" ] && grep -q '"ev":"command"' "$sent"; then
  fail "a command reached a drive: $(grep -m1 '"ev":"command"' "$sent")"
fi
echo "ok: exit 1, the reason said, no command sent"
