#!/usr/bin/env bash
# The import check on a program that imports InitCommonControlsEx, against the 32-bit program's
# oldest systems (Windows 95, NT 4.0): it fails, naming that import, and not InitCommonControls.
#   check_imports_test.sh CHECK PROBE
set -uo pipefail
check="${1:?}" probe="${2:?}"
out="$("$check" --oldest 95 4.0 "$probe" pei-x86-64 2>&1)"
rc=$?
echo "$out"
if [ "$rc" -ne 1 ]; then
  echo "FAIL: the check ended with $rc, not 1" >&2
  exit 1
fi
if ! grep -Fq "comctl32.dll!InitCommonControlsEx: Windows 9x exports it from 98 on, not in 95; NT exports it from 5.0 on, not in 4.0" <<<"$out"; then
  echo "FAIL: InitCommonControlsEx is not named as missing from Windows 95 and NT 4.0" >&2
  exit 1
fi
if grep -Fq "comctl32.dll!InitCommonControls:" <<<"$out"; then
  echo "FAIL: InitCommonControls, which every comctl32 has, was refused" >&2
  exit 1
fi
