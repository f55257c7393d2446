#!/usr/bin/env bash
# STARTCHK for real, in a terminal (tmux, 80x25) on demo installations:
#  1. the demo's start: the stand-in main program fills the hand-over block and
#     runs STARTCHK first, on a data file with two leftover indexes: two
#     reports, a key each, and on into the main program with the block as it
#     was; the indexes are gone;
#  2. started again from the main program's menu after one more leftover index
#     appeared: one report, a key, back with the same block;
#  3. without a data file and without rav.exe: the error report, a key, the
#     failed launch reported, a key, and the program ends with status 1 and the
#     terminal usable.
set -euo pipefail

src="${RAV_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}"
build="${RAV_BUILD_DIR:-$src/build/dev}"
command -v tmux >/dev/null || { echo "tmux missing"; exit 1; }
for program in startcheck/startchk tools/ravmain tools/toudat; do
  [[ -x "$build/$program" ]] || { echo "$build/$program is not built"; exit 1; }
done
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DOSPLAT_KEYS DOSPLAT_DUMP DOSPLAT_PICTURES DOSPLAT_STATE

tmp="$(mktemp -d)"
# One tmux server (a socket of its own) per scenario.
base="startchk-$$-$RANDOM"
runs=0
sock="$base-0"
t() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  for ((n = 1; n <= runs; n++)); do tmux -L "$base-$n" kill-server 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

screen() { t capture-pane -p -t startchk; }
fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  screen || true
  exit 1
}
# Waits (bounded, about 20 s) until the screen shows the text.
wait_for() {
  for _ in $(seq 200); do
    grep -qF -- "$1" <<<"$(screen)" && return 0
    sleep 0.1
  done
  fail "the screen never showed: $1"
}
# Row $1 of the screen.
row() { screen | sed -n "$1p"; }
# Starts a command in a fresh session; the shell reports its exit status and
# the terminal's modes afterwards, and stays.
start() {
  t kill-server 2>/dev/null || true
  runs=$((runs + 1))
  sock="$base-$runs"
  t new-session -d -s startchk -x 80 -y 25 \
    "env TERM=xterm-256color $1; echo \"EXITED \$?\"; stty -a | tr ' ;' '\n\n' | grep -xE -- '-?(icanon|echo)' | tr '\n' ' '; echo; exec sleep 600"
  t set -g escape-time 0
}

# --- 1. The demo's start: the check runs first, then the main program.
drives="$(DEMO_BUILD="$build" DEMO_DIR="$tmp/demo" "$src/demo/start" --leftover --no-run)"
data="$tmp/demo/C/RAV/DATA/TOU.DAT"
[[ -x "$tmp/demo/C/RAV/STARTCHK.EXE" ]] || fail "the demo has no STARTCHK.EXE"
grep -qx TUKIDX <<<"$("$build/tools/toudat" indexes "$data" | cut -f1)" || fail "no leftover index to repair"

start "env DEMO_BUILD='$build' DEMO_DIR='$tmp/demo' '$src/demo/start' --leftover"
wait_for "TOU.DATの　TUKIDX　を削除しました   (hit any key)"
[[ "$(row 4)" == *"ＲＡＶ農業簿記　Ver05-4/1"* ]] || fail "banner: $(row 4)"
[[ "$(row 12)" == "    データファイル　TOU.DATに問題があり修復しました" ]] || fail "row 12: $(row 12)"
[[ "$(row 16)" == "   TOU.DATのパス　C:\\RAV\\DATA\\TOU.DAT" ]] || fail "path line: $(row 16)"
t send-keys -t startchk x
wait_for "TOU.DATの　kodidx　を削除しました   (hit any key)"
t send-keys -t startchk x
wait_for "前のプログラムの戻りコード 0"
# The block as the main program filled it from RAV.DER and RAVMAIN.INI.
block="$(screen | sed -n '3,5p')"
expected="  データ　　　C:\\RAV\\DATA\\
  事業年度　　令和 8 年度
  経営主　　　見本　太郎"
[[ "$block" == "$expected" ]] || fail "hand-over block in the main program:"$'\n'"$block"
remaining="$("$build/tools/toudat" indexes "$data" | cut -f1 | sort | tr '\n' ' ')"
[[ "$remaining" == "genidx noidx " ]] || fail "indexes left: $remaining"
echo "1. the demo's start, two repairs: ok"

# --- 2. Again from the menu, after one more leftover index appeared.
"$build/tools/toudat" add-index "$data" BUIDX
t send-keys -t startchk 2
wait_for "TOU.DATの　BUIDX　を削除しました   (hit any key)"
t send-keys -t startchk x
wait_for "メインメニュー"
wait_for "前のプログラムの戻りコード 0"
[[ "$(screen | sed -n '3,5p')" == "$expected" ]] || fail "hand-over block changed"
t send-keys -t startchk q
wait_for "EXITED 0"
echo "2. again from the menu: ok"

# --- 3. Nothing to open and nothing to launch.
mkdir -p "$tmp/three/C/CHECK"
ln -f "$build/startcheck/startchk" "$tmp/three/C/CHECK/STARTCHK.EXE" 2>/dev/null ||
  cp "$build/startcheck/startchk" "$tmp/three/C/CHECK/STARTCHK.EXE"
start "'$src/demo/launch' 'C=$tmp/three/C' 'C:\\CHECK' STARTCHK.EXE"
wait_for "予期しないエラーです 53"
t send-keys -t startchk x
wait_for "ＲＡＶ農業簿記を起動できません 53 (hit any key)"
t send-keys -t startchk x
wait_for "EXITED 1"
wait_for "icanon echo"
[[ "$(t display -p -t startchk '#{alternate_on}')" == 0 ]] || fail "still on the alternate screen"
echo "3. launch failing after a report: ok"
