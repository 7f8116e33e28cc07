#!/usr/bin/env bash
# omraflash.exe started where it cannot make its window (no display: Wine then has no graphics
# driver for it) ends with exit code 1 and says why on its standard error, at once. In Windows 98
# mode, on the simulated ASPI library, the drives have seen the scan's INQUIRY (the scan comes
# before the window) and nothing else.
#   no_window_test.sh WINE_RUN EXE LIBRARY SCENARIO WORK_DIR   (WINEPREFIX set, as ctest sets it)
set -uo pipefail
wine_run="${1:?}" exe="${2:?}" library="${3:?}" scenario="${4:?}" work="${5:?}"
mkdir -p "$work"
said="$work/no-window.stderr.txt" sent="$work/no-window.library.jsonl"
rm -f "$said" "$sent"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# Windows 98 mode with the system directory's WNASPI32.DLL, as the operator sets it for the other
# tests (the prefix keeps what the last of them set).
cp "$library" "${WINEPREFIX:?}/drive_c/windows/system32/WNASPI32.DLL" ||
  { echo "FAIL: the simulated WNASPI32.DLL could not be put in the system directory" >&2; exit 1; }
app='HKCU\Software\Wine\AppDefaults\'"$(basename "$exe")"
"$wine_run" reg add "$app" /v Version /d win98 /f >/dev/null &&
  "$wine_run" reg add "$app\DllOverrides" /v wnaspi32 /d native /f >/dev/null ||
  { echo "FAIL: Wine's settings could not be written" >&2; exit 1; }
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
[ -f "$sent" ] || fail "the program did not load the simulated WNASPI32.DLL"
other="$(grep '"ev":"command"' "$sent" | grep -v '"cdb":"12 ' | head -1)"
[ -z "$other" ] || fail "a command other than INQUIRY reached a drive: $other"
echo "ok: exit 1, the reason said, no command but the scan's INQUIRY sent"

# The check without a display: its report box cannot be shown (tried again for 10 s), so the
# report is said on the standard error; it is still in the file beside the program, and the exit
# code is still the check's (the scenario's drive fits: 0).
report="$(dirname "$exe")/omraflash-check.txt"
rm -f "$report"
OMRA_SIM_SCENARIO="$(windows_path "$scenario")" OMRA_SIM_TRANSCRIPT="$(windows_path "$sent")" \
  timeout 120 env -u DISPLAY -u WAYLAND_DISPLAY "$wine_run" "$exe" --check </dev/null >"$said" 2>&1
rc=$?
cat "$said"
[ "$rc" -eq 0 ] || fail "the check ended with $rc, not 0"
tr -d '\r' <"$said" | grep -q "^OMRAFlash: a message box could not be shown (error [0-9]*): " ||
  fail "the check did not say that its report could not be shown"
grep -q "Result: the carried firmware fits 1 of 2 drives." "$said" ||
  fail "the report is not on the standard error"
[ -s "$report" ] || fail "no report beside the program"
echo "ok: the check's report said on the standard error and kept in $report"
