#!/usr/bin/env bash
# Drives igesimport's real windows on a virtual X display with xdotool.
# usage: windows_test.sh <program dir> <fixture dir> <work dir> <case>
# Cases: cancel, results, exit, empty, interrupt, enter.
set -u
if [ -z "${IGS_XVFB_INNER:-}" ]; then
  export IGS_XVFB_INNER=1
  # A display of its own, numbered away from the usual ones; xvfb-run tries
  # the next number when one is taken.
  exec timeout 150 xvfb-run -a -n $((200 + RANDOM % 600)) \
    -s "-screen 0 1024x768x24 -nolisten tcp" "$0" "$@"
fi

prog="$1/igesimport"
data=$2
work=$3/$4
case=$4
here=$(cd "$(dirname "$0")" && pwd)
# The font library keeps its caches for the life of the process.
export LSAN_OPTIONS="suppressions=$here/windows_test.supp:print_suppressions=0"
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 99

fail() { echo "FAIL ($case): $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

# The visible window of a dialog resource (its X class is IgsDialog<n>).
window_of() {
  local w
  w=$(timeout 60 xdotool search --sync --onlyvisible --class "^IgsDialog$1\$" 2>/dev/null | head -1)
  [ -n "$w" ] || fail "dialog $1 did not appear"
  echo "$w"
}
visible() { xdotool search --onlyvisible --class "^IgsDialog$1\$" >/dev/null 2>&1; }
key() {
  local w
  w=$(window_of "$1") || exit 1
  xdotool windowfocus --sync "$w" key "$2"
}
# Clicks the middle of a control, given its place in the dialog.
click() {
  local w
  w=$(window_of "$1") || exit 1
  xdotool mousemove --window "$w" "$2" "$3" click 1
}
start() { "$prog" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt" & pid=$!; }
finish() {
  local want=$1 code
  for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "still running"
  wait "$pid"; code=$?
  pid=
  [ "$code" -eq "$want" ] || { cat "$work/stderr.txt" >&2; fail "exit code $code, wanted $want"; }
}

# A file big enough that its import is still running when it is
# interrupted: lines, each in its D and P records.
big_file() {
  python3 - "$1" 150000 <<'EOF'
import sys
n = int(sys.argv[2])
out = open(sys.argv[1], 'w')
def rec(text, sec, seq):
    out.write('%-72s%s%7d\n' % (text, sec, seq))
rec('Generated lines.', 'S', 1)
rec('1H,,1H;,4HGEN,7Hbig.igs,4HZARO,3H1.0,32,38,6,308,15,4HZARO,', 'G', 1)
rec('1.0,2,2HMM,1,0.1,15H20261221.120000,0.0001,1000.0,3HGen,3HGen,11,0,', 'G', 2)
rec('15H20261221.120000;', 'G', 3)
for k in range(n):
    rec('%8d%8d%8d%8d%8d%8d%8d%8d%8s' % (110, k + 1, 0, 1, 0, 0, 0, 0, '00000000'), 'D', 2 * k + 1)
    rec('%8d%8d%8d%8d%8d%24s%8d' % (110, 0, 0, 1, 0, '', 0), 'D', 2 * k + 2)
for k in range(n):
    out.write('%-64s%8d%s%7d\n' % ('110,%d,0,0,%d,1,0;' % (k, k + 10), 2 * k + 1, 'P', k + 1))
rec('S%7dG%7dD%7dP%7d' % (1, 3, 2 * n, n), 'T', 1)
EOF
}

# Places of the buttons (middle), as the dialogs lay them out.
CANCEL_107="368 286"
RESULTS_109="94 78"
EXIT_109="226 78"
INTERRUPT_105="240 250"

case $case in
cancel)
  # Cancel in Parameters: exit 100 and nothing imported.
  start "$data/good.igs" out.wkf
  click 107 $CANCEL_107
  finish 100
  [ ! -e out.wkf ] && [ ! -e out.doc ] || fail "an import ran"
  ;;
results)
  # OK, the import, the end-of-import dialog, Results with the report
  # (the end-of-import dialog stays behind it), OK: exit 0.
  start "$data/good.igs" out.wkf
  key 107 Return
  window_of 109 >/dev/null
  [ -s out.wkf ] && [ -s out.doc ] || fail "no model or report"
  click 109 $RESULTS_109
  window_of 108 >/dev/null
  [ "$(xdotool getwindowname "$(window_of 108)")" = "Results" ] || fail "Results caption"
  visible 109 || fail "end-of-import dialog gone before Results closed"
  key 108 Return
  finish 0
  ;;
exit)
  start "$data/good.igs" out.wkf
  key 107 Return
  click 109 $EXIT_109
  finish 0
  [ -s out.wkf ] || fail "no model"
  ;;
empty)
  # Nothing read: the progress window stays open until Interrupt, and the
  # exit code is the import's result.
  start "$data/empty.igs" out.wkf
  key 107 Return
  window_of 105 >/dev/null
  # The import tells what it found in a box (a window of no resource).
  [ "$(xdotool getwindowname "$(window_of 0)")" = "Error" ] || fail "no error box"
  key 0 Return
  sleep 2
  kill -0 "$pid" 2>/dev/null || fail "ended without Interrupt"
  visible 105 || fail "progress window closed"
  visible 109 && fail "end-of-import dialog after a failed import"
  click 105 $INTERRUPT_105
  finish 1
  [ ! -e out.wkf ] || fail "model file after nothing read"
  ;;
interrupt)
  # Interrupt while the import runs: its own exit code, no model file and
  # no temporary file left.
  big_file big.igs
  start big.igs out.wkf
  key 107 Return
  window_of 105 >/dev/null
  key 105 Escape
  finish 101
  [ ! -e out.wkf ] && [ ! -e out.wkf~ ] || fail "files left after the interrupt"
  ;;
enter)
  # Enter closes the progress window; the import goes on and still shows
  # its end-of-import dialog; the exit code is its result.
  big_file big.igs
  start big.igs out.wkf
  key 107 Return
  key 105 Return
  window_of 109 >/dev/null
  visible 0 && fail "a box during a clean import"
  visible 105 && fail "progress window still open"
  click 109 $EXIT_109
  finish 0
  [ -s out.wkf ] || fail "no model"
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "ok ($case)"
